#include "CrashReport.h"

#include <psapi.h>
#include <winternl.h>

#include <cstring>

#include "FixedText.h"

namespace testkit {

namespace {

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
const size_t kTopWords = 6;
struct ThreadPicture {
    DWORD id = 0;
    bool self = false;
    bool captured = false;
    ULONG_PTR instruction = 0;
    ULONG_PTR stackPointer = 0;
    ULONG_PTR codeOnStack[kMaxCodeWords] = {};
    size_t codeWords = 0;
    // The words at the stack pointer as they are: after a call, the return address and the call's arguments (a
    // COM method's first one is its object).
    ULONG_PTR topOfStack[kTopWords] = {};
    size_t topWords = 0;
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
    picture.stackPointer = stack;
    picture.codeWords = 0;
    ULONG_PTR words[kStackWords] = {};
    SIZE_T read = 0;
    // ReadProcessMemory stops at the end of the committed stack instead of faulting.
    for (size_t count = kStackWords; count > 0 && read == 0; count /= 2)
        if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(stack), words,
                               count * sizeof(ULONG_PTR), &read))
            read = 0;
    for (size_t i = 0; i < read / sizeof(ULONG_PTR) && i < kTopWords; ++i)
        picture.topOfStack[picture.topWords++] = words[i];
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

// The crash report's own storage, and the thread that writes it.
const PhaseSource* g_crashPhase = nullptr;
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
    char phase[1024] = "";
    if (g_crashPhase != nullptr)
        g_crashPhase->CopyPhase(phase, sizeof(phase));
    Text head;
    head << "\n[ CRASH    ] " << phase << (phase[0] != '\0' ? ": " : "") << "exception ";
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
    // None when the stack pointer itself points to no readable memory: its value shows it.
    where << "\n[ CRASH    ]   words at its stack pointer ";
    where.Hex(picture.stackPointer) << ":";
    for (size_t i = 0; i < picture.topWords; ++i)
        (where << " ").Hex(picture.topOfStack[i]);
    where << "\n";
    WriteOut(where);
    WriteErr(where);
    // The process ends here, with the exception code, as the system would end it (the test prefixes name no
    // debugger): the system's own way there reads the debugger's settings, which allocates, and a thread that holds
    // the heap's lock would keep the process for ever.
    TerminateProcess(GetCurrentProcess(), g_firstCrashCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

// The pictures of the threads: their own storage, used by one thread at a time.
ModuleList g_watchModules;
ThreadPicture g_pictures[kMaxThreads];
DWORD g_threadIds[kMaxThreads];

}  // namespace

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

void InstallCrashReport(const PhaseSource* phase) {
    g_crashPhase = phase;
    SetUnhandledExceptionFilter(&ReportCrash);
}

}  // namespace testkit
