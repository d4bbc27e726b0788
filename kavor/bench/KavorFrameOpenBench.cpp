// The figure a user feels, by hand: a frame opening Kavor's offline user interface through COM, with Kavor.dll and
// KavorOffline.dll registered and created by ProgID as a frame does. One open: Kavor.DTMCore created, its
// IPersistStreamInit::InitNew, Environment, IDtm::InitNew with the device type Kavor, Config, GetFunctions,
// GetActiveXProgId of function 2, the control created by that ProgID and activated in place in a host window, its
// Init, and the host's loop run until every window of the control has drawn what it owes (the first view drawn:
// the loop ends when the queue holds nothing and no window owes a paint, with no time waited). Then the control's
// PrepareToRelease, the host destroyed, the DTM's PrepareToRelease (messages pumped until OnPreparedToRelease) and
// its release, untimed.
//
// Each open runs in a child process of the program (the first open in a process pays for loading the modules):
// per round and per bin folder the folder's Kavor.dll, KavorOffline.dll and satellite are registered and a child
// opens `opens` times. With a second bin folder (an older build copied aside, say) the two alternate round by round,
// so their figures come from one run on the same machine state. Printed per folder and step: the first open in a
// process (median, min, max over the rounds) and every later open (median, min, max), with the machine's load
// average at the start and the end when Wine can read it.
//
//   kavor_frame_open_bench.exe [rounds] [opens] [other bin folder]      (default 5 rounds, 10 opens)

#include <windows.h>
#include <objbase.h>
#include <ocidl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <comutil.h>

#include "ControlHost.h"
#include "testkit/ChildProgram.h"
#include "kavor/bench/KavorBench.h"

namespace {

using namespace kavorbench;

const wchar_t kOfflineFunctionCall[] =
    L"<FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" xmlns:func=\"x-schema:DTMFunctionsSchema.xml\" "
    L"xmlns:ops=\"x-schema:FDTOperationPhaseSchema.xml\"><FDTFunctionCall func:functionId=\"2\" "
    L"ops:operationPhase=\"engineering\"/></FDT>";
const wchar_t kEngineering[] = L"<FDT xmlns='x-schema:FDTOperationPhaseSchema.xml' operationPhase='engineering'/>";

enum Step {
    kCreate,
    kPersistInitNew,
    kEnvironment,
    kInitNew,
    kConfig,
    kGetFunctions,
    kGetActiveXProgId,
    kControlCreated,
    kControlInit,
    kFirstDrawn,
    kCreateEnvironmentInitNew,  // create + IPersistStreamInit::InitNew + Environment + IDtm::InitNew
    kOpen,                      // the whole open
    kSteps
};
const char* const kStepNames[kSteps] = {"create",
                                        "IPersistStreamInit::InitNew",
                                        "Environment",
                                        "IDtm::InitNew",
                                        "Config",
                                        "GetFunctions",
                                        "GetActiveXProgId",
                                        "control created + activated",
                                        "control's Init",
                                        "first view drawn",
                                        "create + Environment + InitNew",
                                        "open (all steps)"};

using Times = std::vector<double>;  // one figure per step, in milliseconds

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// The machine's load average as Wine shows the host's /proc (empty when it cannot).
std::string LoadAverage() {
    HANDLE file = ::CreateFileW(L"Z:\\proc\\loadavg", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    char buffer[128] = {};
    DWORD read = 0;
    ::ReadFile(file, buffer, sizeof(buffer) - 1, &read, nullptr);
    ::CloseHandle(file);
    std::string text(buffer, read);
    // The first three figures.
    std::istringstream in(text);
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// --- the child: opens in one process ----------------------------------------------------------------------------

// One open, timed step by step; false (said) when a step failed.
bool OpenOnce(bench::CFrameContainer* container, bench::FrameLog& log, Times& times) {
    times.assign(kSteps, 0.0);
    comkit::ComPtr<IDtm> dtm;
    const double start = Now();
    double t = start;
    auto lap = [&](Step step) {
        const double now = Now();
        times[step] = now - t;
        t = now;
    };
    auto fail = [](const char* what) {
        std::printf("failed: %s\n", what);
        return false;
    };
    CLSID clsid{};
    if (FAILED(::CLSIDFromProgID(L"Kavor.DTMCore", &clsid)) ||
        FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                                  reinterpret_cast<void**>(dtm.GetAddressOf()))))
        return fail("create Kavor.DTMCore");
    lap(kCreate);
    comkit::ComPtr<IPersistStreamInit> persist;
    dtm->QueryInterface(__uuidof(IPersistStreamInit), reinterpret_cast<void**>(persist.GetAddressOf()));
    if (persist == nullptr || persist->InitNew() != S_OK)
        return fail("IPersistStreamInit::InitNew");
    lap(kPersistInitNew);
    VARIANT_BOOL result = VARIANT_FALSE;
    dtm->Environment(_bstr_t(L"DTM_1"), container, &result);
    if (result != VARIANT_TRUE)
        return fail("Environment");
    lap(kEnvironment);
    result = VARIANT_FALSE;
    dtm->InitNew(_bstr_t(kDeviceType), &result);
    if (result != VARIANT_TRUE)
        return fail("IDtm::InitNew");
    lap(kInitNew);
    times[kCreateEnvironmentInitNew] = t - start;
    result = VARIANT_FALSE;
    dtm->Config(_bstr_t(kUserInformation), &result);
    if (result != VARIANT_TRUE)
        return fail("Config");
    lap(kConfig);
    _bstr_t functions;
    if (FAILED(dtm->GetFunctions(_bstr_t(kEngineering), functions.GetAddress())) || functions.length() == 0)
        return fail("GetFunctions");
    lap(kGetFunctions);
    comkit::ComPtr<IDtmActiveXInformation> activeX;
    _bstr_t progId;
    if (FAILED(activeX.QueryFrom(dtm.Get())) ||
        FAILED(activeX->GetActiveXProgId(_bstr_t(kOfflineFunctionCall), progId.GetAddress())) ||
        progId.length() == 0)
        return fail("GetActiveXProgId");
    lap(kGetActiveXProgId);

    bool ok = true;
    {
        bench::ControlHost host;
        if (FAILED(host.Create(static_cast<const wchar_t*>(progId), 800, 560)))
            return fail("the control created and activated in the host");
        lap(kControlCreated);
        comkit::ComPtr<IDtmActiveXControl> control;
        if (FAILED(control.QueryFrom(host.Control())))
            return fail("IDtmActiveXControl");
        result = VARIANT_FALSE;
        if (FAILED(control->Init(_bstr_t(L"offline-1"), _bstr_t(kOfflineFunctionCall), dtm.Get(), &result)) ||
            result != VARIANT_TRUE)
            ok = fail("the control's Init");
        lap(kControlInit);
        host.DispatchMessages();
        lap(kFirstDrawn);
        times[kOpen] = t - start;

        result = VARIANT_FALSE;
        control->PrepareToRelease(&result);
        control = nullptr;
        host.Destroy();
        host.DispatchMessages();
        if (!ReleaseAndWait(dtm, log, 30000))
            ok = fail("the DTM's release");
    }
    return ok;
}

int RunChild(int opens) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool ok = true;
    {
        bench::FrameLog log;
        bench::FrameContainerPtr container;
        bench::CFrameContainer::Create(&log, container);
        for (int i = 0; i < opens && ok; ++i) {
            Times times;
            ok = OpenOnce(container.Get(), log, times);
            if (!ok)
                break;
            std::printf("open");
            for (double ms : times)
                std::printf(" %.3f", ms);
            std::printf("\n");
            std::fflush(stdout);
        }
        container = nullptr;
    }
    ::CoUninitialize();
    return ok ? 0 : 1;
}

// --- the parent: rounds over the bin folders --------------------------------------------------------------------

bool RegisterFolder(const std::wstring& folder) {
    bench::RunRegsvr32(folder + L"\\CorlaneSatellite_01.dll");
    if (bench::RunRegsvr32(folder + L"\\Kavor.dll") != 0) {
        std::printf("%s\\Kavor.dll could not be registered\n", Narrow(folder).c_str());
        return false;
    }
    if (bench::RunRegsvr32(folder + L"\\KavorOffline.dll") != 0) {
        std::printf("%s\\KavorOffline.dll could not be registered\n", Narrow(folder).c_str());
        return false;
    }
    return true;
}

// Runs this program as a child that opens `opens` times; its "open" lines in order.
bool RunChildProcess(int opens, std::vector<Times>& out) {
    testkit::ProgramStart how;
    how.program = testkit::ThisProgram();
    how.arguments = L"--child " + std::to_wstring(opens);
    how.takeOutput = true;
    how.mustPrint = true;
    testkit::ChildProgram child(how);
    if (!child.Start() || !child.Finish())
        return false;
    const DWORD code = child.ExitCode();
    const std::string& text = child.Output();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("open ", 0) != 0) {
            if (!line.empty())
                std::printf("  child: %s\n", line.c_str());
            continue;
        }
        std::istringstream figures(line.substr(5));
        Times times;
        double ms = 0;
        while (figures >> ms)
            times.push_back(ms);
        if (times.size() == kSteps)
            out.push_back(times);
    }
    return code == 0;
}

struct Summary {
    double median = 0, min = 0, max = 0;
};

Summary Summarise(std::vector<double> values) {
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

struct FolderFigures {
    std::vector<Times> first;  // the first open of each child
    std::vector<Times> later;  // every later open
};

void PrintFigures(const std::wstring& folder, const FolderFigures& figures) {
    std::printf("\n%s: %zu first opens, %zu later opens (ms: median [min .. max])\n", Narrow(folder).c_str(),
                figures.first.size(), figures.later.size());
    std::printf("  %-32s %-28s %-28s\n", "step", "first open in a process", "later opens");
    for (int step = 0; step < kSteps; ++step) {
        std::vector<double> first, later;
        for (const Times& t : figures.first)
            first.push_back(t[step]);
        for (const Times& t : figures.later)
            later.push_back(t[step]);
        const Summary f = Summarise(first), l = Summarise(later);
        char a[64], b[64];
        std::snprintf(a, sizeof a, "%7.1f [%6.1f .. %6.1f]", f.median, f.min, f.max);
        std::snprintf(b, sizeof b, "%7.1f [%6.1f .. %6.1f]", l.median, l.min, l.max);
        std::printf("  %-32s %-28s %-28s\n", kStepNames[step], a, b);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(std::atoi(argv[2]));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int opens = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
    std::vector<std::wstring> folders{FrameTypeLibraryFolderOfProcess()};
    if (argc > 3) {
        const std::string other(argv[3]);
        folders.emplace_back(other.begin(), other.end());
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess());
    // The instruments the offline view embeds, as the frame's installation provides them.
    bench::RunRegsvr32(FrameTypeLibraryFolderOfProcess() + L"\\standin\\BenchInstruments.dll");
    std::printf("Opening Kavor's offline user interface: %d rounds of %d opens per process, load %s\n", rounds, opens,
                LoadAverage().c_str());
    std::map<std::wstring, FolderFigures> figures;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        for (const std::wstring& folder : folders) {
            if (!RegisterFolder(folder)) {
                ok = false;
                break;
            }
            std::vector<Times> times;
            if (!RunChildProcess(opens, times) || times.empty()) {
                std::printf("the opens with %s failed\n", Narrow(folder).c_str());
                ok = false;
                break;
            }
            FolderFigures& f = figures[folder];
            f.first.push_back(times.front());
            f.later.insert(f.later.end(), times.begin() + 1, times.end());
            std::printf("round %d, %s: first open %.1f ms, load %s\n", round + 1, Narrow(folder).c_str(),
                        times.front()[kOpen], LoadAverage().c_str());
            std::fflush(stdout);
        }
    }
    for (const std::wstring& folder : folders)
        PrintFigures(folder, figures[folder]);
    std::printf("\nload at the end %s\n", LoadAverage().c_str());
    // This build's DLLs stay registered.
    if (folders.size() > 1)
        RegisterFolder(folders.front());
    ::CoUninitialize();
    return ok ? 0 : 1;
}
