#include "Watchdog.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace testkit {

namespace {

// A test that has run this long is named once, so that a program ended from outside (ctest's time-out) still
// says which test it was in.
const unsigned kNoteSeconds = 15;
const DWORD kPollMs = 250;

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

void PrintAddress(FILE* out, const std::vector<ModuleRange>& modules, ULONG_PTR address) {
    if (const ModuleRange* m = ModuleOf(modules, address))
        fprintf(out, " %s+0x%llx", m->name, static_cast<unsigned long long>(address - m->base));
    else
        fprintf(out, " 0x%llx", static_cast<unsigned long long>(address));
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

void PrintPicture(FILE* out, const ThreadPicture& picture, const std::vector<ModuleRange>& modules) {
    fprintf(out, " at");
    PrintAddress(out, modules, picture.instruction);
    if (!picture.codeOnStack.empty()) {
        fprintf(out, "; stack:");
        for (ULONG_PTR address : picture.codeOnStack)
            PrintAddress(out, modules, address);
    }
}

// The watchdog whose running test a crash report names.
const Watchdog* g_crashWatchdog = nullptr;

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
    const std::string name = g_crashWatchdog != nullptr ? g_crashWatchdog->RunningTest() : std::string();
    const std::vector<ModuleRange> modules = LoadedModules();
    ThreadPicture picture;
    picture.id = GetCurrentThreadId();
    CaptureStack(*exception->ContextRecord, picture, modules);
    const unsigned long code = exception->ExceptionRecord->ExceptionCode;
    for (FILE* out : {stdout, stderr}) {
        fprintf(out, "\n[ CRASH    ] %s: exception 0x%08lx in thread %lu", name.empty() ? "(between tests)" : name.c_str(),
                code, static_cast<unsigned long>(picture.id));
        PrintPicture(out, picture, modules);
        fprintf(out, "\n");
        fflush(out);
    }
    // The system ends the process with the exception code (the test prefixes start no debugger).
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

unsigned WatchdogSecondsFromEnvironment() {
    wchar_t text[32] = {};
    const DWORD length = GetEnvironmentVariableW(kWatchdogVariable, text, 32);
    if (length == 0 || length >= 32)
        return kDefaultWatchdogSeconds;
    wchar_t* end = nullptr;
    const unsigned long value = wcstoul(text, &end, 10);
    if (end == text || *end != L'\0' || value > 24ul * 3600)
        return kDefaultWatchdogSeconds;
    return static_cast<unsigned>(value);
}

void PrintThreads(FILE* out) {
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
    fprintf(out, "[ WATCHDOG ] %u threads (address: module+offset; then code addresses found on the stack, "
                 "innermost first):\n",
            static_cast<unsigned>(pictures.size()));
    for (const ThreadPicture& picture : pictures) {
        fprintf(out, "[ WATCHDOG ]   thread %lu%s", static_cast<unsigned long>(picture.id),
                picture.self ? " (the watchdog)" : "");
        if (picture.captured) {
            PrintPicture(out, picture, modules);
        } else if (!picture.self) {
            fprintf(out, " (no context)");
        }
        fprintf(out, "\n");
    }
    fflush(out);
}

Watchdog::Watchdog(unsigned limitSeconds) : limitSeconds_(limitSeconds) {
    InitializeCriticalSection(&lock_);
    if (limitSeconds_ == 0)
        return;
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &Watchdog::ThreadStart, this, 0, nullptr);
}

Watchdog::~Watchdog() {
    if (thread_ != nullptr) {
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    if (stop_ != nullptr)
        CloseHandle(stop_);
    DeleteCriticalSection(&lock_);
}

void Watchdog::OnTestStart(const ::testing::TestInfo& test) {
    EnterCriticalSection(&lock_);
    running_ = std::string(test.test_suite_name()) + "." + test.name();
    startedAt_ = GetTickCount64();
    ++serial_;
    LeaveCriticalSection(&lock_);
}

std::string Watchdog::RunningTest() const {
    EnterCriticalSection(&lock_);
    const std::string name = running_;
    LeaveCriticalSection(&lock_);
    return name;
}

void InstallCrashReport(const Watchdog* watchdog) {
    g_crashWatchdog = watchdog;
    SetUnhandledExceptionFilter(&ReportCrash);
}

void Watchdog::OnTestEnd(const ::testing::TestInfo&) {
    EnterCriticalSection(&lock_);
    running_.clear();
    LeaveCriticalSection(&lock_);
}

DWORD WINAPI Watchdog::ThreadStart(void* self) {
    static_cast<Watchdog*>(self)->Run();
    return 0;
}

void Watchdog::Run() {
    unsigned long long noted = 0;  // the serial of the last test named as still running
    while (WaitForSingleObject(stop_, kPollMs) == WAIT_TIMEOUT) {
        EnterCriticalSection(&lock_);
        const std::string name = running_;
        const ULONGLONG elapsedMs = name.empty() ? 0 : GetTickCount64() - startedAt_;
        const unsigned long long serial = serial_;
        LeaveCriticalSection(&lock_);
        if (name.empty())
            continue;
        const unsigned seconds = static_cast<unsigned>(elapsedMs / 1000);
        if (seconds >= limitSeconds_) {
            Expire(name, seconds);
            return;
        }
        if (seconds >= kNoteSeconds && noted != serial) {
            noted = serial;
            fprintf(stdout, "[ WATCHDOG ] still running after %u s: %s\n", seconds, name.c_str());
            fflush(stdout);
        }
    }
}

void Watchdog::Expire(const std::string& name, unsigned seconds) {
    // The name first, on both streams: if looking at the threads blocks too, the name is out.
    fprintf(stdout, "\n[ WATCHDOG ] %s has run %u s, past the limit of %u s (KAVOR_TEST_WATCHDOG): the program ends.\n",
            name.c_str(), seconds, limitSeconds_);
    fflush(stdout);
    fprintf(stderr, "[ WATCHDOG ] hung test: %s\n", name.c_str());
    fflush(stderr);
    PrintThreads(stdout);
    TerminateProcess(GetCurrentProcess(), kWatchdogExitCode);
}

}  // namespace testkit
