// The watchdog, seen from outside: this program runs itself again with a part that never ends and short limits,
// its output in a pipe as ctest gives it, and reads what it printed.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "ChildRun.h"
#include "Watchdog.h"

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

// Each phase of a program that hangs is named, with the threads, and the program ends with the watchdog's code
// long before the time the test waits for it.
TEST(Watchdog, AHangInAnyPhaseIsNamedAndEndsItsProgram) {
    struct Case {
        const char* what;
        const wchar_t* filter;
        std::vector<ChildVariable> variables;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a hung test", L"WatchdogTarget.DISABLED_NeverEnds", {{testkit::kWatchdogVariable, L"3"}},
         {"[ WATCHDOG ] WatchdogTarget.DISABLED_NeverEnds has run 3 s, past the limit of 3 s (KAVOR_TEST_WATCHDOG): "
          "the program ends.",
          "[ WATCHDOG ] ended in: WatchdogTarget.DISABLED_NeverEnds"}},
        {"a hang after the last test",
         L"WatchdogTarget.DISABLED_EndsInTime",
         {{testkit::kWatchdogVariable, L"3"}, {testkit::kHangAfterTestsVariable, L"1"}},
         {"[  PASSED  ] 1 test", "[ WATCHDOG ] the program's exit has run 3 s, past the limit of 3 s"}},
        {"a hung suite set-up", L"DISABLED_WatchdogSetUpTarget.*", {{testkit::kWatchdogVariable, L"3"}},
         {"[ WATCHDOG ] the set-up of suite DISABLED_WatchdogSetUpTarget has run 3 s"}},
        {"a program past its own limit, in a test within the limit of a test",
         L"WatchdogTarget.DISABLED_NeverEnds",
         {{testkit::kWatchdogVariable, L"60"}, {testkit::kProgramLimitVariable, L"4"}},
         {"[ WATCHDOG ] the program has run 4 s, past its limit of 4 s (KAVOR_TEST_PROGRAM_LIMIT), in "
          "WatchdogTarget.DISABLED_NeverEnds: the program ends."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = RunSelf(
            L"--gtest_brief=1 --gtest_also_run_disabled_tests --gtest_filter=" + std::wstring(c.filter), c.variables,
            120000);
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(testkit::kWatchdogExitCode, run.exitCode) << run.output;
        for (const std::string& part : c.expected)
            EXPECT_TRUE(Contains(run.output, part)) << "no \"" << part << "\" in:\n" << run.output;
        EXPECT_TRUE(Contains(run.output, " threads (address: module+offset")) << run.output;
        EXPECT_TRUE(Contains(run.output, "(the watchdog)")) << run.output;
    }
}

TEST(Watchdog, AProgramWithinItsLimitsRunsToTheEnd) {
    // Limit 0 turns a limit off; limits longer than the program let it pass.
    struct Case {
        const char* what;
        std::vector<ChildVariable> variables;
    };
    const Case cases[] = {
        {"no limits", {{testkit::kWatchdogVariable, L"0"}, {testkit::kProgramLimitVariable, L"0"}}},
        {"limits above the program's time", {{testkit::kWatchdogVariable, L"30"}, {testkit::kProgramLimitVariable, L"60"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = RunSelf(L"--gtest_also_run_disabled_tests --gtest_filter=WatchdogTarget.DISABLED_EndsInTime",
                                     c.variables, 120000);
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_FALSE(Contains(run.output, "WATCHDOG")) << run.output;
        EXPECT_TRUE(Contains(run.output, "[  PASSED  ] 1 test")) << run.output;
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
