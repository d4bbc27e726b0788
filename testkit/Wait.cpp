#include "Wait.h"

#include <gtest/gtest.h>

namespace testkit {

namespace {

// How long one look at the queue may sleep before the condition is asked again.
const DWORD kPollMs = 2;

// Holds back a WM_QUIT met during a wait and posts it again when the wait ends, so that the thread's own
// message loop still sees it.
class QuitKeeper {
public:
    ~QuitKeeper() {
        if (quit_)
            PostQuitMessage(code_);
    }
    bool Dispatch() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit_ = true;
                code_ = static_cast<int>(message.wParam);
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return !quit_;
    }

private:
    bool quit_ = false;
    int code_ = 0;
};

std::string Seconds(DWORD milliseconds) {
    return std::to_string(milliseconds / 1000) + (milliseconds % 1000 ? "." + std::to_string(milliseconds % 1000 / 100) : "");
}

}  // namespace

bool DispatchMessages() {
    QuitKeeper keeper;
    return keeper.Dispatch();
}

bool WaitUntil(const std::function<bool()>& condition, const std::string& what, DWORD limitMs) {
    QuitKeeper keeper;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        keeper.Dispatch();
        if (condition())
            return true;
        if (GetTickCount64() - start >= limitMs) {
            ADD_FAILURE() << "waited " << Seconds(limitMs) << " s for " << what;
            return false;
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, kPollMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

bool WaitForHandle(HANDLE handle, const std::string& what, DWORD limitMs) {
    QuitKeeper keeper;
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

void PumpFor(DWORD milliseconds) {
    QuitKeeper keeper;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        keeper.Dispatch();
        const ULONGLONG elapsed = GetTickCount64() - start;
        if (elapsed >= milliseconds)
            return;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(milliseconds - elapsed), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

}  // namespace testkit
