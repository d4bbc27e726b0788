// The menu builder: the UI service of a device model whose user interface comes from menus. The generated menu
// initializer declares the menu trees through IMenuBuilder while the model starts; afterwards the builder writes
// from them the navigation layout of a control, each view on request and the view-states document, filtered by
// the user's rights, with the parameters of the store each request names.
#pragma once

#include "DeviceModel/ui/MenuItem.h"
#include "DeviceModel/ui/UIServiceBase.h"

#include "foundation/XMLTypes.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CParameterBase;
class INameLookup;
class CUserInfo;

class CMenuBuilder : public CUIServiceBase, public IMenuBuilder {
public:
    CMenuBuilder(IParameters* parameters, ICommunication* communication, ICommonServices* commonServices,
                 IDocumentationService* documentationService, void* spare, IDTMBaseAccess* dtmBase,
                 IOperations* operations);
    ~CMenuBuilder() override;

    // IUIService: the layouts. The user information is the FDT user-information document as text.
    std::wstring GetLayoutDescription(const std::wstring& userInfo, const std::wstring& progId,
                                      int32_t memoryId) override;
    std::wstring GetViewLayoutDescription(const std::wstring& userInfo, const std::wstring& progId, int32_t memoryId,
                                          int32_t viewId) override;
    // Kept for the face's layout; nothing calls it.
    virtual int32_t ReservedOperation(int32_t value);

    // The status of every navigation entry of the control, for the user of the last navigation request.
    std::wstring GetViewStates(int32_t memoryId, const std::wstring& progId);

    // IMenuBuilder
    void StartMenu(const std::wstring& progId, uint8_t hideNavigation) override;
    void AddVariable(int32_t parameterId, uint8_t visible, uint8_t readOnly, uint8_t autoSize, int32_t helpContextId,
                     int32_t controlWidth, uint8_t showDatasetIcon) override;
    void AddCustomDialog(int32_t id) override;
    void AddFloatBar(int32_t parameterId, uint8_t horizontal, uint8_t visible, uint8_t showDatasetIcon) override;
    void AddMethod(const std::wstring& methodName, uint8_t visible) override;
    void AddCaption(const std::wstring& text, uint8_t visible) override;
    void AddCaptionWithId(int32_t id, const std::wstring& text, uint8_t visible) override;
    void AddStaticText(const std::wstring& text, uint8_t visible) override;
    void AddIndexedVariable(int32_t parameterId, const std::vector<CIndexEntry>& indexPath, uint8_t visible,
                            uint8_t readOnly, uint8_t showDatasetIcon) override;
    void SetItemMask(uint32_t mask) override;
    void OpenSubMenu(int32_t id, const std::wstring& name, const std::wstring& label, uint8_t visible,
                     int32_t helpContextId) override;
    void OpenSubMenuAutoId(const std::wstring& label, const std::wstring& name, uint8_t visible) override;
    void OpenTabContainer(int32_t id, const std::wstring& name, const std::wstring& label, uint8_t visible,
                          int32_t helpContextId) override;
    void OpenTabContainerAutoId(const std::wstring& label, const std::wstring& name, uint8_t visible) override;
    void OpenTab(int32_t id, const std::wstring& name, const std::wstring& label, uint8_t visible,
                 int32_t helpContextId) override;
    void OpenTabAutoId(const std::wstring& label, const std::wstring& name, uint8_t visible) override;
    void CloseTabContainer() override;
    void CloseSubMenu() override;
    IMenuItem* GetMenuItemById(int32_t id) override;
    IMenuItem* FindMenuItem(uint32_t userMask, const std::wstring& progId, const std::wstring& name) override;
    CPrimitiveParameter* GetPrimitiveParameter(int32_t storeId, int32_t parameterId) override;
    void AddImage(const std::wstring& imagePath) override;
    void AddColumnBreak() override;
    void AddRowBreak() override;
    void SetDoubleColumnLayout(uint8_t verticalDivider) override;
    MenuEntry* GetEntryById(int32_t id) override;
    void AddVariablePlaceholder(int32_t parameterId, uint8_t visible, uint8_t readOnly, uint8_t autoSize,
                                int32_t helpContextId, int32_t controlWidth, uint8_t showDatasetIcon) override;
    void AddBitVariable(int32_t parameterId, uint32_t bitMask, uint8_t visible, uint8_t readOnly, uint8_t autoSize,
                        int32_t helpContextId, int32_t controlWidth, uint8_t showDatasetIcon) override;

    // The user mask of a user level: 0 observer 0x01, 1 operator 0x02, 2 maintenance 0x04, 3 planningEngineer
    // 0x08, any other level 0.
    static uint32_t UserMaskOfLevel(int32_t level);
    // The level's mask with 0x20 for an administrator and 0x10 for an OEM service user; an object without a
    // document refuses the rights questions and gives the level's mask alone.
    static uint32_t UserMaskOf(CUserInfo& userInfo);
    // The mask of the user-information text (one that does not load leaves no document: 0x01).
    uint32_t UserMaskOfText(const std::wstring& userInfo);
    uint32_t GetUserMask() const { return m_userMask.load(); }
    int32_t GetTreeCount() const { return static_cast<int32_t>(m_trees.size()); }
    IMenuItem* GetCursor() const { return m_cursor; }

    // The method button of the entry's method name (its failures leave as the framework exception).
    void BuildMethodControlXml(IXMLDOMElementPtr view, const MenuEntry& entry);

private:
    struct ItemStatus {
        uint32_t code = 0;
        std::wstring message;
    };

    IMenuItem* Cursor(const wchar_t* operation);
    void AddEntryToCursor(std::unique_ptr<MenuEntry> entry, const wchar_t* operation);
    void OpenExplicit(IMenuItem* item, const std::wstring& name, const wchar_t* operation);
    void OpenAutomatic(IMenuItem* item, const std::wstring& name);
    void OpenTabItem(int32_t id, bool automatic, const std::wstring& name, const std::wstring& label, uint8_t visible,
                     int32_t helpContextId);
    MenuTree* FindTree(const std::wstring& progId);
    static IMenuItem* FindItem(IMenuItem* item, int32_t id, uint32_t userMask);
    static void ApplyDefaultMask(IMenuItem* item, uint32_t mask);
    INameLookup* Lookup();

    ItemStatus StatusOf(IMenuItem* item, IVirtualMemory* store);
    void WriteNavigationEntry(IXMLDOMNodePtr parent, IMenuItem* item, uint32_t userMask, IVirtualMemory* store);
    void Prune(IXMLDOMDocument2Ptr document);
    uint32_t WriteViewState(IXMLDOMNodePtr navigation, IMenuItem* item, IVirtualMemory* store, uint32_t userMask);
    void WriteView(IXMLDOMElementPtr parent, IMenuItem* item);
    void WriteControl(IXMLDOMElementPtr view, const MenuEntry& entry);
    void WriteParameterControl(IXMLDOMElementPtr view, const MenuEntry& entry, CParameterBase* parameter);
    void AddDevicePicture(IXMLDOMElementPtr view);
    // Location (double-column views), then appends the control to the view.
    void Place(IXMLDOMElementPtr view, IXMLDOMElementPtr control, bool withLocation = true);

    IVirtualMemory* m_workingMemory;
    IMenuItem* m_cursor = nullptr;
    std::vector<std::unique_ptr<MenuTree>> m_trees;
    int32_t m_automaticId = MenuFirstAutomaticId;
    std::atomic<uint32_t> m_userMask{0};
    uint8_t m_devicePicture = 1;
    std::wstring m_nextNewRow = L"1";
    std::wstring m_nextColumn = L"0";
    std::map<int32_t, IMenuItem*> m_itemsById;
    std::map<int32_t, MenuEntry*> m_entriesById;
    // Entries given to a tab container, which keeps none: the builder owns them.
    std::vector<std::unique_ptr<MenuEntry>> m_unplacedEntries;
    // The item whose view is being written.
    IMenuItem* m_writingItem = nullptr;
    // The last user-information text and the object loaded from it.
    std::wstring m_userInfoText;
    std::unique_ptr<CUserInfo> m_userInfo;
};
