#include "areas/Areas.h"

#include <commctrl.h>

#include "shell/ModuleObjects.h"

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
    if (hwnd_) ::ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
}

long CStatusArea::OnlineStateFromText(const _bstr_t&)
{
    return 1;
}

HWND CActionArea::CreateArea(HWND parent)
{
    HWND area = CAreaWindow::CreateArea(parent);
    if (!area) return nullptr;
    button_ = ::CreateWindowExW(0, L"BUTTON", L"Apply", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 8, 6, 75,
                                23, area, reinterpret_cast<HMENU>(static_cast<INT_PTR>(1)), nullptr, nullptr);
    return area;
}

LRESULT CToolbarArea::OnToolTipText(NMHDR*)
{
    return 0;
}

CDialogMessageHook::~CDialogMessageHook()
{
    offline::ModuleObjects().dialogKeyWindows.erase(this);
}

bool CDialogMessageHook::RegisterWindow(int slot, HWND window)
{
    if (slot < 0 || slot >= 6) return false;
    auto& slots = offline::ModuleObjects().dialogKeyWindows[this];
    slots[slot] = window;
    return true;
}

void CDialogMessageHook::UnregisterWindow(int slot)
{
    auto& map = offline::ModuleObjects().dialogKeyWindows;
    auto it = map.find(this);
    if (it == map.end() || slot < 0 || slot >= 6) return;
    it->second[slot] = nullptr;
    for (HWND w : it->second) {
        if (w) return;
    }
    map.erase(it);
}

HWND CDialogMessageHook::GetWindow(int slot) const
{
    auto& map = offline::ModuleObjects().dialogKeyWindows;
    auto it = map.find(this);
    return (it == map.end() || slot < 0 || slot >= 6) ? nullptr : it->second[slot];
}
