/*
 * Subclasses a tree control and ties its items to application views. InsertItem creates one record
 * for each item, held in items_ and pointed to by the item's lParam; lookups by view id or tag go
 * through these records. A selection change travels from the reflected notification to
 * OnSelChanging, which asks for consent and has the controller activate the view. State pictures
 * come either from outside (mode 1) or from the controller's views (mode 2). The icon registry has
 * to be filled before SetTree, which builds the state images from it.
 */
#include "areas/NavigationArea.h"

#include <algorithm>
#include <string>
#include <vector>

#include "areas/IconRegistry.h"
#include "controls/parameters/TextConversions.h"
#include "shell/UIEvents.h"
#include "views/UIHelpers.h"

CNavigationArea::CNavigationArea() : tree_(this, 1) {}

CNavigationArea::~CNavigationArea()
{
    // Unsubclassing comes first, so that no tree message reaches a half-destroyed object.
    if (tree_.IsWindow()) tree_.Unsubclass();
    items_.clear();
    // A tree control does not destroy its normal image list, so this object has to.
    if (stateImages_) ::ImageList_Destroy(stateImages_);
}

// The same tree again keeps items and mode. Another tree starts without records and in mode 0, so
// SetStateIconMode has to be called after this method. A null tree in place of an attached one
// releases the old one and answers false.
bool CNavigationArea::SetTree(HWND tree)
{
    if (tree_.Handle() == tree) return true;
    if (tree_.IsWindow()) tree_.Unsubclass();
    items_.clear();
    mode_ = 0;
    if (!tree || !tree_.Subclass(tree)) return false;
    CreateStateImageList();
    return true;
}

void CNavigationArea::CreateStateImageList()
{
    if (stateImages_) ::ImageList_Destroy(stateImages_);
    stateImages_ = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 5, 2);
    ResetStateIcons();
}

// --- Items ---------------------------------------------------------------------------------------------------

HTREEITEM CNavigationArea::Child(HTREEITEM item) const
{
    // A null item stands for the root, so Child(nullptr) gives the first top-level item and the
    // walks over the whole tree start there.
    return reinterpret_cast<HTREEITEM>(
        ::SendMessageW(tree_.Handle(), TVM_GETNEXTITEM, item ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(item)));
}

HTREEITEM CNavigationArea::Next(HTREEITEM item) const
{
    return reinterpret_cast<HTREEITEM>(
        ::SendMessageW(tree_.Handle(), TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
}

void CNavigationArea::SetItemImage(HTREEITEM item, int image)
{
    TVITEMW data{};
    data.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    data.hItem = item;
    // Both images are set alike, or the picture would change when the item is selected.
    data.iImage = data.iSelectedImage = image;
    ::SendMessageW(tree_.Handle(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&data));
}

TreeItemInfo* CNavigationArea::InsertItem(long viewId, const _bstr_t& label, HTREEITEM parent, HTREEITEM insertAfter)
{
    if (!tree_.IsWindow()) return nullptr;
    const int image = iconMapping_.Lookup(0);
    std::wstring text = label.length() ? static_cast<const wchar_t*>(label) : L"";
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = insertAfter;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    // The structure wants a writable buffer, hence the copy in text; for an empty label this
    // points at the terminating null.
    insert.item.pszText = &text[0];
    insert.item.iImage = insert.item.iSelectedImage = image;
    auto item = reinterpret_cast<HTREEITEM>(
        ::SendMessageW(tree_.Handle(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    if (!item) return nullptr;
    // The record can only be made after the insertion, because the item's handle is its key. Its
    // address then goes into lParam with a second message. It is allocated on its own, so that
    // address holds until the entry is erased.
    auto info = std::make_unique<TreeItemInfo>();
    info->viewId = viewId;
    info->item = item;
    TreeItemInfo* record = info.get();
    items_[item] = std::move(info);
    TVITEMW data{};
    data.mask = TVIF_PARAM;
    data.hItem = item;
    data.lParam = reinterpret_cast<LPARAM>(record);
    ::SendMessageW(tree_.Handle(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&data));
    return record;
}

TreeItemInfo* CNavigationArea::InsertItemAt(long viewId, const _bstr_t& label, HTREEITEM parent, HTREEITEM insertAfter)
{
    return InsertItem(viewId, label, parent, insertAfter);
}

void CNavigationArea::DeleteAllItems()
{
    // The records go first: if the deletion moves the selection, OnSelChanging finds view id -1
    // and activates no view.
    items_.clear();
    if (tree_.IsWindow()) ::SendMessageW(tree_.Handle(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
}

bool CNavigationArea::DeleteItem(HTREEITEM item)
{
    auto it = items_.find(item);
    if (!item || !tree_.IsWindow()) return false;
    // Only an item without children is deleted; otherwise the tree would drop the descendants
    // while their records stayed in items_.
    if (Child(item)) return false;
    if (!::SendMessageW(tree_.Handle(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item))) return false;
    if (it != items_.end()) items_.erase(it);
    return true;
}

void CNavigationArea::DeleteChildItems(HTREEITEM item)
{
    if (!item || !tree_.IsWindow()) return;
    HTREEITEM child = Child(item);
    while (child) {
        // The sibling has to be fetched before the deletion, as the child's handle is invalid
        // afterwards. The item passed in stays; only its descendants go.
        HTREEITEM next = Next(child);
        DeleteChildItems(child);  // deepest first
        DeleteItem(child);
        child = next;
    }
}

TreeItemInfo* CNavigationArea::FindItemByTag(const _bstr_t& tag)
{
    // A missing tag counts as empty, so an empty search text finds an item without a tag. Among
    // several matches the first in the order of items_ is taken, which need not be the order in
    // the tree.
    const std::wstring wanted = tag.length() ? static_cast<const wchar_t*>(tag) : L"";
    for (auto& entry : items_) {
        const _bstr_t& own = entry.second->tag;
        if ((own.length() ? static_cast<const wchar_t*>(own) : L"") == wanted) return entry.second.get();
    }
    return nullptr;
}

HTREEITEM CNavigationArea::FindItem(long viewId)
{
    for (auto& entry : items_) {
        if (entry.second->viewId == viewId) return entry.first;
    }
    return nullptr;
}

TreeItemInfo* CNavigationArea::GetItemInfo(HTREEITEM item)
{
    if (!item || !tree_.IsWindow()) return nullptr;
    TVITEMW data{};
    data.mask = TVIF_PARAM;
    data.hItem = item;
    if (!::SendMessageW(tree_.Handle(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data))) return nullptr;
    return reinterpret_cast<TreeItemInfo*>(data.lParam);
}

// Selecting through the tree raises the same notification as a click, so OnSelChanging does the
// activation. True means only that an item was found; the change may still have been refused.
bool CNavigationArea::SelectView(long viewId)
{
    HTREEITEM item = FindItem(viewId);
    if (!item) return false;
    ::SendMessageW(tree_.Handle(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    return true;
}

void CNavigationArea::ExpandSubtree(HTREEITEM item, UINT action)
{
    for (HTREEITEM child = Child(item); child; child = Next(child)) {
        ::SendMessageW(tree_.Handle(), TVM_EXPAND, action, reinterpret_cast<LPARAM>(child));
        ExpandSubtree(child, action);
    }
}

void CNavigationArea::ExpandAll()
{
    if (!tree_.IsWindow()) return;
    ExpandSubtree(nullptr, TVE_EXPAND);
    auto selected = reinterpret_cast<HTREEITEM>(::SendMessageW(tree_.Handle(), TVM_GETNEXTITEM, TVGN_CARET, 0));
    // Expanding may have pushed the selected item out of sight.
    if (selected) ::SendMessageW(tree_.Handle(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(selected));
}

void CNavigationArea::CollapseAll()
{
    if (tree_.IsWindow()) ExpandSubtree(nullptr, TVE_COLLAPSE);
}

void CNavigationArea::Enable(bool enable)
{
    if (tree_.IsWindow()) ::EnableWindow(tree_.Handle(), enable);
}

void CNavigationArea::SetContextMenu(void* menu)
{
    // The area deletes the previous menu object and owns the new one; null removes the menu. The
    // pointer must have been an INavigationContextMenu* before it became void*.
    contextMenu_.reset(static_cast<INavigationContextMenu*>(menu));
}

// --- States --------------------------------------------------------------------------------------------------

unsigned long CNavigationArea::GetOverallState()
{
    // The highest state of all items: a nested state the DTM did not copy upward counts as well.
    unsigned long highest = 0;
    for (auto& entry : items_) highest = std::max(highest, entry.second->state);
    return highest;
}

void CNavigationArea::ResetStateIcons()
{
    if (stateImages_) ::ImageList_RemoveAll(stateImages_);
    iconMapping_.Clear();
    // State 0 has to be first, because SetStateIcon later replaces image 0 for it. When all icons
    // are found, the states 0, 5, 1, 3, 4, 2 get the image indexes 0 to 5 in this order.
    const std::pair<unsigned long, int> pairs[] = {{0, 45}, {5, 29}, {1, 16}, {3, 31}, {4, 30}, {2, 6}};
    for (const auto& pair : pairs) SetStateIcon(pair.first, pair.second);
}

// The image list copies the icon, so the registry's handle remains the registry's. State 0 reuses
// image 0 once there is one; another state appends an image, so setting state 1 again after a full
// reset yields index 6. If no image can be stored, the mapping stays as it was.
void CNavigationArea::SetStateIcon(unsigned long state, int icon)
{
    if (!stateImages_) return;
    HICON image = GetIcon(icon);
    int index = -1;
    if (state == 0 && ::ImageList_GetImageCount(stateImages_) > 0) {
        index = ::ImageList_ReplaceIcon(stateImages_, 0, image);
    } else {
        index = ::ImageList_ReplaceIcon(stateImages_, -1, image);
    }
    if (index < 0) return;
    iconMapping_.Add(static_cast<int>(state), index);
}

// Mode 0 shows no pictures. Mode 1 starts with the picture of state 0 and waits for SetViewState;
// mode 2 computes the states at once. Other values reset the items' images and then remove the
// list.
void CNavigationArea::SetStateIconMode(int mode)
{
    if (mode == mode_) return;
    mode_ = mode;
    if (!tree_.IsWindow()) return;
    const int plain = iconMapping_.Lookup(0);
    switch (mode) {
    case 0:
        ::SendMessageW(tree_.Handle(), TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
        break;
    case 1:
        ::SendMessageW(tree_.Handle(), TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(stateImages_));
        for (auto& entry : items_) SetItemImage(entry.first, plain);
        break;
    case 2:
        ::SendMessageW(tree_.Handle(), TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(stateImages_));
        // Walking the top level is enough, as ComputeSubtreeState descends by itself.
        for (HTREEITEM item = Child(nullptr); item; item = Next(item)) ComputeSubtreeState(item, true);
        break;
    default:
        for (auto& entry : items_) SetItemImage(entry.first, plain);
        ::SendMessageW(tree_.Handle(), TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
        break;
    }
}

void CNavigationArea::ApplyViewStates(const _bstr_t& text)
{
    if (mode_ != 1) return;
    IXMLDOMDocument2Ptr document = LoadXmlDocument(text);
    if (!document) _com_issue_error(E_POINTER);
    IXMLDOMNodeListPtr views;
    _com_util::CheckError(document->selectNodes(_bstr_t(L"//ApplicationView"), &views));
    long count = 0;
    if (views) _com_util::CheckError(views->get_length(&count));
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr view;
        _com_util::CheckError(views->get_item(i, &view));
        IXMLDOMNodePtr viewId, state;
        _com_util::CheckError(view->selectSingleNode(_bstr_t(L"@viewID"), &viewId));
        _com_util::CheckError(view->selectSingleNode(_bstr_t(L"@state"), &state));
        // A view without one of the two attributes ends the whole run with an exception; the views
        // before it in the document keep their new states.
        if (!viewId || !state) _com_issue_error(E_POINTER);
        // Both numbers are decimal: viewID="7" state="3" gives the items of view 7 the picture
        // mapped to state 3.
        const unsigned long id = CConversions::to_ulong(SelectNodeValue(view, L"@viewID", L""), 10);
        const unsigned long value = CConversions::to_ulong(SelectNodeValue(view, L"@state", L""), 10);
        SetViewState(static_cast<long>(id), value);
    }
}

// Several items may show the same view, and all of them are changed. Parents are not touched: in
// mode 1 a state is not passed upwards.
void CNavigationArea::SetViewState(long viewId, unsigned long state)
{
    if (mode_ != 1) return;
    std::vector<HTREEITEM> matching;
    for (auto& entry : items_) {
        if (entry.second->viewId == viewId) matching.push_back(entry.first);
    }
    for (HTREEITEM item : matching) {
        items_[item]->state = state;
        SetItemImage(item, iconMapping_.Lookup(static_cast<int>(state)));
    }
}

// Answers the highest number among the item's own view and its descendants: a view in state 1 with
// children in states 0 and 4 gives 4. Children are computed first, and each result is stored in
// its record, where GetOverallState reads it. An item without a record counts as 0 and its
// children are not visited.
unsigned long CNavigationArea::ComputeSubtreeState(HTREEITEM item, bool setIcon)
{
    auto it = items_.find(item);
    if (it == items_.end()) return 0;
    TreeItemInfo* info = it->second.get();
    unsigned long state = 0;
    if (controller_) {
        if (IApplicationView* view = controller_->FindView(info->viewId)) {
            state = static_cast<unsigned long>(view->GetSummarizedState());
        }
    }
    for (HTREEITEM child = Child(item); child; child = Next(child)) {
        state = std::max(state, ComputeSubtreeState(child, setIcon));
    }
    if (setIcon) SetItemImage(item, iconMapping_.Lookup(static_cast<int>(state)));
    info->state = state;
    return state;
}

void CNavigationArea::RefreshViewState(long viewId)
{
    if (mode_ != 2 || !tree_.IsWindow()) return;
    HTREEITEM item = FindItem(viewId);
    if (!item) {
        for (HTREEITEM top = Child(nullptr); top; top = Next(top)) ComputeSubtreeState(top, true);
        return;
    }
    // Climbs to the top-level ancestor and recomputes from there. A state that fell can lower the
    // maximum of each ancestor, and that depends on the siblings too, so updating the one item
    // would not do.
    for (;;) {
        auto parent = reinterpret_cast<HTREEITEM>(
            ::SendMessageW(tree_.Handle(), TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)));
        if (!parent) break;
        item = parent;
    }
    ComputeSubtreeState(item, true);
}

// --- Messages ------------------------------------------------------------------------------------------------

long CNavigationArea::ViewIdOf(HTREEITEM item)
{
    // The value -1 stands for no view, which covers a null item as well as one without a record.
    auto it = items_.find(item);
    return it == items_.end() ? -1 : it->second->viewId;
}

// True refuses the change. The event is dispatched before the activation, so a refusal leaves the
// active view untouched; it counts only when DispatchEvent answers true. A new item without a view
// is selected without activating anything.
bool CNavigationArea::OnSelChanging(const NMTREEVIEWW& change)
{
    if (!controller_) return false;
    const long newViewId = ViewIdOf(change.itemNew.hItem);
    // The DTM calls and the building of a view run inside this window message: nothing may leave it. A view
    // that cannot be built leaves the view shown before.
    try {
        if (controller_->ConfirmsViewChanges()) {
            CViewChangingEventImpl changing(ViewIdOf(change.itemOld.hItem), newViewId);
            if (controller_->DispatchEvent(changing) && !changing.IsAllowed()) return true;
        }
        if (newViewId != -1) controller_->ActivateView(newViewId);
    } catch (...) {
    }
    return false;
}

void CNavigationArea::OnRightClick()
{
    const DWORD position = ::GetMessagePos();
    // The coordinates are signed 16-bit values: 0xFFF6 has to become -10, not 65526, for the test
    // for negative positions below to work.
    POINT screen{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
    TVHITTESTINFO hit{};
    hit.pt = screen;
    ::ScreenToClient(tree_.Handle(), &hit.pt);
    auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(tree_.Handle(), TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // A right click does not move the selection by itself, so the item is selected before the menu
    // opens; this runs through OnSelChanging like any other selection.
    if (item) ::SendMessageW(tree_.Handle(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    if (screen.x < 0 || screen.y < 0 || !contextMenu_) return;
    HMENU menu = contextMenu_->GetMenu();
    if (!menu) return;
    // A point on no monitor is moved horizontally into the nearest work area. The right edge is
    // exclusive: with a work area from 0 to 1920, an x of 2000 becomes 1919.
    if (!::MonitorFromPoint(screen, MONITOR_DEFAULTTONULL)) {
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof(monitor);
        if (::GetMonitorInfoW(::MonitorFromPoint(screen, MONITOR_DEFAULTTONEAREST), &monitor)) {
            screen.x = std::min(std::max(screen.x, monitor.rcWork.left), monitor.rcWork.right - 1);
        }
    }
    ::TrackPopupMenu(menu, TPM_RIGHTBUTTON, screen.x, screen.y, 0, tree_.Handle(), nullptr);
}

// Help is asked for the active view rather than the tree: its id and its window's help context
// replace the defaults, which are 0 and the context of the help message. The defaults stay when
// there is no active view or its window does not exist.
void CNavigationArea::OnHelp(const HELPINFO* info)
{
    if (!controller_) return;
    long viewId = 0;
    long context = info ? static_cast<long>(info->dwContextId) : 0;
    if (IApplicationView* view = controller_->FindView(controller_->GetActiveViewId())) {
        HWND window = view->GetWindowHandle();
        if (window && ::IsWindow(window)) {
            viewId = view->GetViewId();
            context = static_cast<long>(::GetWindowContextHelpId(window));
        }
    }
    controller_->ShowHelp(viewId, context);
}

bool CNavigationArea::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                           DWORD mapId)
{
    // Map 1 is the subclassed tree. Its notifications go to the parent window first, which has to
    // reflect them as OCM_NOTIFY for the selection handling to work.
    if (mapId != 1) return false;
    switch (message) {
    case OCM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header) return false;
        if (header->code == TVN_SELCHANGINGW) {
            result = OnSelChanging(*reinterpret_cast<const NMTREEVIEWW*>(lParam)) ? TRUE : FALSE;
            return true;
        }
        if (header->code == static_cast<UINT>(NM_RCLICK)) {
            OnRightClick();
            result = 0;
            return true;
        }
        return false;
    }
    case WM_COMMAND:
        // The popup menu names the tree as its owner, so the chosen command arrives here; lParam
        // is 0 for a menu and a window handle for a control.
        if (contextMenu_ && lParam == 0) {
            contextMenu_->OnCommand(LOWORD(wParam), 0);
            result = 0;
            return true;
        }
        return false;
    case WM_HELP:
        OnHelp(reinterpret_cast<const HELPINFO*>(lParam));
        // Handled here, or the default procedure would pass the help request on to the parent
        // window.
        result = 1;
        return true;
    case WM_USER:
        result = 1;
        return true;
    default:
        return false;
    }
}
