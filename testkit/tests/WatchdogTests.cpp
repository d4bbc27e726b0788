// The watchdog, seen from outside: this program runs itself again with a part that never ends and short limits,
// its output in a pipe as ctest gives it, and reads what it printed.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProbe.h"
#include "ChildRun.h"
#include "Wait.h"
#include "Watchdog.h"

using testkit::ChildRun;
using testkit::ChildVariable;
using testkit::RunSelf;
using testkit::Contains;

namespace {

void WaitForEver() {
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
}

}  // namespace

// Only run by the tests below (disabled tests are left out of a normal run).
TEST(WatchdogTarget, DISABLED_NeverEnds) {
    std::thread helper(WaitForEver);
    helper.detach();
    WaitForEver();
}

TEST(WatchdogTarget, DISABLED_EndsInTime) { Sleep(1500); }

class DISABLED_WatchdogSetUpTarget : public ::testing::Test {
protected:
    static void SetUpTestSuite() { WaitForEver(); }
};

TEST_F(DISABLED_WatchdogSetUpTarget, NeverStarts) {}

class WatchdogTearDownTarget : public ::testing::Test {
protected:
    void TearDown() override { WaitForEver(); }
};

TEST_F(WatchdogTearDownTarget, DISABLED_NeverEndsItsTearDown) {}

// A window procedure that hangs holding every heap of the process, as a thread does that hung or faulted inside the
// heap (a window procedure of a freed object broke the heap, then faulted in it for ever): nothing that allocates
// can go on.
LRESULT CALLBACK HangHoldingTheHeaps(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_USER)
        return DefWindowProcW(window, message, wParam, lParam);
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    for (DWORD i = 0; i < count && i < 256; ++i)
        HeapLock(heaps[i]);
    WaitForSingleObject(never, INFINITE);
    return 0;
}

TEST(WatchdogTarget, DISABLED_HangsInAWindowProcedureHoldingTheHeaps) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &HangHoldingTheHeaps;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"WatchdogTarget.HangsHoldingTheHeaps";
    ASSERT_NE(0, RegisterClassW(&windowClass));
    HWND window = CreateWindowW(windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
    ASSERT_NE(nullptr, window);
    SendMessageW(window, WM_USER, 0, 0);
}

// A test that works on past its limit and then ends as one that passed would, and a test after it.
TEST(WatchdogTarget, DISABLED_WorksOnPastItsLimit) {
    while (!testkit::Watchdog::OfProgram()->Ending())
        Sleep(10);
}

// Tests whose work is a series of steps: one that takes longer in all than the limit of a test, but not in a step;
// one that stops after its second step; one that goes on for ever.
TEST(WatchdogTarget, DISABLED_MakesProgressPastItsLimit) {
    for (int step = 0; step < 4; ++step) {
        Sleep(2000);
        testkit::TestStep();
    }
}

TEST(WatchdogTarget, DISABLED_StopsMakingProgress) {
    testkit::TestStep();
    std::thread([] { testkit::TestStep(); }).join();
    WaitForEver();
}

TEST(WatchdogTarget, DISABLED_MakesProgressForEver) {
    for (;;) {
        Sleep(200);
        testkit::TestStep();
    }
}

// Waits that would outlast the step they begin in: each asks for four times the limit of a wait, and the next
// begins in a step of its own.
TEST(WatchdogTarget, DISABLED_WaitsLongerThanItsSteps) {
    const DWORD longer = 4 * testkit::kWaitLimitMs;
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(testkit::WaitForHandle(never, "an event nobody sets", longer));
    CloseHandle(never);
    testkit::TestStep();
    EXPECT_FALSE(testkit::WaitUntil([] { return false; }, "a condition that never holds", longer));
    testkit::TestStep();
    EXPECT_FALSE(testkit::WaitForAnIncomingCall("a call nobody makes", longer));
    testkit::TestStep();
    const DWORD bounded = testkit::LimitOfAWait(longer);
    std::printf("a wait of its own may last %lu ms\n", static_cast<unsigned long>(bounded));
}

TEST(WatchdogTarget, DISABLED_RunsAfterTheOverdueTest) { std::printf("the test after the overdue one ran\n"); }

// A child program that takes longer than a phase may last, and a test that waits for it.
TEST(WatchdogTarget, DISABLED_OutlastsAPhase) { Sleep(6000); }

TEST(WatchdogTarget, DISABLED_WaitsForAChildThatOutlastsAPhase) {
    const ChildRun run = RunSelf(L"--gtest_brief=1 --gtest_also_run_disabled_tests "
                                 L"--gtest_filter=WatchdogTarget.DISABLED_OutlastsAPhase",
                                 {{testkit::kWatchdogVariable, L"0"}});
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(0u, run.exitCode) << run.output;
}

namespace {

// A child program whose process creation takes longer than a phase may last, as a start can take emulated on a busy
// machine: its creation number `slow` takes 4 s (1: its first start; 2: its start once more after a first run that
// printed nothing, as one that Wine did not start).
class SlowToStart : public testkit::ChildProgram {
public:
    SlowToStart(testkit::ProgramStart how, int slow) : ChildProgram(std::move(how)), slow_(slow) {}

protected:
    BOOL CreateChildProcess(wchar_t* commandLine, BOOL inheritHandles, void* environment, STARTUPINFOW* startup,
                            PROCESS_INFORMATION* process) override {
        if (++creations_ == slow_)
            Sleep(4000);
        return ChildProgram::CreateChildProcess(commandLine, inheritHandles, environment, startup, process);
    }

private:
    const int slow_;
    int creations_ = 0;
};

void StartAChildSlowly(int slow) {
    const std::wstring counts = ChildProbeCountFile(L"slow-start");
    DeleteFileW(counts.c_str());
    const int quietRuns = slow - 1;
    const ChildRun run = testkit::FinishProgram(*testkit::StartChild(std::unique_ptr<testkit::ChildProgram>(
        new SlowToStart(testkit::TestChildStart(ChildProbePath(), ChildProbeArguments(counts, quietRuns, 0)), slow))));
    DeleteFileW(counts.c_str());
    // Its start took the time it took; the probe ran. (Its output is not judged: a start that Wine itself refused
    // too would have taken the one start once more.)
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(0u, run.exitCode) << run.output;
}

}  // namespace

TEST(WatchdogTarget, DISABLED_StartsAChildSlowly) { StartAChildSlowly(1); }
TEST(WatchdogTarget, DISABLED_StartsAChildSlowlyOnceMore) { StartAChildSlowly(2); }

// A child held until the test that started the run lets it go: it waits for the event named by kLetGoVariable.
const wchar_t kLetGoVariable[] = L"KAVOR_TESTKIT_LET_GO";

TEST(WatchdogTarget, DISABLED_HeldUntilLetGo) {
    wchar_t name[128] = {};
    ASSERT_GT(GetEnvironmentVariableW(kLetGoVariable, name, 128), 0u);
    HANDLE letGo = OpenEventW(SYNCHRONIZE, FALSE, name);
    ASSERT_NE(nullptr, letGo);
    WaitForSingleObject(letGo, INFINITE);
    CloseHandle(letGo);
}

TEST(WatchdogTarget, DISABLED_WaitsForAChildHeldUntilLetGo) {
    const ChildRun run = RunSelf(L"--gtest_brief=1 --gtest_also_run_disabled_tests "
                                 L"--gtest_filter=WatchdogTarget.DISABLED_HeldUntilLetGo",
                                 {{testkit::kWatchdogVariable, L"0"}});
    EXPECT_TRUE(run.ended) << run.output;
}

// The same child, started and waited for as the bench starts its programs (its regsvr32 runs): without a wait of the
// caller's own, the program's default one.
TEST(WatchdogTarget, DISABLED_FinishesAChildHeldUntilLetGoWithoutAWaitOfItsOwn) {
    testkit::ProgramStart how = testkit::TestChildStart(
        testkit::ThisProgram(), L"--gtest_brief=1 --gtest_also_run_disabled_tests "
                                L"--gtest_filter=WatchdogTarget.DISABLED_HeldUntilLetGo",
        {{testkit::kWatchdogVariable, L"0"}});
    testkit::ChildProgram child(how);
    ASSERT_TRUE(child.Start());
    EXPECT_TRUE(child.Finish()) << child.Output();
}

namespace {

// The watchdog's line about a phase or a program past its limit: "<before>N<after>", where N is the time it had run
// when the watchdog looked, in whole seconds. The watchdog looks every quarter second, and a look that comes late
// on a busy machine sees more than the limit: N is at least the limit.
struct PastTheLimit {
    std::string before;
    unsigned limit;
    std::string after;
};

// Whether the watchdog ended the program: its note that a phase still runs (after 15 s, on a slow machine) is none.
bool EndedByTheWatchdog(const std::string& output) { return Contains(output, ": the program ends."); }

// The N of a failure "waited N s for <what>", the first whose text after N begins with `after`; -1 when there is none.
double SecondsWaited(const std::string& output, const std::string& after) {
    const size_t at = output.find(after);
    const size_t from = at == std::string::npos ? at : output.rfind("waited ", at);
    return from == std::string::npos ? -1 : std::strtod(output.c_str() + from + 7, nullptr);
}

// Whether the output has the line, and the time in it is not below its limit.
::testing::AssertionResult SaysPastTheLimit(const std::string& output, const PastTheLimit& line) {
    const size_t at = output.find(line.before);
    if (at == std::string::npos)
        return ::testing::AssertionFailure() << "no \"" << line.before << "\" in:\n" << output;
    const size_t digits = at + line.before.size();
    size_t end = digits;
    while (end < output.size() && output[end] >= '0' && output[end] <= '9')
        ++end;
    if (end == digits || output.compare(end, line.after.size(), line.after) != 0)
        return ::testing::AssertionFailure() << "no \"" << line.before << "N" << line.after << "\" in:\n" << output;
    const unsigned long seconds = std::stoul(output.substr(digits, end - digits));
    if (seconds < line.limit)
        return ::testing::AssertionFailure() << "ended after " << seconds << " s, before its limit of " << line.limit
                                             << " s:\n" << output;
    return ::testing::AssertionSuccess();
}

}  // namespace

// Each phase of a program that hangs is named, with the threads, and the program ends with the watchdog's code
// long before the time the test waits for it.
TEST(Watchdog, AHangInAnyPhaseIsNamedAndEndsItsProgram) {
    const std::string pastThree = " s, past the limit of 3 s (KAVOR_TEST_WATCHDOG): the program ends.";
    struct Case {
        const char* what;
        const wchar_t* filter;
        std::vector<ChildVariable> variables;
        PastTheLimit past;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a hung test", L"WatchdogTarget.DISABLED_NeverEnds", {{testkit::kWatchdogVariable, L"3"}},
         {"[ WATCHDOG ] WatchdogTarget.DISABLED_NeverEnds has run ", 3, pastThree},
         {"[ WATCHDOG ] ended in: WatchdogTarget.DISABLED_NeverEnds"}},
        {"a hang after the last test",
         L"WatchdogTarget.DISABLED_EndsInTime",
         {{testkit::kWatchdogVariable, L"3"}, {testkit::kHangAfterTestsVariable, L"1"}},
         {"[ WATCHDOG ] the program's exit has run ", 3, pastThree},
         {"[  PASSED  ] 1 test"}},
        {"a hung suite set-up", L"DISABLED_WatchdogSetUpTarget.*", {{testkit::kWatchdogVariable, L"3"}},
         {"[ WATCHDOG ] the set-up of suite DISABLED_WatchdogSetUpTarget has run ", 3, pastThree},
         {}},
        {"a hung tear-down of a test", L"WatchdogTearDownTarget.DISABLED_NeverEndsItsTearDown",
         {{testkit::kWatchdogVariable, L"3"}},
         {"[ WATCHDOG ] WatchdogTearDownTarget.DISABLED_NeverEndsItsTearDown has run ", 3, pastThree},
         {}},
        {"a hang in a window procedure that holds every heap",
         L"WatchdogTarget.DISABLED_HangsInAWindowProcedureHoldingTheHeaps",
         {{testkit::kWatchdogVariable, L"3"}},
         {"[ WATCHDOG ] WatchdogTarget.DISABLED_HangsInAWindowProcedureHoldingTheHeaps has run ", 3, pastThree},
         {"[ WATCHDOG ] ended in: WatchdogTarget.DISABLED_HangsInAWindowProcedureHoldingTheHeaps"}},
        {"a test that stops making progress after its second step", L"WatchdogTarget.DISABLED_StopsMakingProgress",
         {{testkit::kWatchdogVariable, L"3"}},
         {"[ WATCHDOG ] WatchdogTarget.DISABLED_StopsMakingProgress has run ", 3,
          " s since its step 2, past the limit of 3 s (KAVOR_TEST_WATCHDOG): the program ends."},
         {"[ WATCHDOG ] ended in: WatchdogTarget.DISABLED_StopsMakingProgress"}},
        {"a test that makes progress for ever, past the program's limit", L"WatchdogTarget.DISABLED_MakesProgressForEver",
         {{testkit::kWatchdogVariable, L"3"}, {testkit::kProgramLimitVariable, L"6"}},
         {"[ WATCHDOG ] the program has run ", 6,
          " s, past its limit of 6 s (KAVOR_TEST_PROGRAM_LIMIT), in WatchdogTarget.DISABLED_MakesProgressForEver: the "
          "program ends."},
         {}},
        {"a program past its own limit, in a test within the limit of a test",
         L"WatchdogTarget.DISABLED_NeverEnds",
         {{testkit::kWatchdogVariable, L"60"}, {testkit::kProgramLimitVariable, L"4"}},
         {"[ WATCHDOG ] the program has run ", 4,
          " s, past its limit of 4 s (KAVOR_TEST_PROGRAM_LIMIT), in WatchdogTarget.DISABLED_NeverEnds: the program "
          "ends."},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = RunSelf(
            L"--gtest_brief=1 --gtest_also_run_disabled_tests --gtest_filter=" + std::wstring(c.filter), c.variables);
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(testkit::kWatchdogExitCode, run.exitCode) << run.output;
        EXPECT_TRUE(SaysPastTheLimit(run.output, c.past));
        for (const std::string& part : c.expected)
            EXPECT_TRUE(Contains(run.output, part)) << "no \"" << part << "\" in:\n" << run.output;
        EXPECT_TRUE(Contains(run.output, " threads (address: module+offset")) << run.output;
        EXPECT_TRUE(Contains(run.output, "(the watchdog)")) << run.output;
        testkit::TestStep();
    }
}

// A test past its limit whose thread works on: once the watchdog has said that the program ends, the test is not
// reported as passed and no test starts after it, while the watchdog takes its pictures of the threads.
TEST(Watchdog, ATestPastItsLimitIsNotReportedAsPassedAndNoTestStartsAfterIt) {
    struct Case {
        const char* what;
        std::vector<ChildVariable> variables;
    };
    // The watchdog holds its line until the test's thread has stopped, so that a thread that said its test's end
    // without waiting for that line would say it first, whatever the machine's speed.
    const ChildVariable hold{testkit::kHoldTheReasonVariable, L"1"};
    const Case cases[] = {
        {"past the limit of a test", {{testkit::kWatchdogVariable, L"3"}, hold}},
        {"past the program's limit",
         {{testkit::kWatchdogVariable, L"60"}, {testkit::kProgramLimitVariable, L"4"}, hold}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Not brief: every test's start and result is printed.
        const ChildRun run = RunSelf(L"--gtest_also_run_disabled_tests --gtest_filter=WatchdogTarget.DISABLED_"
                                     L"WorksOnPastItsLimit:WatchdogTarget.DISABLED_RunsAfterTheOverdueTest",
                                     c.variables);
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(testkit::kWatchdogExitCode, run.exitCode) << run.output;
        const size_t ends = run.output.find(": the program ends.");
        ASSERT_NE(std::string::npos, ends) << run.output;
        const size_t ended = run.output.find("[ ENDED    ] WatchdogTarget.DISABLED_WorksOnPastItsLimit (");
        EXPECT_NE(std::string::npos, ended) << run.output;
        EXPECT_LT(ends, ended) << run.output;
        EXPECT_TRUE(Contains(run.output, " ms): ended by the watchdog\n")) << run.output;
        EXPECT_FALSE(Contains(run.output, "OK ] WatchdogTarget.DISABLED_WorksOnPastItsLimit")) << run.output;
        EXPECT_FALSE(Contains(run.output, "] WatchdogTarget.DISABLED_RunsAfterTheOverdueTest")) << run.output;
        EXPECT_FALSE(Contains(run.output, "the test after the overdue one ran")) << run.output;
        EXPECT_TRUE(Contains(run.output, "(the watchdog)")) << "the pictures of the threads:\n" << run.output;
        testkit::TestStep();
    }
}

// Limit 0 turns a limit off; limits longer than the program let it pass. And the limit of a test bounds each of its
// steps, not its whole time: a test that makes progress passes, however long it takes in all, and its time is named
// by its steps.
TEST(Watchdog, AProgramWithinItsLimitsRunsToTheEnd) {
    struct Case {
        const char* what;
        const wchar_t* target;
        std::vector<ChildVariable> variables;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"no limits", L"WatchdogTarget.DISABLED_EndsInTime",
         {{testkit::kWatchdogVariable, L"0"}, {testkit::kProgramLimitVariable, L"0"}}, {}},
        {"limits above the program's time", L"WatchdogTarget.DISABLED_EndsInTime",
         {{testkit::kWatchdogVariable, L"30"}, {testkit::kProgramLimitVariable, L"60"}}, {}},
        {"a test that makes progress for longer than the limit of a test",
         L"WatchdogTarget.DISABLED_MakesProgressPastItsLimit", {{testkit::kWatchdogVariable, L"5"}},
         {"[ TIME     ] WatchdogTarget.DISABLED_MakesProgressPastItsLimit took ", " s in 5 steps, the longest "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run =
            RunSelf(L"--gtest_also_run_disabled_tests --gtest_filter=" + std::wstring(c.target), c.variables);
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_FALSE(EndedByTheWatchdog(run.output)) << run.output;
        EXPECT_TRUE(Contains(run.output, "[  PASSED  ] 1 test")) << run.output;
        for (const std::string& part : c.expected)
            EXPECT_TRUE(Contains(run.output, part)) << "no \"" << part << "\" in:\n" << run.output;
        testkit::TestStep();
    }
}

// A test's wait for a child program is bounded by the program's own limit, not by the limit of a test: a child
// that takes longer than a test may last (on a slow, busy machine) does not fail the test that waits for it. And the
// time of the wait does not count against the test's own limit afterwards.
TEST(Watchdog, AWaitForAChildProgramIsBoundedByTheProgramsLimitNotATests) {
    const ChildRun run = RunSelf(L"--gtest_brief=1 --gtest_also_run_disabled_tests "
                                 L"--gtest_filter=WatchdogTarget.DISABLED_WaitsForAChildThatOutlastsAPhase",
                                 {{testkit::kWatchdogVariable, L"3"}, {testkit::kProgramLimitVariable, L"120"}});
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(Contains(run.output, "[  PASSED  ] 1 test")) << run.output;
    EXPECT_FALSE(EndedByTheWatchdog(run.output)) << run.output;
}

// The start of a child program counts as a wait for it, also a start once more of a program that Wine did not start:
// a start that takes longer than a test may last does not end the program whose test waits for it.
TEST(Watchdog, TheStartOfAChildProgramCountsAsAWaitForIt) {
    for (const wchar_t* target : {L"WatchdogTarget.DISABLED_StartsAChildSlowly",
                                  L"WatchdogTarget.DISABLED_StartsAChildSlowlyOnceMore"}) {
        SCOPED_TRACE(std::string(target, target + wcslen(target)));
        const ChildRun run =
            RunSelf(L"--gtest_brief=1 --gtest_also_run_disabled_tests --gtest_filter=" + std::wstring(target),
                    // The probe's silent run is this test's own: it goes to no retry log of the run.
                    {{testkit::kWatchdogVariable, L"3"}, {testkit::kProgramLimitVariable, L"120"},
                     {L"KAVOR_RETRY_LOG", nullptr}});
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_TRUE(Contains(run.output, "[  PASSED  ] 1 test")) << run.output;
        EXPECT_FALSE(EndedByTheWatchdog(run.output)) << run.output;
        testkit::TestStep();
    }
}

// ... and it gives up before that limit, with a failure naming the child, so that the program's own watchdog does
// not end the program first: a child that never ends (here one held until this test lets it go) makes the wait
// give up a quarter of the program's (short) limit before it, whatever bound a wait of its own would have.
TEST(Watchdog, AWaitForAChildProgramGivesUpBeforeTheProgramsLimitNamingTheChild) {
    const unsigned programLimit = 12;
    const std::wstring name = L"Local\\kavor-testkit-let-go-" + std::to_wstring(GetCurrentProcessId());
    // A test's own run of a child, and a run of a caller that gives no wait (the bench's regsvr32 runs, say).
    for (const wchar_t* target : {L"WatchdogTarget.DISABLED_WaitsForAChildHeldUntilLetGo",
                                  L"WatchdogTarget.DISABLED_FinishesAChildHeldUntilLetGoWithoutAWaitOfItsOwn"}) {
        SCOPED_TRACE(std::string(target, target + wcslen(target)));
        HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        ASSERT_NE(nullptr, letGo);
        SetEnvironmentVariableW(kLetGoVariable, name.c_str());
        const ChildRun run =
            RunSelf(L"--gtest_brief=1 --gtest_also_run_disabled_tests --gtest_filter=" + std::wstring(target),
                    {{testkit::kWatchdogVariable, L"3"},
                     {testkit::kProgramLimitVariable, std::to_wstring(programLimit).c_str()}});
        SetEnvironmentVariableW(kLetGoVariable, nullptr);
        // A held child that its program left behind ends now.
        SetEvent(letGo);
        CloseHandle(letGo);
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(1u, run.exitCode) << "its test failed, and the watchdog did not end it:\n" << run.output;
        EXPECT_FALSE(EndedByTheWatchdog(run.output)) << run.output;
        const double seconds = SecondsWaited(run.output, " s for the end of the child run ");
        ASSERT_GE(seconds, 0) << run.output;
        EXPECT_LE(seconds, programLimit * 3 / 4.0) << run.output;
        EXPECT_TRUE(Contains(run.output, "--gtest_filter=WatchdogTarget.DISABLED_HeldUntilLetGo")) << run.output;
        testkit::TestStep();
    }
}

// A test's wait that would outlast the limit of its step, or of the program, ends first with a failure naming what
// it waited for: the watchdog does not end the program naming only where it was. A test that waits on its own gets
// the same bound from LimitOfAWait.
TEST(Watchdog, ATestsWaitEndsBeforeTheLimitOfItsStepNamingWhatItWaitedFor) {
    struct Case {
        const char* what;
        std::vector<ChildVariable> variables;
        unsigned limitSeconds;  // the nearer of the two limits
    };
    const Case cases[] = {
        {"the limit of a step", {{testkit::kWatchdogVariable, L"10"}, {testkit::kProgramLimitVariable, L"0"}}, 10},
        {"the program's limit", {{testkit::kWatchdogVariable, L"60"}, {testkit::kProgramLimitVariable, L"20"}}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = RunSelf(L"--gtest_brief=1 --gtest_also_run_disabled_tests "
                                     L"--gtest_filter=WatchdogTarget.DISABLED_WaitsLongerThanItsSteps",
                                     c.variables);
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_FALSE(EndedByTheWatchdog(run.output)) << run.output;
        EXPECT_EQ(1u, run.exitCode) << "its test failed, and the watchdog did not end it:\n" << run.output;
        for (const std::string what : {"an event nobody sets", "a condition that never holds", "a call nobody makes"}) {
            const std::string tail = " s for " + what + " (all the time the watchdog's limits left the wait)";
            const double seconds = SecondsWaited(run.output, tail);
            ASSERT_GE(seconds, 0) << "no \"waited N" << tail << "\" in:\n" << run.output;
            EXPECT_LE(seconds, c.limitSeconds * 3 / 4.0) << run.output;
        }
        const size_t own = run.output.find("a wait of its own may last ");
        ASSERT_NE(std::string::npos, own) << run.output;
        EXPECT_LE(std::strtoul(run.output.c_str() + own + 27, nullptr, 10), c.limitSeconds * 750ul) << run.output;
        testkit::TestStep();
    }
}

TEST(Watchdog, TheLimitsComeFromTheEnvironment) {
    struct Case {
        const wchar_t* value;
        unsigned seconds;
    };
    const unsigned fallback = 77;
    const Case cases[] = {{nullptr, fallback}, {L"5", 5}, {L"0", 0}, {L"", fallback},
                          {L"ten", fallback}, {L"7s", fallback}, {L"-3", fallback}};
    const wchar_t* const variable = L"KAVOR_TEST_LIMIT_PARSED_HERE";
    for (const Case& c : cases) {
        SetEnvironmentVariableW(variable, c.value);
        EXPECT_EQ(c.seconds, testkit::SecondsFromEnvironment(variable, fallback));
    }
    SetEnvironmentVariableW(variable, nullptr);
}
