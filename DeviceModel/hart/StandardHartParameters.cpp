/*
 * Defines the two constant tables declared in the header: the standard parameters with their value
 * types, and the device status bits with their text keys.
 */
#include "DeviceModel/hart/StandardHartParameters.h"

#include "DeviceModel/parameters/ParameterBase.h"

const StandardHartParameter kStandardHartParameters[3] = {
    {0, L"device_status", EBitEnum8, 0}, {1, L"polling_address", EEnum8, 0}, {2, L"tag", EPackedAscii, 8}};

// Each entry has a different single bit; together the eight cover 0xFF.
const DeviceStatusBit kDeviceStatusBits[8] = {
    {0x01, L"PV_out_of_limits", 1},          {0x02, L"Non_PV_out_of_limits", 1},
    {0x04, L"PV_analog_output_saturated", 1}, {0x08, L"PV_analog_output_fixed", 1},
    {0x10, L"more_status_available", 0},     {0x20, L"cold_start", 0},
    {0x40, L"configuration_changed", 0},     {0x80, L"device_malfunction", 2},
};
