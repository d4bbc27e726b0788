// The device model: the object through which the device DTM core reaches everything it knows about the device.
// CDeviceModelBase owns the stores and services and starts them in a fixed order through overridable creation
// hooks; CHARTDeviceModel fills the hooks with the HART classes and runs the device description.
//
// Start-up runs once, on the frame's thread that sets the device type. A second start-up of a running model
// changes nothing; a start-up after a failed one first releases what the failed attempt made. The getters take
// no lock: the members do not change while the model runs.
#pragma once

#include "DeviceModel/BaseLibraryInterfaces.h"
#include "DeviceModel/parameters/BinaryBuffer.h"
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/CommunicationInterfaces.h"
#include "DeviceModel/DeviceModelServices.h"
#include "DeviceModel/services/ObserveService.h"
#include "DeviceModel/methods/Operations.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/services/TransferEnvironments.h"

#include <cstdint>
#include <memory>
#include <string>

class CDeviceType;
class IInitializer;
class IPersistence;

class IDeviceModel {
public:
    virtual ~IDeviceModel() = default;
    virtual CParameters* GetParameters() = 0;
    virtual ICommunication* GetCommunicationService() = 0;
    virtual IUIService* GetUIService() = 0;
    virtual IUploadService* GetUploadService() = 0;
    virtual IObserveService* GetObserveService() = 0;
    virtual IDownloadService* GetDownloadService() = 0;
    virtual IDocumentationService* GetDocumentationService() = 0;
    virtual IAuditTrailSink* GetAuditTrailSink() = 0;
    virtual IIdentificationService* GetIdentificationService() = 0;
    virtual IPersistence* GetPersistenceService() = 0;
    virtual IExportService* GetExportService() = 0;
    virtual IOperations* GetOperations() = 0;
    virtual IOnlineConsistencyService* GetOnlineConsistencyService() = 0;
    virtual ICommonServices* GetCommonServices() = 0;
};

enum EUIKind : int32_t { UIKindLayoutFile = 0, UIKindMenuBuilder = 1 };

class CDeviceModelBase : public IDeviceModel {
public:
    CDeviceModelBase();
    CDeviceModelBase(const CDeviceModelBase&) = delete;
    CDeviceModelBase& operator=(const CDeviceModelBase&) = delete;
    ~CDeviceModelBase() override;

    CParameters* GetParameters() override { return m_parameters.get(); }
    ICommunication* GetCommunicationService() override { return m_communicationService.get(); }
    IUIService* GetUIService() override { return m_uiService.get(); }
    IUploadService* GetUploadService() override { return m_uploadService.get(); }
    IObserveService* GetObserveService() override { return m_observeService.get(); }
    IDownloadService* GetDownloadService() override { return m_downloadService.get(); }
    IDocumentationService* GetDocumentationService() override { return m_documentationService.get(); }
    IAuditTrailSink* GetAuditTrailSink() override { return m_auditTrailSink.get(); }
    IIdentificationService* GetIdentificationService() override { return m_identificationService.get(); }
    IPersistence* GetPersistenceService() override { return m_persistenceService.get(); }
    IExportService* GetExportService() override { return m_exportService.get(); }
    IOperations* GetOperations() override { return m_operations.get(); }
    IOnlineConsistencyService* GetOnlineConsistencyService() override { return m_onlineConsistencyService.get(); }
    ICommonServices* GetCommonServices() override { return m_commonServices.get(); }

    // The start-up. Every failure leaves by CBaseException; a failure after the first checks is also logged and
    // reported to the frame ("ERROR_CREATING_DEVICE_MODEL").
    virtual void Initialize(IDTMBaseAccess* dtmBase, int32_t uiKind, const std::wstring& offlineObserverId,
                            const std::wstring& onlineObserverId);
    virtual void Callback_CreateCommunicationService() = 0;
    virtual void Callback_CreateOperations() {}
    virtual void Callback_CreateIdentificationService() = 0;
    virtual void Callback_CreateExportService(IDTMBaseAccess* dtmBase) = 0;
    virtual void Callback_OnUIServiceCreated() {}
    virtual void Callback_CreateUpDownloadServices(CUpDownLoadEnvironment environment);
    virtual void Callback_RunInitializers(CDeviceType*) {}
    virtual void Callback_CreateObserveService(const CObserveEnvironment& environment);

    // Takes the bundle over (replacing one held so far). Set before Initialize.
    void SetBaseLibraryInterfaces(std::unique_ptr<CBaseLibraryInterfaces> interfaces);
    CBaseLibraryInterfaces* GetBaseLibraryInterfaces() { return m_baseLibraryInterfaces.get(); }
    IVirtualMemory* GetOfflineStore() { return m_offlineStore.get(); }
    IVirtualMemory* GetOnlineStore() { return m_onlineStore.get(); }
    IMethodEnvironment* GetMethodEnvironment() { return m_methodEnvironment.get(); }
    // The layout file of the layout-file UI service (kind 0): a relative name is taken from the module's folder.
    // Set before Initialize.
    void SetLayoutFileName(const std::wstring& name) { m_layoutFileName = name; }
    const std::wstring& GetLayoutFileName() const { return m_layoutFileName; }
    bool IsRunning() const { return m_state == StateRunning; }

protected:
    enum EState { StateNew, StateRunning, StateFailed };

    void LogInfo(const std::wstring& message);
    // A step whose service class is not part of this build creates nothing and says so.
    void LogNotCreated(const std::wstring& service);
    // Logs (level 0) and reports a failed step to the frame: the message, the error text and the text key.
    void ReportFailure(const std::wstring& message, const std::wstring& errorText, const std::wstring& textKey);
    void SignalError(const std::wstring& textKey);

    void CreateCore();
    void CreateCommunicationService();
    void CreateIdentificationService();
    void CreateFDTServices(IDTMBaseAccess* dtmBase);
    void CreateOperations();
    void CreateExportService(IDTMBaseAccess* dtmBase);
    void CreateUIService(IDTMBaseAccess* dtmBase, int32_t uiKind);
    void RunInitializers(IDTMBaseAccess* dtmBase);
    void NotifyUpdaters();
    void CreateWorkingBuffer();
    void CreateOnlineConsistencyService();
    // After a failed start-up: frees what it created and starts over with an empty store set and images.
    void DiscardFailedStartUp();
    // Frees the services in their order (the bundle only when asked); the common services stay.
    void ReleaseServices(bool withBundle);

    std::unique_ptr<IVirtualMemory> m_offlineStore;
    std::unique_ptr<IVirtualMemory> m_onlineStore;
    CBinaryBuffer m_offlineImage;
    CBinaryBuffer m_onlineImage;
    std::unique_ptr<ICommunication> m_communicationService;
    std::unique_ptr<IUIService> m_uiService;
    std::unique_ptr<IUploadService> m_uploadService;
    std::unique_ptr<IDownloadService> m_downloadService;
    std::unique_ptr<IObserveService> m_observeService;
    std::unique_ptr<IOnlineConsistencyService> m_onlineConsistencyService;
    std::unique_ptr<ICommonServices> m_commonServices;
    std::unique_ptr<IDocumentationService> m_documentationService;
    std::unique_ptr<IAuditTrailSink> m_auditTrailSink;
    std::unique_ptr<IIdentificationService> m_identificationService;
    // A fresh store set after a failed start-up: it never keeps stores of an earlier attempt.
    std::unique_ptr<CParameters> m_parameters;
    std::unique_ptr<IPersistence> m_persistenceService;
    std::unique_ptr<IExportService> m_exportService;
    std::unique_ptr<CBaseLibraryInterfaces> m_baseLibraryInterfaces;
    std::unique_ptr<IOperations> m_operations;
    std::unique_ptr<IMethodEnvironment> m_methodEnvironment;
    IInitializer* m_servicesInitializer = nullptr;
    std::wstring m_layoutFileName;
    std::wstring m_offlineObserverId;
    std::wstring m_onlineObserverId;
    EState m_state = StateNew;
};

class CHARTDeviceModel : public CDeviceModelBase {
public:
    ~CHARTDeviceModel() override;

    // Builds the HART bundle from the DTM base and starts the model.
    void InitializeModel(IDTMBaseAccess* dtmBase, IHartAccess* hartAccess, int32_t uiKind,
                         const std::wstring& offlineObserverId, const std::wstring& onlineObserverId);

    void Callback_CreateCommunicationService() override;
    void Callback_CreateOperations() override;
    void Callback_CreateIdentificationService() override;
    void Callback_CreateExportService(IDTMBaseAccess* dtmBase) override;
    void Callback_CreateUpDownloadServices(CUpDownLoadEnvironment environment) override;
    void Callback_RunInitializers(CDeviceType* deviceType) override;

    // The command-based face of the communication service, or null.
    ICommandBasedCommunication* GetCommandBasedCommunication();
};

// The folder of the module that holds this code, with a trailing backslash.
std::wstring GetDeviceModelModuleDirectory();
