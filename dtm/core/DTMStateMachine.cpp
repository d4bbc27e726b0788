/*
 * Holds the rules of the life cycle as two lookup tables and applies them to one current state.
 * SetState checks a change against the transition table under the lock, stores it, registers it
 * with the tracker and notifies observers once the lock is left. The condition table answers
 * whether an operation is legal in a state, and those queries read the atomic state without
 * locking. Tables and text arrays are indexed by the numeric values of DtmState and DtmCondition,
 * so enum, rows, columns and texts have to change together.
 */
#include "dtm/core/DTMStateMachine.h"

#include "dtm/core/StateTracker.h"
#include "foundation/BaseException.h"

namespace {

// Row: current state, column: new state. No state may change to itself.
const unsigned char TransitionTable[CDTMStateMachine::StateCount][CDTMStateMachine::StateCount] = {
    {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},  //  0 Up
    {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},  //  1 NewCreated
    {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},  //  2 NewEnabled
    {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},  //  3 ExistingCreated
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},  //  4 Running
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},  //  5 Configured
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0},  //  6 GoingOffline
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0},  //  7 Online
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0},  //  8 GoingOnline
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  //  9 Destroyed
    {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},  // 10 CommunicationSet
    {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},  // 11 Zombie
};

// Row: condition, column: state.
const unsigned char ConditionTable[CDTMStateMachine::ConditionCount][CDTMStateMachine::StateCount] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  //  0 IPersistXXX::InitNew
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  //  1 IPersistXXX::Load
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 1},  //  2 IPersistXXX::Save (Zombie: until the release has run)
    {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},  //  3 IDtm::Environment
    {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},  //  4 IDtm::InitNew
    {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},  //  5 IDtm::Config
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},  //  6 IDtm::SetCommunication
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},  //  7 IDtm::ReleaseCommunication
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},  //  8 IDtm::PreparedToDelete
    {0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0},  //  9 IDtm::PrepareToRelease
    {0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0},  // 10 IDtm::SetLanguage
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0},  // 11 IDtm::InvokeFunctionRequest
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},  // 12 IDtm::PrepareToReleaseCommunication
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0},  // 13 IDtm::PrivateDialogEnabled
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 14 IDtm::GetFunctions
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 15 IDtmActiveXInformation
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0},  // 16 IDtmApplication
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 17 IDtmChannel
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0},  // 18 IDtmDocumentation
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0},  // 19 IDtmDiagnosis
    {0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 20 IDtmInformation
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},  // 21 IDtmImportExport
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0},  // 22 IDtmOnlineDiagnosis
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0},  // 23 IDtmOnlineParameter
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0},  // 24 IDtmParameter
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},  // 25 IFdtCommunicationEvents
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 26 IFdtEvents
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 27 IFdtChannel
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 28 IFdtChannelActiveXInformation
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 29 IFdtChannelSubTopology::OnAddChild
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 30 IFdtChannelSubTopology::OnRemoveChild
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0},  // 31 IFdtChannelSubTopology::ScanRequest
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 32 IFdtChannelSubTopology::ValidateAddChild
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 33 IFdtChannelSubTopology::ValidateRemoveChild
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},  // 34 IFdtCommunication::Abort
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},  // 35 IFdtCommunication::ConnectRequest
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},  // 36 IFdtCommunication::DisconnectRequest
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},  // 37 IFdtCommunication::TransactionRequest
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0},  // 38 IFdtCommunication::GetSupportedProtocols
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},  // 39 IFdtCommunication::SequenceBegin
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},  // 40 IFdtCommunication::SequenceStart
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},  // 41 IFdtCommunication::SequenceEnd
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0},  // 42 IFdtFunctionBlockData
    {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},  // 43 IDtm2::Environment2
    {0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 44 IDtm2::SetSystemGuiLabel
    {0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 45 IDtmInformation2
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},  // 46 IDtmHardwareIdentification
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},  // 47 IFdtCommunicationEvents2
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0},  // 48 IFdtChannelSubTopology2::SetChildrenAddresses
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0},  // 49 IFdtChannelScan::ScanRequest
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0},  // 50 IFdtChannelScan::CancelAction
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0},  // 51 IDtmSingleInstanceDataAccess::GetItemList
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0},  // 52 IDtmSingleInstanceDataAccess::Read
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0},  // 53 IDtmSingleInstanceDataAccess::Write
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0},  // 54 IDtmSingleDeviceDataAccess::CancelRequest
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0},  // 55 IDtmSingleDeviceDataAccess::ItemListRequest
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0},  // 56 IDtmSingleDeviceDataAccess::ReadRequest
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0},  // 57 IDtmSingleDeviceDataAccess::WriteRequest
};

// Indexed by the DtmState value, so the order must follow the enum: 6 gives GoingOffline, 10 gives
// CommunicationSet. A left-out text would still compile, shift the later names and leave a null
// pointer at the end.
const wchar_t* const StateTexts[CDTMStateMachine::StateCount] = {
    L"Up", L"NewCreated", L"NewEnabled", L"ExistingCreated", L"Running", L"Configured",
    L"GoingOffline", L"Online", L"GoingOnline", L"Destroyed", L"CommunicationSet", L"Zombie",
};

// Indexed by the DtmCondition value and parallel to the rows of ConditionTable; for example, 9 is
// IDtm::PrepareToRelease in the enum, the table and here.
const wchar_t* const ConditionTexts[CDTMStateMachine::ConditionCount] = {
    L"IPersistXXX::InitNew",
    L"IPersistXXX::Load",
    L"IPersistXXX::Save",
    L"IDtm::Environment",
    L"IDtm::InitNew",
    L"IDtm::Config",
    L"IDtm::SetCommunication",
    L"IDtm::ReleaseCommunication",
    L"IDtm::PreparedToDelete",
    L"IDtm::PrepareToRelease",
    L"IDtm::SetLanguage",
    L"IDtm::InvokeFunctionRequest",
    L"IDtm::PrepareToReleaseCommunication",
    L"IDtm::PrivateDialogEnabled",
    L"IDtm::GetFunctions",
    L"IDtmActiveXInformation",
    L"IDtmApplication",
    L"IDtmChannel",
    L"IDtmDocumentation",
    L"IDtmDiagnosis",
    L"IDtmInformation",
    L"IDtmImportExport",
    L"IDtmOnlineDiagnosis",
    L"IDtmOnlineParameter",
    L"IDtmParameter",
    L"IFdtCommunicationEvents",
    L"IFdtEvents",
    L"IFdtChannel",
    L"IFdtChannelActiveXInformation",
    L"IFdtChannelSubTopology::OnAddChild",
    L"IFdtChannelSubTopology::OnRemoveChild",
    L"IFdtChannelSubTopology::ScanRequest",
    L"IFdtChannelSubTopology::ValidateAddChild",
    L"IFdtChannelSubTopology::ValidateRemoveChild",
    L"IFdtCommunication::Abort",
    L"IFdtCommunication::ConnectRequest",
    L"IFdtCommunication::DisconnectRequest",
    L"IFdtCommunication::TransactionRequest",
    L"IFdtCommunication::GetSupportedProtocols",
    L"IFdtCommunication::SequenceBegin",
    L"IFdtCommunication::SequenceStart",
    L"IFdtCommunication::SequenceEnd",
    L"IFdtFunctionBlockData",
    L"IDtm2::Environment2",
    L"IDtm2::SetSystemGuiLabel",
    L"IDtmInformation2",
    L"IDtmHardwareIdentification",
    L"IFdtCommunicationEvents2",
    L"IFdtChannelSubTopology2::SetChildrenAddresses",
    L"IFdtChannelScan::ScanRequest",
    L"IFdtChannelScan::CancelAction",
    L"IDtmSingleInstanceDataAccess::GetItemList",
    L"IDtmSingleInstanceDataAccess::Read",
    L"IDtmSingleInstanceDataAccess::Write",
    L"IDtmSingleDeviceDataAccess::CancelRequest",
    L"IDtmSingleDeviceDataAccess::ItemListRequest",
    L"IDtmSingleDeviceDataAccess::ReadRequest",
    L"IDtmSingleDeviceDataAccess::WriteRequest",
};

// The upper bound is exclusive: with StateCount 12, the value 11 passes while 12 and -1 do not.
// Callers test this before they index an array.
bool InRange(std::int32_t value, std::int32_t count) { return value >= 0 && value < count; }

}  // namespace

// State and tracker both start at Up, so the first change is announced with the old state the
// machine really had.
CDTMStateMachine::CDTMStateMachine()
    : m_state(static_cast<std::int32_t>(DtmState::Up)), m_tracker(new CStateTracker(DtmState::Up)) {}

// Defined here rather than in the header because unique_ptr needs the complete CStateTracker to
// delete it, and the header only declares that class forward.
CDTMStateMachine::~CDTMStateMachine() {}

// The range checks come first and short-circuit, so a bad number never reaches the table. From
// Configured (5) to CommunicationSet (10) is allowed, from Configured straight to Online (7) is
// not: the way there is 5, 10, 8, 7.
bool CDTMStateMachine::TransitionAllowed(std::int32_t current, std::int32_t next) {
    return InRange(current, StateCount) && InRange(next, StateCount) && TransitionTable[current][next] != 0;
}

// The condition comes first, then the state. Both are plain integers, so swapped arguments compile
// and give a wrong answer: (6, 5) asks for SetCommunication in Configured and is true, while (5,
// 6) asks for Config in GoingOffline and is false.
bool CDTMStateMachine::ConditionAllowed(std::int32_t condition, std::int32_t state) {
    return InRange(condition, ConditionCount) && InRange(state, StateCount) &&
           ConditionTable[condition][state] != 0;
}

// Force skips the table but not the test for an unchanged state. Online to Online therefore throws
// without force, as the diagonal of the table is zero, and returns silently with it.
void CDTMStateMachine::SetState(DtmState newState, bool force, const _bstr_t& text) {
    // Check and store must share one lock. If two threads in Up ask for NewCreated and
    // ExistingCreated, the second is checked against the state the first one entered and is
    // refused.
    CAutoLock lock(&m_section);
    const DtmState current = static_cast<DtmState>(m_state.load());
    if (!force && !IsTransitionAllowed(newState)) {
        _bstr_t details = StateToString(current) + L" -> " + StateToString(newState);
        // Thrown before anything is stored, so a refused change leaves the state as it was and the
        // tracker hears nothing. The details read like "Running -> Online".
        throw CBaseException(KAVOR_LOCATION(L"CDTMBase::SetState"), ERR_INVALID_STATE_TRANSITION, details);
    }
    // Reached with equal states only when forced; observers are not told about a change that is
    // none.
    if (newState == current)
        return;
    // Stored before the tracker is told, so an observer that asks for the state no longer finds
    // the old one left by this change.
    m_state.store(static_cast<std::int32_t>(newState));
    if (!m_tracker)
        return;
    // The change is announced to the tracker under the lock, so that concurrent changes each notify with
    // the state the change before them entered; the observers themselves run after the lock is left.
    std::uint64_t sequence = 0;
    // The old state reported to observers is the one the tracker held, not the local current. The
    // sequence number is filled in here and travels with the notification.
    const DtmState heard = m_tracker->ExchangeTrackedState(newState, &sequence);
    // Observers must not run under the lock: one that waits for another thread needing this state
    // machine would deadlock. Notifications of concurrent changes can overlap as a result, which
    // is why each carries its sequence number.
    lock.Unlock();
    m_tracker->NotifyStateChange(heard, newState, text, sequence);
}

// Waits for a SetState that is inside its locked part, unlike the query methods below. Locking a
// member is also why this method is not const.
DtmState CDTMStateMachine::GetState() {
    CAutoLock lock(&m_section);
    return static_cast<DtmState>(m_state.load());
}

// Reads the state without the lock, so the answer is a snapshot: another thread may change the
// state before the caller acts on it.
bool CDTMStateMachine::IsConditionAllowed(DtmCondition condition) const {
    return ConditionAllowed(static_cast<std::int32_t>(condition), m_state.load());
}

// From outside, only a hint for the same reason. SetState calls it again with the lock held, and
// there the answer is binding.
bool CDTMStateMachine::IsTransitionAllowed(DtmState newState) const {
    return TransitionAllowed(m_state.load(), static_cast<std::int32_t>(newState));
}

bool CDTMStateMachine::IsInCommunicationState() const {
    return IsCommunicationState(static_cast<DtmState>(m_state.load()));
}

// Covers states 6, 7, 8 and 10. Configured is not among them, although SetCommunication is called
// from there.
bool CDTMStateMachine::IsCommunicationState(DtmState state) {
    return state == DtmState::GoingOffline || state == DtmState::Online || state == DtmState::GoingOnline ||
           state == DtmState::CommunicationSet;
}

// The state machine keeps ownership; the pointer must not be deleted or used after the machine is
// gone.
CStateTracker* CDTMStateMachine::GetStateTracker() { return m_tracker.get(); }

// An unknown number, for example 12, yields a placeholder text instead of reading past the array,
// so this can be used while building an error message.
_bstr_t CDTMStateMachine::StateToString(DtmState state) {
    const std::int32_t n = static_cast<std::int32_t>(state);
    return InRange(n, StateCount) ? _bstr_t(StateTexts[n]) : _bstr_t(L"?Unknown State?");
}

// Same guard for conditions: 57 is the last with a name, 58 gives the placeholder.
_bstr_t CDTMStateMachine::ConditionToString(DtmCondition condition) {
    const std::int32_t n = static_cast<std::int32_t>(condition);
    return InRange(n, ConditionCount) ? _bstr_t(ConditionTexts[n]) : _bstr_t(L"? Unknown Condition ?");
}
