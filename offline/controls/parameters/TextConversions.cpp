/*
 * Turns flags and 64-bit whole numbers into text and back, and trims, splits, joins and replaces
 * within texts. A text read as a number is trimmed, narrowed to the ANSI code page and handed to a
 * parser that takes an optional sign and decimal digits. The parsers test the limit before they
 * add a digit, so a number that is too large ends as an exception and not as a wrapped value. No
 * state is kept between calls.
 */
#include "controls/parameters/TextConversions.h"

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

const char kEmpty[] = "Input is empty";
const char kBadFormat[] = "Input format is not valid";

bool IsBlank(wchar_t c)
{
    return c == L'\t' || c == L'\n' || c == L'\r' || c == L' ';
}

std::wstring Text(const _bstr_t& text)
{
    // A _bstr_t without a string gives a null pointer, which std::wstring must not receive, so
    // null becomes the empty text here.
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    return chars ? std::wstring(chars, text.length()) : std::wstring();
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty()) return std::string();
    // The first call only measures. As the length is passed explicitly, the size counts no
    // terminator and the second call fills the string exactly.
    int size = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &narrow[0], size, nullptr, nullptr);
    return narrow;
}

// Sign handling shared by both parsers: skips it and tells whether the number is negative.
size_t ReadSign(const char* text, size_t length, bool allowMinus, bool& negative)
{
    if (length == 0) throw std::invalid_argument(kEmpty);
    negative = false;
    if (text[0] == '+') return 1;
    if (text[0] == '-') {
        if (!allowMinus) throw std::runtime_error(kBadFormat);
        negative = true;
        return 1;
    }
    return 0;
}

}  // namespace

_bstr_t BoolToText(bool value)
{
    return value ? L"1" : L"0";
}

bool TextToBool(const _bstr_t& text)
{
    std::wstring t = Text(text);
    // The text is not trimmed, so " 1" raises just as "True" does.
    if (t.empty() || t == L"0" || t == L"false") return false;
    if (t == L"1" || t == L"true") return true;
    throw std::runtime_error(kBadFormat);
}

_bstr_t Int64ToText(std::int64_t value)
{
    // The longest result, "-9223372036854775808", has 20 characters and fits with its terminator.
    wchar_t buffer[32];
    std::swprintf(buffer, 32, L"%lld", static_cast<long long>(value));
    return buffer;
}

_bstr_t UInt64ToText(std::uint64_t value)
{
    wchar_t buffer[32];
    std::swprintf(buffer, 32, L"%llu", static_cast<unsigned long long>(value));
    return buffer;
}

std::int64_t ParseInt64(const char* text, size_t length, bool allowMinus)
{
    bool negative = false;
    size_t i = ReadSign(text, length, allowMinus, negative);
    std::int64_t value = 0;
    for (; i < length; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') throw std::runtime_error(kBadFormat);
        int digit = c - '0';
        // A negative number is built downwards from 0, because the smallest 64-bit value has no
        // positive counterpart that could be negated at the end.
        if (negative) {
            // Tested before the multiplication, since signed overflow is undefined. After
            // -922337203685477580 a digit 8 still fits and gives the minimum; a 9 moves the bound
            // to -922337203685477579 and raises.
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) throw std::runtime_error(kBadFormat);
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) throw std::runtime_error(kBadFormat);
            value = value * 10 + digit;
        }
    }
    return value;
}

std::uint64_t ParseUInt64(const char* text, size_t length, bool allowMinus)
{
    bool negative = false;
    size_t i = ReadSign(text, length, allowMinus, negative);
    if (negative) throw std::runtime_error(kBadFormat);  // an unsigned number has no minus
    std::uint64_t value = 0;
    for (; i < length; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') throw std::runtime_error(kBadFormat);
        unsigned digit = static_cast<unsigned>(c - '0');
        // After 1844674407370955161 a digit 5 gives the maximum 18446744073709551615; a 6 lowers
        // the bound to 1844674407370955160 and raises.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) throw std::runtime_error(kBadFormat);
        value = value * 10 + digit;
    }
    return value;
}

std::int64_t TextToInt64(const wchar_t* text)
{
    if (!text || !*text) throw std::invalid_argument(kEmpty);
    // A text of blanks passes the check above but is empty once trimmed; ReadSign then raises the
    // same "empty" error.
    std::string narrow = Narrow(Text(Trim(text)));
    return ParseInt64(narrow.c_str(), narrow.size(), true);
}

std::uint64_t TextToUInt64(const wchar_t* text)
{
    if (!text || !*text) throw std::invalid_argument(kEmpty);
    if (text[0] == L'-') throw std::runtime_error(kBadFormat);
    std::string narrow = Narrow(Text(Trim(text)));
    return ParseUInt64(narrow.c_str(), narrow.size(), false);
}

_bstr_t TrimLeft(const _bstr_t& text)
{
    std::wstring t = Text(text);
    size_t start = 0;
    while (start < t.size() && IsBlank(t[start])) ++start;
    return t.substr(start).c_str();
}

_bstr_t TrimRight(const _bstr_t& text)
{
    std::wstring t = Text(text);
    size_t end = t.size();
    while (end > 0 && IsBlank(t[end - 1])) --end;
    return t.substr(0, end).c_str();
}

_bstr_t Trim(const _bstr_t& text)
{
    return TrimLeft(TrimRight(text));
}

_bstr_t ReplaceText(const _bstr_t& text, const _bstr_t& placeholder, const _bstr_t& replacement)
{
    std::wstring t = Text(text), p = Text(placeholder);
    // An empty placeholder would be found at position 0 and put the replacement in front of the
    // text.
    if (p.empty()) return text;
    size_t at = t.find(p);
    if (at == std::wstring::npos) return text;
    t.replace(at, p.size(), Text(replacement));
    return t.c_str();
}

_bstr_t CombinePath(const _bstr_t& folder, const _bstr_t& relativePath, const _bstr_t& separator)
{
    std::wstring f = Text(folder), r = Text(relativePath), s = Text(separator);
    if (s.empty()) return (f + r).c_str();
    bool folderEnds = f.size() >= s.size() && f.compare(f.size() - s.size(), s.size(), s) == 0;
    bool pathBegins = r.compare(0, s.size(), s) == 0;
    // With "\" as the separator, "a\" and "\b" become "a\b": the path gives up its own separator.
    if (folderEnds && pathBegins) return (f + r.substr(s.size())).c_str();
    if (folderEnds || pathBegins) return (f + r).c_str();
    return (f + s + r).c_str();
}

void SplitText(const _bstr_t& text, std::vector<_bstr_t>& pieces, const _bstr_t& separators)
{
    std::wstring t = Text(text), s = Text(separators);
    size_t start = 0;
    for (;;) {
        // Each character of the separators splits by itself. With ";" the text "a;;b" gives "a",
        // "" and "b", and an empty text gives one empty piece.
        size_t at = s.empty() ? std::wstring::npos : t.find_first_of(s, start);
        if (at == std::wstring::npos) {
            pieces.push_back(t.substr(start).c_str());
            return;
        }
        pieces.push_back(t.substr(start, at - start).c_str());
        start = at + 1;
    }
}

