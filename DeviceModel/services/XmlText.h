// Texts of device values made fit for XML documents. A device value's text may carry what XML 1.0 cannot hold:
// the NUL bytes that pad an ASCII value, control characters, a lone surrogate, U+FFFE or U+FFFF. Every document
// the device model builds from values (documentation, exported variables, method pages) passes its texts through
// XmlSafeText first.
#pragma once

#include <string>

// The text up to its first NUL, with every character XML 1.0 forbids replaced by U+FFFD: control characters
// other than tab, line feed and carriage return, a surrogate without its partner, U+FFFE and U+FFFF. A valid
// surrogate pair (a character beyond U+FFFF) is kept.
std::wstring XmlSafeText(const std::wstring& text);

// True when the text holds only characters XML 1.0 allows (a NUL is not allowed).
bool IsXmlSafeText(const std::wstring& text);

// The text with every character from U+0080 on written as a decimal character reference ("&#233;"), one per
// code point: a surrogate pair becomes one reference to the character it encodes ("&#128512;"), a lone
// surrogate the reference of U+FFFD. Characters below U+0080 are copied as they are, so the text must already be
// XML text (markup escaped); use it on serialised documents that are handed on as plain ASCII.
std::wstring EscapeNonAsciiByCodePoint(const std::wstring& text);
