// The device-method side of the edit model: it sees every event and every notification before the edit model.
// CMethodProxy starts and aborts a method through the DTM's IMethodInteraction, shows each method page as view
// 999999, writes the user's entries into the page, answers it with the pressed page button, locks the rest of the
// user interface while the method runs and restores it when the DTM reports the method's end.
#pragma once

#include <comdef.h>

#include "comkit/ComPtr.h"
#include "foundation/XMLTypes.h"
#include "lumaro_satellite.h"
#include "shell/UIInterfaces.h"

class IMethodProxy {
public:
    enum State { kIdle = 0, kRunning = 1 };

    virtual ~IMethodProxy() = default;
    virtual void Initialize(IUIController* controller, IParameterAccess* access, IUIEditModel* editModel,
                            const _bstr_t& progId) = 0;
    virtual int GetState() = 0;
    // Starts the device method an action names; nothing when the DTM refuses.
    virtual void StartMethod(const _bstr_t& actionText) = 0;
    virtual VARIANT_BOOL AbortMethod() = 0;
    // Answers whether it consumed the notification.
    virtual bool OnNotification(long code, const _bstr_t& text) = 0;
    // Answers whether it handled the event.
    virtual bool HandleEvent(CUIEventBase& event) = 0;
    // Whether the user interface may close: no method runs, or the DTM did not take the last answer to its page
    // (closing then aborts the method).
    virtual bool AllowsClosing() { return GetState() != kRunning; }
};

class CMethodProxy : public IMethodProxy {
public:
    // The view id of a method page.
    static constexpr long kPageViewId = 999999;
    // What the deferred notification holds.
    enum Deferred { kNoneDeferred = 0, kLayoutDeferred = 1, kReloadDeferred = 2 };

    CMethodProxy() = default;
    ~CMethodProxy() override = default;

    void Initialize(IUIController* controller, IParameterAccess* access, IUIEditModel* editModel,
                    const _bstr_t& progId) override;
    int GetState() override { return state_; }
    void StartMethod(const _bstr_t& actionText) override;
    VARIANT_BOOL AbortMethod() override;
    bool OnNotification(long code, const _bstr_t& text) override;
    bool HandleEvent(CUIEventBase& event) override;
    bool AllowsClosing() override { return GetState() != kRunning || answerFailed_; }

    // Shows a page of the running method as view 999999; false when no method runs.
    bool ShowMethodPage(const _bstr_t& pageText);
    // Sets the value of the page's Value element whose tag is the given one; nothing when there is none.
    void SetPageValue(const _bstr_t& tag, const _bstr_t& value);

    // For inspection.
    _bstr_t PageXml() const;
    int DeferredNotification() const { return deferred_; }
    _bstr_t SavedUserLevel() const { return savedUserLevel_; }

private:
    // The method ended (or was given up): idle, the user interface back, the deferred notification replayed, the
    // saved view shown again.
    void Finish();
    void ActivateAndFocus(long viewId);
    void RespondWithPage(const _bstr_t& actionText);

    IUIController* controller_ = nullptr;
    comkit::ComPtr<IMethodInteraction> methodInteraction_;
    int state_ = kIdle;
    IXMLDOMDocument2Ptr page_;
    long savedViewId_ = 0;
    DWORD savedHelpContextId_ = 0;
    _bstr_t progId_{L""};
    _bstr_t savedUserLevel_{L""};
    IUIEditModel* editModel_ = nullptr;
    int deferred_ = kNoneDeferred;
    // The DTM refused the last answer to the page.
    bool answerFailed_ = false;
};
