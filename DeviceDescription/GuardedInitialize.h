// The failure handling that every initializer of the device description shares: the body runs in one guarded
// block; whatever it throws becomes a CBaseException whose trace starts with the initializer's fixed location,
// is written once to the log at level 1, and the initializer returns normally, keeping what it declared before.
#pragma once

#include "DeviceModel/DeviceModelBridge.h"

#include "foundation/ExceptionLadder.h"

namespace DeviceDescription {

inline std::wstring WideOf(const _bstr_t& text)
{
    const wchar_t* raw = static_cast<const wchar_t*>(text);
    return raw ? std::wstring(raw) : std::wstring();
}

template <class Body> void RunGuarded(const wchar_t* method, const wchar_t* sourceFile, long line, Body&& body)
{
    CBaseException error;
    try {
        body();
    } catch (...) {
        error = ConvertCaughtException(FormatLocation(method, sourceFile, line));
    }
    if (error.HasError())
        DmLog(1, L"", WideOf(error.GetTrace()), WideOf(error.GetMessage()), WideOf(error.GetDetails()));
}

} // namespace DeviceDescription
