/*
 * Keeps two views of the DTM state under one lock: ExchangeTrackedState moves the announced state
 * at once, while NotifyStateChange moves the tracked state only after the matching observers have
 * run. The sequence number handed out by the first call must be passed to the second, since it
 * decides whether a finished notification may still set the tracked state.
 */
#include "dtm/core/StateTracker.h"

#include "dtm/communication/IdGenerator.h"
#include "foundation/ExceptionLadder.h"

CStateTracker::CStateTracker(DtmState trackedState)
    : m_trackedState(trackedState), m_announcedState(trackedState), m_announced(0), m_recorded(0) {}

CStateTracker::~CStateTracker() {}

std::uint32_t CStateTracker::RegisterTransitionTrigger(DtmState fromState, DtmState toState,
                                                       IStateObserver* observer) {
    const std::uint32_t id = CIdGenerator().GetId();
    m_triggers[id].reset(new CTrigger(true, fromState, toState, observer));
    return id;
}

std::uint32_t CStateTracker::RegisterStateTrigger(DtmState toState, IStateObserver* observer) {
    const std::uint32_t id = CIdGenerator().GetId();
    // Up is only a filler: with the transition flag off, NotifyStateChange does not compare the
    // from state.
    m_triggers[id].reset(new CTrigger(false, DtmState::Up, toState, observer));
    return id;
}

void CStateTracker::UnregisterTrigger(std::uint32_t id) { m_triggers.erase(id); }

void CStateTracker::RemoveAllTriggers() { m_triggers.clear(); }

DtmState CStateTracker::GetTrackedState() {
    CAutoLock lock(&m_section);
    return m_trackedState;
}

DtmState CStateTracker::ExchangeTrackedState(DtmState newState, std::uint64_t* sequence) {
    CAutoLock lock(&m_section);
    const DtmState old = m_announcedState;
    m_announcedState = newState;
    *sequence = ++m_announced;
    return old;
}

void CStateTracker::NotifyStateChange(DtmState oldState, DtmState newState, const _bstr_t& text,
                                      std::uint64_t sequence) {
    for (auto& entry : m_triggers) {
        const CTrigger& trigger = *entry.second;
        const bool fromMatches = !trigger.m_isTransition || trigger.m_fromState == oldState;
        if (!fromMatches || trigger.m_toState != newState || trigger.m_observer == nullptr)
            continue;
        try {
            trigger.m_observer->OnStateChanged(oldState, newState, text);
        } catch (...) {
            LogCaughtException(_bstr_t(L""), KAVOR_LOCATION(L""));
        }
    }
    CAutoLock lock(&m_section);
    // If changes 1 and 2 overlap and 2 ends first, m_recorded is 2; change 1 then fails the test 1
    // > 2 and cannot put the older state back.
    if (sequence > m_recorded) {
        m_recorded = sequence;
        m_trackedState = newState;
    }
}
