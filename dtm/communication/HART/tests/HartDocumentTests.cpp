// The FDT HART communication documents: the requests the builder writes and what the extractor reads from the
// frame's responses.

#include <gtest/gtest.h>

#include "dtm/communication/HART/DataExchangeStatus.h"
#include "dtm/communication/HART/HartXMLBuilder.h"
#include "dtm/communication/HART/HartXMLExtractor.h"
#include "foundation/XMLLoader.h"
#include "foundation/tests/TestSupport.h"
#include "foundation/tests/XmlTestSupport.h"

using namespace xmltest;

namespace {

// Shared helpers for these tests. They match names by namespace URI rather than by prefix, so the
// checks hold whichever prefixes the builder writes.
class HartDocuments : public ComTest {
protected:
    // The request as the frame reads it, with the fdt prefix bound for the queries.
    IXMLDOMDocument2Ptr Read(const _bstr_t& request) {
        // XPath has no default namespace, so elements of the unprefixed HART schema need a prefix
        // of their own. Without h bound here, a query such as //h:ShortAddress could not be
        // resolved.
        CNamespaceManager namespaces;
        namespaces.AddNamespace(L"fdt", L"x-schema:FDTDataTypesSchema.xml");
        namespaces.AddNamespace(L"h", L"x-schema:FDTHARTCommunicationSchema.xml");
        return GetXMLLoader()->LoadFromString(request, false, namespaces);
    }
    std::wstring AttributeNS(IXMLDOMDocument2Ptr document, const wchar_t* element, const wchar_t* name,
                             const wchar_t* uri) {
        IXMLDOMNodePtr node = SelectSingle(document, element);
        if (node == nullptr)
            return L"<no element>";
        IXMLDOMNamedNodeMapPtr attributes;
        node->get_attributes(&attributes);
        IXMLDOMNodePtr attribute;
        attributes->getQualifiedItem(_bstr_t(name), _bstr_t(uri), &attribute);
        if (attribute == nullptr)
            return L"<none>";
        BSTR text = nullptr;
        attribute->get_text(&text);
        // The false makes the wrapper take over the BSTR from get_text without copying it, so it
        // is freed here once.
        return W(_bstr_t(text, false));
    }
};

const wchar_t* const kFdt = L"x-schema:FDTDataTypesSchema.xml";

// Wraps a body in a complete response whose command number is fixed at 3, the number the extractor
// tests expect back. The fdt prefix is declared on the root, so a body may use fdt elements.
std::wstring Response(const std::wstring& body) {
    return L"<FDT xmlns='x-schema:FDTHARTCommunicationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
           L"<DataExchangeResponse commandNumber='3' communicationReference='r'>" +
           body + L"</DataExchangeResponse></FDT>";
}

}  // namespace

TEST_F(HartDocuments, ConnectRequestsCarryTheSystemTagOnlyFromVersion121) {
    struct Case {
        SchemaVersion version;
        const wchar_t* systemTag;
        bool written;
    };
    // The rows lie on both sides of the limit: 0.0.0 and 1.2.0 write no system tag, 1.2.1 and
    // 1.2.2 do. The last row has a sufficient version but an empty tag, which must be left out
    // too.
    const Case cases[] = {
        {SchemaVersion(0, 0, 0, 0), L"SYS", false}, {SchemaVersion(1, 2, 0, 0), L"SYS", false},
        {SchemaVersion(1, 2, 1, 0), L"SYS", true},  {SchemaVersion(1, 2, 2, 0), L"SYS", true},
        {SchemaVersion(1, 2, 1, 0), L"", false},
    };
    for (const Case& c : cases) {
        CHartXMLBuilder builder;
        builder.SetSchemaVersion(c.version);
        IXMLDOMDocument2Ptr request = Read(builder.ConnectRequest(L"PT-101", 0, c.systemTag));
        SCOPED_TRACE(c.version.Minor() * 10 + c.version.Release());
        EXPECT_EQ(L"FDT", NodeName(SelectSingle(request, L"/*")));
        EXPECT_EQ(1, CountNodes(request, L"/h:FDT/h:ConnectRequest/h:ShortAddress"));
        EXPECT_EQ(L"PT-101", AttributeNS(request, L"//h:ConnectRequest", L"tag", kFdt));
        EXPECT_EQ(L"0", AttributeOf(SelectSingle(request, L"//h:ShortAddress"), L"shortAddress"));
        // For the unwritten rows the attribute must be absent; an empty systemTag would fail the
        // comparison.
        EXPECT_EQ(c.written ? std::wstring(c.systemTag) : std::wstring(L"<none>"),
                  AttributeNS(request, L"//h:ConnectRequest", L"systemTag", kFdt));
    }
}

TEST_F(HartDocuments, DataExchangeRequestsCarryDataOnlyWhenThereIsSome) {
    CHartXMLBuilder builder;
    IXMLDOMDocument2Ptr empty = Read(builder.DataExchangeRequest(255, L"ref-1", L""));
    EXPECT_EQ(L"255", AttributeOf(SelectSingle(empty, L"//h:DataExchangeRequest"), L"commandNumber"));
    EXPECT_EQ(L"ref-1", AttributeOf(SelectSingle(empty, L"//h:DataExchangeRequest"), L"communicationReference"));
    // Empty data leaves out the whole element, not just the byteArray value.
    EXPECT_EQ(0, CountNodes(empty, L"//fdt:CommunicationData"));

    IXMLDOMDocument2Ptr withData = Read(builder.DataExchangeRequest(6, L"ref-1", L"0A1B2C"));
    // The wildcard counts children of whatever name. Together with the next check it proves that
    // the data element is the sole child of the request.
    EXPECT_EQ(1, CountNodes(withData, L"//h:DataExchangeRequest/*"));
    EXPECT_EQ(1, CountNodes(withData, L"/h:FDT/h:DataExchangeRequest/fdt:CommunicationData"));
    EXPECT_EQ(L"0A1B2C", AttributeOf(SelectSingle(withData, L"//fdt:CommunicationData"), L"byteArray"));

    // Texts from the frame go in as values, whatever they hold.
    const wchar_t* const reference = L"a'b\"c<d&e";
    // The reference holds both kinds of quote, an opening angle bracket and an ampersand. Pasted
    // in unescaped, it would end the attribute early or make the document unloadable, so reading
    // back the same text proves the escaping.
    for (const _bstr_t& request : {builder.DisconnectRequest(reference), builder.Abort(reference)}) {
        IXMLDOMDocument2Ptr document = Read(request);
        EXPECT_EQ(std::wstring(reference),
                  AttributeOf(SelectSingle(document, L"/h:FDT/*"), L"communicationReference"));
    }
}

TEST_F(HartDocuments, TheExtractorReadsNumberDataAndStatus) {
    CHartXMLExtractor extractor;
    // Asking before a document has been loaded is an error of its own, distinct from a missing
    // attribute.
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { extractor.GetCommandNumber(); }));

    extractor.LoadXML(Response(L"<fdt:CommunicationData byteArray='00fe'/>"
                               L"<Status deviceStatus='64'><CommandResponse value='0'/></Status>")
                          .c_str());
    EXPECT_EQ(3, extractor.GetCommandNumber());
    EXPECT_EQ(L"00fe", W(extractor.GetResponseData()));
    // Both bytes start at 0xFF, so a value the extractor failed to overwrite would show up against
    // the expected 64 and 0.
    CDataExchangeStatus status(0xFF, 0xFF);
    extractor.GetDataExchangeStatus(status);
    EXPECT_EQ(64, status.GetDeviceStatus());
    EXPECT_TRUE(status.IsCommandResponse());
    EXPECT_EQ(0, status.GetStatusByte());

    struct Case {
        const wchar_t* body;
        unsigned short error;
        const wchar_t* details;
        int kind;
    };
    // Kind 1 stands for a CommandResponse and 0 for a CommunicationStatus. The second row holds
    // both elements with CommunicationStatus first, and that one is reported. A kind of -1 marks
    // the rows that must fail, where the kind is not checked; their details name the path that was
    // not found.
    const Case cases[] = {
        {L"<Status deviceStatus='0'><CommandResponse value='5'/></Status>", 0, L"", 1},
        {L"<Status deviceStatus='0'><CommunicationStatus value='136'/><CommandResponse value='0'/></Status>", 0, L"",
         0},
        {L"<Status deviceStatus='0'/>", ERR_MISSING_XML_ATTRIBUTE, L"//Status/CommandResponse", -1},
        {L"<Status><CommandResponse value='0'/></Status>", ERR_MISSING_XML_ATTRIBUTE, L"//Status/@deviceStatus", -1},
        {L"<Status deviceStatus='0'><CommandResponse/></Status>", ERR_MISSING_XML_ATTRIBUTE, L"//Status/*/@value",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        extractor.LoadXML(Response(c.body).c_str());
        // None of these bodies has a CommunicationData element: that gives an empty text, not an
        // exception.
        EXPECT_EQ(L"", W(extractor.GetResponseData()));
        // The kind starts at 9, which is neither of the two valid results, so a call that left it
        // alone would be noticed.
        std::uint8_t device = 0, kind = 9, value = 0;
        std::wstring details;
        EXPECT_EQ(c.error, CodeOf([&] { extractor.GetStatus(device, kind, value); }, &details));
        EXPECT_EQ(std::wstring(c.details), details);
        if (c.kind >= 0) {
            EXPECT_EQ(c.kind, kind);
        }
    }

    extractor.LoadXML(L"<FDT><DataExchangeResponse/></FDT>");
    std::wstring details;
    EXPECT_EQ(ERR_MISSING_XML_ATTRIBUTE, CodeOf([&] { extractor.GetCommandNumber(); }, &details));
    EXPECT_EQ(L"//@commandNumber", details);
    // A command number must fit a byte and be plain decimal: 256 is one too large, and 1e2 must
    // not be read as 100 or cut down to 1. Just the exception type is fixed here, not its code.
    for (const wchar_t* number : {L"256", L"-1", L"x", L"1e2"}) {
        extractor.LoadXML((std::wstring(L"<FDT><R commandNumber='") + number + L"'/></FDT>").c_str());
        EXPECT_THROW(extractor.GetCommandNumber(), _com_error) << number;
    }

    // A text that does not load keeps the response loaded before.
    extractor.LoadXML(Response(L"<Status deviceStatus='0'><CommandResponse value='0'/></Status>").c_str());
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { extractor.LoadXML(L"<FDT><broken"); }));
    // The loop above ended with the number 1e2 loaded, so this 3 comes from the valid response
    // loaded just before the broken text.
    EXPECT_EQ(3, extractor.GetCommandNumber());
}

TEST(DataExchangeStatus, DefaultsToSuccessAndTellsResponseCodesFromCommunicationStatus) {
    CDataExchangeStatus status;
    EXPECT_EQ(0, status.GetDeviceStatus());
    EXPECT_TRUE(status.IsCommandResponse());
    EXPECT_EQ(0, status.GetStatusByte());
    // 0x7F and 0x80 are the two sides of the limit: bit 7 set means communication status. The
    // value 136 in the extractor cases is 0x88 and falls on that side.
    EXPECT_TRUE(CDataExchangeStatus(0x10, 0x7F).IsCommandResponse());
    EXPECT_FALSE(CDataExchangeStatus(0x10, 0x80).IsCommandResponse());
    EXPECT_EQ(0x10, CDataExchangeStatus(0x10, 0x88).GetDeviceStatus());
}
