// The device DTM core's request queue and command worker, and its communication set-up and shutdown, through
// COM on a DTMCore object built in this program over a core that records every request the worker runs.

#include <windows.h>
#include <ocidl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FrameCommunication.h"
#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "Registration.h"
#include "UiBench.h"
#include "comkit/comkit.h"
#include "corlane_services.h"
#include "dtm/core/DTMCoreObject.h"
#include "fdt100.h"
#include "kavor/DTMCoreImpl.h"
#include "KavorTestSupport.h"
#include "testkit/Wait.h"

namespace {

// What the worker ran, as "type:text", and a gate that holds the request with the text "hold".
struct WorkerRecord {
    std::mutex mutex;
    std::vector<std::wstring> ran;
    HANDLE gate = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE entered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::wstring settingsFolder;
    // The thread of the request "pinned", and the one the core was destroyed on (0: none yet).
    std::atomic<DWORD> pinnedOn{0};
    std::atomic<DWORD> destroyedOn{0};

    void Reset() {
        std::lock_guard<std::mutex> lock(mutex);
        ran.clear();
        ::ResetEvent(gate);
        ::ResetEvent(entered);
        settingsFolder.clear();
        pinnedOn = 0;
        destroyedOn = 0;
    }
    std::vector<std::wstring> Ran() {
        std::lock_guard<std::mutex> lock(mutex);
        return ran;
    }
};
WorkerRecord g_worker;

class RecordingCore : public CDTMCoreImpl {
public:
    ~RecordingCore() { g_worker.destroyedOn = ::GetCurrentThreadId(); }

    bool Initialize(HINSTANCE module, IDtm* dtm) override {
        const bool ok = CDTMCoreImpl::Initialize(module, dtm);
        if (!g_worker.settingsFolder.empty()) {
            SetModuleFolder(g_worker.settingsFolder);
            ReadSettings();
        }
        return ok;
    }

protected:
    void RunCommandRequest(CommandRequest& request) override {
        {
            std::lock_guard<std::mutex> lock(g_worker.mutex);
            g_worker.ran.push_back(std::to_wstring(request.type) + L":" + request.text);
        }
        if (request.text == L"hold") {
            ::SetEvent(g_worker.entered);
            ::WaitForSingleObject(g_worker.gate, testkit::LimitOfAWait(20000));
        }
        if (request.text == L"pinned") {
            // Held like "hold", and holding the DTM meanwhile, as a call of the worker into the frame does: when the
            // frame drops the DTM meanwhile, the pin's release is the last one.
            const CEntryPin pin(*this);
            g_worker.pinnedOn = ::GetCurrentThreadId();
            ::SetEvent(g_worker.entered);
            ::WaitForSingleObject(g_worker.gate, testkit::LimitOfAWait(20000));
            return;
        }
        if (request.text == L"throw")
            throw std::runtime_error("a failing handler");
        if (request.text == L"throw-int")
            throw 42;
        CDTMCoreImpl::RunCommandRequest(request);
    }
};
using CRecordingDTMCore = comkit::Object<CDTMCoreObject<RecordingCore, IDTMCore, &LIBID_KavorLib>>;

class KavorWorker : public kavortest::KavorFrameTest {
protected:
    void SetUp() override {
        KavorFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        Configure();
    }
    void TearDown() override {
        ::SetEvent(g_worker.gate);
        KavorFrameTest::TearDown();
        g_worker.Reset();
    }
    // With createOnAThreadThatEnds_, the frame makes the DTM on a thread of its own that then ends, and the DTM's
    // window with it.
    void Create() override {
        if (!createOnAThreadThatEnds_) {
            KavorFrameTest::Create();
            return;
        }
        HRESULT created = E_FAIL;
        std::thread maker([&] {
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            created = CreateObject();
            ::CoUninitialize();
        });
        maker.join();
        ASSERT_EQ(S_OK, created);
    }
    // The DTM is built in this program over the recording core.
    HRESULT CreateObject() override {
        const HRESULT created = CRecordingDTMCore::Create(object_);
        if (FAILED(created))
            return created;
        return object_->QueryInterface(__uuidof(IDtm), reinterpret_cast<void**>(dtm_.GetAddressOf()));
    }
    void Release() override {
        services_ = nullptr;
        KavorFrameTest::Release();
        object_ = nullptr;
    }

    // A new DTM with a new data set, configured.
    void Configure() {
        CreateConfigured();
        services_ = Face<IDTMBaseServices>();
    }
    RecordingCore& Core() { return object_->GetCore(); }

    VARIANT_BOOL SetCommunication() {
        comkit::ComPtr<comkit::Object<bench::CFrameCommunication>> channel;
        EXPECT_EQ(S_OK, comkit::Object<bench::CFrameCommunication>::Create(channel));
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->SetCommunication(static_cast<IFdtCommunication*>(channel.Get()), &result));
        return result;
    }
    // PrepareToReleaseCommunication; with wait, until the frame was told that the DTM is prepared.
    VARIANT_BOOL PrepareToReleaseCommunication(bool wait) {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
        if (wait && result == VARIANT_TRUE) {
            EXPECT_TRUE(testkit::WaitUntil([&] { return Prepared() > 0; }, "OnPreparedToReleaseCommunication"));
        }
        return result;
    }
    size_t Prepared() { return log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").size(); }

    // Holds the worker in a request, so that the next ones wait.
    void HoldWorker() {
        ASSERT_TRUE(Core().StartWorker());
        ASSERT_TRUE(Core().QueueRequest(new CommandRequest(CommandRequest::IdentityCheck, L"hold")));
        ASSERT_TRUE(Entered());
    }
    void ReleaseWorker() { ::SetEvent(g_worker.gate); }
    // Serves this thread's calls (the worker may call into it) until the held request has begun.
    bool Entered() { return testkit::WaitForHandle(g_worker.entered, "the held request to begin"); }
    bool RanCount(size_t count) {
        return testkit::WaitUntil([count] { return g_worker.Ran().size() >= count; },
                                  "the worker to have run " + std::to_string(count) + " requests");
    }
    // What the worker ran before the marker request, once it has reached it.
    std::vector<std::wstring> RanBeforeMarker() {
        if (!kavortest::WorkerPassed(Core()))
            return {L"(the marker was not reached)"};
        std::vector<std::wstring> ran = g_worker.Ran();
        EXPECT_FALSE(ran.empty());
        if (!ran.empty()) {
            EXPECT_EQ(L"2:marker", ran.back());
            ran.pop_back();
        }
        return ran;
    }

    std::vector<std::wstring> Notices() {
        std::vector<std::wstring> notices;
        for (const uibench::Update& update : journal_.Updates())
            if (update.code != kavortest::kMarkerNotice)
                notices.push_back(std::to_wstring(update.code) + L" " + update.text);
        return notices;
    }

    comkit::ComPtr<CRecordingDTMCore> object_;
    comkit::ComPtr<IDTMBaseServices> services_;
    bool createOnAThreadThatEnds_ = false;
};

}  // namespace

TEST_F(KavorWorker, HeadRequestsOvertakeWaitingOnesButNotTheRunningOne) {
    HoldWorker();
    EXPECT_TRUE(Core().QueueRequest(new CommandRequest(CommandRequest::IdentityCheck, L"tail1")));
    EXPECT_TRUE(Core().QueueRequest(new CommandRequest(CommandRequest::IdentityCheck, L"tail2")));
    EXPECT_TRUE(Core().QueueRequestFirst(new CommandRequest(CommandRequest::IdentityCheck, L"head1")));
    EXPECT_TRUE(Core().QueueRequestFirst(new CommandRequest(CommandRequest::IdentityCheck, L"head2")));
    EXPECT_TRUE(Core().QueueRequest(new CommandRequest(42, L"unknown")));
    EXPECT_EQ(5u, Core().GetWaitingRequestCount());
    ReleaseWorker();
    ASSERT_TRUE(RanCount(6));
    EXPECT_EQ((std::vector<std::wstring>{L"2:hold", L"2:head2", L"2:head1", L"2:tail1", L"2:tail2", L"42:unknown"}),
              g_worker.Ran());
}

TEST_F(KavorWorker, RemovalByPredicateKeepsTheOthersInOrder) {
    const struct {
        CManageEditSessionPredicate predicate;
        unsigned long removed;
        std::vector<std::wstring> kept;  // the data of the requests that ran after the held one
    } cases[] = {
        {CManageEditSessionPredicate(5), 4, {L"a6", L"other"}},
        {CManageEditSessionPredicate(5, L"x", true), 4, {L"a6", L"other"}},
        {CManageEditSessionPredicate(5, L"x", false), 1, {L"b5", L"a6", L"c5", L"other", L"d5"}},
        {CManageEditSessionPredicate(5, L"", false), 1, {L"a5", L"b5", L"a6", L"c5", L"other"}},
        {CManageEditSessionPredicate(7), 0, {L"a5", L"b5", L"a6", L"c5", L"other", L"d5"}},
    };
    for (const auto& row : cases) {
        g_worker.Reset();
        HoldWorker();
        // Edit-session requests carry their data as the text here, so that the record names them.
        auto edit = [&](std::int32_t subAction, const wchar_t* name, const wchar_t* tag) {
            CommandRequest* request = new CommandRequest(CommandRequest::EditSession, 1, subAction, name, tag, L"");
            request->text = name;
            ASSERT_TRUE(Core().QueueRequest(request));
        };
        edit(5, L"a5", L"x");
        edit(5, L"b5", L"y");
        edit(6, L"a6", L"x");
        edit(5, L"c5", L"X");
        ASSERT_TRUE(Core().QueueRequest(new CommandRequest(CommandRequest::IdentityCheck, L"other")));
        edit(5, L"d5", L"");
        EXPECT_EQ(row.removed, Core().RemoveRequests(row.predicate));
        ReleaseWorker();
        std::vector<std::wstring> ran;
        for (const std::wstring& entry : RanBeforeMarker())
            ran.push_back(entry.substr(entry.find(L':') + 1));
        ran.erase(ran.begin());
        EXPECT_EQ(row.kept, ran);
    }
}

TEST_F(KavorWorker, AStoppedQueueRefusesAndTheProducerKeepsItsRequest) {
    EXPECT_FALSE(Core().IsWorkerRunning());
    CommandRequest request(CommandRequest::IdentityCheck, L"before start");
    EXPECT_FALSE(Core().QueueRequest(&request));
    EXPECT_FALSE(Core().QueueRequestFirst(&request));
    ASSERT_TRUE(Core().StartWorker());
    EXPECT_TRUE(Core().IsWorkerRunning());
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_FALSE(Core().IsWorkerRunning());
    EXPECT_FALSE(Core().QueueRequest(&request));
    // Shutting down: nothing starts the worker again.
    EXPECT_FALSE(Core().StartWorker());
    EXPECT_FALSE(Core().IsWorkerRunning());
    EXPECT_EQ(L"before start", request.text);
}

TEST_F(KavorWorker, AFailingHandlerDoesNotEndTheWorker) {
    ASSERT_TRUE(Core().StartWorker());
    for (const wchar_t* text : {L"throw", L"throw-int", L"after"})
        ASSERT_TRUE(Core().QueueRequest(new CommandRequest(CommandRequest::IdentityCheck, text)));
    ASSERT_TRUE(RanCount(3));
    EXPECT_TRUE(Core().IsWorkerRunning());
    ASSERT_TRUE(Core().QueueRequest(new CommandRequest(CommandRequest::IdentityCheck, L"still running")));
    ASSERT_TRUE(RanCount(4));
}

TEST_F(KavorWorker, AFlushEndsTheTransfersItRemovedAsFailed) {
    RegisterControl(L"KavorOffline.UICtrl", L"offline");
    HoldWorker();
    ASSERT_TRUE(Core().QueueRequest(new CommandRequest(CommandRequest::Upload, L"up-1")));
    ASSERT_TRUE(Core().QueueRequest(new CommandRequest(CommandRequest::Download, L"down-1")));
    ASSERT_TRUE(Core().QueueRequest(new CommandRequest(CommandRequest::PublishDataSet, L"")));
    log_.Clear();
    EXPECT_EQ(3u, Core().FlushRequests());
    EXPECT_EQ(0u, Core().GetWaitingRequestCount());
    EXPECT_EQ((std::vector<std::wstring>{L"IDtmEvents::OnUploadFinished(\"up-1\", FALSE)"}),
              log_.EntriesStartingWith(L"IDtmEvents::OnUploadFinished"));
    EXPECT_EQ((std::vector<std::wstring>{L"IDtmEvents::OnDownloadFinished(\"down-1\", FALSE)"}),
              log_.EntriesStartingWith(L"IDtmEvents::OnDownloadFinished"));
    ASSERT_TRUE(kavortest::NoticesDelivered(Core(), journal_));
    EXPECT_EQ((std::vector<std::wstring>{L"503 Failed", L"502 Error"}), Notices());
    ReleaseWorker();
    EXPECT_EQ(1u, RanBeforeMarker().size());
}

TEST_F(KavorWorker, SetCommunicationBindsFirstAndTheShutdownClosesAndReleasesLast) {
    DWORD eventsThread = 0;
    for (int round = 0; round < 2; ++round) {
        g_worker.Reset();
        log_.Clear();
        Core().SetIdentityState(2);
        ASSERT_EQ(VARIANT_TRUE, SetCommunication()) << round;
        EXPECT_EQ(0, Core().GetIdentityState());
        // The provider keeps its events thread for the next set-up.
        if (round == 0)
            eventsThread = Core().GetCommunicationProvider().GetEventsThreadId();
        EXPECT_NE(0u, eventsThread);
        EXPECT_EQ(eventsThread, Core().GetCommunicationProvider().GetEventsThreadId());
        ASSERT_TRUE(RanCount(1));
        EXPECT_EQ(L"6:", g_worker.Ran()[0]);
        EXPECT_TRUE(Core().GetCommunicationProvider().GetResponseBuffer().GetPumpMessages());
        // A request waits behind a held one; the shutdown drops it but runs 8 and 7.
        ASSERT_TRUE(Core().QueueRequest(new CommandRequest(CommandRequest::IdentityCheck, L"hold")));
        ASSERT_TRUE(Entered());
        ASSERT_TRUE(Core().QueueRequest(new CommandRequest(CommandRequest::IdentityCheck, L"dropped")));
        ASSERT_EQ(VARIANT_TRUE, PrepareToReleaseCommunication(false));
        EXPECT_EQ(0u, Prepared());
        // The shutdown thread has emptied the queue and put 8 and 7 in.
        ASSERT_TRUE(testkit::WaitUntil([&] { return Core().GetWaitingRequestCount() == 2; },
                                       "the shutdown to queue the close and the release"));
        ReleaseWorker();
        ASSERT_TRUE(testkit::WaitUntil([&] { return Prepared() > 0; }, "OnPreparedToReleaseCommunication"));
        EXPECT_EQ((std::vector<std::wstring>{L"6:", L"2:hold", L"8:", L"7:"}), g_worker.Ran());
        EXPECT_FALSE(Core().IsWorkerRunning());
        EXPECT_EQ(1u, Prepared());
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
        ASSERT_EQ(VARIANT_TRUE, result);
    }
}

TEST_F(KavorWorker, ASecondReleaseRequestDuringTheShutdownGetsOneSignal) {
    ASSERT_EQ(VARIANT_TRUE, SetCommunication());
    ASSERT_TRUE(RanCount(1));
    HoldWorker();
    ASSERT_EQ(VARIANT_TRUE, PrepareToReleaseCommunication(false));
    ASSERT_EQ(VARIANT_TRUE, PrepareToReleaseCommunication(false));
    ReleaseWorker();
    ASSERT_TRUE(testkit::WaitUntil([&] { return Prepared() > 0; }, "OnPreparedToReleaseCommunication"));
    // The release of the DTM waits for the shutdown thread: once it is signalled, a second signal would have come.
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
    ASSERT_TRUE(PrepareToReleaseAndWait());
    EXPECT_EQ(1u, Prepared());
}

TEST_F(KavorWorker, AReleaseRequestAfterTheShutdownSignalledIsSignalledToo) {
    ASSERT_EQ(VARIANT_TRUE, SetCommunication());
    ASSERT_TRUE(RanCount(1));
    // The frame asks again once the signal came, while the shutdown thread that sent it has not ended yet (here:
    // from inside the signal): the request is accepted, so it gets a signal of its own.
    VARIANT_BOOL again = VARIANT_FALSE;
    bool asked = false;
    container_->Script().inside = [&](const std::wstring& method) {
        if (method == L"IDtmEvents::OnPreparedToReleaseCommunication" && !asked) {
            asked = true;
            dtm_->PrepareToReleaseCommunication(&again);
        }
    };
    ASSERT_EQ(VARIANT_TRUE, PrepareToReleaseCommunication(false));
    EXPECT_TRUE(testkit::WaitUntil([&] { return Prepared() >= 2; }, "a second OnPreparedToReleaseCommunication"));
    container_->Script().inside = nullptr;
    EXPECT_TRUE(asked);
    EXPECT_EQ(VARIANT_TRUE, again);
    // Once the shutdown has ended, the communication is released as usual.
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(PrepareToReleaseAndWait());
    EXPECT_EQ(2u, Prepared());
}

TEST_F(KavorWorker, AFrameThatDoesNotWaitForTheShutdownReleasesSafely) {
    ASSERT_EQ(VARIANT_TRUE, SetCommunication());
    ASSERT_TRUE(RanCount(1));
    HoldWorker();
    ASSERT_EQ(VARIANT_TRUE, PrepareToReleaseCommunication(false));
    // ReleaseCommunication, PrepareToRelease and the final release at once: the release waits for the shutdown
    // (which waits for the held request), serving calls meanwhile.
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
    // The held request goes on only from inside PrepareToRelease's wait, while the shutdown still runs.
    size_t preparedWhenOpened = 1;
    {
        testkit::OnNextDispatch open([&] {
            preparedWhenOpened = Prepared();
            ::SetEvent(g_worker.gate);
        });
        ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&result));
        EXPECT_TRUE(open.Ran()) << "PrepareToRelease did not wait, serving calls, for the shutdown";
    }
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(0u, preparedWhenOpened) << "the shutdown had ended before PrepareToRelease";
    EXPECT_EQ(1u, Prepared());
    EXPECT_FALSE(Core().IsWorkerRunning());
}

// The frame made the DTM on a thread that has ended since (the DTM's window went with it) and drops the DTM, never
// prepared, while a request of the worker holds it: the worker's release is the last one, and the DTM's own thread
// cannot take it. The teardown, which waits for the worker, runs on a thread of its own; the worker returns from its
// request into a DTM that is still there, and ends.
TEST_F(KavorWorker, ALastReleaseOnTheWorkerOnceTheDtmsThreadHasEndedRunsOnAThreadOfItsOwn) {
    Release();
    g_worker.destroyedOn = 0;
    createOnAThreadThatEnds_ = true;
    Configure();
    ASSERT_TRUE(Core().StartWorker());
    ASSERT_TRUE(Core().QueueRequest(new CommandRequest(CommandRequest::IdentityCheck, L"pinned")));
    ASSERT_TRUE(Entered());
    const DWORD worker = g_worker.pinnedOn;
    const HANDLE workerThread = ::OpenThread(SYNCHRONIZE, FALSE, worker);
    ASSERT_NE(nullptr, workerThread);
    services_ = nullptr;
    dtm_ = nullptr;
    object_ = nullptr;
    EXPECT_EQ(0u, g_worker.destroyedOn.load()) << "the request's hold was not the last reference";
    ::SetEvent(g_worker.gate);
    EXPECT_TRUE(testkit::WaitUntil([] { return g_worker.destroyedOn != 0; }, "the DTM's teardown"));
    EXPECT_NE(worker, g_worker.destroyedOn.load()) << "the teardown ran on the worker, which it waits for";
    EXPECT_NE(::GetCurrentThreadId(), g_worker.destroyedOn.load());
    EXPECT_TRUE(testkit::WaitForHandle(workerThread, "the worker to end"));
    ::CloseHandle(workerThread);
}

TEST_F(KavorWorker, WithTheSettingOffTheResponseWaitDoesNotPump) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"kavor_settings_" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ::CreateDirectoryW((folder + L"XML").c_str(), nullptr);
    const std::string settings =
        "<?xml version='1.0'?><configuration><add key='DispatchMessageOnWaitForResponse' TurnedOn='0'/></configuration>";
    HANDLE file = ::CreateFileW((folder + L"XML\\DTMSettings.xml").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ::WriteFile(file, settings.data(), static_cast<DWORD>(settings.size()), &written, nullptr);
    ::CloseHandle(file);

    Release();
    g_worker.settingsFolder = folder;
    Configure();
    EXPECT_FALSE(Core().GetDispatchMessageOnWaitForResponse());
    ASSERT_EQ(VARIANT_TRUE, SetCommunication());
    EXPECT_FALSE(Core().GetCommunicationProvider().GetResponseBuffer().GetPumpMessages());
}
