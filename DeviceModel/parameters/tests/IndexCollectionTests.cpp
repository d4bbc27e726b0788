/*
 * Builds a small network of float parameters, collections and index arrays in one store and checks
 * how references in it are resolved. An array element or collection member names its target by id
 * and may pick one member of that target, either by a fixed key or by the current value of an
 * index parameter. Adding a duplicate key or an unknown target fails, and so does looking up a
 * missing or circular reference. Index parameters are also checked for showing and reading their
 * codes as unsigned numbers.
 */
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/IndexParameters.h"
#include "DeviceModel/parameters/ParameterFactory.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "TestSupport.h"

#include "foundation/BaseException.h"

#include <gtest/gtest.h>

namespace {

// A slice of the device's description: the collections "press" (41000), "scaling" (41002), "analog_io"
// (41001) and "primary_variable" (41003), the arrays "deviceVariables" (46000) and "dynamic_variables" (46001),
// an index parameter 150 and a device status parameter with id 0.
struct CollectionFixture : ::testing::Test {
    // Members are built in this order and destroyed in reverse. The store uses services and the
    // factory uses both, so moving one up would hand out a pointer to an object not yet
    // constructed.
    CScopedFoundation scope;
    CCommonServices services;
    CVirtualMemory store{nullptr, &services, L"OnlineParameters", true};
    CParameterFactory factory{&store, &services};
    CStandardCollectionParameter* press = nullptr;
    CStandardCollectionParameter* primary = nullptr;
    CHARTIndexArray* deviceVariables = nullptr;

    void SetUp() override
    {
        scope.fake.texts[L"COLLECTION_PARAMETER_NOT_FOUND"] = L"not found";
        scope.fake.texts[L"COLLECTION_DUPLICATE_PARAMETER"] = L"duplicate";
        scope.fake.texts[L"DATATYPE_NOT_SUPPORTED"] = L"not supported";
        scope.fake.texts[L"DATATYPE_UNSUPPORTED_OPERATION"] = L"unsupported operation";
        factory.CreateBitEnumParameter(0, L"device_status", EBitEnum8);
        // The values come before the containers that refer to them, as an array element with an
        // unknown id is refused.
        for (int32_t id : {4, 5, 7, 8, 9, 6, 10, 11, 12, 13, 14, 158, 159, 160, 161, 162, 163, 164})
            factory.CreateNumericParameter(id, L"v" + std::to_wstring(id), EFloat);
        factory.CreateIndexParameter(150, L"device_variable_code_1", 1, 46000);

        press = static_cast<CStandardCollectionParameter*>(factory.CreateCollection(41000, L"press"));
        const int32_t pressIds[] = {4, 5, 7, 8, 9, 6, 10, 11, 12, 13, 14};
        // The key is the position in pressIds, not the parameter id: key 4 is parameter 9 and key
        // 6 is parameter 10, which the tests below rely on.
        for (int32_t key = 0; key <= 10; ++key) press->AddParameterMember(key, pressIds[key], L"blank", L"");
        auto* analog = static_cast<CStandardCollectionParameter*>(factory.CreateCollection(41001, L"analog_io"));
        for (int32_t key = 11; key <= 13; ++key) analog->AddParameterMember(key, 147 + key, L"", L"");
        auto* scaling = static_cast<CStandardCollectionParameter*>(factory.CreateCollection(41002, L"scaling"));
        const int32_t scalingIds[] = {161, 162, 163, 164, 5};
        for (int32_t key = 14; key <= 18; ++key) scaling->AddParameterMember(key, scalingIds[key - 14], L"", L"");
        primary = static_cast<CStandardCollectionParameter*>(factory.CreateCollection(41003, L"primary_variable"));
        // An index of -1 selects no member, so the reference stands for the collection itself.
        // With true, another number is the id of the parameter that holds the key; with false, it
        // is the key.
        primary->AddCollectionMember(19, 41000, -1, true, L"", L"");
        primary->AddCollectionMember(20, 41002, -1, true, L"", L"");
        primary->AddCollectionMember(21, 41001, -1, true, L"", L"");

        deviceVariables = static_cast<CHARTIndexArray*>(factory.CreateIndexArray(46000, L"deviceVariables"));
        deviceVariables->AddElement(0, 41000, -1, true, L"deviceVariables_0_Descr", L"");
        auto* dynamic = static_cast<CHARTIndexArray*>(factory.CreateIndexArray(46001, L"dynamic_variables"));
        dynamic->AddElement(0, 41003, -1, true, L"", L"");
    }
};

} // namespace

TEST_F(CollectionFixture, ArraysAndCollectionsResolveTheirElementsAndMembers)
{
    EXPECT_EQ(press, deviceVariables->GetParameterAtIndex(0));
    EXPECT_EQ(press, primary->GetMember(19));
    EXPECT_EQ(store.GetParameter(9), press->GetMember(4));
    EXPECT_EQ(11, press->GetMemberCount());
    EXPECT_EQ(0u, deviceVariables->GetDataSize()); // its elements are collections
    EXPECT_EQ(1, deviceVariables->GetElementCount());
    EXPECT_EQ(41000, deviceVariables->FindElement(0).parameterId);
    // FindElement does not throw for a missing index but answers with id 0, so the caller cannot
    // take that id as proof of an element.
    EXPECT_EQ(0, deviceVariables->FindElement(3).parameterId);

    // An index value without element is not found, even though the store has a parameter with id 0.
    try {
        deviceVariables->GetParameterAtIndex(1);
        FAIL();
    } catch (const CBaseException& e) {
        EXPECT_EQ(512, e.GetErrorCode());
        EXPECT_STREQ(L"not found", static_cast<const wchar_t*>(e.GetMessage()));
    }
    EXPECT_THROW(press->GetMember(99), std::runtime_error);

    // GetMemberData gives the bytes of a primitive member and refuses a collection.
    static_cast<CFloatParameter*>(store.GetParameter(9))->SetValue(1.0f);
    const uint8_t* data = press->GetMemberData(4);
    // 1.0f is 0x3F800000, stored lowest byte first, so 0x3F is the last of the four bytes.
    EXPECT_EQ(0x3F, data[3]);
    try {
        primary->GetMemberData(19);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ("not supported", e.what());
    }
}

TEST_F(CollectionFixture, MemberIndexTakenFromAParameter)
{
    auto* selector = static_cast<CIndex8Parameter*>(store.GetParameter(150));
    auto* byCode = static_cast<CStandardCollectionParameter*>(factory.CreateCollection(41010, L"by_code"));
    byCode->AddCollectionMember(30, 41000, 150, true, L"", L"");
    // The key is read from parameter 150 at lookup: 4 gives parameter 9, and after the change to 6
    // the same member gives parameter 10 without being added again.
    selector->SetValue(4);
    EXPECT_EQ(store.GetParameter(9), byCode->GetMember(30));
    selector->SetValue(6);
    EXPECT_EQ(store.GetParameter(10), byCode->GetMember(30));

    auto* array = static_cast<CHARTIndexArray*>(factory.CreateIndexArray(46010, L"by_code_array"));
    array->AddElement(0, 41000, 150, true, L"", L"");
    EXPECT_EQ(store.GetParameter(10), array->GetParameterAtIndex(0));
    // This is the array id given at creation. It does not limit where the code serves as a key, as
    // the code has just picked members of collection 41000.
    EXPECT_EQ(46000, selector->GetIndexedArrayId());
}

TEST_F(CollectionFixture, DuplicatesAndMissingReferencesAreRefused)
{
    try {
        // Index 0 is taken by 41000. Naming a different target does not help, as the index alone
        // decides what is a duplicate.
        deviceVariables->AddElement(0, 41001, -1, true, L"", L"");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ("duplicate", e.what());
    }
    EXPECT_EQ(1, deviceVariables->GetElementCount());
    EXPECT_THROW(press->AddParameterMember(3, 4, L"", L""), std::runtime_error);
    EXPECT_EQ(11, press->GetMemberCount());
    EXPECT_THROW(deviceVariables->AddElement(5, 777, -1, false, L"", L""), std::runtime_error);
    EXPECT_EQ(1, deviceVariables->GetElementCount());

    // The first element with a sized parameter fixes the element data size.
    auto* values = static_cast<CHARTIndexArray*>(factory.CreateIndexArray(46020, L"values"));
    values->AddElement(0, 41000, -1, false, L"", L"");
    values->AddElement(1, 4, -1, false, L"", L"");
    EXPECT_EQ(4u, values->GetDataSize());
}

TEST_F(CollectionFixture, ValueOperationsOfContainersAreRefused)
{
    std::wstring text;
    for (CParameterBase* container : {static_cast<CParameterBase*>(press), static_cast<CParameterBase*>(deviceVariables)}) {
        EXPECT_THROW(container->GetEngineeringValue(text), std::runtime_error);
        EXPECT_THROW(container->SetFromEngineeringValue(L"1", text), std::runtime_error);
        EXPECT_THROW(container->GetUnit(), std::runtime_error);
        EXPECT_THROW(container->GetValueWrapper(), std::runtime_error);
        EXPECT_THROW(container->GetData(), std::runtime_error);
        try {
            container->GetValueBytes();
            ADD_FAILURE() << "a container gave value bytes";
        } catch (const std::exception& e) {
            EXPECT_STREQ("unsupported operation", e.what());
        }
    }
    EXPECT_EQ(KindCollection, press->GetKind());
    EXPECT_EQ(KindIndexArray, deviceVariables->GetKind());
    EXPECT_THROW(store.GetPrimitiveParameter(41000), std::runtime_error);
}

// Index codes are unsigned: a 32-bit code of 2^31 and above shows as the number it is, and reads back.
TEST_F(CollectionFixture, IndexParametersShowTheirCodesUnsigned)
{
    auto* index = static_cast<CNumericParameter*>(store.GetParameter(150));
    // 200 does not fit a signed byte, where the same bits would mean -56.
    static_cast<CIndex8Parameter*>(index)->SetValue(200);
    std::wstring text;
    index->GetEngineeringValue(text);
    EXPECT_EQ(L"200", text);
    EXPECT_EQ(EIndex8, index->GetValueType());

    auto* wide = static_cast<CIndex32Parameter*>(factory.CreateIndexParameter(151, L"i32", 4, 46000));
    // 2^32 - 1 has the bit pattern of -1 in 32 signed bits, so a signed conversion on the way to
    // the text would show here.
    wide->SetValue(4294967295u);
    wide->GetEngineeringValue(text);
    EXPECT_EQ(L"4294967295", text);
    std::wstring error;
    EXPECT_TRUE(wide->SetFromEngineeringValue(L"2147483648", error)) << error;
    wide->GetEngineeringValue(text);
    EXPECT_EQ(L"2147483648", text);
    EXPECT_TRUE(wide->SetFromEngineeringValue(text, error)) << "the shown text is taken back";
    EXPECT_FALSE(wide->SetFromEngineeringValue(L"-1", error));
    // A byte count of 0 or 5 gives a null pointer, not an exception. The id stays free in the
    // store, so both calls can use 152.
    EXPECT_EQ(nullptr, factory.CreateIndexParameter(152, L"x", 0, 46000));
    EXPECT_EQ(nullptr, factory.CreateIndexParameter(152, L"x", 5, 46000));
    EXPECT_FALSE(store.Exists(152));
}

// Collections whose members lead back to one another resolve to nothing instead of recursing without end.
TEST_F(CollectionFixture, CollectionsThatReferToEachOtherAreRefused)
{
    auto* a = static_cast<CStandardCollectionParameter*>(factory.CreateCollection(41020, L"a"));
    auto* b = static_cast<CStandardCollectionParameter*>(factory.CreateCollection(41021, L"b"));
    auto* c = static_cast<CStandardCollectionParameter*>(factory.CreateCollection(41022, L"c"));
    // Adding these members succeeds, since the target collections exist; the cycle shows at
    // lookup. Member 1 of a leads to member 2 of b, which leads back to member 1 of a.
    a->AddCollectionMember(1, 41021, 2, false, L"", L"");
    b->AddCollectionMember(2, 41020, 1, false, L"", L"");
    c->AddCollectionMember(3, 41022, 3, false, L"", L"");  // itself
    b->AddCollectionMember(4, 41000, 4, false, L"", L"");  // a chain without cycle still resolves
    // Member 5 of a leads to member 4 of b, on to key 4 of press and so to parameter 9. It
    // resolves although a and b also hold members in a cycle, so the path followed decides, not
    // the collections it passes.
    a->AddCollectionMember(5, 41021, 4, false, L"", L"");
    EXPECT_THROW(a->GetMember(1), std::runtime_error);
    EXPECT_THROW(b->GetMember(2), std::runtime_error);
    EXPECT_THROW(c->GetMember(3), std::runtime_error);
    EXPECT_EQ(store.GetParameter(9), a->GetMember(5));
}
