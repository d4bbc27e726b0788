// The device model's communication service for a HART device: one command transaction over the synchronous HART
// access (expanded numbers through command 31, the busy retry, the reply-length rules, the device status into
// parameter 0, response codes and communication status reported to the controls and the user, more status
// through command 48), and the read and write commands of the parameter transfers.
//
// Locks: the command lock guards request assembly, presets and reply parsing and is never held while waiting
// for the device; the HART access lock is held for one exchange at a time. Both are re-entrant for their owner,
// so the busy retry and the command 48 read may run inside an execution.
#pragma once

#include "DeviceModel/hart/CommunicationService.h"

#include "foundation/CriticalSection.h"

#include <cstdint>
#include <string>

class CBaseException;
class CHARTCommand;
class IDTMStatus;

class IHARTCommunication {
public:
    virtual ~IHARTCommunication() = default;
    // One transaction; failures of the exchange are thrown after the failure path has run.
    virtual CDataExchangeStatus ExecuteCommand(const CCommandIdentifier& identifier) = 0;
    // While set, response codes are not reported to the controls or the user.
    virtual void SetMethodActive(bool active) = 0;
    // One transaction without expanded number, busy retry, length check or response-code analysis.
    virtual std::wstring ExecuteRawCommand(const CCommandIdentifier& identifier, CDataExchangeStatus& status) = 0;
    virtual void SetAutoReadMoreStatus(bool autoRead) = 0;
    virtual bool GetAutoReadMoreStatus() = 0;
    // Whether the device refused the command: a communication status, busy beyond the retries, or a response code
    // that is neither 0 nor declared as a warning throws a CBaseException with the "HART_COMMAND_FAILED" text.
    // One judgement for the transfers and the device methods.
    virtual void CheckTransferStatus(const CDataExchangeStatus& status, const CCommandIdentifier& identifier) = 0;
};

// Holds the HART access lock for its lifetime (or until Release).
class CAutoHARTAccessRelease {
public:
    // Throws CBaseException 512 "Timeout on Device Access object occured." when the lock is not obtained in time.
    CAutoHARTAccessRelease(IHartAccess* access, uint32_t timeoutMs);
    ~CAutoHARTAccessRelease();
    CAutoHARTAccessRelease(const CAutoHARTAccessRelease&) = delete;
    CAutoHARTAccessRelease& operator=(const CAutoHARTAccessRelease&) = delete;
    void Release();
    bool IsHeld() const { return m_held; }

private:
    IHartAccess* m_access;
    bool m_held = false;
};

class CHARTCommunicationService : public CCommunicationService, public IHARTCommunication {
public:
    static constexpr uint32_t AccessTimeoutMs = 10000;
    static constexpr uint32_t RawAccessTimeoutMs = 5000;
    static constexpr uint32_t BusyRetryLimit = 10; // retries counted 0 to 10: at most 11
    static constexpr uint32_t BusyCode = 32;

    CHARTCommunicationService(IParameters* parameters, IDTMNotification* notification, IUserDialog* dialog,
                              ICommonServices* commonServices, IUIManager* uiManager);
    ~CHARTCommunicationService() override;

    // ICommunication
    void HandleCommunicationRequest(CCommunicationRequest* request) override;
    void SetBaseLibraryInterfaces(CBaseLibraryInterfaces* interfaces) override;

    // ICommandBasedCommunication
    void ExecuteReadCommand(const CCommandIdentifier& identifier) override;
    void ExecuteWriteCommand(const CCommandIdentifier& identifier) override;
    CCommandIdentifier GetCommandIdentifierForParameterRead(int32_t parameterId) override;
    CCommandIdentifier GetCommandIdentifierForParameterWrite(int32_t parameterId) override;

    // IHARTCommunication
    CDataExchangeStatus ExecuteCommand(const CCommandIdentifier& identifier) override;
    void SetMethodActive(bool active) override { m_methodActive = active; }
    bool IsMethodActive() const { return m_methodActive; }
    std::wstring ExecuteRawCommand(const CCommandIdentifier& identifier, CDataExchangeStatus& status) override;
    void SetAutoReadMoreStatus(bool autoRead) override { m_autoReadMoreStatus = autoRead; }
    bool GetAutoReadMoreStatus() override { return m_autoReadMoreStatus; }
    void CheckTransferStatus(const CDataExchangeStatus& status, const CCommandIdentifier& identifier) override;

    void Lock() { m_commandLock.Enter(); }
    void Unlock() { m_commandLock.Leave(); }

    // Direct settings (the bundle sets both at start-up).
    void SetHartAccess(IHartAccess* access) { m_hartAccess = access; }
    void SetDTMStatus(IDTMStatus* status) { m_dtmStatus = status; }
    // The pause between two busy retries (200 ms; tests shorten it).
    void SetBusyRetryPause(uint32_t milliseconds) { m_busyPauseMs = milliseconds; }
    uint32_t GetConsecutiveFailures() const { return m_consecutiveFailures; }

    void ApplyRequestPreset(const CCommandIdentifier& identifier);
    void AnalyseDataExchangeStatus(const CDataExchangeStatus& status, const CCommandIdentifier& identifier);
    void ShowResponseCodeMessage(uint32_t type, const std::wstring& text);

private:
    // Steps of one attempt: request, exchange, device status, reply. Failures of the exchange run the failure
    // path and are rethrown.
    // bestEffort: a read the device's status asked for (command 48), whose failure is only logged and thrown.
    CDataExchangeStatus Execute(const CCommandIdentifier& identifier, bool bestEffort);
    CDataExchangeStatus ExecuteOnce(const CCommandIdentifier& identifier, bool bestEffort);
    void HandleExchangeFailure(const CBaseException& caught, const CCommandIdentifier& identifier);
    void InvalidateReply(const CCommandIdentifier& identifier);
    void StoreDeviceStatus(uint8_t deviceStatus);
    void ReadMoreStatusIfSignalled(const CDataExchangeStatus& status, const CCommandIdentifier& identifier);
    void NotifyCommunicationStatus(const CDataExchangeStatus& status);
    void ReportResponseCode(const CDataExchangeStatus& status, const CCommandIdentifier& identifier);
    // A response code the command declares as a warning (type 1 or 2): the reply carries the device's data.
    bool IsWarning(const CDataExchangeStatus& status, const CCommandIdentifier& identifier);
    CHARTCommand* HartCommandOf(const CCommandIdentifier& identifier);
    // The identifier that reads or writes the parameter, with its request preset written; a parameter without one
    // raises the selector's error with the missing text (filled with the parameter's name) added to its details.
    CCommandIdentifier CommandIdentifierFor(int32_t parameterId, int32_t direction, const wchar_t* function,
                                            const wchar_t* missing);
    void WriteRequestParameterValue(int32_t parameterId, uint32_t value);
    void Trace(const std::wstring& message, const std::wstring& details);

    IHartAccess* m_hartAccess = nullptr;
    IDTMStatus* m_dtmStatus = nullptr;
    bool m_methodActive = false;
    bool m_autoReadMoreStatus = true;
    Threading::CCriticalSection m_commandLock;
    uint32_t m_consecutiveFailures = 0;
    uint32_t m_busyPauseMs = 200;
};
