/*
 * Bounded waits that serve the calling thread's messages while they last, so that its windows go
 * on working meanwhile. The limit a caller asks for goes through LimitOfAWait, which cuts it to
 * the room the watchdog has left. Running out of time adds a GoogleTest failure that names what
 * was waited for and answers false; it does not stop the test, so the caller has to look at the
 * answer. OnNextDispatch works from the other side: it runs an action when its thread next
 * dispatches a due timer, whose id leads back to the object through g_actions.
 */
#include "Wait.h"

#include <gtest/gtest.h>

#include "Watchdog.h"
#include "foundation/ThreadRunner.h"

#include <tlhelp32.h>

#include <map>
#include <mutex>
#include <string>

namespace testkit {

namespace {

// Tenths are cut, not rounded, and shown only when there is a remainder: 12000 gives "12", 1550
// gives "1.5", 12050 gives "12.0".
std::string Seconds(DWORD milliseconds) {
    return std::to_string(milliseconds / 1000) + (milliseconds % 1000 ? "." + std::to_string(milliseconds % 1000 / 100) : "");
}

// The waiting actions by their timer.
std::mutex g_actionsLock;
// The pointers are not owned. An entry lives from the setting of the timer until Fire or the
// destructor erases it, whichever comes first.
std::map<UINT_PTR, OnNextDispatch*> g_actions;

// The limit of one wait: the one asked for, bounded by the watchdog's room.
struct Limit {
    explicit Limit(DWORD asked) : ms(LimitOfAWait(asked)), cut(ms < asked) {}
    // "waited 12 s for <what>", and why it was not longer where the watchdog's limits cut it.
    std::string Waited(const std::string& what) const {
        return "waited " + Seconds(ms) + " s for " + what +
               (cut ? " (all the time the watchdog's limits left the wait)" : "");
    }
    // Must stay declared before cut, which is computed from it: members are initialised in the
    // order of their declaration. Asked for 30000 with 12000 of room, ms is 12000 and cut is true.
    const DWORD ms;
    const bool cut;
};

// A text for a failure message: what is not ASCII becomes '?'.
std::string Ascii(const std::wstring& text) {
    std::string ascii;
    for (const wchar_t c : text)
        ascii += c < 0x80 ? static_cast<char>(c) : '?';
    return ascii;
}

}  // namespace

DWORD LimitOfAWait(DWORD limitMs) {
    const Watchdog* const watchdog = Watchdog::OfProgram();
    if (watchdog == nullptr)
        return limitMs;
    const DWORD room = watchdog->RoomForAWaitMs();
    return room < limitMs ? room : limitMs;
}

bool WaitUntil(const std::function<bool()>& condition, const std::string& what, DWORD limitMs, Serve serve) {
    const Limit limit(limitMs);
    if (PumpUntil(condition, limit.ms, serve))
        return true;
    ADD_FAILURE() << limit.Waited(what);
    return false;
}

// Finds the threads whose description begins with the module's prefix and lists what follows the
// prefix. Problems come back as text too, since the result goes into a failure message.
std::string ThreadsHoldingModule(HMODULE module) {
    const std::wstring prefix = Threading::HoldingThreadPrefix(module);
    if (prefix.empty())
        return "none (no such module)";
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto getDescription = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (getDescription == nullptr)
        return "unknown (the system names no threads)";
    std::string found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return "unknown (no list of threads: error " + std::to_string(GetLastError()) + ")";
    THREADENTRY32 entry = {};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot holds the threads of the whole system, whatever process id it was asked
        // for.
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr)
            continue;
        PWSTR description = nullptr;
        if (SUCCEEDED(getDescription(thread, &description)) && description != nullptr) {
            const std::wstring name = description;
            if (name.compare(0, prefix.size(), prefix) == 0) {
                found += (found.empty() ? "" : "; ") + std::string("thread ") + std::to_string(entry.th32ThreadID) +
                         ": " + Ascii(name.substr(prefix.size()));
            }
            // GetThreadDescription allocates the text for its caller; name holds a copy by now.
            LocalFree(description);
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return found.empty() ? "none" : found;
}

// E_FAIL stands for a module that is not loaded or lacks the export, which keeps it apart from the
// S_FALSE of a module still in use.
HRESULT ModuleCanUnloadNow(const wchar_t* module) {
    const HMODULE loaded = GetModuleHandleW(module);
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    const auto canUnloadNow = loaded != nullptr ? reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(
                                                      GetProcAddress(loaded, "DllCanUnloadNow")))
                                                : nullptr;
    return canUnloadNow != nullptr ? canUnloadNow() : E_FAIL;
}

bool WaitUntilModuleCanUnload(const wchar_t* module, const std::string& what, DWORD limitMs) {
    const std::string name = Ascii(module);
    const HMODULE loaded = GetModuleHandleW(module);
    const bool exported =
        loaded != nullptr && GetProcAddress(loaded, "DllCanUnloadNow") != nullptr;
    const std::string waitedFor = (what.empty() ? std::string() : what + ": ") + name + "'s DllCanUnloadNow S_OK";
    // Without this check ModuleCanUnloadNow would answer E_FAIL every time and the wait would use
    // up its whole limit.
    if (!exported) {
        ADD_FAILURE() << "cannot wait for " << waitedFor << ": "
                      << (loaded == nullptr ? "it is not loaded" : "it exports no DllCanUnloadNow");
        return false;
    }
    const Limit limit(limitMs);
    if (PumpUntil([&] { return ModuleCanUnloadNow(module) == S_OK; }, limit.ms))
        return true;
    ADD_FAILURE() << limit.Waited(waitedFor) << "; the threads that still hold it: " << ThreadsHoldingModule(loaded)
                  << " (none: an object of it still lives)";
    return false;
}

bool WaitForHandle(HANDLE handle, const std::string& what, DWORD askedMs) {
    const Limit limit(askedMs);
    const DWORD limitMs = limit.ms;
    detail::QuitKeeper keeper;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        keeper.Dispatch();
        const ULONGLONG elapsed = GetTickCount64() - start;
        // Avoids an unsigned wrap once the limit has passed: 5016 elapsed of 5000 gives 0, and the
        // handle still gets a last look.
        const DWORD left = elapsed >= limitMs ? 0 : static_cast<DWORD>(limitMs - elapsed);
        // MWMO_INPUTAVAILABLE also wakes for messages that were already seen but left in the
        // queue. Input gives WAIT_OBJECT_0 + 1, which matches no case below and leads to the next
        // Dispatch.
        const DWORD result = MsgWaitForMultipleObjectsEx(1, &handle, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result == WAIT_TIMEOUT) {
            ADD_FAILURE() << limit.Waited(what);
            return false;
        }
        // A failed wait returns at once, so going on would spin.
        if (result == WAIT_FAILED) {
            ADD_FAILURE() << "could not wait for " << what << " (error " << GetLastError() << ")";
            return false;
        }
    }
}

bool WaitForChildProgram(HANDLE process, const std::function<void()>& meanwhile, const std::string& what) {
    // A named object, so that it lives until the wait is over. WaitUntil bounds its limit once
    // more by the watchdog's room.
    const Watchdog::ChildWait waiting;
    return WaitUntil(
        [&] {
            if (meanwhile)
                meanwhile();
            return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        },
        "the end of " + what, waiting.LimitMs(kWaitLimitMs));
}

// Answers true with the call's message still in the queue, so the call is pending and not yet
// served when the caller goes on.
bool WaitForAnIncomingCall(const std::string& what, DWORD askedMs) {
    const Limit limit(askedMs);
    const DWORD limitMs = limit.ms;
    detail::QuitKeeper keeper;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            // COM posts a call from another apartment to the window of the apartment.
            wchar_t name[64] = {};
            // 21 is the length of the literal, so a class name with something appended matches
            // too.
            if (message.hwnd != nullptr && GetClassNameW(message.hwnd, name, 64) > 0 &&
                std::wstring(name).compare(0, 21, L"OleMainThreadWndClass") == 0)
                return true;
            // Exactly the message looked at is served (a WM_QUIT held back): a call posted meanwhile stays queued.
            const HWND window = message.hwnd != nullptr ? message.hwnd : reinterpret_cast<HWND>(-1);
            // The window filter of -1 takes only messages without a window; null would take those
            // of any window, the call's included. WM_QUIT is handed to the keeper instead of being
            // dispatched, and the loop goes on.
            if (message.message == WM_QUIT) {
                if (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
                    keeper.Keep(message);
            } else if (PeekMessageW(&message, window, message.message, message.message, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        const ULONGLONG elapsed = GetTickCount64() - start;
        // Checked after every message, so a steady stream of them cannot outlast the limit, and
        // the subtraction below stays above 0.
        if (elapsed >= limitMs) {
            ADD_FAILURE() << limit.Waited(what);
            return false;
        }
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE))
            MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(limitMs - elapsed), QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE);
    }
}

// A timer without a window belongs to the thread that sets it: the action runs only when this
// thread dispatches messages.
OnNextDispatch::OnNextDispatch(std::function<void()> action) : action_(std::move(action)) {
    std::lock_guard<std::mutex> lock(g_actionsLock);
    // The shortest timer there is; it comes with the first dispatch after it is due.
    timer_ = ::SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &OnNextDispatch::Fire);
    if (timer_ == 0)
        ADD_FAILURE() << "could not set the timer of an action (error " << GetLastError() << ")";
    else
        g_actions[timer_] = this;
}

OnNextDispatch::~OnNextDispatch() {
    std::lock_guard<std::mutex> lock(g_actionsLock);
    // When Fire has already erased the entry the timer is gone, and its id may by now belong to
    // another one.
    if (timer_ != 0 && g_actions.erase(timer_) != 0)
        ::KillTimer(nullptr, timer_);
}

void CALLBACK OnNextDispatch::Fire(HWND, UINT, UINT_PTR id, DWORD) {
    OnNextDispatch* self = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_actionsLock);
        ::KillTimer(nullptr, id);
        auto found = g_actions.find(id);
        // A timer message already queued when the object was destroyed ends here.
        if (found == g_actions.end())
            return;
        self = found->second;
        g_actions.erase(found);
    }
    // Outside the lock, since the action may make or destroy another OnNextDispatch, which takes
    // the same non-recursive mutex. ran_ is set first, so the action already sees it true.
    self->ran_ = true;
    if (self->action_)
        self->action_();
}

}  // namespace testkit
