/*
 * Builds one parameter object per call, hands it to the target store and returns a raw pointer
 * that the store owns. Each creator refuses a missing store first; those with a code or size then
 * pick the concrete class by switch, and an unlisted value ends in null before the store is
 * touched. The object passes through Enter, which turns a declined parameter into null, and then
 * normally through Registered, which tells the lookup service its name. That order matters: a name
 * is entered just for a parameter that the store really holds.
 */
#include "DeviceModel/parameters/ParameterFactory.h"

#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/DateTimeParameters.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/parameters/IndexParameters.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/parameters/StringParameters.h"
#include "DeviceModel/parameters/VirtualMemory.h"

namespace {
// The store takes the parameter over. A store may decline it (and free it then): only a parameter that the store
// holds under its id afterwards is handed back, given its default value and registered; a declined one is null.
template <class T> T* Enter(IVirtualMemory* store, std::unique_ptr<T> parameter, int32_t id)
{
    // The address is taken before the move, because the move empties the unique_ptr and the later
    // comparison needs it.
    T* raw = parameter.get();
    store->AddParameter(std::move(parameter), id);
    // The check is by address, not by mere presence: if another parameter already sits under this
    // id, the lookup finds that one, the addresses differ and the caller gets null. raw may point
    // to a freed object here, so it is compared and not dereferenced.
    return store->GetParameterUnchecked(id) == raw ? raw : nullptr;
}
} // namespace

// Both pointers are borrowed and must outlive the factory. Either may be null: without a store the
// creators return null, without common services they still create but register no names.
CParameterFactory::CParameterFactory(IVirtualMemory* store, ICommonServices* commonServices)
    : m_store(store), m_commonServices(commonServices)
{
}

// Passes its argument through unchanged, so creators can return its result directly whether or not
// a name was entered. The id comes from the parameter itself.
template <class T> T* CParameterFactory::Registered(T* created, const std::wstring& name)
{
    // A null at any of the three steps skips the registration without an error; created is still
    // returned.
    if (created && m_commonServices && m_commonServices->GetLookupService())
        m_commonServices->GetLookupService()->AddName(created->GetId(), name);
    return created;
}

// The result is held as CNumericParameter while the switch picks the width, so the display format
// and the store entry are handled once for all ten classes.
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
    // These range tests rely on the numeric order of the codes: unsigned integers up to EUInt32,
    // then signed ones up to EInt32, then EFloat and EDouble. EUInt16 gets %u, EInt16 fails the
    // first test and gets %d, and EFloat passes neither and keeps the format it was built with. A
    // new code must be placed with this order in mind.
    if (code <= EUInt32)
        parameter->SetDisplayFormat(L"%u");
    else if (code <= EInt32)
        parameter->SetDisplayFormat(L"%d");
    CNumericParameter* created = Enter(m_store, std::move(parameter), id);
    // A numeric parameter without a name is kept in the store but not entered in the lookup
    // service.
    return name.empty() ? created : Registered(created, name);
}

CPrimitiveParameter* CParameterFactory::CreateEnumParameter(int32_t id, const std::wstring& name, int32_t code)
{
    if (!m_store) return nullptr;
    std::unique_ptr<CEnumParameter> parameter;
    switch (code) {
    case EEnum8: parameter = std::make_unique<CEnum8Parameter>(name, m_store, id); break;
    case EEnum16: parameter = std::make_unique<CEnum16Parameter>(name, m_store, id); break;
    case EEnum24: parameter = std::make_unique<CEnum24Parameter>(name, m_store, id); break;
    case EEnum32: parameter = std::make_unique<CEnum32Parameter>(name, m_store, id); break;
    default: return nullptr;
    }
    // Enter runs first as the inner call, so a declined parameter reaches Registered as null and
    // leaves no name behind.
    return Registered(Enter(m_store, std::move(parameter), id), name);
}

CPrimitiveParameter* CParameterFactory::CreateBitEnumParameter(int32_t id, const std::wstring& name, int32_t code)
{
    if (!m_store) return nullptr;
    std::unique_ptr<CBitEnumParameter> parameter;
    switch (code) {
    case EBitEnum8: parameter = std::make_unique<CBitEnum8Parameter>(name, m_store, id); break;
    case EBitEnum16: parameter = std::make_unique<CBitEnum16Parameter>(name, m_store, id); break;
    case EBitEnum24: parameter = std::make_unique<CBitEnum24Parameter>(name, m_store, id); break;
    case EBitEnum32: parameter = std::make_unique<CBitEnum32Parameter>(name, m_store, id); break;
    default: return nullptr;
    }
    return Registered(Enter(m_store, std::move(parameter), id), name);
}

// Besides returning null for an unlisted code, this can throw: the packed ASCII constructor
// refuses a length that is no multiple of 4. A length of 8 is accepted, 6 throws, and the store
// has not been touched by then.
CPrimitiveParameter* CParameterFactory::CreateStringParameter(int32_t id, const std::wstring& name, int32_t code,
                                                              uint32_t length)
{
    if (!m_store) return nullptr;
    std::unique_ptr<CStringParameter> parameter;
    switch (code) {
    case EPackedAscii: parameter = std::make_unique<CStringPackedAsciiParameter>(name, m_store, length, id); break;
    case EAscii: parameter = std::make_unique<CStringAsciiParameter>(name, m_store, length, id); break;
    case EBitString: parameter = std::make_unique<CStringBitStringParameter>(name, m_store, length, id); break;
    case EOctetString: parameter = std::make_unique<COctetStringParameter>(name, m_store, length, id); break;
    default: return nullptr;
    }
    CStringParameter* created = Enter(m_store, std::move(parameter), id);
    // The default goes in after the store has accepted the parameter, since applying it reads and
    // writes the store's working image, where the value must already have its place.
    if (created) created->ApplyDefaultValue();
    // An octet string is handed back without its name being entered in the lookup service.
    return code == EOctetString ? created : Registered(created, name);
}

CPrimitiveParameter* CParameterFactory::CreateDateParameter(int32_t id, const std::wstring& name)
{
    if (!m_store) return nullptr;
    CDateParameter* created = Enter(m_store, std::make_unique<CDateParameter>(name, m_store, id), id);
    if (created) created->ApplyDefaultValue();
    return Registered(created, name);
}

// The size in bytes selects the width of the index: 3 gives CIndex24Parameter, while 0 or 5 gives
// null. indexedArrayId is passed on as it is, with no check here that such an array exists.
CPrimitiveParameter* CParameterFactory::CreateIndexParameter(int32_t id, const std::wstring& name, int32_t size,
                                                             int32_t indexedArrayId)
{
    if (!m_store) return nullptr;
    std::unique_ptr<CNumericParameter> parameter;
    switch (size) {
    case 1: parameter = std::make_unique<CIndex8Parameter>(name, m_store, id, indexedArrayId); break;
    case 2: parameter = std::make_unique<CIndex16Parameter>(name, m_store, id, indexedArrayId); break;
    case 3: parameter = std::make_unique<CIndex24Parameter>(name, m_store, id, indexedArrayId); break;
    case 4: parameter = std::make_unique<CIndex32Parameter>(name, m_store, id, indexedArrayId); break;
    default: return nullptr;
    }
    return Registered(Enter(m_store, std::move(parameter), id), name);
}

CParameterBase* CParameterFactory::CreateCollection(int32_t id, const std::wstring& name)
{
    if (!m_store) return nullptr;
    return Registered(
        Enter(m_store, std::make_unique<CStandardCollectionParameter>(name, KindCollection, m_store, id), id), name);
}

CParameterBase* CParameterFactory::CreateIndexArray(int32_t id, const std::wstring& name)
{
    if (!m_store) return nullptr;
    return Registered(Enter(m_store, std::make_unique<CHARTIndexArray>(name, m_store, id), id), name);
}
