#include "ControlHost.h"

#include "axkit/AxHostWindow.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace bench {

// The bench's record of the control's calls into the site, and the keys the control hands on (recorded, then left
// to the frame's own loop with S_FALSE).
class CSiteRecorder : public axkit::AxSiteListener {
public:
    void OnSiteCall(const wchar_t* call) override { Record(call); }
    HRESULT OnControlKey(MSG* msg, DWORD modifiers) override
    {
        Record((L"IOleControlSite::TranslateAccelerator(" + std::to_wstring(msg->wParam) + L"," +
                std::to_wstring(modifiers) + L")")
                   .c_str());
        return S_FALSE;
    }
    void Record(const wchar_t* call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    std::vector<std::wstring> Calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::wstring> calls_;
};

// The host window on the bench's desk: the kit's host in a class of the bench's own (white background).
class CDeskHostWindow : public axkit::AxHostWindow {
protected:
    ClassInfo GetClassInfo() const override
    {
        return {L"KavorBench.ControlHost", CS_DBLCLKS, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), IDC_ARROW};
    }
};

namespace {

const wchar_t kFrameClass[] = L"KavorBench.AtlAxFrame";

// One visible top-level window for the whole run, holding every host and a button of the frame (a tab stop
// outside the hosts): a visible top-level window takes seconds to destroy under Xvfb, a child window none.
struct DeskWindows {
    HWND desk;
    HWND frameButton;
};

std::mutex g_deskMutex;
DeskWindows g_desk{};

// The system's words for an error, without the full stop and line break they end with.
std::string ErrorWords(HRESULT hr)
{
    char* words = nullptr;
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&words), 0, nullptr);
    std::string text = length && words ? std::string(words, length) : std::string();
    if (words) ::LocalFree(words);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

// Makes the desk on its first use. A desk the system refuses is not kept: the failure gets a line of its own (a
// host's own error would only say that it had no parent) and its error goes back to the caller; the next use tries
// again. Under Wine a process gets no window driver when explorer has not made the desktop's window by the end of
// Wine's wait for it, and then every window but a message-only one is refused, without an error code.
HRESULT MakeDesk(DeskWindows& windows)
{
    std::lock_guard<std::mutex> lock(g_deskMutex);
    if (!g_desk.desk) {
        ::SetLastError(ERROR_SUCCESS);
        HWND desk = ::CreateWindowExW(0, L"STATIC", L"Bench desk", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 1280,
                                      1000, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        if (!desk) {
            const DWORD error = ::GetLastError();
            const HRESULT hr = error ? HRESULT_FROM_WIN32(error) : E_FAIL;
            std::fprintf(stderr,
                         "the bench's desk (the top-level window \"Bench desk\" that holds the hosts) could not be "
                         "made: 0x%08lX %s%s\n",
                         static_cast<unsigned long>(hr), ErrorWords(hr).c_str(),
                         error ? "" : " (the system gave no error code)");
            std::fflush(stderr);
            windows = DeskWindows{};
            return hr;
        }
        g_desk.desk = desk;
        g_desk.frameButton = ::CreateWindowExW(0, L"BUTTON", L"Frame", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                               1100, 920, 100, 30, desk, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ::ShowWindow(desk, SW_SHOW);
        ::UpdateWindow(desk);
    }
    windows = g_desk;
    return S_OK;
}

// The desk's windows; null ones when the system refuses the desk (MakeDesk says so).
DeskWindows TheDesk()
{
    DeskWindows windows{};
    MakeDesk(windows);
    return windows;
}

HWND Desk()
{
    return TheDesk().desk;
}

std::mutex g_frameKeysMutex;
std::vector<UINT> g_frameKeys;

void RegisterHostClass(const wchar_t* name, WNDPROC proc)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (::GetClassInfoExW(::GetModuleHandleW(nullptr), name, &wc)) return;
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    ::RegisterClassExW(&wc);
}

// A frame's message loop over what waits in the thread's queue, and what that posts, until nothing is left (the
// paints owed included): the active object sees keys first; the keys it passes on are the frame's (recorded, then
// its dialog manager moves the focus between the frame's tab stops).
void DispatchWith(IOleInPlaceActiveObject* (*activeObject)(void*), void* context)
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
            IOleInPlaceActiveObject* object = activeObject(context);
            if (object && object->TranslateAccelerator(&msg) == S_OK) continue;
            if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
                std::lock_guard<std::mutex> lock(g_frameKeysMutex);
                g_frameKeys.push_back(static_cast<UINT>(msg.wParam));
            }
            if (::IsDialogMessageW(Desk(), &msg)) continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// The same loop for a while.
void PumpWith(IOleInPlaceActiveObject* (*activeObject)(void*), void* context, DWORD milliseconds)
{
    DWORD end = ::GetTickCount() + milliseconds;
    for (;;) {
        DispatchWith(activeObject, context);
        LONG left = static_cast<LONG>(end - ::GetTickCount());
        if (left <= 0) return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    }
}

// Posts a key press (down and up) to the focus window with Shift and Ctrl held as asked; the thread's keyboard
// state says so while the loop runs the key, and is put back afterwards.
class PostedKey {
public:
    PostedKey(UINT key, bool shift, bool ctrl)
    {
        ::GetKeyboardState(before_);
        BYTE keys[256];
        std::memcpy(keys, before_, sizeof keys);
        keys[VK_SHIFT] = keys[VK_LSHIFT] = shift ? 0x80 : 0;
        keys[VK_CONTROL] = keys[VK_LCONTROL] = ctrl ? 0x80 : 0;
        ::SetKeyboardState(keys);
        HWND focus = ::GetFocus();
        if (!focus) return;
        ::PostMessageW(focus, WM_KEYDOWN, key, 1);
        ::PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
    }
    ~PostedKey() { ::SetKeyboardState(before_); }
    PostedKey(const PostedKey&) = delete;
    PostedKey& operator=(const PostedKey&) = delete;

private:
    BYTE before_[256] = {};
};

}  // namespace

HWND DeskWindow()
{
    return Desk();
}

HWND FrameTabStop()
{
    return TheDesk().frameButton;
}

std::vector<UINT> FrameKeys()
{
    std::lock_guard<std::mutex> lock(g_frameKeysMutex);
    return g_frameKeys;
}

void ClearFrameKeys()
{
    std::lock_guard<std::mutex> lock(g_frameKeysMutex);
    g_frameKeys.clear();
}

// --- ControlHost ----------------------------------------------------------------------------------------------

ControlHost::ControlHost() = default;

ControlHost::~ControlHost()
{
    Destroy();
}

HRESULT ControlHost::CreateWindowOnly(int width, int height)
{
    DeskWindows desk{};
    HRESULT hr = MakeDesk(desk);
    if (FAILED(hr)) return hr;
    window_.reset(new CDeskHostWindow);
    recorder_.reset(new CSiteRecorder);
    window_->SetListener(recorder_.get());
    RECT rc{0, 0, width, height};
    hwnd_ = window_->Create(desk.desk, rc, L"Control host", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
    if (!hwnd_) return HRESULT_FROM_WIN32(::GetLastError());
    ::BringWindowToTop(hwnd_);
    return S_OK;
}

HRESULT ControlHost::Create(const wchar_t* progId, int width, int height)
{
    comkit::ComPtr<IUnknown> control;
    HRESULT hr = control.CreateInstance(progId);
    if (FAILED(hr)) return hr;
    return Embed(control.Get(), width, height);
}

HRESULT ControlHost::Embed(IUnknown* control, int width, int height)
{
    if (hwnd_ || !control) return E_UNEXPECTED;
    HRESULT hr = CreateWindowOnly(width, height);
    if (FAILED(hr)) return hr;
    return window_->AttachControl(control);
}

void ControlHost::Resize(int width, int height)
{
    if (!hwnd_) return;
    ::SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

void ControlHost::Destroy()
{
    if (window_) {
        window_->ReleaseControl();
        window_->DestroyWindow();
    }
    window_.reset();
    hwnd_ = nullptr;
}

IUnknown* ControlHost::Control() const
{
    return window_ ? window_->Control() : nullptr;
}

HWND ControlHost::ControlWindow() const
{
    return window_ ? window_->ControlWindow() : nullptr;
}

std::vector<std::wstring> ControlHost::SiteCalls() const
{
    return recorder_ ? recorder_->Calls() : std::vector<std::wstring>();
}

IOleInPlaceActiveObject* ControlHost::ActiveObject(void* context)
{
    auto* host = static_cast<ControlHost*>(context);
    return host->window_ ? host->window_->ActiveObject() : nullptr;
}

void ControlHost::Pump(DWORD milliseconds)
{
    PumpWith(&ControlHost::ActiveObject, this, milliseconds);
}

void ControlHost::DispatchMessages()
{
    DispatchWith(&ControlHost::ActiveObject, this);
}

void ControlHost::PressKey(UINT key, bool shift, bool ctrl)
{
    PostedKey posted(key, shift, ctrl);
    DispatchMessages();
}

// --- AtlAxHost ------------------------------------------------------------------------------------------------

namespace {
using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);

LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SIZE) {
        HWND host = ::GetWindow(hwnd, GW_CHILD);
        if (host) ::SetWindowPos(host, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER);
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}
}  // namespace

AtlAxHost::AtlAxHost() = default;

AtlAxHost::~AtlAxHost()
{
    Destroy();
}

bool AtlAxHost::Create(const wchar_t* progId, int width, int height)
{
    atl_ = ::LoadLibraryW(L"atl.dll");
    if (!atl_) return false;
    auto init = reinterpret_cast<AtlAxWinInitFn>(reinterpret_cast<void*>(::GetProcAddress(atl_, "AtlAxWinInit")));
    // The host class lives as long as the process: a second call answers FALSE because it exists already.
    if (!init) return false;
    if (!init() && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    DeskWindows desk{};
    if (FAILED(MakeDesk(desk))) return false;
    RegisterHostClass(kFrameClass, &FrameProc);
    frame_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kFrameClass, L"ActiveX host",
                               WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height, desk.desk, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
    if (!frame_) return false;
    ::BringWindowToTop(frame_);
    host_ = ::CreateWindowExW(0, L"AtlAxWin", progId, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height,
                              frame_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    return host_ != nullptr && Control();
}

void AtlAxHost::Resize(int width, int height)
{
    if (!frame_) return;
    ::SetWindowPos(frame_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

void AtlAxHost::Destroy()
{
    if (frame_) ::DestroyWindow(frame_);
    frame_ = host_ = nullptr;
    // atl.dll stays loaded: its host class lives as long as the process.
}

comkit::ComPtr<IUnknown> AtlAxHost::Control() const
{
    comkit::ComPtr<IUnknown> control;
    if (!atl_ || !host_) return control;
    auto get = reinterpret_cast<AtlAxGetControlFn>(reinterpret_cast<void*>(::GetProcAddress(atl_, "AtlAxGetControl")));
    if (get) get(host_, &control);
    return control;
}

HWND AtlAxHost::ControlWindow() const
{
    comkit::ComPtr<IOleWindow> window;
    HWND hwnd = nullptr;
    auto control = Control();
    if (control && SUCCEEDED(control.QueryInterface(&window)) && window) window->GetWindow(&hwnd);
    return hwnd;
}

void AtlAxHost::Pump(DWORD milliseconds)
{
    comkit::ComPtr<IOleInPlaceActiveObject> active;
    if (auto control = Control()) control.QueryInterface(&active);
    PumpWith([](void* context) { return static_cast<IOleInPlaceActiveObject*>(context); }, active.Get(),
             milliseconds);
}

void AtlAxHost::DispatchMessages()
{
    comkit::ComPtr<IOleInPlaceActiveObject> active;
    if (auto control = Control()) control.QueryInterface(&active);
    DispatchWith([](void* context) { return static_cast<IOleInPlaceActiveObject*>(context); }, active.Get());
}

void AtlAxHost::PressKey(UINT key, bool shift, bool ctrl)
{
    PostedKey posted(key, shift, ctrl);
    DispatchMessages();
}

// --- Pictures -------------------------------------------------------------------------------------------------

namespace {

std::uint32_t Crc32(const unsigned char* data, size_t size, std::uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBig32(std::vector<unsigned char>& out, std::uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

void PutChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data)
{
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBig32(out, Crc32(body.data(), body.size()));
}

// Rows of BGRA pixels, top first.
bool CaptureWindow(HWND window, int& width, int& height, std::vector<unsigned char>& pixels)
{
    RECT rc{};
    if (!::GetClientRect(window, &rc)) return false;
    width = rc.right;
    height = rc.bottom;
    if (width <= 0 || height <= 0) return false;
    // What the window and its children still owe of their paints is painted now, so that the picture shows what
    // they hold.
    ::RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = ::GetDC(window);
    HDC memory = ::CreateCompatibleDC(dc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap) {
        HGDIOBJ previous = ::SelectObject(memory, bitmap);
        ok = ::BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY) != FALSE;
        ::GdiFlush();
        const auto* p = static_cast<const unsigned char*>(bits);
        pixels.assign(p, p + static_cast<size_t>(width) * height * 4);
        ::SelectObject(memory, previous);
        ::DeleteObject(bitmap);
    }
    ::DeleteDC(memory);
    ::ReleaseDC(window, dc);
    return ok;
}

}  // namespace

COLORREF WindowPixel(HWND window, int x, int y)
{
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    if (!CaptureWindow(window, width, height, pixels) || x < 0 || y < 0 || x >= width || y >= height)
        return CLR_INVALID;
    const unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
    return RGB(p[2], p[1], p[0]);
}

bool WriteWindowPng(HWND window, const std::wstring& path)
{
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    if (!CaptureWindow(window, width, height, pixels)) return false;

    // Scanlines (filter 0, RGB), stored in uncompressed deflate blocks.
    std::vector<unsigned char> raw;
    raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            raw.push_back(p[2]);
            raw.push_back(p[1]);
            raw.push_back(p[0]);
        }
    }
    std::vector<unsigned char> zlib = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0;) {
        size_t count = std::min<size_t>(65535, raw.size() - at);
        bool last = at + count >= raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<unsigned char>(count));
        zlib.push_back(static_cast<unsigned char>(count >> 8));
        zlib.push_back(static_cast<unsigned char>(~count));
        zlib.push_back(static_cast<unsigned char>(~count >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
        if (last) break;
    }
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(zlib, (b << 16) | a);

    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    PutBig32(header, static_cast<std::uint32_t>(width));
    PutBig32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", zlib);
    PutChunk(png, "IEND", {});

    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace bench
