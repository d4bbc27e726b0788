// Kavor.DTMCore of Kavor.dll going offline and released under the bench's frame: a frame that calls the DTM back
// from inside its handler of OnPreparedToReleaseCommunication, the release of a DTM whose device never answers,
// and of one that still holds the data-set lock.

#include <windows.h>
#include <ocidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameCommunication.h"
#include "FrameContainer.h"
#include "Kavor.h"
#include "KavorTestSupport.h"
#include "comkit/comkit.h"
#include "fdt100.h"
#include "testkit/Wait.h"

namespace {

using namespace kavortest;
using Channel = comkit::Object<bench::CFrameCommunication>;

// Kavor.dll's answer to DllCanUnloadNow: S_OK once nothing of it lives or runs.
HRESULT KavorCanUnloadNow() {
    HMODULE module = ::GetModuleHandleW(L"Kavor.dll");
    auto canUnload = module != nullptr ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
                                             reinterpret_cast<void*>(::GetProcAddress(module, "DllCanUnloadNow")))
                                       : nullptr;
    return canUnload != nullptr ? canUnload() : E_FAIL;
}

// A configured DTM from Kavor.dll and the bench's channel of the frame in this apartment.
class KavorShutdown : public KavorFrameTest {
protected:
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
        container_->Script().inside = nullptr;
        Release();
        if (channel_ != nullptr) {
            channel_->JoinLaterAnswers();
            channel_->ForgetEvents();
        }
        channel_ = nullptr;
        KavorFrameTest::TearDown();
    }

    VARIANT_BOOL SetCommunication() {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->SetCommunication(static_cast<IFdtCommunication*>(channel_.Get()), &result));
        return result;
    }
    size_t Count(const wchar_t* prefix) { return log_.EntriesStartingWith(prefix).size(); }
    size_t ConnectRequests() {
        size_t count = 0;
        for (const bench::RecordedDocument& document : channel_->Documents())
            count += document.method == L"ConnectRequest" ? 1 : 0;
        return count;
    }
    // A channel that takes the connect request and never answers; an upload is under way and its worker waits
    // for the connect's answer.
    void UploadWaitingForASilentDevice() {
        bench::CommunicationScript script;
        script.connect = bench::Answer::Never;
        channel_->SetScript(script);
        ASSERT_EQ(VARIANT_TRUE, SetCommunication());
        VARIANT_BOOL accepted = VARIANT_FALSE;
        ASSERT_EQ(S_OK, Face<IDtmOnlineParameter>()->UploadRequest(_bstr_t(L"up"), _bstr_t(L""), &accepted));
        ASSERT_EQ(VARIANT_TRUE, accepted);
        ASSERT_TRUE(testkit::WaitUntil([&] { return ConnectRequests() > 0; }, "the upload's connect request"));
    }

    comkit::ComPtr<Channel> channel_;
};

// Far below the minute a request waits for the device that nobody shuts down, far above what the shutdown takes
// on a loaded machine (well under a second).
const ULONGLONG kPromptMs = 10000;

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
        ASSERT_TRUE(testkit::WaitUntil([] { return KavorCanUnloadNow() == S_OK; }, "Kavor.dll's DllCanUnloadNow S_OK"));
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
    ASSERT_TRUE(testkit::WaitUntil([] { return KavorCanUnloadNow() == S_OK; }, "Kavor.dll's DllCanUnloadNow S_OK"));
}

// The frame lets go of the DTM while the communication's release is under way, with a device that answered the
// connect and then falls silent: the frame's Release ends promptly (the release's thread holds the DTM, so the
// DTM's teardown runs at that thread's end, never beside it), and everything of the DTM ends.
TEST_F(KavorShutdown, TheLastReleaseDuringTheCommunicationsReleaseDoesNotWaitForASilentDevice) {
    bench::CommunicationScript script;
    script.transaction = bench::Answer::Never;
    script.disconnect = bench::Answer::Never;
    channel_->SetScript(script);
    ASSERT_EQ(VARIANT_TRUE, SetCommunication());
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Face<IDtmOnlineParameter>()->UploadRequest(_bstr_t(L"up"), _bstr_t(L""), &result));
    ASSERT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(testkit::WaitUntil(
        [&] {
            for (const bench::RecordedDocument& document : channel_->Documents())
                if (document.method == L"TransactionRequest")
                    return true;
            return false;
        },
        "the upload's first data exchange"));
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    channel_->ForgetEvents();
    IDtm* dtm = dtm_.Detach();
    const ULONGLONG start = ::GetTickCount64();
    dtm->Release();
    const ULONGLONG took = ::GetTickCount64() - start;
    std::printf("[ MEASURED ] the frame's last Release during the communication's release, silent device: %llu ms\n",
                took);
    EXPECT_LT(took, kPromptMs);
    ASSERT_TRUE(testkit::WaitUntil([] { return KavorCanUnloadNow() == S_OK; }, "Kavor.dll's DllCanUnloadNow S_OK"));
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
    ASSERT_TRUE(testkit::WaitUntil([] { return KavorCanUnloadNow() == S_OK; }, "Kavor.dll's DllCanUnloadNow S_OK"));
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
