/*
 * Tests CParameters, which holds several stores under ids, gives them one common lock and passes
 * store calls on to the selected one. SetFixture registers an online and an offline store and
 * selects the online one; the tests then switch the selection by id or name and check where the
 * calls arrive. Unknown ids, and calls made before a selection, end in an exception.
 */
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/parameters/Parameters.h"

#include "TestSupport.h"

#include "foundation/AutoLock.h"
#include "testkit/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
// The stores are declared before the set that refers to them, so the set is destroyed first.
struct SetFixture : ::testing::Test {
    CScopedFoundation scope;
    CCommonServices services;
    CVirtualMemory offline{nullptr, &services, L"OfflineParameters", false};
    CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
    CParameters set;

    void SetUp() override
    {
        // The lookup text that reappears as what() of the exception for an unknown id.
        scope.fake.texts[L"UNKNOWN_VIRTUAL_MEMORY"] = L"Unknown parameter store";
        ASSERT_TRUE(set.AddVirtualMemory(&online, OnlineMemoryId));
        ASSERT_TRUE(set.AddVirtualMemory(&offline, OfflineMemoryId));
        set.SelectVirtualMemory(OnlineMemoryId);
    }
};
} // namespace

TEST_F(SetFixture, RegistrationSelectionAndUnknownIds)
{
    CVirtualMemory stranger(nullptr, &services, L"Other", false);
    // The id is already taken, so registration is refused and the first store keeps its place.
    EXPECT_FALSE(set.AddVirtualMemory(&stranger, OfflineMemoryId));
    EXPECT_EQ(&offline, set.GetVirtualMemory(1));
    EXPECT_EQ(1u, offline.GetMemoryId());
    EXPECT_EQ(set.GetLock(), offline.GetLock());

    EXPECT_EQ(2u, set.GetSelectedVirtualMemoryId());
    EXPECT_EQ(&online, set.GetSelectedVirtualMemory());
    EXPECT_EQ(L"OnlineParameters", set.GetName());

    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one initializer list.
    for (auto call : {+[](CParameters& s) { s.GetVirtualMemory(3); }, +[](CParameters& s) { s.SelectVirtualMemory(0); },
                      +[](CParameters& s) { s.IsModified(7); }}) {
        try {
            call(set);
            FAIL();
        } catch (const std::exception& e) {
            EXPECT_STREQ("Unknown parameter store", e.what());
        }
    }
    // The failed attempt to select id 0 left the previous selection alone.
    EXPECT_EQ(&online, set.GetSelectedVirtualMemory());

    // This store is not registered itself; it merely lends its name, and the registered store of
    // that name gets selected.
    CVirtualMemory sameName(nullptr, &services, L"OfflineParameters", false);
    set.SelectVirtualMemoryByName(&sameName);
    EXPECT_EQ(&offline, set.GetSelectedVirtualMemory());
    EXPECT_THROW(set.SelectVirtualMemoryByName(&stranger), std::runtime_error);
}

TEST_F(SetFixture, FaceReachesTheSelectedStoreButKeepsItsOwnLock)
{
    set.SelectVirtualMemory(OfflineMemoryId);
    set.AddParameter(std::make_unique<CUInt8Parameter>(L"x", &offline, 5), 5);
    EXPECT_TRUE(offline.Exists(5));
    EXPECT_FALSE(online.Exists(5));
    EXPECT_EQ(&offline, set.GetBufferAdministration());
    EXPECT_EQ(set.GetLock(), static_cast<IVirtualMemory&>(set).GetLock());
    EXPECT_FALSE(set.IsOnline());

    offline.CreateWorkingBuffer();
    // With a working buffer in place the edit stays there. The store counts as modified only once
    // the buffer is applied.
    static_cast<CUInt8Parameter*>(set.GetParameter(5))->SetValue(1);
    EXPECT_FALSE(set.IsModified(OfflineMemoryId));
    offline.ApplyWorkingBuffer();
    EXPECT_TRUE(set.IsModified(OfflineMemoryId));
}

TEST(StoreSet, FaceBeforeAnySelectionReportsAnUnknownStore)
{
    CScopedFoundation scope;
    CParameters set;
    // Asking for the selected store yields null here, whereas calls that need one throw.
    EXPECT_EQ(nullptr, set.GetSelectedVirtualMemory());
    EXPECT_THROW(set.GetParameterIds(), std::runtime_error);
    EXPECT_THROW(set.GetSelectedVirtualMemoryId(), std::runtime_error);
}

TEST_F(SetFixture, LockIsReentrantAndExcludesOtherThreads)
{
    CStoreLock* lock = set.GetLock();
    std::atomic<bool> otherHasIt{false};
    // Declared outside the block so that it can be joined after both guards are released. Joining
    // inside would deadlock, as the thread needs the lock to finish.
    std::thread other;
    {
        CAutoLock outer(lock);
        CAutoLock inner(lock); // the same thread again
        EXPECT_FALSE(set.IsModified(OfflineMemoryId)); // takes the lock once more
        other = std::thread([&] {
            CAutoLock guard(lock);
            otherHasIt = true;
        });
        // Stops waiting when the thread either blocks on the lock or wrongly gets it; the next
        // check tells the two apart.
        EXPECT_TRUE(testkit::WaitUntil([&] { return otherHasIt || ThreadsWaitingFor(lock->Get()) > 0; },
                                       "the other thread to wait for the lock"));
        EXPECT_FALSE(otherHasIt.load());
    }
    other.join();
    EXPECT_TRUE(otherHasIt.load());
}
