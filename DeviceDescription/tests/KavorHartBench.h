// The device description against the simulated device playing Kavor: both stores and the commands declared by
// the description, the HART communication service over the direct adapter (or the frame path), a recording user
// dialog, and the last reply the device sent.
#pragma once

#include "DescriptionFixture.h"

#include "DeviceModel/hart/CommunicationOptimizer.h"
#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/tests/FrameHartPath.h"
#include "DeviceModel/tests/SimulatedHartAccess.h"

#include <memory>

namespace DescriptionTest {

class CRecordingDialog : public IUserDialog {
public:
    int32_t ShowDialog(int32_t type, const std::wstring& title, const std::wstring& text, int32_t, int32_t) override
    {
        shown.push_back({type, title, text});
        return 4;
    }
    struct Shown {
        int32_t type;
        std::wstring title, text;
    };
    std::vector<Shown> shown;
};

// Passes every exchange on and keeps the request and the reply as hex.
class CRecordingAccess : public IHartAccess {
public:
    explicit CRecordingAccess(IHartAccess& inner) : m_inner(inner) {}
    bool ObtainOwnership(uint32_t timeoutMs) override { return m_inner.ObtainOwnership(timeoutMs); }
    void ReleaseOwnership() override { m_inner.ReleaseOwnership(); }
    bool IsConnected() override { return m_inner.IsConnected(); }
    void ConnectWithStoredParameters() override { m_inner.ConnectWithStoredParameters(); }
    std::wstring DataExchange(uint8_t commandByte, CDataExchangeStatus& status, const std::wstring& request) override
    {
        lastRequest = request;
        lastReply = m_inner.DataExchange(commandByte, status, request);
        return lastReply;
    }
    void Abort() override { m_inner.Abort(); }
    std::wstring lastRequest, lastReply;

private:
    IHartAccess& m_inner;
};

enum class Path { Direct, Frame };

struct CKavorHart {
    explicit CKavorHart(Path path = Path::Direct)
    {
        online.SetUIManager(&ui);
        online.AddObserver(L"KavorOnline.UICtrl");
        parameters.AddVirtualMemory(&online, OnlineMemoryId);
        parameters.AddVirtualMemory(&offline, OfflineMemoryId);
        parameters.SelectVirtualMemory(OnlineMemoryId);
        CHARTParameterInitializer(&online, &services, nullptr).Initialize();
        CHARTParameterInitializer(&offline, nullptr, nullptr).Initialize();
        CCommandInitializerCustom(service.GetCommandAssembler(), service.GetCommandSelector()).Initialize();
        service.SetBusyRetryPause(0);
        if (path == Path::Frame) frame = std::make_unique<CFrameHartPath>(device);
        recording = std::make_unique<CRecordingAccess>(frame ? static_cast<IHartAccess&>(frame->counted)
                                                             : static_cast<IHartAccess&>(access));
        service.SetHartAccess(recording.get());
        device.Connect();
    }
    CCommunicationOptimizer* Optimizer()
    {
        return static_cast<CCommunicationOptimizer*>(service.GetCommunicationOptimizer());
    }
    template <class F> bool Throws(F call)
    {
        try {
            call();
            return false;
        } catch (const CBaseException& e) {
            error = e;
            return true;
        }
    }

    CApartment apartment;
    CScopedFoundation scope;
    CCommonServices services;
    CRecordingUIManager ui;
    CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
    CVirtualMemory offline{nullptr, &services, L"OfflineParameters", false};
    CParameters parameters;
    TestDescription::CTestNotification notification;
    CRecordingDialog dialog;
    CHARTCommunicationService service{&parameters, &notification, &dialog, &services, &ui};
    SimDevice::CSimulatedHartDevice device{SimDevice::KavorTable()};
    CSimulatedHartAccess access{device};
    std::unique_ptr<CFrameHartPath> frame;
    std::unique_ptr<CRecordingAccess> recording;
    CBaseException error;
};

} // namespace DescriptionTest
