/*
 * Turns one parameter of the store into a ControlData XML element for the user interface, with its
 * identity, texts, value, limits or choices, and state. A description starts from a template; the
 * attributes common to primitives come first, then those of the value type, and last the enabled,
 * available and error state, which may overwrite earlier ones. The parameter type is derived
 * separately from the kind and value type. The describing helpers use the store unchecked, so they
 * rely on GetParameterDescription, which tests it for null first and turns exceptions into the
 * empty element.
 */
#include "DeviceModel/ui/ParameterDescriptionBuilder.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/DateTimeParameters.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/parameters/IndexParameters.h"
#include "DeviceModel/parameters/NumericParameter.h"
#include "DeviceModel/parameters/StringParameters.h"
#include "DeviceModel/parameters/ValueWrapper.h"
#include "DeviceModel/parameters/VirtualMemory.h"
#include "DeviceModel/services/DirectoryHelper.h"
#include "DeviceModel/ui/SharedUITags.h"
#include "DeviceModel/ui/UIDocuments.h"

#include "foundation/Conversions.h"
#include "foundation/XMLUtilities.h"

#include <cstdio>
#include <ctime>

namespace {

// Holds the defaults for attributes that a later step may leave alone: enabled, for instance,
// stays 1 unless the handling or the caller lowers it.
const wchar_t kTemplate[] =
    L"<ControlData tag='' name='' label='' value='' unit='' dynamic='0' available='1' enabled='1' modified='0'/>";
const wchar_t kEmpty[] = L"<ControlData />";
constexpr uint16_t W = CValueWrapper::WholeValue;

// Replaces the value of an attribute the element has, else appends the attribute after the others.
void Set(IXMLDOMElementPtr element, const wchar_t* name, const std::wstring& value)
{
    const HRESULT result = element->setAttribute(_bstr_t(name), _variant_t(value.c_str()));
    if (FAILED(result)) _com_issue_error(result);
}

std::wstring Unsigned(uint32_t value) { return std::to_wstring(value); }

std::wstring HandlingName(int32_t handling)
{
    switch (handling) {
    case HandlingRead: return L"ParameterHandlingRead";
    case HandlingWrite: return L"ParameterHandlingWrite";
    case HandlingReadWrite: return L"ParameterHandlingBoth";
    default: return L"ParameterHandlingNone";
    }
}

// The range tests rely on the order of the value type constants: a type inserted inside a range
// counts as numeric at once.
bool IsNumericType(int32_t type)
{
    return (type >= EUInt8 && type <= EUInt32) || (type >= EInt8 && type <= EInt32) || type == EFloat ||
           type == EDouble;
}

} // namespace

// Class 0 and any other class outside 1 to 7 give "ok".
std::wstring BitStatusWord(int32_t statusClass)
{
    switch (statusClass) {
    case 1: return L"warning";
    case 2: return L"error";
    case 3: return L"normal";
    case 4: return L"maintenance_required";
    case 5: return L"out_of_specification";
    case 6: return L"function_check";
    case 7: return L"failure";
    default: return L"ok";
    }
}

CParameterDescriptionBuilder::CParameterDescriptionBuilder(IVirtualMemory* store) : m_store(store) {}

CParameterDescriptionBuilder::~CParameterDescriptionBuilder() = default;

// Adds nothing, so a type without a branch in DescribeValueType keeps just the attributes
// DescribePrimitive has written.
void CParameterDescriptionBuilder::DescribeCustomValueType(CParameterBase*, IXMLDOMElementPtr) {}

int32_t CParameterDescriptionBuilder::GetCustomParameterType(CParameterBase*) { return UIParameterCustom; }

// Without a store the answer is custom; an id the store does not know gives the same answer as a
// collection, so the result alone does not tell the two apart.
int32_t CParameterDescriptionBuilder::GetParameterType(int32_t parameterId)
{
    if (!m_store) return UIParameterCustom;
    CParameterBase* parameter = m_store->GetParameter(parameterId);
    if (!parameter) return UIParameterNotSingleValue;
    const int32_t kind = parameter->GetKind();
    if (kind == KindPrimitive) {
        auto* primitive = static_cast<CPrimitiveParameter*>(parameter);
        const int32_t type = primitive->GetValueType();
        if (IsNumericType(type)) return UIParameterNumeric;
        if (type >= EPackedAscii && type <= EOctetString) return UIParameterString;
        if ((type >= EIndex8 && type <= EIndex32) || (type >= EEnum8 && type <= EEnum32)) return UIParameterEnumeration;
        if (type >= EBitEnum8 && type <= EBitEnum32) return UIParameterBitEnumeration;
        if (type >= EDate && type <= ECustomDate) return UIParameterDateTime;
        return GetCustomParameterType(parameter);
    }
    // Relies on the order of the kind constants: the other kinds up to KindCollection have no
    // single value, and those after it are custom.
    return kind <= KindCollection ? UIParameterNotSingleValue : UIParameterCustom;
}

CUIAvailability CParameterDescriptionBuilder::GetAvailability(CParameterBase* parameter)
{
    CUIAvailability result;
    if (!parameter) return result;
    const bool online = m_store && m_store->IsOnline();
    auto* primitive = parameter->GetKind() == KindPrimitive ? dynamic_cast<CPrimitiveParameter*>(parameter) : nullptr;
    if (primitive) result.modified = !primitive->GetValueWrapper()->IsUnchanged();
    // Age matters only for a device parameter while the store is online; offline, an old time
    // stamp does not make the value unavailable.
    if (parameter->IsDeviceParameter() && online) {
        // The signed subtraction gives a time stamp ahead of the clock a negative age, which
        // passes as fresh. With a limit of 60, an age of 60 is still available and 61 is not.
        const long long age =
            static_cast<long long>(std::time(nullptr)) - static_cast<long long>(parameter->GetTimeStamp());
        if (age > static_cast<long long>(m_maxValueAge)) result.available = false;
    }
    if (primitive && primitive->IsVisible()) {
        if (!primitive->IsValueValid() && online) result.available = false;
        // Must follow both tests that clear the flag: a visible write-only parameter stays
        // available however old or invalid its value is.
        if (primitive->GetHandling() == HandlingWrite) result.available = true;
        std::wstring message;
        bool passed;
        // Numeric parameters are checked by CheckValue in place of Validate, so the message here
        // can differ from the one DescribePrimitive obtains.
        if (auto* numeric = dynamic_cast<CNumericParameter*>(primitive))
            passed = numeric->CheckValue(message);
        else
            passed = primitive->Validate(message);
        if (!passed) {
            result.checkFailed = true;
            result.message = message;
        }
    }
    return result;
}

std::wstring CParameterDescriptionBuilder::GetParameterDescription(int32_t parameterId, int32_t& parameterType)
{
    // The literal true below selects the bool overload, since it cannot bind to the int32_t
    // reference; passing an int32_t variable there would call this method again.
    parameterType = GetParameterType(parameterId);
    return GetParameterDescription(parameterId, true);
}

std::wstring CParameterDescriptionBuilder::GetParameterDescription(int32_t parameterId, bool enabled)
{
    std::wstring result = kEmpty;
    // The result is assigned only once the element is complete and is reset in the handler, so a
    // caller never receives a half-filled description.
    try {
        if (!m_store) return result;
        CParameterBase* parameter = m_store->GetParameter(parameterId);
        if (!parameter) return result;

        IXMLDOMDocument2Ptr document = LoadUIText(kTemplate, false);
        IXMLDOMNodePtr node;
        document->selectSingleNode(_bstr_t(L"//ControlData"), &node);
        IXMLDOMElementPtr element(node);
        // A failed search leaves the pointer null; raising here leads to the handler below instead
        // of a call through null.
        if (element == nullptr) _com_issue_error(E_POINTER);

        // Kinds other than primitive and image keep the empty name and value of the template and
        // receive only the state attributes.
        const int32_t kind = parameter->GetKind();
        if (kind == KindPrimitive)
            DescribePrimitive(parameter, element);
        else if (kind == KindImage)
            DescribeImage(parameter, element);
        // Can only lower the attribute: passing true does not undo the 0 that DescribePrimitive
        // writes for read-only handling.
        if (!enabled) Set(element, L"enabled", L"0");

        const CUIAvailability availability = GetAvailability(parameter);
        Set(element, L"available", availability.available ? L"1" : L"0");
        // Replaces any semanticError DescribePrimitive wrote. GetAvailability checks only visible
        // parameters, so a hidden one keeps the earlier text.
        if (availability.checkFailed) Set(element, L"semanticError", availability.message);
        // Has to come after the describing steps, which write the value, so that a write-only
        // parameter shows none. The kind test comes first because the cast is valid only for
        // primitives.
        if (kind == KindPrimitive && static_cast<CPrimitiveParameter*>(parameter)->GetHandling() == HandlingWrite)
            Set(element, L"value", std::wstring());  // not L"": GCC 12 at -O2 warns falsely (-Warray-bounds)
        result = ToWString(CXMLUtilities::GetXML(element));
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CParameterDescriptionBuilder::GetParameterDescription");
        result = kEmpty;
    }
    return result;
}

void CParameterDescriptionBuilder::DescribePrimitive(CParameterBase* parameter, IXMLDOMElementPtr element)
{
    auto* primitive = static_cast<CPrimitiveParameter*>(parameter);
    // The cast makes a negative id appear as its unsigned 32-bit value: -1 is written as
    // 4294967295.
    const std::wstring id = Unsigned(static_cast<uint32_t>(parameter->GetId()));
    Set(element, L"tag", id);
    Set(element, L"parameterID", id);
    Set(element, L"name", parameter->GetName());
    Set(element, L"label", DmLanguageText(primitive->GetLabel()));
    std::wstring value;
    primitive->GetEngineeringValue(value);
    Set(element, L"value", value);
    Set(element, L"unit", primitive->GetUnit());
    const std::wstring help = primitive->GetHelp();
    if (!help.empty()) Set(element, L"tooltip", DmLanguageText(help));
    Set(element, L"modified", primitive->GetValueWrapper()->IsUnchanged() ? L"0" : L"1");
    if (primitive->IsDynamic() && m_store->IsOnline()) Set(element, L"refreshing", L"1");
    std::wstring message;
    // A failure without a message writes no attribute here; GetAvailability may still report it
    // later, even with an empty text.
    if (!primitive->Validate(message) && !message.empty()) Set(element, L"semanticError", message);
    Set(element, L"handling", HandlingName(primitive->GetHandling()));
    if (primitive->GetHandling() == HandlingRead) Set(element, L"enabled", L"0");
    Set(element, L"visible", primitive->IsVisible() ? L"1" : L"0");
    Set(element, L"valueType", GetValueTypeName(primitive->GetValueType()));
    // Runs after the common attributes because the date and time branches write the value
    // attribute again.
    DescribeValueType(parameter, element);
}

void CParameterDescriptionBuilder::DescribeImage(CParameterBase* parameter, IXMLDOMElementPtr element)
{
    auto* image = dynamic_cast<CImageParameter*>(parameter);
    // Written before the type test, so an image-kind parameter of another class is still
    // identified by its tag.
    Set(element, L"tag", Unsigned(static_cast<uint32_t>(parameter->GetId())));
    if (!image) return;
    const std::wstring path = DmLanguageText(image->GetImagePath());
    Set(element, L"imagePath", ToWString(CDirectoryHelper::GetAbsolutePath(_bstr_t(path.c_str()))));
}

void CParameterDescriptionBuilder::DescribeValueType(CParameterBase* parameter, IXMLDOMElementPtr element)
{
    auto* primitive = static_cast<CPrimitiveParameter*>(parameter);
    const int32_t type = primitive->GetValueType();
    CSharedUITags tags;
    if (IsNumericType(type)) {
        auto* numeric = dynamic_cast<CNumericParameter*>(primitive);
        // Here and in the branches below, a class that does not match the value type ends the step
        // early and leaves the common attributes as the whole description.
        if (!numeric) return;
        Set(element, L"min", numeric->GetMinimumText());
        Set(element, L"max", numeric->GetMaximumText());
        const CNumericOptions& options = numeric->GetOptions();
        const std::wstring format =
            !options.GetEditFormat().empty() ? options.GetEditFormat() : options.GetDisplayFormat();
        if (!format.empty()) Set(element, L"editFormat", format);
    } else if (type >= EPackedAscii && type <= EOctetString) {
        auto* text = dynamic_cast<CStringParameter*>(primitive);
        if (!text) return;
        const uint32_t length = text->GetLength();
        // An octet string doubles its length: 8 is written as 16, while the other string types
        // write 8.
        Set(element, L"stringLength", Unsigned(type == EOctetString ? length * 2 : length));
    } else if (type >= EIndex8 && type <= EIndex32) {
        auto* index = dynamic_cast<IIndexParameter*>(primitive);
        if (index) {
            // If the id does not lead to an index array, the element gets no choices but still a
            // selectedIndex.
            auto* array = dynamic_cast<CHARTIndexArray*>(m_store->GetParameterUnchecked(index->GetIndexedArrayId()));
            if (array)
                for (const CHARTIndexArray::ArrayElement& entry : array->GetElements())
                    tags.AddChoice(element, DmLanguageText(entry.label),
                                   Unsigned(static_cast<uint32_t>(entry.indexValue)));
        }
        CValueWrapper* wrapper = primitive->GetValueWrapper();
        uint32_t raw = 0;
        switch (type) {
        case EIndex8: raw = wrapper->GetUInt8(W); break;
        case EIndex16: raw = wrapper->GetUInt16(W); break;
        default: raw = wrapper->GetUInt32(W); break;
        }
        // This is the stored index value, the same number the choices carry, and not a position in
        // the list: with elements 10 and 20, a stored 20 writes 20, not 1.
        Set(element, L"selectedIndex", Unsigned(raw));
    } else if (type >= EEnum8 && type <= EEnum32) {
        auto* enumeration = dynamic_cast<CEnumParameter*>(primitive);
        if (!enumeration) return;
        const int32_t count = enumeration->GetEnumCount();
        for (int32_t i = 0; i < count; ++i) {
            uint32_t value = 0;
            // A position whose value cannot be read is skipped, so there can be fewer choices than
            // GetEnumCount reports.
            if (!enumeration->GetEnumValueAt(i, value)) continue;
            tags.AddChoice(element, DmLanguageText(enumeration->GetEnumText(value)), Unsigned(value));
        }
        // Unlike the index branch, this takes GetCurrentIndex and not the raw value;
        // std::to_wstring keeps a minus sign that Unsigned would lose.
        Set(element, L"selectedIndex", std::to_wstring(enumeration->GetCurrentIndex()));
    } else if (type >= EBitEnum8 && type <= EBitEnum32) {
        auto* bits = dynamic_cast<CBitEnumParameter*>(primitive);
        if (!bits) return;
        const int32_t count = bits->GetBitCount();
        for (int32_t i = 0; i < count; ++i) {
            // The bit's value, not its position i, is the key for its text, help and status class.
            const uint32_t value = bits->GetBitValue(i);
            const std::wstring help = bits->GetBitHelp(value);
            tags.AddBitEnumerator(element, DmLanguageText(bits->GetBitText(value)), value,
                                  help.empty() ? std::wstring() : DmLanguageText(help),
                                  BitStatusWord(bits->GetBitStatusClass(value)));
        }
    } else if (type == EDate) {
        // Replaces the engineering value with year-month-day, padded with zeros: year 2024, month
        // 3 and day 7 give 2024-03-07.
        CValueWrapper* wrapper = primitive->GetValueWrapper();
        wchar_t text[32];
        std::swprintf(text, 32, L"%04d-%02d-%02d", static_cast<int>(wrapper->GetYear(W)),
                      static_cast<int>(wrapper->GetMonth(W)), static_cast<int>(wrapper->GetDay(W)));
        Set(element, L"value", text);
    } else if (type == ETime || type == ECustomDate) {
        // Writes the engineering value again; the branch also keeps these two types away from
        // DescribeCustomValueType.
        std::wstring value;
        primitive->GetEngineeringValue(value);
        Set(element, L"value", value);
    } else {
        DescribeCustomValueType(parameter, element);
    }
}
