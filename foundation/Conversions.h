#pragma once
// Conversions between values and texts. Every failure is a standard-library exception
// (std::invalid_argument or std::runtime_error); no conversion returns a partial result.

#include <windows.h>
#include <comdef.h>

#include <string>
#include <vector>

class CConversions
{
public:
    static _bstr_t bool_to_string(bool value);                  // "1" / "0"
    static _bstr_t variant_bool_to_string(VARIANT_BOOL value);  // "VARIANT_TRUE" only for -1
    static _bstr_t long_to_string(long value);
    static _bstr_t ulong_to_string(unsigned long value);
    static _bstr_t int_to_string(int value);
    static _bstr_t uint_to_string(unsigned int value);
    static _bstr_t double_to_string(double value);              // "%.18g"
    static _bstr_t char_to_string(signed char value);
    static _bstr_t byte_to_string(unsigned char value);
    // Two upper-case hexadecimal digits per byte. No bytes and count 0 give the empty text; any
    // other mix of a missing buffer and a count is refused.
    static _bstr_t byte_array_to_string(const unsigned char* bytes, unsigned long count);

    // "0", "false" and the empty text are false, "1" and "true" true; anything else is refused.
    static bool to_bool(const wchar_t* text);
    // Numbers in the given base. Leading white space is skipped in base 10; in base 16 the text must
    // begin with a hexadecimal digit (no blanks, no sign). Nothing may follow the number.
    static long to_long(const wchar_t* text, int base = 10);
    static int to_int(const wchar_t* text, int base = 10);
    // As to_long, and a negative number is refused.
    static unsigned long to_ulong(const wchar_t* text, int base = 10);
    static unsigned int to_uint(const wchar_t* text, int base = 10);
    static unsigned short to_ushort(const wchar_t* text, int base = 10);
    static unsigned char to_byte(const _bstr_t& text, int base = 10);
    static unsigned char to_byte(const wchar_t* text, int base = 10);
    static double to_double(const wchar_t* text);
    // Bytes from pairs of hexadecimal digits (exactly two per byte). With cutAtNull the text ends at
    // its first embedded null character.
    static std::vector<unsigned char> to_byte_array(const _bstr_t& text, bool cutAtNull = false);
};

VARIANT_BOOL bool_to_variant_bool(bool value);
// Only VARIANT_TRUE (-1) is true.
bool variant_bool_to_bool(VARIANT_BOOL value);

// Every character of the text, embedded null characters included; a null text gives the empty one.
std::wstring ToWString(const _bstr_t& text);
