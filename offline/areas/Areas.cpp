/*
 * Supplies the shared window class, creation and visibility switching for areas, each starting at
 * zero width with its stored height.
 */
#include "areas/Areas.h"

#include <commctrl.h>

#include "shell/ModuleObjects.h"
#include "shell/UIEvents.h"

winkit::Window::ClassInfo CAreaWindow::GetClassInfo() const
{
    return {L"KavorOffline.Area", CS_DBLCLKS, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), IDC_ARROW};
}

HWND CAreaWindow::CreateArea(HWND parent)
{
    RECT rc{0, 0, 0, height_};
    return Create(parent, rc, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
}

void CAreaWindow::Show(bool visible)
{
    visible_ = visible;
    // SW_SHOWNA shows the area without activating it.
    if (hwnd_) ::ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
}

