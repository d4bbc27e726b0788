// The generic DTM class through COM: the test DTM created by ProgID from the bench, walked through its life
// cycle, its frame events, its released state and its COM shape.

#include <string>
#include <vector>

#include "TestDtmSupport.h"

using testdtm::Fixture;
using testdtm::Has;
using testdtm::Server;

namespace {

// The points at which a case can begin, in the order WalkTo reaches them, except that Destroyed
// branches off from Configured. They are not the DTM's state numbers: the tests read 0 at Up, 1 at
// NewCreated, 2 at NewEnabled, 4 at Running, 5 at Configured, 10 at CommunicationSet and 9 at
// Destroyed. StartName uses the values as indexes.
enum class Start { Up, NewCreated, NewEnabled, Running, Configured, CommunicationSet, Destroyed };

// The frame's calls under test. Run turns a value into the call and OpName uses it as an index, so
// a new operation needs a case in the one and a name at the same position in the other.
enum class Op {
    Environment,
    InitNew,
    Config,
    SetCommunication,
    ReleaseCommunication,
    PrepareToDelete,
    PrepareToReleaseCommunication,
    PrepareToRelease
};

const wchar_t* OpName(Op op) {
    static const wchar_t* names[] = {L"Environment", L"InitNew", L"Config", L"SetCommunication",
                                     L"ReleaseCommunication", L"PrepareToDelete", L"PrepareToReleaseCommunication",
                                     L"PrepareToRelease"};
    // The index is not checked against the table, so the names must stay in the order of Op.
    return names[static_cast<int>(op)];
}

const char* StartName(Start start) {
    static const char* names[] = {"Up", "NewCreated", "NewEnabled", "Running", "Configured", "CommunicationSet",
                                  "Destroyed"};
    // Same rule as in OpName: the names follow the order of Start. They become part of
    // GoogleTest's test names, so they may hold only letters, digits and underscores.
    return names[static_cast<int>(start)];
}

// One row of the table: walk to start, make the DTM busy if asked, run op, then compare the
// answer, the state and the log.
struct OperationCase {
    Op op;
    Start start;
    bool busy;
    // The VARIANT_BOOL answer, not the HRESULT: a refused operation still returns S_OK and says no
    // through its result.
    VARIANT_BOOL expected;
    // For a refused operation this is the number of the state it started in, which shows that the
    // refusal moved nothing.
    int stateAfter;         // DtmState number
    // Null is a check too: the log must then hold neither the refusal text nor the busy text.
    const char* logged;     // level-1 text expected in the server's log, null: none
};

// A case's name for GoogleTest: the operation and its start ("InitNewFromNewEnabled").
std::string CaseName(const OperationCase& c) {
    // _bstr_t narrows the wide name, and its temporary lives until the whole expression has been
    // copied into the string. The row for PrepareToDelete, Configured and busy gives
    // "PrepareToDeleteFromConfiguredWhileBusy". GoogleTest wants unique names, so two rows must
    // not share operation, start and busy flag.
    return std::string(static_cast<const char*>(_bstr_t(OpName(c.op)))) + "From" + StartName(c.start) +
           (c.busy ? "WhileBusy" : "");
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OperationCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OperationCase& c, std::ostream* out) { *out << CaseName(c); }

class LifeCycle : public Fixture {
protected:
    // Takes a new DTM through the real calls, one step at a time, and stops at the point asked
    // for. The ASSERT macros only leave this method, not the test that called it, so a caller has
    // to look at HasFatalFailure before it goes on.
    void WalkTo(Start start) {
        Create();
        if (start == Start::Up)
            return;
        ASSERT_EQ(VARIANT_TRUE, PersistInitNew());
        if (start == Start::NewCreated)
            return;
        ASSERT_EQ(VARIANT_TRUE, Environment());
        if (start == Start::NewEnabled)
            return;
        ASSERT_EQ(VARIANT_TRUE, InitNew());
        if (start == Start::Running)
            return;
        ASSERT_EQ(VARIANT_TRUE, Config());
        if (start == Start::Configured)
            return;
        // Has to come before SetCommunication: with communication set the DTM refuses
        // PrepareToDelete, as the table's row for CommunicationSet shows.
        if (start == Start::Destroyed) {
            VARIANT_BOOL result = VARIANT_FALSE;
            ASSERT_EQ(S_OK, dtm_->PrepareToDelete(&result));
            ASSERT_EQ(VARIANT_TRUE, result);
            return;
        }
        ASSERT_EQ(VARIANT_TRUE, SetCommunication());
    }

    // Gives back the operation's VARIANT_BOOL. The first four go through the fixture's helpers;
    // the others are called directly and must return S_OK even when the DTM refuses.
    VARIANT_BOOL Run(Op op) {
        // Starts as false, so a direct call that never wrote its result could not pass for an
        // allowed one.
        VARIANT_BOOL result = VARIANT_FALSE;
        switch (op) {
        case Op::Environment:
            return Environment();
        case Op::InitNew:
            return InitNew();
        case Op::Config:
            return Config();
        case Op::SetCommunication:
            return SetCommunication();
        case Op::ReleaseCommunication:
            EXPECT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
            break;
        case Op::PrepareToDelete:
            EXPECT_EQ(S_OK, dtm_->PrepareToDelete(&result));
            break;
        case Op::PrepareToReleaseCommunication:
            EXPECT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
            break;
        case Op::PrepareToRelease:
            EXPECT_EQ(S_OK, dtm_->PrepareToRelease(&result));
            break;
        }
        return result;
    }
};

}  // namespace

// The two texts tell the reasons for a refusal apart: the state does not permit the operation, or
// the state would permit it but the DTM is busy. A case that expects success searches for both and
// must find neither.
const char* const kRefused = "Operation rejected by the state machine";
const char* const kBusy = "DTM is busy";

// Example of a pair: PrepareToDelete from Configured succeeds and ends in 9; the same call while
// busy answers false, stays in 5 and logs kBusy. PrepareToReleaseCommunication succeeds but stays
// in 10, since only ReleaseCommunication leads back to 5.
const OperationCase kOperationCases[] = {
    {Op::Environment, Start::NewCreated, false, VARIANT_TRUE, 2, nullptr},
    {Op::Environment, Start::Up, false, VARIANT_FALSE, 0, kRefused},
    {Op::Environment, Start::Running, false, VARIANT_FALSE, 4, kRefused},
    {Op::InitNew, Start::NewEnabled, false, VARIANT_TRUE, 4, nullptr},
    {Op::InitNew, Start::Configured, false, VARIANT_FALSE, 5, kRefused},
    {Op::Config, Start::Running, false, VARIANT_TRUE, 5, nullptr},
    {Op::Config, Start::NewEnabled, false, VARIANT_FALSE, 2, kRefused},
    {Op::SetCommunication, Start::Configured, false, VARIANT_TRUE, 10, nullptr},
    {Op::SetCommunication, Start::Running, false, VARIANT_FALSE, 4, kRefused},
    {Op::ReleaseCommunication, Start::CommunicationSet, false, VARIANT_TRUE, 5, nullptr},
    {Op::ReleaseCommunication, Start::Configured, false, VARIANT_FALSE, 5, kRefused},
    {Op::PrepareToDelete, Start::Configured, false, VARIANT_TRUE, 9, nullptr},
    {Op::PrepareToDelete, Start::CommunicationSet, false, VARIANT_FALSE, 10, kRefused},
    {Op::PrepareToDelete, Start::Configured, true, VARIANT_FALSE, 5, kBusy},
    {Op::PrepareToReleaseCommunication, Start::CommunicationSet, false, VARIANT_TRUE, 10, nullptr},
    {Op::PrepareToReleaseCommunication, Start::Configured, false, VARIANT_FALSE, 5, kRefused},
    {Op::PrepareToReleaseCommunication, Start::CommunicationSet, true, VARIANT_FALSE, 10, kBusy},
    {Op::PrepareToRelease, Start::NewEnabled, false, VARIANT_TRUE, 11, nullptr},
    {Op::PrepareToRelease, Start::Configured, false, VARIANT_TRUE, 11, nullptr},
    {Op::PrepareToRelease, Start::Destroyed, false, VARIANT_TRUE, 11, nullptr},
    {Op::PrepareToRelease, Start::Running, false, VARIANT_FALSE, 4, kRefused},
    {Op::PrepareToRelease, Start::Configured, true, VARIANT_FALSE, 5, kBusy},
};

// Each case is a test of its own: every case walks a new DTM to its start, and each has the watchdog's whole limit
// for that.
class LifeCycleOperation : public LifeCycle, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(LifeCycleOperation, IsAllowedOrRefusedByItsStartState) {
    const OperationCase& c = GetParam();
    WalkTo(c.start);
    // A failed step in WalkTo leaves the DTM short of its start, and the checks below would then
    // report errors that have nothing to do with the operation.
    if (HasFatalFailure())
        return;
    if (c.busy)
        Action(L"Busy:1");
    // Throws away what the walk and the busy switch logged, so that the text found below comes
    // from the operation under test.
    Server::Instance().TakeLog();
    EXPECT_EQ(c.expected, Run(c.op));
    EXPECT_EQ(c.stateAfter, State());
    const std::string logged = Server::Instance().TakeLog();
    if (c.logged != nullptr) {
        EXPECT_TRUE(Has(logged, c.logged)) << logged;
    } else {
        EXPECT_FALSE(Has(logged, kRefused) || Has(logged, kBusy)) << logged;
    }
    // Undone before the release, because a busy DTM refuses PrepareToRelease, as the table's last
    // row shows.
    if (c.busy)
        Action(L"Busy:0");
    ReleaseDtm(dtm_);
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, LifeCycleOperation, ::testing::ValuesIn(kOperationCases),
                         [](const ::testing::TestParamInfo<OperationCase>& info) { return CaseName(info.param); });

// A missing result pointer is reported as E_POINTER, where a refusal by the state would be S_OK
// with a false result. The container passed along must not keep an extra reference from the failed
// call.
TEST_F(LifeCycle, NullResultGivesEPointerAndReleasesTheInterfaceArgument) {
    Create();
    ASSERT_EQ(VARIANT_TRUE, PersistInitNew());
    // The cast names one interface first, so that the conversion to IUnknown takes one definite
    // path through the container's bases.
    IUnknown* container = static_cast<IFdtContainer*>(container_.Get());
    const ULONG before = testdtm::RefCount(container);
    Server::Instance().TakeLog();
    EXPECT_EQ(E_POINTER, dtm_->Environment(_bstr_t(L"DTM_1"), container_.Get(), nullptr));
    EXPECT_EQ(before, testdtm::RefCount(container));
    EXPECT_EQ(1, State());  // still NewCreated: nothing ran
    const std::string logged = Server::Instance().TakeLog();
    // The failure is logged under the entry's own name, but not as a refusal: the pointer is at
    // fault here and not the state.
    EXPECT_TRUE(Has(logged, "CDTMBase::_Environment")) << logged;
    EXPECT_FALSE(Has(logged, "rejected")) << logged;

    // The same for the other result pointers.
    EXPECT_EQ(E_POINTER, dtm_->InitNew(_bstr_t(L"x"), nullptr));
    EXPECT_EQ(E_POINTER, dtm_->Config(_bstr_t(L"x"), nullptr));
    EXPECT_EQ(E_POINTER, dtm_->SetCommunication(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, dtm_->PrepareToRelease(nullptr));
    EXPECT_EQ(E_POINTER, dtm_->PrepareToReleaseCommunication(nullptr));
    EXPECT_EQ(E_POINTER, dtm_->ReleaseCommunication(nullptr));
    EXPECT_EQ(E_POINTER, dtm_->PrepareToDelete(nullptr));
    EXPECT_EQ(E_POINTER, Face<IFdtEvents>(dtm_.Get())->OnUnlockDataSet(nullptr, nullptr, nullptr));
}

// PrepareToRelease answers at once but does its closing work later, through this thread's
// messages. The test checks both halves: silence when the call returns, then the saving, the
// signal and the end of the DTM's window.
TEST_F(LifeCycle, NewDataSetWalkSignalsPreparedToReleaseOnlyAfterTheCallAndThePump) {
    CreateConfigured();
    container_->AttachDtm(dtm_.Get());  // the frame saves the data set when asked
    ASSERT_EQ(VARIANT_TRUE, SetCommunication());
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(5, State());
    Action(L"Modify:changed");

    // This thread's windows, where the DTM's own window lives: a window of one of the DTM's other threads comes and
    // goes with that thread, at its own time.
    const std::set<HWND> before = testdtm::DecouplerWindowsOfThisThread();
    // Drops the entries of the walk, so that the sequence below starts with the release. It also
    // removes anything the prefix OnPreparedToRelease would match by accident, such as
    // OnPreparedToReleaseCommunication.
    log_.Clear();
    ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    // Must be checked before messages are pumped: the wait below lets the signal arrive.
    EXPECT_TRUE(log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty());
    ASSERT_TRUE(testkit::WaitUntil(
        [&] { return !log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty(); }, "the release"));
    // The DTM's own window has gone and none has come.
    const std::set<HWND> after = testdtm::DecouplerWindowsOfThisThread();
    // Fewer windows than before, and below each remaining one is found in the earlier set:
    // together this proves that one went and none was added.
    EXPECT_LT(after.size(), before.size());
    for (HWND window : after) EXPECT_EQ(1u, before.count(window));
    // Configured: the last image went to the frame through lock, save request and unlock, in that order.
    const std::vector<std::wstring> entries = log_.Entries();
    // The log reduced to four calls, with direct repeats merged: lock, lock, save, unlock becomes
    // lock, save, unlock. A call that comes back after a different one stays visible, so lock,
    // save, lock would still fail the comparison.
    std::vector<std::wstring> sequence;
    for (const std::wstring& entry : entries)
        for (const wchar_t* call : {L"IFdtContainer::LockDataSet", L"IFdtContainer::SaveRequest",
                                    L"IFdtContainer::UnlockDataSet", L"IDtmEvents::OnPreparedToRelease"})
            if (entry.rfind(call, 0) == 0 && (sequence.empty() || sequence.back() != call))
                sequence.push_back(call);
    const std::vector<std::wstring> expected = {L"IFdtContainer::LockDataSet", L"IFdtContainer::SaveRequest",
                                                L"IFdtContainer::UnlockDataSet", L"IDtmEvents::OnPreparedToRelease"};
    EXPECT_EQ(expected, sequence);
    // The container is detached before the fixture drops its own pointer, because the core count
    // can reach zero only when nothing holds the DTM any more.
    container_->AttachDtm(nullptr);
    dtm_ = nullptr;
    EXPECT_EQ(0, script_->liveCores);
}

// A refused device type must leave the DTM in 2, where it was before InitNew, so that the frame
// can try again. The frame gets one error message, while the details, with the type's name, go to
// the server's log.
TEST_F(LifeCycle, RefusedDeviceTypeReachesTheFrameAsErrorMessage) {
    Create();
    ASSERT_EQ(VARIANT_TRUE, PersistInitNew());
    ASSERT_EQ(VARIANT_TRUE, Environment());
    Server::Instance().TakeLog();
    EXPECT_EQ(VARIANT_FALSE, InitNew(L"OtherDevice"));
    EXPECT_EQ(2, State());
    const std::vector<std::wstring> errors = log_.EntriesStartingWith(L"IDtmEvents::OnErrorMessage");
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::wstring::npos, errors[0].find(L"Device type not supported")) << errors[0];
    const std::string logged = Server::Instance().TakeLog();
    EXPECT_TRUE(Has(logged, "Device type was not accepted!")) << logged;
    EXPECT_TRUE(Has(logged, "OtherDevice")) << logged;
    // The frame can still initialise it with a supported type.
    EXPECT_EQ(VARIANT_TRUE, InitNew());
}

// Carries a data set from one DTM to the next through the container: the first DTM saves on its
// release, and a second one loads the stored stream. A loaded DTM goes from 0 to 3 with Load and
// to 4 with Environment, so it needs no InitNew before Config.
TEST_F(LifeCycle, StoredDataSetLoadsIntoANewDtm) {
    // Set before the DTM is made, so that the value is there to be saved.
    lstrcpyW(script_->extraValue, L"kept");
    CreateConfigured();
    container_->AttachDtm(dtm_.Get());
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(testkit::WaitUntil(
        [&] { return !log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty(); }, "the release"));
    container_->AttachDtm(nullptr);
    dtm_ = nullptr;
    comkit::ComPtr<IStream> stored = container_->DataSet();
    ASSERT_NE(nullptr, stored.Get());

    Create();
    LARGE_INTEGER zero = {};
    // The stream still stands where its last user left it, so it is rewound before Load reads it.
    stored->Seek(zero, STREAM_SEEK_SET, nullptr);
    // Emptied first, so that the values found afterwards can only have come from Load.
    script_->loadedTag[0] = script_->loadedExtra[0] = L'\0';
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>(dtm_.Get())->Load(stored.Get()));
    EXPECT_EQ(3, State());
    EXPECT_STREQ(L"TestDevice", script_->loadedTag);
    EXPECT_STREQ(L"kept", script_->loadedExtra);
    EXPECT_EQ(VARIANT_TRUE, Environment());
    EXPECT_EQ(4, State());
    EXPECT_EQ(VARIANT_TRUE, Config());
}

TEST_F(LifeCycle, SetCommunicationHookFailureRevokesAndReturnsToConfigured) {
    // The hook answers no, or throws: each kind is logged by the inner ladder the way it is caught.
    const struct {
        LONG answer;
        const char* logged;
    } cases[] = {
        {1, nullptr},
        {2, "Communication set-up failed"},
        {3, "Unhandled Exception"},
        {4, "IBaseExceptionAdapter Exception, ErrorCode=4660"},
        {5, "standard failure"},
        {6, "COM exception"},
        {7, "scripted details"},
    };
    // Every way of failing has to end alike: a false result, state 5 and no communication held.
    // Only the logged text differs, and the plain no (1) has none to look for.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        script_->setCommunication = c.answer;
        CreateConfigured();
        Server::Instance().TakeLog();
        EXPECT_EQ(VARIANT_FALSE, SetCommunication());
        EXPECT_EQ(5, State());
        EXPECT_EQ(L"0", Action(L"HasCommunication"));
        const std::string logged = Server::Instance().TakeLog();
        if (c.logged != nullptr) {
            EXPECT_TRUE(Has(logged, c.logged)) << logged;
        }
        ReleaseDtm(dtm_);
    }
    // With the script back at 0 the hook agrees, which shows that the earlier checks failed
    // SetCommunication through the hook and not through the set-up.
    script_->setCommunication = 0;
    CreateConfigured();
    EXPECT_EQ(VARIANT_TRUE, SetCommunication());
    EXPECT_EQ(L"1", Action(L"HasCommunication"));
}

// Four rounds: the frame's thread and a worker, each with and without the FDT 1.2.1 setting. With
// it the changes arrive as OnStateChanged documents, without it as OnOnlineStateChanged events,
// and the other channel must stay empty.
TEST_F(LifeCycle, CommunicationStatesFromBothThreadsReachTheFrame) {
    const std::wstring lost = bench::CFrameCommunication::CommunicationErrorText(L"noConnection");
    for (const wchar_t* thread : {L"", L"worker"}) {
        for (const bool fdt121 : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (thread[0] ? "worker" : "frame") << (fdt121 ? " FDT 1.2.1" : ""));
            CreateConfigured();
            ASSERT_EQ(VARIANT_TRUE, SetCommunication());
            if (fdt121) {
                EXPECT_EQ(L"ok", Action(L"FdtVersion:1", thread));
            }
            log_.Clear();
            // Clearing the log need not clear the container's documents, so those of earlier
            // rounds are counted here and cut off below. With 3 before and 6 after, the first 3
            // are erased and this round's 3 remain.
            const size_t earlier = container_->Documents(L"IDtmEvents2::OnStateChanged").size();
            EXPECT_EQ(L"ok", Action(L"State:GoingOnline", thread));
            EXPECT_EQ(L"ok", Action(L"State:Online", thread));
            EXPECT_EQ(L"ok", Action((L"State:CommunicationSet|" + lost).c_str(), thread));
            // The communication error takes the DTM back to 10, from which going online directly
            // is a refused transition; the last check of the round relies on that.
            EXPECT_EQ(10, State());
            const std::vector<std::wstring> events = log_.EntriesStartingWith(L"IDtmEvents::OnOnlineStateChanged");
            std::vector<std::wstring> documents = container_->Documents(L"IDtmEvents2::OnStateChanged");
            documents.erase(documents.begin(), documents.begin() + earlier);
            if (fdt121) {
                EXPECT_TRUE(events.empty());
                ASSERT_EQ(3u, documents.size());
                EXPECT_NE(std::wstring::npos, documents[0].find(L"goingOnline")) << documents[0];
                EXPECT_NE(std::wstring::npos, documents[2].find(L"CommunicationError")) << documents[2];
            } else {
                EXPECT_TRUE(documents.empty());
                // Only the first and last events are checked, not their number: TRUE on going
                // online, FALSE once the connection is lost.
                ASSERT_FALSE(events.empty());
                EXPECT_NE(std::wstring::npos, events.front().find(L"TRUE")) << events.front();
                EXPECT_NE(std::wstring::npos, events.back().find(L"FALSE")) << events.back();
            }
            // A transition the state machine refuses reaches the caller's ladder as 518.
            EXPECT_EQ(L"Invalid state transition", Action(L"State:Online", thread));
            ReleaseDtm(dtm_);
        }
    }
}

TEST_F(LifeCycle, TopologyCallsFromBothThreadsReachTheFrame) {
    container_->Topology().AddChild(L"DTM_1", L"DTM_1/Channel1", L"CHILD_1");
    for (const wchar_t* thread : {L"", L"worker"}) {
        SCOPED_TRACE(thread[0] ? "worker" : "frame");
        CreateConfigured();
        ASSERT_EQ(L"ok", Action(L"AddChannel:Channel1"));
        log_.Clear();
        EXPECT_EQ(L"CHILD_1", Action(L"Children:Channel1", thread));
        // Exactly one query per round, on either thread; the log is cleared above so that the
        // previous round's query does not count.
        EXPECT_EQ(1u, log_.EntriesStartingWith(L"IFdtTopology::GetChildNodes").size());
        ReleaseDtm(dtm_);
    }
}

// Runs the three scripted answers on one DTM, which works because the operation leaves it in 10.
// The log is never cleared, so the signals add up: 1 after the first call, still 1 after the
// refusal, still 1 while the later signal is held back, then 2.
TEST_F(LifeCycle, PreparedToReleaseCommunicationNowOrLaterFromTheCoresThread) {
    CreateConfigured();
    ASSERT_EQ(VARIANT_TRUE, SetCommunication());
    VARIANT_BOOL result = VARIANT_FALSE;
    // At once: signalled before the call returns.
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").size());
    // Refused: nothing signalled.
    script_->prepareToReleaseCommunication = 1;
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").size());
    // Later, from the core's own thread.
    script_->prepareToReleaseCommunication = 2;
    // The gate holds back the core's thread until the event is set. That makes the count of 1
    // below certain instead of a matter of timing.
    script_->signalGate = SignalGate();
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").size());
    ::SetEvent(SignalGate());
    ASSERT_TRUE(testkit::WaitUntil(
        [&] { return log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").size() == 2; },
        "the core's later signal"));
    // Zero would mean that no later signal was recorded, and this thread's number that the signal
    // was not made on a thread of its own.
    EXPECT_NE(0, script_->signalledLaterThread);
    EXPECT_NE(static_cast<LONG>(::GetCurrentThreadId()), script_->signalledLaterThread);
}

// From Configured a release locks, saves and unlocks the data set; after PrepareToDelete it must
// go straight to the signal, without lock or save request.
TEST_F(LifeCycle, PrepareToDeleteThenPrepareToReleasePublishesNothing) {
    CreateConfigured();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToDelete(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    log_.Clear();
    ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(testkit::WaitUntil(
        [&] { return !log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty(); }, "the release"));
    EXPECT_TRUE(log_.EntriesStartingWith(L"IFdtContainer::SaveRequest").empty());
    EXPECT_TRUE(log_.EntriesStartingWith(L"IFdtContainer::LockDataSet").empty());
}

// ---------------------------------------------------------------------------------------------------
// Frame events

TEST_F(LifeCycle, LockNoticeStopsPublishingUntilTheUnlockNotice) {
    // Follows one change through a locked and an unlocked data set. While the notice stands,
    // Publish takes and returns the frame's lock but sends no save request; after the unlock
    // notice the same steps send exactly one.
    CreateConfigured();
    container_->AttachDtm(dtm_.Get());
    ASSERT_EQ(S_OK, container_->SaveDtm());
    comkit::ComPtr<IFdtEvents> events = Face<IFdtEvents>(dtm_.Get());
    EXPECT_EQ(S_OK, events->OnLockDataSet(_bstr_t(L"DTM_1"), _bstr_t(L"")));
    EXPECT_EQ(S_OK, events->OnLockDataSet(_bstr_t(L"DTM_1"), _bstr_t(L"")));
    Server::Instance().TakeLog();
    log_.Clear();
    Action(L"Modify:first");
    Action(L"Publish");
    EXPECT_TRUE(log_.EntriesStartingWith(L"IFdtContainer::SaveRequest").empty());
    // The sequence gives back the lock it took.
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IFdtContainer::LockDataSet").size());
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IFdtContainer::UnlockDataSet").size());
    EXPECT_TRUE(Has(Server::Instance().TakeLog(), "Publish was called without having a lock!"));

    // One unlock notice clears any number of lock notices, and tells the frame it was taken.
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, events->OnUnlockDataSet(_bstr_t(L"DTM_1"), _bstr_t(L""), &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    log_.Clear();
    Action(L"Modify:second");
    Action(L"Publish");
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IFdtContainer::SaveRequest").size());
    container_->AttachDtm(nullptr);
}

// Checked at 0, before any initialisation, where Environment would be refused. The notices return
// S_OK, even for a null name, and leave the state as it is.
TEST_F(LifeCycle, ParameterNoticesAreAcceptedInEveryState) {
    Create();
    comkit::ComPtr<IFdtEvents> events = Face<IFdtEvents>(dtm_.Get());
    Server::Instance().TakeLog();
    EXPECT_EQ(S_OK, events->OnParameterChanged(_bstr_t(L"DTM_1"), _bstr_t(L"")));
    EXPECT_EQ(S_OK, events->OnChildParameterChanged(_bstr_t(L"DTM_2")));
    EXPECT_EQ(S_OK, events->OnChildParameterChanged(nullptr));
    EXPECT_EQ(0, State());
    EXPECT_FALSE(Has(Server::Instance().TakeLog(), "rejected"));
}

TEST_F(LifeCycle, MessagesAndQuestionsReachTheFramesDialogFromBothThreads) {
    CreateConfigured();
    // The answers are used up in order, one per dialog, so the message takes buttonNo and the
    // question buttonYes. Had the message not used one, the question would return 7 and not 6.
    container_->Script().dialogAnswers = {L"<FDT><FDTUserMessage resultMessage='buttonNo'/></FDT>",
                                          L"<FDT><FDTUserMessage resultMessage='buttonYes'/></FDT>"};
    container_->Script().defaultDialogAnswer = L"<FDT><FDTUserMessage resultMessage='buttonOk'/></FDT>";
    comkit::ComPtr<IUserInteraction> user = Face<IUserInteraction>(dtm_.Get());
    log_.Clear();
    EXPECT_EQ(S_OK, user->ShowMessage(0, _bstr_t(L"Title"), _bstr_t(L"Plain message")));
    long pressed = -1;
    // The first scripted answer went to the message; the question gets the next one.
    EXPECT_EQ(S_OK, user->AskUser(1, _bstr_t(L"Title"), _bstr_t(L"Sure?"), 3, 6, &pressed));
    EXPECT_EQ(6, pressed);  // buttonYes
    // A new list with the opposite answer, so that the 7 the worker receives cannot be the 6 of
    // the question before.
    container_->Script().dialogAnswers = {L"<FDT><FDTUserMessage resultMessage='buttonNo'/></FDT>"};
    EXPECT_EQ(L"7", Action(L"AskUser:From the worker?", L"worker"));  // buttonNo
    const std::vector<std::wstring> dialogs = log_.EntriesStartingWith(L"IFdtDialog::UserDialog");
    // One dialog each for the message, the question and the worker's question; the documents below
    // have the same order, so index 2 is the worker's.
    ASSERT_EQ(3u, dialogs.size());
    const std::vector<std::wstring> documents = container_->Documents(L"IFdtDialog::UserDialog");
    ASSERT_EQ(3u, documents.size());
    EXPECT_NE(std::wstring::npos, documents[0].find(L"Plain message")) << documents[0];
    EXPECT_NE(std::wstring::npos, documents[2].find(L"From the worker?")) << documents[2];
    EXPECT_EQ(E_POINTER, user->AskUser(1, _bstr_t(L"T"), _bstr_t(L"M"), 3, 6, nullptr));
}

TEST_F(LifeCycle, PrepareToDeleteWaitsForOpenControls) {
    CreateConfigured();
    ASSERT_EQ(L"ok", Action(L"OpenControl:{control-1}"));
    Server::Instance().TakeLog();
    // Starts as true, the opposite of the expected answer, so the false below must have been
    // written by the DTM.
    VARIANT_BOOL result = VARIANT_TRUE;
    ASSERT_EQ(S_OK, dtm_->PrepareToDelete(&result));
    EXPECT_EQ(VARIANT_FALSE, result);
    // The refusal leaves the DTM in Configured, so the same call can succeed once the control is
    // closed.
    EXPECT_EQ(5, State());
    EXPECT_TRUE(Has(Server::Instance().TakeLog(), "DTM has open view(s)"));
    ASSERT_EQ(L"ok", Action(L"CloseControl:{control-1}"));
    ASSERT_EQ(S_OK, dtm_->PrepareToDelete(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(9, State());
}
