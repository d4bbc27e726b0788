// The device's HART commands against the simulated device playing Kavor: the bytes of every request and reply,
// the values stored afterwards, the parameter-to-command map, the response codes and what the user sees of
// them, command 9's slots, hostile replies and the configuration-changed reset.
#include "KavorHartBench.h"

#include "DeviceDescription/DeviceIdentity.h"

#include "DeviceModel/hart/CommandSelector.h"
#include "foundation/Conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <map>

using namespace DescriptionTest;

namespace {

std::vector<uint8_t> HexBytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct StoreValue {
    int32_t id;
    std::string image; // as the image holds it (numbers least significant byte first)
};
struct DeviceValue {
    std::string variable;
    std::string bytes; // as the device keeps it (numbers most significant byte first)
};

// One transaction: the store's values before (they build the request), the device's values before (they build
// the reply), the bytes on the wire, and the values in the online store afterwards.
struct ByteRow {
    uint32_t command;
    std::vector<StoreValue> store;
    std::vector<DeviceValue> device;
    std::string request;
    std::string reply;
    std::vector<StoreValue> after;
};

const std::string kTag = "A1A2A3A4A5A6";
const std::string kDescriptor = "B1B2B3B4B5B6B7B8B9BABBBC";
// "Kavor-1", a NUL, " &&<>", bytes above 0x7F, NULs.
const std::string kLongTag = "4B61766F722D3120002026263C3E7F80FF000000000000000000000000000000";

const std::vector<ByteRow>& ByteRows()
{
    static const std::vector<ByteRow> rows = {
        {0, {}, {{"hardware_revision", "09"}, {"physical_signaling_code", "02"}}, "",
         "FE3A9B050701024A0012345605010007" "00",
         {{136, "3A"}, {135, "9B"}, {140, "05"}, {141, "07"}, {142, "01"}, {143, "02"}, {144, "09"}, {127, "02"},
          {145, "563412"}, {146, "05"}, {147, "01"}, {148, "0700"}, {128, "00"}}},
        {9, {{150, "00"}, {151, "00"}, {152, "00"}, {153, "00"}},
         {{"pressurePDQ", "03"}, {"pressureLS", "01"}, {"pressureStatus", "05"}}, "00000000",
         "00" "0041073F800000D5" "0041073F800000D5" "0041073F800000D5" "0041073F800000D5",
         {}},
        {1, {}, {{"pressureValue", "3F800000"}, {"pressureUnits", "07"}}, "", "073F800000",
         {{5, "07"}, {4, "0000803F"}}},
        {148, {}, {{"log_Mdate", "05067D"}, {"dummy_byte", "11"}, {"dummy_byte_second", "22"}, {"log_Mcause", "0004"}},
         "", "00000000" "05067D" "000000" "11" "22" "0004", {{95, "05067D"}, {100, "22"}, {99, "0400"}}},
        {8, {}, {{"pressureClassification", "41"}}, "", "41FAFAFA", {{6, "41"}}},
        {18, {{2, kTag}, {155, kDescriptor}, {156, "0E0C7E"}}, {}, (kTag + kDescriptor + "0E0C7E"),
         (kTag + kDescriptor + "0E0C7E"), {{2, kTag}, {155, kDescriptor}, {156, "0E0C7E"}}},
        {20, {}, {{"longTag", kLongTag}}, "", kLongTag, {{149, kLongTag}}},
        {22, {{149, kLongTag}}, {}, kLongTag, kLongTag, {{149, kLongTag}}},
        {6, {{1, "05"}, {129, "01"}}, {}, "0501", "0501", {{1, "05"}, {129, "01"}}},
        {163, {}, {{"Mode_Value", "0402"}, {"AOutput", "41A00000"}, {"error_status", "8000"}, {"alarm_stat_mid", "02"},
                   {"AOutput_Pct_FS", "FF"}, {"gas_value", "0000012C"}},
         "", "0402" "0001" "41A00000" "8000" "0000" "00" "00" "02" "00" "00" "FF" "0000012C",
         {{39, "0204"}, {15, "0000A041"}, {58, "0080"}, {25, "02"}, {42, "FF"}, {44, "2C010000"}}},
        {165, {}, {{"gas_id", "03"}, {"full_scale", "00000064"}, {"config_flags", "1234"}, {"current_range", "01"}},
         "", "03" "00" "00000064" "000000000000000000000000" "1234" "0000000001",
         {{16, "03"}, {43, "64000000"}, {48, "3412"}, {51, "01"}}},
        {131, {}, {}, "", "", {}},
        {144, {}, {}, "", "", {}},
        {191, {}, {}, "", "", {}},
        {193, {}, {}, "", "", {}},
        {195, {}, {}, "", "", {}},
        {38, {}, {}, "", "", {}},
    };
    return rows;
}

void RunByteRow(CKavorHart& bench, const ByteRow& row)
{
    SCOPED_TRACE("command " + std::to_string(row.command));
    for (const StoreValue& value : row.store) SetRaw(bench.online, value.id, HexBytes(value.image));
    for (const DeviceValue& value : row.device) bench.device.Set(value.variable, HexBytes(value.bytes));
    bench.service.ExecuteCommand(CCommandIdentifier(row.command, 0));
    EXPECT_EQ(row.request, Narrow(bench.recording->lastRequest));
    EXPECT_EQ(row.reply, Narrow(bench.recording->lastReply));
    for (const StoreValue& value : row.after)
        EXPECT_EQ(value.image, Hex(ValueBytes(bench.online.GetPrimitiveParameter(value.id)))) << value.id;
    // What a write carried is now the device's.
    if (row.command == 18) {
        EXPECT_EQ(HexBytes(kTag), bench.device.Get("tag"));
        EXPECT_EQ(HexBytes(kDescriptor), bench.device.Get("descriptor"));
    }
    if (row.command == 22) EXPECT_EQ(HexBytes(kLongTag), bench.device.Get("longTag"));
    if (row.command == 6) EXPECT_EQ(std::vector<uint8_t>{5}, bench.device.Get("polling_address"));
}

} // namespace

TEST(KavorCommands, EveryRowsBytesOnTheWireAndInTheStore)
{
    for (const ByteRow& row : ByteRows()) {
        CKavorHart bench;
        RunByteRow(bench, row);
        EXPECT_EQ(1u, bench.device.Transactions(row.command));
    }
    // Command 9's slot status byte 0xD5 and the values of its first slot.
    CKavorHart bench;
    bench.device.Set("pressurePDQ", {3});
    bench.device.Set("pressureLS", {1});
    bench.device.Set("pressureStatus", {5});
    bench.service.ExecuteCommand(CCommandIdentifier(9, 0));
    EXPECT_EQ("03", Hex(ValueBytes(bench.online.GetPrimitiveParameter(7))));
    EXPECT_EQ("01", Hex(ValueBytes(bench.online.GetPrimitiveParameter(8))));
    EXPECT_EQ("05", Hex(ValueBytes(bench.online.GetPrimitiveParameter(9))));
    EXPECT_EQ("41", Hex(ValueBytes(bench.online.GetPrimitiveParameter(6))));
    EXPECT_EQ("0000803F", Hex(ValueBytes(bench.online.GetPrimitiveParameter(4))));
}

TEST(KavorCommands, TheMainRowsOverTheFramePath)
{
    for (uint32_t command : {0u, 9u, 1u, 18u, 163u, 38u}) {
        for (const ByteRow& row : ByteRows()) {
            if (row.command != command) continue;
            CKavorHart bench(Path::Frame);
            RunByteRow(bench, row);
            EXPECT_TRUE(bench.frame->Balanced());
        }
    }
}

// ---- the parameter-to-command map ----

namespace {

// The read and write entries of each command, in declaration order, as the device's command description lists
// them; command 9's four slots each list 6, 5, 4, 7, 8, 9 (with the slot's code preset to 0).
struct MapRow {
    uint32_t command;
    std::vector<int32_t> reads;
    std::vector<int32_t> writes;
};

const std::vector<MapRow>& MapRows()
{
    static const std::vector<MapRow> rows = {
        {163, {39, 40, 15, 58, 59, 23, 24, 25, 41, 45, 42, 44}, {}},
        {164, {60, 61, 62}, {}},
        {165, {16, 26, 43, 18, 30, 31, 17, 28, 29, 19, 32, 33, 46, 27, 22, 48, 49, 50, 47, 52, 51}, {}},
        {185, {}, {16}}, {186, {}, {22}}, {187, {}, {21}}, {188, {21}, {}}, {136, {}, {18}}, {137, {}, {17}},
        {149, {}, {34, 35, 36, 37}}, {150, {34, 35, 36, 37}, {}}, {151, {}, {38}}, {152, {38}, {}}, {170, {}, {51}},
        {143, {53, 54, 55, 56, 57}, {}}, {154, {}, {70}}, {155, {70}, {}},
        {145, {64, 65, 66, 67, 68, 69}, {}}, {146, {72, 73, 74, 75, 76, 69}, {}},
        {147, {78, 79, 80, 81, 82, 83, 84}, {}}, {156, {86, 87, 88, 89, 90, 91, 92}, {}},
        {148, {94, 95, 96, 97, 98, 100, 100, 99}, {}},
        {0, {136, 135, 140, 141, 142, 143, 144, 127, 130, 145, 146, 147, 148, 128}, {}},
        {1, {5, 4}, {}}, {2, {158, 161}, {}}, {3, {158, 5, 4}, {}},
        {9, {128, 6, 5, 4, 7, 8, 9, 6, 5, 4, 7, 8, 9, 6, 5, 4, 7, 8, 9, 6, 5, 4, 7, 8, 9}, {}},
        {6, {}, {1, 129}}, {7, {1, 129}, {}}, {8, {6}, {}}, {14, {14, 5, 10, 11, 12}, {}},
        {15, {159, 162, 5, 163, 164, 13, 126, 137, 160}, {}}, {12, {154}, {}}, {17, {}, {154}},
        {13, {2, 155, 156}, {}}, {18, {}, {2, 155, 156}}, {16, {157}, {}}, {19, {}, {157}}, {20, {149}, {}},
        {22, {}, {149}}, {48, {165, 166, 167, 168, 169, 170, 128}, {}},
    };
    return rows;
}

// The command each parameter is read or written with: the first of its list.
std::map<int32_t, uint32_t> FirstCommands(bool write)
{
    std::map<int32_t, uint32_t> first;
    for (const MapRow& row : MapRows())
        for (int32_t id : write ? row.writes : row.reads) first.emplace(id, row.command);
    return first;
}

} // namespace

TEST(KavorCommandMap, TheDeclaredMapIsTheDescriptionsOwn)
{
    std::vector<std::pair<int32_t, uint32_t>> reads, writes;
    std::vector<std::pair<int32_t, uint32_t>> declaredReads, declaredWrites;
    for (const MapRow& row : MapRows()) {
        for (int32_t id : row.reads) reads.push_back({id, row.command});
        for (int32_t id : row.writes) writes.push_back({id, row.command});
    }
    size_t presets = 0;
    for (const DeviceDescription::CommandRow& row : DeviceDescription::Commands())
        for (const DeviceDescription::MapEntry& entry : DeviceDescription::MapEntriesOf(row)) {
            (entry.write ? declaredWrites : declaredReads).push_back({entry.parameterId, entry.command});
            presets += entry.presetParameterId != 0;
        }
    EXPECT_EQ(reads, declaredReads);
    EXPECT_EQ(writes, declaredWrites);
    EXPECT_EQ(158u, declaredReads.size());
    EXPECT_EQ(24u, presets);
    EXPECT_EQ(20u, declaredWrites.size());
    EXPECT_EQ(128u, FirstCommands(false).size());
    EXPECT_EQ(20u, FirstCommands(true).size());
}

TEST(KavorCommandMap, ReadAndWriteSendTheFirstEntrysCommand)
{
    CKavorHart bench;
    SetRaw(bench.online, 150, {9}); // the read's preset sets it to 0
    for (const auto& entry : FirstCommands(false)) {
        const size_t before = bench.device.TotalTransactions();
        bench.service.ReadParameter(entry.first);
        ASSERT_EQ(before + 1, bench.device.TotalTransactions()) << entry.first;
        EXPECT_EQ(entry.second, bench.device.Requests().back().command) << entry.first;
        if (entry.second == 9) {
            EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0}), bench.device.Requests().back().data) << entry.first;
            SetRaw(bench.online, 150, {9});
        }
    }
    for (const auto& entry : FirstCommands(true)) {
        bench.service.WriteParameter(entry.first, false);
        EXPECT_EQ(entry.second, bench.device.Requests().back().command) << entry.first;
    }
    // The other three codes of a read through command 9 are the store's current values.
    SetRaw(bench.online, 151, {0});
    SetRaw(bench.online, 152, {0});
    SetRaw(bench.online, 153, {0});
    bench.service.ReadParameter(7);
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0}), bench.device.Requests().back().data);
}

TEST(KavorCommandMap, TheOptimizerAndParametersWithoutACommand)
{
    CKavorHart bench;
    EXPECT_TRUE(bench.Optimizer()->RegisterRead(5));
    EXPECT_FALSE(bench.Optimizer()->RegisterRead(4)); // command 1 brought it in as well

    CCommandSelector* selector = bench.service.GetCommandSelector();
    struct Case {
        int32_t id;
        int32_t direction;
        const wchar_t* log;
        const wchar_t* key;
    } cases[] = {
        {150, DirectionRead, L"No command to read parameter with ID 150", L"COMMAND_SELECTOR_NO_COMMAND_READ"},
        {153, DirectionRead, L"No command to read parameter with ID 153", L"COMMAND_SELECTOR_NO_COMMAND_READ"},
        {5, DirectionWrite, L"No command to write parameter with ID 5", L"COMMAND_SELECTOR_NO_COMMAND_WRITE"},
        {19, DirectionWrite, L"No command to write parameter with ID 19", L"COMMAND_SELECTOR_NO_COMMAND_WRITE"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(bench.Throws([&] { selector->GetCommandIdentifierForParameter(c.id, c.direction); })) << c.id;
        EXPECT_NE(std::wstring::npos, ToWString(bench.error.GetMessage()).find(c.key)) << c.id;
        bool logged = false;
        for (const auto& entry : bench.scope.fake.entries)
            logged = logged || entry.message == c.log || entry.details == c.log;
        EXPECT_TRUE(logged) << c.id;
    }
}

// ---- response codes ----

TEST(KavorResponseCodes, EachCommandHasExactlyItsCodes)
{
    struct Group {
        std::vector<uint32_t> commands;
        std::vector<std::tuple<uint32_t, uint32_t, std::wstring>> codes;
    };
    const std::wstring ok = L"no_command_specific_errors";
    const std::vector<Group> groups = {
        {{163, 164, 165, 188, 150, 152, 143, 144, 154, 155, 145, 146, 147, 156, 148, 0, 11, 21}, {{0, 0, ok}}},
        {{185}, {{0, 0, ok}, {3, 3, L"passed_parameter_too_large"}, {5, 3, L"too_few_data_bytes_recieved"}}},
        {{186},
         {{0, 0, ok}, {3, 3, L"passed_parameter_too_large"}, {5, 3, L"too_few_data_bytes_recieved"},
          {16, 3, L"access_restricted"}, {32, 3, L"busy"}}},
        {{187},
         {{0, 0, ok}, {3, 3, L"passed_parameter_too_large"}, {4, 3, L"passed_parameter_too_small"},
          {5, 3, L"too_few_data_bytes_recieved"}, {16, 3, L"access_restricted"}}},
        {{136, 137, 149, 151, 170},
         {{0, 0, ok}, {3, 3, L"passed_parameter_too_large"}, {5, 3, L"too_few_data_bytes_recieved"}, {32, 3, L"busy"}}},
        {{191}, {{0, 0, ok}, {32, 3, L"busy"}}},
        {{193, 131, 195}, {{0, 0, ok}, {16, 3, L"access_restricted"}}},
        {{1, 2, 3},
         {{0, 0, ok}, {6, 6, L"xmtr_specific_command_error"}, {8, 1, L"update_failure"},
          {16, 4, L"access_restricted"}}},
        {{9},
         {{0, 0, ok}, {2, 3, L"invalid_selection"}, {5, 3, L"too_few_data_bytes_recieved"},
          {6, 6, L"xmtr_specific_command_error"}, {8, 1, L"update_failure"}, {16, 4, L"access_restricted"}}},
        {{6},
         {{0, 0, ok}, {2, 3, L"invalid_poll_address_selection"}, {5, 3, L"too_few_data_bytes_recieved"},
          {6, 6, L"xmtr_specific_command_error"}, {7, 4, L"in_write_protect_mode"}, {12, 4, L"invalid_mode_selection"},
          {16, 4, L"access_restricted"}, {32, 4, L"busy"}}},
        {{7, 8}, {{0, 0, ok}, {16, 4, L"access_restricted"}}},
        {{14, 15, 12, 13, 16, 20}, {{0, 0, ok}, {16, 4, L"access_restricted"}, {32, 4, L"busy"}}},
        {{17, 19},
         {{0, 0, ok}, {5, 3, L"too_few_data_bytes_recieved"}, {6, 6, L"xmtr_specific_command_error"},
          {7, 4, L"in_write_protect_mode"}, {16, 4, L"access_restricted"}, {32, 4, L"busy"}}},
        {{18},
         {{0, 0, ok}, {5, 3, L"too_few_data_bytes_recieved"}, {6, 6, L"xmtr_specific_command_error"},
          {7, 4, L"in_write_protect_mode"}, {9, 3, L"invalid_date_code_detected"}, {16, 4, L"access_restricted"},
          {32, 4, L"busy"}}},
        {{22},
         {{0, 0, ok}, {5, 3, L"too_few_data_bytes_recieved"}, {6, 6, L"xmtr_specific_command_error"},
          {7, 4, L"in_write_protect_mode"}, {16, 4, L"access_restricted"}, {32, 4, L"busy"},
          {33, 4, L"delayed_response_initiated"}, {34, 4, L"delayed_response_running"},
          {35, 4, L"delayed_response_dead"}, {36, 4, L"delayed_response_conflict"}}},
        {{38},
         {{0, 0, ok}, {6, 6, L"xmtr_specific_command_error"}, {7, 4, L"in_write_protect_mode"},
          {16, 4, L"access_restricted"}}},
        {{48},
         {{0, 0, ok}, {6, 6, L"xmtr_specific_command_error"}, {8, 1, L"update_in_progress"},
          {16, 4, L"access_restricted"}}},
    };
    CKavorHart bench;
    size_t total = 0, commands = 0;
    for (const Group& group : groups) {
        for (uint32_t number : group.commands) {
            ++commands;
            auto* command = dynamic_cast<CHARTCommand*>(bench.service.GetCommandAssembler()->GetCommand(number));
            ASSERT_NE(nullptr, command) << number;
            std::vector<std::tuple<uint32_t, uint32_t, std::wstring>> declared;
            for (uint32_t code = 0; code < 256; ++code)
                if (CHARTResponseCode* definition = command->GetResponseCode(code)) {
                    declared.emplace_back(definition->GetCode(), definition->GetType(), definition->GetTextKey());
                    EXPECT_EQ(L"", definition->GetHelpKey());
                }
            EXPECT_EQ(group.codes, declared) << number;
            total += declared.size();
            // The simulated device declares the same codes.
            std::set<uint8_t> simulated;
            for (const auto& code : group.codes) simulated.insert(static_cast<uint8_t>(std::get<0>(code)));
            EXPECT_EQ(simulated, SimDevice::KavorTable().commands.at(number).codes) << number;
        }
    }
    EXPECT_EQ(49u, commands);
    EXPECT_EQ(144u, total);
}

TEST(KavorResponseCodes, WhatTheUserIsShown)
{
    using SimDevice::Fault;
    using SimDevice::FaultKind;
    struct Case {
        uint32_t command;
        uint32_t code;
        bool keepData;
        int32_t box; // 0: none
        const wchar_t* key;
        bool undefined;
    } cases[] = {
        {193, 16, false, MessageStop, L"access_restricted", false},
        {14, 16, false, MessageStop, L"access_restricted", false},
        {1, 8, true, MessageInformation, L"update_failure", false},
        {2, 8, true, MessageInformation, L"update_failure", false},
        {3, 8, true, MessageInformation, L"update_failure", false},
        {9, 8, true, MessageInformation, L"update_failure", false},
        {48, 8, true, MessageInformation, L"update_in_progress", false},
        {163, 16, false, 0, nullptr, true},
    };
    for (const Case& c : cases) {
        CKavorHart bench;
        bench.scope.fake.texts[L"HART_COMMUNICATION_SERVICE_RESPONSE_CODE_MESSAGE"] = L"Command %u/%u: code %d, %s";
        bench.device.Inject(Fault{FaultKind::ResponseCode, c.code, 1, c.command, c.keepData});
        bench.Throws([&] { bench.service.ExecuteCommand(CCommandIdentifier(c.command, 0)); });
        ASSERT_EQ(c.box ? 1u : 0u, bench.dialog.shown.size()) << c.command;
        if (c.box) {
            EXPECT_EQ(c.box, bench.dialog.shown[0].type) << c.command;
            EXPECT_EQ(L"Command " + std::to_wstring(c.command) + L"/0: code " + std::to_wstring(c.code) + L", ##" +
                          c.key,
                      bench.dialog.shown[0].text);
        }
        EXPECT_EQ(c.undefined, bench.scope.fake.Logged(L"Unknown response code received")) << c.command;
    }
}

// ---- command 9's slots, hostile replies, the configuration-changed reset ----

TEST(KavorCommands, CodesOtherThanZeroInTheSlotsOfCommandNine)
{
    CKavorHart bench;
    SetRaw(bench.online, 151, {1});
    SetRaw(bench.online, 152, {250});
    SetRaw(bench.online, 153, {1});
    bench.device.Set("pressureValue", {0x40, 0x00, 0x00, 0x00});
    EXPECT_FALSE(bench.Throws([&] { bench.service.ReadParameter(4); }));
    // Read 4 goes with command 1; the slots come with a read of the classification.
    EXPECT_FALSE(bench.Throws([&] { bench.service.ReadParameter(6); }));
    EXPECT_EQ(std::vector<uint8_t>({0, 1, 250, 1}), bench.device.Requests().back().data);
    EXPECT_EQ(2.0f, bench.online.GetPrimitiveParameter(4)->GetValueWrapper()->GetFloat(CValueWrapper::WholeValue));
    EXPECT_EQ("01", Hex(ValueBytes(bench.online.GetPrimitiveParameter(151))));
    size_t warnings = 0;
    for (const auto& entry : bench.scope.fake.entries) warnings += entry.message == L"Reply item reaches no parameter";
    EXPECT_EQ(1u, warnings);
}

TEST(KavorCommands, HostileRepliesAreStoredAsDeclaredAndShownWithoutACrash)
{
    const std::string nan = "7FC00000", infinity = "7F800000", minusInfinity = "FF800000";
    for (const std::string& value : {std::string("FFFFFFFF"), nan, infinity, minusInfinity}) {
        CKavorHart bench;
        bench.device.Set("pressureValue", HexBytes(value));
        bench.device.Set("pressureUnits", {0xFF});
        bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
        EngineeringText(bench.online.GetPrimitiveParameter(4));
        EngineeringText(bench.online.GetPrimitiveParameter(5));
        const std::vector<uint8_t> wire = HexBytes(value);
        EXPECT_EQ(std::vector<uint8_t>(wire.rbegin(), wire.rend()), ValueBytes(bench.online.GetPrimitiveParameter(4)));
    }
    for (const char* date : {"000000", "FFFFFF"}) {
        CKavorHart bench;
        bench.device.Set("date", HexBytes(date));
        bench.service.ExecuteCommand(CCommandIdentifier(13, 0));
        EXPECT_EQ(date, Hex(ValueBytes(bench.online.GetPrimitiveParameter(156))));
        EngineeringText(bench.online.GetPrimitiveParameter(156));
    }
    {
        CKavorHart bench;
        bench.device.Set("longTag", HexBytes(kLongTag));
        bench.service.ExecuteCommand(CCommandIdentifier(20, 0));
        EXPECT_EQ(kLongTag, Hex(ValueBytes(bench.online.GetPrimitiveParameter(149))));
        EngineeringText(bench.online.GetPrimitiveParameter(149));
        // Every byte 0xFF in the replies of the reading commands.
        const SimDevice::DeviceTable table = SimDevice::KavorTable();
        for (const DeviceDescription::CommandRow& row : DeviceDescription::Commands()) {
            if (row.request.size() || row.map == DeviceDescription::MapRule::DeviceVariables) continue;
            for (const auto& field : table.commands.at(row.number).reply)
                if (!field.variable.empty()) bench.device.Set(field.variable, std::vector<uint8_t>(field.width, 0xFF));
            bench.service.ExecuteCommand(CCommandIdentifier(row.number, 0));
        }
        for (int32_t id = 4; id <= 170; ++id) EngineeringText(bench.online.GetPrimitiveParameter(id));
    }
}

TEST(KavorCommands, ResettingTheConfigurationChangedFlag)
{
    CKavorHart bench;
    bench.device.SetDeviceStatus(0x40);
    bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
    EXPECT_EQ("40", Hex(ValueBytes(bench.online.GetPrimitiveParameter(0))));
    bench.service.ExecuteCommand(CCommandIdentifier(38, 0));
    bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
    EXPECT_EQ("00", Hex(ValueBytes(bench.online.GetPrimitiveParameter(0))));
}
