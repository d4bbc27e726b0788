// Documentation requests of the frame (IDtmDocumentation::GetDocumentation) served on the command worker of
// Kavor.DTMCore while the call waits, and the printing and user documentation of the edit sessions.

#include "DeviceModel/TestDescription/TestDescription.h"
#include "HoldingCore.h"
#include "KavorUiBench.h"

namespace {

const wchar_t kOffline[] = L"KavorOffline.UICtrl";

class KavorDocumentation : public kavorbench::OnlineBench<kavorbench::HoldingCore<CDTMCoreImpl>> {
protected:
    using Base = kavorbench::OnlineBench<kavorbench::HoldingCore<CDTMCoreImpl>>;

    void SetUp() override {
        Base::SetUp();
        if (HasFatalFailure())
            return;
        Query(documentation_);
        TestDescription::TakeMethodRuns();
    }
    void TearDown() override {
        online_ = nullptr;
        documentation_ = nullptr;
        if (core_ != nullptr)
            core_->Release();
        Base::TearDown();
    }
    std::wstring Document(int functionId) {
        BSTR text = nullptr;
        EXPECT_EQ(S_OK, documentation_->GetDocumentation(_bstr_t(kavorbench::FunctionCall(functionId).c_str()), &text));
        EXPECT_NE(nullptr, text);
        const std::wstring document = text != nullptr ? std::wstring(text) : L"(null)";
        ::SysFreeString(text);
        return document;
    }

    // The worker held in the upload `id`, so that what is queued after it waits.
    void HoldTheWorkerInAnUpload(const wchar_t* id) {
        Query(online_);
        core_->HoldAt(id);
        VARIANT_BOOL accepted = VARIANT_FALSE;
        ASSERT_EQ(S_OK, online_->UploadRequest(_bstr_t(id), _bstr_t(L""), &accepted));
        ASSERT_EQ(VARIANT_TRUE, accepted);
        ASSERT_TRUE(core_->WaitHeld());
    }

    comkit::ComPtr<IDtmDocumentation> documentation_;
    comkit::ComPtr<IDtmOnlineParameter> online_;
};

// What a timer does inside the documentation call's pumping wait.
std::function<void()> g_onTimer;
void CALLBACK RunTimer(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    if (g_onTimer)
        g_onTimer();
}

// What a repeating timer does on each tick inside the documentation call's pumping wait.
std::function<void()> g_onTick;
void CALLBACK TickTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (g_onTick)
        g_onTick();
}

}  // namespace

TEST_F(KavorDocumentation, TheOfflineDocumentNeedsNoDeviceAndTheOnlineOneChecksTheIdentity) {
    const uint32_t before = device_.TotalTransactions();
    const std::wstring offline = Document(2);
    EXPECT_NE(std::wstring::npos, offline.find(L"DTMDocumentation")) << kavorbench::Narrow(offline);
    EXPECT_EQ(before, device_.TotalTransactions());
    EXPECT_NE(L"", Document(3));
    EXPECT_GE(device_.Transactions(0), 1u);
    // A function that may not be printed, and no function call at all: the empty answer, never the last one.
    EXPECT_EQ(L"", Document(10));
    BSTR text = nullptr;
    EXPECT_EQ(S_OK, documentation_->GetDocumentation(_bstr_t(L"<FDT"), &text));
    EXPECT_EQ(0u, ::SysStringLen(text));
    ::SysFreeString(text);
    EXPECT_EQ(E_POINTER, documentation_->GetDocumentation(_bstr_t(kavorbench::FunctionCall(2).c_str()), nullptr));
}

TEST_F(KavorDocumentation, NothingIsPrintedWhileAMethodRuns) {
    RegisterControl(L"offline", kOffline, false);
    VARIANT_BOOL started = VARIANT_FALSE;
    ASSERT_EQ(S_OK, methods_->StartMethod(_bstr_t(kOffline), _bstr_t(L"show_acknowledge"), &started));
    ASSERT_TRUE(Until([&] { return !Notices(5000).empty(); }, "the method's page (5000)"));  // waits on its page
    EXPECT_EQ(L"", Document(2));
    const std::vector<std::wstring> errors = log_.EntriesStartingWith(L"IDtmEvents::OnErrorMessage");
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::wstring::npos, errors[0].find(L"Nothing can be printed while a device method is running"))
        << kavorbench::Narrow(errors[0]);
    VARIANT_BOOL done = VARIANT_FALSE;
    EXPECT_EQ(S_OK, methods_->AbortMethod(_bstr_t(L""), &done));
    ASSERT_TRUE(Until([&] { return !Notices(5001).empty(); }, "the method's end (5001)"));
    EXPECT_NE(L"", Document(2));
}

TEST_F(KavorDocumentation, AFlushDuringTheWaitEndsItEmpty) {
    // The worker is held in an upload, so the documentation request waits in the queue. The frame prepares to
    // release the communication while the call waits (the wait dispatches the frame's timer): the queue is flushed,
    // which ends the waiting call with the empty answer while the upload is still held.
    ASSERT_NO_FATAL_FAILURE(HoldTheWorkerInAnUpload(L"U1"));
    g_onTimer = [&] {
        VARIANT_BOOL prepared = VARIANT_FALSE;
        dtm_->PrepareToReleaseCommunication(&prepared);
    };
    ::SetTimer(nullptr, 0, 200, &RunTimer);
    BSTR text = nullptr;
    EXPECT_EQ(S_OK, documentation_->GetDocumentation(_bstr_t(kavorbench::FunctionCall(2).c_str()), &text));
    EXPECT_EQ(0u, ::SysStringLen(text));
    ::SysFreeString(text);
    g_onTimer = nullptr;
    // Answered before the upload was let go: the flush ended the wait, not the end of the work before it.
    EXPECT_TRUE(log_.EntriesStartingWith(L"IDtmEvents::OnUploadFinished").empty());
    core_->Release();
    EXPECT_TRUE(Until([&] { return !log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").empty(); },
                      "OnPreparedToReleaseCommunication"));
}

// A flush that is no shutdown (the worker goes on, held in an upload) removes the waiting request: its removal
// ends the call's wait with the empty answer, the worker still running. (Should the removal not end it, the wait
// is ended after the tests' one limit, or what the watchdog leaves of it, by stopping the worker, and the test
// fails.)
TEST_F(KavorDocumentation, ARemovedRequestEndsTheWaitWhileTheWorkerRuns) {
    ASSERT_TRUE(Until([&] { return !core_->Ran().empty(); }, "the binding of the channel"));
    ASSERT_NO_FATAL_FAILURE(HoldTheWorkerInAnUpload(L"U1"));
    ULONGLONG flushed = 0;
    DWORD limitMs = 0;
    bool stopped = false;
    g_onTick = [&] {
        if (flushed == 0) {
            if (core_->GetWaitingRequestCount() > 0) {  // the documentation request waits
                core_->FlushRequests();
                flushed = ::GetTickCount64();
                limitMs = testkit::LimitOfAWait(testkit::kWaitLimitMs);
            }
        } else if (!stopped && ::GetTickCount64() - flushed > limitMs) {
            stopped = true;
            ADD_FAILURE() << "waited " << limitMs << " ms for the removed documentation request to end the call";
            core_->Release();
            VARIANT_BOOL prepared = VARIANT_FALSE;
            dtm_->PrepareToReleaseCommunication(&prepared);
        }
    };
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &TickTimer);
    BSTR text = nullptr;
    EXPECT_EQ(S_OK, documentation_->GetDocumentation(_bstr_t(kavorbench::FunctionCall(2).c_str()), &text));
    EXPECT_EQ(0u, ::SysStringLen(text));
    ::SysFreeString(text);
    ::KillTimer(nullptr, timer);
    g_onTick = nullptr;
    EXPECT_NE(0u, flushed);
    EXPECT_TRUE(core_->IsWorkerRunning());
    EXPECT_TRUE(log_.EntriesStartingWith(L"IDtmEvents::OnUploadFinished").empty());
    core_->Release();
    EXPECT_TRUE(Until([&] { return !log_.EntriesStartingWith(L"IDtmEvents::OnUploadFinished").empty(); },
                      "OnUploadFinished"));
}

TEST_F(KavorDocumentation, AStoppedWorkerIsStartedAgain) {
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(Until([&] { return !log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").empty(); },
                      "OnPreparedToReleaseCommunication"));
    ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
    ASSERT_FALSE(core_->IsWorkerRunning());
    EXPECT_NE(L"", Document(2));
    EXPECT_TRUE(core_->IsWorkerRunning());
}

TEST_F(KavorDocumentation, PrintAndUserDocumentationRunOnTheWorker) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, access_->ManageEditSession(1, 8, _bstr_t(L"2"), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_TRUE(Until([&] { return !log_.EntriesStartingWith(L"IDtmEvents::OnPrint").empty(); }, "OnPrint"));
    const std::wstring user =
        L"<UserDocumentation functionId='2'><DocumentationData>Calibrated on site</DocumentationData>"
        L"</UserDocumentation>";
    ASSERT_EQ(S_OK, access_->ManageEditSession(1, 9, _bstr_t(user.c_str()), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_TRUE(Until([&] { return Document(2).find(L"Calibrated on site") != std::wstring::npos; },
                      "the user documentation in the document"));
}

TEST_F(KavorDocumentation, AQuitDuringTheWaitEndsItAndStaysQueued) {
    // The worker is held in an upload, so the documentation request waits in the queue until the quit.
    ASSERT_NO_FATAL_FAILURE(HoldTheWorkerInAnUpload(L"U1"));
    g_onTimer = [] { ::PostQuitMessage(0); };
    ::SetTimer(nullptr, 0, 200, &RunTimer);
    BSTR text = nullptr;
    EXPECT_EQ(S_OK, documentation_->GetDocumentation(_bstr_t(kavorbench::FunctionCall(2).c_str()), &text));
    EXPECT_EQ(0u, ::SysStringLen(text));
    ::SysFreeString(text);
    g_onTimer = nullptr;
    MSG quit;
    EXPECT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // The request that was left behind runs later without harm; the next call is answered.
    core_->Release();
    EXPECT_TRUE(Until([&] { return !log_.EntriesStartingWith(L"IDtmEvents::OnUploadFinished").empty(); },
                      "OnUploadFinished"));
    EXPECT_NE(L"", Document(2));
}

TEST_F(KavorDocumentation, ItOvertakesThreeWaitingUploadsButNotTheRunningOne) {
    // The worker is held in an upload; three more wait. The documentation request goes before them and is
    // answered right after the running upload: the test releases that from inside the call's wait, once the
    // print request waits with the three uploads.
    ASSERT_TRUE(Until([&] { return !core_->Ran().empty(); }, "the binding of the channel"));
    ASSERT_NO_FATAL_FAILURE(HoldTheWorkerInAnUpload(L"running"));
    for (const wchar_t* id : {L"U1", L"U2", L"U3"}) {
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(S_OK, online_->UploadRequest(_bstr_t(id), _bstr_t(L""), &result));
        ASSERT_EQ(VARIANT_TRUE, result);
    }
    unsigned long waiting = 0;
    g_onTimer = [&] {
        waiting = core_->GetWaitingRequestCount();
        core_->Release();
    };
    ::SetTimer(nullptr, 0, 50, &RunTimer);
    const std::wstring document = Document(2);
    g_onTimer = nullptr;
    EXPECT_EQ(4u, waiting);
    EXPECT_NE(std::wstring::npos, document.find(L"DTMDocumentation"));
    ASSERT_TRUE(Until([&] { return log_.EntriesStartingWith(L"IDtmEvents::OnUploadFinished").size() >= 4; },
                      "four OnUploadFinished"));
    std::vector<std::wstring> ran;
    for (const std::wstring& request : core_->Ran())
        if (request.rfind(L"0:", 0) == 0 || request.rfind(L"4:", 0) == 0)
            ran.push_back(request);  // uploads and documentation requests
    // Uploads go to the head as well: the last one queued runs first.
    EXPECT_EQ((std::vector<std::wstring>{L"0:running", L"4:", L"0:U3", L"0:U2", L"0:U1"}), ran);
}
