// The watchdog, seen from outside: this program runs itself again with one test that never ends and a short
// limit, its output in a pipe as ctest gives it, and reads what it printed.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

#include "Watchdog.h"

namespace {

struct ChildRun {
    bool ended = false;
    DWORD exitCode = 0;
    std::string output;
};

// Runs this program with the arguments and KAVOR_TEST_WATCHDOG set to `limit`, stdout and stderr in one pipe.
ChildRun RunSelf(const std::wstring& arguments, const wchar_t* limit, DWORD waitMs) {
    ChildRun run;
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 20))
        return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    wchar_t previous[64] = {};
    const bool hadPrevious = GetEnvironmentVariableW(testkit::kWatchdogVariable, previous, 64) > 0;
    SetEnvironmentVariableW(testkit::kWatchdogVariable, limit);
    std::wstring commandLine = L"\"" + std::wstring(path) + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    SetEnvironmentVariableW(testkit::kWatchdogVariable, hadPrevious ? previous : nullptr);
    CloseHandle(writeEnd);
    if (started) {
        // The pipe is read while the child runs, so it never waits for room to write.
        const DWORD start = GetTickCount();
        for (;;) {
            DWORD available = 0;
            while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
                char buffer[4096];
                DWORD read = 0;
                if (!ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) || read == 0)
                    break;
                run.output.append(buffer, read);
            }
            if (run.ended)
                break;
            if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0)
                run.ended = true;  // one more round reads what is left
            else if (GetTickCount() - start > waitMs)
                break;
        }
        if (run.ended)
            GetExitCodeProcess(process.hProcess, &run.exitCode);
        else
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Only run by the tests below (disabled tests are left out of a normal run).
TEST(WatchdogTarget, DISABLED_NeverEnds) {
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread helper([never] { WaitForSingleObject(never, INFINITE); });
    helper.detach();
    WaitForSingleObject(never, INFINITE);
}

TEST(WatchdogTarget, DISABLED_EndsInTime) { Sleep(1500); }

TEST(Watchdog, AHungTestIsNamedAndEndsItsProgram) {
    const ChildRun run = RunSelf(L"--gtest_brief=1 --gtest_also_run_disabled_tests "
                                 L"--gtest_filter=WatchdogTarget.DISABLED_NeverEnds",
                                 L"3", 120000);
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(testkit::kWatchdogExitCode, run.exitCode) << run.output;
    EXPECT_TRUE(Contains(run.output, "[ WATCHDOG ] WatchdogTarget.DISABLED_NeverEnds has run")) << run.output;
    EXPECT_TRUE(Contains(run.output, "threads")) << run.output;
    EXPECT_TRUE(Contains(run.output, "thread ")) << run.output;
}

TEST(Watchdog, ATestWithinItsLimitRunsToTheEnd) {
    // Limit 0 turns the watchdog off; a limit longer than the test lets it pass.
    for (const wchar_t* limit : {L"0", L"30"}) {
        SCOPED_TRACE(::testing::Message() << "limit " << (limit[0] == L'0' ? "0" : "30"));
        const ChildRun run = RunSelf(L"--gtest_also_run_disabled_tests --gtest_filter=WatchdogTarget.DISABLED_EndsInTime",
                                     limit, 120000);
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_FALSE(Contains(run.output, "WATCHDOG")) << run.output;
        EXPECT_TRUE(Contains(run.output, "[  PASSED  ] 1 test")) << run.output;
    }
}

TEST(Watchdog, TheLimitComesFromTheEnvironment) {
    struct Case {
        const wchar_t* value;
        unsigned seconds;
    };
    const Case cases[] = {{nullptr, testkit::kDefaultWatchdogSeconds}, {L"5", 5}, {L"0", 0}, {L"", testkit::kDefaultWatchdogSeconds},
                          {L"ten", testkit::kDefaultWatchdogSeconds}, {L"7s", testkit::kDefaultWatchdogSeconds},
                          {L"-3", testkit::kDefaultWatchdogSeconds}};
    wchar_t previous[64] = {};
    const bool hadPrevious = GetEnvironmentVariableW(testkit::kWatchdogVariable, previous, 64) > 0;
    for (const Case& c : cases) {
        SetEnvironmentVariableW(testkit::kWatchdogVariable, c.value);
        EXPECT_EQ(c.seconds, testkit::WatchdogSecondsFromEnvironment());
    }
    SetEnvironmentVariableW(testkit::kWatchdogVariable, hadPrevious ? previous : nullptr);
}
