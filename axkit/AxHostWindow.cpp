/*
 * Hosts one ActiveX control in a window. AttachControl makes a site object, lends it the window
 * handle and the listener, hands it to the control and runs the in-place verb; during that verb
 * the control can call back into the site for its parent window and rectangle. CreateControl ends
 * in AttachControl, while a refused activation, WM_DESTROY and the destructor end in
 * ReleaseControl. The host holds counted references to control and site, but the site only borrows
 * the window and the listener, so ReleaseControl empties those fields before it lets the site go.
 */
#include "axkit/AxHostWindow.h"

namespace axkit {

// The container side of one hosted control.
class AxSite : public comkit::ObjectRoot<AxSite>,
               public IOleClientSite,
               public IOleInPlaceSite,
               public IOleInPlaceFrame,
               public IOleControlSite {
public:
    using Interfaces = comkit::InterfaceMap<IOleClientSite, IOleInPlaceSite, comkit::Entry<IOleWindow, IOleInPlaceSite>,
                                            IOleInPlaceFrame, comkit::Entry<IOleInPlaceUIWindow, IOleInPlaceFrame>,
                                            IOleControlSite>;

    // Null until AttachControl fills it and again after ReleaseControl; GetWindow and
    // CanInPlaceActivate then refuse, so a control that still holds the site cannot activate in a
    // dead window.
    HWND host = nullptr;
    AxSiteListener* listener = nullptr;
    // A counted reference to the control's own object. The control in turn may hold the site, so
    // ReleaseControl clears this to break the cycle.
    comkit::ComPtr<IOleInPlaceActiveObject> activeObject;

    void Tell(const wchar_t* call)
    {
        if (listener) listener->OnSiteCall(call);
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return S_OK; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override
    {
        if (moniker) *moniker = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** container) override
    {
        if (container) *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow
    STDMETHODIMP GetWindow(HWND* hwnd) override
    {
        if (!hwnd) return E_POINTER;
        *hwnd = host;
        return host ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return host ? S_OK : S_FALSE; }
    STDMETHODIMP OnInPlaceActivate() override
    {
        Tell(L"OnInPlaceActivate");
        return S_OK;
    }
    STDMETHODIMP OnUIActivate() override
    {
        Tell(L"OnUIActivate");
        return S_OK;
    }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override
    {
        // The frame is this same object, handed out with a reference of its own that the caller
        // has to release.
        if (frame) {
            *frame = static_cast<IOleInPlaceFrame*>(this);
            (*frame)->AddRef();
        }
        // A null document window tells the control that frame and document are one window.
        if (document) *document = nullptr;
        // Position and clip both become the whole client area; without a host they are the empty
        // rectangle.
        RECT client{};
        if (host) ::GetClientRect(host, &client);
        if (position) *position = client;
        if (clip) *clip = client;
        if (info) {
            info->fMDIApp = FALSE;
            info->hwndFrame = host;
            info->haccel = nullptr;
            info->cAccelEntries = 0;
        }
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override
    {
        Tell(L"OnUIDeactivate");
        return S_OK;
    }
    STDMETHODIMP OnInPlaceDeactivate() override
    {
        Tell(L"OnInPlaceDeactivate");
        return S_OK;
    }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override
    {
        // The listener is told before the pointer changes, so ActiveObject() called from inside
        // OnSiteCall still returns the previous object.
        Tell(object ? L"SetActiveObject" : L"SetActiveObject(null)");
        activeObject = object;
        return S_OK;
    }
    // IOleInPlaceFrame
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() override { return S_OK; }
    STDMETHODIMP LockInPlaceActive(BOOL) override { return S_OK; }
    STDMETHODIMP GetExtendedControl(IDispatch** control) override
    {
        if (control) *control = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TransformCoords(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
    // The control site's overload, unlike the frame's above, which declines each key: this one
    // lets the listener decide, and without a listener S_FALSE leaves the key with the control.
    STDMETHODIMP TranslateAccelerator(MSG* msg, DWORD modifiers) override
    {
        if (!msg) return E_POINTER;
        return listener ? listener->OnControlKey(msg, modifiers) : S_FALSE;
    }
    STDMETHODIMP OnFocus(BOOL) override { return S_OK; }
    STDMETHODIMP ShowPropertyFrame() override { return E_NOTIMPL; }
};

AxHostWindow::AxHostWindow() = default;

AxHostWindow::~AxHostWindow()
{
    // The control is closed while its parent window still exists; the release on WM_DESTROY then
    // finds nothing left to do.
    ReleaseControl();
    DestroyWindow();
}

winkit::Window::ClassInfo AxHostWindow::GetClassInfo() const
{
    return {L"Kavor.AxHost", CS_DBLCLKS, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), IDC_ARROW};
}

HRESULT AxHostWindow::CreateControl(const wchar_t* progId)
{
    if (!progId) return E_POINTER;
    CLSID clsid{};
    HRESULT hr = ::CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr)) return hr;
    comkit::ComPtr<IUnknown> control;
    hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(control.GetAddressOf()));
    if (FAILED(hr)) return hr;
    return AttachControl(control.Get());
}

HRESULT AxHostWindow::AttachControl(IUnknown* control)
{
    if (!control) return E_POINTER;
    // One control at a time, and only in an existing window, as the control needs a parent to
    // activate in.
    if (control_ || !IsWindow()) return E_UNEXPECTED;
    HRESULT hr = comkit::Object<AxSite>::Create(site_);
    if (FAILED(hr)) return hr;
    // Host and listener are set before the control sees the site, because SetClientSite and DoVerb
    // may call into it at once.
    site_->host = Handle();
    site_->listener = listener_;
    comkit::ComPtr<IOleObject> object;
    hr = control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(object.GetAddressOf()));
    if (FAILED(hr) || !object) {
        site_ = nullptr;
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    // Stored before the first call that can fail from here on, so that ReleaseControl below can
    // close the control and detach its site.
    control_ = control;
    auto* site = static_cast<IOleClientSite*>(site_.Get());
    hr = object->SetClientSite(site);
    if (SUCCEEDED(hr)) {
        comkit::ComPtr<IPersistStreamInit> persist;
        if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit,
                                              reinterpret_cast<void**>(persist.GetAddressOf()))) &&
            persist)
            persist->InitNew();
        RECT client{};
        ::GetClientRect(Handle(), &client);
        hr = object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, Handle(), &client);
    }
    // A failure of SetClientSite or DoVerb undoes the whole attachment, and the host can take
    // another control. The result of InitNew is not looked at.
    if (FAILED(hr)) ReleaseControl();
    return hr;
}

void AxHostWindow::ReleaseControl()
{
    comkit::ComPtr<IUnknown> control;
    // The member is emptied before Close, so a nested ReleaseControl or WM_SIZE during Close finds
    // no control. The local reference keeps the object alive until this method returns.
    control.Attach(control_.Detach());
    if (control) {
        comkit::ComPtr<IOleObject> object;
        if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(object.GetAddressOf()))) &&
            object) {
            object->Close(OLECLOSE_NOSAVE);
            object->SetClientSite(nullptr);
        }
    }
    // Done after Close, so the listener still hears the deactivation calls. The control may keep
    // its reference to the site longer, and then meets only null fields.
    if (site_) {
        site_->activeObject = nullptr;
        site_->listener = nullptr;
        site_->host = nullptr;
    }
    site_ = nullptr;
}

HRESULT AxHostWindow::QueryControl(REFIID iid, void** out) const
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!control_) return E_NOINTERFACE;
    return control_->QueryInterface(iid, out);
}

HWND AxHostWindow::ControlWindow() const
{
    comkit::ComPtr<IOleWindow> window;
    HWND hwnd = nullptr;
    if (SUCCEEDED(QueryControl(&window)) && window) window->GetWindow(&hwnd);
    return hwnd;
}

IOleInPlaceActiveObject* AxHostWindow::ActiveObject() const
{
    // The pointer is borrowed: no reference is added for the caller, and it may end with the next
    // SetActiveObject or ReleaseControl.
    return site_ ? site_->activeObject.Get() : nullptr;
}

void AxHostWindow::SetListener(AxSiteListener* listener)
{
    listener_ = listener;
    // Reaches a site that is already in use; otherwise AttachControl copies listener_ into the new
    // site.
    if (site_) site_->listener = listener;
}

bool AxHostWindow::ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    if (mapId != 0) return false;
    switch (message) {
    case WM_SIZE:
        if (control_) {
            comkit::ComPtr<IOleInPlaceObject> inPlace;
            if (SUCCEEDED(QueryControl(&inPlace)) && inPlace) {
                // Client coordinates of the host start at zero: a resize to 150 by 24 gives {0, 0,
                // 150, 24}, used as both position and clip.
                RECT rc{0, 0, LOWORD(lParam), HIWORD(lParam)};
                inPlace->SetObjectRects(&rc, &rc);
            }
        }
        result = 0;
        return true;
    case WM_DESTROY:
        // WM_DESTROY reaches a parent before its children are destroyed, so the control can still
        // close its own window in order. Returning false leaves the message to further handling.
        ReleaseControl();
        return false;
    default:
        return false;
    }
}

}  // namespace axkit
