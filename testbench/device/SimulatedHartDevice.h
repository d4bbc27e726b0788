// A simulated HART field device for the bench and the tests. It knows its commands only from a table (per
// command number, expanded numbers too: the request fields that set variables and the reply fields built from
// variables, each with width, byte order and bit mask), keeps its own variable values, and answers every
// transaction with a response code or a communication-status byte plus the device status. A per-transaction
// script injects the faults a real device and channel show: busy, any response code, device-status bits, a
// communication-status byte, short and long replies, a wrong echoed command, no answer, an aborted connection,
// a delay. It counts transactions, connects and aborts and records every request.
//
// Plain C++: no Windows, no COM, nothing of the DTM. Not thread-safe: one caller at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace SimDevice {

enum class ByteOrder { MsbFirst, LsbFirst, AsStored };

struct Field {
    std::string variable;     // empty for a constant byte
    uint32_t width = 1;       // bytes on the wire (masked fields share one byte)
    ByteOrder order = ByteOrder::MsbFirst;
    uint8_t mask = 0;         // 0: the whole field
    uint8_t constant = 0;
    bool store = true;        // request fields: false when the device reads the field but keeps nothing of it
};

Field Var(const std::string& name, uint32_t width, ByteOrder order = ByteOrder::MsbFirst);
Field Masked(const std::string& name, uint8_t mask);
Field Const(uint8_t byte);

struct CommandLayout {
    std::vector<Field> request;
    std::vector<Field> reply;
    // Response codes the command may answer with; the simulator answers 0 unless a fault says otherwise.
    std::set<uint8_t> codes;
    // Device-status bits that the command clears when it is answered with code 0.
    uint8_t clearsDeviceStatus = 0;
};

struct VariableSpec {
    std::string name;
    std::vector<uint8_t> initial; // most significant byte first for numbers, as stored for texts and dates
};

struct DeviceTable {
    std::map<uint32_t, CommandLayout> commands;
    std::vector<VariableSpec> variables;
};

// The commands of the small device description of the device-model tests (0, 1, 9, 12, 13, 17, 18, 38, 48 and
// the expanded command 1000).
DeviceTable TestDescriptionTable();
// The 49 commands of the Kavor gas detector, with its identity.
DeviceTable KavorTable();

enum class FaultKind {
    Busy,                // response code 32, no data
    ResponseCode,        // the code in value; data only with keepData
    DeviceStatusBits,    // value ORed into the device status of this answer
    MoreStatusUntil48,   // device status bit 0x10 from now on until command 48 is answered
    CommunicationStatus, // first status byte = value (bit 7 set), no data
    ShortReply,          // value bytes fewer
    LongReply,           // value zero bytes more
    WrongEcho,           // the 8-bit command number echoed is value
    WrongExpandedEcho,   // the two expanded bytes echoed are value
    TimeoutWithError,    // no answer; the channel reports a communication error after its time-out
    NoAnswer,            // no answer at all
    AbortConnection,     // the connection is lost
    Delay,               // answers after value milliseconds
};

struct Fault {
    FaultKind kind;
    uint32_t value = 0;
    uint32_t times = 1;     // transactions it applies to
    int64_t command = -1;   // only for this command number (-1: any)
    bool keepData = false;  // ResponseCode: the reply carries its data (warnings)
};

struct Request {
    uint32_t command;            // the expanded number for command 31
    uint8_t commandByte;
    std::vector<uint8_t> data;   // as sent, expanded bytes included
};

struct Answer {
    enum Kind { Reply, CommunicationError, None, Aborted };
    Kind kind = Reply;
    uint8_t commandByte = 0;
    uint8_t firstStatus = 0;
    uint8_t deviceStatus = 0;
    std::vector<uint8_t> data;
    uint32_t delayMs = 0;
};

class CSimulatedHartDevice {
public:
    explicit CSimulatedHartDevice(DeviceTable table);

    void Connect();
    void Abort();
    bool IsConnected() const { return m_connected; }

    Answer Transact(uint8_t commandByte, const std::vector<uint8_t>& data);

    void Inject(const Fault& fault) { m_faults.push_back(fault); }
    void ClearFaults() { m_faults.clear(); }
    void SetDeviceStatus(uint8_t status) { m_deviceStatus = status; }
    // Command 0's identity bytes 1, 2 and 5.
    void SetIdentity(uint8_t manufacturer, uint8_t deviceType, uint8_t revision);

    std::vector<uint8_t> Get(const std::string& variable) const;
    uint64_t GetNumber(const std::string& variable) const;
    void Set(const std::string& variable, const std::vector<uint8_t>& bytes);
    void SetNumber(const std::string& variable, uint64_t value);

    uint32_t Transactions(uint32_t command) const;
    uint32_t TotalTransactions() const { return static_cast<uint32_t>(m_requests.size()); }
    uint32_t Connects() const { return m_connects; }
    uint32_t Aborts() const { return m_aborts; }
    const std::vector<Request>& Requests() const { return m_requests; }
    void ResetCounters();

private:
    bool TakeFault(uint32_t command, FaultKind kind, Fault& taken);
    bool ApplyRequest(const CommandLayout& layout, const std::vector<uint8_t>& payload);
    std::vector<uint8_t> BuildReply(const CommandLayout& layout) const;

    DeviceTable m_table;
    std::map<std::string, std::vector<uint8_t>> m_values;
    std::deque<Fault> m_faults;
    std::vector<Request> m_requests;
    std::map<uint32_t, uint32_t> m_counts;
    uint8_t m_deviceStatus = 0;
    bool m_moreStatus = false;
    bool m_connected = false;
    uint32_t m_connects = 0;
    uint32_t m_aborts = 0;
};

} // namespace SimDevice
