// Shared helpers of the COM kit tests: the test server, registry checks and STA threads.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "comkit/comkit.h"
#include "kitwidget.h"

namespace kittest {

constexpr const wchar_t* kServerDll = L"kitwidget.dll";
const GUID kAppId = {0xAC46F294, 0xCCB8, 0x45CD, {0x92, 0x7E, 0x8F, 0x97, 0x58, 0x1E, 0xDE, 0x14}};
const CATID kCategoryA = {0xC0DA4379, 0x7E89, 0x4FB4, {0x82, 0xC3, 0x5D, 0xD6, 0xA1, 0xF5, 0x3A, 0xD6}};
const CATID kCategoryB = {0xED3B3E9A, 0xDF90, 0x40B9, {0x8A, 0xFB, 0x26, 0xFA, 0x34, 0xE4, 0xB9, 0x5B}};

// Full path of the test server beside the test executable.
std::wstring ServerPath();

// An export of a loaded module as a function pointer of the given type (null when missing).
template <class Function>
Function Export(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// Calls one export of the test server (loaded for the call).
HRESULT CallServerExport(const char* name);

bool KeyExists(const std::wstring& pathBelowClassesRoot);
// Default value (or the named value) of a key below HKEY_CLASSES_ROOT; empty when missing.
std::wstring KeyValue(const std::wstring& pathBelowClassesRoot, const wchar_t* valueName = nullptr);

// The logical thread id of the calling thread, in braced text form.
std::wstring CurrentLogicalThread();

// The test server registered for the lifetime of a test suite.
class RegisteredServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
};

// A thread in its own single-threaded apartment that pumps messages and runs posted work.
class StaThread {
public:
    StaThread();
    ~StaThread();
    // Runs `work` on the thread and waits for it (the caller's apartment pumps meanwhile).
    void Run(const std::function<void()>& work);

private:
    static DWORD WINAPI Main(void* self);
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    HANDLE ready_ = nullptr;
};

}  // namespace kittest
