// A small device description for the device-model tests and benchmark: a handful of variables (the process
// value reached through "dynamic_variables" and "deviceVariables", the identity of command 0, message, tag,
// descriptor, date and the additional status), the HART commands 0, 1, 9, 12, 13, 17, 18, 38 and 48 with their
// response codes and parameter map, one expanded command, the transfer lists and an identity. The product links
// its generated description instead.
#pragma once

#include <cstdint>

namespace TestDescription {

constexpr uint32_t ExpandedCommand = 1000;
constexpr uint8_t ManufacturerId = 0x61;
constexpr uint8_t DeviceType = 0xE2;
constexpr uint8_t DeviceRevision = 3;

// Where the declarations stop with an error (to show that what was declared before stays).
enum class Fault { None, ParametersAfterProcessValues, CommandsAfterCommandZero, ServicesInitializer };
void SetFault(Fault fault);

} // namespace TestDescription
