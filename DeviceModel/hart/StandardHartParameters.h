// The standard HART parameters the device model declares on every store before the description's own, as data:
// read by their initializer and by whoever needs their names and wire types.
#pragma once

#include <cstdint>

// The three standard HART parameters every store starts with: id, name, value type and length (characters of
// the tag; 0 for the others).
struct StandardHartParameter {
    int32_t id;
    const wchar_t* name;
    int32_t valueType;
    uint32_t length;
};
extern const StandardHartParameter kStandardHartParameters[3];
// The bits of "device_status" (the second status byte of every reply): bit, text key and status class.
struct DeviceStatusBit {
    uint32_t bit;
    const wchar_t* key;
    int32_t statusClass;
};
extern const DeviceStatusBit kDeviceStatusBits[8];
