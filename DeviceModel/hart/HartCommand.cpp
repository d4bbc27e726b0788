/*
 * Builds the in-memory description of device commands and keeps the commands in a store keyed by
 * number. A transaction has to be in a command before items can be added to it: the builder calls
 * go through one lookup that throws when it is missing. The query methods answer a missing entry
 * with null or false instead. The store mirrors its commands as names in the lookup service, and a
 * separate helper reads a command and a transaction number from XML.
 */
#include "DeviceModel/hart/HartCommand.h"

#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/DeviceModelBridge.h"

#include "foundation/Conversions.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <stdexcept>

// ---- command ----

uint32_t CCommand::PutTransaction(std::unique_ptr<CTransaction> transaction, uint32_t number)
{
    // An explicit number leaves the counter alone. On a fresh HART command, number 7 is stored as
    // 7 and a following 0 still yields 1.
    if (number == 0) number = m_nextTransaction++;
    m_transactions[number] = std::move(transaction);
    return number;
}

// Throws before the caller has changed anything in the command, which is what lets the builder
// methods leave it untouched on a bad number. The reference stays valid until the transaction is
// replaced, since the map holds it by pointer.
CTransaction& CCommand::RequireTransaction(uint32_t transaction)
{
    auto it = m_transactions.find(transaction);
    if (it == m_transactions.end())
        throw std::invalid_argument("Command " + DmNarrow(m_name) + " has no transaction " +
                                    std::to_string(transaction));
    return *it->second;
}

namespace {
// Leaves constant at 0 and indexList null; the constant and indexed builders fill those in
// themselves.
std::unique_ptr<CTransactionItem> NewItem(uint32_t kind, int32_t parameterId, uint32_t bitMask, int32_t length,
                                          uint32_t maskByteCount)
{
    auto item = std::make_unique<CTransactionItem>();
    item->kind = kind;
    item->parameterId = parameterId;
    item->bitMask = bitMask;
    item->length = length;
    item->maskByteCount = maskByteCount;
    return item;
}
} // namespace

void CCommand::AddRequestItem(int32_t parameterId, uint32_t transaction, uint32_t bitMask, int32_t length,
                              uint32_t maskByteCount)
{
    RequireTransaction(transaction).RequestItems().push_back(
        NewItem(ItemParameter, parameterId, bitMask, length, maskByteCount));
}

void CCommand::AddResponseItem(int32_t parameterId, uint32_t transaction, uint32_t bitMask, int32_t length,
                               uint32_t maskByteCount)
{
    RequireTransaction(transaction).ResponseItems().push_back(
        NewItem(ItemParameter, parameterId, bitMask, length, maskByteCount));
}

void CCommand::AddResponseIndexedItem(int32_t parameterId, CIndexList* indexList, uint32_t transaction,
                                      uint32_t bitMask, int32_t length, uint32_t maskByteCount)
{
    // Ownership is taken before the transaction lookup, so the list is freed when that lookup
    // throws.
    std::unique_ptr<CIndexList> owned(indexList);
    CTransaction& target = RequireTransaction(transaction);
    auto item = NewItem(ItemIndexedParameter, parameterId, bitMask, length, maskByteCount);
    // A null list becomes an empty one, so an indexed item built here always has a list to walk.
    item->indexList = owned ? std::move(owned) : std::make_unique<CIndexList>();
    target.ResponseItems().push_back(std::move(item));
}

void CCommand::AddResponseConstant(uint8_t constant, uint32_t transaction)
{
    // Only the kind and the constant byte carry meaning for this item; parameter id, mask and
    // length get the same values as the item's own defaults.
    auto item = NewItem(ItemConstant, 0, 0, -1, 0);
    item->constant = constant;
    RequireTransaction(transaction).ResponseItems().push_back(std::move(item));
}

CTransaction* CCommand::GetTransaction(uint32_t transaction)
{
    auto it = m_transactions.find(transaction);
    return it == m_transactions.end() ? nullptr : it->second.get();
}

bool CCommand::HasRequestItems(uint32_t transaction)
{
    CTransaction* found = GetTransaction(transaction);
    return found && !found->GetRequestItems().empty();
}

bool CCommand::HasResponseItems(uint32_t transaction)
{
    CTransaction* found = GetTransaction(transaction);
    return found && !found->GetResponseItems().empty();
}

// ---- HART command ----

CHARTCommand::CHARTCommand(uint32_t commandNumber)
    : CCommand(DmFormatUnsigned(commandNumber)), m_commandNumber(commandNumber)
{
    // Transaction 0 exists from the start, because AddTransaction reads 0 as a wish for the next
    // number and so cannot be asked for 0 by name.
    m_transactions[0] = std::make_unique<CHARTTransaction>(0);
    m_nextTransaction = 1;
}

uint32_t CHARTCommand::AddTransaction(uint32_t transaction)
{
    // The transaction needs its number at construction, so the pick PutTransaction will make is
    // worked out here first. The original argument is passed on, not this number, because only a 0
    // makes PutTransaction advance the counter. A first call with 0 stores transaction 1 and moves
    // the counter to 2.
    const uint32_t number = transaction == 0 ? m_nextTransaction : transaction;
    return PutTransaction(std::make_unique<CHARTTransaction>(number), transaction);
}

void CHARTCommand::AddResponseCode(CHARTResponseCode* responseCode)
{
    std::unique_ptr<CHARTResponseCode> owned(responseCode);
    if (!owned) return;
    const uint32_t code = owned->GetCode();
    m_responseCodes[code] = std::move(owned);
}

CHARTResponseCode* CHARTCommand::GetResponseCode(uint32_t code)
{
    auto it = m_responseCodes.find(code);
    return it == m_responseCodes.end() ? nullptr : it->second.get();
}

// ---- identifier helper ----

bool CCommandIdentifierHelper::ReadFromXML(const std::wstring& xml)
{
    m_commandNumber = NoCommand;
    m_transactionNumber = NoCommand;
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(_bstr_t(xml.c_str()), false,
                                                                  GetNullNamespaceManager());
    IXMLDOMNodePtr element;
    if (document) document->selectSingleNode(_bstr_t(L"//CommandIdentifier"), &element);
    if (!element) return false;
    const _bstr_t command = CXMLUtilities::GetAttributeValue(element, _bstr_t(L"."), _bstr_t(L"commandNumber"), false);
    const _bstr_t transaction =
        CXMLUtilities::GetAttributeValue(element, _bstr_t(L"."), _bstr_t(L"commandTransaction"), false);
    // Both attributes are converted before either member is set, so a valid commandNumber with a
    // bad commandTransaction leaves neither behind.
    const uint32_t commandNumber = CConversions::to_byte(command, 10);
    const uint32_t transactionNumber = CConversions::to_byte(transaction, 10);
    m_commandNumber = commandNumber;
    m_transactionNumber = transactionNumber;
    return true;
}

// ---- command store ----

CCommandStore::CCommandStore(ICommonServices* commonServices) : m_commonServices(commonServices) {}

CCommandStore::~CCommandStore() = default;

// For example 48 gives 30048, 29998 gives 59998, and 29999 stays 29999. Names are registered under
// this id, so a name search by command number has to use it too.
int32_t CCommandStore::LookupIdOf(uint32_t commandNumber)
{
    return commandNumber < 29999u ? static_cast<int32_t>(commandNumber + 30000u) : static_cast<int32_t>(commandNumber);
}

bool CCommandStore::AddCommand(CCommand* command, uint32_t commandNumber)
{
    std::unique_ptr<CCommand> owned(command);
    if (!owned) return false;
    if (m_commands.count(commandNumber)) {
        LogToDeviceModel(m_commonServices, ModelLogError, L"Command declared twice",
                         L"A second command with the number " + DmFormatUnsigned(commandNumber) +
                             L" was refused; the first one stays.");
        m_refused.push_back(std::move(owned));
        return false;
    }
    // Copied now, because owned is empty after the move into the map.
    const std::wstring name = owned->GetName();
    m_commands.emplace(commandNumber, std::move(owned));
    INameLookup* lookup = m_commonServices ? m_commonServices->GetLookupService() : nullptr;
    // A name the lookup service already knows keeps the id it has.
    if (lookup && !lookup->HasName(name)) lookup->AddName(LookupIdOf(commandNumber), name);
    return true;
}

CCommand* CCommandStore::GetCommand(uint32_t commandNumber)
{
    auto it = m_commands.find(commandNumber);
    return it == m_commands.end() ? nullptr : it->second.get();
}

void CCommandStore::RemoveCommand(uint32_t commandNumber)
{
    auto it = m_commands.find(commandNumber);
    if (it == m_commands.end()) return;
    // Copied before the erase, which destroys the command and leaves pointers obtained from
    // GetCommand dangling.
    const std::wstring name = it->second->GetName();
    m_commands.erase(it);
    INameLookup* lookup = m_commonServices ? m_commonServices->GetLookupService() : nullptr;
    if (lookup && lookup->HasName(name)) lookup->RemoveName(name);
}

std::vector<uint32_t> CCommandStore::GetCommandNumbers() const
{
    std::vector<uint32_t> numbers;
    // The map yields the numbers in ascending order; refused commands are not among them.
    for (const auto& entry : m_commands) numbers.push_back(entry.first);
    return numbers;
}
