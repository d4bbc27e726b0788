// What each of the device's HART commands does, in words, for people who read the exchanges with the device
// (the device model itself names a command by its number).
#include "DeviceDescription/DescriptionTables.h"

namespace DeviceDescription {

namespace {

// Rows ascend by command number and no number occurs twice. The lookup below does not depend on
// the order, but a repeated number would hide its second row, since the search stops at the first
// match.
const CommandName kNames[] = {
    {0, L"Read unique identifier"},
    {1, L"Read primary variable"},
    {2, L"Read loop current and percent of range"},
    {3, L"Read dynamic variables and loop current"},
    {6, L"Write polling address"},
    {7, L"Read loop configuration"},
    {8, L"Read dynamic variable classifications"},
    {9, L"Read device variables with status"},
    {11, L"Read unique identifier by tag"},
    {12, L"Read message"},
    {13, L"Read tag, descriptor and date"},
    {14, L"Read primary variable transducer information"},
    {15, L"Read device information"},
    {16, L"Read final assembly number"},
    {17, L"Write message"},
    {18, L"Write tag, descriptor and date"},
    {19, L"Write final assembly number"},
    {20, L"Read long tag"},
    {21, L"Read unique identifier by long tag"},
    {22, L"Write long tag"},
    {38, L"Reset configuration changed flag"},
    {48, L"Read additional device status"},
    {131, L"Abort"},
    {136, L"Write alarm hi level"},
    {137, L"Write alarm lo level"},
    {143, L"Read event totals"},
    {144, L"Clear logging event counter"},
    {145, L"Read warning event record"},
    {146, L"Read alarm event record"},
    {147, L"Read fault event record"},
    {148, L"Read maintenance event record"},
    {149, L"Write real-time clock"},
    {150, L"Read real-time clock"},
    {151, L"Write run time"},
    {152, L"Read run time"},
    {154, L"Write event index"},
    {155, L"Read event index"},
    {156, L"Read calibration event record"},
    {163, L"Read mode, errors, alarm states and gas reading"},
    {164, L"Read unit temperature, line voltage and beam block"},
    {165, L"Read gas, range, alarm and calibration configuration"},
    {170, L"Write current range"},
    {185, L"Write gas id"},
    {186, L"Write calibration I/O type"},
    {187, L"Write solenoid"},
    {188, L"Read solenoid"},
    {191, L"Zero"},
    {193, L"Zero calibration"},
    {195, L"Gas check"},
};

} // namespace

// Hands out a view of kNames, a pointer and a row count, so nothing is copied. The array has
// static storage, which keeps the view valid after the call.
Table<CommandName> CommandNames() { return TableOf(kNames); }

// Tries the rows one after another. 20 gives "Read long tag"; 4, which has no row, runs through
// the whole table and gives the empty string.
const wchar_t* NameOfCommand(uint32_t number)
{
    for (const CommandName& row : kNames)
        if (row.number == number) return row.name;
    // An unknown number yields an empty text rather than null, so a caller can print or join the
    // result without testing it first.
    return L"";
}

} // namespace DeviceDescription
