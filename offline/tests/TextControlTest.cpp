// The control base's rules on real text controls in a view, and the text and packed ASCII controls: typing,
// validating, committing, read-only and attached modes.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ControlTestSupport.h"
#include "controls/FdtControlFactory.h"
#include "controls/FdtTextControl.h"
#include "controls/parameters/TextConversions.h"
#include "shell/UIEvents.h"
#include "views/UIHelpers.h"

using namespace offlinetest;

namespace {

// Wraps one control element in the smallest layout the tests need. The tooltip switch sits on
// ApplicationArea, an ancestor of the control, and the view id is 7, the number Make gives the
// control as well.
std::wstring Layout(const std::wstring& element, bool iconTooltips = true)
{
    return std::wstring(L"<UILayoutDescription><ApplicationArea enableIconTooltip='") + (iconTooltips ? L"1" : L"0") +
           L"'><GenericView viewId='7'>" + element + L"</GenericView></ApplicationArea></UILayoutDescription>";
}

// A control made by the standard factory from one element of a layout.
template <class T = CFdtTextControl>
std::unique_ptr<T> Make(ControlBench& bench, const std::wstring& element, bool iconTooltips = true)
{
    // The query takes whatever stands directly below GenericView, so the element text should hold
    // exactly one root element; its children, such as OverwriteLabelLines, stay inside it.
    CElement layout(Layout(element, iconTooltips), L"//GenericView/*");
    // The factory hands back a raw pointer. From here on this function owns it, until the
    // unique_ptr takes over or the object is deleted.
    IFdtControl* made = CFdtControlFactory::GetInstance().CreateControl(layout.Node(), &bench.view, &bench.controller,
                                                                        nullptr);
    T* control = dynamic_cast<T*>(made);
    EXPECT_NE(nullptr, control) << std::string(element.begin(), element.end());
    // A control of another class than T is deleted through the interface and the caller gets null.
    // That is why several tests stop with ASSERT_TRUE before they touch the control.
    if (!control) delete made;
    // Events carry this id: the check for GetViewId() == 7 in the test of the sent events rests on
    // it.
    if (control) control->SetViewId(7);
    return std::unique_ptr<T>(control);
}

// The parsed node lives only as long as this call. A test that updates from inside a callback
// therefore keeps its own CElement alive instead.
void Update(IFdtControl& control, const std::wstring& controlData)
{
    CElement node(controlData);
    control.UpdateFromControlData(node.Node());
}

// The state icon's number and tooltip.
struct Shown {
    int state;
    int icon;
    std::wstring tooltip;
    // Compares all three parts together, so one EXPECT_EQ per table row covers state, icon and
    // tooltip.
    bool operator==(const Shown& other) const
    {
        return state == other.state && icon == other.icon && tooltip == other.tooltip;
    }
};

// Lets gtest print a readable Shown when a comparison fails. Each wide character is narrowed to a
// char, which is good enough for the plain ASCII tooltips used here.
std::ostream& operator<<(std::ostream& out, const Shown& shown)
{
    return out << "state " << shown.state << ", icon " << shown.icon << ", tooltip \""
               << std::string(shown.tooltip.begin(), shown.tooltip.end()) << "\"";
}

// Reads the icon and the tooltip from the state icon's window and from the view, not from the
// control, so a state that changed without its display following is noticed.
Shown ShownBy(ControlBench& bench, CFdtTextControl& control)
{
    return Shown{control.GetDataState(), ShownIcon(control.StateIconWindow()),
                 bench.view.TooltipOf(control.StateIconWindow())};
}

const wchar_t kText[] = L"<FdtTextControl controlId='3' tag='12' label='Tag'/>";
const wchar_t kRangeValidator[] = L"<Validator type='numericRange' min='0' max='100'/>";

// Each of the first rows adds one more cause to those before it, and the highest state wins: 5 not
// available, 4 error, 3 modified, 2 instance data set, 1 refreshing, 0 none. Within state 4 the
// validator's message beats the semantic error: 500 lies outside 0 to 100, so the tooltip names
// the range and not "Refused".
TEST(ControlBaseTest, TheFirstStateThatAppliesWins)
{
    ControlBench bench;
    auto control = Make(bench, kText);
    ASSERT_TRUE(control);
    EXPECT_EQ(34, ShownIcon(control->StateIconWindow()));  // at creation
    struct Row {
        const wchar_t* attributes;
        bool instanceIcon;
        Shown shown;
    } rows[] = {
        {L"value='5'", false, {0, 34, L""}},
        {L"value='5' refreshing='1'", false, {1, 16, L"This value is read from device periodically!"}},
        {L"value='5' refreshing='1'", true, {2, 6, L"Data set value"}},
        {L"value='5' refreshing='1' modified='1'", true, {3, 31, L"This value is modified!"}},
        {L"value='5' refreshing='1' modified='1' semanticError='Refused'", true, {4, 30, L"Refused"}},
        {L"value='500' refreshing='1' modified='1' semanticError='Refused'", true,
         {4, 30, L"Numeric value must be within 0 and 100"}},
        {L"value='500' refreshing='1' modified='1' semanticError='Refused' available='0'", true,
         {5, 29, L"Value is not available!"}},
        {L"value='5' semanticError=''", false, {4, 30, L""}},  // present but empty: state 4, no tooltip
        {L"value='5'", false, {0, 34, L""}},                   // the earlier semantic error is gone
        {L"value='5' refreshing='true'", false, {0, 34, L""}},  // only "1" counts
    };
    // All rows run on the same control in table order, so a flag left over from one update would
    // show in the next row. The last rows depend on this.
    for (const Row& row : rows) {
        // Set before the update, because the state is read right after it and the flag decides
        // between states 1 and 2 for a refreshing value.
        control->SetShowInstanceDatasetIcon(row.instanceIcon);
        Update(*control, std::wstring(L"<ControlData tag='12' ") + row.attributes + L">" + kRangeValidator +
                             L"</ControlData>");
        EXPECT_EQ(row.shown, ShownBy(bench, *control)) << std::string(row.attributes, row.attributes + wcslen(row.attributes));
    }
    // The last row carries no semanticError attribute, and a missing one clears the error, unlike
    // an empty one, which still counts as present.
    EXPECT_FALSE(control->HasSemanticError());
}

TEST(ControlBaseTest, WithoutIconTooltipsOnlyErrorsShowATooltip)
{
    ControlBench bench;
    auto control = Make(bench, kText, false);
    ASSERT_TRUE(control);
    // One cause at a time: states 1, 3 and 5. The state must still be set, so only the tooltip is
    // suppressed and not the evaluation.
    for (const wchar_t* attributes : {L"refreshing='1'", L"modified='1'", L"available='0'"}) {
        Update(*control, std::wstring(L"<ControlData value='5' ") + attributes + L"/>");
        EXPECT_NE(0, control->GetDataState());
        EXPECT_EQ(L"", bench.view.TooltipOf(control->StateIconWindow()));
    }
    // An error's text is shown even with the switch off.
    Update(*control, L"<ControlData value='5' semanticError='Out of range'/>");
    EXPECT_EQ(L"Out of range", bench.view.TooltipOf(control->StateIconWindow()));
}

TEST(ControlBaseTest, TheViewHearsOfAStateOnlyWhenItChanges)
{
    ControlBench bench;
    auto control = Make(bench, kText);
    ASSERT_TRUE(control);
    Update(*control, L"<ControlData value='5'/>");  // 0 as before
    EXPECT_TRUE(bench.view.stateChanges.empty());
    Update(*control, L"<ControlData value='5' modified='1'/>");
    Update(*control, L"<ControlData value='6' modified='1'/>");
    Update(*control, L"<ControlData value='6'/>");
    // Four updates give two notices: 0 to 3, and 3 back to 0. The second entry is 3 although the
    // state is then 0, so the entries are not states; they match the control id 3 in kText.
    EXPECT_EQ((std::vector<long>{3, 3}), bench.view.stateChanges);
}

TEST(ControlBaseTest, HelpContextIdsAndLabelLines)
{
    ControlBench bench;
    auto control = Make(bench, L"<FdtTextControl controlId='3' tag='12' helpContextID='77'/>");
    ASSERT_TRUE(control);
    EXPECT_EQ(77u, ::GetWindowContextHelpId(control->EditWindow()));
    // A value of -1 means "no change": the 77 from the layout stays in force until an update
    // brings another id.
    Update(*control, L"<ControlData value='1' helpContextID='-1'/>");
    EXPECT_EQ(77, control->GetHelpContextId());
    Update(*control, L"<ControlData value='1'/>");  // missing counts as -1
    EXPECT_EQ(77, control->GetHelpContextId());
    Update(*control, L"<ControlData value='1' helpContextID='12'/>");
    EXPECT_EQ(12, control->GetHelpContextId());
    // The id must also reach the edit window itself, where Windows keeps it for context help, and
    // not just the control's own field.
    EXPECT_EQ(12u, ::GetWindowContextHelpId(control->EditWindow()));

    auto Height = [](HWND window) {
        RECT rect{};
        ::GetWindowRect(window, &rect);
        return rect.bottom - rect.top;
    };
    // One line keeps the label at 32 pixels. Three lines give three times the measured line
    // height, and the negative count below ends at 32 again.
    auto one = Make(bench, L"<FdtTextControl controlId='4'><OverwriteLabelLines labelLines='1'/></FdtTextControl>");
    EXPECT_EQ(32, Height(one->LabelWindow()));
    auto three = Make(bench, L"<FdtTextControl controlId='5'><OverwriteLabelLines labelLines='3'/></FdtTextControl>");
    // The line height is measured in the view at run time, since it depends on the font and the
    // display; a fixed number would tie the test to one machine.
    const int line = GetWindowTextExtent(bench.view.Handle(), L"(", nullptr);
    EXPECT_GT(line, 0);
    EXPECT_EQ(3 * line, Height(three->LabelWindow()));
    EXPECT_EQ(3u, three->GetLabelLines());
    auto negative = Make(bench, L"<FdtTextControl controlId='6'><OverwriteLabelLines labelLines='-2'/></FdtTextControl>");
    EXPECT_EQ(32, Height(negative->LabelWindow()));
}

// Walks one control through a long series of steps that build on each other. The focus stays on
// the field until the last block, so an update that replaces the text before then does so because
// of Enter or the read-only state.
TEST(ControlBaseTest, ATypedValueStaysUntilEnterOrFocusLossAndAReadOnlyFieldTakesTheDtmsValue)
{
    ControlBench bench;
    auto control = Make(bench, kText);
    ASSERT_TRUE(control);
    Update(*control, L"<ControlData value='GD-1'/>");
    HWND edit = control->EditWindow();
    ::SetFocus(edit);
    // Without the real focus the control would not protect the typed text, and the checks that
    // follow would mean nothing; hence the ASSERT.
    ASSERT_EQ(edit, ::GetFocus());
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    TypeText(edit, L"GD-2");
    Update(*control, L"<ControlData value='GD-9'/>");  // the user is typing
    EXPECT_EQ(L"GD-2", WindowText(edit));
    // The refused update does not hide the user's change: the field still counts as modified.
    EXPECT_EQ(3, control->GetDataState());

    // Enter: the model writes and refreshes the view inside the dispatch; the refresh applies.
    CElement refresh(L"<ControlData value='GD-2'/>");
    // The callback captures refresh by reference, so the element must outlive the dispatch. The
    // update arrives while the Enter key is still being handled, and must not be turned away as if
    // the user were still typing.
    bench.model.onEvent = [&](CUIEventBase&) { control->UpdateFromControlData(refresh.Node()); };
    PressKey(edit, VK_RETURN);
    EXPECT_EQ((std::vector<std::wstring>{L"GD-2"}), bench.model.values);
    EXPECT_EQ(0, control->GetDataState());
    // Cleared so that later commits in this test do not push GD-2 into the field again.
    bench.model.onEvent = nullptr;

    // Read-only (the DTM's enabled flag, or the controller's): the DTM's value replaces the typed text.
    TypeText(edit, L"X");
    Update(*control, L"<ControlData value='GD-3' enabled='0'/>");  // editable when it came: the typing stays
    // The X lands in front of GD-2, because the caret stands at the start after the refresh.
    EXPECT_EQ(L"XGD-2", WindowText(edit));
    // The update before this one made the field read-only but left the text alone. Now the field
    // is already read-only when the same data comes, so GD-3 replaces XGD-2.
    Update(*control, L"<ControlData value='GD-3' enabled='0'/>");
    EXPECT_EQ(L"GD-3", WindowText(edit));
    EXPECT_NE(0, ::GetWindowLongW(edit, GWL_STYLE) & ES_READONLY);
    // A missing enabled attribute counts as enabled, so the read-only style goes away again.
    Update(*control, L"<ControlData value='GD-3'/>");
    EXPECT_EQ(0, ::GetWindowLongW(edit, GWL_STYLE) & ES_READONLY);
    TypeText(edit, L"Y");
    bench.model.allowEditing = false;
    // One update is enough here, unlike with enabled='0': the model already forbids editing before
    // the data arrives, so the typed Y is dropped at once.
    Update(*control, L"<ControlData value='GD-4'/>");
    EXPECT_EQ(L"GD-4", WindowText(edit));
    EXPECT_NE(0, ::GetWindowLongW(edit, GWL_STYLE) & ES_READONLY);
    bench.model.allowEditing = true;

    // After the focus left, the next update applies.
    Update(*control, L"<ControlData value='GD-4'/>");
    TypeText(edit, L"Z");
    ::SetFocus(bench.view.Handle());
    // The field is editable and was typed into, so only the lost focus lets this value through.
    Update(*control, L"<ControlData value='GD-5'/>");
    EXPECT_EQ(L"GD-5", WindowText(edit));
}

// --- The text control ---------------------------------------------------------------------------------------

TEST(TextControlTest, TypingTurnsTheIconToModifiedAndBack)
{
    ControlBench bench;
    auto control = Make(bench, kText);
    Update(*control, L"<ControlData value='AB'/>");
    HWND edit = control->EditWindow();
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 2, 2);
    TypeText(edit, L"C");
    EXPECT_EQ(3, control->GetDataState());
    EXPECT_EQ(31, ShownIcon(control->StateIconWindow()));
    // The state comes from comparing the text with the last value received, not from remembering
    // that a key was pressed: ABC is modified, AB is not.
    TypeText(edit, L"\b");
    EXPECT_EQ(L"AB", WindowText(edit));
    EXPECT_EQ(0, control->GetDataState());
    EXPECT_EQ(34, ShownIcon(control->StateIconWindow()));
    // The focus never left and Enter was not pressed, so nothing may have been sent.
    EXPECT_TRUE(bench.model.values.empty());
}

// A further validator factory with a string-length check, as other hosts' layouts carry one.
class CStringLengthValidators : public IValidatorFactoryExtension {
public:
    // Accepts a value whose text form has between min and max characters, both ends included.
    // Validate leaves the message for GetErrorText, so the message belongs to the latest check.
    class CLength : public IValidator {
    public:
        CLength(ITextResource* texts, unsigned minimum, unsigned maximum) : texts_(texts), min_(minimum), max_(maximum)
        {
        }
        bool Validate(const _variant_t& value) override
        {
            const unsigned length = _bstr_t(value).length();
            const bool ok = length >= min_ && length <= max_;
            // A passed check empties the message, so that an earlier failure's text cannot linger.
            // On failure the placeholders are filled in turn: with 2 and 4 the text becomes
            // "String length must be within 2 and 4".
            message_ = ok ? _bstr_t(L"")
                          : ReplaceText(ReplaceText(texts_->GetUIText(21), L"{min}", std::to_wstring(min_).c_str()),
                                        L"{max}", std::to_wstring(max_).c_str());
            return ok;
        }
        _bstr_t GetErrorText() override { return message_; }

    private:
        // Not owned: the text resource has to outlive the validator.
        ITextResource* texts_;
        unsigned min_, max_;
        _bstr_t message_;
    };
    // Returns null for a type it does not know, and otherwise a new object that is the caller's to
    // release. The paths start at the parent of the Validator element. A missing bound reads as 0,
    // so without max only an empty text would pass.
    IValidator* CreateValidator(IXMLDOMNode* element, ITextResource* texts) override
    {
        if (SelectNodeValue(element, L"./Validator/@type", L"") != _bstr_t(L"stringLength")) return nullptr;
        return new CLength(texts, TextToULongDecimal(SelectNodeValue(element, L"./Validator/@min", L"0")),
                           TextToULongDecimal(SelectNodeValue(element, L"./Validator/@max", L"0")));
    }
};

TEST(TextControlTest, TheValidatorsMessageFollowsTheTyping)
{
    ControlBench bench;
    CStringLengthValidators further;
    // The factory is a singleton while the extension lives on this test's stack, so the
    // registration must be undone before the test ends. The returned context links this controller
    // to the extension and is set before the control gets its data.
    const int context = CValidatorFactory::GetInstance().RegisterExtension(&further);
    bench.controller.SetValidatorContext(context);
    auto control = Make(bench, kText);
    Update(*control, L"<ControlData value='ABC'><Validator type='stringLength' min='2' max='4'/></ControlData>");
    EXPECT_EQ(0, control->GetDataState());
    HWND edit = control->EditWindow();
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 3, 3);
    TypeText(edit, L"DE");
    // ABCDE has five characters, one above the maximum, and the error outranks the modified state.
    EXPECT_EQ(4, control->GetDataState());
    EXPECT_EQ(L"String length must be within 2 and 4", bench.view.TooltipOf(control->StateIconWindow()));
    TypeText(edit, L"\b");
    // ABCD is within the limits again but differs from ABC, so the state falls to modified and not
    // to 0.
    EXPECT_EQ(3, control->GetDataState());
    // An invalid text still goes out, marked invalid (the model does not write it).
    TypeText(edit, L"XY");
    // Starts as true, so the test also fails when no event arrives at all.
    bool valid = true;
    bench.model.onEvent = [&](CUIEventBase& event) { valid = static_cast<CTextDataSetEvent&>(event).IsValid(); };
    PressKey(edit, VK_RETURN);
    EXPECT_FALSE(valid);
    EXPECT_EQ(4, control->GetDataState());
    CValidatorFactory::GetInstance().UnregisterExtension(context);
}

TEST(TextControlTest, EnterSendsOnceAndARefusalShowsTheDtmsText)
{
    ControlBench bench;
    auto control = Make(bench, kText);
    Update(*control, L"<ControlData value='A'/>");
    HWND edit = control->EditWindow();
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    TypeText(edit, L"B");
    bench.model.refusal = L"Value is out of range";
    MSG enter{edit, WM_KEYDOWN, VK_RETURN, 1, 0, {0, 0}};
    // A dialog asks the focused window with WM_GETDLGCODE whether it wants a key. The field must
    // claim Enter, or the dialog would use it for its default button, and must leave Tab to the
    // dialog for moving on.
    EXPECT_NE(0, ::SendMessageW(edit, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) & DLGC_WANTMESSAGE);
    MSG tab{edit, WM_KEYDOWN, VK_TAB, 1, 0, {0, 0}};
    EXPECT_EQ(0, ::SendMessageW(edit, WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)) & DLGC_WANTMESSAGE);
    PressKey(edit, VK_RETURN);
    // Neither the second Enter nor the loss of focus may send again, as nothing was typed since
    // the first one; the list below holds a single B.
    PressKey(edit, VK_RETURN);
    ::SetFocus(bench.view.Handle());
    EXPECT_EQ((std::vector<std::wstring>{L"B"}), bench.model.values);
    EXPECT_EQ(L"B", WindowText(edit));  // kept as typed
    EXPECT_EQ(4, control->GetDataState());
    EXPECT_EQ(30, ShownIcon(control->StateIconWindow()));
    EXPECT_EQ(L"Value is out of range", bench.view.TooltipOf(control->StateIconWindow()));

    // Typing and leaving the field sends too; a text typed back to the old value is still sent.
    bench.model.refusal.clear();
    ::SetFocus(edit);
    // Typing C and deleting it leaves B, the text already there. The typing alone makes the field
    // due for sending, so a second B goes out.
    TypeText(edit, L"C\b");
    ::SetFocus(bench.view.Handle());
    EXPECT_EQ((std::vector<std::wstring>{L"B", L"B"}), bench.model.values);
    // The event's fields.
    bench.model.onEvent = [&](CUIEventBase& event) {
        auto& text = static_cast<CTextDataSetEvent&>(event);
        EXPECT_EQ(7, text.GetViewId());
        EXPECT_EQ(3, text.GetControlId());
        EXPECT_EQ(_bstr_t(L"12"), text.GetTag());
        EXPECT_TRUE(text.IsValid());
        EXPECT_FALSE(text.ShowInstanceDatasetIcon());
    };
    ::SetFocus(edit);
    TypeText(edit, L"D");
    PressKey(edit, VK_RETURN);
    // The third value shows that the event really arrived; otherwise the checks inside the
    // callback could be skipped without notice.
    EXPECT_EQ(3u, bench.model.values.size());
}

TEST(TextControlTest, AFailingDispatchLeavesTheControlConsistent)
{
    ControlBench bench;
    auto control = Make(bench, kText);
    Update(*control, L"<ControlData value='A'/>");
    HWND edit = control->EditWindow();
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    TypeText(edit, L"B");
    bench.model.fail = true;
    control->SetShowInstanceDatasetIcon(true);  // the icon must follow once the dispatch failed
    PressKey(edit, VK_RETURN);
    // B was typed over A and never accepted, so the field remains modified after the failed
    // dispatch.
    EXPECT_EQ(3, control->GetDataState());
    TypeText(edit, L"C");
    ::SetFocus(bench.view.Handle());
    // Losing the focus sends as well, and that dispatch fails too. The control must still note
    // that the focus is gone, or it would go on holding back the values that follow.
    EXPECT_FALSE(control->HasFocus());
    Update(*control, L"<ControlData value='Q'/>");  // the field has no focus: the value applies
    EXPECT_EQ(L"Q", WindowText(edit));
    // With Q applied nothing is modified any more, so the instance data set flag set earlier now
    // decides the state.
    EXPECT_EQ(2, control->GetDataState());
}

TEST(TextControlTest, StringLengthCutsWithTheCaretAtTheEnd)
{
    ControlBench bench;
    auto control = Make(bench, kText);
    Update(*control, L"<ControlData value='ABCDEFGHIJ'/>");
    // This update has no value attribute, so the text is kept and only cut: the first eight of ten
    // characters remain.
    Update(*control, L"<ControlData stringLength='8'/>");
    HWND edit = control->EditWindow();
    EXPECT_EQ(L"ABCDEFGH", WindowText(edit));
    DWORD start = 0, end = 0;
    ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(8u, start);
    EXPECT_EQ(8u, end);
    // The limit is also set in the edit window, so typing cannot exceed it later.
    EXPECT_EQ(8u, ::SendMessageW(edit, EM_GETLIMITTEXT, 0, 0));
    // A malformed length stops the update at that step.
    Update(*control, L"<ControlData value='X' stringLength='eight' helpContextID='5'/>");
    EXPECT_EQ(L"X", WindowText(edit));
    // The value is applied before the length is read and the help id after it, so X is shown while
    // the id 5 never arrives.
    EXPECT_NE(5, control->GetHelpContextId());

    auto sized = Make(bench, L"<FdtTextControl controlId='9' stringLength='20' autoSize='1'/>");
    RECT rect{};
    ::GetWindowRect(sized->EditWindow(), &rect);
    const int w = GetTextExtent(bench.view.Handle(), L"W", static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
    // Room for 20 wide letters plus 6 pixels, but at least 150: a W of 10 pixels gives 206, one of
    // 7 gives 146 and therefore 150.
    EXPECT_EQ(std::max(150, w * 20 + 6), rect.right - rect.left);
}

TEST(TextControlTest, PasswordsShowStars)
{
    ControlBench bench;
    auto control = Make(bench, L"<FdtTextControl controlId='3' isPassword='1'/>");
    EXPECT_EQ(L'*', ::SendMessageW(control->EditWindow(), EM_GETPASSWORDCHAR, 0, 0));
    auto plain = Make(bench, L"<FdtTextControl controlId='4' isPassword='true'/>");  // only "1"
    EXPECT_EQ(0, ::SendMessageW(plain->EditWindow(), EM_GETPASSWORDCHAR, 0, 0));
}

// An attached control works on windows it did not create: it takes over their read-only state,
// adapts their styles and text, and leaves them alive in Destroy.
TEST(TextControlTest, AttachesToTheWindowsOfADialog)
{
    ControlBench bench;
    HWND parent = bench.view.Handle();
    auto Child = [&](const wchar_t* cls, DWORD style) {
        return ::CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 50, 20, parent, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    };
    HWND label = Child(L"STATIC", 0), icon = Child(L"STATIC", SS_ICON), unit = Child(L"STATIC", 0);
    HWND readOnly = Child(L"EDIT", ES_READONLY);
    {
        CFdtPackedAsciiControl control(3, &bench.view, &bench.controller, true, false);
        // Set before attaching, so that the text already in the window is cut when the control
        // takes it over: abcdef becomes ABCD.
        control.SetStringLength(4);
        ::SetWindowTextW(readOnly, L"abcdef");
        control.AttachWindows(label, icon, readOnly, unit);
        EXPECT_TRUE(control.IsAttached());
        EXPECT_TRUE(control.IsReadOnlyByLayout());
        EXPECT_NE(0, ::GetWindowLongW(label, GWL_STYLE) & SS_NOTIFY);
        EXPECT_NE(0, ::GetWindowLongW(readOnly, GWL_STYLE) & ES_AUTOHSCROLL);
        EXPECT_EQ(L"ABCD", WindowText(readOnly));  // cut, and in capitals as packed ASCII
        control.Create();  // nothing: the dialog's windows are the control's
        // The label, icon, unit and edit windows made above; a fifth would mean that Create had
        // made one of its own.
        EXPECT_EQ(4, bench.view.ChildCount());
        control.ApplyReadOnly();
        EXPECT_NE(0, ::GetWindowLongW(readOnly, GWL_STYLE) & ES_READONLY);
        control.Destroy();
        EXPECT_TRUE(::IsWindow(readOnly));
        // Destroy neither closed the windows nor detached the control, so an update still reaches
        // them.
        Update(control, L"<ControlData value='xy' label='Code'/>");
        EXPECT_EQ(L"XY", WindowText(readOnly));
        EXPECT_EQ(L"Code", WindowText(label));
        ::DestroyWindow(readOnly);  // the dialog goes first: its window gets its own procedure back
        // The control drops its handle when the window dies, so its own destructor at the end of
        // this block does not work on a dead window.
        EXPECT_EQ(nullptr, control.EditWindow());
    }
    HWND disabled = Child(L"EDIT", WS_DISABLED);
    CFdtTextControl control(4, &bench.view, &bench.controller, true, false);
    // The label, icon and unit may be null; only the edit window is given here. A disabled window
    // counts as read-only by layout, just like one with ES_READONLY.
    control.AttachWindows(nullptr, nullptr, disabled, nullptr);
    EXPECT_TRUE(control.IsReadOnlyByLayout());
    EXPECT_EQ(nullptr, control.LabelWindow());
    ::DestroyWindow(disabled);
}

// --- Packed ASCII -------------------------------------------------------------------------------------------


TEST(PackedAsciiControlTest, CapitalsOnlyTheAllowedCharactersAndWholePastes)
{
    ControlBench bench;
    auto control = Make<CFdtPackedAsciiControl>(bench, L"<FdtPackedAsciiControl controlId='3' tag='13'/>");
    ASSERT_TRUE(control);
    EXPECT_EQ(_bstr_t(L"FdtPackedAsciiControl"), control->GetTypeName());
    HWND edit = control->EditWindow();
    EXPECT_NE(0, ::GetWindowLongW(edit, GWL_STYLE) & ES_UPPERCASE);
    // A value in small letters is shown in capitals, which is no change of the user's.
    Update(*control, L"<ControlData value='gd-1'/>");
    EXPECT_EQ(L"GD-1", WindowText(edit));
    // The comparison with the received value must allow for the capitals: gd-1 against GD-1 would
    // otherwise show as modified.
    EXPECT_EQ(0, control->GetDataState());
    ::SetWindowTextW(edit, L"");
    ::SetFocus(edit);
    TypeText(edit, L"ab1_ ");
    EXPECT_EQ(L"AB1_ ", WindowText(edit));
    // The backquote comes right after the underscore, the highest character accepted above. The
    // rest are the signs beyond the small letters, the delete character, two letters outside ASCII
    // and a tab; none may change the text.
    TypeText(edit, L"`{|}~\x7F\xE9\x0416\t");
    EXPECT_EQ(L"AB1_ ", WindowText(edit));
    // Backspace also arrives as a character message, so the filter has to let this control
    // character through although it refuses the tab.
    TypeText(edit, L"\b");
    EXPECT_EQ(L"AB1_", WindowText(edit));

    ::SendMessageW(edit, EM_SETSEL, 4, 4);
    // A single character that is not allowed refuses the whole paste: the a and b are not inserted
    // without the tilde. The line break below is refused in the same way.
    ASSERT_TRUE(SetClipboardText(edit, L"a~b"));
    ::SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(L"AB1_", WindowText(edit));
    ASSERT_TRUE(SetClipboardText(edit, L"line\r\nbreak"));
    ::SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(L"AB1_", WindowText(edit));
    ASSERT_TRUE(SetClipboardText(edit, L"cd_9"));
    ::SendMessageW(edit, WM_PASTE, 0, 0);
    // An allowed paste goes in at the caret, after the four characters present, and is turned into
    // capitals.
    EXPECT_EQ(L"AB1_CD_9", WindowText(edit));

    // The edit window's own keys for copy, cut and paste still reach it: Ctrl+V pastes through the filter.
    ASSERT_TRUE(SetClipboardText(edit, L"x"));
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    ::SendMessageW(edit, WM_CHAR, 22, 1);
    // The whole text was selected, so the pasted x replaces it and appears as a capital.
    EXPECT_EQ(L"X", WindowText(edit));
}

}  // namespace
