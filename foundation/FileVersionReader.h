#pragma once
// Reads the version resource of a module file (product name and version, file version).

#include <windows.h>
#include <comutil.h>

#include <vector>

class CFileVersionReader
{
public:
    // The file of the COM class's server (InprocServer32, LocalServer32, InprocServer, LocalServer).
    virtual bool OpenByClassId(REFCLSID classId) = 0;
    virtual bool OpenByModule(HMODULE module) = 0;
    // False, and nothing kept, when the file has no version block or no translation entry.
    virtual bool Open(const _bstr_t& path) = 0;
    // The string-table values; empty when nothing is open or the value is missing. In the two versions
    // every comma is replaced by a full stop.
    virtual _bstr_t GetFileVersion() = 0;
    virtual _bstr_t GetProductVersion() = 0;
    virtual _bstr_t GetProductName() = 0;
    virtual ~CFileVersionReader() {}
};

class CFileVersionReaderImpl : public CFileVersionReader
{
public:
    CFileVersionReaderImpl();
    bool OpenByClassId(REFCLSID classId) override;
    bool OpenByModule(HMODULE module) override;
    bool Open(const _bstr_t& path) override;
    _bstr_t GetFileVersion() override;
    _bstr_t GetProductVersion() override;
    _bstr_t GetProductName() override;

private:
    _bstr_t GetValue(const wchar_t* name, bool isVersion);

    wchar_t m_prefix[256];
    std::vector<BYTE> m_block;
    bool m_opened;
};

// A new reader that the caller deletes; null when memory runs out.
CFileVersionReader* CreateFileVersionReader();
