/*
 * Moves parameter values between the offline store and the device: an upload reads them from the
 * device, a download writes them to it. Both directions share CTransferService::Run, which takes
 * the next request from CTransferRequests, checks the connected device, selects the offline store
 * and calls the direction's steps: RunStarts, PrepareLists, TransferParameters, then Completed or
 * EndedEarly, and PublishAfterRun. A cancel sets a flag in the request, which the transfer loops
 * test between parameters. The upload keeps an image of the offline store to put back when a run
 * ends early; the download keeps the list of written ids, to report them and to mark their online
 * values as not valid.
 */
#include "DeviceModel/services/TransferServices.h"

#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/CommunicationInterfaces.h"
#include "DeviceModel/hart/CommunicationService.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/hart/HartCommand.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "dtm/IDTMNotification.h"
#include "dtm/IDTMStatus.h"
#include "dtm/persistence/PersistenceManager.h"
#include "foundation/AutoLock.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/SafeFormat.h"

#include <windows.h>

#include <algorithm>
#include <map>

namespace {

const int32_t DataSetStateAllDataLoaded = 3;
const int32_t AnswerButtonOk = 4;
const int32_t MessageQuestion = 2;
const int32_t ButtonsOkCancel = 2;
const int32_t DefaultButtonCancel = 4;

// A static inside a function is built at its first use, so the lock is ready even for a caller
// that runs during static initialisation.
std::mutex& ActivityLock()
{
    static std::mutex lock;
    return lock;
}

// Counts the running transfers per parameter set. Callers must hold ActivityLock. An entry exists
// only while its count is above zero, and IsRunning relies on that.
std::map<IParameters*, int>& Activities()
{
    static std::map<IParameters*, int> running;
    return running;
}

// A progress value of exactly 100 is sent with the running flag off, so it closes the progress
// display; all other values keep it running. For an error the percentage is not used. A
// notification that throws is logged and does not disturb the transfer.
void Signal(IDTMNotification* notification, const wchar_t* key, int percent, bool isProgress)
{
    if (!notification) return;
    try {
        if (isProgress)
            notification->SignalProgress(_bstr_t(DmLanguageText(key).c_str()), percent, percent != 100);
        else
            notification->SignalError(_bstr_t(DmLanguageText(key).c_str()));
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"TransferServices::Signal");
    }
}

std::wstring NameOf(ICommonServices* services, int32_t id)
{
    if (services && services->GetLookupService()) return services->GetLookupService()->GetNameForID(id);
    return DmFormatInt(L"No name for %d", id);
}

// Publishing runs behind the transfer: its failure is logged, the transfer's result stands.
void PublishDataSet(CPersistenceManager* manager, bool markDirty)
{
    if (!manager) return;
    try {
        // An upload that changed the data set asks for this mark; a download publishes without it.
        if (markDirty) manager->SetDirty();
        manager->Publish(true, false);
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"TransferServices::PublishDataSet");
    }
}

} // namespace

// The fraction is cut off, not rounded: 2 of 3 gives 66. An empty total gives 0 instead of a
// division by zero. The result is not limited, so a position beyond the total gives more than 100.
int TransferPercent(int position, int total)
{
    if (total <= 0) return 0;
    return static_cast<int>((static_cast<double>(position) / static_cast<double>(total)) * 100.0);
}

// ---- activity and requests ----

CTransferActivity::CTransferActivity(IParameters* parameters) : m_parameters(parameters)
{
    std::lock_guard<std::mutex> guard(ActivityLock());
    ++Activities()[m_parameters];
}

CTransferActivity::~CTransferActivity()
{
    std::lock_guard<std::mutex> guard(ActivityLock());
    auto found = Activities().find(m_parameters);
    // The entry is erased with the last transfer; a count left at 0 would still make IsRunning
    // answer true.
    if (found != Activities().end() && --found->second <= 0) Activities().erase(found);
}

bool CTransferActivity::IsRunning(IParameters* parameters)
{
    std::lock_guard<std::mutex> guard(ActivityLock());
    return Activities().count(parameters) != 0;
}

void CTransferRequests::Add(const std::wstring& invokeId, bool preparesAtRun, std::shared_ptr<CStoreSnapshot> before)
{
    auto request = std::make_shared<CTransferRequest>();
    request->invokeId = invokeId;
    request->preparesAtRun = preparesAtRun;
    request->before = std::move(before);
    std::lock_guard<std::mutex> guard(m_lock);
    m_queued.push_back(request);
}

// Without a queued request the run gets a blank one, so the caller has a valid object in either
// case. It is remembered as the running request so that Cancel can reach it.
std::shared_ptr<CTransferRequest> CTransferRequests::BeginRun()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_queued.empty()) {
        m_running = std::make_shared<CTransferRequest>();
    } else {
        m_running = m_queued.front();
        m_queued.pop_front();
    }
    return m_running;
}

void CTransferRequests::EndRun()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_running.reset();
}

// Searches from the newest request: with A, B, A queued, withdrawing A removes the last one and
// leaves A, B. The running request is not touched.
bool CTransferRequests::Withdraw(const std::wstring& invokeId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_queued.rbegin(); it != m_queued.rend(); ++it)
        if ((*it)->invokeId == invokeId) {
            // A reverse iterator's base() points one element further on, so the step with
            // std::next is needed to erase the element that was found.
            m_queued.erase(std::next(it).base());
            return true;
        }
    return false;
}

// Moves the newest request with this id to the front, where the next BeginRun takes it: selecting
// C in A, B, C gives C, A, B.
bool CTransferRequests::Select(const std::wstring& invokeId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_queued.rbegin(); it != m_queued.rend(); ++it)
        if ((*it)->invokeId == invokeId) {
            std::shared_ptr<CTransferRequest> request = *it;
            m_queued.erase(std::next(it).base());
            m_queued.push_front(request);
            return true;
        }
    return false;
}

// Marks the running request and every queued one with this id. A queued request stays in the
// queue: its run still begins, and the transfer loop then stops before its first parameter.
bool CTransferRequests::Cancel(const std::wstring& invokeId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    bool found = false;
    // A run without a request of its own has an empty id, which must not match a cancel with an
    // empty id.
    if (m_running && !m_running->invokeId.empty() && m_running->invokeId == invokeId) {
        m_running->cancelled = true;
        found = true;
    }
    for (auto& request : m_queued)
        if (request->invokeId == invokeId) {
            request->cancelled = true;
            found = true;
        }
    return found;
}

// Removes the first occurrence only; an id that is not in the list changes nothing.
void CTransferParameterList::Remove(int32_t parameterId)
{
    auto found = std::find(m_ids.begin(), m_ids.end(), parameterId);
    if (found != m_ids.end()) m_ids.erase(found);
}

bool CTransferParameterList::Contains(int32_t parameterId) const
{
    return std::find(m_ids.begin(), m_ids.end(), parameterId) != m_ids.end();
}

// ---- the run both directions share ----

template <class Interface>
CTransferService<Interface>::CTransferService(const CUpDownLoadEnvironment& environment, const CDirectionTexts& texts)
    : m_communication(environment.GetCommunicationService()), m_commonServices(environment.GetCommonServices()),
      m_notification(environment.GetNotification()), m_parameters(environment.GetParameters()),
      m_identification(environment.GetIdentificationService()), m_status(environment.GetDTMStatus()),
      m_persistenceManager(environment.GetPersistenceManager()), m_containerServices(environment.GetContainerServices()),
      m_texts(texts)
{
}

template <class Interface> CTransferService<Interface>::~CTransferService() = default;

template <class Interface> void CTransferService<Interface>::ReportProgress(int percent)
{
    Signal(m_notification, m_texts.progressKey, percent, true);
}

// Returns true only for a completed transfer. A false result is explained by cancelled, by
// m_refusedDevice, or, with neither set, by an exception that was caught here.
template <class Interface> bool CTransferService<Interface>::Run(bool& cancelled)
{
    cancelled = false;
    m_endedWithWarning = false;
    m_refusedDevice = false;
    bool result = true;
    std::shared_ptr<CTransferRequest> request = m_requests.BeginRun();
    // Counted until Run returns, on every path, so HandleUnappliedData of an upload can see that
    // the store is in use.
    CTransferActivity activity(m_parameters);
    RunStarts(*request);
    ReportProgress(0);
    // A missing identification service counts as a wrong device. Both early exits return before
    // the offline store is selected and publish nothing, but they still call EndedEarly and
    // EndRun.
    if (!m_identification || !m_identification->IsExpectedDeviceTypeConnected()) {
        // A cancel ends the wait for a device that does not answer: the run ends cancelled, not refused.
        if (request->cancelled) {
            cancelled = true;
            EndedEarly(EndedCancelled);
            m_requests.EndRun();
            return false;
        }
        ReportProgress(100);
        Signal(m_notification, L"ERROR_CONNECTED_DEVICE", 0, false);
        m_refusedDevice = true;
        EndedEarly(EndedRefused);
        m_requests.EndRun();
        return false;
    }
    // The counter belongs to the communication service and keeps what earlier work left in it, so
    // only a difference counts: 3 before and 4 after means a warning during this run.
    const uint32_t warnings = m_communication ? m_communication->GetWarningCount() : 0;
    m_rememberedStore = nullptr;
    try {
        ::Sleep(20);
        // The user's selection is noted before it is changed. The offline store must be selected
        // before PrepareLists and must still be selected in Completed, where the upload works on
        // the selected store.
        m_rememberedStore = m_parameters->GetSelectedVirtualMemory();
        m_parameters->SelectVirtualMemory(OfflineMemoryId);
        PrepareLists();
        const int parameters = static_cast<int>(m_parameterList.Ids().size());
        const int total = parameters + static_cast<int>(m_commands.size());
        const bool complete = TransferParameters(parameters, total, *request);
        // No command is ever put on the list in this system.
        ReportProgress(99);
        // A cancel can arrive during the last transfer, when the loop has already finished its
        // list. LateCancelStops then decides whether the run still counts as cancelled.
        if (request->cancelled && (!complete || LateCancelStops())) {
            cancelled = true;
            result = false;
            EndedEarly(EndedCancelled);
        } else {
            // Comes before the 100 and the data set state: if it throws, the run ends as failed
            // and neither has been reported.
            Completed();
            ReportProgress(100);
            if (m_status) m_status->SetDataSetState(DataSetStateAllDataLoaded);
            if (m_communication && m_communication->GetWarningCount() != warnings) {
                m_endedWithWarning = true;
                LogToDeviceModel(m_commonServices, ModelLogWarning, m_texts.endedWithWarning, m_texts.warningDetails);
            }
        }
    } catch (...) {
        result = false;
        // Must be called inside the handler: the download logs the current exception from there.
        EndedEarly(EndedFailed);
    }
    // Has its own try, so that publishing and EndRun still follow when the old selection cannot be
    // restored.
    try {
        if (m_rememberedStore) m_parameters->SelectVirtualMemoryByName(m_rememberedStore);
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(m_texts.runLocation);
    }
    PublishAfterRun(result);
    m_requests.EndRun();
    return result;
}

// The template's bodies are in this source file, so the two instances other files link against
// must be created here.
template class CTransferService<IUploadService>;
template class CTransferService<IDownloadService>;

// ---- upload ----

CUploadService::CUploadService(const CUpDownLoadEnvironment& environment)
    : CTransferService(environment,
                       {L"UPLOAD_SERVICE_PROGRESS", L"The upload ended with a warning of the device",
                        L"Every value was read; a reply carried a warning (see its response code).",
                        L"CHartUploadService::PerformUploadFromDevice"}),
      m_auditTrailSink(environment.GetAuditTrailSink())
{
}

CUploadService::~CUploadService() = default;

// Call it after HandleUnappliedData: it ties the image prepared there to this request. The swap
// empties the slot, so the next request cannot get the same image.
void CUploadService::SetInvokeId(const std::wstring& invokeId)
{
    std::shared_ptr<CStoreSnapshot> before;
    {
        std::lock_guard<std::mutex> guard(m_preparedLock);
        before.swap(m_preparedBefore);
    }
    m_requests.Add(invokeId, m_nextPreparesAtRun, std::move(before));
    m_nextPreparesAtRun = false;
}

std::shared_ptr<CStoreSnapshot> CUploadService::TakeBeforeImage(bool discardEdits)
{
    CAutoLock lock(m_parameters->GetLock());
    IVirtualMemory* offline = m_parameters->GetVirtualMemory(OfflineMemoryId);
    // Taken before the discard and under the same lock, so the image still contains the unapplied
    // edits and no other change falls in between.
    auto before = std::make_shared<CStoreSnapshot>(offline);
    if (discardEdits) {
        IParameterBufferAdministration* administration = offline->GetBufferAdministration();
        if (administration->HasUnappliedChanges()) administration->ResetWorkingBuffer();
    }
    return before;
}

bool CUploadService::HandleUnappliedData()
{
    // A transfer that runs works on store 1: the request's before image and discard wait for its own run.
    if (CTransferActivity::IsRunning(m_parameters)) {
        m_nextPreparesAtRun = true;
        return true;
    }
    std::shared_ptr<CStoreSnapshot> before = TakeBeforeImage(true);
    std::lock_guard<std::mutex> guard(m_preparedLock);
    // A second preparation without a request in between keeps the first image: it still holds the edits.
    if (!m_preparedBefore) m_preparedBefore = std::move(before);
    return true;
}

void CUploadService::RestoreBeforeImage(const CStoreSnapshot& before)
{
    CAutoLock lock(m_parameters->GetLock());
    IVirtualMemory* offline = m_parameters->GetVirtualMemory(OfflineMemoryId);
    before.Restore(offline);
    offline->RunUpdaters(true);
}

void CUploadService::EmptyOptimizer()
{
    if (!m_communication) return;
    if (ICommunicationOptimizer* optimizer = m_communication->GetCommunicationOptimizer()) optimizer->Clear();
}

void CUploadService::RunStarts(CTransferRequest& request)
{
    // A run restores the image taken for its own request: a request prepared while another transfer ran takes
    // it now, a run without a prepared request too (it discards nothing).
    m_runBefore = request.before;
    try {
        CAutoLock lock(m_parameters->GetLock());
        // The applied values at the start of the run; PublishAfterRun compares with them to see
        // whether a run that ended early changed the data set.
        m_appliedAtRunStart = *m_parameters->GetVirtualMemory(OfflineMemoryId)->GetBuffer(false);
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CHartUploadService::PerformUploadFromDevice");
    }
    try {
        if (!m_runBefore) {
            std::lock_guard<std::mutex> guard(m_preparedLock);
            m_runBefore.swap(m_preparedBefore);
        }
        // A request that was prepared while another transfer ran takes a new image here, even if
        // one was found above, and only now discards the edits.
        if (!m_runBefore || request.preparesAtRun) m_runBefore = TakeBeforeImage(request.preparesAtRun);
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CHartUploadService::PerformUploadFromDevice");
    }
}

void CUploadService::Completed()
{
    IVirtualMemory* offline = m_parameters->GetSelectedVirtualMemory();
    // The updaters run first, so that applying the working buffer also commits what they wrote
    // there.
    offline->RunUpdaters(false);
    offline->GetBufferAdministration()->ApplyWorkingBuffer();
}

void CUploadService::EndedEarly(EEndedEarly how)
{
    // A refused run has already reported 100 in Run, and a failed one reports none.
    if (how == EndedCancelled) ReportProgress(100);
    // Nothing was applied: the edits discarded at the request come back.
    try {
        if (m_runBefore) RestoreBeforeImage(*m_runBefore);
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CHartUploadService::PerformUploadFromDevice");
    }
    m_runBefore.reset();
    // Registrations of the reads that did not run would hide later single reads of those parameters.
    if (how == EndedCancelled) EmptyOptimizer();
}

void CUploadService::PublishAfterRun(bool completed)
{
    m_runBefore.reset();
    // A cancelled or failed run put store 1 back as it was at its request: unless that differs from what the
    // data set held when the run started, the data set did not change, and no save is asked for it.
    bool changed = completed;
    if (!changed) {
        try {
            CAutoLock lock(m_parameters->GetLock());
            // EndedEarly has restored the store by now, so this compares the restored applied
            // values with those from the start of the run.
            changed = *m_parameters->GetVirtualMemory(OfflineMemoryId)->GetBuffer(false) != m_appliedAtRunStart;
        } catch (...) {
            DM_LOG_CURRENT_EXCEPTION(L"CHartUploadService::PerformUploadFromDevice");
            // If the comparison fails, a change is assumed: a needless save costs less than a lost
            // one.
            changed = true;
        }
    }
    if (changed) PublishDataSet(m_persistenceManager, true);
}

CHartUploadService::CHartUploadService(const CUpDownLoadEnvironment& environment) : CUploadService(environment) {}
CHartUploadService::~CHartUploadService() = default;

bool CHartUploadService::TransferParameters(int count, int total, const CTransferRequest& request)
{
    ICommunicationOptimizer* optimizer = m_communication ? m_communication->GetCommunicationOptimizer() : nullptr;
    if (optimizer) optimizer->Clear();
    const std::vector<int32_t> working = RegisterReads(optimizer, m_parameterList.Ids());
    // RegisterReads may return another number of ids than it was given, so the total is adjusted:
    // with 10 parameters and a total of 12, 7 remaining reads make it 9.
    total = total - count + static_cast<int>(working.size());
    count = static_cast<int>(working.size());
    if (!m_communication) return true;
    if (count == 0) {
        ReportProgress(50);
        return true;
    }
    for (int i = 0; i < count; ++i) {
        // Tested before each read; a read that has begun is waited for.
        if (request.cancelled) return false;
        const int32_t id = working[static_cast<size_t>(i)];
        try {
            m_communication->ReadParameter(id);
        } catch (...) {
            CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CHartUploadService::ProcessParameterList"));
            LogToDeviceModel(
                m_commonServices, ModelLogError, L"Error during upload",
                ToWString(SafeFormat(_bstr_t(DmLanguageText(L"UPLOAD_SERVICE_ERROR_READING_PARAM").c_str()),
                                     NameOf(m_commonServices, id).c_str(), static_cast<int>(id))));
            // The first failed read ends the upload: Run catches the error and has the before
            // image restored.
            error.Rethrow(KAVOR_LOCATION(L"CHartUploadService::ProcessParameterList"));
        }
        // Uses the index and not the number done, so 4 reads give 0, 25, 50 and 75, and the 100 is
        // left to Run.
        ReportProgress(TransferPercent(i, total));
    }
    return true;
}

// ---- download ----

CDownloadService::CDownloadService(const CUpDownLoadEnvironment& environment)
    : CTransferService(environment,
                       {L"DOWNLOAD_SERVICE_PROGRESS", L"The download ended with a warning of the device",
                        L"Every value was written; a reply carried a warning (see its response code).",
                        L"CHARTDownloadService::PerformDownloadToDevice"})
{
}

CDownloadService::~CDownloadService() = default;

// Asks the user before unapplied edits are dropped. Without a dialog, or with any answer but OK,
// it returns false and the edits stay; with nothing unapplied it returns true without asking.
bool CDownloadService::HandleUnappliedData()
{
    IVirtualMemory* offline = m_parameters->GetVirtualMemory(OfflineMemoryId);
    IParameterBufferAdministration* administration = offline->GetBufferAdministration();
    if (!administration->HasUnappliedChanges()) return true;
    int32_t answer = 0; // "nobutton"
    if (m_dialog)
        answer = m_dialog->ShowDialog(MessageQuestion, DmLanguageText(L"DOWNLOAD_SERVICE_PROGRESS"),
                                      DmLanguageText(L"DOWNLOAD_SERVICE_UNAPPLIED_DATA"), ButtonsOkCancel,
                                      DefaultButtonCancel);
    if (answer != AnswerButtonOk) return false;
    administration->ResetWorkingBuffer();
    offline->RunUpdaters(true);
    return true;
}

// Returns a copy made under the lock, because a running download may append to the list meanwhile.
std::vector<int32_t> CDownloadService::GetWrittenParameters()
{
    std::lock_guard<std::mutex> guard(m_writtenLock);
    return m_written;
}

void CDownloadService::Written(int32_t parameterId)
{
    std::lock_guard<std::mutex> guard(m_writtenLock);
    m_written.push_back(parameterId);
}

void CDownloadService::RunStarts(CTransferRequest& request)
{
    (void)request;
    std::lock_guard<std::mutex> guard(m_writtenLock);
    // Cleared before the device check in Run, so a refused download does not show the ids of the
    // run before it.
    m_written.clear();
}

void CDownloadService::EndedEarly(EEndedEarly how)
{
    if (how == EndedRefused) return; // nothing was written
    if (how == EndedFailed) DM_LOG_CURRENT_EXCEPTION(L"CHARTDownloadService::PerformDownloadToDevice");
    ReportEndedEarly();
}

void CDownloadService::PublishAfterRun(bool completed)
{
    (void)completed;
    PublishDataSet(m_persistenceManager, false);
}

// Works in separate steps, so that a failure while building or sending the message does not keep
// the online values from being marked, nor the consistency from being withdrawn.
void CDownloadService::ReportEndedEarly()
{
    const std::vector<int32_t> written = GetWrittenParameters();
    if (written.empty()) return; // the device holds what it held
    try {
        std::wstring names;
        for (int32_t id : written) names += (names.empty() ? L"" : L", ") + NameOf(m_commonServices, id);
        const std::wstring text =
            ToWString(SafeFormat(_bstr_t(DmLanguageText(L"DOWNLOAD_SERVICE_ENDED_EARLY").c_str()), names.c_str()));
        LogToDeviceModel(m_commonServices, ModelLogError, L"The download ended early", text);
        if (m_notification) m_notification->SignalError(_bstr_t(text.c_str()));
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CHARTDownloadService::ReportEndedEarly");
    }
    // The device now holds values store 2 does not show: they count as not read from the device, and the next
    // online access reads them.
    try {
        CAutoLock lock(m_parameters->GetLock());
        IVirtualMemory* online = m_parameters->GetVirtualMemory(OnlineMemoryId);
        for (int32_t id : written)
            if (CParameterBase* parameter = online->GetParameterUnchecked(id))
                if (parameter->GetKind() == KindPrimitive)
                    static_cast<CPrimitiveParameter*>(parameter)->SetValueValid(false);
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CHARTDownloadService::ReportEndedEarly");
    }
    if (m_consistency) m_consistency->SetInconsistent();
}

CHARTDownloadService::CHARTDownloadService(const CUpDownLoadEnvironment& environment) : CDownloadService(environment)
{
}
CHARTDownloadService::~CHARTDownloadService() = default;

bool CHARTDownloadService::TransferParameters(int count, int total, const CTransferRequest& request)
{
    if (m_communication)
        if (ICommunicationOptimizer* optimizer = m_communication->GetCommunicationOptimizer()) optimizer->Clear();
    if (count == 0) {
        ReportProgress(50);
        return true;
    }
    for (int i = 0; i < count; ++i) {
        if (request.cancelled) return false;
        const int32_t id = m_parameterList.Ids()[static_cast<size_t>(i)];
        try {
            // Thrown inside the try, so a missing communication service is logged with the
            // parameter's name like a failed write.
            if (!m_communication) throw CBaseException(KAVOR_LOCATION(L"CHARTDownloadService::ProcessParameterList"), 528);
            m_communication->WriteParameter(id, true);
        } catch (...) {
            CBaseException error =
                ConvertCaughtException(KAVOR_LOCATION(L"CHARTDownloadService::ProcessParameterList"));
            LogToDeviceModel(
                m_commonServices, ModelLogError, L"Error during download",
                ToWString(SafeFormat(_bstr_t(DmLanguageText(L"DOWNLOAD_SERVICE_ERROR_WRITING_PARAM").c_str()),
                                     NameOf(m_commonServices, id).c_str())));
            error.Rethrow(KAVOR_LOCATION(L"CHARTDownloadService::ProcessParameterList"));
        }
        // Recorded only after the write has returned: a parameter whose write threw is not in the
        // list, and the early-end report does not name it.
        Written(id);
        ReportProgress(TransferPercent(i, total));
    }
    return true;
}
