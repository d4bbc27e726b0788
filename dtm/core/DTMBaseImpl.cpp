/*
 * Links a DTM to the FDT frame application that hosts it: frame interfaces are stored as cookies,
 * fetched again for a call and released afterwards. Initialize wires the helper objects
 * (persistence, functions, user interface, online state) to this object, which they call back
 * through its interfaces, and Terminate undoes the module-wide part of that. Container services
 * and topology calls first pass VerifyCondition, which throws when the version extender forbids
 * the call, while notifications go straight to the frame and log their failures. Status setters
 * compare the old and new value and tell the controls about a change. Changes of the data set also
 * mark the persistence adapter as modified, so that they count as unsaved.
 */
#include "dtm/core/DTMBaseImpl.h"

#include <string>
#include <vector>

#include "comkit/ComPtr.h"
#include "corlane_satellite.h"
#include "corlane_services.h"
#include "dtm/core/DTMBaseImplMembers.h"
#include "dtm/IDTMBaseCallback.h"
#include "dtm/IDTMBaseCustomization.h"
#include "fdt100.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/FdtEnumTexts.h"
#include "foundation/GIT.h"
#include "foundation/LanguageSupport.h"
#include "foundation/Logger.h"
#include "dtm/core/MessageDecoupler.h"
#include "foundation/PathUtilities.h"
#include "foundation/StringUtilities.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

// Shared by every DTM object of the module.
std::atomic<long> g_initializationCount(0);
// DTMs borrowed by GetDTMForSystemTag minus those given back by ReleaseDTMForSystemTag. The
// balance covers all DTM objects together, so the warning in Terminate can also stem from a loan
// that another object still holds.
std::atomic<long> g_systemTagBalance(0);

// Libraries that SelfRegistration registers when the channel collection class cannot be created.
// Each name is looked up in the system folder first and then beside the module.
const wchar_t* const kSatelliteLibraries[] = {L"CorlaneSatellite_01.dll"};

// The empty topology-scan document that an FDT 1.2 frame without the scan-response interface receives.
const wchar_t kEmptyTopologyScan[] =
    L"<?xml version='1.0'?>\t\t\t\t\t\t\t\t<TopologyScan xmlns='x-schema:DTMTopologyScanSchema.xml' "
    L"xmlns:dtmInfo='x-schema:DTMInformationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml' >"
    L"\t\t\t\t\t\t\t\t</TopologyScan>";

// Name under which SignalExplorerView addresses the control it informs after a request to the
// frame.
const wchar_t kExplorerViewControl[] = L"Morvasti.ExplorerView";

// A BSTR argument: the text, or a null BSTR when the wrapper holds none.
BSTR Arg(const _bstr_t& text) { return const_cast<BSTR>(static_cast<const wchar_t*>(text)); }

// A text the frame hands out: freed when the holder goes, whatever path is taken.
class FrameText {
public:
    // Starts without a text, which the destructor and Take both accept as it is.
    FrameText() : m_text(nullptr) {}
    // SysFreeString ignores a null pointer, so a holder that was never filled or was emptied by
    // Take needs no test here.
    ~FrameText() { SysFreeString(m_text); }
    // Gives the address for an out parameter. An earlier text is freed first, because the callee
    // overwrites the pointer without looking at it and the old text would leak.
    BSTR* Out()
    {
        SysFreeString(m_text);
        m_text = nullptr;
        return &m_text;
    }
    // The text taken over by a wrapper (empty wrapper for a null text).
    _bstr_t Take()
    {
        // The member is cleared before the wrapper takes the text, so the destructor does not free
        // it a second time. The false in the wrapper's constructor means that it adopts the BSTR
        // instead of copying it.
        BSTR text = m_text;
        m_text = nullptr;
        return text != nullptr ? _bstr_t(text, false) : _bstr_t(L"");
    }
    // A copy would hold the same BSTR and both destructors would free it.
    FrameText(const FrameText&) = delete;
    FrameText& operator=(const FrameText&) = delete;

private:
    BSTR m_text;
};

// COM's VARIANT_TRUE is -1 and not 1, so a plain cast from bool would give a value that fails the
// comparisons with VARIANT_TRUE used throughout this code.
VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// Used mainly to log an HRESULT, which therefore shows up as a signed number: E_FAIL (0x80004005)
// reads -2147467259 in the log.
_bstr_t Decimal(long value) { return CConversions::long_to_string(value); }

}  // namespace

// CInternalPersistenceAdapter ---------------------------------------------------------------------------------------

CInternalPersistenceAdapter::CInternalPersistenceAdapter() : m_status(nullptr), m_deviceType(nullptr), m_modified(true)
{
}

// Nothing is freed here: the status and the device type belong to whoever called Initialize.
CInternalPersistenceAdapter::~CInternalPersistenceAdapter() {}

// Stores borrowed pointers, so both objects must outlive the adapter. CDTMBaseImpl passes itself
// and its own m_deviceType member, and the adapter is a member of the same object.
void CInternalPersistenceAdapter::Initialize(IDTMStatus* status, CDeviceType* deviceType)
{
    m_status = status;
    m_deviceType = deviceType;
}

// There are two sources of change: the flag kept here, which starts as true so that a new data set
// counts as unsaved, and the device type's own flag.
bool CInternalPersistenceAdapter::IsModified()
{
    return m_modified || (m_deviceType != nullptr && m_deviceType->IsModified());
}

// CDTMBaseImpl calls this after a change of the data-set state or of the modified-in-device flag,
// neither of which the device type's own flag covers.
void CInternalPersistenceAdapter::SetModified() { m_modified = true; }

// Both sources have to be cleared together. Clearing the local flag alone would leave IsModified
// true for as long as the device type reports a change.
void CInternalPersistenceAdapter::ResetModified()
{
    m_modified = false;
    if (m_deviceType != nullptr)
        m_deviceType->ResetModified();
}

// Throws ERR_NOT_INITIALIZED before Initialize, since an empty text could be mistaken for a stored
// device type.
_bstr_t CInternalPersistenceAdapter::GetDeviceTypeXML()
{
    if (m_deviceType == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CInternalPersistenceAdapter::GetDeviceTypeXML"), ERR_NOT_INITIALIZED, L"");
    return m_deviceType->WriteToXML();
}

// This and the next three methods forward to the status object and need Initialize to have run, as
// m_status is null until then.
std::int32_t CInternalPersistenceAdapter::GetDataSetState() { return m_status->GetDataSetState(); }

bool CInternalPersistenceAdapter::GetIsModifiedInDevice() { return m_status->GetIsModifiedInDevice(); }

void CInternalPersistenceAdapter::SetIsModifiedInDevice(bool modified) { m_status->SetIsModifiedInDevice(modified); }

// When the value changes, the status object calls SetModified on this adapter in turn. That only
// sets a flag, so the round trip ends there.
void CInternalPersistenceAdapter::SetDataSetState(std::int32_t dataSetState) { m_status->SetDataSetState(dataSetState); }

// Copies the content into the device type the adapter points to and does not replace the pointer,
// so the owner sees the new data in its own member. Before Initialize the call has no effect.
void CInternalPersistenceAdapter::SetDeviceType(CDeviceType& deviceType)
{
    if (m_deviceType != nullptr)
        deviceType.CopyTo(*m_deviceType);
}

// A missing device type counts as empty, so the question can be asked before Initialize.
bool CInternalPersistenceAdapter::IsDeviceTypeEmpty() { return m_deviceType == nullptr || m_deviceType->IsEmpty(); }

// Construction, initialisation and end ------------------------------------------------------------------------------

CDTMBaseImpl::CDTMBaseImpl()
    : m_containerCookie(0),
      m_communicationCookie(0),
      m_parameterDocument(NewParameterDocument()),
      m_privateDialogEnabled(false),
      m_userInfo(NewUserInfo()),
      m_busy(false),
      m_callback(nullptr),
      m_customization(nullptr),
      m_linkedDTMs(NewLinkedDTMList()),
      m_schemaPath(L""),
      m_dataSetState(0),
      m_isCommunicating(false),
      m_statusText(L""),
      m_modifiedInDevice(false),
      m_decoupler(nullptr),
      m_lastCommunicationNotice(0)
{
}

// The extender was created with a pointer to this object. It is dropped through the atomic store,
// like each other write to m_extender, because Extender reads it with an atomic load.
CDTMBaseImpl::~CDTMBaseImpl()
{
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::~CDTMBaseImpl"), L"", L"");
    std::atomic_store(&m_extender, std::shared_ptr<CFdtVersionExtenderBase>());
}

// Must run before the DTM is used and be paired with one Terminate, which lowers the module-wide
// count raised here. The callback, customization and decoupler are stored as plain pointers.
// Callback and decoupler may be null as far as this class is concerned: the methods that use them
// test for it.
void CDTMBaseImpl::Initialize(IDTMBaseCallback* callback, IDTMBaseCustomization* customization, HINSTANCE module,
                              CMessageDecoupler* decoupler)
{
    ++g_initializationCount;
    m_decoupler = decoupler;
    m_customization = customization;
    m_callback = callback;
    AttachLinkedDTMList(m_linkedDTMs.get(), this);
    // Comes before the request for a channel collection, so that the collection class is
    // registered by the time a customization may want to create one. It throws when registration
    // fails.
    SelfRegistration(module);
    // Without a customization there is no channel collection: AddChannel and ClearChannels then do
    // nothing, and FindChannelByName raises an error.
    if (m_customization != nullptr) {
        IUnknown* collection = nullptr;
        m_customization->OnCreateChannelCollection(&collection);
        m_channelCollection = nullptr;
        // Attach takes over the reference that the customization hands out, without adding another
        // one. The pointer stays null when no collection was delivered.
        m_channelCollection.Attach(collection);
    }
    CStateTracker* tracker = m_stateMachine.GetStateTracker();
    // The adapter gets its status and device type first, because the persistence manager receives
    // the adapter in the next call.
    m_persistenceAdapter.Initialize(this, &m_deviceType);
    // The same object is passed once for each interface the manager needs, so what looks like a
    // repeated argument is a different interface of this DTM.
    m_persistenceManager.Initialize(this, this, this, m_callback, &m_persistenceAdapter);
    InitializeParameterDocument(m_parameterDocument.get(), m_callback);
    m_functionManager.Initialize(this, this, &m_uiManager, m_callback);
    m_uiManager.Initialize(this, this);
    m_onlineStateObserver.Initialize(tracker, this, this, &m_uiManager);
    // Version 0 stands for FDT 1.2 and is the starting assumption. SetFdtVersion swaps the
    // extender once the version of the frame is known.
    std::atomic_store(&m_extender, MakeFdtVersionExtender(0, this));
}

// The order matters: the observer stops first, then the data-set lock is returned, then the
// container is given up. UnlockDataSet reaches the frame through the container, so it could no
// longer succeed after SetContainer(nullptr).
void CDTMBaseImpl::Terminate()
{
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::Terminate"), L"", L"");
    m_onlineStateObserver.Terminate();
    // A data-set lock that the frame still holds for this DTM is given back while the container is known.
    m_persistenceManager.ReleaseHeldLock();
    SetContainer(nullptr);
    // Removed after the observer has ended and the container is gone, so that later state changes
    // no longer fire triggers into this object.
    m_stateMachine.GetStateTracker()->RemoveAllTriggers();
    long count = g_initializationCount.load();
    bool released = false;
    // Lowers the count without ever going below zero. A failed exchange reloads count and the loop
    // tests again. With 2 it stores 1 and released stays false; with 1 it stores 0 and released
    // becomes true; with 0 the loop is not entered. After a success count keeps the old value, so
    // the test below sees at least 1.
    while (count >= 1) {
        if (g_initializationCount.compare_exchange_weak(count, count - 1)) {
            released = count - 1 == 0;
            break;
        }
    }
    // Reached with 0 when Terminate was called more often than Initialize. The shared caches are
    // left alone then, as this call did not end the last use.
    if (count < 1) {
        GetLogger()->Log(LOG_LEVEL_WARNING, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::Terminate"),
                         L"Imbalance between Initialize and Terminate detected!", L"");
    } else if (released) {
        // The schema cache and the language support are shared by the DTM objects of the module,
        // so only the Terminate that brings the count to zero clears them.
        GetXMLLoader()->ReleaseSchemaCache();
        GetLanguageSupport()->Clear();
    }
    // Only reports the imbalance. The counter is not corrected, so later calls of Terminate will
    // report it again until the loans are returned.
    if (g_systemTagBalance.load() != 0)
        GetLogger()->Log(LOG_LEVEL_WARNING, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::Terminate"),
                         L"Imbalance between GetDTMForSystemTag and ReleaseDTMForSystemTag detected!", L"");
    // Released last, so the steps above can still reach the channels through the collection.
    m_channelCollection = nullptr;
}

// Makes sure that the channel collection class can be created, by registering the satellite
// libraries if needed. Ends quietly when no module is given or the class already works, and throws
// ERR_COM_OBJECT_CREATION when a library cannot be loaded or registered.
void CDTMBaseImpl::SelfRegistration(HINSTANCE module)
{
    if (module == nullptr)
        return;
    {
        // The inner block releases the test object at once; it serves only to prove that the class
        // can be created.
        comkit::ComPtr<IUnknown> probe;
        HRESULT hr = CoCreateInstance(CLSID_ChannelCollection, nullptr, CLSCTX_ALL, __uuidof(IChannelCollection),
                                      reinterpret_cast<void**>(probe.GetAddressOf()));
        // A success code alone is not enough, an object must have been delivered as well.
        if (SUCCEEDED(hr) && probe)
            return;
    }
    for (const wchar_t* name : kSatelliteLibraries) {
        // Starts as a failure, so a library that is not found, has no DllRegisterServer or throws
        // on the way ends in the exception below the try block.
        HRESULT result = E_FAIL;
        try {
            HMODULE library = nullptr;
            wchar_t systemFolder[MAX_PATH] = {0};
            UINT length = GetSystemDirectoryW(systemFolder, MAX_PATH);
            // GetSystemDirectoryW returns 0 on failure and the size it needs when the buffer is
            // too small. The path is complete only for a length between these two limits.
            if (length > 0 && length < MAX_PATH)
                library = LoadLibraryW(CombineFilePath(systemFolder, name));
            // Second choice is the folder of the given module, where the library lies when it was
            // not installed into the system folder.
            if (library == nullptr)
                library = LoadLibraryW(CombineFilePath(GetModuleDirectory(module), name));
            if (library != nullptr) {
                typedef HRESULT(STDAPICALLTYPE * RegisterFunction)();
                RegisterFunction registerServer =
                    reinterpret_cast<RegisterFunction>(reinterpret_cast<void*>(GetProcAddress(library, "DllRegisterServer")));
                // Without this export the result stays E_FAIL although the library was loaded, and
                // the method throws.
                if (registerServer != nullptr)
                    result = registerServer();
                // The library may go again right away: registration leaves its entries in the
                // registry, and COM loads the library itself when the class is created.
                FreeLibrary(library);
            }
        }
        // Logs what went wrong while loading or registering and goes on to the check of the
        // result. The throw after it stands outside the try block, so it does reach the caller.
        KAVOR_CATCH_LOG(TagOf(this), L"CDTMBaseImpl::SelfRegistration")
        if (FAILED(result))
            throw CBaseException(KAVOR_LOCATION(L"CDTMBaseImpl::SelfRegistration"), ERR_COM_OBJECT_CREATION, L"");
    }
}

// Accessors and setters ----------------------------------------------------------------------------------------------

std::shared_ptr<CFdtVersionExtenderBase> CDTMBaseImpl::Extender() { return std::atomic_load(&m_extender); }

CFdtVersionExtenderBase* CDTMBaseImpl::GetFdtVersionExtender() { return Extender().get(); }

// The copy adds a reference and Detach passes it on, so the caller has to release the result. Null
// means that there is no collection.
IUnknown* CDTMBaseImpl::GetChannelCollection()
{
    comkit::ComPtr<IUnknown> collection = m_channelCollection;
    return collection.Detach();
}

// A wrapper that holds a null BSTR is turned into an empty text, so callers can use the result as
// a string without a null test.
_bstr_t CDTMBaseImpl::GetSchemaPath() { return static_cast<const wchar_t*>(m_schemaPath) != nullptr ? _bstr_t(m_schemaPath) : _bstr_t(L""); }

void CDTMBaseImpl::SetSystemTag(const _bstr_t& systemTag) { m_systemTag = systemTag; }

void CDTMBaseImpl::SetLanguage(const _bstr_t& language) { m_language = language; }

void CDTMBaseImpl::SetContainer(IFdtContainer* container)
{
    // The reference handed in is this call's to release, whatever happens.
    comkit::ComPtr<IFdtContainer> given;
    // Attach adopts the reference without adding one. The holder then releases it on each way out,
    // including the early return and exceptions.
    given.Attach(container);
    // Taking the cookie and clearing it is one atomic step, so two threads that change the
    // container at the same time cannot revoke the same registration twice.
    DWORD old = m_containerCookie.exchange(0);
    if (old != 0)
        GetGIT()->RevokeInterface(old);
    // A null container only detaches the frame, which is how Terminate uses it. The schema path
    // keeps its last value in that case.
    if (!given)
        return;
    // The global interface table lets a thread of another apartment fetch a usable pointer by the
    // cookie. A raw pointer kept in a member would be valid only in the apartment it came from.
    m_containerCookie = GetGIT()->RegisterInterface(given.Get(), __uuidof(IFdtContainer));
    FrameText path;
    HRESULT hr = given->GetXMLSchemaPath(path.Out());
    // The path is asked once per container and then served from the member. A failure is not
    // fatal: the path becomes empty, a warning is logged and the container stays registered.
    if (SUCCEEDED(hr)) {
        m_schemaPath = path.Take();
    } else {
        m_schemaPath = L"";
        GetLogger()->Log(LOG_LEVEL_WARNING, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::SetContainer"),
                         L"IFdtContainer::GetXMLSchemaPath failed!", Decimal(hr));
    }
}

// Works like SetContainer: it adopts the reference passed in, revokes the former registration and
// registers the new one. Null just ends the connection, after which GetFdtCommunication returns
// null.
void CDTMBaseImpl::SetCommunication(IFdtCommunication* communication)
{
    comkit::ComPtr<IFdtCommunication> given;
    given.Attach(communication);
    DWORD old = m_communicationCookie.exchange(0);
    if (old != 0)
        GetGIT()->RevokeInterface(old);
    if (given)
        m_communicationCookie = GetGIT()->RegisterInterface(given.Get(), __uuidof(IFdtCommunication));
}

void CDTMBaseImpl::SetUserInfo(const _bstr_t& userInformation)
{
    try {
        LoadUserInfo(m_userInfo.get(), userInformation);
    }
    KAVOR_CATCH_RETHROW(L"CDTMBaseImpl::SetUserInfo")
}

// Copies into the member that the persistence adapter points to, so the adapter works with the new
// content without being told.
void CDTMBaseImpl::SetDeviceType(CDeviceType& deviceType)
{
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::SetDeviceType"), L"", L"");
    deviceType.CopyTo(m_deviceType);
}

// Chooses the extender that decides which frame calls are allowed: 0 stands for FDT 1.2 and 1 for
// FDT 1.2.1. Any other value is replaced by 0 with a warning. For example, 7 differs from the
// current version, so chosen becomes 0 and a new extender for FDT 1.2 is stored.
void CDTMBaseImpl::SetFdtVersion(std::int32_t version)
{
    std::shared_ptr<CFdtVersionExtenderBase> current = Extender();
    // Keeps the present extender when the version does not change, so repeated calls are cheap.
    if (current && ExtenderVersion(*current) == version)
        return;
    std::int32_t chosen = version;
    if (version != 0 && version != 1) {
        GetLogger()->Log(LOG_LEVEL_WARNING, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::SetFdtVersion"),
                         L"Unknown Fdt Version, fall back to 1.2", L"");
        chosen = 0;
    }
    std::shared_ptr<CFdtVersionExtenderBase> replacement = MakeFdtVersionExtender(chosen, this);
    // The new extender is complete before it becomes visible. A thread still working with the old
    // one holds its own shared pointer and keeps it alive until it is done.
    std::atomic_store(&m_extender, replacement);
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::SetFdtVersion"),
                     _bstr_t(L"Running in ") + FdtVersionToString(replacement ? ExtenderVersion(*replacement) : chosen), L"");
}

// Channel collection ---------------------------------------------------------------------------------------------------

void CDTMBaseImpl::AddChannel(const _bstr_t& name, IUnknown* channel)
{
    // Without a collection the channel is dropped silently. The same happens below when the
    // collection does not offer its administration interface.
    if (!m_channelCollection)
        return;
    comkit::ComPtr<IChannelCollectionAdministration> administration;
    m_channelCollection->QueryInterface(__uuidof(IChannelCollectionAdministration),
                                        reinterpret_cast<void**>(administration.GetAddressOf()));
    if (!administration)
        return;
    comkit::ComPtr<IDispatch> channelDispatch;
    // A null channel is allowed: the name is then added with a null object.
    if (channel != nullptr) {
        comkit::ComPtr<IChannelConfiguration> configuration;
        channel->QueryInterface(__uuidof(IChannelConfiguration), reinterpret_cast<void**>(configuration.GetAddressOf()));
        // The channel learns the name it is filed under as its id, so both stay equal. Channels
        // without the configuration interface are added all the same.
        if (configuration)
            configuration->SetChannelId(Arg(name));
        channel->QueryInterface(__uuidof(IDispatch), reinterpret_cast<void**>(channelDispatch.GetAddressOf()));
    }
    administration->AddChannel(Arg(name), channelDispatch.Get());
}

// Empties the collection but keeps the object itself, so references given out by
// GetChannelCollection stay valid and show the empty state.
void CDTMBaseImpl::ClearChannels()
{
    if (!m_channelCollection)
        return;
    comkit::ComPtr<IChannelCollectionAdministration> administration;
    m_channelCollection->QueryInterface(__uuidof(IChannelCollectionAdministration),
                                        reinterpret_cast<void**>(administration.GetAddressOf()));
    if (administration)
        administration->RemoveAll();
}

// Returns a reference that the caller must release, and never null. A missing collection raises a
// COM error with E_POINTER, an unknown name throws ERR_CHANNEL_NOT_FOUND.
IDispatch* CDTMBaseImpl::FindChannelByName(const _bstr_t& name)
{
    comkit::ComPtr<IChannelCollection> collection;
    if (m_channelCollection)
        m_channelCollection->QueryInterface(__uuidof(IChannelCollection), reinterpret_cast<void**>(collection.GetAddressOf()));
    if (!collection)
        _com_issue_error(E_POINTER);
    // A name without characters may hide a null BSTR. It is replaced, so the collection gets a
    // proper string as its key.
    _variant_t key(name.length() > 0 ? name : _bstr_t(L""));
    comkit::ComPtr<IDispatch> channel;
    HRESULT hr = collection->Item(key, channel.GetAddressOf());
    if (FAILED(hr) || !channel)
        throw CBaseException(KAVOR_LOCATION(L"CDTMBaseImpl::FindChannelByName"), ERR_CHANNEL_NOT_FOUND, L"");
    return channel.Detach();
}

// IFdtInterfaceAccess --------------------------------------------------------------------------------------------------

IFdtCommunication* CDTMBaseImpl::GetFdtCommunication()
{
    // The cookie is read once into a local, so the test for zero and the lookup use the same value
    // even if another thread replaces the member in between.
    DWORD cookie = m_communicationCookie;
    if (cookie == 0)
        return nullptr;
    return GetGIT()->GetInterface<IFdtCommunication>(cookie, __uuidof(IFdtCommunication));
}

// Returns a reference of its own for the calling thread, or null when no container is set. Callers
// attach it to a ComPtr, which releases it.
IFdtContainer* CDTMBaseImpl::GetContainer()
{
    DWORD cookie = m_containerCookie;
    if (cookie == 0)
        return nullptr;
    return GetGIT()->GetInterface<IFdtContainer>(cookie, __uuidof(IFdtContainer));
}

// Fetches another interface of the frame's container, as a reference the caller has to release.
// Null means no container or an interface the frame does not offer; other failures are thrown as
// COM errors.
template <class T>
T* CDTMBaseImpl::QueryContainer(REFIID iid)
{
    // Within a request of a worker the face is asked of the container once (each ask a round trip to the frame).
    return static_cast<T*>(CGIT::RequestCache::FetchOnce(m_containerCookie, iid, [&]() -> void* {
        comkit::ComPtr<IFdtContainer> container;
        container.Attach(GetContainer());
        if (!container)
            return nullptr;
        void* face = nullptr;
        HRESULT hr = container->QueryInterface(iid, &face);
        // Many frame interfaces are optional, so this answer is a normal result and must be kept
        // apart from real failures such as a broken connection, which throw below.
        if (hr == E_NOINTERFACE)
            return nullptr;
        if (FAILED(hr))
            _com_issue_error(hr);
        return face;
    }));
}

// Like the getters below, returns a reference that the caller attaches, or null when the frame
// lacks the interface.
IDtmEvents* CDTMBaseImpl::GetDtmEvents() { return QueryContainer<IDtmEvents>(__uuidof(IDtmEvents)); }

IDtmEvents2* CDTMBaseImpl::GetDtmEvents2() { return QueryContainer<IDtmEvents2>(__uuidof(IDtmEvents2)); }

// Frames may lack this interface. SignalScanResponse depends on the null result to choose its
// fallback.
IDtmScanEvents* CDTMBaseImpl::GetScanResponseInterface() { return QueryContainer<IDtmScanEvents>(__uuidof(IDtmScanEvents)); }

IDtmAuditTrailEvents* CDTMBaseImpl::GetDtmAuditTrailEvents()
{
    return QueryContainer<IDtmAuditTrailEvents>(__uuidof(IDtmAuditTrailEvents));
}

// IContainerServices -------------------------------------------------------------------------------------------------

bool CDTMBaseImpl::OpenActiveXRequest(const _bstr_t& functionCall)
{
    // A forbidden call makes VerifyCondition throw. That is logged here and turned into false, so
    // the caller cannot tell it from a refusal by the frame or a missing interface.
    try {
        VerifyCondition(FdtFrameCall::IFdtActiveX);
        comkit::ComPtr<IFdtActiveX> activeX;
        activeX.Attach(QueryContainer<IFdtActiveX>(__uuidof(IFdtActiveX)));
        if (!activeX)
            return false;
        VARIANT_BOOL accepted = VARIANT_FALSE;
        HRESULT hr = activeX->OpenActiveXControlRequest(Arg(m_systemTag), Arg(functionCall), &accepted);
        return SUCCEEDED(hr) && accepted == VARIANT_TRUE;
    }
    KAVOR_CATCH_LOG(TagOf(this), L"CDTMBaseImpl::OpenActiveXRequest")
    return false;
}

// Asks the frame to close a control. In the deferred case true means only that the request was
// handed over, not that the frame has agreed; in the direct case it means that the frame has
// accepted.
bool CDTMBaseImpl::CloseActiveXRequest(const _bstr_t& invokeId, bool deferred)
{
    try {
        VerifyCondition(FdtFrameCall::IFdtActiveX);
        // A deferred request without a decoupler is not refused but carried out at once on the
        // calling thread.
        if (m_decoupler != nullptr && deferred) {
            // The window's thread asks the frame later, through its owner (CDTMBase::OnDecoupledCall).
            DecoupledCall call;
            call.id = kDeferredCloseActiveXRequest;
            // The call runs later on another thread, so it carries the texts as wide strings of
            // its own and does not refer to the arguments.
            call.argument = ToWString(invokeId);
            call.context = ToWString(TagOf(this));
            call.description = L"IFdtActiveX::CloseActiveXControlRequest(\"" + call.argument + L"\")";
            if (m_decoupler->HandOverCall(call))
                return true;
            GetLogger()->Log(LOG_LEVEL_WARNING, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::CloseActiveXRequest"),
                             L"The deferred close request cannot run any more: the DTM's window has gone",
                             call.argument.c_str());
            // There is no direct attempt after a failed handover, because the caller asked for the
            // close not to happen within its own call.
            return false;
        }
        comkit::ComPtr<IFdtActiveX> activeX;
        activeX.Attach(QueryContainer<IFdtActiveX>(__uuidof(IFdtActiveX)));
        if (!activeX)
            return false;
        VARIANT_BOOL accepted = VARIANT_FALSE;
        HRESULT hr = activeX->CloseActiveXControlRequest(Arg(invokeId), &accepted);
        if (SUCCEEDED(hr) && accepted == VARIANT_TRUE)
            return true;
        GetLogger()->Log(LOG_LEVEL_WARNING, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::CloseActiveXRequest"),
                         L"IFdtActiveX::CloseActiveXControlRequest failed!", Decimal(hr));
        return false;
    }
    KAVOR_CATCH_LOG(TagOf(this), L"CDTMBaseImpl::CloseActiveXRequest")
    return false;
}

// Asks the frame to lock the data set under this DTM's system tag. The result is true only for a
// success code together with VARIANT_TRUE. No container, a refusal and an exception all end in the
// same warning and false.
bool CDTMBaseImpl::LockDataSet()
{
    bool locked = false;
    try {
        VerifyCondition(FdtFrameCall::IFdtContainer_LockDataSet);
        comkit::ComPtr<IFdtContainer> container;
        container.Attach(GetContainer());
        if (container) {
            VARIANT_BOOL accepted = VARIANT_FALSE;
            HRESULT hr = container->LockDataSet(Arg(m_systemTag), &accepted);
            locked = SUCCEEDED(hr) && accepted == VARIANT_TRUE;
        }
    }
    KAVOR_CATCH_LOG(TagOf(this), L"CDTMBaseImpl::LockDataSet")
    if (locked)
        GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::LockDataSet"),
                         L"DataSet was successfully locked", m_systemTag);
    else
        GetLogger()->Log(LOG_LEVEL_WARNING, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::LockDataSet"),
                         L"Cannot lock DTM dataset", L"");
    return locked;
}

// Counterpart of LockDataSet with the same rules. ReleaseHeldLock in Terminate runs while the
// container is still set, because this call needs it.
bool CDTMBaseImpl::UnlockDataSet()
{
    bool unlocked = false;
    try {
        VerifyCondition(FdtFrameCall::IFdtContainer_UnlockDataSet);
        comkit::ComPtr<IFdtContainer> container;
        container.Attach(GetContainer());
        if (container) {
            VARIANT_BOOL accepted = VARIANT_FALSE;
            HRESULT hr = container->UnlockDataSet(Arg(m_systemTag), &accepted);
            unlocked = SUCCEEDED(hr) && accepted == VARIANT_TRUE;
        }
    }
    KAVOR_CATCH_LOG(TagOf(this), L"CDTMBaseImpl::UnlockDataSet")
    if (unlocked)
        GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::UnlockDataSet"),
                         L"DataSet was successfully unlocked", m_systemTag);
    else
        GetLogger()->Log(LOG_LEVEL_WARNING, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::UnlockDataSet"),
                         L"UnlockDataSet failed!", L"");
    return unlocked;
}

// Borrows the DTM with the given tag from the frame. The caller owns the returned reference and
// must also call ReleaseDTMForSystemTag with the same tag, as IsProtocolRequired does. A failure
// of any kind gives null.
IUnknown* CDTMBaseImpl::GetDTMForSystemTag(const _bstr_t& systemTag)
{
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::GetDTMForSystemTag"), L"", L"");
    try {
        VerifyCondition(FdtFrameCall::IFdtTopology);
        comkit::ComPtr<IFdtTopology> topology;
        topology.Attach(QueryContainer<IFdtTopology>(__uuidof(IFdtTopology)));
        if (!topology)
            return nullptr;
        comkit::ComPtr<IUnknown> dtm;
        HRESULT hr = topology->GetDtmForSystemTag(Arg(systemTag), dtm.GetAddressOf());
        // Only an object handed out is counted: a success without one leaves nothing to give back.
        if (SUCCEEDED(hr) && dtm) {
            ++g_systemTagBalance;
            return dtm.Detach();
        }
        GetLogger()->Log(LOG_LEVEL_WARNING, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::GetDTMForSystemTag"),
                         L"SystemTag not found!", L"");
    } catch (...) {
    }
    return nullptr;
}

// Tells the frame that a borrowed DTM is no longer needed. This does not release the caller's own
// pointer. Forbidden calls, a missing topology interface and a refusal all lead to the warning at
// the end.
bool CDTMBaseImpl::ReleaseDTMForSystemTag(const _bstr_t& systemTag)
{
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::ReleaseDTMForSystemTag"), L"", L"");
    try {
        VerifyCondition(FdtFrameCall::IFdtTopology);
        comkit::ComPtr<IFdtTopology> topology;
        topology.Attach(QueryContainer<IFdtTopology>(__uuidof(IFdtTopology)));
        if (topology) {
            VARIANT_BOOL released = VARIANT_FALSE;
            HRESULT hr = topology->ReleaseDtmForSystemTag(Arg(systemTag), &released);
            if (SUCCEEDED(hr) && released == VARIANT_TRUE) {
                // Lowered only once the frame has confirmed the return, so a refused one stays
                // visible as an imbalance in Terminate.
                --g_systemTagBalance;
                return true;
            }
        }
    } catch (...) {
    }
    GetLogger()->Log(LOG_LEVEL_WARNING, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::ReleaseDTMForSystemTag"),
                     L"ReleaseDTMForSystemTag failed!", L"");
    return false;
}

// Shows a message through the frame and returns its answer document. The result is empty after a
// failure, but also when the frame succeeds without giving a text; the log tells the two apart.
_bstr_t CDTMBaseImpl::UserDialog(const _bstr_t& userMessageDocument)
{
    _bstr_t result(L"");
    try {
        VerifyCondition(FdtFrameCall::IFdtDialog);
        comkit::ComPtr<IFdtDialog> dialog;
        dialog.Attach(QueryContainer<IFdtDialog>(__uuidof(IFdtDialog)));
        // Preset to a failure, so a frame without the dialog interface takes the same path as a
        // failed call.
        HRESULT hr = E_FAIL;
        FrameText answer;
        if (dialog)
            hr = dialog->UserDialog(Arg(m_systemTag), Arg(userMessageDocument), answer.Out());
        if (SUCCEEDED(hr))
            result = answer.Take();
        else
            GetLogger()->Log(LOG_LEVEL_WARNING, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::UserDialog"),
                             L"UserDialog failed!", L"");
    }
    KAVOR_CATCH_LOG(TagOf(this), L"")
    return result;
}

// Topology -------------------------------------------------------------------------------------------------------------

bool CDTMBaseImpl::IsProtocolRequired(const _bstr_t& childSystemTag, const _bstr_t& protocolId)
{
    // Borrows the child, reads its FDT parameter document, extracts the required protocols and
    // compares each bus category with the wanted id. It stays false when the child is not found,
    // offers no parameters or cannot be read.
    bool required = false;
    comkit::ComPtr<IUnknown> child;
    child.Attach(GetDTMForSystemTag(childSystemTag));
    // The borrowed DTM goes back on every path, also when asking it for its parameters fails.
    struct GiveBack {
        CDTMBaseImpl* self;
        bool borrowed;
        const _bstr_t& tag;
        // Locals are destroyed in reverse order: the parameter interface declared below is
        // released first, then this destructor returns the DTM to the frame, and the child pointer
        // goes last.
        ~GiveBack()
        {
            if (borrowed)
                self->ReleaseDTMForSystemTag(tag);
        }
    } giveBack{this, static_cast<bool>(child), childSystemTag};
    comkit::ComPtr<IDtmParameter> parameter;
    if (child) {
        HRESULT hr = child->QueryInterface(__uuidof(IDtmParameter), reinterpret_cast<void**>(parameter.GetAddressOf()));
        // A child without the parameter interface just leads to false. Other errors leave the
        // method as COM errors, since this check stands before the try block.
        if (FAILED(hr) && hr != E_NOINTERFACE)
            _com_issue_error(hr);
    }
    try {
        // The pointer is null both when the child was not found and when it lacks the interface,
        // so one test covers both cases.
        if (parameter) {
            FrameText document;
            HRESULT hr = parameter->GetParameters(_bstr_t(L"FDT"), document.Out());
            if (SUCCEEDED(hr)) {
                CDeviceType deviceType(document.Take(), this);
                IXMLDOMDocument2Ptr protocols =
                    GetXMLLoader()->LoadFromString(deviceType.ExtractRequiredProtocols(), true, GetNullNamespaceManager());
                BSTR xml = nullptr;
                protocols->get_xml(&xml);
                GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::IsProtocolRequired"),
                                 L"Required protocols of the child DTM", _bstr_t(xml, false));
                // The prefix used in the query below has to be bound to its namespace first,
                // otherwise the XPath expression could not be resolved.
                CNamespaceManager namespaces;
                namespaces.AddNamespace(L"fdt", FDT_DATATYPES_NAMESPACE);
                namespaces.ApplyTo(protocols);
                for (IXMLDOMNodePtr node : CXMLUtilities::SelectNodes(protocols, L"//fdt:BusCategory/@busCategory")) {
                    BSTR value = nullptr;
                    node->get_text(&value);
                    // The wrapper adopts the BSTR that get_text allocated and frees it at the end
                    // of each pass.
                    _bstr_t category(value, false);
                    if (CStringUtilities::IsEqual(category, protocolId, true)) {
                        required = true;
                        break;
                    }
                }
            }
        }
    }
    KAVOR_CATCH_LOG(TagOf(this), L"CDTMBaseImpl::IsProtocolRequired")
    return required;
}

// Adds the tags of the child nodes to the end of the list, without clearing it first. Failures are
// logged and leave without an exception once the interface is fetched, whereas GetChildren throws
// in such cases.
void CDTMBaseImpl::GetLinkedDTMs(const _bstr_t& first, const _bstr_t& second, std::list<_bstr_t>& systemTags)
{
    comkit::ComPtr<IFdtTopology> topology;
    topology.Attach(QueryContainer<IFdtTopology>(__uuidof(IFdtTopology)));
    try {
        VerifyCondition(FdtFrameCall::IFdtTopology);
        if (!topology) {
            GetLogger()->Log(LOG_LEVEL_WARNING, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::GetLinkedDTMs"),
                             L"Container application does not suppoert IFdtTopology", L"");
            return;
        }
        FrameText nodes;
        HRESULT hr = topology->GetChildNodes(Arg(first), Arg(second), nodes.Out());
        if (FAILED(hr)) {
            GetLogger()->Log(LOG_LEVEL_WARNING, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::GetLinkedDTMs"),
                             L"IFdtContainer::GetChildNodes failed!", Decimal(hr));
            return;
        }
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(nodes.Take(), true, GetFdtCommonNamespaceManager());
        // The tags are appended one by one, so an error halfway leaves those already read in the
        // list.
        for (IXMLDOMNodePtr node : CXMLUtilities::SelectNodes(document, L"//DtmSystemTag/@systemTag")) {
            BSTR value = nullptr;
            node->get_text(&value);
            systemTags.push_back(_bstr_t(value, false));
        }
    }
    KAVOR_CATCH_LOG(TagOf(this), L"CDTMBaseImpl::GetLinkedDTMs")
}

// Looks up the channel and asks it for its path in the topology. The caller gets a reference to
// release, and path is written only when both steps have succeeded.
IDispatch* CDTMBaseImpl::FindChannelPath(const _bstr_t& channelName, _bstr_t& path)
{
    comkit::ComPtr<IDispatch> channelObject;
    channelObject.Attach(FindChannelByName(channelName));
    comkit::ComPtr<IFdtChannel> channel;
    HRESULT hr = channelObject->QueryInterface(__uuidof(IFdtChannel), reinterpret_cast<void**>(channel.GetAddressOf()));
    if (FAILED(hr))
        _com_issue_error(hr);
    // The path text is freed by the holder if the call fails after it was allocated.
    FrameText channelPath;
    hr = channel->GetChannelPath(channelPath.Out());
    if (FAILED(hr))
        _com_issue_error(hr);
    path = channelPath.Take();
    return channelObject.Detach();
}

// Appends the tags of the DTMs below one of this DTM's channels. The channel name is first
// translated into a path, which the frame needs together with this DTM's own tag. Problems are
// thrown: an empty addition means that there are no children.
void CDTMBaseImpl::GetChildren(const _bstr_t& channelName, std::list<_bstr_t>& systemTags)
{
    try {
        VerifyCondition(FdtFrameCall::IFdtTopology);
        comkit::ComPtr<IFdtTopology> topology;
        topology.Attach(QueryContainer<IFdtTopology>(__uuidof(IFdtTopology)));
        if (!topology)
            throw CBaseException(KAVOR_LOCATION(L"CDTMBaseImpl::GetChildren"), ERR_INTERFACE_NOT_SUPPORTED, L"IFdtTopology");
        _bstr_t path;
        comkit::ComPtr<IDispatch> channel;
        // The holder keeps the channel alive during the frame call and releases it at the end.
        channel.Attach(FindChannelPath(channelName, path));
        FrameText nodes;
        HRESULT hr = topology->GetChildNodes(Arg(GetSystemTag()), Arg(path), nodes.Out());
        if (FAILED(hr))
            throw CBaseException(KAVOR_LOCATION(L"CDTMBaseImpl::GetChildren"), ERR_FRAME_CALL_FAILED,
                                 _bstr_t(L"IFdtTopology::GetChildren hr=") + Decimal(hr));
        CXmlNodeValueEnumerator values;
        values.Open(nodes.Take(), L"//DtmSystemTag/@systemTag", false, GetNullNamespaceManager());
        while (values.MoveNext())
            systemTags.push_back(_bstr_t(values.GetCurrentValue()));
    }
    KAVOR_CATCH_RETHROW(L"CDTMBaseImpl::GetChildren")
}

// Has the frame create a DTM of the given type below the named channel and returns its system tag,
// which is never empty. Anything else is thrown.
_bstr_t CDTMBaseImpl::CreateChild(const _bstr_t& channelName, const _bstr_t& childType)
{
    try {
        VerifyCondition(FdtFrameCall::IFdtTopology);
        comkit::ComPtr<IFdtTopology> topology;
        topology.Attach(QueryContainer<IFdtTopology>(__uuidof(IFdtTopology)));
        if (!topology)
            throw CBaseException(KAVOR_LOCATION(L"CDTMBaseImpl::CreateChild"), ERR_INTERFACE_NOT_SUPPORTED, L"IFdtTopology");
        _bstr_t path;
        comkit::ComPtr<IDispatch> channel;
        channel.Attach(FindChannelPath(channelName, path));
        FrameText created;
        HRESULT hr = topology->CreateChild(Arg(childType), Arg(path), created.Out());
        // A success code without a tag counts as a failure too, because the new child could not be
        // addressed. The exception text then ends in hr=0, which means that the call itself
        // succeeded.
        _bstr_t systemTag = SUCCEEDED(hr) ? created.Take() : _bstr_t(L"");
        if (FAILED(hr) || systemTag.length() == 0)
            throw CBaseException(KAVOR_LOCATION(L"CDTMBaseImpl::CreateChild"), ERR_FRAME_CALL_FAILED,
                                 _bstr_t(L"IFdtTopology::CreateChild hr=") + Decimal(hr));
        return systemTag;
    }
    KAVOR_CATCH_RETHROW(L"CDTMBaseImpl::CreateChild")
}

// Removes a child from below the named channel. Since there is no return value, a refusal by the
// frame is thrown like an error.
void CDTMBaseImpl::DeleteChild(const _bstr_t& channelName, const _bstr_t& childSystemTag)
{
    try {
        VerifyCondition(FdtFrameCall::IFdtTopology);
        comkit::ComPtr<IFdtTopology> topology;
        topology.Attach(QueryContainer<IFdtTopology>(__uuidof(IFdtTopology)));
        if (!topology)
            throw CBaseException(KAVOR_LOCATION(L"CDTMBaseImpl::DeleteChild"), ERR_INTERFACE_NOT_SUPPORTED, L"IFdtTopology");
        _bstr_t path;
        comkit::ComPtr<IDispatch> channel;
        channel.Attach(FindChannelPath(channelName, path));
        VARIANT_BOOL deleted = VARIANT_FALSE;
        HRESULT hr = topology->DeleteChild(Arg(childSystemTag), Arg(path), &deleted);
        // A refusal with a success code shows up as hr=0 in the text, while a failed call shows
        // its error number.
        if (FAILED(hr) || deleted == VARIANT_FALSE)
            throw CBaseException(KAVOR_LOCATION(L"CDTMBaseImpl::DeleteChild"), ERR_FRAME_CALL_FAILED,
                                 _bstr_t(L"IFdtTopology::DeleteChild hr=") + Decimal(hr));
    }
    KAVOR_CATCH_RETHROW(L"CDTMBaseImpl::DeleteChild")
}

// IDTMStatus -------------------------------------------------------------------------------------------------------

void CDTMBaseImpl::NotifyControls(const _bstr_t& notice) { m_uiManager.NotifyAllControls(1, notice); }

// Asking for the state that is already set does nothing, even with force, and the text is then
// dropped. Otherwise the state machine decides whether the change is permitted.
void CDTMBaseImpl::SetState(DtmState newState, bool force, const _bstr_t& text)
{
    try {
        if (newState != GetState())
            m_stateMachine.SetState(newState, force, text);
    }
    KAVOR_CATCH_RETHROW(L"CDTMBaseImpl::SetState")
}

// Stores the new state and announces it only if it differs, so repeated calls neither disturb the
// controls nor mark the data set as unsaved.
void CDTMBaseImpl::SetDataSetState(std::int32_t dataSetState)
{
    try {
        bool changed = false;
        {
            // The lock covers just the comparison and the store. The controls are told after it is
            // released, so their code does not run while this section is held.
            CAutoLock lock(&m_section);
            changed = m_dataSetState != dataSetState;
            m_dataSetState = dataSetState;
        }
        if (changed) {
            // The state is read again for the notice, so it carries the latest value if another
            // thread has changed it since.
            NotifyControls(_bstr_t(L"<DTMInfo dataSetState='") + DataSetStateToString(GetDataSetState()) + L"' />");
            m_persistenceAdapter.SetModified();
        }
    }
    KAVOR_CATCH_RETHROW(L"CDTMBaseImpl::SetDataSetState")
}

// The exchange returns the former value in one step, so of several threads that set the same value
// only the one that really changed it sends the notice.
void CDTMBaseImpl::SetIsCommunicating(bool communicating)
{
    try {
        bool old = m_isCommunicating.exchange(communicating);
        if (old != communicating)
            NotifyControls(_bstr_t(L"<DTMInfo isCommunicating='") + (communicating ? L"1" : L"0") + L"' />");
    }
    KAVOR_CATCH_RETHROW(L"CDTMBaseImpl::SetIsCommunicating")
}

// Works by mode: 1 ends communication, 2 starts it, and 3 reports that it is still going on, with
// its notices limited in rate. Any other value clears the flag without telling the controls.
void CDTMBaseImpl::SetIsCommunicating(std::int32_t mode)
{
    try {
        switch (mode) {
        case 1:
            // Resetting the time makes the next report in mode 3 send its notice at once, unless
            // the tick count itself is below 100.
            m_lastCommunicationNotice = 0;
            if (m_isCommunicating.exchange(false))
                NotifyControls(L"<DTMInfo isCommunicating='0' />");
            break;
        case 2:
            m_lastCommunicationNotice = 0;
            if (!m_isCommunicating.exchange(true))
                NotifyControls(L"<DTMInfo isCommunicating='1' />");
            break;
        case 3: {
            // Set without comparing, because the notice below depends on the time passed and not
            // on a change of the flag.
            m_isCommunicating = true;
            const std::uint32_t now = GetTickCount();
            // At most one notice per 100 ms goes out. With the last one at 1000, a report at 1060
            // sends nothing; one at 1100 stores 1100 and sends. The unsigned difference survives
            // the wrap of GetTickCount: from 0xFFFFFFF0 to 0x00000060 it is 112, so a notice is
            // sent.
            std::uint32_t last = m_lastCommunicationNotice.load();
            // One of several threads reporting at once sends the repeated notice.
            if (static_cast<std::uint32_t>(now - last) >= 100 &&
                m_lastCommunicationNotice.compare_exchange_strong(last, now))
                NotifyControls(L"<DTMInfo isCommunicating='1' />");
            break;
        }
        default:
            m_isCommunicating = false;
            break;
        }
    }
    KAVOR_CATCH_RETHROW(L"CDTMBaseImpl::SetIsCommunicating")
}

DtmState CDTMBaseImpl::GetState() { return m_stateMachine.GetState(); }

std::int32_t CDTMBaseImpl::GetDataSetState()
{
    CAutoLock lock(&m_section);
    return m_dataSetState;
}

// Returns true or throws ERR_REJECTED_BY_STATE_MACHINE, and never returns false. Callers may
// therefore ignore the result, and the exception text names both the condition and the current
// state.
bool CDTMBaseImpl::VerifyCondition(DtmCondition condition)
{
    if (m_stateMachine.IsConditionAllowed(condition))
        return true;
    throw CBaseException(KAVOR_LOCATION(L"CDTMBaseImpl::VerifyCondition"), ERR_REJECTED_BY_STATE_MACHINE,
                         CDTMStateMachine::ConditionToString(condition) + L" [State:" +
                             CDTMStateMachine::StateToString(GetState()) + L"]");
}

bool CDTMBaseImpl::VerifyCondition(FdtFrameCall frameCall)
{
    // Without an extender (before Initialize) the DTM behaves as towards an FDT 1.2 frame: every call is allowed.
    std::shared_ptr<CFdtVersionExtenderBase> extender = Extender();
    // The local shared pointer keeps the extender alive for the check and for the text of the
    // exception, even if SetFdtVersion replaces it meanwhile.
    if (!extender || ExtenderAllowsFrameCall(*extender, frameCall))
        return true;
    throw CBaseException(KAVOR_LOCATION(L"CDTMBaseImpl::VerifyCondition (outgoing)"), ERR_REJECTED_BY_STATE_MACHINE,
                         ExtenderFrameCallText(*extender, frameCall) + L" [State:" +
                             CDTMStateMachine::StateToString(GetState()) + L"]");
}

bool CDTMBaseImpl::IsBusy() { return m_busy; }

void CDTMBaseImpl::SetBusy(bool busy) { m_busy = busy; }

// Gives an empty text without a callback and does not throw, unlike GetVersionInfo, which treats a
// missing callback as an error.
_bstr_t CDTMBaseImpl::GetTag()
{
    if (m_callback == nullptr)
        return _bstr_t(L"");
    return m_callback->Callback_GetTag();
}

_bstr_t CDTMBaseImpl::GetSystemTag() { return m_systemTag; }

_bstr_t CDTMBaseImpl::GetVersionInfo()
{
    if (m_callback == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDTMBaseImpl::GetVersionInfo"), ERR_NOT_INITIALIZED, L"");
    return m_callback->Callback_GetVersionInfo();
}

bool CDTMBaseImpl::IsPrivateDialogEnabled() { return m_privateDialogEnabled; }

// A real change is reported twice: to the controls of this DTM and, through SignalFunctionChanged,
// to the frame, so that it can ask for the available functions again.
void CDTMBaseImpl::CanOpenPrivateDialog(bool enabled)
{
    try {
        bool old = m_privateDialogEnabled.exchange(enabled);
        if (old != enabled) {
            NotifyControls(_bstr_t(L"<DTMInfo isPrivateDialogEnabled='") + (enabled ? L"1" : L"0") + L"' />");
            SignalFunctionChanged();
        }
    }
    KAVOR_CATCH_RETHROW(L"CDTMBaseImpl::CanOpenPrivateDialog")
}

// False also when no extender exists yet, which matches GetFdtVersion returning 0 for FDT 1.2 in
// that case.
bool CDTMBaseImpl::IsFdt121Frame()
{
    std::shared_ptr<CFdtVersionExtenderBase> extender = Extender();
    return extender && ExtenderVersion(*extender) == 1;
}

_bstr_t CDTMBaseImpl::GetStatusText() { return m_statusText; }

void CDTMBaseImpl::SetStatusText(const _bstr_t& text) { m_statusText = text; }

// Follows the pattern of SetDataSetState: compare and store under the lock, then notify the
// controls and mark the data set as modified outside it, and only on a change.
void CDTMBaseImpl::SetIsModifiedInDevice(bool modified)
{
    try {
        bool changed = false;
        {
            CAutoLock lock(&m_section);
            changed = m_modifiedInDevice != modified;
            m_modifiedInDevice = modified;
        }
        if (changed) {
            NotifyControls(_bstr_t(L"<DTMInfo modifiedInDevice='") + (modified ? L"1" : L"0") + L"' />");
            m_persistenceAdapter.SetModified();
        }
    }
    KAVOR_CATCH_RETHROW(L"CDTMBaseImpl::SetIsModifiedInDevice")
}

// Takes the same lock as the setter, so the value read is never in the middle of a compare and
// store.
bool CDTMBaseImpl::GetIsModifiedInDevice()
{
    CAutoLock lock(&m_section);
    return m_modifiedInDevice;
}

_bstr_t CDTMBaseImpl::GetLanguage() { return m_language; }

std::int32_t CDTMBaseImpl::GetFdtVersion()
{
    std::shared_ptr<CFdtVersionExtenderBase> extender = Extender();
    return extender ? ExtenderVersion(*extender) : 0;
}

// IDTMNotification -------------------------------------------------------------------------------------------------
//
// Each notification fetches the frame interface it needs, makes one call, logs a failing HRESULT at level 1
// and returns; nothing leaves it. A missing interface drops the call silently.

namespace {

// Common log entry for a frame call that returned a failing HRESULT, with the code as a decimal
// number.
void LogFailed(IDTMStatus* status, const _bstr_t& location, const wchar_t* message, HRESULT hr)
{
    GetLogger()->Log(LOG_LEVEL_ERROR, TagOf(status), location, message, CConversions::long_to_string(hr));
}

}  // namespace

// Has to follow a try block inside a member function, as it uses this. Catching everything keeps
// an exception from reaching the caller of a notification, for whom the frame's trouble is no
// reason to stop.
#define KAVOR_NOTIFICATION_CATCH() \
    catch (...) { ::LogCaughtException(TagOf(this), KAVOR_LOCATION(L"")); }

void CDTMBaseImpl::SignalParameterChanged()
{
    try {
        comkit::ComPtr<IDtmEvents> events;
        events.Attach(GetDtmEvents());
        if (!events)
            return;
        HRESULT hr = events->OnParameterChanged(Arg(m_systemTag), _bstr_t(L""));
        if (FAILED(hr))
            LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SignalParameterChanged"), L"OnParameterChanged failed!", hr);
    }
    KAVOR_NOTIFICATION_CATCH()
}

// True only if the frame accepted the request. A failing call and a refusal are logged with
// different messages; without a container the method returns false and logs nothing.
bool CDTMBaseImpl::SignalSaveRequest()
{
    bool accepted = false;
    try {
        comkit::ComPtr<IFdtContainer> container;
        container.Attach(GetContainer());
        if (!container)
            return false;
        VARIANT_BOOL answer = VARIANT_FALSE;
        HRESULT hr = container->SaveRequest(Arg(m_systemTag), &answer);
        if (FAILED(hr))
            LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SignalSaveRequest"), L"SaveRequest failed!", hr);
        else if (answer == VARIANT_TRUE)
            accepted = true;
        else
            GetLogger()->Log(LOG_LEVEL_ERROR, TagOf(this), KAVOR_LOCATION(L"CDTMBaseImpl::SignalSaveRequest"),
                             L"SaveRequest was not accepted!", L"");
    }
    KAVOR_NOTIFICATION_CATCH()
    return accepted;
}

void CDTMBaseImpl::SignalFunctionChanged()
{
    try {
        comkit::ComPtr<IDtmEvents> events;
        events.Attach(GetDtmEvents());
        if (!events)
            return;
        HRESULT hr = events->OnFunctionChanged(Arg(m_systemTag));
        if (FAILED(hr))
            LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SignalFunctionChanged"), L"OnFunctionChanged failed!", hr);
    }
    KAVOR_NOTIFICATION_CATCH()
}

// The invoke id names the function call that has ended, so the frame can match this notice with
// its own request. That is why the id is passed here in place of the system tag.
void CDTMBaseImpl::SignalFunctionFinished(_bstr_t invokeId, bool success)
{
    try {
        comkit::ComPtr<IDtmEvents> events;
        events.Attach(GetDtmEvents());
        if (!events)
            return;
        HRESULT hr = events->OnInvokedFunctionFinished(Arg(invokeId), ToVariantBool(success));
        if (FAILED(hr))
            LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SignalFunctionFinished"),
                      L"OnInvokedFunctionFinished failed!", hr);
    }
    KAVOR_NOTIFICATION_CATCH()
}

void CDTMBaseImpl::SingalApplicationClosed(_bstr_t invokeId)
{
    try {
        comkit::ComPtr<IDtmEvents> events;
        events.Attach(GetDtmEvents());
        if (!events)
            return;
        HRESULT hr = events->OnApplicationClosed(Arg(invokeId));
        if (FAILED(hr))
            LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SingalApplicationClosed"), L"OnApplicationClosed failed!", hr);
    }
    KAVOR_NOTIFICATION_CATCH()
}

// CDTMBaseImpl sends this while the container is still registered; after SetContainer(nullptr) no
// event interface can be fetched and the notice would be dropped.
void CDTMBaseImpl::SignalPreparedToRelease()
{
    try {
        comkit::ComPtr<IDtmEvents> events;
        events.Attach(GetDtmEvents());
        if (!events)
            return;
        HRESULT hr = events->OnPreparedToRelease(Arg(m_systemTag));
        if (FAILED(hr))
            LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SignalPreparedToRelease"), L"OnPreparedToRelease failed!", hr);
    }
    KAVOR_NOTIFICATION_CATCH()
}

// Picks the route by the kind of document. A topology scan goes to OnScanResponse. Anything else
// goes to the scan interface if the frame has one. Failing that, an FDT 1.2 frame gets an empty
// topology scan, and an FDT 1.2.1 frame gets nothing.
void CDTMBaseImpl::SignalScanResponse(_bstr_t invokeId, _bstr_t scanDocument)
{
    try {
        bool topologyScan = false;
        // The check works by exception: if loading or the namespace test throws, the document is
        // not a topology scan. That is an expected outcome, so it is caught here and not logged.
        try {
            IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(scanDocument, false, GetNullNamespaceManager());
            GetXMLLoader()->CheckNamespace(document, L"x-schema:DTMTopologyScanSchema.xml");
            topologyScan = true;
        } catch (...) {
        }
        if (topologyScan) {
            comkit::ComPtr<IDtmEvents> events;
            events.Attach(GetDtmEvents());
            if (!events)
                return;
            HRESULT hr = events->OnScanResponse(Arg(invokeId), Arg(scanDocument));
            if (FAILED(hr))
                LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SignalScanResponse"), L"OnScanResponse failed!", hr);
            // Ends here even after a failed call, so the same response is not sent a second time
            // by another route.
            return;
        }
        comkit::ComPtr<IDtmScanEvents> scanEvents;
        scanEvents.Attach(GetScanResponseInterface());
        if (scanEvents) {
            HRESULT hr = scanEvents->OnScanResult(Arg(invokeId), Arg(scanDocument));
            if (FAILED(hr))
                LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SignalScanResponse"), L"OnScanResponse failed!", hr);
            return;
        }
        if (IsFdt121Frame())
            return;
        // The real document would not fit this interface, but the frame still gets an answer for
        // its invoke id and can finish the scan.
        comkit::ComPtr<IDtmEvents> events;
        events.Attach(GetDtmEvents());
        if (events)
            events->OnScanResponse(Arg(invokeId), _bstr_t(kEmptyTopologyScan));
    }
    KAVOR_NOTIFICATION_CATCH()
}

void CDTMBaseImpl::SignalError(_bstr_t errorText)
{
    try {
        comkit::ComPtr<IDtmEvents> events;
        events.Attach(GetDtmEvents());
        if (!events)
            return;
        HRESULT hr = events->OnErrorMessage(Arg(m_systemTag), Arg(errorText));
        if (FAILED(hr))
            LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SignalError"), L"OnErrorMessage failed!", hr);
    }
    KAVOR_NOTIFICATION_CATCH()
}

void CDTMBaseImpl::SignalOnlineStateChanged(bool online)
{
    try {
        comkit::ComPtr<IDtmEvents> events;
        events.Attach(GetDtmEvents());
        if (!events)
            return;
        HRESULT hr = events->OnOnlineStateChanged(Arg(m_systemTag), ToVariantBool(online));
        if (FAILED(hr))
            LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SignalOnlineStateChanged"), L"OnOnlineStateChanged failed!", hr);
    }
    KAVOR_NOTIFICATION_CATCH()
}

void CDTMBaseImpl::SignalPreparedToReleaseCommunication()
{
    // The caller has no use for the event interface, so this local holder releases it as soon as
    // the method returns.
    comkit::ComPtr<IUnknown> carrier;
    SignalPreparedToReleaseCommunication(carrier);
}

// Sends the notice and then hands the event interface to the caller, who decides when the
// reference is released. The carrier is left as it was if there is no interface or an exception
// occurs.
void CDTMBaseImpl::SignalPreparedToReleaseCommunication(comkit::ComPtr<IUnknown>& carrier)
{
    try {
        comkit::ComPtr<IDtmEvents> events;
        events.Attach(GetDtmEvents());
        if (!events)
            return;
        HRESULT hr = events->OnPreparedToReleaseCommunication(Arg(m_systemTag));
        if (FAILED(hr))
            LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SignalPreparedToReleaseCommunication"),
                      L"OnPreparedToReleaseCommunication failed!", hr);
        // Moves the reference from one holder to the other without changing the count. It also
        // happens when the frame returned an error, as that was only logged.
        carrier.Attach(events.Detach());
    }
    KAVOR_NOTIFICATION_CATCH()
}

// The percentage goes to the frame as given, without a check of its range.
void CDTMBaseImpl::SignalProgress(_bstr_t title, std::int32_t percentage, bool show)
{
    try {
        comkit::ComPtr<IDtmEvents> events;
        events.Attach(GetDtmEvents());
        if (!events)
            return;
        HRESULT hr = events->OnProgress(Arg(m_systemTag), Arg(title), percentage, ToVariantBool(show));
        if (FAILED(hr))
            LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SignalProgress"), L"OnProgress failed!", hr);
    }
    KAVOR_NOTIFICATION_CATCH()
}

// Shared end of upload and download. The flag upload selects the frame call and the names in the
// log; the update of the data set is the same for both.
void CDTMBaseImpl::SignalFinished(bool upload, _bstr_t invokeId, bool success)
{
    const wchar_t* function = upload ? L"CDTMBaseImpl::SignalUploadFinished" : L"CDTMBaseImpl::SignalDownloadFinished";
    // The data set reflects the device before the frame hears the end. A failing update is logged and the
    // frame still hears the end, as a failure: it must not wait for a notice that never comes.
    if (success) {
        try {
            // The flag and the state are set before Publish, so that it already finds the new
            // values.
            SetIsModifiedInDevice(false);
            SetDataSetState(3);
            m_persistenceManager.Publish(true, false);
        } catch (...) {
            ::LogCaughtException(TagOf(this), KAVOR_LOCATION(function));
            success = false;
        }
    }
    // A second try block, so that an error in the update above cannot skip this notice.
    try {
        comkit::ComPtr<IDtmEvents> events;
        events.Attach(GetDtmEvents());
        if (!events)
            return;
        HRESULT hr = upload ? events->OnUploadFinished(Arg(invokeId), ToVariantBool(success))
                            : events->OnDownloadFinished(Arg(invokeId), ToVariantBool(success));
        if (FAILED(hr))
            LogFailed(this, KAVOR_LOCATION(function), upload ? L"OnUploadFinished failed!" : L"OnDownloadFinished failed!", hr);
    }
    KAVOR_NOTIFICATION_CATCH()
}

void CDTMBaseImpl::SignalUploadFinished(_bstr_t invokeId, bool success) { SignalFinished(true, invokeId, success); }

void CDTMBaseImpl::SignalDownloadFinished(_bstr_t invokeId, bool success) { SignalFinished(false, invokeId, success); }

void CDTMBaseImpl::SignalPrint(std::int32_t functionId, bool checkPrintable)
{
    try {
        // The function call document is built before the frame is asked for its interface. If
        // building it throws, the error is logged and no print request goes out.
        _bstr_t functionCall = m_functionManager.GetPrintFunctionCall(functionId, checkPrintable, 0, 0);
        comkit::ComPtr<IDtmEvents> events;
        events.Attach(GetDtmEvents());
        if (!events)
            return;
        HRESULT hr = events->OnPrint(Arg(m_systemTag), Arg(functionCall));
        if (FAILED(hr))
            LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SignalPrint"), L"OnPrint failed!", hr);
    }
    KAVOR_NOTIFICATION_CATCH()
}

// Opens or closes an audit trail transaction, depending on start. It returns whether the frame
// agreed, and false without a log entry when the frame has no audit trail interface.
bool CDTMBaseImpl::SignalAuditTrailTransaction(bool start)
{
    bool accepted = false;
    try {
        comkit::ComPtr<IDtmAuditTrailEvents> auditTrail;
        auditTrail.Attach(GetDtmAuditTrailEvents());
        if (!auditTrail)
            return false;
        VARIANT_BOOL answer = VARIANT_FALSE;
        HRESULT hr = start ? auditTrail->OnStartTransaction(Arg(m_systemTag), &answer)
                           : auditTrail->OnEndTransaction(Arg(m_systemTag), &answer);
        // A refusal with a success code is logged as failed as well. A logged code of 0 then means
        // that the call worked but the frame said no.
        if (SUCCEEDED(hr) && answer == VARIANT_TRUE)
            accepted = true;
        else
            LogFailed(this, KAVOR_LOCATION(L"CDTMBaseImpl::SignalAuditTrailTransaction"),
                      start ? L"OnStartTransaction failed!" : L"OnEndTransaction failed!", hr);
    }
    KAVOR_NOTIFICATION_CATCH()
    return accepted;
}

void CDTMBaseImpl::SignalAuditTrailEvent(_bstr_t auditTrailEventDocument)
{
    try {
        // Checked before anything is sent, so a document that makes the validation throw is logged
        // and does not reach the frame.
        GetXMLLoader()->Validate(L"CDTMBaseImpl::SignalAuditTrailEvent", auditTrailEventDocument, true);
        comkit::ComPtr<IDtmAuditTrailEvents> auditTrail;
        auditTrail.Attach(GetDtmAuditTrailEvents());
        if (auditTrail)
            auditTrail->OnAuditTrailEvent(Arg(m_systemTag), Arg(auditTrailEventDocument));
    }
    KAVOR_NOTIFICATION_CATCH()
}

void CDTMBaseImpl::SignalExplorerView1(_bstr_t first, _bstr_t second) { SignalExplorerView(1, first, second); }

void CDTMBaseImpl::SignalExplorerView2(_bstr_t first, _bstr_t second) { SignalExplorerView(2, first, second); }

void CDTMBaseImpl::SignalExplorerView3(_bstr_t first, _bstr_t second) { SignalExplorerView(3, first, second); }

// Serves the three public variants, which differ only in the request number. Numbers other than 1
// and 2 end up at the third request.
void CDTMBaseImpl::SignalExplorerView(int request, _bstr_t first, _bstr_t second)
{
    try {
        comkit::ComPtr<IFdtExplorerView> view;
        view.Attach(QueryContainer<IFdtExplorerView>(__uuidof(IFdtExplorerView)));
        if (!view)
            return;
        if (request == 1)
            view->ExplorerViewRequest1(Arg(first), Arg(second));
        else if (request == 2)
            view->ExplorerViewRequest2(Arg(first), Arg(second));
        else
            view->ExplorerViewRequest3(Arg(first), Arg(second));
        // The control hears about the request after the frame has been asked, and only if the
        // frame offers the explorer view at all.
        m_uiManager.NotifyControl(kExplorerViewControl, 3, second);
    }
    KAVOR_NOTIFICATION_CATCH()
}
