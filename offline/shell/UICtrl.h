// UICtrl: the offline user-interface control that the frame embeds (ProgID "KavorOffline.UICtrl").
#pragma once

#include "KavorOffline.h"
#include "axkit/CompositeControl.h"
#include "shell/EditModel.h"
#include "shell/FdtActiveXImpl.h"

// OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
// OLEMISC_SETCLIENTSITEFIRST
constexpr DWORD kUICtrlMiscStatus = 0x20191;
extern const wchar_t kUICtrlProgId[];  // "KavorOffline.UICtrl"

// Joins the COM interfaces, the shell's logic and the dialog window in one object. Both
// CFdtActiveXImpl and CompositeControl handle window messages, so the override of
// ProcessWindowMessage sets their order. Map entries with two names serve a base interface through
// a derived one, as IViewObject through IViewObjectEx.
class CUICtrl : public comkit::ObjectRoot<CUICtrl>,
                public comkit::Dispatch<IUICtrl, &LIBID_KavorOfflineLib>,
                public comkit::SupportErrorInfo<IUICtrl>,
                public CFdtActiveXImpl,
                public axkit::CompositeControl {
public:
    using Interfaces = comkit::InterfaceMap<
        IUICtrl, comkit::Entry<IDispatch, IUICtrl>, IDtmActiveXControl, IUpdateUI, IOleObject,
        IOleInPlaceObjectWindowless, comkit::Entry<IOleInPlaceObject, IOleInPlaceObjectWindowless>,
        comkit::Entry<IOleWindow, IOleInPlaceObjectWindowless>, IOleInPlaceActiveObject, IOleControl, IViewObjectEx,
        comkit::Entry<IViewObject2, IViewObjectEx>, comkit::Entry<IViewObject, IViewObjectEx>, IPersistStreamInit,
        comkit::Entry<IPersist, IPersistStreamInit>, IPersistStorage, IQuickActivate, IDataObject,
        ISpecifyPropertyPages, IProvideClassInfo2, comkit::Entry<IProvideClassInfo, IProvideClassInfo2>,
        ISupportErrorInfo>;

    CUICtrl();
    HRESULT FinalConstruct();
    void FinalRelease();

    // Returns the same pointer as ControlUnknown, so callers of either see one COM identity.
    IUnknown* GetControlUnknown() override { return ControllingUnknown(); }
    CEditModel& EditModel() { return editModel_; }
    HWND GetWindowHandle() override { return Handle(); }

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

protected:
    IUnknown* ControlUnknown() override { return ControllingUnknown(); }
    const CLSID& ControlClassId() const override { return CLSID_UICtrl; }
    // The flags add up as 0x1 + 0x10 + 0x80 + 0x100 + 0x20000 = 0x20191.
    DWORD ControlMiscStatus() const override { return kUICtrlMiscStatus; }
    HINSTANCE TemplateModule() const override;
    UINT TemplateId() const override;
    const GUID& TypeLibraryId() const override { return LIBID_KavorOfflineLib; }

private:
    // As a member it is destroyed before the base classes, so their destructors must not use the
    // pointer FinalConstruct handed over.
    CEditModel editModel_;
};
