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

// The parent of every message-only window (HWND_MESSAGE stands for it), found through one of its windows; null when
// the desktop has none.
inline HWND MessageOnlyParent() {
    for (;;) {
        const HWND any = ::FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (any == nullptr)
            return nullptr;
        // The window may have gone in between; then the next one tells.
        if (const HWND parent = ::GetAncestor(any, GA_PARENT))
            return parent;
    }
}

}  // namespace detail

// The windows of the process `processId` (this one, or a child program a test started) in the layer, in the
// desktop's order: only those of `windowClass` when it is given, only those of the thread `threadId` when it is not
// 0 (a thread of that process).
//
// The desktop's list is taken at once and then looked through (EnumWindows, EnumChildWindows). A walk with
// FindWindowEx, one window after the other, ends early when the window it has just passed leaves the list
// meanwhile, which the windows of any program can do at any time, and misses the windows behind it.
inline std::vector<HWND> WindowsOfProcess(DWORD processId, WindowLayer layer, const wchar_t* windowClass = nullptr,
                                          DWORD threadId = 0) {
    detail::OwnWindowsSearch search{nullptr, processId, windowClass, threadId, {}};
    if (layer == WindowLayer::TopLevel) {
        ::EnumWindows(&detail::OwnWindowsSearch::Take, reinterpret_cast<LPARAM>(&search));
    } else if ((search.parent = detail::MessageOnlyParent()) != nullptr) {
        ::EnumChildWindows(search.parent, &detail::OwnWindowsSearch::Take, reinterpret_cast<LPARAM>(&search));
    }
    return search.windows;
}

// The same for this process.
inline std::vector<HWND> WindowsOfThisProcess(WindowLayer layer, const wchar_t* windowClass = nullptr,
                                              DWORD threadId = 0) {
    return WindowsOfProcess(::GetCurrentProcessId(), layer, windowClass, threadId);
}

}  // namespace testkit
