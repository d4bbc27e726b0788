#include "ChildRun.h"

#include "Wait.h"
#include "Watchdog.h"

namespace testkit {
ProgramStart TestChildStart(const std::wstring& path, const std::wstring& arguments,
                            const std::vector<ChildVariable>& variables) {
    ProgramStart how;
    how.program = path;
    how.arguments = arguments;
    how.takeOutput = true;
    how.inheritHandles = true;
    how.mustPrint = true;
    // The watchdog's variables of this program are not the child's.
    for (const wchar_t* name : {kWatchdogVariable, kProgramLimitVariable, kHangAfterTestsVariable})
        how.variables.push_back({name, nullptr});
    for (const ChildVariable& v : variables)
        how.variables.push_back(v);
    return how;
}

std::unique_ptr<ChildProgram> StartChild(std::unique_ptr<ChildProgram> child) {
    // The time a child takes to start counts as a wait for it, as the wait for its end does.
    const Watchdog::ChildWait starting;
    child->Start();
    return child;
}

std::unique_ptr<ChildProgram> StartProgram(const std::wstring& path, const std::wstring& arguments,
                                           const std::vector<ChildVariable>& variables) {
    return StartChild(std::unique_ptr<ChildProgram>(new ChildProgram(TestChildStart(path, arguments, variables))));
}

ChildRun FinishProgram(ChildProgram& child) {
    ChildRun run;
    if (!child.Started()) {
        // Said in the output, which the tests print with their failures.
        run.output = "the child program did not start: error " + std::to_string(child.StartError());
        return run;
    }
    const std::string what = "the child run " + std::string(child.Arguments().begin(), child.Arguments().end());
    // A child that Wine did not start is started once more inside Finish: that start is part of the wait too.
    const Watchdog::ChildWait waiting;
    run.ended = child.Finish([&what](HANDLE process, const std::function<void()>& takeOutput) {
        return WaitForChildProgram(process, takeOutput, what);
    });
    run.output = child.Output();
    run.exitCode = child.ExitCode();
    if (!child.Started())
        run.output = "the child program did not start again: error " + std::to_string(child.StartError());
    return run;
}

bool WaitForChildAsATest(const ChildProgram& child, HANDLE process, const std::function<void()>& takeOutput) {
    const std::wstring run = child.Program() + L" " + child.Arguments();
    const Watchdog::ChildWait waiting;
    return WaitForChildProgram(process, takeOutput, "the child run " + std::string(run.begin(), run.end()));
}

ChildRun RunProgram(const std::wstring& path, const std::wstring& arguments,
                    const std::vector<ChildVariable>& variables) {
    const std::unique_ptr<ChildProgram> child = StartProgram(path, arguments, variables);
    return FinishProgram(*child);
}

ChildRun RunSelf(const std::wstring& arguments, const std::vector<ChildVariable>& variables) {
    return RunProgram(ThisProgram(), arguments, variables);
}

}  // namespace testkit
