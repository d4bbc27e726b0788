/*
 * Fills a white band with two pictures, three text lines and an optional attached window. The
 * setters store their value and run Layout, which measures the child windows and places them from
 * left to right, so a change of one width moves the rest. OnInitDialog has to run before pictures
 * are set, as it makes the static controls that show them and fixes their greatest height. Clicks
 * and cursor messages arrive in ProcessWindowMessage, and a click reaches the opener only through
 * OnClicked and WebAddressOf.
 */
#include "areas/IdentificationArea.h"

#include <shellapi.h>

#include <algorithm>
#include <cwctype>

#include "shell/resource.h"
#include "views/UIHelpers.h"

namespace {

// An empty _bstr_t may hold a null pointer; callers get an empty string instead.
const wchar_t* Chars(const _bstr_t& text)
{
    return text.length() ? static_cast<const wchar_t*>(text) : L"";
}

const int kLineIds[3] = {IDC_FIRSTLINE, IDC_SECONDLINE, IDC_THIRDLINE};

// Only the text is lowered, so the prefix has to be given in lower case.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix)
{
    const size_t n = std::wcslen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::towlower(text[i]) != prefix[i]) return false;
    }
    return true;
}

void ShellOpen(const std::wstring& address)
{
    ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

CIdentificationArea::CIdentificationArea() : devicePicture_(this, 1), companyLogo_(this, 1), opener_(&ShellOpen) {}

CIdentificationArea::~CIdentificationArea()
{
    // The attached window is destroyed while the object behind it still exists, and only then is
    // the object deleted.
    if (attached_) {
        HWND window = attached_->GetWindowHandle();
        if (window && ::IsWindow(window)) ::DestroyWindow(window);
        attached_.reset();
    }
    for (HBITMAP& bitmap : bitmaps_) {
        if (bitmap) ::DeleteObject(bitmap);
        bitmap = nullptr;
    }
    if (whiteBrush_) ::DeleteObject(whiteBrush_);
}

// The WS_EX_CONTROLPARENT style lets the dialog manager step into the band's child windows when it
// looks for tab stops.
HWND CIdentificationArea::CreateArea(HWND parent)
{
    HWND area = Create(ThisModule(), IDD_IDENTIFICATIONAREA, parent);
    if (area) {
        ::SetWindowLongPtrW(area, GWL_EXSTYLE, ::GetWindowLongPtrW(area, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    }
    return area;
}

void CIdentificationArea::SetVisible(bool visible)
{
    visible_ = visible;
    if (hwnd_) ::ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
}

// An empty opener restores the shell's, so opener_ does not become empty here.
void CIdentificationArea::SetOpener(Opener opener)
{
    opener_ = opener ? std::move(opener) : Opener(&ShellOpen);
}

void CIdentificationArea::OnInitDialog()
{
    RECT none{0, 0, 0, 0};
    // SS_BITMAP makes a static take the size of its picture, which is why both start with an empty
    // rectangle. Without SS_NOTIFY they would send no STN_CLICKED, and OnClicked would not run.
    const DWORD style = WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_NOTIFY;
    devicePicture_.Create(L"STATIC", hwnd_, none, L"DEVICEPICTURE", style);
    companyLogo_.Create(L"STATIC", hwnd_, none, L"COMPANYLOGO", style);
    for (int id : kLineIds) {
        HWND line = ::GetDlgItem(hwnd_, id);
        // Without SS_NOPREFIX an ampersand in a name would be drawn as an underline of the next
        // character.
        if (line) ::SetWindowLongPtrW(line, GWL_STYLE, ::GetWindowLongPtrW(line, GWL_STYLE) | SS_NOPREFIX);
    }
    RECT rc{};
    ::GetWindowRect(hwnd_, &rc);
    areaHeight_ = rc.bottom - rc.top;
    // Leaves 3 pixels above and below a picture, matching the top offset of 3 in Layout: a band 60
    // high takes pictures up to 54.
    pictureLimit_ = areaHeight_ - 6;
    whiteBrush_ = ::CreateSolidBrush(RGB(255, 255, 255));
    Layout();
}

// --- Lines -------------------------------------------------------------------------------------------------------

void CIdentificationArea::SetLine(int line, const _bstr_t& text)
{
    HWND control = hwnd_ ? ::GetDlgItem(hwnd_, kLineIds[line]) : nullptr;
    if (control) {
        ::SetWindowTextW(control, Chars(text));
        // The width is measured in the control's own font; Layout compares it with the room left
        // beside the attached window.
        auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
        lineWidths_[line] = GetTextExtent(control, text, font);
    }
    Layout();
}

// --- Pictures ----------------------------------------------------------------------------------------------------

HBITMAP CIdentificationArea::LoadFitting(HINSTANCE module, const wchar_t* name, UINT flags)
{
    auto bitmap = static_cast<HBITMAP>(
        ::LoadImageW(module, name, IMAGE_BITMAP, 0, 0, flags | LR_CREATEDIBSECTION | LR_DEFAULTSIZE));
    if (!bitmap) return nullptr;
    BITMAP info{};
    ::GetObjectW(bitmap, sizeof info, &info);
    const int height = std::abs(info.bmHeight);
    if (pictureLimit_ <= 0 || height <= pictureLimit_) return bitmap;
    ::DeleteObject(bitmap);
    // Width and height shrink by the same factor, which keeps the proportions. With a limit of 54,
    // a picture 200 wide and 108 high has factor 2 and is loaded again at 100 by 54.
    const double factor = static_cast<double>(height) / pictureLimit_;
    return static_cast<HBITMAP>(::LoadImageW(module, name, IMAGE_BITMAP, static_cast<int>(info.bmWidth / factor),
                                             static_cast<int>(height / factor), flags | LR_CREATEDIBSECTION));
}

// Takes ownership of the bitmap; null clears the picture. The static gets the new bitmap before
// the old one is deleted, so it is not left showing a deleted handle. Layout comes last because
// the static's size may have changed with the picture.
void CIdentificationArea::SetPicture(Picture which, HBITMAP bitmap)
{
    winkit::ContainedWindow& window = which == kDevicePicture ? devicePicture_ : companyLogo_;
    if (window.Handle()) {
        HANDLE previous = reinterpret_cast<HANDLE>(
            ::SendMessageW(window.Handle(), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
        // The static may have made its own copy of a previous picture: that one is its to delete.
        if (previous && previous != bitmaps_[which]) ::DeleteObject(previous);
    }
    if (bitmaps_[which]) ::DeleteObject(bitmaps_[which]);
    bitmaps_[which] = bitmap;
    Layout();
}

void CIdentificationArea::SetDevicePictureFile(const _bstr_t& path)
{
    SetPicture(kDevicePicture, LoadFitting(nullptr, Chars(path), LR_LOADFROMFILE));
}

void CIdentificationArea::SetCompanyLogoFile(const _bstr_t& path)
{
    SetPicture(kCompanyLogo, LoadFitting(nullptr, Chars(path), LR_LOADFROMFILE));
}

void CIdentificationArea::SetDevicePictureResource(UINT resourceId)
{
    SetPicture(kDevicePicture, LoadFitting(ThisModule(), MAKEINTRESOURCEW(resourceId), 0));
}

void CIdentificationArea::SetCompanyLogoResource(UINT resourceId)
{
    SetPicture(kCompanyLogo, LoadFitting(ThisModule(), MAKEINTRESOURCEW(resourceId), 0));
}

namespace {

// The caller's bitmap is left alone and the area gets a copy of its own, scaled as in LoadFitting
// when it is higher than the limit. A handle that is no bitmap gives null.
HBITMAP FittingCopy(HBITMAP bitmap, int limit)
{
    BITMAP info{};
    if (!::GetObjectW(bitmap, sizeof info, &info)) return nullptr;
    int width = info.bmWidth, height = std::abs(info.bmHeight);
    if (limit > 0 && height > limit) {
        const double factor = static_cast<double>(height) / limit;
        width = static_cast<int>(width / factor);
        height = static_cast<int>(height / factor);
    }
    return static_cast<HBITMAP>(::CopyImage(bitmap, IMAGE_BITMAP, width, height, LR_CREATEDIBSECTION));
}

}  // namespace

void CIdentificationArea::SetDevicePictureBitmap(HBITMAP bitmap)
{
    // A null bitmap keeps the present picture, whereas a file or resource that fails to load
    // clears it.
    if (!bitmap) return;
    SetPicture(kDevicePicture, FittingCopy(bitmap, pictureLimit_));
}

void CIdentificationArea::SetCompanyLogoBitmap(HBITMAP bitmap)
{
    if (!bitmap) return;
    SetPicture(kCompanyLogo, FittingCopy(bitmap, pictureLimit_));
}

void CIdentificationArea::SetCompanyLogoTarget(const _bstr_t& target)
{
    logoTarget_ = Chars(target);
    Layout();
}

void CIdentificationArea::SetDevicePictureTarget(const _bstr_t& target)
{
    pictureTarget_ = Chars(target);
    Layout();
}

// --- Attached window ---------------------------------------------------------------------------------------------

void CIdentificationArea::AttachWindow(void* window)
{
    if (!window) return;
    if (attached_) {
        HWND old = attached_->GetWindowHandle();
        if (old && ::IsWindow(old)) ::DestroyWindow(old);
    }
    // The pointer must have been converted to IAttachedWindow* before it became void*, because
    // this cast cannot adjust it from another base or derived type. Initialize follows, as the
    // window has to exist before Layout can place it.
    attached_.reset(static_cast<IAttachedWindow*>(window));
    attached_->Initialize(hwnd_);
    attachedShown_ = true;
    Layout();
}

void CIdentificationArea::ShowAttachedWindow(bool show)
{
    attachedShown_ = show;
    HWND window = attached_ ? attached_->GetWindowHandle() : nullptr;
    if (window) ::ShowWindow(window, show ? SW_SHOWNA : SW_HIDE);
}

void CIdentificationArea::UpdateUI(long code, const _bstr_t& text)
{
    if (attached_) attached_->OnNotification(code, text);
}

// --- Layout ------------------------------------------------------------------------------------------------------

void CIdentificationArea::Layout()
{
    // Setters may call this before the dialog exists; there is nothing to place then.
    if (!hwnd_ || !::IsWindow(hwnd_)) return;
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    auto sizeOf = [](HWND window) {
        RECT rc{};
        if (window) ::GetWindowRect(window, &rc);
        return SIZE{rc.right - rc.left, rc.bottom - rc.top};
    };
    const UINT keep = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    const SIZE logo = sizeOf(companyLogo_.Handle());
    const SIZE picture = sizeOf(devicePicture_.Handle());
    if (companyLogo_.Handle()) ::SetWindowPos(companyLogo_.Handle(), nullptr, client.right - logo.cx - 3, 3, 0, 0, keep);
    if (devicePicture_.Handle()) ::SetWindowPos(devicePicture_.Handle(), nullptr, 3, 3, 0, 0, keep);
    const int textX = picture.cx + 20;
    // The text starts 20 pixels after the picture and ends 20 before the logo. In a client 600
    // wide with a picture of 80 and a logo of 100, it starts at 100 and is 380 wide. An attached
    // window of 120 then goes to 374 and leaves 260 for the text.
    int textWidth = client.right - logo.cx - picture.cx - 40;
    HWND attached = attached_ ? attached_->GetWindowHandle() : nullptr;
    int attachedWidth = 0;
    if (attached && attachedShown_) {
        attachedWidth = sizeOf(attached).cx;
        ::SetWindowPos(attached, nullptr, client.right - attachedWidth - logo.cx - 6, 0, attachedWidth, client.bottom,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        textWidth -= attachedWidth;
    }
    const int widest = std::max({lineWidths_[0], lineWidths_[1], lineWidths_[2]});
    if (attached) {
        // The text has priority: when the widest line would not fit with a pixel to spare, the
        // attached window is hidden and its width goes back to the lines. With 260 left, a line of
        // 259 hides it and one of 258 does not. A later Layout with more room shows it again if
        // attachedShown_ is set.
        if (widest + 1 >= textWidth) {
            ::ShowWindow(attached, SW_HIDE);
            textWidth += attachedWidth;
        } else if (attachedShown_) {
            ::ShowWindow(attached, SW_SHOWNA);
        }
    }
    HWND first = ::GetDlgItem(hwnd_, IDC_FIRSTLINE);
    const int h = sizeOf(first).cy;
    // Leaves 4 pixels between lines: a line height of 16 gives tops of 10, 30 and 50.
    const int tops[3] = {10, h + 14, 2 * h + 18};
    for (int line = 0; line < 3; ++line) {
        if (HWND control = ::GetDlgItem(hwnd_, kLineIds[line]))
            ::SetWindowPos(control, nullptr, textX, tops[line], textWidth, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (int id : kLineIds) {
        if (HWND control = ::GetDlgItem(hwnd_, id)) ::InvalidateRect(control, nullptr, TRUE);
    }
    if (devicePicture_.Handle()) ::InvalidateRect(devicePicture_.Handle(), nullptr, TRUE);
    if (companyLogo_.Handle()) ::InvalidateRect(companyLogo_.Handle(), nullptr, TRUE);
}

// --- Clicks ------------------------------------------------------------------------------------------------------

bool CIdentificationArea::WebAddressOf(const std::wstring& target, std::wstring& address)
{
    address.clear();
    if (target.empty()) return false;
    // This test has to come before the search for a colon, which would refuse these two schemes as
    // well.
    if (StartsWithNoCase(target, L"http://") || StartsWithNoCase(target, L"https://")) {
        address = target;
        return true;
    }
    // Paths (a backslash anywhere, a leading "." or "/") and anything with a scheme of its own (a drive letter
    // counts as one) open nothing.
    if (target.find(L'\\') != std::wstring::npos || target[0] == L'.' || target[0] == L'/') return false;
    // A colon before the first slash counts as the end of a scheme, so "mailto:name" is refused,
    // and "host:8080" too. In "host/a:b" the colon belongs to the path and the address is
    // accepted.
    const size_t colon = target.find(L':');
    const size_t slash = target.find(L'/');
    if (colon != std::wstring::npos && (slash == std::wstring::npos || colon < slash)) return false;
    for (wchar_t c : target) {
        if (c < 0x20 || c == L' ' || c == L'"') return false;
    }
    address = L"http://" + target;
    return true;
}

void CIdentificationArea::OnClicked(Picture which)
{
    if (!controller_ || !controller_->IsPrivateDialogEnabled()) return;
    const std::wstring& target = which == kCompanyLogo ? logoTarget_ : pictureTarget_;
    std::wstring address;
    if (!WebAddressOf(target, address)) return;
    // This runs inside a window message, so an exception from the opener must not leave it.
    try {
        if (opener_) opener_(address);
    } catch (...) {
    }
}

bool CIdentificationArea::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                               DWORD mapId)
{
    if (mapId == 1) {
        // Map 1 carries the messages of the two picture statics. The hand cursor appears over a
        // picture that has a target; TRUE ends the cursor handling, so the default does not
        // replace the hand.
        if (message != WM_SETCURSOR) return false;
        const bool overLogo = hwnd == companyLogo_.Handle() && !logoTarget_.empty();
        const bool overPicture = hwnd == devicePicture_.Handle() && !pictureTarget_.empty();
        if (!overLogo && !overPicture) return false;
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        result = TRUE;
        return true;
    }
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        result = FALSE;
        return true;
    case WM_SIZE:
        Layout();
        result = 0;
        return true;
    case WM_ERASEBKGND: {
        RECT rc{};
        ::GetClientRect(hwnd, &rc);
        if (whiteBrush_) ::FillRect(reinterpret_cast<HDC>(wParam), &rc, whiteBrush_);
        result = 1;
        return true;
    }
    case WM_CTLCOLORSTATIC: {
        const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (id != IDC_FIRSTLINE && id != IDC_SECONDLINE && id != IDC_THIRDLINE) return false;
        ::SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        // The brush matches the background colour set above, and the area keeps ownership of it
        // until its destructor.
        result = reinterpret_cast<LRESULT>(whiteBrush_);
        return true;
    }
    case WM_COMMAND: {
        // A null lParam means the command came from a menu or an accelerator, not from a control.
        if (HIWORD(wParam) != STN_CLICKED || !lParam) return false;
        HWND from = reinterpret_cast<HWND>(lParam);
        if (from == companyLogo_.Handle()) {
            OnClicked(kCompanyLogo);
        } else if (from == devicePicture_.Handle()) {
            OnClicked(kDevicePicture);
        } else {
            return false;
        }
        result = 0;
        return true;
    }
    default:
        return false;
    }
}
