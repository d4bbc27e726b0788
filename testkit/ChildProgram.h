// The one way the tests, the test bench and the benchmarks start a program: this test program again, regsvr32, the
// bench program, a probe. Without GoogleTest, so that the bench's programs start theirs the same way.
//
// Wine now and then does not start a program on a busy machine: CreateProcess fails with ERROR_INTERNAL_ERROR (the
// new process ended before its start was done), or the process ends at once without having run any of the program.
// Such a program is started once more, as the runner of the test programs does with a whole test program
// (scripts/run-test-program.sh): a line saying so goes to this process's output and to the file KAVOR_RETRY_LOG
// names, whose lines the flavour's summary counts. Nothing else starts it again: a crash, a hang, a failure, a
// program that printed and then hung all stand.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace testkit {

// A variable of the child's environment: its value, or null to leave it unset in the child.
struct ChildVariable {
    const wchar_t* name;
    const wchar_t* value;
};

// How a program is started.
struct ProgramStart {
    // The program: a path, or a system program's file name ("regsvr32.exe"), found as the system finds it.
    std::wstring program;
    std::wstring arguments;
    // Its standard output and error go to one pipe, whose content this process takes (Output); else it keeps
    // this process's.
    bool takeOutput = false;
    // The child inherits this process's inheritable handles (events it shares with a test, say).
    bool inheritHandles = false;
    // The program prints something in every run that starts it (a test program, the bench, a probe): one that
    // ended without printing anything was not started by Wine. Needs takeOutput.
    bool mustPrint = false;
    // Variables changed from this process's environment for the child (taken when the ChildProgram is made).
    std::vector<ChildVariable> variables;
};

// Waits for the end of the child's process: calls `takeOutput` at each look, answers whether the process ended.
using ChildEndWait = std::function<bool(HANDLE process, const std::function<void()>& takeOutput)>;

// This program's own path.
std::wstring ThisProgram();

// Waits without limit, taking the output meanwhile: for the bench and the benchmarks. A test waits under its limit
// (testkit/ChildRun.h).
bool WaitForEndWithoutLimit(HANDLE process, const std::function<void()>& takeOutput);

class ChildProgram;
// How this program waits for a child whose caller gives no wait of its own (a regsvr32 run of the bench, say):
// WaitForEndWithoutLimit, unless the program sets another. A test program's main sets the one of a test
// (testkit/ChildRun.h), so that such a wait too ends under the watchdog's limits, naming the child.
using DefaultChildEndWait = bool (*)(const ChildProgram& child, HANDLE process,
                                     const std::function<void()>& takeOutput);
void SetDefaultChildEndWait(DefaultChildEndWait wait);

// A program started once (or, when Wine did not start it, twice) and waited for.
class ChildProgram {
public:
    explicit ChildProgram(ProgramStart how);
    virtual ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Starts the program; false when it did not start (StartError says why).
    bool Start();
    // Waits for the end of the started program with `wait`, taking its output. A program that must print and ended
    // without printing anything is started once more and waited for again (unless it was started once more
    // already). Answers whether the program ended; one that did not is ended here. Without a started program: false.
    // Without `wait`, the program's default one (SetDefaultChildEndWait).
    bool Finish(const ChildEndWait& wait = nullptr);
    // For a caller that waits for something of the child before its end (an event it sets): when the child has
    // ended without printing anything though it must print, starts it once more, as Finish would, and answers
    // true; the caller then waits for the new one.
    bool StartAgainIfWineDidNotStartIt();

    bool Started() const { return started_; }
    // The system's error of the last start that failed (the pipe's or the process's); 0 when none failed.
    DWORD StartError() const { return startError_; }
    HANDLE Process() const { return process_.hProcess; }
    DWORD ProcessId() const { return process_.dwProcessId; }
    // Its exit code once Finish answered true; STILL_ACTIVE while it has not ended.
    DWORD ExitCode() const { return exitCode_; }
    // What the program printed (its last run's), as far as taken.
    const std::string& Output() const { return output_; }
    // How often it was started once more because Wine had not started it: 0 or 1.
    int StartedAgain() const { return startedAgain_; }
    const std::wstring& Program() const { return how_.program; }
    const std::wstring& Arguments() const { return how_.arguments; }

protected:
    // Creates the process: CreateProcessW with these arguments. A test puts a refusal in front of it.
    virtual BOOL CreateChildProcess(wchar_t* commandLine, BOOL inheritHandles, void* environment,
                                    STARTUPINFOW* startup, PROCESS_INFORMATION* process);

private:
    bool StartOnce();
    void StartAgain(const std::string& why);
    void TakeOutput();
    void CloseProcess();
    void ClosePipe();

    ProgramStart how_;
    std::wstring commandLine_;
    std::vector<wchar_t> environment_;
    bool started_ = false;
    PROCESS_INFORMATION process_ = {};
    HANDLE readEnd_ = nullptr;
    DWORD startError_ = 0;
    DWORD exitCode_ = STILL_ACTIVE;
    std::string output_;
    int startedAgain_ = 0;
};

}  // namespace testkit
