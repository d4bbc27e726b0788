/*
 * Fills the device model's store with parameters, commands, methods and menus. The four Custom
 * classes run generated declarations and turn a failure into a log entry, while the standard HART
 * parameters are declared directly and let theirs out. For parameters, CHARTParameterInitializer
 * runs the standard step before the generated one on the same store, so a failed standard step
 * stops the device's own parameters from being declared.
 */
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
// Called after every guarded run; on the normal path the error object holds nothing and no log
// entry is written.
void LogAbsorbed(const CBaseException& error)
{
    if (error.HasError())
        DmLog(LOG_LEVEL_ERROR, L"", ToWString(error.GetTrace()), ToWString(error.GetMessage()),
              ToWString(error.GetDetails()));
}

// Passes a valid pointer through so it can wrap a factory call or a cast. A null from either
// becomes an exception naming the parameter, before anything dereferences it.
template <class T> T* Require(T* parameter, const char* what)
{
    if (!parameter) throw std::runtime_error(std::string("Standard HART parameter was not created: ") + what);
    return parameter;
}
} // namespace

void CParameterInitializerCustom::Initialize()
{
    // Declared outside the try block so that what the handler stores is still there for
    // LogAbsorbed.
    CBaseException error;
    try {
        // The qualified call reaches the generated base version; an unqualified one would dispatch
        // back to this override and recurse without end.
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

    // Rows are picked by position, not by id: 0 is the status, 1 the polling address, 2 the tag.
    // Reordering the table would give each parameter another's id and name.
    const StandardHartParameter& status = kStandardHartParameters[0];
    const StandardHartParameter& polling = kStandardHartParameters[1];
    const StandardHartParameter& tagRow = kStandardHartParameters[2];
    Require(factory.CreateEnumParameter(polling.id, polling.name, static_cast<EValueType>(polling.valueType)),
            "polling_address");
    // Fetched again from the store as the concrete type that offers AddEnumValue; if the stored
    // object has another type, the cast gives null and Require throws.
    auto* address = Require(dynamic_cast<CEnum8Parameter*>(m_store->GetParameter(polling.id)), "polling_address");
    address->SetLabel(L"STANDARD_HART_ADDRESS_LABEL");
    address->SetHelp(L"STANDARD_HART_ADDRESS_HELP");
    address->SetVisible(true);
    address->SetHandling(HandlingReadWrite);
    // Both ends are included, giving 16 choices; digit 7, for example, gets the text key DIGIT_7.
    for (uint32_t digit = 0; digit <= 15; ++digit)
        address->AddEnumValue(digit, L"DIGIT_" + DmFormatUnsigned(digit), L"");

    CPrimitiveParameter* tag = Require(
        factory.CreateStringParameter(tagRow.id, tagRow.name, static_cast<EValueType>(tagRow.valueType), tagRow.length),
        "tag");
    tag->SetLabel(L"STANDARD_HART_TAG_LABEL");
    tag->SetHelp(L"STANDARD_HART_TAG_HELP");
    tag->SetVisible(true);
    tag->SetHandling(HandlingReadWrite);

    Require(factory.CreateBitEnumParameter(status.id, status.name, static_cast<EValueType>(status.valueType)),
            "device_status");
    auto* statusParameter =
        Require(dynamic_cast<CBitEnum8Parameter*>(m_store->GetParameter(status.id)), "device_status");
    statusParameter->SetControlType(3);
    // Each table row supplies a status bit's mask or number, its text key and its status class, so
    // a change to the bits belongs in the table.
    for (const DeviceStatusBit& bit : kDeviceStatusBits) {
        statusParameter->AddBitValue(bit.bit, bit.key, L"");
        statusParameter->SetBitStatusClass(bit.bit, bit.statusClass);
    }
    statusParameter->SetHelp(L"FIELD_DEVICE_STATUS_HELP");
    statusParameter->SetVisible(true);
    statusParameter->SetHandling(HandlingRead);
    statusParameter->SetLabel(L"STANDARD_HART_DEVICE_STATUS_LABEL");
    statusParameter->SetDynamic(true);
}

void CHARTParameterInitializer::Initialize()
{
    // Not wrapped in error handling: an exception here leaves this method before the device's
    // declarations start.
    CStandardHartParameterInitializer standard(m_store, m_commonServices, m_operations);
    standard.Initialize();
    CParameterInitializerCustom device(m_store, m_commonServices, m_operations);
    device.Initialize();
}
