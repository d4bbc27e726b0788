// The bench's stand-in for a DTM object as its user-interface control sees it: IDtm (refused calls),
// IDTMBaseServices with scripted answers and, in the extended variant, the registration and extended services of
// other DTM hosts. Like a real DTM it keeps a registered control in the global interface table and sends it
// notifications from a thread of its own.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "comkit/comkit.h"
#include "corlane_services.h"
#include "fdt100.h"
#include "lumaro_satellite.h"

namespace bench {

struct FakeDtmScript {
    bool grantLock = true;                       // the answer to a registration that asks for the lock
    HRESULT registrationResult = S_OK;           // a failure here makes the registration call fail
    std::map<std::wstring, std::wstring> texts;  // GetText; a missing key answers "##" + key
    HRESULT textResult = S_OK;                   // a failing GetText (it still hands out "failed")
    std::wstring dtmInfo = L"<DTMInfo name=\"Kavor\" state=\"online\" userLevel=\"planningEngineer\"/>";
    // Runs inside RegisterActiveXControl before the registration completes: a DTM that calls back or pumps
    // messages there (the frame's calls then come in).
    std::function<void()> duringRegistration;

    // The items GetItem answers (as text); a missing one answers E_INVALIDARG. A failure here fails every GetItem.
    std::map<std::wstring, std::wstring> items;
    HRESULT itemResult = S_OK;

    // The session faces (CFakeSessionDtm): the navigation layout, the views' layouts by view id, the view data,
    // SetEngineeringValue's answer by parameter id (none: accepted), its result, ManageEditSession's result by
    // action, AskUser's answer.
    std::wstring layout;
    std::map<long, std::wstring> viewLayouts;
    std::wstring viewData = L"<ViewData />";
    std::map<long, std::wstring> valueAnswers;
    HRESULT valueResult = S_OK;
    // The store: the values SetEngineeringValue took, by parameter id. The view data answers each as the value of
    // the ControlData of its tag, as the DTM answers what was written.
    std::map<long, std::wstring> store;
    std::map<long, HRESULT> sessionResults;
    long askAnswer = 6;
    // GetParameterDescription by parameter id: the status (the kind of description) and the ControlData text; a
    // missing id answers status 5 with "<ControlData />", as the DTM does for a parameter it cannot describe. A
    // failure here fails every GetParameterDescription.
    std::map<long, std::pair<long, std::wstring>> descriptions;
    HRESULT descriptionResult = S_OK;
    // IMethodInteraction: StartMethod's answer and its result, SetMethodResponse's and AbortMethod's results.
    bool acceptMethod = true;
    HRESULT methodResult = S_OK;
    // The page texts SetMethodResponse got, in order.
    std::vector<std::wstring> methodResponses;
    // Runs inside every call of the session faces once it is recorded: a DTM that pumps messages while it works
    // (the frame's and the control's calls come in meanwhile).
    std::function<void(const std::wstring& call)> duringCall;
};

class CFakeDtmCore : public comkit::Dispatch<IDtm, &LIBID_Fdt100, 1, 20100>,
                     public comkit::Dispatch<IDTMBaseServices, &LIBID_VUZERAZODUVEROZE_01Diz> {
public:
    virtual ~CFakeDtmCore();

    FakeDtmScript& Script() { return script_; }
    // Every call the control made, as "Interface::Method(arguments)", in order.
    std::vector<std::wstring> Calls() const;
    void ClearCalls();
    // Number of data-set locks the control holds now.
    int Locks() const { return locks_; }
    bool HoldsControl() const { return controlCookie_ != 0; }

    // Sends the notifications to the registered control's IUpdateUI from a new apartment (thread) and answers an
    // event that is set when all calls returned; their results land in `results`. The caller closes the event.
    HANDLE SendNotifications(std::vector<std::pair<long, _variant_t>> notifications, std::vector<HRESULT>* results);

    // IDtm: a control never calls these.
    STDMETHODIMP Environment(BSTR, IFdtContainer*, VARIANT_BOOL* r) override { return Refuse(r); }
    STDMETHODIMP InitNew(BSTR, VARIANT_BOOL* r) override { return Refuse(r); }
    STDMETHODIMP Config(BSTR, VARIANT_BOOL* r) override { return Refuse(r); }
    STDMETHODIMP SetCommunication(IFdtCommunication*, VARIANT_BOOL* r) override { return Refuse(r); }
    STDMETHODIMP PrepareToRelease(VARIANT_BOOL* r) override { return Refuse(r); }
    STDMETHODIMP PrepareToReleaseCommunication(VARIANT_BOOL* r) override { return Refuse(r); }
    STDMETHODIMP ReleaseCommunication(VARIANT_BOOL* r) override { return Refuse(r); }
    STDMETHODIMP PrepareToDelete(VARIANT_BOOL* r) override { return Refuse(r); }
    STDMETHODIMP SetLanguage(long, VARIANT_BOOL* r) override { return Refuse(r); }
    STDMETHODIMP GetFunctions(BSTR, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP InvokeFunctionRequest(BSTR, BSTR, VARIANT_BOOL* r) override { return Refuse(r); }
    STDMETHODIMP PrivateDialogEnabled(VARIANT_BOOL, VARIANT_BOOL* r) override { return Refuse(r); }

    // IDTMBaseServices
    STDMETHODIMP CloseRequest(BSTR invokeId) override;
    STDMETHODIMP GetText(BSTR key, BSTR* text) override { return DoGetText(L"IDTMBaseServices", key, text); }
    STDMETHODIMP LockDataSet(VARIANT_BOOL* r) override { return Refuse(r); }
    STDMETHODIMP UnlockDataSet(VARIANT_BOOL* r) override { return Refuse(r); }
    STDMETHODIMP GetVersionInfo(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDTMInfo(BSTR* info) override { return DoGetDTMInfo(L"IDTMBaseServices", info); }
    STDMETHODIMP GetItem(BSTR name, VARIANT* value) override;
    STDMETHODIMP SetItem(BSTR name, VARIANT value, VARIANT_BOOL* result) override;
    STDMETHODIMP RegisterActiveXControl(BSTR progId, BSTR invokeId, IUnknown* control, VARIANT_BOOL lock,
                                        VARIANT_BOOL* result) override
    {
        return DoRegister(L"IDTMBaseServices", progId, invokeId, control, lock, result);
    }
    STDMETHODIMP UnregisterActiveXControl(BSTR invokeId, VARIANT_BOOL unlock, VARIANT_BOOL* result) override
    {
        return DoUnregister(L"IDTMBaseServices", invokeId, unlock, result);
    }

    // The calls of every face, recorded under the interface named.
    HRESULT DoGetText(const wchar_t* face, BSTR key, BSTR* text);
    HRESULT DoGetDTMInfo(const wchar_t* face, BSTR* info);
    HRESULT DoRegister(const wchar_t* face, BSTR progId, BSTR invokeId, IUnknown* control, VARIANT_BOOL lock,
                       VARIANT_BOOL* result);
    HRESULT DoUnregister(const wchar_t* face, BSTR invokeId, VARIANT_BOOL unlock, VARIANT_BOOL* result);

    // Records a call and runs the script's hook for it.
    void Record(std::wstring call);
    void RecordAndRun(std::wstring call);

private:
    static HRESULT Refuse(VARIANT_BOOL* result)
    {
        if (result) *result = VARIANT_FALSE;
        return E_NOTIMPL;
    }

    FakeDtmScript script_;
    mutable std::mutex mutex_;
    std::vector<std::wstring> calls_;
    DWORD controlCookie_ = 0;
    int locks_ = 0;
};

// Offers IDTMBaseServices, as the Kavor DTM does.
class CFakeDtm : public comkit::ObjectRoot<CFakeDtm>, public CFakeDtmCore {
public:
    using Interfaces = comkit::InterfaceMap<IDtm, comkit::Entry<IDispatch, IDtm>, IDTMBaseServices>;
};

// The faces of other DTM hosts; their calls go to the core under their own names.
class CExtendedFaces : public comkit::Dispatch<IActiveXControlRegistration, &LIBID_VUZERAZODUVEROZE_01Diz>,
                       public comkit::Dispatch<IDtmServicesEx, &LIBID_VUZERAZODUVEROZE_01Diz> {
public:
    explicit CExtendedFaces(CFakeDtmCore* core) : core_(core) {}
    virtual ~CExtendedFaces() = default;

    STDMETHODIMP RegisterActiveXControl(BSTR progId, BSTR invokeId, IUnknown* control, VARIANT_BOOL lock,
                                        VARIANT_BOOL* result) override
    {
        return core_->DoRegister(L"IActiveXControlRegistration", progId, invokeId, control, lock, result);
    }
    STDMETHODIMP UnregisterActiveXControl(BSTR invokeId, VARIANT_BOOL unlock, VARIANT_BOOL* result) override
    {
        return core_->DoUnregister(L"IActiveXControlRegistration", invokeId, unlock, result);
    }
    STDMETHODIMP GetText(BSTR key, BSTR* text) override { return core_->DoGetText(L"IDtmServicesEx", key, text); }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP GetDTMInfo(BSTR* info) override { return core_->DoGetDTMInfo(L"IDtmServicesEx", info); }

private:
    CFakeDtmCore* core_;
};

// Offers the other hosts' IActiveXControlRegistration and IDtmServicesEx besides IDTMBaseServices.
class CFakeDtmExtended : public comkit::ObjectRoot<CFakeDtmExtended>, public CFakeDtmCore, public CExtendedFaces {
public:
    CFakeDtmExtended() : CExtendedFaces(this) {}
    using Interfaces = comkit::InterfaceMap<IDtm, comkit::Entry<IDispatch, IDtm>, IDTMBaseServices,
                                            IActiveXControlRegistration, IDtmServicesEx>;
};

// Offers neither registration interface.
class CFakeDtmBare : public comkit::ObjectRoot<CFakeDtmBare>, public CFakeDtmCore {
public:
    using Interfaces = comkit::InterfaceMap<IDtm, comkit::Entry<IDispatch, IDtm>>;
};

// The faces a control's session uses: parameter access and the user's questions. Calls are recorded as
// "IParameterAccess::SetEngineeringValue(1,12,text)".
class CSessionFaces : public comkit::Dispatch<IParameterAccess, &LIBID_LUMAROSATELLITELib>,
                      public comkit::Dispatch<IUserInteraction, &LIBID_LUMAROSATELLITELib>,
                      public comkit::Dispatch<IMethodInteraction, &LIBID_LUMAROSATELLITELib> {
public:
    explicit CSessionFaces(CFakeDtmCore* core) : core_(core) {}
    virtual ~CSessionFaces() = default;

    STDMETHODIMP GetLayoutDescription(BSTR progId, long context, BSTR* layout) override;
    STDMETHODIMP GetViewData(BSTR, long, long, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewDataForControls(long context, BSTR request, BSTR* viewData) override;
    STDMETHODIMP GetParameterDescription(long context, long parameterId, long* status, BSTR* controlData) override;
    STDMETHODIMP SetEngineeringValue(long context, long parameterId, BSTR value, BSTR* resultText) override;
    STDMETHODIMP EnqueueEditSessionAction(long, BSTR, long, VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP EnqueueEditSessionCommand(long, BSTR, long, VARIANT_BOOL, VARIANT_BOOL*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP CancelEditSessionActions(BSTR, VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP CancelEditSessionCommands(BSTR, VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP ManageEditSession(long context, long action, BSTR data, VARIANT_BOOL* ok) override;
    STDMETHODIMP GetFunctionId(BSTR, long*) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewLayoutDescription(BSTR progId, long context, long viewId, BSTR* layout) override;

    STDMETHODIMP ShowMessage(long type, BSTR title, BSTR message) override;
    STDMETHODIMP AskUser(long type, BSTR title, BSTR message, long buttons, long defaultButton,
                         long* pressed) override;

    // Recorded as "IMethodInteraction::StartMethod(progId,action)", "...::AbortMethod()" and
    // "...::SetMethodResponse()" (the page goes to the script's methodResponses).
    STDMETHODIMP StartMethod(BSTR progId, BSTR methodName, VARIANT_BOOL* started) override;
    STDMETHODIMP AbortMethod(BSTR reserved, VARIANT_BOOL* done) override;
    STDMETHODIMP SetMethodResponse(BSTR response, VARIANT_BOOL* done) override;

private:
    CFakeDtmCore* core_;
};

// Offers IDTMBaseServices with the session faces, as the Kavor DTM does for its offline control.
class CFakeSessionDtm : public comkit::ObjectRoot<CFakeSessionDtm>, public CFakeDtmCore, public CSessionFaces {
public:
    CFakeSessionDtm() : CSessionFaces(this) {}
    using Interfaces = comkit::InterfaceMap<IDtm, comkit::Entry<IDispatch, IDtm>, IDTMBaseServices, IParameterAccess,
                                            IUserInteraction, IMethodInteraction>;
};

}  // namespace bench
