#include "foundation/MessageLoopWait.h"

namespace Threading {

namespace {

bool IsDiscardedInput(UINT message)
{
    return (message >= 0x100 && message <= 0x108) || (message >= 0x200 && message <= 0x20D);
}

const DWORD kWakeMask = 0xFF;   // key, mouse, posted, timer, paint, sent and hot-key input

// Every wait wakes for input that is in the queue, also for input that something looked at before the wait
// began and left there: a plain MsgWaitForMultipleObjects wakes only for input that came after the last look,
// and a call from another apartment that was queued and looked at (a PeekMessage with a filter, a
// GetQueueStatus) would then wait for the next message to come.
DWORD WaitForHandlesOrInput(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds)
{
    const DWORD flags = MWMO_INPUTAVAILABLE | (waitAll ? MWMO_WAITALL : 0);
    return ::MsgWaitForMultipleObjectsEx(count, handles, milliseconds, kWakeMask, flags);
}

// Dispatches what is queued. A WM_QUIT ends the dispatching and is posted again, unless quitHeld is given:
// then its exit code is kept there and the dispatching goes on.
int DispatchQueued(bool* quitHeld, int* exitCode)
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            if (quitHeld != nullptr) {
                *quitHeld = true;
                *exitCode = static_cast<int>(message.wParam);
                continue;
            }
            // The frame's own message loop must still see it.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return 1;
        }
        if (IsDiscardedInput(message.message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

} // namespace

int DispatchPendingMessages()
{
    return DispatchQueued(nullptr, nullptr);
}

bool WaitForObjectServingCalls(HANDLE handle)
{
    return WaitForObjectServingCalls(handle, INFINITE) == WAIT_OBJECT_0;
}

DWORD WaitForObjectServingCalls(HANDLE handle, DWORD milliseconds)
{
    bool quitHeld = false;
    int exitCode = 0;
    DWORD outcome = WAIT_FAILED;
    const DWORD start = ::GetTickCount();
    DWORD remaining = milliseconds;
    for (;;) {
        const DWORD result = WaitForHandlesOrInput(1, &handle, false, remaining);
        if (result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT) {
            outcome = result == WAIT_TIMEOUT ? ::WaitForSingleObject(handle, 0) : result;
            break;
        }
        if (result != WAIT_OBJECT_0 + 1)
            break;
        DispatchQueued(&quitHeld, &exitCode);
        if (milliseconds == INFINITE)
            continue;
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= milliseconds) {
            outcome = ::WaitForSingleObject(handle, 0);
            break;
        }
        remaining = milliseconds - elapsed;
    }
    // The frame's own message loop must still see it.
    if (quitHeld)
        ::PostQuitMessage(exitCode);
    return outcome;
}

namespace {

// A handle that is signalled already, looked at without waiting. Wine's X11 driver reports pending window-system
// events as input without looking at the handles, so a wait on a signalled handle can come back as "input".
DWORD SignalledNow(DWORD count, const HANDLE* handles, bool waitAll)
{
    if (count == 0)
        return WAIT_TIMEOUT;
    return ::WaitForMultipleObjects(count, handles, waitAll ? TRUE : FALSE, 0);
}

} // namespace

DWORD WaitForObjectsWithMessageLoop(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds)
{
    // What is signalled already is answered before anything is dispatched.
    const DWORD ready = SignalledNow(count, handles, waitAll);
    if (ready != WAIT_TIMEOUT)
        return ready;
    const DWORD start = ::GetTickCount();
    DWORD remaining = milliseconds;
    for (;;) {
        const DWORD result = WaitForHandlesOrInput(count, handles, waitAll, remaining);
        if (result != WAIT_OBJECT_0 + count)
            return result;
        if (DispatchPendingMessages() != 0)
            return WAIT_FAILED;
        if (milliseconds == INFINITE)
            continue;
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= milliseconds)
            return SignalledNow(count, handles, waitAll);
        remaining = milliseconds - elapsed;
    }
}

bool WaitForObjectWithMessageLoop(HANDLE handle, DWORD milliseconds)
{
    return WaitForObjectsWithMessageLoop(1, &handle, false, milliseconds) == WAIT_OBJECT_0;
}

} // namespace Threading
