/*
 * Runs regsvr32 as a child program, looks up ProgIDs, and waits on a handle while the thread keeps
 * serving its messages.
 */
#include "Registration.h"

#include <objbase.h>

#include "testkit/ChildProgram.h"

namespace bench {

long RunRegsvr32(const std::wstring& dllPath, bool unregister)
{
    testkit::ProgramStart how;
    how.program = L"regsvr32.exe";
    how.arguments = std::wstring(unregister ? L"/u " : L"") + L"/s \"" + dllPath + L"\"";
    testkit::ChildProgram regsvr32(how);
    if (!regsvr32.Start() || !regsvr32.Finish()) return -1;
    return static_cast<long>(regsvr32.ExitCode());
}

bool PumpMessagesUntil(HANDLE handle, DWORD timeoutMs)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        // The time is the whole wait's: messages coming in do not start it again.
        DWORD left = INFINITE;
        if (timeoutMs != INFINITE) {
            const ULONGLONG spent = GetTickCount64() - start;
            left = spent >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent);
        }
        // With one handle, WAIT_OBJECT_0 is the handle and WAIT_OBJECT_0 + 1 is message input; a
        // time-out or a failed wait returns false.
        DWORD woken = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_ALLINPUT);
        if (woken != WAIT_OBJECT_0 + 1) return woken == WAIT_OBJECT_0;
        // The queue is emptied before the next wait, which does not wake for messages an earlier
        // call already saw.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
}

bool IsProgIdRegistered(const wchar_t* progId)
{
    CLSID clsid;
    return SUCCEEDED(CLSIDFromProgID(progId, &clsid));
}

}  // namespace bench
