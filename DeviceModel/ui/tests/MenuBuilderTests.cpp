// The menu trees and the menu builder: item and entry rules, declarations with their ids, names and masks, the
// user masks, and the layouts the builder writes from the test description's menus (navigation per user,
// every view, the view states), compared structurally; the faults the builder mends.
#include "ModelTestSupport.h"
#include "BrandingFixture.h"

#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/parameters/DateTimeParameters.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/services/BrandingManager.h"
#include "DeviceModel/services/DocumentationDocument.h"
#include "DeviceModel/services/DocumentationService.h"
#include "DeviceModel/services/DirectoryHelper.h"
#include "DeviceModel/ui/MenuBuilder.h"
#include "DeviceModel/ui/UIDocuments.h"

#include "dtm/documents/UserInfo.h"
#include "dtm/functions/FunctionManager.h"
#include "foundation/AutoLock.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace {

::testing::AssertionResult SameXml(const std::wstring& expected, const std::wstring& actual)
{
    // Both texts are parsed before they are compared, so an expected text may use single quotes
    // where the builder writes double ones. Tests that care about the exact characters compare the
    // strings directly instead of calling this.
    IXMLDOMDocument2Ptr a = LoadUIText(expected, false);
    IXMLDOMDocument2Ptr b = LoadUIText(actual, false);
    IXMLDOMElementPtr ea, eb;
    // Taking the address of the smart pointer hands its slot to the COM call, which stores a
    // reference there. ea and eb then own their references and release them on return.
    a->get_documentElement(&ea);
    b->get_documentElement(&eb);
    if (CXMLComparer().IsEqual(ea, eb)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected\n  " << DmNarrow(expected) << "\nactual\n  " << DmNarrow(actual);
}

std::wstring UserInfo(const wchar_t* level, bool administrator, bool oem)
{
    // The level is pasted into the attribute unescaped, so it has to be free of quotes and markup.
    // The two flags are written as 1 and 0. UserMaskOfText reads this text back into a mask, for
    // example maintenance with administrator set gives 0x24.
    return std::wstring(L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" "
                        L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><UserInformation userLevel=\"") +
           level + L"\" name=\"Bench\" administrator=\"" + (administrator ? L"1" : L"0") + L"\" oemService=\"" +
           (oem ? L"1" : L"0") + L"\"/></FDT>";
}

// ---- the tree ----

TEST(MenuTree, ItemsAnswerNullOutsideTheirListsAndKeepTheFirstOfTwoEntries)
{
    // The child and the tab below are given the address of the item that holds them as first
    // argument, while these two have null there and stand alone.
    CTabContainerMenuItem container(nullptr, 7, L"{tabs}", 1);
    CMenuItemBase item(nullptr, 8, L"x", 1);
    item.AddChild(new CMenuItemBase(&item, 9, L"child", 1));
    // Both passes use id 5 on purpose. The text takes the entry count before the entry is added,
    // so the two read "entry 0" and "entry 1" and the later FindEntry check can tell which of them
    // was found.
    for (int32_t id : {5, 5}) {
        auto entry = std::make_unique<MenuEntry>();
        entry->id = id;
        entry->text = L"entry " + std::to_wstring(item.GetEntryCount());
        item.AddEntry(std::move(entry));
    }
    // The container is given one tab and one entry. The tab goes into a list apart from the
    // children, and the entry is dropped, which the counts further down confirm.
    container.AddTab(new CMenuItemBase(&container, 10, L"tab", 1));
    container.AddEntry(std::make_unique<MenuEntry>());
    // Each list is asked just below its start and just past its end. The item has one child and
    // two entries, so 1 and 2 are the first indexes that must answer null.
    EXPECT_EQ(nullptr, item.GetChild(-1));
    EXPECT_EQ(nullptr, item.GetChild(1));
    EXPECT_NE(nullptr, item.GetChild(0));
    EXPECT_EQ(nullptr, item.GetEntry(-1));
    EXPECT_EQ(nullptr, item.GetEntry(2));
    EXPECT_EQ(nullptr, container.GetTab(-1));
    EXPECT_EQ(nullptr, container.GetTab(1));
    EXPECT_EQ(L"entry 0", item.FindEntry(5)->text);
    EXPECT_EQ(nullptr, item.FindEntry(6));
    EXPECT_EQ(0, container.GetEntryCount()) << "a tab container keeps no entries";
    EXPECT_EQ(0, container.GetChildCount()) << "tabs are no children";
    EXPECT_EQ(1, container.GetTabCount());
    // Masks accumulate instead of replacing each other: 0x03 | 0x04 gives 0x07.
    item.AddMask(0x03);
    item.AddMask(0x04);
    EXPECT_EQ(0x07u, item.GetMask());
    // These are the values of an item on which nothing was set: -1 where no help context was
    // given, and a vertical divider of 1.
    EXPECT_EQ(-1, item.GetHelpContextId());
    EXPECT_EQ(1, item.GetVerticalDivider());
    // An item is shown when its mask shares a bit with the user's: 0x08 & 0x28 is 0x08, but 0x08 &
    // 0x22 is 0. A zero mask therefore hides an item even from a user with all bits, which is why
    // the builder has to fill in unmasked items before a menu can be seen.
    EXPECT_FALSE(IsShownTo(0, UserMaskAll));
    EXPECT_TRUE(IsShownTo(0x08, 0x28));
    EXPECT_FALSE(IsShownTo(0x08, 0x22));
}

// ---- declarations on a builder of its own ----

struct Declarations : ::testing::Test {
    Declarations()
    {
        // Both stores are registered and the online one is selected, while the parameters are
        // created through a factory on the offline store. A test that finds parameter 10 has
        // therefore addressed its store explicitly and not relied on the selection.
        parameters.AddVirtualMemory(&online, OnlineMemoryId);
        parameters.AddVirtualMemory(&offline, OfflineMemoryId);
        parameters.SelectVirtualMemory(OnlineMemoryId);
        CParameterFactory factory(&offline, &services);
        // 10 is a plain number and 11 a collection. No parameter is made for 12, so the tests use
        // it as the unknown id.
        factory.CreateNumericParameter(10, L"count", EUInt8);
        factory.CreateCollection(11, L"group");
        // The builder works here with the parameters and the common services alone; the other five
        // collaborators are null. Tests in this fixture have to keep to what needs nothing more.
        builder = std::make_unique<CMenuBuilder>(&parameters, nullptr, &services, nullptr, nullptr, nullptr, nullptr);
    }
    INameLookup& Lookup() { return *services.GetLookupService(); }

    // Members are built in this order and destroyed in reverse. The apartment therefore outlives
    // everything that may hold COM objects, the services exist before the stores that take their
    // address, and the builder goes before the parameters it points to.
    CTestApartment apartment;
    CScopedFoundation scope;
    CCommonServices services;
    CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
    CVirtualMemory offline{nullptr, &services, L"OfflineParameters", false};
    CParameters parameters;
    std::unique_ptr<CMenuBuilder> builder;
};

TEST_F(Declarations, OperationsOnTheOpenItemAreRefusedWithoutOne)
{
    // Without StartMenu there is no open item. Operations that change one throw, whereas the
    // queries below them answer zero or null.
    EXPECT_THROW(builder->AddVariable(10, 1, 0, 0, -1, -1, 0), CBaseException);
    EXPECT_THROW(builder->OpenSubMenu(1, L"a", L"a", 1, -1), CBaseException);
    EXPECT_THROW(builder->CloseSubMenu(), CBaseException);
    EXPECT_THROW(builder->SetItemMask(1), CBaseException);
    EXPECT_EQ(0, builder->GetTreeCount());
    EXPECT_EQ(nullptr, builder->GetEntryById(10));
    // StartMenu opens the root and makes it the cursor. Its mask 63 is 0x3F, the four level bits
    // 0x01 to 0x08 together with the two rights bits 0x10 and 0x20, so the root itself excludes no
    // user.
    builder->StartMenu(L"KavorOffline.UICtrl", 0);
    IMenuItem* root = builder->GetCursor();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(MenuRootItemId, root->GetId());
    EXPECT_EQ(63u, root->GetMask());
    EXPECT_THROW(builder->CloseSubMenu(), CBaseException) << "a root is never closed";
    // The refused close must leave the cursor on the root, so that declarations can go on after
    // it.
    EXPECT_EQ(root, builder->GetCursor());
}

TEST_F(Declarations, AutomaticIdsCountFromOneMillionAndTabsNeedAContainer)
{
    builder->StartMenu(L"KavorOffline.UICtrl", 0);
    // The label comes first and the name second in the automatic calls, the reverse of OpenTab
    // further down. With an empty name the builder makes one from the id, and the lookup service
    // knows the item under that name.
    builder->OpenSubMenuAutoId(L"{first}", L"", 1);
    EXPECT_EQ(1000001, builder->GetCursor()->GetId());
    EXPECT_EQ(L"MenuItem1000001", Lookup().GetNameForID(1000001));
    EXPECT_EQ(nullptr, builder->GetMenuItemById(1000001)) << "automatic items are not in the id map";
    // The cursor is a plain sub-menu, so both tab calls do nothing and do not throw. The unchanged
    // cursor shows that no item was opened, and the next automatic id, 1000002, shows that the
    // counter did not move either.
    builder->OpenTab(5, L"tab", L"tab", 1, -1);
    builder->OpenTabAutoId(L"tab", L"", 1);
    EXPECT_EQ(1000001, builder->GetCursor()->GetId()) << "no tab under a plain item";
    builder->OpenTabContainerAutoId(L"{tabs}", L"tabs", 1);
    EXPECT_EQ(1000002, builder->GetCursor()->GetId()) << "the tab attempts used no id";
    // Under a container the tab is opened and becomes the cursor. Its id was given by the caller,
    // so unlike an automatic item it can be found by that id.
    builder->OpenTab(7, L"tab seven", L"{seven}", 1, 3);
    EXPECT_EQ(builder->GetCursor(), builder->GetMenuItemById(7));
    EXPECT_EQ(3, builder->GetCursor()->GetHelpContextId());
    // The first variable lands in tab 7, which is open. CloseSubMenu closes tabs as well and
    // brings the cursor back to the container, so the second variable is aimed at an item that
    // keeps no entries. Id 12 belongs to no parameter, and declaring it still succeeds: the
    // parameter is not needed at this point.
    builder->AddVariable(10, 1, 0, 0, -1, -1, 0);
    builder->CloseSubMenu();
    builder->AddVariable(12, 1, 0, 0, -1, -1, 0);
    auto* container = dynamic_cast<CTabContainerMenuItem*>(builder->GetCursor());
    ASSERT_NE(nullptr, container);
    EXPECT_EQ(0, container->GetEntryCount());
    ASSERT_NE(nullptr, builder->GetEntryById(12)) << "the builder keeps what a tab container does not";
    EXPECT_EQ(1, container->GetTab(0)->GetEntryCount());
    // The name is already held by tab 7. Looking up the name still gives 7, while id 1000003
    // answers with the same name, so going from id to name and back need not return to the same
    // id.
    builder->OpenSubMenuAutoId(L"{named}", L"tab seven", 1);
    EXPECT_EQ(1000003, builder->GetCursor()->GetId());
    EXPECT_EQ(7, Lookup().GetIDForName(L"tab seven")) << "a taken name keeps its first id";
    EXPECT_EQ(L"tab seven", Lookup().GetNameForID(1000003));
}

TEST_F(Declarations, ClosingATopLevelItemGivesItsUnmaskedSubtreeTheRootsMask)
{
    builder->StartMenu(L"KavorOffline.UICtrl", 0);
    // The tree is item 1 holding 2 and 3, with 4 inside 3. Item 2 has a mask of its own, and the
    // other three are left at zero to be filled in later.
    builder->OpenSubMenu(1, L"top", L"top", 1, -1);
    builder->OpenSubMenu(2, L"masked", L"masked", 1, -1);
    builder->SetItemMask(0x04);
    builder->CloseSubMenu();
    builder->OpenSubMenu(3, L"plain", L"plain", 1, -1);
    builder->OpenSubMenu(4, L"deep", L"deep", 1, -1);
    builder->CloseSubMenu();
    // Only item 4 has been closed here and the cursor is back on 3. The two closes that follow end
    // 3 and then 1, and closing 1, directly below the root, fills the whole subtree: zero masks
    // become 63 while item 2 keeps 0x04.
    EXPECT_EQ(0u, builder->GetMenuItemById(4)->GetMask()) << "not before its top-level item closes";
    builder->CloseSubMenu();
    builder->CloseSubMenu();
    EXPECT_EQ(63u, builder->GetMenuItemById(1)->GetMask());
    EXPECT_EQ(0x04u, builder->GetMenuItemById(2)->GetMask());
    EXPECT_EQ(63u, builder->GetMenuItemById(3)->GetMask());
    EXPECT_EQ(63u, builder->GetMenuItemById(4)->GetMask());

    builder->OpenSubMenu(5, L"restricted", L"restricted", 1, -1);
    // 0x0C is 0x04 | 0x08. The mask is set before the close, so the close leaves it alone. A
    // search with user mask 0x01 shares no bit and finds nothing, while 0x04 finds the item.
    builder->SetItemMask(0x0C);
    builder->CloseSubMenu();
    EXPECT_EQ(nullptr, builder->FindMenuItem(0x01, L"KavorOffline.UICtrl", L"restricted"));
    EXPECT_EQ(builder->GetMenuItemById(5), builder->FindMenuItem(0x04, L"KavorOffline.UICtrl", L"restricted"));
    // Mask, program id and name must all fit; a mismatch in one of them is answered with null, not
    // with an exception.
    EXPECT_EQ(nullptr, builder->FindMenuItem(0x04, L"Other.UICtrl", L"restricted"));
    EXPECT_EQ(nullptr, builder->FindMenuItem(0x04, L"KavorOffline.UICtrl", L"no such name"));

    builder->OpenSubMenu(6, L"entries", L"entries", 1, -1);
    // Both captions stay in the item although they share an id, but the builder's own lookup gives
    // the later one. The item's FindEntry goes the other way and keeps to the first, so the two
    // lookups are not interchangeable when ids repeat.
    builder->AddCaptionWithId(20, L"first", 1);
    builder->AddCaptionWithId(20, L"second", 1);
    EXPECT_EQ(L"second", builder->GetEntryById(20)->text);
    EXPECT_EQ(2, builder->GetCursor()->GetEntryCount());
    // A column break also affects the open item itself, whose layout reads 1 afterwards.
    builder->AddColumnBreak();
    EXPECT_EQ(1, builder->GetCursor()->GetLayout());
}

TEST_F(Declarations, PrimitiveParametersByStoreAndId)
{
    // The first argument names the store: 1 reaches the offline store although the online one is
    // selected. An unknown id and a collection both answer null, so callers must check the result,
    // whereas a store number that does not exist throws.
    EXPECT_NE(nullptr, builder->GetPrimitiveParameter(1, 10));
    EXPECT_EQ(nullptr, builder->GetPrimitiveParameter(1, 11)) << "a collection";
    EXPECT_EQ(nullptr, builder->GetPrimitiveParameter(1, 12));
    EXPECT_THROW(builder->GetPrimitiveParameter(3, 10), std::exception);
    EXPECT_EQ(0, builder->ReservedOperation(5));
}

TEST_F(Declarations, UserMasksFollowLevelAndRights)
{
    // Level n becomes the bit 1 << n for 0 to 3, so level 3 gives 0x08. A level outside that range
    // gives no bit at all, and with a zero mask no item would be shown.
    EXPECT_EQ(0x01u, CMenuBuilder::UserMaskOfLevel(0));
    EXPECT_EQ(0x08u, CMenuBuilder::UserMaskOfLevel(3));
    EXPECT_EQ(0u, CMenuBuilder::UserMaskOfLevel(4));
    EXPECT_EQ(0u, CMenuBuilder::UserMaskOfLevel(-1));
    // A user text that is empty or cannot be parsed counts as an observer, and so does a default
    // user object. The user then sees the least restricted items instead of nothing.
    EXPECT_EQ(0x01u, builder->UserMaskOfText(L""));
    EXPECT_EQ(0x01u, builder->UserMaskOfText(L"<not a document"));
    CUserInfo empty;
    EXPECT_EQ(0x01u, CMenuBuilder::UserMaskOf(empty));
    // The rights are added to the level bit: 0x10 for oemService and 0x20 for administrator. The
    // maintenance row gives 0x04 | 0x20 = 0x24. The unknown level of the last row falls back to
    // 0x01, and its two rights still count, which makes 0x31.
    struct Row {
        const wchar_t* level;
        bool administrator, oem;
        uint32_t mask;
    } rows[] = {{L"observer", false, false, 0x01}, {L"operator", false, false, 0x02},
                {L"maintenance", true, false, 0x24}, {L"planningEngineer", false, false, 0x08},
                {L"observer", false, true, 0x11},   {L"guest", true, true, 0x31}};
    for (const Row& row : rows)
        EXPECT_EQ(row.mask, builder->UserMaskOfText(UserInfo(row.level, row.administrator, row.oem))) << row.level;
}

// One control per entry kind and value type of a view, on a builder over stores built here.
TEST_F(Declarations, EachValueTypeGetsItsControl)
{
    // The image parameter below holds this key and not a path. The layout has to show the text
    // found for the key, with the module directory in front.
    scope.fake.texts = {{L"image_key", L"pics\\x.bmp"}};
    CParameterFactory factory(&offline, &services);
    // Creates an enumeration with two values and the given control type and handling. The cast
    // relies on the factory making a CEnum8Parameter for EEnum8, so the type requested and the
    // type cast to must be changed together.
    const auto enumeration = [&](int32_t id, int32_t controlType, int32_t handling) {
        auto* e = static_cast<CEnum8Parameter*>(factory.CreateEnumParameter(id, L"e" + std::to_wstring(id), EEnum8));
        e->AddEnumValue(1, L"a", L"");
        e->AddEnumValue(2, L"b", L"");
        e->SetControlType(controlType);
        e->SetHandling(handling);
    };
    // Of these four only 20, with control type 2 and handling 2, becomes an option control with a
    // choice list. The other combinations come out as enumeration text in this view.
    enumeration(20, 2, 2);
    enumeration(21, 0, 0);
    enumeration(22, 3, 2);
    enumeration(23, 0, 2);
    // 24 and 25 are dynamic, 26 is not. Being dynamic is not enough for the analog display: 24
    // gets it and is also declared read-only below, while the writable 25 stays a numeric control.
    for (int32_t id : {24, 25, 26}) factory.CreateNumericParameter(id, L"f" + std::to_wstring(id), EFloat)->SetDynamic(id != 26);
    static_cast<CNumericParameter*>(offline.GetPrimitiveParameter(26))->GetOptions().SetEditFormat(L"%.2f");
    // The control type picks the LED variant: 1 gives FdtLEDControl for 27 and 2 gives
    // FdtLEDControl2 for 28. The last bit has no help text, and its element then lacks the tooltip
    // attribute instead of having an empty one.
    for (int32_t id : {27, 28}) {
        auto* bits = static_cast<CBitEnum8Parameter*>(factory.CreateBitEnumParameter(id, L"b", EBitEnum8));
        bits->AddBitValue(0x01, L"t1", L"h1");
        bits->AddBitValue(0x02, L"t2", L"h2");
        bits->AddBitValue(0x80, L"t8", L"");
        bits->SetControlType(id == 27 ? 1 : 2);
    }
    factory.CreateStringParameter(29, L"text", EAscii, 8);
    offline.AddParameter(std::make_unique<CBool8Parameter>(L"flag", &offline, 30), 30);
    offline.AddParameter(std::make_unique<CImageParameter>(L"picture", &offline, 31, L"image_key"), 31);
    factory.CreateNumericParameter(32, L"hidden", EUInt8)->SetVisible(false);

    builder->StartMenu(L"KavorOffline.UICtrl", 0);
    builder->OpenSubMenu(1, L"values", L"values", 1, -1);
    // The third argument set to 1 makes a variable read-only, which the layout writes as
    // enabled='0'. For a writable variable the attribute is left out.
    builder->AddVariable(20, 1, 1, 0, -1, -1, 0);
    for (int32_t id : {21, 22}) builder->AddVariable(id, 1, 0, 0, -1, -1, 0);
    builder->AddVariable(23, 1, 1, 0, -1, -1, 0);
    builder->AddVariable(24, 1, 1, 0, -1, -1, 0);
    builder->AddVariable(25, 1, 0, 0, -1, -1, 0);
    // The fifth argument is the help context: 5 is written as helpContextID='5', while -1 leaves
    // the attribute out. The width of 120 has no effect on this numeric control; for the string
    // parameter 29 the same number appears as OverwriteSize.
    builder->AddVariable(26, 1, 0, 0, 5, 120, 0);
    // The last argument set to 1 turns on the instance data set icon, as both LED controls show.
    for (int32_t id : {27, 28}) builder->AddVariable(id, 1, 0, 0, -1, -1, 1);
    builder->AddVariable(29, 1, 0, 1, 3, 120, 0);
    for (int32_t id : {30, 31, 32}) builder->AddVariable(id, 1, 0, 0, -1, -1, 0);
    builder->CloseSubMenu();
    builder->OpenSubMenu(2, L"flow", L"flow", 1, -1);
    // The argument becomes verticalDivider='1' in the layout. The view holds two variables that
    // write no control, followed by one that does, to show how positions are counted.
    builder->SetDoubleColumnLayout(1);
    for (int32_t id : {30, 32, 10}) builder->AddVariable(id, 1, 0, 0, -1, -1, 0);
    builder->CloseSubMenu();

    // The fake texts know none of these keys, so they come out with ## in front: t1 becomes ##t1.
    // Bit masks are written in decimal, so 0x80 appears as 128.
    const std::wstring bits = L"<BitEnumeratorList><BitEnumerator label='##t1' value='1' tooltip='##h1' status='ok'/>"
                              L"<BitEnumerator label='##t2' value='2' tooltip='##h2' status='ok'/>"
                              L"<BitEnumerator label='##t8' value='128' status='ok'/></BitEnumeratorList>";
    // The template's view 0 stays in the application area, and the requested view is placed behind
    // it. Both expectations below share this beginning.
    const std::wstring head = L"<UILayoutDescription progId='KavorOffline.UICtrl'><NavigationArea hide='0'/>"
                              L"<ApplicationArea enableIconTooltip='1'><GenericView viewId='0' "
                              L"layoutManager='SingleColumnLayout'/>";
    // The controls follow the order of the AddVariable calls. 30 and 32 are missing because a
    // Boolean and an invisible parameter get no control.
    EXPECT_TRUE(SameXml(
        head +
            L"<GenericView viewId='1' label='values' layoutManager='SingleColumnLayout'>"
            L"<FdtOptionControl tag='20' enabled='0' showInstanceDatasetIcon='0' horizontal='0' "
            L"itemsEachLine='4294967295'>"
            L"<ChoiceCollection><Choice caption='##a' tag='1'/><Choice caption='##b' tag='2'/></ChoiceCollection>"
            L"</FdtOptionControl>"
            L"<FdtEnumTextControl tag='21' showInstanceDatasetIcon='0'/>"
            L"<FdtEnumTextControl tag='22' showInstanceDatasetIcon='0'/>"
            L"<FdtEnumTextControl tag='23' enabled='0' showInstanceDatasetIcon='0'/>"
            L"<FdtAnalogDisplayControl tag='24' enabled='0' showInstanceDatasetIcon='0'/>"
            L"<FdtNumericControl tag='25' showInstanceDatasetIcon='0'/>"
            L"<FdtNumericControl tag='26' helpContextID='5' showInstanceDatasetIcon='0' editFormat='%.2f'/>"
            L"<FdtLEDControl tag='27' showInstanceDatasetIcon='1'>" +
            bits +
            L"</FdtLEDControl>"
            L"<FdtLEDControl2 tag='28' showInstanceDatasetIcon='1'>" +
            bits +
            L"</FdtLEDControl2>"
            L"<FdtTextControl tag='29' helpContextID='3' autoSize='1' stringLength='8' showInstanceDatasetIcon='0'>"
            L"<OverwriteSize controlWidth='120'/></FdtTextControl>"
            L"<FdtImageControl tag='31' imagePath='" +
            ToWString(CDirectoryHelper::GetModuleDirectory()) +
            L"pics\\x.bmp'/>"
            L"</GenericView></ApplicationArea></UILayoutDescription>",
        builder->GetViewLayoutDescription(L"", L"KavorOffline.UICtrl", 1, 1)));
    // A Boolean and an invisible parameter write nothing but count as placed: the next control continues the row.
    EXPECT_TRUE(SameXml(head + L"<GenericView viewId='2' label='flow' layoutManager='DoubleColumnLayout' verticalDivider='1'>"
                               L"<FdtNumericControl tag='10' showInstanceDatasetIcon='0'><Location newRow='0' column='0'/>"
                               L"</FdtNumericControl></GenericView></ApplicationArea></UILayoutDescription>",
                        builder->GetViewLayoutDescription(L"", L"KavorOffline.UICtrl", 1, 2)));
}

// ---- the layouts of the test description's menus ----

struct MenuLayouts : ::testing::Test {
    MenuLayouts()
    {
        // The fault setting lives outside the fixture and would carry over from one test to the
        // next. It is therefore reset here as well as in the destructor.
        TestDescription::SetFault(TestDescription::Fault::None);
        // These are the keys that have a text. Labels such as ##tabs in the expected layouts
        // belong to keys missing from this list, so adding a key here changes what the tests must
        // expect.
        scope.fake.texts = {{L"device_setup", L"Device setup"}, {L"abort_icon", L"icons\\abort.ico"},
                            {L"abort_button", L"Abort!"}, {L"do_reset_config_changed_flag_Label", L"Reset"}};
    }
    ~MenuLayouts() override { TestDescription::SetFault(TestDescription::Fault::None); }
    void Start()
    {
        // The model declares its menus during this call. It is kept out of the constructor so that
        // a test can choose a fault first; everything that uses builder has to come after it.
        model.InitializeModel(&base, nullptr, UIKindMenuBuilder, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
        builder = dynamic_cast<CMenuBuilder*>(model.GetUIService());
        ASSERT_NE(nullptr, builder);
    }
    std::wstring View(int32_t viewId, const std::wstring& user = L"")
    {
        // Store 1 is the offline store. A caller that names no user gets the view as an observer
        // sees it, with mask 0x01.
        return builder->GetViewLayoutDescription(user, L"KavorOffline.UICtrl", 1, viewId);
    }
    // The expected layout of one view: the template with progId, hide and the view's element.
    static std::wstring ViewLayout(const std::wstring& view)
    {
        return L"<UILayoutDescription progId='KavorOffline.UICtrl'><NavigationArea hide='0'/>"
               L"<ApplicationArea enableIconTooltip='1'><GenericView viewId='0' layoutManager='SingleColumnLayout'/>" +
               view + L"</ApplicationArea></UILayoutDescription>";
    }
    size_t Logged(int level, const std::wstring& part)
    {
        size_t count = 0;
        // Counts log entries, not occurrences: an entry holding the text twice adds one. Tests
        // that expect an exact number clear the entries first, because starting the model may log
        // as well.
        for (const auto& entry : scope.fake.entries)
            count += entry.level == level && (entry.message + entry.details).find(part) != std::wstring::npos;
        return count;
    }

    CTestApartment apartment;
    CScopedFoundation scope;
    CFakeDTMBase base;
    TestDescription::CTestDeviceModel model;
    // The builder belongs to the model and is only borrowed here. It stays null until Start has
    // run.
    CMenuBuilder* builder = nullptr;
};

std::wstring NavigationEntry(const std::wstring& id, const std::wstring& label, const std::wstring& inner = L"",
                             bool top = true, const std::wstring& status = L"0")
{
    // The children are passed in as finished text, so a tree is written from the inside out.
    // Entries below the top level must pass false for top, since the RootItem tag is expected on
    // top-level entries alone.
    return L"<Entry label='" + label + L"' assignedApplicationViewId='" + id + L"'" + (top ? L" tag='RootItem'" : L"") +
           L" dataStatus='" + status + L"' semanticError=''>" + inner + L"</Entry>";
}

TEST_F(MenuLayouts, TheNavigationShowsWhatTheUserMaySee)
{
    Start();
    // One tree for the offline control and one for the online control.
    EXPECT_EQ(2, builder->GetTreeCount());
    // These entries are the same for every user below. They stand in the order of declaration,
    // which is why the automatic id 1000002 sits between 1005020 and 1005030.
    const std::wstring common = NavigationEntry(L"1005010", L"##tabs") + NavigationEntry(L"1005020", L"##layout") +
                                NavigationEntry(L"1000002", L"##overview") + NavigationEntry(L"1005030", L"##values") +
                                NavigationEntry(L"1005040", L"##silent") + NavigationEntry(L"1005050", L"##captioned");
    const std::wstring head = L"<UILayoutDescription progId='KavorOffline.UICtrl'><NavigationArea hide='0'>";
    const std::wstring tail = L"</NavigationArea><ApplicationArea enableIconTooltip='1'><GenericView viewId='0' "
                              L"layoutManager='SingleColumnLayout'/></ApplicationArea></UILayoutDescription>";
    // This branch sits below 1005001 and is expected for maintenance alone. Hiding 1005002 from
    // the others takes its whole subtree with it, down to the automatic item 1000001.
    const std::wstring deep =
        NavigationEntry(L"1005002", L"##maintenance",
                        NavigationEntry(L"1005003", L"##deep", NavigationEntry(L"1000001", L"##automatic", L"", false),
                                        false),
                        false);
    struct Row {
        std::wstring user;
        std::wstring expected;
    } rows[] = {
        {L"", head + NavigationEntry(L"1005001", L"Device setup") + common + tail},
        {UserInfo(L"operator", false, false), head + NavigationEntry(L"1005001", L"Device setup") + common + tail},
        {UserInfo(L"maintenance", false, false), head + NavigationEntry(L"1005001", L"Device setup", deep) + common + tail},
        // An unknown level reads as observer.
        {UserInfo(L"guest", false, false), head + NavigationEntry(L"1005001", L"Device setup") + common + tail},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(SameXml(row.expected, builder->GetLayoutDescription(row.user, L"KavorOffline.UICtrl", 1)))
            << DmNarrow(row.user);
    // The last row is the unknown level, which gives 0x01. Adding or moving rows changes this
    // value.
    EXPECT_EQ(0x01u, builder->GetUserMask()) << "kept from the last request";

    // A program id without a tree is no error: the answer is the template without a progId or a
    // hide attribute. An unknown store number, as in the last check, does throw.
    EXPECT_TRUE(SameXml(L"<UILayoutDescription><NavigationArea/><ApplicationArea enableIconTooltip='1'><GenericView "
                        L"viewId='0' layoutManager='SingleColumnLayout'/></ApplicationArea></UILayoutDescription>",
                        builder->GetLayoutDescription(L"", L"Other.UICtrl", 1)));
    EXPECT_THROW(builder->GetLayoutDescription(L"", L"KavorOffline.UICtrl", 3), std::exception);
}

TEST_F(MenuLayouts, EveryViewOfTheTestMenus)
{
    Start();
    const std::wstring module = ToWString(CDirectoryHelper::GetModuleDirectory());
    // Drops what starting the model has logged, so that the two counts below cover the requests of
    // this test alone.
    scope.fake.entries.clear();
    // The view is requested once and kept. Each request would log its problems again, and the
    // counts of one below would no longer hold.
    const std::wstring device = View(1005001);
    // The icon of abort_first has the module directory in front of the text found for abort_icon,
    // whereas pictures\sensor.bmp is expected without it. Parameter 4 appears twice, as a bar and
    // as a number, so a tag is not unique within a view.
    EXPECT_TRUE(SameXml(
        ViewLayout(L"<GenericView viewId='1005001' label='Device setup' layoutManager='SingleColumnLayout'>"
                   L"<FdtCaptionControl label='##identity'/>"
                   L"<FdtNumericControl tag='140' showInstanceDatasetIcon='0'/>"
                   L"<FdtNumericControl tag='141' enabled='0' helpContextID='17' showInstanceDatasetIcon='1'/>"
                   L"<FdtStaticTextControl staticText='##note'/>"
                   L"<FdtImageControl tag='' imagePath='pictures\\sensor.bmp'/>"
                   L"<FdtFloatBarControl tag='4' horizontalBar='1' showInstanceDatasetIcon='0'/>"
                   L"<FdtButtonControl tag='do_reset_config_changed_flag' actionId='20005'/>"
                   L"<FdtLabelButtonControl tag='abort_first' icon='" + module + L"icons\\abort.ico' actionId='21002'/>"
                   L"<FdtLabelButtonControl tag='abort_second' buttonText='Abort!' actionId='21003'/>"
                   L"<FdtNumericControl tag='4' showInstanceDatasetIcon='0'/>"
                   L"<FdtCustomDialogControl tag='77'/>"
                   L"<FdtBitControl bitMask='2' tag='9' showInstanceDatasetIcon='0'><BitEnumeratorList/></FdtBitControl>"
                   L"</GenericView>"),
        device));
    EXPECT_EQ(1u, Logged(1, L"'no_such_method'")) << "the unregistered button is left out and named";
    EXPECT_EQ(1u, Logged(2, L"46000")) << "the index path that selects nothing";

    // Asking for the container gives its tab together with the tab's contents, nested in the
    // TabbedContainer element; the tab needs no request of its own.
    EXPECT_TRUE(SameXml(ViewLayout(L"<TabbedContainer viewId='1005010'><GenericView viewId='1005011' label='##tab_one' "
                                   L"layoutManager='SingleColumnLayout'><FdtNumericControl tag='148' "
                                   L"showInstanceDatasetIcon='0'/></GenericView></TabbedContainer>"),
                        View(1005010)));
    // The first control is the one that carries newRow 1, and 142 is the one in column 1. After
    // it, 143 returns to column 0.
    EXPECT_TRUE(SameXml(
        ViewLayout(L"<GenericView viewId='1005020' label='##layout' layoutManager='DoubleColumnLayout' verticalDivider='0'>"
                   L"<FdtNumericControl tag='140' showInstanceDatasetIcon='0'><Location newRow='1' column='0'/></FdtNumericControl>"
                   L"<FdtNumericControl tag='141' showInstanceDatasetIcon='0'><Location newRow='0' column='0'/></FdtNumericControl>"
                   L"<FdtNumericControl tag='142' showInstanceDatasetIcon='0'><Location newRow='0' column='1'/></FdtNumericControl>"
                   L"<FdtNumericControl tag='143' showInstanceDatasetIcon='0'><Location newRow='0' column='0'/></FdtNumericControl>"
                   L"</GenericView>"),
        View(1005020)));
    // The control follows the type of each parameter. The packed text 154 also carries its length
    // of 32 and the declared width of 120.
    EXPECT_TRUE(SameXml(
        ViewLayout(L"<GenericView viewId='1005030' label='##values' layoutManager='SingleColumnLayout'>"
                   L"<FdtCustomComboBoxControl tag='5' showInstanceDatasetIcon='0'/>"
                   L"<FdtPackedAsciiControl tag='154' autoSize='1' stringLength='32' showInstanceDatasetIcon='0'>"
                   L"<OverwriteSize controlWidth='120'/></FdtPackedAsciiControl>"
                   L"<FdtDatePickerControl tag='156' showInstanceDatasetIcon='0'/>"
                   L"<FdtCustomComboBoxControl tag='150' showInstanceDatasetIcon='0'/>"
                   L"<FdtBitEnumeratedControl tag='9' showInstanceDatasetIcon='0'><BitEnumeratorList/></FdtBitEnumeratedControl>"
                   L"<FdtNumericControl tag='145' showInstanceDatasetIcon='0'/>"
                   L"</GenericView>"),
        View(1005030)));
    // A view without any control is still written with its id and label, so it differs from the
    // bare template given for a view that was not found.
    EXPECT_TRUE(SameXml(ViewLayout(L"<GenericView viewId='1005040' label='##silent' layoutManager='SingleColumnLayout'/>"),
                        View(1005040)))
        << "all entries invisible";

    // View 0 is the template's own view, reused unchanged.
    EXPECT_TRUE(SameXml(ViewLayout(L""), View(0)));
}

TEST_F(MenuLayouts, TheDevicePictureComesFromTheBrandingDataOnceTheyAreThere)
{
    Start();
    // The picture entry logs when it cannot be resolved, and only the message of the next request
    // should be counted.
    scope.fake.entries.clear();
    EXPECT_TRUE(SameXml(ViewLayout(L"<GenericView viewId='1000002' label='##overview' layoutManager='SingleColumnLayout'/>"),
                        View(1000002)));
    EXPECT_EQ(1u, Logged(2, L"device picture"));

    // The branding manager loads from a path, so the test content is written to a temporary file.
    // The process id in the name keeps test processes running side by side from using the same
    // file.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"kavor_menu_branding_" + std::to_wstring(GetCurrentProcessId()) + L".xml";
    const std::string content = brandingtest::BrandingFile();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    // The file was opened without sharing, so it has to be closed before the manager can open it.
    // Closing it later would make Initialize fail.
    CloseHandle(file);
    CBrandingManager branding;
    ASSERT_TRUE(branding.Initialize(path.c_str()));
    DeleteFileW(path.c_str());
    // The view requested above now gets its picture without the menus being declared again,
    // because the path is looked up at each request.
    builder->SetBrandingManager(&branding);
    // The expected path is taken from the manager itself, so the test does not depend on where the
    // pictures are installed.
    const std::wstring picture = ToWString(branding.GetLargeDevicePicturePath(_bstr_t(L"")));
    EXPECT_TRUE(SameXml(ViewLayout(L"<GenericView viewId='1000002' label='##overview' layoutManager='SingleColumnLayout'>"
                                   L"<FdtImageControl tag='' imagePath='" + picture + L"'/></GenericView>"),
                        View(1000002)));
    EXPECT_TRUE(SameXml(ViewLayout(L"<GenericView viewId='1005050' label='##captioned' layoutManager='SingleColumnLayout'>"
                                   L"<FdtCaptionControl label='##only'/><FdtImageControl tag='' imagePath='" + picture +
                                   L"'/></GenericView>"),
                        View(1005050)))
        << "a view of one caption: the caption, then the picture";
    // The manager is local to this test and is destroyed before the fixture's model and builder.
    // The builder must let go of the pointer first.
    builder->SetBrandingManager(nullptr);
}

TEST_F(MenuLayouts, ViewRequestsThatFindNothingAnswerTheTemplate)
{
    Start();
    // These checks compare strings, so the tab character and the double quotes count. They show
    // that the template is handed out untouched, with neither a progId nor a hide attribute.
    const std::wstring bare = L"<UILayoutDescription><NavigationArea/><ApplicationArea enableIconTooltip='1'>\t"
                              L"<GenericView viewId='0' layoutManager='SingleColumnLayout'/></ApplicationArea>"
                              L"</UILayoutDescription>";
    EXPECT_EQ(bare, builder->GetViewLayoutDescription(L"", L"Other.UICtrl", 1, 1005001));
    EXPECT_EQ(bare, View(4242));
    // The hidden view is answered exactly like the unknown id 4242, so the answer does not reveal
    // that the item exists. The next line asks for the same view as maintenance and gets a real
    // layout.
    EXPECT_EQ(bare, View(1005002)) << "an item the observer may not see";
    EXPECT_NE(bare, View(1005002, UserInfo(L"maintenance", false, false)));
    // An unknown store number throws even though the program id and the view are valid; the
    // template is no substitute in this case.
    EXPECT_THROW(builder->GetViewLayoutDescription(L"", L"KavorOffline.UICtrl", 9, 1005001), std::exception);
}

TEST_F(MenuLayouts, ViewStatesCarryEachItemsCodeChildrenFirst)
{
    Start();
    EXPECT_TRUE(SameXml(L"<UILayoutDescription><NavigationArea/></UILayoutDescription>",
                        builder->GetViewStates(1, L"KavorOffline.UICtrl")))
        << "no user is known before a navigation request";
    // GetViewStates takes no user and works with the mask kept from the last navigation request,
    // so this call has to come first. Maintenance is needed because the states of 1005002 and the
    // items below it would be left out for an observer.
    builder->GetLayoutDescription(UserInfo(L"maintenance", false, false), L"KavorOffline.UICtrl", 1);

    IVirtualMemory* offline = model.GetParameters()->GetVirtualMemory(OfflineMemoryId);
    std::wstring error;
    // 144 (automatic item, depth three) modified: 3; 143 (its parent) out of its range: 4, so the parent takes 4.
    offline->GetPrimitiveParameter(144)->SetFromEngineeringValue(L"5", error);
    // The limits are part of the numeric type, hence the cast. The value itself is not touched:
    // moving the range to 10 to 20 puts the present value outside it, so the parameter is out of
    // range without being modified.
    auto* limited = dynamic_cast<CNumericParameter*>(offline->GetPrimitiveParameter(143));
    limited->SetLowerLimit(10, 0);
    limited->SetUpperLimit(20, 0);
    // The layout item: 140 modified and 142 out of range: 7.
    offline->GetPrimitiveParameter(140)->SetFromEngineeringValue(L"3", error);
    // 142 appears in both 1005002 and 1005020, so this one change affects the state of two views.
    auto* second = dynamic_cast<CNumericParameter*>(offline->GetPrimitiveParameter(142));
    second->SetLowerLimit(10, 0);
    second->SetUpperLimit(20, 0);
    IXMLDOMDocument2Ptr states = LoadUIText(builder->GetViewStates(1, L"KavorOffline.UICtrl"), false);
    std::vector<std::wstring> order;
    // Each view becomes "id:state", with an exclamation mark when it has a semantic error text.
    // 1005001 ends as 4 without the mark: a parent takes over the state of its child but not the
    // error text.
    for (const IXMLDOMNodePtr& view : CXMLUtilities::SelectNodes(states, L"/UILayoutDescription/NavigationArea/ApplicationView"))
        order.push_back(UIAttribute(view, L"viewID") + L":" + UIAttribute(view, L"state") +
                        (UIAttribute(view, L"semanticError").empty() ? L"" : L"!"));
    // 1005002 holds 142 too (4); 1005001's own entries are only modified (3) and it takes its child's 4.
    EXPECT_EQ((std::vector<std::wstring>{L"1000001:3", L"1005003:4!", L"1005002:4!", L"1005001:4", L"1005010:0",
                                         L"1005020:7!", L"1000002:0", L"1005030:0", L"0:0", L"1005040:0",
                                         L"1005050:0"}),
              order);

    // Online, with values older than the limit: not available.
    IVirtualMemory* online = model.GetParameters()->GetVirtualMemory(OnlineMemoryId);
    // Moves each online value 100 seconds into the past, so that the age check fails however
    // quickly the test runs.
    for (int32_t id : online->GetParameterIds()) online->GetParameterUnchecked(id)->SetTimeStamp(std::time(nullptr) - 100);
    // The store number and the program id are independent: this reads the offline control's tree
    // against the online store.
    states = LoadUIText(builder->GetViewStates(2, L"KavorOffline.UICtrl"), false);
    EXPECT_EQ(L"5", ToWString(CXMLUtilities::GetAttributeValue(states, L"//ApplicationView[@viewID='1005030']",
                                                               L"state", true)));
}

TEST_F(MenuLayouts, AMenuDeclarationStoppedPartWayKeepsItsItemsAndHidesTheOpenOne)
{
    // The menus are declared while the model is initialized, so the fault has to be chosen before
    // Start.
    TestDescription::SetFault(TestDescription::Fault::MenusPartWay);
    Start();
    // A failed menu declaration must not stop the model from running.
    ASSERT_TRUE(model.IsRunning());
    // The online values are older than the age limit, so the entry's state (5, not available) is the same however
    // long the test has run since the values were made.
    IVirtualMemory* values = model.GetParameters()->GetVirtualMemory(OnlineMemoryId);
    for (int32_t id : values->GetParameterIds()) values->GetParameterUnchecked(id)->SetTimeStamp(std::time(nullptr) - 100);
    // This user has the mask 0x08 | 0x20 | 0x10 = 0x38. The item that was still open when the
    // declarations stopped is missing even so: masks are filled in when a top-level item closes,
    // and a mask left at zero is shown to nobody.
    const std::wstring online = builder->GetLayoutDescription(UserInfo(L"planningEngineer", true, true),
                                                              L"KavorOnline.UICtrl", 2);
    EXPECT_TRUE(SameXml(L"<UILayoutDescription progId='KavorOnline.UICtrl'><NavigationArea hide='1'>" +
                            NavigationEntry(L"1006001", L"##process", L"", true, L"5") +
                            L"</NavigationArea><ApplicationArea enableIconTooltip='1'><GenericView viewId='0' "
                            L"layoutManager='SingleColumnLayout'/></ApplicationArea></UILayoutDescription>",
                        online));
    // The log is not cleared in this test, since the message is written during Start.
    EXPECT_GE(Logged(1, L"Declarations stopped on purpose"), 1u);
}

// A parameter that fails while the navigation asks for its state (its value lies outside the store's images).
class CThrowingCheck : public CUInt8Parameter {
public:
    CThrowingCheck(IVirtualMemory* store, int32_t id) : CUInt8Parameter(L"thrower", store, id) {}
    // The navigation reaches this while it works out the state of an item. The exception stands
    // for any failure in the middle of writing.
    bool Validate(std::wstring&) override { throw std::runtime_error("check failed"); }
};

TEST_F(MenuLayouts, AFailureWhileWritingTheNavigationIsReportedAndAnswersEmpty)
{
    Start();
    IVirtualMemory* offline = model.GetParameters()->GetVirtualMemory(OfflineMemoryId);
    // Id 143 is used by view 1005020, which an observer may see, so the request below runs into it
    // although the other place that uses it is hidden.
    offline->AddParameter(std::make_unique<CThrowingCheck>(offline, 143), 143);
    // The exact count below should cover the failing request only.
    scope.fake.entries.clear();
    // The exception does not reach the caller. It is logged, and the answer is a fixed empty
    // element in place of the entries written so far.
    EXPECT_EQ(L"<UILayoutDescription />", builder->GetLayoutDescription(L"", L"KavorOffline.UICtrl", 1))
        << "a partial navigation would look complete";
    size_t reported = 0;
    for (const auto& entry : scope.fake.entries)
        reported += entry.level == 1 && entry.context == L"Error in GetLayoutDescription()";
    EXPECT_EQ(1u, reported);
    // The builder must still answer after a failure. The throwing parameter was added to the
    // offline store alone, so a request for store 2 does not meet it.
    EXPECT_FALSE(builder->GetLayoutDescription(L"", L"KavorOffline.UICtrl", 2).empty());
}

// Printing asks for layouts on the command worker while the control asks on the frame's thread.
TEST_F(MenuLayouts, LayoutRequestsFromTwoThreadsAnswerAsAlone)
{
    Start();
    // The three reference answers are taken before the worker starts, so they show what one thread
    // gets on its own.
    const std::wstring navigation = builder->GetLayoutDescription(L"", L"KavorOffline.UICtrl", 1);
    const std::wstring layoutView = View(1005020);
    const std::wstring valuesView = View(1005030);
    // The worker counts in an atomic and leaves all checks to the main thread. The other counter
    // can be a plain int because just one thread touches it.
    std::atomic<int> workerMismatches{0};
    std::thread worker([&] {
        // COM is initialized for each thread, and the builder works with XML documents that are
        // COM objects. The fixture's apartment does not cover this thread.
        CTestApartment workerApartment;
        for (int i = 0; i < 100; ++i)
            if (builder->GetViewLayoutDescription(L"", L"KavorOffline.UICtrl", 1, 1005020) != layoutView)
                ++workerMismatches;
    });
    int mismatches = 0;
    // This thread mixes three kinds of request while the worker repeats one. The navigation
    // request also stores the user mask that GetViewStates reads, so shared state is written and
    // read while the worker runs. Both threads ask as the same user, so the expected texts stay
    // fixed.
    for (int i = 0; i < 100; ++i) {
        mismatches += builder->GetLayoutDescription(L"", L"KavorOffline.UICtrl", 1) != navigation;
        mismatches += View(1005030) != valuesView;
        builder->GetViewStates(1, L"KavorOffline.UICtrl");
    }
    // The worker uses local variables by reference, so it must have ended before its counter is
    // read and before the test returns.
    worker.join();
    EXPECT_EQ(0, mismatches);
    EXPECT_EQ(0, workerMismatches.load());
}

// Only what the documentation asks of the function manager: function 2 is the offline control's.
class CDocumentedFunctions : public CFunctionManager {
public:
    // The base class demands all of these overrides. Those that do nothing or return null or empty
    // text only make the class complete.
    void Initialize(IDTMStatus*, IDTMNotification*, CUIManager*, IDTMBaseCallback*) override {}
    _bstr_t FindActiveXClassId(const _bstr_t&) override { return L""; }
    // The answer is the same for every class id, and it leads the documentation to the offline
    // control's menu tree.
    _bstr_t FindActiveXProgId(const _bstr_t&) override { return L"KavorOffline.UICtrl"; }
    void ExecuteFunction(const _bstr_t&, const _bstr_t&) override {}
    std::int32_t GetOperationPhase(const _bstr_t&) override { return 0; }
    void UpdateFunctions(std::int32_t) override {}
    void RegisterFunction(IFunction*) override {}
    _bstr_t GetXML(const _bstr_t&) override { return L""; }
    void LoadTemplate(const _bstr_t&) override {}
    void LoadTemplateFromFile(const _bstr_t&) override {}
    IXMLDOMDocument2Ptr GetDocument() override { return nullptr; }
    void CheckFunctionAvailable(std::int32_t, bool) override {}
    // The id is ignored, and a fixed call for function 2 is returned, the function registered in
    // the test below.
    _bstr_t GetFunctionCall(std::int32_t, bool, std::int32_t, std::int32_t) override { return L"<call id='2'/>"; }
    _bstr_t GetPrintFunctionCall(std::int32_t, bool, std::int32_t, std::int32_t) override { return L""; }
    CFunctionBase* AddFunction(std::int32_t, const _bstr_t&, std::int32_t, bool) override { return nullptr; }
    CFunctionActiveX* AddActiveXFunction(std::int32_t, const _bstr_t&, const _bstr_t&, std::int32_t, bool) override
    {
        return nullptr;
    }
    CFunctionActiveX* AddStandardFunction(std::int32_t, std::int32_t, const _bstr_t&, std::int32_t, bool) override
    {
        return nullptr;
    }
    void SetDefaultFunctionId(std::int32_t) override {}
};

TEST_F(MenuLayouts, TheDocumentationWalksTheTestMenusOnce)
{
    Start();
    CDocumentedFunctions functions;
    CDocumentationService documentation(model.GetCommonServices(), model.GetParameters(), &base, nullptr, &functions,
                                        nullptr, MakeDocumentationDocumentFactory());
    // The documentation takes the navigation and the views from the builder, so it must be set
    // before the document is requested.
    documentation.SetUIService(builder);
    ASSERT_TRUE(documentation.RegisterFunctionDocumentationWithContext(2, 1, L"Offline", L"section"));
    const std::wstring text = documentation.GetDocumentation(2, false);
    // The namespace manager is passed along because the list names are read from fdt:name, and
    // that prefix has to be known to the query.
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(_bstr_t(text.c_str()), false, GetFdtCommonNamespaceManager());
    std::vector<std::wstring> lists;
    // The path asks for a list inside another list, so the outermost one is not counted. Within
    // each list only direct children count: ##layout has the four parameters 140 to 143, and
    // ##values has 5, 154, 156, 150, 9 and 145, which makes six.
    for (const IXMLDOMNodePtr& list : CXMLUtilities::SelectNodes(document, L"//DocumentVariables/DocumentVariables")) {
        size_t variables = CXMLUtilities::SelectNodes(list, L"./DocumentVariable").size();
        lists.push_back(ToWString(CXMLUtilities::GetAttributeValue(list, L"", L"fdt:name", false)) + L":" +
                        std::to_wstring(variables));
    }
    // Each navigation entry once, with the parameters of its own view (tabs and pictures hold none of their own).
    EXPECT_EQ((std::vector<std::wstring>{L"Device setup:5", L"##tabs:0", L"##layout:4", L"##overview:0",
                                         L"##values:6", L"##silent:0", L"##captioned:0"}),
              lists);
}

} // namespace
