// The standard HART parameters and the wrappers that run the description's declarations.
#include "ModelTestSupport.h"

#include "DeviceModel/parameters/EnumParameters.h"

#include <gtest/gtest.h>

namespace {

// The injected fault is static state of TestDescription and outlives a test, so it is cleared
// before and after each one; a test that leaves early through an ASSERT still hands the next one a
// clean start.
struct InitializerTest : ::testing::Test {
    InitializerTest() { TestDescription::SetFault(TestDescription::Fault::None); }
    ~InitializerTest() override { TestDescription::SetFault(TestDescription::Fault::None); }

    // Members are built from top to bottom and destroyed in reverse. The store is given the
    // address of services, so services has to stay declared above it.
    CScopedFoundation scope;
    CCommonServices services;
    CVirtualMemory store{nullptr, &services, L"OnlineParameters", true};
};

TEST_F(InitializerTest, StandardHartParametersComeFirst)
{
    CHARTParameterInitializer(&store, &services, nullptr).Initialize();
    const CParameterIdList ids = store.GetParameterIds();
    // This has to be an ASSERT: with fewer than four ids, begin() + 4 on the next line would be
    // undefined behaviour.
    ASSERT_GT(ids.size(), 3u);
    // The ids are expected in the order of declaration, not sorted: id 0 comes third.
    EXPECT_EQ(CParameterIdList(ids.begin(), ids.begin() + 4), (CParameterIdList{1, 2, 0, 4}));

    auto* address = dynamic_cast<CEnum8Parameter*>(store.GetParameter(1));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->GetName(), L"polling_address");
    EXPECT_EQ(address->GetLabel(), L"STANDARD_HART_ADDRESS_LABEL");
    EXPECT_EQ(address->GetHelp(), L"STANDARD_HART_ADDRESS_HELP");
    EXPECT_EQ(address->GetHandling(), HandlingReadWrite);
    // Sixteen entries number the values 0 to 15, so DIGIT_15 below is the last one.
    EXPECT_EQ(address->GetEnumCount(), 16);
    EXPECT_EQ(address->GetEnumText(15), L"DIGIT_15");
    EXPECT_EQ(address->GetDataSize(), 1u);

    auto* tag = store.GetPrimitiveParameter(2);
    EXPECT_EQ(tag->GetValueType(), EPackedAscii);
    // Packed ASCII takes 6 bits per character, so 6 bytes (48 bits) hold 8 characters.
    EXPECT_EQ(tag->GetDataSize(), 6u);
    EXPECT_EQ(tag->GetLabel(), L"STANDARD_HART_TAG_LABEL");
    EXPECT_TRUE(tag->IsVisible());

    auto* status = dynamic_cast<CBitEnum8Parameter*>(store.GetParameter(0));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetName(), L"device_status");
    EXPECT_EQ(status->GetHandling(), HandlingRead);
    EXPECT_TRUE(status->IsDynamic());
    EXPECT_EQ(status->GetControlType(), 3);
    EXPECT_EQ(status->GetLabel(), L"STANDARD_HART_DEVICE_STATUS_LABEL");
    EXPECT_EQ(status->GetHelp(), L"FIELD_DEVICE_STATUS_HELP");
    // Each row gives one bit of the status byte, the text key expected for it and the expected
    // status class. Class 2 is expected for 0x80 alone.
    const struct {
        uint32_t bit;
        const wchar_t* key;
        int32_t statusClass;
    } bits[] = {{0x01, L"PV_out_of_limits", 1},      {0x08, L"PV_analog_output_fixed", 1},
                {0x10, L"more_status_available", 0}, {0x40, L"configuration_changed", 0},
                {0x80, L"device_malfunction", 2}};
    for (const auto& bit : bits) {
        SCOPED_TRACE(bit.bit);
        EXPECT_EQ(status->GetBitText(bit.bit), bit.key);
        EXPECT_EQ(status->GetBitStatusClass(bit.bit), bit.statusClass);
    }
    EXPECT_EQ(services.GetLookupService()->GetIDForName(L"device_status"), 0);
}

// A failure in the description's declarations is logged once at level 1 and absorbed; what was declared stays.
TEST_F(InitializerTest, CustomParameterWrapperKeepsEarlierDeclarations)
{
    // The fault has to be set before Initialize, which runs the declarations.
    TestDescription::SetFault(TestDescription::Fault::ParametersAfterProcessValues);
    CHARTParameterInitializer(&store, &services, nullptr).Initialize();
    // Comparing the whole list checks both sides of the stop: ids 5 to 9 were kept, and nothing
    // was declared after them.
    EXPECT_EQ(store.GetParameterIds(), (CParameterIdList{1, 2, 0, 4, 5, 6, 7, 8, 9}));
    int errors = 0;
    for (const auto& entry : scope.fake.entries) {
        // Entries of other levels may occur and are not counted. The count below then shows that
        // the failure was neither lost nor logged twice.
        if (entry.level != 1) continue;
        ++errors;
        EXPECT_NE(entry.location.find(L"CParameterInitializerCustom::Initialize()"), std::wstring::npos);
        EXPECT_NE(entry.details.find(L"Declarations stopped on purpose"), std::wstring::npos);
    }
    EXPECT_EQ(errors, 1);
}

TEST_F(InitializerTest, CustomCommandWrapperKeepsEarlierCommands)
{
    CParameters parameters;
    parameters.AddVirtualMemory(&store, OnlineMemoryId);
    CFakeCommunication communication(&services, &parameters);
    TestDescription::SetFault(TestDescription::Fault::CommandsAfterCommandZero);
    CCommandInitializerCustom(communication.GetCommandAssembler(), communication.GetCommandSelector()).Initialize();
    // The braces make a vector with one element of value 0, not an empty one: command 0 is
    // expected and nothing after it.
    EXPECT_EQ(communication.GetCommandAssembler()->GetCommandStore()->GetCommandNumbers(), std::vector<uint32_t>{0});
    // The selector was cut off at the same place: it has an entry for 128 and none for 4.
    EXPECT_TRUE(communication.GetCommandSelector()->HasReadCommand(128));
    EXPECT_FALSE(communication.GetCommandSelector()->HasReadCommand(4));
    int errors = 0;
    for (const auto& entry : scope.fake.entries) {
        if (entry.level != 1) continue;
        ++errors;
        EXPECT_NE(entry.location.find(L"CCommandInitializerCustom::Initialize()"), std::wstring::npos);
    }
    EXPECT_EQ(errors, 1);
}

// The offline store's initializer registers no names; both stores get the same layout.
TEST_F(InitializerTest, BothStoresGetTheSameLayout)
{
    CVirtualMemory offline(nullptr, &services, L"OfflineParameters", false);
    CHARTParameterInitializer(&store, &services, nullptr).Initialize();
    // Without services the initializer must still lay out every parameter, which the comparisons
    // below confirm.
    CHARTParameterInitializer(&offline, nullptr, nullptr).Initialize();
    EXPECT_EQ(store.GetParameterIds(), offline.GetParameterIds());
    EXPECT_EQ(store.GetBuffer(false)->GetLength(), offline.GetBuffer(false)->GetLength());
    for (int32_t id : store.GetParameterIds()) {
        auto* parameter = dynamic_cast<CPrimitiveParameter*>(store.GetParameter(id));
        // Only primitive parameters are compared by position; other kinds are skipped, though
        // their ids were compared above.
        if (!parameter) continue;
        SCOPED_TRACE(id);
        // Equal buffer lengths alone would not show two parameters of the same size that changed
        // places, so each position is compared too.
        EXPECT_EQ(parameter->GetValueWrapper()->GetPosition(),
                  offline.GetPrimitiveParameter(id)->GetValueWrapper()->GetPosition());
    }
}

} // namespace
