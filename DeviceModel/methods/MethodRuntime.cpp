/*
 * Runs device methods and keeps the registry that owns them by id. A run picks a parameter store,
 * optionally builds a working copy of it, hands locals and stores to the built-in library, and
 * calls the method's body; an exception from the body becomes one of the endings. A run that did
 * not end normally then executes its registered abort methods, which are nested runs with this
 * method as their caller. The library, the current sub-method pointer and the abort list are the
 * state shared between a run and the calls that reach into it. The HART variant wraps the same run
 * in a method-active flag on the communication service.
 */
#include "DeviceModel/methods/MethodRuntime.h"

#include "DeviceModel/BaseLibraryInterfaces.h"
#include "DeviceModel/methods/BuiltInLibrary.h"
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/hart/HartInitializers.h"
#include "DeviceModel/methods/MethodVariables.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "dtm/IDTMNotification.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/SafeFormat.h"

#include <cstring>

namespace {
const int32_t NoticeMethodEnded = 5001;

// Widens char by char without decoding a code page, so "Method aborted!" becomes the same wide
// text. Null gives an empty string.
std::wstring Narrowed(const char* text) { return text ? std::wstring(text, text + std::strlen(text)) : std::wstring(); }
} // namespace

// ---- environment ----

CMethodEnvironment::CMethodEnvironment(CBaseLibraryInterfaces* interfaces, IParameters* parameters,
                                       ICommunication* communication, ICommonServices* commonServices,
                                       IIdentificationService* identificationService)
    : m_interfaces(interfaces), m_parameters(parameters), m_communication(communication),
      m_commonServices(commonServices), m_identificationService(identificationService)
{
}

IUIManager* CMethodEnvironment::GetUIManager()
{
    return m_interfaces ? m_interfaces->GetUIManager() : nullptr;
}

CMethodStore* CMethodEnvironment::GetMethodStore()
{
    if (!m_methodStore) throw std::runtime_error("No Method Store available");
    return m_methodStore;
}

// ---- store ----

CMethodStore::CMethodStore(ICommonServices* commonServices) : m_commonServices(commonServices) {}

CMethodStore::~CMethodStore()
{
    m_methods.clear();
}

void CMethodStore::LogError(const std::wstring& message, const std::wstring& details)
{
    LogToDeviceModel(m_commonServices, ModelLogError, message, details);
}

// Ownership passes on entry, so a method that is not stored is freed here. Each entry deletes what
// it holds, so one object may stand under one id only. With A held under id 7, adding B under 7
// logs an error, deletes A and keeps B; pointers to A obtained earlier from GetMethod are then
// dangling.
void CMethodStore::AddMethod(int32_t id, IMethod* method)
{
    std::unique_ptr<IMethod> owned(method);
    if (!owned) return;
    auto found = m_methods.find(id);
    if (found != m_methods.end() && found->second.get() == method) {
        // Without the release, the local owner would delete the object that the map still holds.
        owned.release(); // the same object again: it stays as it is
    } else if (found != m_methods.end()) {
        LogError(L"Access violation!",
                 DmFormatInt(L"There is already a method with id %d ! The old one was overwritten.", id));
        // The replaced method is freed here; the store keeps the new one.
        found->second = std::move(owned);
    } else {
        m_methods.emplace(id, std::move(owned));
    }
    // The raw pointer is still valid here because the map now owns the object.
    if (m_commonServices && m_commonServices->GetLookupService())
        m_commonServices->GetLookupService()->AddName(id, method->GetName());
}

IMethod* CMethodStore::GetMethod(int32_t id)
{
    auto found = m_methods.find(id);
    if (found != m_methods.end()) return found->second.get();
    LogError(L"Access violation!", DmFormatInt(L"Method with id %d does not exist", id));
    return nullptr;
}

// The ids come out in ascending order, the order of the map.
std::vector<int32_t> CMethodStore::GetMethodIds() const
{
    std::vector<int32_t> ids;
    for (const auto& entry : m_methods) ids.push_back(entry.first);
    return ids;
}

// ---- the run ----

CMethodBase::CMethodBase(CMethodEnvironment* environment, int32_t id, const std::wstring& name,
                         const std::wstring& labelKey, const std::wstring& helpKey, bool workingCopy,
                         int32_t storeMode)
    : m_environment(environment), m_name(name), m_labelKey(labelKey), m_helpKey(helpKey), m_id(id),
      m_workingCopy(workingCopy), m_storeMode(storeMode)
{
}

// Defined here because the locals' type is only forward declared in the header, and unique_ptr
// needs the complete type to delete it.
CMethodBase::~CMethodBase() = default;

void CMethodBase::LogError(const std::wstring& message, const std::wstring& details)
{
    LogToDeviceModel(m_environment ? m_environment->GetCommonServices() : nullptr, ModelLogError, message, details);
}

void CMethodBase::SetLabel(const std::wstring& labelKey)
{
    m_labelKey = labelKey;
    if (m_library) m_library->SetPageTitle(labelKey);
}

// The pointer is kept without ownership, so the method must live until this run ends. With 19
// entries the call still succeeds; with 20 it returns 3 and changes nothing. Duplicates are
// accepted and would run twice. The list is emptied when a run ends, so it has to be filled again
// for the next one.
int32_t CMethodBase::AddAbortMethod(IMethod* method)
{
    if (m_abortList.size() >= MaxAbortMethods) return 3;
    m_abortList.push_back(method);
    // The atomic count lets HasAbortMethods answer without touching the vector.
    m_abortMethodCount.store(m_abortList.size());
    return 0;
}

void CMethodBase::Abort()
{
    if (m_library) m_library->Cancel();
    // A page of a running abort method ends too, so that an abort always ends the wait of this run.
    if (IMethod* sub = m_runningSubMethod.load()) sub->Abort();
}

// While an abort method runs, the answer belongs to its page. The sub-method forwards in the same
// way, so the innermost run receives it. Without a sub-method or a library the answer is dropped.
void CMethodBase::SetUserResponse(const std::wstring& response)
{
    if (IMethod* sub = m_runningSubMethod.load())
        sub->SetUserResponse(response);
    else if (m_library)
        m_library->SetResponse(response);
}

// Returns a store or throws, never null. It also throws when there is no environment, which is why
// the later steps of Execute can use the environment unchecked.
IVirtualMemory* CMethodBase::ChooseStore()
{
    IParameters* parameters = m_environment ? m_environment->GetParameters() : nullptr;
    if (!parameters) throw std::runtime_error("No parameter stores available");
    IVirtualMemory* store = nullptr;
    if (m_storeMode == StoreOnline)
        store = parameters->GetVirtualMemory(OnlineMemoryId);
    else if (m_storeMode == StoreOffline)
        store = parameters->GetVirtualMemory(OfflineMemoryId);
    else
        store = parameters->GetSelectedVirtualMemory();
    if (!store) throw std::runtime_error("The parameter store of the method does not exist");
    return store;
}

// The services object is handed out separately because the caller must keep it alive as long as
// the copy. The requester key has to be set before the call, since it is registered as the
// observer.
std::unique_ptr<IVirtualMemory> CMethodBase::BuildWorkingCopy(IVirtualMemory* base,
                                                              std::unique_ptr<ICommonServices>& services)
{
    // The copy needs the whole layout of the device stores: the standard HART parameters and the device's own.
    services = std::make_unique<CCommonServices>();
    auto copy = std::make_unique<CVirtualMemory>(nullptr, m_environment->GetCommonServices(), L"WorkingVM",
                                                 base->IsOnline());
    // The layout must exist before the base's working buffer is copied into it, and the updaters
    // run after that on the copied values.
    CHARTParameterInitializer(copy.get(), services.get(), m_environment->GetOperations()).Initialize();
    base->GetBufferAdministration()->CopyWorkingBufferTo(copy->GetBuffer(false));
    copy->RunUpdaters(true);
    copy->AddObserver(m_requesterKey);
    copy->SetUIManager(m_environment->GetUIManager());
    return copy;
}

void CMethodBase::ShowStartScreen()
{
    std::wstring text = m_helpKey.empty() ? DmLanguageText(L"METHOD_START_NO_HELP_AVAILABLE") : DmLanguageText(m_helpKey);
    text += L"\n\n";
    text += DmLanguageText(L"METHOD_START_SCREEN_NOTE");
    // The text comes from the language file: it is shown as it stands, never read as a method message.
    m_library->ShowAcknowledgeText(text);
}

// A failure inside an abort method's body is handled by that method's own Execute and does not
// stop the list. Only what escapes Execute, such as a failed store choice or the MethodAbort
// ending, leads to the catch and skips the rest: if the second of three escapes, the third never
// runs.
void CMethodBase::RunAbortList()
{
    const std::vector<IMethod*> list = m_abortList; // a nested run must not change the list walked here
    for (IMethod* method : list) {
        // Published before the run starts, so that Abort and SetUserResponse find the sub-method
        // while it waits.
        m_runningSubMethod.store(method);
        try {
            method->SetRunningAsAbortMethod(true);
            std::wstring ignored;
            method->Execute(ignored, L"", L"", this);
        } catch (...) {
            const CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CMethodBase::RunAbortList"));
            LogError(L"There is an exception while processing abort method list.", ToWString(error.GetMessage()));
            break;
        }
    }
    m_runningSubMethod.store(nullptr);
}

void CMethodBase::Execute(std::wstring& result, const std::wstring& argument, const std::wstring& requesterKey,
                          IMethod* callingMethod)
{
    result.clear();
    m_callingMethod = callingMethod;
    // A nested run takes its caller's key, so its pages go to the same requester.
    m_requesterKey = callingMethod ? callingMethod->GetRequesterKey() : requesterKey;
    // The flag counts for one run only. It is cleared at once so that a later ordinary run is not
    // taken for an abort method; from here on the local value counts, and IsRunningAsAbortMethod
    // already returns false while the body runs.
    const bool asAbortMethod = m_runsAsAbortMethod;
    m_runsAsAbortMethod = false;

    // What the run makes it owns, and everything is withdrawn on every way out (a failing preparation too).
    std::unique_ptr<ICommonServices> copyServices;
    // Declared after its services and before the scope object. Destruction goes in reverse: first
    // the scope withdraws the pointers from the library, then the copy is freed, then the
    // services.
    std::unique_ptr<IVirtualMemory> workingCopy;
    struct CRunScope {
        CMethodBase* method;
        ~CRunScope()
        {
            if (method->m_library) {
                method->m_library->SetRunValues(nullptr, nullptr, nullptr, false, false);
                method->m_library->ResetCancel();
            }
            method->m_localVariables.reset();
            method->m_methodStore = nullptr;
            method->m_baseStore = nullptr;
            method->m_abortList.clear();
            method->m_abortMethodCount.store(0);
            method->m_runningSubMethod.store(nullptr);
        }
    } scope{this};

    // A throw during preparation leaves Execute directly: no ending is recorded and no abort
    // method runs.
    IVirtualMemory* chosen = ChooseStore();
    if (m_workingCopy) {
        m_baseStore = chosen;
        workingCopy = BuildWorkingCopy(chosen, copyServices);
        m_methodStore = workingCopy.get();
    } else {
        m_methodStore = chosen;
    }
    m_localVariables = std::make_unique<CMethodVariableVM>(nullptr, m_environment->GetCommonServices(),
                                                           L"MethodLocalVariables", false);
    if (m_library) {
        // A cancel left from an earlier run must not end a page of this one.
        m_library->ResetCancel();
        m_library->SetRunValues(m_localVariables.get(), m_methodStore, m_baseStore, m_workingCopy, asAbortMethod);
        m_library->SetRequesterKey(m_requesterKey);
    }

    EEnding ending = EndedNormally;
    bool endAbortList = false;
    std::wstring reason; // why a run ended aborted or failed
    try {
        // The start screen is inside the try block, so cancelling it ends the run like cancelling
        // a page of the body.
        if (m_showStartScreen && !m_requesterKey.empty() && !asAbortMethod && m_library) ShowStartScreen();
        RunBody(result, argument, callingMethod);
    } catch (const cancel_exception&) {
        ending = EndedCancelled;
    } catch (const method_abort_exception& abort) {
        ending = EndedAborted;
        reason = Narrowed(abort.what());
    } catch (const CBuiltInAbortException& abort) {
        ending = EndedAborted;
        reason = abort.GetText();
        // Code 7 from an abort method ends the caller's whole abort list. In an ordinary run the
        // same code is just an aborted ending.
        if (abort.GetCode() == CBuiltInAbortException::MethodAbort && asAbortMethod) endAbortList = true;
    } catch (...) {
        ending = EndedFailed;
        // A standard exception's own text is in the details.
        const CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CMethodBase::Execute"));
        reason = ToWString(error.GetMessage());
        const std::wstring details = ToWString(error.GetDetails());
        // Message "A" with details "B" gives "A: B"; with an empty message only "B" remains.
        if (!details.empty()) reason += (reason.empty() ? L"" : L": ") + details;
    }
    m_lastEnding = ending;
    // A value the body set before it was interrupted is not passed on.
    if (ending != EndedNormally) result.clear();

    // The library must let go of the locals before they are freed. This happens ahead of the abort
    // list, so abort methods cannot rely on this run's locals.
    if (m_library) m_library->SetLocalVariableAccess(nullptr);
    m_localVariables.reset();

    // Thrown outside the try block on purpose of reaching the caller's RunAbortList, whose catch
    // logs it and stops. This method's own abort list is skipped.
    if (endAbortList) throw std::runtime_error("Abort method list processing is terminated by method_abort() builtin.");

    // Cancelled, aborted and failed runs all take the first branch. The method store and base
    // store are still set for OnMethodFinished; the scope withdraws them later.
    if (ending != EndedNormally)
        RunAbortList();
    else if (m_library)
        m_library->OnMethodFinished();
    m_abortList.clear();
    m_abortMethodCount.store(0);

    // A run of its own that did not complete is told once; an abort method's run belongs to its caller's, and a
    // cancel is the user's own choice.
    if (!callingMethod && (ending == EndedAborted || ending == EndedFailed)) ReportUnfinishedRun(reason);

    // Sent for every ending that gets here, after the abort methods are done, and only by the
    // outermost run.
    if (!callingMethod && !m_requesterKey.empty()) {
        if (IUIManager* ui = m_environment->GetUIManager()) ui->NotifyControl(m_requesterKey, NoticeMethodEnded, L"");
    }
    m_runningSubMethod.store(nullptr);
}

void CMethodBase::ReportUnfinishedRun(const std::wstring& reason)
{
    const std::wstring method = m_labelKey.empty() ? m_name : DmLanguageText(m_labelKey);
    const std::wstring why = reason.empty() ? DmLanguageText(L"METHOD_RUN_NO_REASON") : reason;
    const std::wstring text =
        ToWString(SafeFormat(_bstr_t(DmLanguageText(L"METHOD_RUN_NOT_COMPLETED").c_str()), method, why));
    LogError(L"The method did not complete.", text);
    CBaseLibraryInterfaces* interfaces = m_environment ? m_environment->GetBaseLibraryInterfaces() : nullptr;
    IDTMNotification* notification = interfaces ? interfaces->GetNotification() : nullptr;
    if (!notification) return;
    // An error from the notification is logged and swallowed, so that the end notice in Execute
    // still goes out.
    try {
        notification->SignalError(_bstr_t(text.c_str()));
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CMethodBase::ReportUnfinishedRun");
    }
}

// ---- HART ----

CHARTMethodBase::CHARTMethodBase(CMethodEnvironment* environment, int32_t id, const std::wstring& name,
                                 const std::wstring& labelKey, const std::wstring& helpKey, bool workingCopy)
    : CMethodBase(environment, id, name, labelKey, helpKey, workingCopy, StoreSelected),
      m_hartLibrary(std::make_unique<CHARTBuiltInLibrary>(labelKey, environment)),
      m_masks(std::make_unique<CHARTBuiltInMasks>())
{
    // The masks are reset before the library sees them. The base class keeps only a raw pointer to
    // the library, which this class owns.
    m_masks->ResetMasks();
    m_hartLibrary->SetMasks(m_masks.get());
    SetBuiltInLibrary(m_hartLibrary.get());
}

CHARTMethodBase::~CHARTMethodBase() = default;

// Without an environment, or with a service that is not a HART one, the cast gives null and the
// method runs without the flag. When A runs B as an abort method, B sets the flag again but only A
// clears it, even if the run throws.
void CHARTMethodBase::Execute(std::wstring& result, const std::wstring& argument, const std::wstring& requesterKey,
                              IMethod* callingMethod)
{
    CMethodEnvironment* environment = GetEnvironment();
    IHARTCommunication* hart =
        environment ? dynamic_cast<IHARTCommunication*>(environment->GetCommunicationService()) : nullptr;
    // Set for the whole run and cleared on every way out; an abort method runs inside its caller's run and
    // leaves the flag to the outermost run.
    struct CMethodActiveScope {
        IHARTCommunication* hart;
        bool outermost;
        ~CMethodActiveScope()
        {
            if (hart && outermost) hart->SetMethodActive(false);
        }
    } scope{hart, callingMethod == nullptr};
    if (hart) hart->SetMethodActive(true);
    CMethodBase::Execute(result, argument, requesterKey, callingMethod);
}
