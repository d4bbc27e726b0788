/*
 * Finds the command that reads or writes a parameter, and converts between a command's
 * transactions and hexadecimal text. The selector keeps a list of command identifiers per
 * parameter id and direction, filled by the add methods before lookups can succeed. The assembler
 * looks commands up in its own store and hands their item lists to the data assembler and
 * disassembler, which do the byte work. The identifier type is common to both classes: the
 * selector gives it out, and the reply methods take it.
 */
#include "DeviceModel/hart/CommandSelector.h"

#include "DeviceModel/parameters/BinaryBuffer.h"
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/Parameters.h"

#include "foundation/ExceptionLadder.h"

// ---- selector ----

CCommandSelector::CCommandSelector(ICommonServices* commonServices) : m_commonServices(commonServices) {}

// Appends without looking for duplicates. The order of the calls matters, because
// GetCommandIdentifierForParameter picks the first entry.
void CCommandSelector::AddCommandForParameter(int32_t parameterId, uint32_t commandNumber, uint32_t transactionNumber,
                                              int32_t direction)
{
    MapOf(direction)[parameterId].push_back(CCommandIdentifier(commandNumber, transactionNumber));
}

void CCommandSelector::AddCommandIdentifierForParameter(int32_t parameterId, const CCommandIdentifier& identifier,
                                                        int32_t direction)
{
    MapOf(direction)[parameterId].push_back(identifier);
}

CCommandIdentifier CCommandSelector::GetCommandIdentifierForParameter(int32_t parameterId, int32_t direction)
{
    CIdentifierMap& map = MapOf(direction);
    // Uses find rather than the index operator, so a failed lookup leaves no empty entry behind
    // that HasReadCommand or HasWriteCommand would count.
    auto it = map.find(parameterId);
    if (it == map.end() || it->second.empty()) {
        const bool write = direction == DirectionWrite;
        LogToDeviceModel(m_commonServices, ModelLogError,
                         DmFormatInt(write ? L"No command to write parameter with ID %d"
                                           : L"No command to read parameter with ID %d",
                                     parameterId),
                         L"");
        // The return below relies on control not passing this point, because front() needs a list
        // with at least one entry.
        DM_THROW_MESSAGE(L"CCommandSelector::GetCommandIdentifierForParameter",
                         DmLanguageText(write ? L"COMMAND_SELECTOR_NO_COMMAND_WRITE" : L"COMMAND_SELECTOR_NO_COMMAND_READ"));
    }
    return it->second.front();
}

// Lets a caller ask first, without the log entry and exception of
// GetCommandIdentifierForParameter.
bool CCommandSelector::HasReadCommand(int32_t parameterId) { return m_read.count(parameterId) != 0; }
bool CCommandSelector::HasWriteCommand(int32_t parameterId) { return m_write.count(parameterId) != 0; }

// Returns a copy in the order of registration, and an empty list for an unknown parameter where
// the single lookup fails.
std::vector<CCommandIdentifier> CCommandSelector::GetCommandIdentifiers(int32_t parameterId, int32_t direction)
{
    CIdentifierMap& map = MapOf(direction);
    auto it = map.find(parameterId);
    return it == map.end() ? std::vector<CCommandIdentifier>() : it->second;
}

// ---- assembler ----

CCommandAssembler::CCommandAssembler(ICommonServices* commonServices, IParameters* parameters,
                                     ICommunication* communication, uint8_t firstOption, uint8_t secondOption)
    : m_parameters(parameters), m_store(std::make_unique<CCommandStore>(commonServices)),
      m_commonServices(commonServices), m_communication(communication), m_firstOption(firstOption),
      m_secondOption(secondOption),
      m_assembler(std::make_unique<CCommandDataAssembler>(parameters, firstOption, secondOption)),
      m_disassembler(std::make_unique<CCommandDataDisassembler>(parameters, communication, firstOption, secondOption))
{
}

// Releases the command store first, then the two data converters. The parameters, communication
// and common services are plain pointers and are not released here.
CCommandAssembler::~CCommandAssembler()
{
    m_store.reset();
    m_assembler.reset();
    m_disassembler.reset();
}

bool CCommandAssembler::AddCommand(CCommand* command, uint32_t commandNumber)
{
    return m_store->AddCommand(command, commandNumber);
}

CCommand* CCommandAssembler::GetCommand(uint32_t commandNumber) { return m_store->GetCommand(commandNumber); }

std::wstring CCommandAssembler::AssembleRequest(uint32_t commandNumber, uint32_t transactionNumber)
{
    CCommand* command = GetCommand(commandNumber);
    // An unknown command and a transaction without request items both give an empty string, so the
    // caller cannot tell them apart by the result.
    if (!command || !command->HasRequestItems(transactionNumber)) return std::wstring();
    CBinaryBuffer buffer(100);
    m_assembler->AssembleData(command->GetTransaction(transactionNumber)->GetRequestItems(), buffer);
    return buffer.ToHexString();
}

// Points into the command's own transaction, not at a copy, so the result must not be used after
// the command is gone. DisassembleData writes received constants into these same items.
const CTransactionItemList* CCommandAssembler::ResponseItemsOf(const CCommandIdentifier& identifier)
{
    CCommand* command = GetCommand(identifier.GetCommandNumber());
    if (!command || !command->HasResponseItems(identifier.GetTransactionNumber())) return nullptr;
    return &command->GetTransaction(identifier.GetTransactionNumber())->GetResponseItems();
}

uint32_t CCommandAssembler::GetExpectedReplyLength(const CCommandIdentifier& identifier)
{
    const CTransactionItemList* items = ResponseItemsOf(identifier);
    return items ? m_disassembler->GetExpectedDataLength(*items) : 0;
}

bool CCommandAssembler::AnalyseHexStringByteArray(const std::wstring& replyHex, const CCommandIdentifier& identifier,
                                                  uint32_t memoryId)
{
    const CTransactionItemList* items = ResponseItemsOf(identifier);
    // Without response items there is nothing to store, which counts as complete.
    if (!items) return true;
    const bool complete = m_disassembler->DisassembleData(*items, replyHex);
    // A non-zero id stores the same reply a second time, into that store, where indexed items
    // follow that store's own index values. The result of this pass is not returned: complete
    // describes the selected store alone.
    if (memoryId != 0) {
        try {
            m_disassembler->DisassembleData(*items, replyHex, m_parameters->GetVirtualMemory(memoryId));
        }
        KAVOR_CATCH_RETHROW(L"CCommandAssembler::AnalyseHexStringByteArray")
    }
    return complete;
}

// Marks the parameters of the whole response list not valid, for use without any reply data. With
// no store selected it returns quietly, unlike the data classes, which throw.
void CCommandAssembler::InvalidateResponseParameters(const CCommandIdentifier& identifier)
{
    const CTransactionItemList* items = ResponseItemsOf(identifier);
    if (!items) return;
    IVirtualMemory* store = m_parameters->GetSelectedVirtualMemory();
    if (!store) return;
    for (const auto& item : *items) {
        CPrimitiveParameter* parameter = nullptr;
        if (item->kind == ItemParameter) {
            parameter = store->GetPrimitiveParameter(item->parameterId);
        } else if (item->kind == ItemIndexedParameter) {
            CParameterBase* resolved = ResolveIndexedParameter(store, item->parameterId, item->indexList.get());
            // The kind test is needed because an index list can end at an array or collection,
            // which has no single value to mark.
            if (resolved && resolved->GetKind() == KindPrimitive) parameter = static_cast<CPrimitiveParameter*>(resolved);
        }
        if (!parameter) continue;
        parameter->SetValueValid(false);
        store->NotifyObservers(NoticeValueReceived, parameter->GetId());
    }
}
