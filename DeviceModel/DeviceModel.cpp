/*
 * Builds, links and tears down the object that owns a device's parameter stores and services.
 * Initialize runs a fixed series of creation steps; each step receives raw pointers to what
 * earlier steps made, so the order of steps is the order of dependencies. Where two objects need
 * each other, the later step hands the back link to the earlier object. The HART class supplies
 * the hooks the steps call, then runs the initializers that declare parameters, commands, transfer
 * lists and menus. One state value (new, running, failed) decides whether a start-up does nothing,
 * begins at once or first clears the remains of a failed attempt.
 */
#include "DeviceModel/DeviceModel.h"

#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/hart/IdentificationService.h"
#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/services/DocumentationDocument.h"
#include "DeviceModel/services/DocumentationService.h"
#include "DeviceModel/services/ExportService.h"
#include "DeviceModel/services/OnlineConsistencyService.h"
#include "DeviceModel/services/PersistenceService.h"
#include "DeviceModel/services/TransferServices.h"
#include "DeviceModel/services/DirectoryHelper.h"
#include "DeviceModel/ui/LayoutBuilder.h"
#include "DeviceModel/ui/MenuBuilder.h"

#include "DeviceModel/hart/CommandSelector.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/hart/HartInitializers.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "dtm/IDTMNotification.h"
#include "foundation/Conversions.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/Persistence.h"

#include <windows.h>

// Finds the module through the address of this very function, so a DLL gets its own folder and not
// that of the process's executable. Returns an empty string when Windows can not name the module
// or the path holds no separator.
std::wstring GetDeviceModelModuleDirectory()
{
    // The unchanged-reference flag means the handle takes no count on the module, so there is
    // nothing to free here.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&GetDeviceModelModuleDirectory), &module))
        return std::wstring();
    // GetModuleFileNameW does not report the length it needs: a path that does not fit returns the
    // buffer size. A result below the size is therefore the only proof of a complete path. With
    // 260 characters and a path of 300, the first call returns 260, the buffer grows to 520, and
    // the second call returns 300 and ends the loop.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Keeps the separator: for C:\App\Model.dll the slash is at index 6, and the first 7
    // characters, C:\App\, are returned, so a file name can be appended directly.
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// ---- base ----

CDeviceModelBase::CDeviceModelBase()
    : m_commonServices(std::make_unique<CCommonServices>()), m_parameters(std::make_unique<CParameters>())
{
}

// The explicit release matters: members are destroyed in reverse order of declaration, which would
// free the two images before the stores that were given pointers to them.
CDeviceModelBase::~CDeviceModelBase()
{
    if (m_commonServices) LogInfo(L"Shutting down Device Model ...");
    ReleaseServices(true);
    // Every service above may log through the common services: they go last.
    m_commonServices.reset();
}

// Objects hold raw pointers to one another, so the order here is part of the contract. The
// download service goes before the online consistency service it was handed, and the communication
// service before the operations it was handed. Resetting an empty member does nothing, so this
// also works after a start-up that stopped halfway.
void CDeviceModelBase::ReleaseServices(bool withBundle)
{
    m_uiService.reset();
    m_uploadService.reset();
    m_downloadService.reset();
    m_identificationService.reset();
    m_documentationService.reset();
    m_persistenceService.reset();
    m_exportService.reset();
    m_auditTrailSink.reset();
    m_onlineConsistencyService.reset();
    m_observeService.reset();
    m_offlineStore.reset();
    m_onlineStore.reset();
    m_communicationService.reset();
    m_operations.reset();
    if (withBundle) m_baseLibraryInterfaces.reset();
    // The operations were built with a pointer to this environment, so it must outlive them.
    m_methodEnvironment.reset();
}

// Acts only in the failed state, so Initialize can call it on each start-up, and a second call
// after InitializeModel's own finds the state new and does nothing. The bundle is kept because a
// caller may already have set a new one for the next attempt.
void CDeviceModelBase::DiscardFailedStartUp()
{
    if (m_state != StateFailed) return;
    // What the failed attempt created goes first, so that nothing is registered or kept twice.
    ReleaseServices(false);
    // The old set was given raw pointers to the stores just freed, so it is replaced and not
    // reused.
    m_parameters = std::make_unique<CParameters>();
    m_offlineImage.Clear();
    m_onlineImage.Clear();
    m_state = StateNew;
}

// The assignment frees the previous bundle at once. Services keep pointers taken from it, so it
// must not be replaced while they are alive.
void CDeviceModelBase::SetBaseLibraryInterfaces(std::unique_ptr<CBaseLibraryInterfaces> interfaces)
{
    m_baseLibraryInterfaces = std::move(interfaces);
}

void CDeviceModelBase::LogInfo(const std::wstring& message)
{
    if (m_commonServices && m_commonServices->GetDeviceModelLogger())
        m_commonServices->GetDeviceModelLogger()->LogInfo(message, L"");
}

void CDeviceModelBase::LogNotCreated(const std::wstring& service)
{
    LogToDeviceModel(m_commonServices.get(), ModelLogWarning, service + L" is not created: this build has none.", L"");
}

// Best effort: without a bundle or a notification object nothing is sent. An exception raised
// while signalling is logged and swallowed, because callers are usually handling another error
// that must still reach their own caller.
void CDeviceModelBase::SignalError(const std::wstring& textKey)
{
    IDTMNotification* notification = m_baseLibraryInterfaces ? m_baseLibraryInterfaces->GetNotification() : nullptr;
    if (!notification) return;
    try {
        notification->SignalError(_bstr_t(DmLanguageText(textKey).c_str()));
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CDeviceModelBase::SignalError");
    }
}

void CDeviceModelBase::ReportFailure(const std::wstring& message, const std::wstring& errorText,
                                     const std::wstring& textKey)
{
    LogToDeviceModel(m_commonServices.get(), ModelLogError, message, errorText);
    SignalError(textKey);
}

void CDeviceModelBase::Initialize(IDTMBaseAccess* dtmBase, int32_t uiKind, const std::wstring& offlineObserverId,
                                  const std::wstring& onlineObserverId)
{
    if (m_state == StateRunning) {
        LogInfo(L"Device Model is already up and running; the second initialization changes nothing.");
        return;
    }
    // Comes after the running check and before the steps, so each attempt starts from empty
    // members.
    DiscardFailedStartUp();

    // Stored here because CreateCore attaches these observers to the two stores.
    m_offlineObserverId = offlineObserverId;
    m_onlineObserverId = onlineObserverId;
    // The two checks throw before the state is set to failed: no service exists yet, so a later
    // attempt has nothing to clear. They log, but do not signal the frame.
    if (!m_baseLibraryInterfaces) {
        LogInfo(L"Device Model can not be initialized because m_pBaseLibraryInterfaces is NULL!");
        throw CBaseException(KAVOR_LOCATION(L"CDeviceModelBase::Initialize"), ERR_NOT_SPECIFIED,
                             _bstr_t(L"m_pBaseLibraryInterfaces is NULL"));
    }
    if (!dtmBase) {
        LogInfo(L"Device Model can not be initialized because pDTMBase is NULL!");
        throw CBaseException(KAVOR_LOCATION(L"CDeviceModelBase::Initialize"), ERR_NOT_SPECIFIED,
                             _bstr_t(L"pDTMBase is NULL"));
    }

    // Set in advance so that an exception from any step leaves the model marked for clean-up.
    // IsRunning stays false until the steps are complete.
    m_state = StateFailed; // until the last step is done
    try {
        LogInfo(L"Initializing Device Model!");
        CreateCore();
        CreateCommunicationService();
        CreateIdentificationService();
        CreateFDTServices(dtmBase);
        CreateOperations();
        CreateExportService(dtmBase);
        CreateUIService(dtmBase, uiKind);
        RunInitializers(dtmBase);
        NotifyUpdaters();
        CreateWorkingBuffer();
        CreateOnlineConsistencyService();
        LogInfo(L"Device Model is up and running!");
    } catch (...) {
        // Services made before the failure are not freed here; they stay until the next start-up
        // or the destructor. A failure in the operations or export step has already been reported
        // with its own text key, so the frame receives two signals for it: the specific one, then
        // this general one.
        CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CDeviceModelBase::Initialize"));
        ReportFailure(L"Could not create Device Model", ToWString(error.GetMessage()), L"ERROR_CREATING_DEVICE_MODEL");
        throw error;
    }
    m_state = StateRunning;
}

// Creates both stores over the image members and enters them in the parameter set. It runs first
// because the later services take the parameter set.
void CDeviceModelBase::CreateCore()
{
    try {
        IUIManager* uiManager = m_baseLibraryInterfaces->GetUIManager();
        m_onlineStore =
            std::make_unique<CVirtualMemory>(&m_onlineImage, m_commonServices.get(), L"OnlineParameters", true);
        m_onlineStore->SetUIManager(uiManager);
        m_onlineStore->AddObserver(m_onlineObserverId);
        LogInfo(L"Diagnosis Parameters are up and running!");

        m_offlineStore =
            std::make_unique<CVirtualMemory>(&m_offlineImage, m_commonServices.get(), L"OfflineParameters", false);
        m_offlineStore->AddObserver(m_offlineObserverId);
        m_offlineStore->SetUIManager(uiManager);
        LogInfo(L"Configuration Parameters are up and running!");

        // The set receives plain pointers; ownership stays with the store members.
        m_parameters->AddVirtualMemory(m_onlineStore.get(), OnlineMemoryId);
        m_parameters->AddVirtualMemory(m_offlineStore.get(), OfflineMemoryId);
        // Leaves the online store as the selected one for the steps that follow.
        m_parameters->SelectVirtualMemory(OnlineMemoryId);
    }
    KAVOR_CATCH_RETHROW(L"CDeviceModelBase::CreateCore")
}

void CDeviceModelBase::CreateCommunicationService()
{
    try {
        Callback_CreateCommunicationService();
    }
    KAVOR_CATCH_RETHROW(L"CDeviceModelBase::CreateCommunicationService")
}

void CDeviceModelBase::CreateIdentificationService()
{
    try {
        Callback_CreateIdentificationService();
    }
    KAVOR_CATCH_RETHROW(L"CDeviceModelBase::CreateIdentificationService")
}

// Needs the communication and identification services, whose pointers go into the transfer
// environment. Either may be null if its hook created nothing. The documentation service is made
// here without a UI service, which does not exist yet and is linked in by CreateUIService.
void CDeviceModelBase::CreateFDTServices(IDTMBaseAccess* dtmBase)
{
    try {
        CBaseLibraryInterfaces& bundle = *m_baseLibraryInterfaces;
        CUpDownLoadEnvironment environment(m_communicationService.get(), m_parameters.get(), m_commonServices.get(),
                                           bundle.GetNotification(), m_identificationService.get(),
                                           bundle.GetDTMStatus(), bundle.GetPersistenceManager(),
                                           m_auditTrailSink.get(), bundle.GetContainerServices());
        Callback_CreateUpDownloadServices(environment);

        CObserveEnvironment observeEnvironment(m_parameters.get(), bundle.GetUIManager());
        Callback_CreateObserveService(observeEnvironment);

        m_documentationService = std::make_unique<CDocumentationService>(
            m_commonServices.get(), m_parameters.get(), dtmBase, bundle.GetDeviceType(), bundle.GetFunctionManager(),
            m_communicationService.get(), MakeDocumentationDocumentFactory());
        m_persistenceService = std::make_unique<CPersistenceService>(m_commonServices.get(), m_parameters.get(),
                                                                     bundle.GetNotification());
        LogInfo(L"FDT Services are up and running!");
    }
    KAVOR_CATCH_RETHROW(L"CDeviceModelBase::CreateFDTServices")
}

// The default creates neither service and only logs it, so both getters return null unless a
// derived class overrides this hook.
void CDeviceModelBase::Callback_CreateUpDownloadServices(CUpDownLoadEnvironment environment)
{
    (void)environment;
    LogNotCreated(L"Upload Service");
    LogNotCreated(L"Download Service");
}

void CDeviceModelBase::Callback_CreateObserveService(const CObserveEnvironment& environment)
{
    m_observeService = std::make_unique<CObserveService>(environment);
}

// Unlike most steps, this one reports its failure itself before throwing, so that the frame gets a
// text key naming the operations.
void CDeviceModelBase::CreateOperations()
{
    try {
        Callback_CreateOperations();
        // The environment is made before the operations that use it, so it can only be given them
        // afterwards. With the empty default hook there is no environment and the link is skipped.
        if (m_methodEnvironment) m_methodEnvironment->SetOperations(m_operations.get());
    } catch (...) {
        CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CDeviceModelBase::CreateOperations"));
        ReportFailure(L"Could not create operations", ToWString(error.GetMessage()), L"ERROR_CREATING_OPERATIONS");
        throw error;
    }
}

void CDeviceModelBase::CreateExportService(IDTMBaseAccess* dtmBase)
{
    try {
        Callback_CreateExportService(dtmBase);
    } catch (...) {
        CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CDeviceModelBase::CreateExportService"));
        ReportFailure(L"Could not create Export Service", ToWString(error.GetMessage()),
                      L"ERROR_CREATING_EXPORT_SERVICE");
        throw error;
    }
}

// An unknown kind is not a failure: with uiKind 2 neither branch matches, an error is logged, and
// start-up goes on with a null UI service. Later steps must cope with that.
void CDeviceModelBase::CreateUIService(IDTMBaseAccess* dtmBase, int32_t uiKind)
{
    try {
        if (uiKind == UIKindLayoutFile)
            m_uiService = std::make_unique<CUIService>(
                m_parameters.get(), m_communicationService.get(), m_commonServices.get(), m_documentationService.get(),
                nullptr, ToWString(CDirectoryHelper::GetAbsolutePath(_bstr_t(m_layoutFileName.c_str()))), dtmBase,
                m_operations.get());
        else if (uiKind == UIKindMenuBuilder)
            m_uiService = std::make_unique<CMenuBuilder>(m_parameters.get(), m_communicationService.get(),
                                                         m_commonServices.get(), m_documentationService.get(), nullptr,
                                                         dtmBase, m_operations.get());
        // Closes the circle with the documentation service: the UI service took it in its
        // constructor, so the reverse link can only be set now.
        if (auto* documentation = dynamic_cast<CDocumentationService*>(m_documentationService.get()))
            documentation->SetUIService(m_uiService.get());
        Callback_OnUIServiceCreated();
        if (m_uiService)
            LogInfo(L"UI Service is up and running!");
        else
            LogToDeviceModel(m_commonServices.get(), ModelLogError,
                             L"UI Service is not created: the UI kind " + std::to_wstring(uiKind) + L" is unknown.",
                             L"");
        // The method environment dates from the operations step, before there was a UI service, so
        // it learns of it here.
        if (m_methodEnvironment) m_methodEnvironment->SetUIService(m_uiService.get());
    }
    KAVOR_CATCH_RETHROW(L"CDeviceModelBase::CreateUIService")
}

void CDeviceModelBase::RunInitializers(IDTMBaseAccess* dtmBase)
{
    try {
        Callback_RunInitializers(dtmBase->GetDeviceType());
    }
    KAVOR_CATCH_RETHROW(L"CDeviceModelBase::RunInitializers")
}

// Runs after the initializers, so that the parameters and menus they declare exist. The menu
// builder passed on is null when there is no UI service or it does not implement IMenuBuilder.
void CDeviceModelBase::NotifyUpdaters()
{
    try {
        IMenuBuilder* menuBuilder = dynamic_cast<IMenuBuilder*>(m_uiService.get());
        m_offlineStore->NotifyUpdaters(menuBuilder);
        m_onlineStore->NotifyUpdaters(menuBuilder);
    }
    KAVOR_CATCH_RETHROW(L"CDeviceModelBase::NotifyUpdaters")
}

// Only the offline store is given a working buffer here, after the initializers have filled it.
void CDeviceModelBase::CreateWorkingBuffer()
{
    try {
        m_parameters->GetVirtualMemory(OfflineMemoryId)->GetBufferAdministration()->CreateWorkingBuffer();
    }
    KAVOR_CATCH_RETHROW(L"CDeviceModelBase::CreateWorkingBuffer")
}

// The last object created. The download service is several steps older, so it receives the pointer
// afterwards; without a matching download service the link is skipped.
void CDeviceModelBase::CreateOnlineConsistencyService()
{
    try {
        m_onlineConsistencyService = std::make_unique<COnlineConsistencyService>(
            m_communicationService.get(), m_onlineStore.get(), m_baseLibraryInterfaces.get());
        // A download that ends early leaves the device holding values the online store does not show.
        if (auto* download = dynamic_cast<CDownloadService*>(m_downloadService.get()))
            download->SetOnlineConsistencyService(m_onlineConsistencyService.get());
    }
    KAVOR_CATCH_RETHROW(L"CDeviceModelBase::CreateOnlineConsistencyService")
}

// ---- HART ----

CHARTDeviceModel::~CHARTDeviceModel() = default;

// A null dtmBase is tolerated while the bundle is built, since each value taken from it falls back
// to null; Initialize then rejects it with its own exception. The running check must come first,
// because replacing the bundle would free objects the running services still point to.
void CHARTDeviceModel::InitializeModel(IDTMBaseAccess* dtmBase, IHartAccess* hartAccess, int32_t uiKind,
                                       const std::wstring& offlineObserverId, const std::wstring& onlineObserverId)
{
    if (IsRunning()) {
        LogInfo(L"Device Model is already up and running; the second initialization changes nothing.");
        return;
    }
    // The services of a failed attempt may still use the bundle they were built with: they go before it.
    DiscardFailedStartUp();
    SetBaseLibraryInterfaces(std::make_unique<CHartBaseLibraryInterfaces>(
        hartAccess, dtmBase, dtmBase ? dtmBase->GetUIManager() : nullptr, GetDeviceModelModuleDirectory(),
        dtmBase ? dtmBase->GetDeviceType() : nullptr, dtmBase ? dtmBase->GetContainerServices() : nullptr,
        dtmBase ? dtmBase->GetFunctionManager() : nullptr, dtmBase ? dtmBase->GetDTMStatus() : nullptr,
        dtmBase ? dtmBase->GetPersistenceManager() : nullptr));
    Initialize(dtmBase, uiKind, offlineObserverId, onlineObserverId);
}

// Asks the object itself at run time whether it also has the command-based face. A service without
// it, or no service at all, gives null, and the callers here test for that.
ICommandBasedCommunication* CHARTDeviceModel::GetCommandBasedCommunication()
{
    return dynamic_cast<ICommandBasedCommunication*>(m_communicationService.get());
}

// The service is fully set up in a local pointer and moved into the member last, so an exception
// on the way leaves the member empty.
void CHARTDeviceModel::Callback_CreateCommunicationService()
{
    CBaseLibraryInterfaces* bundle = m_baseLibraryInterfaces.get();
    IDTMNotification* notification = bundle ? bundle->GetNotification() : nullptr;
    IUIManager* uiManager = bundle ? bundle->GetUIManager() : nullptr;
    // The frame's user dialog is not part of this build: response-code boxes are not shown.
    auto communication = std::make_unique<CHARTCommunicationService>(m_parameters.get(), notification, nullptr,
                                                                     m_commonServices.get(), uiManager);
    communication->SetBaseLibraryInterfaces(bundle);
    m_communicationService = std::move(communication);
    LogInfo(L"Communication is up and running!");
}

// Relies on the communication and identification services already existing, because the method
// environment takes their pointers.
void CHARTDeviceModel::Callback_CreateOperations()
{
    auto environment = std::make_unique<CHARTMethodEnvironment>(
        m_baseLibraryInterfaces.get(), m_parameters.get(), m_communicationService.get(), m_commonServices.get(),
        m_identificationService.get());
    // Moving the unique_ptr changes only the owner, not the object's address, so this pointer
    // stays valid for the lines below. Once the member owns the environment, a failure in a later
    // line does not leak it.
    CMethodEnvironment* methodEnvironment = environment.get();
    m_methodEnvironment = std::move(environment);
    m_operations = std::make_unique<COperations>(methodEnvironment);
    // The device methods exist before the first parameter is declared.
    CMethodInitializerCustom(methodEnvironment).Initialize();
    // The communication service was made before the operations, so it is given them here.
    if (auto* communication = dynamic_cast<CCommunicationService*>(m_communicationService.get()))
        communication->SetOperations(m_operations.get());
    LogInfo(L"Method Layer is up and ready!");
}

// A bundle of another type carries no HART access: the hook then returns without creating a
// service, and the transfer environment and the method environment get a null pointer.
void CHARTDeviceModel::Callback_CreateIdentificationService()
{
    auto* bundle = dynamic_cast<CHartBaseLibraryInterfaces*>(m_baseLibraryInterfaces.get());
    if (!bundle) return;
    m_identificationService = std::make_unique<CHARTIdentificationService>(bundle->GetHartAccess());
}

// Export needs the command-based face; without it the step ends quietly and GetExportService
// returns null.
void CHARTDeviceModel::Callback_CreateExportService(IDTMBaseAccess* dtmBase)
{
    if (!GetCommandBasedCommunication()) return;
    m_exportService = std::make_unique<CHARTExportService>(m_commonServices.get(), m_parameters.get(),
                                                           m_auditTrailSink.get(), dtmBase, 0,
                                                           GetCommandBasedCommunication());
}

// Both services are built from the same environment, so upload and download work on the same
// parameter set and communication service.
void CHARTDeviceModel::Callback_CreateUpDownloadServices(CUpDownLoadEnvironment environment)
{
    m_uploadService = std::make_unique<CHartUploadService>(environment);
    m_downloadService = std::make_unique<CHARTDownloadService>(environment);
}

// Runs the device description: parameters first, online then offline, then commands, transfer
// lists, menus and finally the model's services. Commands, lists and menus are skipped when the
// object they would fill is absent, and start-up still succeeds.
void CHARTDeviceModel::Callback_RunInitializers(CDeviceType* deviceType)
{
    (void)deviceType;
    try {
        IOperations* operations = m_operations.get();
        // Each store gets its own initializer of the same class, so both are filled by the same
        // declarations.
        CHARTParameterInitializer onlineParameters(m_onlineStore.get(), m_commonServices.get(), operations);
        CHARTParameterInitializer offlineParameters(m_offlineStore.get(), nullptr, operations);
        std::unique_ptr<CCommunicationServiceInitializer> lists;
        // The lists need both services; if either is missing, neither is filled.
        if (m_uploadService && m_downloadService)
            lists = std::make_unique<CCommunicationServiceInitializer>(m_uploadService.get(), m_downloadService.get());
        std::unique_ptr<CCommandInitializerCustom> commands;
        if (ICommandBasedCommunication* communication = GetCommandBasedCommunication())
            commands = std::make_unique<CCommandInitializerCustom>(communication->GetCommandAssembler(),
                                                                   communication->GetCommandSelector());

        onlineParameters.Initialize();
        offlineParameters.Initialize();
        if (commands)
            commands->Initialize();
        else
            LogInfo(L"No HART commands are declared: there is no command-based communication service.");
        if (lists)
            lists->Initialize();
        else
            LogInfo(L"No transfer lists are filled: there is no upload or download service.");
        // Applies only when the UI service is also a menu builder; a null service fails the cast
        // in the same way.
        if (auto* menus = dynamic_cast<IMenuBuilder*>(m_uiService.get())) CMenuInitializerCustom(menus).Initialize();

        std::unique_ptr<CDeviceModelServicesInitializer> services =
            std::make_unique<CDeviceModelServicesInitializer>(this);
        // The member only lends out the local object while Initialize runs. It is cleared on both
        // the normal and the failing path, because the object is destroyed on leaving this block
        // and the pointer would otherwise dangle.
        m_servicesInitializer = services.get();
        try {
            services->Initialize();
        } catch (...) {
            m_servicesInitializer = nullptr;
            // Passes the original exception on unchanged to the outer handler.
            throw;
        }
        m_servicesInitializer = nullptr;
    }
    KAVOR_CATCH_RETHROW(L"CHARTDeviceModel::Callback_RunInitializers")
}
