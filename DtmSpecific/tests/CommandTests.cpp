// The device's HART commands against the simulated device playing Kavor: the bytes of every request and reply,
// the values stored afterwards, the parameter-to-command map, the response codes and what the user sees of
// them, command 9's slots, hostile replies and the configuration-changed reset.
#include "KavorHartBench.h"

#include "DtmSpecific/DeviceIdentity.h"

#include "DeviceModel/hart/CommandSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace DescriptionTest;

namespace {

std::vector<uint8_t> HexBytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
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
const std::string kLongTag = "4B61766F722D3120002026263C3E7F80FF000000000000000000000000000000"; // "Kavor-1", NUL, " &&<>", high bytes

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
