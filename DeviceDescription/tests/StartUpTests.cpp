// Start-up of a device model with the device description: both stores, their fresh images, the transfer lists
// and the expected identity; failures inside the description are logged once and the start-up goes on.
#include "DescriptionFixture.h"

#include "DeviceDescription/DeviceIdentity.h"

#include "DeviceModel/GeneratedInitializers.h"
#include "DeviceModel/hart/CommandSelector.h"
#include "DeviceModel/hart/HartCommand.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace DescriptionTest;

namespace {

// The fresh image of either store: the standard HART variables (1, 2, 0) and ids 4 to 170 in declaration order,
// all zero but the first entries of the enumerations, the dates (1 January 2013) and the identity.
const char* const kFreshImage =
    "00" "000000000000" "00"                                   // 1, 2, 0
    "00000000" "01" "41" "00" "00" "00"                        // 4-9
    "00000000" "00000000" "00000000" "00000000" "000000"       // 10-14
    "00000000" "00" "00" "00" "00" "00"                        // 15-20
    "00" "00" "00" "00" "00" "00" "00"                         // 21-27
    "00" "00" "00" "00" "00" "00"                              // 28-33
    "010171" "00" "00" "00" "00000000"                         // 34-38
    "0100" "0100" "00" "00" "00000000" "00000000"              // 39-44
    "00" "00" "00" "0000" "00" "00" "00" "00"                  // 45-52
    "0000" "0000" "0000" "0000" "0000" "0000" "0000"           // 53-59
    "0000" "00000000" "0000"                                   // 60-62
    "00" "00000000" "010171" "00" "00" "00" "00000000" "00"    // 63-70
    "00" "00000000" "010171" "00" "00" "00"                    // 71-76
    "00" "00000000" "010171" "00" "00" "00" "0000" "0000"      // 77-84
    "00" "00000000" "010171" "00" "00" "00" "0000" "0000"      // 85-92
    "00" "00000000" "010171" "00" "00" "00" "0000" "00"        // 93-100
    "20" "00" "00" "00" "00" "0000"                            // 101-106
    "00" "00" "01" "00" "00" "00" "01" "00" "00" "04"          // 107-116
    "00" "00" "00" "00" "01" "00" "00" "00" "08"               // 117-125
    "00" "00" "00" "00" "00" "00" "00" "01" "01"               // 126-134
    "9B" "3A" "3A" "00" "00"                                   // 135-139
    "00" "00" "00" "00" "00" "000000" "00" "00" "0000"         // 140-148
    "0000000000000000000000000000000000000000000000000000000000000000" // 149
    "00" "00" "00" "00"                                        // 150-153
    "000000000000000000000000000000000000000000000000"         // 154
    "000000000000000000000000" "010171" "000000"               // 155-157
    "00000000" "00" "00" "00000000" "00" "00000000" "00000000" // 158-164
    "00" "00" "00" "00" "00" "00";                             // 165-170

// The ids in declaration order, not sorted: three standard variables, 167 ids from 4 to 170, then
// four collections and two index arrays, 176 in all. Id 3 does not occur. The order is part of the
// expectation, since the failure tests take everything before a given id as what must have been
// declared.
CParameterIdList ExpectedIds()
{
    CParameterIdList ids = {1, 2, 0};
    for (int32_t id = 4; id <= 170; ++id) ids.push_back(id);
    for (int32_t id : {41000, 41001, 41002, 41003, 46000, 46001}) ids.push_back(id);
    return ids;
}

// Everything a declaration sets, as one comparable text.
std::wstring Settings(CParameterBase* parameter)
{
    // Separators keep neighbouring fields apart, so that two different settings cannot run
    // together into the same text.
    std::wstring text = parameter->GetName() + L"|" + std::to_wstring(parameter->GetKind()) + L"|" +
                        parameter->GetLabel() + L"|" + parameter->GetHelp() + L"|" +
                        std::to_wstring(parameter->IsDeviceParameter());
    // The casts are tried one after another and do not exclude each other: an object that matches
    // several of these types adds a part for each of them.
    if (auto* primitive = dynamic_cast<CPrimitiveParameter*>(parameter)) {
        text += L"|" + std::to_wstring(primitive->GetValueType()) + L"|" + std::to_wstring(primitive->GetHandling()) +
                L"|" + std::to_wstring(primitive->IsDynamic()) + std::to_wstring(primitive->IsVisible()) +
                std::to_wstring(primitive->GetReservedFlag()) + L"|" + primitive->GetConstantUnit() + L"|" +
                std::to_wstring(primitive->GetValueWrapper()->GetPosition()) + L"|" +
                std::to_wstring(primitive->GetDataSize());
        // Related parameters are written by id, not by address, because each store owns its own
        // objects and pointers would always differ between the two.
        if (primitive->GetUnitParameter()) text += L"|unit " + std::to_wstring(primitive->GetUnitParameter()->GetId());
        for (CPrimitiveParameter* dependent : primitive->GetDependentParameters())
            text += L"|dependent " + std::to_wstring(dependent->GetId());
    }
    if (auto* numeric = dynamic_cast<CNumericParameter*>(parameter)) {
        text += L"|" + numeric->GetOptions().GetDisplayFormat() + L"|" + numeric->GetOptions().GetEditFormat() + L"|" +
                std::to_wstring(numeric->GetFactor());
        // The ranges form a linked list that ends with null; their order is part of the text, so
        // swapped ranges count as a difference.
        for (const CNumericRange* range = numeric->GetRanges(); range; range = range->GetNext())
            text += L"|" + std::to_wstring(range->GetLowerLimit()) + L"|" + std::to_wstring(range->GetUpperLimit());
    }
    if (auto* enumeration = dynamic_cast<CEnumParameter*>(parameter)) {
        uint32_t value = 0;
        // The number of entries is not asked for. The index runs until the lookup returns false,
        // and the value is used only after a successful call.
        for (int32_t i = 0; enumeration->GetEnumValueAt(i, value); ++i)
            text += L"|" + std::to_wstring(value) + L"=" + enumeration->GetEnumText(value) + L"/" +
                    enumeration->GetEnumHelp(value);
    }
    if (auto* bits = dynamic_cast<CBitEnumParameter*>(parameter)) {
        uint32_t value = 0;
        for (int32_t i = 0; bits->GetBitValueAt(i, value); ++i)
            text += L"|" + std::to_wstring(value) + L"=" + bits->GetBitText(value) + L"/" + bits->GetBitHelp(value);
        text += L"|control " + std::to_wstring(bits->GetControlType());
    }
    if (auto* collection = dynamic_cast<CStandardCollectionParameter*>(parameter)) {
        // The keys are found by trying 0 to 21, as an unknown one makes GetMember throw. A
        // collection with a higher key would need a larger limit here, or that member would drop
        // out of the comparison unnoticed.
        for (int32_t key = 0; key <= 21; ++key) {
            try {
                text += L"|" + std::to_wstring(key) + L"->" + std::to_wstring(collection->GetMember(key)->GetId());
            } catch (const std::exception&) {
                // not a key of this collection
            }
        }
    }
    // Each element is written with its index value, its target and the flag that tells whether the
    // member index is itself a parameter, so a changed reference shows up even when the labels
    // agree.
    if (auto* array = dynamic_cast<CHARTIndexArray*>(parameter)) {
        for (const auto& element : array->GetElements())
            text += L"|" + std::to_wstring(element.indexValue) + L"->" + std::to_wstring(element.parameterId) + L"," +
                    std::to_wstring(element.memberIndex) + L"," + std::to_wstring(element.memberIndexIsParameter) +
                    L"," + element.label + L"," + element.help;
    }
    return text;
}

} // namespace

TEST(DescriptionStartUp, BothStoresHoldTheDescriptionWithEqualSettingsAndTheFreshImage)
{
    CStartedModel started;
    ASSERT_TRUE(started.model.IsRunning());
    IVirtualMemory* online = started.model.Store(OnlineMemoryId);
    IVirtualMemory* offline = started.model.Store(OfflineMemoryId);

    // The online and offline ids are each checked against the expected list first, so the loop
    // below can ask both stores for every id.
    EXPECT_EQ(ExpectedIds(), online->GetParameterIds());
    EXPECT_EQ(ExpectedIds(), offline->GetParameterIds());
    for (int32_t id : ExpectedIds())
        EXPECT_EQ(Settings(online->GetParameter(id)), Settings(offline->GetParameter(id))) << id;

    const std::string fresh = kFreshImage;
    // The image has 339 bytes at two hex digits each, thus 678 characters. This checks the literal
    // itself, so a digit lost while editing is reported here and not only as a mismatch with the
    // stores.
    EXPECT_EQ(339u * 2, fresh.size());
    EXPECT_EQ(fresh, Hex(ImageOf(online)));
    EXPECT_EQ(fresh, Hex(ImageOf(offline)));

    // Names only from the online run: the lookup service knows each of them once.
    INameLookup* lookup = started.model.GetCommonServices()->GetLookupService();
    // Each variable's name must lead back to its own id. A name used for two variables would fail
    // for at least one of them, as a lookup gives a single id.
    for (const DeviceDescription::VariableRow& row : DeviceDescription::DeviceVariables())
        EXPECT_EQ(row.id, lookup->GetIDForName(row.name)) << row.id;
    EXPECT_EQ(41003, lookup->GetIDForName(L"primary_variable"));
    EXPECT_EQ(46001, lookup->GetIDForName(L"dynamic_variables"));

    EXPECT_TRUE(ErrorEntries(started.scope.fake).empty());
}

TEST(DescriptionStartUp, TransferListsAndTheExpectedIdentity)
{
    CStartedModel started;
    // Both directions use the same four ids in the same order; a parameter added to only one of
    // the lists fails here.
    EXPECT_EQ((std::vector<int32_t>{2, 154, 155, 156}), started.model.Upload()->list);
    EXPECT_EQ((std::vector<int32_t>{2, 154, 155, 156}), started.model.Download()->list);
    ASSERT_NE(nullptr, started.model.identity);
    // The outer list holds the calls and the inner one the three bytes of a call, so this also
    // proves that the identity was announced exactly once.
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{{DeviceIdentity::ManufacturerId, DeviceIdentity::DeviceType,
                                                  DeviceIdentity::DeviceRevision}}),
              started.model.identity->calls);
    // Not the device-model tests' own description, so a model linked with the wrong one fails the check.
    EXPECT_NE(std::vector<uint8_t>({0x61, 0xE2, 3}), started.model.identity->calls.at(0));

    // A model without the identity interface is a permitted setup: the start-up must finish and
    // log no error.
    CStartedModel without(IdentityFace::Absent);
    EXPECT_TRUE(without.model.IsRunning());
    EXPECT_TRUE(ErrorEntries(without.scope.fake).empty());
}

// A failure inside an initializer: one level-1 entry with the initializer's location, what came before stays,
// the start-up goes on.
TEST(DescriptionStartUp, AFailingServiceInitializerIsLoggedOnceWithItsLocation)
{
    // The two rows fail in different initializers: one while the upload list is filled, the other
    // while the expected identity is passed on. The location tells them apart.
    struct Case {
        IdentityFace face;
        bool failUpload;
        const wchar_t* location;
    } cases[] = {
        {IdentityFace::Recording, true,
         L"CCommunicationServiceInitializer::Initialize (.\\DtmSpecific\\CommunicationServiceInitializer:580)"},
        {IdentityFace::Throwing, false,
         L"CDeviceModelServicesInitializer::Initialize (.\\DtmSpecific\\DeviceModelServicesInitializer:46)"},
    };
    for (const Case& c : cases) {
        CStartedModel started(c.face, c.failUpload);
        EXPECT_TRUE(started.model.IsRunning());
        const auto errors = ErrorEntries(started.scope.fake);
        ASSERT_EQ(1u, errors.size());
        EXPECT_EQ(0u, errors[0]->location.find(c.location)) << errors[0]->location;
        EXPECT_EQ(L"", errors[0]->context);
        // The download list must be empty exactly when the upload failed, because that failure
        // also ends the work that would have filled it. In the identity row the transfer lists are
        // complete.
        EXPECT_TRUE(started.model.Download()->list.empty() == c.failUpload);
        // The 170 variables and the 6 collections and index arrays are there in both rows, so a
        // failing service initializer takes nothing away from the store.
        EXPECT_EQ(170u + 6, started.model.Store(OfflineMemoryId)->GetParameterIds().size());
    }
}

namespace {

// A store that throws at one id, or declines (frees) the parameter given for it.
class CFaultyStore : public CVirtualMemory {
public:
    CFaultyStore(ICommonServices* services, int32_t faultId, bool decline)
        : CVirtualMemory(nullptr, services, L"OfflineParameters", false), m_faultId(faultId), m_decline(decline)
    {
    }
    void AddParameter(std::unique_ptr<CParameterBase> parameter, int32_t id) override
    {
        if (id == m_faultId) {
            // Returning here destroys the parameter, as the pointer was taken by value. The caller
            // gets no error from this call, so the initializer has to notice the missing parameter
            // in another way than it notices the exception below.
            if (m_decline) return;
            throw std::runtime_error("The store is full");
        }
        CVirtualMemory::AddParameter(std::move(parameter), id);
    }

private:
    int32_t m_faultId;
    bool m_decline;
};

// The description's collections from a copy of its table with one member key twice.
class CDuplicateMemberInitializer : public CParameterInitializer {
public:
    using CParameterInitializer::CParameterInitializer;
    // Replaces only the step that declares the collections; the rest of the initializer runs
    // unchanged, which lets the test see what was done before the error and what was skipped after
    // it.
    void CreateCollections() override
    {
        const auto table = DeviceDescription::Collections();
        std::vector<DeviceDescription::CollectionRow> rows(table.begin(), table.end());
        // The second row is inserted again at index 3. Only the local copy changes, so the
        // description's own table stays intact for other tests. The copy must live until the call
        // below returns, since that call receives just a pointer and a count.
        rows.insert(rows.begin() + 3, rows[1]);
        CParameterFactory factory(m_store, m_commonServices);
        DeviceDescription::CreateCollections(factory, m_store, {rows.data(), rows.size()});
    }
};

// Shared by the tests in which a parameter declaration fails. They compare it with the beginning
// of the logged location, whichever declaration went wrong.
const std::wstring kParameterLocation =
    L"CParameterInitializer::Initialize (.\\DtmSpecific\\ParameterInitializer:6972)";

} // namespace

TEST(DescriptionFailures, ADeclarationErrorEndsTheRunWithOneEntryAndKeepsWhatCameBefore)
{
    // The ids are spread from the first after the standard variables to the very last one, with
    // both kinds of failure among variables and among the later collections and index arrays.
    struct Case {
        int32_t faultId;
        bool decline;
    } cases[] = {{4, false}, {60, true}, {106, false}, {149, true}, {170, false}, {41002, true}, {46001, false}};
    for (const Case& c : cases) {
        CScopedFoundation scope;
        CCommonServices services;
        CFaultyStore store(&services, c.faultId, c.decline);
        // No exception may leave this call. Whether the store throws or declines, the result has
        // to be the same: one entry, and a store that ends just before the failing id.
        CHARTParameterInitializer(&store, &services, nullptr).Initialize();

        const auto errors = ErrorEntries(scope.fake);
        ASSERT_EQ(1u, errors.size()) << c.faultId;
        EXPECT_EQ(0u, errors[0]->location.find(kParameterLocation)) << errors[0]->location;
        // Exactly the ids before the failing one are declared.
        const CParameterIdList expected = ExpectedIds();
        // Everything in front of the failing id is the expected content. For 60 that is 1, 2, 0
        // and 4 to 59, so 59 ids. A new case must use an id from the list, or the search returns
        // the end and the whole list is expected.
        const auto fault = std::find(expected.begin(), expected.end(), c.faultId);
        EXPECT_EQ(CParameterIdList(expected.begin(), fault), store.GetParameterIds()) << c.faultId;
        EXPECT_FALSE(store.Exists(c.faultId));
        // 46001 is declared last, so its absence shows in every case that the run stopped at the
        // failure and did not carry on with later ids.
        EXPECT_FALSE(store.Exists(46001));
    }
}

TEST(DescriptionFailures, ADuplicateMemberKeyAndAStoreWithoutTheDeviceStatus)
{
    {
        CScopedFoundation scope;
        CCommonServices services;
        CVirtualMemory store{nullptr, &services, L"OfflineParameters", false};
        CDuplicateMemberInitializer(&store, &services, nullptr).Initialize();
        const auto errors = ErrorEntries(scope.fake);
        ASSERT_EQ(1u, errors.size());
        EXPECT_EQ(0u, errors[0]->location.find(kParameterLocation));
        // The variables and the unit links stay; the index arrays were never reached.
        EXPECT_TRUE(store.Exists(170));
        // Parameter 5 has its six dependents because the unit links are made before the
        // collections, so an error in a collection cannot undo them.
        EXPECT_EQ(6u, store.GetPrimitiveParameter(5)->GetDependentParameters().size());
        EXPECT_FALSE(store.Exists(46000));
        // No device status in this store: nothing was asked of id 0, so no "Access violation!" either.
        EXPECT_FALSE(scope.fake.Logged(L"Access violation!"));
    }
}

namespace {

// Common services whose name lookup refuses one name.
class CRefusingLookupServices : public ICommonServices {
public:
    explicit CRefusingLookupServices(const wchar_t* refused) : m_lookup(refused) {}
    IDeviceModelLogger* GetDeviceModelLogger() override { return m_services.GetDeviceModelLogger(); }
    // Hands out the refusing lookup, not the one inside the wrapped services; only the logger is
    // passed through, so errors are still logged in the usual way.
    INameLookup* GetLookupService() override { return &m_lookup; }

private:
    class CLookup : public CLookupService {
    public:
        explicit CLookup(const wchar_t* refused) : m_refused(refused) {}
        void AddName(int32_t id, const std::wstring& name) override
        {
            // The whole name has to match, so refusing 9 leaves names such as 19 alone. The throw
            // comes before the base class is called, and the refused name is therefore not stored.
            if (name == m_refused) throw std::runtime_error("The lookup is full");
            CLookupService::AddName(id, name);
        }

    private:
        std::wstring m_refused;
    };
    CCommonServices m_services;
    CLookup m_lookup;
};

} // namespace

TEST(DescriptionFailures, ACommandDeclarationErrorEndsTheRunWithOneEntryAndKeepsWhatCameBefore)
{
    CScopedFoundation scope;
    // Commands are registered under their number as text, which is why the refused name is a
    // digit.
    CRefusingLookupServices services(L"9"); // command 9 is the 34th of the table
    CCommandAssembler assembler(&services, nullptr, nullptr);
    CCommandSelector selector(&services);
    CCommandInitializer(&assembler, &selector).Initialize();

    const auto errors = ErrorEntries(scope.fake);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(0u, errors[0]->location.find(L"CCommandInitializer::Initialize (.\\DtmSpecific\\CommunicationInitializers:2662)"))
        << DmNarrow(errors[0]->location);
    EXPECT_EQ(L"", errors[0]->context);
    // The count includes command 9 itself: it is already in the command store when the
    // registration of its name fails, so 34 remain and not 33.
    EXPECT_EQ(34u, assembler.GetCommandStore()->GetCommandCount()) << "the commands up to 9 stay";
    EXPECT_NE(nullptr, assembler.GetCommand(3));
    // The table is not sorted by number: command 6 stands after 9 and is missing, while 3 stands
    // before it and was kept.
    EXPECT_EQ(nullptr, assembler.GetCommand(6));
}

// A working copy as a starting device method builds it: the base store's layout, equal values after the copy.
TEST(DescriptionStartUp, AMethodsWorkingCopyHasTheBaseStoresLayout)
{
    CFilledStore base;
    // Some values of the base store, so the copy shows them.
    SetRaw(base.store, 5, {12});
    SetRaw(base.store, 156, {24, 6, 125});
    // The four bytes are a float with the lowest byte first: 00 00 48 42 is 0x42480000, which is
    // 50.0.
    SetRaw(base.store, 161, {0x00, 0x00, 0x48, 0x42});

    CCommonServices services;
    CVirtualMemory copy{nullptr, &services, L"WorkingVM", false};
    // The copy has to be declared in full before the bytes are taken over, as its buffer gets its
    // size and positions from the declarations.
    CHARTParameterInitializer(&copy, &services, nullptr).Initialize();
    // The working buffer is copied as one block without regard to parameters, so it gives right
    // values only if both stores place each parameter at the same position. The checks below
    // verify just that.
    base.store.GetBufferAdministration()->CopyWorkingBufferTo(copy.GetBuffer(false));

    EXPECT_EQ(base.store.GetParameterIds(), copy.GetParameterIds());
    EXPECT_EQ(base.store.GetBuffer(false)->GetLength(), copy.GetBuffer(false)->GetLength());
    for (int32_t id : base.store.GetParameterIds()) {
        auto* primitive = dynamic_cast<CPrimitiveParameter*>(base.store.GetParameter(id));
        // Collections and index arrays have no bytes of their own in the buffer, so only primitive
        // parameters are compared by position and value.
        if (!primitive) continue;
        EXPECT_EQ(primitive->GetValueWrapper()->GetPosition(),
                  copy.GetPrimitiveParameter(id)->GetValueWrapper()->GetPosition());
        EXPECT_EQ(ValueBytes(primitive), ValueBytes(copy.GetPrimitiveParameter(id))) << id;
    }
    // Reads the copied float through the copy's own parameter, which shows that its format applies
    // as well: 50.0 with three decimals.
    EXPECT_EQ(L"50.000", EngineeringText(copy.GetPrimitiveParameter(161)));
}
