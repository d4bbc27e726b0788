// Pictures of the control families on a test view (bin/offline-controls-<family>.png): each family in its normal,
// modified, error, unavailable and read-only states where it has them, and the two instrument fallbacks. The
// test checks that each picture is written; looking at them is the visual check.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ControlHost.h"
#include "ControlTestSupport.h"
#include "InstrumentStandIns.h"
#include "controls/CustomControlFactory.h"
#include "controls/FdtControlFactory.h"
#include "controls/FdtDatePickerControl.h"
#include "testkit/Wait.h"
#include "testkit/Watchdog.h"

using namespace offlinetest;

namespace {

// One family: its layout element and the ControlData of each state, one row each.
struct Family {
    // Goes into the picture's file name and into the failure messages, so two families with the
    // same name would overwrite each other's picture.
    const wchar_t* name;
    std::wstring element;
    // Pixels from the top of one state's control to the top of the next. It also sets the height
    // of the view, so a value smaller than the control makes the rows overlap.
    int rowHeight;
    // ControlData texts, each a complete element. Picture builds a separate control for each
    // entry, so no state inherits anything from the one before.
    std::vector<std::wstring> states;
};

// Builds the ControlData texts for the five common states, in the order in which they appear from
// top to bottom. The value is pasted into an attribute in single quotes, so it must not contain an
// apostrophe or markup characters.
std::vector<std::wstring> FiveStates(const std::wstring& value, const std::wstring& inner = L"")
{
    const std::wstring open = L"<ControlData value='" + value + L"'";
    // The end of the element depends on inner: without it the element closes itself, with it the
    // children sit between the tags. Every state gets the same children.
    const std::wstring close = inner.empty() ? L"/>" : L">" + inner + L"</ControlData>";
    return {open + L" label='Normal'" + close, open + L" label='Modified' modified='1'" + close,
            open + L" label='Error' semanticError='Refused'" + close,
            open + L" label='Unavailable' available='0'" + close, open + L" label='Read-only' enabled='0'" + close};
}

// Draws one family on a view of its own, one control per state from top to bottom, and writes the
// picture. A failed ASSERT leaves only this function, so the caller still goes on to the next
// family.
void Picture(const Family& family)
{
    ControlBench bench;
    // Five states of 36 pixels give 5 * 36 + 10 = 190. The rows start at y = 5, which leaves 5
    // pixels free above the first and below the last.
    const int height = family.rowHeight * static_cast<int>(family.states.size()) + 10;
    ::SetWindowPos(bench.view.Handle(), HWND_TOP, 0, 0, 760, height, SWP_NOMOVE);
    // Declared before the controls and after the bench: locals are destroyed in reverse order, so
    // the controls go first, then this factory, then the view they sit on.
    CCustomControlFactory custom;
    std::vector<std::unique_ptr<IFdtControl>> controls;
    int y = 5;
    for (const auto& state : family.states) {
        // The layout is parsed anew for each state. The XPath picks the control element itself,
        // because the factory takes that node and not the document around it.
        CElement layout(L"<UILayoutDescription><ApplicationArea enableIconTooltip='1'><GenericView viewId='7'>" +
                            family.element + L"</GenericView></ApplicationArea></UILayoutDescription>",
                        L"//GenericView/*");
        std::unique_ptr<IFdtControl> control(CFdtControlFactory::GetInstance().CreateControl(
            layout.Node(), &bench.view, &bench.controller, &custom));
        ASSERT_TRUE(control) << family.name;
        CElement data(state);
        control->UpdateFromControlData(data.Node());
        // A control without a layout item is not moved, but its row still counts, so the controls
        // after it keep their places.
        if (ILayoutItem* item = LayoutItemOf(control.get())) item->MoveTo(5, y);
        y += family.rowHeight;
        // The pointer is empty after the move, so this has to be the last use of control in the
        // loop.
        controls.push_back(std::move(control));
    }
    ::RedrawWindow(bench.view.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // The redraw above paints at once. This then handles the messages still waiting in the queue,
    // so that their effects are in the picture too.
    testkit::DispatchMessages();
    const std::wstring path = BinFolder() + L"\\offline-controls-" + family.name + L".png";
    EXPECT_TRUE(bench::WriteWindowPng(bench.view.Handle(), path)) << family.name;
    // The windows are taken down while the view still exists; the objects themselves are deleted
    // when the vector goes out of scope.
    for (auto& control : controls) control->Destroy();
}

// The tags are what the values of the states refer to: '2' in the options family matches Medium,
// '3' in the customcombo family matches High.
const wchar_t kChoices[] = L"<Choice caption='Low' tag='1'/><Choice caption='Medium' tag='2'/>"
                           L"<Choice caption='High' tag='3'/>";
// The values are single bits, so one number carries several flags: the 5 used by the bits family
// is 4 + 1, Alarm and Maintenance without Fault.
const wchar_t kBitList[] = L"<BitEnumerator value='1' label='Alarm'/><BitEnumerator value='2' label='Fault'/>"
                           L"<BitEnumerator value='4' label='Maintenance'/>";
// With the value 5 the rows of bits 1 and 4 are lit and the row of bit 2 is dark, so lit and unlit
// lamps appear in the same picture.
const wchar_t kLedBits[] = L"<BitEnumerator value='1' label='Alarm' status='error'/><BitEnumerator value='2' "
                           L"label='Maintenance' status='maintenance_required'/><BitEnumerator value='4' "
                           L"label='Check' status='function_check'/>";

TEST(ControlPicturesTest, EveryFamilyInItsStates)
{
    bench::InstrumentStandIns standIns;
    ASSERT_HRESULT_SUCCEEDED(standIns.Register());
    // Families that FiveStates does not suit list their own states. The float bar needs min and
    // max beside the value: 50 of 0 to 200 stands at 25 percent, while 250 lies beyond the upper
    // limit.
    const std::vector<Family> families = {
        {L"options", std::wstring(L"<FdtOptionControl horizontal='1'>") + kChoices + L"</FdtOptionControl>", 36,
         FiveStates(L"2")},
        {L"bits", std::wstring(L"<FdtBitEnumeratedControl>") + kBitList + L"</FdtBitEnumeratedControl>", 84,
         FiveStates(L"5")},
        {L"image", L"<FdtImageControl resourceId='102'/>", 60,
         {L"<ControlData resourceId='102'/>", L"<ControlData resourceId='102' enabled='0'/>"}},
        {L"address", L"<FdtIPAddressControl/>", 36, FiveStates(L"192.168.010.001")},
        {L"numeric", L"<FdtNumericControl editFormat='%6.2f'/>", 36, FiveStates(L"12.50")},
        {L"date", L"<FdtDatePickerControl/>", 36, FiveStates(L"2024-02-29")},
        {L"enumtext",
         L"<FdtEnumTextControl/>", 36,
         FiveStates(L"2", std::wstring(L"<ChoiceCollection>") + kChoices + L"</ChoiceCollection>")},
        {L"customcombo", std::wstring(L"<FdtCustomComboBoxControl>") + kChoices + L"</FdtCustomComboBoxControl>", 36,
         FiveStates(L"3")},
        {L"gradient", L"<FdtStaticControl label='Sensor settings'/>", 30,
         {L"<ControlData/>"}},
        {L"floatbar", L"<FdtFloatBarControl unit='%'/>", 100,
         {L"<ControlData label='Normal' value='50' min='0' max='200' unit='%'/>",
          L"<ControlData label='Out of range' value='250' min='0' max='200' unit='%'/>",
          L"<ControlData label='Unavailable' value='50' min='0' max='200' available='0'/>"}},
        {L"analog", L"<FdtAnalogDisplayControl/>", 36, FiveStates(L"42.5")},
        {L"leds", L"<FdtLEDControl label='Status'/>", 84, FiveStates(L"5", kLedBits)},
    };
    // A picture is a step of the test (the watchdog's limit applies to each).
    for (const auto& family : families) {
        Picture(family);
        testkit::TestStep();
    }

    // The fallbacks: the value as text, the lamps drawn by the rows.
    ASSERT_HRESULT_SUCCEEDED(standIns.Unregister());
    // Same element, row height and states as the analog family above, under another name, so the
    // two pictures can be laid side by side and differ only in how the value is drawn.
    Picture({L"analog-fallback", L"<FdtAnalogDisplayControl/>", 36, FiveStates(L"42.5")});
    testkit::TestStep();
    Picture({L"leds-fallback", L"<FdtLEDControl label='Status'/>", 84, FiveStates(L"5", kLedBits)});
}

}  // namespace

namespace {

// Reads a fixture from the bin folder as text. A file that cannot be opened gives an empty string,
// not an error.
std::wstring ReadFixture(const wchar_t* name)
{
    // Binary mode hands over the bytes as they are stored, without translating line ends.
    FILE* file = _wfopen((BinFolder() + L"\\fixtures\\offline\\" + name).c_str(), L"rb");
    std::string bytes;
    if (file) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
        fclose(file);
    }
    // Each byte becomes one wide character with no decoding, which is right for ASCII text only. A
    // fixture with other characters would need a real conversion here.
    return std::wstring(bytes.begin(), bytes.end());
}

// The view with one control of every type: each built from its layout element and filled from its ControlData
// (found by its tag) of the view's ViewData, as a view does.
TEST(ControlPicturesTest, AViewWithOneControlOfEveryType)
{
    bench::InstrumentStandIns standIns;
    ASSERT_HRESULT_SUCCEEDED(standIns.Register());
    ControlBench bench;
    ::SetWindowPos(bench.view.Handle(), HWND_TOP, 0, 0, 760, 900, SWP_NOMOVE);
    // The XPath selects the view element, so that its child nodes are the control elements walked
    // below.
    CElement layout(ReadFixture(L"controls-view.xml"), L"//GenericView");
    CElement viewData(ReadFixture(L"controls-viewdata.xml"));
    IXMLDOMNodeListPtr elements;
    ASSERT_HRESULT_SUCCEEDED(layout.Node()->get_childNodes(&elements));
    long count = 0;
    elements->get_length(&count);
    CCustomControlFactory custom;
    std::vector<std::unique_ptr<IFdtControl>> controls;
    std::vector<std::wstring> types;
    int y = 5;
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr element;
        elements->get_item(i, &element);
        std::unique_ptr<IFdtControl> control(
            CFdtControlFactory::GetInstance().CreateControl(element, &bench.view, &bench.controller, &custom));
        if (!control) continue;  // text between the elements
        // Only elements that produced a control add a name, so the list compared below holds the
        // controls in layout order without the skipped nodes.
        types.push_back(static_cast<const wchar_t*>(control->GetTypeName()));
        const _bstr_t tag = control->GetTag();
        // A control without a tag, or whose tag has no ControlData in the view data, is not
        // updated and keeps the state it was created with.
        if (tag.length()) {
            IXMLDOMNodePtr data;
            viewData.Node()->selectSingleNode(_bstr_t(L"//ControlData[@tag='") + tag + L"']", &data);
            if (data) control->UpdateFromControlData(data);
        }
        ILayoutItem* item = LayoutItemOf(control.get());
        ASSERT_NE(nullptr, item);
        item->MoveTo(5, y);
        // Heights differ between the types, so each control is placed by the size of the one above
        // it plus a gap of 6: a control 24 high at y = 5 puts the next one at 35.
        y += item->GetSize().cy + 6;
        controls.push_back(std::move(control));
    }
    // Compares order and number as well as names. A type that the factory no longer creates shows
    // up here as a missing entry, since the loop just skips it.
    EXPECT_EQ((std::vector<std::wstring>{L"FdtTextControl", L"FdtPackedAsciiControl", L"FdtComboBoxControl",
                                         L"FdtImageControl", L"FdtBitEnumeratedControl", L"FdtOptionControl",
                                         L"FdtIPAddressControl", L"FdtStaticControl", L"FdtBitControl",
                                         L"FdtAnalogDisplay", L"FdtDatePickerControl", L"FdtLEDControl",
                                         L"FdtNumericControl", L"FdtCustomComboBoxControl", L"FdtTextControl",
                                         L"FdtFloatBarControl", L"FdtLEDControl2", L"FdtLabelButtonControl",
                                         L"FdtButtonControl", L"FdtCaptionControl", L"FdtStaticTextControl"}),
              types);
    // None of the controls may report a special state such as modified or invalid after its
    // update; the control id in the message tells which one did.
    for (const auto& control : controls) EXPECT_EQ(0, control->GetDataState()) << control->GetControlId();
    ::RedrawWindow(bench.view.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testkit::DispatchMessages();
    EXPECT_TRUE(bench::WriteWindowPng(bench.view.Handle(), BinFolder() + L"\\offline-controls-every-type.png"));
    for (auto& control : controls) control->Destroy();
}

}  // namespace

namespace {

// Kavor's offline view as the DTM writes it: three packed ASCII fields and the date picker, each built from its
// layout element and filled from the view's data.
TEST(ControlPicturesTest, KavorsOfflineViewIsComplete)
{
    ControlBench bench;
    ::SetWindowPos(bench.view.Handle(), HWND_TOP, 0, 0, 400, 170, SWP_NOMOVE);
    CElement layout(ReadFixture(L"kavor-offline-view-1010000.xml"), L"//GenericView");
    CElement viewData(ReadFixture(L"kavor-offline-viewdata.xml"));
    IXMLDOMNodeListPtr elements;
    ASSERT_HRESULT_SUCCEEDED(layout.Node()->get_childNodes(&elements));
    long count = 0;
    elements->get_length(&count);
    CCustomControlFactory custom;
    std::vector<std::unique_ptr<IFdtControl>> controls;
    std::vector<std::wstring> types;
    int y = 5;
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr element;
        elements->get_item(i, &element);
        std::unique_ptr<IFdtControl> control(
            CFdtControlFactory::GetInstance().CreateControl(element, &bench.view, &bench.controller, &custom));
        if (!control) continue;
        types.push_back(static_cast<const wchar_t*>(control->GetTypeName()));
        // Stricter than the view with every type: here each control that was created must find its
        // ControlData, and the test stops at the first that does not.
        IXMLDOMNodePtr data;
        viewData.Node()->selectSingleNode(_bstr_t(L"//ControlData[@tag='") + control->GetTag() + L"']", &data);
        ASSERT_TRUE(data);
        control->UpdateFromControlData(data);
        LayoutItemOf(control.get())->MoveTo(5, y);
        // A fixed step is enough for these single-line controls: four of them stand at y = 5, 43,
        // 81 and 119, inside the view's height of 170.
        y += 38;
        controls.push_back(std::move(control));
    }
    EXPECT_EQ((std::vector<std::wstring>{L"FdtPackedAsciiControl", L"FdtPackedAsciiControl", L"FdtDatePickerControl",
                                         L"FdtPackedAsciiControl"}),
              types);
    // Index 2 relies on the order checked just above. That check does not stop the test, so the
    // cast is tested for null before the date is read.
    auto* date = dynamic_cast<CFdtDatePickerControl*>(controls.at(2).get());
    ASSERT_NE(nullptr, date);
    EXPECT_EQ(L"2009-05-17", date->GetDateText());
    for (const auto& control : controls) EXPECT_EQ(0, control->GetDataState());
    ::RedrawWindow(bench.view.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testkit::DispatchMessages();
    EXPECT_TRUE(bench::WriteWindowPng(bench.view.Handle(), BinFolder() + L"\\offline-controls-kavor-view.png"));
    for (auto& control : controls) control->Destroy();
}

}  // namespace
