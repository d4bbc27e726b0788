// The ExportedVariables section: written per value type and compared structurally, and read back with the
// document's access flags, the parameters' handling and failures that leave store 1 as it was.
#include "ModelTestSupport.h"

#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/services/ExportService.h"
#include "DeviceModel/parameters/NumericParameter.h"

#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

// The least document the section can be written into: an empty DtmDevice element, below which
// Expected places ExportedVariables.
const wchar_t kDocument[] = L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
                            L"<DtmDevice/></FDT>";
const wchar_t kFdt[] = L"xmlns:fdt='x-schema:FDTDataTypesSchema.xml'";

// Ids shared by both stores, so one id names the same parameter online and offline. The
// enumeration is unscoped, which lets the names pass as int32_t without a cast.
enum Id : int32_t { U8 = 1, F = 2, Bad = 3, E8 = 4, B8 = 5, Txt = 6, Pa = 7, D = 8, E16 = 9, B16 = 10, I32 = 11,
                    RO = 12, B32 = 13 };

// A 32-bit bit enumeration whose bits a test can declare.
struct CTestBitEnum32 : CBitEnum32Parameter {
    using CBitEnum32Parameter::CBitEnum32Parameter;
    using CBitEnumParameter::AddBit;
};

// get_xml hands over a string the caller must free. Passing false to _bstr_t takes that string
// over without copying it, and the temporary frees it after ToWString has built its result. The
// text only serves failure messages; the comparison itself works on the documents.
std::wstring XmlOf(IXMLDOMDocument2Ptr document)
{
    BSTR raw = nullptr;
    document->get_xml(&raw);
    return ToWString(_bstr_t(raw, false));
}

// The same parameters in both stores (online selected); names registered once.
struct CExportBench {
    CExportBench()
    {
        parameters.AddVirtualMemory(&online, OnlineMemoryId);
        parameters.AddVirtualMemory(&offline, OfflineMemoryId);
        parameters.SelectVirtualMemory(OnlineMemoryId);
        // Only the first call passes the services. The null in the second one also skips the
        // AddName for b32 in Declare, so the second store registers nothing under an id already
        // taken.
        Declare(online, &services);
        Declare(offline, nullptr);
        // Made after the declarations and starting values. The reading tests take their before and
        // after images from this buffer, through GetBuffer(true).
        offline.CreateWorkingBuffer();
        // Gives the fake foundation a text for the unit key ppm, the name the Float case expects
        // in its unit entry.
        scope.fake.texts[L"ppm"] = L"ppm";
    }
    // Gives a store the complete parameter set with its starting values. The tests rely on these
    // numbers: u8 stays at 7 wherever a read must change nothing, and device_status is left unset
    // and shows 0.
    void Declare(CVirtualMemory& store, CCommonServices* names)
    {
        CParameterFactory factory(&store, names);
        factory.CreateNumericParameter(U8, L"u8", EUInt8)->GetValueWrapper()->SetUInt8(7, CValueWrapper::WholeValue);
        auto* f = dynamic_cast<CNumericParameter*>(factory.CreateNumericParameter(F, L"f", EFloat));
        // Two separate ranges, so that the export has to write two Range elements. The starting
        // value 42.5 lies in the first, 0 to 100.
        f->AddRange(0, 100);
        f->AddRange(200, 300);
        f->SetConstantUnit(L"ppm");
        std::wstring error;
        f->SetFromEngineeringValue(L"42.5", error);
        auto* bad = dynamic_cast<CNumericParameter*>(factory.CreateNumericParameter(Bad, L"bad", EFloat));
        bad->AddRange(0, 10);
        // The value wrapper takes 50 although the only range is 0 to 10. This leaves a stored
        // value that fails its check, which the export must show as number 0 with statusFlag
        // invalid.
        bad->GetValueWrapper()->SetFloat(50.0f, CValueWrapper::WholeValue);
        auto* e8 = dynamic_cast<CEnum8Parameter*>(factory.CreateEnumParameter(E8, L"e8", EEnum8));
        e8->AddEnumValue(0, L"OFF", L"");
        e8->AddEnumValue(1, L"ON", L"");
        // Index 1 is the entry ON, so an export that fell back on the first entry, OFF, would be
        // noticed.
        e8->GetValueWrapper()->SetUInt8(1, CValueWrapper::WholeValue);
        auto* b8 = dynamic_cast<CBitEnum8Parameter*>(factory.CreateBitEnumParameter(B8, L"b8", EBitEnum8));
        // Declares the bits 1, 2 and 4 as BIT1, BIT2 and BIT4. The value 2 set below selects BIT2
        // alone, while the export still has to list the three entries.
        for (uint32_t bit : {1u, 2u, 4u}) b8->AddBitValue(bit, L"BIT" + std::to_wstring(bit), L"");
        b8->GetValueWrapper()->SetUInt8(2, CValueWrapper::WholeValue);
        // Two characters in a field of eight: the rest is padding, which must not appear in the
        // exported string.
        factory.CreateStringParameter(Txt, L"txt", EAscii, 8)->SetFromEngineeringValue(L"AB", error);
        // Packed ASCII uses six bits a character, so 8 characters take 48 bits, the byteLength of
        // 6 in the expected document.
        factory.CreateStringParameter(Pa, L"pa", EPackedAscii, 8)->SetFromEngineeringValue(L"KAVOR", error);
        factory.CreateDateParameter(D, L"d");
        // The two 16-bit enumerations stand for types the export accepts in its list but writes no
        // variable for, and whose import is passed over.
        factory.CreateEnumParameter(E16, L"e16", EEnum16);
        factory.CreateBitEnumParameter(B16, L"b16", EBitEnum16);
        // No range is added here, so the export must not write a Ranges element for it. The
        // negative value shows that the sign is kept.
        factory.CreateNumericParameter(I32, L"i32", EInt32)->SetFromEngineeringValue(L"-5", error);
        // The one parameter with read handling only. The access tests try to write it and expect
        // it to stay at 0.
        factory.CreateNumericParameter(RO, L"device_status", EUInt8)->SetHandling(HandlingRead);
        // Built without the factory, because the bit has to be declared through AddBit, which
        // CTestBitEnum32 makes callable. The name is therefore registered by hand in the next
        // line.
        auto* b32 = AddParameterTo<CTestBitEnum32>(store, B32, L"b32");
        if (names) names->GetLookupService()->AddName(B32, L"b32");
        // The highest bit of 32. Read as unsigned it is 2147483648, the index the expected
        // document names; a signed conversion on the way would give a negative number.
        b32->AddBit(0x80000000u, L"HIGH", L"");
        b32->GetValueWrapper()->SetUInt32(0x80000000u, CValueWrapper::WholeValue);
    }
    // Each call loads a new document, so a section written in one case cannot show up in the next.
    IXMLDOMDocument2Ptr NewDocument(const std::wstring& text = kDocument)
    {
        return GetXMLLoader()->LoadFromString(_bstr_t(text.c_str()), false, GetFdtCommonNamespaceManager());
    }
    // The text a parameter shows in the given store. Expected documents take float, date and
    // packed texts from here, so they do not fix a number or date format of their own.
    std::wstring Shown(CVirtualMemory& store, int32_t id) { return EngineeringText(store.GetPrimitiveParameter(id)); }
    // The expected section around the given variables.
    IXMLDOMDocument2Ptr Expected(const std::wstring& variables)
    {
        // The section and its DtmVariables element are present even when the variables are empty.
        // That is the expected result for a listed parameter whose type is not written.
        return NewDocument(std::wstring(L"<FDT xmlns='x-schema:DTMParameterSchema.xml' ") + kFdt +
                           L"><DtmDevice><ExportedVariables><fdt:DtmVariables name='DTM Variables'>" + variables +
                           L"</fdt:DtmVariables></ExportedVariables></DtmDevice></FDT>");
    }
    // The access flags the export gives its variables: readable, not writable. Because of
    // writeAccess 0, reading back a document the service wrote changes nothing.
    static std::wstring Status()
    {
        return L"<fdt:StatusInformation readAccess='1' writeAccess='0'><fdt:EnumeratorEntry index='0' name=''/>"
               L"</fdt:StatusInformation>";
    }
    // A received document with one section holding the variables, and optional elements elsewhere.
    IXMLDOMDocument2Ptr Received(const std::wstring& variables, const std::wstring& outside = L"", bool section = true)
    {
        // The outside text becomes a sibling in front of the section, directly in DtmDevice. With
        // section false the variables argument is dropped along with the section.
        return NewDocument(std::wstring(L"<FDT xmlns='x-schema:DTMParameterSchema.xml' ") + kFdt + L"><DtmDevice>" +
                           outside +
                           (section ? L"<ExportedVariables><fdt:DtmVariables>" + variables +
                                          L"</fdt:DtmVariables></ExportedVariables>"
                                    : std::wstring()) +
                           L"</DtmDevice></FDT>");
    }
    static std::wstring Number(const std::wstring& name, const std::wstring& number, const wchar_t* access)
    {
        // A null access leaves StatusInformation out altogether, which is a different case from
        // writeAccess 0: the parameter's own handling then decides whether the value is applied.
        std::wstring status = access ? std::wstring(L"<fdt:StatusInformation writeAccess='") + access + L"'/>" : L"";
        return L"<fdt:DtmVariable name='" + name + L"'><fdt:Value><fdt:Variant><fdt:NumberData number='" + number +
               L"'/></fdt:Variant></fdt:Value>" + status + L"</fdt:DtmVariable>";
    }
    bool ReadFails(IXMLDOMDocument2Ptr document, std::wstring* message = nullptr)
    {
        // Only a CBaseException counts as a refusal; another exception type leaves this method and
        // fails the test. The message is filled in on a refusal only.
        try {
            service.ReadExportedParameters(document);
            return false;
        } catch (const CBaseException& e) {
            if (message) *message = ToWString(e.GetMessage());
            return true;
        }
    }

    // Members are built in this order and destroyed in reverse. The stores take the address of
    // services, and the export service those of services and parameters, so each stands after what
    // it points to; the apartment comes first and ends last.
    CTestApartment apartment;
    CScopedFoundation scope;
    CCommonServices services;
    CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
    CVirtualMemory offline{nullptr, &services, L"OfflineParameters", false};
    CParameters parameters;
    CExportServiceBase service{&services, &parameters, nullptr, nullptr};
};

// The bench is a base of its own rather than part of the fixture, so that a test can also build
// further benches, as ReadingHonoursHandlingAndTheSection does for each case.
struct Export : ::testing::Test, CExportBench {
};

TEST_F(Export, WritesEachHandledTypeFromStoreOneAndNothingForTheOthers)
{
    // Supplies the limit formatting for the expected ranges. It also serves the parameter bad,
    // which is a float too: its upper limit is NumericUpperLimitText(f, 10).
    CNumericParameter& f = *dynamic_cast<CNumericParameter*>(offline.GetPrimitiveParameter(F));
    const struct {
        const char* name;
        int32_t id;
        std::wstring variable; // empty: no fdt:DtmVariable
    } cases[] = {
        {"UInt8", U8, L"<fdt:DtmVariable name='u8'><fdt:Value><fdt:Variant dataType='int' byteLength='1'>"
                      L"<fdt:NumberData number='7'/></fdt:Variant></fdt:Value>" + Status() + L"</fdt:DtmVariable>"},
        {"Float with unit and two ranges", F,
         L"<fdt:DtmVariable name='f'><fdt:Value><fdt:Variant dataType='float' byteLength='4'><fdt:NumberData number='" +
             Shown(offline, F) + L"'/></fdt:Variant></fdt:Value><fdt:Unit><fdt:EnumeratorVariable><fdt:Variable>"
             L"<fdt:EnumeratorEntry index='1' name='ppm'/></fdt:Variable></fdt:EnumeratorVariable></fdt:Unit>"
             L"<fdt:Ranges><fdt:Range><fdt:LowerRange><fdt:NumberData number='" + NumericLowerLimitText(f, 0) +
             L"'/></fdt:LowerRange><fdt:UpperRange><fdt:NumberData number='" + NumericUpperLimitText(f, 100) +
             L"'/></fdt:UpperRange></fdt:Range><fdt:Range><fdt:LowerRange><fdt:NumberData number='" +
             NumericLowerLimitText(f, 200) + L"'/></fdt:LowerRange><fdt:UpperRange><fdt:NumberData number='" +
             NumericUpperLimitText(f, 300) + L"'/></fdt:UpperRange></fdt:Range></fdt:Ranges>" + Status() +
             L"</fdt:DtmVariable>"},
        {"Float failing its check", Bad,
         L"<fdt:DtmVariable name='bad'><fdt:Value><fdt:Variant dataType='float' byteLength='4'>"
         L"<fdt:NumberData number='0' statusFlag='invalid'/></fdt:Variant></fdt:Value><fdt:Ranges><fdt:Range>"
         L"<fdt:LowerRange><fdt:NumberData number='" + NumericLowerLimitText(f, 0) + L"'/></fdt:LowerRange>"
         L"<fdt:UpperRange><fdt:NumberData number='" + NumericUpperLimitText(f, 10) + L"'/></fdt:UpperRange>"
         L"</fdt:Range></fdt:Ranges>" + Status() + L"</fdt:DtmVariable>"},
        {"Int32 within its type's range only", I32,
         L"<fdt:DtmVariable name='i32'><fdt:Value><fdt:Variant dataType='int' byteLength='4'>"
         L"<fdt:NumberData number='-5'/></fdt:Variant></fdt:Value>" + Status() + L"</fdt:DtmVariable>"},
        {"Enum8", E8,
         L"<fdt:DtmVariable name='e8'><fdt:Value><fdt:Variant dataType='enumerator' byteLength='1'>"
         L"<fdt:EnumeratorVariable><fdt:Variable><fdt:EnumeratorEntry index='1' name='ON'/></fdt:Variable>"
         L"<fdt:EnumeratorEntries><fdt:EnumeratorEntry index='0' name='OFF'/><fdt:EnumeratorEntry index='1' name='ON'/>"
         L"</fdt:EnumeratorEntries></fdt:EnumeratorVariable></fdt:Variant></fdt:Value>" + Status() +
         L"</fdt:DtmVariable>"},
        {"BitEnum8", B8,
         L"<fdt:DtmVariable name='b8'><fdt:Value><fdt:Variant dataType='bitEnumerator' byteLength='1'>"
         L"<fdt:BitEnumeratorVariable><fdt:BitVariable><fdt:EnumeratorEntry index='" + Shown(offline, B8) +
         L"' name='BIT2'/></fdt:BitVariable><fdt:EnumeratorEntries><fdt:EnumeratorEntry index='1' name='BIT1'/>"
         L"<fdt:EnumeratorEntry index='2' name='BIT2'/><fdt:EnumeratorEntry index='4' name='BIT4'/>"
         L"</fdt:EnumeratorEntries></fdt:BitEnumeratorVariable></fdt:Variant></fdt:Value>" + Status() +
         L"</fdt:DtmVariable>"},
        {"BitEnum32", B32,
         L"<fdt:DtmVariable name='b32'><fdt:Value><fdt:Variant dataType='bitEnumerator' byteLength='4'>"
         L"<fdt:BitEnumeratorVariable><fdt:BitVariable><fdt:EnumeratorEntry index='" + Shown(offline, B32) +
         L"' name='HIGH'/></fdt:BitVariable><fdt:EnumeratorEntries><fdt:EnumeratorEntry index='2147483648' "
         L"name='HIGH'/></fdt:EnumeratorEntries></fdt:BitEnumeratorVariable></fdt:Variant></fdt:Value>" + Status() +
         L"</fdt:DtmVariable>"},
        {"Ascii padded with NULs", Txt,
         L"<fdt:DtmVariable name='txt'><fdt:Value><fdt:Variant dataType='ascii' byteLength='8'>"
         L"<fdt:StringData string='AB'/></fdt:Variant></fdt:Value>" + Status() + L"</fdt:DtmVariable>"},
        {"PackedAscii", Pa,
         L"<fdt:DtmVariable name='pa'><fdt:Value><fdt:Variant dataType='packedAscii' byteLength='6'>"
         L"<fdt:StringData string='" + Shown(offline, Pa) + L"'/></fdt:Variant></fdt:Value>" + Status() +
         L"</fdt:DtmVariable>"},
        {"Date", D,
         L"<fdt:DtmVariable name='d'><fdt:Value><fdt:Variant dataType='date' byteLength='3'><fdt:TimeData time='" +
             Shown(offline, D) + L"'/></fdt:Variant></fdt:Value>" + Status() + L"</fdt:DtmVariable>"},
        {"Enum16", E16, L""},
        {"BitEnum16", B16, L""},
    };
    // The selected online store holds another value: the document shows store 1's.
    SetImageBytes(online, U8, {9});
    CXMLComparer comparer;
    for (const auto& c : cases) {
        // A service of its own for each case, so its list holds one id and the document at most
        // one variable.
        CExportServiceBase single{&services, &parameters, nullptr, nullptr};
        EXPECT_TRUE(single.AddExportedParameter(c.id));
        // Adding an id a second time is refused, and the document compared below still shows the
        // variable once.
        EXPECT_FALSE(single.AddExportedParameter(c.id));
        IXMLDOMDocument2Ptr document = NewDocument();
        single.WriteExportedVariables(document);
        // For e16 and b16 the expected variable is empty: the id was accepted above, yet the
        // section must contain no variable.
        EXPECT_TRUE(comparer.IsEqual(document, Expected(c.variable))) << c.name << "\n" << DmNarrow(XmlOf(document));
        // Reading from store 1 must work without leaving it selected, since other users of the
        // parameters go by the selection.
        EXPECT_EQ(&online, parameters.GetSelectedVirtualMemory()) << c.name << ": the selection is not switched";
    }
    // Compares the first two characters only, because the text shown for the eight character field
    // may go on with padding.
    EXPECT_EQ(L"AB", Shown(offline, Txt).substr(0, 2));
}

TEST_F(Export, WritingReplacesTheSectionAndAnEmptyListOnlyRemovesIt)
{
    IXMLDOMDocument2Ptr document = NewDocument();
    service.AddExportedParameter(U8);
    service.WriteExportedVariables(document);
    service.WriteExportedVariables(document);
    // Two writes into one document must leave one section with one variable. Appending instead of
    // replacing would give two of each.
    EXPECT_EQ(1u, CXMLUtilities::SelectNodes(document, L"//ExportedVariables").size());
    EXPECT_EQ(1u, CXMLUtilities::SelectNodes(document, L"//fdt:DtmVariable").size());
    // A service with nothing in its list still removes the section another service wrote, and does
    // not leave an empty one in its place.
    CExportServiceBase empty{&services, &parameters, nullptr, nullptr};
    empty.WriteExportedVariables(document);
    EXPECT_EQ(0u, CXMLUtilities::SelectNodes(document, L"//ExportedVariables").size());

    // Without a DtmDevice element there is no place for the section. The write does not throw,
    // which would end the test here; the failure shows only in the log.
    IXMLDOMDocument2Ptr broken = NewDocument(std::wstring(L"<FDT xmlns='x-schema:DTMParameterSchema.xml'/>"));
    service.WriteExportedVariables(broken);
    EXPECT_TRUE(scope.fake.Logged(L"Error during export variables in parameter document."));
}

TEST_F(Export, ReadingAppliesWritableVariablesToStoreOneOnly)
{
    // A document written by the service itself (writeAccess "0") changes nothing.
    for (int32_t id : {U8, F, E8, Txt}) service.AddExportedParameter(id);
    IXMLDOMDocument2Ptr own = NewDocument();
    service.WriteExportedVariables(own);
    // The hexadecimal text covers the store's working buffer, so a change to a parameter other
    // than the four exported ones would be noticed too.
    const std::wstring before = offline.GetBuffer(true)->ToHexString();
    service.ReadExportedParameters(own);
    EXPECT_EQ(before, offline.GetBuffer(true)->ToHexString());

    // writeAccess "1" sets the value, also "0" for a float, in store 1 while store 2 is selected.
    service.ReadExportedParameters(Received(Number(L"f", L"0", L"1") + Number(L"u8", L"9", L"true") +
                                            L"<fdt:DtmVariable name='txt'><fdt:Value><fdt:Variant><fdt:StringData "
                                            L"string='XY'/></fdt:Variant></fdt:Value><fdt:StatusInformation "
                                            L"writeAccess='1'/></fdt:DtmVariable>"));
    // 0 is the lower limit of the first range and passes the check. The value was 42.5 before, so
    // the change can be seen.
    EXPECT_EQ(0.0f, FloatOf(offline, F));
    // This variable carried writeAccess 'true', which counts the same as '1'; 7 has become 9.
    EXPECT_EQ(L"9", Shown(offline, U8));
    EXPECT_EQ(L"XY", Shown(offline, Txt).substr(0, 2));
    EXPECT_EQ(L"7", Shown(online, U8)) << "the selected online store is not touched";
    EXPECT_EQ(&online, parameters.GetSelectedVirtualMemory());
}

TEST_F(Export, ReadingHonoursHandlingAndTheSection)
{
    // The columns u8 and deviceStatus hold the texts expected in store 1 after the read. A null
    // warning means that the case checks no log text.
    const struct {
        const char* name;
        IXMLDOMDocument2Ptr document;
        const wchar_t* u8;
        const wchar_t* deviceStatus;
        const wchar_t* warning;
    } cases[] = {
        {"no access flag, handling both: applied", Received(Number(L"u8", L"3", nullptr)), L"3", L"0", nullptr},
        {"no access flag, handling read: passed over", Received(Number(L"device_status", L"3", nullptr)), L"7", L"0",
         nullptr},
        {"writeAccess 1 on a read-only parameter: passed over with a warning",
         Received(Number(L"device_status", L"5", L"1")), L"7", L"0",
         L"Imported variable passed over: the parameter cannot be written"},
        {"a type that is not applied: passed over with a warning",
         Received(Number(L"e16", L"1", L"1") + Number(L"u8", L"4", L"1")), L"4", L"0",
         L"Imported variable passed over: its type is not applied"},
        {"variables outside the section are not read", Received(L"", Number(L"u8", L"8", L"1")), L"7", L"0", nullptr},
        {"no section: nothing is read", Received(L"", Number(L"u8", L"8", L"1"), false), L"7", L"0", nullptr},
    };
    for (const auto& c : cases) {
        // A new bench for each case starts again at u8 7 and device_status 0, and with its own
        // log, so a warning from an earlier case cannot satisfy a later one.
        CExportBench fresh;
        fresh.service.ReadExportedParameters(c.document);
        // Passing over a variable does not end the read: in the e16 case the u8 that follows is
        // still applied and shows 4.
        EXPECT_EQ(c.u8, fresh.Shown(fresh.offline, U8)) << c.name;
        EXPECT_EQ(c.deviceStatus, fresh.Shown(fresh.offline, RO)) << c.name;
        if (c.warning) {
            EXPECT_TRUE(fresh.scope.fake.Logged(c.warning)) << c.name;
        }
    }
}

TEST_F(Export, AFailingVariableLeavesStoreOneAsItWas)
{
    // In each case a valid u8 of 9 comes first and the failing variable second. A read that
    // applied variables one by one without undoing them would leave 9 behind.
    const struct {
        const char* name;
        std::wstring variables;
        std::wstring message;
    } cases[] = {
        {"writeAccess not a Boolean", Number(L"u8", L"9", L"1") + Number(L"f", L"1", L"yes"), L"Input format is not valid"},
        {"unknown name", Number(L"u8", L"9", L"1") + Number(L"nobody", L"1", L"1"),
         L"##EXPORT_SERVICE_UNKNOWN_PARAM nobody"},
        {"value refused", Number(L"u8", L"9", L"1") + Number(L"f", L"abc", L"1"), L""},
    };
    // The cases share one bench: a refused read must restore the store, so each case starts from
    // u8 7 again.
    for (const auto& c : cases) {
        const std::wstring before = offline.GetBuffer(true)->ToHexString();
        std::wstring message;
        EXPECT_TRUE(ReadFails(Received(c.variables), &message)) << c.name;
        // An empty expected message means that the refusal alone is checked, not its wording.
        if (!c.message.empty()) {
            EXPECT_EQ(c.message, message) << c.name;
        }
        EXPECT_EQ(before, offline.GetBuffer(true)->ToHexString()) << c.name << ": the earlier variable is undone";
        EXPECT_EQ(L"7", Shown(offline, U8)) << c.name;
    }
    // The case with the number abc compares no message, so the logged text is checked in its
    // place.
    EXPECT_TRUE(scope.fake.Logged(L"Error setting numeric parameter"));
}

TEST_F(Export, ARefusedDocumentLeavesAnEnumerationNotEntered)
{
    // The enumeration is applied, then a later variable refuses the document: the entry is undone whole, so
    // that the enumeration is not taken for one the user entered (which reading dependants would pass over).
    CPrimitiveParameter* e8 = offline.GetPrimitiveParameter(E8);
    // The starting value went in through the value wrapper, which does not count as a user entry.
    // The state must be 0 here for the checks below to mean anything.
    ASSERT_EQ(0, e8->GetTransferState());
    // Sets the validity flag so that its restoration can be checked along with the value and the
    // transfer state.
    e8->SetValueValid(true);
    // The entry names an index without a text. Index 0 is OFF while the store holds 1, so applying
    // it makes a visible change.
    const std::wstring enumeration =
        L"<fdt:DtmVariable name='e8'><fdt:Value><fdt:Variant><fdt:EnumeratorVariable><fdt:Variable>"
        L"<fdt:EnumeratorEntry index='0'/></fdt:Variable></fdt:EnumeratorVariable></fdt:Variant></fdt:Value>"
        L"<fdt:StatusInformation writeAccess='1'/></fdt:DtmVariable>";
    // The enumeration comes first and is valid; the float abc behind it causes the refusal.
    EXPECT_TRUE(ReadFails(Received(enumeration + Number(L"f", L"abc", L"1"))));
    EXPECT_EQ(L"1", Shown(offline, E8)) << "ON";
    EXPECT_EQ(0, e8->GetTransferState());
    EXPECT_TRUE(e8->IsValueValid());

    // The same variable alone is applied and counts as entered.
    service.ReadExportedParameters(Received(enumeration));
    EXPECT_EQ(L"0", Shown(offline, E8)) << "OFF";
    // Shows that the import does move the state from 0 to 1, so the 0 after the refused document
    // is the result of undoing.
    EXPECT_EQ(1, e8->GetTransferState());
}

} // namespace
