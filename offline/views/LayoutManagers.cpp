/*
 * Computes where a view's controls go and how large the content is. The factory picks a manager by
 * name and gives it its target; items are then added, and their order decides the placing. Arrange
 * walks the items, moves them where the layout calls for it and reports the size through Report.
 * The column layouts calculate in content coordinates and subtract the scroll origin only when
 * moving an item, so the reported size does not depend on scrolling.
 */
#include "views/LayoutManagers.h"

#include <algorithm>
#include <cwchar>

#include "controls/LayoutItem.h"
#include "shell/ModuleObjects.h"

namespace {

constexpr int kLeft = 22;           // left margin, and the gap between the items of a group
constexpr int kGap = 8;             // between rows
constexpr int kTop = 20;            // the first row of two columns
constexpr int kRightReserve = 100;  // added to the content's width
constexpr int kSecondColumn = 110;  // second column at the first column's width plus this
constexpr int kDivider = 66;        // the divider at the first column's width plus this

// A null origin means a view that is not scrolled.
POINT Origin(const POINT* origin)
{
    return origin ? *origin : POINT{0, 0};
}

void Report(IApplicationViewLayout* target, int width, int height)
{
    if (!target) return;
    SIZE size{width, height};
    target->SetContentSize(&size);
}

}  // namespace

// --- One column ----------------------------------------------------------------------------------------------

void CSingleColumnLayout::AddItem(ILayoutItem* item)
{
    if (item) items_.push_back(item);
}

// Puts each item on a row of its own, except that neighbours with the same nonzero group share
// one. Two items of group 1, each 50 wide, land at x 22 and 22 + 50 + 22 = 94. The right edge is
// then 144, and the reported width 244.
void CSingleColumnLayout::Arrange(const POINT* originPointer)
{
    const POINT origin = Origin(originPointer);
    // The starting row height of 12 puts the first row at 0 + 12 + 8 = 20, level with kTop of the
    // two columns.
    int prevX = 0, prevY = 0, prevWidth = 0, rowHeight = 12, currentGroup = 0;
    bool inGroup = false;
    int right = kLeft, bottom = kGap;
    for (ILayoutItem* item : items_) {
        const SIZE size = item->GetSize();
        const int group = item->GetGroup();
        int x = 0, y = 0;
        // Only an unbroken run joins. With groups 1, 0, 1 the third item starts a new row, because
        // the item between them cleared inGroup.
        const bool joins = group != 0 && group == currentGroup && inGroup;
        if (joins) {
            x = prevX + prevWidth + kLeft;
            y = prevY;
        } else {
            x = kLeft;
            y = prevY + rowHeight + kGap;
            if (group != 0) {
                currentGroup = group;
                inGroup = true;
            } else {
                inGroup = false;
            }
        }
        right = std::max(right, x + static_cast<int>(size.cx));
        bottom = std::max(bottom, y + static_cast<int>(size.cy));
        item->MoveTo(x - origin.x, y - origin.y);
        item->OnMoved();
        prevX = x;
        prevY = y;
        prevWidth = size.cx;
        // A shared row is as high as its highest item: heights 20 and 35 put the next row 35 + 8
        // below this one.
        rowHeight = joins ? std::max(rowHeight, static_cast<int>(size.cy)) : static_cast<int>(size.cy);
    }
    // A second pass, because the right edge is known only after all items have been placed.
    for (ILayoutItem* item : items_) item->SetLayoutWidth(right);
    Report(target_, right + kRightReserve, bottom);
}

// --- Two columns ---------------------------------------------------------------------------------------------

CDoubleColumnLayout::~CDoubleColumnLayout()
{
    // The divider is a child of the view window and goes with it; one still there goes with its manager.
    if (dividerWindow_ && ::IsWindow(dividerWindow_)) ::DestroyWindow(dividerWindow_);
}

void CDoubleColumnLayout::AddItem(ILayoutItem* item)
{
    if (item) items_.push_back(item);
}

// Fills two columns, each with its own running y. An item 30 high at the top of the first column
// moves y0 from 20 to 20 + 30 + 8 = 58 and leaves y1 alone.
void CDoubleColumnLayout::Arrange(const POINT* originPointer)
{
    const POINT origin = Origin(originPointer);
    // The widths come first, since the second column and the divider depend on the widest item of
    // the first: a w0 of 200 puts them at x 310 and 266.
    int w0 = 0, w1 = 0;
    for (ILayoutItem* item : items_) {
        const int width = item->GetSize().cx;
        if (item->GetColumn() == 0) {
            w0 = std::max(w0, width);
        } else if (item->GetColumn() == 1) {
            w1 = std::max(w1, width);
        }
    }
    int y0 = kTop, y1 = kTop, right = kLeft, bottom = kGap;
    for (ILayoutItem* item : items_) {
        const SIZE size = item->GetSize();
        // A new row starts both columns below the longer one: with y0 at 48 and y1 at 76, both go
        // on at 76.
        if (item->IsNewRow()) y0 = y1 = std::max(y0, y1);
        if (item->GetColumn() == 0) {
            item->SetLayoutWidth(w0);
            item->MoveTo(kLeft - origin.x, y0 - origin.y);
            item->OnMoved();
            y0 += size.cy + kGap;
            // A view of one column reaches as far as its widest item, so it can be scrolled into reach.
            right = std::max(right, kLeft + static_cast<int>(size.cx));
        } else {
            item->SetLayoutWidth(w1);
            item->MoveTo(w0 + kSecondColumn - origin.x, y1 - origin.y);
            item->OnMoved();
            y1 += size.cy + kGap;
            right = std::max(right, w0 + kSecondColumn + static_cast<int>(size.cx));
        }
        // The running y values include the gap after the last item, so the content ends kGap below
        // it.
        bottom = std::max(bottom, std::max(y0, y1));
    }
    if (HasVerticalDivider()) {
        // Arrange can run again, so the earlier divider goes before a new one is made. Clearing
        // the handle keeps a stale one from staying behind when there is no parent window.
        if (dividerWindow_ && ::IsWindow(dividerWindow_)) ::DestroyWindow(dividerWindow_);
        dividerWindow_ = nullptr;
        HWND parent = target_ ? target_->GetLayoutWindow() : nullptr;
        if (parent) {
            dividerWindow_ = ::CreateWindowExW(0, L"STATIC", L"", 0x52000011, w0 + kDivider, kTop, 1,
                                               std::max(y0, y1) - kTop, parent, nullptr, nullptr, nullptr);
        }
    }
    Report(target_, right + kRightReserve, bottom);
}

// --- Positions of their own ----------------------------------------------------------------------------------

void CDummyLayout::AddItem(ILayoutItem* item)
{
    if (item) items_.push_back(item);
}

// Moves nothing and ignores the origin; it only measures. An item at (10, 20) of size 100 by 30
// gives a content of 110 by 50, without the reserve of the column layouts. The extents are
// members, so they can grow from one call to the next but never shrink.
void CDummyLayout::Arrange(const POINT*)
{
    for (ILayoutItem* item : items_) {
        const SIZE size = item->GetSize();
        const POINT position = item->GetPosition();
        right_ = std::max(right_, static_cast<int>(position.x + size.cx));
        bottom_ = std::max(bottom_, static_cast<int>(position.y + size.cy));
    }
    Report(target_, right_, bottom_);
}

// --- The factory ---------------------------------------------------------------------------------------------

CLayoutManagerFactory& CLayoutManagerFactory::GetInstance()
{
    return offline::ModuleObjects().layoutManagerFactory;
}

ILayoutManager* CLayoutManagerFactory::CreateLayoutManager(const _bstr_t& name, IApplicationViewLayout* target,
                                                           bool verticalDivider)
{
    // An empty _bstr_t can hold a null pointer, which wcscmp must not get.
    const wchar_t* text = name.length() ? static_cast<const wchar_t*>(name) : L"";
    ILayoutManager* manager = nullptr;
    if (std::wcscmp(text, L"SingleColumnLayout") == 0) {
        manager = new CSingleColumnLayout;
    } else if (std::wcscmp(text, L"DummyLayout") == 0) {
        manager = new CDummyLayout;
    } else if (std::wcscmp(text, L"DoubleColumnLayout") == 0) {
        // Kept under its own type because ILayoutManager has no divider setting; the other layouts
        // ignore the argument.
        auto* columns = new CDoubleColumnLayout;
        columns->SetVerticalDivider(verticalDivider);
        manager = columns;
    }
    if (manager) manager->SetTarget(target);
    return manager;
}
