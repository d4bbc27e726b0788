/*
 * Resolves references between parameters of one store: an index value to the array element it
 * selects, and a key to a collection's member. Elements and members hold parameter ids instead of
 * pointers, so their targets are looked up in the store when they are read. Both paths use
 * ResolveMemberIndex, where -1 stands for the whole referenced parameter and another value picks a
 * member inside a referenced collection. That step can repeat from collection to collection until
 * a plain parameter is reached. Index values and keys must be unique within their array or
 * collection, and a second use throws.
 */
#include "DeviceModel/parameters/IndexParameters.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/ValueWrapper.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

// The index type code replaces the plain unsigned one, while storage and value handling stay those
// of the unsigned base class of the same width.
CIndex8Parameter::CIndex8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t arrayId)
    : CUInt8Parameter(name, store, id, EIndex8), CIndexParameter(arrayId)
{
}
CIndex16Parameter::CIndex16Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t arrayId)
    : CUInt16Parameter(name, store, id, EIndex16), CIndexParameter(arrayId)
{
}
CIndex24Parameter::CIndex24Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t arrayId)
    : CUInt24Parameter(name, store, id, EIndex24), CIndexParameter(arrayId)
{
}
CIndex32Parameter::CIndex32Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t arrayId)
    : CUInt32Parameter(name, store, id, EIndex32), CIndexParameter(arrayId)
{
}

namespace {
[[noreturn]] void ThrowNotFound() { throw std::runtime_error(DmErrorText(L"COLLECTION_PARAMETER_NOT_FOUND")); }
[[noreturn]] void ThrowDuplicate() { throw std::runtime_error(DmErrorText(L"COLLECTION_DUPLICATE_PARAMETER")); }
} // namespace

int32_t ResolveMemberIndex(IVirtualMemory* store, int32_t memberIndex, bool memberIndexIsParameter)
{
    // A parameter whose current value is -1 also ends up as -1 below, so callers then take the
    // whole referenced parameter, as with a fixed -1.
    if (!memberIndexIsParameter || memberIndex == -1) return memberIndex;
    CPrimitiveParameter* selector = store ? store->GetPrimitiveParameter(memberIndex) : nullptr;
    if (!selector || !selector->GetValueWrapper()) ThrowNotFound();
    const double value = selector->GetValueWrapper()->GetDouble(CValueWrapper::WholeValue);
    // The cast truncates toward zero, so the open bounds lie one beyond the int32 limits:
    // 2147483647.9 passes and becomes 2147483647, while 2147483648.0 is refused. NaN fails both
    // comparisons and is refused too; casting it would be undefined.
    if (!(value > -2147483649.0 && value < 2147483648.0)) ThrowNotFound();
    return static_cast<int32_t>(value);
}

// ---- index array ----

CHARTIndexArray::CHARTIndexArray(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CValuelessParameter(name, KindIndexArray, store, id)
{
}

void CHARTIndexArray::AddElement(int32_t indexValue, int32_t parameterId, int32_t memberIndex,
                                 bool memberIndexIsParameter, const std::wstring& label, const std::wstring& help)
{
    for (const ArrayElement& element : m_elements)
        if (element.indexValue == indexValue) ThrowDuplicate();
    // The referenced parameter must exist already: its size is taken now.
    CParameterBase* referenced = m_store ? m_store->GetParameterUnchecked(parameterId) : nullptr;
    if (!referenced) ThrowNotFound();
    m_elements.push_back({indexValue, parameterId, label, help, memberIndex, memberIndexIsParameter});
    // The first element with a non-zero size fixes the size of the array. Later elements do not
    // change it, nor do they replace a non-zero size given through SetDataSize.
    if (m_elementDataSize == 0) m_elementDataSize = referenced->GetDataSize();
}

CHARTIndexArray::ArrayElement CHARTIndexArray::FindElement(int32_t indexValue) const
{
    for (const ArrayElement& element : m_elements)
        if (element.indexValue == indexValue) return element;
    // An unknown index value gives a default element with parameterId 0 and memberIndex -1, not an
    // error.
    return ArrayElement();
}

CParameterBase* CHARTIndexArray::GetParameterAtIndex(int32_t indexValue)
{
    const ArrayElement* found = nullptr;
    // AddElement refuses duplicates, so at most one element matches although the loop runs on to
    // the end.
    for (const ArrayElement& element : m_elements)
        if (element.indexValue == indexValue) found = &element;
    // An index value without element is not found; it must not fall back to the parameter with id 0.
    CParameterBase* parameter = found && m_store ? m_store->GetParameter(found->parameterId) : nullptr;
    if (!parameter)
        DM_THROW_MESSAGE(L"CHARTIndexArray::GetParameterAtIndex", DmLanguageText(L"COLLECTION_PARAMETER_NOT_FOUND"));
    const int32_t member = ResolveMemberIndex(m_store, found->memberIndex, found->memberIndexIsParameter);
    // Without a member index the element means the parameter itself, which need not be a
    // collection.
    if (member == -1) return parameter;
    auto* collection = dynamic_cast<CStandardCollectionParameter*>(parameter);
    if (!collection)
        DM_THROW_MESSAGE(L"CHARTIndexArray::GetParameterAtIndex", DmLanguageText(L"COLLECTION_PARAMETER_NOT_FOUND"));
    return collection->GetMember(member);
}

// ---- collection ----

CStandardCollectionParameter::CStandardCollectionParameter(const std::wstring& name, int32_t kind,
                                                           IVirtualMemory* store, int32_t id)
    : CValuelessParameter(name, kind, store, id)
{
}

void CStandardCollectionParameter::Insert(int32_t key, const Member& member)
{
    // Tested first because emplace on an existing key would keep the old member and drop the new
    // one without a sign.
    if (m_members.count(key)) ThrowDuplicate();
    m_members.emplace(key, member);
}

void CStandardCollectionParameter::AddParameterMember(int32_t key, int32_t parameterId, const std::wstring& label,
                                                      const std::wstring& help)
{
    Insert(key, {parameterId, label, help, 1, -1, false});
}

void CStandardCollectionParameter::AddCollectionMember(int32_t key, int32_t parameterId, int32_t memberIndex,
                                                       bool memberIndexIsParameter, const std::wstring& label,
                                                       const std::wstring& help)
{
    Insert(key, {parameterId, label, help, 4, memberIndex, memberIndexIsParameter});
}

int32_t CStandardCollectionParameter::GetMemberParameterId(int32_t key)
{
    auto it = m_members.find(key);
    if (it == m_members.end()) ThrowNotFound();
    return it->second.parameterId;
}

CParameterBase* CStandardCollectionParameter::GetMember(int32_t key)
{
    // A new chain for each outside call, so that one lookup does not count the collections visited
    // by another.
    std::vector<const CStandardCollectionParameter*> chain;
    return ResolveMember(key, chain);
}

CParameterBase* CStandardCollectionParameter::ResolveMember(int32_t key,
                                                            std::vector<const CStandardCollectionParameter*>& chain)
{
    auto it = m_members.find(key);
    if (it == m_members.end()) ThrowNotFound();
    const Member& member = it->second;
    CParameterBase* parameter = m_store ? m_store->GetParameter(member.parameterId) : nullptr;
    // A direct member ends the search here, and the result is null when the store has no such
    // parameter or there is no store.
    if (member.referenceKind == 1) return parameter;
    const int32_t index = ResolveMemberIndex(m_store, member.memberIndex, member.memberIndexIsParameter);
    if (index == -1) return parameter;
    auto* collection = dynamic_cast<CStandardCollectionParameter*>(parameter);
    if (!collection) ThrowNotFound();
    // Collections that lead back to one another resolve to nothing: refused instead of recursing for ever.
    chain.push_back(this);
    // This collection was added just before, so a member that refers to its own collection is
    // caught as well. With A leading to B and B back to A, the chain holds A and B when A turns up
    // again. Collections are compared, not keys: a way back to A under a different key is refused
    // too.
    if (std::find(chain.begin(), chain.end(), collection) != chain.end()) ThrowNotFound();
    return collection->ResolveMember(index, chain);
}

const uint8_t* CStandardCollectionParameter::GetMemberData(int32_t key)
{
    CParameterBase* resolved = GetMember(key);
    // The resolved parameter is fetched again from this store by its own id. A null from either
    // step gives the same error as a parameter that is not primitive.
    CParameterBase* parameter = resolved && m_store ? m_store->GetParameter(resolved->GetId()) : nullptr;
    if (!parameter || parameter->GetKind() != KindPrimitive)
        throw std::runtime_error(DmErrorText(L"DATATYPE_NOT_SUPPORTED"));
    return parameter->GetValueBytes();
}
