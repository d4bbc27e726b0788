// The bench program as ./demo.sh runs it: each failure flag prints its title and the outcome it expects first and
// ends "as expected" with exit code 0 (the DTM did what the run expects); --help lists the flags; an unknown flag
// gives the list and exit code 2. Each run is the program itself, started from bin/ with its output in a pipe.
#include <windows.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "FailureRuns.h"
#include "FrameTypeLibraries.h"
#include "testkit/Wait.h"

namespace {

struct ProgramRun {
    DWORD exitCode = 0xFFFFFFFFu;
    std::string output;  // standard output and standard error, as they came
};

// Runs bin\testbench.exe with the arguments and waits for its end (the tests' one limit).
ProgramRun RunBench(const std::string& arguments)
{
    ProgramRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        ADD_FAILURE() << "CreatePipe failed";
        return run;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    const std::wstring folder = FrameTypeLibraryFolderOfProcess();
    std::string command = "\"" + std::string(folder.begin(), folder.end()) + "\\testbench.exe\" " + arguments;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        ADD_FAILURE() << "could not start " << command;
        return run;
    }
    // The output is read while the program runs, so that a full pipe never holds it up.
    std::thread reader([&run, readEnd] {
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) run.output.append(buffer, read);
    });
    const bool ended = testkit::WaitForHandle(process.hProcess, ("the end of testbench.exe " + arguments).c_str());
    if (!ended) TerminateProcess(process.hProcess, 1);
    reader.join();
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    return run;
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

std::string LastLine(const std::string& output)
{
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t start = text.find_last_of('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

// One test per failure run: each is the whole scenario under the bench's limits.
class DemoFailureRun : public ::testing::TestWithParam<size_t> {};

TEST_P(DemoFailureRun, SaysWhatItExpectsAndEndsAsExpected)
{
    const bench::FailureRunInfo& info = bench::FailureRuns().at(GetParam());
    // As the acceptance tests, it leaves the registrations in place for the programs that run after it.
    const ProgramRun run = RunBench(std::string(info.flag) + " --keep-installed");
    const std::string header =
        "Failure run " + std::string(info.flag) + ": " + Narrow(info.title) + "\r\nExpected: " + Narrow(info.expected);
    EXPECT_EQ(0u, run.output.find(header)) << run.output.substr(0, 400);
    EXPECT_EQ(std::string(info.flag) + ": as expected: " + Narrow(info.expected), LastLine(run.output)) << run.output;
    EXPECT_EQ(0u, run.exitCode) << run.output;
}

INSTANTIATE_TEST_SUITE_P(EachFlag, DemoFailureRun, ::testing::Range<size_t>(0, bench::FailureRuns().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (const char* c = bench::FailureRuns().at(info.param).flag; *c; ++c)
                                 if (*c != '-') name += *c;
                             return name;
                         });

TEST(DemoProgram, HelpListsTheFlagsAndAnUnknownFlagIsRefused)
{
    const ProgramRun help = RunBench("--help");
    EXPECT_EQ(0u, help.exitCode);
    for (const char* flag : {"--help", "--verbose", "--offline", "--keep-installed"})
        EXPECT_NE(std::string::npos, help.output.find(std::string("\n  ") + flag + " ")) << flag << "\n" << help.output;
    for (const bench::FailureRunInfo& info : bench::FailureRuns())
        EXPECT_NE(std::string::npos, help.output.find(std::string("\n  ") + info.flag + " ")) << info.flag;

    const ProgramRun unknown = RunBench("--no-such-flag");
    EXPECT_EQ(2u, unknown.exitCode);
    EXPECT_NE(std::string::npos, unknown.output.find("unknown flag: --no-such-flag"));
    EXPECT_NE(std::string::npos, unknown.output.find("Usage: testbench.exe"));
    const ProgramRun two = RunBench("--foreign-device --busy-download");
    EXPECT_EQ(2u, two.exitCode);
}

}  // namespace
