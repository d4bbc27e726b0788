#pragma once
// The outcome of one HART transaction: the device status byte, and the first status byte, which is either a
// command response code or the communication-status bits.

#include <cstdint>

class CDataExchangeStatus {
public:
    // A successful command response: device status 0, response code 0.
    CDataExchangeStatus() {}
    // The first status byte is a command response code exactly when its bit 7 is clear.
    CDataExchangeStatus(std::uint8_t deviceStatus, std::uint8_t firstStatusByte)
        : m_deviceStatus(deviceStatus),
          m_isCommandResponse((firstStatusByte & 0x80) == 0),
          m_statusByte(firstStatusByte) {}
    CDataExchangeStatus(const CDataExchangeStatus&) = default;
    CDataExchangeStatus& operator=(const CDataExchangeStatus&) = default;
    virtual ~CDataExchangeStatus() {}

    std::uint8_t GetDeviceStatus() const { return m_deviceStatus; }
    void SetDeviceStatus(std::uint8_t value) { m_deviceStatus = value; }
    bool IsCommandResponse() const { return m_isCommandResponse; }
    void SetIsCommandResponse(bool value) { m_isCommandResponse = value; }
    std::uint8_t GetStatusByte() const { return m_statusByte; }
    void SetStatusByte(std::uint8_t value) { m_statusByte = value; }

private:
    std::uint8_t m_deviceStatus = 0;
    bool m_isCommandResponse = true;
    std::uint8_t m_statusByte = 0;
};
