#pragma once
// Threads of this module: how a thread that may outlive its owner keeps its module, and how a teardown waits for a
// thread to end.
//
// The one way to keep the module: a thread that may outlive every wait for it (or its owner) is started holding
// its module (StartHoldingModule, CThreadRunner::RunHoldingModule). From before it starts to its very last
// instruction it holds the module's lock (what DllCanUnloadNow counts) and a load reference (so that a frame's
// CoFreeUnusedLibraries cannot unmap the code it runs); it gives back the lock and then, with
// FreeLibraryAndExitThread, the load reference. A start that fails gives both back before it answers "no thread".
// Its caller takes nothing of the module itself. Such a thread is named (its thread description) "holds <module's
// file name>: <what it is>", e.g. "holds Kavor.dll: the watcher of a DTM's window", so that whoever waits for the
// module's end (a test, a debugger) can tell which of its threads still run.
//
// The one teardown rule: a teardown never waits for the thread it runs on, nor for a thread that is inside a call
// the teardown's caller is in (the caller says so). JoinThread answers "let go" there without waiting; the thread,
// which holds its module, ends by itself and touches nothing of what was torn down. Everywhere else it waits for
// the thread to have ended, serving calls in a single-threaded apartment, and logs once what it waits for when
// the wait lasts long. A thread waited for is kept in a SharedThread: its handle lives until the thread has ended
// and the last waiter has let it go.

#include "foundation/Logger.h"
#include "foundation/ThreadInfo.h"

#include <functional>
#include <memory>
#include <new>
#include <process.h>
#include <string>

namespace Threading {

// ---- the module a thread holds ----------------------------------------------------------------------------------

// The module's lock count (a COM server's: comkit's LockModule and UnlockModule), which every thread that holds its
// module takes for its life. Installed once by the module before any thread starts; without it only the load
// reference is held.
struct ModuleLockFunctions
{
    void (*lock)() = nullptr;
    void (*unlock)() = nullptr;
};
inline ModuleLockFunctions g_moduleLock;  // one per module: each DLL links its own foundation
inline void SetModuleLock(void (*lock)(), void (*unlock)())
{
    g_moduleLock.lock = lock;
    g_moduleLock.unlock = unlock;
}

// How the description of a thread that holds the module starts: "holds <module's file name>: " (see the top of this
// file); empty when the module has no file name.
inline std::wstring HoldingThreadPrefix(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    if (::GetModuleFileNameW(module, path, MAX_PATH) == 0)
        return std::wstring();
    const wchar_t* file = path;
    for (const wchar_t* at = path; *at != L'\0'; ++at)
        if (*at == L'\\' || *at == L'/')
            file = at + 1;
    return L"holds " + std::wstring(file) + L": ";
}

namespace detail {

// What a thread holds of its module: the module's lock and a load reference (null in a program, which cannot
// unload).
struct ModuleHold
{
    bool locked = false;
    HMODULE module = nullptr;

    static ModuleHold Take()
    {
        ModuleHold hold;
        if (g_moduleLock.lock != nullptr && g_moduleLock.unlock != nullptr) {
            g_moduleLock.lock();
            hold.locked = true;
        }
        HMODULE module = nullptr;
        if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&g_moduleLock),
                                 &module)) {
            if (module == ::GetModuleHandleW(nullptr))
                ::FreeLibrary(module);
            else
                hold.module = module;
        }
        return hold;
    }
    // On a start that failed, or at the end of the thread that held it (then the thread ends here).
    void GiveBack(bool endThread, unsigned int code)
    {
        if (locked)
            g_moduleLock.unlock();
        locked = false;
        if (module != nullptr && endThread)
            ::FreeLibraryAndExitThread(module, code);
        if (module != nullptr)
            ::FreeLibrary(module);
        module = nullptr;
    }
};

// Names a thread that holds its module "holds <module's file name>: <what>" (see the top of this file). Where the
// system cannot name threads (before Windows 10), the thread stays unnamed. Throws nothing.
inline void NameHoldingThread(HANDLE thread, const wchar_t* what)
{
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const SetDescription setDescription = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    HMODULE module = nullptr;
    if (setDescription == nullptr ||
        !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&g_moduleLock), &module))
        return;
    try {
        const std::wstring prefix = HoldingThreadPrefix(module);
        if (!prefix.empty())
            setDescription(thread, (prefix + (what != nullptr ? what : L"a thread")).c_str());
    } catch (...) {
        // Out of memory: the thread stays unnamed.
    }
}

struct HeldStart
{
    unsigned int(__stdcall* procedure)(void*);
    void* argument;
    ModuleHold hold;
};

inline unsigned int __stdcall HeldEntry(void* argument)
{
    HeldStart start = *static_cast<HeldStart*>(argument);
    delete static_cast<HeldStart*>(argument);
    const unsigned int code = start.procedure(start.argument);
    start.hold.GiveBack(true, code);  // the very last instruction of a thread that holds a load reference
    return code;
}

// A thread running the procedure, holding its module when asked (see above; `what` names it then). Handle 0 when
// no thread could be started; then nothing is held. Throws nothing. The module is taken only once everything else is
// allocated.
inline ThreadInfo Start(unsigned int(__stdcall* procedure)(void*), void* argument, bool holdModule,
                        const wchar_t* what = nullptr)
{
    HeldStart* start = new (std::nothrow) HeldStart{procedure, argument, ModuleHold()};
    if (start == nullptr)
        return ThreadInfo(nullptr, 0);
    if (holdModule)
        start->hold = ModuleHold::Take();
    unsigned int id = 0;
    const uintptr_t handle = ::_beginthreadex(nullptr, 0, &HeldEntry, start, 0, &id);
    if (handle == 0) {
        start->hold.GiveBack(false, 0);
        delete start;
        return ThreadInfo(nullptr, 0);
    }
    if (holdModule)
        NameHoldingThread(reinterpret_cast<HANDLE>(handle), what);
    return ThreadInfo(reinterpret_cast<HANDLE>(handle), id);
}

} // namespace detail

// Starts a thread that holds its module from before it starts to its very last instruction: for a thread that may
// outlive every wait for it, since a frame's CoFreeUnusedLibraries unloads the module as soon as its DllCanUnloadNow
// says so. Handle 0 when no thread could be started (then nothing is held). `what` names the thread ("the watcher of
// a DTM's window"; see the top of this file).
inline ThreadInfo StartHoldingModule(unsigned int(__stdcall* procedure)(void*), void* argument, const wchar_t* what)
{
    return detail::Start(procedure, argument, true, what);
}

// Runs a member function of an owner on a new thread; the function's result is the exit code.
template <class Owner>
class CThreadRunner
{
public:
    typedef unsigned int (Owner::*Method)();

    // The new thread's handle and id; handle 0 when no thread could be started. For a thread that is waited for.
    static ThreadInfo Run(Owner* owner, Method method) { return Start(owner, method, false); }
    // The same for a thread that may outlive every wait for it: it holds its module (see StartHoldingModule), and
    // `what` names it.
    static ThreadInfo RunHoldingModule(Owner* owner, Method method, const wchar_t* what)
    {
        return Start(owner, method, true, what);
    }

private:
    struct InvokeInfo
    {
        Owner* owner;
        Method method;
    };

    // Throws nothing: a failure is a handle 0, and then nothing is held (the caller undoes what it took for the
    // thread).
    static ThreadInfo Start(Owner* owner, Method method, bool holdModule, const wchar_t* what = nullptr)
    {
        InvokeInfo* info = new (std::nothrow) InvokeInfo{owner, method};
        if (info == nullptr)
            return ThreadInfo(nullptr, 0);
        const ThreadInfo thread = detail::Start(&Entry, info, holdModule, what);
        if (!thread.IsValid())
            delete info;
        return thread;
    }

    static unsigned int __stdcall Entry(void* argument)
    {
        InvokeInfo* info = static_cast<InvokeInfo*>(argument);
        Owner* owner = info->owner;
        const Method method = info->method;
        delete info;
        return (owner->*method)();
    }
};

// ---- waiting for a thread's end ---------------------------------------------------------------------------------

// A thread's handle and id, shared by everyone who may wait for the thread: the handle is closed when the last
// holder lets go, so a wait never meets a handle that another party closed (or that was reused meanwhile).
class SharedThread
{
public:
    SharedThread() = default;
    // Takes the handle over.
    explicit SharedThread(const ThreadInfo& thread)
        : m_handle(thread.IsValid() ? std::shared_ptr<void>(thread.handle, [](HANDLE h) { ::CloseHandle(h); })
                                    : std::shared_ptr<void>()),
          m_id(thread.IsValid() ? thread.id : 0)
    {
    }

    bool IsValid() const { return m_handle != nullptr; }
    HANDLE Handle() const { return m_handle.get(); }
    unsigned int Id() const { return m_id; }
    bool IsCurrent() const { return IsValid() && m_id == ::GetCurrentThreadId(); }
    bool HasEnded() const { return !IsValid() || ::WaitForSingleObject(Handle(), 0) == WAIT_OBJECT_0; }
    bool operator==(const SharedThread& other) const { return m_handle == other.m_handle; }
    // Lets go of this holder's share of the handle.
    void Reset()
    {
        m_handle.reset();
        m_id = 0;
    }

private:
    std::shared_ptr<void> m_handle;
    unsigned int m_id = 0;
};

// After this long a wait for a thread's end logs once what it waits for, and waits on.
const DWORD kLongThreadWaitMs = 60000;

// How a teardown waits for a thread's end.
struct ThreadWait
{
    // Serve the calling thread's messages and COM calls while waiting, also after a WM_QUIT (posted again after the
    // wait). A caller in a single-threaded apartment always serves them: something may call into it.
    bool servingCalls = false;
    // What the thread is, for the log ("the worker thread of ...").
    std::wstring what;
    // What the thread is doing, asked once when the wait lasts long (the request in progress); may be empty.
    std::function<std::wstring()> doing;
    DWORD logAfterMs = kLongThreadWaitMs;
    CLogger* logger = nullptr;  // null: the module's
};

enum class ThreadJoin
{
    Ended,   // the thread has ended
    LetGo,   // not waited for: the caller runs on it, or it is inside a call the caller is in
    Failed,  // the wait itself failed
};

// Whether the calling thread is in a single-threaded apartment, where calls may come in while it waits.
bool InSingleThreadedApartment();

// The one teardown rule (see the top of this file): waits for the thread to have ended, unless the caller runs on
// it or the caller says that the thread is inside a call it is in (insideCallerCall); such a thread is let go.
ThreadJoin JoinThread(const SharedThread& thread, const ThreadWait& how, bool insideCallerCall = false);

} // namespace Threading
