#pragma once
// The status face of the DTM: state, data-set state, status flags and the state checks.

#include <cstdint>

#include <comutil.h>

#include "dtm/core/DTMStateMachine.h"

// The calls that the DTM makes to the frame, checked against the DTM state before they are made.
enum class FdtFrameCall : std::int32_t {
    IFdtContainer_GetXMLSchemaPath = 0,
    IFdtContainer_LockDataSet = 1,
    IFdtContainer_SaveRequest = 2,
    IFdtContainer_UnlockDataSet = 3,
    IDtmEvents_OnApplicationClosed = 4,
    IDtmEvents_OnDownloadFinished = 5,
    IDtmEvents_OnErrorMessage = 6,
    IDtmEvents_OnFunctionChanged = 7,
    IDtmEvents_OnChannelFunctionChanged = 8,
    IDtmEvents_OnInvokedFunctionFinished = 9,
    IDtmEvents_OnNavigation = 10,
    IDtmEvents_OnOnlineStateChanged = 11,
    IDtmEvents_OnParameterChanged = 12,
    IDtmEvents_OnPreparedToRelease = 13,
    IDtmEvents_OnPreparedToReleaseCommunication = 14,
    IDtmEvents_OnPrint = 15,
    IDtmEvents_OnProgress = 16,
    IDtmEvents_OnScanResponse = 17,
    IDtmEvents_OnUploadFinished = 18,
    IDtmAuditTrailEvents = 19,
    IFdtActiveX = 20,
    IFdtActiveX2 = 21,
    IFdtBulkData = 22,
    IFdtDialog = 23,
    IFdtTopology = 24,
    IDtmSingleDeviceDataAccessEvents_OnItemListResponse = 25,
    IDtmSingleDeviceDataAccessEvents_OnDeviceItemListChanged = 26,
    IDtmSingleDeviceDataAccessEvents_OnReadResponse = 27,
    IDtmSingleDeviceDataAccessEvents_OnWriteResponse = 28,
    IDtmSingleInstanceDataAccessEvents = 29,
};

class IDTMStatus {
public:
    virtual ~IDTMStatus() {}
    virtual void SetState(DtmState newState, bool force, const _bstr_t& text) = 0;
    // Data-set state: 0 default, 1 validModified, 2 invalidModified, 3 allDataLoaded.
    virtual void SetDataSetState(std::int32_t dataSetState) = 0;
    // mode: 1 exchange ended, 2 exchange began, 3 exchange goes on.
    virtual void SetIsCommunicating(std::int32_t mode) = 0;
    virtual void SetIsCommunicating(bool communicating) = 0;
    virtual DtmState GetState() = 0;
    virtual std::int32_t GetDataSetState() = 0;
    // Both checks return true or throw CBaseException 525.
    virtual bool VerifyCondition(FdtFrameCall frameCall) = 0;
    virtual bool VerifyCondition(DtmCondition condition) = 0;
    virtual bool IsBusy() = 0;
    virtual void SetBusy(bool busy) = 0;
    virtual _bstr_t GetTag() = 0;
    virtual _bstr_t GetSystemTag() = 0;
    virtual _bstr_t GetVersionInfo() = 0;
    virtual bool IsPrivateDialogEnabled() = 0;
    virtual void CanOpenPrivateDialog(bool enabled) = 0;
    virtual bool IsFdt121Frame() = 0;
    virtual _bstr_t GetStatusText() = 0;
    virtual void SetStatusText(const _bstr_t& text) = 0;
    virtual void SetIsModifiedInDevice(bool modified) = 0;
    virtual bool GetIsModifiedInDevice() = 0;
    virtual _bstr_t GetLanguage() = 0;
    // The frame's FDT version index as the version extender reports it: 0 FDT 1.2, 1 FDT 1.2.1; 0 without
    // an extender.
    virtual std::int32_t GetFdtVersion() = 0;
};

// The tag for log entries: the status's tag, or the empty text when there is no status or it cannot tell.
inline _bstr_t TagOf(IDTMStatus* status) {
    if (status == nullptr)
        return _bstr_t(L"");
    try {
        return status->GetTag();
    } catch (...) {
        return _bstr_t(L"");
    }
}
