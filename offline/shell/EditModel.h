// The edit model: the control's session with the DTM. The base keeps what Initialize hands it and answers the
// defaults; the session itself is added to CEditModel by its own part.
#pragma once

#include "comkit/ComPtr.h"
#include "corlane_services.h"
#include "shell/UIInterfaces.h"

class CEditModelBase : public IUIEditModel {
public:
    void UpdateUI(long, const _bstr_t&) override {}
    void Initialize(IUIController* controller, ITextResource* texts, IUnknown* dtm, const _bstr_t& invokeId,
                    const _bstr_t& progId) override;
    void StartSession() override {}
    // Lets go of the DTM's services.
    void EndSession() override;
    void SetFunctionCall(const _bstr_t& text) override { functionCall_ = text; }
    void SetUserLevel(const _bstr_t& level) override { userLevel_ = level; }
    bool IsEditingAllowed() override { return false; }
    bool QueryClose() override { return true; }

protected:
    IUIController* controller_ = nullptr;
    comkit::ComPtr<IDtmServicesEx> extendedServices_;
    comkit::ComPtr<IDTMBaseServices> baseServices_;
    _bstr_t invokeId_;
    ITextResource* texts_ = nullptr;
    _bstr_t functionCall_;
    _bstr_t userLevel_;
    _bstr_t progId_;
};

class CEditModelBase2 : public CEditModelBase {
public:
    virtual void OnMethodUIRestored(bool) {}
};

class CEditModel : public CEditModelBase2 {};
