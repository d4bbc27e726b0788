/*
 * Tests the four kinds of string parameters: packed ASCII, ASCII, bit strings and octet strings.
 * Entered text is checked, converted to bytes in the store and read back as engineering text.
 * SetFromEngineeringValue answers bad input with false and a translated message, whereas
 * SetDefaultValue and the wrapper's SetString throw. In the cases shown a refused text leaves the
 * stored bytes as they were.
 */
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/ParameterFactory.h"
#include "DeviceModel/parameters/StringParameters.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using B = std::vector<uint8_t>;

namespace {
// Adds the message texts and a recording UI manager to the factory fixture. The %d in three of the
// texts is filled with the permitted length, counted in characters, bits or hex digits depending
// on the message.
struct StringFixture : CFactoryFixture {
    CRecordingUIManager ui;
    void SetUp() override
    {
        scope.fake.texts[L"EDMERROR_ENGINEERING_VALUE_STRING_LENGTH_EXCEEDED"] = L"At most %d characters";
        scope.fake.texts[L"EDMERROR_INVALID_PACKED_ASCII_STRING"] = L"bad packed";
        scope.fake.texts[L"EDMERROR_INVALID_PACKED_ASCII_STRING_LENGTH"] = L"bad packed length";
        scope.fake.texts[L"EDMERROR_INVALID_ASCII_STRING"] = L"bad ascii";
        scope.fake.texts[L"EDMERROR_INVALID_BIT_STRING_FORMAT"] = L"bad bits";
        scope.fake.texts[L"FF_OCTET_PARAMETER_INVALID_FORMAT"] = L"bad octets";
        scope.fake.texts[L"EDMERROR_BIT_STRING_LENGTH"] = L"Exactly %d bits";
        scope.fake.texts[L"FF_OCTET_PARAMETER_LENGTH"] = L"Exactly %d hex digits";
        store.SetUIManager(&ui);
        store.AddObserver(L"KavorOffline.UICtrl");
    }
    CStringParameter* Create(int32_t code, uint32_t length)
    {
        // The counter is static and runs on across the tests of the process, so an id depends on
        // which tests ran before. Ask the parameter for its id instead of assuming a number.
        static int32_t next = 1;
        return static_cast<CStringParameter*>(factory.CreateStringParameter(next++, L"s", code, length));
    }
};
} // namespace

TEST(PackedAscii, GroupsOfFourCharactersInThreeBytes)
{
    // Each character gives its low six bits, so A to D become 1, 2, 3 and 4: 000001 000010 000011
    // 000100, regrouped into the bytes 04, 20 and C4.
    EXPECT_EQ((B{0x04, 0x20, 0xC4}), PackAscii(L"ABCD"));
    EXPECT_EQ(L"ABCD", UnpackAscii({0x04, 0x20, 0xC4}));
    // All-zero data is a special case. A zero code within other text reads as '@', as the next
    // check shows, but here question marks appear.
    EXPECT_EQ(L"????????", UnpackAscii(B(6, 0)));
    // Codes below 0x20 read as 0x40 to 0x5F, the others as 0x20 to 0x3F.
    EXPECT_EQ(L" 09@", UnpackAscii(PackAscii(L" 09@")));
    EXPECT_EQ(L"_Z[?", UnpackAscii(PackAscii(L"_Z[?")));
    // Incomplete groups are refused in both directions: three characters do not make a group of
    // four, and four bytes are no multiple of three.
    EXPECT_THROW(PackAscii(L"ABC"), std::runtime_error);
    EXPECT_THROW(UnpackAscii(B(4, 1)), std::runtime_error);
}

TEST_F(StringFixture, PackedAsciiEntries)
{
    CStringParameter* tag = Create(EPackedAscii, 8);
    EXPECT_EQ(6u, tag->GetDataSize());
    EXPECT_EQ(L"????????", EngineeringText(tag));
    std::wstring error;

    // Lower case is raised to upper case and the text is padded with blanks to 8 characters.
    // Reading drops the trailing blanks again.
    EXPECT_TRUE(tag->SetFromEngineeringValue(L"abc", error));
    EXPECT_EQ(PackAscii(L"ABC     "), ValueBytes(tag));
    EXPECT_EQ(L"ABC", EngineeringText(tag));

    // One case per rule: nine characters are one too many, '{' (0x7B) lies above the range that
    // packs, and a tab (0x09) lies below it.
    struct Refusal {
        const wchar_t* text;
        const wchar_t* error;
    } refusals[] = {{L"ABCDEFGHI", L"At most 8 characters"}, {L"A{", L"bad packed"}, {L"A\tB", L"bad packed"}};
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(tag->SetFromEngineeringValue(r.text, error)) << r.text;
        EXPECT_EQ(r.error, error) << r.text;
        EXPECT_EQ(L"ABC", EngineeringText(tag));
    }
    // Default values are held to a stricter rule than entries: lower case is refused here, not
    // converted.
    EXPECT_THROW(tag->SetDefaultValue(L"abc"), std::invalid_argument);
    EXPECT_NO_THROW(tag->SetDefaultValue(L"TAG"));
    tag->ApplyDefaultValue();
    EXPECT_EQ(L"TAG", EngineeringText(tag));
    EXPECT_TRUE(tag->GetKeepByteOrder());

    // The wrapper refuses a text longer than the value instead of writing past it.
    EXPECT_THROW(tag->GetValueWrapper()->SetString(L"ABCDEFGHIJKL", CValueWrapper::WholeValue), std::runtime_error);
    // The refused text has twelve characters, which would pack into nine bytes where the value has
    // six.
    EXPECT_EQ(L"TAG", EngineeringText(tag));
    // Ten characters are no multiple of four, so the creation itself fails.
    EXPECT_THROW(Create(EPackedAscii, 10), std::range_error);
}

TEST_F(StringFixture, AsciiEntries)
{
    CStringParameter* text = Create(EAscii, 4);
    // Created directly after the first text, so its two bytes lie right behind it and would show a
    // write that runs over.
    CStringParameter* next = Create(EAscii, 2);
    CCountingObserver observer;
    text->AddParameterObserver(&observer);
    std::wstring error;
    ui.notices.clear();
    EXPECT_TRUE(text->SetFromEngineeringValue(L"AB", error));
    // A shorter ASCII text is filled up with zero bytes, not blanks, and these come back as part
    // of the engineering text.
    EXPECT_EQ((B{0x41, 0x42, 0x00, 0x00}), ValueBytes(text));
    // The explicit length 4 is needed, as a plain literal would end at the first zero character.
    EXPECT_EQ(std::wstring(L"AB\0\0", 4), EngineeringText(text));
    EXPECT_TRUE(ui.notices.empty()); // an ASCII edit raises no value-changed notice
    EXPECT_EQ(0, observer.edits) << "an ASCII edit runs no edit step";

    // The wrapper itself refuses a text longer than the value, before anything is written.
    EXPECT_TRUE(next->SetFromEngineeringValue(L"YZ", error));
    try {
        text->GetValueWrapper()->SetString(L"ABCDEFG", CValueWrapper::WholeValue);
        ADD_FAILURE() << "an overlong text was written";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("At most 4 characters", e.what());
    }
    EXPECT_EQ((B{0x41, 0x42, 0x00, 0x00}), ValueBytes(text));
    EXPECT_EQ((B{0x59, 0x5A}), ValueBytes(next));

    EXPECT_FALSE(text->SetFromEngineeringValue(L"ABCDE", error));
    EXPECT_EQ(L"At most 4 characters", error);
    // The character U+0100 does not fit into one byte.
    EXPECT_FALSE(text->SetFromEngineeringValue(L"A\u0100", error));
    EXPECT_EQ(L"bad ascii", error);

    const uint8_t raw[4] = {0x41, 0xFF, 0x42, 0xFF};
    text->GetValueWrapper()->SetRawData(raw, CValueWrapper::WholeValue);
    EXPECT_EQ(L"AB", EngineeringText(text)); // bytes FF are left out
}

TEST_F(StringFixture, BitStringEntries)
{
    CStringParameter* bits = Create(EBitString, 16);
    // Sixteen bits are two whole bytes; for this kind of string the length given at creation
    // counts bits.
    EXPECT_EQ(2u, bits->GetDataSize());
    EXPECT_EQ(std::wstring(16, L'0'), bits->GetDefaultValue());
    const uint8_t raw[2] = {0xA5, 0x0F};
    bits->GetValueWrapper()->SetRawData(raw, CValueWrapper::WholeValue);
    // The most significant bit of each byte comes first: A5 gives 10100101 and 0F gives 00001111.
    EXPECT_EQ(L"1010010100001111", EngineeringText(bits));

    std::wstring error;
    // The length must match exactly: this text has 15 digits. The next one has 16 but ends in a 2,
    // which is a format error instead.
    EXPECT_FALSE(bits->SetFromEngineeringValue(L"101001010000111", error));
    EXPECT_EQ(L"Exactly 16 bits", error) << "a text that is too short";
    EXPECT_FALSE(bits->SetFromEngineeringValue(L"1010010100001112", error));
    EXPECT_EQ(L"bad bits", error);
    ui.notices.clear();
    EXPECT_TRUE(bits->SetFromEngineeringValue(L"0000000111111110", error));
    EXPECT_EQ((B{0x01, 0xFE}), ValueBytes(bits));
    EXPECT_THROW(bits->SetDefaultValue(L"01"), std::invalid_argument);
    EXPECT_THROW(bits->GetValueWrapper()->SetString(L"01", CValueWrapper::WholeValue), std::runtime_error);

    // A length that is no whole number of bytes: every bit is shown (those behind the last whole byte are not
    // kept and show as 0), so the shown text is taken back.
    CStringParameter* twelve = Create(EBitString, 12);
    // 12 / 8 leaves one whole byte, so the last four bits have no storage.
    EXPECT_EQ(1u, twelve->GetDataSize());
    EXPECT_EQ(L"000000000000", EngineeringText(twelve));
    // The first eight digits, 10110011, become B3. The last four are zeros, so losing them does
    // not alter the text that is read back.
    EXPECT_TRUE(twelve->SetFromEngineeringValue(L"101100110000", error)) << error;
    EXPECT_EQ(B{0xB3}, ValueBytes(twelve));
    EXPECT_EQ(L"101100110000", EngineeringText(twelve));
    EXPECT_TRUE(twelve->SetFromEngineeringValue(EngineeringText(twelve), error)) << error;
}

TEST_F(StringFixture, OctetStringEntries)
{
    CStringParameter* octets = Create(EOctetString, 2);
    EXPECT_EQ(L"0000", EngineeringText(octets));
    EXPECT_EQ(L"hex", octets->GetConstantUnit());
    // The factory leaves octet strings out of the name lookup, so not even the id is known there.
    EXPECT_FALSE(services.GetLookupService()->HasID(octets->GetId()));

    std::wstring error;
    // Entries may use lower-case digits, and reading gives upper case. The default value below
    // does not have this freedom.
    EXPECT_TRUE(octets->SetFromEngineeringValue(L"0a1b", error));
    EXPECT_EQ((B{0x0A, 0x1B}), ValueBytes(octets));
    EXPECT_EQ(L"0A1B", EngineeringText(octets));
    EXPECT_FALSE(octets->SetFromEngineeringValue(L"0G00", error));
    EXPECT_EQ(L"bad octets", error);
    EXPECT_FALSE(octets->SetFromEngineeringValue(L"0A1", error));
    EXPECT_EQ(L"Exactly 4 hex digits", error);
    EXPECT_THROW(octets->SetDefaultValue(L"0a1b"), std::invalid_argument);
    try {
        // Two digits describe one byte, but the value has two. The wrapper insists on the exact
        // length and does not fill up.
        octets->GetValueWrapper()->SetString(L"00", CValueWrapper::WholeValue);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ("Length of strings does not match.", e.what());
    }
    EXPECT_EQ(L"0A1B", EngineeringText(octets));
}
