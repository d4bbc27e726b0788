// The etched horizontal line after a caption: a "STATIC" window that paints itself, a shadow line over a
// highlight line across its middle.
#pragma once

#include <windows.h>

#include "winkit/Window.h"

class CSeparator : public winkit::ContainedWindow {
public:
    CSeparator() : winkit::ContainedWindow(this, 0) {}
    ~CSeparator() override = default;

    // Creates the window (class "STATIC"), routed to this object from its first message.
    HWND Create(HWND parent, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE);

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    // WM_PAINT: paints through WM_PRINT with the paint device context.
    void OnPaint(HWND hwnd);
    // WM_PRINT, WM_PRINTCLIENT: the button-face background and the two lines.
    void Paint(HWND hwnd, HDC dc);
};
