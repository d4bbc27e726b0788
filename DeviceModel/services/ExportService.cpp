/*
 * Turns exported parameters into the ExportedVariables section of a parameter document and applies
 * such a section back to store 1. AddExportedParameter fixes which ids are written and in what
 * order; WriteExportedVariables replaces the section and lets the local helpers build one
 * fdt:DtmVariable per id; ReadExportedParameters walks the received variables and sets those that
 * may be written. The element paths created by WriteValue are the ones ReceivedText selects, so a
 * change to one needs the same change to the other. A failed write is logged and swallowed, while
 * a failed read is rolled back and passed on to the caller.
 */
#include "DeviceModel/services/ExportService.h"

#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/parameters/NumericParameter.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/VirtualMemory.h"
#include "DeviceModel/services/XmlText.h"

#include "foundation/AutoLock.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/Logger.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <cstdio>

namespace {

std::wstring Decimal(unsigned long long value) { return DmFormatUnsigned(value); }

// The document's query prefixes must know fdt; the parameter document sets them, a bare one may not.
void EnsureFdtPrefix(IXMLDOMDocument2Ptr document)
{
    _variant_t current;
    if (SUCCEEDED(document->getProperty(_bstr_t(L"SelectionNamespaces"), &current)) && current.vt == VT_BSTR) {
        const std::wstring namespaces = ToWString(_bstr_t(current.bstrVal));
        if (namespaces.find(L"xmlns:fdt=") != std::wstring::npos) return;
        // Setting the property replaces the whole prefix list, so the declarations already there
        // are carried over and fdt is appended after a space. Without this, queries such as
        // .//fdt:DtmVariable would fail on the unknown prefix.
        const std::wstring added = namespaces + (namespaces.empty() ? L"" : L" ") + L"xmlns:fdt='" +
                                   FDT_DATATYPES_NAMESPACE + L"'";
        document->setProperty(_bstr_t(L"SelectionNamespaces"), _variant_t(added.c_str()));
    }
}

// A query that fails and a query without a match both give null: selectSingleNode answers S_FALSE,
// a success code, when nothing matches, and the pointer stays empty.
IXMLDOMNodePtr SelectOne(IXMLDOMNodePtr node, const wchar_t* xpath)
{
    IXMLDOMNodePtr selected;
    if (FAILED(node->selectSingleNode(_bstr_t(xpath), &selected))) return nullptr;
    return selected;
}

// Uses createNode because an MSXML element gets its namespace at creation and cannot be given one
// later. The element is not yet part of the tree; the caller has to append it. Failure throws, so
// callers need no null check.
IXMLDOMElementPtr NewElement(IXMLDOMDocument2Ptr document, const wchar_t* name, const wchar_t* namespaceUri)
{
    IXMLDOMNodePtr node;
    if (FAILED(document->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), _bstr_t(name),
                                    _bstr_t(namespaceUri), &node)) ||
        node == nullptr)
        _com_issue_error(E_FAIL);
    return IXMLDOMElementPtr(node);
}

// Appends a new fdt element under the parent.
IXMLDOMElementPtr Add(IXMLDOMNodePtr parent, const wchar_t* name)
{
    IXMLDOMDocumentPtr owner;
    parent->get_ownerDocument(&owner);
    IXMLDOMDocument2Ptr document(owner);
    // A document node has no owner document, so the pointer is empty when the parent is the
    // document itself; the parent is then used as the document.
    if (document == nullptr) document = IXMLDOMDocument2Ptr(parent);
    IXMLDOMElementPtr element = NewElement(document, name, FDT_DATATYPES_NAMESPACE);
    IXMLDOMNodePtr appended;
    if (FAILED(parent->appendChild(element, &appended))) _com_issue_error(E_FAIL);
    return element;
}

void Set(IXMLDOMElementPtr element, const wchar_t* name, const std::wstring& value)
{
    if (FAILED(element->setAttribute(_bstr_t(name), _variant_t(XmlSafeText(value).c_str())))) _com_issue_error(E_FAIL);
}

// fdt:EnumeratorEntry with index and name under the parent.
void AddEntry(IXMLDOMNodePtr parent, const std::wstring& index, const std::wstring& name)
{
    IXMLDOMElementPtr entry = Add(parent, L"fdt:EnumeratorEntry");
    Set(entry, L"index", index);
    Set(entry, L"name", name);
}

// Null tells WriteDtmVariable to leave the dataType attribute out.
const wchar_t* DataTypeOf(int32_t type)
{
    switch (type) {
    case EUInt8: case EUInt16: case EUInt24: case EUInt32:
    case EInt8: case EInt16: case EInt24: case EInt32: return L"int";
    case EFloat: return L"float";
    case EDouble: return L"double";
    case EEnum8: return L"enumerator";
    case EBitEnum8: case EBitEnum32: return L"bitEnumerator";
    case EPackedAscii: return L"packedAscii";
    case EAscii: return L"ascii";
    case EDate: return L"date";
    default: return nullptr;
    }
}

// Tests by range, so it relies on the unsigned and the signed integer types each being numbered
// without gaps in the type enumeration. A new type placed inside either range would count as a
// number in export and import alike.
bool IsNumberType(int32_t type)
{
    return (type >= EUInt8 && type <= EUInt32) || (type >= EInt8 && type <= EInt32) || type == EFloat ||
           type == EDouble;
}

std::wstring EngineeringValue(CPrimitiveParameter& parameter)
{
    std::wstring value;
    parameter.GetEngineeringValue(value);
    return value;
}

void WriteRanges(IXMLDOMNodePtr variable, CNumericParameter& numeric)
{
    // The ranges are collected first so that fdt:Ranges is created only when at least one of them
    // counts; otherwise the variable would carry an empty element.
    std::vector<CNumericRange*> counting;
    for (CNumericRange* range = numeric.GetRanges(); range; range = range->GetNext())
        if (IsCountingRange(range->GetLowerLimit(), range->GetUpperLimit())) counting.push_back(range);
    if (counting.empty()) return;
    IXMLDOMElementPtr ranges = Add(variable, L"fdt:Ranges");
    for (CNumericRange* range : counting) {
        // Each counting range with its own limits.
        IXMLDOMElementPtr item = Add(ranges, L"fdt:Range");
        // The nested calls work from the inside out: LowerRange goes under the range, NumberData
        // under LowerRange, and the text into its number attribute. A range open on one side still
        // gets both ends, the unset one showing the type's bound.
        Set(Add(Add(item, L"fdt:LowerRange"), L"fdt:NumberData"), L"number",
            NumericLowerLimitText(numeric, range->GetLowerLimit()));
        Set(Add(Add(item, L"fdt:UpperRange"), L"fdt:NumberData"), L"number",
            NumericUpperLimitText(numeric, range->GetUpperLimit()));
    }
}

// The value child of fdt:Variant; false for a type that is not exported.
bool WriteValue(IXMLDOMElementPtr variant, IXMLDOMElementPtr variable, CPrimitiveParameter& parameter)
{
    // The value type chooses the element and the cast confirms that the object is of the matching
    // class. A mismatch returns false before anything is added to the variant, and the caller then
    // drops the variable.
    const int32_t type = parameter.GetValueType();
    if (IsNumberType(type)) {
        auto* numeric = dynamic_cast<CNumericParameter*>(&parameter);
        if (!numeric) return false;
        IXMLDOMElementPtr number = Add(variant, L"fdt:NumberData");
        std::wstring message;
        // A value that fails its check still appears in the section, as number 0 with statusFlag
        // invalid, so readers can tell it from a real zero.
        if (numeric->CheckValue(message)) {
            Set(number, L"number", EngineeringValue(parameter));
        } else {
            Set(number, L"number", L"0");
            Set(number, L"statusFlag", L"invalid");
        }
        // Written after the unit: kept aside until the caller has added it.
        (void)variable;
        return true;
    }
    if (type == EEnum8) {
        auto* enumeration = dynamic_cast<CEnumParameter*>(&parameter);
        if (!enumeration) return false;
        IXMLDOMElementPtr holder = Add(variant, L"fdt:EnumeratorVariable");
        // The current value stands alone under fdt:Variable, apart from the list of possible
        // values under fdt:EnumeratorEntries. ReceivedText depends on this separation to pick the
        // current index and not a list entry.
        AddEntry(Add(holder, L"fdt:Variable"), EngineeringValue(parameter), enumeration->GetCurrentText());
        IXMLDOMElementPtr entries = Add(holder, L"fdt:EnumeratorEntries");
        for (int32_t i = 0; i < enumeration->GetEnumCount(); ++i) {
            uint32_t value = 0;
            if (enumeration->GetEnumValueAt(i, value)) AddEntry(entries, Decimal(value), enumeration->GetEnumText(value));
        }
        return true;
    }
    if (type == EBitEnum8 || type == EBitEnum32) {
        auto* bits = dynamic_cast<CBitEnumParameter*>(&parameter);
        if (!bits) return false;
        uint32_t value = bits->GetCurrentValue();
        // For the 8-bit type only the low byte selects the text: 0x105 & 0xFF gives 0x05.
        if (type == EBitEnum8) value &= 0xFF;
        IXMLDOMElementPtr holder = Add(variant, L"fdt:BitEnumeratorVariable");
        AddEntry(Add(holder, L"fdt:BitVariable"), EngineeringValue(parameter), bits->GetBitText(value));
        IXMLDOMElementPtr entries = Add(holder, L"fdt:EnumeratorEntries");
        for (int32_t i = 0; i < bits->GetBitCount(); ++i) {
            uint32_t bit = 0;
            // A position without a bit value is skipped, so the list can be shorter than
            // GetBitCount.
            if (bits->GetBitValueAt(i, bit)) AddEntry(entries, Decimal(bit), bits->GetBitText(bit));
        }
        return true;
    }
    if (type == EPackedAscii || type == EAscii) {
        Set(Add(variant, L"fdt:StringData"), L"string", EngineeringValue(parameter));
        return true;
    }
    if (type == EDate) {
        Set(Add(variant, L"fdt:TimeData"), L"time", EngineeringValue(parameter));
        return true;
    }
    return false;
}

void WriteDtmVariable(IXMLDOMNodePtr variables, CParameterBase& base)
{
    IXMLDOMDocumentPtr owner;
    variables->get_ownerDocument(&owner);
    IXMLDOMDocument2Ptr document(owner);
    // The variable is built detached and appended at the very end. A type that is not exported, or
    // an exception halfway, therefore leaves no half-filled element in the document.
    IXMLDOMElementPtr variable = NewElement(document, L"fdt:DtmVariable", FDT_DATATYPES_NAMESPACE);
    Set(variable, L"name", base.GetName());
    IXMLDOMElementPtr variant = Add(Add(variable, L"fdt:Value"), L"fdt:Variant");
    const std::wstring unit = base.GetKind() == KindPrimitive ? base.GetUnit() : std::wstring();
    // Each Add appends at the end, so the order of calls is the order of children: Value, Unit,
    // Ranges, StatusInformation. The entry's index is fixed at 1; only its name carries the unit.
    if (!unit.empty()) AddEntry(Add(Add(Add(variable, L"fdt:Unit"), L"fdt:EnumeratorVariable"), L"fdt:Variable"), L"1", unit);

    bool written = false;
    auto* parameter = dynamic_cast<CPrimitiveParameter*>(&base);
    if (parameter && base.GetKind() == KindPrimitive) {
        written = WriteValue(variant, variable, *parameter);
        if (written && IsNumberType(parameter->GetValueType()))
            if (auto* numeric = dynamic_cast<CNumericParameter*>(parameter)) WriteRanges(variable, *numeric);
        if (const wchar_t* dataType = DataTypeOf(parameter->GetValueType())) Set(variant, L"dataType", dataType);
        if (parameter->GetDataSize() > 0) Set(variant, L"byteLength", Decimal(parameter->GetDataSize()));
    }
    IXMLDOMElementPtr status = Add(variable, L"fdt:StatusInformation");
    // Variables are published as readable but not writable. ReadExportedParameters passes over
    // writeAccess 0, so a section written here and read back unchanged alters nothing in the
    // store.
    Set(status, L"readAccess", L"1");
    Set(status, L"writeAccess", L"0");
    AddEntry(status, L"0", L"");
    if (!written) return;
    IXMLDOMNodePtr appended;
    if (FAILED(variables->appendChild(variable, &appended))) _com_issue_error(E_FAIL);
}

// The text of a received value, by the parameter's value type; false for a type that is not applied.
bool ReceivedText(IXMLDOMNodePtr variable, int32_t type, std::wstring& text, std::wstring& failureMessage)
{
    // The type decides both where the text is looked for and which message is logged if setting it
    // fails. The number path is the loosest: it takes the first fdt:NumberData in document order,
    // which is the value as long as Value stands before Ranges.
    const wchar_t* xpath = nullptr;
    const wchar_t* attribute = nullptr;
    if (IsNumberType(type)) {
        xpath = L".//fdt:NumberData", attribute = L"number", failureMessage = L"Error setting numeric parameter";
    } else if (type == EEnum8) {
        xpath = L".//fdt:Value/fdt:Variant/fdt:EnumeratorVariable/fdt:Variable/fdt:EnumeratorEntry";
        attribute = L"index", failureMessage = L"Error setting enum parameter";
    } else if (type == EBitEnum8 || type == EBitEnum16 || type == EBitEnum32) {
        xpath = L".//fdt:Value/fdt:Variant/fdt:BitEnumeratorVariable/fdt:BitVariable/fdt:EnumeratorEntry";
        attribute = L"index", failureMessage = L"Error setting bit enum parameter";
    } else if (type == EPackedAscii || type == EAscii) {
        xpath = L".//fdt:Value/fdt:Variant/fdt:StringData", attribute = L"string";
        failureMessage = L"Error setting string parameter";
    } else if (type == EDate) {
        xpath = L".//fdt:Value/fdt:Variant/fdt:TimeData", attribute = L"time";
        failureMessage = L"Error setting date parameter";
    } else {
        return false;
    }
    IXMLDOMNodePtr node = SelectOne(variable, xpath);
    // A missing node gives an empty text and still returns true, so it is left to
    // SetFromEngineeringValue to accept or refuse it.
    text = node ? ToWString(CXMLUtilities::GetAttributeValue(node, L"", attribute, false)) : std::wstring();
    return true;
}

} // namespace

bool IsCountingRange(double lower, double upper)
{
    // One set side is enough: 0 to MaxDouble counts, and only -MaxDouble to MaxDouble does not.
    // The comparison is exact, so the markers must arrive unaltered.
    return lower != -CNumericParameter::MaxDouble || upper != CNumericParameter::MaxDouble;
}

static std::wstring LimitText(CNumericParameter& parameter, double limit, double unset, double typeBound)
{
    // An unset limit shows the type's bound, without decimals for integer types; long long also
    // holds the full unsigned 32-bit range.
    if (limit == unset) {
        if (parameter.GetValueType() == EFloat || parameter.GetValueType() == EDouble) return DmFormatDouble(typeBound);
        return DmFormatSigned(static_cast<long long>(typeBound));
    }
    std::wstring text;
    // Limits are held unscaled and multiplied by the factor for display: a limit of 50 with factor
    // 0.1 is formatted from 5.
    parameter.FormatValue(text, limit * parameter.GetFactor());
    return text;
}

std::wstring NumericLowerLimitText(CNumericParameter& parameter, double limit)
{
    return LimitText(parameter, limit, -CNumericParameter::MaxDouble, parameter.GetTypeMinimum());
}

std::wstring NumericUpperLimitText(CNumericParameter& parameter, double limit)
{
    return LimitText(parameter, limit, CNumericParameter::MaxDouble, parameter.GetTypeMaximum());
}

// The pointers are kept but never deleted here, so the objects behind them must outlive the
// service.
CExportServiceBase::CExportServiceBase(ICommonServices* commonServices, CParameters* parameters,
                                       IAuditTrailSink* auditTrailSink, IDTMBaseAccess* dtmBase)
    : m_commonServices(commonServices), m_parameters(parameters), m_auditTrailSink(auditTrailSink), m_dtmBase(dtmBase)
{
}

CExportServiceBase::~CExportServiceBase() = default;

void CExportServiceBase::Log(int level, const std::wstring& message, const std::wstring& details)
{
    LogToDeviceModel(m_commonServices, level, message, details);
}

bool CExportServiceBase::AddExportedParameter(int32_t parameterId)
{
    // The set detects duplicates and the vector keeps the order, so both must change together.
    // Adding 7, 3 and 7 again returns false for the last call and leaves the order 7, 3.
    if (!m_exported.insert(parameterId).second) return false;
    m_exportOrder.push_back(parameterId);
    return true;
}

void CExportServiceBase::WriteExportedVariables(IXMLDOMDocument2* raw)
{
    // Store 1 is addressed by id: the selection belongs to the command worker, which may be parsing replies
    // into the selected store while the frame asks for the parameter document.
    try {
        IXMLDOMDocument2Ptr document(raw);
        if (document == nullptr) return;
        EnsureFdtPrefix(document);
        // The old section goes before the check for an empty list. Repeated writes thus do not
        // pile up sections, and a document loses its section when nothing is exported.
        if (IXMLDOMNodePtr old = SelectOne(document, L"//ExportedVariables")) CXMLUtilities::RemoveXMLElement(old);
        if (m_exportOrder.empty()) return;
        IVirtualMemory* offline = m_parameters->GetVirtualMemory(OfflineMemoryId);

        IXMLDOMNodePtr device = SelectOne(document, L"/FDT/DtmDevice");
        if (device == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CExportServiceBase::WriteExportedVariables"), L"No DtmDevice element",
                                 L"/FDT/DtmDevice");
        IXMLDOMElementPtr root;
        document->get_documentElement(&root);
        BSTR uri = nullptr;
        root->get_namespaceURI(&uri);
        // Passing false hands the string returned by get_namespaceURI over to the wrapper, which
        // frees it. The section is created in the root's namespace, so no differing xmlns
        // declaration is needed on it.
        _bstr_t rootNamespace(uri, false);
        IXMLDOMElementPtr section = NewElement(document, L"ExportedVariables", ToWString(rootNamespace).c_str());
        IXMLDOMNodePtr appended;
        if (FAILED(device->appendChild(section, &appended))) _com_issue_error(E_FAIL);
        IXMLDOMElementPtr variables = NewElement(document, L"fdt:DtmVariables", FDT_DATATYPES_NAMESPACE);
        if (FAILED(section->appendChild(variables, &appended))) _com_issue_error(E_FAIL);
        Set(variables, L"name", L"DTM Variables");

        // Held across the whole loop, so that the values in one section are not mixed with changes
        // made by others under the same lock.
        CAutoLock lock(m_parameters->GetLock());
        for (int32_t id : m_exportOrder) WriteDtmVariable(variables, *offline->GetParameter(id));
    } catch (...) {
        CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CExportServiceBase::WriteExportedVariables"));
        Log(ModelLogError, L"Error during export variables in parameter document.", ToWString(error.GetDetails()));
    }
}

void CExportServiceBase::ReadExportedParameters(IXMLDOMDocument2* raw)
{
    // Declared outside the try block so that the handler can reach them. While the snapshot is
    // still null nothing has been applied, and there is nothing to put back.
    IVirtualMemory* offline = nullptr;
    std::unique_ptr<CStoreSnapshot> before;
    try {
        IXMLDOMDocument2Ptr document(raw);
        if (document == nullptr) return;
        EnsureFdtPrefix(document);
        IXMLDOMNodePtr section = SelectOne(document, L"//ExportedVariables");
        if (section == nullptr) return;
        // Imports belong to the data set (store 1), whichever store is selected; a failure puts its images and
        // the values' state (entered, valid) back, so a document is applied whole or not at all.
        offline = m_parameters->GetVirtualMemory(OfflineMemoryId);
        {
            CAutoLock lock(m_parameters->GetLock());
            before = std::make_unique<CStoreSnapshot>(offline);
        }
        for (const IXMLDOMNodePtr& variable : CXMLUtilities::SelectNodes(section, L".//fdt:DtmVariable")) {
            const std::wstring name = ToWString(CXMLUtilities::GetAttributeValue(variable, L"", L"name", true));
            // An absent writeAccess does not block the import. If present, 1 and true let the
            // variable through, 0, false and an empty text pass it over silently, and anything
            // else, such as yes, fails the whole import.
            const bool hasAccess = SelectOne(variable, L"./fdt:StatusInformation/@writeAccess") != nullptr;
            if (hasAccess) {
                const std::wstring access = ToWString(
                    CXMLUtilities::GetAttributeValue(variable, L"./fdt:StatusInformation", L"writeAccess", true));
                bool writable = false;
                if (access == L"1" || access == L"true")
                    writable = true;
                else if (!(access == L"0" || access == L"false" || access.empty()))
                    throw CBaseException(KAVOR_LOCATION(L"CExportServiceBase::ReadExportedVariable"),
                                         L"Input format is not valid", access.c_str());
                if (!writable) continue;
            }
            int32_t id = 0;
            try {
                id = m_commonServices->GetLookupService()->GetIDForName(name);
            } catch (...) {
                DM_THROW_MESSAGE(L"CExportServiceBase::ReadExportedVariable",
                                 DmLanguageText(L"EXPORT_SERVICE_UNKNOWN_PARAM") + L" " + name);
            }
            // An id that is not in the store and one that yields no primitive parameter are
            // treated alike: both end the import with an error.
            CPrimitiveParameter* parameter = offline->Exists(id) ? offline->GetPrimitiveParameter(id) : nullptr;
            if (!parameter)
                DM_THROW_MESSAGE(L"CExportServiceBase::ReadExportedVariable",
                                 DmLanguageText(L"EXPORT_SERVICE_UNKNOWN_PARAM") + Decimal(static_cast<uint32_t>(id)));
            // The document's write access never overrides the parameter's own handling.
            const int32_t handling = parameter->GetHandling();
            if (handling != HandlingWrite && handling != HandlingReadWrite) {
                // The warning is given only if the document explicitly asked for write access; a
                // variable without the attribute is passed over without a log entry.
                if (hasAccess)
                    Log(ModelLogWarning, L"Imported variable passed over: the parameter cannot be written", name);
                continue;
            }
            std::wstring text, failureMessage;
            if (!ReceivedText(variable, parameter->GetValueType(), text, failureMessage)) {
                Log(ModelLogWarning, L"Imported variable passed over: its type is not applied", name);
                continue;
            }
            std::wstring reason;
            bool set = false;
            try {
                // A value can be refused by an exception or by false with a reason. Both become an
                // exception here, so one refused value undoes those set before it.
                set = parameter->SetFromEngineeringValue(text, reason);
            } catch (const CBaseException& e) {
                DM_THROW_MESSAGE(L"CExportServiceBase::ApplyExportedValue",
                                 DmLanguageText(L"EXPORT_SERVICE_ERROR_SETTING_PARAM") + L" " +
                                     ToWString(e.GetDetails()));
            } catch (...) {
                DM_THROW_MESSAGE(L"CExportServiceBase::ApplyExportedValue",
                                 DmLanguageText(L"EXPORT_SERVICE_ERROR_SETTING_PARAM_UNKNOWN_REASON"));
            }
            if (!set) {
                Log(ModelLogError, failureMessage, reason);
                DM_THROW_MESSAGE(L"CExportServiceBase::ReadExportedVariable", reason);
            }
        }
    } catch (...) {
        CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CExportServiceBase::ReadExportedParameters"));
        // A failing restore is only logged, so the caller still receives the error that stopped
        // the import.
        if (before && offline) {
            try {
                CAutoLock lock(m_parameters->GetLock());
                before->Restore(offline);
            } catch (...) {
                DM_LOG_CURRENT_EXCEPTION(L"CExportServiceBase::ReadExportedParameters");
            }
        }
        DmLog(LOG_LEVEL_ERROR, L"", ToWString(error.GetTrace()), ToWString(error.GetMessage()),
              ToWString(error.GetDetails()));
        error.Rethrow(KAVOR_LOCATION(L"CExportServiceBase::ReadExportedParameters"));
    }
}

// Import and export are inherited unchanged; only the creation argument and the communication
// pointer are kept in addition.
CHARTExportService::CHARTExportService(ICommonServices* commonServices, CParameters* parameters,
                                       IAuditTrailSink* auditTrailSink, IDTMBaseAccess* dtmBase,
                                       int32_t creationArgument, ICommandBasedCommunication* communication)
    : CExportServiceBase(commonServices, parameters, auditTrailSink, dtmBase), m_creationArgument(creationArgument),
      m_communication(communication)
{
}
