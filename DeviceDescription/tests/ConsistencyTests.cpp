// The description as a whole: each id once, entry counts, unique values, every reference names something that
// is declared, each lookup name once, an English text for every key it uses; the commands' items, lengths and
// map, and the simulated device answering the same commands with the same lengths.
#include "DescriptionFixture.h"
#include "SimulatedHartDevice.h"

#include "foundation/LanguageSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

using namespace DescriptionTest;
using namespace DeviceDescription;

// Checks the description's tables against one another, against a store filled from them, against
// the language file and against the simulated device. References are tested by collecting the
// declared ids in sets and looking the referring ids up there. For the commands, Flatten turns a
// row into a list of items with their variables, LengthOf measures that list in bytes, and the
// result must match both the fixed length table and the simulated layout. The tests build their
// own stores and sets, so they need no order among themselves; the language fixture loads
// process-wide texts and clears them again.
TEST(DescriptionConsistency, IdsEntriesAndReferences)
{
    std::set<int32_t> variables;
    for (const VariableRow& row : DeviceVariables()) EXPECT_TRUE(variables.insert(row.id).second) << row.id;
    // Together with the lowest and highest id below, this count rules out gaps: unique ids from 4
    // to 170 are 170 - 4 + 1 = 167.
    EXPECT_EQ(167u, variables.size());
    EXPECT_EQ(4, *variables.begin());
    EXPECT_EQ(170, *variables.rbegin());
    EXPECT_EQ(0u, variables.count(3));

    // Counts are taken after ExpandEntries, so ranges count with all their codes. Id 106, for
    // example, has 225 codes up to 224, 5 from 249 to 253 and 58 from 0x6000 to 0x6039, which
    // makes 288. Ids not listed here skip the count check but still pass through the other checks
    // of the loop.
    const std::map<int32_t, size_t> counts = {
        {5, 28}, {39, 12}, {58, 17}, {83, 17}, {84, 17}, {92, 3}, {99, 1}, {101, 174}, {102, 14}, {103, 47},
        {104, 7}, {105, 6}, {106, 288}, {107, 8}, {116, 12}, {117, 34}, {126, 3}, {130, 6}, {135, 1}, {136, 1},
        {137, 1}, {138, 14}, {139, 5}, {160, 1}, {165, 8}, {170, 8}};
    for (const VariableRow& row : DeviceVariables()) {
        const std::vector<EntryKeys> entries = ExpandEntries(row);
        const bool enumerated = row.kind == VariableKind::Enumeration || row.kind == VariableKind::BitEnumeration;
        // Comparing the two flags tests both directions: an enumerated variable must have entries,
        // and a variable of another kind must have none.
        EXPECT_EQ(enumerated, !entries.empty()) << row.id;
        auto count = counts.find(row.id);
        if (count != counts.end()) { EXPECT_EQ(count->second, entries.size()) << row.id; }
        std::set<uint32_t> values;
        for (const EntryKeys& entry : entries) {
            EXPECT_TRUE(values.insert(entry.value).second) << row.id << " " << entry.value;
            EXPECT_FALSE(entry.label.empty()) << row.id;
        }
        // The four closing codes stand last in the common tables.
        if (row.id >= 101 && row.id <= 105) {
            // The size is unsigned, so size() - 4 would wrap round to a huge index for a table
            // with fewer than four entries; the assertion stops the test before that.
            ASSERT_GE(entries.size(), 4u);
            // With the 14 entries of id 102, i runs over indexes 10 to 13, which must hold 250,
            // 251, 252 and 253 in this order.
            for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(250 + i, entries[entries.size() - 4 + i].value) << row.id;
        }
        // The vectors are compared element by element, so this fixes the order of the expanded
        // codes as well as their values.
        if (row.id == 106) {
            std::vector<uint32_t> expected;
            for (uint32_t code = 0; code <= 224; ++code) expected.push_back(code);
            for (uint32_t code = 249; code <= 253; ++code) expected.push_back(code);
            for (uint32_t code = 0x6000; code <= 0x6039; ++code) expected.push_back(code);
            std::vector<uint32_t> codes;
            for (const EntryKeys& entry : entries) codes.push_back(entry.value);
            EXPECT_EQ(expected, codes);
        }
    }

    std::set<int32_t> collections;
    std::set<int32_t> memberKeys;
    for (const CollectionRow& row : Collections()) {
        collections.insert(row.collectionId);
        // One set serves all collections, so a member key must be unique across the whole
        // description and not just within its own collection.
        EXPECT_TRUE(memberKeys.insert(row.memberKey).second) << row.memberKey;
        if (row.collectionMember) {
            // The set grows while the rows are walked, so a nested collection must already have
            // had a row by the time another collection names it as a member. Moving rows in the
            // table can therefore break this check.
            EXPECT_TRUE(collections.count(row.parameterId)) << row.parameterId;
        } else {
            EXPECT_TRUE(variables.count(row.parameterId)) << row.parameterId;
        }
    }
    EXPECT_EQ((std::set<int32_t>{41000, 41001, 41002, 41003}), collections);
    for (const IndexArrayRow& row : IndexArrays()) EXPECT_TRUE(collections.count(row.collectionId)) << row.arrayId;
    for (int32_t id : UnitLinkedVariables()) EXPECT_TRUE(variables.count(id)) << id;

    // Every lookup name once, mapping to its id.
    CFilledStore filled;
    // Two ids under one name could not both pass: the second insert fails, and the lookup returns
    // a single id for the name.
    std::set<std::wstring> names;
    for (int32_t id : filled.store.GetParameterIds()) {
        const std::wstring name = filled.store.GetParameter(id)->GetName();
        EXPECT_TRUE(names.insert(name).second) << id;
        EXPECT_EQ(id, filled.services.GetLookupService()->GetIDForName(name)) << id;
    }
}

namespace {
// Loads the real language file before a test and clears it afterwards, so that its texts do not
// leak into tests that expect none. The apartment is a member, which makes it exist before SetUp
// runs and until after TearDown.
struct LanguageFile : ::testing::Test {
    void SetUp() override
    {
        // The path is relative, so the tests must be started from a directory that has the NLS
        // folder in it. 1033 is the Windows language id of US English.
        GetLanguageSupport()->SetLanguageFromFile(_bstr_t(L".\\NLS\\Language.xml"), _bstr_t(L"1033"), false);
    }
    void TearDown() override { GetLanguageSupport()->Clear(); }
    CApartment apartment;
};

// Members without a help text or a unit give an empty key, which needs no translation. The set
// merges keys that several members share, so a missing text is reported once.
void AddKey(std::set<std::wstring>& keys, const std::wstring& key)
{
    if (!key.empty()) keys.insert(key);
}
} // namespace

TEST_F(LanguageFile, HoldsAnEnglishTextForEveryKeyOfTheDescription)
{
    std::set<std::wstring> keys;
    CFilledStore filled;
    // The keys are read from the filled parameter objects and not from the table rows, so the test
    // sees what the running model would ask for, standard HART variables included.
    for (int32_t id : filled.store.GetParameterIds()) {
        CParameterBase* parameter = filled.store.GetParameter(id);
        AddKey(keys, parameter->GetLabel());
        AddKey(keys, parameter->GetHelp());
        if (auto* primitive = dynamic_cast<CPrimitiveParameter*>(parameter)) AddKey(keys, primitive->GetConstantUnit());
        uint32_t value = 0;
        if (auto* enumeration = dynamic_cast<CEnumParameter*>(parameter)) {
            // GetEnumValueAt writes the value and returns false once the index is past the last
            // entry, which ends the loop. Text and help are then fetched by that value, not by the
            // index.
            for (int32_t i = 0; enumeration->GetEnumValueAt(i, value); ++i) {
                AddKey(keys, enumeration->GetEnumText(value));
                AddKey(keys, enumeration->GetEnumHelp(value));
            }
        }
        if (auto* bits = dynamic_cast<CBitEnumParameter*>(parameter)) {
            for (int32_t i = 0; bits->GetBitValueAt(i, value); ++i) {
                AddKey(keys, bits->GetBitText(value));
                AddKey(keys, bits->GetBitHelp(value));
            }
        }
    }
    for (const CollectionRow& row : Collections()) {
        AddKey(keys, row.label);
        AddKey(keys, row.help);
    }
    for (const IndexArrayRow& row : IndexArrays()) {
        AddKey(keys, row.label);
        AddKey(keys, row.help);
    }
    for (const MethodRow& row : DeviceMethods()) {
        AddKey(keys, MethodLabelKey(row.name));
        AddKey(keys, MethodHelpKey(row.name));
    }
    for (const MenuTable& menu : DeviceMenus())
        for (const SubMenuRow& row : menu.submenus) AddKey(keys, row.labelKey);
    // Guards against a hollow pass: if the walks above collected nothing, the loop below would
    // find no missing text and the test would succeed.
    EXPECT_GT(keys.size(), 900u);
    size_t missing = 0;
    for (const std::wstring& key : keys) {
        if (!GetLanguageSupport()->HasText(_bstr_t(key.c_str()))) {
            ADD_FAILURE() << "no text for key " << DmNarrow(key);
            // Ends the loop at the 21st missing key, so an unloaded language file does not produce
            // hundreds of failures.
            if (++missing > 20) break;
        }
    }
}

namespace {

// The data lengths (request, reply) of each command in the device's command description, in declaration order.
const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> kCommandLengths = {
    {163, 0, 22}, {164, 0, 8},   {165, 0, 25}, {185, 1, 1},   {186, 1, 1},  {187, 1, 1},   {188, 0, 1},
    {136, 1, 1},  {137, 1, 1},   {149, 6, 6},  {150, 0, 6},   {151, 4, 4},  {152, 0, 4},   {191, 0, 0},
    {193, 0, 0},  {131, 0, 0},   {195, 0, 0},  {170, 1, 1},   {143, 0, 10}, {144, 0, 0},   {154, 1, 1},
    {155, 0, 1},  {145, 0, 14},  {146, 0, 14}, {147, 0, 14},  {156, 0, 14}, {148, 0, 14},  {0, 0, 17},
    {11, 6, 17},  {21, 32, 17},  {1, 0, 5},    {2, 0, 8},     {3, 0, 9},    {9, 4, 33},    {6, 2, 2},
    {7, 0, 2},    {8, 0, 4},     {14, 0, 16},  {15, 0, 18},   {12, 0, 24},  {17, 24, 24},  {13, 0, 21},
    {18, 21, 21}, {16, 0, 3},    {19, 3, 3},   {20, 0, 32},   {22, 32, 32}, {38, 0, 0},    {48, 0, 8}};

// Bytes of a list of items: a masked item opens a one-byte group that following masked items with other bits join.
template <class Item, class SizeOf, class MaskOf>
uint32_t LengthOf(const std::vector<Item>& items, SizeOf sizeOf, MaskOf maskOf)
{
    uint32_t length = 0, used = 0;
    bool inGroup = false;
    for (const Item& item : items) {
        const uint32_t mask = maskOf(item);
        if (mask) {
            // A new byte starts when no group is open or when a bit is already taken. Masks 0x01,
            // 0x02, 0x01 give 2 bytes: the second joins the first, the third collides with it and
            // opens another.
            if (!inGroup || (used & mask)) {
                ++length;
                used = 0;
            }
            inGroup = true;
            used |= mask;
            continue;
        }
        // An unmasked item closes the group, so masked items on both sides of it do not share a
        // byte. Mask 0x01, a four-byte value and mask 0x02 take 1 + 4 + 1 = 6 bytes.
        inGroup = false;
        length += sizeOf(item);
    }
    return length;
}

struct FlatItem {
    // Points at the item in the command table and owns nothing, so it is valid as long as the
    // row's items are.
    const CommandItem* item;
    int32_t variable; // the variable the item carries (0 for a constant)
};

// Lays a command out as it travels. A request is its items as they stand; a reply is its fixed
// items followed by the slot pattern once per slot code. Two fixed items, a slot of three items
// and four codes would give 2 + 4 * 3 = 14 flat items.
std::vector<FlatItem> Flatten(const CommandRow& row, bool request)
{
    std::vector<FlatItem> items;
    const auto add = [&items](const CommandItem& item, int32_t slotCode) {
        int32_t variable = 0;
        switch (item.kind) {
        case ItemKind::Parameter: variable = item.id; break;
        case ItemKind::SlotCode: variable = slotCode; break;
        // A path that reaches nothing yields 0 here, and the null checks of the command test look
        // that id up in the store like any other.
        case ItemKind::Indexed: variable = ReachedVariable(item.id, item.path, 0); break;
        case ItemKind::Constant: break;
        }
        items.push_back({&item, variable});
    };
    if (request) {
        for (const CommandItem& item : row.request) add(item, 0);
        return items;
    }
    for (const CommandItem& item : row.reply) add(item, 0);
    for (int32_t code : row.slotCodes)
        for (const CommandItem& item : row.slot) add(item, code);
    return items;
}

} // namespace

TEST(DescriptionConsistency, CommandsItemsLengthsAndTheMap)
{
    CFilledStore filled;
    const SimDevice::DeviceTable simulated = SimDevice::KavorTable();
    const auto sizeOf = [&filled](const FlatItem& item) {
        if (item.item->kind == ItemKind::Constant) return 1u;
        CPrimitiveParameter* variable = filled.Get<CPrimitiveParameter>(item.variable);
        // The largest length in the table is 33, so 1000 for a variable the store does not have is
        // certain to fail the length comparison, without a null pointer being followed.
        return variable ? variable->GetDataSize() : 1000u;
    };
    const auto maskOf = [](const FlatItem& item) { return item.item->mask; };
    const auto fieldSize = [](const SimDevice::Field& field) { return field.variable.empty() ? 1u : field.width; };
    const auto fieldMask = [](const SimDevice::Field& field) { return static_cast<uint32_t>(field.mask); };

    // Must be an assertion: the loop below indexes kCommandLengths by position, so a longer
    // command table would read past its end. It also means that a new command needs its row at the
    // same place in both tables.
    ASSERT_EQ(kCommandLengths.size(), Commands().size());
    std::set<uint32_t> numbers;
    size_t i = 0;
    for (const CommandRow& row : Commands()) {
        const auto& expected = kCommandLengths[i++];
        EXPECT_EQ(std::get<0>(expected), row.number);
        EXPECT_TRUE(numbers.insert(row.number).second) << row.number;
        const std::vector<FlatItem> request = Flatten(row, true), reply = Flatten(row, false);
        // Every item carries a variable of the store (or is a constant); every path reaches one.
        for (const FlatItem& item : request)
            EXPECT_NE(nullptr, filled.Get<CPrimitiveParameter>(item.variable)) << row.number;
        for (const FlatItem& item : reply)
            if (item.item->kind != ItemKind::Constant) {
                EXPECT_NE(nullptr, filled.Get<CPrimitiveParameter>(item.variable)) << row.number;
            }
        EXPECT_EQ(std::get<1>(expected), LengthOf(request, sizeOf, maskOf)) << row.number;
        EXPECT_EQ(std::get<2>(expected), LengthOf(reply, sizeOf, maskOf)) << row.number;
        // The simulated device answers the same command with the same lengths.
        auto layout = simulated.commands.find(row.number);
        // The layout is dereferenced in the next lines, so the test has to stop here when the
        // simulated device lacks the command.
        ASSERT_NE(simulated.commands.end(), layout) << row.number;
        EXPECT_EQ(std::get<1>(expected), LengthOf(layout->second.request, fieldSize, fieldMask)) << row.number;
        EXPECT_EQ(std::get<2>(expected), LengthOf(layout->second.reply, fieldSize, fieldMask)) << row.number;

        // Each map entry's command carries its parameter: a read in its reply, a write in its request.
        for (const MapEntry& entry : MapEntriesOf(row)) {
            bool carried = false;
            for (const FlatItem& item : entry.write ? request : reply)
                carried = carried || item.variable == entry.parameterId;
            EXPECT_TRUE(carried) << row.number << " " << entry.parameterId;
        }
    }
    EXPECT_EQ(49u, numbers.size());
    // All declared numbers were found in the simulated table, so equal sizes mean that it has no
    // command beyond the declared ones.
    EXPECT_EQ(simulated.commands.size(), numbers.size());
}

// Uses a command built by hand, since the real tables hold no such path. ReachedVariable reports
// the dead end as 0, and MapEntriesOf must turn that into an exception; otherwise the map would
// gain an entry for a parameter with id 0.
TEST(DescriptionConsistency, AnIndexPathThatReachesNoVariableStopsTheMapInsteadOfNamingParameterZero)
{
    const PathStep nowhere[] = {{0, false}, {19, false}, {99, false}};
    const CommandItem reply[] = {{ItemKind::Indexed, 46001, 0, 0, TableOf(nowhere)}};
    const CommandRow row{1, L"", {}, TableOf(reply), {}, {}, {}, MapRule::FromItems};
    EXPECT_EQ(0, ReachedVariable(46001, TableOf(nowhere), 0));
    EXPECT_THROW(MapEntriesOf(row), std::logic_error);
}

// Every method has an id and a name of its own and sends a declared command that carries no data, which the
// simulated device answers without data as well.
TEST(DescriptionConsistency, MethodsSendDeclaredCommandsWithoutData)
{
    const SimDevice::DeviceTable simulated = SimDevice::KavorTable();
    std::set<int32_t> ids;
    std::set<std::wstring> names;
    for (const MethodRow& method : DeviceMethods()) {
        EXPECT_TRUE(ids.insert(method.id).second) << method.id;
        EXPECT_TRUE(names.insert(method.name).second) << method.id;
        EXPECT_GE(method.id, 20000);
        // Six unique ids between 20000 and 20005 leave none of these numbers unused, so a seventh
        // method needs this bound and the count at the end changed.
        EXPECT_LE(method.id, 20005);
        const CommandRow* declared = nullptr;
        for (const CommandRow& row : Commands())
            if (row.number == method.command) declared = &row;
        ASSERT_NE(nullptr, declared) << method.id;
        // The sizes are unsigned, so a sum of zero proves that each of the three lists is empty.
        EXPECT_EQ(0u, declared->request.size() + declared->reply.size() + declared->slot.size()) << method.id;
        EXPECT_TRUE(MapEntriesOf(*declared).empty()) << method.id;
        auto layout = simulated.commands.find(method.command);
        ASSERT_NE(simulated.commands.end(), layout) << method.id;
        EXPECT_TRUE(layout->second.request.empty() && layout->second.reply.empty()) << method.id;
    }
    EXPECT_EQ(6u, ids.size());
}

// Each declared command has one name for the people who read its exchanges, and nothing else has one.
TEST(DescriptionConsistency, EveryCommandHasOneName)
{
    std::set<uint32_t> declared;
    for (const CommandRow& row : Commands()) {
        EXPECT_TRUE(declared.insert(row.number).second) << row.number;
        EXPECT_NE(0u, std::wstring(row.name).size()) << row.number;
    }
    EXPECT_EQ(std::wstring(L"Write tag, descriptor and date"), NameOfCommand(18));
    // Command 4 is not among the declared ones, and an unknown number must give an empty name, not
    // a neighbour's.
    EXPECT_EQ(std::wstring(), NameOfCommand(4));
}
