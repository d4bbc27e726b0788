// The numeric control's input rules without a window: the pattern notation, the value-type and edit-format tables,
// the keystroke filter (typing character by character, replacing a selection) and the hexadecimal commit text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/NumericInputRules.h"

namespace {

// Types the characters one by one at the end of the field, as the filter lets them through; answers the text.
std::wstring Type(const CNumericInputRules& rules, const std::wstring& keys, std::wstring text = L"")
{
    for (wchar_t c : keys)
        if (rules.AcceptsCharacter(text, text.size(), text.size(), c)) text += c;
    return text;
}

CNumericInputRules Rules(const wchar_t* valueType, const wchar_t* editFormat = L"")
{
    CNumericInputRules rules;
    rules.ApplyValueType(valueType);
    if (*editFormat) rules.ApplyEditFormat(editFormat);
    return rules;
}

TEST(InputPatternTest, BracesCaptureRoundBracketsDoNotAndASearchFindsAnyPosition)
{
    EXPECT_EQ(L"(?:-)?(\\d+)(?:\\.(\\d+))?", CInputPattern::Translate(L"(-)?{\\d+}(\\.{\\d+})?"));
    EXPECT_EQ(L"^([0-9A-Fa-f]+)$", CInputPattern::Translate(L"^{[0-9A-Fa-f]+}$"));
    std::vector<std::wstring> groups;
    ASSERT_TRUE(CInputPattern(L"^%{\\d*}(\\.{\\d+})?f$").Search(L"%8.3f", &groups));
    EXPECT_EQ((std::vector<std::wstring>{L"8", L"3"}), groups);
    ASSERT_TRUE(CInputPattern(L"^%{\\d*}(\\.{\\d+})?f$").Search(L"%f", &groups));
    EXPECT_EQ((std::vector<std::wstring>{L"", L""}), groups);  // groups that took no part are empty
    EXPECT_TRUE(CInputPattern(L"{\\d+}").Search(L"ab12"));      // no anchors: a search
    EXPECT_FALSE(CInputPattern(L"^{\\d+}$").Search(L"ab12"));
    EXPECT_TRUE(CInputPattern().Search(L"anything"));
}

TEST(NumericInputTest, ValueTypeTableSetsKindPatternAndLength)
{
    struct Row {
        const wchar_t* type;
        int kind;
        int length;
    } rows[] = {{L"EUInt8", 13, 3},  {L"EUInt16", 13, 5}, {L"EUInt24", 13, 8},  {L"EUInt32", 13, 10},
                {L"EInt8", 12, 4},   {L"EInt16", 12, 6},  {L"EInt24", 12, 8},   {L"EInt32", 12, 11},
                {L"EFloat", 10, 40}, {L"EDouble", 10, 310}};
    for (const auto& row : rows) {
        CNumericInputRules rules = Rules(row.type);
        EXPECT_EQ(row.kind, rules.ValueKind()) << row.type;
        EXPECT_EQ(row.length, rules.MaximumLength()) << row.type;
        EXPECT_EQ(0, rules.EditFormatKind()) << row.type;
    }
    // An unknown name (the case counts) changes nothing; the initial state refuses every printable character.
    CNumericInputRules rules = Rules(L"EInt8");
    rules.ApplyValueType(L"eint16");
    EXPECT_EQ(4, rules.MaximumLength());
    CNumericInputRules initial;
    EXPECT_EQ(L"", Type(initial, L"1-a"));
    EXPECT_FALSE(initial.CheckInput(L""));
}

TEST(NumericInputTest, TypingPerValueTypeWithoutEditFormat)
{
    struct Row {
        const wchar_t* type;
        const wchar_t* keys;
        const wchar_t* typed;
    } rows[] = {
        {L"EInt8", L"-128", L"-128"},    // a minus into an empty field, then the digits
        {L"EInt8", L"-1289", L"-128"},   // the fifth character: the length limit
        {L"EInt8", L"+12", L"12"},       // a plus sign is refused
        {L"EInt8", L"1-2", L"12"},       // a minus only at the start
        {L"EUInt8", L"-256", L"256"},    // no minus at all; the range is the validator's
        {L"EUInt8", L"2567", L"256"},
        {L"EFloat", L"e", L"e"},         // the exponent letter into an empty field (shortcut)
        {L"EFloat", L".", L""},          // a point alone: no digit
        {L"EFloat", L"1.5e-7", L"1.5e-7"},
        {L"EFloat", L"-1.25E-12", L"-1.25E-12"},
        {L"EFloat", L"1e-123", L"1e-12"},  // two exponent digits
        {L"EDouble", L"1e-123", L"1e-123"},
        {L"EDouble", L"1e-1234", L"1e-123"},
        {L"EFloat", L"12abc", L"12"},    // letters other than the exponent's
        {L"EFloat", L"1.2.3", L"1.23"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.typed, Type(Rules(row.type), row.keys)) << row.type << " " << row.keys;
}

// The floating-point patterns match the whole text: a text that merely holds a digit is refused by the check
// (the filter and the edit-format validation run it).
TEST(NumericInputFaultTest, FloatingPointInputIsCheckedAsAWholeNumber)
{
    for (const wchar_t* type : {L"EFloat", L"EDouble"}) {
        CNumericInputRules rules = Rules(type);
        for (const wchar_t* text : {L"12abc", L"x1", L"1 2", L"1-2", L"--1", L"1e5e5", L".5."})
            EXPECT_TRUE(rules.CheckInput(text)) << type << " " << text;
        for (const wchar_t* text : {L"0", L"-3.", L"3.25", L"1e", L"1e-", L"1.5e-7", L"-0.5E12"})
            EXPECT_FALSE(rules.CheckInput(text)) << type << " " << text;
    }
}

TEST(NumericInputTest, EditFormatsSetTheirPatternAndDigitLimits)
{
    CNumericInputRules fixed = Rules(L"EFloat", L"%6.2f");
    EXPECT_EQ(10, fixed.EditFormatKind());
    EXPECT_EQ(6u, fixed.IntegerDigitLimit());
    EXPECT_EQ(2u, fixed.FractionDigitLimit());
    EXPECT_EQ(40, fixed.MaximumLength());  // stays from the value type
    struct Row {
        const wchar_t* type;
        const wchar_t* format;
        const wchar_t* keys;
        const wchar_t* typed;
    } rows[] = {
        {L"EFloat", L"%6.2f", L"123456.78", L"123456.78"},
        {L"EFloat", L"%6.2f", L"1234567", L"123456"},  // a seventh integer digit
        {L"EFloat", L"%6.2f", L"1.789", L"1.78"},      // a third fraction digit
        {L"EFloat", L"%6.2f", L"1.5e-12", L"1.5e-12"},
        {L"EFloat", L"%6.2f", L"1.5e123", L"1.5e12"},  // the third exponent digit
        {L"EFloat", L"%f", L"12345678901.5", L"12345678901.5"},
        {L"EUInt16", L"%4X", L"1fA9", L"1fA9"},
        {L"EUInt16", L"%4X", L"1fA9B", L"1fA9"},
        {L"EUInt16", L"%4X", L"g-1Z.", L"1"},
        {L"EUInt32", L"%x", L"deadbeef12", L"deadbeef12"},
        {L"EInt16", L"%3d", L"-1234", L"-123"},
        {L"EInt16", L"%d", L"12a34", L"1234"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.typed, Type(Rules(row.type, row.format), row.keys)) << row.format << " " << row.keys;
    // A format of another form, or one whose width is no number, changes nothing.
    CNumericInputRules rules = Rules(L"EUInt16", L"%4X");
    rules.ApplyEditFormat(L"%5s");
    rules.ApplyEditFormat(L"%99999999999999999999d");
    EXPECT_EQ(14, rules.EditFormatKind());
    EXPECT_EQ(4u, rules.DigitLimit());
}

TEST(NumericInputTest, TypingReplacesTheSelection)
{
    CNumericInputRules rules = Rules(L"EUInt8");
    // The last two characters of 199 selected: typing 5 checks 15, not 1995.
    EXPECT_TRUE(rules.AcceptsCharacter(L"199", 1, 3, L'5'));
    EXPECT_FALSE(rules.AcceptsCharacter(L"199", 3, 3, L'5'));
    EXPECT_TRUE(rules.AcceptsCharacter(L"199", 0, 0, L'\b'));  // control characters are not filtered
    // A minus over the whole selected text of a signed field is the leading minus.
    EXPECT_TRUE(Rules(L"EInt16").AcceptsCharacter(L"123", 0, 3, L'-'));
}

TEST(NumericInputTest, HexadecimalCommitTextIsDecimal)
{
    std::wstring decimal;
    ASSERT_TRUE(CNumericInputRules::HexadecimalToDecimal(L"1F", decimal));
    EXPECT_EQ(L"31", decimal);
    ASSERT_TRUE(CNumericInputRules::HexadecimalToDecimal(L"ffffffff", decimal));
    EXPECT_EQ(L"4294967295", decimal);
    for (const wchar_t* text : {L"", L"100000000", L"xyz"})
        EXPECT_FALSE(CNumericInputRules::HexadecimalToDecimal(text, decimal)) << text;
}

}  // namespace
