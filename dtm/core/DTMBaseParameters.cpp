// The generic DTM class: the FDT operations on the parameter document, the channel collection and the
// identities of the user-interface controls.

#include "dtm/core/DTMBase.h"

#include "comkit/comkit.h"
#include "dtm/core/DTMBaseImpl.h"
#include "dtm/documents/DTMParameterDocument.h"
#include "dtm/functions/FunctionManager.h"
#include "dtm/persistence/PersistenceManager.h"
#include "dtm/documents/UserInfo.h"
#include "dtm/documents/XMLTagFilter.h"
#include "foundation/XMLLoader.h"

namespace {

// The namespace that _SetParameters demands of a received document before the device hook sees it.
const wchar_t* const kParameterNamespace = L"x-schema:DTMParameterSchema.xml";

}  // namespace

// The path is ignored: whatever part is asked for, the whole parameter document is returned.
HRESULT CDTMBase::_GetParameters(BSTR /*parameterPath*/, BSTR* parameters) {
    const OperationSite site = KAVOR_OPERATION(L"_GetParameters");
    return RunTextOperation(site, parameters, DtmCondition::IDtmParameter, L"Returned parameter document",
                            [&](_bstr_t& document) {
                                CDTMParameterDocumentImpl* parameterDocument = GetParameterDocument();
                                if (parameterDocument == nullptr)
                                    throw CBaseException(site.Location(), ERR_NOT_INITIALIZED, L"parameter document");
                                document = parameterDocument->GetParameters();
                                CheckOutgoingDocument(document, &CXMLTagFilterBase::FilterParameterDocument, site);
                            });
}

// Takes the text through permission check, data-set lock, namespace check and device hook, then
// marks the data set and publishes it. The path is ignored here too. Failures do not show in the
// HRESULT, which is S_OK for everything but a null result pointer; the caller has to read the
// result.
HRESULT CDTMBase::_SetParameters(BSTR /*parameterPath*/, BSTR document, VARIANT_BOOL* result) {
    const OperationSite site = KAVOR_OPERATION(L"_SetParameters");
    const _bstr_t tag = GetTag();
    const _bstr_t text(document);
    // Traced before any test, so the received text is in the log even when the call is refused.
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, tag, site.Location(), text, L"");
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    const CEntryPin pin(*this);
    if (!HasImplementation()) {
        LogReleasedRefusal(tag, site);
        return S_OK;
    }
    // These three live outside the lambda because the error report and the unlocking below need to
    // know how far it got.
    CPersistenceManager* persistence = nullptr;
    bool locked = false;
    bool declined = false;
    const CBaseException error = RunStoreScope(site, [&] {
        VerifyCondition(DtmCondition::IDtmParameter);
        CDTMBaseImpl& impl = RequireImpl(site.function);
        if (impl.GetUserInfo().GetUserLevel() == 0)  // also while the frame gave no user information
            throw CBaseException(site.Location(), ERR_PERMISSION_DENIED);
        // The text goes into a separate document without an owner, so the DTM's own parameter
        // document is not touched here; taking the values over is left to the hook.
        CDTMParameterDocumentImpl received;
        received.Initialize(nullptr, text);
        persistence = &impl.GetPersistenceManager();
        // A refused lock is not an error: the lambda just returns, the result stays FALSE, no
        // error is signalled from here and nothing is unlocked below.
        if (!persistence->LockDataSet())
            return;
        // Set directly after the lock is granted, so that an exception in any later step still
        // leads to the unlocking at the end.
        locked = true;
        // Both steps stand before the hook, which therefore gets the document only when neither of
        // them throws.
        IXMLDOMDocument2Ptr parsed = GetXMLLoader()->LoadFromString(text, true, GetNullNamespaceManager());
        GetXMLLoader()->CheckNamespace(parsed, kParameterNamespace);
        const bool accepted = Callback_SetParameterDocument(received);
        if (!accepted) {
            // A device core that declines without saying why: the frame learns that the document was not
            // taken over, and nothing changes.
            declined = true;
            throw CBaseException(site.Location(), ERR_PARAMETER_DOCUMENT_NOT_ACCEPTED, L"declined by the device");
        }
        *result = VARIANT_TRUE;
        impl.SetDataSetState(1);
        persistence->Publish(true, false);
    });
    if (error.HasError()) {
        // Asked again, because the hook and the other calls have run since the first test and the
        // signals need the implementation object.
        if (HasImplementation()) {
            // A missing permission, for example, gives two signals, its own message and then the
            // general "not accepted" one. A decline by the hook gives only the general one, since
            // its own error would say the same.
            if (!declined)
                SignalError(error.GetMessage());
            SignalError(CBaseException(site.Location(), ERR_PARAMETER_DOCUMENT_NOT_ACCEPTED).GetMessage());
        }
        LogStoredException(tag, error);
    }
    // Reached after success and failure alike, because RunStoreScope hands the exception back as a
    // value. The error signals above are therefore sent while the data set is still locked.
    if (locked && persistence != nullptr)
        persistence->UnlockDataSet();
    return S_OK;
}

// Answers S_OK with a null collection when the state forbids the call, the DTM has been released
// or the lookup fails; the reason is found only in the log.
HRESULT CDTMBase::_GetChannels(IDispatch** channels) {
    const OperationSite site = KAVOR_OPERATION(L"_GetChannels");
    const _bstr_t tag = GetTag();
    TraceOperationEntry(tag, site);
    if (channels == nullptr)
        return E_POINTER;
    comkit::ComPtr<IDispatch> collection;
    const CEntryPin pin(*this);
    if (HasImplementation()) {
        try {
            VerifyCondition(DtmCondition::IDtmChannel);
            comkit::ComPtr<IUnknown> unknown;
            // GetChannelCollection returns a new reference, so it is attached, not assigned:
            // another AddRef would leak the collection.
            unknown.Attach(RequireImpl(site.function).GetChannelCollection());
            if (unknown != nullptr) {
                const HRESULT hr = unknown->QueryInterface(__uuidof(IDispatch),
                                                           reinterpret_cast<void**>(collection.GetAddressOf()));
                // Throws a _com_error into the handler below, which logs it; the caller then gets
                // null.
                if (FAILED(hr))
                    _com_issue_error(hr);
            }
        } catch (...) {
            LogCaughtException(tag, site.HandlerLocation());
        }
    } else {
        LogReleasedRefusal(tag, site);
    }
    *channels = collection.Detach();
    // The reference obtained by QueryInterface has passed to the caller, who must release it.
    return S_OK;
}

// A class id is plain text and no XML document, so it does not go through CheckOutgoingDocument;
// the same holds for the ProgID below.
HRESULT CDTMBase::_GetActiveXGuid(BSTR functionCall, BSTR* guid) {
    const OperationSite site = KAVOR_OPERATION(L"_GetActiveXGuid");
    return RunTextOperation(site, guid, DtmCondition::IDtmActiveXInformation, nullptr, [&](_bstr_t& classId) {
        classId = RequireImpl(site.function).GetFunctionManager().FindActiveXClassId(_bstr_t(functionCall));
    });
}

HRESULT CDTMBase::_GetActiveXProgId(BSTR functionCall, BSTR* progId) {
    const OperationSite site = KAVOR_OPERATION(L"_GetActiveXProgId");
    return RunTextOperation(site, progId, DtmCondition::IDtmActiveXInformation, nullptr, [&](_bstr_t& text) {
        text = RequireImpl(site.function).GetFunctionManager().FindActiveXProgId(_bstr_t(functionCall));
    });
}
