// The device-method side of the edit model: it sees every event and every notification before the edit model.
// Until the method pages are built, the idle proxy stands in: no method runs, and it takes the method runtime's
// notifications that have no effect while idle.
#pragma once

#include <comdef.h>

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
};

class CIdleMethodProxy : public IMethodProxy {
public:
    void Initialize(IUIController*, IParameterAccess*, IUIEditModel*, const _bstr_t&) override {}
    int GetState() override { return kIdle; }
    void StartMethod(const _bstr_t&) override {}
    VARIANT_BOOL AbortMethod() override { return VARIANT_TRUE; }
    bool OnNotification(long code, const _bstr_t&) override
    {
        return code == 1600 || code == 1601 || code == 5000 || code == 5001;
    }
    bool HandleEvent(CUIEventBase&) override { return false; }
};
