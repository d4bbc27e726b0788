#pragma once
// The frame of the device DTM core's own COM methods (the user-interface access interfaces, device methods,
// documentation): included by the core's source files only.
//
//   1. out-pointers are checked before anything happens (E_POINTER), out texts start null;
//   2. the DTM is pinned for the call; once released, the call is refused (525 logged, E_FAIL);
//   3. the work runs in the log-form ladder: whatever it throws is logged at level 1 with the DTM's tag and the
//      method's source line, and the method answers its failure result. Nothing crosses the COM boundary.

#include <windows.h>
#include <comutil.h>

#include <string>

#include "dtm/core/OperationFrame.h"
#include "foundation/ExceptionLadder.h"
#include "kavor/DTMCoreImpl.h"

template <class Work>
HRESULT CDTMCoreImpl::RunCoreMethod(const OperationSite& site, HRESULT failure, Work&& work) {
    TraceOperationEntry(GetTag(), site);
    return RunUIRow(site, [&]() -> HRESULT {
        try {
            return work();
        } catch (...) {
            LogCaughtException(GetTag(), site.HandlerLocation());
        }
        return failure;
    });
}

namespace kavorcore {

// A wide string of a BSTR (a null BSTR is the empty text).
inline std::wstring Text(BSTR text) { return text != nullptr ? std::wstring(text, ::SysStringLen(text)) : std::wstring(); }
inline std::wstring Text(const _bstr_t& text) {
    return text.length() != 0 ? std::wstring(static_cast<const wchar_t*>(text), text.length()) : std::wstring();
}

// A new BSTR of the text; throws when it cannot be allocated.
inline BSTR NewText(const std::wstring& text) {
    BSTR copy = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (copy == nullptr)
        _com_issue_error(E_OUTOFMEMORY);
    return copy;
}

}  // namespace kavorcore

class IDeviceModel;
class IUIService;

namespace kavorcore {

// The device model of the core once it runs (null before the device type set it up, and after a failed start).
IDeviceModel* ModelOf(CDTMCoreImpl& core);
// The frame's user information as text (the empty text when the frame gave none).
std::wstring UserInformationOf(CDTMCoreImpl& core);

}  // namespace kavorcore
