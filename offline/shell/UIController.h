// The UI controller: the hub between the areas, the views and the edit model. It dispatches the user's events
// one at a time (busy while it does) and fans the DTM's notifications out to the areas, the edit model and the
// views.
#pragma once

#include <functional>
#include <vector>

#include "shell/UIInterfaces.h"

class CActionArea;
class CDialogMessageHook;
class CIdentificationArea;
class CNavigationArea;
class CStatusArea;
class CToolbarArea;
namespace winkit {
class SplitterWindow;
}

class CUIController : public IUIController {
public:
    void SetParts(CDialogMessageHook* hook, winkit::SplitterWindow* splitter, CActionArea* actionArea,
                  CIdentificationArea* identificationArea, CStatusArea* statusArea, CToolbarArea* toolbarArea,
                  CNavigationArea* navigationArea);
    void SetEditModel(IUIEditModel* editModel) { editModel_ = editModel; }
    IUIEditModel* GetEditModel() const { return editModel_; }
    // Forgets the areas and the views (their windows go with the control window).
    void ReleaseAll();

    // Runs one UI event: busy while it runs; afterwards the listeners of the end of a dispatch are told.
    // Answers false when a dispatch runs already (the event is refused).
    bool DispatchEvent(const std::function<void()>& event);
    // Called after every dispatch, when the controller is idle again.
    void SetDispatchEndHandler(std::function<void()> handler) { dispatchEnd_ = std::move(handler); }
    // The views that get the notifications after the edit model.
    void AddView(IInternalUpdateUI* view) { views_.push_back(view); }
    void SetSplitterProportion(double proportion) { proportion_ = proportion; }
    void SetSplitterPosition(int position) { position_ = position; }
    long GetDtmState() const { return dtmState_; }
    bool IsPrivateDialogEnabled() const { return privateDialog_; }
    _bstr_t GetUserLevel() const { return userLevel_; }
    _bstr_t GetProgId() const { return progId_; }

    void SetRegistered(bool registered) override { registered_ = registered; }
    bool IsRegistered() override { return registered_; }
    void SetTextProvider(ITextResource* texts) override { texts_ = texts; }
    ITextResource* GetTextProvider() override { return texts_; }
    void SetProgId(const _bstr_t& progId) override { progId_ = progId; }
    void SetUserLevel(const _bstr_t& level) override { userLevel_ = level; }
    void SetDtmState(long state) override { dtmState_ = state; }
    void SetPrivateDialogEnabled(bool enabled) override { privateDialog_ = enabled; }
    bool IsBusy() override { return busy_; }
    void UpdateUI(long code, const _bstr_t& text) override;
    double GetSplitterProportion() override { return proportion_; }
    int GetSplitterPosition() override { return position_; }

private:
    CDialogMessageHook* hook_ = nullptr;
    winkit::SplitterWindow* splitter_ = nullptr;
    std::vector<IInternalUpdateUI*> areas_;
    std::vector<IInternalUpdateUI*> views_;
    IUIEditModel* editModel_ = nullptr;
    ITextResource* texts_ = nullptr;
    std::function<void()> dispatchEnd_;
    _bstr_t progId_;
    _bstr_t userLevel_;
    long dtmState_ = 1;
    bool registered_ = false;
    bool privateDialog_ = false;
    bool busy_ = false;
    double proportion_ = 0.0;
    int position_ = -1;
};
