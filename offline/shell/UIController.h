// The UI controller: the hub between the areas, the views and the edit model. It shows one view at a time in the
// splitter's right pane, dispatches the user's events to the edit model (busy while it does) and fans the DTM's
// notifications out to the areas, the edit model, the views and the hosted dialogs.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "shell/UIInterfaces.h"

class CActionArea;
class CDialogMessageHook;
class CIdentificationArea;
class CNavigationArea;
class CStatusArea;
class CToolbarArea;
class CFdtSplitterWindow;

// Posted to the control window when views were taken out during an event: they are destroyed once the message
// that raised the event (possibly one of their own windows') is over.
constexpr UINT WM_KAVOR_RETIRED_VIEWS = 0x9020;

// Builds the navigation entries and the views a layout description names (the layout parser; tests install
// fakes).
class ILayoutBuilder {
public:
    virtual ~ILayoutBuilder() = default;
    virtual void Build(HWND viewParent, IUIController* controller, INavigationArea* navigation, ITextResource* texts,
                       const _bstr_t& text) = 0;
};

class CUIController : public IUIController {
public:
    CUIController();
    ~CUIController() override = default;
    CUIController(const CUIController&) = delete;
    CUIController& operator=(const CUIController&) = delete;

    // --- The shell's own operations ---
    void SetDialogMessageHook(CDialogMessageHook* hook) { hook_ = hook; }
    void SetSplitter(CFdtSplitterWindow* splitter) { splitter_ = splitter; }
    void SetActionArea(CActionArea* area) { actionArea_ = area; }
    void SetIdentificationArea(CIdentificationArea* area) { identificationArea_ = area; }
    void SetStatusArea(CStatusArea* area) { statusArea_ = area; }
    void SetToolbarArea(CToolbarArea* area) { toolbarArea_ = area; }
    void SetNavigationArea(CNavigationArea* area) { navigationArea_ = area; }
    void SetEditModel(IUIEditModel* editModel) { editModel_ = editModel; }
    IUIEditModel* GetEditModel() const { return editModel_; }
    void SetDtmState(int state) { dtmState_ = state; }
    double GetSplitterProportion() const { return proportion_; }
    int GetSplitterPosition() const { return position_; }
    // The notification: the DTM information of code 1, then every receiver. Each receiver gets it even when an
    // earlier one failed; a failure is raised afterwards (E_FAIL).
    void UpdateUI(long code, const _bstr_t& text);
    // Takes the views, the dialogs and the parts back (the control window is being destroyed).
    void ReleaseAll();

    // The layout parser (the standard one from the start); null leaves LoadLayoutDescription without effect.
    void SetLayoutBuilder(ILayoutBuilder* builder) { layoutBuilder_ = builder; }
    // Called when the outermost busy span ends (the shell applies what waited).
    void SetDispatchEndHandler(std::function<void()> handler) { dispatchEnd_ = std::move(handler); }
    // Marks the controller busy for its life: a dispatch, and the shell's session calls that talk to the DTM.
    // Spans nest; the outermost one's end destroys the views taken out meanwhile and calls the end handler.
    class BusySpan {
    public:
        explicit BusySpan(CUIController& controller);
        ~BusySpan();
        BusySpan(const BusySpan&) = delete;
        BusySpan& operator=(const BusySpan&) = delete;

    private:
        CUIController& controller_;
    };
    // Views taken out during a busy span and not yet destroyed.
    size_t RetiredViews() const { return retired_.size(); }
    // Destroys them (the control window's WM_KAVOR_RETIRED_VIEWS); while an event runs they wait for its end.
    void DestroyRetiredViews();

    // --- IUIController ---
    bool DispatchEvent(CUIEventBase& event) override;
    void ActivateView(long viewId) override;
    void DistributeControlData(long viewId, const _bstr_t& viewData) override;
    void SetViewControlData(long viewId, const _bstr_t& viewData) override;
    void LoadLayoutDescription(const _bstr_t& text) override;
    bool AddView(long viewId, IApplicationView* view) override;
    bool AddCustomDialog(long id, ICustomDialog* dialog) override;
    HWND GetApplicationWindow() override;
    void DestroyAllViews() override;
    void DestroyView(IApplicationView* view) override;
    void RemoveView(long viewId) override;
    long GetActiveViewId() override { return activeViewId_; }
    IIdentificationArea* GetIdentificationArea() override;
    IActionArea* GetActionArea() override;
    IStatusArea* GetStatusArea() override;
    IToolbarArea* GetToolbarArea() override;
    INavigationArea* GetNavigationArea() override;
    IApplicationView* FindView(long viewId) override;
    ICustomDialog* FindCustomDialog(long id) override;
    void HideActionArea(bool hide) override;
    void HideToolbarArea(bool hide) override;
    void HideStatusArea(bool hide) override;
    void HideIdentificationArea(bool hide) override;
    void SetNavigationAreaHidden(bool hidden) override;
    bool IsNavigationAreaHidden() override;
    bool IsRegistered() override { return registered_; }
    void SetRegistered(bool registered) override { registered_ = registered; }
    bool IsPrivateDialogEnabled() override { return privateDialog_; }
    void SetPrivateDialogEnabled(bool enabled) override { privateDialog_ = enabled; }
    void SetSplitterPosition(int position) override { position_ = position; }
    void SetSplitterProportion(double proportion) override;
    void ShowHelp(long viewId, long helpContextId) override;
    void SetUserLevel(const _bstr_t& level) override;
    _bstr_t GetUserLevel() override { return userLevel_; }
    bool IsEditingAllowed() override;
    void RefreshViews() override;
    void SetProgId(const _bstr_t& progId) override { progId_ = progId; }
    _bstr_t GetProgId() override { return progId_; }
    void ForwardNavigationRequest(long viewId) override;
    void SetTextProvider(ITextResource* texts) override { texts_ = texts; }
    ITextResource* GetTextProvider() override { return texts_; }
    void SetUpdateAllViews(bool all) override { updateAllViews_ = all; }
    bool IsBusy() override { return busyDepth_ > 0; }
    void DestroyCustomDialog(ICustomDialog* dialog) override;
    int GetValidatorContext() override { return validatorContext_; }
    void SetValidatorContext(int context) override { validatorContext_ = context; }
    ICustomFdtControlFactory* GetCustomControlFactory() override { return customFactory_; }
    void SetCustomControlFactory(ICustomFdtControlFactory* factory) override { customFactory_ = factory; }
    ViewMap& GetViews() override { return views_; }
    void SetConfirmViewChanges(bool confirm) override { confirmViewChanges_ = confirm; }
    bool ConfirmsViewChanges() override { return confirmViewChanges_; }
    int GetDtmState() override { return dtmState_; }

private:
    void ReadDtmInfo(const _bstr_t& text);
    void PostLayout();
    void EndBusySpan();
    void DestroyViewNow(IApplicationView* view);

    CDialogMessageHook* hook_ = nullptr;
    int position_ = -1;
    double proportion_ = 0.0;
    ViewMap views_;
    std::map<long, ICustomDialog*> dialogs_;
    CFdtSplitterWindow* splitter_ = nullptr;
    CActionArea* actionArea_ = nullptr;
    CIdentificationArea* identificationArea_ = nullptr;
    CStatusArea* statusArea_ = nullptr;
    CNavigationArea* navigationArea_ = nullptr;
    CToolbarArea* toolbarArea_ = nullptr;
    IUIEditModel* editModel_ = nullptr;
    bool registered_ = false;
    bool privateDialog_ = false;
    long activeViewId_ = -1;
    ITextResource* texts_ = nullptr;
    _bstr_t userLevel_{L""};
    _bstr_t progId_{L""};
    bool updateAllViews_ = false;
    int busyDepth_ = 0;
    bool confirmViewChanges_ = false;
    int validatorContext_ = 0;
    ICustomFdtControlFactory* customFactory_ = nullptr;
    int dtmState_ = 1;

    ILayoutBuilder* layoutBuilder_ = nullptr;
    std::function<void()> dispatchEnd_;
    // Views out of the map whose windows may still be inside a message of their own: destroyed when the
    // outermost busy span ends.
    std::vector<IApplicationView*> retired_;
};
