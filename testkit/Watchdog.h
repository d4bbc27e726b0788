// The watchdog of every test program: a test that runs past its limit names itself and ends the program.
//
// A hang under ctest otherwise shows only as the program's time-out, with nothing that says which test it was
// (the programs run with --gtest_brief=1). The watchdog prints the full name of the running test when it has run
// for a while ("still running"), and once past the limit prints the name, the threads of the process with where
// each one stands, and ends the program with exit code kWatchdogExitCode.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace testkit {

// The exit code of a program ended by the watchdog.
const UINT kWatchdogExitCode = 124;
// The limit of one test, in seconds, unless KAVOR_TEST_WATCHDOG says otherwise (0 turns the watchdog off).
const unsigned kDefaultWatchdogSeconds = 60;
const wchar_t kWatchdogVariable[] = L"KAVOR_TEST_WATCHDOG";

// The limit set by the environment: a whole number of seconds, else the default.
unsigned WatchdogSecondsFromEnvironment();

class Watchdog : public ::testing::EmptyTestEventListener {
public:
    // A limit of 0 seconds watches nothing.
    explicit Watchdog(unsigned limitSeconds);
    ~Watchdog() override;
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The full name of the running test, empty between tests.
    std::string RunningTest() const;

    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    static DWORD WINAPI ThreadStart(void* self);
    void Run();
    void Expire(const std::string& name, unsigned seconds);

    const unsigned limitSeconds_;
    mutable CRITICAL_SECTION lock_;
    std::string running_;         // full name of the running test, empty between tests
    ULONGLONG startedAt_ = 0;     // GetTickCount64 when it started
    unsigned long long serial_ = 0;  // counts test starts, so a note is given once per test
    HANDLE changed_ = nullptr;    // set at every start and end
    HANDLE stop_ = nullptr;
    HANDLE thread_ = nullptr;
};

// From now on an exception that nothing handles is reported before the process ends: "[ CRASH    ]", the running
// test of the watchdog, the exception code and where the faulting thread stands (module+offset, then the code
// addresses on its stack), on stdout and stderr. The system then ends the process with the exception code as exit
// code; the test prefixes name no debugger (scripts/wine-env.sh), so that happens at once.
void InstallCrashReport(const Watchdog* watchdog);

// The threads of this process with the code address each one stands at and a few return addresses, one line
// each; the calling thread is marked. Written to `out`.
void PrintThreads(FILE* out);

}  // namespace testkit
