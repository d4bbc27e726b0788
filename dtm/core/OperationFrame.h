#pragma once
// The operation frame: the common shape of every FDT operation of the generic DTM class.
//
//   1. entry trace at level 5 (context: the DTM tag; location: "CDTMBase::_Name (file:line)"),
//   2. pointer check of the out-pointer (E_POINTER, interface arguments released),
//   3. FDT result FALSE,
//   4. in one exception scope: state check, the work, FDT result TRUE as the work's last step,
//   5. the log-form handler ladder (level 1, context the DTM tag),
//   6. interface arguments released, S_OK.
//
// An operation names its site once with KAVOR_OPERATION(L"_Name"): the one place where the function name,
// the source file and the line are taken; the entry trace and the handler location both come from it.

#include <windows.h>
#include <comutil.h>

#include <initializer_list>

#include "foundation/BaseException.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/Logger.h"

struct OperationSite {
    const wchar_t* function;  // "CDTMBase::_Name"
    const char* file;
    long line;

    // "CDTMBase::_Name (file:line)"
    _bstr_t Location() const { return FormatLocation(function, file, line); }
    // The location of the operation's handlers: no function name, " (file:line)".
    _bstr_t HandlerLocation() const { return FormatLocation(L"", file, line); }
};

#define KAVOR_OPERATION(name) (OperationSite{L"CDTMBase::" name, __FILE__, __LINE__})

// Writes the level-5 entry trace of an operation.
inline void TraceOperationEntry(const _bstr_t& tag, const OperationSite& site) {
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, tag, site.Location(), L"", L"");
}

// Releases the interface arguments an operation was handed (null entries are skipped).
inline void ReleaseArguments(std::initializer_list<IUnknown*> arguments) {
    for (IUnknown* argument : arguments)
        if (argument != nullptr)
            argument->Release();
}

// The nested scope: runs one step under its own ladder (level 1, context the tag) so that the operation
// can carry on with its fallback. True when the step ran without throwing.
template <class Step>
bool RunNestedScope(const _bstr_t& tag, const OperationSite& site, Step&& step) {
    try {
        step();
        return true;
    } catch (...) {
        LogCaughtException(tag, site.HandlerLocation());
    }
    return false;
}

// The store form: the handlers do not log; whatever was caught becomes a CBaseException with the
// operation's location on top of its trace. HasError() tells whether the work failed.
template <class Work>
CBaseException RunStoreScope(const OperationSite& site, Work&& work) {
    CBaseException error;
    try {
        work();
    } catch (...) {
        error = ConvertCaughtException(site.Location());
    }
    return error;
}

// Logs a kept exception at level 1 with its own trace, message and details.
inline void LogStoredException(const _bstr_t& tag, const CBaseException& error) {
    GetLogger()->Log(LOG_LEVEL_ERROR, tag, error.GetTrace(), error.GetMessage(), error.GetDetails());
}
