// The Kavor gas detector's HART commands as the simulated device answers them: the widths, byte order, masks and
// constants of every request and reply, the response codes each command declares, and starting values for the
// variables. Written from the device's command description on its own, apart from the DTM's description, so
// that a slip in one of the two shows as a difference; only the identity comes from the shared header.
#include "SimulatedHartDevice.h"

#include "DeviceDescription/DeviceIdentity.h"

namespace SimDevice {

namespace {
// Dates, packed texts, the long tag and command 9's codes travel in the byte order in which the
// variable holds them.
constexpr ByteOrder kStored = ByteOrder::AsStored;

// A request field the device reads but keeps nothing of (the identity commands select by tag).
Field ReadOnly(Field field)
{
    // ApplyRequest still counts the field's width and steps over its bytes; it just skips the
    // write to the variable. Stored, the tag in a request of command 11 would rename the device
    // for the replies of command 13.
    field.store = false;
    return field;
}

// A text as the device keeps it in packed ASCII: four 6-bit codes (each character's low six bits) in three bytes,
// blanks behind the text up to the field's width in characters.
std::vector<uint8_t> Packed(std::string text, size_t characters)
{
    // A text longer than the field is cut here, a shorter one gets its blanks. The width has to be
    // a multiple of four: the loop below takes whole groups, so characters left over at the end
    // would be dropped.
    text.resize(characters, ' ');
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 4 <= text.size(); i += 4) {
        uint32_t group = 0;
        // The first character ends up in the highest six bits. "KAVO" gives the codes 0B, 01, 16
        // and 0F, joined to 0x2C158F and stored as 2C 15 8F. The mask keeps digits and capitals
        // apart, but a small letter would turn into another character: 'k' (0x6B) gives 2B, the
        // code of '+'.
        for (size_t k = 0; k < 4; ++k) group = (group << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        bytes.push_back(static_cast<uint8_t>(group >> 16));
        bytes.push_back(static_cast<uint8_t>(group >> 8));
        bytes.push_back(static_cast<uint8_t>(group));
    }
    return bytes;
}
} // namespace

// Builds the table in four steps whose order matters: the layouts, the response codes, late
// changes to single fields, then the starting values drawn from the finished layouts. Commands are
// tied together by variable names alone: a value written through one request shows up in the
// replies that name the same variable, so renaming a field in one place cuts that link. Widths are
// in bytes and fields follow one another without gaps, so a changed width moves the fields behind
// it.
DeviceTable KavorTable()
{
    DeviceTable table;
    std::vector<Field> identity;
    table.commands[163].request = {};
    table.commands[163].reply = {Var("Mode_Value", 2),     Var("Sub_Mode_Value", 2), Var("AOutput", 4),
                                 Var("error_status", 2),   Var("error_bits", 2),     Var("alarm_stat_hi", 1),
                                 Var("alarm_stat_lo", 1),  Var("alarm_stat_mid", 1), Var("Power_Cycle_Flag", 1),
                                 Var("event_happened", 1), Var("AOutput_Pct_FS", 1), Var("gas_value", 4)};
    table.commands[164].request = {};
    table.commands[164].reply = {Var("unit_temperature", 2), Var("line_voltage", 4), Var("beam_block_pct", 2)};
    table.commands[165].request = {};
    // The widths add up to 25 bytes. This reply gathers settings that other commands write one at
    // a time: gas_id by 185, Cal_IO_Type by 186, the two alarm levels by 136 and 137, and
    // current_range by 170.
    table.commands[165].reply = {Var("gas_id", 1),          Var("measured_units", 1),    Var("full_scale", 4),
                                 Var("alarm_hi_level", 1),  Var("alarm_hi_latched", 1),  Var("alarm_hi_DeEN", 1),
                                 Var("alarm_lo_level", 1),  Var("alarm_lo_latched", 1),  Var("alarm_lo_DeEN", 1),
                                 Var("alarm_mid_level", 1), Var("alarm_mid_latched", 1), Var("alarm_mid_DeEN", 1),
                                 Var("alarm_delay", 1),     Var("sensitivity", 1),       Var("Cal_IO_Type", 1),
                                 Var("config_flags", 2),    Var("units_on_line", 1),     Var("number_of_votes", 1),
                                 Var("cal_level", 1),       Var("sensor_life", 1),       Var("current_range", 1)};
    // For a write command, request and reply name the same variable. Transact applies the request
    // before it builds the reply, so the answer carries the value just stored, not an echo of the
    // raw request.
    table.commands[185].request = {Var("gas_id", 1)};
    table.commands[185].reply = {Var("gas_id", 1)};
    table.commands[186].request = {Var("Cal_IO_Type", 1)};
    table.commands[186].reply = {Var("Cal_IO_Type", 1)};
    table.commands[187].request = {Var("Solenoid", 1)};
    table.commands[187].reply = {Var("Solenoid", 1)};
    table.commands[188].request = {};
    // Reads back what command 187 stored, by way of the shared name; before a write it is the zero
    // from the starting values.
    table.commands[188].reply = {Var("Solenoid", 1)};
    table.commands[136].request = {Var("alarm_hi_level", 1)};
    table.commands[136].reply = {Var("alarm_hi_level", 1)};
    table.commands[137].request = {Var("alarm_lo_level", 1)};
    table.commands[137].reply = {Var("alarm_lo_level", 1)};
    // Six bytes: the date as one block of three, then hour, minute and second. Nothing in the
    // table makes the clock run, so command 150 returns the time last stored here.
    table.commands[149].request = {Var("real_time_clock_date", 3, kStored), Var("real_time_clock_hour", 1),
                                   Var("real_time_clock_min", 1), Var("real_time_clock_second", 1)};
    table.commands[149].reply = {Var("real_time_clock_date", 3, kStored), Var("real_time_clock_hour", 1),
                                 Var("real_time_clock_min", 1), Var("real_time_clock_second", 1)};
    table.commands[150].request = {};
    table.commands[150].reply = {Var("real_time_clock_date", 3, kStored), Var("real_time_clock_hour", 1),
                                 Var("real_time_clock_min", 1), Var("real_time_clock_second", 1)};
    table.commands[151].request = {Var("run_time_seconds", 4)};
    table.commands[151].reply = {Var("run_time_seconds", 4)};
    table.commands[152].request = {};
    table.commands[152].reply = {Var("run_time_seconds", 4)};
    // Empty layouts still have to be assigned, because that creates the entry Transact looks up. A
    // command number without an entry answers 64, while one with two empty lists answers status 0
    // and no data.
    table.commands[191].request = {};
    table.commands[191].reply = {};
    table.commands[193].request = {};
    table.commands[193].reply = {};
    table.commands[131].request = {};
    table.commands[131].reply = {};
    table.commands[195].request = {};
    table.commands[195].reply = {};
    table.commands[170].request = {Var("current_range", 1)};
    table.commands[170].reply = {Var("current_range", 1)};
    table.commands[143].request = {};
    // Five plain counters of two bytes, ten in all. Command 144 has no fields and clears no
    // variable, so these totals stay as they are after it.
    table.commands[143].reply = {Var("Wevent_Total", 2), Var("Aevent_Total", 2), Var("Fevent_Total", 2),
                                 Var("Mevent_Total", 2), Var("Cevent_Total", 2)};
    table.commands[144].request = {};
    table.commands[144].reply = {};
    // The index is stored and can be read back with 155, but it selects nothing: the record
    // commands 145 to 148 and 156 read fixed variables, so they return the same records whatever
    // the index is.
    table.commands[154].request = {Var("event_index", 1)};
    table.commands[154].reply = {Var("event_index", 1)};
    table.commands[155].request = {};
    table.commands[155].reply = {Var("event_index", 1)};
    table.commands[145].request = {};
    // The five record replies share one shape of 14 bytes: four for the run time, three for the
    // date, three for the time of day, and four that differ by record. Here and in command 146
    // those last four are the same variable, dummy_4_bytes, so setting it changes both.
    table.commands[145].reply = {Var("log_Wruntime", 4), Var("log_Wdate", 3, kStored), Var("log_Whour", 1),
                                 Var("log_Wmin", 1),     Var("log_Wsec", 1),           Var("dummy_4_bytes", 4)};
    table.commands[146].request = {};
    table.commands[146].reply = {Var("log_Aruntime", 4), Var("log_Adate", 3, kStored), Var("log_Ahour", 1),
                                 Var("log_Amin", 1),     Var("log_Asec", 1),           Var("dummy_4_bytes", 4)};
    table.commands[147].request = {};
    table.commands[147].reply = {Var("log_Fruntime", 4), Var("log_Fdate", 3, kStored), Var("log_Fhour", 1),
                                 Var("log_Fmin", 1),     Var("log_Fsec", 1),           Var("log_Fcause", 2),
                                 Var("log_Fcause2", 2)};
    table.commands[156].request = {};
    table.commands[156].reply = {Var("log_Cruntime", 4), Var("log_Cdate", 3, kStored), Var("log_Chour", 1),
                                 Var("log_Cmin", 1),     Var("log_Csec", 1),           Var("log_Creserved", 2),
                                 Var("log_Ccause", 2)};
    table.commands[148].request = {};
    // The second dummy_byte is renamed further down by its position, index 6 of this list. A field
    // inserted or removed ahead of it would make the rename hit a different field, so change both
    // places together.
    table.commands[148].reply = {Var("log_Mruntime", 4), Var("log_Mdate", 3, kStored), Var("log_Mhour", 1),
                                 Var("log_Mmin", 1),     Var("log_Msec", 1),           Var("dummy_byte", 1),
                                 Var("dummy_byte", 1),   Var("log_Mcause", 2)};
    table.commands[0].request = {};
    // The reply takes 17 bytes. The two masked fields share one of them, since 0xF8 and 0x07 do
    // not overlap: revision 9 shifted left by three is 0x48, and with signaling code 2 in the low
    // bits the byte goes out as 0x4A. Both must stay next to each other, as an unmasked field
    // between them would end the shared byte.
    table.commands[0].reply = {Const(0xFE),
                               Var("manufacturer_id", 1),
                               Var("device_type", 1),
                               Var("request_preambles", 1),
                               Var("universal_revision", 1),
                               Var("transmitter_revision", 1),
                               Var("software_revision", 1),
                               Masked("hardware_revision", 0xF8),
                               Masked("physical_signaling_code", 0x07),
                               Var("device_flags", 1),
                               Var("device_id", 3),
                               Var("response_preambles", 1),
                               Var("max_num_device_variables", 1),
                               Var("config_change_counter", 2),
                               Var("extended_fld_device_status", 1)};
    // The six bytes must be present, or the answer is status 5, but they are not compared with the
    // device's tag: a request naming some other tag is answered as well.
    table.commands[11].request = {ReadOnly(Var("tag", 6, kStored))};
    table.commands[11].reply = identity;
    table.commands[21].request = {ReadOnly(Var("longTag", 32, kStored))};
    table.commands[21].reply = identity;
    table.commands[1].request = {};
    table.commands[1].reply = {Var("pressureUnits", 1), Var("pressureValue", 4)};
    table.commands[2].request = {};
    table.commands[2].reply = {Var("loopCurrent", 4), Var("percentRange", 4)};
    table.commands[3].request = {};
    // Draws on the variables of commands 1 and 2, so the three agree without extra work: one
    // change to loopCurrent or pressureValue shows in both places that report it.
    table.commands[3].reply = {Var("loopCurrent", 4), Var("pressureUnits", 1), Var("pressureValue", 4)};
    table.commands[6].request = {Var("polling_address", 1), Var("loop_current_mode", 1)};
    table.commands[6].reply = {Var("polling_address", 1), Var("loop_current_mode", 1)};
    table.commands[7].request = {};
    table.commands[7].reply = {Var("polling_address", 1), Var("loop_current_mode", 1)};
    table.commands[8].request = {};
    // The three constants are sent as they stand and belong to no variable, so a test cannot
    // change them through Set.
    table.commands[8].reply = {Var("pressureClassification", 1), Const(0xFA), Const(0xFA), Const(0xFA)};
    table.commands[14].request = {};
    table.commands[14].reply = {Var("pressureSerialNumber", 3), Var("pressureUnits", 1), Var("pressureUSL", 4),
                                Var("pressureLSL", 4), Var("pressureMinimumSpan", 4)};
    table.commands[15].request = {};
    table.commands[15].reply = {
        Var("loop_alarm_code", 1),  Var("transfer_function", 1),         Var("pressureUnits", 1),
        Var("upperRange_value", 4), Var("lowerRange_value", 4),          Var("pressureDampingValue", 4),
        Var("write_protect", 1),    Var("private_label_distributor", 1), Var("loop_flags", 1)};
    table.commands[12].request = {};
    // The 24 bytes hold 32 characters in packed ASCII. The device passes them through without
    // unpacking, so command 17 has to deliver them packed too.
    table.commands[12].reply = {Var("message", 24, kStored)};
    table.commands[17].request = {Var("message", 24, kStored)};
    table.commands[17].reply = {Var("message", 24, kStored)};
    table.commands[13].request = {};
    table.commands[13].reply = {Var("tag", 6, kStored), Var("descriptor", 12, kStored), Var("date", 3, kStored)};
    // One block of 21 bytes: 6 for eight packed characters, 12 for sixteen, and 3 for the date.
    // The three are written together, so to change one of them a caller must send the other two
    // with their present values.
    table.commands[18].request = {Var("tag", 6, kStored), Var("descriptor", 12, kStored), Var("date", 3, kStored)};
    table.commands[18].reply = {Var("tag", 6, kStored), Var("descriptor", 12, kStored), Var("date", 3, kStored)};
    table.commands[16].request = {};
    table.commands[16].reply = {Var("final_assembly_number", 3)};
    table.commands[19].request = {Var("final_assembly_number", 3)};
    table.commands[19].reply = {Var("final_assembly_number", 3)};
    table.commands[20].request = {};
    // Unlike the short tag, the long tag takes one byte per character, so its 32 bytes are 32
    // characters.
    table.commands[20].reply = {Var("longTag", 32, kStored)};
    table.commands[22].request = {Var("longTag", 32, kStored)};
    table.commands[22].reply = {Var("longTag", 32, kStored)};
    table.commands[38].request = {};
    table.commands[38].reply = {};
    table.commands[48].request = {};
    table.commands[48].reply = {Var("device_specific_status_0", 1),   Var("device_specific_status_1", 1),
                                Var("device_specific_status_2", 1),   Var("device_specific_status_3", 1),
                                Var("device_specific_status_4", 1),   Var("device_specific_status_5", 1),
                                Var("extended_fld_device_status", 1), Const(0x00)};
    // identity is empty up to this point, so commands 11 and 21 receive their reply only here. It
    // is a copy of command 0's list: a field added there reaches both, but one changed on command
    // 0 after this line would not.
    identity = table.commands[0].reply;
    table.commands[11].reply = identity;
    table.commands[21].reply = identity;

    // Command 9: four device-variable codes; each slot carries its code and the one device variable there is.
    CommandLayout& nine = table.commands[9];
    // The four codes are all required: with fewer than four bytes ApplyRequest refuses the request
    // and Transact answers 5. A numbered variable per slot lets the reply repeat the codes in
    // their order.
    for (int slot = 1; slot <= 4; ++slot)
        nine.request.push_back(Var("device_variable_code_" + std::to_string(slot), 1, kStored));
    // The reply is this one byte followed by four slots of eight bytes, 33 in all. The slots
    // differ in their code alone; the rest comes from the same pressure variables whatever code
    // was asked for.
    nine.reply.push_back(Var("extended_fld_device_status", 1));
    for (int slot = 1; slot <= 4; ++slot) {
        nine.reply.push_back(Var("device_variable_code_" + std::to_string(slot), 1, kStored));
        nine.reply.push_back(Var("pressureClassification", 1));
        nine.reply.push_back(Var("pressureUnits", 1));
        nine.reply.push_back(Var("pressureValue", 4));
        // The three masks fill one byte without overlapping. With the starting values 3, 1 and 5
        // the parts are 0xC0, 0x10 and 0x05, together 0xD5. The next slot begins with an unmasked
        // field, which closes the shared byte.
        nine.reply.push_back(Masked("pressurePDQ", 0xC0));
        nine.reply.push_back(Masked("pressureLS", 0x30));
        nine.reply.push_back(Masked("pressureStatus", 0x0F));
    }

    // Response codes.
    table.commands[163].codes = {0};
    table.commands[164].codes = {0};
    table.commands[165].codes = {0};
    table.commands[188].codes = {0};
    table.commands[150].codes = {0};
    table.commands[152].codes = {0};
    table.commands[143].codes = {0};
    table.commands[144].codes = {0};
    table.commands[154].codes = {0};
    table.commands[155].codes = {0};
    table.commands[145].codes = {0};
    table.commands[146].codes = {0};
    table.commands[147].codes = {0};
    table.commands[156].codes = {0};
    table.commands[148].codes = {0};
    table.commands[0].codes = {0};
    table.commands[11].codes = {0};
    table.commands[21].codes = {0};
    // These lists are declarations. Transact does not consult them: a code injected by a fault
    // goes out whether or not it is listed for the command.
    table.commands[185].codes = {0, 3, 5};
    table.commands[186].codes = {0, 3, 5, 16, 32};
    table.commands[187].codes = {0, 3, 4, 5, 16};
    table.commands[136].codes = {0, 3, 5, 32};
    table.commands[137].codes = {0, 3, 5, 32};
    table.commands[149].codes = {0, 3, 5, 32};
    table.commands[151].codes = {0, 3, 5, 32};
    table.commands[170].codes = {0, 3, 5, 32};
    table.commands[191].codes = {0, 32};
    table.commands[193].codes = {0, 16};
    table.commands[131].codes = {0, 16};
    table.commands[195].codes = {0, 16};
    table.commands[1].codes = {0, 6, 8, 16};
    table.commands[2].codes = {0, 6, 8, 16};
    table.commands[3].codes = {0, 6, 8, 16};
    table.commands[9].codes = {0, 2, 5, 6, 8, 16};
    table.commands[6].codes = {0, 2, 5, 6, 7, 12, 16, 32};
    table.commands[7].codes = {0, 16};
    table.commands[8].codes = {0, 16};
    table.commands[14].codes = {0, 16, 32};
    table.commands[15].codes = {0, 16, 32};
    table.commands[12].codes = {0, 16, 32};
    table.commands[13].codes = {0, 16, 32};
    table.commands[16].codes = {0, 16, 32};
    table.commands[20].codes = {0, 16, 32};
    table.commands[17].codes = {0, 5, 6, 7, 16, 32};
    table.commands[19].codes = {0, 5, 6, 7, 16, 32};
    table.commands[18].codes = {0, 5, 6, 7, 9, 16, 32};
    table.commands[22].codes = {0, 5, 6, 7, 16, 32, 33, 34, 35, 36};
    table.commands[38].codes = {0, 6, 7, 16};
    table.commands[48].codes = {0, 6, 8, 16};

    // The M record's two reserved bytes are two bytes of the device (the DTM keeps both in one variable).
    table.commands[148].reply[6].variable = "dummy_byte_second";

    // Command 38 resets the configuration-changed bit of the device status.
    table.commands[38].clearsDeviceStatus = 0x40;

    // Starting values: zero of each field's width, then the device's own.
    for (const auto& command : table.commands) {
        // The layouts must be final before this runs, including the renamed field of command 148:
        // a reply field whose variable has no value makes Get throw when the reply is built.
        // Constants have an empty name and are skipped. A variable used by several commands is
        // added several times, which does no harm because the device keeps one value per name.
        for (const std::vector<Field>* fields : {&command.second.request, &command.second.reply})
            for (const Field& field : *fields)
                if (!field.variable.empty())
                    table.variables.push_back({field.variable, std::vector<uint8_t>(field.width, 0)});
    }
    auto bytes = [](std::initializer_list<uint8_t> list) { return std::vector<uint8_t>(list); };
    // The number of bytes should match the field's width. BuildReply fits a value to the field at
    // its end, so a lone 7 in a field of two bytes would go out as 07 00, not 00 07. Numbers stand
    // with the highest byte first, as GetNumber reads them: gas_value is 300 (0x012C).
    const std::vector<VariableSpec> values = {
        {"manufacturer_id", bytes({DeviceIdentity::ManufacturerId})},
        {"device_type", bytes({DeviceIdentity::DeviceType})},
        {"transmitter_revision", bytes({DeviceIdentity::DeviceRevision})},
        {"private_label_distributor", bytes({DeviceIdentity::ManufacturerId})},
        {"request_preambles", bytes({5})},
        {"universal_revision", bytes({7})},
        {"software_revision", bytes({2})},
        {"hardware_revision", bytes({9})},
        {"physical_signaling_code", bytes({2})},
        {"device_id", bytes({0x12, 0x34, 0x56})},
        {"response_preambles", bytes({5})},
        {"max_num_device_variables", bytes({1})},
        {"config_change_counter", bytes({0x00, 0x07})},
        {"pressureUnits", bytes({7})},
        {"pressureValue", bytes({0x3F, 0x80, 0x00, 0x00})},
        {"pressureClassification", bytes({65})},
        {"pressurePDQ", bytes({3})},
        {"pressureLS", bytes({1})},
        {"pressureStatus", bytes({5})},
        {"loopCurrent", bytes({0x41, 0x80, 0x00, 0x00})},
        {"percentRange", bytes({0x42, 0x48, 0x00, 0x00})},
        {"Mode_Value", bytes({0x00, 0x01})},
        {"Sub_Mode_Value", bytes({0x00, 0x01})},
        {"gas_value", bytes({0x00, 0x00, 0x01, 0x2C})},
        {"real_time_clock_date", bytes({14, 12, 126})},
        {"date", bytes({14, 12, 126})},
        {"log_Wdate", bytes({1, 2, 125})},
        {"log_Adate", bytes({2, 3, 125})},
        {"log_Fdate", bytes({3, 4, 125})},
        {"log_Cdate", bytes({4, 5, 125})},
        {"log_Mdate", bytes({5, 6, 125})},
        {"message", Packed("KAVOR GAS DETECTOR", 32)},
        {"tag", Packed("KAVOR", 8)},
        {"descriptor", Packed("GAS DETECTOR", 16)},
        {"longTag", std::vector<uint8_t>(32, 'K')},
    };
    // These go behind the zeros on purpose. The device's constructor assigns the entries in order
    // and the last one for a name wins; placed in front, they would be overwritten with zeros.
    table.variables.insert(table.variables.end(), values.begin(), values.end());
    return table;
}

} // namespace SimDevice
