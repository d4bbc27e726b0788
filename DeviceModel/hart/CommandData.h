// Command data assembly: request bytes from a transaction's request items and the parameters' current values,
// reply bytes back into parameter values through the response items, and the reply length the items describe.
//
// Wire rules: numbers, enumerations and bit enumerations go most significant byte first (the images hold them
// least significant byte first); a parameter that keeps its byte order (strings, dates) goes as stored; items
// with a bit mask share a group of bytes, each value shifted into its mask's bits; an indexed item addresses an
// element of an index array or collection through a list of indices.
#pragma once

#include "DeviceModel/hart/HartCommand.h"

#include <cstdint>
#include <string>
#include <vector>

class CBinaryBuffer;
class CParameterBase;
class ICommunication;
class IParameters;
class IVirtualMemory;

// The index value of one entry. An entry that names a parameter takes that parameter's current value, truncated
// toward zero; a value that is not finite or does not fit 32 bits, or a parameter that does not exist, raises
// std::range_error (it selects no element).
int32_t ResolveIndexValue(IVirtualMemory* store, const CIndexEntry& entry);

// The parameter that the index list reaches from the given parameter (stepping through index arrays and
// collections until a primitive parameter is reached), or null when the start or an element does not exist or
// an index cannot be resolved. The result need not be primitive: callers check.
CParameterBase* ResolveIndexedParameter(IVirtualMemory* store, int32_t parameterId, const CIndexList* indexList);

class CCommandDataBase {
public:
    CCommandDataBase(IParameters* parameters, uint8_t firstOption, uint8_t secondOption);
    virtual ~CCommandDataBase() = default;

    // Zero bits below the lowest set bit; 32 for 0.
    static uint32_t GetMaskShift(uint32_t mask);
    // 4 above 0xFFFFFF, 3 with any of bits 16-23, 2 with any of bits 8-15, 1 with a non-zero low byte, else 0.
    static uint32_t GetSignificantByteCount(uint32_t value);
    static void ReverseBytes(uint8_t* bytes, uint32_t count);

    // Of the parameter in the given store (the selected one when null).
    uint32_t GetParameterDataSize(int32_t parameterId, IVirtualMemory* store = nullptr);
    // A copy of the parameter's value bytes, taken under the store set's lock.
    std::vector<uint8_t> GetParameterData(int32_t parameterId, IVirtualMemory* store = nullptr);

protected:
    struct MaskGroup {
        std::vector<uint8_t> bytes; // assembly only
        uint32_t length = 0;        // 0: no group open
        uint32_t mask = 0;
    };

    IVirtualMemory* SelectedStore();
    static uint32_t ByteCountOf(const CTransactionItem& item);

    IParameters* m_parameters;
    uint8_t m_firstOption;
    uint8_t m_secondOption;
};

class CCommandDataAssembler : public CCommandDataBase {
public:
    using CCommandDataBase::CCommandDataBase;

    // Appends the request bytes of the items, from the selected store, to the buffer.
    void AssembleData(const CTransactionItemList& items, CBinaryBuffer& buffer);

protected:
    virtual void WriteItem(const CTransactionItem& item, int32_t parameterId, MaskGroup& group, CBinaryBuffer& buffer);

private:
    static void CloseGroup(MaskGroup& group, CBinaryBuffer& buffer);
};

class CCommandDataDisassembler : public CCommandDataBase {
public:
    // The communication service, when given, has each received parameter taken out of its optimizer's set.
    CCommandDataDisassembler(IParameters* parameters, ICommunication* communication, uint8_t firstOption,
                             uint8_t secondOption);

    // Stores the reply's values into the parameters of the store (the selected one when null). A reply that is
    // not hexadecimal fails before anything changes; an unknown parameter id of a parameter item fails in the
    // store. Nothing past the reply's end is read: the item the reply does not fully cover and all after it are
    // not stored and are marked not valid. An indexed item that resolves to no primitive parameter stops the run
    // the same way (logged as a warning), because every later item would be taken from the wrong bytes.
    // Returns whether every item was stored.
    bool DisassembleData(const CTransactionItemList& items, const std::wstring& replyHex,
                         IVirtualMemory* store = nullptr);

    // The reply length in bytes that the items describe (from the selected store); counting stops at an indexed
    // item that resolves to no primitive parameter.
    uint32_t GetExpectedDataLength(const CTransactionItemList& items);

protected:
    // Stores one item; false when the reply does not cover it (nothing stored, offset and group unchanged).
    virtual bool ReadItem(const CTransactionItem& item, int32_t parameterId, const CBinaryBuffer& reply,
                          uint32_t& offset, MaskGroup& group, IVirtualMemory* store);

private:
    void InvalidateFrom(const CTransactionItemList& items, size_t first, IVirtualMemory* store);

    ICommunication* m_communication;
};
