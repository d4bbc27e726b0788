// The two owners that join parameters to the command model: the selector, which names the command transaction
// that reads or writes a parameter, and the assembler, which owns the command store and the data converters and
// offers the command-level operations (request text, expected reply length, parsing and invalidating a reply).
#pragma once

#include "DeviceModel/hart/CommandData.h"
#include "DeviceModel/hart/HartCommand.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ICommonServices;
class ICommunication;
class IParameters;

enum ECommandDirection : int32_t { DirectionRead = 0, DirectionWrite = 1 };

class CCommandSelector {
public:
    explicit CCommandSelector(ICommonServices* commonServices);
    virtual ~CCommandSelector() = default;

    void AddCommandForParameter(int32_t parameterId, uint32_t commandNumber, uint32_t transactionNumber,
                                int32_t direction);
    void AddCommandIdentifierForParameter(int32_t parameterId, const CCommandIdentifier& identifier, int32_t direction);
    // The first identifier registered for the parameter in that direction. Without one: an error entry and
    // CBaseException 512 with the text of "COMMAND_SELECTOR_NO_COMMAND_READ" / "..._WRITE".
    CCommandIdentifier GetCommandIdentifierForParameter(int32_t parameterId, int32_t direction);
    bool HasReadCommand(int32_t parameterId);
    bool HasWriteCommand(int32_t parameterId);
    // Every identifier registered for the parameter, in registration order.
    std::vector<CCommandIdentifier> GetCommandIdentifiers(int32_t parameterId, int32_t direction);

private:
    using CIdentifierMap = std::map<int32_t, std::vector<CCommandIdentifier>>;
    CIdentifierMap& MapOf(int32_t direction) { return direction == DirectionWrite ? m_write : m_read; }

    CIdentifierMap m_read;
    CIdentifierMap m_write;
    ICommonServices* m_commonServices;
};

class CCommandAssembler {
public:
    CCommandAssembler(ICommonServices* commonServices, IParameters* parameters, ICommunication* communication,
                      uint8_t firstOption = 1, uint8_t secondOption = 1);
    CCommandAssembler(const CCommandAssembler&) = delete;
    CCommandAssembler& operator=(const CCommandAssembler&) = delete;
    virtual ~CCommandAssembler();

    // The store owns the command afterwards (also when it refuses the number).
    bool AddCommand(CCommand* command, uint32_t commandNumber);
    CCommand* GetCommand(uint32_t commandNumber);
    CCommandStore* GetCommandStore() { return m_store.get(); }

    // The request data as hexadecimal text; empty for an unknown command or a transaction without request items.
    std::wstring AssembleRequest(uint32_t commandNumber, uint32_t transactionNumber);
    // 0 for an unknown command or a transaction without response items.
    uint32_t GetExpectedReplyLength(const CCommandIdentifier& identifier);
    // Parses the reply into the selected store and, with a memory id other than 0, also into the store with that
    // id (found by id; the selection does not change). Returns whether every item of the selected store's parse
    // was stored.
    bool AnalyseHexStringByteArray(const std::wstring& replyHex, const CCommandIdentifier& identifier,
                                   uint32_t memoryId);
    // Clears the value-valid flag of every parameter a reply of the transaction would set, and tells the
    // selected store's observers (notice 100).
    void InvalidateResponseParameters(const CCommandIdentifier& identifier);

private:
    const CTransactionItemList* ResponseItemsOf(const CCommandIdentifier& identifier);

    IParameters* m_parameters;
    std::unique_ptr<CCommandStore> m_store;
    ICommonServices* m_commonServices;
    ICommunication* m_communication;
    uint8_t m_firstOption;
    uint8_t m_secondOption;
    std::unique_ptr<CCommandDataAssembler> m_assembler;
    std::unique_ptr<CCommandDataDisassembler> m_disassembler;
};
