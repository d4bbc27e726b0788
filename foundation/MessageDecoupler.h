#pragma once
// A hidden message-only window on the thread that creates the DTM object. Posting to it makes work run
// later on that thread, outside the current call: decoupled calls go to the sink's OnDecoupledMessage, handed-over
// releases are made there (a thread that may not tear the DTM down hands its reference over), and the close
// request destroys the window, after which the sink's AsynchronousReleaseDTM runs and the decoupler deletes itself.
// A sink that is not ready when the close request arrives keeps the window and posts the request again once it is.
//
// A release or a close handed over never lives only in the thread's message queue: the decoupler keeps it, and the
// posted message only wakes the window. While something waits, a watcher thread waits for the window's thread too;
// when that thread ends first (its window and queue go with it, unserved), what still waits runs on the watcher, in
// an apartment of its own: the releases, then the close (the sink's AsynchronousReleaseDTM) and the decoupler's
// deletion. What is handed over after the thread has ended runs there the same way. The watcher holds the module to
// its end.

#include <unknwn.h>

#include <atomic>
#include <memory>

#include "foundation/WindowImplSafe.h"

class IDecoupledMessages
{
public:
    virtual ~IDecoupledMessages() {}
    virtual void OnDecoupledMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void AsynchronousReleaseDTM() = 0;
    // Asked when the close request is taken (on the window's thread, or on the watcher once that thread has
    // ended): false keeps the decoupler (the sink then posts the close request again when it may go).
    virtual bool IsReadyToClose() { return true; }
};

class CMessageDecoupler : public CWindowImplSafe<CMessageDecoupler>
{
public:
    // Wakes the window for what was handed over to it.
    static const UINT WM_DECOUPLER_WAKE = WM_APP + 99;   // 0x8063
    static const UINT WM_DECOUPLED_CALL = WM_APP + 100;  // 0x8064

    CMessageDecoupler();
    ~CMessageDecoupler() override;

    // Creates the window on the calling thread and keeps the sink (not reference-counted). Reports nothing:
    // the creator checks GetHandle(). The object must live on the heap: it deletes itself at the end.
    void Create(IDecoupledMessages* sink);
    // The thread that created the window (0 without one).
    DWORD GetThreadId() const { return m_threadId; }
    // Takes over a reference whose release must not run on the calling thread: it is released on the window's
    // thread, or on the watcher once that thread has ended. False when the decoupler takes nothing any more (its
    // close has begun) or, the window's thread having ended, no thread could be started: the caller keeps it.
    bool HandOverRelease(IUnknown* held);
    // Asks for the window to go (and so for the release of the DTM and the decoupler's deletion), on the window's
    // thread or, once that thread has ended, on the watcher.
    void PostClose();
    // Forgets the sink: later messages, the final one included, call nothing (the sink's owner is going).
    void DetachSink() { m_sink = nullptr; }

    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    void OnFinalMessage(HWND window) override;

private:
    struct Mailbox;

    // Adds a release (held) or the close request (null) and makes sure that someone takes it.
    bool HandOver(IUnknown* held);
    // On the window's thread: runs what was handed over; true when the window has been closed.
    bool RunHandedOver();
    // The watcher: waits for the window's thread while something is handed over; when the thread ends first, runs
    // it. Its argument is a std::shared_ptr<Mailbox> of its own.
    static unsigned int __stdcall Watch(void* argument);
    static void RunAfterThreadEnded(Mailbox& mailbox);

    std::atomic<IDecoupledMessages*> m_sink;
    DWORD m_threadId;
    std::shared_ptr<Mailbox> m_mailbox;
};
