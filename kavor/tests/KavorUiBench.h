#pragma once
// The bench of the user-interface access tests: Kavor.DTMCore built in the test program over a core subclass,
// the bench's frame container with its scripted dialog, the frame's user information, and a control on the
// frame's thread that records its notices (uibench).

#include <windows.h>
#include <ocidl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "KavorTestSupport.h"
#include "Registration.h"
#include "UiBench.h"
#include "comkit/comkit.h"
#include "corlane_services.h"
#include "dtm/core/DTMCoreObject.h"
#include "fdt100.h"
#include "kavor/DTMCoreImpl.h"
#include "lumaro_observe.h"
#include "lumaro_satellite.h"
#include "testkit/Wait.h"

namespace kavorbench {

inline std::wstring UserInformation(const wchar_t* level) {
    return std::wstring(L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" "
                        L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><UserInformation userLevel=\"") +
           level + L"\" name=\"Test\" administrator=\"0\" oemService=\"0\"/></FDT>";
}

inline const wchar_t* KavorDeviceType() {
    return L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dtmDevTypeID=\"KAVOR-HART\">"
           L"<fdt:VersionInformation name=\"Kavor\" vendor=\"Strevix\" version=\"1.0.1.296\" date=\"2013-01-01\"/>"
           L"</fdt:DtmDeviceType>";
}

inline std::wstring FunctionCall(int functionId) {
    return L"<FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" xmlns:func=\"x-schema:DTMFunctionsSchema.xml\">"
           L"<FDTFunctionCall func:functionId=\"" +
           std::to_wstring(functionId) + L"\"/></FDT>";
}

inline std::wstring DialogAnswer(const wchar_t* button) {
    return std::wstring(L"<FDT><FDTUserMessage resultMessage='") + button + L"'/></FDT>";
}

inline std::string Narrow(const std::wstring& text) {
    return std::string(static_cast<const char*>(_bstr_t(text.c_str())));
}

// Kavor.DTMCore over the core class Core, set up as far as a configured DTM with the user level given.
template <class Core>
class DtmBench : public ::testing::Test {
protected:
    using Object = CDTMCoreObject<Core, IDTMCore, &LIBID_KavorLib>;

    virtual const wchar_t* UserLevel() { return L"planningEngineer"; }

    void SetUp() override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        kavortest::InstallFrameServers();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(S_OK, bench::CFrameContainer::Create(&log_, container_));
        comkit::ComPtr<comkit::Object<Object>> object;
        ASSERT_EQ(S_OK, comkit::Object<Object>::Create(object));
        core_ = &object->GetCore();
        ASSERT_EQ(S_OK, object->QueryInterface(__uuidof(IDtm), reinterpret_cast<void**>(dtm_.GetAddressOf())));
        object = nullptr;
        comkit::ComPtr<IPersistStreamInit> persist;
        ASSERT_EQ(S_OK, dtm_->QueryInterface(__uuidof(IPersistStreamInit), reinterpret_cast<void**>(persist.GetAddressOf())));
        ASSERT_EQ(S_OK, persist->InitNew());
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(S_OK, dtm_->Environment(_bstr_t(L"DTM_1"), container_.Get(), &result));
        ASSERT_EQ(VARIANT_TRUE, result);
        ASSERT_EQ(S_OK, dtm_->InitNew(_bstr_t(KavorDeviceType()), &result));
        ASSERT_EQ(VARIANT_TRUE, result);
        ASSERT_EQ(S_OK, dtm_->Config(_bstr_t(UserInformation(UserLevel()).c_str()), &result));
        ASSERT_EQ(VARIANT_TRUE, result);
        Query(services_);
        Query(access_);
        Query(interaction_);
        Query(methods_);
        Query(observe_);
    }
    void TearDown() override {
        services_ = nullptr;
        access_ = nullptr;
        interaction_ = nullptr;
        methods_ = nullptr;
        observe_ = nullptr;
        if (dtm_ != nullptr)
            kavortest::PrepareToRelease(dtm_.Get(), log_);
        dtm_ = nullptr;
        core_ = nullptr;
        container_ = nullptr;
        controls_.ReleaseAll();
        ::CoUninitialize();
    }
    template <class Interface>
    void Query(comkit::ComPtr<Interface>& out) {
        ASSERT_EQ(S_OK, dtm_->QueryInterface(__uuidof(Interface), reinterpret_cast<void**>(out.GetAddressOf())));
    }

    // A control on this (the frame's) thread that records its notices, registered under the ProgID; respond, when
    // given, is the control's own answer to a notice (a method page answered, say).
    void RegisterControl(const wchar_t* name, const wchar_t* progId = L"KavorOffline.UICtrl",
                         bool lockDataSet = true,
                         std::function<void(long code, const std::wstring& text)> respond = nullptr) {
        uibench::ControlSetup setup;
        setup.name = name;
        setup.journal = &journal_;
        setup.respond = std::move(respond);
        IUnknown* control = uibench::CreateControl(nullptr, true, setup, nullptr);
        ASSERT_NE(nullptr, control);
        controls_.Keep(nullptr, control);
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(S_OK, services_->RegisterActiveXControl(_bstr_t(progId), _bstr_t(name), control,
                                                          lockDataSet ? VARIANT_TRUE : VARIANT_FALSE, &result));
        ASSERT_EQ(VARIANT_TRUE, result);
    }
    // A control's respond that answers each method page (5000) with pageAnswer_, unless that is empty, as a user
    // who clicks at once.
    std::function<void(long, const std::wstring&)> PageAnswering() {
        return [this](long code, const std::wstring&) {
            if (code == 5000 && !pageAnswer_.empty()) {
                VARIANT_BOOL done = VARIANT_FALSE;
                methods_->SetMethodResponse(_bstr_t(pageAnswer_.c_str()), &done);
            }
        };
    }
    // The notices of one code the controls got so far.
    std::vector<uibench::Update> Notices(long code) {
        std::vector<uibench::Update> found;
        for (const uibench::Update& update : journal_.Updates())
            if (update.code == code)
                found.push_back(update);
        return found;
    }
    // Every notice queued so far has reached the controls (a marker notice sent after them has).
    bool NoticesDelivered() { return kavortest::NoticesDelivered(*core_, journal_); }

    bench::FrameLog log_;
    bench::FrameContainerPtr container_;
    comkit::ComPtr<IDtm> dtm_;
    Core* core_ = nullptr;
    comkit::ComPtr<IDTMBaseServices> services_;
    comkit::ComPtr<IParameterAccess> access_;
    comkit::ComPtr<IUserInteraction> interaction_;
    comkit::ComPtr<IMethodInteraction> methods_;
    comkit::ComPtr<IObserveUIAccess> observe_;
    uibench::UpdateJournal journal_;
    uibench::ControlHolder controls_;
    std::wstring pageAnswer_ = uibench::MethodPageAnswer(L"ok");
};

}  // namespace kavorbench

#include "FrameCommunication.h"
#include "device/SimulatedHartDevice.h"

namespace kavorbench {

// The same DTM with the communication set on the bench's channel, answered by the simulated device of the test
// description, which counts its transactions.
template <class Core>
class OnlineBench : public DtmBench<Core> {
protected:
    using Base = DtmBench<Core>;

    void SetUp() override {
        Base::SetUp();
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_EQ(S_OK, comkit::Object<bench::CFrameCommunication>::Create(channel_));
        channel_->SetDevice(&device_);
        if (SetCommunicationInSetUp()) {
            ASSERT_EQ(VARIANT_TRUE, SetCommunication());
        }
    }
    // The frame's order: the communication released (waited for when the DTM accepts), the DTM's events object let
    // go (its thread ends with the DTM once nobody holds its object), then the DTM released.
    void TearDown() override {
        if (this->dtm_ != nullptr) {
            const auto prepared = [&] {
                return this->log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").size();
            };
            const size_t before = prepared();
            VARIANT_BOOL result = VARIANT_FALSE;
            if (this->dtm_->PrepareToReleaseCommunication(&result) == S_OK && result == VARIANT_TRUE)
                testkit::WaitUntil([&] { return prepared() > before; }, "OnPreparedToReleaseCommunication");
            this->dtm_->ReleaseCommunication(&result);
        }
        if (channel_ != nullptr) {
            channel_->JoinLaterAnswers();
            channel_->ForgetEvents();
        }
        Base::TearDown();
        if (channel_ != nullptr) {
            channel_->JoinLaterAnswers();
            channel_->SetDevice(nullptr);
        }
        channel_ = nullptr;
    }
    virtual bool SetCommunicationInSetUp() { return true; }
    VARIANT_BOOL SetCommunication() {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, this->dtm_->SetCommunication(static_cast<IFdtCommunication*>(channel_.Get()), &result));
        return result;
    }
    // Pumps until the DTM is online (the worker connects with the first device access).
    bool WaitOnline() {
        return testkit::WaitUntil([&] { return this->core_->GetState() == DtmState::Online; }, "the DTM to be online");
    }
    // Pumps (the channel answers on this thread) until the condition is met.
    bool Until(const std::function<bool()>& condition, const std::string& what) {
        return testkit::WaitUntil(condition, what);
    }

    SimDevice::CSimulatedHartDevice device_{SimDevice::TestDescriptionTable()};
    comkit::ComPtr<comkit::Object<bench::CFrameCommunication>> channel_;
};

}  // namespace kavorbench
