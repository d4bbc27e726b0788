// kavor_desktop keep: keeps the desktop of a Wine session for the whole session (scripts/wine-env.sh starts it
// first and ends it with the wineserver). Wine makes the desktop for the first program that needs it and closes it
// soon after the last program leaves it; a program that starts while it is being made can get no parent for
// message-only windows in its threads (testkit/OwnWindows.h). With this program on the desktop from the session's
// start, no program of the session starts while the desktop is made.
//
// It makes the desktop, waits until the desktop is whole (a window made with HWND_MESSAGE, by a thread that looks
// at the desktop for the first time, gets the parent of the message-only windows), prints "kept" and waits for its
// end. A desktop not whole within the limit: it says so and ends with 1. One on which this process can make no
// top-level window (Wine made the desktop window itself when its desktop process came too late, and the process has
// no window driver): it says so and ends with 4, and the session starts it once more, on a desktop made anew once
// this process has left it.
//
// kavor_desktop probe: says where a window that its main thread makes with HWND_MESSAGE is: "message-only" (exit
// code 0), or "top-level" (3) when its thread has no parent for message-only windows. Programs started while Wine
// makes the desktop show it (scripts/desktop-probe.sh).

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "OwnWindows.h"

namespace {

const ULONGLONG kWholeWithinMs = 300000;
// Between two looks at a desktop that is being made.
const DWORD kLookAgainMs = 100;

int Probe() {
    const bool whole = testkit::ThreadHasMessageOnlyParent();
    std::printf("%s\n", whole ? "message-only" : "top-level");
    return whole ? 0 : 3;
}

// What one look at the desktop found, from a thread of its own (the first look of a thread decides what it knows of
// the desktop).
enum class Look { Whole, NoMessageOnlyParent, NoTopLevelWindow };

DWORD WINAPI LookAtTheDesktop(void* look) {
    Look& found = *static_cast<Look*>(look);
    if (!testkit::ThreadHasMessageOnlyParent()) {
        found = Look::NoMessageOnlyParent;
        return 0;
    }
    // A process whose first look found no desktop, and whose desktop window Wine then made without the desktop
    // process (too late), has no window driver for its life: its top-level windows are refused.
    const HWND topLevel = ::CreateWindowExW(0, testkit::detail::ProbeClass(), L"", WS_OVERLAPPED, 0, 0, 10, 10,
                                            nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (topLevel == nullptr) {
        found = Look::NoTopLevelWindow;
        return 0;
    }
    ::DestroyWindow(topLevel);
    found = Look::Whole;
    return 0;
}

int Keep() {
    // The desktop window: made now when there is none.
    ::GetDesktopWindow();
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        Look look = Look::NoMessageOnlyParent;
        const HANDLE thread = ::CreateThread(nullptr, 0, &LookAtTheDesktop, &look, 0, nullptr);
        if (thread == nullptr) {
            std::printf("the desktop cannot be looked at: error %lu\n", ::GetLastError());
            return 1;
        }
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
        if (look == Look::Whole)
            break;
        if (look == Look::NoTopLevelWindow) {
            std::printf("no top-level window can be made on this desktop\n");
            return 4;
        }
        if (::GetTickCount64() - start >= kWholeWithinMs) {
            std::printf("the desktop has no parent for message-only windows after %llu s\n",
                        static_cast<unsigned long long>(kWholeWithinMs / 1000));
            return 1;
        }
        ::Sleep(kLookAgainMs);
    }
    std::printf("kept: the desktop window %p, the parent of the message-only windows %p\n",
                static_cast<void*>(::GetDesktopWindow()), static_cast<void*>(testkit::MessageOnlyParent()));
    std::fflush(stdout);
    for (;;)
        ::Sleep(INFINITE);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "probe") == 0)
        return Probe();
    if (argc == 2 && std::strcmp(argv[1], "keep") == 0)
        return Keep();
    std::printf("usage: kavor_desktop keep|probe\n");
    return 2;
}
