/*
 * Turns the item lists of HART transactions into request bytes, and reply bytes back into
 * parameter values. The assembler and the disassembler walk a list in order and pass one MaskGroup
 * along, since items with bit masks can share bytes. Writing, reading and length counting use the
 * same test for starting a new group, so these three have to change together. Indexed items are
 * first resolved to an element with the index values held at that moment. When a reply falls
 * short, the remaining parameters are marked not valid.
 */
#include "DeviceModel/hart/CommandData.h"

#include "DeviceModel/parameters/BinaryBuffer.h"
#include "DeviceModel/CommunicationInterfaces.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/IndexParameters.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/ValueWrapper.h"

#include "foundation/AutoLock.h"
#include "foundation/Logger.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
const wchar_t kContext[] = L">>DeviceModel<<";

void Trace(const std::wstring& message, const std::wstring& details)
{
    DmLog(LOG_LEVEL_TRACE, kContext, L"", message, details);
}
} // namespace

// ---- index resolution ----

int32_t ResolveIndexValue(IVirtualMemory* store, const CIndexEntry& entry)
{
    // An entry marked as a parameter but holding -1 gives -1 as it stands; it is not looked up as
    // a parameter id.
    if (!entry.isParameter || entry.value == -1) return entry.value;
    CParameterBase* parameter = store ? store->GetParameterUnchecked(entry.value) : nullptr;
    CValueWrapper* wrapper = parameter && parameter->GetKind() == KindPrimitive ? parameter->GetValueWrapper() : nullptr;
    if (!wrapper) throw std::range_error("Index parameter does not exist");
    const double value = wrapper->GetDouble(CValueWrapper::WholeValue);
    // The lower bound allows for the truncation that follows: -2147483648.9 passes and becomes
    // -2147483648. The check must precede the cast, because converting an out-of-range double to
    // int32_t is undefined behaviour.
    if (!std::isfinite(value) || !(value > -2147483649.0 && value < 2147483648.0))
        throw std::range_error("Index value does not fit 32 bits");
    return static_cast<int32_t>(std::trunc(value));
}

// Goes down one level per list entry: indices 2 and 0 take element 2 of the start, then element 0
// of that. A list shorter than the nesting returns the array or collection it stopped at.
CParameterBase* ResolveIndexedParameter(IVirtualMemory* store, int32_t parameterId, const CIndexList* indexList)
{
    if (!store) return nullptr;
    CParameterBase* current = store->GetParameter(parameterId);
    if (!current || !indexList) return current;
    for (const CIndexEntry& entry : *indexList) {
        const int32_t kind = current->GetKind();
        if (kind == KindPrimitive) break;
        try {
            // Resolved before the kind is tested, so an index that cannot be taken gives null even
            // where the current parameter is neither array nor collection.
            const int32_t index = ResolveIndexValue(store, entry);
            if (kind == KindIndexArray)
                current = static_cast<CHARTIndexArray*>(current)->GetParameterAtIndex(index);
            else if (kind == KindCollection)
                current = static_cast<CStandardCollectionParameter*>(current)->GetMember(index);
            else
                break;
        } catch (...) {
            // An index that selects no element (or cannot be taken) reaches no parameter.
            return nullptr;
        }
        if (!current) return nullptr;
    }
    return current;
}

namespace {
// Narrows the result to a primitive, because ResolveIndexedParameter can also return an array or a
// collection.
CPrimitiveParameter* ResolvePrimitive(IVirtualMemory* store, const CTransactionItem& item)
{
    CParameterBase* resolved = ResolveIndexedParameter(store, item.parameterId, item.indexList.get());
    return resolved && resolved->GetKind() == KindPrimitive ? static_cast<CPrimitiveParameter*>(resolved) : nullptr;
}
} // namespace

// ---- base ----

CCommandDataBase::CCommandDataBase(IParameters* parameters, uint8_t firstOption, uint8_t secondOption)
    : m_parameters(parameters), m_firstOption(firstOption), m_secondOption(secondOption)
{
}

// Shifts the mask right until its lowest bit is set: 0x30 takes four steps and gives 4. Zero is
// answered first because the loop would never end on it.
uint32_t CCommandDataBase::GetMaskShift(uint32_t mask)
{
    if (mask == 0) return 32;
    uint32_t shift = 0;
    while ((mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// The highest set bit decides, not the number of non-zero bytes: 0x010000 gives 3 although its two
// lower bytes are zero.
uint32_t CCommandDataBase::GetSignificantByteCount(uint32_t value)
{
    if (value > 0xFFFFFFu) return 4;
    if (value & 0xFF0000u) return 3;
    if (value & 0xFF00u) return 2;
    if (value & 0xFFu) return 1;
    return 0;
}

void CCommandDataBase::ReverseBytes(uint8_t* bytes, uint32_t count)
{
    if (bytes && count > 1) std::reverse(bytes, bytes + count);
}

IVirtualMemory* CCommandDataBase::SelectedStore()
{
    IVirtualMemory* store = m_parameters ? m_parameters->GetSelectedVirtualMemory() : nullptr;
    if (!store) throw std::runtime_error("No parameter store is selected");
    return store;
}

// A count given by the item wins over the one derived from its mask. Mask 0x0F alone gives one
// byte; with maskByteCount 2 the same mask addresses the low bits of a two-byte group.
uint32_t CCommandDataBase::ByteCountOf(const CTransactionItem& item)
{
    return item.maskByteCount ? item.maskByteCount : GetSignificantByteCount(item.bitMask);
}

uint32_t CCommandDataBase::GetParameterDataSize(int32_t parameterId, IVirtualMemory* store)
{
    if (!store) store = SelectedStore();
    return store->GetPrimitiveParameter(parameterId)->GetDataSize();
}

std::vector<uint8_t> CCommandDataBase::GetParameterData(int32_t parameterId, IVirtualMemory* store)
{
    // Held until the copy is made, so the pointer from GetData is not used after the lock is
    // released.
    CAutoLock lock(m_parameters->GetLock());
    if (!store) store = SelectedStore();
    CPrimitiveParameter* parameter = store->GetPrimitiveParameter(parameterId);
    const uint32_t size = parameter->GetDataSize();
    const uint8_t* data = size ? parameter->GetData() : nullptr;
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

// ---- assembler ----

void CCommandDataAssembler::CloseGroup(MaskGroup& group, CBinaryBuffer& buffer)
{
    // With no group open the length is 0 and nothing is appended, so callers can close without
    // asking first.
    if (group.length) buffer.Append(group.bytes.data(), group.length);
    group.bytes.clear();
    group.length = 0;
    group.mask = 0;
}

void CCommandDataAssembler::AssembleData(const CTransactionItemList& items, CBinaryBuffer& buffer)
{
    IVirtualMemory* store = SelectedStore();
    MaskGroup group;
    for (const auto& item : items) {
        switch (item->kind) {
        case ItemParameter: {
            CPrimitiveParameter* parameter = store->GetPrimitiveParameter(item->parameterId);
            Trace(L"Parameter name", parameter->GetName());
            WriteItem(*item, item->parameterId, group, buffer);
            break;
        }
        case ItemConstant:
            buffer.AppendInt8(static_cast<int8_t>(item->constant));
            Trace(L"A constant is added", DmFormatUnsigned(item->constant));
            break;
        case ItemIndexedParameter: {
            CParameterBase* element = ResolveIndexedParameter(store, item->parameterId, item->indexList.get());
            if (element) {
                Trace(L"Parameter name", element->GetName());
                WriteItem(*item, element->GetId(), group, buffer);
            }
            break;
        }
        default:
            break;
        }
    }
    // The last group is still waiting here; without this call its bytes would be missing from the
    // request.
    CloseGroup(group, buffer);
}

void CCommandDataAssembler::WriteItem(const CTransactionItem& item, int32_t parameterId, MaskGroup& group,
                                      CBinaryBuffer& buffer)
{
    IVirtualMemory* store = SelectedStore();
    std::vector<uint8_t> data = GetParameterData(parameterId, store);
    if (item.bitMask != 0) {
        const uint32_t byteCount = ByteCountOf(item);
        // A new group starts when a mask bit is already taken or the item needs more bytes than
        // the group has. Masks 0xF0 and 0x0F share one byte; a second 0xF0 starts another. With no
        // group open the length is 0, so the first masked item also starts one.
        if ((item.bitMask & group.mask) != 0 || group.length < byteCount) {
            CloseGroup(group, buffer);
            group.bytes.assign(byteCount, 0);
            group.length = byteCount;
            group.mask = item.bitMask;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < data.size() && i < 4; ++i) value |= static_cast<uint64_t>(data[i]) << (8 * i);
        const uint32_t shift = GetMaskShift(item.bitMask);
        // Excess value bits are cut off so they cannot spill into a neighbour's bits. Mask 0x0F00
        // has shift 8, so a value of 0x15 is reduced to 5 and placed as 0x0500.
        const uint64_t bits = (value & (item.bitMask >> shift)) << shift;
        // Filled from the last byte backwards to put the most significant byte first: 0x0500 in
        // two bytes is 05 00. The limit of 8 keeps the shift below 64 in longer groups.
        for (uint32_t i = 0; i < group.length && i < 8; ++i)
            group.bytes[group.length - 1 - i] |= static_cast<uint8_t>(bits >> (8 * i));
        group.mask |= item.bitMask;
        return;
    }
    // Comes before the empty check, so even a parameter without data ends the group, and shared
    // bytes go out ahead of this value.
    CloseGroup(group, buffer);
    if (data.empty()) return;
    CPrimitiveParameter* parameter = store->GetPrimitiveParameter(parameterId);
    if (!parameter->GetKeepByteOrder()) ReverseBytes(data.data(), static_cast<uint32_t>(data.size()));
    buffer.Append(data.data(), static_cast<uint32_t>(data.size()));
}

// ---- disassembler ----

CCommandDataDisassembler::CCommandDataDisassembler(IParameters* parameters, ICommunication* communication,
                                                   uint8_t firstOption, uint8_t secondOption)
    : CCommandDataBase(parameters, firstOption, secondOption), m_communication(communication)
{
}

// Constants, missing parameters and non-primitives are skipped so that the rest of the list is
// still marked. The flag is cleared before the notice, so observers are told after the change.
void CCommandDataDisassembler::InvalidateFrom(const CTransactionItemList& items, size_t first, IVirtualMemory* store)
{
    for (size_t i = first; i < items.size(); ++i) {
        const CTransactionItem& item = *items[i];
        CPrimitiveParameter* parameter = nullptr;
        if (item.kind == ItemParameter) {
            CParameterBase* found = store->GetParameterUnchecked(item.parameterId);
            if (found && found->GetKind() == KindPrimitive) parameter = static_cast<CPrimitiveParameter*>(found);
        } else if (item.kind == ItemIndexedParameter) {
            parameter = ResolvePrimitive(store, item);
        }
        if (!parameter) continue;
        parameter->SetValueValid(false);
        store->NotifyObservers(NoticeValueReceived, parameter->GetId());
    }
}

bool CCommandDataDisassembler::DisassembleData(const CTransactionItemList& items, const std::wstring& replyHex,
                                               IVirtualMemory* store)
{
    CBinaryBuffer reply(128);
    reply.SetFromHexString(replyHex);
    if (!store) store = SelectedStore();
    // While a group is open, offset stays at the group's first byte. ReadItem adds the group's
    // length when the next group or an unmasked value begins.
    uint32_t offset = 0;
    MaskGroup group;
    for (size_t i = 0; i < items.size(); ++i) {
        CTransactionItem& item = *items[i];
        switch (item.kind) {
        case ItemConstant:
            if (offset >= reply.GetLength()) {
                InvalidateFrom(items, i, store);
                return false;
            }
            // The received byte replaces the constant held in the item. The const list allows this
            // because it holds pointers, and the change outlives the call.
            item.constant = reply.ReadUInt8(offset);
            Trace(L"A constant was in the response", DmFormatUnsigned(item.constant));
            ++offset;
            break;
        case ItemParameter: {
            CPrimitiveParameter* parameter = store->GetPrimitiveParameter(item.parameterId);
            if (!ReadItem(item, item.parameterId, reply, offset, group, store)) {
                InvalidateFrom(items, i, store);
                return false;
            }
            Trace(L"Parameter name", parameter->GetName());
            break;
        }
        case ItemIndexedParameter: {
            // Resolved when its turn comes, so an index parameter stored by an earlier item of the
            // same reply already decides which element is meant.
            CPrimitiveParameter* element = ResolvePrimitive(store, item);
            if (!element) {
                DmLog(LOG_LEVEL_WARNING, kContext, L"", L"Reply item reaches no parameter",
                      L"The indexed item of parameter " + DmFormatSigned(item.parameterId) +
                          L" resolves to no parameter; the rest of the reply is not stored.");
                InvalidateFrom(items, i + 1, store);
                return false;
            }
            if (!ReadItem(item, element->GetId(), reply, offset, group, store)) {
                InvalidateFrom(items, i, store);
                return false;
            }
            Trace(L"Parameter name", element->GetName());
            break;
        }
        default:
            break;
        }
    }
    return true;
}

bool CCommandDataDisassembler::ReadItem(const CTransactionItem& item, int32_t parameterId, const CBinaryBuffer& reply,
                                        uint32_t& offset, MaskGroup& group, IVirtualMemory* store)
{
    CPrimitiveParameter* parameter = store->GetPrimitiveParameter(parameterId);
    const uint32_t size = parameter->GetDataSize();
    // Kept in 64 bits so that the sums compared with it cannot wrap around and appear to fit.
    const uint64_t available = reply.GetLength();
    const uint8_t* bytes = reply.GetBuffer();
    if (item.bitMask != 0) {
        const uint32_t byteCount = ByteCountOf(item);
        // Same test as in WriteItem, so both directions split masked items into groups alike. The
        // reply's end is checked once, when the group opens; later items of the group read the
        // same bytes again.
        if ((item.bitMask & group.mask) != 0 || group.length < byteCount) {
            const uint64_t start = static_cast<uint64_t>(offset) + group.length;
            if (start + byteCount > available) return false;
            offset = static_cast<uint32_t>(start);
            group.length = byteCount;
            group.mask = item.bitMask;
        }
        uint64_t groupValue = 0;
        for (uint32_t i = 0; i < group.length; ++i) groupValue = (groupValue << 8) | bytes[offset + i];
        // Undoes the packing: group bytes 05 12 read as 0x0512, mask 0x0F00 leaves 0x0500, and the
        // shift of 8 gives 5.
        const uint64_t value = (groupValue & item.bitMask) >> GetMaskShift(item.bitMask);
        // Takes the parameter's own size, least significant byte first, with zeros above the
        // value: 5 in a two-byte parameter is 05 00.
        std::vector<uint8_t> block(size, 0);
        for (uint32_t i = 0; i < size && i < 8; ++i) block[i] = static_cast<uint8_t>(value >> (8 * i));
        if (size) store->SetReceivedData(parameterId, block.data(), size);
        group.mask |= item.bitMask;
    } else {
        // Steps over a group that is still open, since offset points at its start: a two-byte
        // group at offset 3 puts this value at 5.
        const uint64_t start = static_cast<uint64_t>(offset) + group.length;
        if (start + size > available) return false;
        offset = static_cast<uint32_t>(start);
        group.length = 0;
        group.mask = 0;
        std::vector<uint8_t> block(bytes + offset, bytes + offset + size);
        if (!parameter->GetKeepByteOrder()) ReverseBytes(block.data(), size);
        if (size) store->SetReceivedData(parameterId, block.data(), size);
        offset += size;
    }
    ICommunicationOptimizer* optimizer = m_communication ? m_communication->GetCommunicationOptimizer() : nullptr;
    if (optimizer) optimizer->RemoveParameter(parameterId);
    return true;
}

// Follows the grouping of ReadItem but counts instead of reading: masks 0xF0 and 0x0F followed by
// a two-byte parameter give 1 + 2 = 3. Indices come from the values held before the reply arrives.
uint32_t CCommandDataDisassembler::GetExpectedDataLength(const CTransactionItemList& items)
{
    IVirtualMemory* store = SelectedStore();
    uint32_t total = 0;
    MaskGroup group;
    for (const auto& item : items) {
        CPrimitiveParameter* parameter = nullptr;
        if (item->kind == ItemConstant) {
            total += 1;
            continue;
        }
        if (item->kind == ItemParameter)
            parameter = store->GetPrimitiveParameter(item->parameterId);
        else if (item->kind == ItemIndexedParameter)
            parameter = ResolvePrimitive(store, *item);
        else
            continue;
        if (!parameter) break;
        if (item->bitMask != 0) {
            const uint32_t byteCount = ByteCountOf(*item);
            if ((item->bitMask & group.mask) != 0 || group.length < byteCount) {
                // A group is added when it is replaced, closed or left open at the end, not per
                // item, so shared bytes count once.
                total += group.length;
                group.length = byteCount;
                group.mask = item->bitMask;
            }
            group.mask |= item->bitMask;
        } else {
            total += group.length;
            group.length = 0;
            group.mask = 0;
            total += parameter->GetDataSize();
        }
    }
    return total + group.length;
}
