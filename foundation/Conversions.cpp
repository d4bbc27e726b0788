/*
 * Converts numbers, flags and byte arrays to text and back. The number parsers share one path:
 * refuse empty input, check the start for base 16, let the C library parse, then require that it
 * consumed the whole text and reported no range error. The narrower types call the parser for long
 * or unsigned long and limit its result. Malformed text and range errors raise std::runtime_error,
 * while empty input to a number parser, an odd digit count and inconsistent arguments raise
 * std::invalid_argument.
 */
#include "foundation/Conversions.h"

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>

namespace {

const char* const kInvalidFormat = "Input format is not valid";
const char* const kOutOfRange = "Value is out of range";
const char* const kEmpty = "Input is empty";

// The format must match T, as the compiler cannot check it here. 32 characters suffice for the
// formats in use: the longest, "%.18g", needs about 25 with sign and exponent.
template <typename T>
_bstr_t Print(const char* format, T value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), format, value);
    return _bstr_t(buffer);
}

bool IsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool IsWhiteSpace(wchar_t c)
{
    // The range from tab to carriage return is 9 to 13 and so covers line feed, vertical tab and
    // form feed too.
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// Checks what the C library would skip before the number: blanks and signs are no part of a
// hexadecimal text.
void CheckStart(const wchar_t* text, int base)
{
    // Reads text[0], so CheckNotEmpty must run first. A "0x" prefix still passes, because it
    // begins with the digit 0: "0x1F" gives 31.
    if (base == 16 && !IsHexDigit(text[0]))
        throw std::runtime_error(kInvalidFormat);
}

void CheckNotEmpty(const wchar_t* text)
{
    if (text == nullptr || text[0] == L'\0')
        throw std::invalid_argument(kEmpty);
}

} // namespace

_bstr_t CConversions::bool_to_string(bool value) { return value ? L"1" : L"0"; }

_bstr_t CConversions::variant_bool_to_string(VARIANT_BOOL value)
{
    return value == VARIANT_TRUE ? L"VARIANT_TRUE" : L"VARIANT_FALSE";
}

_bstr_t CConversions::long_to_string(long value) { return Print("%ld", value); }
_bstr_t CConversions::ulong_to_string(unsigned long value) { return Print("%lu", value); }
_bstr_t CConversions::int_to_string(int value) { return Print("%d", value); }
_bstr_t CConversions::uint_to_string(unsigned int value) { return Print("%u", value); }
// 18 significant digits are more than the 17 that bring a double back unchanged, so rounding noise
// shows: 0.1 prints as 0.100000000000000006.
_bstr_t CConversions::double_to_string(double value) { return Print("%.18g", value); }
// The cast to int makes the value print as a number, not as a character: 'A' gives "65".
_bstr_t CConversions::char_to_string(signed char value) { return Print("%d", static_cast<int>(value)); }
_bstr_t CConversions::byte_to_string(unsigned char value) { return Print("%d", static_cast<int>(value)); }

_bstr_t CConversions::byte_array_to_string(const unsigned char* bytes, unsigned long count)
{
    if (bytes == nullptr && count == 0)
        return L"";
    if (bytes == nullptr || count == 0)
        throw std::invalid_argument("Input values are inconsistent");
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    text.reserve(count * 2);
    for (unsigned long i = 0; i < count; ++i) {
        // High half first: 0xAF gives 10 and 15, hence "AF".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return _bstr_t(text.c_str());
}

bool CConversions::to_bool(const wchar_t* text)
{
    // A null text counts as false here, while the number parsers refuse it.
    if (text == nullptr)
        return false;
    const std::wstring t(text);
    if (t.empty() || t == L"0" || t == L"false")
        return false;
    // The comparison is case-sensitive, so "True" is refused.
    if (t == L"1" || t == L"true")
        return true;
    throw std::runtime_error(kInvalidFormat);
}

long CConversions::to_long(const wchar_t* text, int base)
{
    CheckNotEmpty(text);
    CheckStart(text, base);
    wchar_t* end = nullptr;
    // The C library sets errno on an error but does not clear it on success; a leftover ERANGE
    // would make a good number fail.
    errno = 0;
    const long value = std::wcstol(text, &end, base);
    // An end equal to text means that no digits were found; another character at end means
    // trailing text, so "12 " is refused. This comes before the range test, so an oversized number
    // with trailing text counts as a format error.
    if (end == text || *end != L'\0')
        throw std::runtime_error(kInvalidFormat);
    if (errno == ERANGE)
        throw std::runtime_error(kOutOfRange);
    return value;
}

int CConversions::to_int(const wchar_t* text, int base)
{
    // On Windows int and long are both 32 bits wide, so the cast loses nothing.
    return static_cast<int>(to_long(text, base));
}

unsigned long CConversions::to_ulong(const wchar_t* text, int base)
{
    CheckNotEmpty(text);
    CheckStart(text, base);
    // wcstoul negates a number after a minus sign, so " -1" would come back as 4294967295.
    const wchar_t* first = text;
    while (IsWhiteSpace(*first))
        ++first;
    if (*first == L'-')
        throw std::runtime_error(kInvalidFormat);
    wchar_t* end = nullptr;
    errno = 0;
    const unsigned long value = std::wcstoul(text, &end, base);
    if (end == text || *end != L'\0')
        throw std::runtime_error(kInvalidFormat);
    if (errno == ERANGE)
        throw std::runtime_error(kOutOfRange);
    return value;
}

unsigned int CConversions::to_uint(const wchar_t* text, int base)
{
    return static_cast<unsigned int>(to_ulong(text, base));
}

unsigned short CConversions::to_ushort(const wchar_t* text, int base)
{
    const unsigned long value = to_ulong(text, base);
    // Checked before the cast, which would otherwise turn 65536 into 0.
    if (value > 65535UL)
        throw std::runtime_error(kOutOfRange);
    return static_cast<unsigned short>(value);
}

unsigned char CConversions::to_byte(const wchar_t* text, int base)
{
    const unsigned long value = to_ulong(text, base);
    // As in to_ushort, the limit is tested on the wide value; 256 would otherwise become 0.
    if (value > 255UL)
        throw std::runtime_error(kOutOfRange);
    return static_cast<unsigned char>(value);
}

unsigned char CConversions::to_byte(const _bstr_t& text, int base)
{
    // The cast selects the wchar_t overload; without it the call would go back to this one. A null
    // _bstr_t becomes a null pointer and is refused as empty.
    return to_byte(static_cast<const wchar_t*>(text), base);
}

double CConversions::to_double(const wchar_t* text)
{
    CheckNotEmpty(text);
    wchar_t* end = nullptr;
    errno = 0;
    // The decimal mark follows the C locale. The C library also takes exponents, so "1e3" gives
    // 1000, whereas "1e999" overflows and is refused by the errno test.
    const double value = std::wcstod(text, &end);
    if (end == text || *end != L'\0')
        throw std::runtime_error(kInvalidFormat);
    if (errno == ERANGE)
        throw std::runtime_error(kOutOfRange);
    return value;
}

std::vector<unsigned char> CConversions::to_byte_array(const _bstr_t& text, bool cutAtNull)
{
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    std::size_t length = chars == nullptr ? 0 : text.length();
    // The length of a _bstr_t counts embedded nulls, wcslen stops at the first. "0A1F" followed by
    // two nulls has length 6 and is cut to 4, giving 0x0A and 0x1F; without the cut the nulls fail
    // the digit check.
    if (cutAtNull && length != 0)
        length = std::wcslen(chars) < length ? std::wcslen(chars) : length;
    std::vector<unsigned char> bytes;
    if (length == 0)
        return bytes;
    if (length % 2 != 0)
        throw std::invalid_argument("Invalid argument at CConversions::to_byte_array");
    bytes.reserve(length / 2);
    for (std::size_t i = 0; i < length; i += 2) {
        // Exactly two hexadecimal digits per byte: the C library would also take blanks and signs.
        if (!IsHexDigit(chars[i]) || !IsHexDigit(chars[i + 1]))
            throw std::runtime_error(kInvalidFormat);
        // wcstol needs a terminated string, so each pair is copied out: "7F" gives 127.
        const wchar_t pair[3] = {chars[i], chars[i + 1], L'\0'};
        bytes.push_back(static_cast<unsigned char>(std::wcstol(pair, nullptr, 16) & 0xFF));
    }
    return bytes;
}

VARIANT_BOOL bool_to_variant_bool(bool value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

bool variant_bool_to_bool(VARIANT_BOOL value)
{
    return value == VARIANT_TRUE;
}

std::wstring ToWString(const _bstr_t& text)
{
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    // The null test is needed because std::wstring cannot be built from a null pointer. Passing
    // the length keeps characters behind an embedded null.
    return chars ? std::wstring(chars, text.length()) : std::wstring();
}
