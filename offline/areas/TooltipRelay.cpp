/*
 * Watches the calling thread's message queue through a WH_GETMESSAGE hook and passes mouse
 * messages to tooltip controls. The hook handle, the use count and the map from window to tooltip
 * sit together in the shared module objects, where the hook procedure looks them up because
 * Windows gives it no context argument. Install and release calls have to be paired.
 */
#include "areas/TooltipRelay.h"

#include <commctrl.h>

#include "shell/ModuleObjects.h"

namespace {

auto& Relay()
{
    return offline::ModuleObjects().tooltipRelay;
}

LRESULT CALLBACK RelayHook(int code, WPARAM wParam, LPARAM lParam)
{
    auto& relay = Relay();
    // A message that is only peeked at stays in the queue and comes by again, so it is relayed
    // once, on removal.
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg && msg->message >= WM_MOUSEMOVE && msg->message <= WM_XBUTTONDBLCLK) {
            for (const auto& entry : relay.windows) {
                if (::IsWindow(entry.first) && ::IsChild(entry.first, msg->hwnd)) {
                    MSG copy = *msg;
                    ::SendMessageW(entry.second, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&copy));
                    break;
                }
            }
        }
    }
    return ::CallNextHookEx(relay.hook, code, wParam, lParam);
}

}  // namespace

void InstallTooltipRelay()
{
    auto& relay = Relay();
    if (!relay.hook) {
        relay.hook = ::SetWindowsHookExW(WH_GETMESSAGE, &RelayHook, nullptr, ::GetCurrentThreadId());
        // A failed hook is not counted, and the next call tries again.
        if (!relay.hook) return;
    }
    ++relay.useCount;
}

void ReleaseTooltipRelay()
{
    auto& relay = Relay();
    // With the count already at 0 the cleanup below still runs, and it finds nothing to unhook.
    if (relay.useCount > 0 && --relay.useCount > 0) return;
    if (relay.hook) ::UnhookWindowsHookEx(relay.hook);
    relay.hook = nullptr;
    relay.windows.clear();
}

bool RegisterTooltipWindow(HWND window, HWND tooltip)
{
    return Relay().windows.emplace(window, tooltip).second;
}

bool UnregisterTooltipWindow(HWND window)
{
    return Relay().windows.erase(window) > 0;
}

bool IsTooltipRelayInstalled()
{
    return Relay().hook != nullptr;
}
