/*
 * Checks whether the connected device is the expected type by sending command 0 and comparing
 * three reply bytes with a stored identity. SetExpectedDeviceIdentity must run first, since the
 * identity starts as 0, 0, 0. The check takes the HART access lock, connects if necessary,
 * exchanges and compares; exceptions on that path are logged and become false. The error text is
 * shared state, reset at the start of each check, so read it after a false result and before the
 * next check.
 */
#include "DeviceModel/hart/IdentificationService.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/hart/HartCommunicationService.h"

#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/SafeFormat.h"

#include <stdexcept>

CHARTIdentificationService::CHARTIdentificationService(IHartAccess* hartAccess)
    : m_hartAccess(hartAccess), m_errorText(DmLanguageText(L"ERROR_IDENTIFICATION"))
{
}

void CHARTIdentificationService::SetExpectedDeviceIdentity(uint8_t manufacturerId, uint8_t deviceType,
                                                           uint8_t deviceRevision)
{
    m_expected[0] = manufacturerId;
    m_expected[1] = deviceType;
    m_expected[2] = deviceRevision;
}

bool CHARTIdentificationService::IsExpectedDeviceTypeConnected()
{
    try {
        m_errorText = DmLanguageText(L"ERROR_IDENTIFICATION");
        if (!m_hartAccess)
            throw CBaseException(KAVOR_LOCATION(L"CHARTIdentificationService::IsExpectedDeviceTypeConnected"),
                                 ERR_NOT_INITIALIZED);
        // Held across connecting, the exchange and the comparison. Failing to get it within 10000
        // ms throws, which the outer handler turns into false; on later exceptions the destructor
        // gives the lock back.
        CAutoHARTAccessRelease access(m_hartAccess, CHARTCommunicationService::AccessTimeoutMs);
        if (!m_hartAccess->IsConnected()) {
            m_hartAccess->ConnectWithStoredParameters();
            if (!m_hartAccess->IsConnected()) m_errorText = DmLanguageText(L"CANNOT_CONNECT_TO_DEVICE");
        }
        std::wstring reply;
        try {
            CDataExchangeStatus status;
            reply = m_hartAccess->DataExchange(0, status, L"");
        } catch (...) {
            m_errorText = DmLanguageText(L"ERROR_READING_COMMAND_0");
            ::RethrowCaughtException(KAVOR_LOCATION(L"CHARTIdentificationService::PerformDataExchange"));
        }
        const bool identical = CheckIdentity(reply);
        access.Release();
        return identical;
    } catch (...) {
        m_errorText = DmLanguageText(L"CANNOT_CONNECT_TO_DEVICE");
        // Must stay inside the handler, because it logs the exception currently being handled.
        DM_LOG_CURRENT_EXCEPTION(L"CHARTIdentificationService::IsExpectedDeviceTypeConnected");
        return false;
    }
}

bool CHARTIdentificationService::CheckIdentity(const std::wstring& replyHex)
{
    // Tested before the length, so an empty reply is a plain false rather than an exception.
    if (replyHex.empty()) return false;
    const std::string bytes = DmHexToBytes(replyHex);
    // Index 5 is the highest one read, so six bytes are the minimum.
    if (bytes.size() < 6) throw std::invalid_argument("Invalid index at CBinaryData::operator[]");
    // For reply bytes FE 11 06 05 07 02 this picks 17, 6 and 2. The casts keep values above 127
    // from turning negative where char is signed.
    const uint8_t received[3] = {static_cast<uint8_t>(bytes[1]), static_cast<uint8_t>(bytes[2]),
                                 static_cast<uint8_t>(bytes[5])};
    if (received[0] == m_expected[0] && received[1] == m_expected[1] && received[2] == m_expected[2]) return true;
    const std::wstring format = DmLanguageText(L"ERROR_MISMATCH_COMMAND_0");
    // Expected values go first, then received ones, each as type, device and revision bytes;
    // translations of the text must keep that order.
    m_errorText = ToWString(SafeFormat(_bstr_t(format.c_str()), int(m_expected[0]), int(m_expected[1]),
                                       int(m_expected[2]), int(received[0]), int(received[1]), int(received[2])));
    return false;
}
