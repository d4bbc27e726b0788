#include "areas/DialogMessageHook.h"

#include "shell/ModuleObjects.h"

namespace {

CDialogMessageHook::HookState& State()
{
    return offline::ModuleObjects().dialogKeys;
}

struct TabStopSearch {
    HWND found = nullptr;
};

BOOL CALLBACK FindTabStop(HWND hwnd, LPARAM lParam)
{
    auto* search = reinterpret_cast<TabStopSearch*>(lParam);
    const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
    if ((style & (WS_TABSTOP | WS_VISIBLE | WS_DISABLED)) == (WS_TABSTOP | WS_VISIBLE)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The first window with WS_TABSTOP among the window's descendants that can take the focus (null when there is
// none): a disabled first stop (OK before anything changed) would make Shift+Tab circle inside the slot.
HWND FirstTabStop(HWND window)
{
    TabStopSearch search;
    ::EnumChildWindows(window, &FindTabStop, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The tab stop before the first one, or the first when there is no other.
HWND LastTabStop(HWND window, HWND first)
{
    if (!first) return nullptr;
    HWND last = ::GetNextDlgTabItem(window, first, TRUE);
    return last ? last : first;
}

bool IsUsableStop(HWND stop)
{
    return stop && ::IsWindowVisible(stop) && ::IsWindowEnabled(stop) &&
           (::GetWindowLongPtrW(stop, GWL_STYLE) & WS_TABSTOP);
}

bool IsUsable(HWND window)
{
    if (!window || !::IsWindow(window) || !::IsWindowVisible(window)) return false;
    HWND first = FirstTabStop(window);
    return IsUsableStop(first) || IsUsableStop(LastTabStop(window, first));
}

void TellFocusMoved()
{
    HWND focus = ::GetFocus();
    if (!focus) return;
    if (HWND parent = ::GetParent(focus))
        ::SendMessageW(parent, WM_KAVOR_FOCUS_MOVED, reinterpret_cast<WPARAM>(focus), 0);
}

void Empty(MSG* msg)
{
    msg->hwnd = nullptr;
    msg->message = 0;
    msg->wParam = 0;
    msg->lParam = 0;
}

// Moves the focus from slot `current` to the next (or previous) usable slot; false when none is usable.
bool MoveAcross(const std::array<CDialogMessageHook::Slot, CDialogMessageHook::kSlots>& slots, int current,
                bool backwards)
{
    const int n = CDialogMessageHook::kSlots;
    for (int step = 1; step <= n; ++step) {
        const int index = backwards ? (current - step + n * 2) % n : (current + step) % n;
        HWND target = slots[index].window;
        if (!IsUsable(target)) continue;
        HWND first = FirstTabStop(target);
        HWND stop = backwards ? LastTabStop(target, first) : first;
        // A stop that cannot take the focus (a disabled OK) gives way to the nearest one that can: a disabled
        // button with the focus would still act on Enter.
        if (!IsUsableStop(stop)) stop = ::GetNextDlgTabItem(target, stop, backwards ? TRUE : FALSE);
        ::SetFocus(target);
        if (stop) ::SetFocus(stop);
        return true;
    }
    return false;
}

// True when the message was handled (and emptied).
bool HandleTab(const std::array<CDialogMessageHook::Slot, CDialogMessageHook::kSlots>& slots, int current, MSG* msg)
{
    HWND window = slots[current].window;
    const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
    const bool shift = ::GetKeyState(VK_SHIFT) < 0;
    if (!ctrl) {
        HWND first = FirstTabStop(window);
        HWND last = LastTabStop(window, first);
        // A window without tab-stop descendants is left as from its last stop (Tab) or its first (Shift+Tab):
        // the dialog manager would find nothing to move to and swallow the key.
        const bool atEnd = first == nullptr || msg->hwnd == (shift ? first : last);
        if (atEnd) {
            if (!MoveAcross(slots, current, shift)) return false;  // nothing usable: normal processing
            TellFocusMoved();
            Empty(msg);
            return true;
        }
    }
    if (::IsDialogMessageW(window, msg)) {
        TellFocusMoved();
        Empty(msg);
        return true;
    }
    return false;
}

LRESULT CALLBACK GetMessageProc(int code, WPARAM wParam, LPARAM lParam)
{
    const LRESULT next = ::CallNextHookEx(State().hook, code, wParam, lParam);
    if (code != HC_ACTION || wParam != PM_REMOVE || !lParam) return next;
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    if (msg->message < 0x100 || msg->message > 0x108) return next;  // keyboard messages only
    if (msg->message != WM_KEYDOWN || msg->wParam != VK_TAB || !msg->hwnd) return next;
    try {
        // A copy: moving the focus can make an owner register or drop windows.
        auto owners = State().owners;
        for (auto& owner : owners) {
            for (int index = 0; index < CDialogMessageHook::kSlots; ++index) {
                HWND window = owner.second[index].window;
                if (!window || !::IsWindow(window)) continue;
                if (msg->hwnd != window && !::IsChild(window, msg->hwnd)) continue;
                HandleTab(owner.second, index, msg);
                return next;
            }
        }
    } catch (...) {
    }
    return next;
}

}  // namespace

CDialogMessageHook::~CDialogMessageHook()
{
    auto& state = State();
    state.owners.erase(this);
    if (state.owners.empty() && state.hook) {
        ::UnhookWindowsHookEx(state.hook);
        state.hook = nullptr;
    }
}

bool CDialogMessageHook::RegisterWindow(int slot, HWND window)
{
    if (slot < 0 || slot >= kSlots) return false;
    auto& state = State();
    if (!state.hook) {
        state.hook = ::SetWindowsHookExW(WH_GETMESSAGE, &GetMessageProc, nullptr, ::GetCurrentThreadId());
        if (!state.hook) return false;
    }
    state.owners[this][slot].window = window;
    return true;
}

void CDialogMessageHook::UnregisterWindow(int slot)
{
    auto& state = State();
    auto it = state.owners.find(this);
    if (slot < 0 || slot >= kSlots || it == state.owners.end()) return;
    it->second[slot].window = nullptr;
    bool holds = false;
    for (const Slot& s : it->second) holds = holds || (s.window && ::IsWindow(s.window));
    if (!holds) state.owners.erase(it);
    if (state.owners.empty() && state.hook) {
        ::UnhookWindowsHookEx(state.hook);
        state.hook = nullptr;
    }
}

HWND CDialogMessageHook::GetWindow(int slot) const
{
    auto& owners = State().owners;
    auto it = owners.find(this);
    return (it == owners.end() || slot < 0 || slot >= kSlots) ? nullptr : it->second[slot].window;
}

bool CDialogMessageHook::IsInstalled()
{
    return State().hook != nullptr;
}
