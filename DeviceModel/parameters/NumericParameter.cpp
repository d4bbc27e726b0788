/*
 * Converts numeric parameters between the stored value and the shown text, and checks them against
 * the bounds of their type and a chain of allowed ranges. An entered text is parsed, freed of
 * factor and offset, written by the derived class's StoreEnteredValue and then judged as stored;
 * GetEngineeringText goes the other way. Range limits are in stored units. Scale, formats, ranges
 * and default value live in one options object, created on first use. A separate flag remembers an
 * unreadable entry until a readable one follows.
 */
#include "DeviceModel/parameters/NumericParameter.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/ValueWrapper.h"

#include <cmath>
#include <cwchar>
#include <stdexcept>

namespace {

struct TypeRange {
    double minimum;
    double maximum;
};

// Leaves range untouched and returns false for a code without an entry, so callers set a start
// value first.
bool LookupTypeRange(int32_t code, TypeRange& range)
{
    switch (code) {
    case EUInt8: case EIndex8: range = {0, 255}; return true;
    case EUInt16: case EIndex16: range = {0, 65535}; return true;
    case EUInt24: case EIndex24: range = {0, 16777215}; return true;
    case EUInt32: case EIndex32: range = {0, 4294967295.0}; return true;
    case EInt8: range = {-128, 127}; return true;
    case EInt16: range = {-32768, 32767}; return true;
    case EInt24: range = {-8388608, 8388607}; return true;
    case EInt32: range = {-2147483648.0, 2147483647.0}; return true;
    case EFloat: range = {-CNumericParameter::MaxFloat, CNumericParameter::MaxFloat}; return true;
    case EDouble: range = {-CNumericParameter::MaxDouble, CNumericParameter::MaxDouble}; return true;
    default: return false;
    }
}

// Truncation toward zero to 64 bits, saturating instead of overflowing.
int64_t Truncate64(double value)
{
    // NaN fails both comparisons below and would reach the cast, where its conversion is
    // undefined.
    if (std::isnan(value)) return 0;
    // As a double this literal is rounded up to 2 to the power of 63, the first value that no
    // longer fits, so the comparison must include equality.
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

// Keeps the low 32 bits of the truncated value: -1.0 gives 0xFFFFFFFF and 4294967297.0 gives 1.
uint32_t Low32(double value) { return static_cast<uint32_t>(static_cast<uint64_t>(Truncate64(value))); }

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// A plain decimal number: an optional sign, digits, optionally a point with digits, optionally an exponent
// (e or E, optional sign, digits); blanks may stand before and after it. No hexadecimal forms, no "nan" or
// "inf", no number that starts or ends with its point.
bool IsDecimalNumber(const std::wstring& text)
{
    size_t i = 0;
    size_t end = text.size();
    while (i < end && IsBlank(text[i])) ++i;
    while (end > i && IsBlank(text[end - 1])) --end;
    // Moves i past a run of digits and tells whether there was at least one. This is what refuses
    // ".5", "5." and "1e".
    auto digits = [&]() {
        const size_t start = i;
        while (i < end && IsDigit(text[i])) ++i;
        return i > start;
    };
    if (i < end && (text[i] == L'+' || text[i] == L'-')) ++i;
    if (!digits()) return false;
    if (i < end && text[i] == L'.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < end && (text[i] == L'e' || text[i] == L'E')) {
        ++i;
        if (i < end && (text[i] == L'+' || text[i] == L'-')) ++i;
        if (!digits()) return false;
    }
    // Anything left over makes the text invalid, such as the second number in "12 3" or the comma
    // in "1,5".
    return i == end;
}

} // namespace

bool CNumericRange::Contains(double value) const
{
    // The tolerance lets a limit match its own single-precision form: 0.1 stored as a float reads
    // back as about 0.1000000015, just above an upper limit of 0.1. It is absolute and does not
    // grow with the limit.
    const bool aboveLower = value >= m_lower || std::fabs(value - m_lower) <= 0.00001;
    const bool belowUpper = value <= m_upper || std::fabs(value - m_upper) <= 0.00001;
    return aboveLower && belowUpper;
}

CNumericParameter::CNumericParameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType)
    : CPrimitiveParameter(name, store, id, valueType)
{
    SetKeepByteOrder(false);
}

CNumericParameter::~CNumericParameter() = default;

CNumericOptions& CNumericParameter::GetOptions()
{
    // Even plain getters such as GetFactor create the options here, so the returned reference can
    // be used without a null check.
    if (!m_options) m_options = std::make_unique<CNumericOptions>();
    return *m_options;
}

// Depends on the numeric order of the type codes: whatever lies below EFloat counts as an integer.
bool CNumericParameter::IsIntegerType() const { return m_valueType < EFloat; }
// Index codes are unsigned like the integers they derive from; float and double count as signed.
bool CNumericParameter::IsSignedType() const
{
    return m_valueType > EUInt64 && !(m_valueType >= EIndex8 && m_valueType <= EIndex32);
}

double CNumericParameter::GetTypeMinimum() const
{
    // A type without an entry in the table keeps this start value and so has the range 0 to 0.
    TypeRange range{0, 0};
    LookupTypeRange(m_valueType, range);
    return range.minimum;
}

double CNumericParameter::GetTypeMaximum() const
{
    TypeRange range{0, 0};
    LookupTypeRange(m_valueType, range);
    return range.maximum;
}

void CNumericParameter::AddRange(std::unique_ptr<CNumericRange> range)
{
    // Appending keeps the order in which ranges were added. That order matters, because the limit
    // texts and the out-of-range message use the first range only.
    if (!range) return;
    CNumericOptions& options = GetOptions();
    CNumericRange* last = options.GetRanges();
    if (!last) {
        options.SetRanges(std::move(range));
        return;
    }
    while (last->GetNext()) last = last->GetNext();
    last->SetNext(std::move(range));
}

void CNumericParameter::AddRange(double lower, double upper) { AddRange(std::make_unique<CNumericRange>(lower, upper)); }

void CNumericParameter::SetRanges(std::unique_ptr<CNumericRange> ranges)
{
    // Destroys the previous chain, so range pointers obtained earlier from GetRanges are no longer
    // valid.
    GetOptions().SetRanges(std::move(ranges));
    RaiseAttributeChanged();
}

CNumericRange* CNumericParameter::GetRangeAt(int32_t index)
{
    CNumericRange* range = GetOptions().GetRanges();
    // An index of zero or below gives the first range, since the loop does not run; one past the
    // end gives null.
    for (int32_t i = 0; range && i < index; ++i) range = range->GetNext();
    return range;
}

void CNumericParameter::SetUpperLimit(double value, int32_t index)
{
    if (CNumericRange* range = GetRangeAt(index)) range->SetUpperLimit(value); // a missing range is left alone
    RaiseAttributeChanged();
}

void CNumericParameter::SetLowerLimit(double value, int32_t index)
{
    CNumericOptions& options = GetOptions();
    // With no ranges yet, the index is ignored and a first range open to the top is made. Its
    // upper limit MaxDouble is the marker that GetMaximumText treats as unset, so the maximum text
    // still shows the bound of the type.
    if (!options.GetRanges())
        options.SetRanges(std::make_unique<CNumericRange>(value, MaxDouble));
    else if (CNumericRange* range = GetRangeAt(index))
        range->SetLowerLimit(value);
    RaiseAttributeChanged();
}

bool CNumericParameter::IsInRange(double value)
{
    // No ranges means no restriction. The member is read directly so that a mere check does not
    // create the options.
    if (!m_options || !m_options->GetRanges()) return true;
    for (CNumericRange* range = m_options->GetRanges(); range; range = range->GetNext())
        if (range->Contains(value)) return true;
    return false;
}

bool CNumericParameter::IsValueInRange() { return IsInRange(GetValueWrapper()->GetDouble(CValueWrapper::WholeValue)); }

bool CNumericParameter::HasTypeRangeOnly() { return HasSingleRange(GetTypeMinimum(), GetTypeMaximum()); }

CNumericRange* CNumericParameter::GetRanges() { return GetOptions().GetRanges(); }

void CNumericParameter::SetDisplayFormat(const std::wstring& format)
{
    GetOptions().SetDisplayFormat(format);
    RaiseAttributeChanged();
}

void CNumericParameter::SetEditFormat(const std::wstring& format)
{
    GetOptions().SetEditFormat(format);
    RaiseAttributeChanged();
}

void CNumericParameter::SetFactor(double value)
{
    GetOptions().SetFactor(value);
    RaiseAttributeChanged();
}

double CNumericParameter::GetFactor() { return GetOptions().GetFactor(); }

void CNumericParameter::SetOffset(double value)
{
    GetOptions().SetOffset(value);
    RaiseAttributeChanged();
}

double CNumericParameter::GetOffset() { return GetOptions().GetOffset(); }

// The inverse of StoredToShown. With factor 0.1 and offset 5, a stored 200 is shown as (200 + 5) *
// 0.1 = 20.5, and entering 20.5 gives 20.5 / 0.1 - 5 = 200. The offset therefore counts in stored
// units and must be taken off after the division.
double CNumericParameter::ShownToStored(double value) { return value / GetOptions().GetFactor() - GetOptions().GetOffset(); }

double CNumericParameter::StoredToShown()
{
    const double stored = GetValueWrapper()->GetDouble(CValueWrapper::WholeValue);
    return (stored + GetOptions().GetOffset()) * GetOptions().GetFactor();
}

int32_t CNumericParameter::GetRangeCount()
{
    int32_t count = 0;
    for (CNumericRange* range = GetOptions().GetRanges(); range; range = range->GetNext()) ++count;
    return count;
}

bool CNumericParameter::HasSingleRange(double lower, double upper)
{
    CNumericRange* range = GetOptions().GetRanges();
    // Limits are compared exactly, without the tolerance that Contains allows.
    return range && !range->GetNext() && range->GetLowerLimit() == lower && range->GetUpperLimit() == upper;
}

// The conversion letter in the display format decides whether the value is passed on as a double
// or as 32 bits, because a printf-style format must get an argument of the kind it names.
void CNumericParameter::FormatValue(std::wstring& text, double value)
{
    const std::wstring& format = GetOptions().GetDisplayFormat();
    const bool isSigned = IsSignedType();
    // The value is truncated, not rounded, and cut to 32 bits. A negative number keeps its two's
    // complement pattern, so -1 becomes 0xFFFFFFFF and "%d" prints it as -1 again.
    const uint32_t integerBits = isSigned ? static_cast<uint32_t>(Truncate64(value)) : Low32(value);
    // Drops the first character, normally the percent sign, and the letters are then searched for
    // in all that follows.
    const std::wstring rest = format.empty() ? std::wstring() : format.substr(1);
    auto has = [&](wchar_t letter) { return rest.find(letter) != std::wstring::npos; };

    // An integer parameter can have a fractional shown value through its factor. Stored 205 with
    // factor 0.1 is 20.5: without a format it shows 20, with "%.1f" it shows 20.5.
    if (IsIntegerType()) {
        if (format.empty())
            text = DmFormatBits32(isSigned ? L"%d" : L"%u", integerBits);
        else if (has(L'f'))
            text = DmFormatOneDouble(format, value);
        else
            text = DmFormatBits32(format, has(L'd') || has(L'x') || !has(L'u') ? integerBits : Low32(value));
        return;
    }
    // A format with "g" serves only as a switch here; its own width and precision are not used.
    // 1234.5 becomes "1234.50", and 2000000000 becomes "2E+09".
    if (format.empty() || has(L'g')) {
        if (value > 1e9 || value < -1e9) {
            text = DmFormatOneDouble(L"%G", value);
        } else {
            text = DmFormatOneDouble(L"%01.2f", value);
            // Small negative values such as -0.001 round to zero but keep their sign in the text.
            if (text == L"-0.00") text = L"0.00";
        }
    } else if (has(L'f')) {
        text = DmFormatOneDouble(format, value);
    } else if (has(L'd')) {
        text = DmFormatBits32(format, static_cast<uint32_t>(Truncate64(value)));
    } else if (has(L'u')) {
        text = DmFormatBits32(format, Low32(value));
    } else if (has(L'x')) {
        text = DmFormatBits32(format, static_cast<uint32_t>(Truncate64(value)));
    } else {
        text = DmFormatOneDouble(format, value);
    }
}

void CNumericParameter::GetEngineeringText(std::wstring& text)
{
    const double shown = StoredToShown();
    if (!IsIntegerType()) {
        // Answered before FormatValue, where a format such as "%d" would truncate NaN to 0 and
        // show it as an ordinary value.
        if (std::isnan(shown)) {
            text = L"-/-";
            return;
        }
        if (std::isinf(shown)) {
            text = shown > 0 ? L">>>" : L"<<<";
            return;
        }
    }
    FormatValue(text, shown);
}

std::wstring CNumericParameter::GetLimitText(double limit, double unsetMarker, double typeBound)
{
    // The marker stands for a side that was left open. As in GetRangeMessage, the limit is
    // multiplied by the factor without adding the offset.
    if (GetOptions().GetRanges() && limit != unsetMarker) {
        std::wstring text;
        FormatValue(text, limit * GetOptions().GetFactor());
        return text;
    }
    // The type's own bound: integers in decimal, float and double as "%.18g"; the index types have no such text.
    if ((m_valueType >= EUInt8 && m_valueType <= EUInt32) || (m_valueType >= EInt8 && m_valueType <= EInt32))
        return DmFormatSigned(static_cast<long long>(typeBound));
    if (m_valueType == EFloat || m_valueType == EDouble) return DmFormatDouble(typeBound);
    return L"";
}

std::wstring CNumericParameter::GetMinimumText()
{
    CNumericRange* range = GetOptions().GetRanges();
    // The 0 passed when there is no range is not used as a limit, because GetLimitText looks for
    // ranges first.
    return GetLimitText(range ? range->GetLowerLimit() : 0, -MaxDouble, GetTypeMinimum());
}

std::wstring CNumericParameter::GetMaximumText()
{
    CNumericRange* range = GetOptions().GetRanges();
    return GetLimitText(range ? range->GetUpperLimit() : 0, MaxDouble, GetTypeMaximum());
}

bool CNumericParameter::CheckValue(std::wstring& message)
{
    // An unreadable entry leaves the old stored value in place. That value may well be in range,
    // so the flag must be tested before it.
    if (m_invalidInput) {
        message = GetInvalidInputMessage();
        return false;
    }
    if (IsValueInRange()) return Validate(message);
    message = GetOutOfRangeMessage();
    return false;
}

std::wstring CNumericParameter::GetOutOfRangeMessage()
{
    CNumericRange* range = GetOptions().GetRanges();
    // With several ranges the message still names the limits of the first one only.
    if (!range) return GetTypeOutOfRangeMessage();
    return GetRangeMessage(range->GetLowerLimit(), range->GetUpperLimit());
}

std::wstring CNumericParameter::GetTypeOutOfRangeMessage() { return GetRangeMessage(GetTypeMinimum(), GetTypeMaximum()); }

std::wstring CNumericParameter::GetRangeMessage(double lower, double upper)
{
    const double factor = GetOptions().GetFactor();
    return DmFormatDoubles(DmLanguageText(L"EDMERROR_ENGINEERING_VALUE_OUT_OF_RANGE"), lower * factor, upper * factor);
}

std::wstring CNumericParameter::GetInvalidInputMessage() { return DmLanguageText(L"EDMERROR_INVALID_NUMBER_FORMAT"); }

bool CNumericParameter::RoundIntoType(double x, double& rounded, std::wstring& error)
{
    // Adding or taking off a half before truncating rounds halves away from zero: 2.5 gives 3 and
    // -2.5 gives -3.
    rounded = std::trunc(x >= 0 ? x + 0.5 : x - 0.5);
    // Written as a negated test so that NaN is refused too. The message names the limit that was
    // broken: for an 8-bit unsigned type with an allowed range of 0 to 1000, an entry of 300 lies
    // in that range, so the type's 0 to 255 is reported.
    if (!(rounded >= GetTypeMinimum() && rounded <= GetTypeMaximum())) {
        // Entries outside the type would wrap around to other values: refused before anything is written.
        error = IsInRange(x) ? GetTypeOutOfRangeMessage() : GetOutOfRangeMessage();
        return false;
    }
    return true;
}

// A false result does not mean that nothing was written. Unreadable texts and values beyond the
// type leave the parameter unchanged, but a value that fits the type and misses the allowed ranges
// stays stored.
bool CNumericParameter::SetFromEngineeringValue(const std::wstring& text, std::wstring& error)
{
    double shown = 0;
    try {
        // Thrown so that a text refused here and one that makes DmToDouble throw end in the same
        // handler.
        if (!IsDecimalNumber(text)) throw std::invalid_argument("not a decimal number");
        size_t begin = 0;
        size_t end = text.size();
        while (begin < end && IsBlank(text[begin])) ++begin;
        while (end > begin && IsBlank(text[end - 1])) --end;
        shown = DmToDouble(text.substr(begin, end - begin));
    } catch (const std::exception&) {
        error = GetInvalidInputMessage();
        m_invalidInput = true;
        return false;
    }
    // Cleared as soon as the text is readable, even if the value is refused further down.
    m_invalidInput = false;
    const double x = ShownToStored(shown);
    if (!StoreEnteredValue(x, error)) return false;
    // The range is judged on what was stored: an integer entry is stored rounded, a float entry as the nearest
    // single-precision value.
    if (IsValueInRange()) return true;
    error = GetOutOfRangeMessage();
    return false;
}

void CNumericParameter::ApplyDefaultValue()
{
    // The default value is in shown units and takes the same way as an entered text, factor and
    // offset included. The error text is dropped, so a default that does not fit the type leaves
    // the stored value as it was.
    std::wstring error;
    SetFromEngineeringValue(DmFormatDouble(GetOptions().GetDefaultValue()), error);
}
