// The device's methods against the simulated device playing Kavor: both stores and the commands of the
// description, the HART communication service over the direct adapter, the description's methods behind the
// gate, a user interface that answers method pages from a script, and a DTM base whose notification records
// what reaches the frame (the communication service reports to the same one).
#pragma once

#include "DescriptionFixture.h"

#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/methods/BuiltInLibrary.h"
#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/methods/Operations.h"
#include "DeviceModel/tests/MethodBench.h"
#include "DeviceModel/tests/SimulatedHartAccess.h"

#include "foundation/Conversions.h"
#include "foundation/LanguageSupport.h"

#include <initializer_list>

namespace DescriptionTest {

// Copies the language file's texts of the keys into the fake foundation, so that messages read as the user
// reads them.
inline void UseLanguageTexts(CFakeFoundation& fake, std::initializer_list<std::wstring> keys)
{
    GetLanguageSupport()->SetLanguageFromFile(_bstr_t(L".\\NLS\\Language.xml"), _bstr_t(L"1033"), false);
    for (const std::wstring& key : keys)
        if (GetLanguageSupport()->HasText(_bstr_t(key.c_str())))
            fake.texts[key] = ToWString(GetLanguageSupport()->GetText(_bstr_t(key.c_str())));
    GetLanguageSupport()->Clear();
}

struct CKavorMethods {
    static constexpr const wchar_t* Control = L"KavorOnline.UICtrl";

    CKavorMethods()
    {
        online.SetUIManager(&ui);
        online.AddObserver(Control);
        parameters.AddVirtualMemory(&online, OnlineMemoryId);
        parameters.AddVirtualMemory(&offline, OfflineMemoryId);
        parameters.SelectVirtualMemory(OnlineMemoryId);
        environment.SetOperations(&operations);
        // As the device model does: the methods first, then the variables and the commands.
        CMethodInitializerCustom(&environment).Initialize();
        CHARTParameterInitializer(&online, &services, &operations).Initialize();
        CHARTParameterInitializer(&offline, nullptr, &operations).Initialize();
        CCommandInitializerCustom(service.GetCommandAssembler(), service.GetCommandSelector()).Initialize();
        service.SetHartAccess(&access);
        service.SetBusyRetryPause(0);
        service.SetOperations(&operations);
        ui.operations = &operations;
        for (int32_t id : operations.GetMethodStore()->GetMethodIds())
            if (auto* method = dynamic_cast<CHARTMethodBase*>(operations.GetMethod(id)))
                method->GetHARTBuiltInLibrary()->SetRetryPause(0);
        device.Connect();
    }
    ~CKavorMethods() { ui.Stop(); }

    CHARTMethodBase* Method(const std::wstring& name)
    {
        return dynamic_cast<CHARTMethodBase*>(operations.GetMethodByName(name));
    }
    std::vector<std::wstring>& FrameErrors() { return base.notification.errors; }

    CApartment apartment;
    CScopedFoundation scope;
    CCommonServices services;
    CScriptedMethodUI ui;
    CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
    CVirtualMemory offline{nullptr, &services, L"OfflineParameters", false};
    CParameters parameters;
    TestDescription::CTestDTMBase base{&ui};
    CHARTCommunicationService service{&parameters, &base.notification, nullptr, &services, &ui};
    SimDevice::CSimulatedHartDevice device{SimDevice::KavorTable()};
    CSimulatedHartAccess access{device};
    CBaseLibraryInterfaces interfaces{&base, &ui, L"", nullptr, nullptr, nullptr, nullptr, nullptr};
    CHARTMethodEnvironment environment{&interfaces, &parameters, &service, &services, nullptr};
    COperations operations{&environment};
};

} // namespace DescriptionTest
