/*
 * Checks enumeration and bit enumeration parameters made by the factory, on the path from entry
 * text through the stored code to the texts shown for it. Enumerations refuse an entry that
 * matches nothing in their list, while bit enumerations accept bits that have no definition. A
 * code too large for the type's bytes fails with an error text when it is typed in and with
 * std::range_error in SetValue and SetDefaultValue. The fixture gives the refusal reasons distinct
 * words, so a test can tell which check answered.
 */
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/parameters/ParameterFactory.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {
struct EnumFixture : CFactoryFixture {
    void SetUp() override
    {
        scope.fake.texts[L"ENUMPARAMETER_EMPTY_STRING"] = L"empty";
        scope.fake.texts[L"ENUMPARAMETER_INVALID_VALUE"] = L"invalid";
        scope.fake.texts[L"ENUMPARAMETER_VALUE_NOT_DEFINED"] = L"undefined";
        // Differs from its key in the first letter's case, so a translated unit can be told from
        // the raw entry text.
        scope.fake.texts[L"InH2O"] = L"inH2O";
    }
};
} // namespace

TEST_F(EnumFixture, TextEntriesOfAnEnumeration)
{
    auto* unit = static_cast<CEnum8Parameter*>(factory.CreateEnumParameter(1, L"pressure_unit", EEnum8));
    unit->AddEnumValue(1, L"InH2O", L"inches_of_water_68_degrees_F_help");
    unit->AddEnumValue(2, L"InHg", L"");
    // The rows run in order on one parameter, so a refused row repeats the value stored before it:
    // 2 from the first row stays until the last row stores 1. The text 3 fits eight bits but has
    // no entry, hence undefined; 256 does not fit and is invalid.
    struct Case {
        const wchar_t* text;
        bool accepted;
        const wchar_t* error;
        uint32_t value;
    } cases[] = {
        {L"2", true, L"", 2}, {L"3", false, L"undefined", 2}, {L"", false, L"empty", 2},
        {L"1x", false, L"invalid", 2}, {L"-1", false, L"invalid", 2}, {L"256", false, L"invalid", 2},
        {L"1", true, L"", 1},
    };
    for (const Case& c : cases) {
        std::wstring error;
        EXPECT_EQ(c.accepted, unit->SetFromEngineeringValue(c.text, error)) << c.text;
        EXPECT_EQ(c.error, error) << c.text;
        EXPECT_EQ(c.value, unit->GetCurrentValue()) << c.text;
    }
    EXPECT_EQ(1, unit->GetTransferState());
    EXPECT_EQ(L"1", EngineeringText(unit)); // the number, not the entry text
    EXPECT_EQ(L"InH2O", unit->GetCurrentText());
    EXPECT_EQ(L"inches_of_water_68_degrees_F_help", unit->GetCurrentHelp());
    EXPECT_EQ(L"UNKNOWN_VALUE", unit->GetEnumText(9));
    EXPECT_FALSE(unit->GetKeepByteOrder());

    // A value that matches no entry has the index 0, as the first entry.
    unit->SetValue(7);
    EXPECT_EQ(0, unit->GetCurrentIndex());
    unit->SetValue(2);
    EXPECT_EQ(1, unit->GetCurrentIndex());

    // As the unit of another parameter its entry text is translated.
    auto* pressure = static_cast<CFloatParameter*>(factory.CreateNumericParameter(2, L"pressure", EFloat));
    pressure->SetUnitParameter(unit);
    unit->SetValue(1);
    EXPECT_EQ(L"inH2O", pressure->GetUnit());
    unit->SetValue(5);
    // The fixture holds no text under UNKNOWN_VALUE, and the unit then shows the key behind ##.
    EXPECT_EQ(L"##UNKNOWN_VALUE", pressure->GetUnit());
}

TEST_F(EnumFixture, WidthsMasksAndDefaults)
{
    auto* wide = static_cast<CEnum32Parameter*>(factory.CreateEnumParameter(1, L"wide", EEnum32));
    std::wstring error;
    // In 32 bits 256 is a possible code, so the reason is the missing entry, not an invalid number
    // as for the 8-bit type.
    EXPECT_FALSE(wide->SetFromEngineeringValue(L"256", error));
    EXPECT_EQ(L"undefined", error);
    wide->AddEnumValue(256, L"X", L"");
    EXPECT_TRUE(wide->SetFromEngineeringValue(L"256", error));

    auto* e16 = static_cast<CEnum16Parameter*>(factory.CreateEnumParameter(2, L"e16", EEnum16));
    // An entry's code is cut to the type's width without an error: 70000 - 65536 = 4464. SetValue
    // and SetDefaultValue refuse such a code instead.
    e16->AddEnumValue(70000, L"masked", L"");
    uint32_t value = 0;
    EXPECT_TRUE(e16->GetEnumValueAt(0, value));
    EXPECT_EQ(4464u, value);
    EXPECT_FALSE(e16->GetEnumValueAt(1, value));
    EXPECT_EQ(0, e16->GetTransferState()); // only the 8-bit enumeration marks a user entry

    auto* e24 = static_cast<CEnumParameter*>(factory.CreateEnumParameter(3, L"e24", EEnum24));
    EXPECT_FALSE(e24->SetFromEngineeringValue(L"16777216", error)); // no entry can hold it: refused, no exception

    auto* empty = static_cast<CEnumParameter*>(factory.CreateEnumParameter(4, L"", EEnum8));
    empty->SetValue(9);
    empty->ApplyDefaultValue(); // neither default nor entries: unchanged
    EXPECT_EQ(9u, empty->GetCurrentValue());
    EXPECT_TRUE(services.GetLookupService()->HasName(L""));

    e16->ApplyDefaultValue(); // the first entry
    EXPECT_EQ(4464u, e16->GetCurrentValue());
    // A set default takes precedence over the first entry and needs no entry of its own: 3 is not
    // in the list.
    e16->SetDefaultValue(3);
    e16->ApplyDefaultValue();
    EXPECT_EQ(3u, e16->GetCurrentValue());
    EXPECT_EQ(nullptr, factory.CreateEnumParameter(5, L"x", EBitEnum8));
}

// A value the enumeration's bytes cannot hold is refused, through SetValue and as a default, instead of being
// stored cut to its low bytes (300 would become 44).
TEST_F(EnumFixture, ValuesOutsideTheTypeAreRefused)
{
    scope.fake.texts[L"EDMERROR_ENGINEERING_VALUE_OUT_OF_RANGE"] = L"out of range";
    // The member bits selects the factory method and must agree with the casts in the two lambdas
    // below. For the too large values, 300 = 256 + 44 and 0x1002C = 65536 + 44.
    struct Case {
        int32_t code;
        bool bits;
        uint32_t tooLarge;
        uint32_t largest;
    } cases[] = {
        // Each too large value has 44 in its low bytes.
        {EEnum8, false, 300, 0xFF},        {EEnum16, false, 0x1002C, 0xFFFF},     {EEnum24, false, 0x100002C, 0xFFFFFF},
        {EBitEnum8, true, 300, 0xFF},      {EBitEnum16, true, 0x1002C, 0xFFFF},   {EBitEnum24, true, 0x100002C, 0xFFFFFF},
    };
    int32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(GetValueTypeName(c.code));
        CPrimitiveParameter* p = c.bits ? factory.CreateBitEnumParameter(id++, L"", c.code)
                                        : factory.CreateEnumParameter(id++, L"", c.code);
        ASSERT_TRUE(p != nullptr);
        auto setValue = [&](uint32_t v) {
            if (c.bits) static_cast<CBitEnumParameter*>(p)->SetValue(v);
            else static_cast<CEnumParameter*>(p)->SetValue(v);
        };
        auto setDefault = [&](uint32_t v) {
            if (c.bits) static_cast<CBitEnumParameter*>(p)->SetDefaultValue(v);
            else static_cast<CEnumParameter*>(p)->SetDefaultValue(v);
        };
        // Puts a known value in place: it must still be 7 after the throw, so the check has to
        // come before the write.
        setValue(7);
        EXPECT_THROW(setValue(c.tooLarge), std::range_error);
        EXPECT_EQ(7u, p->GetValueWrapper()->GetUInt32(CValueWrapper::WholeValue));
        EXPECT_THROW(setDefault(c.tooLarge), std::range_error);
        // Compared with 44 alone because the two families differ when no default is set: an
        // enumeration without entries keeps its value, a bit enumeration goes to 0.
        p->ApplyDefaultValue();
        EXPECT_NE(44u, p->GetValueWrapper()->GetUInt32(CValueWrapper::WholeValue));
        setValue(c.largest);
        EXPECT_EQ(c.largest, p->GetValueWrapper()->GetUInt32(CValueWrapper::WholeValue));
        setDefault(c.largest);
        // Clears the value, so that the largest code read afterwards can come from the default
        // alone.
        setValue(0);
        p->ApplyDefaultValue();
        EXPECT_EQ(c.largest, p->GetValueWrapper()->GetUInt32(CValueWrapper::WholeValue));
    }
}

TEST_F(EnumFixture, BitEnumerations)
{
    auto* status = static_cast<CBitEnum8Parameter*>(factory.CreateBitEnumParameter(0, L"device_status", EBitEnum8));
    status->AddBitValue(0x01, L"PV_out_of_limits", L"");
    status->AddBitValue(0x102, L"Non_PV_out_of_limits", L""); // masked to 8 bits
    // Three answers are told apart: 1 was set, 0 is a defined bit without a class, and 2 comes
    // back for 0x40, which has no entry.
    status->SetBitStatusClass(0x01, 1);
    status->SetBitStatusClass(0x40, 5); // undefined: no effect
    EXPECT_EQ(1, status->GetBitStatusClass(0x01));
    EXPECT_EQ(0, status->GetBitStatusClass(0x02));
    EXPECT_EQ(2, status->GetBitStatusClass(0x40));
    EXPECT_EQ(L"Non_PV_out_of_limits", status->GetBitText(0x02));
    EXPECT_EQ(L"UNKNOWN_VALUE", status->GetBitHelp(0x80));
    // Takes a zero-based position, where the calls above take a bit mask. The second entry was
    // added as 0x102 and kept as 0x102 & 0xFF = 0x02; position 2 is past the end and throws.
    EXPECT_EQ(0x02u, status->GetBitValue(1));
    EXPECT_THROW(status->GetBitValue(2), std::runtime_error);

    std::wstring error;
    EXPECT_TRUE(status->SetFromEngineeringValue(L"255", error)); // undefined bits are accepted
    EXPECT_EQ(L"255", EngineeringText(status));
    EXPECT_FALSE(status->SetFromEngineeringValue(L"256", error));
    EXPECT_EQ(L"invalid", error);
    EXPECT_FALSE(status->SetFromEngineeringValue(L"", error));
    EXPECT_EQ(L"empty", error);
    // Without a set default a bit enumeration falls back to 0 even though it has entries, where an
    // enumeration would take its first entry.
    status->ApplyDefaultValue();
    EXPECT_EQ(0u, status->GetCurrentValue());

    auto* b24 = static_cast<CBitEnumParameter*>(factory.CreateBitEnumParameter(1, L"b24", EBitEnum24));
    EXPECT_FALSE(b24->SetFromEngineeringValue(L"16777216", error));
    EXPECT_TRUE(b24->SetFromEngineeringValue(L"16777215", error));
    EXPECT_EQ(3u, b24->GetDataSize());
}
