// The single door through which device methods are started, cancelled and answered. Parameters run their
// pre-edit and post-edit actions through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class IMethod;

class IOperations {
public:
    virtual ~IOperations() = default;
    virtual bool ExecuteMethod(int32_t methodId, const std::wstring& requesterKey) = 0;
    virtual bool ExecuteMethodByName(const std::wstring& methodName, const std::wstring& requesterKey) = 0;
    virtual bool CancelMethod() = 0;
    virtual bool HasNoPendingAbort() = 0;
    virtual bool SetMethodResponse(const std::wstring& response) = 0;
    virtual IMethod* GetMethod(int32_t methodId) = 0;
    virtual IMethod* GetMethodByName(const std::wstring& methodName) = 0;
    virtual bool IsMethodRunning() = 0;
};

class CMethodEnvironment;
class CMethodStore;

// The method execution gate. One method runs at a time: the running-method slot is taken with one atomic
// compare-and-exchange, so two threads can never both run one, and it is given back on every way out of the
// run. Cancel, answer and the pending-abort question come from other threads and read the slot atomically; the
// method objects live in the store until the gate goes, so a late call reaches an existing object.
class COperations : public IOperations {
public:
    // Creates the method store and hands it to the environment.
    explicit COperations(CMethodEnvironment* environment);
    ~COperations() override;
    COperations(const COperations&) = delete;
    COperations& operator=(const COperations&) = delete;

    // True when the method ran; false when nothing ran (unknown id, or another method runs).
    bool ExecuteMethod(int32_t methodId, const std::wstring& requesterKey) override;
    bool ExecuteMethodByName(const std::wstring& methodName, const std::wstring& requesterKey) override;
    bool CancelMethod() override;
    bool HasNoPendingAbort() override;
    bool SetMethodResponse(const std::wstring& response) override;
    IMethod* GetMethod(int32_t methodId) override;
    IMethod* GetMethodByName(const std::wstring& methodName) override;
    bool IsMethodRunning() override { return m_running.load() != nullptr; }

    CMethodStore* GetMethodStore() { return m_methodStore.get(); }

private:
    void Log(int level, const std::wstring& message, const std::wstring& details);
    void RefuseStart(const std::wstring& requesterKey);

    CMethodEnvironment* m_environment;
    std::unique_ptr<CMethodStore> m_methodStore;
    std::atomic<IMethod*> m_running{nullptr};
};
