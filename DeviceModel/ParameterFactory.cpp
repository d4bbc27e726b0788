/*
 * Creates a numeric parameter of the class that a type code selects, hands it to the store and
 * returns a plain pointer for further set-up. A name is registered with the lookup service when
 * there is one. An unknown code or a missing store gives null, and nothing is created.
 */
#include "DeviceModel/ParameterFactory.h"

#include "DeviceModel/CommonServices.h"
#include "DeviceModel/NumericTypes.h"
#include "DeviceModel/VirtualMemory.h"

namespace {
// The raw pointer is taken before the move, which empties the unique_ptr. It stays usable only as
// long as the store keeps the parameter.
template <class T> T* Enter(IVirtualMemory* store, std::unique_ptr<T> parameter, int32_t id)
{
    T* raw = parameter.get();
    store->AddParameter(std::move(parameter), id);
    return raw;
}
} // namespace

CParameterFactory::CParameterFactory(IVirtualMemory* store, ICommonServices* commonServices)
    : m_store(store), m_commonServices(commonServices)
{
}

void CParameterFactory::Register(int32_t id, const std::wstring& name)
{
    // Both the common services and their lookup service are optional; method-local variables are
    // created without them.
    if (m_commonServices && m_commonServices->GetLookupService()) m_commonServices->GetLookupService()->AddName(id, name);
}

CPrimitiveParameter* CParameterFactory::CreateNumericParameter(int32_t id, const std::wstring& name, int32_t code)
{
    if (!m_store) return nullptr;
    std::unique_ptr<CNumericParameter> parameter;
    switch (code) {
    case EUInt8: parameter = std::make_unique<CUInt8Parameter>(name, m_store, id); break;
    case EUInt16: parameter = std::make_unique<CUInt16Parameter>(name, m_store, id); break;
    case EUInt24: parameter = std::make_unique<CUInt24Parameter>(name, m_store, id); break;
    case EUInt32: parameter = std::make_unique<CUInt32Parameter>(name, m_store, id); break;
    case EInt8: parameter = std::make_unique<CInt8Parameter>(name, m_store, id); break;
    case EInt16: parameter = std::make_unique<CInt16Parameter>(name, m_store, id); break;
    case EInt24: parameter = std::make_unique<CInt24Parameter>(name, m_store, id); break;
    case EInt32: parameter = std::make_unique<CInt32Parameter>(name, m_store, id); break;
    case EFloat: parameter = std::make_unique<CFloatParameter>(name, m_store, id); break;
    case EDouble: parameter = std::make_unique<CDoubleParameter>(name, m_store, id); break;
    default: return nullptr;
    }
    // Relies on the order of the type codes: the unsigned ones end at EUInt32 and the signed ones
    // at EInt32. Float and double lie above and get no format here.
    if (code <= EUInt32)
        parameter->SetDisplayFormat(L"%u");
    else if (code <= EInt32)
        parameter->SetDisplayFormat(L"%d");
    CNumericParameter* created = Enter(m_store, std::move(parameter), id);
    // Runs after the store has taken the parameter, so an exception from AddParameter leaves no
    // name behind.
    if (!name.empty()) Register(id, name);
    return created;
}
