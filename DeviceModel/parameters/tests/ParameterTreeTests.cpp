/*
 * Checks how parameters behave inside a CVirtualMemory store: value type names, reception, notices
 * to the UI manager, dependents, units, edit actions, validators and updaters, and their creation
 * through CParameterFactory. TreeFixture wires a store to a recording UI manager and two named
 * observers, so an event that is raised shows up as two notices in order of registration. The fake
 * inside CScopedFoundation supplies translated texts and collects log entries, which the tests
 * clear before they count. The factory tests build their own stores and follow a parameter from
 * its type code through its position in the image to its entry in the name lookup.
 */
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/methods/Operations.h"
#include "DeviceModel/parameters/ParameterFactory.h"
#include "DeviceModel/parameters/StringParameters.h"
#include "DeviceModel/parameters/Updaters.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Stands in for the method executor that edit actions call. ExecuteMethod follows the script,
// while the other members return fixed answers because the tests here reach the executor by id
// alone.
class CScriptedOperations : public IOperations {
public:
    // Per method id: 0 returns true, 1 returns false, 2 throws.
    std::map<int32_t, int> script;
    // Method id and key of each ExecuteMethod call, in call order. The key reveals which observer
    // name the parameter passed along.
    std::vector<std::pair<int32_t, std::wstring>> calls;

    bool ExecuteMethod(int32_t id, const std::wstring& key) override
    {
        // Recorded before the script is consulted, so a call that ends in an exception still
        // counts.
        calls.emplace_back(id, key);
        // operator[] inserts 0 for an id without an entry, so an unscripted method succeeds. The
        // post-edit test relies on this for 20 and 22.
        int what = script[id];
        if (what == 2) throw std::runtime_error("method failed");
        return what == 0;
    }
    bool ExecuteMethodByName(const std::wstring&, const std::wstring&) override { return true; }
    bool CancelMethod() override { return false; }
    bool HasNoPendingAbort() override { return true; }
    bool SetMethodResponse(const std::wstring&) override { return false; }
    IMethod* GetMethod(int32_t) override { return nullptr; }
    IMethod* GetMethodByName(const std::wstring&) override { return nullptr; }
    bool IsMethodRunning() override { return false; }
};

// Members are destroyed in reverse order, so the store goes first while the services, the UI
// manager and the foundation it was given still exist. Keep the store last when adding members.
struct TreeFixture : ::testing::Test {
    CScopedFoundation scope;
    CCommonServices services;
    CRecordingUIManager ui;
    CVirtualMemory store{nullptr, &services, L"OnlineParameters", true};
    void SetUp() override
    {
        // Observer order matters: notices are expected in this order, and edit actions receive the
        // first name as their key.
        store.SetUIManager(&ui);
        store.AddObserver(L"KavorOnline.UICtrl");
        store.AddObserver(L"Vessimo.UICtrl");
    }
    // All parameters made here get the same name, so the tests tell them apart by id. The pointer
    // is good for as long as the fixture's store keeps the parameter.
    template <class T> T* Add(int32_t id) { return AddParameterTo<T>(store, id, L"p"); }
};

} // namespace

TEST(ValueTypes, NamesOfCodes)
{
    // Codes without a name, zero and negative ones included, yield the fallback text instead of an
    // error. Streaming the code tells which one of the loop failed.
    for (int code : {9, 26, 44, 64, 105, 111, 0, -1}) EXPECT_EQ(L"EUnknownValueType", GetValueTypeName(code)) << code;
    EXPECT_EQ(L"EBoolean", GetValueTypeName(110));
    EXPECT_EQ(L"EUInt64", GetValueTypeName(17));
    EXPECT_EQ(L"EIndex24", GetValueTypeName(42));
    EXPECT_EQ(L"EOctetString", GetValueTypeName(83));
    EXPECT_EQ(L"ECustomDate", GetValueTypeName(92));
    EXPECT_EQ(L"EFFValueArray", GetValueTypeName(104));
}

TEST_F(TreeFixture, ReceptionOfEqualBytesOnlyStampsTheTransferState)
{
    struct Observer : IParameterObserver {
        int received = 0;
        void OnParameterEdited(int32_t, uint32_t) override {}
        void OnParameterReceived(int32_t, uint32_t) override { ++received; }
    } observer;
    auto* p = Add<CUInt16Parameter>(1);
    p->AddParameterObserver(&observer);
    // A new 16-bit value already holds two zero bytes, so this reception brings nothing new. The
    // transfer state is set to 4 all the same, but the observer stays silent.
    const uint8_t zero[2] = {0, 0};
    p->SetReceivedData(zero, 2);
    EXPECT_EQ(4, p->GetTransferState());
    EXPECT_EQ(0, observer.received);

    // Once the value is marked invalid, the same two bytes do matter: reception makes it valid
    // again, and that change alone is enough to call the observer.
    p->SetValueValid(false);
    p->SetReceivedData(zero, 2);
    EXPECT_TRUE(p->IsValueValid());
    EXPECT_EQ(1, observer.received);

    const uint8_t bytes[2] = {1, 2};
    p->SetReceivedData(bytes, 2);
    EXPECT_EQ(2, observer.received);
    // The first received byte is the least significant: 1 + 2 * 256 = 0x0201.
    EXPECT_EQ(0x0201u, p->GetValueWrapper()->GetUInt32(CValueWrapper::WholeValue));
    EXPECT_TRUE(ui.notices.empty()); // no updaters: OnValueReceived reports nothing further changed
}

TEST_F(TreeFixture, AttributeEventsOnlyWhileNotifying)
{
    auto* p = Add<CFloatParameter>(3);
    // Notification is off for a new parameter, so these three changes leave no trace, and
    // switching it on later does not deliver them belatedly.
    p->SetLabel(L"L");
    p->SetVisible(false);
    p->SetDisplayFormat(L"%.3f");
    EXPECT_TRUE(ui.notices.empty());
    p->SetNotifyChanges(true);
    p->SetHelp(L"H");
    p->SetHandling(HandlingRead);
    p->AddRange(0, 1); // adding ranges raises nothing
    // Two attribute changes times two observers make four notices. Each carries event code 110 and
    // the parameter id as text.
    EXPECT_EQ((std::vector<CRecordingUIManager::Notice>{{L"KavorOnline.UICtrl", 110, L"3"},
                                                          {L"Vessimo.UICtrl", 110, L"3"},
                                                          {L"KavorOnline.UICtrl", 110, L"3"},
                                                          {L"Vessimo.UICtrl", 110, L"3"}}),
              ui.notices);
}

TEST_F(TreeFixture, EditInvalidatesDependentDeviceParameters)
{
    auto* unit = Add<CUInt8Parameter>(1);
    auto* device = Add<CFloatParameter>(2);
    auto* local = Add<CFloatParameter>(3);
    // Being a dependent is not enough to be invalidated. This one is no longer a device parameter,
    // so its value survives the edit of the unit.
    local->SetDeviceParameter(false);
    unit->AddDependentParameter(device);
    unit->AddDependentParameter(local);
    unit->SetValue(2);
    EXPECT_FALSE(device->IsValueValid());
    EXPECT_TRUE(local->IsValueValid());
    // Only the edited parameter is reported, once per observer; the dependent that lost its
    // validity raises no notice of its own.
    EXPECT_EQ((std::vector<CRecordingUIManager::Notice>{{L"KavorOnline.UICtrl", 130, L"1"}, {L"Vessimo.UICtrl", 130, L"1"}}),
              ui.notices);
}

TEST_F(TreeFixture, UnitTexts)
{
    // The constant unit is a text key. GetUnit looks it up here, so the test expects the
    // translation rather than the key.
    scope.fake.texts[L"unit_mA"] = L"mA";
    auto* p = Add<CFloatParameter>(1);
    auto* unitValue = Add<CUInt8Parameter>(2);
    // Neither a unit parameter nor a constant unit is set yet, which gives an empty text, not an
    // error.
    EXPECT_EQ(L"", p->GetUnit());
    unitValue->SetValue(12);
    p->SetUnitParameter(unitValue);
    EXPECT_EQ(L"12", p->GetUnit()); // a non-enumeration unit parameter: its value, untranslated
    p->SetConstantUnit(L"unit_mA");
    EXPECT_EQ(L"mA", p->GetUnit()); // the constant unit wins
}

TEST_F(TreeFixture, EditActionsRunThroughTheExecutorWithTheStoresFirstObserver)
{
    CScriptedOperations operations;
    auto* p = Add<CUInt8Parameter>(1);
    // With no action set there is nothing that could fail, so both calls report success.
    EXPECT_TRUE(p->ExecutePreEditAction()); // nothing set
    EXPECT_TRUE(p->ExecutePostEditAction());

    p->SetPreEditAction(10, &operations);
    // A method that returns false and one that throws look alike to the caller, as both make the
    // pre-edit action return false. The difference lies in the log, where the exception leaves an
    // entry with its message as details.
    operations.script[10] = 1;
    EXPECT_FALSE(p->ExecutePreEditAction());
    operations.script[10] = 2;
    EXPECT_FALSE(p->ExecutePreEditAction());
    EXPECT_EQ(L"KavorOnline.UICtrl", operations.calls.back().second);
    ASSERT_FALSE(scope.fake.entries.empty());
    // Position 0 means that the location starts with this text; whatever follows the parenthesis
    // is left unchecked.
    EXPECT_EQ(0u, scope.fake.entries.back().location.find(L"CPrimitiveParameter::ExecutePreEditAction ("));
    EXPECT_EQ(L"method failed", scope.fake.entries.back().details);

    // Three post-edit actions, the second failing by an error: all run, one entry, false.
    p->AddPostEditAction(20, &operations);
    p->AddPostEditAction(21, &operations);
    p->AddPostEditAction(22, &operations);
    // Drops the records of the pre-edit runs, so the counts below cover this one post-edit run.
    operations.calls.clear();
    scope.fake.entries.clear();
    // Methods 20 and 22 have no script entry and succeed. Three recorded calls therefore prove
    // that the error in 21 did not stop 22 from running, though the overall result is false.
    operations.script[21] = 2;
    EXPECT_FALSE(p->ExecutePostEditAction());
    EXPECT_EQ(3u, operations.calls.size());
    EXPECT_EQ(1u, scope.fake.entries.size());
    EXPECT_EQ(1, scope.fake.entries[0].level);
    EXPECT_EQ(0u, scope.fake.entries[0].location.find(L"CPrimitiveParameter::ExecutePostEditAction ("));
    // With several post-edit actions registered, the getter reports the one added last.
    EXPECT_EQ(22, p->GetPostEditAction());

    // The second only returning false: no entry, still false.
    operations.script[21] = 1;
    scope.fake.entries.clear();
    EXPECT_FALSE(p->ExecutePostEditAction());
    EXPECT_TRUE(scope.fake.entries.empty());
    // All three methods succeed now, so the combined result turns true again; the earlier failures
    // are not remembered.
    operations.script[21] = 0;
    EXPECT_TRUE(p->ExecutePostEditAction());
}

TEST_F(TreeFixture, ValidatorRunsOnReceptionAndLogsItsMessage)
{
    // Check rejects whatever it is given and supplies a message, while the test steers Decide
    // through the flag. This separates the two roles a validator can play.
    struct Validator : IParameterValidator {
        bool decide = false;
        bool Check(CPrimitiveParameter&, std::wstring& m) override
        {
            m = L"bad value";
            return false;
        }
        bool Decide(CPrimitiveParameter&, std::wstring&) override { return decide; }
    };
    auto* p = Add<CUInt8Parameter>(1);
    auto validator = std::make_unique<Validator>();
    // Ownership moves into the parameter on the next line, so the raw pointer is taken first. It
    // stays usable while the parameter holds this validator.
    Validator* v = validator.get();
    p->SetValidator(std::move(validator));
    std::wstring message;
    EXPECT_TRUE(p->Validate(message)); // the validator does not decide: the result stays true
    // From here on the result follows the flag: false while decide is false, true once it is set,
    // although Check would still reject the value.
    p->SetValidatorDecides(true);
    EXPECT_FALSE(p->Validate(message));
    v->decide = true;
    EXPECT_TRUE(p->Validate(message));
    v->decide = false;
    const uint8_t one = 1;
    p->SetReceivedData(&one, 1);
    // Exactly one plain log line, written by the reception. The three Validate calls before it
    // added nothing to this list.
    EXPECT_EQ((std::vector<std::wstring>{L"bad value"}), scope.fake.plain);
    // Switching validation off overrules the validator: the flag is still false, yet the result is
    // true.
    p->SetValidationEnabled(false);
    EXPECT_TRUE(p->Validate(message));
}

TEST_F(TreeFixture, UpdatersCanBeSwitchedOff)
{
    // Counts the change calls alone. OnValuesReceived has an empty body because reception plays no
    // part in this test.
    struct Counter : CUpdaterBase {
        int changed = 0;
        void OnValuesChanged() override { ++changed; }
        void OnValuesReceived() override {}
    };
    auto* p = Add<CUInt8Parameter>(1);
    auto counter = std::make_unique<Counter>();
    Counter* c = counter.get();
    p->AddUpdater(std::move(counter));
    // An arbitrary address that serves for comparing pointers. There is no object behind it, so no
    // updater used here may dereference it.
    IMenuBuilder* menu = reinterpret_cast<IMenuBuilder*>(0x1234);
    // The store hands the menu builder on to the updater and triggers one change call.
    store.NotifyUpdaters(menu);
    EXPECT_EQ(menu, c->GetMenuBuilder());
    EXPECT_EQ(1, c->changed);
    p->SetUpdatersEnabled(false);
    // A disabled updater stays attached but is skipped: the call returns false and the counter
    // remains at 1.
    EXPECT_FALSE(p->RunChangeUpdaters());
    EXPECT_EQ(1, c->changed);
}

TEST(ParameterFactory, NumericParametersByCode)
{
    CScopedFoundation scope;
    CCommonServices services;
    CVirtualMemory store(nullptr, &services, L"OnlineParameters", true);
    CParameterFactory factory(&store, &services);
    // Codes without a numeric type give a null pointer, and the store must stay empty: a refused
    // creation leaves no half-made parameter behind.
    for (int code : {14, 22, 60, 91, 0}) EXPECT_EQ(nullptr, factory.CreateNumericParameter(100 + code, L"x", code));
    EXPECT_EQ(0, store.GetParameterCount());

    // Three parallel tables, read with the same index: type code, size in bytes and default
    // display format. A new row needs an entry in all three and a higher loop bound.
    const int32_t codes[] = {10, 11, 12, 13, 18, 19, 20, 21, 50, 51};
    const uint32_t sizes[] = {1, 2, 3, 4, 1, 2, 3, 4, 4, 8};
    const wchar_t* formats[] = {L"%u", L"%u", L"%u", L"%u", L"%d", L"%d", L"%d", L"%d", L"", L""};
    // Running sum of the sizes so far. The values lie back to back without padding, which gives
    // the positions 0, 1, 3, 6, 10, 11, 13, 16, 20 and 24.
    uint32_t position = 0;
    for (int i = 0; i < 10; ++i) {
        CPrimitiveParameter* p = factory.CreateNumericParameter(i + 1, L"n" + std::to_wstring(i), codes[i]);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(codes[i], p->GetValueType());
        EXPECT_EQ(sizes[i], p->GetDataSize());
        EXPECT_EQ(static_cast<int32_t>(position), p->GetValueWrapper()->GetPosition());
        EXPECT_EQ(formats[i], static_cast<CNumericParameter*>(p)->GetOptions().GetDisplayFormat());
        EXPECT_FALSE(p->GetKeepByteOrder());
        EXPECT_EQ(p, store.GetParameter(i + 1));
        EXPECT_EQ(i + 1, services.GetLookupService()->GetIDForName(L"n" + std::to_wstring(i)));
        position += sizes[i];
    }
    // A numeric parameter without a name is stored but not registered.
    ASSERT_NE(nullptr, factory.CreateNumericParameter(50, L"", 10));
    EXPECT_FALSE(services.GetLookupService()->HasID(50));

    // Without common services nothing is registered.
    CParameterFactory silent(&store, nullptr);
    // The parameter is still created and stored; just the name entry is missing.
    ASSERT_NE(nullptr, silent.CreateNumericParameter(51, L"quiet", 10));
    EXPECT_FALSE(services.GetLookupService()->HasName(L"quiet"));
}

TEST(ParameterFactory, OtherFamiliesAndTheirRegistration)
{
    CScopedFoundation scope;
    CCommonServices services;
    CVirtualMemory store(nullptr, &services, L"OnlineParameters", true);
    CParameterFactory factory(&store, &services);
    INameLookup& lookup = *services.GetLookupService();

    // Each code here lies outside the family that is asked for. All three creations return null
    // and leave the store empty, so id 1 is never taken.
    EXPECT_EQ(nullptr, factory.CreateEnumParameter(1, L"x", 64));
    EXPECT_EQ(nullptr, factory.CreateBitEnumParameter(1, L"x", 60));
    EXPECT_EQ(nullptr, factory.CreateStringParameter(1, L"x", 84, 4));
    EXPECT_EQ(0, store.GetParameterCount());

    // Eight packed characters of six bits each fill 48 bits, hence the 6 bytes counted further
    // down.
    ASSERT_NE(nullptr, factory.CreateStringParameter(2, L"tag", EPackedAscii, 8));
    ASSERT_NE(nullptr, factory.CreateStringParameter(3, L"octets", EOctetString, 2));
    ASSERT_NE(nullptr, factory.CreateDateParameter(4, L"date"));
    ASSERT_NE(nullptr, factory.CreateCollection(41000, L"press"));
    ASSERT_NE(nullptr, factory.CreateIndexArray(46000, L"deviceVariables"));
    EXPECT_TRUE(lookup.HasName(L"tag"));
    // Octet strings are stored like the others but get no entry in the name lookup.
    EXPECT_FALSE(lookup.HasName(L"octets"));
    EXPECT_EQ(41000, lookup.GetIDForName(L"press"));
    EXPECT_EQ(46000, lookup.GetIDForName(L"deviceVariables"));

    // Strings and dates get their default value at once; octet strings show it.
    std::wstring text;
    store.GetPrimitiveParameter(3)->GetEngineeringValue(text);
    EXPECT_EQ(L"0000", text);
    store.GetPrimitiveParameter(4)->GetEngineeringValue(text);
    EXPECT_EQ(L"2013-01-01", text);
    // Packed ASCII 6 bytes, octets 2, date 3: 11 bytes in creation order.
    EXPECT_EQ(11u, store.GetBuffer(false)->GetLength());
    // The date follows 6 bytes of packed text and 2 octets, so it starts at 8.
    EXPECT_EQ(8, store.GetPrimitiveParameter(4)->GetValueWrapper()->GetPosition());
}

TEST(ParameterFactory, ParameterThatTheStoreDeclinesIsNotHandedBack)
{
    // A store that keeps the first parameter of each id and frees any later one.
    struct FirstComesStore : CVirtualMemory {
        using CVirtualMemory::CVirtualMemory;
        // The parameter arrives by value. If the id is taken it is not moved on and dies at the
        // end of this call, so a pointer the factory took beforehand would dangle. The factory
        // must therefore find out whether the store kept it.
        void AddParameter(std::unique_ptr<CParameterBase> parameter, int32_t id) override
        {
            if (!Exists(id)) CVirtualMemory::AddParameter(std::move(parameter), id);
        }
    };
    CScopedFoundation scope;
    CCommonServices services;
    FirstComesStore store(nullptr, &services, L"Locals", false);
    CParameterFactory factory(&store, &services);
    CPrimitiveParameter* result = factory.CreateNumericParameter(0, L"result", EInt16);
    ASSERT_NE(nullptr, result);
    // The 7 marks the kept parameter. A later creation that applied its default through the shared
    // id 0 would overwrite it.
    static_cast<CInt16Parameter*>(result)->SetValue(7);
    EXPECT_EQ(nullptr, factory.CreateNumericParameter(0, L"again", EInt16));
    EXPECT_EQ(nullptr, factory.CreateEnumParameter(0, L"again", EEnum8));
    EXPECT_EQ(nullptr, factory.CreateIndexArray(0, L"again"));
    // Strings and dates get their default value only when kept: the kept parameter keeps its value.
    EXPECT_EQ(nullptr, factory.CreateStringParameter(0, L"again", EAscii, 4));
    EXPECT_EQ(nullptr, factory.CreateDateParameter(0, L"again"));
    EXPECT_EQ(7, result->GetValueWrapper()->GetInt32(CValueWrapper::WholeValue));
    // Registration also depends on the store's decision: a declined parameter must not take over
    // the name of the id that is in use.
    EXPECT_FALSE(services.GetLookupService()->HasName(L"again"));
    EXPECT_EQ(result, store.GetParameter(0));
    EXPECT_EQ(L"result", services.GetLookupService()->GetNameForID(0));
}
