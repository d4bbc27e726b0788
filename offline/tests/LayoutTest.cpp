// The layout managers to the pixel with fake items of given sizes, and their factory.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/LayoutItem.h"
#include "shell/ModuleObjects.h"
#include "views/LayoutManagers.h"

namespace {

// An item of a given size that remembers where it was put.
class CFakeItem : public ILayoutItem {
public:
    // groupType_, column_ and newRow_ come from ILayoutItem, and a constructor's initializer list
    // cannot name inherited members, so the body assigns them. By default an item starts a new row
    // in column 0 with group 0, which the tests use for an item that stands alone.
    CFakeItem(int width, int height, int group = 0, int column = 0, bool newRow = true, POINT position = {0, 0})
        : size_{width, height}, position_(position)
    {
        groupType_ = group;
        column_ = column;
        newRow_ = newRow;
    }
    SIZE GetSize() override { return size_; }
    POINT GetPosition() override { return position_; }
    void MoveTo(int x, int y) override { position_ = {x, y}; }
    // MoveTo leaves this count alone, so a test can tell that the layout announced a move and did
    // not merely make it.
    void OnMoved() override { ++moved_; }
    // Kept apart from size_, so a width handed out by one Arrange cannot change what GetSize
    // reports to the next.
    void SetLayoutWidth(int width) override { layoutWidth_ = width; }

    POINT Position() const { return position_; }
    int LayoutWidth() const { return layoutWidth_; }
    int Moved() const { return moved_; }

private:
    SIZE size_;
    POINT position_;
    int layoutWidth_ = 0;
    int moved_ = 0;
};

// The view as its manager sees it; with a window when the divider is wanted.
class CFakeTarget : public IApplicationViewLayout {
public:
    explicit CFakeTarget(HWND window = nullptr) : window_(window) {}
    ILayoutManager* GetLayoutManager() override { return manager_.get(); }
    // Takes ownership of the raw pointer and deletes the manager held before.
    void SetLayoutManager(ILayoutManager* manager) override { manager_.reset(manager); }
    void SetContentSize(const SIZE* size) override { content = *size; ++reports; }
    HWND GetLayoutWindow() override { return window_; }

    // Starts at a size no layout should report, so a reported 0 x 0 differs from no report at all.
    SIZE content{-1, -1};
    int reports = 0;

private:
    HWND window_;
    std::unique_ptr<ILayoutManager> manager_;
};

void ExpectAt(const CFakeItem& item, int x, int y)
{
    EXPECT_EQ(x, item.Position().x);
    EXPECT_EQ(y, item.Position().y);
}

TEST(LayoutTest, OneColumnPlacesRowsAndGroupsSideBySide)
{
    // Declared before the layout, so it is destroyed after it and the layout's target pointer
    // stays valid throughout.
    CFakeTarget target;
    CSingleColumnLayout layout;
    layout.SetTarget(&target);
    // b and c share group 5 and so stand on one row. The second row starts at 20 + 20 + 8 = 48,
    // and c at 22 + 50 + 22 = 94. The taller c sets the row's height, which puts d at 48 + 24 + 8
    // = 80.
    CFakeItem a(100, 20), b(50, 14, 5), c(60, 24, 5), d(40, 10);
    for (CFakeItem* item : {&a, &b, &c, &d}) layout.AddItem(item);
    // A null item must leave no trace: the positions and sizes below are those of the four real
    // items.
    layout.AddItem(nullptr);
    POINT origin{0, 0};
    layout.Arrange(&origin);
    ExpectAt(a, 22, 20);
    ExpectAt(b, 22, 48);
    ExpectAt(c, 94, 48);
    ExpectAt(d, 22, 80);
    for (CFakeItem* item : {&a, &b, &c, &d}) {
        // The common width is the right edge of the group row, 94 + 60 = 154, and narrow items
        // such as d get it too.
        EXPECT_EQ(154, item->LayoutWidth());
        EXPECT_EQ(1, item->Moved());
    }
    // The content is 154 + 100 wide and ends at the bottom of d, 80 + 10.
    EXPECT_EQ(254, target.content.cx);
    EXPECT_EQ(90, target.content.cy);

    // Scrolled: the same places less the origin, the same content size.
    POINT scrolled{10, 30};
    layout.Arrange(&scrolled);
    ExpectAt(a, 12, -10);
    ExpectAt(c, 84, 18);
    EXPECT_EQ(254, target.content.cx);
    EXPECT_EQ(90, target.content.cy);
}

TEST(LayoutTest, OneColumnGroupEndingInTheTallestItemIsCoveredByTheContent)
{
    CFakeTarget target;
    CSingleColumnLayout layout;
    layout.SetTarget(&target);
    // The tallest item comes last, so no later row exists to carry its height into the total; the
    // content must still reach the bottom of c.
    CFakeItem a(100, 20), b(50, 14, 3), c(60, 70, 3);
    for (CFakeItem* item : {&a, &b, &c}) layout.AddItem(item);
    POINT origin{0, 0};
    layout.Arrange(&origin);
    ExpectAt(b, 22, 48);
    ExpectAt(c, 94, 48);
    EXPECT_EQ(48 + 70, target.content.cy);
    EXPECT_EQ(154 + 100, target.content.cx);
}

TEST(LayoutTest, TwoColumnsWithTheDivider)
{
    HWND view = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 500, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, view);
    CFakeTarget target(view);
    std::unique_ptr<ILayoutManager> manager(
        CLayoutManagerFactory::GetInstance().CreateLayoutManager(L"DoubleColumnLayout", &target, true));
    auto* layout = dynamic_cast<CDoubleColumnLayout*>(manager.get());
    ASSERT_NE(nullptr, layout);
    EXPECT_TRUE(layout->HasVerticalDivider());
    // b stays on a's row because its newRow is false. The first column ends at 22 + 120 = 142, the
    // divider stands 44 further at 186, and the second column starts another 44 on, at 230.
    CFakeItem a(120, 20, 0, 0, true), b(80, 20, 0, 1, false), c(100, 30, 0, 0, true);
    for (CFakeItem* item : {&a, &b, &c}) layout->AddItem(item);
    POINT origin{0, 0};
    layout->Arrange(&origin);
    ExpectAt(a, 22, 20);
    ExpectAt(b, 230, 20);
    ExpectAt(c, 22, 48);
    // Here the width is per column: 120 is the widest item of column 0, and 80 that of column 1.
    EXPECT_EQ(120, a.LayoutWidth());
    EXPECT_EQ(80, b.LayoutWidth());
    // The width is 230 + 80 + 100. The height is 48 + 30 + 8, and the divider's 66 runs from the
    // top margin of 20 down to that 86.
    EXPECT_EQ(410, target.content.cx);
    EXPECT_EQ(86, target.content.cy);
    HWND divider = layout->DividerWindow();
    ASSERT_NE(nullptr, divider);
    EXPECT_EQ(view, ::GetParent(divider));
    RECT rect{};
    ::GetWindowRect(divider, &rect);
    ::MapWindowPoints(nullptr, view, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(186, rect.left);
    EXPECT_EQ(20, rect.top);
    // Asked for 1 x 66; the etched static grows by its edge (Wine makes it 2 x 68).
    EXPECT_LE(1, rect.right - rect.left);
    EXPECT_GE(2, rect.right - rect.left);
    EXPECT_LE(66, rect.bottom - rect.top);
    EXPECT_GE(68, rect.bottom - rect.top);
    // The mask leaves other style bits out of the comparison.
    EXPECT_EQ(0x52000011, ::GetWindowLongW(divider, GWL_STYLE) & 0x5200FFFF);
    // Arranged again: the divider is made anew, one at a time.
    layout->Arrange(&origin);
    EXPECT_FALSE(::IsWindow(divider));
    EXPECT_TRUE(::IsWindow(layout->DividerWindow()));
    // The manager goes while the parent window still exists; destroying the view first would take
    // the divider, its child, away beneath it.
    manager.reset();
    ::DestroyWindow(view);
}

TEST(LayoutTest, TwoColumnsWithoutASecondColumnReachAsFarAsTheirWidestItem)
{
    // Only column-1 items used to widen the content: 122 whatever the first column held, out of the editors' reach.
    CFakeTarget target;
    CDoubleColumnLayout layout;
    layout.SetTarget(&target);
    CFakeItem a(300, 20), b(420, 24);
    layout.AddItem(&a);
    layout.AddItem(&b);
    POINT origin{0, 0};
    layout.Arrange(&origin);
    EXPECT_EQ(22 + 420 + 100, target.content.cx);
    EXPECT_EQ(20 + 20 + 8 + 24 + 8, target.content.cy);
}

TEST(LayoutTest, EmptyViewsAndPositionsOfTheirOwn)
{
    struct Row {
        const wchar_t* name;
        SIZE content;
    } rows[] = {{L"SingleColumnLayout", {122, 8}}, {L"DoubleColumnLayout", {122, 8}}, {L"DummyLayout", {0, 0}}};
    for (const auto& row : rows) {
        CFakeTarget target;
        std::unique_ptr<ILayoutManager> manager(
            CLayoutManagerFactory::GetInstance().CreateLayoutManager(row.name, &target, false));
        ASSERT_NE(nullptr, manager);
        POINT origin{0, 0};
        manager->Arrange(&origin);
        EXPECT_EQ(row.content.cx, target.content.cx) << std::wstring(row.name);
        EXPECT_EQ(row.content.cy, target.content.cy) << std::wstring(row.name);
    }
    // Names match exactly, case included; a name that is unknown or empty yields null.
    for (const wchar_t* name : {L"singlecolumnlayout", L"", L"TabbedLayout"}) {
        CFakeTarget target;
        EXPECT_EQ(nullptr, CLayoutManagerFactory::GetInstance().CreateLayoutManager(name, &target, false));
    }

    // The dummy layout leaves the items where they are and only grows.
    CFakeTarget target;
    CDummyLayout dummy;
    dummy.SetTarget(&target);
    CFakeItem a(100, 20, 0, 0, true, {300, 40}), b(50, 50, 0, 0, true, {10, 200});
    dummy.AddItem(&a);
    dummy.AddItem(&b);
    POINT origin{5, 5};
    dummy.Arrange(&origin);
    ExpectAt(a, 300, 40);
    EXPECT_EQ(0, a.Moved());
    // The extent is the furthest right edge, 300 + 100, by the furthest bottom edge, 200 + 50. The
    // origin of 5, 5 is not added.
    EXPECT_EQ(400, target.content.cx);
    EXPECT_EQ(250, target.content.cy);
    a.MoveTo(0, 0);
    b.MoveTo(0, 0);
    // With both items at 0, 0 they would need just 100 x 50, yet the earlier extent stands.
    dummy.Arrange(&origin);
    EXPECT_EQ(400, target.content.cx);
    EXPECT_EQ(250, target.content.cy);
    // A global, so a test in the same process that changed it without restoring it would show up
    // here.
    EXPECT_EQ(160, g_labelWidth);
}

}  // namespace
