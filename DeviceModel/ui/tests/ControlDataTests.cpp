// Control data and view data on stores built here: the ControlData of every value-type family and parameter
// kind compared structurally with the expected document, the ParameterType codes, availability, the view
// builder's two requests and the shared sub-elements of layouts.
#include "ModelTestSupport.h"

#include "DeviceModel/parameters/DateTimeParameters.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/parameters/IndexParameters.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/parameters/StringParameters.h"
#include "DeviceModel/services/DirectoryHelper.h"
#include "DeviceModel/ui/ParameterDescriptionBuilder.h"
#include "DeviceModel/ui/SharedUITags.h"
#include "DeviceModel/ui/UIDocuments.h"
#include "DeviceModel/ui/UILayoutDescription.h"
#include "DeviceModel/ui/ViewBuilder.h"

#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <ctime>

namespace {

::testing::AssertionResult SameXml(const std::wstring& expected, const std::wstring& actual)
{
    // Both texts are parsed and their root elements compared, so the style of quotes or writing an
    // empty element as one tag or two makes no difference.
    IXMLDOMDocument2Ptr a = LoadUIText(expected, false);
    IXMLDOMDocument2Ptr b = LoadUIText(actual, false);
    IXMLDOMElementPtr ea, eb;
    a->get_documentElement(&ea);
    b->get_documentElement(&eb);
    if (CXMLComparer().IsEqual(ea, eb)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected\n  " << DmNarrow(expected) << "\nactual\n  " << DmNarrow(actual);
}

// The first argument is pasted in as ready attribute text and the second as ready inner XML, so
// callers must quote and escape both themselves.
std::wstring Template(const std::wstring& extra, const std::wstring& children = L"")
{
    return L"<ControlData " + extra + L">" + children + L"</ControlData>";
}

// The expected documents repeat these numbers as text in tag and parameterID, so changing one
// means changing its rows too. The tests also count on 4711 being unused, as their unknown id, and
// on 900 to 905 being free for the throwing parameters.
enum Id : int32_t {
    Count = 10, Level = 11, Plain = 12, Name = 13, Octets = 14, Mode = 15, Unmatched = 16, Status = 17, Day = 18,
    Choice = 19, Devices = 20, Group = 21, Picture = 22, Flag = 23, ReadOnly = 24, WriteOnly = 25, Hidden = 26,
    Local = 27, Busy = 28, Guarded = 29, Uptime = 30,
};

// Gives each test an online and an offline store holding the same parameters, so that a difference
// between two descriptions comes from the store and not from its contents.
struct ControlDataFixture : ::testing::Test {
    ControlDataFixture()
    {
        // Keys left out here matter as much as those listed: a key without a text is expected back
        // with a leading ##, as device_7 becomes ##device_7, and a parameter without a label shows
        // just ##.
        scope.fake.texts = {{L"count_label", L"Count"}, {L"count_help", L"How many"}, {L"mode_a", L"Mode A"},
                            {L"mode_b", L"Mode B"}, {L"bit_text", L"Bit"}, {L"bit_help", L"Bit help"},
                            {L"device_1", L"First device"}, {L"busy", L"Busy!"}, {L"ok_label", L"OK"},
                            {L"image_key", L"pictures\\device.bmp"}};
        parameters.AddVirtualMemory(&online, OnlineMemoryId);
        parameters.AddVirtualMemory(&offline, OfflineMemoryId);
        parameters.SelectVirtualMemory(OnlineMemoryId);
        for (CVirtualMemory* store : {&online, &offline}) Fill(*store);
    }

    void Fill(CVirtualMemory& store)
    {
        // The factory puts what it creates into the store, which is why the parameters can be
        // fetched by id further down.
        CParameterFactory factory(&store, &services);
        auto* count = static_cast<CNumericParameter*>(factory.CreateNumericParameter(Count, L"count", EUInt8));
        count->SetLabel(L"count_label");
        count->SetHelp(L"count_help");
        auto* level = static_cast<CNumericParameter*>(factory.CreateNumericParameter(Level, L"level", EFloat));
        // The format shapes both the value and editFormat: the expected document of this parameter
        // has the value 0.000 and the format %.3f.
        level->GetOptions().SetDisplayFormat(L"%.3f");
        factory.CreateNumericParameter(Plain, L"plain", EFloat);
        factory.CreateStringParameter(Name, L"name", EAscii, 8);
        factory.CreateStringParameter(Octets, L"octets", EOctetString, 4);
        // The two parameters share one list of values and differ only in the current one. 5 is the
        // second entry, so selectedIndex is 1; 3 is not in the list, so selectedIndex falls back
        // to 0 while the value stays 3.
        for (int32_t id : {Mode, Unmatched}) {
            auto* mode = static_cast<CEnum8Parameter*>(factory.CreateEnumParameter(id, L"mode", EEnum8));
            mode->AddEnumValue(1, L"mode_a", L"");
            mode->AddEnumValue(5, L"mode_b", L"");
            mode->SetValue(id == Mode ? 5 : 3);
        }
        auto* status = static_cast<CBitEnum8Parameter*>(factory.CreateBitEnumParameter(Status, L"status", EBitEnum8));
        for (int bit = 0; bit < 8; ++bit) {
            status->AddBitValue(1u << bit, L"bit_text", bit == 0 ? L"bit_help" : L"");
            // Each bit gets a class of its own, so the expected list covers eight different status
            // words: bit 0 has the value 1 and class 1, bit 7 the value 128 and class 8.
            status->SetBitStatusClass(1u << bit, bit + 1); // classes 1 to 8
        }
        auto* day = factory.CreateDateParameter(Day, L"day");
        day->GetValueWrapper()->SetYear(2011, CValueWrapper::WholeValue);
        day->GetValueWrapper()->SetMonth(3, CValueWrapper::WholeValue);
        day->GetValueWrapper()->SetDay(2, CValueWrapper::WholeValue);
        auto* devices = static_cast<CHARTIndexArray*>(factory.CreateIndexArray(Devices, L"devices"));
        // The element indexes have a gap on purpose-built ground: 1 and 7 are neighbours in the
        // list, so a position can be told from an index.
        devices->AddElement(1, Count, -1, false, L"device_1", L"");
        devices->AddElement(7, Level, -1, false, L"device_7", L"");
        auto* choice = factory.CreateIndexParameter(Choice, L"choice", 1, Devices);
        // For an index parameter the expected selectedIndex is the index itself, here 7, and not
        // the position in the choice list, which would be 1. The enumeration above is expected to
        // give the position.
        choice->GetValueWrapper()->SetUInt8(7, CValueWrapper::WholeValue);
        factory.CreateCollection(Group, L"group");
        // The label key resolves to a relative path, and the expected imagePath is that path
        // behind the module directory.
        store.AddParameter(std::make_unique<CImageParameter>(L"picture", &store, Picture, L"image_key"), Picture);
        store.AddParameter(std::make_unique<CBool8Parameter>(L"flag", &store, Flag), Flag);
        // These start out alike, and each then gets one deviating property, so a state row that
        // uses one of them shows the effect of that property alone.
        for (int32_t id : {ReadOnly, WriteOnly, Hidden, Local, Uptime})
            factory.CreateNumericParameter(id, L"n" + std::to_wstring(id), EUInt8);
        store.GetPrimitiveParameter(ReadOnly)->SetHandling(HandlingRead);
        store.GetPrimitiveParameter(WriteOnly)->SetHandling(HandlingWrite);
        store.GetPrimitiveParameter(Hidden)->SetVisible(false);
        store.GetPrimitiveParameter(Local)->SetDeviceParameter(false);
        store.GetPrimitiveParameter(Uptime)->SetDynamic(true);
        auto* busy = factory.CreateStringParameter(Busy, L"busy", EAscii, 6);
        std::wstring error;
        busy->SetFromEngineeringValue(L"{busy}", error);
        auto* guarded = static_cast<CNumericParameter*>(factory.CreateNumericParameter(Guarded, L"guarded", EUInt8));
        guarded->SetLowerLimit(0, 0);
        guarded->SetUpperLimit(100, 0);
        // Written through the value wrapper, 200 stays in place although it lies outside the
        // limits 0 to 100. The row with the failing check needs exactly that: the value 200 is
        // shown together with a semantic error.
        guarded->GetValueWrapper()->SetUInt8(200, CValueWrapper::WholeValue);
        Fresh(store);
    }

    // Every value was just read.
    void Fresh(CVirtualMemory& store)
    {
        // Without a current stamp the online values could count as too old, and a test would
        // depend on the stamp a new parameter starts with.
        for (int32_t id : store.GetParameterIds()) store.GetParameterUnchecked(id)->SetTimeStamp(std::time(nullptr));
    }

    // The order of these members matters. The stores are given the address of the services and the
    // registry the addresses of the stores, and as members are destroyed in reverse order, each
    // object outlives those that were given its address.
    CTestApartment apartment;
    CScopedFoundation scope;
    CCommonServices services;
    CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
    CVirtualMemory offline{nullptr, &services, L"OfflineParameters", false};
    CParameters parameters;
};

// The text must keep ending in the unit attribute and one space. The row for the octet string cuts
// off these last 8 characters and puts its own unit there, and would otherwise produce a damaged
// or doubled attribute.
const wchar_t kCommon[] = L"dynamic='0' available='1' enabled='1' modified='0' handling='ParameterHandlingBoth' "
                          L"visible='1' unit='' ";

// Describes one parameter of each family and kind and compares both the document and the type
// code. In the rows, 0 stands for numbers, 1 for strings, 2 for enumerations and index parameters,
// 3 for bit enumerations, 5 for a collection or an unknown id and 6 for a date, while 4 covers the
// index array, the image and the boolean.
TEST_F(ControlDataFixture, EachValueTypeFamilyAndKindIsDescribedWithItsParameterType)
{
    const std::wstring c = kCommon;
    struct Row {
        int32_t id;
        int32_t type;
        std::wstring expected;
    };
    const std::wstring bits = [] {
        // Ordered by status class, so words[bit] belongs to class bit + 1 as set in Fill: bit 2
        // has the value 4, class 3 and the word normal.
        const wchar_t* words[] = {L"warning", L"error", L"normal", L"maintenance_required", L"out_of_specification",
                                  L"function_check", L"failure", L"ok"};
        std::wstring list = L"<BitEnumeratorList>";
        for (int bit = 0; bit < 8; ++bit)
            list += L"<BitEnumerator label='Bit' value='" + std::to_wstring(1u << bit) + L"' tooltip='" +
                    (bit == 0 ? L"Bit help" : L"") + L"' status='" + words[bit] + L"'/>";
        return list + L"</BitEnumeratorList>";
    }();
    // The octet string has 4 bytes but is described by its hex text, so its value has 8 digits and
    // its stringLength is 8. The collection and the index array come back with an empty tag and no
    // parameterID.
    const Row rows[] = {
        {Count, 0,
         Template(L"tag='10' parameterID='10' name='count' label='Count' value='0' tooltip='How many' " + c +
                  L"valueType='EUInt8' min='0' max='255' editFormat='%u'")},
        {Level, 0,
         Template(L"tag='11' parameterID='11' name='level' label='##' value='0.000' " + c +
                  L"valueType='EFloat' min='-3.4028234663852886e+38' max='3.4028234663852886e+38' editFormat='%.3f'")},
        {Name, 1,
         Template(L"tag='13' parameterID='13' name='name' label='##' value='' " + c +
                  L"valueType='EAscii' stringLength='8'")},
        {Octets, 1,
         Template(L"tag='14' parameterID='14' name='octets' label='##' value='00000000' " + c.substr(0, c.size() - 8) +
                  L"unit='##hex' valueType='EOctetString' stringLength='8'")},
        {Mode, 2,
         Template(L"tag='15' parameterID='15' name='mode' label='##' value='5' " + c +
                      L"valueType='EEnum8' selectedIndex='1'",
                  L"<ChoiceCollection><Choice caption='Mode A' tag='1'/><Choice caption='Mode B' tag='5'/>"
                  L"</ChoiceCollection>")},
        {Unmatched, 2,
         Template(L"tag='16' parameterID='16' name='mode' label='##' value='3' " + c +
                      L"valueType='EEnum8' selectedIndex='0'",
                  L"<ChoiceCollection><Choice caption='Mode A' tag='1'/><Choice caption='Mode B' "
                  L"tag='5'/></ChoiceCollection>")},
        {Status, 3,
         Template(L"tag='17' parameterID='17' name='status' label='##' value='0' " + c + L"valueType='EBitEnum8'",
                  bits)},
        {Day, 6,
         Template(L"tag='18' parameterID='18' name='day' label='##' value='2011-03-02' " + c + L"valueType='EDate'")},
        {Choice, 2,
         Template(L"tag='19' parameterID='19' name='choice' label='##' value='7' " + c +
                      L"valueType='EIndex8' selectedIndex='7'",
                  L"<ChoiceCollection><Choice caption='First device' tag='1'/>"
                  L"<Choice caption='##device_7' tag='7'/></ChoiceCollection>")},
        {Group, 5,
         Template(L"tag='' name='' label='' value='' unit='' dynamic='0' available='1' enabled='1' "
                  L"modified='0'")},
        {Devices, 4,
         Template(L"tag='' name='' label='' value='' unit='' dynamic='0' available='1' enabled='1' "
                  L"modified='0'")},
        {Picture, 4,
         Template(L"tag='22' imagePath='" + ToWString(CDirectoryHelper::GetModuleDirectory()) +
                  L"pictures\\device.bmp' name='' label='' value='' unit='' dynamic='0' available='1' "
                  L"enabled='1' modified='0'")},
        {Flag, 4,
         Template(L"tag='23' parameterID='23' name='flag' label='##' value='false' " + c + L"valueType='EBoolean'")},
        {4711, 5, L"<ControlData />"},
    };
    // The offline store is used because age does not make its values unavailable, so the rows can
    // expect available='1' throughout.
    CParameterDescriptionBuilder builder(&offline);
    for (const Row& row : rows) {
        // Starts at a value that no row expects, so a call that leaves the type unset is noticed.
        int32_t type = -1;
        const std::wstring text = builder.GetParameterDescription(row.id, type);
        EXPECT_TRUE(SameXml(row.expected, text)) << "id " << row.id;
        EXPECT_EQ(row.type, type) << "id " << row.id;
    }
    // Without a store the document is the same as for an unknown id, but the type code differs: 4
    // here, 5 for the id 4711 in the table.
    CParameterDescriptionBuilder unbound(nullptr);
    int32_t type = -1;
    EXPECT_EQ(L"<ControlData />", unbound.GetParameterDescription(Count, type));
    EXPECT_EQ(4, type);
}

// The state attributes of one description: available, enabled, refreshing, handling, value, semanticError.
struct StateRow {
    // The rows are filled by position, so a field that is added or moved here changes the meaning
    // of every row below.
    const char* what;
    int32_t id;
    bool online;
    // A negative age puts the stamp into the future; -3600 is one hour ahead of the clock.
    long long age;       // seconds since the last transfer
    bool valid;          // IsValueValid
    bool enabled;        // the request's flag
    // An empty text also stands for an attribute that is not there, as with refreshing on values
    // that are not dynamic.
    std::wstring available, enabledText, refreshing, handling, value, semanticError;
};

// The rows pin down when a value counts as available. Online, a value is good up to 10 seconds
// after its transfer and must be valid; at 11 seconds it is unavailable, and a dynamic one also
// asks for refreshing. Offline, neither age nor validity counts. Write-only, invisible and
// DTM-local parameters stay available online in any case. A read-only parameter is disabled even
// when the request asks for it enabled.
TEST_F(ControlDataFixture, StateFlagsFollowHandlingAgeValidityAndChecks)
{
    const StateRow rows[] = {
        {"offline, old", Count, false, 1000, true, true, L"1", L"1", L"", L"ParameterHandlingBoth", L"0", L""},
        {"online, 10 s", Count, true, 10, true, true, L"1", L"1", L"", L"ParameterHandlingBoth", L"0", L""},
        {"online, 11 s", Count, true, 11, true, true, L"0", L"1", L"", L"ParameterHandlingBoth", L"0", L""},
        {"stamp ahead of the clock", Count, true, -3600, true, true, L"1", L"1", L"", L"ParameterHandlingBoth", L"0", L""},
        {"online, not yet valid", Count, true, 0, false, true, L"0", L"1", L"", L"ParameterHandlingBoth", L"0", L""},
        {"offline, not yet valid", Count, false, 0, false, true, L"1", L"1", L"", L"ParameterHandlingBoth", L"0", L""},
        {"asked disabled", Count, false, 0, true, false, L"1", L"0", L"", L"ParameterHandlingBoth", L"0", L""},
        {"read-only", ReadOnly, false, 0, true, true, L"1", L"0", L"", L"ParameterHandlingRead", L"0", L""},
        {"write-only, online, never read", WriteOnly, true, 1000, false, true, L"1", L"1", L"", L"ParameterHandlingWrite", L"", L""},
        {"invisible, online, not valid", Hidden, true, 0, false, true, L"1", L"1", L"", L"ParameterHandlingBoth", L"0", L""},
        {"DTM-local, online, old", Local, true, 1000, true, true, L"1", L"1", L"", L"ParameterHandlingBoth", L"0", L""},
        {"dynamic, online, 11 s", Uptime, true, 11, true, true, L"0", L"1", L"1", L"ParameterHandlingBoth", L"0", L""},
        {"dynamic, offline", Uptime, false, 11, true, true, L"1", L"1", L"", L"ParameterHandlingBoth", L"0", L""},
        {"failing check", Guarded, false, 0, true, true, L"1", L"1", L"", L"ParameterHandlingBoth", L"200",
         L"##EDMERROR_ENGINEERING_VALUE_OUT_OF_RANGE"},
    };
    for (const StateRow& row : rows) {
        CVirtualMemory& store = row.online ? online : offline;
        CPrimitiveParameter* parameter = store.GetPrimitiveParameter(row.id);
        parameter->SetValueValid(row.valid);
        CParameterDescriptionBuilder builder(&store);
        // The rows at the age limit hold only if the clock's second does not change between stamping the
        // value and building its description: on a slow machine it may, so such a try is made again.
        std::wstring description;
        for (int attempt = 0;; ++attempt) {
            const std::time_t stamped = std::time(nullptr);
            // With the clock at 1000, an age of 10 gives the stamp 990. If the clock moved on to
            // 1001 during the call, the age would be 11 and the value unavailable, against what
            // the row expects.
            parameter->SetTimeStamp(static_cast<std::time_t>(stamped - row.age));
            description = builder.GetParameterDescription(row.id, row.enabled);
            if (std::time(nullptr) == stamped) break;
            // Ends the loop at the 21st failed try, so a clock that keeps changing cannot hang the
            // test.
            ASSERT_LT(attempt, 20) << row.what << ": the clock's second changed in every try";
        }
        IXMLDOMDocument2Ptr document = LoadUIText(description, false);
        IXMLDOMNodePtr element;
        document->selectSingleNode(_bstr_t(L"/ControlData"), &element);
        ASSERT_TRUE(element != nullptr) << row.what;
        EXPECT_EQ(row.available, UIAttribute(element, L"available")) << row.what;
        EXPECT_EQ(row.enabledText, UIAttribute(element, L"enabled")) << row.what;
        EXPECT_EQ(row.refreshing, UIAttribute(element, L"refreshing")) << row.what;
        EXPECT_EQ(row.handling, UIAttribute(element, L"handling")) << row.what;
        EXPECT_EQ(row.value, UIAttribute(element, L"value")) << row.what;
        // Only the start of the text is compared, and whatever follows the key is left open. A row
        // without an error compares an empty start, so for it the checkFailed test below decides.
        EXPECT_EQ(row.semanticError, UIAttribute(element, L"semanticError").substr(0, row.semanticError.size()))
            << row.what;
        EXPECT_EQ(!row.semanticError.empty(), builder.GetAvailability(parameter).checkFailed) << row.what;
        // Several rows share a parameter, so its validity and stamp are put back for the next one.
        parameter->SetValueValid(true);
        parameter->SetTimeStamp(std::time(nullptr));
    }
}

// An age of 100 seconds is beyond the default limit and within 240, so the same unchanged value
// turns available when only the builder's limit is raised.
TEST_F(ControlDataFixture, TheValueAgeLimitIsTheBuildersOwn)
{
    CPrimitiveParameter* count = online.GetPrimitiveParameter(Count);
    count->SetTimeStamp(std::time(nullptr) - 100);
    CParameterDescriptionBuilder builder(&online);
    EXPECT_FALSE(builder.GetAvailability(count).available);
    builder.SetMaxValueAge(240);
    EXPECT_TRUE(builder.GetAvailability(count).available);
    EXPECT_EQ(240u, builder.GetMaxValueAge());
}

// A parameter whose value text fails with each kind of error the handler ladder sorts.
class CThrowingParameter : public CUInt8Parameter {
public:
    CThrowingParameter(IVirtualMemory* store, int32_t id, int kind) : CUInt8Parameter(L"thrower", store, id), m_kind(kind) {}
    // Building the description asks for this text, so the exception starts inside the builder and
    // has to be handled there.
    void GetEngineeringValue(std::wstring&) override
    {
        // Implements the adapter interface directly without being a CBaseException, so a handler
        // for the framework's exception class does not catch it.
        struct Adapter : IBaseExceptionAdapter {
            unsigned short GetErrorCode() const override { return 577; }
            _bstr_t GetLocation() const override { return L"adapter location"; }
            _bstr_t GetDescription() const override { return L"adapter description"; }
        };
        switch (m_kind) {
        case 0: throw CBaseException(KAVOR_LOCATION(L"thrower"), L"framework failure", L"details");
        // Throws a _com_error, so the break after it is not reached.
        case 1: _com_issue_error(E_ACCESSDENIED); break;
        case 2: throw _bstr_t(L"thrown text");
        case 3: throw std::runtime_error("standard failure");
        case 4: throw Adapter();
        // An int fits no typed handler for exceptions or texts, which leaves it to a catch-all.
        default: throw 42;
        }
    }

private:
    int m_kind;
};

TEST_F(ControlDataFixture, EveryKindOfErrorIsLoggedOnceAndAnswersTheEmptyDocument)
{
    // The kinds 0 to 4 have a case of their own, and 5 takes the default branch.
    for (int kind = 0; kind < 6; ++kind) {
        const int32_t id = 900 + kind;
        offline.AddParameter(std::make_unique<CThrowingParameter>(&offline, id, kind), id);
        // Cleared after the parameter is added, so that only entries made while building the
        // description are counted.
        scope.fake.entries.clear();
        CParameterDescriptionBuilder builder(&offline);
        EXPECT_EQ(L"<ControlData />", builder.GetParameterDescription(id, true)) << kind;
        // Stops the test here when the count is wrong, because the next checks read the first
        // entry.
        ASSERT_EQ(1u, scope.fake.entries.size()) << kind;
        EXPECT_EQ(1, scope.fake.entries[0].level);
        EXPECT_NE(std::wstring::npos,
                  scope.fake.entries[0].location.find(L"CParameterDescriptionBuilder::GetParameterDescription"))
            << kind;
    }
}

// ---- shared sub-elements and the writer's refusals ----

TEST_F(ControlDataFixture, SharedTagsReuseTheirContainerAndKeepCallOrder)
{
    IXMLDOMDocument2Ptr document = LoadUIText(L"<FdtEnumTextControl tag='5'/>", false);
    IXMLDOMElementPtr element;
    document->get_documentElement(&element);
    // One object serves all four calls. The second choice has to find the container made for the
    // first, and so has the second bit enumerator, or the expected document would show two lists
    // of a kind.
    CSharedUITags tags;
    tags.AddChoice(element, L"One", L"1");
    tags.AddChoice(element, L"Two", L"2");
    tags.AddBitEnumerator(element, L"Low", 1, L"", L"ok");
    // The highest bit shows that the value is written unsigned: as a signed 32-bit number it would
    // read -2147483648.
    tags.AddBitEnumerator(element, L"High", 0x80000000u, L"tip", L"failure");
    EXPECT_TRUE(SameXml(L"<FdtEnumTextControl tag='5'><ChoiceCollection><Choice caption='One' tag='1'/>"
                        L"<Choice caption='Two' tag='2'/></ChoiceCollection><BitEnumeratorList>"
                        L"<BitEnumerator label='Low' value='1' tooltip='' status='ok'/>"
                        L"<BitEnumerator label='High' value='2147483648' tooltip='tip' status='failure'/>"
                        L"</BitEnumeratorList></FdtEnumTextControl>",
                        ToWString(CXMLUtilities::GetXML(document))));
    // The failure line is reached only if nothing was thrown. EXPECT_THROW would prove the
    // exception's type but not its code, hence the explicit handler.
    try {
        tags.AddChoice(nullptr, L"x", L"1");
        ADD_FAILURE() << "no element";
    } catch (const _com_error& error) {
        EXPECT_EQ(E_POINTER, error.Error());
    }
}

TEST_F(ControlDataFixture, TheWriterRefusesAMissingDocumentAndADocumentWithAnotherRoot)
{
    try {
        CUILayoutDescription writer(nullptr);
        ADD_FAILURE() << "no document";
    } catch (const _com_error& error) {
        EXPECT_EQ(E_POINTER, error.Error());
    }
    IXMLDOMDocument2Ptr other = LoadUIText(L"<MethodPage/>", false);
    EXPECT_THROW(CUILayoutDescription writer(other), _com_error);
    // The refused document must be left as it was. The trim is needed because MSXML ends the text
    // of a whole document with a line break.
    EXPECT_EQ(L"<MethodPage/>", DmTrimRight(ToWString(CXMLUtilities::GetXML(other))));
}

} // namespace
