// A thread's start when memory runs out: it answers "no thread" and throws nothing, so that its caller undoes what
// it took for the thread (the module lock, the reference the thread was to hold) and the module can still unload.
//
// This program's allocations go through the operator new below, which fails the allocation a test names.

#include "foundation/ThreadRunner.h"
#include "testkit/Wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
                thread = holding ? Threading::CThreadRunner<Runner>::RunHoldingModule(&runner, &Runner::Run)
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
