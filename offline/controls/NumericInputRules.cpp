/*
 * Decides whether a numeric field may hold a text, using a pattern and limits chosen from two
 * tables. ApplyValueType sets the value kind, pattern and maximum length; ApplyEditFormat then
 * replaces the pattern and sets digit limits, so it has to come second, or the value type's
 * pattern overwrites the format's. AcceptsCharacter builds the text a keystroke would produce and,
 * unless AcceptsWithoutCheck already lets the character in, passes it to CheckInput. CInputPattern
 * translates the tables' notation into a standard regular expression and returns the captured
 * digit groups that the limits are measured on.
 */
#include "controls/NumericInputRules.h"

#include <cwctype>

#include "foundation/Conversions.h"

namespace {

// In the integer rows maximumLength is the length of the type's longest value, sign included:
// "-128" gives 4 for EInt8 and "4294967295" gives 10 for EUInt32.
struct ValueTypeRow {
    const wchar_t* name;
    int valueKind;
    const wchar_t* pattern;
    int maximumLength;
};

// The floating-point rows match whole partial numbers: an optional minus, digits, optionally a point with digits
// (none yet while typing), optionally an exponent letter, a minus and up to two (three) exponent digits. Patterns
// without anchors would let any text holding one digit through ("12abc").
const ValueTypeRow kValueTypes[] = {
    {L"EUInt8", CNumericInputRules::kUnsigned, L"^{\\d+}$", 3},
    {L"EUInt16", CNumericInputRules::kUnsigned, L"^{\\d+}$", 5},
    {L"EUInt24", CNumericInputRules::kUnsigned, L"^{\\d+}$", 8},
    {L"EUInt32", CNumericInputRules::kUnsigned, L"^{\\d+}$", 10},
    {L"EInt8", CNumericInputRules::kSigned, L"^(-)?{\\d+}$", 4},
    {L"EInt16", CNumericInputRules::kSigned, L"^(-)?{\\d+}$", 6},
    {L"EInt24", CNumericInputRules::kSigned, L"^(-)?{\\d+}$", 8},
    {L"EInt32", CNumericInputRules::kSigned, L"^(-)?{\\d+}$", 11},
    {L"EFloat", CNumericInputRules::kFloatingPoint, L"^(-)?{\\d+}(\\.{\\d*})?([eE](-)?(\\d)?(\\d)?)?$", 40},
    {L"EDouble", CNumericInputRules::kFloatingPoint, L"^(-)?{\\d+}(\\.{\\d*})?([eE](-)?(\\d)?(\\d)?(\\d)?)?$", 310},
};

// `format` recognises the edit format and captures its limits; `pattern` then checks the typed
// text. CheckInput reads the captured groups by position, so a fixed-point pattern must capture
// integer digits, then fraction digits, and the other kinds their digits first.
struct EditFormatRow {
    const wchar_t* format;
    int kind;
    const wchar_t* pattern;
};

const EditFormatRow kEditFormats[] = {
    {L"^%{\\d*}(\\.{\\d+})?f$", CNumericInputRules::kFixedPoint, L"^(-)?{\\d*}(\\.{\\d*})?([eE](-)?(\\d)?(\\d)?)?$"},
    {L"^%{\\d*}d$", CNumericInputRules::kDecimal, L"^(-)?{\\d+}$"},
    {L"^%{\\d*}[xX]$", CNumericInputRules::kHexadecimal, L"^{[0-9A-Fa-f]+}$"},
};

// The limit a format group gives, or `previous` when the group is empty.
unsigned long Limit(const std::wstring& group, unsigned long previous)
{
    if (group.empty()) return previous;
    return CConversions::to_ulong(group.c_str());
}

// A limit of 0 means no limit.
bool Longer(const std::wstring& text, unsigned long limit)
{
    return limit != 0 && text.size() > limit;
}

}  // namespace

// --- CInputPattern -------------------------------------------------------------------------------------------

CInputPattern::CInputPattern() : CInputPattern(L"\\.*") {}

// A notation that does not translate to a valid expression throws std::regex_error.
CInputPattern::CInputPattern(const std::wstring& notation)
    : notation_(notation), compiled_(Translate(notation), std::regex_constants::ECMAScript)
{
}

// Swaps the bracket roles in one pass: "^(-)?{\d+}$" becomes "^(?:-)?(\d+)$", so the digits are
// group 0 for callers and the minus is not captured.
std::wstring CInputPattern::Translate(const std::wstring& notation)
{
    std::wstring out;
    bool inClass = false;
    for (size_t i = 0; i < notation.size(); ++i) {
        wchar_t c = notation[i];
        // Escaped pairs are copied whole, so an escaped bracket stays a literal character and does
        // not open or close a group or class.
        if (c == L'\\' && i + 1 < notation.size()) {
            out += c;
            out += notation[++i];
            continue;
        }
        // Inside a character class brackets and braces are literal, so they pass through unchanged
        // up to the closing square bracket.
        if (inClass) {
            if (c == L']') inClass = false;
            out += c;
            continue;
        }
        switch (c) {
        case L'[':
            inClass = true;
            out += c;
            break;
        case L'{':
            out += L'(';
            break;
        case L'}':
            out += L')';
            break;
        case L'(':
            out += L"(?:";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// On a failed search `groups` keeps its old contents.
bool CInputPattern::Search(const std::wstring& text, std::vector<std::wstring>* groups) const
{
    std::wsmatch match;
    if (!std::regex_search(text, match, compiled_)) return false;
    if (groups) {
        groups->clear();
        // Match 0 is the whole match and is skipped, so the notation's group 0 is match 1.
        for (size_t i = 1; i < match.size(); ++i) groups->push_back(match[i].matched ? match[i].str() : std::wstring());
    }
    return true;
}

// --- CNumericInputRules --------------------------------------------------------------------------------------

void CNumericInputRules::ApplyValueType(const std::wstring& valueType)
{
    for (const auto& row : kValueTypes) {
        if (valueType == row.name) {
            valueKind_ = row.valueKind;
            pattern_ = CInputPattern(row.pattern);
            maximumLength_ = row.maximumLength;
            return;
        }
    }
}

// "%8.3f" sets an integer limit of 8 and a fraction limit of 3. "%d" has an empty width group, so
// the digit limit stays as it was.
void CNumericInputRules::ApplyEditFormat(const std::wstring& editFormat)
{
    for (const auto& row : kEditFormats) {
        std::vector<std::wstring> groups;
        if (!CInputPattern(row.format).Search(editFormat, &groups)) continue;
        // The decimal and hexadecimal rows capture one group only; resizing keeps both indexes
        // valid.
        groups.resize(2);
        // Limits are read first: a group too large to be a number leaves everything as it was.
        unsigned long digit = digitLimit_, integer = integerDigitLimit_, fraction = fractionDigitLimit_;
        try {
            if (row.kind == kFixedPoint) {
                integer = Limit(groups[0], integer);
                fraction = Limit(groups[1], fraction);
            } else {
                digit = Limit(groups[0], digit);
            }
        } catch (...) {
            return;
        }
        editFormatKind_ = row.kind;
        pattern_ = CInputPattern(row.pattern);
        digitLimit_ = digit;
        integerDigitLimit_ = integer;
        fractionDigitLimit_ = fraction;
        return;
    }
}

bool CNumericInputRules::CheckInput(const std::wstring& text) const
{
    std::vector<std::wstring> groups;
    switch (editFormatKind_) {
    case kNoFormat:
        // Only the form and the length are checked, not the range: for EUInt8 "999" passes and
        // "1234" is refused. The maximum length is 0 until a value type is applied, which refuses
        // any non-empty text.
        return !pattern_.Search(text) || text.size() > static_cast<size_t>(maximumLength_ < 0 ? 0 : maximumLength_);
    case kFixedPoint:
        if (!pattern_.Search(text, &groups)) return true;
        groups.resize(2);
        // With "%3.2f", "-123.45" passes, as the minus is outside the groups; "1234.5" and "1.234"
        // are refused.
        return Longer(groups[0], integerDigitLimit_) || Longer(groups[1], fractionDigitLimit_);
    case kDecimal:
    case kHexadecimal:
        if (!pattern_.Search(text, &groups)) return true;
        groups.resize(1);
        return Longer(groups[0], digitLimit_);
    default:
        return false;
    }
}

// A lone "-" does not match the signed integer patterns, which need a digit, so without this
// shortcut a negative number could not be started. Characters let in here skip both the pattern
// and the limits. The choice rests on the value kind, even when an edit format is set.
bool CNumericInputRules::AcceptsWithoutCheck(const std::wstring& text, wchar_t c) const
{
    std::wstring upper(text);
    for (auto& ch : upper) ch = static_cast<wchar_t>(std::towupper(ch));
    if ((valueKind_ == kFloatingPoint || valueKind_ == kSigned) && upper.empty() && c == L'-') return true;
    if (valueKind_ == kFloatingPoint) {
        if (upper.find(L'E') == std::wstring::npos && (c == L'e' || c == L'E')) return true;
        if (!upper.empty() && upper.back() == L'E' && c == L'-') return true;
    }
    return false;
}

bool CNumericInputRules::AcceptsCharacter(const std::wstring& text, size_t selectionStart, size_t selectionEnd,
                                          wchar_t c) const
{
    if (c <= 31) return true;
    // Clamping and ordering the selection keeps substr and insert within the text; substr would
    // throw for a start beyond the end.
    if (selectionStart > text.size()) selectionStart = text.size();
    if (selectionEnd > text.size()) selectionEnd = text.size();
    if (selectionEnd < selectionStart) std::swap(selectionStart, selectionEnd);
    std::wstring remaining = text.substr(0, selectionStart) + text.substr(selectionEnd);
    if (AcceptsWithoutCheck(remaining, c)) return true;
    // Typing 5 over the selection [1, 2) of "12" leaves "1" and checks "15".
    remaining.insert(selectionStart, 1, c);
    return !CheckInput(remaining);
}

// "FF" gives "255". `decimal` is assigned only after the conversion has succeeded.
bool CNumericInputRules::HexadecimalToDecimal(const std::wstring& text, std::wstring& decimal)
{
    try {
        unsigned long value = CConversions::to_ulong(text.c_str(), 16);
        decimal = static_cast<const wchar_t*>(CConversions::ulong_to_string(value));
        return true;
    } catch (...) {
        return false;
    }
}
