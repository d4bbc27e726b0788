// The base of the device model's UI services: view data, control data, value writes and the pre-edit and
// post-edit actions of parameters, on the store of each request. The derived services add the layouts.
//
// Threads: control requests arrive on the frame's thread, printing and edit-session actions on the command
// worker. The builders keep the store of the last request, so data, layout and view-state requests and the value
// age take the service lock (re-entrant, taken before the parameter registry's). Value writes and actions do
// not take it: they may run device methods, and a device method must never run under it.
#pragma once

#include "DeviceModel/DeviceModelServices.h"

#include "foundation/CriticalSection.h"

#include <cstdint>
#include <memory>
#include <string>

class CBrandingManager;
class ICommonServices;
class ICommunication;
class IDTMBaseAccess;
class IOperations;
class IParameterDescriptionBuilder;
class IParameters;
class IViewBuilder;
class IVirtualMemory;

class CUIServiceBase : public IUIService {
public:
    // Without a parameter registry no builders are made and every data request answers its empty document.
    // The spare service pointer is not kept.
    CUIServiceBase(IParameters* parameters, ICommunication* communication, ICommonServices* commonServices,
                   IDocumentationService* documentationService, void* spare, IDTMBaseAccess* dtmBase,
                   IOperations* operations);
    ~CUIServiceBase() override;
    CUIServiceBase(const CUIServiceBase&) = delete;
    CUIServiceBase& operator=(const CUIServiceBase&) = delete;

    std::wstring GetViewData(int32_t memoryId, const std::wstring& listOfControls) override;
    std::wstring GetViewData(const std::wstring& userInfo, const std::wstring& progId, int32_t memoryId,
                             int32_t viewId) override;
    std::wstring GetParameterDescription(int32_t memoryId, int32_t parameterId, int32_t* parameterType) override;
    std::wstring GetParameterDescription(int32_t memoryId, int32_t parameterId) override;
    std::wstring SetEngineeringValue(int32_t memoryId, int32_t parameterId, const std::wstring& value) override;
    // Always takes ownership: a builder that cannot be used (no view builder) is destroyed; null is refused
    // with a log entry and changes nothing.
    void SetParameterDescriptionBuilder(IParameterDescriptionBuilder* builder) override;
    void ExecutePreEditActions(int32_t memoryId, const std::wstring& layout, int32_t viewId) override;
    void ExecutePreEditActions(int32_t memoryId, const std::wstring& listOfControls) override;
    int32_t ExecutePostEditActions(int32_t memoryId, int32_t parameterId) override;
    void SetBrandingManager(CBrandingManager* brandingManager) override { m_brandingManager = brandingManager; }
    void SetMaxValueAge(int32_t seconds) override;

    // 1 when the pre-edit action ran (or none is bound), 0 when it failed or the parameter is not primitive.
    int32_t ExecutePreEditAction(int32_t memoryId, int32_t parameterId);
    // Destroys the standard builder, the data-set builder and the view builder.
    void DeleteBuilders();

    IViewBuilder* GetViewBuilder() const { return m_viewBuilder.get(); }
    IParameterDescriptionBuilder* GetStandardBuilder() const { return m_standardBuilder.get(); }
    IParameterDescriptionBuilder* GetDataSetBuilder() const { return m_dataSetBuilder.get(); }
    CBrandingManager* GetBrandingManager() const { return m_brandingManager; }

protected:
    // Level 0 of the device-model logger (nothing without common services or logger).
    void LogError(const std::wstring& message, const std::wstring& details = std::wstring());
    IVirtualMemory* Store(int32_t memoryId);
    Threading::CCriticalSection* GetServiceLock() { return &m_serviceLock; }

    IParameters* m_parameters;
    std::unique_ptr<IViewBuilder> m_viewBuilder;
    std::unique_ptr<IParameterDescriptionBuilder> m_standardBuilder;
    std::unique_ptr<IParameterDescriptionBuilder> m_dataSetBuilder;
    ICommunication* m_communication;
    ICommonServices* m_commonServices;
    IDocumentationService* m_documentationService;
    IDTMBaseAccess* m_dtmBase;
    IOperations* m_operations;
    CBrandingManager* m_brandingManager = nullptr;

private:
    Threading::CCriticalSection m_serviceLock;
};
