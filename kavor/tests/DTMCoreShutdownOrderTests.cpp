// The order of the device DTM core's shutdown thread against the DTM's teardown, on a DTMCore object built in this
// program over a core whose shutdown thread a test can hold at its first step: the thread lets the DTM go only once
// its work has ended, and a teardown that comes before the thread's first step is not undone by it.

#include <windows.h>
#include <ocidl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameCommunication.h"
#include "FrameContainer.h"
#include "Kavor.h"
#include "KavorTestSupport.h"
#include "SimulatedHartDevice.h"
#include "comkit/comkit.h"
#include "dtm/core/DTMCoreObject.h"
#include "fdt100.h"
#include "kavor/DTMCoreImpl.h"
#include "testkit/Wait.h"

namespace {

using namespace kavortest;
using Channel = comkit::Object<bench::CFrameCommunication>;

// What the shutdown thread's work meets in a test.
struct ShutdownSeam {
    // When set, the work's first step waits until it holds (pumping the thread's apartment, at most the tests'
    // limit); holdEnded says whether it came.
    std::function<bool()> holdUntil;
    std::atomic<bool> holdEnded{false};
    // The references to the DTM's COM object once the work has ended (-1: not yet).
    std::atomic<long> referencesAfterWork{-1};

    void Reset() {
        holdUntil = nullptr;
        holdEnded = false;
        referencesAfterWork = -1;
    }
};
ShutdownSeam g_seam;

class SeamCore : public CDTMCoreImpl {
protected:
    void RunShutdown(comkit::ComPtr<IUnknown>& signalCarrier) override {
        if (g_seam.holdUntil)
            g_seam.holdEnded = testkit::PumpUntil(g_seam.holdUntil, testkit::LimitOfAWait(testkit::kWaitLimitMs));
        CDTMCoreImpl::RunShutdown(signalCarrier);
        IDtm* self = GetComObject();
        self->AddRef();
        g_seam.referencesAfterWork = static_cast<long>(self->Release());
    }
};
using CSeamDTMCore = comkit::Object<CDTMCoreObject<SeamCore, IDTMCore, &LIBID_KavorLib>>;

// Far below the minute the close of a connection waits for a device that nobody shuts down (here 20 s), far above
// what the teardown takes on a loaded machine (well under a second).
const ULONGLONG kPromptMs = 10000;

class KavorShutdownOrder : public KavorChannelTest {
protected:
    void TearDown() override {
        KavorChannelTest::TearDown();  // the shutdown thread has ended by now
        g_seam.Reset();
    }
    HRESULT CreateObject() override {
        const HRESULT created = CSeamDTMCore::Create(object_);
        if (FAILED(created))
            return created;
        return object_->QueryInterface(__uuidof(IDtm), reinterpret_cast<void**>(dtm_.GetAddressOf()));
    }
    void Release() override {
        KavorFrameTest::Release();
        object_ = nullptr;
    }
    SeamCore& Core() { return object_->GetCore(); }

    VARIANT_BOOL SetCommunication() {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->SetCommunication(static_cast<IFdtCommunication*>(channel_.Get()), &result));
        return result;
    }
    size_t Count(const wchar_t* prefix) { return log_.EntriesStartingWith(prefix).size(); }
    // The frame's references to the DTM, counted by the DTM's COM object.
    ULONG References() {
        dtm_->AddRef();
        return dtm_->Release();
    }

    SimDevice::CSimulatedHartDevice device_{SimDevice::TestDescriptionTable()};
    comkit::ComPtr<CSeamDTMCore> object_;
};

}  // namespace

// The shutdown thread's work, with everything it made (its progress ticker, whose sink is the DTM), ends while the
// thread still holds the DTM: only then does the thread let it go.
TEST_F(KavorShutdownOrder, TheShutdownThreadHoldsTheDtmToTheEndOfItsWork) {
    ASSERT_EQ(VARIANT_TRUE, SetCommunication());
    ASSERT_TRUE(WorkerPassed(Core()));  // the binding has run: nothing of the DTM holds it but the frame
    const ULONG before = References();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(testkit::WaitUntil([&] { return g_seam.referencesAfterWork >= 0; },
                                   "the end of the shutdown thread's work"));
    EXPECT_GT(g_seam.referencesAfterWork.load(), static_cast<long>(before))
        << "the shutdown thread let the DTM go before its work had ended";
    EXPECT_EQ(1u, Count(L"IDtmEvents::OnPreparedToReleaseCommunication"));
    ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
}

// The teardown (the frame's last Release) comes after PrepareToReleaseCommunication started the shutdown thread and
// before the thread's first step, with the DTM connected to a device that has fallen silent (the close of the
// connection gets no answer): the teardown ends every wait for the device, the close's included, and the shutdown
// thread that runs after it does not take that back. Through COM the thread holds the DTM from before it starts, so
// that the frame's last Release there is not the DTM's last; the test runs the teardown itself at that point.
TEST_F(KavorShutdownOrder, AShutdownAfterTheTeardownDoesNotWaitForASilentDevice) {
    channel_->SetDevice(&device_);
    Core().GetHartAccess().SetResponseTimeouts(30000, 60000, 20000);
    ASSERT_EQ(VARIANT_TRUE, SetCommunication());
    VARIANT_BOOL accepted = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Face<IDtmOnlineParameter>()->UploadRequest(_bstr_t(L"up"), _bstr_t(L""), &accepted));
    ASSERT_EQ(VARIANT_TRUE, accepted);
    ASSERT_TRUE(testkit::WaitUntil([&] { return Count(L"IDtmEvents::OnUploadFinished") > 0; }, "the upload's end"));
    ASSERT_EQ((std::vector<std::wstring>{L"IDtmEvents::OnUploadFinished(\"up\", TRUE)"}),
              log_.EntriesStartingWith(L"IDtmEvents::OnUploadFinished"));
    // The device falls silent: the close of the connection gets no answer.
    bench::CommunicationScript script = channel_->GetScript();
    script.disconnect = bench::Answer::Never;
    channel_->SetScript(script);
    // The shutdown thread's first step waits until the teardown has stopped the waits for the device: a wait that
    // would not wait at all then ends as cancelled.
    CResponseBuffer& buffer = Core().GetCommunicationProvider().GetResponseBuffer();
    g_seam.holdUntil = [&buffer] {
        RequestItem probe;
        probe.SetInvokeId(L"probe of the teardown's stop");
        return buffer.WaitForResponse(probe, 0) == ResponseWaitResult::Cancelled;
    };
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    const ULONGLONG start = ::GetTickCount64();
    Core().Terminate();
    const ULONGLONG took = ::GetTickCount64() - start;
    std::printf("[ MEASURED ] the teardown before the shutdown thread's first step, silent device: %llu ms\n", took);
    EXPECT_TRUE(g_seam.holdEnded) << "the shutdown thread went on before the teardown had stopped the waits";
    EXPECT_LT(took, kPromptMs);
    EXPECT_EQ(1u, Count(L"IFdtCommunication::DisconnectRequest")) << "the close of the connection ran";
}
