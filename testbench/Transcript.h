// What the demo prints for a reader: each HART exchange with the device as the command it is (number and name,
// the values it carries by label and name with their units, the device's answer in words, the time it took), each
// notice a control hears with its meaning (a value received with the value the device sent), a failed call's code
// with its words. The command layouts, names,
// response codes and status bits come from the device description and the device model; their words from the
// DTM's language file.
#pragma once

#include <windows.h>

#include <string>

#include "FrameCommunication.h"

namespace bench {

// Loads the English texts of the language file (NLS\Language.xml beside the DTM) into the bench's own table;
// false when it cannot be read: the lines then name the text keys instead.
bool LoadTranscriptTexts(const std::wstring& languageFile);

// A new run: no value of the device received yet (DescribeNotice prints none until an exchange carries it).
void ForgetReceivedValues();

// "HART 13 Read tag, descriptor and date: answered 0 Success, device status ok; tag "GAS-01", ... (1.2 ms)".
std::wstring DescribeExchange(const HartExchange& exchange);

// A notice as a control hears it: "control <- 501 upload started"; "control <- 100 value received from the device:
// Alarm hi level [alarm_hi_level] 41" with the value of the last reply described that carried the parameter.
std::wstring DescribeNotice(long code, const std::wstring& text);

// The code and the words of a failed call: "0x80004005 Unspecified error".
std::wstring DescribeFailure(HRESULT hr);

}  // namespace bench
