// Edit sessions of the user interfaces: the actions on the data set that run at once on the caller's thread
// (apply, discard, close, apply one value, navigation states), the queued actions that need the device, and
// their worker side.

#include "kavor/CoreMethod.h"

#include "DeviceModel/DeviceModel.h"
#include "DeviceModel/parameters/ValueWrapper.h"
#include "dtm/core/UserDialog.h"
#include "dtm/persistence/PersistenceManager.h"
#include "foundation/Conversions.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LanguageSupport.h"
#include "foundation/Logger.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

using kavorcore::Text;

namespace {

// The device tag's parameter in the stores.
const std::int32_t kTagParameter = 2;

// Edit-session actions.
enum EditAction : std::int32_t {
    ActionBegin = 0,
    ActionEnd = 1,
    ActionApply = 2,
    ActionDiscard = 3,
    ActionClose = 14,
    ActionApplyValue = 15,
    ActionViewStates = 16,
};

const wchar_t kCancelConsistencyUpload[] = L"CancelConsistencyUpload";

// The parameter store of a context, or null (no model, no such store).
IVirtualMemory* StoreOf(CDTMCoreImpl& core, std::int32_t context) {
    IDeviceModel* model = kavorcore::ModelOf(core);
    CParameters* parameters = model != nullptr ? model->GetParameters() : nullptr;
    return parameters != nullptr
               ? parameters->GetVirtualMemory(static_cast<std::uint32_t>(CDTMCoreImpl::MapContextToMemoryId(context)))
               : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Offline apply and discard

void CDTMCoreImpl::ApplyOfflineEditSession(std::int32_t context) {
    if (context != 1)
        return;
    IVirtualMemory* store = StoreOf(*this, context);
    IParameterBufferAdministration* buffers = store != nullptr ? store->GetBufferAdministration() : nullptr;
    if (buffers == nullptr)
        return;
    CPrimitiveParameter* tag = store->Exists(kTagParameter) ? store->GetPrimitiveParameter(kTagParameter) : nullptr;
    const bool tagChanged = tag != nullptr && tag->GetValueWrapper() != nullptr && !tag->GetValueWrapper()->IsUnchanged();
    const bool unapplied = buffers->HasUnappliedChanges();
    buffers->ApplyWorkingBuffer();
    if (tagChanged) {
        std::wstring text;
        tag->GetEngineeringValue(text);
        m_tag.Set(_bstr_t(text.c_str()));
        SignalParameterChanged();
    }
    if (unapplied) {
        SetDataSetState(1);
        CPersistenceManager* persistence = GetPersistenceManager();
        persistence->SetDirty();
        persistence->Publish(true, false);
    }
    // Whoever applied (an offline control, the close question, a single value): every open offline control
    // gets the states of the applied data set, not only the one that refreshes itself after its own apply.
    NotifyViewStates(context, 0);
}

void CDTMCoreImpl::DiscardOfflineEditSession(std::int32_t context) {
    IVirtualMemory* store = StoreOf(*this, context);
    IParameterBufferAdministration* buffers = store != nullptr ? store->GetBufferAdministration() : nullptr;
    if (buffers != nullptr)
        buffers->ResetWorkingBuffer();
}

// ---------------------------------------------------------------------------------------------------
// The close question, one value applied

void CDTMCoreImpl::TryAskApplyBeforeClose(std::int32_t context) {
    try {
        AskApplyBeforeClose(context);
    } catch (...) {
        LogCaughtException(GetTag(), KAVOR_LOCATION(L"CDTMCoreImpl::TryAskApplyBeforeClose"));
    }
}

void CDTMCoreImpl::AskApplyBeforeClose(std::int32_t context) {
    if (context != 1)
        return;
    IVirtualMemory* store = StoreOf(*this, context);
    IParameterBufferAdministration* buffers = store != nullptr ? store->GetBufferAdministration() : nullptr;
    if (buffers == nullptr || !buffers->HasUnappliedChanges())
        return;
    const std::int32_t answer =
        CUserDialog(this).ShowDialog(2, GetLanguageText(L"OFFLINEUI_MSGBOX_TITLE"),
                                     GetLanguageText(L"OFFLINEUI_ASK_USER_CLOSE_UI_V11"), 4, 6);
    if (answer == 6)
        ApplyOfflineEditSession(context);
    else
        DiscardOfflineEditSession(context);
}

void CDTMCoreImpl::SetOfflineValueAndApply(std::int32_t parameterId, const std::wstring& value) {
    // The controls hear the navigation states once: from the apply when the value was taken (the states of the
    // applied data set), else from the write.
    bool written = false;
    const std::wstring answer = WriteEngineeringValue(1, parameterId, value, written);
    if (written && answer.empty())
        ApplyOfflineEditSession(1);
    else if (written)
        NotifyViewStates(1, parameterId);
}

// ---------------------------------------------------------------------------------------------------
// ManageEditSession

void CDTMCoreImpl::CancelConsistencyUpload() {
    IDeviceModel* model = kavorcore::ModelOf(*this);
    IOnlineConsistencyService* consistency = model != nullptr ? model->GetOnlineConsistencyService() : nullptr;
    if (consistency == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (!m_consistencyUploadPending)
        return;
    consistency->Abort();
    m_identityState = 0;
    m_consistencyUploadPending = false;
}

HRESULT CDTMCoreImpl::_ManageEditSession(long context, long action, BSTR data, VARIANT_BOOL* ok) {
    if (ok == nullptr)
        return E_POINTER;
    *ok = VARIANT_FALSE;
    const std::wstring text = Text(data);
    bool applyingValue = false;
    const HRESULT result = RunCoreMethod(KAVOR_CORE_OPERATION(L"_ManageEditSession"), E_FAIL, [&] {
        // Once the DTM is being released no action runs; before that the worker runs (the offline views print
        // and register documentation on it before any communication is set).
        if (IsShuttingDown()) {
            GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, GetTag(),
                             KAVOR_LOCATION(L"CDTMCoreImpl::_ManageEditSession - shutting down!!!"), L"", L"");
            return S_OK;
        }
        if (!IsWorkerRunning())
            StartWorker();
        if (action == ActionEnd && text == kCancelConsistencyUpload) {
            CancelConsistencyUpload();
            return S_OK;
        }
        switch (action) {
        case ActionClose:
            TryAskApplyBeforeClose(context);
            *ok = VARIANT_TRUE;
            break;
        case ActionApply:
            if (MayChangeValues())
                ApplyOfflineEditSession(context);
            break;
        case ActionDiscard:
            DiscardOfflineEditSession(context);
            break;
        case ActionApplyValue: {
            applyingValue = true;
            IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(text.c_str(), true, GetNullNamespaceManager());
            const std::vector<IXMLDOMNodePtr> found = CXMLUtilities::SelectNodes(document, L"//ApplyData");
            if (!found.empty()) {
                const std::int32_t parameterId = static_cast<std::int32_t>(CConversions::to_long(
                    CXMLUtilities::GetAttributeValue(found.front(), L"", L"parameterId", false), 10));
                const _bstr_t value = CXMLUtilities::GetAttributeValue(found.front(), L"", L"newValue", false);
                SetOfflineValueAndApply(parameterId, Text(value));
            }
            break;
        }
        case ActionViewStates:
            NotifyViewStates(context, static_cast<std::int32_t>(CConversions::to_long(text.c_str(), 10)));
            break;
        default:
            *ok = QueueEditSessionAction(context, action, text) ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        }
        return S_OK;
    });
    // A value that could not be applied has been logged; the caller learns of it from the data set.
    return FAILED(result) && applyingValue ? S_OK : result;
}
