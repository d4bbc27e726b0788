#pragma once
// The test DTM server (testdtm.dll) as the frame sees it: installed once per program (frame type libraries, the
// server and the frame-side satellite registered as a setup would), created by ProgID, and driven through its
// COM faces from the test's thread, which plays the frame's thread. The server's device core is scripted through
// the shared TestCoreScript; the server's own log goes to a file of its own.

#include <windows.h>
#include <ocidl.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameCommunication.h"
#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Registration.h"
#include "TestCoreScript.h"
#include "comkit/comkit.h"
#include "corlane_services.h"
#include "fdt100.h"
#include "lumaro_satellite.h"
#include "testdtm.h"
#include "testkit/OwnWindows.h"
#include "testkit/Wait.h"

namespace testdtm {

inline std::wstring BinFolder() { return FrameTypeLibraryFolderOfProcess(); }

// The server loaded once for the program (kept loaded: its script lives in it).
class Server {
public:
    static Server& Instance() {
        static Server server;
        return server;
    }
    TestCoreScript& Script() { return *script_; }
    HMODULE Module() const { return module_; }
    bool Ready() const { return script_ != nullptr; }
    const std::wstring& LogFile() const { return logFile_; }

    // What the server logged since the last call.
    std::string TakeLog() {
        std::ifstream in(std::string(logFile_.begin(), logFile_.end()).c_str(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        if (text.size() < seen_)
            seen_ = 0;
        const std::string fresh = text.substr(seen_);
        seen_ = text.size();
        return fresh;
    }

    HRESULT CanUnloadNow() {
        using Function = HRESULT(__stdcall*)();
        auto function =
            reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module_, "DllCanUnloadNow")));
        return function != nullptr ? function() : E_FAIL;
    }

private:
    Server() {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const std::wstring bin = BinFolder();
        RegisterFrameTypeLibraries(bin);
        bench::RunRegsvr32(bin + L"\\CorlaneSatellite_01.dll");
        bench::RunRegsvr32(bin + L"\\testdtm.dll");
        module_ = ::LoadLibraryW((bin + L"\\testdtm.dll").c_str());
        if (module_ != nullptr) {
            auto function = reinterpret_cast<TestDtmScriptFunction>(
                reinterpret_cast<void*>(::GetProcAddress(module_, "TestDtmScript")));
            if (function != nullptr)
                script_ = function();
        }
        wchar_t folder[MAX_PATH];
        ::GetTempPathW(MAX_PATH, folder);
        // The process's id in the name: the program runs as several ctest entries side by side in one Wine prefix.
        logFile_ = std::wstring(folder) + L"dtm_tests_testdtm_" + std::to_wstring(::GetCurrentProcessId()) + L".log";
        ::DeleteFileW(logFile_.c_str());
    }
    // The log goes with the process (the server's logger, which may still hold it open, shares its deletion).
    ~Server() { ::DeleteFileW(logFile_.c_str()); }

    HMODULE module_ = nullptr;
    TestCoreScript* script_ = nullptr;
    std::wstring logFile_;
    size_t seen_ = 0;
};

inline bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

inline std::wstring DeviceTypeXml(const wchar_t* name) {
    return std::wstring(
               L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dtmDevTypeID=\"TEST-HART\">"
               L"<fdt:VersionInformation name=\"") +
           name + L"\" vendor=\"Orvane\" version=\"1.0.0\" date=\"2013-01-01\"/></fdt:DtmDeviceType>";
}

inline const wchar_t* UserInformationXml() {
    return L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
           L"<UserInformation userLevel=\"planningEngineer\" name=\"Bench\" administrator=\"0\" oemService=\"0\"/>"
           L"</FDT>";
}

// This process's message-only windows of the decoupler's class (every live DTM has one), as handles: a window that
// a thread of an earlier test still holds can go at any moment, so a test that follows one DTM's windows compares
// handles, not counts. The test DTMs of another program beside this one have windows of the same class.
inline std::set<HWND> DecouplerWindows() {
    const std::vector<HWND> windows =
        testkit::WindowsOfThisProcess(testkit::WindowLayer::MessageOnly, L"Kavor.MessageDecoupler");
    return std::set<HWND>(windows.begin(), windows.end());
}

// The windows of the calling thread, where a DTM created on it keeps its own window: the DTM's other threads (and
// those of earlier tests) make and end windows of the same class at their own time.
inline std::set<HWND> DecouplerWindowsOfThisThread() {
    const std::vector<HWND> windows = testkit::WindowsOfThisProcess(
        testkit::WindowLayer::MessageOnly, L"Kavor.MessageDecoupler", ::GetCurrentThreadId());
    return std::set<HWND>(windows.begin(), windows.end());
}

inline ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// One DTM driven by the bench frame.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_TRUE(Server::Instance().Ready());
        script_ = &Server::Instance().Script();
        ResetTestCoreScript(*script_);
        ::ResetEvent(SignalGate());
        ::ResetEvent(SignalEndGate());
        lstrcpynW(script_->logFile, Server::Instance().LogFile().c_str(), MAX_PATH);
        ASSERT_EQ(S_OK, bench::CFrameContainer::Create(&log_, container_));
        Server::Instance().TakeLog();
    }
    void TearDown() override {
        ::SetEvent(SignalGate());  // a core's thread held at the gate lets its DTM go
        ::SetEvent(SignalEndGate());
        ReleaseDtm(dtm_);
        if (container_ != nullptr)
            container_->AttachDtm(nullptr);
        container_ = nullptr;
        // Nothing of this test may live on into the next one: a DTM whose release is still on its way (a worker's
        // entry still out, say) ends here, and so do the server's threads that outlive their DTM (a window's
        // watcher, a decoupled function, the core's late signal), each of which holds the server to its end.
        if (script_ != nullptr) {
            EXPECT_TRUE(testkit::WaitUntil([&] { return script_->liveCores == 0; }, "the test's DTMs to go"));
            EXPECT_TRUE(testkit::WaitUntilModuleCanUnload(L"testdtm.dll", "the test's DTMs and their threads to end"));
        }
    }

    // The gate a test hands the core (TestCoreScript::signalGate) to hold its later signal until the test opens
    // it: closed when a test starts, opened when it ends.
    static HANDLE SignalGate() {
        static const HANDLE gate = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return gate;
    }
    // The same for the end of that thread, after it let the DTM go (TestCoreScript::signalEndGate).
    static HANDLE SignalEndGate() {
        static const HANDLE gate = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return gate;
    }

    // Creates a test DTM by ProgID.
    HRESULT Create(comkit::ComPtr<IDtm>& dtm) {
        dtm = nullptr;
        CLSID clsid;
        HRESULT hr = ::CLSIDFromProgID(L"KavorTest.TestDtm", &clsid);
        if (FAILED(hr))
            return hr;
        return ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                                  reinterpret_cast<void**>(dtm.GetAddressOf()));
    }
    void Create() { ASSERT_EQ(S_OK, Create(dtm_)); }

    // Releases a DTM the frame's way: PrepareToRelease (when it can), messages pumped, then the last Release.
    void ReleaseDtm(comkit::ComPtr<IDtm>& dtm) {
        if (dtm == nullptr)
            return;
        // Into a state that PrepareToRelease allows, the frame's way.
        comkit::ComPtr<IDtm> keep = dtm;
        std::swap(keep, dtm_);
        VARIANT_BOOL result = VARIANT_FALSE;
        for (int step = 0; step < 4; ++step) {
            const int state = State();
            if (state == 0)
                Face<IPersistStreamInit>(dtm_.Get())->InitNew();
            else if (state == 1 || state == 3)
                Environment();
            else if (state == 4)
                Config();
            else if (state == 10)
                dtm_->ReleaseCommunication(&result);
            else
                break;
        }
        dtm_->PrepareToRelease(&result);
        std::swap(keep, dtm_);
        // The release was posted to the DTM's window, which is this thread's: it runs now, before the last Release.
        testkit::DispatchMessages();
        dtm = nullptr;
    }

    template <class I>
    comkit::ComPtr<I> Face(IUnknown* object) {
        comkit::ComPtr<I> face;
        EXPECT_EQ(S_OK, object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(face.GetAddressOf())));
        return face;
    }

    // The named actions of the test core (StartMethod); thread "worker" or "" (the frame's).
    std::wstring Action(const wchar_t* action, const wchar_t* thread = L"") {
        comkit::ComPtr<IMethodInteraction> method = Face<IMethodInteraction>(dtm_.Get());
        VARIANT_BOOL started = VARIANT_FALSE;
        EXPECT_EQ(S_OK, method->StartMethod(_bstr_t(thread), _bstr_t(action), &started));
        return script_->lastAction;
    }
    int State() { return _wtoi(Action(L"GetState").c_str()); }

    VARIANT_BOOL PersistInitNew() {
        return Face<IPersistStreamInit>(dtm_.Get())->InitNew() == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
    }
    VARIANT_BOOL Environment() {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->Environment(_bstr_t(L"DTM_1"), container_.Get(), &result));
        return result;
    }
    VARIANT_BOOL InitNew(const wchar_t* deviceType = L"TestDevice") {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->InitNew(_bstr_t(DeviceTypeXml(deviceType).c_str()), &result));
        return result;
    }
    VARIANT_BOOL Config(const std::wstring& userInformation = UserInformationXml()) {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->Config(_bstr_t(userInformation.c_str()), &result));
        return result;
    }
    VARIANT_BOOL SetCommunication();
    // Creates a DTM and walks it to Configured (new data set), for the given user.
    void CreateConfigured(const std::wstring& userInformation = UserInformationXml()) {
        Create();
        ASSERT_EQ(VARIANT_TRUE, PersistInitNew());
        ASSERT_EQ(VARIANT_TRUE, Environment());
        ASSERT_EQ(VARIANT_TRUE, InitNew());
        ASSERT_EQ(VARIANT_TRUE, Config(userInformation));
    }

    TestCoreScript* script_ = nullptr;
    bench::FrameLog log_;
    bench::FrameContainerPtr container_;
    comkit::ComPtr<IDtm> dtm_;
};

inline VARIANT_BOOL Fixture::SetCommunication() {
    comkit::ComPtr<comkit::Object<bench::CFrameCommunication>> channel;
    EXPECT_EQ(S_OK, comkit::Object<bench::CFrameCommunication>::Create(channel));
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, dtm_->SetCommunication(static_cast<IFdtCommunication*>(channel.Get()), &result));
    return result;
}

}  // namespace testdtm
