// The tooltip relay: a message hook of the user-interface thread that hands the mouse messages of a registered
// window's descendants to that window's tooltip control, which would not see them otherwise.
#pragma once

#include <windows.h>

// One more user; the first installs the hook for the calling thread.
void InstallTooltipRelay();
// One user less; the last removes the hook and forgets every window.
void ReleaseTooltipRelay();
// False when the window has a tooltip window already (that one stays).
bool RegisterTooltipWindow(HWND window, HWND tooltip);
// False when the window had none.
bool UnregisterTooltipWindow(HWND window);
// True while the hook is installed.
bool IsTooltipRelayInstalled();
