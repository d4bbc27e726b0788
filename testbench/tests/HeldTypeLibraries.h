// The type libraries a server module keeps loaded, as a fresh frame's process sees them (typelib_probe.exe,
// testbench/probe/TypeLibraryProbe.cpp): in a test program something else may hold them already (the program
// itself holds the frame's libraries and stdole2 before its first test, idl/tests/HeldFrameTypeLibraries.cpp).
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "FrameTypeLibraries.h"
#include "testkit/ChildRun.h"

namespace bench {

// Runs typelib_probe.exe for the registered ProgID and expects each library it counts (the frame's five, the class's
// own and stdole2) to keep a reference once the probe has let go of its own.
inline void ExpectTheServerHoldsItsTypeLibraries(const char* progId)
{
    const std::wstring probe = FrameTypeLibraryFolderOfProcess() + L"\\typelib_probe.exe";
    const testkit::ChildRun run = testkit::RunProgram(probe, std::wstring(progId, progId + std::strlen(progId)));
    ASSERT_TRUE(run.ended) << run.output;
    ASSERT_EQ(0u, run.exitCode) << run.output;
    std::set<std::string> counted;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        char name[128] = {};
        unsigned long references = 0;
        if (std::sscanf(line.c_str(), "library %127s %lu", name, &references) != 2) continue;
        counted.insert(name);
        EXPECT_GE(references, 1u) << name << " stays loaded only while someone else uses it";
    }
    std::set<std::string> expected = {progId, "stdole2"};
    for (const FrameTypeLibrary& library : FrameTypeLibraries())
        expected.insert(std::string(library.name, library.name + std::wcslen(library.name)));
    EXPECT_EQ(expected, counted) << run.output;
}

}  // namespace bench
