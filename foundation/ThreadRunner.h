#pragma once

#include "foundation/ThreadInfo.h"

#include <new>
#include <process.h>

namespace Threading {

// A load reference to the module (DLL) that holds this code; null when none can be taken, or in a program.
inline HMODULE HoldOwnModule()
{
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&HoldOwnModule),
                              &module))
        return nullptr;
    if (module == ::GetModuleHandleW(nullptr)) {
        ::FreeLibrary(module);
        return nullptr;
    }
    return module;
}

namespace detail {

struct HeldStart
{
    unsigned int(__stdcall* procedure)(void*);
    void* argument;
    HMODULE module;
};

inline unsigned int __stdcall HeldEntry(void* argument)
{
    const HeldStart start = *static_cast<HeldStart*>(argument);
    delete static_cast<HeldStart*>(argument);
    const unsigned int code = start.procedure(start.argument);
    if (start.module != nullptr)
        ::FreeLibraryAndExitThread(start.module, code);
    return code;
}

// A thread running the procedure; it drops the load reference `module` (null: none) with FreeLibraryAndExitThread
// as its very last instruction. Handle 0 when no thread could be started (then the reference is dropped here).
inline ThreadInfo Start(unsigned int(__stdcall* procedure)(void*), void* argument, HMODULE module)
{
    HeldStart* start = new (std::nothrow) HeldStart{procedure, argument, module};
    unsigned int id = 0;
    const uintptr_t handle = start != nullptr ? ::_beginthreadex(nullptr, 0, &HeldEntry, start, 0, &id) : 0;
    if (handle == 0) {
        if (module != nullptr)
            ::FreeLibrary(module);
        delete start;
        return ThreadInfo(nullptr, 0);
    }
    return ThreadInfo(reinterpret_cast<HANDLE>(handle), id);
}

} // namespace detail

// Starts a thread that holds a load reference to this module from before it starts to its very last instruction:
// for a thread that may outlive every wait for it, since a frame's CoFreeUnusedLibraries unloads the module as
// soon as its DllCanUnloadNow says so. Handle 0 when no thread could be started (then nothing is held).
inline ThreadInfo StartHoldingModule(unsigned int(__stdcall* procedure)(void*), void* argument)
{
    return detail::Start(procedure, argument, HoldOwnModule());
}

// Runs a member function of an owner on a new thread; the function's result is the exit code.
template <class Owner>
class CThreadRunner
{
public:
    typedef unsigned int (Owner::*Method)();

    // The new thread's handle and id; handle 0 when no thread could be started. For a thread that is waited for.
    static ThreadInfo Run(Owner* owner, Method method) { return Start(owner, method, false); }
    // The same for a thread that may outlive every wait for it: it holds its module (see StartHoldingModule).
    static ThreadInfo RunHoldingModule(Owner* owner, Method method) { return Start(owner, method, true); }

private:
    struct InvokeInfo
    {
        Owner* owner;
        Method method;
    };

    // Throws nothing: a failure is a handle 0, and then nothing is held (the caller undoes what it took for the
    // thread). The load reference is taken only once everything the start needs has been allocated.
    static ThreadInfo Start(Owner* owner, Method method, bool holdModule)
    {
        InvokeInfo* info = new (std::nothrow) InvokeInfo{owner, method};
        if (info == nullptr)
            return ThreadInfo(nullptr, 0);
        const ThreadInfo thread = detail::Start(&Entry, info, holdModule ? HoldOwnModule() : nullptr);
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

} // namespace Threading
