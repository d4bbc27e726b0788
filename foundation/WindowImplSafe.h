#pragma once
// A small window-implementation class whose object may be deleted from its own final message.
//
// Messages go to ProcessWindowMessage; what it leaves unhandled goes to the previous window procedure
// (DefWindowProcW for windows created here). On WM_NCDESTROY the object's handle is cleared at once, and
// OnFinalMessage is called only when the outermost message of the window has returned, so nested messages
// never touch a deleted object.

#include <windows.h>

class CWindowImplSafeBase
{
public:
    CWindowImplSafeBase();

    // Handles a message: returns TRUE and sets result when handled.
    virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId) = 0;
    virtual ~CWindowImplSafeBase();
    virtual WNDPROC GetWindowProc();
    // Called after the window is gone and no message of it is still being processed; may delete the object.
    virtual void OnFinalMessage(HWND window);

    // Creates the window on the calling thread (class registered on first use).
    HWND Create(HWND parent, const RECT& rect, const wchar_t* title, DWORD style, DWORD exStyle,
                HMENU menuOrId = nullptr, void* createParam = nullptr);
    HWND GetHandle() const { return m_hWnd; }
    // The message being processed, null outside the window procedure.
    const MSG* GetCurrentMessage() const { return m_pCurrentMsg; }

    CWindowImplSafeBase(const CWindowImplSafeBase&) = delete;
    CWindowImplSafeBase& operator=(const CWindowImplSafeBase&) = delete;

protected:
    HWND m_hWnd;
    WNDPROC m_pfnSuperWindowProc;
    const MSG* m_pCurrentMsg;
    DWORD m_dwState;
    HWND m_hWndFinal;

    enum : DWORD
    {
        WINSTATE_DESTROYED = 0x00000001
    };

    static LRESULT CALLBACK StartWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
};

// The template form that derived windows name themselves in.
template <class T>
class CWindowImplSafe : public CWindowImplSafeBase
{
};
