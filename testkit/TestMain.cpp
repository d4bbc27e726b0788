// The main of every test program: GoogleTest and GoogleMock with the watchdog listening.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Watchdog.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    // The listener list owns the watchdog and deletes it after the run.
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new testkit::Watchdog(testkit::WatchdogSecondsFromEnvironment()));
    return RUN_ALL_TESTS();
}
