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

// Takes two digits at a time, so "0102" gives the bytes 1 and 2. Text shorter than two digits
// gives an empty vector and an odd last digit is dropped. A pair that does not start with a number
// makes std::stoul throw, which ends the running test with a failure.
std::vector<uint8_t> HexBytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    // The bound is written as i + 1 < size because size() is unsigned: size() - 1 would wrap round
    // to a huge number for empty text.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Cuts each wide character down to one char. That loses nothing for the hexadecimal digits it is
// used on, but it would mangle text outside the char range.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A value of the online store, used both to prepare it and to check it. Only numbers are turned
// round against the wire: the device's 05060708 for AOutput is stored in parameter 15 as 08070605,
// while dates, tags and other texts keep their order, as with 010203 in parameter 34.
struct StoreValue {
    int32_t id;
    std::string image; // as the image holds it (numbers least significant byte first)
};
// A value of the simulated device, addressed by its variable name instead of a parameter id. Its
// bytes go into a reply in the order written here, except where several variables share one byte.
struct DeviceValue {
    std::string variable;
    std::string bytes; // as the device keeps it (numbers most significant byte first)
};

// One transaction: the store's values before (they build the request), the device's values before (they build
// the reply), the bytes on the wire, and the values in the online store afterwards. One row per command of the
// device's command table, in its order; every item of a row carries a value of its own, so that two items of one
// width exchanged (in the description or in the simulated device) change the bytes on the wire or the values
// stored.
struct ByteRow {
    // Also the key of the row: it must occur once in the table, it selects the rows for the frame
    // path, and it decides which extra device checks RunByteRow makes.
    uint32_t command;
    std::vector<StoreValue> store;
    std::vector<DeviceValue> device;
    // Request and reply are compared as text with what the bench recorded, so they need capital
    // hexadecimal digits without separators.
    std::string request;
    std::string reply;
    // Only the parameters listed here are checked. Command 148 shows why the order of items
    // matters: its bytes 0B and 0C both go to parameter 100, the later one wins, and the row
    // expects 0C.
    std::vector<StoreValue> after;
};

// Six bytes of tag and twelve of descriptor. They are constants because row 18 uses them for the
// store, the request, the reply and the result, and RunByteRow then looks for the same bytes in
// the device. With the three date bytes the request of command 18 is 21 bytes long.
const std::string kTag = "A1A2A3A4A5A6";
const std::string kDescriptor = "B1B2B3B4B5B6B7B8B9BABBBC";
// "Kavor-1", a NUL, " &&<>", bytes above 0x7F, NULs.
const std::string kLongTag = "4B61766F722D3120002026263C3E7F80FF000000000000000000000000000000";

// Some reply bytes are put together from several variables. In commands 0, 11 and 21
// hardware_revision 15 and physical_signaling_code 03 share a byte: 0x15 shifted left by 3 is
// 0xA8, plus 3 is 0xAB. In command 9 each slot ends with pressurePDQ 2, pressureLS 1 and
// pressureStatus 9, which make 0x80 + 0x10 + 0x09 = 0x99. Other bytes are fixed and belong to no
// variable, such as the leading FE of command 0 or the three FA of command 8.
const std::vector<ByteRow>& ByteRows()
{
    // Built once, on the first call, and kept until the program ends, so the references the tests
    // take to its rows stay valid.
    static const std::vector<ByteRow> rows = {
        {163, {}, {{"Mode_Value", "0102"}, {"Sub_Mode_Value", "0304"}, {"AOutput", "05060708"},
          {"error_status", "090A"}, {"error_bits", "0B0C"}, {"alarm_stat_hi", "0D"}, {"alarm_stat_lo", "0E"},
          {"alarm_stat_mid", "0F"}, {"Power_Cycle_Flag", "10"}, {"event_happened", "11"}, {"AOutput_Pct_FS", "12"},
          {"gas_value", "13141516"}},
         "", "0102030405060708090A0B0C0D0E0F10111213141516",
         {{39, "0201"}, {40, "0403"}, {15, "08070605"}, {58, "0A09"}, {59, "0C0B"}, {23, "0D"}, {24, "0E"},
          {25, "0F"}, {41, "10"}, {45, "11"}, {42, "12"}, {44, "16151413"}}},
        {164, {}, {{"unit_temperature", "0102"}, {"line_voltage", "03040506"}, {"beam_block_pct", "0708"}},
         "", "0102030405060708",
         {{60, "0201"}, {61, "06050403"}, {62, "0807"}}},
        {165, {}, {{"gas_id", "01"}, {"measured_units", "02"}, {"full_scale", "03040506"}, {"alarm_hi_level", "07"},
          {"alarm_hi_latched", "08"}, {"alarm_hi_DeEN", "09"}, {"alarm_lo_level", "0A"}, {"alarm_lo_latched", "0B"},
          {"alarm_lo_DeEN", "0C"}, {"alarm_mid_level", "0D"}, {"alarm_mid_latched", "0E"}, {"alarm_mid_DeEN", "0F"},
          {"alarm_delay", "10"}, {"sensitivity", "11"}, {"Cal_IO_Type", "12"}, {"config_flags", "1314"},
          {"units_on_line", "15"}, {"number_of_votes", "16"}, {"cal_level", "17"}, {"sensor_life", "18"},
          {"current_range", "19"}},
         "", "0102030405060708090A0B0C0D0E0F10111213141516171819",
         {{16, "01"}, {26, "02"}, {43, "06050403"}, {18, "07"}, {30, "08"}, {31, "09"}, {17, "0A"}, {28, "0B"},
          {29, "0C"}, {19, "0D"}, {32, "0E"}, {33, "0F"}, {46, "10"}, {27, "11"}, {22, "12"}, {48, "1413"},
          {49, "15"}, {50, "16"}, {47, "17"}, {52, "18"}, {51, "19"}}},
        {185, {{16, "01"}}, {}, "01", "01", {{16, "01"}}},
        {186, {{22, "01"}}, {}, "01", "01", {{22, "01"}}},
        {187, {{21, "01"}}, {}, "01", "01", {{21, "01"}}},
        {188, {}, {{"Solenoid", "01"}}, "", "01", {{21, "01"}}},
        {136, {{18, "01"}}, {}, "01", "01", {{18, "01"}}},
        {137, {{17, "01"}}, {}, "01", "01", {{17, "01"}}},
        {149, {{34, "010203"}, {35, "04"}, {36, "05"}, {37, "06"}}, {},
         "010203040506", "010203040506",
         {{34, "010203"}, {35, "04"}, {36, "05"}, {37, "06"}}},
        {150, {}, {{"real_time_clock_date", "010203"}, {"real_time_clock_hour", "04"}, {"real_time_clock_min", "05"},
          {"real_time_clock_second", "06"}},
         "", "010203040506",
         {{34, "010203"}, {35, "04"}, {36, "05"}, {37, "06"}}},
        {151, {{38, "04030201"}}, {}, "01020304", "01020304", {{38, "04030201"}}},
        {152, {}, {{"run_time_seconds", "01020304"}}, "", "01020304", {{38, "04030201"}}},
        {191, {}, {}, "", "", {}},
        {193, {}, {}, "", "", {}},
        {131, {}, {}, "", "", {}},
        {195, {}, {}, "", "", {}},
        {170, {{51, "01"}}, {}, "01", "01", {{51, "01"}}},
        {143, {}, {{"Wevent_Total", "0102"}, {"Aevent_Total", "0304"}, {"Fevent_Total", "0506"},
          {"Mevent_Total", "0708"}, {"Cevent_Total", "090A"}},
         "", "0102030405060708090A",
         {{53, "0201"}, {54, "0403"}, {55, "0605"}, {56, "0807"}, {57, "0A09"}}},
        {144, {}, {}, "", "", {}},
        {154, {{70, "01"}}, {}, "01", "01", {{70, "01"}}},
        {155, {}, {{"event_index", "01"}}, "", "01", {{70, "01"}}},
        {145, {}, {{"log_Wruntime", "01020304"}, {"log_Wdate", "050607"}, {"log_Whour", "08"}, {"log_Wmin", "09"},
          {"log_Wsec", "0A"}, {"dummy_4_bytes", "0B0C0D0E"}},
         "", "0102030405060708090A0B0C0D0E",
         {{64, "04030201"}, {65, "050607"}, {66, "08"}, {67, "09"}, {68, "0A"}, {69, "0E0D0C0B"}}},
        {146, {}, {{"log_Aruntime", "01020304"}, {"log_Adate", "050607"}, {"log_Ahour", "08"}, {"log_Amin", "09"},
          {"log_Asec", "0A"}, {"dummy_4_bytes", "0B0C0D0E"}},
         "", "0102030405060708090A0B0C0D0E",
         {{72, "04030201"}, {73, "050607"}, {74, "08"}, {75, "09"}, {76, "0A"}, {69, "0E0D0C0B"}}},
        {147, {}, {{"log_Fruntime", "01020304"}, {"log_Fdate", "050607"}, {"log_Fhour", "08"}, {"log_Fmin", "09"},
          {"log_Fsec", "0A"}, {"log_Fcause", "0B0C"}, {"log_Fcause2", "0D0E"}},
         "", "0102030405060708090A0B0C0D0E",
         {{78, "04030201"}, {79, "050607"}, {80, "08"}, {81, "09"}, {82, "0A"}, {83, "0C0B"}, {84, "0E0D"}}},
        {156, {}, {{"log_Cruntime", "01020304"}, {"log_Cdate", "050607"}, {"log_Chour", "08"}, {"log_Cmin", "09"},
          {"log_Csec", "0A"}, {"log_Creserved", "0B0C"}, {"log_Ccause", "0D0E"}},
         "", "0102030405060708090A0B0C0D0E",
         {{86, "04030201"}, {87, "050607"}, {88, "08"}, {89, "09"}, {90, "0A"}, {91, "0C0B"}, {92, "0E0D"}}},
        {148, {}, {{"log_Mruntime", "01020304"}, {"log_Mdate", "050607"}, {"log_Mhour", "08"}, {"log_Mmin", "09"},
          {"log_Msec", "0A"}, {"dummy_byte", "0B"}, {"dummy_byte_second", "0C"}, {"log_Mcause", "0D0E"}},
         "", "0102030405060708090A0B0C0D0E",
         {{94, "04030201"}, {95, "050607"}, {96, "08"}, {97, "09"}, {98, "0A"}, {100, "0C"}, {99, "0E0D"}}},
        {0, {}, {{"manufacturer_id", "3A"}, {"device_type", "9B"}, {"request_preambles", "02"},
          {"universal_revision", "03"}, {"transmitter_revision", "01"}, {"software_revision", "04"},
          {"hardware_revision", "15"}, {"physical_signaling_code", "03"}, {"device_flags", "05"},
          {"device_id", "060708"}, {"response_preambles", "09"}, {"max_num_device_variables", "0A"},
          {"config_change_counter", "0B0C"}, {"extended_fld_device_status", "0D"}},
         "", "FE3A9B02030104AB05060708090A0B0C0D",
         {{136, "3A"}, {135, "9B"}, {140, "02"}, {141, "03"}, {142, "01"}, {143, "04"}, {144, "15"}, {127, "03"},
          {130, "05"}, {145, "080706"}, {146, "09"}, {147, "0A"}, {148, "0C0B"}, {128, "0D"}}},
        {11, {{2, "020304050607"}}, {{"manufacturer_id", "3A"}, {"device_type", "9B"}, {"request_preambles", "08"},
          {"universal_revision", "09"}, {"transmitter_revision", "01"}, {"software_revision", "0A"},
          {"hardware_revision", "15"}, {"physical_signaling_code", "03"}, {"device_flags", "0B"},
          {"device_id", "0C0D0E"}, {"response_preambles", "0F"}, {"max_num_device_variables", "10"},
          {"config_change_counter", "1112"}, {"extended_fld_device_status", "13"}},
         "020304050607", "FE3A9B0809010AAB0B0C0D0E0F10111213",
         {{136, "3A"}, {135, "9B"}, {140, "08"}, {141, "09"}, {142, "01"}, {143, "0A"}, {144, "15"}, {127, "03"},
          {130, "0B"}, {145, "0E0D0C"}, {146, "0F"}, {147, "10"}, {148, "1211"}, {128, "13"}}},
        {21, {{149, "02030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021"}}, {{"manufacturer_id", "3A"},
          {"device_type", "9B"}, {"request_preambles", "22"}, {"universal_revision", "23"},
          {"transmitter_revision", "01"}, {"software_revision", "24"}, {"hardware_revision", "15"},
          {"physical_signaling_code", "03"}, {"device_flags", "25"}, {"device_id", "262728"},
          {"response_preambles", "29"}, {"max_num_device_variables", "2A"}, {"config_change_counter", "2B2C"},
          {"extended_fld_device_status", "2D"}},
         "02030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021", "FE3A9B22230124AB25262728292A2B2C2D",
         {{136, "3A"}, {135, "9B"}, {140, "22"}, {141, "23"}, {142, "01"}, {143, "24"}, {144, "15"}, {127, "03"},
          {130, "25"}, {145, "282726"}, {146, "29"}, {147, "2A"}, {148, "2C2B"}, {128, "2D"}}},
        {1, {}, {{"pressureUnits", "01"}, {"pressureValue", "02030405"}},
         "", "0102030405",
         {{5, "01"}, {4, "05040302"}}},
        {2, {}, {{"loopCurrent", "01020304"}, {"percentRange", "05060708"}},
         "", "0102030405060708",
         {{158, "04030201"}, {161, "08070605"}}},
        {3, {}, {{"loopCurrent", "01020304"}, {"pressureUnits", "05"}, {"pressureValue", "06070809"}},
         "", "010203040506070809",
         {{158, "04030201"}, {5, "05"}, {4, "09080706"}}},
        // The slots' codes 0, 1, 250, 2: only the first selects a device variable (46000 has one element).
        {9, {{150, "00"}, {151, "01"}, {152, "FA"}, {153, "02"}},
         {{"extended_fld_device_status", "0C"}, {"pressureClassification", "11"}, {"pressureUnits", "22"},
          {"pressureValue", "33445566"}, {"pressurePDQ", "02"}, {"pressureLS", "01"}, {"pressureStatus", "09"}},
         "0001FA02",
         "0C" "00112233445566" "99" "01112233445566" "99" "FA112233445566" "99" "02112233445566" "99",
         {{128, "0C"}, {150, "00"}, {151, "01"}, {152, "FA"}, {153, "02"}, {6, "11"}, {5, "22"}, {4, "66554433"},
          {7, "02"}, {8, "01"}, {9, "09"}}},
        {6, {{1, "01"}, {129, "02"}}, {}, "0102", "0102", {{1, "01"}, {129, "02"}}},
        {7, {}, {{"polling_address", "01"}, {"loop_current_mode", "02"}}, "", "0102", {{1, "01"}, {129, "02"}}},
        {8, {}, {{"pressureClassification", "01"}}, "", "01FAFAFA", {{6, "01"}}},
        {14, {}, {{"pressureSerialNumber", "010203"}, {"pressureUnits", "04"}, {"pressureUSL", "05060708"},
          {"pressureLSL", "090A0B0C"}, {"pressureMinimumSpan", "0D0E0F10"}},
         "", "0102030405060708090A0B0C0D0E0F10",
         {{14, "030201"}, {5, "04"}, {10, "08070605"}, {11, "0C0B0A09"}, {12, "100F0E0D"}}},
        {15, {}, {{"loop_alarm_code", "01"}, {"transfer_function", "02"}, {"pressureUnits", "03"},
          {"upperRange_value", "04050607"}, {"lowerRange_value", "08090A0B"}, {"pressureDampingValue", "0C0D0E0F"},
          {"write_protect", "10"}, {"private_label_distributor", "11"}, {"loop_flags", "12"}},
         "", "0102030405060708090A0B0C0D0E0F101112",
         {{159, "01"}, {162, "02"}, {5, "03"}, {163, "07060504"}, {164, "0B0A0908"}, {13, "0F0E0D0C"}, {126, "10"},
          {137, "11"}, {160, "12"}}},
        {12, {}, {{"message", "0102030405060708090A0B0C0D0E0F101112131415161718"}},
         "", "0102030405060708090A0B0C0D0E0F101112131415161718",
         {{154, "0102030405060708090A0B0C0D0E0F101112131415161718"}}},
        {17, {{154, "0102030405060708090A0B0C0D0E0F101112131415161718"}}, {},
         "0102030405060708090A0B0C0D0E0F101112131415161718", "0102030405060708090A0B0C0D0E0F101112131415161718",
         {{154, "0102030405060708090A0B0C0D0E0F101112131415161718"}}},
        {13, {}, {{"tag", "010203040506"}, {"descriptor", "0708090A0B0C0D0E0F101112"}, {"date", "131415"}},
         "", "0102030405060708090A0B0C0D0E0F101112131415",
         {{2, "010203040506"}, {155, "0708090A0B0C0D0E0F101112"}, {156, "131415"}}},
        {18, {{2, kTag}, {155, kDescriptor}, {156, "0E0C7E"}}, {}, (kTag + kDescriptor + "0E0C7E"),
         (kTag + kDescriptor + "0E0C7E"), {{2, kTag}, {155, kDescriptor}, {156, "0E0C7E"}}},
        {16, {}, {{"final_assembly_number", "010203"}}, "", "010203", {{157, "030201"}}},
        {19, {{157, "030201"}}, {}, "010203", "010203", {{157, "030201"}}},
        {20, {}, {{"longTag", kLongTag}}, "", kLongTag, {{149, kLongTag}}},
        {22, {{149, kLongTag}}, {}, kLongTag, kLongTag, {{149, kLongTag}}},
        {38, {}, {}, "", "", {}},
        {48, {}, {{"device_specific_status_0", "01"}, {"device_specific_status_1", "02"},
          {"device_specific_status_2", "03"}, {"device_specific_status_3", "04"}, {"device_specific_status_4", "05"},
          {"device_specific_status_5", "06"}, {"extended_fld_device_status", "07"}},
         "", "0102030405060700",
         {{165, "01"}, {166, "02"}, {167, "03"}, {168, "04"}, {169, "05"}, {170, "06"}, {128, "07"}}},

    };
    // A new row must also fit the number of rows, and the equality with the declared commands,
    // that the first test below insists on.
    return rows;
}

// Runs one row on a bench the caller supplies, so the same expected bytes serve both the direct
// path and the frame path. The bench should be fresh, because values left by an earlier command
// could satisfy the checks of a later one.
void RunByteRow(CKavorHart& bench, const ByteRow& row)
{
    // The same assertions run for every row, so the trace is what tells a reader of a failure
    // which command it belongs to.
    SCOPED_TRACE("command " + std::to_string(row.command));
    // Both sides must be filled before the command is executed: the request is built from the
    // store and the reply from the device during that one call.
    for (const StoreValue& value : row.store) SetRaw(bench.online, value.id, HexBytes(value.image));
    for (const DeviceValue& value : row.device) bench.device.Set(value.variable, HexBytes(value.bytes));
    // The second number of the identifier is 0 for every command in these tests; it is the one
    // shown after the slash in a message such as "Command 193/0".
    bench.service.ExecuteCommand(CCommandIdentifier(row.command, 0));
    // The recording holds the last exchange only, so these comparisons have to come before any
    // further command on the same bench.
    EXPECT_EQ(row.request, Narrow(bench.recording->lastRequest));
    EXPECT_EQ(row.reply, Narrow(bench.recording->lastReply));
    // The parameter id is added to a failure because one row may check more than twenty values.
    for (const StoreValue& value : row.after)
        EXPECT_EQ(value.image, Hex(ValueBytes(bench.online.GetPrimitiveParameter(value.id)))) << value.id;
    // What a write carried is now the device's.
    if (row.command == 18) {
        // A matching reply alone would not prove that the write took effect, so the device's own
        // variables are read back. They were not set by the row, whose device list is empty.
        EXPECT_EQ(HexBytes(kTag), bench.device.Get("tag"));
        EXPECT_EQ(HexBytes(kDescriptor), bench.device.Get("descriptor"));
    }
    // The long tag contains NUL bytes and bytes above 0x7F, so this also shows that the write is
    // not cut short at the first NUL.
    if (row.command == 22) { EXPECT_EQ(HexBytes(kLongTag), bench.device.Get("longTag")); }
    // The row sends the address 01 and the mode 02; of these two the device is asked only for the
    // address.
    if (row.command == 6) { EXPECT_EQ(std::vector<uint8_t>{1}, bench.device.Get("polling_address")); }
}

} // namespace

// Checks first that the table is complete and then runs it, so a command added to the description
// without a row here fails the test instead of going unnoticed.
TEST(KavorCommands, EveryRowsBytesOnTheWireAndInTheStore)
{
    // A row for each of the 49 commands the description declares.
    std::set<uint32_t> declared, rows;
    // Sets are used because the order of the two tables does not matter here. Only the numbers
    // have to agree.
    for (const DeviceDescription::CommandRow& row : DeviceDescription::Commands()) declared.insert(row.number);
    // insert reports false for a number already present, which catches a duplicate row; the
    // comparison of the two sets below could not see one.
    for (const ByteRow& row : ByteRows()) EXPECT_TRUE(rows.insert(row.command).second) << row.command;
    // The fixed number makes a command that is added to or removed from both tables at once a
    // deliberate change.
    EXPECT_EQ(49u, ByteRows().size());
    EXPECT_EQ(declared, rows);
    for (const ByteRow& row : ByteRows()) {
        // Every row needs its own bench. Commands 151 and 152, for instance, both leave 04030201
        // in parameter 38, so on a shared bench the read could pass on the value the write had
        // left there.
        CKavorHart bench;
        RunByteRow(bench, row);
        // Exactly one transaction: a repeated request, or a second one sent on the side, would
        // give the right values and still fail here.
        EXPECT_EQ(1u, bench.device.Transactions(row.command));
    }
    // Command 9's slot status byte 0xD5 and the values of its first slot.
    CKavorHart bench;
    // The three parts are chosen so that each has a bit pattern of its own: 3 in the top two bits
    // is 0xC0, 1 in the next two is 0x10 and 5 in the low four is 0x05, together 0xD5. A wrong
    // shift or mask changes at least one of the values read back below.
    bench.device.Set("pressurePDQ", {3});
    bench.device.Set("pressureLS", {1});
    bench.device.Set("pressureStatus", {5});
    bench.service.ExecuteCommand(CCommandIdentifier(9, 0));
    EXPECT_EQ("03", Hex(ValueBytes(bench.online.GetPrimitiveParameter(7))));
    EXPECT_EQ("01", Hex(ValueBytes(bench.online.GetPrimitiveParameter(8))));
    EXPECT_EQ("05", Hex(ValueBytes(bench.online.GetPrimitiveParameter(9))));
    // The classification and the value are not set by this test, so these two lines hold the bench
    // to its starting values. 0000803F is 1.0 as a float with the least significant byte first.
    EXPECT_EQ("41", Hex(ValueBytes(bench.online.GetPrimitiveParameter(6))));
    EXPECT_EQ("0000803F", Hex(ValueBytes(bench.online.GetPrimitiveParameter(4))));
}

// Repeats a few rows through the frame path with the same expected bytes. The choice covers a
// plain read, a long reply, the slots of command 9, a write and a command without any items.
TEST(KavorCommands, TheMainRowsOverTheFramePath)
{
    for (uint32_t command : {0u, 9u, 1u, 18u, 163u, 38u}) {
        // The row is looked up by its number. A number without a row would run nothing and pass,
        // so the numbers above have to stay among those in the table.
        for (const ByteRow& row : ByteRows()) {
            if (row.command != command) continue;
            CKavorHart bench(Path::Frame);
            RunByteRow(bench, row);
            // Asked only after the row has run, when its transaction is finished.
            EXPECT_TRUE(bench.frame->Balanced());
        }
    }
}

// ---- the parameter-to-command map ----

namespace {

// The read and write entries of each command, in declaration order, as the device's command description lists
// them; command 9's four slots each list 6, 5, 4, 7, 8, 9 (with the slot's code preset to 0).
struct MapRow {
    // Commands that have no entry in the map have no row here. These are the ones without items,
    // such as 38 and 191, and also 11 and 21, although their replies do store parameters.
    uint32_t command;
    // Repetitions are kept on purpose: parameter 100 stands twice in command 148 because two reply
    // bytes go to it, and the test compares the full sequence.
    std::vector<int32_t> reads;
    std::vector<int32_t> writes;
};

// The order of the rows is part of the expectation, because the first command that lists a
// parameter is the one used for it. Parameter 5 occurs in commands 1, 3, 9, 14 and 15; command 1
// comes first and is the one sent. Moving a row can therefore change the result of FirstCommands
// as well as break the comparison with the declared map.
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
    // emplace leaves an existing key alone, so the first command met stays. For reading, parameter
    // 6 gets command 9, which comes before command 8; with an assignment the last one would win.
    std::map<int32_t, uint32_t> first;
    for (const MapRow& row : MapRows())
        for (int32_t id : write ? row.writes : row.reads) first.emplace(id, row.command);
    // The result is sorted by parameter id, so the tests walk through it in that order and not in
    // the order of the commands.
    return first;
}

} // namespace

// Flattens both tables into pairs of parameter and command and compares them as sequences, so a
// missing, extra, exchanged or moved entry shows up.
TEST(KavorCommandMap, TheDeclaredMapIsTheDescriptionsOwn)
{
    std::vector<std::pair<int32_t, uint32_t>> reads, writes;
    std::vector<std::pair<int32_t, uint32_t>> declaredReads, declaredWrites;
    for (const MapRow& row : MapRows()) {
        for (int32_t id : row.reads) reads.push_back({id, row.command});
        for (int32_t id : row.writes) writes.push_back({id, row.command});
    }
    // Counts the entries that preset another parameter before the command is sent. Four slots of
    // command 9 with six items each give 24; the status parameter 128 of the same command has no
    // preset.
    size_t presets = 0;
    for (const DeviceDescription::CommandRow& row : DeviceDescription::Commands())
        for (const DeviceDescription::MapEntry& entry : DeviceDescription::MapEntriesOf(row)) {
            (entry.write ? declaredWrites : declaredReads).push_back({entry.parameterId, entry.command});
            // The comparison yields true or false, which adds 1 or 0.
            presets += entry.presetParameterId != 0;
        }
    EXPECT_EQ(reads, declaredReads);
    EXPECT_EQ(writes, declaredWrites);
    // The numbers follow from the table: 158 read entries hold 128 different parameters, since
    // command 9 alone repeats 21, while the 20 write entries name 20 different ones. They also
    // guard against both tables losing the same entry.
    EXPECT_EQ(158u, declaredReads.size());
    EXPECT_EQ(24u, presets);
    EXPECT_EQ(20u, declaredWrites.size());
    EXPECT_EQ(128u, FirstCommands(false).size());
    EXPECT_EQ(20u, FirstCommands(true).size());
}

// Goes from the map to real traffic: it reads or writes each mapped parameter and looks at the
// request the device received.
TEST(KavorCommandMap, ReadAndWriteSendTheFirstEntrysCommand)
{
    CKavorHart bench;
    // Any value other than 0 would do. Without it the 0 in the request could just as well be what
    // the store held before, and the preset would not be proved.
    SetRaw(bench.online, 150, {9}); // the read's preset sets it to 0
    for (const auto& entry : FirstCommands(false)) {
        // The count is taken before each read to prove that the read really went out and was not
        // answered by an earlier command that had already brought the parameter in.
        const size_t before = bench.device.TotalTransactions();
        bench.service.ReadParameter(entry.first);
        // An assertion that stops the test, because without a new transaction the last request
        // below would belong to an earlier parameter.
        ASSERT_EQ(before + 1, bench.device.TotalTransactions()) << entry.first;
        EXPECT_EQ(entry.second, bench.device.Requests().back().command) << entry.first;
        // Parameters 6 to 9 come this way. The first of the four codes is the preset; the other
        // three are what the store holds.
        if (entry.second == 9) {
            EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0}), bench.device.Requests().back().data) << entry.first;
            // The read has replaced the 9 by 0, so it is put back for the next parameter that goes
            // through command 9.
            SetRaw(bench.online, 150, {9});
        }
    }
    // For writes only the command number is checked, since the bytes of each write are covered by
    // the rows of the first table.
    for (const auto& entry : FirstCommands(true)) {
        bench.service.WriteParameter(entry.first, false);
        EXPECT_EQ(entry.second, bench.device.Requests().back().command) << entry.first;
    }
    // The other three codes of a read through command 9 are the store's current values.
    SetRaw(bench.online, 151, {0});
    SetRaw(bench.online, 152, {0});
    SetRaw(bench.online, 153, {0});
    // Parameter 150 still holds the 9 put back in the loop, so the first 0 comes from the preset
    // and the other three from the lines above.
    bench.service.ReadParameter(7);
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0}), bench.device.Requests().back().data);
}

TEST(KavorCommandMap, TheOptimizerAndParametersWithoutACommand)
{
    CKavorHart bench;
    // The order of these two calls matters. Asking for 5 selects command 1, whose entries are 5
    // and 4, so the second call has nothing left to do and returns false.
    EXPECT_TRUE(bench.Optimizer()->RegisterRead(5));
    EXPECT_FALSE(bench.Optimizer()->RegisterRead(4)); // command 1 brought it in as well

    CCommandSelector* selector = bench.service.GetCommandSelector();
    struct Case {
        // Parameters 150 and 153 are slot codes that only travel in the request of command 9 and
        // have no map entry at all. Parameters 5 and 19 can be read but no command writes them, so
        // the direction decides the outcome.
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
        // Throws catches the exception and keeps it in bench.error, which the next line reads; the
        // two have to stay together.
        EXPECT_TRUE(bench.Throws([&] { selector->GetCommandIdentifierForParameter(c.id, c.direction); })) << c.id;
        // The key is searched for and not compared, since the message may hold more text around
        // it.
        EXPECT_NE(std::wstring::npos, ToWString(bench.error.GetMessage()).find(c.key)) << c.id;
        bool logged = false;
        // The log is not emptied between the cases. That does no harm, because each expected text
        // contains its own parameter id and direction and cannot be matched by the entry of
        // another case. The text may stand in the message or in the details.
        for (const auto& entry : bench.scope.fake.entries)
            logged = logged || entry.message == c.log || entry.details == c.log;
        EXPECT_TRUE(logged) << c.id;
    }
}

// ---- response codes ----

TEST(KavorResponseCodes, EachCommandHasExactlyItsCodes)
{
    // Commands with the same codes share a group, so a change to one command alone means moving it
    // to a group of its own.
    struct Group {
        std::vector<uint32_t> commands;
        // Code, type and text key, in ascending order of the code. The order is needed because the
        // declared list is collected by counting upwards and the two vectors are compared element
        // by element. The same code can differ between commands: 16 has type 3 in command 186 and
        // type 4 in command 1.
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
            // The cast gives null both for a missing command and for one of another class, so the
            // assertion that follows must stop the test before the pointer is used.
            auto* command = dynamic_cast<CHARTCommand*>(bench.service.GetCommandAssembler()->GetCommand(number));
            ASSERT_NE(nullptr, command) << number;
            std::vector<std::tuple<uint32_t, uint32_t, std::wstring>> declared;
            // Asks for every value a byte can take, so a code declared in addition to the expected
            // ones is found too, not just a missing one.
            for (uint32_t code = 0; code < 256; ++code)
                if (CHARTResponseCode* definition = command->GetResponseCode(code)) {
                    declared.emplace_back(definition->GetCode(), definition->GetType(), definition->GetTextKey());
                    EXPECT_EQ(L"", definition->GetHelpKey());
                }
            EXPECT_EQ(group.codes, declared) << number;
            total += declared.size();
            // The simulated device declares the same codes.
            std::set<uint8_t> simulated;
            // The device keeps its codes as single bytes; the largest one in the groups is 36, so
            // the conversion loses nothing.
            for (const auto& code : group.codes) simulated.insert(static_cast<uint8_t>(std::get<0>(code)));
            // Keeps the simulated device in step with the description, without which it might
            // refuse or send codes the real table does not have. The device has no types or texts,
            // so only the numbers are compared.
            EXPECT_EQ(simulated, SimDevice::KavorTable().commands.at(number).codes) << number;
        }
    }
    // The totals make sure that the groups cover all 49 commands, with 144 codes between them; 18
    // of these come from the first group, where each command has only code 0.
    EXPECT_EQ(49u, commands);
    EXPECT_EQ(144u, total);
}

TEST(KavorResponseCodes, WhatTheUserIsShown)
{
    using SimDevice::Fault;
    using SimDevice::FaultKind;
    // The cases cover three outcomes. Codes of type 3 or 4 stop with an error box, codes of type 1
    // come with valid data and give an information box, and a code the command does not declare
    // gives a log entry and no box.
    struct Case {
        uint32_t command;
        uint32_t code;
        // True for the cases of code 8, where the reply still carries its data along with the
        // code.
        bool keepData;
        int32_t box; // 0: none
        const wchar_t* key;
        // Command 163 declares only code 0, so 16 is unknown to it, although the same code is
        // known to command 193.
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
        // Boxes and log entries pile up on a bench, so each case gets a new one; otherwise the
        // count of boxes below would include those of earlier cases.
        CKavorHart bench;
        // Only the frame of the message gets a text. The text of the code itself has none, so it
        // appears as its key behind "##", which lets the test see which key was used.
        bench.scope.fake.texts[L"HART_COMMUNICATION_SERVICE_RESPONSE_CODE_MESSAGE"] = L"Command %u/%u: code %d, %s";
        // The fault has to be in place before the command is sent, and it names the command it
        // applies to.
        bench.device.Inject(Fault{FaultKind::ResponseCode, c.code, 1, c.command, c.keepData});
        // Whether the call throws is left open here. The wrapper only keeps an exception from
        // ending the test before the boxes are looked at.
        bench.Throws([&] { bench.service.ExecuteCommand(CCommandIdentifier(c.command, 0)); });
        // Stops the test on a wrong count, because the lines below take the first box without
        // looking again.
        ASSERT_EQ(c.box ? 1u : 0u, bench.dialog.shown.size()) << c.command;
        // The case without a box has a null key, which must not reach the string built below.
        if (c.box) {
            EXPECT_EQ(c.box, bench.dialog.shown[0].type) << c.command;
            EXPECT_EQ(L"Command " + std::to_wstring(c.command) + L"/0: code " + std::to_wstring(c.code) + L", ##" +
                          c.key,
                      bench.dialog.shown[0].text);
        }
        // Checked in both directions: the declared codes must not leave this entry either.
        EXPECT_EQ(c.undefined, bench.scope.fake.Logged(L"Unknown response code received")) << c.command;
    }
}

// ---- command 9's slots, hostile replies, the configuration-changed reset ----

TEST(KavorCommands, CodesOtherThanZeroInTheSlotsOfCommandNine)
{
    // Parameter 150 is not set, because the read presets it to 0. The first slot therefore stays
    // valid while the other three carry codes that select no device variable.
    CKavorHart bench;
    SetRaw(bench.online, 151, {1});
    SetRaw(bench.online, 152, {250});
    SetRaw(bench.online, 153, {1});
    // The bytes 40 00 00 00 are 2.0 as a float with the most significant byte first, which differs
    // from the starting value of 1.0.
    bench.device.Set("pressureValue", {0x40, 0x00, 0x00, 0x00});
    EXPECT_FALSE(bench.Throws([&] { bench.service.ReadParameter(4); }));
    // Read 4 goes with command 1; the slots come with a read of the classification.
    EXPECT_FALSE(bench.Throws([&] { bench.service.ReadParameter(6); }));
    // Parameter 6 has command 9 as its first entry, so this request shows the preset 0 followed by
    // the three codes from the store.
    EXPECT_EQ(std::vector<uint8_t>({0, 1, 250, 1}), bench.device.Requests().back().data);
    // The other slots repeat the same items, yet the value of the first slot is the one that must
    // remain in parameter 4.
    EXPECT_EQ(2.0f, bench.online.GetPrimitiveParameter(4)->GetValueWrapper()->GetFloat(CValueWrapper::WholeValue));
    EXPECT_EQ("01", Hex(ValueBytes(bench.online.GetPrimitiveParameter(151))));
    // Three slots reach no parameter, but the user of the log should find one entry for them, not
    // one per slot or per item. The count covers both reads of this test.
    size_t warnings = 0;
    for (const auto& entry : bench.scope.fake.entries) warnings += entry.message == L"Reply item reaches no parameter";
    EXPECT_EQ(1u, warnings);
}

// Sends values no healthy device would report and then asks for the displayed text. The texts are
// thrown away: what they say is not laid down here, only that producing them does not fail.
TEST(KavorCommands, HostileRepliesAreStoredAsDeclaredAndShownWithoutACrash)
{
    const std::string nan = "7FC00000", infinity = "7F800000", minusInfinity = "FF800000";
    // FFFFFFFF is a NaN as well, with all bits set; the other three are a usual NaN and the two
    // infinities.
    for (const std::string& value : {std::string("FFFFFFFF"), nan, infinity, minusInfinity}) {
        CKavorHart bench;
        bench.device.Set("pressureValue", HexBytes(value));
        bench.device.Set("pressureUnits", {0xFF});
        bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
        EngineeringText(bench.online.GetPrimitiveParameter(4));
        EngineeringText(bench.online.GetPrimitiveParameter(5));
        const std::vector<uint8_t> wire = HexBytes(value);
        // Compares bytes and not numbers, because a NaN is not equal even to itself. The store
        // holds the bytes of the wire in reverse, so 7FC00000 is expected as 0000C07F.
        EXPECT_EQ(std::vector<uint8_t>(wire.rbegin(), wire.rend()), ValueBytes(bench.online.GetPrimitiveParameter(4)));
    }
    // One date has zero for every part and the other the largest byte. Neither is a real calendar
    // date, and both must be stored unchanged and in the order of the wire.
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
        // The comparison goes through hexadecimal text, so the NULs inside the long tag count and
        // do not end the comparison early.
        EXPECT_EQ(kLongTag, Hex(ValueBytes(bench.online.GetPrimitiveParameter(149))));
        EngineeringText(bench.online.GetPrimitiveParameter(149));
        // Every byte 0xFF in the replies of the reading commands.
        const SimDevice::DeviceTable table = SimDevice::KavorTable();
        for (const DeviceDescription::CommandRow& row : DeviceDescription::Commands()) {
            // Leaves out the commands that need request data, since nothing is prepared for them,
            // and the one kind of reply whose items are mapped through device variables.
            if (row.request.size() || row.map == DeviceDescription::MapRule::DeviceVariables) continue;
            // Fields without a variable are fixed bytes of the reply and cannot be set. The others
            // are filled to their exact width, so the reply keeps its declared length.
            for (const auto& field : table.commands.at(row.number).reply)
                if (!field.variable.empty()) bench.device.Set(field.variable, std::vector<uint8_t>(field.width, 0xFF));
            bench.service.ExecuteCommand(CCommandIdentifier(row.number, 0));
        }
        // Runs only after all the replies are in, on the same bench, so each text is made from
        // whatever the store has collected by then.
        for (int32_t id = 4; id <= 170; ++id) EngineeringText(bench.online.GetPrimitiveParameter(id));
    }
}

// The simulated device starts with texts a user can read: the DTM shows them as they are after an upload.
TEST(KavorCommands, TheSimulatedDeviceStartsWithReadableTexts)
{
    // Nothing is set on the bench, so the texts are those the simulated device starts with.
    // Command 13 brings the tag and the descriptor, command 12 the message.
    CKavorHart bench;
    bench.service.ExecuteCommand(CCommandIdentifier(13, 0));
    bench.service.ExecuteCommand(CCommandIdentifier(12, 0));
    // The tag has six bytes, room for eight packed characters, so the five letters expected here
    // also show that the padding is not displayed.
    EXPECT_EQ(L"KAVOR", EngineeringText(bench.online.GetPrimitiveParameter(2)));
    EXPECT_EQ(L"GAS DETECTOR", EngineeringText(bench.online.GetPrimitiveParameter(155)));
    EXPECT_EQ(L"KAVOR GAS DETECTOR", EngineeringText(bench.online.GetPrimitiveParameter(154)));
}

// The device status comes with a reply and is not an item of any command, so the test needs an
// ordinary read to bring it in before and after the reset.
TEST(KavorCommands, ResettingTheConfigurationChangedFlag)
{
    CKavorHart bench;
    // 0x40 is the bit of the device status that reports a changed configuration.
    bench.device.SetDeviceStatus(0x40);
    bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
    EXPECT_EQ("40", Hex(ValueBytes(bench.online.GetPrimitiveParameter(0))));
    bench.service.ExecuteCommand(CCommandIdentifier(38, 0));
    // The read is repeated because the store learns of the cleared bit only from a reply sent
    // after the reset.
    bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
    EXPECT_EQ("00", Hex(ValueBytes(bench.online.GetPrimitiveParameter(0))));
}
