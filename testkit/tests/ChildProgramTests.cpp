// Starting a program the one way (testkit/ChildProgram.h): a program that Wine did not start, because the start was
// refused with ERROR_INTERNAL_ERROR or because it ended without printing anything where it must print, is started
// once more and says so; anything else stands. The program started is a probe that prints nothing in its first runs.

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ChildProbe.h"
#include "ChildProgram.h"
#include "ChildRun.h"
#include "Wait.h"

namespace {

// Refuses the first process creations with an error, as Wine does when the new process ended before its start was
// done; then creates them, and counts those that did create a process and those that Wine itself refused.
class RefusingChild : public testkit::ChildProgram {
public:
    RefusingChild(testkit::ProgramStart how, int refusals, DWORD error)
        : ChildProgram(std::move(how)), refusals_(refusals), error_(error) {}
    int creations = 0;
    int created = 0;
    int refusedByWine = 0;

protected:
    BOOL CreateChildProcess(wchar_t* commandLine, BOOL inheritHandles, void* environment, STARTUPINFOW* startup,
                            PROCESS_INFORMATION* process) override {
        ++creations;
        if (refusals_ > 0) {
            --refusals_;
            SetLastError(error_);
            return FALSE;
        }
        const BOOL done = ChildProgram::CreateChildProcess(commandLine, inheritHandles, environment, startup, process);
        if (done)
            ++created;
        else if (GetLastError() == ERROR_INTERNAL_ERROR)
            ++refusedByWine;
        return done;
    }

private:
    int refusals_;
    DWORD error_;
};

struct StartCase {
    const char* name;
    int refusals;     // process creations refused
    DWORD error;      // with this error
    int quietRuns;    // runs of the probe that print nothing
    int exitCode;     // of every run of the probe
    bool mustPrint;
    // What happens:
    bool started;
    DWORD startError;
    int creations;       // process creations asked for
    int runs;            // runs of the probe
    int startedAgain;    // starts once more, each said in the retry log
    const char* output;  // what it printed, as far as taken
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

const StartCase kStartCases[] = {
    {"refused once by Wine, then runs", 1, ERROR_INTERNAL_ERROR, 0, 0, true,
     true, 0, 2, 1, 1, "child probe run 1\r\n"},
    {"refused twice by Wine", 2, ERROR_INTERNAL_ERROR, 0, 0, true,
     false, ERROR_INTERNAL_ERROR, 2, 0, 1, ""},
    {"refused for another reason", 1, ERROR_ACCESS_DENIED, 0, 0, true,
     false, ERROR_ACCESS_DENIED, 1, 0, 0, ""},
    {"ends without printing, then prints", 0, 0, 1, 0, true,
     true, 0, 2, 2, 1, "child probe run 2\r\n"},
    {"ends without printing in both runs", 0, 0, 2, 3, true,
     true, 0, 2, 2, 1, ""},
    {"refused once, then ends without printing", 1, ERROR_INTERNAL_ERROR, 1, 3, true,
     true, 0, 2, 1, 1, ""},
    {"prints nothing and need not print", 0, 0, 1, 0, false,
     true, 0, 1, 1, 0, ""},
    {"prints and fails", 0, 0, 0, 3, true,
     true, 0, 1, 1, 0, "child probe run 1\r\n"},
};

class ChildProgramStart : public ::testing::TestWithParam<StartCase> {
protected:
    void SetUp() override {
        counts_ = ChildProbeCountFile(L"child-program");
        log_ = counts_.substr(0, counts_.size() - 6) + L".retries";
        DeleteFileW(counts_.c_str());
        DeleteFileW(log_.c_str());
        // The retries of this test go to a log of its own, not to the run's. Its path is given as the run gives
        // it, the machine's, where Wine tells it.
        wchar_t saved[MAX_PATH] = {};
        hadLog_ = GetEnvironmentVariableW(kLog, saved, MAX_PATH) > 0;
        savedLog_ = saved;
        SetEnvironmentVariableW(kLog, log_.c_str());
        using UnixName = char*(CDECL*)(const wchar_t*);
        const auto unixName = reinterpret_cast<UnixName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        if (unixName != nullptr) {
            // Named before the file exists: Wine names a file to come in a folder that exists.
            if (char* name = unixName(log_.c_str())) {
                SetEnvironmentVariableA("KAVOR_RETRY_LOG", name);
                HeapFree(GetProcessHeap(), 0, name);
            }
        }
    }
    void TearDown() override {
        SetEnvironmentVariableW(kLog, hadLog_ ? savedLog_.c_str() : nullptr);
        DeleteFileW(counts_.c_str());
        DeleteFileW(log_.c_str());
    }

    static size_t SizeOf(const std::wstring& path) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
    }
    std::vector<std::string> LogLines() const {
        std::string text;
        const HANDLE file =
            CreateFileW(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char buffer[4096];
            DWORD read = 0;
            while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
                text.append(buffer, read);
            CloseHandle(file);
        }
        std::vector<std::string> lines;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    static constexpr const wchar_t* kLog = L"KAVOR_RETRY_LOG";
    std::wstring counts_;
    std::wstring log_;
    bool hadLog_ = false;
    std::wstring savedLog_;
};

TEST_P(ChildProgramStart, StartsOnceMoreOnlyWhatWineDidNotStart) {
    const StartCase& c = GetParam();
    testkit::ProgramStart how;
    how.program = ChildProbePath();
    how.arguments = ChildProbeArguments(counts_, c.quietRuns, c.exitCode);
    how.takeOutput = true;
    how.mustPrint = c.mustPrint;
    RefusingChild child(how, c.refusals, c.error);

    const bool started = child.Start();
    const bool ended = child.Finish([](HANDLE process, const std::function<void()>& takeOutput) {
        return testkit::WaitForChildProgram(process, takeOutput, "the probe's end");
    });

    // Wine may refuse or not start the probe by itself too, as seldom as on any start: the counts below are then
    // not this case's. (A probe that ran counted its run before printing anything.)
    if (child.refusedByWine > 0 || static_cast<size_t>(child.created) > SizeOf(counts_))
        GTEST_SKIP() << "Wine did not start the probe by itself (" << child.refusedByWine << " refused, "
                     << child.created << " created, " << SizeOf(counts_) << " ran): the case's counts do not hold";
    EXPECT_EQ(c.started, started && child.Started());
    EXPECT_EQ(c.started, ended);
    EXPECT_EQ(c.startError, child.StartError());
    EXPECT_EQ(c.creations, child.creations);
    EXPECT_EQ(static_cast<size_t>(c.runs), SizeOf(counts_)) << "runs of the probe";
    EXPECT_EQ(c.startedAgain, child.StartedAgain());
    EXPECT_EQ(c.output, child.Output());
    if (ended) {
        EXPECT_EQ(static_cast<DWORD>(c.exitCode), child.ExitCode());
    }
    // Each start once more is in the retry log, its first word the program's name, as the run's summary counts it.
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(static_cast<size_t>(c.startedAgain), lines.size());
    for (const std::string& line : lines) {
        EXPECT_EQ(0u, line.find("testkit_child_probe.exe (a child of testkit_tests.exe) ")) << line;
        EXPECT_NE(std::string::npos, line.find(": Wine did not start it")) << line;
        const bool refused = c.refusals > 0 && c.error == ERROR_INTERNAL_ERROR;
        EXPECT_NE(std::string::npos, line.find(refused ? "did not start (error 1359)"
                                                       : "ended at once (exit code " + std::to_string(c.exitCode) +
                                                             ") without printing anything"))
            << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildProgramStart, ::testing::ValuesIn(kStartCases));

// Only run by the test below: a child that does not end by itself (its watchdog ends it after a minute).
TEST(ChildProgramTarget, DISABLED_Hangs) {
    const HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
}

// A wait that gives up on a child does not start it again, whatever it printed: the child is ended, and it has no
// exit code of its own.
TEST_F(ChildProgramStart, AChildAWaitGaveUpOnIsEndedAndNotStartedAgain) {
    testkit::ProgramStart how = testkit::TestChildStart(testkit::ThisProgram(),
                                                        L"--gtest_filter=ChildProgramTarget.DISABLED_Hangs "
                                                        L"--gtest_also_run_disabled_tests");
    testkit::ChildProgram child(how);
    ASSERT_TRUE(child.Start());
    const HANDLE process = child.Process();
    HANDLE watched = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &watched, SYNCHRONIZE, FALSE, 0));
    EXPECT_FALSE(child.Finish([](HANDLE, const std::function<void()>&) { return false; }));
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), child.ExitCode());
    EXPECT_EQ(0, child.StartedAgain());
    EXPECT_TRUE(testkit::WaitForHandle(watched, "the end of the child the wait gave up on"));
    CloseHandle(watched);
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace
