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
    // Under qemu's i386 emulator (the i686 tests on a machine that refuses 32-bit programs, scripts/i386-namespace.sh)
    // Wine reports every page fault of a 32-bit program as an illegal instruction: the emulator leaves the trap
    // number out of the signal's context. A program of a dozen lines with none of this code shows the same there.
    const bool emulated = GetEnvironmentVariableW(L"KAVOR_I386_EMULATED", nullptr, 0) != 0;
    const DWORD expected = emulated ? EXCEPTION_ILLEGAL_INSTRUCTION : EXCEPTION_ACCESS_VIOLATION;
    EXPECT_EQ(expected, run.exitCode) << run.output;
    EXPECT_TRUE(Contains(run.output, emulated ? "[ CRASH    ] CrashTarget.DISABLED_FaultsOnPurpose: exception 0xc000001d"
                                              : "[ CRASH    ] CrashTarget.DISABLED_FaultsOnPurpose: exception 0xc0000005"))
        << run.output;
    EXPECT_TRUE(Contains(run.output, "at testkit_tests.exe+0x")) << run.output;
}
