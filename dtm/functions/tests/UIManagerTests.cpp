// The manager of open controls through COM: controls live in other apartments (the frame's UI thread, a
// second UI thread, or the test's own thread) and are reached by the notification thread through the global
// interface table; the frame is the test bench's container with its IFdtActiveX.

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "UiBench.h"
#include "dtm/functions/Function.h"
#include "dtm/functions/UIManager.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "testkit/Wait.h"

using namespace uibench;

namespace {

const wchar_t kProgA[] = L"Kavor.ControlA";
const wchar_t kProgB[] = L"Kavor.ControlB";

// Connects a manager to a scripted frame, a recording owner and a journal of the UpdateUI calls.
// Tests call Start themselves, so a test can also work with a manager that was never initialised.
class UIManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterFrameInterfaces(); }

    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        // The frame is created and registered on its own UI thread, because an interface has to
        // enter the global interface table from the apartment it belongs to.
        UiThread::Frame().Run([&] {
            ASSERT_TRUE(SUCCEEDED(bench::CFrameContainer::Create(&log, frame)));
            services.frameCookie = CGIT::GetInstance().RegisterInterface(static_cast<IFdtActiveX*>(frame.Get()),
                                                                         __uuidof(IFdtActiveX));
        });
        // A failed ASSERT inside the lambda above leaves only the lambda, so the cookie is checked
        // again here, where a failure ends SetUp.
        ASSERT_NE(0u, services.frameCookie);
    }
    // The order matters. Shutdown comes first because it still calls the frame through the cookie
    // and may have a notice under way to a control. Then the controls go, then the cookie, and
    // last the frame, released on the thread that created it.
    void TearDown() override {
        manager.Shutdown();
        controls.ReleaseAll();
        CGIT::GetInstance().RevokeInterface(services.frameCookie);
        UiThread::Frame().Run([&] { frame = nullptr; });
    }

    // The frame tears a control down when asked: the control unregisters (from the frame's thread).
    void FrameClosesControls() {
        // Unregistering happens inside the frame's close call, so the control is already gone from
        // the manager when that call returns. Without this script the controls stay registered.
        frame->Script().closeActiveX = [this](const std::wstring& invokeId) {
            manager.UnregisterActiveXControl(invokeId.c_str());
        };
    }

    // Opens a control on the thread (null: the test's thread) and registers it there, as a control does.
    void Open(UiThread* thread, const wchar_t* name, const wchar_t* progId, const wchar_t* invokeId,
              bool updating = true, HANDLE entered = nullptr, HANDLE gate = nullptr) {
        // The entered and gate events let a test hold a control inside UpdateUI; most tests leave
        // them null.
        ControlSetup setup;
        setup.name = name;
        setup.journal = &journal;
        setup.entered = entered;
        setup.gate = gate;
        IUnknown* control = CreateControl(thread, updating, setup, [&](IUnknown* created) {
            manager.RegisterActiveXControl(progId, invokeId, created);
        });
        ASSERT_NE(nullptr, control);
        // The holder remembers the thread with the control, so that ReleaseAll in TearDown can
        // deal with each control by its thread.
        controls.Keep(thread, control);
    }

    void Start() { manager.Initialize(&services, &owner); }

    // Every notice the controls get for what was queued so far: a marker queued behind them for the control of
    // that ProgID has come (the queue delivers in order). The marker itself is not in the answer.
    std::vector<std::wstring> CodesUpToMarker(const wchar_t* progId) {
        // A control that receives updates must be the first match for this ProgID, or the marker
        // never arrives and the wait runs out. Use this once per test: the journal keeps its
        // entries, so a second call would find the old marker at once.
        manager.NotifyControl(progId, kMarker, L"marker");
        const auto marked = [&] {
            for (const Update& update : journal.Updates())
                if (update.code == kMarker)
                    return true;
            return false;
        };
        testkit::WaitUntil(marked, "the marker notice");
        // Entries read as control name and code, so code 1 at control A becomes "A:1".
        std::vector<std::wstring> codes;
        for (const Update& update : journal.Updates())
            if (update.code != kMarker)
                codes.push_back(update.control + L":" + std::to_wstring(update.code));
        return codes;
    }
    // Must differ from every code a test sends, since notices with this code are filtered out.
    static const long kMarker = 4711;

    // Members are destroyed in reverse order: the manager first, while the services, frame and
    // owner it was given still exist, and the COM apartment last.
    ComApartment m_com;
    bench::FrameLog log;
    bench::FrameContainerPtr frame;
    FrameServices services;
    RecordingNotification owner;
    UpdateJournal journal;
    ControlHolder controls;
    CUIManager manager;
};

}  // namespace

// Three controls in two apartments share one queue. A notice to all reaches them in the order of
// registration, and B's own notice stays between the two broadcasts, although C lives on another
// thread.
TEST_F(UIManagerTest, NotificationsReachTheControlsInTheirApartmentsInQueueOrder) {
    Start();
    Open(&UiThread::Frame(), L"A", kProgA, L"inv-a");
    Open(&UiThread::Frame(), L"B", kProgB, L"inv-b");
    Open(&UiThread::Second(), L"C", L"Kavor.ControlC", L"inv-c");
    // Each registration tells the owner once that the functions changed, so three opened controls
    // give 3.
    EXPECT_EQ(3, owner.functionChanged.load());

    manager.NotifyAllControls(1, L"<DTMInfo languageChanged='1'/>");
    manager.NotifyControl(kProgB, 2, L"b only");
    manager.NotifyAllControls(3, L"");

    EXPECT_EQ((std::vector<std::wstring>{L"A:1", L"B:1", L"C:1", L"B:2", L"A:3", L"B:3", L"C:3"}),
              CodesUpToMarker(kProgA));
    for (const Update& update : journal.Updates()) {
        const DWORD home = update.control == L"C" ? UiThread::Second().Id() : UiThread::Frame().Id();
        EXPECT_EQ(home, update.thread) << "UpdateUI runs in the control's own apartment";
    }
    // Stops the test before the indexing below. Entries 0 to 2 are the first broadcast, so B's own
    // notice is entry 3.
    ASSERT_GE(journal.Updates().size(), 4u);
    EXPECT_EQ(L"<DTMInfo languageChanged='1'/>", journal.Updates()[0].text);
    EXPECT_EQ(L"b only", journal.Updates()[3].text);
}

// A control may be registered under a plain ProgID or under one that ends in a function id. The
// two forms are looked up differently, and notices go by the registered string alone.
TEST_F(UIManagerTest, FindingControlsByProgIdAndByFunctionIdForm) {
    Start();
    Open(&UiThread::Frame(), L"X1", L"Kavor.X", L"inv-1");
    Open(&UiThread::Frame(), L"X2", L"Kavor.X", L"inv-2");
    Open(&UiThread::Frame(), L"F", L"Kavor.F.2=FunctionId", L"inv-3");
    Open(&UiThread::Frame(), L"S", L"Kavor.Silent", L"inv-4", false);

    // "Kavor.F" with id 2 finds the registered "Kavor.F.2=FunctionId", while id 3 does not, nor
    // does the full string passed as a ProgID. A plain ProgID matches whatever the id, as
    // "Kavor.X" with 77 shows, but letter case counts.
    const struct {
        const wchar_t* progId;
        std::int32_t functionId;
        bool open;
    } cases[] = {
        {L"Kavor.F", 2, true},  {L"Kavor.F", 3, false}, {L"Kavor.F.2=FunctionId", 2, false},
        {L"Kavor.X", 77, true}, {L"kavor.x", 77, false}, {L"Kavor.Silent", -1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.open, manager.IsControlOpen(c.progId, c.functionId)) << W(_bstr_t(c.progId)) << " " << c.functionId;

    // Of these four calls, code 1 reaches X1 only, codes 2 and 3 reach nobody, and code 4 reaches
    // the three controls that take updates. That makes the four entries expected below.
    manager.NotifyControl(L"Kavor.X", 1, L"first match only");
    manager.NotifyControl(L"Kavor.F", 2, L"the function form is not a ProgID");
    manager.NotifyControl(L"Kavor.Silent", 3, L"no IUpdateUI: skipped");
    manager.NotifyAllControls(4, L"");
    EXPECT_EQ((std::vector<std::wstring>{L"X1:1", L"X1:4", L"X2:4", L"F:4"}), CodesUpToMarker(L"Kavor.X"));
}

// The busy control holds up the notification thread so that notices for A are certain to be still
// queued when A is unregistered.
TEST_F(UIManagerTest, UnregisteringInOtherLetterCaseDropsTheControlAndItsWaitingNotifications) {
    Start();
    // Manual-reset events: once the gate is set it stays open, so later updates of the busy
    // control are not held up again.
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Open(&UiThread::Second(), L"Busy", kProgB, L"inv-busy", true, entered, gate);
    Open(&UiThread::Frame(), L"A", kProgA, L"Inv-A-7f");

    manager.NotifyControl(kProgB, 1, L"");
    // Without this wait the notices for A could be queued and delivered before the unregistering,
    // and the test would prove nothing.
    ASSERT_TRUE(testkit::WaitForHandle(entered, "the notification thread to be inside UpdateUI"));
    manager.NotifyControl(kProgA, 2, L"");
    manager.NotifyControl(kProgA, 3, L"");
    manager.NotifyControl(kProgB, 4, L"");
    // Opening the two controls has already raised this counter, so only the difference is checked.
    const int changedBefore = owner.functionChanged;

    // Invoke ids are compared without regard to letter case, and the owner is told the id as it
    // was registered, not as it was passed here.
    manager.UnregisterActiveXControl(L"INV-a-7F");
    EXPECT_FALSE(manager.IsControlOpen(kProgA, -1));
    EXPECT_TRUE(manager.HasOpenControls());
    EXPECT_EQ(std::vector<std::wstring>{L"Inv-A-7f"}, owner.Closed()) << "the frame learns that the control closed";
    EXPECT_EQ(changedBefore + 1, owner.functionChanged.load());
    manager.UnregisterActiveXControl(L"not-registered");  // nothing happens
    EXPECT_EQ(1u, owner.Closed().size());

    // Opened only after the checks, so codes 2 and 3 were still waiting when A went. Code 4,
    // queued behind them for the busy control, must survive.
    SetEvent(gate);
    EXPECT_EQ((std::vector<std::wstring>{L"Busy:1", L"Busy:4"}), CodesUpToMarker(kProgB));
    CloseHandle(entered);
    CloseHandle(gate);
}

TEST_F(UIManagerTest, CloseAllWithAFrameThatNeverClosesGivesUpAfterALittleMoreThan100ms) {
    Start();
    manager.CloseAll();  // nothing open: returns at once
    EXPECT_TRUE(log.EntriesStartingWith(L"IFdtActiveX::CloseActiveXControlRequest").empty());

    Open(&UiThread::Frame(), L"A", kProgA, L"inv-a");
    Open(&UiThread::Frame(), L"B", kProgB, L"inv-b");
    // Unsigned subtraction gives the right elapsed time even if the tick counter wraps between the
    // two readings.
    const DWORD start = GetTickCount();
    manager.CloseAll();
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 100u);
    EXPECT_LT(elapsed, testkit::kWaitLimitMs) << "CloseAll waited for the frame";
    // Two controls give two requests: CloseAll asks once for each and does not ask again while it
    // waits.
    EXPECT_EQ(2u, log.EntriesStartingWith(L"IFdtActiveX::CloseActiveXControlRequest").size());
    EXPECT_TRUE(manager.HasOpenControls()) << "the controls stay registered until they unregister";

    // From here the frame cooperates, so the same two controls, still registered after the first
    // attempt, now close in the order they were opened.
    FrameClosesControls();
    manager.CloseAll();
    EXPECT_FALSE(manager.HasOpenControls());
    EXPECT_EQ((std::vector<std::wstring>{L"inv-a", L"inv-b"}), owner.Closed());
}

// Shutdown asks the frame to close what is open, once, and returns even if the frame does nothing.
// Later calls are accepted but start no work.
TEST_F(UIManagerTest, ShutdownStopsEverythingOnceAndTwiceDoesNothing) {
    Start();
    Open(&UiThread::Frame(), L"A", kProgA, L"inv-a");  // the frame never closes it
    manager.Shutdown();
    const size_t closeRequests = log.EntriesStartingWith(L"IFdtActiveX::CloseActiveXControlRequest").size();
    EXPECT_EQ(1u, closeRequests);
    manager.Shutdown();
    EXPECT_EQ(closeRequests, log.EntriesStartingWith(L"IFdtActiveX::CloseActiveXControlRequest").size());

    manager.NotifyControl(kProgA, 1, L"");
    manager.NotifyAllControls(2, L"");
    EXPECT_FALSE(manager.CloseActiveXRequest(L"inv-a")) << "no close thread once shut down";
    // Shutdown has ended the notification thread: nothing is queued now that could come later.
    EXPECT_EQ(0u, journal.Count());

    // Unregistering still works after Shutdown: the owner hears that the control closed, but gets
    // no further notice of changed functions.
    const int changed = owner.functionChanged;
    manager.UnregisterActiveXControl(L"inv-a");
    EXPECT_EQ(changed, owner.functionChanged.load()) << "no functions change after shutdown";
    EXPECT_EQ(std::vector<std::wstring>{L"inv-a"}, owner.Closed());
}

TEST_F(UIManagerTest, CloseRequestRunsOnAThreadOfItsOwn) {
    Start();
    FrameClosesControls();
    Open(&UiThread::Frame(), L"A", kProgA, L"inv-a");
    EXPECT_TRUE(manager.CloseActiveXRequest(L"inv-a"));
    // The request returns before the control has closed, hence the wait. The check that follows
    // relies on the manager dropping the control before it tells the owner.
    ASSERT_TRUE(testkit::WaitUntil([&] { return !owner.Closed().empty(); }, "the control to close"));
    EXPECT_FALSE(manager.HasOpenControls());
    EXPECT_NE(GetCurrentThreadId(), services.lastCloseThread.load());
    EXPECT_NE(UiThread::Frame().Id(), services.lastCloseThread.load());
    EXPECT_EQ(std::vector<std::wstring>{L"inv-a"}, owner.Closed());

    // Never initialised, so it has no services to reach a frame with, and the request is refused.
    CUIManager unconnected;
    EXPECT_FALSE(unconnected.CloseActiveXRequest(L"inv-a"));
}

// The close thread works in the DTM's container services, which go away right after PrepareToRelease.
TEST_F(UIManagerTest, ShutdownWaitsForACloseThreadWhoseFrameCallIsSlow) {
    // The id "slow" belongs to no registered control, yet the request is accepted and passed to
    // the frame. Only the close thread can therefore keep Shutdown waiting, not an open control.
    Start();
    std::atomic<bool> slowCallDone{false};
    HANDLE shuttingDown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The script refers to local variables of this test, so it must be finished and removed before
    // the test returns.
    frame->Script().closeActiveX = [&](const std::wstring& invokeId) {
        if (invokeId == L"slow") {
            // The frame's call ends only once Shutdown waits.
            WaitForSingleObject(shuttingDown, testkit::LimitOfAWait(testkit::kWaitLimitMs));
            slowCallDone = true;
        }
    };
    ASSERT_TRUE(manager.CloseActiveXRequest(L"slow"));
    ASSERT_TRUE(testkit::WaitUntil([&] { return services.closeCallsStarted.load() == 1; }, "the close call to start"));
    {
        // The event is set only when this thread dispatches a message, which happens inside
        // Shutdown's wait. A Shutdown that returned at once or blocked without serving messages
        // would leave Ran false.
        testkit::OnNextDispatch inWait([&] { SetEvent(shuttingDown); });
        manager.Shutdown();
        EXPECT_TRUE(inWait.Ran()) << "Shutdown did not wait, serving messages, for the close thread";
    }
    EXPECT_TRUE(slowCallDone.load());
    EXPECT_EQ(1, services.closeCallsFinished.load()) << "Shutdown returned while a close thread was still working";
    // Had it not waited, the call is let go before what it uses goes.
    SetEvent(shuttingDown);
    testkit::WaitUntil([&] { return services.closeCallsFinished.load() == 1; }, "the close call to end");
    // Removed because TearDown still uses the frame after the locals captured by the script are
    // gone.
    frame->Script().closeActiveX = nullptr;
    CloseHandle(shuttingDown);
}

// A control on the very thread that shuts the manager down may be inside UpdateUI (its call waiting for this
// thread's messages) when the notification thread is stopped.
TEST_F(UIManagerTest, ShutdownReturnsWhileAControlOfTheCallingThreadSitsInUpdateUI) {
    Start();
    Open(nullptr, L"Local", kProgA, L"inv-local");
    // Empties the queue first, so that the message found below is the notification thread's call
    // and not a leftover from creating the control.
    testkit::DispatchMessages();
    manager.NotifyControl(kProgA, 1, L"");
    // The notification thread's call into this thread's apartment comes as a message, which nothing here
    // dispatches: it waits in the queue.
    const DWORD limitMs = testkit::LimitOfAWait(testkit::kWaitLimitMs);
    const ULONGLONG start = GetTickCount64();
    // The high word tells what is in the queue now. Looking and sleeping dispatch nothing, so the
    // call stays pending and the notification thread stays stuck in it.
    while (HIWORD(GetQueueStatus(QS_POSTMESSAGE | QS_SENDMESSAGE)) == 0) {
        ASSERT_LT(GetTickCount64() - start, limitMs) << "waited for the notification thread's call";
        Sleep(1);
    }
    // The control goes away from another thread, so nothing here dispatches the waiting call.
    std::thread([&] { manager.UnregisterActiveXControl(L"inv-local"); }).join();

    HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const DWORD shutdownLimitMs = testkit::LimitOfAWait(testkit::kWaitLimitMs);
    // A second thread has to watch, since a deadlock would block this one. It ends the process
    // because a stuck Shutdown gives the test no way to fail normally.
    std::thread watchdog([returned, shutdownLimitMs] {
        if (WaitForSingleObject(returned, shutdownLimitMs) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "Shutdown deadlocked on the notification thread\n");
            std::fflush(stderr);
            ExitProcess(3);
        }
    });
    manager.Shutdown();
    // Set first, so the watchdog leaves its wait. The handle is closed only after the join,
    // because the watchdog uses it until then.
    SetEvent(returned);
    watchdog.join();
    CloseHandle(returned);
}

TEST_F(UIManagerTest, OpenRequestSendsTheFunctionCallOfTheFunction) {
    Start();
    CFunctionActiveX about(10, L"Tarrowen.UICtrl", &manager);
    EXPECT_TRUE(manager.OpenActiveXRequest(&about));
    // The first request was accepted. Now the frame refuses, and the function reports its
    // invocation as finished with false. Both attempts still reach the frame, hence two recorded
    // calls.
    frame->Script().acceptOpenActiveX = false;
    about.Execute(L"inv-open", &owner);
    EXPECT_EQ(std::vector<std::wstring>{L"inv-open=false"}, owner.Finished());

    const std::vector<std::wstring> calls = frame->OpenedFunctionCalls();
    ASSERT_EQ(2u, calls.size());
    // Parsed with the FDT namespaces so that the func prefix in the query resolves. The expected
    // 10 is the id given to the function's constructor.
    IXMLDOMDocument2Ptr call = GetXMLLoader()->LoadFromString(calls[0].c_str(), false, GetFdtCommonNamespaceManager());
    EXPECT_EQ(L"10", W(CXMLUtilities::GetAttributeValue(call, L"//FDTFunctionCall", L"func:functionId", true)));
    EXPECT_NE(std::wstring::npos, log.EntriesStartingWith(L"IFdtActiveX::OpenActiveXControlRequest")[0].find(L"SYS1"))
        << "for the DTM's system tag";

    CUIManager unconnected;
    EXPECT_FALSE(unconnected.OpenActiveXRequest(&about));
    EXPECT_FALSE(manager.OpenActiveXRequest(nullptr));
}

// A null control makes the registration throw. It must leave no half-made entry behind and must
// not tell the owner that functions changed.
TEST_F(UIManagerTest, RefusedRegistrationAddsNothing) {
    Start();
    std::wstring details;
    EXPECT_EQ(ERR_GIT_REGISTRATION, CodeOf([&] { manager.RegisterActiveXControl(kProgA, L"inv", nullptr); }, &details));
    EXPECT_FALSE(manager.HasOpenControls());
    EXPECT_EQ(0, owner.functionChanged.load());
}

// Uses a manager of its own, whose lifetime the inner scope ends. The fixture's manager is never
// started here, so TearDown also runs Shutdown on an uninitialised one.
TEST_F(UIManagerTest, DestroyingTheManagerRevokesControlsStillRegistered) {
    IUnknown* control = nullptr;
    {
        CUIManager local;
        local.Initialize(&services, &owner);
        ControlSetup setup;
        setup.name = L"Left";
        control = CreateControl(&UiThread::Frame(), true, setup,
                                [&](IUnknown* created) { local.RegisterActiveXControl(kProgA, L"inv-left", created); });
        ASSERT_NE(nullptr, control);
        local.Shutdown();  // the frame never closes it
        // Shutdown leaves the entry in place, so it is the destructor that has to take the control
        // out of the global interface table.
        EXPECT_TRUE(local.HasOpenControls());
    }
    ULONG references = 0;
    UiThread::Frame().Run([&] {
        // Release returns the remaining count, so adding and dropping a reference reads it: 1 goes
        // to 2 and back to 1, the reference held by this test. One still held by the table would
        // make it 2 or more. The last Release gives up the test's own.
        control->AddRef();
        references = control->Release();
        control->Release();
    });
    EXPECT_EQ(1u, references) << "the global interface table no longer holds the control";
    EXPECT_TRUE(owner.Closed().empty()) << "nobody is told";
}
