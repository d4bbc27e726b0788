/*
 * Keeps a window's view onto content larger than its client area: an offset in pixels, clamped so
 * the view stays within the content, and scroll bars that mirror it. Messages enter through
 * ProcessScrollMessage; bar commands, wheel turns and requests to show a rectangle each work out a
 * target position and hand it to SetScrollOffset, which alone clamps, stores and moves the pixels.
 * UpdateBars writes range, page and position to the bars and measures the client area that the
 * clamping relies on. Painting shifts the device context by the offset, so DoPaint draws in
 * content coordinates.
 */
#include "winkit/ScrollWindow.h"

#include <algorithm>

namespace winkit {

namespace {

int AtLeastOne(int value)
{
    return value < 1 ? 1 : value;
}

}  // namespace

void ScrollWindow::SetScrollWindow(HWND hwnd)
{
    scrollHwnd_ = hwnd;
    if (!settingsRead_) ReadWheelSettings();
    RECT rect{};
    if (scrollHwnd_ && ::GetClientRect(scrollHwnd_, &rect)) client_ = {rect.right, rect.bottom};
}

void ScrollWindow::ReadWheelSettings()
{
    // Set even when a query below fails, so SetScrollWindow does not ask again; a failed query
    // leaves the member's earlier value in place. WM_SETTINGCHANGE reads both afresh.
    settingsRead_ = true;
    UINT lines = 3;
    if (::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) wheelLines_ = lines;
    UINT chars = 3;
    if (::SystemParametersInfoW(SPI_GETWHEELSCROLLCHARS, 0, &chars, 0)) wheelChars_ = chars;
}

void ScrollWindow::SetScrollSize(int cx, int cy, bool redraw, bool resetOffset)
{
    extent_ = {std::max(cx, 0), std::max(cy, 0)};
    // Steps scale with the content: an extent of 2500 gives lines of 25 and pages of 250, while
    // one of 50 would give a line of 0 and is raised to 1 so that a line step still moves.
    line_ = {AtLeastOne(extent_.cx / 100), AtLeastOne(extent_.cy / 100)};
    page_ = {AtLeastOne(extent_.cx / 10), AtLeastOne(extent_.cy / 10)};
    if (resetOffset) SetScrollOffset(0, 0, redraw);
    UpdateBars();
    // The bars may have changed the client area: keep the offset within the extent.
    SetScrollOffset(offset_.x, offset_.y, redraw);
    if (redraw && scrollHwnd_) ::InvalidateRect(scrollHwnd_, nullptr, TRUE);
}

void ScrollWindow::UpdateBars()
{
    // SetScrollInfo can show or hide a bar, which resizes the client area and sends WM_SIZE back
    // into ProcessScrollMessage before it returns. The flag stops that nested message from
    // starting another update.
    if (!scrollHwnd_ || updatingBars_) return;
    updatingBars_ = true;
    // Showing one bar narrows the client area, which may call for the other: twice settles it.
    for (int round = 0; round < 2; ++round) {
        RECT rect{};
        ::GetClientRect(scrollHwnd_, &rect);
        client_ = {rect.right, rect.bottom};
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        // The range includes its last value, hence the minus 1. With extent 1000 and client 300,
        // the bar's furthest position is 999 - 300 + 1 = 700, the same maximum that
        // SetScrollOffset computes.
        info.nMax = extent_.cx > 0 ? extent_.cx - 1 : 0;
        info.nPage = static_cast<UINT>(extent_.cx > 0 ? client_.cx : 0);
        info.nPos = offset_.x;
        ::SetScrollInfo(scrollHwnd_, SB_HORZ, &info, TRUE);
        info.nMax = extent_.cy > 0 ? extent_.cy - 1 : 0;
        info.nPage = static_cast<UINT>(extent_.cy > 0 ? client_.cy : 0);
        info.nPos = offset_.y;
        ::SetScrollInfo(scrollHwnd_, SB_VERT, &info, TRUE);
    }
    RECT rect{};
    ::GetClientRect(scrollHwnd_, &rect);
    client_ = {rect.right, rect.bottom};
    updatingBars_ = false;
}

void ScrollWindow::SetScrollOffset(int x, int y, bool redraw)
{
    // Content smaller than the client area gives a negative difference; the maximum is then 0,
    // which pins the offset to the start.
    const int maxX = std::max(0, static_cast<int>(extent_.cx - client_.cx));
    const int maxY = std::max(0, static_cast<int>(extent_.cy - client_.cy));
    x = std::min(std::max(x, 0), maxX);
    y = std::min(std::max(y, 0), maxY);
    // Old minus new, because the pixels move against the offset: going from 100 to 140 gives -40,
    // which shifts the picture towards the start.
    const int dx = offset_.x - x;
    const int dy = offset_.y - y;
    offset_ = {x, y};
    // Without a window the clamped offset is still stored; UpdateBars passes it to the bars later.
    if (!scrollHwnd_) return;
    if (dx || dy) {
        UINT flags = SW_SCROLLCHILDREN;
        if (redraw) flags |= SW_INVALIDATE | SW_ERASE;
        ::ScrollWindowEx(scrollHwnd_, dx, dy, nullptr, nullptr, nullptr, nullptr, flags);
    }
    if (dx) ::SetScrollPos(scrollHwnd_, SB_HORZ, offset_.x, redraw);
    if (dy) ::SetScrollPos(scrollHwnd_, SB_VERT, offset_.y, redraw);
}

void ScrollWindow::ScrollToView(const RECT& rect)
{
    int x = offset_.x;
    if (rect.left < offset_.x) {
        x = rect.left;
    } else if (rect.right > offset_.x + client_.cx) {
        // Moves just far enough to bring the far edge in. At offset 100 with client 300, a
        // rectangle from 450 to 500 gives min(200, 450) = 200. One from 450 to 900 does not fit,
        // so min(600, 450) = 450 shows its near edge instead.
        x = std::min(static_cast<int>(rect.right - client_.cx), static_cast<int>(rect.left));
    }
    int y = offset_.y;
    if (rect.top < offset_.y) {
        y = rect.top;
    } else if (rect.bottom > offset_.y + client_.cy) {
        y = std::min(static_cast<int>(rect.bottom - client_.cy), static_cast<int>(rect.top));
    }
    SetScrollOffset(x, y, true);
}

void ScrollWindow::ScrollToView(POINT point)
{
    RECT rect{point.x, point.y, point.x, point.y};
    ScrollToView(rect);
}

void ScrollWindow::Scroll(int bar, int code, int trackPosition)
{
    const bool vertical = bar == SB_VERT;
    const int current = vertical ? offset_.y : offset_.x;
    const int line = vertical ? line_.cy : line_.cx;
    const int page = vertical ? page_.cy : page_.cx;
    const int extent = vertical ? extent_.cy : extent_.cx;
    int target = current;
    switch (code) {
    case SB_LINEUP: target = current - line; break;
    case SB_LINEDOWN: target = current + line; break;
    case SB_PAGEUP: target = current - page; break;
    case SB_PAGEDOWN: target = current + page; break;
    case SB_TOP: target = 0; break;
    // Deliberately beyond the last valid offset; SetScrollOffset cuts it back to extent minus
    // client, as it does for steps past either end.
    case SB_BOTTOM: target = extent; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: target = trackPosition; break;
    default: return;
    }
    if (vertical) {
        SetScrollOffset(offset_.x, target, true);
    } else {
        SetScrollOffset(target, offset_.y, true);
    }
}

void ScrollWindow::Wheel(int delta, bool horizontalWheel)
{
    int& accumulated = horizontalWheel ? horizontalWheelDelta_ : wheelDelta_;
    accumulated += delta;
    // Fine-grained wheels send parts of a notch, so the remainder is kept: deltas of 50, 50 and 50
    // add up to 150, which scrolls one notch of 120 and leaves 30. Division truncates towards
    // zero, so negative turns behave alike.
    const int notches = accumulated / WHEEL_DELTA;
    if (notches == 0) return;
    accumulated -= notches * WHEEL_DELTA;
    // The plain wheel scrolls the content's long way: down when it is taller than the window, else sideways.
    const bool vertical = !horizontalWheel && extent_.cy > client_.cy;
    const int bar = vertical ? SB_VERT : SB_HORZ;
    const UINT count = horizontalWheel ? wheelChars_ : wheelLines_;
    // A notch forward (positive) goes up (left); the horizontal wheel's positive notch goes right.
    const bool forward = horizontalWheel ? notches > 0 : notches < 0;  // towards the end of the content
    const int steps = notches < 0 ? -notches : notches;
    // Must come before the cast to int below: this setting is the largest UINT, which would become
    // -1 and reverse the direction.
    if (count == WHEEL_PAGESCROLL) {
        for (int i = 0; i < steps; ++i) Scroll(bar, forward ? SB_PAGEDOWN : SB_PAGEUP);
        return;
    }
    const int line = vertical ? line_.cy : line_.cx;
    const int distance = steps * static_cast<int>(count) * line;
    if (vertical) {
        SetScrollOffset(offset_.x, offset_.y + (forward ? distance : -distance), true);
    } else {
        SetScrollOffset(offset_.x + (forward ? distance : -distance), offset_.y, true);
    }
}

// Returns true when the message is dealt with and result holds the answer; false means the caller
// carries on with its own handling, even where some work was done here.
bool ScrollWindow::ProcessScrollMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (!scrollHwnd_) SetScrollWindow(hwnd);
    switch (message) {
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) return false;
        // Needed when this message arrives from within UpdateBars: the call below then returns at
        // once, and the clamping uses this size.
        client_ = {LOWORD(lParam), HIWORD(lParam)};
        UpdateBars();
        SetScrollOffset(offset_.x, offset_.y, true);
        result = 0;
        return false;  // the window may arrange itself too
    case WM_VSCROLL:
    case WM_HSCROLL: {
        // A scroll-bar control of the window sends these too: those belong to that control.
        if (lParam) return false;
        const int bar = message == WM_VSCROLL ? SB_VERT : SB_HORZ;
        int track = HIWORD(wParam);
        const int code = LOWORD(wParam);
        if (code == SB_THUMBTRACK) {
            // The 32-bit track position of the drag; the message carries only 16 bits of it.
            SCROLLINFO info{};
            info.cbSize = sizeof(info);
            info.fMask = SIF_TRACKPOS;
            if (::GetScrollInfo(hwnd, bar, &info)) track = info.nTrackPos;
        }
        Scroll(bar, code, track);
        result = 0;
        return true;
    }
    case WM_MOUSEWHEEL:
        // The cast to short restores the sign: a high word of 0xFF88 is -120, not 65416.
        Wheel(static_cast<short>(HIWORD(wParam)), false);
        result = 0;
        return true;
    case WM_MOUSEHWHEEL:
        Wheel(static_cast<short>(HIWORD(wParam)), true);
        result = 0;
        return true;
    case WM_SETTINGCHANGE:
        ReadWheelSettings();
        return false;
    case WM_PAINT: {
        if (wParam) {
            // A nonzero wParam is taken as a device context supplied by the sender, so its origin
            // is put back after painting and BeginPaint is not used.
            HDC dc = reinterpret_cast<HDC>(wParam);
            POINT previous{};
            ::SetViewportOrgEx(dc, -offset_.x, -offset_.y, &previous);
            DoPaint(dc);
            ::SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
        } else {
            PAINTSTRUCT paint{};
            HDC dc = ::BeginPaint(hwnd, &paint);
            ::SetViewportOrgEx(dc, -offset_.x, -offset_.y, nullptr);
            DoPaint(dc);
            ::EndPaint(hwnd, &paint);
        }
        result = 0;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace winkit
