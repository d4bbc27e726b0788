// The generic DTM class: the services for the user-interface controls (IDTMBaseServices). None of them is
// checked against the DTM state. Once the DTM has been released they touch nothing of the implementation
// object: the log-form operations answer S_OK with their FALSE result, the store-form ones 0x80040000 | 528.

#include "dtm/core/DTMBase.h"

#include "comkit/comkit.h"
#include "dtm/core/DTMBaseImpl.h"
#include "dtm/core/DTMStateMachine.h"
#include "dtm/documents/DeviceType.h"
#include "dtm/persistence/PersistenceManager.h"
#include "dtm/functions/UIManager.h"
#include "dtm/documents/UserInfo.h"
#include "foundation/Conversions.h"
#include "foundation/FdtEnumTexts.h"
#include "foundation/LanguageSupport.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

// Common ending of the store-form operations: the exception is logged under the DTM's tag and
// turned into the HRESULT that the control receives.
HRESULT StoredFailure(const _bstr_t& tag, const CBaseException& error) {
    LogStoredException(tag, error);
    return error.ToHResult(GUID_NULL, GUID_NULL);
}

}  // namespace

HRESULT CDTMBase::_CloseRequest(BSTR invokeId) {
    const OperationSite site = KAVOR_OPERATION(L"_CloseRequest");
    return RunFrameNotice(site, [&] {
        // Handed to a thread of the manager's own; whether it could be handed over is not waited for.
        RequireImpl(site.function).GetUIManager().CloseActiveXRequest(_bstr_t(invokeId));
    });
}

HRESULT CDTMBase::_GetText(BSTR key, BSTR* text) {
    if (text == nullptr)
        return E_POINTER;
    *text = CopyOutText(GetLanguageText(_bstr_t(key)));
    return S_OK;
}

// A lock that is refused without an exception gives S_OK with FALSE, so callers must test the
// result and not the HRESULT.
HRESULT CDTMBase::_LockDataSet(VARIANT_BOOL* locked) {
    const OperationSite site = KAVOR_OPERATION(L"_LockDataSet");
    return RunFdtOperation(site, locked, std::nullopt, {}, [&] {
        return RequireImpl(site.function).GetPersistenceManager().LockDataSet();
    });
}

// TRUE says only that the call ran without an exception; it does not tell whether a lock was held
// before.
HRESULT CDTMBase::_UnlockDataSet(VARIANT_BOOL* unlocked) {
    const OperationSite site = KAVOR_OPERATION(L"_UnlockDataSet");
    return RunFdtOperation(site, unlocked, std::nullopt, {}, [&] {
        RequireImpl(site.function).GetPersistenceManager().UnlockDataSet();
        return true;
    });
}

HRESULT CDTMBase::_GetVersionInfo(BSTR* info) {
    const OperationSite site = KAVOR_OPERATION(L"_GetVersionInfo");
    TraceOperationEntry(GetTag(), site);
    if (info == nullptr)
        return E_POINTER;
    *info = CopyOutText(GetVersionInfo());
    return S_OK;
}

// Collects the state values first, then writes them as attributes of one DTMInfo element. The
// output text is set on failure too, so the caller frees it in both cases.
HRESULT CDTMBase::_GetDTMInfo(BSTR* xml) {
    const OperationSite site = KAVOR_OPERATION(L"_GetDTMInfo");
    const _bstr_t tag = GetTag();
    TraceOperationEntry(tag, site);
    if (xml == nullptr)
        return E_POINTER;
    _bstr_t text;
    const CEntryPin pin(*this);
    const CBaseException error = RunStoreScope(site, [&] {
        CDTMBaseImpl& impl = RequireImpl(site.function);
        const _bstr_t state = CDTMStateMachine::StateToString(impl.GetState());
        const _bstr_t dataSetState = DataSetStateToString(impl.GetDataSetState());
        const _bstr_t deviceDescription = GetDeviceDescription();
        const _bstr_t name = impl.GetDeviceType().GetVerInfo_Name();
        const _bstr_t userLevel = UserLevelToString(impl.GetUserInfo().GetUserLevel());
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(L"<DTMInfo/>", false, GetNullNamespaceManager());
        // The values are _bstr_t, so each row owns its text, including those made from the "1" and
        // "0" literals.
        const struct {
            const wchar_t* name;
            _bstr_t value;
        } attributes[] = {
            {L"state", state},
            {L"dataSetState", dataSetState},
            {L"tag", tag},
            {L"deviceDescription", deviceDescription},
            {L"name", name},
            {L"userLevel", userLevel},
            {L"isPrivateDialogEnabled", impl.IsPrivateDialogEnabled() ? L"1" : L"0"},
            {L"modifiedInDevice", impl.GetIsModifiedInDevice() ? L"1" : L"0"},
        };
        // Written through the DOM and not pasted into a string, so that characters such as & or <
        // in a tag or description come out escaped.
        for (const auto& attribute : attributes)
            CXMLUtilities::SetAttributeValue(document, L"/DTMInfo", attribute.name, attribute.value);
        // Assigned as the last step: an exception on any attribute leaves no half-filled text
        // behind.
        text = CXMLUtilities::GetXML(document);
    });
    // The control gets an empty but well-formed element together with the failure code, so it can
    // parse the text without looking at the HRESULT first.
    if (error.HasError()) {
        *xml = ::SysAllocString(L"<DTMInfo/>");
        return StoredFailure(tag, error);
    }
    *xml = CopyOutText(text);
    return S_OK;
}

// The value must point to an initialized VARIANT, because its old content is cleared before the
// new one goes in.
HRESULT CDTMBase::_GetItem(BSTR name, VARIANT* value) {
    const OperationSite site = KAVOR_OPERATION(L"_GetItem");
    if (value == nullptr)
        return E_POINTER;
    _variant_t item;
    const CEntryPin pin(*this);
    const CBaseException error = RunStoreScope(site, [&] {
        // Called only for its exception: once the DTM has been released, the hook is not reached.
        RequireImpl(site.function);
        Callback_GetItem(_bstr_t(name), &item);
    });
    // On failure the caller's VARIANT keeps its old content. On success it takes over the item's
    // content without a copy, and the caller has to clear it.
    if (error.HasError())
        return StoredFailure(GetTag(), error);
    ::VariantClear(value);
    *value = item.Detach();
    return S_OK;
}

// A hook that declines gives S_OK with FALSE; an exception gives a failure code, also with FALSE.
HRESULT CDTMBase::_SetItem(BSTR name, VARIANT value, VARIANT_BOOL* accepted) {
    const OperationSite site = KAVOR_OPERATION(L"_SetItem");
    if (accepted == nullptr)
        return E_POINTER;
    *accepted = VARIANT_FALSE;
    const CEntryPin pin(*this);
    const CBaseException error = RunStoreScope(site, [&] {
        RequireImpl(site.function);
        // A copy of its own, so the hook never works on the caller's VARIANT, which the caller
        // goes on owning.
        const _variant_t copy(value);
        if (Callback_SetItem(_bstr_t(name), copy))
            *accepted = VARIANT_TRUE;
    });
    if (error.HasError())
        return StoredFailure(GetTag(), error);
    return S_OK;
}

// Registers the control first and then notes under its invoke id whether a lock was granted for
// it. Each path after the registration leaves such a note, which _UnregisterActiveXControl relies
// on.
HRESULT CDTMBase::_RegisterActiveXControl(BSTR progId, BSTR invokeId, IUnknown* control, VARIANT_BOOL lockDataSet,
                                          VARIANT_BOOL* result) {
    const OperationSite site = KAVOR_OPERATION(L"_RegisterActiveXControl");
    return RunFdtOperation(site, result, std::nullopt, {}, [&] {
        comkit::ComPtr<IUnknown> held(control);  // one reference for the call
        CDTMBaseImpl& impl = RequireImpl(site.function);
        const _bstr_t id(invokeId);
        impl.GetUIManager().RegisterActiveXControl(_bstr_t(progId), id, held.Get());
        // Only VARIANT_TRUE itself (-1) asks for the lock; any other value, even 1, registers the
        // control without one.
        if (lockDataSet != VARIANT_TRUE) {
            m_controlLocks.Add(id, false);
            return true;
        }
        bool granted = false;
        try {
            granted = impl.GetPersistenceManager().LockDataSet();
        } catch (...) {
            // The control is already registered, so the note that it holds no lock must be made
            // before the exception goes on.
            m_controlLocks.Add(id, false);
            throw;
        }
        // With a refused lock the result is FALSE, yet the control stays registered and still
        // needs its _UnregisterActiveXControl.
        m_controlLocks.Add(id, granted);
        return granted;
    });
}

HRESULT CDTMBase::_UnregisterActiveXControl(BSTR invokeId, VARIANT_BOOL unlockDataSet, VARIANT_BOOL* result) {
    const OperationSite site = KAVOR_OPERATION(L"_UnregisterActiveXControl");
    return RunFdtOperation(site, result, std::nullopt, {}, [&] {
        CDTMBaseImpl& impl = RequireImpl(site.function);
        const _bstr_t id(invokeId);
        // The control leaves the manager before the data set is unlocked, so it is no longer
        // registered once others can take the lock.
        impl.GetUIManager().UnregisterActiveXControl(id);
        // Only the lock this registration was granted, and only once.
        const bool heldLock = m_controlLocks.Remove(id);
        // A control whose lock was granted unlocks on its first call; on a second one Remove finds
        // no entry left and nothing happens. One whose lock was refused was noted with false, so
        // it cannot release a lock that somebody else holds.
        if (unlockDataSet == VARIANT_TRUE && heldLock)
            impl.GetPersistenceManager().UnlockDataSet();
        return true;
    });
}
