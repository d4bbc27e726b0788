// The identity of the device type that Kavor serves, as its answer to HART command 0 carries it (bytes 1, 2 and
// 5). The device description expects it of the connected device and declares it as the single entries of
// "device_type", "manufacturer_id" and "private_label_distributor"; the simulated device plays it by default.
#pragma once

#include <cstdint>

namespace DeviceIdentity {

constexpr uint8_t ManufacturerId = 0x3A; // an 8-bit manufacturer identification code
constexpr uint8_t DeviceType = 0x9B;
constexpr uint8_t DeviceRevision = 1;

} // namespace DeviceIdentity
