// The device methods: one table (id, name, class, command), six classes over one body that sends the method's
// command, and the walker that registers them.
#include "DeviceDescription/DescriptionTables.h"
#include "DeviceDescription/GuardedInitialize.h"

#include "DeviceModel/GeneratedInitializers.h"
#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/methods/BuiltInLibrary.h"
#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/methods/MethodVariables.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/parameters/ParameterFactory.h"

#include "dtm/communication/HART/DataExchangeStatus.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"

#include <memory>
#include <stdexcept>

namespace {

// The body of every device method: the local "result", one send of the command with transaction 0 and a status
// buffer, the send's result kept in the local. A response code that the device refused the command with (neither
// 0 nor declared as a warning) ends the run as aborted, judged as the transfers judge it, with the refusal as
// the reason.
void SendCommand(CHARTMethodBase& method, uint32_t command, std::wstring& result)
{
    CParameterFactory factory(method.GetLocalVariables(), nullptr);
    auto* local = dynamic_cast<CInt16Parameter*>(factory.CreateNumericParameter(0, L"result", EInt16));
    if (!local) throw std::runtime_error("The local variable \"result\" of the method could not be declared");
    const CCommandIdentifier identifier(command, 0);
    uint8_t status[3] = {0, 0, 0};
    const int32_t sent = method.GetHARTBuiltInLibrary()->Send(identifier, status);
    local->SetValue(static_cast<int16_t>(sent));
    if (status[0] != 0) {
        auto* hart = dynamic_cast<IHARTCommunication*>(method.GetEnvironment()->GetCommunicationService());
        if (!hart) throw std::runtime_error("The method's command was sent without a HART communication service");
        try {
            hart->CheckTransferStatus(CDataExchangeStatus(status[2], status[0]), identifier);
        } catch (const CBaseException& refused) {
            throw CBuiltInAbortException(CBuiltInAbortException::SendFailed, ToWString(refused.GetMessage()));
        }
    }
    result.clear();
}

// The six method classes are this template under their own names; Row is the method's row in the table.
template <size_t Row> class CDeviceMethod final : public CHARTMethodBase {
public:
    CDeviceMethod(CMethodEnvironment* environment, int32_t id, const std::wstring& name, const std::wstring& labelKey)
        : CHARTMethodBase(environment, id, name, labelKey, L"", false)
    {
    }
    ~CDeviceMethod() override = default;
    void RunBody(std::wstring& result, const std::wstring&, IMethod*) override
    {
        SendCommand(*this, DeviceDescription::DeviceMethods().rows[Row].command, result);
    }
};

using CMethod_do_zero = CDeviceMethod<0>;
using CMethod_do_zerocal = CDeviceMethod<1>;
using CMethod_do_abort = CDeviceMethod<2>;
using CMethod_do_gascheck = CDeviceMethod<3>;
using CMethod_do_clear_logging_event_counter = CDeviceMethod<4>;
using CMethod_do_reset_config_changed_flag = CDeviceMethod<5>;

template <class Method>
CHARTMethodBase* Create(CMethodEnvironment* environment, int32_t id, const std::wstring& name,
                        const std::wstring& labelKey)
{
    return new Method(environment, id, name, labelKey);
}

// The order of creation and registration. "do_abort" is an ordinary method: nothing registers abort methods.
const DeviceDescription::MethodRow kMethods[] = {
    {20000, L"do_zero", 191, &Create<CMethod_do_zero>},
    {20001, L"do_zerocal", 193, &Create<CMethod_do_zerocal>},
    {20002, L"do_abort", 131, &Create<CMethod_do_abort>},
    {20003, L"do_gascheck", 195, &Create<CMethod_do_gascheck>},
    {20004, L"do_clear_logging_event_counter", 144, &Create<CMethod_do_clear_logging_event_counter>},
    {20005, L"do_reset_config_changed_flag", 38, &Create<CMethod_do_reset_config_changed_flag>},
};

void (*g_addHook)(int32_t) = nullptr;

// The device has no action methods.
class CActionMethodInitializer : public CMethodInitializerBase {
public:
    using CMethodInitializerBase::CMethodInitializerBase;
    void Initialize() override {}
};

} // namespace

namespace DeviceDescription {

Table<MethodRow> DeviceMethods() { return TableOf(kMethods); }

void SetMethodAddHook(void (*hook)(int32_t)) { g_addHook = hook; }

void AddMethods(CMethodEnvironment& environment, Table<MethodRow> rows)
{
    for (const MethodRow& row : rows) {
        std::unique_ptr<CHARTMethodBase> method(row.create(&environment, row.id, row.name, L""));
        if (!method) throw std::runtime_error("A device method could not be created");
        method->SetLabel(MethodLabelKey(row.name));
        method->SetHelp(MethodHelpKey(row.name));
        method->SetStartScreenFlag(true);
        CMethodStore* store = environment.GetMethodStore();
        if (g_addHook) g_addHook(row.id);
        store->AddMethod(row.id, method.release());
    }
}

} // namespace DeviceDescription

CMethodInitializer::CMethodInitializer(IMethodEnvironment* methodEnvironment)
    : CMethodInitializerBase(methodEnvironment)
{
}

void CMethodInitializer::Initialize()
{
    DeviceDescription::RunGuarded(L"CMethodInitializer::Initialize", L".\\DtmSpecific\\MethodInitializer", 85, [this] {
        auto* environment = dynamic_cast<CMethodEnvironment*>(m_methodEnvironment);
        if (!environment) throw std::runtime_error("The device methods need a method environment");
        DeviceDescription::AddMethods(*environment, DeviceDescription::DeviceMethods());
    });
    DeviceDescription::RunGuarded(L"CMethodInitializer::Initialize", L".\\DtmSpecific\\MethodInitializer", 106, [this] {
        if (g_addHook) g_addHook(0);
        CActionMethodInitializer actions(m_methodEnvironment);
        actions.Initialize();
    });
}
