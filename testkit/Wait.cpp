#include "Wait.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace testkit {

namespace {

std::string Seconds(DWORD milliseconds) {
    return std::to_string(milliseconds / 1000) + (milliseconds % 1000 ? "." + std::to_string(milliseconds % 1000 / 100) : "");
}

// The waiting actions by their timer.
std::mutex g_actionsLock;
std::map<UINT_PTR, OnNextDispatch*> g_actions;

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, const std::string& what, DWORD limitMs) {
    if (PumpUntil(condition, limitMs))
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
