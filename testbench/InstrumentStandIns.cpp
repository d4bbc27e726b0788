/*
 * Reaches a helper DLL through exports looked up by name, so with no module loaded the calls end
 * in E_FAIL, an empty list or no action. The constructor loads the DLL, Register and Unregister
 * run its COM entry points, and registered_ carries a success over to the destructor, which then
 * undoes it. The record of calls stays inside the DLL and is fetched as one text.
 */
#include "InstrumentStandIns.h"

namespace bench {

namespace {

std::wstring StandInPath()
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder = folder.substr(0, folder.find_last_of(L"\\/") + 1);
    return folder + L"standin\\BenchInstruments.dll";
}

template <class Fn>
Fn Export(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

}  // namespace

InstrumentStandIns::InstrumentStandIns() : module_(::LoadLibraryW(StandInPath().c_str())) {}

InstrumentStandIns::~InstrumentStandIns()
{
    if (registered_) Unregister();
    // The module stays loaded: COM may still hold it, and its record lives as long as the process.
}

HRESULT InstrumentStandIns::Register()
{
    auto registerServer = Export<HRESULT(WINAPI*)()>(module_, "DllRegisterServer");
    if (!registerServer) return E_FAIL;
    HRESULT hr = registerServer();
    if (SUCCEEDED(hr)) registered_ = true;
    return hr;
}

HRESULT InstrumentStandIns::Unregister()
{
    auto unregisterServer = Export<HRESULT(WINAPI*)()>(module_, "DllUnregisterServer");
    if (!unregisterServer) return E_FAIL;
    // Cleared before the call, so the destructor does not try a second time when this one fails.
    registered_ = false;
    return unregisterServer();
}

std::vector<std::wstring> InstrumentStandIns::Calls() const
{
    std::vector<std::wstring> calls;
    auto read = Export<UINT(WINAPI*)(wchar_t*, UINT)>(module_, "BenchInstrumentCalls");
    if (!read) return calls;
    std::wstring all(read(nullptr, 0) + 1, L'\0');
    read(&all[0], static_cast<UINT>(all.size()));
    size_t start = 0;
    // An entry ends at its newline: "a\nb\n" gives a and b, and the zeros left in the buffer are
    // dropped.
    for (size_t end; (end = all.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        calls.push_back(all.substr(start, end - start));
    return calls;
}

void InstrumentStandIns::ClearCalls()
{
    auto clear = Export<void(WINAPI*)()>(module_, "BenchInstrumentClearCalls");
    if (clear) clear();
}

void InstrumentStandIns::RefuseLedSetUp(bool refuse)
{
    auto set = Export<void(WINAPI*)(BOOL)>(module_, "BenchInstrumentRefuseLedSetUp");
    if (set) set(refuse ? TRUE : FALSE);
}

}  // namespace bench
