/*
 * Decides whether a DTM may call into an FDT 1.2.1 frame in its present state, and gives the calls
 * their names. The FdtFrameCall number indexes two parallel tables, one of names and one of state
 * masks. The check reads the state from the owner on each call, turns it into a bit and tests it
 * against the call's mask. Numbers outside the tables are handled before any lookup.
 */
#include "dtm/documents/FdtVersionExtender.h"

#include <cstdint>

namespace {

// Indexed by the FdtFrameCall number, so the order must match that enumeration and the rows of
// kAllowed.
const wchar_t* const kConditionNames[] = {
    L"IFdtContainer::GetXMLSchemaPath",
    L"IFdtContainer::LockDataSet",
    L"IFdtContainer::SaveRequest",
    L"IFdtContainer::UnlockDataSet",
    L"IDtmEvents::OnApplicationClosed",
    L"IDtmEvents::OnDownloadFinished",
    L"IDtmEvents::OnErrorMessage",
    L"IDtmEvents::OnFunctionChanged",
    L"IDtmEvents::OnChannelFunctionChanged",
    L"IDtmEvents::OnInvokedFunctionFinished",
    L"IDtmEvents::OnNavigation",
    L"IDtmEvents::OnOnlineStateChanged",
    L"IDtmEvents::OnParameterChanged",
    L"IDtmEvents::OnPreparedToRelease",
    L"IDtmEvents::OnPreparedToReleaseCommunication",
    L"IDtmEvents::OnPrint",
    L"IDtmEvents::OnProgress",
    L"IDtmEvents::OnScanResponse",
    L"IDtmEvents::OnUploadFinished",
    L"IDtmAuditTrailEvents",
    L"IFdtActiveX",
    L"IFdtActiveX2",
    L"IFdtBulkData",
    L"IFdtDialog",
    L"IFdtTopology",
    L"IDtmSingleDeviceDataAccessEvents::OnItemListResponse",
    L"IDtmSingleDeviceDataAccessEvents::OnDeviceItemListChanged",
    L"IDtmSingleDeviceDataAccessEvents::OnReadResponse",
    L"IDtmSingleDeviceDataAccessEvents::OnWriteResponse",
    L"IDtmSingleInstanceDataAccessEvents",
};
const int kFrameCalls = sizeof(kConditionNames) / sizeof(kConditionNames[0]);
// States 0 to 11 are accepted; their bits fit in the 16-bit masks.
const int kStates = 12;

// One bit per DTM state (bit n: state n).
constexpr std::uint16_t Bit(DtmState state) { return static_cast<std::uint16_t>(1u << static_cast<int>(state)); }

constexpr std::uint16_t kOnline = Bit(DtmState::Online);
// In none of the wider sets below: a call allowed in this state must name this mask itself.
constexpr std::uint16_t kZombie = Bit(DtmState::Zombie);
// From here to kEnabled each mask contains the one before it, so a state added to one also opens
// the calls of the wider ones.
constexpr std::uint16_t kConnected = Bit(DtmState::Online) | Bit(DtmState::GoingOnline) | Bit(DtmState::CommunicationSet);
constexpr std::uint16_t kCommunication = kConnected | Bit(DtmState::GoingOffline);
constexpr std::uint16_t kConfigured = kCommunication | Bit(DtmState::Configured);
constexpr std::uint16_t kRunning = kConfigured | Bit(DtmState::Running);
constexpr std::uint16_t kEnabled = kRunning | Bit(DtmState::NewEnabled) | Bit(DtmState::ExistingCreated);
// Equals kEnabled without ExistingCreated.
constexpr std::uint16_t kBulkData = kRunning | Bit(DtmState::NewEnabled);

// The states in which an FDT 1.2.1 frame accepts each call.
const std::uint16_t kAllowed[] = {
    kEnabled,        // 0 IFdtContainer::GetXMLSchemaPath
    kRunning,        // 1 IFdtContainer::LockDataSet
    kRunning,        // 2 IFdtContainer::SaveRequest
    kRunning,        // 3 IFdtContainer::UnlockDataSet
    kRunning,        // 4 IDtmEvents::OnApplicationClosed
    kOnline,         // 5 IDtmEvents::OnDownloadFinished
    kEnabled,        // 6 IDtmEvents::OnErrorMessage
    kRunning,        // 7 IDtmEvents::OnFunctionChanged
    kRunning,        // 8 IDtmEvents::OnChannelFunctionChanged
    kRunning,        // 9 IDtmEvents::OnInvokedFunctionFinished
    kConfigured,     // 10 IDtmEvents::OnNavigation
    kCommunication,  // 11 IDtmEvents::OnOnlineStateChanged
    kRunning,        // 12 IDtmEvents::OnParameterChanged
    kZombie,         // 13 IDtmEvents::OnPreparedToRelease
    kCommunication,  // 14 IDtmEvents::OnPreparedToReleaseCommunication
    kRunning,        // 15 IDtmEvents::OnPrint
    kConfigured,     // 16 IDtmEvents::OnProgress
    kOnline,         // 17 IDtmEvents::OnScanResponse
    kOnline,         // 18 IDtmEvents::OnUploadFinished
    kConfigured,     // 19 IDtmAuditTrailEvents
    kRunning,        // 20 IFdtActiveX
    kRunning,        // 21 IFdtActiveX2
    kBulkData,       // 22 IFdtBulkData
    kRunning,        // 23 IFdtDialog
    kConfigured,     // 24 IFdtTopology
    kConfigured,     // 25 OnItemListResponse
    kConfigured,     // 26 OnDeviceItemListChanged
    kConnected,      // 27 OnReadResponse
    kConnected,      // 28 OnWriteResponse
    kConfigured,     // 29 IDtmSingleInstanceDataAccessEvents
};
// Compares only the number of rows; two swapped rows would still compile.
static_assert(sizeof(kAllowed) / sizeof(kAllowed[0]) == sizeof(kConditionNames) / sizeof(kConditionNames[0]),
              "one row per frame call");

}  // namespace

// The range check keeps a number cast to the enumeration from reading past the table.
_bstr_t CFdtVersionExtenderBase::GetConditionName(FdtFrameCall frameCall) {
    const int number = static_cast<int>(frameCall);
    if (number < 0 || number >= kFrameCalls)
        return _bstr_t(L"? Unknown Condition ?");
    return _bstr_t(kConditionNames[number]);
}

// Answers false whenever it cannot decide: unknown call, no owner or unknown state.
bool CFdtVersionExtender_1_2_1::IsConditionSupported(FdtFrameCall frameCall) {
    const int number = static_cast<int>(frameCall);
    if (number < 0 || number >= kFrameCalls || m_owner == nullptr)
        return false;
    const int state = static_cast<int>(m_owner->GetState());
    // Must come before the shift, which is undefined for a negative or too large count.
    if (state < 0 || state >= kStates)
        return false;
    // For example, OnDownloadFinished is call 5, whose mask holds only the Online bit: the result
    // is nonzero when the DTM is Online and zero when it is Configured.
    return (kAllowed[number] & (1u << state)) != 0;
}
