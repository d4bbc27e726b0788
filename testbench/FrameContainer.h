// The bench's stand-in for the frame application's side of one DTM: the container and the interfaces a DTM
// reaches by QueryInterface on it (events, state transitions, audit trail, dialogs, ActiveX, topology).
// Every call is recorded in the frame log; answers come from a script the bench or a test sets beforehand.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "comkit/comkit.h"
#include "fdt100.h"
#include "FrameLog.h"
#include "TopologyProject.h"

namespace bench {

// What the frame answers. Changed by the scenario or the test before the DTM calls.
struct FrameScript {
    std::wstring schemaPath;           // IFdtContainer::GetXMLSchemaPath
    bool acceptLock = true;            // IFdtContainer::LockDataSet
    bool acceptUnlock = true;          // IFdtContainer::UnlockDataSet
    bool saveOnUnlock = true;          // real frames save the DTM synchronously inside UnlockDataSet
    bool acceptSave = true;            // IFdtContainer::SaveRequest
    bool acceptOpenActiveX = true;     // IFdtActiveX::OpenActiveXControlRequest
    bool acceptCloseActiveX = true;    // IFdtActiveX::CloseActiveXControlRequest
    // Run by CloseActiveXControlRequest with the invoke id before it answers: the frame tears the control down
    // (which then unregisters from the DTM). Empty: the frame never closes a control.
    std::function<void(const std::wstring& invokeId)> closeActiveX;
    bool acceptTransaction = true;     // IDtmAuditTrailEvents::OnStartTransaction / OnEndTransaction
    std::deque<std::wstring> dialogAnswers;  // IFdtDialog::UserDialog, taken in order
    std::wstring defaultDialogAnswer;        // when the queue is empty
    // Faces the container withholds: QueryInterface answers E_NOINTERFACE for these interface ids.
    std::vector<IID> withheld;
    // Methods that fail with the given HRESULT, by their logged name ("IDtmEvents::OnProgress"). A failing method
    // that hands out a text still writes one ("(text of a failed call)"), as a careless frame may: the caller must
    // not use it.
    std::map<std::wstring, HRESULT> failures;
    // Run inside every recorded call, by its logged name, before it answers: a frame that pumps messages or
    // calls the DTM back from inside its handlers (a modal dialog, a wait of its own).
    std::function<void(const std::wstring& method)> inside;
};

class CFrameContainer
    : public comkit::ObjectRoot<CFrameContainer>,
      public comkit::Dispatch<IFdtContainer, &LIBID_Fdt100, 1, 20100>,
      public comkit::Dispatch<IDtmEvents, &LIBID_Fdt100, 1, 20100>,
      public comkit::Dispatch<IDtmEvents2, &LIBID_Fdt100, 1, 20100>,
      public comkit::Dispatch<IDtmAuditTrailEvents, &LIBID_Fdt100, 1, 20100>,
      public comkit::Dispatch<IFdtDialog, &LIBID_Fdt100, 1, 20100>,
      public comkit::Dispatch<IFdtActiveX, &LIBID_Fdt100, 1, 20100>,
      public comkit::Dispatch<IFdtTopology, &LIBID_Fdt100, 1, 20100>,
      public comkit::Dispatch<IDtmScanEvents, &LIBID_Fdt100, 1, 20100>,
      public comkit::Dispatch<IFdtExplorerView, &LIBID_Fdt100, 1, 20100> {
public:
    using Interfaces = comkit::InterfaceMap<IFdtContainer, comkit::Entry<IDispatch, IFdtContainer>, IDtmEvents,
                                            IDtmEvents2, IDtmAuditTrailEvents, IFdtDialog, IFdtActiveX, IFdtTopology,
                                            IDtmScanEvents, IFdtExplorerView>;

    // Withholds the faces the script names.
    HRESULT QueryOwnInterface(REFIID iid, void** out) noexcept;

    static HRESULT Create(FrameLog* log, comkit::ComPtr<comkit::Object<CFrameContainer>>& out);

    FrameScript& Script() { return script_; }
    // The project behind IFdtTopology: DTM objects by system tag, children per channel, counted hand-outs.
    TopologyProject& Topology() { return topology_; }
    FrameLog& Log() { return *log_; }

    // The DTM whose data set this container keeps (its IPersistStreamInit). Null detaches.
    void AttachDtm(IUnknown* dtm);
    // Saves the attached DTM into the project's stream, as the frame does on a save request.
    HRESULT SaveDtm();
    // The project's copy of the DTM's data set (null until the first save).
    comkit::ComPtr<IStream> DataSet() const;
    int SaveCount() const;
    // The documents of every call of the method, in order, unshortened: "IDtmEvents::OnScanResponse",
    // "IDtmScanEvents::OnScanResult", "IDtmEvents2::OnStateChanged", "IFdtDialog::UserDialog".
    std::vector<std::wstring> Documents(const std::wstring& method) const;
    // The function-call document of every OpenActiveXControlRequest, in order, unshortened.
    std::vector<std::wstring> OpenedFunctionCalls() const;

    // IFdtContainer
    STDMETHODIMP SaveRequest(BSTR systemTag, VARIANT_BOOL* result) override;
    STDMETHODIMP LockDataSet(BSTR systemTag, VARIANT_BOOL* result) override;
    STDMETHODIMP UnlockDataSet(BSTR systemTag, VARIANT_BOOL* result) override;
    STDMETHODIMP GetXMLSchemaPath(BSTR* path) override;

    // IDtmEvents
    STDMETHODIMP OnParameterChanged(BSTR systemTag, BSTR parameters) override;
    STDMETHODIMP OnErrorMessage(BSTR systemTag, BSTR errorMessage) override;
    STDMETHODIMP OnProgress(BSTR systemTag, BSTR title, LONG percentage, VARIANT_BOOL show) override;
    STDMETHODIMP OnUploadFinished(BSTR invokeId, VARIANT_BOOL success) override;
    STDMETHODIMP OnDownloadFinished(BSTR invokeId, VARIANT_BOOL success) override;
    STDMETHODIMP OnApplicationClosed(BSTR invokeId) override;
    STDMETHODIMP OnFunctionChanged(BSTR systemTag) override;
    STDMETHODIMP OnChannelFunctionChanged(BSTR systemTag, BSTR channelPath) override;
    STDMETHODIMP OnPrint(BSTR systemTag, BSTR functionCall) override;
    STDMETHODIMP OnNavigation(BSTR systemTag, BSTR navigation) override;
    STDMETHODIMP OnOnlineStateChanged(BSTR systemTag, VARIANT_BOOL online) override;
    STDMETHODIMP OnPreparedToRelease(BSTR systemTag) override;
    STDMETHODIMP OnPreparedToReleaseCommunication(BSTR systemTag) override;
    STDMETHODIMP OnInvokedFunctionFinished(BSTR invokeId, VARIANT_BOOL success) override;
    STDMETHODIMP OnScanResponse(BSTR invokeId, BSTR scanResult) override;

    // IDtmEvents2
    STDMETHODIMP OnStateChanged(BSTR systemTag, BSTR stateTransition) override;

    // IDtmAuditTrailEvents
    STDMETHODIMP OnStartTransaction(BSTR systemTag, VARIANT_BOOL* result) override;
    STDMETHODIMP OnAuditTrailEvent(BSTR systemTag, BSTR auditTrailEvent) override;
    STDMETHODIMP OnEndTransaction(BSTR systemTag, VARIANT_BOOL* result) override;

    // IFdtDialog
    STDMETHODIMP UserDialog(BSTR systemTag, BSTR userMessage, BSTR* answer) override;

    // IFdtActiveX
    STDMETHODIMP OpenActiveXControlRequest(BSTR systemTag, BSTR functionCall, VARIANT_BOOL* result) override;
    STDMETHODIMP CloseActiveXControlRequest(BSTR invokeId, VARIANT_BOOL* result) override;

    // IFdtTopology (answered from Topology())
    STDMETHODIMP GetParentNodes(BSTR systemTag, BSTR* parentNodes) override;
    STDMETHODIMP GetChildNodes(BSTR systemTag, BSTR channelPath, BSTR* childNodes) override;
    STDMETHODIMP CreateChild(BSTR deviceType, BSTR channelPath, BSTR* systemTag) override;
    STDMETHODIMP DeleteChild(BSTR systemTag, BSTR channelPath, VARIANT_BOOL* result) override;
    STDMETHODIMP GetDtmForSystemTag(BSTR systemTag, IUnknown** dtm) override;
    STDMETHODIMP GetDtmInfoList(BSTR filter, BSTR* dtmInfoList) override;
    STDMETHODIMP MoveChild(BSTR systemTag, BSTR channelPath, VARIANT_BOOL* result) override;
    STDMETHODIMP ReleaseDtmForSystemTag(BSTR systemTag, VARIANT_BOOL* result) override;

    // IDtmScanEvents
    STDMETHODIMP OnScanResult(BSTR invokeId, BSTR scanResult) override;

    // IFdtExplorerView
    STDMETHODIMP ExplorerViewRequest1(BSTR first, BSTR second) override;
    STDMETHODIMP ExplorerViewReserved(BSTR first, BSTR second) override;
    STDMETHODIMP ExplorerViewRequest3(BSTR first, BSTR second) override;
    STDMETHODIMP ExplorerViewRequest2(BSTR first, BSTR second) override;

    void FinalRelease();

private:
    HRESULT Answer(VARIANT_BOOL* result, bool value);
    // The scripted failure of the method (S_OK when it has none).
    // Logs the call (and keeps its document) and answers as the script says.
    HRESULT Record(const wchar_t* method, std::initializer_list<std::wstring> args);
    // SaveDtm inside a call of the DTM (SaveRequest, UnlockDataSet), with a line for the reader under that call:
    // here the frame calls the DTM.
    HRESULT SaveDuringCall();
    HRESULT Record(const wchar_t* method, std::initializer_list<std::wstring> args, BSTR document);
    HRESULT Failure(const wchar_t* method) const;
    // The scripted failure, with a text written to the out argument as a careless frame does.
    HRESULT FailureWithText(const wchar_t* method, BSTR* out) const;

    FrameLog* log_ = nullptr;
    FrameScript script_;
    TopologyProject topology_;
    mutable std::mutex mutex_;
    comkit::ComPtr<IPersistStreamInit> dtm_;
    comkit::ComPtr<IStream> dataSet_;
    int saves_ = 0;
    std::vector<std::wstring> openedFunctionCalls_;
    std::map<std::wstring, std::vector<std::wstring>> documents_;
    void KeepDocument(const wchar_t* method, BSTR document);
};

using FrameContainerPtr = comkit::ComPtr<comkit::Object<CFrameContainer>>;

}  // namespace bench
