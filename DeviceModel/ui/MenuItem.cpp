/*
 * Keeps the menu trees in vectors of owning pointers that only grow until destruction, hands out
 * borrowed pointers to their elements, and answers an index out of range with null.
 */
#include "DeviceModel/ui/MenuItem.h"

CMenuItemBase::CMenuItemBase(IMenuItem* parent, int32_t id, const std::wstring& label, uint8_t visible)
    : m_id(id), m_parent(parent), m_label(label), m_visible(visible)
{
}

CMenuItemBase::~CMenuItemBase()
{
    // Children (each with its subtree) before the entries.
    m_children.clear();
    m_entries.clear();
}

void CMenuItemBase::AddChild(IMenuItem* item)
{
    if (item) m_children.emplace_back(item);
}

void CMenuItemBase::AddEntry(std::unique_ptr<MenuEntry> entry)
{
    if (entry) m_entries.push_back(std::move(entry));
}

IMenuItem* CMenuItemBase::GetChild(int32_t index)
{
    return index < 0 || index >= GetChildCount() ? nullptr : m_children[static_cast<size_t>(index)].get();
}

// Returns the first entry with this id; entries whose id was never set share 0, so a search for 0
// gives the first of those.
MenuEntry* CMenuItemBase::FindEntry(int32_t id)
{
    for (const auto& entry : m_entries)
        if (entry->id == id) return entry.get();
    return nullptr;
}

MenuEntry* CMenuItemBase::GetEntry(int32_t index)
{
    return index < 0 || index >= GetEntryCount() ? nullptr : m_entries[static_cast<size_t>(index)].get();
}

CTabContainerMenuItem::CTabContainerMenuItem(IMenuItem* parent, int32_t id, const std::wstring& label, uint8_t visible)
    : CMenuItemBase(parent, id, label, visible)
{
}

CTabContainerMenuItem::~CTabContainerMenuItem() { m_tabs.clear(); }

// The container stores no entries, so the one passed in is destroyed with the parameter; a caller
// must not keep a raw pointer to it.
void CTabContainerMenuItem::AddEntry(std::unique_ptr<MenuEntry>) {}

void CTabContainerMenuItem::AddTab(CMenuItemBase* tab)
{
    if (tab) m_tabs.emplace_back(tab);
}

CMenuItemBase* CTabContainerMenuItem::GetTab(int32_t index) const
{
    return index < 0 || index >= GetTabCount() ? nullptr : m_tabs[static_cast<size_t>(index)].get();
}
