// The ground of the method tests and the method benchmark: the test description's stores, commands and methods,
// the HART service over the simulated device, and a user interface that answers method pages from a script (on
// a thread of its own, as the user-interface manager delivers them) and records every notice.
#pragma once

#include "ModelTestSupport.h"
#include "SimulatedHartAccess.h"

#include "DeviceModel/BaseLibraryInterfaces.h"
#include "DeviceModel/methods/BuiltInLibrary.h"
#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/hart/HartInitializers.h"
#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/methods/Operations.h"
#include "testkit/Wait.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <atomic>
#include <mutex>
#include <thread>

// The answer document of a page with the given "clicked".
inline std::wstring PageAnswer(const std::wstring& clicked)
{
    // The text goes into the single-quoted attribute unescaped, so it must hold no apostrophe,
    // ampersand or less-than sign. PageAnswer(L"ok") yields a Response element with clicked='ok'.
    return L"<MethodPage><UILayoutDescription/><ControlData/><Response clicked='" + clicked + L"'/></MethodPage>";
}

// A published page passes through two threads. Record, on the publishing thread, stores the notice
// and picks the step that answers it. The worker then delivers that step to the method or to the
// operations, so the publisher never gets its answer from inside its own notify call.
class CScriptedMethodUI : public IUIManager {
public:
    // Answer and Abort deliver one thing each, and AnswerThenAbort delivers the response and then
    // the abort. Silent leaves the page unanswered, so the method keeps waiting until something
    // else ends it.
    enum class Kind { Answer, Abort, AnswerThenAbort, Silent };
    struct Step {
        Kind kind;
        std::wstring text;
    };
    static Step Answer(const std::wstring& clicked) { return {Kind::Answer, PageAnswer(clicked)}; }
    static Step Raw(const std::wstring& text) { return {Kind::Answer, text}; }
    static Step Abort() { return {Kind::Abort, L""}; }
    static Step Silent() { return {Kind::Silent, L""}; }

    CScriptedMethodUI() : m_worker([this] { Work(); }) {}
    ~CScriptedMethodUI() { Stop(); }

    // The first call raises the flag and joins the worker; a later one returns at once, which lets
    // the owner stop early and the destructor call it again. The lock is given up before the join
    // because the worker needs it to see the flag and finish.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stop) return;
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_worker.joinable()) m_worker.join();
    }

    // The answers to the next pages, in order; pages beyond the script get the fallback (OK unless changed).
    void Script(const std::vector<Step>& steps)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Replaces whatever was left of an earlier script. Steps already handed to the worker stay
        // in m_pending and are still delivered.
        m_script.assign(steps.begin(), steps.end());
    }
    void SetFallback(const Step& step)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_fallback = step;
    }

    void NotifyAllControls(int32_t code, const std::wstring& text) override { Record(L"", code, text); }
    void NotifyControl(const std::wstring& key, int32_t code, const std::wstring& text) override
    {
        Record(key, code, text);
    }

    std::vector<CRecordingUIManager::Notice> Notices()
    {
        // Returns a copy made under the lock, since notices may be added from another thread while
        // the test looks at the result.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_notices;
    }
    size_t Count(int32_t code)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        size_t n = 0;
        for (const auto& notice : m_notices) n += notice.code == code ? 1 : 0;
        return n;
    }
    std::vector<std::wstring> Pages()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::wstring> pages;
        for (const auto& notice : m_notices)
            if (notice.code == 5000) pages.push_back(notice.text);
        return pages;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_notices.clear();
    }
    // Waits until at least count pages were published; false (and a failure) when they were not.
    bool WaitForPages(size_t count)
    {
        // Count takes the lock for each poll and releases it again, so Record can add pages
        // between two polls.
        return testkit::WaitUntil([&] { return Count(5000) >= count; }, std::to_string(count) + " method pages");
    }
    // Waits until every answer handed to the worker was delivered.
    void Drain()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // An empty queue alone is not enough: the worker removes a step before it delivers it, and
        // m_busy covers that interval.
        m_idle.wait(guard, [this] { return m_pending.empty() && !m_busy; });
    }

    // Used only while method is null. It must be set before the first page is published, because a
    // step that finds neither target is dropped.
    IOperations* operations = nullptr;
    // When set, answers go to this method directly (a run started without the gate).
    std::atomic<IMethod*> method{nullptr};

private:
    void Record(const std::wstring& key, int32_t code, const std::wstring& text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_notices.push_back({key, code, text});
        if (code != 5000) return;
        // A page uses up one script step even when that step is Silent. With the script
        // Answer(L"next"), Silent() and the default fallback, the first page gets "next", the
        // second gets nothing and the third gets "ok".
        Step step = m_fallback;
        if (!m_script.empty()) {
            step = m_script.front();
            m_script.pop_front();
        }
        if (step.kind == Kind::Silent) return;
        m_pending.push_back(step);
        m_wake.notify_all();
    }

    void Work()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [this] { return m_stop || !m_pending.empty(); });
            // Leaves only when the queue is empty, so steps still pending when Stop is called are
            // delivered before the thread ends.
            if (m_pending.empty()) return;
            Step step = m_pending.front();
            m_pending.pop_front();
            m_busy = true;
            // The targets are read at delivery, not when the page was published, so a change made
            // in between applies to a step that is already queued.
            IOperations* target = operations;
            IMethod* direct = method.load();
            // The delivery runs without the lock. An answer can make the method publish its next
            // page, and Record would then have to wait for this mutex, or deadlock if it were
            // called on this very thread.
            guard.unlock();
            if (direct) {
                if (step.kind == Kind::Answer || step.kind == Kind::AnswerThenAbort) direct->SetUserResponse(step.text);
                if (step.kind == Kind::Abort || step.kind == Kind::AnswerThenAbort) direct->Abort();
            } else if (target) {
                if (step.kind == Kind::Answer || step.kind == Kind::AnswerThenAbort) target->SetMethodResponse(step.text);
                if (step.kind == Kind::Abort || step.kind == Kind::AnswerThenAbort) target->CancelMethod();
            }
            guard.lock();
            m_busy = false;
            m_idle.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Step> m_script;
    Step m_fallback = Answer(L"ok");
    std::deque<Step> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    std::vector<CRecordingUIManager::Notice> m_notices;
    // Declared last so that the mutex, the conditions and the queues exist before the thread
    // starts to use them.
    std::thread m_worker;
};

// The method layer of the test description over the simulated device (direct HART access, no pauses).
struct CMethodBench {
    CMethodBench()
    {
        // These settings belong to no bench object, so a value left by an earlier test would
        // otherwise carry over into this one.
        TestDescription::SetFault(TestDescription::Fault::None);
        TestDescription::SetScriptedEnding(TestDescription::MethodEnding::Normal);
        TestDescription::SetFirstAbortMethodRaisesCode7(false);
        TestDescription::TakeMethodRuns();
        online.SetUIManager(&ui);
        online.AddObserver(L"KavorOnline.UICtrl");
        FillDescriptionStores(parameters, online, offline, services);
        CCommandInitializerCustom(service.GetCommandAssembler(), service.GetCommandSelector()).Initialize();
        service.SetHartAccess(&access);
        service.SetBusyRetryPause(0);
        // Operations and environment need each other: the operations were constructed with the
        // environment's address, and the environment gets the way back here, before the method
        // initializer is run with it.
        environment.SetOperations(&operations);
        CMethodInitializerCustom(&environment).Initialize();
        service.SetOperations(&operations);
        ui.operations = &operations;
        // Has to follow the method initializer, since it walks the ids in the method store.
        // Methods that are not CHARTMethodBase have no library to set here and are passed over.
        for (int32_t id : operations.GetMethodStore()->GetMethodIds())
            if (auto* method = dynamic_cast<CHARTMethodBase*>(operations.GetMethod(id)))
                method->GetHARTBuiltInLibrary()->SetRetryPause(0);
    }
    // The worker must end before the members go. They are destroyed in reverse order, so
    // operations would disappear while ui, declared earlier, could still be delivering an answer
    // to it.
    ~CMethodBench() { ui.Stop(); }

    // Null when the object found is of another method class, so the result needs a check before
    // use.
    CHARTMethodBase* Method(int32_t id) { return dynamic_cast<CHARTMethodBase*>(operations.GetMethod(id)); }
    bool Logged(const std::wstring& message) { return scope.fake.Logged(message); }
    // Empty details match entries with any details. The entries are read without the fake's lock,
    // so call this when no other thread is logging.
    size_t LoggedCount(const std::wstring& message, const std::wstring& details = L"")
    {
        size_t n = 0;
        for (const auto& entry : scope.fake.entries)
            n += entry.message == message && (details.empty() || entry.details == details) ? 1 : 0;
        return n;
    }

    // The member order matters: COM and the fake foundation are set up before the objects that may
    // need them and are torn down after them, and later members take the addresses of earlier
    // ones.
    CTestApartment apartment;
    CScopedFoundation scope;
    CCommonServices services;
    CScriptedMethodUI ui;
    CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
    CVirtualMemory offline{nullptr, &services, L"OfflineParameters", false};
    CParameters parameters;
    TestDescription::CTestNotification notification;
    CHARTCommunicationService service{&parameters, &notification, nullptr, &services, &ui};
    SimDevice::CSimulatedHartDevice device{SimDevice::TestDescriptionTable()};
    CSimulatedHartAccess access{device};
    // The DTM base's notification receives what the method runtime tells the frame.
    TestDescription::CTestDTMBase dtmBase{&ui};
    CBaseLibraryInterfaces interfaces{&dtmBase, &ui, L"", nullptr, nullptr, nullptr, nullptr, nullptr};
    CHARTMethodEnvironment environment{&interfaces, &parameters, &service, &services, nullptr};
    COperations operations{&environment};
};
