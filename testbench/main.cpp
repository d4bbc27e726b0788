// The Kavor test bench: plays the FDT frame application around the DTM and prints each step.
//
// The default scenario sets the machine up as a frame installation would (the frame's type libraries, the DTM's
// COM servers), then creates the frame side of one project node and walks the DTM through its life with it.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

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

        Step(L"Frame looks for the DTM by its ProgID Kavor.DTMCore");
        if (!bench::IsProgIdRegistered(L"Kavor.DTMCore")) {
            std::printf("      Kavor.DTMCore is not installed: this build has no DTM object yet.\n");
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
