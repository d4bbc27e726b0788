/*
 * Looks a method up in the store it owns, claims the one running slot for it and runs it on the
 * caller's thread. The slot holds the running method itself, so cancel, answer and the abort
 * question reach that method through it from other threads without searching the store. Starting
 * by name only adds a name-to-id step in front. The environment must outlive this object, since it
 * is given the store at construction and loses it again at destruction.
 */
#include "DeviceModel/methods/Operations.h"

#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/methods/MethodRuntime.h"

COperations::COperations(CMethodEnvironment* environment)
    : m_environment(environment),
      m_methodStore(std::make_unique<CMethodStore>(environment ? environment->GetCommonServices() : nullptr))
{
    if (m_environment) m_environment->SetMethodStore(m_methodStore.get());
}

COperations::~COperations()
{
    // The destructor body runs before the members are destroyed, so the environment drops its
    // pointer while the store still exists.
    if (m_environment) m_environment->SetMethodStore(nullptr);
}

void COperations::Log(int level, const std::wstring& message, const std::wstring& details)
{
    LogToDeviceModel(m_environment ? m_environment->GetCommonServices() : nullptr, level, message, details);
}

void COperations::RefuseStart(const std::wstring& requesterKey)
{
    if (!requesterKey.empty())
        Log(ModelLogError, L"Possible Corruption in Method Layer.",
            L"There is a method call while another method is running. The Method is not executed!");
    else
        Log(ModelLogWarning, L"Possible endless recursion in Method Layer. The Method is not executed!",
            L"There is a method call while another method is running. This is probably an Action which is calling "
            L"another action");
}

bool COperations::ExecuteMethod(int32_t methodId, const std::wstring& requesterKey)
{
    // A quick refusal before the lookup: during a run an unknown id is reported as a refused
    // start, not as a missing method. The exchange below is what really decides.
    if (m_running.load()) {
        RefuseStart(requesterKey);
        return false;
    }
    IMethod* method = m_methodStore->GetMethod(methodId);
    if (!method) return false; // the store has logged it

    IMethod* idle = nullptr;
    // Succeeds only if the slot still holds null, the value of idle.
    if (!m_running.compare_exchange_strong(idle, method)) {
        RefuseStart(requesterKey); // another thread took the slot meanwhile
        return false;
    }
    // The slot is given back however the run ends, also when its preparation throws.
    struct CSlotScope {
        std::atomic<IMethod*>& slot;
        ~CSlotScope() { slot.store(nullptr); }
    } scope{m_running};
    std::wstring result;
    // The result text is dropped here, and true is returned for a cancelled or failed run as well.
    method->Execute(result, L"", requesterKey, nullptr);
    return true;
}

bool COperations::ExecuteMethodByName(const std::wstring& methodName, const std::wstring& requesterKey)
{
    ICommonServices* services = m_environment ? m_environment->GetCommonServices() : nullptr;
    INameLookup* lookup = services ? services->GetLookupService() : nullptr;
    if (!lookup) throw std::runtime_error("No lookup service available");
    return ExecuteMethod(lookup->GetIDForName(methodName), requesterKey);
}

bool COperations::CancelMethod()
{
    IMethod* running = m_running.load();
    if (!running) {
        Log(ModelLogWarning, L"Corruption in Method Layer", L"There is a cancel but no method is running.");
        return false;
    }
    running->Abort();
    return true;
}

bool COperations::HasNoPendingAbort()
{
    IMethod* running = m_running.load();
    return !running || !running->HasAbortMethods();
}

bool COperations::SetMethodResponse(const std::wstring& response)
{
    IMethod* running = m_running.load();
    if (!running) {
        Log(ModelLogError, L"There was a response for a method which is not running", response);
        return false;
    }
    running->SetUserResponse(response);
    return true;
}

IMethod* COperations::GetMethod(int32_t methodId)
{
    return m_methodStore->GetMethod(methodId);
}

IMethod* COperations::GetMethodByName(const std::wstring& methodName)
{
    ICommonServices* services = m_environment ? m_environment->GetCommonServices() : nullptr;
    INameLookup* lookup = services ? services->GetLookupService() : nullptr;
    if (!lookup) throw std::runtime_error("No lookup service available");
    return GetMethod(lookup->GetIDForName(methodName));
}
