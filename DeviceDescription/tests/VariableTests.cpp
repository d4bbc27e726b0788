// The device's variables as the description declares them: code tables, formats, limits and units, flags,
// entry order, sizes, the paths through collections and index arrays, the unit links and change notification.
#include "DescriptionFixture.h"

#include "DeviceDescription/DeviceIdentity.h"

#include "DeviceModel/GeneratedInitializers.h"
#include "DeviceModel/hart/CommandData.h"
#include "DeviceModel/hart/HartCommand.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace DescriptionTest;

// Checks the declared parameters of a freshly filled store against literal expectations, mostly by
// numeric ID. Each test builds its own CFilledStore, so changes made in one, such as switching on
// notification, do not reach another. Most tests walk a table or a range of IDs and print the ID
// with a failure, which tells the failing row from its neighbours. A change to the description's
// IDs, texts or order has to be matched here.
TEST(DescriptionVariables, CodeTablesAnswerTheirValuesWithTheirKeys)
{
    CFilledStore filled;
    // A code absent from its table answers UNKNOWN_VALUE for both label and help, while a present
    // code without help answers an empty help. The rows for 101 show both: 156 is absent, 151 is
    // present without help. A null label stands for one built from the value.
    struct Case {
        int32_t id;
        uint32_t value;
        const wchar_t* label;
        const wchar_t* help;
    } cases[] = {
        {101, 32, L"degC", L"degrees_celsius_help"},
        {101, 13, L"torr", L"torr_help"},
        {101, 151, L"Ftin16", L""},
        {101, 156, L"UNKNOWN_VALUE", L"UNKNOWN_VALUE"},
        {101, 170, L"UNKNOWN_VALUE", L"UNKNOWN_VALUE"},
        {103, 29, L"UNKNOWN_VALUE", L"UNKNOWN_VALUE"},
        {103, 7, L"pt_ir", L"platinum_iridium_help"},
        {103, 8, L"alloy_20", L"alloy_20_help"},
        {104, 2, L"UNKNOWN_VALUE", L"UNKNOWN_VALUE"},
        {105, 1, L"yes", L"write_protected"},
        {105, 0, L"no", L"not_write_protected"},
        {106, 225, L"UNKNOWN_VALUE", L"UNKNOWN_VALUE"},
        {106, 0x603A, L"UNKNOWN_VALUE", L"UNKNOWN_VALUE"},
        {106, 0x6039, L"Fluidwell", L""},
        {106, 0, L"Standard", L""},
        {106, 224, L"Manufacturer_Expansion", L""},
        {106, 249, L"HART_Communication_Foundation", L""},
        {106, 0x6000, L"company_identification_code_24576_EnumDescr", L""},
        {106, 17, L"company_identification_code_17_EnumDescr", L""},
        {108, 4, L"physical_signaling_codes_4_EnumDescr", L"physical_signaling_codes_4_EnumHelp"},
        {107, 252, L"reserved", L""},
        {58, 32768, L"error_status_32768_EnumDescr", L""},
        {21, 0, L"Solenoid_0_EnumDescr", L""},
        {135, DeviceIdentity::DeviceType, nullptr, L""},
    };
    for (const Case& c : cases) {
        auto* enumeration = filled.Get<CEnumParameter>(c.id);
        ASSERT_NE(nullptr, enumeration) << c.id;
        // Only the device type row takes the second branch, so its label follows the DeviceType
        // constant instead of repeating the number here.
        const std::wstring label = c.label ? c.label : L"device_type_" + std::to_wstring(c.value) + L"_EnumDescr";
        EXPECT_EQ(label, enumeration->GetEnumText(c.value)) << c.id << " " << c.value;
        EXPECT_EQ(c.help, enumeration->GetEnumHelp(c.value)) << c.id << " " << c.value;
    }
    // In these six tables 252 is a real entry labelled "unknown", unlike the UNKNOWN_VALUE answer
    // for an absent code. The range stops at 106 because table 107 labels 252 "reserved".
    for (int32_t id = 101; id <= 106; ++id) {
        auto* table = filled.Get<CEnumParameter>(id);
        EXPECT_EQ(L"unknown", table->GetEnumText(252)) << id;
        EXPECT_EQ(L"", table->GetEnumHelp(252)) << id;
        EXPECT_EQ(L"", table->GetLabel());
        EXPECT_EQ(L"", table->GetHelp());
        EXPECT_EQ(HandlingNone, table->GetHandling());
        EXPECT_FALSE(table->IsDeviceParameter());
    }
    // The first five entries of the unit codes, in declaration order, and the first value taken.
    auto* units = filled.Get<CEnumParameter>(101);
    const uint32_t first[] = {32, 33, 34, 35, 1};
    for (int32_t i = 0; i < 5; ++i) {
        // Reset on each pass, so a value left from the previous entry cannot satisfy the
        // comparison.
        uint32_t value = 0;
        ASSERT_TRUE(units->GetEnumValueAt(i, value));
        EXPECT_EQ(first[i], value);
    }
    // Without an assignment the table's current value is its first declared entry, 32, not its
    // smallest code; reordering the entries would change it.
    EXPECT_EQ(32u, units->GetCurrentValue());
    // Two bytes are needed because this table holds codes such as 0x6039, which do not fit in one.
    EXPECT_EQ(2u, filled.Get<CPrimitiveParameter>(106)->GetDataSize());
    // "Mode_Value" keeps its entries in the order of addition, not sorted.
    auto* mode = filled.Get<CEnumParameter>(39);
    // 1042 stands before 1026, which a sorted table would reverse.
    const uint32_t modes[] = {1, 2, 4, 12, 18, 34, 64, 512, 1028, 1042, 1026, 1058};
    for (int32_t i = 0; i < 12; ++i) {
        uint32_t value = 0;
        ASSERT_TRUE(mode->GetEnumValueAt(i, value));
        EXPECT_EQ(modes[i], value);
    }
    EXPECT_EQ(12, mode->GetEnumCount());
}

TEST(DescriptionVariables, FormatsLimitsAndUnits)
{
    CFilledStore filled;
    // FLT_MAX converts to double without loss, so the limits can be compared exactly below.
    const double big = FLT_MAX;
    struct Case {
        int32_t id;
        const wchar_t* display;
        const wchar_t* edit;
        double lower, upper;
        const wchar_t* unit;
    } cases[] = {
        {13, L"%.3f", L"%8.3f", -big, big, L"sec"},
        {14, L"%7d", L"", 0, 16777215, L""},
        {15, L"%6.1f", L"", 0, 21, L"mA"},
        {43, L"%u", L"", 0, 4294967295.0, L"full_scale_const_unit"},
        {44, L"%u", L"", 0, 4294967295.0, L"gas_value_ConstantUnit"},
        {59, L"%4X", L"", 0, 65535, L""},
        {42, L"%d", L"", -128, 127, L""},
        {141, L"%u", L"", 6, 255, L""},
        {146, L"%u", L"", 5, 20, L""},
        {157, L"%u", L"%8u", 0, 16777215, L""},
        {158, L"%.3f", L"%8.3f", 0, 21, L"mA"},
        {161, L"%.3f", L"", -big, big, L"Percent"},
    };
    for (const Case& c : cases) {
        auto* numeric = filled.Get<CNumericParameter>(c.id);
        ASSERT_NE(nullptr, numeric) << c.id;
        EXPECT_EQ(c.display, numeric->GetOptions().GetDisplayFormat()) << c.id;
        EXPECT_EQ(c.edit, numeric->GetOptions().GetEditFormat()) << c.id;
        const CNumericRange* range = numeric->GetRanges();
        ASSERT_NE(nullptr, range);
        EXPECT_EQ(c.lower, range->GetLowerLimit()) << c.id;
        EXPECT_EQ(c.upper, range->GetUpperLimit()) << c.id;
        // A null next pointer shows that the one range just checked is the whole list of ranges.
        EXPECT_EQ(nullptr, range->GetNext()) << c.id;
        EXPECT_EQ(1.0, numeric->GetFactor());
        EXPECT_EQ(c.unit, numeric->GetConstantUnit()) << c.id;
    }
    // The sizes of the strings; dates start on 1 January 2013.
    EXPECT_EQ(32u, filled.Get<CPrimitiveParameter>(149)->GetDataSize());
    EXPECT_EQ(24u, filled.Get<CPrimitiveParameter>(154)->GetDataSize());
    EXPECT_EQ(12u, filled.Get<CPrimitiveParameter>(155)->GetDataSize());
    EXPECT_EQ(L"2013-01-01", EngineeringText(filled.Get<CPrimitiveParameter>(156)));
}

TEST(DescriptionVariables, Flags)
{
    CFilledStore filled;
    const auto primitive = [&](int32_t id) { return filled.Get<CPrimitiveParameter>(id); };
    EXPECT_TRUE(primitive(83)->IsDynamic());
    EXPECT_FALSE(primitive(84)->IsDynamic());
    EXPECT_FALSE(primitive(69)->IsDynamic());
    EXPECT_FALSE(primitive(100)->IsDynamic());
    // Sweeps 4 to 170 and derives the expected flags from the ID alone. For example, 103 is a code
    // table, so it is no device parameter and has no handling, while 129 is a device parameter
    // with some handling, checked exactly after the loop. A parameter added in this span must fit
    // these ranges or they must be extended.
    for (int32_t id = 4; id <= 170; ++id) {
        // Variables 161 to 164 are the only ones in the sweep expected to carry the reserved flag.
        const bool reserved = id >= 161 && id <= 164;
        EXPECT_EQ(reserved, primitive(id)->GetReservedFlag()) << id;
        EXPECT_TRUE(primitive(id)->IsVisible()) << id;
        const bool codeTable = (id >= 101 && id <= 125) || id == 133 || id == 134 || (id >= 150 && id <= 153);
        EXPECT_EQ(!codeTable, primitive(id)->IsDeviceParameter()) << id;
        EXPECT_EQ(codeTable, primitive(id)->GetHandling() == HandlingNone) << id;
    }
    EXPECT_EQ(HandlingReadWrite, primitive(129)->GetHandling());
    EXPECT_EQ(HandlingRead, primitive(126)->GetHandling());
    // The device status shows its bits as LEDs.
    EXPECT_EQ(1, filled.Get<CBitEnumParameter>(0)->GetControlType());
    // The bits of a device-specific status byte.
    auto* status = filled.Get<CBitEnumParameter>(170);
    EXPECT_EQ(8, status->GetBitCount());
    // GetBitText takes the mask of the bit, not its position: mask 128 is the eighth bit and gives
    // the text ending in 8, and mask 8 in status byte 165 gives the one ending in 4. The texts of
    // 130 are numbered by mask instead, so 8 stays 8.
    EXPECT_EQ(L"fld_dev_stat5_1", status->GetBitText(1));
    EXPECT_EQ(L"fld_dev_stat5_8", status->GetBitText(128));
    EXPECT_EQ(L"fld_dev_stat0_4", filled.Get<CBitEnumParameter>(165)->GetBitText(8));
    EXPECT_EQ(L"device_flags_8_BitEnumDescr", filled.Get<CBitEnumParameter>(130)->GetBitText(8));
}

TEST(DescriptionVariables, PathsThroughCollectionsAndIndexArrays)
{
    CFilledStore filled;
    // Each path step is a number and a flag. With false the number is itself the index or member;
    // with true it is the ID of a variable whose current value is used. The last two rows
    // therefore meet at 6: 153 holds 0, so {153, true} selects the same element as {0, false}.
    struct Case {
        int32_t array;
        CIndexList path;
        int32_t reached;
    } cases[] = {
        {46001, {{0, false}, {19, false}, {1, false}}, 5},
        {46001, {{0, false}, {21, false}, {11, false}}, 158},
        {46001, {{0, false}, {20, false}, {14, false}}, 161},
        {46001, {{0, false}, {20, false}, {16, false}}, 163},
        {46000, {{0, false}, {5, false}}, 6},
        {46000, {{153, true}, {5, false}}, 6}, // device_variable_code_4 holds 0: the pressure device variable
    };
    for (const Case& c : cases) {
        CParameterBase* reached = ResolveIndexedParameter(&filled.store, c.array, &c.path);
        ASSERT_NE(nullptr, reached) << c.reached;
        EXPECT_EQ(c.reached, reached->GetId());
    }
    auto* dynamicVariables = filled.Get<CHARTIndexArray>(46001);
    // Stops the test before element 0 is read if the array is empty.
    ASSERT_EQ(1, dynamicVariables->GetElementCount());
    EXPECT_EQ(L"pv", dynamicVariables->GetElements()[0].label);
    // A collection member can itself be a collection, which is what lets a path go on through
    // member 19 to a variable.
    EXPECT_EQ(41000, filled.Get<CStandardCollectionParameter>(41003)->GetMember(19)->GetId());
}

TEST(DescriptionVariables, UnitLinksAndChangeNotification)
{
    CFilledStore filled;
    std::vector<int32_t> dependents;
    for (CPrimitiveParameter* dependent : filled.Get<CPrimitiveParameter>(5)->GetDependentParameters())
        dependents.push_back(dependent->GetId());
    // The vectors are compared element by element, so the order of the dependents is checked as
    // well as their IDs.
    EXPECT_EQ((std::vector<int32_t>{4, 10, 11, 12, 163, 164}), dependents);
    // The link must hold in both directions: 5 lists its dependents, and each dependent names 5 as
    // its unit parameter.
    for (int32_t id : dependents) EXPECT_EQ(5, filled.Get<CPrimitiveParameter>(id)->GetUnitParameter()->GetId());
    // Units are shown as language texts; the test's language table has none ("##" and the key).
    EXPECT_EQ(L"##InH2O", filled.Get<CPrimitiveParameter>(4)->GetUnit());
    // A variable without a unit parameter still answers a unit: 158 falls back to its constant
    // unit "mA", which takes the same language lookup.
    EXPECT_FALSE(filled.Get<CPrimitiveParameter>(158)->HasUnitParameter());
    EXPECT_EQ(L"##mA", filled.Get<CPrimitiveParameter>(158)->GetUnit());

    // Event 110 only once notification is switched on, which nothing at start-up does.
    CRecordingUIManager ui;
    filled.store.SetUIManager(&ui);
    filled.store.AddObserver(L"KavorOffline.UICtrl");
    // No parameter in the sweep may notify yet, so the label set next must leave the notices
    // empty. ID 3 is left out here and in the sweep after enabling.
    for (int32_t id = 0; id <= 170; ++id)
        if (id != 3) { EXPECT_FALSE(filled.store.GetParameter(id)->GetNotifyChanges()) << id; }
    filled.Get<CPrimitiveParameter>(110)->SetLabel(L"operating_mode_code");
    EXPECT_TRUE(ui.notices.empty());
    CParameterInitializer(&filled.store, nullptr, nullptr).EnableChangeNotification();
    for (int32_t id = 0; id <= 170; ++id)
        if (id != 3) { EXPECT_TRUE(filled.store.GetParameter(id)->GetNotifyChanges()) << id; }
    // Sets the same text as before, and one notice is still expected: setting the label is enough,
    // its text need not differ.
    filled.Get<CPrimitiveParameter>(110)->SetLabel(L"operating_mode_code");
    // Exactly one notice must exist before its code and text are read; the text has to contain the
    // ID of the changed parameter.
    ASSERT_EQ(1u, ui.notices.size());
    EXPECT_EQ(NoticeAttributeChanged, ui.notices[0].code);
    EXPECT_NE(std::wstring::npos, ui.notices[0].text.find(L"110")) << ui.notices[0].text;
}
