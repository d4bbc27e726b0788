#pragma once
// Tells the frame and the open user-interface controls about every change of the communication state:
// FDT 1.2 frames hear OnOnlineStateChanged on the transitions into and out of Online, FDT 1.2.1 frames a
// DtmStateTransition document for every communication transition; the controls get a DTMInfo state notice.

#include <cstdint>

#include <comutil.h>

#include "dtm/core/StateTracker.h"

class IContainerServices;
class IDTMStatus;
class CUIManager;

class COnlineStateObserver : public IStateObserver {
public:
    COnlineStateObserver();
    ~COnlineStateObserver() override;

    // Keeps the pointers (not owned) and registers the five state triggers: Online, CommunicationSet,
    // GoingOffline, GoingOnline, Configured.
    void Initialize(CStateTracker* tracker, IContainerServices* containerServices, IDTMStatus* status,
                    CUIManager* uiManager);
    // Removes the five triggers in the order of registration.
    void Terminate();

    // text: empty for ordinary changes, else a CommunicationError document telling why the connection ended.
    void OnStateChanged(DtmState oldState, DtmState newState, const _bstr_t& text) override;

    // FDT 1.2: OnOnlineStateChanged for GoingOnline->Online (true), GoingOffline/Online->CommunicationSet
    // (false). Failures are logged.
    void UseIDtmEvents(DtmState oldState, DtmState newState);
    // FDT 1.2.1: the DtmStateTransition document through IDtmEvents2. Failures are logged.
    void UseIDtmEvents2(DtmState oldState, DtmState newState, const _bstr_t& text);
    // The DtmStateTransition document, with a copy of the CommunicationError element of text when it has one.
    _bstr_t MakeTransitionDocument(DtmState oldState, DtmState newState, const _bstr_t& text);

    // The state's name in a DtmStateTransition document; empty for states that have none.
    static _bstr_t StateName(DtmState state);

    COnlineStateObserver(const COnlineStateObserver&) = delete;
    COnlineStateObserver& operator=(const COnlineStateObserver&) = delete;

private:
    IContainerServices* m_containerServices;
    CStateTracker* m_tracker;
    IDTMStatus* m_status;
    CUIManager* m_uiManager;
    std::uint32_t m_triggerIds[5];
};
