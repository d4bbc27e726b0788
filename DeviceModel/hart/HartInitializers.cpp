#include "DeviceModel/hart/HartInitializers.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/parameters/ParameterFactory.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/Logger.h"

#include <stdexcept>

namespace {
void LogAbsorbed(const CBaseException& error)
{
    if (error.HasError())
        DmLog(LOG_LEVEL_ERROR, L"", ToWString(error.GetTrace()), ToWString(error.GetMessage()),
              ToWString(error.GetDetails()));
}

template <class T> T* Require(T* parameter, const char* what)
{
    if (!parameter) throw std::runtime_error(std::string("Standard HART parameter was not created: ") + what);
    return parameter;
}
} // namespace

void CParameterInitializerCustom::Initialize()
{
    CBaseException error;
    try {
        CParameterInitializer::Initialize();
    }
    KAVOR_CATCH_STORE(error, L"CParameterInitializerCustom::Initialize()")
    LogAbsorbed(error);
}

void CCommandInitializerCustom::Initialize()
{
    CBaseException error;
    try {
        CCommandInitializer::Initialize();
    }
    KAVOR_CATCH_STORE(error, L"CCommandInitializerCustom::Initialize()")
    LogAbsorbed(error);
}

void CMethodInitializerCustom::Initialize()
{
    CBaseException error;
    try {
        CMethodInitializer::Initialize();
    }
    KAVOR_CATCH_STORE(error, L"CMethodInitializer::Initialize")
    LogAbsorbed(error);
}

void CMenuInitializerCustom::Initialize()
{
    CBaseException error;
    try {
        CMenuInitializer::Initialize();
    }
    KAVOR_CATCH_STORE(error, L"CMenuInitializer::Initialize")
    LogAbsorbed(error);
}

void CStandardHartParameterInitializer::Initialize()
{
    CParameterFactory factory(m_store, m_commonServices);

    Require(factory.CreateEnumParameter(1, L"polling_address", EEnum8), "polling_address");
    auto* address = Require(dynamic_cast<CEnum8Parameter*>(m_store->GetParameter(1)), "polling_address");
    address->SetLabel(L"STANDARD_HART_ADDRESS_LABEL");
    address->SetHelp(L"STANDARD_HART_ADDRESS_HELP");
    address->SetVisible(true);
    address->SetHandling(HandlingReadWrite);
    for (uint32_t digit = 0; digit <= 15; ++digit)
        address->AddEnumValue(digit, L"DIGIT_" + DmFormatUnsigned(digit), L"");

    CPrimitiveParameter* tag = Require(factory.CreateStringParameter(2, L"tag", EPackedAscii, 8), "tag");
    tag->SetLabel(L"STANDARD_HART_TAG_LABEL");
    tag->SetHelp(L"STANDARD_HART_TAG_HELP");
    tag->SetVisible(true);
    tag->SetHandling(HandlingReadWrite);

    Require(factory.CreateBitEnumParameter(0, L"device_status", EBitEnum8), "device_status");
    auto* status = Require(dynamic_cast<CBitEnum8Parameter*>(m_store->GetParameter(0)), "device_status");
    status->SetControlType(3);
    static const struct {
        uint32_t bit;
        const wchar_t* key;
        int32_t statusClass;
    } bits[] = {
        {0x01, L"PV_out_of_limits", 1},          {0x02, L"Non_PV_out_of_limits", 1},
        {0x04, L"PV_analog_output_saturated", 1}, {0x08, L"PV_analog_output_fixed", 1},
        {0x10, L"more_status_available", 0},     {0x20, L"cold_start", 0},
        {0x40, L"configuration_changed", 0},     {0x80, L"device_malfunction", 2},
    };
    for (const auto& bit : bits) {
        status->AddBitValue(bit.bit, bit.key, L"");
        status->SetBitStatusClass(bit.bit, bit.statusClass);
    }
    status->SetHelp(L"FIELD_DEVICE_STATUS_HELP");
    status->SetVisible(true);
    status->SetHandling(HandlingRead);
    status->SetLabel(L"STANDARD_HART_DEVICE_STATUS_LABEL");
    status->SetDynamic(true);
}

void CHARTParameterInitializer::Initialize()
{
    CStandardHartParameterInitializer standard(m_store, m_commonServices, m_operations);
    standard.Initialize();
    CParameterInitializerCustom device(m_store, m_commonServices, m_operations);
    device.Initialize();
}
