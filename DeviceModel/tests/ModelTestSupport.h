// Test ground of the command layer and the device model: stores filled by the test description, a communication
// service fake that owns the real selector, assembler and optimizer, and recording fakes of the DTM base's faces.
#pragma once

#include "TestSupport.h"

#include "DeviceModel/CommandSelector.h"
#include "DeviceModel/CommunicationOptimizer.h"
#include "DeviceModel/DeviceModel.h"
#include "DeviceModel/HartInitializers.h"
#include "DeviceModel/Parameters.h"
#include "DeviceModel/TestDescription/TestDescription.h"
#include "DeviceModel/ValueWrapper.h"

#include "dtm/IDTMNotification.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

inline std::wstring WideOf(const _bstr_t& text)
{
    const wchar_t* raw = static_cast<const wchar_t*>(text);
    return raw ? std::wstring(raw) : std::wstring();
}

// COM on the test's thread (the XML documents need it).
class CTestApartment {
public:
    CTestApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~CTestApartment()
    {
        if (SUCCEEDED(m_result)) CoUninitialize();
    }

private:
    HRESULT m_result;
};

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

// The communication service as far as the command layer needs it: the real selector, assembler and optimizer;
// the identifier of a read applies its request preset to the selected store. Executing commands is not its job.
class CFakeCommunication : public ICommunication, public ICommandBasedCommunication {
public:
    CFakeCommunication(ICommonServices* services, IParameters* parameters)
        : m_parameters(parameters), m_selector(services), m_assembler(services, parameters, this)
    {
        m_optimizer.reset(new CCommunicationOptimizer(&m_selector, &m_assembler, parameters, this));
    }
    ~CFakeCommunication() override { ++destroyed; }

    void ReadParameter(int32_t) override {}
    void WriteParameter(int32_t, bool) override {}
    void HandleCommunicationRequest(CCommunicationRequest*) override {}
    ICommunicationOptimizer* GetCommunicationOptimizer() override { return m_optimizer.get(); }
    void SetCommunicationOptimizer(ICommunicationOptimizer* optimizer) override { m_optimizer.reset(optimizer); }
    void SetBaseLibraryInterfaces(CBaseLibraryInterfaces* interfaces) override { bundle = interfaces; }

    CCommandAssembler* GetCommandAssembler() override { return &m_assembler; }
    CCommandSelector* GetCommandSelector() override { return &m_selector; }
    void ExecuteReadCommand(const CCommandIdentifier&) override {}
    void ExecuteWriteCommand(const CCommandIdentifier&) override {}
    CCommandIdentifier GetCommandIdentifierForParameterRead(int32_t id) override
    {
        return Preset(m_selector.GetCommandIdentifierForParameter(id, DirectionRead));
    }
    CCommandIdentifier GetCommandIdentifierForParameterWrite(int32_t id) override
    {
        return Preset(m_selector.GetCommandIdentifierForParameter(id, DirectionWrite));
    }

    CCommunicationOptimizer* Optimizer() { return static_cast<CCommunicationOptimizer*>(m_optimizer.get()); }

    CBaseLibraryInterfaces* bundle = nullptr;
    static inline int destroyed = 0;

private:
    CCommandIdentifier Preset(const CCommandIdentifier& identifier)
    {
        if (identifier.HasRequestPreset()) {
            CValueWrapper* wrapper = m_parameters->GetSelectedVirtualMemory()
                                         ->GetPrimitiveParameter(identifier.GetRequestParameterId())
                                         ->GetValueWrapper();
            wrapper->SetUInt8(static_cast<uint8_t>(identifier.GetRequestParameterValue()), CValueWrapper::WholeValue);
            wrapper->ApplyWorkingValue();
        }
        return identifier;
    }

    IParameters* m_parameters;
    CCommandSelector m_selector;
    CCommandAssembler m_assembler;
    std::unique_ptr<ICommunicationOptimizer> m_optimizer;
};

// The online and offline stores of the test description in a store set (online selected), with the commands
// declared through the communication fake.
struct CDescriptionFixture : ::testing::Test {
    CDescriptionFixture()
    {
        TestDescription::SetFault(TestDescription::Fault::None);
        online.SetUIManager(&ui);
        online.AddObserver(L"KavorOnline.UICtrl");
        parameters.AddVirtualMemory(&online, OnlineMemoryId);
        parameters.AddVirtualMemory(&offline, OfflineMemoryId);
        parameters.SelectVirtualMemory(OnlineMemoryId);
        CHARTParameterInitializer(&online, &services, nullptr).Initialize();
        CHARTParameterInitializer(&offline, nullptr, nullptr).Initialize();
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

// Records what the device model reports to the frame.
class CRecordingNotification : public IDTMNotification {
public:
    void SignalParameterChanged() override {}
    bool SignalSaveRequest() override { return true; }
    void SignalFunctionChanged() override {}
    void SignalFunctionFinished(_bstr_t, bool) override {}
    void SingalApplicationClosed(_bstr_t) override {}
    void SignalPreparedToRelease() override {}
    void SignalScanResponse(_bstr_t, _bstr_t) override {}
    void SignalError(_bstr_t errorText) override { errors.push_back(WideOf(errorText)); }
    void SignalOnlineStateChanged(bool) override {}
    void SignalPreparedToReleaseCommunication() override {}
    void SignalProgress(_bstr_t, std::int32_t, bool) override {}
    void SignalUploadFinished(_bstr_t, bool) override {}
    void SignalDownloadFinished(_bstr_t, bool) override {}
    void SignalPrint(std::int32_t, bool) override {}
    bool SignalAuditTrailTransaction(bool) override { return true; }
    void SignalAuditTrailEvent(_bstr_t) override {}
    void SignalExplorerView1(_bstr_t, _bstr_t) override {}
    void SignalExplorerView2(_bstr_t, _bstr_t) override {}
    void SignalExplorerView3(_bstr_t, _bstr_t) override {}

    std::vector<std::wstring> errors;
};

// The DTM base's faces; the members of its implementation object that no test needs stay null.
class CFakeDTMBase : public IDTMBaseAccess {
public:
    IUIManager* GetUIManager() override { return &ui; }
    CDeviceType* GetDeviceType() override { return nullptr; }
    CFunctionManager* GetFunctionManager() override { return nullptr; }
    CPersistenceManager* GetPersistenceManager() override { return nullptr; }
    IDTMNotification* GetNotification() override { return &notification; }
    IDTMStatus* GetDTMStatus() override { return nullptr; }
    IContainerServices* GetContainerServices() override { return nullptr; }

    CRecordingUIManager ui;
    CRecordingNotification notification;
};
