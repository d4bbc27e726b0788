// The control's session with the DTM: the edit model and the UI controller inside the embedded control, against
// the fake DTM answering from the fixtures; views are fake views made by a fake layout builder, real child
// windows of the splitter.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ControlHost.h"
#include "FakeDtm.h"
#include "OfflineTestSupport.h"
#include "Registration.h"
#include "controls/FdtButtonControl.h"
#include "controls/FdtComboBoxControl.h"
#include "controls/FdtTextControl.h"
#include "controls/FdtControlFactory.h"
#include "shell/DrawingSuspension.h"
#include "shell/EditModel.h"
#include "shell/UIEvents.h"
#include "views/ApplicationViews.h"
#include "views/LayoutDescriptionParser.h"
#include "views/UIHelpers.h"
#include "testkit/RowTestName.h"
#include "testkit/Wait.h"

using namespace offlinetest;

namespace {

using Calls = std::vector<std::wstring>;

// Drives an embedded control through sessions and judges it by the fake DTM's call log, the fake
// views' log and the state of the real windows. A typical test makes a Session, scripts the DTM,
// calls Init, clears the logs, does one thing and compares the calls that followed. Layout texts
// from the DTM reach CFakeLayoutBuilder, which fills the tree and adds fake views, unless a test
// sets the standard builder or CPageBuilder instead. Builders, quotas and method proxies are lent
// to the control by address, so they have to outlive their use or be taken out again. The
// controller and choice tests need no DTM.
std::vector<std::wstring> SelectTexts(IXMLDOMDocument2* document, const wchar_t* xpath)
{
    std::vector<std::wstring> texts;
    IXMLDOMNodeListPtr nodes;
    // A query that fails gives the same empty list as one that matches nothing, so callers cannot
    // tell the two apart.
    if (FAILED(document->selectNodes(_bstr_t(xpath), &nodes)) || !nodes) return texts;
    long count = 0;
    nodes->get_length(&count);
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr node;
        BSTR text = nullptr;
        if (SUCCEEDED(nodes->get_item(i, &node)) && node && SUCCEEDED(node->get_text(&text))) {
            // get_text hands over a string that the caller must free, so it is copied first. A
            // null BSTR is a valid empty string and is stored as one, which keeps the number of
            // texts right.
            texts.emplace_back(text ? text : L"");
            ::SysFreeString(text);
        }
    }
    return texts;
}

// Stands in for the layout parser: the navigation entries go to the stand-in tree, every GenericView not built
// yet becomes a fake view in the splitter.
class CFakeLayoutBuilder : public ILayoutBuilder {
public:
    // Tells two sorts of text apart by their Entry ids. With ids it is the whole layout and the
    // tree is filled anew; without any it is a single view's layout, which failViewLayouts can
    // turn into an error. Views are made for both sorts.
    void Build(HWND viewParent, IUIController* controller, INavigationArea* navigation, ITextResource*,
               const _bstr_t& text) override
    {
        // Recorded before the parse, so a text that turns out not to be XML is in the list too.
        built.emplace_back(static_cast<const wchar_t*>(text));
        IXMLDOMDocument2Ptr document = LoadXmlDocument(text);
        if (!document) return;
        auto ids = SelectTexts(document, L"//Entry/@assignedApplicationViewId");
        if (ids.empty() && failViewLayouts) throw std::runtime_error("Input format is not valid");
        if (!ids.empty()) {
            auto* tree = dynamic_cast<CNavigationArea*>(navigation);
            tree->DeleteAllItems();
            IXMLDOMNodeListPtr entries;
            // This path takes the entries directly below the navigation area. Nested ones are left
            // to Insert, which would otherwise add them a second time.
            document->selectNodes(_bstr_t(L"//NavigationArea/Entry"), &entries);
            Insert(tree, entries, TVI_ROOT);
        }
        for (const auto& id : SelectTexts(document, L"//GenericView/@viewId")) {
            long viewId = std::wcstol(id.c_str(), nullptr, 10);
            // AddView refuses an id that is already there and leaves the new object with the
            // caller, so the id is looked up before a view is made. Once added, the view belongs
            // to the controller.
            if (!controller->FindView(viewId)) controller->AddView(viewId, new CFakeView(viewId, views, viewParent));
        }
    }
    // Goes through the entries depth first: an item is inserted, then its children below the
    // handle just received. TVI_LAST keeps the document's order among siblings.
    static void Insert(CNavigationArea* tree, IXMLDOMNodeList* entries, HTREEITEM parent)
    {
        long count = 0;
        entries->get_length(&count);
        for (long i = 0; i < count; ++i) {
            IXMLDOMNodePtr entry;
            entries->get_item(i, &entry);
            // wcstol does not fail on a bad id: x1 gives 0. A layout with such an id therefore
            // passes this builder.
            long id = std::wcstol(static_cast<const wchar_t*>(SelectNodeValue(entry, L"@assignedApplicationViewId", L"0")),
                                  nullptr, 10);
            TreeItemInfo* info = tree->InsertItem(id, SelectNodeValue(entry, L"@label", L""), parent, TVI_LAST);
            // The tag travels with the item; an entry tagged RootItem names the view that a
            // session opens with.
            info->tag = SelectNodeValue(entry, L"@tag", L"");
            IXMLDOMNodeListPtr children;
            entry->selectNodes(_bstr_t(L"./Entry"), &children);
            Insert(tree, children, info->item);
        }
    }
    std::vector<std::wstring> built;
    // All fake views of a session write into this one log, which is why their call texts carry the
    // view id, as in Activate(1005002). Being shared, it can still be read after the controller
    // has deleted the views.
    std::shared_ptr<FakeViewLog> views = std::make_shared<FakeViewLog>();
    bool failViewLayouts = false;  // a view's own layout cannot be built
};

// One control embedded in the bench's container with its own edit model, the fake DTM with the session faces.
struct Session {
    explicit Session(bool withIds = true)
    {
        control = MakeControl();
        // The controller gets the address of a member. The builder is declared before the control
        // and so is destroyed after it.
        control->Controller().SetLayoutBuilder(&builder);
        comkit::Object<bench::CFakeSessionDtm>::Create(dtm);
        auto& script = dtm->Script();
        script.layout = ReadFixture(L"session-layout.xml");
        script.viewLayouts[1005001] = ReadFixture(L"session-view-1005001.xml");
        script.viewLayouts[1005002] = ReadFixture(L"session-view-1005002.xml");
        script.viewData = ReadFixture(L"session-viewdata.xml");
        if (withIds) {
            script.items = {{L"CompanyLogoPath", L"logo.bmp"},   {L"DeviceImagePath", L"device.bmp"},
                            {L"DeviceCategory", L"Gas detector"}, {L"Manufacturer", L"Kavor"},
                            {L"CompanyHomePageURL", L"http://x"}, {L"OfflineUIIcons", ReadFixture(L"session-viewstates.xml")}};
        }
        // A failure is recorded without leaving the function: the ASSERT forms return from it,
        // which C++ does not allow in a constructor.
        EXPECT_EQ(S_OK, host.Embed(control->ControllingUnknown(), 640, 480));
    }
    ~Session()
    {
        // The container lets go of the control first, then the test's own reference goes, while
        // the builder and the fake DTM still exist. Member destruction alone would come too late
        // for a chosen order.
        host.Destroy();
        control = nullptr;
    }
    VARIANT_BOOL Init()
    {
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a result that the control
        // leaves untouched fails the caller's comparison.
        VARIANT_BOOL result = 7;
        EXPECT_EQ(S_OK, control->Init(_bstr_t(L"inv-1"), _bstr_t(kFunctionCall), static_cast<IDtm*>(dtm.Get()), &result));
        // Handles what was posted during the start, so that the test looks at a control at rest.
        testkit::DispatchMessages();
        return result;
    }
    VARIANT_BOOL PrepareToRelease()
    {
        VARIANT_BOOL result = 7;
        EXPECT_EQ(S_OK, control->PrepareToRelease(&result));
        return result;
    }
    // The DTM's calls of the session faces and the items, without texts, registration and DTM information.
    Calls DtmCalls() const
    {
        Calls calls;
        for (auto& call : dtm->Calls()) {
            if (call.find(L"::GetText(") != std::wstring::npos || call.find(L"GetDTMInfo") != std::wstring::npos ||
                call.find(L"ActiveXControl(") != std::wstring::npos)
                continue;
            calls.push_back(call);
        }
        return calls;
    }
    void ClearCalls()
    {
        // Empties the DTM's calls and the views' calls. The views' notices and the builder's list
        // of texts stay, so a test that counts those has to start from a known number.
        dtm->ClearCalls();
        builder.views->calls.clear();
    }
    CEditModel& Model() { return control->EditModel(); }
    // The OK button's window before a notification; a row compares it with the later one to see
    // that the buttons were made again.
    HWND okBefore = nullptr;
    CNavigationArea& Tree() { return control->NavigationArea(); }
    // The state of the root entry's item (view 1005001).
    unsigned long RootState() { TreeItemInfo* info = Tree().GetItemInfo(Tree().FindItem(1005001)); return info ? info->state : 0; }
    // The overall state of the tree: the root entry's item takes the state as the DTM's view states give it.
    void SetOverallState(unsigned long state)
    {
        // In mode 1 the tree shows states given from outside; in mode 2, which other tests set, it
        // takes those that the views compute.
        Tree().SetStateIconMode(1);
        // The tree can be empty, as with a DTM that supplies no layout. The root item is then
        // added here so that there is something to carry the state.
        if (!Tree().FindItem(1005001)) Tree().InsertItem(1005001, L"Device", TVI_ROOT, TVI_LAST);
        // Root and child views get the same state, so no differing child state can change what the
        // tree gives as its overall state.
        for (long viewId : {1005001L, 1005002L, 1005003L}) Tree().SetViewState(viewId, state);
    }
    bool RootExpanded()
    {
        // The answer is masked once more so that the expanded bit alone decides, whatever other
        // state bits the tree returns with it.
        HWND tree = Tree().GetTree();
        return (::SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(Tree().FindItem(1005001)), TVIS_EXPANDED) &
                TVIS_EXPANDED) != 0;
    }
    CUIController& Controller() { return control->Controller(); }
    // The tree's check button (the system adds none; a host's controller could), pressed by a posted click.
    void PressTreeButton()
    {
        CToolbarArea& toolbar = control->ToolbarArea();
        HWND bar = toolbar.Handle();
        // TB_COMMANDTOINDEX answers -1 for a command that the toolbar lacks, so the button is
        // added on the first press and found again on later ones.
        if (::SendMessageW(bar, TB_COMMANDTOINDEX, 10, 0) < 0)
            toolbar.AddButtonIcon(10, ::LoadIconW(nullptr, IDI_APPLICATION), CToolbarArea::kCheck, L"tree");
        RECT rc{};
        ::SendMessageW(bar, TB_GETITEMRECT, ::SendMessageW(bar, TB_COMMANDTOINDEX, 10, 0), reinterpret_cast<LPARAM>(&rc));
        // The button's rectangle is asked for by index, not by command id, and the click goes to
        // its centre. Posting lets the toolbar take press and release from the queue in their
        // order.
        const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        ::PostMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(bar, WM_LBUTTONUP, 0, at);
        host.DispatchMessages();
    }
    bool ToolbarButtonEnabled(long commandId)
    {
        return ::SendMessageW(control->ToolbarArea().Handle(), TB_ISBUTTONENABLED, commandId, 0) != 0;
    }
    std::wstring ToolbarTooltip(long commandId)
    {
        NMTTDISPINFOW info{};
        // A marker text stands for no tooltip, so a failed comparison shows whether the text was
        // missing or just different.
        if (!control->ToolbarArea().GetTooltipText(commandId, &info.hdr) || !info.lpszText) return L"(none)";
        return info.lpszText;
    }
    void Click(long actionId)
    {
        HWND button = control->ActionArea().GetActionButton(actionId);
        // A missing button ends this helper but not the test that called it; the failure is
        // recorded all the same. A button that is there is enabled before the click, so tests
        // reach its action even where the indicators had disabled it.
        ASSERT_NE(nullptr, button);
        ::EnableWindow(button, TRUE);
        ::SendMessageW(button, BM_CLICK, 0, 0);
    }
    HRESULT Notify(long code, const wchar_t* text = L"")
    {
        // Calls the control directly on the test's thread, so outside a running action the
        // notification has been worked through when the result comes back.
        return control->UpdateUI(code, _variant_t(text));
    }

    // Declared first: the library is within reach before the constructor's body makes the control,
    // and stays so until the other members are gone.
    ResourceLibraryInReach reach;  // the state icons of the tree
    CFakeLayoutBuilder builder;
    Control control;
    comkit::ComPtr<comkit::Object<bench::CFakeSessionDtm>> dtm;
    bench::ControlHost host;
};

const wchar_t kLayoutCall[] = L"IParameterAccess::GetLayoutDescription(KavorOffline.UICtrl,1)";
// The second argument of ManageEditSession is the operation: 0 opens the session, 1 ends it, 2
// applies and 3 discards. The indices 2 and 3 of sessionResults make apply and discard fail by the
// same numbers.
const wchar_t kApply[] = L"IParameterAccess::ManageEditSession(1,2,)";
const wchar_t kDiscard[] = L"IParameterAccess::ManageEditSession(1,3,)";
const wchar_t kEnd[] = L"IParameterAccess::ManageEditSession(1,1,)";
const wchar_t kClose[] = L"IDTMBaseServices::CloseRequest(inv-1)";

size_t CountOf(const Calls& calls, const std::wstring& call)
{
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

bool Has(const Calls& calls, const std::wstring& call)
{
    return CountOf(calls, call) > 0;
}

// --- Starting the session ------------------------------------------------------------------------------------

TEST(SessionStartTest, StartSessionBuildsFromTheDtmAndOpensTheSession)
{
    Session s;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    Calls dtm = s.DtmCalls();
    // Identification, layout, view states, the root view with its data, then the session.
    Calls expected{L"IDTMBaseServices::GetItem(CompanyLogoPath)", L"IDTMBaseServices::GetItem(DeviceImagePath)",
                   L"IDTMBaseServices::GetItem(DeviceCategory)", L"IDTMBaseServices::GetItem(Manufacturer)",
                   L"IDTMBaseServices::GetItem(CompanyHomePageURL)", kLayoutCall,
                   L"IDTMBaseServices::GetItem(OfflineUIIcons)"};
    // The seven expected calls are compared as the start of the log, and without this check the
    // range below could run past its end. What follows them is tested by presence alone.
    ASSERT_GE(dtm.size(), expected.size());
    EXPECT_EQ(expected, Calls(dtm.begin(), dtm.begin() + static_cast<long>(expected.size())));
    EXPECT_TRUE(Has(dtm, L"IParameterAccess::ManageEditSession(1,0,)"));
    EXPECT_EQ(1005001, s.Controller().GetActiveViewId());  // the "RootItem" entry's view
    EXPECT_EQ((std::vector<unsigned long>{1005001, 1005002, 1005003}), s.Model().AssignedViewIds());
    // The tree shows the DTM's states, with state 7 as an invalid one; the entries are expanded.
    EXPECT_EQ(1, s.Tree().GetStateIconMode());
    EXPECT_EQ(6, s.Tree().GetStateImageIndex(7));
    // Seven images have the indices 0 to 6, so the invalid state 7, shown with image 6, takes the
    // last one.
    EXPECT_EQ(7, ImageList_GetImageCount(s.Tree().GetStateImageList()));
    EXPECT_TRUE(s.RootExpanded());
    EXPECT_TRUE(s.ToolbarButtonEnabled(11));
    EXPECT_EQ(L"##TOOLBAR_PRINT_UI", s.ToolbarTooltip(11));
    EXPECT_TRUE(s.Controller().IsNavigationAreaHidden());
    // The proportion is set although the tree is hidden; it takes effect when the tree is shown
    // further down.
    EXPECT_EQ(0.25, s.Controller().GetSplitterProportion());
    EXPECT_FALSE(s.Controller().IsBusy());
    EXPECT_FALSE(CDrawingSuspension::Active());
    for (long id : {100L, 200L, 300L}) EXPECT_NE(nullptr, s.control->ActionArea().GetActionButton(id));
    EXPECT_EQ(6, s.control->StatusArea().PaneIcon(2));  // edit target 0: the data set
    // The session's parameter descriptions come from the DTM.
    ASSERT_NE(nullptr, s.Model().GetDirectParameterAccess());
    // Described after the start on purpose: the text is fetched when the descriptor is asked for,
    // not when the session opens.
    s.dtm->Script().descriptions[12] = {1, L"<ControlData label='Tag' stringLength='8'/>"};
    IParameterDescription* tag = s.Model().GetDirectParameterAccess()->GetParameterDescriptor(1, 12);
    ASSERT_NE(nullptr, tag);
    EXPECT_EQ(_bstr_t(L"Tag"), tag->GetLabel());

    // The picture at the start: no tree, the root view across the splitter.
    std::wstring path = BinFolder() + L"\\offline-session-start.png";
    EXPECT_TRUE(bench::WriteWindowPng(s.host.Window(), path));
    HWND view = s.Controller().FindView(1005001)->GetWindowHandle();
    HWND splitter = s.Controller().GetApplicationWindow();
    RECT inner{}, viewRect{};
    ::GetClientRect(splitter, &inner);
    ::GetWindowRect(view, &viewRect);
    ::MapWindowPoints(nullptr, splitter, reinterpret_cast<POINT*>(&viewRect), 2);
    // The view's rectangle was turned from screen into splitter coordinates. Left edge 0 and the
    // splitter's own right edge mean that no room is kept for the hidden tree.
    EXPECT_EQ(0, viewRect.left);
    EXPECT_EQ(inner.right, viewRect.right);

    // Action 10 (the toolbar's tree button) shows the tree at a quarter of the width.
    s.PressTreeButton();
    EXPECT_FALSE(s.Controller().IsNavigationAreaHidden());
    RECT treeRect{};
    ::GetClientRect(s.control->NavigationArea().GetTree(), &treeRect);
    // A quarter of the width, give or take 4 pixels for rounding and the splitter's bar.
    EXPECT_NEAR(inner.right / 4, treeRect.right, 4);
    EXPECT_TRUE(::IsWindowVisible(s.control->NavigationArea().GetTree()));
    ::GetWindowRect(view, &viewRect);
    ::MapWindowPoints(nullptr, splitter, reinterpret_cast<POINT*>(&viewRect), 2);
    // The bar between the panes is 4 pixels wide, so the view begins 4 to the right of the tree.
    EXPECT_EQ(treeRect.right + 4, viewRect.left);
    EXPECT_EQ(inner.right, viewRect.right);
    EXPECT_TRUE(bench::WriteWindowPng(s.host.Window(), BinFolder() + L"\\offline-session-action-10.png"));
    // Drawn again whole: the view's own colour where the tree had been drawn before the switch.
    POINT inView{treeRect.right + 20, inner.bottom - 20};
    ::MapWindowPoints(splitter, s.host.Window(), &inView, 1);
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), bench::WindowPixel(s.host.Window(), inView.x, inView.y));
}

TEST(SessionStartTest, WithTheParserTheRootViewIsBuiltOnce)
{
    // The parser selects the root's entry after the layout: that selection builds the view, shows and fills it.
    Session s;
    s.Controller().SetLayoutBuilder(&CLayoutDescriptionBuilder::Standard());
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    const Calls dtm = s.DtmCalls();
    EXPECT_EQ(1005001, s.Controller().GetActiveViewId());
    ASSERT_NE(nullptr, s.Controller().FindView(1005001));
    EXPECT_EQ(1u, CountOf(dtm, L"IParameterAccess::GetViewLayoutDescription(KavorOffline.UICtrl,1,1005001)"));
    // Compared by its beginning, because the request's second argument is the XML that the real
    // view builds for its controls. One such call means that the root view was filled once.
    EXPECT_EQ(1, std::count_if(dtm.begin(), dtm.end(), [](const std::wstring& call) {
                  return call.rfind(L"IParameterAccess::GetViewDataForControls(", 0) == 0;
              }));
}

TEST(SessionStartTest, ADtmWithoutParameterAccessOpensNoSessionAndClosesWithoutAnAction)
{
    Session s;
    // This fake lacks the session faces that CFakeSessionDtm offers. The control still answers
    // S_OK and VARIANT_TRUE; it just has no layout, no buttons and no parameter access.
    comkit::ComPtr<comkit::Object<bench::CFakeDtm>> plain;
    comkit::Object<bench::CFakeDtm>::Create(plain);
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, s.control->Init(_bstr_t(L"inv-1"), _bstr_t(kFunctionCall), static_cast<IDtm*>(plain.Get()), &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    for (auto& call : plain->Calls()) EXPECT_EQ(std::wstring::npos, call.find(L"GetItem")) << call;
    EXPECT_EQ(nullptr, s.control->ActionArea().GetActionButton(100));
    EXPECT_EQ(nullptr, s.Model().GetDirectParameterAccess());
    // State 3 stands for valid changes, which would end in an apply or a discard if there were a
    // session. No layout has filled the tree, so the helper adds the root item itself.
    s.SetOverallState(3);
    EXPECT_EQ(VARIANT_TRUE, s.PrepareToRelease());  // asked as usual (no IUserInteraction: discard), no action sent
    for (auto& call : plain->Calls()) EXPECT_EQ(std::wstring::npos, call.find(L"ManageEditSession")) << call;
}

// --- The road of one offline edit ----------------------------------------------------------------------------

TEST(SessionEditTest, TheRoadOfOneOfflineEdit)
{
    Session s;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    s.dtm->Script().valueAnswers[12] = L"Value is out of range";
    s.ClearCalls();

    // The user types into a control of the active view: the value goes to the DTM with the tag as id.
    CTextDataSetEventImpl typed(1005001, 1, L"12", L"GD-2", true, false);
    // The event goes from the controller to the edit model and on to the DTM. The DTM's answer for
    // id 12 comes back inside the event object, where the control that raised it can read it.
    EXPECT_TRUE(s.Controller().DispatchEvent(typed));
    EXPECT_TRUE(typed.HasMessage());
    EXPECT_EQ(_bstr_t(L"Value is out of range"), typed.GetMessage());
    Calls dtm = s.DtmCalls();
    ASSERT_FALSE(dtm.empty());
    EXPECT_EQ(L"IParameterAccess::SetEngineeringValue(1,12,GD-2)", dtm.front());
    EXPECT_TRUE(Has(dtm, L"IParameterAccess::GetViewDataForControls(1,<ListOfControls/>)"));
    EXPECT_TRUE(Has(s.builder.views->calls, L"SetControlData(1005001," + ReadFixture(L"session-viewdata.xml") + L")"));

    // The DTM sends the navigation states: the tree and the indicators follow; OK and Apply are enabled.
    s.builder.views->summarizedState = 3;
    // Sets the tree to 0 first, so that the 3 seen below can only come from the notification.
    s.SetOverallState(0);
    s.ClearCalls();
    std::wstring states = ReadFixture(L"session-viewstates.xml");
    EXPECT_EQ(S_OK, s.Notify(131, states.c_str()));
    EXPECT_EQ(3u, s.RootState());
    EXPECT_EQ(3u, s.Tree().GetOverallState());
    // Summarized state 3 of the active view becomes value quality 2, and entry 2 of the quality
    // icons 29, 30, 31 is 31.
    EXPECT_EQ(31, s.control->StatusArea().PaneIcon(4));  // value quality 2: modified
    EXPECT_TRUE(::IsWindowEnabled(s.control->ActionArea().GetActionButton(100)));
    EXPECT_TRUE(::IsWindowEnabled(s.control->ActionArea().GetActionButton(300)));

    // Apply: the session's changes are committed, the layout is built again, the tree's state refreshed (shown
    // here with the states the views compute).
    s.Tree().SetStateIconMode(2);
    s.ClearCalls();
    ::SendMessageW(s.control->ActionArea().GetActionButton(300), BM_CLICK, 0, 0);
    dtm = s.DtmCalls();
    ASSERT_FALSE(dtm.empty());
    // Apply has to be the first call: a layout fetched before the commit would show the data as it
    // was before the changes.
    EXPECT_EQ(kApply, dtm.front());
    EXPECT_EQ(1u, CountOf(dtm, kLayoutCall));
    EXPECT_FALSE(Has(dtm, kClose));
    // In mode 2 the root's state is computed from the fake views, which answer 3, so this shows
    // that the tree was refreshed after the rebuild.
    EXPECT_EQ(3u, s.RootState());
    EXPECT_FALSE(s.Controller().IsBusy());
    EXPECT_FALSE(CDrawingSuspension::Active());
}

TEST(SessionEditTest, TheTagIsTheParameterIdWhenItIsAnUnsignedDecimalNumber)
{
    // The rows that write nothing are a word, a signed number, an empty tag and 4294967296, which
    // is one more than an unsigned 32-bit number can hold. A lenient conversion would turn some of
    // them into the id of another parameter.
    struct Row {
        const wchar_t* tag;
        const wchar_t* written;  // null: nothing written
    } rows[] = {{L"12", L"IParameterAccess::SetEngineeringValue(1,12,v)"},
                {L"abc", nullptr},
                {L"-3", nullptr},
                {L"", nullptr},
                {L"4294967296", nullptr}};
    Session s;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "tag \"" << std::wstring(row.tag) << "\"");
        s.ClearCalls();
        CGenericSetEventImpl event(1005001, 1, row.tag, L"v", true, false);
        EXPECT_TRUE(s.Controller().DispatchEvent(event));  // handled in every case
        Calls dtm = s.DtmCalls();
        // The log is not empty even when nothing was written, because the refresh follows; the
        // first call's text tells the cases apart.
        bool wrote = !dtm.empty() && dtm.front().find(L"SetEngineeringValue") != std::wstring::npos;
        if (row.written) {
            EXPECT_EQ(row.written, dtm.front());
        } else {
            EXPECT_FALSE(wrote);
        }
        EXPECT_FALSE(event.HasMessage());
        // The active view is refreshed after every handled event.
        EXPECT_TRUE(Has(dtm, L"IParameterAccess::GetViewDataForControls(1,<ListOfControls/>)"));
    }
}

TEST(SessionEditTest, EachEventKindReachesItsHandler)
{
    Session s;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    CChoice picked(L"Two", L"2", 0);
    // The events are made by functions so that each row gets a fresh one after the logs were
    // cleared. An event carries its result, so one used before would not start clean.
    struct Row {
        const char* name;
        std::function<std::unique_ptr<CUIEventBase>()> make;
        const wchar_t* firstCall;  // the DTM's first call; null: none before the refresh
        bool refreshes;
    } rows[] = {
        {"text", [] { return std::make_unique<CTextDataSetEventImpl>(1005001, 1, L"5", L"t", true, false); },
         L"IParameterAccess::SetEngineeringValue(1,5,t)", true},
        {"text not valid", [] { return std::make_unique<CTextDataSetEventImpl>(1005001, 1, L"5", L"t", false, false); },
         nullptr, true},
        {"generic", [] { return std::make_unique<CGenericSetEventImpl>(1005001, 1, L"6", L"g", true, false); },
         L"IParameterAccess::SetEngineeringValue(1,6,g)", true},
        {"bit enumeration", [] { return std::make_unique<CBitEnumSetEventImpl>(1005001, 1, L"7", 4294967295UL, true, false); },
         L"IParameterAccess::SetEngineeringValue(1,7,4294967295)", true},
        {"combo box", [&] { return std::make_unique<CComboBoxSetEventImpl>(1005001, 1, 1, L"8", picked, false); },
         L"IParameterAccess::SetEngineeringValue(1,8,2)", true},
        {"combo box, empty choice", [] { return std::make_unique<CComboBoxSetEventImpl>(1005001, 1, -1, L"8", CChoice(), false); },
         nullptr, true},
        {"option", [&] { return std::make_unique<COptionSetEventImpl>(1005001, 1, L"9", picked, false); },
         L"IParameterAccess::SetEngineeringValue(1,9,2)", true},
        {"print", [] { return std::make_unique<CActionEventImpl>(11); },
         L"IDTMBaseServices::SetItem(PrintRequest,22:2)", true},
        // A request for a built view: handled, nothing refreshed.
        {"view request", [] { return std::make_unique<CViewRequestEventImpl>(1005001); }, nullptr, false},
        // Not handled by the edit model: no refresh.
        {"status area", [] { return std::make_unique<CStatusAreaEventImpl>(6); }, nullptr, false},
        {"view changing", [] { return std::make_unique<CViewChangingEventImpl>(1, 2); }, nullptr, false},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        s.ClearCalls();
        auto event = row.make();
        s.Controller().DispatchEvent(*event);
        Calls dtm = s.DtmCalls();
        if (row.firstCall) {
            ASSERT_FALSE(dtm.empty());
            // In the bit enumeration row all 32 bits are set: the number has to go out as
            // 4294967295, since a signed conversion would write -1.
            EXPECT_EQ(row.firstCall, dtm.front());
        }
        // Checked both ways: a refresh that is missing fails, and so does one after an event that
        // the edit model does not handle.
        EXPECT_EQ(row.refreshes, Has(dtm, L"IParameterAccess::GetViewDataForControls(1,<ListOfControls/>)"));
        if (!row.firstCall && !row.refreshes) {
            EXPECT_TRUE(dtm.empty());
        }
    }
    CActionEventImpl print(11);
    s.Controller().DispatchEvent(print);
    // The handler writes back into the event: after the print request the state is 2.
    EXPECT_EQ(2, print.GetState());
}

TEST(SessionEditTest, AViewRequestForAnUnbuiltViewBuildsItFromTheDtm)
{
    Session s;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    s.ClearCalls();
    s.Controller().ActivateView(1005002);
    EXPECT_EQ(1005002, s.Controller().GetActiveViewId());
    Calls dtm = s.DtmCalls();
    ASSERT_FALSE(dtm.empty());
    EXPECT_EQ(L"IParameterAccess::GetViewLayoutDescription(KavorOffline.UICtrl,1,1005002)", dtm.front());
    // One request is enough. The view becomes active only after its layout has been fetched and
    // built, and that does not ask a second time.
    EXPECT_EQ(1u, CountOf(dtm, dtm.front()));
    // Activating it again: no new request, deactivated and activated again.
    s.ClearCalls();
    s.Controller().ActivateView(1005002);
    EXPECT_FALSE(Has(s.DtmCalls(), L"IParameterAccess::GetViewLayoutDescription(KavorOffline.UICtrl,1,1005002)"));
    ASSERT_GE(s.builder.views->calls.size(), 2u);
    // Only the first two calls are compared, because the refresh of the view's data may add more
    // after them. Leaving comes before entering even when both are the same view.
    EXPECT_EQ((Calls{L"Deactivate(1005002)", L"Activate(1005002)"}),
              Calls(s.builder.views->calls.begin(), s.builder.views->calls.begin() + 2));
    // A view the DTM cannot supply: the shown view stays.
    s.Controller().ActivateView(4242);
    // The DTM has no layout for 4242. The request must leave neither the controller nor the
    // model's current and previous ids at a view that does not exist.
    EXPECT_EQ(1005002, s.Controller().GetActiveViewId());
    EXPECT_EQ(1005002, s.Model().CurrentViewId());
    EXPECT_EQ(1005002, s.Model().PreviousViewId());
}

// --- Notifications -------------------------------------------------------------------------------------------

// The fake method proxy records what it sees and consumes what an idle proxy consumes.
struct RecordingProxy : CMethodProxy {
    bool OnNotification(long code, const _bstr_t& text) override
    {
        seen.push_back(code);
        return CMethodProxy::OnNotification(code, text);
    }
    std::vector<long> seen;
};

// One row for each code and starting state. The check function gets the DTM calls made since the
// notification was sent, and forwards tells whether the tree has to compute its states anew.
struct NotificationRow {
    const char* name;
    long code;
    const wchar_t* text;
    bool busyBefore;
    std::function<void(Session&, const Calls& dtm)> check;
    bool forwards;  // ForwardNavigationRequest at the end
};

// Found by the test framework through the parameter's namespace. Without it a failing row would be
// printed as raw bytes, since the struct holds a function.
void PrintTo(const NotificationRow& row, std::ostream* out) { *out << row.name; }

// Being busy decides several rows: 130 and an unknown code are forwarded only when idle, while
// 1600 and 5000 are forwarded even when busy. 502 and 503 end the busy state themselves and then
// rebuild, the first the active view, the second the whole layout.
const NotificationRow kNotificationRows[] = {
    {"1 without languageChanged", 1, L"<DTMInfo userLevel='maintenance'/>", false,
     [](Session& s, const Calls& dtm) {
         EXPECT_FALSE(Has(dtm, kLayoutCall));
         EXPECT_EQ(_bstr_t(L"maintenance"), s.Controller().GetUserLevel());
     },
     true},
    {"1 with languageChanged", 1, L"<DTMInfo languageChanged='1'/>", false,
     [](Session& s, const Calls& dtm) {
         // With languageChanged the layout is read once more and the buttons are made again,
         // because their labels are set from the texts. Row 1 without it just takes over the user
         // level.
         EXPECT_EQ(1u, CountOf(dtm, kLayoutCall));
         // The buttons were made again, with the labels of the new language.
         EXPECT_NE(s.okBefore, s.control->ActionArea().GetActionButton(100));
         wchar_t label[64] = {};
         ::GetWindowTextW(s.control->ActionArea().GetActionButton(300), label, 64);
         EXPECT_STREQ(L"##BUTTON_LABEL_APPLY", label);
     },
     true},
    {"120", 120, L"", false,
     [](Session&, const Calls& dtm) {
         // 120 concerns one view: its layout is fetched again while the whole layout is left
         // alone.
         EXPECT_TRUE(Has(dtm, L"IParameterAccess::GetViewLayoutDescription(KavorOffline.UICtrl,1,1005001)"));
         EXPECT_FALSE(Has(dtm, kLayoutCall));
     },
     true},
    {"130 idle", 130, L"", false, [](Session&, const Calls& dtm) { EXPECT_EQ(1u, CountOf(dtm, kLayoutCall)); },
     true},
    {"130 busy", 130, L"", true, [](Session&, const Calls& dtm) { EXPECT_FALSE(Has(dtm, kLayoutCall)); }, false},
    {"131", 131, L"<UILayoutDescription/>", false, [](Session&, const Calls&) {}, true},
    {"500", 500, L"", false,
     [](Session& s, const Calls&) {
         // While busy, Cancel and print are disabled along with OK and Apply, so no action can be
         // started from the buttons.
         EXPECT_TRUE(s.Model().IsBusy());
         for (long id : {100L, 200L, 300L})
             EXPECT_FALSE(::IsWindowEnabled(s.control->ActionArea().GetActionButton(id)));
         EXPECT_FALSE(s.ToolbarButtonEnabled(11));
     },
     false},
    {"501", 501, L"", false, [](Session& s, const Calls&) { EXPECT_TRUE(s.Model().IsBusy()); }, false},
    {"502", 502, L"", true,
     [](Session& s, const Calls& dtm) {
         EXPECT_FALSE(s.Model().IsBusy());
         // The old view object must be deleted and a new one built under the same id; keeping it
         // would leave the controls from before the busy time.
         EXPECT_TRUE(Has(s.builder.views->calls, L"deleted(1005001)"));
         EXPECT_TRUE(Has(dtm, L"IParameterAccess::GetViewLayoutDescription(KavorOffline.UICtrl,1,1005001)"));
         EXPECT_EQ(1005001, s.Controller().GetActiveViewId());
         EXPECT_FALSE(Has(dtm, kLayoutCall));
     },
     true},
    {"503", 503, L"Success", true,
     [](Session& s, const Calls& dtm) {
         EXPECT_FALSE(s.Model().IsBusy());
         EXPECT_EQ(1u, CountOf(dtm, kLayoutCall));
     },
     true},
    {"1600", 1600, L"", true, [](Session&, const Calls& dtm) { EXPECT_TRUE(dtm.empty()); }, true},
    {"1601", 1601, L"", false, [](Session&, const Calls& dtm) { EXPECT_TRUE(dtm.empty()); }, true},
    {"5000", 5000, L"<MethodPage/>", true, [](Session&, const Calls& dtm) { EXPECT_TRUE(dtm.empty()); }, true},
    {"5001", 5001, L"", false, [](Session&, const Calls& dtm) { EXPECT_TRUE(dtm.empty()); }, true},
    {"unknown", 4711, L"", false, [](Session&, const Calls& dtm) { EXPECT_TRUE(dtm.empty()); }, true},
    {"unknown while busy", 4711, L"", true, [](Session&, const Calls&) {}, false},
};

// Each row builds a whole session, and is a test of its own with the watchdog's whole limit for that.
class SessionNotificationTest : public ::testing::TestWithParam<NotificationRow> {};

TEST_P(SessionNotificationTest, EachCodeReachesItsReceivers)
{
    const NotificationRow& row = GetParam();
    Session s;
    RecordingProxy proxy;
    s.Model().SetMethodProxy(&proxy);
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    if (row.busyBefore) {
        // The busy state is made by a real 500 and not by a setter, so the control is locked just
        // as in use.
        ASSERT_EQ(S_OK, s.Notify(500));
    }
    s.ClearCalls();
    s.okBefore = s.control->ActionArea().GetActionButton(100);
    // Forgets the codes seen up to here, among them the 500 above, so that the comparison below
    // proves that the proxy got this code once.
    proxy.seen.clear();
    // The tree computes the views' states: a forwarded navigation request shows as the root's state.
    s.Tree().SetStateIconMode(2);
    s.builder.views->summarizedState = 2;
    EXPECT_EQ(S_OK, s.Notify(row.code, row.text));
    EXPECT_EQ(std::vector<long>{row.code}, proxy.seen);
    row.check(s, s.DtmCalls());
    // The views answer 2, and in mode 2 that number reaches the root only through a forwarded
    // request. Rows that must not forward therefore have to leave another state there.
    EXPECT_EQ(row.forwards, s.RootState() == 2);
    // Every notification reaches the active view.
    EXPECT_FALSE(s.builder.views->notices.empty());
    EXPECT_FALSE(CDrawingSuspension::Active());
    // The proxy is declared after the session and is destroyed before it, so the model must let go
    // of it here.
    s.Model().SetMethodProxy(nullptr);
}

// Test names may hold only letters, digits and underscores; RowTestName makes such a name from a
// row's text with its blanks.
INSTANTIATE_TEST_SUITE_P(EveryCode, SessionNotificationTest, ::testing::ValuesIn(kNotificationRows),
                         [](const ::testing::TestParamInfo<NotificationRow>& info) { return testkit::RowTestName(info.param.name); });

// --- Closing -------------------------------------------------------------------------------------------------

// A method that runs for as long as the test needs it.
struct RunningMethod : CMethodProxy {
    int GetState() override { return kRunning; }
};

// answer is the number that the scripted AskUser returns, and sessionFailure is the result given
// to both apply and discard. sent is the exact list in order, so a call too many fails a row as
// well.
struct QueryCloseRow {
    const char* name;
    unsigned long state;
    long answer;
    bool methodRuns;
    bool cancelFirst;
    bool withUserInteraction;
    HRESULT sessionFailure;  // for apply and discard
    bool closes;
    Calls sent;  // the DTM's calls of QueryClose
};

void PrintTo(const QueryCloseRow& row, std::ostream* out) { *out << row.name; }

// A running method is checked first and refuses outright. After Cancel there is no question.
// Otherwise state 3 offers apply (6), discard (7) or stay (5), state 7 offers discard (1) or stay
// (5), and states 0 and 4 discard unasked. A failing apply or discard keeps the control open with
// a message.
const QueryCloseRow kQueryCloseRows[] = {
    {"method running", 3, 6, true, false, true, S_OK, false,
     {L"IUserInteraction::ShowMessage(1,##OFFLINEUI_MSGBOX_TITLE,##OFFLINEUI_CANNOT_CLOSE_UI)"}},
    {"after Cancel", 3, 6, false, true, true, S_OK, true, {kDiscard}},
    {"after Cancel, the discard failing", 3, 6, false, true, true, E_FAIL, false,
     {kDiscard, L"IUserInteraction::ShowMessage(1,##OFFLINEUI_MSGBOX_TITLE,##OFFLINEUI_CANNOT_CLOSE_UI)"}},
    {"state 7, answer 5", 7, 5, false, false, true, S_OK, false,
     {L"IUserInteraction::AskUser(2,##OFFLINEUI_MSGBOX_TITLE,##OFFLINE_UI_CLOSE_WITH_INVALID_AND_VALID_MODIFICATIONS,2,4)"}},
    {"state 7, answer 1", 7, 1, false, false, true, S_OK, true,
     {L"IUserInteraction::AskUser(2,##OFFLINEUI_MSGBOX_TITLE,##OFFLINE_UI_CLOSE_WITH_INVALID_AND_VALID_MODIFICATIONS,2,4)",
      kDiscard}},
    {"state 3, answer 6", 3, 6, false, false, true, S_OK, true,
     {L"IUserInteraction::AskUser(2,##OFFLINEUI_MSGBOX_TITLE,##OFFLINE_UI_CLOSE_WITH_VALID_MODIFICATIONS,5,6)", kApply}},
    {"state 3, answer 7", 3, 7, false, false, true, S_OK, true,
     {L"IUserInteraction::AskUser(2,##OFFLINEUI_MSGBOX_TITLE,##OFFLINE_UI_CLOSE_WITH_VALID_MODIFICATIONS,5,6)", kDiscard}},
    {"state 3, answer 5", 3, 5, false, false, true, S_OK, false,
     {L"IUserInteraction::AskUser(2,##OFFLINEUI_MSGBOX_TITLE,##OFFLINE_UI_CLOSE_WITH_VALID_MODIFICATIONS,5,6)"}},
    {"state 3, the apply failing", 3, 6, false, false, true, E_FAIL, false,
     {L"IUserInteraction::AskUser(2,##OFFLINEUI_MSGBOX_TITLE,##OFFLINE_UI_CLOSE_WITH_VALID_MODIFICATIONS,5,6)", kApply,
      L"IUserInteraction::ShowMessage(1,##OFFLINEUI_MSGBOX_TITLE,##OFFLINEUI_CANNOT_APPLY_DATA)"}},
    {"state 0", 0, 6, false, false, true, S_OK, true, {kDiscard}},
    {"state 4", 4, 6, false, false, true, S_OK, true, {kDiscard}},
    {"state 0, the discard failing", 0, 6, false, false, true, E_FAIL, false,
     {kDiscard, L"IUserInteraction::ShowMessage(1,##OFFLINEUI_MSGBOX_TITLE,##OFFLINEUI_CANNOT_CLOSE_UI)"}},
};

// Each row builds a whole session, and is a test of its own with the watchdog's whole limit for that.
class SessionQueryCloseTest : public ::testing::TestWithParam<QueryCloseRow> {};

TEST_P(SessionQueryCloseTest, AsksAndActsByTheOverallState)
{
    const QueryCloseRow& row = GetParam();
    Session s;
    RunningMethod running;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    if (row.cancelFirst) s.Click(200);
    // Set after Init, because a method that runs from the beginning would lock the control during
    // its start.
    if (row.methodRuns) s.Model().SetMethodProxy(&running);
    s.SetOverallState(row.state);
    s.dtm->Script().askAnswer = row.answer;
    // Index 2 is the apply, index 3 the discard. Both get the same result, since a row comes to at
    // most one of them.
    s.dtm->Script().sessionResults[2] = row.sessionFailure;
    s.dtm->Script().sessionResults[3] = row.sessionFailure;
    s.ClearCalls();
    ::EnableWindow(s.control->ActionArea().GetActionButton(200), FALSE);
    EXPECT_EQ(row.closes, s.Model().QueryClose());
    EXPECT_EQ(row.sent, s.DtmCalls());
    // Cancel was disabled before the call. It is enabled again when the user chose to stay (5), so
    // that they can go on; a failure or a running method also keeps the control open but leaves
    // the button as it was.
    const bool staysByAnswer = !row.closes && row.answer == 5 && !row.methodRuns;
    EXPECT_EQ(staysByAnswer, ::IsWindowEnabled(s.control->ActionArea().GetActionButton(200)) != FALSE);
    s.Model().SetMethodProxy(nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryState, SessionQueryCloseTest, ::testing::ValuesIn(kQueryCloseRows),
                         [](const ::testing::TestParamInfo<QueryCloseRow>& info) { return testkit::RowTestName(info.param.name); });

TEST(SessionCloseTest, CancelSendsNoDiscardAndTheReleaseDiscardsWithoutAsking)
{
    Session s;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    s.SetOverallState(3);
    s.ClearCalls();
    s.Click(200);
    Calls dtm = s.DtmCalls();
    ASSERT_FALSE(dtm.empty());
    EXPECT_EQ(kClose, dtm.front());
    for (const auto& call : dtm) EXPECT_EQ(std::wstring::npos, call.find(L"ManageEditSession")) << call;
    // This flag lets the release skip the question that state 3 would otherwise bring up.
    EXPECT_TRUE(s.Model().IsCancelRequested());
    s.ClearCalls();
    EXPECT_EQ(VARIANT_TRUE, s.PrepareToRelease());
    // The discard has to come before the end of the session, which it needs to be open.
    EXPECT_EQ((Calls{kDiscard, kEnd}), s.DtmCalls());
}

TEST(SessionCloseTest, AFailedApplyKeepsTheUserInterfaceOpenAndSaysSo)
{
    for (long button : {300L, 100L}) {
        SCOPED_TRACE(button == 300 ? "Apply" : "OK");
        // A new session for each button, so that a failure met by Apply leaves nothing behind for
        // OK.
        Session s;
        ASSERT_EQ(VARIANT_TRUE, s.Init());
        s.dtm->Script().sessionResults[2] = E_FAIL;
        s.ClearCalls();
        s.Click(button);
        Calls dtm = s.DtmCalls();
        ASSERT_GE(dtm.size(), 2u);
        EXPECT_EQ(kApply, dtm[0]);
        EXPECT_EQ(L"IUserInteraction::ShowMessage(1,##OFFLINEUI_MSGBOX_TITLE,##OFFLINEUI_CANNOT_APPLY_DATA)", dtm[1]);
        EXPECT_FALSE(Has(dtm, kClose));
        // No rebuild after a failed apply: reading the layout again would take away the entries
        // that the user still has to correct.
        EXPECT_FALSE(Has(dtm, kLayoutCall));
        // A working OK applies (its flag is false: nothing was pending) and asks to close.
        s.dtm->Script().sessionResults[2] = S_OK;
        s.ClearCalls();
        s.Click(100);
        dtm = s.DtmCalls();
        EXPECT_EQ(kApply, dtm.front());
        EXPECT_TRUE(Has(dtm, kClose));
    }
}

TEST(SessionCloseTest, OkAndApplyWhileAMethodRunsSayWhyAndChangeNothing)
{
    struct MethodRuns : CMethodProxy {
        int GetState() override { return kRunning; }
        // Counts the calls and reports success, so that the test can see the end of the session
        // abort the method once.
        VARIANT_BOOL AbortMethod() override
        {
            ++aborted;
            return VARIANT_TRUE;
        }
        int aborted = 0;
    } running;
    Session s;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    s.Model().SetMethodProxy(&running);
    s.ClearCalls();
    s.Click(100);
    s.Click(300);
    Calls dtm = s.DtmCalls();
    ASSERT_GE(dtm.size(), 2u);
    // The two buttons have their own messages: OK, pressed first, says that it can neither apply
    // nor close, Apply that it cannot apply.
    EXPECT_EQ(L"IUserInteraction::ShowMessage(1,##OFFLINEUI_MSGBOX_TITLE,##OFFLINEUI_CANNOT_APPLY_CLOSE_UI)", dtm[0]);
    EXPECT_FALSE(Has(dtm, kApply));
    EXPECT_TRUE(Has(dtm, L"IUserInteraction::ShowMessage(1,##OFFLINEUI_MSGBOX_TITLE,##OFFLINEUI_CANNOT_APPLY_DATA)"));
    // Called while the method is still set; after the pointer is taken out below there would be
    // nothing to abort.
    s.Model().EndSession();
    EXPECT_EQ(1, running.aborted);
    s.Model().SetMethodProxy(nullptr);
}

// --- Indicators and permission -------------------------------------------------------------------------------

TEST(SessionIndicatorTest, ValueQualityButtonsAndEditPermission)
{
    Session s;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    struct Quality {
        int summarized;
        long shown;
    } qualities[] = {{3, 2}, {4, 1}, {5, 0}, {0, 3}, {7, 3}, {2, 3}};
    // Summarized states 3, 4 and 5 become qualities 2, 1 and 0, and the others tried here give 3,
    // which shows no icon. For example 4 becomes 1 and so icon 30.
    for (const auto& q : qualities) {
        s.builder.views->summarizedState = q.summarized;
        s.Model().UpdateStatusIndicators(1005001);
        const int icons[] = {29, 30, 31, 0};  // the quality table's icons; 3 shows none
        EXPECT_EQ(icons[q.shown], s.control->StatusArea().PaneIcon(4)) << "summarized " << q.summarized;
    }
    struct Buttons {
        unsigned long overall;
        const wchar_t* level;
        bool busy;
        bool enabled;
    } buttons[] = {{3, L"maintenance", false, true}, {7, L"maintenance", false, false},
                   {0, L"maintenance", false, false}, {3, L"observer", false, false}, {3, L"maintenance", true, false}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(testing::Message() << b.overall << " " << std::wstring(b.level) << (b.busy ? " busy" : ""));
        s.SetOverallState(b.overall);
        s.Model().SetUserLevel(b.level);
        if (b.busy) s.Notify(500);
        s.Model().UpdateStatusIndicators(1005001);
        // OK and Apply need three things at once: overall state 3, a level that may edit and a
        // control that is not busy. Each later row takes away one of them. Cancel depends on the
        // busy state alone.
        EXPECT_EQ(b.enabled, ::IsWindowEnabled(s.control->ActionArea().GetActionButton(100)) != FALSE);
        EXPECT_EQ(b.enabled, ::IsWindowEnabled(s.control->ActionArea().GetActionButton(300)) != FALSE);
        EXPECT_EQ(!b.busy, ::IsWindowEnabled(s.control->ActionArea().GetActionButton(200)) != FALSE);
        // Ends the busy state, so that the indicators of whatever follows do not suffer from the
        // lock of this row.
        if (b.busy) s.Notify(503);
    }
    struct Permission {
        const wchar_t* level;
        bool registered;
        bool allowed;
    } permissions[] = {{L"maintenance", true, true}, {L"observer", true, false}, {L"maintenance", false, false},
                       {L"", true, true}};
    // Editing needs both a level that allows it and a registered control. An empty level allows
    // it, so a DTM that names none does not lock the user out.
    for (const auto& p : permissions) {
        s.Controller().SetUserLevel(p.level);
        s.Controller().SetRegistered(p.registered);
        EXPECT_EQ(p.allowed, s.Controller().IsEditingAllowed()) << std::wstring(p.level) << " " << p.registered;
    }
}

// --- The view cache ------------------------------------------------------------------------------------------

struct ScriptedQuota : IHandleQuota {
    // Takes the place of a count of real handles, so that pressure can be switched on at a chosen
    // moment.
    bool NearlyExhausted() override { return exhausted; }
    bool exhausted = false;
};

// Activates views 2001, 2002, ... (the DTM knows their layouts) after the root view of the start.
void ActivateNewViews(Session& s, int count)
{
    for (int i = 1; i <= count; ++i) {
        long id = 2000 + i;
        // The layout is scripted just before the activation, which asks for it. Later ids are the
        // more recent ones: after a count of 5 the newest is 2005.
        s.dtm->Script().viewLayouts[id] = L"<UILayoutDescription><ApplicationArea><GenericView viewId='" +
                                          std::to_wstring(id) + L"'/></ApplicationArea></UILayoutDescription>";
        s.Controller().ActivateView(id);
    }
}

size_t BuiltViews(Session& s)
{
    size_t built = 0;
    for (auto& view : s.Controller().GetViews()) built += view.first == 0 ? 0 : 1;  // 0: the layout's placeholder
    return built;
}

TEST(SessionViewCacheTest, SixRecentViewsStayAndTheSeventhTrimsToFive)
{
    {
        SCOPED_TRACE("six distinct views");
        Session s;
        ScriptedQuota quota;
        s.Model().SetHandleQuota(&quota);
        ASSERT_EQ(VARIANT_TRUE, s.Init());
        // The root view of the start and five new ones make six, which is the most that stay
        // without handle pressure.
        ActivateNewViews(s, 5);
        EXPECT_EQ(6u, BuiltViews(s));
        EXPECT_EQ(6u, s.Model().RecentViews().size());
        // Under handle pressure the five most recent stay.
        quota.exhausted = true;
        // 2003 moves to the front, giving 2003, 2005, 2004, 2002, 2001 and the root view. With the
        // quota exhausted the list is cut to five, so the root view at its end goes.
        s.Controller().ActivateView(2003);
        EXPECT_EQ(5u, BuiltViews(s));
        EXPECT_EQ(nullptr, s.Controller().FindView(1005001));
        s.Model().SetHandleQuota(nullptr);
    }
    {
        SCOPED_TRACE("seven distinct views");
        Session s;
        ScriptedQuota quota;
        s.Model().SetHandleQuota(&quota);
        ASSERT_EQ(VARIANT_TRUE, s.Init());
        ActivateNewViews(s, 6);
        EXPECT_EQ(5u, BuiltViews(s));
        // The seventh view exceeds six and trims the list to five, not to six: the root view and
        // 2001 both go. The quota reports no pressure here, so the number alone causes it.
        EXPECT_EQ((std::deque<long>{2006, 2005, 2004, 2003, 2002}), s.Model().RecentViews());
        EXPECT_EQ(nullptr, s.Controller().FindView(2001));
        EXPECT_EQ(nullptr, s.Controller().FindView(1005001));
        // A trimmed view is built again from the DTM when it is shown again.
        s.ClearCalls();
        s.Controller().ActivateView(2001);
        // A trimmed view is gone for good, so showing it costs a new layout request; nothing of
        // the old object is used again.
        EXPECT_TRUE(Has(s.DtmCalls(), L"IParameterAccess::GetViewLayoutDescription(KavorOffline.UICtrl,1,2001)"));
        EXPECT_EQ(2001, s.Controller().GetActiveViewId());
        s.Model().SetHandleQuota(nullptr);
    }
}

TEST(SessionViewCacheTest, TheShownViewStaysWhenItsPagesFillTheRecentViews)
{
    Session s;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    ActivateNewViews(s, 1);
    IApplicationView* container = s.Controller().FindView(2001);
    ASSERT_NE(nullptr, container);
    // A tabbed view's pages tell their activation with their own ids while the container is the shown view.
    for (long page = 3001; page <= 3006; ++page) {
        // Six page ids are as many as the recent views hold. Counted like views, they would push
        // 2001 to the end of the list and out, although it is the one on the screen.
        CViewActivatedEventImpl activated(page);
        s.Controller().DispatchEvent(activated);
    }
    EXPECT_EQ(container, s.Controller().FindView(2001));
    EXPECT_TRUE(::IsWindowVisible(container->GetWindowHandle()));
    EXPECT_EQ(2001, s.Controller().GetActiveViewId());
    const auto& recent = s.Model().RecentViews();
    EXPECT_NE(recent.end(), std::find(recent.begin(), recent.end(), 2001L));
    // Eight ids were activated (the root view, 2001 and six pages), and six remain with 2001 among
    // them.
    EXPECT_EQ(6u, recent.size());
}

// --- Rebuilding ----------------------------------------------------------------------------------------------

TEST(SessionReloadTest, AFailingStepEndsTheRebuildWithDrawingResumed)
{
    // The rows fail at three places: before the layout is asked for, between the layout and the
    // view states, and after both. The two flags tell how far a rebuild has to come.
    struct Row {
        const char* name;
        std::function<void(Session&)> script;
        bool layoutAsked;
        bool statesAsked;
    } rows[] = {
        {"GetItem failing", [](Session& s) { s.dtm->Script().itemResult = E_FAIL; }, false, false},
        {"the layout not parsing", [](Session& s) { s.dtm->Script().layout = L"<UILayoutDescription><Nav"; }, true,
         false},
        {"a bad view id", [](Session& s) {
             s.dtm->Script().layout = L"<UILayoutDescription><NavigationArea><Entry assignedApplicationViewId='x1' tag='RootItem'/></NavigationArea></UILayoutDescription>";
         },
         true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Session s;
        ASSERT_EQ(VARIANT_TRUE, s.Init());
        row.script(s);
        s.ClearCalls();
        // A complete rebuild expands the entries. Collapsing them first makes a root that is still
        // collapsed the sign that the rebuild stopped early.
        s.Tree().CollapseAll();
        // Called without a guard: the error of the failing step has to end inside ReloadLayout,
        // since one that came out would fail the test here.
        s.Model().ReloadLayout();
        Calls dtm = s.DtmCalls();
        EXPECT_EQ(row.layoutAsked, Has(dtm, kLayoutCall));
        EXPECT_EQ(row.statesAsked, Has(dtm, L"IDTMBaseServices::GetItem(OfflineUIIcons)"));
        EXPECT_FALSE(s.RootExpanded());
        EXPECT_FALSE(CDrawingSuspension::Active());
        EXPECT_FALSE(s.Controller().IsBusy());
    }
}

TEST(SessionReloadTest, DrawingSuspensionsNestAndOnlyTheOutermostLocks)
{
    bench::ControlHost host;
    ASSERT_EQ(S_OK, host.Create(kProgId, 200, 100));
    HWND window = host.ControlWindow();
    {
        CDrawingSuspension outer(window);
        EXPECT_TRUE(CDrawingSuspension::Active());
        {
            CDrawingSuspension inner(window);
            EXPECT_TRUE(CDrawingSuspension::Active());
        }
        // The inner end left the lock alone: a second lock of the same window is refused now.
        EXPECT_TRUE(CDrawingSuspension::Active());
        EXPECT_FALSE(::LockWindowUpdate(window));
    }
    EXPECT_FALSE(CDrawingSuspension::Active());
    // The test takes the lock itself to prove that it was free again. Only one window can be
    // locked at a time, so the next line has to give it back.
    EXPECT_TRUE(::LockWindowUpdate(window));
    ::LockWindowUpdate(nullptr);
}

// --- Mended faults -------------------------------------------------------------------------------------------

TEST(SessionFaultTest, ANestedDispatchUnderAPumpingDtmCallKeepsTheControlBusy)
{
    Session s;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    // Apply -> ReloadLayout -> ActivateView dispatches a view-activated event inside the action; afterwards the
    // view's layout is fetched again, and the DTM pumps while a 130 comes from its thread.
    // The first layout request is the view request of the activation, the second RebuildView's, after the nested
    // dispatch ended.
    bool sent = false;
    int requests = 0;
    size_t waitingInside = 0;
    bool busyInside = false;
    s.dtm->Script().duringCall = [&](const std::wstring& call) {
        // The order of the conditions matters: requests counts matching calls only. The first
        // makes it 1 and returns, the second makes it 2 and goes on, and sent keeps a later one
        // from sending again.
        if (sent || call.find(L"GetViewLayoutDescription") == std::wstring::npos || ++requests < 2) return;
        sent = true;
        // The notification comes from another thread, and waiting for its handle holds the DTM's
        // call open until it has been delivered. It thus arrives in the middle of the rebuild.
        HANDLE done = s.dtm->SendNotifications({{130, _variant_t(L"")}}, nullptr);
        EXPECT_TRUE(testkit::WaitForHandle(done, "the 130 from the DTM's thread"));
        ::CloseHandle(done);
        busyInside = s.Controller().IsBusy();
        waitingInside = s.control->QueuedNotifications();
    };
    s.ClearCalls();
    s.Click(300);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(busyInside);
    // The 130 has to wait in the queue. Had the end of the nested dispatch cleared the busy state,
    // it would start a second rebuild inside the first.
    EXPECT_EQ(1u, waitingInside);
    // The Apply's own rebuild, then the 130's once the action is over.
    EXPECT_EQ(1u, CountOf(s.DtmCalls(), kLayoutCall));
    // The queue is emptied through the message loop: the second layout request comes from the
    // waiting 130.
    s.host.DispatchMessages();
    EXPECT_EQ(2u, CountOf(s.DtmCalls(), kLayoutCall));
    EXPECT_EQ(0u, s.control->QueuedNotifications());
}

LRESULT CALLBACK ViewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A window procedure is a plain function without room for captured state, so the callback and the
// original procedure are kept in globals.
std::function<void(HWND)> g_viewMessage;
WNDPROC g_staticProc = nullptr;

LRESULT CALLBACK ViewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_APP lies in the range free for a program's own use, so it cannot collide with a message
    // of the system. With it the callback runs inside the view window's own message.
    if (message == WM_APP && g_viewMessage) {
        g_viewMessage(hwnd);
        return 0;
    }
    return ::CallWindowProcW(g_staticProc, hwnd, message, wParam, lParam);
}

TEST(SessionFaultTest, AViewTakenOutInsideItsOwnWindowsMessageOutlivesTheMessage)
{
    Session s;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    IApplicationView* view = s.Controller().FindView(1005001);
    ASSERT_NE(nullptr, view);
    HWND window = view->GetWindowHandle();
    g_staticProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ViewWindowProc)));
    // Both start at the failing value, so a message that did not arrive cannot pass for a success.
    bool aliveAfterDispatch = false;
    bool deletedInside = true;
    // An Apply raised in the view: the reload takes every view out while the view's message runs.
    g_viewMessage = [&](HWND hwnd) {
        // Apply leads to a reload, and that removes all views, this one included. Its window and
        // object must outlast the call, because the message handling returns into them.
        CActionEventImpl apply(300);
        s.Controller().DispatchEvent(apply);
        aliveAfterDispatch = ::IsWindow(hwnd) != FALSE;
        deletedInside = Has(s.builder.views->calls, L"deleted(1005001)");
    };
    s.ClearCalls();
    ::SendMessageW(window, WM_APP, 0, 0);
    // The callback refers to locals of this test and has to be cleared before they go out of
    // scope.
    g_viewMessage = nullptr;
    EXPECT_TRUE(aliveAfterDispatch);
    EXPECT_FALSE(deletedInside);
    EXPECT_EQ(1u, CountOf(s.DtmCalls(), kLayoutCall));
    // The old window still exists but is hidden at once, so the user does not see two views while
    // it waits for its deletion.
    EXPECT_FALSE(::IsWindowVisible(window));
    s.host.DispatchMessages();
    // The rebuilt layout's views are in the map; the old object was deleted once the message was over.
    EXPECT_TRUE(Has(s.builder.views->calls, L"deleted(1005001)"));
    EXPECT_NE(view, s.Controller().FindView(1005001));
    EXPECT_EQ(0u, s.Controller().RetiredViews());
    EXPECT_TRUE(::IsWindowVisible(s.Controller().FindView(1005001)->GetWindowHandle()));
}

class CRecordingDialog : public ICustomDialog {
public:
    // The log belongs to the test and not to the dialog, since the dialog is handed over to the
    // controller with a plain new.
    explicit CRecordingDialog(std::vector<long>* log) : log_(log) {}
    HWND GetWindow() override { return nullptr; }
    bool IsActive() override { return false; }
    LRESULT Show() override { return 0; }
    void Hide() override {}
    void Unused5() override {}
    void UpdateUI(long code, const _bstr_t&) override { log_->push_back(code); }
    void AttachToView(IApplicationView*) override {}
    void SetHostWindow(void*) override {}

private:
    std::vector<long>* log_;
};

TEST(SessionFaultTest, AFailingReceiverKeepsTheNotificationFromNoOther)
{
    Session s;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    auto failing = std::make_shared<FakeViewLog>();
    failing->failUpdates = true;
    auto later = std::make_shared<FakeViewLog>();
    std::vector<long> dialogLog;
    // Without this flag only the active view would get the notification, and neither of the two
    // added views is active.
    s.Controller().SetUpdateAllViews(true);
    s.Controller().AddView(1, new CFakeView(1, failing));
    s.Controller().AddView(2, new CFakeView(2, later));
    s.Controller().AddCustomDialog(1, new CRecordingDialog(&dialogLog));
    // The error is held back until all have been served: the second view and the dialog have their
    // notice, and the caller still gets E_FAIL.
    EXPECT_EQ(E_FAIL, s.Notify(4711, L"x"));
    EXPECT_EQ(1u, failing->notices.size());
    EXPECT_EQ(1u, later->notices.size());
    EXPECT_EQ(std::vector<long>{4711}, dialogLog);
    s.Controller().SetUpdateAllViews(false);
}

// --- The controller on its own ------------------------------------------------------------------------------

TEST(SessionFaultTest, AViewThatCannotBeBuiltFromTheTreeLeavesThePreviousViewShown)
{
    Session s;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    ASSERT_EQ(1005001, s.Controller().GetActiveViewId());
    HWND shown = s.Controller().FindView(1005001)->GetWindowHandle();
    // From here on the builder throws for a text without Entry ids, which is what a single view's
    // layout is.
    s.builder.failViewLayouts = true;
    // The user clicks the "Sensor" entry, whose view is not built yet and fails to build.
    HWND tree = s.Tree().GetTree();
    s.Controller().SetNavigationAreaHidden(false);
    s.host.DispatchMessages();
    HTREEITEM sensor = s.Tree().FindItem(1005002);
    ASSERT_TRUE(sensor);
    RECT rect{};
    std::memcpy(&rect, &sensor, sizeof(sensor));  // the item goes in, its rectangle comes out
    ASSERT_TRUE(::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)));
    // The rectangle asked for is that of the text alone, so 3 pixels from its left edge the click
    // lands on the label and selects the entry.
    const LPARAM at = MAKELPARAM(rect.left + 3, (rect.top + rect.bottom) / 2);
    ::PostMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(tree, WM_LBUTTONUP, 0, at);
    s.host.DispatchMessages();
    // The request was sent, so the failure came from building the view and not from a click that
    // missed.
    EXPECT_TRUE(Has(s.DtmCalls(), L"IParameterAccess::GetViewLayoutDescription(KavorOffline.UICtrl,1,1005002)"));
    EXPECT_EQ(nullptr, s.Controller().FindView(1005002));
    EXPECT_EQ(1005001, s.Controller().GetActiveViewId());
    EXPECT_TRUE(::IsWindowVisible(shown));
    EXPECT_FALSE(s.Controller().IsBusy());
}

TEST(SessionViewCacheTest, VisitingAllSixTabsOfTheShownContainerKeepsItShown)
{
    Session s;
    // The real parser builds the root entry's view: a tabbed container of six pages.
    s.Controller().SetLayoutBuilder(&CLayoutDescriptionBuilder::Standard());
    std::wstring tabbed = ReadFixture(L"views-tabbed.xml");
    const std::wstring id = L"viewId=\"500\"";
    // If the fixture no longer held this id, find would give npos and replace would throw, so the
    // test cannot go on with a wrong view.
    tabbed.replace(tabbed.find(id), id.size(), L"viewId=\"1005001\"");
    s.dtm->Script().viewLayouts[1005001] = tabbed;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    auto* container = dynamic_cast<CGenericTabbedApplicationView*>(s.Controller().FindView(1005001));
    ASSERT_TRUE(container);
    ASSERT_EQ(1005001, s.Controller().GetActiveViewId());
    HWND strip = container->TabControl().Handle();
    // Shown in the pane (the session's rebuild of the active view shows a container again, as a generic view).
    EXPECT_EQ(container->GetWindowHandle(), s.control->Splitter().GetPane(1));
    // All six pages are visited, then one again. Each tells its activation with its own id, which
    // would fill the recent views and push the container out.
    for (int tab : {1, 2, 3, 4, 5, 0, 3}) {
        RECT rect{};
        ASSERT_TRUE(::SendMessageW(strip, TCM_GETITEMRECT, tab, reinterpret_cast<LPARAM>(&rect)));
        const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        ::PostMessageW(strip, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(strip, WM_LBUTTONUP, 0, at);
        s.host.DispatchMessages();
        ASSERT_EQ(container, s.Controller().FindView(1005001)) << "tab " << tab;
        EXPECT_EQ(tab, container->TabControl().GetActivePage());
        EXPECT_TRUE(::IsWindowVisible(container->GetWindowHandle())) << "tab " << tab;
        EXPECT_TRUE(container->TabControl().GetCurrentPage()->IsActive());
        // The page's controls' data is asked for (the text is the document's XML, with its line end).
        const std::wstring asked = L"IParameterAccess::GetViewDataForControls(1,<ListOfControls id=\"" +
                                   std::to_wstring(501 + tab) + L"\"/>";
        // The pages' lists have the ids 501 and up in tab order, so tab 3 asks with 504. The
        // comparison takes the beginning of the call, since a line end follows in the text.
        Calls dtm = s.DtmCalls();
        EXPECT_TRUE(std::any_of(dtm.begin(), dtm.end(), [&](const std::wstring& call) { return call.find(asked) == 0; }))
            << "tab " << tab;
        s.ClearCalls();
    }
}

TEST(ControllerTest, WithoutItsPartsOrAfterReleaseAllTheControllerDoesNothing)
{
    CUIController controller;
    CActionEventImpl event(100);
    // The event comes back as not handled, so its raiser can tell that nothing was done. The calls
    // below must likewise put up with areas that were not set.
    EXPECT_FALSE(controller.DispatchEvent(event));  // no edit model: unhandled
    controller.HideActionArea(true);
    controller.HideToolbarArea(true);
    controller.HideStatusArea(true);
    controller.HideIdentificationArea(true);
    controller.SetNavigationAreaHidden(true);
    controller.ForwardNavigationRequest(1);
    controller.ActivateView(1);
    controller.LoadLayoutDescription(L"<UILayoutDescription/>");
    controller.UpdateUI(1, L"<DTMInfo userLevel='observer' isPrivateDialogEnabled='1'/>");
    // The level and the private dialog flag are read from the text by the controller itself, so
    // they change although no part is there to be told.
    EXPECT_EQ(_bstr_t(L"observer"), controller.GetUserLevel());
    EXPECT_TRUE(controller.IsPrivateDialogEnabled());
    EXPECT_EQ(nullptr, controller.GetActionArea());
    EXPECT_EQ(nullptr, controller.GetApplicationWindow());
    // -1 means that no view is active. 0 would not do, as it is the id of a view shown while a
    // method runs.
    EXPECT_EQ(-1, controller.GetActiveViewId());
    EXPECT_TRUE(controller.IsEditingAllowed());  // no edit model
    EXPECT_FALSE(controller.IsBusy());
    controller.ReleaseAll();
}

TEST(ControllerTest, UserLevelViewsAndTheActiveViewsNotifications)
{
    CUIController controller;
    auto first = std::make_shared<FakeViewLog>();
    auto second = std::make_shared<FakeViewLog>();
    EXPECT_TRUE(controller.AddView(1, new CFakeView(1, first)));
    EXPECT_TRUE(controller.AddView(2, new CFakeView(2, second)));
    // A second view for a taken id is refused and stays with the caller, so the test deletes it. A
    // view that was accepted belongs to the controller.
    CFakeView* duplicate = new CFakeView(2, second);
    EXPECT_FALSE(controller.AddView(2, duplicate));
    delete duplicate;
    // Deleting the duplicate wrote deleted(2) into the log it shares with the real second view; it
    // is removed so that it cannot be taken for that view's end.
    second->calls.clear();
    // The same user level twice refreshes the views once.
    controller.SetUserLevel(L"maintenance");
    controller.SetUserLevel(L"maintenance");
    // One entry for two calls: setting the level that is already there does nothing. The view is
    // told although it is not active.
    EXPECT_EQ(Calls{L"ApplyReadOnly(1)"}, first->calls);
    // Without the update-all-views flag only the active view hears a notification; no view is active yet.
    controller.UpdateUI(131, L"x");
    EXPECT_TRUE(first->notices.empty());
    controller.SetUpdateAllViews(true);
    controller.UpdateUI(131, L"x");
    EXPECT_EQ(1u, first->notices.size());
    EXPECT_EQ(1u, second->notices.size());
    controller.RemoveView(1);
    // With no dispatch running, RemoveView deletes the view at once. Inside one it would be put
    // aside until the window's message is over.
    EXPECT_EQ(L"deleted(1)", first->calls.back());
    EXPECT_EQ(nullptr, controller.FindView(1));
    controller.ReleaseAll();
    EXPECT_EQ(L"deleted(2)", second->calls.back());
    EXPECT_TRUE(controller.GetViews().empty());
}

TEST(ControllerTest, AnErrorOfTheHandlerReachesTheRaiserAndTheSpanEnds)
{
    CUIController controller;
    CScriptedEditModel model;
    model.onEvent = [](CUIEventBase&) { _com_issue_error(E_POINTER); };
    controller.SetEditModel(&model);
    int ends = 0;
    controller.SetDispatchEndHandler([&] { ++ends; });
    CActionEventImpl event(300);
    EXPECT_THROW(controller.DispatchEvent(event), _com_error);
    // The exception goes through to the raiser, but the busy state is still undone and the end
    // handler called once. Otherwise one failing action would lock the controller.
    EXPECT_FALSE(controller.IsBusy());
    EXPECT_EQ(1, ends);
    // A nested dispatch ends the span once, when the outer one is over.
    model.onEvent = [&](CUIEventBase& e) {
        // Only the outer kind starts another dispatch. The nested event comes back to this same
        // function, which would recurse without end if it did not look at the kind.
        if (e.GetKind() == kActionEvent) {
            CViewActivatedEventImpl nested(3);
            controller.DispatchEvent(nested);
            // The inner dispatch is over here, but the outer one is not, so the controller still
            // has to be busy.
            EXPECT_TRUE(controller.IsBusy());
        }
    };
    ends = 0;
    EXPECT_TRUE(controller.DispatchEvent(event));
    EXPECT_EQ(1, ends);
}

// --- The data types ------------------------------------------------------------------------------------------

TEST(ChoiceTest, TheCollectionSelectsComparesAndCopies)
{
    CChoiceCollection choices;
    // Add answers the index of the new entry. Two entries share tag 2 on purpose, and the last has
    // an empty tag.
    EXPECT_EQ(0, choices.Add(CChoice(L"One", L"1", 0)));
    EXPECT_EQ(1, choices.Add(CChoice(L"Two", L"2", 0)));
    EXPECT_EQ(2, choices.Add(CChoice(L"Other two", L"2", 0)));
    EXPECT_EQ(3, choices.Add(CChoice(L"None", L"", 0)));
    struct Row {
        const wchar_t* tag;
        int selected;
    } rows[] = {{L"1", 0}, {L"2", 1}, {L"", 3}, {L"3", -1}, {L"1 ", -1}, {L"TWO", -1}};
    for (const auto& row : rows) {
        // The first entry with exactly this tag wins: 2 gives index 1 and not 2, and the empty tag
        // finds entry 3. There is no trimming and no search in captions. A tag that is not found
        // clears the selection to -1.
        EXPECT_EQ(row.selected, choices.SelectByTag(row.tag)) << std::wstring(row.tag);
        EXPECT_EQ(row.selected, choices.GetSelectedIndex());
        EXPECT_EQ(row.selected < 0, choices.GetSelected().IsEmpty());
    }
    // There are four entries, so 4 is the first index past the end. Such an index gives an empty
    // choice instead of an error.
    for (int index : {-1, 4, 100}) EXPECT_TRUE(choices.At(index).IsEmpty());
    EXPECT_FALSE(choices.At(0).IsEmpty());
    EXPECT_TRUE(CChoice().IsEmpty());

    choices.SelectByTag(L"2");
    CChoiceCollection copy;
    copy.Assign(choices);
    EXPECT_TRUE(copy.Equals(choices));
    EXPECT_EQ(1, copy.GetSelectedIndex());
    CChoiceCollection renamed;
    renamed.Assign(choices);
    renamed.Clear();
    EXPECT_EQ(1, renamed.GetSelectedIndex());  // Clear keeps the selected index
    // The selected index is the same in both, so the difference comes from the missing entries.
    EXPECT_TRUE(renamed.Differs(choices));
    for (const auto& c : {CChoice(L"One", L"1", 0), CChoice(L"Two", L"2", 0), CChoice(L"Other two", L"2", 0),
                          CChoice(L"No choice", L"", 0)})
        renamed.Add(c);
    EXPECT_TRUE(renamed.Differs(choices));  // one caption differs
}

// --- Dialog keys across the areas --------------------------------------------------------------------------------

TEST(SessionDialogKeysTest, TabAndShiftTabCrossTheAreasLeaveTheTreeAndNeverLandInIt)
{
    Session s;
    // Set before Init, because the buttons are made together with a view's window and the root
    // view appears during the start.
    s.builder.views->tabStops = 2;
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    // Nothing changed: the tree's states are plain (the fixture's view states say modified), OK and Apply disabled.
    s.SetOverallState(0);
    s.Model().UpdateStatusIndicators(s.Controller().GetActiveViewId());
    s.PressTreeButton();
    ASSERT_FALSE(s.Controller().IsNavigationAreaHidden());
    HWND tree = s.control->NavigationArea().GetTree();
    HWND view = s.Controller().FindView(s.Controller().GetActiveViewId())->GetWindowHandle();
    // With two tab stops each view has buttons 1000 and 1001, its first and last stop.
    HWND viewFirst = ::GetDlgItem(view, 1000), viewLast = ::GetDlgItem(view, 1001);
    HWND cancel = s.control->ActionArea().GetActionButton(200);  // OK and Apply are disabled: nothing changed
    ASSERT_TRUE(viewFirst && viewLast && cancel);
    ASSERT_FALSE(::IsWindowEnabled(s.control->ActionArea().GetActionButton(100)));
    // Puts the focus on a window, lets the queue run so that the change of focus is complete,
    // presses Tab and answers where the focus went.
    auto from = [&](HWND start, bool shift) {
        ::SetFocus(start);
        s.host.DispatchMessages();
        s.host.PressKey(VK_TAB, shift);
        return ::GetFocus();
    };
    struct Row {
        const char* name;
        HWND start;
        bool shift;
        HWND lands;
    } rows[] = {
        // The tree has no tab stops inside: Tab leaves it as from a last stop, Shift+Tab as from a first.
        {"Tab out of the tree", tree, false, viewFirst},
        {"Shift+Tab out of the tree", tree, true, cancel},
        {"Tab inside the view", viewFirst, false, viewLast},
        {"Tab from the view's last stop", viewLast, false, cancel},
        // The action area's last stop wraps past the identification band and the tree to the view.
        {"Tab from the action area's last stop", cancel, false, viewFirst},
        {"Shift+Tab from the view's first stop", viewFirst, true, cancel},
        // OK and Apply are disabled: Cancel is the action area's first stop as well as its last.
        {"Shift+Tab from the action area's first usable stop", cancel, true, viewLast},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.lands, from(row.start, row.shift));
        // A Shift key left down by one row would turn the next row's Tab into Shift+Tab.
        EXPECT_FALSE(::GetKeyState(VK_SHIFT) & 0x8000);
    }
    // A disabled first stop gives way: Tab into the action area with OK enabled lands on OK, else on Cancel.
    ::EnableWindow(s.control->ActionArea().GetActionButton(100), TRUE);
    EXPECT_EQ(s.control->ActionArea().GetActionButton(100), from(viewLast, false));
}

// --- Device method pages -------------------------------------------------------------------------------------------

const wchar_t kPage[] =
    L"<UILayoutDescription><ApplicationArea><GenericView viewId=\"3\" label=\"Zero\">"
    L"<FdtTextControl controlId=\"1\" tag=\"zero_gas\"/><FdtButtonControl controlId=\"2\" tag=\"ok\" actionId=\"0\"/>"
    L"</GenericView></ApplicationArea><ControlData><Value tag=\"zero_gas\" value=\"\"/><Value tag=\"a'b\" value=\"\"/>"
    L"<Value tag=\"range\" value=\"\"/></ControlData><Response clicked=\"\"/></UILayoutDescription>";

struct MethodSession : Session {
    MethodSession()
    {
        // View 0 is what the control asks for as soon as a method is accepted. It has to be
        // scripted before a method is started, or there would be nothing to show while waiting.
        dtm->Script().viewLayouts[0] =
            L"<UILayoutDescription><ApplicationArea><GenericView viewId=\"0\"><FdtCaptionControl controlId=\"1\" "
            L"label=\"Please wait\"/></GenericView></ApplicationArea></UILayoutDescription>";
        EXPECT_EQ(VARIANT_TRUE, Init());
    }
    bool Dispatch(CUIEventBase& event) { return Controller().DispatchEvent(event); }
    void StartMethod(const wchar_t* name = L"zero")
    {
        // An action that carries a name starts the method of that name; the name goes to the DTM
        // as it is.
        CActionEventImpl start(4711, name);
        Dispatch(start);
    }
    std::wstring LastResponse() { return dtm->Script().methodResponses.empty() ? L"" : dtm->Script().methodResponses.back(); }
};

std::wstring AttributeOf(const std::wstring& xml, const wchar_t* xpath)
{
    // Three outcomes stay apart: no XML, no such attribute, and an attribute that is empty. The
    // last matters for clicked, which is empty as long as no button was pressed.
    IXMLDOMDocument2Ptr document = LoadXmlDocument(xml.c_str());
    if (!document) return L"(no document)";
    return static_cast<const wchar_t*>(SelectNodeValue(document, xpath, L"(none)"));
}

TEST(SessionMethodTest, AMethodLocksTheControlShowsItsPagesAnswersThemAndGivesEverythingBack)
{
    MethodSession s;
    CEditModel& model = s.Model();
    const long before = s.Controller().GetActiveViewId();
    ASSERT_NE(nullptr, s.Controller().FindView(before)) << before;
    HWND beforeWindow = s.Controller().FindView(before)->GetWindowHandle();
    ::SetWindowContextHelpId(beforeWindow, 77);
    ASSERT_EQ(_bstr_t(L"planningEngineer"), s.Controller().GetUserLevel());

    // Refused: nothing changes.
    s.dtm->Script().acceptMethod = false;
    s.ClearCalls();
    s.StartMethod();
    EXPECT_TRUE(Has(s.DtmCalls(), L"IMethodInteraction::StartMethod(KavorOffline.UICtrl,zero)"));
    // When the DTM refuses, the proxy goes back to idle and nothing is locked; the toolbar and the
    // view are checked to be as before.
    EXPECT_EQ(IMethodProxy::kIdle, model.MethodProxy().GetState());
    s.dtm->Script().acceptMethod = true;
    EXPECT_TRUE(s.control->ToolbarArea().IsVisible());
    EXPECT_EQ(before, s.Controller().GetActiveViewId());

    // Accepted: the control is locked and view 0 asked for and shown; a second method button does nothing.
    s.ClearCalls();
    s.StartMethod();
    EXPECT_FALSE(s.control->ToolbarArea().IsVisible());
    for (long id : {100L, 200L, 300L}) EXPECT_FALSE(::IsWindowEnabled(s.control->ActionArea().GetActionButton(id)));
    EXPECT_FALSE(::IsWindowEnabled(s.Tree().GetTree()));
    // View 0 is shown in place of the earlier view, whose id the method has to remember in order
    // to bring it back at the end.
    EXPECT_EQ(0, s.Controller().GetActiveViewId());
    EXPECT_NE(nullptr, s.Controller().FindView(0));
    s.ClearCalls();
    s.StartMethod(L"other");
    EXPECT_FALSE(Has(s.DtmCalls(), L"IMethodInteraction::StartMethod(KavorOffline.UICtrl,other)"));
    s.host.DispatchMessages();
    std::wstring locked = BinFolder() + L"\\offline-areas-method-locked.png";
    EXPECT_TRUE(bench::WriteWindowPng(s.host.Window(), locked));

    // A page: view 999999 with the saved help id, editable for the answer.
    EXPECT_EQ(S_OK, s.Notify(5000, kPage));
    // The page's own text names view 3, but it is shown under 999999, so it cannot collide with a
    // view of the layout.
    EXPECT_EQ(999999, s.Controller().GetActiveViewId());
    IApplicationView* page = s.Controller().FindView(999999);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(77u, ::GetWindowContextHelpId(page->GetWindowHandle()));
    // This level has a capital P, while the user's own level above begins with a small one. The
    // exact comparison thus shows that the method set it, and that the end of the method restores
    // the other.
    EXPECT_EQ(_bstr_t(L"PlanningEngineer"), s.Controller().GetUserLevel());
    // The notices of the method keep the control locked.
    for (long id : {100L, 200L, 300L}) EXPECT_FALSE(::IsWindowEnabled(s.control->ActionArea().GetActionButton(id)));

    // Entries go into the page, not to the DTM; a text that failed its validation does not.
    s.ClearCalls();
    CTextDataSetEventImpl typed(999999, 1, L"zero_gas", L"20.5", true, false);
    CTextDataSetEventImpl refused(999999, 1, L"zero_gas", L"x", false, false);
    // The tag holds an apostrophe. Put unchanged into an XPath between apostrophes it would break
    // the expression, so the entry would be lost.
    CTextDataSetEventImpl quoted(999999, 1, L"a'b", L"q", true, false);
    CComboBoxSetEventImpl chosen(999999, 3, 1, L"range", CChoice(L"High", L"2", 0), false);
    for (CUIEventBase* event : std::vector<CUIEventBase*>{&typed, &refused, &quoted, &chosen})
        EXPECT_TRUE(s.Dispatch(*event));
    EXPECT_TRUE(s.DtmCalls().empty());
    // OK and Apply are refused with their messages; the page stays.
    s.Click(100);
    s.Click(300);
    Calls dtm = s.DtmCalls();
    EXPECT_TRUE(Has(dtm, L"IUserInteraction::ShowMessage(1,##OFFLINEUI_MSGBOX_TITLE,##OFFLINEUI_CANNOT_APPLY_CLOSE_UI)"));
    EXPECT_TRUE(Has(dtm, L"IUserInteraction::ShowMessage(1,##OFFLINEUI_MSGBOX_TITLE,##OFFLINEUI_CANNOT_APPLY_DATA)"));
    EXPECT_FALSE(Has(dtm, kApply));
    EXPECT_EQ(999999, s.Controller().GetActiveViewId());

    // The page's button: the answer goes to the DTM with the entries and the button, the page becomes read-only.
    CActionEventImpl ok(0, L"ok");
    EXPECT_TRUE(s.Dispatch(ok));
    std::wstring answer = s.LastResponse();
    EXPECT_EQ(L"ok", AttributeOf(answer, L"//@clicked"));
    // 20.5 and not x: the second event for this tag was marked as not valid and must not overwrite
    // the first.
    EXPECT_EQ(L"20.5", AttributeOf(answer, L"//Value[@tag='zero_gas']/@value"));
    EXPECT_EQ(L"q", AttributeOf(answer, L"//Value[@tag=\"a'b\"]/@value"));  // a quote in the tag
    EXPECT_EQ(L"2", AttributeOf(answer, L"//Value[@tag='range']/@value"));
    EXPECT_EQ(L"999999", AttributeOf(answer, L"//@viewId"));
    // After the answer the level drops to observer, which makes the page read-only, so that it
    // cannot be answered twice while the DTM works.
    EXPECT_EQ(_bstr_t(L"observer"), s.Controller().GetUserLevel());

    // 120 then 130 while it runs: nothing reloads now, and only 130 is replayed at the end.
    s.ClearCalls();
    EXPECT_EQ(S_OK, s.Notify(120));
    EXPECT_EQ(S_OK, s.Notify(130));
    EXPECT_EQ(0u, CountOf(s.DtmCalls(), kLayoutCall));
    EXPECT_EQ(999999, s.Controller().GetActiveViewId());
    // One deferred notification is kept. 130 reloads the whole layout and so covers the single
    // view that 120 asks for; in the other order it would have to win as well.
    EXPECT_EQ(CMethodProxy::kReloadDeferred, model.MethodProxy().DeferredNotification());

    // The end: view, focus, toolbar, buttons, tree and the level the user had before the method.
    EXPECT_EQ(S_OK, s.Notify(5001));
    EXPECT_EQ(1u, CountOf(s.DtmCalls(), kLayoutCall));
    EXPECT_EQ(before, s.Controller().GetActiveViewId());
    EXPECT_TRUE(s.control->ToolbarArea().IsVisible());
    EXPECT_TRUE(::IsWindowEnabled(s.control->ActionArea().GetActionButton(200)));
    EXPECT_TRUE(::IsWindowEnabled(s.Tree().GetTree()));
    EXPECT_EQ(_bstr_t(L"planningEngineer"), s.Controller().GetUserLevel());
    HWND shown = s.Controller().FindView(before)->GetWindowHandle();
    // The focus may be on the view's window or on one of its children, depending on what can take
    // it. What counts is that it is not left on the page that is gone.
    EXPECT_TRUE(::GetFocus() == shown || ::IsChild(shown, ::GetFocus()));
    EXPECT_EQ(IMethodProxy::kIdle, model.MethodProxy().GetState());
}

TEST(SessionMethodTest, OnlyALayoutChangeAloneIsReplayedAsOneAndEndingTheSessionAbortsTheMethod)
{
    MethodSession s;
    s.StartMethod();
    s.ClearCalls();
    EXPECT_EQ(S_OK, s.Notify(120));
    EXPECT_EQ(S_OK, s.Notify(5001));
    Calls dtm = s.DtmCalls();
    EXPECT_EQ(0u, CountOf(dtm, kLayoutCall));
    // With 120 alone the replay fetches the view's layout again, not the whole layout as after a
    // 130.
    EXPECT_TRUE(Has(dtm, L"IParameterAccess::GetViewLayoutDescription(KavorOffline.UICtrl,1,1005001)"));

    s.StartMethod();
    s.ClearCalls();
    EXPECT_FALSE(s.Model().QueryClose());
    s.Model().EndSession();
    dtm = s.DtmCalls();
    ASSERT_GE(dtm.size(), 2u);
    // The last two calls in this order: the method has to be aborted while the session it works in
    // is still open.
    EXPECT_EQ(L"IMethodInteraction::AbortMethod()", dtm[dtm.size() - 2]);
    EXPECT_EQ(kEnd, dtm.back());
}

TEST(SessionMethodTest, AnAnswerTheDtmDoesNotTakePutsThePageBackTellsTheUserAndLetsTheControlBeReleased)
{
    MethodSession s;
    s.StartMethod();
    ASSERT_EQ(S_OK, s.Notify(5000, kPage));
    ASSERT_EQ(999999, s.Controller().GetActiveViewId());
    // From here on the DTM fails to take the response, although it accepted the method and sent
    // the page.
    s.dtm->Script().methodResult = E_FAIL;
    s.ClearCalls();
    CActionEventImpl ok(0, L"ok");
    EXPECT_TRUE(s.Dispatch(ok));
    Calls dtm = s.DtmCalls();
    EXPECT_TRUE(Has(dtm, L"IMethodInteraction::SetMethodResponse()"));
    EXPECT_TRUE(Has(dtm, L"IUserInteraction::ShowMessage(1,##OFFLINEUI_MSGBOX_TITLE,##OFFLINEUI_METHOD_ANSWER_FAILED)"));
    // The page as it was: shown, open for another answer, no button pressed.
    EXPECT_EQ(999999, s.Controller().GetActiveViewId());
    EXPECT_EQ(_bstr_t(L"PlanningEngineer"), s.Controller().GetUserLevel());
    // The pressed button was written into the page before sending. It has to be cleared again, or
    // the next answer would start with a button that no longer counts.
    EXPECT_EQ(L"", AttributeOf(std::wstring(s.Model().MethodProxy().PageXml()), L"//@clicked"));

    // Another answer that the DTM takes: the method goes on and holds the control again.
    s.dtm->Script().methodResult = S_OK;
    CActionEventImpl again(0, L"ok");
    EXPECT_TRUE(s.Dispatch(again));
    EXPECT_EQ(L"ok", AttributeOf(s.LastResponse(), L"//@clicked"));
    // With the answer taken, the method runs again and closing is refused. This is the contrast to
    // the release below, where the last answer failed.
    EXPECT_FALSE(s.Model().QueryClose());

    // Refused once more: the control is released, and the release aborts the method.
    s.dtm->Script().methodResult = E_FAIL;
    CActionEventImpl third(0, L"ok");
    EXPECT_TRUE(s.Dispatch(third));
    s.ClearCalls();
    // A DTM that takes no answers would otherwise hold the control for good, so after a failed
    // answer the release goes through and aborts the method on its way.
    EXPECT_EQ(VARIANT_TRUE, s.PrepareToRelease());
    EXPECT_TRUE(Has(s.DtmCalls(), L"IMethodInteraction::AbortMethod()"));
}

TEST(SessionMethodTest, ALevelTheDtmSendsDuringTheMethodIsTheOneAfterIt)
{
    MethodSession s;
    ASSERT_EQ(_bstr_t(L"planningEngineer"), s.Controller().GetUserLevel());
    s.StartMethod();
    ASSERT_EQ(S_OK, s.Notify(5000, kPage));
    // The level is not put into effect for the page. It replaces the one saved at the start, so
    // the end of the method restores maintenance and not planningEngineer.
    EXPECT_EQ(S_OK, s.Notify(1, L"<DTMInfo state=\"Online\" userLevel=\"maintenance\"/>"));
    CActionEventImpl ok(0, L"ok");
    EXPECT_TRUE(s.Dispatch(ok));
    EXPECT_EQ(S_OK, s.Notify(5001));
    EXPECT_EQ(_bstr_t(L"maintenance"), s.Controller().GetUserLevel());
}

TEST(SessionMethodTest, APageThatDoesNotParseAbortsTheMethodAndUnlocksTheControl)
{
    MethodSession s;
    const long before = s.Controller().GetActiveViewId();
    s.StartMethod();
    s.ClearCalls();
    // The text breaks off inside a tag. The notification still answers S_OK, because the control
    // deals with the page itself by aborting the method.
    EXPECT_EQ(S_OK, s.Notify(5000, L"<UILayoutDescription><GenericView"));
    EXPECT_TRUE(Has(s.DtmCalls(), L"IMethodInteraction::AbortMethod()"));
    EXPECT_EQ(IMethodProxy::kIdle, s.Model().MethodProxy().GetState());
    EXPECT_TRUE(s.control->ToolbarArea().IsVisible());
    EXPECT_TRUE(::IsWindowEnabled(s.control->ActionArea().GetActionButton(200)));
    EXPECT_EQ(before, s.Controller().GetActiveViewId());
    // Closing is possible again, which shows that the aborted method left no lock behind.
    EXPECT_TRUE(s.Model().QueryClose());
}

// --- Pictures --------------------------------------------------------------------------------------------------

TEST(SessionPictureTest, TheWholeControlWithEveryAreaFilled)
{
    ResourceLibraryInReach reach;
    Session s;
    // Replaces the session's file names with real files before Init, which reads these items.
    s.dtm->Script().items[L"CompanyLogoPath"] = WriteBitmapFile(L"offline-picture-logo.bmp", 90, 40);
    s.dtm->Script().items[L"DeviceImagePath"] = WriteBitmapFile(L"offline-picture-device.bmp", 60, 80);
    ASSERT_EQ(VARIANT_TRUE, s.Init());
    s.PressTreeButton();
    EXPECT_EQ(S_OK, s.Notify(1, L"<DTMInfo state=\"Online\" dataSetState=\"invalidModified\" isCommunicating=\"1\" "
                                 L"userLevel=\"planningEngineer\"/>"));
    CStatusArea& status = s.control->StatusArea();
    status.SetDirectMode(true);
    status.SetDiagnosticStatus(5);
    status.SetValueQuality(2);
    status.ShowProgress(true);
    status.SetProgressRange(0, 100);
    status.SetProgressPos(60);
    status.SetStatusText(L"Ready");
    s.control->ActionArea().SetLogoText(L"Kavor", L"Tahoma", RGB(0, 0, 128));
    s.control->ActionArea().ShowHelpButton(true);
    s.host.DispatchMessages();
    EXPECT_TRUE(bench::WriteWindowPng(s.host.Window(), BinFolder() + L"\\offline-areas-control.png"));
    // The band is white beside the lines; the print button's picture is in the toolbar.
    HWND band = s.control->IdentificationArea().GetWindow();
    RECT rc{};
    ::GetClientRect(band, &rc);
    // Taken in the middle, 2 pixels above the lower edge, away from the text lines and the
    // pictures.
    EXPECT_EQ(RGB(255, 255, 255), bench::WindowPixel(band, rc.right / 2, rc.bottom - 2));
    HWND toolbar = s.control->ToolbarArea().Handle();
    EXPECT_EQ(0, ::SendMessageW(toolbar, TB_COMMANDTOINDEX, 11, 0));
    // The toolbar stays below the band where the shell put it, also after buttons came.
    RECT bar{};
    ::GetWindowRect(toolbar, &bar);
    ::MapWindowPoints(nullptr, s.control->Handle(), reinterpret_cast<POINT*>(&bar), 2);
    // Both numbers are in the control's client coordinates, where the band begins at the top, so
    // its height is the toolbar's top edge.
    EXPECT_EQ(s.control->IdentificationArea().GetHeight(), bar.top);
    // The toolbar's tooltip control asks the control window for a button's text; the shell hands it on.
    NMTTDISPINFOW request{};
    // Builds by hand the request that the tooltip control sends, with that control as the sender
    // and the command id as its id, so the test needs no hovering mouse.
    request.hdr.hwndFrom = reinterpret_cast<HWND>(::SendMessageW(toolbar, TB_GETTOOLTIPS, 0, 0));
    request.hdr.idFrom = 11;
    request.hdr.code = TTN_GETDISPINFOW;
    ::SendMessageW(s.control->Handle(), WM_NOTIFY, 11, reinterpret_cast<LPARAM>(&request));
    ASSERT_NE(nullptr, request.lpszText);
    EXPECT_STREQ(L"##TOOLBAR_PRINT_UI", request.lpszText);
}

// --- Kavor's acknowledge page with real controls ------------------------------------------------------------------

// A method page's view until the views' parser comes: a window in the splitter that reflects its children's
// notifications, with the page's controls made by the standard factory one below the other.
class CPageView : public winkit::Window, public IApplicationView {
public:
    // The window comes first, because the controls are made as its children. The path takes the
    // view's direct child elements, in the order in which they are placed.
    CPageView(long viewId, HWND parent, IUIController* controller, IXMLDOMNode* view) : viewId_(viewId)
    {
        RECT rc{0, 0, 10, 10};
        Create(parent, rc, L"page", WS_CHILD | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
        IXMLDOMNodeListPtr elements;
        view->selectNodes(_bstr_t(L"*"), &elements);
        long count = 0;
        elements->get_length(&count);
        int y = 10;
        for (long i = 0; i < count; ++i) {
            IXMLDOMNodePtr element;
            elements->get_item(i, &element);
            IFdtControl* control = CFdtControlFactory::GetInstance().CreateControl(element, this, controller, nullptr);
            // The factory answers null for an element that it makes no control for; such an
            // element is skipped and takes up no room.
            if (!control) continue;
            controls_.emplace_back(control);
            LayoutItemOf(control)->MoveTo(22, y);
            LayoutItemOf(control)->SetLayoutWidth(560);
            // Each control begins 8 pixels below the one before: the first at 10 and, if that is
            // 20 high, the next at 38.
            y += LayoutItemOf(control)->GetSize().cy + 8;
        }
    }
    // The controls end their windows while the page's window still exists; their objects are
    // deleted afterwards with the member list.
    ~CPageView() override
    {
        for (auto& control : controls_) control->Destroy();
    }
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) override
    {
        // Windows sends a child's notifications to its parent. They are sent back to the child
        // here, since without that a button control would not learn of its own click.
        return winkit::ReflectNotifications(hwnd, message, wParam, lParam, result);
    }
    // The control of a tag.
    template <class T>
    T* ControlOf(const wchar_t* tag)
    {
        for (auto& control : controls_) {
            // The first control with the tag decides: if it is of another class the answer is
            // null, and no later one is tried.
            if (control->GetTag() == _bstr_t(tag)) return dynamic_cast<T*>(control.get());
        }
        return nullptr;
    }
    // The button of a tag.
    HWND ButtonOf(const wchar_t* tag)
    {
        for (auto& control : controls_) {
            auto* button = dynamic_cast<CFdtButtonControl*>(control.get());
            if (button && button->GetTag() == _bstr_t(tag)) return button->ButtonWindow();
        }
        return nullptr;
    }

    long GetViewId() override { return viewId_; }
    HWND GetWindowHandle() override { return Handle(); }
    bool IsActive() override { return true; }
    void Activate() override {}
    void Deactivate() override {}
    void SetControlData(const _bstr_t& viewData) override
    {
        IXMLDOMDocument2Ptr document = LoadXmlDocument(viewData);
        if (!document) return;
        for (auto& control : controls_) {
            _bstr_t tag = control->GetTag();
            // A control without a tag is passed over; it would otherwise match every ControlData
            // that lacks a tag.
            if (!tag.length()) continue;
            IXMLDOMNodeListPtr data;
            document->selectNodes(_bstr_t(L"//ControlData"), &data);
            long count = 0;
            data->get_length(&count);
            for (long i = 0; i < count; ++i) {
                IXMLDOMNodePtr node;
                data->get_item(i, &node);
                if (SelectNodeValue(node, L"@tag", L"") == tag) control->UpdateFromControlData(node);
            }
        }
    }
    void SetUIController(IUIController*) override {}
    bool GetScrollOffset(POINT*) override { return false; }
    void SetScrollOffset(POINT) override {}
    void AddTooltip(HWND, const _bstr_t&) override {}
    void RemoveTooltip(HWND) override {}
    void OnControlStateChanged(long) override {}
    int GetSummarizedState() override { return 0; }
    void OnUpdateUI(long, const _bstr_t&) override {}
    _bstr_t BuildListOfControlsRequest() override { return L"<ListOfControls/>"; }
    void ApplyReadOnly() override
    {
        // Brings a changed user level to the controls. Their buttons are disabled by it once the
        // page has been answered.
        for (auto& control : controls_) control->ApplyReadOnly();
    }
    void ReleaseHostedDialogs() override {}
    ViewSummarizedInfo GetSummarizedInfo() override { return {}; }

protected:
    ClassInfo GetClassInfo() const override
    {
        // A system colour as a class brush is given as its index plus one, because index 0 would
        // be the same as no brush.
        return {L"KavorOfflineTest.Page", 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), IDC_ARROW};
    }

private:
    long viewId_;
    std::vector<std::unique_ptr<IFdtControl>> controls_;
};

// The session's fake builder, and a page view with real controls for the method pages.
class CPageBuilder : public CFakeLayoutBuilder {
public:
    void Build(HWND viewParent, IUIController* controller, INavigationArea* navigation, ITextResource* texts,
               const _bstr_t& text) override
    {
        IXMLDOMDocument2Ptr document = LoadXmlDocument(text);
        IXMLDOMNodePtr view;
        if (document) document->selectSingleNode(_bstr_t(L"//GenericView[@viewId='999999']"), &view);
        // Anything but the method page goes to the fake builder, so layouts and other views appear
        // as in the rest of the tests.
        if (!view) return CFakeLayoutBuilder::Build(viewParent, controller, navigation, texts, text);
        // A page of an earlier notification may still be there, and AddView refuses a taken id.
        // The old one is therefore removed first.
        controller->RemoveView(999999);
        page = new CPageView(999999, viewParent, controller, view);
        controller->AddView(999999, page);
    }
    // Borrowed from the controller, which owns the view. It points to the latest page and must not
    // be used once that page has been removed.
    CPageView* page = nullptr;
};

TEST(SessionMethodTest, KavorsAcknowledgePageIsAnsweredByRealClicksOnItsButtons)
{
    MethodSession s;
    CPageBuilder pages;
    s.Controller().SetLayoutBuilder(&pages);
    const std::wstring page = ReadFixture(L"kavor-acknowledge-page.xml");
    struct Row {
        const wchar_t* button;
        const wchar_t* clicked;
    } rows[] = {{L"ok", L"ok"}, {L"cancel", L"cancel"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::wstring(row.button));
        // Both rows run in one session, so the second also shows that a method can be started
        // after another has ended.
        s.StartMethod();
        EXPECT_EQ(S_OK, s.Notify(5000, page.c_str()));
        ASSERT_EQ(999999, s.Controller().GetActiveViewId());
        ASSERT_NE(nullptr, pages.page);
        HWND button = pages.page->ButtonOf(row.button);
        ASSERT_NE(nullptr, button);
        EXPECT_TRUE(::IsWindowEnabled(button));  // "PlanningEngineer" may answer
        if (row.button == std::wstring(L"ok")) {
            s.host.DispatchMessages();
            EXPECT_TRUE(bench::WriteWindowPng(s.host.Window(), BinFolder() + L"\\offline-areas-acknowledge-page.png"));
        }
        // Emptied so that the count below belongs to this click: exactly one answer, although
        // press and release are two messages.
        s.dtm->Script().methodResponses.clear();
        RECT face{};
        ::GetClientRect(button, &face);
        const LPARAM at = MAKELPARAM(face.right / 2, face.bottom / 2);
        ::PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(button, WM_LBUTTONUP, 0, at);
        s.host.DispatchMessages();
        ASSERT_EQ(1u, s.dtm->Script().methodResponses.size());
        const std::wstring answer = s.LastResponse();
        // The answer keeps the page's own document with MethodPage as its root; the pressed button
        // is filled in at its Response element.
        EXPECT_EQ(row.clicked, AttributeOf(answer, L"/MethodPage/Response/@clicked"));
        EXPECT_EQ(L"999999", AttributeOf(answer, L"//GenericView/@viewId"));
        // While the DTM works the page is read-only.
        EXPECT_FALSE(::IsWindowEnabled(button));
        // The method ends before the next row; otherwise its StartMethod would be ignored as a
        // second one.
        EXPECT_EQ(S_OK, s.Notify(5001));
        EXPECT_EQ(IMethodProxy::kIdle, s.Model().MethodProxy().GetState());
    }
    // The page builder is destroyed before the session, as it was declared later, so the
    // controller gets the session's own builder back.
    s.Controller().SetLayoutBuilder(&s.builder);
}

TEST(SessionMethodTest, TypedTextAndAChosenEntryGoIntoThePageButATextThatFailsItsCheckDoesNot)
{
    MethodSession s;
    CPageBuilder pages;
    s.Controller().SetLayoutBuilder(&pages);
    s.StartMethod(L"span");
    EXPECT_EQ(S_OK, s.Notify(5000, ReadFixture(L"method-page-values.xml").c_str()));
    ASSERT_NE(nullptr, pages.page);
    auto* text = pages.page->ControlOf<CFdtTextControl>(L"concentration");
    auto* combo = pages.page->ControlOf<CFdtComboBoxControl>(L"gas");
    ASSERT_TRUE(text && combo);
    HWND edit = text->EditWindow();
    // Selects the old text so that the typed characters replace it, sends them one by one as the
    // keyboard would, and confirms with Return, which makes the control check and report the
    // value.
    auto type = [&](const wchar_t* value) {
        ::SetFocus(edit);
        s.host.DispatchMessages();
        ::SendMessageW(edit, EM_SETSEL, 0, -1);
        for (const wchar_t* c = value; *c; ++c) ::SendMessageW(edit, WM_CHAR, *c, 1);
        s.host.PressKey(VK_RETURN);
    };
    // A value outside 0 to 100 fails its check: not written. A good one is.
    type(L"150");
    // The value stays at the page's 50: 150 lies above the limit, so its event is marked as not
    // valid and is not written.
    EXPECT_EQ(L"50", AttributeOf(std::wstring(s.Model().MethodProxy().PageXml()), L"//Value[@tag='concentration']/@value"));
    type(L"42");
    EXPECT_EQ(L"42", AttributeOf(std::wstring(s.Model().MethodProxy().PageXml()), L"//Value[@tag='concentration']/@value"));
    // The second entry of the list, chosen with the keyboard.
    ::SetFocus(combo->ComboWindow());
    s.host.DispatchMessages();
    // One step down from the first entry selects the second, whose tag is 2. The tag and not the
    // caption goes into the page.
    s.host.PressKey(VK_DOWN);
    EXPECT_EQ(L"2", AttributeOf(std::wstring(s.Model().MethodProxy().PageXml()), L"//Value[@tag='gas']/@value"));
    // Nothing of it went to the DTM's data set; the page's button sends it all.
    EXPECT_FALSE(Has(s.DtmCalls(), L"IParameterAccess::SetEngineeringValue(1,0,42)"));
    s.dtm->Script().methodResponses.clear();
    ::SendMessageW(pages.page->ButtonOf(L"next"), BM_CLICK, 0, 0);
    // One press sends the whole page, so the text and the chosen entry arrive together in a single
    // answer.
    ASSERT_EQ(1u, s.dtm->Script().methodResponses.size());
    EXPECT_EQ(L"42", AttributeOf(s.LastResponse(), L"//Value[@tag='concentration']/@value"));
    EXPECT_EQ(L"2", AttributeOf(s.LastResponse(), L"//Value[@tag='gas']/@value"));
    EXPECT_EQ(L"next", AttributeOf(s.LastResponse(), L"/MethodPage/Response/@clicked"));
    // The method is ended while the page builder is still set; the end brings the earlier view
    // back and removes the need for it.
    EXPECT_EQ(S_OK, s.Notify(5001));
    s.Controller().SetLayoutBuilder(&s.builder);
}

}  // namespace

