/*
 * Holds the declared entries of enumerations and bit enumerations and moves their numeric values
 * between text and the parameter's wrapper. The byte width given to the constructor picks the
 * wrapper and bounds what may be declared, set as default or written. Both families share the
 * helpers for lookup, parsing and writing, but differ in what they accept: text entry for an
 * enumeration must match a declared entry, while a bit enumeration takes any number that fits its
 * bytes. Entries have to be added before text entry on an enumeration can succeed.
 */
#include "DeviceModel/parameters/EnumParameters.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/ValueWrapper.h"

#include <memory>
#include <stdexcept>

namespace {

constexpr uint16_t W = CValueWrapper::WholeValue;

// Gives 0xFF, 0xFFFF and 0xFFFFFF for 1, 2 and 3 bytes. Four bytes are handled apart because
// shifting a 32-bit number by 32 is undefined.
uint32_t MaskOf(uint32_t width) { return width >= 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1); }

std::unique_ptr<CValueWrapper> UnsignedWrapper(uint32_t width, int32_t id, IVirtualMemory* store)
{
    switch (width) {
    case 1: return std::make_unique<CUInt8ValueWrapper>(id, store);
    case 2: return std::make_unique<CUInt16ValueWrapper>(id, store);
    case 3: return std::make_unique<CUInt24ValueWrapper>(id, store);
    default: return std::make_unique<CUInt32ValueWrapper>(id, store);
    }
}

// The largest number an enumeration's text entry may give: 8 bits up to 255, 16 bits up to 65535, wider ones up
// to 32 bits (a larger 24-bit number matches no entry and is refused as undefined).
uint32_t EntryMaximum(uint32_t width) { return width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFFu; }

// A value the value's bytes cannot hold is refused (it would be stored cut to its low bytes).
void CheckFits(uint32_t width, uint32_t value)
{
    if (value > MaskOf(width)) throw std::range_error(DmErrorText(L"EDMERROR_ENGINEERING_VALUE_OUT_OF_RANGE"));
}

// The width here must be the one the wrapper was built with. Three bytes go through the 32-bit
// setter, and CheckFits has by then made sure that the top byte is zero.
void WriteValue(CValueWrapper& wrapper, uint32_t width, uint32_t value)
{
    CheckFits(width, value);
    switch (width) {
    case 1: wrapper.SetUInt8(static_cast<uint8_t>(value), W); break;
    case 2: wrapper.SetUInt16(static_cast<uint16_t>(value), W); break;
    default: wrapper.SetUInt32(value, W); break;
    }
}

// The first entry (or bit) with the value; null when none has it.
template <class Entries> auto FindEntry(Entries& entries, uint32_t value) -> decltype(&entries.front())
{
    // Compares the whole number, not single bits: with bits 1 and 2 declared, a search for 3 finds
    // nothing. Of duplicates, the first added wins. The pointer is good only until the list
    // changes.
    for (auto& entry : entries)
        if (entry.GetValue() == value) return &entry;
    return nullptr;
}

// The marker text stands in for a missing entry; CEnumParameter::SetFromEngineeringValue compares
// against this same text, so the two must change together.
std::wstring TextOf(const CPossibleEnumValue* entry) { return entry ? entry->GetText() : L"UNKNOWN_VALUE"; }
std::wstring HelpOf(const CPossibleEnumValue* entry) { return entry ? entry->GetHelp() : L"UNKNOWN_VALUE"; }

// The value of the entry at the index; false when the index is outside the list.
bool ValueAt(const std::vector<CPossibleEnumValue>& entries, int32_t index, uint32_t& value)
{
    // The negative test comes before the cast, which would turn -1 into a huge index. The output
    // is left untouched on failure.
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) return false;
    value = entries[index].GetValue();
    return true;
}

// The common start of both families' text entry: false with the message when the text is empty or no number.
bool ParseEntry(const std::wstring& text, uint32_t maximum, uint32_t& value, std::wstring& error)
{
    if (text.empty()) {
        error = DmLanguageText(L"ENUMPARAMETER_EMPTY_STRING");
        return false;
    }
    try {
        // The conversion reports bad input by throwing; it is caught here so that text entry can
        // answer with false and a message.
        value = DmToULong(text, maximum);
    } catch (const std::exception&) {
        error = DmLanguageText(L"ENUMPARAMETER_INVALID_VALUE");
        return false;
    }
    return true;
}

} // namespace

// ---- enumerations ----

CEnumParameter::CEnumParameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType,
                               uint32_t width)
    : CPrimitiveParameter(name, store, id, valueType), m_width(width)
{
    SetKeepByteOrder(false);
    SetValueWrapper(UnsignedWrapper(width, id, store));
}

void CEnumParameter::AddEntry(uint32_t value, const std::wstring& text, const std::wstring& help)
{
    // Bits beyond the width are cut off, so 0x1FF in an 8-bit enumeration is stored as 0xFF. Every
    // entry therefore fits, and ApplyDefaultValue can write the first one without a range error.
    m_entries.emplace_back(value & MaskOf(m_width), text, help);
}

void CEnumParameter::ClearEnumValues() { m_entries.clear(); }

std::wstring CEnumParameter::GetEnumText(uint32_t value) { return TextOf(FindEntry(m_entries, value)); }
std::wstring CEnumParameter::GetEnumHelp(uint32_t value) { return HelpOf(FindEntry(m_entries, value)); }

uint32_t CEnumParameter::GetCurrentValue() { return GetValueWrapper()->GetUInt32(W); }
std::wstring CEnumParameter::GetCurrentText() { return GetEnumText(GetCurrentValue()); }
std::wstring CEnumParameter::GetCurrentHelp() { return GetEnumHelp(GetCurrentValue()); }

bool CEnumParameter::IsDefinedValue(uint32_t value) { return FindEntry(m_entries, value) != nullptr; }

// Gives 0 both for the first entry and when no entry matches; IsDefinedValue tells the two apart.
int32_t CEnumParameter::GetCurrentIndex()
{
    const uint32_t value = GetCurrentValue();
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].GetValue() == value) return static_cast<int32_t>(i);
    return 0;
}

int32_t CEnumParameter::GetEnumCount() { return static_cast<int32_t>(m_entries.size()); }

// Only remembers the number, and ApplyDefaultValue writes it later. It throws when the number
// exceeds the width, but does not require a declared entry.
void CEnumParameter::SetDefaultValue(uint32_t value)
{
    CheckFits(m_width, value);
    m_default = value;
    m_hasDefault = true;
}

void CEnumParameter::SetControlType(int32_t kind) { m_controlType = kind; }

void CEnumParameter::GetOptionLayout(bool& horizontal, int32_t& itemsPerLine) const
{
    horizontal = m_horizontal;
    itemsPerLine = m_itemsPerLine;
}

bool CEnumParameter::GetEnumValueAt(int32_t index, uint32_t& value) { return ValueAt(m_entries, index, value); }

// Checks the width only, so code may write a number that no entry declares; the check against the
// list belongs to text entry.
void CEnumParameter::SetValue(uint32_t value) { WriteValue(*GetValueWrapper(), m_width, value); }

// Gives the wrapper's own string for the number; the entry's text comes from GetCurrentText.
void CEnumParameter::GetEngineeringValue(std::wstring& value) { value = GetValueWrapper()->GetString(W); }

// Three refusals have their own messages: empty text, text that is no usable number, and a number
// without an entry. In an 8-bit enumeration with entries 0 and 1, "7" parses but is refused as not
// defined. The value is written only after all of them have passed.
bool CEnumParameter::SetFromEngineeringValue(const std::wstring& text, std::wstring& error)
{
    uint32_t value = 0;
    if (!ParseEntry(text, EntryMaximum(m_width), value, error)) return false;
    if (GetEnumText(value) == L"UNKNOWN_VALUE") {
        error = DmLanguageText(L"ENUMPARAMETER_VALUE_NOT_DEFINED");
        return false;
    }
    SetValue(value);
    return true;
}

// A default that was set comes first, then the first entry; with neither, the value stays as it
// is.
void CEnumParameter::ApplyDefaultValue()
{
    if (m_hasDefault)
        SetValue(m_default);
    else if (!m_entries.empty())
        SetValue(m_entries.front().GetValue());
}

CEnum8Parameter::CEnum8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CEnumParameter(name, store, id, EEnum8, 1)
{
}

bool CEnum8Parameter::SetFromEngineeringValue(const std::wstring& text, std::wstring& error)
{
    if (!CEnumParameter::SetFromEngineeringValue(text, error)) return false;
    // Reached only for accepted text. SetValue and ApplyDefaultValue do not set this state.
    SetTransferState(1);
    return true;
}

CEnum16Parameter::CEnum16Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CEnumParameter(name, store, id, EEnum16, 2)
{
}

CEnum24Parameter::CEnum24Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CEnumParameter(name, store, id, EEnum24, 3)
{
}

CEnum32Parameter::CEnum32Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CEnumParameter(name, store, id, EEnum32, 4)
{
}

// ---- bit enumerations ----

CBitEnumParameter::CBitEnumParameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType,
                                     uint32_t width)
    : CPrimitiveParameter(name, store, id, valueType), m_width(width)
{
    SetKeepByteOrder(false);
    SetValueWrapper(UnsignedWrapper(width, id, store));
}

// Cuts the value to the width as AddEntry does. The new bit has status class 0 until
// SetBitStatusClass changes it.
void CBitEnumParameter::AddBit(uint32_t value, const std::wstring& text, const std::wstring& help)
{
    m_bits.emplace_back(value & MaskOf(m_width), text, help);
}

void CBitEnumParameter::ClearBits() { m_bits.clear(); }
int32_t CBitEnumParameter::GetBitCount() { return static_cast<int32_t>(m_bits.size()); }

void CBitEnumParameter::SetDefaultValue(uint32_t value)
{
    CheckFits(m_width, value);
    m_default = value;
    m_hasDefault = true;
}

void CBitEnumParameter::SetControlType(int32_t kind) { m_controlType = kind; }

bool CBitEnumParameter::GetBitValueAt(int32_t index, uint32_t& value) { return ValueAt(m_bits, index, value); }

// The throwing form of GetBitValueAt, for callers that have no use for a false result.
uint32_t CBitEnumParameter::GetBitValue(int32_t index)
{
    uint32_t value = 0;
    if (!GetBitValueAt(index, value)) throw std::runtime_error("Invalid index");
    return value;
}

std::wstring CBitEnumParameter::GetBitText(uint32_t value) { return TextOf(FindEntry(m_bits, value)); }
std::wstring CBitEnumParameter::GetBitHelp(uint32_t value) { return HelpOf(FindEntry(m_bits, value)); }

void CBitEnumParameter::SetBitStatusClass(uint32_t bitValue, int32_t statusClass)
{
    // The bit must have been added before; an undeclared value is ignored without an error.
    // ClearBits drops the classes along with the bits.
    if (CPossibleEnumValue* bit = FindEntry(m_bits, bitValue)) bit->SetStatusClass(statusClass);
}

int32_t CBitEnumParameter::GetBitStatusClass(uint32_t bitValue)
{
    const CPossibleEnumValue* bit = FindEntry(m_bits, bitValue);
    // An undeclared bit answers 2, which differs from the 0 that a declared bit starts with.
    return bit ? bit->GetStatusClass() : 2;
}

uint32_t CBitEnumParameter::GetCurrentValue() { return GetValueWrapper()->GetUInt32(W); }
void CBitEnumParameter::SetValue(uint32_t value) { WriteValue(*GetValueWrapper(), m_width, value); }
void CBitEnumParameter::GetEngineeringValue(std::wstring& value) { value = GetValueWrapper()->GetString(W); }

bool CBitEnumParameter::SetFromEngineeringValue(const std::wstring& text, std::wstring& error)
{
    // Any bits may be set, but none beyond the value's bytes: they could not be stored.
    uint32_t value = 0;
    // The limit is the width's mask, 0xFFFFFF for three bytes, so the range check in SetValue
    // cannot fail for a number accepted here.
    if (!ParseEntry(text, MaskOf(m_width), value, error)) return false;
    SetValue(value);
    return true;
}

// Without a default all bits are cleared; the declared bits play no part, unlike the first entry
// of an enumeration.
void CBitEnumParameter::ApplyDefaultValue() { SetValue(m_hasDefault ? m_default : 0); }

CBitEnum8Parameter::CBitEnum8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CBitEnumParameter(name, store, id, EBitEnum8, 1)
{
}
CBitEnum16Parameter::CBitEnum16Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CBitEnumParameter(name, store, id, EBitEnum16, 2)
{
}
CBitEnum24Parameter::CBitEnum24Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CBitEnumParameter(name, store, id, EBitEnum24, 3)
{
}
CBitEnum32Parameter::CBitEnum32Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CBitEnumParameter(name, store, id, EBitEnum32, 4)
{
}
