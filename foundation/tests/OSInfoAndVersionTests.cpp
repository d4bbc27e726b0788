/*
 * Checks the system name and version text made from hand-filled version records, and the strings
 * read from a file's version resource. For the second part a resource is built byte by byte, from
 * the leaves up because a node's length includes its children, and put into a copy of the running
 * test program. The reader then opens that copy, and the expected strings are the ones the test
 * put in. One reader object is used for several opens in a row, so the order of the calls matters:
 * a refused open has to follow a good one to show that old values are dropped.
 */
#include "LoggerTestSupport.h"

#include "foundation/FileVersionReader.h"
#include "foundation/WinOSInfo.h"

#include <gtest/gtest.h>
#include <memory>
#include <regex>

namespace
{
CWinOSInfo Os(DWORD platform, DWORD major, DWORD minor, BYTE productType, WORD suite, WORD architecture,
              long product, bool serverR2 = false, const wchar_t* servicePack = L"", DWORD build = 0)
{
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwPlatformId = platform;
    version.dwMajorVersion = major;
    version.dwMinorVersion = minor;
    version.dwBuildNumber = build;
    version.wProductType = productType;
    version.wSuiteMask = suite;
    // The record was zeroed and at most 127 of its 128 characters are filled, so the text always
    // ends in a null.
    wcsncpy(version.szCSDVersion, servicePack, 127);
    SYSTEM_INFO system = {};
    system.wProcessorArchitecture = architecture;
    return CWinOSInfo(version, system, product, serverR2);
}

std::wstring Str(const _bstr_t& text)
{
    // A _bstr_t that holds no string converts to a null pointer, from which no std::wstring may be
    // built; null and empty text therefore compare alike.
    return static_cast<const wchar_t*>(text) ? static_cast<const wchar_t*>(text) : L"";
}

const wchar_t OTHER[] = L"Microsoft OS other than Windows 2000, XP, 2003 Server, 2008 Server, Vista, 7";
const BYTE WORKSTATION = 1, SERVER = 3;
const WORD X86 = 0, X64 = 9, IA64 = 6;
} // namespace

TEST(WinOSInfo, NamesFromTheVersionRecord)
{
    struct Case
    {
        CWinOSInfo os;
        std::wstring name;
    };
    // For version 6.x the product number picks the edition: 25 still has a name, 26 adds nothing
    // and 0 gives the text for an unknown one. The 5.x rows pass product 0 and differ by product
    // type, suite bit 0x200, architecture and the R2 flag. IA64 gets no bit suffix, and 10.0
    // leaves only "Microsoft ".
    const Case cases[] = {
        {Os(1, 4, 10, WORKSTATION, 0, X86, 0), OTHER},
        {Os(2, 4, 0, WORKSTATION, 0, X86, 0), OTHER},
        {Os(2, 6, 1, WORKSTATION, 0, X64, 1, false, L"Service Pack 1"),
         L"Microsoft Windows 7 Ultimate Edition, 64-bit,Service Pack 1"},
        {Os(2, 6, 0, WORKSTATION, 0, X86, 3), L"Microsoft Windows Vista Home Premium Edition, 32-bit"},
        {Os(2, 6, 0, SERVER, 0, X64, 7),
         L"Microsoft Windows Server 2008 Server Standard Edition (full installation), 64-bit"},
        {Os(2, 6, 1, WORKSTATION, 0, X86, 0), L"Microsoft Windows 7 An unknown NAME_PRODUCT, 32-bit"},
        {Os(2, 6, 1, WORKSTATION, 0, X86, 25), L"Microsoft Windows 7 Small Business Server Premium Edition, 32-bit"},
        {Os(2, 6, 1, WORKSTATION, 0, X86, 26), L"Microsoft Windows 7, 32-bit"},
        {Os(2, 6, 1, WORKSTATION, 0, IA64, 4), L"Microsoft Windows 7 Enterprise Edition"},
        {Os(2, 6, 2, WORKSTATION, 0, X64, 1), std::wstring(OTHER) + L" Ultimate Edition, 64-bit"},
        {Os(2, 5, 2, WORKSTATION, 0, X64, 0), L"Microsoft Windows XP Professional, 64-bit"},
        {Os(2, 5, 2, SERVER, 0, X86, 0, true), L"Microsoft Windows Server 2003 R2, 32-bit"},
        {Os(2, 5, 2, SERVER, 0, X86, 0), L"Microsoft Windows Server 2003, 32-bit"},
        {Os(2, 5, 1, WORKSTATION, 0x200, X86, 0), L"Microsoft Windows XP Home Edition, 32-bit"},
        {Os(2, 5, 1, WORKSTATION, 0, X86, 0, false, L"Service Pack 3"),
         L"Microsoft Windows XP Professional, 32-bit,Service Pack 3"},
        {Os(2, 5, 0, WORKSTATION, 0, X86, 0), L"Microsoft Windows 2000 Professional"},
        {Os(2, 5, 0, SERVER, 0, X86, 0), L"Microsoft Windows 2000 Server"},
        {Os(2, 10, 0, WORKSTATION, 0, X64, 48), L"Microsoft "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, Str(c.os.GetOSName()));
}

TEST(WinOSInfo, VersionText)
{
    EXPECT_EQ(L"6.1.7601 build 7601", Str(Os(2, 6, 1, WORKSTATION, 0, X86, 1, false, L"", 7601).GetVersionText()));

    // The running system gives a name and a version of the same form.
    CWinOSInfo running;
    // The back reference \1 demands the same build number in both places, so "6.1.7601 build 7600"
    // would not match.
    EXPECT_TRUE(std::regex_match(Str(running.GetVersionText()), std::wregex(L"\\d+\\.\\d+\\.(\\d+) build \\1")));
    EXPECT_EQ(0u, Str(running.GetOSName()).find(L"Microsoft "));
}

namespace
{
// Builds one node of a version resource: length, value length, type, key, value, children, 32-bit aligned.
std::string VersionNode(const std::wstring& key, const std::string& value, WORD valueLength, WORD type,
                        const std::vector<std::string>& children)
{
    // Room for the three header words, which can be filled in only at the end, when the length
    // with all children is known.
    std::string node(6, '\0');
    // The key goes in with its terminating null. "Translation" takes 24 bytes, so header and key
    // end at 30 and two zero bytes move the value to 32; with its 4 bytes the node is 36 long.
    node.append(reinterpret_cast<const char*>(key.c_str()), (key.size() + 1) * 2);
    while (node.size() % 4)
        node += '\0';
    node += value;
    for (const auto& child : children)
    {
        // Padding goes in front of a child, never behind the last one, so it isn't counted in a
        // node that ends unaligned. Since each child starts at a multiple of 4, the alignment
        // inside it still holds within the parent.
        while (node.size() % 4)
            node += '\0';
        node += child;
    }
    WORD header[3] = {static_cast<WORD>(node.size()), valueLength, type};
    memcpy(&node[0], header, 6);
    return node;
}

std::string TextValue(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
}

std::string StringEntry(const std::wstring& key, const std::wstring& text)
{
    // For text the value length counts characters with the terminating null; the binary values
    // further down give theirs in bytes.
    return VersionNode(key, TextValue(text), static_cast<WORD>(text.size() + 1), 1, {});
}

// A copy of this test program that carries a version resource with the given product name and versions.
std::wstring ProgramWithVersion(const CTempFolder& folder, const std::wstring& productName,
                                const std::wstring& productVersion, const std::wstring& fileVersion)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // The file of a running program cannot be written to, so the resource goes into a copy.
    std::wstring copy = folder.File(L"versioned.exe");
    if (!CopyFileW(exe, copy.c_str(), FALSE))
        return L"";

    // The numeric versions in this block stay zero, so the versions the test expects can come only
    // from the string table.
    VS_FIXEDFILEINFO fixed = {};
    fixed.dwSignature = 0xFEEF04BD;
    fixed.dwStrucVersion = 0x00010000;
    std::string fixedBytes(reinterpret_cast<const char*>(&fixed), sizeof(fixed));
    std::string table = VersionNode(L"040704b0", "", 0, 1,
                                    {StringEntry(L"ProductName", productName),
                                     StringEntry(L"ProductVersion", productVersion),
                                     StringEntry(L"FileVersion", fileVersion)});
    std::string strings = VersionNode(L"StringFileInfo", "", 0, 1, {table});
    // The low word is stored first, giving language 0x0407 and then code page 0x04b0. The pair
    // must agree with the table key "040704b0", or a reader that goes by the translation finds no
    // strings.
    DWORD translation = MAKELONG(0x0407, 0x04b0);
    std::string var = VersionNode(L"Translation", std::string(reinterpret_cast<const char*>(&translation), 4), 4, 0, {});
    std::string vars = VersionNode(L"VarFileInfo", "", 0, 1, {var});
    std::string root = VersionNode(L"VS_VERSION_INFO", fixedBytes, sizeof(fixed), 0, {strings, vars});

    HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
    if (!update)
        return L"";
    // The changes reach the file only when EndUpdateResourceW gets FALSE; TRUE would discard them.
    bool ok = UpdateResourceW(update, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN),
                              &root[0], static_cast<DWORD>(root.size())) &&
              EndUpdateResourceW(update, FALSE);
    return ok ? copy : L"";
}
} // namespace

TEST(FileVersionReader, ReadsTheStringTableOfTheFirstTranslation)
{
    CTempFolder folder;
    std::wstring file = ProgramWithVersion(folder, L"Frame Studio", L"2, 1, 0, 7", L"2,1,0,7");
    // An empty path is how ProgramWithVersion reports a failed copy or update, so the test stops
    // here before the reader is involved.
    ASSERT_FALSE(file.empty());
    std::unique_ptr<CFileVersionReader> reader(CreateFileVersionReader());
    ASSERT_TRUE(reader);
    EXPECT_EQ(L"", Str(reader->GetProductName())); // nothing opened yet
    ASSERT_TRUE(reader->Open(file.c_str()));
    EXPECT_EQ(L"Frame Studio", Str(reader->GetProductName()));
    // Only the commas change to dots; the blanks behind them stay, which is why this text differs
    // from the file version below.
    EXPECT_EQ(L"2. 1. 0. 7", Str(reader->GetProductVersion()));
    EXPECT_EQ(L"2.1.0.7", Str(reader->GetFileVersion()));

    // A file without a version block: false, and nothing of the earlier file is kept.
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    EXPECT_FALSE(reader->Open(exe));
    EXPECT_EQ(L"", Str(reader->GetProductName()));
    EXPECT_FALSE(reader->OpenByModule(nullptr));
    EXPECT_FALSE(reader->Open(folder.File(L"missing.dll").c_str()));
    EXPECT_FALSE(reader->Open(L""));
}

TEST(FileVersionReader, OpensSystemModulesAndRegisteredClasses)
{
    CFileVersionReaderImpl reader;
    // kernel32.dll is loaded in every Windows process, so its handle is there without loading it
    // and needs no release.
    ASSERT_TRUE(reader.OpenByModule(GetModuleHandleW(L"kernel32.dll")));
    EXPECT_NE(L"", Str(reader.GetProductName()));
    EXPECT_EQ(std::wstring::npos, Str(reader.GetFileVersion()).find(L','));

    // MSXML 3's document class is registered with its in-process server.
    const CLSID domDocument30 = {0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
    EXPECT_TRUE(reader.OpenByClassId(domDocument30));
    EXPECT_NE(L"", Str(reader.GetFileVersion()));
    const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_FALSE(reader.OpenByClassId(unknown));
    // The version read for the document class is gone after the failed open.
    EXPECT_EQ(L"", Str(reader.GetFileVersion()));
}
