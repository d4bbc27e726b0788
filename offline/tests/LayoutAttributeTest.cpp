// The layout attribute readers, the automatic control ids, the standard factory's settings per type, the custom
// factory and the image colour helper.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "ControlTestSupport.h"
#include "FakeControls.h"
#include "controls/CustomControlFactory.h"
#include "controls/FdtComboBoxControl.h"
#include "controls/FdtCustomDialogControl.h"
#include "controls/FdtTextControl.h"
#include "controls/LayoutAttributes.h"
#include "shell/ModuleObjects.h"

using namespace offlinetest;

namespace {

// Each wide character is cut down to one char, so the result is right for ASCII only. That is
// enough here, where it only labels failure messages.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// The readers' defaults, values and errors: each row reads one attribute of an element.
TEST(LayoutAttributeTest, ReadersDefaultsAndErrors)
{
    // An element with no attributes and no children, so every reader below must fall back to its
    // default without raising.
    CElement empty(L"<FdtTextControl/>");
    IXMLDOMNode* none = empty.Node();
    EXPECT_TRUE(ReadLayoutEnabled(none));
    EXPECT_EQ(_bstr_t(L""), ReadLayoutLabel(none));
    EXPECT_EQ(_bstr_t(L""), ReadLayoutUnit(none));
    EXPECT_EQ(_bstr_t(L""), ReadLayoutTag(none));
    EXPECT_EQ(0, ReadLayoutChoices(none).GetCount());
    EXPECT_EQ(0, ReadLayoutLocation(none).x);
    EXPECT_TRUE(ReadLayoutNewRow(none));
    EXPECT_EQ(0, ReadLayoutColumn(none));
    EXPECT_EQ(0, ReadLayoutResourceId(none));
    EXPECT_EQ(-1, ReadLayoutActionId(none));
    // Absent sizes read as -1 because 0 is a value a layout can really give, as controlWidth='0'
    // shows further down.
    EXPECT_EQ(-1, ReadLayoutControlWidth(none));
    EXPECT_EQ(-1, ReadLayoutControlHeight(none));
    EXPECT_EQ(1, ReadLayoutLabelLines(none));
    EXPECT_EQ(0u, ReadLayoutHelpContextId(none));
    EXPECT_EQ(-1, ReadLayoutStringLength(none));
    EXPECT_EQ(0, ReadLayoutGroupType(none));
    EXPECT_FALSE(ReadLayoutAutoSize(none));
    EXPECT_FALSE(ReadLayoutHorizontal(none));
    // The largest 32-bit unsigned number stands for no limit given; it is what -1 becomes when
    // converted to unsigned.
    EXPECT_EQ(4294967295u, ReadLayoutItemsEachLine(none));
    EXPECT_FALSE(ReadLayoutIsPassword(none));
    EXPECT_EQ(0, ReadLayoutBitEnumerators(none).GetCount());
    EXPECT_EQ(0u, ReadLayoutBitMask(none));
    EXPECT_FALSE(ReadLayoutEnableIconTooltip(none));
    EXPECT_FALSE(ReadLayoutShowInstanceDatasetIcon(none));

    // Valid, odd and unreadable values are mixed on purpose. The malformed ones here belong to
    // readers that tolerate bad text; the readers that raise get a row each in the error table.
    CElement full(L"<FdtTextControl enabled='true' label='L' unit='U' tag='12' resourceId='7x' actionId='-1' "
                  L"helpContextID='9' stringLength='8' groupType='2' autoSize='1' horizontal='true' itemsEachLine='3' "
                  L"isPassword='1' bitMask='255' width='40' height='abc'>"
                  L"<OverwriteSize controlWidth='0' controlHeight='30'/><OverwriteLabelLines labelLines='3'/>"
                  L"<Location x='5' y='-1' newRow='no' column='x2'/>"
                  L"<Choice caption='A' tag='1'/><Group><Choice tag='2'/></Group>"
                  L"<BitEnumerator label='b0' value='1' tooltip='t'/><BitEnumerator value='x'/></FdtTextControl>");
    IXMLDOMNode* node = full.Node();
    EXPECT_FALSE(ReadLayoutEnabled(node));  // only "1" enables
    EXPECT_EQ(_bstr_t(L"12"), ReadLayoutTag(node));
    CChoiceCollection choices = ReadLayoutChoices(node);
    // The choice nested in a Group counts too, and the order is that of the document, so index 1
    // is the nested one. It has no caption attribute and yields an empty caption.
    ASSERT_EQ(2, choices.GetCount());
    EXPECT_EQ(_bstr_t(L""), choices.At(1).GetCaption());
    EXPECT_EQ(_bstr_t(L"2"), choices.At(1).GetTag());
    EXPECT_EQ(5, ReadLayoutLocation(node).x);
    EXPECT_EQ(-1, ReadLayoutLocation(node).y);  // 4294967295 as a signed number
    EXPECT_TRUE(ReadLayoutNewRow(node));  // any text but "0" is a new row
    // Column has three outcomes: 0 when there is no Location, 1 for text such as "x2", and the
    // number itself when it can be read, as with '3' below.
    EXPECT_EQ(1, ReadLayoutColumn(node));        // not a number
    // Leading digits are taken and the rest is ignored, so "7x" reads as 7.
    EXPECT_EQ(7, ReadLayoutResourceId(node));
    EXPECT_EQ(-1, ReadLayoutActionId(node));
    EXPECT_EQ(0, ReadLayoutControlWidth(node));
    EXPECT_EQ(30, ReadLayoutControlHeight(node));
    EXPECT_EQ(3, ReadLayoutLabelLines(node));
    EXPECT_EQ(9u, ReadLayoutHelpContextId(node));
    EXPECT_EQ(8, ReadLayoutStringLength(node));
    EXPECT_EQ(2, ReadLayoutGroupType(node));
    // These flags accept both "1" and "true", unlike enabled, and horizontal='yes' raises in the
    // table below.
    EXPECT_TRUE(ReadLayoutAutoSize(node));
    EXPECT_TRUE(ReadLayoutHorizontal(node));
    EXPECT_EQ(3u, ReadLayoutItemsEachLine(node));
    EXPECT_TRUE(ReadLayoutIsPassword(node));
    EXPECT_EQ(255u, ReadLayoutBitMask(node));
    EXPECT_EQ(40, ReadLayoutImageSize(node).cx);
    // The image size readers do not raise: 'abc' counts as 0, while the same kind of text in
    // OverwriteSize is an error.
    EXPECT_EQ(0, ReadLayoutImageSize(node).cy);
    CBitEnumeratorList bits = ReadLayoutBitEnumerators(node);
    ASSERT_EQ(2, bits.GetCount());
    EXPECT_EQ(_bstr_t(L"t"), bits.At(0).GetTooltip());
    EXPECT_EQ(0, bits.At(1).GetValue());  // no digits: 0

    CElement zeroRow(L"<X><Location newRow='0' column='3'/></X>");
    EXPECT_FALSE(ReadLayoutNewRow(zeroRow.Node()));
    EXPECT_EQ(3, ReadLayoutColumn(zeroRow.Node()));

    // The converting readers raise.
    struct {
        const wchar_t* xml;
        // Wrapping each reader in a function that drops its result lets readers with different
        // return types share one table.
        std::function<void(IXMLDOMNode*)> read;
        const char* message;
    } errors[] = {
        {L"<X><OverwriteSize controlWidth=''/></X>", [](IXMLDOMNode* n) { ReadLayoutControlWidth(n); }, "Input is empty"},
        {L"<X><OverwriteSize controlHeight='1.5'/></X>", [](IXMLDOMNode* n) { ReadLayoutControlHeight(n); },
         "Input format is not valid"},
        {L"<X><OverwriteLabelLines labelLines='two'/></X>", [](IXMLDOMNode* n) { ReadLayoutLabelLines(n); },
         "Input format is not valid"},
        {L"<X stringLength='x'/>", [](IXMLDOMNode* n) { ReadLayoutStringLength(n); }, "Input format is not valid"},
        {L"<X groupType='g'/>", [](IXMLDOMNode* n) { ReadLayoutGroupType(n); }, "Input format is not valid"},
        {L"<X helpContextID='-3'/>", [](IXMLDOMNode* n) { ReadLayoutHelpContextId(n); }, "Input format is not valid"},
        {L"<X itemsEachLine='99999999999'/>", [](IXMLDOMNode* n) { ReadLayoutItemsEachLine(n); }, "Value is out of range"},
        {L"<X bitMask=''/>", [](IXMLDOMNode* n) { ReadLayoutBitMask(n); }, "Input is empty"},
        {L"<X horizontal='yes'/>", [](IXMLDOMNode* n) { ReadLayoutHorizontal(n); }, "Input format is not valid"},
    };
    // Three failures are told apart by their text: empty input, a bad format, and a number too
    // large for its type. 99999999999 is well formed but above 4294967295, so it is a range error,
    // while '-3' for an unsigned value is a format error.
    for (const auto& row : errors) {
        CElement element(row.xml);
        try {
            row.read(element.Node());
            // Reached only when the reader returned normally, which means the expected exception
            // did not come.
            ADD_FAILURE() << Narrow(row.xml);
        } catch (const std::exception& error) {
            EXPECT_STREQ(row.message, error.what()) << Narrow(row.xml);
        }
    }
}

// Wraps view markup in the outer elements of a layout, with icon tooltips switched on at the
// application area above the views.
std::wstring Layout(const std::wstring& views)
{
    return L"<UILayoutDescription><ApplicationArea enableIconTooltip='1'>" + views +
           L"</ApplicationArea></UILayoutDescription>";
}

TEST(ControlFactoryTest, AutomaticIdsGrowAcrossViewsAndCommentsTakeNone)
{
    ControlBench bench;
    // The counter is global to the process. It is set to a known start and put back at the end, so
    // other tests see the value they would have had.
    const int saved = g_nextAutoControlId;
    g_nextAutoControlId = 20000;
    CElement layout(Layout(L"<GenericView viewId='1'><FdtTextControl/><!-- note --><FdtTextControl controlId='0'/>"
                           L"</GenericView><GenericView viewId='2'><FdtComboBoxControl controlId='x'/>"
                           L"<FdtTextControl controlId='31'/></GenericView>"));
    // node() selects comments as well as elements, which an asterisk would not, so the factory is
    // handed five nodes for four controls.
    IXMLDOMNodeListPtr nodes;
    layout.Document()->selectNodes(_bstr_t(L"//GenericView/node()"), &nodes);
    long count = 0;
    nodes->get_length(&count);
    std::vector<int> ids;
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr node;
        nodes->get_item(i, &node);
        std::unique_ptr<IFdtControl> control(
            CFdtControlFactory::GetInstance().CreateControl(node, &bench.view, &bench.controller, nullptr));
        // The comment node gives a null control and is skipped without using a number.
        if (control) ids.push_back(control->GetControlId());
    }
    // A missing id takes 20000, '0' takes 20001 and the unreadable 'x' takes 20002. The explicit
    // 31 is kept and leaves the counter alone, so the next free number is 20003. The second view
    // continues the first one's numbering.
    EXPECT_EQ((std::vector<int>{20000, 20001, 20002, 31}), ids);
    EXPECT_EQ(20003, g_nextAutoControlId);
    g_nextAutoControlId = saved;
}

TEST(ControlFactoryTest, TheSettingsOfEachType)
{
    ControlBench bench;
    auto make = [&](const std::wstring& element, ICustomFdtControlFactory* custom = nullptr) {
        // The parsed layout is a local that ends with this call, so the checks made later see what
        // the control itself took over from the XML.
        CElement layout(Layout(L"<GenericView>" + element + L"</GenericView>"), L"//GenericView/*");
        return std::unique_ptr<IFdtControl>(
            CFdtControlFactory::GetInstance().CreateControl(layout.Node(), &bench.view, &bench.controller, custom));
    };
    // Measures the whole window, borders included, which is the size that controlWidth is compared
    // with.
    auto Width = [](HWND window) {
        RECT rect{};
        ::GetWindowRect(window, &rect);
        return rect.right - rect.left;
    };
    // OverwriteSize 0: a text control takes it, a combo box keeps its default.
    auto text = make(L"<FdtTextControl controlId='1'><OverwriteSize controlWidth='0'/></FdtTextControl>");
    EXPECT_EQ(0, dynamic_cast<CFdtTextControl&>(*text).GetEditorWidth());
    auto combo = make(L"<FdtComboBoxControl controlId='2'><OverwriteSize controlWidth='0'/></FdtComboBoxControl>");
    EXPECT_EQ(150, Width(dynamic_cast<CFdtComboBoxControl&>(*combo).ComboWindow()));
    auto wide = make(L"<FdtComboBoxControl controlId='3'><OverwriteSize controlWidth='90'/></FdtComboBoxControl>");
    EXPECT_EQ(90, Width(dynamic_cast<CFdtComboBoxControl&>(*wide).ComboWindow()));

    // Location: x 0 and y 0 (or none) leave the control where its class put it; x 0, y 5 moves it.
    auto Position = [](IFdtControl& control) { return LayoutItemOf(&control)->GetPosition(); };
    auto unplaced = make(L"<FdtTextControl controlId='4'><Location x='0' y='0'/></FdtTextControl>");
    EXPECT_EQ(0, Position(*unplaced).x);
    EXPECT_EQ(0, Position(*unplaced).y);
    auto placed = make(L"<FdtTextControl controlId='5' groupType='3'><Location x='0' y='5' newRow='0' column='1'/>"
                       L"</FdtTextControl>");
    EXPECT_EQ(0, Position(*placed).x);
    EXPECT_EQ(5, Position(*placed).y);
    ILayoutItem* item = LayoutItemOf(placed.get());
    EXPECT_FALSE(item->IsNewRow());
    EXPECT_EQ(1, item->GetColumn());
    // The groupType attribute ends up as the group of the layout item.
    EXPECT_EQ(3, item->GetGroup());

    // enabled "true" is read-only (only "1" enables); the label, tag and unit are set.
    auto fixed = make(L"<FdtTextControl controlId='6' enabled='true' label='Tag' tag='12' unit='mm'/>");
    auto& fixedText = dynamic_cast<CFdtTextControl&>(*fixed);
    EXPECT_TRUE(fixedText.IsReadOnlyByLayout());
    // The layout's read-only state must also reach the edit window as a style bit, since that is
    // what stops typing.
    EXPECT_NE(0, ::GetWindowLongW(fixedText.EditWindow(), GWL_STYLE) & ES_READONLY);
    EXPECT_EQ(L"Tag", WindowText(fixedText.LabelWindow()));
    EXPECT_EQ(L"mm", WindowText(fixedText.UnitWindow()));
    EXPECT_EQ(_bstr_t(L"12"), fixed->GetTag());
    EXPECT_EQ(_bstr_t(L"FdtTextControl"), fixed->GetTypeName());
    // The layout's validator.
    auto validated = make(L"<FdtTextControl controlId='7'><Validator type='numericRange' max='9'/></FdtTextControl>");
    EXPECT_NE(nullptr, dynamic_cast<CFdtTextControl&>(*validated).GetValidator());

    // Other names: another case is another type; with no custom factory, a custom type gives nothing.
    CFakeControlFactory fakes;
    EXPECT_EQ(nullptr, make(L"<fdttextcontrol controlId='8'/>", &fakes));
    // The custom factory is asked once for a name the standard factory does not know; the null
    // result is then its answer.
    EXPECT_EQ(1, fakes.calls);
    EXPECT_EQ(nullptr, make(L"<FdtNumericControl controlId='9'/>"));
}

TEST(ControlFactoryTest, AControlWhoseSettingsFailIsDestroyedWithItsWindows)
{
    ControlBench bench;
    // Counted before any control is made, so that a window left behind by a failed creation shows
    // as a higher number.
    const int before = bench.view.ChildCount();
    for (const wchar_t* element :
         {L"<FdtTextControl controlId='1' groupType='wide'/>", L"<FdtComboBoxControl controlId='2' groupType='x'/>",
          L"<FdtTextControl controlId='3' helpContextID='help'/>"}) {
        CElement layout(Layout(std::wstring(L"<GenericView>") + element + L"</GenericView>"), L"//GenericView/*");
        // Each element names a known type but carries an attribute that cannot be converted. The
        // exception leaves the caller with no pointer to delete, so whatever the factory had built
        // by then has to be cleaned up on its side.
        EXPECT_THROW(CFdtControlFactory::GetInstance().CreateControl(layout.Node(), &bench.view, &bench.controller,
                                                                      nullptr),
                     std::runtime_error);
        EXPECT_EQ(before, bench.view.ChildCount()) << Narrow(element);
    }
}

// A custom dialog registered with the controller.
class CTestDialog : public ICustomDialog {
public:
    explicit CTestDialog(HWND parent)
    {
        // Created without WS_VISIBLE at a position and size the test checks later. The window
        // starts hidden, so finding it visible proves that something showed it.
        window = ::CreateWindowExW(0, L"STATIC", L"dialog", WS_CHILD, 30, 40, 120, 60, parent, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
    }
    ~CTestDialog() override { ::DestroyWindow(window); }
    HWND GetWindow() override { return window; }
    bool IsActive() override { return false; }
    LRESULT Show() override
    {
        // Only logs and returns a recognisable number. The window is not shown here, so the
        // visibility checked in the test comes from the control's side.
        calls.push_back(L"Show");
        return 5;
    }
    void Hide() override { calls.push_back(L"Hide"); }
    void Unused5() override {}
    void UpdateUI(long, const _bstr_t&) override {}
    // A null view is logged under a different text, so detaching could not pass for attaching in
    // the expected list.
    void AttachToView(IApplicationView* view) override { calls.push_back(view ? L"AttachToView" : L"AttachToView(null)"); }
    void SetHostWindow(void*) override { calls.push_back(L"SetHostWindow"); }
    HWND window;
    std::vector<std::wstring> calls;
};

TEST(CustomControlFactoryTest, ACustomDialogIsPlacedWhereTheLayoutPutsIt)
{
    ControlBench bench;
    // The dialog is a child of the view, so its coordinates are relative to the view's client
    // area, as layout positions are.
    auto* dialog = new CTestDialog(bench.view.Handle());
    bench.controller.AddCustomDialog(41, dialog);  // the controller owns it
    CCustomControlFactory custom;
    auto make = [&](const wchar_t* element) {
        CElement layout(Layout(std::wstring(L"<GenericView>") + element + L"</GenericView>"), L"//GenericView/*");
        return std::unique_ptr<IFdtControl>(
            CFdtControlFactory::GetInstance().CreateControl(layout.Node(), &bench.view, &bench.controller, &custom));
    };
    auto control = make(L"<FdtCustomDialogControl tag='41'><Location newRow='0'/></FdtCustomDialogControl>");
    ASSERT_TRUE(control);
    // The element has no controlId; the id is the dialog's number from the tag.
    EXPECT_EQ(41, control->GetControlId());
    // Pending input is reported though nothing was typed. Committing it is what brings the dialog
    // in line with the view's scroll offset, as shown below.
    EXPECT_TRUE(control->HasPendingInput());
    EXPECT_EQ((std::vector<std::wstring>{L"AttachToView", L"Show"}), dialog->calls);
    EXPECT_TRUE(::IsWindowVisible(dialog->window));
    ILayoutItem* item = LayoutItemOf(control.get());
    EXPECT_FALSE(item->IsNewRow());
    // Create leaves the dialog where it was.
    EXPECT_EQ(30, item->GetPosition().x);
    EXPECT_EQ(40, item->GetPosition().y);
    EXPECT_EQ(120, item->GetSize().cx);
    // Moving the item and then reporting the move places the dialog at 22, 8 with no scrolling in
    // effect.
    item->MoveTo(22, 8);
    item->OnMoved();
    EXPECT_EQ(22, item->GetPosition().x);
    EXPECT_EQ(8, item->GetPosition().y);
    bench.view.scrollOffset = POINT{0, 3};
    control->CommitPendingInput();
    // The commit subtracts the scroll offset from the layout position: 8 - 3 = 5.
    EXPECT_EQ(5, item->GetPosition().y);
    control->SetHostWindow(nullptr);
    control->Destroy();
    // Index 2 follows directly after AttachToView and Show, so the moves and the commit added no
    // logged calls. Destroy then hides the dialog rather than deleting it, since the controller is
    // its owner.
    EXPECT_EQ(L"SetHostWindow", dialog->calls[2]);
    EXPECT_EQ(L"Hide", dialog->calls[3]);

    // No dialog under the tag: no control (the parser skips the node); an unusable tag raises.
    EXPECT_EQ(nullptr, make(L"<FdtCustomDialogControl tag='42'/>"));
    // An empty tag cannot be turned into a number and raises, whereas 42 is a valid number that
    // merely finds no dialog.
    EXPECT_THROW(make(L"<FdtCustomDialogControl tag=''/>"), std::invalid_argument);
    EXPECT_EQ(nullptr, make(L"<FdtUnknownControl/>"));
    // A dialog taken away after the control was made: every operation checks.
    CFdtCustomDialogControl orphan(43, &bench.view, &bench.controller, 43);
    orphan.Create();
    orphan.MoveTo(1, 1);
    orphan.CommitPendingInput();
    EXPECT_EQ(0, orphan.GetSize().cx);
    EXPECT_EQ(0, orphan.ShowDialog());
}

TEST(LayoutAttributeTest, ReplaceBitmapColourOnASmallPicture)
{
    // 3 x 2 pixels, 32 bits, two of them magenta.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 3;
    // A positive height stores the bottom row first, so index 0 is the lower left pixel. At 32
    // bits a row is 3 x 4 = 12 bytes and needs no padding, so the six pixels lie in one unbroken
    // array.
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP source = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(source);
    DWORD* pixels = static_cast<DWORD*>(bits);
    // Pixels are 0x00RRGGBB in memory, while a COLORREF is 0x00BBGGRR. Magenta looks the same in
    // both, so the replacement colour is what reveals swapped channels.
    const DWORD magenta = 0x00FF00FF, red = 0x00FF0000 /* blue-green-red: red in the high byte */;
    DWORD original[6] = {magenta, red, 0x00000000, 0x00123456, magenta, 0x00FFFFFF};
    memcpy(pixels, original, sizeof original);
    HBITMAP copy = ReplaceBitmapColour(source, RGB(255, 0, 255), RGB(0x10, 0x20, 0x30));
    ASSERT_TRUE(copy);
    DIBSECTION section{};
    // GetObject fills a whole DIBSECTION only for a DIB section; for a device-dependent bitmap it
    // returns the smaller BITMAP size. The check therefore also ensures that bmBits can be read
    // below.
    ASSERT_EQ(static_cast<int>(sizeof section), ::GetObjectW(copy, sizeof section, &section));
    EXPECT_EQ(32, section.dsBm.bmBitsPixel);
    const DWORD* out = static_cast<const DWORD*>(section.dsBm.bmBits);
    // The top byte carries no colour in this format and is masked off. RGB(0x10, 0x20, 0x30) is
    // 0x00302010 as a COLORREF and must arrive as 0x00102030 in the pixel.
    EXPECT_EQ(0x00102030u, out[0] & 0x00FFFFFF);
    EXPECT_EQ(red, out[1] & 0x00FFFFFF);
    EXPECT_EQ(0x00123456u, out[3] & 0x00FFFFFF);
    EXPECT_EQ(0x00102030u, out[4] & 0x00FFFFFF);
    EXPECT_EQ(0, memcmp(original, pixels, sizeof original));  // the source stays
    ::DeleteObject(copy);
    ::DeleteObject(source);
    // A null bitmap gives null back, so a caller can pass on a failed load without testing it
    // first.
    EXPECT_EQ(nullptr, ReplaceBitmapColour(nullptr, 0, 0));
}

}  // namespace
