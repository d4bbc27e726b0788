// The protocol-neutral half of the device model's communication service: reading and writing one parameter
// through the command that carries it, the pre and post actions bound to parameters, dependent and unit
// parameters, the is-communicating notice and the one failure path of a transfer (logged, signalled to the
// frame, optimizer cleared, rethrown). Executing a command is the HART service's work.
#pragma once

#include "DeviceModel/CommunicationInterfaces.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CBaseException;
class CCommand;
class CCommandAssembler;
class CCommandSelector;
class ICommonServices;
class IDTMNotification;
class IOperations;
class IParameters;
class IUIManager;

// The frame's user dialog as the services use it (message type 1 information, 3 stop; buttons 1 "buttonsOk";
// default button 3 "buttonOk"). Returns the pressed button.
class IUserDialog {
public:
    virtual ~IUserDialog() = default;
    virtual int32_t ShowDialog(int32_t messageType, const std::wstring& title, const std::wstring& text,
                               int32_t buttons, int32_t defaultButton) = 0;
};

enum EUserMessage : int32_t { MessageInformation = 1, MessageStop = 3, ButtonsOk = 1, DefaultButtonOk = 3 };

// Notification codes of the communication layer for the open controls.
enum ECommunicationNotice : int32_t { NoticeCommunicating = 1, NoticeCommunicationStatus = 550,
                                      NoticeResponseCodeInfo = 551 };

class CCommunicationService : public ICommunication, public ICommandBasedCommunication {
public:
    // The dialog, notification and UI manager may be null (nothing is shown, signalled or notified then).
    CCommunicationService(IParameters* parameters, IDTMNotification* notification, IUserDialog* dialog,
                          ICommonServices* commonServices, IUIManager* uiManager);
    CCommunicationService(const CCommunicationService&) = delete;
    CCommunicationService& operator=(const CCommunicationService&) = delete;
    ~CCommunicationService() override;

    // ICommunication
    void ReadParameter(int32_t parameterId) override;
    void WriteParameter(int32_t parameterId, bool readDependants) override;
    void HandleCommunicationRequest(CCommunicationRequest* request) override;
    ICommunicationOptimizer* GetCommunicationOptimizer() override { return m_optimizer.get(); }
    void SetCommunicationOptimizer(ICommunicationOptimizer* optimizer) override { m_optimizer.reset(optimizer); }
    virtual void SetOperations(IOperations* operations) { m_operations = operations; }
    // The frame's user dialog for the response-code messages (not owned; null shows nothing). Set while the
    // model starts, before the first transfer.
    void SetUserDialog(IUserDialog* dialog) { m_dialog = dialog; }

    // ICommandBasedCommunication
    CCommandAssembler* GetCommandAssembler() override { return m_assembler.get(); }
    CCommandSelector* GetCommandSelector() override { return m_selector.get(); }
    CCommandIdentifier GetCommandIdentifierForParameterRead(int32_t parameterId) override;
    CCommandIdentifier GetCommandIdentifierForParameterWrite(int32_t parameterId) override;

    // Sends notice 1 to the controls when the flag changes; never throws.
    void SetIsCommunicating(bool communicating);
    bool IsCommunicating() const { return m_isCommunicating; }
    uint32_t GetWarningCount() override { return m_warnings; }
    // Logs the failed access, signals "DEVICE_COMMUNICATION_ERROR", clears the optimizer and the communicating
    // flag, and throws the synchronizer error (code 512).
    [[noreturn]] void SignalSyncronizerCommunicationError(const CBaseException& caught);

    // True on success or when there is nothing to run; a failing method is logged and answers false.
    bool ExecutePreReadAction(int32_t parameterId);
    bool ExecutePostReadAction(int32_t parameterId);
    bool ExecutePreWriteAction(int32_t parameterId);
    bool ExecutePostWriteAction(int32_t parameterId);

    // The action loops over one transaction. A failed pre action throws "Error executing action" (an error:
    // nothing was sent); a failed post action ends its loop with a silent abort (the value was transferred).
    void ExecutePossiblePreReadActions(CCommand* command, uint32_t transaction);
    void ExecutePostReadActions(CCommand* command, uint32_t transaction);
    void ExecutePreWriteActions(CCommand* command, uint32_t transaction);
    void ExecutePostWriteActions(CCommand* command, uint32_t transaction);

protected:
    enum EAction { PreRead, PostRead, PreWrite, PostWrite };
    bool ExecuteAction(EAction action, int32_t parameterId);
    // Runs the action for every parameter and indexed item of the list; false at the first failure.
    bool RunActionLoop(EAction action, CCommand* command, uint32_t transaction, bool requestItems);
    void ReadUnitParameters(CCommand* command, uint32_t transaction);
    void ReadDependants(int32_t parameterId);
    // Reads the companions of a write's request that store 2 holds without having read them from the device.
    void ReadStaleCompanions(int32_t parameterId, const CCommandIdentifier& identifier);
    // The failure path of a read or write: message, log, signal, optimizer cleared, rethrow.
    [[noreturn]] void FailTransfer(const CBaseException& caught, int32_t parameterId, bool write);
    void LogError(const std::wstring& message, const std::wstring& details);
    void Log(int level, const std::wstring& message, const std::wstring& details);
    void SignalError(const std::wstring& text);

    IParameters* m_parameters;
    IDTMNotification* m_notification;
    IUserDialog* m_dialog;
    std::unique_ptr<CCommandSelector> m_selector;
    std::unique_ptr<CCommandAssembler> m_assembler;
    ICommonServices* m_commonServices;
    std::unique_ptr<ICommunicationOptimizer> m_optimizer;
    IUIManager* m_uiManager;
    bool m_isCommunicating = false;
    std::atomic<uint32_t> m_warnings{0};
    IOperations* m_operations = nullptr;
    bool m_dependantsGuard = false;
    // Set while unit parameters are read ahead of a command: their own reads do not read units again.
    bool m_unitReadGuard = false;
};

// Sets a flag for its lifetime.
class CAutoFlag {
public:
    explicit CAutoFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~CAutoFlag() { m_flag = false; }
    CAutoFlag(const CAutoFlag&) = delete;
    CAutoFlag& operator=(const CAutoFlag&) = delete;

private:
    bool& m_flag;
};

// "isCommunicating" for the span of one execution: set at the start (when active), cleared by End or, on any
// other way out, by the destructor.
class CCommunicatingScope {
public:
    CCommunicatingScope(CCommunicationService& service, bool active) : m_service(service), m_active(active)
    {
        if (m_active) m_service.SetIsCommunicating(true);
    }
    ~CCommunicatingScope() { End(); }
    CCommunicatingScope(const CCommunicatingScope&) = delete;
    CCommunicatingScope& operator=(const CCommunicatingScope&) = delete;
    void End()
    {
        if (!m_active) return;
        m_active = false;
        m_service.SetIsCommunicating(false);
    }

private:
    CCommunicationService& m_service;
    bool m_active;
};
