#include "shell/UIController.h"

#include "areas/Areas.h"

void CUIController::SetParts(CDialogMessageHook* hook, winkit::SplitterWindow* splitter, CActionArea* actionArea,
                             CIdentificationArea* identificationArea, CStatusArea* statusArea,
                             CToolbarArea* toolbarArea, CNavigationArea* navigationArea)
{
    hook_ = hook;
    splitter_ = splitter;
    areas_ = {navigationArea, statusArea, actionArea, identificationArea, toolbarArea};
}

void CUIController::ReleaseAll()
{
    areas_.clear();
    views_.clear();
    splitter_ = nullptr;
    hook_ = nullptr;
}

bool CUIController::DispatchEvent(const std::function<void()>& event)
{
    if (busy_) return false;
    busy_ = true;
    struct Idle {
        CUIController& controller;
        ~Idle()
        {
            controller.busy_ = false;
            if (controller.dispatchEnd_) controller.dispatchEnd_();
        }
    } idle{*this};
    event();
    return true;
}

void CUIController::UpdateUI(long code, const _bstr_t& text)
{
    for (auto* area : areas_) {
        if (area) area->UpdateUI(code, text);
    }
    if (editModel_) editModel_->UpdateUI(code, text);
    for (auto* view : views_) view->UpdateUI(code, text);
}
