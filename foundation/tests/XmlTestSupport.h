#pragma once
// Helpers shared by the XML and language tests: COM on the test thread, a scratch folder that is removed
// after the test, and node queries.

#include "TestSupport.h"

#include "foundation/XMLLoader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace xmltest
{
// COM for the test's thread; the loader's schema cache is dropped before COM goes.
class ComTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    void TearDown() override { GetXMLLoader()->ReleaseSchemaCache(); }

private:
    ComApartment m_com;
};

// A fresh folder under the temporary path, removed with its content afterwards.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::wstring& name)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_path = std::wstring(temp) + L"kavor_" + name + L"_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        Remove(m_path);
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~ScratchFolder() { Remove(m_path); }
    const std::wstring& Path() const { return m_path; }

    // Writes UTF-8 (or raw bytes) to folder + relative name, creating a sub-folder when named.
    std::wstring Write(const std::wstring& relative, const std::string& content) const
    {
        std::wstring full = m_path + relative;
        size_t slash = relative.rfind(L'\\');
        if (slash != std::wstring::npos)
            CreateDirectoryW((m_path + relative.substr(0, slash)).c_str(), nullptr);
        HANDLE file = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(file);
        return full;
    }

private:
    static void Remove(const std::wstring& folder)
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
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
                    DeleteFileW((folder + name).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring m_path;
};

inline IXMLDOMNodePtr SelectSingle(IXMLDOMNodePtr node, const wchar_t* xpath)
{
    IXMLDOMNodePtr selected;
    HRESULT hr = node->selectSingleNode(_bstr_t(xpath), &selected);
    if (FAILED(hr))
        _com_issue_error(hr);
    return selected;
}

inline long CountNodes(IXMLDOMNodePtr node, const wchar_t* xpath)
{
    IXMLDOMNodeListPtr nodes;
    HRESULT hr = node->selectNodes(_bstr_t(xpath), &nodes);
    if (FAILED(hr))
        _com_issue_error(hr);
    long count = 0;
    nodes->get_length(&count);
    return count;
}

inline std::wstring NodeName(IXMLDOMNodePtr node)
{
    BSTR name = nullptr;
    node->get_nodeName(&name);
    return W(_bstr_t(name, false));
}

inline std::wstring AttributeOf(IXMLDOMNodePtr node, const wchar_t* name)
{
    IXMLDOMElementPtr element = node;
    _variant_t value;
    element->getAttribute(_bstr_t(name), &value);
    return value.vt == VT_BSTR ? std::wstring(value.bstrVal) : std::wstring(L"<none>");
}
} // namespace xmltest
