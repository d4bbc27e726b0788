// The layout-file UI service: the UI service of a device model whose user interface comes from a layout file
// instead of menus. The file is read once, when the service is made; a control gets the UILayoutDescription
// element with its ProgID (else the one without progId), its text keys translated.
#pragma once

#include "DeviceModel/ui/UIServiceBase.h"

#include "foundation/XMLTypes.h"

#include <memory>
#include <string>

class ILayoutBuilder {
public:
    virtual ~ILayoutBuilder() = default;
    // Loads the file (validated); every failure leaves as the framework exception.
    virtual void Load(const std::wstring& path) = 0;
    virtual std::wstring GetLayoutDescription(const std::wstring& progId) = 0;
    virtual void SetVirtualMemory(IVirtualMemory* store) = 0;
};

class CLayoutBuilder : public ILayoutBuilder {
public:
    void Load(const std::wstring& path) override;
    // The first UILayoutDescription whose progId equals the ProgID (compared in code), else the first without
    // progId, translated; "<UILayoutDescription />" when there is neither.
    std::wstring GetLayoutDescription(const std::wstring& progId) override;
    void SetVirtualMemory(IVirtualMemory* store) override { m_store = store; }

private:
    IXMLDOMDocument2Ptr m_document;
    std::wstring m_selectedLayout;
    std::wstring m_translatedLayout;
    IVirtualMemory* m_store = nullptr;
};

class CUIService : public CUIServiceBase {
public:
    // A layout file that cannot be loaded is logged, signalled to the frame ("Error Loading UI Description!
    // DTM's User Interfaces won't work!") and leaves the service without builders; nothing is thrown.
    CUIService(IParameters* parameters, ICommunication* communication, ICommonServices* commonServices,
               IDocumentationService* documentationService, void* spare, const std::wstring& layoutFilePath,
               IDTMBaseAccess* dtmBase, IOperations* operations);
    ~CUIService() override;

    std::wstring GetLayoutDescription(const std::wstring& userInfo, const std::wstring& progId,
                                      int32_t memoryId) override;
    // Always "<UILayoutDescription />": a layout file holds no separate views.
    std::wstring GetViewLayoutDescription(const std::wstring& userInfo, const std::wstring& progId, int32_t memoryId,
                                          int32_t viewId) override;
    void DeleteAllBuilders();

private:
    std::unique_ptr<ILayoutBuilder> m_layoutBuilder;
};
