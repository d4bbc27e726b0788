// A test's child program: this test program run again, or another program, started the one way (ChildProgram.h)
// with its output in a pipe as ctest gives it, and waited for as a test waits for a child program
// (WaitForChildProgram: under the program watchdog's limit, a failure naming it when that runs out).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProgram.h"

namespace testkit {

struct ChildRun {
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;  // while it has not ended
    // What it printed; for a program that did not start, that it did not and the system's error.
    std::string output;
};

// How a test starts the program (its path) with the arguments: stdout and stderr in one pipe; it must print. The
// watchdog's variables are the ones given; the others are unset in the child. The child inherits this process's
// inheritable handles.
ProgramStart TestChildStart(const std::wstring& path, const std::wstring& arguments,
                            const std::vector<ChildVariable>& variables = {});

// Starts the child, its start counting as a wait for a child program (emulated on a busy machine a start takes
// seconds, which the limit of a test must not take in). Wait for its end with FinishProgram, also when it did not
// start.
std::unique_ptr<ChildProgram> StartChild(std::unique_ptr<ChildProgram> child);

// Starts the program as TestChildStart says, with StartChild.
std::unique_ptr<ChildProgram> StartProgram(const std::wstring& path, const std::wstring& arguments,
                                           const std::vector<ChildVariable>& variables = {});

// Waits for the end of a started child as a test waits for a child program, taking its output meanwhile; a child
// that has not ended by then is ended.
ChildRun FinishProgram(ChildProgram& child);

// The wait of a test for a child program that a caller without a wait of its own started (the bench's regsvr32
// runs): a wait for a child program (WaitForChildProgram), naming the program and its arguments. The test main
// makes it the program's default (SetDefaultChildEndWait).
bool WaitForChildAsATest(const ChildProgram& child, HANDLE process, const std::function<void()>& takeOutput);

// Runs the program as StartProgram starts it and waits for its end as FinishProgram does.
ChildRun RunProgram(const std::wstring& path, const std::wstring& arguments,
                    const std::vector<ChildVariable>& variables = {});

// Runs this program again, as RunProgram does.
ChildRun RunSelf(const std::wstring& arguments, const std::vector<ChildVariable>& variables);

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace testkit
