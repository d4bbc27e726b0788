// The generic DTM class: the FDT operations on language, functions, private dialogs and the information
// documents, and the check that every outgoing document passes.

#include "dtm/core/DTMBase.h"

#include <string>

#include "dtm/core/DTMBaseImpl.h"
#include "dtm/documents/DTMInformationDocument.h"
#include "dtm/documents/DeviceType.h"
#include "dtm/documents/FdtVersionExtender.h"
#include "dtm/functions/FunctionManager.h"
#include "dtm/documents/XMLTagFilter.h"
#include "foundation/Conversions.h"
#include "foundation/LanguageSupport.h"
#include "foundation/PathUtilities.h"
#include "foundation/XMLLoader.h"

namespace {

// A text of the frame that names one entry of the schema folder: not empty, no separator, no drive or
// stream colon, not "." or "..". Anything else would let the frame point the check outside the folder.
bool IsSingleName(const _bstr_t& name) {
    // A _bstr_t without a string converts to a null pointer, so null is tested before the first
    // character is read.
    const wchar_t* text = static_cast<const wchar_t*>(name);
    if (text == nullptr || *text == L'\0')
        return false;
    const std::wstring value(text);
    if (value == L"." || value == L"..")
        return false;
    // Only the exact names "." and ".." are refused above: "a..b" passes, while "..\a" fails here
    // because of its backslash.
    return value.find_first_of(L"\\/:") == std::wstring::npos;
}

}  // namespace

// The caller owns the returned BSTR and frees it with SysFreeString. A _bstr_t without a string
// becomes an allocated empty one, so null comes back only when the allocation fails. The copy ends
// at the first null character.
BSTR CDTMBase::CopyOutText(const _bstr_t& text) {
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    return ::SysAllocString(chars != nullptr ? chars : L"");
}

// Works in two passes: a document that validates stays untouched, any other is cut down in place
// by the given filter of the current version's extender and validated again. The caller names the
// filter that fits the kind of document.
void CDTMBase::CheckOutgoingDocument(_bstr_t& document, void (CXMLTagFilterBase::*filter)(_bstr_t&),
                                     const OperationSite& site) {
    try {
        GetXMLLoader()->Validate(L"", document, true);
        return;
    } catch (const CBaseException&) {
        // Not valid for the frame's schemas as it is: the frame's version decides what may stay.
    }
    // The filter is chosen by the version in force now, so the extender is fetched for each
    // document and not kept.
    CFdtVersionExtenderBase* extender = RequireImpl(site.function).GetFdtVersionExtender();
    if (extender == nullptr)
        throw CBaseException(site.Location(), ERR_NOT_INITIALIZED, L"FDT version extender");
    (extender->GetTagFilter().*filter)(document);
    // The second check has no handler around it: a document that is still invalid after filtering
    // ends the operation with an exception that carries the operation's own location.
    GetXMLLoader()->Validate(site.Location(), document, true);
}

// The hook runs first and the language is recorded only when it returns, so a refused language is
// not taken for the current one.
HRESULT CDTMBase::_SetLanguage(long languageId, VARIANT_BOOL* result) {
    const OperationSite site = KAVOR_OPERATION(L"_SetLanguage");
    return RunFdtOperation(site, result, DtmCondition::IDtm_SetLanguage, {}, [&] {
        CDTMBaseImpl& impl = RequireImpl(site.function);
        const _bstr_t language = CConversions::long_to_string(languageId);
        // Asking for the language already set succeeds at once; neither the hook nor the
        // function-change signal runs.
        if (language == impl.GetLanguage())
            return true;
        try {
            Callback_SetLanguage(language);
        } catch (...) {
            // The hook may have loaded its fallback language before it refused: the DTM's language is
            // then what the language table holds, so that asking for the previous language loads it again.
            const _bstr_t loaded = GetLanguageSupport()->GetLanguage();
            // The hook has run in between, so the implementation object is tested again before it
            // is touched.
            if (HasImplementation())
                impl.SetLanguage(loaded);
            // Passed on so that the operation still fails; the function-change signal is skipped
            // on this path.
            throw;
        }
        // Stored before the signal, so whoever reacts by asking for the functions or the language
        // already meets the new one.
        impl.SetLanguage(language);
        impl.SignalFunctionChanged();
        return true;
    });
}

HRESULT CDTMBase::_GetFunctions(BSTR operationPhase, BSTR* functions) {
    const OperationSite site = KAVOR_OPERATION(L"_GetFunctions");
    return RunTextOperation(site, functions, DtmCondition::IDtm_GetFunctions, nullptr, [&](_bstr_t& document) {
        document = RequireImpl(site.function).GetFunctionManager().GetXML(_bstr_t(operationPhase));
        CheckOutgoingDocument(document, &CXMLTagFilterBase::FilterFunctionsDocument, site);
    });
}

// TRUE means that ExecuteFunction returned without an exception, not that the function has done
// its work.
HRESULT CDTMBase::_InvokeFunctionRequest(BSTR invokeId, BSTR functionCall, VARIANT_BOOL* result) {
    const OperationSite site = KAVOR_OPERATION(L"_InvokeFunctionRequest");
    return RunFdtOperation(site, result, DtmCondition::IDtm_InvokeFunctionRequest, {}, [&] {
        RequireImpl(site.function).GetFunctionManager().ExecuteFunction(_bstr_t(invokeId), _bstr_t(functionCall));
        return true;
    });
}

HRESULT CDTMBase::_PrivateDialogEnabled(VARIANT_BOOL enabled, VARIANT_BOOL* result) {
    const OperationSite site = KAVOR_OPERATION(L"_PrivateDialogEnabled");
    return RunFdtOperation(site, result, DtmCondition::IDtm_PrivateDialogEnabled, {}, [&] {
        RequireImpl(site.function).CanOpenPrivateDialog(variant_bool_to_bool(enabled));
        return true;
    });
}

// A text supplied by the hook wins and is used as it is. Only an empty one leads to the document
// built here, which gets its status source before the second hook fills it in. Neither way
// validates; _GetInformation does that afterwards.
_bstr_t CDTMBase::GetInformationXML() {
    _bstr_t text = Callback_GetInformation();
    if (text.length() != 0)
        return text;
    CDTMInformationDocumentImpl document;
    document.SetDTMStatus(this);
    Callback_FillInformationDocument(document);
    text = document.GetXML();
    return text;
}

// The pin is held to the end of the method, because the schema path is read through the
// implementation object it gives. A refused name, a released DTM and an unknown schema folder all
// answer false.
bool CDTMBase::SchemaEntryExists(const _bstr_t& name) {
    const CEntryPin pin(*this);
    if (!IsSingleName(name) || pin.Impl() == nullptr)
        return false;
    const _bstr_t folder = pin.Impl()->GetSchemaPath();
    if (folder.length() == 0)
        return false;
    const _bstr_t path = CombineFilePath(folder, name);
    // Any failed lookup counts as absent, not only a missing entry. A folder with this name counts
    // as present, since the attributes themselves are not looked at.
    return ::GetFileAttributesW(static_cast<const wchar_t*>(path)) != INVALID_FILE_ATTRIBUTES;
}

HRESULT CDTMBase::_GetInformation(BSTR* information) {
    const OperationSite site = KAVOR_OPERATION(L"_GetInformation");
    return RunTextOperation(site, information, DtmCondition::IDtmInformation, L"Returned information XML",
                            [&](_bstr_t& document) {
                                document = GetInformationXML();
                                CheckOutgoingDocument(document, &CXMLTagFilterBase::FilterInformationDocument, site);
                            });
}

// Problems are signalled to the frame instead of thrown, and the text stays empty when the
// protocol or the device type is refused.
HRESULT CDTMBase::_GetDeviceIdentificationInformation(BSTR deviceType, BSTR protocolId, BSTR* identification) {
    const OperationSite site = KAVOR_OPERATION(L"_GetDeviceIdentificationInformation");
    return RunTextOperation(site, identification, DtmCondition::IDtmInformation2, nullptr, [&](_bstr_t& document) {
        const _bstr_t protocol(protocolId);
        CDeviceType type(_bstr_t(deviceType), this);
        // The protocol is tested first, so a type that fails both tests is reported for the
        // protocol only and the hook is not asked.
        if (!type.HasProtocol(protocol)) {
            SignalError(CBaseException(site.Location(), ERR_PROTOCOL_NOT_SUPPORTED).GetMessage());
        } else if (!Callback_IsDeviceTypeSupported(type)) {
            SignalError(CBaseException(site.Location(), ERR_DEVICE_TYPE_NOT_SUPPORTED).GetMessage());
        } else {
            // The document is filled before the schema is looked for: a missing schema raises an
            // error signal, but the caller still gets the identification.
            document = Callback_GetDeviceIdentificationInformation(type, protocol);
            if (!SchemaEntryExists(protocol))
                SignalError(CBaseException(site.Location(), ERR_PROTOCOL_SCHEMA_NOT_FOUND).GetMessage());
        }
    });
}
