/*
 * Runs the tests inside COM apartments and gives them access to the test server and the registry.
 * An environment object puts the main thread into a single-threaded apartment before the first
 * test and leaves it after the last. StaThread adds further apartments: Run posts a pointer to a
 * Job on its own stack, Main executes it between ordinary messages, and an event tells Run that it
 * may return. The server's exports are called by loading the module just for the call, which is
 * also how a suite registers and unregisters it.
 */
#include "KitTestSupport.h"

namespace kittest {

namespace {

// The test program's main thread lives in a single-threaded apartment, as a frame's thread does.
class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    void TearDown() override { ::CoUninitialize(); }
};
// Registered during static initialization, before the tests run. The framework takes ownership of
// the object and deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

constexpr UINT kRunMessage = WM_APP + 1;
// Both members belong to the waiting Run call and are valid only until `done` is signalled.
struct Job {
    const std::function<void()>* work;
    HANDLE done;
};

}  // namespace

std::wstring ServerPath()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring result = path;
    return result.substr(0, result.find_last_of(L"\\/") + 1) + kServerDll;
}

HRESULT CallServerExport(const char* name)
{
    // The path is absolute, so no other module of the same name on the search path can be picked
    // up.
    HMODULE module = ::LoadLibraryW(ServerPath().c_str());
    if (!module) return HRESULT_FROM_WIN32(::GetLastError());
    auto function = Export<HRESULT(STDAPICALLTYPE*)()>(module, name);
    // The function has to be called before FreeLibrary, which may unmap its code. A missing export
    // is reported as E_NOTIMPL.
    HRESULT hr = function ? function() : E_NOTIMPL;
    ::FreeLibrary(module);
    return hr;
}

bool KeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    // Any failure to open counts as absent, a refused access included.
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

std::wstring KeyValue(const std::wstring& path, const wchar_t* valueName)
{
    wchar_t data[1024] = {};
    // One character is held back from the size: 2048 - 2 = 2046 bytes. A longer value makes the
    // read fail and yields an empty string, as does a value that is not REG_SZ.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), valueName, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return L"";
    return data;
}

std::wstring CurrentLogicalThread()
{
    GUID id = GUID_NULL;
    ::CoGetCurrentLogicalThreadId(&id);
    return comkit::GuidText(id);
}

void RegisteredServerTest::SetUpTestSuite() { ASSERT_HRESULT_SUCCEEDED(CallServerExport("DllRegisterServer")); }
void RegisteredServerTest::TearDownTestSuite() { EXPECT_HRESULT_SUCCEEDED(CallServerExport("DllUnregisterServer")); }

StaThread::StaThread()
{
    // The constructor waits for this event because PostThreadMessage fails for a thread that has
    // no message queue yet.
    ready_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = ::CreateThread(nullptr, 0, &StaThread::Main, this, 0, &threadId_);
    ::WaitForSingleObject(ready_, INFINITE);
}

StaThread::~StaThread()
{
    ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    ::WaitForSingleObject(thread_, INFINITE);
    ::CloseHandle(thread_);
    ::CloseHandle(ready_);
}

void StaThread::Run(const std::function<void()>& work)
{
    // The job lives on this stack frame, so the function must not return before the thread has
    // finished with it.
    Job job{&work, ::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    ::PostThreadMessageW(threadId_, kRunMessage, 0, reinterpret_cast<LPARAM>(&job));
    // A COM wait is used instead of a plain one because the work may call back into the caller's
    // apartment. Without dispatching such calls both threads would wait for each other.
    DWORD index = 0;
    ::CoWaitForMultipleHandles(0, INFINITE, 1, &job.done, &index);
    ::CloseHandle(job.done);
}

DWORD WINAPI StaThread::Main(void* parameter)
{
    auto* self = static_cast<StaThread*>(parameter);
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The peek below creates the queue, so it has to come before the ready event.
    MSG msg;
    ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's message queue
    ::SetEvent(self->ready_);
    // GetMessage returns 0 for WM_QUIT and -1 for an error; either ends the loop.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Posted thread messages have no window. Everything else is dispatched, since COM delivers
        // calls into this apartment through window messages.
        if (msg.hwnd == nullptr && msg.message == kRunMessage) {
            auto* job = reinterpret_cast<Job*>(msg.lParam);
            (*job->work)();
            ::SetEvent(job->done);
        } else {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    ::CoUninitialize();
    return 0;
}

}  // namespace kittest
