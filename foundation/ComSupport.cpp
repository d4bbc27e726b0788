// Conversion helpers that comutil.h declares for _bstr_t and _variant_t. The compiler's runtime ships
// the declarations but no library with their definitions, so the module provides them here.
#include <windows.h>
#include <comdef.h>

#include <new>

namespace _com_util {

BSTR WINAPI ConvertStringToBSTR(const char* source)
{
    if (source == nullptr)
        return nullptr;
    const int count = ::MultiByteToWideChar(CP_ACP, 0, source, -1, nullptr, 0);
    if (count <= 0)
        _com_issue_error(HRESULT_FROM_WIN32(::GetLastError()));
    BSTR result = ::SysAllocStringLen(nullptr, static_cast<UINT>(count - 1));
    if (result == nullptr)
        _com_issue_error(E_OUTOFMEMORY);
    ::MultiByteToWideChar(CP_ACP, 0, source, -1, result, count);
    return result;
}

char* WINAPI ConvertBSTRToString(BSTR source)
{
    if (source == nullptr)
        return nullptr;
    const int length = static_cast<int>(::SysStringLen(source));
    const int count = length == 0 ? 0
        : ::WideCharToMultiByte(CP_ACP, 0, source, length, nullptr, 0, nullptr, nullptr);
    // _bstr_t releases the narrow copy with delete[].
    char* result = new (std::nothrow) char[count + 1];
    if (result == nullptr)
        _com_issue_error(E_OUTOFMEMORY);
    if (count > 0)
        ::WideCharToMultiByte(CP_ACP, 0, source, length, result, count, nullptr, nullptr);
    result[count] = '\0';
    return result;
}

} // namespace _com_util

void WINAPI _com_issue_errorex(HRESULT hr, IUnknown* object, REFIID iid)
{
    IErrorInfo* info = nullptr;
    if (object != nullptr) {
        ISupportErrorInfo* support = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)))) {
            if (support->InterfaceSupportsErrorInfo(iid) == S_OK && ::GetErrorInfo(0, &info) != S_OK)
                info = nullptr;
            support->Release();
        }
    }
    throw _com_error(hr, info);
}
