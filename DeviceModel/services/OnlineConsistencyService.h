// Keeps the online store consistent with the device: reads a defined set of parameters into store 2, commits
// them, and remembers whether the store matches the device. Progress and outcome go to the frame and to every
// open control (notices 140 progress, 141 start, 142 result).
#pragma once

#include "DeviceModel/DeviceModelServices.h"

#include "foundation/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CBaseLibraryInterfaces;
class ICommunication;
class IVirtualMemory;

enum EConsistencyNotice : int32_t { NoticeConsistencyProgress = 140, NoticeConsistencyStart = 141,
                                    NoticeConsistencyResult = 142 };

class COnlineConsistencyService : public IOnlineConsistencyService {
public:
    COnlineConsistencyService(ICommunication* communication, IVirtualMemory* onlineStore,
                              CBaseLibraryInterfaces* interfaces);
    ~COnlineConsistencyService() override;

    bool CreateConsistentOnlineDataSet() override;
    bool IsConsistent() override { return m_consistent; }
    void SetInconsistent() override { m_consistent = false; }
    void SetConsistent() override { m_consistent = true; }
    // Stops the running check before its next read; an abort while no check runs is ignored.
    void Abort() override;
    int32_t GetMode() override { return m_mode; }
    void SetMode(int32_t mode) override { m_mode = mode; }

private:
    void SignalStart();
    void ReadParameters(const std::vector<int32_t>& ids);
    void SignalEnd(bool success);
    void ThrowIfAborted(const wchar_t* location);
    void Progress(const std::wstring& text, int percent, bool running);
    void Notice(int32_t code, const std::wstring& text);

    std::vector<int32_t> m_parameterList;
    ICommunication* m_communication;
    CBaseLibraryInterfaces* m_interfaces;
    IVirtualMemory* m_onlineStore;
    std::atomic<bool> m_consistent{false};
    bool m_abort = false;
    bool m_running = false;
    std::atomic<int32_t> m_mode{0};
    Threading::CCriticalSection m_lock;
};
