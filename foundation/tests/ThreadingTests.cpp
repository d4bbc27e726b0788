#include "foundation/Threading.h"
#include "testkit/Wait.h"

#include <gtest/gtest.h>

#include <ole2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Threading;

namespace {

// Runs a function on a new thread inside a single-threaded apartment.
class ComThread
{
public:
    template <typename F>
    explicit ComThread(F f)
        : m_thread([f] {
              ::CoInitialize(nullptr);
              f();
              ::CoUninitialize();
          })
    {
    }
    ~ComThread() { Join(); }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

bool IsSet(const CEvent& event) { return ::WaitForSingleObject(event.GetHandle(), 0) == WAIT_OBJECT_0; }

// A lock that shows its waits: a thread that is about to wait sets `waiting` and then holds until `proceed`
// is set, so that the lock's wake-up event can be looked at while nobody takes it.
class HeldWaitLock : public CLogicalThreadLock
{
public:
    CEvent waiting{true, false};
    CEvent proceed{true, false};
    std::atomic<HANDLE> event{nullptr};

protected:
    HRESULT WaitForEvent(HANDLE handle) override
    {
        event = handle;
        waiting.Set();
        ::WaitForSingleObject(proceed.GetHandle(), INFINITE);
        return CLogicalThreadLock::WaitForEvent(handle);
    }
};

} // namespace

// ---- locks -------------------------------------------------------------------------------------

TEST(Locks, AutoLockLeavesEarlyOnUnlock)
{
    CCriticalSection section;
    auto othersCanEnter = [&section] {
        bool entered = false;
        std::thread([&] {
            entered = ::TryEnterCriticalSection(section.Get()) != FALSE;
            if (entered)
                section.Leave();
        }).join();
        return entered;
    };
    {
        CAutoLock lock(&section);
        EXPECT_FALSE(othersCanEnter());
        lock.Unlock();
        EXPECT_TRUE(othersCanEnter());
        lock.Unlock();   // a second unlock changes nothing
    }
    EXPECT_TRUE(othersCanEnter());
}

TEST(Locks, MutexObtainedAlsoWhenAbandoned)
{
    CMutex mutex(false);
    std::thread([&] { EXPECT_TRUE(mutex.Lock(0)); }).join();   // ends without releasing it
    EXPECT_TRUE(mutex.Lock(0));
    std::thread([&] { EXPECT_FALSE(mutex.Lock(20)); }).join();
    EXPECT_TRUE(mutex.Unlock());
}

TEST(LogicalThreadLock, ReentrantForItsLogicalThreadOnly)
{
    ::CoInitialize(nullptr);
    HeldWaitLock lock;
    lock.Lock();
    lock.Lock();
    lock.Lock();

    CEvent acquired(true, false);
    ComThread other([&] {
        lock.Lock();
        acquired.Set();
        lock.Unlock();
    });
    ASSERT_TRUE(testkit::WaitUntil([&] { return IsSet(lock.waiting) || IsSet(acquired); },
                                   "the other logical thread to wait for the lock"));
    EXPECT_FALSE(IsSet(acquired));
    lock.Unlock();
    lock.Unlock();
    // The waiter holds before its wait: a wake-up, had one been given, would still be there.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(lock.event, 0))
        << "woken before the third unlock";
    lock.Unlock();
    lock.proceed.Set();
    EXPECT_TRUE(testkit::WaitForHandle(acquired.GetHandle(), "the other thread to enter after the third unlock"));
    other.Join();

    // Free again: the first logical thread enters at once.
    lock.Lock();
    lock.Unlock();
    ::CoUninitialize();
}

// A wait that fails reports the failure and leaves everything as it was: the caller does not enter, the
// lock keeps its one holder, and no wake-up is left behind for a waiter that is gone.
TEST(LogicalThreadLock, FailedWaitLeavesTheEventAndTheHolderAlone)
{
    class FailingWaitLock : public CLogicalThreadLock
    {
    public:
        std::atomic<DWORD> failingThread{0};
        std::atomic<HANDLE> event{nullptr};
        CEvent waiting{true, false};   // set when a thread other than the failing one begins to wait

    protected:
        HRESULT WaitForEvent(HANDLE handle) override
        {
            event = handle;
            if (::GetCurrentThreadId() == failingThread)
                return E_FAIL;
            waiting.Set();
            return CLogicalThreadLock::WaitForEvent(handle);
        }
    } lock;
    ::CoInitialize(nullptr);
    lock.Lock();

    std::string outcome;
    ComThread failing([&] {
        lock.failingThread = ::GetCurrentThreadId();
        try {
            lock.Lock();
            outcome = "entered";
            lock.Unlock();
        } catch (const std::runtime_error& e) {
            outcome = e.what();
        }
    });
    failing.Join();
    EXPECT_EQ("::WaitForEvent failed!", outcome);
    ASSERT_TRUE(lock.event.load() != nullptr);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(lock.event, 0));

    CEvent acquired(true, false);
    ComThread waiter([&] {
        lock.Lock();
        acquired.Set();
        lock.Unlock();
    });
    ASSERT_TRUE(testkit::WaitUntil([&] { return IsSet(lock.waiting) || IsSet(acquired); },
                                   "the second thread to wait for the lock"));
    EXPECT_FALSE(IsSet(acquired)) << "a second holder entered";
    lock.Unlock();
    EXPECT_TRUE(testkit::WaitForHandle(acquired.GetHandle(), "the second thread to enter after the unlock"));
    waiter.Join();
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(lock.event, 0))
        << "a wake-up for the failed waiter was left behind";
    ::CoUninitialize();
}

TEST(LogicalThreadLock, SerialisesManyThreads)
{
    CLogicalThreadLock lock;
    int inside = 0;
    int entries = 0;
    std::atomic<int> overlaps{0};
    {
        std::vector<std::unique_ptr<ComThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back(new ComThread([&] {
                for (int i = 0; i < 200; ++i) {
                    CScopedLock scoped(&lock);
                    if (++inside != 1)
                        ++overlaps;
                    ++entries;
                    if (i % 50 == 0)
                        ::Sleep(1);
                    --inside;
                }
            }));
        }
    }
    EXPECT_EQ(0, overlaps.load());
    EXPECT_EQ(800, entries);
}

// ---- waits that dispatch messages ------------------------------------------------------------

namespace {

struct WindowLog
{
    std::vector<UINT> messages;
};

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    WindowLog* log = reinterpret_cast<WindowLog*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (log != nullptr && message >= WM_KEYFIRST)
        log->messages.push_back(message);
    return ::DefWindowProcW(window, message, w, l);
}

class MessageWindow
{
public:
    explicit MessageWindow(WindowLog* log)
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KavorWaitTestWindow";
        ::RegisterClassW(&wc);
        m_window = ::CreateWindowW(L"KavorWaitTestWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
        ::SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(log));
    }
    ~MessageWindow() { ::DestroyWindow(m_window); }
    HWND Get() const { return m_window; }

private:
    HWND m_window;
};

void DrainQueue()
{
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

} // namespace

TEST(MessageLoopWait, SignalledHandleWithZeroTimeDispatchesNothing)
{
    WindowLog log;
    MessageWindow window(&log);
    CEvent signalled(true, true);
    ::PostMessageW(window.Get(), WM_USER + 1, 0, 0);
    EXPECT_TRUE(WaitForObjectWithMessageLoop(signalled.GetHandle(), 0));
    EXPECT_TRUE(log.messages.empty());
    MSG m;
    EXPECT_TRUE(::PeekMessageW(&m, window.Get(), WM_USER + 1, WM_USER + 1, PM_REMOVE));
}

TEST(MessageLoopWait, DiscardsKeyboardAndMouseAndDispatchesTheRest)
{
    WindowLog log;
    MessageWindow window(&log);
    CEvent never(true, false);
    ::PostMessageW(window.Get(), WM_KEYDOWN, 'A', 0);
    ::PostMessageW(window.Get(), WM_LBUTTONDOWN, 0, 0);
    ::PostMessageW(window.Get(), WM_USER + 2, 0, 0);
    EXPECT_FALSE(WaitForObjectWithMessageLoop(never.GetHandle(), 50));
    EXPECT_EQ(std::vector<UINT>{WM_USER + 2}, log.messages);
    MSG m;
    EXPECT_FALSE(::PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
}

TEST(MessageLoopWait, TimesOutWhileMessagesKeepArriving)
{
    DrainQueue();
    const DWORD self = ::GetCurrentThreadId();
    std::atomic<bool> done{false};
    std::thread poster([&] {
        while (!done) {
            ::PostThreadMessageW(self, WM_USER + 3, 0, 0);
            ::Sleep(2);
        }
    });
    CEvent never(true, false);
    HANDLE handle = never.GetHandle();
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForObjectsWithMessageLoop(1, &handle, false, 100));
    const DWORD elapsed = ::GetTickCount() - start;
    done = true;
    poster.join();
    EXPECT_GE(elapsed, 90u);
    DrainQueue();
}

TEST(MessageLoopWait, QuitMessageEndsTheWaitAndStaysQueued)
{
    DrainQueue();
    const DWORD self = ::GetCurrentThreadId();
    CEvent never(true, false);
    std::thread([&] { ::PostThreadMessageW(self, WM_QUIT, 7, 0); }).join();
    EXPECT_FALSE(WaitForObjectWithMessageLoop(never.GetHandle(), INFINITE));
    MSG m;
    ASSERT_TRUE(::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), m.message);
    EXPECT_EQ(7u, m.wParam);
}

namespace {

LRESULT CALLBACK SignallingProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_USER + 7)
        ::SetEvent(reinterpret_cast<HANDLE>(::GetWindowLongPtrW(window, GWLP_USERDATA)));
    return ::DefWindowProcW(window, message, w, l);
}

} // namespace

// A message that waits in the queue, already looked at, when the wait begins is served by the wait (a call from
// another apartment comes as such a message while the thread is busy elsewhere, and the wait is what lets the
// caller go on).
TEST(MessageLoopWait, AMessageQueuedAndLookedAtBeforeTheWaitIsServed)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = SignallingProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KavorSignallingTestWindow";
    ::RegisterClassW(&wc);
    HWND window = ::CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, window);
    const struct
    {
        const char* name;
        std::function<bool(HANDLE)> wait;
    } waits[] = {
        {"serving calls", [](HANDLE handle) { return WaitForObjectServingCalls(handle); }},
        {"with a message loop", [](HANDLE handle) { return WaitForObjectWithMessageLoop(handle, INFINITE); }},
    };
    for (const auto& w : waits) {
        SCOPED_TRACE(w.name);
        DrainQueue();
        CEvent served(true, false);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(served.GetHandle()));
        ::PostMessageW(window, WM_USER + 7, 0, 0);
        MSG m;
        ASSERT_TRUE(::PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));   // looked at and left in the queue
        // Should the wait not serve it, a later message wakes the wait in the end.
        const DWORD self = ::GetCurrentThreadId();
        std::atomic<bool> woken{false};
        std::thread other([&] {
            if (::WaitForSingleObject(served.GetHandle(), testkit::LimitOfAWait(testkit::kWaitLimitMs)) !=
                WAIT_OBJECT_0) {
                woken = true;
                ::PostThreadMessageW(self, WM_NULL, 0, 0);
            }
        });
        EXPECT_TRUE(w.wait(served.GetHandle()));
        other.join();
        EXPECT_FALSE(woken) << "the message was served only once another one came";
    }
    ::DestroyWindow(window);
}

// ---- worker queue ------------------------------------------------------------------------------

namespace {

struct Item
{
    Item(int v, std::atomic<int>* d) : value(v), deleted(d) {}
    ~Item() { ++*deleted; }
    int value;
    std::atomic<int>* deleted;
};

struct Owner
{
    Owner() : gate(true, true), entered(true, false) {}
    void Handle(Item* item)
    {
        entered.Set();
        ::WaitForSingleObject(gate.GetHandle(), INFINITE);
        std::lock_guard<std::mutex> guard(mutex);
        handled.push_back(item->value);
        apartmentWasSta = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED) == RPC_E_CHANGED_MODE;
    }
    std::vector<int> Handled()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return handled;
    }
    // Lets the handler hang on the first item so that the next ones stay queued.
    void HoldFirst(CWorkerQueue<Owner, Item>& queue, Item* first)
    {
        gate.Reset();
        entered.Reset();
        ASSERT_TRUE(queue.AddItem(first));
        ASSERT_TRUE(testkit::WaitForHandle(entered.GetHandle(), "the worker to begin the first item"));
    }
    CEvent gate;
    CEvent entered;
    std::mutex mutex;
    std::vector<int> handled;
    bool apartmentWasSta = false;
};

class EverySecond : public CPredicateBase<Item>
{
public:
    bool operator()(Item* item) const override { return item->value % 2 == 0; }
};

// An owner whose items, once the gate opens, call into the thread that created the window (as a worker
// calls into the apartment that stops it): the call returns only when that thread serves it.
struct CallingOwner
{
    CallingOwner() : gate(true, false), entered(true, false) {}
    void Handle(Item* item)
    {
        entered.Set();
        ::WaitForSingleObject(gate.GetHandle(), INFINITE);
        DWORD_PTR answer = 0;
        if (::SendMessageTimeoutW(window, WM_USER + 5, 0, 0, SMTO_NORMAL, testkit::LimitOfAWait(testkit::kWaitLimitMs),
                                  &answer) != 0)
            served.push_back(item->value);
    }
    HWND window = nullptr;
    CEvent gate;
    CEvent entered;
    std::vector<int> served;
};

// Opens a gate from inside the next wait of this thread that serves its messages (testkit::OnNextDispatch): a
// stopping thread's wait, which has then begun and, had a WM_QUIT been queued before, met it. `look` notes what
// the test sees at that moment. Should no such wait come, a backstop opens the gate once the tests' limit (or what
// the watchdog leaves of it) has passed, so that the test fails on Opened() instead of hanging.
class GateFromTheWait
{
public:
    explicit GateFromTheWait(CEvent& gate, std::function<void()> look = nullptr)
        : m_action([&gate, look, this] {
              if (look)
                  look();
              gate.Set();
              m_done.Set();
          }),
          m_backstop([&gate, this] {
              if (::WaitForSingleObject(m_done.GetHandle(), testkit::LimitOfAWait(testkit::kWaitLimitMs)) !=
                  WAIT_OBJECT_0)
                  gate.Set();
          })
    {
    }
    ~GateFromTheWait()
    {
        m_done.Set();
        m_backstop.join();
    }
    bool Opened() const { return m_action.Ran(); }

private:
    CEvent m_done{true, false};
    testkit::OnNextDispatch m_action;
    std::thread m_backstop;
};

} // namespace

TEST(WorkerQueue, StoppedQueueRefusesItems)
{
    std::atomic<int> deleted{0};
    CWorkerQueue<Owner, Item> queue(true, 1);
    Item item(1, &deleted);
    EXPECT_FALSE(queue.AddItem(&item));
    EXPECT_FALSE(queue.AddItemAtHead(&item));
    EXPECT_EQ(0u, queue.GetItemCount());
    EXPECT_FALSE(queue.IsRunning());

    Owner owner;
    queue.Start(&owner, &Owner::Handle);
    EXPECT_TRUE(queue.IsRunning());
    queue.Stop(false);
    EXPECT_FALSE(queue.IsRunning());
    EXPECT_FALSE(queue.AddItem(&item));
    EXPECT_EQ(0, deleted.load());
}

TEST(WorkerQueue, HandlesInOrderWithHeadInsertionInItsApartment)
{
    std::atomic<int> deleted{0};
    Owner owner;
    CWorkerQueue<Owner, Item> queue(true, 1);
    queue.Start(&owner, &Owner::Handle);
    queue.Start(&owner, &Owner::Handle);   // already started: nothing happens
    owner.HoldFirst(queue, new Item(1, &deleted));
    EXPECT_TRUE(queue.AddItem(new Item(2, &deleted)));
    EXPECT_TRUE(queue.AddItem(new Item(3, &deleted)));
    EXPECT_TRUE(queue.AddItemAtHead(new Item(4, &deleted)));
    EXPECT_EQ(3u, queue.GetItemCount());
    owner.gate.Set();
    queue.Stop(true);
    EXPECT_EQ((std::vector<int>{1, 4, 2, 3}), owner.Handled());
    EXPECT_EQ(4, deleted.load());
    EXPECT_TRUE(owner.apartmentWasSta);

    // A stopped queue starts again.
    queue.Start(&owner, &Owner::Handle);
    EXPECT_TRUE(queue.AddItem(new Item(5, &deleted)));
    queue.Stop(false);
    EXPECT_EQ(5, deleted.load());
}

TEST(WorkerQueue, RemoveItemsKeepsTheOthersInOrder)
{
    std::atomic<int> deleted{0};
    Owner owner;
    CWorkerQueue<Owner, Item> queue(true, 0);
    queue.Start(&owner, &Owner::Handle);
    owner.HoldFirst(queue, new Item(1, &deleted));
    for (int v = 2; v <= 7; ++v)
        ASSERT_TRUE(queue.AddItem(new Item(v, &deleted)));
    EXPECT_EQ(3u, queue.RemoveItems(EverySecond()));
    EXPECT_EQ(3, deleted.load());
    EXPECT_EQ(0u, queue.RemoveItems(CPredicateBase<Item>()));
    EXPECT_EQ(3u, queue.GetItemCount());
    owner.gate.Set();
    queue.Stop(false);
    EXPECT_EQ((std::vector<int>{1, 3, 5, 7}), owner.Handled());
    EXPECT_EQ(7, deleted.load());
}

TEST(WorkerQueue, StopHandlesEverythingStillQueued)
{
    DrainQueue();
    std::atomic<int> deleted{0};
    Owner owner;
    CWorkerQueue<Owner, Item> queue(true, 1);
    queue.Start(&owner, &Owner::Handle);
    owner.HoldFirst(queue, new Item(0, &deleted));
    for (int v = 1; v <= 5; ++v)
        ASSERT_TRUE(queue.AddItem(new Item(v, &deleted)));
    bool runningWhenOpened = true;
    unsigned long queuedWhenOpened = 0;
    {
        GateFromTheWait open(owner.gate, [&] {
            runningWhenOpened = queue.IsRunning();
            queuedWhenOpened = queue.GetItemCount();
        });
        queue.Stop(true);   // refuses new items at once, returns once all are handled
        ASSERT_TRUE(open.Opened()) << "the gate did not open from inside the pumping Stop";
    }
    EXPECT_FALSE(runningWhenOpened) << "the stopping queue still took items";
    EXPECT_EQ(5u, queuedWhenOpened);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), owner.Handled());
    EXPECT_EQ(6, deleted.load());
    EXPECT_EQ(0u, queue.GetItemCount());
}

// A WM_QUIT queued before a pumping Stop does not end its wait: the queued items are still handled before it
// returns, and the quit stays for the thread's own loop.
TEST(WorkerQueue, PumpingStopStillJoinsWhenAQuitArrives)
{
    DrainQueue();
    std::atomic<int> deleted{0};
    Owner owner;
    CWorkerQueue<Owner, Item> queue(true, 1);
    queue.Start(&owner, &Owner::Handle);
    owner.HoldFirst(queue, new Item(0, &deleted));
    ASSERT_TRUE(queue.AddItem(new Item(1, &deleted)));
    ::PostQuitMessage(3);
    {
        // Opens once Stop has met the quit, with both items still to handle.
        GateFromTheWait open(owner.gate);
        queue.Stop(true);
        ASSERT_TRUE(open.Opened()) << "the gate did not open from inside the pumping Stop";
    }
    EXPECT_EQ((std::vector<int>{0, 1}), owner.Handled());
    EXPECT_EQ(2, deleted.load());
    MSG m;
    ASSERT_TRUE(::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), m.message);
    EXPECT_EQ(3u, m.wParam);
}

TEST(WorkerQueue, PausedQueueResumesWhenAnItemArrivesInItsEmptyList)
{
    std::atomic<int> deleted{0};
    Owner owner;
    CWorkerQueue<Owner, Item> queue(true, 0);
    queue.Start(&owner, &Owner::Handle);
    queue.Pause();
    ASSERT_TRUE(testkit::WaitUntil([&] { return queue.IsPaused(); }, "the queue's thread to pause"));
    EXPECT_TRUE(queue.AddItem(new Item(1, &deleted)));
    EXPECT_TRUE(testkit::WaitUntil([&] { return deleted.load() == 1; }, "the item to be handled"));
    EXPECT_FALSE(queue.IsPaused());
    queue.Stop(false);
}

TEST(WorkerQueue, ItsPausedHandleIsSignalledExactlyWhileTheThreadIsPaused)
{
    Owner owner;
    CWorkerQueue<Owner, Item> queue(true, 0);
    queue.Start(&owner, &Owner::Handle);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(queue.GetPausedHandle(), 0));
    queue.Pause();
    ASSERT_TRUE(testkit::WaitForHandle(queue.GetPausedHandle(), "the queue's paused handle"));
    EXPECT_TRUE(queue.IsPaused());
    queue.Resume();
    EXPECT_TRUE(testkit::WaitUntil([&] { return !queue.IsPaused(); }, "the queue's thread to resume"));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(queue.GetPausedHandle(), 0));
    queue.Stop(false);
}

// The destructor ends the item in progress, which calls into the destroying thread, and frees the
// queued items without handling them: their owner may already be half destroyed.
TEST(WorkerQueue, DestructorEndsTheItemInProgressAndFreesTheRestUnhandled)
{
    DrainQueue();
    WindowLog log;
    MessageWindow window(&log);
    std::atomic<int> deleted{0};
    CallingOwner owner;
    owner.window = window.Get();
    // Opens from inside the destructor's wait, with items 2 and 3 still queued.
    std::unique_ptr<GateFromTheWait> open;
    {
        CWorkerQueue<CallingOwner, Item> queue(true, 1);
        queue.Start(&owner, &CallingOwner::Handle);
        ASSERT_TRUE(queue.AddItem(new Item(1, &deleted)));
        ASSERT_TRUE(testkit::WaitForHandle(owner.entered.GetHandle(), "the worker to begin the first item"));
        ASSERT_TRUE(queue.AddItem(new Item(2, &deleted)));
        ASSERT_TRUE(queue.AddItem(new Item(3, &deleted)));
        open.reset(new GateFromTheWait(owner.gate));
    }
    ASSERT_TRUE(open->Opened()) << "the gate did not open from inside the destructor's wait";
    open.reset();
    EXPECT_EQ(3, deleted.load());
    EXPECT_EQ(std::vector<int>{1}, owner.served);
    EXPECT_EQ(std::vector<UINT>{WM_USER + 5}, log.messages);
}

// A WM_QUIT that arrives before a pumping Stop does not stop the serving: the item that calls into the
// stopping thread returns, and the WM_QUIT is still there for the thread's own loop afterwards.
TEST(WorkerQueue, PumpingStopServesCallsAfterAQuit)
{
    DrainQueue();
    WindowLog log;
    MessageWindow window(&log);
    std::atomic<int> deleted{0};
    CallingOwner owner;
    owner.window = window.Get();
    CWorkerQueue<CallingOwner, Item> queue(true, 1);
    queue.Start(&owner, &CallingOwner::Handle);
    ASSERT_TRUE(queue.AddItem(new Item(1, &deleted)));
    ASSERT_TRUE(testkit::WaitForHandle(owner.entered.GetHandle(), "the worker to begin the first item"));
    ASSERT_TRUE(queue.AddItem(new Item(2, &deleted)));
    ::PostQuitMessage(4);
    {
        // Opens once Stop has met the quit: both items' calls come after it.
        GateFromTheWait open(owner.gate);
        queue.Stop(true);
        ASSERT_TRUE(open.Opened()) << "the gate did not open from inside the pumping Stop";
    }
    EXPECT_EQ((std::vector<int>{1, 2}), owner.served);
    EXPECT_EQ(2, deleted.load());
    MSG m;
    ASSERT_TRUE(::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), m.message);
    EXPECT_EQ(4u, m.wParam);
}

TEST(WorkerQueue, QueueThatDoesNotOwnItsItemsLeavesThemAlone)
{
    std::atomic<int> deleted{0};
    Owner owner;
    Item a(1, &deleted), b(2, &deleted);
    CWorkerQueue<Owner, Item> queue(false, 0);
    queue.Start(&owner, &Owner::Handle);
    owner.HoldFirst(queue, &a);
    ASSERT_TRUE(queue.AddItem(&b));
    EXPECT_EQ(1u, queue.RemoveItems(EverySecond()));
    owner.gate.Set();
    queue.Stop(false);
    EXPECT_EQ(0, deleted.load());
    EXPECT_EQ(std::vector<int>{1}, owner.Handled());
}

namespace {

// An owner that holds its queue and goes, queue and all, from inside a handler: as a DTM whose last reference is
// dropped on its own worker thread.
struct SelfEndingOwner
{
    std::unique_ptr<CWorkerQueue<SelfEndingOwner, Item>> queue;
    HANDLE gate = nullptr;
    std::atomic<HANDLE>* worker = nullptr;
    std::vector<int>* handled = nullptr;
    void Handle(Item* item)
    {
        *worker = ::OpenThread(SYNCHRONIZE, FALSE, ::GetCurrentThreadId());
        ::WaitForSingleObject(gate, testkit::LimitOfAWait(testkit::kWaitLimitMs));
        handled->push_back(item->value);
        delete this;  // the queue's destructor runs here, on its own worker thread
    }
};

} // namespace

// The queue's destructor (or Stop) on its own worker thread does not wait for that thread, which would wait for
// ever: the items still queued are freed unhandled, and the thread ends by itself once the handler has returned.
TEST(WorkerQueue, AQueueDestroyedOnItsOwnWorkerDoesNotWaitForIt)
{
    std::atomic<int> deleted{0};
    CEvent gate(true, false);
    std::atomic<HANDLE> worker{nullptr};
    std::vector<int> handled;
    SelfEndingOwner* owner = new SelfEndingOwner;
    owner->gate = gate.GetHandle();
    owner->worker = &worker;
    owner->handled = &handled;
    owner->queue.reset(new CWorkerQueue<SelfEndingOwner, Item>(true, 1));
    owner->queue->Start(owner, &SelfEndingOwner::Handle);
    ASSERT_TRUE(owner->queue->AddItem(new Item(1, &deleted)));
    ASSERT_TRUE(owner->queue->AddItem(new Item(2, &deleted)));
    ASSERT_TRUE(testkit::WaitUntil([&] { return worker != nullptr; }, "the worker to begin the first item"));
    gate.Set();  // from here on the owner is the worker's
    ASSERT_TRUE(testkit::WaitForHandle(worker.load(), "the worker thread to end by itself"));
    ::CloseHandle(worker.load());
    EXPECT_EQ(std::vector<int>{1}, handled);
    EXPECT_EQ(2, deleted.load());
}

namespace {

// An owner whose handler stops its own queue and keeps running until a gate opens: after the stop it touches
// nothing of the owner, which another thread may be destroying by then.
struct SelfStoppingOwner
{
    std::unique_ptr<CWorkerQueue<SelfStoppingOwner, Item>> queue;
    HANDLE stopped = nullptr;
    HANDLE gate = nullptr;
    std::atomic<bool>* returned = nullptr;
    std::atomic<HANDLE>* worker = nullptr;
    void Handle(Item*)
    {
        *worker = ::OpenThread(SYNCHRONIZE, FALSE, ::GetCurrentThreadId());
        const HANDLE stoppedEvent = stopped;
        const HANDLE gateEvent = gate;
        std::atomic<bool>* const returnedFlag = returned;
        queue->Stop(false);  // on its own worker: it does not wait
        ::SetEvent(stoppedEvent);
        ::WaitForSingleObject(gateEvent, testkit::LimitOfAWait(testkit::kWaitLimitMs));
        *returnedFlag = true;
    }
};

} // namespace

// A queue stopped on its own worker keeps its thread's handle until that thread has ended: its destruction on
// another thread waits, serving calls, until the handler has returned (the gate opens from inside that wait).
TEST(WorkerQueue, ADestructionElsewhereWaitsForAWorkerThatStoppedItsOwnQueue)
{
    std::atomic<int> deleted{0};
    CEvent stopped(true, false);
    CEvent gate(true, false);
    std::atomic<bool> returned{false};
    std::atomic<HANDLE> worker{nullptr};
    SelfStoppingOwner* owner = new SelfStoppingOwner;
    owner->stopped = stopped.GetHandle();
    owner->gate = gate.GetHandle();
    owner->returned = &returned;
    owner->worker = &worker;
    owner->queue.reset(new CWorkerQueue<SelfStoppingOwner, Item>(true, 1));
    owner->queue->Start(owner, &SelfStoppingOwner::Handle);
    ASSERT_TRUE(owner->queue->AddItem(new Item(1, &deleted)));
    ASSERT_TRUE(owner->queue->AddItem(new Item(2, &deleted)));
    ASSERT_TRUE(testkit::WaitForHandle(stopped.GetHandle(), "the handler to stop its own queue"));
    EXPECT_FALSE(owner->queue->IsRunning());
    bool openedInsideTheWait = false;
    bool handlerHadReturned = false;
    std::thread destroyer([&] {
        GateFromTheWait open(gate);
        delete owner;
        handlerHadReturned = returned;
        openedInsideTheWait = open.Opened();
    });
    destroyer.join();
    gate.Set();  // for a destruction that did not wait
    EXPECT_TRUE(openedInsideTheWait) << "the destruction did not wait for the worker thread";
    EXPECT_TRUE(handlerHadReturned) << "the destruction returned while the handler still ran";
    ASSERT_TRUE(testkit::WaitUntil([&] { return worker != nullptr; }, "the worker's handle"));
    EXPECT_TRUE(testkit::WaitForHandle(worker.load(), "the worker thread to end"));
    ::CloseHandle(worker.load());
    EXPECT_EQ(2, deleted.load());
}

namespace {

class RecordingLogger : public CLogger
{
public:
    bool LogText(const _bstr_t&) override { return true; }
    bool Log(long, const _bstr_t&, const _bstr_t&, const _bstr_t& message, const _bstr_t&) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_messages.push_back(message.length() != 0 ? static_cast<const wchar_t*>(message) : L"");
        return true;
    }
    bool Configure(const _bstr_t&) override { return true; }
    std::vector<std::wstring> Messages()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_messages;
};

} // namespace

// A stop that waits past its limit says once, and goes on waiting, which thread it waits for and what that thread is
// busy with; the handler goes on only once the stop has said so.
TEST(WorkerQueue, AStopThatWaitsLongLogsOnceWhatTheWorkerIsBusyWith)
{
    std::atomic<int> deleted{0};
    RecordingLogger logger;
    Owner owner;
    CWorkerQueue<Owner, Item> queue(true, 0);
    queue.SetStopReport(
        L"the test queue", [](const Item& item) { return L"item " + std::to_wstring(item.value); }, 1, &logger);
    queue.Start(&owner, &Owner::Handle);
    owner.HoldFirst(queue, new Item(41, &deleted));
    std::thread opener([&] {
        testkit::WaitUntil([&] { return !logger.Messages().empty(); }, "the stop's log of its long wait");
        owner.gate.Set();
    });
    queue.Stop(false);
    opener.join();
    const std::vector<std::wstring> messages = logger.Messages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_NE(std::wstring::npos, messages[0].find(L"the worker thread of the test queue")) << messages[0].c_str();
    EXPECT_NE(std::wstring::npos, messages[0].find(L"busy with item 41")) << messages[0].c_str();
    EXPECT_EQ(std::vector<int>{41}, owner.Handled());
    EXPECT_EQ(1, deleted.load());
}

// A stop in a single-threaded apartment serves the calls into it also when not asked to: the worker's item, which
// calls into that thread, ends, and so does the stop.
TEST(WorkerQueue, APlainStopInASingleThreadedApartmentServesCallsIntoIt)
{
    std::atomic<int> deleted{0};
    std::vector<int> served;
    std::vector<UINT> received;
    ComThread sta([&] {
        WindowLog log;
        MessageWindow window(&log);
        CallingOwner owner;
        owner.window = window.Get();
        CWorkerQueue<CallingOwner, Item> queue(true, 0);
        queue.Start(&owner, &CallingOwner::Handle);
        if (!queue.AddItem(new Item(1, &deleted)))
            return;
        testkit::WaitForHandle(owner.entered.GetHandle(), "the worker to begin its item");
        owner.gate.Set();  // the item's call waits for this thread
        queue.Stop(false);
        served = owner.served;
        received = log.messages;
    });
    sta.Join();
    EXPECT_EQ(std::vector<int>{1}, served);
    EXPECT_EQ(std::vector<UINT>{WM_USER + 5}, received);
    EXPECT_EQ(1, deleted.load());
}

// ---- re-entry through a call from another apartment -------------------------------------------

namespace {

// A window interface whose ContextSensitiveHelp takes the lock: a call that the lock's holder makes
// into another apartment runs there on behalf of the same COM logical thread.
class LockingObject : public IOleWindow
{
public:
    explicit LockingObject(CLogicalThreadLock& lock) : m_lock(lock) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleWindow)) {
            *object = static_cast<IOleWindow*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; }
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override
    {
        *window = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override
    {
        m_lock.Lock();
        entered = true;
        m_lock.Unlock();
        return S_OK;
    }
    std::atomic<bool> entered{false};

private:
    CLogicalThreadLock& m_lock;
    std::atomic<ULONG> m_references{1};
};

} // namespace

TEST(LogicalThreadLock, ReentrantThroughACallIntoAnotherApartment)
{
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    CLogicalThreadLock lock;
    LockingObject object(lock);
    IStream* marshalled = nullptr;
    CEvent ready(true, false);
    CEvent finish(true, false);
    ComThread server([&] {
        ::CoMarshalInterThreadInterfaceInStream(IID_IOleWindow, &object, &marshalled);
        ready.Set();
        HANDLE handle = finish.GetHandle();
        WaitForObjectsWithMessageLoop(1, &handle, false, INFINITE);
    });
    ASSERT_TRUE(testkit::WaitForHandle(ready.GetHandle(), "the other apartment to marshal the object"));
    IOleWindow* proxy = nullptr;
    ASSERT_EQ(S_OK, ::CoGetInterfaceAndReleaseStream(marshalled, IID_IOleWindow, reinterpret_cast<void**>(&proxy)));

    // Should the lock not be re-entrant, the call would never return: a watchdog frees it then.
    CEvent returned(true, false);
    std::atomic<bool> watchdogFired{false};
    std::thread watchdog([&] {
        if (::WaitForSingleObject(returned.GetHandle(), testkit::LimitOfAWait(testkit::kWaitLimitMs)) !=
            WAIT_OBJECT_0) {
            watchdogFired = true;
            lock.Unlock();
        }
    });
    lock.Lock();
    EXPECT_EQ(S_OK, proxy->ContextSensitiveHelp(TRUE));
    returned.Set();
    watchdog.join();
    if (!watchdogFired)
        lock.Unlock();
    EXPECT_FALSE(watchdogFired) << "the call from the other apartment waited for the lock";
    EXPECT_TRUE(object.entered);

    proxy->Release();
    finish.Set();
    server.Join();
    ::CoUninitialize();
}

// Wine's X11 driver answers "input" while window-system events wait, without looking at the handles: a shown
// top-level window leaves such events behind. The signalled handle still comes first and nothing is dispatched.
TEST(MessageLoopWait, SignalledHandleComesFirstWhileWindowSystemEventsWait)
{
    WindowLog log;
    MessageWindow window(&log);
    HWND shown = ::CreateWindowW(L"STATIC", L"wait", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                                 nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, shown);
    CEvent signalled(true, true);
    for (int round = 0; round < 5; ++round) {
        ::SetWindowPos(shown, nullptr, 10 + round * 7, 10, 200 + round, 100, SWP_NOZORDER | SWP_NOACTIVATE);
        ::PostMessageW(window.Get(), WM_USER + 1, 0, 0);
        EXPECT_TRUE(WaitForObjectWithMessageLoop(signalled.GetHandle(), 0)) << "round " << round;
        EXPECT_TRUE(log.messages.empty()) << "round " << round;
        MSG m;
        EXPECT_TRUE(::PeekMessageW(&m, window.Get(), WM_USER + 1, WM_USER + 1, PM_REMOVE)) << "round " << round;
    }
    ::DestroyWindow(shown);
    DrainQueue();
}
