// Two containers for an ActiveX control, as frames embed one: the bench's own site (the ActiveX kit's host window,
// axkit::AxHostWindow: SetClientSite, InitNew, DoVerb OLEIVERB_INPLACEACTIVATE, SetObjectRects on every resize,
// IOleControlSite, with the site's calls recorded) and the system's ActiveX host window of atl.dll ("AtlAxWin",
// loaded at run time). Both loops offer keys to the control's TranslateAccelerator first and handle the keys it
// passes on as a dialog-based frame does. Each host is a child window of one visible
// top-level window of the bench that lives as long as the process, made by the first host (a desk the system
// refuses is said on stderr, fails that host, and is tried again by the next). Also: a picture of a window as a
// PNG file.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <memory>
#include <string>
#include <vector>

#include "comkit/comkit.h"

namespace bench {

class CDeskHostWindow;
class CSiteRecorder;

class ControlHost {
public:
    ControlHost();
    ~ControlHost();
    ControlHost(const ControlHost&) = delete;
    ControlHost& operator=(const ControlHost&) = delete;

    // Creates the host window (width x height), creates the control by ProgID and activates it in place. Fails with
    // the desk's error when the bench's desk cannot be made.
    HRESULT Create(const wchar_t* progId, int width, int height);
    // Same with a control object made by the caller.
    HRESULT Embed(IUnknown* control, int width, int height);
    // Resizes the host window; the control follows through SetObjectRects.
    void Resize(int width, int height);
    // Closes the control (Close, SetClientSite(null)), releases it and destroys the host window.
    void Destroy();

    HWND Window() const { return hwnd_; }
    HWND ControlWindow() const;
    IUnknown* Control() const;
    // The site's record of the control's calls into it ("OnInPlaceActivate", "OnUIActivate", ...).
    std::vector<std::wstring> SiteCalls() const;

    // Runs the host's message loop over every message waiting in the thread's queue and what they post, the
    // paints owed included, until none is left (keys go to the active object's TranslateAccelerator first).
    void DispatchMessages();
    // Runs the host's message loop for a while.
    void Pump(DWORD milliseconds);
    // Posts a key press to the focus window and runs it through the loop, with Shift and Ctrl held as asked (and
    // let go afterwards).
    void PressKey(UINT key, bool shift = false, bool ctrl = false);

private:
    HRESULT CreateWindowOnly(int width, int height);
    static IOleInPlaceActiveObject* ActiveObject(void* host);

    HWND hwnd_ = nullptr;
    std::unique_ptr<CDeskHostWindow> window_;  // the kit's host window (axkit::AxHostWindow)
    std::unique_ptr<CSiteRecorder> recorder_;
};

// The system's ActiveX host (atl.dll's "AtlAxWin" class, window text = ProgID) in a host window on the bench's desk.
class AtlAxHost {
public:
    AtlAxHost();
    ~AtlAxHost();
    AtlAxHost(const AtlAxHost&) = delete;
    AtlAxHost& operator=(const AtlAxHost&) = delete;

    // False when atl.dll or its host class is not there.
    bool Create(const wchar_t* progId, int width, int height);
    void Resize(int width, int height);
    void Destroy();

    HWND Window() const { return frame_; }
    HWND HostWindow() const { return host_; }
    HWND ControlWindow() const;
    // The hosted control (null when none).
    comkit::ComPtr<IUnknown> Control() const;
    // A message loop that offers keys to the control's TranslateAccelerator, as the host does not: over what waits
    // in the thread's queue until none is left, or for a while.
    void DispatchMessages();
    void Pump(DWORD milliseconds);
    void PressKey(UINT key, bool shift = false, bool ctrl = false);

private:
    HMODULE atl_ = nullptr;
    HWND frame_ = nullptr;
    HWND host_ = nullptr;
};

// The bench's visible top-level window that holds the hosts (lives as long as the process); null when the system
// refuses it.
HWND DeskWindow();
// A tab stop of the frame outside every host (a button on the bench's desk).
HWND FrameTabStop();
// The keys (WM_KEYDOWN / WM_SYSKEYDOWN virtual keys) that reached the frame in the hosts' loops because the
// active control passed them on, in order.
std::vector<UINT> FrameKeys();
void ClearFrameKeys();

// Copies what a visible window shows (BitBlt from its device context) into a 24-bit PNG file, once the window and
// its children have painted what they owe.
bool WriteWindowPng(HWND window, const std::wstring& path);
// The colour of one pixel of a window's picture (client coordinates, taken as WriteWindowPng takes it), or
// CLR_INVALID.
COLORREF WindowPixel(HWND window, int x, int y);

}  // namespace bench
