// A thread's start when memory runs out: it answers "no thread" and throws nothing, so that its caller undoes what
// it took for the thread (the reference the thread was to hold), and it holds nothing of the module, which can
// still unload. A thread that holds its module keeps its DLL loaded to its end, and unloads it then.
//
// This program's allocations go through the operator new below, which fails the allocation a test names. The DLL
// cases run in thread_fixture.dll (tests/fixture/), which this program loads and frees: in a program there is no
// module to hold.

#include "foundation/ThreadRunner.h"
#include "testkit/Wait.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

namespace {

// The how-manieth allocation of the calling thread from now on fails (0: none does).
thread_local int t_failingAllocation = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (t_failingAllocation > 0 && --t_failingAllocation == 0)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

struct Runner {
    unsigned int Run() { return 0; }
};

}  // namespace

// Each allocation of the start fails in turn, for a thread that holds its module and for one that does not.
TEST(ThreadRunner, AStartWithoutMemoryAnswersNoThreadAndThrowsNothing) {
    for (const bool holding : {true, false}) {
        for (int failing = 1; failing <= 2; ++failing) {
            SCOPED_TRACE(std::string(holding ? "holding its module" : "plain") + ", allocation " +
                         std::to_string(failing) + " fails");
            Runner runner;
            Threading::ThreadInfo thread;
            bool threw = false;
            t_failingAllocation = failing;
            try {
                thread = holding ? Threading::CThreadRunner<Runner>::RunHoldingModule(&runner, &Runner::Run, L"the runner of a failing start")
                                 : Threading::CThreadRunner<Runner>::Run(&runner, &Runner::Run);
            } catch (...) {
                threw = true;
            }
            const int left = t_failingAllocation;
            t_failingAllocation = 0;
            EXPECT_FALSE(threw);
            EXPECT_EQ(0, left) << "the start made fewer allocations";
            EXPECT_FALSE(thread.IsValid());
            if (thread.IsValid()) {
                testkit::WaitForHandle(thread.handle, "the thread started after all to end");
                thread.Close();
            }
        }
    }
}

namespace {

const wchar_t kFixture[] = L"thread_fixture.dll";

// thread_fixture.dll, loaded by the test; Free gives the test's load reference back.
class Fixture
{
public:
    Fixture() : m_module(::LoadLibraryW(kFixture))
    {
        if (m_module == nullptr)
            return;
        Find(startThread, "FixtureStartThread");
        Find(startWithoutMemory, "FixtureStartWithoutMemory");
        Find(lockCount, "FixtureLockCount");
        Find(references, "FixtureReferences");
        Find(openGateAfterANo, "FixtureOpenGateAfterANo");
    }
    ~Fixture() { Free(); }
    bool Loaded() const
    {
        return m_module != nullptr && startThread != nullptr && startWithoutMemory != nullptr &&
               lockCount != nullptr && references != nullptr && openGateAfterANo != nullptr;
    }
    void Free()
    {
        if (m_module != nullptr)
            ::FreeLibrary(m_module);
        m_module = nullptr;
    }

    HANDLE (*startThread)(int how, HANDLE gate) = nullptr;
    bool (*startWithoutMemory)(int how, int failing, HANDLE* thread, int* left) = nullptr;
    long (*lockCount)() = nullptr;
    long (*references)() = nullptr;
    // DllCanUnloadNow opens `gate` after its next answer "no".
    void (*openGateAfterANo)(HANDLE gate) = nullptr;

private:
    template <class Function>
    void Find(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(m_module, name)));
    }

    HMODULE m_module;
};

bool FixtureIsLoaded() { return ::GetModuleHandleW(kFixture) != nullptr; }

const char* const kStartNames[] = {"StartHoldingModule", "CThreadRunner::RunHoldingModule"};

}  // namespace

// The DLL stays loaded, and locked, while its thread runs, also once its loader has freed it; the thread's end gives
// the lock back and unloads it, from the thread's very last instruction on (a return into the freed DLL would
// crash).
TEST(ThreadRunner, AThreadHoldingItsModuleKeepsItsDllLoadedUntilItEnds) {
    for (const int how : {0, 1}) {
        SCOPED_TRACE(kStartNames[how]);
        ASSERT_FALSE(FixtureIsLoaded());
        Fixture fixture;
        ASSERT_TRUE(fixture.Loaded()) << "thread_fixture.dll beside the test program";
        HANDLE gate = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HANDLE thread = fixture.startThread(how, gate);
        ASSERT_NE(nullptr, thread);
        EXPECT_EQ(1, fixture.lockCount());
        EXPECT_EQ(1, fixture.references());
        fixture.Free();
        EXPECT_TRUE(FixtureIsLoaded()) << "the running thread's DLL was unloaded under it";
        ::SetEvent(gate);
        EXPECT_TRUE(testkit::WaitForHandle(thread, "the fixture's thread to end"));
        DWORD code = 0;
        EXPECT_TRUE(::GetExitCodeThread(thread, &code));
        EXPECT_EQ(7u, code);
        ::CloseHandle(thread);
        ::CloseHandle(gate);
        EXPECT_TRUE(testkit::WaitUntil([] { return !FixtureIsLoaded(); }, "the fixture's DLL to unload"));
    }
}

// A thread that holds its module is named after the module and what it is, so that a wait for the module's end
// names it. Asked at once while the thread runs, DllCanUnloadNow says no; waited for, it says yes once the thread
// has given the module back. The thread goes on only once the wait has been told no: a wait that asked only once
// fails every time.
TEST(ThreadRunner, AWaitForTheModulesEndNamesTheThreadsThatStillHoldIt) {
    for (const int how : {0, 1}) {
        SCOPED_TRACE(kStartNames[how]);
        ASSERT_FALSE(FixtureIsLoaded());
        Fixture fixture;
        ASSERT_TRUE(fixture.Loaded()) << "thread_fixture.dll beside the test program";
        const HMODULE module = ::GetModuleHandleW(kFixture);
        EXPECT_EQ("none", testkit::ThreadsHoldingModule(module));
        HANDLE gate = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HANDLE thread = fixture.startThread(how, gate);
        ASSERT_NE(nullptr, thread);
        const std::string named = "thread " + std::to_string(::GetThreadId(thread)) + ": the fixture's gated thread";
        EXPECT_EQ(named, testkit::ThreadsHoldingModule(module));
        EXPECT_NONFATAL_FAILURE(testkit::WaitUntilModuleCanUnload(kFixture, "a wait that runs out", 100), named);
        fixture.openGateAfterANo(gate);
        EXPECT_TRUE(testkit::WaitUntilModuleCanUnload(kFixture));
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(gate, 0)) << "the wait was never told no";
        EXPECT_TRUE(testkit::WaitForHandle(thread, "the fixture's thread to end"));
        EXPECT_EQ("none", testkit::ThreadsHoldingModule(module));
        ::CloseHandle(thread);
        ::CloseHandle(gate);
        fixture.Free();
        EXPECT_TRUE(testkit::WaitUntil([] { return !FixtureIsLoaded(); }, "the fixture's DLL to unload"));
    }
}

// Each allocation of a start inside the DLL fails in turn: no thread, and nothing held: the DLL's lock and the
// reference the thread was to hold are back, and the loader's FreeLibrary unloads the DLL.
TEST(ThreadRunner, AStartWithoutMemoryInADllGivesBackItsLockReferenceAndLoadReference) {
    for (const int how : {0, 1}) {
        for (int failing = 1; failing <= how + 1; ++failing) {
            SCOPED_TRACE(std::string(kStartNames[how]) + ", allocation " + std::to_string(failing) + " fails");
            ASSERT_FALSE(FixtureIsLoaded());
            Fixture fixture;
            ASSERT_TRUE(fixture.Loaded()) << "thread_fixture.dll beside the test program";
            HANDLE thread = nullptr;
            int left = -1;
            EXPECT_FALSE(fixture.startWithoutMemory(how, failing, &thread, &left));
            EXPECT_EQ(0, left) << "the start made fewer allocations";
            EXPECT_EQ(0, fixture.lockCount());
            EXPECT_EQ(0, fixture.references());
            if (thread != nullptr) {
                testkit::WaitForHandle(thread, "the thread started after all to end");
                ::CloseHandle(thread);
            }
            fixture.Free();
            EXPECT_FALSE(FixtureIsLoaded()) << "the failed start kept a load reference";
        }
    }
}
