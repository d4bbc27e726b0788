// Wine's budget of exporting apartments, kept by the shared test main: every apartment of the process that exports
// an interface counts once, and a program that reaches the budget ends at once with a line naming it and the
// running test, instead of hanging for ever in its next export.

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <thread>
#include <vector>

#include "ApartmentBudget.h"
#include "ChildRun.h"
#include "Wait.h"

using testkit::ChildRun;
using testkit::RunSelf;
using testkit::Contains;

namespace {

// A COM object with IUnknown only.
class Plain final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = iid == IID_IUnknown ? this : nullptr;
        if (*object == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

private:
    LONG references_ = 1;
};

// Makes the calling thread's apartment export an object (marshals it for another apartment, as a thread does that
// hands an object to another) and takes the export back.
bool ExportFromThisApartment() {
    Plain* object = new Plain;
    IStream* stream = nullptr;
    const HRESULT marshalled = CoMarshalInterThreadInterfaceInStream(IID_IUnknown, object, &stream);
    if (SUCCEEDED(marshalled)) {
        CoReleaseMarshalData(stream);
        stream->Release();
    }
    object->Release();
    return SUCCEEDED(marshalled);
}

// A thread with an apartment of its own that has exported an object, alive until the object goes (so that no
// other thread of the test takes its id, which names the apartment's endpoint). `apartments` in a row, one after
// another on the thread.
class ExportingThread {
public:
    explicit ExportingThread(int apartments = 1)
        : exported_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this, apartments] {
            bool all = true;
            for (int i = 0; i < apartments; ++i) {
                CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
                all = ExportFromThisApartment() && all;
                CoUninitialize();
            }
            ok_ = all;
            SetEvent(exported_);
            WaitForSingleObject(stop_, INFINITE);
        });
    }
    ~ExportingThread() {
        SetEvent(stop_);
        thread_.join();
        CloseHandle(exported_);
        CloseHandle(stop_);
    }
    ExportingThread(const ExportingThread&) = delete;
    ExportingThread& operator=(const ExportingThread&) = delete;
    // Waits until the thread has exported; answers whether every export worked.
    bool Exported() { return testkit::WaitForHandle(exported_, "a thread's export from its apartment") && ok_; }

private:
    HANDLE exported_;
    HANDLE stop_;
    bool ok_ = false;
    std::thread thread_;
};

}  // namespace

// Each thread whose apartment exports counts once, however often its apartment is made again.
TEST(ApartmentBudget, EachApartmentThatExportsCountsOnce) {
    ASSERT_TRUE(testkit::ApartmentsWatched()) << "the watch of the apartments is not in place under this Wine";
    const unsigned before = testkit::ExportingApartments();
    ExportingThread one;
    ASSERT_TRUE(one.Exported());
    EXPECT_EQ(before + 1, testkit::ExportingApartments());
    ExportingThread again(3);
    ASSERT_TRUE(again.Exported());
    EXPECT_EQ(before + 2, testkit::ExportingApartments());
}

// Only run by the test below (disabled tests are left out of a normal run): apartments that export, one after the
// other, far past the budget.
TEST(ApartmentBudgetTarget, DISABLED_ExportsFromApartmentsWithoutEnd) {
    std::vector<std::unique_ptr<ExportingThread>> threads;
    for (unsigned i = 0; i < 2 * testkit::kWineApartmentBudget; ++i) {
        threads.push_back(std::make_unique<ExportingThread>());
        ASSERT_TRUE(threads.back()->Exported()) << "apartment " << i + 1;
    }
    ADD_FAILURE() << 2 * testkit::kWineApartmentBudget << " apartments exported and the program went on";
}

namespace {

// Apartments that export, one after the other, until the program's count reaches `apartments`.
void ExportFromApartmentsUntil(unsigned apartments) {
    std::vector<std::unique_ptr<ExportingThread>> threads;
    while (testkit::ExportingApartments() < apartments) {
        threads.push_back(std::make_unique<ExportingThread>());
        ASSERT_TRUE(threads.back()->Exported()) << "apartment " << threads.size();
    }
}

}  // namespace

// Only run by the test below: half the budget, and one apartment more.
TEST(ApartmentBudgetTarget, DISABLED_ExportsFromHalfTheBudget) {
    ExportFromApartmentsUntil(testkit::kWineApartmentBudget / 2);
}

TEST(ApartmentBudgetTarget, DISABLED_ExportsFromOneMoreThanHalfTheBudget) {
    ExportFromApartmentsUntil(testkit::kWineApartmentBudget / 2 + 1);
}

// A program whose tests pass fails when its apartments used more than half of the budget, saying so; at half it
// passes.
TEST(ApartmentBudget, AProgramAboveHalfTheBudgetFailsSayingSo) {
    ASSERT_TRUE(testkit::ApartmentsWatched()) << "the watch of the apartments is not in place under this Wine";
    struct Case {
        const wchar_t* test;
        unsigned apartments;
        DWORD exitCode;
    };
    const unsigned half = testkit::kWineApartmentBudget / 2;
    const Case cases[] = {{L"DISABLED_ExportsFromHalfTheBudget", half, 0},
                          {L"DISABLED_ExportsFromOneMoreThanHalfTheBudget", half + 1, 1}};
    const std::string tooMany = "[ APARTMENTS ] more than half of the budget: split the program";
    for (const Case& c : cases) {
        const ChildRun run = RunSelf(L"--gtest_brief=1 --gtest_also_run_disabled_tests "
                                     L"--gtest_filter=ApartmentBudgetTarget." + std::wstring(c.test),
                                     {});
        SCOPED_TRACE(c.apartments);
        ASSERT_TRUE(run.ended) << run.output;
        EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
        EXPECT_TRUE(Contains(run.output, "[ APARTMENTS ] " + std::to_string(c.apartments) + " of the " +
                                             std::to_string(testkit::kWineApartmentBudget) + " apartments"))
            << run.output;
        EXPECT_EQ(c.exitCode != 0, Contains(run.output, tooMany)) << run.output;
    }
}

// The export that would hang ends the program at once, naming the budget and the test.
TEST(ApartmentBudget, AProgramThatReachesTheBudgetEndsAtOnceNamingIt) {
    const ChildRun run = RunSelf(L"--gtest_brief=1 --gtest_also_run_disabled_tests "
                                 L"--gtest_filter=ApartmentBudgetTarget.DISABLED_ExportsFromApartmentsWithoutEnd",
                                 {});
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(testkit::kApartmentBudgetExitCode, run.exitCode) << run.output;
    const std::string budget = std::to_string(testkit::kWineApartmentBudget);
    EXPECT_TRUE(Contains(run.output, "[ APARTMENTS ] ApartmentBudgetTarget.DISABLED_ExportsFromApartmentsWithoutEnd: "
                                     "one more apartment of this process exports COM interfaces, after " +
                                         budget + "; Wine serves " + budget + " in a process's life"))
        << run.output;
}
