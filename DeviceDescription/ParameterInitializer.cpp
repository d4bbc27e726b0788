// The device's variables, ids 4 to 170, their unit links, collections and index arrays. The order of the rows
// is the order of the values in the parameter images and so in the stored data set: never reorder, insert or
// resize a row without a new data-set version.
#include "DeviceDescription/DescriptionTables.h"
#include "DeviceDescription/DeviceIdentity.h"
#include "DeviceDescription/GuardedInitialize.h"

#include "DeviceModel/GeneratedInitializers.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/parameters/IndexParameters.h"
#include "DeviceModel/parameters/NumericParameter.h"
#include "DeviceModel/parameters/ParameterFactory.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include <cfloat>
#include <string>

namespace DeviceDescription {

// A marker, not a key. ExpandEntries recognises it by its address and puts the entry's label plus
// "_help" in its place, so the entry {13, L"torr", kHelpOfLabel} gets the help key "torr_help".
// Entries must name this array itself; a literal with the same characters has an address of its
// own and could end up as the key.
const wchar_t kHelpOfLabel[] = L"<label>_help";
// The second marker, also recognised by address. It stands for the variable's name, the value and
// "_EnumHelp": value 4 of "physical_signaling_codes" gets "physical_signaling_codes_4_EnumHelp".
// Since the variable's name is part of the key, a table shared by two variables would give each of
// them different help keys.
const wchar_t kEnumHelp[] = L"<name>_<value>_EnumHelp";

namespace {

// Describes the eight bits of one status byte by a rule and not by a list. The argument is the
// number of the byte, 0 to 5 for the variables 165 to 170, and goes into the label keys.
constexpr EntryTable FieldDeviceStatus(uint32_t statusByte)
{
    // There is no entry array to walk here, hence null and a count of 0; ExpandEntries makes the
    // entries from the rule and the byte number alone.
    return {nullptr, 0, EntryRule::FieldDeviceStatus, statusByte};
}

// The manufacturer codes: every code of these ranges has an entry, in ascending order.
const CodeRange kCompanyCodeRanges[] = {{0, 224}, {249, 253}, {0x6000, 0x6039}};
// The codes of the manufacturer table with a name of their own; the others get the derived key.
const EnumEntry kCompanyNames[] = {
    {0, L"Standard", L""},
    {224, L"Manufacturer_Expansion", L""},
    {249, L"HART_Communication_Foundation", L""},
    {250, L"not_used", L""},
    {251, L"none", L""},
    {252, L"unknown", L""},
    {253, L"special", L""},
    {0x6039, L"Fluidwell", L""},
};
// The 8 is the number of rows in kCompanyNames and is written by hand. A name added to that table
// is not found until this count grows with it, and a count larger than the table would read past
// its end. The codes themselves come from kCompanyCodeRanges, so a name whose code lies outside
// the ranges has no effect.
constexpr EntryTable CompanyCodes() { return {kCompanyNames, 8, EntryRule::CompanyCodes, 0}; }

// The identity's single entries.
const EnumEntry kDeviceTypeEntry[] = {{DeviceIdentity::DeviceType, nullptr, L""}};
// Shared by "manufacturer_id" and "private_label_distributor". The label is null, so each gets a
// key derived from its own name: 0x3A is 58, which gives "manufacturer_id_58_EnumDescr" and
// "private_label_distributor_58_EnumDescr". A changed identity therefore changes these keys too,
// and the texts stored under them have to follow.
const EnumEntry kManufacturerEntry[] = {{DeviceIdentity::ManufacturerId, nullptr, L""}};

// The limits of the two current variables in mA, "AOutput" (15) and "loopCurrent" (158). The rows
// hold a pointer to this object, which works because objects at namespace scope live as long as
// the program.
constexpr Range kRange0To21{0, 21};
// Used by "universal_revision" (141), which would otherwise get the full one-byte range of 0 to
// 255.
constexpr Range kRange6To255{6, 255};
// Used by "response_preambles" (146); "request_preambles" (140) has no range of its own and so
// keeps 0 to 255.
constexpr Range kRange5To20{5, 20};
// pressureUnits
const EnumEntry kEntries5[] = {
    {1, L"InH2O", L"inches_of_water_68_degrees_F_help"},
    {2, L"InHg", L"inches_of_mercury_0_degrees_C_help"},
    {3, L"FtH2O", L"feet_of_water_68_degrees_F_help"},
    {4, L"mmH2O", L"millimeters_of_water_68_degrees_F_help"},
    {5, L"mmHg", L"millimeters_of_mercury_0_degrees_C_help"},
    {6, L"psi", L"pounds_per_square_inch_help"},
    {7, L"bar", L"bars_help"},
    {8, L"mbar", L"millibars_help"},
    {9, L"g_SqCm", L"grams_per_square_centimeter_help"},
    {10, L"kg_SqCm", L"kilograms_per_square_centimeter_help"},
    {11, L"PA", L"pascals_help"},
    {12, L"kPA", L"kilopascals_help"},
    {13, L"torr", L"torr_help"},
    {14, L"ATM", L"atmospheres_help"},
    {145, L"in_H2O_60_degrees_F", L"inches_of_water_60_degrees_F_help"},
    {170, L"cm_H20_4_degrees_C", L"centimeters_of_water_4_degrees_C_help"},
    {171, L"m_H20_4_degrees_C", L"meters_of_water_4_degrees_C_help"},
    {172, L"cm_Hg_0_degrees_C", L"centimeters_of_mercury_0_degrees_C_help"},
    {173, L"lb_SqFt", L"pounds_square_foot_help"},
    {174, L"hPa", L"hPa_help"},
    {175, L"lb_SqIn_abs", L"pounds_square_inch_absolute_help"},
    {176, L"kg_Sqm", L"kilograms_per_square_meter_help"},
    {177, L"ft_H20_4_degrees_C", L"feet_of_water_4_degrees_C_help"},
    {178, L"ft_H2O_60_degrees_F", L"feet_of_water_60_degrees_F_help"},
    {179, L"m_Hg_0_degrees_C", L"meters_of_mercury_0_degrees_C_help"},
    {237, L"mega_pascals", L"megapascals_help"},
    {238, L"in_H2O_4_degrees_C", L"inches_of_water_4_degrees_C_help"},
    {239, L"mm_H2O_4_degrees_C", L"millimeters_of_water_4_degrees_C_help"},
};

// pressureClassification
const EnumEntry kEntries6[] = {
    {65, L"pressure_classification", L""},
};

// pressurePDQ
const EnumEntry kEntries7[] = {
    {0, L"bad", L""},
    {1, L"poor_accuracy", L""},
    {2, L"manual_fixed", L""},
    {3, L"good", L""},
};

// pressureLS
const EnumEntry kEntries8[] = {
    {0, L"not_limited", L""},
    {1, L"low_limited", L""},
    {2, L"high_limited", L""},
    {3, L"constant", L""},
};

// pressureStatus
const EnumEntry kEntries9[] = {
    {8, L"more_device_family_status_available", L""},
};

// Solenoid
const EnumEntry kEntries21[] = {
    {0, nullptr, L""},
    {1, nullptr, L""},
    {2, nullptr, L""},
};

// alarm_lo_latched
const EnumEntry kEntries28[] = {
    {0, nullptr, L""},
    {1, nullptr, L""},
};

// Mode_Value
const EnumEntry kEntries39[] = {
    {1, nullptr, L""},
    {2, nullptr, L""},
    {4, nullptr, L""},
    {12, nullptr, L""},
    {18, nullptr, L""},
    {34, nullptr, L""},
    {64, nullptr, L""},
    {512, nullptr, L""},
    {1028, nullptr, L""},
    {1042, nullptr, L""},
    {1026, nullptr, L""},
    {1058, nullptr, L""},
};

// error_status
const EnumEntry kEntries58[] = {
    {0, nullptr, L""},
    {1, nullptr, L""},
    {2, nullptr, L""},
    {4, nullptr, L""},
    {8, nullptr, L""},
    {16, nullptr, L""},
    {32, nullptr, L""},
    {64, nullptr, L""},
    {128, nullptr, L""},
    {256, nullptr, L""},
    {512, nullptr, L""},
    {1024, nullptr, L""},
    {2048, nullptr, L""},
    {0x1000, nullptr, L""},
    {0x2000, nullptr, L""},
    {0x4000, nullptr, L""},
    {0x8000, nullptr, L""},
};

// log_Mcause
const EnumEntry kEntries99[] = {
    {0, nullptr, L""},
};

// units_code
const EnumEntry kEntries101[] = {
    {32, L"degC", L"degrees_celsius_help"},
    {33, L"degF", L"degrees_fahrenheit_help"},
    {34, L"degR", L"degrees_rankine_help"},
    {35, L"Kelvin", L"degrees_kelvin_help"},
    {1, L"InH2O", L"inches_of_water_68_degrees_F_help"},
    {2, L"InHg", L"inches_of_mercury_0_degrees_C_help"},
    {3, L"FtH2O", L"feet_of_water_68_degrees_F_help"},
    {4, L"mmH2O", L"millimeters_of_water_68_degrees_F_help"},
    {5, L"mmHg", L"millimeters_of_mercury_0_degrees_C_help"},
    {6, L"psi", L"pounds_per_square_inch_help"},
    {7, L"bar", L"bars_help"},
    {8, L"mbar", L"millibars_help"},
    {9, L"g_SqCm", L"grams_per_square_centimeter_help"},
    {10, L"kg_SqCm", L"kilograms_per_square_centimeter_help"},
    {11, L"PA", L"pascals_help"},
    {12, L"kPA", L"kilopascals_help"},
    {13, L"torr", kHelpOfLabel},
    {14, L"ATM", L"atmospheres_help"},
    {145, L"in_H2O_60_degrees_F", L"inches_of_water_60_degrees_F_help"},
    {237, L"mega_pascals", L"megapascals_help"},
    {238, L"in_H2O_4_degrees_C", L"inches_of_water_4_degrees_C_help"},
    {239, L"mm_H2O_4_degrees_C", L"millimeters_of_water_4_degrees_C_help"},
    {15, L"CuFt_min", L"cubic_feet_per_minute_help"},
    {16, L"gal_min", L"gallons_per_minute_help"},
    {17, L"l_min", L"liters_per_minute_help"},
    {18, L"ImpGal_min", L"imperial_gallons_per_minute_help"},
    {19, L"CuMtr_hr", L"cubic_meter_per_hour_help"},
    {22, L"gal_s", L"gallons_per_second_help"},
    {23, L"MillionGal_day", L"million_gallons_per_day_help"},
    {24, L"l_s", L"liters_per_second_help"},
    {25, L"MilL_day", L"million_liters_per_day_help"},
    {26, L"CuFt_s", L"cubic_feet_per_second_help"},
    {27, L"CuFt_day", L"cubic_feet_per_day_help"},
    {28, L"CuMtr_s", L"cubic_meters_per_second_help"},
    {29, L"CuMtr_day", L"cubic_meters_per_day_help"},
    {30, L"ImpGal_hr", L"imperial_gallons_per_hour_help"},
    {31, L"ImpGal_day", L"imperial_gallons_per_day_help"},
    {121, L"normal_cubic_meter_per_hour", kHelpOfLabel},
    {122, L"normal_liter_per_hour", kHelpOfLabel},
    {123, L"standard_cubic_feet_per_minute", kHelpOfLabel},
    {130, L"CuFt_hr", L"cubic_feet_per_hour_help"},
    {131, L"CuMtr_min", L"cubic_meters_per_minute_help"},
    {132, L"bbl_s", L"barrels_per_second_help"},
    {133, L"bbl_min", L"barrels_per_minute_help"},
    {134, L"bbl_hr", L"barrels_per_hour_help"},
    {135, L"bbl_day", L"barrels_per_day_help"},
    {136, L"gal_hr", L"gallons_per_hour_help"},
    {137, L"ImpGal_s", L"imperial_gallons_per_second_help"},
    {138, L"l_hr", L"liters_per_hour_help"},
    {235, L"gallons_per_day", kHelpOfLabel},
    {20, L"ft_s", L"feet_per_second_help"},
    {21, L"mtr_s", L"meters_per_second_help"},
    {114, L"in_s", L"inches_per_second_help"},
    {115, L"in_min", L"inches_per_minute_help"},
    {116, L"ft_min", L"feet_per_minute_help"},
    {120, L"mtr_hr", L"meters_per_hour_help"},
    {40, L"gal", L"gallons_help"},
    {41, L"liter", L"liters_help"},
    {42, L"ImpGal", L"imperial_gallons_help"},
    {43, L"CuMtr", L"cubic_meters_help"},
    {46, L"bbl", L"barrels_help"},
    {110, L"bush", L"bushels_help"},
    {111, L"CuYd", L"cubic_yards_help"},
    {112, L"CuFt", L"cubic_feet_help"},
    {113, L"CuIn", L"cubic_inches_help"},
    {124, L"bbl_liq", kHelpOfLabel},
    {166, L"normal_cubic_meter", kHelpOfLabel},
    {167, L"normal_liter", kHelpOfLabel},
    {168, L"standard_cubic_feet", kHelpOfLabel},
    {236, L"hecto_liter", L"hectoliters_help"},
    {44, L"ft", L"feet_help"},
    {45, L"meter", L"meters_help"},
    {47, L"in", L"inches_help"},
    {48, L"cm", L"centimeters_help"},
    {49, L"mm", L"millimeters_help"},
    {50, L"min", L"minutes_help"},
    {51, L"sec", L"seconds_help"},
    {52, L"hr", L"hours_help"},
    {53, L"day", L"days_help"},
    {60, L"gram", L"grams_help"},
    {61, L"kg", L"kilograms_help"},
    {62, L"MetTon", L"metric_tons_help"},
    {63, L"lb", L"pounds_help"},
    {64, L"ShTon", L"short_tons_help"},
    {65, L"LTon", L"long_tons_help"},
    {125, L"ounce", kHelpOfLabel},
    {70, L"g_s", L"grams_per_second_help"},
    {71, L"g_min", L"grams_per_minute_help"},
    {72, L"g_hr", L"grams_per_hour_help"},
    {73, L"kg_s", L"kilograms_per_second_help"},
    {74, L"kg_min", L"kilograms_per_minute_help"},
    {75, L"kg_hr", L"kilograms_per_hour_help"},
    {76, L"kg_day", L"kilograms_per_day_help"},
    {77, L"MetTon_min", L"metric_tons_per_minute_help"},
    {78, L"MetTon_hr", L"metric_tons_per_hour_help"},
    {79, L"MetTon_day", L"metric_tons_per_day_help"},
    {80, L"lb_s", L"pounds_per_second_help"},
    {81, L"lb_min", L"pounds_per_minute_help"},
    {82, L"lb_hr", L"pounds_per_hour_help"},
    {83, L"lb_day", L"pounds_per_day_help"},
    {84, L"ShTon_min", L"short_tons_per_minute_help"},
    {85, L"ShTon_hr", L"short_tons_per_hour_help"},
    {86, L"ShTon_day", L"short_tons_per_day_help"},
    {87, L"LTon_hr", L"long_tons_per_hour_help"},
    {88, L"LTon_day", L"long_tons_per_day_help"},
    {90, L"SGU", L"specific_gravity_units_help"},
    {91, L"g_CuCm", L"grams_per_cubic_centimeter_help"},
    {92, L"kg_CuMtr", L"kilograms_per_cubic_meter_help"},
    {93, L"lb_gal", L"pounds_per_gallon_help"},
    {94, L"lb_CuFt", L"pounds_per_cubic_foot_help"},
    {95, L"g_ml", L"grams_per_milliliter_help"},
    {96, L"kg_l", L"kilograms_per_liter_help"},
    {97, L"g_l", L"grams_per_liter_help"},
    {98, L"lb_CuIn", L"pounds_per_cubic_inch_help"},
    {99, L"ShTon_CuYd", L"short_tons_per_cubic_yard_help"},
    {100, L"degTwad", L"degrees_twaddell_help"},
    {102, L"degBaum_hv", L"degrees_baume_heavy_help"},
    {103, L"degBaum_lt", L"degrees_baume_light_help"},
    {104, L"degAPI", L"degrees_API_help"},
    {146, L"ug_l", kHelpOfLabel},
    {147, L"ug_m3", kHelpOfLabel},
    {54, L"centi_stokes", L"centistokes_help"},
    {55, L"cpoise", L"centipoise_help"},
    {36, L"mV", L"millivolts_help"},
    {58, L"v", L"volts_help"},
    {39, L"mA", L"milliamperes_help"},
    {37, L"Ohm", L"ohms_help"},
    {163, L"kOhm", L"kohms_help"},
    {69, L"newton_meter", kHelpOfLabel},
    {89, L"deka_therm", kHelpOfLabel},
    {126, L"foot_pound_force", kHelpOfLabel},
    {128, L"kilo_watt_hour", kHelpOfLabel},
    {162, L"mega_calorie", kHelpOfLabel},
    {164, L"mega_joule", kHelpOfLabel},
    {165, L"british_thermal_unit", kHelpOfLabel},
    {127, L"kilo_watt", kHelpOfLabel},
    {129, L"horsepower", kHelpOfLabel},
    {140, L"mega_calorie_per_hour", kHelpOfLabel},
    {141, L"mega_joule_per_hour", kHelpOfLabel},
    {142, L"british_thermal_unit_per_hour", kHelpOfLabel},
    {117, L"deg_s", L"degrees_per_second_help"},
    {118, L"rev_s", L"revolutions_per_second_help"},
    {119, L"rpm", L"revolutions_per_minute_help"},
    {38, L"Hz", L"hertz_help"},
    {56, L"uMho", L"microsiemens_help"},
    {57, L"Percent", L"percent_help"},
    {59, L"pH", kHelpOfLabel},
    {66, L"mSiemen_cm", L"milli_siemens_per_centimeter_help"},
    {67, L"uSiemen_cm", L"micro_siemens_per_centimeter_help"},
    {68, L"newton", kHelpOfLabel},
    {101, L"degBrix", L"degrees_brix_help"},
    {105, L"Percent_sol_wt", L"percent_solids_per_weight_help"},
    {106, L"Percent_sol_vol", L"percent_solids_per_volume_help"},
    {107, L"degBall", L"degrees_balling_help"},
    {108, L"proof_vol", L"proof_per_volume_help"},
    {109, L"proof_mass", L"proof_per_mass_help"},
    {139, L"parts_per_million", kHelpOfLabel},
    {143, L"degrees", kHelpOfLabel},
    {144, L"radian", kHelpOfLabel},
    {148, L"percent_consistency", kHelpOfLabel},
    {149, L"volume_percent", kHelpOfLabel},
    {150, L"percent_StmQual", L"percent_steam_quality_help"},
    {151, L"Ftin16", L""},
    {152, L"CuFt_lb", L"cubic_feet_per_pound_help"},
    {153, L"pico_farads", L"picofarads_help"},
    {154, L"ml_l", kHelpOfLabel},
    {155, L"ul_l", kHelpOfLabel},
    {160, L"Percent_plato", L"percent_plato_help"},
    {161, L"percent_lel", kHelpOfLabel},
    {169, L"ppb", kHelpOfLabel},
    {250, L"not_used", L""},
    {251, L"none", L""},
    {252, L"unknown", L""},
    {253, L"special", L""},
};

// transfer_function_code
const EnumEntry kEntries102[] = {
    {0, L"linear", L"linear_help"},
    {1, L"square_root", L"square_root_help"},
    {2, L"square_root_to_the_third_power_sup", L"square_root_third_power_help"},
    {3, L"square_root_to_the_fifth_power_sup", L"square_root_fifth_power_help"},
    {4, L"special_curve", L"special_curve_help"},
    {5, L"square", L"square_help"},
    {230, L"discrete_switch", L"discrete_switch_help"},
    {231, L"square_root_plus_special_curve", L"square_root_plus_special_curve_help"},
    {232, L"square_root_to_the_third_power_plus_special_curve", L"square_root_third_power_plus_special_curve_help"},
    {233, L"square_root_to_the_fifth_power_plus_special_curve", L"square_root_fifth_power_plus_special_curve_help"},
    {250, L"not_used", L""},
    {251, L"none", L""},
    {252, L"unknown", L""},
    {253, L"special", L""},
};

// material_code
const EnumEntry kEntries103[] = {
    {0, L"carbon_steel", kHelpOfLabel},
    {1, L"stainless_steel_304", kHelpOfLabel},
    {2, L"stainless_steel_316", kHelpOfLabel},
    {3, L"hastelloy_c", kHelpOfLabel},
    {4, L"monel", kHelpOfLabel},
    {5, L"tantalum", kHelpOfLabel},
    {6, L"titanium", kHelpOfLabel},
    {7, L"pt_ir", L"platinum_iridium_help"},
    {8, L"alloy_20", kHelpOfLabel},
    {9, L"co_cr_ni", L"cobalt_chromium_nickel_help"},
    {10, L"ptfe", L"ptfe_teflon_help"},
    {11, L"vito", L"viton_help"},
    {12, L"buna_n", kHelpOfLabel},
    {13, L"ethyl_prop", kHelpOfLabel},
    {14, L"urethane", kHelpOfLabel},
    {15, L"gold_monel", kHelpOfLabel},
    {16, L"tefzel", kHelpOfLabel},
    {17, L"ryton", kHelpOfLabel},
    {18, L"ceramic", kHelpOfLabel},
    {19, L"stainless_steel_316l_sup", L"stainless_steel_316l_help"},
    {20, L"pvc", kHelpOfLabel},
    {21, L"nitrile_rubber", kHelpOfLabel},
    {22, L"kalrez", kHelpOfLabel},
    {23, L"inconel", kHelpOfLabel},
    {24, L"kynar", kHelpOfLabel},
    {25, L"aluminium", L"aluminum_help"},
    {26, L"nickel", kHelpOfLabel},
    {27, L"fep", kHelpOfLabel},
    {28, L"stainless_steel_316_ti", kHelpOfLabel},
    {30, L"hastelloy_c276", L"hastelloy_c_276_help"},
    {31, L"klinger_c4401", kHelpOfLabel},
    {32, L"thermotork", kHelpOfLabel},
    {33, L"grafoil", kHelpOfLabel},
    {34, L"ptfe_coated_316l_sst", kHelpOfLabel},
    {35, L"gold_plated_hastelloy_c276", kHelpOfLabel},
    {36, L"ptfe_glass", kHelpOfLabel},
    {37, L"ptfe_graphite", kHelpOfLabel},
    {38, L"aflas", kHelpOfLabel},
    {234, L"PTFE_hastelloy", kHelpOfLabel},
    {235, L"stainless_steel_CF_8M", kHelpOfLabel},
    {236, L"hastelloy_sst", kHelpOfLabel},
    {237, L"gold_plated_sst", kHelpOfLabel},
    {239, L"monel_400", kHelpOfLabel},
    {250, L"not_used", L""},
    {251, L"none", L""},
    {252, L"unknown", L""},
    {253, L"special", L""},
};

// alarm_selection_code
const EnumEntry kEntries104[] = {
    {0, L"high", L"high_help"},
    {1, L"low", L"low_help"},
    {239, L"hold_last_output_value", L"hold_last_output_value_help"},
    {250, L"not_used", L""},
    {251, L"none", L""},
    {252, L"unknown", L""},
    {253, L"special", L""},
};

// write_protect_code
const EnumEntry kEntries105[] = {
    {0, L"no", L"not_write_protected"},
    {1, L"yes", L"write_protected"},
    {250, L"not_used", L""},
    {251, L"none", L""},
    {252, L"unknown", L""},
    {253, L"special", L""},
};

// burst_mode_control_code
const EnumEntry kEntries107[] = {
    {0, L"off", L""},
    {1, nullptr, L""},
    {2, nullptr, L""},
    {3, nullptr, L""},
    {250, L"reserved", L""},
    {251, L"reserved", L""},
    {252, L"reserved", L""},
    {253, L"reserved", L""},
};

// physical_signaling_codes
const EnumEntry kEntries108[] = {
    {0, L"bell_202_current", L""},
    {1, L"bell_202_voltage", L""},
    {2, L"rs_485", L""},
    {3, L"rs_232", L"rs_232_help"},
    {4, nullptr, kEnumHelp},
    {6, L"special", L""},
};

// flag_assignment
const EnumEntry kEntries109[] = {
    {1, L"Multisens_Dev", L"multi_sensor_fld_dev"},
    {2, L"EEPROM_Ctrl", L""},
    {4, L"protocol_bridge_device", L""},
    {8, nullptr, L""},
    {64, L"psk_capable_device", L""},
    {128, L"psk_loop_current_disabled", L""},
};

// operating_mode_code
const EnumEntry kEntries110[] = {
    {0, L"reserved", L""},
    {250, L"reserved", L""},
    {251, L"reserved", L""},
    {252, L"reserved", L""},
    {253, L"reserved", L""},
};

// analog_output_numbers_code
const EnumEntry kEntries111[] = {
    {0, nullptr, kEnumHelp},
    {1, nullptr, kEnumHelp},
    {2, nullptr, kEnumHelp},
    {3, nullptr, kEnumHelp},
    {4, nullptr, kEnumHelp},
};

// loop_current_mode_codes
const EnumEntry kEntries112[] = {
    {0, L"disabled_loop_current_mode", L""},
    {1, L"enabled_loop_current_mode", L""},
};

// extended_device_status_codes
const EnumEntry kEntries113[] = {
    {1, L"maintenance_required", L""},
    {2, L"device_variable_alert", L""},
    {4, nullptr, L""},
};

// lock_device_codes
const EnumEntry kEntries114[] = {
    {0, L"unlock", L""},
    {1, L"temporary_lock", L""},
    {2, L"permanent_lock", L""},
    {3, nullptr, L""},
};

// write_device_variable_codes
const EnumEntry kEntries115[] = {
    {0, L"normal_device_variable", L""},
    {1, L"fix_value", L""},
};

// device_variable_family_codes
const EnumEntry kEntries116[] = {
    {4, L"temperature_family", L""},
    {5, L"pressure_family", L""},
    {6, L"actuator_family", L""},
    {7, L"simple_pid_family", L""},
    {8, L"ph_family", L""},
    {9, L"conductivity_family", L""},
    {10, L"totalizer_family", L""},
    {11, L"level_family", L""},
    {12, L"vortex_flow_family", L""},
    {13, L"mag_flow_family", L""},
    {14, L"coriolis_flow_family", L""},
    {250, L"not_used", L""},
};

// device_variable_classification_codes
const EnumEntry kEntries117[] = {
    {0, L"device_variable_not_classified", L""},
    {64, L"temperature_classification", L""},
    {65, L"pressure_classification", L""},
    {66, L"volumetric_flow_classification", L""},
    {67, L"velocity_classification", L""},
    {68, L"volume_classification", L""},
    {69, L"length_classification", L""},
    {70, L"time_classification", L""},
    {71, L"mass_classification", L""},
    {72, L"mass_flow_classification", L""},
    {73, L"mass_per_volume_classification", L""},
    {74, L"viscosity_classification", L""},
    {75, L"angular_velocity_classification", L""},
    {76, L"area_classification", L""},
    {77, L"energy_work_classification", L""},
    {78, L"force_classification", L""},
    {79, L"power_classification", L""},
    {80, L"frequency_classification", L""},
    {81, L"analytical_classification", L""},
    {82, L"capacitance_classification", L""},
    {83, L"emf_classification", L""},
    {84, L"current_classification", L""},
    {85, L"resistance_classification", L""},
    {86, L"angle_classification", L""},
    {87, L"conductance_classification", L""},
    {88, L"volume_per_volume_classification", L""},
    {89, L"volume_per_mass_classification", L""},
    {90, L"concentration_classification", L""},
    {91, L"valve_actuator_classification", L""},
    {92, L"level_classification", L""},
    {93, L"vortex_flow_classification", L""},
    {94, L"mag_flow_classification", L""},
    {95, L"coriolis_flow_classification", L""},
    {96, L"acceleration_classification", L""},
};

// trim_point_codes
const EnumEntry kEntries118[] = {
    {0, nullptr, L""},
    {1, L"lower_trim_point_supported", L""},
    {2, L"upper_trim_point_supported", L""},
    {3, L"lower_and_upper_trim_point_supported", L""},
};

// capture_mode_codes
const EnumEntry kEntries119[] = {
    {0, L"disabled_capture", L""},
    {1, L"enabled_capture_from_specified_field_device", L""},
    {2, L"enabled_capture_from_back_messages", L""},
};

// physical_layer_type_codes
const EnumEntry kEntries120[] = {
    {0, L"asynchronous_fsk", L""},
    {1, L"synchronous_psk", L""},
};

// lock_device_status_codes
const EnumEntry kEntries121[] = {
    {1, L"device_is_locked", L""},
    {2, L"lock_is_permanent", L""},
    {4, L"locked_by_primary_master", L""},
    {8, nullptr, L""},
    {16, nullptr, L""},
};

// write_protect
const EnumEntry kEntries126[] = {
    {0, L"no", L""},
    {1, L"yes", L""},
    {251, L"none", L""},
};

// physical_signaling_code
const EnumEntry kEntries127[] = {
    {0, L"bell_202_current", L""},
    {1, L"bell_202_voltage", L""},
    {2, L"rs_485", L""},
    {3, L"rs_232", L""},
    {4, nullptr, L""},
    {6, L"special", L""},
};

// device_flags
const EnumEntry kEntries130[] = {
    {1, L"Multisens_Dev", L""},
    {2, L"EEPROM_Ctrl", L""},
    {4, L"protocol_bridge_device", L""},
    {8, nullptr, L""},
    {64, L"psk_capable_device", L""},
    {128, L"psk_loop_current_disabled", L""},
};

// analog_channel_saturated1
const EnumEntry kEntries131[] = {
    {1, nullptr, L""},
    {2, nullptr, L""},
    {4, nullptr, L""},
    {8, nullptr, L""},
};

// response_code
const EnumEntry kEntries138[] = {
    {0, L"success", L""},
    {2, L"invalid_selection", L""},
    {3, L"passed_parameter_too_large", L""},
    {4, L"passed_parameter_too_small", L""},
    {5, L"too_few_data_bytes_recieved", L""},
    {6, L"xmtr_specific_command_error", L""},
    {7, L"in_write_protect_mode", L""},
    {16, L"access_restricted", L""},
    {32, L"busy", L""},
    {33, L"delayed_response_initiated", L""},
    {34, L"delayed_response_running", L""},
    {35, L"delayed_response_dead", L""},
    {36, L"delayed_response_conflict", L""},
    {64, L"Command_not_implemented", L""},
};

// comm_status
const EnumEntry kEntries139[] = {
    {2, L"buffer_overflow", L""},
    {8, L"longitudinal_parity_error", L""},
    {16, L"framing_error", L""},
    {32, L"overrun_error", L""},
    {64, L"vertical_parity_error", L""},
};

// loop_alarm_code
const EnumEntry kEntries159[] = {
    {0, L"high", L""},
    {1, L"low", L""},
    {239, L"hold_last_output_value", L""},
    {251, L"none", L""},
};

// loop_flags
const EnumEntry kEntries160[] = {
    {1, nullptr, L""},
};

// transfer_function
const EnumEntry kEntries162[] = {
    {0, L"linear", L""},
    {1, L"square_root", L""},
};

// The variables in declaration order: id, name, kind, value type, length, label, help, display and edit format,
// constant unit, limits (null: the value type's), handling, flags, entries.
// clang-format off
const VariableRow kVariables[] = {
    {4, L"pressureValue", VariableKind::Numeric, EFloat, 0, L"pressure_value", L"digital_value_pressure_help",
     L"%.3f", nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {5, L"pressureUnits", VariableKind::Enumeration, EEnum8, 0, L"pressure_value_unit", L"digital_units_pressure_help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, NoFlags, Listed(kEntries5)},
    {6, L"pressureClassification", VariableKind::Enumeration, EEnum8, 0, L"pressureClassification_Label", L"classification_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, Listed(kEntries6)},
    {7, L"pressurePDQ", VariableKind::Enumeration, EEnum8, 0, L"pressurePDQ_Label", L"process_data_quality_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, Listed(kEntries7)},
    {8, L"pressureLS", VariableKind::Enumeration, EEnum8, 0, L"pressureLS_Label", L"limit_status_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, Listed(kEntries8)},
    {9, L"pressureStatus", VariableKind::BitEnumeration, EBitEnum8, 0, L"pressureStatus_Label", L"family_status_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, Listed(kEntries9)},
    {10, L"pressureUSL", VariableKind::Numeric, EFloat, 0, L"pressure_upper_sensor_limit", L"upper_sensor_limit_pressure_help",
     L"%.3f", nullptr, nullptr, nullptr, HandlingRead, NoFlags, {}},
    {11, L"pressureLSL", VariableKind::Numeric, EFloat, 0, L"pressure_lower_sensor_limit", L"lower_sensor_limit_pressure_help",
     L"%.3f", nullptr, nullptr, nullptr, HandlingRead, NoFlags, {}},
    {12, L"pressureMinimumSpan", VariableKind::Numeric, EFloat, 0, L"pressure_minimum_span", L"minimum_span_pressure_help",
     L"%.3f", nullptr, nullptr, nullptr, HandlingRead, NoFlags, {}},
    {13, L"pressureDampingValue", VariableKind::Numeric, EFloat, 0, L"pressure_damping_value", L"seconds_damping_value_pressure_help",
     L"%.3f", L"%8.3f", L"sec", nullptr, HandlingRead, NoFlags, {}},
    {14, L"pressureSerialNumber", VariableKind::Numeric, EUInt24, 0, L"pressure_sensor_serial_number", L"sensor_serial_number_help",
     L"%7d", nullptr, nullptr, nullptr, HandlingRead, NoFlags, {}},
    {15, L"AOutput", VariableKind::Numeric, EFloat, 0, L"AOutput_Label", L"AOutput_Help",
     L"%6.1f", nullptr, L"mA", &kRange0To21, HandlingRead, Dynamic, {}},
    {16, L"gas_id", VariableKind::Numeric, EUInt8, 0, L"gas_id_Label", L"gas_id_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {17, L"alarm_lo_level", VariableKind::Numeric, EUInt8, 0, L"alarm_lo_level_Label", L"alarm_lo_level_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {18, L"alarm_hi_level", VariableKind::Numeric, EUInt8, 0, L"alarm_hi_level_Label", L"alarm_hi_level_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {19, L"alarm_mid_level", VariableKind::Numeric, EUInt8, 0, L"alarm_mid_level_Label", L"alarm_mid_level_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {20, L"unused", VariableKind::Numeric, EUInt8, 0, L"unused_Label", L"unused_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {21, L"Solenoid", VariableKind::Enumeration, EEnum8, 0, L"Solenoid_Label", L"Solenoid_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, Listed(kEntries21)},
    {22, L"Cal_IO_Type", VariableKind::Enumeration, EEnum8, 0, L"Cal_IO_Type_Label", L"Cal_IO_Type_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, Listed(kEntries21)},
    {23, L"alarm_stat_hi", VariableKind::Enumeration, EEnum8, 0, L"alarm_stat_hi_Label", L"alarm_stat_hi_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, Listed(kEntries21)},
    {24, L"alarm_stat_lo", VariableKind::Enumeration, EEnum8, 0, L"alarm_stat_lo_Label", L"alarm_stat_lo_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, Listed(kEntries21)},
    {25, L"alarm_stat_mid", VariableKind::Enumeration, EEnum8, 0, L"alarm_stat_mid_Label", L"alarm_stat_mid_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, Listed(kEntries21)},
    {26, L"measured_units", VariableKind::Numeric, EUInt8, 0, L"measured_units_Label", L"measured_units_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {27, L"sensitivity", VariableKind::Numeric, EUInt8, 0, L"sensitivity_Label", L"sensitivity_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {28, L"alarm_lo_latched", VariableKind::Enumeration, EEnum8, 0, L"alarm_lo_latched_Label", L"alarm_lo_latched_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, Listed(kEntries28)},
    {29, L"alarm_lo_DeEN", VariableKind::Enumeration, EEnum8, 0, L"alarm_lo_DeEN_Label", L"alarm_lo_DeEN_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, Listed(kEntries28)},
    {30, L"alarm_hi_latched", VariableKind::Enumeration, EEnum8, 0, L"alarm_hi_latched_Label", L"alarm_hi_latched_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, Listed(kEntries28)},
    {31, L"alarm_hi_DeEN", VariableKind::Enumeration, EEnum8, 0, L"alarm_hi_DeEN_Label", L"alarm_hi_DeEN_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, Listed(kEntries28)},
    {32, L"alarm_mid_latched", VariableKind::Enumeration, EEnum8, 0, L"alarm_mid_latched_Label", L"alarm_mid_latched_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, Listed(kEntries28)},
    {33, L"alarm_mid_DeEN", VariableKind::Enumeration, EEnum8, 0, L"alarm_mid_DeEN_Label", L"alarm_mid_DeEN_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, Listed(kEntries28)},
    {34, L"real_time_clock_date", VariableKind::Date, 0, 0, L"real_time_clock_date_Label", L"real_time_clock_date_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {35, L"real_time_clock_hour", VariableKind::Numeric, EUInt8, 0, L"real_time_clock_hour_Label", L"real_time_clock_hour_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {36, L"real_time_clock_min", VariableKind::Numeric, EUInt8, 0, L"real_time_clock_min_Label", L"real_time_clock_min_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {37, L"real_time_clock_second", VariableKind::Numeric, EUInt8, 0, L"real_time_clock_second_Label", L"real_time_clock_second_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {38, L"run_time_seconds", VariableKind::Numeric, EUInt32, 0, L"run_time_seconds_Label", L"run_time_seconds_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {39, L"Mode_Value", VariableKind::Enumeration, EEnum16, 0, L"Mode_Value_Label", L"Mode_Value_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, Listed(kEntries39)},
    {40, L"Sub_Mode_Value", VariableKind::Enumeration, EEnum16, 0, L"Sub_Mode_Value_Label", L"Sub_Mode_Value_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, Listed(kEntries39)},
    {41, L"Power_Cycle_Flag", VariableKind::Numeric, EUInt8, 0, L"Power_Cycle_Flag_Label", L"Power_Cycle_Flag_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {42, L"AOutput_Pct_FS", VariableKind::Numeric, EInt8, 0, L"AOutput_Pct_FS_Label", L"AOutput_Pct_FS_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {43, L"full_scale", VariableKind::Numeric, EUInt32, 0, L"full_scale_Label", L"full_scale_Help",
     nullptr, nullptr, L"full_scale_const_unit", nullptr, HandlingRead, Dynamic, {}},
    {44, L"gas_value", VariableKind::Numeric, EUInt32, 0, L"gas_value_Label", L"gas_value_Help",
     nullptr, nullptr, L"gas_value_ConstantUnit", nullptr, HandlingRead, Dynamic, {}},
    {45, L"event_happened", VariableKind::Numeric, EUInt8, 0, L"event_happened_Label", L"event_happened_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {46, L"alarm_delay", VariableKind::Numeric, EUInt8, 0, L"alarm_delay_Label", L"alarm_delay_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {47, L"cal_level", VariableKind::Numeric, EUInt8, 0, L"cal_level_Label", L"cal_level_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {48, L"config_flags", VariableKind::Numeric, EUInt16, 0, L"config_flags_Label", L"config_flags_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {49, L"units_on_line", VariableKind::Numeric, EUInt8, 0, L"units_on_line_Label", L"units_on_line_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {50, L"number_of_votes", VariableKind::Numeric, EUInt8, 0, L"number_of_votes_Label", L"number_of_votes_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {51, L"current_range", VariableKind::Enumeration, EEnum8, 0, L"current_range_Label", L"current_range_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, Listed(kEntries28)},
    {52, L"sensor_life", VariableKind::Numeric, EUInt8, 0, L"sensor_life_Label", L"sensor_life_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {53, L"Wevent_Total", VariableKind::Numeric, EUInt16, 0, L"Wevent_Total_Label", L"Wevent_Total_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {54, L"Aevent_Total", VariableKind::Numeric, EUInt16, 0, L"Aevent_Total_Label", L"Aevent_Total_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {55, L"Fevent_Total", VariableKind::Numeric, EUInt16, 0, L"Fevent_Total_Label", L"Fevent_Total_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {56, L"Mevent_Total", VariableKind::Numeric, EUInt16, 0, L"Mevent_Total_Label", L"Mevent_Total_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {57, L"Cevent_Total", VariableKind::Numeric, EUInt16, 0, L"Cevent_Total_Label", L"Cevent_Total_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {58, L"error_status", VariableKind::Enumeration, EEnum16, 0, L"error_status_Label", L"error_status_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, Listed(kEntries58)},
    {59, L"error_bits", VariableKind::Numeric, EUInt16, 0, L"error_bits_Label", L"error_bits_Help",
     L"%4X", nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {60, L"unit_temperature", VariableKind::Numeric, EInt16, 0, L"unit_temperature_Label", L"unit_temperature_Help",
     nullptr, nullptr, L"unit_temperature_ConstantUnit", nullptr, HandlingRead, Dynamic, {}},
    {61, L"line_voltage", VariableKind::Numeric, EFloat, 0, L"line_voltage_Label", L"line_voltage_Help",
     L"%6.1f", nullptr, L"line_voltage_ConstantUnit", nullptr, HandlingRead, Dynamic, {}},
    {62, L"beam_block_pct", VariableKind::Numeric, EInt16, 0, L"beam_block_pct_Label", L"beam_block_pct_Help",
     nullptr, nullptr, L"beam_block_pct_ConstantUnit", nullptr, HandlingRead, Dynamic, {}},
    {63, L"log_Wevent_number", VariableKind::Numeric, EUInt8, 0, L"log_Wevent_number_Label", L"log_Wevent_number_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {64, L"log_Wruntime", VariableKind::Numeric, EUInt32, 0, L"log_Wruntime_Label", L"log_Wruntime_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {65, L"log_Wdate", VariableKind::Date, 0, 0, L"log_Wdate_Label", L"log_Wdate_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {66, L"log_Whour", VariableKind::Numeric, EUInt8, 0, L"log_Whour_Label", L"log_Whour_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {67, L"log_Wmin", VariableKind::Numeric, EUInt8, 0, L"log_Wmin_Label", L"log_Wmin_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {68, L"log_Wsec", VariableKind::Numeric, EUInt8, 0, L"log_Wsec_Label", L"log_Wsec_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {69, L"dummy_4_bytes", VariableKind::Numeric, EInt32, 0, L"dummy_4_bytes_Label", L"dummy_4_bytes_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, {}},
    {70, L"event_index", VariableKind::Numeric, EUInt8, 0, L"event_index_Label", L"event_index_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {71, L"log_Aevent_number", VariableKind::Numeric, EUInt8, 0, L"log_Aevent_number_Label", L"log_Aevent_number_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {72, L"log_Aruntime", VariableKind::Numeric, EUInt32, 0, L"log_Aruntime_Label", L"log_Aruntime_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {73, L"log_Adate", VariableKind::Date, 0, 0, L"log_Adate_Label", L"log_Adate_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {74, L"log_Ahour", VariableKind::Numeric, EUInt8, 0, L"log_Ahour_Label", L"log_Ahour_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {75, L"log_Amin", VariableKind::Numeric, EUInt8, 0, L"log_Amin_Label", L"log_Amin_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {76, L"log_Asec", VariableKind::Numeric, EUInt8, 0, L"log_Asec_Label", L"log_Asec_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {77, L"log_Fevent_number", VariableKind::Numeric, EUInt8, 0, L"log_Fevent_number_Label", L"log_Fevent_number_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {78, L"log_Fruntime", VariableKind::Numeric, EUInt32, 0, L"log_Fruntime_Label", L"log_Fruntime_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {79, L"log_Fdate", VariableKind::Date, 0, 0, L"log_Fdate_Label", L"log_Fdate_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {80, L"log_Fhour", VariableKind::Numeric, EUInt8, 0, L"log_Fhour_Label", L"log_Fhour_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {81, L"log_Fmin", VariableKind::Numeric, EUInt8, 0, L"log_Fmin_Label", L"log_Fmin_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {82, L"log_Fsec", VariableKind::Numeric, EUInt8, 0, L"log_Fsec_Label", L"log_Fsec_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {83, L"log_Fcause", VariableKind::Enumeration, EEnum16, 0, L"log_Fcause_Label", L"log_Fcause_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, Listed(kEntries58)},
    {84, L"log_Fcause2", VariableKind::Enumeration, EEnum16, 0, L"log_Fcause2_Label", L"log_Fcause2_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, Listed(kEntries58)},
    {85, L"log_Cevent_number", VariableKind::Numeric, EUInt8, 0, L"log_Cevent_number_Label", L"log_Cevent_number_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {86, L"log_Cruntime", VariableKind::Numeric, EUInt32, 0, L"log_Cruntime_Label", L"log_Cruntime_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {87, L"log_Cdate", VariableKind::Date, 0, 0, L"log_Cdate_Label", L"log_Cdate_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {88, L"log_Chour", VariableKind::Numeric, EUInt8, 0, L"log_Chour_Label", L"log_Chour_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {89, L"log_Cmin", VariableKind::Numeric, EUInt8, 0, L"log_Cmin_Label", L"log_Cmin_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {90, L"log_Csec", VariableKind::Numeric, EUInt8, 0, L"log_Csec_Label", L"log_Csec_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {91, L"log_Creserved", VariableKind::Numeric, EUInt16, 0, L"log_Creserved_Label", L"log_Creserved_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {92, L"log_Ccause", VariableKind::Enumeration, EEnum16, 0, L"log_Ccause_Label", L"log_Ccause_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, Listed(kEntries21)},
    {93, L"log_Mevent_number", VariableKind::Numeric, EUInt8, 0, L"log_Mevent_number_Label", L"log_Mevent_number_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, Dynamic, {}},
    {94, L"log_Mruntime", VariableKind::Numeric, EUInt32, 0, L"log_Mruntime_Label", L"log_Mruntime_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {95, L"log_Mdate", VariableKind::Date, 0, 0, L"log_Mdate_Label", L"log_Mdate_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {96, L"log_Mhour", VariableKind::Numeric, EUInt8, 0, L"log_Mhour_Label", L"log_Mhour_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {97, L"log_Mmin", VariableKind::Numeric, EUInt8, 0, L"log_Mmin_Label", L"log_Mmin_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {98, L"log_Msec", VariableKind::Numeric, EUInt8, 0, L"log_Msec_Label", L"log_Msec_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {99, L"log_Mcause", VariableKind::Enumeration, EEnum16, 0, L"log_Mcause_Label", L"log_Mcause_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, Listed(kEntries99)},
    {100, L"dummy_byte", VariableKind::Numeric, EInt8, 0, L"dummy_byte_Label", L"dummy_byte_Help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, {}},
    {101, L"units_code", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries101)},
    {102, L"transfer_function_code", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries102)},
    {103, L"material_code", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries103)},
    {104, L"alarm_selection_code", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries104)},
    {105, L"write_protect_code", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries105)},
    {106, L"company_identification_code", VariableKind::Enumeration, EEnum16, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, CompanyCodes()},
    {107, L"burst_mode_control_code", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries107)},
    {108, L"physical_signaling_codes", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries108)},
    {109, L"flag_assignment", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries109)},
    {110, L"operating_mode_code", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries110)},
    {111, L"analog_output_numbers_code", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries111)},
    {112, L"loop_current_mode_codes", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries112)},
    {113, L"extended_device_status_codes", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries113)},
    {114, L"lock_device_codes", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries114)},
    {115, L"write_device_variable_codes", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries115)},
    {116, L"device_variable_family_codes", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries116)},
    {117, L"device_variable_classification_codes", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries117)},
    {118, L"trim_point_codes", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries118)},
    {119, L"capture_mode_codes", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries119)},
    {120, L"physical_layer_type_codes", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries120)},
    {121, L"lock_device_status_codes", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries121)},
    {122, L"analog_channel_flags", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries28)},
    {123, L"process_data_status", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries7)},
    {124, L"limit_status", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries8)},
    {125, L"device_family_status", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries9)},
    {126, L"write_protect", VariableKind::Enumeration, EEnum8, 0, L"write_protect", L"write_protect_mode_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, Listed(kEntries126)},
    {127, L"physical_signaling_code", VariableKind::Enumeration, EEnum8, 0, L"physical_signalling_code", L"physical_signalling_code_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, Listed(kEntries127)},
    {128, L"extended_fld_device_status", VariableKind::BitEnumeration, EBitEnum8, 0, L"extended_field_device_status", L"extended_field_device_status_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, Listed(kEntries113)},
    {129, L"loop_current_mode", VariableKind::Enumeration, EEnum8, 0, L"loop_current_mode", L"loop_current_mode_help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, NoFlags, Listed(kEntries112)},
    {130, L"device_flags", VariableKind::BitEnumeration, EBitEnum8, 0, L"device_flags", L"field_device_flags_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, Listed(kEntries130)},
    {131, L"analog_channel_saturated1", VariableKind::BitEnumeration, EBitEnum8, 0, L"analog_output_saturated", L"analog_output_saturated_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, Listed(kEntries131)},
    {132, L"analog_channel_fixed1", VariableKind::BitEnumeration, EBitEnum8, 0, L"analog_output_fixed", L"analog_output_fixed_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, Listed(kEntries131)},
    {133, L"analog_channel_saturated_codes", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries131)},
    {134, L"analog_channel_fixed_codes", VariableKind::Enumeration, EEnum8, 0, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, Listed(kEntries131)},
    {135, L"device_type", VariableKind::Enumeration, EEnum8, 0, L"device_type", L"manufacturers_device_type_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, Listed(kDeviceTypeEntry)},
    {136, L"manufacturer_id", VariableKind::Enumeration, EEnum8, 0, L"manufacturer_id", L"manufacturer_id_code_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, Listed(kManufacturerEntry)},
    {137, L"private_label_distributor", VariableKind::Enumeration, EEnum8, 0, L"private_label_distributor", L"private_label_distributor_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, Listed(kManufacturerEntry)},
    {138, L"response_code", VariableKind::Enumeration, EEnum8, 0, L"command_specific_response_code", L"command_specific_response_code_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, Listed(kEntries138)},
    {139, L"comm_status", VariableKind::BitEnumeration, EBitEnum8, 0, L"communications_error_summary", L"communications_error_summary_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, Listed(kEntries139)},
    {140, L"request_preambles", VariableKind::Numeric, EUInt8, 0, L"number_of_request_preambles", L"number_of_request_preambles_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, {}},
    {141, L"universal_revision", VariableKind::Numeric, EUInt8, 0, L"universal_revision", L"universal_revision_help",
     nullptr, nullptr, nullptr, &kRange6To255, HandlingRead, NoFlags, {}},
    {142, L"transmitter_revision", VariableKind::Numeric, EUInt8, 0, L"transmitter_revision", L"field_device_revision_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, {}},
    {143, L"software_revision", VariableKind::Numeric, EUInt8, 0, L"software_revision", L"field_device_software_revision_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, {}},
    {144, L"hardware_revision", VariableKind::Numeric, EUInt8, 0, L"hardware_revision", L"hardware_revision_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, {}},
    {145, L"device_id", VariableKind::Numeric, EUInt24, 0, L"device_identification", L"field_device_identification_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, {}},
    {146, L"response_preambles", VariableKind::Numeric, EUInt8, 0, L"number_of_response_preambles", L"number_of_response_preambles_help",
     nullptr, nullptr, nullptr, &kRange5To20, HandlingRead, NoFlags, {}},
    {147, L"max_num_device_variables", VariableKind::Numeric, EUInt8, 0, L"maximum_number_of_device_variables", L"maximum_number_of_device_variables_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, {}},
    {148, L"config_change_counter", VariableKind::Numeric, EUInt16, 0, L"configuration_change_counter", L"configuration_change_counter_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, {}},
    {149, L"longTag", VariableKind::String, EAscii, 32, L"long_tag", L"long_tag_help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, NoFlags, {}},
    {150, L"device_variable_code_1", VariableKind::Index, 0, 1, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, {}},
    {151, L"device_variable_code_2", VariableKind::Index, 0, 1, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, {}},
    {152, L"device_variable_code_3", VariableKind::Index, 0, 1, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, {}},
    {153, L"device_variable_code_4", VariableKind::Index, 0, 1, nullptr, L"",
     nullptr, nullptr, nullptr, nullptr, HandlingNone, NoFlags, {}},
    {154, L"message", VariableKind::String, EPackedAscii, 32, L"message", L"message_help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, NoFlags, {}},
    {155, L"descriptor", VariableKind::String, EPackedAscii, 16, L"descriptor", L"discriptor_help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, NoFlags, {}},
    {156, L"date", VariableKind::Date, 0, 0, L"date", L"date_help",
     nullptr, nullptr, nullptr, nullptr, HandlingReadWrite, NoFlags, {}},
    {157, L"final_assembly_number", VariableKind::Numeric, EUInt24, 0, L"final_assembly_number", L"final_assembly_number_help",
     nullptr, L"%8u", nullptr, nullptr, HandlingReadWrite, NoFlags, {}},
    {158, L"loopCurrent", VariableKind::Numeric, EFloat, 0, L"loop_current", L"loop_current_help",
     L"%.3f", L"%8.3f", L"mA", &kRange0To21, HandlingRead, Dynamic, {}},
    {159, L"loop_alarm_code", VariableKind::Enumeration, EEnum8, 0, L"alarm_select", L"alarm_code_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, Listed(kEntries159)},
    {160, L"loop_flags", VariableKind::BitEnumeration, EBitEnum8, 0, L"analog_channel_flags", L"analog_channel_flags_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, NoFlags, Listed(kEntries160)},
    {161, L"percentRange", VariableKind::Numeric, EFloat, 0, L"pv_percent_range", L"percent_of_range_help",
     L"%.3f", nullptr, L"Percent", nullptr, HandlingRead, Dynamic | Reserved, {}},
    {162, L"transfer_function", VariableKind::Enumeration, EEnum8, 0, L"transfer_function", L"transfer_function_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Reserved, Listed(kEntries162)},
    {163, L"upperRange_value", VariableKind::Numeric, EFloat, 0, L"pv_urv", L"upper_range_value_help",
     L"%.3f", L"%8.3f", nullptr, nullptr, HandlingReadWrite, Reserved, {}},
    {164, L"lowerRange_value", VariableKind::Numeric, EFloat, 0, L"pv_lrv", L"lower_range_value_help",
     L"%.3f", L"%8.3f", nullptr, nullptr, HandlingReadWrite, Reserved, {}},
    {165, L"device_specific_status_0", VariableKind::BitEnumeration, EBitEnum8, 0, L"device_specific_status_0", L"field_device_status_0_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, FieldDeviceStatus(0)},
    {166, L"device_specific_status_1", VariableKind::BitEnumeration, EBitEnum8, 0, L"device_specific_status_1", L"field_device_status_1_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, FieldDeviceStatus(1)},
    {167, L"device_specific_status_2", VariableKind::BitEnumeration, EBitEnum8, 0, L"device_specific_status_2", L"field_device_status_2_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, FieldDeviceStatus(2)},
    {168, L"device_specific_status_3", VariableKind::BitEnumeration, EBitEnum8, 0, L"device_specific_status_3", L"field_device_status_3_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, FieldDeviceStatus(3)},
    {169, L"device_specific_status_4", VariableKind::BitEnumeration, EBitEnum8, 0, L"device_specific_status_4", L"field_device_status_4_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, FieldDeviceStatus(4)},
    {170, L"device_specific_status_5", VariableKind::BitEnumeration, EBitEnum8, 0, L"device_specific_status_5", L"field_device_status_5_help",
     nullptr, nullptr, nullptr, nullptr, HandlingRead, Dynamic, FieldDeviceStatus(5)},
};
// clang-format on

// The variables whose unit is the value of "pressureUnits".
const int32_t kUnitLinked[] = {4, 10, 11, 12, 163, 164};

// Member keys run from 0 to 21 across the four collections.
const CollectionRow kCollections[] = {
    {41000, L"press", 0, 4, false, L"blank", L"digital_value_help"},
    {41000, L"press", 1, 5, false, L"units", L"digital_units_help"},
    {41000, L"press", 2, 7, false, L"process_data_quality", L"process_data_quality_help"},
    {41000, L"press", 3, 8, false, L"limit_status", L"limit_status_help"},
    {41000, L"press", 4, 9, false, L"family_status", L"family_status_help"},
    {41000, L"press", 5, 6, false, L"classification", L"classification_help"},
    {41000, L"press", 6, 10, false, L"usl", L"upper_sensor_limit_help"},
    {41000, L"press", 7, 11, false, L"lsl", L"lower_sensor_limit_help"},
    {41000, L"press", 8, 12, false, L"minimum_span", L"minimum_span_help"},
    {41000, L"press", 9, 13, false, L"damping_value", L"seconds_damping_value_help"},
    {41000, L"press", 10, 14, false, L"sensor_serial_number", L"sensor_serial_number_help"},
    {41001, L"analog_io", 11, 158, false, L"loop_current", L"analog_value_help"},
    {41001, L"analog_io", 12, 159, false, L"alarm_type", L"alarm_code_help"},
    {41001, L"analog_io", 13, 160, false, L"analog_channel_flags", L"analog_channel_flags_help"},
    {41002, L"scaling", 14, 161, false, L"percent_of_range", L"percent_of_range_help"},
    {41002, L"scaling", 15, 162, false, L"transfer_function", L"transfer_function_help"},
    {41002, L"scaling", 16, 163, false, L"urv", L"upper_range_value_help"},
    {41002, L"scaling", 17, 164, false, L"lrv", L"lower_range_value_help"},
    {41002, L"scaling", 18, 5, false, L"range_units", L"range_units_help"},
    {41003, L"primary_variable", 19, 41000, true, L"", L""},
    {41003, L"primary_variable", 20, 41002, true, L"", L""},
    {41003, L"primary_variable", 21, 41001, true, L"", L""},
};

// Each row maps one index value of an array to a collection: index 0 of the device variables leads
// to "press" (41000), index 0 of "dynamic_variables" to "primary_variable" (41003). Rows of the
// same array must stand together, because CreateIndexArrays creates an array whenever the id
// differs from that of the row before.
const IndexArrayRow kIndexArrays[] = {
    {DeviceVariablesArrayId, L"deviceVariables", 0, 41000, L"deviceVariables_0_Descr", L""},
    {46001, L"dynamic_variables", 0, 41003, L"pv", L""},
};

// Change notification runs over the variables in table order with the standard HART variables placed among
// them: each after the device variable named here.
const struct {
    // Must be the id of a row in kVariables. NotificationOrder compares it with those rows only,
    // so an id that matches none of them drops the standard variable from the order without any
    // message.
    int32_t after;
    // The standard variable to insert. It is not declared by this initializer, so it is in the
    // store only if something else has put it there. With the present rows the order runs 100, 0,
    // 101, then 148, 2, 149, and 153, 1, 154.
    int32_t id;
} kStandardInNotificationOrder[] = {{100, 0}, {148, 2}, {153, 1}};

// The common end of every failed declaration step. It does not return, so callers need no code
// after it; the exception leaves the whole declaration and is caught by the guarded block in
// Initialize, which logs it.
[[noreturn]] void DeclarationFailed(int32_t id, const wchar_t* what)
{
    // The location text is the same for each caller, also for the unit links, collections and
    // index arrays. What identifies the failing step is the details text, made of the id and the
    // reason, for example "Parameter 39: not a two-byte enumeration".
    throw CBaseException(KAVOR_LOCATION(L"DeviceDescription::DeclareVariable"),
                         _bstr_t(L"The device description could not be declared"),
                         _bstr_t((L"Parameter " + std::to_wstring(id) + L": " + what).c_str()));
}

// Turns a null pointer into a declaration failure and otherwise passes the pointer through, so
// that a lookup, a cast or a creation can be tested in the same expression that uses it. It takes
// no ownership.
template <class T> T* Require(T* parameter, int32_t id, const wchar_t* what)
{
    if (!parameter) DeclarationFailed(id, what);
    return parameter;
}

// The parameter just created, fetched back from the store as the class its row needs.
template <class T> T* Fetch(IVirtualMemory* store, int32_t id)
{
    // A dynamic_cast of a null pointer gives null, so an id that the store returns nothing for and
    // an object of the wrong class both end in the same failure. Callers can use the result
    // without a further test.
    return Require(dynamic_cast<T*>(store->GetParameter(id)), id, L"the store does not hold it as declared");
}

// Keys carry their numbers in decimal without padding, also where the tables write them in
// hexadecimal: the code 0x6039 becomes "24633".
std::wstring Decimal(uint32_t value) { return std::to_wstring(value); }

// Adds the row's expanded entries to a parameter that DeclareVariable has already created as an
// enumeration or a bit enumeration. The cast target follows from the row, so a row whose kind or
// value type does not fit the created object fails with its id before the first entry is added.
void AddEntries(CPrimitiveParameter* parameter, const VariableRow& row)
{
    // The list comes complete and in its final order, so the branches below differ only in the
    // class and the method that take it. The order is that of the table and not always ascending:
    // in kEntries39 the value 1042 stands before 1026.
    const std::vector<EntryKeys> entries = ExpandEntries(row);
    // Tested before the value type, because bit enumerations carry EBitEnum8: without this branch
    // they would fail the comparison with EEnum8 and land in the two-byte branch at the end.
    if (row.kind == VariableKind::BitEnumeration) {
        // Only one-byte bit enumerations are handled. A wider one would need a branch of its own
        // here; until then its row stops the declaration.
        auto* bits = Require(dynamic_cast<CBitEnum8Parameter*>(parameter), row.id, L"not a one-byte bit enumeration");
        for (const EntryKeys& entry : entries) bits->AddBitValue(entry.value, entry.label, entry.help);
    } else if (row.valueType == EEnum8) {
        auto* enumeration = Require(dynamic_cast<CEnum8Parameter*>(parameter), row.id, L"not a one-byte enumeration");
        for (const EntryKeys& entry : entries) enumeration->AddEnumValue(entry.value, entry.label, entry.help);
    } else {
        // Reached by every enumeration that is not EEnum8, in the present table the EEnum16 ones
        // such as "Mode_Value" (39) and "company_identification_code" (106). Their values go
        // beyond one byte, for example 1058 or 0x6039. The cast catches a row with any other value
        // type.
        auto* enumeration = Require(dynamic_cast<CEnum16Parameter*>(parameter), row.id, L"not a two-byte enumeration");
        for (const EntryKeys& entry : entries) enumeration->AddEnumValue(entry.value, entry.label, entry.help);
    }
}

} // namespace

// The tables lie in the unnamed namespace; these functions are the way to them for code outside
// this file. Within the file the tables are used directly.
Table<VariableRow> DeviceVariables() { return TableOf(kVariables); }
// Ids only; the unit they are linked to is not part of this table and is passed to LinkUnits
// separately.
Table<int32_t> UnitLinkedVariables() { return TableOf(kUnitLinked); }
Table<CollectionRow> Collections() { return TableOf(kCollections); }
Table<IndexArrayRow> IndexArrays() { return TableOf(kIndexArrays); }
// The bare ranges, without the names; the full list of codes with their keys comes from
// ExpandEntries for the row of "company_identification_code".
Table<CodeRange> CompanyCodeRanges() { return TableOf(kCompanyCodeRanges); }

// Builds the order from the variable table on each call, so a row added to kVariables takes part
// in change notification without a second list to maintain. With the present tables it gives 170
// ids: the 167 device variables 4 to 170 and the standard variables 0, 1 and 2.
std::vector<int32_t> NotificationOrder()
{
    std::vector<int32_t> ids;
    for (const VariableRow& row : kVariables) {
        // The device variable goes in before the search below, which is what puts a standard
        // variable after and not before the row it names.
        ids.push_back(row.id);
        // The search does not stop at the first match: two standard variables with the same
        // predecessor would both follow it, in the order of their rows.
        for (const auto& standard : kStandardInNotificationOrder)
            if (standard.after == row.id) ids.push_back(standard.id);
    }
    return ids;
}

// Works out what a row's entry table stands for: one value with its finished label and help key
// per entry. The tables keep nulls, markers and rules to stay short; they are resolved here, so
// AddEntries sees plain texts only. It reads nothing but the row and the constant tables and needs
// no store.
std::vector<EntryKeys> ExpandEntries(const VariableRow& row)
{
    const std::wstring name = row.name;
    // The ending separates keys of bits from keys of whole values: "analog_channel_saturated1"
    // with value 1 gives "analog_channel_saturated1_1_BitEnumDescr", "Solenoid" with value 1 gives
    // "Solenoid_1_EnumDescr". The row's kind decides, not its entry table, so the same table under
    // a row of the other kind yields different keys, as kEntries131 does for the variables 131 and
    // 133.
    const std::wstring ending = row.kind == VariableKind::BitEnumeration ? L"_BitEnumDescr" : L"_EnumDescr";
    // Captures the name and the ending by reference, which is fine as long as the function object
    // is used only within this call.
    const auto derivedLabel = [&](uint32_t value) { return name + L"_" + Decimal(value) + ending; };
    // Resolves one listed entry. Both the listed tables and the named manufacturer codes go
    // through it, so nulls and markers mean the same in each.
    const auto keysOf = [&](const EnumEntry& entry) {
        // A null label asks for the derived key, which contains the name of the variable. That is
        // why variables can share a table and still have texts of their own: kEntries21 gives
        // "Solenoid_0_EnumDescr" for one and "Cal_IO_Type_0_EnumDescr" for another. The label is
        // settled before the help, because the help may be built from it.
        EntryKeys keys{entry.value, entry.label ? entry.label : derivedLabel(entry.value), L""};
        // Both comparisons are of addresses, and both must come before the plain case; otherwise a
        // marker such as "<label>_help" would itself be taken as the help key. For "torr" the
        // first branch gives "torr_help". A null help passes all three tests and leaves the key
        // empty.
        if (entry.help == kHelpOfLabel)
            keys.help = keys.label + L"_help";
        else if (entry.help == kEnumHelp)
            keys.help = name + L"_" + Decimal(entry.value) + L"_EnumHelp";
        else if (entry.help)
            keys.help = entry.help;
        return keys;
    };

    std::vector<EntryKeys> out;
    const EntryTable& table = row.entries;
    // Each rule has its own case and there is no default, so a new rule without a case here would
    // produce an empty list and an enumeration without entries.
    switch (table.rule) {
    case EntryRule::None: break;
    case EntryRule::Listed:
        // Keeps the order and any repeated labels of the table: the four codes of kEntries107
        // labelled "reserved" become four entries with the same label key and different values.
        for (uint32_t i = 0; i < table.count; ++i) out.push_back(keysOf(table.entries[i]));
        break;
    // The ranges decide which codes exist, the name table only how some of them are called. The
    // present ranges give 225 + 5 + 58 = 288 entries, of which 8 take their label from the name
    // table.
    case EntryRule::CompanyCodes:
        for (const CodeRange& range : kCompanyCodeRanges) {
            // Both ends of a range belong to it, so {249, 253} gives five codes, and a range with
            // equal ends would give one. The codes between the ranges, such as 225 to 248, get no
            // entry at all.
            for (uint32_t code = range.first; code <= range.last; ++code) {
                // Starts with the derived key, so a code without a name still has a label: code 1
                // gets "company_identification_code_1_EnumDescr".
                EntryKeys keys{code, derivedLabel(code), L""};
                // Looks through the name table for each code and replaces the derived keys on a
                // match. Code 224 thus gets "Manufacturer_Expansion" in place of the derived key.
                // If a code stood twice in the name table, the later row would win.
                for (uint32_t i = 0; i < table.count; ++i)
                    if (table.entries[i].value == code) keys = keysOf(table.entries[i]);
                // Stands after the search, so each code is added once, with its final keys,
                // whether it has a name or not.
                out.push_back(keys);
            }
        }
        break;
    case EntryRule::FieldDeviceStatus:
        // The ordinal counts from 1 and appears in the key, while the bit is counted from 0, hence
        // the shift by one less. For status byte 2 and ordinal 3 the value is 1 << 2 = 4 and the
        // label "fld_dev_stat2_3"; ordinal 8 gives the highest bit, 128. The variable's own name
        // is not part of these keys.
        for (uint32_t ordinal = 1; ordinal <= 8; ++ordinal)
            out.push_back(
                {1u << (ordinal - 1), L"fld_dev_stat" + Decimal(table.argument) + L"_" + Decimal(ordinal), L""});
        break;
    }
    return out;
}

// Finds the limits for a numeric row: the row's own range if it has one, otherwise everything its
// value type can hold. DeclareVariable asks only for numeric rows; for other kinds the result
// would be the float range, since their value types have no case here.
Range LimitsOf(const VariableRow& row)
{
    // A range of the row replaces the type's range and is not combined with it, so it has to fit
    // the value type by itself. "AOutput" gets 0 to 21 here although it is a float.
    if (row.limits) return *row.limits;
    switch (row.valueType) {
    case EUInt8: return {0, 255};
    case EUInt16: return {0, 65535};
    // The largest three-byte value, 2^24 - 1. It applies to "pressureSerialNumber", "device_id"
    // and "final_assembly_number".
    case EUInt24: return {0, 16777215};
    // Written as a floating-point number; a double holds every 32-bit integer exactly, so the
    // limit loses nothing.
    case EUInt32: return {0, 4294967295.0};
    case EInt8: return {-128, 127};
    case EInt16: return {-32768, 32767};
    // The lower bound is a double literal because the minus sign is applied after the number is
    // read: 2147483648 as an integer does not fit into a signed 32-bit type, and with a 32-bit
    // long some compilers make it unsigned, so that the negation would stay positive.
    case EInt32: return {-2147483648.0, 2147483647};
    // Meant for EFloat, but it also takes any value type without a case above, so a new integer
    // type needs its own case or it gets float limits. The lower end is the negated FLT_MAX,
    // because FLT_MIN is the smallest positive normal number and not the most negative one.
    default: return {-static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)};
    }
}

// Declares one variable completely: creates it in the store through the factory, fetches it back
// and then sets everything that the row says about it. Links to units, collections and arrays are
// not made here, because they need other parameters that may not exist yet. A failure throws with
// the row's id and leaves the variable in the state reached so far; nothing is removed again.
void DeclareVariable(CParameterFactory& factory, IVirtualMemory* store, const VariableRow& row)
{
    const int32_t id = row.id;
    // 1. Create, 2. fetch back.
    CPrimitiveParameter* created = nullptr;
    // The row's kind selects the factory method and so the class that the later casts rely on. The
    // value type matters only to the kinds that pass it on; Date and Index rows carry 0 there.
    switch (row.kind) {
    case VariableKind::Numeric: created = factory.CreateNumericParameter(id, row.name, row.valueType); break;
    case VariableKind::Enumeration: created = factory.CreateEnumParameter(id, row.name, row.valueType); break;
    case VariableKind::BitEnumeration: created = factory.CreateBitEnumParameter(id, row.name, row.valueType); break;
    case VariableKind::Date: created = factory.CreateDateParameter(id, row.name); break;
    // The only kind besides Index whose length is used: 32 for "longTag" and "message", 16 for
    // "descriptor". Like the order of the rows, the length is part of the stored layout.
    case VariableKind::String: created = factory.CreateStringParameter(id, row.name, row.valueType, row.length); break;
    // For an index variable the length column holds its size, 1 in all four rows. It is tied to
    // the device variable array by id only: the array itself is created later, by
    // CreateIndexArrays, after all variables.
    case VariableKind::Index:
        created = factory.CreateIndexParameter(id, row.name, static_cast<int32_t>(row.length), DeviceVariablesArrayId);
        break;
    }
    // Catches a factory that returned nothing as well as a kind without a case above, for which
    // the pointer is still null.
    Require(created, id, L"the store did not take it");
    // From here on the code works on the object that the store returns for the id and not on the
    // pointer from the factory, so the settings reach the parameter that later lookups find.
    CPrimitiveParameter* parameter = Fetch<CPrimitiveParameter>(store, id);

    // 3. Formats.
    CNumericParameter* numeric = nullptr;
    // The pointer stays null for every other kind, and step 9 uses that as its test; a row of
    // another kind therefore ignores its format and limit columns.
    if (row.kind == VariableKind::Numeric) {
        numeric = Require(dynamic_cast<CNumericParameter*>(parameter), id, L"not a number");
        // A null format is not passed on, so the parameter keeps the one it was created with. The
        // two formats are independent: "final_assembly_number" sets only the edit format,
        // "AOutput" only the display format.
        if (row.displayFormat) numeric->GetOptions().SetDisplayFormat(row.displayFormat);
        if (row.editFormat) numeric->GetOptions().SetEditFormat(row.editFormat);
    }
    // 4. Entries.
    if (row.kind == VariableKind::Enumeration || row.kind == VariableKind::BitEnumeration) AddEntries(parameter, row);
    // 5. Default value (the index variables keep their zero bytes).
    if (row.kind != VariableKind::Index) parameter->ApplyDefaultValue();
    // 6., 7. Keys.
    if (row.label) parameter->SetLabel(row.label);
    // Set for every row, without the null test that the label has; each row of kVariables gives a
    // help string, while the code tables such as "units_code" give no label.
    parameter->SetHelp(row.help);
    // 8. Constant unit.
    if (row.constantUnit)
        Require(store->GetPrimitiveParameter(id), id, L"not a primitive parameter")->SetConstantUnit(row.constantUnit);
    // 9. One range and the scaling factor.
    if (numeric) {
        // Taken from the row or from its value type, so every number has both limits: "gas_id", a
        // one-byte number without a range, gets 0 to 255.
        const Range limits = LimitsOf(row);
        // Both limits are set at index 0 and so belong to the same, single range; a different
        // index for the upper one would split the pair.
        numeric->SetLowerLimit(limits.lower, 0);
        numeric->SetUpperLimit(limits.upper, 0);
        // A factor of 1 leaves the value unscaled. It is the same for all numeric rows; the table
        // has no column for another one.
        numeric->SetFactor(1.0);
    }
    // 10. - 14. Flags and handling.
    if (row.flags & Dynamic) parameter->SetDynamic(true);
    // The flags are single bits that can be combined and are tested one by one: "percentRange"
    // carries Dynamic and Reserved and gets both settings, "transfer_function" only this one.
    // Flags that are not set are not cleared either, so the parameter keeps what creation gave it.
    if (row.flags & Reserved) parameter->SetReservedFlag(true);
    parameter->SetVisible(true);
    // Passed on unchanged from the row; the line below reads the same column once more, because
    // the absence of any handling has a second consequence.
    parameter->SetHandling(row.handling);
    // Rows without handling are the code tables such as "units_code" (101) and the four index
    // variables 150 to 153. They are declared for their entries or as indexes and are marked as
    // not belonging to the device's own parameters. A row given a read or write handling leaves
    // this group automatically.
    if (row.handling == HandlingNone) parameter->SetDeviceParameter(false);
}

// Ties each listed variable to one unit parameter in both directions: the variable learns its
// unit, and the unit learns which variables depend on it. Both ends must be in the store, so this
// runs after all variables are declared. Linking each row as it is declared would fail at once,
// because "pressureValue" (4) stands before "pressureUnits" (5).
void LinkUnits(IVirtualMemory* store, Table<int32_t> variables, int32_t unitId)
{
    // The links are made one after another and not undone on failure: if the third variable is
    // missing, the first two stay linked and the rest are left without a unit.
    for (int32_t id : variables) {
        // The variable and the unit report their failures with different ids and texts, so the log
        // shows which end of the link was not found.
        CPrimitiveParameter* variable = Require(store->GetPrimitiveParameter(id), id, L"no variable to link");
        CPrimitiveParameter* unit = Require(store->GetPrimitiveParameter(unitId), unitId, L"no unit to link");
        // The direction from the variable to its unit. Alone it would not be enough: the unit
        // would not know the variables that depend on it.
        variable->SetUnitParameter(unit);
        unit = Require(store->GetPrimitiveParameter(unitId), unitId, L"no unit to link");
        // The opposite direction. Each variable is added once because each id occurs once in the
        // list; an id listed twice would be added to the unit twice.
        unit->AddDependentParameter(Require(store->GetPrimitiveParameter(id), id, L"no variable to link"));
    }
}

// Builds the collections from a flat table with one row per member, in which the collection's id
// and name are repeated. The factory creates the collection, the store hands it back, and the row
// adds one member to it. The members are entered by id together with their own label and help
// keys, so the same variable can be labelled differently in each collection.
void CreateCollections(CParameterFactory& factory, IVirtualMemory* store, Table<CollectionRow> rows)
{
    // A collection is created at its first row; its rows follow one another.
    for (const CollectionRow& row : rows) {
        // A change of id from one row to the next marks a new collection. The test for the first
        // row must come first: it keeps the expression from reading the element before the table.
        // In the present table the eleven rows of 41000 create one collection, and the twelfth
        // row, the first with 41001, creates the next. Rows of one collection that are not
        // adjacent would make the factory create the same id twice.
        if (&row == rows.begin() || (&row - 1)->collectionId != row.collectionId)
            Require(factory.CreateCollection(row.collectionId, row.collectionName), row.collectionId,
                    L"the store did not take the collection");
        // Fetched for each row and not kept from the creation, so first and later rows take the
        // same path and a collection of the wrong class is noticed before a member is added.
        auto* collection = Fetch<CStandardCollectionParameter>(store, row.collectionId);
        // Tells how to read the id in the row: as a collection or as a variable. Only
        // "primary_variable" (41003) has collections as members, namely 41000, 41002 and 41001,
        // and their rows stand earlier in the table, so they exist by the time they are named.
        if (row.collectionMember)
            collection->AddCollectionMember(row.memberKey, row.parameterId, -1, true, row.label, row.help);
        else
            collection->AddParameterMember(row.memberKey, row.parameterId, row.label, row.help);
    }
}

// Works like CreateCollections, with an array in place of the collection and index values in place
// of member keys. It runs after the collections, so the collections that the elements name have
// been created by then.
void CreateIndexArrays(CParameterFactory& factory, IVirtualMemory* store, Table<IndexArrayRow> rows)
{
    for (const IndexArrayRow& row : rows) {
        // Creates an array at its first row, with the same test in the same order as for the
        // collections. At present each array has a single row, so each row creates one; a second
        // index value for an array has to follow directly after its first row.
        if (&row == rows.begin() || (&row - 1)->arrayId != row.arrayId)
            Require(factory.CreateIndexArray(row.arrayId, row.arrayName), row.arrayId,
                    L"the store did not take the index array");
        // Fetch throws if the store does not return an index array under this id, so the call on
        // its result needs no test. The element connects an index value with a collection, for
        // example index 0 of array 46001 with collection 41003.
        Fetch<CHARTIndexArray>(store, row.arrayId)
            ->AddElement(row.indexValue, row.collectionId, -1, true, row.label, row.help);
    }
}

} // namespace DeviceDescription

using namespace DeviceDescription;

// Only hands the services to the base class. Nothing is declared in the store before Initialize is
// called.
CParameterInitializer::CParameterInitializer(IVirtualMemory* store, ICommonServices* commonServices,
                                             IOperations* operations)
    : CParameterInitializerBase(store, commonServices, operations)
{
}

// Declares the whole description in a fixed order: the variables first, then what refers to them.
// Errors do not reach the caller; the caller gets a normal return also from a declaration that
// stopped half-way, and only the log tells the difference.
void CParameterInitializer::Initialize()
{
    // One guarded block surrounds all steps, so the first failure ends the declaration: if
    // variable 60 fails, 61 to 170 are not declared, and no unit links, collections or index
    // arrays are made. What was declared before stays in the store.
    RunGuarded(L"CParameterInitializer::Initialize", L".\\DtmSpecific\\ParameterInitializer", 6972, [this] {
        CParameterFactory factory(m_store, m_commonServices);
        // The device status shows its bits as LEDs (asked first, so a store without it logs nothing).
        if (m_store->Exists(0))
            if (auto* status = dynamic_cast<CBitEnumParameter*>(m_store->GetParameter(0))) status->SetControlType(1);
        // Follows the table strictly from top to bottom, because the order of creation is what the
        // stored data set depends on. Sorting or grouping the rows at this point would be as
        // harmful as reordering the table.
        for (const VariableRow& row : kVariables) DeclareVariable(factory, m_store, row);
        // Needs both the unit and the variables that use it; the last of these, 164, comes near
        // the end of the table, so the links cannot be made earlier.
        LinkUnitParameters();
        LinkFurtherParameters();
        // Comes before the index arrays, whose elements refer to the collections by id.
        CreateCollections();
        CreateIndexArrays();
        // This and the following step do nothing at present; they stand at the end, where anything
        // added to them would find all variables, links, collections and arrays in place.
        CreateFurtherParameters();
        CompleteInitialization();
    });
}

// A separate step that Initialize does not call. It has to run after Initialize to reach the
// variables declared there. It has no guarded block of its own, so an exception from the store or
// a parameter goes on to the caller.
void CParameterInitializer::EnableChangeNotification()
{
    // Includes the standard variables 0, 1 and 2 at their places among the device variables, for
    // example 0 between 100 and 101.
    for (int32_t id : NotificationOrder()) {
        CParameterBase* parameter = m_store->GetParameter(id);
        // An id that the store returns nothing for is passed over, unlike during declaration,
        // where it is an error. A description that was declared only in part, or a store without
        // the standard variables, still gets notification for all parameters that are there.
        if (parameter) parameter->SetNotifyChanges(true);
    }
}

// Called as the last step of Initialize. Code placed here runs inside the guarded block and is
// skipped if an earlier step failed.
void CParameterInitializer::CompleteInitialization() {}

// Supplies the table and the unit's id to LinkUnits, which does the work and can be used with
// other tables as well. It throws if one end is missing and so relies on the guarded block of its
// caller.
void CParameterInitializer::LinkUnitParameters() { LinkUnits(m_store, TableOf(kUnitLinked), UnitParameterId); }

void CParameterInitializer::CreateFurtherParameters()
{
    // Nothing further to declare; the factory is opened as for every declaration step.
    CParameterFactory factory(m_store, m_commonServices);
}

// Empty, because the six links to "pressureUnits" are the only ones that the tables describe.
// Initialize calls it directly after those, before the collections exist.
void CParameterInitializer::LinkFurtherParameters() {}

// Opens a factory of its own on the same store, so it does not depend on the one in Initialize,
// only on the variables being declared before.
void CParameterInitializer::CreateCollections()
{
    CParameterFactory factory(m_store, m_commonServices);
    // The qualified name is necessary: inside the class the plain name finds this member function
    // first, which hides the function of the namespace with the same name.
    DeviceDescription::CreateCollections(factory, m_store, TableOf(kCollections));
}

// Has to run after CreateCollections, because its table refers to the collections 41000 and 41003.
void CParameterInitializer::CreateIndexArrays()
{
    CParameterFactory factory(m_store, m_commonServices);
    // Qualified for the same reason as in CreateCollections: the member function of this name
    // would hide the one that takes the factory, the store and the table.
    DeviceDescription::CreateIndexArrays(factory, m_store, TableOf(kIndexArrays));
}
