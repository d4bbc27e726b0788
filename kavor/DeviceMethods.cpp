// Device methods from the user interfaces: starting is queued (the method runs on the command worker in order
// with all other device traffic); aborting and answering act at once, since the worker is inside the method.

#include "kavor/CoreMethod.h"

#include "DeviceModel/DeviceModel.h"
#include "dtm/functions/UIManager.h"
#include "foundation/ErrorCodes.h"

#include <memory>

using kavorcore::Text;

namespace {

// The notice that tells a control that the method it started has ended.
const std::int32_t kNoticeMethodEnded = 5001;

// The model's method gate; throws 528 without a device model.
IOperations* OperationsOf(CDTMCoreImpl& core, const wchar_t* function) {
    IDeviceModel* model = kavorcore::ModelOf(core);
    if (model == nullptr)
        throw CBaseException(KAVOR_LOCATION(function), ERR_NOT_INITIALIZED, L"The device model does not exist");
    return model->GetOperations();
}

}  // namespace

HRESULT CDTMCoreImpl::_AbortMethod(BSTR, VARIANT_BOOL* done) {
    if (done == nullptr)
        return E_POINTER;
    *done = VARIANT_FALSE;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_AbortMethod"), E_FAIL, [&] {
        IOperations* operations = OperationsOf(*this, L"CDTMCoreImpl::_AbortMethod");
        if (operations != nullptr && operations->IsMethodRunning())
            operations->CancelMethod();
        *done = VARIANT_TRUE;
        return S_OK;
    });
}

HRESULT CDTMCoreImpl::_SetMethodResponse(BSTR response, VARIANT_BOOL* done) {
    if (done == nullptr)
        return E_POINTER;
    *done = VARIANT_FALSE;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_SetMethodResponse"), E_FAIL, [&] {
        IOperations* operations = OperationsOf(*this, L"CDTMCoreImpl::_SetMethodResponse");
        // With no method running the gate logs the answer and drops it.
        if (operations != nullptr)
            operations->SetMethodResponse(Text(response));
        *done = VARIANT_TRUE;
        return S_OK;
    });
}

HRESULT CDTMCoreImpl::_StartMethod(BSTR progId, BSTR methodName, VARIANT_BOOL* started) {
    if (started == nullptr)
        return E_POINTER;
    *started = VARIANT_FALSE;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_StartMethod"), S_OK, [&] {
        if (!MayChangeValues())
            return S_OK;
        // The worker is not started here: methods run once the communication is set.
        std::unique_ptr<CommandRequest> request(
            new CommandRequest(CommandRequest::Method, std::wstring(), Text(methodName), Text(progId)));
        if (QueueRequest(request.get())) {
            request.release();
            *started = VARIANT_TRUE;
        }
        return S_OK;
    });
}

bool CDTMCoreImpl::ExecuteMethodRequest(const std::wstring& name, const std::wstring& caller) {
    bool ran = false;
    try {
        IDeviceModel* model = kavorcore::ModelOf(*this);
        IOperations* operations = model != nullptr ? model->GetOperations() : nullptr;
        if (operations != nullptr)
            ran = operations->ExecuteMethodByName(name, caller);
    } catch (...) {
        LogCaughtException(GetTag(), KAVOR_LOCATION(L"CDTMCoreImpl::ExecuteMethodRequest"));
    }
    if (!ran)
        EndMethodRequestUnrun(caller);
    return ran;
}

void CDTMCoreImpl::EndMethodRequestUnrun(const std::wstring& caller) {
    // The control that started it waits for the method's end before it unlocks its views.
    if (!caller.empty() && HasImplementation())
        GetUIManager()->NotifyControl(caller.c_str(), kNoticeMethodEnded, L"");
}

void CDTMCoreImpl::EndUnrunUserInterfaceRequest(const CommandRequest& request) {
    if (request.type == CommandRequest::Method) {
        EndMethodRequestUnrun(request.caller);
    } else if (request.type == CommandRequest::EditSession &&
               (request.subAction == 12 || request.subAction == 13)) {
        // The edit-action page that was shown for it ends.
        if (HasImplementation())
            GetUIManager()->NotifyAllControls(1601, L"");
    }
    // A print request's waiting call ends with the request itself (CPrintRequest).
}
