// The HART command model: every device command is described once, at start-up, as data: numbered transactions
// with ordered request and response items bound to parameters, and a table of the command's response codes.
// The device description fills it through the builder operations below; afterwards it is only read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ICommonServices;

enum ETransactionItemKind : uint32_t { ItemParameter = 0, ItemConstant = 1, ItemIndexedParameter = 2 };

// One step of index resolution: the value is the index itself, or (isParameter) the id of a parameter whose
// current value is the index; -1 with the flag is the index -1 itself.
struct CIndexEntry {
    CIndexEntry() = default;
    CIndexEntry(int32_t value_, bool isParameter_) : value(value_), isParameter(isParameter_) {}
    int32_t value = 0;
    bool isParameter = false;
};

using CIndexList = std::vector<CIndexEntry>;

// One field of a request or reply.
class CTransactionItem {
public:
    virtual ~CTransactionItem() = default;

    int32_t parameterId = 0;
    uint8_t constant = 0;
    uint32_t kind = ItemParameter;
    int32_t length = -1;          // kept as declared; an item always occupies its parameter's data size
    uint32_t bitMask = 0;         // 0: the item is the whole value
    uint32_t maskByteCount = 0;   // 0: derived from the mask
    std::unique_ptr<CIndexList> indexList; // indexed items only
};

using CTransactionItemList = std::vector<std::unique_ptr<CTransactionItem>>;

class CTransaction {
public:
    explicit CTransaction(uint32_t number) : m_number(number) {}
    virtual ~CTransaction() = default;

    uint32_t GetNumber() const { return m_number; }
    const CTransactionItemList& GetRequestItems() const { return m_request; }
    const CTransactionItemList& GetResponseItems() const { return m_response; }
    CTransactionItemList& RequestItems() { return m_request; }
    CTransactionItemList& ResponseItems() { return m_response; }

private:
    uint32_t m_number;
    CTransactionItemList m_request;
    CTransactionItemList m_response;
};

class CHARTTransaction : public CTransaction {
public:
    using CTransaction::CTransaction;
};

class CCommand {
public:
    explicit CCommand(const std::wstring& name) : m_name(name) {}
    CCommand(const CCommand&) = delete;
    CCommand& operator=(const CCommand&) = delete;
    virtual ~CCommand() = default;

    // Builder operations. Each names a transaction that must exist: one that does not is a declaration error
    // and is refused with std::invalid_argument, leaving the command as it was.
    void AddRequestItem(int32_t parameterId, uint32_t transaction, uint32_t bitMask, int32_t length,
                        uint32_t maskByteCount);
    void AddResponseItem(int32_t parameterId, uint32_t transaction, uint32_t bitMask, int32_t length,
                         uint32_t maskByteCount);
    // Takes the index list over (also when the call is refused).
    void AddResponseIndexedItem(int32_t parameterId, CIndexList* indexList, uint32_t transaction, uint32_t bitMask,
                                int32_t length, uint32_t maskByteCount);
    void AddResponseConstant(uint8_t constant, uint32_t transaction);

    CTransaction* GetTransaction(uint32_t transaction);
    bool HasRequestItems(uint32_t transaction);
    bool HasResponseItems(uint32_t transaction);
    const std::wstring& GetName() const { return m_name; }
    uint32_t GetNextTransactionNumber() const { return m_nextTransaction; }

protected:
    // Stores a new transaction under the number (0: the next number, which then advances); replaces (and frees)
    // one already stored under it. Returns the number used.
    uint32_t PutTransaction(std::unique_ptr<CTransaction> transaction, uint32_t number);
    CTransaction& RequireTransaction(uint32_t transaction);

    std::map<uint32_t, std::unique_ptr<CTransaction>> m_transactions;
    uint32_t m_nextTransaction = 0;
    std::wstring m_name;
};

// One entry of a command's response-code table. Types: 1 information box; 3, 4, 5, 6 stop box; others no box.
class CHARTResponseCode {
public:
    CHARTResponseCode(uint32_t code, uint32_t type, const std::wstring& textKey, const std::wstring& helpKey)
        : m_code(code), m_type(type), m_textKey(textKey), m_helpKey(helpKey)
    {
    }
    virtual ~CHARTResponseCode() = default;
    uint32_t GetCode() const { return m_code; }
    uint32_t GetType() const { return m_type; }
    const std::wstring& GetTextKey() const { return m_textKey; }
    const std::wstring& GetHelpKey() const { return m_helpKey; }

private:
    uint32_t m_code;
    uint32_t m_type;
    std::wstring m_textKey;
    std::wstring m_helpKey;
};

class CHARTCommand : public CCommand {
public:
    // Named by the number's decimal text, with an empty transaction 0; the next transaction number is 1.
    explicit CHARTCommand(uint32_t commandNumber);

    uint32_t AddTransaction(uint32_t transaction);
    // Takes ownership; an entry already under the code is replaced.
    void AddResponseCode(CHARTResponseCode* responseCode);
    CHARTResponseCode* GetResponseCode(uint32_t code);
    uint32_t GetCommandNumber() const { return m_commandNumber; }
    size_t GetResponseCodeCount() const { return m_responseCodes.size(); }

private:
    uint32_t m_commandNumber;
    std::map<uint32_t, std::unique_ptr<CHARTResponseCode>> m_responseCodes;
};

// A command transaction, optionally with a request preset: before the request is built the value is written
// into the preset parameter when that parameter is one of the transaction's request items.
class CCommandIdentifier {
public:
    CCommandIdentifier() = default;
    CCommandIdentifier(uint32_t commandNumber, uint32_t transactionNumber)
        : m_commandNumber(commandNumber), m_transactionNumber(transactionNumber)
    {
    }
    CCommandIdentifier(const CCommandIdentifier&) = default;
    CCommandIdentifier& operator=(const CCommandIdentifier&) = default;
    virtual ~CCommandIdentifier() = default;

    void SetRequestParameterValue(int32_t parameterId, uint32_t value)
    {
        m_presetParameterId = parameterId;
        m_presetValue = value;
    }
    uint32_t GetCommandNumber() const { return m_commandNumber; }
    uint32_t GetTransactionNumber() const { return m_transactionNumber; }
    int32_t GetRequestParameterId() const { return m_presetParameterId; }
    uint32_t GetRequestParameterValue() const { return m_presetValue; }
    bool HasRequestPreset() const { return m_presetParameterId != 0; }

    bool operator==(const CCommandIdentifier& other) const
    {
        return m_commandNumber == other.m_commandNumber && m_transactionNumber == other.m_transactionNumber &&
               m_presetParameterId == other.m_presetParameterId && m_presetValue == other.m_presetValue;
    }

private:
    uint32_t m_commandNumber = 0xFFFFFFFFu;
    uint32_t m_transactionNumber = 0xFFFFFFFFu;
    int32_t m_presetParameterId = 0;
    uint32_t m_presetValue = 0;
};

// Command and transaction numbers (0 to 255 each) of a "CommandIdentifier" XML element.
class CCommandIdentifierHelper {
public:
    static constexpr uint32_t NoCommand = 0xFFFFFFFFu;

    // Loads the text; a text that does not load fails as the loader does. Without a "CommandIdentifier" element
    // both numbers stay "no command" and false is returned. An attribute that is not a decimal number of 0 to
    // 255 raises std::runtime_error ("Value is out of range" above 255) and leaves both numbers unset.
    bool ReadFromXML(const std::wstring& xml);
    uint32_t GetCommandNumber() const { return m_commandNumber; }
    uint32_t GetTransactionNumber() const { return m_transactionNumber; }
    bool HasCommand() const { return m_commandNumber != NoCommand; }

private:
    uint32_t m_commandNumber = NoCommand;
    uint32_t m_transactionNumber = NoCommand;
};

// Owns every command handed to it. Names each stored command in the lookup service (id = number + 30000 below
// 29999, the number itself from 29999 on).
class CCommandStore {
public:
    explicit CCommandStore(ICommonServices* commonServices);
    CCommandStore(const CCommandStore&) = delete;
    CCommandStore& operator=(const CCommandStore&) = delete;
    virtual ~CCommandStore();

    // Takes ownership in every case. A number already stored keeps its first command: the refused one is logged
    // as a declaration error and kept aside (never found by number) until the store is destroyed, so that
    // declaring code may still add to it. Returns whether the command was stored under the number.
    virtual bool AddCommand(CCommand* command, uint32_t commandNumber);
    virtual CCommand* GetCommand(uint32_t commandNumber);
    virtual void RemoveCommand(uint32_t commandNumber);

    size_t GetCommandCount() const { return m_commands.size(); }
    std::vector<uint32_t> GetCommandNumbers() const;
    static int32_t LookupIdOf(uint32_t commandNumber);

private:
    std::map<uint32_t, std::unique_ptr<CCommand>> m_commands;
    std::vector<std::unique_ptr<CCommand>> m_refused;
    ICommonServices* m_commonServices;
};
