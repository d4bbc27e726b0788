// The description as a whole: each id once, entry counts, unique values, every reference names something that
// is declared, each lookup name once, and an English text for every key it uses.
#include "DescriptionFixture.h"

#include "foundation/LanguageSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace DescriptionTest;
using namespace DtmSpecific;

// Checks the description tables against each other, then against the filled store and the English
// language file. The first test gathers the ids of the variables and then the collections, and
// tests later references against those sets, so the order of its blocks matters. Set insertion
// doubles as the uniqueness check, because it reports false for a value already present. The
// second test collects the text keys of parameters, enumeration entries, collections and index
// arrays into one set and looks each up in the language support that its fixture loads.
TEST(DescriptionConsistency, IdsEntriesAndReferences)
{
    std::set<int32_t> variables;
    for (const VariableRow& row : DeviceVariables()) EXPECT_TRUE(variables.insert(row.id).second) << row.id;
    // With the lowest id 4 and the highest 170, 167 distinct ids leave no gap: 170 - 4 + 1 = 167.
    // Adding a variable changes these figures together.
    EXPECT_EQ(167u, variables.size());
    EXPECT_EQ(4, *variables.begin());
    EXPECT_EQ(170, *variables.rbegin());
    EXPECT_EQ(0u, variables.count(3));

    // Variable id to expected number of entries. An enumeration missing from this map is only
    // required to have at least one entry.
    const std::map<int32_t, size_t> counts = {
        {5, 28}, {39, 12}, {58, 17}, {83, 17}, {84, 17}, {92, 3}, {99, 1}, {101, 174}, {102, 14}, {103, 47},
        {104, 7}, {105, 6}, {106, 288}, {107, 8}, {116, 12}, {117, 34}, {126, 3}, {130, 6}, {135, 1}, {136, 1},
        {137, 1}, {138, 14}, {139, 5}, {160, 1}, {165, 8}, {170, 8}};
    for (const VariableRow& row : DeviceVariables()) {
        const std::vector<EntryKeys> entries = ExpandEntries(row);
        const bool enumerated = row.kind == VariableKind::Enumeration || row.kind == VariableKind::BitEnumeration;
        EXPECT_EQ(enumerated, !entries.empty()) << row.id;
        auto count = counts.find(row.id);
        if (count != counts.end()) EXPECT_EQ(count->second, entries.size()) << row.id;
        std::set<uint32_t> values;
        for (const EntryKeys& entry : entries) {
            EXPECT_TRUE(values.insert(entry.value).second) << row.id << " " << entry.value;
            EXPECT_FALSE(entry.label.empty()) << row.id;
        }
        // The four closing codes stand last in the common tables.
        if (row.id >= 101 && row.id <= 105) {
            // The size is unsigned, so fewer than four entries would wrap the index below; the
            // assertion stops the test first. For id 104 with 7 entries, indexes 3 to 6 must hold
            // 250 to 253.
            ASSERT_GE(entries.size(), 4u);
            for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(250 + i, entries[entries.size() - 4 + i].value) << row.id;
        }
        // The three ranges give 225 + 5 + 58 = 288 codes, the count listed above for 106.
        // Comparing vectors fixes the order as well as the values.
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
        EXPECT_TRUE(memberKeys.insert(row.memberKey).second) << row.memberKey;
        // The set is still being filled here, so a nested collection must have a row of its own no
        // later than the row that refers to it.
        if (row.collectionMember)
            EXPECT_TRUE(collections.count(row.parameterId)) << row.parameterId;
        else
            EXPECT_TRUE(variables.count(row.parameterId)) << row.parameterId;
    }
    EXPECT_EQ((std::set<int32_t>{41000, 41001, 41002, 41003}), collections);
    for (const IndexArrayRow& row : IndexArrays()) EXPECT_TRUE(collections.count(row.collectionId)) << row.arrayId;
    for (int32_t id : UnitLinkedVariables()) EXPECT_TRUE(variables.count(id)) << id;

    // Every lookup name once, mapping to its id.
    CFilledStore filled;
    // This covers the whole store, not just the device's own variable table, and checks the lookup
    // in the reverse direction, from name back to id.
    std::set<std::wstring> names;
    for (int32_t id : filled.store.GetParameterIds()) {
        const std::wstring name = filled.store.GetParameter(id)->GetName();
        EXPECT_TRUE(names.insert(name).second) << id;
        EXPECT_EQ(id, filled.services.GetLookupService()->GetIDForName(name)) << id;
    }
}

namespace {
// The path is relative, so the test depends on the working directory; 1033 is the locale id of US
// English. As a member, the apartment exists before SetUp runs and outlasts TearDown.
struct LanguageFile : ::testing::Test {
    void SetUp() override
    {
        GetLanguageSupport()->SetLanguageFromFile(_bstr_t(L".\\NLS\\Language.xml"), _bstr_t(L"1033"), false);
    }
    void TearDown() override { GetLanguageSupport()->Clear(); }
    CApartment apartment;
};

// An empty key means there is no text to look up, and the set folds keys shared by several
// parameters into one.
void AddKey(std::set<std::wstring>& keys, const std::wstring& key)
{
    if (!key.empty()) keys.insert(key);
}
} // namespace

TEST_F(LanguageFile, HoldsAnEnglishTextForEveryKeyOfTheDescription)
{
    std::set<std::wstring> keys;
    CFilledStore filled;
    for (int32_t id : filled.store.GetParameterIds()) {
        CParameterBase* parameter = filled.store.GetParameter(id);
        AddKey(keys, parameter->GetLabel());
        AddKey(keys, parameter->GetHelp());
        if (auto* primitive = dynamic_cast<CPrimitiveParameter*>(parameter)) AddKey(keys, primitive->GetConstantUnit());
        uint32_t value = 0;
        if (auto* enumeration = dynamic_cast<CEnumParameter*>(parameter)) {
            // The index runs until GetEnumValueAt returns false; each successful call leaves the
            // entry's value in the variable used for its text and help.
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
    // Guards against passing on a nearly empty set, where the loop below would have little to look
    // up.
    EXPECT_GT(keys.size(), 900u);
    size_t missing = 0;
    for (const std::wstring& key : keys) {
        if (!GetLanguageSupport()->HasText(_bstr_t(key.c_str()))) {
            ADD_FAILURE() << "no text for key " << DmNarrow(key);
            // Ends the loop at the 21st missing key, so that a language file that failed to load
            // does not flood the output.
            if (++missing > 20) break;
        }
    }
}
