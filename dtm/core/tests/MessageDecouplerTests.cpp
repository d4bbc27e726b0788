// The DTM's message decoupler: what is handed over runs on the thread that created it, and nothing handed over is
// lost with that thread: releases and the close run on a watcher once the thread has ended, and calls are dropped
// there with a log entry.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ProcessLog.h"
#include "dtm/core/MessageDecoupler.h"
#include "foundation/ThreadRunner.h"
#include "testkit/Wait.h"

namespace
{
struct Sink : IDecoupledMessages
{
    std::atomic<DWORD> callThread{0};
    std::vector<std::wstring> arguments;
    std::atomic<int> calls{0};
    int releases = 0;
    void OnDecoupledCall(const DecoupledCall& call) override
    {
        callThread = GetCurrentThreadId();
        arguments.push_back(call.argument);
        ++calls;
    }
    void AsynchronousReleaseDTM() override { ++releases; }
};

DecoupledCall Call(const wchar_t* argument)
{
    DecoupledCall call;
    call.id = 7;
    call.argument = argument;
    call.context = L"DECOUPLER-TEST";
    call.description = std::wstring(L"Call(\"") + argument + L"\")";
    return call;
}

// Written on the window's thread, or on the decoupler's watcher once that thread has ended.
struct Observed
{
    std::atomic<bool> handleWasNullInFinal{false};
    std::atomic<int> finals{0};
    std::atomic<int> destroyed{0};
};

// Starts the watcher as the decoupler does, or refuses while told to (as a process out of threads would).
std::atomic<bool> g_refuseThreads{false};
Threading::ThreadInfo RefusingStarter(unsigned int(__stdcall* procedure)(void*), void* argument)
{
    if (g_refuseThreads)
        return Threading::ThreadInfo(nullptr, 0);
    return Threading::StartHoldingModule(procedure, argument, L"the watcher of a test's decoupler");
}

class CObservedDecoupler : public CMessageDecoupler
{
public:
    explicit CObservedDecoupler(Observed& observed) : m_observed(observed) { UseThreadStarter(&RefusingStarter); }
    ~CObservedDecoupler() override { ++m_observed.destroyed; }
    void OnFinalMessage(HWND window) override
    {
        m_observed.handleWasNullInFinal = Handle() == nullptr && window != nullptr;
        ++m_observed.finals;
        CMessageDecoupler::OnFinalMessage(window); // deletes the object
    }

private:
    Observed& m_observed;
};
} // namespace

TEST(MessageDecoupler, ACallHandedOverRunsOnTheCreatingThreadsLoop)
{
    Sink sink;
    Observed observed;
    auto* decoupler = new CObservedDecoupler(observed);
    decoupler->Create(&sink);
    HWND window = decoupler->Handle();
    ASSERT_NE(nullptr, window);

    bool handedOver = false;
    std::thread caller([&] {
        handedOver = decoupler->HandOverCall(Call(L"first")) && decoupler->HandOverCall(Call(L"second"));
    });
    caller.join();
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(0, sink.calls.load()); // nothing runs before this thread's loop delivers it
    ASSERT_TRUE(testkit::WaitUntil([&] { return sink.calls == 2; }, "the decoupled calls"));
    EXPECT_EQ(GetCurrentThreadId(), sink.callThread.load());
    EXPECT_EQ((std::vector<std::wstring>{L"first", L"second"}), sink.arguments);
    EXPECT_EQ(0, sink.releases);

    // The close request, posted from another thread, ends in the release and the decoupler's deletion.
    std::thread closer([decoupler] { decoupler->PostClose(); });
    closer.join();
    ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
    EXPECT_EQ(1, sink.releases);
    EXPECT_EQ(1, observed.finals.load());
    EXPECT_TRUE(observed.handleWasNullInFinal.load());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(2, sink.calls.load());
}

namespace
{
// What ran on the window's thread, in order: "release <name>", "call <argument>", "close".
struct Recording
{
    std::vector<std::wstring> events;
};

// A handed-over reference that notes its release.
struct RecordedObject : IUnknown
{
    Recording& recording;
    std::wstring name;
    std::atomic<LONG> references{1};
    RecordedObject(Recording& r, const wchar_t* n) : recording(r), name(n) {}
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = --references;
        if (left == 0)
            recording.events.push_back(L"release " + name);
        return left;
    }
};

// A sink that notes its calls and its close; a call can also throw, or destroy the window and hand more over.
struct RecordingSink : IDecoupledMessages
{
    Recording& recording;
    CMessageDecoupler* decoupler = nullptr;
    RecordedObject* lateRelease = nullptr;  // handed over by the call "destroy", after the window went
    bool lateCallTaken = true;
    bool lateReleaseTaken = false;
    explicit RecordingSink(Recording& r) : recording(r) {}
    void OnDecoupledCall(const DecoupledCall& call) override
    {
        recording.events.push_back(L"call " + call.argument);
        if (call.argument == L"throw")
            throw std::runtime_error("a failing call");
        if (call.argument == L"destroy") {
            // As a DTM destroyed inside the call destroys its window (or a frame does): the window goes inside its
            // own message, and its final hook waits for that message to return.
            ::DestroyWindow(decoupler->Handle());
            lateCallTaken = decoupler->HandOverCall(Call(L"late"));
            lateReleaseTaken = decoupler->HandOverRelease(lateRelease);
            decoupler->PostClose();
        }
    }
    void AsynchronousReleaseDTM() override { recording.events.push_back(L"close"); }
};
} // namespace

// Handed over in the reverse order before the window's thread gets to its wake: the wake runs the releases first
// (the calls may need what they free), then the calls, then the close (after which no call could run).
TEST(MessageDecoupler, OneWakeRunsTheReleasesThenTheCallsThenTheClose)
{
    Recording recording;
    RecordedObject object(recording, L"held");
    RecordingSink sink(recording);
    Observed observed;
    auto* decoupler = new CObservedDecoupler(observed);
    decoupler->Create(&sink);
    ASSERT_NE(nullptr, decoupler->Handle());
    decoupler->PostClose();
    EXPECT_TRUE(decoupler->HandOverCall(Call(L"first")));
    EXPECT_TRUE(decoupler->HandOverRelease(&object));
    EXPECT_TRUE(recording.events.empty());
    ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
    EXPECT_EQ((std::vector<std::wstring>{L"release held", L"call first", L"close"}), recording.events);
}

// Calls that wait when the window goes are dropped with a log entry naming each, not made on the sink (which is
// still attached): the window destroyed outside its messages, and the window destroyed inside a call of a wake,
// whose later calls are then dropped. From the window's destruction on a call is refused at once, while a release
// or the close handed over then is still taken: the final hook, which runs once the wake has returned, makes the
// release and is the close.
TEST(MessageDecoupler, CallsWaitingWhenTheWindowGoesAreDroppedWithALogEntryAndLaterOnesRefused)
{
    testlog::ProcessLog& log = testlog::ProcessLog::Instance(L"dtm_tests.log");
    ASSERT_TRUE(log.IsOn());
    for (const bool insideACall : {false, true}) {
        SCOPED_TRACE(insideACall ? "destroyed inside a call" : "destroyed outside its messages");
        log.TakeNew();
        Recording recording;
        RecordedObject late(recording, L"late");
        RecordingSink sink(recording);
        sink.lateRelease = &late;
        Observed observed;
        auto* decoupler = new CObservedDecoupler(observed);
        sink.decoupler = decoupler;
        decoupler->Create(&sink);
        ASSERT_NE(nullptr, decoupler->Handle());
        if (insideACall) {
            EXPECT_TRUE(decoupler->HandOverCall(Call(L"destroy")));
        }
        EXPECT_TRUE(decoupler->HandOverCall(Call(L"waiting")));
        if (!insideACall)
            ::DestroyWindow(decoupler->Handle());
        ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
        testkit::DispatchMessages();
        const std::string written = log.TakeNew();
        EXPECT_TRUE(testlog::Has(written, "Deferred call dropped: the DTM's window has closed")) << written;
        EXPECT_TRUE(testlog::Has(written, "Call(\"waiting\")")) << written;
        EXPECT_EQ(1, observed.finals.load());
        if (!insideACall) {
            EXPECT_EQ((std::vector<std::wstring>{L"close"}), recording.events);
            continue;
        }
        EXPECT_FALSE(sink.lateCallTaken) << "a call taken after the window went";
        EXPECT_FALSE(testlog::Has(written, "Call(\"late\")")) << written;
        EXPECT_TRUE(sink.lateReleaseTaken);
        EXPECT_EQ((std::vector<std::wstring>{L"call destroy", L"release late", L"close"}), recording.events);
    }
}

// A call that throws is dropped with a log entry naming it; the wake's other calls still run.
TEST(MessageDecoupler, ACallThatThrowsIsLoggedAndTheWakesOtherCallsStillRun)
{
    testlog::ProcessLog& log = testlog::ProcessLog::Instance(L"dtm_tests.log");
    ASSERT_TRUE(log.IsOn());
    log.TakeNew();
    Recording recording;
    RecordingSink sink(recording);
    Observed observed;
    auto* decoupler = new CObservedDecoupler(observed);
    decoupler->Create(&sink);
    ASSERT_NE(nullptr, decoupler->Handle());
    EXPECT_TRUE(decoupler->HandOverCall(Call(L"throw")));
    EXPECT_TRUE(decoupler->HandOverCall(Call(L"after")));
    ASSERT_TRUE(testkit::WaitUntil([&] { return recording.events.size() == 2; }, "the decoupled calls"));
    EXPECT_EQ((std::vector<std::wstring>{L"call throw", L"call after"}), recording.events);
    const std::string written = log.TakeNew();
    EXPECT_TRUE(testlog::Has(written, "Deferred call dropped: it failed")) << written;
    EXPECT_TRUE(testlog::Has(written, "Call(\"throw\")")) << written;
    decoupler->PostClose();
    ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
}

namespace
{
// A sink that is not ready for the close request until told so.
struct WaitingSink : Sink
{
    bool ready = false;
    int asked = 0;
    bool IsReadyToClose() override
    {
        ++asked;
        return ready;
    }
};
} // namespace

TEST(MessageDecoupler, CloseRequestOfASinkThatIsNotReadyKeepsTheWindowUntilPostedAgain)
{
    WaitingSink sink;
    Observed observed;
    auto* decoupler = new CObservedDecoupler(observed);
    decoupler->Create(&sink);
    HWND window = decoupler->Handle();
    ASSERT_NE(nullptr, window);
    decoupler->PostClose();
    ASSERT_TRUE(testkit::WaitUntil([&] { return sink.asked == 1; }, "the sink to be asked"));
    testkit::DispatchMessages();  // the window is this thread's: whatever the refusal left queued has run now
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(0, sink.releases);

    // Ready now: the close request posted again ends in the release.
    sink.ready = true;
    decoupler->PostClose();
    ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
    EXPECT_EQ(2, sink.asked);
    EXPECT_EQ(1, sink.releases);
    EXPECT_FALSE(IsWindow(window));
}

namespace
{
// A reference-counted object that notes the thread of its final release.
struct CountedObject : IUnknown
{
    std::atomic<LONG> references{1};
    std::atomic<DWORD> finalThread{0};
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = --references;
        if (left == 0)
            finalThread = GetCurrentThreadId();
        return left;
    }
};

// A sink that notes where its release ran and whether the handed-over object had gone by then.
struct ThreadEndSink : IDecoupledMessages
{
    CountedObject* object = nullptr;
    std::atomic<bool> ready{true};
    std::atomic<int> asked{0};
    std::atomic<int> releases{0};
    std::atomic<DWORD> releaseThread{0};
    std::atomic<bool> objectGoneFirst{false};
    void OnDecoupledCall(const DecoupledCall&) override {}
    bool IsReadyToClose() override
    {
        ++asked;
        return ready;
    }
    void AsynchronousReleaseDTM() override
    {
        objectGoneFirst = object != nullptr && object->finalThread != 0;
        releaseThread = GetCurrentThreadId();
        ++releases;
    }
};

// A thread that makes a decoupler and then serves nothing until it is let go, and ends: its window, and whatever was
// posted to it, go with it unserved.
class WindowThreadThatEnds
{
public:
    WindowThreadThatEnds(CMessageDecoupler* decoupler, IDecoupledMessages* sink)
        : decoupler_(decoupler), sink_(sink), made_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          end_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        thread_ = CreateThread(nullptr, 0, &Run, this, 0, &id_);
        testkit::WaitForHandle(made_, "the window's thread to make the decoupler");
    }
    ~WindowThreadThatEnds()
    {
        End();
        CloseHandle(thread_);
        CloseHandle(made_);
        CloseHandle(end_);
    }
    DWORD Id() const { return id_; }
    bool End()
    {
        SetEvent(end_);
        return testkit::WaitForHandle(thread_, "the window's thread to end");
    }

private:
    static DWORD WINAPI Run(void* argument)
    {
        auto* self = static_cast<WindowThreadThatEnds*>(argument);
        self->decoupler_->Create(self->sink_);
        SetEvent(self->made_);
        WaitForSingleObject(self->end_, INFINITE);
        return 0;
    }

    CMessageDecoupler* decoupler_;
    IDecoupledMessages* sink_;
    HANDLE made_;
    HANDLE end_;
    HANDLE thread_ = nullptr;
    DWORD id_ = 0;
};
} // namespace

// A release and the close handed over while the window's thread still lives, which then ends without serving its
// window: they are not lost with its queue. They run on a thread of their own (neither the ended thread nor the one
// that handed them over), the release first; then the decoupler deletes itself. A release handed over after the
// thread has ended runs there too.
TEST(MessageDecoupler, WhatWasHandedOverRunsOnceTheWindowsThreadHasEnded)
{
    CountedObject object;
    ThreadEndSink sink;
    sink.object = &object;
    Observed observed;
    auto* decoupler = new CObservedDecoupler(observed);
    WindowThreadThatEnds window(decoupler, &sink);
    ASSERT_NE(nullptr, decoupler->Handle());
    EXPECT_EQ(window.Id(), decoupler->GetThreadId());
    EXPECT_TRUE(decoupler->HandOverRelease(&object));
    decoupler->PostClose();
    EXPECT_EQ(1, object.references.load()) << "released before the window's thread got to it";
    ASSERT_TRUE(window.End());
    ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
    EXPECT_EQ(0, object.references.load());
    EXPECT_EQ(1, sink.releases.load());
    EXPECT_TRUE(sink.objectGoneFirst.load()) << "the release handed over came after the sink's release";
    EXPECT_NE(0u, object.finalThread.load());
    EXPECT_NE(window.Id(), object.finalThread.load());
    EXPECT_NE(GetCurrentThreadId(), object.finalThread.load());
    EXPECT_EQ(object.finalThread.load(), sink.releaseThread.load());
    EXPECT_EQ(0, observed.finals.load()) << "the window had no final message: it went with its thread";

    // A second decoupler, its thread ended before anything was handed over.
    CountedObject late;
    ThreadEndSink otherSink;
    Observed otherObserved;
    auto* other = new CObservedDecoupler(otherObserved);
    WindowThreadThatEnds otherWindow(other, &otherSink);
    ASSERT_TRUE(otherWindow.End());
    EXPECT_TRUE(other->HandOverRelease(&late));
    ASSERT_TRUE(testkit::WaitUntil([&] { return late.finalThread != 0; }, "the late release"));
    EXPECT_NE(GetCurrentThreadId(), late.finalThread.load());
    // The sink's owner goes (its destructor detaches the sink and asks for the close from its own thread).
    other->DetachSink();
    other->PostClose();
    ASSERT_TRUE(testkit::WaitUntil([&] { return otherObserved.destroyed == 1; }, "the second decoupler's deletion"));
    EXPECT_EQ(0, otherSink.releases.load());
}

// Once the window's thread has ended, a sink that is not ready when the close is taken keeps the decoupler, as on
// the window's thread, until the close request comes again.
TEST(MessageDecoupler, AfterTheWindowsThreadHasEndedASinkThatIsNotReadyKeepsTheDecouplerUntilPostedAgain)
{
    ThreadEndSink sink;
    sink.ready = false;
    Observed observed;
    auto* decoupler = new CObservedDecoupler(observed);
    WindowThreadThatEnds window(decoupler, &sink);
    ASSERT_TRUE(window.End());
    decoupler->PostClose();
    ASSERT_TRUE(testkit::WaitUntil([&] { return sink.asked == 1; }, "the sink to be asked"));
    EXPECT_EQ(0, observed.destroyed.load());
    EXPECT_EQ(0, sink.releases.load());
    sink.ready = true;
    decoupler->PostClose();
    ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
    EXPECT_EQ(2, sink.asked.load());
    EXPECT_EQ(1, sink.releases.load());
}


// A call handed over while the window's thread lives, which then ends without serving its window: no call can be
// made on that thread any more. It is dropped on the watcher with a log entry naming it, and a call handed over
// after the thread has ended is refused at once.
TEST(MessageDecoupler, ACallWhoseWindowsThreadEndsFirstIsDroppedWithALogEntry)
{
    testlog::ProcessLog& log = testlog::ProcessLog::Instance(L"dtm_tests.log");
    ASSERT_TRUE(log.IsOn());
    log.TakeNew();
    Sink sink;
    Observed observed;
    auto* decoupler = new CObservedDecoupler(observed);
    WindowThreadThatEnds window(decoupler, &sink);
    EXPECT_TRUE(decoupler->HandOverCall(Call(L"orphan")));
    ASSERT_TRUE(window.End());
    std::string written;
    ASSERT_TRUE(testkit::WaitUntil(
        [&] {
            written += log.TakeNew();
            return testlog::Has(written, "Call(\"orphan\")");
        },
        "the log entry of the dropped call"));
    EXPECT_TRUE(testlog::Has(written, "Deferred call dropped: the thread that created the DTM has ended")) << written;
    EXPECT_TRUE(testlog::Has(written, "DECOUPLER-TEST")) << written;
    EXPECT_EQ(0, sink.calls.load());
    EXPECT_FALSE(decoupler->HandOverCall(Call(L"late")));
    decoupler->PostClose();
    ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
    EXPECT_EQ(1, sink.releases);
    EXPECT_EQ(0, sink.calls.load());
}

namespace
{
// Starts the watcher held at a gate until the test opens it; `entered` is set as it goes into the watcher's work.
HANDLE g_watcherGate = nullptr;
HANDLE g_watcherEntered = nullptr;
struct GatedStart
{
    unsigned int(__stdcall* procedure)(void*);
    void* argument;
};
unsigned int __stdcall GatedWatcher(void* argument)
{
    const GatedStart start = *static_cast<GatedStart*>(argument);
    delete static_cast<GatedStart*>(argument);
    WaitForSingleObject(g_watcherGate, INFINITE);
    SetEvent(g_watcherEntered);
    return start.procedure(start.argument);
}
Threading::ThreadInfo GatedStarter(unsigned int(__stdcall* procedure)(void*), void* argument)
{
    auto* start = new GatedStart{procedure, argument};
    Threading::ThreadInfo thread = Threading::StartHoldingModule(&GatedWatcher, start, L"the gated watcher of a test's decoupler");
    if (!thread.IsValid())
        delete start;
    return thread;
}

class CGatedDecoupler : public CObservedDecoupler
{
public:
    explicit CGatedDecoupler(Observed& observed) : CObservedDecoupler(observed) { UseThreadStarter(&GatedStarter); }
};
} // namespace

// The watcher learns that the window has run everything it was handed while a call handed over since still waits
// (the window's thread has not got to it yet). The watcher stays for it: when the thread then ends without serving
// it, the call is dropped with its log entry at once, not only when something else is handed over.
TEST(MessageDecoupler, AWatcherToldThatEverythingRanStaysWhileACallWaits)
{
    testlog::ProcessLog& log = testlog::ProcessLog::Instance(L"dtm_tests.log");
    ASSERT_TRUE(log.IsOn());
    log.TakeNew();
    g_watcherGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_watcherEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE handedOver = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Sink sink;
    Observed observed;
    auto* decoupler = new CGatedDecoupler(observed);
    bool firstTaken = false;
    bool secondTaken = false;
    std::thread window([&] {
        decoupler->Create(&sink);
        firstTaken = decoupler->HandOverCall(Call(L"first"));  // starts the watcher, held at its gate
        testkit::DispatchMessages();                            // runs it: everything ran, the window says
        secondTaken = decoupler->HandOverCall(Call(L"second")); // the watcher, still held, stays the one
        SetEvent(handedOver);
        WaitForSingleObject(end, INFINITE);
    });
    struct Joined {
        std::thread& thread;
        std::vector<HANDLE> events;
        ~Joined()
        {
            SetEvent(events[0]);  // the gate
            SetEvent(events[1]);  // the thread's end
            if (thread.joinable())
                thread.join();
            for (HANDLE event : events)
                CloseHandle(event);
        }
    } joined{window, {g_watcherGate, end, g_watcherEntered, handedOver}};
    ASSERT_TRUE(testkit::WaitForHandle(handedOver, "the window's thread to hand its calls over"));
    EXPECT_TRUE(firstTaken);
    EXPECT_TRUE(secondTaken);
    EXPECT_EQ(1, sink.calls.load());
    // The watcher hears first that everything ran, then that the thread has ended.
    SetEvent(g_watcherGate);
    ASSERT_TRUE(testkit::WaitForHandle(g_watcherEntered, "the watcher to start its work"));
    SetEvent(end);
    window.join();
    std::string written;
    EXPECT_TRUE(testkit::WaitUntil(
        [&] {
            written += log.TakeNew();
            return testlog::Has(written, "Call(\"second\")");
        },
        "the log entry of the call left waiting"));
    EXPECT_TRUE(testlog::Has(written, "Deferred call dropped: the thread that created the DTM has ended")) << written;
    EXPECT_EQ(1, sink.calls.load());
    decoupler->PostClose();
    ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
    EXPECT_EQ(1, sink.releases);
}

// The window's thread has ended and no watcher can be started. A release handed over goes back to the caller. The
// close waits, with the sink attached, for the next hand-over that can start one; once the sink is detached (its
// owner, going, asks for the close) the close runs at once on the calling thread, so the decoupler is not left
// behind with nobody to take it.
TEST(MessageDecoupler, AfterTheWindowsThreadHasEndedACloseNoThreadCanTakeWaitsForTheNextHandOverOrRunsAtOnce)
{
    struct Reset {
        ~Reset() { g_refuseThreads = false; }
    } reset;
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "the sink detached" : "the sink attached");
        CountedObject object;
        ThreadEndSink sink;
        Observed observed;
        auto* decoupler = new CObservedDecoupler(observed);
        WindowThreadThatEnds window(decoupler, &sink);
        ASSERT_TRUE(window.End());
        g_refuseThreads = true;
        EXPECT_FALSE(decoupler->HandOverRelease(&object));
        EXPECT_EQ(1, object.references.load());
        if (detached)
            decoupler->DetachSink();
        decoupler->PostClose();
        if (detached) {
            EXPECT_EQ(1, observed.destroyed.load()) << "the close of a going owner was left to nobody";
            EXPECT_EQ(0, sink.releases.load());
            g_refuseThreads = false;
            continue;
        }
        EXPECT_EQ(0, observed.destroyed.load());
        EXPECT_EQ(0, sink.releases.load());
        // The next hand-over starts a watcher, which takes the release and the close that waited.
        g_refuseThreads = false;
        EXPECT_TRUE(decoupler->HandOverRelease(&object));
        ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
        EXPECT_EQ(0, object.references.load());
        EXPECT_EQ(1, sink.releases.load());
    }
}
