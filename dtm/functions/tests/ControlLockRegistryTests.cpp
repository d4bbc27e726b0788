// Which control registrations hold a data-set lock.

#include <gtest/gtest.h>

#include "dtm/functions/ControlLockRegistry.h"

TEST(ControlLockRegistry, EachRegistrationGivesBackOnlyItsOwnGrantedLockOnce) {
    CControlLockRegistry registry;
    registry.Add(L"Inv-A", true);
    registry.Add(L"inv-b", false);
    registry.Add(L"inv-a", false);  // a second registration under the same id, without a lock
    EXPECT_EQ(3u, registry.Count());

    EXPECT_FALSE(registry.Remove(L"unknown"));
    EXPECT_FALSE(registry.Remove(L"INV-B")) << "refused or unrequested: nothing to give back";
    EXPECT_TRUE(registry.Remove(L"inv-A")) << "the first registration of the id, letter case ignored";
    EXPECT_FALSE(registry.Remove(L"inv-a")) << "the second one held no lock";
    EXPECT_FALSE(registry.Remove(L"inv-a")) << "already removed";
    EXPECT_EQ(0u, registry.Count());

    registry.Add(L"x", true);
    registry.Clear();
    EXPECT_FALSE(registry.Remove(L"x"));
}
