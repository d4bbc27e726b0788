#pragma once
// The device DTM core of Kavor: the generic DTM class specialised for the Kavor gas detector. It reads the
// DTM's settings (.\XML\DTMSettings.xml beside the module) once when the DTM object is created, configures the
// process-wide logger from them and answers the class id of the DTMCore coclass. The DTMCore COM object
// (kavor/server/) embeds one and forwards every method to it.

#include <windows.h>
#include <comutil.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "DeviceModel/DeviceModel.h"
#include "DeviceModel/services/BrandingManager.h"
#include "dtm/communication/CommunicationProvider.h"
#include "dtm/communication/HART/HartAccessSynchron.h"
#include "dtm/communication/HART/SlaveAddressInfo.h"
#include "dtm/core/DTMBase.h"
#include "dtm/core/StateTracker.h"
#include "dtm/core/UserDialog.h"
#include "foundation/StringObject.h"
#include "foundation/ThreadInfo.h"
#include "foundation/XMLTypes.h"
#include "foundation/WorkerQueue.h"
#include "kavor/CommandRequest.h"
#include "kavor/HartAccessAdapter.h"

struct CLanguageReading;
class IDeviceModel;
class IUserDialog;

// The site of one of the core's own COM methods (see RunCoreRow).
#define KAVOR_CORE_OPERATION(name) (OperationSite{L"CDTMCoreImpl::" name, __FILE__, __LINE__})

class IUIService;

class CDTMCoreImpl : public CDTMBase, public IStateObserver, public IParameterObserver {
public:
    // The length of the tag character table: characters at or above it are refused.
    static const unsigned kTagCharacterTableLength = 128;

    CDTMCoreImpl();
    ~CDTMCoreImpl() override;

    // Module folder, settings, branding data, then the generic layer.
    bool Initialize(HINSTANCE module, IDtm* dtm) override;

    // Reads .\XML\DTMSettings.xml of the module folder; never fails (what could not be read keeps its value).
    void ReadSettings();

    // Hooks
    void Callback_ConfigureLogging() override;
    void Callback_GetClassID(CLSID* classId) override;
    bool Callback_IsDeviceTypeSupported(CDeviceType& deviceType) override;
    // Functions, name and tag, bus address, persisted objects (once per object: a retried set-up after a failed
    // first InitNew or Load registers the persisted objects again, nothing else).
    void Callback_SetDeviceType(CDeviceType& deviceType) override;
    _bstr_t Callback_GetTag() override;
    void Callback_FillParameterDocument(CDTMParameterDocumentImpl& document) override;
    // Takes the frame's tag and bus information over when both pass their checks; true when the document was
    // taken over (also when nothing in it differs). A refused document changes nothing.
    bool Callback_SetParameterDocument(CDTMParameterDocumentImpl& document) override;

    // Language, information documents, items (the items that need the device model answer nothing yet).
    void Callback_SetLanguage(const _bstr_t& languageId) override;
    void Callback_FillInformationDocument(CDTMInformationDocumentImpl& document) override;
    _bstr_t Callback_GetDeviceIdentificationInformation(CDeviceType& deviceType, const _bstr_t& protocolId) override;
    void Callback_GetItem(const _bstr_t& name, VARIANT* value) override;
    bool Callback_SetItem(const _bstr_t& name, const VARIANT& value) override;
    // Without effect for this DTM.
    void Callback_OnEvent(std::uint32_t) override {}
    void Callback_OnFunctionsXML(IXMLDOMDocument*, const _bstr_t&) override {}
    bool Callback_ExecuteFunction(std::int32_t, const _bstr_t&, _bstr_t&, bool&) override { return false; }

    // The language code to load for an LCID (decimal text) from a language file: the LCID itself when the
    // file lists it, else its primary language (low 10 bits) when listed, else "9" with found false. A file
    // that cannot be read or searched counts as not found ("9"). The file is loaded with validation (once per
    // module while its bytes stay: ReadLanguageFile).
    static _bstr_t LookupLanguageCode(const _bstr_t& path, const _bstr_t& lcid, bool& found);
    // The same on the file's reading (a null reading counts as not found).
    static _bstr_t LookupLanguageCodeIn(const CLanguageReading* reading, const _bstr_t& lcid, bool& found);
    // User-interface contexts: the parameter store of a context, and whether it is an online view.
    static std::int32_t MapContextToMemoryId(std::int32_t context);
    static bool IsOnlineViewContext(std::int32_t context);
    // 0 not known, 1 the connected device matches, 2 it does not.
    void SetIdentityState(std::int32_t state) { m_identityState = state; }
    std::int32_t GetIdentityState() const { return m_identityState; }

    // The three functions of the DTM (offline and online parameterisation, about), registered once.
    void RegisterFunctions();
    // Checks the tag of a parameter document: at most 8 characters, each one of the tag characters; throws
    // 512 with the message of the broken rule.
    static void CheckTag(const _bstr_t& tag);

    // True when the character may stand in a tag.
    static bool IsTagCharacter(wchar_t character);

    // The device model, made by CreateDeviceModel when the DTM object is initialised and started by the device
    // type set-up (null when the factory made none). What the core's operations use to reach it: the model and
    // its services, the DTM base as the model sees it, the HART access with the model's face over it, the
    // frame's user dialog (as the core shows it and as the model's services see it), the branding data.
    CHARTDeviceModel* GetDeviceModel() const { return m_deviceModel.get(); }
    IDTMBaseAccess& GetBaseAccess();
    CHartAccessAdapter& GetHartAccessAdapter() { return m_hartAccessAdapter; }
    CUserDialog& GetFrameDialog() { return m_frameDialog; }
    IUserDialog& GetUserDialog();
    CBrandingManager& GetBrandingManager() { return m_brandingManager; }
    const std::wstring& GetDeviceTypeName() const { return m_deviceTypeName; }
    // The frame's user-information document as text (empty before Config and once the DTM is released).
    std::wstring GetUserInformation();

    // Starts the model for the device type (a running model is left as it is; a failed start-up is retried).
    // True when this call started it: what hangs on the model's stores and services is then set up once.
    bool InitializeDeviceModel(CDeviceType& deviceType);
    // Writes the slave address into parameter 1 of both stores and applies it; failures are logged and dropped.
    void LinkSlaveAddressWithDeviceModel();

    // IStateObserver: the transitions between Configured and CommunicationSet, and every entry into
    // ExistingCreated (the loaded address is linked then).
    void OnStateChanged(DtmState oldState, DtmState newState, const _bstr_t& text) override;

    // The settings as read.
    const std::wstring& GetModuleFolder() const { return m_moduleFolder; }
    const std::wstring& GetLogFilename() const { return m_logFilename; }
    const std::wstring& GetLogLevel() const { return m_logLevel; }
    const std::wstring& GetLogTruncate() const { return m_logTruncate; }
    const std::wstring& GetLogAppBaseRelativePath() const { return m_logAppBaseRelativePath; }
    const std::wstring& GetLogMaxSizeInBytes() const { return m_logMaxSizeInBytes; }
    const std::wstring& GetLogNumberOfMaxLogFiles() const { return m_logNumberOfMaxLogFiles; }
    bool GetDispatchMessageOnWaitForResponse() const { return m_dispatchMessageOnWaitForResponse; }
    unsigned GetCyclicTimeInterval() const { return m_cyclicTimeInterval; }
    std::int32_t GetMaxNumberOfWorkerQueueItems() const { return m_maxNumberOfWorkerQueueItems; }

    // Request queue and command worker (DTMCoreRequests.cpp). The queue owns its requests: an accepted request
    // is deleted after it ran or when it is removed unrun; a refused one stays with the caller.
    bool QueueRequest(CommandRequest* request);
    bool QueueRequestFirst(CommandRequest* request);
    // Starts the worker when it does not run; false (nothing started) once the DTM is shutting down. Throws
    // when the thread cannot be created.
    bool StartWorker();
    bool IsWorkerRunning() const { return m_requestQueue.IsRunning(); }
    unsigned long GetWaitingRequestCount() { return m_requestQueue.GetItemCount(); }
    // Removes the waiting requests the predicate matches; the number removed.
    unsigned long RemoveRequests(const Threading::CPredicateBase<CommandRequest>& predicate);
    // Removes every waiting request, then ends each removed one as a request that did not run.
    unsigned long FlushRequests();
    // The worker's handler: runs the request by its type; nothing it runs leaves it by exception.
    void ExecuteCommandRequest(CommandRequest* request);
    // Disconnects when connected; aborts when the disconnect failed. Never throws.
    void CloseConnection();
    bool IsShuttingDown() const { return m_shuttingDown; }
    // The worker-side transfers of request types 0 and 1 (DTMCoreTransfers.cpp).
    void UploadParameters(const CommandRequest& request);
    void DownloadParameters(const CommandRequest& request);
    // Their one body: what differs between the two is in the kind.
    struct TransferKind;
    void TransferParameters(const CommandRequest& request, const TransferKind& kind);
    // True when the connected device is the expected one; a mismatch closes the connection.
    bool CheckDeviceIdentity();
    // The connected device is not the expected one (the identity check or a transfer found it): the online
    // control hears it (151 "2"), online actions no longer reach the device, the user is shown the message
    // (none when it is empty: a transfer tells the frame itself), the connection is closed.
    void EndForeignDeviceConnection(const std::wstring& userMessage);
    // Run on the worker before an online edit-session action or an online print touches the device.
    void PrepareOnlineAccess();
    // The hooks the online edit-session dispatcher tries for a sub-action it does not handle itself.
    bool HandleCommunicationRequestAction(std::int32_t subAction, const std::wstring& text);
    bool HandleCustomEditAction(std::int32_t subAction, const std::wstring& text);
    // The user-interface requests of types 3, 4 and 5 (the edit-session, print and method handlers).
    void ExecuteManageEditSession(const CommandRequest& request);
    void HandlePrintRequest(const CommandRequest& request);
    bool ExecuteMethodRequest(const std::wstring& name, const std::wstring& caller);

    // Communication set-up and shutdown (DTMCoreCommunication.cpp).
    bool Callback_SetCommunication() override;
    bool Callback_PrepareToReleaseCommunication(bool& signalsLater) override;
    bool Callback_PrepareToRelease() override;
    // Stops the DTM's threads (shutdown thread, method, worker, communication events thread) before the
    // generic layer ends; repeatable.
    void Terminate() override;
    // The shutdown thread: its work (RunShutdown, whose locals go before it ends with the release of the DTM it
    // holds), then the module lock it took.
    unsigned int ShutdownThread();
    // The shutdown thread's work, from its first step to the signal (a test core may hold it back); the frame's
    // events interface that carried the signal goes to the caller, who drops it after the DTM.
    virtual void RunShutdown(comkit::ComPtr<IUnknown>& signalCarrier);
    // The tag parameter (2): an edit of it in the online store, or a value from the device in either store,
    // becomes the DTM's tag (DTMCoreObservers.cpp).
    void OnParameterEdited(std::int32_t parameterId, std::uint32_t memoryId) override;
    void OnParameterReceived(std::int32_t parameterId, std::uint32_t memoryId) override;
    // The running device model, or null when the device type has not set it up (a test may give another).
    virtual IDeviceModel* RunningDeviceModel();
    // The worker's pre-edit actions of a ListOfControls (sub-action 12) and post-edit action of one parameter
    // (13): run when the connected device is the expected one, else the frame hears why not; either way the
    // edit-action page ends (1601).
    virtual void OnPreEditActionDeviceDisconnect(std::int32_t context, const std::wstring& listOfControls);
    void OnPostEditActionDeviceDisconnect(std::int32_t context, std::int32_t parameterId);
    // Empties the communication optimizer's set of parameters already read.
    void ResetCommunicationOptimizer();
    CCommunicationProvider& GetCommunicationProvider() { return m_communicationProvider; }
    CHartAccessSynchron& GetHartAccess() { return m_hartAccess; }

    // Device-core methods of the DTMCore object. Each holds the DTM for its call and, once the DTM has been
    // released, answers without reaching anything (RunCoreRow below).
    // IDtmDocumentation (Documentation.cpp): the documentation of a function, built on the command worker.
    HRESULT _GetDocumentation(BSTR functionCall, BSTR* documentation);
    // IDtmOnlineParameter (DTMCoreTransfers.cpp): accepted tells whether the transfer was queued.
    HRESULT _Cancel(BSTR invokeId, VARIANT_BOOL* done);
    HRESULT _DownloadRequest(BSTR invokeId, BSTR, VARIANT_BOOL* accepted);
    HRESULT _UploadRequest(BSTR invokeId, BSTR, VARIANT_BOOL* accepted);
    // The user-interface access interfaces (UserInterfaceAccess.cpp, EditSessions.cpp, EditSessionQueue.cpp,
    // DeviceMethods.cpp).
    HRESULT _ShowMessage(long messageType, BSTR title, BSTR message);
    HRESULT _AskUser(long messageType, BSTR title, BSTR message, long buttons, long defaultButton, long* pressed);
    HRESULT _GetLayoutDescription(BSTR progId, long context, BSTR* layout);
    HRESULT _GetViewData(BSTR progId, long context, long viewId, BSTR* viewData);
    HRESULT _GetViewDataForControls(long context, BSTR listOfControls, BSTR* viewData);
    HRESULT _GetParameterDescription(long context, long parameterId, long* status, BSTR* controlData);
    HRESULT _SetEngineeringValue(long context, long parameterId, BSTR value, BSTR* resultText);
    HRESULT _EnqueueEditSessionAction(long context, BSTR tag, long parameterId, VARIANT_BOOL atHead,
                                      VARIANT_BOOL* queued);
    HRESULT _EnqueueEditSessionCommand(long context, BSTR tag, long parameterId, VARIANT_BOOL atHead,
                                       VARIANT_BOOL* queued);
    HRESULT _CancelEditSessionActions(BSTR tag, VARIANT_BOOL all, VARIANT_BOOL* done);
    HRESULT _CancelEditSessionCommands(BSTR tag, VARIANT_BOOL all, VARIANT_BOOL* done);
    HRESULT _ManageEditSession(long context, long action, BSTR data, VARIANT_BOOL* ok);
    HRESULT _GetFunctionId(BSTR functionCall, long* context);
    HRESULT _GetViewLayoutDescription(BSTR progId, long context, long viewId, BSTR* layout);
    HRESULT _StartMethod(BSTR progId, BSTR methodName, VARIANT_BOOL* started);
    HRESULT _AbortMethod(BSTR reserved, VARIANT_BOOL* done);
    HRESULT _SetMethodResponse(BSTR response, VARIANT_BOOL* done);
    HRESULT _GetObservedParameters(BSTR* observed);

    // Offline edit sessions and the offline control's navigation states (UserInterfaceAccess.cpp,
    // EditSessions.cpp). The close question: with unapplied changes of the data set (context 1 only) the user
    // is asked whether to apply them; Yes applies, any other answer discards. Never throws.
    void TryAskApplyBeforeClose(std::int32_t context);
    void AskApplyBeforeClose(std::int32_t context);
    // Writes one value into the data set and applies the session when the value was taken.
    void SetOfflineValueAndApply(std::int32_t parameterId, const std::wstring& value);
    // Sends the offline control its navigation states (notice 131) after a change in the data set.
    void NotifyViewStates(std::int32_t context, std::int32_t parameterId);
    void ApplyOfflineEditSession(std::int32_t context);
    void DiscardOfflineEditSession(std::int32_t context);

protected:
    // The frame of the core's own COM methods (RunCoreMethod, CoreMethod.h). Each holds the DTM for the call (an
    // entry pin) and runs work only while the implementation object exists; once the DTM has been released it
    // logs 525 and answers as the generic rows' user-interface methods do, E_FAIL. work returns the method's
    // HRESULT.
    template <class Work>
    HRESULT RunUIRow(const OperationSite& site, Work&& work) {
        return RunCoreRow(site, [] { return E_FAIL; }, work);
    }
    template <class Refuse, class Work>
    HRESULT RunCoreRow(const OperationSite& site, Refuse&& refuse, Work&& work) {
        const CEntryPin pin(*this);
        if (!HasImplementation()) {
            LogReleasedRefusal(GetTag(), site);
            return refuse();
        }
        return work();
    }

    // Seams of the logger configuration: the operating system's major version, the user's application-data
    // folder, and where the configuration document goes (the process-wide logger).
    virtual DWORD OperatingSystemMajorVersion();
    virtual _bstr_t ApplicationDataFolder();
    virtual void ApplyLoggerConfiguration(const _bstr_t& configuration);
    // Shows the HTML help file at the context id (a window, or null).
    virtual HWND ShowHelpFile(const _bstr_t& path, DWORD contextId);
    // For tests that read settings of a folder of their own.
    void SetModuleFolder(const std::wstring& folder) { m_moduleFolder = folder; }
    // Parses the settings file (ReadSettings, after it has read the file's bytes): a test may change the file first.
    virtual IXMLDOMDocument2Ptr LoadSettingsFile(const _bstr_t& path);
    // The device model's factory (called once, by Initialize): a test may make a model of its own.
    virtual std::unique_ptr<CHARTDeviceModel> CreateDeviceModel();
    // The view states of the control with the ProgID on the store (the menu builder's navigation states);
    // false when the model's UI service has none to give.
    virtual bool GetViewStates(std::int32_t storeId, const std::wstring& progId, std::wstring& states);
    // Runs one request by its type (ExecuteCommandRequest catches what it throws).
    virtual void RunCommandRequest(CommandRequest& request);
    // Ends a request that will not run: removed from the queue by a flush, or refused by it.
    virtual void EndUnrunRequest(const CommandRequest& request);
    // An upload or download that will not run: withdrawn from its service, told to the controls as failed
    // and, when it had been accepted, to the frame as finished without success.
    void EndUnrunTransfer(const CommandRequest& request, bool accepted = true);
    // The same for the requests of types 3, 4 and 5.
    void EndUnrunUserInterfaceRequest(const CommandRequest& request);
    // Request 9: tells the frame of a tag received from the device, then publishes the data set.
    void PublishChangedDataSet();
    // Whether the identification service finds the expected device; a failing check is logged and counts as no.
    bool IsExpectedDeviceConnected();
    // The displayed value of the tag parameter in a store; throws when there is none.
    std::wstring TagParameterText(std::uint32_t memoryId);
    // Waits, serving the calling thread's messages and calls, for a running shutdown thread to end.
    void JoinShutdownThread();
    // Removes the waiting requests, cancels a running method and stops the worker (pump: serving calls).
    void StopWorker(bool pump);
    void CancelRunningMethod();
    // Stops the worker (pump: serving calls) and, until it has ended, asks a running method to end.
    void StopQueueEndingMethods(bool pump);
    // After a transfer: the data set's image into the online store, its updaters, the consistent mark.
    void RefreshOnlineStore(IDeviceModel& model);

    // Which waits for the device end at once (the response buffer's cancel), decided in one place,
    // UpdateDeviceWaits. A device that does not answer must hold neither a shutdown nor a cancelled transfer:
    //   - from a shutdown (the shutdown thread) on, every wait ends at once but the one of the close of the
    //     connection, which still waits for its answer, so that the device is left in order;
    //   - from the teardown on, every wait ends at once, the close's included: nobody waits for it any more;
    //   - a transfer the frame cancelled ends its waits at once while it runs (the next one is not touched).
    // A new SetCommunication lifts the shutdown's and the teardown's cancel.
    enum class DeviceWaitStop { None, AllButClose, All };
    void StopDeviceWaits(DeviceWaitStop stop);
    // The close of the connection runs between these two.
    void SetClosingConnection(bool closing);
    // The worker's running transfer (empty: none) and a transfer the frame cancelled (by invoke id).
    void SetRunningTransfer(const std::wstring& invokeId);
    void CancelTransferWaits(const std::wstring& invokeId);

private:
    template <class Work>
    HRESULT RunCoreMethod(const OperationSite& site, HRESULT failure, Work&& work);
    // The value write of SetEngineeringValue after its checks: the UI service's answer text; the offline
    // control then gets its navigation states.
    std::wstring SetEngineeringValue(std::int32_t context, std::int32_t parameterId, const std::wstring& value);
    // The same write without the states: `written` tells whether the value reached the UI service (false when
    // the user may not change values; the answer is then the refusal's message).
    std::wstring WriteEngineeringValue(std::int32_t context, std::int32_t parameterId, const std::wstring& value,
                                       bool& written);
    // The UI service of the user-interface access methods; throws 528 when there is none.
    IUIService& RequireUserInterfaceService();
    // True when the frame's user may change values (user level above observer).
    bool MayChangeValues();
    // The queued branch of ManageEditSession: true when the action was queued.
    bool QueueEditSessionAction(std::int32_t context, std::int32_t action, const std::wstring& data);
    // "CancelConsistencyUpload": stops a pending consistency upload; the identity is checked again.
    void CancelConsistencyUpload();
    // Notice 1600 to every open control: the page shown while a pre- or post-edit action runs.
    void SendEditActionPage();
    // Removes the waiting reads (4) or writes (5), all or those of one tag, and empties the optimizer.
    void CancelEditSessionRequests(std::int32_t subAction, const std::wstring& tag, bool all);
    // The device part of an online edit-session request: true for the reads, writes and text requests run.
    bool ExecuteManageEditSessionFromOnlineView(std::int32_t subAction, const std::wstring& data);
    // Sub-actions 8 and 9: the frame is asked to print a function; a user documentation is registered.
    void RequestPrinting(const std::wstring& functionId);
    void RegisterUserDocumentation(const std::wstring& data);
    // A method request that ends without running its method: its control hears the end (5001, empty).
    void EndMethodRequestUnrun(const std::wstring& caller);

    // One documentation request: its function call, the document the worker produced, and its end (an event
    // set however the request ends). Shared by the waiting call and the queued request.
    struct CDocumentationJob {
        explicit CDocumentationJob(const std::wstring& call);
        ~CDocumentationJob();
        CDocumentationJob(const CDocumentationJob&) = delete;
        CDocumentationJob& operator=(const CDocumentationJob&) = delete;
        void End();

        const std::wstring functionCall;
        HANDLE done;
        std::mutex lock;
        std::wstring documentation;  // under lock
        bool produced = false;       // under lock
    };
    // The print request (type 4) with its job; deleting it (after it ran, removed unrun, refused) ends the job.
    struct CPrintRequest : public CommandRequest {
        explicit CPrintRequest(std::shared_ptr<CDocumentationJob> printJob)
            : CommandRequest(CommandRequest::Print, std::wstring()), job(std::move(printJob)) {}
        ~CPrintRequest() override;
        std::shared_ptr<CDocumentationJob> job;
    };
    // Once per model start-up: this object observes parameter 2 of both stores. Once per object: the state
    // triggers.
    void ObserveTag();
    void RegisterStateTriggers();
    // The model made by the factory once it has started (null before, and after a failed start-up).
    CHARTDeviceModel* RunningModel() const {
        return m_deviceModel != nullptr && m_deviceModel->IsRunning() ? m_deviceModel.get() : nullptr;
    }

    // The tag: written on the frame's thread, read on every thread (traces, documents, the data set).
    class CTag : public CStringObject {
    public:
        void ReadFromXML(const _bstr_t& text) override;
        _bstr_t WriteToXML() override;
        bool IsModified() override;
        void ResetModified() override;
        void SetModified() override;
        void Set(const _bstr_t& text);
        _bstr_t Get();

    private:
        std::mutex m_lock;
    };

    CTag m_tag;
    std::wstring m_moduleFolder;
    std::wstring m_logFilename;
    std::wstring m_logLevel;
    std::wstring m_logTruncate;
    std::wstring m_logAppBaseRelativePath;
    std::wstring m_logMaxSizeInBytes;
    std::wstring m_logNumberOfMaxLogFiles;
    bool m_dispatchMessageOnWaitForResponse;
    CBrandingManager m_brandingManager;
    unsigned m_cyclicTimeInterval;
    std::atomic<std::int32_t> m_maxNumberOfWorkerQueueItems;
    std::wstring m_deviceTypeName;
    std::atomic<std::int32_t> m_identityState{0};
    CSlaveAddressInfo m_slaveAddressInfo;

    // Going online: the frame's channel, the HART access over it, the command worker and the shutdown thread.
    CCommunicationProvider m_communicationProvider;
    CHartAccessSynchron m_hartAccess;
    // The device model's faces of this object, and the model itself (destroyed first, before what it points to).
    class CBaseAccess;
    class CUIManagerFace;
    class CUserDialogFace;
    CHartAccessAdapter m_hartAccessAdapter{m_hartAccess};
    CUserDialog m_frameDialog{this};
    std::unique_ptr<CUIManagerFace> m_uiManagerFace;
    std::unique_ptr<CBaseAccess> m_baseAccess;
    std::unique_ptr<CUserDialogFace> m_userDialogFace;
    std::unique_ptr<CHARTDeviceModel> m_deviceModel;
    bool m_triggersRegistered = false;
    Threading::CWorkerQueue<CDTMCoreImpl, CommandRequest> m_requestQueue{
        true, Threading::CWorkerQueue<CDTMCoreImpl, CommandRequest>::SingleThreaded};
    std::atomic<bool> m_shuttingDown{false};
    // A tag received from the device waits for request 9 to be told to the frame.
    std::atomic<bool> m_tagChangePending{false};
    // The invoke ids of the last accepted upload and download (the frame's thread only).
    std::wstring m_uploadInvokeId;
    std::wstring m_downloadInvokeId;
    // Guards consistencyUploadPending and the consistency-cancel step.
    std::mutex m_stateLock;
    bool m_consistencyUploadPending = false;
    // No method request starts once the queue is being emptied for a shutdown or the release.
    std::atomic<bool> m_methodsBarred{false};
    // The state UpdateDeviceWaits decides from (under m_deviceWaitLock).
    void UpdateDeviceWaits();
    std::mutex m_deviceWaitLock;
    DeviceWaitStop m_deviceWaitStop = DeviceWaitStop::None;
    bool m_closingConnection = false;
    std::wstring m_runningTransfer;
    std::wstring m_cancelledTransfer;
    std::mutex m_shutdownLock;
    Threading::SharedThread m_shutdownThread;
    std::atomic<const wchar_t*> m_shutdownStep{nullptr};  // what the shutdown thread does now, for a long wait's log
    IDtm* m_shutdownHeld = nullptr;  // the COM reference the starting shutdown thread takes over
    bool m_shutdownSignalled = false;  // the running shutdown thread has sent (or is sending) its signal
};
