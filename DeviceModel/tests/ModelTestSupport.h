// Test ground of the command layer and the device model: stores filled by the test description, a communication
// service fake that owns the real selector, assembler and optimizer, and recording fakes of the DTM base's faces.
#pragma once

#include "TestSupport.h"

#include "DeviceModel/hart/CommandSelector.h"
#include "DeviceModel/hart/CommunicationOptimizer.h"
#include "DeviceModel/DeviceModel.h"
#include "DeviceModel/hart/HartInitializers.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/TestDescription/TestDescription.h"
#include "DeviceModel/TestDescription/TestServices.h"
#include "DeviceModel/parameters/ValueWrapper.h"

#include "dtm/IDTMNotification.h"
#include "foundation/Conversions.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Writes raw bytes (as the image holds them) into a primitive parameter's value.
inline void SetImageBytes(IVirtualMemory& store, int32_t id, const std::vector<uint8_t>& bytes)
{
    CPrimitiveParameter* parameter = store.GetPrimitiveParameter(id);
    ASSERT_EQ(parameter->GetDataSize(), bytes.size());
    parameter->GetValueWrapper()->SetRawData(bytes.data(), CValueWrapper::WholeValue);
    parameter->GetValueWrapper()->ApplyWorkingValue();
}

inline std::vector<uint8_t> ImageBytes(IVirtualMemory& store, int32_t id)
{
    return ValueBytes(store.GetPrimitiveParameter(id));
}

inline float FloatOf(IVirtualMemory& store, int32_t id)
{
    return store.GetPrimitiveParameter(id)->GetValueWrapper()->GetFloat(CValueWrapper::WholeValue);
}

// An unsigned value of up to four bytes, from its image bytes (least significant first).
inline uint32_t UnsignedOf(IVirtualMemory& store, int32_t id)
{
    const std::vector<uint8_t> bytes = ImageBytes(store, id);
    uint32_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

using CFakeCommunication = TestDescription::CTestCommunication;

// The online and offline stores of the test description in a store set (online selected), with the commands
// declared through the communication fake.
struct CDescriptionFixture : ::testing::Test {
    CDescriptionFixture()
    {
        TestDescription::SetFault(TestDescription::Fault::None);
        online.SetUIManager(&ui);
        online.AddObserver(L"KavorOnline.UICtrl");
        FillDescriptionStores(parameters, online, offline, services);
        CCommandInitializerCustom(communication.GetCommandAssembler(), communication.GetCommandSelector()).Initialize();
    }
    CCommandAssembler& assembler() { return *communication.GetCommandAssembler(); }
    CCommandSelector& selector() { return *communication.GetCommandSelector(); }
    CCommand* Command(uint32_t number) { return assembler().GetCommand(number); }

    CScopedFoundation scope;
    CCommonServices services;
    CRecordingUIManager ui;
    CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
    CVirtualMemory offline{nullptr, &services, L"OfflineParameters", false};
    CParameters parameters;
    CFakeCommunication communication{&services, &parameters};
};

// The DTM base's faces with a recording user-interface manager.
class CFakeDTMBase : public TestDescription::CTestDTMBase {
public:
    CFakeDTMBase() : CTestDTMBase(&ui) {}
    CRecordingUIManager ui;
};
