/*
 * Events go up to the edit model through DispatchEvent, which holds a busy span while they are
 * handled; notifications come down through UpdateUI. Views and dialogs in the maps are owned here
 * and deleted here, while the splitter, areas, hook and edit model are plain pointers set from
 * outside and tested for null before use. A view taken out while busyDepth_ is above zero moves to
 * retired_ and is deleted later, by a posted message, by the end of the span or by ReleaseAll.
 */
#include "shell/UIController.h"

#include <algorithm>

#include "areas/Areas.h"
#include "shell/FdtSplitterWindow.h"
#include "shell/UIEvents.h"
#include "views/LayoutDescriptionParser.h"
#include "views/UIHelpers.h"

namespace {

bool IsEmptyText(const _bstr_t& text)
{
    return text.length() == 0;
}

}  // namespace

CUIController::CUIController() : layoutBuilder_(&CLayoutDescriptionBuilder::Standard()) {}

// --- Busy spans ----------------------------------------------------------------------------------------------

CUIController::BusySpan::BusySpan(CUIController& controller) : controller_(controller)
{
    // A counter rather than a flag, because spans nest: ActivateView's span with a DispatchEvent
    // inside it goes 1, 2, 1, 0, and only the last step ends the busy state.
    ++controller_.busyDepth_;
}

CUIController::BusySpan::~BusySpan()
{
    controller_.EndBusySpan();
}

void CUIController::EndBusySpan()
{
    // An inner span stops here, for example when the depth falls from 2 to 1.
    if (--busyDepth_ > 0) return;
    busyDepth_ = 0;
    if (!retired_.empty()) {
        // The event may have come from inside a message of a retired view's window: they go after it.
        HWND splitter = GetApplicationWindow();
        HWND control = splitter ? ::GetParent(splitter) : nullptr;
        // Without a control window, or when the post fails, no message will come to collect the
        // views, so they are destroyed on the spot.
        if (!control || !::PostMessageW(control, WM_KAVOR_RETIRED_VIEWS, 0, 0)) {
            // This runs inside the destructor of BusySpan, where an escaping exception would end
            // the process.
            try {
                DestroyRetiredViews();
            } catch (...) {
            }
        }
    }
    // The handler runs at depth zero, so a span it opens is an outermost one again and calls the
    // handler once more when it ends.
    if (dispatchEnd_) {
        try {
            dispatchEnd_();
        } catch (...) {
        }
    }
}

void CUIController::DestroyRetiredViews()
{
    if (busyDepth_ > 0) return;  // the span's end posts again
    while (!retired_.empty()) {
        IApplicationView* view = retired_.back();
        // Taken off the list before it is destroyed, so a nested call during the destruction
        // cannot meet the same pointer again.
        retired_.pop_back();
        try {
            DestroyViewNow(view);
        } catch (...) {
        }
    }
}

bool CUIController::DispatchEvent(CUIEventBase& event)
{
    // The span lasts until the result of HandleEvent has been worked out. Without an edit model
    // the event counts as not handled, but the span still begins and ends.
    BusySpan busy(*this);
    return editModel_ ? editModel_->HandleEvent(event) : false;
}

// --- Views ---------------------------------------------------------------------------------------------------

void CUIController::ActivateView(long viewId)
{
    if (!splitter_) return;
    // A view that is not in the map yet is requested from the edit model. The result of the
    // request is not used: the second lookup decides whether a view was added.
    if (!FindView(viewId)) {
        if (!editModel_) return;
        // Asked straight, outside DispatchEvent; notices that come while the DTM answers wait all the same.
        BusySpan busy(*this);
        CViewRequestEventImpl request(viewId);
        editModel_->HandleEvent(request);
    }
    IApplicationView* view = FindView(viewId);
    // The splitter is tested again because ReleaseAll clears it, and that may have happened while
    // the request was being handled.
    if (!view || !splitter_) return;
    HWND shown = splitter_->GetPane(1);
    if (shown && ::IsWindow(shown)) {
        // The pane knows only a window, so its view is found by comparing handles. Activating the
        // view already shown takes this path too: it is deactivated and hidden, then shown and
        // activated again.
        for (auto& entry : views_) {
            if (entry.second && entry.second->GetWindowHandle() == shown) {
                entry.second->Deactivate();
                break;
            }
        }
        ::ShowWindow(shown, SW_HIDE);
    }
    HWND window = view->GetWindowHandle();
    if (!::IsWindow(window)) return;
    splitter_->SetPane(1, window);
    splitter_->UpdateLayout();
    ::ShowWindow(window, SW_SHOW);
    if (hook_) hook_->RegisterWindow(1, window);
    // Set before Activate, so code called from there already reads the new id from
    // GetActiveViewId.
    activeViewId_ = viewId;
    view->Activate();
    CViewActivatedEventImpl activated(activeViewId_);
    DispatchEvent(activated);
}

void CUIController::DistributeControlData(long viewId, const _bstr_t& viewData)
{
    SetViewControlData(viewId, viewData);
}

void CUIController::SetViewControlData(long viewId, const _bstr_t& viewData)
{
    if (IApplicationView* view = FindView(viewId)) view->SetControlData(viewData);
}

void CUIController::LoadLayoutDescription(const _bstr_t& text)
{
    if (IsEmptyText(text) || !navigationArea_ || !layoutBuilder_) return;
    // The splitter's window is passed as the parent for the views, and this controller as the
    // place to register them.
    layoutBuilder_->Build(GetApplicationWindow(), this, navigationArea_, texts_, text);
}

bool CUIController::AddView(long viewId, IApplicationView* view)
{
    // An id already in use keeps its first view: a second AddView with 5 returns false and does
    // not store the pointer, which therefore stays with the caller.
    return views_.emplace(viewId, view).second;
}

bool CUIController::AddCustomDialog(long id, ICustomDialog* dialog)
{
    return dialogs_.emplace(id, dialog).second;
}

HWND CUIController::GetApplicationWindow()
{
    return splitter_ ? splitter_->Handle() : nullptr;
}

void CUIController::DestroyAllViews()
{
    ViewMap views;
    // The map is emptied first, so a lookup made while the views go finds none of them.
    views.swap(views_);
    for (auto& entry : views) DestroyView(entry.second);
}

// Does not touch views_. The caller must have taken the entry out first, as RemoveView and
// DestroyAllViews do, or the map would keep a pointer to a deleted view.
void CUIController::DestroyView(IApplicationView* view)
{
    if (!view) return;
    if (busyDepth_ > 0) {
        // A view can be taken out from inside a message of its own windows (a tab page's activation trims the
        // cache, an Apply raised in a view reloads): it is hidden now and destroyed once the event is over.
        HWND window = view->GetWindowHandle();
        if (::IsWindow(window)) ::ShowWindow(window, SW_HIDE);
        // Each view is listed once, since a second entry would lead to a second delete.
        if (std::find(retired_.begin(), retired_.end(), view) == retired_.end()) retired_.push_back(view);
        return;
    }
    DestroyViewNow(view);
}

void CUIController::DestroyViewNow(IApplicationView* view)
{
    HWND window = view->GetWindowHandle();
    // The pane and the hook let go of the window while its handle is still valid, and only if it
    // is the one they hold.
    if (splitter_ && window && splitter_->GetPane(1) == window) splitter_->SetPane(1, nullptr);
    if (hook_ && window && hook_->GetWindow(1) == window) hook_->UnregisterWindow(1);
    // A failure to release the hosted dialogs must not keep the window and the object from being
    // destroyed.
    try {
        view->ReleaseHostedDialogs();
    } catch (...) {
    }
    if (::IsWindow(window)) ::DestroyWindow(window);
    delete view;
}

void CUIController::RemoveView(long viewId)
{
    auto it = views_.find(viewId);
    if (it == views_.end()) return;
    IApplicationView* view = it->second;
    views_.erase(it);
    DestroyView(view);
}

IApplicationView* CUIController::FindView(long viewId)
{
    auto it = views_.find(viewId);
    return it == views_.end() ? nullptr : it->second;
}

ICustomDialog* CUIController::FindCustomDialog(long id)
{
    auto it = dialogs_.find(id);
    return it == dialogs_.end() ? nullptr : it->second;
}

// Leaves dialogs_ alone, so an entry for this dialog has to be erased by the caller, as ReleaseAll
// does.
void CUIController::DestroyCustomDialog(ICustomDialog* dialog)
{
    if (!dialog) return;
    HWND window = dialog->GetWindow();
    if (window && ::IsWindow(window)) ::DestroyWindow(window);
    delete dialog;
}

void CUIController::RefreshViews()
{
    for (auto& entry : views_) {
        if (entry.second) entry.second->ApplyReadOnly();
    }
}

// --- Areas ---------------------------------------------------------------------------------------------------

IIdentificationArea* CUIController::GetIdentificationArea()
{
    return identificationArea_;
}

IActionArea* CUIController::GetActionArea()
{
    return actionArea_;
}

IStatusArea* CUIController::GetStatusArea()
{
    return statusArea_;
}

IToolbarArea* CUIController::GetToolbarArea()
{
    return toolbarArea_;
}

INavigationArea* CUIController::GetNavigationArea()
{
    return navigationArea_;
}

void CUIController::PostLayout()
{
    HWND splitter = GetApplicationWindow();
    HWND control = splitter ? ::GetParent(splitter) : nullptr;
    // Posted rather than sent, so the layout is done after the caller has returned. The lParam of
    // 0 carries no size.
    if (control) ::PostMessageW(control, WM_SIZE, 0, 0);
}

void CUIController::HideActionArea(bool hide)
{
    if (!actionArea_) return;
    if (actionArea_->Handle()) ::ShowWindow(actionArea_->Handle(), hide ? SW_HIDE : SW_SHOWNA);
    actionArea_->Show(!hide);
    PostLayout();
}

void CUIController::HideToolbarArea(bool hide)
{
    if (!toolbarArea_) return;
    toolbarArea_->Show(!hide);
    PostLayout();
}

void CUIController::HideStatusArea(bool hide)
{
    if (!statusArea_) return;
    statusArea_->Show(!hide);
    PostLayout();
}

void CUIController::HideIdentificationArea(bool hide)
{
    if (!identificationArea_) return;
    identificationArea_->SetVisible(!hide);
    PostLayout();
}

// Pane 0 holds the navigation tree and pane 1 the view. Hiding the tree puts the splitter in
// single pane mode for pane 1, which is also what IsNavigationAreaHidden tests.
void CUIController::SetNavigationAreaHidden(bool hidden)
{
    if (!editModel_ || !splitter_) return;
    HWND tree = splitter_->GetPane(0);
    HWND view = splitter_->GetPane(1);
    if (hidden) {
        if (view && !::IsWindowVisible(view)) ::ShowWindow(view, SW_SHOWNA);
        if (tree) ::ShowWindow(tree, SW_HIDE);
        splitter_->SetSinglePaneMode(1);
    } else {
        // The tree's window is shown again only when leaving single pane mode; otherwise its
        // visibility is left as it was.
        if (splitter_->GetSinglePaneMode() != CFdtSplitterWindow::kNoPane && tree) ::ShowWindow(tree, SW_SHOWNA);
        splitter_->SetSinglePaneMode(CFdtSplitterWindow::kNoPane);
    }
    splitter_->UpdateLayout();
    // The panes changed place and size: drawn again whole, not from the bits they had.
    if (splitter_->Handle())
        ::RedrawWindow(splitter_->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

bool CUIController::IsNavigationAreaHidden()
{
    return splitter_ && splitter_->GetSinglePaneMode() == 1;
}

void CUIController::SetSplitterProportion(double proportion)
{
    // Kept even when it cannot be passed on, so GetSplitterProportion returns the last value
    // given. A value of 0.0 is stored but never reaches the splitter.
    proportion_ = proportion;
    // The splitter keeps a share until it has a width of its own.
    if (splitter_ && splitter_->Handle() && proportion != 0.0) splitter_->SetSplitterProportion(proportion);
}

void CUIController::ForwardNavigationRequest(long viewId)
{
    if (navigationArea_) navigationArea_->RefreshViewState(viewId);
    if (editModel_) editModel_->UpdateStatusIndicators(viewId);
}

// --- Settings ------------------------------------------------------------------------------------------------

void CUIController::ShowHelp(long viewId, long helpContextId)
{
    if (editModel_) editModel_->ShowHelp(viewId, helpContextId);
}

void CUIController::SetUserLevel(const _bstr_t& level)
{
    if (userLevel_ == level) return;
    // Stored before the refresh, so views that ask for the level during ApplyReadOnly get the new
    // one.
    userLevel_ = level;
    RefreshViews();
}

bool CUIController::IsEditingAllowed()
{
    // Without an edit model nothing restricts editing, so the answer is true.
    return editModel_ ? editModel_->IsEditingAllowed() : true;
}

// --- Notifications -------------------------------------------------------------------------------------------

void CUIController::ReadDtmInfo(const _bstr_t& text)
{
    IXMLDOMDocument2Ptr document = LoadXmlDocument(text);
    if (!document) return;
    _bstr_t privateDialog = SelectNodeValue(document, L"//@isPrivateDialogEnabled", L"");
    // An empty value keeps the current setting. Of the others only "1" switches it on: "0" and
    // "true" both switch it off.
    if (!IsEmptyText(privateDialog)) privateDialog_ = privateDialog == _bstr_t(L"1");
    _bstr_t level = SelectNodeValue(document, L"//@userLevel", L"");
    if (!IsEmptyText(level)) SetUserLevel(level);
    _bstr_t state = SelectNodeValue(document, L"//@state", L"");
    // The status area translates the text, so without one dtmState_ keeps its value.
    if (!IsEmptyText(state) && statusArea_) dtmState_ = statusArea_->OnlineStateFromText(state);
}

void CUIController::UpdateUI(long code, const _bstr_t& text)
{
    // Every receiver hears of the notification; one failing does not keep it from the others.
    bool failed = false;
    auto deliver = [&failed](auto&& call) {
        try {
            call();
        } catch (...) {
            failed = true;
        }
    };
    // Read first, so the receivers below already find the new user level and state in the
    // controller.
    if (code == 1) deliver([&] { ReadDtmInfo(text); });
    IInternalUpdateUI* receivers[] = {actionArea_, identificationArea_, statusArea_, toolbarArea_, editModel_};
    for (IInternalUpdateUI* receiver : receivers) {
        if (receiver) deliver([&] { receiver->UpdateUI(code, text); });
    }
    if (updateAllViews_) {
        // The loop runs over a copy, so a view added during one of these calls does not hear this
        // notification.
        std::vector<IApplicationView*> views;
        for (auto& entry : views_) views.push_back(entry.second);
        for (IApplicationView* view : views) {
            if (view) deliver([&] { view->OnUpdateUI(code, text); });
        }
    } else if (IApplicationView* active = FindView(activeViewId_)) {
        deliver([&] { active->OnUpdateUI(code, text); });
    }
    std::vector<ICustomDialog*> dialogs;
    for (auto& entry : dialogs_) dialogs.push_back(entry.second);
    for (ICustomDialog* dialog : dialogs) {
        if (dialog) deliver([&] { dialog->UpdateUI(code, text); });
    }
    if (failed) _com_issue_error(E_FAIL);
}

void CUIController::ReleaseAll()
{
    try {
        if (hook_) hook_->UnregisterWindow(1);
    } catch (...) {
    }
    for (auto it = dialogs_.begin(); it != dialogs_.end();) {
        try {
            if (it->second && it->second->IsActive()) it->second->Hide();
        } catch (...) {
        }
        // A separate try block, so a dialog whose Hide fails is still destroyed.
        try {
            DestroyCustomDialog(it->second);
        } catch (...) {
        }
        it = dialogs_.erase(it);
    }
    for (auto it = views_.begin(); it != views_.end();) {
        IApplicationView* view = it->second;
        it = views_.erase(it);
        try {
            if (view && view->IsActive()) view->Deactivate();
        } catch (...) {
        }
        try {
            // Destroyed directly, because DestroyView would only put the view on the retired list
            // during a busy span.
            if (view) DestroyViewNow(view);
        } catch (...) {
        }
    }
    // The windows go with the control window now: views waiting for the end of an event go with them.
    while (!retired_.empty()) {
        IApplicationView* view = retired_.back();
        retired_.pop_back();
        try {
            DestroyViewNow(view);
        } catch (...) {
        }
    }
    // Cleared only after the views are gone, since DestroyViewNow needs the splitter and the hook
    // to detach their windows.
    splitter_ = nullptr;
    actionArea_ = nullptr;
    identificationArea_ = nullptr;
    statusArea_ = nullptr;
    toolbarArea_ = nullptr;
    navigationArea_ = nullptr;
    hook_ = nullptr;
    // The edit model stays: it belongs to the session (Init to PrepareToRelease), not to the window, and a host
    // may make the window again while the session lasts; notices applied in between still reach it.
}
