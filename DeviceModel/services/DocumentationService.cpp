/*
 * Produces the XML documentation of a DTM function, from a text registered ready-made, from the
 * layout of the function's user interface, or from sections of parameter ids filled in beforehand.
 * Functions are registered by id first; a request then looks the id up and picks one of these
 * three ways. The layout way walks the navigation entries recursively and may read device values
 * before printing them, while the section way uses the offline store. Both write parameters
 * through the same method into a document obtained from the factory. Failures while building are
 * logged and signalled to the frame, and the caller gets the empty text.
 */
#include "DeviceModel/services/DocumentationService.h"

#include "DeviceModel/BaseLibraryInterfaces.h"
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/CommunicationInterfaces.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/services/ExportService.h"
#include "DeviceModel/parameters/NumericParameter.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/VirtualMemory.h"
#include "DeviceModel/services/XmlText.h"

#include "dtm/core/DTMStateMachine.h"
#include "dtm/documents/DeviceType.h"
#include "dtm/functions/FunctionManager.h"
#include "dtm/IDTMNotification.h"
#include "dtm/IDTMStatus.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/ProgressTicker.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <algorithm>

namespace {

// Rethrows the exception being handled to get at its type, so it may be called only from inside a
// catch block; with no exception active, the bare throw would end the process.
std::wstring CaughtDetails()
{
    try {
        throw;
    } catch (const CBaseException& e) {
        return ToWString(e.GetDetails());
    } catch (...) {
        return std::wstring();
    }
}

// Function calls are loaded with validation, the layout texts of the user interface without it.
IXMLDOMDocument2Ptr Load(const std::wstring& text, bool validate)
{
    return GetXMLLoader()->LoadFromString(_bstr_t(text.c_str()), validate, GetNullNamespaceManager());
}

// Ends a ticker's thread however the documentation ends.
struct CTickerOwner {
    CProgressTicker* ticker = nullptr;
    ~CTickerOwner()
    {
        // The ticker may be null, since the owner exists before a ticker is created. Nothing may
        // leave the destructor: it also runs while another exception unwinds the stack, where a
        // second one would end the process.
        if (!ticker) return;
        try {
            ticker->Terminate();
        } catch (...) {
        }
        delete ticker;
    }
};

} // namespace

// ---- sections ----

void CDocumentSection::RemoveParameter(int32_t id)
{
    // Removes every occurrence of the id; an id that is not listed changes nothing.
    m_parameters.erase(std::remove(m_parameters.begin(), m_parameters.end(), id), m_parameters.end());
}

CDMDocumentation::CDMDocumentation(const std::wstring& title, const std::wstring& defaultSectionName) : m_title(title)
{
    // Section 0 is the default section, which SetDefaultSectionName and BuildSectionDocumentation
    // look for by this id.
    AddSection(0, defaultSectionName);
}

bool CDMDocumentation::AddSection(int32_t id, const std::wstring& name)
{
    // A duplicate id is refused and the existing section keeps its name and parameters. The map
    // and m_order must change together: m_order holds the order of adding, which is the order of
    // the lists in the document.
    if (m_sections.count(id)) return false;
    m_sections[id] = std::make_unique<CDocumentSection>(id, name);
    m_order.push_back(id);
    return true;
}

bool CDMDocumentation::RemoveSection(int32_t id)
{
    if (!m_sections.erase(id)) return false;
    m_order.erase(std::remove(m_order.begin(), m_order.end(), id), m_order.end());
    return true;
}

CDocumentSection* CDMDocumentation::GetSection(int32_t id)
{
    auto found = m_sections.find(id);
    return found == m_sections.end() ? nullptr : found->second.get();
}

CDocumentSection* CDMDocumentation::GetFirstSection()
{
    // BuildSectionDocumentation asks for this only when there is no more than one section, so the
    // map's order does not matter there.
    return m_sections.empty() ? nullptr : m_sections.begin()->second.get();
}

// ---- service ----

CDocumentationService::CDocumentationService(ICommonServices* commonServices, CParameters* parameters,
                                             IDTMBaseAccess* dtm, CDeviceType* deviceType,
                                             CFunctionManager* functionManager, ICommunication* communication,
                                             DocumentationDocumentFactory documentFactory)
    : m_functionManager(functionManager), m_commonServices(commonServices), m_dtm(dtm), m_deviceType(deviceType),
      m_parameters(parameters), m_communication(communication), m_documentFactory(std::move(documentFactory))
{
}

CDocumentationService::~CDocumentationService() = default;

void CDocumentationService::Log(int level, const std::wstring& message, const std::wstring& details)
{
    LogToDeviceModel(m_commonServices, level, message, details);
}

// Takes the key of a language text, not the text itself. It is called from catch blocks, so a
// notification that throws is logged here instead of replacing the failure being handled.
void CDocumentationService::SignalError(const std::wstring& textKey)
{
    IDTMNotification* notification = m_dtm ? m_dtm->GetNotification() : nullptr;
    if (!notification) return;
    try {
        notification->SignalError(_bstr_t(DmLanguageText(textKey).c_str()));
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CDocumentationService::SignalError");
    }
}

std::wstring CDocumentationService::UserInfo() { return m_dtm ? m_dtm->GetUserInfo() : std::wstring(); }

// The answer selects the online or offline store in BuildLayoutDocumentation and is also a
// condition for reading from the device.
bool CDocumentationService::IsOnlineContext(int32_t uiContext)
{
    return uiContext == 0 || uiContext == 2 || uiContext == 4 || uiContext == 12;
}

// Builds no document, it only passes the request on to the frame. A missing function manager is
// thrown and caught right here, so it ends as a log entry; a missing notification is passed over
// silently.
void CDocumentationService::RequestPrinting(int32_t functionId)
{
    try {
        if (!m_functionManager) throw CBaseException(KAVOR_LOCATION(L"CDocumentationService::RequestPrinting"), 528);
        m_functionManager->CheckFunctionAvailable(functionId, true);
        if (IDTMNotification* notification = m_dtm ? m_dtm->GetNotification() : nullptr)
            notification->SignalPrint(functionId, true);
    } catch (...) {
        Log(ModelLogError, L"Error requesting printing.", CaughtDetails());
    }
}

// The first text registered for a function stays until it is unregistered; a second one is refused
// without a log entry. GetDocumentation hands the text out unchanged and prefers it to a
// documentation registered for the same id.
bool CDocumentationService::RegisterDocumentationText(int32_t functionId, const std::wstring& text)
{
    try {
        if (m_texts.count(functionId)) return false;
        // A text that does not load would be handed to the frame as the documentation: refused here.
        if (!GetXMLLoader()->IsValid(L"CDocumentationService::RegisterDocumentationText", _bstr_t(text.c_str()),
                                     true)) {
            Log(ModelLogError, L"Failed to validate user documentation XML", L"");
            return false;
        }
        m_texts[functionId] = text;
        return true;
    } catch (...) {
        Log(ModelLogError, L"Error registering function documentation.", CaughtDetails());
        return false;
    }
}

// Once the text is gone, GetDocumentation falls back to the documentation registered for the
// function, if there is one.
bool CDocumentationService::UnregisterDocumentationText(int32_t functionId) { return m_texts.erase(functionId) != 0; }

bool CDocumentationService::RegisterFunctionDocumentation(int32_t functionId, const std::wstring& title,
                                                          const std::wstring& defaultSectionName)
{
    if (m_documentations.count(functionId)) return false;
    m_documentations[functionId] = std::make_unique<CDMDocumentation>(title, defaultSectionName);
    return true;
}

bool CDocumentationService::RegisterFunctionDocumentationWithContext(int32_t functionId, int32_t uiContext,
                                                                     const std::wstring& title,
                                                                     const std::wstring& defaultSectionName)
{
    if (!RegisterFunctionDocumentation(functionId, title, defaultSectionName)) return false;
    // The mere presence of a context makes GetDocumentation build from the layout instead of the
    // sections. It is stored only after a successful registration, so a refused duplicate cannot
    // change how the existing documentation is built.
    m_contexts[functionId] = uiContext;
    return true;
}

bool CDocumentationService::AddSection(int32_t sectionId, const std::wstring& sectionName, int32_t functionId)
{
    auto found = m_documentations.find(functionId);
    return found != m_documentations.end() && found->second->AddSection(sectionId, sectionName);
}

bool CDocumentationService::RemoveSection(int32_t sectionId, int32_t functionId)
{
    auto found = m_documentations.find(functionId);
    return found != m_documentations.end() && found->second->RemoveSection(sectionId);
}

bool CDocumentationService::AddSectionEntry(int32_t parameterId, int32_t functionId, int32_t sectionId)
{
    auto found = m_documentations.find(functionId);
    if (found == m_documentations.end()) return false;
    if (CDocumentSection* section = found->second->GetSection(sectionId)) section->AddParameter(parameterId);
    return true;
}

bool CDocumentationService::RemoveSectionEntry(int32_t parameterId, int32_t functionId, int32_t sectionId)
{
    auto found = m_documentations.find(functionId);
    if (found == m_documentations.end()) return false;
    CDocumentSection* section = found->second->GetSection(sectionId);
    if (!section) return false;
    // The result is true even when the parameter was not in the section; only an unknown function
    // or section gives false.
    section->RemoveParameter(parameterId);
    return true;
}

bool CDocumentationService::SetDefaultSectionName(const std::wstring& name, int32_t functionId)
{
    auto found = m_documentations.find(functionId);
    if (found == m_documentations.end()) return false;
    CDocumentSection* section = found->second->GetSection(0);
    // The constructor creates section 0, but RemoveSection can take it away again.
    if (!section) return false;
    section->SetName(name);
    return true;
}

int32_t CDocumentationService::GetFunctionIdFromFunctionCall(const std::wstring& functionCall)
{
    IXMLDOMDocument2Ptr document = Load(functionCall, true);
    const std::wstring id =
        ToWString(CXMLUtilities::GetAttributeValue(document, L"//FDTFunctionCall", L"func:functionId", false));
    const long value = DmToLong(id);
    return static_cast<int32_t>(value);
}

// A function call whose id cannot be read gives the empty text with no log entry here, while
// failures in building are reported by GetDocumentation.
std::wstring CDocumentationService::GetDocumentationForFunctionCall(const std::wstring& functionCall,
                                                                    bool onlinePrinting)
{
    int32_t functionId = 0;
    try {
        functionId = GetFunctionIdFromFunctionCall(functionCall);
    } catch (...) {
        return std::wstring();
    }
    return EscapeNonAsciiByCodePoint(GetDocumentation(functionId, onlinePrinting));
}

std::wstring CDocumentationService::GetDocumentation(int32_t functionId, bool onlinePrinting)
{
    std::wstring result;
    try {
        auto text = m_texts.find(functionId);
        if (text != m_texts.end()) return text->second;
        auto found = m_documentations.find(functionId);
        if (found == m_documentations.end()) return result;
        CDMDocumentation& documentation = *found->second;

        const std::wstring name = m_deviceType ? ToWString(m_deviceType->GetVerInfo_Name()) : std::wstring();
        const std::wstring version = m_deviceType ? ToWString(m_deviceType->GetVerInfo_Version()) : std::wstring();
        const std::wstring vendor = m_deviceType ? ToWString(m_deviceType->GetVerInfo_Vendor()) : std::wstring();
        const std::wstring date = m_deviceType ? ToWString(m_deviceType->GetVerInfo_Date(false)) : std::wstring();
        // Without a title of its own the document is named after the device type: name "ABC" and
        // version "1.2" give "ABC 1.2".
        const std::wstring title = documentation.GetTitle().empty() ? name + L" " + version : documentation.GetTitle();
        if (!m_documentFactory) throw CBaseException(KAVOR_LOCATION(L"CDocumentationService::GetDocumentation"), 528);
        std::unique_ptr<IDocumentationDocument> document = m_documentFactory();
        document->Initialize(title, name, vendor, version, date, L"");
        // Only the layout way takes onlinePrinting into account; sections are written from the
        // offline store whatever its value.
        if (m_contexts.count(functionId))
            result = BuildLayoutDocumentation(functionId, *document, onlinePrinting);
        else
            result = BuildSectionDocumentation(*document, documentation, m_parameters->GetVirtualMemory(OfflineMemoryId));
    } catch (...) {
        // The result is assigned only after a builder has returned, so a failure yields the empty
        // text and never a half-written document.
        LogCaughtException(L"", KAVOR_LOCATION(L"CDocumentationService::GetDocumentation"));
        SignalError(L"DOCUMENTATION_SERVICE_CONSTRUCTING_ERROR");
    }
    return result;
}

std::wstring CDocumentationService::BuildLayoutDocumentation(int32_t functionId, IDocumentationDocument& document,
                                                             bool onlinePrinting)
{
    // The caller has checked that the context exists. For an unknown id, operator[] would insert
    // 0, which counts as an online context, and the function would be built from its layout from
    // then on.
    const int32_t context = m_contexts[functionId];
    // Set anew for each run, because a failed upload clears it for the views that follow. The
    // store below depends on the context alone: context 2 without onlinePrinting shows the online
    // store's values but reads nothing from the device.
    m_onlinePrint = onlinePrinting && IsOnlineContext(context);
    const int32_t memoryId = static_cast<int32_t>(IsOnlineContext(context) ? OnlineMemoryId : OfflineMemoryId);
    IVirtualMemory* store = m_parameters->GetVirtualMemory(static_cast<uint32_t>(memoryId));
    if (!m_functionManager || !m_uiService)
        throw CBaseException(KAVOR_LOCATION(L"CDocumentationService::BuildLayoutDocumentation"), 528);
    const std::wstring progId =
        ToWString(m_functionManager->FindActiveXProgId(m_functionManager->GetFunctionCall(functionId, false, 0, 0)));
    const std::wstring layoutText = m_uiService->GetLayoutDescription(UserInfo(), progId, memoryId);
    IXMLDOMDocument2Ptr layout = Load(layoutText, false);

    // Declared before the walk, so an exception in any view still terminates and deletes the
    // ticker.
    CTickerOwner owner;
    owner.ticker = CreateProgressTicker();
    if (owner.ticker) {
        owner.ticker->Initialize(m_dtm ? m_dtm->GetNotification() : nullptr, nullptr, true);
        owner.ticker->RunProgress(1500L, static_cast<short>(1),
                                  _bstr_t(DmLanguageText(L"DOCUMENTATION_PREPARE_DOCUMENTATION_PROGRESS_TITLE").c_str()));
    }
    // The query matches only entries directly below the navigation area. Nested ones are reached
    // by the recursion in DocumentNavigationEntry; selecting them here too would document them
    // twice.
    for (const IXMLDOMNodePtr& entry : CXMLUtilities::SelectNodes(layout, L"//NavigationArea/Entry"))
        DocumentNavigationEntry(layoutText, entry, document, store, memoryId, progId);
    // Reached only when the walk succeeds; after an exception the owner's destructor alone ends
    // the ticker.
    if (owner.ticker) owner.ticker->StopProgress(true);
    return document.GetXML();
}

// Writes one navigation entry as a variable list named by its label, holding the parameters of its
// view followed by the lists of its child entries. Push and pop pair up on the normal path; an
// exception leaves the list open, but it also makes GetDocumentation discard the whole document.
void CDocumentationService::DocumentNavigationEntry(const std::wstring& layout, IXMLDOMNode* rawEntry,
                                                    IDocumentationDocument& document, IVirtualMemory* store,
                                                    int32_t memoryId, const std::wstring& progId)
{
    IXMLDOMNodePtr entry(rawEntry);
    const std::wstring label = ToWString(CXMLUtilities::GetAttributeValue(entry, L"", L"label", false));
    IXMLDOMNodePtr viewAttribute;
    // The attribute is looked up first to tell a missing one from an empty one: an entry without
    // it is assigned view 0.
    entry->selectSingleNode(_bstr_t(L"./@assignedApplicationViewId"), &viewAttribute);
    const std::wstring viewText =
        viewAttribute ? ToWString(CXMLUtilities::GetAttributeValue(entry, L"", L"assignedApplicationViewId", false))
                      : L"0";
    document.PushVariableList(label);
    // The number serves only to request the view's layout. The searches below compare the text as
    // written, so "01" would not find a viewId of "1".
    const uint32_t viewId = static_cast<uint32_t>(DmToULong(viewText));

    IXMLDOMDocument2Ptr viewLayout =
        Load(m_uiService->GetViewLayoutDescription(UserInfo(), progId, memoryId, static_cast<int32_t>(viewId)), false);
    // The view is found by comparing the id in code: the id text comes from the layout and is not put into a
    // query.
    IXMLDOMNodePtr view;
    for (const IXMLDOMNodePtr& candidate : CXMLUtilities::SelectNodes(viewLayout, L"//ApplicationArea/GenericView"))
        if (ToWString(CXMLUtilities::GetAttributeValue(candidate, L"", L"viewId", false)) == viewText) {
            view = candidate;
            break;
        }
    // When the view's own layout does not contain the id, the full layout is searched, with a
    // generic view accepted at any depth. The full text is parsed only in this case.
    if (view == nullptr) {
        IXMLDOMDocument2Ptr full = Load(layout, false);
        for (const IXMLDOMNodePtr& candidate : CXMLUtilities::SelectNodes(full, L"//GenericView"))
            if (ToWString(CXMLUtilities::GetAttributeValue(candidate, L"", L"viewId", false)) == viewText) {
                view = candidate;
                break;
            }
    }
    if (view != nullptr) {
        // Ids keep the order of the controls in the view, which becomes the order of the variables
        // in the document.
        std::vector<int32_t> ids;
        for (const IXMLDOMNodePtr& control : CXMLUtilities::SelectNodes(view, L"./*")) {
            IXMLDOMNodePtr tag;
            control->selectSingleNode(_bstr_t(L"./@tag"), &tag);
            if (tag == nullptr) continue;
            try {
                ids.push_back(static_cast<int32_t>(
                    DmToULong(ToWString(CXMLUtilities::GetAttributeValue(control, L"", L"tag", false)))));
            } catch (...) {
                // A tag that is not a parameter id documents nothing.
            }
        }
        IDTMStatus* status = m_dtm ? m_dtm->GetDTMStatus() : nullptr;
        // The upload comes before the variables are written, so they show the values just read. A
        // failure clears m_onlinePrint: the remaining views are documented from the store as it
        // is, without further reads, and the user gets the upload error once per run.
        if (m_onlinePrint && status && CDTMStateMachine::IsCommunicationState(status->GetState()))
            m_onlinePrint = UploadParametersForOnlinePrinting(ids, store);
        for (int32_t id : ids) InsertDocumentVariable(id, document, store);
    }
    // Children are documented even when the entry's own view was not found. They must come before
    // the pop, so that their lists lie inside this one.
    for (const IXMLDOMNodePtr& child : CXMLUtilities::SelectNodes(entry, L"./Entry"))
        DocumentNavigationEntry(layout, child, document, store, memoryId, progId);
    document.PopVariableList();
}

bool CDocumentationService::UploadParametersForOnlinePrinting(const std::vector<int32_t>& ids, IVirtualMemory* store)
{
    // Without communication there is nothing to read, which does not count as a failed upload.
    if (!m_communication) return true;
    const std::vector<int32_t> reads = RegisterReads(m_communication->GetCommunicationOptimizer(), ids);
    // Reads the ids that RegisterReads returns, which need not be the list passed in. Ids unknown
    // to the store and parameters that are not device parameters are skipped; the first read that
    // throws ends the upload.
    for (int32_t id : reads) {
        try {
            if (store && store->Exists(id) && store->GetParameter(id)->IsDeviceParameter())
                m_communication->ReadParameter(id);
        } catch (...) {
            LogCaughtException(L"", KAVOR_LOCATION(L"CDocumentationService::UploadParametersForOnlinePrinting"));
            SignalError(L"ERROR_UPLOAD_PRINT");
            return false;
        }
    }
    return true;
}

// Writes one parameter for both the layout and the section way. Ids unknown to the store,
// non-primitive parameters and invisible ones are left out silently. An exception is logged and
// ends only this parameter, so a single bad one does not cost the whole documentation.
void CDocumentationService::InsertDocumentVariable(int32_t parameterId, IDocumentationDocument& document,
                                                   IVirtualMemory* store)
{
    try {
        if (!store || !store->Exists(parameterId)) return;
        CParameterBase* base = store->GetParameter(parameterId);
        if (!base || base->GetKind() != KindPrimitive) return;
        auto* parameter = dynamic_cast<CPrimitiveParameter*>(base);
        if (!parameter || !parameter->IsVisible()) return;
        const int32_t type = parameter->GetValueType();
        std::wstring value;
        // The range tests rely on the enumerators of each family standing next to each other in
        // the value type's declaration.
        if (type >= EEnum8 && type <= EEnum32) {
            auto* enumeration = dynamic_cast<CEnumParameter*>(parameter);
            // The current text is a language key, so it is translated before it is shown. If the
            // cast fails, the variable is still written, with an empty value.
            value = enumeration ? DmLanguageText(enumeration->GetCurrentText()) : std::wstring();
        } else if (type >= EBitEnum8 && type <= EBitEnum32) {
            auto* bits = dynamic_cast<CBitEnumParameter*>(parameter);
            std::wstring shown;
            parameter->GetEngineeringValue(shown);
            // The shown value is parsed back into a number to test its bits. With bits 1, 2 and 4
            // defined and a value of 5, the texts of 1 and 4 are joined by " | "; a value of 0
            // gives the empty text, and set bits without a definition do not appear.
            const unsigned long current = DmToULong(shown);
            for (int32_t i = 0; bits && i < bits->GetBitCount(); ++i) {
                const uint32_t bit = bits->GetBitValue(i);
                if ((bit & current) == 0) continue;
                if (!value.empty()) value += L" | ";
                value += DmLanguageText(bits->GetBitText(bit));
            }
        } else {
            parameter->GetEngineeringValue(value);
        }
        // The variable goes in before its unit and ranges, because AddUnit and AddRange do not
        // name the variable they belong to. If one of them throws, the variable already added
        // stays in the document.
        document.AddDocumentVariable(XmlSafeText(DmLanguageText(parameter->GetLabel())), XmlSafeText(value), 0);
        const std::wstring unit = parameter->GetUnit();
        if (!unit.empty()) document.AddUnit(XmlSafeText(unit));
        const bool numeric = (type >= EUInt8 && type <= EInt64) || type == EFloat || type == EDouble;
        auto* number = dynamic_cast<CNumericParameter*>(parameter);
        // A number limited only by its data type gets no range, and enumerations and bit fields
        // get none either.
        if (numeric && number && !number->HasTypeRangeOnly()) {
            // Each counting range with its own limits, formatted like shown values.
            for (CNumericRange* range = number->GetRanges(); range; range = range->GetNext())
                if (IsCountingRange(range->GetLowerLimit(), range->GetUpperLimit()))
                    document.AddRange(NumericLowerLimitText(*number, range->GetLowerLimit()),
                                      NumericUpperLimitText(*number, range->GetUpperLimit()));
        }
    } catch (...) {
        Log(ModelLogError,
            L"CDocumentationService::InsertDocumentVariable - failed to create <DocumentVariable> for Parameter", L"");
    }
}

std::wstring CDocumentationService::BuildSectionDocumentation(IDocumentationDocument& document,
                                                              CDMDocumentation& documentation, IVirtualMemory* store)
{
    // With several sections each one becomes a list of its own, in the order of adding. A single
    // section gets no list: its parameters go straight into the root list, which takes over the
    // section's name.
    if (documentation.GetSectionCount() > 1) {
        for (int32_t id : documentation.GetSectionOrder()) {
            CDocumentSection* section = documentation.GetSection(id);
            if (!section) continue;
            // An unnamed default section needs a heading once it stands beside others. The name is
            // stored in the section, so it remains for later runs until SetDefaultSectionName
            // changes it.
            if (section->GetId() == 0 && section->GetName().empty()) section->SetName(L"General");
            document.PushVariableList(section->GetName());
            for (int32_t parameterId : section->GetParameters()) InsertDocumentVariable(parameterId, document, store);
            document.PopVariableList();
        }
    } else if (CDocumentSection* section = documentation.GetFirstSection()) {
        // An empty name leaves the root list with the empty name given to Initialize. With no
        // section at all, the document holds only its header data.
        if (!section->GetName().empty()) document.SetRootListName(section->GetName());
        for (int32_t parameterId : section->GetParameters()) InsertDocumentVariable(parameterId, document, store);
    }
    return document.GetXML();
}
