// Texts to numbers and flags and back, and the text utilities the controls use. A bad text raises
// std::invalid_argument "Input is empty" or std::runtime_error "Input format is not valid".
#pragma once

#include <windows.h>
#include <comdef.h>

#include <cstdint>
#include <vector>

// CConversions (foundation/Conversions.h) completes the set; a _bstr_t goes to its to_ulong as it is (a null
// text counts as empty).
#include "foundation/Conversions.h"

_bstr_t BoolToText(bool value);
// "0", "false" and the empty text are false, "1" and "true" true (exact case).
bool TextToBool(const _bstr_t& text);
_bstr_t Int64ToText(std::int64_t value);
_bstr_t UInt64ToText(std::uint64_t value);
// Whole decimal numbers; blanks (tab, line feed, carriage return, space) around them are ignored.
std::int64_t TextToInt64(const wchar_t* text);
std::uint64_t TextToUInt64(const wchar_t* text);
// The parsers behind them, over a narrow text of `length` characters.
std::int64_t ParseInt64(const char* text, size_t length, bool allowMinus);
std::uint64_t ParseUInt64(const char* text, size_t length, bool allowMinus);

_bstr_t TrimLeft(const _bstr_t& text);
_bstr_t TrimRight(const _bstr_t& text);
_bstr_t Trim(const _bstr_t& text);
// The text with the first occurrence of the placeholder replaced.
_bstr_t ReplaceText(const _bstr_t& text, const _bstr_t& placeholder, const _bstr_t& replacement);
// folder and relative path with exactly one separator between them (none when the separator is empty).
_bstr_t CombinePath(const _bstr_t& folder, const _bstr_t& relativePath, const _bstr_t& separator);
// Appends the pieces of the text between any of the separator characters to the list.
void SplitText(const _bstr_t& text, std::vector<_bstr_t>& pieces, const _bstr_t& separators);
