#pragma once
// A channel of a DTM in CommunicationSet, its owner, handlers and the bench frame, and the frame's way of calling
// it: through a pointer marshalled into another apartment.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ChannelFakes.h"
#include "FrameTypeLibraries.h"
#include "OtherApartment.h"
#include "ProcessLog.h"

class ChannelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        // Once per program: other test programs marshal through the same registrations meanwhile.
        static const HRESULT registered = RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess());
        ASSERT_EQ(S_OK, registered);
        ASSERT_EQ(S_OK, bench::CFrameContainer::Create(&frameLog, frame));
        owner.container.topology = frame.Get();
        ASSERT_EQ(S_OK, comkit::Object<CChannel>::Create(channel));
        channel->Initialize(CHANNEL_KIND_SUBTOPOLOGY, &owner, &handler, &parameterHandler, 77);
        Log();
    }
    void TearDown() override {
        if (channel)
            channel->Detach();
        channel = nullptr;
        frame = nullptr;
    }

    std::string Log() { return testlog::ProcessLog::Instance(L"dtm_tests.log").TakeNew(); }

    // Runs the body in another apartment with the channel's face I, as the frame holds it.
    template <class I>
    HRESULT AsFrame(const std::function<HRESULT(I*)>& body) {
        IChannelConfiguration* configuration = channel.Get();
        return bench::OnOtherApartment(configuration, IID_IChannelConfiguration, [&](IUnknown* proxy) {
            I* face = nullptr;
            HRESULT hr = proxy->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&face));
            if (FAILED(hr))
                return hr;
            hr = body(face);
            face->Release();
            return hr;
        });
    }

    void SetState(DtmState state) { owner.status.SetState(state, true, L""); }

    ComApartment apartment;
    channelfakes::ChannelOwner owner;
    channelfakes::RecordingHandler handler;
    channelfakes::RecordingParameterHandler parameterHandler;
    bench::FrameLog frameLog;
    bench::FrameContainerPtr frame;
    comkit::ComPtr<comkit::Object<CChannel>> channel;
};

inline std::wstring Take(BSTR text) {
    std::wstring out = text ? std::wstring(text, SysStringLen(text)) : std::wstring(L"(null)");
    SysFreeString(text);
    return out;
}

// No level-1 entry (level-2 notes of the XML loader may come and go with the schema cache of other tests).
inline bool NoError(const std::string& log) { return !testlog::Has(log, "Level: 1"); }
