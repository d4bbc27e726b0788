// The method layer: the gate, the run of a method with its endings, abort methods and end notice, local
// variables, the send built-in against the simulated device, and method pages with their answers.
#include "MethodBench.h"

#include "DeviceModel/methods/BuiltInUI.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/methods/MethodVariables.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/parameters/StringParameters.h"
#include "DeviceModel/ui/UILayoutDescription.h"

#include "foundation/Conversions.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <atomic>
#include <thread>

using SimDevice::Fault;
using SimDevice::FaultKind;
using TestDescription::MethodEnding;
using Step = CScriptedMethodUI::Step;

namespace {

const std::wstring kControl = L"KavorOnline.UICtrl";

// Runs a call on a thread of its own with COM (method pages are XML documents).
class CRunner {
public:
    // The call is copied into the thread, but whatever it captured by reference must outlive the
    // runner, so declare the runner after those objects. The result is stored before the done
    // flag, so a thread that sees Done as true also sees the result.
    template <class F> explicit CRunner(F call)
        : m_thread([this, call] {
              CTestApartment apartment;
              m_result = call();
              m_done = true;
          })
    {
    }
    // Destroying a joinable std::thread terminates the program. The join here covers a test that
    // leaves early through a failed ASSERT; it waits until the call returns.
    ~CRunner() { Join(); }
    void Join()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    bool Done() const { return m_done.load(); }
    // Read this only after Join, or once Done is true: the field is a plain bool with no
    // protection of its own.
    bool Result() const { return m_result; }

private:
    std::atomic<bool> m_done{false};
    bool m_result = false;
    // Must stay the last member. Members are initialised in the order of their declaration, and
    // the thread starts during that step and writes to both fields above.
    std::thread m_thread;
};

IXMLDOMDocument2Ptr Load(const std::wstring& text)
{
    return GetXMLLoader()->LoadFromString(_bstr_t(text.c_str()), false, GetNullNamespaceManager());
}

std::wstring AttributeOf(const std::wstring& document, const wchar_t* xpath, const wchar_t* name)
{
    return ToWString(CXMLUtilities::GetAttributeValue(Load(document), xpath, name, false));
}

} // namespace

// ---- the run: one table of endings ----

TEST(MethodRun, EveryEndingRunsTheAbortListOnlyWhenNotNormalAndLeavesEverythingIdle)
{
    struct Case {
        const char* name;
        int32_t method;
        MethodEnding ending;
        bool code7;
        std::wstring requester;
        std::vector<Step> answers;
        std::vector<std::wstring> runs;
        std::wstring result;
        CMethodBase::EEnding expected;
    };
    const std::wstring s = L"scripted_method", a1 = L"abort_first", a2 = L"abort_second";
    // The scripted body enters its two abort methods itself, which is why a cancel on the start
    // screen expects no runs at all. The throwing method has no abort methods, so only its own
    // name appears. When the first abort method raises code 7 the second is skipped, yet the run
    // still counts as cancelled.
    const std::vector<Case> cases = {
        {"normal", TestDescription::MethodScripted, MethodEnding::Normal, false, kControl, {}, {s}, L"done",
         CMethodBase::EndedNormally},
        {"cancel_exception", TestDescription::MethodScripted, MethodEnding::Cancel, false, kControl, {}, {s, a1, a2},
         L"", CMethodBase::EndedCancelled},
        {"method abort", TestDescription::MethodScripted, MethodEnding::Abort, false, kControl, {}, {s, a1, a2}, L"",
         CMethodBase::EndedAborted},
        {"built-in abort", TestDescription::MethodScripted, MethodEnding::BuiltInAbort, false, kControl, {},
         {s, a1, a2}, L"", CMethodBase::EndedAborted},
        {"other exception", TestDescription::MethodScripted, MethodEnding::Other, false, kControl, {}, {s, a1, a2}, L"",
         CMethodBase::EndedFailed},
        {"throwing body", TestDescription::MethodThrows, MethodEnding::Normal, false, kControl, {}, {L"throwing_method"},
         L"", CMethodBase::EndedFailed},
        {"cancel on the start screen", TestDescription::MethodScripted, MethodEnding::Normal, false, kControl,
         {CScriptedMethodUI::Answer(L"cancel")}, {}, L"", CMethodBase::EndedCancelled},
        {"abort method raising code 7", TestDescription::MethodScripted, MethodEnding::Cancel, true, kControl, {},
         {s, a1}, L"", CMethodBase::EndedCancelled},
        {"no requester key", TestDescription::MethodScripted, MethodEnding::Other, false, L"", {}, {s, a1, a2}, L"",
         CMethodBase::EndedFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench for each row, so that log entries, notices and frame messages are counted
        // from zero. The scripted ending and the code 7 switch are not part of the bench and are
        // therefore set again each time.
        CMethodBench bench;
        bench.scope.fake.texts[L"METHOD_RUN_NOT_COMPLETED"] = L"The method \"%s\" did not complete: %s";
        TestDescription::SetScriptedEnding(c.ending);
        TestDescription::SetFirstAbortMethodRaisesCode7(c.code7);

        // Through the gate: the gate and the HART service are idle afterwards, the end notice only with a key.
        bench.ui.Script(c.answers);
        // True in every row, also for cancelled and failed runs: the gate answers whether the
        // method was started, and the way it ended is asked from the method below.
        EXPECT_TRUE(bench.operations.ExecuteMethod(c.method, c.requester));
        EXPECT_FALSE(bench.operations.IsMethodRunning());
        EXPECT_TRUE(bench.operations.HasNoPendingAbort());
        EXPECT_FALSE(bench.service.IsMethodActive());
        EXPECT_EQ(c.runs, TestDescription::TakeMethodRuns());
        EXPECT_EQ(c.requester.empty() ? 0u : 1u, bench.ui.Count(5000)); // the start screen
        const std::vector<CRecordingUIManager::Notice> ends = [&] {
            std::vector<CRecordingUIManager::Notice> found;
            for (const auto& n : bench.ui.Notices())
                if (n.code == 5001) found.push_back(n);
            return found;
        }();
        if (c.requester.empty()) {
            EXPECT_TRUE(ends.empty());
        } else {
            ASSERT_EQ(1u, ends.size());
            EXPECT_EQ((CRecordingUIManager::Notice{c.requester, 5001, L""}), ends[0]);
        }
        EXPECT_EQ(c.expected, bench.Method(c.method)->GetLastEnding());
        EXPECT_EQ(c.code7 ? 1u : 0u, bench.LoggedCount(L"There is an exception while processing abort method list."));
        // A run of its own that ended aborted or failed is told to the frame once, naming the method and the
        // reason; a cancelled one and the abort methods' runs are not.
        const std::vector<std::wstring>& told = bench.dtmBase.notification.errors;
        const bool unfinished = c.expected == CMethodBase::EndedAborted || c.expected == CMethodBase::EndedFailed;
        ASSERT_EQ(unfinished ? 1u : 0u, told.size());
        if (unfinished) {
            const std::wstring name = c.method == TestDescription::MethodThrows ? L"throwing_method" : s;
            // The fake translation gives a key without a text back with ## in front, so the label
            // shows up as ##scripted_method_Label. Finding the text at position 0 pins the start
            // of the sentence; the reason behind it is checked separately.
            EXPECT_EQ(0u, told[0].find(L"The method \"##" + name + L"_Label\" did not complete: ")) << DmNarrow(told[0]);
            // The last branch is the throwing body: its row keeps the ending Normal because that
            // setting only steers the scripted method. A built-in abort carries no reason text
            // here, so the key for a missing reason appears.
            const std::wstring reason = c.ending == MethodEnding::Abort          ? L"Method aborted!"
                                        : c.ending == MethodEnding::BuiltInAbort ? L"##METHOD_RUN_NO_REASON"
                                        : c.ending == MethodEnding::Other        ? L"The scripted method fails"
                                                                                 : L"The method body fails on purpose";
            EXPECT_NE(std::wstring::npos, told[0].find(reason));
            EXPECT_EQ(1u, bench.LoggedCount(L"The method did not complete.", told[0]));
        }

        // The result text of the same run, taken directly.
        bench.ui.Script(c.answers);
        // This run bypasses the gate, whose slot stays empty, so an answer handed to the gate
        // would be refused. The scripted user is given the method itself instead.
        bench.ui.method = bench.Method(c.method);
        // Filled beforehand so that the rows expecting an empty result prove that Execute clears
        // the text even when the run does not end normally.
        std::wstring result = L"stale";
        bench.Method(c.method)->Execute(result, L"", c.requester, nullptr);
        EXPECT_EQ(c.result, result);
        EXPECT_FALSE(bench.service.IsMethodActive());
    }
}

TEST(MethodRun, AFailingPreparationLeavesTheGateIdleAndTheServiceNotMethodActive)
{
    CMethodBench bench;
    CParameters empty; // no store to run on
    CHARTMethodEnvironment environment{&bench.interfaces, &empty, &bench.service, &bench.services, nullptr};
    // Order matters: the constructor hands its method store to the environment, and the
    // initializer needs that store to put the methods in. As the later local, the gate also goes
    // first and can still clear the pointer in the environment.
    COperations operations(&environment);
    CMethodInitializerCustom(&environment).Initialize();
    // The id is known, otherwise the gate would answer false without throwing. The exception
    // leaves through ExecuteMethod, and the scope object there empties the slot on the way out.
    EXPECT_ANY_THROW(operations.ExecuteMethod(TestDescription::MethodSend, kControl));
    EXPECT_FALSE(operations.IsMethodRunning());
    EXPECT_FALSE(bench.service.IsMethodActive());
    EXPECT_EQ(0u, bench.device.TotalTransactions());
}

TEST(MethodRun, TheStartScreenShowsTheHelpTextAsItStandsAndTheNoteAfterIt)
{
    CMethodBench bench;
    // A translation with what would be a reference must not fail the method.
    bench.scope.fake.texts[L"do_reset_config_changed_flag_Help"] = L"Resets 100%{flag}.";
    bench.scope.fake.texts[L"METHOD_START_SCREEN_NOTE"] = L"Press OK.";
    EXPECT_TRUE(bench.operations.ExecuteMethod(TestDescription::MethodSend, kControl));
    EXPECT_EQ(std::vector<std::wstring>{L"do_reset_config_changed_flag"}, TestDescription::TakeMethodRuns());
    ASSERT_EQ(1u, bench.ui.Pages().size());
    EXPECT_EQ(L"Resets 100%{flag}.\n\nPress OK.",
              AttributeOf(bench.ui.Pages()[0], L"/MethodPage/ControlData", L"label"));
    EXPECT_EQ(kControl, bench.ui.Notices()[0].key);

    // Without a help key the start screen says that no help is available.
    bench.Method(TestDescription::MethodSend)->SetHelp(L"");
    // Forgets the page of the first run, so that index 0 below is the start screen of the second.
    bench.ui.Clear();
    bench.operations.ExecuteMethod(TestDescription::MethodSend, kControl);
    EXPECT_EQ(L"##METHOD_START_NO_HELP_AVAILABLE\n\nPress OK.",
              AttributeOf(bench.ui.Pages()[0], L"/MethodPage/ControlData", L"label"));
}

// ---- the gate ----

TEST(MethodGate, OfTwoThreadsStartingAtOnceOneRunsAndTheOtherIsRefused)
{
    // Which thread wins, and whether the loser fails at the early check or at the exchange,
    // depends on scheduling, hence several rounds.
    for (int round = 0; round < 5; ++round) {
        CMethodBench bench;
        bench.ui.SetFallback(CScriptedMethodUI::Silent()); // the start screen waits
        // A starting line: each thread counts itself in and spins until the count is 2, so both
        // calls begin as close together as possible. The lambda is copied into each runner but
        // refers to this one counter.
        std::atomic<int> ready{0};
        auto start = [&] {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            return bench.operations.ExecuteMethod(TestDescription::MethodAcknowledge, kControl);
        };
        CRunner first(start), second(start);
        ASSERT_TRUE(bench.ui.WaitForPages(1));
        // One of the two was refused at once; the other shows its start screen.
        EXPECT_TRUE(testkit::WaitUntil([&] { return first.Done() || second.Done(); }, "the refused start to return"));
        // Exactly one is done. The winner cannot return, because its start screen gets no answer
        // until the cancel below.
        EXPECT_NE(first.Done(), second.Done());
        EXPECT_TRUE(bench.operations.IsMethodRunning());
        EXPECT_TRUE(bench.operations.CancelMethod());
        first.Join();
        second.Join();
        // The refused start gave false and the cancelled run gave true. Both threads are joined by
        // now, so the plain result fields may be read.
        EXPECT_NE(first.Result(), second.Result());
        EXPECT_EQ(1u, bench.ui.Count(5000));
        EXPECT_EQ(1u, bench.ui.Count(5001));
        // The entry has the wording for a caller with a requester key; an empty key would have
        // produced the recursion warning instead.
        EXPECT_EQ(1u, bench.LoggedCount(L"Possible Corruption in Method Layer."));
        EXPECT_FALSE(bench.operations.IsMethodRunning());
    }
}

TEST(MethodGate, RefusalsAndIdleCallsAnswerFalseWithTheirLogEntries)
{
    CMethodBench bench;
    // An action started inside a run is refused with the recursion warning.
    TestDescription::SetScriptedEnding(MethodEnding::RunAction);
    EXPECT_TRUE(bench.operations.ExecuteMethod(TestDescription::MethodScripted, kControl));
    // The start made from inside the body came back with false at once. Its warning below is the
    // one the gate uses for an empty requester key.
    EXPECT_FALSE(TestDescription::LastActionAnswer());
    EXPECT_EQ(std::vector<std::wstring>{L"scripted_method"}, TestDescription::TakeMethodRuns());
    EXPECT_EQ(1u, bench.LoggedCount(L"Possible endless recursion in Method Layer. The Method is not executed!"));
    EXPECT_EQ(0u, bench.device.TotalTransactions());

    // An unknown id runs nothing.
    EXPECT_FALSE(bench.operations.ExecuteMethod(4711, kControl));
    EXPECT_EQ(1u, bench.LoggedCount(L"Access violation!", L"Method with id 4711 does not exist"));
    // The lookup fails before the slot is claimed, so there is nothing to give back.
    EXPECT_FALSE(bench.operations.IsMethodRunning());

    // Cancel and answer while idle.
    EXPECT_FALSE(bench.operations.CancelMethod());
    EXPECT_EQ(1u, bench.LoggedCount(L"Corruption in Method Layer", L"There is a cancel but no method is running."));
    EXPECT_FALSE(bench.operations.SetMethodResponse(PageAnswer(L"ok")));
    EXPECT_EQ(1u, bench.LoggedCount(L"There was a response for a method which is not running", PageAnswer(L"ok")));
    EXPECT_TRUE(bench.operations.HasNoPendingAbort());

    // By name.
    EXPECT_TRUE(bench.operations.ExecuteMethodByName(L"do_reset_config_changed_flag", L""));
    // With an empty requester key no start screen is shown, so the run needs no answer and goes
    // straight to its one command 38.
    EXPECT_EQ(1u, bench.device.Transactions(38));
    // Both ways end at the same stored object, since the lookup by name only finds the id and then
    // asks by id.
    EXPECT_EQ(bench.operations.GetMethod(TestDescription::MethodSend),
              bench.operations.GetMethodByName(L"do_reset_config_changed_flag"));
}

TEST(MethodGate, APendingAbortIsReportedWhileAMethodWithAbortMethodsWaits)
{
    CMethodBench bench;
    bench.ui.Script({CScriptedMethodUI::Silent()});
    IMethod* scripted = bench.Method(TestDescription::MethodScripted);
    IMethod* first = bench.Method(TestDescription::MethodAbortFirst);
    // The list takes the same method more than once and holds 20 entries; a further one is refused
    // with 3 and not added.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(0, scripted->AddAbortMethod(first));
    EXPECT_EQ(3, scripted->AddAbortMethod(first)); // the 21st
    CRunner runner([&] { return bench.operations.ExecuteMethod(TestDescription::MethodScripted, kControl); });
    ASSERT_TRUE(bench.ui.WaitForPages(1));
    // The answer is false as soon as the running method has abort methods in its list, even though
    // nobody has asked for an abort yet.
    EXPECT_FALSE(bench.operations.HasNoPendingAbort());
    bench.operations.CancelMethod();
    runner.Join();
    // True because the slot is empty again; the list of an idle method is not looked at.
    EXPECT_TRUE(bench.operations.HasNoPendingAbort());
    // The twenty entries ran once each, as abort methods of the cancelled run.
    EXPECT_EQ(20u, TestDescription::TakeMethodRuns().size());
}

// ---- the store ----

namespace {
// Reports its own destruction through a counter of the test, so that ownership by the store can be
// observed. The counter must outlive the store.
class CCountedMethod : public CMethodBase {
public:
    CCountedMethod(int32_t id, const std::wstring& name, int* freed)
        : CMethodBase(nullptr, id, name, L"", L"", false, 2), m_freed(freed)
    {
    }
    ~CCountedMethod() override { ++*m_freed; }
    void RunBody(std::wstring&, const std::wstring&, IMethod*) override {}

private:
    int* m_freed;
};
} // namespace

TEST(MethodStore, AUsedIdFreesTheReplacedMethodAndKeepsTheNewOne)
{
    CScopedFoundation scope;
    CCommonServices services;
    int freed = 0;
    {
        CMethodStore store(&services);
        auto* first = new CCountedMethod(7, L"first", &freed);
        auto* second = new CCountedMethod(7, L"second", &freed);
        store.AddMethod(7, first);
        store.AddMethod(7, second);
        // The replaced object is freed as soon as its id is used again, so the pointer first must
        // not be used from here on.
        EXPECT_EQ(1, freed);
        EXPECT_EQ(second, store.GetMethod(7));
        EXPECT_TRUE(scope.fake.Logged(L"Access violation!"));
        // Replacing the object does not remove its name from the lookup service: the old name
        // still leads to id 7, where the second method now lives.
        EXPECT_EQ(7, services.GetLookupService()->GetIDForName(L"first"));
        // Without a check for the same pointer the store would free the object and go on holding
        // it. The count of 1 shows that it does not.
        store.AddMethod(7, second); // the same object again changes nothing
        EXPECT_EQ(1, freed);
        EXPECT_EQ(nullptr, store.GetMethod(8));
    }
    // The store went out of scope with the block and freed the method it still held, which makes
    // one destruction for each object.
    EXPECT_EQ(2, freed);
}

TEST(MethodStore, TheDeviceModelCreatesTheMethodLayerBeforeTheParameters)
{
    CTestApartment apartment;
    CScopedFoundation scope;
    CFakeDTMBase dtmBase;
    TestDescription::CTestDeviceModel model;
    model.InitializeModel(&dtmBase, nullptr, UIKindMenuBuilder, L"KavorOffline.UICtrl", kControl);
    ASSERT_NE(nullptr, model.GetOperations());
    EXPECT_TRUE(scope.fake.Logged(L"Method Layer is up and ready!"));
    IMethod* method = model.GetOperations()->GetMethodByName(L"do_reset_config_changed_flag");
    ASSERT_NE(nullptr, method);
    EXPECT_EQ(TestDescription::MethodSend, method->GetId());
    // Label and help are text keys built from the method's name, not translated texts; translation
    // happens when a page is made.
    EXPECT_EQ(L"do_reset_config_changed_flag_Label", method->GetLabel());
    EXPECT_EQ(L"do_reset_config_changed_flag_Help", method->GetHelp());
    EXPECT_TRUE(method->GetShowStartScreen());
}

// ---- local variables ----

namespace {
// A global, because the class below takes over the constructors of its base as they are and has no
// way to receive a counter. The test sets it to zero first.
int g_freedLocals = 0;
class CCountedLocal : public CInt16Parameter {
public:
    using CInt16Parameter::CInt16Parameter;
    ~CCountedLocal() override { ++g_freedLocals; }
};
} // namespace

TEST(MethodLocals, ASecondLocalOfAUsedNameIsFreedAndChangesNothing)
{
    CScopedFoundation scope;
    CCommonServices services;
    g_freedLocals = 0;
    {
        CMethodVariableVM locals(nullptr, &services, L"MethodLocalVariables", false);
        CParameterFactory factory(&locals, nullptr);
        CPrimitiveParameter* result = factory.CreateNumericParameter(0, L"result", EInt16);
        ASSERT_NE(nullptr, result);
        // The bytes after the first local, kept to show that refused ones leave no trace in the
        // image.
        const std::vector<uint8_t> image = Bytes(*locals.GetBuffer(false));
        // The refused parameter is wider than the one that stays. If the first fills bytes 0 and 1
        // and this one is placed at position 2, then 2 + 4 equals the length of 6 and the image is
        // cut back to 2 bytes.
        EXPECT_EQ(nullptr, factory.CreateNumericParameter(1, L"result", EInt32));
        // Here the id is taken as well. The name is checked before the base store is asked, so the
        // local under id 0 is not replaced.
        EXPECT_EQ(nullptr, factory.CreateNumericParameter(0, L"result", EInt32));
        // Added without the factory, so that the test can use its own counting type and see the
        // moment it is freed.
        locals.AddParameter(std::make_unique<CCountedLocal>(L"result", &locals, 2), 2);
        EXPECT_EQ(1, g_freedLocals); // the refused one, at once
        EXPECT_EQ(image, Bytes(*locals.GetBuffer(false)));
        EXPECT_EQ(result, locals.GetParameterByName(L"result"));
        EXPECT_EQ(1, locals.GetParameterCount());

        EXPECT_EQ(nullptr, locals.GetPrimitiveParameterByName(L"missing"));
        size_t entries = 0;
        for (const auto& e : scope.fake.entries)
            entries += e.message == L"Access violation!" && e.details == L"Local variable missing does not exist";
        // The details are compared too, because other refusals may log the same message. One
        // failed lookup gives one entry.
        EXPECT_EQ(1u, entries);
    }
}

TEST(MethodLocals, EachRunStartsWithAnEmptyStore)
{
    CMethodBench bench;
    // The body declares "result" in every run: in a kept store the second declaration would be refused.
    for (int run = 0; run < 2; ++run) EXPECT_TRUE(bench.operations.ExecuteMethod(TestDescription::MethodAcknowledge, kControl));
    // The second entry of each run is written after the page was answered, so a pair for each run
    // shows that the body got through both times.
    EXPECT_EQ((std::vector<std::wstring>{L"show_acknowledge", L"show_acknowledge answered", L"show_acknowledge",
                                         L"show_acknowledge answered"}),
              TestDescription::TakeMethodRuns());
    // The store of locals belongs to the run; once the run is over the method no longer offers it.
    EXPECT_EQ(nullptr, bench.Method(TestDescription::MethodAcknowledge)->GetLocalVariables());
}

// ---- the send built-in ----

TEST(MethodSend, DefaultMasksEndTheMethodOnErrorsAndReportTheStatusOtherwise)
{
    // An empty status list means that the status is not looked at, which is the case in the rows
    // that abort. The result of -1 there shows that the send gave no result of its own.
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        CMethodBase::EEnding ending;
        int32_t result;
        std::vector<uint8_t> status;
    };
    // Of the three status bytes the first is the response code, as the row with 0x08 shows. The
    // third is the device status, as the test with bit 0x10 further down shows.
    const std::vector<Case> cases = {
        {"success", {}, CMethodBase::EndedNormally, 0, {0, 0, 0}},
        {"warning code 0x08 passes", {{FaultKind::ResponseCode, 0x08}}, CMethodBase::EndedNormally, 0, {0x08, 0, 0}},
        {"code 0x10 aborts", {{FaultKind::ResponseCode, 0x10}}, CMethodBase::EndedAborted, -1, {}},
        {"device status 0x80 aborts", {{FaultKind::DeviceStatusBits, 0x80}}, CMethodBase::EndedAborted, -1, {}},
        {"communication status aborts", {{FaultKind::CommunicationStatus, 0x88}}, CMethodBase::EndedAborted, -1, {}},
        {"communication error aborts", {{FaultKind::NoAnswer, 0}}, CMethodBase::EndedAborted, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMethodBench bench;
        for (const Fault& fault : c.faults) bench.device.Inject(fault);
        EXPECT_TRUE(bench.operations.ExecuteMethod(TestDescription::MethodSend, L""));
        // One transaction in every row, including the one without an answer: with the default
        // masks an error ends the method and is not tried again.
        EXPECT_EQ(1u, bench.device.Transactions(38));
        EXPECT_EQ(c.ending, bench.Method(TestDescription::MethodSend)->GetLastEnding());
        EXPECT_EQ(c.result, TestDescription::LastSendResult());
        if (!c.status.empty()) {
            EXPECT_EQ(c.status, TestDescription::LastSendStatus());
        }
    }
}

TEST(MethodSend, AlwaysMatchingRetriesEndAfterTheFourthSendWithCode5)
{
    CMethodBench bench;
    // Set for good and not injected once, so that every reply matches the retry mask and the send
    // can never finish by itself.
    bench.device.SetDeviceStatus(0x01);
    CHARTBuiltInMasks masks;
    masks.deviceStatusRetry = 0xFF;
    CBuiltInSend send(&bench.online, &bench.service, nullptr, &masks);
    send.SetRetryPause(0);
    send.SetCommandIdentifier(CCommandIdentifier(38, 0));
    try {
        send.Execute();
        // Without this line a send that returned normally would pass the test unnoticed.
        ADD_FAILURE() << "the send did not fail";
    } catch (const CBuiltInAbortException& e) {
        // The exhausted retries are raised inside the send as code 3, but the caller of Execute
        // gets SendFailed, which is code 5. Compare the second half, where code 3 itself comes
        // out.
        EXPECT_EQ(CBuiltInAbortException::SendFailed, e.GetCode());
    }
    EXPECT_EQ(4u, bench.device.Transactions(38)); // the fifth attempt raised code 3 before sending
    EXPECT_EQ(2, send.GetResultCode());

    // Counted directly: the fifth attempt of one send object raises code 3.
    CBuiltInSend counted(&bench.online, &bench.service, nullptr, &masks);
    counted.SetRetryPause(0);
    counted.SetCommandIdentifier(CCommandIdentifier(38, 0));
    // Changed after the send object was built, and it still counts, because the object was given
    // the address of the masks. With the old mask the first Execute below would already use up the
    // retries.
    masks.deviceStatusRetry = 0;
    // Attempts are counted over the life of the object, not for each Execute. Four calls are the
    // first send and its 3 retries; the fifth goes beyond that.
    for (int i = 0; i < 4; ++i) counted.Execute();
    try {
        counted.Execute();
        ADD_FAILURE() << "the fifth send was not refused";
    } catch (const CBuiltInAbortException& e) {
        EXPECT_EQ(CBuiltInAbortException::RetriesExhausted, e.GetCode());
        EXPECT_EQ(L"The number of retries is 3, it is exceeded", e.GetText());
    }
}

TEST(MethodSend, ARetriedSendReportsTheStatusOfItsLastAttempt)
{
    CMethodBench bench;
    CHARTBuiltInMasks masks;
    // The mask covers just the bit injected below. The fault hits one reply only, so the first
    // attempt matches and is repeated, and the second comes back clean.
    masks.deviceStatusRetry = 0x01;
    bench.device.Inject({FaultKind::DeviceStatusBits, 0x01});
    CBuiltInSend send(&bench.online, &bench.service, nullptr, &masks);
    send.SetRetryPause(0);
    send.SetCommandIdentifier(CCommandIdentifier(38, 0));
    // Filled with a value the device does not send here, so that a buffer left unwritten cannot
    // pass for a status of zeros.
    uint8_t status[3] = {0xEE, 0xEE, 0xEE};
    send.SetStatusBuffer(status);
    send.Execute();
    EXPECT_EQ(2u, bench.device.Transactions(38));
    EXPECT_EQ(0, send.GetResultCode());
    // Zeros and not 0x01 in the last byte: the status of the first attempt has been overwritten by
    // that of the second.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0}), std::vector<uint8_t>(status, status + 3));
}

TEST(MethodSend, MoreStatusIsReadWithARawCommand48)
{
    for (bool autoRead : {true, false}) {
        SCOPED_TRACE(autoRead ? "auto read" : "no auto read");
        CMethodBench bench;
        bench.service.SetAutoReadMoreStatus(autoRead);
        bench.device.Inject({FaultKind::DeviceStatusBits, 0x10});
        EXPECT_TRUE(bench.operations.ExecuteMethod(TestDescription::MethodSend, L""));
        EXPECT_EQ(CMethodBase::EndedNormally, bench.Method(TestDescription::MethodSend)->GetLastEnding());
        EXPECT_EQ((std::vector<uint8_t>{0, 0, 0x10}), TestDescription::LastSendStatus());
        // The service's own read of more status and the built-in's raw one.
        EXPECT_EQ(autoRead ? 2u : 0u, bench.device.Transactions(48));
    }
    // A more-status reply with device status 0x80 aborts.
    CMethodBench bench;
    bench.service.SetAutoReadMoreStatus(true);
    // Bit 0x10 on the reply to command 38 causes the further read and does not abort by itself, as
    // the loop above shows. The abort must therefore come from the 0x80 on command 48.
    bench.device.Inject({FaultKind::DeviceStatusBits, 0x10, 1, 38});
    bench.device.Inject({FaultKind::DeviceStatusBits, 0x80, 2, 48});
    bench.operations.ExecuteMethod(TestDescription::MethodSend, L"");
    EXPECT_EQ(CMethodBase::EndedAborted, bench.Method(TestDescription::MethodSend)->GetLastEnding());
}

TEST(MethodSend, ACommunicationServiceThatIsNotHARTGivesCode1WithNothingSent)
{
    CMethodBench bench;
    // A communication service of another type. The send has to recognise this before it transfers
    // anything, which the count of zero transactions at the end confirms.
    TestDescription::CTestCommunication other(&bench.services, &bench.parameters);
    CHARTBuiltInMasks masks;
    CBuiltInSend send(&bench.online, &other, nullptr, &masks);
    send.SetCommandIdentifier(CCommandIdentifier(38, 0));
    try {
        send.Execute();
        ADD_FAILURE() << "the send did not fail";
    } catch (const CBuiltInAbortException& e) {
        EXPECT_EQ(CBuiltInAbortException::WrongProtocol, e.GetCode());
        EXPECT_EQ(L"Wrong communication protocol selected", e.GetText());
    }
    EXPECT_EQ(0u, bench.device.TotalTransactions());
}

// ---- pages ----

TEST(MethodPage, TheAcknowledgePageHasItsLayoutTextAndDefaultAnswer)
{
    CTestApartment apartment;
    CScopedFoundation scope;
    // Blanks and a line break around the label, which must be gone from the caption: it is
    // expected as plain Zero check.
    scope.fake.texts[L"zero_Label"] = L"  Zero check \n";
    scope.fake.texts[L"METHOD_LABEL_OK"] = L"OK";
    scope.fake.texts[L"METHOD_LABEL_CANCEL"] = L"Cancel";
    struct Case {
        std::wstring message, shown, height;
    };
    // One leading line break is dropped, whether written as LF or as CR LF. The heights fit 16 for
    // each line with a floor of 100: 6 lines would need 96 and get 100, 7 lines need 112.
    const std::vector<Case> cases = {
        {L"\nFirst\nsecond", L"First\nsecond", L"100"},
        {L"1\n2\n3\n4\n5\n6", L"1\n2\n3\n4\n5\n6", L"100"},
        {L"1\n2\n3\n4\n5\n6\n7", L"1\n2\n3\n4\n5\n6\n7", L"112"},
        {L"\r\n100% sure", L"100% sure", L"100"},
    };
    for (const Case& c : cases) {
        // The missing environment and locals do no harm because none of these messages holds a
        // reference; a percent sign without a brace is plain text.
        CBuiltInAcknowledge page(L"zero_Label", nullptr, nullptr, c.message, nullptr);
        const std::wstring expected =
            L"<MethodPage><UILayoutDescription><ApplicationArea><GenericView viewId='1' "
            L"layoutManager='SingleColumnLayout'><FdtCaptionControl controlId='1' label='Zero check'/>"
            L"<FdtStaticTextControl controlId='2' label='' tag='static_control'><OverwriteSize controlWidth='600' "
            L"controlHeight='" + c.height + L"'/></FdtStaticTextControl>"
            L"<FdtButtonControl controlId='3' label='OK' tag='ok' actionId='0' groupType='1'/>"
            L"<FdtButtonControl controlId='4' label='Cancel' tag='cancel' actionId='0' groupType='1'/>"
            L"</GenericView></ApplicationArea></UILayoutDescription>"
            L"<ControlData tag='static_control' label='x'/><Response clicked='ok'/></MethodPage>";
        IXMLDOMDocument2Ptr want = Load(expected);
        // Set through the DOM and not written into the text above, because an XML parser turns a
        // literal line break in an attribute into a blank. The x above only holds the place.
        CXMLUtilities::SetAttributeValue(want, L"/MethodPage/ControlData", L"label", _bstr_t(c.shown.c_str()));
        const std::wstring text = page.GetPageText();
        EXPECT_TRUE(CXMLComparer().IsEqual(want, Load(text))) << ToWString(_bstr_t(text.c_str()));
        EXPECT_EQ(c.shown, AttributeOf(text, L"/MethodPage/ControlData", L"label"));
        // The page text already names ok as the default answer, but that does not count as an
        // answer: the code stays at the other value until a response arrives.
        EXPECT_EQ(CBuiltInUIBase::AnswerOther, page.GetAnswerCode());
    }
}

TEST(MethodPage, TheAnswerTableGivesTheCodesAndABrokenAnswerIsRefused)
{
    CTestApartment apartment;
    CScopedFoundation scope;
    // Case matters: No gives 3, while no is an unknown word and gives 4, the same as an answer
    // without a clicked attribute. In the last row two elements carry the attribute and the first
    // one decides; the element names play no part.
    const std::vector<std::pair<std::wstring, int32_t>> table = {
        {PageAnswer(L"cancel"), 0}, {PageAnswer(L"ok"), 1}, {PageAnswer(L"yes"), 2}, {PageAnswer(L"No"), 3},
        {PageAnswer(L"no"), 4},     {L"<Answer/>", 4},      {L"<A><B clicked='yes'/><C clicked='cancel'/></A>", 2},
    };
    for (const auto& row : table) {
        CBuiltInAcknowledge page(L"t", nullptr, nullptr, L"m", nullptr);
        page.SetResponse(row.first);
        EXPECT_EQ(row.second, page.GetAnswerCode()) << ToWString(_bstr_t(row.first.c_str()));
        // The answer takes the place of the page text, so the text read after the response is the
        // answer document.
        EXPECT_TRUE(CXMLComparer().IsEqual(Load(row.first), Load(page.GetPageText())));
    }
    CBuiltInAcknowledge page(L"t", nullptr, nullptr, L"m", nullptr);
    // The end tag of the outer element is missing, so the text cannot be parsed. The call throws
    // and the answer code stays as it was.
    EXPECT_ANY_THROW(page.SetResponse(L"<MethodPage><Response clicked='ok'>"));
    EXPECT_EQ(CBuiltInUIBase::AnswerOther, page.GetAnswerCode());
}

TEST(MethodPage, AnswersDecideWhetherTheRunGoesOn)
{
    struct Case {
        const char* name;
        std::vector<Step> answers;
        bool answered;
        size_t brokenLogged;
    };
    // The first answer in each row is for the start screen, the second for the page of the body.
    // Only cancel and an answer that cannot be parsed end the run; both words for no let it go on.
    const std::vector<Case> cases = {
        {"ok", {CScriptedMethodUI::Answer(L"ok"), CScriptedMethodUI::Answer(L"ok")}, true, 0},
        {"No continues", {CScriptedMethodUI::Answer(L"ok"), CScriptedMethodUI::Answer(L"No")}, true, 0},
        {"no continues", {CScriptedMethodUI::Answer(L"ok"), CScriptedMethodUI::Answer(L"no")}, true, 0},
        {"cancel", {CScriptedMethodUI::Answer(L"ok"), CScriptedMethodUI::Answer(L"cancel")}, false, 0},
        {"broken XML cancels", {CScriptedMethodUI::Answer(L"ok"), CScriptedMethodUI::Raw(L"<MethodPage>")}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMethodBench bench;
        SetImageBytes(bench.online, 5, {7});
        // The low byte comes first, so 0x0C 0x00 is the 12 shown on the page. The 7 above selects
        // the enumeration entry whose key is bar.
        SetImageBytes(bench.online, 148, {0x0C, 0x00});
        bench.ui.Script(c.answers);
        EXPECT_TRUE(bench.operations.ExecuteMethod(TestDescription::MethodAcknowledge, kControl));
        std::vector<std::wstring> runs = {L"show_acknowledge"};
        if (c.answered) runs.push_back(L"show_acknowledge answered");
        EXPECT_EQ(runs, TestDescription::TakeMethodRuns());
        // A run that was cancelled sends its end notice too, and only one.
        EXPECT_EQ(1u, bench.ui.Count(5001));
        EXPECT_EQ(c.brokenLogged,
                  bench.LoggedCount(L"The answer to a method page is no XML document; the page is cancelled."));
        // The page of the body: its references expanded, the counter from the online store, the enumeration
        // translated, the local by name.
        ASSERT_EQ(2u, bench.ui.Pages().size());
        // Index 0 is the start screen and index 1 the page of the body. No text is set for the key
        // bar, so it appears as ##bar.
        EXPECT_EQ(L"12 counts\n##bar\nresult 42",
                  AttributeOf(bench.ui.Pages()[1], L"/MethodPage/ControlData", L"label"));
    }
}

TEST(MethodPage, AnAbortFromAnotherThreadEndsAWaitingPageAndLateAnswersAreIgnored)
{
    CMethodBench bench;
    // An answer and a cancel while nothing waits on a page: the answer is dropped, the cancel is forgotten when the
    // next run starts.
    bench.Method(TestDescription::MethodAcknowledge)->SetUserResponse(PageAnswer(L"cancel"));
    // Calls on the method itself, not on the gate, which would refuse both while nothing runs.
    bench.Method(TestDescription::MethodAcknowledge)->Abort();
    bench.ui.Script({CScriptedMethodUI::Answer(L"ok"), CScriptedMethodUI::Silent()});
    CRunner runner([&] { return bench.operations.ExecuteMethod(TestDescription::MethodAcknowledge, kControl); });
    ASSERT_TRUE(bench.ui.WaitForPages(2));
    // Two pages are out, so the start screen was answered and the body now waits. The cancel left
    // over from before the run has not ended it.
    EXPECT_FALSE(runner.Done());
    EXPECT_TRUE(bench.operations.CancelMethod());
    runner.Join();
    EXPECT_TRUE(runner.Result());
    // The entry for an answered page is missing: the cancel ended the body while it waited.
    EXPECT_EQ(std::vector<std::wstring>{L"show_acknowledge"}, TestDescription::TakeMethodRuns());
    EXPECT_EQ(CMethodBase::EndedCancelled, bench.Method(TestDescription::MethodAcknowledge)->GetLastEnding());
    EXPECT_EQ(1u, bench.ui.Count(5001));
}

TEST(MethodPage, ACancelWhileNoPageWaitsEndsTheNextPageOfThatRun)
{
    CMethodBench bench;
    // The start screen is answered and the method aborted right after: the body's page ends at once.
    bench.ui.Script({Step{CScriptedMethodUI::Kind::AnswerThenAbort, PageAnswer(L"ok")}, CScriptedMethodUI::Silent()});
    // Called on the test's own thread. The second page gets no answer, so a wait that overlooked
    // the earlier abort would not come back.
    EXPECT_TRUE(bench.operations.ExecuteMethod(TestDescription::MethodAcknowledge, kControl));
    bench.ui.Drain();
    EXPECT_EQ(std::vector<std::wstring>{L"show_acknowledge"}, TestDescription::TakeMethodRuns());
    // The next run is not touched by it.
    bench.ui.Script({});
    // The abort request belongs to the run in which it was made. If it were kept, this start
    // screen would end at once.
    EXPECT_TRUE(bench.operations.ExecuteMethod(TestDescription::MethodAcknowledge, kControl));
    EXPECT_EQ((std::vector<std::wstring>{L"show_acknowledge", L"show_acknowledge answered"}),
              TestDescription::TakeMethodRuns());
}

TEST(MethodPage, AnAbortEndsThePageOfARunningAbortMethod)
{
    CMethodBench bench;
    TestDescription::SetScriptedEnding(MethodEnding::Cancel);
    IMethod* scripted = bench.Method(TestDescription::MethodScripted);
    // Entered before the run, so it stands in the list ahead of the two that the body enters; the
    // order of the runs below follows from that.
    ASSERT_EQ(0, scripted->AddAbortMethod(bench.Method(TestDescription::MethodAcknowledge)));
    // The start screen is answered; the page of the abort method waits.
    bench.ui.Script({CScriptedMethodUI::Answer(L"ok"), CScriptedMethodUI::Silent()});
    CRunner runner([&] { return bench.operations.ExecuteMethod(TestDescription::MethodScripted, kControl); });
    ASSERT_TRUE(bench.ui.WaitForPages(2));
    // The slot of the gate holds the scripted method, not the abort method whose page is waiting.
    // The cancel can end that page only if the scripted method passes it on.
    EXPECT_TRUE(bench.operations.CancelMethod());
    // A wait with a limit in place of a plain join, so that a page that does not end becomes a
    // failed check and not a test that hangs.
    const bool ended = testkit::WaitUntil([&] { return runner.Done(); }, "the cancelled run to end");
    if (!ended) bench.Method(TestDescription::MethodAcknowledge)->Abort(); // end the page so that the test can
    runner.Join();
    EXPECT_TRUE(ended) << "the abort ends the abort method's page";
    // The acknowledge page has no answered entry because it was cancelled, yet the two abort
    // methods after it still ran. An abort method that ends as cancelled does not stop the list,
    // unlike one that raises code 7.
    EXPECT_EQ((std::vector<std::wstring>{L"scripted_method", L"show_acknowledge", L"abort_first", L"abort_second"}),
              TestDescription::TakeMethodRuns());
    EXPECT_EQ(CMethodBase::EndedCancelled, bench.Method(TestDescription::MethodAcknowledge)->GetLastEnding());
    EXPECT_FALSE(bench.operations.IsMethodRunning());
}

TEST(MethodPage, AQuitMessageDuringThePageWaitEndsThePageAsCancelledAndStaysQueued)
{
    CMethodBench bench;
    bench.ui.Script({CScriptedMethodUI::Silent()}); // the start screen waits
    std::atomic<DWORD> threadId{0};
    std::atomic<bool> quitStayed{false};
    CRunner runner([&] {
        MSG message;
        ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // the thread's queue exists from here
        // Published only after the message queue exists, since PostThreadMessageW fails for a
        // thread without one. It is also set before the run starts, so it is valid once the first
        // page has been seen.
        threadId = ::GetCurrentThreadId();
        const bool started = bench.operations.ExecuteMethod(TestDescription::MethodAcknowledge, kControl);
        // Looks for WM_QUIT alone and takes it out. It is found only if the page wait left the
        // message in the queue or put it back.
        quitStayed = ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        return started;
    });
    ASSERT_TRUE(bench.ui.WaitForPages(1));
    ASSERT_TRUE(::PostThreadMessageW(threadId.load(), WM_QUIT, 3, 0));
    const bool ended = testkit::WaitUntil([&] { return runner.Done(); }, "the run to end on the quit message");
    if (!ended) bench.operations.CancelMethod(); // a wait blind to the message: end it so that the test can
    runner.Join();
    EXPECT_TRUE(ended) << "the quit message ends the waiting page";
    EXPECT_TRUE(quitStayed) << "the quit message is left for the thread's own loop";
    EXPECT_EQ(CMethodBase::EndedCancelled, bench.Method(TestDescription::MethodAcknowledge)->GetLastEnding());
    EXPECT_TRUE(TestDescription::TakeMethodRuns().empty()) << "the body does not run";
    // This entry tells a wait that ended without an answer from an answer that could not be
    // parsed, which has a message of its own.
    EXPECT_EQ(1u, bench.LoggedCount(L"The wait for the answer to a method page ended without one; the page is cancelled."));
    EXPECT_EQ(1u, bench.ui.Count(5001));
}

// ---- message expansion ----

TEST(MethodMessage, ReferencesExpandToValuesAndBadOnesMakeTheMessageInvalid)
{
    CTestApartment apartment;
    CScopedFoundation scope;
    scope.fake.texts[L"bar"] = L"Bar";
    CCommonServices services;
    CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
    CParameters parameters;
    parameters.AddVirtualMemory(&online, OnlineMemoryId);
    CParameterFactory factory(&online, nullptr);
    auto* units = dynamic_cast<CEnum8Parameter*>(factory.CreateEnumParameter(5, L"units", EEnum8));
    units->AddEnumValue(7, L"bar", L"");
    units->SetValue(7);
    units->GetValueWrapper()->ApplyWorkingValue();
    CPrimitiveParameter* text = factory.CreateStringParameter(6, L"text", EAscii, 6);
    // The NUL after B ends the string, so C must not show up. Character 1 is not allowed in XML
    // 1.0 and would spoil a page, so it has to be replaced.
    const uint8_t raw[6] = {'A', 0x01, 'B', 0, 'C', 0};
    text->GetValueWrapper()->SetRawData(raw, CValueWrapper::WholeValue);
    text->GetValueWrapper()->ApplyWorkingValue();
    CMethodVariableVM locals(nullptr, &services, L"MethodLocalVariables", false);
    auto* local = dynamic_cast<CInt16Parameter*>(CParameterFactory(&locals, nullptr).CreateNumericParameter(0, L"n", EInt16));
    local->SetValue(-5);
    local->GetValueWrapper()->ApplyWorkingValue();
    CMethodEnvironment environment(nullptr, &parameters, nullptr, &services, nullptr);
    // A number in a reference is an index into this list, not a parameter id: 0 leads to id 5, the
    // enumeration, and 1 to id 6, the text. A name is looked up among the locals.
    const std::vector<int32_t> list = {5, 6};

    CBuiltInEmbedVarBase expander(&environment, &locals, &list);
    struct Case {
        std::wstring message, expanded;
    };
    // Characters between the percent sign and the brace are skipped, so %x{0} works like %{0},
    // while the %abc before it stays as text. The format 5.2f changes nothing for the integer -5.
    // Without a closing brace there is no reference and the text is kept.
    const std::vector<Case> good = {
        {L"no reference", L"no reference"},
        {L"50% done", L"50% done"},
        {L"unit %{0}, n=%{n}", L"unit Bar, n=-5"},
        {L"%abc%x{0}!", L"%abcBar!"},
        {L"%[5.2f]{n} and 100%", L"-5 and 100%"},
        {L"value '%{1}'", L"value 'A\xFFFD" L"B'"}, // cut at the NUL, the control character replaced
        {L"open %{n", L"open %{n"},
    };
    for (const Case& c : good) EXPECT_EQ(c.expanded, expander.ExpandMessage(c.message));

    // Index 2 is just past the end of the list of two, the second name belongs to no local, and
    // the last number has 20 digits and does not fit even 64 bits. Each must give the message
    // exception, not a wrong parameter.
    for (const std::wstring bad : {L"%{2}", L"%{missing}", L"%{99999999999999999999}"})
        EXPECT_THROW(expander.ExpandMessage(bad), invalid_message_exception) << DmNarrow(bad);
    // Without a list only numbered references fail; names still go to the locals.
    CBuiltInEmbedVarBase withoutList(&environment, &locals, nullptr);
    EXPECT_THROW(withoutList.ExpandMessage(L"%{0}"), invalid_message_exception);
    EXPECT_EQ(L"n=-5", withoutList.ExpandMessage(L"n=%{n}"));
    // A numbered reference leads to a device parameter, which is reached through the environment,
    // so the list alone is not enough.
    CBuiltInEmbedVarBase withoutEnvironment(nullptr, &locals, &list);
    EXPECT_THROW(withoutEnvironment.ExpandMessage(L"%{0}"), CBaseException);

    // A page made of such a message is a document.
    CBuiltInAcknowledge page(L"t", &environment, &locals, L"%{1}", &list);
    // The literal is split after the escape because B is a hexadecimal digit and would otherwise
    // be read as part of the character code.
    EXPECT_EQ(L"A\xFFFD" L"B", AttributeOf(page.GetPageText(), L"/MethodPage/ControlData", L"label"));
}

// ---- the layout writer ----

TEST(UILayoutDescriptionWriter, WritesViewsAndControlsAsAsked)
{
    CTestApartment apartment;
    IXMLDOMDocument2Ptr document = NewDOMDocument();
    CUILayoutDescription writer(document);
    // The group type goes to the control added last; with none there yet the call answers false
    // and changes nothing.
    EXPECT_FALSE(writer.SetGroupType(1));
    writer.SetOverwriteSize(5, 5); // nothing without a control
    // Layout 1 is written as DummyLayout and 2 as SingleColumnLayout. The help context 0 and the
    // flag false leave their attributes out.
    writer.AddGenericView(5, 1, true, 0);
    writer.AddGenericView(6, 2, false, 77);
    // The controls land in the view added last, number 6. An empty tag is left out for static text
    // but written as an empty attribute for a button.
    writer.AddStaticTextControl(1, L"", L"text");
    writer.AddButtonControl(2, L"", L"b", 3);
    writer.SetOverwriteSize(0, 100);
    // Each call adds an element of its own and does not change the one before. A size of 0 is left
    // out, so this one has no attributes at all.
    writer.SetOverwriteSize(0, 0);
    EXPECT_TRUE(writer.SetGroupType(-1));
    const std::wstring expected =
        L"<UILayoutDescription><ApplicationArea><GenericView layoutManager='DummyLayout' autoSizeLables='1' viewId='5'/>"
        L"<GenericView layoutManager='SingleColumnLayout' helpContextId='77' viewId='6'>"
        L"<FdtStaticTextControl controlId='1' label='text'/>"
        L"<FdtButtonControl controlId='2' label='b' tag='' actionId='3' groupType='-1'>"
        L"<OverwriteSize controlHeight='100'/><OverwriteSize/></FdtButtonControl>"
        L"</GenericView></ApplicationArea></UILayoutDescription>";
    EXPECT_TRUE(CXMLComparer().IsEqual(Load(expected), Load(writer.GetXML())));
    // The text begins with the root element and has no XML declaration, so it can be embedded in a
    // larger document, as the method pages do.
    EXPECT_EQ(0u, writer.GetXML().find(L"<UILayoutDescription"));

    // A control before any view is refused.
    CUILayoutDescription empty(NewDOMDocument());
    // There is no view element to put the control into, and the failure surfaces as a COM error
    // instead of a control silently lost.
    EXPECT_THROW(empty.AddCaptionControl(1, L"c"), _com_error);
}
