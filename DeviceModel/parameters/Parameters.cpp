/*
 * Keeps borrowed parameter stores in a map by memory id and forwards the store interface to the
 * one currently selected. Stores are added first, then one is selected by id or by name; from then
 * on the forwarding methods reach it through Selected(). Lookups that fail, and forwarded calls
 * made before a selection, end in the same exception from ThrowUnknown. Adding a store does not
 * select it.
 */
#include "DeviceModel/parameters/Parameters.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/ParameterBase.h"

#include "foundation/AutoLock.h"

#include <stdexcept>

CParameters::CParameters() : m_lock(std::make_unique<CStoreLock>()) {}

CParameters::~CParameters() = default;

void CParameters::ThrowUnknown() { throw std::runtime_error(DmErrorText(L"UNKNOWN_VIRTUAL_MEMORY")); }

// A null store or an id already in use gives false and changes nothing: the earlier store stays,
// and the refused one gets neither owner nor id. Uniqueness is checked for the id alone, not for
// the store pointer or its name.
bool CParameters::AddVirtualMemory(IVirtualMemory* store, uint32_t memoryId)
{
    if (!store || m_stores.count(memoryId)) return false;
    m_stores.emplace(memoryId, store);
    store->SetOwner(this);
    store->SetMemoryId(memoryId);
    return true;
}

// An unknown id throws inside the lookup, before the assignment, so the previous selection
// survives a failed call.
void CParameters::SelectVirtualMemory(uint32_t memoryId) { m_selected = GetVirtualMemory(memoryId); }

// The argument serves just to supply a name. What gets selected is the registered store with that
// name, which may be a different object. The map runs in ascending id order, so if stores 1 and 2
// shared a name, 1 would be selected.
void CParameters::SelectVirtualMemoryByName(IVirtualMemory* store)
{
    if (!store) ThrowUnknown();
    const std::wstring name = store->GetName();
    for (auto& entry : m_stores) {
        if (entry.second->GetName() == name) {
            m_selected = entry.second;
            return;
        }
    }
    ThrowUnknown();
}

IVirtualMemory* CParameters::GetVirtualMemory(uint32_t memoryId)
{
    auto it = m_stores.find(memoryId);
    if (it == m_stores.end()) ThrowUnknown();
    return it->second;
}

// Finds the id by comparing names, not pointers, so the answer is unambiguous only while
// registered stores have distinct names. With no selection, or no match, it throws instead of
// returning a reserved id.
uint32_t CParameters::GetSelectedVirtualMemoryId()
{
    if (m_selected) {
        const std::wstring name = m_selected->GetName();
        for (auto& entry : m_stores)
            if (entry.second->GetName() == name) return entry.first;
    }
    // ThrowUnknown is declared noreturn, which is why no return statement follows.
    ThrowUnknown();
}

bool CParameters::IsModified(uint32_t memoryId)
{
    // The guard is taken before the lookup and lives to the end of the method, so finding the
    // store and asking for its state happen under one lock.
    CAutoLock guard(m_lock.get());
    IParameterBufferAdministration* administration = GetVirtualMemory(memoryId)->GetBufferAdministration();
    // A store without buffer administration counts as unmodified.
    return administration ? administration->IsModified() : false;
}

// The forwarding methods go through here, so none of them has to test for a missing selection. It
// returns a reference because null has been ruled out.
IVirtualMemory& CParameters::Selected()
{
    // Before the first selection there is no store to pass the call to: reported like an unknown store.
    if (!m_selected) ThrowUnknown();
    return *m_selected;
}

// The parameter is taken by value: if no store is selected, the exception destroys it, and the
// caller does not get it back.
void CParameters::AddParameter(std::unique_ptr<CParameterBase> parameter, int32_t id)
{
    Selected().AddParameter(std::move(parameter), id);
}
bool CParameters::Exists(int32_t id) { return Selected().Exists(id); }
CParameterBase* CParameters::GetParameter(int32_t id) { return Selected().GetParameter(id); }
CParameterBase* CParameters::GetParameterUnchecked(int32_t id) { return Selected().GetParameterUnchecked(id); }
int32_t CParameters::GetParameterCount() { return Selected().GetParameterCount(); }
CPrimitiveParameter* CParameters::GetPrimitiveParameter(int32_t id) { return Selected().GetPrimitiveParameter(id); }
CPrimitiveParameter* CParameters::GetPrimitiveParameterChecked(int32_t id)
{
    return Selected().GetPrimitiveParameterChecked(id);
}
CPrimitiveParameter* CParameters::GetNumericParameter(int32_t id) { return Selected().GetNumericParameter(id); }
CPrimitiveParameter* CParameters::FindNumericParameter(int32_t id) { return Selected().FindNumericParameter(id); }
void CParameters::SetBuffer(CBinaryBuffer* image) { Selected().SetBuffer(image); }
CBinaryBuffer* CParameters::GetBuffer(bool useWorking) { return Selected().GetBuffer(useWorking); }
void CParameters::ApplyParameterEdit(int32_t id) { Selected().ApplyParameterEdit(id); }
void CParameters::SetReceivedData(int32_t id, const uint8_t* bytes, uint32_t count)
{
    Selected().SetReceivedData(id, bytes, count);
}
void CParameters::SetUIManager(IUIManager* manager) { Selected().SetUIManager(manager); }
IUIManager* CParameters::GetUIManager() { return Selected().GetUIManager(); }
std::wstring CParameters::GetName() { return Selected().GetName(); }
IParameterBufferAdministration* CParameters::GetBufferAdministration()
{
    return Selected().GetBufferAdministration();
}
bool CParameters::IsOnline() { return Selected().IsOnline(); }
CParameterIdList CParameters::GetDifferingParameters(IVirtualMemory* other)
{
    return Selected().GetDifferingParameters(other);
}
CParameterIdList CParameters::GetModifiedParameters() { return Selected().GetModifiedParameters(); }
CParameterIdList CParameters::GetParameterIds() { return Selected().GetParameterIds(); }
void CParameters::NotifyUpdaters(IMenuBuilder* menuBuilder) { Selected().NotifyUpdaters(menuBuilder); }
void CParameters::RunUpdaters(bool changed) { Selected().RunUpdaters(changed); }
CParameterIdList CParameters::GetParametersWithUpdaters() { return Selected().GetParametersWithUpdaters(); }
CParameterIdList CParameters::GetReadableParameters() { return Selected().GetReadableParameters(); }
void CParameters::NotifyObservers(int32_t code, int32_t id) { Selected().NotifyObservers(code, id); }
void CParameters::NotifyObserversByText(int32_t code, const std::wstring& idText)
{
    Selected().NotifyObserversByText(code, idText);
}
// Changes the id that the selected store holds, not the key it is registered under; lookups here
// still use the key given to AddVirtualMemory.
void CParameters::SetMemoryId(uint32_t id) { Selected().SetMemoryId(id); }
uint32_t CParameters::GetMemoryId() { return Selected().GetMemoryId(); }
void CParameters::AddObserver(const std::wstring& observerId) { Selected().AddObserver(observerId); }
std::vector<std::wstring> CParameters::GetObservers() { return Selected().GetObservers(); }
void CParameters::SetContextValue(IObserverFilter* filter) { Selected().SetContextValue(filter); }
