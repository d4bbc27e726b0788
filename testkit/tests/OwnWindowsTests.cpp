// The windows a test looks at (testkit/OwnWindows.h): this program's own, while another program beside it has
// windows of the same class on the same desktop, and while windows come and go around them.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildRun.h"
#include "OwnWindows.h"
#include "Wait.h"
#include "Watchdog.h"

using testkit::ChildRun;
using testkit::StartProgram;
using testkit::FinishProgram;
using testkit::ThisProgram;

namespace {

const wchar_t kProbeClass[] = L"testkit.OwnWindowsProbe";
// The child's three events, inherited: "<ready> <let go> <caught>", their handle values (caught: its thread has no
// parent for message-only windows, see testkit::ThreadHasMessageOnlyParent).
const wchar_t kEventsVariable[] = L"KAVOR_TESTKIT_OWN_WINDOWS_EVENTS";

void RegisterProbeClass() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kProbeClass;
    RegisterClassW(&windowClass);  // a second test of the program finds it registered
}

HWND MakeProbeWindow(testkit::WindowLayer layer) {
    // The top-level one stays hidden: it takes neither the foreground nor the focus of another program.
    return CreateWindowExW(0, kProbeClass, L"", WS_OVERLAPPED, 0, 0, 10, 10,
                           layer == testkit::WindowLayer::MessageOnly ? HWND_MESSAGE : nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// A window as the desktop tells of it, read at one moment: its thread, process and parent.
struct WindowFacts {
    HWND window;
    DWORD thread;
    DWORD process;
    HWND parent;
};

WindowFacts FactsOf(HWND window) {
    WindowFacts facts{window, 0, 0, nullptr};
    facts.thread = GetWindowThreadProcessId(window, &facts.process);
    facts.parent = GetAncestor(window, GA_PARENT);
    return facts;
}

std::string Hex(const void* value) {
    char text[32];
    snprintf(text, sizeof text, "%p", value);
    return text;
}

std::string Describe(const WindowFacts& facts) {
    return Hex(facts.window) + " (thread " + std::to_string(facts.thread) + ", process " +
           std::to_string(facts.process) + ", parent " + Hex(facts.parent) + ")";
}

std::string Describe(const std::vector<WindowFacts>& windows) {
    std::string text = std::to_string(windows.size()) + ":";
    for (const WindowFacts& facts : windows)
        text += " " + Describe(facts);
    return text;
}

std::string Describe(const std::vector<HWND>& windows) {
    std::vector<WindowFacts> facts;
    for (HWND window : windows)
        facts.push_back(FactsOf(window));
    return Describe(facts);
}

bool OfProbeClass(HWND window) {
    wchar_t name[256] = {};
    return GetClassNameW(window, name, 256) != 0 && lstrcmpiW(name, kProbeClass) == 0;
}

// The windows of the probe class in the layer of this process and of the program beside it, as the desktop tells of
// them now: the windows a test may look at.
std::vector<WindowFacts> OurProgramsWindows(testkit::WindowLayer layer, DWORD childProcess) {
    std::vector<WindowFacts> windows;
    for (const DWORD process : {GetCurrentProcessId(), childProcess})
        for (HWND window : testkit::WindowsOfProcess(process, layer, kProbeClass))
            windows.push_back(FactsOf(window));
    return windows;
}

// The failures the running test has had so far.
int FailuresSoFar() {
    const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
    int failures = 0;
    for (int part = 0; part < result.total_part_count(); ++part)
        failures += result.GetTestPartResult(part).failed() ? 1 : 0;
    return failures;
}

bool Has(const std::vector<HWND>& windows, HWND window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// A thread of this process with a window of the class in each layer until it is let go.
struct OtherThread {
    HWND windows[2] = {};
    DWORD threadId = 0;
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread thread;

    OtherThread() {
        thread = std::thread([this] {
            windows[0] = MakeProbeWindow(testkit::WindowLayer::TopLevel);
            windows[1] = MakeProbeWindow(testkit::WindowLayer::MessageOnly);
            threadId = GetCurrentThreadId();
            SetEvent(made);
            WaitForSingleObject(letGo, INFINITE);
            DestroyWindow(windows[0]);
            DestroyWindow(windows[1]);
        });
    }
    ~OtherThread() {
        SetEvent(letGo);
        thread.join();
        CloseHandle(made);
        CloseHandle(letGo);
    }
};

}  // namespace

// Run only by the test below: a program beside it with a window of the probe class in each layer, until the test
// lets it go.
TEST(OwnWindowsTarget, DISABLED_HoldsWindowsUntilLetGo) {
    wchar_t events[64] = {};
    ASSERT_GT(GetEnvironmentVariableW(kEventsVariable, events, 64), 0u);
    wchar_t* rest = nullptr;
    const HANDLE ready = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(wcstoull(events, &rest, 10)));
    const HANDLE letGo = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(wcstoull(rest, &rest, 10)));
    const HANDLE caught = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(wcstoull(rest, nullptr, 10)));
    RegisterProbeClass();
    if (!testkit::ThreadHasMessageOnlyParent())
        SetEvent(caught);
    const HWND topLevel = MakeProbeWindow(testkit::WindowLayer::TopLevel);
    const HWND messageOnly = MakeProbeWindow(testkit::WindowLayer::MessageOnly);
    ASSERT_NE(nullptr, topLevel);
    ASSERT_NE(nullptr, messageOnly);
    SetEvent(ready);
    WaitForSingleObject(letGo, INFINITE);
    DestroyWindow(topLevel);
    DestroyWindow(messageOnly);
}

// Another program on the desktop has windows of the same class as this one's, in both layers (the desktop's search
// finds them): the windows of this process are this process's, of every thread or of one, and none of the other
// program's.
TEST(OwnWindows, AreThoseOfThisProcessNotThoseOfAProgramBesideIt) {
    RegisterProbeClass();
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    const HANDLE ready = CreateEventW(&inherit, TRUE, FALSE, nullptr);
    const HANDLE letGo = CreateEventW(&inherit, TRUE, FALSE, nullptr);
    const HANDLE childCaught = CreateEventW(&inherit, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, ready);
    ASSERT_NE(nullptr, letGo);
    ASSERT_NE(nullptr, childCaught);
    const std::wstring events = std::to_wstring(reinterpret_cast<UINT_PTR>(ready)) + L" " +
                                std::to_wstring(reinterpret_cast<UINT_PTR>(letGo)) + L" " +
                                std::to_wstring(reinterpret_cast<UINT_PTR>(childCaught));
    SetEnvironmentVariableW(kEventsVariable, events.c_str());
    const std::unique_ptr<testkit::ChildProgram> child =
        StartProgram(ThisProgram(), L"--gtest_brief=1 --gtest_also_run_disabled_tests "
                                    L"--gtest_filter=OwnWindowsTarget.DISABLED_HoldsWindowsUntilLetGo");
    SetEnvironmentVariableW(kEventsVariable, nullptr);
    // A wait for a child program: its start takes what the machine gives it (tens of seconds emulated on a busy
    // core), bounded by the program's limit, not a test's.
    const bool childReady = [&] {
        const testkit::Watchdog::ChildWait startWait;
        return testkit::WaitUntil(
                   [&] {
                       if (WaitForSingleObject(ready, 0) == WAIT_OBJECT_0 || !child->Started())
                           return true;
                       if (WaitForSingleObject(child->Process(), 0) != WAIT_OBJECT_0)
                           return false;
                       // One that Wine did not start is started once more, and waited for again.
                       return !child->StartAgainIfWineDidNotStartIt();
                   },
                   "the program beside this one to make its windows", startWait.LimitMs(testkit::kWaitLimitMs)) &&
               WaitForSingleObject(ready, 0) == WAIT_OBJECT_0;
    }();

    OtherThread other;
    const bool otherMade = testkit::WaitForHandle(other.made, "the other thread's windows");
    const DWORD self = GetCurrentProcessId();
    const auto look = [&](testkit::WindowLayer layer) {
        const HWND own = MakeProbeWindow(layer);
        ASSERT_NE(nullptr, own);
        const HWND otherThreads = other.windows[layer == testkit::WindowLayer::MessageOnly ? 1 : 0];
        ASSERT_NE(nullptr, otherThreads);
        const int failuresBefore = FailuresSoFar();
        // Where Wine put each window of this process: a thread that first looked at the desktop while Wine made it
        // has no parent for message-only windows, and its HWND_MESSAGE window is a top-level one. The helper is to
        // find it where it is; a line names the case.
        const HWND threadsMessageOnly = layer == testkit::WindowLayer::MessageOnly ? own : nullptr;
        for (const std::pair<HWND, DWORD>& made : {std::make_pair(threadsMessageOnly, GetCurrentThreadId()),
                                                  std::make_pair(other.windows[1], other.threadId)})
            if (made.first != nullptr && testkit::IsInLayer(made.first, testkit::WindowLayer::TopLevel))
                std::printf("[ DESKTOP  ] thread %lu has no parent for message-only windows (it first looked at the "
                            "desktop while Wine made it): its HWND_MESSAGE window %s is a top-level window, and is "
                            "looked for there\n",
                            static_cast<unsigned long>(made.second), Hex(made.first).c_str());
        std::vector<HWND> expected;  // this process's windows of the class in the layer
        for (const HWND window : {own, other.windows[0], other.windows[1]})
            if (testkit::IsInLayer(window, layer) && !Has(expected, window))
                expected.push_back(window);
        std::sort(expected.begin(), expected.end());
        std::vector<HWND> expectedOfThread;
        for (const HWND window : expected)
            if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
                expectedOfThread.push_back(window);
        // The program beside it has one window of the class in each layer, and both at the top level when its
        // thread has no parent for message-only windows.
        const bool childWithout = WaitForSingleObject(childCaught, 0) == WAIT_OBJECT_0;
        if (childWithout)
            std::printf("[ DESKTOP  ] the program beside this one has no parent for message-only windows: its "
                        "HWND_MESSAGE window is a top-level window, and is looked for there\n");
        const size_t childsWindows = layer == testkit::WindowLayer::TopLevel ? (childWithout ? 2 : 1)
                                                                            : (childWithout ? 0 : 1);
        // The parent of the layer, as the helper finds it.
        const HWND layersParent = layer == testkit::WindowLayer::MessageOnly ? testkit::MessageOnlyParent() : nullptr;
        const std::vector<WindowFacts> before = OurProgramsWindows(layer, child->ProcessId());
        EXPECT_EQ(childsWindows, testkit::WindowsOfProcess(child->ProcessId(), layer, kProbeClass).size())
            << "the desktop's list has the other program's windows";

        const std::vector<HWND> ofClass = testkit::WindowsOfThisProcess(layer, kProbeClass);
        const std::vector<HWND> ofThread = testkit::WindowsOfThisProcess(layer, kProbeClass, GetCurrentThreadId());
        const std::vector<HWND> every = testkit::WindowsOfThisProcess(layer);
        const std::vector<WindowFacts> after = OurProgramsWindows(layer, child->ProcessId());
        std::vector<HWND> ofClassSorted = ofClass;
        std::sort(ofClassSorted.begin(), ofClassSorted.end());
        EXPECT_EQ(expected, ofClassSorted);
        EXPECT_EQ(expectedOfThread, ofThread);
        for (const HWND window : expected)
            EXPECT_TRUE(Has(every, window));
        size_t foreign = 0;
        for (const std::vector<HWND>* found : {&ofClass, &every})
            for (HWND window : *found) {
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                foreign += process != self ? 1 : 0;
            }
        EXPECT_EQ(0u, foreign) << "windows of other processes among them";
        if (FailuresSoFar() != failuresBefore) {
            std::vector<HWND> everyOfClass;
            for (HWND window : every)
                if (OfProbeClass(window))
                    everyOfClass.push_back(window);
            ADD_FAILURE() << "what the test saw: this process " << self << ", its thread " << GetCurrentThreadId()
                          << ", its window " << Describe(FactsOf(own)) << "; the other thread " << other.threadId
                          << ", its window " << Describe(FactsOf(otherThreads)) << "; the program beside it: process "
                          << child->ProcessId() << ", started " << (child->StartedAgain() ? "twice" : "once")
                          << "; the desktop window " << Hex(GetDesktopWindow())
                          << "; the parent of the message-only windows, as the helper finds it " << Hex(layersParent)
                          << ".\nThe windows of the class in the layer of both programs, before the helper: " << Describe(before)
                          << ".\nThe helper found of the class " << Describe(ofClass) << ";\nof the class and this "
                          << "thread " << Describe(ofThread) << ";\nof every class " << every.size()
                          << " windows, of the class " << Describe(everyOfClass)
                          << ".\nThe same after the helper: " << Describe(after)
                          << ".\nThe same windows read now: " << Describe([&] {
                                 std::vector<HWND> windows;
                                 for (const WindowFacts& facts : after)
                                     windows.push_back(facts.window);
                                 return windows;
                             }());
        }
        DestroyWindow(own);
    };
    if (childReady && otherMade)
        for (const testkit::WindowLayer layer : {testkit::WindowLayer::TopLevel, testkit::WindowLayer::MessageOnly}) {
            SCOPED_TRACE(layer == testkit::WindowLayer::MessageOnly ? "message-only windows" : "top-level windows");
            look(layer);
        }
    SetEvent(letGo);
    const ChildRun run = FinishProgram(*child);
    CloseHandle(ready);
    CloseHandle(letGo);
    CloseHandle(childCaught);
    EXPECT_TRUE(childReady) << "the program beside this one made no windows: " << run.output;
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(0u, run.exitCode) << run.output;
}

// Windows of the class come and go on another thread all the time, in front of this thread's window in the
// desktop's order (a new window goes in front): a walk through the desktop's list that lost its place when the
// window it had just passed left the list would end before it reached this thread's window. Every search finds it.
TEST(OwnWindows, EverySearchFindsTheThreadsWindowWhileOthersComeAndGoInFrontOfIt) {
    RegisterProbeClass();
    const HWND own = MakeProbeWindow(testkit::WindowLayer::MessageOnly);
    ASSERT_NE(nullptr, own);
    std::atomic<bool> stop{false};
    std::atomic<long> made{0};
    std::thread churn([&] {
        while (!stop) {
            const HWND window = MakeProbeWindow(testkit::WindowLayer::MessageOnly);
            if (window != nullptr)
                ++made;
            DestroyWindow(window);
        }
    });
    // Searches one after the other while the other thread makes and ends this many windows: a walk that loses its
    // place missed this thread's window in 47 to 64 of them (about 2,000 searches, x86_64).
    // The churn's pace is the machine's (a few windows a second emulated on a busy core): the wait ends when the
    // other thread stops making windows for the limit of a wait, and each 50 windows are a step of the test.
    const long kWindows = 500;
    long searches = 0;
    long missed = 0;
    long seen = 0;
    ULONGLONG lastWindowAt = GetTickCount64();
    while (made < kWindows && GetTickCount64() - lastWindowAt < testkit::kWaitLimitMs) {
        ++searches;
        if (testkit::WindowsOfThisProcess(testkit::WindowLayer::MessageOnly, kProbeClass, GetCurrentThreadId()) !=
            std::vector<HWND>{own})
            ++missed;
        const long now = made.load();
        if (now != seen) {
            if (now / 50 != seen / 50)
                testkit::TestStep();
            seen = now;
            lastWindowAt = GetTickCount64();
        }
    }
    stop = true;
    churn.join();
    DestroyWindow(own);
    EXPECT_GE(made.load(), kWindows) << "the other thread made only " << made.load() << " windows, and none in the "
                                     << "last " << testkit::kWaitLimitMs / 1000 << " s";
    EXPECT_EQ(0, missed) << "searches that missed this thread's window, of " << searches << ", while the other "
                         << "thread made and ended " << made.load() << " windows";
}

// A message-only window of the class with a child window of the class: the desktop's enumeration of the message-only
// windows goes down into their children, but the child is no message-only window, and the helper answers only its
// parent.
TEST(OwnWindows, AChildOfAMessageOnlyWindowIsNoMessageOnlyWindow) {
    RegisterProbeClass();
    const HWND parent = MakeProbeWindow(testkit::WindowLayer::MessageOnly);
    ASSERT_NE(nullptr, parent);
    const HWND child = CreateWindowExW(0, kProbeClass, L"", WS_CHILD, 0, 0, 5, 5, parent, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(nullptr, child);
    EXPECT_EQ(parent, GetAncestor(child, GA_PARENT));
    EXPECT_EQ(std::vector<HWND>{parent},
              testkit::WindowsOfThisProcess(testkit::WindowLayer::MessageOnly, kProbeClass, GetCurrentThreadId()));
    const std::vector<HWND> every = testkit::WindowsOfThisProcess(testkit::WindowLayer::MessageOnly);
    EXPECT_TRUE(Has(every, parent));
    EXPECT_FALSE(Has(every, child));
    DestroyWindow(parent);  // and its child with it
}

// Programs that start together on the run's desktop each get the parent of the message-only windows in their
// threads: the session keeps one desktop, whole before any program of the run starts (scripts/wine-env.sh). Without
// it, some programs started while Wine makes the desktop get none (scripts/desktop-probe.sh shows both).
TEST(Desktop, ProgramsThatStartTogetherHaveAParentForMessageOnlyWindows) {
    const std::wstring self = ThisProgram();
    const std::wstring probe = self.substr(0, self.find_last_of(L'\\') + 1) + L"kavor_desktop.exe";
    std::vector<std::unique_ptr<testkit::ChildProgram>> probes;
    for (int i = 0; i < 8; ++i)
        probes.push_back(StartProgram(probe, L"probe"));
    for (const std::unique_ptr<testkit::ChildProgram>& started : probes) {
        const ChildRun run = FinishProgram(*started);
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_TRUE(testkit::Contains(run.output, "message-only")) << run.output;
    }
}
