/*
 * Receives the frame's calls on a DTM and passes them to a CDTMBaseImpl, which Initialize creates
 * and Terminate deletes. Entry pins count running calls and hold the COM object, and the
 * implementation is taken away only when that count is zero. Release runs in stages:
 * _PrepareToRelease takes a self-reference and posts a close to the decoupler, then
 * AsynchronousReleaseDTM signals the frame, terminates and drops the reference. m_entryLock guards
 * the entry count, the waiting close and the hand-over pointer, while m_channelsLock guards the
 * list of channels.
 */
#include "dtm/core/DTMBase.h"

#include <ole2.h>

#include <utility>

#include "corlane_satellite.h"
#include "dtm/channels/Channel.h"
#include "dtm/core/DTMBaseImpl.h"
#include "dtm/documents/DeviceType.h"
#include "dtm/persistence/PersistenceManager.h"
#include "dtm/functions/UIManager.h"
#include "fdt100.h"
#include "foundation/LanguageSupport.h"
#include "foundation/MessageLoopWait.h"
#include "foundation/XMLLoader.h"

namespace {

// The channel collection class and interface of the frame-side satellite library.
const CLSID kChannelDictionaryClass = {0x1F876E6A, 0x6836, 0x4A46, {0xA7, 0x25, 0x71, 0xC7, 0xCC, 0x9E, 0x87, 0x72}};
const IID kChannelCollectionInterface = {0xE4F31A10, 0x45BF, 0x11D4, {0xBB, 0xB3, 0x00, 0x60, 0x08, 0x09, 0x93, 0xFF}};

void LogTrace(const _bstr_t& tag, const _bstr_t& location, const _bstr_t& message = L"") {
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, tag, location, message, L"");
}

}  // namespace

// Until Initialize has stored an implementation, a pin counts nothing, forwarded questions answer
// their fallback and RequireImpl throws.
CDTMBase::CDTMBase()
    : m_channelOwner(*this), m_impl(nullptr), m_self(nullptr), m_selfHeld(false), m_releasing(false),
      m_activeEntries(0), m_closeWaiting(false), m_handover(nullptr), m_decoupler(nullptr) {}

CDTMBase::~CDTMBase() {
    LogTrace(GetTag(), KAVOR_LOCATION(L"CDTMBase::~CDTMBase"));
    // A window still alive here would call into this object once its thread gets to its messages.
    DestroyMessageDecoupler();
    // Usually finds an empty list, because Terminate has already detached the channels. Calling it
    // twice does no harm.
    DetachChannels();
    // By now the COM object around this one is gone: a Release through its face would call into nothing.
    m_selfHeld = false;
    m_self = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Initialisation, termination, deferred release

bool CDTMBase::Initialize(HINSTANCE module, IDtm* dtm) {
    // Failures are logged here and reported through the return value, so no exception leaves this
    // method.
    bool result = false;
    try {
        // Without a COM object there is no window and no self-reference. _PrepareToRelease then
        // signals the frame directly instead of posting a close.
        if (dtm != nullptr) {
            CreateMessageDecoupler();
            // Without its window PrepareToRelease could never finish: the DTM is not usable.
            if (m_decoupler == nullptr || m_decoupler->Handle() == nullptr)
                throw CBaseException(KAVOR_LOCATION(L"CDTMBase::Initialize"), ERR_CANNOT_CREATE_OBJECT,
                                     L"CMessageDecoupler");
            // Not counted: the DTM holds itself only from an accepted PrepareToRelease to its release.
            m_self = dtm;
        }
        Callback_ConfigureLogging();
        CDTMBaseImpl* impl = new CDTMBaseImpl();
        // Stored before its own Initialize runs, so that a call coming back through the DTM during
        // that step already finds the implementation.
        m_impl = impl;
        impl->Initialize(this, this, module, m_decoupler);
        m_persistStream.Initialize(this, this, &impl->GetPersistenceManager());
        // Set before the language is handled: if a language step throws, the exception is logged
        // but the DTM still counts as initialised. An empty language is replaced by 1033.
        result = true;

        _bstr_t language = GetLanguageSupport()->GetLanguage();
        if (language.length() == 0)
            language = L"1033";
        impl->SetLanguage(language);
        Callback_SetLanguage(language);
    } catch (...) {
        LogCaughtException(GetTag(), KAVOR_LOCATION(L""));
    }
    if (!result) {
        // The creator deletes this object now: the window must not outlive it.
        DestroyMessageDecoupler();
        m_self = nullptr;
    }
    LogTrace(GetTag(), KAVOR_LOCATION(L"CDTMBase::Initialize"));
    return result;
}

// m_decoupler is kept even when no window came into being. Initialize recognises the failure by
// the missing handle, and DestroyMessageDecoupler then deletes the object. m_handover is set only
// for a decoupler with a window, as other threads post to it.
void CDTMBase::CreateMessageDecoupler() {
    CMessageDecoupler* decoupler = NewMessageDecoupler();
    m_decoupler = decoupler;
    decoupler->Create(this);
    std::lock_guard<std::mutex> lock(m_entryLock);
    if (decoupler->Handle() != nullptr)
        m_handover = decoupler;
}

// Both pointers are cleared before the window is closed. From then on no pin can post to this
// decoupler, and a second call of this method finds null and returns.
void CDTMBase::DestroyMessageDecoupler() {
    CMessageDecoupler* decoupler = m_decoupler;
    m_decoupler = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_entryLock);
        m_handover = nullptr;
        m_closeWaiting = false;
    }
    if (decoupler == nullptr)
        return;
    // Detached before the close, because the window may handle messages after this object has
    // gone.
    decoupler->DetachSink();
    if (decoupler->GetThreadId() == 0) {
        // Never became a window (also one that died inside its creation): nothing else owns it.
        delete decoupler;
        return;
    }
    // The window deletes its object from its final message, which must run on the window's thread (a window without
    // a handle is already going); from another thread the close is handed over (the decoupler's watcher runs it once
    // that thread has ended).
    if (decoupler->GetThreadId() == ::GetCurrentThreadId()) {
        if (const HWND window = decoupler->Handle())
            ::DestroyWindow(window);
    } else {
        decoupler->PostClose();
    }
}

// Runs from AsynchronousReleaseDTM in a prepared release and can be called again:
// TakeImplementation then returns null and the channel list is empty.
void CDTMBase::Terminate() {
    LogTrace(GetTag(), KAVOR_LOCATION(L"CDTMBase::Terminate"));
    try {
        DetachChannels();
        CDTMBaseImpl* impl = TakeImplementation();
        if (impl != nullptr) {
            // Only AsynchronousReleaseDTM sets m_releasing, so false here means that the staged
            // release did not run.
            if (!m_releasing.load()) {
                // The frame dropped a DTM it never prepared for the release: it has gone, so nothing is
                // sent to it any more (a data-set lock it still grants this DTM is not given back).
                GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, GetTag(), KAVOR_LOCATION(L"CDTMBase::Terminate"),
                                 L"DTM released by the frame without PrepareToRelease", L"");
                impl->SetCommunication(nullptr);
                impl->SetContainer(nullptr);
            }
            // The order matters. The persist stream holds a pointer to the persistence manager
            // inside the implementation, so it is disconnected before the delete.
            impl->Terminate();
            m_persistStream.Initialize(nullptr, nullptr, nullptr);
            delete impl;
        }
    } catch (...) {
        LogCaughtException(GetTag(), KAVOR_LOCATION(L""));
    }
}

// Waits until no entry is active, then hands the implementation to the caller, who must delete it.
// The count is checked and the pointer cleared under one lock, so a new pin is either counted
// before the check or finds null.
CDTMBaseImpl* CDTMBase::TakeImplementation() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_entryLock);
            if (m_activeEntries == 0)
                return m_impl.exchange(nullptr);
        }
        // Only an entry of another thread can still be active here (an entry holds a reference to the
        // COM object): it may be calling into this apartment, so its calls are served while it finishes.
        HANDLE tick = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD index = 0;
        // Nothing sets this event, so it merely gives the wait a handle, and each round ends after
        // 10 ms at the latest. If the event cannot be created, Sleep keeps the same pace but
        // serves no COM calls.
        if (tick != nullptr) {
            ::CoWaitForMultipleHandles(0, 10, 1, &tick, &index);
            ::CloseHandle(tick);
        } else {
            ::Sleep(10);
        }
    }
}

// Decides whether a close request may go ahead. The count is read and the outcome recorded under
// one lock, so the last entry cannot leave unnoticed between the two.
bool CDTMBase::IsReadyToClose() {
    std::lock_guard<std::mutex> lock(m_entryLock);
    if (m_activeEntries == 0) {
        // The window goes: a release from now on finds no decoupler to hand it to (ReleaseOnOwnThread).
        m_handover = nullptr;
        return true;
    }
    // A call of this DTM is still on a stack (the frame pumps inside it, or a worker's notice is out):
    // the last entry to leave posts the close request again.
    m_closeWaiting = true;
    return false;
}

void CDTMBase::AsynchronousReleaseDTM() {
    LogTrace(GetTag(), KAVOR_LOCATION(L"CDTMBase::AsynchronousReleaseDTM"));
    // The decoupler deletes itself once this returns.
    m_decoupler = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_entryLock);
        m_handover = nullptr;
        m_closeWaiting = false;
    }
    // Must be set before Terminate, which would otherwise take the DTM for one dropped without
    // preparation and detach its communication and container.
    m_releasing = true;
    {
        // A data-set lock that the frame still grants this DTM goes back before the signal: from
        // OnPreparedToRelease on the frame may drop the DTM, and no call of it reaches the frame any more.
        const CEntryPin pin(*this);
        // The pin ends with the surrounding block, before Terminate is called. If it were still
        // alive there, TakeImplementation would wait without end for an entry of its own thread.
        if (pin.Impl() != nullptr) {
            try {
                pin.Impl()->GetPersistenceManager().ReleaseHeldLock();
            } catch (...) {
                LogCaughtException(GetTag(), KAVOR_LOCATION(L"CDTMBase::AsynchronousReleaseDTM"));
            }
        }
    }
    // Has to come before Terminate: once the implementation is gone, this notice does nothing and
    // the frame would not hear that the DTM is ready.
    SignalPreparedToRelease();
    Terminate();
    // The exchange lets the self-reference be dropped once at most, and only if _PrepareToRelease
    // took one.
    IDtm* self = m_self;
    if (m_selfHeld.exchange(false) && self != nullptr)
        self->Release();  // may destroy this object: nothing follows
}

// Completes a close that was put off until the window's thread was free. It passes false for
// deferred, so the request is carried out now and not queued again. Calls with other ids are
// ignored.
void CDTMBase::OnDecoupledCall(const DecoupledCall& call) {
    if (call.id == CDTMBaseImpl::kDeferredCloseActiveXRequest)
        CloseActiveXRequest(_bstr_t(call.argument.c_str()), false);
}

// ---------------------------------------------------------------------------------------------------
// Entry pins

CDTMBase::CEntryPin::CEntryPin(CDTMBase& dtm) : m_dtm(dtm), m_impl(nullptr), m_held(nullptr) {
    // The pointer is read and the count raised under the lock that TakeImplementation uses.
    // Whoever gets a pointer here can therefore rely on it until the pin ends.
    std::lock_guard<std::mutex> lock(dtm.m_entryLock);
    m_impl = dtm.m_impl.load();
    // A pin on a released DTM stays empty: it raises no count and takes no reference, and its
    // destructor returns early for the same reason.
    if (m_impl == nullptr)
        return;
    ++dtm.m_activeEntries;
    // The reference keeps the COM object alive even if the frame drops it in the middle of the
    // call. It is null when Initialize was given no object, and then only the count protects the
    // call.
    m_held = dtm.m_self;
    if (m_held != nullptr)
        m_held->AddRef();
}

// Leaves in reverse order: first the count, then the reference. The count and its lock live in the
// DTM, which the last reference may destroy.
CDTMBase::CEntryPin::~CEntryPin() {
    if (m_impl == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(m_dtm.m_entryLock);
        // With two entries active and a close waiting, the first to leave brings the count to 1
        // and posts nothing. The second brings it to 0 and posts the close. Clearing the flag
        // keeps it to one post per waiting close.
        if (--m_dtm.m_activeEntries == 0 && m_dtm.m_closeWaiting) {
            m_dtm.m_closeWaiting = false;
            // Under the lock: the decoupler stays until its close has asked IsReadyToClose.
            if (m_dtm.m_handover != nullptr)
                m_dtm.m_handover->PostClose();
        }
    }
    // Done after the lock is released: ReleaseOnOwnThread takes the same mutex, which must not be
    // locked twice by one thread.
    if (m_held != nullptr)
        m_dtm.ReleaseOnOwnThread(m_held);  // may destroy the DTM: nothing follows
}

// Gives up one reference in one of three ways: at once when others remain, through the decoupler
// when the last one falls on another thread, or directly at the end.
void CDTMBase::ReleaseOnOwnThread(IDtm* held) {
    if (held == nullptr)
        return;
    {
        // The lock keeps m_handover valid between the check and the hand-over. Its block closes
        // before the final Release, because that call may destroy the mutex along with the object.
        std::lock_guard<std::mutex> lock(m_entryLock);
        // Not the last reference: dropped here at once (the last one's holder runs the same rule).
        if (ReleaseComObjectUnlessLast())
            return;
        // The teardown waits for the threads of the DTM, this one perhaps (the worker, inside a request that
        // returns into the DTM): the decoupler keeps the reference until the DTM's own thread releases it, or, when
        // that thread has ended, a short-lived thread of its own, which holds the module.
        if (m_handover != nullptr && m_handover->GetThreadId() != ::GetCurrentThreadId() &&
            m_handover->HandOverRelease(held))
            return;
    }
    // On the DTM's own thread; or without the decoupler: the DTM's release has begun, and it holds the DTM until it
    // has stopped the threads it waits for, so a last release here comes from a thread it no longer waits for
    // (the shutdown thread, once it has signalled). Or, rarely, no thread could be started for it.
    held->Release();
}

// For calls that have no sensible fallback. Used on a temporary pin, the reference stays valid for
// the chained call, since the temporary lives until the end of the whole expression.
CDTMBaseImpl& CDTMBase::CEntryPin::Require(const wchar_t* function) const {
    if (m_impl == nullptr)
        throw CBaseException(KAVOR_LOCATION(function), ERR_NOT_INITIALIZED, L"The DTM has been released");
    return *m_impl;
}

// Has no fallback: on a released DTM this throws, so the caller learns that the version was not
// set.
void CDTMBase::SetFdtVersion(int versionIndex) {
    RequireImpl(L"CDTMBase::SetFdtVersion").SetFdtVersion(versionIndex);
}

_bstr_t CDTMBase::GetDeviceDescription() {
    return _bstr_t(L"");
}

// Runs during _Environment and needs the implementation for the path. An empty path is no error
// and leaves the loader as it is.
void CDTMBase::LoadSchemaDirectory() {
    const _bstr_t folder = RequireImpl(L"CDTMBase::LoadSchemaDirectory").GetSchemaPath();
    if (folder.length() == 0)
        return;
    GetXMLLoader()->AddSchemasFromDirectory(folder, true);
}

// Must be called while the state is still Configured. _PrepareToRelease therefore calls it before
// it sets Zombie, or nothing would be published.
void CDTMBase::PublishIfConfigured() {
    if (GetState() == DtmState::Configured)
        LockPublishUnlockSequence();
}

// Publishes under the data-set lock and logs failures instead of passing them on, so a caller such
// as _PrepareToRelease carries on when publishing fails.
void CDTMBase::LockPublishUnlockSequence() {
    const OperationSite site = KAVOR_OPERATION(L"LockPublishUnlockSequence");
    // Keeps the implementation, and with it the manager pointer, alive until the unlock at the
    // end. On a released DTM RequireImpl throws into the first handler, and nothing is locked.
    const CEntryPin pin(*this);
    CPersistenceManager* manager = nullptr;
    bool locked = false;
    try {
        manager = &RequireImpl(site.function).GetPersistenceManager();
        // A refused lock is not an error: nothing is published, and nothing needs to be unlocked.
        if (manager->LockDataSet()) {
            locked = true;
            manager->Publish(true, false);
        }
    } catch (...) {
        LogCaughtException(site.Location(), site.HandlerLocation());
    }
    // Kept apart from the first block so that the lock goes back even when Publish has thrown. The
    // flag can be true only after manager was set, so the pointer is valid here.
    if (locked) {
        try {
            manager->UnlockDataSet();
        } catch (...) {
            LogCaughtException(site.Location(), site.HandlerLocation());
        }
    }
}

// Fills the caller's slot with a new collection and also returns it. Slot and return value share
// one reference, so the returned pointer must not be released in addition. A collection already in
// the slot is released first.
IUnknown* CDTMBase::OnCreateChannelCollection(IUnknown** collection) {
    if (collection == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDTMBase::OnCreateChannelCollection"), ERR_INVALID_ARGUMENT);
    if (*collection != nullptr) {
        (*collection)->Release();
        *collection = nullptr;
    }
    IUnknown* object = nullptr;
    if (SUCCEEDED(::CoCreateInstance(kChannelDictionaryClass, nullptr, CLSCTX_ALL, IID_IUnknown,
                                     reinterpret_cast<void**>(&object))) &&
        object != nullptr) {
        // The object is brought into its running state before it is asked for the collection
        // interface.
        if (SUCCEEDED(::OleRun(object))) {
            IUnknown* queried = nullptr;
            // The answer goes into a local pointer first, so the slot stays null unless the query
            // succeeds.
            if (SUCCEEDED(object->QueryInterface(kChannelCollectionInterface, reinterpret_cast<void**>(&queried))))
                *collection = queried;
        }
        // Drops the reference from the creation. After a successful query, the slot holds one of
        // its own.
        object->Release();
    }
    // A failed creation, a failed start and a missing interface all end here in the same
    // exception.
    if (*collection == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDTMBase::OnCreateChannelCollection"), ERR_COM_OBJECT_CREATION,
                             L"CChannelDictionary");
    return *collection;
}

// ---------------------------------------------------------------------------------------------------
// Released-DTM guards

void CDTMBase::LogReleasedRefusal(const _bstr_t& tag, const OperationSite& site) {
    // The exception is built only for its trace, message and details and is not thrown, because
    // the COM methods that use it answer with a result code.
    const CBaseException refusal(site.Location(), ERR_REJECTED_BY_STATE_MACHINE, L"The DTM has been released");
    GetLogger()->Log(LOG_LEVEL_ERROR, tag, refusal.GetTrace(), refusal.GetMessage(), refusal.GetDetails());
}

// Returns the implementation without counting an entry. The reference is therefore reliable only
// while the caller, or someone further up the stack, holds a pin.
CDTMBaseImpl& CDTMBase::RequireImpl(const wchar_t* function) {
    CDTMBaseImpl* impl = m_impl.load();
    if (impl == nullptr)
        throw CBaseException(KAVOR_LOCATION(function), ERR_NOT_INITIALIZED, L"The DTM has been released");
    return *impl;
}

// ---------------------------------------------------------------------------------------------------
// Forwarding to the implementation object: once it is gone, a notice does nothing and a question answers
// its fallback.

namespace {

// Takes the fallback out of template deduction. For GetContainer the member gives IFdtContainer*
// as the result type, and nullptr is converted to it. Deducing from both would clash, as nullptr
// has a type of its own.
template <class T>
struct NotDeduced {
    using Type = T;
};

// Callers create the pin as a temporary in the argument list. It lives until their full expression
// ends, so the implementation cannot be taken away while the member runs.
template <class Result, class... Parameters, class... Arguments>
Result ForwardOr(CDTMBaseImpl* impl, Result (CDTMBaseImpl::*member)(Parameters...),
                 typename NotDeduced<Result>::Type fallback, Arguments&&... arguments) {
    return impl != nullptr ? (impl->*member)(std::forward<Arguments>(arguments)...) : fallback;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// IDTMNotification

#define KAVOR_FORWARD_NOTICE(call)            \
    do {                                      \
        const CEntryPin pin(*this);           \
        if (pin.Impl() != nullptr)            \
            pin.Impl()->call;                 \
    } while (false)

// One pin covers both the null check and the call, so the implementation cannot disappear between
// them.
void CDTMBase::SignalParameterChanged() { KAVOR_FORWARD_NOTICE(SignalParameterChanged()); }
// A released DTM answers false, which the caller cannot tell from a false given by the
// implementation.
bool CDTMBase::SignalSaveRequest() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::SignalSaveRequest, false); }
void CDTMBase::SignalFunctionChanged() { KAVOR_FORWARD_NOTICE(SignalFunctionChanged()); }
void CDTMBase::SignalFunctionFinished(_bstr_t invokeId, bool success) {
    KAVOR_FORWARD_NOTICE(SignalFunctionFinished(invokeId, success));
}
void CDTMBase::SingalApplicationClosed(_bstr_t invokeId) { KAVOR_FORWARD_NOTICE(SingalApplicationClosed(invokeId)); }
// Used by AsynchronousReleaseDTM, and by _PrepareToRelease when there is no decoupler. It reaches
// the frame only while the implementation still exists.
void CDTMBase::SignalPreparedToRelease() { KAVOR_FORWARD_NOTICE(SignalPreparedToRelease()); }
void CDTMBase::SignalScanResponse(_bstr_t invokeId, _bstr_t scanDocument) {
    KAVOR_FORWARD_NOTICE(SignalScanResponse(invokeId, scanDocument));
}
void CDTMBase::SignalError(_bstr_t errorText) { KAVOR_FORWARD_NOTICE(SignalError(errorText)); }
void CDTMBase::SignalOnlineStateChanged(bool online) { KAVOR_FORWARD_NOTICE(SignalOnlineStateChanged(online)); }
void CDTMBase::SignalPreparedToReleaseCommunication() { KAVOR_FORWARD_NOTICE(SignalPreparedToReleaseCommunication()); }
void CDTMBase::SignalPreparedToReleaseCommunication(comkit::ComPtr<IUnknown>& carrier) {
    KAVOR_FORWARD_NOTICE(SignalPreparedToReleaseCommunication(carrier));
}
void CDTMBase::SignalProgress(_bstr_t title, std::int32_t percentage, bool show) {
    KAVOR_FORWARD_NOTICE(SignalProgress(title, percentage, show));
}
void CDTMBase::SignalUploadFinished(_bstr_t invokeId, bool success) {
    KAVOR_FORWARD_NOTICE(SignalUploadFinished(invokeId, success));
}
void CDTMBase::SignalDownloadFinished(_bstr_t invokeId, bool success) {
    KAVOR_FORWARD_NOTICE(SignalDownloadFinished(invokeId, success));
}
void CDTMBase::SignalPrint(std::int32_t functionId, bool checkPrintable) {
    KAVOR_FORWARD_NOTICE(SignalPrint(functionId, checkPrintable));
}
// The false before the last argument is the fallback. Only start is passed on to the
// implementation.
bool CDTMBase::SignalAuditTrailTransaction(bool start) {
    return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::SignalAuditTrailTransaction, false, start);
}
void CDTMBase::SignalAuditTrailEvent(_bstr_t document) { KAVOR_FORWARD_NOTICE(SignalAuditTrailEvent(document)); }
void CDTMBase::SignalExplorerView1(_bstr_t first, _bstr_t second) {
    KAVOR_FORWARD_NOTICE(SignalExplorerView1(first, second));
}
void CDTMBase::SignalExplorerView2(_bstr_t first, _bstr_t second) {
    KAVOR_FORWARD_NOTICE(SignalExplorerView2(first, second));
}
void CDTMBase::SignalExplorerView3(_bstr_t first, _bstr_t second) {
    KAVOR_FORWARD_NOTICE(SignalExplorerView3(first, second));
}

// ---------------------------------------------------------------------------------------------------
// IContainerServices

bool CDTMBase::OpenActiveXRequest(const _bstr_t& functionCall) {
    return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::OpenActiveXRequest, false, functionCall);
}
// A close put off through the decoupler comes back here from OnDecoupledCall with deferred set to
// false.
bool CDTMBase::CloseActiveXRequest(const _bstr_t& invokeId, bool deferred) {
    return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::CloseActiveXRequest, false, invokeId, deferred);
}
bool CDTMBase::LockDataSet() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::LockDataSet, false); }
bool CDTMBase::UnlockDataSet() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::UnlockDataSet, false); }
IUnknown* CDTMBase::GetDTMForSystemTag(const _bstr_t& systemTag) {
    return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetDTMForSystemTag, nullptr, systemTag);
}
bool CDTMBase::ReleaseDTMForSystemTag(const _bstr_t& systemTag) {
    return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::ReleaseDTMForSystemTag, false, systemTag);
}
// Throws once the DTM is released, because a false would look like a real answer about the
// protocol.
bool CDTMBase::IsProtocolRequired(const _bstr_t& childSystemTag, const _bstr_t& protocolId) {
    return CEntryPin(*this).Require(L"CDTMBase::IsProtocolRequired").IsProtocolRequired(childSystemTag, protocolId);
}
void CDTMBase::GetLinkedDTMs(const _bstr_t& first, const _bstr_t& second, std::list<_bstr_t>& systemTags) {
    CEntryPin(*this).Require(L"CDTMBase::GetLinkedDTMs").GetLinkedDTMs(first, second, systemTags);
}
// An empty document is the answer when no implementation is left to show the dialog.
_bstr_t CDTMBase::UserDialog(const _bstr_t& userMessageDocument) {
    return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::UserDialog, _bstr_t(L""), userMessageDocument);
}
// The pin ends with this statement, so it does not protect the returned pointer afterwards.
IFdtContainer* CDTMBase::GetContainer() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetContainer, nullptr); }
void CDTMBase::GetChildren(const _bstr_t& channelName, std::list<_bstr_t>& systemTags) {
    CEntryPin(*this).Require(L"CDTMBase::GetChildren").GetChildren(channelName, systemTags);
}
void CDTMBase::DeleteChild(const _bstr_t& channelName, const _bstr_t& childSystemTag) {
    CEntryPin(*this).Require(L"CDTMBase::DeleteChild").DeleteChild(channelName, childSystemTag);
}
// There is no empty tag as a fallback here: a released DTM throws, so the caller cannot mistake it
// for a created child.
_bstr_t CDTMBase::CreateChild(const _bstr_t& channelName, const _bstr_t& childType) {
    return CEntryPin(*this).Require(L"CDTMBase::CreateChild").CreateChild(channelName, childType);
}

// ---------------------------------------------------------------------------------------------------
// IDTMStatus

void CDTMBase::SetState(DtmState newState, bool force, const _bstr_t& text) {
    // A state change on a released DTM throws instead of being dropped like a notice, so a step
    // such as _Config cannot go on as if it had taken effect.
    CEntryPin(*this).Require(L"CDTMBase::SetState").SetState(newState, force, text);
}
void CDTMBase::SetDataSetState(std::int32_t dataSetState) {
    CEntryPin(*this).Require(L"CDTMBase::SetDataSetState").SetDataSetState(dataSetState);
}
void CDTMBase::SetIsCommunicating(std::int32_t mode) { KAVOR_FORWARD_NOTICE(SetIsCommunicating(mode)); }
void CDTMBase::SetIsCommunicating(bool communicating) { KAVOR_FORWARD_NOTICE(SetIsCommunicating(communicating)); }
DtmState CDTMBase::GetState() {
    // Terminated: the state the release left the DTM in.
    return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetState, DtmState::Zombie);
}
// Zero is the fallback after release and does not come from a data set.
std::int32_t CDTMBase::GetDataSetState() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetDataSetState, 0); }
bool CDTMBase::VerifyCondition(FdtFrameCall frameCall) {
    return CEntryPin(*this).Require(L"CDTMBase::VerifyCondition").VerifyCondition(frameCall);
}
bool CDTMBase::VerifyCondition(DtmCondition condition) {
    return CEntryPin(*this).Require(L"CDTMBase::VerifyCondition").VerifyCondition(condition);
}
bool CDTMBase::IsBusy() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::IsBusy, false); }
void CDTMBase::SetBusy(bool busy) { KAVOR_FORWARD_NOTICE(SetBusy(busy)); }
// Used inside exception handlers and for logging, so it must not throw itself. If the callback
// fails, the tag is empty and the message is still written.
_bstr_t CDTMBase::GetTag() {
    try {
        return Callback_GetTag();
    } catch (...) {
        return _bstr_t(L"");
    }
}
_bstr_t CDTMBase::GetSystemTag() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetSystemTag, _bstr_t(L"")); }
// Unlike GetTag, this lets an exception from the callback pass to the caller. It needs no
// implementation, so it also answers after release.
_bstr_t CDTMBase::GetVersionInfo() {
    return Callback_GetVersionInfo();
}
bool CDTMBase::IsPrivateDialogEnabled() {
    return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::IsPrivateDialogEnabled, false);
}
void CDTMBase::CanOpenPrivateDialog(bool enabled) { KAVOR_FORWARD_NOTICE(CanOpenPrivateDialog(enabled)); }
bool CDTMBase::IsFdt121Frame() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::IsFdt121Frame, false); }
_bstr_t CDTMBase::GetStatusText() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetStatusText, _bstr_t(L"")); }
void CDTMBase::SetStatusText(const _bstr_t& text) { KAVOR_FORWARD_NOTICE(SetStatusText(text)); }
void CDTMBase::SetIsModifiedInDevice(bool modified) { KAVOR_FORWARD_NOTICE(SetIsModifiedInDevice(modified)); }
bool CDTMBase::GetIsModifiedInDevice() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetIsModifiedInDevice, false); }
_bstr_t CDTMBase::GetLanguage() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetLanguage, _bstr_t(L"")); }

std::int32_t CDTMBase::GetFdtVersion() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetFdtVersion, 0); }

// ---------------------------------------------------------------------------------------------------
// IFdtInterfaceAccess

IFdtCommunication* CDTMBase::GetFdtCommunication() {
    return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetFdtCommunication, nullptr);
}
IDtmEvents* CDTMBase::GetDtmEvents() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetDtmEvents, nullptr); }
IDtmEvents2* CDTMBase::GetDtmEvents2() { return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetDtmEvents2, nullptr); }
IDtmScanEvents* CDTMBase::GetScanResponseInterface() {
    return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetScanResponseInterface, nullptr);
}
IDtmAuditTrailEvents* CDTMBase::GetDtmAuditTrailEvents() {
    return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetDtmAuditTrailEvents, nullptr);
}

// ---------------------------------------------------------------------------------------------------
// IChannelAdministration

void CDTMBase::AddChannel(const _bstr_t& name, IUnknown* channel) {
    CEntryPin(*this).Require(L"CDTMBase::AddChannel").AddChannel(name, channel);
}
IFdtChannel* CDTMBase::CreateChannel(std::uint32_t kind, IChannelOwner* owner, IChannelHandler* handler,
                                     IChannelParameterHandler* parameterHandler, std::uint32_t identity) {
    // Creates a channel, keeps one reference for the later detach and gives the caller another.
    // Null means that the object could not be created or does not offer IFdtChannel.
    comkit::ComPtr<comkit::Object<CChannel>> channel;
    if (FAILED(comkit::Object<CChannel>::Create(channel)) || channel == nullptr)
        return nullptr;
    IFdtChannel* result = nullptr;
    const HRESULT hr = channel->QueryInterface(__uuidof(IFdtChannel), reinterpret_cast<void**>(&result));
    // A missing interface is tolerated: the channel is still set up and kept, and the caller gets
    // null. Any other failure throws before the channel enters the list, and the smart pointer
    // frees it.
    if (FAILED(hr) && hr != E_NOINTERFACE)
        _com_issue_error(hr);
    channel->Initialize(kind, owner, handler, parameterHandler, identity);
    {
        std::lock_guard<std::mutex> lock(m_channelsLock);
        // The list holds raw pointers, so it needs a counted reference of its own. It is taken
        // through IChannelConfiguration, and DetachChannels gives it back through the same
        // interface.
        CChannel* kept = channel.Get();
        static_cast<IChannelConfiguration*>(kept)->AddRef();
        m_channels.push_back(kept);
    }
    return result;
}

// Empties the list under the lock but calls the channels outside it, so a call back into
// CreateChannel cannot block on the same mutex. A second run finds nothing to do.
void CDTMBase::DetachChannels() {
    std::vector<CChannel*> channels;
    {
        std::lock_guard<std::mutex> lock(m_channelsLock);
        channels.swap(m_channels);
    }
    for (CChannel* channel : channels) {
        // Detached before the release, because the frame may still hold the channel and use it
        // after the DTM has gone.
        channel->Detach();
        static_cast<IChannelConfiguration*>(channel)->Release();
    }
}

// ---------------------------------------------------------------------------------------------------
// The channel-owner face

bool CDTMBase::CChannelOwnerFace::VerifyCondition(DtmCondition condition) { return m_dtm.VerifyCondition(condition); }
_bstr_t CDTMBase::CChannelOwnerFace::GetTag() { return m_dtm.GetTag(); }
_bstr_t CDTMBase::CChannelOwnerFace::GetSystemTag() { return m_dtm.GetSystemTag(); }
// The DTM object may outlast its implementation. Null tells a channel in that phase that there are
// no container services left.
IContainerServices* CDTMBase::CChannelOwnerFace::GetContainerServices() {
    return m_dtm.HasImplementation() ? static_cast<IContainerServices*>(&m_dtm) : nullptr;
}
// A failure while reporting an error is logged and goes no further, so the channel's own error
// handling is not disturbed.
void CDTMBase::CChannelOwnerFace::SignalError(const _bstr_t& text) {
    try {
        static_cast<IDTMNotification&>(m_dtm).SignalError(text);
    } catch (...) {
        LogCaughtException(m_dtm.GetTag(), KAVOR_LOCATION(L"CDTMBase::SignalError"));
    }
}
IRepository& CDTMBase::CChannelOwnerFace::GetRepository() { return m_dtm.GetPersistenceManager()->GetRepository(); }
// Goes straight to the persistence manager and throws on a released DTM, whereas
// CDTMBase::LockDataSet asks the implementation and falls back to false.
bool CDTMBase::CChannelOwnerFace::LockDataSet() {
    return CEntryPin(m_dtm).Require(L"CDTMBase::LockDataSet").GetPersistenceManager().LockDataSet();
}
void CDTMBase::CChannelOwnerFace::UnlockDataSet() {
    CEntryPin(m_dtm).Require(L"CDTMBase::UnlockDataSet").GetPersistenceManager().UnlockDataSet();
}
void CDTMBase::CChannelOwnerFace::LockPublishUnlockSequence() { m_dtm.LockPublishUnlockSequence(); }

// The reference returned belongs to the caller. GetOwnerChannelCollection relies on this when it
// attaches the pointer.
IUnknown* CDTMBase::GetChannelCollection() {
    return ForwardOr(CEntryPin(*this).Impl(), &CDTMBaseImpl::GetChannelCollection, nullptr);
}
void CDTMBase::ClearChannels() {
    CEntryPin(*this).Require(L"CDTMBase::ClearChannels").ClearChannels();
}

// ---------------------------------------------------------------------------------------------------
// IDTMParameterDocumentOwner

_bstr_t CDTMBase::GetOwnerTag() { return GetTag(); }
// Only the value 1 counts as dirty. The manager is fetched through RequireImpl, so this throws
// after release, unlike GetOwnerDataSetState, which then answers 0.
bool CDTMBase::IsOwnerDataSetDirty() { return GetPersistenceManager()->IsDirty() == 1; }
std::int32_t CDTMBase::GetOwnerDataSetState() { return GetDataSetState(); }
int CDTMBase::GetOwnerFdtVersion() { return GetFdtVersion(); }
bool CDTMBase::GetOwnerIsModifiedInDevice() { return GetIsModifiedInDevice(); }
// The dereference cannot meet null, since GetDeviceType throws when the implementation is gone.
CDeviceType& CDTMBase::GetOwnerDeviceType() { return *GetDeviceType(); }
IChannelCollection* CDTMBase::GetOwnerChannelCollection() {
    comkit::ComPtr<IUnknown> collection;
    // Attach takes over the reference without adding one, and the smart pointer releases it at the
    // end. The result has its own reference from the query, or is null when there is no collection
    // or no such interface.
    collection.Attach(GetChannelCollection());
    IChannelCollection* result = nullptr;
    if (collection != nullptr)
        collection->QueryInterface(__uuidof(IChannelCollection), reinterpret_cast<void**>(&result));
    return result;
}
void CDTMBase::FillOwnerParameterDocument(CDTMParameterDocumentImpl& document) {
    Callback_FillParameterDocument(document);
}

// ---------------------------------------------------------------------------------------------------
// Accessors

CUIManager* CDTMBase::GetUIManager() { return &RequireImpl(L"CDTMBase::GetUIManager").GetUIManager(); }
// Like its neighbours, this returns the address of a part of the implementation and not null: a
// released DTM throws instead. The address is valid only as long as the implementation, so it must
// not be stored beyond the call.
CFunctionManagerImpl* CDTMBase::GetFunctionManager() {
    return &RequireImpl(L"CDTMBase::GetFunctionManager").GetFunctionManager();
}
CDTMParameterDocumentImpl* CDTMBase::GetParameterDocument() {
    return &RequireImpl(L"CDTMBase::GetParameterDocument").GetParameterDocument();
}
CPersistenceManager* CDTMBase::GetPersistenceManager() {
    return &RequireImpl(L"CDTMBase::GetPersistenceManager").GetPersistenceManager();
}
CDTMStateMachine* CDTMBase::GetStateMachine() {
    return &RequireImpl(L"CDTMBase::GetStateMachine").GetStateMachine();
}
CDeviceType* CDTMBase::GetDeviceType() { return &RequireImpl(L"CDTMBase::GetDeviceType").GetDeviceType(); }
CUserInfo* CDTMBase::GetUserInfo() { return &RequireImpl(L"CDTMBase::GetUserInfo").GetUserInfo(); }

// ---------------------------------------------------------------------------------------------------
// IDtm life cycle

HRESULT CDTMBase::_Environment(BSTR systemTag, IFdtContainer* container, VARIANT_BOOL* result) {
    // The container in braces is the frame's reference, which is given up when the operation ends.
    // The implementation needs one of its own, hence the AddRef inside.
    return RunFdtOperation(KAVOR_OPERATION(L"_Environment"), result, DtmCondition::IDtm_Environment,
                           {container}, [&] {
                               CDTMBaseImpl& impl = *Impl();
                               impl.SetSystemTag(_bstr_t(systemTag));
                               // SetContainer releases the reference it is handed; the frame's own goes at the end.
                               if (container != nullptr)
                                   container->AddRef();
                               impl.SetContainer(container);
                               // Loaded before the state changes, so if this throws, the DTM does
                               // not move on to its next state.
                               LoadSchemaDirectory();
                               // A DTM in NewCreated moves to NewEnabled and still has to be set
                               // up by _InitNew. From any other state it goes straight to Running.
                               const DtmState next =
                                   GetState() == DtmState::NewCreated ? DtmState::NewEnabled : DtmState::Running;
                               SetState(next, false, L"");
                               return true;
                           });
}

// Checks the device type before it changes anything. The type is set next, the state becomes
// Running, and the data set is published last.
HRESULT CDTMBase::_InitNew(BSTR deviceTypeText, VARIANT_BOOL* result) {
    const OperationSite site = KAVOR_OPERATION(L"_InitNew");
    return RunFdtOperation(site, result, DtmCondition::IDtm_InitNew, {}, [&] {
        CDeviceType deviceType(_bstr_t(deviceTypeText), this);
        // A refused type is no exception: the frame gets the error text and the answer false, and
        // the DTM stays as it was, ready for another attempt.
        if (!Callback_IsDeviceTypeSupported(deviceType)) {
            const CBaseException refusal(site.Location(), ERR_DEVICE_TYPE_NOT_SUPPORTED, L"");
            SignalError(refusal.GetMessage());
            GetLogger()->Log(LOG_LEVEL_ERROR, GetTag(), site.Location(), L"Device type was not accepted!",
                             _bstr_t(deviceTypeText));
            return false;
        }
        CPersistenceManager& manager = *GetPersistenceManager();
        // The count marks where this attempt begins. With 3 objects registered before and 2 added
        // by a failing attempt, removal starts at 3 and the first three stay.
        const size_t registered = manager.GetPersistenceObjectCount();
        try {
            Callback_SetDeviceType(deviceType);
            Impl()->SetDeviceType(deviceType);
            SetState(DtmState::Running, false, L"");
        } catch (...) {
            // A retried InitNew sets the device up again: what the failed attempt registered must go, or
            // the data set would carry its entries twice.
            manager.RemovePersistenceObjectsFrom(registered);
            throw;
        }
        // Outside the guarded block: if publishing throws, the registered objects stay and the
        // state is already Running.
        manager.Publish(false, true);
        return true;
    });
}

HRESULT CDTMBase::_Config(BSTR userInformation, VARIANT_BOOL* result) {
    return RunFdtOperation(KAVOR_OPERATION(L"_Config"), result, DtmCondition::IDtm_Config, {}, [&] {
        // The user information is stored first, so if it cannot be taken over the DTM does not
        // become Configured.
        Impl()->SetUserInfo(_bstr_t(userInformation));
        SetState(DtmState::Configured, false, L"");
        return true;
    });
}

HRESULT CDTMBase::_SetCommunication(IFdtCommunication* communication, VARIANT_BOOL* result) {
    const OperationSite site = KAVOR_OPERATION(L"_SetCommunication");
    return RunFdtOperation(site, result, DtmCondition::IDtm_SetCommunication, {communication}, [&] {
        CDTMBaseImpl& impl = *Impl();
        if (communication != nullptr)
            communication->AddRef();  // SetCommunication releases the reference it is handed
        impl.SetCommunication(communication);
        // Set before the callback runs, so the callback already finds the communication in place
        // and the state CommunicationSet.
        SetState(DtmState::CommunicationSet, false, L"");
        // Starts as false, so a nested scope that returns without having made the assignment
        // counts as a refusal.
        bool accepted = false;
        RunNestedScope(GetTag(), site, [&] { accepted = Callback_SetCommunication(); });
        if (accepted)
            return true;
        // Undoes both steps after a refusal: the communication reference goes and the state
        // returns to Configured, so the frame may try again.
        impl.SetCommunication(nullptr);
        SetState(DtmState::Configured, false, L"");
        return false;
    });
}

// The communication is dropped only after the callback has agreed. A refusal leaves both the
// reference and the state as they were.
HRESULT CDTMBase::_ReleaseCommunication(VARIANT_BOOL* result) {
    return RunFdtOperation(KAVOR_OPERATION(L"_ReleaseCommunication"), result, DtmCondition::IDtm_ReleaseCommunication,
                           {}, [&] {
                               if (!Callback_ReleaseCommunication())
                                   return false;
                               Impl()->SetCommunication(nullptr);
                               SetState(DtmState::Configured, false, L"");
                               return true;
                           });
}

HRESULT CDTMBase::_PrepareToReleaseCommunication(VARIANT_BOOL* result) {
    const OperationSite site = KAVOR_OPERATION(L"_PrepareToReleaseCommunication");
    return RunFdtOperation(site, result, DtmCondition::IDtm_PrepareToReleaseCommunication, {}, [&] {
        if (IsBusy())
            throw CBaseException(site.Location(), ERR_DTM_BUSY, L"");
        // The callback sets this to true when it will signal the frame itself, for instance after
        // work that is still running. Otherwise the signal goes out right here, before the frame
        // has its answer. The state does not change until _ReleaseCommunication.
        bool signalsLater = false;
        if (!Callback_PrepareToReleaseCommunication(signalsLater))
            return false;
        if (!signalsLater)
            SignalPreparedToReleaseCommunication();
        return true;
    });
}

HRESULT CDTMBase::_PrepareToDelete(VARIANT_BOOL* result) {
    const OperationSite site = KAVOR_OPERATION(L"_PrepareToDelete");
    return RunFdtOperation(site, result, DtmCondition::IDtm_PreparedToDelete, {}, [&] {
        if (IsBusy())
            throw CBaseException(site.Location(), ERR_DTM_BUSY, L"");
        if (!Callback_PrepareToDelete())
            return false;
        // Asked after the callback, so views that the callback closes do not stand in the way. A
        // view still open throws and leaves the state unchanged.
        if (GetUIManager()->HasOpenControls())
            throw CBaseException(site.Location(), ERR_DTM_HAS_OPEN_VIEWS, L"");
        SetState(DtmState::Destroyed, false, L"");
        return true;
    });
}

HRESULT CDTMBase::_PrepareToRelease(VARIANT_BOOL* result) {
    const OperationSite site = KAVOR_OPERATION(L"_PrepareToRelease");
    return RunFdtOperation(site, result, DtmCondition::IDtm_PrepareToRelease, {}, [&] {
        // Both steps that can refuse, the busy check and the callback, come first. A refused
        // release has not yet shut down the user interface or changed the state.
        if (IsBusy())
            throw CBaseException(site.Location(), ERR_DTM_BUSY, L"");
        if (!Callback_PrepareToRelease())
            return false;
        GetUIManager()->Shutdown();
        PublishIfConfigured();
        SetState(DtmState::Zombie, false, L"");
        GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, GetTag(), site.Location(), L"DTM is in zombie state", L"");
        // The exchange ensures that a repeated call takes no second self-reference, which would
        // never be given back. The close is only posted, so the frame gets its answer first and
        // the release follows from the window's message.
        if (m_decoupler != nullptr) {
            // The DTM holds itself until the release has run: the frame may drop it at once.
            if (m_self != nullptr && !m_selfHeld.exchange(true))
                m_self->AddRef();
            m_decoupler->PostClose();
        } else {
            SignalPreparedToRelease();
        }
        return true;
    });
}

// ---------------------------------------------------------------------------------------------------
// IFdtEvents

HRESULT CDTMBase::_OnChildParameterChanged(BSTR systemTag) {
    return RunFrameNotice(KAVOR_OPERATION(L"_OnChildParameterChanged"),
                          [&] { Callback_OnChildParameterChanged(_bstr_t(systemTag)); });
}

HRESULT CDTMBase::_OnParameterChanged(BSTR, BSTR) {
    // The notice is accepted and traced but has no effect on the DTM.
    TraceOperationEntry(GetTag(), KAVOR_OPERATION(L"_OnParameterChanged"));
    return S_OK;
}

// Sets the flag that _OnUnlockDataSet clears. The two notices belong together, and the texts the
// frame passes are not used.
HRESULT CDTMBase::_OnLockDataSet(BSTR, BSTR) {
    return RunFrameNotice(KAVOR_OPERATION(L"_OnLockDataSet"), [&] { GetPersistenceManager()->SetLockNotified(true); });
}

HRESULT CDTMBase::_OnUnlockDataSet(BSTR, BSTR, VARIANT_BOOL* result) {
    // The frame learns whether the notice was taken: TRUE once the flag is cleared.
    return RunFdtOperation(KAVOR_OPERATION(L"_OnUnlockDataSet"), result, std::nullopt, {}, [&] {
        GetPersistenceManager()->SetLockNotified(false);
        return true;
    });
}

// ---------------------------------------------------------------------------------------------------
// IPersistStreamInit: the operations live in CDTMBasePersistStream; a released DTM answers with the
// operation's failure value.

// While the release is pending, InitNew and Load (which the state machine allows in Zombie) are refused:
// the DTM ends with the release, so a re-initialisation answered with success would be lost.
HRESULT CDTMBase::_InitNew() {
    // The pin comes before the check, so an implementation found by it stays until the call below
    // has returned.
    const CEntryPin pin(*this);
    if (!HasImplementation()) {
        LogReleasedRefusal(GetTag(), KAVOR_OPERATION(L"_InitNew (IPersistInit)"));
        return E_FAIL;
    }
    if (IsReleasePending()) {
        LogPendingReleaseRefusal(KAVOR_OPERATION(L"_InitNew (IPersistInit)"));
        return E_FAIL;
    }
    return m_persistStream._InitNew();
}

HRESULT CDTMBase::_Load(IStream* stream) {
    const CEntryPin pin(*this);
    if (!HasImplementation()) {
        LogReleasedRefusal(GetTag(), KAVOR_OPERATION(L"_Load"));
        return E_FAIL;
    }
    // Checked after the test for a released DTM, so the log tells a release that is still pending
    // from one that is complete.
    if (IsReleasePending()) {
        LogPendingReleaseRefusal(KAVOR_OPERATION(L"_Load"));
        return E_FAIL;
    }
    return m_persistStream._Load(stream);
}

// Writes the entry trace itself, because the refused call does not get as far as the persist
// stream.
void CDTMBase::LogPendingReleaseRefusal(const OperationSite& site) {
    const _bstr_t tag = GetTag();
    TraceOperationEntry(tag, site);
    const CBaseException refusal(site.Location(), ERR_REJECTED_BY_STATE_MACHINE, L"The DTM is being released");
    GetLogger()->Log(LOG_LEVEL_ERROR, tag, refusal.GetTrace(), refusal.GetMessage(), refusal.GetDetails());
}

// There is no check for a pending release here, unlike in _Load: the data can still be saved until
// the implementation has been taken away.
HRESULT CDTMBase::_Save(IStream* stream, BOOL clearDirty) {
    const CEntryPin pin(*this);
    if (!HasImplementation()) {
        LogReleasedRefusal(GetTag(), KAVOR_OPERATION(L"_Save"));
        return E_FAIL;
    }
    return m_persistStream._Save(stream, clearDirty);
}

HRESULT CDTMBase::_GetClassID(CLSID* classId) {
    const CEntryPin pin(*this);
    if (!HasImplementation()) {
        // The class of the object does not depend on its state.
        const OperationSite site = KAVOR_OPERATION(L"_GetClassID");
        TraceOperationEntry(GetTag(), site);
        // Tested before the callback, which writes through this pointer. Exceptions from the
        // callback become E_FAIL, as none may cross the COM boundary.
        if (classId == nullptr)
            return E_POINTER;
        try {
            Callback_GetClassID(classId);
            return S_OK;
        } catch (...) {
            LogCaughtException(GetTag(), site.HandlerLocation());
        }
        return E_FAIL;
    }
    return m_persistStream._GetClassID(classId);
}

// A released DTM fails here and leaves the caller's size value untouched.
HRESULT CDTMBase::_GetSizeMax(ULARGE_INTEGER* size) {
    const CEntryPin pin(*this);
    if (!HasImplementation()) {
        LogReleasedRefusal(GetTag(), KAVOR_OPERATION(L"_GetSizeMax"));
        return E_FAIL;
    }
    return m_persistStream._GetSizeMax(size);
}

HRESULT CDTMBase::_IsDirty() {
    const CEntryPin pin(*this);
    if (!HasImplementation()) {
        LogReleasedRefusal(GetTag(), KAVOR_OPERATION(L"_IsDirty"));
        // S_FALSE means unchanged in this interface, so a released DTM reports that nothing needs
        // saving, where the other methods answer with an error.
        return S_FALSE;
    }
    return m_persistStream._IsDirty();
}
