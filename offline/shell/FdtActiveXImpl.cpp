#include "shell/FdtActiveXImpl.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "areas/IconRegistry.h"
#include "areas/TooltipRelay.h"
#include "corlane_services.h"
#include "shell/DrawingSuspension.h"
#include "views/UIHelpers.h"

namespace {

const wchar_t kFunctionCallSchema[] = L"x-schema:DTMFunctionCallSchema.xml";

void Check(HRESULT hr)
{
    if (FAILED(hr)) _com_issue_error(hr);
}

bool Contains(BSTR text, const wchar_t* part)
{
    return text && std::wcsstr(text, part) != nullptr;
}

}  // namespace

CFdtActiveXImpl::CFdtActiveXImpl()
{
    controller_.SetDispatchEndHandler([this] { ScheduleDrain(); });
}

CFdtActiveXImpl::~CFdtActiveXImpl() = default;

// --- Window creation and layout ------------------------------------------------------------------------------

bool CFdtActiveXImpl::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM lParam, LRESULT& result,
                                           DWORD mapId)
{
    if (mapId != 0) return false;
    switch (message) {
    case WM_INITDIALOG:
        result = OnInitDialog(hwnd);
        return true;
    case WM_SIZE:
        Layout();
        result = 0;
        return true;
    case WM_ERASEBKGND:
        result = 1;
        return true;
    case WM_NOTIFY:
        if (lParam && reinterpret_cast<NMHDR*>(lParam)->code == TTN_GETDISPINFOW) {
            result = OnToolTipText(reinterpret_cast<NMHDR*>(lParam));
            return true;
        }
        return false;
    case WM_KAVOR_DEFERRED_UPDATE:
        result = OnDeferredUpdate();
        return true;
    case WM_KAVOR_RETIRED_VIEWS:
        controller_.DestroyRetiredViews();
        result = 0;
        return true;
    case WM_DESTROY:
        OnDestroy();
        return false;  // the composite control finishes
    default:
        return false;
    }
}

LRESULT CFdtActiveXImpl::OnInitDialog(HWND hwnd)
{
    AcquireIcons();
    InstallTooltipRelay();
    windowResourcesHeld_ = true;
    controller_.SetDialogMessageHook(&dialogMessageHook_);
    controller_.SetSplitter(&splitter_);
    controller_.SetActionArea(&actionArea_);
    controller_.SetIdentificationArea(&identificationArea_);
    controller_.SetStatusArea(&statusArea_);
    controller_.SetToolbarArea(&toolbarArea_);
    controller_.SetNavigationArea(&navigationArea_);
    // A window made again while the session lasts (the host activated the control anew) gets it back.
    if (sessionStarted_ && editModel_) controller_.SetEditModel(editModel_);
    navigationArea_.SetController(&controller_);
    actionArea_.SetController(&controller_);
    toolbarArea_.SetController(&controller_);
    statusArea_.SetController(&controller_);
    identificationArea_.SetController(&controller_);
    CreateAreas(hwnd);
    // A window made again (the host activated the control anew) drains what still waits.
    ScheduleDrain();
    return TRUE;
}

void CFdtActiveXImpl::CreateAreas(HWND hwnd)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES |
                                                       ICC_PROGRESS_CLASS | ICC_INTERNET_CLASSES | ICC_DATE_CLASSES};
    ::InitCommonControlsEx(&controls);
    const DWORD paneStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
    RECT empty{0, 0, 0, 0};
    splitter_.Create(hwnd, empty, L"", paneStyle, WS_EX_CONTROLPARENT | WS_EX_CLIENTEDGE);
    splitter_.SetFullDrag(false);
    tree_ = ::CreateWindowExW(0, WC_TREEVIEWW, L"",
                              paneStyle | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, 0, 0,
                              0, splitter_.Handle(), nullptr, nullptr, nullptr);
    navigationArea_.SetTree(tree_);
    statusArea_.CreateStatusBar(hwnd);
    statusArea_.SetTextProvider(&textProvider_);
    if (HWND toolbar = toolbarArea_.CreateToolbar(hwnd))
        ::SetWindowLongPtrW(toolbar, GWL_EXSTYLE, ::GetWindowLongPtrW(toolbar, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    toolbarArea_.SetTextProvider(&textProvider_);
    identificationArea_.CreateArea(hwnd);
    actionArea_.CreateArea(hwnd);
    dialogMessageHook_.RegisterWindow(2, actionArea_.Handle());
    dialogMessageHook_.RegisterWindow(0, tree_);
    dialogMessageHook_.RegisterWindow(4, identificationArea_.Handle());
    splitter_.SetPane(0, tree_);
    splitter_.UpdateLayout();
    created_ = true;
    ::PostMessageW(hwnd, WM_SIZE, 0, 0);
}

void CFdtActiveXImpl::Layout()
{
    HWND hwnd = GetWindowHandle();
    if (!created_ || !hwnd) return;
    RECT client{};
    ::GetClientRect(hwnd, &client);
    const int W = client.right, H = client.bottom;
    const int S = statusArea_.IsVisible() ? std::min(H, statusArea_.GetHeight()) : 0;
    const int R = H - S;
    const int T = toolbarArea_.IsVisible() ? std::min(R, toolbarArea_.GetHeight()) : 0;
    const int A = actionArea_.IsVisible() ? std::min(R - T, actionArea_.GetHeight()) : 0;
    const int I = identificationArea_.IsVisible() ? std::min(R - T - A, identificationArea_.GetHeight()) : 0;
    const int P = R - T - A - I;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (identificationArea_.Handle()) ::SetWindowPos(identificationArea_.Handle(), nullptr, 0, 0, W, I, flags);
    if (toolbarArea_.Handle()) ::SetWindowPos(toolbarArea_.Handle(), nullptr, 0, I, W, T, flags);
    if (splitter_.Handle()) ::SetWindowPos(splitter_.Handle(), nullptr, 0, I + T, W, P, flags);
    if (actionArea_.Handle()) {
        ::SetWindowPos(actionArea_.Handle(), nullptr, 0, I + T + P, W, A, flags);
        ::InvalidateRect(actionArea_.Handle(), nullptr, TRUE);
        ::UpdateWindow(actionArea_.Handle());
    }
    RECT status{0, H - S, W, H};
    statusArea_.Move(status);
    if (splitter_.Handle()) {
        ::ShowWindow(splitter_.Handle(), SW_HIDE);
        ::ShowWindow(splitter_.Handle(), SW_SHOWNA);
    }
}

LRESULT CFdtActiveXImpl::OnToolTipText(NMHDR* header)
{
    if (!toolbarArea_.Handle()) return 0;
    toolbarArea_.GetTooltipText(static_cast<long>(header->idFrom), header);
    return 0;
}

void CFdtActiveXImpl::OnDestroy()
{
    // A drain message posted to this window dies with it: what waits is applied now, while the areas still
    // exist, unless a dispatch or Init runs (its end applies it).
    drainPosted_ = false;
    ApplyWaitingNotifications();
    dialogMessageHook_.UnregisterWindow(2);
    dialogMessageHook_.UnregisterWindow(0);
    dialogMessageHook_.UnregisterWindow(4);
    controller_.ReleaseAll();
    if (windowResourcesHeld_) {
        ReleaseIcons();
        ReleaseTooltipRelay();
        windowResourcesHeld_ = false;
    }
    created_ = false;
    tree_ = nullptr;
}

void CFdtActiveXImpl::ApplySplitterPosition()
{
    if (!splitter_.Handle()) return;
    // A share stays a share until the control has a width: taken from a control that the frame has not sized
    // yet, it would become the position 0 and hide the tree for good.
    double proportion = controller_.GetSplitterProportion();
    if (proportion == 0.0) {
        splitter_.SetSplitterPos(controller_.GetSplitterPosition());
    } else {
        splitter_.SetSplitterProportion(proportion);
    }
}

// --- Init and the user interface -----------------------------------------------------------------------------

bool CFdtActiveXImpl::Register(IUnknown* dtm, IDtmActiveXControl* self)
{
    VARIANT_BOOL accepted = VARIANT_FALSE;
    comkit::ComPtr<IActiveXControlRegistration> registration;
    comkit::ComPtr<IDTMBaseServices> baseServices;
    if (SUCCEEDED(registration.QueryFrom(dtm)) && registration) {
        comkit::ComPtr<IDtmServicesEx> extended;
        extended.QueryFrom(dtm);
        textProvider_.SetExtendedServices(extended.Get());
        Check(registration->RegisterActiveXControl(progId_, invokeId_, self, VARIANT_TRUE, &accepted));
    } else if (SUCCEEDED(baseServices.QueryFrom(dtm)) && baseServices) {
        textProvider_.SetBaseServices(baseServices.Get());
        Check(baseServices->RegisterActiveXControl(progId_, invokeId_, self, VARIANT_TRUE, &accepted));
    } else {
        return false;
    }
    registrationMade_ = true;
    registered_ = accepted == VARIANT_TRUE;
    controller_.SetRegistered(registered_);
    return true;
}

void CFdtActiveXImpl::Unregister(IUnknown* dtm, VARIANT_BOOL unlock)
{
    if (!dtm) return;
    VARIANT_BOOL answer = VARIANT_FALSE;
    comkit::ComPtr<IActiveXControlRegistration> registration;
    comkit::ComPtr<IDTMBaseServices> baseServices;
    if (SUCCEEDED(registration.QueryFrom(dtm)) && registration) {
        registration->UnregisterActiveXControl(invokeId_, unlock, &answer);
    } else if (SUCCEEDED(baseServices.QueryFrom(dtm)) && baseServices) {
        baseServices->UnregisterActiveXControl(invokeId_, unlock, &answer);
    }
}

STDMETHODIMP CFdtActiveXImpl::Init(BSTR invokeId, BSTR functionCall, IDtm* dtm, VARIANT_BOOL* result)
{
    if (!result) return E_POINTER;
    *result = VARIANT_FALSE;
    if (!dtm) return S_OK;
    // One DTM per control: a second Init (also one from inside the first), or one after PrepareToRelease, would
    // register and lock again.
    if (dtm_ || initializing_ || preparedToRelease_) return S_OK;
    if (!Contains(functionCall, kFunctionCallSchema)) return S_OK;

    // The DTM can call back or pump messages while the control registers and builds: its notifications wait
    // until the edit model is connected, and the frame may even let go of the control meanwhile. The control
    // and the DTM stay for the whole call (the control's reference goes last), whatever a release inside it does.
    comkit::ComPtr<IUnknown> control(GetControlUnknown());
    initializing_ = true;
    struct InitEnd {
        CFdtActiveXImpl& shell;
        ~InitEnd()
        {
            shell.initializing_ = false;
            shell.ScheduleDrain();
        }
    } initEnd{*this};
    comkit::ComPtr<IUnknown> unknown;
    try {
        invokeId_ = invokeId;
        HRESULT hr = dtm->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
        if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
        dtm_ = unknown;
        functionCall_ = functionCall;
        bool ok = false;
        if (unknown) {
            comkit::ComPtr<IDtmActiveXControl> self;
            Check(self.QueryFrom(control.Get()));
            ok = Register(unknown.Get(), self.Get());
        }
        if (preparedToRelease_) {
            // PrepareToRelease came while the DTM registered the control: the registration (and its lock) it
            // could not give back is given back here.
            UndoInit(unknown.Get());
            return S_OK;
        }
        controller_.SetTextProvider(&textProvider_);
        controller_.SetProgId(progId_);
        BuildUI();
        // A release while building ended the session and the registration itself.
        *result = ok && !preparedToRelease_ ? VARIANT_TRUE : VARIANT_FALSE;
        if (preparedToRelease_) queue_.clear();
    } catch (...) {
        UndoInit(unknown.Get());
        *result = VARIANT_FALSE;
    }
    return S_OK;
}

void CFdtActiveXImpl::UndoInit(IUnknown* dtm)
{
    if (sessionStarted_ && editModel_) {
        try {
            editModel_->EndSession();
        } catch (...) {
        }
    }
    sessionStarted_ = false;
    controller_.SetEditModel(nullptr);
    if (registrationMade_) {
        try {
            Unregister(dtm, registered_ ? VARIANT_TRUE : VARIANT_FALSE);
        } catch (...) {
        }
    }
    registrationMade_ = false;
    registered_ = false;
    controller_.SetRegistered(false);
    textProvider_.SetExtendedServices(nullptr);
    textProvider_.SetBaseServices(nullptr);
    dtm_ = nullptr;
    invokeId_ = L"";
    functionCall_ = L"";
    // Notices of a DTM the control no longer holds are not applied.
    queue_.clear();
}

void CFdtActiveXImpl::BuildUI()
{
    HWND hwnd = GetWindowHandle();
    CDrawingSuspension suspension(hwnd);
    UpdateDTMInfo();
    if (editModel_) {
        editModel_->Initialize(&controller_, &textProvider_, dtm_.Get(), invokeId_, progId_);
        editModel_->SetFunctionCall(functionCall_);
        controller_.SetEditModel(editModel_);
        sessionStarted_ = true;
        // The DTM may pump while the session starts: its notices wait as during a dispatch.
        CUIController::BusySpan busy(controller_);
        editModel_->StartSession();
    }
    Layout();
    ApplySplitterPosition();
    if (tree_) {
        auto root = reinterpret_cast<HTREEITEM>(::SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        ::SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root));
        ::SetFocus(tree_);
    }
}

void CFdtActiveXImpl::UpdateDTMInfo()
{
    try {
        if (!dtm_) return;
        BSTR raw = nullptr;
        comkit::ComPtr<IDtmServicesEx> extended;
        comkit::ComPtr<IDTMBaseServices> baseServices;
        if (SUCCEEDED(extended.QueryFrom(dtm_.Get())) && extended) {
            Check(extended->GetDTMInfo(&raw));
        } else if (SUCCEEDED(baseServices.QueryFrom(dtm_.Get())) && baseServices) {
            Check(baseServices->GetDTMInfo(&raw));
        } else {
            return;
        }
        _bstr_t info(raw, false);
        IXMLDOMDocument2Ptr document = LoadXmlDocument(info);
        if (!document) return;
        identificationArea_.SetFirstLine(textProvider_.TranslateOrKeep(SelectNodeValue(document, L"//@name", L"")));
        _bstr_t description = SelectNodeValue(document, L"//@deviceDescription", L"");
        if (description.length() > 0) identificationArea_.SetSecondLine(textProvider_.TranslateOrKeep(description));
        long state = statusArea_.OnlineStateFromText(SelectNodeValue(document, L"//@state", L""));
        statusArea_.SetOnlineState(state);
        controller_.SetDtmState(state);
        statusArea_.SetDataSetStateFromText(SelectNodeValue(document, L"//@dataSetState", L""));
        _bstr_t userLevel = SelectNodeValue(document, L"//@userLevel", L"");
        controller_.SetUserLevel(userLevel);
        statusArea_.SetUserLevelFromText(userLevel);
        if (editModel_) editModel_->SetUserLevel(userLevel);
        _bstr_t privateDialog = SelectNodeValue(document, L"//@isPrivateDialogEnabled", L"0");
        controller_.SetPrivateDialogEnabled(privateDialog == _bstr_t(L"1"));
    } catch (...) {
        // The areas keep what they showed; the failure is not reported.
    }
}

// --- PrepareToRelease ----------------------------------------------------------------------------------------

STDMETHODIMP CFdtActiveXImpl::PrepareToRelease(VARIANT_BOOL* result)
{
    if (!result) return E_POINTER;
    try {
        // The DTM may pump while it asks the user: its notices wait as during a dispatch.
        CUIController::BusySpan busy(controller_);
        if (editModel_ && !editModel_->QueryClose()) {
            *result = VARIANT_FALSE;
            return S_OK;
        }
    } catch (...) {
        *result = VARIANT_FALSE;  // the edit model could not agree
        return S_OK;
    }
    *result = VARIANT_TRUE;
    if (dtm_) {
        VARIANT_BOOL unlock = registered_ ? VARIANT_TRUE : VARIANT_FALSE;
        if (editModel_) {
            try {
                editModel_->EndSession();
            } catch (...) {
                // The session's end failed; the DTM is released all the same.
            }
            controller_.SetEditModel(nullptr);
            editModel_ = nullptr;
        }
        sessionStarted_ = false;
        try {
            if (registrationMade_) Unregister(dtm_.Get(), unlock);
        } catch (...) {
        }
        registrationMade_ = false;
        dtm_ = nullptr;
    }
    preparedToRelease_ = true;
    return S_OK;
}

// --- Notifications -------------------------------------------------------------------------------------------

STDMETHODIMP CFdtActiveXImpl::UpdateUI(long code, VARIANT data)
{
    try {
        // The text is made on arrival: data given by reference belongs to the caller only for this call (from
        // another apartment it lives in the call's own buffer).
        _variant_t text;
        if (FAILED(::VariantChangeType(&text, &data, 0, VT_BSTR))) return E_FAIL;
        // While a dispatch or Init runs the notice waits; once notices wait, later ones wait behind them: they
        // are applied in the order they came.
        if (queueWhileBusy_ && (MustWait() || !queue_.empty())) {
            queue_.push_back(UpdateUIInfo{code, std::move(text)});
            ScheduleDrain();
            return S_OK;
        }
        controller_.UpdateUI(code, _bstr_t(text.bstrVal));
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

bool CFdtActiveXImpl::MustWait()
{
    return initializing_ || controller_.IsBusy();
}

void CFdtActiveXImpl::ScheduleDrain()
{
    if (queue_.empty() || drainPosted_) return;
    HWND hwnd = GetWindowHandle();
    if (hwnd && ::IsWindow(hwnd)) {
        // One drain message at a time; it posts the next while records wait.
        drainPosted_ = ::PostMessageW(hwnd, WM_KAVOR_DEFERRED_UPDATE, 0, 0) != FALSE;
        if (drainPosted_) return;
    }
    // No window (the host destroyed it) or no room in its queue: nothing would deliver a drain message.
    ApplyWaitingNotifications();
}

void CFdtActiveXImpl::ApplyOldest()
{
    UpdateUIInfo record = std::move(queue_.front());
    queue_.pop_front();
    try {
        controller_.UpdateUI(record.code, _bstr_t(record.text.bstrVal));
    } catch (...) {
        // As for a notification applied at once: this one is lost, the others keep their effect.
    }
}

void CFdtActiveXImpl::ApplyWaitingNotifications()
{
    while (!queue_.empty() && !MustWait()) ApplyOldest();
}

LRESULT CFdtActiveXImpl::OnDeferredUpdate()
{
    drainPosted_ = false;
    // A record leaves the queue only to be applied: while a dispatch or Init runs it waits, and their end posts
    // the message again.
    if (queue_.empty() || MustWait()) return 0;
    ApplyOldest();
    if (!MustWait()) ScheduleDrain();
    return 0;
}
