// Edit sessions of Kavor.DTMCore through COM: the offline actions on the data set, the navigation states, an
// observer's writes.

#include <algorithm>
#include <functional>

#include "DeviceModel/TestDescription/TestDescription.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "HoldingCore.h"
#include "KavorTestSupport.h"
#include "KavorUiBench.h"
#include "testkit/Wait.h"
#include "UiCore.h"


namespace {

class KavorOfflineSession : public kavorbench::DtmBench<kavorbench::UiCore> {
protected:
    void SetUp() override {
        kavorbench::DtmBench<kavorbench::UiCore>::SetUp();
        if (HasFatalFailure())
            return;
        RegisterControl(L"offline");
    }
    // The value text of a parameter in a store, from its ControlData.
    std::wstring Value(long context, long parameterId) {
        long status = 0;
        BSTR text = nullptr;
        EXPECT_EQ(S_OK, access_->GetParameterDescription(context, parameterId, &status, &text));
        const std::wstring data = text != nullptr ? std::wstring(text) : L"";
        ::SysFreeString(text);
        const size_t start = data.find(L"value=\"");
        if (start == std::wstring::npos)
            return L"(none)";
        const size_t end = data.find(L'"', start + 7);
        return data.substr(start + 7, end - start - 7);
    }
    std::wstring Set(long context, long parameterId, const wchar_t* value) {
        BSTR answer = nullptr;
        EXPECT_EQ(S_OK, access_->SetEngineeringValue(context, parameterId, _bstr_t(value), &answer));
        const std::wstring text = answer != nullptr ? std::wstring(answer) : L"(null)";
        ::SysFreeString(answer);
        return text;
    }
    VARIANT_BOOL Manage(long context, long action, const std::wstring& data = L"") {
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(S_OK, access_->ManageEditSession(context, action, _bstr_t(data.c_str()), &ok));
        return ok;
    }
    std::wstring Tag() {
        BSTR info = nullptr;
        EXPECT_EQ(S_OK, services_->GetDTMInfo(&info));
        const std::wstring text = info != nullptr ? std::wstring(info) : L"";
        ::SysFreeString(info);
        const size_t start = text.find(L"tag=\"");
        return start == std::wstring::npos ? L"" : text.substr(start + 5, text.find(L'"', start + 5) - start - 5);
    }
    size_t Questions() { return container_->Documents(L"IFdtDialog::UserDialog").size(); }
};

}  // namespace

TEST_F(KavorOfflineSession, BeginWriteApplyDiscardAndClose) {
    const std::wstring before = Value(1, 140);
    const struct {
        const char* name;
        std::function<void()> run;
        const wchar_t* value;   // parameter 140 in the data set afterwards
        bool asked;
    } cases[] = {
        {"write, discard", [&] { EXPECT_EQ(L"", Set(1, 140, L"9")); EXPECT_EQ(VARIANT_FALSE, Manage(1, 3)); }, before.c_str(), false},
        {"write, apply", [&] { Set(1, 140, L"9"); EXPECT_EQ(VARIANT_FALSE, Manage(1, 2)); }, L"9", false},
        {"close with Yes", [&] {
             Set(1, 140, L"10");
             container_->Script().dialogAnswers = {kavorbench::DialogAnswer(L"buttonYes")};
             EXPECT_EQ(VARIANT_TRUE, Manage(1, 14));
         }, L"10", true},
        {"close with No", [&] {
             Set(1, 140, L"11");
             container_->Script().dialogAnswers = {kavorbench::DialogAnswer(L"buttonNo")};
             EXPECT_EQ(VARIANT_TRUE, Manage(1, 14));
         }, L"10", true},
        {"close without changes", [&] { EXPECT_EQ(VARIANT_TRUE, Manage(1, 14)); }, L"10", false},
        {"close in an online context asks nothing", [&] { Set(1, 140, L"12"); EXPECT_EQ(VARIANT_TRUE, Manage(2, 14)); Manage(1, 3); }, L"10", false},
        {"15 applies one value", [&] { EXPECT_EQ(VARIANT_FALSE, Manage(1, 15, L"<X><ApplyData parameterId='140' newValue='13'/></X>")); }, L"13", false},
        {"15 with a refused value applies nothing", [&] {
             Set(1, 141, L"1");
             Manage(1, 15, L"<X><ApplyData parameterId='140' newValue='not a number'/></X>");
             Manage(1, 3);
         }, L"13", false},
        {"15 with a broken document", [&] {
             VARIANT_BOOL ok = VARIANT_TRUE;
             EXPECT_EQ(S_OK, access_->ManageEditSession(1, 15, _bstr_t(L"<X"), &ok));
             EXPECT_EQ(VARIANT_FALSE, ok);
         }, L"13", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t asked = Questions();
        c.run();
        EXPECT_EQ(c.value, Value(1, 140));
        EXPECT_EQ(c.asked ? asked + 1 : asked, Questions());
    }
}

// A new bus address from the frame (SetParameters with nothing else) goes into the data set alone: the user's
// unapplied edit stays pending, and a discard still drops it.
TEST_F(KavorOfflineSession, ANewAddressFromTheFrameLeavesTheUnappliedEditsPending) {
    const std::wstring before = Value(1, 140);
    ASSERT_NE(L"9", before);
    EXPECT_EQ(L"", Set(1, 140, L"9"));
    comkit::ComPtr<IDtmParameter> parameters;
    ASSERT_EQ(S_OK, dtm_->QueryInterface(__uuidof(IDtmParameter), reinterpret_cast<void**>(parameters.GetAddressOf())));
    VARIANT_BOOL taken = VARIANT_FALSE;
    ASSERT_EQ(S_OK, parameters->SetParameters(_bstr_t(L""),
                                              _bstr_t(kavortest::ParameterDocument(nullptr, L"7").c_str()), &taken));
    EXPECT_EQ(VARIANT_TRUE, taken);
    EXPECT_EQ(L"7", Value(1, 1));
    EXPECT_EQ(L"9", Value(1, 140));
    IVirtualMemory* offline = core_->GetDeviceModel()->GetOfflineStore();
    EXPECT_TRUE(offline->GetBufferAdministration()->HasUnappliedChanges()) << "the edit is no longer pending";
    EXPECT_EQ(VARIANT_FALSE, Manage(1, 3));
    EXPECT_EQ(before, Value(1, 140));
    EXPECT_EQ(L"7", Value(1, 1));
    EXPECT_FALSE(offline->GetBufferAdministration()->HasUnappliedChanges());
}

TEST_F(KavorOfflineSession, AnAppliedTagReachesTheDtmBeforeTheSaveRequest) {
    container_->AttachDtm(dtm_.Get());
    log_.Clear();
    EXPECT_EQ(L"", Set(1, 2, L"NEWTAG"));
    EXPECT_NE(L"NEWTAG", Tag());
    EXPECT_EQ(VARIANT_FALSE, Manage(1, 2));
    EXPECT_EQ(L"NEWTAG", Tag());
    // The frame saved on the request: the data set it got carries the new tag already.
    ASSERT_NE(nullptr, container_->DataSet().Get());
    EXPECT_EQ(1u, kavortest::Occurrences(kavortest::BytesOf(container_->DataSet().Get()), L"NEWTAG"));
    const std::vector<std::wstring> entries = log_.Entries();
    size_t changed = entries.size(), saved = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (changed == entries.size() && entries[i].rfind(L"IDtmEvents::OnParameterChanged", 0) == 0)
            changed = i;
        if (saved == entries.size() && entries[i].rfind(L"IFdtContainer::SaveRequest", 0) == 0)
            saved = i;
    }
    EXPECT_LT(changed, saved);
    EXPECT_LT(saved, entries.size());
    container_->AttachDtm(nullptr);
}

TEST_F(KavorOfflineSession, NavigationStatesFollowDataSetWrites) {
    // The offline control hears 131 after a write into the data set and for action 16; device values do not.
    // Each count is taken once a marker notice sent after the action has arrived.
    ASSERT_TRUE(NoticesDelivered());
    const size_t before = Notices(131).size();
    Set(1, 140, L"7");
    ASSERT_TRUE(NoticesDelivered());
    EXPECT_EQ(before + 1, Notices(131).size());
    Set(2, 140, L"7");
    EXPECT_EQ(VARIANT_FALSE, Manage(1, 16, L"140"));
    ASSERT_TRUE(NoticesDelivered());
    EXPECT_EQ(before + 2, Notices(131).size());
    EXPECT_EQ(VARIANT_FALSE, Manage(2, 16, L"140"));
    ASSERT_TRUE(NoticesDelivered());
    EXPECT_EQ(before + 2, Notices(131).size());
    const std::vector<std::wstring> asked = core_->ViewStateRequests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(L"1:KavorOffline.UICtrl", asked.back());
    // Without a place for the answer the value is still written and the states still sent.
    EXPECT_EQ(S_OK, access_->SetEngineeringValue(1, 140, _bstr_t(L"8"), nullptr));
    EXPECT_EQ(L"8", Value(1, 140));
    ASSERT_TRUE(NoticesDelivered());
    EXPECT_EQ(before + 3, Notices(131).size());
    Manage(1, 3);
}

// Two offline controls open on the one data set: an edit and an apply, whichever control makes them, bring
// every open offline control its navigation states (131); the close question's apply too.
TEST_F(KavorOfflineSession, EveryOpenOfflineControlGetsTheStatesAfterAnApply) {
    RegisterControl(L"offline-2");
    const auto states = [&](const wchar_t* control) {
        size_t count = 0;
        for (const uibench::Update& update : Notices(131))
            count += update.control == control ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(NoticesDelivered());
    size_t first = states(L"offline"), second = states(L"offline-2");
    EXPECT_EQ(L"", Set(1, 140, L"9"));
    ASSERT_TRUE(NoticesDelivered());
    EXPECT_EQ(first + 1, states(L"offline"));
    EXPECT_EQ(second + 1, states(L"offline-2"));
    first = states(L"offline");
    second = states(L"offline-2");
    EXPECT_EQ(VARIANT_FALSE, Manage(1, 2));
    ASSERT_TRUE(NoticesDelivered());
    EXPECT_EQ(first + 1, states(L"offline"));
    EXPECT_EQ(second + 1, states(L"offline-2"));
    // The close question answered Yes applies too.
    Set(1, 140, L"10");
    ASSERT_TRUE(NoticesDelivered());
    first = states(L"offline");
    second = states(L"offline-2");
    container_->Script().dialogAnswers = {kavorbench::DialogAnswer(L"buttonYes")};
    EXPECT_EQ(VARIANT_TRUE, Manage(1, 14));
    ASSERT_TRUE(NoticesDelivered());
    EXPECT_EQ(first + 1, states(L"offline"));
    EXPECT_EQ(second + 1, states(L"offline-2"));
    EXPECT_EQ(L"10", Value(1, 140));
    // One value written and applied at once (action 15): the states once, whether the value was taken (they come
    // with the apply) or refused (with the write).
    for (const wchar_t* value : {L"11", L"not a number"}) {
        SCOPED_TRACE(kavorbench::Narrow(value));
        first = states(L"offline");
        second = states(L"offline-2");
        Manage(1, 15, std::wstring(L"<X><ApplyData parameterId='140' newValue='") + value + L"'/></X>");
        ASSERT_TRUE(NoticesDelivered());
        EXPECT_EQ(first + 1, states(L"offline"));
        EXPECT_EQ(second + 1, states(L"offline-2"));
    }
    EXPECT_EQ(L"11", Value(1, 140));
}

namespace {

class KavorObserver : public KavorOfflineSession {
protected:
    const wchar_t* UserLevel() override { return L"observer"; }
};

}  // namespace

TEST_F(KavorObserver, AnObserverChangesNothing) {
    const std::wstring before = Value(1, 140);
    const std::wstring answer = Set(1, 140, L"9");
    EXPECT_NE(std::wstring::npos, answer.find(L"user level")) << kavorbench::Narrow(answer);
    EXPECT_EQ(before, Value(1, 140));
    EXPECT_EQ(VARIANT_FALSE, Manage(1, 15, L"<X><ApplyData parameterId='140' newValue='13'/></X>"));
    EXPECT_EQ(before, Value(1, 140));
    EXPECT_EQ(VARIANT_FALSE, Manage(1, 2));
    VARIANT_BOOL queued = VARIANT_TRUE;
    EXPECT_EQ(S_OK, access_->EnqueueEditSessionCommand(2, _bstr_t(L"view"), 155, VARIANT_FALSE, &queued));
    EXPECT_EQ(VARIANT_FALSE, queued);
    EXPECT_EQ(VARIANT_FALSE, Manage(2, 5, L"155"));
    VARIANT_BOOL started = VARIANT_TRUE;
    EXPECT_EQ(S_OK, methods_->StartMethod(_bstr_t(L"KavorOffline.UICtrl"), _bstr_t(L"show_acknowledge"), &started));
    EXPECT_EQ(VARIANT_FALSE, started);
}

namespace {

// Online edit sessions against the simulated device: the worker's reads and writes, the optimizer, the
// cancelling of waiting requests, the edit-action page, text requests and the queue's item limit.
class KavorOnlineSession : public kavorbench::OnlineBench<kavorbench::HoldingCore<kavorbench::UiCore>> {
protected:
    using Base = kavorbench::OnlineBench<kavorbench::HoldingCore<kavorbench::UiCore>>;

    void SetUp() override {
        Base::SetUp();
        if (HasFatalFailure())
            return;
        RegisterControl(L"online", L"KavorOnline.UICtrl", false, PageAnswering());
        ASSERT_EQ(VARIANT_TRUE, Manage(2, 0));
        ASSERT_TRUE(WaitOnline());
        ASSERT_TRUE(Idle());
    }
    VARIANT_BOOL Manage(long context, long action, const std::wstring& data = L"") {
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(S_OK, access_->ManageEditSession(context, action, _bstr_t(data.c_str()), &ok));
        return ok;
    }
    void TearDown() override {
        if (core_ != nullptr)
            core_->Release();
        Base::TearDown();
    }
    // The worker held in a request while the communication is being released: the shutdown thread has stopped the
    // queue taking requests and waits for the worker.
    void HoldTheWorkerWhileTheCommunicationIsReleased() {
        core_->HoldAt(L"hold");
        ASSERT_EQ(VARIANT_TRUE, Manage(2, 20, L"hold"));
        ASSERT_TRUE(core_->WaitHeld());
        VARIANT_BOOL prepared = VARIANT_FALSE;
        ASSERT_EQ(S_OK, dtm_->PrepareToReleaseCommunication(&prepared));
        ASSERT_EQ(VARIANT_TRUE, prepared);
        ASSERT_TRUE(Until([&] { return !core_->IsWorkerRunning(); }, "the worker queue to stop taking requests"));
    }
    // The held worker let go: the communication's release ends with its signal to the frame.
    void LetTheWorkerEndTheRelease() {
        core_->Release();
        ASSERT_TRUE(Until([&] { return !log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").empty(); },
                          "OnPreparedToReleaseCommunication"));
    }
    // Lets a held worker go on and waits until it has nothing left to do: it reached a marker request queued after
    // the others, and nothing was queued behind that meanwhile.
    bool Idle() {
        core_->Release();
        do {
            if (!kavortest::WorkerPassed(*core_))
                return false;
        } while (core_->GetWaitingRequestCount() != 0);
        return true;
    }
    // Keeps the worker busy until Idle: it holds an action of no meaning, so that the next ones wait.
    void BusyWorker() {
        core_->HoldAt(L"hold");
        ASSERT_EQ(VARIANT_TRUE, Manage(2, 20, L"hold"));
        ASSERT_TRUE(core_->WaitHeld());
    }
};

}  // namespace

TEST_F(KavorOnlineSession, ReadsAndWritesGoThroughTheOptimizer) {
    device_.ResetCounters();
    // The descriptor (command 13) read twice: the second read is covered by the first.
    EXPECT_EQ(VARIANT_TRUE, Manage(2, 4, L"155"));
    EXPECT_EQ(VARIANT_TRUE, Manage(2, 4, L"155"));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(1u, device_.Transactions(13));
    // A write goes before the waiting reads.
    const size_t from = device_.Requests().size();
    BusyWorker();
    EXPECT_EQ(VARIANT_TRUE, Manage(2, 4, L"156"));
    BSTR answer = nullptr;
    ASSERT_EQ(S_OK, access_->SetEngineeringValue(2, 155, _bstr_t(L"NEWDESC"), &answer));
    ::SysFreeString(answer);
    EXPECT_EQ(VARIANT_TRUE, Manage(2, 5, L"155"));
    ASSERT_TRUE(Idle());
    std::vector<uint32_t> commands;
    for (size_t i = from; i < device_.Requests().size(); ++i)
        commands.push_back(device_.Requests()[i].command);
    const auto write = std::find(commands.begin(), commands.end(), 18u);
    const auto read = std::find(commands.begin(), commands.end(), 13u);
    EXPECT_TRUE(write != commands.end() && read != commands.end() && write < read);
    // A text request runs its command on the device.
    const uint32_t before = device_.Transactions(12);
    EXPECT_EQ(VARIANT_TRUE, Manage(2, 17, L"<CommandIdentifier commandNumber='12' commandTransaction='0'/>"));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(before + 1, device_.Transactions(12));
}

TEST_F(KavorOnlineSession, WaitingReadsAndWritesAreCancelled) {
    BusyWorker();
    device_.ResetCounters();
    EXPECT_EQ(VARIANT_TRUE, Manage(2, 4, L"155"));
    VARIANT_BOOL queued = VARIANT_FALSE;
    ASSERT_EQ(S_OK, access_->EnqueueEditSessionAction(2, _bstr_t(L"view A"), 4, VARIANT_FALSE, &queued));
    EXPECT_EQ(VARIANT_TRUE, queued);
    ASSERT_EQ(S_OK, access_->EnqueueEditSessionCommand(2, _bstr_t(L"view A"), 155, VARIANT_FALSE, &queued));
    EXPECT_EQ(VARIANT_TRUE, queued);
    ASSERT_EQ(S_OK, access_->EnqueueEditSessionCommand(2, _bstr_t(L"view B"), 154, VARIANT_FALSE, &queued));
    EXPECT_EQ(VARIANT_TRUE, queued);
    // 6 removes every waiting read, whatever its tag; the writes of one tag go with CancelEditSessionCommands.
    EXPECT_EQ(VARIANT_TRUE, Manage(2, 6));
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(S_OK, access_->CancelEditSessionCommands(_bstr_t(L"view A"), VARIANT_FALSE, &done));
    EXPECT_EQ(VARIANT_TRUE, done);
    EXPECT_EQ(1u, core_->GetWaitingRequestCount());
    EXPECT_EQ(VARIANT_TRUE, Manage(2, 7));
    EXPECT_EQ(0u, core_->GetWaitingRequestCount());
    ASSERT_TRUE(Idle());
    EXPECT_EQ(0u, device_.Transactions(13));
    EXPECT_EQ(0u, device_.Transactions(18));
    EXPECT_EQ(0u, device_.Transactions(17));
    // In an offline context 6 is queued and ignored.
    EXPECT_EQ(VARIANT_TRUE, Manage(1, 6));
}

TEST_F(KavorOnlineSession, TheEditActionPageAndTheItemLimit) {
    // A post-edit action on the descriptor that shows a page: page 1600 at once; the method's pages go to the
    // online control, which answers them; 1601 once the worker has run the method to its end.
    TestDescription::TakeMethodRuns();
    core_->GetDeviceModel()->GetOnlineStore()->GetPrimitiveParameter(155)->AddPostEditAction(
        TestDescription::MethodAcknowledge, core_->GetDeviceModel()->GetOperations());
    EXPECT_EQ(VARIANT_TRUE, Manage(2, 13, L"155"));
    ASSERT_TRUE(Until([&] { return Notices(1601).size() == 1; }, "the edit-action page's end (1601)"));
    EXPECT_EQ((std::vector<std::wstring>{L"show_acknowledge", L"show_acknowledge answered"}),
              TestDescription::TakeMethodRuns());
    std::vector<long> codes;
    for (const uibench::Update& update : journal_.Updates())
        if (update.code == 1600 || update.code == 1601 || update.code == 5000 || update.code == 5001)
            codes.push_back(update.code);
    EXPECT_EQ((std::vector<long>{1600, 5000, 5000, 5001, 1601}), codes);
    EXPECT_NE(std::wstring::npos, Notices(1600).front().text.find(L"<MethodPage>"));
    // No post-edit action, no pre-edit action in the list: no page, nothing queued, FALSE.
    EXPECT_EQ(VARIANT_FALSE, Manage(2, 13, L"156"));
    EXPECT_EQ(VARIANT_FALSE, Manage(2, 12, L"<ListOfControls><Control tag='156'/></ListOfControls>"));
    ASSERT_TRUE(NoticesDelivered());
    EXPECT_EQ(1u, Notices(1600).size());
    // The limit: with one request waiting and a limit of 1, the next action is refused.
    VARIANT_BOOL accepted = VARIANT_FALSE;
    ASSERT_EQ(S_OK, services_->SetItem(_bstr_t(L"MaxNumberOfWorkerQueueItems"), _variant_t(1L), &accepted));
    BusyWorker();
    EXPECT_EQ(VARIANT_TRUE, Manage(2, 20));
    EXPECT_EQ(VARIANT_FALSE, Manage(2, 21));
    ASSERT_TRUE(Idle());
}

TEST_F(KavorOnlineSession, OkTellsWhetherTheActionWasQueued) {
    // The communication is being released while the worker is held in a request: the shutdown thread has
    // stopped the queue taking requests and waits for the worker. Every action of the queued branch is refused
    // then, and says so; an edit-action page that was shown for a refused 13 ends at once.
    core_->GetDeviceModel()->GetOnlineStore()->GetPrimitiveParameter(155)->AddPostEditAction(
        TestDescription::MethodAcknowledge, core_->GetDeviceModel()->GetOperations());
    ASSERT_NO_FATAL_FAILURE(HoldTheWorkerWhileTheCommunicationIsReleased());
    const size_t pagesBefore = Notices(1600).size();
    const struct {
        long context;
        long action;
        const wchar_t* data;
    } refused[] = {
        {2, 0, L""}, {2, 1, L""}, {2, 4, L"155"}, {2, 5, L"155"}, {1, 8, L"2"},
        {1, 9, L"<UserDocumentation functionId='2'><DocumentationData>x</DocumentationData></UserDocumentation>"},
        {2, 13, L"155"}, {2, 17, L"<CommandIdentifier commandNumber='12' commandTransaction='0'/>"}, {2, 20, L""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(VARIANT_FALSE, Manage(c.context, c.action, c.data));
    }
    EXPECT_EQ(2u, core_->GetWaitingRequestCount());  // the shutdown's own close and release
    EXPECT_TRUE(Until([&] { return Notices(1600).size() == pagesBefore + 1 && Notices(1601).size() == 1; },
                      "the refused page (1600) and its end (1601)"));
    ASSERT_NO_FATAL_FAILURE(LetTheWorkerEndTheRelease());
    // Only the held request, and what the shutdown queued itself (close, release), ran.
    std::vector<std::wstring> ran = core_->Ran();
    ran.erase(ran.begin(), std::find(ran.begin(), ran.end(), L"3:hold"));
    EXPECT_EQ((std::vector<std::wstring>{L"3:hold", L"8:", L"7:"}), ran);
    EXPECT_TRUE(TestDescription::TakeMethodRuns().empty());
}

// Reads refused while the communication's release waits for the worker are not counted as scheduled: once the
// communication is released, the same reads are queued and run (the optimizer is emptied only by the next
// SetCommunication). 155 through ManageEditSession, 154 (another command) through EnqueueEditSessionAction.
TEST_F(KavorOnlineSession, ARefusedReadIsNotTakenAsScheduled) {
    ASSERT_NO_FATAL_FAILURE(HoldTheWorkerWhileTheCommunicationIsReleased());
    EXPECT_EQ(VARIANT_FALSE, Manage(2, 4, L"155"));
    VARIANT_BOOL queued = VARIANT_TRUE;
    ASSERT_EQ(S_OK, access_->EnqueueEditSessionAction(2, _bstr_t(L"view"), 154, VARIANT_FALSE, &queued));
    EXPECT_EQ(VARIANT_FALSE, queued);
    ASSERT_NO_FATAL_FAILURE(LetTheWorkerEndTheRelease());
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->ReleaseCommunication(&result));
    ASSERT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(VARIANT_TRUE, Manage(2, 4, L"155"));
    EXPECT_EQ(VARIANT_TRUE, Manage(2, 4, L"154"));
    ASSERT_TRUE(kavortest::WorkerPassed(*core_));
    const std::vector<std::wstring> ran = core_->Ran();
    EXPECT_EQ(1, std::count(ran.begin(), ran.end(), L"3:155"));
    EXPECT_EQ(1, std::count(ran.begin(), ran.end(), L"3:154"));
}

TEST_F(KavorOnlineSession, TheCancelTextStopsAPendingConsistencyUploadAtOnce) {
    ASSERT_EQ(1, core_->GetIdentityState());
    const struct {
        const char* name;
        bool beginWaits;       // a session begin waits in the queue (its consistency upload is pending)
        const wchar_t* data;
        VARIANT_BOOL ok;
        unsigned long queued;  // requests queued by the end action
        std::int32_t identity; // afterwards
    } cases[] = {
        {"nothing pending", false, L"CancelConsistencyUpload", VARIANT_FALSE, 0, 1},
        {"a begin waits", true, L"CancelConsistencyUpload", VARIANT_FALSE, 0, 0},
        {"other letter case: an ordinary end", true, L"cancelConsistencyUpload", VARIANT_TRUE, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core_->SetIdentityState(1);
        BusyWorker();
        if (c.beginWaits) {
            ASSERT_EQ(VARIANT_TRUE, Manage(2, 0));
        }
        const unsigned long waiting = core_->GetWaitingRequestCount();
        EXPECT_EQ(c.ok, Manage(2, 1, c.data));
        EXPECT_EQ(waiting + c.queued, core_->GetWaitingRequestCount());
        EXPECT_EQ(c.identity, core_->GetIdentityState());
        ASSERT_TRUE(Idle());
    }
}

TEST_F(KavorOnlineSession, APostEditMethodWhoseViewClosedEndsAndTheWorkerGoesOn) {
    // The online view asks for a post-edit action and is closed before the worker runs it. The method's pages
    // go to the online view only: with none open its first question ends it, the frame hears why, the edit-action
    // page ends, and the worker takes the next request.
    RegisterControl(L"offline", L"KavorOffline.UICtrl", false, PageAnswering());
    TestDescription::TakeMethodRuns();
    core_->GetDeviceModel()->GetOnlineStore()->GetPrimitiveParameter(155)->AddPostEditAction(
        TestDescription::MethodAcknowledge, core_->GetDeviceModel()->GetOperations());
    core_->HoldAt(L"hold");
    ASSERT_EQ(VARIANT_TRUE, Manage(2, 20, L"hold"));
    ASSERT_TRUE(core_->WaitHeld());
    ASSERT_EQ(VARIANT_TRUE, Manage(2, 13, L"155"));
    VARIANT_BOOL closed = VARIANT_FALSE;
    ASSERT_EQ(S_OK, services_->UnregisterActiveXControl(_bstr_t(L"online"), VARIANT_FALSE, &closed));
    ASSERT_EQ(VARIANT_TRUE, closed);
    log_.Clear();
    core_->Release();
    ASSERT_TRUE(Until([&] { return !log_.EntriesStartingWith(L"IDtmEvents::OnErrorMessage").empty(); },
                      "OnErrorMessage"));
    const std::wstring error = log_.EntriesStartingWith(L"IDtmEvents::OnErrorMessage").front();
    EXPECT_NE(std::wstring::npos, error.find(L"no open user interface could show its question")) << kavorbench::Narrow(error);
    EXPECT_TRUE(Until([&] { return Notices(1601).size() == 1; }, "the edit-action page's end (1601)"));
    EXPECT_FALSE(core_->GetDeviceModel()->GetOperations()->IsMethodRunning());
    EXPECT_TRUE(TestDescription::TakeMethodRuns().empty());
    std::vector<std::wstring> offline;
    for (const uibench::Update& update : journal_.Updates())
        if (update.control == L"offline" && (update.code == 1600 || update.code == 1601 || update.code == 5000))
            offline.push_back(std::to_wstring(update.code));
    EXPECT_EQ((std::vector<std::wstring>{L"1600", L"1601"}), offline);
    const uint32_t before = device_.Transactions(12);
    EXPECT_EQ(VARIANT_TRUE, Manage(2, 17, L"<CommandIdentifier commandNumber='12' commandTransaction='0'/>"));
    EXPECT_TRUE(Until([&] { return device_.Transactions(12) == before + 1; }, "command 12 on the device"));
}

namespace {

class KavorNotOnline : public kavorbench::OnlineBench<kavorbench::UiCore> {
protected:
    bool SetCommunicationInSetUp() override { return false; }
};

}  // namespace

TEST_F(KavorNotOnline, AReadWhileNotOnlineInvalidatesTheValue) {
    RegisterControl(L"online", L"KavorOnline.UICtrl", false);
    ASSERT_TRUE(NoticesDelivered());
    const size_t before = Notices(100).size();
    VARIANT_BOOL queued = VARIANT_TRUE;
    ASSERT_EQ(S_OK, access_->EnqueueEditSessionAction(2, _bstr_t(L"view"), 155, VARIANT_FALSE, &queued));
    EXPECT_EQ(VARIANT_FALSE, queued);
    EXPECT_TRUE(Until([&] { return Notices(100).size() > before; }, "notice 100"));
    EXPECT_FALSE(core_->GetDeviceModel()->GetOnlineStore()->GetPrimitiveParameter(155)->IsValueValid());
    // A parameter the store lacks: nothing.
    queued = VARIANT_TRUE;
    ASSERT_EQ(S_OK, access_->EnqueueEditSessionAction(2, _bstr_t(L"view"), 999999, VARIANT_FALSE, &queued));
    EXPECT_EQ(VARIANT_FALSE, queued);
}

TEST_F(KavorNotOnline, TheFirstActionStartsTheWorkerAndNoneRunsOnceTheDtmIsReleased) {
    // The offline view prints before any communication was set: the action starts the worker.
    ASSERT_FALSE(core_->IsWorkerRunning());
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, access_->ManageEditSession(1, 8, _bstr_t(L"2"), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_TRUE(core_->IsWorkerRunning());
    EXPECT_TRUE(Until([&] { return log_.EntriesStartingWith(L"IDtmEvents::OnPrint").size() == 1; }, "OnPrint"));
    // Once the frame prepares the release, no action runs, not even those that run at once.
    BSTR answer = nullptr;
    ASSERT_EQ(S_OK, access_->SetEngineeringValue(1, 140, _bstr_t(L"9"), &answer));
    ::SysFreeString(answer);
    VARIANT_BOOL released = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&released));
    ASSERT_EQ(VARIANT_TRUE, released);
    container_->Script().dialogAnswers = {kavorbench::DialogAnswer(L"buttonYes")};
    const size_t questions = container_->Documents(L"IFdtDialog::UserDialog").size();
    for (const long action : {8L, 14L, 2L, 0L}) {
        SCOPED_TRACE(action);
        ok = VARIANT_TRUE;
        ASSERT_EQ(S_OK, access_->ManageEditSession(1, action, _bstr_t(action == 8 ? L"2" : L""), &ok));
        EXPECT_EQ(VARIANT_FALSE, ok);
    }
    EXPECT_FALSE(core_->IsWorkerRunning());
    EXPECT_EQ(questions, container_->Documents(L"IFdtDialog::UserDialog").size());
    // The worker, which prints, ended with the release: nothing printed now could still be under way.
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IDtmEvents::OnPrint").size());
}
