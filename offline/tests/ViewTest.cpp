// The layout description parser and the application views on real windows: fake controls (one child window
// each, offline/tests/FakeControls.h) made through the custom-factory slot, views parented by a window of the test
// and registered with a real UI controller.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ControlHost.h"
#include "FakeControls.h"
#include "controls/CustomControlFactory.h"
#include "OfflineTestSupport.h"
#include "shell/ModuleObjects.h"
#include "shell/UIController.h"
#include "views/ApplicationViews.h"
#include "views/LayoutDescriptionParser.h"
#include "views/UIHelpers.h"
#include "bench/BenchSupport.h"
#include "testkit/Wait.h"

using namespace offlinetest;

namespace {

// One visible top-level window for the program: destroying a visible top-level window under Xvfb waits for the
// window manager, a child goes at once.
HWND Desk()
{
    static HWND desk = ::CreateWindowExW(0, L"STATIC", L"views", WS_POPUP | WS_VISIBLE, 0, 0, 900, 700, nullptr,
                                         nullptr, nullptr, nullptr);
    return desk;
}

// An edit model that records the view-activated events' view ids and the help requests.
class CViewEventModel : public CScriptedEditModel {
public:
    CViewEventModel()
    {
        onEvent = [this](CUIEventBase& event) {
            if (auto* activated = dynamic_cast<CViewActivatedEvent*>(&event)) activatedViews.push_back(activated->GetViewId());
        };
    }
    void ShowHelp(long viewId, long helpContextId) override { help.push_back({viewId, helpContextId}); }
    void UpdateStatusIndicators(long viewId) override { indicators.push_back(viewId); }

    std::vector<long> activatedViews;
    std::vector<std::pair<long, long>> help;
    std::vector<long> indicators;
};

// A parent window for the views, a controller with the fake factory in its custom-factory slot, and a parser
// without a tree.
struct ViewBench {
    ViewBench()
    {
        parent = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 400, 300, Desk(),
                                   nullptr, nullptr, nullptr);
        controller.SetCustomControlFactory(&factory);
        controller.SetEditModel(&model);
        parser.Init(parent, &controller, nullptr);
    }
    ~ViewBench()
    {
        controller.SetEditModel(nullptr);
        controller.DestroyAllViews();
        ::DestroyWindow(parent);
    }
    void Parse(const std::wstring& text) { parser.Parse(_bstr_t(text.c_str())); }
    CApplicationViewBase* View(long viewId) { return dynamic_cast<CApplicationViewBase*>(controller.FindView(viewId)); }
    CGenericTabbedApplicationView* Tabbed(long viewId)
    {
        return dynamic_cast<CGenericTabbedApplicationView*>(controller.FindView(viewId));
    }
    // Shows a view at the top left of the parent, of the given size.
    void Show(IApplicationView* view, int width, int height)
    {
        ::SetWindowPos(view->GetWindowHandle(), HWND_TOP, 0, 0, width, height, SWP_SHOWWINDOW);
    }
    CFakeControl* Made(int index) { return factory.made.at(index); }

    CFakeControlFactory factory;
    CViewEventModel model;
    CUIController controller;
    CLayoutDescriptionParser parser;
    HWND parent = nullptr;
};

void ExpectAt(CFakeControl* control, int x, int y)
{
    EXPECT_EQ(x, control->GetPosition().x) << "control " << control->GetControlId();
    EXPECT_EQ(y, control->GetPosition().y) << "control " << control->GetControlId();
}

std::wstring View(long viewId, const std::wstring& attributes, const std::wstring& children)
{
    return L"<GenericView viewId='" + std::to_wstring(viewId) + L"' " + attributes + L">" + children +
           L"</GenericView>";
}

std::wstring Layout(const std::wstring& views)
{
    return L"<UILayoutDescription><ApplicationArea>" + views + L"</ApplicationArea></UILayoutDescription>";
}

std::wstring Fake(int id, const std::wstring& tag, const std::wstring& extra = L"")
{
    return L"<FakeControl controlId='" + std::to_wstring(id) + L"' tag=\"" + tag + L"\" " + extra + L"/>";
}

// --- Layout of real windows --------------------------------------------------------------------------------

TEST(ViewLayoutTest, TheThreeLayoutsPlaceTheControlsOfTheirViews)
{
    ViewBench b;
    b.Parse(ReadFixture(L"views-single.xml"));
    b.Parse(ReadFixture(L"views-double.xml"));
    b.Parse(ReadFixture(L"views-dummy.xml"));
    ASSERT_EQ(9u, b.factory.made.size());
    // The windows have the sizes the layouts' worked examples give their items.
    const SIZE sizes[] = {{100, 20}, {50, 14}, {60, 24}, {40, 10}, {120, 20}, {80, 20}, {100, 30}, {100, 20}, {80, 40}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(sizes[i].cx, b.Made(i)->GetSize().cx);
        EXPECT_EQ(sizes[i].cy, b.Made(i)->GetSize().cy);
    }

    // One column: a row each, the group side by side; every control learns the layout's width.
    CApplicationViewBase* single = b.View(200);
    ASSERT_TRUE(single);
    ExpectAt(b.Made(0), 22, 20);
    ExpectAt(b.Made(1), 22, 48);
    ExpectAt(b.Made(2), 94, 48);
    ExpectAt(b.Made(3), 22, 80);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(154, b.Made(i)->LayoutWidth());
    EXPECT_EQ(254, single->GetScrollSize().cx);
    EXPECT_EQ(90, single->GetScrollSize().cy);
    EXPECT_EQ(4711u, ::GetWindowContextHelpId(single->GetWindowHandle()));

    // Two columns with the etched divider between them.
    CApplicationViewBase* twin = b.View(300);
    ASSERT_TRUE(twin);
    ExpectAt(b.Made(4), 22, 20);
    ExpectAt(b.Made(5), 230, 20);
    ExpectAt(b.Made(6), 22, 48);
    EXPECT_EQ(410, twin->GetScrollSize().cx);
    EXPECT_EQ(86, twin->GetScrollSize().cy);
    auto* manager = dynamic_cast<CDoubleColumnLayout*>(twin->GetLayoutManager());
    ASSERT_TRUE(manager);
    HWND divider = manager->DividerWindow();
    ASSERT_TRUE(::IsWindow(divider));
    EXPECT_EQ(twin->GetWindowHandle(), ::GetParent(divider));
    RECT rect{};
    ::GetWindowRect(divider, &rect);
    ::MapWindowPoints(nullptr, twin->GetWindowHandle(), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(186, rect.left);
    EXPECT_EQ(20, rect.top);

    // Positions of their own: nothing moves, the content reaches the farthest corner.
    CApplicationViewBase* dummy = b.View(400);
    ASSERT_TRUE(dummy);
    ExpectAt(b.Made(7), 30, 15);
    ExpectAt(b.Made(8), 200, 90);
    EXPECT_EQ(0, b.Made(7)->LayoutWidth());
    EXPECT_EQ(280, dummy->GetScrollSize().cx);
    EXPECT_EQ(130, dummy->GetScrollSize().cy);
}

TEST(ViewLayoutTest, EmptyViewsInAllThreeLayouts)
{
    ViewBench b;
    b.Parse(Layout(View(1, L"layoutManager='SingleColumnLayout'", L"") +
                   View(2, L"layoutManager='DoubleColumnLayout' verticalDivider='1'", L"") + View(3, L"", L"")));
    struct Row {
        long viewId;
        int width, height;
    } rows[] = {{1, 122, 8}, {2, 122, 8}, {3, 0, 0}};
    for (const Row& row : rows) {
        ASSERT_TRUE(b.View(row.viewId));
        EXPECT_EQ(row.width, b.View(row.viewId)->GetScrollSize().cx) << row.viewId;
        EXPECT_EQ(row.height, b.View(row.viewId)->GetScrollSize().cy) << row.viewId;
    }
}

// --- Parser tables ---------------------------------------------------------------------------------------

TEST(ParserTest, LayoutManagerNamesDividerTextsAndViewIds)
{
    ViewBench b;
    struct Row {
        const wchar_t* attributes;
        const wchar_t* manager;  // "single", "double", "dummy" or "none"
        bool divider;
    } rows[] = {
        {L"layoutManager='SingleColumnLayout'", L"single", false},
        {L"", L"dummy", false},
        {L"layoutManager='singlecolumnlayout'", L"none", false},
        {L"layoutManager='DoubleColumnLayout'", L"double", false},
        {L"layoutManager='DoubleColumnLayout' verticalDivider='0'", L"double", false},
        {L"layoutManager='DoubleColumnLayout' verticalDivider='2'", L"double", true},
        {L"layoutManager='DoubleColumnLayout' verticalDivider='-1'", L"double", true},
        {L"layoutManager='DoubleColumnLayout' verticalDivider=''", L"double", true},
        {L"layoutManager='DoubleColumnLayout' verticalDivider='yes'", L"double", true},
    };
    long viewId = 1;
    for (const Row& row : rows) {
        b.Parse(Layout(View(viewId, row.attributes,
                            L"<FakeControl controlId='1' tag='1' width='50' height='10'><Location x='7' y='9'/>"
                            L"</FakeControl>")));
        CApplicationViewBase* view = b.View(viewId);
        ASSERT_TRUE(view) << row.attributes;
        ILayoutManager* manager = view->GetLayoutManager();
        const std::wstring kind = row.manager;
        EXPECT_EQ(kind == L"single", dynamic_cast<CSingleColumnLayout*>(manager) != nullptr) << row.attributes;
        EXPECT_EQ(kind == L"dummy", dynamic_cast<CDummyLayout*>(manager) != nullptr) << row.attributes;
        EXPECT_EQ(kind == L"none", manager == nullptr) << row.attributes;
        if (auto* twin = dynamic_cast<CDoubleColumnLayout*>(manager)) {
            EXPECT_EQ(row.divider, twin->HasVerticalDivider()) << row.attributes;
        } else {
            EXPECT_NE(L"double", kind) << row.attributes;
        }
        if (kind == L"none") {
            // Nothing arranged: the control stays where it put itself and the view has no scroll range.
            ExpectAt(b.factory.made.back(), 7, 9);
            EXPECT_EQ(0, view->GetScrollSize().cx);
        }
        ++viewId;
    }

    struct IdRow {
        const wchar_t* text;
        unsigned long id;
    } ids[] = {{L"12abc", 12}, {L"abc", 0}, {L"-1", 4294967295UL}, {L" 77", 77}};
    for (const IdRow& row : ids) {
        b.Parse(L"<UILayoutDescription><ApplicationArea><GenericView viewId='" + std::wstring(row.text) +
                L"' helpContextId='9x'/></ApplicationArea></UILayoutDescription>");
        CApplicationViewBase* view = b.View(static_cast<long>(row.id));
        ASSERT_TRUE(view) << row.text;
        EXPECT_EQ(9u, ::GetWindowContextHelpId(view->GetWindowHandle())) << row.text;
    }
}

TEST(ParserTest, MeasuredLabelsHoldForTheirViewOnlyAndABadFlagKeepsTheViewsBeforeIt)
{
    ViewBench b;
    ASSERT_EQ(160, g_labelWidth);
    b.Parse(Layout(View(1, L"autoSizeLables='1'",
                        Fake(1, L"1", L"label='A much longer label than the other'") + Fake(2, L"2", L"label='Short'")) +
                   View(2, L"autoSizeLables='false'", Fake(1, L"3", L"label='A much longer label than the other'"))));
    ASSERT_EQ(3u, b.factory.labelWidths.size());
    HDC dc = ::GetDC(b.View(1)->GetWindowHandle());
    SIZE extent{};
    const wchar_t longest[] = L"A much longer label than the other";
    ::GetTextExtentPoint32W(dc, longest, static_cast<int>(wcslen(longest)), &extent);
    ::ReleaseDC(b.View(1)->GetWindowHandle(), dc);
    EXPECT_EQ(extent.cx, b.factory.labelWidths[0]);
    EXPECT_EQ(extent.cx, b.factory.labelWidths[1]);
    EXPECT_EQ(160, b.factory.labelWidths[2]);
    EXPECT_EQ(160, g_labelWidth);

    // A flag that is no flag ends the run; what was built before it stays, the view itself is not made.
    try {
        b.Parse(Layout(View(3, L"", L"") + View(4, L"autoSizeLables='yes'", Fake(1, L"4")) + View(5, L"", L"")));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("Input format is not valid", error.what());
    }
    EXPECT_TRUE(b.View(3));
    EXPECT_FALSE(b.View(4));
    EXPECT_FALSE(b.View(5));
    EXPECT_TRUE(b.View(1));
    EXPECT_EQ(160, g_labelWidth);
}

TEST(ParserTest, ALaterViewOfAnIdReplacesTheEarlierOne)
{
    ViewBench b;
    b.Parse(Layout(View(7, L"", Fake(1, L"first")) + View(7, L"", Fake(1, L"second"))));
    ASSERT_TRUE(b.View(7));
    EXPECT_EQ(1u, b.View(7)->Controls().size());
    EXPECT_EQ(_bstr_t(L"second"), b.View(7)->Controls().begin()->second->GetTag());
    EXPECT_EQ(1, b.factory.log->Count(L"deleted(1)"));
    EXPECT_EQ(1u, b.controller.GetViews().size());
}

TEST(ParserTest, ALayoutWithADocumentTypeOrAnotherXmlVersionIsRefusedBeforeTheParserSeesIt)
{
    ViewBench b;
    const std::wstring layout = Layout(View(7, L"", Fake(1, L"&e;")));
    struct Row {
        const char* name;
        std::wstring prolog;
        bool built;
    } rows[] = {
        {"version 1.0", L"<?xml version=\"1.0\"?>", true},
        // A version this long overran the parser's stack: the process died.
        {"a version of 32 characters", L"<?xml version=\"1." + std::wstring(30, L'0') + L"\"?>", false},
        {"version 1.1", L"<?xml version='1.1'?>", false},
        // An internal entity the parser would expand into the tag.
        {"a document type with an entity", L"<!DOCTYPE UILayoutDescription [<!ENTITY e '12'>]>", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool plain = row.prolog.find(L"DOCTYPE") == std::wstring::npos;
        b.Parse(row.prolog + (plain ? Layout(View(7, L"", Fake(1, L"12"))) : layout));
        EXPECT_EQ(row.built, b.View(7) != nullptr);
        EXPECT_EQ(row.built ? 1u : 0u, b.factory.made.size());
        b.controller.DestroyAllViews();
        b.factory.made.clear();
    }
}

TEST(ParserTest, TabCaptionsAndPagesOfAContainer)
{
    ViewBench b;
    b.Parse(ReadFixture(L"views-tabbed.xml"));
    CGenericTabbedApplicationView* tabbed = b.Tabbed(500);
    ASSERT_TRUE(tabbed);
    // Only the container is registered; its pages belong to it.
    EXPECT_EQ(1u, b.controller.GetViews().size());
    HWND strip = tabbed->TabControl().Handle();
    ASSERT_EQ(6, ::SendMessageW(strip, TCM_GETITEMCOUNT, 0, 0));
    const wchar_t* captions[] = {L"Range", L"Alarms", L"Output", L"Display", L"Service", L"GenericView"};
    for (int i = 0; i < 6; ++i) {
        wchar_t text[64] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        ASSERT_TRUE(::SendMessageW(strip, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item)));
        EXPECT_STREQ(captions[i], text);
        EXPECT_EQ(501 + i, tabbed->TabControl().Pages()[i]->GetViewId());
        EXPECT_EQ(tabbed->GetWindowHandle(), ::GetParent(tabbed->TabControl().Pages()[i]->GetWindowHandle()));
    }
    EXPECT_EQ(0, tabbed->TabControl().GetActivePage());
    // The strip covers the view from the start (a pane of the view's own size sends it no WM_SIZE).
    RECT view{}, bar{};
    ::GetClientRect(tabbed->GetWindowHandle(), &view);
    ::GetWindowRect(strip, &bar);
    EXPECT_EQ(view.right, bar.right - bar.left);
    EXPECT_EQ(view.bottom, bar.bottom - bar.top);
}

// --- Faults mended -------------------------------------------------------------------------------------------

TEST(ParserFaultTest, AViewWhoseBuildingFailsGoesWithItsWindowAndTheLabelWidthIsRestored)
{
    ViewBench b;
    b.Parse(Layout(View(1, L"", Fake(1, L"1"))));
    const int children = [&] {
        int count = 0;
        for (HWND child = ::GetWindow(b.parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) ++count;
        return count;
    }();
    int deleted = 0;
    for (const wchar_t* view : {L"<GenericView viewId='2' autoSizeLables='1'>", L"<TabbedContainer viewId='2' autoSizeLables='1'><GenericView viewId='3'>"}) {
        const std::wstring closing = std::wstring(view).find(L"Tabbed") != std::wstring::npos
                                         ? L"</GenericView></TabbedContainer>"
                                         : L"</GenericView>";
        try {
            b.Parse(Layout(std::wstring(view) + Fake(1, L"2", L"label='Wide enough label'") +
                           L"<FailingControl/>" + Fake(2, L"3") + closing));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ("Value is out of range", error.what());
        }
        EXPECT_EQ(160, g_labelWidth);
        EXPECT_FALSE(b.controller.FindView(2));
        int now = 0;
        for (HWND child = ::GetWindow(b.parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) ++now;
        EXPECT_EQ(children, now) << "a window of the failed view stays in the pane";
        EXPECT_EQ(++deleted, b.factory.log->Count(L"deleted(1)")) << "the control made before the failure stays";
    }
    EXPECT_TRUE(b.View(1));
}

TEST(ParserFaultTest, AControlWhoseIdTheViewHoldsIsDestroyedNotLeftOverTheFirstRow)
{
    ViewBench b;
    b.Parse(Layout(View(1, L"layoutManager='SingleColumnLayout'",
                        Fake(7, L"a") + Fake(7, L"b") + Fake(8, L"c"))));
    CApplicationViewBase* view = b.View(1);
    ASSERT_TRUE(view);
    ASSERT_EQ(3u, b.factory.made.size());
    EXPECT_EQ(2u, view->Controls().size());
    EXPECT_EQ(_bstr_t(L"a"), view->Controls().at(7)->GetTag());
    // The refused one is gone with its window (it used to stay at the top left over the first row).
    EXPECT_EQ(1, b.factory.log->Count(L"Destroy(7)"));
    EXPECT_EQ(1, b.factory.log->Count(L"deleted(7)"));
    int windows = 0;
    for (HWND child = ::GetWindow(view->GetWindowHandle(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t text[16] = {};
        ::GetWindowTextW(child, text, 16);
        if (std::wstring(text) == L"b") ++windows;
    }
    EXPECT_EQ(0, windows);
}

// --- Building again and again ------------------------------------------------------------------------------

// What a build leaves behind: the bytes in use on all heaps of the process, and the process's private memory,
// which also holds what Wine keeps outside the heaps.
struct MemoryInUse {
    long long heaps;
    long long process;
};

MemoryInUse MeasureMemory()
{
    return {static_cast<long long>(benchsupport::HeapBytesInUse()), static_cast<long long>(benchsupport::PrivateBytes())};
}

// A frame reloads its layout for as long as the control lives: a layout of several views, built and destroyed
// again and again, keeps nothing. The thread reads its queue after each build as a frame's UI thread does: until
// then Wine keeps about 200 bytes outside the heaps for each pop-up made and destroyed (here each view's tooltip;
// two pop-ups of a loop without our code grow it just so), and reuses that room once the queue is read.
TEST(ViewMemoryTest, BuildingAndDestroyingALayoutOfSeveralViewsKeepsNoMemory)
{
    const std::wstring text = L"<FdtTextControl controlId='1' tag='t' label='Text'/>";
    struct Row {
        const char* name;
        std::wstring text;
        size_t views;
    } rows[] = {
        {"two empty views", Layout(View(1, L"", L"") + View(2, L"", L"")), 2},
        {"two views with a control each",
         Layout(View(1, L"layoutManager='SingleColumnLayout'", text) +
                View(2, L"layoutManager='DoubleColumnLayout' verticalDivider='1'", text)),
         2},
        {"a container of two pages",
         Layout(L"<TabbedContainer viewId='5'>" + View(6, L"label='One'", L"") + View(7, L"label='Two'", L"") +
                L"</TabbedContainer>"),
         1},
    };
    // The emulated processor's own memory (its translated code) is part of the process's: there only the heaps count.
    // They stay flat to the byte from the second build on (x86_64: 0 bytes over each row's 40 builds), so a few
    // builds show a leak. A build is window work, slow on a busy machine (150 of them ran past the test's limit
    // emulated at load 15-17, and natively at load 50).
    const bool emulated = ::GetEnvironmentVariableW(L"KAVOR_I386_EMULATED", nullptr, 0) != 0;
    const int warmUps = 2;
    const int builds = 10;
    for (const Row& row : rows) {
        ViewBench b;
        auto build = [&] {
            b.Parse(row.text);
            EXPECT_EQ(row.views, b.controller.GetViews().size()) << row.name;
            b.controller.DestroyAllViews();
            testkit::DispatchMessages();
        };
        // The first builds fill what the program keeps for good (caches, the heaps' and queues' own records).
        for (int i = 0; i < warmUps; ++i) build();
        const MemoryInUse before = MeasureMemory();
        for (int i = 0; i < builds; ++i) build();
        const MemoryInUse after = MeasureMemory();
        // 1 KiB over 10 builds: a leak of 103 bytes per build shows; the reported ones were 330 to 790 bytes.
        EXPECT_LT(after.heaps - before.heaps, 1024) << row.name << ": " << (after.heaps - before.heaps) / builds
                                                     << " heap bytes per build";
        if (!emulated) {
            EXPECT_LT(after.process - before.process, 12288)
                << row.name << ": " << (after.process - before.process) / builds << " private bytes per build";
        }
    }
}

// --- ListOfControls and ViewData -----------------------------------------------------------------------------

std::vector<std::pair<std::wstring, std::wstring>> ControlsOf(const _bstr_t& request, std::wstring* id)
{
    std::vector<std::pair<std::wstring, std::wstring>> controls;
    IXMLDOMDocument2Ptr document = LoadXmlDocument(request);
    EXPECT_TRUE(document);
    if (!document) return controls;
    IXMLDOMElementPtr root;
    document->get_documentElement(&root);
    BSTR name = nullptr;
    root->get_nodeName(&name);
    EXPECT_STREQ(L"ListOfControls", name);
    ::SysFreeString(name);
    *id = static_cast<const wchar_t*>(SelectNodeValue(root, L"./@id", L"<none>"));
    IXMLDOMNodePtr child;
    root->get_firstChild(&child);
    while (child) {
        BSTR childName = nullptr;
        child->get_nodeName(&childName);
        EXPECT_STREQ(L"Control", childName);
        ::SysFreeString(childName);
        controls.push_back({static_cast<const wchar_t*>(SelectNodeValue(child, L"./@tag", L"<none>")),
                            static_cast<const wchar_t*>(SelectNodeValue(child, L"./@showInstanceDatasetIcon", L"<none>"))});
        IXMLDOMNodePtr next;
        child->get_nextSibling(&next);
        child = next;
    }
    return controls;
}

TEST(ViewDataTest, TheListOfControlsGoesByAscendingIdWithTheFlag)
{
    ViewBench b;
    b.Parse(Layout(View(4000000000UL, L"",
                        Fake(7, L"seven", L"showInstanceDatasetIcon='1'") + Fake(3, L"three") +
                            Fake(12, L"twelve", L"showInstanceDatasetIcon='0'")) +
                   View(2, L"", L"") + L"<TabbedContainer viewId='3'/>"));
    std::wstring id;
    auto controls = ControlsOf(b.controller.FindView(static_cast<long>(4000000000UL))->BuildListOfControlsRequest(), &id);
    EXPECT_EQ(L"4000000000", id);
    ASSERT_EQ(3u, controls.size());
    EXPECT_EQ(L"three", controls[0].first);
    EXPECT_EQ(L"0", controls[0].second);
    EXPECT_EQ(L"seven", controls[1].first);
    EXPECT_EQ(L"1", controls[1].second);
    EXPECT_EQ(L"twelve", controls[2].first);
    EXPECT_EQ(L"0", controls[2].second);

    // Without controls, and a tabbed view without pages: only the id.
    for (long viewId : {2L, 3L}) {
        controls = ControlsOf(b.controller.FindView(viewId)->BuildListOfControlsRequest(), &id);
        EXPECT_EQ(std::to_wstring(viewId), id);
        EXPECT_TRUE(controls.empty());
    }
    b.controller.FindView(3)->SetControlData(_bstr_t(ReadFixture(L"views-viewdata.xml").c_str()));
}

TEST(ViewDataTest, EachControlGetsTheFirstNodeOfItsTagAndOneFailingUpdateStopsNoOther)
{
    ViewBench b;
    b.Parse(Layout(View(600, L"", Fake(1, L"61") + Fake(2, L"it's") + Fake(3, L"63") + Fake(4, L"64") +
                                      Fake(5, L"65"))));
    CApplicationViewBase* view = b.View(600);
    ASSERT_TRUE(view);
    b.Made(2)->SetDataState(1);
    view->SetControlData(_bstr_t(ReadFixture(L"views-viewdata.xml").c_str()));
    EXPECT_EQ(3, b.Made(0)->GetDataState());  // the first node of its tag
    EXPECT_EQ(4, b.Made(1)->GetDataState());  // a quote in the tag, at any depth
    EXPECT_EQ(1, b.Made(2)->GetDataState());  // no node: unchanged
    EXPECT_EQ(1, b.factory.log->Count(L"Update(4)"));
    EXPECT_EQ(5, b.Made(4)->GetDataState());  // after the failing one
    EXPECT_EQ(0, b.factory.log->Count(L"Update(3)"));

    // Text that does not load changes nothing.
    view->SetControlData(L"<ViewData");
    EXPECT_EQ(3, b.Made(0)->GetDataState());
}

// --- Summarized state ---------------------------------------------------------------------------------------

TEST(ViewStateTest, TheHighestStateInRangeWithTheTagOfItsFirstControl)
{
    ViewBench b;
    b.Parse(Layout(View(9, L"", Fake(1, L"a") + Fake(2, L"b") + Fake(3, L"c"))));
    CApplicationViewBase* view = b.View(9);
    ASSERT_TRUE(view);
    struct Row {
        int states[3];
        int summary;
        const wchar_t* tag;
    } rows[] = {
        {{2, 7, 4}, 0, L""},
        {{2, 4, 4}, 4, L"b"},
        {{2, 1, 4}, 4, L"b"},  // the same state now on another control keeps the first tag
        {{5, 1, 4}, 5, L"a"},
        {{0, 0, 0}, 0, L""},
    };
    for (const Row& row : rows) {
        for (int i = 0; i < 3; ++i) b.Made(i)->SetDataState(row.states[i]);
        EXPECT_EQ(row.summary, view->GetSummarizedState());
        if (row.summary) {
            EXPECT_EQ(std::wstring(row.tag), static_cast<const wchar_t*>(view->GetSummarizedInfo().tag));
            EXPECT_EQ(9, view->GetSummarizedInfo().viewId);
        }
    }
    // Every change of the summary reached the navigation request (here: the edit model's indicators).
    EXPECT_FALSE(b.model.indicators.empty());
    EXPECT_EQ(9, b.model.indicators.front());
}

// --- Tabs ----------------------------------------------------------------------------------------------------

void ClickTab(HWND strip, int index)
{
    RECT rect{};
    ASSERT_TRUE(::SendMessageW(strip, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect)));
    const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    ::PostMessageW(strip, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(strip, WM_LBUTTONUP, 0, at);
    testkit::DispatchMessages();
}

TEST(TabbedViewTest, TheThirdTabActivatesItsPageAndDispatchesItsId)
{
    ViewBench b;
    b.Parse(ReadFixture(L"views-tabbed.xml"));
    CGenericTabbedApplicationView* tabbed = b.Tabbed(500);
    ASSERT_TRUE(tabbed);
    b.Show(tabbed, 400, 300);
    tabbed->Activate();
    const auto& pages = tabbed->TabControl().Pages();
    EXPECT_TRUE(pages[0]->IsActive());
    EXPECT_TRUE(::IsWindowVisible(pages[0]->GetWindowHandle()));
    ASSERT_EQ(1u, b.model.activatedViews.size());
    EXPECT_EQ(501, b.model.activatedViews[0]);

    ClickTab(tabbed->TabControl().Handle(), 2);
    EXPECT_EQ(2, tabbed->TabControl().GetActivePage());
    EXPECT_FALSE(pages[0]->IsActive());
    EXPECT_FALSE(::IsWindowVisible(pages[0]->GetWindowHandle()));
    EXPECT_TRUE(pages[2]->IsActive());
    EXPECT_TRUE(::IsWindowVisible(pages[2]->GetWindowHandle()));
    ASSERT_EQ(2u, b.model.activatedViews.size());
    EXPECT_EQ(503, b.model.activatedViews[1]);
    // The container answers for its current page.
    std::wstring id;
    EXPECT_EQ(2u, ControlsOf(tabbed->BuildListOfControlsRequest(), &id).size());
    EXPECT_EQ(L"503", id);

    // The page lies inside the strip's frame, below the tab row.
    RECT page{}, strip{};
    ::GetWindowRect(pages[2]->GetWindowHandle(), &page);
    ::GetWindowRect(tabbed->TabControl().Handle(), &strip);
    RECT tab{};
    ::SendMessageW(tabbed->TabControl().Handle(), TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&tab));
    EXPECT_EQ(strip.left + 3, page.left);
    EXPECT_EQ(strip.right - 3, page.right);
    EXPECT_EQ(strip.bottom - 3, page.bottom);
    EXPECT_EQ(strip.top + 5 + (tab.bottom - tab.top), page.top);

    // A handler that fails inside the tab change (the DTM's calls run there) ends nothing: the page is shown.
    b.model.onEvent = [](CUIEventBase&) { throw std::runtime_error("the DTM refused"); };
    ClickTab(tabbed->TabControl().Handle(), 4);
    EXPECT_EQ(4, tabbed->TabControl().GetActivePage());
    EXPECT_TRUE(pages[4]->IsActive());
    EXPECT_FALSE(pages[2]->IsActive());

    tabbed->Deactivate();
    EXPECT_FALSE(pages[4]->IsActive());
}

TEST(TabbedViewTest, ThePageRectangleOnEachSideOfTheTabs)
{
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, Desk(), nullptr,
                                    nullptr, nullptr);
    struct Row {
        DWORD style;
        int side;  // 0 top, 1 bottom, 2 left, 3 right
    } rows[] = {{0, 0}, {TCS_BOTTOM, 1}, {TCS_VERTICAL | TCS_MULTILINE, 2}, {TCS_VERTICAL | TCS_RIGHT | TCS_MULTILINE, 3}};
    for (const Row& row : rows) {
        CTabbedControl strip;
        ASSERT_TRUE(strip.Create(parent, row.style));
        ::MoveWindow(strip.Handle(), 0, 0, 400, 300, TRUE);
        TCITEMW range{};
        range.mask = TCIF_TEXT;
        range.pszText = const_cast<wchar_t*>(L"Range");
        ::SendMessageW(strip.Handle(), TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&range));
        RECT tab{};
        ::SendMessageW(strip.Handle(), TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&tab));
        const int rows_ = static_cast<int>(::SendMessageW(strip.Handle(), TCM_GETROWCOUNT, 0, 0));
        RECT page = strip.GetPageRect();
        const int height = tab.bottom - tab.top, width = tab.right - tab.left;
        RECT expected{3, 3, 397, 297};
        switch (row.side) {
        case 0: expected.top = 5 + rows_ * height; break;
        case 1: expected.bottom = 300 - 5 - rows_ * height; break;
        case 2: expected.left = 5 + rows_ * width; break;
        default: expected.right = 400 - 5 - rows_ * width; break;
        }
        EXPECT_TRUE(::EqualRect(&expected, &page)) << "side " << row.side << ": " << page.left << "," << page.top
                                                    << "," << page.right << "," << page.bottom;
        // Vertical tabs turn their captions.
        auto font = reinterpret_cast<HFONT>(::SendMessageW(strip.Handle(), WM_GETFONT, 0, 0));
        LOGFONTW logFont{};
        ASSERT_TRUE(::GetObjectW(font, sizeof(logFont), &logFont));
        EXPECT_EQ(row.side == 2 ? 900 : row.side == 3 ? 2700 : 0, logFont.lfEscapement);
        ::DestroyWindow(strip.Handle());
    }
    ::DestroyWindow(parent);
}

// --- Activation, tooltips, scrolling, help ---------------------------------------------------------------------

TEST(ViewActivationTest, ActivateTwiceRegistersTheTooltipOnce)
{
    ViewBench b;
    b.Parse(Layout(View(1, L"", Fake(1, L"a"))));
    CApplicationViewBase* view = b.View(1);
    ASSERT_TRUE(view && view->TooltipWindow());
    auto& relay = offline::ModuleObjects().tooltipRelay.windows;
    view->Activate();
    view->Activate();
    EXPECT_TRUE(view->IsActive());
    ASSERT_EQ(1u, relay.count(view->GetWindowHandle()));
    EXPECT_EQ(view->TooltipWindow(), relay[view->GetWindowHandle()]);
    view->Deactivate();
    EXPECT_FALSE(view->IsActive());
    EXPECT_EQ(0u, relay.count(view->GetWindowHandle()));
    view->Deactivate();

    // Tooltips: a window that is not one is ignored.
    view->AddTooltip(b.Made(0)->Window(), L"the tip");
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = view->GetWindowHandle();
    tool.uId = reinterpret_cast<UINT_PTR>(b.Made(0)->Window());
    wchar_t text[64] = {};
    tool.lpszText = text;
    EXPECT_TRUE(::SendMessageW(view->TooltipWindow(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)));
    ::SendMessageW(view->TooltipWindow(), TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(L"the tip", text);
    EXPECT_EQ(1, ::SendMessageW(view->TooltipWindow(), TTM_GETTOOLCOUNT, 0, 0));
    view->AddTooltip(reinterpret_cast<HWND>(0x1234), L"x");
    view->RemoveTooltip(reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(1, ::SendMessageW(view->TooltipWindow(), TTM_GETTOOLCOUNT, 0, 0));
    view->RemoveTooltip(b.Made(0)->Window());
    EXPECT_EQ(0, ::SendMessageW(view->TooltipWindow(), TTM_GETTOOLCOUNT, 0, 0));
}

// A dialog registered with the controller (it owns it), recording what the view's custom dialog control asks.
class CRecordingDialog : public ICustomDialog {
public:
    CRecordingDialog(HWND parent, std::vector<std::wstring>& calls) : calls_(calls)
    {
        window_ = ::CreateWindowExW(0, L"STATIC", L"dialog", WS_CHILD, 0, 0, 80, 30, parent, nullptr, nullptr, nullptr);
    }
    ~CRecordingDialog() override { calls_.push_back(L"deleted"); }
    HWND GetWindow() override { return window_; }
    bool IsActive() override { return false; }
    LRESULT Show() override
    {
        calls_.push_back(L"Show");
        return 0;
    }
    void Hide() override { calls_.push_back(L"Hide"); }
    void Unused5() override {}
    void UpdateUI(long, const _bstr_t&) override {}
    void AttachToView(IApplicationView*) override { calls_.push_back(L"AttachToView"); }
    void SetHostWindow(void*) override { calls_.push_back(L"SetHostWindow"); }

private:
    std::vector<std::wstring>& calls_;
    HWND window_ = nullptr;
};

TEST(ViewActivationTest, ActivateTwiceHostsTheCustomDialogsOnce)
{
    ViewBench b;
    CCustomControlFactory custom;
    b.controller.SetCustomControlFactory(&custom);
    std::vector<std::wstring> calls;
    b.controller.AddCustomDialog(5, new CRecordingDialog(b.parent, calls));
    b.Parse(Layout(View(1, L"", L"<FdtCustomDialogControl tag='5'/>")));
    CApplicationViewBase* view = b.View(1);
    ASSERT_TRUE(view);
    ASSERT_EQ(1u, view->Controls().size());
    calls.clear();
    view->Activate();
    view->Activate();
    EXPECT_EQ((std::vector<std::wstring>{L"AttachToView", L"Show"}), calls);
    calls.clear();
    view->Deactivate();
    view->Deactivate();
    EXPECT_EQ(std::vector<std::wstring>{L"Hide"}, calls);
    // The dialog outlives the view: it goes to the window that parents the views.
    calls.clear();
    view->ReleaseHostedDialogs();
    EXPECT_EQ(std::vector<std::wstring>{L"SetHostWindow"}, calls);
    b.controller.SetCustomControlFactory(&b.factory);
}

// The browser version value of the machine as this process sees it, for the object's life. The machine's key of the
// process goes to a key of its own meanwhile (RegOverridePredefKey), holding only that value: the value of the
// prefix, which every program in it shares, is neither changed nor read.
class BrowserVersion {
public:
    explicit BrowserVersion(const wchar_t* version)
        : name_(L"Software\\KavorTests\\Machine_" + std::to_wstring(::GetCurrentProcessId()))
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
        ::RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine_,
                          nullptr);
        if (version) {
            HKEY key = nullptr;
            ::RegCreateKeyExW(machine_, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
            ::RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                             static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
            ::RegCloseKey(key);
        }
        overridden_ = ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_) == ERROR_SUCCESS;
    }
    ~BrowserVersion()
    {
        ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        ::RegCloseKey(machine_);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
    }
    bool Overridden() const { return overridden_; }

private:
    static constexpr const wchar_t* kKey = L"SOFTWARE\\Microsoft\\Internet Explorer";
    const std::wstring name_;
    HKEY machine_ = nullptr;
    bool overridden_ = false;
};

TEST(ViewActivationTest, TooltipsAreBalloonsFromBrowserVersionFive)
{
    struct Row {
        const wchar_t* version;
        bool balloon;
    } rows[] = {{L"4.72.3110.0", false}, {L"5.00.2920.0000", true}, {L"11.0.9600.16428", true}, {nullptr, false},
                {L"x.1", false}};
    for (const Row& row : rows) {
        BrowserVersion version(row.version);
        ASSERT_TRUE(version.Overridden());
        ViewBench b;
        b.Parse(Layout(View(1, L"", L"")));
        ASSERT_TRUE(b.View(1));
        const LONG style = ::GetWindowLongW(b.View(1)->TooltipWindow(), GWL_STYLE);
        EXPECT_EQ(row.balloon, (style & TTS_BALLOON) != 0) << (row.version ? row.version : L"none");
    }
}

TEST(ViewScrollTest, TheWheelTheBarAndTheFocusReachTheLastControl)
{
    ViewBench b;
    std::wstring controls;
    for (int i = 1; i <= 20; ++i) controls += Fake(i, std::to_wstring(i), L"width='300' height='24'");
    b.Parse(Layout(View(1, L"layoutManager='SingleColumnLayout'", controls)));
    CApplicationViewBase* view = b.View(1);
    ASSERT_TRUE(view);
    b.Show(view, 200, 150);
    CFakeControl* last = b.factory.made.back();
    auto inSight = [&](CFakeControl* control) {
        RECT client{}, rect{};
        ::GetClientRect(view->GetWindowHandle(), &client);
        ::GetWindowRect(control->Window(), &rect);
        ::MapWindowPoints(nullptr, view->GetWindowHandle(), reinterpret_cast<POINT*>(&rect), 2);
        return rect.top >= 0 && rect.bottom <= client.bottom;
    };
    EXPECT_FALSE(inSight(last));
    EXPECT_TRUE((::GetWindowLongW(view->GetWindowHandle(), GWL_STYLE) & WS_VSCROLL) != 0);

    // 0xA710 (the dialog-key hook's message) scrolls the window into view.
    EXPECT_EQ(0, ::SendMessageW(view->GetWindowHandle(), WM_KAVOR_SCROLL_INTO_VIEW,
                                reinterpret_cast<WPARAM>(last->Window()), 0));
    EXPECT_TRUE(inSight(last));
    POINT offset{};
    EXPECT_TRUE(view->GetScrollOffset(&offset));
    EXPECT_GT(offset.y, 0);
    view->SetScrollOffset({0, 0});
    EXPECT_FALSE(inSight(last));

    // The wheel, as a user turns it (posted), many notches down.
    for (int i = 0; i < 40; ++i) {
        ::PostMessageW(view->GetWindowHandle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    }
    testkit::DispatchMessages();
    EXPECT_TRUE(inSight(last));

    // The bar: back to the top, then page by page to the end.
    ::PostMessageW(view->GetWindowHandle(), WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    testkit::DispatchMessages();
    EXPECT_FALSE(inSight(last));
    for (int i = 0; i < 20; ++i) ::PostMessageW(view->GetWindowHandle(), WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
    testkit::DispatchMessages();
    EXPECT_TRUE(inSight(last));
}

TEST(ViewHelpTest, FOneInAViewReachesShowHelpWithTheContextOfTheFocus)
{
    ViewBench b;
    b.Parse(Layout(View(31, L"helpContextId='815'", L"") +
                   View(32, L"helpContextId='816'", L"<FakeControl controlId='1' tag='1'/>")));
    ASSERT_TRUE(b.View(31) && b.View(32));
    ::SetWindowContextHelpId(b.Made(0)->Window(), 4242);
    struct Row {
        long viewId;
        HWND focus;
        long context;
    } rows[] = {{31, b.View(31)->GetWindowHandle(), 815}, {32, b.Made(0)->Window(), 4242}};
    for (const Row& row : rows) {
        IApplicationView* view = b.controller.FindView(row.viewId);
        b.Show(view, 300, 200);
        ::SetForegroundWindow(Desk());
        ::SetFocus(row.focus);
        // The key as a user presses it.
        INPUT keys[2] = {};
        keys[0].type = keys[1].type = INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[1].ki.wVk = VK_F1;
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        const size_t before = b.model.help.size();
        ::SendInput(2, keys, sizeof(INPUT));
        ASSERT_TRUE(testkit::WaitUntil([&] { return b.model.help.size() > before; },
                                       "the help request of F1 in view " + std::to_string(row.viewId)));
        testkit::DispatchMessages();
        ::ShowWindow(view->GetWindowHandle(), SW_HIDE);
        EXPECT_EQ(row.viewId, b.model.help.back().first);
        EXPECT_EQ(row.context, b.model.help.back().second);
    }
    EXPECT_EQ(2u, b.model.help.size());
}

// --- Pictures ---------------------------------------------------------------------------------------------

std::wstring PicturePath(const wchar_t* name)
{
    return BinFolder() + L"\\offline-views-" + name + L".png";
}

TEST(ViewPictureTest, TheLayoutsTabSidesAndAScrolledView)
{
    ViewBench b;
    b.Parse(ReadFixture(L"views-single.xml"));
    b.Parse(ReadFixture(L"views-double.xml"));
    b.Parse(ReadFixture(L"views-dummy.xml"));
    struct Row {
        long viewId;
        const wchar_t* name;
    } rows[] = {{200, L"single-column"}, {300, L"double-column"}, {400, L"dummy"}};
    for (const Row& row : rows) {
        IApplicationView* view = b.controller.FindView(row.viewId);
        ASSERT_TRUE(view);
        b.Show(view, 420, 200);
        ::UpdateWindow(view->GetWindowHandle());
        testkit::DispatchMessages();
        EXPECT_TRUE(bench::WriteWindowPng(view->GetWindowHandle(), PicturePath(row.name))) << row.name;
        ::ShowWindow(view->GetWindowHandle(), SW_HIDE);
    }

    // The tab strip on each of its four sides, with the pages of the six-page container.
    IXMLDOMDocument2Ptr document = LoadXmlDocument(_bstr_t(ReadFixture(L"views-tabbed.xml").c_str()));
    ASSERT_TRUE(document);
    struct Side {
        DWORD style;
        const wchar_t* name;
    } sides[] = {{0, L"tabbed-top"},
                 {TCS_BOTTOM, L"tabbed-bottom"},
                 {TCS_VERTICAL | TCS_MULTILINE, L"tabbed-left"},
                 {TCS_VERTICAL | TCS_RIGHT | TCS_MULTILINE, L"tabbed-right"}};
    for (const Side& side : sides) {
        HWND panel = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 420, 260,
                                       Desk(), nullptr, nullptr, nullptr);
        ::ShowWindow(b.parent, SW_HIDE);
        {
            CTabbedControl strip;
            ASSERT_TRUE(strip.Create(panel, side.style));
            ::MoveWindow(strip.Handle(), 0, 0, 420, 260, TRUE);
            IXMLDOMNodeListPtr pages;
            document->selectNodes(_bstr_t(L"//TabbedContainer/GenericView"), &pages);
            long count = 0;
            pages->get_length(&count);
            for (long i = 0; i < count; ++i) {
                IXMLDOMNodePtr node;
                pages->get_item(i, &node);
                IApplicationView* page = b.parser.ParseTabbedPage(node, panel);
                ASSERT_TRUE(page);
                strip.AddTab(SelectNodeValue(node, L"./@label", L"GenericView"), page);
            }
            strip.SetActivePage(2);
            ::UpdateWindow(panel);
            testkit::DispatchMessages();
            EXPECT_TRUE(bench::WriteWindowPng(panel, PicturePath(side.name))) << side.name;
            ::DestroyWindow(strip.Handle());
        }
        ::DestroyWindow(panel);
        ::ShowWindow(b.parent, SW_SHOW);
    }

    // A view taller than its pane, scrolled to its end by the bar.
    std::wstring controls;
    for (int i = 1; i <= 12; ++i) controls += Fake(i, L"Parameter " + std::to_wstring(i), L"width='240' height='24'");
    b.Parse(Layout(View(700, L"layoutManager='SingleColumnLayout'", controls)));
    IApplicationView* tall = b.controller.FindView(700);
    ASSERT_TRUE(tall);
    b.Show(tall, 260, 180);
    ::PostMessageW(tall->GetWindowHandle(), WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    testkit::DispatchMessages();
    ::UpdateWindow(tall->GetWindowHandle());
    // The pane around it, so that the scroll bar shows too.
    ::SetWindowPos(b.parent, HWND_TOP, 0, 0, 270, 190, SWP_NOMOVE);
    ::UpdateWindow(b.parent);
    EXPECT_TRUE(bench::WriteWindowPng(b.parent, PicturePath(L"scrolled-to-end")));
}

}  // namespace
