/*
 * Tracks the ActiveX controls that are open for a DTM and carries update notifications and open or
 * close requests between them, the DTM and the frame's container services. Registering a control
 * puts it in the global interface table, and the list keeps only the cookie. A notification is
 * queued with that cookie, and a worker thread fetches the control by it and calls UpdateUI. Close
 * requests run on short-lived threads, counted so that the manager can wait for them.
 * m_controlLock guards the list and the state flags. Initialize must come before notifications can
 * run, and Shutdown before the container services go away.
 */
#include "dtm/functions/UIManager.h"

#include <htmlhelp.h>

#include <memory>
#include <vector>

#include "dtm/functions/Function.h"
#include "dtm/IContainerServices.h"
#include "dtm/IDTMNotification.h"
#include "fdt100.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/GIT.h"
#include "foundation/Logger.h"
#include "foundation/MessageLoopWait.h"
#include "foundation/StringUtilities.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "lumaro_satellite.h"

namespace {

// Upper limits, in milliseconds, for waits on the calling thread: a control that does not close or
// a worker that does not pause must not hold up the frame for longer.
const DWORD kCloseAllWaitMs = 100;
const DWORD kPauseWaitMs = 100;
const DWORD kPollMs = 10;

// The unsigned subtraction stays right when the tick count wraps: start 0xFFFFFFF0 and now 0x10
// give 0x20, so 32 ms. Exactly the limit does not count as elapsed.
bool MoreThanElapsed(DWORD start, DWORD limit) { return ::GetTickCount() - start > limit; }

void LogTrace(const wchar_t* function, const wchar_t* message) {
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, _bstr_t(L""), KAVOR_LOCATION(function), _bstr_t(message),
                     _bstr_t(L""));
}

// Ends the ProgID of a control that is registered for one particular function; IsRegisteredUnder
// then compares the function id as well.
const wchar_t kFunctionIdSuffix[] = L"=FunctionId";

}  // namespace

// _RegisteredUserControl -----------------------------------------------------------------------------------

_RegisteredUserControl::_RegisteredUserControl() : m_cookie(0), m_invokeId(L""), m_progId(L"") {}

// Does not revoke the cookie: whoever deletes the record does that first, as DestroyControl and
// the manager's destructor do.
_RegisteredUserControl::~_RegisteredUserControl() {}

void _RegisteredUserControl::Initialize(const _bstr_t& progId, const _bstr_t& invokeId, IUnknown* control) {
    try {
        m_progId = progId;
        m_invokeId = invokeId;
        // Only a control with IDtmActiveXControl is registered (as before), but it goes into the table as IUnknown:
        // the standard marshaller's, cheap on the control's (the frame's) thread. Its own faces are asked of it
        // where it is fetched, and the type-library marshaller's proxy and stub (the costly part under Wine) are
        // made then, on the notification thread.
        IDtmActiveXControl* face = nullptr;
        // A null control and one without the interface end in the same registration error, so the
        // caller gets no half-filled record.
        if (control == nullptr ||
            FAILED(control->QueryInterface(__uuidof(IDtmActiveXControl), reinterpret_cast<void**>(&face))) ||
            face == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CGIT::RegisterInterface"), ERR_GIT_REGISTRATION, _bstr_t(L""));
        try {
            m_cookie = CGIT::GetInstance().RegisterInterface(face, IID_IUnknown);
        } catch (...) {
            // The reference from QueryInterface is needed only for the registration, so it is
            // given back on the failing path as well as on the normal one.
            face->Release();
            throw;
        }
        face->Release();
    }
    KAVOR_CATCH_RETHROW(L"_RegisteredUserControl::Initialize")
}

// _Notification --------------------------------------------------------------------------------------------

_Notification::_Notification(DWORD cookie, std::int32_t code, const _bstr_t& data)
    : m_cookie(cookie), m_data(data), m_code(code) {}

// Runs on the notification thread. Holding a cookie instead of a pointer lets each notification
// fetch an interface that is valid in this thread's apartment.
void _Notification::Execute() {
    // The control is in the table as IUnknown: its update face is fetched directly (a control without it gets
    // nothing).
    IUpdateUI* update = CGIT::GetInstance().GetInterface<IUpdateUI>(m_cookie, __uuidof(IUpdateUI));
    if (update == nullptr)
        return;
    const _variant_t data(m_data);
    update->UpdateUI(m_code, data);
    update->Release();
}

// CDecoupledCloseCount -------------------------------------------------------------------------------------

CDecoupledCloseCount::CDecoupledCloseCount()
    : m_idle(::CreateEventW(nullptr, TRUE, TRUE, nullptr)), m_running(0), m_closed(false) {}

// The event may be null when its creation failed, which the other methods allow for too.
CDecoupledCloseCount::~CDecoupledCloseCount() {
    if (m_idle != nullptr)
        ::CloseHandle(m_idle);
}

// Claims a place for one close request. Each true must be matched by exactly one Leave. Without an
// event nothing could wait for the request, so it is refused just as after closing.
bool CDecoupledCloseCount::Enter() {
    CAutoLock lock(&m_lock);
    if (m_closed || m_idle == nullptr)
        return false;
    // Only the step from 0 to 1 resets the event; it is set again when the last request leaves.
    // With two requests running, the first Leave takes the count from 2 to 1 and the event stays
    // unset.
    if (m_running++ == 0)
        ::ResetEvent(m_idle);
    return true;
}

void CDecoupledCloseCount::Leave() {
    CAutoLock lock(&m_lock);
    if (m_running > 0 && --m_running == 0)
        ::SetEvent(m_idle);
}

// Closes for good: Enter refuses from here on, so the count can only fall and the wait must end
// once the running requests are gone.
void CDecoupledCloseCount::CloseAndWait() {
    {
        // The lock is released before the wait, because Leave needs it to set the event.
        CAutoLock lock(&m_lock);
        m_closed = true;
    }
    if (m_idle == nullptr)
        return;
    // A WM_QUIT ends the dispatching wait early (it stays queued); the requests are still waited for.
    if (!Threading::WaitForObjectWithMessageLoop(m_idle, INFINITE))
        ::WaitForSingleObject(m_idle, INFINITE);
}

long CDecoupledCloseCount::Running() {
    CAutoLock lock(&m_lock);
    return m_running;
}

// _CloseActiveXRequestFunctionObject ----------------------------------------------------------------------

_CloseActiveXRequestFunctionObject::_CloseActiveXRequestFunctionObject(const _bstr_t& invokeId,
                                                                       IContainerServices* containerServices,
                                                                       std::shared_ptr<CDecoupledCloseCount> count)
    : m_invokeId(invokeId), m_containerServices(containerServices), m_count(std::move(count)) {}

// Leaving here rather than in Execute covers every end of the request: finished, failed, or
// deleted because no thread started. The shared pointer keeps the count alive even if the manager
// has gone.
_CloseActiveXRequestFunctionObject::~_CloseActiveXRequestFunctionObject() {
    if (m_count)
        m_count->Leave();
}

void _CloseActiveXRequestFunctionObject::Execute() {
    if (m_containerServices != nullptr)
        m_containerServices->CloseActiveXRequest(m_invokeId, false);
}

// CUIManager -----------------------------------------------------------------------------------------------

CUIManager::CUIManager()
    : m_containerServices(nullptr), m_owner(nullptr),
      m_notifications(true, Threading::CWorkerQueue<CUIManager, _Notification>::SingleThreaded), m_shutDown(false),
      m_queueRunning(false), m_closeRequests(std::make_shared<CDecoupledCloseCount>()) {}

// Stops the worker and waits for close requests before the records go, as both may still be using
// them or the services. Controls left in the list are dropped without telling the owner. No
// exception may leave a destructor.
CUIManager::~CUIManager() {
    try {
        StopNotifications();
        m_closeRequests->CloseAndWait();
        CAutoLock lock(&m_controlLock);
        for (_RegisteredUserControl* control : m_controls) {
            CGIT::GetInstance().RevokeInterface(control->m_cookie);
            delete control;
        }
        m_controls.clear();
    } catch (...) {
    }
}

void CUIManager::Initialize(IContainerServices* containerServices, IDTMNotification* owner) {
    m_containerServices = containerServices;
    m_owner = owner;
    m_notifications.SetStopReport(L"the notification worker of a DTM's user interface", nullptr);
    // The worker calls ExecuteNotification on this object, so the pointers are set beforehand.
    // m_queueRunning follows only after the start, so that PauseNotifications never waits for a
    // queue that is not running.
    m_notifications.Start(this, &CUIManager::ExecuteNotification);
    CAutoLock lock(&m_controlLock);
    m_queueRunning = true;
}

void CUIManager::RegisterActiveXControl(const _bstr_t& progId, const _bstr_t& invokeId, IUnknown* control) {
    std::unique_ptr<_RegisteredUserControl> record(new _RegisteredUserControl());
    record->Initialize(progId, invokeId, control);
    {
        CAutoLock lock(&m_controlLock);
        // The record stays with the unique_ptr until the list has taken it, so a failing push_back
        // does not leak it.
        m_controls.push_back(record.get());
        record.release();
    }
    // The owner is signalled outside the lock, so whatever it calls back into is not blocked by
    // this thread's hold on the list.
    if (m_owner != nullptr)
        m_owner->SignalFunctionChanged();
}

// The order matters: once the record is off the list no new notification can be queued for it,
// then the waiting ones are removed, and only then is the control destroyed. An unknown invoke id
// is ignored.
void CUIManager::UnregisterActiveXControl(const _bstr_t& invokeId) {
    _RegisteredUserControl* control = nullptr;
    {
        CAutoLock lock(&m_controlLock);
        for (auto it = m_controls.begin(); it != m_controls.end(); ++it) {
            if (CStringUtilities::IsEqual((*it)->m_invokeId, invokeId, true)) {
                control = *it;
                m_controls.erase(it);
                break;
            }
        }
    }
    if (control == nullptr)
        return;
    RemoveNotifications(control->m_cookie);
    DestroyControl(control);
    bool shutDown;
    {
        CAutoLock lock(&m_controlLock);
        shutDown = m_shutDown;
    }
    // During shutdown the owner is no longer told that its functions changed.
    if (!shutDown && m_owner != nullptr)
        m_owner->SignalFunctionChanged();
}

// Notifies the first matching control only; NotifyControls reaches each match. The lock is held
// until the notification is queued, so the record cannot be deleted in between. FindControl takes
// the same lock again on this thread.
void CUIManager::NotifyControl(const _bstr_t& progId, std::int32_t code, const _bstr_t& data) {
    CAutoLock lock(&m_controlLock);
    if (m_shutDown)
        return;
    // The -1 stands for no particular function, so a control registered with the function id
    // suffix is not found by its plain ProgID here.
    _RegisteredUserControl* control = FindControl(progId, -1);
    if (control != nullptr)
        QueueNotification(control->m_cookie, code, data);
}

void CUIManager::NotifyControls(const _bstr_t& progId, std::int32_t code, const _bstr_t& data) {
    CAutoLock lock(&m_controlLock);
    if (m_shutDown)
        return;
    for (_RegisteredUserControl* control : m_controls) {
        try {
            if (IsRegisteredUnder(control, progId, -1))
                QueueNotification(control->m_cookie, code, data);
        }
        // Caught inside the loop, so a failure for one control does not keep the others from being
        // notified.
        KAVOR_CATCH_LOG(_bstr_t(L""), L"CUIManager::NotifyControls")
    }
}

void CUIManager::NotifyAllControls(std::int32_t code, const _bstr_t& data) {
    CAutoLock lock(&m_controlLock);
    if (m_shutDown)
        return;
    for (_RegisteredUserControl* control : m_controls)
        QueueNotification(control->m_cookie, code, data);
}

bool CUIManager::IsControlOpen(const _bstr_t& progId, std::int32_t functionId) {
    return FindControl(progId, functionId) != nullptr;
}

bool CUIManager::HasOpenControls() {
    CAutoLock lock(&m_controlLock);
    return !m_controls.empty();
}

// Returns at once; true means only that a thread was started, not that the control has closed.
// That shows later, when it is unregistered.
bool CUIManager::CloseActiveXRequest(const _bstr_t& invokeId) {
    if (m_containerServices == nullptr)
        return false;
    if (!m_closeRequests->Enter())
        return false;  // shut down: the container services may be gone before the thread runs
    _CloseActiveXRequestFunctionObject* request = nullptr;
    try {
        request = new _CloseActiveXRequestFunctionObject(invokeId, m_containerServices, m_closeRequests);
    } catch (...) {
        // No request object exists to call Leave in its destructor, so the place taken by Enter is
        // given back here.
        m_closeRequests->Leave();
        return false;
    }
    // Invoke owns the request from here on. If no thread starts it deletes it, and the destructor
    // gives the place back.
    return CInvokeDecoupler().Invoke(request);
}

// Asks the frame to open the function's control by sending a function-call document. Any failure,
// a null function included, is logged and reported as false.
bool CUIManager::OpenActiveXRequest(IFunction* function) {
    try {
        if (function == nullptr)
            _com_issue_error(E_POINTER);
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(
            _bstr_t(L"<?xml version='1.0'?>"
                    L"<FDT xmlns='x-schema:DTMFunctionCallSchema.xml' xmlns:func='x-schema:DTMFunctionsSchema.xml' "
                    L"xmlns:appId='x-schema:FDTApplicationIdSchema.xml' "
                    L"xmlns:ops='x-schema:FDTOperationPhaseSchema.xml' >"
                    L"<FDTFunctionCall func:functionId='0' />"
                    L"</FDT>"),
            false, GetFdtCommonNamespaceManager());
        IXMLDOMNodePtr attribute;
        HRESULT hr = document->selectSingleNode(_bstr_t(L"//@func:functionId"), &attribute);
        // A query without a match is a success code with a null node, so both are tested; the
        // missing node becomes E_FAIL.
        if (FAILED(hr) || attribute == nullptr)
            _com_issue_error(FAILED(hr) ? hr : E_FAIL);
        // Replaces the placeholder 0 from the text above: for function 12 the attribute becomes
        // func:functionId='12'.
        hr = attribute->put_nodeValue(_variant_t(static_cast<long>(function->GetFunctionId())));
        if (FAILED(hr))
            _com_issue_error(hr);
        if (m_containerServices == nullptr)
            return false;
        return m_containerServices->OpenActiveXRequest(CXMLUtilities::GetXML(document));
    }
    KAVOR_CATCH_LOG(_bstr_t(L""), L"CUIManager::OpenActiveXRequest")
    return false;
}

void CUIManager::CloseAll() {
    // The ids are copied so that the services are called without the lock; controls that
    // unregister meanwhile can then change the list freely.
    std::vector<_bstr_t> invokeIds;
    {
        CAutoLock lock(&m_controlLock);
        for (_RegisteredUserControl* control : m_controls)
            invokeIds.push_back(control->m_invokeId);
    }
    if (invokeIds.empty()) {
        LogTrace(L"CUIManager::CloseAll", L"No ActiveX control is left open!");
        return;
    }
    for (const _bstr_t& invokeId : invokeIds) {
        try {
            if (m_containerServices != nullptr)
                m_containerServices->CloseActiveXRequest(invokeId, false);
        }
        KAVOR_CATCH_LOG(_bstr_t(L""), L"CUIManager::CloseAll")
    }
    const DWORD start = ::GetTickCount();
    // Controls living on this thread can close only while its messages are dispatched. The loop
    // ends when the list is empty or the limit has passed, so controls may still be open
    // afterwards.
    while (HasOpenControls() && !MoreThanElapsed(start, kCloseAllWaitMs)) {
        Threading::DispatchPendingMessages();
        ::Sleep(kPollMs);
    }
}

// Only the first call does the work. The flag goes up first, so that no notification is queued
// while the controls are being closed; the worker stops last.
void CUIManager::Shutdown() {
    {
        CAutoLock lock(&m_controlLock);
        if (m_shutDown)
            return;
        m_shutDown = true;
    }
    RemoveNotifications(0);
    CloseAll();
    // Close requests already running use the container services, which go away with the DTM.
    m_closeRequests->CloseAndWait();
    StopNotifications();
}

// With the suffix, ProgID and function id must both match: progId "A.B" and functionId 12 match
// only "A.B.12=FunctionId". Without it the function id is ignored.
bool CUIManager::IsRegisteredUnder(_RegisteredUserControl* control, const _bstr_t& progId, std::int32_t functionId) {
    if (CStringUtilities::EndsWith(control->m_progId, _bstr_t(kFunctionIdSuffix))) {
        const _bstr_t wanted =
            progId + _bstr_t(L".") + CConversions::int_to_string(functionId) + _bstr_t(kFunctionIdSuffix);
        return CStringUtilities::IsEqual(control->m_progId, wanted, false);
    }
    return CStringUtilities::IsEqual(control->m_progId, progId, false);
}

// The record is safe to use only while the caller holds m_controlLock itself, as NotifyControl
// does; IsControlOpen merely tests for null.
_RegisteredUserControl* CUIManager::FindControl(const _bstr_t& progId, std::int32_t functionId) {
    CAutoLock lock(&m_controlLock);
    for (_RegisteredUserControl* control : m_controls) {
        try {
            if (IsRegisteredUnder(control, progId, functionId))
                return control;
        }
        KAVOR_CATCH_LOG(_bstr_t(L""), L"CUIManager::FindControl")
    }
    return nullptr;
}

void CUIManager::QueueNotification(DWORD cookie, std::int32_t code, const _bstr_t& data) {
    _Notification* notification = new _Notification(cookie, code, data);
    // A queue that refuses the item does not take it over, so it is deleted here.
    if (!m_notifications.AddItem(notification))
        delete notification;
}

void CUIManager::RemoveNotifications(DWORD cookie) {
    CAutoLock lock(&m_controlLock);
    // When the last control has left the list, the predicate gets 0 instead of its cookie, the
    // same value that Shutdown passes.
    m_notifications.RemoveItems(PredicateRemoveNotification(m_controls.empty() ? 0 : cookie));
}

// Expects a record that is already off the list. The worker is paused so that it does not start on
// another notification while the cookie is revoked.
void CUIManager::DestroyControl(_RegisteredUserControl* control) {
    PauseNotifications(true);
    _bstr_t invokeId(L"");
    try {
        // Copied first, because the record is deleted before the owner is told which invocation
        // has closed.
        invokeId = control->m_invokeId;
        CGIT::GetInstance().RevokeInterface(control->m_cookie);
        control->m_cookie = 0;
        delete control;
    }
    KAVOR_CATCH_LOG(_bstr_t(L""), L"CUIManager::DestroyControl")
    ResumeNotifications();
    if (m_owner != nullptr)
        m_owner->SingalApplicationClosed(invokeId);
    LogTrace(L"CUIManager::DestroyControl", L"ActiveX is released");
}

// With wait, returns when the worker has paused or the limit has passed, so callers cannot take
// the pause for granted.
void CUIManager::PauseNotifications(bool wait) {
    bool running;
    {
        CAutoLock lock(&m_controlLock);
        running = m_queueRunning;
    }
    if (!running)
        return;
    m_notifications.Pause();
    if (!wait)
        return;
    // The notification thread may be inside a call to a control of this thread: serve it until the thread
    // pauses. A WM_QUIT stays queued for the frame's loop and ends the waits at once: poll then.
    const DWORD start = ::GetTickCount();
    const HANDLE paused = m_notifications.GetPausedHandle();
    while (!m_notifications.IsPaused() && !MoreThanElapsed(start, kPauseWaitMs)) {
        const DWORD left = kPauseWaitMs - (::GetTickCount() - start);
        if (Threading::WaitForObjectsWithMessageLoop(1, &paused, false, left) == WAIT_FAILED)
            ::Sleep(kPollMs);
    }
}

void CUIManager::ResumeNotifications() { m_notifications.Resume(); }

// Called by the worker for each item. Errors end here, so that one failing control does not stop
// the notifications for the rest.
void CUIManager::ExecuteNotification(_Notification* item) {
    try {
        if (item != nullptr)
            item->Execute();
    }
    KAVOR_CATCH_LOG(_bstr_t(L""), L"CUIManager::ExecuteNotification")
}

void CUIManager::StopNotifications() {
    {
        CAutoLock lock(&m_controlLock);
        // Cleared before the stop, so that a control destroyed meanwhile does not wait for a
        // pause.
        m_queueRunning = false;
    }
    // The notification thread may be inside UpdateUI of a control that lives on this thread.
    m_notifications.Stop(true);
}

// Free functions -------------------------------------------------------------------------------------------

HWND ShowHtmlHelp(const _bstr_t& helpFilePath, DWORD contextId) {
    // An empty path is passed on as a null pointer, not as an empty string.
    const wchar_t* path = helpFilePath.length() > 0 ? static_cast<const wchar_t*>(helpFilePath) : nullptr;
    return ::HtmlHelpW(::GetDesktopWindow(), path, HH_HELP_CONTEXT, static_cast<DWORD_PTR>(contextId));
}

namespace Threading {

// Messages are dispatched during the wait, so the caller must be ready for its window procedures
// and incoming COM calls to run before this returns.
bool WaitForObject(HANDLE handle, DWORD milliseconds) { return WaitForObjectWithMessageLoop(handle, milliseconds); }

}  // namespace Threading
