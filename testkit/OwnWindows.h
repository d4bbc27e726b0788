// The windows a test may look at: those of its own process, or of one thread of it. The test programs run side by
// side in one Wine prefix, on one desktop, and the desktop's lists (FindWindowEx, EnumWindows) hold the windows of
// every program on it: a test DTM of another program has a decoupler window of the same class as this program's
// DTM, and comes and goes at its own time. A test that searched the whole desktop served, counted or waited for
// another program's windows.
//
// Inline and without GoogleTest, so that a benchmark counts its windows the same way.
#pragma once

#include <windows.h>

#include <vector>

namespace testkit {

// Where a window sits on the desktop: among the top-level windows, or among the message-only ones (HWND_MESSAGE).
enum class WindowLayer { TopLevel, MessageOnly };

namespace detail {

struct OwnWindowsSearch {
    HWND parent;  // the message-only windows' parent, or null for the top-level windows
    DWORD processId;
    const wchar_t* windowClass;
    DWORD threadId;
    std::vector<HWND> windows;

    static BOOL CALLBACK Take(HWND window, LPARAM self) {
        auto& search = *reinterpret_cast<OwnWindowsSearch*>(self);
        DWORD process = 0;
        const DWORD thread = ::GetWindowThreadProcessId(window, &process);
        if (process != search.processId || (search.threadId != 0 && thread != search.threadId))
            return TRUE;
        // The enumeration of the message-only windows goes down into their children too.
        if (search.parent != nullptr && ::GetAncestor(window, GA_PARENT) != search.parent)
            return TRUE;
        wchar_t name[256] = {};
        if (search.windowClass != nullptr &&
            (::GetClassNameW(window, name, 256) == 0 || ::lstrcmpiW(name, search.windowClass) != 0))
            return TRUE;
        search.windows.push_back(window);
        return TRUE;
    }
};

// The class of the windows that the kit makes to see where HWND_MESSAGE puts a window.
inline const wchar_t* ProbeClass() {
    static const wchar_t* const name = [] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = &::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"testkit.MessageOnlyProbe";
        ::RegisterClassW(&windowClass);  // or registered already
        return windowClass.lpszClassName;
    }();
    return name;
}

// The parent that HWND_MESSAGE gives a window made by the calling thread; null when the thread could make none.
inline HWND ParentOfAMessageOnlyWindow() {
    const HWND probe = ::CreateWindowExW(0, ProbeClass(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         ::GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr)
        return nullptr;
    const HWND parent = ::GetAncestor(probe, GA_PARENT);
    ::DestroyWindow(probe);
    return parent;
}

inline DWORD WINAPI FindMessageOnlyParent(void* found) {
    const HWND parent = ParentOfAMessageOnlyWindow();
    *static_cast<HWND*>(found) = parent != ::GetDesktopWindow() ? parent : nullptr;
    return 0;
}

}  // namespace detail

// Whether a window made by the calling thread with HWND_MESSAGE is a message-only window. Wine's thread learns the
// desktop's two windows at its first look at the desktop, and asks again only while it has no desktop window: a
// thread whose first look came while Wine was making the desktop (between the desktop window and the parent of the
// message-only windows) has none of the second for its whole life, and its HWND_MESSAGE windows are top-level
// windows. The session of a test run keeps one desktop for the whole run (scripts/wine-env.sh), so that no program
// starts while the desktop is made.
inline bool ThreadHasMessageOnlyParent() {
    const HWND parent = detail::ParentOfAMessageOnlyWindow();
    return parent != nullptr && parent != ::GetDesktopWindow();
}

// The parent of every message-only window, the same whichever thread asks (a thread of its own, made for the
// question, finds it, not the calling thread's HWND_MESSAGE); null when it cannot be found: the desktop had none
// yet. Found once for the process: the desktop and its windows stay while the process lives on it.
inline HWND MessageOnlyParent() {
    static HWND found = nullptr;
    static LONG known = 0;
    if (::InterlockedCompareExchange(&known, 0, 0) != 0)
        return found;
    HWND parent = nullptr;
    const HANDLE thread = ::CreateThread(nullptr, 0, &detail::FindMessageOnlyParent, &parent, 0, nullptr);
    if (thread == nullptr)
        return nullptr;
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    if (parent != nullptr) {
        found = parent;
        ::InterlockedExchange(&known, 1);
    }
    return parent;
}

// Where a window sits: among the top-level windows, among the message-only ones, or neither (a child window, or
// none).
inline bool IsInLayer(HWND window, WindowLayer layer) {
    const HWND parent = ::GetAncestor(window, GA_PARENT);
    if (parent == nullptr)
        return false;
    if (layer == WindowLayer::TopLevel)
        return parent == ::GetDesktopWindow();
    const HWND messageOnlyParent = MessageOnlyParent();
    return messageOnlyParent != nullptr && parent == messageOnlyParent;
}

// The windows of the process `processId` (this one, or a child program a test started) in the layer, in the
// desktop's order: only those of `windowClass` when it is given, only those of the thread `threadId` when it is not
// 0 (a thread of that process). None in the message-only layer when its parent cannot be found (MessageOnlyParent),
// which the search then says once on the standard error.
//
// The desktop's list is taken at once and then looked through (EnumWindows, EnumChildWindows). A walk with
// FindWindowEx, one window after the other, ends early when the window it has just passed leaves the list
// meanwhile, which the windows of any program can do at any time, and misses the windows behind it.
inline std::vector<HWND> WindowsOfProcess(DWORD processId, WindowLayer layer, const wchar_t* windowClass = nullptr,
                                          DWORD threadId = 0) {
    detail::OwnWindowsSearch search{nullptr, processId, windowClass, threadId, {}};
    if (layer == WindowLayer::TopLevel) {
        ::EnumWindows(&detail::OwnWindowsSearch::Take, reinterpret_cast<LPARAM>(&search));
    } else if ((search.parent = MessageOnlyParent()) != nullptr) {
        ::EnumChildWindows(search.parent, &detail::OwnWindowsSearch::Take, reinterpret_cast<LPARAM>(&search));
    } else {
        static LONG said = 0;
        if (::InterlockedExchange(&said, 1) == 0) {
            static const char line[] = "[ DESKTOP  ] the parent of the message-only windows cannot be found: the "
                                       "desktop has none yet; no message-only window is found\n";
            DWORD written = 0;
            ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line, sizeof(line) - 1, &written, nullptr);
        }
    }
    return search.windows;
}

// The same for this process.
inline std::vector<HWND> WindowsOfThisProcess(WindowLayer layer, const wchar_t* windowClass = nullptr,
                                              DWORD threadId = 0) {
    return WindowsOfProcess(::GetCurrentProcessId(), layer, windowClass, threadId);
}

}  // namespace testkit
