/*
 * Reads string values from the version resource of a module file in two stages. Open loads the
 * resource and builds the query prefix from its first language and code page; the getters then
 * query the kept block through GetValue. OpenByModule and OpenByClassId only work out a path and
 * pass it to Open, which drops the state of an earlier file before it tries the new one.
 */
#include "foundation/FileVersionReader.h"

#include <cwchar>
#include <new>
#include <string>

CFileVersionReaderImpl::CFileVersionReaderImpl() : m_prefix(), m_opened(false)
{
}

bool CFileVersionReaderImpl::Open(const _bstr_t& path)
{
    m_opened = false;
    m_block.clear();
    m_prefix[0] = 0;
    const wchar_t* file = static_cast<const wchar_t*>(path);
    if (!file || !*file)
        return false;

    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeW(file, &handle);
    if (size == 0)
        return false;
    // Loaded into a local block and swapped in after the last check, so a failure on the way
    // leaves the reader empty.
    std::vector<BYTE> block(size);
    if (!::GetFileVersionInfoW(file, 0, size, block.data()))
        return false;

    struct Translation
    {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    UINT length = 0;
    // The length is in bytes and must cover at least one language and code page pair; only the
    // first pair is used.
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                          &length) ||
        !translation || length < sizeof(Translation))
        return false;

    // Language 0x0409 and code page 0x04b0 give "\StringFileInfo\040904b0\", to which GetValue
    // appends the name.
    swprintf(m_prefix, sizeof(m_prefix) / sizeof(m_prefix[0]), L"\\StringFileInfo\\%04x%04x\\",
             translation->language, translation->codePage);
    m_block.swap(block);
    m_opened = true;
    return true;
}

bool CFileVersionReaderImpl::OpenByModule(HMODULE module)
{
    wchar_t path[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    // A path that did not fit is cut short: it names no file.
    if (length == 0 || length >= MAX_PATH)
        return false;
    return Open(path);
}

bool CFileVersionReaderImpl::OpenByClassId(REFCLSID classId)
{
    wchar_t id[64];
    if (!::StringFromGUID2(classId, id, 64))
        return false;
    const wchar_t* const keys[] = {L"CLSID\\%ls\\InprocServer32", L"CLSID\\%ls\\LocalServer32",
                                   L"CLSID\\%ls\\InprocServer", L"CLSID\\%ls\\LocalServer"};
    std::wstring path;
    // The first key that opens ends the search, even when its default value is missing or not a
    // string. The path then stays empty and Open returns false.
    for (const wchar_t* pattern : keys)
    {
        wchar_t keyName[128];
        swprintf(keyName, sizeof(keyName) / sizeof(keyName[0]), pattern, id);
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        wchar_t value[261] = {};
        // Offers 260 of the 261 characters, which leaves room for the terminator: 10 bytes read
        // are ended at index 5, a full 520 at index 260.
        DWORD bytes = 520;
        DWORD type = 0;
        if (::RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ))
        {
            value[bytes / sizeof(wchar_t) < 260 ? bytes / sizeof(wchar_t) : 260] = 0; // stored without terminator
            path = value;
        }
        ::RegCloseKey(key);
        break;
    }
    return Open(path.c_str());
}

_bstr_t CFileVersionReaderImpl::GetValue(const wchar_t* name, bool isVersion)
{
    if (!m_opened || m_block.empty())
        return _bstr_t(L"");
    std::wstring query = std::wstring(m_prefix) + name;
    wchar_t* text = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(m_block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) || !text)
        return _bstr_t(L"");
    // Stops at the first zero character, so a terminator counted in length does not end up in the
    // value.
    std::wstring value(text, wcsnlen(text, length));
    if (isVersion)
    {
        // "1, 2, 0, 5" becomes "1. 2. 0. 5": the spaces stay.
        for (auto& c : value)
            if (c == L',')
                c = L'.';
    }
    return _bstr_t(value.c_str());
}

_bstr_t CFileVersionReaderImpl::GetFileVersion()
{
    return GetValue(L"FileVersion", true);
}

_bstr_t CFileVersionReaderImpl::GetProductVersion()
{
    return GetValue(L"ProductVersion", true);
}

_bstr_t CFileVersionReaderImpl::GetProductName()
{
    return GetValue(L"ProductName", false);
}

CFileVersionReader* CreateFileVersionReader()
{
    return new (std::nothrow) CFileVersionReaderImpl();
}
