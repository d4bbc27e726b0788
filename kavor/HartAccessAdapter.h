#pragma once
// The device model's HART access over the frame: the synchronous HART access seen through the device model's
// face. Only texts change form here (wide strings on the device model's side, BSTR texts on the frame's); every
// failure of the HART access passes through unchanged.

#include <cstdint>
#include <string>

#include "DeviceModel/CommunicationInterfaces.h"
#include "dtm/communication/HART/HartAccessSynchron.h"

class CHartAccessAdapter : public IHartAccess {
public:
    // The HART access outlives the adapter.
    explicit CHartAccessAdapter(CHartAccessSynchron& access) : m_access(access) {}

    bool ObtainOwnership(std::uint32_t timeoutMs) override;
    void ReleaseOwnership() override;
    bool IsConnected() override;
    void ConnectWithStoredParameters() override;
    std::wstring DataExchange(std::uint8_t commandByte, CDataExchangeStatus& status,
                              const std::wstring& requestHex) override;
    void Abort() override;

    CHartAccessSynchron& Access() { return m_access; }

private:
    CHartAccessSynchron& m_access;
};
