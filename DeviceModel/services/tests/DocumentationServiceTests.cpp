// The documentation service: registered texts, section documentations and layout documentations written by the
// DTM's documentation document (layouts from a fake UI service), compared structurally; online printing; the
// escaping of the function-call answer.
#include "ModelTestSupport.h"
#include "PersistenceFakes.h"

#include "DeviceModel/services/DocumentationDocument.h"
#include "DeviceModel/services/DocumentationService.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/services/ExportService.h"
#include "DeviceModel/parameters/NumericParameter.h"

#include "dtm/functions/FunctionManager.h"
#include "foundation/Conversions.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <mutex>

namespace {

// Default namespace of each document that Expected builds; kFdtNs below is bound to the fdt prefix
// there, so attributes written as fdt:name or fdt:display resolve to it.
const wchar_t kDoc[] = L"x-schema:DTMDocumentationSchema.xml";
const wchar_t kFdtNs[] = L"x-schema:FDTDataTypesSchema.xml";

// Same uses this for the service's text and Expected for the reference text, so both sides of a
// comparison are loaded with the same namespace manager.
IXMLDOMDocument2Ptr Parse(const std::wstring& text)
{
    return GetXMLLoader()->LoadFromString(_bstr_t(text.c_str()), false, GetFdtCommonNamespaceManager());
}

// The UI service's layouts: one navigation description and one view text per view id.
class CFakeUIService : public IUIService {
public:
    // Returns one layout for all callers and notes who asked as "progId/memoryId", for example
    // "KavorOffline.UICtrl/1". The tests read that list to check which control and which parameter
    // store the service chose.
    std::wstring GetLayoutDescription(const std::wstring&, const std::wstring& progId, int32_t memoryId) override
    {
        asked.push_back(progId + L"/" + std::to_wstring(memoryId));
        return layout;
    }
    std::wstring GetViewLayoutDescription(const std::wstring&, const std::wstring&, int32_t, int32_t viewId) override
    {
        // The map is keyed by unsigned ids, hence the cast. A view id that a test did not set up
        // yields an empty layout instead of a failure, so a missing view shows up as missing
        // variables.
        auto found = views.find(static_cast<uint32_t>(viewId));
        return found == views.end() ? L"<UILayoutDescription/>" : found->second;
    }
    std::wstring GetViewData(int32_t, const std::wstring&) override { return L"<ViewData />"; }
    std::wstring GetViewData(const std::wstring&, const std::wstring&, int32_t, int32_t) override
    {
        return L"<ViewData />";
    }
    std::wstring GetParameterDescription(int32_t, int32_t, int32_t*) override { return L"<ControlData />"; }
    std::wstring GetParameterDescription(int32_t, int32_t) override { return L"<ControlData />"; }
    std::wstring SetEngineeringValue(int32_t, int32_t, const std::wstring&) override { return L""; }
    void SetParameterDescriptionBuilder(IParameterDescriptionBuilder*) override {}
    void ExecutePreEditActions(int32_t, const std::wstring&, int32_t) override {}
    void ExecutePreEditActions(int32_t, const std::wstring&) override {}
    int32_t ExecutePostEditActions(int32_t, int32_t) override { return 1; }
    void SetBrandingManager(CBrandingManager*) override {}
    void SetMaxValueAge(int32_t) override {}
    std::wstring layout;
    std::map<uint32_t, std::wstring> views;
    std::vector<std::wstring> asked;
};

// Only what the documentation asks of the function manager.
class CFakeFunctions : public CFunctionManager {
public:
    void Initialize(IDTMStatus*, IDTMNotification*, CUIManager*, IDTMBaseCallback*) override {}
    _bstr_t FindActiveXClassId(const _bstr_t&) override { return L""; }
    _bstr_t FindActiveXProgId(const _bstr_t& call) override
    {
        // The literal has to match the text built by GetFunctionCall below character for
        // character. Function 2 is then the offline control and any other call the online one,
        // whatever context the documentation was registered with.
        return ToWString(call) == L"<call id='2'/>" ? L"KavorOffline.UICtrl" : L"KavorOnline.UICtrl";
    }
    void ExecuteFunction(const _bstr_t&, const _bstr_t&) override {}
    std::int32_t GetOperationPhase(const _bstr_t&) override { return 0; }
    void UpdateFunctions(std::int32_t) override {}
    void RegisterFunction(IFunction*) override {}
    _bstr_t GetXML(const _bstr_t&) override { return L""; }
    void LoadTemplate(const _bstr_t&) override {}
    void LoadTemplateFromFile(const _bstr_t&) override {}
    IXMLDOMDocument2Ptr GetDocument() override { return nullptr; }
    void CheckFunctionAvailable(std::int32_t id, bool printing) override
    {
        // Passes only for function 2 with printing set; any other combination throws, which is how
        // the printing test gets a function that cannot be printed.
        if (id != 2 || !printing) throw CBaseException(KAVOR_LOCATION(L"CFakeFunctions"), 530, L"not printable");
    }
    _bstr_t GetFunctionCall(std::int32_t id, bool, std::int32_t, std::int32_t) override
    {
        return _bstr_t((L"<call id='" + std::to_wstring(id) + L"'/>").c_str());
    }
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

// Records reads; reads of the listed ids fail.
class CFakeReads : public ICommunication {
public:
    void ReadParameter(int32_t id) override
    {
        // The id is recorded before the failure is thrown, so a failing read still appears in the
        // list. With failing = {3}, reading 1 and then 3 leaves {1, 3}.
        read.push_back(id);
        if (failing.count(id)) throw CBaseException(KAVOR_LOCATION(L"CFakeReads"), 568);
    }
    void WriteParameter(int32_t, bool) override {}
    void HandleCommunicationRequest(CCommunicationRequest*) override {}
    ICommunicationOptimizer* GetCommunicationOptimizer() override { return nullptr; }
    void SetCommunicationOptimizer(ICommunicationOptimizer*) override {}
    void SetBaseLibraryInterfaces(CBaseLibraryInterfaces*) override {}
    std::vector<int32_t> read;
    std::set<int32_t> failing;
};

// Keeps print requests and error texts for the tests to inspect. The errors list is inherited from
// the base class; nothing here clears it, so a test sees all errors since its fixture was built.
class CRecordingNotification : public TestDescription::CTestNotification {
public:
    void SignalProgress(_bstr_t, std::int32_t, bool) override {}
    void SignalPrint(std::int32_t id, bool) override { printed.push_back(id); }
    void SignalError(_bstr_t text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        errors.push_back(ToWString(text));
    }
    std::vector<int32_t> printed;
    std::mutex lock;
};

// Hands out pointers to its own members, so it must outlive everything that was given them; the
// fixture declares it before the device type and the service for that reason.
class CDocumentationBase : public TestDescription::CTestDTMBase {
public:
    IDTMNotification* GetNotification() override { return &recorded; }
    IDTMStatus* GetDTMStatus() override { return &status; }
    CRecordingNotification recorded;
    fakes::FakeStatus status;
};

// The numeric values matter as well as the names: the layout tests write them as literal control
// tags, so "1,x,5,7,3" means Gas, a non-number, Hidden, Group and Flags. Renumbering the enum
// means changing those strings too.
enum Id : int32_t { Gas = 1, Limit = 2, Flags = 3, Mode = 4, Hidden = 5, Plain = 6, Group = 7, Text = 8 };

// Sets up two stores with the same parameters and a service wired to the fakes above. Tests
// register a documentation, ask the service for its text and compare that with a document put
// together by Expected, Variable and GasRanges.
struct Documentation : ::testing::Test {
    Documentation()
    {
        parameters.AddVirtualMemory(&online, OnlineMemoryId);
        parameters.AddVirtualMemory(&offline, OfflineMemoryId);
        // The online store is the selected one, yet the section tests expect offline values. A
        // service that simply used the selected store would fail them.
        parameters.SelectVirtualMemory(OnlineMemoryId);
        for (CVirtualMemory* store : {&online, &offline}) {
            CParameterFactory factory(store, store == &online ? &services : nullptr);
            auto* gas = dynamic_cast<CNumericParameter*>(factory.CreateNumericParameter(Gas, L"gas", EFloat));
            gas->SetLabel(L"gas_label");
            gas->SetConstantUnit(L"ppm");
            // Two ranges with a gap between them make the order in which ranges are written
            // visible; GasRanges expects 200 to 300 before 0 to 100.
            gas->AddRange(0, 100);
            gas->AddRange(200, 300);
            std::wstring error;
            // The only value that differs between the stores: 12.5 online and 7.5 offline. It is
            // what tells a test which store was documented.
            gas->SetFromEngineeringValue(store == &online ? L"12.5" : L"7.5", error);
            auto* limit = dynamic_cast<CNumericParameter*>(factory.CreateNumericParameter(Limit, L"limit", EUInt8));
            limit->SetLabel(L"limit_label");
            limit->AddRange(0, 255); // its type's own range: no ranges
            auto* flags = dynamic_cast<CBitEnum8Parameter*>(factory.CreateBitEnumParameter(Flags, L"flags", EBitEnum8));
            flags->SetLabel(L"flags_label");
            for (uint32_t bit : {1u, 2u, 4u}) flags->AddBitValue(bit, L"BIT" + std::to_wstring(bit), L"");
            // 5 is 1 + 4, so bits 1 and 4 are set and bit 2 is clear. With the texts registered
            // below, this displays as "One | Four".
            flags->GetValueWrapper()->SetUInt8(5, CValueWrapper::WholeValue);
            auto* mode = dynamic_cast<CEnum8Parameter*>(factory.CreateEnumParameter(Mode, L"mode", EEnum8));
            mode->SetLabel(L"mode_label");
            // No value is set for this parameter; the tests expect it to show the entry for 0.
            mode->AddEnumValue(0, L"MODE_OFF", L"");
            auto* hidden = factory.CreateNumericParameter(Hidden, L"hidden", EUInt8);
            // An invisible parameter must leave no variable in either section or layout
            // documentations, even when it is listed there.
            hidden->SetVisible(false);
            auto* plain = dynamic_cast<CNumericParameter*>(factory.CreateNumericParameter(Plain, L"plain", EUInt16));
            plain->SetLabel(L"plain_label");
            plain->AddRange(-CNumericParameter::MaxDouble, CNumericParameter::MaxDouble); // unset on both sides
            // A collection rather than a single value; the tests list its id and expect no
            // variable for it.
            factory.CreateCollection(Group, L"group");
            auto* text = factory.CreateStringParameter(Text, L"text", EAscii, 6);
            text->SetLabel(L"text_label");
            // The last character lies outside ASCII, so the layout test also checks that such text
            // reaches the document unchanged.
            text->SetFromEngineeringValue(L"caf\x00E9", error);
        }
        // Only these keys have a text. Labels without one are expected in the documents as the key
        // with "##" in front, such as "##mode_label", so adding a text here changes the expected
        // strings of several tests.
        scope.fake.texts[L"gas_label"] = L"Gas";
        scope.fake.texts[L"ppm"] = L"ppm";
        scope.fake.texts[L"BIT1"] = L"One";
        scope.fake.texts[L"BIT4"] = L"Four";
        service.SetUIService(&ui);
        // A starting state for all tests; the online printing test replaces it, because reading
        // from the device depends on it.
        base.status.machine.SetState(DtmState::CommunicationSet, true, _bstr_t(L""));
    }
    // Builds the full reference document around the given lists. The root list carries a name only
    // when a documentation has a single section; with several sections or a layout the tests pass
    // an empty name and nest named lists instead.
    IXMLDOMDocument2Ptr Expected(const std::wstring& title, const std::wstring& rootName, const std::wstring& lists)
    {
        return Parse(std::wstring(L"<FDT xmlns='") + kDoc + L"' xmlns:fdt='" + kFdtNs + L"' title='" + title +
                     L"'><fdt:VersionInformation name='Kavor' vendor='Orvane' version='1.0.0' date='2013-01-01'/>"
                     L"<DocumentVariables fdt:name='" + rootName + L"'>" + lists + L"</DocumentVariables></FDT>");
    }
    static std::wstring Variable(const std::wstring& name, const std::wstring& display, const std::wstring& inner = L"")
    {
        return L"<DocumentVariable fdt:name='" + name + L"' fdt:display='" + display + L"'>" + inner +
               L"</DocumentVariable>";
    }
    // The inner part of the Gas variable: its unit, then its ranges. Limit texts come from the
    // same helpers for the parameter in the given store, so the expectation does not fix a number
    // format.
    std::wstring GasRanges(CVirtualMemory& store)
    {
        auto& gas = *dynamic_cast<CNumericParameter*>(store.GetPrimitiveParameter(Gas));
        auto range = [&](double lower, double upper) {
            return L"<fdt:Ranges><fdt:Range><fdt:LowerRange><fdt:NumberData number='" + NumericLowerLimitText(gas, lower) +
                   L"'/></fdt:LowerRange><fdt:UpperRange><fdt:NumberData number='" + NumericUpperLimitText(gas, upper) +
                   L"'/></fdt:UpperRange></fdt:Range></fdt:Ranges>";
        };
        // A later range is placed directly after the unit, before earlier ones.
        return L"<fdt:Unit><fdt:EnumeratorVariable><fdt:Variable><fdt:EnumeratorEntry index='1' name='ppm'/>"
               L"</fdt:Variable></fdt:EnumeratorVariable></fdt:Unit>" + range(200, 300) + range(0, 100);
    }
    // Takes the display text from the parameter itself, so tests compare with the current value of
    // the chosen store instead of a hard-coded format.
    std::wstring Shown(CVirtualMemory& store, int32_t id) { return EngineeringText(store.GetPrimitiveParameter(id)); }
    // Builds a view with one static text control per comma-separated tag, in the given order. The
    // tags are not checked, so a test can put in one that is not a number.
    static std::wstring View(uint32_t id, const std::wstring& tags)
    {
        std::wstring controls;
        size_t start = 0;
        while (start <= tags.size()) {
            // When no comma is left, find returns npos and the minimum becomes the text's length.
            // For "2,8" the pieces are 0 to 1 and 2 to 3; start then becomes 4, past the size of
            // 3, and the loop ends. An empty string still gives one control with an empty tag.
            const size_t end = std::min(tags.find(L',', start), tags.size());
            controls += L"<FdtStaticTextControl tag='" + tags.substr(start, end - start) + L"'/>";
            start = end + 1;
        }
        return L"<UILayoutDescription><ApplicationArea><GenericView viewId='" + std::to_wstring(id) + L"'>" + controls +
               L"</GenericView></ApplicationArea></UILayoutDescription>";
    }
    bool Same(const std::wstring& document, IXMLDOMDocument2Ptr expected)
    {
        // An empty answer means the service produced nothing; it counts as a mismatch and is not
        // passed to the parser.
        if (document.empty()) return false;
        CXMLComparer comparer;
        const bool same = comparer.IsEqual(Parse(document), expected);
        // The caller's EXPECT_TRUE would only say "false", so the actual document is added to the
        // failure output.
        if (!same) ADD_FAILURE() << DmNarrow(document);
        return same;
    }

    // Members are built in the order declared and destroyed in reverse. The apartment and the
    // foundation scope therefore surround everything else, and the service, which takes the
    // addresses of the others, must stay last.
    CTestApartment apartment;
    CScopedFoundation scope;
    CCommonServices services;
    CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
    CVirtualMemory offline{nullptr, &services, L"OfflineParameters", false};
    CParameters parameters;
    CDocumentationBase base;
    CDeviceType deviceType{_bstr_t(fakes::DeviceTypeXml().c_str()), &base.status};
    CFakeFunctions functions;
    CFakeReads reads;
    CFakeUIService ui;
    CDocumentationService service{&services, &parameters, &base, &deviceType, &functions, &reads,
                                  MakeDocumentationDocumentFactory()};
};

TEST_F(Documentation, TextsAreRegisteredOnceWinOverDocumentationsAndMustLoad)
{
    // A function with nothing registered gives an empty text and is not treated as an error.
    EXPECT_EQ(L"", service.GetDocumentation(9, false));
    EXPECT_TRUE(base.recorded.errors.empty());
    EXPECT_TRUE(service.RegisterFunctionDocumentation(9, L"T", L"s"));
    EXPECT_FALSE(service.RegisterFunctionDocumentation(9, L"T2", L"s2"));
    EXPECT_TRUE(service.RegisterDocumentationText(9, L"<FDT a='1'/>"));
    EXPECT_FALSE(service.RegisterDocumentationText(9, L"<FDT a='2'/>"));
    // Function 9 now has both a function documentation and a text. The text is returned as
    // registered, and the refused second registration has not replaced it.
    EXPECT_EQ(L"<FDT a='1'/>", service.GetDocumentation(9, false));
    EXPECT_FALSE(service.RegisterDocumentationText(8, L"<FDT")) << "a text that does not load is refused";
    EXPECT_TRUE(scope.fake.Logged(L"Failed to validate user documentation XML"));
    EXPECT_EQ(L"", service.GetDocumentation(8, false));
    EXPECT_TRUE(service.UnregisterDocumentationText(9));
    EXPECT_FALSE(service.UnregisterDocumentationText(9));
    // Unregistering frees the id, so a new text is accepted where a second one was refused before.
    EXPECT_TRUE(service.RegisterDocumentationText(9, L"<FDT a='3'/>"));
}

TEST_F(Documentation, SectionDocumentations)
{
    // One named section: its name on the root list, its variables directly in it (repetitions kept).
    service.RegisterFunctionDocumentation(20, L"", L"Main");
    // Six entries give three variables: Hidden is invisible, Group is a collection and 99 does not
    // exist, and all three are passed over without failing the build. Gas is listed twice and
    // appears twice.
    for (int32_t id : std::initializer_list<int32_t>{Gas, Hidden, Group, 99, Mode, Gas}) service.AddSectionEntry(id, 20, 0);
    // The documentation was registered with an empty title, so the expected title falls back to
    // the device's name and version, "Kavor 1.0.0".
    EXPECT_TRUE(Same(service.GetDocumentation(20, false),
                     Expected(L"Kavor 1.0.0", L"Main",
                              Variable(L"Gas", Shown(offline, Gas), GasRanges(offline)) +
                                  Variable(L"##mode_label", L"##MODE_OFF") +
                                  Variable(L"Gas", Shown(offline, Gas), GasRanges(offline)))));

    // Several sections: one list each, the unnamed section 0 called "General" from then on.
    service.RegisterFunctionDocumentation(21, L"Sections", L"");
    // A section id can be used once per function, so the second 5 is refused even with another
    // name. Function 77 has no documentation and cannot take a section either.
    EXPECT_TRUE(service.AddSection(5, L"Limits", 21));
    EXPECT_FALSE(service.AddSection(5, L"Again", 21));
    EXPECT_FALSE(service.AddSection(6, L"x", 77));
    service.AddSectionEntry(Limit, 21, 5);
    service.AddSectionEntry(Plain, 21, 5);
    // Added last but expected first: section 0 comes before section 5 in the document, whatever
    // the order of the calls.
    service.AddSectionEntry(Flags, 21, 0);
    const std::wstring limit = Shown(offline, Limit), plain = Shown(offline, Plain);
    // Building twice checks that a build leaves the registered sections usable: the second
    // document must equal the first, including the name given to section 0.
    for (int round = 0; round < 2; ++round)
        EXPECT_TRUE(Same(service.GetDocumentation(21, false),
                         Expected(L"Sections", L"",
                                  L"<DocumentVariables fdt:name='General'>" + Variable(L"##flags_label", L"One | Four") +
                                      L"</DocumentVariables><DocumentVariables fdt:name='Limits'>" +
                                      Variable(L"##limit_label", limit) + Variable(L"##plain_label", plain) +
                                      L"</DocumentVariables>")));

    EXPECT_TRUE(service.RemoveSectionEntry(Plain, 21, 5));
    EXPECT_FALSE(service.RemoveSectionEntry(Plain, 21, 9));
    EXPECT_TRUE(service.SetDefaultSectionName(L"First", 21));
    // With section 0 gone there is no default section left to rename, so the next call returns
    // false. Only "Limits" remains, so the document returns to the single-section form with that
    // name on the root list.
    EXPECT_TRUE(service.RemoveSection(0, 21));
    EXPECT_FALSE(service.SetDefaultSectionName(L"x", 21));
    EXPECT_TRUE(Same(service.GetDocumentation(21, false),
                     Expected(L"Sections", L"Limits", Variable(L"##limit_label", limit))));
}

TEST_F(Documentation, LayoutDocumentationWalksTheNavigationTree)
{
    // Function 2 is the id the fake maps to the offline control, and context 1 selects the offline
    // store. The third argument becomes the document title; the fourth does not appear in the
    // expected document.
    service.RegisterFunctionDocumentationWithContext(2, 1, L"Offline UI", L"offline section");
    // Covers three cases: an entry nested in another, an entry without a label, whose list gets an
    // empty name, and view 12, which is contained in this description and not set in ui.views.
    ui.layout = L"<UILayoutDescription><NavigationArea>"
                L"<Entry label='Device' assignedApplicationViewId='10'><Entry label='Inner' assignedApplicationViewId='11'/></Entry>"
                L"<Entry assignedApplicationViewId='12'/>"
                L"</NavigationArea><ApplicationArea><GenericView viewId='12'><FdtStaticTextControl tag='6'/></GenericView>"
                L"</ApplicationArea></UILayoutDescription>";
    // Only tags 1 and 3 give variables. "x" is not a number, 5 is invisible and 7 is a collection;
    // each is skipped without stopping the walk.
    ui.views[10] = View(10, L"1,x,5,7,3");
    ui.views[11] = View(11, L"2,8");
    const std::wstring text = service.GetDocumentation(2, true);
    // A nested entry's list comes before the variables of the entry's own view, so "Inner"
    // precedes Gas and the flags inside "Device".
    EXPECT_TRUE(Same(text, Expected(L"Offline UI", L"",
                                    L"<DocumentVariables fdt:name='Device'><DocumentVariables fdt:name='Inner'>" +
                                        Variable(L"##limit_label", Shown(offline, Limit)) +
                                        Variable(L"##text_label", L"caf\x00E9") + L"</DocumentVariables>" +
                                        Variable(L"Gas", Shown(offline, Gas), GasRanges(offline)) +
                                        Variable(L"##flags_label", L"One | Four") +
                                        L"</DocumentVariables><DocumentVariables fdt:name=''>" +
                                        Variable(L"##plain_label", Shown(offline, Plain)) + L"</DocumentVariables>")));
    // Comparing the whole list also proves that the navigation layout was requested exactly once.
    EXPECT_EQ(std::vector<std::wstring>{L"KavorOffline.UICtrl/1"}, ui.asked);
    EXPECT_TRUE(reads.read.empty()) << "an offline context reads nothing";
}

// The layouts are asked for the store the documentation reads: an online context (0, 2, 4, 12) names the device
// values, store 2; a context is no store id.
TEST_F(Documentation, LayoutsAreAskedForTheStoreOfTheContext)
{
    ui.layout = L"<UILayoutDescription><NavigationArea/></UILayoutDescription>";
    // Context 0 is expected to become store 2. The control is still the offline one because the
    // fake chooses it by function id, not by context.
    service.RegisterFunctionDocumentationWithContext(2, 0, L"UI", L"section");
    // An empty navigation area is a valid layout: the document has no variables but is still
    // produced.
    EXPECT_FALSE(service.GetDocumentation(2, false).empty());
    EXPECT_EQ(std::vector<std::wstring>{L"KavorOffline.UICtrl/2"}, ui.asked);
}

TEST_F(Documentation, OnlinePrintingReadsOnlyInACommunicationStateAndStopsAfterTheFirstFailure)
{
    service.RegisterFunctionDocumentationWithContext(3, 2, L"Online UI", L"online section");
    ui.layout = L"<UILayoutDescription><NavigationArea><Entry label='A' assignedApplicationViewId='1'/>"
                L"<Entry label='B' assignedApplicationViewId='2'/></NavigationArea></UILayoutDescription>";
    ui.views[1] = View(1, L"1,3");
    ui.views[2] = View(2, L"2");
    // Both rounds print the same documentation. In Configured nothing is read and stored values
    // are used; in Online the parameters are read in document order, 1 and 3 from the first view,
    // then 2 from the second.
    for (auto state : {DtmState::Configured, DtmState::Online}) {
        base.status.machine.SetState(state, true, _bstr_t(L""));
        reads.read.clear();
        EXPECT_FALSE(service.GetDocumentation(3, true).empty());
        const std::vector<int32_t> expected =
            state == DtmState::Online ? std::vector<int32_t>{1, 3, 2} : std::vector<int32_t>{};
        EXPECT_EQ(expected, reads.read);
    }
    EXPECT_TRUE(Same(service.GetDocumentation(3, false),
                     Expected(L"Online UI", L"",
                              L"<DocumentVariables fdt:name='A'>" + Variable(L"Gas", Shown(online, Gas), GasRanges(online)) +
                                  Variable(L"##flags_label", L"One | Four") + L"</DocumentVariables>"
                                  L"<DocumentVariables fdt:name='B'>" + Variable(L"##limit_label", Shown(online, Limit)) +
                                  L"</DocumentVariables>")))
        << "an online context documents the online store";

    reads.read.clear();
    // The state is still Online from the loop above. Parameter 3 is tried and fails, and 2 from
    // the next view must then not be tried, while the document is still built.
    reads.failing = {3};
    EXPECT_FALSE(service.GetDocumentation(3, true).empty()) << "stored values are printed";
    EXPECT_EQ((std::vector<int32_t>{1, 3}), reads.read) << "no reads after the first failure";
    // Exactly one error for the whole test, so the failure is reported once and the earlier
    // successful runs reported none.
    EXPECT_EQ(std::vector<std::wstring>{L"##ERROR_UPLOAD_PRINT"}, base.recorded.errors);
}

TEST_F(Documentation, TheFunctionCallAnswerEscapesEachCodePointOnce)
{
    // The second character is a surrogate pair. D83D and DE00 combine to 0x1F600, which is 128512
    // in decimal, so the answer must hold one reference for the pair and not one for each half; E9
    // becomes 233.
    EXPECT_TRUE(service.RegisterDocumentationText(4, L"<FDT t='caf\x00E9 \xD83D\xDE00'/>"));
    const std::wstring call = L"<FDT xmlns:func='x-schema:DTMFunctionCallSchema.xml'><FDTFunctionCall "
                              L"func:functionId='4'/></FDT>";
    EXPECT_EQ(4, CDocumentationService::GetFunctionIdFromFunctionCall(call));
    EXPECT_EQ(L"<FDT t='caf&#233; &#128512;'/>", service.GetDocumentationForFunctionCall(call, false));
    // A call without a function id and a text that is not XML both give an empty answer instead of
    // an exception.
    EXPECT_EQ(L"", service.GetDocumentationForFunctionCall(L"<FDT><FDTFunctionCall/></FDT>", false));
    EXPECT_EQ(L"", service.GetDocumentationForFunctionCall(L"not xml", false));
}

TEST_F(Documentation, PrintingIsRequestedOnlyForPrintableFunctions)
{
    service.RequestPrinting(2);
    // The fake refuses function 3 by throwing. The service must catch that, log it and send no
    // print signal, so only 2 is recorded.
    service.RequestPrinting(3);
    EXPECT_EQ(std::vector<int32_t>{2}, base.recorded.printed);
    EXPECT_TRUE(scope.fake.Logged(L"Error requesting printing."));
}

TEST_F(Documentation, AFailingBuildIsReportedAndGivesNoText)
{
    service.RegisterFunctionDocumentationWithContext(2, 1, L"Offline UI", L"offline section");
    // A view id that is not a number makes the whole build fail, unlike a control tag that is not
    // a number, which is merely skipped. The caller gets an empty text and one error is signalled.
    ui.layout = L"<UILayoutDescription><NavigationArea><Entry label='A' assignedApplicationViewId='x'/>"
                L"</NavigationArea></UILayoutDescription>";
    EXPECT_EQ(L"", service.GetDocumentation(2, false));
    EXPECT_EQ(std::vector<std::wstring>{L"##DOCUMENTATION_SERVICE_CONSTRUCTING_ERROR"}, base.recorded.errors);
}

} // namespace
