// The Kavor test bench: plays the FDT frame application around the DTM and prints each step.
//
// The default scenario sets the machine up as a frame installation would (the frame's type libraries, the DTM's
// COM servers), then creates the frame side of one project node and walks the DTM through its life with it.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

#include <comutil.h>

#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Registration.h"

namespace {

int g_step = 0;

void Step(const wchar_t* text)
{
    std::printf("[%d] %ls\n", ++g_step, text);
    std::fflush(stdout);
}

void Result(const wchar_t* text, HRESULT hr)
{
    std::printf("      %ls: %s (0x%08lX)\n", text, SUCCEEDED(hr) ? "ok" : "FAILED", static_cast<unsigned long>(hr));
    std::fflush(stdout);
}

struct WorkerCall {
    DWORD cookie;
    HRESULT result;
};

DWORD WINAPI WorkerThread(void* p)
{
    auto* w = static_cast<WorkerCall*>(p);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IGlobalInterfaceTable* table = nullptr;
    w->result = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&table));
    if (SUCCEEDED(w->result)) {
        IFdtContainer* remote = nullptr;
        w->result = table->GetInterfaceFromGlobal(w->cookie, IID_IFdtContainer, reinterpret_cast<void**>(&remote));
        if (SUCCEEDED(w->result)) {
            BSTR path = nullptr;
            w->result = remote->GetXMLSchemaPath(&path);
            SysFreeString(path);
            remote->Release();
        }
        table->Release();
    }
    CoUninitialize();
    return 0;
}

// Calls the frame container from a second apartment, as the DTM's worker threads do: the interface travels through
// the global interface table and the call comes back to the frame's thread through the type-library marshaller.
HRESULT CallContainerFromWorker(IFdtContainer* container)
{
    IGlobalInterfaceTable* git = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&git));
    if (FAILED(hr)) return hr;
    DWORD cookie = 0;
    hr = git->RegisterInterfaceInGlobal(container, IID_IFdtContainer, &cookie);
    if (FAILED(hr)) {
        git->Release();
        return hr;
    }
    WorkerCall work{cookie, E_FAIL};
    HANDLE thread = CreateThread(nullptr, 0, &WorkerThread, &work, 0, nullptr);
    // The frame's thread keeps its messages flowing while the worker's call is marshalled into it.
    bench::PumpMessagesUntil(thread, INFINITE);
    CloseHandle(thread);
    git->RevokeInterfaceFromGlobal(cookie);
    git->Release();
    return work.result;
}

void Pump(DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(1);
    } while (GetTickCount() - start < milliseconds);
}

// Reports an FDT call with its boolean answer; false when the call failed or answered FALSE.
bool FdtResult(const wchar_t* text, HRESULT hr, VARIANT_BOOL result)
{
    std::printf("      %ls: %s (0x%08lX, %s)\n", text, SUCCEEDED(hr) && result == VARIANT_TRUE ? "ok" : "FAILED",
                static_cast<unsigned long>(hr), result == VARIANT_TRUE ? "TRUE" : "FALSE");
    std::fflush(stdout);
    return SUCCEEDED(hr) && result == VARIANT_TRUE;
}

// The offline life of one Kavor DTM: created by ProgID, a new data set, the device type, the user, the
// functions, a parameter document of the frame, the saved data set, and the release. The number of failed steps.
int RunOfflineLifeCycle(bench::CFrameContainer* container, bench::FrameLog& log)
{
    int failures = 0;
    CLSID clsid = GUID_NULL;
    IDtm* dtm = nullptr;
    HRESULT hr = CLSIDFromProgID(L"Kavor.DTMCore", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDtm, reinterpret_cast<void**>(&dtm));
    Result(L"CoCreateInstance(Kavor.DTMCore)", hr);
    if (FAILED(hr)) return 1;

    IPersistStreamInit* persist = nullptr;
    IDtmParameter* parameter = nullptr;
    dtm->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
    dtm->QueryInterface(IID_IDtmParameter, reinterpret_cast<void**>(&parameter));
    VARIANT_BOOL result = VARIANT_FALSE;

    Step(L"IPersistStreamInit::InitNew: a new data set");
    hr = persist != nullptr ? persist->InitNew() : E_NOINTERFACE;
    Result(L"IPersistStreamInit::InitNew", hr);
    if (FAILED(hr)) ++failures;

    Step(L"IDtm::Environment: the DTM's system tag and the frame's container");
    hr = dtm->Environment(_bstr_t(L"DTM_1"), container, &result);
    if (!FdtResult(L"IDtm::Environment", hr, result)) ++failures;

    Step(L"IDtm::InitNew with the device type Kavor");
    hr = dtm->InitNew(_bstr_t(L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" "
                              L"dtmDevTypeID=\"KAVOR-HART\"><fdt:VersionInformation name=\"Kavor\" vendor=\"Strevix\" "
                              L"version=\"1.0.1.296\" date=\"2013-01-01\"/></fdt:DtmDeviceType>"),
                      &result);
    if (!FdtResult(L"IDtm::InitNew", hr, result)) ++failures;

    Step(L"IDtm::Config with the user (planning engineer)");
    hr = dtm->Config(_bstr_t(L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" "
                             L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><UserInformation userLevel=\"planningEngineer\" "
                             L"name=\"Bench\" administrator=\"0\" oemService=\"0\"/></FDT>"),
                     &result);
    if (!FdtResult(L"IDtm::Config", hr, result)) ++failures;

    Step(L"IDtm::GetFunctions (engineering)");
    BSTR text = nullptr;
    hr = dtm->GetFunctions(_bstr_t(L"<FDT xmlns='x-schema:FDTOperationPhaseSchema.xml' operationPhase='engineering'/>"),
                           &text);
    Result(L"IDtm::GetFunctions", hr);
    std::printf("      %u characters\n", text != nullptr ? SysStringLen(text) : 0u);
    SysFreeString(text);

    Step(L"IDtmParameter::SetParameters: the frame gives the tag GAS-01 and the address 5");
    container->AttachDtm(dtm);
    hr = parameter != nullptr
             ? parameter->SetParameters(_bstr_t(L""),
                                        _bstr_t(L"<FDT xmlns=\"x-schema:DTMParameterSchema.xml\" "
                                                L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmDevice fdt:tag=\"GAS-01\">"
                                                L"<BusInformation><SlaveAddress slaveAddress=\"5\"/></BusInformation>"
                                                L"</DtmDevice></FDT>"),
                                        &result)
             : E_NOINTERFACE;
    if (!FdtResult(L"IDtmParameter::SetParameters", hr, result)) ++failures;

    Step(L"IDtmParameter::GetParameters");
    text = nullptr;
    hr = parameter != nullptr ? parameter->GetParameters(_bstr_t(L""), &text) : E_NOINTERFACE;
    Result(L"IDtmParameter::GetParameters", hr);
    const std::wstring document = text != nullptr ? text : L"";
    SysFreeString(text);
    const bool carries = document.find(L"GAS-01") != std::wstring::npos;
    std::printf("      the document carries the tag GAS-01: %s\n", carries ? "yes" : "no");
    if (!carries) ++failures;

    Step(L"Frame saves the data set (IPersistStreamInit::Save)");
    hr = container->SaveDtm();
    Result(L"IPersistStreamInit::Save", hr);
    if (FAILED(hr)) ++failures;
    container->AttachDtm(nullptr);

    Step(L"IDtm::PrepareToRelease, then the frame's messages until OnPreparedToRelease");
    hr = dtm->PrepareToRelease(&result);
    if (!FdtResult(L"IDtm::PrepareToRelease", hr, result)) ++failures;
    const DWORD start = GetTickCount();
    while (log.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty() && GetTickCount() - start < 5000)
        Pump(10);
    const bool released = !log.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty();
    std::printf("      OnPreparedToRelease: %s\n", released ? "received" : "MISSING");
    if (!released) ++failures;

    Step(L"Frame releases the DTM");
    if (parameter != nullptr) parameter->Release();
    if (persist != nullptr) persist->Release();
    dtm->Release();
    Pump(20);
    return failures;
}

int RunDefaultScenario()
{
    std::printf("Kavor test bench: the frame application around the Kavor DTM\n\n");

    Step(L"Frame thread enters a single-threaded apartment");
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Result(L"CoInitializeEx", hr);
    if (FAILED(hr)) return 1;

    int failures = 0;
    {
        // The frame's files are installed beside the bench, as the DTM's are beside their module.
        const std::wstring folder = FrameTypeLibraryFolderOfProcess();

        Step(L"Frame installation: register the FDT and satellite type libraries");
        hr = RegisterFrameTypeLibraries(folder);
        Result(L"RegisterFrameTypeLibraries", hr);
        if (FAILED(hr)) ++failures;

        Step(L"Frame creates its side of a project node: container, events, dialogs, topology");
        bench::FrameLog log;
        log.SetEcho(true);
        bench::FrameContainerPtr container;
        hr = bench::CFrameContainer::Create(&log, container);
        Result(L"frame container", hr);
        if (FAILED(hr)) return 1;
        container->Script().schemaPath = folder + L"\\FDTSchemas\\";

        Step(L"A DTM worker thread calls the frame through the global interface table");
        hr = CallContainerFromWorker(container.Get());
        Result(L"IFdtContainer::GetXMLSchemaPath from another apartment", hr);
        if (FAILED(hr)) ++failures;

        Step(L"DTM installation: register the frame-side satellite and Kavor.dll");
        bench::RunRegsvr32(folder + L"\\CorlaneSatellite_01.dll");
        const long registered = bench::RunRegsvr32(folder + L"\\Kavor.dll");
        Result(L"regsvr32 Kavor.dll", registered == 0 ? S_OK : E_FAIL);
        if (registered != 0) ++failures;

        Step(L"Frame looks for the DTM by its ProgID Kavor.DTMCore");
        if (!bench::IsProgIdRegistered(L"Kavor.DTMCore")) {
            std::printf("      Kavor.DTMCore is not installed.\n");
            ++failures;
        } else {
            failures += RunOfflineLifeCycle(container.Get(), log);
        }

        std::printf("\nFrame log (%u calls from the DTM side)\n", static_cast<unsigned>(log.Entries().size()));
    }
    CoUninitialize();
    std::printf("\nScenario %s\n", failures ? "FAILED" : "finished");
    return failures ? 1 : 0;
}

}  // namespace

int main()
{
    return RunDefaultScenario();
}
