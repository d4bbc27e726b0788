// The device description as data: one row per variable with its settings, entry lists per enumeration, rows for
// the unit links, collection members and index-array elements. Small walkers turn the rows into the device
// model's declaration calls, row by row, so every fact is written once and every store gets the same layout.
// Keys that follow a rule (an entry without a text of its own, the field-device status bits, the help of a unit
// code) are derived here, never typed.
#pragma once

#include "DeviceModel/parameters/ParameterBase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CCommandAssembler;
class CCommandSelector;
class CHARTMethodBase;
class CMethodEnvironment;
class CParameterFactory;
class IVirtualMemory;

namespace DeviceDescription {

// A read-only view of a constant table.
template <class T> struct Table {
    const T* rows = nullptr;
    size_t count = 0;
    const T* begin() const { return rows; }
    const T* end() const { return rows + count; }
    size_t size() const { return count; }
};
template <class T, size_t N> constexpr Table<T> TableOf(const T (&rows)[N]) { return {rows, N}; }

// Help-key rules of an entry (compared by address).
extern const wchar_t kHelpOfLabel[]; // the label key followed by "_help"
extern const wchar_t kEnumHelp[];    // the variable's name, "_", the value and "_EnumHelp"

// One entry of an enumeration or one bit of a bit enumeration. A null label: the variable's name, "_", the value
// in decimal and "_EnumDescr" ("_BitEnumDescr" for a bit).
struct EnumEntry {
    uint32_t value;
    const wchar_t* label;
    const wchar_t* help;
};

enum class EntryRule : uint8_t {
    None,              // no entries (not an enumeration)
    Listed,            // the listed entries, in order
    CompanyCodes,      // the manufacturer codes: their ranges in ascending order, named where listed
    FieldDeviceStatus, // the eight bits of a device-specific status byte, "fld_dev_stat<n>_<1..8>"
};

struct EntryTable {
    const EnumEntry* entries = nullptr;
    uint32_t count = 0;
    EntryRule rule = EntryRule::None;
    uint32_t argument = 0; // FieldDeviceStatus: the status byte's number
};
template <size_t N> constexpr EntryTable Listed(const EnumEntry (&entries)[N])
{
    return {entries, static_cast<uint32_t>(N), EntryRule::Listed, 0};
}

enum class VariableKind : uint8_t { Numeric, Enumeration, BitEnumeration, Date, String, Index };

enum VariableFlags : uint32_t { NoFlags = 0, Dynamic = 1, Reserved = 2 };

struct Range {
    double lower;
    double upper;
};

// One device variable. valueType: the value-type code (numbers, enumerations, strings; 0 for dates and index
// variables). length: characters of a string, bytes of an index variable. label: null for no label key. Formats
// and constant unit: null for none. limits: null for the full range of the value type (numbers only).
struct VariableRow {
    int32_t id;
    const wchar_t* name;
    VariableKind kind;
    int32_t valueType;
    uint32_t length;
    const wchar_t* label;
    const wchar_t* help;
    const wchar_t* displayFormat;
    const wchar_t* editFormat;
    const wchar_t* constantUnit;
    const Range* limits;
    int32_t handling;
    uint32_t flags;
    EntryTable entries;
};

// A member of a collection: a variable (collectionMember false) or a whole other collection.
struct CollectionRow {
    int32_t collectionId;
    const wchar_t* collectionName;
    int32_t memberKey;
    int32_t parameterId;
    bool collectionMember;
    const wchar_t* label;
    const wchar_t* help;
};

struct IndexArrayRow {
    int32_t arrayId;
    const wchar_t* arrayName;
    int32_t indexValue;
    int32_t collectionId;
    const wchar_t* label;
    const wchar_t* help;
};

// One entry with its keys written out.
struct EntryKeys {
    uint32_t value;
    std::wstring label;
    std::wstring help;
};

// ---- HART commands ----

// A step of an index path: a fixed index, or (isParameter) the current value of the parameter with that id.
// SlotCode with isParameter stands for the code parameter of the slot the item belongs to.
struct PathStep {
    int32_t value;
    bool isParameter;
};
constexpr int32_t SlotCode = -2;

enum class ItemKind : uint8_t {
    Parameter, // a variable's value
    Constant,  // one fixed byte
    Indexed,   // the variable an index path reaches from an index array
    SlotCode,  // the code parameter of the slot
};

struct CommandItem {
    ItemKind kind;
    int32_t id; // the variable, or the index array a path starts at
    uint32_t mask;
    uint8_t constant;
    Table<PathStep> path;
};

struct ResponseCodeRow {
    uint32_t code;
    uint32_t type;
    const wchar_t* key;
};

// How a command's entries in the read and write map follow from its items:
//  FromItems: a request with variables gives a write entry for each of them (the reply echoes them); a command
//    without request data gives a read entry for each variable of its reply (an indexed item: the variable its
//    path reaches; constants none).
//  None: no entries (the identity commands that select by tag).
//  DeviceVariables: a read entry for each variable of the reply before the slots; then, slot by slot, a read
//    entry with the slot's code preset to 0 for each variable the slot's indexed items reach.
enum class MapRule : uint8_t { FromItems, None, DeviceVariables };

// One command. The reply is the reply items, then the slot items once for each slot code.
struct CommandRow {
    uint32_t number;
    // What the command does, in words, for people who read the exchanges (the device model names a command by
    // its number).
    const wchar_t* name;
    Table<CommandItem> request;
    Table<CommandItem> reply;
    Table<CommandItem> slot;
    Table<int32_t> slotCodes;
    Table<ResponseCodeRow> codes;
    MapRule map;
};

// A read or write entry of the map: the parameter, the command and the preset (0: none).
struct MapEntry {
    int32_t parameterId;
    uint32_t command;
    int32_t presetParameterId;
    bool write;
};

Table<CommandRow> Commands();
// The name of a declared command; empty for any other number.
const wchar_t* NameOfCommand(uint32_t number);
// The variable an index path reaches through the description's index arrays and collections (slot codes taken
// as slotValue); 0 when the path leads nowhere.
int32_t ReachedVariable(int32_t arrayId, Table<PathStep> path, int32_t slotValue);
// The map entries of one command, in declaration order.
std::vector<MapEntry> MapEntriesOf(const CommandRow& row);

// The tables of the description.
Table<VariableRow> DeviceVariables();
Table<int32_t> UnitLinkedVariables(); // each takes its unit from UnitParameterId
constexpr int32_t UnitParameterId = 5;
Table<CollectionRow> Collections();
Table<IndexArrayRow> IndexArrays();
// The ids whose change notification is switched on, in order.
std::vector<int32_t> NotificationOrder();
// The code ranges of the manufacturer table, first and last code of each.
struct CodeRange {
    uint32_t first;
    uint32_t last;
};
Table<CodeRange> CompanyCodeRanges();
// The index array that the device-variable codes select in.
constexpr int32_t DeviceVariablesArrayId = 46000;

// The entries of a variable with their keys, in declaration order.
std::vector<EntryKeys> ExpandEntries(const VariableRow& row);
// The range of a numeric variable: its own or its value type's.
Range LimitsOf(const VariableRow& row);

// The walkers. Each checks what it creates and fetches: a parameter the store did not keep, or one of another
// class than the row says, ends the run with a CBaseException naming the id.
void DeclareVariable(CParameterFactory& factory, IVirtualMemory* store, const VariableRow& row);
void LinkUnits(IVirtualMemory* store, Table<int32_t> variables, int32_t unitId);
void CreateCollections(CParameterFactory& factory, IVirtualMemory* store, Table<CollectionRow> rows);
void CreateIndexArrays(CParameterFactory& factory, IVirtualMemory* store, Table<IndexArrayRow> rows);
void DeclareCommand(CCommandAssembler& assembler, CCommandSelector& selector, const CommandRow& row);

// A device method: its id, name and the HART command (transaction 0, no data) its body sends; create makes the
// object of the method's class (environment, id, name, label key). The keys derive from the name.
struct MethodRow {
    int32_t id;
    const wchar_t* name;
    uint32_t command;
    CHARTMethodBase* (*create)(CMethodEnvironment* environment, int32_t id, const std::wstring& name,
                               const std::wstring& labelKey);
};
Table<MethodRow> DeviceMethods();
inline std::wstring MethodLabelKey(const wchar_t* name) { return std::wstring(name) + L"_Label"; }
inline std::wstring MethodHelpKey(const wchar_t* name) { return std::wstring(name) + L"_Help"; }
// Creates each row's method in order, gives it its keys and the start-screen flag and adds it to the
// environment's method store, which owns it from then on.
void AddMethods(CMethodEnvironment& environment, Table<MethodRow> rows);
// The menus: a row per submenu (id, parent, short name, label key, entries in order), the rows in the order in
// which the submenus are opened, each parent before its children. A caption shows its submenu's label; the label
// of a submenu or caption is its key in braces; the name is the menu's prefix followed by the short name.
enum class SubMenuEntryKind : uint8_t { Caption, Variable, ReadOnlyVariable, FloatBar, Method };
struct SubMenuEntry {
    SubMenuEntryKind kind;
    int32_t variable;     // Variable, ReadOnlyVariable, FloatBar
    const wchar_t* method; // Method: the device method's name
};
struct SubMenuRow {
    int32_t id;
    int32_t parent; // RootMenuItem for a top-level submenu
    const wchar_t* shortName;
    const wchar_t* labelKey;
    Table<SubMenuEntry> entries;
};
constexpr int32_t RootMenuItem = 0;
struct MenuTable {
    const wchar_t* progId;
    const wchar_t* namePrefix; // "Online menu: " or "Offline menu: "
    Table<SubMenuRow> submenus;
};
// The online menu, then the offline one.
Table<MenuTable> DeviceMenus();
inline std::wstring MenuLabel(const wchar_t* key) { return L"{" + std::wstring(key) + L"}"; }

// The menu walker: a submenu is opened (visible, no help context), its entries are added in order (every entry
// visible; a variable with auto size 0, no help context, the default width and no dataset icon; the float bar
// horizontal), then its children are built in table order, and it is closed.
template <class Builder> void BuildSubMenu(Builder& builder, const MenuTable& menu, const SubMenuRow& row)
{
    const std::wstring label = MenuLabel(row.labelKey);
    builder.OpenSubMenu(row.id, menu.namePrefix + std::wstring(row.shortName), label, 1, -1);
    for (const SubMenuEntry& entry : row.entries) {
        switch (entry.kind) {
        case SubMenuEntryKind::Caption: builder.AddCaption(label, 1); break;
        case SubMenuEntryKind::Variable: builder.AddVariable(entry.variable, 1, 0, 0, -1, -1, 0); break;
        case SubMenuEntryKind::ReadOnlyVariable: builder.AddVariable(entry.variable, 1, 1, 0, -1, -1, 0); break;
        case SubMenuEntryKind::FloatBar: builder.AddFloatBar(entry.variable, 1, 1, 0); break;
        case SubMenuEntryKind::Method: builder.AddMethod(entry.method, 1); break;
        }
    }
    for (const SubMenuRow& child : menu.submenus)
        if (child.parent == row.id) BuildSubMenu(builder, menu, child);
    builder.CloseSubMenu();
}
// One menu: started for its control's ProgID with the navigation shown, then its top-level submenus.
template <class Builder> void BuildMenu(Builder& builder, const MenuTable& menu)
{
    builder.StartMenu(menu.progId, 0);
    for (const SubMenuRow& row : menu.submenus)
        if (row.parent == RootMenuItem) BuildSubMenu(builder, menu, row);
}

// Test seam of the method initializer: called with each method's id just before the method is added, and with 0
// when the action-method stage runs (null: none). A throw there fails that step as any declaration error does.
void SetMethodAddHook(void (*hook)(int32_t methodId));

} // namespace DeviceDescription
