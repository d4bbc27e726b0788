#pragma once
// The ring logger: entries go into a ring of size-limited text files (ANSI code page, CR LF, written
// through at once), or to the debugger output while no file is open.

#include "foundation/Logger.h"
#include "foundation/Threading.h"

#include <atomic>
#include <string>

class CRingLogger : public CLogger
{
public:
    CRingLogger();
    ~CRingLogger() override;

    bool LogText(const _bstr_t& text) override;
    bool Log(long level, const _bstr_t& context, const _bstr_t& location, const _bstr_t& message,
             const _bstr_t& details) override;
    // Reads <Configuration outFile=".." truncate="1" logLevel=".." maxSizeInBytes=".." numberOfMaxLogFiles=".."/>.
    // Without outFile every entry goes to the debugger output. Once logging is on, nothing changes any more.
    bool Configure(const _bstr_t& configuration) override;

protected:
    // Where text goes while no file can take it.
    virtual void OutputDebug(const std::wstring& text);

private:
    bool WriteLine(const std::wstring& text);
    static std::wstring Prefix();
    std::wstring FileName(unsigned long index) const;
    bool OpenFile(unsigned long index, bool truncate);
    void CloseFile();
    void WriteToFile(const std::wstring& text);
    unsigned long long FilePosition() const;
    bool AdvanceRing();
    void ChooseStartFile(bool truncate);
    void WriteHeader(const _bstr_t& configuration);

    unsigned long m_ringIndex;
    HANDLE m_file;
    std::atomic<bool> m_enabled;
    unsigned long m_maxSize;
    std::atomic<long> m_level;
    Threading::CCriticalSection m_lock;
    unsigned long m_fileCount;
    std::wstring m_baseName;
    std::wstring m_folder;
    std::wstring m_extension;
};
