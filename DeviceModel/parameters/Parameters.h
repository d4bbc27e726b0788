// The device model's register of parameter stores by memory id, with one selected store. Its IVirtualMemory
// face passes every call on to the selected store, so a caller can work on "the current data set".
#pragma once

#include "DeviceModel/parameters/VirtualMemory.h"

#include <map>

// Ids for use as keys of the register. The enum is unscoped, so its values convert to the uint32_t
// parameters without a cast. AddVirtualMemory does not limit ids to these two.
enum EMemoryId : uint32_t { OfflineMemoryId = 1, OnlineMemoryId = 2 };

// The managing side of the register: adding, finding and selecting stores. A store receives this
// interface as its owner when it is added.
class IParameters {
public:
    virtual ~IParameters() = default;
    virtual bool AddVirtualMemory(IVirtualMemory* store, uint32_t memoryId) = 0;
    virtual void SelectVirtualMemory(uint32_t memoryId) = 0;
    virtual void SelectVirtualMemoryByName(IVirtualMemory* store) = 0;
    virtual IVirtualMemory* GetVirtualMemory(uint32_t memoryId) = 0;
    // Returns null before the first selection, whereas GetSelectedVirtualMemoryId throws in that
    // state.
    virtual IVirtualMemory* GetSelectedVirtualMemory() = 0;
    virtual uint32_t GetSelectedVirtualMemoryId() = 0;
    // The lock stays owned by the register; callers borrow it.
    virtual CStoreLock* GetLock() = 0;
    // Asks about the store with the given id, whichever one is selected, and throws for an unknown
    // id.
    virtual bool IsModified(uint32_t memoryId) = 0;
};

// Does not own the stores. Selection and the forwarding face take no lock: callers that need a consistent view
// over several calls hold GetLock() themselves.
class CParameters : public IParameters, public IVirtualMemory {
public:
    CParameters();
    ~CParameters() override;

    bool AddVirtualMemory(IVirtualMemory* store, uint32_t memoryId) override;
    void SelectVirtualMemory(uint32_t memoryId) override;
    void SelectVirtualMemoryByName(IVirtualMemory* store) override;
    IVirtualMemory* GetVirtualMemory(uint32_t memoryId) override;
    IVirtualMemory* GetSelectedVirtualMemory() override { return m_selected; }
    uint32_t GetSelectedVirtualMemoryId() override;
    CStoreLock* GetLock() override { return m_lock.get(); }
    bool IsModified(uint32_t memoryId) override;

    // IVirtualMemory face: the selected store's operations.
    void AddParameter(std::unique_ptr<CParameterBase> parameter, int32_t id) override;
    bool Exists(int32_t id) override;
    CParameterBase* GetParameter(int32_t id) override;
    CParameterBase* GetParameterUnchecked(int32_t id) override;
    int32_t GetParameterCount() override;
    CPrimitiveParameter* GetPrimitiveParameter(int32_t id) override;
    CPrimitiveParameter* GetPrimitiveParameterChecked(int32_t id) override;
    CPrimitiveParameter* GetNumericParameter(int32_t id) override;
    CPrimitiveParameter* FindNumericParameter(int32_t id) override;
    void SetBuffer(CBinaryBuffer* image) override;
    CBinaryBuffer* GetBuffer(bool useWorking) override;
    void ApplyParameterEdit(int32_t id) override;
    void SetReceivedData(int32_t id, const uint8_t* bytes, uint32_t count) override;
    void SetUIManager(IUIManager* manager) override;
    IUIManager* GetUIManager() override;
    std::wstring GetName() override;
    IParameterBufferAdministration* GetBufferAdministration() override;
    // Deliberately empty and not forwarded: passing it on would replace the owner that
    // AddVirtualMemory gave the selected store.
    void SetOwner(IParameters*) override {}
    bool IsOnline() override;
    CParameterIdList GetDifferingParameters(IVirtualMemory* other) override;
    CParameterIdList GetModifiedParameters() override;
    CParameterIdList GetParameterIds() override;
    void NotifyUpdaters(IMenuBuilder* menuBuilder) override;
    void RunUpdaters(bool changed) override;
    CParameterIdList GetParametersWithUpdaters() override;
    CParameterIdList GetReadableParameters() override;
    void NotifyObservers(int32_t code, int32_t id) override;
    void NotifyObserversByText(int32_t code, const std::wstring& idText) override;
    void SetMemoryId(uint32_t id) override;
    uint32_t GetMemoryId() override;
    void AddObserver(const std::wstring& observerId) override;
    std::vector<std::wstring> GetObservers() override;
    void SetContextValue(IObserverFilter* filter) override;

private:
    // Throws when nothing is selected, so the reference it returns refers to a store.
    IVirtualMemory& Selected();
    [[noreturn]] static void ThrowUnknown();

    // The pointers are borrowed, and no method here takes an entry out again, so a store must live
    // as long as the register is used. The ordering by id decides which store wins a search by
    // name.
    std::map<uint32_t, IVirtualMemory*> m_stores;
    // Created in the constructor, so GetLock() has a lock to return from the start. IsModified
    // takes it as well, so a caller that already holds it enters it a second time there.
    std::unique_ptr<CStoreLock> m_lock;
    // Points to one of the stores in m_stores, or is null until a selection succeeds.
    IVirtualMemory* m_selected = nullptr;
};
