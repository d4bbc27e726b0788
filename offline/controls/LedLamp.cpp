/*
 * Draws a round lamp whose look depends on two stored values, a colour and a lit flag. The setters
 * store the value and invalidate the window, and the next WM_PAINT draws the circle in the colour
 * ShownColour derives from both.
 */
#include "controls/LedLamp.h"

// May be called before the window exists: the colour is kept and the first paint uses it.
void CLedLamp::SetColour(COLORREF colour)
{
    colour_ = colour;
    if (IsWindow()) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void CLedLamp::SetLit(bool lit)
{
    lit_ = lit;
    if (IsWindow()) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

COLORREF CLedLamp::ShownColour() const
{
    if (lit_) return colour_;
    // Integer division by channel: the default green of 255 shows as 85 when unlit.
    return RGB(GetRValue(colour_) / 3, GetGValue(colour_) / 3, GetBValue(colour_) / 3);
}

winkit::Window::ClassInfo CLedLamp::GetClassInfo() const
{
    // Win32 takes a system colour index plus one as a class background brush; it fills the corners
    // outside the circle.
    return {L"KavorOffline.LedLamp", 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), IDC_ARROW};
}

bool CLedLamp::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD mapId)
{
    if (mapId != 0 || message != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd, &ps);
    RECT client{};
    ::GetClientRect(hwnd, &client);
    HBRUSH brush = ::CreateSolidBrush(ShownColour());
    HPEN pen = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
    // The old objects are selected back before the deletes, since GDI objects must not be deleted
    // while selected.
    HGDIOBJ oldBrush = ::SelectObject(dc, brush);
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    ::Ellipse(dc, client.left + 2, client.top + 2, client.right - 2, client.bottom - 2);
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(brush);
    ::EndPaint(hwnd, &ps);
    result = 0;
    return true;
}
