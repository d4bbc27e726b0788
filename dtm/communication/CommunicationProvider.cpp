/*
 * Carries a DTM's requests to the frame's IFdtCommunication and matches the frame's later answers
 * to them. A request method checks the state under m_lock and files a record in m_pending where an
 * answer is expected, then calls the frame with the lock released. The frame answers through an
 * events object that lives on its own apartment thread, and the Handle methods move the record
 * from m_pending into m_responseBuffer, where WaitForResponse picks it up. Where both locks are
 * held, m_lock is taken before m_requestMapLock. Initialize must come before the requests;
 * Uninitialize ends the connection but leaves the events thread running, which the destructor
 * stops.
 */
#include "dtm/communication/CommunicationProvider.h"

#include <cstdint>
#include <cwctype>

#include "comkit/comkit.h"
#include "dtm/communication/CommunicationEventsProxy.h"
#include "dtm/core/DTMStateMachine.h"
#include "dtm/IDTMStatus.h"
#include "dtm/IFdtInterfaceAccess.h"
#include "fdt100.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/FdtEnumTexts.h"
#include "foundation/GIT.h"
#include "foundation/Logger.h"
#include "foundation/MessageLoopWait.h"
#include "foundation/ThreadRunner.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

// All four are milliseconds. With a sleep of 20 a round, the wait for the proxy's release makes at
// most about 500 rounds in its 10000.
const DWORD kEventsThreadReadyTimeout = 10000;
const DWORD kEventsThreadStopTimeout = 5000;
const DWORD kProxyReleaseTimeout = 10000;
const DWORD kProxyReleaseSleep = 20;

// Codes for BuildCommunicationErrorDocument: 1 when the frame aborts the connection (HandleAbort),
// 2 when a connection is lost without a document that says why (SetConnectionLost).
const long kCommunicationErrorAbort = 1;
const long kCommunicationErrorNoConnection = 2;

// Means "no connection" in both directions: in a connect answer it counts as a failed connect, and
// in an abort document it stands for a connect that has no reference yet.
const wchar_t* const kAllZeroReference = L"00000000-0000-0000-0000-000000000000";

// Being noreturn, it lets a guard such as "if (!frame) Raise(...)" stand without a return after
// it.
[[noreturn]] void Raise(const wchar_t* function, unsigned short code, const _bstr_t& details = _bstr_t(L"")) {
    throw CBaseException(KAVOR_LOCATION(function), code, details);
}

// The frame's call failed (549 with the result code) or was refused (567).
[[noreturn]] void RaiseCallOutcome(const wchar_t* function, HRESULT hr) {
    // The result code is looked at first, because the frame's VARIANT_BOOL says something only
    // when the call itself succeeded.
    if (FAILED(hr))
        Raise(function, ERR_COM_ERROR, CConversions::long_to_string(static_cast<long>(hr)));
    Raise(function, ERR_REQUEST_DENIED);
}

// Both parts are needed: S_OK with VARIANT_FALSE is a refusal. VARIANT_TRUE is -1, so a result of
// 1 does not count as accepted.
bool Accepted(HRESULT hr, VARIANT_BOOL result) { return SUCCEEDED(hr) && result == VARIANT_TRUE; }

// A text for the frame (a null BSTR is the empty text).
BSTR Arg(const _bstr_t& text) { return static_cast<wchar_t*>(text); }

}  // namespace

// The target gets this object as two plain pointers without a reference count, so the destructor
// has to detach it before the members go. No thread is started here; that waits for Initialize.
CCommunicationProvider::CCommunicationProvider()
    : m_initialized(false),
      m_eventsThread(nullptr),
      m_eventsThreadId(0),
      m_hartAccessLock(false),
      m_proxyCookie(0),
      m_connectionState(ConnectionState::Initial),
      m_cacheThread(0),
      m_status(nullptr),
      m_access(nullptr),
      m_communicationReference(L""),
      m_connectGivenUp(false),
      m_eventsTarget(std::make_shared<CEventsTarget>(this, this)) {}

// The order matters. StopEventsThread may come back after its time-out with the thread still at
// work, so the target is detached in either case before the members are torn down. Requests still
// pending are freed without waking a waiter.
CCommunicationProvider::~CCommunicationProvider() {
    StopEventsThread();
    // Waits for a call of the frame that the events thread may still be handling, and keeps every later one out.
    m_eventsTarget->Detach();
    ReleaseFrameCommunication();
    DeletePendingRequests();
}

// ------------------------------------------------------------------------------------------------------------
// Events thread

// What the events thread shares with the provider that started it. The thread holds it, never the provider:
// a thread that got ready too late for the provider (a loaded machine, a stalled COM start-up) runs on safely
// after the provider has gone.
struct CEventsThreadContext {
    CEventsThreadContext(const std::shared_ptr<CEventsTarget>& eventsTarget, const _bstr_t& logTag)
        : target(eventsTarget), tag(logTag), ready(true, false), loopEnded(true, false), cookie(0), abandoned(false) {}
    // Shared, so the target itself outlives the provider for a late thread; after Detach its
    // pointers are null and a forwarded call does nothing.
    std::shared_ptr<CEventsTarget> target;
    // Taken when the thread is started, so the thread can write its log entries without asking the
    // provider.
    _bstr_t tag;
    Threading::CEvent ready;
    // Set once the thread's loop has ended and its object is detached and out of the GIT: from then on the thread
    // only waits for the frame to let go of the object, and the provider no longer waits for it.
    Threading::CEvent loopEnded;
    // Written by the events thread and read by the provider. It stays 0 when the proxy could not
    // be created or registered, and GetEventsSink then answers an empty sink.
    std::atomic<DWORD> cookie;
    std::atomic<bool> abandoned;  // the provider stopped waiting for the thread to get ready
};

namespace {

// The events thread's work. Nothing may leave a thread function: every failure is logged here.
DWORD RunEventsThread(const std::shared_ptr<CEventsThreadContext>& context) {
    // Shared with the proxy. Once the thread has dropped its own reference, this flag is its only
    // way to learn that the proxy is gone.
    auto releaseStatus = std::make_shared<CReleaseStatus>();
    // A single-threaded apartment: calls from other apartments reach the proxy as messages, so
    // they run on this thread and only while it dispatches messages. The result is kept because
    // CoUninitialize may balance only a call that succeeded.
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the provider may post
    // These three live outside the first try block because the clean-up in the second one needs to
    // know how far the set-up came.
    comkit::ComPtr<comkit::Object<CCommunicationEventsProxy>> proxy;
    DWORD cookie = 0;
    bool registered = false;
    // A failure in this block is logged and the ready event is set all the same, so the provider
    // does not sit out its time-out. The flag registered then stays false and the message loop is
    // skipped.
    try {
        HRESULT hr = comkit::Object<CCommunicationEventsProxy>::Create(proxy);
        if (FAILED(hr))
            _com_issue_error(hr);
        // Before the registration: from the moment the proxy is in the GIT, others can reach it
        // and call it.
        proxy->Attach(context->target, releaseStatus);
        comkit::ComPtr<IFdtCommunicationEvents> events(static_cast<IFdtCommunicationEvents*>(proxy.Get()));
        // The GIT lets the provider's threads fetch a pointer that is valid in their own
        // apartment; the raw pointer may be used only on this thread.
        cookie = GetGIT()->RegisterInterface(events.Get(), __uuidof(IFdtCommunicationEvents));
        // Stored before ready is set, because StartEventsThread reads it as soon as its wait
        // returns.
        context->cookie = cookie;
        registered = true;
    }
    KAVOR_CATCH_LOG(context->tag, L"CCommunicationProvider::EventsThreadProc")
    context->ready.Set();

    try {
        if (registered) {
            // A provider that gave up on the thread set the flag before it posted its quit message.
            while (!context->abandoned && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
            // Detached before it is revoked, so a call that still comes in while the GIT lets go
            // ends in the proxy and does not reach the provider.
            proxy->Detach();
            GetGIT()->RevokeInterface(cookie);
        } else if (proxy) {
            proxy->Detach();
        } else {
            // Without this the loop below would run its full 10000 ms, as no proxy exists that
            // could set the flag.
            releaseStatus->SetReleased();  // there is no proxy to wait for
        }
        // The thread's own reference goes before the wait; otherwise the proxy could not be
        // destroyed while this thread waits for just that.
        proxy = nullptr;
        context->loopEnded.Set();

        // Waits for the frame to let go of the proxy, by the clock: on a loaded machine a round takes longer. Only
        // the frame can end this wait, so nobody waits for it: the thread holds its module and ends by itself.
        const DWORD start = ::GetTickCount();
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps: a start of
        // 0xFFFFFF00 and a count of 0x00000100 give 0x200, which is 512 ms. Messages are
        // dispatched in each round because a Release from another apartment arrives as one.
        while (!releaseStatus->IsReleased() && ::GetTickCount() - start < kProxyReleaseTimeout) {
            Threading::DispatchPendingMessages();
            ::Sleep(kProxyReleaseSleep);
        }
    }
    KAVOR_CATCH_LOG(context->tag, L"CCommunicationProvider::EventsThreadProc")
    if (SUCCEEDED(init))
        ::CoUninitialize();
    return 0;
}

}  // namespace

// Entry point of the thread. The parameter is a shared_ptr on the heap that StartEventsThread
// allocated, and from here on the thread owns it.
unsigned int __stdcall CCommunicationProvider::EventsThreadStart(void* parameter) {
    DWORD exitCode = 0;
    {
        // The inner scope frees the holder, and with it the thread's share of the context, before
        // the function returns; an exit code kept outside carries the result over.
        std::unique_ptr<std::shared_ptr<CEventsThreadContext>> context(
            static_cast<std::shared_ptr<CEventsThreadContext>*>(parameter));
        exitCode = RunEventsThread(*context);
    }
    return exitCode;
}

// Does nothing while a thread is held. As Uninitialize does not stop the thread, a later
// Initialize goes on with the same thread and the same cookie.
void CCommunicationProvider::StartEventsThread() {
    if (m_eventsThreadId != 0 || m_eventsThread != nullptr)
        return;
    // Tag() reads m_status, so Initialize must have stored the status before it calls this method.
    auto context = std::make_shared<CEventsThreadContext>(m_eventsTarget, Tag());
    // A thread parameter is one plain pointer, so a share of the context travels in a heap object.
    // The thread deletes it if it starts; if no thread came into being, it is deleted below.
    auto* parameter = new std::shared_ptr<CEventsThreadContext>(context);
    // Started holding its module, the thread keeps the COM server from unloading until it has ended, also when the
    // provider gave up waiting for it.
    const Threading::ThreadInfo thread =
        Threading::StartHoldingModule(&CCommunicationProvider::EventsThreadStart, parameter,
                                      L"the communication events thread of a DTM");
    if (!thread.IsValid()) {
        delete parameter;
        Raise(L"CCommunicationProvider::Initialize", ERR_THREAD_CREATION);
    }
    if (::WaitForSingleObject(context->ready.GetHandle(), kEventsThreadReadyTimeout) != WAIT_OBJECT_0) {
        // The thread is given up: it ends on its own once it gets going (the quit message waits in its
        // queue, or it sees the flag) and reaches nothing of this provider. A later Initialize starts a new one.
        context->abandoned = true;
        ::PostThreadMessageW(thread.id, WM_QUIT, 0, 0);
        ::CloseHandle(thread.handle);
        // The members are still unset here, so StopEventsThread finds nothing to wait for and the
        // next StartEventsThread passes its first check.
        Raise(L"CCommunicationProvider::Initialize", ERR_THREAD_CREATION);
    }
    // Stored only now that the thread has reported ready: the handle is closed by
    // StopEventsThread, and the context gives it the loopEnded event to wait on.
    m_eventsThread = thread.handle;
    m_eventsThreadId = thread.id;
    m_eventsContext = context;
    m_proxyCookie = context->cookie.load();
}

// Asks the thread to quit and waits a limited time for its loop to end. It gives no sign of a
// time-out, so the caller must not conclude that the thread has finished.
void CCommunicationProvider::StopEventsThread() {
    if (m_eventsThreadId == 0 || m_eventsThread == nullptr)
        return;
    // Cleared before the quit message goes out, so that GetEventsSink no longer looks up a cookie
    // the thread is about to revoke.
    m_proxyCookie = 0;
    ::PostThreadMessageW(m_eventsThreadId, WM_QUIT, 0, 0);
    // Up to the end of the thread's loop (or of the thread), not to the frame's release of the events object: a
    // frame that keeps it would hold this caller, the frame's own thread in its last Release, for nothing.
    HANDLE handles[2] = {m_eventsThread, m_eventsContext->loopEnded.GetHandle()};
    // Without the wait-for-all flag either handle ends the wait: the loop's end, or the end of a
    // thread that failed before it could set the event. In a single-threaded apartment this wait
    // also lets incoming COM calls through, which a plain wait would block. A time-out comes back
    // as RPC_S_CALLPENDING, itself a failure code; without the exception for it below, the
    // fallback would wait another 5000 ms, 10000 in all.
    DWORD index = 0;
    const HRESULT hr = ::CoWaitForMultipleHandles(COWAIT_ALERTABLE, kEventsThreadStopTimeout, 2, handles, &index);
    if (FAILED(hr) && hr != RPC_S_CALLPENDING)  // no apartment on this thread: a plain wait
        ::WaitForMultipleObjects(2, handles, FALSE, kEventsThreadStopTimeout);
    ::CloseHandle(m_eventsThread);
    // Clearing all three makes a second call return at once and lets StartEventsThread start
    // afresh.
    m_eventsThread = nullptr;
    m_eventsThreadId = 0;
    m_eventsContext = nullptr;
}

// ------------------------------------------------------------------------------------------------------------
// Internal operations

bool CCommunicationProvider::IsInitialized() {
    CAutoLock lock(&m_lock);
    return m_initialized;
}

// May be called with m_lock held, since the lock is re-entrant. The lock keeps Uninitialize from
// clearing m_status while the tag is made.
_bstr_t CCommunicationProvider::Tag() {
    CAutoLock lock(&m_lock);
    return TagOf(m_status);
}

// Attach takes over the reference that GetFdtCommunication returns, without another AddRef. The
// result is empty before Initialize has set m_access, so callers must test it.
comkit::ComPtr<IFdtCommunication> CCommunicationProvider::GetFrameCommunication() {
    comkit::ComPtr<IFdtCommunication> communication;
    if (m_access != nullptr)
        communication.Attach(m_access->GetFdtCommunication());
    return communication;
}

// Returns the events object as seen from the calling thread's apartment, which is the pointer the
// frame gets with a connect request. It is empty when the cookie is 0: no thread is running, or
// the registration failed.
comkit::ComPtr<IFdtCommunicationEvents> CCommunicationProvider::GetEventsSink() {
    comkit::ComPtr<IFdtCommunicationEvents> sink;
    const DWORD cookie = m_proxyCookie;
    if (cookie == 0)
        return sink;
    comkit::ComPtr<IUnknown> registered;
    // The pointer is held as IUnknown although the events interface was asked for; the typed
    // pointer comes from the QueryInterface below.
    registered.Attach(GetGIT()->GetInterface<IUnknown>(cookie, __uuidof(IFdtCommunicationEvents)));
    if (registered)
        registered.QueryInterface(&sink);
    return sink;
}

// Does nothing without a status, which is the case before Initialize and after Uninitialize. The
// callers change m_connectionState regardless.
void CCommunicationProvider::SetDtmState(std::int32_t state, const _bstr_t& details) {
    if (m_status != nullptr)
        m_status->SetState(static_cast<DtmState>(state), false, details);
}

// This and the next two methods set the DTM state first: if SetState throws, m_connectionState
// keeps its old value. Callers hold m_lock.
void CCommunicationProvider::SetGoingOnline() {
    SetDtmState(static_cast<std::int32_t>(DtmState::GoingOnline), L"");
    m_connectionState = ConnectionState::Connecting;
}

void CCommunicationProvider::SetOnline() {
    SetDtmState(static_cast<std::int32_t>(DtmState::Online), L"");
    m_connectionState = ConnectionState::Connected;
}

void CCommunicationProvider::SetGoingOffline() {
    SetDtmState(static_cast<std::int32_t>(DtmState::GoingOffline), L"");
    m_connectionState = ConnectionState::Disconnecting;
}

// Ends a connection, or a connect, in the orderly way: back to Initial with no reference. The
// local fields are cleared before the status is told, so they are reset even if SetState throws.
void CCommunicationProvider::ResetConnection() {
    m_connectionState = ConnectionState::Initial;
    m_communicationReference = L"";
    SetDtmState(static_cast<std::int32_t>(DtmState::CommunicationSet), L"");
}

// The counterpart of ResetConnection for a failure. Both lead the DTM to CommunicationSet, but
// here the connection ends in Disconnected and the state change carries a document with the
// reason: the one given, or one with error code 2 if the text is empty.
void CCommunicationProvider::SetConnectionLost(const _bstr_t& details) {
    m_connectionState = ConnectionState::Disconnected;
    m_communicationReference = L"";
    _bstr_t text = details;
    if (text.length() == 0)
        text = BuildCommunicationErrorDocument(kCommunicationErrorNoConnection, TagOf(m_status), L"", L"", L"");
    SetDtmState(static_cast<std::int32_t>(DtmState::CommunicationSet), text);
}

// Makes ids comparable without regard to case, so L"{AB-1F}" and L"{ab-1f}" name the same request.
// A null BSTR gives the empty key. Each lookup in m_pending and m_givenUpConnects has to go
// through this form.
std::wstring CCommunicationProvider::Key(const _bstr_t& invokeId) {
    const wchar_t* chars = static_cast<const wchar_t*>(invokeId);
    std::wstring key = chars == nullptr ? std::wstring() : std::wstring(chars, invokeId.length());
    for (wchar_t& c : key)
        c = static_cast<wchar_t>(std::towlower(c));
    return key;
}

// A second request with the same id replaces the first record and frees it; a waiter of the first
// is not told.
void CCommunicationProvider::AddPendingRequest(RequestKind kind, const _bstr_t& invokeId, bool keep) {
    std::unique_ptr<RequestItem> record(new RequestItem(kind, invokeId, keep));
    CAutoLock lock(&m_requestMapLock);
    m_pending[Key(invokeId)] = std::move(record);
}

// Finds the record for an answer. Null means that no such request is pending, which callers take
// as a duplicate or an unknown id. The caller owns what it gets.
std::unique_ptr<RequestItem> CCommunicationProvider::TakePendingRequest(const _bstr_t& invokeId, bool honourKeep) {
    CAutoLock lock(&m_requestMapLock);
    auto it = m_pending.find(Key(invokeId));
    if (it == m_pending.end())
        return nullptr;
    // A kept request expects more answers, so the caller gets a copy and the original stays in the
    // map. With honourKeep false a kept record is removed as well.
    if (honourKeep && it->second->IsKept())
        return std::unique_ptr<RequestItem>(new RequestItem(*it->second));
    std::unique_ptr<RequestItem> record = std::move(it->second);
    m_pending.erase(it);
    return record;
}

// Takes back a request that was refused or given up, including the state change it made: a connect
// returns to CommunicationSet, a disconnect to Online. The map's lock is already free again when
// m_lock is taken, which keeps the order of the two locks.
void CCommunicationProvider::RemovePendingRequest(const _bstr_t& invokeId) {
    std::unique_ptr<RequestItem> record = TakePendingRequest(invokeId, false);
    if (!record)
        return;
    CAutoLock lock(&m_lock);
    if (m_status == nullptr)
        return;
    // The state is undone only if it is still the one the request set. If an abort has meanwhile
    // moved the DTM from GoingOffline to CommunicationSet, it must not be put back to Online.
    const DtmState state = m_status->GetState();
    if (record->GetKind() == RequestKind::Connect && state == DtmState::GoingOnline)
        ResetConnection();
    else if (record->GetKind() == RequestKind::Disconnect && state == DtmState::GoingOffline)
        SetOnline();
}

// Chooses what an abort would have to name: the reference if there is one, the all-zero reference
// for a connect that is unanswered or was given up, and the empty text if there is nothing to end.
// Callers hold m_lock.
_bstr_t CCommunicationProvider::AbortDocumentOfConnection() {
    if (m_communicationReference.length() > 0)
        return BuildAbortDocument(m_communicationReference);
    if (m_connectionState == ConnectionState::Connecting || m_connectGivenUp)
        return BuildAbortDocument(kAllZeroReference);
    return _bstr_t(L"");
}

// Remembers a connect whose waiter has left, so that a late positive answer can be recognised and
// its connection ended. It does nothing if the request was answered meanwhile or was not a
// connect.
void CCommunicationProvider::NoteGivenUpConnect(const _bstr_t& invokeId) {
    {
        CAutoLock lock(&m_requestMapLock);
        auto it = m_pending.find(Key(invokeId));
        if (it == m_pending.end() || it->second->GetKind() != RequestKind::Connect)
            return;
        // The map's key is already in lower case, the form in which TakeConnectAnswerRequest looks
        // it up.
        m_givenUpConnects.insert(it->first);
    }
    CAutoLock lock(&m_lock);
    if (m_communicationReference.length() == 0)  // else answered meanwhile: the connection stays
        m_connectGivenUp = true;
}

// Three outcomes: a record that is still pending is returned, even if its wait was given up; no
// record but a noted id sets givenUp; neither means a duplicate or an unknown id. Erasing the note
// makes a second late answer count as a duplicate.
std::unique_ptr<RequestItem> CCommunicationProvider::TakeConnectAnswerRequest(const _bstr_t& invokeId,
                                                                              bool& givenUp) {
    const std::wstring key = Key(invokeId);
    CAutoLock lock(&m_requestMapLock);
    // An answer that comes before the given-up wait has removed its request is still the connect's own answer.
    const bool noted = m_givenUpConnects.erase(key) > 0;
    auto it = m_pending.find(key);
    givenUp = noted && it == m_pending.end();
    if (it == m_pending.end())
        return nullptr;
    std::unique_ptr<RequestItem> record = std::move(it->second);
    m_pending.erase(it);
    return record;
}

// Ends a connection that the frame opened after the provider had stopped waiting for it. Otherwise
// the frame would hold a connection that nobody here knows or uses.
void CCommunicationProvider::AbortLateConnection(const _bstr_t& response) {
    const wchar_t* const function = L"CCommunicationProvider::HandleConnectResponse2";
    _bstr_t reference(L"");
    if (ExtractCommunicationReference(response, reference))
        return;  // the connect failed: no connection to end
    comkit::ComPtr<IFdtCommunication> frame;
    {
        // The decision is made under the lock, but the abort is sent after it is released, so the
        // frame's OnAbort, which needs m_lock on the events thread, is not blocked by this call.
        CAutoLock lock(&m_lock);
        // Once Uninitialize has begun the channel is being let go: the provider no longer talks to it.
        if (!m_initialized)
            return;
        const wchar_t* current = static_cast<const wchar_t*>(m_communicationReference);
        if (current != nullptr && std::wstring(current) == static_cast<const wchar_t*>(reference))
            return;  // a frame that gave the current connection's reference again: that connection stays
        frame = GetFrameCommunication();
    }
    if (!frame)
        return;
    const _bstr_t abortDocument = BuildAbortDocument(reference);
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, Tag(), KAVOR_LOCATION(function), L"Abort Request", abortDocument);
    frame->Abort(Arg(abortDocument));
}

// Wakes the waiters with a record marked as failed. release() hands each record to the buffer and
// leaves null pointers in the map, which is why the map is cleared under the same lock.
void CCommunicationProvider::FailPendingRequests() {
    CAutoLock lock(&m_requestMapLock);
    for (auto& entry : m_pending) {
        entry.second->MarkFailed();
        m_responseBuffer.AddResponse(entry.second.release());
    }
    m_pending.clear();
}

// Unlike FailPendingRequests, this drops the records without telling a waiter.
void CCommunicationProvider::DeletePendingRequests() {
    CAutoLock lock(&m_requestMapLock);
    m_pending.clear();
}

// An unknown id answers false, so WaitForResponse then goes through its give-up steps, which find
// nothing to remove.
bool CCommunicationProvider::IsKeptRequest(const _bstr_t& invokeId) {
    CAutoLock lock(&m_requestMapLock);
    auto it = m_pending.find(Key(invokeId));
    return it != m_pending.end() && it->second->IsKept();
}

size_t CCommunicationProvider::GetPendingCount() {
    CAutoLock lock(&m_requestMapLock);
    return m_pending.size();
}

// ------------------------------------------------------------------------------------------------------------
// Lifecycle

void CCommunicationProvider::Initialize(IDTMStatus* status, IFdtInterfaceAccess* access) {
    try {
        if (status == nullptr)
            Raise(L"CCommunicationProvider::Initialize", ERR_INVALID_ARGUMENT, L"poDTMStatus == NULL");
        // One object may play both parts: without an explicit access object, the status is asked
        // whether it also implements IFdtInterfaceAccess.
        if (access == nullptr)
            access = dynamic_cast<IFdtInterfaceAccess*>(status);
        if (access == nullptr)
            Raise(L"CCommunicationProvider::Initialize", ERR_INVALID_ARGUMENT);
        {
            CAutoLock lock(&m_lock);
            m_status = status;
            m_access = access;
        }
        // Started without m_lock held and after the status is stored. If it throws, m_initialized
        // stays false and the requests go on answering ERR_NOT_INITIALIZED.
        StartEventsThread();
        // The buffer is opened before the flag is set, so the first request that gets through
        // already has a place for its answer.
        m_responseBuffer.SetEnabled(true);
        CAutoLock lock(&m_lock);
        m_initialized = true;
    }
    KAVOR_CATCH_RETHROW(L"CCommunicationProvider::Initialize")
}

_bstr_t CCommunicationProvider::BuildAbortDocument(const _bstr_t& communicationReference) {
    // The reference is the frame's text: it goes in as an attribute value, never into the markup.
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(
        L"<?xml version='1.0' ?><FDT>\t<Abort communicationReference='' /></FDT>", false, GetNullNamespaceManager());
    CXMLUtilities::SetAttributeValue(document, L"//Abort", L"communicationReference", communicationReference);
    return CXMLUtilities::GetXML(document);
}

void CCommunicationProvider::Uninitialize() {
    {
        // Clearing the flag first makes a second call return at once, turns new requests away and
        // keeps AbortLateConnection from talking to the frame during the steps below.
        CAutoLock lock(&m_lock);
        if (!m_initialized)
            return;
        m_initialized = false;
    }

    // A failing abort is logged and does not stop the clean-up after it.
    try {
        comkit::ComPtr<IFdtCommunication> frame;
        _bstr_t abortDocument;
        bool open = false;
        {
            CAutoLock lock(&m_lock);
            abortDocument = AbortDocumentOfConnection();
            m_connectGivenUp = false;
            // Noted before the abort, as the state may change during it. A connect that was given
            // up earlier has no reference and is no longer Connecting: it still gets an abort with
            // the all-zero reference, but open is false and the state is left alone.
            open = m_communicationReference.length() > 0 || m_connectionState == ConnectionState::Connecting;
            if (abortDocument.length() > 0) {
                // An unanswered connect's waiter is ended by the disabled buffer below, as before.
                if (m_communicationReference.length() > 0)
                    FailPendingRequests();
                frame = GetFrameCommunication();
            }
        }
        // The frame is called without the lock, since it may call back into the provider before
        // Abort returns.
        if (abortDocument.length() > 0) {
            if (frame)
                frame->Abort(Arg(abortDocument));
            if (open) {
                CAutoLock lock(&m_lock);
                ResetConnection();
            }
        }
    }
    KAVOR_CATCH_LOG(Tag(), L"CCommunicationProvider::Uninitialize")

    m_responseBuffer.SetEnabled(false);
    // Follows the closing of the buffer, so that it empties a buffer that has already been
    // disabled.
    ClearPendingRequests();
    {
        // An answer to a connect from before this point counts as unknown, also after a later
        // Initialize.
        CAutoLock lock(&m_requestMapLock);
        m_givenUpConnects.clear();
    }
    {
        // The status goes only now because ResetConnection and the log tag above still needed it.
        // The request methods use m_status without a null test: it is set before m_initialized
        // becomes true and cleared after that flag is false.
        CAutoLock lock(&m_lock);
        m_status = nullptr;
    }
    ReleaseFrameCommunication();
}

CResponseBuffer& CCommunicationProvider::GetResponseBuffer() { return m_responseBuffer; }

// ------------------------------------------------------------------------------------------------------------
// Requests

void CCommunicationProvider::ConnectRequest(const _bstr_t& invokeId, const _bstr_t& protocolId,
                                            const _bstr_t& request) {
    const wchar_t* const function = L"CCommunicationProvider::ConnectRequest";
    // The pointer is fetched under the lock but used outside it. That holds for the other requests
    // too: the events thread needs m_lock to handle an answer that may arrive before the frame's
    // call returns.
    comkit::ComPtr<IFdtCommunication> frame;
    {
        CAutoLock lock(&m_lock);
        if (!m_initialized)
            Raise(function, ERR_NOT_INITIALIZED);
        m_status->VerifyCondition(DtmCondition::IFdtCommunication_ConnectRequest);
        if (m_communicationReference.length() > 0)
            Raise(function, ERR_ALREADY_CONNECTED);
        frame = GetFrameCommunication();
        if (!frame)
            Raise(function, ERR_INVALID_COMMUNICATION_POINTER);
        // State and record must be in place before the frame is called. An answer that found no
        // record would be dropped and its waiter would run into the time-out.
        SetGoingOnline();
        AddPendingRequest(RequestKind::Connect, invokeId, false);
    }
    comkit::ComPtr<IFdtCommunicationEvents> sink = GetEventsSink();
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, Tag(), KAVOR_LOCATION(function), L"Connect Request", request);
    VARIANT_BOOL result = VARIANT_FALSE;
    const HRESULT hr = frame->ConnectRequest(sink.Get(), Arg(invokeId), Arg(protocolId), Arg(request), &result);

    // Acceptance means only that the frame took the request; the connection stands once
    // HandleConnectResponse2 has stored a reference. On refusal, the empty text below makes
    // SetConnectionLost build the document with error code 2.
    CAutoLock lock(&m_lock);
    if (Accepted(hr, result))
        return;
    // The record goes without the reset to CommunicationSet that removing a pending connect makes: the
    // state change carries the noConnection document instead.
    TakePendingRequest(invokeId, false);
    SetConnectionLost(L"");
    RaiseCallOutcome(function, hr);
}

void CCommunicationProvider::DisconnectRequest(const _bstr_t& invokeId, const _bstr_t& request) {
    const wchar_t* const function = L"CCommunicationProvider::DisconnectRequest";
    comkit::ComPtr<IFdtCommunication> frame;
    {
        CAutoLock lock(&m_lock);
        if (!m_initialized)
            Raise(function, ERR_NOT_INITIALIZED);
        m_status->VerifyCondition(DtmCondition::IFdtCommunication_DisconnectRequest);
        // Without a reference there is no connection to end; an unanswered connect is ended by
        // Abort or Uninitialize instead.
        if (m_communicationReference.length() == 0)
            Raise(function, ERR_INVALID_COMMUNICATION_REFERENCE);
        frame = GetFrameCommunication();
        if (!frame)
            Raise(function, ERR_INVALID_COMMUNICATION_POINTER);
        SetGoingOffline();
        AddPendingRequest(RequestKind::Disconnect, invokeId, false);
    }
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, Tag(), KAVOR_LOCATION(function), L"Disconnect Request", request);
    VARIANT_BOOL result = VARIANT_FALSE;
    const HRESULT hr = frame->DisconnectRequest(Arg(invokeId), Arg(request), &result);

    CAutoLock lock(&m_lock);
    if (Accepted(hr, result))
        return;
    // Normally this already restores Online. The check after it covers a DTM state that was no
    // longer GoingOffline, so the provider does not stay in Disconnecting after a refusal.
    RemovePendingRequest(invokeId);
    if (m_connectionState == ConnectionState::Disconnecting)
        SetOnline();
    RaiseCallOutcome(function, hr);
}

void CCommunicationProvider::TransactionRequest(const _bstr_t& invokeId, const _bstr_t& request, bool keep) {
    const wchar_t* const function = L"CCommunicationProvider::TransactionRequest";
    comkit::ComPtr<IFdtCommunication> frame;
    {
        CAutoLock lock(&m_lock);
        if (!m_initialized)
            Raise(function, ERR_NOT_INITIALIZED);
        m_status->VerifyCondition(DtmCondition::IFdtCommunication_TransactionRequest);
        if (m_communicationReference.length() == 0)
            Raise(function, ERR_INVALID_COMMUNICATION_REFERENCE);
        frame = GetFrameCommunication();
        if (!frame)
            Raise(function, ERR_INVALID_COMMUNICATION_POINTER);
        // With keep set, one request can receive several answers, since each takes a copy of the
        // record. Transactions leave the connection state as it is.
        AddPendingRequest(RequestKind::Transaction, invokeId, keep);
    }
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, Tag(), KAVOR_LOCATION(function), L"Transaction Request", request);
    VARIANT_BOOL result = VARIANT_FALSE;
    const HRESULT hr = frame->TransactionRequest(Arg(invokeId), Arg(request), &result);
    if (Accepted(hr, result))
        return;
    // For a transaction this just drops the record, a kept one included.
    RemovePendingRequest(invokeId);
    RaiseCallOutcome(function, hr);
}

// Needs no reference, so it also serves a connect that is still unanswered. The document comes
// from the caller and is passed on as it is.
void CCommunicationProvider::Abort(const _bstr_t& abortDocument) {
    const wchar_t* const function = L"CCommunicationProvider::Abort";
    comkit::ComPtr<IFdtCommunication> frame;
    {
        CAutoLock lock(&m_lock);
        if (!m_initialized)
            Raise(function, ERR_NOT_INITIALIZED);
        m_status->VerifyCondition(DtmCondition::IFdtCommunication_Abort);
        frame = GetFrameCommunication();
        if (!frame)
            Raise(function, ERR_INVALID_COMMUNICATION_POINTER);
        // Waiters are released before the frame is called, so they do not depend on how long its
        // Abort takes.
        FailPendingRequests();
    }
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, Tag(), KAVOR_LOCATION(function), L"Abort Request", abortDocument);
    frame->Abort(Arg(abortDocument));
    CAutoLock lock(&m_lock);
    ResetConnection();
}

_bstr_t CCommunicationProvider::GetSupportedProtocols() {
    const wchar_t* const function = L"CCommunicationProvider::GetSupportedProtocols";
    IDTMStatus* status = nullptr;
    {
        CAutoLock lock(&m_lock);
        if (!m_initialized)
            Raise(function, ERR_NOT_INITIALIZED);
        status = m_status;
    }
    status->VerifyCondition(DtmCondition::IFdtCommunication_GetSupportedProtocols);
    comkit::ComPtr<IFdtCommunication> frame = GetFrameCommunication();
    if (!frame)
        Raise(function, ERR_INVALID_COMMUNICATION_POINTER);
    BSTR protocols = nullptr;
    const HRESULT hr = frame->GetSupportedProtocols(&protocols);
    // Takes ownership of the frame's BSTR without copying it. This stands before the check of hr,
    // so the text is freed on the raising path as well.
    _bstr_t result(protocols, false);
    if (FAILED(hr))
        Raise(function, ERR_COM_ERROR, CConversions::long_to_string(static_cast<long>(hr)));
    return result;
}

// One body for the three sequence calls. NAME serves as the method here, as the frame's method
// and, turned into a wide text, as the log location: SequenceBegin gives
// L"CCommunicationProvider::SequenceBegin". No record is filed, as the frame's result is the whole
// answer.
#define KAVOR_SEQUENCE_OPERATION(NAME, CONDITION)                                                             \
    void CCommunicationProvider::NAME(const _bstr_t& sequence) {                                              \
        const wchar_t* const function = L"CCommunicationProvider::" L## #NAME;                                \
        comkit::ComPtr<IFdtCommunication> frame;                                                              \
        {                                                                                                     \
            CAutoLock lock(&m_lock);                                                                          \
            if (!m_initialized)                                                                               \
                Raise(function, ERR_NOT_INITIALIZED);                                                         \
            m_status->VerifyCondition(CONDITION);                                                             \
            if (m_communicationReference.length() == 0)                                                       \
                Raise(function, ERR_INVALID_COMMUNICATION_REFERENCE);                                         \
            frame = GetFrameCommunication();                                                                  \
            if (!frame)                                                                                       \
                Raise(function, ERR_INVALID_COMMUNICATION_POINTER);                                           \
        }                                                                                                     \
        VARIANT_BOOL result = VARIANT_FALSE;                                                                  \
        const HRESULT hr = frame->NAME(Arg(sequence), &result);                                               \
        if (!Accepted(hr, result))                                                                            \
            RaiseCallOutcome(function, hr);                                                                   \
    }

KAVOR_SEQUENCE_OPERATION(SequenceBegin, DtmCondition::IFdtCommunication_SequenceBegin)
KAVOR_SEQUENCE_OPERATION(SequenceStart, DtmCondition::IFdtCommunication_SequenceStart)
KAVOR_SEQUENCE_OPERATION(SequenceEnd, DtmCondition::IFdtCommunication_SequenceEnd)
#undef KAVOR_SEQUENCE_OPERATION

void CCommunicationProvider::ClearPendingRequests() {
    // In this order, an answer that was matched and stored just before the map was emptied is
    // cleared as well.
    DeletePendingRequests();
    m_responseBuffer.Clear();
}

// Goes by the DTM's own state, not by m_connectionState.
bool CCommunicationProvider::IsOnline() {
    CAutoLock lock(&m_lock);
    return m_initialized && m_status != nullptr && m_status->GetState() == DtmState::Online;
}

_bstr_t CCommunicationProvider::GetCommunicationReference() {
    CAutoLock lock(&m_lock);
    // Built from the characters, so the caller gets a text of its own; copying the _bstr_t would
    // share its reference-counted data with the member.
    return m_communicationReference.length() > 0 ? _bstr_t(static_cast<const wchar_t*>(m_communicationReference))
                                                 : _bstr_t(L"");
}

ResponseWaitResult CCommunicationProvider::WaitForResponse(const _bstr_t& invokeId, RequestItem& record,
                                                           DWORD timeout) {
    // The caller's record serves first as the search pattern, with this id and any kind, and then
    // receives the answer.
    record.SetInvokeId(invokeId);
    record.SetKind(RequestKind::Any);
    ResponseWaitResult result = m_responseBuffer.WaitForResponse(record, timeout);
    // A wait that ended without its answer (time-out, or the thread's WM_QUIT) gives its request up. An
    // answer that came in between the end of the wait and this point is still the answer.
    const bool givenUp = result == ResponseWaitResult::TimedOut ||
                         (result == ResponseWaitResult::Cancelled && m_responseBuffer.IsEnabled());
    // Cancelled with a disabled buffer means Uninitialize, which cleans up by itself. A kept
    // request stays pending after a time-out because further answers may come.
    if (givenUp && invokeId.length() > 0 && !IsKeptRequest(invokeId)) {
        OnWaitEndedWithoutAnswer(invokeId);
        // Must precede the removal: it looks the request up to see that it is a connect. The other
        // way round, the late answer would pass for a duplicate and its connection would stay open
        // at the frame.
        NoteGivenUpConnect(invokeId);
        RemovePendingRequest(invokeId);
        // Example: the wait ends after 5000 ms, and before the removal the events thread takes the
        // record and stores the answer. The removal then finds nothing, TakeStored finds the
        // answer, and the caller gets Received instead of TimedOut.
        RequestItem late(RequestKind::Any, invokeId, false);
        if (m_responseBuffer.TakeStored(late)) {
            late.CopyTo(record);
            result = ResponseWaitResult::Received;
        }
    }
    return result;
}

SchemaVersion CCommunicationProvider::GetFrameSchemaVersion() {
    CAutoLock lock(&m_lock);
    return m_frameSchemaVersion;
}

ConnectionState CCommunicationProvider::GetConnectionState() {
    CAutoLock lock(&m_lock);
    return m_connectionState;
}

// Separate from m_lock and held across calls, so one user can keep the channel for a series of
// requests. Each successful call needs a ReleaseOwnership.
bool CCommunicationProvider::ObtainOwnership(DWORD timeout) { return m_hartAccessLock.Lock(timeout); }

void CCommunicationProvider::ReleaseOwnership() { m_hartAccessLock.Unlock(); }

// Keeps a reference together with the id of the thread that fetched it; ReleaseFrameCommunication
// needs the id to decide whether it may release the pointer.
void CCommunicationProvider::CacheFrameCommunication() {
    comkit::ComPtr<IFdtCommunication> communication = GetFrameCommunication();
    CAutoLock lock(&m_lock);
    m_cachedCommunication = communication;
    m_cacheThread = ::GetCurrentThreadId();
}

void CCommunicationProvider::ReleaseFrameCommunication() {
    comkit::ComPtr<IFdtCommunication> cached;
    bool ownThread = false;
    {
        // The pointer is moved out under the lock and released after it, so the Release does not
        // run with m_lock held. A second call finds neither pointer nor thread id and returns.
        CAutoLock lock(&m_lock);
        if (!m_cachedCommunication && m_cacheThread == 0)
            return;
        cached = std::move(m_cachedCommunication);
        ownThread = m_cacheThread == ::GetCurrentThreadId();
        m_cacheThread = 0;
    }
    // The reference belongs to the apartment of the thread that cached it; on another thread it is let go
    // without a call into that apartment.
    if (!ownThread)
        cached.Detach();
    cached = nullptr;
}

// ------------------------------------------------------------------------------------------------------------
// Answers of the frame (events thread)

void CCommunicationProvider::ReceiveAbort(const _bstr_t& communicationReference) {
    // The Receive methods are the border to the frame's call: an exception is logged here and goes
    // no further. An abort has no request record to be matched with, so it is checked against the
    // flag instead.
    try {
        if (IsInitialized())
            HandleAbort(communicationReference);
    }
    KAVOR_CATCH_LOG(Tag(), L"")
}

void CCommunicationProvider::ReceiveConnectResponse(const _bstr_t& invokeId, const _bstr_t& response) {
    try {
        // Needs no check of the flag: Uninitialize empties the map, and an answer without a record
        // changes neither the connection state nor the buffer.
        HandleConnectResponse(invokeId, response);
    }
    KAVOR_CATCH_LOG(Tag(), L"")
}

void CCommunicationProvider::ReceiveDisconnectResponse(const _bstr_t& invokeId, const _bstr_t& response) {
    try {
        HandleDisconnectResponse(invokeId, response);
    }
    KAVOR_CATCH_LOG(Tag(), L"")
}

void CCommunicationProvider::ReceiveTransactionResponse(const _bstr_t& invokeId, const _bstr_t& response) {
    try {
        HandleTransactionResponse(invokeId, response);
    }
    KAVOR_CATCH_LOG(Tag(), L"")
}

void CCommunicationProvider::ReceiveConnectResponse2(const _bstr_t& invokeId, const _bstr_t& connectResponse,
                                                     const _bstr_t& response) {
    try {
        HandleConnectResponse2(invokeId, connectResponse, response);
    }
    KAVOR_CATCH_LOG(Tag(), L"")
}

// Compares the references exactly, case included, with null read as empty. While a connect is
// unanswered the current reference is empty, so an abort with an empty reference ends that
// connect.
void CCommunicationProvider::HandleAbort(const _bstr_t& communicationReference) {
    CAutoLock lock(&m_lock);
    const wchar_t* given = static_cast<const wchar_t*>(communicationReference);
    const wchar_t* current = static_cast<const wchar_t*>(m_communicationReference);
    if (std::wstring(given ? given : L"") != std::wstring(current ? current : L""))
        return;  // another connection's abort
    // State and records change under one hold of m_lock, so a waiter that wakes and asks for the
    // connection state finds Disconnected.
    SetConnectionLost(BuildCommunicationErrorDocument(kCommunicationErrorAbort, TagOf(m_status), L"", L"", L""));
    FailPendingRequests();
}

// Stands in for the version document that the older callback does not deliver; through it, the
// frame's version becomes 0.0.0.0.
_bstr_t CCommunicationProvider::DefaultConnectResponseDocument() {
    return _bstr_t(
        L"<?xml version='1.0'?>\t\t  <FDT xmlns='x-schema:FDTConnectResponseSchema.xml' "
        L"xmlns:dtmInfo='x-schema:DTMInformationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml' "
        L"xmlns:appId='x-schema:FDTApplicationIdSchema.xml'>\t\t\t\t<ParentVersion>\t\t\t\t\t"
        L"<dtmInfo:FDTVersion major='0' minor='0' release='0' build='0' />\t\t\t\t</ParentVersion>\t\t  </FDT>");
}

void CCommunicationProvider::HandleConnectResponse(const _bstr_t& invokeId, const _bstr_t& response) {
    // Both callbacks take the same path from here, so the matching of requests and the state
    // changes exist once.
    HandleConnectResponse2(invokeId, DefaultConnectResponseDocument(), response);
}

void CCommunicationProvider::HandleConnectResponse2(const _bstr_t& invokeId, const _bstr_t& connectResponse,
                                                    const _bstr_t& response) {
    // The frame's version: all four numbers or none. A document that cannot be read keeps the version the
    // provider had and does not keep the connect from being completed below.
    try {
        CNamespaceManager namespaces;
        // The XPath below uses the prefix dtmInfo, which has to be bound to the schema's namespace
        // whatever prefix the document itself uses.
        namespaces.AddNamespace(L"dtmInfo", L"x-schema:DTMInformationSchema.xml");
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(connectResponse, false, namespaces);
        const wchar_t* const names[4] = {L"major", L"minor", L"release", L"build"};
        // Collected here first and stored after the loop: if the third number is refused, the
        // first two have not touched the old version. For example, 2147483647 passes while
        // 2147483648 throws.
        unsigned long numbers[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            const _bstr_t text = CXMLUtilities::GetAttributeValue(document, L"//dtmInfo:FDTVersion", names[i], false);
            numbers[i] = CConversions::to_ulong(static_cast<const wchar_t*>(text) ? static_cast<const wchar_t*>(text)
                                                                                   : L"",
                                                10);
            // The version keeps signed 32-bit numbers: a larger one is refused, not wrapped to a negative one.
            if (numbers[i] > static_cast<unsigned long>(INT32_MAX))
                throw CBaseException(KAVOR_LOCATION(L"CCommunicationProvider::HandleConnectResponse2"),
                                     ERR_SCHEMA_VERSION, text);
        }
        CAutoLock lock(&m_lock);
        m_frameSchemaVersion.Set(static_cast<std::int32_t>(numbers[0]), static_cast<std::int32_t>(numbers[1]),
                                 static_cast<std::int32_t>(numbers[2]), static_cast<std::int32_t>(numbers[3]));
    }
    KAVOR_CATCH_LOG(Tag(), L"CCommunicationProvider::HandleConnectResponse2")

    bool givenUp = false;
    // Taking the record out of the map makes this the only handling of the answer: a repeated
    // callback finds no record and changes nothing.
    std::unique_ptr<RequestItem> record = TakeConnectAnswerRequest(invokeId, givenUp);
    if (!record) {
        if (givenUp)
            AbortLateConnection(response);
        return;  // a duplicate, or the answer of a request never sent
    }
    {
        CAutoLock lock(&m_lock);
        _bstr_t reference(L"");
        // True means there is no usable reference, so the connect failed, and the frame's response
        // itself goes out as the details of the state change.
        if (ExtractCommunicationReference(response, reference)) {
            SetConnectionLost(response);
        } else {
            // Stored before SetOnline, so whoever reacts to the Online state already finds the
            // reference.
            m_communicationReference = reference;
            SetOnline();
        }
    }
    // The answer is handed over last. A waiter that wakes finds the state Online and the reference
    // in place and can send a transaction at once.
    record->SetResponse(response);
    m_responseBuffer.AddResponse(record.release());
}

// Returns true when the response yields no connection: no reference, the all-zero one, or a
// document that cannot be read. Only on false does reference hold a value. The attribute is looked
// for without a prefix first, then with the prefix fftypes.
bool CCommunicationProvider::ExtractCommunicationReference(const _bstr_t& response, _bstr_t& reference) {
    reference = L"";
    try {
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(response, false, GetNullNamespaceManager());
        _bstr_t found = CXMLUtilities::GetNodeValue(document, L"//@communicationReference", false);
        if (found.length() == 0)
            found = CXMLUtilities::GetNodeValue(document, L"//@fftypes:communicationReference", false);
        if (found.length() > 0 && std::wstring(static_cast<const wchar_t*>(found)) != kAllZeroReference) {
            reference = found;
            return false;
        }
    }
    KAVOR_CATCH_LOG(Tag(), L"CCommunicationProvider::ExtractCommunicationReference")
    return true;
}

// A response that cannot be read counts as an error, so the connection is not taken as ended on
// the strength of it.
bool CCommunicationProvider::HasCommunicationError(const _bstr_t& response) {
    try {
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(response, false, GetNullNamespaceManager());
        return CXMLUtilities::GetNodeValue(document, L"//@communicationError", false).length() > 0;
    }
    KAVOR_CATCH_LOG(Tag(), L"CCommunicationProvider::HasCommunicationError")
    return true;
}

void CCommunicationProvider::HandleDisconnectResponse(const _bstr_t& invokeId, const _bstr_t& response) {
    std::unique_ptr<RequestItem> record = TakePendingRequest(invokeId, false);
    if (!record)
        return;
    const bool communicationError = HasCommunicationError(response);
    {
        // Without an error the connection is over. With one it still stands and goes back to
        // Online, but only from Disconnecting: if an abort ended it meanwhile, that result
        // remains. As with a connect, the state is settled before the waiter gets the answer.
        CAutoLock lock(&m_lock);
        if (!communicationError)
            ResetConnection();
        else if (m_connectionState == ConnectionState::Disconnecting)
            SetOnline();
    }
    record->SetResponse(response);
    m_responseBuffer.AddResponse(record.release());
}

void CCommunicationProvider::HandleTransactionResponse(const _bstr_t& invokeId, const _bstr_t& response) {
    // For a kept request this is a copy, so setting the response leaves the pending original
    // unanswered and ready for the next one.
    std::unique_ptr<RequestItem> record = TakePendingRequest(invokeId, true);
    if (!record)
        return;
    record->SetResponse(response);
    m_responseBuffer.AddResponse(record.release());
}
