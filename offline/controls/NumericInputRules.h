// What the numeric control lets the user type: the value-type table, the edit-format table and the input patterns
// they select, the input check, the keystroke filter's shortcuts, and the hexadecimal text's decimal form.
//
// Patterns are written in the controls' own notation: a pair of braces is a captured group (numbered from 0 in the
// order of the opening braces), round brackets group without capturing, \d is a decimal digit, ^ and $ anchor. A
// text matches when the pattern matches at some position of it (a search); a group that takes no part in the
// match yields an empty text.
#pragma once

#include <regex>
#include <string>
#include <vector>

// A compiled pattern of the controls' notation.
class CInputPattern {
public:
    // The pattern that matches every text.
    CInputPattern();
    explicit CInputPattern(const std::wstring& notation);

    // The notation as the standard library's ECMAScript grammar writes it.
    static std::wstring Translate(const std::wstring& notation);

    const std::wstring& Notation() const { return notation_; }
    // Searches the text; on a match `groups` holds the captured groups' texts (empty for a group not taking part).
    bool Search(const std::wstring& text, std::vector<std::wstring>* groups = nullptr) const;

private:
    std::wstring notation_;
    std::wregex compiled_;
};

class CNumericInputRules {
public:
    // Edit-format kinds.
    static constexpr int kNoFormat = 0;
    static constexpr int kFixedPoint = 10;
    static constexpr int kDecimal = 11;
    static constexpr int kHexadecimal = 14;
    // Value kinds.
    static constexpr int kFloatingPoint = 10;
    static constexpr int kSigned = 12;
    static constexpr int kUnsigned = 13;

    // The value-type table ("EUInt8" ... "EDouble", exact case); any other name changes nothing.
    void ApplyValueType(const std::wstring& valueType);
    // The edit-format table (%<w>.<p>f, %<w>d, %<w>x or X); a format of another form changes nothing.
    void ApplyEditFormat(const std::wstring& editFormat);

    // True when the text is refused: it does not match the input pattern, or is longer than the maximum length
    // (no edit format), or holds more digits than the format's limits.
    bool CheckInput(const std::wstring& text) const;
    // The filter's shortcuts: characters accepted unchecked while a number is being typed (a leading minus, the
    // exponent letter, the exponent's minus). `text` is the field's text with the selection taken out.
    bool AcceptsWithoutCheck(const std::wstring& text, wchar_t c) const;
    // The keystroke filter: whether typing `c` over the selection [selectionStart, selectionEnd) of `text` is
    // let through. Control characters (31 and below) always are.
    bool AcceptsCharacter(const std::wstring& text, size_t selectionStart, size_t selectionEnd, wchar_t c) const;
    // The decimal form of a hexadecimal text (the text the DTM receives); false when it is empty, not hexadecimal
    // or above 32 bits.
    static bool HexadecimalToDecimal(const std::wstring& text, std::wstring& decimal);

    int EditFormatKind() const { return editFormatKind_; }
    int ValueKind() const { return valueKind_; }
    int MaximumLength() const { return maximumLength_; }
    unsigned long DigitLimit() const { return digitLimit_; }
    unsigned long IntegerDigitLimit() const { return integerDigitLimit_; }
    unsigned long FractionDigitLimit() const { return fractionDigitLimit_; }
    const CInputPattern& Pattern() const { return pattern_; }

private:
    int editFormatKind_ = kNoFormat;
    int valueKind_ = 0;
    int maximumLength_ = 0;
    unsigned long digitLimit_ = 0;
    unsigned long integerDigitLimit_ = 0;
    unsigned long fractionDigitLimit_ = 0;
    CInputPattern pattern_;
};
