/*
 * Pairs a button with a static window that stands in for its caption while the button is disabled.
 * CreateWithTwin comes first; caption_ then holds the text independently of the windows, because
 * SetShownEnabled clears the button's own text and later restores it from there.
 */
#include "controls/TwinCaptionButton.h"

#include <olectl.h>

#include "controls/FdtControlBase.h"

namespace {

// A stock font, so it needs no deletion.
HFONT GuiFont()
{
    return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace

CTwinCaptionButton::~CTwinCaptionButton()
{
    DestroyWithTwin();
}

// Succeeds once the button exists, even if the twin could not be created; the other methods allow
// for a null twin_.
bool CTwinCaptionButton::CreateWithTwin(HWND parent, const RECT& rect, DWORD style, int twinDx, int twinDy,
                                        int twinWidth, int twinHeight)
{
    HWND button = Create(L"BUTTON", parent, rect, L"", style);
    if (!button) return false;
    ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
    twin_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_CLIPCHILDREN | SS_NOTIFY, rect.left + twinDx,
                              rect.top + twinDy, twinWidth, twinHeight, parent, nullptr, ::GetModuleHandleW(nullptr),
                              nullptr);
    if (twin_) ::SendMessageW(twin_, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
    return true;
}

// The parent may already have destroyed its children, hence the window checks. Clearing twin_
// makes a second call harmless.
void CTwinCaptionButton::DestroyWithTwin()
{
    if (twin_ && ::IsWindow(twin_)) ::DestroyWindow(twin_);
    twin_ = nullptr;
    if (IsWindow()) DestroyWindow();
}

void CTwinCaptionButton::SetCaption(const _bstr_t& caption)
{
    // A null _bstr_t has length 0 and is replaced here by a real empty string.
    caption_ = caption.length() ? caption : _bstr_t(L"");
    CFdtControlBase::SetWindowTextFrom(Handle(), caption_);
    CFdtControlBase::SetWindowTextFrom(twin_, caption_);
}

bool CTwinCaptionButton::IsShownEnabled() const
{
    return IsWindow() && ::IsWindowEnabled(Handle()) && !(twin_ && ::IsWindowVisible(twin_));
}

void CTwinCaptionButton::SetShownEnabled(bool enable)
{
    if (!IsWindow() || enable == IsShownEnabled()) return;
    if (enable) {
        SetCaption(caption_);
        ::EnableWindow(Handle(), TRUE);
        if (twin_) ::ShowWindow(twin_, SW_HIDE);
    } else {
        // Read before the button is disabled, so the test below tells whether the button held the
        // focus when the call began.
        HWND focus = ::GetFocus();
        ::EnableWindow(Handle(), FALSE);
        ::SetWindowTextW(Handle(), L"");
        if (twin_) ::ShowWindow(twin_, SW_SHOWNA);
        if (focus == Handle()) ::SetFocus(::GetParent(Handle()));
    }
}

void CTwinCaptionButton::SetChecked(bool checked)
{
    // BM_SETCHECK sends no BN_CLICKED, so a change made here does not reach OnClicked.
    if (IsWindow()) ::SendMessageW(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool CTwinCaptionButton::IsChecked() const
{
    // The indeterminate state of a three-state box counts as not checked.
    return IsWindow() && ::SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CTwinCaptionButton::Offset(int dx, int dy)
{
    CFdtControlBase::OffsetWindow(Handle(), dx, dy);
    CFdtControlBase::OffsetWindow(twin_, dx, dy);
}

bool CTwinCaptionButton::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result,
                                              DWORD mapId)
{
    // Relies on the parent sending its WM_COMMAND back to the button as OCM_COMMAND; other
    // notifications are left unhandled.
    if (mapId == 0 && message == OCM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        OnClicked();
        result = 0;
        return true;
    }
    return false;
}
