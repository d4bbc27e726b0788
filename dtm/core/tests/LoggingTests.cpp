// What the state machine, the id generator and the persistence manager write to the process's log.

#include <gtest/gtest.h>

#include <string>

#include "PersistenceFakes.h"
#include "ProcessLog.h"
#include "dtm/communication/IdGenerator.h"
#include "dtm/core/StateTracker.h"
#include "foundation/Logger.h"

using namespace fakes;

namespace {

testlog::ProcessLog& ProcessLogOfThisProgram() { return testlog::ProcessLog::Instance(L"dtm_tests.log"); }

using testlog::Has;

}  // namespace

TEST(Logging, ThrowingObserverIsLoggedOnceAtLevel1) {
    testlog::ProcessLog& log = ProcessLogOfThisProgram();
    ASSERT_TRUE(log.IsOn());
    struct Throwing : IStateObserver {
        void OnStateChanged(DtmState, DtmState, const _bstr_t&) override { throw std::runtime_error("observer failed"); }
    } observer;
    CDTMStateMachine machine;
    machine.GetStateTracker()->RegisterStateTrigger(DtmState::NewCreated, &observer);
    log.TakeNew();
    machine.SetState(DtmState::NewCreated, false, _bstr_t(L""));
    const std::string entry = log.TakeNew();
    EXPECT_TRUE(Has(entry, "Level: 1\r\n")) << entry;
    EXPECT_TRUE(Has(entry, "StateTracker.cpp:")) << entry;
    EXPECT_TRUE(Has(entry, "C++ Exception\r\nobserver failed")) << entry;
}

TEST(Logging, IdOverflowIsAWarning) {
    testlog::ProcessLog& log = ProcessLogOfThisProgram();
    ASSERT_TRUE(log.IsOn());
    CIdGenerator::SetCounterForTesting(0xFFFFFFFFu);
    log.TakeNew();
    EXPECT_EQ(1u, CIdGenerator().GetId());
    const std::string entry = log.TakeNew();
    EXPECT_TRUE(Has(entry, "Level: 2\r\n")) << entry;
    EXPECT_TRUE(Has(entry, "CIdGenerator::GetId (")) << entry;
    EXPECT_TRUE(Has(entry, "Id overflow -> 0")) << entry;
    CIdGenerator::SetCounterForTesting(2000000u);
}

TEST(Logging, PublishWithoutLockAndMissingUnlock) {
    testlog::ProcessLog& log = ProcessLogOfThisProgram();
    ASSERT_TRUE(log.IsOn());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        DtmPersistence dtm;
        dtm.InitNewWithDeviceType();
        log.TakeNew();
        dtm.manager->Publish(true, false);
        std::string entry = log.TakeNew();
        EXPECT_TRUE(Has(entry, "Level: 1, TAG1\r\n")) << entry;
        EXPECT_TRUE(Has(entry, "CPersistenceManager::Publish() (")) << entry;
        EXPECT_TRUE(Has(entry, "Publish was called without having a lock!")) << entry;

        ASSERT_TRUE(dtm.manager->LockDataSet());
        dtm.manager.reset();  // destroyed while a holder still has the lock
        entry = log.TakeNew();
        EXPECT_TRUE(Has(entry, "CPersistenceManager::~CPersistenceManager (")) << entry;
        EXPECT_TRUE(Has(entry, "Missing UnlockDataSet!")) << entry;
    }
    CoUninitialize();
}

// Termination with the release still waiting for the frame's save is ordinary: the lock goes back to the
// frame without a complaint. A holder that never unlocked, or a lock the frame kept after refusing its
// release until the object goes, is reported.
TEST(Logging, HeldLocksAtTerminationAndDestruction) {
    testlog::ProcessLog& log = ProcessLogOfThisProgram();
    ASSERT_TRUE(log.IsOn());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        DtmPersistence dtm;
        dtm.InitNewWithDeviceType();
        ASSERT_TRUE(dtm.manager->LockDataSet());
        dtm.manager->UnlockDataSet();  // dirty: the release waits for the save
        ASSERT_EQ(1u, dtm.manager->GetLockCount());
        log.TakeNew();
        dtm.manager->ReleaseHeldLock();
        EXPECT_FALSE(dtm.container.frameHoldsLock);
        std::string entry = log.TakeNew();
        EXPECT_FALSE(Has(entry, "Missing UnlockDataSet!")) << entry;

        ASSERT_TRUE(dtm.manager->LockDataSet());
        ASSERT_TRUE(dtm.manager->LockDataSet());
        dtm.manager->UnlockDataSet();
        log.TakeNew();
        dtm.manager->ReleaseHeldLock();  // one holder still has it
        entry = log.TakeNew();
        EXPECT_TRUE(Has(entry, "CPersistenceManager::ReleaseHeldLock (")) << entry;
        EXPECT_TRUE(Has(entry, "Missing UnlockDataSet!")) << entry;
        EXPECT_FALSE(dtm.container.frameHoldsLock);

        // The frame refuses the release; the object goes without a termination.
        dtm.manager->SetDirty();
        IStream* stream = nullptr;
        CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        dtm.ForceState(DtmState::Configured);
        ASSERT_EQ(S_OK, dtm.persist._Save(stream, TRUE));
        stream->Release();
        ASSERT_TRUE(dtm.manager->LockDataSet());
        dtm.container.grantUnlock = false;
        dtm.manager->UnlockDataSet();
        ASSERT_EQ(0u, dtm.manager->GetLockCount());
        ASSERT_TRUE(dtm.container.frameHoldsLock);
        log.TakeNew();
        dtm.manager.reset();
        entry = log.TakeNew();
        EXPECT_TRUE(Has(entry, "CPersistenceManager::~CPersistenceManager (")) << entry;
        EXPECT_TRUE(Has(entry, "Missing UnlockDataSet!")) << entry;
    }
    CoUninitialize();
}
