/*
 * Describes a failure in a COM error object set for the calling thread, then returns hr unchanged,
 * even if that object cannot be created, so a caller can report and return in one statement.
 */
#include "ErrorInfo.h"

#include <oleauto.h>

#include "ComPtr.h"

namespace comkit {

HRESULT ReportError(HRESULT hr, const wchar_t* text, REFIID iid, REFCLSID clsid) noexcept
{
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(::CreateErrorInfo(&create))) return hr;
    create->SetGUID(iid);
    LPOLESTR progId = nullptr;
    if (clsid != GUID_NULL && SUCCEEDED(::ProgIDFromCLSID(clsid, &progId))) {
        create->SetSource(progId);
        ::CoTaskMemFree(progId);
    }
    create->SetDescription(const_cast<LPOLESTR>(text ? text : L""));
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.QueryInterface(&info))) ::SetErrorInfo(0, info);
    return hr;
}

}  // namespace comkit
