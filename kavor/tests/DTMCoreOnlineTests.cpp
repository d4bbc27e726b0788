// Kavor.DTMCore online through COM: the device model of the test description, the frame's channel of the bench
// with the simulated device behind it.

#include <windows.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommunicationFakes.h"
#include "FrameCommunication.h"
#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "KavorTestSupport.h"
#include "testkit/Wait.h"
#include "Registration.h"
#include "SimulatedHartDevice.h"
#include "comkit/comkit.h"
#include "dtm/core/DTMCoreObject.h"
#include "fdt100.h"
#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/ValueWrapper.h"
#include "kavor/CommandRequest.h"
#include "kavor/DTMCoreImpl.h"

namespace {

using namespace kavortest;

// Signalled while the worker is inside the reply's parse with a received tag (under the HART command lock).
HANDLE g_inParse = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
// Signalled by the frame's thread when it serves no calls any more and goes for the command lock.
HANDLE g_frameLocking = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
bool g_holdParse = false;

class OnlineCore : public CDTMCoreImpl {
public:
    void OnParameterReceived(std::int32_t parameterId, std::uint32_t memoryId) override {
        if (g_holdParse && parameterId == 2) {
            ::SetEvent(g_inParse);
            // The parse goes on once the frame's thread takes no calls: a call into it from here on would never
            // be served.
            ::WaitForSingleObject(g_frameLocking, testkit::kWaitLimitMs);
        }
        CDTMCoreImpl::OnParameterReceived(parameterId, memoryId);
    }

protected:
    // An edit-session request from the caller "write" writes the parameter in its data on the worker, as an
    // online edit does.
    void RunCommandRequest(CommandRequest& request) override {
        if (request.type == CommandRequest::EditSession && request.caller == L"write") {
            RunningDeviceModel()->GetCommunicationService()->WriteParameter(std::stoi(request.data), false);
            return;
        }
        CDTMCoreImpl::RunCommandRequest(request);
    }
};
using COnlineDTMCore = comkit::Object<CDTMCoreObject<OnlineCore, IDTMCore, &LIBID_KavorLib>>;

class KavorOnline : public ::testing::Test {
protected:
    void SetUp() override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        InstallFrameServers();
        if (HasFatalFailure())
            return;
        fakes::FreshChannel().SetDevice(&device_);
        ASSERT_EQ(S_OK, bench::CFrameContainer::Create(&log_, container_));
        ASSERT_EQ(S_OK, COnlineDTMCore::Create(object_));
        ASSERT_EQ(S_OK, object_->QueryInterface(__uuidof(IDtm), reinterpret_cast<void**>(dtm_.GetAddressOf())));
        container_->AttachDtm(dtm_.Get());
        comkit::ComPtr<IPersistStreamInit> persist;
        ASSERT_EQ(S_OK, dtm_->QueryInterface(__uuidof(IPersistStreamInit), reinterpret_cast<void**>(persist.GetAddressOf())));
        ASSERT_EQ(S_OK, persist->InitNew());
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(S_OK, dtm_->Environment(_bstr_t(L"DTM_1"), container_.Get(), &result));
        ASSERT_EQ(S_OK, dtm_->InitNew(_bstr_t(DeviceType(L"Kavor").c_str()), &result));
        ASSERT_EQ(VARIANT_TRUE, result);
        ASSERT_EQ(S_OK, dtm_->Config(_bstr_t(UserInformation()), &result));
        ASSERT_EQ(VARIANT_TRUE, result);
        ASSERT_EQ(S_OK, dtm_->QueryInterface(__uuidof(IDtmOnlineParameter), reinterpret_cast<void**>(online_.GetAddressOf())));
        object_->GetCore().GetHartAccess().SetResponseTimeouts(2000, 5000, 5000);
        // The frame's channel, from its own apartment.
        comkit::ComPtr<IGlobalInterfaceTable> git;
        ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IGlobalInterfaceTable, reinterpret_cast<void**>(git.GetAddressOf())));
        comkit::ComPtr<IFdtCommunication> channel;
        ASSERT_EQ(S_OK, git->GetInterfaceFromGlobal(fakes::Frame().Cookie(), IID_IFdtCommunication,
                                                     reinterpret_cast<void**>(channel.GetAddressOf())));
        ASSERT_EQ(S_OK, dtm_->SetCommunication(channel.Get(), &result));
        ASSERT_EQ(VARIANT_TRUE, result);
    }
    void TearDown() override {
        online_ = nullptr;
        bench::CFrameCommunication& channel = fakes::Frame().Channel();
        if (dtm_ != nullptr) {
            VARIANT_BOOL result = VARIANT_FALSE;
            if (dtm_->PrepareToReleaseCommunication(&result) == S_OK && result == VARIANT_TRUE)
                testkit::WaitUntil([&] { return Count(L"IDtmEvents::OnPreparedToReleaseCommunication") > 0; },
                                   "OnPreparedToReleaseCommunication");
            dtm_->ReleaseCommunication(&result);
            // The frame is done with the channel: it lets go of the DTM's events object, whose thread ends with
            // the DTM once nobody holds its object.
            channel.JoinLaterAnswers();
            fakes::Frame().ForgetEvents();
            PrepareToRelease(dtm_.Get(), log_);
        }
        if (container_ != nullptr)
            container_->AttachDtm(nullptr);
        dtm_ = nullptr;
        object_ = nullptr;
        container_ = nullptr;
        channel.JoinLaterAnswers();
        channel.SetDevice(nullptr);
        fakes::Frame().ForgetEvents();
        ::CoUninitialize();
    }
    size_t Count(const wchar_t* entry) { return log_.EntriesStartingWith(entry).size(); }
    VARIANT_BOOL Upload(const wchar_t* id) {
        const size_t before = Count(L"IDtmEvents::OnUploadFinished");
        VARIANT_BOOL accepted = VARIANT_FALSE;
        EXPECT_EQ(S_OK, online_->UploadRequest(_bstr_t(id), _bstr_t(L""), &accepted));
        EXPECT_TRUE(
            testkit::WaitUntil([&] { return Count(L"IDtmEvents::OnUploadFinished") > before; }, "OnUploadFinished"));
        return accepted;
    }

    SimDevice::CSimulatedHartDevice device_{SimDevice::TestDescriptionTable()};
    bench::FrameLog log_;
    bench::FrameContainerPtr container_;
    comkit::ComPtr<COnlineDTMCore> object_;
    comkit::ComPtr<IDtm> dtm_;
    comkit::ComPtr<IDtmOnlineParameter> online_;
};

}  // namespace

TEST_F(KavorOnline, AnUploadReadsTheDeviceAndTheReceivedTagIsToldOnce) {
    ASSERT_EQ(VARIANT_TRUE, Upload(L"first"));
    EXPECT_GT(device_.TotalTransactions(), 0u);
    const std::vector<std::wstring> finished = log_.EntriesStartingWith(L"IDtmEvents::OnUploadFinished");
    ASSERT_EQ(1u, finished.size());
    EXPECT_NE(std::wstring::npos, finished[0].find(L"(\"first\", TRUE)")) << Narrow(finished[0]);
    // Every upload publishes the data set (one ParameterChanged); the device's tag differs from the new DTM's, so
    // the first upload also tells the frame of the received tag, once; the same tag again adds nothing.
    // The worker is done with what the upload queued (the publication) once it reached a request queued later.
    ASSERT_TRUE(WorkerPassed(object_->GetCore()));
    const size_t first = Count(L"IDtmEvents::OnParameterChanged");
    EXPECT_GE(first, 2u);
    const std::wstring tag = static_cast<const wchar_t*>(object_->GetCore().GetTag());
    EXPECT_NE(L"Kavor", tag);
    ASSERT_EQ(VARIANT_TRUE, Upload(L"second"));
    ASSERT_TRUE(WorkerPassed(object_->GetCore()));
    const size_t second = Count(L"IDtmEvents::OnParameterChanged") - first;
    EXPECT_EQ(first, second + 1);
    EXPECT_EQ(tag, std::wstring(static_cast<const wchar_t*>(object_->GetCore().GetTag())));
}

TEST_F(KavorOnline, ADownloadWithUnappliedEditsAsksTheUserOkOrCancel) {
    CHARTDeviceModel& model = *object_->GetCore().GetDeviceModel();
    ASSERT_NE(nullptr, model.GetUIService());
    ASSERT_EQ(L"", model.GetUIService()->SetEngineeringValue(1, 2, L"EDITED"));
    ASSERT_TRUE(model.GetOfflineStore()->GetBufferAdministration()->HasUnappliedChanges());
    auto answer = [](const wchar_t* button) {
        return std::wstring(L"<FDT xmlns='x-schema:FDTUserMessageSchema.xml'><FDTUserMessageResult resultMessage='") +
               button + L"'/></FDT>";
    };
    // Cancel: nothing queued, FALSE.
    container_->Script().dialogAnswers.push_back(answer(L"buttonCancel"));
    VARIANT_BOOL accepted = VARIANT_TRUE;
    ASSERT_EQ(S_OK, online_->DownloadRequest(_bstr_t(L"d1"), _bstr_t(L""), &accepted));
    EXPECT_EQ(VARIANT_FALSE, accepted);
    EXPECT_EQ(1u, Count(L"IFdtDialog::UserDialog"));
    EXPECT_TRUE(model.GetOfflineStore()->GetBufferAdministration()->HasUnappliedChanges());
    // OK: the edits are discarded and the download runs to its end.
    container_->Script().dialogAnswers.push_back(answer(L"buttonOk"));
    ASSERT_EQ(S_OK, online_->DownloadRequest(_bstr_t(L"d2"), _bstr_t(L""), &accepted));
    EXPECT_EQ(VARIANT_TRUE, accepted);
    EXPECT_EQ(2u, Count(L"IFdtDialog::UserDialog"));
    EXPECT_FALSE(model.GetOfflineStore()->GetBufferAdministration()->HasUnappliedChanges());
    ASSERT_TRUE(
        testkit::WaitUntil([&] { return Count(L"IDtmEvents::OnDownloadFinished") == 1; }, "OnDownloadFinished"));
    const std::vector<std::wstring> finished = log_.EntriesStartingWith(L"IDtmEvents::OnDownloadFinished");
    EXPECT_NE(std::wstring::npos, finished[0].find(L"\"d2\"")) << Narrow(finished[0]);
}

TEST_F(KavorOnline, ATagReceivedWhileTheFramesThreadWaitsForTheCommandLockDoesNotDeadlock) {
    auto* hart = dynamic_cast<CHARTCommunicationService*>(object_->GetCore().GetDeviceModel()->GetCommunicationService());
    ASSERT_NE(nullptr, hart);
    ::ResetEvent(g_inParse);
    ::ResetEvent(g_frameLocking);
    g_holdParse = true;
    VARIANT_BOOL accepted = VARIANT_FALSE;
    ASSERT_EQ(S_OK, online_->UploadRequest(_bstr_t(L"up"), _bstr_t(L""), &accepted));
    ASSERT_TRUE(testkit::WaitForHandle(g_inParse, "the worker to parse the received tag"));
    // As the frame's thread does when it queues an edit-session read: it takes the command lock, without serving
    // calls meanwhile. The worker's parse must not call into this thread: it goes on only from here, so that such
    // a call would never be served.
    ::SetEvent(g_frameLocking);
    hart->Lock();
    hart->Unlock();
    g_holdParse = false;
    ASSERT_TRUE(testkit::WaitUntil([&] { return Count(L"IDtmEvents::OnUploadFinished") == 1; }, "OnUploadFinished"));
    ASSERT_TRUE(
        testkit::WaitUntil([&] { return Count(L"IDtmEvents::OnParameterChanged") >= 2; }, "two OnParameterChanged"));
}

TEST_F(KavorOnline, AnOnlineWriteAfterAnUploadKeepsTheDevicesOwnCompanions) {
    ASSERT_EQ(VARIANT_TRUE, Upload(L"up"));
    // Store 2 holds the data set's values after the transfer; the device's descriptor is another by now.
    const std::vector<uint8_t> descriptor(12, 0x45);
    device_.Set("descriptor", descriptor);
    CHARTDeviceModel& model = *object_->GetCore().GetDeviceModel();
    ASSERT_EQ(L"", model.GetUIService()->SetEngineeringValue(2, 2, L"NEWTAG"));
    CPrimitiveParameter* tag = model.GetOnlineStore()->GetPrimitiveParameter(2);
    const uint8_t* tagBytes = tag->GetValueWrapper()->GetRawData(CValueWrapper::WholeValue);
    const std::vector<uint8_t> newTag(tagBytes, tagBytes + tag->GetDataSize());
    ASSERT_NE(newTag, device_.Get("tag"));
    const uint32_t writesBefore = device_.Transactions(18);
    ASSERT_TRUE(object_->GetCore().QueueRequest(new CommandRequest(CommandRequest::EditSession, 0, 0, L"2", L"", L"write")));
    // The write request has ended once the worker reached a request queued after it.
    ASSERT_TRUE(WorkerPassed(object_->GetCore()));
    ASSERT_GT(device_.Transactions(18), writesBefore);
    EXPECT_EQ(descriptor, device_.Get("descriptor"));
    // The user's tag went to the device.
    EXPECT_EQ(newTag, device_.Get("tag"));
}
