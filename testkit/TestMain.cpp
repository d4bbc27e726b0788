// The main of every test program: GoogleTest and GoogleMock with the watchdog listening, and a crash report.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Watchdog.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    // The listener list owns the watchdog and deletes it after the run.
    testkit::Watchdog* watchdog = new testkit::Watchdog(testkit::WatchdogSecondsFromEnvironment());
    ::testing::UnitTest::GetInstance()->listeners().Append(watchdog);
    testkit::InstallCrashReport(watchdog);
    const int result = RUN_ALL_TESTS();
    testkit::InstallCrashReport(nullptr);
    return result;
}
