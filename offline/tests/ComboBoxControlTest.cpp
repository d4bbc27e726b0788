// The combo box control in a view: its list, its selection by value, its events and its read-only mode.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ControlTestSupport.h"
#include "controls/FdtComboBoxControl.h"
#include "controls/FdtControlFactory.h"
#include "shell/UIEvents.h"
#include "testkit/Wait.h"

using namespace offlinetest;

namespace {

// Makes the control through the standard factory from an element set inside a GenericView and
// hands its ownership to the caller. The result is null if the factory made nothing or another
// type; the failed EXPECT doesn't end the test, so the caller has to check the pointer. Declare
// the bench before the combo, so that the combo is destroyed before the view and controller it was
// made with.
std::unique_ptr<CFdtComboBoxControl> MakeCombo(ControlBench& bench, const std::wstring& element)
{
    CElement layout(L"<UILayoutDescription><ApplicationArea enableIconTooltip='1'><GenericView viewId='7'>" + element +
                        L"</GenericView></ApplicationArea></UILayoutDescription>",
                    L"//GenericView/*");
    IFdtControl* made =
        CFdtControlFactory::GetInstance().CreateControl(layout.Node(), &bench.view, &bench.controller, nullptr);
    auto* combo = dynamic_cast<CFdtComboBoxControl*>(made);
    EXPECT_NE(nullptr, combo);
    // The factory returned a raw pointer, so a control of another type would leak without this;
    // deleting null does nothing.
    if (!combo) delete made;
    if (combo) combo->SetViewId(7);
    return std::unique_ptr<CFdtComboBoxControl>(combo);
}

void Update(IFdtControl& control, const std::wstring& controlData)
{
    CElement node(controlData);
    control.UpdateFromControlData(node.Node());
}

// CB_GETLBTEXT isn't told the buffer's size, so captions in these tests must stay below 256
// characters. For an index outside the list nothing is copied and the result is empty.
std::wstring ItemText(HWND combo, int index)
{
    wchar_t text[256] = {};
    ::SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
}

// Zero-based index of the selected item, or -1 (CB_ERR) without a selection.
int Selected(HWND combo)
{
    return static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

// Tags and indexes differ on purpose: tag 1 is at index 0, and tag 2 stands at indexes 1 and 2,
// which shows what is matched and which duplicate wins.
const wchar_t kCombo[] =
    L"<FdtComboBoxControl controlId='4' tag='20' label='Gas' unit='%'>"
    L"<Choice caption='Methane' tag='1'/><Choice caption='Propane' tag='2'/><Choice caption='Again' tag='2'/>"
    L"</FdtComboBoxControl>";

TEST(ComboBoxControlTest, TheLayoutsChoicesAndTheValuesTag)
{
    ControlBench bench;
    auto combo = MakeCombo(bench, kCombo);
    ASSERT_TRUE(combo);
    HWND window = combo->ComboWindow();
    ASSERT_EQ(3, ::SendMessageW(window, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(L"Propane", ItemText(window, 1));
    EXPECT_EQ(L"%", WindowText(combo->UnitWindow()));
    EXPECT_EQ(L"Gas", WindowText(combo->LabelWindow()));
    Update(*combo, L"<ControlData value='2'/>");
    EXPECT_EQ(1, Selected(window));  // the first of equal tags
    Update(*combo, L"<ControlData/>");
    EXPECT_EQ(-1, Selected(window));  // no value, no selection
    // No choice has tag 9: the selection stays empty and the data state stays 0, so an unmatched
    // value isn't reported as an error.
    Update(*combo, L"<ControlData value='9'/>");
    EXPECT_EQ(-1, Selected(window));
    EXPECT_EQ(0, combo->GetDataState());
    // Not available, with a value that matches: selected again, and the icon says not available.
    Update(*combo, L"<ControlData value='1' available='0'/>");
    EXPECT_EQ(0, Selected(window));
    EXPECT_EQ(5, combo->GetDataState());
    EXPECT_EQ(29, ShownIcon(combo->StateIconWindow()));
    // Without available='0' the state doesn't stay at 5; modified='1' turns it into 3.
    Update(*combo, L"<ControlData value='1' modified='1'/>");
    EXPECT_EQ(3, combo->GetDataState());
    EXPECT_EQ(L"This value is modified!", bench.view.TooltipOf(combo->StateIconWindow()));
    // The updates above moved the selection several times, yet none of them sent a value to the
    // model.
    EXPECT_TRUE(bench.model.values.empty());
}

TEST(ComboBoxControlTest, TheListIsRefilledOnlyForAnotherCollection)
{
    ControlBench bench;
    auto combo = MakeCombo(bench, kCombo);
    ASSERT_TRUE(combo);
    // Fills are counted from here, so the test doesn't depend on how often creation itself filled
    // the list.
    const int filled = combo->FillCount();
    const std::wstring collection =
        L"<ChoiceCollection><Choice caption='Off' tag='0'/><Choice caption='On' tag='1'/></ChoiceCollection>";
    Update(*combo, L"<ControlData value='1'>" + collection + L"</ControlData>");
    // Each Update parses a new document, so the second collection is equal in content but not the
    // same node; one fill for both shows that content is compared.
    Update(*combo, L"<ControlData value='1'>" + collection + L"</ControlData>");
    EXPECT_EQ(filled + 1, combo->FillCount());
    EXPECT_EQ(1, Selected(combo->ComboWindow()));
    // Same count and same tags, only one caption differs: that alone must refill the list, or the
    // user would go on seeing the old text.
    Update(*combo, L"<ControlData value='1'><ChoiceCollection><Choice caption='Off' tag='0'/>"
                   L"<Choice caption='Switched on' tag='1'/></ChoiceCollection></ControlData>");
    EXPECT_EQ(filled + 2, combo->FillCount());
    EXPECT_EQ(L"Switched on", ItemText(combo->ComboWindow(), 1));
    // An empty collection empties the list, unlike ControlData without a collection, which leaves
    // the layout's choices in place.
    Update(*combo, L"<ControlData value='1'><ChoiceCollection/></ControlData>");
    EXPECT_EQ(0, ::SendMessageW(combo->ComboWindow(), CB_GETCOUNT, 0, 0));
    // An update without a node raises to the view; the events are unblocked again.
    EXPECT_THROW(combo->UpdateFromControlData(nullptr), _com_error);
}

TEST(ComboBoxControlTest, OnlyTheUsersSelectionRaisesAnEvent)
{
    ControlBench bench;
    auto combo = MakeCombo(bench, kCombo);
    ASSERT_TRUE(combo);
    HWND window = combo->ComboWindow();
    Update(*combo, L"<ControlData value='1'/>");
    EXPECT_TRUE(bench.model.values.empty());
    // The user picks with the keyboard: the list moves and tells its parent.
    ::SetFocus(window);
    // Moves from index 0 to index 1; the event carries that choice's tag, 2, not its index or
    // caption.
    PressKey(window, VK_DOWN);
    EXPECT_EQ(1, Selected(window));
    EXPECT_EQ((std::vector<std::wstring>{L"2"}), bench.model.values);
    // A refusal comes back as the semantic error.
    bench.model.refusal = L"Not allowed now";
    // Moves from index 1 to index 2, which has tag 2 as well: the event is raised for the changed
    // selection even though the value is equal, hence the second "2".
    PressKey(window, VK_DOWN);
    EXPECT_EQ((std::vector<std::wstring>{L"2", L"2"}), bench.model.values);
    EXPECT_EQ(4, combo->GetDataState());
    EXPECT_EQ(L"Not allowed now", bench.view.TooltipOf(combo->StateIconWindow()));
    // A failing dispatch is caught and the icon follows the control's state.
    bench.model.refusal.clear();
    bench.model.fail = true;
    // The refusal left the state at 4; it is cleared first so that the 0 expected below can't be
    // confused with the earlier error.
    combo->ClearSemanticError();
    PressKey(window, VK_UP);
    EXPECT_EQ(0, combo->GetDataState());
    EXPECT_EQ(34, ShownIcon(combo->StateIconWindow()));
}

TEST(ComboBoxControlTest, ReadOnlyIsDisabledAndTheListOpensSevenFieldsHigh)
{
    ControlBench bench;
    auto combo = MakeCombo(bench, kCombo);
    ASSERT_TRUE(combo);
    HWND window = combo->ComboWindow();
    Update(*combo, L"<ControlData value='1' enabled='0'/>");
    EXPECT_FALSE(::IsWindowEnabled(window));
    // A missing enabled attribute counts as enabled, so this lifts the disabling of the update
    // before.
    Update(*combo, L"<ControlData value='1'/>");
    EXPECT_TRUE(::IsWindowEnabled(window));
    bench.model.allowEditing = false;
    // The permission is asked for again here; the test calls this after each change of the model's
    // flag.
    combo->ApplyReadOnly();
    EXPECT_FALSE(::IsWindowEnabled(window));
    bench.model.allowEditing = true;
    combo->ApplyReadOnly();
    EXPECT_TRUE(::IsWindowEnabled(window));
    auto fixed = MakeCombo(bench, L"<FdtComboBoxControl controlId='5' enabled='0'/>");
    EXPECT_TRUE(fixed->IsReadOnlyByLayout());
    // Editing is allowed at this point, so only the layout's enabled='0' keeps the window
    // disabled.
    fixed->ApplyReadOnly();
    EXPECT_FALSE(::IsWindowEnabled(fixed->ComboWindow()));

    // Ten choices: more than the open list shows.
    CChoiceCollection many;
    for (int i = 0; i < 10; ++i) many.Add(CChoice(std::to_wstring(i).c_str(), std::to_wstring(i).c_str(), 0));
    combo->SetChoices(many);
    // Index -1 asks for the height of the selection field instead of a list item. With a field of
    // 20 and a closed window of 26, the open list would be 7 * 20 - 26 = 114 high.
    const int field = static_cast<int>(::SendMessageW(window, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    ::SendMessageW(window, CB_SHOWDROPDOWN, TRUE, 0);
    testkit::DispatchMessages();
    RECT dropped{};
    ::SendMessageW(window, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    RECT closed{};
    ::GetWindowRect(window, &closed);
    // The window (field and list) is seven fields high: the list gets what the field leaves of it.
    EXPECT_EQ(7 * field - (closed.bottom - closed.top), dropped.bottom - dropped.top);
    ::SendMessageW(window, CB_SHOWDROPDOWN, FALSE, 0);
    // Replacing the choices and opening and closing the list without picking anything sends no
    // value either.
    EXPECT_TRUE(bench.model.values.empty());
}

}  // namespace
