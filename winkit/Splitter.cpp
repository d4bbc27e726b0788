/*
 * Keeps two child windows side by side with a draggable bar between them. The bar is held both as
 * a pixel position and as a share of the width: setting a position while there is a width records
 * the share, and WM_SIZE derives the position back from a known share. Position, share and pane
 * changes all end in UpdateLayout, which sizes and shows the panes. A drag runs from button down
 * through mouse moves to EndDrag, and either moves the panes at each step or only inverts a strip
 * until release.
 */
#include "winkit/Splitter.h"

#include <windowsx.h>

#include <algorithm>

namespace winkit {

Window::ClassInfo SplitterWindow::GetClassInfo() const
{
    // CS_DBLCLKS is needed for WM_LBUTTONDBLCLK, which puts the bar back in the middle.
    return {L"winkit.Splitter", CS_DBLCLKS, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), IDC_ARROW};
}

int SplitterWindow::ClientWidth() const
{
    RECT rc{};
    if (hwnd_) ::GetClientRect(hwnd_, &rc);
    return rc.right - rc.left;
}

void SplitterWindow::SetPane(int pane, HWND window)
{
    if (pane != 0 && pane != 1) return;
    panes_[pane] = window;
    UpdateLayout();
}

HWND SplitterWindow::GetPane(int pane) const
{
    return (pane == 0 || pane == 1) ? panes_[pane] : nullptr;
}

// Leaves the old share in place when there is no width to divide by or the position is still
// waiting (-1).
void SplitterWindow::RememberProportion()
{
    int width = ClientWidth();
    if (width > 0 && position_ >= 0) {
        proportion_ = static_cast<double>(position_) / width;
        proportionKnown_ = true;
    }
}

int SplitterWindow::PositionForWidth(int width) const
{
    // Truncated; the small addition keeps a product that is whole in exact arithmetic (a share taken from a
    // position: 198/400 of 800) whole under the i686 flavour's x87 arithmetic too. A share of whole pixels lies
    // at least 1/32767 away from the next whole number, far beyond it.
    int position = static_cast<int>(width * proportion_ + 1e-9);
    // The whole bar must stay inside: at width 400 a share of 1.0 gives 400, cut to 396. A
    // splitter narrower than the bar gets 0.
    return std::max(0, std::min(position, std::max(0, width - kBarWidth)));
}

void SplitterWindow::SetSplitterPos(int position)
{
    int width = ClientWidth();
    if (width <= 0) {
        // Without a width there is no share to take: the position waits for the first width (the middle then
        // becomes a share; a pixel position is kept as it is).
        position_ = position < 0 ? -1 : position;
        // With no share known, WM_SIZE does not overwrite the waiting position.
        proportionKnown_ = false;
        UpdateLayout();
        return;
    }
    // At width 400 the middle is (400 - 4) / 2 = 198, remembered as the share 0.495.
    if (position < 0) position = (width - kBarWidth) / 2;
    position_ = std::max(0, std::min(position, std::max(0, width - kBarWidth)));
    RememberProportion();
    UpdateLayout();
}

void SplitterWindow::SetSplitterProportion(double proportion)
{
    // The share is stored as given, not recomputed from the clamped pixel position, so 1.0 keeps
    // the bar at the right edge at every width.
    proportion_ = std::max(0.0, std::min(proportion, 1.0));
    proportionKnown_ = true;
    int width = ClientWidth();
    position_ = width > 0 ? PositionForWidth(width) : -1;
    UpdateLayout();
}

void SplitterWindow::SetSinglePaneMode(int pane)
{
    singlePane_ = (pane == 0 || pane == 1) ? pane : kNoPane;
    UpdateLayout();
}

RECT SplitterWindow::GetBarRect() const
{
    RECT rc{};
    if (!hwnd_ || singlePane_ != kNoPane || position_ < 0) return rc;
    ::GetClientRect(hwnd_, &rc);
    rc.left = position_;
    rc.right = position_ + kBarWidth;
    return rc;
}

void SplitterWindow::UpdateLayout()
{
    if (!hwnd_) return;
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    int width = client.right, height = client.bottom;
    if (singlePane_ != kNoPane) {
        // 1 - singlePane_ is the index of the other pane.
        HWND shown = panes_[singlePane_], hidden = panes_[1 - singlePane_];
        if (hidden && ::IsWindow(hidden)) ::ShowWindow(hidden, SW_HIDE);
        if (shown && ::IsWindow(shown)) {
            ::SetWindowPos(shown, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
            ::ShowWindow(shown, SW_SHOWNA);
        }
        return;
    }
    // Runs once a width exists; a position that is already set is left alone here.
    if (width > 0 && position_ < 0) {
        // The first width: a share waiting for it, else the middle, which becomes the share.
        if (proportionKnown_) {
            position_ = PositionForWidth(width);
        } else {
            position_ = std::max(0, (width - kBarWidth) / 2);
            RememberProportion();
        }
    }
    int left = std::max(0, std::min(position_, std::max(0, width - kBarWidth)));
    if (panes_[0] && ::IsWindow(panes_[0])) {
        ::SetWindowPos(panes_[0], nullptr, 0, 0, left, height, SWP_NOZORDER | SWP_NOACTIVATE);
        ::ShowWindow(panes_[0], SW_SHOWNA);
    }
    if (panes_[1] && ::IsWindow(panes_[1])) {
        // With the bar at 198 in a width of 400, the right pane starts at 202 and is 198 wide.
        int x = left + kBarWidth;
        ::SetWindowPos(panes_[1], nullptr, x, 0, std::max(0, width - x), height, SWP_NOZORDER | SWP_NOACTIVATE);
        ::ShowWindow(panes_[1], SW_SHOWNA);
    }
    RECT bar = GetBarRect();
    ::InvalidateRect(hwnd_, &bar, TRUE);
}

bool SplitterWindow::IsOverBar(int x, int y) const
{
    RECT bar = GetBarRect();
    POINT pt{x, y};
    return ::PtInRect(&bar, pt) != FALSE;
}

// Inverting the same strip a second time restores the pixels, so each drawing must be paired with
// one at the same position to erase it.
void SplitterWindow::DrawGhostBar(int position)
{
    if (position < 0) return;
    // The bar moves over the panes: its DC must not clip the children away (GetDC would, as the splitter
    // clips its children).
    HDC dc = ::GetDCEx(hwnd_, nullptr, DCX_CACHE | DCX_CLIPSIBLINGS);
    if (!dc) return;
    RECT rc{};
    ::GetClientRect(hwnd_, &rc);
    ::PatBlt(dc, position, 0, kBarWidth, rc.bottom, DSTINVERT);
    ::ReleaseDC(hwnd_, dc);
}

void SplitterWindow::EndDrag(bool apply)
{
    if (!dragging_) return;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that handler would
    // otherwise end the drag a second time.
    dragging_ = false;
    if (!fullDrag_) {
        // Erases the strip before the panes move, while the pixels under it are still those it
        // inverted. In full drag the moves have already set the position, so apply changes
        // nothing.
        DrawGhostBar(ghostPosition_);
        if (apply && ghostPosition_ >= 0) SetSplitterPos(ghostPosition_);
    }
    ghostPosition_ = -1;
    if (::GetCapture() == hwnd_) ::ReleaseCapture();
}

bool SplitterWindow::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                          DWORD mapId)
{
    if (mapId != 0) return false;
    switch (message) {
    case WM_SIZE:
        // Working from the share rather than the last pixel position keeps rounding from adding up
        // over many resizes. A zero width, as when minimized, leaves the position as it was.
        if (proportionKnown_ && LOWORD(lParam) > 0) position_ = PositionForWidth(LOWORD(lParam));
        UpdateLayout();
        result = 0;
        return true;
    case WM_ERASEBKGND:
        // Reports the background as erased; WM_PAINT fills it, which avoids flicker.
        result = 1;
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        RECT client{};
        ::GetClientRect(hwnd, &client);
        // Only what the panes leave open: the bar, or all of it while a pane is missing.
        ::FillRect(dc, &ps.rcPaint, ::GetSysColorBrush(COLOR_BTNFACE));
        ::EndPaint(hwnd, &ps);
        result = 0;
        return true;
    }
    case WM_SETCURSOR:
        // wParam names the window under the cursor, so a pane's own cursor is left to the pane.
        if (reinterpret_cast<HWND>(wParam) == hwnd && LOWORD(lParam) == HTCLIENT) {
            POINT pt;
            ::GetCursorPos(&pt);
            ::ScreenToClient(hwnd, &pt);
            if (IsOverBar(pt.x, pt.y)) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
                result = TRUE;
                return true;
            }
        }
        return false;
    case WM_LBUTTONDOWN: {
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        if (IsOverBar(x, y)) {
            ::SetCapture(hwnd);
            dragging_ = true;
            // Keeps the bar under the grabbed point: pressed at 200 with the bar at 198 the offset
            // is 2, and a move to 250 puts the bar at 248.
            dragOffset_ = x - position_;
            ghostPosition_ = position_;
            if (!fullDrag_) DrawGhostBar(ghostPosition_);
        }
        result = 0;
        return true;
    }
    case WM_MOUSEMOVE:
        if (dragging_) {
            int width = ClientWidth();
            // With the mouse captured, x can be negative or beyond the width, hence the signed
            // macro and the clamp.
            int position = std::max(0, std::min(GET_X_LPARAM(lParam) - dragOffset_, std::max(0, width - kBarWidth)));
            if (fullDrag_) {
                SetSplitterPos(position);
            } else if (position != ghostPosition_) {
                // Erase at the old place, then draw at the new one; an unchanged position is
                // skipped.
                DrawGhostBar(ghostPosition_);
                ghostPosition_ = position;
                DrawGhostBar(ghostPosition_);
            }
        }
        result = 0;
        return true;
    case WM_LBUTTONUP:
        EndDrag(true);
        result = 0;
        return true;
    case WM_CAPTURECHANGED:
        // Capture taken by another window cancels the drag without applying the strip's position.
        if (dragging_ && reinterpret_cast<HWND>(lParam) != hwnd) EndDrag(false);
        return false;
    case WM_KEYDOWN:
        if (dragging_ && wParam == VK_ESCAPE) {
            EndDrag(false);
            result = 0;
            return true;
        }
        return false;
    case WM_LBUTTONDBLCLK:
        if (IsOverBar(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) SetSplitterPos(-1);
        result = 0;
        return true;
    case WM_SETFOCUS: {
        // The splitter passes focus on to the left pane, or to the right one when only that is
        // shown.
        HWND pane = panes_[singlePane_ == 1 ? 1 : 0];
        if (pane && ::IsWindow(pane) && ::IsWindowVisible(pane)) ::SetFocus(pane);
        result = 0;
        return true;
    }
    case WM_NOTIFY:
    case WM_COMMAND: {
        HWND parent = ::GetParent(hwnd);
        // Sent synchronously, so the parent's answer goes back to the pane as the result.
        result = parent ? ::SendMessageW(parent, message, wParam, lParam) : 0;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace winkit
