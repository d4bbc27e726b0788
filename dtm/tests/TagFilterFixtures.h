/*
 * Pairs XML inputs with the exact output expected after newer vocabulary has been stripped or
 * rewritten, for three kinds of document: parameters, information and functions. Each constant
 * ending in 121 is the input for the constant of the same stem ending in 12, so an edit to one
 * side needs the matching edit on the other. The parameter pair also has kParameterChanges, the
 * expected log, whose level and message can be held against what CapturingLogger collected during
 * the run. The constants are const at namespace scope and so have internal linkage, which lets
 * several test sources include them without clashing at link time.
 */
#pragma once
// Documents in the FDT 1.2.1 vocabulary and their FDT 1.2 forms, written from the filter rules; a logger
// that keeps every entry with its level.

#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/tests/TestSupport.h"

namespace filtertest {

// Holds its text as std::wstring, so an entry compares by content with the wide literals of
// kParameterChanges rather than by pointer.
struct LogEntry {
    long level;
    // kParameterChanges has no expected value for context or location; a test that cares about
    // them must state its own.
    std::wstring context;
    std::wstring location;
    std::wstring message;
};

class CapturingLogger : public CLogger {
public:
    // Grows in call order and is not cleared here, so entry i lines up with kParameterChanges[i]
    // only if the logger was empty when the parameter run began.
    std::vector<LogEntry> entries;
    // Accepts the text but drops it: anything logged this way leaves no trace in entries.
    bool LogText(const _bstr_t&) override { return true; }
    // Records without filtering by level, so the level 3 entries that make up most of the expected
    // list are kept. The fifth argument is ignored.
    bool Log(long level, const _bstr_t& context, const _bstr_t& location, const _bstr_t& message,
             const _bstr_t&) override {
        // The values follow the field order of LogEntry. The last three are the same type, so
        // swapping two would still compile and only show up as wrong comparisons.
        entries.push_back({level, W(context), W(location), W(message)});
        return true;
    }
    // Reports success without reading the configuration, so no setting can hide or redirect
    // entries.
    bool Configure(const _bstr_t&) override { return true; }
};

// Some removals take a whole subtree under one log entry: DeviceTypeVariants goes with v1 and v2,
// and ChannelInformation with its ChannelModes. Two elements occur twice so that one is dropped
// and one kept: of the icons, a.ico with its deviceGraphicState goes and b.ico without one stays;
// of the BusInformation elements, the one with slave address 1 stays and the one with 3 goes.
// Continuation lines that begin with an attribute need their leading space, because adjacent
// literals are joined with nothing between them.
const wchar_t kParameter121[] =
    L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
    L" fdt:storageState='persistent' fdt:dataSetState='default' fdt:modifiedInDevice='1'>"
    L"<fdt:DtmDeviceType dtmDevTypeID='KV' dtmDevTypeIDVersion='2' classificationId='analyser'"
    L" deviceTypeInformationPath='C:\\x.txt' deviceTypeInformation='info'>"
    L"<fdt:VersionInformation name='Kavor' vendor='V' version='1.0' date='2020-01-01'/>"
    L"<fdt:BusCategories><fdt:BusCategory busCategory='036D1498-387B-11D4-86E1-00E0987270B9'>"
    L"<fdt:PhysicalLayer id='FSK'/></fdt:BusCategory></fdt:BusCategories>"
    L"<fdt:DeviceIcon deviceGraphicState='device' path='a.ico'/><fdt:DeviceIcon path='b.ico'/>"
    L"<fdt:DtmDocuments><fdt:DtmDocument documentClassification='manual'/></fdt:DtmDocuments>"
    L"<fdt:DeviceBitmap deviceGraphicState='device' path='a.bmp'/>"
    L"<fdt:ClassificationIds><fdt:ClassificationId classificationId='analyser'/></fdt:ClassificationIds>"
    L"<fdt:DataSetFormats><fdt:DataSetFormat id='1'/></fdt:DataSetFormats>"
    L"<fdt:DeviceTypeVariants><fdt:DeviceTypeVariant id='v1'/><fdt:DeviceTypeVariant id='v2'/></fdt:DeviceTypeVariants>"
    L"</fdt:DtmDeviceType>"
    L"<DtmDevice fdt:tag='T1'>"
    L"<fdt:ChannelReferences><fdt:ChannelReference idref='c1'><fdt:ChannelInformation><fdt:ChannelModes/>"
    L"</fdt:ChannelInformation></fdt:ChannelReference></fdt:ChannelReferences>"
    L"<BusInformation fdt:busCategory='036D1498-387B-11D4-86E1-00E0987270B9'><fdt:BusRedundancy/>"
    L"<SlaveAddress slaveAddress='1'/><MasterSlaveBus busAddress='2' busMasterConfigurationPart=''/></BusInformation>"
    L"<BusInformation><SlaveAddress slaveAddress='3'/></BusInformation>"
    L"<ExportedVariables><fdt:Variable name='v'><fdt:SemanticInformation semanticId='s'/><fdt:Ranges><fdt:Range>"
    L"<fdt:LowerRange><fdt:StringData value='a'/></fdt:LowerRange><fdt:UpperRange><fdt:NumberData number='9'/>"
    L"<fdt:TimeData value='t'/></fdt:UpperRange></fdt:Range></fdt:Ranges>"
    L"<fdt:LowerRawValue v='0'/><fdt:UpperRawValue v='1'/></fdt:Variable></ExportedVariables>"
    L"</DtmDevice></FDT>";

// A container that loses its content is still expected: LowerRange held only StringData and
// remains as an empty element, while UpperRange loses TimeData and keeps NumberData 9.
const wchar_t kParameter12[] =
    L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
    L" fdt:storageState='persistent' fdt:dataSetState='default'>"
    L"<fdt:DtmDeviceType deviceTypeInformation='info'>"
    L"<fdt:VersionInformation name='Kavor' vendor='V' version='1.0' date='2020-01-01'/>"
    L"<fdt:BusCategories><fdt:BusCategory busCategory='036D1498-387B-11D4-86E1-00E0987270B9'/></fdt:BusCategories>"
    L"<fdt:DeviceIcon path='b.ico'/>"
    L"</fdt:DtmDeviceType>"
    L"<DtmDevice fdt:tag='T1'>"
    L"<fdt:ChannelReferences><fdt:ChannelReference idref='c1'/></fdt:ChannelReferences>"
    L"<BusInformation><SlaveAddress slaveAddress='1'/></BusInformation>"
    L"<ExportedVariables><fdt:Variable name='v'><fdt:Ranges><fdt:Range>"
    L"<fdt:LowerRange/><fdt:UpperRange><fdt:NumberData number='9'/></fdt:UpperRange></fdt:Range></fdt:Ranges>"
    L"</fdt:Variable></ExportedVariables>"
    L"</DtmDevice></FDT>";

// The changes of the parameter fixture, in the order the rules make them.
const struct {
    // 2 for the dropped BusInformation and MasterSlaveBus elements, 3 for the other twenty
    // entries.
    long level;
    // The full text, quotes included. The name after "in" differs: changes within the device type
    // end in fdt:DtmDeviceType, the rest in ParameterDocument, even for nodes nested deep inside
    // DtmDevice.
    const wchar_t* message;
} kParameterChanges[] = {
    {3, L"Removed attribute \"fdt:modifiedInDevice\" from node \"FDT\" in ParameterDocument"},
    {3, L"Removed attribute \"deviceTypeInformationPath\" from node \"fdt:DtmDeviceType\" in fdt:DtmDeviceType"},
    {3, L"Removed attribute \"classificationId\" from node \"fdt:DtmDeviceType\" in fdt:DtmDeviceType"},
    {3, L"Removed attribute \"dtmDevTypeID\" from node \"fdt:DtmDeviceType\" in fdt:DtmDeviceType"},
    {3, L"Removed attribute \"dtmDevTypeIDVersion\" from node \"fdt:DtmDeviceType\" in fdt:DtmDeviceType"},
    {3, L"Removed element \"fdt:PhysicalLayer\" from fdt:DtmDeviceType"},
    {3, L"Removed element \"fdt:DeviceIcon\" from fdt:DtmDeviceType"},
    {3, L"Removed element \"fdt:DtmDocuments\" from fdt:DtmDeviceType"},
    {3, L"Removed element \"fdt:DeviceBitmap\" from fdt:DtmDeviceType"},
    {3, L"Removed element \"fdt:ClassificationIds\" from fdt:DtmDeviceType"},
    {3, L"Removed element \"fdt:DataSetFormats\" from fdt:DtmDeviceType"},
    {3, L"Removed element \"fdt:DeviceTypeVariants\" from fdt:DtmDeviceType"},
    {3, L"Removed element \"fdt:ChannelInformation\" from ParameterDocument"},
    {2, L"Removed element \"BusInformation\" from ParameterDocument"},
    {3, L"Removed attribute \"fdt:busCategory\" from node \"BusInformation\" in ParameterDocument"},
    {3, L"Removed element \"fdt:BusRedundancy\" from ParameterDocument"},
    {2, L"Removed element \"MasterSlaveBus\" from ParameterDocument"},
    {3, L"Removed element \"fdt:SemanticInformation\" from ParameterDocument"},
    {3, L"Removed element \"fdt:LowerRawValue\" from ParameterDocument"},
    {3, L"Removed element \"fdt:UpperRawValue\" from ParameterDocument"},
    {3, L"Removed element \"fdt:StringData\" from ParameterDocument"},
    {3, L"Removed element \"fdt:TimeData\" from ParameterDocument"},
};

// The two device types cover different cases. The first has three icons that all carry a
// deviceGraphicState, unlike the parameter input, where one has none. The second has its variants
// directly beneath it, without the DeviceTypeVariants container used there.
const wchar_t kInformation121[] =
    L"<FDT xmlns='x-schema:DTMInformationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
    L"<DtmInfo><fdt:VersionInformation name='Kavor' vendor='V' version='1.0' date='2020-01-01'/>"
    L"<FDTVersion major='1' minor='2' release='1' build='0'/>"
    L"<DtmSchemaPaths><DtmSchemaPath fdt:busCategory='b' fdt:path='p'/></DtmSchemaPaths></DtmInfo>"
    L"<DtmDeviceTypes>"
    L"<fdt:DtmDeviceType dtmDevTypeID='A' classificationId='gasDetector'>"
    L"<fdt:VersionInformation name='A' vendor='V' version='1' date='d'/>"
    L"<fdt:DeviceIcon deviceGraphicState='device' path='1'/><fdt:DeviceIcon deviceGraphicState='diagnosis' path='2'/>"
    L"<fdt:DeviceIcon deviceGraphicState='oem' path='3'/></fdt:DtmDeviceType>"
    L"<fdt:DtmDeviceType dtmDevTypeIDVersion='1' classificationId='universal'>"
    L"<fdt:VersionInformation name='B' vendor='V' version='1' date='d'/>"
    L"<fdt:DeviceTypeVariant id='x'/><fdt:DeviceTypeVariant id='y'/></fdt:DtmDeviceType>"
    L"</DtmDeviceTypes></FDT>";

// classificationId is judged by value here: gasDetector survives and universal is removed. With no
// stateless icon to prefer, the one with path 1 stays and loses its deviceGraphicState. Of the
// variants x and y, the later one, y, remains.
const wchar_t kInformation12[] =
    L"<FDT xmlns='x-schema:DTMInformationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
    L"<DtmInfo><fdt:VersionInformation name='Kavor' vendor='V' version='1.0' date='2020-01-01'/>"
    L"<FDTVersion major='1' minor='2'/></DtmInfo>"
    L"<DtmDeviceTypes>"
    L"<fdt:DtmDeviceType classificationId='gasDetector'>"
    L"<fdt:VersionInformation name='A' vendor='V' version='1' date='d'/>"
    L"<fdt:DeviceIcon path='1'/></fdt:DtmDeviceType>"
    L"<fdt:DtmDeviceType>"
    L"<fdt:VersionInformation name='B' vendor='V' version='1' date='d'/>"
    L"<fdt:DeviceTypeVariant id='y'/></fdt:DtmDeviceType>"
    L"</DtmDeviceTypes></FDT>";

// Near misses sit beside real matches: fdtidentify differs from fdtIdentify only in case, and
// fdtMainOperationX only extends fdtMainOperation, so a case-insensitive or prefix comparison
// would give a different result.
const wchar_t kFunctions121[] =
    L"<FDT xmlns='x-schema:DTMFunctionsSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
    L" xmlns:appId='x-schema:FDTApplicationIdSchema.xml' defaultFunctionId='2'>"
    L"<Functions moduleId='m1' label='Functions'>"
    L"<StandardFunctions moduleId='m2'><appId:ApplicationId applicationId='fdtMainOperation'/>"
    L"<StandardFunction functionId='2' printableStandardFunction='1' resizableStandardFunction='0'>"
    L"<appId:ApplicationId applicationId='fdtIdentify'/><Status enabled='1'/></StandardFunction>"
    L"<StandardFunction functionId='3' printableStandardFunction='1'>"
    L"<appId:ApplicationId applicationId='fdtidentify'/></StandardFunction>"
    L"</StandardFunctions>"
    L"<StandardFunctions moduleId='m3'><appId:ApplicationId applicationId='fdtMainOperationX'/></StandardFunctions>"
    L"<Function functionId='10' label='About'><appId:FDTApplicationIds>"
    L"<appId:ApplicationId applicationId='fdtCalibration'/><appId:ApplicationId applicationId='custom'/>"
    L"</appId:FDTApplicationIds></Function>"
    L"</Functions></FDT>";

// A recognised application id becomes a label: StandardFunctions m2 turns into Functions labelled
// fdtMainOperation, and function 2 into a Function labelled fdtIdentify, with
// printableStandardFunction='1' renamed to printable='1' and its Status kept. The near misses keep
// their element names and ids, though moduleId is dropped everywhere. In function 10 only the
// fdtCalibration id goes; custom stays in its list.
const wchar_t kFunctions12[] =
    L"<FDT xmlns='x-schema:DTMFunctionsSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
    L" xmlns:appId='x-schema:FDTApplicationIdSchema.xml'>"
    L"<Functions label='Functions'>"
    L"<Functions label='fdtMainOperation'>"
    L"<Function functionId='2' label='fdtIdentify' printable='1' resizable='0'><Status enabled='1'/></Function>"
    L"<StandardFunction functionId='3' printableStandardFunction='1'>"
    L"<appId:ApplicationId applicationId='fdtidentify'/></StandardFunction>"
    L"</Functions>"
    L"<StandardFunctions><appId:ApplicationId applicationId='fdtMainOperationX'/></StandardFunctions>"
    L"<Function functionId='10' label='About'><appId:FDTApplicationIds>"
    L"<appId:ApplicationId applicationId='custom'/>"
    L"</appId:FDTApplicationIds></Function>"
    L"</Functions></FDT>";

}  // namespace filtertest
