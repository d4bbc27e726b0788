// The bench program as ./demo.sh runs it: a failure flag prints its title and the outcome it expects first and
// ends "as expected" with exit code 0 (the DTM did what the run expects); --help lists the flags; an unknown flag
// gives the list and exit code 2. Each run is the program itself, started from bin/ with its output in a pipe.
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "FailureRuns.h"
#include "FrameTypeLibraries.h"
#include "testkit/ChildRun.h"

namespace {

// Runs bin\testbench.exe with the arguments and waits for its end, as a test waits for a child program: as long
// as this program may still run (a whole bench run takes many times longer on a slow, busy machine).
testkit::ChildRun RunBench(const std::string& arguments)
{
    return testkit::RunProgram(FrameTypeLibraryFolderOfProcess() + L"\\testbench.exe",
                               std::wstring(arguments.begin(), arguments.end()));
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

// A failure run as the user starts it: its title and expected outcome first, "as expected" last, exit code 0.
// (Each run's verdict is checked where the failure runs are, testbench_failure_tests and the acceptance test; one
// run of the program here keeps this program well inside its limit on a busy machine.)
TEST(DemoProgram, AFailureRunSaysWhatItExpectsAndEndsAsExpected)
{
    const bench::FailureRunInfo& info = bench::FailureRunOf(bench::FailureRun::BusyDownload);
    // As the acceptance tests, it leaves the registrations in place for the programs that run after it.
    const testkit::ChildRun run = RunBench(std::string(info.flag) + " --keep-installed");
    const std::string header =
        "Failure run " + std::string(info.flag) + ": " + Narrow(info.title) + "\r\nExpected: " + Narrow(info.expected);
    EXPECT_EQ(0u, run.output.find(header)) << run.output.substr(0, 400);
    EXPECT_EQ(std::string(info.flag) + ": as expected: " + Narrow(info.expected), LastLine(run.output)) << run.output;
    EXPECT_EQ(0u, run.exitCode) << run.output;
    // What it says on the way is true: every exchange of the upload was answered; the download's refusal leaves
    // the tag the bench gave the device before it (not the one the upload read); with --keep-installed the DTM
    // is not uninstalled and the run says that it stays registered.
    for (const char* line : {"      the device answered ", "      the bench retags the simulated device as if on site: tag and descriptor SPARE",
                             "the device was not changed: it still holds the tag and descriptor SPARE the bench set "
                             "before the download",
                             "\n[12] The DTM stays registered; the bench's instrument stand-ins are unregistered\r\n",
                             "      Kavor.dll, KavorOffline.dll and the frame's satellite stay registered in this Wine prefix"})
        EXPECT_NE(std::string::npos, run.output.find(line)) << line << "\n" << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("Uninstallation")) << run.output;
    const size_t answered = run.output.find("      the device answered ");
    if (answered != std::string::npos) {
        unsigned answers = 0, exchanges = 0;
        EXPECT_EQ(2, std::sscanf(run.output.c_str() + answered, " the device answered %u of %u", &answers, &exchanges));
        EXPECT_EQ(exchanges, answers) << run.output.substr(answered, 80);
    }
}

// A failure run that does not go as the run expects ends saying so, with the steps that did not, and exits 1.
// Here a step of the bench's own fails: a folder stands where the picture of the embedded control goes, so the
// picture cannot be written.
TEST(DemoProgram, AFailureRunNotAsExpectedSaysWhatDifferedAndExitsOne)
{
    const bench::FailureRunInfo& info = bench::FailureRunOf(bench::FailureRun::ForeignDevice);
    const std::wstring picture = FrameTypeLibraryFolderOfProcess() + L"\\KavorDemo-offline-control.png";
    DeleteFileW(picture.c_str());
    ASSERT_TRUE(CreateDirectoryW(picture.c_str(), nullptr));
    const testkit::ChildRun run = RunBench(std::string(info.flag) + " --keep-installed");
    RemoveDirectoryW(picture.c_str());
    // The verdict and then the failing step, one line each, last; and no word of "as expected" anywhere.
    const std::string verdict = std::string(info.flag) + ": NOT as expected: 1 step did not do what the run expects:";
    const size_t at = run.output.find(verdict);
    ASSERT_NE(std::string::npos, at) << run.output;
    std::string end = run.output.substr(at);
    while (!end.empty() && (end.back() == '\n' || end.back() == '\r')) end.pop_back();
    EXPECT_EQ(verdict + "\r\n  [4] no picture of the embedded control", end) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find(": as expected")) << run.output;
    EXPECT_EQ(1u, run.exitCode) << run.output;
}

TEST(DemoProgram, HelpListsTheFlagsAndAnUnknownFlagIsRefused)
{
    const testkit::ChildRun help = RunBench("--help");
    EXPECT_EQ(0u, help.exitCode);
    for (const char* flag : {"--help", "--verbose", "--offline", "--keep-installed"})
        EXPECT_NE(std::string::npos, help.output.find(std::string("\n  ") + flag + " ")) << flag << "\n" << help.output;
    for (const bench::FailureRunInfo& info : bench::FailureRuns())
        EXPECT_NE(std::string::npos, help.output.find(std::string("\n  ") + info.flag + " ")) << info.flag;

    const testkit::ChildRun unknown = RunBench("--no-such-flag");
    EXPECT_EQ(2u, unknown.exitCode);
    EXPECT_NE(std::string::npos, unknown.output.find("unknown flag: --no-such-flag"));
    EXPECT_NE(std::string::npos, unknown.output.find("Usage: testbench.exe"));
    const testkit::ChildRun two = RunBench("--foreign-device --busy-download");
    EXPECT_EQ(2u, two.exitCode);
}

}  // namespace
