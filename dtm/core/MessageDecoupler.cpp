#include "dtm/core/MessageDecoupler.h"

#include <objbase.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "foundation/BaseException.h"
#include "foundation/Logger.h"
#include "foundation/ThreadRunner.h"

// What the decoupler was handed, shared with its watcher, which may outlive it.
struct CMessageDecoupler::Mailbox
{
    std::mutex lock;
    HWND window = nullptr;
    HANDLE windowThread = nullptr;  // a handle of the window's thread, to wait for its end
    HANDLE drained = nullptr;       // auto-reset: the window has run everything it was handed
    ThreadStarter starter = nullptr;
    // The decoupler; only whoever sets `closed` deletes it.
    CMessageDecoupler* owner = nullptr;
    std::vector<IUnknown*> releases;
    std::vector<DecoupledCall> calls;
    bool closeRequested = false;
    bool wakePosted = false;
    bool threadActive = false;  // a watcher runs: it takes over when the window's thread ends
    bool ended = false;         // the window's thread has ended: the watcher runs what is handed over
    bool gone = false;          // the window is being destroyed: no call is taken (its final hook may still wait)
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

// A call that can no longer be made where it was meant to run.
void Drop(const DecoupledCall& call, const wchar_t* why)
{
    GetLogger()->Log(LOG_LEVEL_WARNING, call.context.c_str(), KAVOR_LOCATION(L"CMessageDecoupler"),
                     (std::wstring(L"Deferred call dropped: ") + why).c_str(), call.description.c_str());
}

void DropAll(std::vector<DecoupledCall>& calls, const wchar_t* why)
{
    for (const DecoupledCall& call : calls)
        Drop(call, why);
    calls.clear();
}

// The watcher, named as such among the threads that hold the module.
Threading::ThreadInfo StartWatcher(unsigned int(__stdcall* procedure)(void*), void* argument)
{
    return Threading::StartHoldingModule(procedure, argument, L"the watcher of a DTM's window");
}

const wchar_t kWindowClosed[] = L"the DTM's window has closed";
const wchar_t kThreadEnded[] = L"the thread that created the DTM has ended";
} // namespace

CMessageDecoupler::CMessageDecoupler() : m_sink(nullptr), m_threadId(0), m_starter(&StartWatcher)
{
}

CMessageDecoupler::~CMessageDecoupler()
{
}

winkit::Window::ClassInfo CMessageDecoupler::GetClassInfo() const
{
    return {L"Kavor.MessageDecoupler", 0, nullptr, nullptr};
}

void CMessageDecoupler::Create(IDecoupledMessages* sink)
{
    if (m_mailbox != nullptr)
        return;
    std::shared_ptr<Mailbox> mailbox(new (std::nothrow) Mailbox, std::default_delete<Mailbox>());
    HANDLE thread = nullptr;
    if (mailbox == nullptr ||
        !::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread, SYNCHRONIZE,
                           FALSE, 0))
        return;
    mailbox->windowThread = thread;
    mailbox->drained = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    mailbox->starter = m_starter;
    if (mailbox->drained == nullptr)
        return;
    RECT empty = {0, 0, 0, 0};
    // A message-only window: it needs no desktop and receives posted and sent messages only. One that dies inside
    // its creation leaves no window and this object to its creator.
    if (winkit::Window::Create(HWND_MESSAGE, empty, nullptr, 0) == nullptr)
        return;
    mailbox->window = Handle();
    mailbox->owner = this;
    m_mailbox = std::move(mailbox);
    m_threadId = ::GetCurrentThreadId();
    m_sink = sink;
}

bool CMessageDecoupler::HandOverRelease(IUnknown* held)
{
    return held != nullptr && HandOver(held, nullptr);
}

bool CMessageDecoupler::HandOverCall(const DecoupledCall& call)
{
    return HandOver(nullptr, &call);
}

void CMessageDecoupler::PostClose()
{
    HandOver(nullptr, nullptr);
}

bool CMessageDecoupler::HandOver(IUnknown* held, const DecoupledCall* call)
{
    // The object may be deleted as soon as the lock is left (by its window or its watcher): only the mailbox is
    // used from then on. Without a window nothing could take anything.
    const std::shared_ptr<Mailbox> mailbox = m_mailbox;
    if (mailbox == nullptr)
        return false;
    bool startWatcher = false;
    bool ended = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mailbox->lock);
        // A thread that ended while nothing was handed over had no watcher to see it.
        if (!mailbox->ended && ::WaitForSingleObject(mailbox->windowThread, 0) == WAIT_OBJECT_0)
            mailbox->ended = true;
        // A call needs the window: once it is being destroyed nothing would run it. A release or the close is still
        // taken until the final hook, which runs them.
        if (mailbox->closed || (call != nullptr && (mailbox->ended || mailbox->gone)))
            return false;
        if (held != nullptr)
            mailbox->releases.push_back(held);
        else if (call != nullptr)
            mailbox->calls.push_back(*call);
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
            argument != nullptr ? mailbox->starter(&Watch, argument) : Threading::ThreadInfo(nullptr, 0);
        if (thread.IsValid()) {
            thread.Close();
        } else {
            delete argument;
            bool closeHere = false;
            {
                std::lock_guard<std::mutex> lock(mailbox->lock);
                mailbox->threadActive = false;
                // The window's thread still runs: its window takes it (unless that thread ends first; then the next
                // hand-over takes it). Once it has ended nobody would: a release goes back to the caller, and the
                // close of a decoupler whose owner is going runs here.
                if (ended && held != nullptr) {
                    auto at = std::find(mailbox->releases.begin(), mailbox->releases.end(), held);
                    if (at != mailbox->releases.end()) {
                        mailbox->releases.erase(at);
                        return false;
                    }
                }
                if (ended && held == nullptr && call == nullptr && !mailbox->closed && mailbox->owner != nullptr &&
                    mailbox->owner->m_sink.load() == nullptr) {
                    closeHere = true;
                    mailbox->threadActive = true;
                }
            }
            if (closeHere)
                RunAfterThreadEnded(*mailbox);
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
        // A release or call made here may have served a nested wake that closed the window (the object stays
        // until this message has returned).
        if (Handle() == nullptr)
            return true;
        std::vector<IUnknown*> releases;
        std::vector<DecoupledCall> calls;
        bool close = false;
        {
            std::lock_guard<std::mutex> lock(mailbox->lock);
            mailbox->wakePosted = false;
            releases.swap(mailbox->releases);
            calls.swap(mailbox->calls);
            close = mailbox->closeRequested;
            mailbox->closeRequested = false;
            if (releases.empty() && calls.empty() && !close) {
                ::SetEvent(mailbox->drained);
                return false;
            }
        }
        ReleaseAll(releases);
        for (const DecoupledCall& call : calls) {
            IDecoupledMessages* sink = m_sink;
            if (Handle() == nullptr || sink == nullptr) {
                Drop(call, kWindowClosed);
                continue;
            }
            try {
                sink->OnDecoupledCall(call);
            } catch (...) {
                Drop(call, L"it failed");
            }
        }
        if (close && Handle() != nullptr) {
            IDecoupledMessages* sink = m_sink;
            if (sink == nullptr || sink->IsReadyToClose()) {
                // The final message runs what is left, then the sink's release, and deletes this object.
                ::SendMessageW(Handle(), WM_CLOSE, 0, 0);
                return true;
            }
        }
    }
}

bool CMessageDecoupler::ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD)
{
    if (message == WM_DESTROY && m_mailbox != nullptr) {
        // From here on no call can run on the window (its final hook may still wait for an outer message of it).
        std::lock_guard<std::mutex> lock(m_mailbox->lock);
        m_mailbox->gone = true;
        return false;
    }
    if (message != WM_DECOUPLER_WAKE)
        return false;
    RunHandedOver();
    result = 1;
    return true;
}

void CMessageDecoupler::OnFinalMessage(HWND)
{
    std::vector<IUnknown*> releases;
    std::vector<DecoupledCall> calls;
    if (m_mailbox != nullptr) {
        std::lock_guard<std::mutex> lock(m_mailbox->lock);
        m_mailbox->closed = true;
        m_mailbox->closeRequested = false;
        m_mailbox->owner = nullptr;
        releases.swap(m_mailbox->releases);
        calls.swap(m_mailbox->calls);
        // A watcher ends.
        ::SetEvent(m_mailbox->drained);
    }
    ReleaseAll(releases);
    DropAll(calls, kWindowClosed);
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
            } else if (mailbox->closed ||
                       (mailbox->releases.empty() && mailbox->calls.empty() && !mailbox->closeRequested) ||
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

// The window's thread having ended: what the window would have run, on the watcher (or, for the close of a decoupler
// whose owner is going, on the thread that asked for it when no watcher could be started). The releases may tear
// down what they held, which may wait for the threads of the object, so they run in an apartment of their own.
void CMessageDecoupler::RunAfterThreadEnded(Mailbox& mailbox)
{
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (;;) {
        std::vector<IUnknown*> releases;
        std::vector<DecoupledCall> calls;
        bool close = false;
        CMessageDecoupler* owner = nullptr;
        {
            std::lock_guard<std::mutex> lock(mailbox.lock);
            releases.swap(mailbox.releases);
            calls.swap(mailbox.calls);
            close = mailbox.closeRequested && !mailbox.closed;
            mailbox.closeRequested = false;
            owner = mailbox.owner;
            if (releases.empty() && calls.empty() && !close) {
                mailbox.threadActive = false;
                break;
            }
        }
        ReleaseAll(releases);
        DropAll(calls, kThreadEnded);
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
            calls.swap(mailbox.calls);
        }
        ReleaseAll(releases);
        DropAll(calls, kThreadEnded);
        sink = owner->m_sink.exchange(nullptr);
        if (sink != nullptr)
            sink->AsynchronousReleaseDTM();
        // The window went with its thread, without a message.
        owner->hwnd_ = nullptr;
        delete owner;
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
}
