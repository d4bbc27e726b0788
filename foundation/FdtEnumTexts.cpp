/*
 * Translates the enumeration numbers of the FDT schemas to their texts and back, and builds and
 * recognises the CommunicationError document. An enumeration is a constant table that ToText or
 * FromText searches from front to back; the public functions just pick the table and the fallback
 * for a miss. Some fallbacks are texts that their table does not list, so a table and its fallback
 * have to be read and changed together.
 */
#include "foundation/FdtEnumTexts.h"

#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <cwchar>

namespace
{
struct Entry
{
    long value;
    const wchar_t* text;
};

// The array is taken by reference, so N is deduced and a table can grow without a count to
// maintain. A value without an entry gives the fallback and no error.
template <size_t N>
_bstr_t ToText(const Entry (&table)[N], long value, const wchar_t* fallback)
{
    for (const Entry& entry : table)
        if (entry.value == value)
            return _bstr_t(entry.text);
    return _bstr_t(fallback);
}

// The comparison is exact and respects case: with the table userLevels "operator" gives 1, while
// "Operator" matches nothing and gives the fallback 0.
template <size_t N>
void FromText(const Entry (&table)[N], const _bstr_t& text, long fallback, long& value)
{
    const wchar_t* t = static_cast<const wchar_t*>(text);
    // Written before the search, so that value is defined on every way out.
    value = fallback;
    // A _bstr_t that holds no string converts to a null pointer, which wcscmp must not be given.
    if (t == nullptr)
        return;
    for (const Entry& entry : table)
    {
        if (std::wcscmp(entry.text, t) == 0)
        {
            value = entry.value;
            return;
        }
    }
}

const Entry communicationErrors[] = {
    {1, L"abort"}, {2, L"noConnection"}, {3, L"invalidCommunicationReference"}, {4, L"notSupportedFeature"},
    {5, L"busy"}, {6, L"noParallelServices"}, {7, L"timeout"}, {8, L"noPendingRequest"}, {9, L"dtmSpecific"},
    {10, L"unknownError"}, {11, L"sequenceTimeExpired"}};
// Value 1 has no entry: MessageTypeToString answers it, like any other unlisted number, with
// "messageInformation".
const Entry messageTypes[] = {{0, L"messageExclamation"}, {2, L"messageQuestion"}, {3, L"messageStop"}};
// Value 1 is left to the fallback here too and comes out as "buttonsOk".
const Entry messageButtons[] = {{0, L"buttonsAbortRetryIgnore"}, {2, L"buttonsOkCancel"},
                                {3, L"buttonsRetryCancel"}, {4, L"buttonsYesNo"}, {5, L"buttonsYesNoCancel"}};
const Entry buttons[] = {{0, L"buttonAbort"}, {1, L"buttonRetry"}, {2, L"buttonIgnore"}, {3, L"buttonOk"},
                         {4, L"buttonCancel"}, {5, L"buttonYes"}, {6, L"buttonNo"}};
// Read by StringToButton alone, which also gives 0, the value of "nobutton", for a text it does
// not know.
const Entry results[] = {{0, L"nobutton"}, {1, L"buttonAbort"}, {2, L"buttonRetry"}, {3, L"buttonIgnore"},
                         {4, L"buttonOk"}, {5, L"buttonCancel"}, {6, L"buttonYes"}, {7, L"buttonNo"}};
// Counts from 1. The unlisted 0 becomes "notSupported", and that text, matching no entry, falls
// back to 0 again, so the pair survives a round trip.
const Entry operationPhases[] = {{1, L"engineering"}, {2, L"commissioning"}, {3, L"runtime"}, {4, L"service"}};
const Entry userLevels[] = {{0, L"observer"}, {1, L"operator"}, {2, L"maintenance"}, {3, L"planningEngineer"}};
const Entry dataSetStates[] = {{0, L"default"}, {1, L"validModified"}, {2, L"invalidModified"},
                               {3, L"allDataLoaded"}};
// Any number other than 1 is reported as "Fdt 1.2".
const Entry fdtVersions[] = {{1, L"Fdt 1.2.1"}};
const Entry deviceGraphicStates[] = {{0, L"device"}, {1, L"diagnosis"}, {2, L"oem"}};
const Entry documentClassifications[] = {{0, L"help"}, {1, L"technicalDocumentation"},
                                         {2, L"orderingInformation"}, {3, L"miscellaneous"}};
const Entry communicationTypes[] = {{0, L"supported"}, {1, L"required"}};
const Entry levelsOfSupport[] = {{0, L"full"}, {1, L"partial"}};
// Counts from 1, so a status of 0 gives an empty text.
const Entry statusFlags[] = {{1, L"ok"}, {2, L"warning"}, {3, L"error"}, {4, L"invalid"}};
const Entry applicationIds[] = {
    {1, L"fdtAdjustSetValue"}, {2, L"fdtAssetManagement"}, {3, L"fdtAuditTrail"}, {4, L"fdtConfiguration"},
    {5, L"fdtDiagnosis"}, {6, L"fdtForce"}, {7, L"fdtManagement"}, {8, L"fdtObserve"},
    {9, L"fdtOfflineCompare"}, {10, L"fdtOfflineParameterize"}, {11, L"fdtOnlineCompare"},
    {12, L"fdtOnlineParameterize"}, {13, L"fdtIdentify"}, {14, L"fdtCalibration"}, {15, L"fdtMainOperation"},
    {16, L"fdtNetworkManagement"}};
const Entry dataTypes[] = {
    {1, L"byte"}, {2, L"float"}, {3, L"double"}, {4, L"int"}, {5, L"unsigned"}, {6, L"enumerator"},
    {7, L"bitEnumerator"}, {8, L"index"}, {9, L"ascii"}, {10, L"packedAscii"}, {11, L"password"},
    {12, L"bitString"}, {13, L"hexString"}, {14, L"date"}, {15, L"time"}, {16, L"dateAndTime"},
    {17, L"duration"}, {18, L"binary"}, {19, L"structured"}, {20, L"dtmSpecific"}};
// Used from text to number only; an unknown text falls back to 1, the value of LOG_LEVEL_ERROR.
const Entry logLevels[] = {{1, L"LOG_LEVEL_ERROR"}, {2, L"LOG_LEVEL_WARNING"}, {3, L"LOG_LEVEL_INFO"},
                           {4, L"LOG_LEVEL_TRACE"}, {5, L"LOG_LEVEL_LIBRARY_TRACE"}};
} // namespace

// Numbers outside 1 to 11, such as 0 or 12, give an empty text.
_bstr_t CommunicationErrorToString(long value) { return ToText(communicationErrors, value, L""); }
_bstr_t MessageTypeToString(long value) { return ToText(messageTypes, value, L"messageInformation"); }
_bstr_t MessageButtonsToString(long value) { return ToText(messageButtons, value, L"buttonsOk"); }
_bstr_t ButtonToString(long value) { return ToText(buttons, value, L""); }
_bstr_t OperationPhaseToString(long value) { return ToText(operationPhases, value, L"notSupported"); }
_bstr_t UserLevelToString(long value) { return ToText(userLevels, value, L"observer"); }
_bstr_t DataSetStateToString(long value) { return ToText(dataSetStates, value, L"default"); }
_bstr_t FdtVersionToString(long value) { return ToText(fdtVersions, value, L"Fdt 1.2"); }
_bstr_t DeviceGraphicStateToString(long value) { return ToText(deviceGraphicStates, value, L""); }
_bstr_t DocumentClassificationToString(long value) { return ToText(documentClassifications, value, L""); }
_bstr_t CommunicationTypeToString(long value) { return ToText(communicationTypes, value, L""); }
_bstr_t LevelOfSupportToString(long value) { return ToText(levelsOfSupport, value, L""); }
_bstr_t ApplicationIdToString(long value) { return ToText(applicationIds, value, L""); }
_bstr_t DataTypeToString(long value) { return ToText(dataTypes, value, L""); }
_bstr_t StatusFlagToString(long value) { return ToText(statusFlags, value, L""); }

void StringToOperationPhase(const _bstr_t& text, long& value) { FromText(operationPhases, text, 0, value); }
void StringToDataSetState(const _bstr_t& text, long& value) { FromText(dataSetStates, text, 0, value); }
// The fallback 0 is also the value of "observer", so the caller cannot tell an unknown text from
// that level; the data set states behave alike with "default".
void StringToUserLevel(const _bstr_t& text, long& value) { FromText(userLevels, text, 0, value); }
void StringToButton(const _bstr_t& text, long& value) { FromText(results, text, 0, value); }
void StringToLogLevel(const _bstr_t& text, long& value) { FromText(logLevels, text, 1, value); }

// The two optional attributes are left out when empty, while communicationError and tag are always
// written. Error 7 with every text empty gives communicationError="timeout" and tag="" inside a
// plain FDT element; a number without an entry gives an empty communicationError.
_bstr_t BuildCommunicationErrorDocument(long communicationError, const _bstr_t& tag, const _bstr_t& errorCode,
                                        const _bstr_t& descriptor, const _bstr_t& rootNamespace)
{
    CXmlBuilder builder;
    if (rootNamespace.length() > 0)
        builder.AddElementNS(L"FDT", rootNamespace);
    else
        builder.AddElement(L"FDT");
    builder.AddElementNS(L"CommunicationError", FDT_DATATYPES_NAMESPACE);
    builder.SetAttribute(L"communicationError", _variant_t(CommunicationErrorToString(communicationError)));
    // Length 0 also covers a _bstr_t that holds no string; it is replaced by a real empty string,
    // so the variant does not carry a null BSTR.
    builder.SetAttribute(L"tag", _variant_t(tag.length() > 0 ? tag : _bstr_t(L"")));
    if (errorCode.length() > 0)
        builder.SetAttribute(L"errorCode", _variant_t(errorCode));
    if (descriptor.length() > 0)
        builder.SetAttribute(L"descriptor", _variant_t(descriptor));
    return builder.GetXML();
}

bool IsCommunicationErrorDocument(const _bstr_t& xml)
{
    CNamespaceManager namespaces;
    // In XPath 1.0 a name without prefix matches only elements outside any namespace, so the query
    // needs a bound prefix. The document itself may use another prefix for the same namespace.
    namespaces.AddNamespace(L"fdt", FDT_DATATYPES_NAMESPACE);
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(xml, false, namespaces);
    IXMLDOMNodePtr node;
    // When nothing matches, MSXML answers S_FALSE and a null node. That passes the FAILED check,
    // and the pointer decides the result.
    HRESULT hr = document->selectSingleNode(_bstr_t(L"//fdt:CommunicationError"), &node);
    if (FAILED(hr))
        _com_issue_error(hr);
    return node != nullptr;
}
