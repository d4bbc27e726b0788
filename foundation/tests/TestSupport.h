#pragma once
// Helpers shared by the foundation tests: the wide text of a _bstr_t, the error code of a thrown
// CBaseException, COM on the test's thread and a scratch folder.

#include "foundation/BaseException.h"

#include <windows.h>
#include <comdef.h>

#include <functional>
#include <string>

inline std::wstring W(const _bstr_t& text)
{
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    return chars == nullptr ? std::wstring() : std::wstring(chars, text.length());
}

// Runs action and returns the code of the CBaseException it throws (0 when it throws nothing); details,
// when given, receives the exception's details.
inline unsigned short CodeOf(const std::function<void()>& action, std::wstring* details = nullptr)
{
    try
    {
        action();
    }
    catch (const CBaseException& e)
    {
        if (details)
            *details = W(e.GetDetails());
        return e.GetErrorCode();
    }
    return 0;
}

// A single-threaded apartment on the calling thread for the object's lifetime.
class ComApartment
{
public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    HRESULT Result() const { return m_result; }

    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT m_result;
};

// A fresh folder under the temporary path, removed with its content afterwards. Its path ends with a
// backslash.
class CTempFolder
{
public:
    explicit CTempFolder(const std::wstring& name = L"test")
    {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        static int counter = 0;
        m_path = std::wstring(temp) + L"kavor_" + name + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                 std::to_wstring(++counter) + L"\\";
        Remove(m_path);
        ::CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~CTempFolder() { Remove(m_path); }
    const std::wstring& Path() const { return m_path; }
    std::wstring File(const std::wstring& relative) const { return m_path + relative; }

    // Writes UTF-8 (or raw bytes) to folder + relative name, creating a sub-folder when named.
    std::wstring Write(const std::wstring& relative, const std::string& content) const
    {
        std::wstring full = File(relative);
        size_t slash = relative.rfind(L'\\');
        if (slash != std::wstring::npos)
            ::CreateDirectoryW(File(relative.substr(0, slash)).c_str(), nullptr);
        HANDLE file = ::CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        ::CloseHandle(file);
        return full;
    }

    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

private:
    static void Remove(const std::wstring& folder)
    {
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((folder + L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE)
        {
            do
            {
                std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(folder + name + L"\\");
                else
                    ::DeleteFileW((folder + name).c_str());
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        ::RemoveDirectoryW(folder.c_str());
    }

    std::wstring m_path;
};
