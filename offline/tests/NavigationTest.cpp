// The navigation area on a real tree: items and their records, the state image list and the three modes, the
// DTM's view states, computed subtree states, the overall state, deleting, a right click outside the items; the
// parser filling the tree; CIconMapping.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ControlHost.h"
#include "FakeControls.h"
#include "OfflineTestSupport.h"
#include "areas/IconRegistry.h"
#include "areas/NavigationArea.h"
#include "controls/parameters/IconMapping.h"
#include "shell/UIController.h"
#include "views/LayoutDescriptionParser.h"
#include "winkit/Window.h"
#include "testkit/Wait.h"

using namespace offlinetest;

namespace {

HWND Desk()
{
    static HWND desk = ::CreateWindowExW(0, L"STATIC", L"navigation", WS_POPUP | WS_VISIBLE, 0, 0, 900, 700, nullptr,
                                         nullptr, nullptr, nullptr);
    return desk;
}

// A view that only reports a summarized state.
class CStateView : public CFakeView {
public:
    CStateView(long viewId, int state) : CFakeView(viewId, std::make_shared<FakeViewLog>())
    {
        log_->summarizedState = state;
    }
    int GetSummarizedState() override { return log_->summarizedState; }
    std::shared_ptr<FakeViewLog> log_ = std::make_shared<FakeViewLog>();
};

// The tree's parent: it sends the tree's notifications back to it, as the control window does.
class CReflectingPanel : public winkit::Window {
public:
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override
    {
        return mapId == 0 && winkit::ReflectNotifications(hwnd, message, wParam, lParam, result);
    }
};

// A controller that keeps the hide request (the real one needs the control's splitter for it).
class CTreeController : public CUIController {
public:
    void SetNavigationAreaHidden(bool hidden) override { hiddenAsked = hidden; }
    bool hiddenAsked = false;
};

// The area over a tree in a window of the desk, with the stand-in icons, a controller and a parser.
struct TreeBench {
    TreeBench()
    {
        AcquireIcons();
        RECT rect{0, 0, 300, 400};
        parent = panel.Create(Desk(), rect, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
        tree = ::CreateWindowExW(0, WC_TREEVIEWW, L"",
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                                     TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                                 0, 0, 300, 400, parent, nullptr, nullptr, nullptr);
        area.SetTree(tree);
        area.SetController(&controller);
        controller.SetCustomControlFactory(&factory);
        parser.Init(parent, &controller, &area);
    }
    ~TreeBench()
    {
        controller.DestroyAllViews();
        ::DestroyWindow(parent);
        ReleaseIcons();
    }
    HTREEITEM Item(long viewId) { return area.FindItem(viewId); }
    int Image(HTREEITEM item)
    {
        TVITEMW data{};
        data.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        data.hItem = item;
        ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
        EXPECT_EQ(data.iImage, data.iSelectedImage);
        return data.iImage;
    }
    unsigned long State(HTREEITEM item) { return area.GetItemInfo(item)->state; }
    HTREEITEM Selected()
    {
        return reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    }
    HIMAGELIST Attached() { return reinterpret_cast<HIMAGELIST>(::SendMessageW(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0)); }

    ResourceLibraryInReach reach;
    CReflectingPanel panel;
    CFakeControlFactory factory;
    CTreeController controller;
    CNavigationArea area;
    CLayoutDescriptionParser parser;
    HWND parent = nullptr;
    HWND tree = nullptr;
};

TEST(IconMappingTest, AddReplacesAndAbsentKeysGiveZero)
{
    CIconMapping mapping;
    mapping.Add(1, 16);
    mapping.Add(1, 6);
    EXPECT_EQ(6, mapping.Lookup(1));
    EXPECT_EQ(0, mapping.Lookup(2));
    mapping.Clear();
    EXPECT_EQ(0, mapping.Lookup(1));
}

TEST(NavigationTest, ThePartsNestedEntriesBecomeItemsWithTheirRecords)
{
    TreeBench b;
    b.parser.Parse(_bstr_t(ReadFixture(L"views-entries.xml").c_str()));
    // Depth first: Device (Sensor (Range, Range again), Notes, Alarms), Service.
    HTREEITEM device = reinterpret_cast<HTREEITEM>(::SendMessageW(b.tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    ASSERT_TRUE(device);
    TreeItemInfo* info = b.area.GetItemInfo(device);
    ASSERT_TRUE(info);
    EXPECT_EQ(100, info->viewId);
    EXPECT_EQ(device, info->item);
    EXPECT_EQ(_bstr_t(L"RootItem"), info->tag);
    EXPECT_EQ(info, b.area.FindItemByTag(L"RootItem"));
    // Entries without a view all have view id 0 and an empty tag: the first of them in the map's order answers.
    HTREEITEM none = b.area.FindItem(0);
    ASSERT_TRUE(none);
    EXPECT_EQ(0, b.area.GetItemInfo(none)->viewId);
    EXPECT_TRUE(b.area.FindItemByTag(L""));
    EXPECT_EQ(nullptr, b.area.FindItemByTag(L"nothing"));
    // Two entries name view 102; the parser selected the root and gave the tree the focus.
    EXPECT_EQ(device, b.Selected());
    EXPECT_EQ(b.tree, ::GetFocus());
    EXPECT_TRUE(b.area.SelectView(102));
    EXPECT_FALSE(b.area.SelectView(999));
    EXPECT_EQ(b.area.FindItem(102), b.Selected());
    EXPECT_EQ(3u, b.controller.GetViews().size());
}

TEST(NavigationTest, TheModesAttachTheStateImagesAndShowTheStates)
{
    TreeBench b;
    b.parser.Parse(_bstr_t(ReadFixture(L"views-entries.xml").c_str()));
    ASSERT_EQ(6, ImageList_GetImageCount(b.area.GetStateImageList()));
    // ResetStateIcons' order: 0, 5, 1, 3, 4, 2.
    const int indexes[] = {0, 2, 5, 3, 4, 1};
    for (int state = 0; state < 6; ++state) EXPECT_EQ(indexes[state], b.area.GetStateImageIndex(state)) << state;
    EXPECT_EQ(nullptr, b.Attached());

    // Mode 0: the DTM's states change nothing, not even the records.
    b.area.ApplyViewStates(L"<UILayoutDescription><NavigationArea><ApplicationView viewID='101' state='3'/>"
                           L"</NavigationArea></UILayoutDescription>");
    EXPECT_EQ(0u, b.State(b.Item(101)));

    b.area.SetStateIconMode(1);
    EXPECT_EQ(b.area.GetStateImageList(), b.Attached());
    b.area.SetStateIcon(7, 30);
    EXPECT_EQ(6, b.area.GetStateImageIndex(7));
    b.area.SetStateIconMode(1);  // no change: the icons stay
    EXPECT_EQ(7, ImageList_GetImageCount(b.area.GetStateImageList()));
    b.area.ApplyViewStates(L"<UILayoutDescription><NavigationArea><ApplicationView viewID='102' state='4'/>"
                           L"<ApplicationView viewID='101' state='6'/><ApplicationView viewID='100' state='7'/>"
                           L"</NavigationArea></UILayoutDescription>");
    // Both items of view 102 (Sensor's two children) took it.
    HTREEITEM range = reinterpret_cast<HTREEITEM>(
        ::SendMessageW(b.tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(b.Item(101))));
    HTREEITEM again = reinterpret_cast<HTREEITEM>(::SendMessageW(b.tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(range)));
    ASSERT_TRUE(range && again);
    for (HTREEITEM item : {range, again}) {
        EXPECT_EQ(4u, b.State(item));
        EXPECT_EQ(4, b.Image(item));
    }
    // A state without an icon is kept and shows the plain icon.
    EXPECT_EQ(6u, b.State(b.Item(101)));
    EXPECT_EQ(0, b.Image(b.Item(101)));
    EXPECT_EQ(6, b.Image(b.Item(100)));
    EXPECT_EQ(7u, b.area.GetOverallState());

    // Mode 2: the views' own states, parents the highest of their subtree.
    b.controller.RemoveView(102);
    b.controller.AddView(102, new CStateView(102, 3));
    b.controller.RemoveView(101);
    b.controller.AddView(101, new CStateView(101, 1));
    b.controller.RemoveView(100);
    b.controller.AddView(100, new CStateView(100, 0));
    b.area.SetStateIconMode(2);
    EXPECT_EQ(3u, b.State(b.Item(100)));
    EXPECT_EQ(b.area.GetStateImageIndex(3), b.Image(b.Item(100)));
    EXPECT_EQ(3u, b.State(b.Item(101)));
    EXPECT_EQ(0u, b.State(b.area.FindItem(0)));

    // A view's changed state shows in its item and every ancestor.
    static_cast<CStateView*>(b.controller.FindView(102))->log_->summarizedState = 5;
    b.area.RefreshViewState(102);
    EXPECT_EQ(5u, b.State(b.Item(100)));
    EXPECT_EQ(b.area.GetStateImageIndex(5), b.Image(b.Item(101)));
    // Mode 1 and 2 ignore each other's calls.
    b.area.SetViewState(102, 1);
    EXPECT_EQ(5u, b.State(b.Item(102)));

    b.area.SetStateIconMode(0);
    EXPECT_EQ(nullptr, b.Attached());
    b.area.RefreshViewState(102);
    b.area.SetStateIconMode(9);
    EXPECT_EQ(nullptr, b.Attached());
    EXPECT_EQ(0, b.Image(b.Item(100)));
}

TEST(NavigationTest, ABadStatesDocumentStopsAfterTheElementsBeforeIt)
{
    TreeBench b;
    b.parser.Parse(_bstr_t(ReadFixture(L"views-entries.xml").c_str()));
    b.area.SetStateIconMode(1);
    struct Row {
        const wchar_t* text;
        unsigned long state100;
    } rows[] = {
        {L"not xml", 0},
        {L"<U><ApplicationView viewID='100' state='3'/><ApplicationView viewID='101'/></U>", 3},
        {L"<U><ApplicationView viewID='100' state='4'/><ApplicationView viewID='101' state='x'/></U>", 4},
        {L"<U><ApplicationView viewID='100' state='1'/><ApplicationView viewID='101' state='-2'/></U>", 1},
    };
    for (const Row& row : rows) {
        b.area.SetViewState(100, 0);
        bool failed = false;
        try {
            b.area.ApplyViewStates(row.text);
        } catch (...) {
            failed = true;
        }
        EXPECT_TRUE(failed) << row.text;
        EXPECT_EQ(row.state100, b.State(b.Item(100))) << row.text;
    }
}

TEST(NavigationFaultTest, TheOverallStateSeesANestedStateTheDtmDidNotCopyUpward)
{
    TreeBench b;
    b.parser.Parse(_bstr_t(ReadFixture(L"views-entries.xml").c_str()));
    b.area.SetStateIconMode(1);
    // A view-state list that ended early: the nested view's invalid state (7) has no copy at the top.
    b.area.ApplyViewStates(L"<UILayoutDescription><NavigationArea><ApplicationView viewID='102' state='7'/>"
                           L"</NavigationArea></UILayoutDescription>");
    EXPECT_EQ(0u, b.State(b.Item(100)));
    EXPECT_EQ(7u, b.area.GetOverallState());
    b.area.ApplyViewStates(L"<U><ApplicationView viewID='102' state='3'/><ApplicationView viewID='100' state='1'/></U>");
    EXPECT_EQ(3u, b.area.GetOverallState());
}

TEST(NavigationTest, DeletingItemsLeavesParentsAloneAndGoesDeepestFirst)
{
    TreeBench b;
    b.parser.Parse(_bstr_t(ReadFixture(L"views-entries.xml").c_str()));
    HTREEITEM device = b.Item(100);
    HTREEITEM sensor = b.Item(101);
    EXPECT_FALSE(b.area.DeleteItem(sensor));
    EXPECT_EQ(sensor, b.area.FindItem(101));
    HTREEITEM alarms = b.Item(103);
    b.area.DeleteChildItems(alarms);  // a leaf: nothing
    EXPECT_EQ(alarms, b.Item(103));
    EXPECT_TRUE(b.area.DeleteItem(alarms));
    EXPECT_EQ(nullptr, b.Item(103));
    EXPECT_FALSE(b.area.DeleteItem(alarms));
    b.area.DeleteChildItems(device);
    EXPECT_EQ(nullptr, b.Item(101));
    EXPECT_EQ(nullptr, b.Item(102));
    EXPECT_EQ(device, b.Item(100));
    EXPECT_EQ(nullptr, reinterpret_cast<HTREEITEM>(::SendMessageW(b.tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(device))));
    EXPECT_EQ(2, ::SendMessageW(b.tree, TVM_GETCOUNT, 0, 0));  // Device and Service
    b.area.DeleteAllItems();
    EXPECT_EQ(0, ::SendMessageW(b.tree, TVM_GETCOUNT, 0, 0));
    EXPECT_EQ(nullptr, b.area.FindItemByTag(L"RootItem"));
}

TEST(NavigationTest, ARightClickOutsideTheItemsKeepsTheSelection)
{
    TreeBench b;
    b.parser.Parse(_bstr_t(ReadFixture(L"views-entries.xml").c_str()));
    HTREEITEM selected = b.Selected();
    ASSERT_TRUE(selected);
    // The click as a user gives it, far below the last item.
    ::SetForegroundWindow(Desk());
    ::SetCursorPos(150, 380);
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    ::SendInput(2, clicks, sizeof(INPUT));
    testkit::DispatchMessages();
    EXPECT_EQ(selected, b.Selected());

    // On an item it selects that item (and so its view).
    RECT rect{};
    HTREEITEM service = reinterpret_cast<HTREEITEM>(::SendMessageW(b.tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(selected)));
    std::memcpy(&rect, &service, sizeof(service));  // the item goes in, its rectangle comes out
    ASSERT_TRUE(::SendMessageW(b.tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)));
    POINT at{rect.left + 5, (rect.top + rect.bottom) / 2};
    ::ClientToScreen(b.tree, &at);
    ::SetCursorPos(at.x, at.y);
    ::SendInput(2, clicks, sizeof(INPUT));
    EXPECT_TRUE(testkit::WaitUntil([&] { return b.Selected() == service; }, "the right click's selection of the item"));
}

TEST(NavigationTest, AOneViewTextLeavesTheTreeAndASecondLayoutSelectsTheViewAgain)
{
    TreeBench b;
    b.parser.Parse(_bstr_t(ReadFixture(L"views-entries.xml").c_str()));
    ASSERT_TRUE(b.area.SelectView(101));
    HTREEITEM sensor = b.Selected();
    HWND elsewhere = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, b.parent, nullptr, nullptr, nullptr);
    ::SetFocus(elsewhere);

    // One view: it is replaced, the tree, its selection and the focus stay; "hide" still counts.
    b.parser.Parse(_bstr_t(ReadFixture(L"views-one-view.xml").c_str()));
    EXPECT_EQ(sensor, b.Selected());
    EXPECT_EQ(elsewhere, ::GetFocus());
    EXPECT_EQ(7, ::SendMessageW(b.tree, TVM_GETCOUNT, 0, 0));
    ASSERT_TRUE(b.controller.FindView(101));
    EXPECT_EQ(2u, b.factory.made.size() - 3);

    // A second full layout: the item of the view selected before is selected again, and the tree has the focus.
    b.parser.Parse(_bstr_t(ReadFixture(L"views-entries.xml").c_str()));
    HTREEITEM again = b.Selected();
    ASSERT_TRUE(again);
    EXPECT_EQ(101, b.area.GetItemInfo(again)->viewId);
    EXPECT_EQ(b.tree, ::GetFocus());
    // A view the new layout has no entry for: the root.
    ASSERT_TRUE(b.area.SelectView(102));
    b.parser.Parse(L"<UILayoutDescription><NavigationArea><Entry label='Other' assignedApplicationViewId='900'/>"
                   L"<Entry label='More' assignedApplicationViewId='901'/></NavigationArea></UILayoutDescription>");
    EXPECT_EQ(900, b.area.GetItemInfo(b.Selected())->viewId);
    ::DestroyWindow(elsewhere);
}

TEST(NavigationTest, HideValues)
{
    struct Row {
        const wchar_t* hide;
        bool hidden;
    } rows[] = {{L"1", true}, {L"0", false}, {L"true", false}, {L"yes", false}, {nullptr, false}};
    for (const Row& row : rows) {
        TreeBench b;
        std::wstring area = row.hide ? L"<NavigationArea hide='" + std::wstring(row.hide) + L"'/>" : L"<NavigationArea/>";
        b.parser.Parse(_bstr_t((L"<UILayoutDescription>" + area + L"</UILayoutDescription>").c_str()));
        EXPECT_EQ(row.hidden, b.controller.hiddenAsked) << (row.hide ? row.hide : L"none");
    }
}

TEST(NavigationPictureTest, TheTreeInModesOneAndTwo)
{
    TreeBench b;
    ::SetWindowPos(b.parent, HWND_TOP, 0, 0, 220, 200, SWP_SHOWWINDOW);
    ::MoveWindow(b.tree, 0, 0, 220, 200, TRUE);
    b.parser.Parse(_bstr_t(ReadFixture(L"views-entries.xml").c_str()));
    b.area.ExpandAll();
    // Mode 1: the DTM's states (45 plain, 31 modified, 30 invalid, 29 not available).
    b.area.SetStateIconMode(1);
    b.area.ApplyViewStates(L"<U><ApplicationView viewID='101' state='3'/><ApplicationView viewID='102' state='4'/>"
                           L"<ApplicationView viewID='103' state='5'/></U>");
    ::UpdateWindow(b.tree);
    testkit::DispatchMessages();
    EXPECT_TRUE(bench::WriteWindowPng(b.parent, BinFolder() + L"\\offline-views-tree-mode-1.png"));
    // Mode 2: the views' own states; parents show the highest of their subtree.
    b.controller.RemoveView(102);
    b.controller.AddView(102, new CStateView(102, 4));
    b.controller.RemoveView(101);
    b.controller.AddView(101, new CStateView(101, 3));
    b.controller.AddView(103, new CStateView(103, 5));
    b.area.SetStateIconMode(2);
    ::InvalidateRect(b.tree, nullptr, TRUE);
    ::UpdateWindow(b.tree);
    testkit::DispatchMessages();
    EXPECT_TRUE(bench::WriteWindowPng(b.parent, BinFolder() + L"\\offline-views-tree-mode-2.png"));
    EXPECT_EQ(5u, b.State(b.Item(100)));
}

}  // namespace
