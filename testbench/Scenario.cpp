/*
 * Plays a frame application around a DTM, from registering the servers to unregistering them, and
 * records what went as expected in numbered steps. Run calls the steps in a fixed order on one
 * Runner, whose members carry the DTM, the simulated device, the channel and the log from step to
 * step. A step usually notes the size of the frame log, makes a call, pumps messages until the
 * expected entry appears, and counts entries from that size on. Failures are collected in the
 * current step and seldom end the run; flags such as communicationSet_ and downloaded_ decide
 * which later steps can run.
 */
#include "Scenario.h"

#include <objbase.h>
#include <ocidl.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <comutil.h>

#include "BenchControl.h"
#include "ControlHost.h"
#include "corlane_services.h"
#include "DeviceModel/parameters/StringParameters.h"
#include "FrameCommunication.h"
#include "SimulatedHartDevice.h"
#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "lumaro_satellite.h"
#include "RecordingControl.h"
#include "Registration.h"
#include "Transcript.h"

namespace bench {

namespace {

// Both DTMs of a run get this tag, since the second one takes over the data set that the first one
// saved.
const wchar_t kSystemTag[] = L"DTM_1";
// Function 2, the offline parameterisation. The same text asks for the control's ProgID,
// initialises the control in step 4 and requests the offline document in step 9.
const wchar_t kOfflineFunctionCall[] =
    L"<FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" xmlns:func=\"x-schema:DTMFunctionsSchema.xml\" "
    L"xmlns:ops=\"x-schema:FDTOperationPhaseSchema.xml\"><FDTFunctionCall func:functionId=\"2\" "
    L"ops:operationPhase=\"engineering\"/></FDT>";
const wchar_t kPlanningEngineer[] =
    L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
    L"<UserInformation userLevel=\"planningEngineer\" name=\"Bench\" administrator=\"0\" oemService=\"0\"/></FDT>";
// Function 3, the online function; step 9 uses it to ask for the document with the device's
// values.
const wchar_t kOnlineFunctionCall[] =
    L"<FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" xmlns:func=\"x-schema:DTMFunctionsSchema.xml\" "
    L"xmlns:ops=\"x-schema:FDTOperationPhaseSchema.xml\"><FDTFunctionCall func:functionId=\"3\" "
    L"ops:operationPhase=\"engineering\"/></FDT>";
// What the bench's offline edit writes into the data set, and its online write into the device.
const wchar_t kEditedTag[] = L"GAS-12";
// The edited values differ from what the project node and the retagged device hold, so finding
// them later shows that the edit of step 5 was carried through.
const wchar_t kEditedDescriptor[] = L"NORTH HALL";
// A parameter id in the DTM. It has nothing to do with HART command 18, which step 6 counts at the
// device.
const long kAlarmHiLevelId = 18;
// Has to fit in one byte, because WriteOnline compares it with the first byte the device holds.
const int kWrittenAlarmHiLevel = 45;
const long kTagId = 2;
const long kDescriptorId = 155;
// The ProgIDs the bench's controls register under: the offline function's control while it edits the data set,
// the online function's control while it writes into the device (the device values tell it of their changes).
const wchar_t kOfflineProgId[] = L"KavorOffline.UICtrl";
const wchar_t kOnlineProgId[] = L"KavorOnline.UICtrl";
// The notices a control gets: a page of a device method, the method's end.
const long kNoticeMethodPage = 5000;
const long kNoticeMethodEnded = 5001;
// The tag GAS-01 and the address 5 come back in later checks: step 11 looks for slaveAddress="5",
// and steps 6 and 11 expect GAS-01 when the edit of step 5 was not taken.
const wchar_t kProjectNode[] =
    L"<FDT xmlns=\"x-schema:DTMParameterSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
    L"<DtmDevice fdt:tag=\"GAS-01\"><BusInformation><SlaveAddress slaveAddress=\"5\"/></BusInformation>"
    L"</DtmDevice></FDT>";

// Kavor.dll's answer to DllCanUnloadNow (E_FAIL when it is not loaded): S_OK once nothing of it lives or runs.
HRESULT KavorCanUnloadNow()
{
    // GetModuleHandleW adds no reference to the module, so asking does not itself keep Kavor.dll
    // loaded.
    HMODULE module = GetModuleHandleW(L"Kavor.dll");
    auto canUnload = module != nullptr ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
                                             reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")))
                                       : nullptr;
    return canUnload != nullptr ? canUnload() : E_FAIL;
}

// Gives an empty text for a file that cannot be opened as well as for an empty one, so a caller
// cannot tell the two apart. The bytes are gathered first and converted in one go, because a
// character of several bytes may lie across the border of two 4096-byte reads.
std::wstring ReadUtf8File(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return L"";
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(file);
    if (bytes.empty()) return L"";
    // The first conversion only measures. The byte count is passed explicitly, so the length
    // includes no terminator and fits the string exactly.
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], length);
    return text;
}

// Copies by length, not up to the first zero character, and turns an empty or null string into an
// empty text without touching its pointer.
std::wstring Wide(const _bstr_t& text)
{
    return text.length() ? std::wstring(static_cast<const wchar_t*>(text), text.length()) : std::wstring();
}

// Takes off the blanks that fill a fixed-length device field: "SPARE   " becomes "SPARE". Blanks
// in front or inside stay.
std::wstring TrimmedRight(std::wstring text)
{
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
}

bool FileExists(const std::wstring& path)
{
    // True for a folder as well, since the attributes are read without looking at what kind of
    // entry it is.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The device type element the branding data of the installed DTM offers (what a frame takes from the DTM's
// information when it adds the device to a project).
std::wstring DeviceTypeOfBranding(const std::wstring& folder)
{
    const std::wstring text = ReadUtf8File(folder + L"\\XML\\DTMInfo.xml");
    const std::wstring close = L"</fdt:DtmDeviceType>";
    const size_t begin = text.find(L"<fdt:DtmDeviceType");
    // The search for the closing tag starts at the opening one, so that an earlier closing tag
    // cannot give an end that lies before the beginning.
    const size_t end = text.find(close, begin == std::wstring::npos ? 0 : begin);
    if (begin == std::wstring::npos || end == std::wstring::npos) return L"";
    // Both tags belong to the result. With the opening tag at 100 and the closing one at 400, the
    // 20 characters of the closing tag make it 400 + 20 - 100 = 320 characters.
    return text.substr(begin, end + close.size() - begin);
}

// Runs the scenario's steps and records what they saw.
class Runner {
public:
    explicit Runner(const ScenarioOptions& options) : options_(options)
    {
        // Without print nothing is echoed, even when verbose is set; verbose chooses between the
        // raw and the readable form of an echo that is on.
        log_.SetEcho(!options.print ? FrameLog::Echo::Off : options.verbose ? FrameLog::Echo::Raw : FrameLog::Echo::Readable);
    }

    ScenarioResult Run();

private:
    void Begin(int number, const wchar_t* title);
    void NotYet(int number, const wchar_t* title, const wchar_t* missing);
    void Fail(const std::wstring& what);
    void Say(const std::wstring& text);
    // Prints what reached the frame, the device and the bench's controls since the last time, under the line
    // printed last (the call that caused it).
    void Flush();
    // A call's line that went as expected, then what it caused.
    void Called(const std::wstring& line);
    // Reports a call with its HRESULT; false (and a failure) when it failed.
    bool Call(const wchar_t* text, HRESULT hr);
    // Reports an FDT call with its boolean answer; false (and a failure) when it failed or answered FALSE.
    bool FdtCall(const wchar_t* text, HRESULT hr, VARIANT_BOOL result);
    // Prints the outcome either way and records a failure when the condition is false. It does not
    // end the step, so a caller that cannot go on has to return by itself.
    void Check(bool condition, const std::wstring& what);
    // Waits for the first call into the frame since `from` that begins with the prefix.
    bool WaitForFrameCall(const std::wstring& prefix, size_t from);
    // The index `from` is a size of log_.Entries() noted earlier, so that the same call made in a
    // former step is not counted again.
    size_t CountFrameCalls(const std::wstring& prefix, size_t from) const;

    void Install();
    void CreateAndConfigure();
    void GoOnlineAndUpload();
    void Download();
    void RunOnlineStage();
    void EmbedOfflineControl();
    void EditOffline();
    void WriteOnline();
    void RunDeviceMethod();
    void RequestDocumentation();
    void ReleaseFirstDtm();
    void LoadIntoSecondDtm();
    void Uninstall();

    // Releases the DTM after PrepareToRelease, waiting for OnPreparedToRelease.
    void PrepareAndRelease(comkit::ComPtr<IDtm>& dtm, const wchar_t* which);
    // A control of the bench on the frame's thread, registered with the DTM as a control the frame opened
    // registers itself; it prints and records every notice. One at a time.
    bool OpenBenchControl(const wchar_t* progId, const wchar_t* invokeId, bool lockDataSet);
    void CloseBenchControl();
    // Pumps the frame's thread until the condition holds; false, and a failure naming `what` it waited for, when
    // the bench's one limit (uibench::kWaitLimitMs) ran out first.
    bool WaitFor(const std::function<bool()>& condition, const std::wstring& what);

    // The run's own copy, with the callbacks progress, prepareDevice and whileOnline; what these
    // refer to must live as long as the run.
    ScenarioOptions options_;
    ScenarioResult result_;
    // The step that failures are added to. It is null after NotYet, and Fail then prints without
    // recording.
    ScenarioStep* step_ = nullptr;
    // Declared before the container, the channel and the bench control, so it is destroyed after
    // them; the container and the channel are given its address.
    FrameLog log_;
    FrameContainerPtr container_;
    // Set by Install and used without a trailing backslash: the paths of the later steps add their
    // own.
    std::wstring folder_;
    // Null until step 2 has created the object, and null again after step 10. Run tests it once,
    // after step 2, to decide whether the steps that need a DTM take place.
    comkit::ComPtr<IDtm> dtm_;
    ControlHost host_;
    bool instrumentsRegistered_ = false;
    // The frame's channel in its own apartment and the simulated Kavor device behind it.
    std::unique_ptr<SimDevice::CSimulatedHartDevice> device_;
    // Declared after device_, so this reference is dropped first: the channel works with a plain
    // pointer to the device.
    comkit::ComPtr<comkit::Object<CFrameCommunication>> channel_;
    // Set when the DTM accepted the channel and taken back when an online stage released the
    // communication itself. It lets the download run and tells step 10 whether there is a
    // communication to release.
    bool communicationSet_ = false;
    bool downloaded_ = false;
    // The exchanges the channel ended and those the device answered (the channel's thread counts them).
    std::atomic<unsigned> exchanges_{0};
    // Replies only. An exchange that ended in another way raises exchanges_ alone, so the
    // difference of the two is the number of unanswered exchanges.
    std::atomic<unsigned> answered_{0};
    bool onlineSteps_ = false;  // steps 7, 8 and the online half of 9 run
    // The bench's own control of steps 5, 7 and 8, while it is registered.
    std::unique_ptr<CBenchControl> benchControl_;
    // What the offline edit of step 5 wrote into the data set (empty when it did not).
    std::wstring editedTag_;
    std::wstring editedDescriptor_;
};

// Opens a step that runs. The flush comes before the title is printed, so that lines still waiting
// appear under the step that caused them.
void Runner::Begin(int number, const wchar_t* title)
{
    if (options_.progress) options_.progress();
    result_.steps.push_back(ScenarioStep{});
    // The pointer leads into result_.steps, so it is taken again after every push_back, which may
    // move the elements of a growing list.
    step_ = &result_.steps.back();
    step_->number = number;
    step_->title = title;
    step_->ran = true;
    Flush();
    if (options_.print) {
        std::printf("\n[%d] %ls\n", number, title);
        std::fflush(stdout);
    }
}

// Records a step that is left out, with the reason in `missing`. Its `ran` is not set here, and
// Failures and FailureLines pass over steps that did not run.
void Runner::NotYet(int number, const wchar_t* title, const wchar_t* missing)
{
    if (options_.progress) options_.progress();
    ScenarioStep step;
    step.number = number;
    step.title = title;
    step.missing = missing;
    result_.steps.push_back(step);
    step_ = nullptr;
    Flush();
    if (options_.print) {
        std::printf("\n[%d] %ls\n      not run: %ls\n", number, title, missing);
        std::fflush(stdout);
    }
}

// Adds the failure to the step even when printing is off, so a silent run reports the same
// failures. What reached the frame earlier is flushed first and stands above the line.
void Runner::Fail(const std::wstring& what)
{
    if (step_ != nullptr) step_->failures.push_back(what);
    Flush();
    if (options_.print) {
        std::printf("      FAILED: %ls\n", what.c_str());
        std::fflush(stdout);
    }
}

void Runner::Say(const std::wstring& text)
{
    Flush();
    if (options_.print) {
        std::printf("      %ls\n", text.c_str());
        std::fflush(stdout);
    }
}

void Runner::Flush()
{
    // The lines are taken out of the log before the test for printing, so they are consumed in a
    // silent run too. The entries that CountFrameCalls reads are a separate list and are not
    // touched by this.
    const std::vector<std::wstring> lines = log_.TakeLines();
    if (!options_.print || lines.empty()) return;
    for (const std::wstring& line : lines) std::printf("          %ls\n", line.c_str());
    std::fflush(stdout);
}

// Prints the call first and flushes afterwards, the other way round from Say and Fail, so that the
// effects of a call stand indented under it.
void Runner::Called(const std::wstring& line)
{
    if (options_.print) {
        std::printf("      %ls\n", line.c_str());
        std::fflush(stdout);
    }
    Flush();
}

// A call's line is printed before what the call caused; a failure's with its code and words.
bool Runner::Call(const wchar_t* text, HRESULT hr)
{
    // Success codes other than S_OK also pass as ok. A caller for whom S_FALSE is a failure has to
    // translate it first, as OpenBenchControl and LoadIntoSecondDtm do.
    if (FAILED(hr)) {
        Fail(std::wstring(text) + L": failed, " + DescribeFailure(hr));
        return false;
    }
    Called(std::wstring(text) + L": ok");
    return true;
}

bool Runner::FdtCall(const wchar_t* text, HRESULT hr, VARIANT_BOOL result)
{
    if (FAILED(hr)) {
        Fail(std::wstring(text) + L": failed, " + DescribeFailure(hr));
        return false;
    }
    // Compares with VARIANT_TRUE itself, which is -1: a method that answers 1 is reported as
    // FALSE.
    if (result != VARIANT_TRUE) {
        Fail(std::wstring(text) + L": answered FALSE");
        return false;
    }
    Called(std::wstring(text) + L": TRUE");
    return true;
}

void Runner::Check(bool condition, const std::wstring& what)
{
    if (condition)
        Say(what + L": yes");
    else
        Fail(what + L": no");
}

// Compares beginnings, so a prefix may stop at the method name or go on into the arguments:
// "IDtmEvents::OnUploadFinished" matches any outcome, and with ("upload-1", TRUE) added it matches
// one. A `from` at the end of the log gives 0.
size_t Runner::CountFrameCalls(const std::wstring& prefix, size_t from) const
{
    const std::vector<std::wstring> entries = log_.Entries();
    size_t count = 0;
    for (size_t i = from; i < entries.size(); ++i)
        if (entries[i].compare(0, prefix.size(), prefix) == 0) ++count;
    return count;
}

// Returns at once when the entry is already there, so a call that the DTM makes before its request
// returns is not missed, as long as `from` was noted before the request.
bool Runner::WaitForFrameCall(const std::wstring& prefix, size_t from)
{
    return WaitFor([&] { return CountFrameCalls(prefix, from) > 0; }, prefix);
}

// Registers what the run needs and goes on after a failure, so that one run names everything that
// is missing. A failure here still matters: Run then skips step 2, and no DTM is created.
void Runner::Install()
{
    Begin(1, L"Installation: the frame's type libraries, the frame-side satellite, Kavor.dll, KavorOffline.dll "
             L"and the instrument stand-ins");
    folder_ = FrameTypeLibraryFolderOfProcess();
    Call(L"RegisterFrameTypeLibraries", RegisterFrameTypeLibraries(folder_));
    // The frame marshals its interfaces between its threads from now on, before any DTM holds their libraries.
    HoldFrameTypeLibraries();
    struct Server {
        const wchar_t* file;
        bool wanted;
    } servers[] = {{L"CorlaneSatellite_01.dll", true},
                   {L"Kavor.dll", true},
                   {L"KavorOffline.dll", true},
                   {L"standin\\BenchInstruments.dll", options_.instruments}};
    for (const auto& server : servers) {
        if (!server.wanted) continue;
        const std::wstring path = folder_ + L"\\" + server.file;
        if (!FileExists(path)) {
            // The instrument stand-ins are bench equipment: without them the control shows its fallbacks.
            if (std::wstring(server.file).find(L"standin") != std::wstring::npos) {
                Say(std::wstring(L"regsvr32 ") + server.file + L": not built, the control shows its fallbacks");
                continue;
            }
            Fail(std::wstring(server.file) + L" is missing");
            continue;
        }
        // Zero is regsvr32's success; a positive exit code and the -1 for a program that did not
        // start both become E_FAIL for the report.
        const long code = RunRegsvr32(path);
        Call((std::wstring(L"regsvr32 ") + server.file).c_str(), code == 0 ? S_OK : E_FAIL);
        if (code == 0 && std::wstring(server.file).find(L"standin") != std::wstring::npos)
            instrumentsRegistered_ = true;
    }
    for (const wchar_t* file : {L"XML\\DTMSettings.xml", L"XML\\DTMInfo.xml", L"NLS\\Language.xml"})
        Check(FileExists(folder_ + L"\\" + file), std::wstring(file) + L" beside Kavor.dll");
    for (const wchar_t* progId : {L"Kavor.DTMCore", L"KavorOffline.UICtrl"})
        Check(IsProgIdRegistered(progId), std::wstring(progId) + L" registered");
}

// Leaves early when the container or the DTM cannot be created, since there is nothing to call
// then. Later refusals are recorded and the sequence goes on, so dtm_ may be set although this
// step has failed.
void Runner::CreateAndConfigure()
{
    Begin(2, L"The frame creates Kavor.DTMCore by its ProgID and configures it");
    HRESULT hr = CFrameContainer::Create(&log_, container_);
    if (!Call(L"the frame's side of the project node (container, events, dialogs, topology)", hr)) return;
    container_->Script().schemaPath = folder_ + L"\\FDTSchemas\\";

    hr = dtm_.CreateInstance(L"Kavor.DTMCore", nullptr, CLSCTX_INPROC_SERVER);
    if (!Call(L"CoCreateInstance(Kavor.DTMCore)", hr)) return;

    comkit::ComPtr<IPersistStreamInit> persist;
    // A DTM without the interface is reported as E_NOINTERFACE, so the null pointer is not used.
    Call(L"IPersistStreamInit::InitNew", dtm_.QueryInterface(&persist) == S_OK ? persist->InitNew() : E_NOINTERFACE);

    // Set back to FALSE before each call that follows. A method that returns S_OK without writing
    // its answer is then reported as FALSE and does not inherit the TRUE of the call before.
    VARIANT_BOOL result = VARIANT_FALSE;
    hr = dtm_->Environment(_bstr_t(kSystemTag), container_.Get(), &result);
    FdtCall(L"IDtm::Environment(DTM_1, the frame's container)", hr, result);

    const std::wstring deviceType = DeviceTypeOfBranding(folder_);
    if (deviceType.empty()) Fail(L"XML\\DTMInfo.xml names no device type");
    result = VARIANT_FALSE;
    hr = dtm_->InitNew(_bstr_t(deviceType.c_str()), &result);
    FdtCall(L"IDtm::InitNew with the device type of XML\\DTMInfo.xml", hr, result);

    result = VARIANT_FALSE;
    hr = dtm_->Config(_bstr_t(kPlanningEngineer), &result);
    FdtCall(L"IDtm::Config (planningEngineer)", hr, result);

    comkit::ComPtr<IDtmInformation> information;
    _bstr_t text;
    hr = dtm_.QueryInterface(&information);
    // The pattern of the calls through a second interface: the method is called when the query
    // succeeded, and hr otherwise keeps the query's failure, so one report covers both.
    if (SUCCEEDED(hr)) hr = information->GetInformation(text.GetAddress());
    if (Call(L"IDtmInformation::GetInformation", hr)) {
        const std::wstring document = text.length() ? static_cast<const wchar_t*>(text) : L"";
        Check(document.find(L"KAVOR-HART") != std::wstring::npos, L"the information names the device type KAVOR-HART");
    }

    _bstr_t functions;
    hr = dtm_->GetFunctions(
        _bstr_t(L"<FDT xmlns='x-schema:FDTOperationPhaseSchema.xml' operationPhase='engineering'/>"),
        functions.GetAddress());
    if (Call(L"IDtm::GetFunctions (engineering)", hr)) {
        const std::wstring document = functions.length() ? static_cast<const wchar_t*>(functions) : L"";
        Check(document.find(L"functionId=\"2\"") != std::wstring::npos, L"the functions offer function 2");
    }

    // The frame hands the DTM its place in the project: the tag and the bus address.
    container_->AttachDtm(dtm_.Get());
    // The project data is set after AttachDtm, so the container already knows the DTM when this
    // call makes it call back into the frame.
    comkit::ComPtr<IDtmParameter> parameter;
    result = VARIANT_FALSE;
    hr = dtm_.QueryInterface(&parameter);
    if (SUCCEEDED(hr)) hr = parameter->SetParameters(_bstr_t(L""), _bstr_t(kProjectNode), &result);
    FdtCall(L"IDtmParameter::SetParameters (tag GAS-01, address 5)", hr, result);
}

// Builds the device and the channel, connects them, hands the channel to the DTM and runs one
// upload. If SetCommunication is refused, communicationSet_ stays false and step 6 is reported as
// not run. An upload that fails leaves it true, so the download is still tried.
void Runner::GoOnlineAndUpload()
{
    Begin(3, L"SetCommunication on the bench's channel, the simulated device answers; upload");
    // Made before the channel and kept in a member, because the channel goes on using it through
    // all later online steps.
    device_ = std::make_unique<SimDevice::CSimulatedHartDevice>(SimDevice::KavorTable());
    HRESULT hr = comkit::Object<CFrameCommunication>::Create(channel_);
    if (!Call(L"the frame's HART channel with the simulated Kavor device behind it", hr)) return;
    // The detector in the plant carries the tag the project gave it.
    device_->Set("tag", PackAscii(L"GAS-01  "));
    // Runs after the bench has set the tag, so a run may change the device as it likes, and before
    // the channel can reach it.
    if (options_.prepareDevice) options_.prepareDevice(*device_);
    channel_->SetLog(&log_);
    // The channel tells of every exchange once it ends, on its own thread.
    channel_->SetExchangeObserver([this](const HartExchange& exchange) {
        // Counted whether or not anything is printed, since the totals go into the result; the
        // note for the transcript is made in a printing run.
        ++exchanges_;
        if (exchange.outcome == HartExchange::Reply) ++answered_;
        if (options_.print) log_.Note(DescribeExchange(exchange));
    });
    channel_->SetDevice(device_.get());
    VARIANT_BOOL result = VARIANT_FALSE;
    hr = dtm_->SetCommunication(static_cast<IFdtCommunication*>(channel_.Get()), &result);
    communicationSet_ = FdtCall(L"IDtm::SetCommunication(the channel)", hr, result);
    if (!communicationSet_) return;

    comkit::ComPtr<IDtmOnlineParameter> online;
    // Noted before the request: the DTM may tell of the end while UploadRequest is still running,
    // and an index taken afterwards would miss that.
    const size_t before = log_.Entries().size();
    result = VARIANT_FALSE;
    hr = dtm_.QueryInterface(&online);
    if (SUCCEEDED(hr)) hr = online->UploadRequest(_bstr_t(L"upload-1"), _bstr_t(L""), &result);
    if (!FdtCall(L"IDtmOnlineParameter::UploadRequest(upload-1)", hr, result)) return;
    if (!WaitForFrameCall(L"IDtmEvents::OnUploadFinished", before)) return;
    // A run may expect the upload to fail. The event must then still come exactly once, with the
    // invoke id of this request and the answer FALSE.
    if (options_.uploadSucceeds)
        Check(CountFrameCalls(L"IDtmEvents::OnUploadFinished(\"upload-1\", TRUE)", before) == 1,
              L"the upload finished with success under its own invoke id");
    else
        Check(CountFrameCalls(L"IDtmEvents::OnUploadFinished(\"upload-1\", FALSE)", before) == 1,
              L"the upload finished without success under its own invoke id, as this run expects");
    // The data set is unlocked after the finished event.
    WaitFor([&] {
        // Goes on waiting while locks outnumber unlocks: two locks and one unlock wait on, two and
        // two end the wait. It also ends at once if the upload locked nothing.
        return CountFrameCalls(L"IFdtContainer::UnlockDataSet", before) >= CountFrameCalls(L"IFdtContainer::LockDataSet", before);
    }, L"the upload's UnlockDataSet");
    // The wait accepts too many unlocks as well, so equality is checked separately.
    Check(CountFrameCalls(L"IFdtContainer::UnlockDataSet", before) == CountFrameCalls(L"IFdtContainer::LockDataSet", before),
          L"the upload gave the data-set lock back");
    // A snapshot of the counters, which go on counting during the later steps. It is taken after
    // the unlock, when the exchanges of the upload are over.
    result_.uploadExchanges = exchanges_;
    result_.uploadAnswers = answered_;
    Say(L"the device answered " + std::to_wstring(result_.uploadAnswers) + L" of " +
        std::to_wstring(result_.uploadExchanges) + (result_.uploadExchanges == 1 ? L" transaction" : L" transactions"));
}

// Changes the device behind the DTM's back, then has the DTM write its data set. Because the
// device holds SPARE first, the expected tag can afterwards only have come from the download.
void Runner::Download()
{
    Begin(6, L"DownloadRequest until OnDownloadFinished; the simulated device holds the data set's tag and descriptor");
    // Meanwhile someone retagged the device on site: the download writes the data set's tag and descriptor back.
    device_->Set("tag", PackAscii(L"SPARE   "));
    // The texts are filled with blanks to the whole field, 8 characters for the tag and 16 for the
    // descriptor. HART's packed ASCII puts four characters into three bytes, which makes 6 and 12
    // bytes.
    device_->Set("descriptor", PackAscii(L"SPARE           "));
    Say(L"the bench retags the simulated device as if on site: tag and descriptor SPARE (the download is to write "
        L"the data set's back)");
    // The upload may have used the same command, so the check further down compares with this
    // count and not with zero.
    const uint32_t writesBefore = device_->Transactions(18);
    comkit::ComPtr<IDtmOnlineParameter> online;
    const size_t before = log_.Entries().size();
    VARIANT_BOOL result = VARIANT_FALSE;
    HRESULT hr = dtm_.QueryInterface(&online);
    if (SUCCEEDED(hr)) hr = online->DownloadRequest(_bstr_t(L"download-1"), _bstr_t(L""), &result);
    if (!FdtCall(L"IDtmOnlineParameter::DownloadRequest(download-1)", hr, result)) return;
    if (!WaitForFrameCall(L"IDtmEvents::OnDownloadFinished", before)) return;
    // Stays false unless the event came exactly once with this invoke id and TRUE. Steps 7 and 8
    // and the online document of step 9 depend on it.
    downloaded_ = CountFrameCalls(L"IDtmEvents::OnDownloadFinished(\"download-1\", TRUE)", before) == 1;
    if (options_.downloadSucceeds)
        Check(downloaded_, L"the download finished with success under its own invoke id");
    else
        Check(CountFrameCalls(L"IDtmEvents::OnDownloadFinished(\"download-1\", FALSE)", before) == 1,
              L"the download finished without success under its own invoke id, as this run expects");
    WaitFor([&] {
        return CountFrameCalls(L"IFdtContainer::UnlockDataSet", before) >= CountFrameCalls(L"IFdtContainer::LockDataSet", before);
    }, L"the download's UnlockDataSet");
    Check(CountFrameCalls(L"IFdtContainer::UnlockDataSet", before) == CountFrameCalls(L"IFdtContainer::LockDataSet", before),
          L"the download gave the data-set lock back");
    // Read from the simulated device itself and not asked of the DTM, so the result shows what
    // really arrived there. The filling blanks are cut off for the comparison.
    result_.deviceTag = TrimmedRight(UnpackAscii(device_->Get("tag")));
    result_.deviceDescriptor = TrimmedRight(UnpackAscii(device_->Get("descriptor")));
    // In a run that expects the failure, an unchanged SPARE proves that nothing was written, and
    // the checks for a successful write below do not apply.
    if (!options_.downloadSucceeds) {
        Check(result_.deviceTag == L"SPARE" && result_.deviceDescriptor == L"SPARE",
              L"the device was not changed: it still holds the tag and descriptor SPARE the bench set before the "
              L"download (it holds \"" +
                  result_.deviceTag + L"\", \"" + result_.deviceDescriptor + L"\")");
        return;
    }
    // A matching tag alone would not show how it got there; the higher count shows that command 18
    // was sent during this download.
    Check(device_->Transactions(18) > writesBefore, L"the device was written with command 18 (tag, descriptor, date)");
    // The tag the project gave, or the one the offline edit of step 5 applied; the descriptor of step 5.
    const std::wstring tag = editedTag_.empty() ? L"GAS-01" : editedTag_;
    // With the edit of step 5 taken this is GAS-12, otherwise the project's GAS-01. The descriptor
    // is compared only after a taken edit, because the bench knows no other value for it.
    Check(result_.deviceTag == tag, L"the device holds the tag " + tag + L" (it holds \"" + result_.deviceTag + L"\")");
    if (!editedDescriptor_.empty())
        Check(result_.deviceDescriptor == editedDescriptor_, L"the device holds the descriptor " + editedDescriptor_ +
                                                                  L" (it holds \"" + result_.deviceDescriptor + L"\")");
}

// Hands a run's own online steps the DTM, the device and the log as plain pointers, and the
// Runner's reporting as functions. These hold `this`, so the stage must not be kept beyond the
// call of whileOnline.
void Runner::RunOnlineStage()
{
    OnlineStage stage;
    stage.dtm = dtm_.Get();
    stage.device = device_.get();
    stage.log = &log_;
    stage.begin = [this](int number, const wchar_t* title) { Begin(number, title); };
    stage.check = [this](bool condition, const std::wstring& what) { Check(condition, what); };
    stage.say = [this](const std::wstring& text) { Say(text); };
    // Differs from Check in what a success prints: the line of the call first, then what it
    // caused.
    stage.called = [this](bool ok, const std::wstring& call) {
        if (!ok) {
            Fail(call + L": not as this run expects");
            return;
        }
        Called(call);
    };
    stage.notice = [this](long code, const std::wstring& text) { log_.Note(DescribeNotice(code, text)); };
    stage.waitFor = [this](const std::function<bool()>& condition, const std::wstring& what) {
        return WaitFor(condition, what);
    };
    options_.whileOnline(stage);
    // Without this, step 10 would release the communication a second time and wait for an event
    // that does not come again.
    if (stage.communicationReleased) communicationSet_ = false;
}

// Asks the DTM which control belongs to function 2, creates that control in a window and
// initialises it with the DTM. The control stays open until step 10, so the edit of step 5 happens
// while it is embedded and holds its lock.
void Runner::EmbedOfflineControl()
{
    Begin(4, L"The frame embeds the offline parameterisation (function 2) in its control host on this DTM");
    comkit::ComPtr<IDtmActiveXInformation> activeX;
    _bstr_t progId;
    HRESULT hr = dtm_.QueryInterface(&activeX);
    if (SUCCEEDED(hr)) hr = activeX->GetActiveXProgId(_bstr_t(kOfflineFunctionCall), progId.GetAddress());
    if (!Call(L"IDtmActiveXInformation::GetActiveXProgId(function 2)", hr)) return;
    result_.controlProgId = progId.length() ? static_cast<const wchar_t*>(progId) : L"";
    Say(L"ProgID: " + result_.controlProgId);
    Check(result_.controlProgId == L"KavorOffline.UICtrl", L"function 2 is KavorOffline.UICtrl");

    hr = host_.Create(result_.controlProgId.c_str(), 800, 560);
    if (!Call(L"the control host creates and activates the control in place", hr)) return;
    // Lets the control handle the messages of its creation before Init is called.
    host_.DispatchMessages();

    comkit::ComPtr<IDtmActiveXControl> control;
    hr = control.QueryFrom(host_.Control());
    if (!Call(L"IDtmActiveXControl of the control", hr)) return;
    // Lies before Init, because the control may ask for the lock while Init is still running.
    const size_t before = log_.Entries().size();
    VARIANT_BOOL result = VARIANT_FALSE;
    hr = control->Init(_bstr_t(L"offline-1"), _bstr_t(kOfflineFunctionCall), dtm_.Get(), &result);
    WaitFor([&] { return CountFrameCalls(L"IFdtContainer::LockDataSet", before) > 0; }, L"the control's LockDataSet");
    Check(CountFrameCalls(L"IFdtContainer::LockDataSet", before) == 1,
          L"the control registered with the data-set lock (one LockDataSet at the frame)");
    // What the control shows once what it was sent meanwhile is applied (the picture paints what is owed).
    host_.DispatchMessages();
    // Reports the hr and the result of Init above, which the waiting in between does not change.
    // Step 10 asks the control to prepare its release only when this is true.
    result_.controlInitialised = FdtCall(L"IDtmActiveXControl::Init(offline-1, function 2, the DTM)", hr, result);

    result_.picture = options_.picturePath.empty() ? folder_ + L"\\KavorDemo-offline-control.png" : options_.picturePath;
    if (WriteWindowPng(host_.Window(), result_.picture))
        Say(L"picture of the embedded control: " + HostPath(result_.picture));
    else {
        Fail(L"no picture of the embedded control");
        // An empty path tells the reader of the result that no picture was written.
        result_.picture.clear();
    }
}

// Registers a fresh control and keeps it in benchControl_, where the steps read its notices. After
// a success the caller must end with CloseBenchControl; after a failure the control is already
// gone.
bool Runner::OpenBenchControl(const wchar_t* progId, const wchar_t* invokeId, bool lockDataSet)
{
    benchControl_ = std::make_unique<CBenchControl>();
    benchControl_->OnNotice([this](long code, const std::wstring& text) {
        log_.Note(DescribeNotice(code, text));
        if (options_.verbose)
            log_.Note(L"control <- " + FormatCall(L"IUpdateUI::UpdateUI", {std::to_wstring(code), Quote(text.c_str())}));
    });
    const HRESULT hr = benchControl_->Register(dtm_.Get(), progId, invokeId, lockDataSet);
    const std::wstring call = std::wstring(L"IDTMBaseServices::RegisterActiveXControl(") + progId + L", " + invokeId +
                              (lockDataSet ? L", lock the data set)" : L", no lock)");
    // S_FALSE counts as a success code, so it is turned into the answer FALSE here; otherwise it
    // would pass as a registration.
    if (!FdtCall(call.c_str(), hr, hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE)) {
        CloseBenchControl();
        return false;
    }
    return true;
}

// Does nothing when no control is open. The unregistration is reported only if the control was
// registered, so a refused registration does not add a second failure.
void Runner::CloseBenchControl()
{
    if (benchControl_ == nullptr) return;
    // Asked before Unregister, which may change the answer.
    const bool registered = benchControl_->Registered();
    const HRESULT hr = benchControl_->Unregister();
    if (registered)
        FdtCall(L"IDTMBaseServices::UnregisterActiveXControl of the bench control", hr,
                hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
    // A notice still on its way reaches the control object, which the DTM may keep, and is not recorded any more.
    benchControl_->OnNotice(nullptr);
    benchControl_ = nullptr;
}

// The condition is evaluated many times, between messages, so it must be repeatable. Each turn
// flushes first, which prints the traffic as it arrives and not at the end of a long wait. Calls
// from other apartments come in through this pumping.
bool Runner::WaitFor(const std::function<bool()>& condition, const std::wstring& what)
{
    if (testkit::PumpUntil([&] {
            Flush();
            return condition();
        })) {
        // Prints what arrived between the last flush and the moment the condition became true.
        Flush();
        // What came is progress: the next wait has its whole limit before a watcher of the run's progress would
        // call the step overdue.
        if (options_.progress) options_.progress();
        return true;
    }
    Fail(L"waited " + std::to_wstring(uibench::kWaitLimitMs / 1000) + L" s for " + what);
    return false;
}

// Runs an edit session as a control would: begin, set two values, apply, send the navigation
// states, end. Once the control is open there is no early return, so the session's end and
// CloseBenchControl are reached whatever fails before them.
void Runner::EditOffline()
{
    Begin(5, L"A bench control edits the data set offline: tag and descriptor, apply, end");
    comkit::ComPtr<IParameterAccess> access;
    if (!Call(L"IParameterAccess of the DTM", dtm_.QueryInterface(&access))) return;
    const size_t before = log_.Entries().size();
    if (!OpenBenchControl(kOfflineProgId, L"bench-offline", true)) return;

    VARIANT_BOOL ok = VARIANT_FALSE;
    // The second argument selects the command: 0 begins, 2 applies, 16 sends the navigation states
    // and 1 ends. The first is the context, here 1 for the data set; step 7 uses 2 for the device.
    HRESULT hr = access->ManageEditSession(1, 0, _bstr_t(L""), &ok);
    FdtCall(L"IParameterAccess::ManageEditSession(context 1, begin)", hr, ok);
    struct Edit {
        long id;
        const wchar_t* name;
        const wchar_t* value;
    } edits[] = {{kTagId, L"tag", kEditedTag}, {kDescriptorId, L"descriptor", kEditedDescriptor}};
    // One refused value makes it false, but the loop goes on so that both answers are seen.
    bool taken = true;
    for (const Edit& edit : edits) {
        _bstr_t answer;
        hr = access->SetEngineeringValue(1, edit.id, _bstr_t(edit.value), answer.GetAddress());
        const std::wstring text = Wide(answer);
        const std::wstring call = L"IParameterAccess::SetEngineeringValue(context 1, " + std::to_wstring(edit.id) +
                                  L" " + edit.name + L", " + Quote(edit.value) + L")";
        if (!Call(call.c_str(), hr)) {
            taken = false;
            continue;
        }
        // A value can be refused although the call succeeds: the answer then carries the text of
        // the refusal, and an empty answer means that it was accepted.
        if (!text.empty()) {
            Fail(std::wstring(L"the ") + edit.name + L" was refused: " + text);
            taken = false;
        }
    }
    // Apply answers FALSE by design: the frame's events tell whether it took.
    ok = VARIANT_FALSE;
    hr = access->ManageEditSession(1, 2, _bstr_t(L""), &ok);
    Call(L"IParameterAccess::ManageEditSession(context 1, apply)", hr);
    // If the wait runs out, WaitFor and Check each add a failure line; Failures still counts one
    // failed step.
    Check(WaitForFrameCall(L"IFdtContainer::SaveRequest", before),
          L"the apply asked the frame to save the data set (SaveRequest)");
    // The embedded offline control saw the values come in as changes (its navigation states): the DTM sends it
    // the states of the applied data set, or it would ask its user about changes that are no longer there.
    ok = VARIANT_FALSE;
    // For this command the third argument carries a parameter id as text, here "2" for the tag.
    hr = access->ManageEditSession(1, 16, _bstr_t(std::to_wstring(kTagId).c_str()), &ok);
    Call(L"IParameterAccess::ManageEditSession(context 1, send the offline control its navigation states)", hr);
    Check(CountFrameCalls(L"IDtmEvents::OnParameterChanged", before) >= 1,
          L"the frame was told that the tag changed (OnParameterChanged)");
    comkit::ComPtr<IDtmParameter> parameter;
    _bstr_t parameters;
    hr = dtm_.QueryInterface(&parameter);
    if (SUCCEEDED(hr)) hr = parameter->GetParameters(_bstr_t(L""), parameters.GetAddress());
    if (Call(L"IDtmParameter::GetParameters", hr))
        Check(Wide(parameters).find(kEditedTag) != std::wstring::npos,
              std::wstring(L"the data set holds the tag ") + kEditedTag);
    // Steps 6, 9 and 11 expect the edited values only if both were accepted; otherwise the two
    // members stay empty and those steps fall back to GAS-01 or leave the comparison out.
    if (taken) {
        editedTag_ = kEditedTag;
        editedDescriptor_ = kEditedDescriptor;
    }

    ok = VARIANT_FALSE;
    hr = access->ManageEditSession(1, 1, _bstr_t(L""), &ok);
    FdtCall(L"IParameterAccess::ManageEditSession(context 1, end)", hr, ok);
    CloseBenchControl();
    // The embedded control took its lock in step 4, before `before` was noted, so the counts
    // concern this step alone and may be equal while that lock is still held.
    WaitFor([&] {
        return CountFrameCalls(L"IFdtContainer::UnlockDataSet", before) >= CountFrameCalls(L"IFdtContainer::LockDataSet", before);
    }, L"the bench control's UnlockDataSet");
    Check(CountFrameCalls(L"IFdtContainer::LockDataSet", before) == CountFrameCalls(L"IFdtContainer::UnlockDataSet", before),
          L"the bench control gave back what it locked of the data set");
}

// Sets the value in the online context, queues its write, and then watches the simulated device,
// because the write goes out after the call has returned.
void Runner::WriteOnline()
{
    Begin(7, L"A bench control writes alarm_hi_level into the device (online, context 2)");
    comkit::ComPtr<IParameterAccess> access;
    if (!Call(L"IParameterAccess of the DTM", dtm_.QueryInterface(&access))) return;
    if (!OpenBenchControl(kOnlineProgId, L"bench-online", false)) return;
    auto held = [this] {
        // Reads the first byte; -1 stands for a device without the value and cannot be mistaken
        // for a level of 0 to 255.
        const std::vector<uint8_t> value = device_->Get("alarm_hi_level");
        return value.empty() ? -1 : static_cast<int>(value[0]);
    };
    Say(L"the device holds alarm_hi_level " + std::to_wstring(held()));
    const uint32_t writesBefore = device_->Transactions(136);

    _bstr_t answer;
    HRESULT hr = access->SetEngineeringValue(2, kAlarmHiLevelId, _bstr_t(std::to_wstring(kWrittenAlarmHiLevel).c_str()),
                                             answer.GetAddress());
    // Call prints its report first; a text in the answer of a successful call then means that the
    // value was refused.
    if (Call((L"IParameterAccess::SetEngineeringValue(context 2, 18 alarm_hi_level, \"" +
              std::to_wstring(kWrittenAlarmHiLevel) + L"\")").c_str(),
             hr) &&
        answer.length() != 0)
        Fail(L"the value was refused: " + Wide(answer));
    VARIANT_BOOL queued = VARIANT_FALSE;
    hr = access->EnqueueEditSessionCommand(2, _bstr_t(L"bench-online"), kAlarmHiLevelId, VARIANT_FALSE, &queued);
    // Both conditions are needed: a device that already held 45 would meet the second without any
    // write, and command 136 could have written something else. The wait is skipped when the
    // command was not queued.
    if (FdtCall(L"IParameterAccess::EnqueueEditSessionCommand(context 2, 18, at the tail)", hr, queued) &&
        WaitFor([&] { return device_->Transactions(136) > writesBefore && held() == kWrittenAlarmHiLevel; },
                L"the write of alarm_hi_level (command 136) in the device")) {
        // Set only after the write was seen. Step 9 compares the online document with it if it is
        // not negative.
        result_.deviceAlarmHiLevel = held();
        Check(true, L"the device holds alarm_hi_level " + std::to_wstring(result_.deviceAlarmHiLevel) +
                        L" (written with command 136)");
    }
    CloseBenchControl();
}

// Starts the method, waits for its page, answers with OK and waits for its end. Every stage
// depends on the one before through the nested conditions, and the control is closed on each path.
void Runner::RunDeviceMethod()
{
    Begin(8, L"A bench control runs the device method do_gascheck and answers its start screen");
    comkit::ComPtr<IMethodInteraction> methods;
    if (!Call(L"IMethodInteraction of the DTM", dtm_.QueryInterface(&methods))) return;
    if (!OpenBenchControl(kOnlineProgId, L"bench-method", false)) return;
    // The counts are noted before StartMethod, because the first page may arrive while that call
    // is still running.
    const size_t pagesBefore = benchControl_->Count(kNoticeMethodPage);
    const size_t endsBefore = benchControl_->Count(kNoticeMethodEnded);
    const uint32_t sentBefore = device_->Transactions(195);

    VARIANT_BOOL done = VARIANT_FALSE;
    HRESULT hr = methods->StartMethod(_bstr_t(kOnlineProgId), _bstr_t(L"do_gascheck"), &done);
    if (FdtCall(L"IMethodInteraction::StartMethod(KavorOnline.UICtrl, do_gascheck)", hr, done) &&
        WaitFor([&] { return benchControl_->Count(kNoticeMethodPage) > pagesBefore; }, L"the method's start screen (5000)")) {
        // The user reads the start screen and presses OK.
        done = VARIANT_FALSE;
        hr = methods->SetMethodResponse(_bstr_t(CBenchControl::PageAnswer(L"ok").c_str()), &done);
        if (FdtCall(L"IMethodInteraction::SetMethodResponse(OK on the start screen)", hr, done) &&
            WaitFor([&] { return benchControl_->Count(kNoticeMethodEnded) > endsBefore; },
                    L"the method's end (5001)")) {
            result_.methodEnded = true;
            Say(L"the method ended (notice 5001 at the control that started it)");
            // Exactly one more than before: a second command 195 would mean that the gas check ran
            // twice for one answer.
            Check(device_->Transactions(195) == sentBefore + 1, L"the device ran the gas check (command 195) once");
        }
    }
    CloseBenchControl();
}

// Fetches both documents and looks into them for values the earlier steps left behind: the online
// one must show the device's level, the offline one the edited data set.
void Runner::RequestDocumentation()
{
    Begin(9, L"The frame asks for the documentation of the online and of the offline function");
    comkit::ComPtr<IDtmDocumentation> documentation;
    if (!Call(L"IDtmDocumentation of the DTM", dtm_.QueryInterface(&documentation))) return;
    struct Request {
        const wchar_t* call;
        const wchar_t* what;
        std::wstring* kept;
    } requests[] = {{kOnlineFunctionCall, L"function 3, online, with the device's values", &result_.onlineDocumentation},
                    {kOfflineFunctionCall, L"function 2, offline, the data set", &result_.offlineDocumentation}};
    for (const Request& request : requests) {
        // The request is recognised by where its text is to be kept. The online document reads the
        // device, so it is left out when steps 7 and 8 were not run.
        if (request.kept == &result_.onlineDocumentation && !onlineSteps_) {
            Say(L"the online documentation is left out with steps 7 and 8");
            continue;
        }
        _bstr_t text;
        const HRESULT hr = documentation->GetDocumentation(_bstr_t(request.call), text.GetAddress());
        if (!Call((std::wstring(L"IDtmDocumentation::GetDocumentation(") + request.what + L")").c_str(), hr)) continue;
        *request.kept = Wide(text);
        Say(L"a document of " + std::to_wstring(request.kept->size()) + L" characters" +
            (options_.verbose ? L": " + Quote(request.kept->c_str()) : std::wstring()));
        Check(request.kept->find(L"DTMDocumentationSchema") != std::wstring::npos, L"it is a DTMDocumentation document");
    }
    // A documented value: its label and the text shown.
    auto documents = [](const std::wstring& document, const std::wstring& label, const std::wstring& shown) {
        // Name and display must stand next to each other in this order: label Tag and value GAS-12
        // look for fdt:name="Tag" fdt:display="GAS-12". The closing quote keeps 45 from matching
        // 450.
        return document.find(L"fdt:name=\"" + label + L"\" fdt:display=\"" + shown + L"\"") != std::wstring::npos;
    };
    if (!result_.onlineDocumentation.empty() && result_.deviceAlarmHiLevel >= 0) {
        // The data set still holds the uploaded value: 45 comes from the device.
        const std::wstring level = std::to_wstring(result_.deviceAlarmHiLevel);
        Check(documents(result_.onlineDocumentation, L"Alarm hi level", level),
              L"the online documentation shows the device's alarm hi level " + level);
    }
    if (!editedTag_.empty()) {
        Check(documents(result_.offlineDocumentation, L"Tag", editedTag_) &&
                  documents(result_.offlineDocumentation, L"Descriptor", editedDescriptor_),
              L"the offline documentation shows the data set's tag " + editedTag_ + L" and descriptor " +
                  editedDescriptor_);
    }
}

// Takes the caller's own pointer and sets it to null, so the DTM is not used after its release.
// Other interfaces of the same DTM must be let go before, or they keep it alive.
void Runner::PrepareAndRelease(comkit::ComPtr<IDtm>& dtm, const wchar_t* which)
{
    // The prefix waited for below also begins OnPreparedToReleaseCommunication; counting from here
    // leaves out the one that came earlier in the step.
    const size_t before = log_.Entries().size();
    VARIANT_BOOL result = VARIANT_FALSE;
    const HRESULT hr = dtm->PrepareToRelease(&result);
    FdtCall((std::wstring(L"IDtm::PrepareToRelease of the ") + which).c_str(), hr, result);
    Check(WaitForFrameCall(L"IDtmEvents::OnPreparedToRelease", before), L"OnPreparedToRelease received");
    dtm = nullptr;
    Say(std::wstring(L"the frame releases the ") + which);
}

// Takes the run down in order: first the control that uses the DTM, then the communication, then
// the saving, last the DTM itself. After that it checks that nothing of the DTM calls into the
// frame any more.
void Runner::ReleaseFirstDtm()
{
    Begin(10, L"Release: the control, the data set saved, the DTM");
    // An embedded control that was never initialised is closed without PrepareToRelease, and no
    // unlock is expected of it.
    if (host_.Control() != nullptr) {
        comkit::ComPtr<IDtmActiveXControl> control;
        if (result_.controlInitialised && SUCCEEDED(control.QueryFrom(host_.Control()))) {
            const size_t before = log_.Entries().size();
            VARIANT_BOOL result = VARIANT_FALSE;
            const HRESULT hr = control->PrepareToRelease(&result);
            FdtCall(L"IDtmActiveXControl::PrepareToRelease", hr, result);
            WaitFor([&] { return CountFrameCalls(L"IFdtContainer::UnlockDataSet", before) > 0; },
                    L"the control's UnlockDataSet");
            Check(CountFrameCalls(L"IFdtContainer::UnlockDataSet", before) == 1,
                  L"the control gave the data-set lock back (one UnlockDataSet at the frame)");
        }
        host_.Destroy();
        Say(L"the control host closed the control");
    }
    // Counted from the start of the log, so it covers the locks of the whole run and not just of
    // this step.
    Check(CountFrameCalls(L"IFdtContainer::LockDataSet", 0) == CountFrameCalls(L"IFdtContainer::UnlockDataSet", 0),
          L"the data-set lock is balanced");

    if (communicationSet_) {
        const size_t before = log_.Entries().size();
        VARIANT_BOOL result = VARIANT_FALSE;
        HRESULT hr = dtm_->PrepareToReleaseCommunication(&result);
        FdtCall(L"IDtm::PrepareToReleaseCommunication", hr, result);
        Check(WaitForFrameCall(L"IDtmEvents::OnPreparedToReleaseCommunication", before),
              L"OnPreparedToReleaseCommunication received");
        result = VARIANT_FALSE;
        hr = dtm_->ReleaseCommunication(&result);
        FdtCall(L"IDtm::ReleaseCommunication", hr, result);
    }
    // The connection is closed: the frame's channel lets go of the DTM's events object, as a frame does (one that
    // kept it would hold up the DTM's release by the DTM's own time-outs).
    if (channel_ != nullptr) channel_->ForgetEvents();
    // Has to come while the DTM is still attached. AttachDtm(nullptr) then drops it from the
    // container, so that the release below is not held up there.
    Call(L"the frame saves the data set (IPersistStreamInit::Save)", container_->SaveDtm());
    container_->AttachDtm(nullptr);
    const size_t beforeRelease = log_.Entries().size();
    PrepareAndRelease(dtm_, L"DTM");
    // Counted from the signal itself: the frame may drop the DTM there, so nothing of it may follow.
    const std::vector<std::wstring> entries = log_.Entries();
    // The fallback when no signal is found: the entries so far count as before the release, so
    // only later ones are held against the DTM.
    result_.frameCallsAtPreparedToRelease = entries.size();
    // The 32 characters include the opening parenthesis, which keeps
    // OnPreparedToReleaseCommunication from matching. A signal at index 40 gives 41 calls up to
    // and with it; a log that ends at 43 then has 2 calls too many.
    for (size_t i = beforeRelease; i < entries.size(); ++i)
        if (entries[i].compare(0, 32, L"IDtmEvents::OnPreparedToRelease(") == 0) {
            result_.frameCallsAtPreparedToRelease = i + 1;
            break;
        }
    // Whatever the DTM still ran after its release has ended once Kavor.dll can be unloaded: no call of it can
    // come later.
    WaitFor([] { return KavorCanUnloadNow() == S_OK; }, L"the end of the released DTM (Kavor.dll's DllCanUnloadNow S_OK)");
    result_.frameCallsAfterRelease = log_.Entries().size() - result_.frameCallsAtPreparedToRelease;
    Check(result_.frameCallsAfterRelease == 0, L"no call into the frame after OnPreparedToRelease");
}

// Shows that the saved data set is complete by itself: a new DTM gets the stream in place of the
// InitNew calls of step 2, and must give back the tag, the address and the edited descriptor.
void Runner::LoadIntoSecondDtm()
{
    Begin(11, L"A second DTM loads the saved data set");
    comkit::ComPtr<IStream> stream = container_->DataSet();
    if (stream == nullptr) {
        Fail(L"the frame holds no saved data set");
        return;
    }
    // Load reads from the current position, which is not the beginning after a save.
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);

    comkit::ComPtr<IDtm> second;
    HRESULT hr = second.CreateInstance(L"Kavor.DTMCore", nullptr, CLSCTX_INPROC_SERVER);
    if (!Call(L"CoCreateInstance(Kavor.DTMCore)", hr)) return;
    comkit::ComPtr<IPersistStreamInit> persist;
    hr = second.QueryInterface(&persist);
    if (SUCCEEDED(hr)) hr = persist->Load(stream.Get());
    Call(L"IPersistStreamInit::Load(the saved data set)", hr);
    VARIANT_BOOL result = VARIANT_FALSE;
    hr = second->Environment(_bstr_t(kSystemTag), container_.Get(), &result);
    FdtCall(L"IDtm::Environment(DTM_1, the frame's container)", hr, result);
    result = VARIANT_FALSE;
    hr = second->Config(_bstr_t(kPlanningEngineer), &result);
    FdtCall(L"IDtm::Config (planningEngineer)", hr, result);

    comkit::ComPtr<IDtmParameter> parameter;
    _bstr_t text;
    hr = second.QueryInterface(&parameter);
    if (SUCCEEDED(hr)) hr = parameter->GetParameters(_bstr_t(L""), text.GetAddress());
    if (Call(L"IDtmParameter::GetParameters", hr)) {
        result_.loadedParameters = text.length() ? static_cast<const wchar_t*>(text) : L"";
        // The same expectation as in step 6: the edited tag if the edit was taken, otherwise the
        // project's.
        const std::wstring tag = editedTag_.empty() ? L"GAS-01" : editedTag_;
        Check(result_.loadedParameters.find(tag) != std::wstring::npos, L"the tag is " + tag);
        Check(result_.loadedParameters.find(L"slaveAddress=\"5\"") != std::wstring::npos, L"the address is 5");
        // The whole text is long, so it is printed only when this step already has a failure to
        // explain.
        if (!step_->failures.empty()) Say(L"parameters: " + result_.loadedParameters);
    }
    if (!editedDescriptor_.empty()) {
        // What a control shows of the descriptor in the loaded data set.
        comkit::ComPtr<IParameterAccess> access;
        long status = 0;
        _bstr_t description;
        hr = second.QueryInterface(&access);
        if (SUCCEEDED(hr)) hr = access->GetParameterDescription(1, kDescriptorId, &status, description.GetAddress());
        if (Call(L"IParameterAccess::GetParameterDescription(context 1, 155 descriptor)", hr)) {
            result_.loadedDescriptor = Wide(description);
            Check(result_.loadedDescriptor.find(editedDescriptor_) != std::wstring::npos,
                  L"the descriptor is " + editedDescriptor_);
            if (!step_->failures.empty()) Say(L"descriptor: " + result_.loadedDescriptor);
        }
    }
    // These references belong to the same DTM and would keep it alive past PrepareAndRelease, so
    // that Kavor.dll could not report that it is free.
    parameter = nullptr;
    persist = nullptr;
    PrepareAndRelease(second, L"second DTM");

    // The module is free once nothing of it runs any more (the DTMs' threads end shortly after their release).
    WaitFor([this] { return (result_.canUnloadNow = KavorCanUnloadNow()) == S_OK; },
            L"Kavor.dll's DllCanUnloadNow S_OK (the second DTM's end)");
    // Holds the answer of the last poll above. S_FALSE, the usual "still in use", is a success
    // code and must become E_FAIL to be reported as a failure.
    Call(L"Kavor.dll DllCanUnloadNow", result_.canUnloadNow == S_OK ? S_OK : E_FAIL);
}

void Runner::Uninstall()
{
    Begin(12, options_.uninstall        ? L"Uninstallation"
              : instrumentsRegistered_ ? L"The DTM stays registered; the bench's instrument stand-ins are unregistered"
                                       : L"The DTM stays registered");
    if (instrumentsRegistered_)
        Call(L"regsvr32 /u standin\\BenchInstruments.dll",
             RunRegsvr32(folder_ + L"\\standin\\BenchInstruments.dll", true) == 0 ? S_OK : E_FAIL);
    if (!options_.uninstall) {
        Say(L"Kavor.dll, KavorOffline.dll and the frame's satellite stay registered in this Wine prefix");
        return;
    }
    // The control's DLL goes before the DTM's, the reverse of the order in step 1.
    for (const wchar_t* file : {L"KavorOffline.dll", L"Kavor.dll"})
        Call((std::wstring(L"regsvr32 /u ") + file).c_str(),
             RunRegsvr32(folder_ + L"\\" + file, true) == 0 ? S_OK : E_FAIL);
}

ScenarioResult Runner::Run()
{
    if (options_.print) {
        std::printf("Kavor test bench: the frame application around the Kavor DTM\n");
        LoadTranscriptTexts(FrameTypeLibraryFolderOfProcess() + L"\\NLS\\Language.xml");
        ForgetReceivedValues();
    }
    Install();
    // Looks at step 1, the one step recorded so far. If it failed, step 2 does not appear in the
    // result at all.
    if (result_.steps.back().Ok()) CreateAndConfigure();
    // Noted once and not asked again, because step 10 sets dtm_ to null and step 11 still has to
    // run after it.
    const bool created = dtm_ != nullptr;
    if (created && options_.online)
        GoOnlineAndUpload();
    else
        NotYet(3, L"SetCommunication on the bench's channel, the simulated device answers; upload",
               L"left out (--offline)");
    if (created) EmbedOfflineControl();
    if (created) EditOffline();
    // The number of this step is higher than those of steps 4 and 5, which need no communication
    // and run in an offline run too; the edit of step 5 must be in the data set before it is
    // downloaded.
    if (communicationSet_)
        Download();
    else
        NotYet(6, L"Download to the simulated device", L"the communication of step 3");
    // A run with online steps of its own (a failure run) meets the device there first.
    onlineSteps_ = downloaded_ && !options_.whileOnline;
    if (onlineSteps_) {
        WriteOnline();
        RunDeviceMethod();
    } else {
        // The reason names the run's own steps first; without these, the cause is a download that
        // did not succeed or never ran.
        const wchar_t* why = options_.whileOnline ? L"left out (the run's own online steps)"
                                                  : L"a device that took the download of step 6";
        NotYet(7, L"An online write of alarm_hi_level", why);
        NotYet(8, L"The device method do_gascheck", why);
    }
    if (created) RequestDocumentation();
    // Comes after the documentation and before the release, so the DTM is still there and still
    // online, and a failure run cannot disturb the earlier steps.
    if (communicationSet_ && options_.whileOnline) RunOnlineStage();
    if (created) ReleaseFirstDtm();
    if (created) LoadIntoSecondDtm();
    Uninstall();
    Flush();
    if (options_.progress) options_.progress();
    // Copied before the container is dropped, so the result holds the calls of the steps and not
    // those of the clean-up.
    result_.frameLog = log_.Entries();
    container_ = nullptr;
    if (options_.print) {
        std::printf("\n%u calls into the frame, %u HART exchanges with the device\n",
                    static_cast<unsigned>(result_.frameLog.size()),
                    static_cast<unsigned>(CountFrameCalls(L"IFdtCommunication::TransactionRequest", 0)));
        std::fflush(stdout);
    }
    return result_;
}

}  // namespace

// Counts failed steps, not failures: three failures in step 6 and one in step 9 give 2. Steps that
// were not run do not count.
int ScenarioResult::Failures() const
{
    int count = 0;
    for (const auto& step : steps)
        if (step.ran && !step.failures.empty()) ++count;
    return count;
}

// Each line begins with a line break, so the text can be appended to a message as it is: "\n  [6]
// ...". It is empty when nothing failed.
std::wstring ScenarioResult::FailureLines() const
{
    std::wstring text;
    for (const ScenarioStep& step : steps)
        if (step.ran)
            for (const std::wstring& failure : step.failures)
                text += L"\n  [" + std::to_wstring(step.number) + L"] " + failure;
    return text;
}

// Finds steps that were not run too, so a caller has to look at `ran`; null means that the number
// was never recorded, as for step 2 after a failed installation. If a number occurs twice, the
// first one is returned. The pointer is valid as long as the result and its steps are unchanged.
const ScenarioStep* ScenarioResult::Step(int number) const
{
    for (const auto& step : steps)
        if (step.number == number) return &step;
    return nullptr;
}

std::wstring HostPath(const std::wstring& path)
{
    // Wine's own export: the Unix name of a DOS path, allocated on the process heap (absent on Windows).
    using UnixName = char*(CDECL*)(const wchar_t*);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto unixName = kernel ? reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                           : nullptr;
    char* name = unixName ? unixName(path.c_str()) : nullptr;
    if (name == nullptr) return path;
    // The length -1 makes the conversion include the terminator: "/tmp/a" measures 7, and the
    // string gets 6 characters.
    const int length = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring host(length > 0 ? static_cast<size_t>(length - 1) : 0, L'\0');
    if (length > 1) MultiByteToWideChar(CP_UTF8, 0, name, -1, &host[0], length);
    // The name was allocated for the caller, who has to free it; a name that could not be
    // converted gives back the path as it came.
    HeapFree(GetProcessHeap(), 0, name);
    return host.empty() ? path : host;
}

ScenarioResult RunDefaultScenario(const ScenarioOptions& options)
{
    // A Runner serves one run. What a run that was cut short still holds is released with it, in
    // the reverse order of its members.
    Runner runner(options);
    return runner.Run();
}

}  // namespace bench
