// The DTM information document: loading and translating templates, the FDT version per frame, version
// information, schema paths, device types attached in place and the supported-device-type test.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FunctionFixture.h"
#include "PersistenceFakes.h"
#include "dtm/documents/DTMInformationDocument.h"
#include "dtm/documents/DeviceType.h"
#include "foundation/XMLLoader.h"

using namespace functiontest;

namespace {

// Frame status whose version can be switched in the middle of a test, so that one document can be
// used first under FDT 1.2 and then under FDT 1.2.1.
class SwitchStatus : public fakes::FakeStatus {
public:
    bool fdt121 = false;
    bool IsFdt121Frame() override { return fdt121; }
};

// The name {device_setup} is a placeholder that loading has to translate. The XML comment before
// DtmDeviceTypes puts a node that is no element among the children of DtmInfo.
std::wstring Template(const std::wstring& fdtVersion, const std::wstring& deviceTypes) {
    return L"<FDT xmlns='x-schema:DTMInformationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
           L"<DtmInfo><FDTVersion " + fdtVersion + L"/>"
           L"<fdt:VersionInformation name='{device_setup}' vendor='V' version='1' date='2020-01-01'/>"
           L"<!-- note --><DtmDeviceTypes>" + deviceTypes + L"</DtmDeviceTypes></DtmInfo></FDT>";
}

// The name sits in the nested version information and the id on the element itself; the
// supported-type test compares both.
std::wstring Type(const wchar_t* id, const wchar_t* name) {
    return std::wstring(L"<fdt:DtmDeviceType dtmDevTypeID='") + id + L"'><fdt:VersionInformation name='" + name +
           L"' vendor='V' version='1' date='2020-01-01'/></fdt:DtmDeviceType>";
}

// The description as a text of its own.
std::wstring Alone(const wchar_t* id, const wchar_t* name) {
    return L"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>" + Type(id, name) + L"</FDT>";
}

std::wstring ValueIn(const _bstr_t& xml, const wchar_t* xpath) {
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(xml, false, GetFdtCommonNamespaceManager());
    IXMLDOMNodePtr node;
    document->selectSingleNode(_bstr_t(xpath), &node);
    // "(none)" tells a missing node from one whose text is empty.
    if (node == nullptr)
        return L"(none)";
    BSTR text = nullptr;
    node->get_text(&text);
    return W(_bstr_t(text, false));
}

class InformationDocument : public ComAndLanguage {};

}  // namespace

TEST_F(InformationDocument, LoadsTranslatedTemplatesAndIsEmptyAfterAFailedLoad) {
    CDTMInformationDocumentImpl document;
    // Before the first load the operations answer differently: GetXML and the setter throw
    // different codes, GetDocument returns null without throwing, and the count fails with a COM
    // error.
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { document.GetXML(); }));
    EXPECT_TRUE(document.GetDocument() == nullptr);
    EXPECT_EQ(ERR_COM_ERROR, CodeOf([&] { document.GetDeviceTypeCount(); }));
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([&] { document.SetVersionInformation(L"a", L"b", L"c", L"d"); }));

    document.LoadTemplate(Template(L"major='1' minor='2'", Type(L"1", L"A")).c_str());
    EXPECT_EQ(L"Device setup", ValueIn(document.GetXML(), L"//DtmInfo/fdt:VersionInformation/@name"));
    EXPECT_TRUE(document.GetDocument() != nullptr);

    // A good template is loaded at this point. The failed load discards it, as the next GetXML
    // shows, so callers cannot fall back on the earlier document.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { document.LoadTemplate(L"<FDT><DtmInfo>"); }));
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { document.GetXML(); }));
    // A file that does not exist gives the same code as malformed text.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { document.LoadTemplateFromFile(L"C:\\no\\such\\file.xml"); }));

    CTempFolder folder(L"info");
    const std::wstring path = folder.Write(L"info.xml", "<FDT xmlns='x-schema:DTMInformationSchema.xml'><DtmInfo/></FDT>");
    document.LoadTemplateFromFile(path.c_str());
    // A DtmInfo without DtmDeviceTypes counts as zero types, not as an error.
    EXPECT_EQ(0, document.GetDeviceTypeCount());
}

TEST_F(InformationDocument, FdtVersionFollowsTheFrame) {
    SwitchStatus status;
    CDTMInformationDocumentImpl document;
    document.SetDTMStatus(&status);
    // Release 7 and build 6 differ from the values set below, so an untouched attribute can be
    // recognized.
    document.LoadTemplate(Template(L"major='9' minor='9' release='7' build='6'", L"").c_str());

    // FDT 1.2: release and build are neither written nor read.
    document.SetFdtVersion(1, 2, 1, 0);
    const _bstr_t xml = document.GetXML();
    EXPECT_EQ(L"1", ValueIn(xml, L"//FDTVersion/@major"));
    EXPECT_EQ(L"2", ValueIn(xml, L"//FDTVersion/@minor"));
    // SetFdtVersion was called with release 1, but the template's 7 stays in the text under FDT
    // 1.2.
    EXPECT_EQ(L"7", ValueIn(xml, L"//FDTVersion/@release"));
    // Release and build start at 9 so that the zeros below prove GetFdtVersion assigned them.
    std::uint32_t major = 0, minor = 0, release = 9, build = 9;
    document.GetFdtVersion(major, minor, release, build);
    EXPECT_EQ(1u, major);
    EXPECT_EQ(2u, minor);
    EXPECT_EQ(0u, release);
    EXPECT_EQ(0u, build);

    status.fdt121 = true;
    // The same call on the same document now writes release and build, since the frame is asked
    // for its version again after the switch.
    document.SetFdtVersion(1, 2, 1, 0);
    document.GetFdtVersion(major, minor, release, build);
    EXPECT_EQ(1u, release);
    EXPECT_EQ(0u, build);

    CDTMInformationDocumentImpl noRelease;
    noRelease.SetDTMStatus(&status);
    noRelease.LoadTemplate(Template(L"major='1' minor='2'", L"").c_str());
    std::wstring details;
    // Under FDT 1.2.1 a template without release cannot be read, though the same text is fine
    // under FDT 1.2.
    EXPECT_EQ(ERR_STD_EXCEPTION, CodeOf([&] { noRelease.GetFdtVersion(major, minor, release, build); }, &details));
    EXPECT_EQ(L"Input is empty", details);

    // Without status the frame counts as FDT 1.2.
    CDTMInformationDocumentImpl alone;
    alone.LoadTemplate(Template(L"major='1' minor='2'", L"").c_str());
    alone.SetFdtVersion(1, 2, 1, 0);
    // The attribute is not even created, so an FDT 1.2 frame gets no release it did not have in
    // the template.
    EXPECT_EQ(L"(none)", ValueIn(alone.GetXML(), L"//FDTVersion/@release"));
    alone.GetFdtVersion(major, minor, release, build);
    EXPECT_EQ(0u, release);

    CDTMInformationDocumentImpl empty;
    // Setting a version needs a loaded document; an empty one is refused with the same code as
    // SetVersionInformation gives.
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([&] { empty.SetFdtVersion(1, 2, 0, 0); }));
}

TEST_F(InformationDocument, VersionInformationAndSchemaPaths) {
    CDTMInformationDocumentImpl document;
    document.LoadTemplate(Template(L"major='1' minor='2'", L"").c_str());
    document.SetVersionInformation(L"N", L"W", L"2", L"2021-02-03");
    document.AddSchemaPath(L"bus1", L"path1");
    document.AddSchemaPath(L"bus2", L"path2");
    const _bstr_t xml = document.GetXML();
    EXPECT_EQ(L"W", ValueIn(xml, L"//DtmInfo/fdt:VersionInformation/@vendor"));
    IXMLDOMDocument2Ptr loaded = GetXMLLoader()->LoadFromString(xml, false, GetFdtCommonNamespaceManager());
    IXMLDOMNodePtr third;
    // The index counts from 0 and only elements match: FDTVersion is 0, fdt:VersionInformation 1
    // and the new DtmSchemaPaths 2, ahead of DtmDeviceTypes.
    loaded->selectSingleNode(_bstr_t(L"//DtmInfo/*[2]"), &third);
    ASSERT_TRUE(third != nullptr);
    BSTR name = nullptr;
    third->get_nodeName(&name);
    EXPECT_EQ(L"DtmSchemaPaths", W(_bstr_t(name, false)));
    BSTR uri = nullptr;
    third->get_namespaceURI(&uri);
    // The element has to be created in the document's own namespace, not merely carry the right
    // name.
    EXPECT_EQ(L"x-schema:DTMInformationSchema.xml", W(_bstr_t(uri, false)));
    // The path added last comes first: path2 is at index 0 and bus1 has moved to 1.
    EXPECT_EQ(L"path2", ValueIn(xml, L"//DtmSchemaPaths/*[0]/@fdt:path"));
    EXPECT_EQ(L"bus1", ValueIn(xml, L"//DtmSchemaPaths/*[1]/@fdt:busCategory"));

    // No DtmInfo: the insertion fails on the missing parent.
    CDTMInformationDocumentImpl bare;
    bare.LoadTemplate(L"<FDT xmlns='x-schema:DTMInformationSchema.xml'/>");
    EXPECT_EQ(ERR_COM_ERROR, CodeOf([&] { bare.AddSchemaPath(L"b", L"p"); }));
}

TEST_F(InformationDocument, DeviceTypesAreAttachedInPlaceAndMatchedByIdAndName) {
    SwitchStatus status;
    CDTMInformationDocumentImpl document;
    document.SetDTMStatus(&status);
    document.LoadTemplate(Template(L"major='1' minor='2'", Type(L"1", L"Alpha") + Type(L"2", L"Beta")).c_str());
    ASSERT_EQ(2, document.GetDeviceTypeCount());

    CDeviceType first;
    // This ties first to the element inside the document instead of handing out a copy, and does
    // not mark it as modified.
    ASSERT_TRUE(document.GetDeviceType(0, first));
    EXPECT_EQ(L"Alpha", W(first.GetVerInfo_Name()));
    EXPECT_FALSE(first.IsModified());
    first.AddDeviceIcon(3, L"C:\\icon.ico");
    // The icon was added through first, yet it shows up in the document's text without being
    // stored back.
    EXPECT_EQ(L"C:\\icon.ico", ValueIn(document.GetXML(), L"//fdt:DtmDeviceType[0]/fdt:DeviceIcon/@path"));

    CDeviceType untouched(Alone(L"9", L"Z").c_str(), nullptr);
    // With two types the valid indexes are 0 and 1. Any other index returns false and leaves the
    // object passed in as it was, here still named "Z".
    EXPECT_FALSE(document.GetDeviceType(2, untouched));
    EXPECT_FALSE(document.GetDeviceType(-1, untouched));
    EXPECT_EQ(L"Z", W(untouched.GetVerInfo_Name()));

    const struct {
        const wchar_t* id;
        const wchar_t* name;
        bool supported;
    } cases[] = {
        {L"2", L"Beta", true}, {L"1", L"Alpha", true}, {L"1", L"Beta", false},
        {L"2", L"beta", false}, {L"3", L"Beta", false},
    };
    // Id and name must match within one entry, and the name by case. Id 1 with "Beta" fails
    // although both occur in the document, and "beta" does not match "Beta".
    for (const auto& c : cases) {
        CDeviceType asked(Alone(c.id, c.name).c_str(), nullptr);
        EXPECT_EQ(c.supported, document.IsDeviceTypeSupported(asked)) << c.id << " " << c.name;
    }
    CDeviceType noId(L"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><fdt:DtmDeviceType><fdt:VersionInformation "
                     L"name='Gamma'/></fdt:DtmDeviceType></FDT>",
                     nullptr);
    document.AddDeviceType(&noId);
    // Neither side has an id here, so the missing ids count as equal and the name decides.
    EXPECT_TRUE(document.IsDeviceTypeSupported(noId));

    CDTMInformationDocumentImpl none;
    none.LoadTemplate(Template(L"major='1' minor='2'", L"").c_str());
    EXPECT_FALSE(none.IsDeviceTypeSupported(noId));
}

TEST_F(InformationDocument, AddsDescriptionsOfOtherDocumentsAsCopies) {
    CDTMInformationDocumentImpl document;
    document.LoadTemplate(Template(L"major='1' minor='2'", Type(L"1", L"Alpha")).c_str());
    // Null is ignored and adds no entry.
    document.AddDeviceType(nullptr);
    EXPECT_EQ(1, document.GetDeviceTypeCount());

    // Another prefix for the FDT data types in the added description.
    CDeviceType other(L"<R xmlns:d='x-schema:FDTDataTypesSchema.xml'><d:DtmDeviceType dtmDevTypeID='5'>"
                      L"<d:VersionInformation name='Other'/></d:DtmDeviceType></R>",
                      nullptr);
    // The description uses the prefix d for the same namespace; the count and GetDeviceType must
    // still recognize it.
    document.AddDeviceType(&other);
    ASSERT_EQ(2, document.GetDeviceTypeCount());
    CDeviceType added;
    ASSERT_TRUE(document.GetDeviceType(1, added));
    EXPECT_EQ(L"Other", W(added.GetVerInfo_Name()));
    // added is attached to the document's entry, so this changes the document. The source keeps id
    // 5, which shows that AddDeviceType stored a copy.
    added.SetDtmDevTypeID(L"6");
    EXPECT_EQ(L"5", W(other.GetDtmDevTypeID()));
    // The text of the document reads back.
    CDTMInformationDocumentImpl reread;
    // Reading the text back shows that the entry with the foreign prefix was written together with
    // its namespace declaration.
    reread.LoadTemplate(document.GetXML());
    EXPECT_EQ(2, reread.GetDeviceTypeCount());

    CDTMInformationDocumentImpl noTypes;
    noTypes.LoadTemplate(L"<FDT xmlns='x-schema:DTMInformationSchema.xml'><DtmInfo/></FDT>");
    // AddDeviceType does not create a missing DtmDeviceTypes element; the template has to provide
    // it.
    EXPECT_EQ(ERR_COM_ERROR, CodeOf([&] { noTypes.AddDeviceType(&other); }));

    // The caller owns the object from the factory, which starts empty and needs a template before
    // GetXML works.
    std::unique_ptr<CDTMInformationDocument> made(CreateDTMInformationDocument());
    ASSERT_TRUE(made != nullptr);
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { made->GetXML(); }));
}
