// A program that the tests of starting a program run (ChildProgramTests.cpp): it counts its runs in a file, prints
// nothing in the first ones, as a program that Wine did not start, and "child probe run N" in the others.
// Usage: testkit_child_probe.exe COUNT_FILE QUIET_RUNS EXIT_CODE
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const HANDLE file = CreateFileA(argv[1], FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    DWORD written = 0;
    const BOOL counted = WriteFile(file, "r", 1, &written, nullptr);
    const DWORD run = GetFileSize(file, nullptr);
    CloseHandle(file);
    if (!counted || written != 1 || run == INVALID_FILE_SIZE)
        return 2;
    if (run > std::strtoul(argv[2], nullptr, 10)) {
        std::printf("child probe run %lu\n", static_cast<unsigned long>(run));
        std::fflush(stdout);
    }
    return static_cast<int>(std::strtoul(argv[3], nullptr, 10));
}
