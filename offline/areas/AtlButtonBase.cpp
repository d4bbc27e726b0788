/*
 * Adds focus and Enter behaviour to a standard button. Messages pass through ProcessButtonMessage,
 * which returns false wherever the button's default processing must still run. Gaining and losing
 * focus switch the style between plain and default push button, and a released Enter is sent to
 * the parent as an ordinary click.
 */
#include "areas/AtlButtonBase.h"

HWND CAtlButtonBase::Create(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle,
                            UINT_PTR id)
{
    return winkit::ContainedWindow::Create(L"BUTTON", parent, rect, text, style, exStyle, id);
}

bool CAtlButtonBase::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                          DWORD)
{
    return ProcessButtonMessage(hwnd, message, wParam, lParam, result);
}

bool CAtlButtonBase::ProcessButtonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM, LRESULT& result)
{
    switch (message) {
    case WM_SETFOCUS:
        OnSetFocus(hwnd);
        return false;
    case WM_KILLFOCUS:
        OnKillFocus(hwnd);
        return false;
    case WM_GETDLGCODE:
        result = OnGetDlgCode();
        return true;
    case WM_KEYUP:
        // Keys other than Enter go on to the standard button, so Space still clicks.
        if (!OnKeyUp(hwnd, wParam)) return false;
        result = 0;
        return true;
    default:
        return false;
    }
}

void CAtlButtonBase::OnSetFocus(HWND hwnd)
{
    // Only a push button has a default frame: adding the default bit to another kind would change the kind.
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
    if ((style & BS_TYPEMASK) == BS_PUSHBUTTON) ::SendMessageW(hwnd, BM_SETSTYLE, LOWORD(style) | BS_DEFPUSHBUTTON, TRUE);
}

void CAtlButtonBase::OnKillFocus(HWND hwnd)
{
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
    // Reverses only the style that OnSetFocus sets; other button kinds stay untouched.
    if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
        ::SendMessageW(hwnd, BM_SETSTYLE, (LOWORD(style) & ~BS_TYPEMASK) | BS_PUSHBUTTON, TRUE);
}

bool CAtlButtonBase::OnKeyUp(HWND hwnd, WPARAM key)
{
    if (key != VK_RETURN) return false;
    if (!::IsWindowEnabled(hwnd)) return true;  // a disabled button does not act, also when it has the focus
    const LONG_PTR id = ::GetWindowLongPtrW(hwnd, GWLP_ID);
    // WM_COMMAND has 16 bits for the id: 42 is sent as it is, 70000 becomes 0xFFFF. The button
    // handle in lParam still identifies the sender.
    const WORD commandId = (id < 0 || id > 0xFFFF) ? 0xFFFF : static_cast<WORD>(id);
    if (HWND parent = ::GetParent(hwnd))
        ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(commandId, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
    return true;
}
