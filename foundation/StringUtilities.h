#pragma once
// Stateless operations on the module's wide texts. White space means tab, line feed, carriage return
// and blank, nothing else.

#include <windows.h>
#include <objidl.h>
#include <comdef.h>

class CStringUtilities
{
public:
    static bool IsWhiteSpace(wchar_t character);
    // True for one or more of the digits 0 to 9 and nothing else (no sign, no blanks); false for a null text.
    static bool IsDecimalDigits(const wchar_t* text);
    // Unequal when the lengths differ; with ignoreCase a case-insensitive comparison.
    static bool IsEqual(_bstr_t a, _bstr_t b, bool ignoreCase);
    static _bstr_t ToLower(_bstr_t text);
    static _bstr_t TrimLeft(_bstr_t text);
    static _bstr_t TrimRight(_bstr_t text);
    static _bstr_t Trim(_bstr_t text);
    // The part behind the last of any of the characters; the whole text when none occurs.
    static _bstr_t SubstringAfterLastOf(_bstr_t text, _bstr_t characters);
    // The part before the first of any of the characters; the whole text when none occurs.
    static _bstr_t SubstringBeforeFirstOf(_bstr_t text, _bstr_t characters);
    // count characters from start; empty when the text is shorter than start + count.
    static _bstr_t Substring(_bstr_t text, unsigned long start, unsigned long count);
    static _bstr_t ReplaceFirst(_bstr_t text, _bstr_t what, _bstr_t with);
    static bool Contains(_bstr_t text, _bstr_t other);
    static bool StartsWith(_bstr_t text, _bstr_t other);
    static bool EndsWith(_bstr_t text, _bstr_t other);

    // String record of the binary stream format: 32-bit little-endian byte count, then the UTF-16 units.
    static void WriteToStream(_bstr_t text, IStream* stream);
    static _bstr_t ReadFromStream(IStream* stream);
};
