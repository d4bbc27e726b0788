#include "OfflineTestSupport.h"

#include "FrameTypeLibraries.h"
#include "Registration.h"

namespace offlinetest {

const wchar_t kFunctionCall[] =
    L"<FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\"><FunctionCall functionId=\"1\"/></FDT>";

namespace {

// COM and OLE on the test thread, the frame's type libraries and the module registered as a setup would.
class OfflineEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
        ASSERT_EQ(S_OK, RegisterFrameTypeLibraries(BinFolder()));
        ASSERT_EQ(0, bench::RunRegsvr32(ModulePath()));
    }
    void TearDown() override
    {
        bench::RunRegsvr32(ModulePath(), true);
        // The frame's type libraries stay registered: they belong to the frame, and the other test programs
        // of the prefix, running at the same time, marshal the frame's interfaces through them.
        ::OleUninitialize();
    }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new OfflineEnvironment);

}  // namespace

std::wstring BinFolder()
{
    return FrameTypeLibraryFolderOfProcess();
}

std::wstring ModulePath()
{
    std::wstring folder = BinFolder();
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder + kModuleDll;
}

bool KeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

std::wstring KeyValue(const std::wstring& path, const wchar_t* valueName)
{
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    if (::RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), valueName, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

std::wstring GuidText(const GUID& guid)
{
    wchar_t text[64];
    ::StringFromGUID2(guid, text, 64);
    return text;
}

Control MakeControl()
{
    Control control;
    EXPECT_EQ(S_OK, comkit::Object<CUICtrl>::Create(control));
    return control;
}

ResourceLibraryInReach::ResourceLibraryInReach()
{
    wchar_t path[32767] = {};
    ::GetEnvironmentVariableW(L"PATH", path, 32767);
    path_ = path;
    ::SetEnvironmentVariableW(L"PATH", (BinFolder() + L"\\standin;" + path_).c_str());
}

ResourceLibraryInReach::~ResourceLibraryInReach()
{
    ::SetEnvironmentVariableW(L"PATH", path_.c_str());
}

void Pump(DWORD milliseconds)
{
    DWORD end = ::GetTickCount() + milliseconds;
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        LONG left = static_cast<LONG>(end - ::GetTickCount());
        if (left <= 0) return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    }
}

}  // namespace offlinetest
