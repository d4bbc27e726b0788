// The out-of-line parts of the compiler's COM support classes (comdef.h / comutil.h: _bstr_t,
// _variant_t, _com_error) that mingw-w64 declares but does not ship in a library.
#include <comdef.h>

#include "ComPtr.h"

namespace _com_util {

// Narrow texts are in the system's ANSI code page.
BSTR WINAPI ConvertStringToBSTR(const char* text)
{
    if (!text) return nullptr;
    int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    BSTR result = ::SysAllocStringLen(nullptr, static_cast<UINT>(length - 1));
    if (!result) _com_issue_error(E_OUTOFMEMORY);
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, result, length);
    return result;
}

// The caller frees the result with delete[].
char* WINAPI ConvertBSTRToString(BSTR text)
{
    if (!text) return nullptr;
    int wideLength = static_cast<int>(::SysStringLen(text));
    int length = ::WideCharToMultiByte(CP_ACP, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
    char* result = new char[static_cast<size_t>(length) + 1];
    ::WideCharToMultiByte(CP_ACP, 0, text, wideLength, result, length, nullptr, nullptr);
    result[length] = '\0';
    return result;
}

}  // namespace _com_util

// Raises a _com_error for a failed call on `object`, with the error information the call left when
// the object says it supports error information on `iid`.
void WINAPI _com_issue_errorex(HRESULT hr, IUnknown* object, REFIID iid)
{
    IErrorInfo* info = nullptr;
    comkit::ComPtr<ISupportErrorInfo> support;
    if (object && SUCCEEDED(support.QueryFrom(object)) && support->InterfaceSupportsErrorInfo(iid) == S_OK) {
        if (::GetErrorInfo(0, &info) != S_OK) info = nullptr;
    }
    _com_raise_error(hr, info);  // the _com_error takes over the reference
}
