// The UI services over the test description's device model and over stores built here: view data of control
// lists and views (method entries, the pre-edit flag, the data-set builder, the mended cases), the failure table
// of the service base, value writes, pre-edit and post-edit actions, the layout-file service and its start-up,
// and requests from a worker thread beside the test's own.
#include "ModelTestSupport.h"

#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/services/DirectoryHelper.h"
#include "DeviceModel/ui/LayoutBuilder.h"
#include "DeviceModel/ui/ParameterDescriptionBuilder.h"
#include "DeviceModel/ui/UIDocuments.h"
#include "DeviceModel/ui/UIServiceBase.h"
#include "DeviceModel/ui/ViewBuilder.h"

#include "foundation/AutoLock.h"
#include "foundation/Conversions.h"
#include "foundation/XMLUtilities.h"

#include <atomic>
#include <ctime>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

namespace {

// A service base whose view layout is given by the test; it records the arguments of each view-layout request.
class CRecordingUIService : public CUIServiceBase {
public:
    using CUIServiceBase::CUIServiceBase;
    // Answers a fixed empty layout, since the tests using this class take their layout from the
    // view-layout request below.
    std::wstring GetLayoutDescription(const std::wstring&, const std::wstring&, int32_t) override
    {
        return L"<UILayoutDescription />";
    }
    // The four arguments are joined with bars into one text, so a test can compare a whole call at
    // once, for example "<UserInfo/>|KavorOffline.UICtrl|2|7". The answer is whatever the test
    // last put into viewLayout, which is empty until then.
    std::wstring GetViewLayoutDescription(const std::wstring& userInfo, const std::wstring& progId, int32_t memoryId,
                                          int32_t viewId) override
    {
        asked.push_back(userInfo + L"|" + progId + L"|" + std::to_wstring(memoryId) + L"|" + std::to_wstring(viewId));
        return viewLayout;
    }
    std::wstring viewLayout;
    // One entry per request, in call order, so its length also shows how often the layout was
    // asked for, or that it was not asked for.
    std::vector<std::wstring> asked;
};

// The answer's control data: tag, then the named attribute of each child (or "-" when missing).
std::vector<std::wstring> Children(const std::wstring& viewData, const wchar_t* attribute)
{
    // Takes the direct children of the root in document order. A present but empty attribute gives
    // "tag:", a missing one "tag:-", so the two cases stay distinguishable in the expected lists.
    std::vector<std::wstring> result;
    IXMLDOMDocument2Ptr document = LoadUIText(viewData, false);
    for (const IXMLDOMNodePtr& child : CXMLUtilities::SelectNodes(document, L"/ViewData/*"))
        result.push_back(UIAttribute(child, L"tag") + L":" +
                         (HasUIAttribute(child, attribute) ? UIAttribute(child, attribute) : L"-"));
    return result;
}

// A document without a ViewData root gives a text of its own, so a check for an empty attribute
// cannot pass by accident on a wrong answer.
std::wstring RootAttribute(const std::wstring& viewData, const wchar_t* attribute)
{
    IXMLDOMDocument2Ptr document = LoadUIText(viewData, false);
    IXMLDOMNodePtr root;
    document->selectSingleNode(_bstr_t(L"/ViewData"), &root);
    return root ? UIAttribute(root, attribute) : L"(no ViewData)";
}

std::wstring TempPath(const std::wstring& name)
{
    wchar_t folder[MAX_PATH] = {};
    // The returned folder ends with a backslash, so the file name can be appended directly.
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

// The bytes go to the file unchanged. The function has to return void because of the fatal
// assertion, and a failed assertion leaves this function alone, not the calling test.
void WriteText(const std::wstring& path, const std::string& text)
{
    // CREATE_ALWAYS replaces a leftover of an earlier run. The share mode of 0 keeps other openers
    // out until the handle is closed, so the file can be loaded only after this function returns.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Three layouts for the lookup by progId: a match whose label is a text key in braces, a default
// without progId nested one level deeper, and a second layout with the first one's progId, which
// must not win over it.
const char kLayoutFile[] =
    "<?xml version='1.0'?><Layouts>"
    "<UILayoutDescription progId='KavorOffline.UICtrl'><NavigationArea>"
    "<Entry label='{device_setup}' assignedApplicationViewId='5'/></NavigationArea></UILayoutDescription>"
    "<Group><UILayoutDescription><NavigationArea><Entry label='default'/></NavigationArea></UILayoutDescription></Group>"
    "<UILayoutDescription progId='KavorOffline.UICtrl'><NavigationArea><Entry label='second'/></NavigationArea>"
    "</UILayoutDescription></Layouts>";

// The test description's device model, started with the layout-file service on a small layout file.
struct ModelUI : ::testing::Test {
    ModelUI()
    {
        // The fault setting is no member of this fixture, so it is set before each test instead of
        // being taken over from whatever ran before.
        TestDescription::SetFault(TestDescription::Fault::None);
        // The keys of the method texts are the method name plus "_Label" or "_Help". abort_second
        // gets no help text here; the test that needs its tooltip sets the help itself.
        scope.fake.texts = {{L"device_setup", L"Device setup"}, {L"throwing_method_Label", L"Throw"},
                            {L"throwing_method_Help", L"Throws"}, {L"abort_second_Label", L"Second abort"}};
        // The process id in the name keeps test runs that go on at the same time from overwriting
        // each other's file.
        path = TempPath(L"kavor_ui_layout_" + std::to_wstring(GetCurrentProcessId()) + L".xml");
        WriteText(path, kLayoutFile);
    }
    // Runs before the members are destroyed, and also when a fatal assertion has ended the test
    // early, so the file does not stay behind.
    ~ModelUI() override { DeleteFileW(path.c_str()); }
    // The file name must be set before the model is initialized, because the layout is loaded
    // during that start-up. This is no part of the constructor, so that each test can choose its
    // own file, including a missing one.
    void Start(const std::wstring& layoutFile)
    {
        model.SetLayoutFileName(layoutFile);
        model.InitializeModel(&base, nullptr, UIKindLayoutFile, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
    }
    // Dereferences the model's service, so it may be called only after Start.
    IUIService& Service() { return *model.GetUIService(); }
    // Counts whole-message matches, so a test can demand that a line was logged exactly once and
    // not merely that it occurs.
    size_t Logged(const std::wstring& message)
    {
        size_t count = 0;
        for (const auto& entry : scope.fake.entries) count += entry.message == message;
        return count;
    }
    // Writes straight to the store and past the UI service. A refused value fails the test with
    // the reason given by the parameter, but the calling test goes on after the helper returns.
    void SetValue(uint32_t memoryId, int32_t id, const std::wstring& value)
    {
        std::wstring error;
        ASSERT_TRUE(model.GetParameters()->GetVirtualMemory(memoryId)->GetParameter(id)->SetFromEngineeringValue(
            value, error))
            << DmNarrow(error);
    }

    // The order of the members matters: they are destroyed in reverse, so the model goes before
    // the base object it was given, then the foundation, and the COM apartment last, after the
    // objects that may use it.
    CTestApartment apartment;
    CScopedFoundation scope;
    CFakeDTMBase base;
    TestDescription::CTestDeviceModel model;
    std::wstring path;
};

TEST_F(ModelUI, TheLayoutFileAnswersByProgIdWithItsKeysTranslated)
{
    Start(path);
    // Shows that the kind passed to InitializeModel selected the layout-file service and no other
    // implementation.
    ASSERT_TRUE(dynamic_cast<CUIService*>(model.GetUIService()));
    const std::wstring offline = Service().GetLayoutDescription(L"", L"KavorOffline.UICtrl", 1);
    IXMLDOMDocument2Ptr document = LoadUIText(offline, false);
    EXPECT_EQ(L"Device setup", ToWString(CXMLUtilities::GetAttributeValue(document, L"//Entry", L"label", true)));
    EXPECT_EQ(L"5",
              ToWString(CXMLUtilities::GetAttributeValue(document, L"//Entry", L"assignedApplicationViewId", true)));
    // No layout in the file has this progId, so the one without a progId answers, although it sits
    // inside a Group.
    document = LoadUIText(Service().GetLayoutDescription(L"", L"Other.UICtrl", 2), false);
    EXPECT_EQ(L"default", ToWString(CXMLUtilities::GetAttributeValue(document, L"//Entry", L"label", true)));
    // This service has no layouts for single views, so view data requested by view id finds no
    // controls, and its root carries no pre-edit flag.
    EXPECT_EQ(L"<UILayoutDescription />", Service().GetViewLayoutDescription(L"", L"KavorOffline.UICtrl", 1, 5));
    const std::wstring view = Service().GetViewData(L"", L"KavorOffline.UICtrl", 1, 5);
    EXPECT_EQ(L"", RootAttribute(view, L"preEditActionFlag"));
    EXPECT_TRUE(Children(view, L"tag").empty());
    EXPECT_TRUE(base.notification.errors.empty());
    EXPECT_THROW(Service().GetLayoutDescription(L"", L"KavorOffline.UICtrl", 3), std::exception)
        << "an unknown store reaches the caller";
}

TEST_F(ModelUI, AFileWithoutMatchOrDefaultAnswersTheEmptyLayout)
{
    const std::wstring other = TempPath(L"kavor_ui_nodefault_" + std::to_wstring(GetCurrentProcessId()) + L".xml");
    WriteText(other, "<Layouts><UILayoutDescription progId='A'/></Layouts>");
    CLayoutBuilder builder;
    builder.Load(other);
    // The file can go right after Load because the builder answers from what it has read, not from
    // the disk.
    DeleteFileW(other.c_str());
    EXPECT_EQ(L"<UILayoutDescription />", builder.GetLayoutDescription(L"B"));
    // Either quote style is accepted: the check fails only when both searches come back empty, so
    // it does not depend on how the XML is written out.
    EXPECT_FALSE(builder.GetLayoutDescription(L"A").find(L"progId=\"A\"") == std::wstring::npos &&
                 builder.GetLayoutDescription(L"A").find(L"progId='A'") == std::wstring::npos);
}

TEST_F(ModelUI, AMissingLayoutFileIsSignalledOnceAndLaterRequestsAnswerEmpty)
{
    Start(TempPath(L"kavor_no_such_layout.xml"));
    ASSERT_TRUE(model.IsRunning()) << "the start-up goes on";
    // Comparing the whole list shows both the text and that the user is told once.
    EXPECT_EQ(std::vector<std::wstring>{L"Error Loading UI Description! DTM's User Interfaces won't work!"},
              base.notification.errors);
    // Drops the lines of the start-up, so that the count below covers this one request.
    scope.fake.entries.clear();
    EXPECT_EQ(L"<UILayoutDescription />", Service().GetLayoutDescription(L"", L"KavorOffline.UICtrl", 1));
    EXPECT_EQ(1u, Logged(L"Error in CUIService::GetLayoutDescription - there is no layout builder available"));
    // Even a list without controls answers a bare root here. With a loaded layout file the root of
    // an empty list carries the flag "0", as the control list test shows for the online store.
    EXPECT_EQ(L"<ViewData />", Service().GetViewData(1, L"<ListOfControls/>"));
    // Still the one message from the start-up: the failed requests are logged but not signalled to
    // the user again.
    EXPECT_EQ(1u, base.notification.errors.size());
}

TEST_F(ModelUI, ARelativeLayoutFileNameIsTakenFromTheModuleFolder)
{
    const std::wstring name = L"kavor_ui_relative_" + std::to_wstring(GetCurrentProcessId()) + L".xml";
    // The folder is joined without a separator, so GetModuleDirectory has to supply the trailing
    // one.
    const std::wstring inModule = ToWString(CDirectoryHelper::GetModuleDirectory()) + name;
    WriteText(inModule, kLayoutFile);
    Start(name);
    // Removed before the checks, so a failing check leaves nothing in the module folder. The
    // request afterwards still works because the layout was read in Start.
    DeleteFileW(inModule.c_str());
    EXPECT_TRUE(base.notification.errors.empty());
    EXPECT_NE(std::wstring::npos, Service().GetLayoutDescription(L"", L"KavorOffline.UICtrl", 1).find(L"Device setup"));
}

// ---- view data ----

TEST_F(ModelUI, ControlListsAnswerPerControlWithMethodEntriesAndThePreEditFlag)
{
    Start(path);
    // The same parameter gets different values in the two stores, so each answer below reveals
    // which store it was read from.
    SetValue(OfflineMemoryId, 140, L"7");
    SetValue(OnlineMemoryId, 140, L"9");
    // An empty help text must still give a tooltip attribute: the expected entry is
    // "abort_second:" and not "abort_second:-".
    model.GetOperations()->GetMethodByName(L"abort_second")->SetHelp(L"");
    IUIService& service = Service();

    const std::wstring empty = service.GetViewData(2, L"<ListOfControls/>");
    EXPECT_EQ(L"0", RootAttribute(empty, L"preEditActionFlag"));
    EXPECT_TRUE(Children(empty, L"tag").empty());
    // The control is a grandchild of the list here, and a list is answered for its direct children
    // only.
    EXPECT_TRUE(Children(service.GetViewData(2, L"<ListOfControls><Group><Control tag='140'/></Group></ListOfControls>"),
                         L"tag")
                    .empty());

    scope.fake.entries.clear();
    // The list mixes parameters, methods, an unknown name, an empty tag, a missing tag and an
    // unknown id. The eight controls give five answers, in the order of the list.
    const std::wstring list = service.GetViewData(
        2, L"<ListOfControls><Control tag='140'/><Control tag='140' showInstanceDatasetIcon='true'/>"
           L"<Control tag='throwing_method'/><Control tag='abort_second'/><Control tag='no_such_name'/>"
           L"<Control tag=''/><Control/><Control tag='4711'/></ListOfControls>");
    EXPECT_EQ(L"0", RootAttribute(list, L"preEditActionFlag"));
    // Both controls ask the online store for parameter 140. The first gives the online 9, while
    // the one with showInstanceDatasetIcon gives the offline 7. Methods have no value attribute.
    EXPECT_EQ((std::vector<std::wstring>{L"140:9", L"140:7", L"throwing_method:-", L"abort_second:-", L":-"}),
              Children(list, L"value"));
    EXPECT_EQ((std::vector<std::wstring>{L"140:-", L"140:-", L"throwing_method:1", L"abort_second:1", L":-"}),
              Children(list, L"onlineMethod"));
    EXPECT_EQ((std::vector<std::wstring>{L"140:##", L"140:##", L"throwing_method:Throw", L"abort_second:Second abort",
                                         L":-"}),
              Children(list, L"label"));
    EXPECT_EQ((std::vector<std::wstring>{L"140:-", L"140:-", L"throwing_method:Throws", L"abort_second:", L":-"}),
              Children(list, L"tooltip"));
    size_t unknown = 0;
    // The log may hold other lines about this list, so the entries are narrowed to level 2 and the
    // quoted name.
    for (const auto& entry : scope.fake.entries)
        unknown += entry.level == 2 && entry.message.find(L"'no_such_name'") != std::wstring::npos;
    EXPECT_EQ(1u, unknown) << "a tag that is neither parameter nor method is named once";

    // One of the three controls below has a pre-edit action, and that is enough to turn the flag
    // of the whole list to "1". The list above had none and answered "0".
    auto* withAction = model.GetParameters()->GetVirtualMemory(OnlineMemoryId)->GetPrimitiveParameter(141);
    withAction->SetPreEditAction(TestDescription::MethodThrows, model.GetOperations());
    const std::wstring flagged = service.GetViewData(
        2, L"<ListOfControls><Control tag='140'/><Control tag='141'/><Control tag='142'/></ListOfControls>");
    EXPECT_EQ(L"1", RootAttribute(flagged, L"preEditActionFlag"));
    EXPECT_EQ(3u, Children(flagged, L"tag").size());
    EXPECT_TRUE(TestDescription::TakeMethodRuns().empty()) << "view data runs no action";
}

TEST_F(ModelUI, AFailedRequestAnswersEmptyNotTheLastRequestsData)
{
    Start(path);
    IUIService& service = Service();
    // A good request goes first, so that data left over from it would show up in the answers of
    // the failing ones.
    EXPECT_EQ(1u, Children(service.GetViewData(2, L"<ListOfControls><Control tag='140'/></ListOfControls>"), L"tag").size());
    scope.fake.entries.clear();
    // "yes" cannot be read as the flag's value, so this request fails while a control is being
    // handled. The next one already fails at parsing, since its element is not closed. Each leaves
    // one error line, which makes the two counted below.
    EXPECT_EQ(L"<ViewData />",
              service.GetViewData(2, L"<ListOfControls><Control tag='140' showInstanceDatasetIcon='yes'/></ListOfControls>"));
    EXPECT_EQ(L"<ViewData />", service.GetViewData(2, L"<ListOfControls>"));
    size_t errors = 0;
    for (const auto& entry : scope.fake.entries) errors += entry.level == 1 && entry.context == L"Error in GetViewData()";
    EXPECT_EQ(2u, errors);
}

TEST_F(ModelUI, AViewAnswersItsOwnControlsOnly)
{
    Start(path);
    // A second service over the stores of the started model. It is needed because the layout-file
    // service answers no view layouts, while this one answers the layout set by the test.
    CRecordingUIService service(model.GetParameters(), nullptr, model.GetCommonServices(), nullptr, nullptr, &base,
                                model.GetOperations());
    // Parameter 142 occurs in the layout below only as the tag of a choice, so a run of this
    // action would prove that choices are mistaken for controls.
    auto* choiceParameter = model.GetParameters()->GetVirtualMemory(OnlineMemoryId)->GetPrimitiveParameter(142);
    choiceParameter->SetPreEditAction(TestDescription::MethodThrows, model.GetOperations());
    // View 7 has seven controls, among them an image with an empty tag, a caption without a tag
    // and a button with an unknown name. View 9 lies inside a tab container and must not be found.
    service.viewLayout =
        L"<UILayoutDescription><ApplicationArea><GenericView viewId='7'>"
        L"<FdtNumericControl tag='140' enabled='0'/><FdtNumericControl tag='141'/>"
        L"<FdtEnumTextControl tag='150'><ChoiceCollection><Choice caption='x' tag='142'/></ChoiceCollection>"
        L"</FdtEnumTextControl><FdtImageControl tag='' imagePath='x.bmp'/><FdtCaptionControl label='c'/>"
        L"<FdtButtonControl tag='throwing_method'/><FdtButtonControl tag='unknown_name'/></GenericView>"
        L"<TabbedContainer viewId='8'><GenericView viewId='9'><FdtNumericControl tag='140'/></GenericView>"
        L"</TabbedContainer></ApplicationArea></UILayoutDescription>";
    const std::wstring view = service.GetViewData(L"<UserInfo/>", L"KavorOffline.UICtrl", 2, 7);
    // Four of the seven controls are answered. The "0" of 140 comes from the layout, 141 and 150
    // have no such attribute there and get "1", and the method button gets no enabled attribute at
    // all.
    EXPECT_EQ((std::vector<std::wstring>{L"140:0", L"141:1", L"150:1", L"throwing_method:-"}), Children(view, L"enabled"));
    // The flag belongs to the answers for control lists; an answer for a view does not have it.
    EXPECT_EQ(L"", RootAttribute(view, L"preEditActionFlag"));
    EXPECT_EQ(std::vector<std::wstring>{L"<UserInfo/>|KavorOffline.UICtrl|2|7"}, service.asked);
    EXPECT_TRUE(Children(service.GetViewData(L"", L"KavorOffline.UICtrl", 2, 9), L"tag").empty())
        << "a view inside a tab container is no view of the application area";
    // A layout below another root (a layout file's, a method page's) is found as well.
    const std::wstring rootLayout = service.viewLayout;
    service.viewLayout = L"<Layouts><Group>" + rootLayout + L"</Group></Layouts>";
    EXPECT_EQ((std::vector<std::wstring>{L"140:0", L"141:1", L"150:1", L"throwing_method:-"}),
              Children(service.GetViewData(L"", L"KavorOffline.UICtrl", 2, 7), L"enabled"));
    service.viewLayout = rootLayout;

    // Here the layout is handed over by the caller instead of being asked from the service, and
    // view 7 is looked up in it.
    service.ExecutePreEditActions(2, service.viewLayout, 7);
    EXPECT_TRUE(TestDescription::TakeMethodRuns().empty()) << "a choice's tag is a value, not a parameter";
}

// ---- the service base over stores built here ----

enum Id : int32_t { Count = 10, Level = 11, Plain = 12, Refusing = 13, Invalid = 14, Failing = 15, Locked = 16,
                    Group = 17, Busy = 18 };

// A parameter whose write goes wrong in a chosen way: mode 0 refuses and leaves the error text
// untouched, mode 1 throws invalid_argument, mode 2 throws runtime_error. The service has a
// different answer for each.
class CRefusingParameter : public CUInt8Parameter {
public:
    CRefusingParameter(IVirtualMemory* store, int32_t id, int mode) : CUInt8Parameter(L"p", store, id), m_mode(mode) {}
    bool SetFromEngineeringValue(const std::wstring&, std::wstring&) override
    {
        if (m_mode == 1) throw std::invalid_argument("bad argument");
        if (m_mode == 2) throw std::runtime_error("failure");
        return false;
    }

private:
    int m_mode;
};

// Method runs by id: 0 succeeds, 1 answers false, 2 throws.
class CScriptedOperations : public IOperations {
public:
    // Looking up an id that is not in the map inserts it with 0, so a method succeeds unless the
    // test scripts something else.
    std::map<int32_t, int> script;
    std::vector<int32_t> calls;
    bool ExecuteMethod(int32_t id, const std::wstring&) override
    {
        // Recorded before the outcome is decided, so runs that fail or throw appear in the list as
        // well.
        calls.push_back(id);
        if (script[id] == 2) throw std::runtime_error("method failed");
        return script[id] == 0;
    }
    bool ExecuteMethodByName(const std::wstring&, const std::wstring&) override { return true; }
    bool CancelMethod() override { return false; }
    bool HasNoPendingAbort() override { return true; }
    bool SetMethodResponse(const std::wstring&) override { return false; }
    IMethod* GetMethod(int32_t) override { return nullptr; }
    // An unknown name throws, whereas the lookup by id above answers null. No name is known here,
    // so a tag that is not a number cannot resolve to a method.
    IMethod* GetMethodByName(const std::wstring& name) override
    {
        throw std::runtime_error("no id for name " + DmNarrow(name) + " found");
    }
    bool IsMethodRunning() override { return false; }
};

// A builder that can be told apart: its marker appears as the tag of each answer, and its
// destructor counts up the test's number, which makes the moment of its destruction visible.
class CCountingBuilder : public CParameterDescriptionBuilder {
public:
    CCountingBuilder(int* destroyed, std::wstring marker)
        : CParameterDescriptionBuilder(nullptr), m_destroyed(destroyed), m_marker(std::move(marker)) {}
    ~CCountingBuilder() override { ++*m_destroyed; }
    using CParameterDescriptionBuilder::GetParameterDescription;
    // Overriding this overload would hide the others of the same name; the using declaration above
    // keeps them callable.
    std::wstring GetParameterDescription(int32_t, bool) override { return L"<ControlData tag='" + m_marker + L"'/>"; }

private:
    int* m_destroyed;
    std::wstring m_marker;
};

// Two stores with the same parameters, online and offline, filled without a device model. Count
// holds 9 online and 7 offline, so an answer tells which store it came from.
struct ServiceStores : ::testing::Test {
    ServiceStores()
    {
        scope.fake.texts = {{L"busy", L"Busy!"}};
        parameters.AddVirtualMemory(&online, OnlineMemoryId);
        parameters.AddVirtualMemory(&offline, OfflineMemoryId);
        // The online store is the selected one at the start, so a request for the offline store
        // has to switch by itself to get the right value.
        parameters.SelectVirtualMemory(OnlineMemoryId);
        for (CVirtualMemory* store : {&online, &offline}) {
            CParameterFactory factory(store, &services);
            for (int32_t id : {Count, Level, Plain, Locked}) factory.CreateNumericParameter(id, L"n", EUInt8);
            // Gives the ids 13, 14 and 15, that is Refusing, Invalid and Failing, their modes 0, 1
            // and 2.
            for (int mode : {0, 1, 2})
                store->AddParameter(std::make_unique<CRefusingParameter>(store, Refusing + mode, mode), Refusing + mode);
            store->GetPrimitiveParameter(Locked)->SetHandling(HandlingRead);
            factory.CreateCollection(Group, L"group");
            // The length of 6 just holds the text "{busy}" written below.
            auto* busy = factory.CreateStringParameter(Busy, L"busy", EAscii, 6);
            busy->SetLabel(L"busy_label");
            std::wstring error;
            // The value looks like a text key on purpose, and a text for that key exists, so a
            // value translated by mistake would turn into "Busy!".
            busy->SetFromEngineeringValue(L"{busy}", error);
            store->GetPrimitiveParameter(Count)->SetFromEngineeringValue(store == &online ? L"9" : L"7", error);
            // Stamped with the current time, so that these values are not too old under the limit
            // of 10 seconds.
            for (int32_t id : {Count, Level, Plain}) store->GetPrimitiveParameter(id)->SetTimeStamp(std::time(nullptr));
        }
        // The label's text is itself a key in braces: busy_label leads to "{busy}", which must
        // then be translated to "Busy!".
        scope.fake.texts[L"busy_label"] = L"{busy}";
    }
    size_t Logged(const std::wstring& message)
    {
        size_t count = 0;
        for (const auto& entry : scope.fake.entries) count += entry.message == message;
        return count;
    }
    std::wstring ValueOf(const std::wstring& controlData)
    {
        IXMLDOMDocument2Ptr document = LoadUIText(controlData, false);
        return ToWString(CXMLUtilities::GetAttributeValue(document, L"/ControlData", L"value", false));
    }

    CTestApartment apartment;
    CScopedFoundation scope;
    // The stores receive a pointer to these services and the registry receives pointers to the
    // stores, so they are declared in this order and destroyed in the opposite one.
    CCommonServices services;
    CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
    CVirtualMemory offline{nullptr, &services, L"OfflineParameters", false};
    CParameters parameters;
    CScriptedOperations operations;
};

// The service is made once the stores are registered.
struct ServiceBase : ServiceStores {
    // As a member of the derived fixture it is also destroyed first, while the stores and
    // operations it points to still exist.
    CRecordingUIService service{&parameters, nullptr, &services, nullptr, nullptr, nullptr, &operations};
};

TEST_F(ServiceBase, WithoutRegistryEveryDataRequestAnswersEmptyAndLogsWhy)
{
    // Without a registry the service has no builders to answer with, so each data request must end
    // in its empty document and not in an exception.
    CRecordingUIService bare(nullptr, nullptr, &services, nullptr, nullptr, nullptr, nullptr);
    const std::wstring noView = L"Error in CUIServiceBase::GetViewData - there is no view builder available";
    const std::wstring noBuilder =
        L"Error in CUIServiceBase::GetParameterDescription - there is no parameter description builder available";
    const std::wstring noCustom = L"Error in CUIServiceBase::GetParameterDescription - there is no custom parameter "
                                  L"description builder available";
    EXPECT_EQ(L"<ViewData />", bare.GetViewData(1, L"<ListOfControls/>"));
    EXPECT_EQ(L"<ViewData />", bare.GetViewData(L"", L"KavorOffline.UICtrl", 1, 3));
    // The missing view builder is noticed before the layout is requested, so the overridden method
    // was not called.
    EXPECT_TRUE(bare.asked.empty());
    EXPECT_EQ(2u, Logged(noView));
    EXPECT_EQ(L"<ControlData />", bare.GetParameterDescription(1, Count));
    // Starts at a value that is no answer of the service, so that the 5 written for a failed
    // request is visible.
    int32_t type = -1;
    EXPECT_EQ(L"<ControlData />", bare.GetParameterDescription(1, Count, &type));
    EXPECT_EQ(5, type);
    EXPECT_EQ(2u, Logged(noBuilder));
    EXPECT_EQ(1u, Logged(noCustom));
    // This uses the complete service, so the null pointer for the type is the only reason left for
    // the empty answer.
    EXPECT_EQ(L"<ControlData />", service.GetParameterDescription(1, Count, nullptr));
    EXPECT_EQ(1u, Logged(L"Error in CUIServiceBase::GetParameterDescription - the pointer for ParameterType is NULL"));
    EXPECT_EQ(L"##UISERVICE_UNKNOWN_ERROR", bare.SetEngineeringValue(1, Count, L"1"));
}

TEST_F(ServiceBase, EachRequestIsAnsweredFromTheStoreOfItsMemoryId)
{
    EXPECT_EQ(L"7", ValueOf(service.GetParameterDescription(1, Count)));
    EXPECT_EQ(L"9", ValueOf(service.GetParameterDescription(2, Count)));
    int32_t type = -1;
    EXPECT_EQ(L"7", ValueOf(service.GetParameterDescription(1, Count, &type)));
    EXPECT_EQ(0, type);
    // The id is in no store. The type still holds 0 from the request before, so the check also
    // shows that a failure overwrites it with 5.
    EXPECT_EQ(L"<ControlData />", service.GetParameterDescription(2, 4711, &type));
    EXPECT_EQ(5, type);
    // An unknown parameter gives an empty answer, but an unknown store is thrown to the caller, by
    // both kinds of request.
    EXPECT_THROW(service.GetParameterDescription(3, Count), std::exception);
    EXPECT_THROW(service.GetViewData(3, L"<ListOfControls/>"), std::exception);
    // The service lock is free again: another thread's request is answered.
    std::wstring fromWorker;
    // If one of the exceptions above had left the lock taken, this request would wait forever and
    // the join would not return. The thread needs an apartment of its own because COM is
    // initialized per thread.
    std::thread worker([&] {
        CTestApartment workerApartment;
        fromWorker = service.GetParameterDescription(2, Count);
    });
    worker.join();
    EXPECT_EQ(L"9", ValueOf(fromWorker));
}

TEST_F(ServiceBase, TheValueAgeLimitReachesOnlyTheStandardBuilder)
{
    service.SetMaxValueAge(240);
    // The new limit shows at the standard builder, while the data-set builder keeps its 10.
    EXPECT_EQ(240u, dynamic_cast<CParameterDescriptionBuilder*>(service.GetStandardBuilder())->GetMaxValueAge());
    EXPECT_EQ(10u, dynamic_cast<CParameterDescriptionBuilder*>(service.GetDataSetBuilder())->GetMaxValueAge());
}

TEST_F(ServiceBase, AReplacedBuilderIsUsedEverywhereAndTheOldOneDestroyed)
{
    int destroyed = 0;
    // The service owns the builder it is given, so installing the second one must destroy the
    // first. That makes the count 1.
    service.SetParameterDescriptionBuilder(new CCountingBuilder(&destroyed, L"first"));
    service.SetParameterDescriptionBuilder(new CCountingBuilder(&destroyed, L"second"));
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(L"<ControlData tag='second'/>", service.GetParameterDescription(1, Count));
    int32_t type = -1;
    EXPECT_EQ(L"<ControlData tag='second'/>", service.GetParameterDescription(1, Count, &type));
    // View data uses the replaced builder too: the control asked for tag 10, but the answer has
    // the marker as its tag and no value.
    EXPECT_EQ(std::vector<std::wstring>{L"second:-"},
              Children(service.GetViewData(2, L"<ListOfControls><Control tag='10'/></ListOfControls>"), L"value"));
    // The builder the service holds, given again, stays its builder.
    service.SetParameterDescriptionBuilder(service.GetStandardBuilder());
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(L"<ControlData tag='second'/>", service.GetParameterDescription(1, Count));
    scope.fake.entries.clear();
    service.SetParameterDescriptionBuilder(nullptr);
    // The refusal of null leaves exactly one log line.
    EXPECT_EQ(1u, scope.fake.entries.size());
    EXPECT_EQ(L"<ControlData tag='second'/>", service.GetParameterDescription(1, Count)) << "null changes nothing";

    CRecordingUIService bare(nullptr, nullptr, &services, nullptr, nullptr, nullptr, nullptr);
    bare.SetParameterDescriptionBuilder(new CCountingBuilder(&destroyed, L"unused"));
    // The two are "first" and "unused"; "second" is still in use by the other service. Ownership
    // passes with the call even when the builder is not kept.
    EXPECT_EQ(2, destroyed) << "a builder the service cannot use is destroyed";
}

TEST_F(ServiceBase, ViewDataTranslatesOnlyLabelsTooltipsAndCaptions)
{
    // Tag 18 is the string parameter whose value and label both lead to the key "{busy}", so one
    // control shows both treatments.
    const std::wstring answer = service.GetViewData(1, L"<ListOfControls><Control tag='18'/></ListOfControls>");
    EXPECT_EQ(std::vector<std::wstring>{L"18:{busy}"}, Children(answer, L"value")) << "a value is shown as typed";
    EXPECT_EQ(std::vector<std::wstring>{L"18:Busy!"}, Children(answer, L"label"));
}

TEST_F(ServiceBase, ValueWritesAnswerTheUsersMessage)
{
    struct Row {
        const char* what;
        int32_t memoryId, id;
        // The expected text is only the beginning of the answer, which may go on after it.
        std::wstring value, expected;
        bool logsParameterId;
    };
    // The value 300 is beyond the 255 of an eight-bit number. Memory id 9 and parameter id 4711 do
    // not exist, and the ids Refusing, Invalid and Failing give the three kinds of failed write.
    const Row rows[] = {
        {"accepted", 1, Count, L"5", L"", false},
        {"refused with a message", 1, Count, L"300", L"##EDMERROR_ENGINEERING_VALUE_OUT_OF_RANGE", false},
        {"refused without a message", 1, Refusing, L"1", L"##UISERVICE_UNKNOWN_FAIL", false},
        {"unknown id", 1, 4711, L"1", L"##UISERVICE_NONEXISTENT_PARAM", true},
        {"unknown memory id", 9, Count, L"1", L"##UISERVICE_UNKNOWN_ERROR", false},
        {"invalid argument", 1, Invalid, L"1", L"##UISERVICE_NONEXISTENT_VIEW", false},
        {"other exception", 1, Failing, L"1", L"##UISERVICE_UNKNOWN_ERROR", false},
        {"collection", 1, Group, L"1", L"##UISERVICE_UNKNOWN_ERROR", false},
        {"read-only", 1, Locked, L"5", L"##UISERVICE_PARAM_READ_ONLY", true},
    };
    for (const Row& row : rows) {
        scope.fake.entries.clear();
        const std::wstring answer = service.SetEngineeringValue(row.memoryId, row.id, row.value);
        EXPECT_EQ(row.expected, answer.substr(0, row.expected.size())) << row.what;
        // An empty expected text would match the beginning of any answer, since a prefix of length
        // 0 is compared. This line makes sure that an accepted write really answers nothing.
        EXPECT_EQ(row.expected.empty(), answer.empty()) << row.what;
        bool logged = false;
        for (const auto& entry : scope.fake.entries)
            logged = logged || entry.details == L"ParameterID: " + std::to_wstring(row.id);
        EXPECT_EQ(row.logsParameterId, logged) << row.what;
        std::atomic<bool> free{false};
        // The lock is tried from another thread, because a re-entrant lock could be taken again on
        // this one even if the write had kept it. A lock still held would keep the join from
        // returning.
        std::thread other([&] {
            CAutoLock lock(parameters.GetLock());
            free = true;
        });
        other.join();
        EXPECT_TRUE(free) << row.what;
    }
    // The 5 comes from the first row; the refused 300 of the second row did not replace it.
    EXPECT_EQ(L"5", EngineeringText(offline.GetPrimitiveParameter(Count)));
    EXPECT_EQ(L"0", EngineeringText(offline.GetPrimitiveParameter(Locked))) << "a read-only value is not written";
}

TEST_F(ServiceBase, PreEditActionsRunPerListedParameterAndAFailureStopsNothing)
{
    // The method ids are 100 plus the parameter id, so the calls read 110 for Count, 111 for Level
    // and 112 for Plain.
    for (int32_t id : {Count, Level, Plain}) online.GetPrimitiveParameter(id)->SetPreEditAction(100 + id, &operations);
    // The method of Level throws in the middle of the list, so the 112 after it proves that the
    // rest still runs.
    operations.script[100 + Level] = 2;
    // The name, the empty tag, the missing tag and the collection 17 have no action to run and
    // must be passed over without ending the loop.
    service.ExecutePreEditActions(2, L"<ListOfControls><Control tag='10'/><Control tag='name'/><Control tag=''/>"
                                     L"<Control/><Control tag='11'/><Control tag='12'/><Control tag='17'/>"
                                     L"</ListOfControls>");
    EXPECT_EQ((std::vector<int32_t>{110, 111, 112}), operations.calls);

    operations.calls.clear();
    const std::wstring layout =
        L"<UILayoutDescription><ApplicationArea><GenericView viewId='7'><FdtNumericControl tag='10'/>"
        L"<FdtEnumTextControl tag='11'><ChoiceCollection><Choice caption='c' tag='12'/></ChoiceCollection>"
        L"</FdtEnumTextControl><FdtButtonControl tag='a_method'/><FdtImageControl tag=''/></GenericView>"
        L"<TabbedContainer viewId='8'><GenericView viewId='9'><FdtNumericControl tag='12'/></GenericView>"
        L"</TabbedContainer></ApplicationArea></UILayoutDescription>";
    service.ExecutePreEditActions(2, layout, 7);
    // Parameter 12 appears as a choice in view 7 and as a control in view 9, so a 112 here would
    // mean that either was wrongly included.
    EXPECT_EQ((std::vector<int32_t>{110, 111}), operations.calls) << "only the view's own controls";
    operations.calls.clear();
    service.ExecutePreEditActions(2, L"<MethodPage>" + layout + L"</MethodPage>", 7);
    EXPECT_EQ((std::vector<int32_t>{110, 111}), operations.calls) << "a layout inside a method page";
    operations.calls.clear();
    service.ExecutePreEditActions(2, layout, 9);
    EXPECT_TRUE(operations.calls.empty()) << "a view of a tab container is not found";

    scope.fake.entries.clear();
    // Store 5 is not registered. For pre-edit actions this is caught and logged, for a list as
    // well as for a layout, hence the two errors counted below.
    service.ExecutePreEditActions(5, L"<ListOfControls><Control tag='10'/></ListOfControls>");
    service.ExecutePreEditActions(5, layout, 7);
    EXPECT_TRUE(operations.calls.empty());
    size_t errors = 0;
    for (const auto& entry : scope.fake.entries)
        errors += entry.level == 1 && entry.context == L"Error in ExecutePreEditActions()";
    EXPECT_EQ(2u, errors);
}

TEST_F(ServiceBase, SingleActionsAnswerWhetherTheyRan)
{
    // Three bindings with three outcomes: method 1 succeeds, method 2 throws and method 3 answers
    // false. The throw and the false both have to come out as 0.
    online.GetPrimitiveParameter(Count)->AddPostEditAction(1, &operations);
    online.GetPrimitiveParameter(Level)->AddPostEditAction(2, &operations);
    operations.script[2] = 2;
    online.GetPrimitiveParameter(Plain)->SetPreEditAction(3, &operations);
    operations.script[3] = 1;
    EXPECT_EQ(1, service.ExecutePostEditActions(2, Count));
    EXPECT_EQ(0, service.ExecutePostEditActions(2, Level));
    EXPECT_EQ(1, service.ExecutePostEditActions(2, Plain)) << "none bound";
    EXPECT_EQ(0, service.ExecutePostEditActions(2, Group)) << "not primitive";
    EXPECT_EQ(0, service.ExecutePreEditAction(2, Plain));
    // Count has a post-edit action but no pre-edit action, and having nothing to run counts as
    // success, while an unknown id answers 0.
    EXPECT_EQ(1, service.ExecutePreEditAction(2, Count));
    EXPECT_EQ(0, service.ExecutePreEditAction(2, 4711));
    // Seven requests, but three method runs: the other four had nothing bound or no suitable
    // parameter.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), operations.calls);
    // Unlike the pre-edit actions for a list or a view, this request passes an unknown store on to
    // the caller.
    EXPECT_THROW(service.ExecutePostEditActions(6, Count), std::exception);
}

// Control requests on the test's thread and printing's requests on a worker answer as they do alone, while the
// test's thread switches the value age limit. The online value is older than either limit, so its answer is the
// same under both however long the test runs (a value stamped when the test began would turn unavailable under
// the 10 s limit on a slow machine).
TEST_F(ServiceBase, RequestsFromTwoThreadsAnswerAsAlone)
{
    online.GetPrimitiveParameter(Count)->SetTimeStamp(std::time(nullptr) - 1000);
    const std::wstring list = L"<ListOfControls><Control tag='10'/><Control tag='18'/></ListOfControls>";
    // Both expected answers are taken before the worker starts, so they come from undisturbed
    // requests. The two threads then use different stores, and an answer from the wrong one would
    // show 9 in place of 7 or the reverse.
    const std::wstring offlineAlone = service.GetViewData(1, list);
    const std::wstring onlineAlone = service.GetParameterDescription(2, Count);
    // Atomic because the worker writes it; the other counter is touched by the test's thread
    // alone.
    std::atomic<int> workerMismatches{0};
    std::thread worker([&] {
        CTestApartment workerApartment;
        for (int i = 0; i < 40; ++i)
            if (service.GetViewData(1, list) != offlineAlone) ++workerMismatches;
    });
    int mismatches = 0;
    for (int i = 0; i < 40; ++i) {
        if (service.GetParameterDescription(2, Count) != onlineAlone) ++mismatches;
        // Even rounds set 240 and odd rounds 10, so the limit changes in each round while the
        // worker is asking.
        service.SetMaxValueAge(i % 2 ? 10 : 240);
    }
    // Must come before the checks: the worker uses the local texts and its counter by reference,
    // and its count is final only once it has ended.
    worker.join();
    EXPECT_EQ(0, mismatches);
    EXPECT_EQ(0, workerMismatches.load());
}

} // namespace
