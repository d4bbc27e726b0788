// ActiveX control kit: a window that hosts one ActiveX control as a container does (client site, in-place site
// and frame, control site), for controls that a window of ours embeds: the instruments of KavorOffline's views
// and the bench's frame host.
//
//     axkit::AxHostWindow host;
//     host.Create(parent, RECT{0, 0, 150, 24}, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
//     if (SUCCEEDED(host.CreateControl(L"Vendor.Gauge"))) host.QueryControl(&gauge);
//
// The control is created by ProgID (or handed in), gets the site, IPersistStreamInit::InitNew when it has it, and
// is activated in place over the host's client area; it follows the host's size (SetObjectRects on WM_SIZE).
// Destroying the host closes the control (Close, SetClientSite(null)) and releases it. A missing or refusing
// control leaves the host an empty window that holds no control. The site answers no ambient properties, has no
// border space, menus or accelerators, and passes keys the control hands on to its listener.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include "comkit/comkit.h"
#include "winkit/Window.h"

namespace axkit {

// What the owner of a host may want to learn of the site's calls (the bench records them).
class AxSiteListener {
public:
    // A call of the control into the site: "OnInPlaceActivate", "OnUIActivate", "SetActiveObject",
    // "SetActiveObject(null)", "OnUIDeactivate", "OnInPlaceDeactivate".
    virtual void OnSiteCall(const wchar_t* call) { (void)call; }
    // IOleControlSite::TranslateAccelerator: a key the control hands to its container. S_OK = handled.
    virtual HRESULT OnControlKey(MSG* msg, DWORD modifiers)
    {
        (void)msg;
        (void)modifiers;
        return S_FALSE;
    }

protected:
    ~AxSiteListener() = default;
};

class AxSite;

class AxHostWindow : public winkit::Window {
public:
    AxHostWindow();
    ~AxHostWindow() override;

    // Creates the control by ProgID in the (already created) host window and activates it in place.
    HRESULT CreateControl(const wchar_t* progId);
    // Embeds a control object made by the caller.
    HRESULT AttachControl(IUnknown* control);
    // Closes and releases the control; the window stays.
    void ReleaseControl();

    IUnknown* Control() const { return control_.Get(); }
    HRESULT QueryControl(REFIID iid, void** out) const;
    template <class I>
    HRESULT QueryControl(I** out) const
    {
        return QueryControl(__uuidof(I), reinterpret_cast<void**>(out));
    }
    // The control's window (IOleWindow), or null.
    HWND ControlWindow() const;
    // The object the control made UI-active (keys of a frame's loop go to it first), or null.
    IOleInPlaceActiveObject* ActiveObject() const;

    void SetListener(AxSiteListener* listener);

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

protected:
    ClassInfo GetClassInfo() const override;

private:
    comkit::ComPtr<IUnknown> control_;
    comkit::ComPtr<comkit::Object<AxSite>> site_;
    AxSiteListener* listener_ = nullptr;
};

}  // namespace axkit
