/*
 * Checks the state machine cell by cell against tables written out here by hand, then checks how
 * its tracker notifies observers and how ids are handed out. The tables are indexed by state
 * number and by condition number, so their row order has to match the enums. Most machine tests
 * force a fresh machine into a starting state, register observers on its tracker, call SetState
 * and compare what the observers recorded with the expected order, old state and text. Later tests
 * cover throwing and reentrant observers, changes from several threads, and the id counter that
 * all generators share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dtm/core/DTMStateMachine.h"
#include "dtm/communication/IdGenerator.h"
#include "dtm/core/StateTracker.h"
#include "foundation/BaseException.h"
#include "foundation/tests/TestSupport.h"

namespace {

// These numbers are the values of DtmState and also the row indexes of AllowedTransitions and
// StateNames, so renumbering one means reordering both tables.
const int Up = 0, NewCreated = 1, NewEnabled = 2, ExistingCreated = 3, Running = 4, Configured = 5,
          GoingOffline = 6, Online = 7, GoingOnline = 8, Destroyed = 9, CommunicationSet = 10, Zombie = 11;

// The cast has no range check, which the text tests use to pass 12 and -1 as states outside the
// enum.
DtmState S(int n) { return static_cast<DtmState>(n); }

// The allowed changes, by current state.
const std::vector<std::set<int>> AllowedTransitions = {
    {NewCreated, ExistingCreated},               // Up
    {NewEnabled},                                // NewCreated
    {Running, Zombie},                           // NewEnabled
    {Running},                                   // ExistingCreated
    {Configured},                                // Running
    {Destroyed, CommunicationSet, Zombie},       // Configured
    {Online, CommunicationSet},                  // GoingOffline
    {GoingOffline, CommunicationSet},            // Online
    {Online, CommunicationSet},                  // GoingOnline
    {Zombie},                                    // Destroyed
    {Configured, GoingOnline},                   // CommunicationSet
    {NewCreated, ExistingCreated},               // Zombie
};

// The row's position in Conditions is the condition's number; the row itself holds only the
// expected text and the state numbers in which the condition is allowed.
struct ConditionRow {
    const wchar_t* text;
    std::set<int> states;
};

// The sets build on one another: CommOnly holds the four communication states, Comm adds
// Configured (5), RunningOn adds Running (4) to that, and InfoStates adds NewEnabled (2). OnlineOn
// is CommOnly without GoingOffline (6). Conditions copies them while it is initialised, so they
// have to be defined above it.
const std::set<int> Comm = {5, 6, 7, 8, 10};
const std::set<int> CommOnly = {6, 7, 8, 10};
const std::set<int> RunningOn = {4, 5, 6, 7, 8, 10};
const std::set<int> OnlineOn = {7, 8, 10};
const std::set<int> InfoStates = {2, 4, 5, 6, 7, 8, 10};

// Row order is part of the expectation, since row n is compared with the DtmCondition of value n.
// A row put in the wrong place shifts all rows after it.
const std::vector<ConditionRow> Conditions = {
    {L"IPersistXXX::InitNew", {0, 11}},
    {L"IPersistXXX::Load", {0, 11}},
    {L"IPersistXXX::Save", {5, 6, 7, 8, 10, 11}},
    {L"IDtm::Environment", {1, 3}},
    {L"IDtm::InitNew", {2}},
    {L"IDtm::Config", {4}},
    {L"IDtm::SetCommunication", {5}},
    {L"IDtm::ReleaseCommunication", {10}},
    {L"IDtm::PreparedToDelete", {5}},
    {L"IDtm::PrepareToRelease", {2, 5, 9}},
    {L"IDtm::SetLanguage", {2, 4, 5, 10}},
    {L"IDtm::InvokeFunctionRequest", Comm},
    {L"IDtm::PrepareToReleaseCommunication", CommOnly},
    {L"IDtm::PrivateDialogEnabled", Comm},
    {L"IDtm::GetFunctions", RunningOn},
    {L"IDtmActiveXInformation", RunningOn},
    {L"IDtmApplication", Comm},
    {L"IDtmChannel", RunningOn},
    {L"IDtmDocumentation", Comm},
    {L"IDtmDiagnosis", Comm},
    {L"IDtmInformation", InfoStates},
    {L"IDtmImportExport", {5}},
    {L"IDtmOnlineDiagnosis", OnlineOn},
    {L"IDtmOnlineParameter", OnlineOn},
    {L"IDtmParameter", Comm},
    {L"IFdtCommunicationEvents", CommOnly},
    {L"IFdtEvents", RunningOn},
    {L"IFdtChannel", RunningOn},
    {L"IFdtChannelActiveXInformation", RunningOn},
    {L"IFdtChannelSubTopology::OnAddChild", RunningOn},
    {L"IFdtChannelSubTopology::OnRemoveChild", RunningOn},
    {L"IFdtChannelSubTopology::ScanRequest", OnlineOn},
    {L"IFdtChannelSubTopology::ValidateAddChild", RunningOn},
    {L"IFdtChannelSubTopology::ValidateRemoveChild", RunningOn},
    {L"IFdtCommunication::Abort", CommOnly},
    {L"IFdtCommunication::ConnectRequest", CommOnly},
    {L"IFdtCommunication::DisconnectRequest", CommOnly},
    {L"IFdtCommunication::TransactionRequest", CommOnly},
    {L"IFdtCommunication::GetSupportedProtocols", Comm},
    {L"IFdtCommunication::SequenceBegin", CommOnly},
    {L"IFdtCommunication::SequenceStart", CommOnly},
    {L"IFdtCommunication::SequenceEnd", CommOnly},
    {L"IFdtFunctionBlockData", Comm},
    {L"IDtm2::Environment2", {1, 3}},
    {L"IDtm2::SetSystemGuiLabel", InfoStates},
    {L"IDtmInformation2", InfoStates},
    {L"IDtmHardwareIdentification", CommOnly},
    {L"IFdtCommunicationEvents2", CommOnly},
    {L"IFdtChannelSubTopology2::SetChildrenAddresses", RunningOn},
    {L"IFdtChannelScan::ScanRequest", OnlineOn},
    {L"IFdtChannelScan::CancelAction", OnlineOn},
    {L"IDtmSingleInstanceDataAccess::GetItemList", Comm},
    {L"IDtmSingleInstanceDataAccess::Read", Comm},
    {L"IDtmSingleInstanceDataAccess::Write", Comm},
    {L"IDtmSingleDeviceDataAccess::CancelRequest", CommOnly},
    {L"IDtmSingleDeviceDataAccess::ItemListRequest", Comm},
    {L"IDtmSingleDeviceDataAccess::ReadRequest", OnlineOn},
    {L"IDtmSingleDeviceDataAccess::WriteRequest", OnlineOn},
};

// Indexed by state number. The refusal details are built from these names too, for example
// "Configured -> Online" for 5 to 7.
const wchar_t* const StateNames[] = {L"Up",           L"NewCreated",   L"NewEnabled", L"ExistingCreated",
                                     L"Running",      L"Configured",   L"GoingOffline", L"Online",
                                     L"GoingOnline",  L"Destroyed",    L"CommunicationSet", L"Zombie"};

struct Call {
    int observer;
    DtmState oldState, newState;
    std::wstring text;
};

// Observers in one test share a single vector, so its order shows the order in which they were
// called. Nothing locks the vector, so this class is for single-threaded tests; the vector must
// outlive the observer, which holds only a reference.
class RecordingObserver : public IStateObserver {
public:
    RecordingObserver(int id, std::vector<Call>& calls, bool throws = false)
        : m_id(id), m_calls(calls), m_throws(throws) {}
    void OnStateChanged(DtmState oldState, DtmState newState, const _bstr_t& text) override {
        // Recorded before the throw, so a failing observer still leaves its entry in the list.
        m_calls.push_back({m_id, oldState, newState, W(text)});
        if (m_throws)
            throw std::runtime_error("observer failed");
    }

private:
    int m_id;
    std::vector<Call>& m_calls;
    bool m_throws;
};

// Expects an unforced change to be refused with an exception whose details read "old -> new". It
// must return void because FAIL() returns from the function, and that ends only this helper: the
// calling test goes on.
void ExpectRefused(CDTMStateMachine& machine, int next, const std::wstring& details) {
    try {
        machine.SetState(S(next), false, _bstr_t(L""));
        FAIL() << "change to " << next << " was not refused";
    } catch (const CBaseException& e) {
        EXPECT_EQ(518, e.GetErrorCode());
        EXPECT_EQ(details, W(e.GetDetails()));
    }
}

}  // namespace

// Each of the 144 pairs is checked in three ways: the static lookup, the question to a machine in
// that state, and a real SetState. No row lists its own state, so the diagonal also expects a
// refusal for an unforced change to the same state.
TEST(DTMStateMachine, EveryTransitionCellFollowsTheTable) {
    for (int from = 0; from < 12; ++from) {
        for (int to = 0; to < 12; ++to) {
            const bool allowed = AllowedTransitions[from].count(to) != 0;
            EXPECT_EQ(allowed, CDTMStateMachine::TransitionAllowed(from, to)) << from << " -> " << to;

            CDTMStateMachine machine;
            // A new machine already stands in Up, so only the other states have to be forced.
            // Forcing skips the table, which allows any starting state to be reached in one step.
            if (from != Up)
                machine.SetState(S(from), true, _bstr_t(L""));
            EXPECT_EQ(allowed, machine.IsTransitionAllowed(S(to)));
            if (allowed) {
                machine.SetState(S(to), false, _bstr_t(L""));
                EXPECT_EQ(S(to), machine.GetState());
            } else {
                ExpectRefused(machine, to, std::wstring(StateNames[from]) + L" -> " + StateNames[to]);
                // A refused change must leave the machine where it was, not halfway into the new
                // state.
                EXPECT_EQ(S(from), machine.GetState());
            }
        }
    }
}

TEST(DTMStateMachine, EveryConditionCellFollowsTheTable) {
    // An ASSERT rather than an EXPECT, because the loop below indexes Conditions up to 57 and must
    // not run on a shorter table.
    ASSERT_EQ(58u, Conditions.size());
    for (int state = 0; state < 12; ++state) {
        CDTMStateMachine machine;
        if (state != Up)
            machine.SetState(S(state), true, _bstr_t(L""));
        for (int c = 0; c < 58; ++c) {
            const bool allowed = Conditions[c].states.count(state) != 0;
            EXPECT_EQ(allowed, machine.IsConditionAllowed(static_cast<DtmCondition>(c)))
                << "condition " << c << " in state " << state;
            // The static form takes the condition first and the state second. Both are plain ints,
            // so swapped arguments would compile.
            EXPECT_EQ(allowed, CDTMStateMachine::ConditionAllowed(c, state));
        }
    }
}

TEST(DTMStateMachine, Texts) {
    for (int c = 0; c < 58; ++c)
        EXPECT_EQ(std::wstring(Conditions[c].text),
                  W(CDTMStateMachine::ConditionToString(static_cast<DtmCondition>(c))));
    for (int s = 0; s < 12; ++s)
        EXPECT_EQ(std::wstring(StateNames[s]), W(CDTMStateMachine::StateToString(S(s))));
    // Values just past either end of the enum get a placeholder text instead of an error. The
    // state placeholder has no inner spaces, while the condition one does.
    EXPECT_EQ(L"?Unknown State?", W(CDTMStateMachine::StateToString(S(12))));
    EXPECT_EQ(L"?Unknown State?", W(CDTMStateMachine::StateToString(S(-1))));
    EXPECT_EQ(L"? Unknown Condition ?", W(CDTMStateMachine::ConditionToString(static_cast<DtmCondition>(58))));
    // Pins the enum to the row positions: 58 conditions end at 57, and Environment2 sits at row
    // 43. A condition inserted ahead of row 43 would move both numbers.
    EXPECT_EQ(static_cast<int>(DtmCondition::IDtmSingleDeviceDataAccess_WriteRequest), 57);
    EXPECT_EQ(static_cast<int>(DtmCondition::IDtm2_Environment2), 43);
}

// Configured is not a communication state, although the Comm set above includes it for conditions
// that are also allowed there.
TEST(DTMStateMachine, CommunicationStates) {
    const std::set<int> comm = {GoingOffline, Online, GoingOnline, CommunicationSet};
    for (int s = 0; s < 12; ++s) {
        EXPECT_EQ(comm.count(s) != 0, CDTMStateMachine::IsCommunicationState(S(s)));
        CDTMStateMachine machine;
        if (s != Up)
            machine.SetState(S(s), true, _bstr_t(L""));
        EXPECT_EQ(comm.count(s) != 0, machine.IsInCommunicationState());
    }
}

// The transition trigger is registered before the state trigger, so it has the lower id and must
// be called first. Observer numbers run the other way round, which makes the expected record 2, 1.
// The third observer waits for the opposite direction and must stay silent, hence exactly two
// calls.
TEST(DTMStateMachine, ObserversFireInIdOrderWithOldStateAndText) {
    CDTMStateMachine machine;
    machine.SetState(S(Configured), true, _bstr_t(L""));
    std::vector<Call> calls;
    RecordingObserver stateObserver(1, calls), transitionObserver(2, calls), backObserver(3, calls);
    CStateTracker* tracker = machine.GetStateTracker();
    const auto idTransition = tracker->RegisterTransitionTrigger(S(Configured), S(CommunicationSet), &transitionObserver);
    const auto idState = tracker->RegisterStateTrigger(S(CommunicationSet), &stateObserver);
    tracker->RegisterTransitionTrigger(S(CommunicationSet), S(Configured), &backObserver);
    ASSERT_LT(idTransition, idState);

    machine.SetState(S(CommunicationSet), false, _bstr_t(L"reason"));

    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(2, calls[0].observer);  // registered first
    EXPECT_EQ(1, calls[1].observer);
    for (const Call& c : calls) {
        EXPECT_EQ(S(Configured), c.oldState);
        EXPECT_EQ(S(CommunicationSet), c.newState);
        EXPECT_EQ(L"reason", c.text);
    }
    EXPECT_EQ(S(CommunicationSet), tracker->GetTrackedState());
}

// The tracker answers the state its observers knew until every one of them has heard of the change.
TEST(DTMStateMachine, TrackedStateMovesOnAfterTheObserversRan) {
    // Asks the tracker from within the callback, so GetTrackedState must be callable while a
    // notification is running.
    struct Asking : IStateObserver {
        CStateTracker* tracker = nullptr;
        std::vector<DtmState> answers;
        void OnStateChanged(DtmState, DtmState, const _bstr_t&) override { answers.push_back(tracker->GetTrackedState()); }
    } first, second;
    CDTMStateMachine machine;
    CStateTracker* tracker = machine.GetStateTracker();
    first.tracker = second.tracker = tracker;
    tracker->RegisterStateTrigger(S(NewCreated), &first);
    tracker->RegisterStateTrigger(S(NewCreated), &second);
    machine.SetState(S(NewCreated), false, _bstr_t(L""));
    EXPECT_EQ((std::vector<DtmState>{S(Up)}), first.answers);
    // The second observer's answer shows that the tracked state does not move between two
    // observers of the same change; otherwise it would be NewCreated here.
    EXPECT_EQ((std::vector<DtmState>{S(Up)}), second.answers);
    EXPECT_EQ(S(NewCreated), tracker->GetTrackedState());
}

TEST(DTMStateMachine, StateTriggerFiresForEveryWayIntoItsState) {
    CDTMStateMachine machine;
    std::vector<Call> calls;
    RecordingObserver observer(1, calls);
    machine.GetStateTracker()->RegisterStateTrigger(S(Configured), &observer);
    // Every step is in the table, so none needs forcing. Configured is entered twice, from Running
    // and from CommunicationSet; leaving it in between must not fire the trigger.
    for (int s : {NewCreated, NewEnabled, Running, Configured, CommunicationSet, Configured})
        machine.SetState(S(s), false, _bstr_t(L""));
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(S(Running), calls[0].oldState);
    EXPECT_EQ(S(CommunicationSet), calls[1].oldState);
}

TEST(DTMStateMachine, RefusalAndSameStateLeaveObserversAlone) {
    CDTMStateMachine machine;
    machine.SetState(S(Configured), true, _bstr_t(L""));
    std::vector<Call> calls;
    RecordingObserver observer(1, calls);
    // With a trigger on all twelve states, any notification at all would show up in calls.
    for (int s = 0; s < 12; ++s)
        machine.GetStateTracker()->RegisterStateTrigger(S(s), &observer);

    ExpectRefused(machine, Online, L"Configured -> Online");
    ExpectRefused(machine, Configured, L"Configured -> Configured");
    machine.SetState(S(Configured), true, _bstr_t(L""));  // forced to itself: nothing happens
    EXPECT_EQ(S(Configured), machine.GetState());
    EXPECT_TRUE(calls.empty());

    // This forced step is notified as well and becomes calls[0]; the change from Up to Online is
    // calls[1].
    machine.SetState(S(Up), true, _bstr_t(L""));
    machine.SetState(S(Online), true, _bstr_t(L""));  // forced, not in the table, still notified
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(S(Up), calls[1].oldState);
    EXPECT_EQ(S(Online), calls[1].newState);
}

// The failing observer is registered first, so the second is reached only if its exception is
// caught per observer. SetState must not pass the exception on, and the tracked state must still
// advance.
TEST(DTMStateMachine, ThrowingObserverDoesNotStopTheOthers) {
    CDTMStateMachine machine;
    std::vector<Call> calls;
    RecordingObserver failing(1, calls, true), next(2, calls);
    machine.GetStateTracker()->RegisterStateTrigger(S(NewCreated), &failing);
    machine.GetStateTracker()->RegisterStateTrigger(S(NewCreated), &next);
    EXPECT_NO_THROW(machine.SetState(S(NewCreated), false, _bstr_t(L"")));
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(2, calls[1].observer);
    EXPECT_EQ(S(NewCreated), machine.GetStateTracker()->GetTrackedState());
}

// The callback starts a second change before the first SetState has returned. This would hang if
// SetState held a non-recursive lock, which it also needs on entry, during the callback.
TEST(DTMStateMachine, ObserverMayCallBackIntoTheMachine) {
    struct Reentrant : IStateObserver {
        CDTMStateMachine* machine = nullptr;
        DtmState seen = DtmState::Up;
        void OnStateChanged(DtmState, DtmState newState, const _bstr_t&) override {
            seen = machine->GetState();
            if (newState == DtmState::NewCreated)
                machine->SetState(DtmState::NewEnabled, false, _bstr_t(L""));
        }
    } observer;
    CDTMStateMachine machine;
    observer.machine = &machine;
    machine.GetStateTracker()->RegisterStateTrigger(S(NewCreated), &observer);
    machine.SetState(S(NewCreated), false, _bstr_t(L""));
    // The machine already reports the new state inside the callback, whereas the tracker still
    // answers the old one. The trigger is only on NewCreated, so the nested change does not
    // overwrite seen.
    EXPECT_EQ(S(NewCreated), observer.seen);
    // The outer SetState must not write its own state again after the nested change has finished.
    EXPECT_EQ(S(NewEnabled), machine.GetState());
}

TEST(DTMStateMachine, UnregisterAndRemoveAll) {
    CDTMStateMachine machine;
    std::vector<Call> calls;
    RecordingObserver a(1, calls), b(2, calls);
    CStateTracker* tracker = machine.GetStateTracker();
    const auto idA = tracker->RegisterStateTrigger(S(NewCreated), &a);
    tracker->RegisterStateTrigger(S(NewEnabled), &b);
    tracker->UnregisterTrigger(idA);
    // Removing an id that is gone or unknown is a quiet no-op, also after RemoveAllTriggers.
    tracker->UnregisterTrigger(idA);         // already gone
    tracker->UnregisterTrigger(0xFFFFFFF0u);  // never registered
    machine.SetState(S(NewCreated), false, _bstr_t(L""));
    EXPECT_TRUE(calls.empty());
    tracker->RemoveAllTriggers();
    tracker->UnregisterTrigger(idA);
    machine.SetState(S(NewEnabled), false, _bstr_t(L""));
    EXPECT_TRUE(calls.empty());
}

// Several threads change the state at once: every notification names as its old state the state that
// the previous notification entered, and the tracker ends on the machine's state.
TEST(DTMStateMachine, ConcurrentChangesKeepTheTrackedStateTrue) {
    struct Chain : IStateObserver {
        // Callbacks arrive on whichever thread made the change, so the observer guards its own
        // list.
        std::mutex mutex;
        std::vector<std::pair<DtmState, DtmState>> changes;
        void OnStateChanged(DtmState oldState, DtmState newState, const _bstr_t&) override {
            std::lock_guard<std::mutex> lock(mutex);
            changes.emplace_back(oldState, newState);
        }
    } chain;
    CDTMStateMachine machine;
    for (int s = 0; s < 12; ++s)
        machine.GetStateTracker()->RegisterStateTrigger(S(s), &chain);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&machine, t] {
            // The threads start at states 0, 3, 6 and 9 and walk round all twelve; t = 2 with i =
            // 7 asks for 13 % 12 = 1. The changes are forced because many of the resulting pairs
            // are not in the table.
            for (int i = 0; i < 500; ++i)
                machine.SetState(S((t * 3 + i) % 12), true, _bstr_t(L""));
        });
    }
    // All threads are joined before chain.changes is read, so the reads below need no lock.
    for (auto& th : threads)
        th.join();

    EXPECT_EQ(machine.GetState(), machine.GetStateTracker()->GetTrackedState());
    std::multiset<std::pair<int, int>> edges;
    for (auto& c : chain.changes) {
        EXPECT_NE(c.first, c.second);
        edges.insert({static_cast<int>(c.first), static_cast<int>(c.second)});
    }
    // Each state entered is left exactly once more often than... the changes form one chain from Up.
    std::vector<int> balance(12, 0);
    // Each change takes one from the state it left and adds one to the state it entered, so states
    // passed through cancel out. For Up -> 3 -> 5 this leaves -1 at Up, 0 at 3 and +1 at 5.
    for (auto& e : edges) {
        balance[e.first] -= 1;
        balance[e.second] += 1;
    }
    // Cancels the two ends of the chain: Up is left once more than entered, and the final state is
    // entered once more than left. If the chain ends in Up, both corrections fall on the same cell
    // and still give zero.
    balance[Up] += 1;
    balance[static_cast<int>(machine.GetState())] -= 1;
    EXPECT_EQ(std::vector<int>(12, 0), balance);
}

TEST(IdGenerator, IdsRiseAndAreUniqueAcrossThreads) {
    CIdGenerator generator;
    const std::uint32_t a = generator.GetId();
    // A different generator object continues the same count, so the counter belongs to the class
    // and not to the instance.
    const std::uint32_t b = CIdGenerator().GetId();
    EXPECT_GT(b, a);

    // Sized before the threads start, so the outer vector never reallocates, and each thread
    // appends only to its own element without a lock.
    std::vector<std::vector<std::uint32_t>> perThread(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&perThread, t] {
            for (int i = 0; i < 5000; ++i)
                perThread[t].push_back(CIdGenerator().GetId());
        });
    for (auto& th : threads)
        th.join();
    std::set<std::uint32_t> all;
    for (auto& v : perThread)
        all.insert(v.begin(), v.end());
    // 4 threads times 5000 ids; a single duplicate would make the set smaller.
    EXPECT_EQ(20000u, all.size());
}

// Zero is never handed out: after 0xFFFFFFFF the next id is 1. The counter is shared by the whole
// process, so the test has to move it away again at the end.
TEST(IdGenerator, WrapsToOneAfterTheLargestId) {
    CIdGenerator::SetCounterForTesting(0xFFFFFFFEu);
    CIdGenerator generator;
    EXPECT_EQ(0xFFFFFFFFu, generator.GetId());
    EXPECT_EQ(1u, generator.GetId());
    EXPECT_EQ(2u, generator.GetId());
    CIdGenerator::SetCounterForTesting(1000000u);  // keep later ids clear of the ones handed out before
}

TEST(IdGenerator, NewGuidTextIsA36CharacterGuid) {
    CIdGenerator generator;
    const std::wstring a = W(generator.NewGuidText());
    const std::wstring b = W(generator.NewGuidText());
    ASSERT_EQ(36u, a.size());
    EXPECT_NE(a, b);
    for (size_t i = 0; i < a.size(); ++i) {
        // The groups are 8-4-4-4-12 hex digits, which puts the dashes at 8, 13, 18 and 23. The
        // length of 36 leaves no room for braces.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(L'-', a[i]);
        } else {
            EXPECT_TRUE(iswxdigit(a[i])) << i;
        }
    }
}
