// Registration of the test server through regsvr32 and its exports: keys written, kept, removed.
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "testkit/ChildProgram.h"

namespace kittest {
namespace {

// Zero means success. Otherwise the result is the start error, the exit code of regsvr32, or 1
// when the program did not finish. The server path is put in double quotes because it may contain
// spaces.
DWORD RunRegsvr32(const std::wstring& options, const std::wstring& server = ServerPath())
{
    testkit::ProgramStart how;
    how.program = L"regsvr32.exe";
    how.arguments = options + L" \"" + server + L"\"";
    testkit::ChildProgram regsvr32(how);
    if (!regsvr32.Start())
        return regsvr32.StartError();
    return regsvr32.Finish() ? regsvr32.ExitCode() : 1;
}

std::wstring Text(REFGUID guid) { return comkit::GuidText(guid); }

const std::wstring kClsid = L"CLSID\\" + Text(CLSID_KitWidget);

// A null `valueName` means the default value of the key. An empty `value` means that only the
// existence of the key is checked.
struct ExpectedValue {
    std::wstring key;
    const wchar_t* valueName;
    std::wstring value;
};

// Every key and value the server's scripts, categories and type library write.
std::vector<ExpectedValue> RegisteredValues()
{
    return {
        {L"KitWidget.Widget.1", nullptr, L"KitWidget Class"},
        {L"KitWidget.Widget.1\\CLSID", nullptr, Text(CLSID_KitWidget)},
        {L"KitWidget.Widget", nullptr, L"KitWidget Class"},
        {L"KitWidget.Widget\\CLSID", nullptr, Text(CLSID_KitWidget)},
        {L"KitWidget.Widget\\CurVer", nullptr, L"KitWidget.Widget.1"},
        {kClsid, nullptr, L"KitWidget Class"},
        {kClsid, L"AppID", Text(kAppId)},
        {kClsid + L"\\ProgID", nullptr, L"KitWidget.Widget.1"},
        {kClsid + L"\\VersionIndependentProgID", nullptr, L"KitWidget.Widget"},
        {kClsid + L"\\Programmable", nullptr, L""},
        {kClsid + L"\\InprocServer32", nullptr, ServerPath()},
        {kClsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {kClsid + L"\\TypeLib", nullptr, Text(LIBID_KitWidgetLib)},
        {kClsid + L"\\Implemented Categories\\" + Text(kCategoryA), nullptr, L""},
        {kClsid + L"\\Implemented Categories\\" + Text(kCategoryB), nullptr, L""},
        {L"CLSID\\" + Text(CLSID_KitFaulty) + L"\\InprocServer32", nullptr, ServerPath()},
        {L"AppID\\" + Text(kAppId), nullptr, L"KitWidget"},
        {L"AppID\\KitWidget.DLL", L"AppID", Text(kAppId)},
        {L"TypeLib\\" + Text(LIBID_KitWidgetLib) + L"\\1.0", nullptr, L"KitWidget 1.0 Type Library"},
        {L"Interface\\" + Text(IID_IKitWidget), nullptr, L"IKitWidget"},
    };
}

void ExpectRegistered()
{
    for (const auto& v : RegisteredValues()) {
        SCOPED_TRACE(testing::Message() << "key " << v.key << ", value "
                                        << (v.valueName ? v.valueName : L"(default)"));
        // EXPECT keeps the loop going, so one run reports each missing key, named by the trace
        // above.
        EXPECT_TRUE(KeyExists(v.key));
        // KeyValue returns an empty string both for an empty value and for a missing one, so
        // comparing here would prove nothing.
        if (!v.value.empty()) {
            // Case is ignored because neither GUID text nor a Windows path changes its meaning
            // with it.
            EXPECT_EQ(0, _wcsicmp(v.value.c_str(), KeyValue(v.key, v.valueName).c_str()));
        }
    }
}

void ExpectUnregistered()
{
    // Several rows share one key and differ only in the value name, so some keys are checked more
    // than once.
    for (const auto& v : RegisteredValues()) EXPECT_FALSE(KeyExists(v.key)) << v.key;
    // The rows above name mostly subkeys. These are the parent keys that must vanish as a whole,
    // such as the TypeLib key itself and not just its 1.0 subkey.
    for (const std::wstring& key : {kClsid, L"CLSID\\" + Text(CLSID_KitFaulty), L"TypeLib\\" + Text(LIBID_KitWidgetLib),
                                    L"Interface\\" + Text(IID_IKitProbe)})
        EXPECT_FALSE(KeyExists(key)) << key;
    // NoRemove keys stay.
    EXPECT_TRUE(KeyExists(L"CLSID"));
    // Other programs keep their entries below these shared keys, so unregistering must remove only
    // the server's own subkeys.
    EXPECT_TRUE(KeyExists(L"AppID"));
}

// Runs in a separate process, as an installer would. The /s option suppresses the message boxes,
// which would otherwise wait for a click.
TEST(Registration, Regsvr32RegistersAndUnregistersEveryKey)
{
    ASSERT_EQ(0u, RunRegsvr32(L"/s"));
    ExpectRegistered();
    ASSERT_EQ(0u, RunRegsvr32(L"/u /s"));
    ExpectUnregistered();
}

// The apostrophe in the folder name becomes part of the module path that is written to the
// registry. It must arrive unchanged in the InprocServer32 key of both classes.
TEST(Registration, ModulePathWithAQuoteIsRegisteredWhole)
{
    std::wstring folder = ServerPath();
    folder = folder.substr(0, folder.find_last_of(L"\\/") + 1) + L"O'Neill Tools";
    const std::wstring copy = folder + L"\\kitwidget.dll";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    // The rest of the test needs the copy, hence ASSERT. FALSE allows a copy left by an earlier
    // run to be overwritten.
    ASSERT_TRUE(::CopyFileW(ServerPath().c_str(), copy.c_str(), FALSE));

    // From here on failures are only recorded, so that unregistering and the removal of the copy
    // still take place.
    EXPECT_EQ(0u, RunRegsvr32(L"/s", copy));
    EXPECT_EQ(copy, KeyValue(kClsid + L"\\InprocServer32"));
    EXPECT_EQ(copy, KeyValue(L"CLSID\\" + Text(CLSID_KitFaulty) + L"\\InprocServer32"));
    EXPECT_EQ(0u, RunRegsvr32(L"/u /s", copy));
    ExpectUnregistered();

    ::DeleteFileW(copy.c_str());
    ::RemoveDirectoryW(folder.c_str());
}

TEST(Registration, RegisteringAgainReplacesTheClassKey)
{
    ASSERT_HRESULT_SUCCEEDED(CallServerExport("DllRegisterServer"));
    HKEY stale = nullptr;
    // Adds a subkey that the server does not write itself. If the second registration merely wrote
    // over the existing values, this key would survive.
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CLASSES_ROOT, (kClsid + L"\\Stale").c_str(), 0, nullptr, 0,
                                               KEY_WRITE, nullptr, &stale, nullptr));
    ::RegCloseKey(stale);

    ASSERT_HRESULT_SUCCEEDED(CallServerExport("DllRegisterServer"));
    EXPECT_FALSE(KeyExists(kClsid + L"\\Stale"));  // ForceRemove: the class key was written afresh
    ExpectRegistered();

    ASSERT_HRESULT_SUCCEEDED(CallServerExport("DllUnregisterServer"));
    ExpectUnregistered();
    // Removing keys that are already gone must count as success.
    EXPECT_HRESULT_SUCCEEDED(CallServerExport("DllUnregisterServer"));  // nothing left to remove
}

// The exports are called in this process and on this thread, unlike with regsvr32, so a locale
// left changed by them would show here.
TEST(Registration, RegistrationRestoresTheThreadLocale)
{
    // The test sets a locale of its own, so that the check does not depend on the one the machine
    // happens to use.
    const LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
    // Put back at the end, because later tests run on the same thread.
    const LCID before = ::GetThreadLocale();
    ASSERT_TRUE(::SetThreadLocale(german));
    EXPECT_HRESULT_SUCCEEDED(CallServerExport("DllRegisterServer"));
    EXPECT_EQ(german, ::GetThreadLocale());
    EXPECT_HRESULT_SUCCEEDED(CallServerExport("DllUnregisterServer"));
    EXPECT_EQ(german, ::GetThreadLocale());
    ::SetThreadLocale(before);
}

}  // namespace
}  // namespace kittest
