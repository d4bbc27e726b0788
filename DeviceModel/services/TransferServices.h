// Upload and download of the device's data set: the generic parts (lists, requests, progress, before image)
// and the HART services that run the transfers on the command worker thread.
//
// Requests: the DTM core prepares a request on the frame's thread (HandleUnappliedData, then SetInvokeId) and
// the worker runs it later. The services keep the invoke ids given by SetInvokeId until their runs end; each run
// takes the oldest as its own. Cancel marks the request it names, running or queued, and ignores other ids, so
// a late cancel of a finished transfer never stops the next one.
#pragma once

#include "DeviceModel/parameters/BinaryBuffer.h"
#include "DeviceModel/DeviceModelServices.h"
#include "DeviceModel/services/TransferEnvironments.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CCommandIdentifier;
class CStoreSnapshot;
class IUserDialog;
class IVirtualMemory;

// Whether an upload or download of a store set is running (shared by both services of a device model).
class CTransferActivity {
public:
    explicit CTransferActivity(IParameters* parameters);
    ~CTransferActivity();
    CTransferActivity(const CTransferActivity&) = delete;
    CTransferActivity& operator=(const CTransferActivity&) = delete;
    static bool IsRunning(IParameters* parameters);

private:
    IParameters* m_parameters;
};

// One queued or running transfer request.
struct CTransferRequest {
    std::wstring invokeId;
    std::atomic<bool> cancelled{false};
    // The upload's request came while another transfer ran: its before image and discard wait for its run.
    bool preparesAtRun = false;
    // Store 1 as it was when the upload was requested (before its edits were discarded); null until taken.
    std::shared_ptr<CStoreSnapshot> before;
};

// The request queue both services share in form.
class CTransferRequests {
public:
    void Add(const std::wstring& invokeId, bool preparesAtRun, std::shared_ptr<CStoreSnapshot> before = nullptr);
    // The oldest queued request becomes the running one (an unnamed one when none was queued).
    std::shared_ptr<CTransferRequest> BeginRun();
    void EndRun();
    // Takes the latest queued request with the id off the queue; false when none has it.
    bool Withdraw(const std::wstring& invokeId);
    // Moves the latest queued request with the id to the front; false when none has it.
    bool Select(const std::wstring& invokeId);
    // Marks the running or queued requests with that id; false when none has it.
    bool Cancel(const std::wstring& invokeId);

private:
    std::mutex m_lock;
    std::deque<std::shared_ptr<CTransferRequest>> m_queued;
    std::shared_ptr<CTransferRequest> m_running;
};

// The parameter list both services keep in form: ids in the order added, a removal takes the first one.
class CTransferParameterList {
public:
    void Add(int32_t parameterId) { m_ids.push_back(parameterId); }
    void Remove(int32_t parameterId);
    void Clear() { m_ids.clear(); }
    bool Contains(int32_t parameterId) const;
    const std::vector<int32_t>& Ids() const { return m_ids; }

private:
    std::vector<int32_t> m_ids;
};

// The body an upload and a download share: the parameter list, the requests, progress and the run around the
// lists. A run checks the connected device, selects store 1, transfers the listed parameters and ends in one of
// three ways (completed, stopped at a cancel, failed); the hooks below are where the two directions differ.
template <class Interface> class CTransferService : public Interface {
public:
    void AddParameter(int32_t parameterId) override { m_parameterList.Add(parameterId); }
    void RemoveParameter(int32_t parameterId) override { m_parameterList.Remove(parameterId); }
    void ClearParameters() override { m_parameterList.Clear(); }
    bool ContainsParameter(int32_t parameterId) override { return m_parameterList.Contains(parameterId); }
    void Cancel(const std::wstring& invokeId) override { m_requests.Cancel(invokeId); }
    void SetInvokeId(const std::wstring& invokeId) override { m_requests.Add(invokeId, false); }
    void WithdrawRequest(const std::wstring& invokeId) override { m_requests.Withdraw(invokeId); }
    void SelectRequest(const std::wstring& invokeId) override { m_requests.Select(invokeId); }
    virtual void PrepareLists() {}
    // The last run transferred every value, and at least one reply carried a warning the device declares.
    bool EndedWithWarning() const { return m_endedWithWarning; }
    bool LastRunRefusedDevice() const override { return m_refusedDevice; }

protected:
    // The texts of one direction: the progress (and the user dialog's title), and the log entry of a run that
    // ended with a warning.
    struct CDirectionTexts {
        const wchar_t* progressKey;
        const wchar_t* endedWithWarning;
        const wchar_t* warningDetails;
        const wchar_t* runLocation; // where a failure around the run is logged from
    };
    enum EEndedEarly { EndedRefused, EndedCancelled, EndedFailed };

    CTransferService(const CUpDownLoadEnvironment& environment, const CDirectionTexts& texts);
    ~CTransferService() override;

    // One run of the oldest request: true when every listed parameter was transferred.
    bool Run(bool& cancelled);
    void ReportProgress(int percent);

    // At the start of a run, before the device is checked.
    virtual void RunStarts(CTransferRequest& request) { (void)request; }
    // Transfers the listed parameters (count of them, progress counted against total); true when every one was
    // transferred. Throws what ends the run as failed.
    virtual bool TransferParameters(int count, int total, const CTransferRequest& request) = 0;
    // Whether a cancel stops the run although every parameter was transferred.
    virtual bool LateCancelStops() const { return false; }
    // The run completed, before its 100 percent are reported.
    virtual void Completed() {}
    // The run refused a wrong device, stopped at a cancel or failed; for a failure this runs inside the handler
    // of what ended the run.
    virtual void EndedEarly(EEndedEarly how) { (void)how; }
    // Behind the run, whatever its end; `completed`: it was neither refused, cancelled nor failed.
    virtual void PublishAfterRun(bool completed) = 0;

    CTransferParameterList m_parameterList;
    std::vector<std::unique_ptr<CCommandIdentifier>> m_commands;
    ICommunication* m_communication;
    ICommonServices* m_commonServices;
    IDTMNotification* m_notification;
    IParameters* m_parameters;
    IVirtualMemory* m_rememberedStore = nullptr;
    IIdentificationService* m_identification;
    IDTMStatus* m_status;
    CPersistenceManager* m_persistenceManager;
    IContainerServices* m_containerServices;
    CTransferRequests m_requests;
    std::atomic<bool> m_endedWithWarning{false};
    std::atomic<bool> m_refusedDevice{false};

private:
    CDirectionTexts m_texts;
};

extern template class CTransferService<IUploadService>;
extern template class CTransferService<IDownloadService>;

class CUploadService : public CTransferService<IUploadService> {
public:
    explicit CUploadService(const CUpDownLoadEnvironment& environment);
    ~CUploadService() override;

    void SetInvokeId(const std::wstring& invokeId) override;
    bool HandleUnappliedData() override;

protected:
    // Takes the before image of store 1 (addressed by id; the selection is the worker's) and, when asked,
    // discards its unapplied edits.
    std::shared_ptr<CStoreSnapshot> TakeBeforeImage(bool discardEdits);
    // Puts store 1 back as it was at the request: images, the values' validity and entries.
    void RestoreBeforeImage(const CStoreSnapshot& before);
    void EmptyOptimizer();

    void RunStarts(CTransferRequest& request) override;
    // The values read are applied only at the end: a cancel that came after the last read still discards them.
    bool LateCancelStops() const override { return true; }
    void Completed() override;
    void EndedEarly(EEndedEarly how) override;
    void PublishAfterRun(bool completed) override;

    // The before image HandleUnappliedData took for the request SetInvokeId queues next; each request keeps its
    // own, so that a failing later request brings back what was discarded at its own request.
    std::mutex m_preparedLock;
    std::shared_ptr<CStoreSnapshot> m_preparedBefore;
    // The image the running upload restores when it applies nothing.
    std::shared_ptr<CStoreSnapshot> m_runBefore;
    // Store 1's applied image (what the data set holds) when the run started: a run that applies nothing
    // publishes only when its restore changed it.
    CBinaryBuffer m_appliedAtRunStart;
    IAuditTrailSink* m_auditTrailSink;
    bool m_nextPreparesAtRun = false;
};

class CHartUploadService : public CUploadService {
public:
    explicit CHartUploadService(const CUpDownLoadEnvironment& environment);
    ~CHartUploadService() override;
    bool PerformUploadFromDevice(bool& cancelled) override { return Run(cancelled); }

private:
    bool TransferParameters(int count, int total, const CTransferRequest& request) override;
};

class CDownloadService : public CTransferService<IDownloadService> {
public:
    explicit CDownloadService(const CUpDownLoadEnvironment& environment);
    ~CDownloadService() override;

    bool HandleUnappliedData() override;

    // The frame's user dialog, through which the user decides about unapplied edits; without one the answer is
    // "nobutton" and a download with unapplied edits is not queued.
    void SetUserDialog(IUserDialog* dialog) { m_dialog = dialog; }
    // The online consistency check, told when a download that ended early left the device holding values store
    // 2 does not show.
    void SetOnlineConsistencyService(IOnlineConsistencyService* consistency) { m_consistency = consistency; }
    // The ids the last download wrote into the device, in order: all of the list after a success, the ones
    // before the failure or cancel of a download that ended early.
    std::vector<int32_t> GetWrittenParameters();

protected:
    void RunStarts(CTransferRequest& request) override;
    void EndedEarly(EEndedEarly how) override;
    void PublishAfterRun(bool completed) override;
    void Written(int32_t parameterId);

private:
    // A download that ended early: the frame hears which parameters the device now holds, and store 2 counts as
    // not read from the device.
    void ReportEndedEarly();

    IUserDialog* m_dialog = nullptr;
    IOnlineConsistencyService* m_consistency = nullptr;
    std::mutex m_writtenLock;
    std::vector<int32_t> m_written;
};

class CHARTDownloadService : public CDownloadService {
public:
    explicit CHARTDownloadService(const CUpDownLoadEnvironment& environment);
    ~CHARTDownloadService() override;
    bool PerformDownloadToDevice(bool& cancelled) override { return Run(cancelled); }

private:
    bool TransferParameters(int count, int total, const CTransferRequest& request) override;
};

// trunc(position / total * 100), both steps in double precision.
int TransferPercent(int position, int total);
