// The built-in functions through which device methods reach the device and the user: the library each method
// owns (pages published to the controls and the wait for the user's answer), the status masks that decide when a
// command's outcome aborts the method or is retried, and the send built-in.
//
// Threads: built-ins run on the method's thread. SetResponse and Cancel come from other threads; the critical
// section guards the current page and the answer handed over, the two events carry answer and cancel.
#pragma once

#include "DeviceModel/hart/HartCommand.h"

#include "foundation/CriticalSection.h"
#include "foundation/Event.h"

#include <cstdint>
#include <string>
#include <vector>

class CBuiltInUIBase;
class CDataExchangeStatus;
class CMethodEnvironment;
class ICommunication;
class IIdentificationService;
class ILocalVariableAccess;
class IVirtualMemory;

class IBuiltInMasks {
public:
    virtual ~IBuiltInMasks() = default;
    virtual void ResetMasks() = 0;
};

// One byte per mask; a mask matches when its AND with the byte is not zero.
class CHARTBuiltInMasks : public IBuiltInMasks {
public:
    explicit CHARTBuiltInMasks(uint32_t retryCount = 3) : m_retryCount(retryCount) { ResetMasks(); }
    // The defaults; the retry count stays.
    void ResetMasks() override
    {
        responseCodeAbort = 0x50;
        responseCodeRetry = 0x00;
        deviceStatusAbort = 0x80;
        deviceStatusRetry = 0x00;
        moreStatusAbort = 0x80;
        moreStatusRetry = 0x00;
        communicationStatusRetry = 0xFF;
        communicationStatusAbort = 0xFF;
    }
    uint32_t GetRetryCount() const { return m_retryCount; }
    void SetRetryCount(uint32_t count) { m_retryCount = count; }

    uint8_t responseCodeAbort, responseCodeRetry;
    uint8_t deviceStatusAbort, deviceStatusRetry;
    uint8_t moreStatusAbort, moreStatusRetry;
    uint8_t communicationStatusRetry, communicationStatusAbort;

private:
    uint32_t m_retryCount;
};

class CBuiltinComBase {
public:
    explicit CBuiltinComBase(IVirtualMemory* methodStore) : m_methodStore(methodStore) {}
    virtual ~CBuiltinComBase() = default;
    virtual void Execute() = 0;
    int32_t GetResultCode() const { return m_resultCode; }

protected:
    int32_t m_resultCode = 0;
    IVirtualMemory* m_methodStore;
};

class CHARTBuiltInComBase : public CBuiltinComBase {
public:
    CHARTBuiltInComBase(IVirtualMemory* methodStore, ICommunication* communication,
                        IIdentificationService* identification, CHARTBuiltInMasks* masks)
        : CBuiltinComBase(methodStore), m_communication(communication), m_identification(identification),
          m_masks(masks)
    {
    }
    void Execute() override {}

protected:
    ICommunication* m_communication;
    IIdentificationService* m_identification;
    CHARTBuiltInMasks* m_masks;
};

// Sends one HART command under the masks: abort checks, retries (nested sends that count against the retry
// count), the caller's three status bytes of the last attempt and the command 48 follow-up. Every failure ends
// as CBuiltInAbortException code 5 with result code 2.
class CBuiltInSend : public CHARTBuiltInComBase {
public:
    using CHARTBuiltInComBase::CHARTBuiltInComBase;
    void SetStatusBuffer(uint8_t* statusBuffer) { m_statusBuffer = statusBuffer; }
    void SetCommandIdentifier(const CCommandIdentifier& identifier) { m_identifier = identifier; }
    void SetRetryPause(uint32_t milliseconds) { m_retryPauseMs = milliseconds; }
    void Execute() override;

private:
    void Retry();
    void ReportStatus();

    uint32_t m_sendCounter = 0;
    uint8_t* m_statusBuffer = nullptr;
    CCommandIdentifier m_identifier;
    uint32_t m_retryPauseMs = 200;
    // The status of the last attempt, and whether its status bytes and follow-up were handled already.
    uint8_t m_lastDeviceStatus = 0;
    bool m_lastIsCommandResponse = true;
    uint8_t m_lastStatusByte = 0;
    bool m_lastReported = false;
};

class CBuiltInLibraryBase {
public:
    CBuiltInLibraryBase(const std::wstring& pageTitle, CMethodEnvironment* environment);
    virtual ~CBuiltInLibraryBase();
    CBuiltInLibraryBase(const CBuiltInLibraryBase&) = delete;
    CBuiltInLibraryBase& operator=(const CBuiltInLibraryBase&) = delete;

    virtual void OnMethodFinished() {}
    virtual void SetMasks(IBuiltInMasks* masks) { m_masks = masks; }
    virtual void ExecuteBasic(CBuiltinComBase& builtIn) { builtIn.Execute(); }
    virtual void ExecuteCommunication(CBuiltinComBase& builtIn) { builtIn.Execute(); }
    // Publishes the page (notice 5000 to the requesting control, or to all without a requester), waits for the
    // answer or a cancel, and throws cancel_exception when cancelled.
    virtual void ExecuteUI(CBuiltInUIBase& builtIn);

    void SetPageTitle(const std::wstring& title) { m_pageTitle = title; }
    const std::wstring& GetPageTitle() const { return m_pageTitle; }
    void SetRequesterKey(const std::wstring& key) { m_requesterKey = key; }
    const std::wstring& GetRequesterKey() const { return m_requesterKey; }
    // The values of one run, handed over at its start (and withdrawn with null at its end).
    void SetRunValues(ILocalVariableAccess* locals, IVirtualMemory* methodStore, IVirtualMemory* baseStore,
                      bool workingCopy, bool runsAsAbortMethod);
    void SetLocalVariableAccess(ILocalVariableAccess* locals) { m_locals = locals; }
    ILocalVariableAccess* GetLocalVariableAccess() const { return m_locals; }
    IVirtualMemory* GetMethodStore() const { return m_methodStore; }
    IVirtualMemory* GetBaseStore() const { return m_baseStore; }
    IBuiltInMasks* GetMasks() const { return m_masks; }
    CMethodEnvironment* GetEnvironment() const { return m_environment; }

    // The user's answer to the page shown; ignored when no page is shown.
    void SetResponse(const std::wstring& response);
    // Ends a waiting page as cancelled; without one the request stays for the next page of this run.
    void Cancel() { m_cancelEvent.Set(); }
    // Forgets a cancel request (the start and the end of every run).
    void ResetCancel() { m_cancelEvent.Reset(); }

    // An acknowledge page with OK and Cancel; references in the message are expanded (numeric ones from the list).
    int32_t ShowAcknowledge(const std::wstring& message, const std::vector<int32_t>* variableIds);
    // The same page with the text shown as it stands (no references expanded).
    int32_t ShowAcknowledgeText(const std::wstring& text);

private:
    std::wstring m_pageTitle;
    CMethodEnvironment* m_environment;
    std::wstring m_requesterKey;
    IVirtualMemory* m_methodStore = nullptr;
    IVirtualMemory* m_baseStore = nullptr;
    ILocalVariableAccess* m_locals = nullptr;
    bool m_workingCopy = false;
    bool m_runsAsAbortMethod = false;
    IBuiltInMasks* m_masks = nullptr;
    Threading::CEvent m_responseEvent{false, false};
    Threading::CEvent m_cancelEvent{false, false};
    Threading::CCriticalSection m_lock;
    CBuiltInUIBase* m_current = nullptr;
    std::wstring m_response;
    bool m_hasResponse = false;
};

class CHARTBuiltInLibrary : public CBuiltInLibraryBase {
public:
    using CBuiltInLibraryBase::CBuiltInLibraryBase;
    // Sends the command with the library's masks; the result code (0 after a successful send). A failed send
    // leaves by CBuiltInAbortException.
    int32_t Send(const CCommandIdentifier& identifier, uint8_t* statusBuffer);
    // The pause before a retried send (200 ms).
    void SetRetryPause(uint32_t milliseconds) { m_retryPauseMs = milliseconds; }

private:
    uint32_t m_retryPauseMs = 200;
};
