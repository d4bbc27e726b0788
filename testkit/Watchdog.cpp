#include "Watchdog.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "FixedText.h"

namespace testkit {

namespace {

// A phase that has lasted this long is named once, so that a program ended from outside (ctest's time-out) still
// says where it was.
const unsigned kNoteSeconds = 15;
// A test that took more than this part of its limit is named with its time when it ends: one near its limit on this
// machine may pass it on a slower one (emulated, busy).
const unsigned kNearTheLimitDivisor = 3;
const DWORD kPollMs = 250;
// Once the watchdog ends the program, the pictures of the threads may take this long; then the program ends
// without them.
const DWORD kPicturesMs = 10000;
// A wait ends this long before the limit that applies to it (at most a quarter of that limit), so that it names what
// it waited for before the watchdog ends the program.
const ULONGLONG kWaitMarginMs = 10000;
// With kHoldTheReasonVariable, how long the watchdog holds its line for a thread to stop.
const DWORD kHoldTheReasonMs = 10000;

// Everything from a phase past its limit to the program's end runs on fixed storage (testkit/FixedText.h,
// testkit/CrashReport.h).

[[noreturn]] void EndProgram() {
    TerminateProcess(GetCurrentProcess(), kWatchdogExitCode);
    for (;;)
        Sleep(INFINITE);
}

Watchdog* g_programWatchdog = nullptr;

unsigned long long Seconds(ULONGLONG ms) { return ms / 1000; }

}  // namespace

unsigned SecondsFromEnvironment(const wchar_t* variable, unsigned fallback) {
    wchar_t text[32] = {};
    const DWORD length = GetEnvironmentVariableW(variable, text, 32);
    if (length == 0 || length >= 32)
        return fallback;
    wchar_t* end = nullptr;
    const unsigned long value = wcstoul(text, &end, 10);
    if (end == text || *end != L'\0' || text[0] == L'-' || value > 24ul * 3600)
        return fallback;
    return static_cast<unsigned>(value);
}

unsigned WatchdogSecondsFromEnvironment() {
    return SecondsFromEnvironment(kWatchdogVariable, kDefaultWatchdogSeconds);
}

Watchdog::Watchdog(unsigned phaseLimitSeconds, unsigned programLimitSeconds)
    : phaseLimitSeconds_(phaseLimitSeconds),
      programLimitSeconds_(programLimitSeconds),
      programStartedAt_(GetTickCount64()),
      holdsTheReason_(SecondsFromEnvironment(kHoldTheReasonVariable, 0) == 1) {
    InitializeCriticalSection(&lock_);
    Enter("the start-up");
    if (phaseLimitSeconds_ == 0 && programLimitSeconds_ == 0)
        return;
    announced_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stopped_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    expired_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Both threads exist from the start, so ending the program needs no new thread (a thread's start waits for
    // the loader's lock, which a hung thread may hold).
    watcher_ = CreateThread(nullptr, 0, &Watchdog::WatchStart, this, 0, nullptr);
    ender_ = CreateThread(nullptr, 0, &Watchdog::EndStart, this, 0, nullptr);
}

Watchdog::~Watchdog() {
    // Only a watchdog without threads is ever destroyed (see the header).
    DeleteCriticalSection(&lock_);
}

Watchdog* Watchdog::OfProgram() { return g_programWatchdog; }

void Watchdog::SetOfProgram(Watchdog* watchdog) { g_programWatchdog = watchdog; }

void Watchdog::WaitForTheEnd() const {
    if (stopped_ != nullptr)
        SetEvent(stopped_);
    for (;;)
        Sleep(INFINITE);
}

void Watchdog::WaitForTheReason() const {
    SetEvent(stopped_);
    WaitForSingleObject(announced_, INFINITE);
}

bool Watchdog::Ending() const {
    EnterCriticalSection(&lock_);
    const bool ending = ending_;
    LeaveCriticalSection(&lock_);
    return ending;
}

void Watchdog::Enter(const std::string& phase) {
    EnterCriticalSection(&lock_);
    if (ending_) {
        LeaveCriticalSection(&lock_);
        WaitForTheEnd();
    }
    const size_t length = phase.size() < kPhaseChars - 1 ? phase.size() : kPhaseChars - 1;
    std::memcpy(phase_, phase.data(), length);
    phase_[length] = '\0';
    phaseStartedAt_ = GetTickCount64();
    phaseBeganAt_ = phaseStartedAt_;
    steps_ = 0;
    longestStepMs_ = 0;
    ++serial_;
    LeaveCriticalSection(&lock_);
}

void Watchdog::Step() {
    EnterCriticalSection(&lock_);
    if (ending_) {
        LeaveCriticalSection(&lock_);
        WaitForTheEnd();
    }
    const ULONGLONG now = GetTickCount64();
    // A step inside a wait for a child program that the phase's limit leaves out (see EndChildWait): the step's
    // time is the one before the wait, and the wait counts from here.
    const bool waitLeftOut = childWaits_ > 0 && programLimitSeconds_ > 0;
    const ULONGLONG stepEnd = waitLeftOut ? childWaitStartedAt_ : now;
    const ULONGLONG stepMs = stepEnd > phaseStartedAt_ ? stepEnd - phaseStartedAt_ : 0;
    if (stepMs > longestStepMs_)
        longestStepMs_ = stepMs;
    phaseStartedAt_ = now;
    if (waitLeftOut)
        childWaitStartedAt_ = now;
    ++steps_;
    // A step that lasts a while is named again.
    ++serial_;
    LeaveCriticalSection(&lock_);
}

void TestStep() {
    if (Watchdog* const watchdog = Watchdog::OfProgram())
        watchdog->Step();
}

std::string Watchdog::Phase() const {
    char phase[kPhaseChars];
    CopyPhase(phase, sizeof(phase));
    return phase;
}

void Watchdog::CopyPhase(char* out, size_t size) const {
    if (size == 0)
        return;
    EnterCriticalSection(&lock_);
    const size_t length = std::strlen(phase_) < size - 1 ? std::strlen(phase_) : size - 1;
    std::memcpy(out, phase_, length);
    out[length] = '\0';
    LeaveCriticalSection(&lock_);
}

void Watchdog::EnterProgramExit() { Enter("the program's exit"); }

void Watchdog::BeginChildWait() {
    EnterCriticalSection(&lock_);
    if (childWaits_++ == 0)
        childWaitStartedAt_ = GetTickCount64();
    LeaveCriticalSection(&lock_);
}

void Watchdog::EndChildWait() {
    EnterCriticalSection(&lock_);
    // The phase's limit counts the time outside its waits for child programs.
    if (childWaits_ > 0 && --childWaits_ == 0 && programLimitSeconds_ > 0)
        phaseStartedAt_ += GetTickCount64() - childWaitStartedAt_;
    LeaveCriticalSection(&lock_);
}

DWORD Watchdog::RoomForAWaitMs() const {
    EnterCriticalSection(&lock_);
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG stepMs = now - phaseStartedAt_;
    // The limit of a phase does not apply during a wait for a child program where the program has its own.
    const bool phaseLimited = phaseLimitSeconds_ > 0 && !(childWaits_ > 0 && programLimitSeconds_ > 0);
    LeaveCriticalSection(&lock_);
    ULONGLONG room = INFINITE;
    const auto bound = [&room](ULONGLONG limitMs, ULONGLONG usedMs) {
        const ULONGLONG margin = kWaitMarginMs < limitMs / 4 ? kWaitMarginMs : limitMs / 4;
        const ULONGLONG left = usedMs + margin >= limitMs ? 0 : limitMs - margin - usedMs;
        room = left < room ? left : room;
    };
    if (phaseLimited)
        bound(phaseLimitSeconds_ * 1000ull, stepMs);
    if (programLimitSeconds_ > 0)
        bound(programLimitSeconds_ * 1000ull, now - programStartedAt_);
    return static_cast<DWORD>(room);
}

void Watchdog::OnEnvironmentsSetUpStart(const ::testing::UnitTest&) {
    Enter("the set-up of the global test environments");
}

void Watchdog::OnTestSuiteStart(const ::testing::TestSuite& suite) {
    suite_ = suite.name();
    suiteTestsLeft_ = suite.test_to_run_count();
    Enter("the set-up of suite " + suite_);
}

void Watchdog::OnTestStart(const ::testing::TestInfo& test) {
    --suiteTestsLeft_;
    Enter(std::string(test.test_suite_name()) + "." + test.name());
}

void Watchdog::OnTestEnd(const ::testing::TestInfo& test) {
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    EnterCriticalSection(&lock_);
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG lastStepMs = now - phaseStartedAt_;  // without its waits for child programs
    const ULONGLONG longestMs = lastStepMs > longestStepMs_ ? lastStepMs : longestStepMs_;
    const ULONGLONG tookMs = now - phaseBeganAt_;
    const unsigned long long steps = steps_;
    const bool ending = ending_;
    LeaveCriticalSection(&lock_);
    // The watchdog ended the program in this test: its result is that, not the one GoogleTest would print next (this
    // listener hears of a test's end before the printer of the results does). The line comes after the watchdog's
    // own, which says why.
    if (ending) {
        WaitForTheReason();
        Text line;
        line << "[ ENDED    ] " << name.c_str() << " (" << static_cast<unsigned long long>(tookMs)
             << " ms): ended by the watchdog\n";
        WriteOut(line);
        WaitForTheEnd();
    }
    if (phaseLimitSeconds_ > 0 && longestMs > phaseLimitSeconds_ * 1000ull / kNearTheLimitDivisor) {
        Text note;
        note << "[ TIME     ] " << name.c_str();
        if (steps == 0)
            note << " took " << Seconds(longestMs);
        else
            note << " took " << Seconds(tookMs) << " s in " << steps + 1 << " steps, the longest " << Seconds(longestMs);
        note << " s of its limit of " << static_cast<unsigned long long>(phaseLimitSeconds_) << " s\n";
        WriteOut(note);
    }
    Enter(suiteTestsLeft_ > 0 ? "the time after " + name + ", before the next test" : "the tear-down of suite " + suite_);
}

void Watchdog::OnTestSuiteEnd(const ::testing::TestSuite& suite) {
    Enter(std::string("the time after suite ") + suite.name() + ", before the next suite");
}

void Watchdog::OnEnvironmentsTearDownStart(const ::testing::UnitTest&) {
    Enter("the tear-down of the global test environments");
}

void Watchdog::OnTestIterationEnd(const ::testing::UnitTest&, int) { Enter("the end of the run"); }

DWORD WINAPI Watchdog::WatchStart(void* self) {
    static_cast<Watchdog*>(self)->Watch();
    return 0;
}

DWORD WINAPI Watchdog::EndStart(void* self) {
    const Watchdog* watchdog = static_cast<Watchdog*>(self);
    WaitForSingleObject(watchdog->expired_, INFINITE);
    if (WaitForSingleObject(watchdog->watcher_, kPicturesMs) == WAIT_TIMEOUT) {
        Text line;
        line << "[ WATCHDOG ] the pictures of the threads did not come within " << Seconds(kPicturesMs)
             << " s: the program ends without them.\n";
        WriteOut(line);
    }
    EndProgram();
    return 0;
}

void Watchdog::Watch() {
    unsigned long long noted = 0;  // the serial of the last phase named as still running
    char phase[kPhaseChars];
    for (;;) {
        Sleep(kPollMs);
        EnterCriticalSection(&lock_);
        std::memcpy(phase, phase_, kPhaseChars);
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG phaseMs = now - phaseStartedAt_;
        const unsigned long long serial = serial_;
        const unsigned long long steps = steps_;
        const bool childWaits = childWaits_ > 0;
        const ULONGLONG programMs = now - programStartedAt_;
        const bool programOver = programLimitSeconds_ > 0 && programMs >= programLimitSeconds_ * 1000ull;
        // A wait for a child program is bounded by the program's limit alone, where there is one.
        const bool phaseLimited = phaseLimitSeconds_ > 0 && !(childWaits && programLimitSeconds_ > 0);
        const bool phaseOver = phaseLimited && phaseMs >= phaseLimitSeconds_ * 1000ull;
        // Decided with the look, so that the phase it names is the one the test thread stops in.
        if (programOver || phaseOver)
            ending_ = true;
        LeaveCriticalSection(&lock_);
        if (programOver) {
            Text why;
            why << "the program has run " << Seconds(programMs) << " s, past its limit of "
                << static_cast<unsigned long long>(programLimitSeconds_) << " s (KAVOR_TEST_PROGRAM_LIMIT), in "
                << phase;
            Expire(why.Chars());
            return;
        }
        if (phaseOver) {
            Text why;
            why << phase << " has run " << Seconds(phaseMs) << " s";
            if (steps > 0)
                why << " since its step " << steps;
            why << ", past the limit of "
                << static_cast<unsigned long long>(phaseLimitSeconds_) << " s (KAVOR_TEST_WATCHDOG)";
            Expire(why.Chars());
            return;
        }
        if (phaseMs >= kNoteSeconds * 1000ull && noted != serial) {
            noted = serial;
            Text note;
            note << "[ WATCHDOG ] still running after " << Seconds(phaseMs) << " s";
            if (steps > 0)
                note << " since its step " << steps;
            note << ": " << phase << "\n";
            WriteOut(note);
        }
    }
}

void Watchdog::Expire(const char* why) {
    if (holdsTheReason_)
        WaitForSingleObject(stopped_, kHoldTheReasonMs);
    // The phase first, on both streams: if looking at the threads blocks, it is out, and the ender thread ends
    // the program without the pictures.
    Text line;
    line << "\n[ WATCHDOG ] " << why << ": the program ends.\n";
    WriteOut(line);
    // Only now may the test thread say what became of its test.
    SetEvent(announced_);
    char phase[kPhaseChars];
    CopyPhase(phase, sizeof(phase));
    Text ended;
    ended << "[ WATCHDOG ] ended in: " << phase << "\n";
    WriteErr(ended);
    SetEvent(expired_);
    PrintThreads();
    EndProgram();
}

}  // namespace testkit
