// The device DTM core's communication set-up and shutdown: SetCommunication prepares the provider and the HART
// access and starts the command worker; PrepareToReleaseCommunication is refused while a method that cannot be
// cancelled runs, else the shutdown thread empties the queue, closes the connection, releases the frame's
// interface, stops the worker and the events thread and signals the frame; PrepareToRelease and the teardown stop
// what still runs.
//
// One shutdown at a time: a second PrepareToReleaseCommunication while one runs is answered TRUE and the running
// thread sends the one signal; once that thread has signalled, the communication is prepared already and the
// request is signalled at once. SetCommunication, PrepareToRelease and the teardown first wait, serving calls, for a
// running shutdown thread, but never for one that is inside its signal: the frame may call them from its handler of
// that signal, which the thread waits for.
//
// A shutdown (the shutdown thread, the teardown) does not wait for a device that does not answer: it cancels the
// worker's waits for the frame's answers, so that the running request ends at once as failed (UpdateDeviceWaits
// says which waits end).

#include "kavor/DTMCoreImpl.h"

#include <objbase.h>

#include <thread>

#include "DeviceModel/DeviceModel.h"
#include "comkit/comkit.h"
#include "dtm/core/OperationFrame.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/LanguageSupport.h"
#include "foundation/Logger.h"
#include "foundation/MessageLoopWait.h"
#include "foundation/ProgressTicker.h"
#include "foundation/ThreadRunner.h"
#include "fdt100.h"

namespace {

// How often a stop asks a running method again to end.
const DWORD kMethodCancelRepeatMs = 100;

template <class Work>
void RunLogged(const _bstr_t& tag, const wchar_t* function, Work&& work) {
    try {
        work();
    }
    KAVOR_CATCH_LOG(tag, function)
}

}  // namespace

bool CDTMCoreImpl::Callback_SetCommunication() {
    JoinShutdownThread();
    try {
        m_identityState = 0;
        StopDeviceWaits(DeviceWaitStop::None);
        IDeviceModel* model = RunningDeviceModel();
        if (model != nullptr)
            if (IOnlineConsistencyService* consistency = model->GetOnlineConsistencyService())
                consistency->SetInconsistent();
        m_communicationProvider.Initialize(this, this);
        m_communicationProvider.GetResponseBuffer().SetPumpMessages(m_dispatchMessageOnWaitForResponse);
        m_hartAccess.SetCommunicationProvider(&m_communicationProvider);
        m_hartAccess.SetConnectParameters(m_tag.Get(), m_slaveAddressInfo.GetSlaveAddress(), _bstr_t(L""));
        ResetCommunicationOptimizer();
        m_methodsBarred = false;
        // Without a worker, or without the binding of the frame's interface first in its queue, the DTM cannot
        // talk to its device: the set-up has failed.
        if (!StartWorker())
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::Callback_SetCommunication"), ERR_NOT_INITIALIZED,
                                 L"The DTM is shutting down");
        CommandRequest* bind = new CommandRequest(CommandRequest::BindCommunication, L"");
        if (!QueueRequestFirst(bind)) {
            delete bind;
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::Callback_SetCommunication"), ERR_NOT_INITIALIZED,
                                 L"The request queue refused the binding of the frame's communication");
        }
        return true;
    }
    KAVOR_CATCH_LOG(GetTag(), L"CDTMCoreImpl::Callback_SetCommunication")
    RunLogged(GetTag(), L"CDTMCoreImpl::Callback_SetCommunication", [&] { m_communicationProvider.Uninitialize(); });
    return false;
}

bool CDTMCoreImpl::Callback_PrepareToReleaseCommunication(bool& signalsLater) {
    signalsLater = false;
    std::lock_guard<std::mutex> lock(m_shutdownLock);
    if (m_shutdownThread.IsValid()) {
        if (!m_shutdownThread.HasEnded()) {
            // A shutdown runs: it sends the one signal, or, when it has sent it already, the caller signals now.
            signalsLater = !m_shutdownSignalled;
            return true;
        }
        m_shutdownThread.Reset();
    }
    IDeviceModel* model = RunningDeviceModel();
    IOperations* operations = model != nullptr ? model->GetOperations() : nullptr;
    if (operations != nullptr && operations->IsMethodRunning() && !operations->HasNoPendingAbort()) {
        SignalError(GetLanguageText(L"METHOD_CANNOT_CANCEL"));
        return false;
    }
    // The thread holds the DTM's COM object for its life: the frame may drop the DTM meanwhile.
    IDtm* held = GetComObject();
    if (held != nullptr)
        held->AddRef();
    // The thread may outlive every wait for it (see JoinShutdownThread): it holds its module to its very end.
    m_shutdownHeld = held;
    m_shutdownStep = nullptr;
    const Threading::ThreadInfo thread =
        Threading::CThreadRunner<CDTMCoreImpl>::RunHoldingModule(this, &CDTMCoreImpl::ShutdownThread,
                                                                 L"the shutdown thread of a DTM");
    if (!thread.IsValid()) {
        m_shutdownHeld = nullptr;
        if (held != nullptr)
            held->Release();
        throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::Callback_PrepareToReleaseCommunication"),
                             ERR_NOT_INITIALIZED, L"The shutdown thread could not be started");
    }
    m_shutdownThread = Threading::SharedThread(thread);
    m_shutdownSignalled = false;
    signalsLater = true;
    return true;
}

unsigned int CDTMCoreImpl::ShutdownThread() {
    IDtm* held = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_shutdownLock);
        held = m_shutdownHeld;
        m_shutdownHeld = nullptr;
    }
    const bool com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    comkit::ComPtr<IUnknown> signalCarrier;
    RunShutdown(signalCarrier);
    // Once the work and everything it made (the ticker, whose sink is the DTM) have ended: this may be the DTM's
    // final release, whose teardown runs on the DTM's own thread.
    if (held != nullptr) {
        m_shutdownStep = L"the release of the DTM";
        ReleaseOnOwnThread(held);
    }
    // The object may be gone from here on. The frame's events interface that carried the signal goes after the
    // DTM: its release is a call into the frame's apartment, which a frame that let go of the DTM inside the
    // signal need not serve any more, and Wine can wait for it for ever. The DTM has ended or ends without this
    // thread (it is let go once it has signalled); only this thread, holding the module, stays with the release.
    signalCarrier = nullptr;
    if (com)
        ::CoUninitialize();
    // Only the runner's end follows, which gives the module back.
    return 0;
}

void CDTMCoreImpl::RunShutdown(comkit::ComPtr<IUnknown>& signalCarrier) {
    const _bstr_t tag = GetTag();
    const wchar_t* const where = L"CDTMCoreImpl::ShutdownThread";
    CProgressTickerImpl ticker;
    m_shutdownStep = L"the start of the progress ticker";
    RunLogged(tag, where, [&] {
        ticker.Initialize(this, nullptr, true);
        ticker.RunProgress(500L, static_cast<short>(10), GetLanguageText(L"DTMCOREIMPL_SHUTDOWN_THREAD"));
    });
    m_methodsBarred = true;
    // A request waiting for the device ends now, as failed.
    StopDeviceWaits(DeviceWaitStop::AllButClose);
    m_shutdownStep = L"the flush of the waiting requests";
    RunLogged(tag, where, [&] { FlushRequests(); });
    RunLogged(tag, where, [&] {
        for (const std::int32_t type : {CommandRequest::CloseConnection, CommandRequest::ReleaseCommunication}) {
            CommandRequest* request = new CommandRequest(type, L"");
            if (!QueueRequest(request))
                delete request;
        }
    });
    m_shutdownStep = L"the stop of the command worker";
    RunLogged(tag, where, [&] { StopQueueEndingMethods(false); });
    m_shutdownStep = L"the provider's uninitialisation";
    RunLogged(tag, where, [&] { m_communicationProvider.Uninitialize(); });
    m_shutdownStep = L"the stop of the progress ticker";
    RunLogged(tag, where, [&] {
        ticker.StopProgress(true);
        ticker.Terminate();
    });
    {
        std::lock_guard<std::mutex> lock(m_shutdownLock);
        m_shutdownSignalled = true;
    }
    m_shutdownStep = L"the signal to the frame";
    RunLogged(tag, where, [&] { SignalPreparedToReleaseCommunication(signalCarrier); });
}

bool CDTMCoreImpl::Callback_PrepareToRelease() {
    m_shuttingDown = true;
    JoinShutdownThread();
    StopWorker(true);
    return true;
}

void CDTMCoreImpl::Terminate() {
    m_shuttingDown = true;
    StopDeviceWaits(DeviceWaitStop::All);
    JoinShutdownThread();
    StopWorker(true);
    RunLogged(GetTag(), L"CDTMCoreImpl::Terminate", [&] { m_communicationProvider.Uninitialize(); });
    CDTMBase::Terminate();
}

void CDTMCoreImpl::StopWorker(bool pump) {
    if (!m_requestQueue.IsRunning())
        return;
    // From the flush on no further method starts; a running one is asked to end (it may wait for a page
    // answer that will not come).
    m_methodsBarred = true;
    RunLogged(GetTag(), L"CDTMCoreImpl::StopWorker", [&] { FlushRequests(); });
    StopQueueEndingMethods(pump);
}

void CDTMCoreImpl::StopQueueEndingMethods(bool pump) {
    // A method whose request the worker took just before methods were barred may start only after a running one
    // was looked for, and would then wait for its page for ever, and the stop with it: until the worker has
    // ended, a running method is asked to end again.
    const _bstr_t tag = GetTag();
    HANDLE stopped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread canceller;
    if (stopped != nullptr)
        canceller = std::thread([this, tag, stopped] {
            do
                RunLogged(tag, L"CDTMCoreImpl::StopQueueEndingMethods", [&] { CancelRunningMethod(); });
            while (::WaitForSingleObject(stopped, kMethodCancelRepeatMs) == WAIT_TIMEOUT);
        });
    else
        RunLogged(tag, L"CDTMCoreImpl::StopQueueEndingMethods", [&] { CancelRunningMethod(); });
    m_requestQueue.Stop(pump);
    if (stopped != nullptr) {
        ::SetEvent(stopped);
        canceller.join();
        ::CloseHandle(stopped);
    }
}

void CDTMCoreImpl::CancelRunningMethod() {
    IDeviceModel* model = RunningDeviceModel();
    IOperations* operations = model != nullptr ? model->GetOperations() : nullptr;
    if (operations != nullptr && operations->IsMethodRunning())
        operations->CancelMethod();
}

void CDTMCoreImpl::JoinShutdownThread() {
    Threading::SharedThread thread;
    bool signalled = false;
    {
        std::lock_guard<std::mutex> lock(m_shutdownLock);
        thread = m_shutdownThread;
        signalled = m_shutdownSignalled;
    }
    if (!thread.IsValid())
        return;
    // Signalled, its work is done; it only tells the frame, which may be calling from inside that handler: the
    // thread is inside a call the caller is in, and waiting for it would wait for the caller itself. Such a thread
    // (and the shutdown thread itself) is let go: it ends on its own, holding the DTM's COM object and its module.
    Threading::ThreadWait wait;
    wait.servingCalls = true;
    const _bstr_t tag = GetTag();
    wait.what =
        L"the shutdown thread of " + std::wstring(tag.length() != 0 ? static_cast<const wchar_t*>(tag) : L"the DTM");
    wait.doing = [this] {
        const wchar_t* step = m_shutdownStep;
        return std::wstring(step != nullptr ? step : L"");
    };
    Threading::JoinThread(thread, wait, signalled);
    std::lock_guard<std::mutex> lock(m_shutdownLock);
    if (m_shutdownThread == thread)
        m_shutdownThread.Reset();
}

void CDTMCoreImpl::StopDeviceWaits(DeviceWaitStop stop) {
    std::lock_guard<std::mutex> lock(m_deviceWaitLock);
    // Only a new SetCommunication lifts a stop; a later shutdown never undoes the teardown's.
    if (stop == DeviceWaitStop::None || stop > m_deviceWaitStop)
        m_deviceWaitStop = stop;
    UpdateDeviceWaits();
}

void CDTMCoreImpl::SetClosingConnection(bool closing) {
    std::lock_guard<std::mutex> lock(m_deviceWaitLock);
    m_closingConnection = closing;
    UpdateDeviceWaits();
}

void CDTMCoreImpl::SetRunningTransfer(const std::wstring& invokeId) {
    std::lock_guard<std::mutex> lock(m_deviceWaitLock);
    m_runningTransfer = invokeId;
    m_cancelledTransfer.clear();
    UpdateDeviceWaits();
}

void CDTMCoreImpl::CancelTransferWaits(const std::wstring& invokeId) {
    std::lock_guard<std::mutex> lock(m_deviceWaitLock);
    // Only the running transfer's waits: a queued one is stopped by its service before it talks to the device.
    if (invokeId.empty() || invokeId != m_runningTransfer)
        return;
    m_cancelledTransfer = invokeId;
    UpdateDeviceWaits();
}

void CDTMCoreImpl::UpdateDeviceWaits() {
    bool cancelled = false;
    switch (m_deviceWaitStop) {
    case DeviceWaitStop::All:
        cancelled = true;
        break;
    case DeviceWaitStop::AllButClose:
        cancelled = !m_closingConnection;
        break;
    case DeviceWaitStop::None:
        break;
    }
    if (!m_runningTransfer.empty() && m_runningTransfer == m_cancelledTransfer)
        cancelled = true;
    m_communicationProvider.GetResponseBuffer().SetWaitsCancelled(cancelled);
}

void CDTMCoreImpl::ResetCommunicationOptimizer() {
    IDeviceModel* model = RunningDeviceModel();
    ICommunication* communication = model != nullptr ? model->GetCommunicationService() : nullptr;
    if (communication == nullptr)
        return;
    if (ICommunicationOptimizer* optimizer = communication->GetCommunicationOptimizer())
        optimizer->Clear();
}
