#pragma once
// The DTM implementation object against the bench's frame: the frame's container (with its events, dialog,
// ActiveX, topology, scan and view faces) lives on the frame's UI thread, and so does the implementation object,
// driven by a small owner that plays the generic DTM class (tag, channel collection, deferred calls). Controls
// that record every notice live on a second UI thread.

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ImplOwner.h"
#include "FrameContainer.h"
#include "ProcessLog.h"
#include "UiBench.h"
#include "corlane_satellite.h"
#include "dtm/core/DTMBaseImpl.h"
#include "dtm/core/MessageDecoupler.h"
#include "dtm/IDTMBaseCustomization.h"
#include "foundation/ErrorCodes.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "testkit/Wait.h"

namespace implbench {

class ImplFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterFrameInterfaces();
        Log();
    }

    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        OnFrame([&] {
            ASSERT_TRUE(SUCCEEDED(bench::CFrameContainer::Create(&log, frame)));
            comkit::ComPtr<comkit::Object<SavingDtm>> saving;
            ASSERT_TRUE(SUCCEEDED(comkit::Object<SavingDtm>::Create(saving)));
            frame->AttachDtm(static_cast<IPersistStreamInit*>(saving.Get()));
            impl.reset(new CDTMBaseImpl());
            owner.impl = impl.get();
            impl->Initialize(&owner, &owner, GetModuleHandleW(nullptr), nullptr);
            impl->SetSystemTag(L"SYS1");
            Attach();
        });
        log.Clear();
        Log().TakeNew();
    }
    void TearDown() override {
        OnFrame([&] {
            if (impl) {
                impl->GetUIManager().Shutdown();
                impl->Terminate();
                impl.reset();
            }
        });
        controls.ReleaseAll();
        OnFrame([&] {
            frame->AttachDtm(nullptr);
            frame = nullptr;
        });
    }

    // Hands the frame's container to the DTM (as IDtm::Environment does).
    void Attach() {
        IFdtContainer* container = static_cast<IFdtContainer*>(frame.Get());
        container->AddRef();
        impl->SetContainer(container);
    }
    static void OnFrame(const std::function<void()>& work) { UiThread::Frame().Run(work); }
    static void OnWorker(const std::function<void()>& work) { UiThread::Second().Run(work); }

    // A control on the second UI thread, registered with the DTM under the ProgID.
    void OpenControl(const wchar_t* progId, const wchar_t* invokeId) {
        ControlSetup setup;
        setup.name = progId;
        setup.journal = &journal;
        IUnknown* control = CreateControl(&UiThread::Second(), true, setup, [&](IUnknown* created) {
            impl->GetUIManager().RegisterActiveXControl(progId, invokeId, created);
        });
        ASSERT_NE(nullptr, control);
        controls.Keep(&UiThread::Second(), control);
        ++openControls;
    }
    // The notices the controls received, once at least that many have come from the notification thread.
    std::vector<std::wstring> Notices(size_t atLeast) {
        testkit::WaitUntil([&] { return NoticeTexts().size() >= atLeast; },
                           std::to_string(atLeast) + " notices to the controls");
        return NoticeTexts();
    }
    // Every notice the controls get for what was done so far: a marker sent behind them through the same queue
    // has reached every control, so nothing sent before it can still come.
    std::vector<std::wstring> AllNotices() {
        const size_t markers = openControls * ++markersSent;
        impl->GetUIManager().NotifyAllControls(kMarkerCode, L"marker");
        testkit::WaitUntil(
            [&] {
                size_t count = 0;
                for (const Update& update : journal.Updates())
                    count += update.code == kMarkerCode ? 1 : 0;
                return count >= markers;
            },
            "the marker notice to reach every control");
        return NoticeTexts();
    }
    // "code:text" of each notice in the order they came, without the markers.
    std::vector<std::wstring> NoticeTexts() {
        std::vector<std::wstring> texts;
        for (const Update& update : journal.Updates())
            if (update.code != kMarkerCode)
                texts.push_back(std::to_wstring(update.code) + L":" + update.text);
        return texts;
    }
    // The frame log's calls, without the bench's own remarks (its saves).
    std::vector<std::wstring> Calls() {
        std::vector<std::wstring> calls;
        for (const std::wstring& entry : log.Entries())
            if (entry.compare(0, 2, L"  ") != 0)
                calls.push_back(entry);
        return calls;
    }
    void ForceState(DtmState state) {
        OnFrame([&] { impl->GetStateMachine().SetState(state, true, _bstr_t(L"")); });
    }

    ComApartment m_com;
    bench::FrameLog log;
    bench::FrameContainerPtr frame;
    TestOwner owner;
    std::unique_ptr<CDTMBaseImpl> impl;
    UpdateJournal journal;
    ControlHolder controls;
    size_t openControls = 0;
    size_t markersSent = 0;
    static const long kMarkerCode = 4711;
};

}  // namespace implbench
