#include "dtm/functions/InvokeDecoupler.h"

#include <windows.h>
#include <objbase.h>

#include "foundation/ExceptionLadder.h"
#include "foundation/ThreadRunner.h"

namespace {

// Runs on a thread of its own, which holds the module until its last instruction (the function object may be all
// that still uses the module).
unsigned int __stdcall DecoupledThread(void* argument) {
    IDecoupledFunctionObject* functionObject = static_cast<IDecoupledFunctionObject*>(argument);
    const HRESULT com = ::CoInitialize(nullptr);
    try {
        functionObject->Execute();
    }
    KAVOR_CATCH_LOG(_bstr_t(L""), L"CInvokeDecoupler::Invoke")
    if (SUCCEEDED(com))
        ::CoUninitialize();
    try {
        delete functionObject;
    }
    KAVOR_CATCH_LOG(_bstr_t(L""), L"CInvokeDecoupler::Invoke")
    return 0;
}

}  // namespace

bool CInvokeDecoupler::Invoke(IDecoupledFunctionObject* functionObject) {
    if (functionObject == nullptr)
        return false;
    Threading::ThreadInfo thread =
        Threading::StartHoldingModule(&DecoupledThread, functionObject, L"a decoupled function of a DTM");
    if (!thread.IsValid()) {
        delete functionObject;
        return false;
    }
    thread.Close();
    return true;
}
