#pragma once
// Waits that keep the calling thread's window messages and COM calls flowing.

#include <windows.h>

namespace Threading {

// Removes every message of the calling thread's queue; keyboard (0x100-0x108) and mouse (0x200-0x20D)
// messages are discarded, the others translated and dispatched. A WM_QUIT is not swallowed: it is
// posted again and the function stops there. Returns 0, or 1 when it met a WM_QUIT.
int DispatchPendingMessages();

// WaitForMultipleObjects that dispatches the thread's messages meanwhile. Returns the wait result;
// WAIT_FAILED when a WM_QUIT arrived (it stays in the queue for the thread's own message loop).
DWORD WaitForObjectsWithMessageLoop(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds);

// True only when the handle was signalled.
bool WaitForObjectWithMessageLoop(HANDLE handle, DWORD milliseconds);

// Waits without limit until the handle is signalled (a thread has ended), dispatching the thread's messages
// and so serving COM calls into its apartment the whole time, also after a WM_QUIT arrived: the WM_QUIT is
// held back and posted again once the wait has ended. For waits whose end may depend on a call into this
// thread, such as stopping a worker whose item calls back. False when the wait itself failed.
bool WaitForObjectServingCalls(HANDLE handle);
// The same with a limit: WAIT_OBJECT_0, WAIT_TIMEOUT once the limit has passed (a WM_QUIT held meanwhile is posted
// again), or WAIT_FAILED when the wait itself failed.
DWORD WaitForObjectServingCalls(HANDLE handle, DWORD milliseconds);

} // namespace Threading
