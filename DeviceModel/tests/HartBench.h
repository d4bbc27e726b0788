// The HART communication service against a simulated device: the two stores and the commands of the description
// the program links, the service reaching the device through the direct adapter or over the frame path, and a
// recording user dialog. The device plays the table the program gives (the test description's or the device's).
#pragma once

#include "FrameHartPath.h"
#include "SimulatedHartAccess.h"
#include "TestSupport.h"

#include "DeviceModel/hart/CommunicationOptimizer.h"
#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/TestDescription/TestServices.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace HartBench {

// How the HART service reaches the simulated device.
enum class Path { Direct, Frame };

class CRecordingDialog : public IUserDialog {
public:
    int32_t ShowDialog(int32_t type, const std::wstring& title, const std::wstring& text, int32_t buttons,
                       int32_t defaultButton) override
    {
        shown.push_back({type, title, text, buttons, defaultButton});
        return 4;
    }
    struct Shown {
        int32_t type;
        std::wstring title, text;
        int32_t buttons, defaultButton;
    };
    std::vector<Shown> shown;
};

struct CBench {
    CBench(const SimDevice::DeviceTable& table, Path path) : device(table)
    {
        online.SetUIManager(&ui);
        online.AddObserver(L"KavorOnline.UICtrl");
        FillDescriptionStores(parameters, online, offline, services);
        CCommandInitializerCustom(service.GetCommandAssembler(), service.GetCommandSelector()).Initialize();
        service.SetHartAccess(&access);
        service.SetBusyRetryPause(0);
        if (path == Path::Frame) {
            frame.reset(new CFrameHartPath(device));
            service.SetHartAccess(&frame->counted);
        }
    }
    // A fault of the device; over the frame path an exchange it leaves unanswered ends after a moment.
    void Inject(const SimDevice::Fault& fault)
    {
        if (frame)
            frame->Inject(fault);
        else
            device.Inject(fault);
    }
    // The access the service was given: the direct adapter or the frame path's counted lock.
    IHartAccess& DeviceAccess() { return frame ? static_cast<IHartAccess&>(frame->counted) : access; }
    // Every obtain of the access lock was released.
    bool Balanced() const { return frame ? frame->Balanced() : access.obtains == access.releases; }
    CCommunicationOptimizer* Optimizer() { return static_cast<CCommunicationOptimizer*>(service.GetCommunicationOptimizer()); }
    size_t Notices(int32_t code) const
    {
        return std::count_if(ui.notices.begin(), ui.notices.end(), [code](const auto& n) { return n.code == code; });
    }
    std::wstring FrameErrors() const
    {
        std::wstring all;
        for (const std::wstring& e : notification.errors) all += e + L"|";
        return all;
    }
    // Runs the call; true when it threw a framework exception (kept in error).
    template <class F> bool Throws(F call)
    {
        try {
            call();
            return false;
        } catch (const CBaseException& e) {
            error = e;
            return true;
        }
    }

    CTestApartment apartment;
    CScopedFoundation scope;
    CCommonServices services;
    CRecordingUIManager ui;
    CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
    CVirtualMemory offline{nullptr, &services, L"OfflineParameters", false};
    CParameters parameters;
    TestDescription::CTestNotification notification;
    CRecordingDialog dialog;
    CHARTCommunicationService service{&parameters, &notification, &dialog, &services, &ui};
    SimDevice::CSimulatedHartDevice device;
    CSimulatedHartAccess access{device};
    std::unique_ptr<CFrameHartPath> frame;
    CBaseException error;
};

} // namespace HartBench
