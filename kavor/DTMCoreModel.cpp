// The device DTM core's device model: made through the factory, started by the device type set-up, given the
// DTM base, the HART access and the frame's user dialog, and linked with the slave address.

#include "kavor/DTMCoreImpl.h"
#include "kavor/DTMCoreModelFaces.h"

#include "DeviceModel/hart/CommunicationService.h"
#include "DeviceModel/parameters/ValueWrapper.h"
#include "DeviceModel/services/DocumentationService.h"
#include "DeviceModel/services/TransferServices.h"
#include "DeviceModel/ui/MenuBuilder.h"
#include "dtm/core/DTMStateMachine.h"
#include "dtm/documents/DeviceType.h"
#include "dtm/documents/UserInfo.h"
#include "dtm/functions/FunctionManager.h"
#include "dtm/functions/UIManager.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/Threading.h"

namespace {

const wchar_t kOfflineProgId[] = L"KavorOffline.UICtrl";
const wchar_t kOnlineProgId[] = L"KavorOnline.UICtrl";
// The control that the online store tells of its value changes besides the DTM's own two.
const wchar_t kValueObserverProgId[] = L"Vessimo.UICtrl";
const std::int32_t kPollingAddressId = 1;
const std::int32_t kTagId = 2;
// The value the UI service's parameter descriptions start with (the online access raises it for its length).
const std::int32_t kMaxValueAge = 10;

// A _bstr_t with no string behind it converts to a null pointer, which std::wstring must not be
// built from, so that case gives an empty string. Passing the length keeps characters after an
// embedded null.
std::wstring Wide(const _bstr_t& text) {
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    return chars != nullptr ? std::wstring(chars, text.length()) : std::wstring();
}

// Writes the address into parameter 1 of the store, in its working and its applied image alike: the user's
// edits of other parameters that are not applied yet stay pending (a discard still drops them).
void WriteAddress(IVirtualMemory& store, std::uint8_t address) {
    // Held over both steps below, so that no other thread taking the store's lock finds the new
    // address set but not yet applied.
    CAutoLock lock(store.GetLock());
    CValueWrapper* value = store.GetPrimitiveParameter(kPollingAddressId)->GetValueWrapper();
    // Set before apply: ApplyWorkingValue is called on this one parameter's wrapper and not on the
    // store, which is what leaves other pending edits alone.
    value->SetUInt8(address, 0);
    value->ApplyWorkingValue();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The faces

void CDTMCoreImpl::CUIManagerFace::NotifyAllControls(std::int32_t code, const std::wstring& text) {
    const CEntryPin pin(m_core);
    // The pin stays in scope until the method returns; with a null Impl the notification is
    // dropped silently and the UI manager is not touched.
    if (pin.Impl() == nullptr)
        return;
    try {
        m_core.GetUIManager()->NotifyAllControls(code, _bstr_t(text.c_str()));
    } catch (...) {
        // A failure ends here in the log, so the caller cannot tell a failed notification from a
        // delivered one.
        LogCaughtException(m_core.GetTag(), KAVOR_LOCATION(L"CDTMCoreImpl::CUIManagerFace::NotifyAllControls"));
    }
}

void CDTMCoreImpl::CUIManagerFace::NotifyControl(const std::wstring& controlKey, std::int32_t code,
                                                 const std::wstring& text) {
    const CEntryPin pin(m_core);
    if (pin.Impl() == nullptr)
        return;
    try {
        m_core.GetUIManager()->NotifyControl(_bstr_t(controlKey.c_str()), code, _bstr_t(text.c_str()));
    } catch (...) {
        LogCaughtException(m_core.GetTag(), KAVOR_LOCATION(L"CDTMCoreImpl::CUIManagerFace::NotifyControl"));
    }
}

// An empty key asks whether any control is open at all, any other key asks for that one control.
// False also covers a null Impl and a logged exception, so it does not prove that the control is
// closed.
bool CDTMCoreImpl::CUIManagerFace::IsControlOpen(const std::wstring& controlKey) {
    const CEntryPin pin(m_core);
    if (pin.Impl() == nullptr)
        return false;
    try {
        CUIManager* manager = m_core.GetUIManager();
        return controlKey.empty() ? manager->HasOpenControls() : manager->IsControlOpen(_bstr_t(controlKey.c_str()), -1);
    } catch (...) {
        LogCaughtException(m_core.GetTag(), KAVOR_LOCATION(L"CDTMCoreImpl::CUIManagerFace::IsControlOpen"));
    }
    return false;
}

// The qualified calls bind to CDTMBase's own versions and bypass virtual dispatch, so an override
// in the core would not be reached from here.
CDeviceType* CDTMCoreImpl::CBaseAccess::GetDeviceType() { return m_core.CDTMBase::GetDeviceType(); }
CFunctionManager* CDTMCoreImpl::CBaseAccess::GetFunctionManager() { return m_core.CDTMBase::GetFunctionManager(); }
CPersistenceManager* CDTMCoreImpl::CBaseAccess::GetPersistenceManager() {
    return m_core.CDTMBase::GetPersistenceManager();
}

std::wstring CDTMCoreImpl::CBaseAccess::GetUserInfo() {
    const CEntryPin pin(m_core);
    if (pin.Impl() == nullptr)
        return std::wstring();
    return Wide(m_core.CDTMBase::GetUserInfo()->GetText());
}

std::int32_t CDTMCoreImpl::CUserDialogFace::ShowDialog(std::int32_t messageType, const std::wstring& title,
                                                      const std::wstring& text, std::int32_t buttons,
                                                      std::int32_t defaultButton) {
    // The temporary _bstr_t objects live until ShowDialog has returned, so the texts stay valid
    // for the whole call, though not beyond it.
    return m_core.m_frameDialog.ShowDialog(messageType, _bstr_t(title.c_str()), _bstr_t(text.c_str()), buttons,
                                           defaultButton);
}

// These accessors dereference without a check, so both faces must have been created before the
// first call.
IDTMBaseAccess& CDTMCoreImpl::GetBaseAccess() { return *m_baseAccess; }
IUserDialog& CDTMCoreImpl::GetUserDialog() { return *m_userDialogFace; }
std::wstring CDTMCoreImpl::GetUserInformation() { return m_baseAccess->GetUserInfo(); }

// ---------------------------------------------------------------------------------------------------
// The model

std::unique_ptr<CHARTDeviceModel> CDTMCoreImpl::CreateDeviceModel() { return std::make_unique<CHARTDeviceModel>(); }

// Returns true only when this call took the model through its first start. False means either that
// there is no model, which is signalled as an error, or that the model was already running, which
// is no error.
bool CDTMCoreImpl::InitializeDeviceModel(CDeviceType& deviceType) {
    CHARTDeviceModel* model = m_deviceModel.get();
    if (model == nullptr) {
        SignalError(L"No Device Model available. DTM won't work.");
        return false;
    }
    // Must be read before InitializeModel, because afterwards it could no longer tell a first
    // start from a repeated one.
    const bool wasRunning = model->IsRunning();
    model->InitializeModel(m_baseAccess.get(), &m_hartAccessAdapter, UIKindMenuBuilder, kOfflineProgId,
                           kOnlineProgId);
    m_brandingManager.SetDeviceTypeName(deviceType.GetVerInfo_Name());
    // A repeated call still passes through InitializeModel and renews the device type name, but
    // stops here so that the observer and the documentation sections are not registered a second
    // time.
    if (wasRunning)
        return false;

    // What hangs on the stores and services of this start-up.
    if (IUIService* ui = model->GetUIService()) {
        ui->SetBrandingManager(&m_brandingManager);
        ui->SetMaxValueAge(kMaxValueAge);
    }
    IVirtualMemory* online = model->GetOnlineStore();
    online->AddObserver(kValueObserverProgId);
    // dynamic_cast yields null both for a missing service and for one of another type, so either
    // case just skips the set-up; the same holds for the two transfer casts below.
    if (auto* documentation = dynamic_cast<CDocumentationService*>(model->GetDocumentationService())) {
        documentation->RegisterFunctionDocumentationWithContext(2, 1, L"Offline UI", L"offline section");
        documentation->RegisterFunctionDocumentationWithContext(3, 2, L"Online UI", L"online section");
    }
    if (online->Exists(kPollingAddressId))
        online->GetParameter(kPollingAddressId)->SetDeviceParameter(false);
    // The services get a plain pointer while m_userDialogFace keeps ownership, so the face has to
    // outlive their use of it.
    if (auto* download = dynamic_cast<CDownloadService*>(model->GetDownloadService()))
        download->SetUserDialog(m_userDialogFace.get());
    if (auto* communication = dynamic_cast<CCommunicationService*>(model->GetCommunicationService()))
        communication->SetUserDialog(m_userDialogFace.get());
    return true;
}

void CDTMCoreImpl::LinkSlaveAddressWithDeviceModel() {
    try {
        CHARTDeviceModel* model = RunningModel();
        if (model == nullptr)
            return;
        const std::uint8_t address = static_cast<std::uint8_t>(m_slaveAddressInfo.GetSlaveAddress());
        // The offline store is written without an Exists test and so must contain parameter 1,
        // while the online store may lack it. Addresses 0 to 255 fit the 8-bit value unchanged.
        WriteAddress(*model->GetOfflineStore(), address);
        if (model->GetOnlineStore()->Exists(kPollingAddressId))
            WriteAddress(*model->GetOnlineStore(), address);
    } catch (...) {
        LogCaughtException(GetTag(), KAVOR_LOCATION(L"CDTMCoreImpl::LinkSlaveAddressWithDeviceModel"));
    }
}

// Needs the model and both its stores to be there already. A store without the tag is skipped. No
// flag is kept here, so each call adds the observer again.
void CDTMCoreImpl::ObserveTag() {
    CHARTDeviceModel* model = m_deviceModel.get();
    for (IVirtualMemory* store : {model->GetOnlineStore(), model->GetOfflineStore()})
        if (store->Exists(kTagId))
            store->GetPrimitiveParameter(kTagId)->AddParameterObserver(this);
}

void CDTMCoreImpl::RegisterStateTriggers() {
    if (m_triggersRegistered)
        return;
    CStateTracker* tracker = GetStateMachine()->GetStateTracker();
    tracker->RegisterTransitionTrigger(DtmState::CommunicationSet, DtmState::Configured, this);
    tracker->RegisterTransitionTrigger(DtmState::Configured, DtmState::CommunicationSet, this);
    tracker->RegisterStateTrigger(DtmState::ExistingCreated, this);
    // Set last, so an exception from a registration leaves the flag false and a later call tries
    // again.
    m_triggersRegistered = true;
}

// On false, states is left as the caller passed it. That happens when no model is running or when
// its UI service is not a CMenuBuilder, the kind InitializeDeviceModel asks for.
bool CDTMCoreImpl::GetViewStates(std::int32_t storeId, const std::wstring& progId, std::wstring& states) {
    CHARTDeviceModel* model = RunningModel();
    auto* menus = model != nullptr ? dynamic_cast<CMenuBuilder*>(model->GetUIService()) : nullptr;
    if (menus == nullptr)
        return false;
    states = menus->GetViewStates(storeId, progId);
    return true;
}

// For ExistingCreated the address is written first, so whoever reacts to the signal finds it in
// the stores. LinkSlaveAddressWithDeviceModel catches its own exceptions, so the signal goes out
// even if the writing fails. A change from CommunicationSet to Configured only signals.
void CDTMCoreImpl::OnStateChanged(DtmState, DtmState newState, const _bstr_t&) {
    if (newState == DtmState::ExistingCreated)
        LinkSlaveAddressWithDeviceModel();
    // The functions' availability follows the communication state.
    SignalFunctionChanged();
}
