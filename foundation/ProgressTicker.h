#pragma once
// A thread that reports progress to a sink at a fixed interval while a long operation runs: either the
// share of a known duration that has passed (timed run) or a percentage that grows by a fixed step and
// starts over after 100 (stepped run).

#include "foundation/Threading.h"

#include <atomic>
#include <comutil.h>

class IDTMNotification;

// Told when a timed run has reached its duration.
class IProgressFinishedCallback
{
public:
    virtual ~IProgressFinishedCallback() {}
    virtual void OnProgressFinished() = 0;
};

class CProgressTicker
{
public:
    enum State : long
    {
        STATE_TIMED = 0,
        STATE_STEPPED = 1,
        STATE_NOT_INITIALIZED = 2,
        STATE_IDLE = 3
    };

    virtual ~CProgressTicker() {}
    // Keeps the sink, callback and show flag and starts the ticker thread (once).
    virtual bool Initialize(IDTMNotification* sink, IProgressFinishedCallback* finished, bool show) = 0;
    // Ends the thread (dispatching this thread's messages while waiting) and returns to not initialised.
    virtual void Terminate() = 0;
    // Stepped run. Not initialised: 528; a step above 100: 551. False while a run is going on.
    virtual bool RunProgress(long tickInterval, short percentStep, const _bstr_t& title) = 0;
    // Timed run over duration milliseconds (-1 refused). Not initialised: 528. False while a run is going on.
    virtual bool RunProgress(long tickInterval, long duration, const _bstr_t& title) = 0;
    // Ends the running run and waits until the ticker is idle; returns the state.
    virtual long StopProgress(bool pumpMessages) = 0;
    virtual long GetState() = 0;
};

class CProgressTickerImpl : public CProgressTicker
{
public:
    CProgressTickerImpl();
    ~CProgressTickerImpl() override;

    bool Initialize(IDTMNotification* sink, IProgressFinishedCallback* finished, bool show) override;
    void Terminate() override;
    bool RunProgress(long tickInterval, short percentStep, const _bstr_t& title) override;
    bool RunProgress(long tickInterval, long duration, const _bstr_t& title) override;
    long StopProgress(bool pumpMessages) override;
    long GetState() override;

    // The ticker thread.
    unsigned int ThreadMain();

    CProgressTickerImpl(const CProgressTickerImpl&) = delete;
    CProgressTickerImpl& operator=(const CProgressTickerImpl&) = delete;

private:
    bool StartRun(long state);
    void Report(long percentage, bool show);
    void RunTimed();
    void RunStepped();
    DWORD WaitForStopOrTerminate(DWORD milliseconds);
    void CloseEvents();

    IDTMNotification* m_sink;
    IProgressFinishedCallback* m_finished;
    long m_duration;
    long m_tickInterval;
    short m_percentStep;
    _bstr_t m_title;
    HANDLE m_startEvent;
    HANDLE m_stopEvent;
    HANDLE m_terminateEvent;
    std::atomic<long> m_state;
    Threading::CCriticalSection m_lock;
    Threading::ThreadInfo m_thread;
    bool m_show;
};

// A new ticker in its not-initialised state that the caller deletes; null when memory runs out.
CProgressTicker* CreateProgressTicker();
