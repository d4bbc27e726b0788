// ActiveX control kit: the faces of a window-only control whose window is a modeless dialog made from a template
// (a "composite" control: the dialog holds the control's child windows).
//
// A control class derives from comkit::ObjectRoot<T>, from CompositeControl and from its own interfaces, lists
// the faces in its interface map (CompositeControl::Faces gives them in order) and supplies the few facts the
// faces need (class id, misc status, template, type library). The dialog's messages reach
// ProcessWindowMessage; a derived class handles its own first and calls CompositeControl::ProcessWindowMessage
// for the rest.
//
// Behaviour: in-place activation through the client site (IOleInPlaceSite), UI activation on DoVerb with
// OLEIVERB_UIACTIVATE / OLEIVERB_PRIMARY and when the control or one of its windows gets the focus (the control
// window's WM_SETFOCUS, a mouse activation, or an NM_SETFOCUS / EN_SETFOCUS notification reaching it);
// in-place deactivation and Close destroy the window. The window follows SetObjectRects; SetExtent only
// records the container's extent. The control has no properties: Save writes nothing, Load accepts any stream,
// there are no property pages. TranslateAccelerator answers S_OK only for the keys the control uses: Tab and the
// arrows move between its windows (the dialog manager), and a window gets the keys it asks for (WM_GETDLGCODE).
// At the control's last tab stop Tab, and at its first Shift+Tab, go to the container
// (IOleControlSite::TranslateAccelerator, then S_FALSE): the keyboard is never caught inside the control. Every
// other key (Enter, Escape, the frame's accelerators) is answered S_FALSE and so reaches the frame.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "comkit/comkit.h"
#include "winkit/Window.h"

namespace axkit {

class CompositeControl
    : public IOleObject,
      public IOleInPlaceObjectWindowless,
      public IOleInPlaceActiveObject,
      public IOleControl,
      public IViewObjectEx,
      public IPersistStreamInit,
      public IPersistStorage,
      public IQuickActivate,
      public IDataObject,
      public ISpecifyPropertyPages,
      public IProvideClassInfo2,
      public winkit::Dialog {
public:
    // The interface map entries of the faces, in QueryInterface order (append to the control's own).
    // IOleInPlaceObject and IOleWindow answer with IOleInPlaceObjectWindowless, IViewObject(2) with
    // IViewObjectEx, IPersist with IPersistStreamInit, IProvideClassInfo with IProvideClassInfo2.

    CompositeControl();
    ~CompositeControl() override;

    // The natural extent: the template's size as the dialog manager makes it, in HIMETRIC.
    SIZEL NaturalExtent() const { return natural_; }
    bool IsInPlaceActive() const { return inPlaceActive_; }
    bool IsUIActive() const { return uiActive_; }
    IOleClientSite* ClientSite() const { return site_.Get(); }

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject** data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index, HWND parent, LPCRECT rect) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** advises) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow (of IOleInPlaceObject and IOleInPlaceActiveObject)
    STDMETHODIMP GetWindow(HWND* hwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceObject
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }
    // IOleInPlaceObjectWindowless: the control always has its window.
    STDMETHODIMP OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }
    STDMETHODIMP GetDropTarget(IDropTarget**) override { return E_NOTIMPL; }

    // IOleInPlaceActiveObject
    STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
    STDMETHODIMP OnMnemonic(MSG*) override { return E_NOTIMPL; }
    STDMETHODIMP OnAmbientPropertyChange(DISPID) override { return S_OK; }
    STDMETHODIMP FreezeEvents(BOOL) override { return S_OK; }

    // IViewObject, IViewObject2, IViewObjectEx
    STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC targetDevice,
                      HDC dc, LPCRECTL bounds, LPCRECTL metafileBounds, BOOL(STDMETHODCALLTYPE* proceed)(ULONG_PTR),
                      ULONG_PTR proceedArgument) override;
    STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override { return E_NOTIMPL; }
    STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, LPSIZEL size) override;
    STDMETHODIMP GetRect(DWORD, LPRECTL) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewStatus(DWORD* status) override;
    STDMETHODIMP QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG, DWORD* hit) override;
    STDMETHODIMP QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG, DWORD* hit) override;
    STDMETHODIMP GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, HDC targetDevice,
                                  DVEXTENTINFO* info, LPSIZEL size) override;

    // IPersist, IPersistStreamInit, IPersistStorage: nothing to keep.
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(LPSTREAM) override { return S_OK; }
    STDMETHODIMP Save(LPSTREAM, BOOL) override { return S_OK; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew() override { return S_OK; }
    STDMETHODIMP InitNew(IStorage*) override { return S_OK; }
    STDMETHODIMP Load(IStorage*) override { return S_OK; }
    STDMETHODIMP Save(IStorage*, BOOL) override { return S_OK; }
    STDMETHODIMP SaveCompleted(IStorage*) override { return S_OK; }
    STDMETHODIMP HandsOffStorage() override { return S_OK; }

    // IQuickActivate
    STDMETHODIMP QuickActivate(QACONTAINER* container, QACONTROL* control) override;
    STDMETHODIMP SetContentExtent(LPSIZEL size) override;
    STDMETHODIMP GetContentExtent(LPSIZEL size) override;

    // IDataObject: no data formats; data advises are kept for the container.
    STDMETHODIMP GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    STDMETHODIMP QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override;
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHODIMP DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* cookie) override;
    STDMETHODIMP DUnadvise(DWORD cookie) override;
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA** advises) override;

    // ISpecifyPropertyPages: none.
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // IProvideClassInfo, IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

protected:
    // What the faces need to know of the control.
    virtual IUnknown* ControlUnknown() = 0;  // the controlling unknown (the outer object when aggregated)
    virtual const CLSID& ControlClassId() const = 0;
    virtual DWORD ControlMiscStatus() const = 0;
    virtual HINSTANCE TemplateModule() const = 0;
    virtual UINT TemplateId() const = 0;
    virtual const GUID& TypeLibraryId() const = 0;
    virtual WORD TypeLibraryMajor() const { return 1; }
    virtual WORD TypeLibraryMinor() const { return 0; }

    // Computes the natural extent from the template; the control's constructor calls it once its
    // template is known.
    void CalcExtent();

    // Creates the window (the dialog) as a child of `parent`; the control's WM_INITDIALOG runs inside.
    HRESULT CreateControlWindow(HWND parent, const RECT& position);
    HRESULT InPlaceActivate(LONG verb);

    // Whether `hwnd` (or the tab stop it belongs to) is the control's last tab stop, or with `backward` its first:
    // there Tab (Shift+Tab) leaves the control. The order is the dialog manager's over the control's windows.
    virtual bool IsOuterTabStop(HWND hwnd, bool backward) const;

private:
    HRESULT UIActivate();
    HWND TabStopOf(HWND hwnd) const;

    comkit::ComPtr<IOleClientSite> site_;
    comkit::ComPtr<IOleInPlaceSite> inPlaceSite_;
    comkit::ComPtr<IOleInPlaceFrame> frame_;
    comkit::ComPtr<IOleInPlaceUIWindow> uiWindow_;
    comkit::ComPtr<IOleAdviseHolder> oleAdvise_;
    comkit::ComPtr<IDataAdviseHolder> dataAdvise_;
    comkit::ComPtr<IAdviseSink> viewSink_;
    DWORD viewAspects_ = 0;
    DWORD viewFlags_ = 0;
    bool inPlaceActive_ = false;
    bool uiActive_ = false;
    bool activating_ = false;
    SIZEL natural_{0, 0};
    SIZEL extent_{0, 0};
    RECT position_{0, 0, 0, 0};
};

// The pixel size the dialog manager gives a dialog template of `module` (its dialog units in its font).
bool DialogTemplatePixelSize(HINSTANCE module, UINT templateId, SIZE& size);

}  // namespace axkit
