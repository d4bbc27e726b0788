/*
 * Runs a strip of action buttons with an optional logo and help icon. Methods that add, remove or
 * change content update the stored state and mostly end in Layout, which computes the positions,
 * while Paint draws the logo from the rectangle Layout left behind. Window messages enter through
 * ProcessWindowMessage: creation sets the heights that Layout depends on, a button click is
 * matched to its entry and sent to the controller as an event, and help requests go through
 * OnHelp. Actions can be added before the window exists, but such entries get no button.
 */
#include "areas/ActionArea.h"

#include <commctrl.h>

#include <algorithm>

#include "areas/IconRegistry.h"
#include "shell/UIEvents.h"
#include "shell/resource.h"
#include "views/UIHelpers.h"

namespace {

const wchar_t* Chars(const _bstr_t& text)
{
    // An empty _bstr_t can hold a null pointer, so the length is tested first. The result points
    // into the argument and is valid only as long as that string lives.
    return text.length() ? static_cast<const wchar_t*>(text) : L"";
}

}  // namespace

CActionArea::CActionArea() = default;

CActionArea::~CActionArea()
{
    actions_.clear();
    DeleteLogoBitmap();
}

HWND CActionArea::CreateArea(HWND parent)
{
    HWND area = Create(ThisModule(), IDD_ACTIONAREA, parent);
    // WS_EX_CONTROLPARENT lets the dialog manager step into this child dialog when it looks for
    // the next tab stop.
    if (area) {
        ::SetWindowLongPtrW(area, GWL_EXSTYLE, ::GetWindowLongPtrW(area, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    }
    return area;
}

void CActionArea::OnInitDialog()
{
    RECT rc{};
    ::GetWindowRect(hwnd_, &rc);
    // This is the one place where the height is set; Layout does nothing while it is 0.
    areaHeight_ = rc.bottom - rc.top;
    // Leaves 10 pixels above and below the logo: a 60-pixel area gives a logo height of 40. Layout
    // puts the logo's top at 10 to match.
    logoHeight_ = areaHeight_ - 20;
    RECT none{0, 0, 32, 32};
    // SS_NOTIFY is needed for the static control to report STN_CLICKED, on which the WM_COMMAND
    // branch relies. The icon starts hidden until ShowHelpButton shows it.
    helpIcon_.Create(L"STATIC", hwnd_, none, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | SS_NOTIFY | SS_ICON);
    if (helpIcon_.Handle()) {
        ::SendMessageW(helpIcon_.Handle(), STM_SETICON, reinterpret_cast<WPARAM>(GetIcon(kHelpIcon)), 0);
        ::ShowWindow(helpIcon_.Handle(), SW_HIDE);
    }
}

// --- Actions -----------------------------------------------------------------------------------------------------

CActionArea::_ActionEntry* CActionArea::Find(long actionId) const
{
    for (const auto& entry : actions_) {
        if (entry->actionId == actionId) return entry.get();
    }
    return nullptr;
}

HWND CActionArea::GetActionButton(long actionId) const
{
    _ActionEntry* entry = Find(actionId);
    return entry ? entry->window : nullptr;
}

void CActionArea::EnableAction(long actionId, bool enable)
{
    if (_ActionEntry* entry = Find(actionId)) ::EnableWindow(entry->window, enable);
}

void CActionArea::EnableAllActions(bool enable)
{
    for (const auto& entry : actions_) ::EnableWindow(entry->window, enable);
}

bool CActionArea::AddAction(long actionId, const _bstr_t& label, int alignment, const RECT& rect)
{
    // Ids stay unique in the list, so Find and RemoveAction can stop at the first match.
    if (Find(actionId)) return false;
    auto entry = std::make_unique<_ActionEntry>();
    entry->actionId = actionId;
    entry->alignment = alignment;
    // Without a window the entry is still stored, with a null window that Layout and
    // SetActionLabel test for.
    if (hwnd_) {
        entry->window = entry->button.Create(hwnd_, rect, Chars(label), CAtlButtonBase::kDefaultStyle | WS_TABSTOP,
                                             0, static_cast<UINT_PTR>(actionId));
        if (entry->window) {
            ::SendMessageW(entry->window, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)),
                           TRUE);
            ::ShowWindow(entry->window, SW_SHOWNA);
        }
    }
    // The list holds pointers, so a button object keeps its address when the vector grows; its
    // window's messages are routed to that object.
    actions_.push_back(std::move(entry));
    Layout();
    return true;
}

bool CActionArea::AddActionAutoSize(long actionId, const _bstr_t& label, int alignment, bool autoWidth)
{
    int width = 100;
    if (autoWidth && hwnd_) {
        // The 10 extra pixels are padding around the text. A label measuring 130 gives a width of
        // 140; one measuring 60 gives 70 and stays at the minimum of 100.
        const int measured = GetTextExtent(hwnd_, label, static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT))) + 10;
        width = std::max(width, measured);
    }
    // Only the size counts here, as Layout sets the position. Layout's row offset of 14 is half of
    // this height of 28.
    RECT rect{0, 0, width, 28};
    return AddAction(actionId, label, alignment, rect);
}

bool CActionArea::RemoveAction(long actionId)
{
    auto it = std::find_if(actions_.begin(), actions_.end(),
                           [actionId](const std::unique_ptr<_ActionEntry>& e) { return e->actionId == actionId; });
    // For a known id the window is destroyed before the entry is erased, so messages sent during
    // destruction still find a living button object.
    if (it == actions_.end()) return false;
    (*it)->button.DestroyWindow();
    actions_.erase(it);
    Layout();
    return true;
}

void CActionArea::RemoveAllActions()
{
    for (auto& entry : actions_) entry->button.DestroyWindow();
    actions_.clear();
}

bool CActionArea::SetActionLabel(const _bstr_t& text, long actionId)
{
    _ActionEntry* entry = Find(actionId);
    // Fails for an unknown id or an entry without a window. The button keeps its width, even if it
    // was sized to the earlier label.
    return entry && entry->window && ::SetWindowTextW(entry->window, Chars(text));
}

void CActionArea::ShowHelpButton(bool show)
{
    // The flag is kept apart from the window's state because Layout reserves room by it and the
    // hand cursor depends on it.
    helpIconShown_ = show;
    if (helpIcon_.Handle()) ::ShowWindow(helpIcon_.Handle(), show ? SW_SHOWNA : SW_HIDE);
    Layout();
}

// --- Logo --------------------------------------------------------------------------------------------------------

void CActionArea::DeleteLogoBitmap()
{
    // Clearing the handle afterwards lets this run again without deleting the same bitmap twice.
    if (logoBitmap_) ::DeleteObject(logoBitmap_);
    logoBitmap_ = nullptr;
}

bool CActionArea::SetLogoBitmap(const _bstr_t& path)
{
    auto bitmap = static_cast<HBITMAP>(
        ::LoadImageW(nullptr, Chars(path), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION | LR_DEFAULTSIZE));
    // The current logo is replaced only after the new bitmap has loaded and shown a usable size,
    // so a failed call leaves it as it was.
    if (!bitmap) return false;
    BITMAP info{};
    ::GetObjectW(bitmap, sizeof info, &info);
    if (info.bmWidth <= 0 || info.bmHeight == 0) {
        ::DeleteObject(bitmap);
        return false;
    }
    DeleteLogoBitmap();
    logoBitmap_ = bitmap;
    int width = info.bmWidth, height = std::abs(info.bmHeight);
    // Only shrinks, keeping the proportions. With a logo height of 40, a 200 by 80 bitmap has
    // factor 2 and is shown at 100 by 40; a 30-pixel-high one keeps its size.
    if (logoHeight_ > 0 && height > logoHeight_) {
        const double factor = static_cast<double>(height) / logoHeight_;
        width = static_cast<int>(width / factor);
        height = static_cast<int>(height / factor);
    }
    logoRect_ = RECT{0, 0, width, height};
    logoMode_ = kLogoBitmap;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, logoBitmap_);
    // The top left pixel names the colour that Paint leaves out. GetPixel needs the bitmap
    // selected into a device context, hence the temporary one.
    transparentColour_ = ::GetPixel(dc, 0, 0);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    Layout();
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
    return true;
}

bool CActionArea::SetLogoText(const _bstr_t& text, const _bstr_t& font, COLORREF colour)
{
    logoText_ = Chars(text);
    // Zeroing the whole structure keeps the face name terminated, since the copy below leaves its
    // last character alone.
    logoFont_ = LOGFONTW{};
    ::wcsncpy(logoFont_.lfFaceName, Chars(font), LF_FACESIZE - 1);
    logoColour_ = colour;
    // The empty rectangle tells Layout to measure the text anew.
    logoRect_ = RECT{0, 0, 0, 0};
    logoMode_ = kLogoText;
    Layout();
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
    return true;
}

// --- Layout and painting -------------------------------------------------------------------------------------------

void CActionArea::Layout()
{
    if (!hwnd_ || !::IsWindow(hwnd_) || areaHeight_ == 0 || actions_.empty()) return;
    if (logoMode_ == kLogoText && ::IsRectEmpty(&logoRect_)) {
        LOGFONTW description = logoFont_;
        // A positive height asks for the full character cell, so the text line fits the logo
        // height. Paint must build the same font, or the measured width would not match.
        description.lfHeight = logoHeight_;
        HFONT font = ::CreateFontIndirectW(&description);
        const int width = logoText_.empty() ? 0 : GetTextExtent(hwnd_, logoText_.c_str(), font) + 3;
        if (font) ::DeleteObject(font);
        logoRect_ = RECT{0, 0, width, logoHeight_};
    }
    const int logoWidth = logoRect_.right - logoRect_.left;
    // Covers the left margin of 10 and a gap of 3. A logo 50 wide spans 10 to 60, giving 63, and
    // the first left-aligned button starts at 73.
    const int logoSpace = logoWidth > 0 ? logoWidth + 13 : 0;
    ::OffsetRect(&logoRect_, 10 - logoRect_.left, 10 - logoRect_.top);

    RECT client{};
    ::GetClientRect(hwnd_, &client);
    const int rowTop = client.bottom / 2 - 14;
    int x = client.right;
    if (helpIconShown_ && helpIcon_.Handle()) {
        RECT icon{};
        ::GetWindowRect(helpIcon_.Handle(), &icon);
        const int width = icon.right - icon.left, height = icon.bottom - icon.top;
        x -= width + 10;
        ::SetWindowPos(helpIcon_.Handle(), nullptr, x, (client.bottom - height) / 2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    auto sizeOf = [](HWND window) {
        RECT rc{};
        ::GetWindowRect(window, &rc);
        return SIZE{rc.right - rc.left, rc.bottom - rc.top};
    };
    // Walks backwards from the right edge, so the last added button ends up rightmost. With a
    // client width of 600 and a 32-pixel icon, x is 558; two 100-pixel buttons then land at 448
    // and 338.
    for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
        if ((*it)->alignment != 0 || !(*it)->window) continue;
        x -= sizeOf((*it)->window).cx + 10;
        ::SetWindowPos((*it)->window, nullptr, x, rowTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // In that example the limit is 318: left-aligned buttons of 100 at 73 and 183 are shown, while
    // the one at 293 would end at 393 and is hidden. A hidden button still advances the position,
    // so those after it stay hidden too.
    const int limit = std::max(0, x - 20);
    int left = logoSpace + 10;
    for (auto& entry : actions_) {
        if (entry->alignment != 1 || !entry->window) continue;
        const int width = sizeOf(entry->window).cx;
        ::SetWindowPos(entry->window, nullptr, left, rowTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ::ShowWindow(entry->window, left + width < limit ? SW_SHOWNA : SW_HIDE);
        left += width + 10;
    }
    for (auto& entry : actions_) {
        if (entry->window) ::InvalidateRect(entry->window, nullptr, TRUE);
    }
}

void CActionArea::Paint(HDC dc)
{
    const int width = logoRect_.right - logoRect_.left, height = logoRect_.bottom - logoRect_.top;
    if (logoMode_ == kLogoBitmap && logoBitmap_ && width > 0 && height > 0) {
        BITMAP info{};
        ::GetObjectW(logoBitmap_, sizeof info, &info);
        HDC source = ::CreateCompatibleDC(dc);
        HGDIOBJ oldSource = ::SelectObject(source, logoBitmap_);
        // Stretched with half-tone into a picture of the shown size, then copied without the transparent colour.
        HDC stretched = ::CreateCompatibleDC(dc);
        // Made compatible with the target, because a new memory context holds a monochrome bitmap
        // and would lose the colours. Each bitmap is deselected before its context or itself is
        // deleted.
        HBITMAP picture = ::CreateCompatibleBitmap(dc, width, height);
        HGDIOBJ oldPicture = ::SelectObject(stretched, picture);
        ::SetStretchBltMode(stretched, HALFTONE);
        ::SetBrushOrgEx(stretched, 0, 0, nullptr);
        ::StretchBlt(stretched, 0, 0, width, height, source, 0, 0, info.bmWidth, std::abs(info.bmHeight), SRCCOPY);
        ::GdiTransparentBlt(dc, logoRect_.left, logoRect_.top, width, height, stretched, 0, 0, width, height,
                            transparentColour_);
        ::SelectObject(stretched, oldPicture);
        ::DeleteObject(picture);
        ::DeleteDC(stretched);
        ::SelectObject(source, oldSource);
        ::DeleteDC(source);
    } else if (logoMode_ == kLogoText && !logoText_.empty()) {
        LOGFONTW description = logoFont_;
        description.lfHeight = logoHeight_;
        HFONT font = ::CreateFontIndirectW(&description);
        HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, logoColour_);
        RECT rc = logoRect_;
        ::DrawTextW(dc, logoText_.c_str(), -1, &rc, DT_SINGLELINE | DT_NOPREFIX);
        if (oldFont) ::SelectObject(dc, oldFont);
        if (font) ::DeleteObject(font);
    }
}

// --- Messages ----------------------------------------------------------------------------------------------------

void CActionArea::OnHelp(long helpContext)
{
    if (!controller_) return;
    long viewId = 0;
    const long active = controller_->GetActiveViewId();
    // An active view with a window replaces the caller's context with its own help id. Otherwise
    // the controller gets view 0 and the context passed in.
    if (IApplicationView* view = controller_->FindView(active)) {
        if (HWND window = view->GetWindowHandle()) {
            viewId = active;
            helpContext = static_cast<long>(::GetWindowContextHelpId(window));
        }
    }
    controller_->ShowHelp(viewId, helpContext);
}

bool CActionArea::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                       DWORD mapId)
{
    if (mapId == 1) {
        // The help icon: the hand while it is offered.
        if (message == WM_SETCURSOR && helpIconShown_) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            result = TRUE;
            return true;
        }
        return false;
    }
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        // FALSE keeps the dialog manager from setting the focus itself.
        result = FALSE;
        return true;
    case WM_SIZE:
        Layout();
        result = 0;
        return true;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = ::BeginPaint(hwnd, &paint);
        if (dc) Paint(dc);
        ::EndPaint(hwnd, &paint);
        result = 0;
        return true;
    }
    case WM_COMMAND: {
        HWND from = reinterpret_cast<HWND>(lParam);
        // Menu and accelerator commands carry no control handle and are left to other processing.
        if (!from) return false;
        if (from == helpIcon_.Handle() && HIWORD(wParam) == STN_CLICKED) {
            OnHelp(0);
            result = 0;
            return true;
        }
        if (HIWORD(wParam) != BN_CLICKED) return false;
        for (const auto& entry : actions_) {
            // Matched by window handle, as the command id has only 16 bits while an action id is a
            // long.
            if (entry->window != from) continue;
            if (controller_) {
                CActionEventImpl event(entry->actionId);
                controller_->DispatchEvent(event);
            }
            result = 0;
            // Returns straight after the dispatch, without touching the entry or the list again,
            // which an event handler may have changed.
            return true;
        }
        return false;
    }
    case WM_HELP: {
        auto* info = reinterpret_cast<HELPINFO*>(lParam);
        OnHelp(info ? static_cast<long>(info->dwContextId) : 0);
        result = TRUE;
        return true;
    }
    case WM_DESTROY:
        // The buttons go with the window; a window made again (the host activates the control anew) gets the
        // session's buttons added again.
        actions_.clear();
        return false;
    default:
        return false;
    }
}
