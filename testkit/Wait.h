// The one way a test waits for another thread, apartment, window or the device: it waits for the thing itself
// (a condition, an event, a thread's end), keeping the calling thread's messages and COM calls flowing, under one
// generous limit. A wait that runs out fails the test with what it waited for; nothing is judged after a fixed
// pause, so a busy or a small machine only makes a test slower, never wrong.
//
// The pumping itself (DispatchMessages, PumpUntil) is inline here, without GoogleTest, so that the test bench's
// program drives its controls with the same loop.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace testkit {

// The limit of every wait, far above what any wait takes on a loaded two-core machine and below the watchdog's
// limit of a test, so that the wait names what it waited for before the watchdog ends the program.
const DWORD kWaitLimitMs = 30000;

// The limit of a test's wait that begins now: `limitMs`, or less where the program's watchdog leaves less (its
// limit of the running step, or of the whole program, would end the program first: Watchdog::RoomForAWaitMs), so
// that the wait ends naming what it waited for before the watchdog ends the program naming only where it was. The
// waits of the test kit below bound themselves so; a test that waits on its own bounds its limit with it.
DWORD LimitOfAWait(DWORD limitMs);

namespace detail {

// Holds back a WM_QUIT met during a wait and posts it again when the wait ends, so that the thread's own
// message loop still sees it.
class QuitKeeper {
public:
    QuitKeeper() = default;
    QuitKeeper(const QuitKeeper&) = delete;
    QuitKeeper& operator=(const QuitKeeper&) = delete;
    ~QuitKeeper() {
        if (quit_)
            ::PostQuitMessage(code_);
    }
    // Dispatches the messages waiting in the queue, or only the first of them; a WM_QUIT is held back, not
    // counted. Answers how many it dispatched.
    size_t Dispatch(bool oneOnly = false) {
        size_t dispatched = 0;
        MSG message;
        while ((!oneOnly || dispatched == 0) && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                Keep(message);
                continue;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
            ++dispatched;
        }
        return dispatched;
    }
    void Keep(const MSG& quit) {
        quit_ = true;
        code_ = static_cast<int>(quit.wParam);
    }
    bool Quit() const { return quit_; }

private:
    bool quit_ = false;
    int code_ = 0;
};

}  // namespace detail

// Dispatches every message waiting in the calling thread's queue. A WM_QUIT is not swallowed: it is posted again
// once the wait that met it ends. Answers false when a WM_QUIT came.
inline bool DispatchMessages() {
    detail::QuitKeeper keeper;
    keeper.Dispatch();
    return !keeper.Quit();
}

// How a wait serves the thread's messages between its looks at the condition: every message waiting (the usual
// way), or one message at a time, for a test that must stop right after the message that made the condition hold,
// the next one (a call of another apartment, say) still queued.
enum class Serve { AllWaiting, OneAtATime };

// Pumps the calling thread until the condition holds or the limit runs out, and answers the condition. It
// reports nothing, and its limit is the one given: for a program that reports on its own (the test bench); a test
// uses WaitUntil, or bounds the limit with LimitOfAWait.
inline bool PumpUntil(const std::function<bool()>& condition, DWORD limitMs = kWaitLimitMs,
                      Serve serve = Serve::AllWaiting) {
    // How long one look at the queue may sleep before the condition is asked again.
    const DWORD pollMs = 2;
    detail::QuitKeeper keeper;
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        if (serve == Serve::AllWaiting)
            keeper.Dispatch();
        if (condition())
            return true;
        if (::GetTickCount64() - start >= limitMs)
            return false;
        // One at a time, the condition is asked again after each message: none is served once it holds.
        if (serve == Serve::OneAtATime && keeper.Dispatch(true) > 0)
            continue;
        ::MsgWaitForMultipleObjectsEx(0, nullptr, pollMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

// Pumps the calling thread until the condition holds. When the limit (bounded by LimitOfAWait, as in every wait
// below) runs out the test gets a failure naming `what` ("waited 30 s for <what>") and the answer is false; use it
// as ASSERT_TRUE(testkit::WaitUntil(...)).
bool WaitUntil(const std::function<bool()>& condition, const std::string& what, DWORD limitMs = kWaitLimitMs,
               Serve serve = Serve::AllWaiting);

// The threads of this process that hold the module (a DLL, or the program itself): those started through the
// foundation's holding starters, which name each thread "holds <module's file name>: <what it is>"
// (foundation/ThreadRunner.h). Answers "thread <id>: <what it is>" for each, joined by "; ", or "none".
std::string ThreadsHoldingModule(HMODULE module);

// The answer of the module's DllCanUnloadNow (a COM server loaded in this process, "Kavor.dll"); E_FAIL when the
// module is not loaded or exports none. Asked at once after something ended, the answer depends on how busy the
// machine is: a test waits for S_OK with WaitUntilModuleCanUnload.
HRESULT ModuleCanUnloadNow(const wchar_t* module);

// Pumps the calling thread until the module's DllCanUnloadNow answers S_OK (a COM server loaded in this process,
// "Kavor.dll"): its objects released and every thread that holds it ended. A thread of the module may end a little
// after what the test waited for before (a release, a window's end); asked at once, the answer depends on how busy
// the machine is. When the limit runs out, or the module is not loaded or exports no DllCanUnloadNow, the test gets
// a failure naming `what` (when given), the module and the threads that still hold it, and the answer is false.
bool WaitUntilModuleCanUnload(const wchar_t* module, const std::string& what = std::string(),
                              DWORD limitMs = kWaitLimitMs);

// Pumps the calling thread until the handle is signalled (an event set, a thread or a process ended); a failure
// naming `what` when the limit runs out.
bool WaitForHandle(HANDLE handle, const std::string& what, DWORD limitMs = kWaitLimitMs);

// Pumps the calling thread until the child program (its process handle) has ended, calling `meanwhile` at each
// look (to take the child's output as it comes, say). A child's run takes what the machine gives it, on a slow,
// busy machine many times what it takes on a quiet one: the wait is bounded by the program watchdog's own limit,
// not by the limit of a wait or of a test (testkit/Watchdog.h), and ends shortly before it with a failure naming
// `what`. Without a watchdog it waits kWaitLimitMs.
bool WaitForChildProgram(HANDLE process, const std::function<void()>& meanwhile, const std::string& what);

// Serves the calling thread's messages one at a time until a call of another apartment waits for this thread
// (COM posts it to the apartment's window), and leaves that call queued, unserved: for a test that must act while
// a call into its apartment waits. A failure naming `what` when the limit runs out.
bool WaitForAnIncomingCall(const std::string& what, DWORD limitMs = kWaitLimitMs);

// Runs an action on the calling thread from inside the next wait of this thread that dispatches its messages:
// for a test that must act while the code under test waits on this thread, serving calls (a pumping stop, a
// release waiting for a shutdown), and not before, however late that wait begins. The action comes as a timer
// message of the thread, the last kind its queue gives out: after every posted message, and after a WM_QUIT
// already queued, which a wait that holds it back has met by then. Set it just before the call whose wait is
// meant; nothing else may dispatch this thread's messages in between. A timer that has not come when the object
// goes is withdrawn.
class OnNextDispatch {
public:
    explicit OnNextDispatch(std::function<void()> action);
    ~OnNextDispatch();
    OnNextDispatch(const OnNextDispatch&) = delete;
    OnNextDispatch& operator=(const OnNextDispatch&) = delete;
    // Whether the action has run.
    bool Ran() const { return ran_; }

private:
    static void CALLBACK Fire(HWND, UINT, UINT_PTR id, DWORD);

    std::function<void()> action_;
    UINT_PTR timer_ = 0;
    bool ran_ = false;
};

}  // namespace testkit
