// Upload and download against the simulated device, run on a worker that holds the data-set lock: the lists,
// progress, cancellation by request, restoring the before image, unapplied edits and publishing.
#include "TransferBench.h"

#include "DeviceModel/services/OnlineConsistencyService.h"

#include <chrono>

namespace {

using SimDevice::Fault;
using SimDevice::FaultKind;
using Percents = std::vector<int32_t>;

// Googletest builds a new fixture object for each test, so lists, queued requests, injected faults
// and recorded notifications start afresh. Table-driven tests that run whole transfers declare a
// local bench inside their loop, which hides this member, so that one row leaves nothing behind
// for the next.
struct Transfers : ::testing::Test {
    CTransferBench bench;
};

TEST(TransferPercent, TruncatesTheDoublePrecisionQuotient)
{
    // The division comes before the multiplication, as the row with 29 shows: 29.0 / 50 is stored
    // slightly below 0.58, times 100 gives 57.99999999999999, and truncation leaves 57, where the
    // integer form 2900 / 50 would give 58. A total of 0 has to yield 0.
    const struct {
        int position, total, percent;
    } cases[] = {{0, 3, 0}, {1, 3, 33}, {2, 3, 66}, {29, 50, 57}, {3, 4, 75}, {0, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.percent, TransferPercent(c.position, c.total)) << c.position << "/" << c.total;
}

// The DTM queues its transfers at the head of its worker queue and ends refused or flushed ones unrun: it selects
// the request a run takes and withdraws the ones that will not run.
TEST(TransferRequests, SelectAndWithdrawTakeTheLatestRequestWithTheId)
{
    CTransferRequests requests;
    // The second argument comes back as preparesAtRun. The two requests named "a" differ in it, so
    // the checks below can tell which of them a run received.
    requests.Add(L"a", false);
    requests.Add(L"b", false);
    requests.Add(L"a", true);
    requests.Add(L"c", false);
    EXPECT_FALSE(requests.Select(L"none"));
    EXPECT_FALSE(requests.Withdraw(L"none"));
    EXPECT_TRUE(requests.Select(L"a"));
    // The selection lets this run take the younger "a" ahead of the older entries. Still waiting,
    // in order: the "a" added with false, then "b", then "c".
    std::shared_ptr<CTransferRequest> run = requests.BeginRun();
    EXPECT_EQ(L"a", run->invokeId);
    EXPECT_TRUE(run->preparesAtRun);  // the later of the two
    requests.EndRun();
    EXPECT_TRUE(requests.Withdraw(L"b"));
    EXPECT_FALSE(requests.Withdraw(L"b"));
    // With "b" withdrawn and nothing selected, a run takes the oldest waiting request: first the
    // remaining "a", then "c".
    run = requests.BeginRun();
    EXPECT_EQ(L"a", run->invokeId);
    EXPECT_FALSE(run->preparesAtRun);
    requests.EndRun();
    EXPECT_EQ(L"c", requests.BeginRun()->invokeId);
}

TEST_F(Transfers, UploadOfTheDeviceListReadsEachCommandOnceCommitsAndPublishes)
{
    bench.device.Set("tag", {0x51, 0x52, 0x53, 0x54, 0x55, 0x56});
    // Seeded with the opposite of the expected value, as in several later tests, so the check
    // shows that the call writes its out parameter.
    bool cancelled = true;
    EXPECT_TRUE(bench.Upload(cancelled));
    EXPECT_FALSE(cancelled);
    // Command 0 identifies the device, then 13 reads the tag and 12 the message. The percentages
    // are an opening 0, one step for each of the two reads, 0/2 = 0 and 1/2 = 50, and the closing
    // 99 and 100.
    EXPECT_EQ((std::vector<uint32_t>{0, 13, 12}), bench.Commands());
    EXPECT_EQ((Percents{0, 0, 50, 99, 100}), bench.notification.Percents());
    EXPECT_FALSE(bench.notification.reports.back().running);
    EXPECT_EQ(L"##UPLOAD_SERVICE_PROGRESS", bench.notification.reports.front().text);
    EXPECT_EQ(3, bench.dtm.status.dataSetState) << "allDataLoaded";
    EXPECT_EQ(1, bench.publishedInRun) << "published";
    EXPECT_EQ((std::vector<uint8_t>{0x51, 0x52, 0x53, 0x54, 0x55, 0x56}), ImageBytes(bench.offline, 2));
    // The upload fills the working buffer and the commit carries it into the main one, so equal
    // images mean that nothing is left unapplied.
    EXPECT_EQ(bench.OfflineWorking(), bench.OfflineMain()) << "committed";
    EXPECT_EQ(&bench.online, bench.parameters.GetSelectedVirtualMemory()) << "the selection is back";
}

TEST_F(Transfers, ProgressRunsOverTheListTheOptimizerLeaves)
{
    const struct {
        const char* name;
        std::initializer_list<int32_t> uploadIds, downloadIds;
        Percents upload, download;
    } cases[] = {
        {"empty lists", {}, {}, {0, 50, 99, 100}, {0, 50, 99, 100}},
        {"three items", {4, 154, 2}, {154, 2, 156}, {0, 0, 33, 66, 99, 100}, {0, 0, 33, 66, 99, 100}},
        {"one of four covered (each written)", {2, 155, 154, 4}, {2, 155, 154, 156}, {0, 0, 33, 66, 99, 100},
         {0, 0, 25, 50, 75, 99, 100}},
    };
    // In the last row one of the four reads is covered by another, so the upload counts to three:
    // 0/3, 1/3 and 2/3 give 0, 33 and 66. The download writes all four and counts 0, 25, 50, 75.
    // Empty lists have no per-item steps and report a single 50 in their place.
    for (const auto& c : cases) {
        CTransferBench bench;
        bool cancelled = false;
        bench.SetLists(static_cast<IUploadService&>(bench.upload), c.uploadIds);
        EXPECT_TRUE(bench.Upload(cancelled)) << c.name;
        EXPECT_EQ(c.upload, bench.notification.Percents()) << c.name;
        // The record accumulates over transfers; without this the download's percentages would be
        // compared with the upload's still in front of them.
        bench.notification.Clear();
        bench.SetLists(static_cast<IDownloadService&>(bench.download), c.downloadIds);
        EXPECT_TRUE(bench.Download(cancelled)) << c.name;
        EXPECT_EQ(c.download, bench.notification.Percents()) << c.name;
        EXPECT_EQ(3, bench.dtm.status.dataSetState) << c.name;
    }
}

TEST_F(Transfers, ListsKeepDuplicatesAndRemoveTheFirstOccurrence)
{
    for (IUploadService* transfer : {static_cast<IUploadService*>(&bench.upload)}) {
        transfer->ClearParameters();
        for (int32_t id : {2, 154, 2}) transfer->AddParameter(id);
        // Of {2, 154, 2} this leaves {154, 2}, so 2 is still listed; the second removal leaves
        // {154}. Removing 77, which is not in the list, changes nothing.
        transfer->RemoveParameter(2);
        EXPECT_TRUE(transfer->ContainsParameter(2));
        transfer->RemoveParameter(2);
        EXPECT_FALSE(transfer->ContainsParameter(2));
        transfer->RemoveParameter(77);
        EXPECT_TRUE(transfer->ContainsParameter(154));
    }
    bench.SetLists(static_cast<IDownloadService&>(bench.download), {2, 2});
    bool cancelled = false;
    EXPECT_TRUE(bench.Download(cancelled));
    EXPECT_EQ(2u, bench.device.Transactions(18)) << "a duplicated id is written twice";
}

// The worker stops inside the exchange of the given command until the test has cancelled.
template <class Run> void CancelDuringCommand(CTransferBench& bench, uint8_t command, const std::wstring& id, Run run)
{
    // The gate fixes the moment of the cancel: the worker waits inside the exchange while the
    // cancel is made, so the transfer can act on it only once that command has finished. A sleep
    // in its place would leave the stopping point to timing.
    CGate gate;
    bench.hooked.beforeExchange = [&](uint8_t byte) {
        if (byte == command) gate.Arrive();
    };
    std::thread worker = bench.StartWorker(run);
    EXPECT_TRUE(gate.WaitArrived());
    // The foreign id comes first and must have no effect. Both services get each cancel because
    // the helper is not told which of them the worker is running.
    bench.upload.Cancel(L"other");
    bench.download.Cancel(L"other");
    bench.upload.Cancel(id);
    bench.download.Cancel(id);
    gate.Release();
    // Joined before the hook is cleared: the worker calls the hook, and the hook refers to the
    // gate, which ends with this function.
    worker.join();
    bench.hooked.beforeExchange = nullptr;
}

TEST_F(Transfers, UploadCancelledDuringTheThirdOfFourReadsRestoresTheImageTakenAtTheRequest)
{
    // These ids are read by commands 1, 12, 13 and 48 in this order, so holding command 13 stops
    // the worker in the third of four reads.
    bench.SetLists(static_cast<IUploadService&>(bench.upload), {4, 154, 2, 165});
    bench.EditOffline();
    // The two images differ by the edit: the working buffer holds it, the main buffer does not.
    // The restore has to bring back both states and may not simply copy one buffer over the other.
    const std::wstring withEdit = bench.OfflineWorking();
    const std::wstring applied = bench.OfflineMain();
    EXPECT_TRUE(bench.upload.HandleUnappliedData());
    EXPECT_EQ(applied, bench.OfflineWorking()) << "the edit is discarded before the upload starts";
    // HandleUnappliedData goes first because it saves the before image and discards the edit; the
    // request queued here is the one whose run falls back on that image.
    bench.upload.SetInvokeId(L"up-1");
    bool cancelled = false, result = true;
    CancelDuringCommand(bench, 13, L"up-1", [&] { result = bench.upload.PerformUploadFromDevice(cancelled); });
    EXPECT_FALSE(result);
    EXPECT_TRUE(cancelled);
    // The read under way is allowed to finish, but 3/4 = 75 is not reported. A cancelled upload
    // still closes with 99 and 100, whereas the cancelled download of the next test stops at 99.
    EXPECT_EQ((Percents{0, 0, 25, 50, 99, 100}), bench.notification.Percents());
    EXPECT_EQ(0u, bench.device.Transactions(48)) << "nothing read after the cancel";
    EXPECT_EQ(withEdit, bench.OfflineWorking()) << "the unapplied edit is back";
    EXPECT_EQ(applied, bench.OfflineMain());
    EXPECT_EQ(0, bench.publishedInRun) << "a cancelled upload is not published";
    EXPECT_EQ(0, bench.dtm.status.dataSetState);
    EXPECT_TRUE(bench.Optimizer()->RegisterRead(165)) << "the optimizer holds no leftover registration";
    EXPECT_EQ(&bench.online, bench.parameters.GetSelectedVirtualMemory());
}

TEST_F(Transfers, DownloadCancelledDuringTheThirdOfFourWritesStopsThereAndPublishes)
{
    // The commands are 17, 18, 17 and 18: 154 is listed twice, and 156 shares command 18 with 2. A
    // single transaction of 18 therefore means that the second item was written and the fourth was
    // not.
    bench.SetLists(static_cast<IDownloadService&>(bench.download), {154, 2, 154, 156});
    bench.download.SetInvokeId(L"down-1");
    bool cancelled = false, result = true;
    // The third write is command 17 again; the first one passes.
    int seen17 = 0;
    CGate gate;
    // CancelDuringCommand would already stop at the first 17, so this hook counts. The && reaches
    // the increment for command 17 alone, and the count becomes 2 at the third write.
    bench.hooked.beforeExchange = [&](uint8_t byte) {
        if (byte == 17 && ++seen17 == 2) gate.Arrive();
    };
    std::thread worker = bench.StartWorker([&] { result = bench.download.PerformDownloadToDevice(cancelled); });
    EXPECT_TRUE(gate.WaitArrived());
    bench.download.Cancel(L"down-1");
    gate.Release();
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ((Percents{0, 0, 25, 50, 99}), bench.notification.Percents());
    EXPECT_EQ(1u, bench.device.Transactions(18)) << "the fourth item is not written";
    // A before image of the store cannot take back what the device has already received. The run
    // is published all the same, while dataSetState stays 0.
    EXPECT_EQ(1, bench.publishedInRun) << "a cancelled download is published";
    EXPECT_EQ(0, bench.dtm.status.dataSetState);
    EXPECT_EQ(&bench.online, bench.parameters.GetSelectedVirtualMemory());
}

TEST_F(Transfers, ACancelStopsOnlyTheRequestItNames)
{
    // Queued and cancelled before its run: nothing is read or written, and the flag goes with the request.
    bool cancelled = false;
    bench.upload.SetInvokeId(L"a");
    bench.upload.Cancel(L"a");
    EXPECT_FALSE(bench.Upload(cancelled));
    EXPECT_TRUE(cancelled);
    // The identity check with command 0 still takes place, and the cancel takes effect before the
    // first item: no per-item percentage stands between the opening 0 and the closing 99.
    EXPECT_EQ((Percents{0, 99, 100}), bench.notification.Percents());
    EXPECT_EQ((std::vector<uint32_t>{0}), bench.Commands());
    bench.download.SetInvokeId(L"d");
    bench.download.Cancel(L"d");
    EXPECT_FALSE(bench.Download(cancelled));
    EXPECT_TRUE(cancelled);

    // A late cancel of a finished request, and a cancel of an unknown id, leave the next requests alone.
    bench.upload.SetInvokeId(L"b");
    EXPECT_TRUE(bench.Upload(cancelled));
    // The run of "b" has ended by now, so its cancel finds no request to mark. If it were kept as
    // a plain flag of the service, it would stop the next run, that of "c".
    bench.upload.Cancel(L"b");
    bench.upload.Cancel(L"unknown");
    bench.upload.SetInvokeId(L"c");
    EXPECT_TRUE(bench.Upload(cancelled));
    EXPECT_FALSE(cancelled);
    bench.download.Cancel(L"d");
    bench.download.SetInvokeId(L"e");
    EXPECT_TRUE(bench.Download(cancelled));
    EXPECT_FALSE(cancelled);

    // Two queued requests: the cancel of the second leaves the first alone and stops the second.
    bench.upload.SetInvokeId(L"f");
    bench.upload.SetInvokeId(L"g");
    bench.upload.Cancel(L"g");
    // Each SetInvokeId queues one request and each upload run takes the oldest: this call runs
    // "f", the next one "g".
    EXPECT_TRUE(bench.Upload(cancelled));
    EXPECT_FALSE(bench.Upload(cancelled));
    EXPECT_TRUE(cancelled);
}

TEST_F(Transfers, AFailedReadRestoresTheImageLogsTheParameterAndPublishesNothing)
{
    const struct {
        const char* name;
        int64_t command;
        uint32_t code;
        std::wstring details;
    } cases[] = {
        {"first read refused by the device", 13, 16, L"Error reading tag (2)"},
        {"second read refused", 12, 16, L"Error reading message (154)"},
        {"no answer", 13, 0, L"Error reading tag (2)"},
        {"empty reply", 13, 0, L"Error reading tag (2)"},
    };
    // The tag is read first with command 13, then the message with 12. The row's command thus
    // decides whether the failure meets an untouched store or one that already holds the new tag,
    // which the restore then has to take back although its own read succeeded.
    for (const auto& c : cases) {
        CTransferBench bench;
        bench.SetLists(static_cast<IUploadService&>(bench.upload), {2, 154});
        bench.device.Set("tag", {1, 2, 3, 4, 5, 6});
        bench.EditOffline();
        const std::wstring withEdit = bench.OfflineWorking();
        const std::wstring applied = bench.OfflineMain();
        bench.upload.HandleUnappliedData();
        bench.upload.SetInvokeId(L"u");
        // A code other than 0 is a refusal by the device. The two rows with code 0 are told apart
        // by their name alone, so renaming "empty reply" would silently turn it into a second
        // no-answer case.
        if (c.code)
            bench.device.Inject(Fault{FaultKind::ResponseCode, c.code, 1, c.command});
        else if (std::string(c.name) == "empty reply")
            bench.device.Inject(Fault{FaultKind::ShortReply, 21, 1, c.command}); // status 0, no data
        else
            bench.device.Inject(Fault{FaultKind::NoAnswer, 0, 1, c.command});
        bool cancelled = true;
        EXPECT_FALSE(bench.Upload(cancelled)) << c.name;
        EXPECT_FALSE(cancelled) << c.name;
        EXPECT_EQ(withEdit, bench.OfflineWorking()) << c.name;
        EXPECT_EQ(applied, bench.OfflineMain()) << c.name;
        EXPECT_EQ(0, bench.dtm.status.dataSetState) << c.name << ": no allDataLoaded";
        EXPECT_EQ(0, bench.publishedInRun) << c.name << ": the data set did not change, no save is asked";
        // A failed read ends the record without 100, in contrast to a cancelled upload and to a
        // wrong device, which both report it.
        const Percents percents = bench.notification.Percents();
        EXPECT_TRUE(std::find(percents.begin(), percents.end(), 100) == percents.end()) << c.name;
        bool logged = false;
        for (const auto& e : bench.scope.fake.entries)
            if (e.message == L"Error during upload" && e.details == c.details) logged = true;
        EXPECT_TRUE(logged) << c.name;
        // Command 12 may have run only where it is itself the failing read: with 13 failing the
        // difference is 0 - 0, with 12 failing it is 1 - 1. A message read after a failed tag
        // would give 1.
        EXPECT_EQ(0u, bench.device.Transactions(12) - (c.command == 12 ? 1u : 0u)) << c.name
            << ": nothing after the failed read";
        EXPECT_EQ(&bench.online, bench.parameters.GetSelectedVirtualMemory()) << c.name;
    }
}

// An edit applied between the request and its run is taken back by the failed upload's restore (the request's
// before image): the data set changed, so it is published.
TEST_F(Transfers, AFailedUploadWhoseRestoreChangedTheDataSetPublishesIt)
{
    bench.SetLists(static_cast<IUploadService&>(bench.upload), {2, 154});
    const std::wstring requested = bench.OfflineMain();
    bench.upload.HandleUnappliedData();
    bench.upload.SetInvokeId(L"u");
    bench.EditOffline();
    bench.offline.ApplyWorkingBuffer();
    // If the edit had not reached the main buffer, the restore would have nothing to change and
    // the comparison after the upload would hold trivially. ASSERT ends the test here because the
    // rest would then prove nothing.
    ASSERT_NE(requested, bench.OfflineMain());
    // The first read fails, so no device value enters the store and the one publish counted below
    // stems from the restore. Without an edit applied in between, the same failure publishes
    // nothing, as the table test before this one shows.
    bench.device.Inject(Fault{FaultKind::ResponseCode, 16, 1, 13});
    bool cancelled = true;
    EXPECT_FALSE(bench.Upload(cancelled));
    EXPECT_EQ(requested, bench.OfflineMain());
    EXPECT_EQ(1, bench.publishedInRun);
}

TEST_F(Transfers, AFailedWriteEndsTheDownloadAndNamesTheParameter)
{
    bench.SetLists(static_cast<IDownloadService&>(bench.download), {154, 2});
    // Command 17 writes the first item, 154, so the refusal ends the run before 2 is sent with
    // command 18. The log detail names the parameter without its id, unlike the upload's "message
    // (154)".
    bench.device.Inject(Fault{FaultKind::ResponseCode, 7, 1, 17});
    bool cancelled = true;
    EXPECT_FALSE(bench.Download(cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(0u, bench.device.Transactions(18));
    EXPECT_EQ(0, bench.dtm.status.dataSetState);
    bool logged = false;
    for (const auto& e : bench.scope.fake.entries)
        if (e.message == L"Error during download" && e.details == L"Error writing message") logged = true;
    EXPECT_TRUE(logged);
}

TEST_F(Transfers, AWrongDeviceIsNeitherReadNorWrittenAndTheSelectionStays)
{
    // Manufacturer and device type match; the differing revision alone is enough for a refusal.
    // Each of the two transfers then sends its one command 0 and nothing more.
    bench.device.SetIdentity(TestDescription::ManufacturerId, TestDescription::DeviceType, 4);
    bool cancelled = true;
    EXPECT_FALSE(bench.Upload(cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ((Percents{0, 100}), bench.notification.Percents());
    EXPECT_FALSE(bench.Download(cancelled));
    EXPECT_EQ((std::vector<uint32_t>{0, 0}), bench.Commands());
    EXPECT_EQ((std::vector<std::wstring>{L"##ERROR_CONNECTED_DEVICE", L"##ERROR_CONNECTED_DEVICE"}),
              bench.notification.errors);
    EXPECT_EQ(0, bench.publishedInRun);
    EXPECT_EQ(&bench.online, bench.parameters.GetSelectedVirtualMemory());
}

TEST_F(Transfers, AnUploadRequestedDuringATransferPreparesItselfWhenItRuns)
{
    bench.SetLists(static_cast<IUploadService&>(bench.upload), {2, 154});
    bench.EditOffline();
    const std::wstring withEdit = bench.OfflineWorking();
    bench.upload.HandleUnappliedData();
    bench.upload.SetInvokeId(L"first");
    bench.device.Inject(Fault{FaultKind::ResponseCode, 16, 1, 12}); // the first upload fails at its second read
    CGate gate;
    // Command 13 has been answered when the worker stops here, so the working buffer already holds
    // the uploaded tag. A before image taken now would mix old and uploaded values.
    bench.hooked.beforeExchange = [&](uint8_t byte) {
        if (byte == 12) gate.Arrive();
    };
    bool cancelled = false, result = true;
    std::thread worker = bench.StartWorker([&] { result = bench.upload.PerformUploadFromDevice(cancelled); });
    ASSERT_TRUE(gate.WaitArrived());
    const std::wstring midTransfer = bench.OfflineWorking();
    // True lets the request be queued, but the running upload is still filling the store, so
    // nothing is saved or discarded at this point. That work is put off until the second request
    // has its run.
    EXPECT_TRUE(bench.upload.HandleUnappliedData());
    bench.upload.SetInvokeId(L"second");
    EXPECT_EQ(midTransfer, bench.OfflineWorking()) << "the running upload's store is not reset under it";
    gate.Release();
    worker.join();
    bench.hooked.beforeExchange = nullptr;
    EXPECT_FALSE(result);
    EXPECT_EQ(withEdit, bench.OfflineWorking()) << "the first request's before image, not one taken mid-transfer";

    // The second request takes its own before image when it runs: the edit, discarded then, comes back when
    // that upload fails too.
    bench.device.Inject(Fault{FaultKind::ResponseCode, 16, 1, 13});
    EXPECT_FALSE(bench.Upload(cancelled));
    EXPECT_EQ(withEdit, bench.OfflineWorking());
}

TEST_F(Transfers, APublishThatThrowsLeavesTheTransfersResultStanding)
{
    // Stands in for a registered object whose XML cannot be produced. The exception arises while
    // the transfer publishes, when its outcome is already settled, and must not turn a success
    // into a failure.
    struct CFailingWrite : IPersistence {
        void ReadFromXML(const _bstr_t&) override {}
        _bstr_t WriteToXML() override { throw std::runtime_error("cannot write"); }
        bool IsModified() override { return true; }
        void ResetModified() override {}
        void SetModified() override {}
    } broken;
    // The count before the add marks where the removal at the end starts. The object lives in this
    // test body and the manager in the fixture, so it has to be taken out before the body ends;
    // the checks in between are EXPECTs, so a failed one does not skip the removal.
    const size_t registered = bench.dtm.manager->GetPersistenceObjectCount();
    bench.dtm.manager->AddPersistenceObject(&broken);
    bool cancelled = true;
    EXPECT_TRUE(bench.Upload(cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(3, bench.dtm.status.dataSetState) << "allDataLoaded";
    EXPECT_EQ(bench.OfflineWorking(), bench.OfflineMain()) << "committed";
    EXPECT_TRUE(bench.Download(cancelled));
    EXPECT_FALSE(cancelled);
    bench.dtm.manager->RemovePersistenceObjectsFrom(registered);
}

TEST_F(Transfers, TheDownloadAsksAboutUnappliedEdits)
{
    struct CAnsweringDialog : IUserDialog {
        int32_t ShowDialog(int32_t type, const std::wstring& title, const std::wstring& text, int32_t buttons,
                           int32_t defaultButton) override
        {
            // Title and text are checked on the spot. The numbers are kept for the end of the
            // test, where the count of entries also shows how often the question was put.
            asked.push_back({type, buttons, defaultButton});
            EXPECT_EQ(L"##DOWNLOAD_SERVICE_PROGRESS", title);
            EXPECT_EQ(L"##DOWNLOAD_SERVICE_UNAPPLIED_DATA", text);
            return answer;
        }
        // With 4 the download goes ahead and the edits are discarded, with 5 it is refused and
        // they stay. The service also passes 4 as the default button.
        int32_t answer = 4;
        std::vector<std::vector<int32_t>> asked;
    } dialog;
    EXPECT_TRUE(bench.download.HandleUnappliedData()) << "no edits: no question";

    const std::wstring applied = bench.OfflineMain();
    bench.EditOffline();
    const std::wstring withEdit = bench.OfflineWorking();
    // With edits present and nobody to ask, the download is refused. The edits survive this call
    // too, since the comparison after the answer 5 still finds them.
    EXPECT_FALSE(bench.download.HandleUnappliedData()) << "no dialog answers \"nobutton\"";
    bench.download.SetUserDialog(&dialog);
    dialog.answer = 5;
    EXPECT_FALSE(bench.download.HandleUnappliedData());
    EXPECT_EQ(withEdit, bench.OfflineWorking()) << "the edits stay";
    dialog.answer = 4;
    EXPECT_TRUE(bench.download.HandleUnappliedData());
    EXPECT_EQ(applied, bench.OfflineWorking()) << "the edits are discarded";
    // Two entries, from the two calls made with the dialog set. ASSERT keeps asked[0] from being
    // read out of an empty vector.
    ASSERT_EQ(2u, dialog.asked.size());
    EXPECT_EQ((std::vector<int32_t>{2, 2, 4}), dialog.asked[0]);
}

TEST_F(Transfers, EveryUploadThatDoesNotCommitBringsBackTheEditsDiscardedAtItsRequest)
{
    // A wrong device: nothing is read, and the edits discarded when the upload was requested come back.
    bench.EditOffline();
    const std::wstring withEdit = bench.OfflineWorking();
    bench.upload.HandleUnappliedData();
    bench.upload.SetInvokeId(L"wrong device");
    bench.device.SetIdentity(TestDescription::ManufacturerId, TestDescription::DeviceType, 4);
    bool cancelled = true;
    EXPECT_FALSE(bench.Upload(cancelled));
    EXPECT_EQ(withEdit, bench.OfflineWorking());

    // Two uploads prepared while idle, each after an edit of its own: the first commits, the second fails and
    // brings back the edit discarded at its own request.
    bench.device.SetIdentity(TestDescription::ManufacturerId, TestDescription::DeviceType,
                             TestDescription::DeviceRevision);
    // The edit brought back by the wrong-device run is still in the working buffer, so this call
    // saves and discards it for the first request. The second request gets an image of its own
    // below, with 815 in parameter 148, and the commit of the first must leave that image alone.
    bench.upload.HandleUnappliedData();
    bench.upload.SetInvokeId(L"first");
    CPrimitiveParameter* counter = bench.offline.GetPrimitiveParameter(148);
    std::wstring error;
    ASSERT_TRUE(counter->SetFromEngineeringValue(L"815", error));
    const std::wstring secondEdit = bench.OfflineWorking();
    bench.upload.HandleUnappliedData();
    bench.upload.SetInvokeId(L"second");
    EXPECT_TRUE(bench.Upload(cancelled));
    // Injected after the first of the two uploads has finished; set any earlier, the fault would
    // hit that one, which reads the tag with command 13 as well.
    bench.device.Inject(Fault{FaultKind::ResponseCode, 16, 1, 13});
    EXPECT_FALSE(bench.Upload(cancelled));
    EXPECT_EQ(secondEdit, bench.OfflineWorking()) << "the edit discarded at the second request";
}

TEST_F(Transfers, AFailedUploadPutsBackTheValuesValidityWithTheirBytes)
{
    bench.SetLists(static_cast<IUploadService&>(bench.upload), {2, 154});
    CPrimitiveParameter* tag = bench.offline.GetPrimitiveParameter(2);
    // Set before the request is prepared, so that the before image records the value as valid. A
    // restore of the bytes alone would leave the old, good bytes marked invalid by the failed
    // reply.
    tag->SetValueValid(true);
    bench.upload.HandleUnappliedData();
    bench.upload.SetInvokeId(L"u");
    bench.device.Inject(Fault{FaultKind::ShortReply, 1, 1, 13}); // the tag's reply fails and is invalidated
    bool cancelled = true;
    EXPECT_FALSE(bench.Upload(cancelled));
    EXPECT_TRUE(tag->IsValueValid()) << "the bytes put back are the ones that were valid";
}

TEST_F(Transfers, ATransferWhoseRepliesCarriedAWarningSucceedsAndSaysSo)
{
    bench.SetLists(static_cast<IUploadService&>(bench.upload), {4});
    // The fault acts once: the first upload meets it, and the second, running without a warning,
    // has to clear what EndedWithWarning reported for the first.
    bench.device.Inject(Fault{FaultKind::ResponseCode, 8, 1, 1, true}); // declared as a warning for command 1
    bool cancelled = true;
    EXPECT_TRUE(bench.Upload(cancelled));
    EXPECT_TRUE(bench.upload.EndedWithWarning());
    EXPECT_EQ(1.0f, FloatOf(bench.offline, 4)) << "the warning reply's value is the device's";
    EXPECT_TRUE(bench.offline.GetPrimitiveParameter(4)->IsValueValid());
    EXPECT_TRUE(bench.scope.fake.Logged(L"The upload ended with a warning of the device"));
    EXPECT_TRUE(bench.Upload(cancelled));
    EXPECT_FALSE(bench.upload.EndedWithWarning()) << "a later upload without warnings";
    bench.SetLists(static_cast<IDownloadService&>(bench.download), {154});
    EXPECT_TRUE(bench.Download(cancelled));
    EXPECT_FALSE(bench.download.EndedWithWarning());
}

TEST_F(Transfers, ADownloadThatEndsEarlySaysWhatTheDeviceNowHolds)
{
    // The %s takes the names of the parameters written before the end: with 154 written and 2
    // refused, the text becomes "Written: message".
    bench.scope.fake.texts[L"DOWNLOAD_SERVICE_ENDED_EARLY"] = L"Written: %s";
    COnlineConsistencyService consistency(&bench.service, &bench.online, nullptr);
    bench.download.SetOnlineConsistencyService(&consistency);
    // Consistency and the validity of 154 are both switched on beforehand; if they were off from
    // the start, the closing checks would hold without the download having done anything.
    consistency.SetConsistent();
    bench.online.GetPrimitiveParameter(154)->SetValueValid(true);
    bench.SetLists(static_cast<IDownloadService&>(bench.download), {154, 2});
    bench.device.Inject(Fault{FaultKind::ResponseCode, 7, 1, 18}); // the second write is refused
    bool cancelled = true;
    EXPECT_FALSE(bench.Download(cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ((std::vector<int32_t>{154}), bench.download.GetWrittenParameters());
    EXPECT_NE(std::find(bench.notification.errors.begin(), bench.notification.errors.end(), L"Written: message"),
              bench.notification.errors.end());
    EXPECT_FALSE(consistency.IsConsistent()) << "the next online access reads store 2";
    EXPECT_FALSE(bench.online.GetPrimitiveParameter(154)->IsValueValid());

    // A failure before anything was written tells nothing more: the device holds what it held.
    consistency.SetConsistent();
    bench.notification.Clear();
    // The fault now meets command 17, the first write. The list of written parameters belongs to
    // one run, so the 154 of the previous download has to be gone, and the consistency set again
    // above has to survive.
    bench.device.Inject(Fault{FaultKind::ResponseCode, 7, 1, 17});
    EXPECT_FALSE(bench.Download(cancelled));
    EXPECT_TRUE(bench.download.GetWrittenParameters().empty());
    EXPECT_TRUE(consistency.IsConsistent());
}

TEST_F(Transfers, ACancelThatComesDuringTheLastWriteLetsTheDownloadSucceed)
{
    bench.SetLists(static_cast<IDownloadService&>(bench.download), {154, 2});
    bench.download.SetInvokeId(L"down");
    CGate gate;
    // Command 18 writes the last item. Once the worker goes on, there is no item left for the
    // cancel to prevent, so the run counts as complete and no early-end message appears.
    bench.hooked.beforeExchange = [&](uint8_t byte) {
        if (byte == 18) gate.Arrive();
    };
    bool cancelled = true, result = false;
    std::thread worker = bench.StartWorker([&] { result = bench.download.PerformDownloadToDevice(cancelled); });
    ASSERT_TRUE(gate.WaitArrived());
    bench.download.Cancel(L"down");
    gate.Release();
    worker.join();
    bench.hooked.beforeExchange = nullptr;
    EXPECT_TRUE(result);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(3, bench.dtm.status.dataSetState) << "allDataLoaded";
    EXPECT_EQ((std::vector<int32_t>{154, 2}), bench.download.GetWrittenParameters());
    EXPECT_TRUE(bench.notification.errors.empty());
}

} // namespace
