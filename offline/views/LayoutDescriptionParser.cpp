/*
 * Builds the navigation tree and the application views from a layout description's XML.
 * CLayoutDescriptionBuilder::Build makes a parser, and Init must come before Parse because the
 * steps read the window, controller and tree it stores. Parse fills the tree first, then creates
 * each view: window, layout manager, controls, and last the arranging. While a view is built, the
 * global g_labelWidth may hold a width measured from its labels; LabelWidthScope restores it.
 * Failing DOM calls are thrown as COM errors, so owners here are smart pointers or scopes.
 */
#include "views/LayoutDescriptionParser.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>

#include "areas/Areas.h"
#include "controls/FdtControlFactory.h"
#include "controls/parameters/TextConversions.h"
#include "shell/ModuleObjects.h"
#include "views/ApplicationViews.h"
#include "views/LayoutManagers.h"
#include "views/UIHelpers.h"

namespace {

// Puts the label width back when a view is done, on every path.
class LabelWidthScope {
public:
    // Scopes nest. If a container sets the width to 80 and one of its pages to 120, the page's
    // scope returns it to 80 for the next page, and the container's scope then restores the value
    // from before both.
    LabelWidthScope() : saved_(g_labelWidth) {}
    ~LabelWidthScope() { g_labelWidth = saved_; }
    LabelWidthScope(const LabelWidthScope&) = delete;
    LabelWidthScope& operator=(const LabelWidthScope&) = delete;

private:
    int saved_;
};

IXMLDOMNodeListPtr SelectNodes(IXMLDOMNode* node, const wchar_t* xpath)
{
    IXMLDOMNodeListPtr list;
    _com_util::CheckError(node->selectNodes(_bstr_t(xpath), &list));
    return list;
}

// Visits the nodes in list order; a null list counts as empty. The node is released after its
// turn, so a visitor that wants to keep it must take its own reference. An exception from the
// visitor ends the walk.
template <class F>
void ForEachNode(IXMLDOMNodeList* list, F&& visit)
{
    if (!list) return;
    long count = 0;
    _com_util::CheckError(list->get_length(&count));
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr node;
        _com_util::CheckError(list->get_item(i, &node));
        if (node) visit(node);
    }
}

_bstr_t NodeName(IXMLDOMNode* node)
{
    BSTR name = nullptr;
    _com_util::CheckError(node->get_nodeName(&name));
    // False makes the _bstr_t take over the BSTR without copying it, so it is freed exactly once.
    return _bstr_t(name, false);
}

// Tells elements from the comments and text that may stand between them as siblings.
bool IsElement(IXMLDOMNode* node)
{
    DOMNodeType type = NODE_INVALID;
    _com_util::CheckError(node->get_nodeType(&type));
    return type == NODE_ELEMENT;
}

// The font is a stock object, so no one has to delete it when the window goes.
void PrepareViewWindow(HWND window, unsigned long helpContextId)
{
    ::SetWindowContextHelpId(window, helpContextId);
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), TRUE);
}

}  // namespace

void CLayoutDescriptionParser::Init(HWND parentWindow, IUIController* controller, CNavigationArea* navigation)
{
    parentWindow_ = parentWindow;
    controller_ = controller;
    navigation_ = navigation;
}

HWND CLayoutDescriptionParser::TreeWindow() const
{
    return navigation_ ? navigation_->GetTree() : nullptr;
}

void CLayoutDescriptionParser::Parse(const _bstr_t& text)
{
    IXMLDOMDocument2Ptr document = LoadXmlDocument(text);
    if (!document) return;
    HWND tree = TreeWindow();
    // A flag of its own, because 0 is a possible view id: an entry without
    // assignedApplicationViewId gets it.
    bool remembered = false;
    long rememberedViewId = 0;
    if (tree && navigation_) {
        // The selection must be read before ParseNavigationArea, which deletes the items and with
        // them what info points to. Only the view id is carried over.
        auto selected = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
        if (selected) {
            if (TreeItemInfo* info = navigation_->GetItemInfo(selected)) {
                remembered = true;
                rememberedViewId = info->viewId;
            }
        }
    }
    const bool hadEntries = ParseNavigationArea(document);
    ParseApplicationArea(document);
    // Without new entries the old tree stands, so its selection and the focus stay too. Selecting
    // makes the tree notify its parent, which is why it waits until the views have been handed to
    // the controller.
    if (!hadEntries || !tree || !navigation_) return;
    // The item of the view shown before, when the new tree has one; else the root.
    HTREEITEM item = remembered ? navigation_->FindItem(rememberedViewId) : nullptr;
    if (!item) item = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    if (!item) return;
    ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    ::SetFocus(tree);
}

// Returns true only when the tree was emptied and refilled. A description without entries leaves
// the old items in place, but its hide attribute is still read.
bool CLayoutDescriptionParser::ParseNavigationArea(IXMLDOMNode* document)
{
    bool hadEntries = false;
    IXMLDOMNodeListPtr entries = SelectNodes(document, L"//NavigationArea/Entry");
    long count = 0;
    if (entries) _com_util::CheckError(entries->get_length(&count));
    if (count > 0 && navigation_) {
        navigation_->DeleteAllItems();
        ForEachNode(entries, [&](IXMLDOMNode* entry) { ParseEntry(entry, TVI_ROOT); });
        hadEntries = true;
    }
    // Only the exact text "1" hides the area; "true" does not, and a missing attribute reads as
    // "0". No value makes this step show the area again.
    if (SelectNodeValue(document, L"//NavigationArea/@hide", L"0") == _bstr_t(L"1") && controller_) {
        controller_->SetNavigationAreaHidden(true);
    }
    return hadEntries;
}

// Adds one entry and then, by calling itself, the entries nested in it, so a parent's item exists
// before its children need it. TVI_LAST keeps siblings in document order. The caller must make
// sure that navigation_ is set.
void CLayoutDescriptionParser::ParseEntry(IXMLDOMNode* entry, HTREEITEM parentItem)
{
    _bstr_t label = SelectNodeValue(entry, L"./@label", L"");
    const unsigned long viewId = TextToULongDecimal(SelectNodeValue(entry, L"./@assignedApplicationViewId", L"0"));
    _bstr_t tag = SelectNodeValue(entry, L"./@tag", L"");
    TreeItemInfo* info = navigation_->InsertItem(static_cast<long>(viewId), label, parentItem, TVI_LAST);
    // Without an item there is no parent for the nested entries, so the whole branch is left out.
    if (!info) return;
    info->tag = tag;
    HTREEITEM item = info->item;
    ForEachNode(SelectNodes(entry, L"./Entry"), [&](IXMLDOMNode* child) { ParseEntry(child, item); });
}

// Takes the first ApplicationArea in the document and goes through its direct children. Elements
// with other names, and nodes that are no elements, are passed over.
void CLayoutDescriptionParser::ParseApplicationArea(IXMLDOMNode* document)
{
    IXMLDOMNodePtr area;
    _com_util::CheckError(document->selectSingleNode(_bstr_t(L"//ApplicationArea"), &area));
    if (!area) return;
    IXMLDOMNodePtr child;
    _com_util::CheckError(area->get_firstChild(&child));
    while (child) {
        IApplicationView* view = nullptr;
        if (IsElement(child)) {
            const _bstr_t name = NodeName(child);
            if (name == _bstr_t(L"GenericView")) {
                view = ParseGenericView(child, parentWindow_);
            } else if (name == _bstr_t(L"TabbedContainer")) {
                view = ParseTabbedContainer(child, parentWindow_);
            }
        }
        // The view is null for a skipped node and also when its window could not be created; the
        // walk then goes on with the next sibling.
        if (view && controller_) {
            const long viewId = view->GetViewId();
            // Removing first lets a description that is loaded again, or a second view with the
            // same id, take the place of the earlier one.
            controller_->RemoveView(viewId);
            controller_->AddView(viewId, view);
        }
        IXMLDOMNodePtr next;
        _com_util::CheckError(child->get_nextSibling(&next));
        child = next;
    }
}

IApplicationView* CLayoutDescriptionParser::ParseGenericView(IXMLDOMNode* node, HWND parentWindow)
{
    return ParseView(node, parentWindow, false);
}

// Differs from ParseGenericView only in the class created. The page is not given to the
// controller; ParseTabbedContainer puts it into its container.
IApplicationView* CLayoutDescriptionParser::ParseTabbedPage(IXMLDOMNode* node, HWND parentWindow)
{
    return ParseView(node, parentWindow, true);
}

// Builds a view or a tab page. The attributes are read before the window is made, so an error in
// them leaves nothing to undo. The caller owns the result; null means that there was no window.
IApplicationView* CLayoutDescriptionParser::ParseView(IXMLDOMNode* node, HWND parentWindow, bool page)
{
    LabelWidthScope labelWidth;
    const unsigned long viewId = TextToULongDecimal(SelectNodeValue(node, L"./@viewId", L"0"));
    const bool autoSize = TextToBool(SelectNodeValue(node, L"./@autoSizeLables", L"0"));
    const _bstr_t layoutName = SelectNodeValue(node, L"./@layoutManager", L"DummyLayout");
    // A missing attribute reads as "0" and gives no divider, and any other number gives one. A
    // text that makes the conversion throw also gives one: the catch sets true.
    bool verticalDivider = true;
    try {
        verticalDivider = CConversions::to_long(
                              static_cast<const wchar_t*>(SelectNodeValue(node, L"./@verticalDivider", L"0")), 10) != 0;
    } catch (...) {
        verticalDivider = true;
    }
    // An error while reading the help id costs only the id, not the view.
    unsigned long helpContextId = 0;
    try {
        helpContextId = TextToULongDecimal(SelectNodeValue(node, L"./@helpContextId", L"0"));
    } catch (...) {
        helpContextId = 0;
    }

    std::unique_ptr<CApplicationViewBase> view;
    if (page) {
        view.reset(new CGenericTabbedPage());
    } else {
        view.reset(new CGenericApplicationView());
    }
    HWND window = view->CreateView(parentWindow);
    if (!window) return nullptr;
    // From here a failure takes the half-built view with it (its window and the controls made so far).
    view->SetViewId(viewId);
    view->SetUIController(controller_);
    PrepareViewWindow(window, helpContextId);
    // The factory gives null for a name it does not know. The view is then built without a
    // manager, and the arranging below is skipped.
    view->SetLayoutManager(
        CLayoutManagerFactory::GetInstance().CreateLayoutManager(layoutName, view.get(), verticalDivider));
    // Set before AddControls, so that the width is in force while the controls are being made.
    if (autoSize) g_labelWidth = MeasureLabelWidth(node, view.get());
    AddControls(node, view.get(), viewId);
    if (ILayoutManager* manager = view->GetLayoutManager()) {
        // A new view is not scrolled yet, so its origin is zero. Arranging waits until all
        // controls exist, because the managers work from their sizes.
        POINT origin{0, 0};
        manager->Arrange(&origin);
    }
    return view.release();
}

// Offers each child node to the factory in document order; a node for which it makes no control is
// skipped. Once AddControl succeeds the control is the view's, otherwise it is still owned here.
void CLayoutDescriptionParser::AddControls(IXMLDOMNode* node, CApplicationViewBase* view, unsigned long viewId)
{
    ICustomFdtControlFactory* custom = controller_ ? controller_->GetCustomControlFactory() : nullptr;
    CFdtControlFactory& factory = CFdtControlFactory::GetInstance();
    IXMLDOMNodePtr child;
    _com_util::CheckError(node->get_firstChild(&child));
    while (child) {
        if (IFdtControl* control = factory.CreateControl(child, view, controller_, custom)) {
            control->SetViewId(static_cast<int>(viewId));
            if (!view->AddControl(control)) {
                // An id the view holds already: this control takes no part, and its windows go.
                control->Destroy();
                delete control;
            }
        }
        IXMLDOMNodePtr next;
        _com_util::CheckError(child->get_nextSibling(&next));
        child = next;
    }
}

// Builds the container and, inside its window, a page for each direct GenericView child. The
// container gets no layout manager here; each page has its own.
IApplicationView* CLayoutDescriptionParser::ParseTabbedContainer(IXMLDOMNode* node, HWND parentWindow)
{
    LabelWidthScope labelWidth;
    const unsigned long viewId = TextToULongDecimal(SelectNodeValue(node, L"./@viewId", L"0"));
    const bool autoSize = TextToBool(SelectNodeValue(node, L"./@autoSizeLables", L"0"));
    unsigned long helpContextId = 0;
    try {
        helpContextId = TextToULongDecimal(SelectNodeValue(node, L"./@helpContextId", L"0"));
    } catch (...) {
        helpContextId = 0;
    }
    std::unique_ptr<CGenericTabbedApplicationView> view(new CGenericTabbedApplicationView());
    HWND window = view->CreateView(parentWindow);
    if (!window) return nullptr;
    view->SetViewId(viewId);
    view->SetUIController(controller_);
    PrepareViewWindow(window, helpContextId);
    // For a container the measured labels are those of its direct children, such as the pages. The
    // width applies to pages without autoSizeLables; a page that sets it measures its own
    // controls' labels instead.
    if (autoSize) g_labelWidth = MeasureLabelWidth(node, view.get());
    ForEachNode(SelectNodes(node, L"./GenericView"), [&](IXMLDOMNode* child) {
        IApplicationView* page = ParseTabbedPage(child, window);
        // A page without a window gets no tab, and the remaining pages are still built.
        if (!page) return;
        // The container owns the page from here, also when its strip refuses the tab.
        view->AddTab(SelectNodeValue(child, L"./@label", L"GenericView"), page);
    });
    return view.release();
}

int CLayoutDescriptionParser::MeasureLabelWidth(IXMLDOMNode* node, IApplicationView* view)
{
    HWND window = view ? view->GetWindowHandle() : nullptr;
    // With a null view this is the device context of the whole screen.
    HDC dc = ::GetDC(window);
    int widest = 0;
    // The device context has no owner object, so the catch releases it before passing the error
    // on.
    try {
        ForEachNode(SelectNodes(node, L"./*/@label"), [&](IXMLDOMNode* label) {
            BSTR text = nullptr;
            _com_util::CheckError(label->get_text(&text));
            _bstr_t owned(text, false);
            SIZE extent{0, 0};
            // Empty labels keep an extent of 0. Widths of 40, 75 and 62 give 75 as the result.
            if (owned.length() && dc) {
                ::GetTextExtentPoint32W(dc, static_cast<const wchar_t*>(owned), static_cast<int>(owned.length()),
                                        &extent);
            }
            widest = std::max(widest, static_cast<int>(extent.cx));
        });
    } catch (...) {
        if (dc) ::ReleaseDC(window, dc);
        throw;
    }
    if (dc) ::ReleaseDC(window, dc);
    return widest;
}

// --- The controller's builder ---------------------------------------------------------------------------------

void CLayoutDescriptionBuilder::Build(HWND viewParent, IUIController* controller, INavigationArea* navigation,
                                      ITextResource*, const _bstr_t& text)
{
    CLayoutDescriptionParser parser;
    // A navigation area of another class, or none, becomes null here. The parser then leaves out
    // the entries and the selection but still builds the views.
    parser.Init(viewParent, controller, dynamic_cast<CNavigationArea*>(navigation));
    parser.Parse(text);
}

CLayoutDescriptionBuilder& CLayoutDescriptionBuilder::Standard()
{
    static CLayoutDescriptionBuilder builder;
    return builder;
}
