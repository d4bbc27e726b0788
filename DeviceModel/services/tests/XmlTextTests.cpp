/*
 * Checks two text filters for XML output with tables of input and expected output. XmlSafeText
 * cuts and replaces what XML forbids, and its result is fed to IsXmlSafeText, so the two must
 * agree on what is allowed. EscapeNonAsciiByCodePoint turns characters from 128 upwards into
 * decimal references and leaves markup alone.
 */
#include "DeviceModel/services/XmlText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SafeCase {
    const char* what;
    std::wstring in;
    std::wstring out;
};

TEST(XmlText, SafeTextCutsAtNulAndReplacesForbiddenCharacters)
{
    // The explicit length keeps the NULs; built from the pointer alone, the string would end at
    // the first one.
    const std::wstring nulPadded(L"AB\0\0", 4);
    const std::wstring midNul(L"A\0B", 3);
    // Some literals are split because a hex escape takes in every hex digit after it: without the
    // split, the b behind \x01 would join the number.
    const SafeCase cases[] = {
        {"plain text stays", L"Gas 5 %", L"Gas 5 %"},
        {"empty stays empty", L"", L""},
        {"ASCII padding is cut", nulPadded, L"AB"},
        {"text behind a NUL is dropped", midNul, L"A"},
        {"tab, line feed, carriage return stay", L"a\tb\nc\rd", L"a\tb\nc\rd"},
        {"control characters become U+FFFD", L"a\x01" L"b\x1F", L"a\xFFFD" L"b\xFFFD"},
        {"U+FFFE and U+FFFF become U+FFFD", L"\xFFFE\xFFFF", L"\xFFFD\xFFFD"},
        {"Latin-1 and BMP letters stay", L"\x00E9\x20AC", L"\x00E9\x20AC"},
        {"a surrogate pair stays", L"\xD83D\xDE00", L"\xD83D\xDE00"},
        {"a lone high surrogate is replaced", L"x\xD83D" L"y", L"x\xFFFD" L"y"},
        {"a lone low surrogate is replaced", L"\xDE00", L"\xFFFD"},
        {"reversed pair is two replacements", L"\xDE00\xD83D", L"\xFFFD\xFFFD"},
    };
    for (const SafeCase& c : cases) {
        EXPECT_EQ(c.out, XmlSafeText(c.in)) << c.what;
        EXPECT_TRUE(IsXmlSafeText(XmlSafeText(c.in))) << c.what;
    }
    EXPECT_FALSE(IsXmlSafeText(nulPadded));
    EXPECT_FALSE(IsXmlSafeText(L"\xD800"));
    EXPECT_TRUE(IsXmlSafeText(L"\xD83D\xDE00"));
}

TEST(XmlText, EscapeWritesOneReferencePerCodePoint)
{
    // For the pair D83D DE00 the reference is 65536 + 61 * 1024 + 512 = 128512.
    const SafeCase cases[] = {
        {"ASCII is copied", L"<a b=\"c\">&amp;</a>", L"<a b=\"c\">&amp;</a>"},
        {"e acute", L"caf\x00E9", L"caf&#233;"},
        {"code point 128 is the first escaped", L"\x0080\x007F", L"&#128;\x007F"},
        {"euro sign", L"\x20AC", L"&#8364;"},
        {"a surrogate pair is one reference", L"a\xD83D\xDE00" L"b", L"a&#128512;b"},
        {"a lone surrogate is the replacement character", L"\xD800", L"&#65533;"},
    };
    for (const SafeCase& c : cases) EXPECT_EQ(c.out, EscapeNonAsciiByCodePoint(c.in)) << c.what;
}

} // namespace
