// Kavor.dll as a frame's set-up and the frame see it: registration and removal (twice in a row), the export
// table, and the DTMCore object created by its ProgID and walked through the start of its life cycle.

#include <windows.h>
#include <ocidl.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "KavorTestSupport.h"
#include "Registration.h"
#include "comkit/comkit.h"
#include "corlane_services.h"
#include "fdt100.h"
#include "lumaro_satellite.h"
#include "testbench/tests/HeldTypeLibraries.h"
#include "testkit/Wait.h"

namespace {

std::wstring Bin() { return FrameTypeLibraryFolderOfProcess(); }
std::wstring KavorDll() { return Bin() + L"\\Kavor.dll"; }

std::wstring GuidText(const GUID& guid) {
    wchar_t text[64] = {};
    ::StringFromGUID2(guid, text, 64);
    return text;
}

bool KeyExists(const std::wstring& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

// A string value of a key under HKEY_CLASSES_ROOT ("" for the default value); "(none)" when it is missing.
std::wstring Value(const std::wstring& path, const wchar_t* name = L"") {
    wchar_t data[1024] = {};
    DWORD size = sizeof(data);
    DWORD type = 0;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return L"(none)";
    const LONG status = ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(data) : std::wstring(L"(none)");
}

const wchar_t kAppId[] = L"{A5A4722B-3202-4B8C-B702-406690A95A7E}";
const wchar_t kCategory1[] = L"{036D1490-387B-11D4-86E1-00E0987270B9}";
const wchar_t kCategory2[] = L"{036D1491-387B-11D4-86E1-00E0987270B9}";

// Every key the registration writes, with its default value ("(none)": a key without one).
std::vector<std::pair<std::wstring, std::wstring>> RegisteredKeys() {
    const std::wstring clsid = L"CLSID\\" + GuidText(CLSID_DTMCore);
    return {
        {L"AppID\\" + std::wstring(kAppId), L"Kavor"},
        {L"AppID\\Kavor.DLL", L"(none)"},
        {L"Kavor.DTMCore.1", L"DTMCore Class"},
        {L"Kavor.DTMCore.1\\CLSID", GuidText(CLSID_DTMCore)},
        {L"Kavor.DTMCore", L"DTMCore Class"},
        {L"Kavor.DTMCore\\CLSID", GuidText(CLSID_DTMCore)},
        {L"Kavor.DTMCore\\CurVer", L"Kavor.DTMCore.1"},
        {clsid, L"DTMCore Class"},
        {clsid + L"\\ProgID", L"Kavor.DTMCore.1"},
        {clsid + L"\\VersionIndependentProgID", L"Kavor.DTMCore"},
        {clsid + L"\\Programmable", L"(none)"},
        {clsid + L"\\InprocServer32", L"*"},
        {clsid + L"\\TypeLib", GuidText(LIBID_KavorLib)},
        {clsid + L"\\Implemented Categories\\" + kCategory1, L"(none)"},
        {clsid + L"\\Implemented Categories\\" + kCategory2, L"(none)"},
        {L"TypeLib\\" + GuidText(LIBID_KavorLib) + L"\\1.0", L"Kavor 1.0 Type Library"},
        {L"Interface\\" + GuidText(IID_IDTMCore), L"IDTMCore"},
    };
}

}  // namespace

TEST(KavorServer, RegistersAndUnregistersExactlyItsKeysTwiceInARow) {
    const std::wstring clsid = L"CLSID\\" + GuidText(CLSID_DTMCore);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(0, bench::RunRegsvr32(KavorDll()));
        for (const auto& key : RegisteredKeys()) {
            SCOPED_TRACE(std::string(key.first.begin(), key.first.end()));
            EXPECT_TRUE(KeyExists(key.first));
            if (key.second != L"*") {
                EXPECT_EQ(key.second, Value(key.first));
            }
        }
        EXPECT_EQ(std::wstring(kAppId), Value(L"AppID\\Kavor.DLL", L"AppID"));
        EXPECT_EQ(std::wstring(kAppId), Value(clsid, L"AppID"));
        EXPECT_EQ(L"Apartment", Value(clsid + L"\\InprocServer32", L"ThreadingModel"));
        const std::wstring server = Value(clsid + L"\\InprocServer32");
        EXPECT_NE(std::wstring::npos, server.find(L"Kavor.dll")) << std::string(server.begin(), server.end());

        ASSERT_EQ(0, bench::RunRegsvr32(KavorDll(), true));
        for (const auto& key : RegisteredKeys()) {
            SCOPED_TRACE(std::string(key.first.begin(), key.first.end()));
            EXPECT_FALSE(KeyExists(key.first));
        }
        // The shared parents stay.
        EXPECT_TRUE(KeyExists(L"CLSID"));
        EXPECT_TRUE(KeyExists(L"AppID"));
    }
    // The tests after this one register Kavor.dll again.
    kavortest::KavorDllInstalled() = false;
}

TEST(KavorServer, ExportsTheFourServerEntriesAndTheExceptionAdapter) {
    HMODULE module = ::LoadLibraryExW(KavorDll().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(nullptr, module);
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(0u, directory.VirtualAddress);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> exported;
    bool adapter = false;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const std::string name = reinterpret_cast<const char*>(base + names[i]);
        exported.insert(name);
        if (name.find("IBaseExceptionAdapter") != std::string::npos)
            adapter = true;
    }
    for (const char* entry : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_EQ(1u, exported.count(entry)) << entry;
    EXPECT_TRUE(adapter);
    ::FreeLibrary(module);
}

TEST(KavorServer, DtmCoreByProgIdStartsItsLifeCycle) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    kavortest::InstallKavorDll();
    if (HasFatalFailure())
        return;
    {
        CLSID clsid = GUID_NULL;
        ASSERT_EQ(S_OK, ::CLSIDFromProgID(L"Kavor.DTMCore", &clsid));
        EXPECT_EQ(CLSID_DTMCore, clsid);
        comkit::ComPtr<IDtm> dtm;
        ASSERT_EQ(S_OK, ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                                           reinterpret_cast<void**>(dtm.GetAddressOf())));
        comkit::ComPtr<IDTMCore> primary;
        EXPECT_EQ(S_OK, dtm->QueryInterface(IID_IDTMCore, reinterpret_cast<void**>(primary.GetAddressOf())));
        comkit::ComPtr<IPersistStreamInit> persist;
        ASSERT_EQ(S_OK, dtm->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(persist.GetAddressOf())));
        CLSID classId = GUID_NULL;
        EXPECT_EQ(S_OK, persist->GetClassID(&classId));
        EXPECT_EQ(CLSID_DTMCore, classId);
        EXPECT_EQ(S_OK, persist->InitNew());

        bench::FrameLog log;
        bench::FrameContainerPtr container;
        ASSERT_EQ(S_OK, bench::CFrameContainer::Create(&log, container));
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm->Environment(_bstr_t(L"DTM_1"), container.Get(), &result));
        EXPECT_EQ(VARIANT_TRUE, result);

        // The core's own methods answer: a message goes to the frame's dialog.
        comkit::ComPtr<IUserInteraction> user;
        ASSERT_EQ(S_OK, dtm->QueryInterface(__uuidof(IUserInteraction), reinterpret_cast<void**>(user.GetAddressOf())));
        EXPECT_EQ(S_OK, user->ShowMessage(0, _bstr_t(L"T"), _bstr_t(L"M")));
        EXPECT_EQ(1u, log.EntriesStartingWith(L"IFdtDialog::UserDialog").size());

        EXPECT_TRUE(kavortest::PrepareToRelease(dtm.Get(), log));
        EXPECT_EQ(1u, kavortest::PreparedToReleaseSignals(log));
    }
    ::CoUninitialize();
}

// The type-library marshaller loads a library for every proxy and stub it makes and lets it go again, and Wine's
// cache of loaded libraries hands a library whose last reference is going on another thread to the next taker, who
// then works on freed memory (frame threads and the DTM's threads making proxies of FDT interfaces at once crashed
// the bench now and then). Once the frame has Kavor's class object, Kavor.dll keeps each library that its
// interfaces cross apartments through loaded: the frame's, its own and stdole2. Seen from a fresh frame's process
// that has taken the class object and nothing else: in this one the libraries may be held by others already.
TEST(KavorServer, KeepsTheTypeLibrariesOfItsInterfacesLoaded) {
    kavortest::InstallKavorDll();
    if (HasFatalFailure())
        return;
    bench::ExpectTheServerHoldsItsTypeLibraries("Kavor.DTMCore");
}

namespace {

// Where a window of Kavor.dll fails inside its creation.
enum class WindowFails { BeforeItsFirstMessage, AfterNcCreate, AfterCreate };

// A frame's thread hook that makes every window of Kavor.dll fail inside its creation, at one point: refused before
// its first message, or subclassed before it and failed after the window's own procedure has taken WM_NCCREATE or
// WM_CREATE (answering FALSE or -1, as a refusing system or driver does).
struct FailingWindowHook {
    static thread_local FailingWindowHook* current;
    HMODULE kavor;
    WindowFails point;
    HHOOK hook = nullptr;
    int windows = 0;  // Kavor.dll's windows that were made to fail

    FailingWindowHook(HMODULE module, WindowFails where) : kavor(module), point(where) {
        current = this;
        hook = ::SetWindowsHookExW(WH_CBT, &Cbt, nullptr, ::GetCurrentThreadId());
    }
    ~FailingWindowHook() {
        ::UnhookWindowsHookEx(hook);
        current = nullptr;
    }
    static LRESULT CALLBACK Cbt(int code, WPARAM wParam, LPARAM lParam) {
        FailingWindowHook* self = current;
        if (code == HCBT_CREATEWND && self != nullptr &&
            reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs->hInstance == self->kavor) {
            ++self->windows;
            if (self->point == WindowFails::BeforeItsFirstMessage)
                return 1;
            const HWND window = reinterpret_cast<HWND>(wParam);
            ::SetPropW(window, kOriginal, reinterpret_cast<HANDLE>(::GetWindowLongPtrW(window, GWLP_WNDPROC)));
            ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Failing));
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static LRESULT CALLBACK Failing(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        const auto original = reinterpret_cast<WNDPROC>(::GetPropW(window, kOriginal));
        const LRESULT result = ::CallWindowProcW(original, window, message, wParam, lParam);
        const WindowFails point = current != nullptr ? current->point : WindowFails::BeforeItsFirstMessage;
        if (message == WM_NCDESTROY) {
            ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
            ::RemovePropW(window, kOriginal);
        }
        if (message == WM_NCCREATE && point == WindowFails::AfterNcCreate)
            return FALSE;
        if (message == WM_CREATE && point == WindowFails::AfterCreate)
            return -1;
        return result;
    }
    static constexpr const wchar_t* kOriginal = L"KavorServerTests.original";
};
thread_local FailingWindowHook* FailingWindowHook::current = nullptr;

// Every heap of the process is whole.
bool HeapsAreWhole() {
    HANDLE heaps[64] = {};
    const DWORD count = ::GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < count && i < 64; ++i)
        if (!::HeapValidate(heaps[i], 0, nullptr))
            return false;
    return count > 0;
}

}  // namespace

// The frame creates the DTM through Kavor's class factory while the DTM's window fails inside its own creation:
// before its first message, after WM_NCCREATE, or after WM_CREATE (its object already attached). The creation fails
// with an error and no object, three times in a row at each point, and leaves nothing behind: the heaps are whole,
// DllCanUnloadNow answers S_OK once the factory is released, and a later creation on the same thread works.
TEST(KavorServer, ADtmWhoseWindowFailsInsideItsCreationIsRefusedAndLeavesNothingBehind) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    kavortest::InstallKavorDll();
    if (HasFatalFailure())
        return;
    {
        comkit::ComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK, ::CoGetClassObject(CLSID_DTMCore, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                           reinterpret_cast<void**>(factory.GetAddressOf())));
        const HMODULE kavor = ::GetModuleHandleW(L"Kavor.dll");
        ASSERT_NE(nullptr, kavor);
        for (const WindowFails point :
             {WindowFails::BeforeItsFirstMessage, WindowFails::AfterNcCreate, WindowFails::AfterCreate}) {
            SCOPED_TRACE(static_cast<int>(point));
            FailingWindowHook hook(kavor, point);
            for (int round = 0; round < 3; ++round) {
                IDtm* dtm = reinterpret_cast<IDtm*>(1);
                const HRESULT hr = factory->CreateInstance(nullptr, __uuidof(IDtm), reinterpret_cast<void**>(&dtm));
                EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
                EXPECT_EQ(nullptr, dtm);
                if (SUCCEEDED(hr) && dtm != nullptr)
                    dtm->Release();
            }
            EXPECT_EQ(3, hook.windows) << "each creation made one window of Kavor.dll and gave up";
            EXPECT_TRUE(HeapsAreWhole());
        }
        // A later creation on the same thread works.
        comkit::ComPtr<IDtm> dtm;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, __uuidof(IDtm), reinterpret_cast<void**>(dtm.GetAddressOf())));
        comkit::ComPtr<IPersistStreamInit> persist;
        ASSERT_EQ(S_OK, dtm->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(persist.GetAddressOf())));
        EXPECT_EQ(S_OK, persist->InitNew());
    }
    EXPECT_TRUE(HeapsAreWhole());
    EXPECT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll"));
    ::CoUninitialize();
}
