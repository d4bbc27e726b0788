#include "dtm/functions/InvokeDecoupler.h"

#include <windows.h>
#include <objbase.h>
#include <process.h>

#include "foundation/ExceptionLadder.h"
#include "foundation/ThreadRunner.h"

namespace {

struct DecoupledStart {
    IDecoupledFunctionObject* functionObject;
    HMODULE module;  // one load reference, dropped as the thread ends
};

unsigned int __stdcall DecoupledThread(void* argument) {
    DecoupledStart* start = static_cast<DecoupledStart*>(argument);
    const HRESULT com = ::CoInitialize(nullptr);
    try {
        start->functionObject->Execute();
    }
    KAVOR_CATCH_LOG(_bstr_t(L""), L"CInvokeDecoupler::Invoke")
    if (SUCCEEDED(com))
        ::CoUninitialize();
    try {
        delete start->functionObject;
    }
    KAVOR_CATCH_LOG(_bstr_t(L""), L"CInvokeDecoupler::Invoke")
    const HMODULE module = start->module;
    delete start;
    if (module != nullptr)
        ::FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

bool CInvokeDecoupler::Invoke(IDecoupledFunctionObject* functionObject) {
    if (functionObject == nullptr)
        return false;
    DecoupledStart* start = nullptr;
    try {
        start = new DecoupledStart{functionObject, Threading::HoldOwnModule()};
    } catch (...) {
        delete functionObject;
        return false;
    }
    const uintptr_t thread = ::_beginthreadex(nullptr, 0, &DecoupledThread, start, 0, nullptr);
    if (thread == 0) {
        if (start->module != nullptr)
            ::FreeLibrary(start->module);
        delete start;
        delete functionObject;
        return false;
    }
    ::CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}
