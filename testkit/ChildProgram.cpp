#include "ChildProgram.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <utility>

namespace testkit {
namespace {

const char* const kRetryLogVariable = "KAVOR_RETRY_LOG";

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text)
        narrow += c < 128 ? static_cast<char>(c) : '?';
    return narrow;
}

// The file name of a path.
std::wstring FileName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}


std::wstring NameOf(const std::wstring& entry) {
    // The drive entries of the environment ("=C:=C:\...") begin with '='.
    const size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals);
}

// This process's environment with the variables changed, as CreateProcess takes a Unicode one: its entries sorted
// by name, each ended with a null, the block with one more.
std::vector<wchar_t> ChildEnvironment(const std::vector<ChildVariable>& variables) {
    std::vector<std::wstring> entries;
    if (wchar_t* const block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            const std::wstring name = NameOf(entry);
            const bool changed = std::any_of(variables.begin(), variables.end(), [&](const ChildVariable& v) {
                return _wcsicmp(v.name, name.c_str()) == 0;
            });
            if (!changed)
                entries.push_back(entry);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const ChildVariable& v : variables)
        if (v.value != nullptr)
            entries.push_back(std::wstring(v.name) + L"=" + v.value);
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const std::wstring first = NameOf(a), second = NameOf(b);
        return CompareStringOrdinal(first.c_str(), static_cast<int>(first.size()), second.c_str(),
                                    static_cast<int>(second.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::vector<wchar_t> environment;
    for (const std::wstring& entry : entries) {
        environment.insert(environment.end(), entry.begin(), entry.end());
        environment.push_back(L'\0');
    }
    environment.push_back(L'\0');
    environment.push_back(L'\0');
    return environment;
}

// Says that a program is started once more: a line in this process's output, and one in the retry log the runner
// of the test programs keeps, when it keeps one. The run names the log by the machine's path, from the root, which
// Wine finds on the drive of the current folder: the build's bin folder, where the programs run.
void SayStartedAgain(const std::string& why) {
    std::printf("[ RETRY    ] %s; it runs once more.\n", why.c_str());
    std::fflush(stdout);
    char log[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(kRetryLogVariable, log, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    const HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string line = why + "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

std::wstring ThisProgram() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

bool WaitForEndWithoutLimit(HANDLE process, const std::function<void()>& takeOutput) {
    for (;;) {
        if (takeOutput)
            takeOutput();
        // A look now and then at the output, so that a full pipe never holds the program up.
        const DWORD woken = WaitForSingleObject(process, 20);
        if (woken == WAIT_OBJECT_0)
            return true;
        if (woken != WAIT_TIMEOUT)
            return false;
    }
}

namespace {
DefaultChildEndWait g_defaultEndWait = nullptr;
}  // namespace

void SetDefaultChildEndWait(DefaultChildEndWait wait) { g_defaultEndWait = wait; }

ChildProgram::ChildProgram(ProgramStart how) : how_(std::move(how)) {
    commandLine_ = L"\"" + how_.program + L"\"";
    if (!how_.arguments.empty())
        commandLine_ += L" " + how_.arguments;
    if (!how_.variables.empty())
        environment_ = ChildEnvironment(how_.variables);
    // The variables were the caller's texts: not kept beyond this.
    how_.variables.clear();
}

ChildProgram::~ChildProgram() {
    // A child the caller did not wait for does not outlive it.
    if (process_.hProcess != nullptr)
        TerminateProcess(process_.hProcess, 1);
    CloseProcess();
    ClosePipe();
}

BOOL ChildProgram::CreateChildProcess(wchar_t* commandLine, BOOL inheritHandles, void* environment,
                                      STARTUPINFOW* startup, PROCESS_INFORMATION* process) {
    return CreateProcessW(nullptr, commandLine, nullptr, nullptr, inheritHandles,
                          environment != nullptr ? CREATE_UNICODE_ENVIRONMENT : 0, environment, nullptr, startup,
                          process);
}

bool ChildProgram::StartOnce() {
    started_ = false;
    startError_ = 0;
    exitCode_ = STILL_ACTIVE;
    output_.clear();
    ClosePipe();
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    HANDLE writeEnd = nullptr;
    if (how_.takeOutput) {
        // Only the write end is ever inheritable, also for a program another thread starts meanwhile.
        if (!CreatePipe(&readEnd_, &writeEnd, nullptr, 1 << 20) ||
            !SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            startError_ = GetLastError();
            ClosePipe();
            if (writeEnd != nullptr)
                CloseHandle(writeEnd);
            return false;
        }
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
    }
    std::wstring commandLine = commandLine_;
    // The pipe's end is inherited by the child whatever the caller's choice for its other handles.
    const BOOL inherit = how_.inheritHandles || how_.takeOutput;
    started_ = CreateChildProcess(&commandLine[0], inherit, environment_.empty() ? nullptr : environment_.data(),
                                  &startup, &process_) != FALSE;
    if (!started_) {
        startError_ = GetLastError();
        process_ = {};
    }
    if (writeEnd != nullptr)
        CloseHandle(writeEnd);
    return started_;
}

void ChildProgram::StartAgain(const std::string& why) {
    ++startedAgain_;
    SayStartedAgain(Narrow(FileName(how_.program)) + " (a child of " + Narrow(FileName(ThisProgram())) + ") " + why +
                    ": Wine did not start it");
    StartOnce();
}

bool ChildProgram::Start() {
    if (process_.hProcess != nullptr)
        return true;  // started already, not finished yet
    if (StartOnce())
        return true;
    // The new process ended before its start was done.
    if (startError_ == ERROR_INTERNAL_ERROR && startedAgain_ == 0)
        StartAgain("did not start (error " + std::to_string(ERROR_INTERNAL_ERROR) + ")");
    return started_;
}

bool ChildProgram::StartAgainIfWineDidNotStartIt() {
    if (process_.hProcess == nullptr || WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0)
        return false;
    TakeOutput();
    if (!how_.mustPrint || !how_.takeOutput || !output_.empty() || startedAgain_ > 0)
        return false;
    DWORD exitCode = 1;
    GetExitCodeProcess(process_.hProcess, &exitCode);
    CloseProcess();
    StartAgain("ended at once (exit code " + std::to_string(exitCode) + ") without printing anything");
    return true;
}

bool ChildProgram::Finish(const ChildEndWait& given) {
    ChildEndWait wait = given;
    if (!wait) {
        if (const DefaultChildEndWait byDefault = g_defaultEndWait)
            wait = [this, byDefault](HANDLE process, const std::function<void()>& take) {
                return byDefault(*this, process, take);
            };
        else
            wait = WaitForEndWithoutLimit;
    }
    while (process_.hProcess != nullptr) {
        const bool ended = wait(process_.hProcess, [this] { TakeOutput(); });
        TakeOutput();
        if (!ended) {
            TerminateProcess(process_.hProcess, 1);
            CloseProcess();
            ClosePipe();
            return false;
        }
        if (StartAgainIfWineDidNotStartIt())
            continue;
        exitCode_ = 1;
        GetExitCodeProcess(process_.hProcess, &exitCode_);
        CloseProcess();
        ClosePipe();
        return true;
    }
    return false;
}

void ChildProgram::TakeOutput() {
    DWORD available = 0;
    while (readEnd_ != nullptr && PeekNamedPipe(readEnd_, nullptr, 0, nullptr, &available, nullptr) &&
           available > 0) {
        char buffer[4096];
        DWORD read = 0;
        if (!ReadFile(readEnd_, buffer, sizeof(buffer), &read, nullptr) || read == 0)
            break;
        output_.append(buffer, read);
    }
}

void ChildProgram::CloseProcess() {
    if (process_.hThread != nullptr)
        CloseHandle(process_.hThread);
    if (process_.hProcess != nullptr)
        CloseHandle(process_.hProcess);
    process_.hThread = nullptr;
    process_.hProcess = nullptr;
}

void ChildProgram::ClosePipe() {
    if (readEnd_ != nullptr)
        CloseHandle(readEnd_);
    readEnd_ = nullptr;
}

}  // namespace testkit
