#pragma once
// The user-interface controls that are open on this DTM object: their registration (the controls live
// in the global interface table), the notifications for them, delivered by a thread of the manager's own,
// and the requests to the frame to open and close controls.
//
// Lock order: the control lock, then the notification queue's own locks.

#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>

#include <comutil.h>

#include "dtm/functions/InvokeDecoupler.h"
#include "foundation/AutoLock.h"
#include "foundation/WorkerQueue.h"

class IContainerServices;
class IDTMNotification;
class IFunction;

// One open control: its cookie in the global interface table (registered under the interface id of
// IDtmActiveXControl), its invoke id and the ProgID text it registered with.
class _RegisteredUserControl {
public:
    _RegisteredUserControl();
    virtual ~_RegisteredUserControl();

    // Keeps the texts and registers the control in the global interface table. A refused registration
    // throws CBaseException 548.
    void Initialize(const _bstr_t& progId, const _bstr_t& invokeId, IUnknown* control);

    DWORD m_cookie;  // 0 when none
    _bstr_t m_invokeId;
    _bstr_t m_progId;
};

// One notification for one control, run on the notification thread: the control's IUpdateUI receives
// the code and the data. A control that has gone, or one without IUpdateUI, is skipped silently.
class _Notification : public IDecoupledFunctionObject {
public:
    _Notification(DWORD cookie, std::int32_t code, const _bstr_t& data);
    void Execute() override;

    DWORD m_cookie;
    _bstr_t m_data;
    std::int32_t m_code;
};

// Counts the close requests that run on threads of their own, so that the manager can wait for them
// before the services they use go away. Shared by the manager and the running requests.
class CDecoupledCloseCount {
public:
    CDecoupledCloseCount();
    ~CDecoupledCloseCount();
    // False once closed: no new request may start.
    bool Enter();
    void Leave();
    // Refuses new requests and waits, dispatching the calling thread's messages, for the running ones.
    void CloseAndWait();
    long Running();

    CDecoupledCloseCount(const CDecoupledCloseCount&) = delete;
    CDecoupledCloseCount& operator=(const CDecoupledCloseCount&) = delete;

private:
    Threading::CCriticalSection m_lock;
    HANDLE m_idle;  // manual reset, set while nothing runs
    long m_running;
    bool m_closed;
};

// A control's request to be closed, run on a thread of its own: the frame is asked through the
// container services (not deferred).
class _CloseActiveXRequestFunctionObject : public IDecoupledFunctionObject {
public:
    // The count has been entered for this request; the destructor leaves it.
    _CloseActiveXRequestFunctionObject(const _bstr_t& invokeId, IContainerServices* containerServices,
                                       std::shared_ptr<CDecoupledCloseCount> count);
    ~_CloseActiveXRequestFunctionObject() override;
    void Execute() override;

    _bstr_t m_invokeId;
    IContainerServices* m_containerServices;  // not owned

private:
    std::shared_ptr<CDecoupledCloseCount> m_count;
};

// Matches every notification when the cookie is 0, else the notifications for that cookie.
class PredicateRemoveNotification : public Threading::CPredicateBase<_Notification> {
public:
    explicit PredicateRemoveNotification(DWORD cookie) : m_cookie(cookie) {}
    bool operator()(_Notification* notification) const override {
        return m_cookie == 0 || (notification != nullptr && notification->m_cookie == m_cookie);
    }

private:
    DWORD m_cookie;
};

class CUIManager {
public:
    CUIManager();
    // Controls still registered are revoked from the global interface table and forgotten; nobody is
    // told. Stops the notification thread and waits for running close requests when Shutdown did not.
    virtual ~CUIManager();

    // Keeps both (not owned) and starts the notification thread. A thread that cannot be created:
    // std::runtime_error of the queue.
    void Initialize(IContainerServices* containerServices, IDTMNotification* owner);

    // A ProgID text ending with "=FunctionId" ("ProgID.<id>=FunctionId") ties the control to one function.
    // A refused registration (548) adds nothing.
    void RegisterActiveXControl(const _bstr_t& progId, const _bstr_t& invokeId, IUnknown* control);
    // The first control of the invoke id (letter case ignored); nothing happens for an unknown id.
    void UnregisterActiveXControl(const _bstr_t& invokeId);

    // Queue a notification for the first control of the ProgID, for every control of the ProgID, or for every
    // control, in registration order. Nothing is queued after Shutdown.
    void NotifyControl(const _bstr_t& progId, std::int32_t code, const _bstr_t& data);
    void NotifyControls(const _bstr_t& progId, std::int32_t code, const _bstr_t& data);
    void NotifyAllControls(std::int32_t code, const _bstr_t& data);

    bool IsControlOpen(const _bstr_t& progId, std::int32_t functionId);
    bool HasOpenControls();

    // Asks the frame, from a thread of its own, to close the control; true when that thread started.
    // False without container services and after Shutdown.
    bool CloseActiveXRequest(const _bstr_t& invokeId);
    // Asks the frame to open the function's control; true when the frame accepted.
    bool OpenActiveXRequest(IFunction* function);
    // Asks the frame to close every control, then gives them a little more than 100 ms to unregister.
    void CloseAll();
    // Once: stops the notifications, closes the controls, waits for running close requests and stops the
    // notification thread. Every wait dispatches the calling thread's messages.
    void Shutdown();

    CUIManager(const CUIManager&) = delete;
    CUIManager& operator=(const CUIManager&) = delete;

private:
    typedef std::list<_RegisteredUserControl*> ControlList;

    _RegisteredUserControl* FindControl(const _bstr_t& progId, std::int32_t functionId);
    // Whether the control is registered under the ProgID for the function (-1: the ProgID alone).
    static bool IsRegisteredUnder(_RegisteredUserControl* control, const _bstr_t& progId, std::int32_t functionId);
    // Under the control lock.
    void QueueNotification(DWORD cookie, std::int32_t code, const _bstr_t& data);
    void RemoveNotifications(DWORD cookie);
    void DestroyControl(_RegisteredUserControl* control);
    void PauseNotifications(bool wait);
    void ResumeNotifications();
    void ExecuteNotification(_Notification* item);
    void StopNotifications();

    IContainerServices* m_containerServices;  // not owned
    IDTMNotification* m_owner;                // not owned
    ControlList m_controls;                   // owned, in registration order
    Threading::CCriticalSection m_controlLock;
    Threading::CWorkerQueue<CUIManager, _Notification> m_notifications;
    bool m_shutDown;         // under the control lock
    bool m_queueRunning;     // under the control lock
    std::shared_ptr<CDecoupledCloseCount> m_closeRequests;
};

// Shows the DTM's help at the context id (HtmlHelpW with HH_HELP_CONTEXT on the desktop window; an empty
// path passes null). Answers what HtmlHelpW answers.
HWND ShowHtmlHelp(const _bstr_t& helpFilePath, DWORD contextId);

namespace Threading {
// Waits for the handle while dispatching the calling thread's messages; true when it was signalled.
bool WaitForObject(HANDLE handle, DWORD milliseconds);
}  // namespace Threading
