// Scrolling for a window whose content (its child windows and what it paints) is larger than its client area.
// The owner's message map hands its messages to ProcessScrollMessage first:
//
//     bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
//                               DWORD mapId) override
//     {
//         if (mapId == 0 && scroll_.ProcessScrollMessage(hwnd, message, wParam, lParam, result)) return true;
//         ...
//     }
//
// The content has an extent (SetScrollSize); the scroll bars span it and show the client area as their page, and
// disappear while the client area holds the whole extent. Scrolling moves the child windows with the content and
// paints with the offset as viewport origin. A line is a hundredth and a page a tenth of the extent (at least one
// pixel each). The mouse wheel scrolls vertically when the content is taller than the client area, otherwise
// horizontally, by the system's wheel line count (re-read on WM_SETTINGCHANGE).
#pragma once

#include <windows.h>

namespace winkit {

class ScrollWindow {
public:
    ScrollWindow() = default;
    virtual ~ScrollWindow() = default;
    ScrollWindow(const ScrollWindow&) = delete;
    ScrollWindow& operator=(const ScrollWindow&) = delete;

    // The window that scrolls; ProcessScrollMessage sets it from its first message.
    void SetScrollWindow(HWND hwnd);
    HWND ScrollHandle() const { return scrollHwnd_; }

    // Makes (cx, cy) the extent; the offset goes back to (0, 0) when asked (children move back with it).
    void SetScrollSize(int cx, int cy, bool redraw = true, bool resetOffset = true);
    SIZE GetScrollSize() const { return extent_; }
    SIZE GetScrollLine() const { return line_; }
    SIZE GetScrollPage() const { return page_; }
    SIZE GetClientSize() const { return client_; }
    // Scrolls to (x, y), kept within the extent.
    void SetScrollOffset(int x, int y, bool redraw = true);
    POINT GetScrollOffset() const { return offset_; }
    // Scrolls as little as needed for the rectangle (content coordinates) to lie in the client area, as far as
    // the extent allows; a rectangle larger than the client area shows its top left.
    void ScrollToView(const RECT& rect);
    void ScrollToView(POINT point);

    // The scroll commands (also what the scroll bars and the wheel do).
    void ScrollLineDown() { Scroll(SB_VERT, SB_LINEDOWN); }
    void ScrollLineUp() { Scroll(SB_VERT, SB_LINEUP); }
    void ScrollPageDown() { Scroll(SB_VERT, SB_PAGEDOWN); }
    void ScrollPageUp() { Scroll(SB_VERT, SB_PAGEUP); }
    void ScrollTop() { Scroll(SB_VERT, SB_TOP); }
    void ScrollBottom() { Scroll(SB_VERT, SB_BOTTOM); }
    void ScrollLineRight() { Scroll(SB_HORZ, SB_LINEDOWN); }
    void ScrollLineLeft() { Scroll(SB_HORZ, SB_LINEUP); }
    void ScrollPageRight() { Scroll(SB_HORZ, SB_PAGEDOWN); }
    void ScrollPageLeft() { Scroll(SB_HORZ, SB_PAGEUP); }
    void ScrollAllLeft() { Scroll(SB_HORZ, SB_TOP); }
    void ScrollAllRight() { Scroll(SB_HORZ, SB_BOTTOM); }
    // One scroll-bar action (SB_LINEUP ... SB_BOTTOM, SB_THUMBTRACK / SB_THUMBPOSITION with the track position)
    // on SB_HORZ or SB_VERT.
    void Scroll(int bar, int code, int trackPosition = 0);

    // The system's wheel settings as last read.
    UINT WheelLines() const { return wheelLines_; }
    UINT WheelChars() const { return wheelChars_; }

    // WM_SIZE, WM_HSCROLL, WM_VSCROLL, WM_MOUSEWHEEL, WM_MOUSEHWHEEL, WM_PAINT and WM_SETTINGCHANGE (which also
    // goes on to the window's own handling: false with the settings read).
    bool ProcessScrollMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

protected:
    // Paints the content; the viewport origin is the negative offset.
    virtual void DoPaint(HDC) {}

private:
    void ReadWheelSettings();
    void UpdateBars();
    void Wheel(int delta, bool horizontalWheel);

    HWND scrollHwnd_ = nullptr;
    POINT offset_{0, 0};
    SIZE extent_{0, 0};
    SIZE line_{1, 1};
    SIZE page_{1, 1};
    SIZE client_{0, 0};
    UINT wheelLines_ = 3;
    UINT wheelChars_ = 3;
    int wheelDelta_ = 0;
    int horizontalWheelDelta_ = 0;
    bool updatingBars_ = false;
    bool settingsRead_ = false;
};

}  // namespace winkit
