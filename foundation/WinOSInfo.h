#pragma once
// The operating system's name and version for the log file header.

#include <windows.h>
#include <comutil.h>

class CWinOSInfo
{
public:
    // Reads the running system.
    CWinOSInfo();
    // Uses the given records: the version record, the system information, the product type that
    // GetProductInfo answers (-1: not available) and the SM_SERVERR2 metric.
    CWinOSInfo(const OSVERSIONINFOEXW& version, const SYSTEM_INFO& system, long productType, bool serverR2);
    virtual ~CWinOSInfo() {}

    // The display name, for example "Microsoft Windows 7 Ultimate Edition, 64-bit,Service Pack 1";
    // empty when the version could not be read.
    _bstr_t GetOSName() const;
    // "major.minor.build build build"; empty when the version could not be read.
    _bstr_t GetVersionText() const;

private:
    bool m_valid;
    OSVERSIONINFOEXW m_version;
    SYSTEM_INFO m_system;
    long m_productType;
    bool m_serverR2;
};
