#pragma once
// The texts of the FDT schemas' enumerations and the FDT CommunicationError document.
//
// Note the two button enumerations of user messages: a default button (ButtonToString) counts from 0 for
// "buttonAbort", a result (StringToButton) from 0 for "nobutton", so a button's result value is its button
// value plus 1 ("buttonOk" is 3 as a default button and 4 as a result).

#include <comutil.h>

_bstr_t CommunicationErrorToString(long value);
_bstr_t MessageTypeToString(long value);
_bstr_t MessageButtonsToString(long value);
_bstr_t ButtonToString(long value);
_bstr_t OperationPhaseToString(long value);
_bstr_t UserLevelToString(long value);
_bstr_t DataSetStateToString(long value);
_bstr_t FdtVersionToString(long value);
_bstr_t DeviceGraphicStateToString(long value);
_bstr_t DocumentClassificationToString(long value);
_bstr_t CommunicationTypeToString(long value);
_bstr_t LevelOfSupportToString(long value);
_bstr_t ApplicationIdToString(long value);
_bstr_t DataTypeToString(long value);
_bstr_t StatusFlagToString(long value);

// Each writes the matching value, or the fallback of its table, and never fails.
void StringToOperationPhase(const _bstr_t& text, long& value);
void StringToDataSetState(const _bstr_t& text, long& value);
void StringToUserLevel(const _bstr_t& text, long& value);
void StringToButton(const _bstr_t& text, long& value);
void StringToLogLevel(const _bstr_t& text, long& value);

// <FDT><fdt:CommunicationError communicationError=".." tag=".." [errorCode=".."] [descriptor=".."]/></FDT>;
// FDT goes into the root namespace when one is given.
_bstr_t BuildCommunicationErrorDocument(long communicationError, const _bstr_t& tag, const _bstr_t& errorCode,
                                        const _bstr_t& descriptor, const _bstr_t& rootNamespace);
// True when the document holds an fdt:CommunicationError; text that is not XML throws 526.
bool IsCommunicationErrorDocument(const _bstr_t& xml);
