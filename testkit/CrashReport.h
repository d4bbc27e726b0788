// The crash report and the pictures of a process's threads, without GoogleTest: every test program prints them
// (its watchdog, testkit/Watchdog.h), and so does the bench program (testbench/main.cpp), whose runs drive the
// real DTM and its controls in their own processes.
//
// Both run on fixed storage: the fault may have come from a broken heap, whose lock the faulting thread or another
// holds, and any allocation would wait for it for ever (the report of a phase never came when a window procedure of
// a freed object had broken the heap).
#pragma once

#include <windows.h>

#include <cstddef>

namespace testkit {

// What the program is doing, named by the crash report: a test program's watchdog names its phase (the running
// test's full name during a test). Copied into the buffer, cut to its size, without allocating.
class PhaseSource {
public:
    virtual void CopyPhase(char* out, size_t size) const = 0;

protected:
    ~PhaseSource() = default;
};

// From now on an exception that nothing handles is reported before the process ends: "[ CRASH    ]", the phase
// (where a source is given), the exception code and where the faulting thread stands (module+offset, then the
// code addresses on its stack, innermost first: after a call through a freed object's vtable the first is the
// caller's return address), on stdout and stderr. Then the process ends at once with the exception code as exit
// code, as the system would end it with no debugger named (the test prefixes name none, scripts/wine-env.sh). The
// report allocates nothing; a fault during the report ends the process with the first one's code.
void InstallCrashReport(const PhaseSource* phase);

// The threads of this process with the code address each one stands at and a few return addresses, one line
// each; the calling thread is marked. Written to the standard output handle, without allocating.
void PrintThreads();

// Writes the text to the standard output and standard error handles at once, past the C runtime's buffers and
// locks (which a hung thread may hold).
void WriteToBothStreams(const char* text);

}  // namespace testkit
