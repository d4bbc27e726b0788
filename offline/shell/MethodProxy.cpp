/*
 * Drives one device method at a time as a machine of two states, idle and running. StartMethod
 * saves the active view, help context id and user level and locks the user interface. Notification
 * 5000 then brings a page, HandleEvent writes the entries into that page's XML, and a page button
 * sends the XML back to the DTM. Notification 5001 leads to Finish, which unlocks the interface
 * and restores what was saved. Initialize must come first, since it supplies the controller and
 * the interface to the DTM.
 */
#include "shell/MethodProxy.h"

#include "foundation/Conversions.h"
#include "shell/EditModel.h"
#include "shell/UIEvents.h"
#include "views/UIHelpers.h"

namespace {

void Check(HRESULT hr)
{
    // Only failure codes throw a _com_error. S_FALSE passes, which is why callers still test the
    // pointers they get back.
    if (FAILED(hr)) _com_issue_error(hr);
}

// The action ids the edit model handles itself: the tree and print buttons, OK, Cancel, Apply.
bool IsEditModelAction(long actionId)
{
    return actionId == 10 || actionId == 11 || actionId == 100 || actionId == 200 || actionId == 300;
}

}  // namespace

void CMethodProxy::Initialize(IUIController* controller, IParameterAccess* access, IUIEditModel* editModel,
                              const _bstr_t& progId)
{
    controller_ = controller;
    editModel_ = editModel;
    // Cleared first, so that a null access leaves no interface from an earlier Initialize behind.
    methodInteraction_ = nullptr;
    if (access) methodInteraction_.QueryFrom(access);
    progId_ = progId;
    state_ = kIdle;
}

// --- Start and abort ---------------------------------------------------------------------------------------------

void CMethodProxy::StartMethod(const _bstr_t& actionText)
{
    // A second start during a running method must stop here: it would overwrite the saved view and
    // level with those of the method page.
    if (state_ == kRunning || !controller_) return;
    if (!methodInteraction_) _com_issue_error(E_POINTER);
    VARIANT_BOOL accepted = VARIANT_FALSE;
    Check(methodInteraction_->StartMethod(progId_, actionText, &accepted));
    // Nothing has been saved or locked up to this point, so a refusal or a thrown error leaves the
    // user interface as it was.
    if (accepted != VARIANT_TRUE) return;
    state_ = kRunning;
    answerFailed_ = false;
    deferred_ = kNoneDeferred;
    savedViewId_ = controller_->GetActiveViewId();
    savedHelpContextId_ = 0;
    if (IApplicationView* view = controller_->FindView(savedViewId_)) {
        if (HWND window = view->GetWindowHandle()) savedHelpContextId_ = ::GetWindowContextHelpId(window);
    }
    // The level the user had before the method: the pages change it while they are answered.
    savedUserLevel_ = controller_->GetUserLevel();
    if (INavigationArea* navigation = controller_->GetNavigationArea()) navigation->Enable(false);
    if (IActionArea* actions = controller_->GetActionArea()) actions->EnableAllActions(false);
    controller_->HideToolbarArea(true);
    controller_->ActivateView(0);
}

VARIANT_BOOL CMethodProxy::AbortMethod()
{
    // Stays VARIANT_FALSE when there is no method interface to call.
    VARIANT_BOOL result = VARIANT_FALSE;
    // Idle is set before the call, so a 5001 that arrives during it is consumed without running
    // Finish. Unlocking the user interface is not done here; ShowMethodPage calls Finish for that.
    state_ = kIdle;
    if (methodInteraction_) methodInteraction_->AbortMethod(_bstr_t(L""), &result);
    return result;
}

// --- Pages -------------------------------------------------------------------------------------------------------

bool CMethodProxy::ShowMethodPage(const _bstr_t& pageText)
{
    page_ = LoadXmlDocument(pageText);
    if (state_ != kRunning || !controller_) return false;
    if (!page_) {
        // A page that cannot be shown ends the method: otherwise the control would stay locked for good.
        AbortMethod();
        Finish();
        return false;
    }
    // Needed for each page, because RespondWithPage drops the level to observer when it sends an
    // answer.
    controller_->SetUserLevel(L"PlanningEngineer");
    controller_->RefreshViews();
    // The id is replaced before the text is made, so the layout and the data below both carry the
    // page's view id.
    SetNodeValue(page_, L"//@viewId", CConversions::long_to_string(kPageViewId));
    const _bstr_t xml = DocumentXml(page_);
    controller_->LoadLayoutDescription(xml);
    if (IApplicationView* view = controller_->FindView(kPageViewId)) {
        if (HWND window = view->GetWindowHandle()) ::SetWindowContextHelpId(window, savedHelpContextId_);
    }
    controller_->DistributeControlData(kPageViewId, xml);
    ActivateAndFocus(kPageViewId);
    return true;
}

void CMethodProxy::ActivateAndFocus(long viewId)
{
    controller_->ActivateView(viewId);
    if (IApplicationView* view = controller_->FindView(viewId)) {
        HWND window = view->GetWindowHandle();
        if (window && ::IsWindow(window)) ::SetFocus(window);
    }
}

void CMethodProxy::SetPageValue(const _bstr_t& tag, const _bstr_t& value)
{
    if (!page_) return;
    // The tag is compared in code: a query built from it would break on a quote.
    IXMLDOMNodeListPtr values;
    Check(page_->getElementsByTagName(_bstr_t(L"Value"), &values));
    if (!values) return;
    long count = 0;
    Check(values->get_length(&count));
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr node;
        Check(values->get_item(i, &node));
        // The assignment queries for the element interface and gives null for a node that is not
        // an element.
        IXMLDOMElementPtr element = node;
        if (!element) continue;
        _variant_t tagValue;
        // A missing attribute gives S_FALSE, which is a success code, so the test is for S_OK and
        // not for failure.
        if (element->getAttribute(_bstr_t(L"tag"), &tagValue) != S_OK || tagValue.vt != VT_BSTR) continue;
        if (_bstr_t(tagValue.bstrVal) != tag) continue;
        Check(element->setAttribute(_bstr_t(L"value"), _variant_t(value)));
        // When several elements share the tag, only the first one changes.
        return;
    }
}

_bstr_t CMethodProxy::PageXml() const
{
    return page_ ? _bstr_t(DocumentXml(page_)) : _bstr_t(L"");
}

// --- The end -----------------------------------------------------------------------------------------------------

void CMethodProxy::Finish()
{
    // Idle has to come before the replay below: while running, OnNotification would take a 120 or
    // 130 and hold it again.
    state_ = kIdle;
    answerFailed_ = false;
    if (!controller_) return;
    controller_->SetUserLevel(savedUserLevel_);
    controller_->RefreshViews();
    if (INavigationArea* navigation = controller_->GetNavigationArea()) navigation->Enable(true);
    if (IActionArea* actions = controller_->GetActionArea()) actions->EnableAllActions(true);
    // The cast gives null for a null edit model as well as for one of another class, and either
    // skips the call.
    if (auto* model = dynamic_cast<CEditModelBase2*>(editModel_)) model->OnMethodUIRestored(true);
    controller_->HideToolbarArea(false);
    // The saved view first: a replayed layout change is for it, not for the page the method leaves behind. The
    // focus goes to it after the replay, which may build it again.
    controller_->ActivateView(savedViewId_);
    // Copied and cleared before the replay, so the held notification is replayed once. For
    // example, a 120 followed by a 130 leaves 2 here and results in a single UpdateUI call with
    // 130.
    const int deferred = deferred_;
    deferred_ = kNoneDeferred;
    if (editModel_ && deferred != kNoneDeferred) editModel_->UpdateUI(deferred == kReloadDeferred ? 130 : 120, L"");
    // The replay may have made another view active.
    if (controller_->GetActiveViewId() != savedViewId_) controller_->ActivateView(savedViewId_);
    if (IApplicationView* view = controller_->FindView(savedViewId_)) {
        HWND window = view->GetWindowHandle();
        if (window && ::IsWindow(window)) ::SetFocus(window);
    }
}

bool CMethodProxy::OnNotification(long code, const _bstr_t& text)
{
    const bool running = state_ == kRunning;
    switch (code) {
    case 1:
        // A level the DTM sends while the method runs is the one the user has after it.
        if (running) {
            if (IXMLDOMDocument2Ptr document = LoadXmlDocument(text)) {
                const _bstr_t level = SelectNodeValue(document, L"//@userLevel", L"");
                if (level.length() > 0) savedUserLevel_ = level;
            }
        }
        // Not consumed even while running, so the edit model gets the notification as well.
        return false;
    case 100:
        // Consumed while running and, unlike 120 and 130, not kept for Finish.
        return running;
    case 120:
        // A reload outranks a layout change: after a 130, a later 120 leaves the value at 2.
        if (running && deferred_ != kReloadDeferred) deferred_ = kLayoutDeferred;
        return running;
    case 130:
        if (running) deferred_ = kReloadDeferred;
        return running;
    case 1600:
    case 1601:
        return true;
    case 5000:
        if (running) ShowMethodPage(text);
        // Consumed in either state, but a page that arrives while idle is dropped.
        return true;
    case 5001:
        if (running) Finish();
        return true;
    default:
        return false;
    }
}

// --- Events on the page ------------------------------------------------------------------------------------------

void CMethodProxy::RespondWithPage(const _bstr_t& actionText)
{
    if (!methodInteraction_) _com_issue_error(E_POINTER);
    // The level and the clicked value are read before they change, since the failure path below
    // puts both back.
    const _bstr_t level = controller_->GetUserLevel();
    const _bstr_t clicked = page_ ? SelectNodeValue(page_, L"//@clicked", L"") : _bstr_t(L"");
    // Lowered before the call and not after it: if the DTM sends the next page during the call,
    // ShowMethodPage raises the level again and that must be the last change.
    controller_->SetUserLevel(L"observer");
    controller_->RefreshViews();
    if (page_) SetNodeValue(page_, L"//@clicked", actionText);
    VARIANT_BOOL done = VARIANT_FALSE;
    const HRESULT hr =
        methodInteraction_->SetMethodResponse(page_ ? _bstr_t(DocumentXml(page_)) : _bstr_t(L""), &done);
    // Set by each answer, so a later one that succeeds takes back the permission to close.
    answerFailed_ = FAILED(hr);
    if (!answerFailed_) return;
    // The DTM did not take the answer, and nothing will come of it: the page as it was, open for another answer,
    // the user told, and the control free to close (closing aborts the method).
    if (page_) SetNodeValue(page_, L"//@clicked", clicked);
    controller_->SetUserLevel(level);
    controller_->RefreshViews();
    if (auto* model = dynamic_cast<CEditModelBase2*>(editModel_)) model->OnMethodAnswerFailed();
}

bool CMethodProxy::HandleEvent(CUIEventBase& event)
{
    // Events belong to the method only while its page is the active view; otherwise they are left
    // to the edit model.
    if (!controller_ || controller_->GetActiveViewId() != kPageViewId) return false;
    switch (event.GetKind()) {
    case kViewActivatedEvent:
        return static_cast<CViewActivatedEvent&>(event).GetViewId() == kPageViewId;
    case kComboBoxSetEvent: {
        auto& combo = static_cast<CComboBoxSetEvent&>(event);
        CChoice choice = combo.GetChoice();
        // An empty choice leaves the page unchanged, yet the event still counts as handled and
        // does not reach the edit model.
        if (!choice.IsEmpty()) SetPageValue(combo.GetTag(), choice.GetTag());
        return true;
    }
    case kTextDataSetEvent: {
        auto& text = static_cast<CTextDataSetEvent&>(event);
        if (text.IsValid()) SetPageValue(text.GetTag(), text.GetNewText());
        return true;
    }
    case kBitEnumSetEvent: {
        auto& bits = static_cast<CBitEnumSetEvent&>(event);
        SetPageValue(bits.GetTag(), CConversions::ulong_to_string(bits.GetValue()));
        return true;
    }
    case kGenericSetEvent: {
        auto& generic = static_cast<CGenericSetEvent&>(event);
        SetPageValue(generic.GetTag(), generic.GetNewText());
        return true;
    }
    case kActionEvent: {
        auto& action = static_cast<CActionEvent&>(event);
        // These ids go to the edit model even while a page is shown; any other action is taken as
        // the answer to the page.
        if (IsEditModelAction(action.GetActionId())) return false;
        RespondWithPage(action.GetActionText());
        return true;
    }
    default:
        return false;
    }
}
