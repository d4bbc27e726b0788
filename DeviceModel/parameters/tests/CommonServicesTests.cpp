/*
 * Checks the table that pairs names with ids and the logger that passes device model messages on
 * to the foundation's log. CScopedFoundation stands in for the foundation, and its recorded
 * entries are what the logger test examines.
 */
#include "DeviceModel/parameters/CommonServices.h"

#include "TestSupport.h"

#include "foundation/BaseException.h"

#include <cwchar>

#include <gtest/gtest.h>

TEST(LookupService, EntriesAreNeverReplacedAndNamesCompareExactly)
{
    CScopedFoundation scope;
    CLookupService lookup;
    EXPECT_EQ(L"No name for 7", lookup.GetNameForID(7));

    lookup.AddName(5, L"polling_address");
    // The two directions are kept apart: the name still leads to 5, while id 6 gets its own entry.
    lookup.AddName(6, L"polling_address"); // same name, other id
    EXPECT_EQ(5, lookup.GetIDForName(L"polling_address"));
    EXPECT_EQ(L"polling_address", lookup.GetNameForID(6));
    EXPECT_TRUE(lookup.HasID(6));

    lookup.AddName(5, L"tag"); // same id, other name
    EXPECT_EQ(L"polling_address", lookup.GetNameForID(5));
    EXPECT_EQ(5, lookup.GetIDForName(L"tag"));

    lookup.RemoveName(L"Tag"); // differs in case only: nothing happens
    EXPECT_TRUE(lookup.HasName(L"tag"));
    try {
        lookup.GetIDForName(L"Tag");
        FAIL();
    } catch (const CBaseException& e) {
        EXPECT_EQ(512, e.GetErrorCode());
        EXPECT_STREQ(L"no id for name Tag found", static_cast<const wchar_t*>(e.GetMessage()));
        // Only the first 30 characters, up to the bracket, are compared.
        EXPECT_EQ(0, wcsncmp(L"CLookupService::GetIDForName (", e.GetTrace(), 30));
    }

    // The name leads to id 5, so that entry goes although it held the other name; the other name
    // itself stays.
    lookup.RemoveName(L"tag"); // removes the name and the entry of id 5
    EXPECT_FALSE(lookup.HasName(L"tag"));
    EXPECT_FALSE(lookup.HasID(5));
    EXPECT_TRUE(lookup.HasName(L"polling_address"));
}

TEST(DeviceModelLogger, MapsLevelsAndWritesWithTheDeviceModelContext)
{
    CScopedFoundation scope;
    {
        // The inner block destroys the services, so that the closing message is recorded before
        // the entries are counted.
        CCommonServices services;
        IDeviceModelLogger* logger = services.GetDeviceModelLogger();
        for (int level : {0, 1, 2, 3, 7, -1}) logger->Log(level, L"m" + std::to_wstring(level), L"d");
        logger->LogInfo(L"info", L"x");
        ASSERT_NE(nullptr, services.GetLookupService());
    }
    const auto& entries = scope.fake.entries;
    // One entry for creation, six from the loop, one from LogInfo and one for termination.
    ASSERT_EQ(9u, entries.size());
    EXPECT_EQ(L"Device Model Logger created.", entries.front().message);
    EXPECT_EQ(L"Device Model Logger terminated.", entries.back().message);
    // Levels 0 to 3 move up by one, and 7 and -1 both become 4. The last 3 belongs to LogInfo.
    const int expected[] = {1, 2, 3, 4, 4, 4, 3};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(expected[i], entries[i + 1].level) << i;
        EXPECT_EQ(L">>DeviceModel<<", entries[i + 1].context);
        EXPECT_EQ(L"", entries[i + 1].location);
    }
    EXPECT_EQ(L"info", entries[7].message);
    EXPECT_EQ(L"x", entries[7].details);
}
