#include "Watchdog.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace testkit {

namespace {

// A phase that has lasted this long is named once, so that a program ended from outside (ctest's time-out) still
// says where it was.
const unsigned kNoteSeconds = 15;
const DWORD kPollMs = 250;
// Once the watchdog ends the program, the pictures of the threads may take this long; then the program ends
// without them (a hung thread may hold a lock they need, such as the heap's).
const DWORD kPicturesMs = 10000;

struct ModuleRange {
    ULONG_PTR base;
    ULONG_PTR end;
    char name[MAX_PATH];
};

std::vector<ModuleRange> LoadedModules() {
    std::vector<ModuleRange> modules;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE)
        return modules;
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
        ModuleRange range = {};
        range.base = reinterpret_cast<ULONG_PTR>(entry.modBaseAddr);
        range.end = range.base + entry.modBaseSize;
        WideCharToMultiByte(CP_UTF8, 0, entry.szModule, -1, range.name, sizeof(range.name), nullptr, nullptr);
        modules.push_back(range);
    }
    CloseHandle(snapshot);
    return modules;
}

const ModuleRange* ModuleOf(const std::vector<ModuleRange>& modules, ULONG_PTR address) {
    for (const ModuleRange& m : modules)
        if (address >= m.base && address < m.end)
            return &m;
    return nullptr;
}

void AppendAddress(std::string& out, const std::vector<ModuleRange>& modules, ULONG_PTR address) {
    char text[MAX_PATH + 40];
    if (const ModuleRange* m = ModuleOf(modules, address))
        snprintf(text, sizeof(text), " %s+0x%llx", m->name, static_cast<unsigned long long>(address - m->base));
    else
        snprintf(text, sizeof(text), " 0x%llx", static_cast<unsigned long long>(address));
    out += text;
}

// What is known of one thread: where it stands and the words on its stack that point into loaded code (the
// return addresses among them show the calls it is in, without needing unwind information).
struct ThreadPicture {
    DWORD id = 0;
    bool self = false;
    bool captured = false;
    ULONG_PTR instruction = 0;
    std::vector<ULONG_PTR> codeOnStack;
};

const size_t kStackWords = 512;
const size_t kMaxCodeWords = 12;

void CaptureStack(const CONTEXT& context, ThreadPicture& picture, const std::vector<ModuleRange>& modules) {
#if defined(_WIN64)
    picture.instruction = context.Rip;
    const ULONG_PTR stack = context.Rsp;
#else
    picture.instruction = context.Eip;
    const ULONG_PTR stack = context.Esp;
#endif
    picture.captured = true;
    ULONG_PTR words[kStackWords] = {};
    SIZE_T read = 0;
    // ReadProcessMemory stops at the end of the committed stack instead of faulting.
    for (size_t count = kStackWords; count > 0 && read == 0; count /= 2)
        if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(stack), words,
                               count * sizeof(ULONG_PTR), &read))
            read = 0;
    for (size_t i = 0; i < read / sizeof(ULONG_PTR) && picture.codeOnStack.size() < kMaxCodeWords; ++i)
        if (ModuleOf(modules, words[i]) != nullptr)
            picture.codeOnStack.push_back(words[i]);
}

void CaptureStack(HANDLE thread, ThreadPicture& picture, const std::vector<ModuleRange>& modules) {
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    if (GetThreadContext(thread, &context))
        CaptureStack(context, picture, modules);
}

void AppendPicture(std::string& out, const ThreadPicture& picture, const std::vector<ModuleRange>& modules) {
    out += " at";
    AppendAddress(out, modules, picture.instruction);
    if (!picture.codeOnStack.empty()) {
        out += "; stack:";
        for (ULONG_PTR address : picture.codeOnStack)
            AppendAddress(out, modules, address);
    }
}

void WriteTo(DWORD stream, const std::string& text) {
    const HANDLE handle = GetStdHandle(stream);
    DWORD written = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The watchdog's own lines go straight to the standard handles, past the C runtime's buffers and locks, which a
// hung thread may hold.
void WriteOut(const std::string& text) { WriteTo(STD_OUTPUT_HANDLE, text); }
void WriteErr(const std::string& text) { WriteTo(STD_ERROR_HANDLE, text); }

void EndProgram() {
    TerminateProcess(GetCurrentProcess(), kWatchdogExitCode);
    for (;;)
        Sleep(INFINITE);
}

// The watchdog whose phase a crash report names.
const Watchdog* g_crashWatchdog = nullptr;

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
    const std::string phase = g_crashWatchdog != nullptr ? g_crashWatchdog->Phase() : std::string("(no watchdog)");
    const std::vector<ModuleRange> modules = LoadedModules();
    ThreadPicture picture;
    picture.id = GetCurrentThreadId();
    CaptureStack(*exception->ContextRecord, picture, modules);
    char head[512];
    snprintf(head, sizeof(head), "\n[ CRASH    ] %s: exception 0x%08lx in thread %lu", phase.c_str(),
             static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode),
             static_cast<unsigned long>(picture.id));
    std::string report = head;
    AppendPicture(report, picture, modules);
    report += "\n";
    WriteOut(report);
    WriteErr(report);
    // The system ends the process with the exception code (the test prefixes start no debugger).
    return EXCEPTION_CONTINUE_SEARCH;
}

std::string Seconds(ULONGLONG ms) { return std::to_string(ms / 1000) + " s"; }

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

void PrintThreads() {
    const std::vector<ModuleRange> modules = LoadedModules();
    std::vector<ThreadPicture> pictures;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry = {};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
                ThreadPicture picture;
                picture.id = entry.th32ThreadID;
                picture.self = entry.th32ThreadID == GetCurrentThreadId();
                picture.codeOnStack.reserve(kMaxCodeWords);
                pictures.push_back(picture);
            }
        CloseHandle(snapshot);
    }
    // Each other thread is stopped only while its registers and stack are copied: nothing is allocated or
    // printed meanwhile, since it may hold the heap's lock.
    for (ThreadPicture& picture : pictures) {
        if (picture.self)
            continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                                   picture.id);
        if (thread == nullptr)
            continue;
        if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
            CaptureStack(thread, picture, modules);
            ResumeThread(thread);
        }
        CloseHandle(thread);
    }
    std::string text = "[ WATCHDOG ] " + std::to_string(pictures.size()) +
                       " threads (address: module+offset; then code addresses found on the stack, innermost first):\n";
    for (const ThreadPicture& picture : pictures) {
        text += "[ WATCHDOG ]   thread " + std::to_string(picture.id) + (picture.self ? " (the watchdog)" : "");
        if (picture.captured)
            AppendPicture(text, picture, modules);
        else if (!picture.self)
            text += " (no context)";
        text += "\n";
    }
    WriteOut(text);
}

void InstallCrashReport(const Watchdog* watchdog) {
    g_crashWatchdog = watchdog;
    SetUnhandledExceptionFilter(&ReportCrash);
}

Watchdog::Watchdog(unsigned phaseLimitSeconds, unsigned programLimitSeconds)
    : phaseLimitSeconds_(phaseLimitSeconds),
      programLimitSeconds_(programLimitSeconds),
      programStartedAt_(GetTickCount64()) {
    InitializeCriticalSection(&lock_);
    Enter("the start-up");
    if (phaseLimitSeconds_ == 0 && programLimitSeconds_ == 0)
        return;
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

void Watchdog::Enter(const std::string& phase) {
    EnterCriticalSection(&lock_);
    phase_ = phase;
    phaseStartedAt_ = GetTickCount64();
    ++serial_;
    LeaveCriticalSection(&lock_);
}

std::string Watchdog::Phase() const {
    EnterCriticalSection(&lock_);
    const std::string phase = phase_;
    LeaveCriticalSection(&lock_);
    return phase;
}

void Watchdog::EnterProgramExit() { Enter("the program's exit"); }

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
    if (WaitForSingleObject(watchdog->watcher_, kPicturesMs) == WAIT_TIMEOUT)
        WriteOut("[ WATCHDOG ] the pictures of the threads did not come within " + Seconds(kPicturesMs) +
                 ": the program ends without them.\n");
    EndProgram();
    return 0;
}

void Watchdog::Watch() {
    unsigned long long noted = 0;  // the serial of the last phase named as still running
    for (;;) {
        Sleep(kPollMs);
        EnterCriticalSection(&lock_);
        const std::string phase = phase_;
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG phaseMs = now - phaseStartedAt_;
        const unsigned long long serial = serial_;
        LeaveCriticalSection(&lock_);
        const ULONGLONG programMs = now - programStartedAt_;
        if (programLimitSeconds_ > 0 && programMs >= programLimitSeconds_ * 1000ull) {
            Expire("the program has run " + Seconds(programMs) + ", past its limit of " +
                   std::to_string(programLimitSeconds_) + " s (KAVOR_TEST_PROGRAM_LIMIT), in " + phase);
            return;
        }
        if (phaseLimitSeconds_ > 0 && phaseMs >= phaseLimitSeconds_ * 1000ull) {
            Expire(phase + " has run " + Seconds(phaseMs) + ", past the limit of " +
                   std::to_string(phaseLimitSeconds_) + " s (KAVOR_TEST_WATCHDOG)");
            return;
        }
        if (phaseMs >= kNoteSeconds * 1000ull && noted != serial) {
            noted = serial;
            WriteOut("[ WATCHDOG ] still running after " + Seconds(phaseMs) + ": " + phase + "\n");
        }
    }
}

void Watchdog::Expire(const std::string& why) {
    // The phase first, on both streams: if looking at the threads blocks, it is out, and the ender thread ends
    // the program without the pictures.
    WriteOut("\n[ WATCHDOG ] " + why + ": the program ends.\n");
    WriteErr("[ WATCHDOG ] ended in: " + Phase() + "\n");
    SetEvent(expired_);
    PrintThreads();
    EndProgram();
}

}  // namespace testkit
