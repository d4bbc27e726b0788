#pragma once
// The generic FDT DTM class. The device DTM core derives from it and the DTM's COM object embeds one and
// forwards every FDT method to it. It owns the implementation object (state, persisted data set, frame
// interfaces, documents) and calls the device DTM core back through IDTMBaseCallback.
//
// Every FDT operation runs in the operation frame (OperationFrame.h). Once the DTM has been released
// (AsynchronousReleaseDTM terminated it) the frame may still hold references: every entry then answers
// as refused instead of reaching the deleted implementation object.
//
// Every entry (an operation, a persistence call, a notice or status call of the device core, from any
// thread) pins the implementation object for its length (CEntryPin) and holds a reference to the DTM's COM
// object meanwhile. The deferred release runs only when no entry is active: a frame that pumps messages
// inside one of the DTM's calls gets OnPreparedToRelease once that call has returned. The DTM holds a
// reference to itself only from an accepted PrepareToRelease to its release, so a frame that drops a DTM
// it never prepared destroys it with its last reference.

#include <windows.h>
#include <oaidl.h>
#include <comutil.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

#include "comkit/ComPtr.h"
#include "dtm/functions/ControlLockRegistry.h"
#include "dtm/persistence/DTMBasePersistStream.h"
#include "dtm/documents/DTMParameterDocument.h"
#include "dtm/IChannelAdministration.h"
#include "dtm/IChannelOwner.h"
#include "dtm/IContainerServices.h"
#include "dtm/IDTMBaseCallback.h"
#include "dtm/IDTMBaseCustomization.h"
#include "dtm/IDTMNotification.h"
#include "dtm/IDTMStatus.h"
#include "dtm/IFdtInterfaceAccess.h"
#include "dtm/core/OperationFrame.h"
#include "dtm/core/MessageDecoupler.h"

struct IDtm;
class CDTMBaseImpl;
class CUIManager;
class CFunctionManagerImpl;
class CDTMStateMachine;
class CPersistenceManager;
class CUserInfo;
class CChannel;
class CXMLTagFilterBase;

class CDTMBase : public IDTMNotification,
                 public IContainerServices,
                 public IDTMStatus,
                 public CDTMBaseCallbackDefaults,
                 public IFdtInterfaceAccess,
                 public IChannelAdministration,
                 public IDecoupledMessages,
                 public IDTMBaseCustomization,
                 public IDTMParameterDocumentOwner {
public:
    CDTMBase();
    ~CDTMBase() override;
    CDTMBase(const CDTMBase&) = delete;
    CDTMBase& operator=(const CDTMBase&) = delete;

    // IDTMNotification: forwarded to the implementation object (nothing is sent once it is gone).
    void SignalParameterChanged() override;
    bool SignalSaveRequest() override;
    void SignalFunctionChanged() override;
    void SignalFunctionFinished(_bstr_t invokeId, bool success) override;
    void SingalApplicationClosed(_bstr_t invokeId) override;
    void SignalPreparedToRelease() override;
    void SignalScanResponse(_bstr_t invokeId, _bstr_t scanDocument) override;
    void SignalError(_bstr_t errorText) override;
    void SignalOnlineStateChanged(bool online) override;
    void SignalPreparedToReleaseCommunication() override;
    // The same signal, whose carrier (the frame's events interface, a proxy into the frame's apartment) goes to the
    // caller instead of being released here. Its release is a call into the frame's apartment, and a frame may let
    // go of the DTM inside this very signal and then serve its apartment no more: the caller lets the DTM go first
    // and drops the carrier last, so that the DTM's end never waits for that release (docs/DESIGN.md, "Wine
    // findings the code relies on").
    void SignalPreparedToReleaseCommunication(comkit::ComPtr<IUnknown>& carrier);
    void SignalProgress(_bstr_t title, std::int32_t percentage, bool show) override;
    void SignalUploadFinished(_bstr_t invokeId, bool success) override;
    void SignalDownloadFinished(_bstr_t invokeId, bool success) override;
    void SignalPrint(std::int32_t functionId, bool checkPrintable) override;
    bool SignalAuditTrailTransaction(bool start) override;
    void SignalAuditTrailEvent(_bstr_t auditTrailEventDocument) override;
    void SignalExplorerView1(_bstr_t first, _bstr_t second) override;
    void SignalExplorerView2(_bstr_t first, _bstr_t second) override;
    void SignalExplorerView3(_bstr_t first, _bstr_t second) override;

    // True when the DTM is usable; never throws. Called once on the creating thread.
    virtual bool Initialize(HINSTANCE module, IDtm* dtm);
    // Repeatable; never throws.
    virtual void Terminate();
    virtual void SetFdtVersion(int versionIndex);
    virtual _bstr_t GetDeviceDescription();
    virtual void LoadSchemaDirectory();
    virtual void PublishIfConfigured();

    // IContainerServices: forwarded.
    bool OpenActiveXRequest(const _bstr_t& functionCall) override;
    bool CloseActiveXRequest(const _bstr_t& invokeId, bool deferred) override;
    bool LockDataSet() override;
    bool UnlockDataSet() override;
    IUnknown* GetDTMForSystemTag(const _bstr_t& systemTag) override;
    bool ReleaseDTMForSystemTag(const _bstr_t& systemTag) override;
    bool IsProtocolRequired(const _bstr_t& childSystemTag, const _bstr_t& protocolId) override;
    void GetLinkedDTMs(const _bstr_t& first, const _bstr_t& second, std::list<_bstr_t>& systemTags) override;
    _bstr_t UserDialog(const _bstr_t& userMessageDocument) override;
    // Also IFdtInterfaceAccess::GetContainer.
    IFdtContainer* GetContainer() override;
    void GetChildren(const _bstr_t& channelName, std::list<_bstr_t>& systemTags) override;
    void DeleteChild(const _bstr_t& channelName, const _bstr_t& childSystemTag) override;
    _bstr_t CreateChild(const _bstr_t& channelName, const _bstr_t& childType) override;

    // IDTMStatus: forwarded, except GetTag and GetVersionInfo (the device DTM core's) and GetSystemTag
    // (empty without implementation object).
    void SetState(DtmState newState, bool force, const _bstr_t& text) override;
    void SetDataSetState(std::int32_t dataSetState) override;
    void SetIsCommunicating(std::int32_t mode) override;
    void SetIsCommunicating(bool communicating) override;
    DtmState GetState() override;
    std::int32_t GetDataSetState() override;
    bool VerifyCondition(FdtFrameCall frameCall) override;
    bool VerifyCondition(DtmCondition condition) override;
    bool IsBusy() override;
    void SetBusy(bool busy) override;
    _bstr_t GetTag() override;
    _bstr_t GetSystemTag() override;
    _bstr_t GetVersionInfo() override;
    bool IsPrivateDialogEnabled() override;
    void CanOpenPrivateDialog(bool enabled) override;
    bool IsFdt121Frame() override;
    _bstr_t GetStatusText() override;
    void SetStatusText(const _bstr_t& text) override;
    void SetIsModifiedInDevice(bool modified) override;
    bool GetIsModifiedInDevice() override;
    _bstr_t GetLanguage() override;
    std::int32_t GetFdtVersion() override;

    // IFdtInterfaceAccess: forwarded (null once the implementation object is gone).
    IFdtCommunication* GetFdtCommunication() override;
    IDtmEvents* GetDtmEvents() override;
    IDtmEvents2* GetDtmEvents2() override;
    IDtmScanEvents* GetScanResponseInterface() override;
    IDtmAuditTrailEvents* GetDtmAuditTrailEvents() override;

    // IChannelAdministration
    void AddChannel(const _bstr_t& name, IUnknown* channel) override;
    IFdtChannel* CreateChannel(std::uint32_t kind, IChannelOwner* owner, IChannelHandler* handler,
                               IChannelParameterHandler* parameterHandler, std::uint32_t identity) override;
    IUnknown* GetChannelCollection() override;
    void ClearChannels() override;

    // IDecoupledMessages
    void OnDecoupledCall(const DecoupledCall& call) override;
    void AsynchronousReleaseDTM() override;
    // False while an entry is active: the last entry to leave posts the close request again.
    bool IsReadyToClose() override;

    // IDTMBaseCustomization
    IUnknown* OnCreateChannelCollection(IUnknown** collection) override;

    // IDTMParameterDocumentOwner: what the parameter document reads of its DTM.
    _bstr_t GetOwnerTag() override;
    bool IsOwnerDataSetDirty() override;
    std::int32_t GetOwnerDataSetState() override;
    int GetOwnerFdtVersion() override;
    bool GetOwnerIsModifiedInDevice() override;
    CDeviceType& GetOwnerDeviceType() override;
    IChannelCollection* GetOwnerChannelCollection() override;
    void FillOwnerParameterDocument(CDTMParameterDocumentImpl& document) override;

    // Locks, publishes and unlocks the data set; never throws.
    void LockPublishUnlockSequence();

    // The face through which this DTM's channel objects reach it (pass it to CreateChannel).
    IChannelOwner* GetChannelOwner() { return &m_channelOwner; }

    // Accessors of the implementation object's members: only between Initialize and Terminate.
    CUIManager* GetUIManager();
    CFunctionManagerImpl* GetFunctionManager();
    CDTMParameterDocumentImpl* GetParameterDocument();
    CPersistenceManager* GetPersistenceManager();
    CDTMStateMachine* GetStateMachine();
    CDeviceType* GetDeviceType();
    CUserInfo* GetUserInfo();

    // IDtm life cycle (the arguments' interfaces are owning references that the operation releases).
    HRESULT _Environment(BSTR systemTag, IFdtContainer* container, VARIANT_BOOL* result);
    HRESULT _InitNew(BSTR deviceType, VARIANT_BOOL* result);
    HRESULT _Config(BSTR userInformation, VARIANT_BOOL* result);
    HRESULT _SetCommunication(IFdtCommunication* communication, VARIANT_BOOL* result);
    HRESULT _PrepareToRelease(VARIANT_BOOL* result);
    HRESULT _PrepareToReleaseCommunication(VARIANT_BOOL* result);
    HRESULT _ReleaseCommunication(VARIANT_BOOL* result);
    HRESULT _PrepareToDelete(VARIANT_BOOL* result);

    // IFdtEvents: accepted in every state.
    HRESULT _OnChildParameterChanged(BSTR systemTag);
    HRESULT _OnParameterChanged(BSTR systemTag, BSTR parameterPath);
    HRESULT _OnLockDataSet(BSTR systemTag, BSTR reason);
    HRESULT _OnUnlockDataSet(BSTR systemTag, BSTR reason, VARIANT_BOOL* result);

    // IPersistStreamInit
    HRESULT _InitNew();
    HRESULT _Load(IStream* stream);
    HRESULT _Save(IStream* stream, BOOL clearDirty);
    HRESULT _GetClassID(CLSID* classId);
    HRESULT _GetSizeMax(ULARGE_INTEGER* size);
    HRESULT _IsDirty();

    // IDtm language, functions and private dialogs; IDtmInformation(2) (DTMBaseInformation.cpp).
    HRESULT _SetLanguage(long languageId, VARIANT_BOOL* result);
    HRESULT _GetFunctions(BSTR operationPhase, BSTR* functions);
    HRESULT _InvokeFunctionRequest(BSTR invokeId, BSTR functionCall, VARIANT_BOOL* result);
    HRESULT _PrivateDialogEnabled(VARIANT_BOOL enabled, VARIANT_BOOL* result);
    HRESULT _GetInformation(BSTR* information);
    HRESULT _GetDeviceIdentificationInformation(BSTR deviceType, BSTR protocolId, BSTR* identification);
    // The DTM information document: the device core's own text, else the document it fills.
    _bstr_t GetInformationXML();
    // True when the frame's schema folder has a file or folder of that single name.
    bool SchemaEntryExists(const _bstr_t& name);

    // IDtmParameter, IDtmChannel, IDtmActiveXInformation (DTMBaseParameters.cpp).
    HRESULT _GetParameters(BSTR parameterPath, BSTR* parameters);
    HRESULT _SetParameters(BSTR parameterPath, BSTR document, VARIANT_BOOL* result);
    HRESULT _GetChannels(IDispatch** channels);
    HRESULT _GetActiveXGuid(BSTR functionCall, BSTR* guid);
    HRESULT _GetActiveXProgId(BSTR functionCall, BSTR* progId);

    // IDTMBaseServices, the services for user-interface controls (DTMBaseServices.cpp).
    HRESULT _CloseRequest(BSTR invokeId);
    HRESULT _GetText(BSTR key, BSTR* text);
    HRESULT _LockDataSet(VARIANT_BOOL* locked);
    HRESULT _UnlockDataSet(VARIANT_BOOL* unlocked);
    HRESULT _GetVersionInfo(BSTR* info);
    HRESULT _GetDTMInfo(BSTR* xml);
    HRESULT _GetItem(BSTR name, VARIANT* value);
    HRESULT _SetItem(BSTR name, VARIANT value, VARIANT_BOOL* accepted);
    HRESULT _RegisterActiveXControl(BSTR progId, BSTR invokeId, IUnknown* control, VARIANT_BOOL lockDataSet,
                                    VARIANT_BOOL* result);
    HRESULT _UnregisterActiveXControl(BSTR invokeId, VARIANT_BOOL unlockDataSet, VARIANT_BOOL* result);

protected:
    // Pins the implementation object (when it is still there) for the pin's lifetime: the deferred release
    // and the termination wait until every pin has gone. A pin also holds a reference to the DTM's COM
    // object, so that the frame's last Release never comes while an entry is active. A device core pins its
    // own entries (its COM methods, its worker threads' calls) the same way.
    class CEntryPin {
    public:
        explicit CEntryPin(CDTMBase& dtm);
        ~CEntryPin();
        CEntryPin(const CEntryPin&) = delete;
        CEntryPin& operator=(const CEntryPin&) = delete;
        // The pinned implementation object; null once the DTM has been released.
        CDTMBaseImpl* Impl() const { return m_impl; }
        // The pinned implementation object, or 528 when it is gone.
        CDTMBaseImpl& Require(const wchar_t* function) const;

    private:
        CDTMBase& m_dtm;
        CDTMBaseImpl* m_impl;
        IDtm* m_held;
    };

    // True while the implementation object exists (between Initialize and Terminate).
    bool HasImplementation() const { return m_impl.load() != nullptr; }
    // True from an accepted PrepareToRelease until the release has run.
    bool IsReleasePending() const { return m_selfHeld.load(); }
    // The DTM's COM object, not counted (null when the DTM has none): a thread of the device core that
    // outlives the call which started it holds a reference of its own through it, and gives it back with
    // ReleaseOnOwnThread.
    IDtm* GetComObject() const { return m_self; }
    // Gives back a reference to the DTM's COM object that a pin or a thread of the DTM holds. It may be the last
    // one, whose teardown waits for every thread the DTM runs: on any other thread than the DTM's own (its
    // window's), the last release goes to that thread, so that no teardown waits for the thread it runs on; when
    // that thread has ended, or ends before it got to it, to a short-lived thread of its own, which holds the
    // module.
    // Nothing of the DTM may be touched afterwards.
    void ReleaseOnOwnThread(IDtm* held);
    // Drops one reference to the DTM's COM object unless it is the last one: false (nothing dropped) when it is,
    // or when it cannot tell. The COM object that embeds the core answers it (CDTMCoreObject); a core without one
    // hands every reference of ReleaseOnOwnThread over.
    virtual bool ReleaseComObjectUnlessLast() { return false; }

    CDTMBaseImpl* Impl() const { return m_impl.load(); }
    // Makes the DTM's decoupler, still without its window (Initialize creates that on the creating thread).
    virtual CMessageDecoupler* NewMessageDecoupler() { return new CMessageDecoupler(); }

    // The operation frame with a VARIANT_BOOL FDT result. work returns true when it is done (the result
    // becomes TRUE) and false when a device hook answered no. No condition (std::nullopt) skips the state
    // check, as for the frame's lock notices and the controls' lock requests.
    template <class Work>
    HRESULT RunFdtOperation(const OperationSite& site, VARIANT_BOOL* result, std::optional<DtmCondition> condition,
                            std::initializer_list<IUnknown*> arguments, Work&& work);
    // The operation frame with a text FDT result. work(text) fills the text; what it filled before a failure
    // still goes out (an outgoing document that failed its second check), otherwise the text is empty. With a
    // returned message, the text is also traced at level 5 on every path after the pointer check.
    template <class Work>
    HRESULT RunTextOperation(const OperationSite& site, BSTR* out, DtmCondition condition, const wchar_t* returned,
                             Work&& work);
    // The same frame for a frame notice without a result and without a state check.
    template <class Work>
    HRESULT RunFrameNotice(const OperationSite& site, Work&& work);
    // Logs error 525 for an entry reached after the DTM was released.
    void LogReleasedRefusal(const _bstr_t& tag, const OperationSite& site);
    // The implementation object, or 528 when it is gone.
    CDTMBaseImpl& RequireImpl(const wchar_t* function);

private:
    // Validates an outgoing document; when it fails, filters it for the frame's FDT version and validates
    // again with the operation's location (DTMBaseInformation.cpp).
    void CheckOutgoingDocument(_bstr_t& document, void (CXMLTagFilterBase::*filter)(_bstr_t&),
                               const OperationSite& site);
    // A new BSTR of the text (an empty one for a null text).
    static BSTR CopyOutText(const _bstr_t& text);

    // The DTM as its channels see it.
    class CChannelOwnerFace : public IChannelOwner {
    public:
        explicit CChannelOwnerFace(CDTMBase& dtm) : m_dtm(dtm) {}
        bool VerifyCondition(DtmCondition condition) override;
        _bstr_t GetTag() override;
        _bstr_t GetSystemTag() override;
        IContainerServices* GetContainerServices() override;
        void SignalError(const _bstr_t& text) override;
        IRepository& GetRepository() override;
        bool LockDataSet() override;
        void UnlockDataSet() override;
        void LockPublishUnlockSequence() override;

    private:
        CDTMBase& m_dtm;
    };

    void CreateMessageDecoupler();
    void DestroyMessageDecoupler();
    // Takes the implementation object away once no entry pins it, serving calls into this apartment while
    // an entry of another thread is still running.
    CDTMBaseImpl* TakeImplementation();
    // Logs the refusal of IPersistStreamInit::InitNew and Load while the release is pending.
    void LogPendingReleaseRefusal(const OperationSite& site);
    // Detaches every channel this DTM made: the frame may keep them after the DTM is gone.
    void DetachChannels();

    CChannelOwnerFace m_channelOwner;
    std::mutex m_channelsLock;
    std::vector<CChannel*> m_channels;  // one reference each
    std::atomic<CDTMBaseImpl*> m_impl;
    // The DTM's COM object (not counted); counted only while m_selfHeld (PrepareToRelease to release).
    IDtm* m_self;
    std::atomic<bool> m_selfHeld;
    // Set by the deferred release for its Terminate: a Terminate without it is a DTM the frame dropped.
    std::atomic<bool> m_releasing;
    // The active entries (CEntryPin) and the close request that waits for them, under m_entryLock.
    std::mutex m_entryLock;
    long m_activeEntries;
    bool m_closeWaiting;
    // The decoupler while it takes releases and close requests (from creation until its close asks
    // IsReadyToClose): under m_entryLock it stays alive.
    CMessageDecoupler* m_handover;
    CMessageDecoupler* m_decoupler;
    CDTMBasePersistStream m_persistStream;
    // Which control registrations hold a data-set lock (IDTMBaseServices).
    CControlLockRegistry m_controlLocks;
};

template <class Work>
HRESULT CDTMBase::RunFdtOperation(const OperationSite& site, VARIANT_BOOL* result,
                                  std::optional<DtmCondition> condition, std::initializer_list<IUnknown*> arguments,
                                  Work&& work) {
    const _bstr_t tag = GetTag();
    TraceOperationEntry(tag, site);
    if (result == nullptr) {
        ReleaseArguments(arguments);
        return E_POINTER;
    }
    const CEntryPin pin(*this);
    *result = VARIANT_FALSE;
    if (!HasImplementation()) {
        LogReleasedRefusal(tag, site);
        ReleaseArguments(arguments);
        return S_OK;
    }
    try {
        if (condition)
            VerifyCondition(*condition);
        if (work())
            *result = VARIANT_TRUE;
    } catch (...) {
        LogCaughtException(tag, site.HandlerLocation());
    }
    ReleaseArguments(arguments);
    return S_OK;
}

template <class Work>
HRESULT CDTMBase::RunTextOperation(const OperationSite& site, BSTR* out, DtmCondition condition,
                                   const wchar_t* returned, Work&& work) {
    const _bstr_t tag = GetTag();
    TraceOperationEntry(tag, site);
    if (out == nullptr)
        return E_POINTER;
    _bstr_t text(L"");
    const CEntryPin pin(*this);
    if (HasImplementation()) {
        try {
            VerifyCondition(condition);
            work(text);
        } catch (...) {
            LogCaughtException(tag, site.HandlerLocation());
        }
    } else {
        LogReleasedRefusal(tag, site);
    }
    if (returned != nullptr)
        GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, tag, site.Location(), returned, text);
    *out = CopyOutText(text);
    return S_OK;
}

template <class Work>
HRESULT CDTMBase::RunFrameNotice(const OperationSite& site, Work&& work) {
    const _bstr_t tag = GetTag();
    TraceOperationEntry(tag, site);
    const CEntryPin pin(*this);
    if (!HasImplementation()) {
        LogReleasedRefusal(tag, site);
        return S_OK;
    }
    try {
        work();
    } catch (...) {
        LogCaughtException(tag, site.HandlerLocation());
    }
    return S_OK;
}
