// The device's menus: the online menu of the online control and the offline menu of the offline control as data,
// a row per submenu in the order in which they are opened, declared through the menu builder by the walker.
#include "DeviceDescription/DescriptionTables.h"
#include "DeviceDescription/GuardedInitialize.h"

#include "DeviceModel/DeviceModelServices.h"
#include "DeviceModel/GeneratedInitializers.h"

#include <stdexcept>

namespace {

using DeviceDescription::SubMenuEntry;
using DeviceDescription::SubMenuEntryKind;
using DeviceDescription::SubMenuRow;
using DeviceDescription::TableOf;

// Only the kind tells which of the two other fields holds something. The variable kinds fill the
// id and leave the name null, Method fills the name and leaves the id 0, and a caption uses
// neither. The 0 of a caption or a method therefore does not mean variable 0.
constexpr SubMenuEntry Caption() { return {SubMenuEntryKind::Caption, 0, nullptr}; }
constexpr SubMenuEntry Var(int32_t id) { return {SubMenuEntryKind::Variable, id, nullptr}; }
constexpr SubMenuEntry ReadOnly(int32_t id) { return {SubMenuEntryKind::ReadOnlyVariable, id, nullptr}; }
constexpr SubMenuEntry FloatBar(int32_t id) { return {SubMenuEntryKind::FloatBar, id, nullptr}; }
// A method is entered by name, not by id; the names used in the menus are spelled exactly as in
// the method table of MethodInitializer.cpp, for example "do_zero".
constexpr SubMenuEntry Method(const wchar_t* name) { return {SubMenuEntryKind::Method, 0, name}; }

// ---- online ----

const SubMenuEntry kRootMenu[] = {Caption(), FloatBar(15), Var(44), Var(43), Var(16), Var(39), Var(58)};
// Holds nothing but its caption, because submenus are not entries here. What stands beneath it
// comes from the rows of kOnline that name 1005002 as their parent, such as "diag_service" and
// "event_logging".
const SubMenuEntry kDeviceSetup[] = {Caption()};
const SubMenuEntry kDiagService[] = {Caption(), Var(60), Var(61), Var(62)};
const SubMenuEntry kKavorSetup[] = {Caption(), Var(16), Var(17), Var(18), Var(34), Var(35), Var(36), Var(37), Var(38)};
const SubMenuEntry kIoSetup[] = {Caption(), Var(21), Var(22), Var(51)};
const SubMenuEntry kEventLogging[] = {Caption(), Var(53), Var(54), Var(55), Var(56), Var(57),
                                   Method(L"do_clear_logging_event_counter")};
// The five event menus share one pattern: the total of their kind, the common "event_index" (70),
// then run time, date, hour, minute and second of the logged event. The fault, maintenance and
// calibration menus add the cause at the end.
const SubMenuEntry kWarningEvents[] = {Caption(), Var(53), Var(70), Var(64), Var(65), Var(66), Var(67), Var(68)};
const SubMenuEntry kAlarmEvents[] = {Caption(), Var(54), Var(70), Var(72), Var(73), Var(74), Var(75), Var(76)};
const SubMenuEntry kFaultEvents[] = {Caption(), Var(55), Var(70), Var(78), Var(79), Var(80), Var(81), Var(82), Var(83)};
const SubMenuEntry kMaintEvents[] = {Caption(), Var(56), Var(70), Var(94), Var(95), Var(96), Var(97), Var(98), Var(99)};
// Variable 91, "log_Creserved", is left out on purpose of the sequence: the entries go from the
// second (90) straight to the cause (92).
const SubMenuEntry kCalEvents[] = {Caption(), Var(57), Var(70), Var(86), Var(87), Var(88), Var(89), Var(90), Var(92)};
const SubMenuEntry kBasicSetup[] = {Caption(), Var(2), Var(149)};
const SubMenuEntry kDetailedSetup[] = {Caption(), Method(L"do_reset_config_changed_flag")};
const SubMenuEntry kOutputConditioning[] = {Caption()};
const SubMenuEntry kAnalogOutput[] = {Caption(), ReadOnly(158), Var(129)};
const SubMenuEntry kHartOutput[] = {Caption(), ReadOnly(1), Var(140), Var(146)};
const SubMenuEntry kDeviceInfo[] = {Caption(), Var(135), Var(126), Var(145), Var(2),   Var(149), Var(155),
                                 Var(154),  Var(156), Var(157), Var(148), Var(136)};
const SubMenuEntry kDeviceRevisions[] = {Caption(), Var(141), Var(142), Var(143)};
const SubMenuEntry kCalibrate[] = {Caption(),        Var(44),           Var(39),
                                Var(40),          Var(58),           Method(L"do_zero"),
                                Method(L"do_zerocal"), Method(L"do_gascheck"), Method(L"do_abort")};

// Each row gives the submenu's id, its parent's id, name, label key and entries. A parent stands
// before its children and a branch is finished before the next one starts, so a new row belongs
// inside its parent's branch. Ids need not ascend: 1005094 follows 1005009 because it is its
// child. For example, 1005016 hangs below 1005008, 1005007, 1005002 and 1005001.
const SubMenuRow kOnline[] = {
    {1005001, DeviceDescription::RootMenuItem, L"root_menu", L"bus_devices", TableOf(kRootMenu)},
    {1005002, 1005001, L"device_setup", L"device_setup", TableOf(kDeviceSetup)},
    {1005005, 1005002, L"diag_service", L"diagnostics_and_service", TableOf(kDiagService)},
    {1005009, 1005002, L"Kavor_setup", L"Kavor_setup_Label", TableOf(kKavorSetup)},
    {1005094, 1005009, L"io_setup", L"io_setup_Label", TableOf(kIoSetup)},
    {1005010, 1005002, L"event_logging", L"event_logging_Label", TableOf(kEventLogging)},
    {1005011, 1005010, L"Warning_Event_Menu", L"Warning_Event_Menu_Label", TableOf(kWarningEvents)},
    {1005012, 1005010, L"Alarm_Event_Menu", L"Alarm_Event_Menu_Label", TableOf(kAlarmEvents)},
    {1005013, 1005010, L"Fault_Event_Menu", L"Fault_Event_Menu_Label", TableOf(kFaultEvents)},
    {1005014, 1005010, L"Maint_Event_Menu", L"Maint_Event_Menu_Label", TableOf(kMaintEvents)},
    {1005015, 1005010, L"Cal_Event_Menu", L"Cal_Event_Menu_Label", TableOf(kCalEvents)},
    {1005006, 1005002, L"basic_setup", L"basic_setup", TableOf(kBasicSetup)},
    {1005007, 1005002, L"detailed_setup", L"detailed_setup", TableOf(kDetailedSetup)},
    {1005020, 1005007, L"output_conditioning", L"output_condition", TableOf(kOutputConditioning)},
    {1005021, 1005020, L"analog_output", L"analog_output", TableOf(kAnalogOutput)},
    {1005022, 1005020, L"hart_output", L"HART_output", TableOf(kHartOutput)},
    {1005008, 1005007, L"device_info", L"device_information", TableOf(kDeviceInfo)},
    {1005016, 1005008, L"device_revisions", L"revision_numbers", TableOf(kDeviceRevisions)},
    {1005003, 1005001, L"calibrate_menu", L"calibrate_menu_Label", TableOf(kCalibrate)},
};

// ---- offline ----

const SubMenuEntry kOfflineRoot[] = {Var(2), Var(155), Var(156), Var(154)};

const SubMenuRow kOffline[] = {
    {1010000, DeviceDescription::RootMenuItem, L"root_menu", L"bus_devices", TableOf(kOfflineRoot)},
};

// The menus are built in this order within one guarded block, so an exception from the online menu
// leaves the offline menu unbuilt.
const DeviceDescription::MenuTable kMenus[] = {
    {L"KavorOnline.UICtrl", L"Online menu: ", TableOf(kOnline)},
    {L"KavorOffline.UICtrl", L"Offline menu: ", TableOf(kOffline)},
};

} // namespace

namespace DeviceDescription {

Table<MenuTable> DeviceMenus() { return TableOf(kMenus); }

} // namespace DeviceDescription

// The builder is not tested here; a null one is noticed only when Initialize runs.
CMenuInitializer::CMenuInitializer(IMenuBuilder* menuBuilder) : CMenuInitializerBase(menuBuilder) {}

// A build that fails part-way keeps what it declared; the items of a menu whose top-level submenu was not closed
// have no mask and are shown to no user.
void CMenuInitializer::Initialize()
{
    DeviceDescription::RunGuarded(L"CMenuInitializer::Initialize", L".\\DtmSpecific\\MenuInitializer", 372, [this] {
        // Thrown inside the guarded block, so a missing builder ends as one log record and not as
        // an exception in the caller.
        if (!m_menuBuilder) throw std::runtime_error("The menus need a menu builder");
        for (const DeviceDescription::MenuTable& menu : DeviceDescription::DeviceMenus()) DeviceDescription::BuildMenu(*m_menuBuilder, menu);
    });
}
