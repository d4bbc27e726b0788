// The user-interface access of the device DTM core: views, descriptions and value writes through the device
// model's UI service, the user-interface context of a function call, messages and questions through the
// frame's dialog, the observed-parameter list, and the offline control's navigation states.

#include "kavor/CoreMethod.h"

#include "DeviceModel/DeviceModel.h"
#include "dtm/core/UserDialog.h"
#include "dtm/documents/UserInfo.h"
#include "dtm/functions/FunctionManager.h"
#include "dtm/functions/UIManager.h"
#include "foundation/ErrorCodes.h"

using kavorcore::NewText;
using kavorcore::Text;

namespace {

// Both the query for the navigation states and the notice carrying them use this ProgID, so the
// two must stay the same.
const wchar_t kOfflineProgId[] = L"KavorOffline.UICtrl";
const wchar_t kEmptyControlData[] = L"<ControlData />";
// The notice that carries the offline control's navigation states.
const std::int32_t kNoticeViewStates = 131;

}  // namespace

// Returns a reference, so callers need no null check: a missing device model and a model without a
// UI service end in the same ERR_NOT_INITIALIZED exception. Call it inside RunCoreMethod, as the
// COM methods here do.
IUIService& CDTMCoreImpl::RequireUserInterfaceService() {
    IDeviceModel* model = kavorcore::ModelOf(*this);
    IUIService* service = model != nullptr ? model->GetUIService() : nullptr;
    if (service == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::GetUIService"), ERR_NOT_INITIALIZED,
                             L"The device model has no user-interface service");
    return *service;
}

bool CDTMCoreImpl::MayChangeValues() {
    // An observer (also while the frame gave no user information) may look, not change.
    CUserInfo* user = GetUserInfo();
    // User level 0 is refused and level 1 is accepted; a null user is tested first, so the level
    // is never read through a null pointer.
    return user != nullptr && user->GetUserLevel() > 0;
}

// ---------------------------------------------------------------------------------------------------
// Views and descriptions

HRESULT CDTMCoreImpl::_GetLayoutDescription(BSTR progId, long context, BSTR* layout) {
    // The null check comes before RunCoreMethod because there is nowhere to put a result. Clearing
    // the output next means that a later exception leaves the caller a null BSTR, not an
    // uninitialised pointer. The other text getters follow the same order.
    if (layout == nullptr)
        return E_POINTER;
    *layout = nullptr;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_GetLayoutDescription"), E_FAIL, [&] {
        // The service works with memory ids, so the frame's context goes through
        // MapContextToMemoryId before it is handed over, here and in every other service call that
        // takes a context.
        IUIService& service = RequireUserInterfaceService();
        *layout = NewText(service.GetLayoutDescription(kavorcore::UserInformationOf(*this), Text(progId),
                                                       MapContextToMemoryId(context)));
        return S_OK;
    });
}

HRESULT CDTMCoreImpl::_GetViewData(BSTR progId, long context, long viewId, BSTR* viewData) {
    if (viewData == nullptr)
        return E_POINTER;
    *viewData = nullptr;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_GetViewData"), E_FAIL, [&] {
        IUIService& service = RequireUserInterfaceService();
        *viewData = NewText(service.GetViewData(kavorcore::UserInformationOf(*this), Text(progId),
                                                MapContextToMemoryId(context), viewId));
        return S_OK;
    });
}

// Unlike _GetViewData, this asks for a list of controls: neither user information nor a ProgID is
// passed, and the list text goes to the service as the frame gave it.
HRESULT CDTMCoreImpl::_GetViewDataForControls(long context, BSTR listOfControls, BSTR* viewData) {
    if (viewData == nullptr)
        return E_POINTER;
    *viewData = nullptr;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_GetViewDataForControls"), E_FAIL, [&] {
        IUIService& service = RequireUserInterfaceService();
        *viewData = NewText(service.GetViewData(MapContextToMemoryId(context), Text(listOfControls)));
        return S_OK;
    });
}

HRESULT CDTMCoreImpl::_GetViewLayoutDescription(BSTR progId, long context, long viewId, BSTR* layout) {
    if (layout == nullptr)
        return E_POINTER;
    *layout = nullptr;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_GetViewLayoutDescription"), E_FAIL, [&] {
        IUIService& service = RequireUserInterfaceService();
        *layout = NewText(service.GetViewLayoutDescription(kavorcore::UserInformationOf(*this), Text(progId),
                                                           MapContextToMemoryId(context), viewId));
        return S_OK;
    });
}

// Returns a description together with its type, which is delivered through status. Both outputs
// are written only after the service call has succeeded, so after an exception status keeps the
// caller's value.
HRESULT CDTMCoreImpl::_GetParameterDescription(long context, long parameterId, long* status, BSTR* controlData) {
    if (controlData == nullptr)
        return E_POINTER;
    *controlData = nullptr;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_GetParameterDescription"), E_FAIL, [&] {
        IUIService& service = RequireUserInterfaceService();
        // This test follows the service lookup, so a missing UI service is still an error even
        // when the caller passes no status.
        if (status == nullptr) {
            // Without a place for the status there is no description either.
            *controlData = NewText(kEmptyControlData);
            return S_OK;
        }
        // Type 5 is the starting value, which the service may overwrite. If it leaves 5 and
        // returns no text, the caller gets the empty ControlData element and status 5; if it sets
        // another type with no text, the text stays empty.
        std::int32_t type = 5;
        std::wstring description = service.GetParameterDescription(MapContextToMemoryId(context), parameterId, &type);
        if (type == 5 && description.empty())
            description = kEmptyControlData;
        *controlData = NewText(description);
        *status = type;
        return S_OK;
    });
}

// ---------------------------------------------------------------------------------------------------
// Value writes

std::wstring CDTMCoreImpl::SetEngineeringValue(std::int32_t context, std::int32_t parameterId,
                                               const std::wstring& value) {
    // The flag separates a completed write from a refusal, since both return a text. Open controls
    // are notified only after a completed write.
    bool written = false;
    const std::wstring answer = WriteEngineeringValue(context, parameterId, value, written);
    if (written)
        NotifyViewStates(context, parameterId);
    return answer;
}

std::wstring CDTMCoreImpl::WriteEngineeringValue(std::int32_t context, std::int32_t parameterId,
                                                 const std::wstring& value, bool& written) {
    written = false;
    // A refusal is not thrown: the message of the permission error becomes the answer, and written
    // stays false.
    if (!MayChangeValues())
        return Text(CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::_SetEngineeringValue"), ERR_PERMISSION_DENIED)
                        .GetMessage());
    const std::wstring answer =
        RequireUserInterfaceService().SetEngineeringValue(MapContextToMemoryId(context), parameterId, value);
    // Set only after the service has returned, so an exception from the write leaves it false and
    // also skips the notification in SetEngineeringValue.
    written = true;
    return answer;
}

// A refused write also ends in S_OK, with the refusal message in resultText; the return code alone
// does not tell whether the value was changed.
HRESULT CDTMCoreImpl::_SetEngineeringValue(long context, long parameterId, BSTR value, BSTR* resultText) {
    if (resultText != nullptr)
        *resultText = nullptr;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_SetEngineeringValue"), E_FAIL, [&] {
        const std::wstring answer = SetEngineeringValue(context, parameterId, Text(value));
        // The answer is optional: with a null resultText the write still takes place and its text
        // is dropped.
        if (resultText != nullptr)
            *resultText = NewText(answer);
        return S_OK;
    });
}

void CDTMCoreImpl::NotifyViewStates(std::int32_t context, std::int32_t parameterId) {
    (void)parameterId;  // the states of every navigation entry are sent
    // Only memory id 1 concerns the offline controls; a write to another data set sends no notice.
    if (MapContextToMemoryId(context) != 1)
        return;
    // The data set is one for every open offline control: each of them gets its states.
    std::wstring states;
    // When GetViewStates reports false, nothing is sent and the controls keep the states they
    // have.
    if (GetViewStates(1, kOfflineProgId, states))
        GetUIManager()->NotifyControls(kOfflineProgId, kNoticeViewStates, states.c_str());
}

// ---------------------------------------------------------------------------------------------------
// The user-interface context of a function call

HRESULT CDTMCoreImpl::_GetFunctionId(BSTR functionCall, long* context) {
    if (context == nullptr)
        return E_POINTER;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_GetFunctionId"), E_FAIL, [&] {
        const std::int32_t functionId = GetFunctionManager()->GetFunctionId(_bstr_t(functionCall));
        // Function 3 gives context 2 and function 2 gives context 1. For another id, the caller's
        // value stays as it was and the call still returns S_OK.
        if (functionId == 3)
            *context = 2;
        else if (functionId == 2)
            *context = 1;
        return S_OK;
    });
}

// ---------------------------------------------------------------------------------------------------
// Messages and questions

HRESULT CDTMCoreImpl::_ShowMessage(long messageType, BSTR title, BSTR message) {
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_ShowMessage"), E_FAIL, [&] {
        // The dialog's result is not passed on; _AskUser is the variant that returns the pressed
        // button.
        CUserDialog(this).ShowDialog(messageType, _bstr_t(title), _bstr_t(message));
        return S_OK;
    });
}

// Pressed is set to 0 before the dialog is shown, so it reads 0 if showing the dialog throws.
HRESULT CDTMCoreImpl::_AskUser(long messageType, BSTR title, BSTR message, long buttons, long defaultButton,
                               long* pressed) {
    if (pressed == nullptr)
        return E_POINTER;
    *pressed = 0;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_AskUser"), E_FAIL, [&] {
        *pressed = CUserDialog(this).ShowDialog(messageType, _bstr_t(title), _bstr_t(message), buttons, defaultButton);
        return S_OK;
    });
}

// ---------------------------------------------------------------------------------------------------
// Observed parameters

HRESULT CDTMCoreImpl::_GetObservedParameters(BSTR* observed) {
    if (observed == nullptr)
        return E_POINTER;
    *observed = nullptr;
    return RunCoreMethod(KAVOR_CORE_OPERATION(L"_GetObservedParameters"), E_FAIL, [&] {
        IDeviceModel* model = kavorcore::ModelOf(*this);
        // A null model and a model without an observe service are handled alike, by the exception
        // below; the parameter text is fetched only once a service is there.
        IObserveService* service = model != nullptr ? model->GetObserveService() : nullptr;
        if (service == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::_GetObservedParameters"), ERR_NOT_INITIALIZED,
                                 L"The device model has no observe service");
        *observed = NewText(service->GetObserveUIParams());
        return S_OK;
    });
}
