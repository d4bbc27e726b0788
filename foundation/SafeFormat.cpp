/*
 * Fills arguments into a printf-style wide format, or gives the format back unchanged when the two
 * do not fit together. Format lets Parse split the text into pieces, tests each specifier with
 * Matches and compares the counts; only then does Render produce text, so a result is never half
 * substituted. Numbers and pointers go through snprintf with a rebuilt specifier, while text and
 * characters are cut and padded here. The functions share no state.
 */
#include "foundation/SafeFormat.h"

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

struct Specifier
{
    std::string flags;
    // For width and precision, -1 means "not given", which differs from 0: a precision of 0 cuts a
    // text to nothing.
    int width = -1;
    int precision = -1;
    bool is64 = false;
    wchar_t conversion = 0;
    std::size_t argument = 0;   // index of the argument it takes
};

// One stretch of literal text with the specifier that ends it. "Port %d of %s!" gives "Port " with
// %d, " of " with %s, and a last piece "!" without a specifier.
struct Piece
{
    std::wstring literal;   // text before the specifier
    bool hasSpecifier = false;
    Specifier specifier;
};

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Splits the format into literal text and specifiers; false for anything this helper does not take.
bool Parse(const wchar_t* text, std::size_t length, std::vector<Piece>& pieces)
{
    Piece current;
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < length) {
        const wchar_t c = text[i];
        if (c != L'%') {
            current.literal += c;
            ++i;
            continue;
        }
        ++i;
        // A doubled percent sign becomes one literal character and uses up no argument.
        if (i < length && text[i] == L'%') {
            current.literal += L'%';
            ++i;
            continue;
        }
        Specifier field;
        // wcschr also finds the terminating null of its list, so a null character inside the
        // format needs the extra test or it would count as a flag.
        while (i < length && std::wcschr(L"-+ #0", text[i]) != nullptr && text[i] != 0)
            field.flags += static_cast<char>(text[i++]);
        if (i < length && text[i] == L'*')
            return false;
        if (i < length && IsDigit(text[i])) {
            field.width = 0;
            while (i < length && IsDigit(text[i])) {
                field.width = field.width * 10 + (text[i++] - L'0');
                // Tested after every digit, so the number cannot overflow: it reaches at most 4096
                // * 10 + 9 before the format is refused.
                if (field.width > 4096)
                    return false;
            }
        }
        if (i < length && text[i] == L'.') {
            ++i;
            if (i < length && text[i] == L'*')
                return false;
            // A point without digits means precision 0, as in printf.
            field.precision = 0;
            while (i < length && IsDigit(text[i])) {
                field.precision = field.precision * 10 + (text[i++] - L'0');
                if (field.precision > 4096)
                    return false;
            }
        }
        // Length modifiers.
        if (i + 2 < length && text[i] == L'I' && text[i + 1] == L'6' && text[i + 2] == L'4') {
            // Longer modifiers are tested before their first letters. Otherwise "%I64d" would take
            // "I" as the modifier and "6" as the conversion, and be refused.
            field.is64 = true;
            i += 3;
        } else if (i + 2 < length && text[i] == L'I' && text[i + 1] == L'3' && text[i + 2] == L'2') {
            i += 3;
        } else if (i + 1 < length && text[i] == L'l' && text[i + 1] == L'l') {
            field.is64 = true;
            i += 2;
        } else if (i + 1 < length && text[i] == L'h' && text[i + 1] == L'h') {
            i += 2;
        } else if (i < length && text[i] == L'j') {
            field.is64 = true;
            ++i;
        } else if (i < length && (text[i] == L'z' || text[i] == L't' || text[i] == L'I')) {
            // Pointer-sized (size_t, ptrdiff_t): 64 bits in the 64-bit build, 32 in the 32-bit one, as the
            // argument that goes with it, so a size fills the same text in both.
            field.is64 = sizeof(void*) == 8;
            ++i;
        } else if (i < length && std::wcschr(L"hlLw", text[i]) != nullptr && text[i] != 0) {
            ++i;
        }
        // The text ended inside a specifier, as in "100 %", so the whole format is refused.
        if (i >= length)
            return false;
        field.conversion = text[i++];
        if (std::wcschr(L"diuoxXcCeEfFgGaAsSp", field.conversion) == nullptr || field.conversion == 0)
            return false;
        // Specifiers take the arguments strictly in order: the first takes index 0, the next index
        // 1.
        field.argument = next++;
        current.hasSpecifier = true;
        current.specifier = field;
        pieces.push_back(current);
        current = Piece();
    }
    pieces.push_back(current);
    return true;
}

// Decides whether an argument may go to a specifier; Render relies on this check when it picks the
// field of the argument to read.
bool Matches(const Specifier& field, const SafeFormatArgument& arg)
{
    switch (field.conversion) {
    case L'd': case L'i': case L'u': case L'o': case L'x': case L'X':
        // Width must agree both ways: %d refuses a 64-bit argument and %lld refuses an int.
        // Signedness is not compared, so %u takes an int.
        if (arg.kind == SafeFormatArgument::Integer)
            return !field.is64;
        if (arg.kind == SafeFormatArgument::Integer64)
            return field.is64;
        return false;
    case L'c': case L'C':
        return arg.kind == SafeFormatArgument::Integer && !field.is64;
    case L'e': case L'E': case L'f': case L'F': case L'g': case L'G': case L'a': case L'A':
        return arg.kind == SafeFormatArgument::Floating;
    case L's': case L'S':
        return arg.kind == SafeFormatArgument::WideText || arg.kind == SafeFormatArgument::NarrowText;
    case L'p':
        return arg.kind == SafeFormatArgument::Pointer;
    default:
        return false;
    }
}

// Fills up with blanks on the left, or on the right with the "-" flag: "ab" at width 5 gets three.
// A longer text is not cut, and the other flags have no effect here.
std::wstring Pad(const std::wstring& text, const Specifier& field)
{
    if (field.width < 0 || text.size() >= static_cast<std::size_t>(field.width))
        return text;
    const std::wstring fill(static_cast<std::size_t>(field.width) - text.size(), L' ');
    return field.flags.find('-') != std::string::npos ? text + fill : fill + text;
}

std::wstring Widen(const char* text)
{
    if (text == nullptr)
        return std::wstring();
    const int count = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // The count includes the terminator, so 1 stands for an empty text and 0 for a failed
    // conversion.
    if (count <= 1)
        return std::wstring();
    std::wstring result(static_cast<std::size_t>(count - 1), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, &result[0], count);
    return result;
}

// Formats one number through the C library with a specifier rebuilt for the argument's real type.
template <typename T>
std::wstring Number(const Specifier& field, const char* length, T value)
{
    // With the flag "-", width 8, length "ll" and conversion d this builds "%-8lld". The length
    // comes from the caller and not from the format, so it fits the type of value.
    std::string pattern = "%" + field.flags;
    if (field.width >= 0)
        pattern += std::to_string(field.width);
    if (field.precision >= 0)
        pattern += "." + std::to_string(field.precision);
    pattern += length;
    pattern += static_cast<char>(field.conversion);
    const int needed = std::snprintf(nullptr, 0, pattern.c_str(), value);
    if (needed < 0)
        return std::wstring();
    // The measured length leaves out the terminator; one more character makes room for it and the
    // resize below removes it again.
    std::string out(static_cast<std::size_t>(needed) + 1, '\0');
    std::snprintf(&out[0], out.size(), pattern.c_str(), value);
    out.resize(static_cast<std::size_t>(needed));
    return std::wstring(out.begin(), out.end());
}

std::wstring Render(const Specifier& field, const SafeFormatArgument& arg)
{
    switch (field.conversion) {
    case L'd': case L'i':
        // The argument is kept as a long long whatever its original size, so "ll" is right for a
        // 32-bit number too.
        return Number(field, "ll", arg.integer);
    case L'u': case L'o': case L'x': case L'X': {
        unsigned long long value = static_cast<unsigned long long>(arg.integer);
        // A negative int was widened with its sign. Without the mask, -1 under %x would give
        // sixteen f's instead of ffffffff.
        if (arg.kind == SafeFormatArgument::Integer)
            value &= 0xFFFFFFFFULL;   // as the 32-bit value printf would have seen
        return Number(field, "ll", value);
    }
    case L'c': case L'C':
        return Pad(std::wstring(1, static_cast<wchar_t>(arg.integer & 0xFFFF)), field);
    case L'p':
        return Number(field, "", arg.pointer);
    case L's': case L'S': {
        std::wstring text;
        if (arg.kind == SafeFormatArgument::WideText)
            text = arg.wide == nullptr ? L"(null)" : arg.wide;
        else
            text = arg.narrow == nullptr ? L"(null)" : Widen(arg.narrow);
        // Precision cuts before the width pads: "abc" under "%5.2s" becomes three blanks and "ab".
        if (field.precision >= 0 && text.size() > static_cast<std::size_t>(field.precision))
            text.resize(static_cast<std::size_t>(field.precision));
        return Pad(text, field);
    }
    // Only the floating-point conversions get here, since Matches has refused everything else.
    default:
        return Number(field, "", arg.floating);
    }
}

} // namespace

namespace SafeFormatDetail {

_bstr_t Format(const wchar_t* format, std::size_t formatLength, const SafeFormatArgument* args,
               std::size_t count)
{
    if (format == nullptr)
        return _bstr_t(L"");
    const _bstr_t unchanged(format);
    std::vector<Piece> pieces;
    if (!Parse(format, formatLength, pieces))
        return unchanged;
    std::size_t used = 0;
    for (const Piece& piece : pieces) {
        if (!piece.hasSpecifier)
            continue;
        // The index is tested first, so a format with more specifiers than arguments does not read
        // past the list.
        if (piece.specifier.argument >= count || !Matches(piece.specifier, args[piece.specifier.argument]))
            return unchanged;
        ++used;
    }
    // Spare arguments refuse the format too: one specifier with two arguments returns the text as
    // it was.
    if (used != count)
        return unchanged;

    std::wstring result;
    for (const Piece& piece : pieces) {
        result += piece.literal;
        if (piece.hasSpecifier)
            result += Render(piece.specifier, args[piece.specifier.argument]);
    }
    return _bstr_t(result.c_str());
}

} // namespace SafeFormatDetail
