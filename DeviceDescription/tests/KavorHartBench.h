// The device description against the simulated device playing Kavor: both stores and the commands declared by
// the description, the HART communication service over the direct adapter (or the frame path), a recording user
// dialog, and the last reply the device sent.
#pragma once

#include "DescriptionFixture.h"

#include "DeviceModel/tests/HartBench.h"

#include <memory>

namespace DescriptionTest {

using HartBench::Path;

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

// The simulated device plays Kavor; every exchange is recorded, and the device is connected.
struct CKavorHart : HartBench::CBench {
    explicit CKavorHart(Path path = Path::Direct) : HartBench::CBench(SimDevice::KavorTable(), path)
    {
        recording = std::make_unique<CRecordingAccess>(DeviceAccess());
        service.SetHartAccess(recording.get());
        device.Connect();
    }

    std::unique_ptr<CRecordingAccess> recording;
};

} // namespace DescriptionTest
