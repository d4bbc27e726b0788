// The one way a test waits for another thread, apartment, window or the device: it waits for the thing itself
// (a condition, an event, a thread's end), keeping the calling thread's messages and COM calls flowing, under one
// generous limit. A wait that runs out fails the test with what it waited for; nothing is judged after a fixed
// pause, so a busy or a small machine only makes a test slower, never wrong.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace testkit {

// The limit of every wait, far above what any wait takes on a loaded two-core machine and below the watchdog's
// limit of a test, so that the wait names what it waited for before the watchdog ends the program.
const DWORD kWaitLimitMs = 30000;

// Dispatches every message waiting in the calling thread's queue. A WM_QUIT is not swallowed: it is posted again
// once the wait that met it ends. Answers false when a WM_QUIT came.
bool DispatchMessages();

// Pumps the calling thread until the condition holds. When the limit runs out the test gets a failure naming
// `what` ("waited 30 s for <what>") and the answer is false; use it as ASSERT_TRUE(testkit::WaitUntil(...)).
bool WaitUntil(const std::function<bool()>& condition, const std::string& what, DWORD limitMs = kWaitLimitMs);

// Pumps the calling thread until the handle is signalled (an event set, a thread or a process ended); a failure
// naming `what` when the limit runs out.
bool WaitForHandle(HANDLE handle, const std::string& what, DWORD limitMs = kWaitLimitMs);

// Lets the calling thread's own messages flow for a while. Only for what this thread itself posted or for
// giving another thread room before a later positive sign is awaited: never follow it with an assertion about
// what another thread did.
void PumpFor(DWORD milliseconds);

}  // namespace testkit
