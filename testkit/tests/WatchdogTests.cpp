// The watchdog, seen from outside: this program runs itself again with one test that never ends and a short
// limit, its output in a pipe as ctest gives it, and reads what it printed.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

#include "ChildRun.h"
#include "Watchdog.h"

// Only run by the tests below (disabled tests are left out of a normal run).
TEST(WatchdogTarget, DISABLED_NeverEnds) {
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread helper([never] { WaitForSingleObject(never, INFINITE); });
    helper.detach();
    WaitForSingleObject(never, INFINITE);
}

TEST(WatchdogTarget, DISABLED_EndsInTime) { Sleep(1500); }

TEST(Watchdog, AHungTestIsNamedAndEndsItsProgram) {
    const ChildRun run = RunSelf(L"--gtest_brief=1 --gtest_also_run_disabled_tests "
                                 L"--gtest_filter=WatchdogTarget.DISABLED_NeverEnds",
                                 L"3", 120000);
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(testkit::kWatchdogExitCode, run.exitCode) << run.output;
    EXPECT_TRUE(Contains(run.output, "[ WATCHDOG ] WatchdogTarget.DISABLED_NeverEnds has run")) << run.output;
    EXPECT_TRUE(Contains(run.output, "threads")) << run.output;
    EXPECT_TRUE(Contains(run.output, "thread ")) << run.output;
}

TEST(Watchdog, ATestWithinItsLimitRunsToTheEnd) {
    // Limit 0 turns the watchdog off; a limit longer than the test lets it pass.
    for (const wchar_t* limit : {L"0", L"30"}) {
        SCOPED_TRACE(::testing::Message() << "limit " << (limit[0] == L'0' ? "0" : "30"));
        const ChildRun run = RunSelf(L"--gtest_also_run_disabled_tests --gtest_filter=WatchdogTarget.DISABLED_EndsInTime",
                                     limit, 120000);
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_FALSE(Contains(run.output, "WATCHDOG")) << run.output;
        EXPECT_TRUE(Contains(run.output, "[  PASSED  ] 1 test")) << run.output;
    }
}

TEST(Watchdog, TheLimitComesFromTheEnvironment) {
    struct Case {
        const wchar_t* value;
        unsigned seconds;
    };
    const Case cases[] = {{nullptr, testkit::kDefaultWatchdogSeconds}, {L"5", 5}, {L"0", 0}, {L"", testkit::kDefaultWatchdogSeconds},
                          {L"ten", testkit::kDefaultWatchdogSeconds}, {L"7s", testkit::kDefaultWatchdogSeconds},
                          {L"-3", testkit::kDefaultWatchdogSeconds}};
    wchar_t previous[64] = {};
    const bool hadPrevious = GetEnvironmentVariableW(testkit::kWatchdogVariable, previous, 64) > 0;
    for (const Case& c : cases) {
        SetEnvironmentVariableW(testkit::kWatchdogVariable, c.value);
        EXPECT_EQ(c.seconds, testkit::WatchdogSecondsFromEnvironment());
    }
    SetEnvironmentVariableW(testkit::kWatchdogVariable, hadPrevious ? previous : nullptr);
}
