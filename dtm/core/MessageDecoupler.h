#pragma once
// A hidden message-only window on the thread that creates the DTM object. What is handed over to it runs later on
// that thread, outside the current call: calls go to the sink's OnDecoupledCall, handed-over releases are made there
// (a thread that may not tear the DTM down hands its reference over), and the close request destroys the window,
// after which the sink's AsynchronousReleaseDTM runs and the decoupler deletes itself. A sink that is not ready when
// the close request is taken keeps the window and asks for the close again once it is. One wake runs the releases,
// then the calls, then the close. Once the window is being destroyed (by the close, or from elsewhere) calls are
// refused; its final hook, which waits for the window's outermost message to return, makes the releases that still
// wait and drops the calls that do, each with a log entry naming it.
//
// Nothing handed over lives only in the thread's message queue: the decoupler keeps it, and the posted message only
// wakes the window. While something waits, a watcher thread waits for the window's thread too; when that thread
// ends first (its window and queue go with it, unserved), what still waits is taken on the watcher, in an apartment
// of its own: the releases run, the calls are dropped (each with a log entry naming it: no call can be made on the
// ended thread any more), then the close runs (the sink's AsynchronousReleaseDTM) and the decoupler is deleted.
// What is handed over after the thread has ended goes there the same way. The watcher holds the module to its end.

#include <unknwn.h>

#include <atomic>
#include <memory>
#include <string>

#include "foundation/ThreadInfo.h"
#include "winkit/Window.h"

// A call made later on the window's thread.
struct DecoupledCall
{
    UINT id = 0;               // which call it is, for the sink
    std::wstring argument;
    std::wstring context;      // the log's context (the DTM's tag) and
    std::wstring description;  // the call's name there, should the call be dropped
};

class IDecoupledMessages
{
public:
    virtual ~IDecoupledMessages() {}
    // A call handed over, on the window's thread.
    virtual void OnDecoupledCall(const DecoupledCall& call) = 0;
    virtual void AsynchronousReleaseDTM() = 0;
    // Asked when the close request is taken (on the window's thread, or on the watcher once that thread has
    // ended): false keeps the decoupler (the sink then asks for the close again when it may go).
    virtual bool IsReadyToClose() { return true; }
};

class CMessageDecoupler : public winkit::Window
{
public:
    // Wakes the window for what was handed over to it.
    static const UINT WM_DECOUPLER_WAKE = WM_APP + 99;  // 0x8063

    // How the decoupler starts its watcher (Threading::StartHoldingModule unless told otherwise).
    using ThreadStarter = Threading::ThreadInfo (*)(unsigned int(__stdcall*)(void*), void*);

    CMessageDecoupler();
    ~CMessageDecoupler() override;

    // Creates the window on the calling thread and keeps the sink (not reference-counted). Reports nothing:
    // the creator checks Handle(), and deletes the object itself when it has none. With a window the object must
    // live on the heap: it deletes itself at the end.
    void Create(IDecoupledMessages* sink);
    // The thread that created the window (0 without one).
    DWORD GetThreadId() const { return m_threadId; }
    // Takes over a reference whose release must not run on the calling thread: it is released on the window's
    // thread, or on the watcher once that thread has ended; one taken while the window is being destroyed is
    // released by its final hook. False when the decoupler takes nothing any more (its final hook has run) or, the
    // window's thread having ended, no thread could be started: the caller keeps it.
    bool HandOverRelease(IUnknown* held);
    // Keeps a call for the window's thread. False when it cannot run there: the window is being destroyed (its
    // close has begun, or something else destroys it; its final hook may still wait for an outer message of it),
    // or the window's thread has ended. A call taken before that and not yet run when the window goes is dropped
    // with a log entry naming it.
    bool HandOverCall(const DecoupledCall& call);
    // Asks for the window to go (and so for the release of the DTM and the decoupler's deletion), on the window's
    // thread or, once that thread has ended, on the watcher; while the window is being destroyed its final hook is
    // that close. When no watcher can be started once the thread has ended, the close waits
    // for the next hand-over; a decoupler whose sink has been detached (its owner is going, and nothing of the close
    // calls into it) is closed at once on the calling thread instead.
    void PostClose();
    // Forgets the sink: later messages, the final one included, call nothing (the sink's owner is going).
    void DetachSink() { m_sink = nullptr; }

    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

protected:
    void OnFinalMessage(HWND window) override;
    bool DeletesItselfInFinalMessage() const override { return true; }
    ClassInfo GetClassInfo() const override;
    // Before Create: the watcher is started this way.
    void UseThreadStarter(ThreadStarter starter) { m_starter = starter; }

private:
    struct Mailbox;

    // Adds a release (held), a call, or the close request (neither) and makes sure that someone takes it.
    bool HandOver(IUnknown* held, const DecoupledCall* call);
    // On the window's thread: runs what was handed over; true when the window has been closed.
    bool RunHandedOver();
    // The watcher: waits for the window's thread while something is handed over; when the thread ends first, runs
    // it. Its argument is a std::shared_ptr<Mailbox> of its own.
    static unsigned int __stdcall Watch(void* argument);
    static void RunAfterThreadEnded(Mailbox& mailbox);

    std::atomic<IDecoupledMessages*> m_sink;
    DWORD m_threadId;
    ThreadStarter m_starter;
    std::shared_ptr<Mailbox> m_mailbox;
};
