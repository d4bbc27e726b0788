/*
 * Answers HART commands from a table of layouts and a store of named byte values, with faults
 * injected on request. The constructor fills the store from the table; Transact then logs a
 * request, takes the queued faults that fit it, lets ApplyRequest write the request's fields into
 * the store and BuildReply read the reply's fields out of it. Since both work on the same store, a
 * write shows in later replies that name the variable. Queued faults, the device status and the
 * more-status flag also last from one transaction to the next. Var, Masked and Const build the
 * fields that the layouts consist of.
 */
#include "SimulatedHartDevice.h"

#include <stdexcept>

namespace SimDevice {

Field Var(const std::string& name, uint32_t width, ByteOrder order)
{
    Field field;
    field.variable = name;
    field.width = width;
    field.order = order;
    return field;
}

// Neighbouring masked fields share a byte as long as their masks do not overlap. The variable
// holds the bare number; shifting it into place is left to BuildReply and ApplyRequest.
Field Masked(const std::string& name, uint8_t mask)
{
    Field field = Var(name, 1);
    field.mask = mask;
    return field;
}

// The variable's name stays empty, and that is how ApplyRequest and BuildReply tell a constant
// from a variable.
Field Const(uint8_t byte)
{
    Field field;
    field.constant = byte;
    return field;
}

namespace {
constexpr uint8_t kBusy = 32;
constexpr uint8_t kTooFewDataBytes = 5;
constexpr uint8_t kCommandNotImplemented = 64;

// Tells the faults that decide the whole answer, of which Transact takes at most one per call,
// from those that merely alter it and can add up. A new kind that replaces the answer must be
// listed here, or the outcome lookup passes it by.
bool IsOutcome(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Busy:
    case FaultKind::ResponseCode:
    case FaultKind::CommunicationStatus:
    case FaultKind::TimeoutWithError:
    case FaultKind::NoAnswer:
    case FaultKind::AbortConnection:
        return true;
    default:
        return false;
    }
}

// Counts the clear bits below the mask's lowest set bit: 3 for 0xF8, 6 for 0xC0. An empty mask
// would give 8, but the callers pass masks already found to be nonzero.
uint32_t Shift(uint8_t mask)
{
    uint32_t shift = 0;
    while (shift < 8 && !(mask & (1u << shift))) ++shift;
    return shift;
}

// The first byte is the highest: 01 2C gives 300. No bytes give 0, and beyond eight bytes the
// leading ones are shifted out.
uint64_t NumberOf(const std::vector<uint8_t>& bytes)
{
    uint64_t value = 0;
    for (uint8_t byte : bytes) value = (value << 8) | byte;
    return value;
}
} // namespace

// Entries are assigned in order, so a later one for the same name replaces an earlier one;
// KavorTable counts on this to lay its own values over zeros. The loop reads m_table because the
// parameter has been moved from.
CSimulatedHartDevice::CSimulatedHartDevice(DeviceTable table) : m_table(std::move(table))
{
    for (const VariableSpec& variable : m_table.variables) m_values[variable.name] = variable.initial;
}

void CSimulatedHartDevice::Connect()
{
    ++m_connects;
    m_connected = true;
}

// Counts the aborts asked for by the caller. The AbortConnection fault clears m_connected as well
// but leaves this count alone.
void CSimulatedHartDevice::Abort()
{
    ++m_aborts;
    m_connected = false;
}

void CSimulatedHartDevice::SetIdentity(uint8_t manufacturer, uint8_t deviceType, uint8_t revision)
{
    Set("manufacturer_id", {manufacturer});
    Set("device_type", {deviceType});
    Set("transmitter_revision", {revision});
}

// Throws for an unknown name, so a layout that names a variable without a starting value shows up
// at once when its reply is built.
std::vector<uint8_t> CSimulatedHartDevice::Get(const std::string& variable) const
{
    auto found = m_values.find(variable);
    if (found == m_values.end()) throw std::invalid_argument("unknown variable " + variable);
    return found->second;
}

uint64_t CSimulatedHartDevice::GetNumber(const std::string& variable) const { return NumberOf(Get(variable)); }

// Creates the variable if it is missing, so a misspelled name raises no error here. The length is
// not checked either; BuildReply fits it to the field.
void CSimulatedHartDevice::Set(const std::string& variable, const std::vector<uint8_t>& bytes)
{
    m_values[variable] = bytes;
}

// Keeps the width the variable already has and fills it from the last byte forward: 300 in two
// bytes becomes 01 2C. Bits that do not fit are dropped, and a variable not yet known gets one
// byte.
void CSimulatedHartDevice::SetNumber(const std::string& variable, uint64_t value)
{
    std::vector<uint8_t>& bytes = m_values[variable];
    if (bytes.empty()) bytes.resize(1);
    for (size_t i = bytes.size(); i-- > 0; value >>= 8) bytes[i] = static_cast<uint8_t>(value & 0xFF);
}

uint32_t CSimulatedHartDevice::Transactions(uint32_t command) const
{
    auto found = m_counts.find(command);
    return found == m_counts.end() ? 0 : found->second;
}

// Clears the log and the counts; the variables, the queued faults, the device status and the
// connection state stay.
void CSimulatedHartDevice::ResetCounters()
{
    m_requests.clear();
    m_counts.clear();
    m_connects = 0;
    m_aborts = 0;
}

// Takes the first queued fault that fits, where a negative command number fits every command.
// Asking for an outcome kind matches whichever outcome comes first in the queue, so the caller
// must look at taken.kind. Each hit uses up one of the fault's times, and the last one removes it.
bool CSimulatedHartDevice::TakeFault(uint32_t command, FaultKind kind, Fault& taken)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->command >= 0 && static_cast<uint32_t>(it->command) != command) continue;
        const bool wanted = IsOutcome(kind) ? IsOutcome(it->kind) : it->kind == kind;
        if (!wanted) continue;
        taken = *it;
        if (--it->times == 0) m_faults.erase(it);
        return true;
    }
    return false;
}

// Walks the layout twice by the same rules, first to add up the length and then to store. The two
// walks must stay in step, because the second reads the payload without further checks. Bytes
// beyond the layout are ignored.
bool CSimulatedHartDevice::ApplyRequest(const CommandLayout& layout, const std::vector<uint8_t>& payload)
{
    // First check the length, then take the values: a short request changes nothing.
    size_t need = 0;
    uint8_t groupUsed = 0;
    bool inGroup = false;
    for (const Field& field : layout.request) {
        if (field.mask) {
            // A masked field opens a new byte when no shared byte is open or when its bits are
            // already taken: 0xF8 then 0x07 need one byte, 0xF8 twice needs two.
            if (!inGroup || (groupUsed & field.mask)) {
                ++need;
                groupUsed = 0;
            }
            inGroup = true;
            groupUsed |= field.mask;
        } else {
            inGroup = false;
            need += field.variable.empty() ? 1 : field.width;
        }
    }
    if (payload.size() < need) return false;

    size_t offset = 0;
    inGroup = false;
    groupUsed = 0;
    for (const Field& field : layout.request) {
        if (field.mask) {
            if (!inGroup || (groupUsed & field.mask)) {
                // The offset moves on as soon as a shared byte opens, so offset - 1 points at that
                // byte for the fields in it. From 0x4A, mask 0xF8 leaves 0x48 and the shift by
                // three gives 9.
                ++offset;
                groupUsed = 0;
            }
            inGroup = true;
            groupUsed |= field.mask;
            if (field.store) SetNumber(field.variable, (payload[offset - 1] & field.mask) >> Shift(field.mask));
            continue;
        }
        inGroup = false;
        // A constant in a request is stepped over and not compared.
        if (field.variable.empty()) {
            ++offset;
            continue;
        }
        std::vector<uint8_t> bytes(payload.begin() + offset, payload.begin() + offset + field.width);
        if (field.order == ByteOrder::LsbFirst) bytes.assign(bytes.rbegin(), bytes.rend());
        if (field.store) m_values[field.variable] = bytes;
        offset += field.width;
    }
    return true;
}

std::vector<uint8_t> CSimulatedHartDevice::BuildReply(const CommandLayout& layout) const
{
    std::vector<uint8_t> data;
    bool inGroup = false;
    uint8_t groupUsed = 0;
    for (const Field& field : layout.reply) {
        if (field.mask) {
            if (!inGroup || (groupUsed & field.mask)) {
                data.push_back(0);
                groupUsed = 0;
            }
            inGroup = true;
            groupUsed |= field.mask;
            const uint64_t value = GetNumber(field.variable);
            // The mask is applied after the shift, so a number too large for its bits cannot spill
            // into its neighbours in the byte.
            data.back() |= static_cast<uint8_t>((value << Shift(field.mask)) & field.mask);
            continue;
        }
        inGroup = false;
        if (field.variable.empty()) {
            data.push_back(field.constant);
            continue;
        }
        std::vector<uint8_t> bytes = Get(field.variable);
        bytes.resize(field.width, 0);
        if (field.order == ByteOrder::LsbFirst) bytes.assign(bytes.rbegin(), bytes.rend());
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    return data;
}

// The order of the steps is part of the behaviour: log, delay, outcome, values, status, then
// changes to the finished reply. It does not look at m_connected.
Answer CSimulatedHartDevice::Transact(uint8_t commandByte, const std::vector<uint8_t>& data)
{
    Request request{commandByte, commandByte, data};
    std::vector<uint8_t> payload = data;
    // Command 31 carries the real number in its first two data bytes: 03 E8 means 1000. From here
    // on layouts, counts and faults go by that number. With fewer than two bytes it is handled as
    // command 31 itself.
    const bool expanded = commandByte == 31 && data.size() >= 2;
    if (expanded) {
        request.command = (static_cast<uint32_t>(data[0]) << 8) | data[1];
        payload.erase(payload.begin(), payload.begin() + 2);
    }
    m_requests.push_back(request);
    ++m_counts[request.command];
    const uint32_t command = request.command;

    Answer answer;
    answer.commandByte = commandByte;
    Fault fault{};
    // The delay is just noted in the answer; nothing waits here. It is taken ahead of the outcome,
    // so a request that gets no reply can carry one too.
    if (TakeFault(command, FaultKind::Delay, fault)) answer.delayMs = fault.value;
    if (TakeFault(command, FaultKind::MoreStatusUntil48, fault)) m_moreStatus = true;

    Fault outcome{};
    // Busy stands for the whole group of outcomes here. The three kinds that return below leave
    // the variables untouched and later kinds of fault still queued.
    const bool hasOutcome = TakeFault(command, FaultKind::Busy, outcome);
    if (hasOutcome) {
        switch (outcome.kind) {
        case FaultKind::TimeoutWithError: answer.kind = Answer::CommunicationError; return answer;
        case FaultKind::NoAnswer: answer.kind = Answer::None; return answer;
        case FaultKind::AbortConnection:
            m_connected = false;
            answer.kind = Answer::Aborted;
            return answer;
        default: break;
        }
    }

    auto layout = m_table.commands.find(command);
    bool withData = false;
    // ApplyRequest is reached only when no outcome was taken, so a request refused by a fault
    // changes no variable.
    if (hasOutcome && outcome.kind == FaultKind::Busy) {
        answer.firstStatus = kBusy;
    } else if (hasOutcome && outcome.kind == FaultKind::CommunicationStatus) {
        answer.firstStatus = static_cast<uint8_t>(outcome.value | 0x80);
    } else if (hasOutcome && outcome.kind == FaultKind::ResponseCode) {
        answer.firstStatus = static_cast<uint8_t>(outcome.value);
        // The data kept with an injected code shows the values as they were, since the request was
        // not applied.
        withData = outcome.keepData && layout != m_table.commands.end();
    } else if (layout == m_table.commands.end()) {
        answer.firstStatus = kCommandNotImplemented;
    } else if (!ApplyRequest(layout->second, payload)) {
        answer.firstStatus = kTooFewDataBytes;
    } else {
        withData = true;
    }
    if (withData) answer.data = BuildReply(layout->second);
    // An expanded command's reply starts with its number, whatever it carries after it.
    if (expanded && !(answer.firstStatus & 0x80))
        answer.data.insert(answer.data.begin(), {data[0], data[1]});

    // Done before the status byte is put together, so the successful reply to command 48 itself no
    // longer shows the more-status bit.
    if (command == 48 && answer.firstStatus == 0) m_moreStatus = false;
    if (layout != m_table.commands.end() && answer.firstStatus == 0)
        m_deviceStatus = static_cast<uint8_t>(m_deviceStatus & ~layout->second.clearsDeviceStatus);
    answer.deviceStatus = static_cast<uint8_t>(m_deviceStatus | (m_moreStatus ? 0x10 : 0));
    // These bits go into this one answer; m_deviceStatus does not keep them.
    if (TakeFault(command, FaultKind::DeviceStatusBits, fault)) answer.deviceStatus |= static_cast<uint8_t>(fault.value);
    if (TakeFault(command, FaultKind::ShortReply, fault))
        answer.data.resize(answer.data.size() > fault.value ? answer.data.size() - fault.value : 0);
    if (TakeFault(command, FaultKind::LongReply, fault)) answer.data.resize(answer.data.size() + fault.value, 0);
    if (TakeFault(command, FaultKind::WrongEcho, fault)) answer.commandByte = static_cast<uint8_t>(fault.value);
    // The fault is used up even when the data is too short to alter. It comes after the cut and
    // the lengthening, so it works on the data as it will be sent.
    if (TakeFault(command, FaultKind::WrongExpandedEcho, fault) && answer.data.size() >= 2) {
        answer.data[0] = static_cast<uint8_t>(fault.value >> 8);
        answer.data[1] = static_cast<uint8_t>(fault.value & 0xFF);
    }
    return answer;
}

// ---- tables ----

DeviceTable TestDescriptionTable()
{
    // Unlike KavorTable, this table has no pass that gives variables a zero, so a variable added
    // to a reply also needs an entry in the list of values below.
    DeviceTable table;
    const std::vector<Field> identity = {
        Const(0xFE),           Var("manufacturer_id", 1),      Var("device_type", 1),
        Var("request_preambles", 1), Var("universal_revision", 1), Var("transmitter_revision", 1),
        Var("software_revision", 1), Masked("hardware_revision", 0xF8), Masked("physical_signaling_code", 0x07),
        Var("device_flags", 1), Var("device_id", 3),            Var("response_preambles", 1),
        Var("max_num_device_variables", 1), Var("config_change_counter", 2), Var("extended_fld_device_status", 1)};
    table.commands[0] = {{}, identity, {0}};
    table.commands[1] = {{}, {Var("pressureUnits", 1), Var("pressureValue", 4)}, {0, 6, 8, 16}};

    CommandLayout nine;
    for (int slot = 1; slot <= 4; ++slot) nine.request.push_back(Var("device_variable_code_" + std::to_string(slot), 1));
    nine.reply.push_back(Var("extended_fld_device_status", 1));
    for (int slot = 1; slot <= 4; ++slot) {
        nine.reply.push_back(Var("device_variable_code_" + std::to_string(slot), 1));
        nine.reply.push_back(Var("pressureClassification", 1));
        nine.reply.push_back(Var("pressureUnits", 1));
        nine.reply.push_back(Var("pressureValue", 4));
        nine.reply.push_back(Masked("pressurePDQ", 0xC0));
        nine.reply.push_back(Masked("pressureLS", 0x30));
        nine.reply.push_back(Masked("pressureStatus", 0x0F));
    }
    nine.codes = {0, 2, 5, 6, 8, 16};
    table.commands[9] = nine;

    const Field message = Var("message", 24, ByteOrder::AsStored);
    table.commands[12] = {{}, {message}, {0, 16, 32}};
    table.commands[17] = {{message}, {message}, {0, 5, 6, 7, 16, 32}};
    const std::vector<Field> tagBlock = {Var("tag", 6, ByteOrder::AsStored), Var("descriptor", 12, ByteOrder::AsStored),
                                         Var("date", 3, ByteOrder::AsStored)};
    table.commands[13] = {{}, tagBlock, {0, 16, 32}};
    table.commands[18] = {tagBlock, tagBlock, {0, 5, 6, 7, 9, 16, 32}};
    table.commands[38] = {{}, {}, {0, 6, 7, 16}};
    std::vector<Field> more;
    for (int i = 0; i < 6; ++i) more.push_back(Var("device_specific_status_" + std::to_string(i), 1));
    more.push_back(Var("extended_fld_device_status", 1));
    more.push_back(Const(0x00));
    table.commands[48] = {{}, more, {0, 6, 8, 16}};
    // The number does not fit in a byte, so it can be reached only through command 31. Data 03 E8
    // 00 09 stores 9 in the counter that command 0 reports, and the reply repeats those four
    // bytes.
    table.commands[1000] = {{Var("config_change_counter", 2)}, {Var("config_change_counter", 2)}, {0, 32}};

    auto bytes = [](std::initializer_list<uint8_t> list) { return std::vector<uint8_t>(list); };
    table.variables = {
        {"manufacturer_id", bytes({0x61})},   {"device_type", bytes({0xE2})},     {"request_preambles", bytes({5})},
        {"universal_revision", bytes({7})},   {"transmitter_revision", bytes({3})}, {"software_revision", bytes({2})},
        {"hardware_revision", bytes({9})},    {"physical_signaling_code", bytes({2})}, {"device_flags", bytes({0})},
        {"device_id", bytes({0x12, 0x34, 0x56})}, {"response_preambles", bytes({5})},
        {"max_num_device_variables", bytes({1})}, {"config_change_counter", bytes({0x00, 0x07})},
        {"extended_fld_device_status", bytes({0})}, {"pressureUnits", bytes({7})},
        {"pressureValue", bytes({0x3F, 0x80, 0x00, 0x00})}, {"pressureClassification", bytes({0})},
        {"pressurePDQ", bytes({3})}, {"pressureLS", bytes({1})}, {"pressureStatus", bytes({5})},
        {"device_variable_code_1", bytes({0})}, {"device_variable_code_2", bytes({0})},
        {"device_variable_code_3", bytes({0})}, {"device_variable_code_4", bytes({0})},
        {"message", std::vector<uint8_t>(24, 0x82)}, {"tag", std::vector<uint8_t>(6, 0x82)},
        {"descriptor", std::vector<uint8_t>(12, 0x82)}, {"date", bytes({14, 12, 126})},
    };
    for (int i = 0; i < 6; ++i) table.variables.push_back({"device_specific_status_" + std::to_string(i), bytes({0})});
    return table;
}

} // namespace SimDevice
