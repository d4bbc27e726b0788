#pragma once
// The implementation object of the generic DTM layer: owns the layer's members (persistence manager,
// device type, parameter document, function manager, state machine, user-interface manager, user
// information, linked-DTM list, online-state observer), keeps the frame's container and communication
// interfaces in the global interface table, and is the DTM's status, notification, container-services and
// frame-interface face. CDTMBase creates one in its Initialize and deletes it after Terminate.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include <comutil.h>

#include "comkit/ComPtr.h"
#include "dtm/core/DTMStateMachine.h"
#include "dtm/documents/DeviceType.h"
#include "dtm/functions/FunctionManager.h"
#include "dtm/IContainerServices.h"
#include "dtm/IDTMNotification.h"
#include "dtm/IDTMStatus.h"
#include "dtm/IFdtInterfaceAccess.h"
#include "dtm/IInternalPersistenceAdapter.h"
#include "dtm/core/OnlineStateObserver.h"
#include "dtm/persistence/PersistenceManager.h"
#include "dtm/functions/UIManager.h"
#include "foundation/AutoLock.h"

class IDTMBaseCallback;
class IDTMBaseCustomization;
class CMessageDecoupler;
class CUserInfo;
class CDTMParameterDocumentImpl;
class CLinkedDTMListImpl;
class CFdtVersionExtenderBase;
struct IDispatch;

// Deletes the members whose classes the implementation object knows only by name (their construction and
// the calls into them live in DTMBaseImplMembers.cpp).
struct CDTMBaseImplMemberDeleter {
    void operator()(CDTMParameterDocumentImpl* document) const;
    void operator()(CUserInfo* userInfo) const;
    void operator()(CLinkedDTMListImpl* list) const;
};

// The persistence manager's view of the DTM's device type and status values.
class CInternalPersistenceAdapter : public IInternalPersistenceAdapter {
public:
    CInternalPersistenceAdapter();
    ~CInternalPersistenceAdapter() override;
    // Keeps both pointers (not owned).
    void Initialize(IDTMStatus* status, CDeviceType* deviceType);

    bool IsModified() override;
    void SetModified() override;
    void ResetModified() override;
    _bstr_t GetDeviceTypeXML() override;
    std::int32_t GetDataSetState() override;
    bool GetIsModifiedInDevice() override;
    void SetIsModifiedInDevice(bool modified) override;
    void SetDataSetState(std::int32_t dataSetState) override;
    void SetDeviceType(CDeviceType& deviceType) override;
    bool IsDeviceTypeEmpty() override;

private:
    IDTMStatus* m_status;
    CDeviceType* m_deviceType;
    std::atomic<bool> m_modified;
};

class CDTMBaseImpl : public IDTMNotification,
                     public IContainerServices,
                     public IFdtInterfaceAccess,
                     public IDTMStatus {
public:
    // The call that a deferred CloseActiveXRequest hands to the decoupler (its argument: the invoke id).
    static const UINT kDeferredCloseActiveXRequest = 1;

    CDTMBaseImpl();
    ~CDTMBaseImpl() override;

    // Called once on the thread that created the DTM object. Registers the frame-side satellite library
    // when needed (534 when that fails) and sets up every member; an exception leaves the remaining steps
    // undone.
    void Initialize(IDTMBaseCallback* callback, IDTMBaseCustomization* customization, HINSTANCE module,
                    CMessageDecoupler* decoupler);
    void Terminate();

    // Registers the satellite library CorlaneSatellite_01.dll (system folder, else beside the module) when
    // its channel collection class cannot be created; 534 when the registration fails. A null module
    // handle skips everything.
    void SelfRegistration(HINSTANCE module);

    // Members, owned by this object.
    CUIManager& GetUIManager() { return m_uiManager; }
    CFunctionManagerImpl& GetFunctionManager() { return m_functionManager; }
    CDTMParameterDocumentImpl& GetParameterDocument() { return *m_parameterDocument; }
    CDTMStateMachine& GetStateMachine() { return m_stateMachine; }
    CPersistenceManager& GetPersistenceManager() { return m_persistenceManager; }
    CDeviceType& GetDeviceType() { return m_deviceType; }
    CUserInfo& GetUserInfo() { return *m_userInfo; }
    CLinkedDTMListImpl& GetLinkedDTMList() { return *m_linkedDTMs; }
    // The current extender (null before Initialize); valid until the next SetFdtVersion.
    CFdtVersionExtenderBase* GetFdtVersionExtender();
    // A new reference to the channel collection, or null.
    IUnknown* GetChannelCollection();
    _bstr_t GetSchemaPath();

    void SetSystemTag(const _bstr_t& systemTag);
    void SetLanguage(const _bstr_t& language);
    // Keeps the container in the global interface table (548 when refused) and asks it for the schema
    // folder; null only revokes. The reference passed in is released.
    void SetContainer(IFdtContainer* container);
    void SetCommunication(IFdtCommunication* communication);
    void SetUserInfo(const _bstr_t& userInformation);
    void SetDeviceType(CDeviceType& deviceType);
    // 0 FDT 1.2, 1 FDT 1.2.1; any other value falls back to FDT 1.2 with a warning.
    void SetFdtVersion(std::int32_t version);

    // The channel collection of the satellite library. channel: the channel's IFdtChannel (or any face).
    void AddChannel(const _bstr_t& name, IUnknown* channel);
    void ClearChannels();
    // The channel (its IFdtChannel as IDispatch, new reference); 582 when the collection does not know it,
    // COM error E_POINTER without a collection.
    IDispatch* FindChannelByName(const _bstr_t& name);

    // IDTMNotification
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
    // The same signal, whose carrier (the frame's events interface) goes to the caller instead of being released
    // here: see CDTMBase's twin.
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

    // IContainerServices
    bool OpenActiveXRequest(const _bstr_t& functionCall) override;
    bool CloseActiveXRequest(const _bstr_t& invokeId, bool deferred) override;
    bool LockDataSet() override;
    bool UnlockDataSet() override;
    IUnknown* GetDTMForSystemTag(const _bstr_t& systemTag) override;
    bool ReleaseDTMForSystemTag(const _bstr_t& systemTag) override;
    bool IsProtocolRequired(const _bstr_t& childSystemTag, const _bstr_t& protocolId) override;
    void GetLinkedDTMs(const _bstr_t& first, const _bstr_t& second, std::list<_bstr_t>& systemTags) override;
    _bstr_t UserDialog(const _bstr_t& userMessageDocument) override;
    IFdtContainer* GetContainer() override;
    void GetChildren(const _bstr_t& channelName, std::list<_bstr_t>& systemTags) override;
    void DeleteChild(const _bstr_t& channelName, const _bstr_t& childSystemTag) override;
    _bstr_t CreateChild(const _bstr_t& channelName, const _bstr_t& childType) override;

    // IFdtInterfaceAccess (any thread)
    IFdtCommunication* GetFdtCommunication() override;
    IDtmEvents* GetDtmEvents() override;
    IDtmEvents2* GetDtmEvents2() override;
    IDtmScanEvents* GetScanResponseInterface() override;
    IDtmAuditTrailEvents* GetDtmAuditTrailEvents() override;

    // IDTMStatus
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

    CDTMBaseImpl(const CDTMBaseImpl&) = delete;
    CDTMBaseImpl& operator=(const CDTMBaseImpl&) = delete;

private:
    template <class T>
    T* QueryContainer(REFIID iid);
    void NotifyControls(const _bstr_t& notice);
    void SignalFinished(bool upload, _bstr_t invokeId, bool success);
    // The frame's explorer-view request 1, 2 or 3, then the explorer-view control hears the second text.
    void SignalExplorerView(int request, _bstr_t first, _bstr_t second);
    IDispatch* FindChannelPath(const _bstr_t& channelName, _bstr_t& path);
    std::shared_ptr<CFdtVersionExtenderBase> Extender();

    std::atomic<DWORD> m_containerCookie;
    std::atomic<DWORD> m_communicationCookie;
    CPersistenceManager m_persistenceManager;
    CInternalPersistenceAdapter m_persistenceAdapter;
    CDeviceType m_deviceType;
    std::unique_ptr<CDTMParameterDocumentImpl, CDTMBaseImplMemberDeleter> m_parameterDocument;
    CFunctionManagerImpl m_functionManager;
    CDTMStateMachine m_stateMachine;
    _bstr_t m_systemTag;
    std::atomic<bool> m_privateDialogEnabled;
    CUIManager m_uiManager;
    std::unique_ptr<CUserInfo, CDTMBaseImplMemberDeleter> m_userInfo;
    comkit::ComPtr<IUnknown> m_channelCollection;
    std::atomic<bool> m_busy;
    IDTMBaseCallback* m_callback;
    IDTMBaseCustomization* m_customization;
    std::unique_ptr<CLinkedDTMListImpl, CDTMBaseImplMemberDeleter> m_linkedDTMs;
    _bstr_t m_schemaPath;
    std::int32_t m_dataSetState;
    std::atomic<bool> m_isCommunicating;
    // Replaced by SetFdtVersion while other threads may still ask it: readers take their own share.
    std::shared_ptr<CFdtVersionExtenderBase> m_extender;
    _bstr_t m_statusText;
    bool m_modifiedInDevice;
    COnlineStateObserver m_onlineStateObserver;
    _bstr_t m_language;
    CMessageDecoupler* m_decoupler;
    Threading::CCriticalSection m_section;
    std::atomic<std::uint32_t> m_lastCommunicationNotice;
};
