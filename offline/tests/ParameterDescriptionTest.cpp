// Parameter descriptions: the value-type names, the kinds the DTM answers, the cache, and what each typed
// descriptor reads of its ControlData.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeDtm.h"
#include "controls/parameters/BitEnumerator.h"
#include "controls/parameters/ParameterDescriptors.h"

namespace {

// Feeds description texts to the parameter descriptors and checks what they read, then lets the
// factory fetch such texts from a scripted fake DTM. Tests of the factory fill
// Script().descriptions with a kind number and a ControlData text, hand the fake's parameter
// access to a factory, and judge by the class, the texts and the number of logged calls. W turns a
// _bstr_t into a std::wstring, with an empty one for no text, so that expected literals compare by
// content. Each test builds its own objects, so the order of the tests does not matter.
std::wstring W(const _bstr_t& text)
{
    return text.length() ? std::wstring(static_cast<const wchar_t*>(text), text.length()) : std::wstring();
}

// The fake DTM's parameter access, with its script.
struct Dtm {
    // QueryInterface hands out a reference of its own beside the one in object, and that reference
    // has to be released by hand. COM leaves the pointer null when an interface is refused, hence
    // the test for null in the destructor.
    Dtm()
    {
        comkit::Object<bench::CFakeSessionDtm>::Create(object);
        object->QueryInterface(__uuidof(IParameterAccess), reinterpret_cast<void**>(&access));
    }
    // The body of the destructor runs before the members go, so object still holds the fake while
    // the interface reference is given back.
    ~Dtm()
    {
        if (access) access->Release();
    }
    bench::FakeDtmScript& Script() { return object->Script(); }
    // Compares whole call texts with their arguments: a count for (1,1) does not take in calls for
    // (1,10) or (1,14). Each comparison adds 0 or 1.
    size_t CallsOf(const std::wstring& call) const
    {
        size_t n = 0;
        for (const auto& c : object->Calls()) n += c == call;
        return n;
    }
    comkit::ComPtr<comkit::Object<bench::CFakeSessionDtm>> object;
    IParameterAccess* access = nullptr;
};

TEST(ParameterDescriptionTest, ValueTypeNamesInAnyCase)
{
    struct {
        const wchar_t* name;
        int code;
    } rows[] = {
        {L"EUInt8", 10},        {L"euint16", 11},         {L"EUINT24", 12},         {L"EUInt32", 13},
        {L"EInt8", 18},         {L"EInt16", 19},          {L"EInt24", 20},          {L"EInt32", 21},
        {L"EFloat", 50},        {L"EDouble", 51},         {L"EEnum8", 60},          {L"EEnum16", 61},
        {L"EEnum24", 62},       {L"EEnum32", 63},         {L"EBitEnum8", 70},       {L"EBitEnum16", 71},
        {L"EBitEnum24", 72},    {L"EBitEnum32", 73},      {L"EPackedAscii", 80},    {L"EAscii", 81},
        {L"EBitString", 82},    {L"EDate", 90},           {L"ETime", 91},           {L"EFFVisible", 100},
        {L"EFFTimeValue", 101}, {L"EFFDateAndTime", 102}, {L"EFFDuration", 103},    {L"EFFValueArray", 104},
        {L"EBoolean", 110},     {L"EIndex8", 40},         {L"EIndex16", 41},        {L"EIndex24", 42},
        {L"EIndex32", 43},      {L"EUnknownValueType", 0},
    };
    for (const auto& row : rows) EXPECT_EQ(row.code, ValueTypeFromName(row.name)) << row.name;
    // An unknown name is an error and not 0, because 0 is the code of the known name
    // EUnknownValueType. The entries with a leading blank and without the E show that names are
    // neither trimmed nor matched in part.
    for (const wchar_t* name : {L"EUInt64", L"EInt64", L"EOctetString", L"ECustomDate", L"", L" EUInt8", L"UInt8"}) {
        try {
            ValueTypeFromName(name);
            ADD_FAILURE() << "no error for " << std::string(name, name + wcslen(name));
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ("Can't convert the passed string to EValueType", error.what());
        }
    }
    EXPECT_EQ(11, ValueTypeFromName(_bstr_t(L"EUInt16")));
    // A default _bstr_t holds no string at all; it has to end in the same kind of error as the
    // empty name above.
    EXPECT_THROW(ValueTypeFromName(_bstr_t()), std::runtime_error);
}

TEST(ParameterDescriptionTest, TheCommonAttributesAsTheDtmWroteThem)
{
    // Texts in other scripts survive (the enumeration text control shows them as the combo box does).
    const wchar_t text[] = L"<ViewData><ControlData tag='12' label='Tag \x0422\x0435\x0433' name='tag' "
                           L"value='\x6E29\x5EA6' tooltip='\x03B1' valueType='EUInt64'/></ViewData>";
    // The text comes with the constructor, so the null parameter access is not needed, and
    // ControlData is found although ViewData is the root element.
    CNumericParameterDescriptor d(1, 12, nullptr, text);
    EXPECT_EQ(L"Tag \x0422\x0435\x0433", W(d.GetLabel()));
    EXPECT_EQ(L"\x6E29\x5EA6", W(d.GetValue()));
    EXPECT_EQ(L"\x03B1", W(d.GetTooltip()));
    EXPECT_EQ(L"tag", W(d.GetName()));
    EXPECT_EQ(L"", W(d.GetUnit()));  // no unit attribute
    // ValueTypeFromName throws for EUInt64, yet the descriptor is made and its other attributes
    // are read: here the unknown type ends as code 0.
    EXPECT_EQ(0, d.GetValueType());   // a 64-bit type has no code here

    // Not XML, or no ControlData: nothing is read.
    for (const wchar_t* bad : {L"<ControlData", L"<Other label='x'/>"}) {
        CNumericParameterDescriptor empty(1, 12, nullptr, bad);
        EXPECT_EQ(L"", W(empty.GetLabel()));
        EXPECT_EQ(0, empty.GetValueType());
    }
    // Without parameter access nothing can be loaded.
    EXPECT_THROW(CNumericParameterDescriptor(1, 12, nullptr, L""), _com_error);
    // A descriptor made from a text is complete with null access. Load is what needs the access,
    // and it reports the missing one as E_POINTER.
    CNumericParameterDescriptor loaded(1, 12, nullptr, L"<ControlData min='0'/>");
    try {
        loaded.Load(1);
        ADD_FAILURE();
    } catch (const _com_error& error) {
        EXPECT_EQ(E_POINTER, error.Error());
    }
}

TEST(ParameterDescriptionTest, TheKindsTheDtmAnswers)
{
    Dtm dtm;
    auto& descriptions = dtm.Script().descriptions;
    // The number before each text is the kind, and it picks the class: 0 numeric, 1 string, 2
    // enumeration, 3 bit enumeration, 7 value array. Kind 6 covers the dates and times and is
    // split further by the valueType, whose case does not matter.
    descriptions[1] = {0, L"<ControlData valueType='EFloat' min='0' max='100'/>"};
    descriptions[2] = {1, L"<ControlData valueType='EPackedAscii' stringLength='8'/>"};
    descriptions[3] = {2, L"<ControlData valueType='EEnum8'/>"};
    descriptions[4] = {3, L"<ControlData valueType='EBitEnum8'/>"};
    descriptions[5] = {4, L"<ControlData valueType='EUInt8'/>"};
    descriptions[6] = {5, L"<ControlData />"};
    descriptions[7] = {6, L"<ControlData valueType='edate' value='2009-05-17'/>"};
    descriptions[8] = {6, L"<ControlData valueType='efloat' value='1'/>"};
    descriptions[9] = {6, L"<ControlData valueType='etime'/>"};
    descriptions[10] = {6, L"<ControlData valueType='EFFTimeValue'/>"};
    descriptions[11] = {6, L"<ControlData valueType='EFFDateAndTime'/>"};
    descriptions[12] = {6, L"<ControlData valueType='EFFDuration'/>"};
    descriptions[13] = {6, L"<Other valueType='edate'/>"};
    descriptions[14] = {7, L"<ControlData valueType='EFFValueArray'/>"};
    descriptions[15] = {8, L"<ControlData/>"};
    descriptions[16] = {-1, L"<ControlData/>"};
    CParameterDescriptionFactory factory(dtm.access);
    // The second argument is a null pointer that carries nothing but its type. CreateDescriptor
    // hands the new object to the caller, so the unique_ptr deletes it once the class has been
    // looked at.
    auto is = [&](long id, auto* type) {
        std::unique_ptr<IParameterDescription> made(factory.CreateDescriptor(1, id));
        using T = std::remove_pointer_t<decltype(type)>;
        return made && dynamic_cast<T*>(made.get()) != nullptr;
    };
    EXPECT_TRUE(is(1, static_cast<CNumericParameterDescriptor*>(nullptr)));
    EXPECT_TRUE(is(2, static_cast<CStringParameterDescriptor*>(nullptr)));
    EXPECT_TRUE(is(3, static_cast<CEnumParameterDescriptor*>(nullptr)));
    EXPECT_TRUE(is(4, static_cast<CBitEnumParameterDescriptor*>(nullptr)));
    EXPECT_TRUE(is(7, static_cast<CDateParameterDescriptor*>(nullptr)));
    EXPECT_TRUE(is(9, static_cast<CTimeParameterDescriptor*>(nullptr)));
    EXPECT_TRUE(is(10, static_cast<CFFTimeValueParameterDescriptor*>(nullptr)));
    EXPECT_TRUE(is(11, static_cast<CFFDateTimeParameterDescriptor*>(nullptr)));
    EXPECT_TRUE(is(12, static_cast<CFFDurationParameterDescriptor*>(nullptr)));
    EXPECT_TRUE(is(14, static_cast<CFFValueArrayParameterDescriptor*>(nullptr)));
    // Null comes back for kinds without a class (4, 5, 8 and -1 under ids 5, 6, 15 and 16), for
    // kind 6 with a float type (8) or without a ControlData element (13), and for id 99, which has
    // no description.
    for (long none : {5L, 6L, 8L, 13L, 15L, 16L, 99L})
        EXPECT_EQ(nullptr, std::unique_ptr<IParameterDescription>(factory.CreateDescriptor(1, none))) << none;
    // The descriptor reads the text the factory fetched: one call per descriptor made.
    EXPECT_EQ(1u, dtm.CallsOf(L"IParameterAccess::GetParameterDescription(1,1)"));
    std::unique_ptr<IParameterDescription> device(factory.CreateDescriptor(0, 2));
    EXPECT_EQ(1u, dtm.CallsOf(L"IParameterAccess::GetParameterDescription(0,2)"));
}

TEST(ParameterDescriptionTest, TheCacheReloadsFromTheDtmAndKeepsNoNull)
{
    Dtm dtm;
    dtm.Script().descriptions[21] = {0, L"<ControlData label='First' min='0'/>"};
    CParameterDescriptionFactory factory(dtm.access);
    IParameterDescription* first = factory.GetParameterDescriptor(1, 21);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(L"First", W(first->GetLabel()));
    dtm.Script().descriptions[21] = {0, L"<ControlData label='Second' min='5'/>"};
    IParameterDescription* again = factory.GetParameterDescriptor(1, 21);
    // The second request fetches the text again but fills the object already handed out. Callers
    // may therefore keep the pointer: it stays the same while its label goes from First to Second.
    EXPECT_EQ(first, again);
    EXPECT_EQ(L"Second", W(again->GetLabel()));
    EXPECT_EQ(L"5", W(static_cast<CNumericParameterDescriptor*>(again)->GetMinimum()));
    EXPECT_EQ(2u, dtm.CallsOf(L"IParameterAccess::GetParameterDescription(1,21)"));

    // Not described yet: asked again, and described once the DTM knows it.
    EXPECT_EQ(nullptr, factory.GetParameterDescriptor(1, 22));
    EXPECT_EQ(nullptr, factory.GetParameterDescriptor(1, 22));
    // Two requests, two calls: a null answer is not kept. If it were, the description added next
    // would not be found.
    EXPECT_EQ(2u, dtm.CallsOf(L"IParameterAccess::GetParameterDescription(1,22)"));
    dtm.Script().descriptions[22] = {1, L"<ControlData stringLength='4'/>"};
    IParameterDescription* late = factory.GetParameterDescriptor(1, 22);
    ASSERT_NE(nullptr, late);
    EXPECT_EQ(4, static_cast<CStringParameterDescriptor*>(late)->GetStringLength());

    // The DTM's failure comes out as a COM error naming IParameterAccess; the cached descriptor stays.
    dtm.Script().descriptionResult = E_ACCESSDENIED;
    try {
        factory.GetParameterDescriptor(1, 21);
        ADD_FAILURE();
    } catch (const _com_error& error) {
        EXPECT_EQ(E_ACCESSDENIED, error.Error());
    }
    EXPECT_THROW(factory.GetParameterDescriptor(1, 23), _com_error);
    dtm.Script().descriptionResult = S_OK;
    // The failed fetch neither removed nor replaced the cached object; the same pointer works
    // again as soon as the DTM answers.
    EXPECT_EQ(first, factory.GetParameterDescriptor(1, 21));

    // Without parameter access the factory throws, so a null answer keeps its one meaning, that
    // the DTM describes no such parameter.
    CParameterDescriptionFactory without(nullptr);
    EXPECT_THROW(without.GetParameterDescriptor(1, 21), _com_error);
}

TEST(ParameterDescriptionTest, NumbersAndStrings)
{
    CNumericParameterDescriptor limits(1, 1, nullptr, L"<ControlData min='0' max='100'/>");
    EXPECT_EQ(L"0", W(limits.GetMinimum()));
    EXPECT_EQ(L"100", W(limits.GetMaximum()));
    // Limits stay texts as the DTM wrote them. A missing maximum is an empty text, which a caller
    // can tell from a maximum of 0.
    CNumericParameterDescriptor noMax(1, 1, nullptr, L"<ControlData min='-5'/>");
    EXPECT_EQ(L"-5", W(noMax.GetMinimum()));
    EXPECT_EQ(L"", W(noMax.GetMaximum()));

    struct {
        const wchar_t* text;
        bool packed;
        int length;
    } rows[] = {
        {L"<ControlData valueType='EPackedAscii' stringLength='8'/>", true, 8},
        {L"<ControlData valueType='EAscii' stringLength='32'/>", false, 32},
        {L"<ControlData valueType='EAscii' stringLength='abc'/>", false, -1},
        {L"<ControlData valueType='EAscii' stringLength=''/>", false, -1},
        {L"<ControlData valueType='EAscii'/>", false, -1},
        {L"<ControlData valueType='EAscii' stringLength='99999999999'/>", false, -1},
    };
    // A length that is missing, empty, not a number or too large for an int gives -1. The last
    // row's 99999999999 lies above 2147483647, the largest 32-bit int, and must not come out as a
    // cut-off number.
    for (const auto& row : rows) {
        CStringParameterDescriptor d(1, 1, nullptr, row.text);
        EXPECT_EQ(row.packed, d.IsPackedAscii());
        EXPECT_EQ(row.length, d.GetStringLength());
    }
}

TEST(ParameterDescriptionTest, EnumerationChoices)
{
    const std::wstring choices = L"<Choice caption='Off' tooltip='t0' tag='0'/><Choice caption='On' tag='1'/>"
                                 L"<Choice caption='Auto' tag='2'/>";
    CEnumParameterDescriptor three(1, 1, nullptr, (L"<ControlData selectedIndex='2' value='1'><ChoiceCollection>" +
                                                   choices + L"</ChoiceCollection></ControlData>").c_str());
    // The selected index and the value are read independently: index 2 is the place of Auto, while
    // value 1 is looked up as a tag and gives the caption On.
    EXPECT_EQ(2u, three.GetSelectedIndex());
    EXPECT_EQ(3u, three.GetEntries().size());
    EXPECT_EQ(3u, three.GetCaptions().size());
    EXPECT_EQ(L"t0", W(three.GetTooltips().at(0)));
    EXPECT_EQ(L"On", W(three.GetValueCaption()));

    CEnumParameterDescriptor four(1, 1, nullptr,
                                  (L"<ControlData value='7'><ChoiceCollection>" + choices +
                                   L"<Choice caption='Again' tag='1'/></ChoiceCollection></ControlData>").c_str());
    EXPECT_EQ(4u, four.GetEntries().size());
    // Entries keep all four Choices in document order, but captions are keyed by tag. Tag 1 occurs
    // twice, so three keys remain and the later caption, Again, replaces On under that key.
    EXPECT_EQ(3u, four.GetCaptions().size());
    EXPECT_EQ(L"Again", W(four.GetCaptions().at(1)));
    EXPECT_EQ(L"On", W(std::next(four.GetEntries().begin())->caption));
    // The lookup itself adds tag 7 to the captions, which is why their number was checked before
    // this call and is one higher after it.
    EXPECT_EQ(L"", W(four.GetValueCaption()));  // no Choice with tag 7
    EXPECT_EQ(4u, four.GetCaptions().size());  // ... which now has an empty entry
    EXPECT_EQ(0u, four.GetSelectedIndex());

    // A Choice without a tag ends the parse quietly; the first stays.
    CEnumParameterDescriptor broken(1, 1, nullptr,
                                    L"<ControlData value=''><ChoiceCollection><Choice caption='A' tag='0'/>"
                                    L"<Choice caption='B'/><Choice caption='C' tag='2'/></ChoiceCollection></ControlData>");
    EXPECT_EQ(1u, broken.GetEntries().size());
    // An empty value is no number and throws, unlike the number 7 above, which merely finds no
    // Choice and gives an empty caption.
    EXPECT_THROW(broken.GetValueCaption(), std::invalid_argument);
    // A selectedIndex that is no number does not stop the constructor: the label is there, and the
    // description text is kept whole.
    CEnumParameterDescriptor badIndex(1, 1, nullptr, L"<ControlData label='L' selectedIndex='x'/>");
    EXPECT_EQ(L"L", W(badIndex.GetLabel()));
    EXPECT_EQ(0u, badIndex.GetEntries().size());
    EXPECT_EQ(std::wstring(L"<ControlData label='L' selectedIndex='x'/>"), W(badIndex.GetDescriptionText()));
}

TEST(ParameterDescriptionTest, BitEnumerationsAndValueArrays)
{
    CBitEnumParameterDescriptor bits(1, 1, nullptr,
                                     L"<ControlData><BitEnumeratorList><BitEnumerator label='A' tooltip='a' value='1'/>"
                                     L"<BitEnumerator label='BC' value='6'/></BitEnumeratorList></ControlData>");
    ASSERT_EQ(2, bits.GetEntries().GetCount());
    // Value 6 is 2 + 4, one entry that covers two bits. The labels are keyed by this value and not
    // by position, so BC is found under 6.
    EXPECT_EQ(6, bits.GetEntries().At(1).GetValue());
    EXPECT_EQ(L"a", W(bits.GetEntries().At(0).GetTooltip()));
    EXPECT_EQ(L"BC", W(bits.GetLabels().at(6)));
    try {
        // A BitEnumerator without a value makes the constructor throw, whereas an enumeration ends
        // its parse quietly at a Choice without a tag.
        CBitEnumParameterDescriptor broken(1, 1, nullptr,
                                           L"<ControlData><BitEnumeratorList><BitEnumerator label='A'/>"
                                           L"</BitEnumeratorList></ControlData>");
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ("Input is empty", error.what());
    }

    CFFValueArrayParameterDescriptor array(
        4, 1, nullptr,
        L"<ControlData><FFValueArray elementType='float' valueType='EFloat'><ArrayElement index='0' value='1.5' "
        L"description='first'/><ArrayElement index='1' value='2.5'/></FFValueArray></ControlData>");
    ASSERT_EQ(2u, array.GetElements().size());
    EXPECT_EQ(L"first", W(array.GetElements()[0].description));
    EXPECT_EQ(L"1", W(array.GetElements()[1].index));
    EXPECT_EQ(L"2.5", W(array.GetElements()[1].value));
    EXPECT_EQ(L"float", W(array.GetElementType()));
    EXPECT_EQ(L"EFloat", W(array.GetValueTypeName()));
    EXPECT_EQ(4, array.GetContext());
}

TEST(ParameterDescriptionTest, DatesAndTimes)
{
    // The cast down is right only for the date and time classes, so the lambda must be given types
    // of that family. No parameter access is needed, since the text is passed in.
    auto make = [](const wchar_t* type, const wchar_t* value) {
        std::wstring text = std::wstring(L"<ControlData valueType='") + type + L"' value='" + value + L"'/>";
        return std::unique_ptr<CDateOrTimeParameterDescriptor>(static_cast<CDateOrTimeParameterDescriptor*>(
            CParameterDescriptionFactory::CreateDateOrTimeDescriptor(1, 1, nullptr, text.c_str())));
    };
    auto date = make(L"EDate", L"2009-05-17");
    EXPECT_EQ(2009, date->GetYear());
    EXPECT_EQ(5, date->GetMonth());
    EXPECT_EQ(17, date->GetDay());
    // A date in another order is not taken in part: the year falls to 0, the month and the day to
    // 1.
    auto other = make(L"EDate", L"17.05.2009");
    EXPECT_EQ(0, other->GetYear());
    EXPECT_EQ(1, other->GetMonth());
    EXPECT_EQ(1, other->GetDay());
    auto time = make(L"ETime", L"3600000-2");
    EXPECT_EQ(3600000, time->GetFirstNumber());
    EXPECT_EQ(2, time->GetSecondNumber());
    // Both numbers are needed. With nothing after the hyphen the 5 is dropped as well, and the
    // first number is 0.
    auto duration = make(L"EFFDuration", L"5-");
    EXPECT_EQ(0, duration->GetFirstNumber());
    // Leading blanks are skipped, the sign counts and reading stops at the x. The number needs 64
    // bits, since it is far below the smallest 32-bit int.
    auto value = make(L"EFFTimeValue", L"  -1234567890123xyz");
    EXPECT_EQ(-1234567890123LL, value->GetTimeValue());
    EXPECT_EQ(0, make(L"EFFTimeValue", L"none")->GetTimeValue());
    auto full = make(L"EFFDateAndTime", L"2009-05-17 10:20:30.400 1 0");
    EXPECT_EQ(2009, full->GetYear());
    EXPECT_EQ(5, full->GetMonth());
    EXPECT_EQ(17, full->GetDay());
    EXPECT_EQ(10, full->GetHour());
    EXPECT_EQ(20, full->GetMinute());
    EXPECT_EQ(30, full->GetSecond());
    // The part after the seconds, 400, is the first number; the two single digits that follow are
    // the flags.
    EXPECT_EQ(400, full->GetFirstNumber());
    EXPECT_EQ(1, full->GetFirstFlag());
    EXPECT_EQ(0, full->GetSecondFlag());
    // Without the two flags the whole text is refused, although date and time are readable: the
    // year is 0 and the day 1 again.
    auto partial = make(L"EFFDateAndTime", L"2009-05-17 10:20:30.400");
    EXPECT_EQ(0, partial->GetYear());
    EXPECT_EQ(0, partial->GetHour());
    EXPECT_EQ(1, partial->GetDay());
}

TEST(ParameterDescriptionTest, BitEnumeratorListsCopyEntriesWithoutTheirCheckBoxes)
{
    CBitEnumeratorList list;
    list.Add(CBitEnumerator(L"A", L"a", 1));
    // The address of the list serves as a marker that is not null; the test compares it with null
    // and does not use it as a check box.
    list.At(0).SetCheckBox(reinterpret_cast<CBitEnumeratedCheckBox*>(&list));
    CBitEnumeratorList copy;
    copy.Add(CBitEnumerator(L"old", L"", 8));
    // Assign replaces what the target held: the entry with value 8 is gone and the count is 1, not
    // 2.
    copy.Assign(list);
    ASSERT_EQ(1, copy.GetCount());
    EXPECT_EQ(L"A", W(copy.At(0).GetLabel()));
    EXPECT_EQ(nullptr, copy.At(0).GetCheckBox());
    EXPECT_NE(nullptr, list.At(0).GetCheckBox());
    // An index outside the list gives an entry with value -1 and an empty label. Index 1 is the
    // first one past the end here.
    EXPECT_EQ(-1, copy.At(1).GetValue());
    EXPECT_EQ(-1, copy.At(-1).GetValue());
    EXPECT_EQ(L"", W(copy.At(5).GetLabel()));
    // A list assigned to itself must keep its entry; clearing the target before copying would lose
    // it.
    copy.Assign(copy);
    EXPECT_EQ(1, copy.GetCount());
}

}  // namespace
