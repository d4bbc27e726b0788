// Installing COM servers into the machine the bench runs on, as a setup program would.
#pragma once

#include <windows.h>
#include <string>

namespace bench {

// Runs "regsvr32 /s" (or "/u /s" when `unregister`) on a DLL and returns its exit code (0 = success), or -1 when
// regsvr32 could not be started.
long RunRegsvr32(const std::wstring& dllPath, bool unregister = false);

// True when a ProgID resolves to a class in the registry.
bool IsProgIdRegistered(const wchar_t* progId);

// Lets the calling thread's messages flow until `handle` is signalled or `timeoutMs` passes: a frame thread
// must pump while a call from another apartment is marshalled into it. True when the handle was signalled.
bool PumpMessagesUntil(HANDLE handle, DWORD timeoutMs);

}  // namespace bench
