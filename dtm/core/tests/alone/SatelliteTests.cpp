// The registration of the frame's satellite library by the implementation object.
//
// A program of its own, on a desk (a Wine prefix of its own for the time it runs): the cases unregister the channel
// collection's class, which is machine-wide in a prefix. A DTM created meanwhile by another program of the same
// prefix registers the class again (and one created just after the removal would miss it), so nothing runs beside
// these cases in theirs.

#include <gtest/gtest.h>

#include "DTMBaseImplFixture.h"
#include "foundation/PathUtilities.h"

using namespace implbench;

namespace {

// Satellite library ------------------------------------------------------------------------------------------------

// The class registration is machine-wide: each case leaves the library registered from the build's folder again.
class SatelliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        m_binLibrary = GetModuleDirectory(GetModuleHandleW(nullptr)) + L"CorlaneSatellite_01.dll";
        ASSERT_TRUE(FileExists(m_binLibrary));
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"KAVOR_SATELLITE_REGISTER", nullptr);
        EXPECT_TRUE(SUCCEEDED(CallExport(m_binLibrary, "DllRegisterServer")));
    }
    static HRESULT CallExport(const _bstr_t& path, const char* name) {
        HMODULE library = LoadLibraryW(path);
        if (library == nullptr)
            return E_FAIL;
        typedef HRESULT(STDAPICALLTYPE * Function)();
        Function function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
        HRESULT hr = function != nullptr ? function() : E_FAIL;
        FreeLibrary(library);
        return hr;
    }
    static int RegisterCalls() {
        wchar_t value[32] = {0};
        return GetEnvironmentVariableW(L"KAVOR_SATELLITE_REGISTER_CALLS", value, 32) > 0 ? _wtoi(value) : 0;
    }
    static bool Registered() {
        IUnknown* probe = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_ChannelCollection, nullptr, CLSCTX_ALL, IID_IUnknown,
                                      reinterpret_cast<void**>(&probe));
        if (probe != nullptr)
            probe->Release();
        return SUCCEEDED(hr);
    }
    void Unregister() {
        ASSERT_TRUE(SUCCEEDED(CallExport(m_binLibrary, "DllUnregisterServer")));
        CoFreeUnusedLibraries();
    }
    // A module of its own in a folder of its own (a copy of a code-free library), with or without the
    // satellite library beside it. The folder stays: a registered copy may be loaded by COM. A later run of the
    // program has the same process ids under Wine and so the same folders, with what an earlier run left there.
    HMODULE ModuleInFolder(bool withSatellite) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int counter = 0;
        const std::wstring folder = std::wstring(temp) + L"kavor_satellite_" + std::to_wstring(GetCurrentProcessId()) +
                                    L"_" + std::to_wstring(++counter) + L"\\";
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring bin = W(GetModuleDirectory(GetModuleHandleW(nullptr)));
        CopyFileW((bin + L"standin\\CorlaneResources_1.2.1.dll").c_str(), (folder + L"module.dll").c_str(), FALSE);
        if (withSatellite)
            CopyFileW(W(m_binLibrary).c_str(), (folder + L"CorlaneSatellite_01.dll").c_str(), FALSE);
        else
            DeleteFileW((folder + L"CorlaneSatellite_01.dll").c_str());
        return LoadLibraryW((folder + L"module.dll").c_str());
    }

    ComApartment m_com;
    _bstr_t m_binLibrary;
};

TEST_F(SatelliteTest, TheLibraryIsRegisteredOnlyWhenItsClassIsMissing) {
    // Registered: nothing is loaded.
    ASSERT_TRUE(SUCCEEDED(CallExport(m_binLibrary, "DllRegisterServer")));
    const int before = RegisterCalls();
    CDTMBaseImpl impl;
    impl.SelfRegistration(GetModuleHandleW(nullptr));
    EXPECT_EQ(before, RegisterCalls());

    // A null module handle skips everything, even for a class that is missing.
    Unregister();
    impl.SelfRegistration(nullptr);
    EXPECT_EQ(before, RegisterCalls());
    EXPECT_FALSE(Registered());

    // Only beside the module: found there and registered.
    HMODULE module = ModuleInFolder(true);
    ASSERT_NE(nullptr, module);
    impl.SelfRegistration(module);
    EXPECT_EQ(before + 1, RegisterCalls());
    FreeLibrary(module);
}

TEST_F(SatelliteTest, RegistrationAnswersDecideWhetherInitializeGoesOn) {
    // S_FALSE is no failure.
    Unregister();
    SetEnvironmentVariableW(L"KAVOR_SATELLITE_REGISTER", L"S_FALSE");
    CDTMBaseImpl first;
    EXPECT_EQ(0, CodeOf([&] { first.SelfRegistration(GetModuleHandleW(nullptr)); }));
    EXPECT_TRUE(Registered());

    // A failing registration function: 534.
    Unregister();
    SetEnvironmentVariableW(L"KAVOR_SATELLITE_REGISTER", L"FAIL");
    EXPECT_EQ(ERR_COM_OBJECT_CREATION, CodeOf([&] { first.SelfRegistration(GetModuleHandleW(nullptr)); }));
    SetEnvironmentVariableW(L"KAVOR_SATELLITE_REGISTER", nullptr);

    // Neither in the system folder nor beside the module: Initialize ends with 534 before the controls' thread
    // starts (the user-interface manager has no container services then).
    HMODULE module = ModuleInFolder(false);
    ASSERT_NE(nullptr, module);
    TestOwner owner;
    CDTMBaseImpl impl;
    owner.impl = &impl;
    EXPECT_EQ(ERR_COM_OBJECT_CREATION, CodeOf([&] { impl.Initialize(&owner, &owner, module, nullptr); }));
    EXPECT_FALSE(impl.GetUIManager().CloseActiveXRequest(L"inv"));
    impl.Terminate();  // the count was raised by the failed Initialize
    FreeLibrary(module);
}

}  // namespace
