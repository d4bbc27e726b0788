// The main of every test program: GoogleTest and GoogleMock with the watchdog listening, a crash report, and the
// watch over Wine's budget of exporting apartments.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "ApartmentBudget.h"
#include "ChildRun.h"
#include "OwnWindows.h"
#include "Watchdog.h"

namespace {

// The watchdog starts before every other static object of the program, so the start-up is watched from its first
// step; it is never destroyed, so it also watches the program's exit (static destruction included). The watch over
// the apartments starts before any of them.
struct WatchedProgram {
    testkit::Watchdog* const watchdog = new testkit::Watchdog(
        testkit::WatchdogSecondsFromEnvironment(), testkit::SecondsFromEnvironment(testkit::kProgramLimitVariable, 0));
    WatchedProgram() {
        testkit::Watchdog::SetOfProgram(watchdog);
        testkit::SetDefaultChildEndWait(&testkit::WaitForChildAsATest);
        testkit::InstallCrashReport(watchdog);
        testkit::WatchApartments(watchdog);
    }
};
WatchedProgram g_program __attribute__((init_priority(101)));

// A program stays within half of Wine's budget of exporting apartments, so that the tests it gains later do not
// bring it to the budget unnoticed. Answers whether it did, after saying how many it used.
bool WithinHalfTheApartmentBudget() {
    if (!testkit::ApartmentsWatched())
        return true;
    const unsigned used = testkit::ExportingApartments();
    std::printf("[ APARTMENTS ] %u of the %u apartments Wine serves in a process's life exported COM interfaces\n",
                used, testkit::kWineApartmentBudget);
    if (used <= testkit::kWineApartmentBudget / 2)
        return true;
    std::printf("[ APARTMENTS ] more than half of the budget: split the program or let its tests share apartments "
                "(docs/DESIGN.md, \"Running tests\")\n");
    return false;
}

// Whether the limits of the program's start-up leave room for its look at the desktop.
bool RoomForALookAtTheDesktop() {
    const unsigned kLookSeconds = 30;
    const unsigned phase = testkit::WatchdogSecondsFromEnvironment();
    const unsigned program = testkit::SecondsFromEnvironment(testkit::kProgramLimitVariable, 0);
    return (phase == 0 || phase >= kLookSeconds) && (program == 0 || program >= kLookSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    // A program that started while Wine made the desktop has no parent for message-only windows in its main thread
    // (testkit/OwnWindows.h): what its tests see of message-only windows is not what a program sees on Windows. The
    // look makes a window of the program's own, and a program's first window loads Wine's display driver, which
    // takes seconds emulated: a program whose start-up has only a few seconds (the watchdog's own test runs this
    // program so) does not look.
    if (RoomForALookAtTheDesktop() && !testkit::ThreadHasMessageOnlyParent()) {
        std::printf("[ DESKTOP  ] the main thread of this program has no parent for message-only windows (it started "
                    "while Wine made the desktop): its HWND_MESSAGE windows are top-level windows\n");
        std::fflush(stdout);
    }
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    // The watchdog's gate hears of a start before the printer of the results, the watchdog of an end before it.
    ::testing::TestEventListener* const printer = listeners.Release(listeners.default_result_printer());
    listeners.Append(g_program.watchdog->StartGate());
    if (printer != nullptr)
        listeners.Append(printer);
    listeners.Append(g_program.watchdog);
    int result = RUN_ALL_TESTS();
    // The listener list deletes its listeners when GoogleTest's statics go: the watchdog's leave it first.
    listeners.Release(g_program.watchdog);
    listeners.Release(g_program.watchdog->StartGate());
    g_program.watchdog->EnterProgramExit();
    if (!WithinHalfTheApartmentBudget() && result == 0)
        result = 1;
    std::fflush(stdout);
    if (testkit::SecondsFromEnvironment(testkit::kHangAfterTestsVariable, 0) == 1) {
        HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, INFINITE);
    }
    return result;
}
