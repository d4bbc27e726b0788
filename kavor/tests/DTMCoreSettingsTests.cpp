// The device DTM core's settings (.\XML\DTMSettings.xml of its module folder) and the logger configuration built
// from them, on both sides of the operating-system version check, and the tag character table.

#include <windows.h>

#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kavor/DTMCoreImpl.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

// The core with its seams answered by the test: the operating system's major version, the application-data
// folder, the logger configuration it would apply, and what happens to the settings file before it is parsed.
class SettingsCore : public CDTMCoreImpl {
public:
    DWORD majorVersion = 10;
    std::wstring configuration;
    bool configured = false;
    // Runs once, after the file's bytes were read and before the file is parsed.
    std::function<void()> beforeParse;

    void ReadFrom(const std::wstring& folder) {
        SetModuleFolder(folder);
        ReadSettings();
    }

protected:
    IXMLDOMDocument2Ptr LoadSettingsFile(const _bstr_t& path) override {
        if (beforeParse) {
            const std::function<void()> run = std::move(beforeParse);
            beforeParse = nullptr;
            run();
        }
        return CDTMCoreImpl::LoadSettingsFile(path);
    }
    DWORD OperatingSystemMajorVersion() override { return majorVersion; }
    _bstr_t ApplicationDataFolder() override { return L"C:\\AppData"; }
    void ApplyLoggerConfiguration(const _bstr_t& text) override {
        configured = true;
        configuration = static_cast<const wchar_t*>(text);
    }
};

// The settings file of a module folder.
std::wstring SettingsFile(const std::wstring& folder) { return folder + L"XML\\DTMSettings.xml"; }

// Writes the settings file of the module folder anew.
void WriteSettings(const std::wstring& folder, const wchar_t* settings) {
    const std::wstring text = std::wstring(L"<configuration><appSettings>") + settings + L"</appSettings></configuration>";
    HANDLE file = ::CreateFileW(SettingsFile(folder).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    const std::string bytes(text.begin(), text.end());
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ::CloseHandle(file);
}

// A module folder of its own with the given settings file (none for a null text). A later run of the program has the
// same process ids under Wine and so the same folders, with what an earlier run (of other tests) left there.
std::wstring FolderWithSettings(const wchar_t* settings) {
    static int counter = 0;
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"kavor_settings_" + std::to_wstring(::GetCurrentProcessId()) +
                                L"_" + std::to_wstring(++counter) + L"\\";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ::CreateDirectoryW((folder + L"XML").c_str(), nullptr);
    if (settings != nullptr)
        WriteSettings(folder, settings);
    else
        ::DeleteFileW(SettingsFile(folder).c_str());
    return folder;
}

// The settings file held open for writing, as an editor that is saving it does: whoever shares writing still
// reads its bytes, the XML parser (which opens it for reading only, sharing reading) cannot open it.
class HeldForWriting {
public:
    explicit HeldForWriting(const std::wstring& folder)
        : m_file(::CreateFileW(SettingsFile(folder).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldForWriting() {
        if (m_file != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_file);
    }
    bool Held() const { return m_file != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_file;
};

std::wstring Attribute(const std::wstring& configuration, const wchar_t* name) {
    IXMLDOMDocument2Ptr document =
        GetXMLLoader()->LoadFromString(configuration.c_str(), false, GetNullNamespaceManager());
    const _bstr_t value = CXMLUtilities::GetAttributeValue(document, L"/Configuration", name, false);
    return value.length() != 0 ? static_cast<const wchar_t*>(value) : L"";
}

struct SettingsCase {
    const char* name;
    const wchar_t* settings;  // null: no file
    DWORD majorVersion;
    // Expected: logging configured, and then these attributes; the two other settings.
    bool configured;
    const wchar_t* outFile;
    const wchar_t* logLevel;
    const wchar_t* truncate;
    const wchar_t* maxSizeInBytes;
    const wchar_t* numberOfMaxLogFiles;
    unsigned interval;
    bool dispatch;
};

}  // namespace

TEST(DTMCoreSettings, TableOfSettingsFilesAndTheLoggerConfigurationTheyGive) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const wchar_t* full = L"<add key='Logger' LogLevel='3' LogFilename='logs\\dtm.log' Truncate='0' "
                          L"AppBaseRelativePath='Vendor\\Logs' maxSizeInBytes='2048' numberOfMaxLogFiles='5'/>"
                          L"<add key='CyclicParameterReading' TimeInterval='2500'/>"
                          L"<add key='DispatchMessageOnWaitForResponse' TurnedOn='0'/>";
    const SettingsCase cases[] = {
        {"no file", nullptr, 10, false, nullptr, nullptr, nullptr, nullptr, nullptr, 10000, true},
        {"every setting, version 6 and later", full, 6, true, L"C:\\AppData\\Vendor\\Logs\\dtm.log", L"3", L"0",
         L"2048", L"5", 2500, false},
        {"every setting, version 5", full, 5, true, nullptr /* module folder */, L"3", L"0", L"2048", L"5", 2500, false},
        {"logger without level, size and path",
         L"<add key='Logger' LogFilename='dtm.log' Truncate='1' numberOfMaxLogFiles='2'/>", 10, true,
         L"C:\\AppData\\Strevix\\DTMlogging\\dtm.log", L"1", L"1", L"", L"2", 10000, true},
        {"level 0 turns logging off", L"<add key='Logger' LogLevel='0' LogFilename='dtm.log' Truncate='1' "
                                      L"AppBaseRelativePath='x'/>",
         10, false, nullptr, nullptr, nullptr, nullptr, nullptr, 10000, true},
        {"empty file name turns logging off", L"<add key='Logger' LogLevel='5' LogFilename='' Truncate='1' "
                                              L"AppBaseRelativePath='x'/>",
         10, false, nullptr, nullptr, nullptr, nullptr, nullptr, 10000, true},
        {"bad interval ends the reading",
         L"<add key='CyclicParameterReading' TimeInterval='abc'/><add key='DispatchMessageOnWaitForResponse' "
         L"TurnedOn='0'/>",
         10, false, nullptr, nullptr, nullptr, nullptr, nullptr, 10000, true},
        {"TurnedOn yes keeps dispatching on", L"<add key='DispatchMessageOnWaitForResponse' TurnedOn='yes'/>", 10,
         false, nullptr, nullptr, nullptr, nullptr, nullptr, 10000, true},
        {"empty TurnedOn turns dispatching off", L"<add key='DispatchMessageOnWaitForResponse' TurnedOn=''/>", 10,
         false, nullptr, nullptr, nullptr, nullptr, nullptr, 10000, false},
        {"broken file", L"<add key='Logger' LogLevel='3'", 10, false, nullptr, nullptr, nullptr, nullptr, nullptr,
         10000, true},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring folder = FolderWithSettings(c.settings);
        SettingsCore core;
        core.majorVersion = c.majorVersion;
        core.ReadFrom(folder);
        EXPECT_EQ(c.interval, core.GetCyclicTimeInterval());
        EXPECT_EQ(c.dispatch, core.GetDispatchMessageOnWaitForResponse());
        core.Callback_ConfigureLogging();
        ASSERT_EQ(c.configured, core.configured);
        if (!c.configured)
            continue;
        const std::wstring outFile = c.outFile != nullptr ? c.outFile : folder + L"logs\\dtm.log";
        EXPECT_EQ(outFile, Attribute(core.configuration, L"outFile"));
        EXPECT_EQ(c.logLevel, Attribute(core.configuration, L"logLevel"));
        EXPECT_EQ(c.truncate, Attribute(core.configuration, L"truncate"));
        EXPECT_EQ(c.maxSizeInBytes, Attribute(core.configuration, L"maxSizeInBytes"));
        EXPECT_EQ(c.numberOfMaxLogFiles, Attribute(core.configuration, L"numberOfMaxLogFiles"));
    }
    ::CoUninitialize();
}

// The module keeps a file's reading: a later DTM takes it while the file's bytes stay the same and reads a changed
// file again. What is kept belongs to the values a DTM starts from; a reading that could not open the file, or whose
// file changed between the reading of its bytes and the parse, is not kept.
TEST(DTMCoreSettings, TheReadingIsKeptPerModuleUntilTheFileChanges) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const wchar_t* slow = L"<add key='CyclicParameterReading' TimeInterval='2500'/>"
                          L"<add key='DispatchMessageOnWaitForResponse' TurnedOn='0'/>";
    // The same length, so that only the bytes tell the files apart.
    const wchar_t* fast = L"<add key='CyclicParameterReading' TimeInterval='1500'/>"
                          L"<add key='DispatchMessageOnWaitForResponse' TurnedOn='1'/>";
    const auto read = [](const std::wstring& folder, unsigned interval, bool dispatch) {
        SettingsCore core;
        core.ReadFrom(folder);
        EXPECT_EQ(interval, core.GetCyclicTimeInterval());
        EXPECT_EQ(dispatch, core.GetDispatchMessageOnWaitForResponse());
    };
    {
        SCOPED_TRACE("a second DTM takes the kept values: it has them while the parser could not open the file");
        const std::wstring folder = FolderWithSettings(slow);
        read(folder, 2500, false);
        HeldForWriting held(folder);
        ASSERT_TRUE(held.Held());
        read(folder, 2500, false);
    }
    {
        SCOPED_TRACE("a changed file is read again, and again when it is changed back");
        const std::wstring folder = FolderWithSettings(slow);
        read(folder, 2500, false);
        WriteSettings(folder, fast);
        read(folder, 1500, true);
        WriteSettings(folder, slow);
        read(folder, 2500, false);
        ::DeleteFileW(SettingsFile(folder).c_str());
        read(folder, 10000, true);
    }
    {
        SCOPED_TRACE("a file replaced between the first read and the parse is not kept for the bytes read first");
        const std::wstring folder = FolderWithSettings(slow);
        SettingsCore core;
        core.beforeParse = [&] { WriteSettings(folder, fast); };
        core.ReadFrom(folder);
        EXPECT_EQ(1500u, core.GetCyclicTimeInterval()) << "the parser read the replaced file";
        // Put back: the bytes the first read saw are read again.
        WriteSettings(folder, slow);
        read(folder, 2500, false);
    }
    {
        SCOPED_TRACE("a reading that could not open the file is not kept");
        const std::wstring folder = FolderWithSettings(slow);
        {
            HeldForWriting held(folder);
            ASSERT_TRUE(held.Held());
            read(folder, 10000, true);
        }
        read(folder, 2500, false);
    }
    {
        SCOPED_TRACE("a DTM that starts from other values keeps those the file does not set");
        const std::wstring folder = FolderWithSettings(slow);
        read(folder, 2500, false);
        const std::wstring logging = FolderWithSettings(L"<add key='Logger' LogLevel='3' LogFilename='dtm.log' "
                                                        L"Truncate='0' AppBaseRelativePath='x'/>");
        SettingsCore core;
        core.ReadFrom(logging);
        core.ReadFrom(folder);
        EXPECT_EQ(2500u, core.GetCyclicTimeInterval());
        core.Callback_ConfigureLogging();
        EXPECT_TRUE(core.configured) << "the logger settings of the first file were lost";
    }
    ::CoUninitialize();
}

TEST(DTMCoreSettings, TagCharacterTable) {
    for (const wchar_t allowed : {L'A', L'z', L' ', L'_', L'0', L'^', L'a'})
        EXPECT_TRUE(CDTMCoreImpl::IsTagCharacter(allowed)) << static_cast<int>(allowed);
    for (const wchar_t refused : {L'`', L'{', L'~', L'\x7F', L'\x80', L'\xE4', L'\x1F', L'\0'})
        EXPECT_FALSE(CDTMCoreImpl::IsTagCharacter(refused)) << static_cast<int>(refused);
}
