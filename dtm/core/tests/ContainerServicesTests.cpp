// The implementation object's container services, online-state observer, user dialogs and topology operations,
// against the bench's frame.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "DTMBaseImplFixture.h"
#include "FakeChildDtm.h"
#include "dtm/core/UserDialog.h"
#include "foundation/LanguageSupport.h"
#include "foundation/PathUtilities.h"

using namespace implbench;

namespace {

// Observer -------------------------------------------------------------------------------------------------------

using ObserverTest = ImplFixture;

// Passed to SetState as the text of a change that comes with an error. The cases expect the
// control notice to say Aborted in place of the new state's name.
const wchar_t kCommunicationError[] =
    L"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><fdt:CommunicationError communicationError='abort' tag='T1'/></FDT>";

// Builds the document expected from an FDT 1.2.1 frame's OnStateChanged. With an error, the
// CommunicationError element stands inside DtmStateTransition, after the two states, and not
// directly below the root as in kCommunicationError.
std::wstring TransitionDocument(const wchar_t* previous, const wchar_t* current, bool withError) {
    std::wstring document = std::wstring(L"<FDT xmlns='x-schema:DTMStateSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
                                         L"<DtmStateTransition><PreviousState fdt:dtmStateMachine='") +
                            previous + L"'/><CurrentState fdt:dtmStateMachine='" + current + L"'/>";
    if (withError)
        document += L"<fdt:CommunicationError communicationError='abort' tag='T1'/>";
    return document + L"</DtmStateTransition></FDT>";
}

// Takes the state's name from the state machine's own StateToString, so the table needs to spell
// out a notice only where it differs, which is the Aborted one.
std::wstring StateNotice(DtmState state) {
    return L"1:<DTMInfo state='" + W(CDTMStateMachine::StateToString(state)) + L"' />";
}

TEST_F(ObserverTest, CommunicationTransitionsReachTheFrameAndTheControlsByFrameVersion) {
    // The rows pair the version with one transition. On version 0 an OnOnlineStateChanged event is
    // expected on GoingOnline to Online, and on a move to CommunicationSet from Online or
    // GoingOffline, but not from GoingOnline. On version 1 a document is expected instead, except
    // for the two moves between Configured and CommunicationSet. The control notice is expected in
    // every row, whichever the version.
    struct Case {
        int fdt;
        DtmState from;
        DtmState to;
        bool errorText;
        const wchar_t* event;               // FDT 1.2: the OnOnlineStateChanged entry, or null
        const wchar_t* previous = nullptr;  // FDT 1.2.1: the document's states, or null for no document
        const wchar_t* current = nullptr;
        const wchar_t* notice = nullptr;    // null: the state notice of `to`
    } cases[] = {
        {0, DtmState::GoingOnline, DtmState::Online, false, L"IDtmEvents::OnOnlineStateChanged(\"SYS1\", TRUE)"},
        {0, DtmState::Online, DtmState::CommunicationSet, false, L"IDtmEvents::OnOnlineStateChanged(\"SYS1\", FALSE)"},
        {0, DtmState::GoingOffline, DtmState::CommunicationSet, true, L"IDtmEvents::OnOnlineStateChanged(\"SYS1\", FALSE)",
         nullptr, nullptr, L"1:<DTMInfo state='Aborted' />"},
        {0, DtmState::GoingOffline, DtmState::Online, false, nullptr},
        {0, DtmState::GoingOnline, DtmState::CommunicationSet, false, nullptr},
        {0, DtmState::GoingOnline, DtmState::CommunicationSet, true, nullptr, nullptr, nullptr,
         L"1:<DTMInfo state='Aborted' />"},
        {0, DtmState::Online, DtmState::GoingOffline, false, nullptr},
        {0, DtmState::CommunicationSet, DtmState::Configured, false, nullptr},
        {1, DtmState::GoingOnline, DtmState::Online, false, nullptr, L"goingOnline", L"online"},
        {1, DtmState::CommunicationSet, DtmState::GoingOnline, false, nullptr, L"communicationSet", L"goingOnline"},
        {1, DtmState::Online, DtmState::GoingOffline, false, nullptr, L"online", L"goingOffline"},
        {1, DtmState::Online, DtmState::CommunicationSet, true, nullptr, L"online", L"communicationSet",
         L"1:<DTMInfo state='Aborted' />"},
        {1, DtmState::GoingOffline, DtmState::CommunicationSet, false, nullptr, L"goingOffline", L"communicationSet"},
        {1, DtmState::Configured, DtmState::CommunicationSet, false, nullptr},
        {1, DtmState::CommunicationSet, DtmState::Configured, false, nullptr},
    };
    // The notices counted below are those for the controls, so a control has to be open before the
    // first change.
    OpenControl(L"Kavor.Control", L"inv-1");
    // Runs on through all rows, as the list of notices is not emptied between them. Each row adds
    // two, one for c.from and one for c.to: 2 after the first row and 30 after all 15.
    size_t notices = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fdt) + ": " + std::to_string(static_cast<int>(c.from)) + " -> " +
                     std::to_string(static_cast<int>(c.to)) + (c.errorText ? " with error" : ""));
        OnFrame([&] { impl->SetFdtVersion(c.fdt); });
        // Row 1 ends in Online and row 2 starts there. Going through Running makes the step to
        // c.from a real change in each row, and since Running gives no notice it leaves the count
        // alone.
        ForceState(DtmState::Running);  // not observed
        ForceState(c.from);
        ++notices;
        // The notice of the starting state must be in before the log is cleared, so that what is
        // read afterwards belongs to the move to c.to.
        ASSERT_EQ(notices, Notices(notices).size());
        log.Clear();
        // Documents are judged by growth, not by total, because earlier rows and the step to
        // c.from may have added some.
        const size_t documentsBefore = frame->Documents(L"IDtmEvents2::OnStateChanged").size();
        OnFrame([&] { impl->GetStateMachine().SetState(c.to, true, c.errorText ? _bstr_t(kCommunicationError) : _bstr_t(L"")); });
        ++notices;
        const std::vector<std::wstring> received = Notices(notices);
        ASSERT_EQ(notices, received.size());
        EXPECT_EQ(c.notice != nullptr ? std::wstring(c.notice) : StateNotice(c.to), received.back());

        // The event is checked in both directions: a row without one also fails if the frame was
        // called, for example on version 1, where the document takes the event's place.
        const std::vector<std::wstring> events = log.EntriesStartingWith(L"IDtmEvents::OnOnlineStateChanged");
        if (c.event != nullptr) {
            EXPECT_EQ(std::vector<std::wstring>{c.event}, events);
        } else {
            EXPECT_TRUE(events.empty());
        }
        const std::vector<std::wstring> documents = frame->Documents(L"IDtmEvents2::OnStateChanged");
        if (c.previous != nullptr) {
            ASSERT_EQ(documentsBefore + 1, documents.size());
            EXPECT_TRUE(SameDocument(TransitionDocument(c.previous, c.current, c.errorText), documents.back()))
                << documents.back();
        } else {
            EXPECT_EQ(documentsBefore, documents.size());
        }
    }
    // Read once for the whole table: no row, not even one with a communication error, may write a
    // log entry.
    EXPECT_EQ("", Log().TakeNew());
}

TEST_F(ObserverTest, AFrameWithoutTheEventInterfaceIsLoggedAndTheControlsStillHear) {
    OpenControl(L"Kavor.Control", L"inv-1");
    // Both event interfaces are withheld, so the observer fails on version 0 and again after the
    // switch to version 1.
    frame->Script().withheld = {__uuidof(IDtmEvents), __uuidof(IDtmEvents2)};
    ForceState(DtmState::GoingOnline);
    // Throws away what the step to GoingOnline wrote, so the entries checked next come from the
    // move to Online.
    Log().TakeNew();
    ForceState(DtmState::Online);
    std::string written = Log().TakeNew();
    // The blank at the end matters: without it the text would also match an entry of
    // UseIDtmEvents2.
    EXPECT_TRUE(testlog::Has(written, "COnlineStateObserver::UseIDtmEvents ")) << written;
    // The number is E_FAIL, 0x80004005, printed as a signed decimal.
    EXPECT_TRUE(testlog::Has(written, "Failed!\r\n-2147467259")) << written;
    OnFrame([&] { impl->SetFdtVersion(1); });
    ForceState(DtmState::GoingOffline);
    written = Log().TakeNew();
    EXPECT_TRUE(testlog::Has(written, "COnlineStateObserver::UseIDtmEvents2")) << written;
    // Three notices, one for each ForceState above: GoingOnline, Online and GoingOffline. The last
    // one arrives although the frame could be told of none of the online changes.
    EXPECT_EQ(StateNotice(DtmState::GoingOffline), Notices(3).back());
}

// Container services ---------------------------------------------------------------------------------------------

class ContainerServicesTest : public ImplFixture {
protected:
    // A second implementation object, over the owner and a decoupler, made on the frame's thread with the frame's
    // container.
    std::unique_ptr<CDTMBaseImpl> DeferringImpl(TestOwner& owner, CMessageDecoupler* decoupler) {
        std::unique_ptr<CDTMBaseImpl> deferring;
        OnFrame([&] {
            deferring.reset(new CDTMBaseImpl());
            // The owner learns of its object before Initialize, which is given the owner twice,
            // once for each of its two roles.
            owner.impl = deferring.get();
            deferring->Initialize(&owner, &owner, GetModuleHandleW(nullptr), decoupler);
            IFdtContainer* container = static_cast<IFdtContainer*>(frame.Get());
            // SetContainer gets a reference of its own; this method does not release it again.
            container->AddRef();
            deferring->SetContainer(container);
        });
        return deferring;
    }
    // Its end, on the frame's thread.
    static void End(std::unique_ptr<CDTMBaseImpl>& deferring) {
        // The order is fixed: the UI manager is shut down first, then the object is terminated,
        // then destroyed. All three run on the frame's thread, where DeferringImpl made the
        // object. The caller's pointer is empty afterwards.
        OnFrame([&] {
            deferring->GetUIManager().Shutdown();
            deferring->Terminate();
            deferring.reset();
        });
    }
};

TEST_F(ContainerServicesTest, LockAndUnlockAnswerWhatTheFrameSaysAndLogWhyNot) {
    // Each row gives the frame's behaviour, the two expected answers and the texts that must be in
    // the log. The two calls are independent: in "failing" only LockDataSet is scripted to fail,
    // so the lock answers false and the unlock after it still answers true.
    struct Case {
        const char* name;
        std::function<void(bench::FrameScript&)> script;
        int fdt;
        bool container;
        bool locked;
        bool unlocked;
        std::vector<const char*> entries;
    } cases[] = {
        {"accepted", [](bench::FrameScript&) {}, 0, true, true, true, {}},
        {"refused", [](bench::FrameScript& s) { s.acceptLock = false; s.acceptUnlock = false; }, 0, true, false, false,
         {"Level: 2, KAVOR-TAG", "Cannot lock DTM dataset", "UnlockDataSet failed!"}},
        {"failing", [](bench::FrameScript& s) { s.failures[L"IFdtContainer::LockDataSet"] = E_FAIL; }, 0, true, false, true,
         {"Cannot lock DTM dataset"}},
        {"no container", [](bench::FrameScript&) {}, 0, false, false, false, {"Cannot lock DTM dataset", "UnlockDataSet failed!"}},
        {"refused frame call", [](bench::FrameScript&) {}, 1, true, false, false,
         {"Level: 1, KAVOR-TAG", "IFdtContainer::LockDataSet [State:", "Cannot lock DTM dataset", "UnlockDataSet failed!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row from a default script, or the refusals and failures of the row before
        // would carry over.
        frame->Script() = bench::FrameScript();
        c.script(frame->Script());
        bool locked = false, unlocked = false;
        OnFrame([&] {
            impl->SetFdtVersion(c.fdt);
            if (c.container)
                Attach();
            else
                impl->SetContainer(nullptr);
            // Cleared after the container is set, so calls and entries made by attaching are not
            // taken for those of the lock and unlock.
            log.Clear();
            Log().TakeNew();
            locked = impl->LockDataSet();
            unlocked = impl->UnlockDataSet();
        });
        EXPECT_EQ(c.locked, locked);
        EXPECT_EQ(c.unlocked, unlocked);
        const std::string written = Log().TakeNew();
        for (const char* entry : c.entries)
            EXPECT_TRUE(testlog::Has(written, entry)) << entry << "\n" << written;
        // Only "accepted" has no expected entries, and for it the log must stay empty.
        if (c.entries.empty()) {
            EXPECT_EQ("", written);
        }
        // On version 1 the call is refused by the DTM's own side in this state: the frame's log
        // has no entry at all, and both answers are false.
        if (c.fdt == 1) {
            EXPECT_TRUE(log.Entries().empty());
        }
    }
}

TEST_F(ContainerServicesTest, ADeferredCloseRunsOnTheThreadThatCreatedTheObject) {
    CMessageDecoupler* decoupler = nullptr;
    TestOwner deferringOwner;
    // The decoupler is created on the frame's thread, which makes that the thread where a deferred
    // call has to run.
    OnFrame([&] {
        decoupler = new CMessageDecoupler();
        decoupler->Create(&deferringOwner);
    });
    std::unique_ptr<CDTMBaseImpl> deferring = DeferringImpl(deferringOwner, decoupler);
    bool posted = false;
    // Asked for from a worker thread. With a decoupler, true says only that the request was handed
    // over, not that the control has closed, which is why the test then waits.
    OnWorker([&] { posted = deferring->CloseActiveXRequest(L"inv-close", true); });
    EXPECT_TRUE(posted);
    // The owner notes its thread before it asks the frame: wait for the frame's entry as well.
    const wchar_t* const closeEntry = L"IFdtActiveX::CloseActiveXControlRequest(\"inv-close\")";
    EXPECT_TRUE(testkit::WaitUntil([&] { return !log.EntriesStartingWith(closeEntry).empty(); }, "the deferred close"));
    // The owner's note of the thread proves that the call changed threads: it must be the frame's
    // and not the worker's.
    EXPECT_EQ(UiThread::Frame().Id(), deferringOwner.deferredCloseThread.load());
    EXPECT_EQ(1u, log.EntriesStartingWith(closeEntry).size());

    // Without a decoupler the close goes straight to the frame; a refusal is logged with the result code.
    frame->Script().acceptCloseActiveX = false;
    // Starts as true, so the false expected below can only come from the call.
    bool closed = true;
    OnWorker([&] { closed = impl->CloseActiveXRequest(L"inv-direct", true); });
    EXPECT_FALSE(closed);
    EXPECT_EQ(1u, log.EntriesStartingWith(L"IFdtActiveX::CloseActiveXControlRequest(\"inv-direct\")").size());
    // The 0 after the line break is the result code: the call itself succeeded and the frame's
    // answer was no.
    EXPECT_TRUE(testlog::Has(Log().TakeNew(), "IFdtActiveX::CloseActiveXControlRequest failed!\r\n0"));

    // The object that was given the decoupler ends first; the decoupler is told to close after
    // that.
    End(deferring);
    OnFrame([&] { decoupler->PostClose(); });
    // The window ends on the frame's thread and calls the owner, a local of this test, on its way out.
    EXPECT_TRUE(testkit::WaitUntil([&] { return deferringOwner.released.load(); }, "the decoupler's window to end"));
}

// The thread that created the DTM (and its decoupler) ends before it serves a deferred close request: no frame call
// can be made on it any more. The request is not lost in silence: it is dropped with a log entry naming it, no call
// reaches the frame, and a deferred request made after that thread has ended is refused at once.
TEST_F(ContainerServicesTest, ADeferredCloseWhoseThreadEndsFirstIsDroppedWithALogEntry) {
    // Constructed on the test's thread, but Create runs on the creator thread, and that is the
    // thread whose end the decoupler has to notice.
    CMessageDecoupler* decoupler = new CMessageDecoupler();
    TestOwner deferringOwner;
    // Both events are manual-reset and start unsignalled. Once set they stay set, so setting "end"
    // a second time in the guard's destructor changes nothing.
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A thread that makes the decoupler, then serves nothing and ends when told.
    std::thread creator([&] {
        decoupler->Create(&deferringOwner);
        SetEvent(made);
        // A plain wait handles no window messages, so a request posted to this thread stays
        // pending until the thread ends.
        WaitForSingleObject(end, INFINITE);
    });
    // Whatever ends the test, the thread is let go and joined.
    struct Joined {
        std::thread& thread;
        HANDLE made;
        HANDLE end;
        // The guard is declared after the thread and so is destroyed before it. This matters when
        // an ASSERT leaves the test early: destroying a std::thread that is still joinable would
        // terminate the process.
        ~Joined() {
            SetEvent(end);
            // On the normal path the test has already joined the thread, and a second join would
            // throw.
            if (thread.joinable())
                thread.join();
            // The handles are closed only after the join, since the thread may still be waiting on
            // "end" until then.
            CloseHandle(made);
            CloseHandle(end);
        }
    } joined{creator, made, end};
    // Handle() is read only after the creator has signalled that Create returned.
    ASSERT_TRUE(testkit::WaitForHandle(made, "the creating thread to make the decoupler"));
    ASSERT_NE(nullptr, decoupler->Handle());
    std::unique_ptr<CDTMBaseImpl> deferring = DeferringImpl(deferringOwner, decoupler);
    Log().TakeNew();
    bool handedOver = false;
    OnWorker([&] { handedOver = deferring->CloseActiveXRequest(L"inv-orphan", true); });
    // The request is accepted because the creator thread is still alive at this moment, even
    // though it will not serve it.
    EXPECT_TRUE(handedOver);
    SetEvent(end);
    creator.join();
    std::string written;
    EXPECT_TRUE(testkit::WaitUntil(
        [&] {
            // TakeNew returns only what was written since the last call, so the pieces are added
            // up. Testing each piece alone could miss text that an earlier round had already
            // taken, which the checks after the wait also need.
            written += Log().TakeNew();
            return testlog::Has(written, "IFdtActiveX::CloseActiveXControlRequest(\"inv-orphan\")");
        },
        "the log entry of the dropped request"));
    EXPECT_TRUE(testlog::Has(written, "Deferred call dropped: the thread that created the DTM has ended")) << written;
    // Still 0: the owner was not asked to run the deferred close on any thread.
    EXPECT_EQ(0u, deferringOwner.deferredCloseThread.load());
    EXPECT_TRUE(log.EntriesStartingWith(L"IFdtActiveX::CloseActiveXControlRequest(\"inv-orphan\")").empty());

    // The creator thread has been joined by now, so this request differs from the first one: it is
    // refused in the call itself and not dropped later.
    bool late = true;
    OnWorker([&] { late = deferring->CloseActiveXRequest(L"inv-late", true); });
    EXPECT_FALSE(late);
    EXPECT_TRUE(log.EntriesStartingWith(L"IFdtActiveX::CloseActiveXControlRequest(\"inv-late\")").empty());
    written = Log().TakeNew();
    EXPECT_TRUE(testlog::Has(written, "The deferred close request cannot run any more")) << written;
    EXPECT_TRUE(testlog::Has(written, "inv-late")) << written;

    End(deferring);
    // The close runs on the decoupler's watcher, which calls the owner, a local of this test, on its way out.
    decoupler->PostClose();
    EXPECT_TRUE(testkit::WaitUntil([&] { return deferringOwner.released.load(); }, "the decoupler's close"));
}

// The DTM's window goes inside one of its own messages (a frame destroys it inside the deferred close request that
// the window runs); its final hook, the decoupler's close, waits for that message to return. A deferred request made
// meanwhile could run nowhere: it is refused at once with a warning, and never reaches the frame.
TEST_F(ContainerServicesTest, ADeferredCloseAfterTheWindowWentIsRefusedWithAWarning) {
    CMessageDecoupler* decoupler = nullptr;
    TestOwner deferringOwner;
    OnFrame([&] {
        decoupler = new CMessageDecoupler();
        decoupler->Create(&deferringOwner);
    });
    ASSERT_NE(nullptr, decoupler->Handle());
    // Kept in a local because the frame's hook destroys the window and needs its handle then.
    const HWND window = decoupler->Handle();
    std::unique_ptr<CDTMBaseImpl> deferring = DeferringImpl(deferringOwner, decoupler);
    // Both flags start as true and are expected to be false, so the test also fails if the hook
    // never runs.
    bool after = true;
    bool releasedInside = true;
    // Runs inside the frame's CloseActiveXControlRequest, which the window is serving as a
    // deferred call. DestroyWindow is therefore called on the window's own thread, in the middle
    // of one of its messages. The test on the id confines this to the first request.
    frame->Script().closeActiveX = [&](const std::wstring& invokeId) {
        if (invokeId != L"inv-first")
            return;
        ::DestroyWindow(window);
        // The window is gone but its message has not returned yet, which is the gap under test.
        after = deferring->CloseActiveXRequest(L"inv-after", true);
        // Read while the message is still running: the owner must not have been released at this
        // point.
        releasedInside = deferringOwner.released.load();
    };
    Log().TakeNew();
    bool first = false;
    OnWorker([&] { first = deferring->CloseActiveXRequest(L"inv-first", true); });
    EXPECT_TRUE(first);
    // The hook's results are read only after the release, which comes after the hook has finished.
    ASSERT_TRUE(testkit::WaitUntil([&] { return deferringOwner.released.load(); }, "the decoupler's close"));
    // The hook refers to locals of this test, so it is taken out of the frame's script before they
    // go.
    frame->Script().closeActiveX = nullptr;
    EXPECT_FALSE(releasedInside) << "the final hook ran inside the window's message";
    EXPECT_FALSE(after) << "a deferred request taken after the window went";
    const std::string written = Log().TakeNew();
    EXPECT_TRUE(testlog::Has(written, "The deferred close request cannot run any more")) << written;
    EXPECT_TRUE(testlog::Has(written, "inv-after")) << written;
    // "Dropped" belongs to a request that was accepted and then lost its thread. This one was
    // refused on entry, so only the warning may appear.
    EXPECT_FALSE(testlog::Has(written, "Deferred call dropped")) << written;
    EXPECT_EQ(1u, log.EntriesStartingWith(L"IFdtActiveX::CloseActiveXControlRequest(\"inv-first\")").size());
    EXPECT_TRUE(log.EntriesStartingWith(L"IFdtActiveX::CloseActiveXControlRequest(\"inv-after\")").empty());
    End(deferring);
}

TEST_F(ContainerServicesTest, TheSchemaFolderAndTheFrameInterfacesAsTheFrameGivesThem) {
    frame->Script().schemaPath = L"C:\\Frame\\Schemas";
    // Attaching again is what makes the object ask for the folder anew; the script must be set
    // before it.
    OnFrame([&] { Attach(); });
    EXPECT_EQ(L"C:\\Frame\\Schemas", W(impl->GetSchemaPath()));

    // A frame whose GetXMLSchemaPath fails leaves no folder (its text is not taken) and a warning.
    frame->Script().failures[L"IFdtContainer::GetXMLSchemaPath"] = E_FAIL;
    Log().TakeNew();
    OnFrame([&] { Attach(); });
    EXPECT_EQ(L"", W(impl->GetSchemaPath()));
    const std::string written = Log().TakeNew();
    EXPECT_TRUE(testlog::Has(written, "Level: 2, KAVOR-TAG")) << written;
    // E_FAIL again as a signed decimal, at level 2, the level the test expects for a warning.
    EXPECT_TRUE(testlog::Has(written, "IFdtContainer::GetXMLSchemaPath failed!\r\n-2147467259")) << written;

    // Null revokes the container and keeps the folder.
    OnFrame([&] { impl->SetContainer(nullptr); });
    EXPECT_EQ(nullptr, impl->GetContainer());
    // The failed attach above had left the folder empty, and taking the container away does not
    // change that.
    EXPECT_EQ(L"", W(impl->GetSchemaPath()));

    frame->Script().withheld = {__uuidof(IDtmEvents)};
    OnFrame([&] { Attach(); });
    // The interfaces are asked for on a worker, not on the frame's thread where the container was
    // attached.
    OnWorker([&] {
        EXPECT_EQ(nullptr, impl->GetDtmEvents());
        IDtmEvents2* events2 = impl->GetDtmEvents2();
        EXPECT_NE(nullptr, events2);
        // GetDtmEvents2 hands out a counted reference, which the caller has to release.
        if (events2 != nullptr)
            events2->Release();
        EXPECT_EQ(nullptr, impl->GetFdtCommunication());
    });
}

TEST_F(ContainerServicesTest, TerminateGivesBackADataSetLockTheFrameStillHolds) {
    OnFrame([&] {
        // The lock is taken and not given back by the test, so the unlock seen below must come
        // from the teardown. An ASSERT in a lambda leaves only the lambda, not the test.
        ASSERT_TRUE(impl->GetPersistenceManager().LockDataSet());
        impl->GetUIManager().Shutdown();
        impl->Terminate();
        impl.reset();
    });
    std::vector<std::wstring> entries = Calls();
    // Exactly two calls, in this order and for the same system tag: the lock is given back once
    // and nothing else is asked of the frame.
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(L"IFdtContainer::LockDataSet(\"SYS1\")", entries[0]);
    EXPECT_EQ(L"IFdtContainer::UnlockDataSet(\"SYS1\")", entries[1]);
}

// Two objects of the module: the borrowed-DTM balance and the Initialize/Terminate count are the module's.
TEST(ImplLifetime, BalanceWarningsAndTheSharedTablesWithTwoObjects) {
    // There is no fixture here, so the test prepares the interfaces, the log and the COM apartment
    // itself.
    RegisterFrameInterfaces();
    Log();
    ComApartment com;
    bench::FrameLog log;
    bench::FrameContainerPtr frame;
    TestOwner ownerA, ownerB;
    std::string afterFirst, afterSecond, afterThird;
    // Each flag starts as the opposite of what is expected, so a lambda that stops early makes the
    // checks fail.
    bool keptAfterFirst = false, keptAfterSecond = true;
    UiThread::Frame().Run([&] {
        ASSERT_TRUE(SUCCEEDED(bench::CFrameContainer::Create(&log, frame)));
        comkit::ComPtr<comkit::Object<bench::CFakeChildDtm>> other;
        ASSERT_TRUE(SUCCEEDED(bench::CFakeChildDtm::Create(bench::ChildDtmScript(), other)));
        frame->Topology().AddDtm(L"Other", static_cast<IDtmParameter*>(other.Get()));
        // Both objects live inside the lambda, so they are also destroyed on the frame's thread.
        CDTMBaseImpl a, b;
        for (auto pair : {std::make_pair(&a, &ownerA), std::make_pair(&b, &ownerB)}) {
            pair.second->impl = pair.first;
            pair.first->Initialize(pair.second, pair.second, GetModuleHandleW(nullptr), nullptr);
            IFdtContainer* container = static_cast<IFdtContainer*>(frame.Get());
            // One added reference for each object's SetContainer call, so the two do not share
            // one.
            container->AddRef();
            pair.first->SetContainer(container);
        }
        // A marker in the shared text table: its presence later shows whether the table outlived a
        // Terminate.
        GetLanguageSupport()->SetText(L"implLifetimeKey", L"kept");
        comkit::ComPtr<IUnknown> borrowed;
        // Attach takes over the reference that came with the returned pointer without adding one.
        // The DTM also counts as borrowed until ReleaseDTMForSystemTag is called for its tag.
        borrowed.Attach(a.GetDTMForSystemTag(L"Other"));
        EXPECT_TRUE(borrowed);
        // A frame answering S_OK without an object hands nothing out: nothing to give back, nothing counted.
        comkit::ComPtr<IUnknown> none;
        none.Attach(a.GetDTMForSystemTag(L"NotInTheProject"));
        EXPECT_FALSE(none);
        Log().TakeNew();
        a.GetUIManager().Shutdown();
        // First of two Terminate calls for two Initialize calls: the borrowed DTM is still out, so
        // that imbalance is logged, while the shared text has to stay for b.
        a.Terminate();
        afterFirst = Log().TakeNew();
        keptAfterFirst = GetLanguageSupport()->HasText(L"implLifetimeKey");
        // The DTM was borrowed through a and goes back through b. This settles the balance because
        // the count belongs to the module and not to the object.
        EXPECT_TRUE(b.ReleaseDTMForSystemTag(L"Other"));
        b.GetUIManager().Shutdown();
        // The second Terminate matches the second Initialize: nothing is logged, and the shared
        // text is gone.
        b.Terminate();
        afterSecond = Log().TakeNew();
        keptAfterSecond = GetLanguageSupport()->HasText(L"implLifetimeKey");
        // One Terminate too many, three against two Initialize calls, and only that is to be
        // logged, as the borrowed DTM has gone back.
        b.Terminate();
        afterThird = Log().TakeNew();
        // The pointer is declared outside the lambda; clearing it here releases the frame on its
        // own thread and not at the end of the test.
        frame = nullptr;
    });
    EXPECT_TRUE(testlog::Has(afterFirst, "Imbalance between GetDTMForSystemTag and ReleaseDTMForSystemTag detected!"));
    EXPECT_FALSE(testlog::Has(afterFirst, "Imbalance between Initialize and Terminate"));
    EXPECT_TRUE(keptAfterFirst);
    EXPECT_EQ("", afterSecond);
    EXPECT_FALSE(keptAfterSecond);
    EXPECT_TRUE(testlog::Has(afterThird, "Imbalance between Initialize and Terminate detected!"));
    EXPECT_FALSE(testlog::Has(afterThird, "GetDTMForSystemTag"));
}

// User dialogs ---------------------------------------------------------------------------------------------------

using DialogTest = ImplFixture;

// Loads the document with the fdt prefix declared, since queries such as //TextLine/@fdt:string
// cannot be resolved without it. The value comes back unescaped.
std::wstring Attribute(const std::wstring& document, const wchar_t* xpath) {
    CNamespaceManager namespaces;
    namespaces.AddNamespace(L"fdt", FDT_DATATYPES_NAMESPACE);
    IXMLDOMDocument2Ptr loaded = GetXMLLoader()->LoadFromString(document.c_str(), false, namespaces);
    return W(CXMLUtilities::GetNodeValue(loaded, xpath, true));
}

// The frame's reply in the shape the question form reads: it looks only for the resultMessage
// attribute.
std::wstring Answer(const wchar_t* button) {
    return std::wstring(L"<FDT xmlns='x-schema:FDTUserMessageSchema.xml'><FDTUserMessageResult resultMessage='") +
           button + L"'/></FDT>";
}

TEST_F(DialogTest, MessagesAndQuestionsGoToTheFrameAndThePressedButtonComesBack) {
    // Default buttons and results are numbered differently. As a default, 4 is buttonCancel and 6
    // is buttonNo; as a result, 4 is buttonOk, 6 is buttonYes and 7 is buttonNo. Thus the first
    // question passes 4 for Cancel and gets 4 back for OK. A null in the last three fields means
    // the attribute is not checked in that row.
    struct Case {
        const char* name;
        bool question;
        std::int32_t type, buttons, defaultButton;
        const wchar_t* text;
        std::wstring answer;
        std::int32_t expected;
        const wchar_t *messageType, *messageButtons, *messageDefault;
    } cases[] = {
        {"information, stop", false, 3, 0, 0, L"Stopped", L"", 0, L"messageStop", L"buttonsOk", L"buttonOk"},
        {"ok-cancel, ok pressed", true, 0, 2, 4, L"Go on?", Answer(L"buttonOk"), 4, nullptr, L"buttonsOkCancel", L"buttonCancel"},
        {"yes-no-cancel, yes", true, 0, 5, 6, L"Save?", Answer(L"buttonYes"), 6, nullptr, L"buttonsYesNoCancel", L"buttonNo"},
        {"yes-no-cancel, no", true, 0, 5, 6, L"Save?", Answer(L"buttonNo"), 7, nullptr, nullptr, nullptr},
        {"escaped text", true, 0, 5, 6, L"A & B <c>", Answer(L"buttonNo"), 7, nullptr, nullptr, nullptr},
        {"answer without result", true, 0, 2, 4, L"?", L"<FDT/>", 0, nullptr, nullptr, nullptr},
        {"answer not XML", true, 0, 2, 4, L"?", L"<FDT", 0, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame->Script().dialogAnswers = {c.answer};
        Log().TakeNew();
        // No row expects -1, so the check fails if the dialog call does not come back.
        std::int32_t result = -1;
        OnWorker([&] {
            CUserDialog dialog(impl.get());
            if (c.question) {
                result = dialog.ShowDialog(c.type, L"Title", c.text, c.buttons, c.defaultButton);
            } else {
                dialog.ShowDialog(c.type, L"Title", c.text);
                // The information form returns nothing; 0 marks that it came back without
                // throwing.
                result = 0;
            }
        });
        EXPECT_EQ(c.expected, result);
        // The document is checked even where the answer is unusable, because the message has gone
        // to the frame before its answer is read.
        const std::vector<std::wstring> sent = frame->Documents(L"IFdtDialog::UserDialog");
        ASSERT_FALSE(sent.empty());
        // For "A & B <c>" this compares the text after one round of escaping and parsing, so text
        // escaped twice or not at all would fail.
        EXPECT_EQ(c.text, Attribute(sent.back(), L"//TextLine/@fdt:string"));
        EXPECT_EQ(L"Title", Attribute(sent.back(), L"//FDTUserMessage/@title"));
        if (c.messageType != nullptr) {
            EXPECT_EQ(c.messageType, Attribute(sent.back(), L"//FDTUserMessage/@messageType"));
        }
        if (c.messageButtons != nullptr) {
            EXPECT_EQ(c.messageButtons, Attribute(sent.back(), L"//FDTUserMessage/@messageButtons"));
            EXPECT_EQ(c.messageDefault, Attribute(sent.back(), L"//FDTUserMessage/@messageDefault"));
        }
        // A level 1 entry is expected exactly for the questions that end in 0, which are the last
        // two rows. The information row also has 0 but must log nothing at that level.
        EXPECT_EQ(c.expected == 0 && c.question, testlog::Has(Log().TakeNew(), "Level: 1"));
    }
}

TEST_F(DialogTest, ARefusedOrFailingDialogGivesNoAnswer) {
    // The frame call is not allowed in this state on an FDT 1.2.1 frame: the frame is not asked.
    OnFrame([&] { impl->SetFdtVersion(1); });
    // Set to -1 first, so that the 0 checked below is really the question form's answer to a
    // failure.
    std::int32_t result = -1;
    OnFrame([&] { result = CUserDialog(impl.get()).ShowDialog(0, L"T", L"?", 2, 4); });
    EXPECT_EQ(0, result);
    EXPECT_TRUE(frame->Documents(L"IFdtDialog::UserDialog").empty());
    EXPECT_TRUE(testlog::Has(Log().TakeNew(), "IFdtDialog [State:"));

    // A failing frame call: its text (whatever it wrote) is not taken.
    OnFrame([&] { impl->SetFdtVersion(0); });
    frame->Script().failures[L"IFdtDialog::UserDialog"] = E_FAIL;
    // Starts with a text of its own, so the empty string expected below must have been assigned by
    // the failing call.
    _bstr_t answer(L"unset");
    // Called on the object directly, without CUserDialog. The failure gives an empty answer and a
    // level 2 entry, not an exception.
    OnFrame([&] { answer = impl->UserDialog(L"<FDT/>"); });
    EXPECT_EQ(L"", W(answer));
    const std::string written = Log().TakeNew();
    EXPECT_TRUE(testlog::Has(written, "Level: 2, KAVOR-TAG")) << written;
    EXPECT_TRUE(testlog::Has(written, "UserDialog failed!")) << written;
}

TEST_F(DialogTest, WithoutContainerServicesNothingIsShown) {
    // The information form reaches its caller with 528; the question form logs and answers "nobutton".
    Log().TakeNew();
    std::int32_t result = -1;
    unsigned short code = 0;
    OnWorker([&] {
        CUserDialog dialog(nullptr);
        // Type and texts make a valid document, so validation passes and the null pointer is what
        // raises the code.
        code = CodeOf([&] { dialog.ShowDialog(0, L"Title", L"Text"); });
        result = dialog.ShowDialog(0, L"Title", L"?", 2, 4);
    });
    EXPECT_EQ(ERR_NOT_INITIALIZED, code);
    EXPECT_EQ(0, result);
    EXPECT_TRUE(testlog::Has(Log().TakeNew(), "Level: 1"));
    EXPECT_TRUE(frame->Documents(L"IFdtDialog::UserDialog").empty());
}

// Topology ---------------------------------------------------------------------------------------------------------

class TopologyTest : public ImplFixture {
protected:
    void SetUp() override {
        ImplFixture::SetUp();
        // The object knows the channel by the name Ch1 and the frame knows it by the path P/Ch1.
        // Both must be registered to the same channel, or a call naming Ch1 finds no children at
        // the frame.
        OnFrame([&] {
            comkit::ComPtr<comkit::Object<FakeChannel>> channel;
            ASSERT_TRUE(SUCCEEDED(comkit::Object<FakeChannel>::Create(channel)));
            channel->path = L"P/Ch1";
            impl->AddChannel(L"Ch1", static_cast<IFdtChannel*>(channel.Get()));
        });
        // The order counts: the lists in the test expect Child_A before Child_B.
        frame->Topology().AddChild(L"SYS1", L"P/Ch1", L"Child_A");
        frame->Topology().AddChild(L"SYS1", L"P/Ch1", L"Child_B");
    }
    // The code of the exception, its details and whether its trace names the operation.
    unsigned short Run(const std::function<void()>& action, std::wstring* details, const wchar_t* operation = nullptr) {
        // Stays 0 when the action does not throw, and details is then left as the caller set it.
        // The exception is caught inside the lambda, on the frame's thread. Only CBaseException is
        // handled here.
        unsigned short code = 0;
        OnFrame([&] {
            try {
                action();
            } catch (const CBaseException& e) {
                code = e.GetErrorCode();
                *details = W(e.GetDetails());
                if (operation != nullptr) {
                    EXPECT_NE(std::wstring::npos, W(e.GetTrace()).find(operation)) << W(e.GetTrace());
                }
            }
        });
        return code;
    }
};

TEST_F(TopologyTest, ChildrenAreListedCreatedAndDeletedBelowANamedChannel) {
    // A row holds the frame's behaviour, one call on the object and what must come of it: the code
    // (0 for no exception), the details and the list of tags afterwards. Without IFdtTopology,
    // GetChildren throws while GetLinkedDTMs leaves the list as it is. Details with hr=0 stand for
    // a call that succeeded but brought no tag or a refusal; -2147024891 is E_ACCESSDENIED as a
    // signed decimal.
    struct Case {
        const char* name;
        std::function<void(bench::CFrameContainer&)> script;
        std::function<void(CDTMBaseImpl&, std::list<_bstr_t>&, _bstr_t&)> call;
        unsigned short code;
        const wchar_t* details;
        std::vector<std::wstring> tags;  // the list afterwards
        const wchar_t* created = nullptr;
    };
    using Frame = bench::CFrameContainer;
    std::vector<Case> cases = {
        {"children appended", [](Frame&) {}, [](CDTMBaseImpl& d, std::list<_bstr_t>& l, _bstr_t&) { d.GetChildren(L"Ch1", l); },
         0, L"", {L"pre", L"Child_A", L"Child_B"}},
        {"unknown channel", [](Frame&) {}, [](CDTMBaseImpl& d, std::list<_bstr_t>& l, _bstr_t&) { d.GetChildren(L"Nope", l); },
         ERR_CHANNEL_NOT_FOUND, L"", {L"pre"}},
        {"child nodes fail", [](Frame& f) { f.Script().failures[L"IFdtTopology::GetChildNodes"] = E_FAIL; },
         [](CDTMBaseImpl& d, std::list<_bstr_t>& l, _bstr_t&) { d.GetChildren(L"Ch1", l); }, ERR_FRAME_CALL_FAILED,
         L"IFdtTopology::GetChildren hr=-2147467259", {L"pre"}},
        {"no topology", [](Frame& f) { f.Script().withheld = {__uuidof(IFdtTopology)}; },
         [](CDTMBaseImpl& d, std::list<_bstr_t>& l, _bstr_t&) { d.GetChildren(L"Ch1", l); }, ERR_INTERFACE_NOT_SUPPORTED,
         L"IFdtTopology", {L"pre"}},
        {"linked DTMs appended", [](Frame&) {},
         [](CDTMBaseImpl& d, std::list<_bstr_t>& l, _bstr_t&) { d.GetLinkedDTMs(L"SYS1", L"P/Ch1", l); }, 0, L"",
         {L"pre", L"Child_A", L"Child_B"}},
        {"linked DTMs without topology", [](Frame& f) { f.Script().withheld = {__uuidof(IFdtTopology)}; },
         [](CDTMBaseImpl& d, std::list<_bstr_t>& l, _bstr_t&) { d.GetLinkedDTMs(L"SYS1", L"P/Ch1", l); }, 0, L"", {L"pre"}},
        {"created", [](Frame&) {}, [](CDTMBaseImpl& d, std::list<_bstr_t>&, _bstr_t& t) { t = d.CreateChild(L"Ch1", L"<Type/>"); },
         0, L"", {L"pre"}, L"Child_1"},
        {"created without tag",
         [](Frame& f) { f.Topology().SetCreateChild([](const std::wstring&, const std::wstring&) { return std::wstring(); }); },
         [](CDTMBaseImpl& d, std::list<_bstr_t>&, _bstr_t& t) { t = d.CreateChild(L"Ch1", L"<Type/>"); },
         ERR_FRAME_CALL_FAILED, L"IFdtTopology::CreateChild hr=0", {L"pre"}},
        {"create fails", [](Frame& f) { f.Script().failures[L"IFdtTopology::CreateChild"] = E_ACCESSDENIED; },
         [](CDTMBaseImpl& d, std::list<_bstr_t>&, _bstr_t& t) { t = d.CreateChild(L"Ch1", L"<Type/>"); },
         ERR_FRAME_CALL_FAILED, L"IFdtTopology::CreateChild hr=-2147024891", {L"pre"}},
        {"deleted", [](Frame&) {}, [](CDTMBaseImpl& d, std::list<_bstr_t>&, _bstr_t&) { d.DeleteChild(L"Ch1", L"Child_A"); },
         0, L"", {L"pre"}},
        {"delete refused", [](Frame& f) { f.Topology().SetDeleteAnswer(false); },
         [](CDTMBaseImpl& d, std::list<_bstr_t>&, _bstr_t&) { d.DeleteChild(L"Ch1", L"Child_A"); }, ERR_FRAME_CALL_FAILED,
         L"IFdtTopology::DeleteChild hr=0", {L"pre"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes back everything that a row's script can change, so the rows do not depend on their
        // order.
        frame->Script().failures.clear();
        frame->Script().withheld.clear();
        frame->Topology().SetCreateChild(nullptr);
        frame->Topology().SetDeleteAnswer(true);
        c.script(*frame);
        // The entry made beforehand shows that found children are appended to the list, and that a
        // failing call leaves the list untouched.
        std::list<_bstr_t> tags{_bstr_t(L"pre")};
        _bstr_t created;
        // A new empty string for each row, because Run writes it only when an exception arrives.
        std::wstring details;
        EXPECT_EQ(c.code, Run([&] { c.call(*impl, tags, created); }, &details));
        EXPECT_EQ(c.details, details);
        std::vector<std::wstring> listed;
        for (const _bstr_t& tag : tags)
            listed.push_back(W(tag));
        EXPECT_EQ(c.tags, listed);
        if (c.created != nullptr) {
            EXPECT_EQ(c.created, W(created));
        }
    }
    // Covers the whole table with one look at the log. The spelling is that of the log entry and
    // has to match it letter by letter.
    EXPECT_TRUE(testlog::Has(Log().TakeNew(), "Container application does not suppoert IFdtTopology"));
    std::wstring details;
    // A further run of the unknown channel, this time to check that the exception's trace names
    // the operation.
    Run([&] { std::list<_bstr_t> l; impl->GetChildren(L"Nope", l); }, &details, L"CDTMBaseImpl::GetChildren");
    // Two entries, one each from "deleted" and "delete refused": the frame was asked in both rows,
    // and only its answer differed.
    EXPECT_EQ((std::vector<std::wstring>{L"Child_A|P/Ch1", L"Child_A|P/Ch1"}), frame->Topology().DeletedChildren());
}

// A DTM object whose IDtmParameter query fails with a COM error other than E_NOINTERFACE.
class BrokenDtm : public comkit::ObjectRoot<BrokenDtm>, public comkit::Dispatch<IDtmParameter, &LIBID_Fdt100, 1, 20100> {
public:
    using Interfaces = comkit::InterfaceMap<IDispatch>;
    HRESULT QueryOwnInterface(REFIID iid, void** out) noexcept {
        // The class does derive from IDtmParameter, but the query for it fails. E_UNEXPECTED is
        // chosen because E_NOINTERFACE would be the ordinary "not offered" answer.
        if (IsEqualIID(iid, __uuidof(IDtmParameter))) {
            *out = nullptr;
            return E_UNEXPECTED;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *out = static_cast<IDispatch*>(static_cast<comkit::Dispatch<IDtmParameter, &LIBID_Fdt100, 1, 20100>*>(this));
            // By COM's rules a successful query hands out a reference that the caller releases.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // These two only make the class complete; no caller gets here through a query for
    // IDtmParameter, as that fails.
    STDMETHODIMP GetParameters(BSTR, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetParameters(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// Wraps the given bus categories in a minimal device type with its version information, so the
// rows differ only in the part under test.
std::wstring ChildParameters(const wchar_t* busCategories) {
    return std::wstring(L"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><fdt:DtmDeviceType>"
                        L"<fdt:VersionInformation name='Child' vendor='V' version='1' date='2020-01-01'/>") +
           busCategories + L"</fdt:DtmDeviceType></FDT>";
}

TEST_F(TopologyTest, AChildRequiresAProtocolAndIsAlwaysGivenBack) {
    // A protocol counts as required when its category says so or gives no communication type, and
    // not when it is only supported. The first row's id is in lower case while the call uses upper
    // case, so letter case must not matter. The DTM has to go back once in every row that hands
    // one out, even if its parameters fail, and not at all in the last row.
    struct Case {
        const char* name;
        std::wstring parameters;
        HRESULT getResult;
        bool offersParameter;
        bool known;
        bool required;
        int released;
    } cases[] = {
        {"required, other letter case",
         ChildParameters(L"<fdt:BusCategories><fdt:BusCategory busCategory='036d1498-387b-11d4-86e1-00e0987270b9'>"
                         L"<fdt:CommunicationTypeEntry communicationType='required'/></fdt:BusCategory></fdt:BusCategories>"),
         S_OK, true, true, true, 1},
        {"without communication type",
         ChildParameters(L"<fdt:BusCategories><fdt:BusCategory busCategory='036D1498-387B-11D4-86E1-00E0987270B9'/>"
                         L"</fdt:BusCategories>"),
         S_OK, true, true, true, 1},
        {"only supported",
         ChildParameters(L"<fdt:BusCategories><fdt:BusCategory busCategory='036D1498-387B-11D4-86E1-00E0987270B9'>"
                         L"<fdt:CommunicationTypeEntry communicationType='supported'/></fdt:BusCategory></fdt:BusCategories>"),
         S_OK, true, true, false, 1},
        {"parameters fail", L"", E_FAIL, true, true, false, 1},
        {"no parameter face", L"", S_OK, false, true, false, 1},
        {"not handed out", L"", S_OK, true, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The release counts add up under the same tag, so they start again from zero for each
        // row.
        frame->Topology().ResetCounts();
        bench::ChildDtmScript script;
        script.parameters = c.parameters;
        script.getResult = c.getResult;
        script.offersParameter = c.offersParameter;
        bench::FakeChildDtmPtr child;
        ASSERT_TRUE(SUCCEEDED(bench::CFakeChildDtm::Create(script, child)));
        // A null in place of the child makes a tag for which the frame hands out no DTM.
        frame->Topology().AddDtm(L"Child_X", c.known ? static_cast<IDtmParameter*>(child.Get()) : nullptr);
        // Starts as the opposite of the expected answer, so the check cannot pass unless the call
        // assigned it.
        bool required = !c.required;
        OnFrame([&] { required = impl->IsProtocolRequired(L"Child_X", L"036D1498-387B-11D4-86E1-00E0987270B9"); });
        EXPECT_EQ(c.required, required);
        EXPECT_EQ(c.released, frame->Topology().ReleaseCount(L"Child_X"));
        // Nothing may stay borrowed, whichever way the question ended.
        EXPECT_EQ(0, frame->Topology().Outstanding());
    }

    // A query that fails with a COM error reaches the caller, and the borrowed DTM still goes back.
    frame->Topology().ResetCounts();
    comkit::ComPtr<comkit::Object<BrokenDtm>> broken;
    ASSERT_TRUE(SUCCEEDED(comkit::Object<BrokenDtm>::Create(broken)));
    // Registered as IDispatch, one of the two interfaces this object gives out.
    frame->Topology().AddDtm(L"Broken", static_cast<IDispatch*>(broken.Get()));
    bool threw = false;
    OnFrame([&] {
        try {
            impl->IsProtocolRequired(L"Broken", L"x");
        } catch (const _com_error& e) {
            // Only this code counts: the error must arrive as the query raised it. Compare the "no
            // parameter face" row, where a missing interface simply gives false.
            threw = e.Error() == E_UNEXPECTED;
        }
    });
    EXPECT_TRUE(threw);
    // The release must happen on the way out of the exception too, exactly once.
    EXPECT_EQ(1, frame->Topology().ReleaseCount(L"Broken"));
    EXPECT_EQ(0, frame->Topology().Outstanding());
    // Both tags are set back to null, so the frame's topology no longer offers the DTMs made in
    // this test.
    frame->Topology().AddDtm(L"Broken", nullptr);
    frame->Topology().AddDtm(L"Child_X", nullptr);
}

}  // namespace
