// The check that the device at the other end of the channel is the device type this DTM serves: command 0's
// reply bytes 1, 2 and 5 (manufacturer, device type, device revision) against the identity the device
// description expects. A failed check keeps a translated explanation; the check never throws.
#pragma once

#include "DeviceModel/CommunicationInterfaces.h"
#include "DeviceModel/DeviceModelServices.h"

#include <cstdint>
#include <string>

class CHARTIdentificationService : public IIdentificationService, public IExpectedDeviceIdentity {
public:
    explicit CHARTIdentificationService(IHartAccess* hartAccess);

    bool IsExpectedDeviceTypeConnected() override;
    std::wstring GetErrorText() override { return m_errorText; }
    void SetExpectedDeviceIdentity(uint8_t manufacturerId, uint8_t deviceType, uint8_t deviceRevision) override;

    // The comparison alone. An empty reply is false with the error text unchanged; a reply shorter than six
    // bytes throws (std::invalid_argument).
    virtual bool CheckIdentity(const std::wstring& replyHex);

private:
    IHartAccess* m_hartAccess;
    uint8_t m_expected[3] = {0, 0, 0};
    std::wstring m_errorText;
};
