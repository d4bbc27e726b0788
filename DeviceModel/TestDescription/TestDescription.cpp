/*
 * Declares a small HART device for tests: parameters in a store, the commands that carry them,
 * transfer lists, the expected identity, methods and menus. Numeric ids tie the parts together,
 * since an id declared by the parameter initializer comes back in command items, transfer lists
 * and menu entries. Arrays and collections are reached through index paths whose numbers must
 * match the declared elements and members. FailAt can stop the declarations at four points,
 * leaving what was declared before. The method bodies record their runs and results in shared
 * variables, which functions such as TakeMethodRuns and LastSendResult read.
 */
#include "TestDescription.h"

#include "DeviceModel/hart/CommandSelector.h"
#include "DeviceModel/DeviceModel.h"
#include "DeviceModel/DeviceModelServices.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/GeneratedInitializers.h"
#include "DeviceModel/hart/HartCommand.h"
#include "DeviceModel/parameters/IndexParameters.h"
#include "DeviceModel/methods/BuiltInLibrary.h"
#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/methods/MethodVariables.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/parameters/ParameterFactory.h"
#include "DeviceModel/parameters/ValueWrapper.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace TestDescription {
namespace {
// Stays set until SetFault changes it; reaching the point does not reset it, so a second
// initialization stops there too.
std::atomic<Fault> g_fault{Fault::None};

void FailAt(Fault point)
{
    if (g_fault.load() == point) throw std::runtime_error("Declarations stopped on purpose");
}
} // namespace

void SetFault(Fault fault) { g_fault.store(fault); }

} // namespace TestDescription

using TestDescription::FailAt;
using TestDescription::Fault;

// ---- parameters ----

CParameterInitializer::CParameterInitializer(IVirtualMemory* store, ICommonServices* commonServices,
                                             IOperations* operations)
    : CParameterInitializerBase(store, commonServices, operations)
{
}

namespace {
// Gives null when the factory returns null or another type, so a caller that goes on to use the
// result has to test it.
CEnum8Parameter* Enum8(CParameterFactory& factory, int32_t id, const wchar_t* name)
{
    return dynamic_cast<CEnum8Parameter*>(factory.CreateEnumParameter(id, name, EEnum8));
}
} // namespace

// Declares the parts before the collections and arrays that refer to them by id. The resulting
// chain can be followed from the top: element 0 of array 46001 is collection 41003, its member 19
// is collection 41000, and member 1 of that is parameter 5.
void CParameterInitializer::Initialize()
{
    // The factory is only a helper on the stack; the parameters it creates live on in m_store.
    CParameterFactory factory(m_store, m_commonServices);

    // The process value of device variable 0.
    factory.CreateNumericParameter(4, L"pressureValue", EFloat);
    if (CEnum8Parameter* units = Enum8(factory, 5, L"pressureUnits")) {
        units->AddEnumValue(7, L"bar", L"");
        units->AddEnumValue(12, L"kPa", L"");
    }
    Enum8(factory, 6, L"pressureClassification");
    Enum8(factory, 7, L"pressurePDQ");
    Enum8(factory, 8, L"pressureLS");
    factory.CreateBitEnumParameter(9, L"pressureStatus", EBitEnum8);
    // A stop here leaves parameters 4 to 9 in the store and nothing of the later ones.
    FailAt(Fault::ParametersAfterProcessValues);

    // Identity (command 0).
    Enum8(factory, 127, L"physical_signaling_code");
    factory.CreateBitEnumParameter(128, L"extended_fld_device_status", EBitEnum8);
    factory.CreateBitEnumParameter(130, L"device_flags", EBitEnum8);
    Enum8(factory, 135, L"device_type");
    Enum8(factory, 136, L"manufacturer_id");
    factory.CreateNumericParameter(140, L"request_preambles", EUInt8);
    factory.CreateNumericParameter(141, L"universal_revision", EUInt8);
    factory.CreateNumericParameter(142, L"transmitter_revision", EUInt8);
    factory.CreateNumericParameter(143, L"software_revision", EUInt8);
    factory.CreateNumericParameter(144, L"hardware_revision", EUInt8);
    factory.CreateNumericParameter(145, L"device_id", EUInt24);
    factory.CreateNumericParameter(146, L"response_preambles", EUInt8);
    factory.CreateNumericParameter(147, L"max_num_device_variables", EUInt8);
    factory.CreateNumericParameter(148, L"config_change_counter", EUInt16);

    // Device-variable codes of command 9, indices into "deviceVariables".
    factory.CreateIndexParameter(150, L"device_variable_code_1", 1, 46000);
    factory.CreateIndexParameter(151, L"device_variable_code_2", 1, 46000);
    factory.CreateIndexParameter(152, L"device_variable_code_3", 1, 46000);
    factory.CreateIndexParameter(153, L"device_variable_code_4", 1, 46000);

    // HART packs four such characters into three bytes, so the 32 characters take 24 bytes in a
    // command and the 16 of the descriptor take 12.
    factory.CreateStringParameter(154, L"message", EPackedAscii, 32);
    factory.CreateStringParameter(155, L"descriptor", EPackedAscii, 16);
    factory.CreateDateParameter(156, L"date");
    const wchar_t* statusNames[] = {L"device_specific_status_0", L"device_specific_status_1",
                                    L"device_specific_status_2", L"device_specific_status_3",
                                    L"device_specific_status_4", L"device_specific_status_5"};
    // Gives the ids 165 to 170 in the order of the names; command 48 lists the same six ids.
    for (int32_t i = 0; i < 6; ++i) factory.CreateBitEnumParameter(165 + i, statusNames[i], EBitEnum8);

    // "press" holds the process value's parts; "primary_variable" joins it with scaling and analog output.
    auto* press = dynamic_cast<CStandardCollectionParameter*>(factory.CreateCollection(41000, L"press"));
    // The first number is the member's key within the collection, the second the parameter id. The
    // keys do not follow the ids: member 2 is parameter 7 and member 5 is parameter 6. The index
    // paths of commands 1 and 9 use the keys, so renumbering a member redirects those items.
    press->AddParameterMember(0, 4, L"", L"");
    press->AddParameterMember(1, 5, L"", L"");
    press->AddParameterMember(2, 7, L"", L"");
    press->AddParameterMember(3, 8, L"", L"");
    press->AddParameterMember(4, 9, L"", L"");
    press->AddParameterMember(5, 6, L"", L"");
    // This collection and the next get no members here; they exist so that members 21 and 20 of
    // "primary_variable" have something to refer to.
    factory.CreateCollection(41001, L"analog_io");
    factory.CreateCollection(41002, L"scaling");
    auto* primary = dynamic_cast<CStandardCollectionParameter*>(factory.CreateCollection(41003, L"primary_variable"));
    // Command 1 goes through key 19 to reach the process value.
    primary->AddParameterMember(19, 41000, L"", L"");
    primary->AddParameterMember(20, 41002, L"", L"");
    primary->AddParameterMember(21, 41001, L"", L"");
    auto* deviceVariables = dynamic_cast<CHARTIndexArray*>(factory.CreateIndexArray(46000, L"deviceVariables"));
    // Index 0 is the only element, so 0 is the only device-variable code that leads to a
    // parameter.
    deviceVariables->AddElement(0, 41000, -1, false, L"", L"");
    auto* dynamicVariables = dynamic_cast<CHARTIndexArray*>(factory.CreateIndexArray(46001, L"dynamic_variables"));
    dynamicVariables->AddElement(0, 41003, -1, false, L"", L"");
}

// The further steps of the device's own description; the test description declares everything in Initialize.
void CParameterInitializer::EnableChangeNotification() {}
// The header declares these steps as virtual members, so they need a body even though Initialize
// above calls none of them.
void CParameterInitializer::CompleteInitialization() {}
void CParameterInitializer::LinkUnitParameters() {}
void CParameterInitializer::CreateFurtherParameters() {}
void CParameterInitializer::LinkFurtherParameters() {}
void CParameterInitializer::CreateCollections() {}
void CParameterInitializer::CreateIndexArrays() {}

// ---- commands ----

CCommandInitializer::CCommandInitializer(CCommandAssembler* commandAssembler, CCommandSelector* commandSelector)
    : CCommandInitializerBase(commandAssembler, commandSelector)
{
}

namespace {
// Builds the route to a parameter inside an array. An entry with false is the index or member key
// itself; with true it is the id of a parameter whose value supplies the index, as with 150 to 153
// in command 9.
CIndexList* Path(std::initializer_list<CIndexEntry> entries) { return new CIndexList(entries); }

// One row of a response-code table. The rows are filled by position, so the order of the fields
// must stay as it is: {16, 4, L"access_restricted"} is code 16 of type 4.
struct Code {
    uint32_t code;
    uint32_t type;
    const wchar_t* key;
};

// Makes a separate response-code object for each row, so a shared row such as kSuccess can serve
// many commands.
void AddCodes(CHARTCommand* command, std::initializer_list<Code> codes)
{
    for (const Code& code : codes) command->AddResponseCode(new CHARTResponseCode(code.code, code.type, code.key, L""));
}

const Code kSuccess{0, 0, L"no_command_specific_errors"};

// The order of the calls is the order of the bytes in the reply. The constant is byte 0, parameter
// 136 is byte 1, 135 is byte 2 and 142 is byte 5, which are the three positions that the expected
// identity is compared with. Moving an item shifts all that follow.
void AddIdentityReply(CHARTCommand* command)
{
    command->AddResponseConstant(0xFE, 0);
    command->AddResponseItem(136, 0, 0, -1, 0);
    command->AddResponseItem(135, 0, 0, -1, 0);
    for (int32_t id : {140, 141, 142, 143}) command->AddResponseItem(id, 0, 0, -1, 0);
    // The two masks split one byte between two parameters: in 0x2C the upper five bits hold 5 for
    // parameter 144 and the lower three hold 4 for parameter 127. The masks must not overlap.
    command->AddResponseItem(144, 0, 0xF8, -1, 0);
    command->AddResponseItem(127, 0, 0x07, -1, 0);
    for (int32_t id : {130, 145, 146, 147, 148, 128}) command->AddResponseItem(id, 0, 0, -1, 0);
}
} // namespace

// Builds the commands one after another in the same pattern: a command with transaction 0, its
// request and response items in wire order, the parameters it serves, then its response codes. The
// assembler learns how a command looks, while the selector learns which command reads or writes a
// parameter. An item without a selector entry is therefore transferred, but does not make the
// command a candidate for that parameter.
void CCommandInitializer::Initialize()
{
    CCommandAssembler* assembler = m_commandAssembler;
    CCommandSelector* selector = m_commandSelector;

    // 0: read unique identifier.
    auto* command = new CHARTCommand(0);
    command->AddTransaction(0);
    AddIdentityReply(command);
    // The same fourteen parameters that AddIdentityReply puts into the reply; a change to one list
    // belongs in the other as well.
    for (int32_t id : {136, 135, 140, 141, 142, 143, 144, 127, 130, 145, 146, 147, 148, 128})
        selector->AddCommandForParameter(id, command->GetCommandNumber(), 0, DirectionRead);
    // The pointer stays in use after this call, as AddCodes still fills the same object. The
    // assembler must therefore keep the object itself.
    assembler->AddCommand(command, command->GetCommandNumber());
    AddCodes(command, {kSuccess});
    // A stop here leaves command 0 complete, with its response code, and no other command
    // declared.
    FailAt(Fault::CommandsAfterCommandZero);

    // 1: primary variable, through "dynamic_variables".
    command = new CHARTCommand(1);
    command->AddTransaction(0);
    // Follows element 0 to collection 41003, member 19 to collection 41000 and member 1 to
    // parameter 5. The next line ends at member 0, parameter 4, so the unit precedes the value in
    // the reply.
    command->AddResponseIndexedItem(46001, Path({{0, false}, {19, false}, {1, false}}), 0, 0, -1, 0);
    command->AddResponseIndexedItem(46001, Path({{0, false}, {19, false}, {0, false}}), 0, 0, -1, 0);
    // The selector is given the ids at the ends of the two paths, not the paths themselves.
    selector->AddCommandForParameter(5, command->GetCommandNumber(), 0, DirectionRead);
    selector->AddCommandForParameter(4, command->GetCommandNumber(), 0, DirectionRead);
    assembler->AddCommand(command, command->GetCommandNumber());
    AddCodes(command, {kSuccess, {6, 6, L"xmtr_specific_command_error"}, {8, 1, L"update_failure"},
                       {16, 4, L"access_restricted"}});

    // 9: device variables with status, four slots selected by the code parameters.
    command = new CHARTCommand(9);
    command->AddTransaction(0);
    // The request consists of the four codes alone; their values decide which device variables the
    // reply slots describe.
    for (int32_t code = 150; code <= 153; ++code) command->AddRequestItem(code, 0, 0, -1, 0);
    command->AddResponseItem(128, 0, 0, -1, 0);
    for (int32_t code = 150; code <= 153; ++code) {
        // The reply repeats the code ahead of the slot's data. A slot takes eight bytes: code,
        // classification, unit, a four-byte value and one status byte.
        command->AddResponseItem(code, 0, 0, -1, 0);
        // With parameter 150 at 0, the path leads to element 0 of the array, collection 41000, and
        // on to its member 5, parameter 6. Another value of 150 would select another element.
        command->AddResponseIndexedItem(46000, Path({{code, true}, {5, false}}), 0, 0, -1, 0);
        command->AddResponseIndexedItem(46000, Path({{code, true}, {1, false}}), 0, 0, -1, 0);
        command->AddResponseIndexedItem(46000, Path({{code, true}, {0, false}}), 0, 0, -1, 0);
        // The three masks divide the status byte without gap or overlap. In 0xD5 the top two bits
        // give 3 for member 2, the next two give 1 for member 3 and the low four give 5 for member
        // 4.
        command->AddResponseIndexedItem(46000, Path({{code, true}, {2, false}}), 0, 0xC0, -1, 0);
        command->AddResponseIndexedItem(46000, Path({{code, true}, {3, false}}), 0, 0x30, -1, 0);
        command->AddResponseIndexedItem(46000, Path({{code, true}, {4, false}}), 0, 0x0F, -1, 0);
    }
    selector->AddCommandForParameter(128, command->GetCommandNumber(), 0, DirectionRead);
    for (int32_t code = 150; code <= 153; ++code) {
        // Each of the six parts can be read through any of the four slots, which makes 24 entries
        // in the selector.
        for (int32_t id : {6, 5, 4, 7, 8, 9}) {
            // A fresh identifier for each entry, so that it carries the value of one code
            // parameter only.
            CCommandIdentifier identifier(command->GetCommandNumber(), 0);
            // The code must be 0 because "press", which holds these six parameters, is element 0
            // of array 46000. Sending another code would fetch a different variable.
            identifier.SetRequestParameterValue(code, 0);
            selector->AddCommandIdentifierForParameter(id, identifier, DirectionRead);
        }
    }
    assembler->AddCommand(command, command->GetCommandNumber());
    AddCodes(command, {kSuccess, {2, 3, L"invalid_selection"}, {5, 3, L"too_few_data_bytes_recieved"},
                       {6, 6, L"xmtr_specific_command_error"}, {8, 1, L"update_failure"},
                       {16, 4, L"access_restricted"}});

    // 12 / 17: message.
    command = new CHARTCommand(12);
    command->AddTransaction(0);
    // Without request items this is a pure read; command 17 below carries the same parameter both
    // ways.
    command->AddResponseItem(154, 0, 0, -1, 0);
    selector->AddCommandForParameter(154, command->GetCommandNumber(), 0, DirectionRead);
    assembler->AddCommand(command, command->GetCommandNumber());
    AddCodes(command, {kSuccess, {16, 4, L"access_restricted"}, {32, 4, L"busy"}});

    // The variable is reused for the next command, since the assembler already has the previous
    // one.
    command = new CHARTCommand(17);
    command->AddTransaction(0);
    command->AddRequestItem(154, 0, 0, -1, 0);
    command->AddResponseItem(154, 0, 0, -1, 0);
    // The direction keeps the pair apart: parameter 154 is read with command 12 and written with
    // command 17.
    selector->AddCommandForParameter(154, command->GetCommandNumber(), 0, DirectionWrite);
    assembler->AddCommand(command, command->GetCommandNumber());
    AddCodes(command, {kSuccess, {5, 3, L"too_few_data_bytes_recieved"}, {6, 6, L"xmtr_specific_command_error"},
                       {7, 4, L"in_write_protect_mode"}, {16, 4, L"access_restricted"}, {32, 4, L"busy"}});

    // 13 / 18: tag, descriptor, date.
    command = new CHARTCommand(13);
    command->AddTransaction(0);
    // The loop order is the wire order, and commands 13 and 18 have to agree on it.
    for (int32_t id : {2, 155, 156}) {
        command->AddResponseItem(id, 0, 0, -1, 0);
        selector->AddCommandForParameter(id, command->GetCommandNumber(), 0, DirectionRead);
    }
    assembler->AddCommand(command, command->GetCommandNumber());
    AddCodes(command, {kSuccess, {16, 4, L"access_restricted"}, {32, 4, L"busy"}});

    command = new CHARTCommand(18);
    command->AddTransaction(0);
    for (int32_t id : {2, 155, 156}) {
        command->AddRequestItem(id, 0, 0, -1, 0);
        selector->AddCommandForParameter(id, command->GetCommandNumber(), 0, DirectionWrite);
    }
    // The response repeats the request's three items in the same order, so the reply echoes what
    // was written.
    for (int32_t id : {2, 155, 156}) command->AddResponseItem(id, 0, 0, -1, 0);
    assembler->AddCommand(command, command->GetCommandNumber());
    AddCodes(command, {kSuccess, {5, 3, L"too_few_data_bytes_recieved"}, {6, 6, L"xmtr_specific_command_error"},
                       {7, 4, L"in_write_protect_mode"}, {9, 3, L"invalid_date_code_detected"},
                       {16, 4, L"access_restricted"}, {32, 4, L"busy"}});

    // 38: reset the configuration-changed flag (no data).
    command = new CHARTCommand(38);
    command->AddTransaction(0);
    // The command has neither items nor selector entries, so no parameter leads to it. It is
    // reached by its number, as the method "do_reset_config_changed_flag" does.
    assembler->AddCommand(command, command->GetCommandNumber());
    AddCodes(command, {kSuccess, {6, 6, L"xmtr_specific_command_error"}, {7, 4, L"in_write_protect_mode"},
                       {16, 4, L"access_restricted"}});

    // 48: additional device status.
    command = new CHARTCommand(48);
    command->AddTransaction(0);
    // Parameter 128 closes the list after the six status bytes. It can now be read with commands
    // 0, 9 and 48.
    for (int32_t id : {165, 166, 167, 168, 169, 170, 128}) {
        command->AddResponseItem(id, 0, 0, -1, 0);
        selector->AddCommandForParameter(id, command->GetCommandNumber(), 0, DirectionRead);
    }
    // Fixed byte behind the seven parameter bytes, at position 7 of the reply.
    command->AddResponseConstant(0x00, 0);
    assembler->AddCommand(command, command->GetCommandNumber());
    AddCodes(command, {kSuccess, {6, 6, L"xmtr_specific_command_error"}, {8, 1, L"update_in_progress"},
                       {16, 4, L"access_restricted"}});

    // An expanded command: the configuration change counter written and echoed.
    command = new CHARTCommand(TestDescription::ExpandedCommand);
    command->AddTransaction(0);
    command->AddRequestItem(148, 0, 0, -1, 0);
    command->AddResponseItem(148, 0, 0, -1, 0);
    // Parameter 148 is not announced to the selector for this command, so command 0 remains its
    // only registered source for reading.
    assembler->AddCommand(command, command->GetCommandNumber());
    AddCodes(command, {kSuccess, {32, 3, L"busy"}});
}

// ---- transfer lists ----

CCommunicationServiceInitializer::CCommunicationServiceInitializer(IUploadService* uploadService,
                                                                   IDownloadService* downloadService)
    : CCommunicationServiceInitializerBase(uploadService, downloadService)
{
}

void CCommunicationServiceInitializer::Initialize()
{
    // Both lists name the parameters that have a read command (12 or 13) as well as a write
    // command (17 or 18). A parameter without a write command does not belong on the download
    // list.
    for (int32_t id : {2, 154, 155, 156}) m_uploadService->AddParameter(id);
    for (int32_t id : {2, 154, 155, 156}) m_downloadService->AddParameter(id);
}

// ---- identity ----

CDeviceModelServicesInitializer::CDeviceModelServicesInitializer(IDeviceModel* deviceModel)
    : m_deviceModel(deviceModel)
{
}

void CDeviceModelServicesInitializer::Initialize()
{
    // Stops before the identity is set, so a failed run leaves the identification service
    // untouched.
    FailAt(Fault::ServicesInitializer);
    // The cast finds out whether the service can take an identity at all. A null service or one
    // without that interface is passed over without an error.
    auto* identity = dynamic_cast<IExpectedDeviceIdentity*>(m_deviceModel->GetIdentificationService());
    if (identity)
        identity->SetExpectedDeviceIdentity(TestDescription::ManufacturerId, TestDescription::DeviceType,
                                            TestDescription::DeviceRevision);
}

// ---- methods ----

namespace TestDescription {
namespace {
// These variables connect the method bodies with the functions after the classes, in both
// directions: the ending and the code-7 switch go in, the send result, status and action answer
// come out. They keep their values from one run to the next.
std::atomic<MethodEnding> g_ending{MethodEnding::Normal};
std::atomic<bool> g_code7{false};
// Guards g_runs, which unlike the atomics around it is changed by appending and swapping.
std::mutex g_runsLock;
std::vector<std::wstring> g_runs;
std::atomic<int32_t> g_sendResult{-1};
std::atomic<uint32_t> g_sendStatus{0};
std::atomic<bool> g_actionAnswer{false};

void RecordRun(const std::wstring& name)
{
    std::lock_guard<std::mutex> guard(g_runsLock);
    g_runs.push_back(name);
}

// The shape of the device's methods: the local "result", one send with a status buffer, the result stored.
class CSendMethod : public CHARTMethodBase {
public:
    CSendMethod(CMethodEnvironment* environment, int32_t id, const std::wstring& name, uint32_t command)
        : CHARTMethodBase(environment, id, name, L"", L"", false), m_command(command)
    {
    }
    // Sends the command given to the constructor with transaction 0, publishes the outcome for the
    // test and stores it in the local variable. The run is recorded first, so it shows up even if
    // the send throws.
    void RunBody(std::wstring& result, const std::wstring&, IMethod*) override
    {
        RecordRun(GetName());
        // The factory works on the method's own store. Without common services the name "result"
        // is not entered in the lookup service and stays local to the method.
        CParameterFactory factory(GetLocalVariables(), nullptr);
        auto* local = dynamic_cast<CInt16Parameter*>(factory.CreateNumericParameter(0, L"result", EInt16));
        // The pointer is null when the factory had no store to create the variable in.
        if (!local) throw std::runtime_error("The local variable could not be declared");
        // The fill value makes it visible which bytes the send wrote: a byte it left alone is
        // still 0xEE.
        uint8_t status[3] = {0xEE, 0xEE, 0xEE};
        // Clears the previous run's result, so that -1 remains if Send throws.
        g_sendResult.store(-1);
        const int32_t sent = GetHARTBuiltInLibrary()->Send(CCommandIdentifier(m_command, 0), status);
        g_sendResult.store(sent);
        // Packs the three bytes into one atomic so that a reader gets them all from the same run.
        // The bytes 1, 2, 3 become 0x030201, and LastSendStatus takes them apart in the same
        // order.
        g_sendStatus.store(static_cast<uint32_t>(status[0]) | (static_cast<uint32_t>(status[1]) << 8) |
                           (static_cast<uint32_t>(status[2]) << 16));
        local->SetValue(static_cast<int16_t>(sent));
        result.clear();
    }

private:
    uint32_t m_command;
};

class CAcknowledgeMethod : public CHARTMethodBase {
public:
    CAcknowledgeMethod(CMethodEnvironment* environment, int32_t id, const std::wstring& name)
        : CHARTMethodBase(environment, id, name, L"", L"", false)
    {
    }
    // Declares a local "result", shows an acknowledge text that refers to it, and records the run
    // once before and once after the display.
    void RunBody(std::wstring&, const std::wstring&, IMethod*) override
    {
        RecordRun(GetName());
        CParameterFactory factory(GetLocalVariables(), nullptr);
        auto* local = dynamic_cast<CInt16Parameter*>(factory.CreateNumericParameter(0, L"result", EInt16));
        if (!local) throw std::runtime_error("The local variable could not be declared");
        // The value has to be in place before ShowAcknowledge, because the text refers to the
        // variable by name with %{result}.
        local->SetValue(AcknowledgeLocalValue);
        local->GetValueWrapper()->ApplyWorkingValue();
        // The numbered placeholders are positions in this list: %{0} stands for parameter 148 and
        // %{1} for parameter 5.
        const std::vector<int32_t> variables = {148, 5};
        GetHARTBuiltInLibrary()->ShowAcknowledge(L"%{0} counts\n%{1}\nresult %{result}", &variables);
        // This second entry appears only if ShowAcknowledge returned; an exception from it leaves
        // just the first.
        RecordRun(GetName() + L" answered");
    }
};

class CScriptedMethod : public CHARTMethodBase {
public:
    CScriptedMethod(CMethodEnvironment* environment, int32_t id, const std::wstring& name)
        : CHARTMethodBase(environment, id, name, L"", L"", false)
    {
    }
    // Registers the two abort methods and then ends in the way g_ending asks for. Normal and
    // RunAction return with "done", the other endings leave through an exception.
    void RunBody(std::wstring& result, const std::wstring&, IMethod*) override
    {
        RecordRun(GetName());
        CMethodStore* store = GetEnvironment()->GetMethodStore();
        // Both are registered before the switch, so they are already known when one of the endings
        // throws. They come from the method store, which CMethodInitializer must have filled.
        AddAbortMethod(store->GetMethod(MethodAbortFirst));
        AddAbortMethod(store->GetMethod(MethodAbortSecond));
        switch (g_ending.load()) {
        case MethodEnding::Normal: result = L"done"; return;
        // The four throwing endings use different exception types, so that the caller's handling
        // of each can be told apart.
        case MethodEnding::Cancel: throw cancel_exception();
        case MethodEnding::Abort: throw method_abort_exception();
        case MethodEnding::BuiltInAbort: throw CBuiltInAbortException(CBuiltInAbortException::AbortByMask, L"");
        case MethodEnding::Other: throw std::runtime_error("The scripted method fails");
        case MethodEnding::RunAction:
            // Starts another method while this one is still running and keeps the answer for
            // LastActionAnswer. Whether the call is accepted does not change this method's own
            // result.
            g_actionAnswer.store(GetEnvironment()->GetOperations()->ExecuteMethod(MethodSend, L""));
            result = L"done";
            return;
        }
    }
};

class CAbortMethod : public CHARTMethodBase {
public:
    CAbortMethod(CMethodEnvironment* environment, int32_t id, const std::wstring& name, bool first)
        : CHARTMethodBase(environment, id, name, L"", L"", false), m_first(first)
    {
    }
    // Records its run before it may throw, so the list shows the order in which abort methods ran
    // even when the first one fails.
    void RunBody(std::wstring&, const std::wstring&, IMethod*) override
    {
        RecordRun(GetName());
        // Both conditions are needed: the switch is on and this is the method created as the
        // first. The second abort method ignores the switch.
        if (m_first && g_code7.load())
            throw CBuiltInAbortException(CBuiltInAbortException::MethodAbort, L"method_abort");
    }

private:
    bool m_first;
};

class CThrowingMethod : public CHARTMethodBase {
public:
    CThrowingMethod(CMethodEnvironment* environment, int32_t id, const std::wstring& name)
        : CHARTMethodBase(environment, id, name, L"", L"", false)
    {
    }
    void RunBody(std::wstring&, const std::wstring&, IMethod*) override
    {
        // Recorded before the throw, which proves that the body was entered.
        RecordRun(GetName());
        throw std::runtime_error("The method body fails on purpose");
    }
};
} // namespace

void SetScriptedEnding(MethodEnding ending) { g_ending.store(ending); }
void SetFirstAbortMethodRaisesCode7(bool raise) { g_code7.store(raise); }
// Swaps the list out under the lock and so empties it: a second call returns only the runs
// recorded since the first.
std::vector<std::wstring> TakeMethodRuns()
{
    std::lock_guard<std::mutex> guard(g_runsLock);
    std::vector<std::wstring> runs;
    runs.swap(g_runs);
    return runs;
}
// Gives -1 before any send, and also after a send that ended with an exception.
int32_t LastSendResult() { return g_sendResult.load(); }
std::vector<uint8_t> LastSendStatus()
{
    // Loads once and then splits the copy; each cast keeps the low eight bits, so 0x030201 gives
    // 1, 2, 3.
    const uint32_t packed = g_sendStatus.load();
    return {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed >> 16)};
}
bool LastActionAnswer() { return g_actionAnswer.load(); }
} // namespace TestDescription

CMethodInitializer::CMethodInitializer(IMethodEnvironment* methodEnvironment)
    : CMethodInitializerBase(methodEnvironment)
{
}

// Creates the six methods in the environment's store and then adjusts how three of them appear in
// menus.
void CMethodInitializer::Initialize()
{
    using namespace TestDescription;
    // The interface offers no method store, so the concrete class is required. A null pointer
    // fails the cast as well and ends in the exception below.
    auto* environment = dynamic_cast<CMethodEnvironment*>(m_methodEnvironment);
    if (!environment) throw std::runtime_error("No method environment");
    // Derives label and help from the name, so "abort_first" gets "abort_first_Label" and
    // "abort_first_Help". The method is complete in these points before the store receives it.
    const auto add = [environment](CHARTMethodBase* method) {
        method->SetLabel(method->GetName() + L"_Label");
        method->SetHelp(method->GetName() + L"_Help");
        method->SetStartScreenFlag(true);
        environment->GetMethodStore()->AddMethod(method->GetId(), method);
    };
    // The last argument is the command number that the method sends, declared above as a command
    // without data.
    add(new CSendMethod(environment, MethodSend, L"do_reset_config_changed_flag", 38));
    add(new CAcknowledgeMethod(environment, MethodAcknowledge, L"show_acknowledge"));
    add(new CScriptedMethod(environment, MethodScripted, L"scripted_method"));
    // The flag marks the method that may raise the built-in abort; the next one is created with
    // false.
    add(new CAbortMethod(environment, MethodAbortFirst, L"abort_first", true));
    add(new CAbortMethod(environment, MethodAbortSecond, L"abort_second", false));
    add(new CThrowingMethod(environment, MethodThrows, L"throwing_method"));
    // Button forms for the menus: an icon, a button text, and a method without a button.
    environment->GetMethodStore()->GetMethod(MethodAbortFirst)->SetIcon(L"abort_icon");
    // These lookups go by id and need the methods in the store, so they have to follow the add
    // calls.
    environment->GetMethodStore()->GetMethod(MethodAbortSecond)->SetButtonText(L"abort_button");
    environment->GetMethodStore()->GetMethod(MethodScripted)->SetVisible(false);
}

// ---- menus ----

CMenuInitializer::CMenuInitializer(IMenuBuilder* menuBuilder) : CMenuInitializerBase(menuBuilder) {}

// Builds two menu trees by moving a cursor: an open call makes the new item current, an add call
// places an entry in the current item, and a close call returns to its parent. Each open therefore
// needs its matching close, or the following entries land one level too deep.
void CMenuInitializer::Initialize()
{
    IMenuBuilder& m = *m_menuBuilder;
    m.StartMenu(L"KavorOffline.UICtrl", 0);

    // A top-level menu with every entry kind, and children to depth three.
    m.OpenSubMenu(1005001, L"Offline menu: device", L"{device_setup}", 1, -1);
    m.AddCaption(L"{identity}", 1);
    m.AddVariable(140, 1, 0, 0, -1, -1, 0);
    // Differs from the line above in its options: read-only, help context 17 and the data-set
    // icon, whereas -1 there means no help context.
    m.AddVariable(141, 1, 1, 0, 17, -1, 1);
    m.AddStaticText(L"{note}", 1);
    m.AddImage(L"pictures\\sensor.bmp");
    m.AddFloatBar(4, 1, 1, 0);
    // The second flag chooses the direction, so this bar is vertical and the one before it
    // horizontal.
    m.AddFloatBar(5, 0, 1, 0);
    m.AddMethod(L"do_reset_config_changed_flag", 1);
    m.AddMethod(L"abort_first", 1);
    m.AddMethod(L"abort_second", 1);
    m.AddMethod(L"scripted_method", 1);
    // CMethodInitializer adds no method with this name, so the entry refers to a method that
    // cannot be found.
    m.AddMethod(L"no_such_method", 1);
    // Leads to element 0, "press", and its member 0, which is parameter 4.
    m.AddIndexedVariable(46000, {CIndexEntry(0, false), CIndexEntry(0, false)}, 1, 0, 0);
    // Array 46000 has no element 5, so this path does not reach a parameter.
    m.AddIndexedVariable(46000, {CIndexEntry(5, false)}, 1, 0, 0);
    m.AddCustomDialog(77);
    // The mask picks the bit with value 2 from parameter 9, not the whole status byte.
    m.AddBitVariable(9, 0x02, 1, 0, 0, -1, -1, 0);
    // CParameterInitializer declares no parameter 4711; the entry covers an unknown id.
    m.AddVariable(4711, 1, 0, 0, -1, -1, 0);
    // Parameter 142 is hidden here but visible in the maintenance menu below: visibility belongs
    // to the entry, not to the parameter.
    m.AddVariable(142, 0, 0, 0, -1, -1, 0);
    m.OpenSubMenu(1005002, L"Offline menu: maintenance", L"{maintenance}", 1, -1);
    // Applies to the item that is open, here 1005002, so it must come after its open call and
    // before the next one.
    m.SetItemMask(0x04);
    m.AddVariable(142, 1, 0, 0, -1, -1, 0);
    m.OpenSubMenu(1005003, L"Offline menu: deep", L"{deep}", 1, -1);
    // Two bits, 0x04 and 0x08, so the inner menu's mask is wider than the 0x04 of the menu around
    // it.
    m.SetItemMask(0x0C);
    m.AddVariable(143, 1, 0, 0, -1, -1, 0);
    // The variant with an automatic id takes the label first and the name second, the reverse of
    // OpenSubMenu.
    m.OpenSubMenuAutoId(L"{automatic}", L"", 1);
    m.AddVariable(144, 1, 0, 0, -1, -1, 0);
    // The three closes end the automatic menu, 1005003 and 1005002 in turn, which makes 1005001
    // current again for the hidden menu.
    m.CloseSubMenu();
    m.CloseSubMenu();
    m.CloseSubMenu();
    m.OpenSubMenu(1005004, L"Offline menu: hidden", L"{hidden}", 0, -1);
    // The entry itself is visible, but it sits in an item opened as invisible.
    m.AddVariable(145, 1, 0, 0, -1, -1, 0);
    m.CloseSubMenu();
    // Closes the top-level item 1005001. Items below it without a mask, such as the automatic
    // menu, now take the root's 63, while 1005002 and 1005003 keep the masks set above.
    m.CloseSubMenu();

    // Tabs: one shown, one not.
    m.OpenTabContainer(1005010, L"Offline menu: tabs", L"{tabs}", 1, 12);
    m.OpenTab(1005011, L"Offline menu: tab one", L"{tab_one}", 1, -1);
    m.AddVariable(148, 1, 0, 0, -1, -1, 0);
    // Closes the tab and makes the container current again. OpenTab does nothing unless a
    // container is the open item, so without this close the second tab would be missing.
    m.CloseSubMenu();
    m.OpenTab(1005012, L"Offline menu: tab two", L"{tab_two}", 0, -1);
    m.AddVariable(147, 1, 0, 0, -1, -1, 0);
    m.CloseSubMenu();
    m.CloseTabContainer();

    // Two columns with a column break, a row break and a placeholder.
    m.OpenSubMenu(1005020, L"Offline menu: layout", L"{layout}", 1, -1);
    // The argument 0 leaves out the vertical divider; the menu with id 0 below asks for it with 1.
    m.SetDoubleColumnLayout(0);
    m.AddVariable(140, 1, 0, 0, -1, -1, 0);
    m.AddVariable(141, 1, 0, 0, -1, -1, 0);
    m.AddColumnBreak();
    m.AddVariable(142, 1, 0, 0, -1, -1, 0);
    m.AddRowBreak();
    // Stands between the row break and parameter 143, and so holds the position before it.
    m.AddVariablePlaceholder(0, 1, 0, 0, -1, -1, 0);
    m.AddVariable(143, 1, 0, 0, -1, -1, 0);
    m.CloseSubMenu();

    // Without entries: the device picture.
    m.OpenSubMenuAutoId(L"{overview}", L"Offline menu: overview", 1);
    m.CloseSubMenu();

    // One control per value-type family.
    m.OpenSubMenu(1005030, L"Offline menu: values", L"{values}", 1, -1);
    m.AddVariable(5, 1, 0, 0, -1, -1, 0);
    // The only entry here with automatic size, together with an explicit control width of 120;
    // parameter 145 below has the width alone.
    m.AddVariable(154, 1, 0, 1, -1, 120, 0);
    m.AddVariable(156, 1, 0, 0, -1, -1, 0);
    m.AddVariable(150, 1, 0, 0, -1, -1, 0);
    m.AddVariable(9, 1, 0, 0, -1, -1, 0);
    m.AddVariable(145, 1, 0, 0, -1, 120, 0);
    m.CloseSubMenu();

    // Id 0 (its entry is pruned from the navigation; its view is the template's view 0), and a view whose only
    // entry is invisible.
    m.OpenSubMenu(0, L"Offline menu: zero", L"{zero}", 1, -1);
    m.SetDoubleColumnLayout(1);
    m.CloseSubMenu();
    m.OpenSubMenu(1005040, L"Offline menu: silent", L"{silent}", 1, -1);
    // Unlike the empty menus, this one does have an entry, but none that is shown.
    m.AddVariable(140, 0, 0, 0, -1, -1, 0);
    m.CloseSubMenu();
    // A single caption: the device picture follows it.
    m.OpenSubMenu(1005050, L"Offline menu: captioned", L"{captioned}", 1, -1);
    m.AddCaption(L"{only}", 1);
    m.CloseSubMenu();

    // The online control's menus; a start-up told to stop leaves the second menu open.
    m.StartMenu(L"KavorOnline.UICtrl", 1);
    m.OpenSubMenu(1006001, L"Online menu: process", L"{process}", 1, -1);
    // Read-only, as the third argument is 1; the identity entry in the next menu is not.
    m.AddVariable(4, 1, 1, 0, -1, -1, 0);
    m.CloseSubMenu();
    m.OpenSubMenu(1006002, L"Online menu: identity", L"{identity}", 1, -1);
    m.AddVariable(140, 1, 0, 0, -1, -1, 0);
    // At this point the offline tree and the process menu are complete. Item 1006002 already holds
    // its entry but, never having been closed, has not received the root's mask.
    FailAt(Fault::MenusPartWay);
    m.CloseSubMenu();
}
