// Linked into every test program that marshals the frame's interfaces between its threads: before its first test
// the program registers the frame's type libraries and holds them for the rest of its run, as the bench's frame does
// (docs/DESIGN.md, "Wine's cache of loaded type libraries"). The tests that build a DTM inside the program, or play
// only the frame's side, get no server module that would hold them.
#include <gtest/gtest.h>

#include "FrameTypeLibraries.h"

namespace {

class HeldFrameTypeLibraries : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess()));
        HoldFrameTypeLibraries();
    }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new HeldFrameTypeLibraries);

}  // namespace
