// The simulated HART device behind the device model's HART-access face: a direct adapter that answers like the
// synchronous HART access does (555 for a reply to another command, 563 for a communication-error answer, 568
// when no answer comes within the wait), with a counted, re-entrant access lock that a test can refuse.
#pragma once

#include "DeviceModel/CommunicationInterfaces.h"
#include "DeviceModel/DeviceModelBridge.h"

#include "SimulatedHartDevice.h"

#include "foundation/BaseException.h"
#include "foundation/ErrorCodes.h"

#include <windows.h>

class CSimulatedHartAccess : public IHartAccess {
public:
    explicit CSimulatedHartAccess(SimDevice::CSimulatedHartDevice& device) : m_device(device) {}

    bool ObtainOwnership(uint32_t) override
    {
        if (refuseLock) return false;
        ++obtains;
        return true;
    }
    void ReleaseOwnership() override { ++releases; }
    bool IsConnected() override { return m_device.IsConnected(); }
    void ConnectWithStoredParameters() override
    {
        if (refuseConnect)
            throw CBaseException(FormatLocation(L"CSimulatedHartAccess::Connect", __FILE__, __LINE__),
                                 ERR_NO_CONNECTION);
        m_device.Connect();
    }
    std::wstring DataExchange(uint8_t commandByte, CDataExchangeStatus& status, const std::wstring& request) override
    {
        const _bstr_t where = FormatLocation(L"CSimulatedHartAccess::DataExchange", __FILE__, __LINE__);
        const std::string raw = DmHexToBytes(request);
        const SimDevice::Answer answer = m_device.Transact(commandByte, std::vector<uint8_t>(raw.begin(), raw.end()));
        if (answer.delayMs) ::Sleep(answer.delayMs);
        switch (answer.kind) {
        case SimDevice::Answer::CommunicationError:
            throw CBaseException(where, ERR_FDT_COMMUNICATION, _bstr_t(L"<FDT><fdt:CommunicationError/></FDT>"));
        case SimDevice::Answer::None: throw CBaseException(where, ERR_NO_RESPONSE, _bstr_t(L"0"));
        case SimDevice::Answer::Aborted: throw CBaseException(where, ERR_NO_RESPONSE, _bstr_t(L"1"));
        default: break;
        }
        if (answer.commandByte != commandByte)
            throw CBaseException(where, ERR_INVALID_COMMUNICATION_DATA,
                                 _bstr_t(L"Mismatch of request and response command number."));
        status = CDataExchangeStatus(answer.deviceStatus, answer.firstStatus);
        return DmBytesToHex(answer.data.data(), answer.data.size());
    }
    void Abort() override { m_device.Abort(); }

    int obtains = 0;
    int releases = 0;
    bool refuseLock = false;
    bool refuseConnect = false;

private:
    SimDevice::CSimulatedHartDevice& m_device;
};
