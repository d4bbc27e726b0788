// The shell of the offline control: the frame's interfaces (IDtmActiveXControl, IUpdateUI), the control window's
// areas and their layout, the session's start and end, and the queue of notifications that arrive while the
// controller is busy with a user event.
#pragma once

#include <windows.h>
#include <comdef.h>

#include <deque>

#include "areas/Areas.h"
#include "areas/TextProvider.h"
#include "comkit/comkit.h"
#include "fdt100.h"
#include "lumaro_satellite.h"
#include "shell/FdtSplitterWindow.h"
#include "shell/UIController.h"

// The private message that applies one queued notification.
constexpr UINT WM_KAVOR_DEFERRED_UPDATE = 0x901F;

// One notification waiting in the queue: the code and the data as text, made when it arrived.
struct UpdateUIInfo {
    long code;
    _variant_t text;
};

class CFdtActiveXImpl : public comkit::Dispatch<IDtmActiveXControl, &LIBID_Fdt100, 1, 20100>,
                        public comkit::Dispatch<IUpdateUI, &LIBID_LUMAROSATELLITELib> {
public:
    CFdtActiveXImpl();
    virtual ~CFdtActiveXImpl();

    virtual void BuildUI();
    virtual void UpdateDTMInfo();
    virtual IUnknown* GetControlUnknown() = 0;
    virtual HWND GetWindowHandle() = 0;

    void SetProgId(const _bstr_t& progId) { progId_ = progId; }
    void SetQueueWhileBusy(bool on) { queueWhileBusy_ = on; }
    void SetEditModel(IUIEditModel* editModel) { editModel_ = editModel; }

    // IDtmActiveXControl
    STDMETHODIMP Init(BSTR invokeId, BSTR functionCall, IDtm* dtm, VARIANT_BOOL* result) override;
    STDMETHODIMP PrepareToRelease(VARIANT_BOOL* result) override;
    // IUpdateUI
    STDMETHODIMP UpdateUI(long code, VARIANT data) override;

    // The messages of the control window the shell handles; false for the others.
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId);

    // The parts, for the controller's owner and for inspection.
    CUIController& Controller() { return controller_; }
    CFdtSplitterWindow& Splitter() { return splitter_; }
    CNavigationArea& NavigationArea() { return navigationArea_; }
    CStatusArea& StatusArea() { return statusArea_; }
    CIdentificationArea& IdentificationArea() { return identificationArea_; }
    CActionArea& ActionArea() { return actionArea_; }
    CToolbarArea& ToolbarArea() { return toolbarArea_; }
    CTextProvider& TextProvider() { return textProvider_; }
    CDialogMessageHook& DialogMessageHook() { return dialogMessageHook_; }
    bool IsRegistered() const { return registered_; }
    bool HoldsDtm() const { return static_cast<bool>(dtm_); }
    size_t QueuedNotifications() const { return queue_.size(); }

protected:
    // Arranges the areas in the client rectangle.
    void Layout();

private:
    LRESULT OnInitDialog(HWND hwnd);
    void CreateAreas(HWND hwnd);
    LRESULT OnDeferredUpdate();
    LRESULT OnToolTipText(NMHDR* header);
    void OnDestroy();
    void ApplySplitterPosition();
    // Registers with the DTM through whichever registration interface it offers; false when it offers none.
    bool Register(IUnknown* dtm, IDtmActiveXControl* self);
    void Unregister(IUnknown* dtm, VARIANT_BOOL unlock);
    // Takes back what a failed (or released) Init did.
    void UndoInit(IUnknown* dtm);
    // Whether a notification must wait: a UI event is being dispatched, or Init runs.
    bool MustWait();
    // Posts the drain message unless one is pending; without a window applies what waits (when it may).
    void ScheduleDrain();
    void ApplyOldest();
    void ApplyWaitingNotifications();

    comkit::ComPtr<IUnknown> dtm_;
    _bstr_t invokeId_;
    bool registered_ = false;
    CFdtSplitterWindow splitter_;
    CNavigationArea navigationArea_;
    CStatusArea statusArea_;
    CIdentificationArea identificationArea_;
    CActionArea actionArea_;
    CToolbarArea toolbarArea_;
    CUIController controller_;
    _bstr_t progId_;
    IUIEditModel* editModel_ = nullptr;
    bool created_ = false;
    CTextProvider textProvider_;
    _bstr_t functionCall_;
    CDialogMessageHook dialogMessageHook_;
    std::deque<UpdateUIInfo> queue_;
    bool queueWhileBusy_ = false;

    HWND tree_ = nullptr;
    bool registrationMade_ = false;  // the DTM holds our registration (and the lock we asked for)
    bool sessionStarted_ = false;
    bool preparedToRelease_ = false;
    bool windowResourcesHeld_ = false;
    bool initializing_ = false;
    bool drainPosted_ = false;  // a drain message waits in the window's queue
};
