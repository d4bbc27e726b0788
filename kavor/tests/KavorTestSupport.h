#pragma once
// Documents and data-set bytes of the device DTM core's tests.

#include <windows.h>
#include <objidl.h>

#include <ocidl.h>

#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "FrameCommunication.h"
#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "Registration.h"
#include "UiBench.h"
#include "comkit/comkit.h"
#include "corlane_services.h"
#include "dtm/functions/UIManager.h"
#include "fdt100.h"
#include "kavor/CommandRequest.h"
#include "kavor/DTMCoreImpl.h"
#include "testkit/Wait.h"

namespace kavortest {

// The frame's user information of a planning engineer.
inline const wchar_t* UserInformation() {
    return L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
           L"<UserInformation userLevel=\"planningEngineer\" name=\"Bench\" administrator=\"0\" oemService=\"0\"/></FDT>";
}

// A device type document of the frame with the name.
inline std::wstring DeviceType(const wchar_t* name) {
    return std::wstring(L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dtmDevTypeID=\"KAVOR-HART\">"
                        L"<fdt:VersionInformation name=\"") +
           name + L"\" vendor=\"Strevix\" version=\"1.0.1.296\" date=\"2013-01-01\"/></fdt:DtmDeviceType>";
}

// A parameter document of the frame: the tag (none: no attribute), the bus address (none: no element) and the
// exported variable "descriptor" (none: no section).
inline std::wstring ParameterDocument(const wchar_t* tag, const wchar_t* address,
                                      const wchar_t* descriptor = nullptr) {
    std::wstring device = L"<DtmDevice";
    if (tag != nullptr)
        device += std::wstring(L" fdt:tag=\"") + tag + L"\"";
    device += L">";
    if (address != nullptr)
        device += std::wstring(L"<BusInformation><SlaveAddress slaveAddress=\"") + address + L"\"/></BusInformation>";
    if (descriptor != nullptr)
        device += std::wstring(L"<ExportedVariables><fdt:DtmVariables name=\"DTM Variables\">"
                               L"<fdt:DtmVariable name=\"descriptor\"><fdt:Value><fdt:Variant><fdt:StringData string=\"") +
                  descriptor + L"\"/></fdt:Variant></fdt:Value></fdt:DtmVariable></fdt:DtmVariables></ExportedVariables>";
    device += L"</DtmDevice>";
    return L"<FDT xmlns=\"x-schema:DTMParameterSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">" + device +
           L"</FDT>";
}

// The frame's type libraries and its satellite library installed as a set-up program installs them (regsvr32),
// once per program run: each regsvr32 is a process of its own, a second or more under Wine.
inline void InstallFrameServers() {
    static bool installed = false;
    if (installed)
        return;
    const std::wstring bin = FrameTypeLibraryFolderOfProcess();
    ASSERT_TRUE(SUCCEEDED(RegisterFrameTypeLibraries(bin)));
    bench::RunRegsvr32(bin + L"\\CorlaneSatellite_01.dll");
    installed = true;
}
// Whether Kavor.dll is registered by this program run; KavorServer's removal test clears it.
inline bool& KavorDllInstalled() {
    static bool installed = false;
    return installed;
}
// The frame's servers, and Kavor.dll, once per program run (again after a test removed it).
inline void InstallKavorDll() {
    InstallFrameServers();
    if (::testing::Test::HasFatalFailure() || KavorDllInstalled())
        return;
    ASSERT_EQ(0, bench::RunRegsvr32(FrameTypeLibraryFolderOfProcess() + L"\\Kavor.dll"));
    KavorDllInstalled() = true;
}

// A request of no meaning for the command worker (the worker runs requests of type 2 without effect): once the
// worker is done with it, having run it or removed it unrun, every request queued before it at the tail has
// ended.
class MarkerRequest : public CommandRequest {
public:
    explicit MarkerRequest(std::shared_ptr<void> done)
        : CommandRequest(CommandRequest::IdentityCheck, L"marker"), m_done(std::move(done)) {}
    ~MarkerRequest() override { ::SetEvent(m_done.get()); }

private:
    std::shared_ptr<void> m_done;
};

// Queues a marker at the tail of the core's worker queue and serves this thread (the worker calls into it) until
// the worker is done with it: the requests queued before it have ended, and what they told the frame has arrived.
inline bool WorkerPassed(CDTMCoreImpl& core) {
    std::shared_ptr<void> done(::CreateEventW(nullptr, TRUE, FALSE, nullptr), ::CloseHandle);
    MarkerRequest* marker = new MarkerRequest(done);
    if (!core.QueueRequest(marker)) {
        delete marker;
        ADD_FAILURE() << "the command worker refused the marker request";
        return false;
    }
    if (!testkit::WaitForHandle(done.get(), "the command worker to reach the marker request queued after the others"))
        return false;
    testkit::DispatchMessages();  // what the worker posted to this thread before
    return true;
}

// The code of the marker notice; no control knows it.
const long kMarkerNotice = 99999;

// Queues a marker notice for every registered control and serves this thread (the controls live on it) until it
// has arrived: the user-interface manager's one thread hands the notices over in the order they were queued, so
// every notice queued before the marker has reached its control by then. Needs a registered control.
inline bool NoticesDelivered(CDTMCoreImpl& core, uibench::UpdateJournal& journal) {
    static std::atomic<long> markers{0};
    const std::wstring text = L"marker " + std::to_wstring(++markers);
    core.GetUIManager()->NotifyAllControls(kMarkerNotice, _bstr_t(text.c_str()));
    return testkit::WaitUntil(
        [&] {
            for (const uibench::Update& update : journal.Updates())
                if (update.code == kMarkerNotice && update.text == text)
                    return true;
            return false;
        },
        "the marker notice sent after the others to reach the controls");
}

inline std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

inline size_t Occurrences(const std::wstring& text, const std::wstring& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The bytes of a stream, and a fresh stream over bytes.
inline std::string BytesOf(IStream* stream) {
    STATSTG status = {};
    stream->Stat(&status, STATFLAG_NONAME);
    std::string bytes(static_cast<size_t>(status.cbSize.QuadPart), '\0');
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(&bytes[0], static_cast<ULONG>(bytes.size()), &read);
    bytes.resize(read);
    return bytes;
}
inline comkit::ComPtr<IStream> StreamOver(const std::string& bytes) {
    comkit::ComPtr<IStream> stream;
    ::CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf());
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

// A text as the data set's entries hold it (UTF-16).
inline std::string Utf16(const wchar_t* text) {
    std::string wide;
    for (const wchar_t* c = text; *c != 0; ++c) {
        wide += static_cast<char>(*c & 0xFF);
        wide += static_cast<char>((*c >> 8) & 0xFF);
    }
    return wide;
}
// How often a text stands in the bytes as UTF-16, and where it stands first (npos: nowhere).
inline size_t Occurrences(const std::string& bytes, const wchar_t* text) {
    const std::string wide = Utf16(text);
    size_t count = 0;
    for (size_t at = bytes.find(wide); at != std::string::npos; at = bytes.find(wide, at + wide.size()))
        ++count;
    return count;
}
inline size_t Position(const std::string& bytes, const wchar_t* text) { return bytes.find(Utf16(text)); }

// After the device data, the data set holds the tag, the bus information and the device model's data set, each
// once and in that order.
inline void ExpectTheThreeEntries(const std::string& bytes, const wchar_t* tag) {
    EXPECT_EQ(1u, Occurrences(bytes, L"<BusInformation"));
    EXPECT_EQ(1u, Occurrences(bytes, L"<DeviceModel"));
    EXPECT_LT(Position(bytes, tag), Position(bytes, L"<BusInformation"));
    EXPECT_LT(Position(bytes, L"<BusInformation"), Position(bytes, L"<DeviceModel"));
}

// The frame's OnPreparedToRelease calls so far.
inline size_t PreparedToReleaseSignals(bench::FrameLog& log) {
    return log.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease(").size();
}
// PrepareToRelease; when the DTM accepts it, serves this thread until the DTM's OnPreparedToRelease has arrived (the
// DTM holds itself until its deferred release has run there). A refused one still lets the deferred release of an
// earlier accepted one run: it was posted to this thread already. Answers whether it was accepted and signalled.
inline bool PrepareToRelease(IDtm* dtm, bench::FrameLog& log) {
    const size_t before = PreparedToReleaseSignals(log);
    VARIANT_BOOL result = VARIANT_FALSE;
    if (dtm->PrepareToRelease(&result) != S_OK || result != VARIANT_TRUE) {
        testkit::DispatchMessages();
        return false;
    }
    return testkit::WaitUntil([&] { return PreparedToReleaseSignals(log) > before; }, "OnPreparedToRelease");
}

// A DTM object of Kavor.DTMCore under the bench's frame: by default created from Kavor.dll (registered for the
// test), or built in the test program (CreateObject). The DTM's life-cycle calls, its parameter documents, its
// data set, and recording controls on this thread registered through IDTMBaseServices.
class KavorFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        coreLocks_ = comkit::ModuleLockCount();
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        InstallKavorDll();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(S_OK, bench::CFrameContainer::Create(&log_, container_));
    }
    void TearDown() override {
        Release();
        container_ = nullptr;
        controls_.ReleaseAll();
        // A DTM of the program's own core may still be ending on its threads (a shutdown thread releasing the
        // frame's events object): this apartment, which holds the frame's objects, stays until they have ended.
        if (!testkit::WaitUntil([this] { return comkit::ModuleLockCount() <= coreLocks_; },
                                "the objects and threads of the program's own DTM core to end"))
            ADD_FAILURE() << "the threads that still hold the program: "
                          << testkit::ThreadsHoldingModule(::GetModuleHandleW(nullptr));
        ::CoUninitialize();
    }

    virtual HRESULT CreateObject() {
        return ::CoCreateInstance(CLSID_DTMCore, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                                  reinterpret_cast<void**>(dtm_.GetAddressOf()));
    }
    virtual void Create() { ASSERT_EQ(S_OK, CreateObject()); }
    // PrepareToRelease (waited for when accepted), the last reference.
    virtual void Release() {
        if (dtm_ == nullptr)
            return;
        PrepareToRelease(dtm_.Get(), log_);
        dtm_ = nullptr;
    }
    // PrepareToRelease accepted and OnPreparedToRelease received: the DTM is released and the frame still holds it.
    bool PrepareToReleaseAndWait() { return PrepareToRelease(dtm_.Get(), log_); }
    template <class I>
    comkit::ComPtr<I> Face() {
        comkit::ComPtr<I> face;
        EXPECT_EQ(S_OK, dtm_->QueryInterface(__uuidof(I), reinterpret_cast<void**>(face.GetAddressOf())));
        return face;
    }
    VARIANT_BOOL Environment() {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->Environment(_bstr_t(L"DTM_1"), container_.Get(), &result));
        return result;
    }
    VARIANT_BOOL InitNew(const wchar_t* name = L"Kavor") {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->InitNew(_bstr_t(DeviceType(name).c_str()), &result));
        return result;
    }
    VARIANT_BOOL Config() {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->Config(_bstr_t(UserInformation()), &result));
        return result;
    }
    VARIANT_BOOL SetParameters(const std::wstring& document) {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, Face<IDtmParameter>()->SetParameters(_bstr_t(L""), _bstr_t(document.c_str()), &result));
        return result;
    }
    std::wstring GetParameters() {
        BSTR text = nullptr;
        EXPECT_EQ(S_OK, Face<IDtmParameter>()->GetParameters(_bstr_t(L""), &text));
        const std::wstring result = text != nullptr ? text : L"";
        ::SysFreeString(text);
        return result;
    }
    std::wstring GetFunctions() {
        BSTR text = nullptr;
        EXPECT_EQ(S_OK, dtm_->GetFunctions(
                            _bstr_t(L"<FDT xmlns='x-schema:FDTOperationPhaseSchema.xml' operationPhase='engineering'/>"),
                            &text));
        const std::wstring result = text != nullptr ? text : L"";
        ::SysFreeString(text);
        return result;
    }
    void CreateConfigured() {
        Create();
        ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->InitNew());
        ASSERT_EQ(VARIANT_TRUE, Environment());
        ASSERT_EQ(VARIANT_TRUE, InitNew());
        ASSERT_EQ(VARIANT_TRUE, Config());
    }
    std::string Save() {
        comkit::ComPtr<IStream> stream;
        EXPECT_EQ(S_OK, ::CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()));
        EXPECT_EQ(S_OK, Face<IPersistStreamInit>()->Save(stream.Get(), TRUE));
        return BytesOf(stream.Get());
    }
    HRESULT Load(const std::string& bytes) { return Face<IPersistStreamInit>()->Load(StreamOver(bytes).Get()); }
    // The data set with its bus information entry made no XML: a load fails after the device set-up.
    static std::string WithBrokenBusInformation(const std::string& bytes) {
        std::string broken = bytes;
        broken[Position(broken, L"<BusInformation")] = '!';
        return broken;
    }

    // A control on this thread registered under the ProgID and the invoke id (by default the ProgID), recording
    // its notices.
    void RegisterControl(const wchar_t* progId, const wchar_t* invokeId = nullptr) {
        if (invokeId == nullptr)
            invokeId = progId;
        uibench::ControlSetup setup;
        setup.name = invokeId;
        setup.journal = &journal_;
        IUnknown* control = uibench::CreateControl(nullptr, true, setup, nullptr);
        ASSERT_NE(nullptr, control);
        controls_.Keep(nullptr, control);
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(S_OK, Face<IDTMBaseServices>()->RegisterActiveXControl(_bstr_t(progId), _bstr_t(invokeId), control,
                                                                         VARIANT_FALSE, &result));
        ASSERT_EQ(VARIANT_TRUE, result);
    }
    // The recorded notices with the code.
    size_t Notices(long code) {
        size_t count = 0;
        for (const uibench::Update& update : journal_.Updates())
            count += update.code == code ? 1 : 0;
        return count;
    }

    bench::FrameLog log_;
    bench::FrameContainerPtr container_;
    comkit::ComPtr<IDtm> dtm_;
    uibench::UpdateJournal journal_;
    uibench::ControlHolder controls_;
    LONG coreLocks_ = 0;  // the program's own COM objects and threads before the test
};

// A configured DTM (KavorFrameTest::CreateConfigured) and the bench's channel of the frame in this apartment, which
// the test gives the DTM. The teardown releases the DTM, then lets the channel's later answers end, takes its device
// away and has it forget the DTM's events object (a release into the events thread's apartment could wait for ever).
class KavorChannelTest : public KavorFrameTest {
protected:
    using Channel = comkit::Object<bench::CFrameCommunication>;

    void SetUp() override {
        KavorFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        CreateConfigured();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(S_OK, Channel::Create(channel_));
        channel_->SetLog(&log_);
    }
    void TearDown() override {
        Release();
        if (channel_ != nullptr) {
            channel_->JoinLaterAnswers();
            channel_->SetDevice(nullptr);
            channel_->ForgetEvents();
        }
        channel_ = nullptr;
        KavorFrameTest::TearDown();
    }

    comkit::ComPtr<Channel> channel_;
};

}  // namespace kavortest
