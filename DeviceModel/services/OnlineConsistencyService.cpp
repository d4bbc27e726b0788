/*
 * Brings the online store in line with the device in one blocking run of
 * CreateConsistentOnlineDataSet: start signals, a read per parameter, updaters, commit, end
 * signals. Failures travel as exceptions to that method, which turns them into a false result and
 * an inconsistent state. Abort may come from another thread; it shares m_abort and m_running with
 * the run under m_lock, and the run looks at the flag between reads.
 */
#include "DeviceModel/services/OnlineConsistencyService.h"

#include "DeviceModel/BaseLibraryInterfaces.h"
#include "DeviceModel/CommunicationInterfaces.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/services/TransferServices.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "dtm/IDTMNotification.h"
#include "foundation/AutoLock.h"
#include "foundation/BaseException.h"
#include "foundation/ExceptionLadder.h"

COnlineConsistencyService::COnlineConsistencyService(ICommunication* communication, IVirtualMemory* onlineStore,
                                                     CBaseLibraryInterfaces* interfaces)
    : m_communication(communication), m_interfaces(interfaces), m_onlineStore(onlineStore)
{
}

COnlineConsistencyService::~COnlineConsistencyService() = default;

void COnlineConsistencyService::Abort()
{
    CAutoLock lock(&m_lock);
    // An abort meant for a check that has ended must not stop the next one.
    if (m_running) m_abort = true;
}

// A frame that throws must not end the check, so the exception is logged and swallowed here;
// Notice does the same for the controls.
void COnlineConsistencyService::Progress(const std::wstring& text, int percent, bool running)
{
    IDTMNotification* notification = m_interfaces ? m_interfaces->GetNotification() : nullptr;
    if (!notification) return;
    try {
        notification->SignalProgress(_bstr_t(text.c_str()), percent, running);
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"COnlineConsistencyService::Progress");
    }
}

void COnlineConsistencyService::Notice(int32_t code, const std::wstring& text)
{
    IUIManager* ui = m_interfaces ? m_interfaces->GetUIManager() : nullptr;
    if (!ui) return;
    try {
        ui->NotifyAllControls(code, text);
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"COnlineConsistencyService::Notice");
    }
}

// The flag stays set after the throw, because SignalEnd still needs it to tell "canceled" from
// "error".
void COnlineConsistencyService::ThrowIfAborted(const wchar_t* location)
{
    CAutoLock lock(&m_lock);
    if (m_abort) {
        m_consistent = false;
        DM_THROW_MESSAGE(location, L"Online Consistency Aborted");
    }
}

void COnlineConsistencyService::SignalStart()
{
    ThrowIfAborted(L"COnlineConsistencyService::SignalStart");
    Progress(L"", 0, true);
    Notice(NoticeConsistencyStart, L"");
    Notice(NoticeConsistencyProgress, L"0");
}

void COnlineConsistencyService::ReadParameters(const std::vector<int32_t>& ids)
{
    const int count = static_cast<int>(ids.size());
    int done = 0;
    for (int32_t id : ids) {
        ThrowIfAborted(L"COnlineConsistencyService::ReadParameters");
        m_communication->ReadParameter(id);
        // Counted before the percentage is taken, so the last read reports 100: with 4 parameters
        // the steps are 25, 50, 75 and 100.
        ++done;
        const int percent = TransferPercent(done, count);
        Progress(DmLanguageText(L"ONLINE_CONSISTENCY_LOADING"), percent, true);
        Notice(NoticeConsistencyProgress, std::to_wstring(percent));
    }
}

void COnlineConsistencyService::SignalEnd(bool success)
{
    bool aborted;
    {
        // The lock is left before the notices go out, so a receiver's slow work does not block
        // Abort on another thread.
        CAutoLock lock(&m_lock);
        aborted = m_abort;
    }
    Notice(NoticeConsistencyProgress, L"100");
    Progress(L"", 100, true);
    // Success outranks the flag: an abort that arrives after the last read no longer stops
    // anything, and the result is "success".
    Notice(NoticeConsistencyResult, success ? L"success" : aborted ? L"canceled" : L"error");
    Progress(L"", 100, false);
    CAutoLock lock(&m_lock);
    // Both flags fall together, so an abort that came during the notices cannot reach the next
    // check.
    m_abort = false;
    m_running = false;
}

bool COnlineConsistencyService::CreateConsistentOnlineDataSet()
{
    {
        CAutoLock lock(&m_lock);
        m_running = true;
    }
    bool success = false;
    ICommunicationOptimizer* optimizer = m_communication ? m_communication->GetCommunicationOptimizer() : nullptr;
    try {
        SignalStart();
        // Mode 0 reads the parameters that have updaters; every other mode reads all readable
        // ones.
        m_parameterList =
            m_mode == 0 ? m_onlineStore->GetParametersWithUpdaters() : m_onlineStore->GetReadableParameters();
        ReadParameters(RegisterReads(optimizer, m_parameterList));
        m_onlineStore->RunUpdaters(true);
        m_onlineStore->GetBufferAdministration()->ApplyWorkingBuffer();
        success = true;
    } catch (...) {
        // Kept, not logged: the communication service has reported a failed read itself.
        (void)ConvertCaughtException(KAVOR_LOCATION(L"COnlineConsistencyService::CreateConsistentOnlineDataSet"));
    }
    if (!success) {
        if (optimizer) {
            // Needs its own try: an exception leaving here would skip SignalEnd, and m_running
            // would stay set.
            try {
                optimizer->Clear();
            } catch (...) {
                DM_LOG_CURRENT_EXCEPTION(L"COnlineConsistencyService::CreateConsistentOnlineDataSet");
            }
        }
        m_consistent = false;
    } else {
        m_consistent = true;
    }
    SignalEnd(success);
    return success;
}
