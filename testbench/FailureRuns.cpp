/*
 * Defines the bench's failure runs as a table of flags and texts, with the faults and steps that
 * belong to them. PrepareFailureRun turns a run into scenario options: a fault put on the
 * simulated device beforehand, a step function for the online stage, or both. A step function
 * wraps the stage in OnlineSteps, marks the frame's log, calls the DTM and then compares log
 * entries, control notices and device transactions with what the run expects. Transfers, queued
 * writes and methods end after the call that starts them, so a wait or Drain must come before the
 * counts that depend on them.
 */
#include "FailureRuns.h"

#include <objbase.h>

#include <memory>

#include <comutil.h>

#include "BenchControl.h"
#include "SimulatedHartDevice.h"
#include "corlane_services.h"
#include "fdt100.h"
#include "lumaro_satellite.h"

namespace bench {

// The header's extern declaration, included above, gives this array external linkage; a const at
// namespace scope would otherwise be private to this file.
const wchar_t kOnlineControlProgId[] = L"KavorOnline.UICtrl";

namespace {

const uint32_t kAlways = 0xFFFFFFFFu;
const long kAlarmHiLevel = 18;      // its write is HART command 136
// The steps compare the device's transaction count for this command before and after a queued
// write to tell whether the write reached the device.
const uint32_t kAlarmHiCommand = 136;

const wchar_t kOnlineFunctionCall[] =
    L"<FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" xmlns:func=\"x-schema:DTMFunctionsSchema.xml\" "
    L"xmlns:ops=\"x-schema:FDTOperationPhaseSchema.xml\"><FDTFunctionCall func:functionId=\"3\" "
    L"ops:operationPhase=\"engineering\"/></FDT>";

// Injects no fault. It serves as a device preparation and also in the middle of a run, and it
// keeps no copy of the old identity: a caller that wants it back must read it first, as
// IdentityMismatchSteps does.
void ForeignIdentity(SimDevice::CSimulatedHartDevice& device) { device.SetIdentity(0x11, 0x22, 1); }

// Every command but the identity (0) gets no answer: the frame's channel reports each transaction back as a
// communication error (time-out), as a frame does for a device that does not answer.
void SilentAfterIdentity(SimDevice::CSimulatedHartDevice& device)
{
    for (const auto& command : SimDevice::KavorTable().commands)
        if (command.first != 0)
            device.Inject({SimDevice::FaultKind::TimeoutWithError, 0, kAlways, static_cast<int64_t>(command.first)});
}

void SilentAltogether(SimDevice::CSimulatedHartDevice& device)
{
    // The -1 stands where SilentAfterIdentity gives a command number, so this one fault is not
    // bound to a single command.
    device.Inject({SimDevice::FaultKind::TimeoutWithError, 0, kAlways, -1});
}

// The steps of a run's own, with the frame's control that they register.
class OnlineSteps {
public:
    // The stage is held by reference and must outlive this object. The notice callback is hooked
    // up before Begin can register the control, so no early notice goes past it.
    explicit OnlineSteps(OnlineStage& stage) : stage_(stage), control_(std::make_unique<CBenchControl>())
    {
        if (stage_.notice) control_->OnNotice(stage_.notice);
    }
    // Runs on each way out of a step function, even when Begin never got the control registered or
    // the run has already released the DTM's communication.
    ~OnlineSteps() { control_->Unregister(); }

    // A step of the run's own; the first one registers the control.
    void Begin(int number, const wchar_t* title)
    {
        // The title goes out first so that the check of the registration is listed under a step.
        // If registering fails, the next Begin tries again.
        stage_.begin(number, title);
        if (!control_->Registered())
            Check(control_->Register(stage_.dtm, kOnlineControlProgId, L"online-1") == S_OK,
                  L"the bench's online control registered with the DTM");
    }
    void Check(bool condition, const std::wstring& what) { stage_.check(condition, what); }
    // A call of the run's own: printed with what it caused under it; a failure when it did not answer as expected.
    void Called(bool ok, const std::wstring& call)
    {
        // The stage may leave this callback unset; the call is then reported as an ordinary check,
        // so an unexpected answer still shows.
        if (stage_.called)
            stage_.called(ok, call);
        else
            stage_.check(ok, call);
    }
    void Say(const std::wstring& text) { stage_.say(text); }
    CBenchControl& Control() { return *control_; }
    SimDevice::CSimulatedHartDevice& Device() { return *stage_.device; }
    // The number of log entries so far is the start index for Count. Take it before the call under
    // test, or entries the call causes at once lie before the mark and are missed.
    size_t Mark() const { return stage_.log->Entries().size(); }
    size_t Count(const std::wstring& prefix, size_t from) const
    {
        // Counts on a copy, so the log may grow meanwhile without disturbing the loop. The length
        // of the prefix sets how narrow the count is: the bare event name counts each finish,
        // while the name followed by ("upload-2", FALSE) counts one id with one outcome.
        const std::vector<std::wstring> entries = stage_.log->Entries();
        size_t count = 0;
        for (size_t i = from; i < entries.size(); ++i)
            if (entries[i].compare(0, prefix.size(), prefix) == 0) ++count;
        return count;
    }
    // Waits (under the bench's one limit) for the first call into the frame since `from` beginning with the prefix.
    bool WaitForFrameCall(const std::wstring& prefix, size_t from)
    {
        return WaitFor([&] { return Count(prefix, from) > 0; }, prefix);
    }
    // Waits until every lock of the data set since `from` was given back (a transfer unlocks after its end).
    bool WaitForUnlock(size_t from)
    {
        // Compares totals, not pairs: with 2 locks and 1 unlock it waits on. With no lock logged
        // yet 0 >= 0 holds at once, so call it after the transfer's finish event has been seen.
        return WaitFor([&] {
            return Count(L"IFdtContainer::UnlockDataSet", from) >= Count(L"IFdtContainer::LockDataSet", from);
        }, L"an UnlockDataSet for every LockDataSet");
    }
    // Waits for the control's `count`-th notice of the code.
    bool WaitForNotice(long code, size_t count)
    {
        // The count is the control's total for that code, not a count since a mark. To wait for a
        // further notice, pass the earlier total plus one, as Drain does.
        return WaitFor([&] { return control_->Count(code) >= count; },
                       L"notice " + std::to_wstring(code) + L" number " + std::to_wstring(count) + L" at the control");
    }
    bool WaitFor(const std::function<bool()>& condition, const std::wstring& what) { return stage_.waitFor(condition, what); }

    // An online write of alarm_hi_level as the online control makes it: the value into the device values'
    // working image, then the write queued behind whatever waits.
    void QueueOnlineWrite(const wchar_t* value)
    {
        comkit::ComPtr<IParameterAccess> access;
        if (FAILED(stage_.dtm->QueryInterface(__uuidof(IParameterAccess), reinterpret_cast<void**>(access.GetAddressOf())))) {
            Check(false, L"the DTM offers IParameterAccess");
            return;
        }
        _bstr_t answer;
        HRESULT hr = access->SetEngineeringValue(2, kAlarmHiLevel, _bstr_t(value), answer.GetAddress());
        // Taken means a success code and an empty answer together; text in the answer fails the
        // step even if the call succeeded. A null _bstr_t has length 0 and so counts as empty.
        Called(SUCCEEDED(hr) && answer.length() == 0,
               std::wstring(L"IParameterAccess::SetEngineeringValue(context 2, 18 alarm_hi_level, \"") + value + L"\"): taken");
        VARIANT_BOOL queued = VARIANT_FALSE;
        // The id is the one the control registered with in Begin. TRUE only says that the write is
        // queued; its effect can be checked after Drain.
        hr = access->EnqueueEditSessionCommand(2, _bstr_t(L"online-1"), kAlarmHiLevel, VARIANT_FALSE, &queued);
        Called(SUCCEEDED(hr) && queued == VARIANT_TRUE, L"IParameterAccess::EnqueueEditSessionCommand(context 2, 18): TRUE");
    }
    // Waits until the worker has run every request queued so far: a method queued behind them, whose start
    // screen the control cancels, ends (5001) only after them. Leaves the control answering as before.
    bool Drain()
    {
        // Read before the start, so that the end of an earlier method cannot satisfy the wait. In
        // a run's second Drain, for example, this is 1 and the wait is for notice 5001 number 2.
        const size_t ended = control_->Count(5001);
        control_->AnswerPages(L"cancel");
        const bool started = control_->StartMethod(L"do_gascheck") == VARIANT_TRUE;
        // A refused start gives false at once instead of waiting for an end that cannot come.
        const bool done = started && WaitForNotice(5001, ended + 1);
        // The cancel answer is taken back whether or not the method ended, so that it does not
        // also cancel the pages of a later method.
        control_->AnswerPages(L"");
        return done;
    }
    std::wstring Item(const wchar_t* name)
    {
        comkit::ComPtr<IDTMBaseServices> services;
        _variant_t value;
        if (SUCCEEDED(stage_.dtm->QueryInterface(__uuidof(IDTMBaseServices), reinterpret_cast<void**>(services.GetAddressOf()))))
            services->GetItem(_bstr_t(name), value.GetAddress());
        // The variant starts as VT_EMPTY, so a missing interface gives an empty string, as does a
        // value that is not a string. A comparison with "1" then simply fails.
        return value.vt == VT_BSTR && value.bstrVal != nullptr ? std::wstring(value.bstrVal) : std::wstring();
    }
    size_t Notices(long code, const std::wstring& text) const
    {
        // The text must match in full, and the count runs over the control's whole list of
        // notices. A notice repeated in a later step is therefore checked as a running total, such
        // as 2 for the second mismatch.
        size_t count = 0;
        for (const CBenchControl::Notice& notice : control_->Notices())
            if (notice.code == code && notice.text == text) ++count;
        return count;
    }
    OnlineStage& Stage() { return stage_; }

private:
    OnlineStage& stage_;
    std::unique_ptr<CBenchControl> control_;
};

// A transfer again, now with the online control open: it ends FALSE under its own id, and the controls hear that
// it started and failed.
void FailingTransferSteps(OnlineStage& stage, bool upload)
{
    // The flag picks the request, the id, the finish event and the notice codes together: 501 then
    // 503 for an upload, 500 then 502 for a download. A change to one direction has to keep its
    // set consistent.
    OnlineSteps steps(stage);
    const std::wstring id = upload ? L"upload-2" : L"download-2";
    steps.Begin(20, upload ? L"A second upload with the online control open" : L"A second download with the online control open");
    const size_t from = steps.Mark();
    comkit::ComPtr<IDtmOnlineParameter> online;
    // Starts as FALSE, so a missing interface is reported by the Called check below in the same
    // way as a refused request.
    VARIANT_BOOL accepted = VARIANT_FALSE;
    if (SUCCEEDED(stage.dtm->QueryInterface(__uuidof(IDtmOnlineParameter), reinterpret_cast<void**>(online.GetAddressOf())))) {
        if (upload)
            online->UploadRequest(_bstr_t(id.c_str()), _bstr_t(L""), &accepted);
        else
            online->DownloadRequest(_bstr_t(id.c_str()), _bstr_t(L""), &accepted);
    }
    steps.Called(accepted == VARIANT_TRUE, std::wstring(upload ? L"IDtmOnlineParameter::UploadRequest("
                                                               : L"IDtmOnlineParameter::DownloadRequest(") +
                                               id + L"): TRUE");
    const std::wstring finished = upload ? L"IDtmEvents::OnUploadFinished" : L"IDtmEvents::OnDownloadFinished";
    // The wait accepts either outcome, and the next check looks at id and result. A transfer that
    // unexpectedly succeeds is thus reported as soon as it finishes instead of using up the wait
    // limit.
    steps.Check(steps.WaitForFrameCall(finished, from), L"the transfer finished");
    steps.Check(steps.Count(finished + L"(\"" + id + L"\", FALSE)", from) == 1,
                L"without success under its own invoke id");
    // The control's notices are kept apart from the frame's log, so seeing the finish event there
    // does not prove that the notice has arrived; it gets a wait of its own.
    steps.Check(steps.WaitFor([&] { return steps.Notices(upload ? 503 : 502, upload ? L"Failed" : L"Error") == 1; },
                              upload ? L"notice 503 \"Failed\"" : L"notice 502 \"Error\""),
                upload ? L"the controls heard 501 and 503 \"Failed\"" : L"the controls heard 500 and 502 \"Error\"");
    // Needs no wait, because the failure notice that follows the start has been waited for above.
    steps.Check(steps.Notices(upload ? 501 : 500, L"") == 1, L"the start was told once");
    steps.Check(steps.WaitForUnlock(from), L"the data-set lock was given back");
}

void IdentityMismatchSteps(OnlineStage& stage)
{
    OnlineSteps steps(stage);
    SimDevice::CSimulatedHartDevice& device = steps.Device();
    // These must be read before ForeignIdentity overwrites them; step 21 puts them back. Only the
    // first byte of each is used, so each parameter must hold at least one.
    const uint8_t manufacturer = device.Get("manufacturer_id")[0];
    const uint8_t type = device.Get("device_type")[0];
    const uint8_t revision = device.Get("transmitter_revision")[0];

    steps.Begin(20, L"The device is exchanged for one of another type; the first online write checks it");
    ForeignIdentity(device);
    size_t from = steps.Mark();
    uint32_t writes = device.Transactions(kAlarmHiCommand);
    steps.QueueOnlineWrite(L"40");
    // The write runs on the DTM's worker, so the checks below would be premature without this.
    // Once Drain returns true, the counts can be read without further waits.
    steps.Check(steps.Drain(), L"the write ran");
    steps.Check(steps.Count(L"IFdtDialog::UserDialog", from) == 1, L"one message (the frame's dialog)");
    steps.Check(steps.Count(L"IDtmEvents::OnErrorMessage", from) == 0, L"no error message besides it");
    steps.Check(steps.Count(L"IFdtCommunication::DisconnectRequest", from) == 1, L"the connection was closed");
    steps.Check(steps.Notices(151, L"2") == 1, L"the online control heard of the mismatch (151 \"2\")");
    steps.Check(device.Transactions(kAlarmHiCommand) == writes, L"the other device was not written");

    steps.Begin(21, L"The expected device again: the online control has the identity checked anew and writes");
    device.SetIdentity(manufacturer, type, revision);
    // Asked before the write is queued, because the write itself has the identity checked.
    steps.Check(steps.Item(L"IsIdentityCheckNeeded") == L"1", L"IsIdentityCheckNeeded answers 1");
    from = steps.Mark();
    steps.QueueOnlineWrite(L"41");
    steps.Check(steps.Drain(), L"the write ran");
    // The count still dates from before step 20, so it covers both steps: none for the exchanged
    // device and exactly one for the expected device.
    steps.Check(device.Transactions(kAlarmHiCommand) == writes + 1, L"alarm_hi_level was written with command 136");
    steps.Check(steps.Notices(151, L"1") == 1, L"the online control heard of the match (151 \"1\")");
    steps.Check(steps.Count(L"IDtmEvents::OnErrorMessage", from) == 0, L"no error message");

    steps.Begin(22, L"The device is exchanged again; an upload finds it, and the next online write does not reach it");
    ForeignIdentity(device);
    // A fresh mark leaves the log entries of steps 20 and 21 out, so one disconnect here means one
    // caused by this step.
    from = steps.Mark();
    comkit::ComPtr<IDtmOnlineParameter> online;
    VARIANT_BOOL accepted = VARIANT_FALSE;
    if (SUCCEEDED(stage.dtm->QueryInterface(__uuidof(IDtmOnlineParameter), reinterpret_cast<void**>(online.GetAddressOf()))))
        online->UploadRequest(_bstr_t(L"upload-2"), _bstr_t(L""), &accepted);
    steps.Called(accepted == VARIANT_TRUE, L"IDtmOnlineParameter::UploadRequest(upload-2): TRUE");
    steps.Check(steps.WaitForFrameCall(L"IDtmEvents::OnUploadFinished", from), L"the upload finished");
    steps.Check(steps.Count(L"IDtmEvents::OnUploadFinished(\"upload-2\", FALSE)", from) == 1,
                L"the upload finished without success under its own invoke id");
    steps.Check(steps.Count(L"IFdtCommunication::DisconnectRequest", from) == 1,
                L"the connection to the other device was closed");
    steps.Check(steps.WaitFor([&] { return steps.Notices(503, L"Failed") == 1; }, L"notice 503 \"Failed\""),
                L"the controls heard 503 \"Failed\"");
    steps.Check(steps.WaitForUnlock(from), L"the data-set lock was given back");
    // Taken anew because the write in step 21 raised the count, and taken after the upload so that
    // only the queued write is judged.
    writes = device.Transactions(kAlarmHiCommand);
    steps.QueueOnlineWrite(L"42");
    steps.Check(steps.Drain(), L"the write ran");
    steps.Check(device.Transactions(kAlarmHiCommand) == writes, L"the other device was not written");
    // The total is 2 because step 20 already brought one such notice to the same control.
    steps.Check(steps.Notices(151, L"2") == 2, L"the online control heard of the mismatch again (151 \"2\")");
}

void SilentDeviceSteps(OnlineStage& stage)
{
    OnlineSteps steps(stage);
    steps.Begin(20, L"The device falls silent during the method do_gascheck");
    // The answer has to be in place before the method starts, since its start screen would
    // otherwise stay open and the method would not end.
    steps.Control().AnswerPages(L"ok");
    SilentAltogether(steps.Device());
    steps.Called(steps.Control().StartMethod(L"do_gascheck") == VARIANT_TRUE,
                 L"IMethodInteraction::StartMethod(KavorOnline.UICtrl, do_gascheck): TRUE");
    steps.Check(steps.WaitForNotice(5001, 1), L"the method ended (5001)");
    // At least one rather than exactly one, so that further pages shown before the end do not fail
    // the step.
    steps.Check(steps.Control().Count(5000) >= 1, L"its start screen was shown and answered");
    steps.Control().AnswerPages(L"");

    // Nothing clears the fault injected in step 20, so it still holds here.
    steps.Begin(21, L"The device is silent during a documentation request of the online function");
    const size_t from = steps.Mark();
    comkit::ComPtr<IDtmDocumentation> documentation;
    _bstr_t document;
    HRESULT hr = stage.dtm->QueryInterface(__uuidof(IDtmDocumentation), reinterpret_cast<void**>(documentation.GetAddressOf()));
    if (SUCCEEDED(hr)) hr = documentation->GetDocumentation(_bstr_t(kOnlineFunctionCall), document.GetAddress());
    steps.Called(hr == S_OK, L"IDtmDocumentation::GetDocumentation(function 3, online): ok");
    // The length test also covers a null document, whose conversion would give a null pointer from
    // which no std::wstring may be built.
    const std::wstring text = document.length() ? static_cast<const wchar_t*>(document) : L"";
    steps.Say(L"documentation: " + std::to_wstring(text.size()) + L" characters");
    steps.Check(steps.Count(L"IFdtDialog::UserDialog", from) == 1, L"one message (the frame's dialog)");
    steps.Check(!text.empty(), L"the documentation (without device values) came back");
    steps.Check(steps.Count(L"IFdtCommunication::DisconnectRequest", from) == 1, L"the connection was closed");
}

void ReleaseWhileMethodWaitsSteps(OnlineStage& stage)
{
    OnlineSteps steps(stage);
    steps.Begin(20, L"The frame releases the DTM while the method do_gascheck waits for its page to be answered");
    // With the empty answer the page stays open, which is the state this run needs; the wait for
    // 5000 below makes sure it is reached before the release begins.
    steps.Control().AnswerPages(L"");
    steps.Called(steps.Control().StartMethod(L"do_gascheck") == VARIANT_TRUE,
                 L"IMethodInteraction::StartMethod(KavorOnline.UICtrl, do_gascheck): TRUE");
    steps.Check(steps.WaitForNotice(5000, 1), L"its start screen is shown (5000)");

    // Preset to the opposite of the expected answer, here and before the two later calls, so that
    // a call which leaves the result untouched is not taken for a correct one.
    VARIANT_BOOL result = VARIANT_TRUE;
    HRESULT hr = stage.dtm->PrepareToRelease(&result);
    steps.Called(SUCCEEDED(hr) && result == VARIANT_FALSE,
                 L"IDtm::PrepareToRelease while the communication is set: FALSE at once");
    // Shows that the refused PrepareToRelease did not end the method, so the 5001 awaited further
    // down belongs to PrepareToReleaseCommunication.
    steps.Check(steps.Control().Count(5001) == 0, L"the method still waits");

    const size_t from = steps.Mark();
    result = VARIANT_FALSE;
    hr = stage.dtm->PrepareToReleaseCommunication(&result);
    steps.Called(SUCCEEDED(hr) && result == VARIANT_TRUE, L"IDtm::PrepareToReleaseCommunication: TRUE");
    steps.Check(steps.WaitForFrameCall(L"IDtmEvents::OnPreparedToReleaseCommunication", from),
                L"OnPreparedToReleaseCommunication received");
    // Waited for before ReleaseCommunication is called, so the method has ended by the time the
    // communication is given back.
    steps.Check(steps.WaitForNotice(5001, 1), L"the method ended (5001)");
    steps.Check(steps.Count(L"IFdtCommunication::DisconnectRequest", from) == 1, L"the connection was closed");
    result = VARIANT_FALSE;
    hr = stage.dtm->ReleaseCommunication(&result);
    steps.Called(SUCCEEDED(hr) && result == VARIANT_TRUE, L"IDtm::ReleaseCommunication: TRUE");
    // Leaves word on the stage that this run has already called ReleaseCommunication itself.
    stage.communicationReleased = true;
}

}  // namespace

const std::vector<FailureRunInfo>& FailureRuns()
{
    // Built once on the first call and kept until the program ends, so references to its entries
    // stay valid. The expected texts are only printed: the checks are in the step functions and
    // scenario options, and the two must be changed together. A new run needs an entry here and a
    // case in PrepareFailureRun.
    static const std::vector<FailureRunInfo> runs = {
        {FailureRun::ForeignDevice, "--foreign-device", L"a device of another type",
         L"every transfer is refused with its message, nothing is written to the device, the data-set lock is given "
         L"back and the DTM is released cleanly"},
        {FailureRun::SilentUpload, "--silent-upload", L"the device stops answering during the upload",
         L"each transfer ends without success at once (no time-out waited) with its messages: the exchange, the "
         L"parameter, the transfer; the controls hear the upload start and fail; the lock comes back"},
        {FailureRun::IdentityMismatch, "--identity-mismatch",
         L"the device is exchanged for one of another type while the DTM is online",
         L"the first online write finds the other device: one message, the connection closed, nothing written; the "
         L"expected device again is checked anew and written; exchanged once more, an upload finds it and the next "
         L"write does not reach it"},
        {FailureRun::BusyDownload, "--busy-download", L"the device answers busy to every write",
         L"the download retries the busy write, then ends without success with its messages; the device keeps its "
         L"values; a second download with the online control open fails the same way and the controls hear it"},
        {FailureRun::SilentDevice, "--silent-device", L"the device falls silent during a method and a documentation",
         L"the method ends with its message; the documentation request checks the identity (one message, the "
         L"connection closed) and answers without device values"},
        {FailureRun::ReleaseWhileMethodWaits, "--release-while-method-waits",
         L"the frame releases the DTM while a method waits for an answer",
         L"PrepareToRelease answers FALSE at once while the communication is set; releasing the communication ends "
         L"the method; the DTM is released cleanly"},
    };
    return runs;
}

const FailureRunInfo& FailureRunOf(FailureRun run)
{
    for (const FailureRunInfo& info : FailureRuns())
        if (info.run == run) return info;
    // A run without an entry gets the first one, so the caller has a valid reference in any case;
    // this relies on the table not being empty.
    return FailureRuns().front();
}

std::wstring FailureRunVerdict(const FailureRunInfo& run, const ScenarioResult& result)
{
    // Widens the flag character by character, which is right for plain ASCII flags such as those
    // in the table.
    const std::wstring flag(run.flag, run.flag + std::char_traits<char>::length(run.flag));
    if (result.Failures() == 0) return flag + L": as expected: " + run.expected;
    // With 1 failure the text reads "1 step did not do", with 3 it reads "3 steps did not do"; the
    // failure lines follow directly after the colon.
    std::wstring text = flag + L": NOT as expected: " + std::to_wstring(result.Failures()) +
                        (result.Failures() == 1 ? L" step" : L" steps") + L" did not do what the run expects:";
    return text + result.FailureLines();
}

void PrepareFailureRun(FailureRun run, ScenarioOptions& options)
{
    // Each case sets only what differs from the default scenario and leaves the other options as
    // the caller passed them.
    switch (run) {
    case FailureRun::ForeignDevice:
        options.prepareDevice = ForeignIdentity;
        options.uploadSucceeds = false;
        options.downloadSucceeds = false;
        break;
    case FailureRun::SilentUpload:
        options.prepareDevice = SilentAfterIdentity;
        options.uploadSucceeds = false;
        options.downloadSucceeds = false;
        // The step function takes the stage alone, so the lambda fixes the direction; true stands
        // for the upload.
        options.whileOnline = [](OnlineStage& stage) { FailingTransferSteps(stage, true); };
        break;
    case FailureRun::IdentityMismatch:
        // No device preparation and no changed transfer expectation: the identity is exchanged
        // only within the steps themselves.
        options.whileOnline = IdentityMismatchSteps;
        break;
    case FailureRun::BusyDownload:
        options.prepareDevice = [](SimDevice::CSimulatedHartDevice& device) {
            // The fault is bound to commands 17 and 18, and the upload keeps the expectation the
            // caller set.
            for (int64_t command : {17, 18})
                device.Inject({SimDevice::FaultKind::Busy, 0, kAlways, command});
        };
        options.downloadSucceeds = false;
        options.whileOnline = [](OnlineStage& stage) { FailingTransferSteps(stage, false); };
        break;
    case FailureRun::SilentDevice:
        options.whileOnline = SilentDeviceSteps;
        break;
    case FailureRun::ReleaseWhileMethodWaits:
        options.whileOnline = ReleaseWhileMethodWaitsSteps;
        break;
    }
}

}  // namespace bench
