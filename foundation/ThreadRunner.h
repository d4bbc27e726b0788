#pragma once

#include "foundation/ThreadInfo.h"

#include <process.h>

namespace Threading {

// A load reference to the module (DLL) that holds this code; null when none can be taken, or in a program. A thread
// that may outlive every wait for it takes one before it starts and ends with FreeLibraryAndExitThread: no
// instruction of the module runs after the module may have been unloaded (a frame's CoFreeUnusedLibraries
// unloads it as soon as its DllCanUnloadNow says so).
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

// Runs a member function of an owner on a new thread; the function's result is the exit code.
template <class Owner>
class CThreadRunner
{
public:
    typedef unsigned int (Owner::*Method)();

    // The new thread's handle and id; handle 0 when no thread could be started.
    static ThreadInfo Run(Owner* owner, Method method)
    {
        InvokeInfo* info = new InvokeInfo{owner, method};
        unsigned int id = 0;
        const uintptr_t handle = ::_beginthreadex(nullptr, 0, &Entry, info, 0, &id);
        if (handle == 0) {
            delete info;
            return ThreadInfo(nullptr, 0);
        }
        return ThreadInfo(reinterpret_cast<HANDLE>(handle), id);
    }

private:
    struct InvokeInfo
    {
        Owner* owner;
        Method method;
    };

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
