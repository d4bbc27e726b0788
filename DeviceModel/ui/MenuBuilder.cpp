/*
 * Collects the menus of a device model as trees of items and entries and answers the user
 * interface control from them with UILayoutDescription XML. StartMenu makes a tree and moves
 * m_cursor to its root; the Add, Open and Close calls then work at that cursor, so their order
 * decides the shape of the menu. GetLayoutDescription writes the navigation,
 * GetViewLayoutDescription the controls of one item, and GetViewStates the state of the items
 * without the layout. These three hold the service lock, pick the tree by ProgID and the item by
 * user mask, and read parameter data from the store with the given memory id.
 */
#include "DeviceModel/ui/MenuBuilder.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/hart/CommandData.h"
#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/methods/Operations.h"
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/DateTimeParameters.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/parameters/NumericParameter.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/StringParameters.h"
#include "DeviceModel/services/BrandingManager.h"
#include "DeviceModel/services/DirectoryHelper.h"
#include "DeviceModel/ui/ParameterDescriptionBuilder.h"
#include "DeviceModel/ui/SharedUITags.h"
#include "DeviceModel/ui/UIDocuments.h"

#include "dtm/documents/UserInfo.h"
#include "foundation/AutoLock.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/Logger.h"
#include "foundation/XMLUtilities.h"

namespace {

// Starting document of every navigation and view. Its GenericView 0 has no children, which makes 0
// an empty view for Prune and lets WriteView fill it for an item whose id is 0.
const wchar_t kTemplate[] = L"<UILayoutDescription><NavigationArea/><ApplicationArea enableIconTooltip='1'>\t"
                            L"<GenericView viewId='0' layoutManager='SingleColumnLayout'/></ApplicationArea>"
                            L"</UILayoutDescription>";
// Answered by GetLayoutDescription when writing the navigation fails.
const wchar_t kEmptyLayout[] = L"<UILayoutDescription />";

// Turns a failed HRESULT into a _com_error. Success codes such as S_FALSE pass, so a caller whose
// call can succeed without a result still has to test the pointer it got.
void Check(HRESULT result)
{
    if (FAILED(result)) _com_issue_error(result);
}

// Writes the value as plain text: MSXML escapes markup characters when the document is serialised,
// so callers pass labels and messages unescaped. An attribute that already exists is overwritten.
void Set(IXMLDOMElementPtr element, const wchar_t* name, const std::wstring& value)
{
    Check(element->setAttribute(_bstr_t(name), _variant_t(value.c_str())));
}

// Ids are cast to uint32_t before they come here, so a negative id is written as its unsigned
// pattern: -1 becomes "4294967295".
std::wstring Unsigned(uint32_t value) { return std::to_wstring(value); }
std::wstring Signed(int32_t value) { return std::to_wstring(value); }
// Reduces a byte flag to "1" or "0"; a value such as 2 also gives "1".
std::wstring Flag(uint8_t value) { return value ? L"1" : L"0"; }

// Makes an element in the document that anyNode belongs to, without inserting it anywhere. The
// caller has to append it, and an element dropped before that leaves the tree unchanged.
IXMLDOMElementPtr Create(IXMLDOMNodePtr anyNode, const wchar_t* name)
{
    IXMLDOMDocumentPtr document;
    Check(anyNode->get_ownerDocument(&document));
    // A document node has no owner document, so in that case the node itself is taken as the
    // document.
    if (document == nullptr) document = IXMLDOMDocumentPtr(anyNode);
    if (document == nullptr) _com_issue_error(E_POINTER);
    IXMLDOMElementPtr element;
    Check(document->createElement(_bstr_t(name), &element));
    if (element == nullptr) _com_issue_error(E_POINTER);
    return element;
}

void Append(IXMLDOMNodePtr parent, IXMLDOMNodePtr child)
{
    IXMLDOMNodePtr added;
    Check(parent->appendChild(child, &added));
}

// Answers a null pointer when nothing matches, since MSXML reports that as S_FALSE, which Check
// lets pass. Only a failing query throws.
IXMLDOMElementPtr Single(IXMLDOMNodePtr node, const wchar_t* xpath)
{
    IXMLDOMNodePtr found;
    Check(node->selectSingleNode(_bstr_t(xpath), &found));
    return found ? IXMLDOMElementPtr(found) : IXMLDOMElementPtr();
}

// Items the navigation and the view states show: visible exactly 1, and a mask bit shared with the user's.
bool Listed(IMenuItem* item, uint32_t userMask) { return item && item->GetVisible() == 1 && IsShownTo(item->GetMask(), userMask); }

std::wstring Absolute(const std::wstring& path)
{
    return ToWString(CDirectoryHelper::GetAbsolutePath(_bstr_t(path.c_str())));
}

// Rethrows the exception in flight to convert it, so it may be called only inside a catch handler;
// without a current exception, throw; ends the process. The details follow the message after a
// space when there are some.
std::wstring CaughtMessage()
{
    try {
        throw;
    } catch (...) {
        const CBaseException error = ConvertCaughtException(L"");
        return ToWString(error.GetMessage()) +
               (error.GetDetails().length() ? L" " + ToWString(error.GetDetails()) : L"");
    }
}

} // namespace

// The selected store is only the first working memory; each navigation or view request replaces it
// with the store of its own memory id.
CMenuBuilder::CMenuBuilder(IParameters* parameters, ICommunication* communication, ICommonServices* commonServices,
                           IDocumentationService* documentationService, void* spare, IDTMBaseAccess* dtmBase,
                           IOperations* operations)
    : CUIServiceBase(parameters, communication, commonServices, documentationService, spare, dtmBase, operations),
      m_workingMemory(parameters ? parameters->GetSelectedVirtualMemory() : nullptr)
{
}

// The two id maps hold raw pointers to items and entries owned by m_trees and m_unplacedEntries,
// so they are emptied before their targets are destroyed.
CMenuBuilder::~CMenuBuilder()
{
    m_itemsById.clear();
    m_entriesById.clear();
    m_trees.clear();
    m_unplacedEntries.clear();
}

int32_t CMenuBuilder::ReservedOperation(int32_t) { return 0; }

// Null without common services. Opening an item then still works but records no name, while
// FindMenuItem finds nothing and a method button cannot be written.
INameLookup* CMenuBuilder::Lookup() { return m_commonServices ? m_commonServices->GetLookupService() : nullptr; }

// ---- declaration ----

IMenuItem* CMenuBuilder::Cursor(const wchar_t* operation)
{
    // Each declaration call passes through here, so one made before the first StartMenu throws
    // with the caller's operation name instead of using a null cursor.
    if (!m_cursor)
        throw CBaseException(KAVOR_LOCATION(operation), _bstr_t(L"No menu item is open: StartMenu must come first, "
                                                                L"and the root of a menu is never closed."),
                             _bstr_t(L""));
    return m_cursor;
}

// Hands the entry to the open item and indexes it by id. The raw pointer is taken before the move
// and stays valid because the entry itself remains on the heap.
void CMenuBuilder::AddEntryToCursor(std::unique_ptr<MenuEntry> entry, const wchar_t* operation)
{
    IMenuItem* cursor = Cursor(operation);
    MenuEntry* raw = entry.get();
    if (dynamic_cast<CTabContainerMenuItem*>(cursor))
        m_unplacedEntries.push_back(std::move(entry)); // a tab container keeps no entries
    else
        cursor->AddEntry(std::move(entry));
    // Id 0 means an entry without id and is not indexed. When the same parameter is added to
    // several menus, the last entry added is the one GetEntryById finds.
    if (raw->id != 0) m_entriesById[raw->id] = raw;
}

// Adds a tree and opens its root, even if items of an earlier menu are still open. FindTree takes
// the first tree with a ProgID, so a second menu under the same ProgID is not reached.
void CMenuBuilder::StartMenu(const std::wstring& progId, uint8_t hideNavigation)
{
    try {
        auto tree = std::make_unique<MenuTree>();
        tree->progId = progId;
        tree->hideNavigation = hideNavigation;
        tree->root = std::make_unique<CMenuItemBase>(nullptr, MenuRootItemId, L"", 1);
        // The root carries the full mask; CloseSubMenu passes it on to items that declared none.
        tree->root->AddMask(UserMaskAll);
        IMenuItem* root = tree->root.get();
        // The tree is stored before m_cursor is moved, so the cursor never points into a tree that
        // was dropped on failure. The raw root pointer survives the move, as only the owning
        // pointer changes hands.
        m_trees.push_back(std::move(tree));
        m_cursor = root;
    } catch (...) {
        // A tree that cannot be made is left out.
    }
}

namespace {
// Sets only what all kinds share; fields the calling Add method does not fill keep the values
// MenuEntry starts with.
std::unique_ptr<MenuEntry> NewEntry(MenuEntryKind kind, int32_t id, uint8_t visible)
{
    auto entry = std::make_unique<MenuEntry>();
    entry->kind = kind;
    entry->id = id;
    entry->visible = visible;
    return entry;
}
} // namespace

// Stores only the parameter id and the display options. The parameter is looked up and its control
// type chosen when the view is written, so the value type need not be known here.
void CMenuBuilder::AddVariable(int32_t parameterId, uint8_t visible, uint8_t readOnly, uint8_t autoSize,
                               int32_t helpContextId, int32_t controlWidth, uint8_t showDatasetIcon)
{
    auto entry = NewEntry(Variable, parameterId, visible);
    entry->readOnly = readOnly;
    entry->autoSize = autoSize;
    entry->helpContextId = helpContextId;
    entry->controlWidth = controlWidth;
    entry->showDatasetIcon = showDatasetIcon;
    AddEntryToCursor(std::move(entry), L"CMenuBuilder::AddVariable");
}

// The options are kept, but WriteView makes no control from a placeholder: it only ends the
// new-row state. StatusOf passes over it as well, so its parameter does not influence the item's
// state.
void CMenuBuilder::AddVariablePlaceholder(int32_t parameterId, uint8_t visible, uint8_t readOnly, uint8_t autoSize,
                                          int32_t helpContextId, int32_t controlWidth, uint8_t showDatasetIcon)
{
    auto entry = NewEntry(VariablePlaceholder, parameterId, visible);
    entry->readOnly = readOnly;
    entry->autoSize = autoSize;
    entry->helpContextId = helpContextId;
    entry->controlWidth = controlWidth;
    entry->showDatasetIcon = showDatasetIcon;
    AddEntryToCursor(std::move(entry), L"CMenuBuilder::AddVariablePlaceholder");
}

// Uses the kind Variable; the nonzero bitMask alone makes WriteParameterControl show a single bit,
// and only if the parameter turns out to be a bit enumeration.
void CMenuBuilder::AddBitVariable(int32_t parameterId, uint32_t bitMask, uint8_t visible, uint8_t readOnly,
                                  uint8_t autoSize, int32_t helpContextId, int32_t controlWidth, uint8_t showDatasetIcon)
{
    auto entry = NewEntry(Variable, parameterId, visible);
    entry->bitMask = bitMask;
    entry->readOnly = readOnly;
    entry->autoSize = autoSize;
    entry->helpContextId = helpContextId;
    entry->controlWidth = controlWidth;
    entry->showDatasetIcon = showDatasetIcon;
    AddEntryToCursor(std::move(entry), L"CMenuBuilder::AddBitVariable");
}

// The id becomes the control's tag, and the control gets no Location even in a two-column view.
void CMenuBuilder::AddCustomDialog(int32_t id)
{
    AddEntryToCursor(NewEntry(CustomDialog, id, 1), L"CMenuBuilder::AddCustomDialog");
}

void CMenuBuilder::AddFloatBar(int32_t parameterId, uint8_t horizontal, uint8_t visible, uint8_t showDatasetIcon)
{
    auto entry = NewEntry(FloatBar, parameterId, visible);
    entry->horizontal = horizontal;
    entry->showDatasetIcon = showDatasetIcon;
    AddEntryToCursor(std::move(entry), L"CMenuBuilder::AddFloatBar");
}

// Keeps the method by name with entry id 0, so GetEntryById cannot find it. The name is resolved
// through m_operations only when the view is written.
void CMenuBuilder::AddMethod(const std::wstring& methodName, uint8_t visible)
{
    auto entry = NewEntry(MethodButton, 0, visible);
    entry->text = methodName;
    AddEntryToCursor(std::move(entry), L"CMenuBuilder::AddMethod");
}

// The id 0 passed on keeps the caption out of m_entriesById; a caption to be found again needs
// AddCaptionWithId.
void CMenuBuilder::AddCaption(const std::wstring& text, uint8_t visible) { AddCaptionWithId(0, text, visible); }

void CMenuBuilder::AddCaptionWithId(int32_t id, const std::wstring& text, uint8_t visible)
{
    auto entry = NewEntry(Caption, id, visible);
    entry->text = text;
    AddEntryToCursor(std::move(entry), L"CMenuBuilder::AddCaption");
}

void CMenuBuilder::AddStaticText(const std::wstring& text, uint8_t visible)
{
    auto entry = NewEntry(StaticText, 0, visible);
    entry->text = text;
    AddEntryToCursor(std::move(entry), L"CMenuBuilder::AddStaticText");
}

// The index path is kept with the entry and resolved against the working memory while the view is
// written, so the parameter shown can differ between stores.
void CMenuBuilder::AddIndexedVariable(int32_t parameterId, const std::vector<CIndexEntry>& indexPath, uint8_t visible,
                                      uint8_t readOnly, uint8_t showDatasetIcon)
{
    auto entry = NewEntry(IndexedVariable, parameterId, visible);
    entry->indexPath = indexPath;
    entry->readOnly = readOnly;
    entry->showDatasetIcon = showDatasetIcon;
    AddEntryToCursor(std::move(entry), L"CMenuBuilder::AddIndexedVariable");
}

// The path is written to the view as given, unlike the path of an image parameter, which is made
// absolute first.
void CMenuBuilder::AddImage(const std::wstring& imagePath)
{
    auto entry = NewEntry(Image, 0, 1);
    entry->text = imagePath;
    AddEntryToCursor(std::move(entry), L"CMenuBuilder::AddImage");
}

// Later controls go to the second column. Because the view is written only after the declaration,
// layout 1 also applies to controls added before the break: they get a Location with column 0.
void CMenuBuilder::AddColumnBreak()
{
    IMenuItem* cursor = Cursor(L"CMenuBuilder::AddColumnBreak");
    AddEntryToCursor(NewEntry(ColumnBreak, 0, 1), L"CMenuBuilder::AddColumnBreak");
    // Without layout 1, Place writes no Location and the break would have no effect on the view.
    cursor->SetLayout(1);
}

// Starts a new row in the first column for the next control, and like a column break turns the
// whole item into a two-column view.
void CMenuBuilder::AddRowBreak()
{
    IMenuItem* cursor = Cursor(L"CMenuBuilder::AddRowBreak");
    AddEntryToCursor(NewEntry(RowBreak, 0, 1), L"CMenuBuilder::AddRowBreak");
    cursor->SetLayout(1);
}

void CMenuBuilder::SetDoubleColumnLayout(uint8_t verticalDivider)
{
    IMenuItem* cursor = Cursor(L"CMenuBuilder::SetDoubleColumnLayout");
    cursor->SetVerticalDivider(verticalDivider);
    cursor->SetLayout(1);
}

// To be called while the item is open. An item whose mask is still 0 when its top-level item is
// closed gets the root's mask instead.
void CMenuBuilder::SetItemMask(uint32_t mask) { Cursor(L"CMenuBuilder::SetItemMask")->AddMask(mask); }

// Attaches an item with a declared id and makes it the cursor. A name the lookup already holds for
// this id is kept, and the item is indexed for GetMenuItemById, where a repeated id replaces the
// earlier item.
void CMenuBuilder::OpenExplicit(IMenuItem* item, const std::wstring& name, const wchar_t* operation)
{
    // Holds the item until the cursor is known, so it is freed if Cursor throws.
    std::unique_ptr<IMenuItem> owned(item);
    IMenuItem* cursor = Cursor(operation);
    cursor->AddChild(owned.release());
    m_cursor = item;
    if (INameLookup* lookup = Lookup())
        if (!lookup->HasID(item->GetId())) lookup->AddName(item->GetId(), name);
    m_itemsById[item->GetId()] = item;
}

// Requires an open cursor, which the callers have checked. The item gets a lookup name but no
// place in m_itemsById, so GetMenuItemById does not know automatic ids. With an empty name, id 7
// is called "MenuItem7".
void CMenuBuilder::OpenAutomatic(IMenuItem* item, const std::wstring& name)
{
    m_cursor->AddChild(item);
    m_cursor = item;
    if (INameLookup* lookup = Lookup())
        lookup->AddName(item->GetId(), name.empty() ? L"MenuItem" + std::to_wstring(item->GetId()) : name);
}

void CMenuBuilder::OpenSubMenu(int32_t id, const std::wstring& name, const std::wstring& label, uint8_t visible,
                               int32_t helpContextId)
{
    auto* item = new CMenuItemBase(Cursor(L"CMenuBuilder::OpenSubMenu"), id, label, visible);
    item->SetHelpContextId(helpContextId);
    OpenExplicit(item, name, L"CMenuBuilder::OpenSubMenu");
}

void CMenuBuilder::OpenTabContainer(int32_t id, const std::wstring& name, const std::wstring& label, uint8_t visible,
                                    int32_t helpContextId)
{
    auto* item = new CTabContainerMenuItem(Cursor(L"CMenuBuilder::OpenTabContainer"), id, label, visible);
    item->SetHelpContextId(helpContextId);
    OpenExplicit(item, name, L"CMenuBuilder::OpenTabContainer");
}

void CMenuBuilder::OpenSubMenuAutoId(const std::wstring& label, const std::wstring& name, uint8_t visible)
{
    IMenuItem* cursor = Cursor(L"CMenuBuilder::OpenSubMenuAutoId");
    // The counter belongs to the builder and is not reset by StartMenu, so automatic ids go on
    // counting across menus.
    OpenAutomatic(new CMenuItemBase(cursor, ++m_automaticId, label, visible), name);
}

void CMenuBuilder::OpenTabContainerAutoId(const std::wstring& label, const std::wstring& name, uint8_t visible)
{
    IMenuItem* cursor = Cursor(L"CMenuBuilder::OpenTabContainerAutoId");
    OpenAutomatic(new CTabContainerMenuItem(cursor, ++m_automaticId, label, visible), name);
}

// Opens a tab for both the declared and the automatic form. It joins the container through AddTab
// instead of AddChild, because WriteView takes the pages from the tab list.
void CMenuBuilder::OpenTabItem(int32_t id, bool automatic, const std::wstring& name, const std::wstring& label,
                               uint8_t visible, int32_t helpContextId)
{
    auto* container = dynamic_cast<CTabContainerMenuItem*>(Cursor(L"CMenuBuilder::OpenTab"));
    // Outside a tab container nothing is opened: the cursor stays where it was and no automatic id
    // is used up.
    if (!container) return;
    if (automatic) id = ++m_automaticId;
    auto* tab = new CMenuItemBase(container, id, label, visible);
    container->AddTab(tab);
    m_cursor = tab;
    INameLookup* lookup = Lookup();
    if (automatic) {
        if (lookup) lookup->AddName(id, name.empty() ? L"MenuItem" + std::to_wstring(id) : name);
        // An automatic tab ends here: it is not indexed by id, and the help context passed in is
        // not applied.
        return;
    }
    tab->SetHelpContextId(helpContextId);
    if (lookup && !lookup->HasID(id)) lookup->AddName(id, name);
    m_itemsById[id] = tab;
}

void CMenuBuilder::OpenTab(int32_t id, const std::wstring& name, const std::wstring& label, uint8_t visible,
                           int32_t helpContextId)
{
    OpenTabItem(id, false, name, label, visible, helpContextId);
}

void CMenuBuilder::OpenTabAutoId(const std::wstring& label, const std::wstring& name, uint8_t visible)
{
    OpenTabItem(0, true, name, label, visible, -1);
}

// Walks the item and its children and fills only masks that are 0, so a mask set with SetItemMask
// survives at any depth.
void CMenuBuilder::ApplyDefaultMask(IMenuItem* item, uint32_t mask)
{
    if (item->GetMask() == 0) item->AddMask(mask);
    for (int32_t i = 0; i < item->GetChildCount(); ++i) ApplyDefaultMask(item->GetChild(i), mask);
}

// Moves the cursor to the parent. The root has no parent, so an extra close throws instead of
// leaving the builder without a cursor.
void CMenuBuilder::CloseSubMenu()
{
    IMenuItem* cursor = Cursor(L"CMenuBuilder::CloseSubMenu");
    IMenuItem* parent = cursor->GetParent();
    if (!parent)
        throw CBaseException(KAVOR_LOCATION(L"CMenuBuilder::CloseSubMenu"),
                             _bstr_t(L"The root of a menu is never closed."), _bstr_t(L""));
    // True only when a top-level item closes, as its parent is then the root. By that time the
    // items below it are declared, so one walk gives the default mask to the complete branch.
    // Example: an item at the second level closes without a walk and is reached when its top-level
    // item closes.
    if (!parent->GetParent()) ApplyDefaultMask(cursor, parent->GetMask());
    m_cursor = parent;
}

void CMenuBuilder::CloseTabContainer() { CloseSubMenu(); }

// Knows only items opened with a declared id, from all menus together; null for others.
IMenuItem* CMenuBuilder::GetMenuItemById(int32_t id)
{
    auto found = m_itemsById.find(id);
    return found == m_itemsById.end() ? nullptr : found->second;
}

MenuEntry* CMenuBuilder::GetEntryById(int32_t id)
{
    auto found = m_entriesById.find(id);
    return found == m_entriesById.end() ? nullptr : found->second;
}

MenuTree* CMenuBuilder::FindTree(const std::wstring& progId)
{
    for (const auto& tree : m_trees)
        if (tree->progId == progId) return tree.get();
    return nullptr;
}

// Searches depth first, the item before its children. Only the mask is tested, not the visible
// flag, so a view hidden from the navigation can still be requested by id. An item the user may
// not see does not stop the search below it.
IMenuItem* CMenuBuilder::FindItem(IMenuItem* item, int32_t id, uint32_t userMask)
{
    if (!item) return nullptr;
    if (item->GetId() == id && IsShownTo(item->GetMask(), userMask)) return item;
    for (int32_t i = 0; i < item->GetChildCount(); ++i)
        if (IMenuItem* found = FindItem(item->GetChild(i), id, userMask)) return found;
    return nullptr;
}

// Resolves the name to an id first and then searches the tree of the ProgID. An unknown ProgID, a
// missing lookup and a lookup that throws all answer null.
IMenuItem* CMenuBuilder::FindMenuItem(uint32_t userMask, const std::wstring& progId, const std::wstring& name)
{
    MenuTree* tree = FindTree(progId);
    if (!tree) return nullptr;
    int32_t id = 0;
    try {
        INameLookup* lookup = Lookup();
        if (!lookup) return nullptr;
        id = lookup->GetIDForName(name);
    } catch (...) {
        return nullptr;
    }
    return FindItem(tree->root.get(), id, userMask);
}

// Null for an unknown id and for a parameter of another kind, so callers must test the result.
CPrimitiveParameter* CMenuBuilder::GetPrimitiveParameter(int32_t storeId, int32_t parameterId)
{
    CParameterBase* parameter = Store(storeId)->GetParameter(parameterId);
    return parameter && parameter->GetKind() == KindPrimitive ? dynamic_cast<CPrimitiveParameter*>(parameter) : nullptr;
}

// ---- user mask ----

uint32_t CMenuBuilder::UserMaskOfLevel(int32_t level)
{
    // A level outside 0 to 3 gives no bit, and an item is listed only if it shares a bit with the
    // user; such a user sees only what the administrator or OEM service bit adds.
    switch (level) {
    case 0: return UserMaskObserver;
    case 1: return UserMaskOperator;
    case 2: return UserMaskMaintenance;
    case 3: return UserMaskPlanningEngineer;
    default: return 0;
    }
}

// Combines the level's bit with the extra roles: level 2 with administrator rights gives
// UserMaskMaintenance | UserMaskAdministrator.
uint32_t CMenuBuilder::UserMaskOf(CUserInfo& userInfo)
{
    uint32_t mask = UserMaskOfLevel(userInfo.GetUserLevel());
    try {
        if (userInfo.IsAdministrator()) mask |= UserMaskAdministrator;
        if (userInfo.IsOEMService()) mask |= UserMaskOEMService;
    } catch (...) {
        // No document: the level's mask alone.
    }
    return mask;
}

// Parses the user document only when its text differs from the last one, since the control sends
// it with each request. A text that fails to load is remembered too, and is not parsed again until
// another text arrives.
uint32_t CMenuBuilder::UserMaskOfText(const std::wstring& userInfo)
{
    if (!m_userInfo || userInfo != m_userInfoText) {
        auto loaded = std::make_unique<CUserInfo>();
        try {
            if (!userInfo.empty()) loaded->LoadFromXML(_bstr_t(userInfo.c_str()));
        } catch (...) {
            // A text that does not load leaves no document.
        }
        // Replaced only after loading, together with the text it belongs to; the two must change
        // as a pair or the cache would answer for the wrong user.
        m_userInfo = std::move(loaded);
        m_userInfoText = userInfo;
    }
    return UserMaskOf(*m_userInfo);
}

// ---- navigation and view states ----

CMenuBuilder::ItemStatus CMenuBuilder::StatusOf(IMenuItem* item, IVirtualMemory* store)
{
    // Derives the state of an item from its own entries. With all entries available, one modified
    // entry gives 3, one failed check 4, and both together 7; nothing to report gives 0.
    ItemStatus status;
    bool allAvailable = true, semanticError = false, modified = false;
    CParameterDescriptionBuilder builder(store);
    for (int32_t i = 0; i < item->GetEntryCount(); ++i) {
        const MenuEntry* entry = item->GetEntry(i);
        // Only visible variables with an id count. For an indexed variable the parameter of the
        // entry's own id is examined, not the one its index path selects.
        if (!entry->visible || entry->id == 0 || (entry->kind != Variable && entry->kind != IndexedVariable)) continue;
        // Without a store no parameter is found, so the item reports 0 with no message.
        CParameterBase* parameter = store ? store->GetParameter(entry->id) : nullptr;
        if (!parameter) continue; // the store has logged the unknown id
        const CUIAvailability availability = builder.GetAvailability(parameter);
        // Messages are joined without a separator, in entry order.
        if (availability.checkFailed) status.message += availability.message;
        allAvailable = allAvailable && availability.available;
        // One unavailable entry settles availability, so the entries after it are not examined and
        // add no message. Its own message has already been added above.
        if (!allAvailable) break;
        semanticError = semanticError || availability.checkFailed;
        modified = modified || availability.modified;
    }
    status.code = !allAvailable ? 5 : semanticError ? 4 : modified ? 3 : 0;
    if (semanticError && modified) status.code = 7;
    return status;
}

// Writes one Entry element and nests the listed children inside it, so the XML has the shape of
// the menu. The children of an unlisted item are left out with it.
void CMenuBuilder::WriteNavigationEntry(IXMLDOMNodePtr parent, IMenuItem* item, uint32_t userMask,
                                        IVirtualMemory* store)
{
    IXMLDOMElementPtr entry = Create(parent, L"Entry");
    Set(entry, L"label", item->GetLabel());
    // The control sends this number back as the viewId of GetViewLayoutDescription, where FindItem
    // looks for the item with that id.
    Set(entry, L"assignedApplicationViewId", Unsigned(static_cast<uint32_t>(item->GetId())));
    if (item->GetParent() && item->GetParent()->GetId() == MenuRootItemId) Set(entry, L"tag", L"RootItem");
    // Covers the item's own entries only; unlike in WriteViewState, a state further down does not
    // show here.
    const ItemStatus status = StatusOf(item, store);
    Set(entry, L"dataStatus", Unsigned(status.code));
    Set(entry, L"semanticError", status.message);
    Append(parent, entry);
    for (int32_t i = 0; i < item->GetChildCount(); ++i)
        if (Listed(item->GetChild(i), userMask)) WriteNavigationEntry(entry, item->GetChild(i), userMask, store);
}

// Removes navigation entries that lead to an empty view and have nothing left below them. In a
// document built on kTemplate the only empty view is "0", so an entry assigned to 0 without
// remaining children goes, while one assigned to 17 stays.
void CMenuBuilder::Prune(IXMLDOMDocument2Ptr document)
{
    // Empty views by id (any depth of the application area).
    std::vector<std::wstring> emptyViews;
    for (const IXMLDOMNodePtr& view : CXMLUtilities::SelectNodes(document, L"//ApplicationArea//GenericView")) {
        VARIANT_BOOL hasChildren = VARIANT_FALSE;
        Check(view->hasChildNodes(&hasChildren));
        if (!hasChildren) emptyViews.push_back(UIAttribute(view, L"viewId"));
    }
    struct Walker {
        const std::vector<std::wstring>& emptyViews;
        bool Visit(IXMLDOMNodePtr element) // true when the element was removed
        {
            bool allRemoved = true;
            // Visits the children first, and all of them: Visit stands on the left of && so that a
            // child that stays does not stop the visits after it.
            for (const IXMLDOMNodePtr& child : CXMLUtilities::SelectNodes(element, L"./*"))
                allRemoved = Visit(child) && allRemoved;
            const std::wstring view = UIAttribute(element, L"assignedApplicationViewId");
            bool empty = false;
            for (const std::wstring& id : emptyViews) empty = empty || id == view;
            // An entry stays if a child stays, if it names no view, or if its view has content or
            // is not in the document.
            if (!allRemoved || view.empty() || !empty) return false;
            CXMLUtilities::RemoveXMLElement(element);
            return true;
        }
    } walker{emptyViews};
    if (IXMLDOMElementPtr navigation = Single(document, L"/UILayoutDescription/NavigationArea"))
        for (const IXMLDOMNodePtr& child : CXMLUtilities::SelectNodes(navigation, L"./*")) walker.Visit(child);
}

// Builds the navigation for one user. An unknown ProgID is no error: the answer is then the
// template without progId and without entries.
std::wstring CMenuBuilder::GetLayoutDescription(const std::wstring& userInfo, const std::wstring& progId,
                                                int32_t memoryId)
{
    CAutoLock lock(GetServiceLock());
    m_workingMemory = Store(memoryId);
    const uint32_t userMask = UserMaskOfText(userInfo);
    // Kept for GetViewStates, which is given no user information and therefore answers for the
    // user of the last navigation request. A view request does not change it.
    m_userMask.store(userMask);
    IXMLDOMDocument2Ptr document = LoadUIText(kTemplate, false);
    if (MenuTree* tree = FindTree(progId)) {
        try {
            Set(Single(document, L"/UILayoutDescription"), L"progId", tree->progId);
            IXMLDOMElementPtr navigation = Single(document, L"/UILayoutDescription/NavigationArea");
            Set(navigation, L"hide", tree->hideNavigation == 1 ? L"1" : L"0");
            IMenuItem* root = tree->root.get();
            for (int32_t i = 0; i < root->GetChildCount(); ++i)
                if (Listed(root->GetChild(i), userMask))
                    WriteNavigationEntry(navigation, root->GetChild(i), userMask, m_workingMemory);
        } catch (...) {
            // A partial navigation would look complete to the control.
            DmLogCurrentExceptionIn(L"Error in GetLayoutDescription()", L"CMenuBuilder::GetLayoutDescription",
                                    __FILE__, __LINE__);
            return kEmptyLayout;
        }
    }
    Prune(document);
    // Comes last, because labels are written as declared and their keys are replaced in the
    // finished document.
    TranslateUIAttributes(document);
    return ToWString(CXMLUtilities::GetXML(document));
}

// Writes the views side by side under the navigation area, each child before its parent, since a
// parent's state depends on the children below it.
uint32_t CMenuBuilder::WriteViewState(IXMLDOMNodePtr navigation, IMenuItem* item, IVirtualMemory* store,
                                      uint32_t userMask)
{
    const ItemStatus status = StatusOf(item, store);
    uint32_t code = status.code;
    for (int32_t i = 0; i < item->GetChildCount(); ++i)
        if (Listed(item->GetChild(i), userMask)) {
            const uint32_t child = WriteViewState(navigation, item->GetChild(i), store, userMask);
            // The highest code in the branch wins: an item with 0 whose children report 3 and 4 is
            // written with state 4. The message stays the item's own.
            if (child > code) code = child;
        }
    IXMLDOMElementPtr view = Create(navigation, L"ApplicationView");
    Set(view, L"viewID", Unsigned(static_cast<uint32_t>(item->GetId())));
    Set(view, L"state", Unsigned(code));
    Set(view, L"semanticError", status.message);
    Append(navigation, view);
    return code;
}

// Reads states from the given store without touching m_workingMemory. Items hidden from the
// remembered user are skipped together with their children.
std::wstring CMenuBuilder::GetViewStates(int32_t memoryId, const std::wstring& progId)
{
    CAutoLock lock(GetServiceLock());
    IXMLDOMDocument2Ptr document = LoadUIText(L"<UILayoutDescription><NavigationArea/></UILayoutDescription>", false);
    if (MenuTree* tree = FindTree(progId)) {
        try {
            IVirtualMemory* store = Store(memoryId);
            IXMLDOMElementPtr navigation = Single(document, L"/UILayoutDescription/NavigationArea");
            const uint32_t userMask = m_userMask.load();
            IMenuItem* root = tree->root.get();
            for (int32_t i = 0; i < root->GetChildCount(); ++i)
                if (Listed(root->GetChild(i), userMask)) WriteViewState(navigation, root->GetChild(i), store, userMask);
        } catch (...) {
            // The states written so far are answered.
        }
    }
    TranslateUIAttributes(document);
    return ToWString(CXMLUtilities::GetXML(document));
}

// ---- views ----

std::wstring CMenuBuilder::GetViewLayoutDescription(const std::wstring& userInfo, const std::wstring& progId,
                                                    int32_t memoryId, int32_t viewId)
{
    // Held for the whole request, because the view is written through members: m_workingMemory,
    // m_writingItem and the row and column state.
    CAutoLock lock(GetServiceLock());
    // The bare template is the answer for an unknown ProgID, an item the user may not see and a
    // failure while writing.
    std::wstring result = kTemplate;
    m_workingMemory = Store(memoryId);
    const uint32_t userMask = UserMaskOfText(userInfo);
    MenuTree* tree = FindTree(progId);
    if (!tree) return result;
    try {
        IXMLDOMDocument2Ptr document = LoadUIText(kTemplate, false);
        Set(Single(document, L"/UILayoutDescription"), L"progId", tree->progId);
        Set(Single(document, L"/UILayoutDescription/NavigationArea"), L"hide", tree->hideNavigation == 1 ? L"1" : L"0");
        if (IMenuItem* item = FindItem(tree->root.get(), viewId, userMask)) {
            WriteView(Single(document, L"/UILayoutDescription/ApplicationArea"), item);
            TranslateUIAttributes(document);
            result = ToWString(CXMLUtilities::GetXML(document));
        }
    } catch (...) {
        DmLogCurrentExceptionIn(L"Error in GetViewLayoutDescription()", L"CMenuBuilder::GetViewLayoutDescription",
                                __FILE__, __LINE__);
        // Resets the answer so that it is the plain template after any failure.
        result = kTemplate;
    }
    // The pointer is valid only while a view is written; Place reads it to learn the layout.
    // Failures are caught above, so this line is reached for them too.
    m_writingItem = nullptr;
    return result;
}

// Writes a tab container as a TabbedContainer with one view per visible tab, and another item as a
// GenericView with its controls. It sets m_writingItem again for each tab, so that Place uses the
// tab's layout and not the container's.
void CMenuBuilder::WriteView(IXMLDOMElementPtr parent, IMenuItem* item)
{
    m_writingItem = item;
    if (auto* container = dynamic_cast<CTabContainerMenuItem*>(item)) {
        if (container->GetTabCount() == 0) return;
        IXMLDOMElementPtr tabs = Create(parent, L"TabbedContainer");
        Set(tabs, L"viewId", Unsigned(static_cast<uint32_t>(item->GetId())));
        Append(parent, tabs);
        for (int32_t i = 0; i < container->GetTabCount(); ++i)
            if (container->GetTab(i)->GetVisible() != 0) WriteView(tabs, container->GetTab(i));
        return;
    }
    // Each view starts in a new row of column 0. Without this reset a tab would continue at the
    // position where the previous one ended.
    m_nextNewRow = L"1";
    m_nextColumn = L"0";
    if (parent == nullptr || !m_workingMemory) return;
    const std::wstring id = Unsigned(static_cast<uint32_t>(item->GetId()));
    IXMLDOMElementPtr view;
    // A view with the same id already under the parent is filled instead of adding a second. Item
    // 0 thus reuses the template's view and keeps the attributes written there.
    for (const IXMLDOMNodePtr& candidate : CXMLUtilities::SelectNodes(parent, L"./GenericView"))
        if (UIAttribute(candidate, L"viewId") == id) {
            view = candidate;
            break;
        }
    if (view == nullptr) {
        view = Create(parent, L"GenericView");
        Set(view, L"viewId", id);
        // The label as declared: a key in braces is replaced when the document is translated.
        Set(view, L"label", item->GetLabel());
        Set(view, L"layoutManager", item->GetLayout() != 0 ? L"DoubleColumnLayout" : L"SingleColumnLayout");
        if (item->GetLayout() == 1) Set(view, L"verticalDivider", Flag(item->GetVerticalDivider()));
        // A negative help context means that there is none.
        if (item->GetHelpContextId() >= 0) Set(view, L"helpContextId", Signed(item->GetHelpContextId()));
        Append(parent, view);
    }
    const int32_t count = item->GetEntryCount();
    for (int32_t i = 0; i < count; ++i) {
        const MenuEntry& entry = *item->GetEntry(i);
        // A hidden break is skipped like a hidden control and does not move the position.
        if (!entry.visible) continue;
        switch (entry.kind) {
        case Variable: case MethodButton: case Caption: case StaticText: case IndexedVariable: case Image:
        case FloatBar: case CustomDialog:
            WriteControl(view, entry);
            // Only the first control after a break opens a row. Controls A and B, a column break,
            // C, a row break and D get newRow/column 1/0, 0/0, 0/1 and 1/0.
            m_nextNewRow = L"0";
            break;
        case ColumnBreak: m_nextColumn = L"1"; break;
        case RowBreak:
            m_nextNewRow = L"1";
            m_nextColumn = L"0";
            break;
        case VariablePlaceholder: m_nextNewRow = L"0"; break;
        default: break;
        }
        // A view whose only entry is a visible caption gets the device picture below it. Hidden
        // entries also count, so a caption beside a hidden variable gets none.
        if (count == 1 && entry.kind == Caption) AddDevicePicture(view);
    }
    if (count == 0 && m_devicePicture) AddDevicePicture(view);
}

// The single point where a control enters the view. Controls are completed before this call, so an
// exception on the way leaves no half-written control behind.
void CMenuBuilder::Place(IXMLDOMElementPtr view, IXMLDOMElementPtr control, bool withLocation)
{
    // Only layout 1 gives a control a position; in a single-column view the order of the elements
    // is enough.
    if (withLocation && m_writingItem && m_writingItem->GetLayout() == 1) {
        IXMLDOMElementPtr location = Single(control, L"./Location");
        if (location == nullptr) {
            location = Create(control, L"Location");
            Append(control, location);
        }
        Set(location, L"newRow", m_nextNewRow);
        Set(location, L"column", m_nextColumn);
    }
    Append(view, control);
}

void CMenuBuilder::AddDevicePicture(IXMLDOMElementPtr view)
{
    if (!m_brandingManager) {
        DmLog(LOG_LEVEL_WARNING, L"", L"CMenuBuilder::AddDevicePicture",
              L"The view gets no device picture: there are no branding data yet.", L"");
        return;
    }
    IXMLDOMElementPtr image = Create(view, L"FdtImageControl");
    Set(image, L"tag", L"");
    Set(image, L"imagePath", ToWString(m_brandingManager->GetLargeDevicePicturePath(_bstr_t(L""))));
    Place(view, image);
}

// Turns one visible entry into its control. The working memory must not be null, which WriteView
// has tested before the loop.
void CMenuBuilder::WriteControl(IXMLDOMElementPtr view, const MenuEntry& entry)
{
    switch (entry.kind) {
    case Variable:
        WriteParameterControl(view, entry, m_workingMemory->GetParameter(entry.id));
        break;
    case IndexedVariable: {
        CParameterBase* selected = ResolveIndexedParameter(m_workingMemory, entry.id, &entry.indexPath);
        if (!selected) {
            // The variable is logged and left out, and the rest of the view is still written.
            DmLog(LOG_LEVEL_WARNING, L"", L"CMenuBuilder::WriteControl",
                  L"The index path of the indexed variable " + std::to_wstring(entry.id) + L" selects no parameter.",
                  L"");
            return;
        }
        WriteParameterControl(view, entry, selected);
        break;
    }
    case MethodButton:
        try {
            BuildMethodControlXml(view, entry);
        } catch (...) {
            // One button whose method is not declared does not take the view with it.
            DmLog(LOG_LEVEL_ERROR, L"Error in GetViewLayoutDescription()", L"CMenuBuilder::WriteControl",
                  L"The button of the method '" + entry.text + L"' is left out: " + CaughtMessage(), L"");
        }
        break;
    case Caption: {
        IXMLDOMElementPtr control = Create(view, L"FdtCaptionControl");
        Set(control, L"label", entry.text);
        Place(view, control);
        break;
    }
    case StaticText: {
        IXMLDOMElementPtr control = Create(view, L"FdtStaticTextControl");
        Set(control, L"staticText", entry.text);
        Place(view, control);
        break;
    }
    case Image: {
        IXMLDOMElementPtr control = Create(view, L"FdtImageControl");
        Set(control, L"tag", L"");
        Set(control, L"imagePath", entry.text);
        Place(view, control);
        break;
    }
    case FloatBar: {
        CParameterBase* parameter = m_workingMemory->GetParameter(entry.id);
        // A float bar is written only for a numeric parameter; the cast also fails for an unknown
        // id that gave null.
        if (!dynamic_cast<CNumericParameter*>(parameter)) return;
        IXMLDOMElementPtr control = Create(view, L"FdtFloatBarControl");
        Set(control, L"tag", Unsigned(static_cast<uint32_t>(parameter->GetId())));
        Set(control, L"horizontalBar", Flag(entry.horizontal));
        Set(control, L"showInstanceDatasetIcon", Flag(entry.showDatasetIcon));
        Place(view, control);
        break;
    }
    case CustomDialog: {
        IXMLDOMElementPtr control = Create(view, L"FdtCustomDialogControl");
        Set(control, L"tag", Unsigned(static_cast<uint32_t>(entry.id)));
        // Passes false to keep the dialog control free of a Location.
        Place(view, control, false);
        break;
    }
    default: break;
    }
}

// Chooses the control from the parameter's kind and value type. A parameter that is unknown,
// invisible or of an unlisted type gets no control and raises no error.
void CMenuBuilder::WriteParameterControl(IXMLDOMElementPtr view, const MenuEntry& entry, CParameterBase* parameter)
{
    if (view == nullptr || !m_workingMemory || !parameter) return;
    const std::wstring tag = Unsigned(static_cast<uint32_t>(parameter->GetId()));
    if (parameter->GetKind() == KindImage) {
        auto* image = dynamic_cast<CImageParameter*>(parameter);
        if (!image) return;
        IXMLDOMElementPtr control = Create(view, L"FdtImageControl");
        Set(control, L"tag", tag);
        Set(control, L"imagePath", Absolute(DmLanguageText(image->GetImagePath())));
        Place(view, control);
        return;
    }
    if (parameter->GetKind() != KindPrimitive) return;
    auto* primitive = dynamic_cast<CPrimitiveParameter*>(parameter);
    if (!primitive || !primitive->IsVisible()) return;
    const int32_t type = primitive->GetValueType();
    // Only the value 1 disables a control, while the choice of display controls below accepts any
    // nonzero value.
    const bool readOnly = entry.readOnly == 1;

    // Common form of the combo box, text and date controls. A width or help context of -1 means
    // "not set" and writes nothing; autoSize has an effect only for string parameters, which also
    // supply the length.
    const auto generic = [&](const wchar_t* name) {
        IXMLDOMElementPtr control = Create(view, name);
        Set(control, L"tag", tag);
        if (entry.controlWidth != -1) {
            IXMLDOMElementPtr size = Create(view, L"OverwriteSize");
            Set(size, L"controlWidth", Signed(entry.controlWidth));
            Append(control, size);
        }
        if (entry.helpContextId != -1) Set(control, L"helpContextID", Signed(entry.helpContextId));
        if (entry.autoSize)
            if (auto* text = dynamic_cast<CStringParameter*>(primitive)) {
                Set(control, L"autoSize", L"1");
                Set(control, L"stringLength", Unsigned(text->GetLength()));
            }
        if (readOnly) Set(control, L"enabled", L"0");
        Set(control, L"showInstanceDatasetIcon", Flag(entry.showDatasetIcon));
        Place(view, control);
    };

    // The type tests here and below compare ranges and so rely on the order of the enumerators: a
    // new value type placed inside a range is treated like its neighbours.
    if ((type >= EUInt8 && type <= EUInt32) || (type >= EInt8 && type <= EInt32) || type == EFloat || type == EDouble) {
        // A dynamic value that cannot be edited becomes an analog display. A float with
        // HandlingRead is shown that way if it is dynamic, otherwise as a numeric control.
        const bool analog = primitive->IsDynamic() && (primitive->GetHandling() == HandlingRead || entry.readOnly != 0);
        IXMLDOMElementPtr control = Create(view, analog ? L"FdtAnalogDisplayControl" : L"FdtNumericControl");
        Set(control, L"tag", tag);
        if (readOnly) Set(control, L"enabled", L"0");
        if (entry.helpContextId != -1) Set(control, L"helpContextID", Signed(entry.helpContextId));
        Set(control, L"showInstanceDatasetIcon", Flag(entry.showDatasetIcon));
        if (auto* numeric = dynamic_cast<CNumericParameter*>(primitive))
            if (!numeric->GetOptions().GetEditFormat().empty())
                Set(control, L"editFormat", numeric->GetOptions().GetEditFormat());
        Place(view, control);
    } else if (type >= EIndex8 && type <= EIndex32) {
        generic(L"FdtCustomComboBoxControl");
    } else if (type >= EEnum8 && type <= EEnum32) {
        auto* enumeration = dynamic_cast<CEnumParameter*>(primitive);
        if (!enumeration) return;
        // Tested before the read-only case, so option buttons stay option buttons for a read-only
        // entry and are merely disabled.
        if (enumeration->GetControlType() == 2) {
            IXMLDOMElementPtr control = Create(view, L"FdtOptionControl");
            Set(control, L"tag", tag);
            if (entry.helpContextId != -1) Set(control, L"helpContextID", Signed(entry.helpContextId));
            Set(control, L"enabled", readOnly ? L"0" : L"1");
            Set(control, L"showInstanceDatasetIcon", Flag(entry.showDatasetIcon));
            bool horizontal = false;
            int32_t itemsPerLine = -1;
            enumeration->GetOptionLayout(horizontal, itemsPerLine);
            Set(control, L"horizontal", horizontal ? L"1" : L"0");
            // If GetOptionLayout leaves the -1, it is written as "4294967295".
            Set(control, L"itemsEachLine", Unsigned(static_cast<uint32_t>(itemsPerLine)));
            CSharedUITags tags;
            for (int32_t i = 0; i < enumeration->GetEnumCount(); ++i) {
                uint32_t value = 0;
                // A position without a value is skipped and gets no choice.
                if (!enumeration->GetEnumValueAt(i, value)) continue;
                tags.AddChoice(control, DmLanguageText(enumeration->GetEnumText(value)), Unsigned(value));
            }
            Place(view, control);
        } else if (primitive->GetHandling() == HandlingRead || entry.readOnly != 0 ||
                   enumeration->GetControlType() == 3) {
            generic(L"FdtEnumTextControl");
        } else {
            generic(L"FdtCustomComboBoxControl");
        }
    } else if (type >= EBitEnum8 && type <= EBitEnum32) {
        auto* bits = dynamic_cast<CBitEnumParameter*>(primitive);
        if (!bits) return;
        // A bit mask takes priority over the control type set on the parameter.
        const wchar_t* name = entry.bitMask != 0              ? L"FdtBitControl"
                              : bits->GetControlType() == 1 ? L"FdtLEDControl"
                              : bits->GetControlType() == 2 ? L"FdtLEDControl2"
                                                            : L"FdtBitEnumeratedControl";
        IXMLDOMElementPtr control = Create(view, name);
        if (entry.bitMask != 0) Set(control, L"bitMask", Unsigned(entry.bitMask));
        Set(control, L"tag", tag);
        if (entry.helpContextId != -1) Set(control, L"helpContextID", Signed(entry.helpContextId));
        if (readOnly) Set(control, L"enabled", L"0");
        Set(control, L"showInstanceDatasetIcon", Flag(entry.showDatasetIcon));
        IXMLDOMElementPtr list = Create(view, L"BitEnumeratorList");
        for (int32_t i = 0; i < bits->GetBitCount(); ++i) {
            const uint32_t value = bits->GetBitValue(i);
            // The whole value must equal the mask. With bits 1, 2 and 4, the mask 4 lists only bit
            // 4, and the mask 6 lists none.
            if (entry.bitMask != 0 && value != entry.bitMask) continue;
            IXMLDOMElementPtr bit = Create(view, L"BitEnumerator");
            // The braces mark the text as a key, which is replaced when the document is
            // translated. The tooltip works the same way and is omitted without a help text, so no
            // empty key is written.
            Set(bit, L"label", L"{" + bits->GetBitText(value) + L"}");
            Set(bit, L"value", Unsigned(value));
            const std::wstring help = bits->GetBitHelp(value);
            if (!help.empty()) Set(bit, L"tooltip", L"{" + help + L"}");
            Set(bit, L"status", L"ok");
            Append(list, bit);
        }
        Append(control, list);
        Place(view, control);
    } else if (type == EPackedAscii) {
        generic(L"FdtPackedAsciiControl");
    } else if (type == EAscii || type == EBitString || type == EOctetString || type == ETime ||
               (type >= EFFVisible && type <= EFFValueArray)) {
        generic(L"FdtTextControl");
    } else if (type == EDate || type == ECustomDate) {
        generic(L"FdtDatePickerControl");
    }
}

// Writes the button of a declared, visible method; without operations or for a hidden method it
// leaves nothing. An exception goes up to WriteControl, which logs it and continues with the next
// entry.
void CMenuBuilder::BuildMethodControlXml(IXMLDOMElementPtr view, const MenuEntry& entry)
{
    if (!m_operations) return;
    IMethod* method = m_operations->GetMethodByName(entry.text);
    if (!method || !method->IsVisible()) return;
    // An icon or a button text each suffice for the labelled form; otherwise the plain button
    // carries only the method name as its tag.
    const bool labelled = method->HasIcon() || method->HasButtonText();
    IXMLDOMElementPtr control = Create(view, labelled ? L"FdtLabelButtonControl" : L"FdtButtonControl");
    Set(control, L"tag", entry.text);
    if (method->HasIcon()) Set(control, L"icon", Absolute(DmLanguageText(method->GetIcon())));
    if (method->HasButtonText()) Set(control, L"buttonText", DmLanguageText(method->GetButtonText()));
    uint32_t actionId = 0;
    try {
        INameLookup* lookup = Lookup();
        if (!lookup) throw std::runtime_error("no name lookup");
        // The action id comes from the same name lookup as the menu item names. It is resolved
        // before Place, so a method without an id leaves no button in the view.
        actionId = static_cast<uint32_t>(lookup->GetIDForName(entry.text));
    }
    KAVOR_CATCH_RETHROW(L"CMenuBuilder::BuildMethodControlXml")
    Set(control, L"actionId", Unsigned(actionId));
    Place(view, control);
}
