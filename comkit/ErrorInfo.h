// Rich error information for COM callers: ISupportErrorInfo and the error-info object of a failure.
#pragma once

#include <oaidl.h>

namespace comkit {

// ISupportErrorInfo answering S_OK for the listed interfaces, S_FALSE for any other.
template <class... Interfaces>
class SupportErrorInfo : public ISupportErrorInfo {
public:
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override
    {
        return ((iid == __uuidof(Interfaces)) || ...) ? S_OK : S_FALSE;
    }
};

// Publishes an error-info object for the calling thread and returns `hr`: its description is `text`,
// its GUID `iid`, its source the ProgID of `clsid` (none when the class has none, e.g. GUID_NULL).
// `hr` is returned whether or not the object could be created.
HRESULT ReportError(HRESULT hr, const wchar_t* text, REFIID iid = GUID_NULL, REFCLSID clsid = GUID_NULL) noexcept;

}  // namespace comkit
