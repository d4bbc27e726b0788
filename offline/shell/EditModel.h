// The edit model: the control's session with the DTM. It fetches the layout and the views' data, writes each
// changed value back at once, opens and closes the DTM's edit session, applies or discards it on OK, Apply,
// Cancel and close, keeps the indicators and the OK and Apply buttons in step, limits the built views and
// follows the DTM's notifications.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "comkit/ComPtr.h"
#include "controls/CustomControlFactory.h"
#include "controls/parameters/ParameterDescription.h"
#include "corlane_services.h"
#include "lumaro_satellite.h"
#include "shell/MethodProxy.h"
#include "shell/UIInterfaces.h"

class CEditModelBase : public IUIEditModel, public IUIEventCallback {
public:
    void UpdateUI(long, const _bstr_t&) override {}
    void Initialize(IUIController* controller, ITextResource* texts, IUnknown* dtm, const _bstr_t& invokeId,
                    const _bstr_t& progId) override;
    void StartSession() override {}
    // Lets go of the DTM's services.
    void EndSession() override;
    bool HandleEvent(CUIEventBase& event) override;
    void ShowHelp(long, long) override {}
    void SetFunctionCall(const _bstr_t& text) override { functionCall_ = text; }
    void SetUserLevel(const _bstr_t& level) override { userLevel_ = level; }
    // The controller's user level is not "observer" and the DTM accepted the registration with the lock.
    bool IsEditingAllowed() override;
    bool QueryClose() override { return true; }
    void UpdateStatusIndicators(long) override {}

    bool OnActionEvent(CActionEvent&) override { return false; }
    bool OnViewActivatedEvent(CViewActivatedEvent&) override { return false; }
    bool OnViewRequestEvent(CViewRequestEvent&) override { return false; }
    bool OnBitEnumSetEvent(CBitEnumSetEvent&) override { return false; }
    bool OnComboBoxSetEvent(CComboBoxSetEvent&) override { return false; }
    bool OnTextDataSetEvent(CTextDataSetEvent&) override { return false; }
    bool OnGenericSetEvent(CGenericSetEvent&) override { return false; }
    bool OnOptionSetEvent(COptionSetEvent&) override { return false; }
    bool OnStatusAreaEvent(CStatusAreaEvent&) override { return false; }
    bool OnViewChangingEvent(CViewChangingEvent&) override { return false; }

protected:
    IUIController* controller_ = nullptr;
    comkit::ComPtr<IDtmServicesEx> extendedServices_;
    comkit::ComPtr<IDTMBaseServices> baseServices_;
    _bstr_t invokeId_;
    ITextResource* texts_ = nullptr;
    _bstr_t functionCall_;
    _bstr_t userLevel_{L""};
    _bstr_t progId_;
};

class CEditModelBase2 : public CEditModelBase {
public:
    virtual void OnMethodUIRestored(bool) {}
    // The DTM did not take the answer to a method page.
    virtual void OnMethodAnswerFailed() {}
};

// What the view cache needs of the system: the process's GUI objects against their quotas.
class IHandleQuota {
public:
    virtual ~IHandleQuota() = default;
    // True when fewer than 5 percent of the GDI or the USER object quota are left.
    virtual bool NearlyExhausted() = 0;
};

// The system's figures: the quotas of the registry and the counts of GetGuiResources (NT 5.0 and later).
class CSystemHandleQuota : public IHandleQuota {
public:
    bool NearlyExhausted() override;
};

class CEditModel : public CEditModelBase2 {
public:
    CEditModel();
    ~CEditModel() override;

    void UpdateUI(long code, const _bstr_t& text) override;
    void StartSession() override;
    void EndSession() override;
    bool HandleEvent(CUIEventBase& event) override;
    void SetUserLevel(const _bstr_t& level) override;
    bool QueryClose() override;
    void OnMethodAnswerFailed() override;
    void UpdateStatusIndicators(long viewId) override;

    bool OnActionEvent(CActionEvent& event) override;
    bool OnViewActivatedEvent(CViewActivatedEvent& event) override;
    bool OnViewRequestEvent(CViewRequestEvent& event) override;
    bool OnBitEnumSetEvent(CBitEnumSetEvent& event) override;
    bool OnComboBoxSetEvent(CComboBoxSetEvent& event) override;
    bool OnTextDataSetEvent(CTextDataSetEvent& event) override;
    bool OnGenericSetEvent(CGenericSetEvent& event) override;
    bool OnOptionSetEvent(COptionSetEvent& event) override;

    // The seams: the device-method proxy, the custom control factory handed to the controller, the system's
    // handle figures. Null restores the built-in one.
    void SetMethodProxy(IMethodProxy* proxy) { methodProxy_ = proxy ? proxy : &ownProxy_; }
    void SetCustomControlFactory(ICustomFdtControlFactory* factory)
    {
        customFactory_ = factory ? factory : &builtInCustomFactory_;
    }
    ICustomFdtControlFactory* GetCustomControlFactory() const { return customFactory_; }
    void SetHandleQuota(IHandleQuota* quota) { handleQuota_ = quota ? quota : &systemQuota_; }

    // The session's parameter descriptions (made by StartSession when the DTM offers IParameterAccess).
    IDirectParameterAccess* GetDirectParameterAccess() const { return descriptions_.get(); }

    // For inspection.
    CMethodProxy& MethodProxy() { return ownProxy_; }
    const std::deque<long>& RecentViews() const { return recentViews_; }
    const std::vector<unsigned long>& AssignedViewIds() const { return assignedViewIds_; }
    bool IsBusy() const { return busy_; }
    bool IsCancelRequested() const { return cancelRequested_; }
    long CurrentViewId() const { return currentViewId_; }
    long PreviousViewId() const { return previousViewId_; }

    // The parts of the session, also for the method proxy.
    void ReloadLayout();
    void RefreshViewData(long viewId);

private:
    comkit::ComPtr<IParameterAccess> ParameterAccess();
    comkit::ComPtr<IUserInteraction> UserInteraction();
    _bstr_t Text(const wchar_t* key);
    void ShowMessage(const wchar_t* key);
    void AddActionButtons();
    void ShowEditTarget();
    void LoadIdentification();
    void LoadLayout();
    void RebuildView(long viewId);
    void ReloadActiveViewLayout();
    void TrimViewCache();
    bool MustTrimViewCache();
    // Sends a session action; false when the DTM refused it. Without IParameterAccess no session was opened:
    // nothing is sent and the answer is true.
    bool SessionAction(long action);
    // Commits the session's changes and rebuilds; false (after telling the user) when the DTM refused.
    bool Apply();
    void WriteValue(CUIEventBase& event, const _bstr_t& tag, const _bstr_t& value);
    void DisableAllActions();

    long context_ = 0;
    CMethodProxy ownProxy_;
    IMethodProxy* methodProxy_ = &ownProxy_;
    CCustomControlFactory builtInCustomFactory_;
    ICustomFdtControlFactory* customFactory_ = &builtInCustomFactory_;
    std::vector<unsigned long> assignedViewIds_;
    long previousViewId_ = 0;
    long currentViewId_ = 0;
    std::deque<long> recentViews_;
    bool reloading_ = false;
    bool busy_ = false;
    bool cancelRequested_ = false;
    CSystemHandleQuota systemQuota_;
    IHandleQuota* handleQuota_ = &systemQuota_;
    std::unique_ptr<CParameterDescriptionFactory> descriptions_;
};
