/*
 * Reports progress to a sink from a thread of its own, which sleeps until a run is started and
 * goes back to sleep after it. Initialize creates three events and the thread; RunProgress stores
 * the run's parameters and sets the start event, and the thread then ticks until the run is
 * stopped, terminated or, if timed, over. The atomic state connects both sides: the caller sets it
 * to a running value, and the thread sets it back to idle after its last report. Initialize must
 * come before RunProgress, and Terminate ends the thread before the events are closed.
 */
#include "foundation/ProgressTicker.h"

#include "foundation/BaseException.h"
#include "dtm/IDTMNotification.h"

#include <new>
#include <string>

CProgressTickerImpl::CProgressTickerImpl()
    : m_sink(nullptr), m_finished(nullptr), m_duration(-1), m_tickInterval(0), m_percentStep(0),
      m_title(L""), m_startEvent(nullptr), m_stopEvent(nullptr), m_terminateEvent(nullptr),
      m_state(STATE_NOT_INITIALIZED), m_show(true)
{
}

CProgressTickerImpl::~CProgressTickerImpl()
{
    Terminate();
}

// Copes with events that were never created, and nulls each handle so that a second call closes
// nothing twice.
void CProgressTickerImpl::CloseEvents()
{
    for (HANDLE* event : {&m_startEvent, &m_stopEvent, &m_terminateEvent})
    {
        if (*event)
            ::CloseHandle(*event);
        *event = nullptr;
    }
}

bool CProgressTickerImpl::Initialize(IDTMNotification* sink, IProgressFinishedCallback* finished, bool show)
{
    CAutoLock lock(&m_lock);
    m_sink = sink;
    m_finished = finished;
    m_show = show;
    // On a ticker that is already initialised, a further call only replaces the sink, the callback
    // and the show flag.
    if (m_state != STATE_NOT_INITIALIZED)
        return true;

    m_startEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_stopEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Manual-reset, unlike the other two: once set it ends the wait inside a run and then also the
    // outer wait in ThreadMain.
    m_terminateEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_startEvent || !m_stopEvent || !m_terminateEvent)
    {
        CloseEvents();
        return false;
    }
    if (!m_thread.IsValid())
        m_thread = Threading::CThreadRunner<CProgressTickerImpl>::Run(this, &CProgressTickerImpl::ThreadMain);
    if (!m_thread.IsValid())
    {
        CloseEvents();
        return false;
    }
    m_state = STATE_IDLE;
    return true;
}

void CProgressTickerImpl::Terminate()
{
    // The lock is released again before the wait below, because the thread needs it to go idle and
    // could not end while it was held here.
    if (GetState() == STATE_NOT_INITIALIZED)
        return;
    if (m_thread.IsValid())
    {
        ::SetEvent(m_terminateEvent);
        // The events are closed below: the thread must really have ended. Its last report may call into
        // this apartment, so calls are served until then, also after a WM_QUIT (posted again afterwards).
        if (!Threading::WaitForObjectServingCalls(m_thread.handle))
            ::WaitForSingleObject(m_thread.handle, INFINITE);
        m_thread.Close();
    }
    CAutoLock lock(&m_lock);
    CloseEvents();
    m_state = STATE_NOT_INITIALIZED;
}

// Called with m_lock held. The state is written before the start event is set, since the thread
// picks the kind of run from it as soon as it wakes.
bool CProgressTickerImpl::StartRun(long state)
{
    // A stop request left over from a StopProgress while idle must not end this run.
    ::ResetEvent(m_stopEvent);
    m_state = state;
    if (!::SetEvent(m_startEvent))
    {
        m_state = STATE_IDLE;
        return false;
    }
    return true;
}

bool CProgressTickerImpl::RunProgress(long tickInterval, short percentStep, const _bstr_t& title)
{
    CAutoLock lock(&m_lock);
    if (m_state == STATE_NOT_INITIALIZED)
        throw CBaseException(KAVOR_LOCATION(L"CProgressTickerImpl::RunProgress"), ERR_NOT_INITIALIZED, _bstr_t(L""));
    // Only the upper bound is checked, and this comes before the test for a running run, so a step
    // of 101 throws even then. RunStepped deals with negative steps.
    if (percentStep > 100)
        throw CBaseException(KAVOR_LOCATION(L"CProgressTickerImpl::RunProgress"), ERR_INVALID_ARGUMENT,
                             _bstr_t((L"dwPercentStep=" + std::to_wstring(percentStep)).c_str()));
    if (m_state == STATE_TIMED || m_state == STATE_STEPPED)
        return false;
    m_percentStep = percentStep;
    m_tickInterval = tickInterval;
    m_title = title;
    return StartRun(STATE_STEPPED);
}

// The type of the second argument selects the overload: a short is a step, a long is a duration.
bool CProgressTickerImpl::RunProgress(long tickInterval, long duration, const _bstr_t& title)
{
    CAutoLock lock(&m_lock);
    if (m_state == STATE_NOT_INITIALIZED)
        throw CBaseException(KAVOR_LOCATION(L"CProgressTickerImpl::RunProgress"), ERR_NOT_INITIALIZED, _bstr_t(L""));
    if (m_state == STATE_TIMED || m_state == STATE_STEPPED)
        return false;
    if (duration == -1)
        return false;
    m_tickInterval = tickInterval;
    m_duration = duration;
    m_title = title;
    return StartRun(STATE_TIMED);
}

long CProgressTickerImpl::StopProgress(bool pumpMessages)
{
    if (m_stopEvent)
        ::SetEvent(m_stopEvent);
    for (;;)
    {
        // Polls the atomic state without taking m_lock. Idle is set after the closing report, so
        // the run makes no more sink calls once this returns.
        long state = m_state;
        if (state == STATE_IDLE || state == STATE_NOT_INITIALIZED)
            return state;
        if (pumpMessages)
            Threading::DispatchPendingMessages();
        ::Sleep(0);
    }
}

long CProgressTickerImpl::GetState()
{
    CAutoLock lock(&m_lock);
    return m_state;
}

void CProgressTickerImpl::Report(long percentage, bool show)
{
    if (m_sink)
        m_sink->SignalProgress(m_title, percentage, show);
}

DWORD CProgressTickerImpl::WaitForStopOrTerminate(DWORD milliseconds)
{
    HANDLE events[2] = {m_terminateEvent, m_stopEvent};
    return ::WaitForMultipleObjects(2, events, FALSE, milliseconds);
}

void CProgressTickerImpl::RunTimed()
{
    const DWORD start = ::GetTickCount();
    long elapsed = 0;
    for (;;)
    {
        long remaining = m_duration - elapsed;
        if (remaining < 0)
            remaining = 0;
        // The last wait is shortened to end with the duration: with 1000 ms and a tick of 300, the
        // waits are about 300, 300, 300 and 100.
        long wait = m_tickInterval < remaining ? m_tickInterval : remaining;
        if (WaitForStopOrTerminate(static_cast<DWORD>(wait < 0 ? 0 : wait)) != WAIT_TIMEOUT)
            return; // stopped or terminated: no finished callback
        // The unsigned subtraction stays right when the tick count wraps around to zero.
        elapsed = static_cast<long>(::GetTickCount() - start);
        if (elapsed >= m_duration)
        {
            // Runs on the ticker thread while the state is still STATE_TIMED, so a new run cannot
            // be started from inside the callback.
            if (m_finished)
                m_finished->OnProgressFinished();
            return;
        }
        // Reached only while elapsed is below m_duration, so the divisor is above zero. Adding 0.5
        // rounds to the nearest: 333 of 1000 ms gives 33.8, cut to 33.
        Report(static_cast<long>(static_cast<double>(elapsed) / m_duration * 100.0 + 0.5), m_show);
    }
}

void CProgressTickerImpl::RunStepped()
{
    long percentage = 0;
    for (;;)
    {
        if (WaitForStopOrTerminate(static_cast<DWORD>(m_tickInterval < 0 ? 0 : m_tickInterval)) != WAIT_TIMEOUT)
            return;
        percentage += m_percentStep;
        // A step of 30 reports 30, 60, 90 and 100, then starts over at 30.
        if (percentage > 100)
            percentage = 100;
        if (percentage < 0)
            percentage = 0; // a negative step stays at 0
        Report(percentage, m_show);
        if (percentage == 100)
            percentage = 0;
    }
}

unsigned int CProgressTickerImpl::ThreadMain()
{
    ::CoInitialize(nullptr);
    // The terminate event comes first because the lowest signalled index wins, so termination goes
    // before a start that is pending as well.
    HANDLE events[2] = {m_terminateEvent, m_startEvent};
    for (;;)
    {
        DWORD result = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (result != WAIT_OBJECT_0 + 1)
            break; // terminate, or a failed wait
        Report(0, m_show);
        if (m_state == STATE_STEPPED)
            RunStepped();
        else if (m_state == STATE_TIMED)
            RunTimed();
        // Sent however the run ended, also after a stop, with show false whatever m_show says.
        Report(100, false);
        CAutoLock lock(&m_lock);
        m_state = STATE_IDLE;
    }
    {
        CAutoLock lock(&m_lock);
        m_state = STATE_IDLE;
    }
    ::CoUninitialize();
    return 0;
}

CProgressTicker* CreateProgressTicker()
{
    return new (std::nothrow) CProgressTickerImpl();
}
