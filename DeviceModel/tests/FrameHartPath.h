// The simulated device reached the way the DTM reaches its device: the device model's HART access over the
// synchronous HART access, a real communication provider and the bench's frame channel, which answers every
// data exchange from the device. An answer that comes is waited for as long as any wait of a test; a transaction
// that the test leaves unanswered (Inject of a NoAnswer fault) ends after a moment, as nothing comes for it.
#pragma once

#include "CommunicationFakes.h"
#include "SimulatedHartDevice.h"

#include "DeviceModel/CommunicationInterfaces.h"
#include "dtm/communication/CommunicationProvider.h"
#include "kavor/HartAccessAdapter.h"
#include "dtm/communication/HART/HartAccessSynchron.h"
#include "testkit/Wait.h"

#include <cstdint>
#include <deque>
#include <functional>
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
        if (beforeExchange) beforeExchange(commandByte);
        return m_inner.DataExchange(commandByte, status, request);
    }
    std::function<void(uint8_t commandByte)> beforeExchange;
    void Abort() override { m_inner.Abort(); }

    int obtains = 0;
    int releases = 0;

private:
    IHartAccess& m_inner;
};

class CFrameHartPath {
public:
    static const int32_t kAnswerMs = static_cast<int32_t>(testkit::kWaitLimitMs);
    static const int32_t kNoAnswerMs = 50;

    explicit CFrameHartPath(SimDevice::CSimulatedHartDevice& device) : status(fakes::Frame().Cookie()), m_device(device)
    {
        fakes::FreshChannel().SetDevice(&device);
        provider.Initialize(&status, nullptr);
        provider.GetResponseBuffer().SetPumpMessages(true);
        synchron.SetCommunicationProvider(&provider);
        synchron.SetConnectParameters(L"GD-1", 0, L"SYS");
        synchron.SetResponseTimeouts(kAnswerMs, kAnswerMs, kAnswerMs);
        counted.beforeExchange = [this](uint8_t commandByte) {
            synchron.SetResponseTimeouts(TakeUnanswered(commandByte) ? kNoAnswerMs : kAnswerMs, kAnswerMs, kAnswerMs);
        };
    }
    // Injects the fault into the device; the exchanges a NoAnswer fault leaves unanswered end after a moment.
    void Inject(const SimDevice::Fault& fault)
    {
        m_device.Inject(fault);
        if (fault.kind == SimDevice::FaultKind::NoAnswer) m_unanswered.push_back(fault);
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

private:
    // Whether the device leaves this exchange unanswered: the first NoAnswer fault for the command, as the
    // device takes it (the tests give no other outcome for the same command at the same time).
    bool TakeUnanswered(uint8_t commandByte)
    {
        for (auto it = m_unanswered.begin(); it != m_unanswered.end(); ++it) {
            if (it->command != -1 && it->command != commandByte) continue;
            if (--it->times == 0) m_unanswered.erase(it);
            return true;
        }
        return false;
    }

    SimDevice::CSimulatedHartDevice& m_device;
    std::deque<SimDevice::Fault> m_unanswered;
};
