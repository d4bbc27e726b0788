// The queued side of edit sessions: the queued branch of ManageEditSession, single reads and writes queued by
// the online views and their cancelling, and the worker's handler of edit-session requests.

#include "kavor/CoreMethod.h"

#include "DeviceModel/DeviceModel.h"
#include "dtm/functions/UIManager.h"
#include "DeviceModel/hart/CommandSelector.h"
#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/ui/UILayoutDescription.h"
#include "dtm/core/DTMStateMachine.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/LanguageSupport.h"
#include "foundation/StringUtilities.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

using kavorcore::Text;

namespace {

// Only the sub-actions that reach the queue are named here; _ManageEditSession handles 2, 3, 14,
// 15 and 16 itself. The numbers travel inside the request, and EndUnrunUserInterfaceRequest tests
// 12 and 13 as plain literals, so a changed value must be changed there too.
enum EditAction : std::int32_t {
    ActionBegin = 0,
    ActionEnd = 1,
    ActionRead = 4,
    ActionWrite = 5,
    ActionCancelReads = 6,
    ActionCancelWrites = 7,
    ActionPrint = 8,
    ActionUserDocumentation = 9,
    ActionPreEdit = 12,
    ActionPostEdit = 13,
    ActionTextRequest = 17,
};

// The notices of the edit-action page.
const std::int32_t kNoticeEditActionPage = 1600;
// EndUnrunUserInterfaceRequest sends the same number as a literal when a queued action ends
// without having run.
const std::int32_t kNoticeEditActionPageEnd = 1601;
// The notice by which a store's observers learn that a value is no longer valid.
const std::int32_t kNoticeValueInvalid = 100;
// The parameter kind that is never read on its own.
const std::int32_t kKindImage = 6;

const wchar_t kEditActionPageTemplate[] =
    L"<MethodPage>\t<UILayoutDescription>\t</UILayoutDescription>\t<ControlData>\t</ControlData>\t<Response>\t"
    L"</Response></MethodPage>";

// Request data carries a parameter id as decimal text: L"120" gives 120. _EnqueueEditSessionAction
// and _EnqueueEditSessionCommand produce the same form with std::to_wstring.
std::int32_t ParameterIdOf(const std::wstring& data) {
    return static_cast<std::int32_t>(CConversions::to_long(data.c_str(), 10));
}

// The HART command service of the model, or null.
CHARTCommunicationService* HartServiceOf(IDeviceModel& model) {
    // The cast gives null for another kind of communication service as well as for none;
    // CCommandLockScope accepts that null.
    return dynamic_cast<CHARTCommunicationService*>(model.GetCommunicationService());
}

// A missing model, service or optimizer all come back as null, so callers have one case to handle:
// without an optimizer, reads are queued with no check for duplicates.
ICommunicationOptimizer* OptimizerOf(IDeviceModel* model) {
    ICommunication* communication = model != nullptr ? model->GetCommunicationService() : nullptr;
    return communication != nullptr ? communication->GetCommunicationOptimizer() : nullptr;
}

// Holds the HART command service's command lock for a scope (no service: no lock).
class CCommandLockScope {
public:
    explicit CCommandLockScope(CHARTCommunicationService* service) : m_service(service) {
        if (m_service != nullptr)
            m_service->Lock();
    }
    // Unlocking in the destructor also covers an exception thrown while the request is being
    // queued.
    ~CCommandLockScope() {
        if (m_service != nullptr)
            m_service->Unlock();
    }
    // A copy would unlock a second time for a single Lock.
    CCommandLockScope(const CCommandLockScope&) = delete;
    CCommandLockScope& operator=(const CCommandLockScope&) = delete;

private:
    // Not owned; the service must outlive the scope.
    CHARTCommunicationService* m_service;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The edit-action page

void CDTMCoreImpl::SendEditActionPage() {
    // Each page sent here needs a closing notice 1601. It comes from QueueEditSessionAction when
    // the queue refuses the request, from the worker when the action is over, or from
    // EndUnrunUserInterfaceRequest when the request ends unrun.
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(kEditActionPageTemplate, false, GetNullNamespaceManager());
    CUILayoutDescription page(document);
    // The layout object writes into the loaded document, which is why the XML is taken from the
    // document afterwards.
    page.AddGenericView(1, 0, false, 0);
    page.AddCaptionControl(1, Text(CStringUtilities::Trim(GetLanguageText(L"DTMCOREIMPL_EDITACTION_RUN"))));
    GetUIManager()->NotifyAllControls(kNoticeEditActionPage, CXMLUtilities::GetXML(document));
}

// ---------------------------------------------------------------------------------------------------
// The queued branch of ManageEditSession

bool CDTMCoreImpl::QueueEditSessionAction(std::int32_t context, std::int32_t action, const std::wstring& data) {
    // This test comes before anything is changed or sent, so a refusal here has no side effects.
    // Reaching the limit already refuses: with a maximum of 50, 49 waiting requests pass and 50 do
    // not.
    if (static_cast<std::int64_t>(GetWaitingRequestCount()) >= GetMaxNumberOfWorkerQueueItems())
        return false;
    // Writes and text requests need permission to change values; reads and prints are queued
    // without it.
    if (action == ActionWrite && !MayChangeValues())
        return false;
    if (action == ActionTextRequest && !MayChangeValues())
        return false;
    IDeviceModel* model = kavorcore::ModelOf(*this);
    const bool online = IsOnlineViewContext(context);
    // In an online context, cancelling acts at once on the caller's thread and queues nothing. In
    // other contexts the action goes on to the default case below.
    if (action == ActionCancelReads && online) {
        RemoveRequests(CManageEditSessionPredicate(ActionRead));
        // The optimizer must forget the removed reads. Otherwise RegisterRead could report a new
        // read as covered by one that will not run, and the value would not be fetched.
        if (ICommunicationOptimizer* optimizer = OptimizerOf(model))
            optimizer->Clear();
        return true;
    }
    if (action == ActionCancelWrites && online) {
        // Queued writes are not entered in the optimizer, so there is nothing to clear for them.
        RemoveRequests(CManageEditSessionPredicate(ActionWrite));
        return true;
    }
    // The unique_ptr deletes the request on the early returns below and when the queue refuses it.
    // Requests made here carry an empty tag, unlike those of the two _Enqueue methods.
    std::unique_ptr<CommandRequest> request(
        new CommandRequest(CommandRequest::EditSession, context, action, data, std::wstring(), std::wstring()));
    bool queued = false;
    switch (action) {
    case ActionBegin:
        // Earlier registrations are dropped so that the reads of the new session are queued
        // afresh. The request then goes to the head, which lets the worker prepare online access
        // before it takes the reads already waiting.
        if (ICommunicationOptimizer* optimizer = OptimizerOf(model))
            optimizer->Clear();
        queued = QueueRequestFirst(request.get());
        if (queued) {
            // CancelConsistencyUpload aborts only while this flag is set, and it tests and clears
            // the flag under the same lock.
            std::lock_guard<std::mutex> lock(m_stateLock);
            m_consistencyUploadPending = true;
        }
        break;
    case ActionRead:
        if (ICommunicationOptimizer* optimizer = OptimizerOf(model)) {
            const std::int32_t parameterId = ParameterIdOf(data);
            // A covered read counts as success although no request is added. If parameter 120 is
            // already scheduled, a second read of 120 returns true here and the new request is
            // deleted.
            if (!optimizer->RegisterRead(parameterId))
                return true;  // a scheduled read covers it
            queued = QueueRequest(request.get());
            // The parameter is recorded only once the queue has taken the request, so a refused
            // read cannot hide later ones.
            if (queued)
                optimizer->AddParameter(parameterId);
            else
                optimizer->InvalidateParameter(parameterId);  // nothing covers it: a later read is queued
        } else {
            queued = QueueRequest(request.get());
        }
        break;
    case ActionWrite:
        // A read scheduled before the write no longer counts as covering the parameter, so a read
        // asked for afterwards is queued and can fetch the value as it is after the write. The
        // write itself goes ahead of the waiting requests.
        if (ICommunicationOptimizer* optimizer = OptimizerOf(model))
            optimizer->InvalidateParameter(ParameterIdOf(data));
        queued = QueueRequestFirst(request.get());
        break;
    case ActionPrint:
        queued = QueueRequestFirst(request.get());
        break;
    case ActionPreEdit: {
        // For this action the data is the list of controls, not a parameter id; the worker hands
        // the same text to ExecutePreEditActions.
        const std::wstring viewData =
            RequireUserInterfaceService().GetViewData(MapContextToMemoryId(context), data);
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(viewData.c_str(), false, GetNullNamespaceManager());
        // Without the flag there is nothing to run. Returning before the page is sent means that
        // no closing notice is due.
        if (Text(CXMLUtilities::GetAttributeValue(document, L"//ViewData", L"preEditActionFlag", false)) != L"1")
            return false;
        // The page goes out before the request is queued. In the other order the worker could
        // finish and send 1601 before 1600 had reached the controls, leaving the page open.
        SendEditActionPage();
        queued = QueueRequest(request.get());
        break;
    }
    case ActionPostEdit: {
        IVirtualMemory* store = model != nullptr && model->GetParameters() != nullptr
                                    ? model->GetParameters()->GetVirtualMemory(MapContextToMemoryId(context))
                                    : nullptr;
        const std::int32_t parameterId = ParameterIdOf(data);
        // Exists is asked before the parameter is fetched; an unknown id ends as a null parameter
        // and is refused below like one with no post-edit action.
        CPrimitiveParameter* parameter =
            store != nullptr && store->Exists(parameterId) ? store->GetPrimitiveParameter(parameterId) : nullptr;
        if (parameter == nullptr || parameter->GetPostEditAction() == 0)
            return false;
        SendEditActionPage();
        queued = QueueRequest(request.get());
        break;
    }
    // Session end, text requests, user documentation and cancels outside the online contexts
    // arrive here and wait their turn at the tail.
    default:
        queued = QueueRequest(request.get());
        break;
    }
    if (queued)
        request.release();  // the queue owns it now
    else if (action == ActionPreEdit || action == ActionPostEdit)
        GetUIManager()->NotifyAllControls(kNoticeEditActionPageEnd, L"");  // the page that was sent ends
    return queued;
}

// ---------------------------------------------------------------------------------------------------
// Single reads and writes of the online views

HRESULT CDTMCoreImpl::_EnqueueEditSessionAction(long context, BSTR tag, long parameterId, VARIANT_BOOL atHead,
                                                VARIANT_BOOL* queued) {
    // S_OK with queued left at VARIANT_FALSE is the ordinary answer for a read that was not added,
    // including one that a scheduled read already covers. Only VARIANT_TRUE means that a new
    // request is waiting.
    if (queued == nullptr)
        return E_POINTER;
    *queued = VARIANT_FALSE;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_EnqueueEditSessionAction"), S_OK, [&] {
        IDeviceModel* model = kavorcore::ModelOf(*this);
        // The store is always memory 2, whatever context the caller passes; the context only
        // travels with the request.
        IVirtualMemory* store = model != nullptr && model->GetParameters() != nullptr
                                    ? model->GetParameters()->GetVirtualMemory(2)
                                    : nullptr;
        CParameterBase* parameter = store != nullptr && store->Exists(parameterId) ? store->GetParameter(parameterId) : nullptr;
        // A missing model or store also ends here as a null parameter, so the code below may use
        // both without testing them again.
        if (parameter == nullptr || parameter->GetKind() == kKindImage || !parameter->IsDeviceParameter())
            return S_OK;
        // Without the online state no read can be made: the stored value is marked invalid and the
        // observers are told, so that a view does not take the old value for a current one.
        // Observers are notified even when the parameter is not a primitive one.
        if (GetState() != DtmState::Online) {
            if (CPrimitiveParameter* primitive = store->GetPrimitiveParameter(parameterId))
                primitive->SetValueValid(false);
            store->NotifyObservers(kNoticeValueInvalid, parameterId);
            return S_OK;
        }
        std::unique_ptr<CommandRequest> request(new CommandRequest(CommandRequest::EditSession, context, ActionRead,
                                                                   std::to_wstring(parameterId), Text(tag), std::wstring()));
        ICommunicationOptimizer* optimizer = OptimizerOf(model);
        bool covered = false;
        bool added = false;
        {
            // Asking the optimizer, queueing and recording the parameter form one step under the
            // command lock. Released in between, the lock would let another holder see a request
            // that is queued but not yet recorded. The braces end the lock before the follow-up
            // work below.
            CCommandLockScope lock(HartServiceOf(*model));
            if (optimizer != nullptr && !optimizer->RegisterRead(parameterId)) {
                covered = true;
            } else {
                added = atHead != VARIANT_FALSE ? QueueRequestFirst(request.get()) : QueueRequest(request.get());
                if (added) {
                    // Ownership is given up before AddParameter is called, so an exception there
                    // cannot delete a request that the queue already holds.
                    request.release();
                    if (optimizer != nullptr)
                        optimizer->AddParameter(parameterId);
                } else if (optimizer != nullptr) {
                    optimizer->InvalidateParameter(parameterId);  // nothing covers it: a later read is queued
                }
            }
        }
        if (!added) {
            // A covered read needs nothing more while communication is up, since the scheduled
            // read brings the value. If the read was refused, or is covered but communication is
            // down, the response parameters of its read command are invalidated instead, provided
            // the service is command-based.
            if (!(covered && GetStateMachine()->IsInCommunicationState())) {
                if (ICommandBasedCommunication* commands = dynamic_cast<ICommandBasedCommunication*>(model->GetCommunicationService()))
                    commands->GetCommandAssembler()->InvalidateResponseParameters(
                        commands->GetCommandIdentifierForParameterRead(parameterId));
            }
            return S_OK;
        }
        {
            // The read makes the worker prepare online access just as ActionBegin does, so
            // CancelConsistencyUpload must be able to abort for it too.
            std::lock_guard<std::mutex> lock(m_stateLock);
            m_consistencyUploadPending = true;
        }
        *queued = VARIANT_TRUE;
        return S_OK;
    });
}

// The write counterpart of _EnqueueEditSessionAction. The request names only the parameter and
// carries no value. Unlike the read, it needs permission to change values, does not test for the
// online state, does not exclude images and leaves the consistency flag alone.
HRESULT CDTMCoreImpl::_EnqueueEditSessionCommand(long context, BSTR tag, long parameterId, VARIANT_BOOL atHead,
                                                 VARIANT_BOOL* queued) {
    if (queued == nullptr)
        return E_POINTER;
    *queued = VARIANT_FALSE;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_EnqueueEditSessionCommand"), S_OK, [&] {
        if (!MayChangeValues())
            return S_OK;
        IDeviceModel* model = kavorcore::ModelOf(*this);
        IVirtualMemory* store = model != nullptr && model->GetParameters() != nullptr
                                    ? model->GetParameters()->GetVirtualMemory(2)
                                    : nullptr;
        CParameterBase* parameter = store != nullptr && store->Exists(parameterId) ? store->GetParameter(parameterId) : nullptr;
        if (parameter == nullptr || !parameter->IsDeviceParameter())
            return S_OK;
        // This happens even if the queue then refuses the write; the effect is only that a later
        // read of the parameter is queued instead of being taken as covered.
        if (ICommunicationOptimizer* optimizer = OptimizerOf(model))
            optimizer->InvalidateParameter(parameterId);
        std::unique_ptr<CommandRequest> request(new CommandRequest(CommandRequest::EditSession, context, ActionWrite,
                                                                   std::to_wstring(parameterId), Text(tag), std::wstring()));
        if (atHead != VARIANT_FALSE ? QueueRequestFirst(request.get()) : QueueRequest(request.get())) {
            request.release();
            *queued = VARIANT_TRUE;
        }
        return S_OK;
    });
}

// "Actions" here means the queued reads; the writes are cancelled by _CancelEditSessionCommands.
// done becomes VARIANT_TRUE even when nothing was waiting or the worker is not running.
HRESULT CDTMCoreImpl::_CancelEditSessionActions(BSTR tag, VARIANT_BOOL all, VARIANT_BOOL* done) {
    if (done == nullptr)
        return E_POINTER;
    *done = VARIANT_FALSE;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_CancelEditSessionActions"), S_OK, [&] {
        CancelEditSessionRequests(ActionRead, Text(tag), all != VARIANT_FALSE);
        *done = VARIANT_TRUE;
        return S_OK;
    });
}

// Removes queued writes only, with the same meaning of tag, all and done as in
// _CancelEditSessionActions.
HRESULT CDTMCoreImpl::_CancelEditSessionCommands(BSTR tag, VARIANT_BOOL all, VARIANT_BOOL* done) {
    if (done == nullptr)
        return E_POINTER;
    *done = VARIANT_FALSE;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_CancelEditSessionCommands"), S_OK, [&] {
        CancelEditSessionRequests(ActionWrite, Text(tag), all != VARIANT_FALSE);
        *done = VARIANT_TRUE;
        return S_OK;
    });
}

// Shared by both cancel methods: subAction selects reads or writes, while tag and all are left to
// the predicate to judge.
void CDTMCoreImpl::CancelEditSessionRequests(std::int32_t subAction, const std::wstring& tag, bool all) {
    if (!IsWorkerRunning())
        return;
    RemoveRequests(CManageEditSessionPredicate(subAction, tag, all));
    // The whole optimizer is cleared, not just the entries of the removed requests. A read of
    // another tag may still be waiting, so the same parameter can then be queued a second time;
    // the clearing avoids the worse case of a read taken as covered by a removed one.
    if (ICommunicationOptimizer* optimizer = OptimizerOf(kavorcore::ModelOf(*this)))
        optimizer->Clear();
}

// ---------------------------------------------------------------------------------------------------
// The worker's side

namespace {

// Ends the edit-action page however the action ends.
class CEditActionPageEnd {
public:
    explicit CEditActionPageEnd(CUIManager* manager) : m_manager(manager) {}
    ~CEditActionPageEnd() {
        // An exception leaving a destructor would end the process, so a failed notice is dropped.
        try {
            m_manager->NotifyAllControls(kNoticeEditActionPageEnd, L"");
        } catch (...) {
        }
    }
    // A copy would send the closing notice twice.
    CEditActionPageEnd(const CEditActionPageEnd&) = delete;
    CEditActionPageEnd& operator=(const CEditActionPageEnd&) = delete;

private:
    CUIManager* m_manager;
};

}  // namespace

// Despite its name, this is the normal worker path of a pre-edit action: the actions run when the
// expected device is connected, and only otherwise is the disconnect error signalled.
void CDTMCoreImpl::OnPreEditActionDeviceDisconnect(std::int32_t context, const std::wstring& listOfControls) {
    // Declared first, so that the page also ends on the early return and when the connection check
    // throws.
    const CEditActionPageEnd pageEnd(GetUIManager());
    if (!IsExpectedDeviceConnected()) {
        SignalError(GetLanguageText(L"PREEDIT_ACTION_DEVICE_DISCONNECT"));
        return;
    }
    try {
        IDeviceModel* model = RunningDeviceModel();
        if (IUIService* ui = model != nullptr ? model->GetUIService() : nullptr)
            ui->ExecutePreEditActions(MapContextToMemoryId(context), listOfControls);
    }
    KAVOR_CATCH_LOG(GetTag(), L"CDTMCoreImpl::OnPreEditActionDeviceDisconnect")
}

void CDTMCoreImpl::OnPostEditActionDeviceDisconnect(std::int32_t context, std::int32_t parameterId) {
    const CEditActionPageEnd pageEnd(GetUIManager());
    if (!IsExpectedDeviceConnected()) {
        SignalError(GetLanguageText(L"POSTEDIT_ACTION_DEVICE_DISCONNECT"));
        return;
    }
    try {
        IDeviceModel* model = RunningDeviceModel();
        CParameters* parameters = model != nullptr ? model->GetParameters() : nullptr;
        IVirtualMemory* store = parameters != nullptr ? parameters->GetVirtualMemory(MapContextToMemoryId(context)) : nullptr;
        // The parameter is looked up again although QueueEditSessionAction already found it,
        // because the request has waited in between; if it is gone, only the page ends.
        CPrimitiveParameter* parameter =
            store != nullptr && store->Exists(parameterId) ? store->GetPrimitiveParameter(parameterId) : nullptr;
        if (parameter != nullptr)
            parameter->ExecutePostEditAction();
    }
    KAVOR_CATCH_LOG(GetTag(), L"CDTMCoreImpl::OnPostEditActionDeviceDisconnect")
}

// Runs on the command worker. Exceptions stop here and are logged, because the caller that queued
// the request is no longer waiting for a result.
void CDTMCoreImpl::ExecuteManageEditSession(const CommandRequest& request) {
    IDeviceModel* model = kavorcore::ModelOf(*this);
    if (model == nullptr)
        return;
    try {
        const bool online = IsOnlineViewContext(request.context);
        switch (request.subAction) {
        case ActionBegin:
            // Outside the online contexts a session begin needs no work on the worker.
            if (online)
                PrepareOnlineAccess();
            return;
        // Ending a session has no work here; the variant that cancels the consistency upload is
        // dealt with in _ManageEditSession and is not queued.
        case ActionEnd:
            return;
        default:
            break;
        }
        // An edit-action page was shown when 12 or 13 was queued: it ends also when the action cannot run.
        const bool pageShown = request.subAction == ActionPreEdit || request.subAction == ActionPostEdit;
        if (online) {
            // Device work needs a communication state. Without one, a print still runs, a page
            // that was shown is closed, and other actions are dropped without a message.
            if (GetStateMachine()->IsInCommunicationState()) {
                if (request.subAction == ActionPreEdit)
                    OnPreEditActionDeviceDisconnect(request.context, request.data);
                else if (request.subAction == ActionPostEdit)
                    OnPostEditActionDeviceDisconnect(
                        request.context, static_cast<std::int32_t>(CConversions::to_ulong(request.data.c_str(), 10)));
                // Pre-edit and post-edit actions pass through here as well after they have run;
                // the call prepares online access and then returns false without sending a device
                // request.
                ExecuteManageEditSessionFromOnlineView(request.subAction, request.data);
            } else if (request.subAction == ActionPrint) {
                RequestPrinting(request.data);
            } else if (pageShown) {
                GetUIManager()->NotifyAllControls(kNoticeEditActionPageEnd, L"");
            }
            return;
        }
        // Outside the online contexts, 12 and 13 run no action on the worker; only their page is
        // closed.
        if (pageShown)
            GetUIManager()->NotifyAllControls(kNoticeEditActionPageEnd, L"");
        if (request.subAction == ActionPrint) {
            RequestPrinting(request.data);
        } else if (request.subAction == ActionUserDocumentation) {
            RegisterUserDocumentation(request.data);
        }
    } catch (...) {
        // The user sees the outcome in the values and states; the log keeps the cause.
        LogCaughtException(GetTag(), KAVOR_LOCATION(L"CDTMCoreImpl::ExecuteManageEditSession"));
    }
}

// False means that no device request was made. True means that one was attempted or a print was
// requested, even if the device call threw and was only logged.
bool CDTMCoreImpl::ExecuteManageEditSessionFromOnlineView(std::int32_t subAction, const std::wstring& data) {
    // Printing comes before the identity test because it needs no access to the device.
    if (subAction == ActionPrint) {
        RequestPrinting(data);
        return true;
    }
    PrepareOnlineAccess();
    // The state is read after PrepareOnlineAccess, and only 1 lets the request through to the
    // device. CancelConsistencyUpload sets it to 0, so access must be prepared again after a
    // cancel.
    if (m_identityState.load() != 1)
        return false;
    IDeviceModel* model = kavorcore::ModelOf(*this);
    ICommunication* communication = model != nullptr ? model->GetCommunicationService() : nullptr;
    if (communication == nullptr)
        return false;
    CCommunicationRequest device;
    switch (subAction) {
    case ActionRead:
        device.InitParameterRequest(0, ParameterIdOf(data), L"");
        break;
    case ActionWrite:
        device.InitParameterRequest(1, ParameterIdOf(data), L"");
        break;
    case ActionTextRequest:
        device.InitTextRequest(2, data, L"");
        break;
    default:
        return false;
    }
    try {
        communication->HandleCommunicationRequest(&device);
        // Reached only if the call did not throw, so a write that failed with an exception leaves
        // the data set state as it was.
        if (subAction == ActionWrite)
            SetDataSetState(1);
    } catch (...) {
        LogCaughtException(GetTag(), KAVOR_LOCATION(L"CDTMCoreImpl::ExecuteManageEditSessionFromOnlineView"));
    }
    return true;
}

// The function id arrives as decimal text in the request data: L"3" requests printing for function
// 3. Without a documentation service the request is dropped.
void CDTMCoreImpl::RequestPrinting(const std::wstring& functionId) {
    IDeviceModel* model = kavorcore::ModelOf(*this);
    IDocumentationService* documentation = model != nullptr ? model->GetDocumentationService() : nullptr;
    if (documentation != nullptr)
        documentation->RequestPrinting(static_cast<std::int32_t>(CConversions::to_ulong(functionId.c_str(), 10)));
}

void CDTMCoreImpl::RegisterUserDocumentation(const std::wstring& data) {
    IDeviceModel* model = kavorcore::ModelOf(*this);
    IDocumentationService* documentation = model != nullptr ? model->GetDocumentationService() : nullptr;
    if (documentation == nullptr)
        return;
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(data.c_str(), true, GetNullNamespaceManager());
    const std::int32_t functionId = static_cast<std::int32_t>(CConversions::to_long(
        CXMLUtilities::GetAttributeValue(document, L"//UserDocumentation", L"functionId", true), 10));
    // Only the first DocumentationData element is registered, as XML including its own tag;
    // further ones are ignored. If there is none, the exception ends in the log of
    // ExecuteManageEditSession and nothing is registered.
    const std::vector<IXMLDOMNodePtr> text = CXMLUtilities::SelectNodes(document, L"//UserDocumentation/DocumentationData");
    if (text.empty())
        throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::RegisterUserDocumentation"), 545, L"DocumentationData");
    documentation->RegisterDocumentationText(functionId, Text(CXMLUtilities::GetXML(text.front())));
}
