/*
 * Pins down the conversions between numbers, flags, bytes and COM strings, mainly at their limits.
 * Outcome turns a call into a text, either ok or the kind and message of the exception, so that a
 * failure can be compared like any value. Two kinds are told apart: invalid_argument for input
 * that is empty, inconsistent or of the wrong length, runtime_error for text that is malformed or
 * out of range.
 */
#include "TestSupport.h"

#include "foundation/Conversions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// "ok" or the failure's kind and text.
std::string Outcome(const std::function<void()>& f)
{
    // Other exception types are not caught and make the test fail.
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
    return "ok";
}

const std::string kFormat = "runtime_error: Input format is not valid";
const std::string kRange = "runtime_error: Value is out of range";
const std::string kEmpty = "invalid_argument: Input is empty";

} // namespace

TEST(Conversions, ToText)
{
    EXPECT_EQ(L"1", W(CConversions::bool_to_string(true)));
    EXPECT_EQ(L"0", W(CConversions::bool_to_string(false)));
    EXPECT_EQ(L"VARIANT_TRUE", W(CConversions::variant_bool_to_string(VARIANT_TRUE)));
    // Only VARIANT_TRUE, which is -1, counts as true; 1 is a different value and reads as false.
    EXPECT_EQ(L"VARIANT_FALSE", W(CConversions::variant_bool_to_string(1)));
    // Written as a subtraction because 2147483648 does not fit a 32-bit long before the minus is
    // applied.
    EXPECT_EQ(L"-2147483648", W(CConversions::long_to_string(-2147483647L - 1)));
    EXPECT_EQ(L"4294967295", W(CConversions::ulong_to_string(4294967295UL)));
    EXPECT_EQ(L"-5", W(CConversions::int_to_string(-5)));
    EXPECT_EQ(L"7", W(CConversions::uint_to_string(7u)));
    // These are 18 significant digits, one more than the 17 that a double needs to come back
    // unchanged.
    EXPECT_EQ(L"0.100000000000000006", W(CConversions::double_to_string(0.1)));
    EXPECT_EQ(L"-128", W(CConversions::char_to_string(-128)));
    EXPECT_EQ(L"255", W(CConversions::byte_to_string(255)));

    const unsigned char bytes[] = {0x0A, 0xFF};
    EXPECT_EQ(L"0AFF", W(CConversions::byte_array_to_string(bytes, 2)));
    EXPECT_EQ(L"", W(CConversions::byte_array_to_string(nullptr, 0)));
    // Pointer and length must agree: a null pointer with 0 is an empty text, but bytes without a
    // length or a length without bytes are refused.
    EXPECT_EQ("invalid_argument: Input values are inconsistent",
              Outcome([&] { CConversions::byte_array_to_string(bytes, 0); }));
    EXPECT_EQ("invalid_argument: Input values are inconsistent",
              Outcome([] { CConversions::byte_array_to_string(nullptr, 2); }));

    EXPECT_EQ(VARIANT_TRUE, bool_to_variant_bool(true));
    EXPECT_EQ(VARIANT_FALSE, bool_to_variant_bool(false));
    EXPECT_TRUE(variant_bool_to_bool(VARIANT_TRUE));
    EXPECT_FALSE(variant_bool_to_bool(1));
    EXPECT_FALSE(variant_bool_to_bool(VARIANT_FALSE));
}

TEST(Conversions, FromTextNumbers)
{
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string outcome;
    };
    long l = 0;
    unsigned long ul = 0;
    unsigned short us = 0;
    unsigned char b = 0;
    // The lambdas run in the loop below, so the values they store can be checked after it. The
    // integer range cases lie one step beyond a limit, such as 65536 for an unsigned short. A
    // minus is refused for unsigned long, where wcstoul would wrap -1 round to 4294967295; in base
    // 16 a sign or a leading blank is refused too.
    const Case cases[] = {
        {"leading blank skipped", [&] { l = CConversions::to_long(L" 12"); }, "ok"},
        {"trailing blank", [] { CConversions::to_long(L"12 "); }, kFormat},
        {"empty", [] { CConversions::to_long(L""); }, kEmpty},
        {"null", [] { CConversions::to_long(nullptr); }, kEmpty},
        {"letters", [] { CConversions::to_long(L"abc"); }, kFormat},
        {"beyond long", [] { CConversions::to_long(L"2147483648"); }, kRange},
        {"below long", [] { CConversions::to_int(L"-2147483649"); }, kRange},
        {"ulong minus", [] { CConversions::to_ulong(L"-1"); }, kFormat},
        {"ulong minus after blank", [] { CConversions::to_ulong(L" -1"); }, kFormat},
        {"ulong max", [&] { ul = CConversions::to_ulong(L"4294967295"); }, "ok"},
        {"beyond ulong", [] { CConversions::to_uint(L"4294967296"); }, kRange},
        {"ushort max", [&] { us = CConversions::to_ushort(L"65535"); }, "ok"},
        {"beyond ushort", [] { CConversions::to_ushort(L"65536"); }, kRange},
        {"byte hex", [&] { b = CConversions::to_byte(_bstr_t(L"fF"), 16); }, "ok"},
        {"beyond byte", [] { CConversions::to_byte(L"256"); }, kRange},
        {"hex with minus", [] { CConversions::to_long(L"-F", 16); }, kFormat},
        {"hex with plus", [] { CConversions::to_ulong(L"+F", 16); }, kFormat},
        {"hex with blank", [] { CConversions::to_byte(L" F", 16); }, kFormat},
        {"double", [] { CConversions::to_double(L"2.5e3"); }, "ok"},
        {"double trailing", [] { CConversions::to_double(L"2.5x"); }, kFormat},
        {"double empty", [] { CConversions::to_double(L""); }, kEmpty},
        {"double overflow", [] { CConversions::to_double(L"1e999"); }, kRange},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.outcome, Outcome(c.run)) << c.what;
    EXPECT_EQ(12, l);
    EXPECT_EQ(4294967295UL, ul);
    EXPECT_EQ(65535, us);
    EXPECT_EQ(255, b);
    EXPECT_EQ(-255, CConversions::to_long(L"-255"));
    EXPECT_EQ(31, CConversions::to_int(L"1F", 16));
    EXPECT_DOUBLE_EQ(2500.0, CConversions::to_double(L"2.5e3"));
}

// Unlike in the number conversions, an empty text is valid here and means false. Case matters:
// true is accepted, TRUE is not.
TEST(Conversions, FromTextBooleans)
{
    EXPECT_FALSE(CConversions::to_bool(L"0"));
    EXPECT_FALSE(CConversions::to_bool(L"false"));
    EXPECT_FALSE(CConversions::to_bool(L""));
    EXPECT_TRUE(CConversions::to_bool(L"1"));
    EXPECT_TRUE(CConversions::to_bool(L"true"));
    EXPECT_EQ(kFormat, Outcome([] { CConversions::to_bool(L"TRUE"); }));
    EXPECT_EQ(kFormat, Outcome([] { CConversions::to_bool(L"2"); }));
}

TEST(Conversions, ByteArrays)
{
    EXPECT_EQ((std::vector<unsigned char>{0x0A, 0xFF}), CConversions::to_byte_array(L"0aFF"));
    EXPECT_TRUE(CConversions::to_byte_array(L"").empty());
    EXPECT_TRUE(CConversions::to_byte_array(_bstr_t()).empty());
    // Three characters do not make whole bytes, which counts as a bad argument and not as a bad
    // format.
    EXPECT_EQ("invalid_argument: Invalid argument at CConversions::to_byte_array",
              Outcome([] { CConversions::to_byte_array(L"0aF"); }));
    // These texts all have an even length, so it is the characters that are refused. A sign or
    // blank inside a pair must not slip through as it would in a plain number parser.
    for (const wchar_t* bad : {L"0g", L"-F", L" F", L"+F", L"0A-F", L"0x"})
        EXPECT_EQ(kFormat, Outcome([&] { CConversions::to_byte_array(bad); })) << bad;

    const _bstr_t withNull(::SysAllocStringLen(L"0A\0FF01", 7), false);
    // With true the text ends at the null character, leaving 0A; with false all seven characters
    // count, and an odd number is refused.
    EXPECT_EQ((std::vector<unsigned char>{0x0A}), CConversions::to_byte_array(withNull, true));
    EXPECT_EQ("invalid_argument: Invalid argument at CConversions::to_byte_array",
              Outcome([&] { CConversions::to_byte_array(withNull, false); }));
}

TEST(Conversions, WideTextOfAComString)
{
    EXPECT_EQ(std::wstring(), ToWString(_bstr_t()));
    EXPECT_EQ(std::wstring(), ToWString(_bstr_t(L"")));
    EXPECT_EQ(std::wstring(L"Kavor \u00e4"), ToWString(_bstr_t(L"Kavor \u00e4")));
    // Every character counts: an embedded null character does not end the text.
    const _bstr_t withNull(::SysAllocStringLen(L"A\0B", 3), false);
    // The expected text needs its length of 3, since the constructor without it would stop at A.
    EXPECT_EQ(std::wstring(L"A\0B", 3), ToWString(withNull));
}
