/*
 * Gives COM clients one object for the FDT, persistence and satellite interfaces, while an
 * embedded core does the work behind them. FinalConstruct hands the core the module instance and
 * the object's own IDtm pointer, and FinalRelease terminates the core, so forwarded calls belong
 * between these two. A call goes to the core operation of the same name with a leading underscore,
 * apart from the four communication events, which are just answered with S_OK. Control also runs
 * the other way: through EmbeddedCore the core asks the object to drop a reference, because the
 * reference count belongs to the object and not to the core.
 */
#pragma once
// The DTM's COM object: the FDT faces of a DTM business object over an embedded device DTM core. It holds no
// logic of its own; every method forwards to an operation of the core (a CDTMBase-derived class) and returns
// its HRESULT unchanged.
//
//   Core            the device DTM core: derives from CDTMBase and offers the core methods (_UploadRequest,
//                   _ShowMessage, _StartMethod, ...);
//   Primary         the module's own dual primary interface (no methods), served from PrimaryLibrary.
//
// Interface arguments of the FDT methods are handed over as owning references: the forwarder adds one that
// the operation releases. Streams and texts go as they came.
//
// The control passed to IDTMBaseServices::RegisterActiveXControl is held by the operation for the call
// only, so it is handed over without an added reference.

#include <windows.h>
#include <ocidl.h>

#include "comkit/comkit.h"
#include "corlane_services.h"
#include "fdt100.h"
#include "lumaro_observe.h"
#include "lumaro_satellite.h"

namespace dtmcore {

// Takes IUnknown so that one helper serves any interface pointer through the implicit upcast. The
// added reference is deliberately not balanced here; call this only for an argument whose core
// operation does the matching Release, or the object passed in stays alive.
inline void AddRefArgument(IUnknown* argument) {
    // A null argument is legal here: nothing is counted, and the core operation still receives the
    // null pointer.
    if (argument != nullptr)
        argument->AddRef();
}

}  // namespace dtmcore

// Several bases carry their own IDispatch, so a plain cast to IDispatch would be ambiguous; the
// interface map names IDtm as the branch for it. A new interface needs both a base class and an
// entry in the map. Two InitNew overloads live side by side: the one with a device type and a
// result belongs to IDtm, the one without parameters to IPersistStreamInit. Their core
// counterparts share the name _InitNew in the same way, so the argument list alone selects the
// operation.
template <class Core, class Primary, const GUID* PrimaryLibrary>
class CDTMCoreObject : public comkit::ObjectRoot<CDTMCoreObject<Core, Primary, PrimaryLibrary>>,
                       public comkit::Dispatch<Primary, PrimaryLibrary>,
                       public comkit::Dispatch<IDtm, &LIBID_Fdt100, 1, 20100>,
                       public comkit::Dispatch<IDtmActiveXInformation, &LIBID_Fdt100, 1, 20100>,
                       public comkit::Dispatch<IDTMBaseServices, &LIBID_VUZERAZODUVEROZE_01Diz>,
                       public comkit::Dispatch<IDtmInformation, &LIBID_Fdt100, 1, 20100>,
                       public comkit::Dispatch<IDtmParameter, &LIBID_Fdt100, 1, 20100>,
                       public comkit::Dispatch<IFdtEvents, &LIBID_Fdt100, 1, 20100>,
                       public comkit::Dispatch<IDtmChannel, &LIBID_Fdt100, 1, 20100>,
                       public comkit::Dispatch<IFdtCommunicationEvents, &LIBID_Fdt100, 1, 20100>,
                       public comkit::Dispatch<IDtmDocumentation, &LIBID_Fdt100, 1, 20100>,
                       public comkit::Dispatch<IDtmInformation2, &LIBID_Fdt100, 1, 20100>,
                       public comkit::Dispatch<IDtmOnlineParameter, &LIBID_Fdt100, 1, 20100>,
                       public IPersistStreamInit,
                       public comkit::Dispatch<IUserInteraction, &LIBID_LUMAROSATELLITELib>,
                       public comkit::Dispatch<IParameterAccess, &LIBID_LUMAROSATELLITELib>,
                       public comkit::Dispatch<IMethodInteraction, &LIBID_LUMAROSATELLITELib>,
                       public comkit::Dispatch<IObserveUIAccess, &LIBID_LumaroObserveSatelliteLib> {
public:
    using Interfaces =
        comkit::InterfaceMap<Primary, comkit::Entry<IDispatch, IDtm>, IDtm, IDtmActiveXInformation, IDTMBaseServices,
                             IDtmInformation, IDtmParameter, IFdtEvents, IPersistStreamInit, IDtmChannel,
                             IDtmOnlineParameter, IDtmDocumentation, IFdtCommunicationEvents, IParameterAccess,
                             IUserInteraction, IMethodInteraction, IDtmInformation2, IObserveUIAccess>;

    Core& GetCore() { return m_core; }

    HRESULT FinalConstruct() {
        // Starts as null because the query below may fail with E_NOINTERFACE; the core is then
        // initialized with a null IDtm and the Release further down is skipped.
        IDtm* dtm = nullptr;
        // The query goes to the controlling unknown rather than to this class, so that an outer
        // object that aggregates this one can answer for IDtm. Only E_NOINTERFACE is tolerated.
        // Any other failure, for example E_OUTOFMEMORY, leaves through _com_issue_error as a
        // _com_error exception before the core is touched.
        const HRESULT hr = this->ControllingUnknown()->QueryInterface(__uuidof(IDtm), reinterpret_cast<void**>(&dtm));
        if (FAILED(hr) && hr != E_NOINTERFACE)
            _com_issue_error(hr);
        // The reference from the query is held across this call and given back right after it,
        // whether or not Initialize succeeded. It therefore covers the pointer only while
        // Initialize runs.
        const bool initialized = m_core.Initialize(comkit::ModuleInstance(), dtm);
        if (dtm != nullptr)
            dtm->Release();
        // The core reports just true or false, so any refusal to initialize reaches the creator of
        // the object as E_FAIL.
        return initialized ? S_OK : E_FAIL;
    }

    void FinalRelease() { m_core.Terminate(); }

    // IDtm
    STDMETHODIMP Environment(BSTR systemTag, IFdtContainer* container, VARIANT_BOOL* result) override {
        // Must come before the call: the operation releases one reference, and without this one it
        // would use up the caller's.
        dtmcore::AddRefArgument(container);
        // The HRESULT is not examined for a Release here, so the added reference belongs to the
        // operation even when it fails.
        return m_core._Environment(systemTag, container, result);
    }
    STDMETHODIMP InitNew(BSTR deviceType, VARIANT_BOOL* result) override { return m_core._InitNew(deviceType, result); }
    STDMETHODIMP Config(BSTR userInformation, VARIANT_BOOL* result) override {
        return m_core._Config(userInformation, result);
    }
    STDMETHODIMP SetCommunication(IFdtCommunication* communication, VARIANT_BOOL* result) override {
        // Same hand-over as for the container in Environment. A null communication pointer is
        // passed on without being counted.
        dtmcore::AddRefArgument(communication);
        return m_core._SetCommunication(communication, result);
    }
    STDMETHODIMP PrepareToRelease(VARIANT_BOOL* result) override { return m_core._PrepareToRelease(result); }
    STDMETHODIMP PrepareToReleaseCommunication(VARIANT_BOOL* result) override {
        // Not the same operation as _ReleaseCommunication: the condition table lists the two
        // separately. Preparing is legal in GoingOffline, Online, GoingOnline and
        // CommunicationSet, the release itself only in CommunicationSet.
        return m_core._PrepareToReleaseCommunication(result);
    }
    STDMETHODIMP ReleaseCommunication(VARIANT_BOOL* result) override { return m_core._ReleaseCommunication(result); }
    STDMETHODIMP PrepareToDelete(VARIANT_BOOL* result) override { return m_core._PrepareToDelete(result); }
    STDMETHODIMP SetLanguage(long languageId, VARIANT_BOOL* result) override {
        return m_core._SetLanguage(languageId, result);
    }
    STDMETHODIMP GetFunctions(BSTR operationPhase, BSTR* functions) override {
        // The text written to functions goes straight to the caller, who frees it with
        // SysFreeString under the COM rules for out parameters. The same holds for the other BSTR
        // results below; the forwarder never copies or frees them.
        return m_core._GetFunctions(operationPhase, functions);
    }
    STDMETHODIMP InvokeFunctionRequest(BSTR invokeId, BSTR functionCall, VARIANT_BOOL* result) override {
        return m_core._InvokeFunctionRequest(invokeId, functionCall, result);
    }
    STDMETHODIMP PrivateDialogEnabled(VARIANT_BOOL enabled, VARIANT_BOOL* result) override {
        // VARIANT_BOOL is handed on unconverted. VARIANT_TRUE is -1, so a comparison with TRUE,
        // which is 1, would miss it; compare with VARIANT_FALSE instead.
        return m_core._PrivateDialogEnabled(enabled, result);
    }

    // IDtmActiveXInformation
    STDMETHODIMP GetActiveXGuid(BSTR functionCall, BSTR* guid) override {
        return m_core._GetActiveXGuid(functionCall, guid);
    }
    STDMETHODIMP GetActiveXProgId(BSTR functionCall, BSTR* progId) override {
        return m_core._GetActiveXProgId(functionCall, progId);
    }

    // IDTMBaseServices
    STDMETHODIMP CloseRequest(BSTR invokeId) override { return m_core._CloseRequest(invokeId); }
    STDMETHODIMP GetText(BSTR key, BSTR* text) override { return m_core._GetText(key, text); }
    STDMETHODIMP LockDataSet(VARIANT_BOOL* locked) override { return m_core._LockDataSet(locked); }
    STDMETHODIMP UnlockDataSet(VARIANT_BOOL* unlocked) override { return m_core._UnlockDataSet(unlocked); }
    STDMETHODIMP GetVersionInfo(BSTR* info) override { return m_core._GetVersionInfo(info); }
    STDMETHODIMP GetDTMInfo(BSTR* xml) override { return m_core._GetDTMInfo(xml); }
    STDMETHODIMP GetItem(BSTR name, VARIANT* value) override { return m_core._GetItem(name, value); }
    STDMETHODIMP SetItem(BSTR name, VARIANT value, VARIANT_BOOL* accepted) override {
        // The VARIANT arrives as a plain structure copy, so a string or interface pointer inside
        // it still belongs to the caller. Nothing is duplicated or cleared on this side.
        return m_core._SetItem(name, value, accepted);
    }
    STDMETHODIMP RegisterActiveXControl(BSTR progId, BSTR invokeId, IUnknown* control, VARIANT_BOOL lockDataSet,
                                        VARIANT_BOOL* result) override {
        // AddRefArgument is left out on purpose, unlike in Environment and SetCommunication: an
        // extra reference would meet no matching Release and would keep the control alive.
        return m_core._RegisterActiveXControl(progId, invokeId, control, lockDataSet, result);
    }
    STDMETHODIMP UnregisterActiveXControl(BSTR invokeId, VARIANT_BOOL unlockDataSet, VARIANT_BOOL* result) override {
        // Only the invokeId comes back here, neither the progId nor the control pointer, so it has
        // to be the same id that was given at registration.
        return m_core._UnregisterActiveXControl(invokeId, unlockDataSet, result);
    }

    // IDtmInformation, IDtmInformation2
    STDMETHODIMP GetInformation(BSTR* information) override { return m_core._GetInformation(information); }
    STDMETHODIMP GetDeviceIdentificationInformation(BSTR deviceType, BSTR protocolId, BSTR* identification) override {
        // Belongs to IDtmInformation2, which has a condition of its own (45) next to
        // IDtmInformation (20). Both rows of the condition table currently permit the same states,
        // so a change to one needs a look at the other.
        return m_core._GetDeviceIdentificationInformation(deviceType, protocolId, identification);
    }

    // IDtmParameter
    STDMETHODIMP GetParameters(BSTR parameterPath, BSTR* parameters) override {
        return m_core._GetParameters(parameterPath, parameters);
    }
    STDMETHODIMP SetParameters(BSTR parameterPath, BSTR document, VARIANT_BOOL* result) override {
        return m_core._SetParameters(parameterPath, document, result);
    }

    // IFdtEvents
    STDMETHODIMP OnChildParameterChanged(BSTR systemTag) override { return m_core._OnChildParameterChanged(systemTag); }
    STDMETHODIMP OnParameterChanged(BSTR systemTag, BSTR parameterPath) override {
        return m_core._OnParameterChanged(systemTag, parameterPath);
    }
    STDMETHODIMP OnLockDataSet(BSTR systemTag, BSTR reason) override { return m_core._OnLockDataSet(systemTag, reason); }
    STDMETHODIMP OnUnlockDataSet(BSTR systemTag, BSTR reason, VARIANT_BOOL* result) override {
        return m_core._OnUnlockDataSet(systemTag, reason, result);
    }

    // IDtmChannel
    STDMETHODIMP GetChannels(IDispatch** channels) override { return m_core._GetChannels(channels); }

    // IFdtCommunicationEvents: the DTM receives its communication events on its provider's own sink.
    STDMETHODIMP OnAbort(BSTR) override { return S_OK; }
    STDMETHODIMP OnConnectResponse(BSTR, BSTR) override { return S_OK; }
    STDMETHODIMP OnDisconnectResponse(BSTR, BSTR) override { return S_OK; }
    STDMETHODIMP OnTransactionResponse(BSTR, BSTR) override { return S_OK; }

    // IDtmDocumentation
    STDMETHODIMP GetDocumentation(BSTR functionCall, BSTR* documentation) override {
        return m_core._GetDocumentation(functionCall, documentation);
    }

    // IDtmOnlineParameter
    STDMETHODIMP Cancel(BSTR invokeId, VARIANT_BOOL* result) override { return m_core._Cancel(invokeId, result); }
    STDMETHODIMP DownloadRequest(BSTR invokeId, BSTR parameterPath, VARIANT_BOOL* result) override {
        return m_core._DownloadRequest(invokeId, parameterPath, result);
    }
    STDMETHODIMP UploadRequest(BSTR invokeId, BSTR parameterPath, VARIANT_BOOL* result) override {
        return m_core._UploadRequest(invokeId, parameterPath, result);
    }

    // IPersistStreamInit
    STDMETHODIMP GetClassID(CLSID* classId) override { return m_core._GetClassID(classId); }
    STDMETHODIMP IsDirty() override { return m_core._IsDirty(); }
    STDMETHODIMP Load(IStream* stream) override { return m_core._Load(stream); }
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override { return m_core._Save(stream, clearDirty); }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { return m_core._GetSizeMax(size); }
    STDMETHODIMP InitNew() override { return m_core._InitNew(); }

    // IUserInteraction
    STDMETHODIMP ShowMessage(long messageType, BSTR title, BSTR message) override {
        return m_core._ShowMessage(messageType, title, message);
    }
    STDMETHODIMP AskUser(long messageType, BSTR title, BSTR message, long buttons, long defaultButton,
                         long* pressedButton) override {
        // The user's choice comes back in pressedButton, separate from the HRESULT, which speaks
        // for the call itself.
        return m_core._AskUser(messageType, title, message, buttons, defaultButton, pressedButton);
    }

    // IParameterAccess
    STDMETHODIMP GetLayoutDescription(BSTR progId, long context, BSTR* layout) override {
        return m_core._GetLayoutDescription(progId, context, layout);
    }
    STDMETHODIMP GetViewData(BSTR progId, long context, long viewId, BSTR* viewData) override {
        return m_core._GetViewData(progId, context, viewId, viewData);
    }
    STDMETHODIMP GetViewDataForControls(long context, BSTR controls, BSTR* viewData) override {
        return m_core._GetViewDataForControls(context, controls, viewData);
    }
    STDMETHODIMP GetParameterDescription(long context, long parameterId, long* status, BSTR* controlData) override {
        return m_core._GetParameterDescription(context, parameterId, status, controlData);
    }
    STDMETHODIMP SetEngineeringValue(long context, long parameterId, BSTR value, BSTR* resultText) override {
        // Two results have to be looked at by the caller: the HRESULT and the text in resultText.
        return m_core._SetEngineeringValue(context, parameterId, value, resultText);
    }
    STDMETHODIMP EnqueueEditSessionAction(long context, BSTR tag, long parameterId, VARIANT_BOOL atHead,
                                          VARIANT_BOOL* queued) override {
        // Takes the same argument types in the same order as _EnqueueEditSessionCommand, so mixing
        // up the two would compile without a warning.
        return m_core._EnqueueEditSessionAction(context, tag, parameterId, atHead, queued);
    }
    STDMETHODIMP EnqueueEditSessionCommand(long context, BSTR tag, long parameterId, VARIANT_BOOL atHead,
                                           VARIANT_BOOL* queued) override {
        return m_core._EnqueueEditSessionCommand(context, tag, parameterId, atHead, queued);
    }
    STDMETHODIMP CancelEditSessionActions(BSTR tag, VARIANT_BOOL all, VARIANT_BOOL* done) override {
        // Unlike the enqueue calls, cancelling takes no context: the core gets only the tag and
        // the all flag to decide what to drop. The command variant below has the same signature
        // and is just as easy to confuse.
        return m_core._CancelEditSessionActions(tag, all, done);
    }
    STDMETHODIMP CancelEditSessionCommands(BSTR tag, VARIANT_BOOL all, VARIANT_BOOL* done) override {
        return m_core._CancelEditSessionCommands(tag, all, done);
    }
    STDMETHODIMP ManageEditSession(long context, long action, BSTR data, VARIANT_BOOL* ok) override {
        return m_core._ManageEditSession(context, action, data, ok);
    }
    STDMETHODIMP GetFunctionId(BSTR functionCall, long* context) override {
        // Goes from a function call text to a number of the same type and name as the context
        // argument of the view and edit session calls above.
        return m_core._GetFunctionId(functionCall, context);
    }
    STDMETHODIMP GetViewLayoutDescription(BSTR progId, long context, long viewId, BSTR* layout) override {
        return m_core._GetViewLayoutDescription(progId, context, viewId, layout);
    }

    // IMethodInteraction
    STDMETHODIMP StartMethod(BSTR progId, BSTR methodName, VARIANT_BOOL* started) override {
        return m_core._StartMethod(progId, methodName, started);
    }
    STDMETHODIMP AbortMethod(BSTR reserved, VARIANT_BOOL* done) override { return m_core._AbortMethod(reserved, done); }
    STDMETHODIMP SetMethodResponse(BSTR response, VARIANT_BOOL* done) override {
        return m_core._SetMethodResponse(response, done);
    }

    // IObserveUIAccess
    STDMETHODIMP GetObservedParameters(BSTR* observed) override { return m_core._GetObservedParameters(observed); }

private:
    // The core as this object embeds it: it asks this object whether a reference it gives back is the last one.
    class EmbeddedCore final : public Core {
    public:
        // Runs while the outer object is still being constructed, so it may only store the
        // reference and must not call into the object.
        explicit EmbeddedCore(CDTMCoreObject& object) : m_object(object) {}

    protected:
        // The core has no count of its own to test, so the question goes to the outer object and
        // its answer is returned unchanged.
        bool ReleaseComObjectUnlessLast() override { return m_object.ReleaseUnlessLast(); }

    private:
        // A plain reference, not a counted one: the core is a member and cannot outlive the
        // object, while a counted pointer would form a cycle that keeps the object from ever being
        // released.
        CDTMCoreObject& m_object;
    };

    EmbeddedCore m_core{*this};
};
