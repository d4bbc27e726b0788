#include "foundation/MessageDecoupler.h"

#include <objbase.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "foundation/ThreadRunner.h"

// What the decoupler was handed, shared with its watcher, which may outlive it.
struct CMessageDecoupler::Mailbox
{
    std::mutex lock;
    HWND window = nullptr;
    HANDLE windowThread = nullptr;  // a handle of the window's thread, to wait for its end
    HANDLE drained = nullptr;       // auto-reset: the window has run everything it was handed
    // The decoupler; only whoever sets `closed` deletes it.
    CMessageDecoupler* owner = nullptr;
    std::vector<IUnknown*> releases;
    bool closeRequested = false;
    bool wakePosted = false;
    bool threadActive = false;  // a watcher runs: it takes over when the window's thread ends
    bool ended = false;         // the window's thread has ended: the watcher runs what is handed over
    bool closed = false;        // the close has been taken: nothing more is taken

    ~Mailbox()
    {
        if (windowThread != nullptr)
            ::CloseHandle(windowThread);
        if (drained != nullptr)
            ::CloseHandle(drained);
    }
};

namespace
{
void ReleaseAll(std::vector<IUnknown*>& held)
{
    for (IUnknown* object : held)
        object->Release();
    held.clear();
}
} // namespace

CMessageDecoupler::CMessageDecoupler() : m_sink(nullptr), m_threadId(0)
{
}

CMessageDecoupler::~CMessageDecoupler()
{
}

void CMessageDecoupler::Create(IDecoupledMessages* sink)
{
    std::shared_ptr<Mailbox> mailbox(new (std::nothrow) Mailbox, std::default_delete<Mailbox>());
    HANDLE thread = nullptr;
    if (mailbox == nullptr ||
        !::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread, SYNCHRONIZE,
                           FALSE, 0))
        return;
    mailbox->windowThread = thread;
    mailbox->drained = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (mailbox->drained == nullptr)
        return;
    RECT empty = {0, 0, 0, 0};
    // A message-only window: it needs no desktop and receives posted and sent messages only.
    CWindowImplSafeBase::Create(HWND_MESSAGE, empty, nullptr, 0, 0);
    if (m_hWnd == nullptr)
        return;
    mailbox->window = m_hWnd;
    mailbox->owner = this;
    m_mailbox = std::move(mailbox);
    m_threadId = ::GetCurrentThreadId();
    m_sink = sink;
}

bool CMessageDecoupler::HandOverRelease(IUnknown* held)
{
    return held != nullptr && HandOver(held);
}

void CMessageDecoupler::PostClose()
{
    // Without a window nothing could take it.
    if (m_mailbox != nullptr)
        HandOver(nullptr);
}

bool CMessageDecoupler::HandOver(IUnknown* held)
{
    // The object may be deleted as soon as the lock is left (by its window or its watcher): only the mailbox is
    // used from then on.
    const std::shared_ptr<Mailbox> mailbox = m_mailbox;
    bool startWatcher = false;
    bool ended = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mailbox->lock);
        if (mailbox->closed)
            return false;
        if (held != nullptr)
            mailbox->releases.push_back(held);
        else
            mailbox->closeRequested = true;
        startWatcher = !mailbox->threadActive;
        mailbox->threadActive = true;
        ended = mailbox->ended;
        wake = !ended && !mailbox->wakePosted;
        if (wake)
            mailbox->wakePosted = true;
    }
    if (startWatcher) {
        std::shared_ptr<Mailbox>* argument = new (std::nothrow) std::shared_ptr<Mailbox>(mailbox);
        Threading::ThreadInfo thread =
            argument != nullptr ? Threading::StartHoldingModule(&Watch, argument) : Threading::ThreadInfo(nullptr, 0);
        if (thread.IsValid()) {
            thread.Close();
        } else {
            delete argument;
            std::lock_guard<std::mutex> lock(mailbox->lock);
            mailbox->threadActive = false;
            // The window's thread still runs: its window takes it (unless that thread ends first). Once it has
            // ended nobody would: a release goes back to the caller.
            if (ended && held != nullptr) {
                auto at = std::find(mailbox->releases.begin(), mailbox->releases.end(), held);
                if (at != mailbox->releases.end()) {
                    mailbox->releases.erase(at);
                    return false;
                }
            }
        }
    }
    if (wake && !::PostMessageW(mailbox->window, WM_DECOUPLER_WAKE, 0, 0)) {
        // The window's thread is ending: the watcher takes over.
        std::lock_guard<std::mutex> lock(mailbox->lock);
        mailbox->wakePosted = false;
    }
    return true;
}

bool CMessageDecoupler::RunHandedOver()
{
    const std::shared_ptr<Mailbox> mailbox = m_mailbox;
    for (;;) {
        // A release made here may have served a nested wake that closed the window.
        if (m_hWnd == nullptr)
            return true;
        std::vector<IUnknown*> releases;
        bool close = false;
        {
            std::lock_guard<std::mutex> lock(mailbox->lock);
            mailbox->wakePosted = false;
            releases.swap(mailbox->releases);
            close = mailbox->closeRequested;
            mailbox->closeRequested = false;
            if (releases.empty() && !close) {
                ::SetEvent(mailbox->drained);
                return false;
            }
        }
        ReleaseAll(releases);
        if (close) {
            IDecoupledMessages* sink = m_sink;
            if (sink == nullptr || sink->IsReadyToClose()) {
                // The final message runs what is left, then the sink's release, and deletes this object.
                ::SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
                return true;
            }
        }
    }
}

BOOL CMessageDecoupler::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                             DWORD)
{
    switch (message)
    {
    case WM_DECOUPLER_WAKE:
        RunHandedOver();
        result = 1;
        return TRUE;
    case WM_DECOUPLED_CALL:
        if (IDecoupledMessages* sink = m_sink)
            sink->OnDecoupledMessage(message, wParam, lParam);
        result = 1;
        return TRUE;
    default:
        return FALSE;
    }
}

void CMessageDecoupler::OnFinalMessage(HWND)
{
    std::vector<IUnknown*> releases;
    if (m_mailbox != nullptr) {
        std::lock_guard<std::mutex> lock(m_mailbox->lock);
        m_mailbox->closed = true;
        m_mailbox->closeRequested = false;
        m_mailbox->owner = nullptr;
        releases.swap(m_mailbox->releases);
        // A watcher ends.
        ::SetEvent(m_mailbox->drained);
    }
    ReleaseAll(releases);
    IDecoupledMessages* sink = m_sink.exchange(nullptr);
    if (sink)
        sink->AsynchronousReleaseDTM();
    delete this;
}

unsigned int __stdcall CMessageDecoupler::Watch(void* argument)
{
    const std::shared_ptr<Mailbox> mailbox = std::move(*static_cast<std::shared_ptr<Mailbox>*>(argument));
    delete static_cast<std::shared_ptr<Mailbox>*>(argument);
    {
        std::unique_lock<std::mutex> lock(mailbox->lock);
        while (!mailbox->ended) {
            lock.unlock();
            const HANDLE handles[2] = {mailbox->windowThread, mailbox->drained};
            const DWORD woke = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            lock.lock();
            if (woke == WAIT_OBJECT_0) {
                mailbox->ended = true;
            } else if (mailbox->closed || (mailbox->releases.empty() && !mailbox->closeRequested) ||
                       woke != WAIT_OBJECT_0 + 1) {
                // Everything ran on the window's thread (or nothing can be watched).
                mailbox->threadActive = false;
                return 0;
            }
        }
    }
    RunAfterThreadEnded(*mailbox);
    return 0;
}

// On the watcher, the window's thread having ended: what the window would have run. The releases may tear down
// what they held, which may wait for the threads of the object, so they run in an apartment of their own.
void CMessageDecoupler::RunAfterThreadEnded(Mailbox& mailbox)
{
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (;;) {
        std::vector<IUnknown*> releases;
        bool close = false;
        CMessageDecoupler* owner = nullptr;
        {
            std::lock_guard<std::mutex> lock(mailbox.lock);
            releases.swap(mailbox.releases);
            close = mailbox.closeRequested && !mailbox.closed;
            mailbox.closeRequested = false;
            owner = mailbox.owner;
            if (releases.empty() && !close) {
                mailbox.threadActive = false;
                break;
            }
        }
        ReleaseAll(releases);
        if (!close || owner == nullptr)
            continue;
        // Only this thread takes the close now: the owner stays until it does.
        IDecoupledMessages* sink = owner->m_sink;
        if (sink != nullptr && !sink->IsReadyToClose())
            continue;
        {
            std::lock_guard<std::mutex> lock(mailbox.lock);
            mailbox.closed = true;
            mailbox.owner = nullptr;
            releases.swap(mailbox.releases);
        }
        ReleaseAll(releases);
        sink = owner->m_sink.exchange(nullptr);
        if (sink != nullptr)
            sink->AsynchronousReleaseDTM();
        // The window went with its thread, without a message.
        owner->m_hWnd = nullptr;
        delete owner;
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
}
