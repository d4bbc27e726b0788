#include "Registration.h"

#include <objbase.h>
#include <vector>

namespace bench {

long RunRegsvr32(const std::wstring& dllPath, bool unregister)
{
    std::wstring command = L"regsvr32.exe ";
    if (unregister) command += L"/u ";
    command += L"/s \"" + dllPath + L"\"";
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = static_cast<DWORD>(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

std::wstring ExecutableFolder()
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : folder.substr(0, slash);
}

bool IsProgIdRegistered(const wchar_t* progId)
{
    CLSID clsid;
    return SUCCEEDED(CLSIDFromProgID(progId, &clsid));
}

}  // namespace bench
