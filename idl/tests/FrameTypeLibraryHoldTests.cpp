// A test program that marshals the frame's interfaces holds their libraries and stdole2 from before its first test
// (HeldFrameTypeLibraries.cpp). Seen from a fresh run of this program with one test that only counts: in this run
// the tests before may have left the libraries loaded anyway.

#include "FrameTypeLibraries.h"

#include "testkit/ChildRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testkit::ChildRun;
using testkit::RunSelf;
using testkit::Contains;

namespace {

TEST(FrameTypeLibraryHold, DISABLED_EveryLibraryKeepsAReferenceOfTheProgram)
{
    std::vector<comkit::TypeLibraryId> libraries = FrameTypeLibraryIds();
    libraries.push_back({&IID_StdOle, STDOLE2_MAJORVERNUM, STDOLE2_MINORVERNUM});
    for (const comkit::TypeLibraryId& id : libraries)
    {
        SCOPED_TRACE(comkit::GuidText(*id.libid).c_str());
        ITypeLib* library = nullptr;
        ASSERT_EQ(S_OK, LoadRegTypeLib(*id.libid, id.major, id.minor, LOCALE_NEUTRAL, &library));
        EXPECT_GE(library->Release(), 1u);
    }
}

TEST(FrameTypeLibraryHold, TheProgramHoldsTheFrameLibrariesBeforeItsFirstTest)
{
    const ChildRun run = RunSelf(L"--gtest_also_run_disabled_tests --gtest_filter=FrameTypeLibraryHold.DISABLED_*", {});
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_TRUE(Contains(run.output, "[  PASSED  ] 1 test")) << run.output;
}

}  // namespace
