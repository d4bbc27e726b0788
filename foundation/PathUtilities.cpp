/*
 * Helpers that read a whole file into memory and put path texts together. They keep no state
 * between calls, and they report failure through the return value, as false or an empty text.
 */
#include "foundation/PathUtilities.h"

#include "foundation/Conversions.h"

#include <string>

bool ReadFileBytes(const std::wstring& path, std::string& bytes)
{
    bytes.clear();
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool complete = false;
    char chunk[65536];
    DWORD read = 0;
    while (::ReadFile(file, chunk, sizeof(chunk), &read, nullptr))
    {
        // A successful read of zero bytes marks the end of the file, and only then is the result
        // complete. A file of 70000 bytes takes reads of 65536, 4464 and 0. When a later read
        // fails, the bytes gathered so far stay in the output although false is returned.
        if (read == 0)
        {
            complete = true;
            break;
        }
        bytes.append(chunk, read);
    }
    ::CloseHandle(file);
    return complete;
}

bool FileExists(const _bstr_t& path)
{
    // An empty _bstr_t can yield a null pointer, which counts as not existing.
    const wchar_t* chars = static_cast<const wchar_t*>(path);
    return chars != nullptr && ::GetFileAttributesW(chars) != INVALID_FILE_ATTRIBUTES;
}

_bstr_t CombineSlashPath(const _bstr_t& first, const _bstr_t& second)
{
    const std::wstring a = ToWString(first);
    if (a.empty()) return _bstr_t(ToWString(second).c_str());
    if (a.back() == L'/') return _bstr_t((a + ToWString(second)).c_str());
    return _bstr_t((a + L"/" + ToWString(second)).c_str());
}

_bstr_t CombineFilePath(const _bstr_t& folder, const _bstr_t& name)
{
    std::wstring a = ToWString(folder);
    if (a.empty())
        a = L".\\";
    if (a.back() != L'\\')
        a += L'\\';
    return _bstr_t((a + ToWString(name)).c_str());
}

_bstr_t GetModuleDirectory(HMODULE module)
{
    wchar_t modulePath[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(module, modulePath, MAX_PATH);
    // A length equal to MAX_PATH means that the path was cut off.
    if (length == 0 || length >= MAX_PATH)
        return _bstr_t(L"");
    wchar_t fullPath[MAX_PATH] = {};
    wchar_t* fileName = nullptr;
    const DWORD fullLength = ::GetFullPathNameW(modulePath, MAX_PATH, fullPath, &fileName);
    if (fullLength == 0 || fullLength >= MAX_PATH)
        return _bstr_t(L"");
    // fileName points into fullPath just behind the last backslash, so ending the text there turns
    // C:\app\m.dll into C:\app\.
    if (fileName != nullptr)
        *fileName = L'\0';
    return _bstr_t(fullPath);
}
