// The main of every test program: GoogleTest and GoogleMock with the watchdog listening, and a crash report.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Watchdog.h"

namespace {

// The watchdog starts before every other static object of the program, so the start-up is watched from its first
// step; it is never destroyed, so it also watches the program's exit (static destruction included).
struct WatchedProgram {
    testkit::Watchdog* const watchdog = new testkit::Watchdog(
        testkit::WatchdogSecondsFromEnvironment(), testkit::SecondsFromEnvironment(testkit::kProgramLimitVariable, 0));
    WatchedProgram() { testkit::InstallCrashReport(watchdog); }
};
WatchedProgram g_program __attribute__((init_priority(101)));

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append(g_program.watchdog);
    const int result = RUN_ALL_TESTS();
    // The listener list deletes its listeners when GoogleTest's statics go: the watchdog leaves it first.
    listeners.Release(g_program.watchdog);
    g_program.watchdog->EnterProgramExit();
    if (testkit::SecondsFromEnvironment(testkit::kHangAfterTestsVariable, 0) == 1) {
        HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, INFINITE);
    }
    return result;
}
