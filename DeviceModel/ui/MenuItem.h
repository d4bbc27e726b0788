// The menu trees of the menu builder: one tree per user-interface control (by ProgID), made of items (submenus,
// tab containers and their tabs), each with the ordered entries of its view and the user mask that decides who
// sees it. Ownership follows the tree: a tree owns its root, an item its children and entries, a tab container
// its tabs; parent links own nothing. Items and entries are only ever appended.
#pragma once

#include "DeviceModel/hart/HartCommand.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// User rights: an item is shown to a user when the two masks share a bit.
enum EUserMask : uint32_t {
    UserMaskObserver = 0x01,
    UserMaskOperator = 0x02,
    UserMaskMaintenance = 0x04,
    UserMaskPlanningEngineer = 0x08,
    UserMaskOEMService = 0x10,
    UserMaskAdministrator = 0x20,
    UserMaskAll = 0x3F,
};

constexpr int32_t MenuRootItemId = 999999;
constexpr int32_t MenuFirstAutomaticId = 1000000; // the counter's start; the first automatic id is one above

enum MenuEntryKind : int32_t {
    MenuEntryNone = 0,
    Variable = 1,
    MethodButton = 2,
    Caption = 3,
    StaticText = 4,
    IndexedVariable = 5,
    Image = 6,
    FloatBar = 7,
    ColumnBreak = 8,
    RowBreak = 9,
    CustomDialog = 10,
    VariablePlaceholder = 11,
};

// One entry of an item's view.
struct MenuEntry {
    MenuEntryKind kind = MenuEntryNone;
    int32_t id = 0;                  // parameter id (1, 5, 7, 11), custom dialog (10), optional (3)
    std::wstring text;               // method name, caption, static text or image path
    uint8_t readOnly = 0;
    uint8_t visible = 1;
    CIndexList indexPath;            // kind 5
    uint8_t horizontal = 1;          // kind 7
    uint8_t autoSize = 0;
    int32_t controlWidth = -1;
    int32_t helpContextId = -1;
    uint8_t showDatasetIcon = 0;
    uint32_t bitMask = 0;            // a single bit of a bit enumeration; 0 all bits
};

class IMenuItem {
public:
    virtual ~IMenuItem() = default;
    virtual void AddChild(IMenuItem* item) = 0;                 // takes ownership
    virtual void AddEntry(std::unique_ptr<MenuEntry> entry) = 0; // a tab container stores none
    virtual void AddMask(uint32_t mask) = 0;
    virtual uint32_t GetMask() = 0;
    virtual int32_t GetId() = 0;
    virtual IMenuItem* GetParent() = 0;
    virtual std::wstring GetLabel() = 0;
    virtual void SetLabel(const std::wstring& label) = 0;
    virtual uint8_t GetVisible() = 0;
    virtual void SetVisible(uint8_t visible) = 0;
    virtual int32_t GetChildCount() = 0;
    virtual IMenuItem* GetChild(int32_t index) = 0;
    virtual int32_t GetEntryCount() = 0;
    virtual MenuEntry* FindEntry(int32_t id) = 0;
    virtual MenuEntry* GetEntry(int32_t index) = 0;
    virtual void SetLayout(int32_t layout) = 0;
    virtual int32_t GetLayout() = 0;
    virtual void SetVerticalDivider(uint8_t divider) = 0;
    virtual uint8_t GetVerticalDivider() = 0;
    virtual void SetHelpContextId(int32_t id) = 0;
    virtual int32_t GetHelpContextId() = 0;
};

class CMenuItemBase : public IMenuItem {
public:
    // Does not link the item into the parent.
    CMenuItemBase(IMenuItem* parent, int32_t id, const std::wstring& label, uint8_t visible);
    ~CMenuItemBase() override;
    CMenuItemBase(const CMenuItemBase&) = delete;
    CMenuItemBase& operator=(const CMenuItemBase&) = delete;

    void AddChild(IMenuItem* item) override;
    void AddEntry(std::unique_ptr<MenuEntry> entry) override;
    void AddMask(uint32_t mask) override { m_mask |= mask; }
    uint32_t GetMask() override { return m_mask; }
    int32_t GetId() override { return m_id; }
    IMenuItem* GetParent() override { return m_parent; }
    std::wstring GetLabel() override { return m_label; }
    void SetLabel(const std::wstring& label) override { m_label = label; }
    uint8_t GetVisible() override { return m_visible; }
    void SetVisible(uint8_t visible) override { m_visible = visible; }
    int32_t GetChildCount() override { return static_cast<int32_t>(m_children.size()); }
    IMenuItem* GetChild(int32_t index) override;
    int32_t GetEntryCount() override { return static_cast<int32_t>(m_entries.size()); }
    MenuEntry* FindEntry(int32_t id) override;
    MenuEntry* GetEntry(int32_t index) override;
    void SetLayout(int32_t layout) override { m_layout = layout; }
    int32_t GetLayout() override { return m_layout; }
    void SetVerticalDivider(uint8_t divider) override { m_verticalDivider = divider; }
    uint8_t GetVerticalDivider() override { return m_verticalDivider; }
    void SetHelpContextId(int32_t id) override { m_helpContextId = id; }
    int32_t GetHelpContextId() override { return m_helpContextId; }

private:
    int32_t m_id;
    IMenuItem* m_parent;
    std::wstring m_label;
    uint8_t m_visible;
    uint32_t m_mask = 0;
    std::vector<std::unique_ptr<IMenuItem>> m_children;
    std::vector<std::unique_ptr<MenuEntry>> m_entries;
    int32_t m_layout = 0;
    uint8_t m_verticalDivider = 1;
    int32_t m_helpContextId = -1;
};

// A view made of tabs. It holds no entries of its own; its tabs are no children.
class CTabContainerMenuItem : public CMenuItemBase {
public:
    CTabContainerMenuItem(IMenuItem* parent, int32_t id, const std::wstring& label, uint8_t visible);
    ~CTabContainerMenuItem() override;

    void AddEntry(std::unique_ptr<MenuEntry> entry) override;
    virtual void AddTab(CMenuItemBase* tab); // takes ownership
    int32_t GetTabCount() const { return static_cast<int32_t>(m_tabs.size()); }
    CMenuItemBase* GetTab(int32_t index) const;

private:
    std::vector<std::unique_ptr<CMenuItemBase>> m_tabs;
};

// The menus of one user-interface control.
struct MenuTree {
    std::wstring progId;
    uint8_t hideNavigation = 0;
    std::unique_ptr<CMenuItemBase> root;
};

// True when an item with the mask is shown to a user with the user mask.
inline bool IsShownTo(uint32_t itemMask, uint32_t userMask) { return (itemMask & userMask) != 0; }
