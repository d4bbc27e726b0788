/*
 * Swallows the splitter's double click and refreshes pane 1 on button release, then leaves the
 * rest to the base class.
 */
#include "shell/FdtSplitterWindow.h"

bool CFdtSplitterWindow::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                              LRESULT& result, DWORD mapId)
{
    if (mapId == 0) {
        if (message == WM_LBUTTONDBLCLK) {
            result = 0;
            return true;
        }
        if (message == WM_LBUTTONUP) {
            HWND view = GetPane(1);
            if (view && ::IsWindow(view)) {
                ::ShowWindow(view, SW_HIDE);
                ::ShowWindow(view, SW_SHOW);
            }
        }
    }
    // A button release comes here too, so the base class still sees it.
    return winkit::SplitterWindow::ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId);
}
