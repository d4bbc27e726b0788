// The device's menus as the walker declares them: a recording builder sees the online and offline menus with
// their submenus in opening order, their captions, variables, float bar and method buttons where the tables put
// them, and the consistency of the menus with the variables, the commands and the methods.
#include "DescriptionFixture.h"

#include "DeviceModel/GeneratedInitializers.h"
#include "DeviceModel/hart/CommandSelector.h"
#include "DeviceModel/methods/Operations.h"
#include "DeviceModel/ui/MenuBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

using namespace DescriptionTest;
using namespace DeviceDescription;

namespace {

// The real menu builder, recording every declaration before it passes it on (with the submenu each entry lands
// in), and failing on purpose at one call when asked.
class CRecordingMenuBuilder : public CMenuBuilder {
public:
    // One declaration inside a submenu. Captions and methods carry their text and id 0; variables
    // and float bars carry their id and an empty text.
    struct Entry {
        std::wstring kind; // "caption", "variable", "floatbar", "method"
        int32_t submenu;
        int32_t id;
        std::wstring text;
        // The remaining parameters in the order of the builder call, so a position means something
        // different for each kind. For a variable, index 1 is the read-only flag; a caption or
        // method has index 0 alone.
        std::vector<int32_t> arguments;
    };
    struct Opened {
        // For a submenu opened with no other one open, parent is RootMenuItem.
        int32_t id, parent;
        std::wstring name, label;
        int32_t visible, help;
    };
    struct Menu {
        std::wstring progId;
        int32_t hideNavigation;
        std::vector<Opened> opened;
        std::vector<Entry> entries;
        size_t closed = 0;
    };

    // With failAtCall left at 0 no call fails, because the counter is already 1 when it is first
    // compared. Without an event list the menu starts are not reported.
    explicit CRecordingMenuBuilder(CModel& model, size_t failAtCall = 0, std::vector<std::wstring>* events = nullptr)
        : CMenuBuilder(model.GetParameters(), model.GetCommunicationService(), model.GetCommonServices(), nullptr,
                       nullptr, nullptr, model.GetOperations()),
          m_model(&model), m_failAtCall(failAtCall), m_events(events)
    {
    }
    // Recording only, without a model.
    CRecordingMenuBuilder() : CMenuBuilder(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) {}

    void StartMenu(const std::wstring& progId, uint8_t hideNavigation) override
    {
        // Counting comes first here and in the other recorded calls, so the call that fails leaves
        // no trace in menus and does not reach the real builder.
        Count();
        if (m_events) {
            // The lookup of do_zero shows whether the methods were registered before the menus
            // were built, which the buttons need to find their methods by name.
            const bool methods = m_model && m_model->GetOperations()->GetMethodByName(L"do_zero") != nullptr;
            m_events->push_back(L"menu " + progId + (methods ? L" after the methods" : L" before the methods"));
        }
        menus.push_back({progId, hideNavigation, {}, {}, 0});
        // A failed or unbalanced earlier menu must not lend its open submenus to this one, or the
        // first submenu here would get a wrong parent.
        open.clear();
        // The recorder without a model passed null for all services to the base class, so the real
        // builder is left out in that case.
        if (m_model) CMenuBuilder::StartMenu(progId, hideNavigation);
    }
    void OpenSubMenu(int32_t id, const std::wstring& name, const std::wstring& label, uint8_t visible,
                     int32_t help) override
    {
        Count();
        // The parent is read from the stack before the new id is pushed; the other way round, a
        // submenu would be recorded as its own parent.
        menus.back().opened.push_back({id, open.empty() ? RootMenuItem : open.back(), name, label, visible, help});
        open.push_back(id);
        if (m_model) CMenuBuilder::OpenSubMenu(id, name, label, visible, help);
    }
    void CloseSubMenu() override
    {
        Count();
        open.pop_back();
        ++menus.back().closed;
        if (m_model) CMenuBuilder::CloseSubMenu();
    }
    void AddCaption(const std::wstring& text, uint8_t visible) override
    {
        Add(L"caption", 0, text, {visible});
        if (m_model) CMenuBuilder::AddCaption(text, visible);
    }
    void AddVariable(int32_t id, uint8_t visible, uint8_t readOnly, uint8_t autoSize, int32_t help, int32_t width,
                     uint8_t icon) override
    {
        // The order of this list is relied on elsewhere: EntriesOf reads the read-only flag at
        // index 1, and the online menu test compares everything from index 2 on.
        Add(L"variable", id, L"", {visible, readOnly, autoSize, help, width, icon});
        if (m_model) CMenuBuilder::AddVariable(id, visible, readOnly, autoSize, help, width, icon);
    }
    void AddFloatBar(int32_t id, uint8_t horizontal, uint8_t visible, uint8_t icon) override
    {
        Add(L"floatbar", id, L"", {horizontal, visible, icon});
        if (m_model) CMenuBuilder::AddFloatBar(id, horizontal, visible, icon);
    }
    void AddMethod(const std::wstring& name, uint8_t visible) override
    {
        Add(L"method", 0, name, {visible});
        if (m_model) CMenuBuilder::AddMethod(name, visible);
    }
    // The walker uses nothing else.
    void SetItemMask(uint32_t) override { ADD_FAILURE() << "SetItemMask"; }
    void AddStaticText(const std::wstring&, uint8_t) override { ADD_FAILURE() << "AddStaticText"; }

    std::vector<Menu> menus;
    // The ids of the submenus open at the moment, innermost last; new entries are booked to the
    // last one.
    std::vector<int32_t> open;
    // Includes the call that throws, so after a failure at call 30 it reads 30 if the walker made
    // no further call.
    size_t calls = 0;

private:
    void Count()
    {
        // The test for equality makes the exception a single event: calls made after it would be
        // recorded and passed on as usual.
        if (++calls == m_failAtCall) throw std::runtime_error("The menu builder fails on purpose");
    }
    void Add(const wchar_t* kind, int32_t id, const std::wstring& text, std::vector<int32_t> arguments)
    {
        Count();
        // Entries come before the first child of their submenu.
        Menu& menu = menus.back();
        // Once a child has been opened and closed, the innermost open submenu is the parent again
        // while the last opened one is the child. Opening 1005001, opening and closing 1005002 and
        // then adding an entry compares 1005001 with 1005002 and fails.
        EXPECT_EQ(open.back(), menu.opened.back().id) << "an entry after a child submenu";
        menu.entries.push_back({kind, open.back(), id, text, std::move(arguments)});
    }

    CModel* m_model = nullptr;
    size_t m_failAtCall = 0;
    std::vector<std::wstring>* m_events = nullptr;
};

// The menu initializer run on a recording builder of its own.
struct CWalked {
    // Uses the recorder without a model, so the tests see the walker's calls alone, untouched by
    // what the real builder would do with them.
    CWalked() { CMenuInitializer(&builder).Initialize(); }
    CRecordingMenuBuilder builder;
};

// Renders the entries of one submenu as short strings in declaration order, which makes whole
// submenus comparable in a single line. Variable 158 with its read-only flag set becomes
// "read-only 158", an editable variable 44 just "44".
std::vector<std::wstring> EntriesOf(const CRecordingMenuBuilder::Menu& menu, int32_t submenu)
{
    std::vector<std::wstring> found;
    for (const auto& entry : menu.entries) {
        if (entry.submenu != submenu) continue;
        // The kind has to be checked before arguments[1] is read, since a caption or method has
        // one argument.
        if (entry.kind == L"variable")
            found.push_back((entry.arguments[1] ? L"read-only " : L"") + std::to_wstring(entry.id));
        else if (entry.kind == L"method")
            found.push_back(L"method " + entry.text);
        else if (entry.kind == L"floatbar")
            found.push_back(L"floatbar " + std::to_wstring(entry.id));
        else
            found.push_back(L"caption " + entry.text);
    }
    return found;
}

} // namespace

TEST(KavorMenus, TheOnlineMenuOpensItsNineteenSubmenusInTableOrderWithTheirEntries)
{
    CWalked walked;
    const CRecordingMenuBuilder& builder = walked.builder;
    ASSERT_EQ(2u, builder.menus.size());
    const auto& online = builder.menus[0];
    EXPECT_EQ(L"KavorOnline.UICtrl", online.progId);
    EXPECT_EQ(0, online.hideNavigation);

    // Pairs of submenu and parent in the order of opening. As the walk goes into the depth first,
    // 1005094 follows its parent 1005009 at once, before 1005010, the next child of 1005002.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {1005001, RootMenuItem}, {1005002, 1005001}, {1005005, 1005002}, {1005009, 1005002}, {1005094, 1005009},
        {1005010, 1005002},      {1005011, 1005010}, {1005012, 1005010}, {1005013, 1005010}, {1005014, 1005010},
        {1005015, 1005010},      {1005006, 1005002}, {1005007, 1005002}, {1005020, 1005007}, {1005021, 1005020},
        {1005022, 1005020},      {1005008, 1005007}, {1005016, 1005008}, {1005003, 1005001}};
    std::vector<std::pair<int32_t, int32_t>> opened;
    for (const auto& o : online.opened) {
        opened.push_back({o.id, o.parent});
        // find returning 0 means that the name starts with the prefix; a match further in would
        // give another position.
        EXPECT_EQ(0u, o.name.find(L"Online menu: ")) << o.id;
        // The label is handed over as a key in braces, such as {bus_devices}, and not as a
        // readable text.
        EXPECT_EQ(L'{', o.label.front());
        EXPECT_EQ(L'}', o.label.back());
        EXPECT_EQ(1, o.visible);
        EXPECT_EQ(-1, o.help);
    }
    EXPECT_EQ(expected, opened);
    // As many closings as openings: the walker leaves no submenu open at the end of the menu.
    EXPECT_EQ(19u, online.closed);
    EXPECT_EQ(L"Online menu: root_menu", online.opened[0].name);
    EXPECT_EQ(L"{bus_devices}", online.opened[0].label);
    EXPECT_EQ(L"Online menu: calibrate_menu", online.opened[18].name);

    // Nineteen captions, each its submenu's label and first; 87 variables; the float bar of 15; six buttons.
    std::map<std::wstring, size_t> kinds;
    // The map creates a missing kind with count 0, so an unexpected kind would not show here, but
    // a missing one fails its count below.
    for (const auto& entry : online.entries) ++kinds[entry.kind];
    EXPECT_EQ(19u, kinds[L"caption"]);
    EXPECT_EQ(87u, kinds[L"variable"]);
    EXPECT_EQ(1u, kinds[L"floatbar"]);
    EXPECT_EQ(6u, kinds[L"method"]);
    for (const auto& o : online.opened) {
        const std::vector<std::wstring> entries = EntriesOf(online, o.id);
        // Stops the test before entries[0] is read from an empty list.
        ASSERT_FALSE(entries.empty()) << o.id;
        EXPECT_EQ(L"caption " + o.label, entries[0]) << o.id;
    }
    for (const auto& entry : online.entries) {
        if (entry.kind == L"variable") {
            EXPECT_EQ(1, entry.arguments[0]);
            // Starting at index 2 skips the visible and read-only flags, which are checked
            // separately, and leaves automatic size 0, help -1, width -1 and icon 0.
            EXPECT_EQ((std::vector<int32_t>{0, -1, -1, 0}),
                      std::vector<int32_t>(entry.arguments.begin() + 2, entry.arguments.end()));
        }
        if (entry.kind == L"caption" || entry.kind == L"method") {
            EXPECT_EQ(1, entry.arguments[0]);
        }
    }

    using V = std::vector<std::wstring>;
    EXPECT_EQ((V{L"caption {bus_devices}", L"floatbar 15", L"44", L"43", L"16", L"39", L"58"}), EntriesOf(online, 1005001));
    for (const auto& entry : online.entries)
        if (entry.kind == L"floatbar") {
            // Horizontal and visible are set, the icon is not.
            EXPECT_EQ((std::vector<int32_t>{1, 1, 0}), entry.arguments);
        }
    // A submenu that just groups others still has its caption as an entry of its own; its children
    // are found in the opening order above, not here.
    EXPECT_EQ((V{L"caption {device_setup}"}), EntriesOf(online, 1005002));
    EXPECT_EQ((V{L"caption {output_condition}"}), EntriesOf(online, 1005020));
    EXPECT_EQ((V{L"caption {detailed_setup}", L"method do_reset_config_changed_flag"}), EntriesOf(online, 1005007));
    EXPECT_EQ((V{L"caption {calibrate_menu_Label}", L"44", L"39", L"40", L"58", L"method do_zero", L"method do_zerocal",
                 L"method do_gascheck", L"method do_abort"}),
              EntriesOf(online, 1005003));
    EXPECT_EQ((V{L"caption {event_logging_Label}", L"53", L"54", L"55", L"56", L"57",
                 L"method do_clear_logging_event_counter"}),
              EntriesOf(online, 1005010));
    EXPECT_EQ((V{L"caption {analog_output}", L"read-only 158", L"129"}), EntriesOf(online, 1005021));
    EXPECT_EQ((V{L"caption {HART_output}", L"read-only 1", L"140", L"146"}), EntriesOf(online, 1005022));
    EXPECT_EQ((V{L"caption {device_information}", L"135", L"126", L"145", L"2", L"149", L"155", L"154", L"156", L"157",
                 L"148", L"136"}),
              EntriesOf(online, 1005008));
    // "event_index" in all five event submenus; read-only only on the two entries.
    size_t eventIndex = 0, readOnly = 0;
    for (const auto& entry : online.entries) {
        eventIndex += entry.kind == L"variable" && entry.id == 70 ? 1 : 0;
        // The kind check in front keeps arguments[1] from being read on captions and methods,
        // whose list has no second element.
        readOnly += entry.kind == L"variable" && entry.arguments[1] ? 1 : 0;
    }
    EXPECT_EQ(5u, eventIndex);
    EXPECT_EQ(2u, readOnly);
}

// The offline menu follows the online one, hence index 1. The full comparison at the end also
// proves the missing caption, because EntriesOf would list it as a string of its own.
TEST(KavorMenus, TheOfflineMenuIsOneSubmenuWithFourVariablesAndNoCaption)
{
    CWalked walked;
    const CRecordingMenuBuilder& builder = walked.builder;
    ASSERT_EQ(2u, builder.menus.size());
    const auto& offline = builder.menus[1];
    EXPECT_EQ(L"KavorOffline.UICtrl", offline.progId);
    EXPECT_EQ(0, offline.hideNavigation);
    ASSERT_EQ(1u, offline.opened.size());
    EXPECT_EQ(1010000, offline.opened[0].id);
    EXPECT_EQ(RootMenuItem, offline.opened[0].parent);
    EXPECT_EQ(L"Offline menu: root_menu", offline.opened[0].name);
    EXPECT_EQ(L"{bus_devices}", offline.opened[0].label);
    EXPECT_EQ(1u, offline.closed);
    EXPECT_EQ((std::vector<std::wstring>{L"2", L"155", L"156", L"154"}), EntriesOf(offline, 1010000));
}

// Every method button names a registered method whose command carries no data; every menu variable is declared
// and read by a command; an editable entry of a variable that is read and written has a write command; submenu ids
// and names are unique across both menus.
TEST(DescriptionConsistency, MenusNameDeclaredVariablesReadableAndWritableAndRegisteredMethods)
{
    CFilledStore filled;
    // Filled from the map entries, which tie commands to parameters. A parameter that is both read
    // and written stands in both sets.
    std::set<int32_t> readable, writable;
    for (const CommandRow& row : Commands())
        for (const MapEntry& entry : MapEntriesOf(row)) (entry.write ? writable : readable).insert(entry.parameterId);
    std::set<std::wstring> methods;
    for (const MethodRow& method : DeviceMethods()) methods.insert(method.name);

    // These sets live outside the loop over the menus, so an id or name used in the online menu
    // may not return in the offline one.
    std::set<int32_t> ids;
    std::set<std::wstring> names;
    std::set<std::wstring> buttons;
    for (const MenuTable& menu : DeviceMenus()) {
        for (const SubMenuRow& row : menu.submenus) {
            EXPECT_TRUE(ids.insert(row.id).second) << row.id;
            // The prefix is part of the name, so both menus can have a root_menu: "Online menu:
            // root_menu" and "Offline menu: root_menu" differ.
            EXPECT_TRUE(names.insert(menu.namePrefix + std::wstring(row.shortName)).second) << row.id;
            for (const SubMenuEntry& entry : row.entries) {
                if (entry.kind == SubMenuEntryKind::Method) {
                    EXPECT_TRUE(methods.count(entry.method)) << DmNarrow(entry.method);
                    // Allows a method one button at most; the comparison of both sets at the end
                    // then makes it exactly one.
                    EXPECT_TRUE(buttons.insert(entry.method).second) << DmNarrow(entry.method);
                    continue;
                }
                if (entry.kind == SubMenuEntryKind::Caption) continue;
                CPrimitiveParameter* variable = filled.Get<CPrimitiveParameter>(entry.variable);
                ASSERT_NE(nullptr, variable) << row.id << " " << entry.variable;
                EXPECT_TRUE(readable.count(entry.variable)) << row.id << " " << entry.variable;
                // A read-only entry needs a command that reads the variable, which was just
                // checked, but none that writes it.
                if (entry.kind == SubMenuEntryKind::ReadOnlyVariable) continue;
                // An editable entry whose variable is not declared for reading and writing is left
                // out here, so it needs no write command.
                if (variable->GetHandling() == HandlingReadWrite) {
                    EXPECT_TRUE(writable.count(entry.variable)) << row.id << " " << entry.variable;
                }
            }
        }
    }
    // Nineteen submenus online and one offline.
    EXPECT_EQ(20u, ids.size());
    EXPECT_EQ(methods, buttons); // every method has its button
}

namespace {

// Collects the view ids of a layout text in the order they appear. The pattern accepts either kind
// of quote, so assignedApplicationViewId="1005003" and the same with single quotes both give
// 1005003. A layout that shows nothing gives an empty list.
std::vector<int32_t> ViewIdsOf(const std::wstring& layout)
{
    std::vector<int32_t> ids;
    const std::wregex viewId(L"assignedApplicationViewId=[\"'](\\d+)[\"']");
    for (std::wsregex_iterator it(layout.begin(), layout.end(), viewId), end; it != end; ++it)
        ids.push_back(std::stoi((*it)[1].str()));
    return ids;
}

// Builds the FDT user information document in which just the user level and the administrator flag
// vary.
std::wstring UserInfo(const wchar_t* level, bool administrator)
{
    return std::wstring(L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" "
                        L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><UserInformation userLevel=\"") +
           level + L"\" name=\"Bench\" administrator=\"" + (administrator ? L"1" : L"0") + L"\" oemService=\"0\"/></FDT>";
}

// A factory for CStartedModel: its recorder never fails on purpose and writes into the model's own
// event list, so menu starts line up with the other start-up events.
std::unique_ptr<IUIService> Recording(CModel& model) { return std::make_unique<CRecordingMenuBuilder>(model, 0, &model.events); }

} // namespace

// The menus in the model's own menu builder: every item masked for every user, the entries and children of the
// tables, and the navigation of both controls showing every submenu to every user level.
TEST(KavorMenus, TheModelsMenuBuilderShowsEverySubmenuToEveryUserLevel)
{
    CStartedModel started;
    ASSERT_TRUE(started.model.IsRunning());
    auto* builder = dynamic_cast<CMenuBuilder*>(started.model.GetUIService());
    ASSERT_NE(nullptr, builder);
    EXPECT_EQ(2, builder->GetTreeCount());
    // The menus are told apart by size: the one with more than one submenu is the online menu. A
    // second offline submenu would upset this split.
    std::vector<int32_t> online, offline;
    for (const MenuTable& menu : DeviceMenus()) {
        for (const SubMenuRow& row : menu.submenus) {
            (menu.submenus.size() > 1 ? online : offline).push_back(row.id);
            IMenuItem* item = builder->GetMenuItemById(row.id);
            // The item is dereferenced in the checks that follow, so a missing one has to end the
            // test here.
            ASSERT_NE(nullptr, item) << row.id;
            // 63 has all six low bits set, in contrast to the 0 that items keep when the building
            // of their menu breaks off.
            EXPECT_EQ(63u, item->GetMask()) << row.id;
            EXPECT_EQ(MenuLabel(row.labelKey), item->GetLabel()) << row.id;
            // The count covers captions and buttons as well as variables; child submenus are
            // counted separately below.
            EXPECT_EQ(static_cast<int32_t>(row.entries.size()), item->GetEntryCount()) << row.id;
            int32_t children = 0;
            // The table has no list of children, so they are found by looking for the rows of the
            // same menu that name this one as parent.
            for (const SubMenuRow& child : menu.submenus) children += child.parent == row.id ? 1 : 0;
            EXPECT_EQ(children, item->GetChildCount()) << row.id;
        }
    }
    EXPECT_EQ(19u, online.size());
    EXPECT_TRUE(ErrorEntries(started.scope.fake).empty());

    // The layout may list the views in another order than the table, so both sides are sorted
    // before they are compared. The offline list has a single id and needs no sorting.
    std::sort(online.begin(), online.end());
    const std::vector<std::wstring> users = {L"",
                                             UserInfo(L"observer", false),
                                             UserInfo(L"operator", false),
                                             UserInfo(L"maintenance", false),
                                             UserInfo(L"planningEngineer", false),
                                             UserInfo(L"observer", true),
                                             UserInfo(L"planningEngineer", true)};
    for (const std::wstring& user : users) {
        std::vector<int32_t> shown = ViewIdsOf(builder->GetLayoutDescription(user, L"KavorOnline.UICtrl", 2));
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(online, shown) << DmNarrow(user);
        EXPECT_EQ(offline, ViewIdsOf(builder->GetLayoutDescription(user, L"KavorOffline.UICtrl", 1))) << DmNarrow(user);
    }
    // A view of the calibration submenu holds its variables and the four method buttons.
    const std::wstring view = builder->GetViewLayoutDescription(UserInfo(L"operator", false), L"KavorOnline.UICtrl",
                                                                2, 1005003);
    // The tag is looked for with its quotes, in either style, so that 44 is not found inside a
    // longer number.
    for (const wchar_t* part : {L"44", L"39", L"40", L"58"}) {
        const bool found = view.find(std::wstring(L"tag=\"") + part + L"\"") != std::wstring::npos ||
                           view.find(std::wstring(L"tag='") + part + L"'") != std::wstring::npos;
        EXPECT_TRUE(found) << DmNarrow(part) << " in " << DmNarrow(view);
    }
    // The buttons find their methods by name, in the table's order.
    const size_t zero = view.find(L"tag=\"do_zero\" actionId=\"20000\"");
    const size_t zerocal = view.find(L"tag=\"do_zerocal\" actionId=\"20001\"");
    const size_t gascheck = view.find(L"tag=\"do_gascheck\" actionId=\"20003\"");
    const size_t abort = view.find(L"tag=\"do_abort\" actionId=\"20002\"");
    // find gives npos, the largest possible value, for a missing button, so a missing one of the
    // first three breaks the chain of comparisons. The last button would pass it and needs its own
    // check. Ids 20003 before 20002 show that the order is the table's and not that of the ids.
    EXPECT_TRUE(zero < zerocal && zerocal < gascheck && gascheck < abort && abort != std::wstring::npos)
        << DmNarrow(view);
    // Checked a second time because the layouts were made since, and they must not have logged an
    // error either.
    EXPECT_TRUE(ErrorEntries(started.scope.fake).empty());
}

// Shows that a failure while the menus are built stays confined to them. The recorder throws
// before it calls the real builder, so exactly the first 29 calls have taken effect; the first
// nine of these start the menu, open 1005001 and add its caption, float bar and five variables.
TEST(KavorMenus, ABuilderThatFailsPartWayKeepsItsItemsWithOneEntryAndTheStartUpGoesOn)
{
    // Call 30 is the first variable of "io_setup" (1005094), deep inside the online menu.
    CStartedModel started(IdentityFace::Recording, false,
                          [](CModel& model) { return std::make_unique<CRecordingMenuBuilder>(model, 30); });
    ASSERT_TRUE(started.model.IsRunning());
    auto* builder = dynamic_cast<CRecordingMenuBuilder*>(started.model.GetUIService());
    ASSERT_NE(nullptr, builder);
    // The walker gave up at the exception: no closing call and no second menu followed, or the
    // count would be higher.
    EXPECT_EQ(30u, builder->calls);
    const auto errors = ErrorEntries(started.scope.fake);
    ASSERT_EQ(1u, errors.size());
    // Position 0 means that the location begins with this text, so a change of the reported place
    // has to be made here as well.
    EXPECT_EQ(0u, errors[0]->location.find(L"CMenuInitializer::Initialize (.\\DtmSpecific\\MenuInitializer:372)"))
        << DmNarrow(errors[0]->location);
    // What came before stays, unmasked (its top-level submenu was never closed), so no user sees it.
    for (int32_t id : {1005001, 1005002, 1005005, 1005009, 1005094}) {
        IMenuItem* item = builder->GetMenuItemById(id);
        ASSERT_NE(nullptr, item) << id;
        EXPECT_EQ(0u, item->GetMask()) << id;
    }
    // The one entry is the caption; the variable after it was the call that failed.
    EXPECT_EQ(1, builder->GetMenuItemById(1005094)->GetEntryCount());
    // 1005010 comes after 1005094 in table order and was never opened.
    EXPECT_EQ(nullptr, builder->GetMenuItemById(1005010));
    // One tree and not two, because the offline menu was never started.
    EXPECT_EQ(1, builder->GetTreeCount());
    EXPECT_TRUE(ViewIdsOf(builder->GetLayoutDescription(UserInfo(L"planningEngineer", true), L"KavorOnline.UICtrl", 2))
                    .empty());
    // The start-up went on: the identity is set.
    ASSERT_NE(nullptr, started.model.identity);
    EXPECT_EQ(1u, started.model.identity->calls.size());
}

// The order of the start-up: the methods first, the commands before the lists, the lists before the menus, the
// menus before the identity; with a UI service that is no menu builder the rest runs all the same.
TEST(DescriptionStartUp, TheInitializersRunInTheirOrder)
{
    {
        CStartedModel started(IdentityFace::Recording, false, &Recording);
        // The events come from three sources: the upload recorder at its first id, the menu
        // recorder at the start of each menu, and the identification recorder. Their order in the
        // shared list is the order of the start-up.
        EXPECT_EQ((std::vector<std::wstring>{L"lists after the commands", L"menu KavorOnline.UICtrl after the methods",
                                             L"menu KavorOffline.UICtrl after the methods", L"identity"}),
                  started.model.events);
        EXPECT_TRUE(ErrorEntries(started.scope.fake).empty());
    }
    {
        // No factory is given and the UI kind is another one, so no menu recorder exists and the
        // list holds no menu events, while lists and identity still appear.
        CStartedModel started(IdentityFace::Recording, false, nullptr, UIKindLayoutFile);
        ASSERT_TRUE(started.model.IsRunning());
        EXPECT_EQ(nullptr, dynamic_cast<IMenuBuilder*>(started.model.GetUIService()));
        EXPECT_EQ((std::vector<std::wstring>{L"lists after the commands", L"identity"}), started.model.events);
        EXPECT_NE(nullptr, started.model.GetOperations()->GetMethodByName(L"do_zero"));
        EXPECT_EQ(170u + 6, started.model.Store(OfflineMemoryId)->GetParameterIds().size());
    }
}
