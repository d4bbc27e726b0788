// The list of parameters the user observes, its change notice (1700) for the open controls and its description
// for the observe user interface (the ObserveUIParams document).
#pragma once

#include "foundation/CriticalSection.h"

#include <cstdint>
#include <string>
#include <vector>

class CObserveEnvironment;
class IParameters;
class IUIManager;

class IObserveService {
public:
    virtual ~IObserveService() = default;
    virtual void AddObservedParameter(int32_t parameterId) = 0;
    virtual void RemoveObservedParameter(int32_t parameterId) = 0;
    virtual std::wstring GetObserveUIParams() = 0;
};

// The list has a lock of its own: it may be changed and described from different threads. Notices are queued
// after the lock is left.
class CObserveService : public IObserveService {
public:
    static constexpr int32_t NoticeObservedListChanged = 1700;

    explicit CObserveService(const CObserveEnvironment& environment);

    void AddObservedParameter(int32_t parameterId) override;
    void RemoveObservedParameter(int32_t parameterId) override;
    // The root ObserveUIParams with one Parameter element (parameterID, name, label translated, unit) per observed
    // id that the online store knows, in list order; the empty text when the document cannot be built.
    std::wstring GetObserveUIParams() override;

    std::vector<int32_t> GetObservedParameters();

private:
    void Notify();

    std::vector<int32_t> m_observed;
    IParameters* m_parameters;
    IUIManager* m_uiManager;
    Threading::CCriticalSection m_lock;
};
