/*
 * Turns HART exchanges, notices to a control and failure codes into single readable lines.
 * DescribeExchange finds the command's row, lays its items over the request and reply bytes in
 * DecodeItems, and has FindVariable and FormatValue turn the bytes into names and values. Decoded
 * reply values go into a map under a mutex, from which DescribeNotice takes the value for notice
 * 100, so the exchange has to be described before the notice. Words come from the language file;
 * until LoadTranscriptTexts has succeeded, texts can appear as their bare keys.
 */
#include "Transcript.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <comutil.h>

#include "DeviceDescription/DescriptionTables.h"
#include "DeviceModel/hart/StandardHartParameters.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/StringParameters.h"
#include "foundation/LanguageSupport.h"

namespace bench {

namespace {

using DeviceDescription::CommandItem;
using DeviceDescription::CommandRow;
using DeviceDescription::ItemKind;
using DeviceDescription::VariableKind;
using DeviceDescription::VariableRow;

// The description's variables that give a reply its words: the response codes and the communication-status bits.
const int32_t kResponseCodeVariable = 138;
const int32_t kCommunicationStatusVariable = 139;

// The text of a key in the loaded language; the key itself when the table lacks it.
std::wstring TextOf(const std::wstring& key)
{
    CLanguageSupport* texts = GetLanguageSupport();
    if (key.empty() || !texts->HasText(_bstr_t(key.c_str()))) return key;
    const _bstr_t text = texts->GetText(_bstr_t(key.c_str()));
    // An empty _bstr_t can convert to a null pointer, which std::wstring must not be built from,
    // hence the check of the length first.
    return text.length() ? std::wstring(static_cast<const wchar_t*>(text), text.length()) : std::wstring();
}

bool HasTextOf(const std::wstring& key)
{
    // TextOf hands back the key when there is no text, so its result alone does not show whether
    // one was found.
    return !key.empty() && GetLanguageSupport()->HasText(_bstr_t(key.c_str()));
}

bool EndsWith(const std::wstring& text, const std::wstring& ending)
{
    // The size check has to come first: with a longer ending the subtraction would wrap around.
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::wstring Decimal(long long value)
{
    return std::to_wstring(value);
}

std::wstring Hex2(unsigned value)
{
    wchar_t text[16];
    swprintf(text, 16, L"0x%02X", value);
    return text;
}

std::wstring Joined(const std::vector<std::wstring>& parts, const wchar_t* separator)
{
    std::wstring text;
    for (const std::wstring& part : parts) {
        // The separator depends on the text so far, not on the index, so empty parts at the front
        // leave no stray separator.
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

// A variable as the wire carries it: a standard HART parameter of the device model or one of the description's.
struct Variable {
    int32_t id = 0;
    std::wstring name;
    std::wstring label;  // the description's label in words; empty when it has none of its own
    std::wstring unit;   // the description's constant unit in words; empty when it has none
    VariableKind kind = VariableKind::Numeric;
    int32_t valueType = 0;
    // Not always a byte count: for packed ASCII it is the number of characters, which WireSize
    // converts.
    uint32_t length = 0;
    // Null for a standard HART parameter; EntryWords then has no entries to look in.
    const VariableRow* row = nullptr;
};

// The words of a description text that is either a key of the language file or the text itself ("mA").
std::wstring WordsOf(const wchar_t* keyOrText)
{
    if (keyOrText == nullptr) return L"";
    return HasTextOf(keyOrText) ? TextOf(keyOrText) : std::wstring(keyOrText);
}

bool FindVariable(int32_t id, Variable& variable)
{
    // The standard parameters are searched first, so they win over a description variable with the
    // same id. This branch sets neither label, unit nor row, so the caller must pass a fresh
    // Variable. An unknown id leaves it as it was.
    for (const StandardHartParameter& standard : kStandardHartParameters) {
        if (standard.id != id) continue;
        variable.id = id;
        variable.name = standard.name;
        variable.valueType = standard.valueType;
        variable.length = standard.length;
        // The kind is derived from the value type here, with enumeration as the catch-all. A plain
        // number is still shown properly, because without a row it has no entry words and
        // FormatValue prints just the decimal value.
        variable.kind = standard.valueType == EPackedAscii ? VariableKind::String
                        : standard.valueType == EBitEnum8  ? VariableKind::BitEnumeration
                                                           : VariableKind::Enumeration;
        return true;
    }
    for (const VariableRow& row : DeviceDescription::DeviceVariables()) {
        if (row.id != id) continue;
        variable.id = id;
        variable.name = row.name;
        variable.kind = row.kind;
        variable.valueType = row.valueType;
        variable.length = row.length;
        variable.row = &row;
        // A label is kept only if the language file has a text for it and that text differs from
        // the name; otherwise NameOf would show the same word twice.
        if (row.label != nullptr && HasTextOf(row.label) && TextOf(row.label) != row.name) variable.label = TextOf(row.label);
        variable.unit = WordsOf(row.constantUnit);
        // A unit text that only names the label ("Gas value unit") says nothing a reader can use.
        if (!variable.label.empty() && variable.unit == variable.label + L" unit") variable.unit.clear();
        return true;
    }
    return false;
}

// "Alarm hi level [alarm_hi_level]": the label a plant engineer knows, the identifier beside it; the identifier
// alone where the description gives no label.
std::wstring NameOf(const Variable& variable)
{
    return variable.label.empty() ? variable.name : variable.label + L" [" + variable.name + L"]";
}

bool TakesUnitFromUnitParameter(int32_t id)
{
    for (int32_t linked : DeviceDescription::UnitLinkedVariables())
        if (linked == id) return true;
    return false;
}

// The values the device sent last, by variable: what a control hears of as "value received" (notice 100) is what
// the DTM took from these replies. The exchanges are described on the channel's thread, the notices on the
// frame's.
std::mutex receivedLock;
// Holds the formatted text, unit included. Guarded by receivedLock.
std::map<int32_t, std::wstring> received;

// Bytes of the value on the wire.
uint32_t WireSize(const Variable& variable)
{
    switch (variable.kind) {
    // Packed ASCII puts four characters into three bytes: a length of 8 takes 6 bytes on the wire.
    case VariableKind::String: return variable.valueType == EPackedAscii ? variable.length / 4 * 3 : variable.length;
    case VariableKind::Date: return 3;
    case VariableKind::Index: return variable.length ? variable.length : 1;
    default: break;
    }
    const int32_t type = variable.valueType;
    // These ranges rely on the enumerators of a family following one another by byte count: EUInt8
    // gives 1, and the type two places after it gives 3.
    if (type >= EUInt8 && type <= EUInt64) return static_cast<uint32_t>(type - EUInt8 + 1);
    if (type >= EInt8 && type <= EInt64) return static_cast<uint32_t>(type - EInt8 + 1);
    if (type >= EIndex8 && type <= EIndex32) return static_cast<uint32_t>(type - EIndex8 + 1);
    if (type >= EEnum8 && type <= EEnum32) return static_cast<uint32_t>(type - EEnum8 + 1);
    if (type >= EBitEnum8 && type <= EBitEnum32) return static_cast<uint32_t>(type - EBitEnum8 + 1);
    if (type == EFloat) return 4;
    if (type == EDouble) return 8;
    // Types not handled above count as one byte, so that decoding can move on to the next item.
    return 1;
}

// The words of an entry of an enumeration variable, or of the set bits of a bit enumeration; empty when none.
std::wstring EntryWords(const Variable& variable, uint64_t value)
{
    std::vector<std::wstring> words;
    // The first standard parameter is the device status, whose words come from a table of its own
    // rather than from a description row. AnswerWords looks it up by the same index, so its place
    // in the table matters.
    if (variable.id == kStandardHartParameters[0].id) {
        for (const DeviceStatusBit& bit : kDeviceStatusBits)
            if (value & bit.bit) words.push_back(TextOf(bit.key));
        return Joined(words, L", ");
    }
    if (variable.row == nullptr) return L"";
    for (const DeviceDescription::EntryKeys& entry : DeviceDescription::ExpandEntries(*variable.row)) {
        // For bits, one shared bit is enough, so an entry of value 0 cannot match. An enumeration
        // needs the exact value.
        const bool matches = variable.kind == VariableKind::BitEnumeration ? (value & entry.value) != 0 : value == entry.value;
        // An entry without a text of its own only restates its value ("Mode Value: value 1").
        const bool derived = EndsWith(entry.label, L"_EnumDescr") || EndsWith(entry.label, L"_BitEnumDescr");
        if (matches && !derived && HasTextOf(entry.label)) words.push_back(TextOf(entry.label));
    }
    return Joined(words, L", ");
}

std::wstring FormatValue(const Variable& variable, const std::vector<uint8_t>& bytes)
{
    switch (variable.kind) {
    case VariableKind::String: {
        std::wstring text;
        if (variable.valueType == EPackedAscii)
            text = UnpackAscii(bytes);
        else
            for (uint8_t byte : bytes) {
                // Text ends at the first zero byte, so 41 42 00 43 gives "AB". Trailing blanks are
                // then dropped for both encodings.
                if (byte == 0) break;
                text += static_cast<wchar_t>(byte);
            }
        while (!text.empty() && text.back() == L' ') text.pop_back();
        return L"\"" + text + L"\"";
    }
    case VariableKind::Date: {
        // The bytes are day, month and years since 1900: 15, 3, 124 reads 2024-03-15.
        if (bytes.size() < 3) return L"?";
        wchar_t text[32];
        swprintf(text, 32, L"%04d-%02d-%02d", bytes[2] + 1900, bytes[1], bytes[0]);
        return text;
    }
    default: break;
    }
    uint64_t value = 0;
    // The wire sends the high byte first: 01 02 becomes 258.
    for (uint8_t byte : bytes) value = (value << 8) | byte;
    const int32_t type = variable.valueType;
    // The type alone does not decide. A masked item delivers one byte whatever its variable's
    // type, and then falls through to the integer formats below.
    if (type == EFloat && bytes.size() == 4) {
        const uint32_t bits = static_cast<uint32_t>(value);
        float number = 0;
        // Copies the bit pattern instead of converting the number: the bytes 41 20 00 00 print as
        // 10.
        std::memcpy(&number, &bits, sizeof number);
        wchar_t text[48];
        swprintf(text, 48, L"%g", static_cast<double>(number));
        return text;
    }
    if (type == EDouble && bytes.size() == 8) {
        double number = 0;
        std::memcpy(&number, &value, sizeof number);
        wchar_t text[48];
        swprintf(text, 48, L"%g", number);
        return text;
    }
    if (type >= EInt8 && type <= EInt64 && !bytes.empty()) {
        const unsigned bits = static_cast<unsigned>(bytes.size() * 8);
        // Sign-extends from the width received: the byte FE is 254 with its top bit set, and 254 -
        // 256 gives -2. Eight bytes are left out because shifting by 64 is undefined; the cast
        // already yields the sign there.
        const int64_t number = bits < 64 && (value >> (bits - 1)) ? static_cast<int64_t>(value) - (int64_t(1) << bits)
                                                                   : static_cast<int64_t>(value);
        return Decimal(number);
    }
    if (variable.kind == VariableKind::Enumeration) {
        const std::wstring words = EntryWords(variable, value);
        return Decimal(static_cast<long long>(value)) + (words.empty() ? L"" : L" (" + words + L")");
    }
    if (variable.kind == VariableKind::BitEnumeration) {
        // No bit is set, so there are no words to look up.
        if (value == 0) return L"0";
        const std::wstring words = EntryWords(variable, value);
        return Hex2(static_cast<unsigned>(value)) + (words.empty() ? L"" : L" (" + words + L")");
    }
    return Decimal(static_cast<long long>(value));
}

// The values that items carry in data: "name value" each, in order. `missing` counts the bytes the data lacks.
// `values` receives each value with its unit by variable when given.
template <class Items>
std::vector<std::wstring> DecodeItems(const Items& items, const std::vector<uint8_t>& data, size_t& missing,
                                      std::map<int32_t, std::wstring>* byVariable = nullptr)
{
    // A single pass with position as the byte cursor. Unmasked items take whole bytes, while
    // neighbouring masked items share one byte. An item that cannot be read must still leave the
    // cursor state right, because the place of each later item depends on it.
    std::vector<std::wstring> values;
    std::wstring unitWords;  // the unit parameter's value in words, for the variables that take their unit from it
    size_t position = 0;
    bool inGroup = false;
    uint32_t groupUsed = 0;
    missing = 0;
    for (const auto& entry : items) {
        const CommandItem& item = *entry.item;
        if (item.kind == ItemKind::Constant) {
            // The byte of a masked group is counted when the group closes, not when it opens. The
            // constant therefore closes the group first and then takes its own byte.
            if (inGroup) ++position, inGroup = false;
            ++position;
            continue;
        }
        int32_t id = entry.slotCode ? entry.slotCode : item.id;
        // The code was left by the slot's code item earlier in this same pass, so that item has to
        // stand before the indexed ones. Without a slot value, index 0 is used.
        if (item.kind == ItemKind::Indexed) id = DeviceDescription::ReachedVariable(item.id, item.path, entry.slotValue ? *entry.slotValue : 0);
        Variable variable;
        const bool known = FindVariable(id, variable);
        const std::wstring name = known ? NameOf(variable) : L"parameter " + Decimal(id);
        std::vector<uint8_t> bytes;
        if (item.mask != 0) {
            // A mask that overlaps bits already used starts a new byte. F0 then 0F share one byte;
            // another F0 after them belongs to the next.
            if (!inGroup || (groupUsed & item.mask) != 0) {
                if (inGroup) ++position;
                inGroup = true;
                groupUsed = 0;
            }
            groupUsed |= item.mask;
            if (position >= data.size()) {
                // The group's byte lies beyond the data. With 3 bytes present and position 3, one
                // byte is missing.
                missing = std::max<size_t>(missing, position + 1 - data.size());
                continue;
            }
            // Moves the field down to bit 0: mask F0 on the byte 5A gives 5.
            unsigned shift = 0;
            while (((item.mask >> shift) & 1u) == 0 && shift < 8) ++shift;
            bytes.push_back(static_cast<uint8_t>((data[position] & item.mask) >> shift));
        } else {
            if (inGroup) ++position, inGroup = false;
            // An unknown variable is taken as one byte and shown in hex, so what follows it is
            // placed on that assumption.
            const uint32_t size = known ? WireSize(variable) : 1;
            if (position + size > data.size()) {
                // The cursor moves on past the end, so the last short item leaves the whole
                // shortfall: 6 bytes for three 4-byte items give 2 and then 6 missing. Values
                // decoded earlier are still returned.
                missing = position + size - data.size();
                position += size;
                continue;
            }
            bytes.assign(data.begin() + static_cast<long>(position), data.begin() + static_cast<long>(position + size));
            position += size;
        }
        // Must be written before the next item is handled, because the slot's indexed items read
        // the same integer through slotValue. The last byte is the low-order one. If the code item
        // itself was cut off, the integer keeps its initial 0.
        if (entry.slotValueOut) *entry.slotValueOut = static_cast<int32_t>(bytes.empty() ? 0 : bytes.back());
        std::wstring value = known ? FormatValue(variable, bytes) : Hex2(bytes.empty() ? 0 : bytes[0]);
        // The unit's words serve the items that come after it. A linked value standing before the
        // unit parameter is shown without a unit, since unitWords is still empty then.
        if (known && variable.id == DeviceDescription::UnitParameterId) {
            uint64_t code = 0;
            for (uint8_t byte : bytes) code = (code << 8) | byte;
            unitWords = EntryWords(variable, code);
        }
        const std::wstring unit = known && TakesUnitFromUnitParameter(variable.id) ? unitWords : variable.unit;
        if (!unit.empty()) value += L" " + unit;
        // If a variable occurs twice in the data, the later value stays.
        if (known && byVariable != nullptr) (*byVariable)[variable.id] = value;
        values.push_back(name + L" " + value);
    }
    // A group still open at the end has not had its byte counted yet.
    if (inGroup) ++position;
    // Constants move the cursor without looking at the data, so a reply that ends within trailing
    // constants is noticed here: a layout of 5 bytes with 3 present gives 2. Surplus bytes after
    // the last item are not reported.
    if (missing == 0 && position > data.size()) missing = position - data.size();
    return values;
}

// An item of a command as it stands in the data: a slot's code item keeps the code it carried for the slot's
// indexed items.
struct PlacedItem {
    const CommandItem* item;
    int32_t slotCode = 0;               // the code parameter of a slot's code item
    const int32_t* slotValue = nullptr; // the code the slot's indexed items are reached with
    int32_t* slotValueOut = nullptr;    // where the code item leaves the code it carried
};

std::wstring Bytes(const std::vector<uint8_t>& data)
{
    std::wstring text;
    for (uint8_t byte : data) {
        wchar_t hex[4];
        swprintf(hex, 4, L"%02X", byte);
        if (!text.empty()) text += L' ';
        text += hex;
    }
    return text;
}

std::wstring ResponseWords(const CommandRow* row, int code)
{
    // The command's own meaning of a code goes before the common list, since the same number can
    // mean different things for different commands. Code 0 goes straight to the common list.
    if (code != 0 && row != nullptr)
        for (const DeviceDescription::ResponseCodeRow& declared : row->codes)
            if (static_cast<int>(declared.code) == code) return TextOf(declared.key);
    Variable codes;
    if (FindVariable(kResponseCodeVariable, codes) && codes.row != nullptr)
        for (const DeviceDescription::EntryKeys& entry : DeviceDescription::ExpandEntries(*codes.row))
            if (static_cast<int>(entry.value) == code) return TextOf(entry.label);
    return TextOf(L"HART_UNDECLARED_RESPONSE_CODE");
}

std::wstring AnswerWords(const CommandRow* row, const HartExchange& exchange)
{
    std::wstring text;
    // With the top bit set, the byte carries communication error flags instead of a response code.
    // The lower seven bits are looked up, but the full byte is printed: 88 is shown as 0x88 with
    // the words of bit 08.
    if (exchange.firstStatus & 0x80) {
        Variable status;
        std::wstring words;
        if (FindVariable(kCommunicationStatusVariable, status))
            words = EntryWords(status, static_cast<uint64_t>(exchange.firstStatus & 0x7F));
        text = L"communication error " + Hex2(static_cast<unsigned>(exchange.firstStatus)) +
               (words.empty() ? L"" : L" (" + words + L")");
    } else {
        text = L"answer " + Decimal(exchange.firstStatus) + L" " + ResponseWords(row, exchange.firstStatus);
    }
    if (exchange.deviceStatus == 0) return text + L", device status ok";
    Variable status;
    // The result needs no check, because the id is taken from the very table that FindVariable
    // searches first.
    FindVariable(kStandardHartParameters[0].id, status);
    return text + L", device status " + FormatValue(status, {static_cast<uint8_t>(exchange.deviceStatus)});
}

void Remember(const std::map<int32_t, std::wstring>& sent)
{
    std::lock_guard<std::mutex> lock(receivedLock);
    // Merges instead of replacing the map: variables this reply did not carry keep their earlier
    // value.
    for (const auto& value : sent) received[value.first] = value.second;
}

// The value the device sent last for the variable; empty when no reply the bench saw carried it.
std::wstring ReceivedValue(int32_t id)
{
    std::lock_guard<std::mutex> lock(receivedLock);
    const auto found = received.find(id);
    return found == received.end() ? std::wstring() : found->second;
}

}  // namespace

bool LoadTranscriptTexts(const std::wstring& languageFile)
{
    try {
        // An exception from the string conversions or from the loading ends up as false, so the
        // caller can go on without the words.
        GetLanguageSupport()->SetLanguageFromFile(_bstr_t(languageFile.c_str()), _bstr_t(L"1033"), false);
        return true;
    } catch (...) {
        return false;
    }
}

void ForgetReceivedValues()
{
    std::lock_guard<std::mutex> lock(receivedLock);
    // Until this is called, notices can show values from earlier exchanges.
    received.clear();
}

std::wstring DescribeExchange(const HartExchange& exchange)
{
    const CommandRow* row = nullptr;
    for (const CommandRow& command : DeviceDescription::Commands())
        if (static_cast<int>(command.number) == exchange.command) row = &command;
    std::wstring line = L"HART " + Decimal(exchange.command);
    // A negative command number must not reach the unsigned cast, where it would turn into a huge
    // one; it simply gets no name.
    const std::wstring name = exchange.command >= 0 ? DeviceDescription::NameOfCommand(static_cast<uint32_t>(exchange.command)) : L"";
    if (!name.empty()) line += L" " + name;
    line += L":";

    // What the request carries: values the command writes, or those it asks with (the identity and slot
    // selections, which the description maps to no write).
    if (!exchange.request.empty()) {
        std::vector<PlacedItem> items;
        // Without a row the list stays empty and the request is printed as hex bytes below.
        if (row != nullptr)
            for (const CommandItem& item : row->request) items.push_back({&item});
        size_t missing = 0;
        const std::vector<std::wstring> values = row ? DecodeItems(items, exchange.request, missing) : std::vector<std::wstring>();
        const bool writes = row != nullptr && row->map == DeviceDescription::MapRule::FromItems;
        // Also reached with a known row when the data is too short for its first value.
        if (values.empty())
            line += L" sends " + Bytes(exchange.request) + L";";
        else
            line += (writes ? L" writes " : L" asks with ") + Joined(values, L", ") + L";";
    }

    std::wstring answer;
    switch (exchange.outcome) {
    case HartExchange::Reply: {
        answer = L" " + AnswerWords(row, exchange);
        // The two status values are the whole answer then, and no stored value changes.
        if (exchange.reply.empty()) break;
        // Equal bytes alone would not prove an echo, as a reply with another layout could happen
        // to match. Both sides must also use the same item rows.
        const bool echoed = row != nullptr && exchange.reply == exchange.request && row->reply.rows == row->request.rows;
        std::map<int32_t, std::wstring> sent;
        if (echoed) {
            // The reply carries the request's values as the request's items lay them out.
            std::vector<PlacedItem> items;
            for (const CommandItem& item : row->request) items.push_back({&item});
            size_t missing = 0;
            // The returned texts are dropped because the request part of the line already shows
            // them; the pass is made for sent, so that notice 100 finds these values too.
            DecodeItems(items, exchange.reply, missing, &sent);
            Remember(sent);
            answer += L", echoed";
            break;
        }
        std::vector<PlacedItem> items;
        // Sized once here and not changed afterwards, because the placed items keep pointers to
        // its elements.
        std::vector<int32_t> codes(row ? row->slotCodes.size() : 0, 0);
        if (row != nullptr) {
            for (const CommandItem& item : row->reply) items.push_back({&item});
            // The slot's items are repeated for each slot code behind the fixed reply items: 4
            // codes and 2 slot items add 8 entries. The entries of one slot share one element of
            // codes, which is how a code reaches its own indexed items and no others.
            for (size_t slot = 0; slot < row->slotCodes.size(); ++slot)
                for (const CommandItem& item : row->slot) {
                    PlacedItem placed{&item};
                    if (item.kind == ItemKind::SlotCode) {
                        placed.slotCode = row->slotCodes.rows[slot];
                        placed.slotValueOut = &codes[slot];
                    }
                    placed.slotValue = &codes[slot];
                    items.push_back(placed);
                }
        }
        size_t missing = 0;
        const std::vector<std::wstring> values = row ? DecodeItems(items, exchange.reply, missing, &sent) : std::vector<std::wstring>();
        // A short reply is remembered as well, with the values that were complete.
        Remember(sent);
        answer += L"; " + (values.empty() ? L"returns " + Bytes(exchange.reply) : Joined(values, L", "));
        if (missing) answer += L" (the reply is " + Decimal(static_cast<long long>(missing)) + L" bytes short)";
        break;
    }
    case HartExchange::CommunicationError:
        answer = L" no answer (the channel reported a communication error)";
        break;
    case HartExchange::NoAnswer: answer = L" no answer"; break;
    case HartExchange::ConnectionLost: answer = L" the connection was lost (the channel aborted it)"; break;
    case HartExchange::Refused: answer = L" the channel refused the request"; break;
    case HartExchange::Scripted: answer = L" answered with the channel script's own response"; break;
    }
    wchar_t time[32];
    swprintf(time, 32, L" (%.1f ms)", exchange.milliseconds);
    return line + answer + time;
}

std::wstring DescribeNotice(long code, const std::wstring& text)
{
    // The notice's text is the parameter's id: the parameter by its label and name, with the value the device
    // sent last where `withValue`.
    auto parameter = [&text](bool withValue) {
        Variable variable;
        wchar_t* end = nullptr;
        const long id = std::wcstol(text.c_str(), &end, 10);
        // wcstol leaves end at the start when there are no digits. Such a text, like the id of an
        // unknown variable, is shown as it came.
        if (end == text.c_str() || !FindVariable(static_cast<int32_t>(id), variable)) return text;
        const std::wstring value = withValue ? ReceivedValue(variable.id) : std::wstring();
        return NameOf(variable) + (value.empty() ? L"" : L" " + value);
    };
    auto ended = [&text](const wchar_t* what) {
        // A text other than the two known words is taken as the reason for a failure; no text at
        // all leaves the result open.
        const std::wstring how = text == L"Success"    ? L"succeeded"
                                 : text == L"Canceled" ? L"was cancelled"
                                 : text.empty()        ? L"ended"
                                                       : L"failed (\"" + text + L"\")";
        return std::wstring(what) + L" " + how;
    };
    std::wstring meaning;
    switch (code) {
    case 1: {
        std::vector<std::wstring> parts;
        // The parts follow the order of this list, not that of the notice, and the first value of
        // an attribute counts. Attributes that are absent are passed over.
        for (const wchar_t* attribute :
             {L"state", L"isCommunicating", L"languageChanged", L"modifiedInDevice", L"dataSetState"}) {
            const std::vector<std::wstring> values = AttributeValues(text, attribute);
            if (values.empty()) continue;
            const std::wstring name(attribute);
            const bool on = values.front() == L"1";
            if (name == L"state") parts.push_back(L"DTM state " + values.front());
            if (name == L"isCommunicating") parts.push_back(on ? L"communicating" : L"not communicating");
            if (name == L"languageChanged") parts.push_back(L"language changed");
            if (name == L"modifiedInDevice")
                parts.push_back(on ? L"the device holds changes the data set lacks" : L"the device holds the data set's values");
            if (name == L"dataSetState") parts.push_back(L"data set " + values.front());
        }
        meaning = parts.empty() ? L"DTM information " + Quote(text.c_str()) : Joined(parts, L", ");
        break;
    }
    // The value comes from the replies described so far; if none carried the parameter, just its
    // name appears. The other two parameter notices ask for no value.
    case 100: meaning = L"value received from the device: " + parameter(true); break;
    case 110: meaning = L"attributes changed: " + parameter(false); break;
    case 130: meaning = L"value changed: " + parameter(false); break;
    case 131: meaning = L"navigation states of the applied data set"; break;
    case 150: meaning = L"identity check of the device started"; break;
    case 151:
        meaning = text == L"1"   ? L"identity state: the expected device"
                  : text == L"2" ? L"identity state: not confirmed (the device did not answer, or it is not the "
                                   L"expected device)"
                                 : L"identity state " + Quote(text.c_str());
        break;
    case 500: meaning = L"download started"; break;
    case 501: meaning = L"upload started"; break;
    case 502: meaning = ended(L"download"); break;
    case 503: meaning = ended(L"upload"); break;
    case 550: meaning = L"communication status byte " + text; break;
    case 551: {
        const std::vector<std::wstring> command = AttributeValues(text, L"commandNumber");
        const std::vector<std::wstring> response = AttributeValues(text, L"responseCode");
        meaning = L"response code information";
        if (!command.empty()) meaning += L": command " + command.front();
        if (!response.empty()) meaning += L", code " + response.front();
        break;
    }
    case 1600: meaning = L"edit action page"; break;
    case 1601: meaning = L"edit action page ended"; break;
    case 1700: meaning = L"observed parameters changed"; break;
    case 5000: {
        meaning = L"method page";
        std::vector<std::wstring> lines;
        // Texts are grouped by attribute: the titles come first, then the others in this order,
        // whatever their order in the page.
        for (const wchar_t* attribute : {L"title", L"text", L"fdt:string", L"label"})
            for (const std::wstring& value : AttributeValues(text, attribute))
                if (!value.empty()) lines.push_back(value);
        std::wstring shown = Joined(lines, L" / ");
        // Line breaks become blanks so that the notice stays on one line.
        for (wchar_t& c : shown)
            if (c == L'\n' || c == L'\r') c = L' ';
        if (!lines.empty()) meaning += L": " + shown;
        break;
    }
    case 5001: meaning = L"method ended"; break;
    // Other codes show their text in quotes, or the bare number when there is none.
    default: meaning = text.empty() ? L"" : Quote(text.c_str()); break;
    }
    return L"control <- " + std::to_wstring(code) + (meaning.empty() ? L"" : L" " + meaning);
}

std::wstring DescribeFailure(HRESULT hr)
{
    wchar_t code[16];
    swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    wchar_t* words = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, so it is copied and then released with LocalFree. IGNORE_INSERTS leaves
    // placeholders such as %1 alone, as no arguments are passed for them.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::wstring text = length && words ? std::wstring(words, length) : std::wstring();
    if (words) LocalFree(words);
    // System messages tend to end in a full stop and a line break, which would split the
    // transcript line.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    // Wine's system messages lack some of COM's codes: their names.
    static const struct {
        HRESULT code;
        const wchar_t* name;
    } names[] = {{E_NOINTERFACE, L"E_NOINTERFACE: no such interface supported"},
                 {E_POINTER, L"E_POINTER: invalid pointer"},
                 {E_UNEXPECTED, L"E_UNEXPECTED: catastrophic failure"},
                 {E_NOTIMPL, L"E_NOTIMPL: not implemented"},
                 {E_INVALIDARG, L"E_INVALIDARG: one or more arguments are invalid"},
                 {E_ABORT, L"E_ABORT: operation aborted"},
                 {REGDB_E_CLASSNOTREG, L"REGDB_E_CLASSNOTREG: class not registered"},
                 {CO_E_NOTINITIALIZED, L"CO_E_NOTINITIALIZED: CoInitialize has not been called"},
                 {RPC_E_WRONG_THREAD, L"RPC_E_WRONG_THREAD: the interface was marshalled for another thread"},
                 {CO_E_CLASSSTRING, L"CO_E_CLASSSTRING: invalid class string"}};
    // The system's own words win when there are some. A code found in neither place is shown as
    // its hex number alone.
    if (text.empty())
        for (const auto& known : names)
            if (known.code == hr) text = known.name;
    return std::wstring(code) + (text.empty() ? L"" : L" " + text);
}

}  // namespace bench
