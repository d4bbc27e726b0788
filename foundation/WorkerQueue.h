#pragma once
// A queue of items handled one at a time, in order, by one worker thread.

#include "foundation/AutoLock.h"
#include "foundation/BaseException.h"
#include "foundation/Event.h"
#include "foundation/Logger.h"
#include "foundation/MessageLoopWait.h"
#include "foundation/ThreadRunner.h"

#include <objbase.h>

#include <atomic>
#include <deque>
#include <stdexcept>
#include <string>

namespace Threading {

// Test on one queued item for CWorkerQueue::RemoveItems; matches nothing unless overridden.
template <class Item>
class CPredicateBase
{
public:
    typedef Item* argument_type;
    typedef bool result_type;

    virtual ~CPredicateBase() {}
    virtual bool operator()(Item* item) const
    {
        (void)item;
        return false;
    }
};

// The worker thread serves, in this priority: pause (wait for resume), work (the next item), stop.
// Items added at the head are served next. Lock order: control section, then list section.
template <class Owner, class Item>
class CWorkerQueue
{
public:
    typedef void (Owner::*Handler)(Item* item);
    // Names an item in the log (the request in progress when a stop waits long); not the owner's, which may be
    // half destroyed by then.
    typedef std::wstring (*Describer)(const Item& item);

    enum Apartment { NoCom = 0, SingleThreaded = 1, MultiThreaded = 2 };

    // ownsItems: handled and removed items are deleted by the queue. apartment: the COM apartment of
    // the worker thread.
    CWorkerQueue(bool ownsItems, unsigned long apartment)
        : m_owner(nullptr), m_handler(nullptr), m_stopEvent(true, false), m_workEvent(true, false),
          m_pauseEvent(false, false), m_resumeEvent(false, false), m_pausedEvent(true, false), m_running(false),
          m_ownsItems(ownsItems),
          m_paused(false), m_apartment(apartment)
    {
    }

    // Stops the thread after the item in progress and frees what is still queued without handling it:
    // the owner may already be half destroyed (owners stop their queues before their members go). The
    // wait keeps serving the calling thread's messages and COM calls, so an item that calls into this
    // apartment can finish. Like Stop, it waits for the worker thread to have ended however the queue was
    // stopped before, except on the worker itself (see Halt).
    virtual ~CWorkerQueue()
    {
        HaltOptions options;
        options.servingCalls = true;
        options.discardQueued = true;
        Halt(options);
        CAutoLock lock(&m_listSection);
        for (Item* item : m_items)
            if (m_ownsItems)
                delete item;
        m_items.clear();
    }

    CWorkerQueue(const CWorkerQueue&) = delete;
    CWorkerQueue& operator=(const CWorkerQueue&) = delete;

    // What a stop that waits long for the worker logs, once, after afterMs: the queue's name and the item in
    // progress (told by describe, which may be null). Before Start: the name also names the worker thread.
    void SetStopReport(const std::wstring& name, Describer describe, DWORD afterMs = kLongThreadWaitMs,
                       CLogger* logger = nullptr)
    {
        CAutoLock lock(&m_controlSection);
        m_name = name;
        m_describe = describe;
        m_reportAfterMs = afterMs;
        m_reportLogger = logger;
    }

    // Starts the worker thread; does nothing when it runs already or a stop of it is in progress (also on the worker
    // itself after it stopped its own queue). A thread that stopped its own queue is waited for first. Throws
    // std::runtime_error "CWorkerQueue: Thread creation failed!".
    void Start(Owner* owner, Handler handler)
    {
        for (;;) {
            CAutoLock lock(&m_controlSection);
            if (m_thread.IsValid() && m_running)
                return;
            if (!m_thread.IsValid()) {
                m_owner = owner;
                m_handler = handler;
                m_stopEvent.Reset();
                m_hasThread = true;
                // The worker may outlive the queue (a handler that ends the queue's owner): it holds its module.
                const std::wstring what = m_name.empty() ? std::wstring(L"the worker thread of a queue") : m_name;
                const ThreadInfo thread =
                    CThreadRunner<CWorkerQueue>::RunHoldingModule(this, &CWorkerQueue::ThreadMain, what.c_str());
                if (!thread.IsValid()) {
                    m_hasThread = false;
                    throw std::runtime_error("CWorkerQueue: Thread creation failed!");
                }
                m_thread = SharedThread(thread);
                m_running = true;
                m_paused = false;
                return;
            }
            if (!m_selfHalted || m_thread.IsCurrent())
                return;
            lock.Unlock();
            Halt(HaltOptions());  // the end of the thread that stopped its own queue
        }
    }

    // Refuses new items, lets the thread handle what is queued and waits for it to end; with pump, the
    // calling thread's messages and COM calls are served until the thread has ended, also after a WM_QUIT
    // (posted again afterwards); in a single-threaded apartment they are served in any case. On the worker
    // thread itself it does not wait (see Halt).
    void Stop(bool pump)
    {
        HaltOptions options;
        options.servingCalls = pump;
        Halt(options);
    }

    void Pause()
    {
        CAutoLock lock(&m_controlSection);
        m_resumeEvent.Reset();
        m_pauseEvent.Set();
    }

    void Resume()
    {
        CAutoLock lock(&m_controlSection);
        m_pauseEvent.Reset();
        m_resumeEvent.Set();
    }

    // True from Start to Stop: the thread runs and the queue accepts items.
    bool IsRunning() const { return m_running; }

    // True while the worker thread waits for Resume.
    bool IsPaused() const { return m_paused; }
    // Signalled while the worker thread waits for Resume: a caller of Pause waits on it instead of polling.
    HANDLE GetPausedHandle() const { return m_pausedEvent.GetHandle(); }

    // False when the queue is not running: the item stays with the caller.
    bool AddItem(Item* item) { return Add(item, false); }
    bool AddItemAtHead(Item* item) { return Add(item, true); }

    unsigned long GetItemCount()
    {
        CAutoLock lock(&m_listSection);
        return static_cast<unsigned long>(m_items.size());
    }

    // Takes the matching items off the queue (deleting them when the queue owns its items) and
    // returns their number; the others keep their order.
    unsigned long RemoveItems(const CPredicateBase<Item>& predicate)
    {
        CAutoLock lock(&m_listSection);
        unsigned long removed = 0;
        for (auto it = m_items.begin(); it != m_items.end();) {
            if (predicate(*it)) {
                if (m_ownsItems)
                    delete *it;
                it = m_items.erase(it);
                ++removed;
            } else {
                ++it;
            }
        }
        if (m_items.empty())
            m_workEvent.Reset();
        return removed;
    }

    // The first item, taken off the list; null when the list is empty or no thread runs.
    virtual Item* GetNextItem()
    {
        if (!m_hasThread)
            return nullptr;
        CAutoLock lock(&m_listSection);
        if (m_items.empty()) {
            m_workEvent.Reset();
            return nullptr;
        }
        Item* item = m_items.front();
        m_items.pop_front();
        if (m_items.empty())
            m_workEvent.Reset();
        return item;
    }

private:
    // What the worker thread keeps of its own end on its stack: set by a Halt that runs on the worker itself
    // (inside a handler), after which the queue may be gone.
    struct SelfHalt
    {
        bool halted = false;
    };

    struct HaltOptions
    {
        bool servingCalls = false;   // serve the calling thread's messages and COM calls while waiting
        bool discardQueued = false;  // free the queued items unhandled instead of handling them
    };

    // Stops the thread and waits for it to have ended (JoinThread's rule), also when it was stopped before on the
    // worker itself: its handle lives until then. On the worker thread itself (a handler that stops its queue, or
    // drops the last reference to the queue's owner) it never waits, which would wait for ever: the items still
    // queued are freed unhandled, and the thread ends by itself once the handler has returned, touching nothing of
    // the queue, holding its module; a later stop or destruction on another thread waits for that end.
    void Halt(const HaltOptions& options)
    {
        CAutoLock lock(&m_controlSection);
        if (!m_thread.IsValid())
            return;
        m_running = false;
        const SharedThread thread = m_thread;  // this share keeps the handle while it is waited on
        ThreadWait wait;
        wait.servingCalls = options.servingCalls;
        wait.what = L"the worker thread of " + (m_name.empty() ? std::wstring(L"a queue") : m_name);
        wait.logAfterMs = m_reportAfterMs;
        wait.logger = m_reportLogger;
        const Describer describe = m_describe;
        if (describe != nullptr)
            wait.doing = [this, describe] {
                CAutoLock listLock(&m_listSection);
                return m_current != nullptr ? describe(*m_current) : std::wstring();
            };
        lock.Unlock();

        const bool onWorker = thread.IsCurrent();
        std::deque<Item*> discarded;
        if (options.discardQueued || onWorker) {
            CAutoLock listLock(&m_listSection);
            discarded.swap(m_items);
            m_workEvent.Reset();
        }
        Resume();
        m_workEvent.Set();
        m_stopEvent.Set();
        const ThreadJoin join = JoinThread(thread, wait);
        if (join == ThreadJoin::LetGo) {
            GetLogger()->Log(LOG_LEVEL_WARNING, L"", KAVOR_LOCATION(L"Threading::CWorkerQueue::Halt"),
                             L"Stopped on its own worker thread: the thread ends by itself once its item is done",
                             L"");
            if (m_selfHalt != nullptr)
                m_selfHalt->halted = true;
            CAutoLock relock(&m_controlSection);
            m_selfHalted = true;
            relock.Unlock();
            CAutoLock listLock(&m_listSection);
            m_current = nullptr;  // the worker leaves it to the handler's end and touches the queue no more
        } else {
            CAutoLock relock(&m_controlSection);
            if (m_thread == thread) {
                m_stopEvent.Reset();
                m_thread.Reset();
                m_selfHalted = false;
                m_hasThread = false;
                m_owner = nullptr;
                m_handler = nullptr;
            }
        }
        for (Item* item : discarded)
            if (m_ownsItems)
                delete item;
    }

    bool Add(Item* item, bool atHead)
    {
        CAutoLock lock(&m_controlSection);
        if (!m_thread.IsValid() || !m_running)
            return false;
        CAutoLock listLock(&m_listSection);
        if (atHead)
            m_items.push_front(item);
        else
            m_items.push_back(item);
        const bool first = m_items.size() == 1;
        listLock.Unlock();
        if (first) {
            m_pauseEvent.Reset();
            m_resumeEvent.Set();
            m_workEvent.Set();
        }
        return true;
    }

    unsigned int ThreadMain()
    {
        bool comInitialized = false;
        if (m_apartment == SingleThreaded)
            comInitialized = SUCCEEDED(::CoInitialize(nullptr));
        else if (m_apartment == MultiThreaded)
            comInitialized = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));

        SelfHalt selfHalt;
        m_selfHalt = &selfHalt;  // read only by a Halt on this thread
        const bool ownsItems = m_ownsItems;
        const HANDLE events[3] = {m_pauseEvent.GetHandle(), m_workEvent.GetHandle(), m_stopEvent.GetHandle()};
        for (;;) {
            const DWORD result = ::WaitForMultipleObjects(3, events, FALSE, INFINITE);
            if (result == WAIT_OBJECT_0) {
                m_paused = true;
                m_pausedEvent.Set();
                ::WaitForSingleObject(m_resumeEvent.GetHandle(), INFINITE);
                m_pausedEvent.Reset();
                m_paused = false;
            } else if (result == WAIT_OBJECT_0 + 1) {
                Item* item = GetNextItem();
                if (item != nullptr) {
                    {
                        CAutoLock listLock(&m_listSection);
                        m_current = item;
                    }
                    if (m_owner != nullptr && m_handler != nullptr)
                        (m_owner->*m_handler)(item);
                    if (!selfHalt.halted) {
                        CAutoLock listLock(&m_listSection);
                        m_current = nullptr;
                    }
                    if (ownsItems)
                        delete item;
                    if (selfHalt.halted)
                        break;   // stopped from inside the handler: the queue may be gone
                }
            } else {
                break;   // stop, or a failed wait
            }
        }

        if (!selfHalt.halted)
            m_selfHalt = nullptr;
        if (comInitialized)
            ::CoUninitialize();
        return 0;  // the runner gives the module back as the thread's last instruction
    }

    std::deque<Item*> m_items;
    Owner* m_owner;
    Handler m_handler;
    CCriticalSection m_listSection;
    CCriticalSection m_controlSection;
    SharedThread m_thread;
    std::atomic<bool> m_hasThread{false};  // from Start to the stop that saw the thread end
    bool m_selfHalted = false;             // the thread stopped its own queue and ends by itself (control section)
    CEvent m_stopEvent;
    CEvent m_workEvent;
    CEvent m_pauseEvent;
    CEvent m_resumeEvent;
    CEvent m_pausedEvent;
    std::atomic<bool> m_running;
    bool m_ownsItems;
    std::atomic<bool> m_paused;
    unsigned long m_apartment;
    SelfHalt* m_selfHalt = nullptr;  // the running worker thread's, while it runs
    Item* m_current = nullptr;       // the item in the handler (list section)
    std::wstring m_name;
    Describer m_describe = nullptr;
    DWORD m_reportAfterMs = kLongThreadWaitMs;
    CLogger* m_reportLogger = nullptr;
};

} // namespace Threading
