// The option, bit-enumerated, image, IP address, numeric, enumeration text, custom combo box, date picker,
// gradient, float bar, analog display and LED controls on real windows of a test view, made by the factories
// from layout elements and filled from ControlData nodes.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ControlHost.h"
#include "ControlTestSupport.h"
#include "InstrumentStandIns.h"
#include "controls/CustomControlFactory.h"
#include "controls/FdtAnalogDisplayControl.h"
#include "controls/FdtBitEnumeratedControl.h"
#include "controls/FdtControlFactory.h"
#include "controls/FdtCustomComboBoxControl.h"
#include "controls/FdtDatePickerControl.h"
#include "controls/FdtEnumTextControl.h"
#include "controls/FdtFloatBarControl.h"
#include "controls/FdtIPAddressControl.h"
#include "controls/FdtImageControl.h"
#include "controls/FdtLEDControl.h"
#include "controls/FdtLEDControl2.h"
#include "controls/FdtLabelButtonControl.h"
#include "controls/FdtNumericControl.h"
#include "controls/FdtOptionControl.h"
#include "controls/FdtStaticControl.h"
#include "shell/UIEvents.h"
#include "areas/IconRegistry.h"
#include "views/UIHelpers.h"
#include "testkit/Wait.h"

using namespace offlinetest;

namespace {

std::wstring Layout(const std::wstring& element)
{
    return L"<UILayoutDescription><ApplicationArea enableIconTooltip='1'><GenericView viewId='7'>" + element +
           L"</GenericView></ApplicationArea></UILayoutDescription>";
}

// A control made by the factories (standard, then custom) from one element of a layout.
template <class T>
std::unique_ptr<T> Make(ControlBench& bench, const std::wstring& element)
{
    CElement layout(Layout(element), L"//GenericView/*");
    CCustomControlFactory custom;
    IFdtControl* made = CFdtControlFactory::GetInstance().CreateControl(layout.Node(), &bench.view, &bench.controller,
                                                                        &custom);
    // The cast gives null both when the factories made nothing and when they made a control of
    // another class, so one expectation reports either case together with the element that caused
    // it. An expectation does not stop the test, which is why callers follow with ASSERT_TRUE
    // before they use the control.
    T* control = dynamic_cast<T*>(made);
    EXPECT_NE(nullptr, control) << std::string(element.begin(), element.end());
    // A control of an unexpected class is released here through its base, since nobody else would
    // own it; deleting null does nothing. A control of the right class passes to the unique_ptr
    // instead. Tests declare that pointer after the bench, so the control is destroyed before the
    // view it was made in.
    if (!control) delete made;
    if (control) control->SetViewId(7);
    return std::unique_ptr<T>(control);
}

// The node is parsed for this one call and is gone when the function returns. A test that wants to
// see what an update writes back into the node has to keep its own CElement, as the test for
// trimmed numbers does.
void Update(IFdtControl& control, const std::wstring& controlData)
{
    CElement node(controlData);
    control.UpdateFromControlData(node.Node());
}

// What the controller received: one line per event ("option 2", "bits 5 valid", "text 10.1.0.1", ...).
struct Events {
    // The handler captures this, so the object must stay where it is for as long as the model may
    // raise events. Tests declare it between the bench and the control: the control is then
    // destroyed first, while its events can still be recorded.
    explicit Events(ControlBench& bench)
    {
        bench.model.onEvent = [this](CUIEventBase& event) {
            // The first cast that succeeds decides the line, so an event class derived from
            // another one in this chain has to be tested before its base. An event of any other
            // kind leaves no line. The marks differ: a bit event is marked when it is valid, a
            // text event when it is invalid.
            if (auto* option = dynamic_cast<COptionSetEvent*>(&event))
                lines.push_back(L"option " + std::wstring(static_cast<const wchar_t*>(option->GetChoice().GetTag())));
            else if (auto* bits = dynamic_cast<CBitEnumSetEvent*>(&event))
                lines.push_back(L"bits " + std::to_wstring(bits->GetValue()) + (bits->IsValid() ? L" valid" : L""));
            else if (auto* generic = dynamic_cast<CGenericSetEvent*>(&event))
                lines.push_back(L"generic " + std::wstring(static_cast<const wchar_t*>(generic->GetNewText())));
            else if (auto* text = dynamic_cast<CTextDataSetEvent*>(&event))
                lines.push_back(L"text " + std::wstring(static_cast<const wchar_t*>(text->GetNewText())) +
                                (text->IsValid() ? L"" : L" invalid"));
            else if (auto* combo = dynamic_cast<CComboBoxSetEvent*>(&event))
                lines.push_back(L"combo " + std::wstring(static_cast<const wchar_t*>(combo->GetChoice().GetTag())));
            else if (auto* action = dynamic_cast<CActionEvent*>(&event))
                lines.push_back(L"action " + std::to_wstring(action->GetActionId()));
        };
    }
    std::vector<std::wstring> lines;
};

// A click as the view reflects it to a button.
void Click(HWND button)
{
    ::SendMessageW(button, BM_CLICK, 0, 0);
    // BM_CLICK itself is finished when SendMessage returns, but messages posted in the course of
    // it still wait in the queue. They are handled here, so that the assertions after a click see
    // its full result.
    testkit::DispatchMessages();
}

// Gives the outer rectangle of the window, borders included, in the client coordinates of the
// view; it is not the window's own client area. GetWindowRect answers in screen coordinates and
// the mapping moves both corners, so a control placed at x = 186 has left 186 wherever the view
// lies on the screen.
RECT ClientRect(HWND window, HWND view)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    ::MapWindowPoints(nullptr, view, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Seven choices at three a line leave the last row incomplete, so the number of rows has to be
// rounded up. Tags run from 1 while buttons count from 0: tag 5 is Button(4).
const wchar_t kOptions[] =
    L"<FdtOptionControl controlId='3' tag='20' label='Mode' horizontal='1' itemsEachLine='3'>"
    L"<Choice caption='A' tag='1'/><Choice caption='B' tag='2'/><Choice caption='C' tag='3'/>"
    L"<Choice caption='D' tag='4'/><Choice caption='E' tag='5'/><Choice caption='F' tag='6'/>"
    L"<Choice caption='G' tag='7'/></FdtOptionControl>";

// Follows one control through loading, clicking and a refused write. The steps build on each
// other: the click on button 1 is a change because the update before it had selected tag 5.
TEST(OptionControlTest, ButtonsInRowsTheFirstSelectedAndClicksSendTheirChoiceOnce)
{
    ControlBench bench;
    Events events(bench);
    auto control = Make<CFdtOptionControl>(bench, kOptions);
    ASSERT_TRUE(control);
    ASSERT_EQ(7u, control->ButtonCount());
    // Rows of 3, 3 and 1 from x = 186.
    EXPECT_EQ(186, ClientRect(control->Button(0).Handle(), bench.view.Handle()).left);
    // Button 3 opens the second row and button 6 the third. A button is 16 high and the gap below
    // it 10, so the rows start at 0, 26 and 52.
    EXPECT_EQ(26, ClientRect(control->Button(3).Handle(), bench.view.Handle()).top);
    EXPECT_EQ(52, ClientRect(control->Button(6).Handle(), bench.view.Handle()).top);
    const SIZE size = control->GetSize();
    // The width is that of a full row, not of the last one: 186 + 300 + 20 = 506. The height takes
    // three rows and the two gaps between them: 48 + 20 = 68.
    EXPECT_EQ(186 + 3 * 100 + 2 * 10, size.cx);
    EXPECT_EQ(3 * 16 + 2 * 10, size.cy);

    Update(*control, L"<ControlData/>");  // no value: the first option
    EXPECT_TRUE(control->Button(0).IsChecked());
    Update(*control, L"<ControlData value='5'/>");
    EXPECT_TRUE(control->Button(4).IsChecked());
    EXPECT_FALSE(control->Button(0).IsChecked());
    Click(control->Button(1).Handle());
    Click(control->Button(1).Handle());  // re-checking the selected button sends nothing
    // One line for two clicks, and none for the two updates before them: a selection that comes
    // from ControlData must not be sent back as if the user had made it.
    EXPECT_EQ((std::vector<std::wstring>{L"option 2"}), events.lines);
    Update(*control, L"<ControlData value='99'/>");  // no such tag: nothing checked
    for (size_t i = 0; i < 7; ++i) EXPECT_FALSE(control->Button(i).IsChecked()) << i;

    // A refusal: the new button stays checked, state 4 with the DTM's text.
    bench.model.refusal = L"Not now";
    Click(control->Button(6).Handle());
    EXPECT_TRUE(control->Button(6).IsChecked());
    // The states these tests look at are 0 for nothing to report, 3 for a change not yet written,
    // 4 for an error whose text becomes the tooltip of the state icon, and 5 for data that is not
    // available.
    EXPECT_EQ(4, control->GetDataState());
    EXPECT_EQ(L"Not now", bench.view.TooltipOf(control->StateIconWindow()));
}

// A read-only button is disabled and loses its text, while a second window, its twin, shows the
// caption and stays enabled. The test goes into that state and back, because a caption left in the
// wrong window would be missing or drawn twice.
TEST(OptionControlTest, ReadOnlyButtonsShowTheirCaptionsThroughTheTwinsAndPassTheFocus)
{
    ControlBench bench;
    auto control = Make<CFdtOptionControl>(bench, kOptions);
    ASSERT_TRUE(control);
    COptionButton& first = control->Button(0);
    ::SetFocus(first.Handle());
    // The button has the focus when this update disables it. A disabled window gets no keyboard
    // input, so the focus has to be handed to the view, or keys would go nowhere.
    Update(*control, L"<ControlData value='1' enabled='0'/>");
    EXPECT_FALSE(::IsWindowEnabled(first.Handle()));
    EXPECT_EQ(L"", WindowText(first.Handle()));
    EXPECT_TRUE(::IsWindowVisible(first.Twin()));
    EXPECT_EQ(L"A", WindowText(first.Twin()));
    EXPECT_TRUE(::IsWindowEnabled(first.Twin()));  // normal text colour
    EXPECT_EQ(bench.view.Handle(), ::GetFocus());
    // An update without the enabled attribute counts as enabled. It undoes all three effects: the
    // button works again, has its caption back, and the twin is hidden.
    Update(*control, L"<ControlData value='1'/>");
    EXPECT_TRUE(::IsWindowEnabled(first.Handle()));
    EXPECT_EQ(L"A", WindowText(first.Handle()));
    EXPECT_FALSE(::IsWindowVisible(first.Twin()));
}

TEST(OptionControlTest, ItemsEachLineOneOrZeroAndAnElementWithoutChoices)
{
    ControlBench bench;
    const std::wstring choices = L"<Choice caption='A' tag='1'/><Choice caption='B' tag='2'/>"
                                 L"<Choice caption='C' tag='3'/>";
    // The sizes follow from buttons of 100 by 16 with gaps of 10, starting at x = 186. Three side
    // by side end at 186 + 320 = 506; one column ends at 286 and its third row at 52 + 16 = 68. A
    // single row is only 16 high, so the 32 of the label and icon decides there.
    struct Row {
        const wchar_t* attributes;
        int width, height;
    } rows[] = {
        {L"itemsEachLine='1'", 406 + 100, 32},                   // a column each: 186, 296, 406
        {L"horizontal='1' itemsEachLine='1'", 286, 52 + 16},      // a row each
        {L"horizontal='1' itemsEachLine='0'", 186 + 320, 32},     // 0 wraps nothing (no division by zero)
        {L"horizontal='1'", 186 + 320, 32},                       // the default: no wrapping
    };
    for (const auto& row : rows) {
        auto control =
            Make<CFdtOptionControl>(bench, L"<FdtOptionControl " + std::wstring(row.attributes) + L">" + choices +
                                               L"</FdtOptionControl>");
        ASSERT_TRUE(control);
        EXPECT_EQ(row.width, control->GetSize().cx) << row.attributes;
        EXPECT_EQ(row.height, control->GetSize().cy) << row.attributes;
        control->Destroy();
    }
    // Without choices: no button, the size of the label and the icon.
    auto empty = Make<CFdtOptionControl>(bench, L"<FdtOptionControl label='None'/>");
    ASSERT_TRUE(empty);
    EXPECT_EQ(0u, empty->ButtonCount());
    // The size is 10 less than the x where buttons would start: with no button the gap before the
    // first one falls away too.
    EXPECT_EQ(176, empty->GetSize().cx);
    EXPECT_EQ(32, empty->GetSize().cy);
    // The value has no choice it could match, and selecting the first option instead is impossible
    // as well. The update has to pass over both cases and report nothing.
    Update(*empty, L"<ControlData value='1'/>");
    EXPECT_EQ(0, empty->GetDataState());
}

// The last enumerator covers the bits of the two before it, so the boxes are not independent of
// each other: one click can change several of them.
const wchar_t kBits[] =
    L"<FdtBitEnumeratedControl controlId='4' tag='21' label='Flags'>"
    L"<BitEnumerator value='1' label='One' tooltip='the first'/><BitEnumerator value='2' label='Two'/>"
    L"<BitEnumerator value='4' label='Four'/><BitEnumerator value='6' label='Two and four'/>"
    L"</FdtBitEnumeratedControl>";

// Lists the boxes in the order of the BitEnumerator elements, so that one comparison covers the
// whole control and also catches a wrong number of boxes.
std::vector<bool> Checked(CFdtBitEnumeratedControl& control)
{
    std::vector<bool> checked;
    for (size_t i = 0; i < control.BoxCount(); ++i) checked.push_back(control.Box(i).IsChecked());
    return checked;
}

// The control keeps one word and derives every box from it. The test loads words, clicks boxes and
// then checks how a bad value, a flag, read-only and missing availability act on the same word.
TEST(BitEnumeratedControlTest, BoxesFollowTheWordAndClicksSendTheWholeWord)
{
    ControlBench bench;
    Events events(bench);
    auto control = Make<CFdtBitEnumeratedControl>(bench, kBits);
    ASSERT_TRUE(control);
    ASSERT_EQ(4u, control->BoxCount());
    EXPECT_EQ(L"the first", bench.view.TooltipOf(control->Box(0).Handle()));
    EXPECT_EQ(26, ClientRect(control->Box(1).Handle(), bench.view.Handle()).top);
    Update(*control, L"<ControlData value='5'/>");
    // A box is ticked when all of its bits are in the word, not when some are. With 5, the box of
    // 6 finds just the 4, since 5 & 6 = 4, and stays clear; with 6 the boxes of 2, 4 and 6 are all
    // ticked.
    EXPECT_EQ((std::vector<bool>{true, false, true, false}), Checked(*control));
    Update(*control, L"<ControlData value='6'/>");
    EXPECT_EQ((std::vector<bool>{false, true, true, true}), Checked(*control));
    // Clearing the two-bit box clears both bits; ticking a box whose bits are all set sends nothing.
    Click(control->Box(3).Handle());
    EXPECT_EQ(0u, control->GetValue());
    Click(control->Box(0).Handle());
    // Each line carries the complete word after the click. Taking the bits of 6 out of 6 leaves 0,
    // and adding the bit of 1 to that gives 1. The updates before the clicks left no line.
    EXPECT_EQ((std::vector<std::wstring>{L"bits 0 valid", L"bits 1 valid"}), events.lines);
    EXPECT_EQ(0, control->GetDataState());  // the loaded word stays unset: a changed word is not 'modified'

    // A value that is no number: the boxes stay, the rest of the node applies.
    Update(*control, L"<ControlData value='5'/>");
    Update(*control, L"<ControlData value='x5' inconsistentFlag='Bits disagree' enabled='0'/>");
    // The boxes still show the 5 of the update before, because the text x5 is not taken as a
    // number, not even in part. The flag and the read-only state of the same node are applied
    // nevertheless.
    EXPECT_EQ((std::vector<bool>{true, false, true, false}), Checked(*control));
    EXPECT_EQ(4, control->GetDataState());
    EXPECT_EQ(30, ShownIcon(control->StateIconWindow()));
    EXPECT_EQ(L"Bits disagree", bench.view.TooltipOf(control->StateIconWindow()));
    EXPECT_FALSE(::IsWindowEnabled(control->Box(0).Handle()));
    EXPECT_TRUE(::IsWindowVisible(control->Box(0).Twin()));
    EXPECT_EQ(L"One", WindowText(control->Box(0).Twin()));
    // The error and the read-only state do not outlive the node that brought them: a node without
    // those attributes takes the icon back to 0 and enables the boxes.
    Update(*control, L"<ControlData value='5'/>");
    EXPECT_EQ(0, control->GetDataState());
    EXPECT_TRUE(::IsWindowEnabled(control->Box(0).Handle()));
    // Not available: every box cleared.
    Update(*control, L"<ControlData value='5' available='0'/>");
    EXPECT_EQ((std::vector<bool>{false, false, false, false}), Checked(*control));
    EXPECT_EQ(5, control->GetDataState());
}

const wchar_t kAddress[] = L"<FdtIPAddressControl controlId='5' tag='22' label='Address'/>";

TEST(IPAddressControlTest, ValuesShowInFourFieldsAndOddOnesAsZeros)
{
    ControlBench bench;
    auto control = Make<CFdtIPAddressControl>(bench, kAddress);
    ASSERT_TRUE(control);
    ASSERT_NE(nullptr, control->FieldWindow(3));  // four fields taken over
    struct Row {
        const wchar_t* value;
        const wchar_t* shown;
    } rows[] = {{L"192.168.0.1", L"192.168.0.1"}, {L"010.001.000.001", L"10.1.0.1"}, {L"256.1.1.1", L"0.0.0.0"},
                {L"1.2.3", L"0.0.0.0"}};
    for (const auto& row : rows) {
        Update(*control, L"<ControlData value='" + std::wstring(row.value) + L"'/>");
        EXPECT_EQ(_bstr_t(row.shown), control->GetAddressText()) << row.value;
        EXPECT_EQ(_bstr_t(row.shown), control->GetLastText()) << row.value;
        EXPECT_FALSE(control->IsChanged()) << row.value;
    }
    Update(*control, L"<ControlData/>");
    EXPECT_EQ(_bstr_t(L"0.0.0.0"), control->GetAddressText());
}

// The address is sent when the focus leaves all of its fields and the text differs from the last
// one, or when Enter is pressed. The test runs through these cases on one control, so the expected
// list grows from step to step.
TEST(IPAddressControlTest, LeavingAfterAChangeSendsOnceEnterAlwaysAndPastesDoNothing)
{
    ControlBench bench;
    Events events(bench);
    auto control = Make<CFdtIPAddressControl>(bench, kAddress);
    ASSERT_TRUE(control);
    Update(*control, L"<ControlData value='010.001.000.001'/>");
    HWND first = control->FieldWindow(0);
    // Two fields of the same address are needed to tell a move inside the control from leaving it:
    // both take the focus away from a field, but after a change just the second may send.
    HWND second = control->FieldWindow(1);
    // Without a change, leaving sends nothing.
    ::SetFocus(first);
    ::SetFocus(bench.view.Handle());
    EXPECT_TRUE(events.lines.empty());
    // Moving between the fields does not commit; leaving the address after a change does, once.
    ::SetFocus(first);
    ::SendMessageW(first, EM_SETSEL, 0, -1);
    TypeText(first, L"11");
    ::SetFocus(second);
    EXPECT_TRUE(events.lines.empty());
    ::SetFocus(bench.view.Handle());
    ::SetFocus(second);
    ::SetFocus(bench.view.Handle());
    EXPECT_EQ((std::vector<std::wstring>{L"text 11.1.0.1"}), events.lines);
    // Enter sends also without a change.
    ::SetFocus(second);
    PressKey(second, VK_RETURN);
    // Nothing has changed since the last send, so this second line can come only from the Enter
    // key.
    EXPECT_EQ((std::vector<std::wstring>{L"text 11.1.0.1", L"text 11.1.0.1"}), events.lines);
    // A paste into a field changes nothing.
    ASSERT_TRUE(SetClipboardText(bench.view.Handle(), L"99"));
    ::SendMessageW(second, EM_SETSEL, 0, -1);
    ::SendMessageW(second, WM_PASTE, 0, 0);
    // The clipboard holds 99 and the whole second field was selected, so a paste that got through
    // would show as 11.99.0.1.
    EXPECT_EQ(_bstr_t(L"11.1.0.1"), control->GetAddressText());
}

const wchar_t kNumeric[] = L"<FdtNumericControl controlId='6' tag='23' label='Span'/>";

// Empties the field directly, types the keys one by one and returns what is then in the field: the
// keys the filter let through, not the ones typed. The caret has to be at the start and the field
// empty, because the filter judges each key together with the text already there.
std::wstring Typed(CFdtNumericControl& control, const std::wstring& keys)
{
    ::SetWindowTextW(control.EditWindow(), L"");
    ::SendMessageW(control.EditWindow(), EM_SETSEL, 0, 0);
    TypeText(control.EditWindow(), keys);
    return WindowText(control.EditWindow());
}

// The filter is set anew by each update from valueType and editFormat. Each case therefore starts
// with an update and then types more than the filter may accept.
TEST(NumericControlTest, TheFilterFollowsValueTypeAndFormatOnTheWindow)
{
    ControlBench bench;
    auto control = Make<CFdtNumericControl>(bench, kNumeric);
    ASSERT_TRUE(control);
    EXPECT_EQ(_bstr_t(L"FdtNumericControl"), control->GetTypeName());
    Update(*control, L"<ControlData value='' valueType='EInt8'/>");
    // EInt8 ends at -128. The keys up to the 8 keep the number in range; the 9 would make -1289
    // and the plus sign cannot follow a digit, so both are dropped.
    EXPECT_EQ(L"-128", Typed(*control, L"-1289+"));
    Update(*control, L"<ControlData value='' valueType='EFloat'/>");
    EXPECT_EQ(L"1.5e-7", Typed(*control, L"1.5e-7"));
    EXPECT_EQ(L"12", Typed(*control, L"12abc"));
    Update(*control, L"<ControlData value='' valueType='EFloat' editFormat='%6.2f'/>");
    // The 6 of the format is taken as the number of digits before the point, not as the total
    // width that printf means by it. The seventh digit is dropped, the point is still accepted,
    // then two decimals, and the 9 after them is dropped.
    EXPECT_EQ(L"123456.78", Typed(*control, L"1234567.789"));
    // With the last two characters of 199 selected, 5 makes 15.
    Update(*control, L"<ControlData value='199' valueType='EUInt8'/>");
    ::SendMessageW(control->EditWindow(), EM_SETSEL, 1, 3);
    // The filter has to judge the text as it would be after the key, with the selection replaced.
    // If the selection were ignored, 199 with a 5 added would be far above 255 and the key would
    // be refused.
    TypeText(control->EditWindow(), L"5");
    EXPECT_EQ(L"15", WindowText(control->EditWindow()));
}

TEST(NumericControlTest, SpacesAreTrimmedAndHexadecimalIsWrittenInDecimal)
{
    ControlBench bench;
    Events events(bench);
    auto control = Make<CFdtNumericControl>(bench, kNumeric);
    ASSERT_TRUE(control);
    // Kept in a variable because the trimmed number is also written back into the node, and the
    // test reads the attribute after the update.
    CElement node(L"<ControlData value='  42 ' valueType='EUInt16'/>");
    control->UpdateFromControlData(node.Node());
    EXPECT_EQ(L"42", WindowText(control->EditWindow()));
    EXPECT_EQ(_bstr_t(L"42"), SelectNodeValue(node.Node(), L"./@value", L""));
    // Trimming is the control's own doing: although the shown text differs from the one received,
    // it does not count as a change by the user.
    EXPECT_EQ(0, control->GetDataState());

    Update(*control, L"<ControlData value='0' valueType='EUInt16' editFormat='%4X'/>");
    ::SetFocus(control->EditWindow());
    // With an X format the filter accepts hexadecimal digits and refuses the g. What goes out on
    // Enter is the number in decimal: 1F is 16 + 15 = 31.
    EXPECT_EQ(L"1F", Typed(*control, L"1Fg"));
    PressKey(control->EditWindow(), VK_RETURN);
    EXPECT_EQ((std::vector<std::wstring>{L"text 31"}), events.lines);
}

// A hexadecimal text without a 32-bit value (empty, too long) is not written: the edit-format message shows.
TEST(NumericControlFaultTest, AHexadecimalTextThatDoesNotConvertSendsNothing)
{
    ControlBench bench;
    Events events(bench);
    auto control = Make<CFdtNumericControl>(bench, kNumeric);
    ASSERT_TRUE(control);
    Update(*control, L"<ControlData value='1' valueType='EUInt32' editFormat='%X'/>");
    // The empty text has no digits at all, and 100000000 is 2 to the power of 32, one more than
    // the largest 32-bit value. Both are set straight into the window, past the filter for keys;
    // the modified flag is then set by hand, because a text set by a program does not count as
    // typed.
    for (const wchar_t* text : {L"", L"100000000"}) {
        ::SetFocus(control->EditWindow());
        ::SetWindowTextW(control->EditWindow(), text);
        ::SendMessageW(control->EditWindow(), EM_SETMODIFY, TRUE, 0);
        PressKey(control->EditWindow(), VK_RETURN);
        EXPECT_TRUE(events.lines.empty()) << text;
        EXPECT_EQ(4, control->GetDataState()) << text;
        // The expected text is taken from the same text source as the control's, so the test
        // checks which message is shown and does not depend on its wording.
        EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(bench.texts.GetText(L"VALIDATION_ERROR_NOTMATCH_EDITFORMAT"))),
                  bench.view.TooltipOf(control->StateIconWindow()))
            << text;
    }
}

// --- Instruments ----------------------------------------------------------------------------------------------

std::vector<std::wstring> WithoutInstance(std::vector<std::wstring> calls)
{
    // The digits directly before the first dot number the instance; without them the expected
    // lists do not depend on how many instruments were made earlier. A call such as
    // analog3.SetValue(42.5) becomes analog.SetValue(42.5). Each call has to contain a dot. The
    // list is a copy, so the record itself stays as it was.
    for (auto& call : calls) {
        const size_t dot = call.find(L'.');
        // Goes back from the dot over digits until another character or the start of the text.
        // Without a number nothing is skipped and the erase removes zero characters. The dot in an
        // argument such as 42.5 is not reached, because the first dot follows the instrument's
        // name.
        size_t digits = dot;
        while (digits > 0 && iswdigit(call[digits - 1])) --digits;
        call.erase(digits, dot - digits);
    }
    return calls;
}

const wchar_t kAnalog[] = L"<FdtAnalogDisplayControl controlId='8' tag='25'/>";

TEST(AnalogDisplayControlTest, SetUpValueDecimalsAndVisibilityReachTheInstrumentInOrder)
{
    bench::InstrumentStandIns standIns;
    // Has to come before the control is made, since the control creates its instrument while it is
    // being built; a later registration would leave it on its text fallback.
    ASSERT_HRESULT_SUCCEEDED(standIns.Register());
    standIns.ClearCalls();
    ControlBench bench;
    auto control = Make<CFdtAnalogDisplayControl>(bench, kAnalog);
    ASSERT_TRUE(control);
    ASSERT_NE(nullptr, control->Instrument());
    EXPECT_EQ(_bstr_t(L"FdtAnalogDisplay"), control->GetTypeName());
    Update(*control, L"<ControlData value='42.5' editFormat='%5.1f' unit='ppm' label='Gas'/>");
    Update(*control, L"<ControlData value='40' visible='0'/>");  // no format: 1 decimal kept
    Update(*control, L"<ControlData value='x' label='Other'/>");  // no number: the update ends there
    Update(*control, L"<ControlData value='41'/>");
    // The first five calls set the instrument up. After that each update that applies makes its
    // calls in the order value, decimals, visibility; the one from the layout element has no value
    // and begins with the decimals. The update with the value x adds no call, and the one after it
    // makes the instrument visible again.
    EXPECT_EQ((std::vector<std::wstring>{
                  L"analog.SetNeedleColor(65280)", L"analog.SetShowScale(true)", L"analog.SetVisible(true)",
                  L"analog.SetDecimals(0)", L"analog.CompleteSetup()",
                  // the layout element's update
                  L"analog.SetDecimals(0)", L"analog.SetVisible(true)",
                  L"analog.SetValue(42.5)", L"analog.SetDecimals(1)", L"analog.SetVisible(true)",
                  L"analog.SetValue(40)", L"analog.SetDecimals(1)", L"analog.SetVisible(false)",
                  L"analog.SetValue(41)", L"analog.SetDecimals(1)", L"analog.SetVisible(true)"}),
              WithoutInstance(standIns.Calls()));
    // The label Other came with the value x, and that update ended before it reached the label.
    // The two later values carried no label, which leaves the text as it is.
    EXPECT_EQ(L"Gas", WindowText(control->LabelWindow()));
    EXPECT_EQ(L"ppm", WindowText(control->UnitWindow()));
    const RECT host = ClientRect(control->InstrumentHostWindow(), bench.view.Handle());
    EXPECT_EQ(186, host.left);
    EXPECT_EQ(150, host.right - host.left);
    // A value outside the validator's range still reaches the instrument; the icon shows the failure.
    standIns.ClearCalls();
    // Range checking and display are separate: 500 is above the maximum of 100, yet hiding or
    // clamping it would show a value the device did not report.
    Update(*control, L"<ControlData value='500'><Validator type='numericRange' min='0' max='100'/></ControlData>");
    EXPECT_EQ(L"analog.SetValue(500)", WithoutInstance(standIns.Calls()).at(0));
    EXPECT_EQ(4, control->GetDataState());
}

// Without the instrument the control still builds: the value shows as text (its decimals applied) in the
// instrument's place, and the rest of the update works.
TEST(AnalogDisplayControlFaultTest, AMissingInstrumentShowsTheValueAsText)
{
    bench::InstrumentStandIns standIns;
    // With the class unregistered the instrument cannot be created, which is the way into the
    // fallback. As with registering, this has to happen before the control is made.
    ASSERT_HRESULT_SUCCEEDED(standIns.Unregister());
    ControlBench bench;
    auto control = Make<CFdtAnalogDisplayControl>(bench, kAnalog);
    ASSERT_TRUE(control);
    EXPECT_EQ(nullptr, control->Instrument());
    ASSERT_NE(nullptr, control->FallbackWindow());
    Update(*control, L"<ControlData value='42.46' editFormat='%5.1f' unit='ppm' semanticError='Bad'/>");
    // One decimal from the format rounds 42.46 to 42.5. The format applies to the text in the same
    // way as it sets the decimals of the instrument.
    EXPECT_EQ(L"42.5", WindowText(control->FallbackWindow()));
    EXPECT_EQ(L"ppm", WindowText(control->UnitWindow()));
    EXPECT_EQ(4, control->GetDataState());
    EXPECT_EQ(186, ClientRect(control->FallbackWindow(), bench.view.Handle()).left);
    Update(*control, L"<ControlData value='7' visible='0'/>");
    // This update brings no format, so the one decimal of the update before is kept and 7 becomes
    // 7.0. The text window still gets its value while visible='0' hides it.
    EXPECT_EQ(L"7.0", WindowText(control->FallbackWindow()));
    EXPECT_FALSE(::IsWindowVisible(control->FallbackWindow()));
}

const wchar_t kLeds[] = L"<FdtLEDControl controlId='9' tag='26' label='Status'/>";

std::wstring LedData(const wchar_t* value, const std::wstring& bits)
{
    return L"<ControlData value='" + std::wstring(value) + L"'>" + bits + L"</ControlData>";
}

// Checks the full order of calls for three rows, and then when rows are kept and when they are
// replaced. Keeping them matters, because building windows anew with every value would be wasteful
// and would flicker.
TEST(LedControlTest, RowsLightByTheRuleInTheirStatusColours)
{
    bench::InstrumentStandIns standIns;
    ASSERT_HRESULT_SUCCEEDED(standIns.Register());
    ControlBench bench;
    auto control = Make<CFdtLEDControl>(bench, kLeds);
    ASSERT_TRUE(control);
    // The three bits stand for different rules: 0 can match no bit and is lit when the whole word
    // is 0, the second has a status with a colour of its own, and the third has a status the
    // control does not know.
    const std::wstring bits = L"<BitEnumerator value='0' label='None'/><BitEnumerator value='1' label='One' "
                              L"status='function_check'/><BitEnumerator value='2' label='Two' status='odd'/>";
    standIns.ClearCalls();
    Update(*control, LedData(L"0", bits));
    ASSERT_EQ(3u, control->RowCount());
    ASSERT_NE(nullptr, control->Row(0).Instrument());
    // Each row is finished before the next one is made: three calls when its LED is created, then
    // its colour and its state. 65280 is 0x00FF00, green. 33023 is 0x0080FF, which in the blue,
    // green, red order of a COLORREF means red 255 and green 128, an orange.
    EXPECT_EQ((std::vector<std::wstring>{
                  L"led.SetLit(false)", L"led.SetLitColor(65280)", L"led.SetShowBevel(true)",  // row 0 made
                  L"led.SetLitColor(65280)", L"led.SetLit(true)",                              // 0 lit by value 0
                  L"led.SetLit(false)", L"led.SetLitColor(65280)", L"led.SetShowBevel(true)",
                  L"led.SetLitColor(33023)", L"led.SetLit(false)",                             // orange
                  L"led.SetLit(false)", L"led.SetLitColor(65280)", L"led.SetShowBevel(true)",
                  L"led.SetLitColor(65280)", L"led.SetLit(false)"}),                           // other: green
              WithoutInstance(standIns.Calls()));
    // The rows lie 25 apart beside the icon; the same bits again keep the windows.
    const HWND first = control->Row(0).LedWindow();
    EXPECT_EQ(186, ClientRect(first, bench.view.Handle()).left);
    EXPECT_EQ(25, ClientRect(control->Row(1).LedWindow(), bench.view.Handle()).top);
    Update(*control, LedData(L"6", bits));
    // The value went from 0 to 6, so the lamps change, but the same window handle shows that the
    // rows themselves were not rebuilt.
    EXPECT_EQ(first, control->Row(0).LedWindow());
    // Another set of bits builds the rows anew.
    Update(*control, LedData(L"6", bits + L"<BitEnumerator value='4' label='Four'/>"));
    EXPECT_EQ(4u, control->RowCount());
    EXPECT_FALSE(::IsWindow(first));
    // Four rows lie 25 apart, and the gap of 5 below the last one does not count: 100 - 5 = 95.
    EXPECT_EQ(3 * 25 + 25 - 5, control->GetSize().cy);
}

// Without the LED instrument each row draws its own lamp in its colour, dark when not lit, and the update goes
// on to the state icon.
TEST(LedControlFaultTest, AMissingLedDrawsItsOwnLamp)
{
    bench::InstrumentStandIns standIns;
    ASSERT_HRESULT_SUCCEEDED(standIns.Unregister());
    ControlBench bench;
    auto control = Make<CFdtLEDControl>(bench, kLeds);
    ASSERT_TRUE(control);
    Update(*control, L"<ControlData value='2' inconsistentFlag='Odd'><BitEnumerator value='1' label='One' "
                     L"status='error'/><BitEnumerator value='2' label='Two' status='warning'/></ControlData>");
    ASSERT_EQ(2u, control->RowCount());
    ASSERT_NE(nullptr, control->Row(0).Lamp());
    // The value 2 contains the second bit and not the first. The unlit lamp keeps its colour, here
    // red, because a COLORREF has red in its lowest byte; 0x00FFFF is red and green together,
    // yellow.
    EXPECT_FALSE(control->Row(0).Lamp()->IsLit());
    EXPECT_EQ(0x0000FFu, control->Row(0).Lamp()->GetColour());
    EXPECT_TRUE(control->Row(1).Lamp()->IsLit());
    EXPECT_EQ(0x00FFFFu, control->Row(1).Lamp()->GetColour());
    EXPECT_EQ(4, control->GetDataState());  // the update reached the semantic error and the icon
    // The pixel can be read once the lamp is painted. Waiting messages are handled first and
    // UpdateWindow then forces any painting still due, so the result does not depend on timing.
    testkit::DispatchMessages();
    ::UpdateWindow(control->Row(1).LedWindow());
    EXPECT_EQ(COLORREF(0x00FFFF), bench::WindowPixel(control->Row(1).LedWindow(), 10, 10));
}

// Another set of bits builds the rows anew (the reproducer's ControlData of tag 112). Where the LED instrument
// is missing, each row draws its own lamp: the lamps of the old rows go with them, and the view closes with no
// message reaching a lamp that went.
TEST(LedControlFaultTest, RowsBuiltAnewLeaveNoLampOfTheOldRowsBehind)
{
    bench::InstrumentStandIns standIns;
    ASSERT_HRESULT_SUCCEEDED(standIns.Unregister());
    ControlBench bench;
    auto control = Make<CFdtLEDControl>(bench, L"<FdtLEDControl controlId='9' tag='112' label='Status'/>");
    ASSERT_TRUE(control);
    // Counts the lamp windows in the view itself instead of asking the control. A window the
    // control has lost track of would be missing from its rows but still be counted here.
    const auto lamps = [&] { return ChildrenOfClass(bench.view.Handle(), L"KavorOffline.LedLamp").size(); };
    Update(*control, L"<ControlData tag='112' value='1'><BitEnumerator value='1' label='Alarm' status='error'/>"
                     L"<BitEnumerator value='2' label='Fault' status='warning'/></ControlData>");
    ASSERT_EQ(2u, control->RowCount());
    EXPECT_EQ(2u, lamps());
    Update(*control, L"<ControlData tag='112' value='1'><BitEnumerator value='111' label='Alarm' status='error'/>"
                     L"</ControlData>");
    ASSERT_EQ(1u, control->RowCount());
    EXPECT_EQ(1u, lamps());
    // The count alone would also be right if an old lamp had survived and the new one were
    // missing. Comparing the handle shows that the remaining window belongs to the new row.
    EXPECT_EQ(control->Row(0).LedWindow(), ChildrenOfClass(bench.view.Handle(), L"KavorOffline.LedLamp").front());
    // The view closes with the control's windows in it.
    const HWND view = bench.view.Handle();
    testkit::DispatchMessages();
    // The view goes while the control object still exists, and it takes the lamp windows with it.
    // The control is destroyed afterwards, at the end of the test, and must cope with windows that
    // are already gone.
    bench.view.DestroyWindow();
    EXPECT_FALSE(::IsWindow(view));
}

// An LED that refuses its set-up makes no row, and no window of the row stays behind in the view.
TEST(LedControlFaultTest, ARowWhoseLedRefusesItsSetUpLeavesNoWindow)
{
    bench::InstrumentStandIns standIns;
    ASSERT_HRESULT_SUCCEEDED(standIns.Register());
    ControlBench bench;
    auto control = Make<CFdtLEDControl>(bench, kLeds);
    ASSERT_TRUE(control);
    // Counted after the control was made, so its label and state icon are included. Any difference
    // later comes from the rows.
    const int children = bench.view.ChildCount();
    standIns.RefuseLedSetUp(true);
    Update(*control, LedData(L"1", L"<BitEnumerator value='1' label='One'/><BitEnumerator value='2' label='Two'/>"));
    // The refusal covers a single update. The counts taken after it concern what the failed rows
    // left behind, and the LEDs of the next update are made normally.
    standIns.RefuseLedSetUp(false);
    EXPECT_EQ(0u, control->RowCount());
    EXPECT_EQ(children, bench.view.ChildCount());
    // Set up again, the rows come.
    Update(*control, LedData(L"1", L"<BitEnumerator value='1' label='One'/><BitEnumerator value='2' label='Two'/>"));
    // The data is the same as in the refused update. Rows are kept when the bits have not changed,
    // so the failed attempt must not be remembered as built, or this update would find nothing to
    // do and the control would stay empty.
    EXPECT_EQ(2u, control->RowCount());
}

TEST(LedControl2Test, ATitleWithItsLineAcrossTheLayoutAndTheRowsBelow)
{
    bench::InstrumentStandIns standIns;
    ASSERT_HRESULT_SUCCEEDED(standIns.Register());
    ControlBench bench;
    auto control = Make<CFdtLEDControl2>(bench, L"<FdtLEDControl2 controlId='15' tag='32' label='Diagnosis'/>");
    ASSERT_TRUE(control);
    EXPECT_EQ(_bstr_t(L"FdtLEDControl2"), control->GetTypeName());
    Update(*control, L"<ControlData value='1'><BitEnumerator value='1' label='Alarm'/><BitEnumerator value='2' "
                     L"label='Fault'/></ControlData>");
    ASSERT_EQ(2u, control->RowCount());
    EXPECT_EQ(26, ClientRect(control->Row(0).LedWindow(), bench.view.Handle()).left);
    EXPECT_EQ(20, ClientRect(control->Row(0).LedWindow(), bench.view.Handle()).top);
    // The title takes 20, the rows start below it and lie 25 apart, and the gap of 5 after the
    // last row falls away: 20 + 50 - 5 = 65.
    EXPECT_EQ(2 * 25 + 15, control->GetSize().cy);
    control->SetLayoutWidth(600);
    RECT title{};
    ::GetClientRect(control->TitleWindow(), &title);
    EXPECT_EQ(600, title.right);
    ASSERT_NE(nullptr, control->SeparatorWindow());
    // Measured in the title window rather than in the view, because the line is a child of the
    // title. Its left and right can then be compared directly with the text's width and the layout
    // width.
    RECT line = ClientRect(control->SeparatorWindow(), control->TitleWindow());
    LOGFONTW description{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof description, &description);
    description.lfWeight = FW_BOLD;
    HFONT bold = ::CreateFontIndirectW(&description);
    // The line begins where the title text ends. The title is drawn bold and with a space after
    // it, so the same font is built here from the default GUI font and the space is measured too;
    // the normal weight would give a different width.
    EXPECT_EQ(GetTextExtent(bench.view.Handle(), L"Diagnosis ", bold), line.left);
    ::DeleteObject(bold);
    EXPECT_EQ(600, line.right);
    // Laid out again, the title keeps one line: the old line goes with its object.
    control->SetLayoutWidth(500);
    EXPECT_EQ(1u, ChildrenOfClass(control->TitleWindow(), L"Static").size());
}

TEST(BitControlTest, OnlyTheBitOfTheMaskGetsARow)
{
    bench::InstrumentStandIns standIns;
    ASSERT_HRESULT_SUCCEEDED(standIns.Register());
    ControlBench bench;
    auto control = Make<CFdtBitControl>(bench, L"<FdtBitControl controlId='10' tag='27' bitMask='8'/>");
    ASSERT_TRUE(control);
    // Moved while there is no row yet. The control has to remember this position, as no window
    // exists that could carry it, and use it when the first data builds the row.
    control->MoveTo(0, 40);
    Update(*control, L"<ControlData value='8'><BitEnumerator value='1' label='One'/><BitEnumerator value='2'/>"
                     L"<BitEnumerator value='4'/><BitEnumerator value='8' label='Eight'/></ControlData>");
    // The mask of 8 matches the fourth enumerator and the other three get no row. The remaining
    // row is counted from 0, so Row(0) is the bit 8 here.
    ASSERT_EQ(1u, control->RowCount());
    EXPECT_EQ(8u, control->Row(0).GetBitValue());
    EXPECT_EQ(L"Eight", WindowText(control->Row(0).LabelWindow()));
    // The row is placed beside the icon where the layout put the control before its first data, and moves with it.
    EXPECT_EQ(26, ClientRect(control->Row(0).LedWindow(), bench.view.Handle()).left);
    EXPECT_EQ(40, ClientRect(control->Row(0).LedWindow(), bench.view.Handle()).top);
    control->MoveTo(0, 80);
    EXPECT_EQ(26, ClientRect(control->Row(0).LedWindow(), bench.view.Handle()).left);
    EXPECT_EQ(80, ClientRect(control->Row(0).LedWindow(), bench.view.Handle()).top);
}

// --- Dates, enumerations, bands, bars and images --------------------------------------------------------------

const wchar_t kDate[] = L"<FdtDatePickerControl controlId='11' tag='28' label='Calibrated'/>";

std::wstring PickerText(CFdtDatePickerControl& control)
{
    return control.GetDateText();
}

// Acts as a user choosing a date. Setting the date by message is not a choice by the user, so the
// notice that follows a real one is sent by hand to the picker's parent, which is where a common
// control sends it.
void Pick(CFdtDatePickerControl& control, WORD year, WORD month, WORD day)
{
    SYSTEMTIME date{};
    date.wYear = year;
    date.wMonth = month;
    date.wDay = day;
    ::SendMessageW(control.PickerWindow(), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&date));
    // The structure starts zeroed, which leaves dwFlags at GDT_VALID; together with st this says
    // that the picker has a date.
    NMDATETIMECHANGE change{};
    change.nmhdr.hwndFrom = control.PickerWindow();
    change.nmhdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(control.PickerWindow()));
    change.nmhdr.code = DTN_DATETIMECHANGE;
    change.st = date;
    ::SendMessageW(::GetParent(control.PickerWindow()), WM_NOTIFY, change.nmhdr.idFrom,
                   reinterpret_cast<LPARAM>(&change));
}

// Sends just the notice that the drop-down calendar has closed. No calendar needs to be open, so
// the tests run without a popup window.
void CloseCalendar(CFdtDatePickerControl& control)
{
    NMHDR header{control.PickerWindow(), static_cast<UINT_PTR>(::GetDlgCtrlID(control.PickerWindow())),
                 static_cast<UINT>(DTN_CLOSEUP)};
    ::SendMessageW(::GetParent(control.PickerWindow()), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// Goes through reading dates, the dirty state and the two ways out, focus loss and closing the
// calendar. The dirty state connects them: it is set by a different date, blocks updates and
// allows the write.
TEST(DatePickerControlTest, DatesFromControlDataAndWhatIsWrittenBack)
{
    ControlBench bench;
    Events events(bench);
    auto control = Make<CFdtDatePickerControl>(bench, kDate);
    ASSERT_TRUE(control);
    EXPECT_EQ(186, ClientRect(control->PickerWindow(), bench.view.Handle()).left);
    // An unreadable date shows the user's today (run with a zone far from UTC, such as TZ=Pacific/Kiritimati, the
    // UTC date is another day for hours).
    const auto today = [] {
        SYSTEMTIME now{};
        ::GetLocalTime(&now);
        return WriteDateText(now);
    };
    // The three rows are three kinds of input: a real leap day, a well-formed date that does not
    // exist because 2023 has no 29 February, and a text that is no date. The second falls back to
    // a fixed date and the third to the current day.
    struct Row {
        const wchar_t* value;
        const wchar_t* shown;  // null: today
    } rows[] = {{L"2024-02-29", L"2024-02-29"}, {L"2023-02-29", L"1900-01-01"}, {L"no numbers", nullptr}};
    for (const auto& row : rows) {
        // Read before the update so that a run across midnight can be told from an error: the
        // shown date is either this one or, if it differs, has to be the day read again
        // afterwards.
        const std::wstring before = today();
        Update(*control, L"<ControlData value='" + std::wstring(row.value) + L"'/>");
        const std::wstring shown = PickerText(*control);
        if (row.shown != nullptr) {
            EXPECT_EQ(row.shown, shown) << row.value;
        } else if (shown != before) {  // the day may have turned in between
            EXPECT_EQ(today(), shown) << row.value;
        }
    }
    // A picked date goes out when the focus leaves; the same date picked again is no change.
    Update(*control, L"<ControlData value='2024-03-07'/>");
    ::SetFocus(control->PickerWindow());
    Pick(*control, 2024, 3, 7);
    EXPECT_FALSE(control->IsDirty());
    Pick(*control, 2024, 3, 8);
    EXPECT_TRUE(control->IsDirty());
    // An update while the user chooses is ignored.
    Update(*control, L"<ControlData value='2020-01-01'/>");
    // If the update were taken, the date the user has just picked would vanish before it could be
    // written. The state ends when the focus leaves and the date goes out.
    EXPECT_EQ(L"2024-03-08", PickerText(*control));
    ::SetFocus(bench.view.Handle());
    EXPECT_EQ((std::vector<std::wstring>{L"generic 2024-03-08"}), events.lines);
    // Closing the calendar on a new date writes it.
    Update(*control, L"<ControlData value='2024-03-08'/>");
    // The focus is in the view at this point, so no focus change can write the date; the second
    // line has to come from closing the calendar.
    Pick(*control, 2024, 4, 1);
    CloseCalendar(*control);
    EXPECT_EQ((std::vector<std::wstring>{L"generic 2024-03-08", L"generic 2024-04-01"}), events.lines);
}

// The picker's own change notice (a key that changes the date field) reaches the control through the view.
TEST(DatePickerControlTest, APickerKeyChangesTheDateAndMarksItPicked)
{
    ControlBench bench;
    Events events(bench);
    auto control = Make<CFdtDatePickerControl>(bench, kDate);
    ASSERT_TRUE(control);
    Update(*control, L"<ControlData value='2024-03-07'/>");
    ::SetFocus(control->PickerWindow());
    PressKey(control->PickerWindow(), VK_RIGHT);  // selects a field
    PressKey(control->PickerWindow(), VK_UP);
    // Which part of the date a key changes depends on the date format of the machine. The test
    // therefore asks just for a different date, and later compares the event with whatever the
    // picker shows.
    EXPECT_NE(L"2024-03-07", PickerText(*control));
    EXPECT_TRUE(control->IsDirty());
    ::SetFocus(bench.view.Handle());
    ASSERT_EQ(1u, events.lines.size());
    EXPECT_EQ(L"generic " + PickerText(*control), events.lines[0]);
}

TEST(DatePickerControlTest, TheFieldShowsItHasTheFocus)
{
    ControlBench bench;
    auto control = Make<CFdtDatePickerControl>(bench, kDate);
    ASSERT_TRUE(control);
    Update(*control, L"<ControlData value='2024-03-07'/>");
    HWND picker = control->PickerWindow();
    // The pixels of the picker's top row, left of the drop-down button, where the cue runs.
    auto topRow = [&] {
        std::vector<COLORREF> row;
        for (int x = 2; x < 60; ++x) row.push_back(bench::WindowPixel(picker, x, 1));
        return row;
    };
    ::SetFocus(bench.view.Handle());
    const std::vector<COLORREF> unfocused = topRow();
    ::SetFocus(picker);
    ASSERT_EQ(picker, ::GetFocus());
    // Compares the whole row of pixels instead of expecting a certain colour, so the look of the
    // cue can change without breaking the test. The row after the focus has gone must equal the
    // first one, or part of the cue was left behind.
    EXPECT_NE(unfocused, topRow());
    ::SetFocus(bench.view.Handle());
    EXPECT_EQ(unfocused, topRow());
}

TEST(DatePickerControlTest, NotEditableUndoesAChoiceAndValidationHoldsTheWrite)
{
    ControlBench bench;
    Events events(bench);
    auto control = Make<CFdtDatePickerControl>(bench, kDate);
    ASSERT_TRUE(control);
    Update(*control, L"<ControlData value='2024-03-07' enabled='0'/>");
    Pick(*control, 2024, 5, 5);
    CloseCalendar(*control);
    // The picker window itself had taken 5 May. By the time the calendar has closed the control
    // has put back the date of the last data, so the user does not see a choice that is not
    // written.
    EXPECT_EQ(L"2024-03-07", PickerText(*control));
    ::SetFocus(control->PickerWindow());
    EXPECT_EQ(0, ::SendMessageW(control->PickerWindow(), WM_CHAR, L'1', 1));
    ::SetFocus(bench.view.Handle());
    EXPECT_TRUE(events.lines.empty());
}

TEST(EnumTextControlTest, TheCaptionOfTheValueAndANumberThatIsNone)
{
    ControlBench bench;
    auto control = Make<CFdtEnumTextControl>(bench, L"<FdtEnumTextControl controlId='12' tag='29' label='Gas'/>");
    ASSERT_TRUE(control);
    // The type name is that of the plain text control and not of the class, so code that goes by
    // the name cannot tell the two apart.
    EXPECT_EQ(_bstr_t(L"FdtTextControl"), control->GetTypeName());
    const std::wstring choices = L"<ChoiceCollection><Choice caption='Methane' tag='3'/>"
                                 L"<Choice caption='Propane' tag='4'/></ChoiceCollection>";
    // The choices arrive with the data and not with the layout. The caption shown for 3 comes from
    // the tag and not from the position in the list, where it is the first.
    Update(*control, L"<ControlData value='3'>" + choices + L"</ControlData>");
    EXPECT_EQ(L"Methane", WindowText(control->EditWindow()));
    EXPECT_EQ(0, control->GetDataState());
    Update(*control, L"<ControlData value='9'>" + choices + L"</ControlData>");
    // A number without a choice empties the field, while a text that is no number is shown as it
    // came. The two must not be confused: an empty field here means that the value is unknown to
    // the list.
    EXPECT_EQ(L"", WindowText(control->EditWindow()));
    Update(*control, L"<ControlData value='three'>" + choices + L"</ControlData>");
    EXPECT_EQ(L"three", WindowText(control->EditWindow()));
    // The events are not left blocked: typing still updates the icon.
    ::SetFocus(control->EditWindow());
    TypeText(control->EditWindow(), L"x");
    ::SendMessageW(bench.view.Handle(), WM_COMMAND, MAKEWPARAM(0, EN_CHANGE),
                   reinterpret_cast<LPARAM>(control->EditWindow()));
    EXPECT_EQ(3, control->GetDataState());
}

// Tag n lies at list index n - 1, which is what the list box messages in the tests count by:
// CB_SETCURSEL with 2 selects the tag 3.
const wchar_t kCustomCombo[] =
    L"<FdtCustomComboBoxControl controlId='13' tag='30' label='Range'><Choice caption='One' tag='1'/>"
    L"<Choice caption='Two' tag='2'/><Choice caption='Three' tag='3'/><Choice caption='Four' tag='4'/>"
    L"</FdtCustomComboBoxControl>";

// CB_SETCURSEL sends no notice of its own, so the tests send it to the parent in the form a combo
// box uses: id in the low word, code in the high word, and the window in lParam.
void Reflect(HWND combo, WORD code)
{
    ::SendMessageW(::GetParent(combo), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(combo), code),
                   reinterpret_cast<LPARAM>(combo));
}

// Selecting an item just marks the choice as modified; closing the list, losing the focus and
// Enter write it. This keeps a user who moves through the list with the arrow keys from writing
// every item passed on the way.
TEST(CustomComboBoxControlTest, WritesOnCloseFocusLossAndEnterOnlyWhenModified)
{
    ControlBench bench;
    Events events(bench);
    auto control = Make<CFdtCustomComboBoxControl>(bench, kCustomCombo);
    ASSERT_TRUE(control);
    HWND combo = control->ComboWindow();
    Update(*control, L"<ControlData value='2'/>");
    // Moving through 3 to 4 writes nothing until the list closes, then 4 once.
    ::SendMessageW(combo, CB_SETCURSEL, 2, 0);
    Reflect(combo, CBN_SELCHANGE);
    EXPECT_EQ(3, control->GetDataState());
    ::SendMessageW(combo, CB_SETCURSEL, 3, 0);
    Reflect(combo, CBN_SELCHANGE);
    Reflect(combo, CBN_CLOSEUP);
    EXPECT_EQ((std::vector<std::wstring>{L"combo 4"}), events.lines);
    // Without an update in between, leaving writes the same choice again; after the update, nothing.
    Reflect(combo, CBN_KILLFOCUS);
    Update(*control, L"<ControlData value='4'/>");
    Reflect(combo, CBN_KILLFOCUS);
    ::PostMessageW(combo, WM_KEYUP, VK_RETURN, 0xC0000001);
    testkit::DispatchMessages();
    // The second line comes from the focus loss before the update. The update with 4 made the
    // choice the current one, so neither the focus loss nor the Enter key after it adds a line.
    EXPECT_EQ((std::vector<std::wstring>{L"combo 4", L"combo 4"}), events.lines);
    // Read-only: the list stays enabled, a choice returns to the DTM's when the list closes.
    Update(*control, L"<ControlData value='4' enabled='0'/>");
    EXPECT_TRUE(::IsWindowEnabled(combo));
    ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
    Reflect(combo, CBN_CLOSEUP);
    // Index 3 is the tag 4 of the last data. The list is left enabled so that its entries can
    // still be looked at, which is why the selection has to be put back instead of being
    // prevented.
    EXPECT_EQ(3, ::SendMessageW(combo, CB_GETCURSEL, 0, 0));
    EXPECT_EQ(2u, events.lines.size());
}

TEST(EnterKeyTest, TheControlsThatCommitOnEnterWantItFromTheDialogManager)
{
    // Enter commits the address, the date and the custom combo box's choice: the key is the control's alone, so
    // the dialog manager and the hosts do not hand it to a default button of the frame as well.
    ControlBench bench;
    auto address = Make<CFdtIPAddressControl>(bench, kAddress);
    auto date = Make<CFdtDatePickerControl>(bench, kDate);
    auto custom = Make<CFdtCustomComboBoxControl>(bench, kCustomCombo);
    ASSERT_TRUE(address && date && custom);
    // Asks in the way the dialog manager does, with the key in wParam and the message itself in
    // lParam. A window that wants a particular key answers with DLGC_WANTMESSAGE for that message,
    // and the dialog manager then leaves the key to it.
    auto wantsEnter = [](HWND window) {
        MSG enter{window, WM_KEYDOWN, VK_RETURN, 1, 0, {0, 0}};
        return (::SendMessageW(window, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) &
                DLGC_WANTMESSAGE) != 0;
    };
    // The counterpart to Enter: a control that claimed every key would pass the first question but
    // trap the user, since Tab could no longer move to the next control.
    auto wantsTab = [](HWND window) {
        MSG tab{window, WM_KEYDOWN, VK_TAB, 1, 0, {0, 0}};
        return (::SendMessageW(window, WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)) & DLGC_WANTMESSAGE) != 0;
    };
    // The date and the combo box appear twice with different data, because the answer depends on
    // whether they are editable. A read-only control has nothing to commit, so Enter is left to
    // the default button.
    struct Row {
        const char* name;
        IFdtControl* control;
        HWND window;
        const wchar_t* data;
        bool wanted;
    } rows[] = {{"address field", address.get(), address->FieldWindow(2), L"<ControlData value='10.0.0.1'/>", true},
                {"date", date.get(), date->PickerWindow(), L"<ControlData value='2024-02-29'/>", true},
                {"date, not editable", date.get(), date->PickerWindow(), L"<ControlData value='2024-02-29' enabled='0'/>",
                 false},
                {"custom combo box", custom.get(), custom->ComboWindow(), L"<ControlData value='2'/>", true},
                {"custom combo box, not editable", custom.get(), custom->ComboWindow(),
                 L"<ControlData value='2' enabled='0'/>", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Update(*row.control, row.data);
        EXPECT_EQ(row.wanted, wantsEnter(row.window));
        EXPECT_FALSE(wantsTab(row.window));
    }
}

TEST(StaticControlTest, AGreenBandWithItsLabelAsTag)
{
    ControlBench bench;
    auto control = Make<CFdtStaticControl>(bench, L"<FdtStaticControl label='Sensor' tag='99'/>");
    ASSERT_TRUE(control);
    // The label takes the place of the tag, and the 99 of the layout is not used.
    EXPECT_EQ(_bstr_t(L"Sensor"), control->GetTag());
    EXPECT_EQ(400, control->GetSize().cx);
    EXPECT_EQ(20, control->GetSize().cy);
    // A band keeps the text of its layout: the label in the data is ignored, unlike in the other
    // controls that take a new label from an update.
    Update(*control, L"<ControlData value='1' label='Other'/>");
    EXPECT_EQ(L"Sensor", WindowText(control->Window()));
    ::UpdateWindow(control->Window());
    // The bytes of a COLORREF are blue, green and red from high to low, so this is red 0x20, green
    // 0x97 and blue 0x40.
    EXPECT_EQ(COLORREF(0x00409720), bench::WindowPixel(control->Window(), 0, 0));
}

const wchar_t kFloatBar[] = L"<FdtFloatBarControl controlId='14' tag='31' label='Level'/>";

TEST(FloatBarControlTest, TheBarFillsToTheShareOfTheRange)
{
    ControlBench bench;
    auto control = Make<CFdtFloatBarControl>(bench, kFloatBar);
    ASSERT_TRUE(control);
    const std::wstring outOfRange = static_cast<const wchar_t*>(
        bench.texts.GetText(L"FdtFloatBarControl_Value_Out_Of_Range"));
    // The position is the share of the range in percent: (50 - 0) / 200 gives 25. Values outside
    // stop at 0 or 100, and a range of no width gives 0 instead of a division by zero. The order
    // of the rows matters: the unreadable value keeps the 100 of the row before it.
    struct Row {
        const wchar_t* data;
        int position;
        int state;
        const wchar_t* value;
    } rows[] = {
        {L"<ControlData value='50' min='0' max='200' unit='%'/>", 25, 0, L"50 %"},
        {L"<ControlData value='-1' min='0' max='200'/>", 0, 4, L"-1 "},
        {L"<ControlData value='250' min='0' max='200'/>", 100, 4, L"250 "},
        {L"<ControlData value='nan' min='0' max='200'/>", 100, 4, L"nan "},  // unreadable: the bar stays
        {L"<ControlData value='5' min='5' max='5'/>", 0, 0, L"5 "},
    };
    for (const auto& row : rows) {
        Update(*control, row.data);
        EXPECT_EQ(row.position, control->GetBarPosition()) << row.data;
        EXPECT_EQ(row.state, control->GetDataState()) << row.data;
        // The text is the value as received, a space and the unit. Without a unit the space
        // remains, and the % of the first row is not carried over into the next.
        EXPECT_EQ(row.value, WindowText(control->ValueWindow())) << row.data;
        if (row.state == 4) {
            EXPECT_EQ(outOfRange, bench.view.TooltipOf(control->StateIconWindow())) << row.data;
        }
    }
    EXPECT_EQ(L"5 ", WindowText(control->MinimumWindow()));
    EXPECT_EQ(L"5 ", WindowText(control->MaximumWindow()));
    const RECT bar = ClientRect(control->BarWindow(), bench.view.Handle());
    EXPECT_EQ(21, bar.left);
    EXPECT_EQ(29, bar.top);
    EXPECT_EQ(325, bar.right - bar.left);

    // The upright bar starts at the same x as the horizontal one but lies lower, and is 24 wide
    // and 240 high where the other is 325 wide.
    auto vertical = Make<CFdtFloatBarControl>(bench, L"<FdtFloatBarControl horizontalBar='0'/>");
    ASSERT_TRUE(vertical);
    const RECT column = ClientRect(vertical->BarWindow(), bench.view.Handle());
    EXPECT_EQ(21, column.left);
    EXPECT_EQ(58, column.top);
    EXPECT_EQ(24, column.right - column.left);
    EXPECT_EQ(240, column.bottom - column.top);
}

TEST(ImageControlTest, PathsResourcesColourKeyAndClicks)
{
    ControlBench bench;
    Events events(bench);
    auto control = Make<CFdtImageControl>(bench, L"<FdtImageControl resourceId='102' actionId='17'/>");
    ASSERT_TRUE(control);
    EXPECT_TRUE(control->HasBitmap());
    EXPECT_FALSE(control->IsFileBased());
    EXPECT_GT(control->GetImageWidth(), 0);
    // The key colour (the top-left pixel) is replaced by the button face in the picture shown.
    HDC memory = ::CreateCompatibleDC(nullptr);
    // Pixels of a bitmap can be read while it is selected into a memory context. It has to be
    // taken out again before the context is deleted, as a bitmap can be in one context at a time
    // and the control still uses it.
    HGDIOBJ previous = ::SelectObject(memory, control->GetDisplayBitmap());
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), ::GetPixel(memory, 0, 0));
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
    // Every update reloads the resource.
    const int loads = control->LoadCount();
    Update(*control, L"<ControlData resourceId='102'/>");
    Update(*control, L"<ControlData resourceId='102'/>");
    EXPECT_EQ(loads + 2, control->LoadCount());
    // A click raises the layout's action.
    ::SendMessageW(control->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ((std::vector<std::wstring>{L"action 17"}), events.lines);

    // Paths: relative ones lie in the module's folder, ones with a drive are kept.
    control->SetImagePath(L"pictures\\logo.bmp");
    const std::wstring relative = static_cast<const wchar_t*>(control->GetImagePath());
    EXPECT_EQ(BinFolder() + L"\\pictures\\logo.bmp", relative);
    control->SetImagePath(L"C:\\pictures\\logo.bmp");
    EXPECT_EQ(_bstr_t(L"C:\\pictures\\logo.bmp"), control->GetImagePath());
    // A file that cannot be loaded leaves the picture.
    const HBITMAP shown = control->GetDisplayBitmap();
    Update(*control, L"<ControlData imagePath='missing.bmp'/>");
    // The same handle shows that the old picture was neither replaced nor rebuilt: the new file
    // has to be loaded successfully before the current picture is given up.
    EXPECT_EQ(shown, control->GetDisplayBitmap());
    // Without a picture the factory makes no control.
    CElement layout(Layout(L"<FdtImageControl imagePath='missing.bmp'/>"), L"//GenericView/*");
    EXPECT_EQ(nullptr, CFdtControlFactory::GetInstance().CreateControl(layout.Node(), &bench.view, &bench.controller,
                                                                       nullptr));
}

// Stands in for a static control of common controls 6, which shows a copy of a bitmap with alpha and hands that
// copy back when the next picture comes.
std::vector<HBITMAP> g_handedBackCopies;

// Sits in front of the static control and changes the answer to STM_SETIMAGE. That answer is the
// picture shown before, and for a copy made by the window it is up to the caller of the message to
// delete it.
LRESULT CALLBACK HandBackCopies(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message != STM_SETIMAGE) return ::DefSubclassProc(hwnd, message, wParam, lParam);
    ::DefSubclassProc(hwnd, message, wParam, lParam);
    // The real answer is dropped and a new bitmap returned in its place. Its handle is recorded,
    // so the test can later ask whether the control has deleted it.
    HBITMAP copy = ::CreateBitmap(4, 4, 1, 32, nullptr);
    g_handedBackCopies.push_back(copy);
    return reinterpret_cast<LRESULT>(copy);
}

TEST(ImageControlFaultTest, ThePictureTheWindowHandsBackIsDeleted)
{
    ControlBench bench;
    auto control = Make<CFdtImageControl>(bench, L"<FdtImageControl resourceId='102'/>");
    ASSERT_TRUE(control);
    // The list is global, because a window procedure has no object of the test to write to. It has
    // to be emptied here, or bitmaps of an earlier run would be counted.
    g_handedBackCopies.clear();
    ASSERT_TRUE(::SetWindowSubclass(control->Handle(), &HandBackCopies, 1, 0));
    Update(*control, L"<ControlData resourceId='102'/>");
    Update(*control, L"<ControlData resourceId='102'/>");
    ::RemoveWindowSubclass(control->Handle(), &HandBackCopies, 1);
    ASSERT_EQ(2u, g_handedBackCopies.size());
    // GetObjectType answers 0 for a handle that is no longer a GDI object, so this holds just when
    // the control deleted each bitmap it was handed. A copy left alone would leak one bitmap with
    // every update.
    for (HBITMAP copy : g_handedBackCopies) EXPECT_EQ(0u, ::GetObjectType(copy));
    // The picture on show is the control's own and alive.
    EXPECT_EQ(static_cast<DWORD>(OBJ_BITMAP), ::GetObjectType(control->GetDisplayBitmap()));
}

// --- Label button ---------------------------------------------------------------------------------------------

TEST(LabelButtonControlTest, LabelTextWidthStateAndClick)
{
    ControlBench bench;
    Events events(bench);
    auto control = Make<CFdtLabelButtonControl>(
        bench, L"<FdtLabelButtonControl controlId='16' tag='33' label='Zero' actionId='42' buttonText='Start'/>");
    ASSERT_TRUE(control);
    EXPECT_EQ(_bstr_t(L"FdtLabelButtonControl"), control->GetTypeName());
    EXPECT_EQ(L"Zero", WindowText(control->LabelWindow()));
    EXPECT_EQ(L"Start", WindowText(control->ButtonWindow()));
    const RECT button = ClientRect(control->ButtonWindow(), bench.view.Handle());
    EXPECT_EQ(186, button.left);
    EXPECT_EQ(150, button.right - button.left);
    // A long text widens the button in steps of 75; a short one never narrows it.
    const std::wstring longText = L"Start the zero calibration of the sensor now";
    Update(*control, L"<ControlData buttonText='" + longText + L"' label='Calibration'/>");
    const int needed = GetTextExtent(bench.view.Handle(), longText.c_str(),
                                     static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
    // The text gets 1.3 times its own width as room. The width is computed with the helper from
    // the views instead of being written as a number, because the text extent depends on the fonts
    // of the machine.
    const int wide = GrownButtonWidth(150, 1.3 * needed);
    // Makes sure that the text really is too long for the initial 150; otherwise the comparisons
    // after it would pass without the button having grown.
    EXPECT_GT(wide, 150);
    EXPECT_EQ(wide, control->GetButtonWidth());
    EXPECT_EQ(wide, ClientRect(control->ButtonWindow(), bench.view.Handle()).right - 186);
    EXPECT_EQ(L"Calibration", WindowText(control->LabelWindow()));
    Update(*control, L"<ControlData buttonText='Go'/>");
    EXPECT_EQ(wide, control->GetButtonWidth());
    // Enabled from ControlData; a click sends the action with the tag.
    Update(*control, L"<ControlData enabled='0'/>");
    EXPECT_FALSE(::IsWindowEnabled(control->ButtonWindow()));
    Update(*control, L"<ControlData/>");
    EXPECT_TRUE(::IsWindowEnabled(control->ButtonWindow()));
    // Replaces the handler set by Events, so that the line also holds the action's text. From here
    // on an event of another kind fails the test instead of being recorded under its own name.
    bench.model.onEvent = [&](CUIEventBase& event) {
        auto* action = dynamic_cast<CActionEvent*>(&event);
        ASSERT_NE(nullptr, action);
        events.lines.push_back(L"action " + std::to_wstring(action->GetActionId()) + L" " +
                               static_cast<const wchar_t*>(action->GetActionText()));
    };
    Click(control->ButtonWindow());
    // The 42 is the actionId and the 33 the tag from the layout. The updates in between changed
    // the texts and the enabled state but carried neither number.
    EXPECT_EQ((std::vector<std::wstring>{L"action 42 33"}), events.lines);
}

// Each label button's icon goes into the registry under a number of its own: a second button shows its own
// icon, not the first one's.
TEST(LabelButtonControlFaultTest, EachButtonShowsItsOwnIcon)
{
    ControlBench bench;
    const std::wstring folder = BinFolder() + L"\\standin\\";
    auto one = Make<CFdtLabelButtonControl>(
        bench, L"<FdtLabelButtonControl controlId='17' icon='" + folder + L"one.ico'/>");
    auto two = Make<CFdtLabelButtonControl>(
        bench, L"<FdtLabelButtonControl controlId='18' icon='" + folder + L"two.ico'/>");
    ASSERT_TRUE(one && two);
    ASSERT_GT(one->GetIconNumber(), 0);
    ASSERT_GT(two->GetIconNumber(), 0);
    EXPECT_NE(one->GetIconNumber(), two->GetIconNumber());
    // Each button shows the colour picture of its own icon.
    EXPECT_EQ(reinterpret_cast<LPARAM>(one->GetButtonBitmap()),
              ::SendMessageW(one->ButtonWindow(), BM_GETIMAGE, IMAGE_BITMAP, 0));
    EXPECT_EQ(reinterpret_cast<LPARAM>(two->GetButtonBitmap()),
              ::SendMessageW(two->ButtonWindow(), BM_GETIMAGE, IMAGE_BITMAP, 0));
    // GetIconInfo creates new bitmaps for the colour and the mask of each icon, and they belong to
    // the caller. All four are deleted after the comparison.
    ICONINFO first{}, second{};
    ASSERT_TRUE(::GetIconInfo(GetIcon(one->GetIconNumber()), &first));
    ASSERT_TRUE(::GetIconInfo(GetIcon(two->GetIconNumber()), &second));
    // Copies the top-left 16 by 16 pixels into a list. Handles say nothing about content, so two
    // bitmaps have to be compared in this way.
    auto pixels = [](HBITMAP bitmap) {
        std::vector<COLORREF> all;
        HDC memory = ::CreateCompatibleDC(nullptr);
        HGDIOBJ previous = ::SelectObject(memory, bitmap);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) all.push_back(::GetPixel(memory, x, y));
        ::SelectObject(memory, previous);
        ::DeleteDC(memory);
        return all;
    };
    EXPECT_EQ(pixels(first.hbmColor), pixels(one->GetButtonBitmap()));
    EXPECT_EQ(pixels(second.hbmColor), pixels(two->GetButtonBitmap()));
    // Shows that the two icon files really differ. With equal pictures the comparisons above would
    // also pass if both buttons showed the first icon.
    EXPECT_NE(pixels(one->GetButtonBitmap()), pixels(two->GetButtonBitmap()));
    for (HBITMAP bitmap : {first.hbmColor, first.hbmMask, second.hbmColor, second.hbmMask})
        if (bitmap) ::DeleteObject(bitmap);
    // An icon button without a text stays a bitmap button.
    EXPECT_TRUE(::GetWindowLongW(one->ButtonWindow(), GWL_STYLE) & BS_BITMAP);
}

}  // namespace
