// Runs this test program again, or another program, as a child, its output in a pipe as ctest gives it, and keeps
// what it printed.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Wait.h"
#include "Watchdog.h"

namespace {

struct ChildRun {
    bool ended = false;
    DWORD exitCode = 0;
    std::string output;
};

// A variable of the watchdog for the child; a null value leaves it unset (its default).
struct ChildVariable {
    const wchar_t* name;
    const wchar_t* value;
};

// A child program started by StartProgram, running until FinishProgram waits for its end.
struct StartedChild {
    bool started = false;
    PROCESS_INFORMATION process = {};
    HANDLE readEnd = nullptr;
    std::wstring arguments;
    DWORD startError = 0;  // why it did not start: the system's error of the pipe or the process
};

// Starts the program (its path) with the arguments, stdout and stderr in one pipe. The watchdog's variables are the
// ones given; the others are unset in the child. The child inherits this process's inheritable handles.
inline StartedChild StartProgram(const std::wstring& path, const std::wstring& arguments,
                                 const std::vector<ChildVariable>& variables = {}) {
    StartedChild child;
    child.arguments = arguments;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&child.readEnd, &writeEnd, &inherit, 1 << 20)) {
        child.startError = GetLastError();
        child.readEnd = nullptr;
        return child;
    }
    SetHandleInformation(child.readEnd, HANDLE_FLAG_INHERIT, 0);

    struct Saved {
        const wchar_t* name;
        bool had;
        wchar_t value[64];
    };
    std::vector<Saved> saved;
    for (const wchar_t* name : {testkit::kWatchdogVariable, testkit::kProgramLimitVariable,
                                testkit::kHangAfterTestsVariable}) {
        Saved s = {name, false, {}};
        s.had = GetEnvironmentVariableW(name, s.value, 64) > 0;
        saved.push_back(s);
        SetEnvironmentVariableW(name, nullptr);
    }
    for (const ChildVariable& v : variables)
        SetEnvironmentVariableW(v.name, v.value);
    std::wstring commandLine = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    child.started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                   &child.process) != FALSE;
    if (!child.started)
        child.startError = GetLastError();
    for (const Saved& s : saved)
        SetEnvironmentVariableW(s.name, s.had ? s.value : nullptr);
    CloseHandle(writeEnd);
    return child;
}

// Waits for the end of a started child as a test waits for a child program (testkit::WaitForChildProgram), reading
// its output meanwhile; a child that has not ended by then is ended.
inline ChildRun FinishProgram(StartedChild& child) {
    ChildRun run;
    if (child.started) {
        // The pipe is read while the child runs, so it never waits for room to write.
        const HANDLE readEnd = child.readEnd;
        const auto drain = [&run, readEnd] {
            DWORD available = 0;
            while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
                char buffer[4096];
                DWORD read = 0;
                if (!ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) || read == 0)
                    break;
                run.output.append(buffer, read);
            }
        };
        run.ended = testkit::WaitForChildProgram(
            child.process.hProcess, drain,
            "the child run " + std::string(child.arguments.begin(), child.arguments.end()));
        drain();
        if (run.ended)
            GetExitCodeProcess(child.process.hProcess, &run.exitCode);
        else
            TerminateProcess(child.process.hProcess, 1);
        CloseHandle(child.process.hThread);
        CloseHandle(child.process.hProcess);
        child.started = false;
    } else {
        // Said in the output, which the tests print with their failures.
        run.output = "the child program did not start: error " + std::to_string(child.startError);
    }
    if (child.readEnd != nullptr)
        CloseHandle(child.readEnd);
    child.readEnd = nullptr;
    return run;
}

// Runs the program (its path) with the arguments, stdout and stderr in one pipe, and waits for its end as a test
// waits for a child program (testkit::WaitForChildProgram). The watchdog's variables are the ones given; the others
// are unset in the child.
inline ChildRun RunProgram(const std::wstring& path, const std::wstring& arguments,
                           const std::vector<ChildVariable>& variables = {}) {
    StartedChild child = StartProgram(path, arguments, variables);
    return FinishProgram(child);
}

// This program's own path.
inline std::wstring ThisProgram() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Runs this program again, as RunProgram does.
inline ChildRun RunSelf(const std::wstring& arguments, const std::vector<ChildVariable>& variables) {
    return RunProgram(ThisProgram(), arguments, variables);
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace
