// The device DTM core's online parameter requests: the frame's upload, download and cancel calls on its thread,
// the transfers on the command worker, the device identity check and the preparation of online access.
//
// A transfer that the frame was told is accepted always ends: on the worker with its end notice to the controls
// and, unless cancelled, the frame's finished event carrying the request's own invoke id; or, when it is removed
// unrun, as a failed one. A transfer the queue refuses is answered FALSE with the failed end notice. Either way
// the service's prepared request is withdrawn, so that the next run does not take its id.

#include "kavor/DTMCoreImpl.h"

#include "DeviceModel/DeviceModel.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "dtm/core/OperationFrame.h"
#include "dtm/core/UserDialog.h"
#include "dtm/functions/UIManager.h"
#include "dtm/persistence/PersistenceManager.h"
#include "foundation/AutoLock.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/LanguageSupport.h"
#include "foundation/Logger.h"

namespace {

const wchar_t kOnlineControl[] = L"KavorOnline.UICtrl";

// Runs one step of an ending; a failure is logged and the ending goes on.
template <class Work>
void RunStep(const _bstr_t& tag, const wchar_t* function, Work&& step) {
    try {
        step();
    }
    KAVOR_CATCH_LOG(tag, function)
}

}  // namespace

IDeviceModel* CDTMCoreImpl::RunningDeviceModel() { return RunningModel(); }

// ---------------------------------------------------------------------------------------------------
// The frame's calls

HRESULT CDTMCoreImpl::_UploadRequest(BSTR invokeId, BSTR, VARIANT_BOOL* accepted) {
    if (accepted == nullptr)
        return E_POINTER;
    *accepted = VARIANT_FALSE;
    const CEntryPin pin(*this);
    if (!HasImplementation()) {
        LogReleasedRefusal(GetTag(), KAVOR_CORE_OPERATION(L"_UploadRequest"));
        return S_OK;
    }
    const std::wstring id = invokeId != nullptr ? invokeId : L"";
    IUploadService* service = nullptr;
    bool prepared = false;
    try {
        VerifyCondition(DtmCondition::IDtmOnlineParameter);
        IDeviceModel* model = RunningDeviceModel();
        service = model != nullptr ? model->GetUploadService() : nullptr;
        if (service == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::_UploadRequest"), ERR_NOT_INITIALIZED,
                                 L"The device model has no upload service");
        if (!service->HandleUnappliedData())
            return S_OK;
        if (!StartWorker())
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::_UploadRequest"), ERR_NOT_INITIALIZED,
                                 L"The DTM is shutting down");
        m_uploadInvokeId = id;
        service->SetInvokeId(id);
        prepared = true;
        GetUIManager()->NotifyAllControls(501, L"");
        CommandRequest* request = new CommandRequest(CommandRequest::Upload, id);
        if (QueueRequestFirst(request)) {
            *accepted = VARIANT_TRUE;
            return S_OK;
        }
        delete request;
        GetLogger()->Log(LOG_LEVEL_ERROR, GetTag(), KAVOR_LOCATION(L"CDTMCoreImpl::_UploadRequest"),
                         L"The request queue refused the upload", _bstr_t(id.c_str()));
    }
    KAVOR_CATCH_LOG(GetTag(), L"CDTMCoreImpl::_UploadRequest")
    if (prepared)
        EndUnrunTransfer(CommandRequest(CommandRequest::Upload, id), false);
    return S_OK;
}

HRESULT CDTMCoreImpl::_DownloadRequest(BSTR invokeId, BSTR, VARIANT_BOOL* accepted) {
    if (accepted == nullptr)
        return E_POINTER;
    *accepted = VARIANT_FALSE;
    const CEntryPin pin(*this);
    if (!HasImplementation()) {
        LogReleasedRefusal(GetTag(), KAVOR_CORE_OPERATION(L"_DownloadRequest"));
        return S_OK;
    }
    const std::wstring id = invokeId != nullptr ? invokeId : L"";
    bool prepared = false;
    try {
        VerifyCondition(DtmCondition::IDtmOnlineParameter);
        IDeviceModel* model = RunningDeviceModel();
        IDownloadService* service = model != nullptr ? model->GetDownloadService() : nullptr;
        if (service == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::_DownloadRequest"), ERR_NOT_INITIALIZED,
                                 L"The device model has no download service");
        if (!service->HandleUnappliedData())
            return S_OK;
        m_downloadInvokeId = id;
        service->SetInvokeId(id);
        prepared = true;
        GetUIManager()->NotifyAllControls(500, L"");
        if (!StartWorker())
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::_DownloadRequest"), ERR_NOT_INITIALIZED,
                                 L"The DTM is shutting down");
        CommandRequest* request = new CommandRequest(CommandRequest::Download, id);
        if (QueueRequestFirst(request)) {
            *accepted = VARIANT_TRUE;
            return S_OK;
        }
        delete request;
        GetLogger()->Log(LOG_LEVEL_ERROR, GetTag(), KAVOR_LOCATION(L"CDTMCoreImpl::_DownloadRequest"),
                         L"The request queue refused the download", _bstr_t(id.c_str()));
    }
    KAVOR_CATCH_LOG(GetTag(), L"CDTMCoreImpl::_DownloadRequest")
    if (prepared)
        EndUnrunTransfer(CommandRequest(CommandRequest::Download, id), false);
    return S_OK;
}

HRESULT CDTMCoreImpl::_Cancel(BSTR invokeId, VARIANT_BOOL* done) {
    if (done == nullptr)
        return E_POINTER;
    const CEntryPin pin(*this);
    if (!HasImplementation()) {
        *done = VARIANT_FALSE;
        LogReleasedRefusal(GetTag(), KAVOR_CORE_OPERATION(L"_Cancel"));
        return S_OK;
    }
    const std::wstring id = invokeId != nullptr ? invokeId : L"";
    try {
        IDeviceModel* model = RunningDeviceModel();
        // An empty id names no request (it only matches a transfer that was never asked for): nothing is
        // cancelled, so nothing is told.
        if (id.empty()) {
        } else if (id == m_uploadInvokeId) {
            IUploadService* service = model != nullptr ? model->GetUploadService() : nullptr;
            if (service != nullptr)
                service->Cancel(id);
            // A running upload may wait for a device that does not answer: that wait ends now.
            CancelTransferWaits(id);
            GetUIManager()->NotifyAllControls(503, L"Canceled");
        } else if (id == m_downloadInvokeId) {
            IDownloadService* service = model != nullptr ? model->GetDownloadService() : nullptr;
            if (service != nullptr)
                service->Cancel(id);
            CancelTransferWaits(id);
            GetUIManager()->NotifyAllControls(502, L"Canceled");
        }
    }
    KAVOR_CATCH_LOG(GetTag(), L"CDTMCoreImpl::_Cancel")
    *done = VARIANT_TRUE;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------------
// The worker's transfers

// What sets an upload apart from a download; the rest of a transfer is the same.
struct CDTMCoreImpl::TransferKind {
    const wchar_t* where;
    std::int32_t notice;               // the end notice the controls are sent
    const wchar_t* failedStatus;       // its text when the transfer failed
    const wchar_t* lockFailedKey;      // the message when the data set cannot be locked
    const wchar_t* failedKey;          // the message when the transfer failed
    const wchar_t* progressKey;        // the progress title that closes the transfer
    bool progressTitleWhenCancelled;   // a cancelled transfer closes the progress with that title, else with none
    bool refreshBeforeNotice;          // a successful one refreshes the online store before the end notice
    // Selects the request in the model's service and runs it; false when it failed or there is no service.
    // `refusedDevice` tells that the run found another device than the expected one.
    bool (*perform)(IDeviceModel* model, const std::wstring& request, bool& cancelled, bool& refusedDevice);
    void (CDTMCoreImpl::*signalFinished)(_bstr_t invokeId, bool success);
};

namespace {

bool PerformUpload(IDeviceModel* model, const std::wstring& request, bool& cancelled, bool& refusedDevice) {
    IUploadService* service = model != nullptr ? model->GetUploadService() : nullptr;
    if (service == nullptr)
        return false;
    service->SelectRequest(request);
    const bool ok = service->PerformUploadFromDevice(cancelled);
    refusedDevice = !ok && service->LastRunRefusedDevice();
    return ok;
}

bool PerformDownload(IDeviceModel* model, const std::wstring& request, bool& cancelled, bool& refusedDevice) {
    IDownloadService* service = model != nullptr ? model->GetDownloadService() : nullptr;
    if (service == nullptr)
        return false;
    service->SelectRequest(request);
    const bool ok = service->PerformDownloadToDevice(cancelled);
    refusedDevice = !ok && service->LastRunRefusedDevice();
    return ok;
}

}  // namespace

void CDTMCoreImpl::UploadParameters(const CommandRequest& request) {
    static const TransferKind upload = {L"CDTMCoreImpl::UploadParameters",
                                        503,
                                        L"Failed",
                                        L"LOCKING_DATASET_FAILED_UPLOAD_PARAMETERS_NOT_PERFORMED",
                                        L"UPLOAD_SERVICE_FAILED",
                                        L"UPLOAD_SERVICE_PROGRESS",
                                        true,
                                        false,
                                        &PerformUpload,
                                        &CDTMCoreImpl::SignalUploadFinished};
    TransferParameters(request, upload);
}

void CDTMCoreImpl::DownloadParameters(const CommandRequest& request) {
    static const TransferKind download = {L"CDTMCoreImpl::DownloadParameters",
                                          502,
                                          L"Error",
                                          L"LOCKING_DATASET_FAILED_DOWNLOAD_PARAMETERS_NOT_PERFORMED",
                                          L"DOWNLOAD_SERVICE_FAILED",
                                          L"DOWNLOAD_SERVICE_PROGRESS",
                                          false,
                                          true,
                                          &PerformDownload,
                                          &CDTMCoreImpl::SignalDownloadFinished};
    TransferParameters(request, download);
}

void CDTMCoreImpl::TransferParameters(const CommandRequest& request, const TransferKind& kind) {
    const _bstr_t tag = GetTag();
    const wchar_t* const where = kind.where;
    bool locked = false;
    bool ok = false;
    bool cancelled = false;
    CPersistenceManager* manager = nullptr;
    IDeviceModel* model = RunningDeviceModel();
    SetRunningTransfer(request.text);
    try {
        manager = GetPersistenceManager();
        locked = manager->LockDataSet();
        if (locked) {
            bool refusedDevice = false;
            ok = kind.perform(model, request.text, cancelled, refusedDevice);
            if (refusedDevice)
                EndForeignDeviceConnection(std::wstring());
        }
    } catch (...) {
        LogCaughtException(tag, KAVOR_LOCATION(where));
        ok = false;
    }
    SetRunningTransfer(std::wstring());

    const auto closeProgress = [&](bool withTitle) {
        RunStep(tag, where,
                [&] { SignalProgress(withTitle ? GetLanguageText(kind.progressKey) : _bstr_t(L""), 100, false); });
    };
    const auto notice = [&](const wchar_t* status) {
        RunStep(tag, where, [&] { GetUIManager()->NotifyAllControls(kind.notice, status); });
    };
    if (cancelled) {
        closeProgress(kind.progressTitleWhenCancelled);
        notice(L"Canceled");
    } else {
        if (!locked)
            RunStep(tag, where, [&] { SignalError(GetLanguageText(kind.lockFailedKey)); });
        if (!ok) {
            RunStep(tag, where, [&] { SignalError(GetLanguageText(kind.failedKey)); });
            notice(kind.failedStatus);
        } else {
            if (kind.refreshBeforeNotice)
                RunStep(tag, where, [&] { RefreshOnlineStore(*model); });
            notice(L"Success");
            if (!kind.refreshBeforeNotice)
                RunStep(tag, where, [&] { RefreshOnlineStore(*model); });
        }
        closeProgress(true);
        RunStep(tag, where, [&] { (this->*kind.signalFinished)(_bstr_t(request.text.c_str()), ok); });
    }
    if (locked)
        RunStep(tag, where, [&] { manager->UnlockDataSet(); });
}

void CDTMCoreImpl::RefreshOnlineStore(IDeviceModel& model) {
    CParameters* parameters = model.GetParameters();
    if (parameters == nullptr)
        return;
    IVirtualMemory* offline = parameters->GetVirtualMemory(OfflineMemoryId);
    IVirtualMemory* online = parameters->GetVirtualMemory(OnlineMemoryId);
    if (offline == nullptr || online == nullptr)
        return;
    IParameterBufferAdministration* administration = online->GetBufferAdministration();
    administration->LoadWorkingBufferFrom(offline->GetBuffer(true));
    administration->ApplyWorkingBuffer();
    online->RunUpdaters(false);
    // The data set's values, not read from the device: a write whose command carries one of them beside the
    // written value reads it from the device first.
    {
        CAutoLock lock(parameters->GetLock());
        for (std::int32_t id : online->GetParameterIds()) {
            CParameterBase* parameter = online->GetParameterUnchecked(id);
            if (parameter != nullptr && parameter->GetKind() == KindPrimitive && parameter->IsDeviceParameter())
                static_cast<CPrimitiveParameter*>(parameter)->SetValueValid(false);
        }
    }
    if (IOnlineConsistencyService* consistency = model.GetOnlineConsistencyService())
        consistency->SetConsistent();
}

void CDTMCoreImpl::EndUnrunTransfer(const CommandRequest& request, bool accepted) {
    const _bstr_t tag = GetTag();
    const wchar_t* const where = L"CDTMCoreImpl::EndUnrunTransfer";
    const bool upload = request.type == CommandRequest::Upload;
    IDeviceModel* model = RunningDeviceModel();
    RunStep(tag, where, [&] {
        if (model == nullptr)
            return;
        if (upload) {
            if (IUploadService* service = model->GetUploadService())
                service->WithdrawRequest(request.text);
        } else if (IDownloadService* service = model->GetDownloadService()) {
            service->WithdrawRequest(request.text);
        }
    });
    RunStep(tag, where, [&] { GetUIManager()->NotifyAllControls(upload ? 503 : 502, upload ? L"Failed" : L"Error"); });
    if (!accepted)
        return;
    RunStep(tag, where, [&] {
        if (upload)
            SignalUploadFinished(_bstr_t(request.text.c_str()), false);
        else
            SignalDownloadFinished(_bstr_t(request.text.c_str()), false);
    });
}

// ---------------------------------------------------------------------------------------------------
// Identity and online access

bool CDTMCoreImpl::CheckDeviceIdentity() {
    GetUIManager()->NotifyControl(kOnlineControl, 150, L"");
    IDeviceModel* model = RunningDeviceModel();
    IIdentificationService* identification = model != nullptr ? model->GetIdentificationService() : nullptr;
    if (identification == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::CheckDeviceIdentity"), ERR_NOT_INITIALIZED,
                             L"The device model has no identification service");
    if (identification->IsExpectedDeviceTypeConnected()) {
        m_identityState = 1;
        GetUIManager()->NotifyControl(kOnlineControl, 151, L"1");
        return true;
    }
    EndForeignDeviceConnection(identification->GetErrorText());
    return false;
}

void CDTMCoreImpl::EndForeignDeviceConnection(const std::wstring& userMessage) {
    const _bstr_t tag = GetTag();
    const wchar_t* const where = L"CDTMCoreImpl::EndForeignDeviceConnection";
    RunStep(tag, where, [&] { GetUIManager()->NotifyControl(kOnlineControl, 151, L"2"); });
    m_identityState = 2;
    if (!userMessage.empty())
        RunStep(tag, where, [&] {
            CUserDialog(this).ShowDialog(3, GetLanguageText(L"DTMCOREIMPL_DEVICE_IDENTITY_DLG_TITLE"),
                                         _bstr_t(userMessage.c_str()));
        });
    CloseConnection();
}

void CDTMCoreImpl::PrepareOnlineAccess() {
    IDeviceModel* model = RunningDeviceModel();
    IUIService* ui = model != nullptr ? model->GetUIService() : nullptr;
    try {
        const std::int32_t state = m_identityState;
        if (state != 1 && state != 2)
            CheckDeviceIdentity();
        if (ui != nullptr)
            ui->SetMaxValueAge(240);
        IOnlineConsistencyService* consistency = model != nullptr ? model->GetOnlineConsistencyService() : nullptr;
        if (consistency != nullptr && m_identityState == 1 && !consistency->IsConsistent() &&
            !consistency->CreateConsistentOnlineDataSet())
            m_identityState = 0;
    } catch (...) {
        // A failed step is checked again by the next online action; the value age and the pending flag are
        // restored on every path.
        m_identityState = 0;
        RunStep(GetTag(), L"CDTMCoreImpl::PrepareOnlineAccess", [&] {
            if (ui != nullptr)
                ui->SetMaxValueAge(10);
        });
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            m_consistencyUploadPending = false;
        }
        throw;
    }
    if (ui != nullptr)
        ui->SetMaxValueAge(10);
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_consistencyUploadPending = false;
}

bool CDTMCoreImpl::HandleCommunicationRequestAction(std::int32_t subAction, const std::wstring& text) {
    if (subAction != 17)
        return false;
    IDeviceModel* model = RunningDeviceModel();
    ICommunication* communication = model != nullptr ? model->GetCommunicationService() : nullptr;
    if (communication == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::HandleCommunicationRequestAction"), ERR_NOT_INITIALIZED,
                             L"The device model has no communication service");
    CCommunicationRequest request;
    request.InitTextRequest(2, text, L"");
    communication->HandleCommunicationRequest(&request);
    return true;
}

bool CDTMCoreImpl::HandleCustomEditAction(std::int32_t, const std::wstring&) { return false; }
