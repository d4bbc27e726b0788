// A small device description for the device-model tests and benchmark: a handful of variables (the process
// value reached through "dynamic_variables" and "deviceVariables", the identity of command 0, message, tag,
// descriptor, date and the additional status), the HART commands 0, 1, 9, 12, 13, 17, 18, 38 and 48 with their
// response codes and parameter map, one expanded command, the transfer lists and an identity. The product links
// its generated description instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestDescription {

constexpr uint32_t ExpandedCommand = 1000;
constexpr uint8_t ManufacturerId = 0x61;
constexpr uint8_t DeviceType = 0xE2;
constexpr uint8_t DeviceRevision = 3;

// The methods. One is shaped like the device's own (command 38 with a three-byte status buffer), one shows an
// acknowledge page with references to a local and to listed device variables, one registers two abort methods
// and then ends as the test asks, one always throws.
constexpr int32_t MethodSend = 20005;        // "do_reset_config_changed_flag"
constexpr int32_t MethodAcknowledge = 21000; // "show_acknowledge": "%{0} counts\n%{1}\nresult %{result}" of 148 and 5
constexpr int32_t MethodScripted = 21001;    // "scripted_method": abort methods 21002, 21003, then the ending
constexpr int32_t MethodAbortFirst = 21002;  // "abort_first"
constexpr int32_t MethodAbortSecond = 21003; // "abort_second"
constexpr int32_t MethodThrows = 21004;      // "throwing_method"
constexpr int16_t AcknowledgeLocalValue = 42;

// How the scripted method's body ends: normally, cancel_exception, method_abort_exception, the built-in abort
// with code 2, another exception, or by starting the send method as an action (the gate's answer is kept).
enum class MethodEnding { Normal, Cancel, Abort, BuiltInAbort, Other, RunAction };
void SetScriptedEnding(MethodEnding ending);
// The first abort method raises the built-in abort with code 7.
void SetFirstAbortMethodRaisesCode7(bool raise);
// The names of the methods whose bodies ran, in order (the list is emptied).
std::vector<std::wstring> TakeMethodRuns();
// What the send method's last run got: the send's result and the three status bytes; the gate's answer to the
// scripted method's action.
int32_t LastSendResult();
std::vector<uint8_t> LastSendStatus();
bool LastActionAnswer();

// Where the declarations stop with an error (to show that what was declared before stays).
enum class Fault { None, ParametersAfterProcessValues, CommandsAfterCommandZero, ServicesInitializer, MenusPartWay };
void SetFault(Fault fault);

} // namespace TestDescription
