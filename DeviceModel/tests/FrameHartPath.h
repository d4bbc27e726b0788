// The simulated device reached the way the DTM reaches its device: the device model's HART access over the
// synchronous HART access, a real communication provider and the bench's frame channel, which answers every
// data exchange from the device. A transaction the device leaves unanswered ends after a short wait.
#pragma once

#include "CommunicationFakes.h"
#include "SimulatedHartDevice.h"

#include "DeviceModel/CommunicationInterfaces.h"
#include "dtm/communication/CommunicationProvider.h"
#include "kavor/HartAccessAdapter.h"
#include "dtm/communication/HART/HartAccessSynchron.h"

#include <cstdint>
#include <string>

// Counts the obtains and releases of the access lock on the way through.
class CCountingHartAccess : public IHartAccess {
public:
    explicit CCountingHartAccess(IHartAccess& inner) : m_inner(inner) {}
    bool ObtainOwnership(uint32_t timeoutMs) override
    {
        const bool obtained = m_inner.ObtainOwnership(timeoutMs);
        if (obtained) ++obtains;
        return obtained;
    }
    void ReleaseOwnership() override
    {
        ++releases;
        m_inner.ReleaseOwnership();
    }
    bool IsConnected() override { return m_inner.IsConnected(); }
    void ConnectWithStoredParameters() override { m_inner.ConnectWithStoredParameters(); }
    std::wstring DataExchange(uint8_t commandByte, CDataExchangeStatus& status, const std::wstring& request) override
    {
        return m_inner.DataExchange(commandByte, status, request);
    }
    void Abort() override { m_inner.Abort(); }

    int obtains = 0;
    int releases = 0;

private:
    IHartAccess& m_inner;
};

class CFrameHartPath {
public:
    // Long enough for any answer on a loaded machine, short enough for the cases without one.
    static const int32_t kNoAnswerMs = 1000;

    explicit CFrameHartPath(SimDevice::CSimulatedHartDevice& device) : status(fakes::Frame().Cookie())
    {
        fakes::FreshChannel().SetDevice(&device);
        provider.Initialize(&status, nullptr);
        provider.GetResponseBuffer().SetPumpMessages(true);
        synchron.SetCommunicationProvider(&provider);
        synchron.SetConnectParameters(L"GD-1", 0, L"SYS");
        synchron.SetResponseTimeouts(kNoAnswerMs, 5000, 5000);
    }
    ~CFrameHartPath()
    {
        bench::CFrameCommunication& channel = fakes::Frame().Channel();
        channel.JoinLaterAnswers();
        provider.Uninitialize();
        channel.JoinLaterAnswers();
        channel.SetDevice(nullptr);
        fakes::Frame().ForgetEvents();
    }
    bool Balanced() const { return counted.obtains == counted.releases; }

    fakes::CommunicationStatus status;
    CCommunicationProvider provider;
    CHartAccessSynchron synchron;
    CHartAccessAdapter adapter{synchron};
    CCountingHartAccess counted{adapter};
};
