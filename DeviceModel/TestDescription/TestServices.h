// Stand-ins that the device-model tests and benchmark start the model with: a communication service that owns
// the real command selector, assembler and optimizer (it executes nothing), and the DTM base's faces with a
// notification sink that records the errors reported to the frame.
#pragma once

#include "DeviceModel/BaseLibraryInterfaces.h"
#include "DeviceModel/hart/CommandSelector.h"
#include "DeviceModel/CommunicationInterfaces.h"
#include "DeviceModel/hart/CommunicationOptimizer.h"
#include "DeviceModel/DeviceModel.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/ValueWrapper.h"

#include "dtm/IDTMNotification.h"
#include "foundation/Conversions.h"

#include <memory>
#include <string>
#include <vector>

namespace TestDescription {

// The identifier of a read or write applies its request preset to the selected store, as the HART service does.
class CTestCommunication : public ICommunication, public ICommandBasedCommunication {
public:
    // The members are initialised in the order they are declared, not the order written here, so
    // m_selector and m_assembler must stay declared before m_optimizer, which receives their
    // addresses. The assembler and the optimizer also get this object's own pointer while it is
    // still under construction. Both services and parameters are kept as plain pointers or passed
    // on, never deleted here.
    CTestCommunication(ICommonServices* services, IParameters* parameters)
        : m_parameters(parameters), m_selector(services), m_assembler(services, parameters, this),
          m_optimizer(new CCommunicationOptimizer(&m_selector, &m_assembler, parameters, this))
    {
    }

    // Requests end here without any traffic or reply, so a caller waiting for a value to change
    // through them would wait in vain.
    void ReadParameter(int32_t) override {}
    void WriteParameter(int32_t, bool) override {}
    void HandleCommunicationRequest(CCommunicationRequest*) override {}
    ICommunicationOptimizer* GetCommunicationOptimizer() override { return m_optimizer.get(); }
    // Takes ownership: reset deletes the optimizer held so far, so pointers obtained earlier from
    // GetCommunicationOptimizer or Optimizer dangle afterwards.
    void SetCommunicationOptimizer(ICommunicationOptimizer* optimizer) override { m_optimizer.reset(optimizer); }
    void SetBaseLibraryInterfaces(CBaseLibraryInterfaces* interfaces) override { bundle = interfaces; }

    CCommandAssembler* GetCommandAssembler() override { return &m_assembler; }
    CCommandSelector* GetCommandSelector() override { return &m_selector; }
    void ExecuteReadCommand(const CCommandIdentifier&) override {}
    void ExecuteWriteCommand(const CCommandIdentifier&) override {}
    // Not a pure lookup: when the identifier carries a request preset, asking for it also writes
    // to the selected store through Preset.
    CCommandIdentifier GetCommandIdentifierForParameterRead(int32_t id) override
    {
        return Preset(m_selector.GetCommandIdentifierForParameter(id, DirectionRead));
    }
    CCommandIdentifier GetCommandIdentifierForParameterWrite(int32_t id) override
    {
        return Preset(m_selector.GetCommandIdentifierForParameter(id, DirectionWrite));
    }

    // The cast is unchecked and holds only while the installed optimizer is a
    // CCommunicationOptimizer, as the one from the constructor is.
    CCommunicationOptimizer* Optimizer() { return static_cast<CCommunicationOptimizer*>(m_optimizer.get()); }

    // Not owned; null until SetBaseLibraryInterfaces is called, and public so that a test can look
    // at what was handed in.
    CBaseLibraryInterfaces* bundle = nullptr;

private:
    // Writes the preset into whichever virtual memory is selected at the moment of the call, so
    // the caller must select the intended store first. The request parameter must exist there as a
    // primitive parameter, since the result of each lookup is used without a null check.
    CCommandIdentifier Preset(const CCommandIdentifier& identifier)
    {
        if (identifier.HasRequestPreset()) {
            CValueWrapper* wrapper = m_parameters->GetSelectedVirtualMemory()
                                         ->GetPrimitiveParameter(identifier.GetRequestParameterId())
                                         ->GetValueWrapper();
            // The cast keeps one byte: a preset of 5 arrives as 5, but an integer preset of 300
            // would become 44, so presets must lie within 0 to 255.
            wrapper->SetUInt8(static_cast<uint8_t>(identifier.GetRequestParameterValue()), CValueWrapper::WholeValue);
            // Must follow SetUInt8, because it applies the working value that call has just set.
            wrapper->ApplyWorkingValue();
        }
        return identifier;
    }

    IParameters* m_parameters;
    CCommandSelector m_selector;
    CCommandAssembler m_assembler;
    // Declared last so that it is destroyed first, while the selector and assembler it points to
    // still exist.
    std::unique_ptr<ICommunicationOptimizer> m_optimizer;
};

// Signals other than errors are dropped, and the two that expect an answer get true, so callers go
// on as if the frame had agreed.
class CTestNotification : public IDTMNotification {
public:
    void SignalParameterChanged() override {}
    bool SignalSaveRequest() override { return true; }
    void SignalFunctionChanged() override {}
    void SignalFunctionFinished(_bstr_t, bool) override {}
    void SingalApplicationClosed(_bstr_t) override {}
    void SignalPreparedToRelease() override {}
    void SignalScanResponse(_bstr_t, _bstr_t) override {}
    void SignalError(_bstr_t errorText) override { errors.push_back(ToWString(errorText)); }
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

    // Texts in the order they were reported, repeats included; nothing here empties the list, so a
    // test that checks several steps clears it itself.
    std::vector<std::wstring> errors;
};

// The members of the DTM base's implementation object that the tests do not need stay null.
class CTestDTMBase : public IDTMBaseAccess {
public:
    explicit CTestDTMBase(IUIManager* uiManager = nullptr) : ui(uiManager) {}
    IUIManager* GetUIManager() override { return ui; }
    CDeviceType* GetDeviceType() override { return nullptr; }
    CFunctionManager* GetFunctionManager() override { return nullptr; }
    CPersistenceManager* GetPersistenceManager() override { return nullptr; }
    // Points into this object, so the sink must not be used after the CTestDTMBase is gone.
    IDTMNotification* GetNotification() override { return &notification; }
    IDTMStatus* GetDTMStatus() override { return nullptr; }
    IContainerServices* GetContainerServices() override { return nullptr; }

    // Borrowed, not deleted here; null unless the test passes one to the constructor.
    IUIManager* ui;
    CTestNotification notification;
};

// The HART model with the test communication service (the product's communication service is not built here).
class CTestDeviceModel : public CHARTDeviceModel {
public:
    // Common services and parameters must already exist when this runs, because the communication
    // service hands them on to its selector, assembler and optimizer during construction.
    void Callback_CreateCommunicationService() override
    {
        auto communication = std::make_unique<CTestCommunication>(GetCommonServices(), GetParameters());
        // Done before the move below, which leaves the local pointer empty.
        communication->SetBaseLibraryInterfaces(GetBaseLibraryInterfaces());
        m_communicationService = std::move(communication);
        LogInfo(L"Communication is up and running!");
    }
    // The unchecked cast relies on Callback_CreateCommunicationService having installed a
    // CTestCommunication, so call this only after that has run.
    CTestCommunication* Communication() { return static_cast<CTestCommunication*>(GetCommunicationService()); }
};

} // namespace TestDescription
