/*
 * Prepares the process for the offline tests and supplies their helpers: paths, fixtures, registry
 * lookups, controls, fake views, bitmaps and window searches. A global environment, added during
 * static initialization, brings up OLE, the type libraries and the module's registration before
 * the first test, and takes down the module's registration and OLE after the last. File paths are
 * all built on BinFolder. Fake views write their calls to a shared log, which a test can still
 * read once the view is deleted.
 */
#include "OfflineTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "FrameTypeLibraries.h"
#include "Registration.h"

namespace offlinetest {

const wchar_t kFunctionCall[] =
    L"<FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\"><FunctionCall functionId=\"1\"/></FDT>";

namespace {

// COM and OLE on the test thread, the frame's type libraries and the module registered as a setup would.
class OfflineEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // SUCCEEDED also accepts S_FALSE, the answer when COM is already initialized on this
        // thread. A failed ASSERT leaves SetUp at once, so the later steps do not run.
        ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
        ASSERT_EQ(S_OK, RegisterFrameTypeLibraries(BinFolder()));
        ASSERT_EQ(0, bench::RunRegsvr32(ModulePath()));
    }
    void TearDown() override
    {
        bench::RunRegsvr32(ModulePath(), true);
        // The frame's type libraries stay: they belong to the frame, and the other test programs of this Wine
        // prefix, which may be running at the same time, marshal through them.
        ::OleUninitialize();
    }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new OfflineEnvironment);

}  // namespace

std::wstring BinFolder()
{
    return FrameTypeLibraryFolderOfProcess();
}

// Reads the bytes unchanged and drops the line breaks at the end, so a comparison does not depend
// on the file's last newline. A file that cannot be opened gives an empty text.
std::wstring ReadFixture(const wchar_t* name)
{
    std::wstring path = BinFolder() + L"\\fixtures\\offline\\" + name;
    std::ifstream file(path.c_str(), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    std::string text = bytes.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return std::wstring(text.begin(), text.end());  // the fixtures are ASCII
}

std::wstring ModulePath()
{
    std::wstring folder = BinFolder();
    // The separator is added only where it is missing; an empty folder leaves the bare file name.
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder + kModuleDll;
}

bool KeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

// Only a REG_SZ that fits the buffer is returned; everything else gives "<missing>", which keeps
// an absent value apart from an empty one. A null valueName reads the key's default value.
std::wstring KeyValue(const std::wstring& path, const wchar_t* valueName)
{
    wchar_t buffer[1024] = {};
    // RegGetValueW counts in bytes, not characters.
    DWORD size = sizeof buffer;
    if (::RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), valueName, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

std::wstring GuidText(const GUID& guid)
{
    wchar_t text[64];
    ::StringFromGUID2(guid, text, 64);
    return text;
}

Control MakeControl()
{
    Control control;
    // EXPECT, because ASSERT's plain return does not compile in a function that returns a value.
    EXPECT_EQ(S_OK, comkit::Object<CUICtrl>::Create(control));
    return control;
}

ResourceLibraryInReach::ResourceLibraryInReach()
{
    // 32767 characters is the longest value an environment variable can have. The old PATH is kept
    // for the destructor, so nested instances must end in reverse order.
    wchar_t path[32767] = {};
    ::GetEnvironmentVariableW(L"PATH", path, 32767);
    path_ = path;
    ::SetEnvironmentVariableW(L"PATH", (BinFolder() + L"\\standin;" + path_).c_str());
}

ResourceLibraryInReach::~ResourceLibraryInReach()
{
    ::SetEnvironmentVariableW(L"PATH", path_.c_str());
}

}  // namespace offlinetest

namespace offlinetest {

CFakeView::CFakeView(long viewId, std::shared_ptr<FakeViewLog> log, HWND parent) : viewId_(viewId), log_(std::move(log))
{
    // Without a parent the view has no window and only logs. With one, the window starts hidden,
    // and WS_EX_CONTROLPARENT lets Tab navigation reach the buttons inside it.
    if (parent) {
        window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, L"STATIC", (L"view " + std::to_wstring(viewId)).c_str(),
                                    WS_CHILD | WS_BORDER | SS_CENTER, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
        // Reads log_, since the parameter has been moved from. Buttons are 80 wide at a pitch of
        // 90: stop 2 starts at 190 and has id 1002.
        for (int i = 0; i < log_->tabStops; ++i) {
            ::CreateWindowExW(0, L"BUTTON", (L"stop " + std::to_wstring(i)).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                              10 + 90 * i, 10, 80, 24, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(1000 + i)),
                              nullptr, nullptr);
        }
    }
}

CFakeView::~CFakeView()
{
    Log(L"deleted");
}

void CFakeView::Log(const wchar_t* what)
{
    log_->calls.push_back(std::wstring(what) + L"(" + std::to_wstring(viewId_) + L")");
}

void CFakeView::Activate()
{
    active_ = true;
    Log(L"Activate");
}

void CFakeView::Deactivate()
{
    active_ = false;
    Log(L"Deactivate");
}

void CFakeView::SetControlData(const _bstr_t& viewData)
{
    // An empty _bstr_t may convert to a null pointer, from which no wstring can be built, hence
    // the length check.
    log_->calls.push_back(L"SetControlData(" + std::to_wstring(viewId_) + L"," +
                          std::wstring(viewData.length() ? static_cast<const wchar_t*>(viewData) : L"") + L")");
}

void CFakeView::OnUpdateUI(long code, const _bstr_t& data)
{
    // Recorded before the throw, so a failing update still leaves its notice.
    log_->notices.emplace_back(code, std::wstring(data.length() ? static_cast<const wchar_t*>(data) : L""));
    if (log_->failUpdates) throw std::runtime_error("view update failed");
}

void CFakeView::ApplyReadOnly()
{
    Log(L"ApplyReadOnly");
}

void CNotificationRecorder::Attach(CUIController& controller, long viewId)
{
    controller.SetUpdateAllViews(true);
    // The view shares the recorder's log_, so its notices can be read from the recorder.
    controller.AddView(viewId, new CFakeView(viewId, log_));
}

bool DispatchDuring(CUIController& controller, CScriptedEditModel& model, std::function<void()> during)
{
    // The lambda holds a reference to the parameter, so onEvent must be cleared before this
    // function returns.
    model.onEvent = [&during](CUIEventBase&) { during(); };
    CActionEventImpl event(1);
    bool handled = controller.DispatchEvent(event);
    model.onEvent = nullptr;
    return handled;
}

// A 24-bit bitmap file of one colour with a different top-left pixel.
std::wstring WriteBitmapFile(const wchar_t* name, int width, int height)
{
    // Bitmap rows are padded to a multiple of four bytes: width 5 needs 15 and takes 16.
    const int stride = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    file.bfType = 0x4D42;
    // The pixels follow both headers directly: 14 + 40 = 54 bytes.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + stride * height;
    std::vector<unsigned char> pixels(static_cast<size_t>(stride) * height, 0x80);
    // Rows run bottom-up: the last row is the top one.
    unsigned char* topLeft = &pixels[static_cast<size_t>(stride) * (height - 1)];
    topLeft[0] = 0xFF, topLeft[1] = 0xFF, topLeft[2] = 0xFF;
    std::wstring path = BinFolder() + L"\\" + name;
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (!out) return path;
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info, sizeof info, 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
    return path;
}

namespace {

struct ClassSearch {
    const wchar_t* name;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectOfClass(HWND child, LPARAM data)
{
    auto* s = reinterpret_cast<ClassSearch*>(data);
    wchar_t name[64] = {};
    ::GetClassNameW(child, name, 64);
    // Window class names ignore case, so the comparison does too.
    if (_wcsicmp(name, s->name) == 0) s->found.push_back(child);
    return TRUE;
}

}  // namespace

// EnumChildWindows also visits nested children, so the result holds descendants of every depth.
// They are sorted by their top edge on the screen; windows with the same top come in no fixed
// order.
std::vector<HWND> ChildrenOfClass(HWND parent, const wchar_t* className)
{
    ClassSearch search{className, {}};
    ::EnumChildWindows(parent, &CollectOfClass, reinterpret_cast<LPARAM>(&search));
    std::sort(search.found.begin(), search.found.end(), [](HWND a, HWND b) {
        RECT ra{}, rb{};
        ::GetWindowRect(a, &ra);
        ::GetWindowRect(b, &rb);
        return ra.top < rb.top;
    });
    return search.found;
}

}  // namespace offlinetest
