// Window kit: windows of our own classes, modeless dialogs from templates and subclassed ("contained") windows,
// each routing its messages to a message map.
//
// A message map is one virtual function. It answers true when it handled the message and leaves the answer in
// `result`; a false answer gives the message its default processing. `mapId` selects the section of the map:
// 0 for the window's own messages, n for the messages of a contained window created with map id n.
//
//     class CPanel : public winkit::Window {
//         bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
//                                   DWORD mapId) override
//         {
//             if (mapId == 0 && message == WM_SIZE) { Arrange(); result = 0; return true; }
//             if (mapId == 1 && message == WM_CHAR) { ... }           // the contained edit box
//             return winkit::ReflectNotifications(hwnd, message, wParam, lParam, result);
//         }
//     };
//
// No exception leaves a window procedure of the kit: a handler that throws counts as not having handled the
// message, which then gets its default processing.
#pragma once

#include <windows.h>
#include <olectl.h>

namespace winkit {

class MessageMap {
public:
    virtual bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId) = 0;

protected:
    ~MessageMap() = default;
};

// Sends a notification that a child sent to its parent (WM_COMMAND, WM_NOTIFY, WM_PARENTNOTIFY, the owner-draw,
// scroll and colour messages) back to that child as the OCM_ message of olectl.h. True when the message was one
// of them and had a child to go to; `result` is then the child's answer.
bool ReflectNotifications(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// True for the OCM_ messages (reflected notifications).
bool IsReflectedMessage(UINT message);

// The answer to a reflected message that its window did not handle: the default processing of the original
// message.
LRESULT DefaultReflectionAnswer(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// What all windows of the kit share: the handle and the hook that runs after the window's last message.
//
// An object and its window go together: the window's destruction ends the object's hold on it (the handle is
// cleared at once, and OnFinalMessage runs once the outermost message of the window in progress has returned, so
// an object that deletes itself there is never touched again by a message still on the stack), and an object that
// goes while its window exists takes the window with it.
// The window first lets go of the object, so that its last messages (and its children's notifications) get their
// default processing and reach nothing of the object, which is already partly gone by then; a derived class
// that wants to handle them destroys the window in its own destructor. An object that goes in one of its
// window's own messages (WM_DESTROY, WM_NCDESTROY included) lets go of it the same way and leaves the
// destruction under way to finish. On a thread that does not own the window, the object only lets go of it
// (only the owning thread may destroy a window); it must not go there while a message of its window runs on the
// window's thread.
//
// A window that dies inside its own creation (its WM_NCCREATE or WM_CREATE fails, a hook or the system destroys it
// before the creation returns) never runs OnFinalMessage: Create answers null and the creator still owns the
// object, which may try again (the object must not go during its creation: its creator owns it).
//
// An object takes a new window (Create, Subclass) while the final hook of its last window still waits only when
// that hook does not delete it: the waiting hook then runs first, so each window gets its own hook, in order. A
// window that hook gives the object stays the object's only window (the take is refused), and the hook of one it
// made and destroyed there runs in turn before the new window. An object whose hook deletes it
// (DeletesItselfInFinalMessage) takes no window until its hook has run.
//
// Whenever Create or Subclass answer null or false, the thread's last error says why: ERROR_ALREADY_EXISTS (the
// object has a window, or the window to take over is another object's), ERROR_INVALID_WINDOW_HANDLE (there is no
// such window), ERROR_BUSY (its final hook still waits, or another contained window is being created on the
// thread), ERROR_CLASS_ALREADY_EXISTS (the class name is another procedure's), the system's own error, or
// ERROR_CANNOT_MAKE when the window died inside its creation or never reached the object and the system said
// nothing.
class WindowBase : public MessageMap {
public:
    WindowBase() = default;
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;
    virtual ~WindowBase();

    HWND Handle() const { return hwnd_; }
    bool IsWindow() const { return hwnd_ && ::IsWindow(hwnd_); }
    // Destroys the window when it exists.
    void DestroyWindow();

protected:
    // Called after the window's WM_NCDESTROY, when the object no longer has a handle. It may delete the object when
    // DeletesItselfInFinalMessage answers true.
    virtual void OnFinalMessage(HWND) {}
    // Whether OnFinalMessage may delete the object: it then takes no new window before that hook has run.
    virtual bool DeletesItselfInFinalMessage() const { return false; }

    // For the destructors of Window and Dialog: the window, where it still exists, lets go of the object (its
    // slot `slot` held `object`) and is destroyed (see above).
    void EndWindow(int slot, const void* object);
    // Whether the object may destroy its existing window now: not already under way, and on its thread.
    bool MayDestroyWindow() const;
    // Whether the object may take a new window now (see above); when it may not, the last error says why. A final
    // hook that waits and does not delete the object runs here.
    bool MayTakeWindow();

    // For the Create functions: runs the system's creation of the object's window (which answers its handle or
    // null) and answers the window, or null when it did not become the object's or died inside its creation.
    template <class Creation>
    HWND CreateGuarded(Creation creation)
    {
        creating_ = true;
        ::SetLastError(ERROR_SUCCESS);
        HWND hwnd = creation();
        return EndCreation(hwnd);
    }

    HWND hwnd_ = nullptr;
    bool destroying_ = false;  // the window got its WM_DESTROY

private:
    HWND EndCreation(HWND created);
    // Runs the final hook of the window gone meanwhile (none for one that died inside its creation).
    void RunFinalHook();

    bool creating_ = false;       // the window is being created: its death there runs no final hook
    int messageDepth_ = 0;        // messages of the window in progress on its thread
    HWND finalWindow_ = nullptr;  // gone: its final hook waits for the outermost message to return

    friend struct Procedures;
    friend class MessageScope;
};

// A window of a class registered by the kit.
class Window : public WindowBase {
public:
    Window() = default;
    // Destroys the window when it still exists (see WindowBase).
    ~Window() override;

    HWND Create(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle = 0, UINT_PTR id = 0);

    bool ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return false; }

protected:
    struct ClassInfo {
        const wchar_t* name;
        UINT style;
        HBRUSH background;  // a system colour brush or null
        LPCWSTR cursor;     // IDC_ name
    };
    // The class the window is created with; registered on first use. Derived classes with their own class
    // settings return their own name.
    virtual ClassInfo GetClassInfo() const;
};

// A modeless dialog made from a dialog template.
class Dialog : public WindowBase {
public:
    Dialog() = default;
    // Destroys the window when it still exists (see WindowBase).
    ~Dialog() override;

    HWND Create(HINSTANCE instance, UINT templateId, HWND parent);

    bool ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return false; }
};

// A window of any class whose messages go first to the map section `mapId` of an owner's message map. Created by
// the kit (any class, also a system control) or taken over from an existing window; the window's own procedure
// answers what the owner does not handle, and is put back when the window is destroyed or released.
class ContainedWindow : public WindowBase {
public:
    ContainedWindow(MessageMap* owner, DWORD mapId) : owner_(owner), mapId_(mapId) {}
    // The window gets its own procedure back; a window the object created is then destroyed (see WindowBase),
    // one it took over stays. Where another procedure was put in front of ours, ours stays in the chain and
    // hands every message straight to the window's own procedure.
    ~ContainedWindow() override;

    // Creates the window routed from its first message on (a creation hook subclasses it before the window
    // procedure runs), so the owner also sees what the window is sent while it is created.
    HWND Create(const wchar_t* className, HWND parent, const RECT& rect, const wchar_t* text, DWORD style,
                DWORD exStyle = 0, UINT_PTR id = 0);
    // Takes over an existing window.
    bool Subclass(HWND hwnd);
    // Gives the window its own procedure back. Fails (and keeps the routing) when another procedure was put in
    // front of ours meanwhile, since removing ours would cut that one off.
    bool Unsubclass();

    bool ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return false; }
    LRESULT CallOriginal(UINT message, WPARAM wParam, LPARAM lParam);

private:
    MessageMap* owner_;
    DWORD mapId_;
    WNDPROC original_ = nullptr;
    bool created_ = false;  // the window was made by Create, not taken over

    friend struct Procedures;
};

}  // namespace winkit
