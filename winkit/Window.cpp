#include "winkit/Window.h"

#include <mutex>
#include <string>
#include <vector>

namespace winkit {

namespace {

const wchar_t kSubclassProperty[] = L"winkit.ContainedWindow";
// The window's own procedure, for our procedure that stays in the chain after its object went (another procedure
// had been put in front of it).
const wchar_t kOrphanProperty[] = L"winkit.ContainedWindow.original";

bool CallMap(MessageMap* map, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    try {
        return map->ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId);
    } catch (...) {
        // The unwinder cannot cross the system's window procedure: a failed handler leaves the message to its
        // default processing.
        result = 0;
        return false;
    }
}

void WindowGone(WindowBase* window, HWND hwnd);

// Messages whose answer a dialog procedure returns itself instead of through DWLP_MSGRESULT.
HINSTANCE CodeModule()
{
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&CodeModule), &module);
    return module;
}

// The classes this module registered; a DLL's classes outlive it unless it removes them when it is unloaded.
// Threads of their own may create their first window of a class at the same time: the look and the registration
// go together under the lock.
struct RegisteredClasses {
    std::mutex lock;
    std::vector<std::wstring> names;
    ~RegisteredClasses()
    {
        for (const auto& name : names) ::UnregisterClassW(name.c_str(), CodeModule());
    }
};
RegisteredClasses g_registeredClasses;

bool IsDirectDialogAnswer(UINT message)
{
    switch (message) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        return true;
    default:
        return false;
    }
}

}  // namespace

// One message of a kit window in progress on this thread. The scopes of a thread nest as its messages do; the
// outermost scope of an object runs the final hook of its window gone meanwhile. An object that goes while a
// message of its window is in progress is forgotten by the scopes, which touch nothing of it any more.
class MessageScope {
public:
    explicit MessageScope(WindowBase* window) : window_(window), outer_(t_innermost)
    {
        t_innermost = this;
        ++window->messageDepth_;
    }
    ~MessageScope()
    {
        t_innermost = outer_;
        WindowBase* window = window_;
        if (!window || --window->messageDepth_ > 0 || !window->finalWindow_) return;
        window->RunFinalHook();
    }
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;

    static void Forget(const WindowBase* window)
    {
        for (MessageScope* scope = t_innermost; scope; scope = scope->outer_)
            if (scope->window_ == window) scope->window_ = nullptr;
    }

private:
    WindowBase* window_;
    MessageScope* outer_;
    static thread_local MessageScope* t_innermost;
};

thread_local MessageScope* MessageScope::t_innermost = nullptr;

struct Procedures {
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* window = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!window && message == WM_NCCREATE) {
            window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
            window->hwnd_ = hwnd;
        }
        if (!window) return ::DefWindowProcW(hwnd, message, wParam, lParam);
        MessageScope scope(window);
        if (message == WM_DESTROY) window->destroying_ = true;
        LRESULT result = 0;
        if (!CallMap(window, hwnd, message, wParam, lParam, result, 0)) {
            result = IsReflectedMessage(message) ? DefaultReflectionAnswer(hwnd, message, wParam, lParam)
                                                 : ::DefWindowProcW(hwnd, message, wParam, lParam);
        }
        // An object that went in its handler has let go of the window: nothing more of it is touched.
        if (message == WM_NCDESTROY && Holds(hwnd, GWLP_USERDATA, window)) {
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            WindowGone(window, hwnd);
        }
        return result;
    }

    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* dialog = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
        if (!dialog && message == WM_INITDIALOG) {
            dialog = reinterpret_cast<Dialog*>(lParam);
            ::SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
            dialog->hwnd_ = hwnd;
        }
        if (!dialog) return FALSE;
        MessageScope scope(dialog);
        if (message == WM_DESTROY) dialog->destroying_ = true;
        LRESULT result = 0;
        bool handled = CallMap(dialog, hwnd, message, wParam, lParam, result, 0);
        if (!handled && IsReflectedMessage(message)) {
            result = DefaultReflectionAnswer(hwnd, message, wParam, lParam);
            handled = true;
        }
        if (message == WM_NCDESTROY) {
            if (Holds(hwnd, DWLP_USER, dialog)) {  // the object did not go in its handler
                ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
                WindowGone(dialog, hwnd);
            }
            return FALSE;
        }
        if (!handled) return FALSE;
        if (IsDirectDialogAnswer(message)) return static_cast<INT_PTR>(result);
        ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }

    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* contained = static_cast<ContainedWindow*>(::GetPropW(hwnd, kSubclassProperty));
        if (!contained) return OrphanProc(hwnd, message, wParam, lParam);
        WNDPROC original = contained->original_;
        MessageScope scope(contained);
        if (message == WM_DESTROY) contained->destroying_ = true;
        LRESULT result = 0;
        if (!CallMap(contained->owner_, hwnd, message, wParam, lParam, result, contained->mapId_)) {
            result = IsReflectedMessage(message) ? DefaultReflectionAnswer(hwnd, message, wParam, lParam)
                                                 : ::CallWindowProcW(original, hwnd, message, wParam, lParam);
        }
        if (message == WM_NCDESTROY) {
            // The window is gone: its own procedure goes back in place before the object lets go of it.
            if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) == &SubclassProc)
                ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
            ::RemovePropW(hwnd, kOrphanProperty);
            // An object (or owner) that went in the handler has let go of the window: nothing more of it is touched.
            if (::GetPropW(hwnd, kSubclassProperty) == contained) {
                ::RemovePropW(hwnd, kSubclassProperty);
                contained->original_ = nullptr;
                contained->created_ = false;
                WindowGone(contained, hwnd);
            }
        }
        return result;
    }

    // Our procedure where its object went while another procedure sat in front of it: the window's own
    // procedure answers everything.
    static LRESULT OrphanProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto original = reinterpret_cast<WNDPROC>(::GetPropW(hwnd, kOrphanProperty));
        if (!original) return ::DefWindowProcW(hwnd, message, wParam, lParam);
        LRESULT result = ::CallWindowProcW(original, hwnd, message, wParam, lParam);
        if (message == WM_NCDESTROY) ::RemovePropW(hwnd, kOrphanProperty);
        return result;
    }

    // Whether the window's slot still holds the object.
    static bool Holds(HWND hwnd, int slot, const void* object)
    {
        return ::GetWindowLongPtrW(hwnd, slot) == reinterpret_cast<LONG_PTR>(object);
    }

    // The window's WM_NCDESTROY: the object no longer has it; its final hook runs when the scope of the window's
    // outermost message ends (the one of this WM_NCDESTROY at the latest).
    static void Gone(WindowBase* window, HWND hwnd)
    {
        window->hwnd_ = nullptr;
        window->destroying_ = false;
        window->finalWindow_ = hwnd;
    }
};

namespace {
void WindowGone(WindowBase* window, HWND hwnd) { Procedures::Gone(window, hwnd); }
}  // namespace

bool IsReflectedMessage(UINT message)
{
    return message >= OCM__BASE && message <= OCM__BASE + WM_PARENTNOTIFY;
}

LRESULT DefaultReflectionAnswer(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcW(hwnd, message - OCM__BASE, wParam, lParam);
}

bool ReflectNotifications(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    HWND child = nullptr;
    switch (message) {
    case WM_COMMAND:
        if (lParam) child = reinterpret_cast<HWND>(lParam);
        break;
    case WM_NOTIFY:
        if (lParam) child = reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
        break;
    case WM_PARENTNOTIFY:
        switch (LOWORD(wParam)) {
        case WM_CREATE:
        case WM_DESTROY:
            child = reinterpret_cast<HWND>(lParam);
            break;
        default:
            child = ::GetDlgItem(hwnd, HIWORD(wParam));
            break;
        }
        break;
    case WM_DRAWITEM:
        if (wParam) child = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem;
        break;
    case WM_MEASUREITEM:
        if (wParam) child = ::GetDlgItem(hwnd, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlID);
        break;
    case WM_COMPAREITEM:
        if (wParam) child = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam)->hwndItem;
        break;
    case WM_DELETEITEM:
        if (wParam) child = reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->hwndItem;
        break;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        child = reinterpret_cast<HWND>(lParam);
        break;
    default:
        return false;
    }
    if (!child || child == hwnd || !::IsWindow(child)) return false;
    result = ::SendMessageW(child, OCM__BASE + message, wParam, lParam);
    return true;
}

WindowBase::~WindowBase()
{
    MessageScope::Forget(this);
}

void WindowBase::RunFinalHook()
{
    HWND hwnd = finalWindow_;
    finalWindow_ = nullptr;
    // A window that died inside its creation belongs to its creator still: no final hook.
    if (creating_) return;
    try {
        OnFinalMessage(hwnd);
    } catch (...) {
    }
}

bool WindowBase::MayTakeWindow()
{
    // The old window's hook comes before the new window. The object is looked at again once it has run: the hook
    // may have given the object a window, which stays its own, or made one and destroyed it, whose hook then waits
    // in turn.
    for (;;) {
        if (hwnd_) {
            ::SetLastError(ERROR_ALREADY_EXISTS);
            return false;
        }
        if (!finalWindow_) return true;
        if (DeletesItselfInFinalMessage()) {
            ::SetLastError(ERROR_BUSY);
            return false;
        }
        RunFinalHook();
    }
}

HWND WindowBase::EndCreation(HWND created)
{
    DWORD error = created ? ERROR_SUCCESS : ::GetLastError();
    creating_ = false;
    if (created && created == hwnd_ && ::IsWindow(created)) return created;
    // A window made without reaching the object (someone else's procedure swallowed its first message) is of no
    // use to it.
    if (created && created != hwnd_ && ::IsWindow(created)) ::DestroyWindow(created);
    hwnd_ = nullptr;
    destroying_ = false;
    finalWindow_ = nullptr;
    ::SetLastError(error != ERROR_SUCCESS ? error : ERROR_CANNOT_MAKE);
    return nullptr;
}

void WindowBase::DestroyWindow()
{
    if (hwnd_ && ::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
}

bool WindowBase::MayDestroyWindow() const
{
    return !destroying_ && ::GetWindowThreadProcessId(hwnd_, nullptr) == ::GetCurrentThreadId();
}

void WindowBase::EndWindow(int slot, const void* object)
{
    HWND hwnd = hwnd_;
    if (!hwnd || !::IsWindow(hwnd)) {
        hwnd_ = nullptr;
        return;
    }
    const bool destroy = MayDestroyWindow();
    hwnd_ = nullptr;
    if (Procedures::Holds(hwnd, slot, object)) ::SetWindowLongPtrW(hwnd, slot, 0);
    if (destroy) ::DestroyWindow(hwnd);
}

Window::~Window()
{
    EndWindow(GWLP_USERDATA, this);
}

Window::ClassInfo Window::GetClassInfo() const
{
    return {L"winkit.Window", CS_DBLCLKS, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), IDC_ARROW};
}

HWND Window::Create(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle, UINT_PTR id)
{
    if (!MayTakeWindow()) return nullptr;
    ClassInfo info = GetClassInfo();
    HINSTANCE instance = CodeModule();
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    {
        std::lock_guard<std::mutex> lock(g_registeredClasses.lock);
        if (!::GetClassInfoExW(instance, info.name, &existing)) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.style = info.style;
            wc.lpfnWndProc = &Procedures::WindowProc;
            wc.hInstance = instance;
            wc.hCursor = info.cursor ? ::LoadCursorW(nullptr, info.cursor) : nullptr;
            wc.hbrBackground = info.background;
            wc.lpszClassName = info.name;
            if (!::RegisterClassExW(&wc)) return nullptr;
            g_registeredClasses.names.push_back(info.name);
        } else if (existing.lpfnWndProc != &Procedures::WindowProc) {
            ::SetLastError(ERROR_CLASS_ALREADY_EXISTS);  // the name belongs to a class that is not ours
            return nullptr;
        }
    }
    HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(id) : nullptr;
    return CreateGuarded([&] {
        return ::CreateWindowExW(exStyle, info.name, text, style, rect.left, rect.top, rect.right - rect.left,
                                 rect.bottom - rect.top, parent, menu, instance, this);
    });
}

Dialog::~Dialog()
{
    EndWindow(DWLP_USER, this);
}

HWND Dialog::Create(HINSTANCE instance, UINT templateId, HWND parent)
{
    if (!MayTakeWindow()) return nullptr;
    return CreateGuarded([&] {
        return ::CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), parent, &Procedures::DialogProc,
                                    reinterpret_cast<LPARAM>(this));
    });
}

ContainedWindow::~ContainedWindow()
{
    HWND hwnd = hwnd_;
    if (!hwnd || !::IsWindow(hwnd)) return;
    const bool destroy = created_ && MayDestroyWindow();
    if (!Unsubclass()) {
        // Someone else's procedure sits in front of ours: ours stays in the chain, but the window must not reach
        // this object (or its owner) any more.
        ::SetPropW(hwnd, kOrphanProperty, reinterpret_cast<HANDLE>(original_));
        ::RemovePropW(hwnd, kSubclassProperty);
        hwnd_ = nullptr;
    }
    if (destroy) ::DestroyWindow(hwnd);
}

namespace {

// The contained window whose creation runs on this thread: the creation hook subclasses the first window made
// while it is set, before that window's first message, so that the owner also sees what the window is sent while
// it is created (an owner-drawn control's reflected WM_MEASUREITEM).
thread_local ContainedWindow* t_creating = nullptr;
thread_local HHOOK t_creationHook = nullptr;

LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && t_creating) {
        ContainedWindow* window = t_creating;
        t_creating = nullptr;  // windows the new one makes while it is created are not ours
        if (!window->Subclass(reinterpret_cast<HWND>(wParam))) return 1;  // refuse the creation
    }
    return ::CallNextHookEx(t_creationHook, code, wParam, lParam);
}

}  // namespace

HWND ContainedWindow::Create(const wchar_t* className, HWND parent, const RECT& rect, const wchar_t* text,
                             DWORD style, DWORD exStyle, UINT_PTR id)
{
    if (t_creating) {
        ::SetLastError(ERROR_BUSY);
        return nullptr;
    }
    if (!MayTakeWindow()) return nullptr;
    HHOOK hook = ::SetWindowsHookExW(WH_CBT, &CreationHook, nullptr, ::GetCurrentThreadId());
    if (!hook) return nullptr;
    HHOOK outer = t_creationHook;
    t_creationHook = hook;
    t_creating = this;
    HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(id) : nullptr;
    // A window created, but not through our hook, is destroyed.
    HWND hwnd = CreateGuarded([&] {
        HWND made = ::CreateWindowExW(exStyle, className, text, style, rect.left, rect.top, rect.right - rect.left,
                                      rect.bottom - rect.top, parent, menu, ::GetModuleHandleW(nullptr), nullptr);
        const DWORD error = ::GetLastError();
        t_creating = nullptr;
        t_creationHook = outer;
        ::UnhookWindowsHookEx(hook);
        ::SetLastError(error);
        return made;
    });
    if (!hwnd) {
        original_ = nullptr;
        return nullptr;
    }
    created_ = true;
    return hwnd;
}

bool ContainedWindow::Subclass(HWND hwnd)
{
    // A final hook that runs here may destroy the window or give it to another object: the window is looked at
    // after it.
    if (!MayTakeWindow()) return false;
    if (!hwnd || !::IsWindow(hwnd)) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (::GetPropW(hwnd, kSubclassProperty) || ::GetPropW(hwnd, kOrphanProperty)) {
        ::SetLastError(ERROR_ALREADY_EXISTS);  // the window is (or was) another object's
        return false;
    }
    if (!::SetPropW(hwnd, kSubclassProperty, this)) return false;
    ::SetLastError(ERROR_SUCCESS);
    original_ = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedures::SubclassProc)));
    if (!original_) {
        const DWORD error = ::GetLastError();
        ::RemovePropW(hwnd, kSubclassProperty);
        ::SetLastError(error != ERROR_SUCCESS ? error : ERROR_ACCESS_DENIED);
        return false;
    }
    hwnd_ = hwnd;
    return true;
}

bool ContainedWindow::Unsubclass()
{
    if (!hwnd_) return false;
    if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd_, GWLP_WNDPROC)) != &Procedures::SubclassProc)
        return false;
    ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
    ::RemovePropW(hwnd_, kSubclassProperty);
    original_ = nullptr;
    hwnd_ = nullptr;
    created_ = false;
    return true;
}

LRESULT ContainedWindow::CallOriginal(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd_ || !original_) return 0;
    return ::CallWindowProcW(original_, hwnd_, message, wParam, lParam);
}

}  // namespace winkit
