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

// --- Navigation area -----------------------------------------------------------------------------------------

TreeItemInfo* CNavigationArea::FindItemByTag(const _bstr_t& tag)
{
    std::wstring wanted = CIdentificationArea::Text(tag);
    for (auto& entry : entries) {
        if (entry.second == wanted) return GetItemInfo(FindItem(entry.first));
    }
    return nullptr;
}

HTREEITEM CNavigationArea::FindItem(long viewId)
{
    auto it = entries.find(viewId);
    if (it == entries.end()) return nullptr;
    TreeItemInfo& info = infos_[viewId];
    info.viewId = viewId;
    info.tag = it->second.c_str();
    info.item = reinterpret_cast<HTREEITEM>(&info);
    return info.item;
}

TreeItemInfo* CNavigationArea::GetItemInfo(HTREEITEM item)
{
    for (auto& info : infos_) {
        if (info.second.item == item && item) return &info.second;
    }
    return nullptr;
}

void CNavigationArea::ApplyViewStates(const _bstr_t& text)
{
    Record(L"ApplyViewStates(" + CIdentificationArea::Text(text) + L")");
}

// --- Action area ---------------------------------------------------------------------------------------------

HWND CActionArea::GetActionButton(long actionId) const
{
    auto it = actions_.find(actionId);
    return it == actions_.end() ? nullptr : it->second;
}

void CActionArea::EnableAction(long actionId, bool enable)
{
    Record(L"EnableAction(" + std::to_wstring(actionId) + (enable ? L",true)" : L",false)"));
    if (HWND button = GetActionButton(actionId)) ::EnableWindow(button, enable);
}

void CActionArea::EnableAllActions(bool enable)
{
    Record(enable ? L"EnableAllActions(true)" : L"EnableAllActions(false)");
    for (auto& action : actions_) ::EnableWindow(action.second, enable);
}

bool CActionArea::AddAction(long actionId, const _bstr_t& label, int, const RECT& rect)
{
    if (actions_.count(actionId)) return false;
    Record(L"AddAction(" + std::to_wstring(actionId) + L"," + CIdentificationArea::Text(label) + L")");
    HWND button = nullptr;
    if (hwnd_) {
        // Placed after the buttons already there, from the right edge of the first one.
        const int left = 90 + 108 * static_cast<int>(actions_.size());
        button = ::CreateWindowExW(0, L"BUTTON", CIdentificationArea::Text(label).c_str(),
                                   WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP, left,
                                   4, rect.right - rect.left, rect.bottom - rect.top, hwnd_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(actionId)), nullptr, nullptr);
        if (button) ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), 0);
    }
    actions_[actionId] = button;
    return true;
}

bool CActionArea::AddActionAutoSize(long actionId, const _bstr_t& label, int alignment, bool)
{
    RECT rect{0, 0, 100, 28};
    return AddAction(actionId, label, alignment, rect);
}

bool CActionArea::RemoveAction(long actionId)
{
    auto it = actions_.find(actionId);
    if (it == actions_.end()) return false;
    Record(L"RemoveAction(" + std::to_wstring(actionId) + L")");
    if (it->second) ::DestroyWindow(it->second);
    actions_.erase(it);
    return true;
}

void CActionArea::RemoveAllActions()
{
    for (auto& action : actions_) {
        if (action.second) ::DestroyWindow(action.second);
    }
    actions_.clear();
}

bool CActionArea::SetActionLabel(const _bstr_t& text, long actionId)
{
    HWND button = GetActionButton(actionId);
    return button && ::SetWindowTextW(button, CIdentificationArea::Text(text).c_str());
}

bool CActionArea::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD)
{
    if (message == WM_DESTROY) {
        actions_.clear();
        return false;
    }
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED || !lParam) return false;
    const long actionId = LOWORD(wParam);
    if (GetActionButton(actionId) != reinterpret_cast<HWND>(lParam) || !controller_) return false;
    // A failing dispatch leaves the click unhandled; nothing leaves the window procedure.
    try {
        CActionEventImpl event(actionId);
        controller_->DispatchEvent(event);
    } catch (...) {
    }
    result = 0;
    return true;
}

// --- Toolbar area --------------------------------------------------------------------------------------------

HWND CToolbarArea::CreateArea(HWND parent)
{
    HWND area = CAreaWindow::CreateArea(parent);
    if (area) ::SetWindowTextW(area, L"Toolbar");
    return area;
}

bool CToolbarArea::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result, DWORD)
{
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return false;
    result = 0;
    if (!controller_) return true;
    const long commandId = LOWORD(wParam);
    long state = 2;
    if (commandId == 10) {
        treeChecked_ = !treeChecked_;
        state = treeChecked_ ? 0 : 1;
    }
    try {
        CActionEventImpl event(commandId);
        event.SetState(state);
        controller_->DispatchEvent(event);
    } catch (...) {
    }
    return true;
}
