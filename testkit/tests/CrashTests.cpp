// A crash ends its program at once, with a failure and the report of the shared test main: this program runs
// itself again with one test that writes through a null pointer, in the Wine prefix of the run (which names no
// debugger), its output in a pipe as under ctest. With Wine's debugger left on, the child hung until ctest's limit.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ChildRun.h"

// Only run by the test below (disabled tests are left out of a normal run).
TEST(CrashTarget, DISABLED_FaultsOnPurpose) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

TEST(Crash, AFaultingProgramEndsAtOnceWithAFailureAndItsReport) {
    // Long enough for any loaded machine; a debugger that starts keeps the child far longer (until killed).
    const DWORD waitMs = 30000;
    const ChildRun run = RunSelf(L"--gtest_brief=1 --gtest_also_run_disabled_tests "
                                 L"--gtest_filter=CrashTarget.DISABLED_FaultsOnPurpose",
                                 {{testkit::kWatchdogVariable, L"0"}}, waitMs);
    ASSERT_TRUE(run.ended) << "still running after " << waitMs / 1000 << " s:\n" << run.output;
    EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), run.exitCode) << run.output;
    EXPECT_TRUE(Contains(run.output, "[ CRASH    ] CrashTarget.DISABLED_FaultsOnPurpose: exception 0xc0000005"))
        << run.output;
    EXPECT_TRUE(Contains(run.output, "at testkit_tests.exe+0x")) << run.output;
}
