#pragma once
// The events that the DTM sends to the frame application.

#include <cstdint>

#include <comutil.h>

class IDTMNotification {
public:
    virtual ~IDTMNotification() {}
    virtual void SignalParameterChanged() = 0;
    // true when the frame accepted the request to save the data set.
    virtual bool SignalSaveRequest() = 0;
    virtual void SignalFunctionChanged() = 0;
    virtual void SignalFunctionFinished(_bstr_t invokeId, bool success) = 0;
    virtual void SingalApplicationClosed(_bstr_t invokeId) = 0;
    virtual void SignalPreparedToRelease() = 0;
    virtual void SignalScanResponse(_bstr_t invokeId, _bstr_t scanDocument) = 0;
    virtual void SignalError(_bstr_t errorText) = 0;
    virtual void SignalOnlineStateChanged(bool online) = 0;
    virtual void SignalPreparedToReleaseCommunication() = 0;
    virtual void SignalProgress(_bstr_t title, std::int32_t percentage, bool show) = 0;
    virtual void SignalUploadFinished(_bstr_t invokeId, bool success) = 0;
    virtual void SignalDownloadFinished(_bstr_t invokeId, bool success) = 0;
    virtual void SignalPrint(std::int32_t functionId, bool checkPrintable) = 0;
    // start true opens an audit-trail transaction, false closes it; true when the frame accepted.
    virtual bool SignalAuditTrailTransaction(bool start) = 0;
    virtual void SignalAuditTrailEvent(_bstr_t auditTrailEventDocument) = 0;
    virtual void SignalExplorerView1(_bstr_t first, _bstr_t second) = 0;
    virtual void SignalExplorerView2(_bstr_t first, _bstr_t second) = 0;
    virtual void SignalExplorerView3(_bstr_t first, _bstr_t second) = 0;
};
