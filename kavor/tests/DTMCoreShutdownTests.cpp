// Kavor.DTMCore of Kavor.dll going offline and released under the bench's frame: a frame that calls the DTM back
// from inside its handler of OnPreparedToReleaseCommunication, a frame that drops the DTM inside a notice of its
// worker, the release of a DTM whose device never answers (or whose channel never answers the connect), a cancel
// while the upload waits for the device, the module kept loaded by its shutdown thread, and the release of a DTM
// that still holds the data-set lock.

#include <windows.h>
#include <ocidl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <winternl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include "FrameCommunication.h"
#include "FrameContainer.h"
#include "Kavor.h"
#include "KavorTestSupport.h"
#include "SimulatedHartDevice.h"
#include "comkit/comkit.h"
#include "fdt100.h"
#include "testkit/OwnWindows.h"
#include "testkit/Wait.h"
#include "testkit/Watchdog.h"

namespace {

using namespace kavortest;
using Channel = comkit::Object<bench::CFrameCommunication>;

// A configured DTM from Kavor.dll and the bench's channel of the frame in this apartment.
class KavorShutdown : public KavorChannelTest {
protected:
    void TearDown() override {
        container_->Script().inside = nullptr;
        KavorChannelTest::TearDown();
    }

    VARIANT_BOOL SetCommunication() {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->SetCommunication(static_cast<IFdtCommunication*>(channel_.Get()), &result));
        return result;
    }
    size_t Count(const wchar_t* prefix) { return log_.EntriesStartingWith(prefix).size(); }
    // The channel's requests of one method so far ("ConnectRequest", "TransactionRequest", ...).
    size_t Requests(const wchar_t* method) {
        size_t count = 0;
        for (const bench::RecordedDocument& document : channel_->Documents())
            count += document.method == method ? 1 : 0;
        return count;
    }
    // The DTM given the channel, which answers as the script says, and the frame's request of the upload "up",
    // which the DTM takes.
    void StartUploadOver(const bench::CommunicationScript& script) {
        channel_->SetScript(script);
        ASSERT_EQ(VARIANT_TRUE, SetCommunication());
        VARIANT_BOOL accepted = VARIANT_FALSE;
        ASSERT_EQ(S_OK, Face<IDtmOnlineParameter>()->UploadRequest(_bstr_t(L"up"), _bstr_t(L""), &accepted));
        ASSERT_EQ(VARIANT_TRUE, accepted);
    }
    // A channel that takes the connect request and never answers; an upload is under way and its worker waits
    // for the connect's answer.
    void UploadWaitingForASilentDevice() {
        bench::CommunicationScript script;
        script.connect = bench::Answer::Never;
        StartUploadOver(script);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(testkit::WaitUntil([&] { return Requests(L"ConnectRequest") > 0; }, "the upload's connect request"));
    }

    // For a test whose frame thread makes a DTM of its own: the fixture's DTM is let go and has ended, so that every
    // DTM of Kavor.dll alive is that thread's. `kavor` is Kavor.dll and `baseline` the loader's count of its load
    // references before (LoadCount), which nothing of a DTM holds any more once all of them have ended.
    void ReleaseTheFixturesDtm(HMODULE& kavor, int& baseline);

    // A Kavor device behind the channel, for the tests whose upload must get past the device's identification.
    SimDevice::CSimulatedHartDevice device_{SimDevice::KavorTable()};
};

// Far below the minute a request waits for the device that nobody shuts down, far above what the shutdown takes
// on a loaded machine (well under a second).
const ULONGLONG kPromptMs = 10000;

// Half the 5 s the release waited for the events object that the channel of an unanswered connect held: a release
// that ends the connect takes a few tens of milliseconds.
const ULONGLONG kAbortedConnectMs = 2500;

// The frame's Release of its last reference, timed.
ULONG TimedRelease(IDtm* dtm, ULONGLONG& took) {
    const ULONGLONG start = ::GetTickCount64();
    const ULONG left = dtm->Release();
    took = ::GetTickCount64() - start;
    return left;
}

// The loader's count of load references of a module (the loader's entry of it, as Wine keeps it): -1 when the
// module has no entry.
struct LoaderEntryStart {
    LIST_ENTRY links[3];
    void* base;
    void* entryPoint;
    ULONG size;
    UNICODE_STRING fullName;
    UNICODE_STRING baseName;
    ULONG flags;
    SHORT loadCount;
};
int LoadCount(HMODULE module) {
    using Find = NTSTATUS(NTAPI*)(const void*, void**);
    const auto find = reinterpret_cast<Find>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "LdrFindEntryForAddress")));
    void* entry = nullptr;
    if (module == nullptr || find == nullptr || find(module, &entry) != 0 || entry == nullptr)
        return -1;
    return static_cast<LoaderEntryStart*>(entry)->loadCount;
}

void KavorShutdown::ReleaseTheFixturesDtm(HMODULE& kavor, int& baseline) {
    kavor = ::GetModuleHandleW(L"Kavor.dll");
    ASSERT_NE(nullptr, kavor);
    baseline = LoadCount(kavor);
    Release();
    ASSERT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll", "the fixture's DTM to end"));
}

}  // namespace

// The frame's handler of OnPreparedToReleaseCommunication releases the communication and then releases the DTM or
// sets the communication again, on the frame's thread: the shutdown thread that sent the signal waits for the
// handler, so none of these calls may wait for that thread. The handler returns, and the DTM goes on as usual.
TEST_F(KavorShutdown, TheFramesHandlerOfTheShutdownSignalIsNotHeld) {
    for (const bool setAgain : {false, true}) {
        SCOPED_TRACE(setAgain ? "SetCommunication in the handler" : "PrepareToRelease in the handler");
        if (dtm_ == nullptr)
            CreateConfigured();
        ASSERT_EQ(VARIANT_TRUE, SetCommunication());
        VARIANT_BOOL released = VARIANT_FALSE;
        VARIANT_BOOL then = VARIANT_FALSE;
        bool returned = false;
        container_->Script().inside = [&](const std::wstring& method) {
            if (method != L"IDtmEvents::OnPreparedToReleaseCommunication" || returned)
                return;
            dtm_->ReleaseCommunication(&released);
            if (setAgain)
                dtm_->SetCommunication(static_cast<IFdtCommunication*>(channel_.Get()), &then);
            else
                dtm_->PrepareToRelease(&then);
            returned = true;
        };
        const size_t signals = Count(L"IDtmEvents::OnPreparedToReleaseCommunication");
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
        ASSERT_EQ(VARIANT_TRUE, result);
        ASSERT_TRUE(testkit::WaitUntil([&] { return returned; },
                                       "the frame's handler of OnPreparedToReleaseCommunication to return"));
        container_->Script().inside = nullptr;
        EXPECT_EQ(VARIANT_TRUE, released);
        EXPECT_EQ(VARIANT_TRUE, then);
        EXPECT_EQ(signals + 1, Count(L"IDtmEvents::OnPreparedToReleaseCommunication"));
        if (setAgain) {
            // Online again with a worker of its own: a second shutdown runs and signals as the first.
            ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
            ASSERT_EQ(VARIANT_TRUE, result);
            ASSERT_TRUE(testkit::WaitUntil(
                [&] { return Count(L"IDtmEvents::OnPreparedToReleaseCommunication") == signals + 2; },
                "the second OnPreparedToReleaseCommunication"));
            ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
            EXPECT_EQ(VARIANT_TRUE, result);
            ASSERT_TRUE(PrepareToReleaseAndWait());
        } else {
            ASSERT_TRUE(testkit::WaitUntil([&] { return PreparedToReleaseSignals(log_) > 0; }, "OnPreparedToRelease"));
        }
        dtm_ = nullptr;
        log_.Clear();
        // The shutdown thread, let go inside its signal, ends on its own; nothing of the DTM stays behind.
        ASSERT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll"));
    }
}

// A channel that takes the connect and never answers, an upload waiting for it: the frame's last Release without
// PrepareToRelease ends the wait at once (the DTM no longer waits out the minute it gives a slow device).
TEST_F(KavorShutdown, TheLastReleaseDoesNotWaitForASilentDevice) {
    UploadWaitingForASilentDevice();
    if (HasFatalFailure())
        return;
    // The frame lets go of the DTM's events object and of the DTM.
    channel_->ForgetEvents();
    IDtm* dtm = dtm_.Detach();
    const ULONGLONG start = ::GetTickCount64();
    dtm->Release();
    const ULONGLONG took = ::GetTickCount64() - start;
    std::printf("[ MEASURED ] the frame's last Release with an upload waiting for a silent device: %llu ms\n", took);
    EXPECT_LT(took, kPromptMs);
    ASSERT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll"));
}

// The frame lets go of the DTM while the communication's release waits for a device that answered the connect and
// then fell silent (the close of the connection waits for its disconnect answer): that Release is not the last one
// (the release's thread holds the DTM) and returns at once. Once the close's wait ends (here: the frame aborts the
// connection), the DTM signals and ends on its own thread, and nothing of it stays behind.
TEST_F(KavorShutdown, TheLastReleaseDuringTheCommunicationsReleaseDoesNotWaitForASilentDevice) {
    bench::CommunicationScript script;
    script.disconnect = bench::Answer::Never;
    // The upload identifies the device first (command 0). A device that fails it (or a release that stops that
    // read) makes the upload end the connection itself, and its disconnect would be the one that gets no answer.
    channel_->SetDevice(&device_);
    StartUploadOver(script);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(testkit::WaitUntil([&] { return Requests(L"TransactionRequest") > 1; },
                                   "the upload's data exchange after the identification: the DTM is connected"));
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(testkit::WaitUntil([&] { return Requests(L"DisconnectRequest") > 0; },
                                   "the close's disconnect request, which the device never answers"));
    const DWORD events = channel_->EventsCookie();
    ASSERT_NE(0u, events);
    ASSERT_EQ(0u, Requests(L"Abort")) << "the close's wait for the device ended early";
    IDtm* dtm = dtm_.Detach();
    ULONGLONG took = 0;
    const ULONG left = TimedRelease(dtm, took);
    std::printf("[ MEASURED ] the frame's last Release while the close waits for a silent device: %llu ms, "
                "%lu references left\n", took, left);
    EXPECT_GT(left, 0u) << "the shutdown thread holds the DTM";
    EXPECT_LT(took, kPromptMs);
    EXPECT_EQ(0u, Count(L"IDtmEvents::OnPreparedToReleaseCommunication"));
    // The connection is lost: the close's wait ends, the shutdown signals, and its release is the DTM's last.
    EXPECT_EQ(S_OK, bench::CFrameCommunication::SendAbort(events, script.reference));
    ASSERT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll"));
    EXPECT_EQ(1u, Count(L"IDtmEvents::OnPreparedToReleaseCommunication"));
}

// The same upload, the orderly way: PrepareToReleaseCommunication ends the wait at once, the upload ends as a
// failed transfer and the frame gets its signal promptly; the DTM is released as usual.
TEST_F(KavorShutdown, TheShutdownDoesNotWaitForASilentDevice) {
    container_->AttachDtm(dtm_.Get());  // the frame saves on the DTM's request (and then lets the lock go)
    UploadWaitingForASilentDevice();
    if (HasFatalFailure())
        return;
    VARIANT_BOOL result = VARIANT_FALSE;
    const ULONGLONG start = ::GetTickCount64();
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(testkit::WaitUntil([&] { return Count(L"IDtmEvents::OnPreparedToReleaseCommunication") > 0; },
                                   "OnPreparedToReleaseCommunication"));
    const ULONGLONG took = ::GetTickCount64() - start;
    std::printf("[ MEASURED ] PrepareToReleaseCommunication to its signal with an upload waiting for a silent "
                "device: %llu ms\n", took);
    EXPECT_LT(took, kPromptMs);
    EXPECT_EQ((std::vector<std::wstring>{L"IDtmEvents::OnUploadFinished(\"up\", FALSE)"}),
              log_.EntriesStartingWith(L"IDtmEvents::OnUploadFinished"));
    EXPECT_EQ(Count(L"IFdtContainer::LockDataSet"), Count(L"IFdtContainer::UnlockDataSet"));
    container_->AttachDtm(nullptr);
    ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    channel_->ForgetEvents();
    ASSERT_TRUE(PrepareToReleaseAndWait());
}

// A holder of the DTM keeps the data-set lock up to the release: the DTM gives it back to the frame before it
// signals OnPreparedToRelease, and from that signal on (the frame may drop the DTM there) no call of the DTM
// reaches the frame, up to the end of everything the DTM ran.
TEST_F(KavorShutdown, NoFrameCallFollowsOnPreparedToReleaseAlsoWithTheLockHeld) {
    VARIANT_BOOL locked = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Face<IDTMBaseServices>()->LockDataSet(&locked));
    ASSERT_EQ(VARIANT_TRUE, locked);
    ASSERT_EQ(1u, Count(L"IFdtContainer::LockDataSet"));
    ASSERT_TRUE(PrepareToReleaseAndWait());
    dtm_ = nullptr;
    ASSERT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll"));
    const std::vector<std::wstring> entries = log_.Entries();
    size_t signal = entries.size();
    for (size_t i = 0; i < entries.size() && signal == entries.size(); ++i)
        if (entries[i].compare(0, 33, L"IDtmEvents::OnPreparedToRelease(\"") == 0)
            signal = i;
    ASSERT_LT(signal, entries.size());
    EXPECT_EQ(1u, Count(L"IFdtContainer::UnlockDataSet"));
    for (size_t i = signal + 1; i < entries.size(); ++i)
        ADD_FAILURE() << "a frame call after OnPreparedToRelease: " << Narrow(entries[i]);
}

// The frame drops its last reference inside a notice that the command worker sends (the channel refuses the connect,
// so the upload fails at once): the worker's own entry then holds the last reference, and its release must not tear
// the DTM down on the worker (the teardown waits for the worker). Everything of the DTM ends: its threads, its
// references to the frame, its hold on the module.
TEST_F(KavorShutdown, TheFramesLastReleaseInsideANoticeOfTheWorkerEndsEverything) {
    for (const wchar_t* notice :
         {L"IDtmEvents::OnUploadFinished", L"IDtmEvents::OnErrorMessage", L"IDtmEvents::OnProgress"}) {
        SCOPED_TRACE(Narrow(notice));
        if (dtm_ == nullptr)
            CreateConfigured();
        bench::CommunicationScript script;
        script.connect = bench::Answer::Refuse;
        ULONG left = 0;
        bool dropped = false;
        container_->Script().inside = [&](const std::wstring& method) {
            if (dropped || method != notice)
                return;
            dropped = true;
            left = dtm_.Detach()->Release();
        };
        StartUploadOver(script);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(testkit::WaitUntil([&] { return dropped; }, "the frame's handler that drops the DTM"));
        EXPECT_GT(left, 0u) << "the worker's entry holds the DTM";
        ASSERT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll", "everything of the DTM to end"));
        container_->Script().inside = nullptr;
        log_.Clear();
    }
}

// The same while the frame's thread is busy and does not serve calls: the worker's notice waits for it, the frame
// drops its last reference meanwhile (the worker's entry holds the DTM), and only then serves the notice.
TEST_F(KavorShutdown, TheFramesLastReleaseWhileANoticeOfTheWorkerWaitsForItEndsEverything) {
    bench::CommunicationScript script;
    script.connect = bench::Answer::Refuse;
    StartUploadOver(script);
    if (HasFatalFailure())
        return;
    // The upload's progress closes after the refused connect; the worker's next call is its error message.
    ASSERT_TRUE(testkit::WaitUntil(
        [&] {
            for (const std::wstring& entry : log_.EntriesStartingWith(L"IDtmEvents::OnProgress("))
                if (entry.find(L", 100, ") != std::wstring::npos)
                    return true;
            return false;
        },
        "the upload's progress closed", testkit::kWaitLimitMs, testkit::Serve::OneAtATime));
    ASSERT_TRUE(testkit::WaitForAnIncomingCall("the worker's next notice"));
    const ULONG left = dtm_.Detach()->Release();
    std::printf("[ MEASURED ] the frame's last Release while a notice of the worker waits: %lu references left\n",
                left);
    EXPECT_GT(left, 0u) << "the worker's entry holds the DTM";
    ASSERT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll", "everything of the DTM to end"));
    EXPECT_EQ((std::vector<std::wstring>{L"IDtmEvents::OnUploadFinished(\"up\", FALSE)"}),
              log_.EntriesStartingWith(L"IDtmEvents::OnUploadFinished"));
}

// A channel that takes the connect and never answers it, and keeps its events object until the connect is ended:
// the DTM's shutdown and its teardown abort the unanswered connect with the channel, as they abort an open
// connection, so that the channel lets go of the DTM's events object and the release does not wait for it.
TEST_F(KavorShutdown, AConnectTheChannelNeverAnsweredIsAbortedAndHoldsNoRelease) {
    // The teardown: the frame's last Release, without PrepareToRelease.
    UploadWaitingForASilentDevice();
    if (HasFatalFailure())
        return;
    ULONGLONG took = 0;
    IDtm* dtm = dtm_.Detach();
    TimedRelease(dtm, took);
    const ULONGLONG start = ::GetTickCount64() - took;
    ASSERT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll"));
    std::printf("[ MEASURED ] the frame's last Release with a connect never answered: %llu ms (all ended after %llu ms)\n",
                took, ::GetTickCount64() - start);
    EXPECT_EQ(1u, Count(L"IFdtCommunication::Abort"));
    EXPECT_EQ(0u, channel_->EventsCookie()) << "the channel still holds the DTM's events object";
    EXPECT_LT(took, kAbortedConnectMs);

    // The shutdown: PrepareToReleaseCommunication, then the release.
    log_.Clear();
    channel_->ClearDocuments();
    CreateConfigured();
    UploadWaitingForASilentDevice();
    if (HasFatalFailure())
        return;
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(testkit::WaitUntil([&] { return Count(L"IDtmEvents::OnPreparedToReleaseCommunication") > 0; },
                                   "OnPreparedToReleaseCommunication"));
    EXPECT_EQ(1u, Count(L"IFdtCommunication::Abort"));
    EXPECT_EQ(0u, channel_->EventsCookie()) << "the channel still holds the DTM's events object";
    ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
    dtm = dtm_.Detach();
    TimedRelease(dtm, took);
    std::printf("[ MEASURED ] the frame's last Release after the shutdown, connect never answered: %llu ms\n", took);
    EXPECT_LT(took, kAbortedConnectMs);
    ASSERT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll"));
}

namespace {

// A thread of the frame: an apartment of its own with its container and DTMs of Kavor.dll, each online over a
// channel of its own that takes the upload's connect and never answers it. On the go it releases its DTMs, then
// serves its apartment until it is let go; it keeps what it saw for the test.
class FrameThread {
public:
    explicit FrameThread(int dtms)
        : ready_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          go_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          released_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          finish_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this, dtms] { Run(dtms); });
    }
    ~FrameThread() {
        ::SetEvent(go_);
        ::SetEvent(finish_);
        if (thread_.joinable())
            thread_.join();
        for (HANDLE event : {ready_, go_, released_, finish_})
            ::CloseHandle(event);
    }
    FrameThread(const FrameThread&) = delete;
    FrameThread& operator=(const FrameThread&) = delete;

    HANDLE Ready() const { return ready_; }
    HANDLE Released() const { return released_; }
    void Go() { ::SetEvent(go_); }
    // Lets the thread end, once everything of the DTMs has ended; answers the channels that still hold the DTM's
    // events object.
    size_t Finish() {
        ::SetEvent(finish_);
        thread_.join();
        return holding_;
    }
    bool online = false;       // every DTM online with its connect requested
    ULONGLONG releaseMs = 0;   // the release of all its DTMs

private:
    // Serves the apartment until the event is set.
    static void ServeUntil(HANDLE event) {
        while (::MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
            testkit::DispatchMessages();
    }
    void Run(int dtms) {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            bench::FrameLog log;
            bench::FrameContainerPtr container;
            std::vector<comkit::ComPtr<IDtm>> held;
            std::vector<comkit::ComPtr<Channel>> channels;
            online = bench::CFrameContainer::Create(&log, container) == S_OK;
            for (int i = 0; i < dtms && online; ++i) {
                comkit::ComPtr<IDtm> dtm;
                comkit::ComPtr<IPersistStreamInit> persist;
                comkit::ComPtr<IDtmOnlineParameter> onlineParameter;
                comkit::ComPtr<Channel> channel;
                VARIANT_BOOL ok = VARIANT_TRUE;
                VARIANT_BOOL step = VARIANT_FALSE;
                bench::CommunicationScript script;
                script.connect = bench::Answer::Never;
                online = ::CoCreateInstance(CLSID_DTMCore, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                                            reinterpret_cast<void**>(dtm.GetAddressOf())) == S_OK &&
                         dtm->QueryInterface(__uuidof(IPersistStreamInit),
                                             reinterpret_cast<void**>(persist.GetAddressOf())) == S_OK &&
                         persist->InitNew() == S_OK && Channel::Create(channel) == S_OK;
                if (!online)
                    break;
                channel->SetLog(&log);
                channel->SetScript(script);
                channels.push_back(channel);
                dtm->Environment(_bstr_t(L"DTM_1"), container.Get(), &step);
                ok = step == VARIANT_TRUE ? ok : VARIANT_FALSE;
                dtm->InitNew(_bstr_t(DeviceType(L"Kavor").c_str()), &step);
                ok = step == VARIANT_TRUE ? ok : VARIANT_FALSE;
                dtm->Config(_bstr_t(UserInformation()), &step);
                ok = step == VARIANT_TRUE ? ok : VARIANT_FALSE;
                dtm->SetCommunication(static_cast<IFdtCommunication*>(channel.Get()), &step);
                ok = step == VARIANT_TRUE ? ok : VARIANT_FALSE;
                online = ok == VARIANT_TRUE &&
                         dtm->QueryInterface(__uuidof(IDtmOnlineParameter),
                                             reinterpret_cast<void**>(onlineParameter.GetAddressOf())) == S_OK &&
                         onlineParameter->UploadRequest(_bstr_t(L"up"), _bstr_t(L""), &step) == S_OK &&
                         step == VARIANT_TRUE;
                held.push_back(dtm);
                testkit::TestStep();  // a DTM made is a step of the test, on whichever frame thread made it
            }
            const auto connecting = [&] {
                for (const comkit::ComPtr<Channel>& channel : channels) {
                    size_t connects = 0;
                    for (const bench::RecordedDocument& document : channel->Documents())
                        connects += document.method == L"ConnectRequest" ? 1 : 0;
                    if (connects == 0)
                        return false;
                }
                return true;
            };
            online = online && testkit::PumpUntil(connecting, testkit::LimitOfAWait(testkit::kWaitLimitMs));
            ::SetEvent(ready_);
            ServeUntil(go_);
            const ULONGLONG start = ::GetTickCount64();
            for (comkit::ComPtr<IDtm>& dtm : held) {
                dtm = nullptr;
                testkit::TestStep();
            }
            held.clear();
            releaseMs = ::GetTickCount64() - start;
            ::SetEvent(released_);
            ServeUntil(finish_);
            for (const comkit::ComPtr<Channel>& channel : channels) {
                holding_ += channel->EventsCookie() != 0 ? 1 : 0;
                channel->JoinLaterAnswers();
                channel->ForgetEvents();
            }
        }
        ::CoUninitialize();
    }

    HANDLE ready_;
    HANDLE go_;
    HANDLE released_;
    HANDLE finish_;
    size_t holding_ = 0;
    std::thread thread_;
};

}  // namespace

// Twenty DTMs whose channels never answer their connects, held by four threads of the frame and released by them
// together: each release ends its connect with its channel, none waits for its events object, and the releases on
// one thread do not wait for those on another.
// Not run with the others: ctest runs it alone in a process (kavor_core_many_dtms). Its DTMs' threads export
// interfaces from a good part of the apartments Wine serves in a process's life (testkit/ApartmentBudget.h).
TEST_F(KavorShutdown, DISABLED_TwentyDTMsWithConnectsNeverAnsweredAreReleasedTogetherPromptly) {
    Release();  // the fixture's own DTM: every DTM of Kavor.dll alive is one of the twenty
    const int threads = 4;
    std::vector<std::unique_ptr<FrameThread>> frame;
    for (int i = 0; i < threads; ++i)
        frame.push_back(std::make_unique<FrameThread>(20 / threads));
    for (const std::unique_ptr<FrameThread>& thread : frame)
        ASSERT_TRUE(testkit::WaitForHandle(thread->Ready(), "a frame thread's DTMs online, their connects requested"));
    for (const std::unique_ptr<FrameThread>& thread : frame)
        ASSERT_TRUE(thread->online) << "a frame thread's DTMs did not go online";
    const ULONGLONG start = ::GetTickCount64();
    for (const std::unique_ptr<FrameThread>& thread : frame)
        thread->Go();
    for (const std::unique_ptr<FrameThread>& thread : frame)
        ASSERT_TRUE(testkit::WaitForHandle(thread->Released(), "a frame thread's release of its DTMs"));
    const ULONGLONG released = ::GetTickCount64() - start;
    ASSERT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll", "the twenty DTMs to end", 4 * testkit::kWaitLimitMs));
    const ULONGLONG ended = ::GetTickCount64() - start;
    ULONGLONG slowest = 0;
    size_t holding = 0;
    for (const std::unique_ptr<FrameThread>& thread : frame) {
        slowest = thread->releaseMs > slowest ? thread->releaseMs : slowest;
        holding += thread->Finish();
    }
    std::printf("[ MEASURED ] 20 DTMs with connects never answered, released by %d threads together: released in "
                "%llu ms (the slowest thread's releases %llu ms), all ended after %llu ms\n",
                threads, released, slowest, ended);
    // Well under the 5 s a release waited for each events object.
    EXPECT_LT(ended, 20000u);
    EXPECT_EQ(0u, holding) << "channels still hold their DTM's events object";
}

// The frame cancels an upload that waits for a device that does not answer its connect: the wait ends at once and
// the upload ends cancelled (the progress closes, the data set is let go; no finished event, no error message).
TEST_F(KavorShutdown, CancelEndsAnUploadThatWaitsForASilentDevice) {
    container_->AttachDtm(dtm_.Get());  // the frame saves on the DTM's request (and then lets the lock go)
    UploadWaitingForASilentDevice();
    if (HasFatalFailure())
        return;
    VARIANT_BOOL done = VARIANT_FALSE;
    const ULONGLONG start = ::GetTickCount64();
    ASSERT_EQ(S_OK, Face<IDtmOnlineParameter>()->Cancel(_bstr_t(L"up"), &done));
    EXPECT_EQ(VARIANT_TRUE, done);
    const bool ended = testkit::WaitUntil(
        [&] {
            return Count(L"IFdtContainer::LockDataSet") > 0 &&
                   Count(L"IFdtContainer::UnlockDataSet") == Count(L"IFdtContainer::LockDataSet");
        },
        "the cancelled upload's end (its data-set lock given back)");
    container_->AttachDtm(nullptr);
    ASSERT_TRUE(ended);
    const ULONGLONG took = ::GetTickCount64() - start;
    std::printf("[ MEASURED ] Cancel to the end of an upload waiting for a silent device: %llu ms\n", took);
    EXPECT_LT(took, kPromptMs);
    EXPECT_EQ(0u, Count(L"IDtmEvents::OnUploadFinished"));
    EXPECT_EQ(0u, Count(L"IDtmEvents::OnErrorMessage"));
    EXPECT_EQ(0u, Count(L"IFdtCommunication::Abort")) << "a connect given up is only given up";
}

// Kavor.dll's shutdown thread may outlive every wait for it (the frame may drop the DTM inside its signal): it keeps
// the module loaded by a load reference of its own, so that a frame that frees unused libraries as soon as
// DllCanUnloadNow allows never unloads code under it; the reference goes with the thread.
TEST_F(KavorShutdown, TheShutdownThreadKeepsKavorDllLoadedToItsEnd) {
    const HMODULE kavor = ::GetModuleHandleW(L"Kavor.dll");
    ASSERT_NE(nullptr, kavor);
    ASSERT_EQ(VARIANT_TRUE, SetCommunication());
    // The frame's own load reference, let go as soon as DllCanUnloadNow allows (as CoFreeUnusedLibraries would;
    // that call itself would unload the bench's other servers under the later tests). The loader's count moves
    // with it.
    const int unheld = LoadCount(kavor);
    HMODULE own = nullptr;
    ASSERT_TRUE(::GetModuleHandleExW(0, L"Kavor.dll", &own));
    const int before = LoadCount(kavor);
    ASSERT_EQ(unheld + 1, before) << "the loader's count cannot be read here";
    int during = -1;
    bool signalled = false;
    container_->Script().inside = [&](const std::wstring& method) {
        if (method != L"IDtmEvents::OnPreparedToReleaseCommunication" || signalled)
            return;
        // The shutdown thread waits for this handler: the frame drops the DTM here, the thread's release is the last.
        signalled = true;
        during = LoadCount(kavor);
        VARIANT_BOOL released = VARIANT_FALSE;
        dtm_->ReleaseCommunication(&released);
        dtm_ = nullptr;
    };
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(testkit::WaitUntil([&] { return signalled; }, "OnPreparedToReleaseCommunication"));
    container_->Script().inside = nullptr;
    // The command worker's own reference, counted in `before`, has gone with the worker, which the shutdown thread
    // stopped before its signal.
    EXPECT_EQ(before, during) << "the shutdown thread's own load reference to Kavor.dll";
    const bool unloadable =
        testkit::WaitUntilModuleCanUnload(L"Kavor.dll");
    ::FreeLibrary(own);
    ASSERT_TRUE(unloadable);
    // The frame's reference, the events thread's, the worker's and the shutdown thread's have gone. (Under Wine the type library
    // cache keeps Kavor.dll loaded.)
    EXPECT_TRUE(testkit::WaitUntil([&] { return LoadCount(kavor) <= before - 2; },
                                   "the load references of Kavor.dll's threads to go"));
}

namespace {

// A DTM whose channel took the upload's connect, then ended the connection itself (OnAbort) and keeps the events
// object, as a frame may: the upload ends FALSE and the DTM neither aborts nor disconnects. The DTM then goes the
// orderly way (PrepareToReleaseCommunication, ReleaseCommunication, PrepareToRelease) and the frame holds its last
// reference.
void EndedByTheChannel(IDtm* dtm, Channel& channel, bench::FrameLog& log) {
    ASSERT_TRUE(testkit::WaitUntil([&] { return channel.EventsCookie() != 0; }, "the upload's connect request"));
    EXPECT_EQ(S_OK, bench::CFrameCommunication::SendAbort(channel.EventsCookie(), L""));
    ASSERT_TRUE(testkit::WaitUntil([&] { return !log.EntriesStartingWith(L"IDtmEvents::OnUploadFinished").empty(); },
                                   "the upload's end"));
    EXPECT_EQ((std::vector<std::wstring>{L"IDtmEvents::OnUploadFinished(\"up\", FALSE)"}),
              log.EntriesStartingWith(L"IDtmEvents::OnUploadFinished"));
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm->PrepareToReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(testkit::WaitUntil(
        [&] { return !log.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").empty(); },
        "OnPreparedToReleaseCommunication"));
    ASSERT_EQ(S_OK, dtm->ReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(PrepareToRelease(dtm, log));
}

// The release of twenty such DTMs, one after another, is well under the 5 s that each waited.
const ULONGLONG kTwentyEndedMs = 10000;

}  // namespace

// The channel ended the connection itself and keeps the DTM's events object: the frame's last Release does not wait
// for the frame to let go of that object (only the frame can), it returns at once; the DTM's events thread ends by
// itself once the frame lets go (or after its own wait).
TEST_F(KavorShutdown, TheLastReleaseDoesNotWaitForAnEventsObjectTheChannelKeeps) {
    bench::CommunicationScript script;
    script.connect = bench::Answer::Never;
    StartUploadOver(script);
    if (HasFatalFailure())
        return;
    EndedByTheChannel(dtm_.Get(), *channel_.Get(), log_);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(0u, Requests(L"Abort"));
    EXPECT_EQ(0u, Requests(L"DisconnectRequest"));
    ASSERT_NE(0u, channel_->EventsCookie()) << "the channel keeps the events object";
    ULONGLONG took = 0;
    TimedRelease(dtm_.Detach(), took);
    std::printf("[ MEASURED ] the frame's last Release, the channel keeping the events object: %llu ms\n", took);
    EXPECT_LT(took, kAbortedConnectMs);
    // The events thread waits for the frame by the clock (10 s): the frame lets go well within it, into a live
    // apartment.
    channel_->ForgetEvents();
    ASSERT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll"));
}

// Twenty DTMs whose channels ended their connections and keep their events objects, released by the frame one
// after another. Not run with the others: ctest runs it alone in a process (kavor_core_many_ended_dtms), as the
// twenty DTMs' events threads use a good part of the apartments Wine serves a process.
TEST_F(KavorShutdown, DISABLED_TwentyDTMsWhoseChannelsKeepTheirEventsObjectsAreReleasedPromptly) {
    std::vector<comkit::ComPtr<IDtm>> dtms;
    std::vector<comkit::ComPtr<Channel>> channels;
    for (int i = 0; i < 20; ++i) {
        if (dtm_ == nullptr)
            CreateConfigured();
        ASSERT_EQ(S_OK, Channel::Create(channel_));
        channel_->SetLog(&log_);
        bench::CommunicationScript script;
        script.connect = bench::Answer::Never;
        StartUploadOver(script);
        if (HasFatalFailure())
            return;
        EndedByTheChannel(dtm_.Get(), *channel_.Get(), log_);
        if (HasFatalFailure())
            return;
        // The channel keeps the events object for good: it never lets go of it, so that nothing of the frame calls
        // into an events thread that has ended (a release into its apartment could wait for ever).
        channel_->AbandonEvents();
        log_.Clear();
        dtms.push_back(dtm_);
        channels.push_back(channel_);
        dtm_ = nullptr;
        testkit::TestStep();  // each DTM made is a step of the test, and each released
    }
    channel_ = nullptr;
    const ULONGLONG start = ::GetTickCount64();
    for (comkit::ComPtr<IDtm>& dtm : dtms) {
        dtm = nullptr;
        testkit::TestStep();
    }
    const ULONGLONG released = ::GetTickCount64() - start;
    std::printf("[ MEASURED ] 20 DTMs whose channels keep their events objects: released in %llu ms\n", released);
    EXPECT_LT(released, kTwentyEndedMs);
    // Each events thread ends by itself after its wait for the frame.
    ASSERT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll"));
}

namespace {

// How a frame's thread lets go of the DTM it made and then ends without a message loop.
struct EndedFrameCase {
    const char* name;
    // Online over an idle channel, then PrepareToReleaseCommunication, the DTM dropped inside the frame's handler of
    // OnPreparedToReleaseCommunication (the shutdown thread's release is the last); else PrepareToRelease and the DTM
    // dropped at once (the DTM holds itself until its release has run).
    bool online;
    bool uninitialize;  // CoUninitialize before the thread ends
};

// The class of the DTM's decoupler window.
const wchar_t kKavorWindowClass[] = L"Kavor.MessageDecoupler";

// A message for one of Kavor.dll's windows waits in this thread's queue.
bool KavorMessageQueued() {
    MSG message = {};
    if (!::PeekMessageW(&message, nullptr, WM_APP, 0xBFFF, PM_NOREMOVE | PM_NOYIELD))
        return false;
    wchar_t name[64] = {};
    return ::GetClassNameW(message.hwnd, name, 64) > 0 && std::wstring(name) == kKavorWindowClass;
}

// The threads of this process.
std::vector<DWORD> ThreadsOfThisProcess() {
    std::vector<DWORD> threads;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return threads;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId())
            threads.push_back(entry.th32ThreadID);
    ::CloseHandle(snapshot);
    return threads;
}

// The threads that a call started: those alive after it that were not before, as handles to wait on (one that has
// ended already is left out).
std::vector<HANDLE> ThreadsStartedBy(const std::function<void()>& call) {
    const std::vector<DWORD> before = ThreadsOfThisProcess();
    call();
    std::vector<HANDLE> started;
    for (const DWORD id : ThreadsOfThisProcess())
        if (std::find(before.begin(), before.end(), id) == before.end())
            if (const HANDLE thread = ::OpenThread(SYNCHRONIZE, FALSE, id))
                started.push_back(thread);
    return started;
}

bool AllEnded(const std::vector<HANDLE>& threads) {
    for (const HANDLE thread : threads)
        if (::WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
            return false;
    return true;
}

// Serves the calls into this apartment as CoWaitForMultipleHandles does, dispatching no other message, until the
// condition holds; false when it still does not after the limit of a wait (bounded by the watchdog's).
bool ServeCallsOnlyUntil(const std::function<bool()>& condition) {
    HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const DWORD limitMs = testkit::LimitOfAWait(testkit::kWaitLimitMs);
    const ULONGLONG start = ::GetTickCount64();
    bool holds = condition();
    while (!holds && ::GetTickCount64() - start < limitMs) {
        DWORD index = 0;
        ::CoWaitForMultipleHandles(0, 10, 1, &never, &index);
        holds = condition();
    }
    ::CloseHandle(never);
    return holds;
}

// On a frame's thread of a test: its container and a DTM of Kavor.dll made and configured, as a frame makes one.
// False when a step did not answer as expected.
bool MakeConfiguredDtm(bench::FrameLog* log, bench::FrameContainerPtr& container, comkit::ComPtr<IDtm>& dtm) {
    comkit::ComPtr<IPersistStreamInit> persist;
    VARIANT_BOOL step = VARIANT_FALSE;
    bool ok = bench::CFrameContainer::Create(log, container) == S_OK &&
              ::CoCreateInstance(CLSID_DTMCore, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                                 reinterpret_cast<void**>(dtm.GetAddressOf())) == S_OK &&
              dtm->QueryInterface(__uuidof(IPersistStreamInit), reinterpret_cast<void**>(persist.GetAddressOf())) ==
                  S_OK &&
              persist->InitNew() == S_OK;
    const auto stepOk = [&](HRESULT hr) { ok = ok && hr == S_OK && step == VARIANT_TRUE; };
    if (ok) {
        stepOk(dtm->Environment(_bstr_t(L"DTM_1"), container.Get(), &step));
        stepOk(dtm->InitNew(_bstr_t(DeviceType(L"Kavor").c_str()), &step));
        stepOk(dtm->Config(_bstr_t(UserInformation()), &step));
    }
    return ok;
}

// The frame's thread: an apartment of its own with its container, a DTM of Kavor.dll made, configured and (online)
// given an idle channel of the bench; it lets go of the DTM as the case says, then serves COM calls only (no message
// loop) until something of the DTM waits in its queue for the DTM's window, and ends.
struct EndedFrameThread {
    EndedFrameThread(const EndedFrameCase& how, bench::FrameLog* log) : how(how), log(log) {}

    const EndedFrameCase how;
    bench::FrameLog* const log;
    bool ready = false;        // every step up to the drop answered as expected
    ULONG left = 0;            // the frame's Release of its last reference answered this
    bool messageQueued = false;
    std::vector<HANDLE> shutdown;  // online: the threads PrepareToReleaseCommunication started

    static DWORD WINAPI Run(void* self) {
        static_cast<EndedFrameThread*>(self)->Body();
        return 0;
    }
    void Body() {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            bench::FrameContainerPtr container;
            comkit::ComPtr<IDtm> dtm;
            comkit::ComPtr<Channel> channel;
            VARIANT_BOOL step = VARIANT_FALSE;
            bool ok = MakeConfiguredDtm(log, container, dtm);
            const auto stepOk = [&](HRESULT hr) { ok = ok && hr == S_OK && step == VARIANT_TRUE; };
            if (ok && how.online) {
                ok = Channel::Create(channel) == S_OK;
                if (ok) {
                    channel->SetLog(log);
                    stepOk(dtm->SetCommunication(static_cast<IFdtCommunication*>(channel.Get()), &step));
                }
                bool dropped = false;
                container->Script().inside = [&](const std::wstring& method) {
                    if (method != L"IDtmEvents::OnPreparedToReleaseCommunication" || dropped)
                        return;
                    dropped = true;
                    left = dtm.Detach()->Release();
                };
                // The shutdown thread, among the threads the request starts.
                if (ok)
                    shutdown = ThreadsStartedBy([&] { stepOk(dtm->PrepareToReleaseCommunication(&step)); });
                ok = ok && ServeCallsOnlyUntil([&] { return dropped; });
                container->Script().inside = nullptr;
            } else if (ok) {
                stepOk(dtm->PrepareToRelease(&step));
                left = dtm.Detach()->Release();
            }
            ready = ok;
            // Online, the shutdown thread's last call into this apartment, the release of the frame's interface
            // that carried the signal, may follow what it handed to the DTM's window: this apartment serves it
            // before it ends (a release into an apartment that has ended can wait for ever under Wine).
            messageQueued = ok && ServeCallsOnlyUntil([&] { return KavorMessageQueued() && AllEnded(shutdown); });
            for (const HANDLE thread : shutdown)
                ::CloseHandle(thread);
            // The frame's channel lets go of the DTM's events object while this apartment still serves it (a release
            // into an apartment that has ended can wait for ever).
            if (channel != nullptr)
                channel->ForgetEvents();
            dtm = nullptr;
        }
        if (how.uninitialize)
            ::CoUninitialize();
    }
};

}  // namespace

// The frame made the DTM on a thread that lets go of it and then ends without serving its window: a release or the
// close that the DTM handed to its window while the thread still lived is not lost with the thread's queue. The
// shutdown thread's last release (online) and the deferred release after PrepareToRelease run once the thread has
// ended: everything of the DTM ends, DllCanUnloadNow answers S_OK and the threads that hold Kavor.dll are gone, with
// and without the thread's CoUninitialize.
TEST_F(KavorShutdown, WhatTheDtmHandedToItsWindowRunsOnceTheFramesThreadHasEnded) {
    HMODULE kavor = nullptr;
    int baseline = 0;
    ReleaseTheFixturesDtm(kavor, baseline);
    if (HasFatalFailure())
        return;
    const EndedFrameCase cases[] = {
        {"online, dropped inside the shutdown signal, CoUninitialize", true, true},
        {"online, dropped inside the shutdown signal, no CoUninitialize", true, false},
        {"PrepareToRelease, dropped at once, CoUninitialize", false, true},
        {"PrepareToRelease, dropped at once, no CoUninitialize", false, false},
    };
    for (const EndedFrameCase& how : cases) {
        SCOPED_TRACE(how.name);
        bench::FrameLog log;
        EndedFrameThread frame{how, &log};
        const HANDLE thread = ::CreateThread(nullptr, 0, &EndedFrameThread::Run, &frame, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        const bool ended = testkit::WaitForHandle(thread, "the frame's thread to end");
        ::CloseHandle(thread);
        ASSERT_TRUE(ended);
        const ULONGLONG start = ::GetTickCount64();
        ASSERT_TRUE(frame.ready) << "the frame's thread could not make, configure and drop its DTM";
        EXPECT_GE(frame.left, 1u) << "the frame's release was the last one";
        EXPECT_TRUE(frame.messageQueued) << "nothing of the DTM waited in the thread's queue when it ended";
        const bool unloadable =
            testkit::WaitUntilModuleCanUnload(L"Kavor.dll");
        const ULONGLONG took = ::GetTickCount64() - start;
        std::printf("[ MEASURED ] %s: DllCanUnloadNow S_OK %llu ms after the frame's thread ended\n", how.name, took);
        ASSERT_TRUE(unloadable);
        EXPECT_LT(took, kPromptMs);
        ASSERT_TRUE(testkit::WaitUntil([&] { return LoadCount(kavor) <= baseline; },
                                       "the threads that hold Kavor.dll to end"));
    }
}

namespace {

// Dispatches the messages of one window of this thread only, never a call of another apartment, until the event is
// set; false when it is not within twice the limit of a wait (bounded by the watchdog's).
bool ServeOnlyTheWindowUntil(HWND window, HANDLE event) {
    const ULONGLONG limitMs = testkit::LimitOfAWait(2 * testkit::kWaitLimitMs);
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        const ULONGLONG elapsed = ::GetTickCount64() - start;
        if (elapsed >= limitMs)
            return false;
        // Without MWMO_INPUTAVAILABLE: a call left in the queue does not wake it again, a new message does.
        const DWORD woke = ::MsgWaitForMultipleObjectsEx(
            1, &event, static_cast<DWORD>(limitMs - elapsed), QS_ALLINPUT, 0);
        if (woke == WAIT_OBJECT_0)
            return true;
        if (woke != WAIT_OBJECT_0 + 1)
            return false;
    }
}

// A call of another apartment waits in this thread's queue.
bool ACallWaits() {
    MSG message;
    if (!::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD))
        return false;
    wchar_t name[64] = {};
    return message.hwnd != nullptr && ::GetClassNameW(message.hwnd, name, 64) > 0 &&
           std::wstring(name).compare(0, 21, L"OleMainThreadWndClass") == 0;
}

// The frame's thread: an online DTM of Kavor.dll made in an apartment of its own; the frame drops it inside its
// handler of OnPreparedToReleaseCommunication and lets go of the DTM's events object there. From the handler's
// return on it serves the DTM's window, but no call of another apartment, until the test has looked; then it
// serves everything until the threads that hold Kavor.dll have ended.
struct SilentFrameThread {
    bench::FrameLog* log;
    HMODULE kavor;
    int baseline;
    HANDLE dropped;  // set once the handler has returned (or the set-up failed)
    HANDLE looked;   // set by the test
    bool ready = false;
    bool callWaited = false;  // when the test had looked, a call of another apartment still waited
    bool ended = false;

    static DWORD WINAPI Run(void* self) {
        static_cast<SilentFrameThread*>(self)->Body();
        return 0;
    }
    void Body() {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            bench::FrameContainerPtr container;
            comkit::ComPtr<IDtm> dtm;
            comkit::ComPtr<Channel> channel;
            VARIANT_BOOL step = VARIANT_FALSE;
            bool ok = MakeConfiguredDtm(log, container, dtm) && Channel::Create(channel) == S_OK;
            const auto stepOk = [&](HRESULT hr) { ok = ok && hr == S_OK && step == VARIANT_TRUE; };
            if (ok) {
                channel->SetLog(log);
                stepOk(dtm->SetCommunication(static_cast<IFdtCommunication*>(channel.Get()), &step));
            }
            // The DTM's window: the only one of its class on this thread. Its other threads have windows of the
            // class too, and so have the DTMs of the other test programs beside this one.
            const std::vector<HWND> windows = testkit::WindowsOfThisProcess(
                testkit::WindowLayer::MessageOnly, kKavorWindowClass, ::GetCurrentThreadId());
            const HWND window = windows.size() == 1 ? windows.front() : nullptr;
            ok = ok && window != nullptr;
            bool gone = false;
            container->Script().inside = [&](const std::wstring& method) {
                if (method != L"IDtmEvents::OnPreparedToReleaseCommunication" || gone)
                    return;
                gone = true;
                dtm.Detach()->Release();
                channel->ForgetEvents();
            };
            stepOk(ok ? dtm->PrepareToReleaseCommunication(&step) : E_FAIL);
            // One message at a time: the serving stops right after the handler, whatever came meanwhile stays.
            ok = ok && testkit::PumpUntil([&] { return gone; }, testkit::LimitOfAWait(testkit::kWaitLimitMs),
                                          testkit::Serve::OneAtATime);
            ready = ok;
            ::SetEvent(dropped);
            if (ok && ServeOnlyTheWindowUntil(window, looked)) {
                callWaited = ACallWaits();
                ended = testkit::PumpUntil(
                    [&] { return LoadCount(kavor) <= baseline && testkit::ModuleCanUnloadNow(L"Kavor.dll") == S_OK; },
                    testkit::LimitOfAWait(testkit::kWaitLimitMs));
            }
            container->Script().inside = nullptr;
            dtm = nullptr;
        }
        ::CoUninitialize();
    }
};

}  // namespace

// The frame drops the DTM inside its handler of OnPreparedToReleaseCommunication and then serves no call of another
// apartment for a while (it need not: it holds no DTM any more). The release of the frame's events interface that
// carried the signal, a call into that apartment, waits meanwhile; the DTM's end does not: every thread of the DTM
// that holds Kavor.dll but the shutdown thread, which waits in that release, ends. Once the frame serves again, the
// shutdown thread ends too.
TEST_F(KavorShutdown, TheDtmEndsWhileTheFrameLeavesTheReleaseOfTheSignalsCarrierUnserved) {
    HMODULE kavor = nullptr;
    int baseline = 0;
    ReleaseTheFixturesDtm(kavor, baseline);
    if (HasFatalFailure())
        return;
    bench::FrameLog log;
    SilentFrameThread frame{&log, kavor, baseline, ::CreateEventW(nullptr, TRUE, FALSE, nullptr),
                            ::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    ASSERT_NE(nullptr, frame.dropped);
    ASSERT_NE(nullptr, frame.looked);
    const HANDLE thread = ::CreateThread(nullptr, 0, &SilentFrameThread::Run, &frame, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    const bool dropped = testkit::WaitForHandle(frame.dropped, "the frame's handler of the shutdown signal");
    const bool endedWithoutIt =
        dropped && frame.ready &&
        testkit::WaitUntil([&] { return LoadCount(kavor) <= baseline + 1; },
                           "every thread of the DTM that holds Kavor.dll but the shutdown thread to end while the "
                           "frame serves no call of another apartment");
    const std::string holding = endedWithoutIt ? std::string() : testkit::ThreadsHoldingModule(kavor);
    ::SetEvent(frame.looked);
    const bool frameEnded = testkit::WaitForHandle(thread, "the frame's thread to end");
    ::CloseHandle(thread);
    ::CloseHandle(frame.dropped);
    ::CloseHandle(frame.looked);
    ASSERT_TRUE(frameEnded);
    ASSERT_TRUE(frame.ready) << "the frame's thread could not make, configure and drop its DTM";
    std::printf("[ MEASURED ] a call of another apartment still waited for the frame's thread when the test had "
                "looked: %s\n", frame.callWaited ? "yes" : "no");
    EXPECT_TRUE(endedWithoutIt) << "the threads that held Kavor.dll then: " << holding;
    EXPECT_TRUE(frame.ended) << "Kavor.dll's threads and objects did not end once the frame served again";
    ASSERT_TRUE(testkit::WaitUntilModuleCanUnload(L"Kavor.dll"));
}
