// The device's menus as the walker declares them: a recording builder sees the online and offline menus with
// their submenus in opening order, their captions, variables, float bar and method buttons where the tables put
// them, and the consistency of the menus with the variables, the commands and the methods.
#include "DescriptionFixture.h"

#include "DeviceModel/hart/CommandSelector.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace DescriptionTest;
using namespace DtmSpecific;

namespace {

// Records the builder calls of the walker, with the submenu each entry lands in.
struct CRecordingMenuBuilder {
    // The meaning of the arguments depends on the kind: visibility is the first for captions,
    // variables and methods but the second for a float bar. Captions and methods carry id 0 and a
    // text; variables and float bars carry an id and an empty text.
    struct Entry {
        std::wstring kind; // "caption", "variable", "floatbar", "method"
        int32_t submenu;
        int32_t id;
        std::wstring text;
        std::vector<int32_t> arguments;
    };
    struct Opened {
        int32_t id, parent;
        std::wstring name, label;
        int32_t visible, help;
    };
    // Submenus and entries are kept as two flat lists in call order; the tree is recovered from
    // each submenu's parent and each entry's submenu id.
    struct Menu {
        std::wstring progId;
        int32_t hideNavigation;
        std::vector<Opened> opened;
        std::vector<Entry> entries;
        size_t closed = 0;
    };

    // Clearing the stack keeps a submenu left open in one menu from becoming the parent of the
    // next menu's first submenu.
    void StartMenu(const std::wstring& progId, int32_t hideNavigation)
    {
        menus.push_back({progId, hideNavigation, {}, {}, 0});
        open.clear();
    }
    void OpenSubMenu(int32_t id, const std::wstring& name, const std::wstring& label, int32_t visible, int32_t help)
    {
        // The parent is read before the new id is pushed, so it is the innermost submenu still
        // open: 1005001 gets RootMenuItem, and 1005002, opened inside it, gets 1005001.
        menus.back().opened.push_back({id, open.empty() ? RootMenuItem : open.back(), name, label, visible, help});
        open.push_back(id);
    }
    // Needs an open submenu, since popping an empty vector is undefined. The count lets the tests
    // compare closings with openings.
    void CloseSubMenu()
    {
        open.pop_back();
        ++menus.back().closed;
    }
    void AddCaption(const std::wstring& text, int32_t visible) { Add(L"caption", 0, text, {visible}); }
    void AddVariable(int32_t id, int32_t visible, int32_t readOnly, int32_t autoSize, int32_t help, int32_t width,
                     int32_t icon)
    {
        Add(L"variable", id, L"", {visible, readOnly, autoSize, help, width, icon});
    }
    void AddFloatBar(int32_t id, int32_t horizontal, int32_t visible, int32_t icon)
    {
        Add(L"floatbar", id, L"", {horizontal, visible, icon});
    }
    void AddMethod(const std::wstring& name, int32_t visible) { Add(L"method", 0, name, {visible}); }

    // Needs a started menu and an open submenu, because both lists are read at their back. The
    // expectation is not fatal, so a misplaced entry is still recorded.
    void Add(const wchar_t* kind, int32_t id, const std::wstring& text, std::vector<int32_t> arguments)
    {
        // Entries come before the first child of their submenu.
        Menu& menu = menus.back();
        // Once 1005002 has opened and closed inside 1005001, the innermost open submenu is 1005001
        // but the last one opened is 1005002, so a further entry for 1005001 fails here.
        EXPECT_EQ(open.back(), menu.opened.back().id) << "an entry after a child submenu";
        menu.entries.push_back({kind, open.back(), id, text, std::move(arguments)});
    }

    std::vector<Menu> menus;
    // Ids of the submenus currently open, outermost first.
    std::vector<int32_t> open;
};

// One builder walks all menus in table order, which is why the tests find the online menu at index
// 0 and the offline menu at index 1.
CRecordingMenuBuilder Walked()
{
    CRecordingMenuBuilder builder;
    for (const MenuTable& menu : DeviceMenus()) BuildMenu(builder, menu);
    return builder;
}

// Turns the entries lying directly in one submenu into short strings, in the order they were
// declared; entries of its child submenus are left out. Variable 44 becomes "44", and a read-only
// 158 becomes "read-only 158".
std::vector<std::wstring> EntriesOf(const CRecordingMenuBuilder::Menu& menu, int32_t submenu)
{
    std::vector<std::wstring> found;
    for (const auto& entry : menu.entries) {
        if (entry.submenu != submenu) continue;
        // The second argument means read-only just for variables, so the kind is tested before it
        // is looked at.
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

// Compares the recorded online menu with its expected tree, then its entry totals, the arguments
// shared by its entries, and the exact contents of selected submenus.
TEST(KavorMenus, TheOnlineMenuOpensItsNineteenSubmenusInTableOrderWithTheirEntries)
{
    const CRecordingMenuBuilder builder = Walked();
    ASSERT_EQ(2u, builder.menus.size());
    const auto& online = builder.menus[0];
    EXPECT_EQ(L"KavorOnline.UICtrl", online.progId);
    EXPECT_EQ(0, online.hideNavigation);

    // Pairs of submenu id and parent in depth-first opening order, so the ids need not ascend:
    // 1005003 comes last because the whole subtree of 1005002 is opened before its sibling.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {1005001, RootMenuItem}, {1005002, 1005001}, {1005005, 1005002}, {1005009, 1005002}, {1005094, 1005009},
        {1005010, 1005002},      {1005011, 1005010}, {1005012, 1005010}, {1005013, 1005010}, {1005014, 1005010},
        {1005015, 1005010},      {1005006, 1005002}, {1005007, 1005002}, {1005020, 1005007}, {1005021, 1005020},
        {1005022, 1005020},      {1005008, 1005007}, {1005016, 1005008}, {1005003, 1005001}};
    std::vector<std::pair<int32_t, int32_t>> opened;
    for (const auto& o : online.opened) {
        opened.push_back({o.id, o.parent});
        // A find result of 0 means the name starts with the prefix, not merely that it contains
        // it.
        EXPECT_EQ(0u, o.name.find(L"Online menu: ")) << o.id;
        EXPECT_EQ(L'{', o.label.front());
        EXPECT_EQ(L'}', o.label.back());
        EXPECT_EQ(1, o.visible);
        EXPECT_EQ(-1, o.help);
    }
    EXPECT_EQ(expected, opened);
    // Nineteen closings match the nineteen openings, so no submenu is left open at the end.
    EXPECT_EQ(19u, online.closed);
    EXPECT_EQ(L"Online menu: root_menu", online.opened[0].name);
    EXPECT_EQ(L"{bus_devices}", online.opened[0].label);
    EXPECT_EQ(L"Online menu: calibrate_menu", online.opened[18].name);

    // Nineteen captions, each its submenu's label and first; 87 variables; the float bar of 15; six buttons.
    std::map<std::wstring, size_t> kinds;
    // The map creates a missing kind with count zero, so an absent kind shows up below as a wrong
    // number.
    for (const auto& entry : online.entries) ++kinds[entry.kind];
    EXPECT_EQ(19u, kinds[L"caption"]);
    EXPECT_EQ(87u, kinds[L"variable"]);
    EXPECT_EQ(1u, kinds[L"floatbar"]);
    EXPECT_EQ(6u, kinds[L"method"]);
    for (const auto& o : online.opened) {
        const std::vector<std::wstring> entries = EntriesOf(online, o.id);
        ASSERT_FALSE(entries.empty()) << o.id;
        EXPECT_EQ(L"caption " + o.label, entries[0]) << o.id;
    }
    for (const auto& entry : online.entries) {
        if (entry.kind == L"variable") {
            EXPECT_EQ(1, entry.arguments[0]);
            // Auto size, help, width and icon. The comparison starts at index 2 to skip the
            // read-only flag, which differs between entries and is counted further down.
            EXPECT_EQ((std::vector<int32_t>{0, -1, -1, 0}),
                      std::vector<int32_t>(entry.arguments.begin() + 2, entry.arguments.end()));
        }
        // The float bar is left out because its first argument is the orientation; its arguments
        // are checked separately below.
        if (entry.kind == L"caption" || entry.kind == L"method") {
            EXPECT_EQ(1, entry.arguments[0]);
        }
    }

    using V = std::vector<std::wstring>;
    EXPECT_EQ((V{L"caption {bus_devices}", L"floatbar 15", L"44", L"43", L"16", L"39", L"58"}), EntriesOf(online, 1005001));
    for (const auto& entry : online.entries)
        if (entry.kind == L"floatbar") {
            // Horizontal, visible, icon 0.
            EXPECT_EQ((std::vector<int32_t>{1, 1, 0}), entry.arguments);
        }
    // Such a submenu holds nothing but its caption and serves to group its children.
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
        // The kind is tested first because captions and methods record a single argument, so
        // reading their second one would run past the end.
        eventIndex += entry.kind == L"variable" && entry.id == 70 ? 1 : 0;
        readOnly += entry.kind == L"variable" && entry.arguments[1] ? 1 : 0;
    }
    EXPECT_EQ(5u, eventIndex);
    EXPECT_EQ(2u, readOnly);
}

// The offline menu has a single submenu, so the final list is everything the menu holds; a
// caption, button or float bar would appear in it and fail the comparison.
TEST(KavorMenus, TheOfflineMenuIsOneSubmenuWithFourVariablesAndNoCaption)
{
    const CRecordingMenuBuilder builder = Walked();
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
    // A parameter lands in both sets when one command reads it and another writes it.
    std::set<int32_t> readable, writable;
    for (const CommandRow& row : Commands())
        for (const MapEntry& entry : MapEntriesOf(row)) (entry.write ? writable : readable).insert(entry.parameterId);
    std::set<std::wstring> methods;
    for (const MethodRow& method : DeviceMethods()) methods.insert(method.name);

    // These sets live outside the menu loop, so they span both menus. Both have a "root_menu"; the
    // prefix makes the full names differ, as in "Online menu: root_menu" and "Offline menu:
    // root_menu".
    std::set<int32_t> ids;
    std::set<std::wstring> names;
    std::set<std::wstring> buttons;
    for (const MenuTable& menu : DeviceMenus()) {
        for (const SubMenuRow& row : menu.submenus) {
            EXPECT_TRUE(ids.insert(row.id).second) << row.id;
            EXPECT_TRUE(names.insert(menu.namePrefix + std::wstring(row.shortName)).second) << row.id;
            for (const MenuEntry& entry : row.entries) {
                if (entry.kind == MenuEntryKind::Method) {
                    EXPECT_TRUE(methods.count(entry.method)) << DmNarrow(entry.method);
                    // A second button for the same method fails here, while a method with no
                    // button fails in the set comparison at the end.
                    EXPECT_TRUE(buttons.insert(entry.method).second) << DmNarrow(entry.method);
                    continue;
                }
                if (entry.kind == MenuEntryKind::Caption) continue;
                // Float bars reach this point too, so their variable has to be declared and
                // readable like that of an ordinary entry.
                CPrimitiveParameter* variable = filled.Get<CPrimitiveParameter>(entry.variable);
                // Fatal, because the pointer is dereferenced below to read the handling.
                ASSERT_NE(nullptr, variable) << row.id << " " << entry.variable;
                EXPECT_TRUE(readable.count(entry.variable)) << row.id << " " << entry.variable;
                if (entry.kind == MenuEntryKind::ReadOnlyVariable) continue;
                // A variable with any other handling may stand as an ordinary entry without a
                // write command.
                if (variable->GetHandling() == HandlingReadWrite) {
                    EXPECT_TRUE(writable.count(entry.variable)) << row.id << " " << entry.variable;
                }
            }
        }
    }
    // Nineteen online submenus and one offline.
    EXPECT_EQ(20u, ids.size());
    EXPECT_EQ(methods, buttons); // every method has its button
}
