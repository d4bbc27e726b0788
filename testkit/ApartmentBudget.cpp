/*
 * Puts a counting function in front of combase's call that opens an RPC endpoint. WatchApartments
 * finds the import slot, prepares the lock and the saved pointer, and only then swaps the slot.
 * From there each call through the slot passes CountingUseProtseqEp, which records new endpoint
 * names under g_lock and forwards to the saved function, or ends the process when the table is
 * full. A non-null g_original marks the watch as in place, and the lock may be used only then.
 */
#include "ApartmentBudget.h"

#include <rpc.h>

#include <cstdio>
#include <cwchar>

#include "Watchdog.h"

namespace testkit {

namespace {

using UseProtseqEp = RPC_STATUS(RPC_ENTRY*)(RPC_WSTR, unsigned int, RPC_WSTR, void*);

// The endpoints opened so far. Fixed storage: the call comes with COM's locks held, and nothing here allocates.
const size_t kEndpointChars = 96;
CRITICAL_SECTION g_lock;
wchar_t g_endpoints[kWineApartmentBudget][kEndpointChars];
unsigned g_count = 0;
UseProtseqEp g_original = nullptr;
const Watchdog* g_watchdog = nullptr;

bool RunsUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The slot of combase's import table that holds the function, or null.
void** ImportSlot(HMODULE module, const char* dll, FARPROC function) {
    BYTE* const base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return nullptr;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (::lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0)
            continue;
        // The loader has put the resolved addresses in FirstThunk, so a slot is found by comparing
        // addresses, not names; a zero slot ends the table.
        for (auto* slot = reinterpret_cast<ULONG_PTR*>(base + entry->FirstThunk); *slot != 0; ++slot)
            if (*slot == reinterpret_cast<ULONG_PTR>(function))
                return reinterpret_cast<void**>(slot);
    }
    return nullptr;
}

// Called with g_lock held, so g_count stands still while the text is made.
[[noreturn]] void EndAtTheBudget() {
    char phase[512] = "(no watchdog)";
    if (g_watchdog != nullptr)
        g_watchdog->CopyPhase(phase, sizeof(phase));
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "\n[ APARTMENTS ] %s: one more apartment of this process exports COM interfaces, after %u; Wine "
                  "serves %u in a process's life (its budget of exporting apartments) and hangs the next export for "
                  "ever: the program ends.\n",
                  phase, g_count, kWineApartmentBudget);
    WriteToBothStreams(text);
    ::TerminateProcess(::GetCurrentProcess(), kApartmentBudgetExitCode);
    for (;;)
        ::Sleep(INFINITE);
}

RPC_STATUS RPC_ENTRY CountingUseProtseqEp(RPC_WSTR protseq, unsigned int maxCalls, RPC_WSTR endpoint,
                                          void* security) {
    const wchar_t* name = reinterpret_cast<const wchar_t*>(endpoint);
    ::EnterCriticalSection(&g_lock);
    bool known = false;
    // Names count as equal when their first 95 characters agree; a null name matches nothing and
    // counts as new each time.
    for (unsigned i = 0; i < g_count && !known && name != nullptr; ++i)
        known = std::wcsncmp(g_endpoints[i], name, kEndpointChars - 1) == 0;
    if (!known) {
        // The 63rd endpoint goes to index 62 and makes the count 63; the 64th stops here, before a
        // write past the array and before the real call.
        if (g_count == kWineApartmentBudget)
            EndAtTheBudget();
        // At most 95 characters are copied, so the zero last element of the static array still
        // ends the text.
        if (name != nullptr)
            std::wcsncpy(g_endpoints[g_count], name, kEndpointChars - 1);
        ++g_count;
    }
    ::LeaveCriticalSection(&g_lock);
    // Forwarded outside the lock; the endpoint stays counted whatever this call returns.
    return g_original(protseq, maxCalls, endpoint, security);
}

}  // namespace

bool WatchApartments(const Watchdog* watchdog) {
    // A repeated call changes nothing, the watchdog included, and answers true if the watch is in
    // place.
    if (g_original != nullptr || !RunsUnderWine())
        return g_original != nullptr;
    HMODULE combase = ::LoadLibraryW(L"combase.dll");
    HMODULE rpcrt4 = ::LoadLibraryW(L"rpcrt4.dll");
    if (combase == nullptr || rpcrt4 == nullptr)
        return false;
    const FARPROC original = ::GetProcAddress(rpcrt4, "RpcServerUseProtseqEpW");
    void** slot = original != nullptr ? ImportSlot(combase, "rpcrt4.dll", original) : nullptr;
    DWORD protection = 0;
    if (slot == nullptr || !::VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection))
        return false;
    ::InitializeCriticalSection(&g_lock);
    g_watchdog = watchdog;
    // Set before the slot changes, because another thread may enter the replacement at once.
    g_original = reinterpret_cast<UseProtseqEp>(reinterpret_cast<void*>(original));
    *slot = reinterpret_cast<void*>(&CountingUseProtseqEp);
    ::VirtualProtect(slot, sizeof(*slot), protection, &protection);
    return true;
}

bool ApartmentsWatched() { return g_original != nullptr; }

unsigned ExportingApartments() {
    if (g_original == nullptr)
        return 0;
    ::EnterCriticalSection(&g_lock);
    const unsigned count = g_count;
    ::LeaveCriticalSection(&g_lock);
    return count;
}

}  // namespace testkit
