// The device type description: reading, persistence, the attribute table, version information, bus
// categories and the protocol documents, icons, bitmaps, DTM documents and data-set formats.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PersistenceFakes.h"
#include "ProcessLog.h"
#include "dtm/documents/DeviceType.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "foundation/tests/TestSupport.h"

namespace {

// The URI behind the fdt prefix. Described and kRich spell it out in their text; the test with
// another prefix compares a parsed node's namespace with this constant.
const wchar_t* const kFdt = L"x-schema:FDTDataTypesSchema.xml";

// A status whose frame is FDT 1.2 or FDT 1.2.1 as the test says.
class SwitchStatus : public fakes::FakeStatus {
public:
    // Public and changeable, so one status object can serve both rounds of a loop: the test sets
    // it before it builds the next description.
    bool fdt121 = false;
    bool IsFdt121Frame() override { return fdt121; }
};

// The attributes are pasted straight behind the element name and nothing is escaped, so a
// non-empty argument must start with a space: " dtmDevTypeID='7'" gives <fdt:DtmDeviceType
// dtmDevTypeID='7'>. Content goes in as raw markup and needs the fdt prefix on its elements.
std::wstring Described(const std::wstring& content, const std::wstring& attributes = L"") {
    return L"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><fdt:DtmDeviceType" + attributes + L">" + content +
           L"</fdt:DtmDeviceType></FDT>";
}

// Rich FDT 1.2.1 content in the schema's order.
const wchar_t* const kRich =
    L"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
    L"<fdt:DtmDeviceType dtmDevTypeID='KV-1' dtmDevTypeIDVersion='3' manufacturerId='38' deviceTypeId='226'"
    L" subDeviceType='gas' deviceTypeInformation='info' deviceTypeInformationPath='C:\\x.txt'>"
    L"<fdt:VersionInformation name='Kavor' vendor='V' version='1.0.2' date='2020-05-17'/>"
    L"<fdt:SupportedLanguages><fdt:LanguageId languageId='1033'/></fdt:SupportedLanguages>"
    L"<fdt:BusCategories>"
    L"<fdt:BusCategory busCategory='036D1498-387B-11D4-86E1-00E0987270B9' busCategoryName='HART'>"
    L"<fdt:CommunicationTypeEntry communicationType='required'/></fdt:BusCategory>"
    L"<fdt:BusCategory busCategory='AAAA'><fdt:CommunicationTypeEntry communicationType='supported'/>"
    L"</fdt:BusCategory></fdt:BusCategories>"
    L"<fdt:DeviceIcon path='a.ico'/>"
    L"<fdt:DtmDocuments><fdt:DtmDocument label='Manual' documentClassification='help'>"
    L"<fdt:DocumentFile file='m.pdf'/></fdt:DtmDocument></fdt:DtmDocuments>"
    L"<fdt:DeviceBitmap deviceGraphicState='device' path='d.bmp'/>"
    L"<fdt:DataSetFormats><fdt:Current dataSetID='DS1' description='first'/>"
    L"<fdt:Supported dataSetID='DS0' levelOfSupport='full' description=''/></fdt:DataSetFormats>"
    L"</fdt:DtmDeviceType></FDT>";

// The qualified names of the element's children, in order.
std::vector<std::wstring> ChildNames(CDeviceType& type) {
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(type.WriteToXML(), false, GetFdtCommonNamespaceManager());
    IXMLDOMNodeListPtr list;
    // The pattern matches elements and skips comments: a description holding a comment and
    // BusCategories lists just the second.
    document->selectNodes(_bstr_t(L"/*/*"), &list);
    std::vector<std::wstring> names;
    long count = 0;
    list->get_length(&count);
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr node;
        list->get_item(i, &node);
        BSTR name = nullptr;
        node->get_nodeName(&name);
        // get_nodeName hands over a string the caller must free. Passing false makes _bstr_t take
        // it over without a copy and free it; true would copy it and leak the original.
        names.push_back(W(_bstr_t(name, false)));
    }
    return names;
}

// The value the query selects in the element's text, or "(none)".
std::wstring ValueIn(const _bstr_t& xml, const wchar_t* xpath) {
    // The namespace manager binds the fdt prefix for the query, so expressions can use it whatever
    // prefix the text itself declares.
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(xml, false, GetFdtCommonNamespaceManager());
    IXMLDOMNodePtr node;
    document->selectSingleNode(_bstr_t(xpath), &node);
    // A missing node must differ from an empty value: an absent description attribute gives
    // "(none)", while description='' gives an empty string. The tests for optional attributes rest
    // on this difference.
    if (node == nullptr)
        return L"(none)";
    BSTR text = nullptr;
    node->get_text(&text);
    return W(_bstr_t(text, false));
}

// Gives 0 when nothing matches, so a test can show that an element was not created, or that a
// second call updated the existing one instead of adding another.
long CountIn(const _bstr_t& xml, const wchar_t* xpath) {
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(xml, false, GetFdtCommonNamespaceManager());
    IXMLDOMNodeListPtr list;
    document->selectNodes(_bstr_t(xpath), &list);
    long count = 0;
    list->get_length(&count);
    return count;
}

class DeviceTypeTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no XML object is created without a
    // working COM apartment.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }

private:
    // As a fixture member it outlives the locals of a test body, so the COM pointers held there
    // are released before the apartment is left.
    ComApartment m_com;
};

}  // namespace

TEST_F(DeviceTypeTest, ReadsWritesAndReadsBackAnEqualDescription) {
    CDeviceType type(Described(L"", L" dtmDevTypeID='7'").c_str(), nullptr);
    // A description built from text counts as modified at once, while one filled by ReadFromXML,
    // as below, does not.
    EXPECT_TRUE(type.IsModified());
    EXPECT_EQ(L"7", W(type.GetDtmDevTypeID()));
    EXPECT_EQ(L"", W(type.GetVerInfo_Name()));

    // The round trip goes through text, so equality here compares content and not a shared
    // element.
    CDeviceType back;
    back.ReadFromXML(type.WriteToXML());
    EXPECT_FALSE(back.IsModified());
    EXPECT_TRUE(back.IsEqual(type));

    CDeviceType rich(kRich, nullptr);
    CDeviceType richBack;
    richBack.ReadFromXML(rich.WriteToXML());
    EXPECT_TRUE(richBack.IsEqual(rich));
    EXPECT_FALSE(richBack.IsEqual(type));
    // One changed attribute is enough both to set the modified flag and to end the equality with
    // the source.
    richBack.SetSubDeviceType(L"other");
    EXPECT_TRUE(richBack.IsModified());
    EXPECT_FALSE(richBack.IsEqual(rich));
}

TEST_F(DeviceTypeTest, RefusedTextKeepsTheEarlierElement) {
    CDeviceType type(Described(L"", L" dtmDevTypeID='7'").c_str(), nullptr);
    std::wstring details;
    // Well-formed text without a device type element is refused, and the error details carry the
    // whole refused text. Text that does not parse, as two lines below, gives the same code.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { type.ReadFromXML(L"<FDT><Other/></FDT>"); }, &details));
    EXPECT_EQ(L"<FDT><Other/></FDT>", details);
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { type.ReadFromXML(L"<FDT"); }));
    // Checked after both refusals: the old element may be replaced only once the new text has been
    // parsed and its device type found.
    EXPECT_EQ(L"7", W(type.GetDtmDevTypeID()));
}

TEST_F(DeviceTypeTest, EmptyDescriptionRefusesEveryElementOperationWith528) {
    CDeviceType empty;
    // A default-constructed description has no element yet already counts as modified.
    EXPECT_TRUE(empty.IsModified());
    long kind = 0;
    _bstr_t a, b, c;
    // The operations are stored as functions so that one loop can check them all. They share the
    // output variables above, whose values do not matter because each call is expected to throw. A
    // new operation that needs the element belongs in this list.
    const std::vector<std::function<void()>> operations = {
        [&] { empty.WriteToXML(); }, [&] { empty.GetNode(); }, [&] { empty.GetVerInfo_Date(false); },
        [&] { empty.GetVerInfo_Version(); }, [&] { empty.GetVerInfo_Name(); }, [&] { empty.GetVerInfo_Vendor(); },
        [&] { empty.GetDeviceTypeInformation(); }, [&] { empty.GetSubDeviceType(); },
        [&] { empty.SetSubDeviceType(L"x"); }, [&] { empty.GetManufacturerId(); }, [&] { empty.GetDeviceTypeId(); },
        [&] { empty.SetDeviceTypeId(1); }, [&] { empty.ExtractSupportedProtocols(); },
        [&] { empty.ExtractRequiredProtocols(); }, [&] { empty.GetDeviceTypeInformationPath(); },
        [&] { empty.GetDtmDevTypeID(); }, [&] { empty.GetDtmDevTypeIDVersion(); }, [&] { empty.GetDeviceIcon(0); },
        [&] { empty.GetDeviceBitmap(0); }, [&] { empty.GetDtmDocument(0, 0, kind, a, b, c); },
        [&] { empty.GetCurrentDataSetFormat(); }, [&] { empty.SetDeviceTypeInformationFromFile(L"x"); },
        [&] { empty.SetDeviceTypeInformationFromString(L"x"); }, [&] { empty.SetDtmDevTypeID(L"x"); },
        [&] { empty.SetDtmDevTypeIDVersion(1); }, [&] { empty.SetVersionInfo(L"", L"", L"", L""); },
        [&] { empty.AddDeviceIcon(3, L"p"); }, [&] { empty.AddDeviceBitmap(0, L"p"); },
        [&] { empty.AddDtmDocument(0, 0, 0, L"", L"", L""); }, [&] { empty.AddBusCategory(L"x", L"", 0); },
        [&] { empty.AddCurrentDataSetFormat(L"x", L""); }, [&] { empty.AddSupportedDataSetFormat(L"x", 0, L""); },
        [&] { empty.HasProtocol(L"x"); },
    };
    // The lambdas have no names, so the index in the message is what leads back to the failing
    // entry, counted from 0.
    for (size_t i = 0; i < operations.size(); ++i)
        EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf(operations[i])) << "operation " << i;

    // Comparison of empty descriptions: two are equal, one is not.
    CDeviceType other;
    CDeviceType full(Described(L"").c_str(), nullptr);
    EXPECT_TRUE(empty.IsEqual(other));
    EXPECT_FALSE(empty.IsEqual(full));
    EXPECT_FALSE(full.IsEqual(empty));

    // The flag is kept apart from the element, so it can be reset even when there is none.
    empty.ResetModified();
    EXPECT_FALSE(empty.IsModified());
}

TEST_F(DeviceTypeTest, AttributeGettersAndSetters) {
    CDeviceType rich(kRich, nullptr);
    EXPECT_EQ(L"KV-1", W(rich.GetDtmDevTypeID()));
    EXPECT_EQ(3u, rich.GetDtmDevTypeIDVersion());
    EXPECT_EQ(38u, rich.GetManufacturerId());
    EXPECT_EQ(226u, rich.GetDeviceTypeId());
    EXPECT_EQ(L"gas", W(rich.GetSubDeviceType()));
    EXPECT_EQ(L"info", W(rich.GetDeviceTypeInformation()));
    EXPECT_EQ(L"C:\\x.txt", W(rich.GetDeviceTypeInformationPath()));
    EXPECT_EQ(L"Kavor", W(rich.GetVerInfo_Name()));
    EXPECT_EQ(L"V", W(rich.GetVerInfo_Vendor()));
    EXPECT_EQ(L"1.0.2", W(rich.GetVerInfo_Version()));

    CDeviceType bare(Described(L"").c_str(), nullptr);
    // A missing text value reads as an empty string, but a missing number cannot be converted and
    // throws. Callers of the numeric getters must expect that.
    EXPECT_EQ(L"", W(bare.GetVerInfo_Version()));
    // Written as try and catch because the message is checked as well as the throw; ADD_FAILURE
    // covers the case where nothing is thrown.
    try {
        bare.GetDtmDevTypeIDVersion();
        ADD_FAILURE() << "no conversion error";
    } catch (const std::exception& e) {
        EXPECT_STREQ("Input is empty", e.what());
    }

    bare.ResetModified();
    // The largest 32-bit unsigned value. It must be written as 4294967295 and read back the same;
    // a detour through a signed 32-bit number would write -1.
    bare.SetDeviceTypeId(4294967295u);
    EXPECT_TRUE(bare.IsModified());
    // This setter takes a signed number and writes the sign, so -1 stands in the XML as "-1".
    bare.SetDtmDevTypeIDVersion(-1);
    bare.SetDtmDevTypeID(L"ID");
    bare.SetSubDeviceType(L"sub");
    bare.SetDeviceTypeInformationFromString(L"text");
    const _bstr_t xml = bare.WriteToXML();
    EXPECT_EQ(L"4294967295", ValueIn(xml, L"//fdt:DtmDeviceType/@deviceTypeId"));
    EXPECT_EQ(L"-1", ValueIn(xml, L"//fdt:DtmDeviceType/@dtmDevTypeIDVersion"));
    EXPECT_EQ(L"ID", ValueIn(xml, L"//fdt:DtmDeviceType/@dtmDevTypeID"));
    EXPECT_EQ(L"sub", ValueIn(xml, L"//fdt:DtmDeviceType/@subDeviceType"));
    EXPECT_EQ(L"text", ValueIn(xml, L"//fdt:DtmDeviceType/@deviceTypeInformation"));
    EXPECT_EQ(4294967295u, bare.GetDeviceTypeId());
}

TEST_F(DeviceTypeTest, DateAsWrittenAndLocalised) {
    CDeviceType rich(kRich, nullptr);
    EXPECT_EQ(L"2020-05-17", W(rich.GetVerInfo_Date(false)));
    SYSTEMTIME date = {};
    date.wYear = 2020;
    date.wMonth = 5;
    date.wDay = 17;
    wchar_t expected[256] = {};
    // The expected text comes from the Windows call for the user's short date, so the test holds
    // under any regional setting. The length 255 leaves the last of the 256 zeroed characters as
    // terminator.
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, expected, 255);
    EXPECT_EQ(std::wstring(expected), W(rich.GetVerInfo_Date(true)));

    CDeviceType bare(Described(L"").c_str(), nullptr);
    // A missing date gives an empty string even when localising is asked for. Text that is present
    // but is no date throws, as the next case shows.
    EXPECT_EQ(L"", W(bare.GetVerInfo_Date(true)));
    CDeviceType odd(Described(L"<fdt:VersionInformation date='no date'/>").c_str(), nullptr);
    EXPECT_THROW(odd.GetVerInfo_Date(true), _com_error);
}

TEST_F(DeviceTypeTest, VersionInformationIsCreatedFirstOrUpdated) {
    // The comment stands in front of the first element, so the insertion has to cope with a first
    // child that is not an element.
    CDeviceType type(Described(L"<!-- c --><fdt:BusCategories/>").c_str(), nullptr);
    type.SetVersionInfo(L"N", L"V", L"1", L"2021-01-02");
    EXPECT_EQ((std::vector<std::wstring>{L"fdt:VersionInformation", L"fdt:BusCategories"}), ChildNames(type));
    EXPECT_EQ(L"N", W(type.GetVerInfo_Name()));
    // The second call must overwrite the four attributes of the existing element; the count of 1
    // below would be 2 if it inserted again.
    type.SetVersionInfo(L"M", L"W", L"2", L"2022-01-02");
    EXPECT_EQ(L"W", W(type.GetVerInfo_Vendor()));
    EXPECT_EQ(L"2022-01-02", W(type.GetVerInfo_Date(false)));
    EXPECT_EQ(1, CountIn(type.WriteToXML(), L"//fdt:VersionInformation"));
}

TEST_F(DeviceTypeTest, BusCategoriesByModeNewestFirst) {
    // The mode picks the communication type entries: 0 writes supported, 1 required, 2 both in
    // that order. Other values, here 3 and 7, still add the category but without an entry.
    const struct {
        long mode;
        std::vector<std::wstring> entries;
    } cases[] = {
        {0, {L"supported"}}, {1, {L"required"}}, {2, {L"supported", L"required"}}, {3, {}}, {7, {}},
    };
    for (const auto& c : cases) {
        // A fresh description for each mode keeps the entry count down to what this one call
        // wrote.
        CDeviceType type(Described(L"<fdt:VersionInformation name='n'/><fdt:DeviceIcon path='i'/>").c_str(), nullptr);
        type.ResetModified();
        type.AddBusCategory(L"P1", L"", c.mode);
        EXPECT_TRUE(type.IsModified());
        const _bstr_t xml = type.WriteToXML();
        EXPECT_EQ(static_cast<long>(c.entries.size()), CountIn(xml, L"//fdt:CommunicationTypeEntry")) << c.mode;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            // Positions in these queries count from 0, as in MSXML's XSLPattern and unlike XPath,
            // so [0] is the first entry. For mode 2, i = 0 finds supported and i = 1 finds
            // required.
            const std::wstring query = L"//fdt:BusCategory/fdt:CommunicationTypeEntry[" + std::to_wstring(i) +
                                       L"]/@communicationType";
            EXPECT_EQ(c.entries[i], ValueIn(xml, query.c_str())) << c.mode;
        }
        // An empty name leaves the attribute out instead of writing it empty.
        EXPECT_EQ(L"(none)", ValueIn(xml, L"//fdt:BusCategory/@busCategoryName"));
    }
    CDeviceType type(Described(L"<fdt:VersionInformation name='n'/><fdt:DeviceIcon path='i'/>").c_str(), nullptr);
    type.AddBusCategory(L"First", L"one", 0);
    type.AddBusCategory(L"Second", L"", 1);
    // The container is created once and placed between the version information and the icon,
    // although the icon was there first.
    EXPECT_EQ((std::vector<std::wstring>{L"fdt:VersionInformation", L"fdt:BusCategories", L"fdt:DeviceIcon"}),
              ChildNames(type));
    const _bstr_t xml = type.WriteToXML();
    // A new category goes in front of the earlier ones, so Second, added last, has position 0 and
    // First moves to 1.
    EXPECT_EQ(L"Second", ValueIn(xml, L"//fdt:BusCategory[0]/@busCategory"));
    EXPECT_EQ(L"one", ValueIn(xml, L"//fdt:BusCategory[1]/@busCategoryName"));

    // The comparison ignores case but needs the whole identifier: "Firs" does not match "First",
    // and an empty string matches nothing.
    EXPECT_TRUE(type.HasProtocol(L"second"));
    EXPECT_TRUE(type.HasProtocol(L"FIRST"));
    EXPECT_FALSE(type.HasProtocol(L"Firs"));
    EXPECT_FALSE(type.HasProtocol(L""));
    CDeviceType none(Described(L"").c_str(), nullptr);
    EXPECT_FALSE(none.HasProtocol(L""));
}

TEST_F(DeviceTypeTest, ExtractedProtocolDocuments) {
    CDeviceType rich(kRich, nullptr);
    const _bstr_t supported = rich.ExtractSupportedProtocols();
    // The result is a complete document with its own XML declaration, not a fragment of the device
    // type.
    EXPECT_EQ(0u, W(supported).find(L"<?xml version='1.0'?><FDT"));
    // kRich has one required and one supported category, so each extraction must return exactly
    // one; two would mean the filter on the communication type was lost.
    EXPECT_EQ(1, CountIn(supported, L"/*/fdt:BusCategories/fdt:BusCategory"));
    EXPECT_EQ(L"AAAA", ValueIn(supported, L"//fdt:BusCategory/@busCategory"));
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(supported, false, GetFdtCommonNamespaceManager());
    IXMLDOMElementPtr root;
    document->get_documentElement(&root);
    BSTR uri = nullptr;
    root->get_namespaceURI(&uri);
    // The root belongs to the protocols namespace while the categories under it keep the data
    // types namespace. Both are needed: the schema is chosen by the root's namespace.
    EXPECT_EQ(L"x-schema:DTMProtocolsSchema.xml", W(_bstr_t(uri, false)));

    const _bstr_t required = rich.ExtractRequiredProtocols();
    EXPECT_EQ(1, CountIn(required, L"//fdt:BusCategory"));
    EXPECT_EQ(L"HART", ValueIn(required, L"//fdt:BusCategory/@busCategoryName"));

    // FDT 1.2 bus categories (no communication type) are all required and carry the entry from then on.
    CDeviceType old(Described(L"<fdt:BusCategories><fdt:BusCategory busCategory='A'><!-- c --></fdt:BusCategory>"
                              L"<fdt:BusCategory busCategory='B'/></fdt:BusCategories>")
                        .c_str(),
                    nullptr);
    old.ResetModified();
    // Asked for first, while the categories still have no entry. Neither counts as supported, and
    // an empty result is reported as an error, not as an empty document.
    EXPECT_EQ(ERR_NO_PROTOCOLS, CodeOf([&] { old.ExtractSupportedProtocols(); }));
    const _bstr_t oldRequired = old.ExtractRequiredProtocols();
    EXPECT_EQ(2, CountIn(oldRequired, L"//fdt:BusCategory[fdt:CommunicationTypeEntry/@communicationType='required']"));
    // Extracting writes the required entries into the description's own element, so a call that
    // looks like a plain read changes the XML. The modified flag stays clear all the same.
    EXPECT_EQ(2, CountIn(old.WriteToXML(), L"//fdt:CommunicationTypeEntry[@communicationType='required']"));
    EXPECT_FALSE(old.IsModified());

    CDeviceType onlySupported(
        Described(L"<fdt:BusCategories><fdt:BusCategory busCategory='A'><fdt:CommunicationTypeEntry "
                  L"communicationType='supported'/></fdt:BusCategory></fdt:BusCategories>")
            .c_str(),
        nullptr);
    // The rule that a category is required by default applies when it has no entry. This one says
    // supported, so nothing is left for the required list.
    EXPECT_EQ(ERR_NO_PROTOCOLS, CodeOf([&] { onlySupported.ExtractRequiredProtocols(); }));
    CDeviceType none(Described(L"").c_str(), nullptr);
    EXPECT_EQ(ERR_NO_PROTOCOLS, CodeOf([&] { none.ExtractSupportedProtocols(); }));
    EXPECT_EQ(ERR_NO_PROTOCOLS, CodeOf([&] { none.ExtractRequiredProtocols(); }));
}

TEST_F(DeviceTypeTest, ProtocolDocumentsOfAnotherPrefixAreWellFormedAndInTheFdtNamespace) {
    // A child DTM that binds the FDT data types to the prefix "d" (and "fdt" to nothing of interest).
    const wchar_t* const text =
        L"<Root xmlns:d='x-schema:FDTDataTypesSchema.xml'><d:DtmDeviceType><d:BusCategories>"
        L"<d:BusCategory busCategory='P1'><d:CommunicationTypeEntry communicationType='supported'/></d:BusCategory>"
        L"<d:BusCategory busCategory='P2'/>"
        L"</d:BusCategories></d:DtmDeviceType></Root>";
    // P1 is marked supported and P2 has no entry, so P2 counts as required and each extracted
    // document holds exactly one category.
    CDeviceType type(text, nullptr);
    for (const _bstr_t& xml : {type.ExtractSupportedProtocols(), type.ExtractRequiredProtocols()}) {
        // Parsing the result again proves that the prefix d, bound on the source's root, is still
        // declared in the extracted document.
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(xml, false, GetFdtCommonNamespaceManager());
        IXMLDOMNodeListPtr list;
        ASSERT_TRUE(SUCCEEDED(document->selectNodes(_bstr_t(L"/*/fdt:BusCategories/fdt:BusCategory"), &list)));
        long count = 0;
        list->get_length(&count);
        EXPECT_EQ(1, count) << W(xml);
        IXMLDOMNodePtr category;
        list->get_item(0, &category);
        BSTR uri = nullptr;
        // The namespace of the node is compared, not its prefix, since the prefix may differ
        // between documents.
        category->get_namespaceURI(&uri);
        EXPECT_EQ(kFdt, W(_bstr_t(uri, false)));
    }
    EXPECT_EQ(L"P2", ValueIn(type.ExtractRequiredProtocols(), L"//fdt:BusCategory/@busCategory"));
}

TEST_F(DeviceTypeTest, InformationFromAFileInAFolderNamedOutsideTheAnsiCodePage) {
    testlog::ProcessLog& log = testlog::ProcessLog::Instance(L"dtm_tests.log");
    ASSERT_TRUE(log.IsOn());
    // These characters do not exist in a Western ANSI code page, so a path narrowed to one on the
    // way would no longer find the file.
    CTempFolder folder(L"\u65e5\u672c\u8a9e\u0416");
    // The byte E9 is é in Windows-1252 and is expected back as U+00E9. Followed by a space it
    // would not be valid UTF-8, so the case depends on the file being read in the ANSI code page.
    const std::wstring path = folder.Write(L"info.txt", "caf\xe9 text");
    SwitchStatus status;
    for (bool fdt121 : {false, true}) {
        status.fdt121 = fdt121;
        CDeviceType type(Described(L"").c_str(), &status);
        type.ResetModified();
        type.SetDeviceTypeInformationFromFile(path.c_str());
        EXPECT_TRUE(type.IsModified());
        EXPECT_EQ(L"caf\u00e9 text", W(type.GetDeviceTypeInformation()));
        // The text is taken over for both frame versions, but the path is recorded for an FDT
        // 1.2.1 frame alone.
        EXPECT_EQ(fdt121 ? path : L"", W(type.GetDeviceTypeInformationPath()));
    }
    // Takes out what the log holds so far, so the later check sees just the entries of the missing
    // file.
    log.TakeNew();
    CDeviceType type(Described(L"", L" deviceTypeInformation='old'").c_str(), &status);
    type.ResetModified();
    // A missing file is logged and not thrown, and the earlier text and the modified flag stay as
    // they were.
    EXPECT_NO_THROW(type.SetDeviceTypeInformationFromFile(folder.File(L"missing.txt").c_str()));
    EXPECT_FALSE(type.IsModified());
    EXPECT_EQ(L"old", W(type.GetDeviceTypeInformation()));
    const std::string written = log.TakeNew();
    EXPECT_TRUE(testlog::Has(written, "Missing File")) << written;
    EXPECT_TRUE(testlog::Has(written, "CDeviceType::SetDeviceTypeInformationFromFile")) << written;
}

TEST_F(DeviceTypeTest, IconsWithAndWithoutGraphicState) {
    CDeviceType type(Described(L"<fdt:VersionInformation name='n'/><fdt:DtmDocuments/>").c_str(), nullptr);
    // State 3 stands for an icon without a graphic state. There is room for one of these, so the
    // second call replaces the path of the first.
    type.AddDeviceIcon(3, L"first");
    type.AddDeviceIcon(3, L"second");
    EXPECT_EQ(1, CountIn(type.WriteToXML(), L"//fdt:DeviceIcon"));
    // A lone icon without a state answers for every state asked.
    for (long state : {0L, 1L, 2L})
        EXPECT_EQ(L"second", W(type.GetDeviceIcon(state))) << state;
    type.AddDeviceIcon(1, L"p1");
    // Once an icon with a state has been added, state 0 no longer gets the general icon.
    EXPECT_EQ(L"", W(type.GetDeviceIcon(0)));
    EXPECT_EQ(L"p1", W(type.GetDeviceIcon(1)));

    CDeviceType states(Described(L"<fdt:VersionInformation name='n'/>").c_str(), nullptr);
    states.AddDeviceIcon(0, L"p0");
    states.AddDeviceIcon(1, L"p1");
    const _bstr_t xml = states.WriteToXML();
    // The icon added last stands first, so position 0 is the one for state 1, written as
    // diagnosis.
    EXPECT_EQ(L"diagnosis", ValueIn(xml, L"//fdt:DeviceIcon[0]/@deviceGraphicState"));
    const struct {
        long state;
        const wchar_t* path;
    } cases[] = {{0, L"p0"}, {1, L"p1"}, {2, L""}, {3, L""}};
    for (const auto& c : cases)
        EXPECT_EQ(c.path, W(states.GetDeviceIcon(c.state))) << c.state;

    CDeviceType single(Described(L"<fdt:DeviceIcon deviceGraphicState='oem' path='o'/>").c_str(), nullptr);
    // The state oem is number 2. A single icon that names a state serves that state alone; the
    // fallback needs an icon without one.
    EXPECT_EQ(L"o", W(single.GetDeviceIcon(2)));
    EXPECT_EQ(L"", W(single.GetDeviceIcon(0)));
}

TEST_F(DeviceTypeTest, BitmapsHaveNoFallbackAndStandBehindIconsAndDocuments) {
    CDeviceType type(Described(L"<fdt:DeviceIcon path='i'/><fdt:DtmDocuments/><fdt:DataSetFormats/>").c_str(), nullptr);
    type.AddDeviceBitmap(0, L"b0");
    // State 5 is outside the named states, yet the bitmap is still added: the list below shows two
    // DeviceBitmap elements, both between the documents and the data-set formats.
    type.AddDeviceBitmap(5, L"none");
    EXPECT_EQ((std::vector<std::wstring>{L"fdt:DeviceIcon", L"fdt:DtmDocuments", L"fdt:DeviceBitmap",
                                         L"fdt:DeviceBitmap", L"fdt:DataSetFormats"}),
              ChildNames(type));
    EXPECT_EQ(L"b0", W(type.GetDeviceBitmap(0)));
    EXPECT_EQ(L"", W(type.GetDeviceBitmap(1)));
    CDeviceType plain(Described(L"<fdt:DeviceBitmap path='x'/>").c_str(), nullptr);
    // Unlike an icon, a bitmap without a graphic state is not found under any of the three states.
    for (long state : {0L, 1L, 2L})
        EXPECT_EQ(L"", W(plain.GetDeviceBitmap(state))) << state;
}

TEST_F(DeviceTypeTest, DtmDocumentsByClassificationAndLanguage) {
    CDeviceType type(Described(L"<fdt:VersionInformation name='n'/><fdt:DeviceIcon path='i'/>"
                               L"<fdt:DeviceBitmap deviceGraphicState='device' path='b'/>")
                         .c_str(),
                     nullptr);
    type.AddDtmDocument(1, 1033, 1, L"Web", L"http://x", L"");
    // Language 0 means no language, so the attribute is left out. Being added last, this document
    // stands at position 0, and its classification 0 is written as help.
    type.AddDtmDocument(0, 0, 2, L"Tool", L"t.exe", L"-a");
    EXPECT_EQ((std::vector<std::wstring>{L"fdt:VersionInformation", L"fdt:DeviceIcon", L"fdt:DtmDocuments",
                                         L"fdt:DeviceBitmap"}),
              ChildNames(type));
    const _bstr_t xml = type.WriteToXML();
    EXPECT_EQ(L"help", ValueIn(xml, L"//fdt:DtmDocument[0]/@documentClassification"));
    EXPECT_EQ(L"(none)", ValueIn(xml, L"//fdt:DtmDocument[0]/@documentLanguageId"));
    EXPECT_EQ(L"1033", ValueIn(xml, L"//fdt:DtmDocument[1]/@documentLanguageId"));

    // Asking for language 0 accepts a document in any language, so (1, 0) finds the one written
    // for 1033. A different language, 1031, finds nothing.
    const struct {
        long classification;
        std::uint32_t language;
        bool found;
        long kind;
        const wchar_t* file;
        const wchar_t* parameters;
    } cases[] = {
        {1, 1033, true, 1, L"http://x", L""}, {1, 1031, false, -1, L"", L""}, {1, 0, true, 1, L"http://x", L""},
        {0, 0, true, 2, L"t.exe", L"-a"},     {3, 0, false, -1, L"", L""},
    };
    for (const auto& c : cases) {
        // Starts at -1, which is no valid kind, so a failed search can be seen to leave it alone.
        long kind = -1;
        _bstr_t label(L""), file(L""), parameters(L"");
        EXPECT_EQ(c.found, type.GetDtmDocument(c.classification, c.language, kind, label, file, parameters))
            << c.classification << " " << c.language;
        EXPECT_EQ(c.kind, kind);
        EXPECT_EQ(c.file, W(file));
        EXPECT_EQ(c.parameters, W(parameters));
    }

    // Without languages in the documents the language is not asked.
    CDeviceType plain(kRich, nullptr);
    long kind = -1;
    _bstr_t label, file, parameters;
    EXPECT_TRUE(plain.GetDtmDocument(0, 1031, kind, label, file, parameters));
    // The document in kRich is a DocumentFile element, which is reported as kind 0.
    EXPECT_EQ(0, kind);
    EXPECT_EQ(L"Manual", W(label));
    EXPECT_EQ(L"m.pdf", W(file));

    // A kind outside 0 to 2 is refused and nothing changes.
    const _bstr_t before = type.WriteToXML();
    type.ResetModified();
    // The refusal must leave no half-built document behind: the text is compared with the copy
    // taken before the call, and the modified flag must still be clear.
    EXPECT_THROW(type.AddDtmDocument(0, 0, 5, L"x", L"y", L""), _com_error);
    EXPECT_EQ(W(before), W(type.WriteToXML()));
    EXPECT_FALSE(type.IsModified());
}

TEST_F(DeviceTypeTest, DataSetFormats) {
    testlog::ProcessLog& log = testlog::ProcessLog::Instance(L"dtm_tests.log");
    CDeviceType type(Described(L"<fdt:VersionInformation name='n'/><fdt:ClassificationIds/><fdt:Other/>").c_str(),
                     nullptr);
    EXPECT_EQ(L"", W(type.GetCurrentDataSetFormat()));
    log.TakeNew();
    type.ResetModified();
    // A supported format needs the DataSetFormats element that adding the current format creates.
    // Called too early, it adds nothing and logs the right order of calls without throwing.
    type.AddSupportedDataSetFormat(L"S", 0, L"");
    EXPECT_FALSE(type.IsModified());
    EXPECT_EQ(0, CountIn(type.WriteToXML(), L"//fdt:DataSetFormats"));
    EXPECT_TRUE(testlog::Has(log.TakeNew(), "You should call CDeviceType::AddCurrentDataSetFormat first."));

    type.AddCurrentDataSetFormat(L"C1", L"");
    type.AddSupportedDataSetFormat(L"S1", 0, L"");
    type.AddSupportedDataSetFormat(L"S2", 1, L"two");
    EXPECT_EQ((std::vector<std::wstring>{L"fdt:VersionInformation", L"fdt:ClassificationIds", L"fdt:DataSetFormats",
                                         L"fdt:Other"}),
              ChildNames(type));
    _bstr_t xml = type.WriteToXML();
    EXPECT_EQ(L"(none)", ValueIn(xml, L"//fdt:Current/@description"));
    // Supported formats are appended in call order, unlike bus categories: position 0 is the
    // current format, 1 is S1 and 2 is S2.
    EXPECT_EQ(L"S1", ValueIn(xml, L"//fdt:DataSetFormats/*[1]/@dataSetID"));
    EXPECT_EQ(L"partial", ValueIn(xml, L"//fdt:DataSetFormats/*[2]/@levelOfSupport"));
    EXPECT_EQ(L"C1", W(type.GetCurrentDataSetFormat()));

    // Adding a current format again updates the one that is there. C2 brings a description, and
    // the empty one given with C3 then clears it to an empty attribute, whereas on a new element
    // an empty description is left out.
    type.AddCurrentDataSetFormat(L"C2", L"desc");
    type.AddCurrentDataSetFormat(L"C3", L"");
    xml = type.WriteToXML();
    EXPECT_EQ(1, CountIn(xml, L"//fdt:Current"));
    EXPECT_EQ(L"", ValueIn(xml, L"//fdt:Current/@description"));
    EXPECT_EQ(L"C3", W(type.GetCurrentDataSetFormat()));

    // A DataSetFormats without a current format gets one in front.
    CDeviceType partial(Described(L"<fdt:DataSetFormats><fdt:Supported dataSetID='S'/></fdt:DataSetFormats>").c_str(),
                        nullptr);
    partial.AddCurrentDataSetFormat(L"C", L"d");
    // The current format is put before the supported one already there, so it takes position 0.
    EXPECT_EQ(L"C", ValueIn(partial.WriteToXML(), L"//fdt:DataSetFormats/*[0]/@dataSetID"));
}

TEST_F(DeviceTypeTest, CopiesShareTheElementAndGetNodeIsDetached) {
    CDeviceType source(kRich, nullptr);
    CDeviceType target;
    // CopyTo hands over the same element, not a duplicate, so a change through either object shows
    // in both. Code that needs an independent description has to go through the XML text.
    source.CopyTo(target);
    target.SetDtmDevTypeID(L"changed");
    EXPECT_EQ(L"changed", W(source.GetDtmDevTypeID()));

    // GetNode returns a copy without a parent. Changing its attribute below does not reach the
    // description, which still reads "changed".
    IXMLDOMNodePtr node = source.GetNode();
    IXMLDOMNodePtr parent;
    node->get_parentNode(&parent);
    EXPECT_TRUE(parent == nullptr);
    CXMLUtilities::SetAttributeValue(node, L"", L"dtmDevTypeID", L"copy");
    EXPECT_EQ(L"changed", W(source.GetDtmDevTypeID()));
}

// A copy into another document (as the parameter document takes the device type) keeps every value as written:
// an attribute of white space only, spaces around a value, and the text of character nodes.
TEST_F(DeviceTypeTest, CopyIntoAnotherDocumentKeepsValuesAsWritten) {
    IXMLDOMDocument2Ptr source = GetXMLLoader()->LoadFromString(
        L"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><fdt:DtmDeviceType dtmDevTypeID=' ' subDeviceType='  gas  '"
        L" deviceTypeInformation='&#9;&#10;' fdt:tag=' '><Text xml:space='preserve'>  two  </Text>"
        L"<![CDATA[ cdata ]]><!-- note --></fdt:DtmDeviceType></FDT>",
        false, GetFdtCommonNamespaceManager());
    IXMLDOMNodePtr element;
    source->selectSingleNode(_bstr_t(L"//fdt:DtmDeviceType"), &element);
    ASSERT_NE(nullptr, element);
    // The target has no namespace declarations of its own, so the copy has to bring along the
    // binding for fdt:tag.
    IXMLDOMDocument2Ptr target = GetXMLLoader()->LoadFromString(L"<Target/>", false, GetNullNamespaceManager());
    IXMLDOMNodePtr copy = CopyNodeIntoDocument(target, element);
    ASSERT_NE(nullptr, copy);
    const struct {
        const wchar_t* attribute;
        const wchar_t* value;
    } attributes[] = {{L"dtmDevTypeID", L" "}, {L"subDeviceType", L"  gas  "}, {L"deviceTypeInformation", L"\t\n"},
                      {L"fdt:tag", L" "}};
    for (const auto& a : attributes) {
        EXPECT_EQ(a.value, W(CXMLUtilities::GetAttributeValue(copy, L"", a.attribute, true))) << a.attribute;
    }
    // Read back from the copy's text as well, as the frame reads it.
    const _bstr_t written = CXMLUtilities::GetXML(copy);
    IXMLDOMDocument2Ptr reread = GetXMLLoader()->LoadFromString(written, false, GetNullNamespaceManager());
    EXPECT_EQ(L" ", W(CXMLUtilities::GetAttributeValue(reread, L"/*", L"dtmDevTypeID", true))) << W(written);
    // The character nodes in order: the text inside Text, the CDATA section and the comment.
    std::vector<std::wstring> values;
    for (const IXMLDOMNodePtr& node : CXMLUtilities::SelectNodes(copy, L".//node()")) {
        DOMNodeType type = NODE_INVALID;
        node->get_nodeType(&type);
        if (type == NODE_TEXT || type == NODE_CDATA_SECTION || type == NODE_COMMENT) {
            _variant_t value;
            // The node value is read and not the text property, which in MSXML can trim white
            // space and would hide a loss.
            node->get_nodeValue(&value);
            values.push_back(W(_bstr_t(value)));
        }
    }
    EXPECT_EQ((std::vector<std::wstring>{L"  two  ", L" cdata ", L" note "}), values);
}

TEST_F(DeviceTypeTest, RequiredProtocolsAreValidatedAgainstTheProtocolsSchema) {
    CDeviceType type(kRich, nullptr);
    // Without a schema for the namespace the document is taken as parsed.
    EXPECT_EQ(0, CodeOf([&] { type.ExtractRequiredProtocols(); }));

    // A stand-in schema that refuses any child of FDT (Wine's schema conversion accepts no foreign
    // child element under an open model either, so only the refusal can be shown here).
    CTempFolder folder(L"protocols");
    // With empty content and a closed model, an FDT root with a BusCategories child breaks the
    // schema, which is what a protocol document always has.
    folder.Write(L"DTMProtocolsSchema.xml", "<Schema name='DTMProtocolsSchema' xmlns='urn:schemas-microsoft-com:xml-data'>"
                                            "<ElementType name='FDT' content='empty' model='closed'/></Schema>");
    ASSERT_TRUE(GetXMLLoader()->AddSchemas(folder.Path().c_str(), {L"DTMProtocolsSchema.xml"}));
    // The same call on the same description succeeded before the schema was added, so the check
    // runs at each extraction with the schemas loaded at that time.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { type.ExtractRequiredProtocols(); }));
    // The supported list is not validated.
    EXPECT_EQ(0, CodeOf([&] { type.ExtractSupportedProtocols(); }));
    // The schemas stay with the loader that the other tests also use. Left in place, this one
    // would make their extraction of required protocols fail.
    GetXMLLoader()->ReleaseSchemaCache();
}
