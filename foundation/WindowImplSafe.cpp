/*
 * Binds a window to a C++ object and keeps that object usable until the window's outermost message
 * has returned. Create publishes the object in a thread-local pointer, StartWindowProc picks it up
 * on the first message and stores it in the window's user data, and WindowProc finds it there for
 * later messages. Create must therefore run on the thread that will own the window and dispatch
 * its messages.
 */
#include "foundation/WindowImplSafe.h"

namespace
{
const wchar_t WINDOW_CLASS_NAME[] = L"KavorWindowImplSafe";

// The object whose window is being created on this thread; picked up by the window's first message.
thread_local CWindowImplSafeBase* g_creating = nullptr;

// The address of this function identifies the module that contains this code, which may be a DLL
// rather than the executable. The reference count is left alone, so the handle needs no release.
HMODULE ThisModule()
{
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}
} // namespace

CWindowImplSafeBase::CWindowImplSafeBase()
    : m_hWnd(nullptr), m_pfnSuperWindowProc(::DefWindowProcW), m_pCurrentMsg(nullptr), m_dwState(0),
      m_hWndFinal(nullptr)
{
}

// User data and procedure are replaced before DestroyWindow, so the messages it sends no longer
// reach ProcessWindowMessage, whose override is already gone in a base destructor. OnFinalMessage
// is not called on this path.
CWindowImplSafeBase::~CWindowImplSafeBase()
{
    // A window that outlives its object must no longer reach it.
    if (m_hWnd && ::IsWindow(m_hWnd))
    {
        ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
        ::DestroyWindow(m_hWnd);
    }
}

WNDPROC CWindowImplSafeBase::GetWindowProc()
{
    return WindowProc;
}

void CWindowImplSafeBase::OnFinalMessage(HWND)
{
}

HWND CWindowImplSafeBase::Create(HWND parent, const RECT& rect, const wchar_t* title, DWORD style, DWORD exStyle,
                                 HMENU menuOrId, void* createParam)
{
    HINSTANCE instance = ThisModule();
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
    if (!::GetClassInfoExW(instance, WINDOW_CLASS_NAME, &existing))
    {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = StartWindowProc;
        wc.hInstance = instance;
        wc.lpszClassName = WINDOW_CLASS_NAME;
        ::RegisterClassExW(&wc); // a class registered meanwhile by another thread is fine
    }
    // CreateWindowExW sends the first messages before it returns, so the pointer must be set
    // beforehand.
    g_creating = this;
    HWND window = ::CreateWindowExW(exStyle, WINDOW_CLASS_NAME, title, style, rect.left, rect.top,
                                    rect.right - rect.left, rect.bottom - rect.top, parent, menuOrId, instance,
                                    createParam);
    // Needed when creation fails before a message arrives: the pointer would otherwise linger for
    // a later window.
    g_creating = nullptr;
    return window;
}

LRESULT CALLBACK CWindowImplSafeBase::StartWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWindowImplSafeBase* self = g_creating;
    if (!self)
        return ::DefWindowProcW(window, message, wParam, lParam);
    g_creating = nullptr;
    // Set before the message is forwarded, so handlers can use the handle while Create is still
    // running.
    self->m_hWnd = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self->GetWindowProc()));
    return self->GetWindowProc()(window, message, wParam, lParam);
}

LRESULT CWindowImplSafeBase::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::CallWindowProcW(m_pfnSuperWindowProc, m_hWnd, message, wParam, lParam);
}

LRESULT CALLBACK CWindowImplSafeBase::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWindowImplSafeBase* self =
        reinterpret_cast<CWindowImplSafeBase*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return ::DefWindowProcW(window, message, wParam, lParam);

    MSG msg = {window, message, wParam, lParam, 0, {0, 0}};
    // Non-null when this message arrived while another one of the same object was being processed.
    const MSG* outer = self->m_pCurrentMsg;
    self->m_pCurrentMsg = &msg;

    LRESULT result = 0;
    BOOL handled = self->ProcessWindowMessage(window, message, wParam, lParam, result, 0);
    if (!handled)
    {
        if (message != WM_NCDESTROY)
        {
            result = ::CallWindowProcW(self->m_pfnSuperWindowProc, window, message, wParam, lParam);
        }
        else
        {
            // Remembered so that a procedure installed during the call below is noticed and left
            // in place.
            LONG_PTR current = ::GetWindowLongPtrW(window, GWLP_WNDPROC);
            result = ::CallWindowProcW(self->m_pfnSuperWindowProc, window, message, wParam, lParam);
            // Hand a subclassed window back to its own procedure, unless someone subclassed it after us.
            if (self->m_pfnSuperWindowProc != ::DefWindowProcW && ::GetWindowLongPtrW(window, GWLP_WNDPROC) == current)
                ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self->m_pfnSuperWindowProc));
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            self->m_dwState |= WINSTATE_DESTROYED;
            self->m_hWndFinal = self->m_hWnd;
            // With a null handle the destructor skips its own DestroyWindow if OnFinalMessage
            // deletes the object.
            self->m_hWnd = nullptr;
        }
    }

    self->m_pCurrentMsg = outer;
    // If a WM_CLOSE handler calls DestroyWindow, the nested WM_NCDESTROY sees a non-null outer and
    // only leaves the flag set; the final call comes when WM_CLOSE itself finishes.
    if ((self->m_dwState & WINSTATE_DESTROYED) && outer == nullptr)
    {
        self->m_dwState &= ~WINSTATE_DESTROYED;
        HWND finalWindow = self->m_hWndFinal;
        self->m_hWndFinal = nullptr;
        // Last use of the object here: it may delete itself.
        self->OnFinalMessage(finalWindow);
    }
    // A local value, so it can still be returned after the object has been deleted.
    return result;
}
