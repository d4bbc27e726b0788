#include "Wait.h"

#include <gtest/gtest.h>

#include "Watchdog.h"

#include <map>
#include <mutex>
#include <string>

namespace testkit {

namespace {

std::string Seconds(DWORD milliseconds) {
    return std::to_string(milliseconds / 1000) + (milliseconds % 1000 ? "." + std::to_string(milliseconds % 1000 / 100) : "");
}

// The waiting actions by their timer.
std::mutex g_actionsLock;
std::map<UINT_PTR, OnNextDispatch*> g_actions;

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, const std::string& what, DWORD limitMs, Serve serve) {
    if (PumpUntil(condition, limitMs, serve))
        return true;
    ADD_FAILURE() << "waited " << Seconds(limitMs) << " s for " << what;
    return false;
}

bool WaitForHandle(HANDLE handle, const std::string& what, DWORD limitMs) {
    detail::QuitKeeper keeper;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        keeper.Dispatch();
        const ULONGLONG elapsed = GetTickCount64() - start;
        const DWORD left = elapsed >= limitMs ? 0 : static_cast<DWORD>(limitMs - elapsed);
        const DWORD result = MsgWaitForMultipleObjectsEx(1, &handle, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (result == WAIT_OBJECT_0)
            return true;
        if (result == WAIT_TIMEOUT) {
            ADD_FAILURE() << "waited " << Seconds(limitMs) << " s for " << what;
            return false;
        }
        if (result == WAIT_FAILED) {
            ADD_FAILURE() << "could not wait for " << what << " (error " << GetLastError() << ")";
            return false;
        }
    }
}

bool WaitForChildProgram(HANDLE process, const std::function<void()>& meanwhile, const std::string& what) {
    Watchdog* const watchdog = Watchdog::OfProgram();
    if (watchdog != nullptr)
        watchdog->BeginChildWait();
    const DWORD limitMs = watchdog != nullptr ? watchdog->ChildWaitMs() : kWaitLimitMs;
    const bool ended = WaitUntil(
        [&] {
            if (meanwhile)
                meanwhile();
            return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        },
        "the end of " + what, limitMs);
    if (watchdog != nullptr)
        watchdog->EndChildWait();
    return ended;
}

bool WaitForAnIncomingCall(const std::string& what, DWORD limitMs) {
    detail::QuitKeeper keeper;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            // COM posts a call from another apartment to the window of the apartment.
            wchar_t name[64] = {};
            if (message.hwnd != nullptr && GetClassNameW(message.hwnd, name, 64) > 0 &&
                std::wstring(name).compare(0, 21, L"OleMainThreadWndClass") == 0)
                return true;
            // Exactly the message looked at is served (a WM_QUIT held back): a call posted meanwhile stays queued.
            const HWND window = message.hwnd != nullptr ? message.hwnd : reinterpret_cast<HWND>(-1);
            if (message.message == WM_QUIT) {
                if (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
                    keeper.Keep(message);
            } else if (PeekMessageW(&message, window, message.message, message.message, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        const ULONGLONG elapsed = GetTickCount64() - start;
        if (elapsed >= limitMs) {
            ADD_FAILURE() << "waited " << Seconds(limitMs) << " s for " << what;
            return false;
        }
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE))
            MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(limitMs - elapsed), QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE);
    }
}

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
    if (timer_ != 0 && g_actions.erase(timer_) != 0)
        ::KillTimer(nullptr, timer_);
}

void CALLBACK OnNextDispatch::Fire(HWND, UINT, UINT_PTR id, DWORD) {
    OnNextDispatch* self = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_actionsLock);
        ::KillTimer(nullptr, id);
        auto found = g_actions.find(id);
        if (found == g_actions.end())
            return;
        self = found->second;
        g_actions.erase(found);
    }
    self->ran_ = true;
    if (self->action_)
        self->action_();
}

}  // namespace testkit
