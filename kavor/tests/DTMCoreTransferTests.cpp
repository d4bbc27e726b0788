// The device DTM core's online parameter requests and transfers through COM (IDtmOnlineParameter), on a DTMCore
// object built in this program over a core whose device model is a scripted stand-in: its upload and download
// services, identification and consistency services record every call and answer as the test says.

#include <windows.h>
#include <ocidl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameCommunication.h"
#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "Registration.h"
#include "UiBench.h"
#include "comkit/comkit.h"
#include "corlane_services.h"
#include "DeviceModel/DeviceModel.h"
#include "dtm/core/DTMCoreObject.h"
#include "dtm/persistence/PersistenceManager.h"
#include "fdt100.h"
#include "kavor/DTMCoreImpl.h"
#include "KavorTestSupport.h"
#include "testkit/Wait.h"

namespace {

// How a scripted transfer ends.
enum class Outcome { Success, Failure, Cancel, Throw };

// Entries come from the worker thread as well as from the test's own thread, so additions and
// reads take the mutex. The tests compare these entries as whole strings or by prefix, so the
// exact wording, spaces included, is part of what they check.
struct Journal {
    std::mutex mutex;
    std::vector<std::wstring> calls;
    void Add(const std::wstring& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    // Returns a copy, so a test can walk through the entries without holding the lock while the
    // worker goes on adding.
    std::vector<std::wstring> Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

// The upload and download interfaces differ here only in the name of their perform method. The
// rest is shared, and each subclass forwards its own perform method to Run. Face is the interface
// being implemented.
template <class Face>
class ScriptedTransfer : public Face {
public:
    // The name becomes the prefix of the journal entries: with L"Upload" a run is noted as
    // "Upload.Perform" and a cancel of id "up" as "Upload.Cancel up".
    ScriptedTransfer(Journal& journal, const wchar_t* name) : m_journal(journal), m_name(name) {}
    void AddParameter(int32_t) override {}
    void RemoveParameter(int32_t) override {}
    void ClearParameters() override {}
    void Cancel(const std::wstring& id) override { m_journal.Add(m_name + L".Cancel " + id); }
    void SetInvokeId(const std::wstring& id) override { m_journal.Add(m_name + L".SetInvokeId " + id); }
    void WithdrawRequest(const std::wstring& id) override { m_journal.Add(m_name + L".Withdraw " + id); }
    void SelectRequest(const std::wstring& id) override { m_journal.Add(m_name + L".Select " + id); }
    // Stands for the user's answer about unapplied data. With false, a download request comes back
    // with VARIANT_FALSE and nothing is queued.
    bool HandleUnappliedData() override { return agrees; }
    bool ContainsParameter(int32_t) override { return false; }
    // The entry is written before the outcome is looked at, so a run that fails or throws is still
    // counted. Failure and cancel both return false; only the cancelled flag tells them apart, and
    // it is left untouched in the other cases.
    bool Run(bool& cancelled) {
        m_journal.Add(m_name + L".Perform");
        switch (outcome) {
        case Outcome::Success:
            return true;
        case Outcome::Failure:
            return false;
        case Outcome::Cancel:
            cancelled = true;
            return false;
        // Takes Outcome::Throw. Being the default branch, it also gives the function an end on
        // every path without a return after the switch.
        default:
            throw std::runtime_error("the device did not answer");
        }
    }
    // Not atomic: a test changes it between transfers, before it asks for the next one, while no
    // run is reading it.
    Outcome outcome = Outcome::Success;
    bool agrees = true;

private:
    // Held by reference, so the journal has to outlive the service. g_journal does, as it exists
    // for the whole program.
    Journal& m_journal;
    std::wstring m_name;
};

class ScriptedUpload : public ScriptedTransfer<IUploadService> {
public:
    using ScriptedTransfer::ScriptedTransfer;
    bool PerformUploadFromDevice(bool& cancelled) override { return Run(cancelled); }
};
class ScriptedDownload : public ScriptedTransfer<IDownloadService> {
public:
    using ScriptedTransfer::ScriptedTransfer;
    bool PerformDownloadToDevice(bool& cancelled) override { return Run(cancelled); }
};

class ScriptedIdentification : public IIdentificationService {
public:
    explicit ScriptedIdentification(Journal& journal) : m_journal(journal) {}
    // The check is noted before it can throw, so an access that gets no answer still counts as one
    // check. A set throws flag wins over matches.
    bool IsExpectedDeviceTypeConnected() override {
        m_journal.Add(L"Identification.Check");
        if (throws)
            throw std::runtime_error("no answer to command 0");
        return matches;
    }
    std::wstring GetErrorText() override { return L"Another device is connected"; }
    bool matches = true;
    bool throws = false;

private:
    Journal& m_journal;
};

// Keeps one piece of state, the consistent flag, which the test presets and the calls below change
// as a transfer would.
class ScriptedConsistency : public IOnlineConsistencyService {
public:
    explicit ScriptedConsistency(Journal& journal) : m_journal(journal) {}
    // When it throws, the flag keeps its old value, so an inconsistent data set stays inconsistent
    // and the next online access tries the upload again. Otherwise the flag follows
    // uploadSucceeds.
    bool CreateConsistentOnlineDataSet() override {
        m_journal.Add(L"Consistency.Upload");
        if (throws)
            throw std::runtime_error("the consistency upload failed");
        consistent = uploadSucceeds;
        return uploadSucceeds;
    }
    bool IsConsistent() override { return consistent; }
    // Throws before the flag changes, which lets a test make one step of setting up communication
    // fail.
    void SetInconsistent() override {
        m_journal.Add(L"Consistency.SetInconsistent");
        if (markFails)
            throw std::runtime_error("the online data set cannot be marked");
        consistent = false;
    }
    void SetConsistent() override {
        m_journal.Add(L"Consistency.SetConsistent");
        consistent = true;
    }
    void Abort() override {}
    int32_t GetMode() override { return 0; }
    void SetMode(int32_t) override {}
    bool consistent = false;
    bool uploadSucceeds = true;
    bool throws = false;
    bool markFails = false;

private:
    Journal& m_journal;
};

// The UI service as far as online access uses it: the value ages it was given.
class ScriptedUIService : public IUIService {
public:
    explicit ScriptedUIService(Journal& journal) : m_journal(journal) {}
    std::wstring GetViewData(int32_t, const std::wstring&) override { return L""; }
    std::wstring GetViewData(const std::wstring&, const std::wstring&, int32_t, int32_t) override { return L""; }
    std::wstring GetLayoutDescription(const std::wstring&, const std::wstring&, int32_t) override { return L""; }
    std::wstring GetViewLayoutDescription(const std::wstring&, const std::wstring&, int32_t, int32_t) override {
        return L"";
    }
    std::wstring GetParameterDescription(int32_t, int32_t, int32_t*) override { return L""; }
    std::wstring GetParameterDescription(int32_t, int32_t) override { return L""; }
    std::wstring SetEngineeringValue(int32_t, int32_t, const std::wstring&) override { return L""; }
    void SetParameterDescriptionBuilder(IParameterDescriptionBuilder*) override {}
    void ExecutePreEditActions(int32_t, const std::wstring&, int32_t) override {}
    // Only this overload is journaled. Store 2 with the text "<ListOfControls/>" gives "UI.PreEdit
    // 2 <ListOfControls/>", which the disconnect test counts as a whole string.
    void ExecutePreEditActions(int32_t memoryId, const std::wstring& controls) override {
        m_journal.Add(L"UI.PreEdit " + std::to_wstring(memoryId) + L" " + controls);
    }
    int32_t ExecutePostEditActions(int32_t, int32_t) override { return 1; }
    void SetBrandingManager(CBrandingManager*) override {}
    // The prefix "UI.MaxValueAge " is 15 characters long with its space. The online access test
    // cuts off exactly that many to get the number, so the two have to change together.
    void SetMaxValueAge(int32_t seconds) override { m_journal.Add(L"UI.MaxValueAge " + std::to_wstring(seconds)); }

private:
    Journal& m_journal;
};

// The method gate: whether a method runs, whether it has abort methods, and its cancel.
class ScriptedOperations : public IOperations {
public:
    explicit ScriptedOperations(Journal& journal) : m_journal(journal) {}
    ~ScriptedOperations() override {
        ::CloseHandle(cancelled);
        ::CloseHandle(askedElsewhere);
    }
    bool ExecuteMethod(int32_t, const std::wstring&) override { return false; }
    bool ExecuteMethodByName(const std::wstring&, const std::wstring&) override { return false; }
    // The event is manual-reset and stays set until a test resets it. A method that begins to wait
    // only after the cancel therefore ends at once instead of missing it.
    bool CancelMethod() override {
        m_journal.Add(L"Operations.Cancel");
        ::SetEvent(cancelled);
        return true;
    }
    // The answer is the reverse of the field: abortMethods = true makes this false, and the
    // shutdown is then refused while a method runs.
    bool HasNoPendingAbort() override { return !abortMethods; }
    bool SetMethodResponse(const std::wstring&) override { return false; }
    IMethod* GetMethod(int32_t) override { return nullptr; }
    IMethod* GetMethodByName(const std::wstring&) override { return nullptr; }
    // Besides answering, it reports who asked. A question from a thread other than askedFrom sets
    // askedElsewhere, so a test can tell that the shutdown thread has already looked.
    bool IsMethodRunning() override {
        if (::GetCurrentThreadId() != askedFrom)
            ::SetEvent(askedElsewhere);
        return running;
    }
    // Atomic because the worker sets it around a method while other threads ask for it through
    // IsMethodRunning.
    std::atomic<bool> running{false};
    // Set when a thread other than this one asks whether a method runs.
    std::atomic<DWORD> askedFrom{::GetCurrentThreadId()};
    // Manual-reset and unset at first, so the signal is kept even if the other thread asks before
    // the test starts to wait.
    HANDLE askedElsewhere = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool abortMethods = false;
    HANDLE cancelled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

private:
    Journal& m_journal;
};

// A device model of scripted services; what it does not have is null.
class ScriptedModel : public IDeviceModel {
public:
    // The two names given here are the prefixes by which the tests find upload and download
    // entries. All services write to the same journal, so the order of calls across services is
    // kept.
    explicit ScriptedModel(Journal& journal)
        : upload(journal, L"Upload"), download(journal, L"Download"), identification(journal), consistency(journal),
          operations(journal), ui(journal) {}
    CParameters* GetParameters() override { return nullptr; }
    ICommunication* GetCommunicationService() override { return nullptr; }
    // This and the other non-null getters return addresses of members. The services belong to the
    // model, and the pointers are good only while it lives.
    IUIService* GetUIService() override { return &ui; }
    IUploadService* GetUploadService() override { return &upload; }
    IObserveService* GetObserveService() override { return nullptr; }
    IDownloadService* GetDownloadService() override { return &download; }
    IDocumentationService* GetDocumentationService() override { return nullptr; }
    IAuditTrailSink* GetAuditTrailSink() override { return nullptr; }
    IIdentificationService* GetIdentificationService() override { return &identification; }
    IPersistence* GetPersistenceService() override { return nullptr; }
    IExportService* GetExportService() override { return nullptr; }
    IOperations* GetOperations() override { return &operations; }
    IOnlineConsistencyService* GetOnlineConsistencyService() override { return &consistency; }
    ICommonServices* GetCommonServices() override { return nullptr; }

    ScriptedUpload upload;
    ScriptedDownload download;
    ScriptedIdentification identification;
    ScriptedConsistency consistency;
    ScriptedOperations operations;
    ScriptedUIService ui;
};

// Global so that it outlives each test's model and core. It is emptied at the start of each test,
// and by the table tests that need counts per row.
Journal g_journal;
// Not owning; the fixture's model_ owns the object. The core reaches its model through this
// pointer, so it must be set before a DTM is built and stay valid until that DTM is released.
ScriptedModel* g_model = nullptr;

// Holds back the "hold" and "late page" requests. Being manual-reset, it stays open once set, so a
// test that needs it closed resets it first.
HANDLE g_gate = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
// Set by a scripted request once the worker has begun it. Tests reset it before queueing, or a
// signal left by an earlier request would end their wait too soon.
HANDLE g_entered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

class ScriptedModelCore : public CDTMCoreImpl {
public:
    // Stops the worker as the shutdown thread does (the worker may be held meanwhile).
    void StopTheWorker() { StopWorker(false); }

protected:
    // Puts the scripted model in place of a real one. The pointer is read on each call, so the
    // core keeps no copy of its own here.
    IDeviceModel* RunningDeviceModel() override { return g_model; }
    // The request with the text "hold" waits for the gate; "page" is a method that waits for a page answer
    // until it is cancelled; "prepare" prepares online access.
    void RunCommandRequest(CommandRequest& request) override {
        // Keeps the worker busy in one request until the gate opens. The wait has a limit, so a
        // test that fails early does not leave the worker blocked for good.
        if (request.text == L"hold") {
            ::SetEvent(g_entered);
            ::WaitForSingleObject(g_gate, testkit::LimitOfAWait(20000));
        } else if (request.text == L"page") {
            // Set before g_entered, so once the test has seen that signal a shutdown is sure to
            // find a running method.
            g_model->operations.running = true;
            ::SetEvent(g_entered);
            ::WaitForSingleObject(g_model->operations.cancelled, testkit::LimitOfAWait(20000));
            // Cleared once the wait is over, cancelled or timed out, so that the method no longer
            // counts as running when the base class handles the request.
            g_model->operations.running = false;
        } else if (request.text == L"late page") {
            // A method whose request was taken just before the shutdown barred methods: it starts only after the
            // shutdown looked for a running one, then waits for its page.
            ::SetEvent(g_entered);
            ::WaitForSingleObject(g_gate, testkit::LimitOfAWait(20000));
            // Set only after the gate has opened. Until then IsMethodRunning answers false
            // although the request has already been taken from the queue.
            g_model->operations.running = true;
            // The result of the wait is kept because the limit also ends it. Only WAIT_OBJECT_0
            // shows that the cancel arrived, and the journal entry below carries that difference
            // to the test.
            const bool cancelled =
                ::WaitForSingleObject(g_model->operations.cancelled, testkit::LimitOfAWait(20000)) == WAIT_OBJECT_0;
            g_journal.Add(cancelled ? L"late page cancelled" : L"late page not cancelled");
            g_model->operations.running = false;
        } else if (request.text == L"prepare") {
            // Called from inside a request, so the online access is prepared on the worker and not
            // on the test's thread.
            PrepareOnlineAccess();
        }
        // Scripted requests pass on to the base class after their own part. Texts not named above,
        // such as "dropped", go straight there.
        CDTMCoreImpl::RunCommandRequest(request);
    }
};
using CScriptedDTMCore = comkit::Object<CDTMCoreObject<ScriptedModelCore, IDTMCore, &LIBID_KavorLib>>;

// Each test starts with a configured DTM that has accepted a communication channel, and with an
// empty journal. The scripted model is created before the DTM and destroyed after it.
class KavorTransfer : public kavortest::KavorFrameTest {
protected:
    void SetUp() override {
        {
            // The lock is held only in this block. The mutex is not recursive, so any service call
            // made on this thread under it would block on its own journal entry.
            std::lock_guard<std::mutex> lock(g_journal.mutex);
            g_journal.calls.clear();
        }
        // The model comes first, since the core built further down asks g_model for its services.
        model_.reset(new ScriptedModel(g_journal));
        g_model = model_.get();
        KavorFrameTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this check
        // the steps below would go on with a frame that was not set up.
        if (HasFatalFailure())
            return;
        CreateConfigured();
        // Queried only now, because the object they belong to exists only after CreateConfigured.
        services_ = Face<IDTMBaseServices>();
        online_ = Face<IDtmOnlineParameter>();
        RegisterControl(L"KavorOffline.UICtrl");
        comkit::ComPtr<comkit::Object<bench::CFrameCommunication>> channel;
        ASSERT_EQ(S_OK, comkit::Object<bench::CFrameCommunication>::Create(channel));
        VARIANT_BOOL result = VARIANT_FALSE;
        // Two results are checked: the HRESULT says that the call was carried out, the
        // VARIANT_BOOL whether the DTM accepted the channel.
        ASSERT_EQ(S_OK, dtm_->SetCommunication(static_cast<IFdtCommunication*>(channel.Get()), &result));
        ASSERT_EQ(VARIANT_TRUE, result);
    }
    // The order matters. The base class lets go of the DTM first, while its core can still reach
    // the model; then the pointer is cleared and the services are destroyed.
    void TearDown() override {
        KavorFrameTest::TearDown();
        g_model = nullptr;
        model_.reset();
    }
    // The DTM is built in this program over the scripted core; the frame saves it when asked (the data set's
    // lock ends with that save).
    HRESULT CreateObject() override {
        // object_ keeps the concrete type, which gives the tests the core itself. dtm_ gets a
        // reference of its own as the COM interface a frame would use.
        const HRESULT created = CScriptedDTMCore::Create(object_);
        if (FAILED(created))
            return created;
        return object_->QueryInterface(__uuidof(IDtm), reinterpret_cast<void**>(dtm_.GetAddressOf()));
    }
    void Create() override {
        KavorFrameTest::Create();
        // Only possible after the base Create, which is what fills dtm_.
        container_->AttachDtm(dtm_.Get());
    }
    void Release() override {
        // The extra interfaces are dropped before the base class releases the DTM, so that they do
        // not keep the object alive past that point.
        online_ = nullptr;
        services_ = nullptr;
        KavorFrameTest::Release();
        // The container may be missing when set-up stopped early. Otherwise it is told to forget
        // the DTM before object_, the reference to the concrete object, is given up.
        if (container_ != nullptr)
            container_->AttachDtm(nullptr);
        object_ = nullptr;
    }
    ScriptedModelCore& Core() { return object_->GetCore(); }

    // Turns the controls' updates into short texts. An update of the offline control with code 503
    // and text Success becomes "503 Success"; one of another control gets its name in front, as in
    // "KavorOnline.UICtrl: 151 1".
    std::vector<std::wstring> Notices() {
        std::vector<std::wstring> notices;
        const std::vector<uibench::Update> updates = journal_.Updates();
        // Starts at the mark, so that updates from earlier table rows do not show up in the
        // current one.
        for (size_t at = noticeStart_; at < updates.size(); ++at) {
            const uibench::Update& update = updates[at];
            // Keeps codes 150, 151, 1601 and 500 to 503 and drops the rest, such as the marker
            // notice sent by NoticesDelivered if it has another code. A test for a further code
            // has to add it here, or its notices stay invisible.
            if (update.code != 150 && update.code != 151 && update.code != 1601 &&
                (update.code < 500 || update.code > 503))
                continue;
            notices.push_back((update.control == L"KavorOffline.UICtrl" ? L"" : update.control + L": ") +
                              std::to_wstring(update.code) + (update.text.empty() ? L"" : L" " + update.text));
        }
        return notices;
    }
    // The frame's calls of one kind, without the method's name.
    std::vector<std::wstring> Frame(const wchar_t* method) {
        // Cuts the prefix off each matching entry and leaves the arguments: an entry for
        // OnUploadFinished becomes ("id", TRUE). An empty result means that the frame was not
        // called.
        std::vector<std::wstring> calls;
        const std::wstring prefix = std::wstring(L"IDtmEvents::") + method;
        for (const std::wstring& entry : log_.EntriesStartingWith(prefix))
            calls.push_back(entry.substr(prefix.size()));
        return calls;
    }
    // The data-set locks the DTM holds.
    size_t LockBalance() { return Core().GetPersistenceManager()->GetLockCount(); }

    comkit::ComPtr<CScriptedDTMCore> object_;
    comkit::ComPtr<IDTMBaseServices> services_;
    comkit::ComPtr<IDtmOnlineParameter> online_;
    std::unique_ptr<ScriptedModel> model_;
    // Index into journal_.Updates(), which the table tests do not clear between rows. They move
    // this mark forward instead; other tests leave it at 0 and see all updates.
    size_t noticeStart_ = 0;
};

}  // namespace

// Runs ten transfers one after another on the same DTM, so each row also shows that the one before
// left no lock or state behind. A refused lock brings two error messages, a failed or throwing
// transfer one, a success or a cancel none. A cancelled transfer gets its end notice but no
// finished event.
TEST_F(KavorTransfer, OneTableOfTransfers) {
    enum Kind { Upload, Download };
    const struct {
        const wchar_t* name;
        Kind kind;
        Outcome outcome;
        bool lockRefused;
        std::vector<std::wstring> notices;
        std::vector<std::wstring> finished;  // arguments of the frame's finished event
        size_t errors;                       // SignalError texts
    } rows[] = {
        {L"upload succeeds", Upload, Outcome::Success, false, {L"501", L"503 Success"}, {L"(\"id\", TRUE)"}, 0},
        {L"upload fails", Upload, Outcome::Failure, false, {L"501", L"503 Failed"}, {L"(\"id\", FALSE)"}, 1},
        {L"upload throws", Upload, Outcome::Throw, false, {L"501", L"503 Failed"}, {L"(\"id\", FALSE)"}, 1},
        {L"upload cancelled", Upload, Outcome::Cancel, false, {L"501", L"503 Canceled"}, {}, 0},
        {L"upload lock refused", Upload, Outcome::Success, true, {L"501", L"503 Failed"}, {L"(\"id\", FALSE)"}, 2},
        {L"download succeeds", Download, Outcome::Success, false, {L"500", L"502 Success"}, {L"(\"id\", TRUE)"}, 0},
        {L"download fails", Download, Outcome::Failure, false, {L"500", L"502 Error"}, {L"(\"id\", FALSE)"}, 1},
        {L"download throws", Download, Outcome::Throw, false, {L"500", L"502 Error"}, {L"(\"id\", FALSE)"}, 1},
        {L"download cancelled", Download, Outcome::Cancel, false, {L"500", L"502 Canceled"}, {}, 0},
        {L"download lock refused", Download, Outcome::Success, true, {L"500", L"502 Error"}, {L"(\"id\", FALSE)"}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Mark and log are set before the request is made, since the first notice may arrive while
        // the request call is still running.
        noticeStart_ = journal_.Updates().size();
        log_.Clear();
        model_->upload.outcome = row.outcome;
        model_->download.outcome = row.outcome;
        // Decides how the frame answers the DTM's lock request. In a refused row the outcome is
        // Success, so the failure can come only from the lock.
        container_->Script().acceptLock = !row.lockRefused;
        VARIANT_BOOL accepted = VARIANT_FALSE;
        if (row.kind == Upload) {
            ASSERT_EQ(S_OK, online_->UploadRequest(_bstr_t(L"id"), _bstr_t(L""), &accepted));
        } else {
            ASSERT_EQ(S_OK, online_->DownloadRequest(_bstr_t(L"id"), _bstr_t(L""), &accepted));
        }
        // Accepted means queued, not successful. Rows with a refused lock or a failing transfer
        // are accepted as well, and their end is told later by notice and event.
        EXPECT_EQ(VARIANT_TRUE, accepted);
        // Every lock taken is given back; a refused one is not held.
        const size_t balance = 0;
        // The transfer has ended once the worker reached a request queued after it; its notices have reached the
        // controls once a notice sent after them has.
        const bool ended = kavortest::WorkerPassed(Core()) && kavortest::NoticesDelivered(Core(), journal_);
        // Prints the locks and notices seen so far, because the ASSERT below leaves the test
        // before the detailed comparisons could show them.
        if (!ended) {
            ADD_FAILURE() << "locks " << LockBalance() << ", notices " << Notices().size();
            for (const std::wstring& entry : Notices())
                ADD_FAILURE() << std::string(entry.begin(), entry.end());
        }
        ASSERT_TRUE(ended);
        // The log was cleared for this row, so this proves that the lock was asked for in this
        // transfer, also where it was refused.
        EXPECT_FALSE(log_.EntriesStartingWith(L"IFdtContainer::LockDataSet").empty());
        EXPECT_EQ(row.notices, Notices());
        EXPECT_EQ(row.finished, Frame(row.kind == Upload ? L"OnUploadFinished" : L"OnDownloadFinished"));
        EXPECT_EQ(row.errors, Frame(L"OnErrorMessage").size());
        const std::vector<std::wstring> progress = Frame(L"OnProgress");
        ASSERT_FALSE(progress.empty());
        // The last progress call has to carry 100 in failed and cancelled rows too, so the frame's
        // progress display does not stop halfway.
        EXPECT_NE(std::wstring::npos, progress.back().find(L", 100, FALSE)")) << progress.back();
        EXPECT_EQ(balance, LockBalance());
    }
    // The last row refused locks. Teardown still works with this container, so locks are accepted
    // again first.
    container_->Script().acceptLock = true;
}

// The second upload is asked for without waiting for the first. If the end of a run used the
// latest id instead of its own, "second" would be reported twice and "first" not at all.
TEST_F(KavorTransfer, TwoUploadsBackToBackEachEndWithTheirOwnId) {
    VARIANT_BOOL accepted = VARIANT_FALSE;
    ASSERT_EQ(S_OK, online_->UploadRequest(_bstr_t(L"first"), _bstr_t(L""), &accepted));
    ASSERT_EQ(S_OK, online_->UploadRequest(_bstr_t(L"second"), _bstr_t(L""), &accepted));
    ASSERT_TRUE(testkit::WaitUntil([&] { return Frame(L"OnUploadFinished").size() == 2; }, "two OnUploadFinished"));
    std::vector<std::wstring> finished = Frame(L"OnUploadFinished");
    // Sorted because the test is about which ids were reported, not in which order.
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ((std::vector<std::wstring>{L"(\"first\", TRUE)", L"(\"second\", TRUE)"}), finished);
    // Each run asked the service for its own request before performing it.
    std::vector<std::wstring> runs;
    // Keeps only the select and perform entries of the upload service. Two uploads leave four:
    // select, perform, select, perform.
    for (const std::wstring& call : g_journal.Calls())
        if (call.find(L"Upload.Select") == 0 || call == L"Upload.Perform")
            runs.push_back(call);
    ASSERT_EQ(4u, runs.size());
    EXPECT_EQ(L"Upload.Perform", runs[1]);
    EXPECT_EQ(L"Upload.Perform", runs[3]);
    // The select entries contain the ids, so different texts mean that each run selected a request
    // of its own.
    EXPECT_NE(runs[0], runs[2]);
}

TEST_F(KavorTransfer, RefusedAndUnpreparedRequests) {
    // The download's user answers Cancel: nothing queued, no notice, FALSE.
    model_->download.agrees = false;
    // Starts as TRUE so that the FALSE checked below must have been written by the call.
    VARIANT_BOOL accepted = VARIANT_TRUE;
    ASSERT_EQ(S_OK, online_->DownloadRequest(_bstr_t(L"d"), _bstr_t(L""), &accepted));
    EXPECT_EQ(VARIANT_FALSE, accepted);
    model_->download.agrees = true;

    // A stopping worker refuses: FALSE, the failed end notice, the service's request withdrawn, and no finished
    // event (the frame was told FALSE and waits for none).
    ::ResetEvent(g_gate);
    ::ResetEvent(g_entered);
    ASSERT_TRUE(Core().StartWorker());
    // With the worker held in this request, the stop cannot finish. That keeps the DTM in the
    // stopping state long enough to send it requests.
    ASSERT_TRUE(Core().QueueRequest(new CommandRequest(CommandRequest::IdentityCheck, L"hold")));
    ASSERT_TRUE(testkit::WaitForHandle(g_entered, "the held request to begin"));
    // Written by the stopping thread and polled by this one, hence atomic.
    std::atomic<bool> stopped{false};
    // The stop waits for the held worker, so it runs on a thread of its own. This thread has to
    // stay free to make the requests, open the gate and serve the worker's last call.
    std::thread stopper([this, &stopped] {
        Core().StopTheWorker();
        stopped = true;
    });
    // IsWorkerRunning turns false as soon as the stop has begun, while the held request is still
    // being executed. From then on new requests are refused.
    ASSERT_TRUE(
        testkit::WaitUntil([&] { return !Core().IsWorkerRunning(); }, "the worker queue to stop taking requests"));
    for (const bool upload : {true, false}) {
        accepted = VARIANT_TRUE;
        if (upload) {
            ASSERT_EQ(S_OK, online_->UploadRequest(_bstr_t(L"u"), _bstr_t(L""), &accepted));
        } else {
            ASSERT_EQ(S_OK, online_->DownloadRequest(_bstr_t(L"d2"), _bstr_t(L""), &accepted));
        }
        EXPECT_EQ(VARIANT_FALSE, accepted);
    }
    ::SetEvent(g_gate);
    // The ending worker releases the frame's interface it holds: a call into this thread.
    EXPECT_TRUE(testkit::WaitUntil([&] { return stopped.load(); }, "the worker to stop"));
    // The thread has to be joined before its object is destroyed, or the program would be
    // terminated.
    stopper.join();
    ASSERT_TRUE(kavortest::NoticesDelivered(Core(), journal_));
    // The mark is still 0, so this is the complete list for the test. It also proves that the
    // download refused by the user at the start gave no notice.
    EXPECT_EQ((std::vector<std::wstring>{L"501", L"503 Failed", L"500", L"502 Error"}), Notices());
    const std::vector<std::wstring> calls = g_journal.Calls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), std::wstring(L"Upload.Withdraw u")));
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), std::wstring(L"Download.Withdraw d2")));
    EXPECT_TRUE(Frame(L"OnUploadFinished").empty());
    EXPECT_TRUE(Frame(L"OnDownloadFinished").empty());
    // Neither the refused nor the withdrawn requests may reach the device, so no perform entry of
    // either service may exist.
    for (const std::wstring& call : calls)
        EXPECT_EQ(std::wstring::npos, call.find(L"Perform")) << call;
}

TEST_F(KavorTransfer, CancelNamesTheLastIdsOnly) {
    VARIANT_BOOL done = VARIANT_FALSE;
    // An id that matches nothing is not an error: the answer is S_OK and TRUE, and the counts
    // below show that no service was asked to cancel.
    ASSERT_EQ(S_OK, online_->Cancel(_bstr_t(L"unknown"), &done));
    EXPECT_EQ(VARIANT_TRUE, done);
    // An empty id (and none) names no request, also before any transfer was asked for: nothing is cancelled
    // or told.
    const _bstr_t empty(L"");
    // A null BSTR counts as an empty string in COM, so both forms have to behave alike.
    for (BSTR none : {static_cast<BSTR>(empty), static_cast<BSTR>(nullptr)}) {
        done = VARIANT_FALSE;
        ASSERT_EQ(S_OK, online_->Cancel(none, &done));
        EXPECT_EQ(VARIANT_TRUE, done);
    }
    VARIANT_BOOL accepted = VARIANT_FALSE;
    ASSERT_EQ(S_OK, online_->UploadRequest(_bstr_t(L"up"), _bstr_t(L""), &accepted));
    // Waits until the upload is over, so that the cancel below meets a finished transfer and not a
    // running one.
    ASSERT_TRUE(testkit::WaitUntil([&] { return Frame(L"OnUploadFinished").size() == 1; }, "OnUploadFinished"));
    // The finished upload's id still cancels (and tells the controls), as the frame may ask late.
    ASSERT_EQ(S_OK, online_->Cancel(_bstr_t(L"up"), &done));
    ASSERT_TRUE(kavortest::NoticesDelivered(Core(), journal_));
    // The late cancel adds "503 Canceled" after the success already told. The unknown and empty
    // ids before it left no notice.
    EXPECT_EQ((std::vector<std::wstring>{L"501", L"503 Success", L"503 Canceled"}), Notices());
    const std::vector<std::wstring> calls = g_journal.Calls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), std::wstring(L"Upload.Cancel up")));
    EXPECT_EQ(0, std::count(calls.begin(), calls.end(), std::wstring(L"Upload.Cancel unknown")));
    // The entry that an empty id would leave: the service name, ".Cancel " with its trailing
    // space, and nothing after it.
    EXPECT_EQ(0, std::count(calls.begin(), calls.end(), std::wstring(L"Upload.Cancel ")));
    EXPECT_EQ(0, std::count(calls.begin(), calls.end(), std::wstring(L"Download.Cancel ")));
}

namespace {

// Queues a test request on the worker.
void Queue(ScriptedModelCore& core, const wchar_t* text) {
    // The kind is only a carrier; RunCommandRequest chooses by the text. A failed ASSERT here
    // returns from this helper alone, and the calling test goes on.
    ASSERT_TRUE(core.QueueRequest(new CommandRequest(CommandRequest::IdentityCheck, text)));
}

// Compares whole entries, so "Upload.Cancel " does not also count "Upload.Cancel up".
size_t Count(const std::vector<std::wstring>& calls, const wchar_t* call) {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), std::wstring(call)));
}

}  // namespace

TEST_F(KavorTransfer, ShutdownWithARunningMethod) {
    // A method with abort methods: refused, told to the frame, nothing signalled later.
    model_->operations.running = true;
    model_->operations.abortMethods = true;
    VARIANT_BOOL result = VARIANT_TRUE;
    // The refusal is given at once as S_OK with FALSE, together with a single error message to the
    // frame.
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(1u, Frame(L"OnErrorMessage").size());
    model_->operations.running = false;
    model_->operations.abortMethods = false;

    // A method without abort methods that waits for a page answer: the shutdown cancels it, then runs 8 and 7.
    ::ResetEvent(g_entered);
    Queue(Core(), L"page");
    ASSERT_TRUE(testkit::WaitForHandle(g_entered, "the method request to begin"));
    // TRUE means only that the shutdown has started. It goes on in the background, and its end is
    // told by OnPreparedToReleaseCommunication, which is why the worker is checked only after that
    // event.
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    ASSERT_TRUE(testkit::WaitUntil([&] { return !Frame(L"OnPreparedToReleaseCommunication").empty(); },
                                   "OnPreparedToReleaseCommunication"));
    // Asked to end until the worker has ended (again when it is slow to wake).
    EXPECT_LE(1u, Count(g_journal.Calls(), L"Operations.Cancel"));
    EXPECT_FALSE(Core().IsWorkerRunning());
}

TEST_F(KavorTransfer, PrepareToReleaseWhileAMethodWaitsForAPageEnds) {
    // Offline again, with a worker that runs a method.
    VARIANT_BOOL result = VARIANT_FALSE;
    // SetUp left the DTM with a channel. It is taken offline in the order the interface asks for:
    // prepare, wait for the event, then release.
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    ASSERT_TRUE(testkit::WaitUntil([&] { return !Frame(L"OnPreparedToReleaseCommunication").empty(); },
                                   "OnPreparedToReleaseCommunication"));
    ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
    // Started by hand, as the worker ended with the shutdown above and the test needs one running
    // while offline.
    ASSERT_TRUE(Core().StartWorker());
    ::ResetEvent(model_->operations.cancelled);
    ::ResetEvent(g_entered);
    Queue(Core(), L"page");
    ASSERT_TRUE(testkit::WaitForHandle(g_entered, "the method request to begin"));
    // Waits in the queue behind the blocked method. The release must end although a request is
    // still pending.
    Queue(Core(), L"dropped");
    // Unlike PrepareToReleaseCommunication, this is checked right after it returns: the method has
    // been cancelled and the worker has ended by then, with no event to wait for.
    ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_LE(1u, Count(g_journal.Calls(), L"Operations.Cancel"));
    EXPECT_FALSE(Core().IsWorkerRunning());
    // Nothing restarts the worker of a DTM being released.
    EXPECT_FALSE(Core().StartWorker());
}

// Covers the gap between the shutdown's look for a running method and a method that starts just
// after it. A single cancel at the time of the look would come too early, and the worker would
// wait for its page until the limit.
TEST_F(KavorTransfer, AMethodThatStartsAfterTheShutdownLookedForOneEndsToo) {
    ::ResetEvent(model_->operations.cancelled);
    ::ResetEvent(g_entered);
    ::ResetEvent(g_gate);
    Queue(Core(), L"late page");
    ASSERT_TRUE(testkit::WaitForHandle(g_entered, "the late method request to begin"));
    // The request to shut down may itself ask for a running method on this thread. Naming this
    // thread here makes only a question from another one count.
    model_->operations.askedFrom = ::GetCurrentThreadId();
    ::ResetEvent(model_->operations.askedElsewhere);
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    // The shutdown thread found no method running; now the method starts.
    ASSERT_TRUE(testkit::WaitForHandle(model_->operations.askedElsewhere, "the shutdown thread to look for a running method"));
    ::SetEvent(g_gate);
    ASSERT_TRUE(testkit::WaitUntil([&] { return !Frame(L"OnPreparedToReleaseCommunication").empty(); },
                                   "OnPreparedToReleaseCommunication"));
    // This entry is written only if the cancel ended the wait; running into the limit would have
    // left "late page not cancelled".
    EXPECT_EQ(1u, Count(g_journal.Calls(), L"late page cancelled"));
    EXPECT_FALSE(Core().IsWorkerRunning());
}

// Each row prepares online access twice. The counts show what is remembered: a finished check,
// matching or not, is not repeated, while a step that threw is tried again, so "no answer" gives
// two checks and "failing consistency upload" two of both.
TEST_F(KavorTransfer, IdentityAndOnlineAccess) {
    RegisterControl(L"KavorOnline.UICtrl");
    const struct {
        const wchar_t* name;
        bool matches;
        bool identityThrows;
        bool consistent;
        bool consistencyThrows;
        size_t checks;       // identity checks over two online accesses
        size_t uploads;      // consistency uploads over them
        size_t dialogs;
        std::vector<std::wstring> online;  // what the online control heard
    } rows[] = {
        {L"matching, not consistent", true, false, false, false, 1, 1, 0,
         {L"KavorOnline.UICtrl: 150", L"KavorOnline.UICtrl: 151 1"}},
        {L"matching, consistent", true, false, true, false, 1, 0, 0,
         {L"KavorOnline.UICtrl: 150", L"KavorOnline.UICtrl: 151 1"}},
        {L"another device", false, false, false, false, 1, 0, 1,
         {L"KavorOnline.UICtrl: 150", L"KavorOnline.UICtrl: 151 2"}},
        // A failing step is checked again by the next access.
        {L"no answer", true, true, false, false, 2, 0, 0, {L"KavorOnline.UICtrl: 150", L"KavorOnline.UICtrl: 150"}},
        {L"failing consistency upload", true, false, false, true, 2, 2, 0,
         {L"KavorOnline.UICtrl: 150", L"KavorOnline.UICtrl: 151 1", L"KavorOnline.UICtrl: 150",
          L"KavorOnline.UICtrl: 151 1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard<std::mutex> lock(g_journal.mutex);
            g_journal.calls.clear();
        }
        noticeStart_ = journal_.Updates().size();
        log_.Clear();
        // Forgets the identity result of the row before. Otherwise the first access of this row
        // would rely on it and not check the device again.
        Core().SetIdentityState(0);
        model_->identification.matches = row.matches;
        model_->identification.throws = row.identityThrows;
        model_->consistency.consistent = row.consistent;
        model_->consistency.throws = row.consistencyThrows;
        // Both accesses are queued before any result is looked at; the counts below are sums over
        // the two.
        Queue(Core(), L"prepare");
        Queue(Core(), L"prepare");
        // First the worker has to be past both requests, then the notices they sent have to
        // arrive. The other way round, a notice sent late by the worker could be missed.
        ASSERT_TRUE(kavortest::WorkerPassed(Core()));
        ASSERT_TRUE(kavortest::NoticesDelivered(Core(), journal_));
        const std::vector<std::wstring> calls = g_journal.Calls();
        EXPECT_EQ(row.checks, Count(calls, L"Identification.Check"));
        EXPECT_EQ(row.uploads, Count(calls, L"Consistency.Upload"));
        // Only a device that answers and does not match opens a dialog, and only once for two
        // accesses. A missing answer opens none.
        EXPECT_EQ(row.dialogs, log_.EntriesStartingWith(L"IFdtDialog::UserDialog").size());
        // Entries of the offline control would appear here without a name in front, so the
        // comparison also proves that it heard none of these codes.
        EXPECT_EQ(row.online, Notices());
        // The value age is 240 around the consistency step and 10 again on every path.
        std::vector<std::wstring> ages;
        // Collects the value ages in the order they were set. Only the last one is checked, since
        // that is what stays in force after the two accesses.
        for (const std::wstring& call : calls)
            if (call.find(L"UI.MaxValueAge") == 0)
                ages.push_back(call.substr(15));
        ASSERT_FALSE(ages.empty());
        EXPECT_EQ(L"10", ages.back());
    }
}

TEST_F(KavorTransfer, AFailingSetUpStepLeavesConfiguredAndFalse) {
    VARIANT_BOOL result = VARIANT_FALSE;
    // Releases the channel accepted in SetUp, so that the call under test starts from the
    // configured state.
    ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&result));
    ASSERT_TRUE(testkit::WaitUntil([&] { return !Frame(L"OnPreparedToReleaseCommunication").empty(); },
                                   "OnPreparedToReleaseCommunication"));
    ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    // Makes SetInconsistent throw, which lets SetCommunication fail partway through its work.
    model_->consistency.markFails = true;
    comkit::ComPtr<comkit::Object<bench::CFrameCommunication>> channel;
    ASSERT_EQ(S_OK, comkit::Object<bench::CFrameCommunication>::Create(channel));
    result = VARIANT_TRUE;
    ASSERT_EQ(S_OK, dtm_->SetCommunication(static_cast<IFdtCommunication*>(channel.Get()), &result));
    // The exception does not reach the caller: the call still returns S_OK and reports the failure
    // through the result.
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(DtmState::Configured, Core().GetState());
    EXPECT_FALSE(Core().IsWorkerRunning());
    model_->consistency.markFails = false;
    // The same channel is offered again. That it is accepted and the worker runs shows that the
    // failed attempt left nothing behind to block a second one.
    ASSERT_EQ(S_OK, dtm_->SetCommunication(static_cast<IFdtCommunication*>(channel.Get()), &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_TRUE(Core().IsWorkerRunning());
}

// The pre-edit actions may run only after the expected device has been confirmed. Another device
// and a missing answer both end in one error message and no action.
TEST_F(KavorTransfer, TheDeviceDisconnectPreEditAction) {
    const struct {
        const wchar_t* name;
        bool matches;
        bool throws;
        size_t actions;
        size_t errors;
    } rows[] = {
        {L"the expected device", true, false, 1, 0},
        {L"another device", false, false, 0, 1},
        {L"no answer", true, true, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard<std::mutex> lock(g_journal.mutex);
            g_journal.calls.clear();
        }
        noticeStart_ = journal_.Updates().size();
        log_.Clear();
        model_->identification.matches = row.matches;
        model_->identification.throws = row.throws;
        // Context 4 is an online view: the device values (store 2).
        Core().OnPreEditActionDeviceDisconnect(4, L"<ListOfControls/>");
        // The action is called directly on this thread, so its journal entry and error message can
        // be checked without waiting. Only the notice needs a wait.
        EXPECT_EQ(row.actions, Count(g_journal.Calls(), L"UI.PreEdit 2 <ListOfControls/>"));
        EXPECT_EQ(row.errors, Frame(L"OnErrorMessage").size());
        ASSERT_TRUE(kavortest::NoticesDelivered(Core(), journal_));
        // The notice 1601 is sent exactly once in each row, whether the actions ran or not.
        EXPECT_EQ((std::vector<std::wstring>{L"1601"}), Notices());
    }
}
