#pragma once
// Registry of the observers that want to hear of DTM state changes.

#include <cstdint>
#include <map>
#include <memory>

#include <comutil.h>

#include "dtm/core/DTMStateMachine.h"
#include "foundation/AutoLock.h"

class IStateObserver {
public:
    virtual ~IStateObserver() {}
    // text: what the code that changed the state passes along (often empty).
    virtual void OnStateChanged(DtmState oldState, DtmState newState, const _bstr_t& text) = 0;
};

class CTrigger {
public:
    CTrigger(bool isTransition, DtmState fromState, DtmState toState, IStateObserver* observer)
        : m_isTransition(isTransition), m_fromState(fromState), m_toState(toState), m_observer(observer) {}
    virtual ~CTrigger() {}

    bool m_isTransition;
    DtmState m_fromState;  // only meaningful for a transition trigger
    DtmState m_toState;
    IStateObserver* m_observer;  // not owned
};

class CStateTracker {
public:
    explicit CStateTracker(DtmState trackedState);
    virtual ~CStateTracker();
    CStateTracker(const CStateTracker&) = delete;
    CStateTracker& operator=(const CStateTracker&) = delete;

    // Each registration takes the next process-wide id; ids rise in registration order.
    std::uint32_t RegisterTransitionTrigger(DtmState fromState, DtmState toState, IStateObserver* observer);
    std::uint32_t RegisterStateTrigger(DtmState toState, IStateObserver* observer);
    void UnregisterTrigger(std::uint32_t id);
    void RemoveAllTriggers();

    // The state as the observers last heard of it: while they are told of a change it is still the state
    // they knew before; it moves on once they have all run.
    DtmState GetTrackedState();

    // Called by the state machine under its lock: records the new state as the one announced last and
    // returns the state announced before it, with the change's place in the order of announcements.
    DtmState ExchangeTrackedState(DtmState newState, std::uint64_t* sequence);
    // Called by the state machine after its lock is left: calls the matching observers in ascending
    // id order (an observer's exception is logged and the walk goes on), then records the new state as
    // the tracked state unless a later announced change has already been recorded.
    void NotifyStateChange(DtmState oldState, DtmState newState, const _bstr_t& text, std::uint64_t sequence);

private:
    Threading::CCriticalSection m_section;  // guards the tracked state and the sequence numbers
    DtmState m_trackedState;
    DtmState m_announcedState;
    std::uint64_t m_announced;  // announcements made
    std::uint64_t m_recorded;   // the latest announcement whose notification has ended
    std::map<std::uint32_t, std::unique_ptr<CTrigger>> m_triggers;
};
