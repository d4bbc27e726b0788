// Notifications to the frame and the DTM status, through the bench's frame: what reaches the frame with which
// arguments, from the frame's thread and from a worker apartment, what a withheld face or a failing frame does,
// how scan documents are routed, and the notices the open controls receive.

#include <gtest/gtest.h>

#include <algorithm>

#include "DTMBaseImplFixture.h"

using namespace implbench;

namespace {

using NotificationTest = ImplFixture;

// One signal method together with the start of the entry it must leave in the frame's log. The
// test compares expected as a prefix, so a case may stop early: "print unchecked" ends after
// "SYS1" because the print document that follows is not compared here.
struct NotificationCase {
    const char* name;
    std::function<void(CDTMBaseImpl&)> call;
    std::wstring expected;  // the frame log entry
};

// The lambdas pass just the arguments under test, and the "SYS1" in the expected entries is added
// by the object that signals. Notices that finish an invocation carry the invocation id in its
// place. The progress case passes 150 to show that a value above 100 reaches the frame unchanged.
std::vector<NotificationCase> Cases() {
    return {
        {"parameter changed", [](CDTMBaseImpl& d) { d.SignalParameterChanged(); },
         L"IDtmEvents::OnParameterChanged(\"SYS1\", \"\")"},
        {"function changed", [](CDTMBaseImpl& d) { d.SignalFunctionChanged(); }, L"IDtmEvents::OnFunctionChanged(\"SYS1\")"},
        {"function finished true", [](CDTMBaseImpl& d) { d.SignalFunctionFinished(L"inv-1", true); },
         L"IDtmEvents::OnInvokedFunctionFinished(\"inv-1\", TRUE)"},
        {"function finished false", [](CDTMBaseImpl& d) { d.SignalFunctionFinished(L"inv-2", false); },
         L"IDtmEvents::OnInvokedFunctionFinished(\"inv-2\", FALSE)"},
        {"application closed", [](CDTMBaseImpl& d) { d.SingalApplicationClosed(L"inv-3"); },
         L"IDtmEvents::OnApplicationClosed(\"inv-3\")"},
        {"prepared to release", [](CDTMBaseImpl& d) { d.SignalPreparedToRelease(); },
         L"IDtmEvents::OnPreparedToRelease(\"SYS1\")"},
        {"error", [](CDTMBaseImpl& d) { d.SignalError(L"broken"); }, L"IDtmEvents::OnErrorMessage(\"SYS1\", \"broken\")"},
        {"online", [](CDTMBaseImpl& d) { d.SignalOnlineStateChanged(true); },
         L"IDtmEvents::OnOnlineStateChanged(\"SYS1\", TRUE)"},
        {"offline", [](CDTMBaseImpl& d) { d.SignalOnlineStateChanged(false); },
         L"IDtmEvents::OnOnlineStateChanged(\"SYS1\", FALSE)"},
        {"prepared to release communication", [](CDTMBaseImpl& d) { d.SignalPreparedToReleaseCommunication(); },
         L"IDtmEvents::OnPreparedToReleaseCommunication(\"SYS1\")"},
        {"progress", [](CDTMBaseImpl& d) { d.SignalProgress(L"Upload", 150, true); },
         L"IDtmEvents::OnProgress(\"SYS1\", \"Upload\", 150, TRUE)"},
        {"download failed", [](CDTMBaseImpl& d) { d.SignalDownloadFinished(L"inv-4", false); },
         L"IDtmEvents::OnDownloadFinished(\"inv-4\", FALSE)"},
        {"print unchecked", [](CDTMBaseImpl& d) { d.SignalPrint(4711, false); }, L"IDtmEvents::OnPrint(\"SYS1\", "},
        {"audit-trail event", [](CDTMBaseImpl& d) { d.SignalAuditTrailEvent(L"<AuditTrail/>"); },
         L"IDtmAuditTrailEvents::OnAuditTrailEvent(\"SYS1\", \"<AuditTrail/>\")"},
        {"view 1", [](CDTMBaseImpl& d) { d.SignalExplorerView1(L"a", L"b"); },
         L"IFdtExplorerView::ExplorerViewRequest1(\"a\", \"b\")"},
        {"view 2", [](CDTMBaseImpl& d) { d.SignalExplorerView2(L"c", L"d"); },
         L"IFdtExplorerView::ExplorerViewRequest2(\"c\", \"d\")"},
        {"view 3", [](CDTMBaseImpl& d) { d.SignalExplorerView3(L"e", L"f"); },
         L"IFdtExplorerView::ExplorerViewRequest3(\"e\", \"f\")"},
    };
}

TEST_F(NotificationTest, EachNotificationReachesTheFrameWithItsArgumentsFromTheFrameThreadAndAWorkerApartment) {
    for (bool worker : {false, true}) {
        for (const NotificationCase& c : Cases()) {
            SCOPED_TRACE(std::string(c.name) + (worker ? " (worker)" : " (frame thread)"));
            // Cleared for each case and thread, so that the count of one below also proves that a
            // notification does not cause a second frame call.
            log.Clear();
            // The lambda refers to the loop's locals, and the log is read directly afterwards.
            // Both rely on OnWorker and OnFrame returning only after the call has run.
            auto run = [&] { c.call(*impl); };
            if (worker)
                OnWorker(run);
            else
                OnFrame(run);
            std::vector<std::wstring> entries = log.Entries();
            // An assertion rather than an expectation, because the next line indexes the first
            // entry and there must be one.
            ASSERT_EQ(1u, entries.size());
            // A position of 0 means that the entry starts with the expected text; finding it
            // further in would not do.
            EXPECT_EQ(0u, entries[0].find(c.expected)) << entries[0];
        }
    }
    // Nothing at level 1 (the audit-trail document's validation may warn that no schemas are loaded yet).
    EXPECT_FALSE(testlog::Has(Log().TakeNew(), "Level: 1"));
}

TEST_F(NotificationTest, BoolAnswersOfTheFrameAndTheirLogEntries) {
    // The script adapts a fresh frame script before the call. The bool the call returns and the
    // process log are then both compared, since a refusal and a missing face give the same false
    // and differ just in what is logged.
    struct Case {
        const char* name;
        std::function<void(bench::FrameScript&)> script;
        std::function<bool(CDTMBaseImpl&)> call;
        bool expected;
        const char* message;  // level-1 entry, or null for none
        const char* details;
    } cases[] = {
        {"save accepted", [](bench::FrameScript&) {}, [](CDTMBaseImpl& d) { return d.SignalSaveRequest(); }, true,
         nullptr, nullptr},
        {"save refused", [](bench::FrameScript& s) { s.acceptSave = false; },
         [](CDTMBaseImpl& d) { return d.SignalSaveRequest(); }, false, "SaveRequest was not accepted!", nullptr},
        {"save fails", [](bench::FrameScript& s) { s.failures[L"IFdtContainer::SaveRequest"] = E_FAIL; },
         [](CDTMBaseImpl& d) { return d.SignalSaveRequest(); }, false, "SaveRequest failed!", "-2147467259"},
        {"transaction accepted", [](bench::FrameScript&) {}, [](CDTMBaseImpl& d) { return d.SignalAuditTrailTransaction(true); },
         true, nullptr, nullptr},
        {"start refused", [](bench::FrameScript& s) { s.acceptTransaction = false; },
         [](CDTMBaseImpl& d) { return d.SignalAuditTrailTransaction(true); }, false, "OnStartTransaction failed!", "0"},
        {"end fails", [](bench::FrameScript& s) { s.failures[L"IDtmAuditTrailEvents::OnEndTransaction"] = E_ACCESSDENIED; },
         [](CDTMBaseImpl& d) { return d.SignalAuditTrailTransaction(false); }, false, "OnEndTransaction failed!",
         "-2147024891"},
        {"no audit trail", [](bench::FrameScript& s) { s.withheld.push_back(__uuidof(IDtmAuditTrailEvents)); },
         [](CDTMBaseImpl& d) { return d.SignalAuditTrailTransaction(true); }, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset first, because the cases share one frame: the refusal or failure scripted for one
        // case would otherwise still apply to the next.
        frame->Script() = bench::FrameScript();
        c.script(frame->Script());
        // Starts as the opposite of what is expected, so a call that never ran cannot pass as a
        // right answer.
        bool result = !c.expected;
        OnFrame([&] { result = c.call(*impl); });
        EXPECT_EQ(c.expected, result);
        const std::string written = Log().TakeNew();
        // No message means that the log must stay empty. This covers the accepted requests and
        // also the withheld audit-trail face, where the answer is false but nothing is reported.
        if (c.message == nullptr) {
            EXPECT_EQ("", written);
        } else {
            EXPECT_TRUE(testlog::Has(written, "Level: 1, KAVOR-TAG")) << written;
            EXPECT_TRUE(testlog::Has(written, c.message)) << written;
            // The details must be a whole line directly after the message. The closing line break
            // matters for short values: without it, "0" would also match a longer number that
            // begins with 0. Failure codes are written as signed decimals, so E_FAIL, 0x80004005,
            // appears as -2147467259. The refused start, for which no failure is scripted, shows
            // 0.
            if (c.details != nullptr) {
                EXPECT_TRUE(testlog::Has(written, (std::string(c.message) + "\r\n" + c.details + "\r\n").c_str()))
                    << written;
            }
        }
    }
}

TEST_F(NotificationTest, FailingFrameMethodsAreLoggedWithTheirHResultInDecimalAndNothingPropagates) {
    // Failures are keyed by interface and method name, the same spelling with which the frame's
    // log entries begin. Methods that are not listed keep succeeding.
    frame->Script().failures = {{L"IDtmEvents::OnProgress", E_FAIL},
                                {L"IDtmEvents::OnParameterChanged", E_OUTOFMEMORY},
                                {L"IFdtExplorerView::ExplorerViewRequest1", E_FAIL}};
    // The three failing calls follow one another in one worker run, so an exception from the first
    // would keep the others from being made and their log entries would be missing below.
    OnWorker([&] {
        impl->SignalProgress(L"t", 5, false);
        impl->SignalParameterChanged();
        impl->SignalExplorerView1(L"x", L"y");  // not examined
    });
    const std::string written = Log().TakeNew();
    // The two codes differ on purpose: E_FAIL gives -2147467259 and E_OUTOFMEMORY gives
    // -2147024882, which shows that the logged number is the one that this method returned.
    EXPECT_TRUE(testlog::Has(written, "OnProgress failed!\r\n-2147467259")) << written;
    EXPECT_TRUE(testlog::Has(written, "OnParameterChanged failed!\r\n-2147024882")) << written;
    EXPECT_TRUE(testlog::Has(written, "CDTMBaseImpl::SignalProgress")) << written;
    // The explorer view call failed as well, but its result is not looked at, so it must leave no
    // trace in the log.
    EXPECT_FALSE(testlog::Has(written, "ExplorerView")) << written;
}

TEST_F(NotificationTest, WithheldFacesDropTheirNotificationsSilently) {
    frame->Script().withheld = {__uuidof(IDtmEvents), __uuidof(IFdtExplorerView)};
    // The explorer view control is open, so the empty list of notices below means something: a
    // view request whose face is withheld does not reach the control either, unlike one that the
    // frame answers with a failure.
    OpenControl(L"Morvasti.ExplorerView", L"inv-view");
    OnFrame([&] {
        impl->SignalParameterChanged();
        impl->SignalProgress(L"t", 1, true);
        impl->SignalExplorerView2(L"a", L"b");
        EXPECT_TRUE(impl->SignalSaveRequest());  // the container itself is still there
    });
    // The save request is the one call that gets through, since it needs the container and neither
    // of the withheld faces.
    EXPECT_EQ((std::vector<std::wstring>{L"IFdtContainer::SaveRequest(\"SYS1\")"}), Calls());
    EXPECT_EQ("", Log().TakeNew());
    EXPECT_TRUE(AllNotices().empty());

    // Without a container nothing at all is sent, and the bool answers are false.
    OnFrame([&] {
        impl->SetContainer(nullptr);
        EXPECT_FALSE(impl->SignalSaveRequest());
        EXPECT_FALSE(impl->SignalAuditTrailTransaction(true));
        impl->SignalError(L"x");
    });
    // Still the single save request from above: the three signals sent without a container added
    // nothing to the frame's log.
    EXPECT_EQ(1u, Calls().size());
}

TEST_F(NotificationTest, ViewRequestsNotifyTheExplorerViewControlWhateverTheFrameAnswered) {
    OpenControl(L"Morvasti.ExplorerView", L"inv-view");
    OpenControl(L"Kavor.Other", L"inv-other");
    // View request 3 fails in the frame while view request 1 succeeds. Both must still produce a
    // notice, so the control's notice does not depend on the frame's result.
    frame->Script().failures[L"IFdtExplorerView::ExplorerViewRequest3"] = E_FAIL;
    OnFrame([&] {
        impl->SignalExplorerView1(L"one", L"first");
        impl->SignalExplorerView3(L"three", L"third");
    });
    // A notice carries the second argument of the request. The 3 before the colon is the same for
    // view requests 1 and 3, so it is not the number of the request.
    EXPECT_EQ((std::vector<std::wstring>{L"3:first", L"3:third"}), Notices(2));
    // A second control is open too. Checking the receiver of each update shows that view notices
    // go to the explorer view alone and are not sent to whatever is open.
    for (const Update& update : journal.Updates())
        EXPECT_EQ(L"Morvasti.ExplorerView", update.control);
}

// The empty topology-scan document that FDT 1.2 frames without the scan-response face receive.
const wchar_t kEmptyScan[] =
    L"<TopologyScan xmlns='x-schema:DTMTopologyScanSchema.xml' xmlns:dtmInfo='x-schema:DTMInformationSchema.xml' "
    L"xmlns:fdt='x-schema:FDTDataTypesSchema.xml'/>";
// The root element TopologyScan is what sets this document apart from the next one. It goes to
// OnScanResponse with its content kept, whether or not the scan face is offered.
const wchar_t kTopologyScan[] =
    L"<TopologyScan xmlns='x-schema:DTMTopologyScanSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
    L"<ScanResult/></TopologyScan>";
// Well-formed, but with another root element, so it needs the scan face. Without that face a
// version 0 frame gets the empty topology scan in its place, and a version 1 frame gets nothing.
const wchar_t kOtherScan[] = L"<FDT xmlns='x-schema:DTMDeviceScan.xml'><Found address='3'/></FDT>";

TEST_F(NotificationTest, ScanDocumentsAreRoutedByTheirKindAndTheFrameVersion) {
    // The outcome depends on three things: the kind of document, whether the frame offers the scan
    // face, and the FDT version, where 0 stands for 1.2 and 1 for 1.2.1. Text that is no XML is
    // treated like any other document that is not a topology scan.
    struct Case {
        const char* name;
        const wchar_t* document;
        bool scanFace;
        int fdtVersion;
        const wchar_t* method;  // null: nothing is sent
        const wchar_t* sent;    // the document the frame receives
    } cases[] = {
        {"topology scan, scan face offered", kTopologyScan, true, 0, L"IDtmEvents::OnScanResponse", kTopologyScan},
        {"topology scan, FDT 1.2.1", kTopologyScan, false, 1, L"IDtmEvents::OnScanResponse", kTopologyScan},
        {"other document", kOtherScan, true, 0, L"IDtmScanEvents::OnScanResult", kOtherScan},
        {"other document, FDT 1.2 without scan face", kOtherScan, false, 0, L"IDtmEvents::OnScanResponse", kEmptyScan},
        {"no XML, FDT 1.2 without scan face", L"not <xml", false, 0, L"IDtmEvents::OnScanResponse", kEmptyScan},
        {"other document, FDT 1.2.1 without scan face", kOtherScan, false, 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnFrame([&] { frame = nullptr; });
        OnFrame([&] {
            ASSERT_TRUE(SUCCEEDED(bench::CFrameContainer::Create(&log, frame)));
            // The face is withheld before Attach, so whatever Attach asks of the frame already
            // meets the script of this case.
            if (!c.scanFace)
                frame->Script().withheld.push_back(__uuidof(IDtmScanEvents));
            Attach();
            impl->SetFdtVersion(c.fdtVersion);
        });
        // Cleared after the set-up, so that calls made while attaching the new frame are not
        // counted as the answer to the scan.
        log.Clear();
        OnWorker([&] { impl->SignalScanResponse(L"scan-1", c.document); });
        if (c.method == nullptr) {
            EXPECT_TRUE(log.Entries().empty());
            continue;
        }
        // Exactly one entry also rules out that a document is sent by both routes, to the scan
        // face and to OnScanResponse.
        ASSERT_EQ(1u, log.Entries().size());
        // Only the method and the invocation id are compared in the log entry. The document is
        // fetched separately and compared as a document, so a different spelling of the same XML
        // does not matter there.
        EXPECT_EQ(0u, log.Entries()[0].find(std::wstring(c.method) + L"(\"scan-1\""));
        std::vector<std::wstring> documents = frame->Documents(c.method);
        ASSERT_EQ(1u, documents.size());
        EXPECT_TRUE(SameDocument(c.sent, documents[0])) << documents[0];
        // This compares addresses, not text: the table stores the kEmptyScan array itself, so the
        // branch is taken just for the cases that name it. The constant above has 152 characters
        // while the frame must receive 204, so the length pins down the form actually sent, which
        // the comparison of documents leaves open.
        if (c.sent == kEmptyScan) {
            EXPECT_EQ(204u, documents[0].size());
        }
    }
}

TEST_F(NotificationTest, AuditEventAndPrintCheckTheirDocumentBeforeLookingForTheFrameFace) {
    // Withheld faces drop their notifications silently. If the face were looked up first, both
    // calls would end without a log entry, so the two entries expected below prove that the
    // document is checked before.
    frame->Script().withheld = {__uuidof(IDtmAuditTrailEvents), __uuidof(IDtmEvents)};
    OnFrame([&] {
        impl->SignalAuditTrailEvent(L"<not a document");
        // The true asks for the check of the document, which fails for this function. The earlier
        // print case passes false and reaches the frame without that check.
        impl->SignalPrint(77, true);
    });
    const std::string written = Log().TakeNew();
    EXPECT_TRUE(testlog::Has(written, "Invalid XML")) << written;
    EXPECT_TRUE(testlog::Has(written, "Function not found")) << written;
    EXPECT_TRUE(log.Entries().empty());
}

// A finished upload first brings the data set up to date; when that fails, the frame still hears of the end,
// as a failure, and the caller gets control back (a frame would otherwise wait for the notice for ever).
TEST_F(NotificationTest, UploadFinishedReachesTheFrameAsFailedWhenTheDataSetUpdateFails) {
    OnFrame([&] {
        ASSERT_TRUE(impl->GetPersistenceManager().LockDataSet());
        // No device type yet: the data set cannot be written.
        impl->SignalUploadFinished(L"up-1", true);
        // The download is reported as successful too, but without a device type its data set
        // update fails in the same way, so the frame must hear FALSE although true was passed.
        impl->SignalDownloadFinished(L"down-1", true);
        impl->GetPersistenceManager().UnlockDataSet();
    });
    // Exactly one entry each: the failed update must neither swallow the notice nor cause a second
    // one. The second line also shows that the failure of the upload does not stop the download's
    // notice.
    EXPECT_EQ(1u, log.EntriesStartingWith(L"IDtmEvents::OnUploadFinished(\"up-1\", FALSE)").size());
    EXPECT_EQ(1u, log.EntriesStartingWith(L"IDtmEvents::OnDownloadFinished(\"down-1\", FALSE)").size());
    const std::string written = Log().TakeNew();
    EXPECT_TRUE(testlog::Has(written, "Level: 1, KAVOR-TAG")) << written;
}

TEST_F(NotificationTest, UploadFinishedMarksTheDataSetLoadedAndAsksTheFrameToSaveFirst) {
    OnFrame([&] {
        // The device type is what the preceding test leaves out. With it the data set can be
        // written, so the update succeeds and the frame hears TRUE.
        CDeviceType type(fakes::DeviceTypeXml().c_str(), impl.get());
        impl->SetDeviceType(type);
        // Set beforehand, so that the false read after the upload is a real change and not just
        // the initial value.
        impl->SetIsModifiedInDevice(true);
        ASSERT_TRUE(impl->GetPersistenceManager().LockDataSet());
        impl->SignalUploadFinished(L"up-2", true);
        impl->GetPersistenceManager().UnlockDataSet();
        EXPECT_EQ(3, impl->GetDataSetState());
        EXPECT_FALSE(impl->GetIsModifiedInDevice());
    });
    std::vector<std::wstring> entries = log.Entries();
    // These searches compare whole entries, closing bracket included, and not just their beginning
    // as in the table of notifications.
    auto save = std::find(entries.begin(), entries.end(), L"IFdtContainer::SaveRequest(\"SYS1\")");
    auto finished = std::find(entries.begin(), entries.end(), L"IDtmEvents::OnUploadFinished(\"up-2\", TRUE)");
    ASSERT_NE(entries.end(), save);
    ASSERT_NE(entries.end(), finished);
    // The order is the point here: the save request has to reach the frame before the notice that
    // the upload has finished. Both positions were checked against the end first, because a
    // missing entry would otherwise compare as the last one.
    EXPECT_LT(save - entries.begin(), finished - entries.begin());
}

// Status ------------------------------------------------------------------------------------------------------

using StatusTest = ImplFixture;

TEST_F(StatusTest, NoticesGoToTheControlsOnlyWhenAValueChanges) {
    OpenControl(L"Kavor.Control", L"inv-1");
    OnFrame([&] {
        impl->SetDataSetState(1);
        impl->SetDataSetState(1);
        impl->SetDataSetState(7);
        // A bool argument selects a different overload from the 32-bit integers used further down.
        // Here the second true repeats the first and must stay silent.
        impl->SetIsCommunicating(true);
        impl->SetIsCommunicating(true);
        impl->SetIsModifiedInDevice(true);
        impl->SetIsModifiedInDevice(true);
        impl->CanOpenPrivateDialog(true);
        impl->CanOpenPrivateDialog(true);
        impl->SetIsCommunicating(std::int32_t(4));  // clears the flag without a notice
        // The communication, modification and dialog flags changed after the state was set to 7,
        // and none of them may disturb it.
        EXPECT_EQ(7, impl->GetDataSetState());
    });
    // Ten calls leave five notices: four of the calls repeat a value, and the integer 4 clears the
    // communication flag silently. The order is that of the calls.
    EXPECT_EQ((std::vector<std::wstring>{L"1:<DTMInfo dataSetState='validModified' />",
                                         L"1:<DTMInfo dataSetState='default' />",
                                         L"1:<DTMInfo isCommunicating='1' />",
                                         L"1:<DTMInfo modifiedInDevice='1' />",
                                         L"1:<DTMInfo isPrivateDialogEnabled='1' />"}),
              Notices(5));
    // The private-dialog change also tells the frame that the functions changed; a repeated value does not.
    EXPECT_FALSE(log.EntriesStartingWith(L"IDtmEvents::OnFunctionChanged").empty());
    log.Clear();
    OnFrame([&] { impl->CanOpenPrivateDialog(true); });
    EXPECT_TRUE(log.Entries().empty());
}

// The rule: a repeated exchange is announced when 100 ms or more have passed since the last announcement, and
// not before. Each round has an exchange at least 100 ms after the last announced one (announced) and a repeat at
// once; the notices of the round are counted behind a marker. A repeat that ended within 100 ms of the start of
// the exchange before it must not be announced; one that a busy machine held up longer may be or not, and the
// rounds go on until four repeats came in time.
TEST_F(StatusTest, RepeatedExchangesAnnounceThemselvesAtMostEvery100Milliseconds) {
    OpenControl(L"Kavor.Control", L"inv-1");
    const std::wstring on = L"1:<DTMInfo isCommunicating='1' />";
    const std::wstring off = L"1:<DTMInfo isCommunicating='0' />";
    const size_t wanted = 4;
    size_t inTime = 0;
    // Notices are counted from here, so whatever opening the control produced does not enter the
    // rounds.
    size_t notices = AllNotices().size();
    // The clock of the rule.
    DWORD lastAnnounced = GetTickCount() - 100;  // when the last announced exchange had ended
    const DWORD limitMs = testkit::LimitOfAWait(testkit::kWaitLimitMs);
    const DWORD start = GetTickCount();
    while (inTime < wanted && GetTickCount() - start < limitMs) {
        // Unsigned subtraction stays right when the tick count wraps round: with a count of 40, a
        // start 100 ms earlier is stored as 4294967236, and 40 minus that is again 100. The first
        // round therefore does not have to wait.
        ASSERT_TRUE(testkit::WaitUntil([&] { return GetTickCount() - lastAnnounced >= 100; },
                                       "100 ms after the last announced exchange"));
        // The moment of the announcement is not visible from here, only that it lies between began
        // and ended. The round uses whichever bound is certain: from began to repeatEnded is the
        // longest the gap can have been, and the next wait counts from ended, the latest the
        // announcement can have been.
        DWORD began = 0, ended = 0, repeatEnded = 0;
        OnWorker([&] {
            began = GetTickCount();
            impl->SetIsCommunicating(std::int32_t(3));
            ended = GetTickCount();
            impl->SetIsCommunicating(std::int32_t(3));
            repeatEnded = GetTickCount();
        });
        const std::vector<std::wstring> texts = AllNotices();
        ASSERT_GE(texts.size(), notices + 1) << "an exchange 100 ms after the last announced one was not announced";
        const size_t added = texts.size() - notices;
        for (size_t i = notices; i < texts.size(); ++i)
            EXPECT_EQ(on, texts[i]) << i;
        notices = texts.size();
        // With began at 1000, ended at 1002 and repeatEnded at 1005, the gap is at most 5 ms, so a
        // second notice would break the rule and the round counts. With repeatEnded at 1130 the
        // repeat may or may not be announced, and the round is not counted.
        if (repeatEnded - began < 100) {
            EXPECT_EQ(1u, added) << "a repeat " << repeatEnded - began << " ms after the exchange was announced";
            ++inTime;
        } else {
            EXPECT_LE(added, 2u);
        }
        // Two new notices mean that the late repeat was announced as well, so the next 100 ms run
        // from the repeat and not from the first exchange.
        lastAnnounced = added == 2 ? repeatEnded : ended;
    }
    // The loop also ends at its time limit. This tells a machine too slow to produce four quick
    // repeats apart from a broken rule, which fails inside the loop.
    ASSERT_EQ(wanted, inTime) << "in " << limitMs << " ms, only " << inTime
                              << " repeats came within 100 ms of the exchange before them";
    // The flag is still set from the last round, so the first 1 switches it off with a notice. The
    // 3 straight after it is announced without waiting for 100 ms, because the limit applies to
    // repeats and this is a change. The 2 finds the flag set and is silent, and the final 1
    // switches it off again.
    OnWorker([&] {
        impl->SetIsCommunicating(std::int32_t(1));
        impl->SetIsCommunicating(std::int32_t(3));  // the next exchange: at once
        impl->SetIsCommunicating(std::int32_t(2));  // already communicating: nothing
        impl->SetIsCommunicating(std::int32_t(1));
    });
    const std::vector<std::wstring> texts = AllNotices();
    // Only the texts from index notices onward belong to the four calls above; the earlier ones
    // come from the rounds.
    EXPECT_EQ((std::vector<std::wstring>{off, on, off}),
              std::vector<std::wstring>(texts.begin() + static_cast<std::ptrdiff_t>(notices), texts.end()));
}

TEST_F(StatusTest, RefusedConditionsAndFrameCallsCarryTheirTextAndTheState) {
    std::wstring details;
    ForceState(DtmState::Configured);
    // A refusal is raised as an error rather than returned as false. CodeOf hands back its code
    // and fills in the details, which name the refused condition and the state in which it was
    // refused.
    EXPECT_EQ(ERR_REJECTED_BY_STATE_MACHINE, CodeOf([&] { impl->VerifyCondition(DtmCondition::IDtm_Config); }, &details));
    EXPECT_EQ(W(CDTMStateMachine::ConditionToString(DtmCondition::IDtm_Config)) + L" [State:" +
                  W(CDTMStateMachine::StateToString(DtmState::Configured)) + L"]",
              details);
    // The same condition passes in another state, so it was the state and not the condition itself
    // that caused the refusal.
    ForceState(DtmState::Running);
    EXPECT_TRUE(impl->VerifyCondition(DtmCondition::IDtm_Config));

    // An FDT 1.2.1 frame is not called in a state its table forbids; an FDT 1.2 frame always is.
    ForceState(DtmState::Up);
    EXPECT_TRUE(impl->VerifyCondition(FdtFrameCall::IFdtContainer_LockDataSet));
    // Only the version changes between the two checks; the state stays Up. The same frame call
    // passes before and is refused after, so the frame's table applies to version 1 alone.
    OnFrame([&] { impl->SetFdtVersion(1); });
    EXPECT_EQ(ERR_REJECTED_BY_STATE_MACHINE,
              CodeOf([&] { impl->VerifyCondition(FdtFrameCall::IFdtContainer_LockDataSet); }, &details));
    EXPECT_EQ(L"IFdtContainer::LockDataSet [State:" + W(CDTMStateMachine::StateToString(DtmState::Up)) + L"]", details);

    // An object that was never initialized refuses to give its version information, but it can
    // already be asked for the FDT version and answers 0.
    CDTMBaseImpl fresh;
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { fresh.GetVersionInfo(); }));
    EXPECT_EQ(L"", W(impl->GetVersionInfo()));
    EXPECT_EQ(0, fresh.GetFdtVersion());
}

TEST_F(StatusTest, FdtVersionChoosesTheExtender) {
    // The cases run in order on one object, so each starts from the version the last one left: 1
    // is set twice without a warning, 0 switches back, and 7 and -1 fall back to 0. An explicit 0
    // gives the same version as the fallback but no warning.
    struct Case {
        std::int32_t requested;
        std::int32_t version;
        bool warning;
    } cases[] = {{1, 1, false}, {1, 1, false}, {0, 0, false}, {7, 0, true}, {-1, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        OnFrame([&] { impl->SetFdtVersion(c.requested); });
        EXPECT_EQ(c.version, impl->GetFdtVersion());
        EXPECT_EQ(c.version == 1, impl->IsFdt121Frame());
        // Taking the new log text in each round keeps the warning about 7 from counting for -1,
        // which has to write its own.
        EXPECT_EQ(c.warning, testlog::Has(Log().TakeNew(), "Unknown Fdt Version, fall back to 1.2"));
    }
}

TEST(ImplBeforeInitialize, FrameCallsAreAllowedAsTowardsAnFdt12Frame) {
    // No extender yet: the outgoing check allows the call instead of looking into nothing.
    ComApartment com;
    // Declared after the apartment and therefore destroyed before it, so COM is still initialized
    // while the object goes. No fixture is used, since that would hand over an object already set
    // up.
    CDTMBaseImpl impl;
    EXPECT_TRUE(impl.VerifyCondition(FdtFrameCall::IFdtDialog));
    EXPECT_FALSE(impl.IsFdt121Frame());
}

}  // namespace
