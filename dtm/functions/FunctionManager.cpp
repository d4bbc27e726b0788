/*
 * Keeps two views of the DTM's functions side by side: the XML document handed to the frame and a
 * map from function id to function object, joined only by the functionId attribute. Initialize
 * supplies the document and the helper pointers, the Add methods fill both views, and GetXML
 * copies the objects' current state into the document before returning it. Execution then goes by
 * the document: a call is parsed to an id, the id is checked against the enabled flag last written
 * there, and the function runs itself or is handed to the callback. Templates can replace the
 * document while the registered objects stay.
 */
#include "dtm/functions/FunctionManager.h"

#include <memory>

#include "dtm/IDTMBaseCallback.h"
#include "dtm/IDTMNotification.h"
#include "dtm/IDTMStatus.h"
#include "dtm/documents/Translator.h"
#include "dtm/functions/UIManager.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/FdtEnumTexts.h"
#include "foundation/StringUtilities.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

const wchar_t kFunctionsNamespace[] = L"x-schema:DTMFunctionsSchema.xml";
const wchar_t kFunctionCallNamespace[] = L"x-schema:DTMFunctionCallSchema.xml";
const wchar_t kOperationPhaseNamespace[] = L"x-schema:FDTOperationPhaseSchema.xml";

_bstr_t ElementsOfIdQuery(std::int32_t functionId) {
    return _bstr_t(L"//*[@functionId='") + CConversions::long_to_string(functionId) + _bstr_t(L"']");
}

IXMLDOMElementPtr CreateElement(IXMLDOMDocument2Ptr document, const wchar_t* name, const wchar_t* namespaceUri) {
    IXMLDOMNodePtr node;
    const HRESULT hr = document->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), _bstr_t(name),
                                            _bstr_t(namespaceUri), &node);
    if (FAILED(hr) || node == nullptr)
        _com_issue_error(FAILED(hr) ? hr : E_FAIL);
    return IXMLDOMElementPtr(node);
}

void SetAttribute(IXMLDOMElementPtr element, const wchar_t* name, const _bstr_t& value) {
    const HRESULT hr = element->setAttribute(_bstr_t(name), _variant_t(value));
    if (FAILED(hr))
        _com_issue_error(hr);
}

// An attribute in the FDT data types namespace (prefix fdt), declared by the document's root.
void SetFdtAttribute(IXMLDOMDocument2Ptr document, IXMLDOMElementPtr element, const wchar_t* qualifiedName,
                     const _bstr_t& value) {
    // The attribute is bound to its namespace URI on creation, filled, and only then attached; one
    // of the same name that it displaces comes back in replaced, which releases it.
    IXMLDOMNodePtr node;
    HRESULT hr = document->createNode(_variant_t(static_cast<long>(NODE_ATTRIBUTE)), _bstr_t(qualifiedName),
                                      _bstr_t(FDT_DATATYPES_NAMESPACE), &node);
    if (FAILED(hr) || node == nullptr)
        _com_issue_error(FAILED(hr) ? hr : E_FAIL);
    IXMLDOMAttributePtr attribute(node);
    hr = attribute->put_value(_variant_t(value));
    if (FAILED(hr))
        _com_issue_error(hr);
    IXMLDOMAttributePtr replaced;
    hr = element->setAttributeNode(attribute, &replaced);
    if (FAILED(hr))
        _com_issue_error(hr);
}

void AppendChild(IXMLDOMNodePtr parent, IXMLDOMNodePtr child) { CXMLUtilities::AddChildNode(parent, child, false, false); }

}  // namespace

CFunctionManagerImpl::CFunctionManagerImpl()
    : m_notification(nullptr), m_status(nullptr), m_callback(nullptr), m_uiManager(nullptr) {}

// The map owns the registered functions. The status, notification, user-interface manager and
// callback are only referenced and are not deleted here.
CFunctionManagerImpl::~CFunctionManagerImpl() {
    for (auto& entry : m_functions)
        delete entry.second;
    m_functions.clear();
    m_document = nullptr;
}

// Must run before functions are added: they receive the status and the user-interface manager at
// that moment, and pointers set later do not reach them. A second call starts an empty document
// but keeps the registered functions.
void CFunctionManagerImpl::Initialize(IDTMStatus* status, IDTMNotification* notification, CUIManager* uiManager,
                                      IDTMBaseCallback* callback) {
    m_status = status;
    m_notification = notification;
    m_uiManager = uiManager;
    m_callback = callback;
    // The root declares the fdt and appId prefixes that added elements use. The label
    // {dtmFunctions} is a text key that stays in braces until Translate replaces it.
    m_document = GetXMLLoader()->LoadFromString(
        _bstr_t(L"<FDT xmlns='x-schema:DTMFunctionsSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml' "
                L"xmlns:appId='x-schema:FDTApplicationIdSchema.xml' >"
                L"\t"
                L"<Functions label='{dtmFunctions}' fdt:name='' help=''>"
                L"\t"
                L"</Functions></FDT>"),
        false, GetNullNamespaceManager());
}

// The functions document ----------------------------------------------------------------------------------

void CFunctionManagerImpl::RegisterFunction(IFunction* function) {
    // Ownership passes to the map only when this returns; if it throws, the caller still owns the
    // function. No element is created here, so a function registered directly appears only where
    // the document already has its id.
    if (function == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CFunctionManagerImpl::RegisterFunction"), ERR_INVALID_ARGUMENT);
    const std::int32_t functionId = function->GetFunctionId();
    if (m_functions.find(functionId) != m_functions.end())
        throw CBaseException(KAVOR_LOCATION(L"CFunctionManagerImpl::RegisterFunction"), ERR_INVALID_KEY);
    if (CFunctionBase* base = dynamic_cast<CFunctionBase*>(function))
        base->SetDTMStatus(m_status);
    m_functions[functionId] = function;
}

// Runs before anything is changed, so a refused id leaves map and document untouched. Only
// registered objects count as duplicates; an element with the same id in a loaded template does
// not. The document must hold a Functions element, otherwise E_POINTER is raised.
IXMLDOMNodePtr CFunctionManagerImpl::PrepareAdd(std::int32_t functionId, const wchar_t* location) {
    if (m_document == nullptr)
        _com_issue_error(E_POINTER);
    if (FindFunction(functionId) != nullptr)
        throw CBaseException(FormatLocation(location, __FILE__, __LINE__), ERR_INVALID_KEY);
    IXMLDOMNodePtr parent;
    const HRESULT hr = m_document->selectSingleNode(_bstr_t(L"//Functions"), &parent);
    if (FAILED(hr) || parent == nullptr)
        _com_issue_error(FAILED(hr) ? hr : E_POINTER);
    return parent;
}

// The kinds differ in their attributes: a StandardFunction has printableStandardFunction and an
// ApplicationId child but no label, a Function has printable, label and hasGUI, and only the
// ActiveX kind is marked resizable. The id is written twice, as the initial fdt:name and as
// functionId, which the queries look for.
void CFunctionManagerImpl::AppendFunctionElement(IXMLDOMNodePtr parent, ElementKind kind, std::int32_t functionId,
                                                 bool printable, std::int32_t applicationId) {
    const _bstr_t id = CConversions::long_to_string(functionId);
    const _bstr_t zero(L"0");
    IXMLDOMElementPtr element = CreateElement(
        m_document, kind == ElementKind::StandardFunction ? L"StandardFunction" : L"Function", kFunctionsNamespace);
    SetFdtAttribute(m_document, element, L"fdt:name", id);
    SetAttribute(element, L"help", _bstr_t(L""));
    if (kind == ElementKind::StandardFunction) {
        SetAttribute(element, L"printableStandardFunction", CConversions::bool_to_string(printable));
    } else {
        SetAttribute(element, L"printable", CConversions::bool_to_string(printable));
        SetAttribute(element, L"label", _bstr_t(L""));
        SetAttribute(element, L"hasGUI", CConversions::bool_to_string(kind == ElementKind::ActiveXFunction));
        if (kind == ElementKind::ActiveXFunction)
            SetAttribute(element, L"resizable", _bstr_t(L"1"));
    }
    SetAttribute(element, L"functionId", id);

    IXMLDOMElementPtr status = CreateElement(m_document, L"Status", kFunctionsNamespace);
    // ExecuteFunction reads the enabled flag from here, so a new function is refused until
    // UpdateFunctions has written its real state.
    for (const wchar_t* name : {L"toggle", L"checked", L"hidden", L"enabled", L"separator"})
        SetAttribute(status, name, zero);
    AppendChild(element, status);

    if (kind == ElementKind::StandardFunction) {
        // The prefix is declared by the root; the element carries no namespace of its own.
        IXMLDOMElementPtr application;
        const HRESULT hr = m_document->createElement(_bstr_t(L"appId:ApplicationId"), &application);
        if (FAILED(hr) || application == nullptr)
            _com_issue_error(FAILED(hr) ? hr : E_FAIL);
        SetAttribute(application, L"applicationId", ApplicationIdToString(applicationId));
        AppendChild(element, application);
    }
    // Complete before it joins the document, so that a failure leaves the document as it was.
    AppendChild(parent, element);
}

CFunctionBase* CFunctionManagerImpl::AddFunction(std::int32_t functionId, const _bstr_t& label,
                                                 std::int32_t availabilityMode, bool printable) {
    IXMLDOMNodePtr parent = PrepareAdd(functionId, L"CFunctionManagerImpl::AddFunction");
    // The unique_ptr deletes the function if building the element or registering fails. It lets go
    // only after the map has taken the pointer, so a failure neither leaks the object nor deletes
    // it twice.
    std::unique_ptr<CFunctionBase> function(new CFunctionBase(functionId));
    AppendFunctionElement(parent, ElementKind::Function, functionId, printable, 0);
    RegisterFunction(function.get());
    CFunctionBase* added = function.release();
    added->SetAvailabilityMode(availabilityMode);
    added->SetLabel(label);
    return added;
}

CFunctionActiveX* CFunctionManagerImpl::AddActiveXFunction(std::int32_t functionId, const _bstr_t& label,
                                                           const _bstr_t& progId, std::int32_t availabilityMode,
                                                           bool printable) {
    IXMLDOMNodePtr parent = PrepareAdd(functionId, L"CFunctionManagerImpl::AddActiveXFunction");
    std::unique_ptr<CFunctionActiveX> function(new CFunctionActiveX(functionId, progId, m_uiManager));
    AppendFunctionElement(parent, ElementKind::ActiveXFunction, functionId, printable, 0);
    RegisterFunction(function.get());
    CFunctionActiveX* added = function.release();
    added->SetAvailabilityMode(availabilityMode);
    added->SetLabel(label);
    return added;
}

CFunctionActiveX* CFunctionManagerImpl::AddStandardFunction(std::int32_t functionId, std::int32_t applicationId,
                                                            const _bstr_t& progId, std::int32_t availabilityMode,
                                                            bool printableStandardFunction) {
    IXMLDOMNodePtr parent = PrepareAdd(functionId, L"CFunctionManagerImpl::AddStandardFunction");
    std::unique_ptr<CFunctionActiveX> function(new CFunctionActiveX(functionId, progId, m_uiManager));
    AppendFunctionElement(parent, ElementKind::StandardFunction, functionId, printableStandardFunction,
                          applicationId);
    RegisterFunction(function.get());
    CFunctionActiveX* added = function.release();
    // No label is set, so HasLabel stays false and UpdateFunctions writes none to the element,
    // which was created without that attribute.
    added->SetAvailabilityMode(availabilityMode);
    return added;
}

std::int32_t CFunctionManagerImpl::GetOperationPhase(const _bstr_t& operationPhaseDocument) {
    try {
        IXMLDOMDocument2Ptr document =
            GetXMLLoader()->LoadFromString(operationPhaseDocument, false, GetFdtCommonNamespaceManager());
        GetXMLLoader()->CheckNamespace(document, _bstr_t(kOperationPhaseNamespace));
        // Starts at 0, which CFunctionBase::IsEnabled accepts as matching every phase.
        long phase = 0;
        StringToOperationPhase(CXMLUtilities::GetNodeValue(document, _bstr_t(L"//@operationPhase"), false), phase);
        return static_cast<std::int32_t>(phase);
    }
    KAVOR_CATCH_RETHROW(L"CFunctionManagerImpl::GetOperationPhase")
}

void CFunctionManagerImpl::UpdateFunctions(std::int32_t operationPhase) {
    if (m_document == nullptr)
        return;
    // Copies each registered function's current answers into every element that carries its id.
    // Elements without a registered function keep the status they were loaded with, and a function
    // without an element is passed over.
    for (auto& entry : m_functions) {
        IFunction* function = entry.second;
        IXMLDOMNodeListPtr elements;
        HRESULT hr = m_document->selectNodes(ElementsOfIdQuery(entry.first), &elements);
        if (FAILED(hr))
            _com_issue_error(hr);
        long count = 0;
        elements->get_length(&count);
        for (long i = 0; i < count; ++i) {
            IXMLDOMNodePtr element;
            if (FAILED(elements->get_item(i, &element)) || element == nullptr)
                continue;
            CXMLUtilities::SetNodeValue(element, _bstr_t(L"Status/@enabled"),
                                        CConversions::bool_to_string(function->IsEnabled(operationPhase)));
            CXMLUtilities::SetNodeValue(element, _bstr_t(L"Status/@visible"),
                                        CConversions::bool_to_string(function->IsVisible(operationPhase)));
            CXMLUtilities::SetNodeValue(element, _bstr_t(L"Status/@checked"),
                                        CConversions::bool_to_string(function->IsChecked(operationPhase)));
            // Written on each update because GetLabel looks the text up anew, so a language change
            // shows in the next document. A function without a label or name of its own leaves the
            // element's text alone.
            if (function->HasLabel())
                CXMLUtilities::SetNodeValue(element, _bstr_t(L"./@label"), function->GetLabel());
            if (function->HasName())
                CXMLUtilities::SetNodeValue(element, _bstr_t(L"./@fdt:name"), function->GetName());
        }
    }
}

// The order matters: the flags are refreshed for the phase first, the callback then sees the
// refreshed document, and the text is made last, so changes the callback makes to that document
// are in the result.
_bstr_t CFunctionManagerImpl::GetXML(const _bstr_t& operationPhaseDocument) {
    try {
        if (m_document == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CFunctionManagerImpl::GetXML"), ERR_NOT_INITIALIZED);
        const std::int32_t phase = GetOperationPhase(operationPhaseDocument);
        UpdateFunctions(phase);
        if (m_callback != nullptr) {
            // The callback takes the reference over.
            IXMLDOMDocument* document = m_document;
            document->AddRef();
            m_callback->Callback_OnFunctionsXML(document, CConversions::long_to_string(phase));
        }
        return CXMLUtilities::GetXML(m_document);
    }
    KAVOR_CATCH_RETHROW(L"CFunctionManagerImpl::GetXML")
}

// Translation comes before the assignment, so a failure there leaves the previous document in
// place. Registered functions are kept and meet the new document through matching functionId
// attributes.
void CFunctionManagerImpl::ReplaceDocument(IXMLDOMDocument2Ptr document) {
    CTranslator().TranslateAttributeValues(document);
    m_document = document;
}

void CFunctionManagerImpl::LoadTemplate(const _bstr_t& xml) {
    try {
        ReplaceDocument(GetXMLLoader()->LoadFromString(xml, false, GetFdtCommonNamespaceManager()));
    }
    KAVOR_CATCH_RETHROW(L"CFunctionManagerImpl::LoadTemplate")
}

void CFunctionManagerImpl::LoadTemplateFromFile(const _bstr_t& path) {
    try {
        ReplaceDocument(GetXMLLoader()->LoadFromFile(path, false, GetFdtCommonNamespaceManager()));
    }
    KAVOR_CATCH_RETHROW(L"CFunctionManagerImpl::LoadTemplateFromFile")
}

// Text keys are overwritten by their texts in the current document, so a later run in another
// language no longer finds the replaced keys. Labels held by function objects are looked up
// separately in UpdateFunctions.
void CFunctionManagerImpl::Translate() {
    try {
        CTranslator().TranslateAttributeValues(m_document);
    }
    KAVOR_CATCH_RETHROW(L"CFunctionManagerImpl::Translate")
}

// Affects the current document only; a template loaded afterwards replaces it. The id is not
// compared with the registered functions.
void CFunctionManagerImpl::SetDefaultFunctionId(std::int32_t functionId) {
    CXMLUtilities::SetAttributeValue(m_document, _bstr_t(L"//FDT"), _bstr_t(L"defaultFunctionId"),
                                     CConversions::long_to_string(functionId));
}

IFunction* CFunctionManagerImpl::FindFunction(std::int32_t functionId) {
    const auto found = m_functions.find(functionId);
    return found == m_functions.end() ? nullptr : found->second;
}

// Function calls -------------------------------------------------------------------------------------------

std::int32_t CFunctionManagerImpl::GetFunctionId(const _bstr_t& functionCall) {
    try {
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(functionCall, true, GetFdtCommonNamespaceManager());
        GetXMLLoader()->CheckNamespace(document, _bstr_t(kFunctionCallNamespace));
        IXMLDOMNodePtr attribute;
        const HRESULT hr = document->selectSingleNode(_bstr_t(L"//@func:functionId"), &attribute);
        if (FAILED(hr))
            _com_issue_error(hr);
        // A call without the attribute is no error here: the callers go on to look for id 0 like
        // any other.
        if (attribute == nullptr)
            return 0;
        _variant_t value;
        const HRESULT valueResult = attribute->get_nodeValue(&value);
        if (FAILED(valueResult))
            _com_issue_error(valueResult);
        // A decimal number, as the functions document writes it: the variant conversion alone would also take
        // "7.4" as 7, "(7)" as -7 or "&H14" as 20.
        const _bstr_t text(value);
        // One leading minus is skipped for the digit check only, as value still holds the whole
        // text: "-12" is checked as 12 and converted to -12, while "--5" is refused at its second
        // minus.
        const wchar_t* digits = static_cast<const wchar_t*>(text);
        if (digits != nullptr && *digits == L'-')
            ++digits;
        if (!CStringUtilities::IsDecimalDigits(digits))
            _com_issue_error(DISP_E_TYPEMISMATCH);
        // The digit check does not limit the size: 2147483647 still fits, but 2147483648 overflows
        // and ChangeType throws.
        value.ChangeType(VT_I4);
        return static_cast<std::int32_t>(value.lVal);
    }
    KAVOR_CATCH_RETHROW(L"CFunctionManagerImpl::GetFunctionId")
}

IFunction* CFunctionManagerImpl::FindFunctionByCall(const _bstr_t& functionCall) {
    return FindFunction(GetFunctionId(functionCall));
}

// Judges by the document rather than by the function objects, so the enabled flag is as old as the
// last UpdateFunctions. If several elements share the id, the first decides. Printing looks only
// at the two printable attributes, not at enabled.
void CFunctionManagerImpl::CheckFunctionAvailable(std::int32_t functionId, bool forPrinting) {
    bool available = false;
    try {
        IXMLDOMNodePtr element;
        if (m_document != nullptr &&
            SUCCEEDED(m_document->selectSingleNode(ElementsOfIdQuery(functionId), &element)) && element != nullptr) {
            const _bstr_t one(L"1");
            if (forPrinting) {
                available =
                    CXMLUtilities::GetAttributeValue(element, _bstr_t(L"."), _bstr_t(L"printable"), false) == one ||
                    CXMLUtilities::GetAttributeValue(element, _bstr_t(L"."), _bstr_t(L"printableStandardFunction"),
                                                     false) == one;
            } else {
                available = CXMLUtilities::GetNodeValue(element, _bstr_t(L"./Status/@enabled"), false) == one;
            }
        }
    }
    // A failed read is logged and leaves available false, so the caller gets the same
    // ERR_FUNCTION_NOT_FOUND as for an unknown or disabled function.
    KAVOR_CATCH_LOG(TagOf(m_status), L"CFunctionManagerImpl::CheckFunctionAvailable")
    if (!available)
        throw CBaseException(KAVOR_LOCATION(L"CFunctionManagerImpl::CheckFunctionAvailable"), ERR_FUNCTION_NOT_FOUND,
                             CConversions::long_to_string(functionId));
}

// A user interface is refused, a command runs itself, and anything else goes to the callback. That
// includes an id known only to a template: function is then null and both casts give null.
void CFunctionManagerImpl::ExecuteFunction(const _bstr_t& invokeId, const _bstr_t& functionCall) {
    const std::int32_t functionId = GetFunctionId(functionCall);
    CheckFunctionAvailable(functionId, false);
    IFunction* function = FindFunction(functionId);
    // This test has to come before the command test, because CFunctionActiveX is also an
    // IFunctionCommand and would otherwise open its control.
    if (dynamic_cast<IFunctionActiveXInfo*>(function) != nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CFunctionManagerImpl::ExecuteFunction"), ERR_FUNCTION_NOT_FOUND,
                             CConversions::long_to_string(functionId) + _bstr_t(L" (is user interface!)"));
    if (IFunctionCommand* command = dynamic_cast<IFunctionCommand*>(function)) {
        command->Execute(invokeId, m_notification);
        return;
    }
    bool result = false;
    // If the callback leaves this false, the finish is signalled below with its result. Without a
    // callback the result stays false and is signalled as a failure.
    bool handled = false;
    CBaseException error;
    if (m_callback != nullptr) {
        try {
            _bstr_t text(L"");
            result = m_callback->Callback_ExecuteFunction(functionId, invokeId, text, handled);
        }
        // The exception is held back so that the notification can first get a finish signal of
        // false for this invoke id, unless handled was already set; it is thrown on afterwards.
        KAVOR_CATCH_STORE(error, L"CFunctionManagerImpl::ExecuteFunction")
    }
    if (error.HasError())
        result = false;
    if (!handled && m_notification != nullptr)
        m_notification->SignalFunctionFinished(invokeId, result);
    if (error.HasError())
        throw error;
}

_bstr_t CFunctionManagerImpl::FindActiveXProgId(const _bstr_t& functionCall) {
    // The cast gives null both for an id without a registered object and for a function that is
    // not a control, so both end in the same error, with the call text as its detail.
    IFunctionActiveXInfo* info = dynamic_cast<IFunctionActiveXInfo*>(FindFunctionByCall(functionCall));
    if (info == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CFunctionManagerImpl::FindActiveXProgId"), ERR_FUNCTION_NOT_FOUND,
                             functionCall);
    return info->GetProgId();
}

_bstr_t CFunctionManagerImpl::FindActiveXClassId(const _bstr_t& functionCall) {
    const _bstr_t progId = FindActiveXProgId(functionCall);
    CLSID classId = GUID_NULL;
    if (FAILED(::CLSIDFromProgID(static_cast<const wchar_t*>(progId), &classId)))
        throw CBaseException(KAVOR_LOCATION(L"CFunctionManagerImpl::FindActiveXClassId"), ERR_INVALID_PROGID,
                             progId);
    LPOLESTR text = nullptr;
    const HRESULT hr = ::StringFromCLSID(classId, &text);
    if (FAILED(hr) || text == nullptr)
        _com_issue_error(FAILED(hr) ? hr : E_OUTOFMEMORY);
    // Copied so that the COM buffer can be freed at once. StringFromCLSID writes 38 characters
    // including the braces; the cut from position 1 with length 38 - 2 leaves the 36 between them.
    std::wstring registryForm(text);
    ::CoTaskMemFree(text);
    if (registryForm.size() >= 2)
        registryForm = registryForm.substr(1, registryForm.size() - 2);
    return _bstr_t(registryForm.c_str());
}

_bstr_t CFunctionManagerImpl::GetFunctionCall(std::int32_t functionId, bool check, std::int32_t operationPhase,
                                              std::int32_t applicationId) {
    // Without the check a call is built for any id, even one that is neither registered nor in the
    // document.
    if (check)
        CheckFunctionAvailable(functionId, false);
    return BuildFunctionCall(functionId, operationPhase, applicationId);
}

_bstr_t CFunctionManagerImpl::GetPrintFunctionCall(std::int32_t functionId, bool check, std::int32_t operationPhase,
                                                   std::int32_t applicationId) {
    if (check)
        CheckFunctionAvailable(functionId, true);
    return BuildFunctionCall(functionId, operationPhase, applicationId);
}

_bstr_t CFunctionManagerImpl::BuildFunctionCall(std::int32_t functionId, std::int32_t operationPhase,
                                                std::int32_t applicationId) {
    // The skeleton declares the func, ops and appId prefixes that the names set below rely on;
    // GetFunctionId reads func:functionId back from such a text.
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(
        _bstr_t(L"<?xml version='1.0'?>\t\t "
                L"<FDT xmlns='x-schema:DTMFunctionCallSchema.xml' xmlns:func='x-schema:DTMFunctionsSchema.xml' "
                L"xmlns:appId='x-schema:FDTApplicationIdSchema.xml' xmlns:ops='x-schema:FDTOperationPhaseSchema.xml' >"
                L"\t\t <FDTFunctionCall func:functionId='' ops:operationPhase='' />\t\t </FDT>"),
        false, GetNullNamespaceManager());
    const _bstr_t call(L"//FDTFunctionCall");
    CXMLUtilities::SetAttributeValue(document, call, _bstr_t(L"func:functionId"),
                                     CConversions::int_to_string(functionId));
    CXMLUtilities::SetAttributeValue(document, call, _bstr_t(L"ops:operationPhase"),
                                     OperationPhaseToString(operationPhase));
    // Application id 0 means none, and the FDTFunctionCall element then stays without a child.
    if (applicationId != 0) {
        IXMLDOMNodePtr callElement;
        HRESULT hr = document->selectSingleNode(call, &callElement);
        if (FAILED(hr) || callElement == nullptr)
            _com_issue_error(FAILED(hr) ? hr : E_POINTER);
        IXMLDOMElementPtr application;
        hr = document->createElement(_bstr_t(L"appId:ApplicationId"), &application);
        if (FAILED(hr) || application == nullptr)
            _com_issue_error(FAILED(hr) ? hr : E_FAIL);
        SetAttribute(application, L"applicationId", ApplicationIdToString(applicationId));
        CXMLUtilities::AddChildNode(callElement, application, false, true);
    }
    return CXMLUtilities::GetXML(document);
}
