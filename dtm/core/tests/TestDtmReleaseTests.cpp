// The test DTM's release under a frame that pumps messages inside the DTM's calls (its handlers, its
// streams), a frame that drops a DTM it never prepared, re-initialisation and saving while the release is
// pending, the core's late signal and the deferred close request of a user-interface control.

#include <functional>

#include "TestDtmSupport.h"
#include "foundation/tests/StreamTestSupport.h"

using testdtm::Fixture;
using testdtm::Has;
using testdtm::Server;

namespace {

// A memory stream that runs a step of the frame inside its first Read or Write.
class CPumpingStream : public CFaultyStream {
public:
    std::function<void()> inside;
    int reads = 0;
    int writes = 0;

    CPumpingStream() {}
    explicit CPumpingStream(const Bytes& bytes) : CFaultyStream(bytes) {}

    STDMETHODIMP Read(void* data, ULONG size, ULONG* read) override {
        ++reads;
        RunInside();
        return CFaultyStream::Read(data, size, read);
    }
    STDMETHODIMP Write(const void* data, ULONG size, ULONG* written) override {
        ++writes;
        RunInside();
        return CFaultyStream::Write(data, size, written);
    }

private:
    void RunInside() {
        std::function<void()> step;
        step.swap(inside);
        if (step)
            step();
    }
};

}  // namespace

class ReleaseDuringCalls : public Fixture {
protected:
    void TearDown() override {
        container_->Script().inside = nullptr;
        Fixture::TearDown();
    }

    size_t Released() { return log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").size(); }

    // What a frame does from inside one of its handlers (or a stream's Read or Write): PrepareToRelease,
    // then a wait of its own that dispatches messages. Notes whether the release came during the wait.
    void PrepareToReleaseAndPump() {
        ++insideRuns_;
        preparedInside_ = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->PrepareToRelease(&preparedInside_));
        PumpPosted();
        releasedInside_ = Released();
    }
    // The frame's wait: everything posted to this thread so far is dispatched, so the DTM's close request
    // (posted to its window on this thread) has met the call that is still under way.
    static void PumpPosted() { testkit::DispatchMessages(); }
    // The step above, run once inside the first call of the frame's method of that logged name.
    void InsideFirst(const wchar_t* method) {
        const std::wstring wanted(method);
        container_->Script().inside = [this, wanted](const std::wstring& called) {
            if (called == wanted && insideRuns_ == 0)
                PrepareToReleaseAndPump();
        };
    }
    // The release arrives once, after the call, and the DTM then answers as released.
    void ExpectOneReleaseAfterTheCall() {
        EXPECT_EQ(1, insideRuns_);
        EXPECT_EQ(VARIANT_TRUE, preparedInside_);
        EXPECT_EQ(0u, releasedInside_);
        ASSERT_TRUE(testkit::WaitUntil([&] { return Released() == 1; }, "the release after the call"));
        PumpPosted();  // a second release would have been posted by now
        EXPECT_EQ(1u, Released());
        EXPECT_EQ(11, State());
        EXPECT_EQ(E_FAIL, Face<IPersistStreamInit>(dtm_.Get())->InitNew());
        dtm_ = nullptr;
        EXPECT_EQ(0, script_->liveCores);
    }

    int insideRuns_ = 0;
    VARIANT_BOOL preparedInside_ = VARIANT_FALSE;
    size_t releasedInside_ = 0;
};

TEST_F(ReleaseDuringCalls, SaveWhoseParameterChangedNoticeLetsTheReleaseRun) {
    CreateConfigured();
    Action(L"Modify:changed");
    comkit::ComPtr<IPersistStreamInit> persist = Face<IPersistStreamInit>(dtm_.Get());
    ASSERT_EQ(S_OK, persist->IsDirty());
    InsideFirst(L"IDtmEvents::OnParameterChanged");
    MemoryStream stream;
    EXPECT_EQ(S_OK, persist->Save(stream.p, TRUE));
    EXPECT_FALSE(stream.All().empty());
    persist = nullptr;
    ExpectOneReleaseAfterTheCall();
}

TEST_F(ReleaseDuringCalls, RefusedDeviceTypeWhoseErrorMessageLetsTheReleaseRun) {
    Create();
    ASSERT_EQ(VARIANT_TRUE, PersistInitNew());
    ASSERT_EQ(VARIANT_TRUE, Environment());
    container_->Script().failures[L"IDtmEvents::OnErrorMessage"] = E_FAIL;
    InsideFirst(L"IDtmEvents::OnErrorMessage");
    EXPECT_EQ(VARIANT_FALSE, InitNew(L"OtherDevice"));
    ExpectOneReleaseAfterTheCall();
}

TEST_F(ReleaseDuringCalls, WorkerNoticeWhoseHandlerLetsTheReleaseRun) {
    CreateConfigured();
    container_->Script().failures[L"IDtmEvents::OnParameterChanged"] = E_FAIL;
    InsideFirst(L"IDtmEvents::OnParameterChanged");
    EXPECT_EQ(L"ok", Action(L"ParameterChanged", L"worker"));
    ExpectOneReleaseAfterTheCall();
}

TEST_F(ReleaseDuringCalls, SaveAfterPrepareToReleaseIntoAStreamThatPumpsKeepsTheLastChange) {
    lstrcpyW(script_->extraValue, L"first");
    CreateConfigured();
    Action(L"Modify:last change");
    // The frame accepts the save request of PrepareToRelease and saves once the call has returned.
    log_.Clear();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    EXPECT_FALSE(log_.EntriesStartingWith(L"IFdtContainer::SaveRequest").empty());
    CPumpingStream stream;
    stream.inside = [&] {
        ++insideRuns_;
        PumpPosted();
        releasedInside_ = Released();
    };
    EXPECT_EQ(S_OK, Face<IPersistStreamInit>(dtm_.Get())->Save(&stream, TRUE));
    EXPECT_GT(stream.writes, 0);
    EXPECT_EQ(1, insideRuns_);
    EXPECT_EQ(0u, releasedInside_);
    ASSERT_TRUE(testkit::WaitUntil([&] { return Released() == 1; }, "the release after the save"));
    ReleaseDtm(dtm_);

    Create();
    stream.inner.Rewind();
    script_->loadedExtra[0] = L'\0';
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>(dtm_.Get())->Load(&stream));
    EXPECT_STREQ(L"last change", script_->loadedExtra);
}

TEST_F(ReleaseDuringCalls, ReInitialisationWhileTheReleaseIsPendingIsRefused) {
    CreateConfigured();
    comkit::ComPtr<IPersistStreamInit> persist = Face<IPersistStreamInit>(dtm_.Get());
    MemoryStream saved;
    ASSERT_EQ(S_OK, persist->Save(saved.p, FALSE));
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    Server::Instance().TakeLog();

    // Neither a new data set nor a stored one: the DTM ends with the release.
    EXPECT_EQ(E_FAIL, persist->InitNew());
    CPumpingStream stream(saved.All());
    stream.inside = [&] { PrepareToReleaseAndPump(); };
    EXPECT_EQ(E_FAIL, persist->Load(&stream));
    EXPECT_EQ(0, stream.reads);
    EXPECT_EQ(11, State());
    EXPECT_EQ(VARIANT_FALSE, Environment());
    const std::string logged = Server::Instance().TakeLog();
    EXPECT_TRUE(Has(logged, "The DTM is being released")) << logged;

    ASSERT_TRUE(testkit::WaitUntil([&] { return Released() == 1; }, "the release"));
    PumpPosted();
    EXPECT_EQ(1u, Released());
    EXPECT_EQ(E_FAIL, persist->InitNew());
    EXPECT_TRUE(Has(Server::Instance().TakeLog(), "The DTM has been released"));
}

// ---------------------------------------------------------------------------------------------------
// A DTM the frame drops without PrepareToRelease

TEST_F(ReleaseDuringCalls, DtmDroppedBeforePrepareToReleaseIsDestroyedWithoutFrameCalls) {
    enum class Start { Up, NewCreated, Running, Configured };
    for (const Start start : {Start::Up, Start::NewCreated, Start::Running, Start::Configured}) {
        SCOPED_TRACE(static_cast<int>(start));
        const std::set<HWND> before = testdtm::DecouplerWindows();
        Create();
        if (start != Start::Up) {
            ASSERT_EQ(VARIANT_TRUE, PersistInitNew());
        }
        if (start == Start::Running || start == Start::Configured) {
            ASSERT_EQ(VARIANT_TRUE, Environment());
            ASSERT_EQ(VARIANT_TRUE, InitNew());
        }
        if (start == Start::Configured) {
            ASSERT_EQ(VARIANT_TRUE, Config());
            // The frame grants a data-set lock that the DTM still holds when it is dropped.
            VARIANT_BOOL locked = VARIANT_FALSE;
            ASSERT_EQ(S_OK, Face<IDTMBaseServices>(dtm_.Get())->LockDataSet(&locked));
            ASSERT_EQ(VARIANT_TRUE, locked);
        }
        std::vector<HWND> own;
        for (HWND window : testdtm::DecouplerWindows())
            if (!before.count(window)) own.push_back(window);
        EXPECT_FALSE(own.empty());
        log_.Clear();
        Server::Instance().TakeLog();
        dtm_ = nullptr;
        EXPECT_EQ(0, script_->liveCores);
        // The DTM's window goes at once; a window of one of its threads goes when that thread has ended.
        EXPECT_TRUE(testkit::WaitUntil(
            [&] {
                for (HWND window : own)
                    if (::IsWindow(window)) return false;
                return true;
            },
            "the DTM's windows to go"));
        PumpPosted();
        EXPECT_TRUE(log_.Entries().empty()) << static_cast<const char*>(_bstr_t(log_.Entries().front().c_str()));
        EXPECT_TRUE(Has(Server::Instance().TakeLog(), "DTM released by the frame without PrepareToRelease"));
    }
    EXPECT_TRUE(testkit::WaitUntilModuleCanUnload(L"testdtm.dll", "the end of the dropped DTMs"));
}

// ---------------------------------------------------------------------------------------------------
// The core's own threads and the deferred close request

TEST_F(ReleaseDuringCalls, LateSignalAfterTheFrameReleasedTheDtmSendsNothing) {
    CreateConfigured();
    ASSERT_EQ(VARIANT_TRUE, SetCommunication());
    script_->prepareToReleaseCommunication = 2;
    script_->signalGate = SignalGate();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(testkit::WaitUntil([&] { return Released() == 1; }, "the release"));
    dtm_ = nullptr;
    // The core's thread still holds the DTM; it signals into the released DTM and then lets it go. A call of the
    // frame from that thread would have been served here (the frame is this thread's) before the core could go.
    ::SetEvent(SignalGate());
    ASSERT_TRUE(testkit::WaitUntil([&] { return script_->signalledLaterThread != 0; }, "the core's late signal"));
    ASSERT_TRUE(testkit::WaitUntil([&] { return script_->liveCores == 0; }, "the core's thread to let the DTM go"));
    EXPECT_TRUE(log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").empty());
}

// The frame drops the DTM (without PrepareToRelease) while the core's late-signal thread holds it: that thread's
// release is the last one, and it goes to the DTM's own thread, the frame's, where the DTM ends. The thread runs on
// in the server after it, and keeps the server from unloading until it has ended.
TEST_F(ReleaseDuringCalls, TheLateSignalsThreadHandsTheLastReleaseOverAndHoldsTheServer) {
    CreateConfigured();
    ASSERT_EQ(VARIANT_TRUE, SetCommunication());
    script_->prepareToReleaseCommunication = 2;
    script_->signalGate = SignalGate();
    script_->signalEndGate = SignalEndGate();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    dtm_ = nullptr;
    EXPECT_EQ(1, script_->liveCores) << "the core's thread holds the DTM";
    ::SetEvent(SignalGate());
    ASSERT_TRUE(testkit::WaitUntil([&] { return script_->liveCores == 0; }, "the core's thread to let the DTM go"));
    EXPECT_EQ(static_cast<LONG>(::GetCurrentThreadId()), script_->destroyedOnThread);
    EXPECT_NE(static_cast<LONG>(::GetCurrentThreadId()), script_->signalledLaterThread);
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").size());
    EXPECT_NE(S_OK, Server::Instance().CanUnloadNow()) << "the core's thread still runs in the server";
    ::SetEvent(SignalEndGate());
    EXPECT_TRUE(testkit::WaitUntilModuleCanUnload(L"testdtm.dll", "the core's thread to end"));
}

TEST_F(ReleaseDuringCalls, DeferredCloseRequestReachesTheFrameWithItsInvokeId) {
    CreateConfigured();
    for (const wchar_t* invokeId : {L"{control-7}", L"", L"a rather longer invoke id of a user-interface control"}) {
        SCOPED_TRACE(static_cast<const char*>(_bstr_t(invokeId)));
        log_.Clear();
        EXPECT_EQ(L"ok", Action((std::wstring(L"CloseLater:") + invokeId).c_str()));
        EXPECT_TRUE(log_.EntriesStartingWith(L"IFdtActiveX::CloseActiveXControlRequest").empty());
        ASSERT_TRUE(testkit::WaitUntil(
            [&] { return !log_.EntriesStartingWith(L"IFdtActiveX::CloseActiveXControlRequest").empty(); },
            "the deferred close request"));
        const std::vector<std::wstring> closes = log_.EntriesStartingWith(L"IFdtActiveX::CloseActiveXControlRequest");
        ASSERT_EQ(1u, closes.size());
        EXPECT_NE(std::wstring::npos, closes[0].find(L"\"" + std::wstring(invokeId) + L"\"")) << closes[0].c_str();
    }
}
