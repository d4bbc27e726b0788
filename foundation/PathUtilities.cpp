#include "foundation/PathUtilities.h"

#include <string>

namespace {

std::wstring Text(const _bstr_t& text)
{
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    return chars == nullptr ? std::wstring() : std::wstring(chars, text.length());
}

} // namespace

bool FileExists(const _bstr_t& path)
{
    const wchar_t* chars = static_cast<const wchar_t*>(path);
    return chars != nullptr && ::GetFileAttributesW(chars) != INVALID_FILE_ATTRIBUTES;
}

_bstr_t CombineSlashPath(const _bstr_t& first, const _bstr_t& second)
{
    const std::wstring a = Text(first);
    if (a.empty())
        return _bstr_t(Text(second).c_str());
    if (a.back() == L'/')
        return _bstr_t((a + Text(second)).c_str());
    return _bstr_t((a + L"/" + Text(second)).c_str());
}

_bstr_t CombineFilePath(const _bstr_t& folder, const _bstr_t& name)
{
    std::wstring a = Text(folder);
    if (a.empty())
        a = L".\\";
    if (a.back() != L'\\')
        a += L'\\';
    return _bstr_t((a + Text(name)).c_str());
}

_bstr_t GetModuleDirectory(HMODULE module)
{
    wchar_t modulePath[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(module, modulePath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return _bstr_t(L"");
    wchar_t fullPath[MAX_PATH] = {};
    wchar_t* fileName = nullptr;
    const DWORD fullLength = ::GetFullPathNameW(modulePath, MAX_PATH, fullPath, &fileName);
    if (fullLength == 0 || fullLength >= MAX_PATH)
        return _bstr_t(L"");
    if (fileName != nullptr)
        *fileName = L'\0';
    return _bstr_t(fullPath);
}
