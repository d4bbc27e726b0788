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
};

// The request queue both services share in form.
class CTransferRequests {
public:
    void Add(const std::wstring& invokeId, bool preparesAtRun);
    // The oldest queued request becomes the running one (an unnamed one when none was queued).
    std::shared_ptr<CTransferRequest> BeginRun();
    void EndRun();
    // Marks the running or queued requests with that id; false when none has it.
    bool Cancel(const std::wstring& invokeId);
    std::wstring LastInvokeId();

private:
    std::mutex m_lock;
    std::deque<std::shared_ptr<CTransferRequest>> m_queued;
    std::shared_ptr<CTransferRequest> m_running;
    std::wstring m_lastInvokeId;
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

class CUploadService : public IUploadService {
public:
    explicit CUploadService(const CUpDownLoadEnvironment& environment);
    ~CUploadService() override;

    void AddParameter(int32_t parameterId) override;
    void RemoveParameter(int32_t parameterId) override;
    void ClearParameters() override;
    void Cancel(const std::wstring& invokeId) override;
    void SetInvokeId(const std::wstring& invokeId) override;
    bool HandleUnappliedData() override;
    bool ContainsParameter(int32_t parameterId) override;
    virtual void PrepareLists() {}

    std::wstring GetInvokeId() { return m_requests.LastInvokeId(); }

protected:
    void ReportProgress(int percent);
    // Takes the before image of store 1 (addressed by id; the selection is the worker's) and, when asked,
    // discards its unapplied edits.
    void TakeBeforeImage(bool discardEdits);
    void RestoreBeforeImage();
    void EmptyOptimizer();

    CTransferParameterList m_parameterList;
    ICommunication* m_communication;
    ICommonServices* m_commonServices;
    IDTMNotification* m_notification;
    IParameters* m_parameters;
    CBinaryBuffer m_beforeWorking;
    CBinaryBuffer m_beforeMain;
    std::atomic<bool> m_beforeTaken{false}; // for the next run; each run uses (and ends) the image taken for it
    IVirtualMemory* m_rememberedStore = nullptr;
    IIdentificationService* m_identification;
    IDTMStatus* m_status;
    CPersistenceManager* m_persistenceManager;
    IAuditTrailSink* m_auditTrailSink;
    IContainerServices* m_containerServices;
    CTransferRequests m_requests;
    bool m_nextPreparesAtRun = false;
};

class CHartUploadService : public CUploadService {
public:
    explicit CHartUploadService(const CUpDownLoadEnvironment& environment);
    ~CHartUploadService() override;
    bool PerformUploadFromDevice(bool& cancelled) override;

private:
    void ProcessParameterList(int count, int total, const CTransferRequest& request);
    void ProcessCommandList(int count, int total);

    std::vector<std::unique_ptr<CCommandIdentifier>> m_readCommands;
};

class CDownloadService : public IDownloadService {
public:
    explicit CDownloadService(const CUpDownLoadEnvironment& environment);
    ~CDownloadService() override;

    void AddParameter(int32_t parameterId) override;
    void RemoveParameter(int32_t parameterId) override;
    void ClearParameters() override;
    void Cancel(const std::wstring& invokeId) override;
    void SetInvokeId(const std::wstring& invokeId) override;
    bool HandleUnappliedData() override;
    bool ContainsParameter(int32_t parameterId) override;
    virtual void PrepareLists() {}

    // The frame's user dialog, through which the user decides about unapplied edits; without one the answer is
    // "nobutton" and a download with unapplied edits is not queued.
    void SetUserDialog(IUserDialog* dialog) { m_dialog = dialog; }
    std::wstring GetInvokeId() { return m_requests.LastInvokeId(); }

protected:
    void ReportProgress(int percent);

    CTransferParameterList m_parameterList;
    ICommunication* m_communication;
    ICommonServices* m_commonServices;
    IParameters* m_parameters;
    IDTMNotification* m_notification;
    IVirtualMemory* m_rememberedStore = nullptr;
    IIdentificationService* m_identification;
    CPersistenceManager* m_persistenceManager;
    IDTMStatus* m_status;
    IContainerServices* m_containerServices;
    IUserDialog* m_dialog = nullptr;
    CTransferRequests m_requests;
};

class CHARTDownloadService : public CDownloadService {
public:
    explicit CHARTDownloadService(const CUpDownLoadEnvironment& environment);
    ~CHARTDownloadService() override;
    bool PerformDownloadToDevice(bool& cancelled) override;

private:
    void ProcessParameterList(int count, int total, const CTransferRequest& request);
    void ProcessCommandList(int count, int total);

    std::vector<std::unique_ptr<CCommandIdentifier>> m_writeCommands;
};

// trunc(position / total * 100), both steps in double precision.
int TransferPercent(int position, int total);
