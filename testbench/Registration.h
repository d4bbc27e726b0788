// Installing COM servers into the machine the bench runs on, as a setup program would.
#pragma once

#include <windows.h>
#include <string>

namespace bench {

// Runs "regsvr32 /s" (or "/u /s" when `unregister`) on a DLL and returns its exit code (0 = success), or -1 when
// regsvr32 could not be started.
long RunRegsvr32(const std::wstring& dllPath, bool unregister = false);

// The folder of the running executable, without a trailing backslash.
std::wstring ExecutableFolder();

// True when a ProgID resolves to a class in the registry.
bool IsProgIdRegistered(const wchar_t* progId);

}  // namespace bench
