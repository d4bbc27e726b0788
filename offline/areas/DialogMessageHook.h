// The dialog-key hook: Tab and Shift+Tab move the keyboard focus across the control's areas. Each control owns
// one CDialogMessageHook and registers its windows in six slots (0 the navigation tree, 1 the active view, 2 the
// action area, 4 the identification area; 3 and 5 stay empty). One WH_GETMESSAGE hook of the user-interface
// thread serves every owner of the process; it exists while at least one owner has a registered window.
//
// Tab on a slot's last tab stop goes to the first tab stop of the next usable slot (upwards, cyclically over the
// six, the slot itself last), Shift+Tab on its first tab stop to the last tab stop of the previous usable slot.
// A slot is usable when its window is visible and has a usable first or last tab stop. In a slot window without
// tab-stop descendants (the tree) Tab moves on as from a last tab stop and Shift+Tab as from a first one; such a
// window is never a target. Any other Tab inside a slot goes to the dialog manager of that slot's window. When
// the focus moved, the new focus window's parent is told (0xA710) so that a view scrolls it into sight.
#pragma once

#include <windows.h>

#include <array>
#include <map>

// Sent to the parent of the window that took the focus through the hook: wParam that window, lParam 0.
constexpr UINT WM_KAVOR_FOCUS_MOVED = 0xA710;

class CDialogMessageHook {
public:
    // One registered window.
    struct Slot {
        virtual ~Slot() = default;
        HWND window = nullptr;
    };
    static constexpr int kSlots = 6;
    // The module-wide part: the hook and every owner's slots.
    struct HookState {
        HHOOK hook = nullptr;
        std::map<const CDialogMessageHook*, std::array<Slot, kSlots>> owners;
    };

    CDialogMessageHook() = default;
    ~CDialogMessageHook();
    CDialogMessageHook(const CDialogMessageHook&) = delete;
    CDialogMessageHook& operator=(const CDialogMessageHook&) = delete;

    // Puts the window into the slot, installing the hook for this thread first when there is none; false for a
    // slot above 5 or when the hook cannot be installed.
    bool RegisterWindow(int slot, HWND window);
    // Empties the slot; an owner whose slots hold no existing window any more is dropped, and the hook with the
    // last owner.
    void UnregisterWindow(int slot);
    // The window of a slot (null when empty).
    HWND GetWindow(int slot) const;

    // Whether the hook is installed (for inspection).
    static bool IsInstalled();
};
