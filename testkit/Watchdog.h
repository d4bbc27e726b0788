// The watchdog of every test program: no part of a run goes unwatched, from the program's start to its exit.
//
// A hang under ctest otherwise shows only as the program's time-out, with nothing that says where it was (the
// programs run with --gtest_brief=1). The watchdog knows the phase the program is in: its start-up, the set-up of
// the global environments or of a suite, a test, the time after a test (until the next one starts or the suite
// tears down), a suite's tear-down, the end of the run and the program's exit. It names a phase that has lasted a
// while ("still running"); a phase past its limit, or a program past its own limit, is named with the threads of
// the process and where each one stands, and the program ends with exit code kWatchdogExitCode.
//
// The limit of a phase bounds its time without progress, not the machine's speed: a test whose work is a series of
// steps (a DTM after another, a row after another) says so after each (testkit::TestStep), and the limit applies
// to each step. The program's own limit still bounds the whole. From the phase's
// limit to the program's end nothing allocates or waits for a lock that another thread of the program may hold: a
// thread hung or crashed inside the heap (a window procedure of a freed object, say) leaves its lock held.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "CrashReport.h"

namespace testkit {

// The exit code of a program ended by the watchdog.
const UINT kWatchdogExitCode = 124;
// The limit of one test, and of every other phase, in seconds, unless KAVOR_TEST_WATCHDOG says otherwise (0
// turns it off).
const unsigned kDefaultWatchdogSeconds = 60;
const wchar_t kWatchdogVariable[] = L"KAVOR_TEST_WATCHDOG";
// The limit of the whole program, in seconds: ctest's limit of the program less the time the watchdog and the run
// script need to end it (kavor_add_test in cmake/KavorBuild.cmake sets both from one number). Absent or 0: none.
const wchar_t kProgramLimitVariable[] = L"KAVOR_TEST_PROGRAM_LIMIT";
// A test-only switch: set to 1, the program waits for ever after its last test (in "the program's exit"), so the
// watchdog's watch over the end of a program can be seen.
const wchar_t kHangAfterTestsVariable[] = L"KAVOR_TEST_HANG_AFTER_TESTS";
// A test-only switch for the watchdog's own tests: set to 1, the watchdog, once it has decided to end the program,
// says why only after a thread of the program has stopped for the end (or for that line), at most 10 s: a thread
// that would say its test's end before the watchdog's line is given every chance to, so that the order of the two
// lines is seen whatever the machine's speed.
const wchar_t kHoldTheReasonVariable[] = L"KAVOR_TEST_WATCHDOG_HOLDS_ITS_REASON";

// A limit set by the environment: a whole number of seconds, else `fallback`.
unsigned SecondsFromEnvironment(const wchar_t* variable, unsigned fallback);
// The limit of a phase set by the environment, else the default.
unsigned WatchdogSecondsFromEnvironment();

class Watchdog : public ::testing::EmptyTestEventListener, public PhaseSource {
public:
    // Starts watching at once, in the phase "the start-up". A limit of 0 seconds watches nothing of that kind.
    Watchdog(unsigned phaseLimitSeconds, unsigned programLimitSeconds);
    // Only for a watchdog that watches nothing; the one of the test main is never destroyed (it watches the
    // program's exit too).
    ~Watchdog() override;
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The watchdog of this program (the test main's, which sets it), or null.
    static Watchdog* OfProgram();
    static void SetOfProgram(Watchdog* watchdog);

    // What the program is doing: the full name of the running test, or the phase it is in ("the set-up of suite
    // X", "the program's exit", ...).
    std::string Phase() const;
    // The same into a buffer, cut to its size, without allocating: for a report from a thread that may have met a
    // broken heap, or while another thread holds the heap's lock (the crash report's phase).
    void CopyPhase(char* out, size_t size) const override;
    // Called by the test main once the run is over.
    void EnterProgramExit();
    // The running phase has made progress: its time so far is one step, and its limit applies to the next one anew.
    // From any thread. Once the watchdog has decided to end the program, the caller stops here.
    void Step();
    // Whether the watchdog has decided to end the program. From then on the test thread starts nothing more: the
    // overdue test has no result but the watchdog's, and no test or phase after it begins.
    bool Ending() const;
    // The watchdog hears of a test's end before the printer of the results (it is appended after it: GoogleTest
    // tells the ends in the reverse order), and of a start through this gate, appended before the printer, so that a
    // test the program will not run is not announced. Owned by the watchdog.
    ::testing::TestEventListener* StartGate() { return &startGate_; }

    // A test's wait for a child program (its run takes what the machine gives it, far more on a slow, busy machine
    // than on a quiet one): while one lasts, the limit of a phase does not apply, only the program's own limit;
    // without a program limit the phase's limit stays.
    void BeginChildWait();
    void EndChildWait();
    // How long a wait that begins now may last: up to shortly before the first of the limits that apply now would end
    // the program (the limit of the running step, or the program's own), so that the wait names what it waited for
    // first. INFINITE when no limit applies. From any thread.
    DWORD RoomForAWaitMs() const;

    // A wait for a child program for as long as it lives, with the program's watchdog (when it has one).
    class ChildWait {
    public:
        ChildWait() : watchdog_(OfProgram()) {
            if (watchdog_ != nullptr)
                watchdog_->BeginChildWait();
        }
        ~ChildWait() {
            if (watchdog_ != nullptr)
                watchdog_->EndChildWait();
        }
        ChildWait(const ChildWait&) = delete;
        ChildWait& operator=(const ChildWait&) = delete;
        // How long this wait may last from now (RoomForAWaitMs); without a watchdog, `fallback`.
        DWORD LimitMs(DWORD fallback) const { return watchdog_ != nullptr ? watchdog_->RoomForAWaitMs() : fallback; }

    private:
        Watchdog* const watchdog_;
    };

    void OnEnvironmentsSetUpStart(const ::testing::UnitTest&) override;
    void OnTestSuiteStart(const ::testing::TestSuite& suite) override;
    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;
    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override;
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest&) override;
    void OnTestIterationEnd(const ::testing::UnitTest&, int) override;

private:
    class Gate : public ::testing::EmptyTestEventListener {
    public:
        explicit Gate(const Watchdog& watchdog) : watchdog_(watchdog) {}
        void OnTestSuiteStart(const ::testing::TestSuite&) override { Check(); }
        void OnTestStart(const ::testing::TestInfo&) override { Check(); }

    private:
        void Check() const {
            if (watchdog_.Ending())
                watchdog_.WaitForTheEnd();
        }
        const Watchdog& watchdog_;
    };

    static DWORD WINAPI WatchStart(void* self);
    static DWORD WINAPI EndStart(void* self);
    void Enter(const std::string& phase);
    // The test thread once the watchdog has decided to end the program: it waits for that end.
    [[noreturn]] void WaitForTheEnd() const;
    // The test thread that ends the overdue test: it waits for the watchdog's line that says why the program ends.
    void WaitForTheReason() const;
    void Watch();
    void Expire(const char* why);

    // Long enough for any test's name and the longest phase text.
    static const size_t kPhaseChars = 768;

    const unsigned phaseLimitSeconds_;
    const unsigned programLimitSeconds_;
    const ULONGLONG programStartedAt_;
    mutable CRITICAL_SECTION lock_;    // held only to copy the phase's fields, never while allocating
    char phase_[kPhaseChars] = {};
    ULONGLONG phaseStartedAt_ = 0;     // when its limit began to count: its start or its last step
    unsigned long long serial_ = 0;    // counts phases, so a phase is noted once
    unsigned childWaits_ = 0;          // waits for a child program under way
    ULONGLONG childWaitStartedAt_ = 0; // when the first of them began
    std::string suite_;                // the running suite (the test thread's own)
    int suiteTestsLeft_ = 0;           // tests of the running suite still to start
    ULONGLONG phaseBeganAt_ = 0;       // GetTickCount64 when the phase began, for its whole time
    unsigned long long steps_ = 0;     // the steps of the running phase so far
    ULONGLONG longestStepMs_ = 0;      // the longest of them (without the waits for child programs)
    bool ending_ = false;              // decided, under the lock, with the look that found a limit passed
    HANDLE announced_ = nullptr;       // set once the watchdog has said why the program ends
    const bool holdsTheReason_;        // kHoldTheReasonVariable
    HANDLE stopped_ = nullptr;         // set once a thread has stopped for the end, or for the watchdog's line
    HANDLE expired_ = nullptr;         // set once the watchdog ends the program
    Gate startGate_{*this};
    HANDLE watcher_ = nullptr;
    HANDLE ender_ = nullptr;
};

// The running test (or phase) of this program has made progress: see Watchdog::Step. Nothing without a watchdog.
void TestStep();

}  // namespace testkit
