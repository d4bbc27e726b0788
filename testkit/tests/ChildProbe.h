// The probe program the tests of starting a program run (ChildProbe.cpp): it counts its runs in a file, prints
// nothing in the first QUIET_RUNS of them and "child probe run N" in the others, and exits with EXIT_CODE.
#pragma once

#include <windows.h>

#include <string>

#include "ChildRun.h"

// Its path: beside this program.
inline std::wstring ChildProbePath() {
    const std::wstring self = testkit::ThisProgram();
    return self.substr(0, self.find_last_of(L'\\') + 1) + L"testkit_child_probe.exe";
}

// Its arguments.
inline std::wstring ChildProbeArguments(const std::wstring& countFile, int quietRuns, int exitCode) {
    return L"\"" + countFile + L"\" " + std::to_wstring(quietRuns) + L" " + std::to_wstring(exitCode);
}

// A count file of this process's in the temporary folder, named for `what`.
inline std::wstring ChildProbeCountFile(const std::wstring& what) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"kavor-" + what + L"-" + std::to_wstring(GetCurrentProcessId()) + L".count";
}
