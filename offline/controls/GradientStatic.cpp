/*
 * Paints a static window as a left-to-right colour run with its text on top, by answering WM_PAINT
 * for the subclassed window and leaving other messages to it. Paint fills 255 strips, taking edges
 * from StripSpan and colours from StripColour, then draws the window text in a bold copy of its
 * font.
 */
#include "controls/GradientStatic.h"

namespace {

// Paint passes k from 0 to 254, so the last strip stops just short of the end colour: from 32 to
// 140, k = 254 gives 139.
int Channel(int start, int end, int k)
{
    return static_cast<int>(start + static_cast<double>(k) * (end - start) / 255.0);
}

}  // namespace

CGradientStaticT::CGradientStaticT()
    : start_(::GetSysColor(COLOR_ACTIVECAPTION)), end_(::GetSysColor(COLOR_BTNFACE)),
      text_(::GetSysColor(COLOR_CAPTIONTEXT))
{
}

CGradientStaticT::~CGradientStaticT()
{
    // Messages must stop reaching this object before it goes.
    if (window_.IsWindow()) window_.Unsubclass();
    if (bold_) ::DeleteObject(bold_);
}

bool CGradientStaticT::Subclass(HWND hwnd)
{
    return window_.Subclass(hwnd);
}

COLORREF CGradientStaticT::StripColour(COLORREF start, COLORREF end, int k)
{
    return RGB(Channel(GetRValue(start), GetRValue(end), k), Channel(GetGValue(start), GetGValue(end), k),
               Channel(GetBValue(start), GetBValue(end), k));
}

void CGradientStaticT::StripSpan(int width, int k, int& from, int& to)
{
    // At width 400 strip 0 spans 0 to 1 and strip 1 spans 1 to 3. Neighbours share an edge, so no
    // gap opens; below 255 pixels some strips are empty.
    const double w = width / 255.0;
    from = static_cast<int>(w * k);
    to = static_cast<int>(w * (k + 1));
}

bool CGradientStaticT::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD mapId)
{
    if (mapId != 0 || message != WM_PAINT) return false;
    Paint(hwnd);
    result = 0;
    return true;
}

void CGradientStaticT::Paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd, &ps);
    RECT client{};
    ::GetClientRect(hwnd, &client);
    for (int k = 0; k < 255; ++k) {
        int from = 0, to = 0;
        StripSpan(client.right - client.left, k, from, to);
        RECT strip{client.left + from, client.top, client.left + to, client.bottom};
        COLORREF previous = ::SetBkColor(dc, StripColour(start_, end_, k));
        ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &strip, L"", 0, nullptr);
        ::SetBkColor(dc, previous);
    }
    ::SetTextColor(dc, text_);
    // Made once and kept until the destructor, so the window's font has to be set before the first
    // paint.
    if (!bold_) {
        auto font = reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0));
        LOGFONTW description{};
        if (::GetObjectW(font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT), sizeof description,
                         &description)) {
            description.lfWeight = FW_BOLD;
            bold_ = ::CreateFontIndirectW(&description);
        }
    }
    wchar_t text[1025] = {};
    ::GetWindowTextW(hwnd, text, 1025);
    HGDIOBJ previousFont = ::SelectObject(dc, bold_ ? static_cast<HGDIOBJ>(bold_) : ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    RECT area = client;
    UINT format = DT_SINGLELINE | DT_VCENTER;
    // The margin counts for left (0) and right alignment; centred text (1) ignores it.
    if (alignment_ == 0) {
        area.left += margin_;
        format |= DT_LEFT;
    } else if (alignment_ == 1) {
        format |= DT_CENTER;
    } else {
        area.right -= margin_;
        format |= DT_RIGHT;
    }
    ::DrawTextW(dc, text, -1, &area, format);
    ::SelectObject(dc, previousFont);
    ::EndPaint(hwnd, &ps);
}
