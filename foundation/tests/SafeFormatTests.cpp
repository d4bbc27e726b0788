#include "TestSupport.h"

#include "foundation/SafeFormat.h"

#include <gtest/gtest.h>

#include <string>

TEST(SafeFormat, SubstitutesMatchingSpecifiers)
{
    const _bstr_t name(L"Kavor");
    EXPECT_EQ(L"Device Kavor at address 3", W(SafeFormat(L"Device %s at address %d", name, 3)));
    EXPECT_EQ(L"50% of 0x1F, -7, 4294967295", W(SafeFormat(L"50%% of 0x%X, %ld, %u", 31, -7L, -1)));
    EXPECT_EQ(L"[  ab|cd  |x]", W(SafeFormat(L"[%4.2s|%-4s|%c]", L"abc", "cd", L'x')));
    EXPECT_EQ(L"0.100000000000000006", W(SafeFormat(L"%.18g", 0.1)));
    EXPECT_EQ(L"[007][ 12][1234567890123]", W(SafeFormat(L"[%03d][%3u][%I64d]", 7, 12u, 1234567890123LL)));
    EXPECT_EQ(L"(null) and text", W(SafeFormat(L"%s and %ls", static_cast<const wchar_t*>(nullptr),
                                               std::wstring(L"text"))));
    EXPECT_EQ(L"no specifiers", W(SafeFormat(L"no specifiers")));
}

// Sizes and differences are 32 bits wide in the 32-bit build and 64 in the 64-bit one: their pointer-sized
// specifiers take them in both, so a language text gives the same result whichever build runs it.
TEST(SafeFormat, PointerSizedSpecifiersTakeSizesInBothBuilds)
{
    const std::size_t size = 5;
    const std::ptrdiff_t difference = -3;
    EXPECT_EQ(L"5 items, 5, -3", W(SafeFormat(L"%zu items, %Iu, %td", size, size, difference)));
    EXPECT_EQ(L"[    5]", W(SafeFormat(L"[%5zu]", size)));
    // A 32-bit number is not pointer-sized in the 64-bit build, nor a 64-bit one in the 32-bit build.
    const std::wstring narrow = W(SafeFormat(L"%zu", 5u));
    const std::wstring wide = W(SafeFormat(L"%zu", 5ull));
    EXPECT_EQ(sizeof(void*) == 8 ? L"%zu" : L"5", narrow);
    EXPECT_EQ(sizeof(void*) == 8 ? L"5" : L"%zu", wide);
}

TEST(SafeFormat, MismatchLeavesTheTextUnchanged)
{
    const struct {
        const char* name;
        std::wstring result;
    } cases[] = {
        {"too few arguments", W(SafeFormat(L"Code %d in %s", 5))},
        {"too many arguments", W(SafeFormat(L"Code %d", 5, 6))},
        {"no specifier, one argument", W(SafeFormat(L"Code", 5))},
        {"text for a number", W(SafeFormat(L"Code %d", L"five"))},
        {"number for a text", W(SafeFormat(L"Name %s", 5))},
        {"double for an integer", W(SafeFormat(L"Value %d", 1.5))},
        {"integer for a double", W(SafeFormat(L"Value %f", 1))},
        {"64-bit without ll", W(SafeFormat(L"Value %d", 1LL))},
        {"32-bit with ll", W(SafeFormat(L"Value %lld", 1))},
        {"star width", W(SafeFormat(L"Value %*d", 3, 1))},
        {"%n", W(SafeFormat(L"Value %n", 1))},
        {"unknown conversion", W(SafeFormat(L"Value %y", 1))},
        {"dangling percent", W(SafeFormat(L"Value %", 1))},
    };
    const std::wstring originals[] = {L"Code %d in %s", L"Code %d", L"Code", L"Code %d", L"Name %s", L"Value %d",
                                      L"Value %f", L"Value %d", L"Value %lld", L"Value %*d", L"Value %n",
                                      L"Value %y", L"Value %"};
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(originals[i], cases[i].result) << cases[i].name;
    // A text without specifiers that contains "%%" stays as it is when arguments do not match.
    EXPECT_EQ(L"100%% sure %s", W(SafeFormat(L"100%% sure %s")));
}
