// The device's HART commands: the layout of every request and reply, the response codes of each command, and
// the commands that read and write each variable, derived from the items. Items are declared on transaction 0,
// with the variable's own length and the mask group derived from the mask.
#include "DeviceDescription/DescriptionTables.h"
#include "DeviceDescription/GuardedInitialize.h"

#include "DeviceModel/GeneratedInitializers.h"
#include "DeviceModel/hart/CommandSelector.h"
#include "DeviceModel/hart/HartCommand.h"

#include <memory>
#include <stdexcept>

namespace DeviceDescription {
namespace {

constexpr CommandItem P(int32_t id) { return {ItemKind::Parameter, id, 0, 0, {}}; }
// For a variable that fills part of a byte. In kItems0 the masks 0xF8 and 0x07 stand next to each
// other: they share no bit and together cover 0xFF.
constexpr CommandItem M(int32_t id, uint32_t mask) { return {ItemKind::Parameter, id, mask, 0, {}}; }
constexpr CommandItem C(uint8_t byte) { return {ItemKind::Constant, 0, 0, byte, {}}; }
// Takes the path as an array reference so that TableOf can read its length from the type. The item
// keeps a pointer to the steps, not a copy, so a path must outlive the items; the namespace-scope
// kPath arrays do.
template <size_t N> constexpr CommandItem I(int32_t array, const PathStep (&path)[N], uint32_t mask = 0)
{
    return {ItemKind::Indexed, array, mask, 0, TableOf(path)};
}
// Carries no id, because one slot list serves all slots; DeclareCommand puts in the id of the slot
// at hand.
constexpr CommandItem S() { return {ItemKind::SlotCode, 0, 0, 0, {}}; }

// Paths through "dynamic_variables" (46001): element 0, then a member of "primary_variable", then one of its
// collection; through "deviceVariables" (46000): the slot's code, then a member of "press".
const PathStep kPath0_19_1[] = {{0, false}, {19, false}, {1, false}};
// The digits in a name repeat the steps: element 0 of the array leads to a collection, its member
// 19 to another collection, and member 0 of that one to the variable.
const PathStep kPath0_19_0[] = {{0, false}, {19, false}, {0, false}};
const PathStep kPath0_21_11[] = {{0, false}, {21, false}, {11, false}};
const PathStep kPath0_20_14[] = {{0, false}, {20, false}, {14, false}};
const PathStep kPath0_19_5[] = {{0, false}, {19, false}, {5, false}};
const PathStep kPath0_19_10[] = {{0, false}, {19, false}, {10, false}};
const PathStep kPath0_19_6[] = {{0, false}, {19, false}, {6, false}};
const PathStep kPath0_19_7[] = {{0, false}, {19, false}, {7, false}};
const PathStep kPath0_19_8[] = {{0, false}, {19, false}, {8, false}};
const PathStep kPath0_21_12[] = {{0, false}, {21, false}, {12, false}};
const PathStep kPath0_20_15[] = {{0, false}, {20, false}, {15, false}};
const PathStep kPath0_20_18[] = {{0, false}, {20, false}, {18, false}};
const PathStep kPath0_20_16[] = {{0, false}, {20, false}, {16, false}};
const PathStep kPath0_20_17[] = {{0, false}, {20, false}, {17, false}};
const PathStep kPath0_19_9[] = {{0, false}, {19, false}, {9, false}};
const PathStep kPath0_21_13[] = {{0, false}, {21, false}, {13, false}};
// The first step is a placeholder, not an index: IndexListOf replaces it with the parameter id of
// the slot's code, ReachedVariable with the value it is given. The same six paths therefore serve
// all four slots.
const PathStep kPathSlot_5[] = {{SlotCode, true}, {5, false}};
const PathStep kPathSlot_1[] = {{SlotCode, true}, {1, false}};
const PathStep kPathSlot_0[] = {{SlotCode, true}, {0, false}};
const PathStep kPathSlot_2[] = {{SlotCode, true}, {2, false}};
const PathStep kPathSlot_3[] = {{SlotCode, true}, {3, false}};
const PathStep kPathSlot_4[] = {{SlotCode, true}, {4, false}};

// Item lists; a command that echoes its request names the same list twice, and 11 and 21 answer with 0's.
const CommandItem kItems163[] = {P(39), P(40), P(15), P(58), P(59), P(23), P(24), P(25), P(41), P(45), P(42), P(44)};
const CommandItem kItems164[] = {P(60), P(61), P(62)};
// Variables 16, 18, 17, 22 and 51 are also the requests of commands 185, 136, 137, 186 and 170, so
// they get a read entry from 165 and a write entry from those.
const CommandItem kItems165[] = {P(16), P(26), P(43), P(18), P(30), P(31), P(17), P(28), P(29), P(19), P(32),
                                 P(33), P(46), P(27), P(22), P(48), P(49), P(50), P(47), P(52), P(51)};
const CommandItem kItems185[] = {P(16)};
const CommandItem kItems186[] = {P(22)};
const CommandItem kItems187[] = {P(21)};
const CommandItem kItems136[] = {P(18)};
const CommandItem kItems137[] = {P(17)};
const CommandItem kItems149[] = {P(34), P(35), P(36), P(37)};
const CommandItem kItems151[] = {P(38)};
const CommandItem kItems170[] = {P(51)};
const CommandItem kItems143[] = {P(53), P(54), P(55), P(56), P(57)};
const CommandItem kItems154[] = {P(70)};
const CommandItem kItems145[] = {P(64), P(65), P(66), P(67), P(68), P(69)};
const CommandItem kItems146[] = {P(72), P(73), P(74), P(75), P(76), P(69)};
const CommandItem kItems147[] = {P(78), P(79), P(80), P(81), P(82), P(83), P(84)};
const CommandItem kItems156[] = {P(86), P(87), P(88), P(89), P(90), P(91), P(92)};
const CommandItem kItems148[] = {P(94), P(95), P(96), P(97), P(98), P(100), P(100), P(99)};
// The reply of commands 0, 11 and 21. The leading constant has a place in the layout but belongs
// to no variable, so MapEntriesOf passes over it: for command 0, 15 items give 14 read entries.
const CommandItem kItems0[] = {C(0xFE),      P(136), P(135), P(140), P(141), P(142), P(143), M(144, 0xF8),
                               M(127, 0x07), P(130), P(145), P(146), P(147), P(148), P(128)};
const CommandItem kItems11[] = {P(2)};
const CommandItem kItems21[] = {P(149)};
const CommandItem kItems1[] = {I(46001, kPath0_19_1), I(46001, kPath0_19_0)};
const CommandItem kItems2[] = {I(46001, kPath0_21_11), I(46001, kPath0_20_14)};
const CommandItem kItems3[] = {I(46001, kPath0_21_11), I(46001, kPath0_19_1), I(46001, kPath0_19_0)};
const CommandItem kItems6[] = {P(1), P(129)};
// Three of the four items are constants, which fill their bytes without a variable, so command 8
// ends up with a single read entry.
const CommandItem kItems8[] = {I(46001, kPath0_19_5), C(0xFA), C(0xFA), C(0xFA)};
const CommandItem kItems14[] = {I(46001, kPath0_19_10), I(46001, kPath0_19_1), I(46001, kPath0_19_6),
                                I(46001, kPath0_19_7), I(46001, kPath0_19_8)};
const CommandItem kItems15[] = {I(46001, kPath0_21_12),
                                I(46001, kPath0_20_15),
                                I(46001, kPath0_20_18),
                                I(46001, kPath0_20_16),
                                I(46001, kPath0_20_17),
                                I(46001, kPath0_19_9),
                                P(126),
                                P(137),
                                I(46001, kPath0_21_13)};
const CommandItem kItems12[] = {P(154)};
// Variable 2 is also the request of command 11. Because 11 has MapRule::None, the write entry for
// variable 2 comes from command 18 alone.
const CommandItem kItems13[] = {P(2), P(155), P(156)};
const CommandItem kItems16[] = {P(157)};
const CommandItem kItems48[] = {P(165), P(166), P(167), P(168), P(169), P(170), P(128), C(0x00)};
// Command 9: four device-variable codes; the reply's slots carry each code and the variable it selects.
const CommandItem kRequest9[] = {P(150), P(151), P(152), P(153)};
const CommandItem kReply9[] = {P(128)};
// Repeated for each code in kSlotCodes9, so with the one item of kReply9 the reply has 1 + 4 x 7 =
// 29 items. The last three masks, 0xC0, 0x30 and 0x0F, share no bit and add up to 0xFF.
const CommandItem kSlot9[] = {S(),
                              I(46000, kPathSlot_5),
                              I(46000, kPathSlot_1),
                              I(46000, kPathSlot_0),
                              I(46000, kPathSlot_2, 0xC0),
                              I(46000, kPathSlot_3, 0x30),
                              I(46000, kPathSlot_4, 0x0F)};
// These are parameter ids, not code values, in the order of kRequest9. The two lists must stay in
// step, so that the first reply slot belongs to the first requested code. Their number sets the
// number of slots.
const int32_t kSlotCodes9[] = {150, 151, 152, 153};

// Response codes (code, type, text key), each list from code 0; commands with the same codes share a list.
const ResponseCodeRow kCodes163[] = {{0, 0, L"no_command_specific_errors"}};
const ResponseCodeRow kCodes185[] = {{0, 0, L"no_command_specific_errors"},
                                     {3, 3, L"passed_parameter_too_large"},
                                     {5, 3, L"too_few_data_bytes_recieved"}};
// The type counts as well as the code: 16 and 32 have type 3 here but type 4 in kCodes14, so lists
// with the same codes are not interchangeable.
const ResponseCodeRow kCodes186[] = {{0, 0, L"no_command_specific_errors"},
                                     {3, 3, L"passed_parameter_too_large"},
                                     {5, 3, L"too_few_data_bytes_recieved"},
                                     {16, 3, L"access_restricted"},
                                     {32, 3, L"busy"}};
const ResponseCodeRow kCodes187[] = {{0, 0, L"no_command_specific_errors"},
                                     {3, 3, L"passed_parameter_too_large"},
                                     {4, 3, L"passed_parameter_too_small"},
                                     {5, 3, L"too_few_data_bytes_recieved"},
                                     {16, 3, L"access_restricted"}};
const ResponseCodeRow kCodes136[] = {{0, 0, L"no_command_specific_errors"},
                                     {3, 3, L"passed_parameter_too_large"},
                                     {5, 3, L"too_few_data_bytes_recieved"},
                                     {32, 3, L"busy"}};
const ResponseCodeRow kCodes191[] = {{0, 0, L"no_command_specific_errors"}, {32, 3, L"busy"}};
// Differs from kCodes7 only in the type of code 16, 3 here and 4 there, so the two lists cannot be
// merged.
const ResponseCodeRow kCodes193[] = {{0, 0, L"no_command_specific_errors"}, {16, 3, L"access_restricted"}};
const ResponseCodeRow kCodes1[] = {{0, 0, L"no_command_specific_errors"},
                                   {6, 6, L"xmtr_specific_command_error"},
                                   {8, 1, L"update_failure"},
                                   {16, 4, L"access_restricted"}};
const ResponseCodeRow kCodes9[] = {
    {0, 0, L"no_command_specific_errors"},  {2, 3, L"invalid_selection"}, {5, 3, L"too_few_data_bytes_recieved"},
    {6, 6, L"xmtr_specific_command_error"}, {8, 1, L"update_failure"},    {16, 4, L"access_restricted"}};
const ResponseCodeRow kCodes6[] = {{0, 0, L"no_command_specific_errors"},  {2, 3, L"invalid_poll_address_selection"},
                                   {5, 3, L"too_few_data_bytes_recieved"}, {6, 6, L"xmtr_specific_command_error"},
                                   {7, 4, L"in_write_protect_mode"},       {12, 4, L"invalid_mode_selection"},
                                   {16, 4, L"access_restricted"},          {32, 4, L"busy"}};
const ResponseCodeRow kCodes7[] = {{0, 0, L"no_command_specific_errors"}, {16, 4, L"access_restricted"}};
const ResponseCodeRow kCodes14[] = {
    {0, 0, L"no_command_specific_errors"}, {16, 4, L"access_restricted"}, {32, 4, L"busy"}};
const ResponseCodeRow kCodes17[] = {{0, 0, L"no_command_specific_errors"},  {5, 3, L"too_few_data_bytes_recieved"},
                                    {6, 6, L"xmtr_specific_command_error"}, {7, 4, L"in_write_protect_mode"},
                                    {16, 4, L"access_restricted"},          {32, 4, L"busy"}};
const ResponseCodeRow kCodes18[] = {{0, 0, L"no_command_specific_errors"},
                                    {5, 3, L"too_few_data_bytes_recieved"},
                                    {6, 6, L"xmtr_specific_command_error"},
                                    {7, 4, L"in_write_protect_mode"},
                                    {9, 3, L"invalid_date_code_detected"},
                                    {16, 4, L"access_restricted"},
                                    {32, 4, L"busy"}};
// The codes of kCodes17 plus the four delayed-response codes 33 to 36.
const ResponseCodeRow kCodes22[] = {{0, 0, L"no_command_specific_errors"},  {5, 3, L"too_few_data_bytes_recieved"},
                                    {6, 6, L"xmtr_specific_command_error"}, {7, 4, L"in_write_protect_mode"},
                                    {16, 4, L"access_restricted"},          {32, 4, L"busy"},
                                    {33, 4, L"delayed_response_initiated"}, {34, 4, L"delayed_response_running"},
                                    {35, 4, L"delayed_response_dead"},      {36, 4, L"delayed_response_conflict"}};
const ResponseCodeRow kCodes38[] = {{0, 0, L"no_command_specific_errors"},
                                    {6, 6, L"xmtr_specific_command_error"},
                                    {7, 4, L"in_write_protect_mode"},
                                    {16, 4, L"access_restricted"}};
const ResponseCodeRow kCodes48[] = {{0, 0, L"no_command_specific_errors"},
                                    {6, 6, L"xmtr_specific_command_error"},
                                    {8, 1, L"update_in_progress"},
                                    {16, 4, L"access_restricted"}};

// The commands in declaration order: number, name, request, reply, slot items, slot codes, response codes, map
// rule.
const CommandRow kCommands[] = {
    {163, L"Read mode, errors, alarm states and gas reading",
     {}, TableOf(kItems163), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {164, L"Read unit temperature, line voltage and beam block",
     {}, TableOf(kItems164), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {165, L"Read gas, range, alarm and calibration configuration",
     {}, TableOf(kItems165), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {185, L"Write gas id",
     TableOf(kItems185), TableOf(kItems185), {}, {}, TableOf(kCodes185), MapRule::FromItems},
    {186, L"Write calibration I/O type",
     TableOf(kItems186), TableOf(kItems186), {}, {}, TableOf(kCodes186), MapRule::FromItems},
    {187, L"Write solenoid",
     TableOf(kItems187), TableOf(kItems187), {}, {}, TableOf(kCodes187), MapRule::FromItems},
    {188, L"Read solenoid",
     {}, TableOf(kItems187), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {136, L"Write alarm hi level",
     TableOf(kItems136), TableOf(kItems136), {}, {}, TableOf(kCodes136), MapRule::FromItems},
    {137, L"Write alarm lo level",
     TableOf(kItems137), TableOf(kItems137), {}, {}, TableOf(kCodes136), MapRule::FromItems},
    {149, L"Write real-time clock",
     TableOf(kItems149), TableOf(kItems149), {}, {}, TableOf(kCodes136), MapRule::FromItems},
    {150, L"Read real-time clock",
     {}, TableOf(kItems149), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {151, L"Write run time",
     TableOf(kItems151), TableOf(kItems151), {}, {}, TableOf(kCodes136), MapRule::FromItems},
    {152, L"Read run time",
     {}, TableOf(kItems151), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {191, L"Zero",
     {}, {}, {}, {}, TableOf(kCodes191), MapRule::FromItems},
    {193, L"Zero calibration",
     {}, {}, {}, {}, TableOf(kCodes193), MapRule::FromItems},
    {131, L"Abort",
     {}, {}, {}, {}, TableOf(kCodes193), MapRule::FromItems},
    {195, L"Gas check",
     {}, {}, {}, {}, TableOf(kCodes193), MapRule::FromItems},
    {170, L"Write current range",
     TableOf(kItems170), TableOf(kItems170), {}, {}, TableOf(kCodes136), MapRule::FromItems},
    {143, L"Read event totals",
     {}, TableOf(kItems143), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {144, L"Clear logging event counter",
     {}, {}, {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {154, L"Write event index",
     TableOf(kItems154), TableOf(kItems154), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {155, L"Read event index",
     {}, TableOf(kItems154), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {145, L"Read warning event record",
     {}, TableOf(kItems145), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {146, L"Read alarm event record",
     {}, TableOf(kItems146), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {147, L"Read fault event record",
     {}, TableOf(kItems147), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {156, L"Read calibration event record",
     {}, TableOf(kItems156), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {148, L"Read maintenance event record",
     {}, TableOf(kItems148), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {0, L"Read unique identifier",
     {}, TableOf(kItems0), {}, {}, TableOf(kCodes163), MapRule::FromItems},
    {11, L"Read unique identifier by tag",
     TableOf(kItems11), TableOf(kItems0), {}, {}, TableOf(kCodes163), MapRule::None},
    {21, L"Read unique identifier by long tag",
     TableOf(kItems21), TableOf(kItems0), {}, {}, TableOf(kCodes163), MapRule::None},
    {1, L"Read primary variable",
     {}, TableOf(kItems1), {}, {}, TableOf(kCodes1), MapRule::FromItems},
    {2, L"Read loop current and percent of range",
     {}, TableOf(kItems2), {}, {}, TableOf(kCodes1), MapRule::FromItems},
    {3, L"Read dynamic variables and loop current",
     {}, TableOf(kItems3), {}, {}, TableOf(kCodes1), MapRule::FromItems},
    {9, L"Read device variables with status",
     TableOf(kRequest9), TableOf(kReply9), TableOf(kSlot9), TableOf(kSlotCodes9), TableOf(kCodes9),
     MapRule::DeviceVariables},
    {6, L"Write polling address",
     TableOf(kItems6), TableOf(kItems6), {}, {}, TableOf(kCodes6), MapRule::FromItems},
    {7, L"Read loop configuration",
     {}, TableOf(kItems6), {}, {}, TableOf(kCodes7), MapRule::FromItems},
    {8, L"Read dynamic variable classifications",
     {}, TableOf(kItems8), {}, {}, TableOf(kCodes7), MapRule::FromItems},
    {14, L"Read primary variable transducer information",
     {}, TableOf(kItems14), {}, {}, TableOf(kCodes14), MapRule::FromItems},
    {15, L"Read device information",
     {}, TableOf(kItems15), {}, {}, TableOf(kCodes14), MapRule::FromItems},
    {12, L"Read message",
     {}, TableOf(kItems12), {}, {}, TableOf(kCodes14), MapRule::FromItems},
    {17, L"Write message",
     TableOf(kItems12), TableOf(kItems12), {}, {}, TableOf(kCodes17), MapRule::FromItems},
    {13, L"Read tag, descriptor and date",
     {}, TableOf(kItems13), {}, {}, TableOf(kCodes14), MapRule::FromItems},
    {18, L"Write tag, descriptor and date",
     TableOf(kItems13), TableOf(kItems13), {}, {}, TableOf(kCodes18), MapRule::FromItems},
    {16, L"Read final assembly number",
     {}, TableOf(kItems16), {}, {}, TableOf(kCodes14), MapRule::FromItems},
    {19, L"Write final assembly number",
     TableOf(kItems16), TableOf(kItems16), {}, {}, TableOf(kCodes17), MapRule::FromItems},
    {20, L"Read long tag",
     {}, TableOf(kItems21), {}, {}, TableOf(kCodes14), MapRule::FromItems},
    {22, L"Write long tag",
     TableOf(kItems21), TableOf(kItems21), {}, {}, TableOf(kCodes22), MapRule::FromItems},
    {38, L"Reset configuration changed flag",
     {}, {}, {}, {}, TableOf(kCodes38), MapRule::FromItems},
    {48, L"Read additional device status",
     {}, TableOf(kItems48), {}, {}, TableOf(kCodes48), MapRule::FromItems},
};

// Turns a path from the tables into the list class the command takes. For slot 151, kPathSlot_1
// becomes (151, true), (1, false); a path without a placeholder is copied as it is and slotCode
// goes unused.
CIndexList* IndexListOf(Table<PathStep> path, int32_t slotCode)
{
    // The list goes straight into AddResponseIndexedItem and no code here deletes it. Each call
    // makes a new one, so no two items share a list.
    auto* list = new CIndexList;
    // Both tests are needed: -2 stands for the slot only in a parameter step, while in a fixed
    // step it would be an ordinary index.
    for (const PathStep& step : path)
        list->emplace_back(step.isParameter && step.value == SlotCode ? slotCode : step.value, step.isParameter);
    return list;
}

// Calls fn(item, slot code or 0) for the reply items, then for each slot's items.
template <class Fn> void ForEachReplyItem(const CommandRow& row, Fn fn)
{
    for (const CommandItem& item : row.reply) fn(item, 0);
    // Goes slot by slot: all seven items for 150 come before the first one for 151. A command
    // without slot codes skips this loop.
    for (int32_t code : row.slotCodes)
        for (const CommandItem& item : row.slot) fn(item, code);
}

} // namespace

Table<CommandRow> Commands() { return TableOf(kCommands); }

const wchar_t* NameOfCommand(uint32_t number)
{
    for (const CommandRow& row : kCommands)
        if (row.number == number) return row.name;
    return L"";
}

// Follows the path one id at a time; current is the array or collection the next step looks in.
// For 46001 with steps 0, 19, 1 it takes the collection at element 0, then the collection at
// member 19, then the variable at member 1, and returns that id.
int32_t ReachedVariable(int32_t arrayId, Table<PathStep> path, int32_t slotValue)
{
    int32_t current = arrayId;
    bool isArray = true;
    for (const PathStep& step : path) {
        // Every parameter step gets the same slotValue, whichever parameter it names. That
        // suffices for the paths above, which have at most one such step.
        const int32_t index = step.isParameter ? slotValue : step.value;
        int32_t next = 0;
        bool nextIsCollection = false;
        if (isArray) {
            // The scan runs on after a match, so if two rows had the same array and index, the
            // later one would win.
            for (const IndexArrayRow& element : IndexArrays())
                if (element.arrayId == current && element.indexValue == index) next = element.collectionId;
            nextIsCollection = next != 0;
        } else {
            for (const CollectionRow& member : Collections())
                if (member.collectionId == current && member.memberKey == index) {
                    // This is a variable's id or, when collectionMember is set, the id of another
                    // collection; the flag decides whether the walk goes on.
                    next = member.parameterId;
                    nextIsCollection = member.collectionMember;
                }
        }
        if (!next) return 0;
        current = next;
        isArray = false;
        // Reaching a variable ends the walk even if steps remain; those are ignored.
        if (!nextIsCollection) return current;
    }
    // Control comes here when the steps run out on a collection, or when the path is empty:
    // neither names a variable.
    return 0;
}

// Drops no duplicates: a variable listed twice gets two entries. Command 13 gives read entries for
// 2, 155 and 156; command 18, with the same items as its request, gives write entries for them.
std::vector<MapEntry> MapEntriesOf(const CommandRow& row)
{
    const auto Reached = [](const CommandItem& item) {
        // Slot value 0 chooses element 0 of the array, the same value DeclareCommand presets for
        // the slot's code. Paths without a placeholder are unaffected.
        const int32_t id = ReachedVariable(item.id, item.path, 0);
        // A broken path stops the declaration here rather than putting an entry for id 0 in the
        // map.
        if (!id) throw std::logic_error("An index path of a command leads to no variable");
        return id;
    };
    std::vector<MapEntry> entries;
    if (row.map == MapRule::None) return entries;
    // One request item is enough to make this a write command: the function returns below without
    // looking at the reply, so an echoed variable gets no read entry. Command 9 also has a
    // request, but its rule keeps it out of this branch.
    if (row.map == MapRule::FromItems && row.request.size()) {
        for (const CommandItem& item : row.request)
            if (item.kind == ItemKind::Parameter) entries.push_back({item.id, row.number, 0, true});
        return entries;
    }
    for (const CommandItem& item : row.reply) {
        if (item.kind == ItemKind::Parameter) entries.push_back({item.id, row.number, 0, false});
        if (item.kind == ItemKind::Indexed) entries.push_back({Reached(item), row.number, 0, false});
    }
    // Command 9 ends up with 1 + 4 x 6 = 25 entries: one for variable 128, then six per slot, as
    // the slot's own code item gives none. The same six variables come up in each slot, told apart
    // by the preset parameter.
    if (row.map == MapRule::DeviceVariables) {
        // Each slot's variables, read with that slot's code set to the one device variable there is.
        for (int32_t code : row.slotCodes)
            for (const CommandItem& item : row.slot)
                if (item.kind == ItemKind::Indexed) entries.push_back({Reached(item), row.number, code, false});
    }
    return entries;
}

// The order matters: the items and the selector entries are made while the command is still owned
// here, then the assembler receives it, and the response codes follow.
void DeclareCommand(CCommandAssembler& assembler, CCommandSelector& selector, const CommandRow& row)
{
    // Owned here until release(), so an exception before that destroys the half-built command
    // instead of leaking it.
    auto command = std::make_unique<CHARTCommand>(row.number);
    // The item's kind is not looked at, so a request list may hold Parameter items only; a
    // constant or an indexed item would be declared as if its id were a variable. All request
    // lists in kCommands meet this.
    for (const CommandItem& item : row.request) command->AddRequestItem(item.id, 0, item.mask, -1, 0);
    ForEachReplyItem(row, [&command](const CommandItem& item, int32_t slotCode) {
        switch (item.kind) {
        case ItemKind::Parameter: command->AddResponseItem(item.id, 0, item.mask, -1, 0); break;
        case ItemKind::Constant: command->AddResponseConstant(item.constant, 0); break;
        case ItemKind::Indexed:
            command->AddResponseIndexedItem(item.id, IndexListOf(item.path, slotCode), 0, item.mask, -1, 0);
            break;
        // The slot's own parameter takes the place of the item's id, which is 0. In the second
        // slot this is 151.
        case ItemKind::SlotCode: command->AddResponseItem(slotCode, 0, item.mask, -1, 0); break;
        }
    });
    // The entries are complete before the first pass, so a path that leads nowhere throws before
    // this command has put anything in the selector.
    for (const MapEntry& entry : MapEntriesOf(row)) {
        const int32_t direction = entry.write ? DirectionWrite : DirectionRead;
        if (entry.presetParameterId) {
            // A bare command number would not say which slot is meant. For the second slot the
            // identifier ties the variable to command 9 with parameter 151 set to 0.
            CCommandIdentifier identifier(command->GetCommandNumber(), 0);
            // This 0 has to agree with the slot value MapEntriesOf resolves the path with;
            // otherwise the request would select another element than the one the variable was
            // found in.
            identifier.SetRequestParameterValue(entry.presetParameterId, 0);
            selector.AddCommandIdentifierForParameter(entry.parameterId, identifier, direction);
        } else {
            selector.AddCommandForParameter(entry.parameterId, command->GetCommandNumber(), 0, direction);
        }
    }
    // Taken before release(), which leaves command empty. The loop below works through this
    // pointer, so it relies on the assembler keeping the object alive.
    CHARTCommand* declared = command.get();
    assembler.AddCommand(command.release(), row.number);
    // Each row makes a new object for this command, even where commands share a list, as 136 and
    // 137 do.
    for (const ResponseCodeRow& code : row.codes)
        declared->AddResponseCode(new CHARTResponseCode(code.code, code.type, code.key, L""));
}

} // namespace DeviceDescription

CCommandInitializer::CCommandInitializer(CCommandAssembler* commandAssembler, CCommandSelector* commandSelector)
    : CCommandInitializerBase(commandAssembler, commandSelector)
{
}

// Dereferences both the assembler and the selector, so neither pointer given to the constructor
// may be null by the time this runs.
void CCommandInitializer::Initialize()
{
    DeviceDescription::RunGuarded(L"CCommandInitializer::Initialize", L".\\DtmSpecific\\CommunicationInitializers", 2662,
                            [this] {
                                // Goes in table order, from command 163 to command 48. An
                                // exception from one row leaves the loop, so the rows after it are
                                // not declared.
                                for (const DeviceDescription::CommandRow& row : DeviceDescription::Commands())
                                    DeviceDescription::DeclareCommand(*m_commandAssembler, *m_commandSelector, row);
                            });
}
