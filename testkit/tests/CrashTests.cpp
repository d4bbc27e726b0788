// A crash ends its program at once, with a failure and the report of the shared test main: this program runs
// itself again with one test that writes to a page it may not write, in the Wine prefix of the run (which names no
// debugger), its output in a pipe as under ctest. With Wine's debugger left on, the child hung until ctest's limit;
// with a report that allocated, a fault that came with a broken heap (a window procedure of a freed object) hung
// in the report.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <thread>

#include "ChildRun.h"
#include "Watchdog.h"

using testkit::ChildRun;
using testkit::RunSelf;
using testkit::Contains;

namespace {

// Writes to a page that is reserved and never committed. Not through a null pointer: the compiler drops a store
// it can prove goes to null (the test code's quick build did, and both targets then passed or hung).
void Fault() {
    volatile int* nowhere = static_cast<volatile int*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
    *nowhere = 1;
}

}  // namespace

// Only run by the test below (disabled tests are left out of a normal run).
TEST(CrashTarget, DISABLED_FaultsOnPurpose) { Fault(); }

// Another thread holds every heap of the process (as a thread that faulted inside a broken heap holds its lock)
// when this one faults.
TEST(CrashTarget, DISABLED_FaultsWhileTheHeapsAreHeld) {
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([held, never] {
        HANDLE heaps[256];
        const DWORD count = GetProcessHeaps(256, heaps);
        for (DWORD i = 0; i < count && i < 256; ++i)
            HeapLock(heaps[i]);
        SetEvent(held);
        WaitForSingleObject(never, INFINITE);
    });
    holder.detach();
    WaitForSingleObject(held, INFINITE);
    Fault();
}

TEST(Crash, AFaultingProgramEndsAtOnceWithAFailureAndItsReport) {
    // Under qemu's i386 emulator (the i686 tests on a machine that refuses 32-bit programs, scripts/i386-namespace.sh)
    // Wine reports every page fault of a 32-bit program as an illegal instruction: the emulator leaves the trap
    // number out of the signal's context. A program of a dozen lines with none of this code shows the same there.
    const bool emulated = GetEnvironmentVariableW(L"KAVOR_I386_EMULATED", nullptr, 0) != 0;
    const DWORD expected = emulated ? EXCEPTION_ILLEGAL_INSTRUCTION : EXCEPTION_ACCESS_VIOLATION;
    const std::string code = emulated ? ": exception 0xc000001d" : ": exception 0xc0000005";
    for (const char* target : {"CrashTarget.DISABLED_FaultsOnPurpose", "CrashTarget.DISABLED_FaultsWhileTheHeapsAreHeld"}) {
        SCOPED_TRACE(target);
        // The crash ends the child at once; a debugger that starts, or a report that hangs, keeps it until the
        // wait gives up.
        const ChildRun run = RunSelf(L"--gtest_brief=1 --gtest_also_run_disabled_tests --gtest_filter=" +
                                         std::wstring(target, target + strlen(target)),
                                     {{testkit::kWatchdogVariable, L"0"}});
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(expected, run.exitCode) << run.output;
        EXPECT_TRUE(Contains(run.output, "[ CRASH    ] " + std::string(target) + code))
            << run.output;
        EXPECT_TRUE(Contains(run.output, "at testkit_tests.exe+0x")) << run.output;
    }
}
