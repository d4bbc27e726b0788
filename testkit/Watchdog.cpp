#include "Watchdog.h"

#include <psapi.h>
#include <winternl.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace testkit {

namespace {

// A phase that has lasted this long is named once, so that a program ended from outside (ctest's time-out) still
// says where it was.
const unsigned kNoteSeconds = 15;
const DWORD kPollMs = 250;
// Once the watchdog ends the program, the pictures of the threads may take this long; then the program ends
// without them.
const DWORD kPicturesMs = 10000;
// A wait for a child program ends this long before the limit that applies to it (at most a quarter of that
// limit), so that it names what it waited for before the watchdog ends the program.
const ULONGLONG kChildWaitMarginMs = 10000;

// Everything from a phase past its limit to the program's end, and the crash report, runs on fixed storage: a
// thread that hung or faulted inside the heap holds the heap's lock, and any allocation would wait for it for ever
// (the report of a phase never came when a window procedure of a freed object had broken the heap).

// A line of text in fixed storage; what does not fit is cut.
class Text {
public:
    Text& operator<<(const char* text) {
        while (text != nullptr && *text != '\0' && length_ + 1 < sizeof(buffer_))
            buffer_[length_++] = *text++;
        buffer_[length_] = '\0';
        return *this;
    }
    Text& operator<<(unsigned long long number) {
        char digits[24];
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0 && length_ + 1 < sizeof(buffer_))
            buffer_[length_++] = digits[--count];
        buffer_[length_] = '\0';
        return *this;
    }
    Text& Hex(unsigned long long number, size_t minimumDigits = 1) {
        char digits[20];
        size_t count = 0;
        do {
            digits[count++] = "0123456789abcdef"[number % 16];
            number /= 16;
        } while (number != 0 || count < minimumDigits);
        *this << "0x";
        while (count > 0 && length_ + 1 < sizeof(buffer_))
            buffer_[length_++] = digits[--count];
        buffer_[length_] = '\0';
        return *this;
    }
    const char* Chars() const { return buffer_; }
    DWORD Length() const { return static_cast<DWORD>(length_); }

private:
    char buffer_[2048] = {};
    size_t length_ = 0;
};

void WriteTo(DWORD stream, const char* text, DWORD length) {
    const HANDLE handle = GetStdHandle(stream);
    DWORD written = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        WriteFile(handle, text, length, &written, nullptr);
}

// The watchdog's own lines go straight to the standard handles, past the C runtime's buffers and locks, which a
// hung thread may hold.
void WriteOut(const Text& text) { WriteTo(STD_OUTPUT_HANDLE, text.Chars(), text.Length()); }
void WriteErr(const Text& text) { WriteTo(STD_ERROR_HANDLE, text.Chars(), text.Length()); }

struct ModuleRange {
    ULONG_PTR base;
    ULONG_PTR end;
    char name[MAX_PATH];
};

// The modules of this process, read from the loader's list without the heap.
class ModuleList {
public:
    void Load() {
        count_ = 0;
        HMODULE handles[kMaxModules];
        DWORD needed = 0;
        if (!K32EnumProcessModules(GetCurrentProcess(), handles, sizeof(handles), &needed))
            return;
        const size_t found = needed / sizeof(HMODULE) < kMaxModules ? needed / sizeof(HMODULE) : kMaxModules;
        for (size_t i = 0; i < found; ++i) {
            MODULEINFO info = {};
            wchar_t name[MAX_PATH] = {};
            if (!K32GetModuleInformation(GetCurrentProcess(), handles[i], &info, sizeof(info)))
                continue;
            ModuleRange& range = modules_[count_++];
            range.base = reinterpret_cast<ULONG_PTR>(info.lpBaseOfDll);
            range.end = range.base + info.SizeOfImage;
            range.name[0] = '\0';
            if (K32GetModuleBaseNameW(GetCurrentProcess(), handles[i], name, MAX_PATH) > 0)
                WideCharToMultiByte(CP_UTF8, 0, name, -1, range.name, sizeof(range.name), nullptr, nullptr);
        }
    }
    const ModuleRange* Of(ULONG_PTR address) const {
        for (size_t i = 0; i < count_; ++i)
            if (address >= modules_[i].base && address < modules_[i].end)
                return &modules_[i];
        return nullptr;
    }

private:
    static const size_t kMaxModules = 512;
    ModuleRange modules_[kMaxModules];
    size_t count_ = 0;
};

void AppendAddress(Text& out, const ModuleList& modules, ULONG_PTR address) {
    out << " ";
    if (const ModuleRange* m = modules.Of(address))
        (out << m->name << "+").Hex(address - m->base);
    else
        out.Hex(address);
}

// What is known of one thread: where it stands and the words on its stack that point into loaded code (the
// return addresses among them show the calls it is in, without needing unwind information).
const size_t kStackWords = 512;
const size_t kMaxCodeWords = 12;
struct ThreadPicture {
    DWORD id = 0;
    bool self = false;
    bool captured = false;
    ULONG_PTR instruction = 0;
    ULONG_PTR codeOnStack[kMaxCodeWords] = {};
    size_t codeWords = 0;
};

void CaptureStack(const CONTEXT& context, ThreadPicture& picture, const ModuleList& modules) {
#if defined(_WIN64)
    picture.instruction = context.Rip;
    const ULONG_PTR stack = context.Rsp;
#else
    picture.instruction = context.Eip;
    const ULONG_PTR stack = context.Esp;
#endif
    picture.captured = true;
    picture.codeWords = 0;
    ULONG_PTR words[kStackWords] = {};
    SIZE_T read = 0;
    // ReadProcessMemory stops at the end of the committed stack instead of faulting.
    for (size_t count = kStackWords; count > 0 && read == 0; count /= 2)
        if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(stack), words,
                               count * sizeof(ULONG_PTR), &read))
            read = 0;
    for (size_t i = 0; i < read / sizeof(ULONG_PTR) && picture.codeWords < kMaxCodeWords; ++i)
        if (modules.Of(words[i]) != nullptr)
            picture.codeOnStack[picture.codeWords++] = words[i];
}

void AppendPicture(Text& out, const ThreadPicture& picture, const ModuleList& modules) {
    out << " at";
    AppendAddress(out, modules, picture.instruction);
    if (picture.codeWords > 0) {
        out << "; stack:";
        for (size_t i = 0; i < picture.codeWords; ++i)
            AppendAddress(out, modules, picture.codeOnStack[i]);
    }
}

// The ids of this process's threads, from the system's list of processes (toolhelp's snapshot allocates from the
// process heap).
const size_t kMaxThreads = 512;
alignas(16) BYTE g_systemProcesses[2 << 20];

size_t ThreadsOfThisProcess(DWORD* ids, size_t most) {
    using Query = NTSTATUS(NTAPI*)(SYSTEM_INFORMATION_CLASS, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    ULONG needed = 0;
    if (query == nullptr || query(SystemProcessInformation, g_systemProcesses, sizeof(g_systemProcesses), &needed) != 0)
        return 0;
    const ULONG_PTR self = GetCurrentProcessId();
    for (const BYTE* at = g_systemProcesses;;) {
        const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
        if (reinterpret_cast<ULONG_PTR>(process->UniqueProcessId) == self) {
            const auto* threads = reinterpret_cast<const SYSTEM_THREAD_INFORMATION*>(process + 1);
            size_t count = 0;
            for (ULONG i = 0; i < process->NumberOfThreads && count < most; ++i)
                ids[count++] = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(threads[i].ClientId.UniqueThread));
            return count;
        }
        if (process->NextEntryOffset == 0)
            return 0;
        at += process->NextEntryOffset;
    }
}

[[noreturn]] void EndProgram() {
    TerminateProcess(GetCurrentProcess(), kWatchdogExitCode);
    for (;;)
        Sleep(INFINITE);
}

Watchdog* g_programWatchdog = nullptr;

// The crash report's own storage, and the thread that writes it.
const Watchdog* g_crashWatchdog = nullptr;
ModuleList g_crashModules;
volatile LONG g_reportingThread = 0;
DWORD g_firstCrashCode = 0;

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
    const DWORD self = GetCurrentThreadId();
    const LONG reporting = InterlockedCompareExchange(&g_reportingThread, static_cast<LONG>(self), 0);
    if (reporting == static_cast<LONG>(self)) {
        // A fault while the report was written (a broken heap, say): the process ends at once, with the first
        // fault's code.
        TerminateProcess(GetCurrentProcess(), g_firstCrashCode);
    }
    if (reporting != 0) {
        // Another thread's report ends the process.
        for (;;)
            Sleep(INFINITE);
    }
    g_firstCrashCode = exception->ExceptionRecord->ExceptionCode;
    char phase[1024] = "(no watchdog)";
    if (g_crashWatchdog != nullptr)
        g_crashWatchdog->CopyPhase(phase, sizeof(phase));
    Text head;
    head << "\n[ CRASH    ] " << phase << ": exception ";
    head.Hex(g_firstCrashCode, 8) << " in thread " << static_cast<unsigned long long>(self) << "\n";
    WriteOut(head);
    WriteErr(head);
    g_crashModules.Load();
    ThreadPicture picture;
    picture.id = self;
    CaptureStack(*exception->ContextRecord, picture, g_crashModules);
    Text where;
    where << "[ CRASH    ]   thread " << static_cast<unsigned long long>(self);
    AppendPicture(where, picture, g_crashModules);
    where << "\n";
    WriteOut(where);
    WriteErr(where);
    // The process ends here, with the exception code, as the system would end it (the test prefixes name no
    // debugger): the system's own way there reads the debugger's settings, which allocates, and a thread that holds
    // the heap's lock would keep the process for ever.
    TerminateProcess(GetCurrentProcess(), g_firstCrashCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

unsigned long long Seconds(ULONGLONG ms) { return ms / 1000; }

// The watchdog's pictures of the threads: its own storage, used by one thread at a time.
ModuleList g_watchModules;
ThreadPicture g_pictures[kMaxThreads];
DWORD g_threadIds[kMaxThreads];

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

void WriteToBothStreams(const char* text) {
    const DWORD length = static_cast<DWORD>(std::strlen(text));
    WriteTo(STD_OUTPUT_HANDLE, text, length);
    WriteTo(STD_ERROR_HANDLE, text, length);
}

void PrintThreads() {
    g_watchModules.Load();
    const size_t count = ThreadsOfThisProcess(g_threadIds, kMaxThreads);
    // Each other thread is stopped only while its registers and stack are copied: nothing is printed meanwhile.
    for (size_t i = 0; i < count; ++i) {
        ThreadPicture& picture = g_pictures[i];
        picture = ThreadPicture();
        picture.id = g_threadIds[i];
        picture.self = picture.id == GetCurrentThreadId();
        if (picture.self)
            continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                                   picture.id);
        if (thread == nullptr)
            continue;
        if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
            CONTEXT context = {};
            context.ContextFlags = CONTEXT_CONTROL;
            if (GetThreadContext(thread, &context))
                CaptureStack(context, picture, g_watchModules);
            ResumeThread(thread);
        }
        CloseHandle(thread);
    }
    Text head;
    head << "[ WATCHDOG ] " << static_cast<unsigned long long>(count)
         << " threads (address: module+offset; then code addresses found on the stack, innermost first):\n";
    WriteOut(head);
    for (size_t i = 0; i < count; ++i) {
        const ThreadPicture& picture = g_pictures[i];
        Text line;
        line << "[ WATCHDOG ]   thread " << static_cast<unsigned long long>(picture.id)
             << (picture.self ? " (the watchdog)" : "");
        if (picture.captured)
            AppendPicture(line, picture, g_watchModules);
        else if (!picture.self)
            line << " (no context)";
        line << "\n";
        WriteOut(line);
    }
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

Watchdog* Watchdog::OfProgram() { return g_programWatchdog; }

void Watchdog::SetOfProgram(Watchdog* watchdog) { g_programWatchdog = watchdog; }

void Watchdog::Enter(const std::string& phase) {
    EnterCriticalSection(&lock_);
    const size_t length = phase.size() < kPhaseChars - 1 ? phase.size() : kPhaseChars - 1;
    std::memcpy(phase_, phase.data(), length);
    phase_[length] = '\0';
    phaseStartedAt_ = GetTickCount64();
    ++serial_;
    LeaveCriticalSection(&lock_);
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

DWORD Watchdog::ChildWaitMs() const {
    ULONGLONG limitMs = 0;
    ULONGLONG usedMs = 0;
    const ULONGLONG now = GetTickCount64();
    if (programLimitSeconds_ > 0) {
        limitMs = programLimitSeconds_ * 1000ull;
        usedMs = now - programStartedAt_;
    } else if (phaseLimitSeconds_ > 0) {
        limitMs = phaseLimitSeconds_ * 1000ull;
        EnterCriticalSection(&lock_);
        usedMs = now - phaseStartedAt_;
        LeaveCriticalSection(&lock_);
    } else {
        return INFINITE;
    }
    const ULONGLONG margin = kChildWaitMarginMs < limitMs / 4 ? kChildWaitMarginMs : limitMs / 4;
    return usedMs + margin >= limitMs ? 0 : static_cast<DWORD>(limitMs - margin - usedMs);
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
        const bool childWaits = childWaits_ > 0;
        LeaveCriticalSection(&lock_);
        const ULONGLONG programMs = now - programStartedAt_;
        if (programLimitSeconds_ > 0 && programMs >= programLimitSeconds_ * 1000ull) {
            Text why;
            why << "the program has run " << Seconds(programMs) << " s, past its limit of "
                << static_cast<unsigned long long>(programLimitSeconds_) << " s (KAVOR_TEST_PROGRAM_LIMIT), in "
                << phase;
            Expire(why.Chars());
            return;
        }
        // A wait for a child program is bounded by the program's limit alone, where there is one.
        const bool phaseLimited = phaseLimitSeconds_ > 0 && !(childWaits && programLimitSeconds_ > 0);
        if (phaseLimited && phaseMs >= phaseLimitSeconds_ * 1000ull) {
            Text why;
            why << phase << " has run " << Seconds(phaseMs) << " s, past the limit of "
                << static_cast<unsigned long long>(phaseLimitSeconds_) << " s (KAVOR_TEST_WATCHDOG)";
            Expire(why.Chars());
            return;
        }
        if (phaseMs >= kNoteSeconds * 1000ull && noted != serial) {
            noted = serial;
            Text note;
            note << "[ WATCHDOG ] still running after " << Seconds(phaseMs) << " s: " << phase << "\n";
            WriteOut(note);
        }
    }
}

void Watchdog::Expire(const char* why) {
    // The phase first, on both streams: if looking at the threads blocks, it is out, and the ender thread ends
    // the program without the pictures.
    Text line;
    line << "\n[ WATCHDOG ] " << why << ": the program ends.\n";
    WriteOut(line);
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
