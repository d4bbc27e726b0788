/*
 * Runs the built-in functions of a device method: sending a command under the status masks, and
 * showing a page and waiting for its answer. A send is an object made for one call; it checks the
 * reply against the abort masks before the retry masks and repeats itself by recursion. A page is
 * registered under the lock before it is published, so that an answer from another thread finds
 * it, and is withdrawn on every way out. Failures and cancels reach the method as exceptions, so a
 * normal return means that the send succeeded or the page was not cancelled.
 */
#include "DeviceModel/methods/BuiltInLibrary.h"

#include "DeviceModel/methods/BuiltInUI.h"
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "foundation/AutoLock.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/MessageLoopWait.h"
#include "foundation/SafeFormat.h"

#include <windows.h>

namespace {
const int32_t NoticeMethodPage = 5000;
const uint32_t MoreStatusCommand = 48;
const uint8_t MoreStatusAvailable = 0x10;

// Accepts a null environment, so the error paths can log without testing for one first.
ICommonServices* ServicesOf(CMethodEnvironment* environment)
{
    return environment ? environment->GetCommonServices() : nullptr;
}

// Why a reply that a mask matched ends the method: the device status, or the refusal in the words the transfers
// use; a status that the transfers would accept but the masks do not is named by its byte.
std::wstring MaskAbortReason(IHARTCommunication& hart, const CDataExchangeStatus& status,
                             const CCommandIdentifier& identifier, bool byDeviceStatus)
{
    if (byDeviceStatus)
        return ToWString(SafeFormat(_bstr_t(DmLanguageText(L"METHOD_ABORT_DEVICE_STATUS").c_str()),
                                    static_cast<unsigned>(status.GetDeviceStatus())));
    // The check is run for its exception: the message it throws with is the reason wanted here, so
    // the exception ends in this function.
    try {
        hart.CheckTransferStatus(status, identifier);
    } catch (const CBaseException& refused) {
        return ToWString(refused.GetMessage());
    }
    return ToWString(SafeFormat(_bstr_t(DmLanguageText(L"METHOD_ABORT_STATUS_BYTE").c_str()),
                                identifier.GetCommandNumber(), static_cast<int>(status.GetStatusByte())));
}
} // namespace

// ---- the send built-in ----

void CBuiltInSend::Execute()
{
    const uint32_t retries = m_masks ? m_masks->GetRetryCount() : 3;
    // The counter is tested before it is raised, so a retry count of 3 allows the first send and
    // three more (counter 0 to 3); the fifth call throws. It is not reset, so one object serves
    // one command.
    if (m_sendCounter > retries)
        throw CBuiltInAbortException(CBuiltInAbortException::RetriesExhausted,
                                     DmFormatInt(L"The number of retries is %d, it is exceeded", retries));
    ++m_sendCounter;

    IHARTCommunication* hart = dynamic_cast<IHARTCommunication*>(m_communication);
    // A null communication ends here too, since dynamic_cast of a null pointer yields null.
    if (!hart || !m_masks)
        throw CBuiltInAbortException(CBuiltInAbortException::WrongProtocol, L"Wrong communication protocol selected");

    try {
        const CDataExchangeStatus status = hart->ExecuteCommand(m_identifier);
        // The status is kept in members before any mask is tested. A nested retry overwrites them,
        // so when the outer attempts unwind, ReportStatus sees the last attempt and not their own.
        m_lastDeviceStatus = status.GetDeviceStatus();
        m_lastIsCommandResponse = status.IsCommandResponse();
        m_lastStatusByte = status.GetStatusByte();
        m_lastReported = false;

        const uint8_t device = status.GetDeviceStatus();
        const uint8_t byte = status.GetStatusByte();
        const bool response = status.IsCommandResponse();
        // The abort masks come first and win over the retry masks. By default both communication
        // masks are 0xFF, so a communication byte that is not zero aborts without a retry.
        if (device & m_masks->deviceStatusAbort)
            throw CBuiltInAbortException(CBuiltInAbortException::AbortByMask,
                                         MaskAbortReason(*hart, status, m_identifier, true));
        // The byte is a response code or a communication status, and each kind has its own mask.
        // With the default 0x50 a response code of 0x10 aborts (0x10 & 0x50 = 0x10), while 0x05
        // passes (0x05 & 0x50 = 0).
        if (response ? (byte & m_masks->responseCodeAbort) : (byte & m_masks->communicationStatusAbort))
            throw CBuiltInAbortException(CBuiltInAbortException::AbortByMask,
                                         MaskAbortReason(*hart, status, m_identifier, false));
        // Retry returns only after a nested send has succeeded; a failed one throws through this
        // attempt.
        if (device & m_masks->deviceStatusRetry) Retry();
        if (response ? (byte & m_masks->responseCodeRetry) : (byte & m_masks->communicationStatusRetry)) Retry();
        // Without a buffer from the caller there is no report and no command 48 follow-up either.
        if (m_statusBuffer) ReportStatus();
        m_resultCode = 0;
    } catch (const CBuiltInAbortException& inner) {
        // A mask abort or a nested send: its reason is the send's reason.
        m_resultCode = 2;
        // Each enclosing attempt catches the exception of the nested one and wraps it again, so
        // the innermost reason travels out through all levels.
        throw CBuiltInAbortException(CBuiltInAbortException::SendFailed, inner.GetText());
    } catch (...) {
        m_resultCode = 2;
        const CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CBuiltInSend::Execute"));
        throw CBuiltInAbortException(CBuiltInAbortException::SendFailed, ToWString(error.GetMessage()));
    }
}

void CBuiltInSend::Retry()
{
    // This blocks the method's thread; a pause of 0 skips it.
    if (m_retryPauseMs) ::Sleep(m_retryPauseMs);
    // The recursion is bounded by the send counter, which Execute checks on entry.
    Execute();
}

// The caller sees the status of the last attempt; a retry that succeeded has reported it (and asked for more
// status) already.
void CBuiltInSend::ReportStatus()
{
    // The buffer needs room for three bytes: response code, communication status, device status. A
    // communication status of 0x88 with device status 0 gives 0, 0x88, 0; a response code of 0x08
    // with device status 0x10 gives 0x08, 0, 0x10.
    m_statusBuffer[0] = m_lastIsCommandResponse ? m_lastStatusByte : 0;
    m_statusBuffer[1] = m_lastIsCommandResponse ? 0 : m_lastStatusByte;
    m_statusBuffer[2] = m_lastDeviceStatus;
    if (m_lastReported) return;
    m_lastReported = true;

    // The cast and the masks need no test here: the only caller is Execute, which has checked
    // both.
    IHARTCommunication* hart = dynamic_cast<IHARTCommunication*>(m_communication);
    if (!hart->GetAutoReadMoreStatus() || !(m_lastDeviceStatus & MoreStatusAvailable)) return;
    CDataExchangeStatus more;
    hart->ExecuteRawCommand(CCommandIdentifier(MoreStatusCommand, 0), more);
    if (more.GetDeviceStatus() & m_masks->moreStatusAbort)
        throw CBuiltInAbortException(CBuiltInAbortException::AbortByMask,
                                     MaskAbortReason(*hart, more, CCommandIdentifier(MoreStatusCommand, 0), true));
    // This repeats the original command and not command 48, because Execute sends m_identifier.
    if (more.GetDeviceStatus() & m_masks->moreStatusRetry) Retry();
}

// ---- the library ----

CBuiltInLibraryBase::CBuiltInLibraryBase(const std::wstring& pageTitle, CMethodEnvironment* environment)
    : m_pageTitle(pageTitle), m_environment(environment)
{
}

CBuiltInLibraryBase::~CBuiltInLibraryBase() = default;

// The pointers are kept as they are and not owned, so they have to be replaced before the objects
// behind them go.
void CBuiltInLibraryBase::SetRunValues(ILocalVariableAccess* locals, IVirtualMemory* methodStore,
                                       IVirtualMemory* baseStore, bool workingCopy, bool runsAsAbortMethod)
{
    m_locals = locals;
    m_methodStore = methodStore;
    m_baseStore = baseStore;
    m_workingCopy = workingCopy;
    m_runsAsAbortMethod = runsAsAbortMethod;
}

void CBuiltInLibraryBase::SetResponse(const std::wstring& response)
{
    // Testing for a page, storing the answer and setting the event form one step under the lock.
    // An answer that comes too late can therefore not slip into the next page.
    CAutoLock lock(&m_lock);
    if (!m_current) return; // no page waits for it
    m_response = response;
    m_hasResponse = true;
    m_responseEvent.Set();
}

void CBuiltInLibraryBase::ExecuteUI(CBuiltInUIBase& builtIn)
{
    {
        // The page is registered before it is published, because an answer may arrive at once and
        // would be dropped without a current page. The cancel event is left alone, so an earlier
        // cancel still ends this page.
        CAutoLock lock(&m_lock);
        m_current = &builtIn;
        m_hasResponse = false;
        m_response.clear();
        m_responseEvent.Reset();
    }
    // The page is withdrawn on every way out, also when publishing it or its Execute throws.
    struct CPageScope {
        CBuiltInLibraryBase* library;
        ~CPageScope()
        {
            // The page object belongs to the caller and usually ends soon after this call, so the
            // pointer to it must be gone by then.
            CAutoLock lock(&library->m_lock);
            library->m_current = nullptr;
            library->m_hasResponse = false;
            library->m_response.clear();
            library->m_responseEvent.Reset();
        }
    } scope{this};

    const std::wstring page = builtIn.GetPageText();
    if (IUIManager* ui = m_environment ? m_environment->GetUIManager() : nullptr) {
        // A question that no open control can show would be waited for until the communication ends, with all
        // device traffic behind it: the method ends instead, and the frame hears why.
        if (builtIn.WaitsForResponse() && !ui->IsControlOpen(m_requesterKey))
            throw CBaseException(KAVOR_LOCATION(L"CBuiltInLibraryBase::ExecuteUI"),
                                 _bstr_t(DmLanguageText(L"METHOD_PAGE_NO_USER_INTERFACE").c_str()), _bstr_t(L""));
        if (m_requesterKey.empty())
            ui->NotifyAllControls(NoticeMethodPage, page);
        else
            ui->NotifyControl(m_requesterKey, NoticeMethodPage, page);
    }

    bool cancelled = false;
    if (builtIn.WaitsForResponse()) {
        // No time-out: a person answers. The page ends on an answer or on a cancel (the method's abort).
        const HANDLE handles[2] = {m_responseEvent.GetHandle(), m_cancelEvent.GetHandle()};
        const DWORD woken = Threading::WaitForObjectsWithMessageLoop(2, handles, false, INFINITE);
        if (woken == WAIT_OBJECT_0) {
            std::wstring answer;
            {
                // The answer is copied under the lock and parsed outside it, so that parsing does
                // not hold up other threads.
                CAutoLock lock(&m_lock);
                answer = m_response;
            }
            try {
                builtIn.SetResponse(answer);
                cancelled = builtIn.GetAnswerCode() == CBuiltInUIBase::AnswerCancel;
            } catch (...) {
                const CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CBuiltInLibraryBase::ExecuteUI"));
                LogToDeviceModel(ServicesOf(m_environment), ModelLogError,
                                 L"The answer to a method page is no XML document; the page is cancelled.",
                                 ToWString(error.GetMessage()) + L" " + ToWString(error.GetDetails()));
                cancelled = true;
            }
        } else {
            // A cancel is an ordinary end and is not logged; any other result is.
            if (woken != WAIT_OBJECT_0 + 1)
                LogToDeviceModel(ServicesOf(m_environment), ModelLogWarning,
                                 L"The wait for the answer to a method page ended without one; the page is cancelled.",
                                 L"");
            cancelled = true;
        }
        if (!cancelled) builtIn.Execute();
    } else {
        builtIn.Execute();
        cancelled = builtIn.GetAnswerCode() == CBuiltInUIBase::AnswerCancel;
    }
    if (cancelled) throw cancel_exception();
}

int32_t CBuiltInLibraryBase::ShowAcknowledge(const std::wstring& message, const std::vector<int32_t>* variableIds)
{
    CBuiltInAcknowledge acknowledge(m_pageTitle, m_environment, m_locals, message, variableIds);
    ExecuteUI(acknowledge);
    return 0;
}

int32_t CBuiltInLibraryBase::ShowAcknowledgeText(const std::wstring& text)
{
    // With expansion switched off, percent signs and braces in the text stay as they are, and no
    // variable list is needed.
    CBuiltInAcknowledge acknowledge(m_pageTitle, m_environment, m_locals, text, nullptr, false);
    ExecuteUI(acknowledge);
    return 0;
}

int32_t CHARTBuiltInLibrary::Send(const CCommandIdentifier& identifier, uint8_t* statusBuffer)
{
    CMethodEnvironment* environment = GetEnvironment();
    // A new object for each call starts the retry counter at zero. Masks that are missing or of
    // another type become null here, and Execute then aborts.
    CBuiltInSend send(GetMethodStore(), environment ? environment->GetCommunicationService() : nullptr,
                      environment ? environment->GetIdentificationService() : nullptr,
                      dynamic_cast<CHARTBuiltInMasks*>(GetMasks()));
    send.SetStatusBuffer(statusBuffer);
    send.SetCommandIdentifier(identifier);
    send.SetRetryPause(m_retryPauseMs);
    ExecuteCommunication(send);
    return send.GetResultCode();
}
