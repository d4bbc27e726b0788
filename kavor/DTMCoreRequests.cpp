// The device DTM core's request queue and command worker: producers queue requests at the head or the tail, the
// worker runs them one at a time through ExecuteCommandRequest, and waiting requests are removed by predicate.
// Also the worker-side requests that need nothing of the device model: binding and releasing the frame's
// communication interface, closing the connection and publishing the data set.

#include "kavor/DTMCoreImpl.h"

#include "dtm/core/OperationFrame.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/GIT.h"
#include "foundation/Logger.h"

bool CDTMCoreImpl::QueueRequest(CommandRequest* request) {
    return request != nullptr && m_requestQueue.AddItem(request);
}

bool CDTMCoreImpl::QueueRequestFirst(CommandRequest* request) {
    return request != nullptr && m_requestQueue.AddItemAtHead(request);
}

bool CDTMCoreImpl::StartWorker() {
    if (m_shuttingDown)
        return false;
    if (!m_requestQueue.IsRunning()) {
        const _bstr_t tag = GetTag();
        m_requestQueue.SetStopReport(
            L"the command worker of " + std::wstring(tag.length() != 0 ? static_cast<const wchar_t*>(tag) : L"the DTM"),
            &DescribeCommandRequest);
        m_requestQueue.Start(this, &CDTMCoreImpl::ExecuteCommandRequest);
    }
    return true;
}

unsigned long CDTMCoreImpl::RemoveRequests(const Threading::CPredicateBase<CommandRequest>& predicate) {
    return m_requestQueue.RemoveItems(predicate);
}

unsigned long CDTMCoreImpl::FlushRequests() {
    CFlushPredicate flush;
    const unsigned long removed = m_requestQueue.RemoveItems(flush);
    // Outside the queue's locks: an ending talks to the frame and the controls.
    for (const CommandRequest& request : flush.Removed()) {
        try {
            EndUnrunRequest(request);
        }
        KAVOR_CATCH_LOG(GetTag(), L"CDTMCoreImpl::FlushRequests")
    }
    return removed;
}

void CDTMCoreImpl::ExecuteCommandRequest(CommandRequest* request) {
    if (request == nullptr)
        return;
    // Every handler runs under the ladder: nothing may end the worker thread (and with it the process). The frame's
    // interfaces the request uses are fetched from the global interface table once and released at its end.
    try {
        CGIT::RequestCache frameInterfaces;
        RunCommandRequest(*request);
    }
    KAVOR_CATCH_LOG(GetTag(), L"CDTMCoreImpl::ExecuteCommandRequest")
}

void CDTMCoreImpl::RunCommandRequest(CommandRequest& request) {
    switch (request.type) {
    case CommandRequest::Upload:
        UploadParameters(request);
        break;
    case CommandRequest::Download:
        DownloadParameters(request);
        break;
    case CommandRequest::EditSession:
        ExecuteManageEditSession(request);
        break;
    case CommandRequest::Print:
        HandlePrintRequest(request);
        break;
    case CommandRequest::Method:
        if (m_methodsBarred)
            EndUnrunRequest(request);
        else
            ExecuteMethodRequest(request.data, request.caller);
        break;
    case CommandRequest::BindCommunication:
        m_communicationProvider.CacheFrameCommunication();
        break;
    case CommandRequest::ReleaseCommunication:
        m_communicationProvider.ReleaseFrameCommunication();
        break;
    case CommandRequest::CloseConnection:
        SetClosingConnection(true);
        CloseConnection();
        SetClosingConnection(false);
        break;
    case CommandRequest::PublishDataSet:
        PublishChangedDataSet();
        break;
    default:
        break;  // 2 and unknown types: nothing to do
    }
}

void CDTMCoreImpl::EndUnrunRequest(const CommandRequest& request) {
    switch (request.type) {
    case CommandRequest::Upload:
    case CommandRequest::Download:
        EndUnrunTransfer(request);
        break;
    default:
        EndUnrunUserInterfaceRequest(request);
        break;
    }
}

void CDTMCoreImpl::CloseConnection() {
    bool failed = false;
    try {
        if (m_hartAccess.IsConnected())
            m_hartAccess.Disconnect();
    } catch (...) {
        LogCaughtException(GetTag(), KAVOR_LOCATION(L"CDTMCoreImpl::CloseConnection"));
        failed = true;
    }
    if (!failed)
        return;
    try {
        m_hartAccess.Abort();
    }
    KAVOR_CATCH_LOG(GetTag(), L"CDTMCoreImpl::CloseConnection")
}

void CDTMCoreImpl::PublishChangedDataSet() {
    // A tag received from the device is told to the frame here, on the worker, outside the HART command lock
    // under which the value arrived.
    if (m_tagChangePending.exchange(false))
        SignalParameterChanged();
    LockPublishUnlockSequence();
}
