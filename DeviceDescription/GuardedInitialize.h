// The failure handling that every initializer of the device description shares: the body runs in one guarded
// block; whatever it throws becomes a CBaseException whose trace starts with the initializer's fixed location,
// is written once to the log at level 1, and the initializer returns normally, keeping what it declared before.
#pragma once

#include "DeviceModel/DeviceModelBridge.h"

#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/Logger.h"

namespace DeviceDescription {

template <class Body> void RunGuarded(const wchar_t* method, const wchar_t* sourceFile, long line, Body&& body)
{
    CBaseException error;
    try {
        body();
    } catch (...) {
        error = ConvertCaughtException(FormatLocation(method, sourceFile, line));
    }
    // std::wstring(), not L"": from L"" GCC 12 at -O2 warns falsely of a read past its end (-Warray-bounds).
    if (error.HasError())
        DmLog(LOG_LEVEL_ERROR, std::wstring(), ToWString(error.GetTrace()), ToWString(error.GetMessage()),
              ToWString(error.GetDetails()));
}

} // namespace DeviceDescription
