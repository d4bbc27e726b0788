/*
 * Paints a two-tone horizontal line on a static control. WM_PAINT is turned into a WM_PRINT
 * message sent to the same window, so screen painting and printing into a foreign device context
 * both end in Paint.
 */
#include "controls/Separator.h"

HWND CSeparator::Create(HWND parent, const RECT& rect, DWORD style)
{
    // The qualified name is needed because this class's own Create hides the base class's.
    return winkit::ContainedWindow::Create(L"STATIC", parent, rect, L"", style);
}

bool CSeparator::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM, LRESULT& result, DWORD)
{
    switch (message) {
    case WM_PAINT:
        OnPaint(hwnd);
        result = 0;
        return true;
    case WM_PRINT:
    case WM_PRINTCLIENT:
        Paint(hwnd, reinterpret_cast<HDC>(wParam));
        result = 0;
        return true;
    case WM_ERASEBKGND:
        result = 1;  // the painting fills the whole client rectangle
        return true;
    default:
        return false;
    }
}

void CSeparator::OnPaint(HWND hwnd)
{
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(hwnd, &paint);
    if (dc) ::SendMessageW(hwnd, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    ::EndPaint(hwnd, &paint);
}

// The brushes belong to the system and must not be deleted.
void CSeparator::Paint(HWND hwnd, HDC dc)
{
    if (!dc) return;
    RECT rc{};
    ::GetClientRect(hwnd, &rc);
    ::FillRect(dc, &rc, ::GetSysColorBrush(COLOR_BTNFACE));
    // In a client area 20 pixels high, y is 19 / 2 = 9: the shadow takes row 9 and the highlight
    // row 10.
    const int y = rc.top + (rc.bottom - rc.top - 1) / 2;
    // At a width of 4 or less the two-pixel margins leave no line, only the background.
    if (rc.right - 2 <= rc.left + 2) return;
    RECT shadow{rc.left + 2, y, rc.right - 2, y + 1};
    RECT highlight{rc.left + 2, y + 1, rc.right - 2, y + 2};
    ::FillRect(dc, &shadow, ::GetSysColorBrush(COLOR_BTNSHADOW));
    ::FillRect(dc, &highlight, ::GetSysColorBrush(COLOR_BTNHIGHLIGHT));
}
