// Parameter stores: parameters by id with all their values in one byte image (and, while edits are open, a
// working image of the same layout), value notices for the open user-interface controls.
#pragma once

#include "DeviceModel/parameters/BinaryBuffer.h"
#include "DeviceModel/parameters/ParameterBase.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CParameterBase;
class CPrimitiveParameter;
class ICommonServices;
class IMenuBuilder;
class IParameters;
class IParameterBufferAdministration;

// The user-interface manager's notification queue as the stores use it: a notice is queued for the registered
// controls and delivered later on the manager's own thread. Neither call fails towards the caller.
class IUIManager {
public:
    virtual ~IUIManager() = default;
    virtual void NotifyAllControls(int32_t code, const std::wstring& text) = 0;
    virtual void NotifyControl(const std::wstring& controlKey, int32_t code, const std::wstring& text) = 0;
    // Whether a control of the key (the empty key: any control) is open to take notices. A method page that no
    // control takes is never answered.
    virtual bool IsControlOpen(const std::wstring& controlKey)
    {
        (void)controlKey;
        return true;
    }
};

// Decides whether an observer is told of a parameter's notice.
class IObserverFilter {
public:
    virtual ~IObserverFilter() = default;
    virtual bool IsToBeNotified(int32_t parameterId, const std::wstring& observerId) = 0;
};

namespace Threading {
class CCriticalSection;
}

// The store set's re-entrant lock (a critical section of the foundation), held by whole-data-set work through a
// scoped lock: CAutoLock lock(store->GetLock()).
using CStoreLock = Threading::CCriticalSection;

using CParameterIdList = std::vector<int32_t>;

class IVirtualMemory {
public:
    virtual ~IVirtualMemory() = default;
    // Takes ownership. A parameter under an id the store already holds replaces (and frees) the earlier one.
    virtual void AddParameter(std::unique_ptr<CParameterBase> parameter, int32_t id) = 0;
    virtual bool Exists(int32_t id) = 0;
    virtual CParameterBase* GetParameter(int32_t id) = 0;
    virtual CParameterBase* GetParameterUnchecked(int32_t id) = 0;
    virtual int32_t GetParameterCount() = 0;
    virtual CPrimitiveParameter* GetPrimitiveParameter(int32_t id) = 0;
    virtual CPrimitiveParameter* GetPrimitiveParameterChecked(int32_t id) = 0;
    virtual CPrimitiveParameter* GetNumericParameter(int32_t id) = 0;
    virtual CPrimitiveParameter* FindNumericParameter(int32_t id) = 0;
    virtual void SetBuffer(CBinaryBuffer* image) = 0;
    virtual CBinaryBuffer* GetBuffer(bool useWorking) = 0;
    virtual void ApplyParameterEdit(int32_t id) = 0;
    virtual void SetReceivedData(int32_t id, const uint8_t* bytes, uint32_t count) = 0;
    virtual void SetUIManager(IUIManager* manager) = 0;
    virtual IUIManager* GetUIManager() = 0;
    virtual std::wstring GetName() = 0;
    virtual IParameterBufferAdministration* GetBufferAdministration() = 0;
    virtual CStoreLock* GetLock() = 0;
    virtual void SetOwner(IParameters* owner) = 0;
    virtual bool IsOnline() = 0;
    virtual CParameterIdList GetDifferingParameters(IVirtualMemory* other) = 0;
    virtual CParameterIdList GetModifiedParameters() = 0;
    virtual CParameterIdList GetParameterIds() = 0;
    virtual void NotifyUpdaters(IMenuBuilder* menuBuilder) = 0;
    virtual void RunUpdaters(bool changed) = 0;
    virtual CParameterIdList GetParametersWithUpdaters() = 0;
    virtual CParameterIdList GetReadableParameters() = 0;
    virtual void NotifyObservers(int32_t code, int32_t id) = 0;
    virtual void NotifyObserversByText(int32_t code, const std::wstring& idText) = 0;
    virtual void SetMemoryId(uint32_t id) = 0;
    virtual uint32_t GetMemoryId() = 0;
    virtual void AddObserver(const std::wstring& observerId) = 0;
    virtual std::vector<std::wstring> GetObservers() = 0;
    virtual void SetContextValue(IObserverFilter* filter) = 0;
};

class IParameterBufferAdministration {
public:
    virtual ~IParameterBufferAdministration() = default;
    virtual void CreateWorkingBuffer() = 0;
    virtual bool ResetWorkingBuffer() = 0;
    virtual bool ApplyWorkingBuffer() = 0;
    virtual bool HasUnappliedChanges() = 0;
    virtual void CopyWorkingBufferTo(CBinaryBuffer* image) = 0;
    // Refuses (std::invalid_argument) an image whose length differs from the store's main image.
    virtual void LoadWorkingBufferFrom(const CBinaryBuffer* image) = 0;
    virtual bool IsModified() = 0;
    virtual void ResetModified() = 0;
    virtual void SetModified() = 0;
};

// A store as a change may leave it: both images and the state of every primitive value (valid, entered). A
// refused import or a failed transfer puts it back whole. Take and put back under the store set's lock.
class CStoreSnapshot {
public:
    explicit CStoreSnapshot(IVirtualMemory* store);
    // The images (the working image, or the main image when there is none) and the values' state; the caller
    // runs the updaters.
    void Restore(IVirtualMemory* store) const;

private:
    CBinaryBuffer m_working;
    CBinaryBuffer m_main;
    std::vector<std::pair<int32_t, CValueState>> m_states;
};

class CVirtualMemory : public IVirtualMemory, public IParameterBufferAdministration {
public:
    // With no image the store creates its own main image; otherwise it uses (and does not own) the given one.
    CVirtualMemory(CBinaryBuffer* image, ICommonServices* commonServices, const std::wstring& name, bool online);
    ~CVirtualMemory() override;

    void AddParameter(std::unique_ptr<CParameterBase> parameter, int32_t id) override;
    bool Exists(int32_t id) override;
    CParameterBase* GetParameter(int32_t id) override;
    CParameterBase* GetParameterUnchecked(int32_t id) override;
    // Every addition counts, also one that replaced a parameter under the same id.
    int32_t GetParameterCount() override { return static_cast<int32_t>(m_order.size()); }
    CPrimitiveParameter* GetPrimitiveParameter(int32_t id) override;
    CPrimitiveParameter* GetPrimitiveParameterChecked(int32_t id) override { return GetPrimitiveParameter(id); }
    CPrimitiveParameter* GetNumericParameter(int32_t id) override;
    CPrimitiveParameter* FindNumericParameter(int32_t id) override { return GetNumericParameter(id); }
    void SetBuffer(CBinaryBuffer* image) override;
    CBinaryBuffer* GetBuffer(bool useWorking) override;
    void ApplyParameterEdit(int32_t id) override;
    void SetReceivedData(int32_t id, const uint8_t* bytes, uint32_t count) override;
    void SetUIManager(IUIManager* manager) override { m_uiManager = manager; }
    IUIManager* GetUIManager() override { return m_uiManager; }
    std::wstring GetName() override { return m_name; }
    IParameterBufferAdministration* GetBufferAdministration() override { return this; }
    CStoreLock* GetLock() override;
    void SetOwner(IParameters* owner) override { m_owner = owner; }
    bool IsOnline() override { return m_online; }
    CParameterIdList GetDifferingParameters(IVirtualMemory* other) override;
    CParameterIdList GetModifiedParameters() override;
    CParameterIdList GetParameterIds() override { return m_order; }
    void NotifyUpdaters(IMenuBuilder* menuBuilder) override;
    void RunUpdaters(bool changed) override;
    CParameterIdList GetParametersWithUpdaters() override;
    CParameterIdList GetReadableParameters() override;
    void NotifyObservers(int32_t code, int32_t id) override;
    void NotifyObserversByText(int32_t code, const std::wstring& idText) override;
    void SetMemoryId(uint32_t id) override { m_memoryId = id; }
    uint32_t GetMemoryId() override { return m_memoryId; }
    void AddObserver(const std::wstring& observerId) override { m_observers.push_back(observerId); }
    std::vector<std::wstring> GetObservers() override { return m_observers; }
    void SetContextValue(IObserverFilter* filter) override { m_filter = filter; }

    void CreateWorkingBuffer() override;
    bool ResetWorkingBuffer() override;
    bool ApplyWorkingBuffer() override;
    bool HasUnappliedChanges() override;
    void CopyWorkingBufferTo(CBinaryBuffer* image) override;
    void LoadWorkingBufferFrom(const CBinaryBuffer* image) override;
    bool IsModified() override { return m_modified; }
    void ResetModified() override { m_modified = false; }
    void SetModified() override { m_modified = true; }

private:
    void Log(int level, const std::wstring& message, const std::wstring& details);
    std::wstring NotFoundMessage(int32_t id);
    template <class F> void ForEachPrimitive(F f);

    void CompleteWorkingBuffer();

    std::map<int32_t, std::unique_ptr<CParameterBase>> m_parameters;
    // Parameters replaced under a duplicate id: other parameters may still refer to them, so they live as
    // long as the store.
    std::vector<std::unique_ptr<CParameterBase>> m_replaced;
    CParameterIdList m_order; // the id of every addition, in order
    CBinaryBuffer* m_main;
    std::unique_ptr<CBinaryBuffer> m_ownMain;
    IUIManager* m_uiManager = nullptr;
    std::wstring m_name;
    std::unique_ptr<CBinaryBuffer> m_working;
    ICommonServices* m_commonServices;
    IParameters* m_owner = nullptr;
    bool m_online;
    bool m_modified = false;
    std::vector<std::wstring> m_observers;
    uint32_t m_memoryId = 0;
    IObserverFilter* m_filter = nullptr;
};
