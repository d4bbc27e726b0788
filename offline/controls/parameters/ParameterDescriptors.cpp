/*
 * Fills the typed descriptors from a ControlData node. The constructors call Initialize, which
 * runs the common parse and ends in the ReadKind of the class; a later Load takes the same path
 * over the same object, so the readers that collect lists clear them first. Limits and string
 * length fall back to defaults on an error, an enumeration keeps what it had read, and a bit
 * enumeration lets the error out. Dates and times are taken from the common value text, in the
 * form its value type calls for.
 */
#include "controls/parameters/ParameterDescriptors.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/Conversions.h"
#include "views/UIHelpers.h"

namespace {

// The child elements of the first node the XPath selects in the node's document; none when it selects nothing.
IXMLDOMNodeListPtr ChildrenOfFirst(IXMLDOMNode* node, const wchar_t* xpath, const wchar_t* childName,
                                   IXMLDOMNodePtr* parent = nullptr)
{
    IXMLDOMNodePtr first;
    // A failed or empty query gives a null list, which ForEach treats as no items.
    if (FAILED(node->selectSingleNode(_bstr_t(xpath), &first)) || !first) return nullptr;
    IXMLDOMNodeListPtr children;
    // A bare element name matches direct children only, so elements nested deeper are not
    // collected.
    HRESULT hr = first->selectNodes(_bstr_t(childName), &children);
    if (FAILED(hr)) _com_issue_error(hr);
    // Set only after both queries have succeeded, so a parent that is still null tells ReadArray
    // that the element is absent.
    if (parent) *parent = first;
    return children;
}

template <class Visit>
void ForEach(IXMLDOMNodeList* list, Visit visit)
{
    if (!list) return;
    // The count stays 0 when get_length fails, and the loop then does nothing.
    long count = 0;
    list->get_length(&count);
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr item;
        HRESULT hr = list->get_item(i, &item);
        if (FAILED(hr)) _com_issue_error(hr);
        // The visitor gets a borrowed pointer; item releases its reference at the end of each
        // pass.
        if (item) visit(item.GetInterfacePtr());
    }
}

const wchar_t* Chars(const _bstr_t& text)
{
    // A _bstr_t without text can convert to a null pointer, which swscanf and wcstoll must not
    // get.
    return text.length() ? static_cast<const wchar_t*>(text) : L"";
}

}  // namespace

// --- Numbers -------------------------------------------------------------------------------------------------

CNumericParameterDescriptor::CNumericParameterDescriptor(long context, long parameterId, IParameterAccess* access,
                                                         const _bstr_t& text)
    : CParameterDescriptor(parameterId, access)
{
    // The member defaults are set before this body runs, so they cannot overwrite what Initialize
    // reads.
    Initialize(context, text);
}

void CNumericParameterDescriptor::ReadLimits(IXMLDOMNode* node)
{
    try {
        maximum_ = SelectNodeValue(node, L"./@max", L"");
        minimum_ = SelectNodeValue(node, L"./@min", L"");
    } catch (...) {
        // Both limits are reset together, so a failed read cannot leave a new maximum beside an
        // old minimum.
        maximum_ = L"";
        minimum_ = L"";
    }
}

// --- Strings ---------------------------------------------------------------------------------------------------

CStringParameterDescriptor::CStringParameterDescriptor(long context, long parameterId, IParameterAccess* access,
                                                       const _bstr_t& text)
    : CParameterDescriptor(parameterId, access)
{
    Initialize(context, text);
}

void CStringParameterDescriptor::ReadStringLength(IXMLDOMNode* node)
{
    // 80 is the code of "epackedascii"; during a parse ReadValueType has already set it.
    packedAscii_ = valueType_ == 80;
    try {
        stringLength_ = static_cast<int>(CConversions::to_long(SelectNodeValue(node, L"./@stringLength", L""), 10));
    } catch (...) {
        // Without this reset, a length from an earlier load would survive a failed conversion.
        stringLength_ = -1;
    }
}

// --- Enumerations -------------------------------------------------------------------------------------------

CEnumParameterDescriptor::CEnumParameterDescriptor(long context, long parameterId, IParameterAccess* access,
                                                   const _bstr_t& text)
    : CParameterDescriptor(parameterId, access), descriptionText_(text)
{
    // descriptionText_ keeps the text passed in; a text fetched by Initialize or by a later Load
    // is not stored there.
    Initialize(context, text);
}

void CEnumParameterDescriptor::ParseDescription(const _bstr_t& text)
{
    // Only parsing is covered: a failed fetch in Load comes before this call and still raises. If
    // the tag of the third Choice fails to convert, the first two stay and the rest are not read.
    try {
        CParameterDescriptor::ParseDescription(text);
    } catch (...) {
    }
}

void CEnumParameterDescriptor::ReadChoices(IXMLDOMNode* node)
{
    captions_.clear();
    tooltips_.clear();
    entries_.clear();
    // An error here ends the read with the lists already empty.
    selectedIndex_ = CConversions::to_ulong(SelectNodeValue(node, L"./@selectedIndex", L"0"), 10);
    IXMLDOMNodeListPtr choices = ChildrenOfFirst(node, L"//ChoiceCollection", L"Choice");
    ForEach(choices, [this](IXMLDOMNode* choice) {
        _bstr_t caption = SelectNodeValue(choice, L"./@caption", L"");
        _bstr_t tooltip = SelectNodeValue(choice, L"./@tooltip", L"");
        // The tag is converted before anything is stored, so a bad one adds no partial entry.
        unsigned int value = CConversions::to_ulong(SelectNodeValue(choice, L"./@tag", L""), 10);
        // Two Choices with tag 3 leave one caption here, the later one, but two items in entries_.
        captions_[value] = caption;
        tooltips_[value] = tooltip;
        entries_.push_back(EnumEntry{caption, tooltip, value});
    });
}

_bstr_t CEnumParameterDescriptor::GetValueCaption()
{
    const unsigned int value = CConversions::to_ulong(value_, 10);
    // The lookup inserts an empty caption for a value without a Choice, so this call can add an
    // entry to the map that GetCaptions returns.
    _bstr_t& caption = captions_[value];
    if (caption.length() == 0) caption = L"";
    return caption;
}

// --- Bit enumerations ---------------------------------------------------------------------------------------

CBitEnumParameterDescriptor::CBitEnumParameterDescriptor(long context, long parameterId, IParameterAccess* access,
                                                         const _bstr_t& text)
    : CParameterDescriptor(parameterId, access)
{
    Initialize(context, text);
}

void CBitEnumParameterDescriptor::ReadBitEnumerators(IXMLDOMNode* node)
{
    labels_.clear();
    tooltips_.clear();
    entries_.Clear();
    IXMLDOMNodeListPtr bits = ChildrenOfFirst(node, L"//BitEnumeratorList", L"BitEnumerator");
    ForEach(bits, [this](IXMLDOMNode* bit) {
        _bstr_t label = SelectNodeValue(bit, L"./@label", L"");
        _bstr_t tooltip = SelectNodeValue(bit, L"./@tooltip", L"");
        // A conversion error leaves through the constructor or Load, because this class does not
        // catch parse errors as the enumeration does.
        unsigned int value = CConversions::to_ulong(SelectNodeValue(bit, L"./@value", L""), 10);
        labels_[value] = label;
        tooltips_[value] = tooltip;
        // The entry holds the mask as a signed int with the same bits: 2147483648 is stored as
        // -2147483648, while the maps keep it unsigned.
        entries_.Add(CBitEnumerator(label, tooltip, static_cast<int>(value)));
    });
}

// --- Value arrays -------------------------------------------------------------------------------------------

CFFValueArrayParameterDescriptor::CFFValueArrayParameterDescriptor(long context, long parameterId,
                                                                   IParameterAccess* access, const _bstr_t& text)
    : CParameterDescriptor(parameterId, access), descriptionText_(text), context_(context)
{
    Initialize(context, text);
}

void CFFValueArrayParameterDescriptor::ReadArray(IXMLDOMNode* node)
{
    elements_.clear();
    IXMLDOMNodePtr array;
    // std::addressof passes the smart pointer itself, because _com_ptr_t overloads & to give the
    // address of the raw interface pointer.
    IXMLDOMNodeListPtr items = ChildrenOfFirst(node, L"//FFValueArray", L"ArrayElement", std::addressof(array));
    // Without an FFValueArray the element list is empty, while the two type names keep their
    // earlier texts.
    if (!array) return;
    elementType_ = SelectNodeValue(array, L"./@elementType", L"");
    valueTypeName_ = SelectNodeValue(array, L"./@valueType", L"");
    ForEach(items, [this](IXMLDOMNode* item) {
        // Index and value stay texts, so an element that is not a number raises nothing here.
        elements_.push_back(FFValueArrayElement{SelectNodeValue(item, L"./@index", L""),
                                                SelectNodeValue(item, L"./@value", L""),
                                                SelectNodeValue(item, L"./@description", L"")});
    });
}

// --- Dates and times ------------------------------------------------------------------------------------------

void CDateOrTimeParameterDescriptor::ReadKind(IXMLDOMNode*)
{
    // Time (91) and duration (103) share the number-pair form. With any other type, such as 0, the
    // fields keep their values.
    switch (valueType_) {
    case 90: ReadDate(value_); break;
    case 91:
    case 103: ReadNumberPair(value_); break;
    case 101: ReadTimeValue(value_); break;
    case 102: ReadDateAndTime(value_); break;
    default: break;
    }
}

void CDateOrTimeParameterDescriptor::ReadDate(const _bstr_t& text)
{
    int year = 0, month = 0, day = 0;
    // All three numbers must be read before a field changes: "2024-03-15" gives 2024, 3 and 15,
    // while "2024-03" gives only two and is ignored.
    if (std::swscanf(Chars(text), L"%04d-%02d-%02d", &year, &month, &day) != 3) return;
    year_ = static_cast<std::int16_t>(year);
    month_ = static_cast<std::uint8_t>(month);
    day_ = static_cast<std::uint8_t>(day);
}

void CDateOrTimeParameterDescriptor::ReadNumberPair(const _bstr_t& text)
{
    int first = 0, second = 0;
    // "5000-12" gives 5000 and 12; "5000" alone changes nothing.
    if (std::swscanf(Chars(text), L"%d-%d", &first, &second) != 2) return;
    firstNumber_ = first;
    secondNumber_ = second;
}

void CDateOrTimeParameterDescriptor::ReadTimeValue(const _bstr_t& text)
{
    // This reader stores a result for any text: "123abc" gives 123, a text without a leading
    // number gives 0, and an overflow gives the nearest 64-bit limit.
    timeValue_ = static_cast<std::int64_t>(std::wcstoll(Chars(text), nullptr, 10));
}

void CDateOrTimeParameterDescriptor::ReadDateAndTime(const _bstr_t& text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0, first = 0, last = 0;
    // All nine numbers are required. "2024-03-15 08:05:30.250 1 0" puts 250 into firstNumber_ as
    // the milliseconds, and 1 and 0 into the two flags.
    if (std::swscanf(Chars(text), L"%04d-%02d-%02d %02d:%02d:%02d.%03d %01d %01d", &year, &month, &day, &hour,
                     &minute, &second, &milliseconds, &first, &last) != 9)
        return;
    year_ = static_cast<std::int16_t>(year);
    month_ = static_cast<std::uint8_t>(month);
    day_ = static_cast<std::uint8_t>(day);
    hour_ = hour;
    minute_ = minute;
    second_ = second;
    firstNumber_ = milliseconds;
    firstFlag_ = first;
    secondFlag_ = last;
}
