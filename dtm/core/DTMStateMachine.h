#pragma once
// The DTM's life-cycle states, the FDT operations checked against them, and the state machine that
// decides which state changes and operations are legal.

#include <atomic>
#include <cstdint>
#include <memory>

#include <comutil.h>

#include "foundation/Threading.h"

enum class DtmState : std::int32_t {
    Up = 0,
    NewCreated = 1,
    NewEnabled = 2,
    ExistingCreated = 3,
    Running = 4,
    Configured = 5,
    GoingOffline = 6,
    Online = 7,
    GoingOnline = 8,
    Destroyed = 9,
    CommunicationSet = 10,
    Zombie = 11,
};

// The FDT operations (and interfaces) that are checked against the DTM state before they run.
enum class DtmCondition : std::int32_t {
    IPersistXXX_InitNew = 0,
    IPersistXXX_Load = 1,
    IPersistXXX_Save = 2,
    IDtm_Environment = 3,
    IDtm_InitNew = 4,
    IDtm_Config = 5,
    IDtm_SetCommunication = 6,
    IDtm_ReleaseCommunication = 7,
    IDtm_PreparedToDelete = 8,
    IDtm_PrepareToRelease = 9,
    IDtm_SetLanguage = 10,
    IDtm_InvokeFunctionRequest = 11,
    IDtm_PrepareToReleaseCommunication = 12,
    IDtm_PrivateDialogEnabled = 13,
    IDtm_GetFunctions = 14,
    IDtmActiveXInformation = 15,
    IDtmApplication = 16,
    IDtmChannel = 17,
    IDtmDocumentation = 18,
    IDtmDiagnosis = 19,
    IDtmInformation = 20,
    IDtmImportExport = 21,
    IDtmOnlineDiagnosis = 22,
    IDtmOnlineParameter = 23,
    IDtmParameter = 24,
    IFdtCommunicationEvents = 25,
    IFdtEvents = 26,
    IFdtChannel = 27,
    IFdtChannelActiveXInformation = 28,
    IFdtChannelSubTopology_OnAddChild = 29,
    IFdtChannelSubTopology_OnRemoveChild = 30,
    IFdtChannelSubTopology_ScanRequest = 31,
    IFdtChannelSubTopology_ValidateAddChild = 32,
    IFdtChannelSubTopology_ValidateRemoveChild = 33,
    IFdtCommunication_Abort = 34,
    IFdtCommunication_ConnectRequest = 35,
    IFdtCommunication_DisconnectRequest = 36,
    IFdtCommunication_TransactionRequest = 37,
    IFdtCommunication_GetSupportedProtocols = 38,
    IFdtCommunication_SequenceBegin = 39,
    IFdtCommunication_SequenceStart = 40,
    IFdtCommunication_SequenceEnd = 41,
    IFdtFunctionBlockData = 42,
    IDtm2_Environment2 = 43,
    IDtm2_SetSystemGuiLabel = 44,
    IDtmInformation2 = 45,
    IDtmHardwareIdentification = 46,
    IFdtCommunicationEvents2 = 47,
    IFdtChannelSubTopology2_SetChildrenAddresses = 48,
    IFdtChannelScan_ScanRequest = 49,
    IFdtChannelScan_CancelAction = 50,
    IDtmSingleInstanceDataAccess_GetItemList = 51,
    IDtmSingleInstanceDataAccess_Read = 52,
    IDtmSingleInstanceDataAccess_Write = 53,
    IDtmSingleDeviceDataAccess_CancelRequest = 54,
    IDtmSingleDeviceDataAccess_ItemListRequest = 55,
    IDtmSingleDeviceDataAccess_ReadRequest = 56,
    IDtmSingleDeviceDataAccess_WriteRequest = 57,
};

class CStateTracker;

class CDTMStateMachine {
public:
    static constexpr int StateCount = 12;
    static constexpr int ConditionCount = 58;

    CDTMStateMachine();
    virtual ~CDTMStateMachine();
    CDTMStateMachine(const CDTMStateMachine&) = delete;
    CDTMStateMachine& operator=(const CDTMStateMachine&) = delete;

    // Changes the state. Throws CBaseException 518 when the transition table refuses the change and
    // force is false. Observers are called after the lock is left, on the calling thread.
    void SetState(DtmState newState, bool force, const _bstr_t& text);
    DtmState GetState();

    bool IsConditionAllowed(DtmCondition condition) const;
    bool IsTransitionAllowed(DtmState newState) const;
    bool IsInCommunicationState() const;
    static bool IsCommunicationState(DtmState state);

    CStateTracker* GetStateTracker();

    static _bstr_t StateToString(DtmState state);
    static _bstr_t ConditionToString(DtmCondition condition);

    // Raw table lookups (state and condition numbers), false outside the tables.
    static bool TransitionAllowed(std::int32_t current, std::int32_t next);
    static bool ConditionAllowed(std::int32_t condition, std::int32_t state);

private:
    std::atomic<std::int32_t> m_state;
    Threading::CCriticalSection m_section;
    std::unique_ptr<CStateTracker> m_tracker;
};
