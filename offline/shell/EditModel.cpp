/*
 * Runs an edit session between the user interface controller and the DTM. StartSession loads the
 * layout and begins the session; a typed value then arrives as an event, goes to the DTM through
 * WriteValue, and RefreshViewData brings back what the DTM now holds. Views are loaded when
 * requested and dropped again by age of use. Apply and discard go through SessionAction,
 * QueryClose decides about pending edits, and UpdateUI turns the DTM's notices into reloads or
 * locks. The method proxy sees events and notices first, and a running method or busy_ keeps the
 * buttons locked.
 */
#include "shell/EditModel.h"

#include <algorithm>

#include "areas/TextProvider.h"
#include "foundation/Conversions.h"
#include "shell/DrawingSuspension.h"
#include "shell/UIEvents.h"
#include "shell/resource.h"
#include "views/UIHelpers.h"

namespace {

// The buttons and actions of the session.
enum : long {
    // These numbers come back in CActionEvent. OnActionEvent takes any number not listed for a
    // device method, so a new button needs its own case there.
    kActionOk = 100,
    kActionCancel = 200,
    kActionApply = 300,
    kActionNavigation = 10,
    kActionPrint = 11,
};

// The session actions of ManageEditSession.
enum : long { kSessionBegin = 0, kSessionEnd = 1, kSessionApply = 2, kSessionDiscard = 3 };

// The view states of the navigation tree the session looks at.
constexpr unsigned long kStateValidModified = 3;
// States 3 and 7 are the ones that make QueryClose ask the user; only 3 enables OK and Apply.
constexpr unsigned long kStateInvalidModified = 7;

const _bstr_t kObserver(L"observer");

// Success codes such as S_FALSE pass, so callers still have to test the pointers they get back.
void Check(HRESULT hr)
{
    if (FAILED(hr)) _com_issue_error(hr);
}

// The texts of the nodes an XPath selects, in document order.
std::vector<_bstr_t> SelectTexts(IXMLDOMDocument2* document, const wchar_t* xpath)
{
    std::vector<_bstr_t> texts;
    IXMLDOMNodeListPtr nodes;
    Check(document->selectNodes(_bstr_t(xpath), &nodes));
    long count = 0;
    if (nodes) Check(nodes->get_length(&count));
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr node;
        Check(nodes->get_item(i, &node));
        BSTR raw = nullptr;
        if (node) Check(node->get_text(&raw));
        // The false argument hands the BSTR over without a copy, and the list entry frees it. A
        // missing node still adds an empty entry.
        texts.emplace_back(raw, false);
    }
    return texts;
}

bool Selects(IXMLDOMDocument2* document, const _bstr_t& xpath)
{
    IXMLDOMNodePtr node;
    // A query without a match succeeds with S_FALSE and a null node, hence both tests. A failed
    // query counts as no match.
    return SUCCEEDED(document->selectSingleNode(xpath, &node)) && node;
}

_bstr_t VariantText(const VARIANT& value)
{
    _variant_t text;
    Check(::VariantChangeType(&text, const_cast<VARIANT*>(&value), 0, VT_BSTR));
    // The _bstr_t takes a copy, because the variant frees its own string when the function
    // returns.
    return _bstr_t(text.bstrVal);
}

}  // namespace

// --- The base ------------------------------------------------------------------------------------------------

void CEditModelBase::Initialize(IUIController* controller, ITextResource* texts, IUnknown* dtm,
                                const _bstr_t& invokeId, const _bstr_t& progId)
{
    controller_ = controller;
    texts_ = texts;
    // Cleared first, so that no interface of an earlier DTM survives when the new one is null.
    extendedServices_ = nullptr;
    baseServices_ = nullptr;
    if (dtm) {
        HRESULT hr = extendedServices_.QueryFrom(dtm);
        // A DTM may lack either interface without harm to the start; any other failure raises.
        if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
        hr = baseServices_.QueryFrom(dtm);
        if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
    }
    invokeId_ = invokeId;
    progId_ = progId;
}

void CEditModelBase::EndSession()
{
    extendedServices_ = nullptr;
    baseServices_ = nullptr;
}

bool CEditModelBase::HandleEvent(CUIEventBase& event)
{
    // The event calls back the handler for its own kind, which is how the On...Event methods are
    // reached.
    return event.Accept(*this);
}

bool CEditModelBase::IsEditingAllowed()
{
    // The controller is asked afresh on each call; without one, editing is not allowed.
    return controller_ && controller_->GetUserLevel() != kObserver && controller_->IsRegistered();
}

// --- Handle quotas -------------------------------------------------------------------------------------------

bool CSystemHandleQuota::NearlyExhausted()
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExW(&version)) return false;
#pragma GCC diagnostic pop
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion < 5) return false;
    auto quota = [](const wchar_t* name) -> DWORD {
        DWORD value = 0, size = sizeof value, type = 0;
        if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows", name,
                           RRF_RT_REG_DWORD, &type, &value, &size) != ERROR_SUCCESS)
            return 0;
        return value;
    };
    const DWORD gdiQuota = quota(L"GDIProcessHandleQuota");
    const DWORD userQuota = quota(L"USERProcessHandleQuota");
    // A quota that is missing or not a DWORD reads as 0. Leaving here keeps the percentage below
    // from dividing by zero.
    if (gdiQuota == 0 || userQuota == 0) return false;
    HANDLE process = ::GetCurrentProcess();
    auto nearlyFull = [](DWORD count, DWORD limit) {
        // Whole percents: with a quota of 10000, 9599 handles give 95 and do not count as nearly
        // full, 9600 give 96 and do. The 64-bit product cannot overflow. Values above 100 are
        // tested first, because the unsigned subtraction would wrap to a huge number.
        const unsigned long long used = static_cast<unsigned long long>(count) * 100ULL / limit;
        return used > 100ULL || 100ULL - used < 5ULL;
    };
    return nearlyFull(::GetGuiResources(process, GR_GDIOBJECTS), gdiQuota) ||
           nearlyFull(::GetGuiResources(process, GR_USEROBJECTS), userQuota);
}

// --- The session ---------------------------------------------------------------------------------------------

CEditModel::CEditModel() = default;
CEditModel::~CEditModel() = default;

// Queried anew on each call and empty without a DTM, so every caller has to test the result before
// using it.
comkit::ComPtr<IParameterAccess> CEditModel::ParameterAccess()
{
    comkit::ComPtr<IParameterAccess> access;
    if (baseServices_) access.QueryFrom(baseServices_.Get());
    return access;
}

comkit::ComPtr<IUserInteraction> CEditModel::UserInteraction()
{
    comkit::ComPtr<IUserInteraction> interaction;
    if (baseServices_) interaction.QueryFrom(baseServices_.Get());
    return interaction;
}

_bstr_t CEditModel::Text(const wchar_t* key)
{
    // Without a text provider the key itself is shown.
    return texts_ ? texts_->GetText(key) : _bstr_t(key);
}

void CEditModel::ShowMessage(const wchar_t* key)
{
    comkit::ComPtr<IUserInteraction> interaction = UserInteraction();
    // Without a user interaction interface the message is dropped and the caller carries on.
    if (!interaction) return;
    interaction->ShowMessage(1, Text(L"OFFLINEUI_MSGBOX_TITLE"), Text(key));
}

void CEditModel::OnMethodAnswerFailed()
{
    ShowMessage(L"OFFLINEUI_METHOD_ANSWER_FAILED");
}

void CEditModel::StartSession()
{
    // The context goes along with the layout, value and session calls to the DTM, so it is set
    // before ReloadLayout makes the first of them.
    context_ = 1;
    comkit::ComPtr<IParameterAccess> access = ParameterAccess();
    methodProxy_->Initialize(controller_, access.Get(), this, progId_);
    if (access) {
        descriptions_ = std::make_unique<CParameterDescriptionFactory>(access.Get());
        controller_->SetCustomControlFactory(customFactory_);
        if (INavigationArea* navigation = controller_->GetNavigationArea()) {
            navigation->SetStateIconMode(1);
            navigation->SetStateIcon(kStateInvalidModified, 30);
        }
        // ReloadLayout swallows its own failures, so the session begins even when the layout could
        // not be built. A failed begin raises and leaves the toolbar and navigation steps undone.
        ReloadLayout();
        VARIANT_BOOL ok = VARIANT_FALSE;
        Check(access->ManageEditSession(context_, kSessionBegin, _bstr_t(L""), &ok));
    }
    if (IToolbarArea* toolbar = controller_->GetToolbarArea()) {
        HICON icon = static_cast<HICON>(::LoadImageW(ThisModule(), MAKEINTRESOURCEW(IDI_PRINT), IMAGE_ICON, 16, 16, 0));
        toolbar->AddButtonIcon(kActionPrint, icon, 2, Text(L"TOOLBAR_PRINT_UI"));
        // LoadImage without LR_SHARED gives an icon that this code has to destroy. A failed load
        // leaves it null, and the button is added all the same.
        if (icon) ::DestroyIcon(icon);
    }
    controller_->ForwardNavigationRequest(controller_->GetActiveViewId());
    controller_->SetNavigationAreaHidden(true);
}

void CEditModel::EndSession()
{
    // The abort comes first, while the edit session is still open.
    if (methodProxy_->GetState() == IMethodProxy::kRunning) methodProxy_->AbortMethod();
    if (comkit::ComPtr<IParameterAccess> access = ParameterAccess()) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        Check(access->ManageEditSession(context_, kSessionEnd, _bstr_t(L""), &ok));
    }
}

void CEditModel::AddActionButtons()
{
    IActionArea* actions = controller_->GetActionArea();
    if (!actions) return;
    actions->AddActionAutoSize(kActionOk, Text(L"BUTTON_LABEL_OK"), 0, false);
    actions->AddActionAutoSize(kActionCancel, Text(L"BUTTON_LABEL_CANCEL"), 0, false);
    actions->AddActionAutoSize(kActionApply, Text(L"BUTTON_LABEL_APPLY"), 0, false);
    // OK and Apply start disabled; UpdateStatusIndicators enables them once the navigation tree
    // reports valid modifications.
    actions->EnableAction(kActionApply, false);
    actions->EnableAction(kActionOk, false);
}

void CEditModel::ShowEditTarget()
{
    if (IStatusArea* status = controller_->GetStatusArea()) status->SetEditTarget(controller_->IsRegistered() ? 0 : 1);
}

void CEditModel::LoadIdentification()
{
    if (!baseServices_) _com_issue_error(E_POINTER);
    auto item = [this](const wchar_t* name) {
        _variant_t value;
        Check(baseServices_->GetItem(_bstr_t(name), &value));
        return VariantText(value);
    };
    // All five items are read before the area is touched. If one fails, the exception ends
    // ReloadLayout before it destroys any view.
    _bstr_t logo = item(L"CompanyLogoPath");
    _bstr_t image = item(L"DeviceImagePath");
    _bstr_t category = item(L"DeviceCategory");
    _bstr_t manufacturer = item(L"Manufacturer");
    _bstr_t homePage = item(L"CompanyHomePageURL");
    IIdentificationArea* identification = controller_->GetIdentificationArea();
    if (!identification) return;
    identification->SetCompanyLogoFile(logo);
    identification->SetDevicePictureFile(image);
    identification->SetSecondLine(category);
    identification->SetThirdLine(manufacturer);
    identification->SetCompanyLogoTarget(homePage);
    identification->SetController(controller_);
}

void CEditModel::ReloadLayout()
{
    HWND views = controller_->GetApplicationWindow();
    // The destructor runs on every way out, also after the catch below, so drawing resumes. A null
    // window locks nothing.
    CDrawingSuspension suspension(views ? ::GetParent(views) : nullptr);
    try {
        AddActionButtons();
        ShowEditTarget();
        LoadIdentification();
        // Taken before the views are destroyed, because the steps below look for this same view in
        // the new layout.
        currentViewId_ = controller_->GetActiveViewId();
        controller_->DestroyAllViews();
        LoadLayout();
        INavigationArea* navigation = controller_->GetNavigationArea();
        if (controller_->FindView(controller_->GetActiveViewId())) {
            // Every view went above, so the view shown now is new: the parser's selection of the entry of the view
            // shown before (else of the root) has built it from the new layout, shown it and brought its data.
            // Showing and building it once more would change nothing but the previous view, which is now it.
            previousViewId_ = currentViewId_;
        } else if (navigation && navigation->FindItem(currentViewId_)) {
            // The tree knows the entry but its view has not been built yet, so its layout and data
            // are fetched here.
            controller_->ActivateView(currentViewId_);
            RebuildView(currentViewId_);
        } else if (navigation) {
            // The remembered view is not part of the new layout, so the root entry is shown in its
            // place.
            if (TreeItemInfo* root = navigation->FindItemByTag(L"RootItem")) controller_->ActivateView(root->viewId);
        }
        controller_->SetSplitterProportion(0.25);
    } catch (...) {
        // The rebuild ends here; drawing resumes and nothing is reported.
    }
}

void CEditModel::LoadLayout()
{
    comkit::ComPtr<IParameterAccess> access = ParameterAccess();
    if (!access) _com_issue_error(E_POINTER);
    BSTR raw = nullptr;
    Check(access->GetLayoutDescription(progId_, context_, &raw));
    _bstr_t text(raw, false);
    IXMLDOMDocument2Ptr document = LoadXmlDocument(text);
    // An unreadable layout ends the load without an exception, and ReloadLayout goes on to choose
    // a view.
    if (!document) return;
    controller_->LoadLayoutDescription(DocumentXml(document));
    _variant_t icons;
    Check(baseServices_->GetItem(_bstr_t(L"OfflineUIIcons"), &icons));
    // The item has the same form as the text of notice 131. It is applied before
    // UpdateStatusIndicators, which reads the tree's overall state to set OK and Apply.
    if (INavigationArea* navigation = controller_->GetNavigationArea()) navigation->ApplyViewStates(VariantText(icons));
    UpdateStatusIndicators(currentViewId_);
    assignedViewIds_.clear();
    for (const _bstr_t& value : SelectTexts(document, L"//Entry/@assignedApplicationViewId"))
        assignedViewIds_.push_back(CConversions::to_ulong(value.length() ? static_cast<const wchar_t*>(value) : L""));
    if (INavigationArea* navigation = controller_->GetNavigationArea()) navigation->ExpandAll();
}

bool CEditModel::HandleEvent(CUIEventBase& event)
{
    // An event the method proxy takes goes no further: no handler here sees it and no refresh
    // follows.
    if (methodProxy_->HandleEvent(event)) return true;
    const bool handled = event.Accept(*this);
    // Each handled event brings the active view's data again, so values the DTM has adjusted show
    // at once. A view request only supplies a layout and is left out.
    if (handled && event.GetKind() != kViewRequestEvent) RefreshViewData(controller_->GetActiveViewId());
    return handled;
}

void CEditModel::RefreshViewData(long viewId)
{
    IApplicationView* view = controller_->FindView(viewId);
    if (!view) return;
    comkit::ComPtr<IParameterAccess> access = ParameterAccess();
    if (!access) return;
    // The view lists its own controls, and the DTM is asked for the data of those alone. A view
    // that is not built was skipped above.
    _bstr_t request = view->BuildListOfControlsRequest();
    BSTR raw = nullptr;
    Check(access->GetViewDataForControls(context_, request, &raw));
    controller_->DistributeControlData(viewId, _bstr_t(raw, false));
}

// --- Values --------------------------------------------------------------------------------------------------

void CEditModel::WriteValue(CUIEventBase& event, const _bstr_t& tag, const _bstr_t& value)
{
    try {
        comkit::ComPtr<IParameterAccess> access = ParameterAccess();
        if (!access) return;
        // The control's tag is the parameter's number as text; a null tag becomes the empty text
        // before the conversion.
        const unsigned long id = CConversions::to_ulong(tag.length() ? static_cast<const wchar_t*>(tag) : L"");
        BSTR raw = nullptr;
        Check(access->SetEngineeringValue(context_, static_cast<long>(id), value, &raw));
        _bstr_t message(raw, false);
        // An empty answer leaves the event's message as it is.
        if (message.length() > 0) event.SetMessage(message);
    } catch (...) {
        // Not written; the control shows the value the refresh brings.
    }
}

bool CEditModel::OnTextDataSetEvent(CTextDataSetEvent& event)
{
    if (event.IsValid()) WriteValue(event, event.GetTag(), event.GetNewText());
    // HandleEvent refreshes just the active view afterwards, so the one active before it is
    // refreshed here. This happens for an invalid text too, which is not written.
    RefreshViewData(previousViewId_);
    return true;
}

bool CEditModel::OnGenericSetEvent(CGenericSetEvent& event)
{
    if (event.IsValid()) WriteValue(event, event.GetTag(), event.GetNewText());
    return true;
}

bool CEditModel::OnBitEnumSetEvent(CBitEnumSetEvent& event)
{
    // The combined bits are written as one unsigned number in text form.
    if (event.IsValid()) WriteValue(event, event.GetTag(), ULongToText(event.GetValue()));
    return true;
}

bool CEditModel::OnComboBoxSetEvent(CComboBoxSetEvent& event)
{
    CChoice choice = event.GetChoice();
    // What goes to the DTM is the tag of the choice; an empty choice writes nothing but still
    // counts as handled.
    if (!choice.IsEmpty()) WriteValue(event, event.GetTag(), choice.GetTag());
    return true;
}

bool CEditModel::OnOptionSetEvent(COptionSetEvent& event)
{
    CChoice choice = event.GetChoice();
    if (!choice.IsEmpty()) WriteValue(event, event.GetTag(), choice.GetTag());
    return true;
}

// --- Views ---------------------------------------------------------------------------------------------------

bool CEditModel::OnViewRequestEvent(CViewRequestEvent& event)
{
    // A view that is already built is kept; its layout is fetched only on the first request or
    // after the view was removed.
    if (controller_->FindView(event.GetViewId())) return true;
    comkit::ComPtr<IParameterAccess> access = ParameterAccess();
    if (!access) _com_issue_error(E_POINTER);
    BSTR raw = nullptr;
    Check(access->GetViewLayoutDescription(progId_, context_, event.GetViewId(), &raw));
    controller_->LoadLayoutDescription(_bstr_t(raw, false));
    return true;
}

bool CEditModel::OnViewActivatedEvent(CViewActivatedEvent& event)
{
    previousViewId_ = currentViewId_;
    currentViewId_ = event.GetViewId();
    // Erasing before adding keeps the list free of duplicates, with the latest view in front:
    // activating 2 in {3, 1, 2} gives {2, 3, 1}.
    recentViews_.erase(std::remove(recentViews_.begin(), recentViews_.end(), currentViewId_), recentViews_.end());
    recentViews_.push_front(currentViewId_);
    TrimViewCache();
    return true;
}

bool CEditModel::MustTrimViewCache()
{
    // The count is tested first, so the registry and handle counts are queried only while six or
    // fewer views are listed.
    return recentViews_.size() > 6 || handleQuota_->NearlyExhausted();
}

void CEditModel::TrimViewCache()
{
    if (!MustTrimViewCache()) return;
    // The five most recently activated stay, and the shown view stays whatever its place.
    const long active = controller_->GetActiveViewId();
    std::deque<long> kept;
    for (size_t i = 0; i < recentViews_.size(); ++i) {
        const long viewId = recentViews_[i];
        // With {7, 6, 5, 4, 3, 2, 1} and 7 active, 7 to 3 stay and 2 and 1 are removed. Trimming
        // to five from seven leaves room for two more views before the count triggers again. With
        // five or fewer listed, nothing is removed even when handles run short.
        if (i < 5 || viewId == active) {
            kept.push_back(viewId);
        } else {
            controller_->RemoveView(viewId);
        }
    }
    recentViews_.swap(kept);
}

void CEditModel::RebuildView(long viewId)
{
    comkit::ComPtr<IParameterAccess> access = ParameterAccess();
    if (!access) _com_issue_error(E_POINTER);
    BSTR raw = nullptr;
    Check(access->GetViewLayoutDescription(progId_, context_, viewId, &raw));
    _bstr_t text(raw, false);
    if (IXMLDOMDocument2Ptr document = LoadXmlDocument(text)) {
        controller_->LoadLayoutDescription(DocumentXml(document));
        // The view is shown again whether it is a generic view or a tabbed container (the parser has replaced the
        // shown one and taken it out of the pane).
        const _bstr_t id = ULongToText(static_cast<unsigned long>(viewId));
        _bstr_t query = _bstr_t(L"//GenericView[@viewId='") + id + L"'] | //TabbedContainer[@viewId='" + id + L"']";
        // A negative id would turn into a large unsigned number in the query, so it is excluded.
        // If the layout does not contain the view, the tree is expanded and no view is activated.
        if (viewId >= 0 && Selects(document, query)) {
            controller_->ActivateView(viewId);
        } else if (INavigationArea* navigation = controller_->GetNavigationArea()) {
            navigation->ExpandAll();
        }
    }
    // The active id is asked for again, as ActivateView may have changed it. This refresh runs
    // even when the layout text could not be parsed.
    RefreshViewData(controller_->GetActiveViewId());
}

// Unlike RebuildView, this activates the view without checking that the new layout contains it.
// Failures raise, and UpdateUI swallows them.
void CEditModel::ReloadActiveViewLayout()
{
    const long viewId = controller_->GetActiveViewId();
    comkit::ComPtr<IParameterAccess> access = ParameterAccess();
    if (!access) _com_issue_error(E_POINTER);
    BSTR raw = nullptr;
    Check(access->GetViewLayoutDescription(progId_, context_, viewId, &raw));
    controller_->LoadLayoutDescription(_bstr_t(raw, false));
    controller_->ActivateView(viewId);
    RefreshViewData(controller_->GetActiveViewId());
}

// --- Actions and closing -------------------------------------------------------------------------------------

bool CEditModel::SessionAction(long action)
{
    comkit::ComPtr<IParameterAccess> access = ParameterAccess();
    // Without a DTM nothing can refuse the action, so it counts as done and does not hold up
    // closing.
    if (!access) return true;
    // The answer's flag says whether there was something to apply; the call's result says whether it worked.
    VARIANT_BOOL ok = VARIANT_FALSE;
    return SUCCEEDED(access->ManageEditSession(context_, action, _bstr_t(L""), &ok));
}

bool CEditModel::Apply()
{
    if (!SessionAction(kSessionApply)) {
        ShowMessage(L"OFFLINEUI_CANNOT_APPLY_DATA");
        return false;
    }
    // Reached only after a successful apply; buttons, states and views are then built again from
    // the DTM's data. After a refusal they stay as they are.
    ReloadLayout();
    controller_->ForwardNavigationRequest(controller_->GetActiveViewId());
    return true;
}

bool CEditModel::OnActionEvent(CActionEvent& event)
{
    switch (event.GetActionId()) {
    case kActionOk:
        // Closing is requested only after a successful apply. A running method or a refused apply
        // leaves the window open with a message.
        if (methodProxy_->GetState() == IMethodProxy::kRunning) {
            ShowMessage(L"OFFLINEUI_CANNOT_APPLY_CLOSE_UI");
        } else if (Apply() && baseServices_) {
            baseServices_->CloseRequest(invokeId_);
        }
        break;
    case kActionCancel:
        // The edits stay in the DTM's working buffer until the close discards them.
        if (baseServices_) baseServices_->CloseRequest(invokeId_);
        cancelRequested_ = true;
        break;
    case kActionApply:
        if (methodProxy_->GetState() == IMethodProxy::kRunning) {
            ShowMessage(L"OFFLINEUI_CANNOT_APPLY_DATA");
        } else {
            Apply();
        }
        break;
    case kActionNavigation:
        // Any state other than 0 hides the navigation area, and 0 shows it.
        controller_->SetNavigationAreaHidden(event.GetState() != 0);
        break;
    case kActionPrint: {
        if (baseServices_) {
            _variant_t request;
            request.vt = VT_INT;
            request.intVal = 2;
            VARIANT_BOOL ok = VARIANT_FALSE;
            baseServices_->SetItem(_bstr_t(L"PrintRequest"), request, &ok);
        }
        event.SetState(2);
        break;
    }
    default:
        // Every other action is a device method, and its text tells the proxy which one to start.
        methodProxy_->StartMethod(event.GetActionText());
        break;
    }
    return true;
}

bool CEditModel::QueryClose()
{
    // A method that does not allow closing outranks everything else, a cancel included.
    if (!methodProxy_->AllowsClosing()) {
        ShowMessage(L"OFFLINEUI_CANNOT_CLOSE_UI");
        return false;
    }
    if (cancelRequested_) {
        // Cancel left the edits in the DTM's working buffer: they go now, without a question.
        if (!SessionAction(kSessionDiscard)) {
            ShowMessage(L"OFFLINEUI_CANNOT_CLOSE_UI");
            return false;
        }
        return true;
    }
    bool answer = true;
    INavigationArea* navigation = controller_->GetNavigationArea();
    // Without a navigation tree the state is 0, which leads to the last branch: the edits are
    // discarded without a question.
    const unsigned long state = navigation ? navigation->GetOverallState() : 0;
    comkit::ComPtr<IUserInteraction> interaction = UserInteraction();
    // Keeps the window open and makes Cancel usable again.
    auto stay = [&] {
        answer = false;
        if (IActionArea* actions = controller_->GetActionArea()) actions->EnableAction(kActionCancel, true);
    };
    auto discard = [&] {
        if (!SessionAction(kSessionDiscard)) {
            ShowMessage(L"OFFLINEUI_CANNOT_CLOSE_UI");
            answer = false;
        }
    };
    if (state == kStateInvalidModified) {
        if (interaction) {
            long pressed = 0;
            Check(interaction->AskUser(2, Text(L"OFFLINEUI_MSGBOX_TITLE"),
                                       Text(L"OFFLINE_UI_CLOSE_WITH_INVALID_AND_VALID_MODIFICATIONS"), 2, 4, &pressed));
            // Answer 5 keeps the window open, any other discards the edits. Applying is not among
            // the outcomes while some values are invalid.
            if (pressed == 5) {
                stay();
            } else {
                discard();
            }
        }
    } else if (state == kStateValidModified) {
        // The preset 7 means discard, so without a user interaction interface the edits go without
        // a question.
        long pressed = 7;
        if (interaction) {
            Check(interaction->AskUser(2, Text(L"OFFLINEUI_MSGBOX_TITLE"),
                                       Text(L"OFFLINE_UI_CLOSE_WITH_VALID_MODIFICATIONS"), 5, 6, &pressed));
        }
        // Answer 6 applies, 7 discards and anything else stays. A failed apply turns the answer to
        // false, so the window does not close over edits that were not saved.
        if (pressed == 6) {
            if (!SessionAction(kSessionApply)) {
                ShowMessage(L"OFFLINEUI_CANNOT_APPLY_DATA");
                answer = false;
            }
        } else if (pressed == 7) {
            discard();
        } else {
            stay();
        }
    } else {
        discard();
    }
    cancelRequested_ = false;
    return answer;
}

// --- Indicators ----------------------------------------------------------------------------------------------

void CEditModel::SetUserLevel(const _bstr_t& level)
{
    userLevel_ = level;
    // An observer loses OK and Apply at once. For other levels the buttons change with the next
    // UpdateStatusIndicators.
    if (level == kObserver && controller_) {
        if (IActionArea* actions = controller_->GetActionArea()) {
            actions->EnableAction(kActionApply, false);
            actions->EnableAction(kActionOk, false);
        }
    }
}

void CEditModel::DisableAllActions()
{
    if (IActionArea* actions = controller_->GetActionArea()) actions->EnableAllActions(false);
    if (IToolbarArea* toolbar = controller_->GetToolbarArea()) toolbar->EnableButton(kActionPrint, false);
}

// The view id plays no part: the quality is formed over all views, and the buttons follow the
// tree's overall state.
void CEditModel::UpdateStatusIndicators(long)
{
    int highest = 0;
    for (auto& entry : controller_->GetViews()) {
        if (entry.second) highest = std::max(highest, entry.second->GetSummarizedState());
    }
    // The highest state decides: views with 1, 4 and 3 give 4 and so quality 1. A highest state
    // outside 3 to 5 gives quality 3.
    const long quality = highest == 3 ? 2 : highest == 4 ? 1 : highest == 5 ? 0 : 3;
    if (IStatusArea* status = controller_->GetStatusArea()) status->SetValueQuality(quality);
    // The quality above is still updated while busy; only the buttons stay locked.
    if (busy_) {
        DisableAllActions();
        return;
    }
    // A running device method keeps the buttons locked until its end: every notice meanwhile would free them.
    if (methodProxy_->GetState() == IMethodProxy::kRunning) return;
    IActionArea* actions = controller_->GetActionArea();
    // This frees OK and Apply as well, so their own setting has to come after it.
    if (actions) actions->EnableAllActions(true);
    if (IToolbarArea* toolbar = controller_->GetToolbarArea()) toolbar->EnableButton(kActionPrint, true);
    INavigationArea* navigation = controller_->GetNavigationArea();
    // Invalid modifications have state 7 and not 3, so they leave OK and Apply disabled.
    const bool modified = navigation && navigation->GetOverallState() == kStateValidModified;
    const bool enable = modified && userLevel_ != kObserver;
    if (actions) {
        actions->EnableAction(kActionOk, enable);
        actions->EnableAction(kActionApply, enable);
    }
}

// --- Notifications -------------------------------------------------------------------------------------------

void CEditModel::UpdateUI(long code, const _bstr_t& text)
{
    const bool consumed = methodProxy_->OnNotification(code, text);
    // What the method proxy took is its own: a reload during a method would tear down the page being answered
    // (the proxy replays 120 and 130 when the method ends).
    switch (consumed ? 0 : code) {
    case 1:
        try {
            IXMLDOMDocument2Ptr document = LoadXmlDocument(text);
            if (document && SelectNodeValue(document, L"/DTMInfo/@languageChanged", L"") == _bstr_t(L"1")) {
                if (IActionArea* actions = controller_->GetActionArea()) {
                    // The three buttons are removed first, so that ReloadLayout adds them again
                    // with texts in the new language.
                    actions->RemoveAction(kActionOk);
                    actions->RemoveAction(kActionCancel);
                    actions->RemoveAction(kActionApply);
                }
                ReloadLayout();
            }
        } catch (...) {
        }
        break;
    case 120:
        try {
            ReloadActiveViewLayout();
        } catch (...) {
        }
        break;
    case 130:
        // A reload asked for while busy is dropped; notice 502 or 503 rebuilds when the busy time
        // ends.
        if (!busy_) {
            reloading_ = true;
            try {
                ReloadLayout();
            } catch (...) {
            }
            reloading_ = false;
        }
        break;
    case 131:
        // The tree gets its new states before the indicators are derived from them.
        if (INavigationArea* navigation = controller_->GetNavigationArea()) navigation->ApplyViewStates(text);
        UpdateStatusIndicators(currentViewId_);
        break;
    case 500:
    case 501:
        DisableAllActions();
        // Stays set until notice 502 or 503; meanwhile UpdateStatusIndicators keeps the buttons
        // disabled.
        busy_ = true;
        break;
    case 502:
        busy_ = false;
        // The id is read before the views are destroyed, so that RebuildView can bring back the
        // one that was shown.
        currentViewId_ = controller_->GetActiveViewId();
        controller_->DestroyAllViews();
        RebuildView(currentViewId_);
        break;
    case 503:
        // Cleared before the reload, because LoadLayout calls UpdateStatusIndicators, which would
        // otherwise disable the buttons again.
        busy_ = false;
        try {
            ReloadLayout();
        } catch (...) {
        }
        break;
    default:
        break;
    }
    // While busy, a notice that the proxy did not take leaves the navigation alone. After 502 and
    // 503 busy_ is already false, so the request goes out.
    if (consumed || !busy_) controller_->ForwardNavigationRequest(controller_->GetActiveViewId());
}
