// The scroll window on a real window with child windows: extent and steps, bars only while the content exceeds
// the client area, commands, the scroll bars' own messages, the wheel, the content moving with its children,
// painting with the offset, and ScrollToView.
#include <windows.h>

#include <gtest/gtest.h>

#include "winkit/ScrollWindow.h"
#include "winkit/Window.h"

namespace {

class CScrollPanel : public winkit::Window, public winkit::ScrollWindow {
public:
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override
    {
        return mapId == 0 && ProcessScrollMessage(hwnd, message, wParam, lParam, result);
    }
    void DoPaint(HDC dc) override
    {
        POINT origin{};
        ::GetViewportOrgEx(dc, &origin);
        paintedOrigin = origin;
        ++paints;
    }
    POINT paintedOrigin{1, 1};
    int paints = 0;
};

// One visible top-level window for the whole program: under Xvfb destroying a visible top-level window waits for
// the window manager, a child window goes at once.
HWND Desk()
{
    static HWND desk = ::CreateWindowExW(0, L"STATIC", L"desk", WS_POPUP | WS_VISIBLE, 0, 0, 2100, 1100, nullptr,
                                         nullptr, nullptr, nullptr);
    return desk;
}

// A panel of a given client size (no frame, so client and window sizes agree), with a child at (10, 10) and one
// at the content's bottom right.
struct ScrollFixture {
    ScrollFixture(int width = 200, int height = 100)
    {
        RECT rect{0, 0, width, height};
        panel.Create(Desk(), rect, L"scroll", WS_CHILD | WS_VISIBLE);
        first = ::CreateWindowExW(0, L"STATIC", L"first", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, panel.Handle(),
                                  nullptr, nullptr, nullptr);
        last = ::CreateWindowExW(0, L"STATIC", L"last", WS_CHILD | WS_VISIBLE, 900, 480, 50, 20, panel.Handle(),
                                 nullptr, nullptr, nullptr);
    }
    ~ScrollFixture() { panel.DestroyWindow(); }

    POINT At(HWND child) const
    {
        RECT rect{};
        ::GetWindowRect(child, &rect);
        POINT point{rect.left, rect.top};
        ::ScreenToClient(panel.Handle(), &point);
        return point;
    }
    bool BarShown(DWORD style) const { return (::GetWindowLongW(panel.Handle(), GWL_STYLE) & style) != 0; }

    CScrollPanel panel;
    HWND first = nullptr;
    HWND last = nullptr;
};

void ExpectOffset(const winkit::ScrollWindow& scroll, int x, int y)
{
    EXPECT_EQ(x, scroll.GetScrollOffset().x);
    EXPECT_EQ(y, scroll.GetScrollOffset().y);
}

TEST(ScrollWindowTest, TheExtentSetsStepsAndBarsAndResetsTheOffset)
{
    ScrollFixture f;
    f.panel.SetScrollSize(950, 500);
    EXPECT_EQ(9, f.panel.GetScrollLine().cx);
    EXPECT_EQ(5, f.panel.GetScrollLine().cy);
    EXPECT_EQ(95, f.panel.GetScrollPage().cx);
    EXPECT_EQ(50, f.panel.GetScrollPage().cy);
    EXPECT_TRUE(f.BarShown(WS_VSCROLL));
    EXPECT_TRUE(f.BarShown(WS_HSCROLL));
    // The bars take their room from the client area, which is their page.
    RECT client{};
    ::GetClientRect(f.panel.Handle(), &client);
    EXPECT_EQ(client.right, f.panel.GetClientSize().cx);
    EXPECT_EQ(client.bottom, f.panel.GetClientSize().cy);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    ASSERT_TRUE(::GetScrollInfo(f.panel.Handle(), SB_VERT, &info));
    EXPECT_EQ(0, info.nMin);
    EXPECT_EQ(499, info.nMax);
    EXPECT_EQ(static_cast<UINT>(client.bottom), info.nPage);

    f.panel.ScrollPageDown();
    ExpectOffset(f.panel, 0, 50);
    // A new extent goes back to the top left, and the children with it.
    f.panel.SetScrollSize(950, 500);
    ExpectOffset(f.panel, 0, 0);
    EXPECT_EQ(10, f.At(f.first).y);

    // Small contents have steps of at least one pixel and no bars.
    f.panel.SetScrollSize(50, 5);
    EXPECT_EQ(1, f.panel.GetScrollLine().cx);
    EXPECT_EQ(1, f.panel.GetScrollPage().cy);
    EXPECT_FALSE(f.BarShown(WS_VSCROLL));
    EXPECT_FALSE(f.BarShown(WS_HSCROLL));
    f.panel.ScrollLineDown();
    ExpectOffset(f.panel, 0, 0);
}

TEST(ScrollWindowTest, CommandsAndBarsMoveTheChildrenWithinTheExtent)
{
    ScrollFixture f;
    f.panel.SetScrollSize(950, 500);
    const SIZE client = f.panel.GetClientSize();
    struct Row {
        void (winkit::ScrollWindow::*command)();
        int x, y;
    } rows[] = {
        {&winkit::ScrollWindow::ScrollLineDown, 0, 5},
        {&winkit::ScrollWindow::ScrollPageDown, 0, 55},
        {&winkit::ScrollWindow::ScrollLineUp, 0, 50},
        {&winkit::ScrollWindow::ScrollLineRight, 9, 50},
        {&winkit::ScrollWindow::ScrollPageRight, 104, 50},
        {&winkit::ScrollWindow::ScrollPageLeft, 9, 50},
        {&winkit::ScrollWindow::ScrollBottom, 9, 500 - client.cy},
        {&winkit::ScrollWindow::ScrollAllRight, 950 - client.cx, 500 - client.cy},
        {&winkit::ScrollWindow::ScrollPageDown, 950 - client.cx, 500 - client.cy},
        {&winkit::ScrollWindow::ScrollTop, 950 - client.cx, 0},
        {&winkit::ScrollWindow::ScrollAllLeft, 0, 0},
        {&winkit::ScrollWindow::ScrollPageUp, 0, 0},
    };
    for (const Row& row : rows) {
        (f.panel.*row.command)();
        ExpectOffset(f.panel, row.x, row.y);
        EXPECT_EQ(10 - row.x, f.At(f.first).x);
        EXPECT_EQ(10 - row.y, f.At(f.first).y);
    }

    // The scroll bars' own messages, as the bar sends them.
    ::SendMessageW(f.panel.Handle(), WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    ExpectOffset(f.panel, 0, 5);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_POS;
    ::GetScrollInfo(f.panel.Handle(), SB_VERT, &info);
    EXPECT_EQ(5, info.nPos);
    ::SendMessageW(f.panel.Handle(), WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 300), 0);
    ExpectOffset(f.panel, 300, 5);
    ::SendMessageW(f.panel.Handle(), WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    // The last child is in reach: its bottom edge lies inside the client area.
    EXPECT_LE(f.At(f.last).y + 20, client.cy);
}

TEST(ScrollWindowTest, TheWheelScrollsTheLongWayAndRereadsTheSystemsSettings)
{
    ScrollFixture f;
    const UINT lines = f.panel.WheelLines();
    UINT system = 0;
    ::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &system, 0);
    EXPECT_EQ(system, lines);

    // Taller than the window: the wheel goes down, a notch of lines at a time; half notches add up.
    f.panel.SetScrollSize(150, 500);
    ::SendMessageW(f.panel.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    ExpectOffset(f.panel, 0, static_cast<int>(lines) * 5);
    ::SendMessageW(f.panel.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA / 2), 0);
    ExpectOffset(f.panel, 0, static_cast<int>(lines) * 5);
    ::SendMessageW(f.panel.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA / 2), 0);
    ExpectOffset(f.panel, 0, 0);

    // Only wider: the same wheel goes sideways.
    f.panel.SetScrollSize(950, 50);
    ::SendMessageW(f.panel.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    ExpectOffset(f.panel, static_cast<int>(lines) * 9, 0);

    // A changed setting counts after WM_SETTINGCHANGE.
    ASSERT_TRUE(::SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 1, nullptr, 0));
    ::SendMessageW(f.panel.Handle(), WM_SETTINGCHANGE, SPI_SETWHEELSCROLLLINES, 0);
    EXPECT_EQ(1u, f.panel.WheelLines());
    ::SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, system, nullptr, 0);
    f.panel.SetScrollSize(150, 500);
    ::SendMessageW(f.panel.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    ExpectOffset(f.panel, 0, 5);
}

TEST(ScrollWindowTest, ScrollToViewShowsTheRectangleAndPaintingFollowsTheOffset)
{
    ScrollFixture f;
    f.panel.SetScrollSize(950, 500);
    const SIZE client = f.panel.GetClientSize();
    RECT last{900, 480, 950, 500};
    f.panel.ScrollToView(last);
    ExpectOffset(f.panel, 950 - client.cx, 500 - client.cy);
    // Already visible: nothing moves.
    RECT visible{900, 490, 910, 495};
    f.panel.ScrollToView(visible);
    ExpectOffset(f.panel, 950 - client.cx, 500 - client.cy);
    RECT first{10, 10, 60, 30};
    f.panel.ScrollToView(first);
    ExpectOffset(f.panel, 10, 10);

    ::InvalidateRect(f.panel.Handle(), nullptr, TRUE);
    ::UpdateWindow(f.panel.Handle());
    EXPECT_GT(f.panel.paints, 0);
    EXPECT_EQ(-10, f.panel.paintedOrigin.x);
    EXPECT_EQ(-10, f.panel.paintedOrigin.y);

    // A smaller window keeps the offset inside the extent; a larger one than the content scrolls back.
    ::SetWindowPos(f.panel.Handle(), nullptr, 0, 0, 2000, 1000, SWP_NOMOVE | SWP_NOZORDER);
    ExpectOffset(f.panel, 0, 0);
    EXPECT_EQ(10, f.At(f.first).x);
}

}  // namespace
