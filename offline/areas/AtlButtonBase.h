// The push button of the action area and of the views' button controls: a standard "BUTTON" window whose
// messages this object sees first. It shows the default frame while it has the focus, tells the dialog manager
// it is a push button that is not the default one, and turns an Enter released on it into a click.
#pragma once

#include <windows.h>

#include "winkit/Window.h"

class CAtlButtonBase : public winkit::ContainedWindow {
public:
    static constexpr DWORD kDefaultStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    // What the button answers WM_GETDLGCODE: DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON.
    static constexpr LRESULT kDialogCode = DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;

    CAtlButtonBase() : winkit::ContainedWindow(this, 0) {}
    ~CAtlButtonBase() override = default;

    // Creates the button window (class "BUTTON"), routed to this object from its first message.
    HWND Create(HWND parent, const RECT& rect, const wchar_t* text, DWORD style = kDefaultStyle, DWORD exStyle = 0,
                UINT_PTR id = 0);

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

protected:
    // The four messages of the button; each answers whether it handled the message (the focus messages go on to
    // the default processing).
    bool ProcessButtonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnSetFocus(HWND hwnd);
    void OnKillFocus(HWND hwnd);
    LRESULT OnGetDlgCode() { return kDialogCode; }
    // Enter: WM_COMMAND (id, 0, button) to the parent; true when it was Enter.
    bool OnKeyUp(HWND hwnd, WPARAM key);
};
