/*
 * Identifies the running Windows system and turns the result into display text. The default
 * constructor gathers the version record, system information, product type and server metric once;
 * the other constructor takes the same four values from its caller. GetOSName and GetVersionText
 * then format these stored values without asking the system again, and both return empty text when
 * the version query failed.
 */
#include "foundation/WinOSInfo.h"

#include <cwchar>
#include <string>

namespace
{
const wchar_t OTHER_OS[] = L"Microsoft OS other than Windows 2000, XP, 2003 Server, 2008 Server, Vista, 7";

// Indexed directly by the value GetProductInfo reports, so an entry's position is its meaning:
// type 1 selects "Ultimate Edition", type 6 "Business Edition". Repeated texts hold the places of
// distinct values; removing one would shift the names after it.
const wchar_t* const EDITIONS[] = {
    L"An unknown NAME_PRODUCT",
    L"Ultimate Edition",
    L"Home Basic Edition",
    L"Home Premium Edition",
    L"Enterprise Edition",
    L"Home Basic Edition",
    L"Business Edition",
    L"Server Standard Edition (full installation)",
    L"Server Datacenter Edition (full installation)",
    L"Small Business Server",
    L"Server Enterprise Edition (full installation)",
    L"Starter Edition",
    L"Server Datacenter Edition (core installation)",
    L"Server Standard Edition (core installation)",
    L"Server Enterprise Edition (core installation)",
    L"Server Enterprise Edition for Itanium-based Systems",
    L"Business Edition",
    L"Web Server Edition (full installation)",
    L"Cluster Server Edition",
    L"Home Server Edition",
    L"Storage Server Express Edition",
    L"Storage Server Standard Edition",
    L"Storage Server Workgroup Edition",
    L"Storage Server Enterprise Edition",
    L"Server for Small Business Edition",
    L"Small Business Server Premium Edition",
};

const DWORD PLATFORM_NT = 2;
const BYTE PRODUCT_WORKSTATION = 1;
const WORD SUITE_PERSONAL_BIT = 0x200;
const WORD ARCH_X64 = 9;
const WORD ARCH_X86 = 0;

typedef BOOL(WINAPI* GetProductInfoFn)(DWORD, DWORD, DWORD, DWORD, PDWORD);
typedef void(WINAPI* GetNativeSystemInfoFn)(LPSYSTEM_INFO);

// Adds nothing for an architecture other than these two, so the name then carries no bitness.
void AppendArchitecture(std::wstring& name, WORD architecture)
{
    if (architecture == ARCH_X64)
        name += L", 64-bit";
    else if (architecture == ARCH_X86)
        name += L", 32-bit";
}
} // namespace

// The product type stays -1 when GetProductInfo is absent, and GetOSName then leaves the edition
// out.
CWinOSInfo::CWinOSInfo() : m_valid(false), m_version(), m_system(), m_productType(-1), m_serverR2(false)
{
    try
    {
        // GetVersionExW tells the extended record from the basic one by this size, so it must be
        // set before the call for the product type and suite mask to be filled.
        m_version.dwOSVersionInfoSize = sizeof(m_version);
        m_valid = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&m_version)) != FALSE;
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        // Looked up at run time, so the program still loads where kernel32.dll lacks the export.
        // The native call gives a 32-bit process on 64-bit Windows the real architecture, where
        // GetSystemInfo reports x86.
        auto nativeInfo =
            kernel ? reinterpret_cast<GetNativeSystemInfoFn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "GetNativeSystemInfo"))) : nullptr;
        if (nativeInfo)
            nativeInfo(&m_system);
        else
            ::GetSystemInfo(&m_system);
        auto productInfo =
            kernel ? reinterpret_cast<GetProductInfoFn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "GetProductInfo"))) : nullptr;
        if (productInfo)
        {
            DWORD type = 0;
            // Asked the way the header always asked: for version 6.0 without service pack.
            productInfo(6, 0, 0, 0, &type);
            m_productType = static_cast<long>(type);
        }
        m_serverR2 = ::GetSystemMetrics(SM_SERVERR2) != 0;
    }
    catch (...)
    {
        m_valid = false;
    }
}

CWinOSInfo::CWinOSInfo(const OSVERSIONINFOEXW& version, const SYSTEM_INFO& system, long productType, bool serverR2)
    : m_valid(true), m_version(version), m_system(system), m_productType(productType), m_serverR2(serverR2)
{
}

_bstr_t CWinOSInfo::GetOSName() const
{
    if (!m_valid)
        return _bstr_t(L"");
    const DWORD major = m_version.dwMajorVersion;
    const DWORD minor = m_version.dwMinorVersion;
    const WORD architecture = m_system.wProcessorArchitecture;
    if (m_version.dwPlatformId != PLATFORM_NT || major <= 4)
        return _bstr_t(OTHER_OS);

    std::wstring name = L"Microsoft ";
    if (major == 6)
    {
        if (minor == 0)
            name += m_version.wProductType == PRODUCT_WORKSTATION ? L"Windows Vista" : L"Windows Server 2008";
        else if (minor == 1)
            name += L"Windows 7";
        else
            name = OTHER_OS;
        // The table has 26 entries, so types 0 to 25 are looked up; -1 and larger values add no
        // edition.
        if (m_productType >= 0 && m_productType < static_cast<long>(sizeof(EDITIONS) / sizeof(EDITIONS[0])))
        {
            name += L" ";
            name += EDITIONS[m_productType];
        }
        AppendArchitecture(name, architecture);
    }
    else if (major == 5 && minor == 2)
    {
        // Version 5.2 is shared by 64-bit XP and Server 2003, so the product type decides. A
        // server record with the R2 metric set and architecture 0 gives "Microsoft Windows Server
        // 2003 R2, 32-bit".
        if (m_version.wProductType == PRODUCT_WORKSTATION)
            name += L"Windows XP Professional";
        else
            name += m_serverR2 ? L"Windows Server 2003 R2" : L"Windows Server 2003";
        AppendArchitecture(name, architecture);
    }
    else if (major == 5 && minor == 1)
    {
        name += (m_version.wSuiteMask & SUITE_PERSONAL_BIT) ? L"Windows XP Home Edition" : L"Windows XP Professional";
        AppendArchitecture(name, architecture);
    }
    else if (major == 5 && minor == 0)
    {
        name += m_version.wProductType == PRODUCT_WORKSTATION ? L"Windows 2000 Professional" : L"Windows 2000 Server";
    }

    // The length is bounded by the array, so a service pack text that fills it without a
    // terminator is not read past its end.
    const size_t packLength = wcsnlen(m_version.szCSDVersion, sizeof(m_version.szCSDVersion) / sizeof(wchar_t));
    if (packLength)
    {
        name += L",";
        name.append(m_version.szCSDVersion, packLength);
    }
    return _bstr_t(name.c_str());
}

_bstr_t CWinOSInfo::GetVersionText() const
{
    if (!m_valid)
        return _bstr_t(L"");
    wchar_t text[64];
    // Four numbers of at most 11 characters plus 9 fixed ones and the terminator need 54, which
    // fits the 64.
    swprintf(text, sizeof(text) / sizeof(text[0]), L"%d.%d.%d build %d", static_cast<int>(m_version.dwMajorVersion),
             static_cast<int>(m_version.dwMinorVersion), static_cast<int>(m_version.dwBuildNumber),
             static_cast<int>(m_version.dwBuildNumber));
    return _bstr_t(text);
}
