/*
 * Exercises the XML loader through parsing, validation, schema registration, namespace lookup and
 * error reporting. Tests go either through the shared loader that GetXMLLoader() returns or
 * through a local CXMLLoaderImpl, which gets a RecordingLogger so that its log output can be
 * compared. Refusals are checked as an error code plus a details text, both obtained through
 * CodeOf, and 0 is the expected code where a load has to succeed. The shared loader carries state
 * between calls: the last error text, which a later success leaves in place, and the schema cache.
 * Tests about schemas therefore register their files before the validating loads that depend on
 * them.
 */
#include "XmlTestSupport.h"

#include "foundation/BaseException.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Logger.h"
#include "foundation/XMLLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace xmltest;

namespace
{
// An FDT-like document: the FDT root in a default namespace, children in the fdt and func namespaces.
const wchar_t* const kFunctionsDocument =
    L"<FDT xmlns='x-schema:DTMFunctionSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
    L" xmlns:func='x-schema:DTMFunctionsSchema.xml'>"
    L"<Functions><fdt:Function fdt:name='first'/><fdt:Function fdt:name='second'/></Functions>"
    L"<func:StandardFunctions><func:Entry id='1'/></func:StandardFunctions>"
    L"</FDT>";

// Stand-in XDR schema of a tiny vocabulary: Root holds Item elements with a string id.
const char* const kItemSchema =
    "<Schema name='ItemSchema' xmlns='urn:schemas-microsoft-com:xml-data'"
    " xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
    "<ElementType name='Item' content='empty' model='closed'>"
    "<AttributeType name='id' dt:type='string'/><attribute type='id'/></ElementType>"
    "<ElementType name='Root' content='eltOnly' model='closed'>"
    "<element type='Item' minOccurs='0' maxOccurs='*'/></ElementType>"
    "</Schema>";

// Reaches ReportParseError and AddSchema, which the tests call on the implementation class. The
// static_cast does no check at run time, so it holds only while GetXMLLoader() returns a
// CXMLLoaderImpl.
CXMLLoaderImpl& Loader()
{
    return *static_cast<CXMLLoaderImpl*>(GetXMLLoader());
}

// Has no members of its own, so all setup comes from ComTest. GoogleTest creates a fresh fixture
// object for each test.
class XmlLoader : public ComTest
{
};

// Keeps what the loader logs.
class RecordingLogger : public CLogger
{
public:
    // Holds the level and the last two texts of a Log call. The two strings between them are
    // dropped, so no test can check those.
    struct Entry
    {
        long level;
        std::wstring message;
        std::wstring details;
    };
    // Kept apart from entries, so the relative order of LogText and Log calls is not recorded.
    bool LogText(const _bstr_t& text) override
    {
        texts.push_back(W(text));
        return true;
    }
    bool Log(long level, const _bstr_t&, const _bstr_t&, const _bstr_t& message, const _bstr_t& details) override
    {
        entries.push_back({level, W(message), W(details)});
        return true;
    }
    // Accepts any configuration and ignores it; recording does not depend on it.
    bool Configure(const _bstr_t&) override { return true; }

    std::vector<Entry> entries;
    std::vector<std::wstring> texts;
};
} // namespace

TEST_F(XmlLoader, NamespaceManagersFormatTheirPrefixes)
{
    // The declarations come in a fixed order, and each is followed by a space, the last one
    // included. The comparison is exact, so a new common namespace or a changed order has to be
    // repeated here.
    EXPECT_EQ(L"xmlns:fdt='x-schema:FDTDataTypesSchema.xml' xmlns:dtmInfo='x-schema:DTMInformationSchema.xml' "
              L"xmlns:appId='x-schema:FDTApplicationIdSchema.xml' xmlns:func='x-schema:DTMFunctionsSchema.xml' "
              L"xmlns:ops='x-schema:FDTOperationPhaseSchema.xml' ",
              W(GetFdtCommonNamespaceManager().GetNamespaces()));

    // A fresh manager starts empty and lists its entries in the order of the AddNamespace calls.
    CNamespaceManager manager;
    manager.AddNamespace(L"a", L"urn:a");
    manager.AddNamespace(L"b", L"urn:b");
    EXPECT_EQ(L"xmlns:a='urn:a' xmlns:b='urn:b' ", W(manager.GetNamespaces()));
}

TEST_F(XmlLoader, XslPatternsWithFdtPrefixesDefaultNamespaceIndexAndUnion)
{
    // The manager passed to the load makes the fdt and func prefixes usable in the queries below.
    // Validation is off because the x-schema namespaces of this document are not registered here.
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(kFunctionsDocument, false,
                                                                  GetFdtCommonNamespaceManager());
    EXPECT_EQ(2, CountNodes(document, L"//fdt:Function"));
    EXPECT_EQ(1, CountNodes(document, L"//func:Entry"));
    // Unprefixed names match the elements of the document's default namespace.
    EXPECT_EQ(1, CountNodes(document, L"//Functions"));
    // [n] counts from 0.
    EXPECT_EQ(L"first", AttributeOf(SelectSingle(document, L"//fdt:Function[0]"), L"fdt:name"));
    // Both functions have the same parent, so index 1 is the second one whether counting runs per
    // parent or over the whole result.
    EXPECT_EQ(L"second", AttributeOf(SelectSingle(document, L"//fdt:Function[1]"), L"fdt:name"));
    // The union holds the two functions and the one entry, 2 + 1 = 3.
    EXPECT_EQ(3, CountNodes(document, L"(//fdt:Function|//func:Entry)"));
}

TEST_F(XmlLoader, NullManagerAndEmptyManagerLeaveSelectionNamespacesAlone)
{
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(kFunctionsDocument, false,
                                                                  GetNullNamespaceManager());
    const _bstr_t property(L"SelectionNamespaces");
    // Binds a prefix that the common manager does not use. If either ApplyTo call below cleared or
    // replaced the property, both the read-back and the query on x would fail.
    document->setProperty(property, _variant_t(L"xmlns:x='x-schema:FDTDataTypesSchema.xml'"));
    GetNullNamespaceManager().ApplyTo(document);
    CNamespaceManager().ApplyTo(document);
    _variant_t value;
    ASSERT_EQ(S_OK, document->getProperty(property, &value));
    EXPECT_EQ(L"xmlns:x='x-schema:FDTDataTypesSchema.xml'", W(_bstr_t(value)));
    // The prefix is free to differ from the document's own fdt, since matching goes by namespace
    // URI.
    EXPECT_EQ(2, CountNodes(document, L"//x:Function"));
}

TEST_F(XmlLoader, ParseFailureGivesReportAndKeepsItOverALaterSuccess)
{
    std::wstring details;
    // The end tag of a arrives while b is still open. The report is checked by its labels only,
    // because the reason text and the numbers come from the parser.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT,
              CodeOf([] { GetXMLLoader()->LoadFromString(L"<a>\n<b></a>", false, GetNullNamespaceManager()); },
                     &details));
    // Position 0 means that the report starts with this label and has no text before it.
    EXPECT_EQ(0u, details.find(L"Error #: "));
    EXPECT_NE(std::wstring::npos, details.find(L"\n Line #: "));
    EXPECT_NE(std::wstring::npos, details.find(L"\n LinePos #: "));
    EXPECT_NE(std::wstring::npos, details.find(L"\n Position in File #: "));
    EXPECT_NE(std::wstring::npos, details.find(L"\n Reason in File #: "));
    // The thrown details and the stored last error are the same text.
    EXPECT_EQ(details, W(GetXMLLoader()->GetLastError()));

    GetXMLLoader()->LoadFromString(L"<ok/>", false, GetNullNamespaceManager());
    // A successful load does not clear the text, so a non-empty last error says nothing about
    // whether the latest load worked.
    EXPECT_EQ(details, W(GetXMLLoader()->GetLastError()));
}

TEST_F(XmlLoader, ParseReportOmitsEmptyReasonSourceAndUrl)
{
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(L"<ok/>", false, GetNullNamespaceManager());
    // Called directly, since a successful load writes no report. With no error in the document the
    // numeric fields are still written, all as 0, while the empty texts lose their label as well.
    Loader().ReportParseError(document);
    EXPECT_EQ(L"Error #: 0\n Line #: 0\n LinePos #: 0\n Position in File #: 0", W(GetXMLLoader()->GetLastError()));
}

TEST_F(XmlLoader, LoadFromFileParsesAndReportsAMissingFile)
{
    CTempFolder folder(L"loadfile");
    // Write returns the full path of the new file, which is passed on to the loader.
    std::wstring path = folder.Write(L"doc.xml", "<?xml version='1.0'?><root><item/></root>");
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromFile(path.c_str(), false, GetNullNamespaceManager());
    EXPECT_EQ(1, CountNodes(document, L"//item"));

    // A file that cannot be opened gives the same code as malformed XML. Path() ends in a
    // separator, so a file name can be appended directly.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] {
                  GetXMLLoader()->LoadFromFile((folder.Path() + L"missing.xml").c_str(), false,
                                               GetNullNamespaceManager());
              }));
    EXPECT_NE(L"", W(GetXMLLoader()->GetLastError()));
}

TEST_F(XmlLoader, DocumentTypeDeclarationsAreRefused)
{
    CTempFolder folder(L"dtd");
    // The external entity names a file that exists, so the refusal cannot be put down to an
    // unresolved reference.
    folder.Write(L"secret.txt", "SECRET");
    const std::string withEntity =
        "<!DOCTYPE a [<!ENTITY e SYSTEM 'secret.txt'><!ENTITY i 'inner'>]><a>&e;&i;</a>";
    std::wstring path = folder.Write(L"dtd.xml", withEntity);

    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] {
                  GetXMLLoader()->LoadFromString(_bstr_t(withEntity.c_str()), false, GetNullNamespaceManager());
              }));
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] {
                  GetXMLLoader()->LoadFromFile(path.c_str(), false, GetNullNamespaceManager());
              }));
    // Starts with the little-endian byte-order mark; the loop then adds a zero byte after every
    // ASCII character, so '<' becomes 3C 00. Appending '\0' as a single char keeps it, where a C
    // string would end at it.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<!DOCTYPE a [<!ENTITY i 'inner'>]><a>&i;</a>"))
        utf16 += std::string(1, c) + '\0';
    std::wstring utf16Path = folder.Write(L"dtd16.xml", utf16);
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] {
                  GetXMLLoader()->LoadFromFile(utf16Path.c_str(), false, GetNullNamespaceManager());
              }));
    // The text mentions the DTD, which shows that the UTF-16 file was not refused merely for its
    // encoding.
    EXPECT_NE(std::wstring::npos, W(GetXMLLoader()->GetLastError()).find(L"DTD"));
    // A bare DOCTYPE without a subset is refused too, also behind a declaration and a comment, and
    // with validation requested.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] {
                  GetXMLLoader()->LoadFromString(L"<?xml version='1.0'?><!-- c --><!DOCTYPE a><a/>", true,
                                                 GetNullNamespaceManager());
              }));

    // Only a DOCTYPE in the prolog counts. The check passes over a byte-order mark, white space,
    // comments and processing instructions, but ignores the same characters inside a comment or
    // CDATA section. Empty text and an unterminated comment give false.
    struct Case
    {
        const wchar_t* text;
        bool hasDocumentType;
    } cases[] = {
        {L"<!DOCTYPE a><a/>", true},
        {L"\xFEFF <?xml version='1.0'?>\r\n<!-- <a> --><?pi x?>\n<!DOCTYPE a SYSTEM 'x.dtd'><a/>", true},
        {L"<a><![CDATA[<!DOCTYPE a>]]></a>", false},
        {L"<!-- <!DOCTYPE a> --><a/>", false},
        {L"<a/>", false},
        {L"", false},
        {L"<!-- unterminated", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hasDocumentType, HasDocumentTypeDeclaration(c.text)) << c.text;
}

// The check before the parse also reads files in the other encodings the parser detects: a UTF-8
// byte-order mark and UTF-16 without one. A DTD the parser cannot read shows which step refused it.
TEST_F(XmlLoader, DocumentTypeIsRefusedBeforeTheParseInEveryFileEncoding)
{
    CTempFolder folder(L"dtdenc");
    const std::string text = "<?xml version='1.0'?><!DOCTYPE a [<!BOGUS>]><a/>";
    // The text is pure ASCII, so the high byte of each UTF-16 unit is zero. '<' becomes 00 3C in
    // big-endian order and 3C 00 in little-endian order.
    auto utf16 = [&](bool bigEndian) {
        std::string bytes;
        for (char c : text)
            bytes += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
        return bytes;
    };
    struct Case
    {
        const wchar_t* name;
        std::string bytes;
    } cases[] = {
        {L"plain.xml", text},
        {L"utf8bom.xml", "\xEF\xBB\xBF" + text},
        {L"utf16le.xml", utf16(false)},
        {L"utf16be.xml", utf16(true)},
    };
    for (const Case& c : cases)
    {
        std::wstring path = folder.Write(c.name, c.bytes);
        std::wstring details;
        EXPECT_EQ(ERR_INVALID_XML_FORMAT,
                  CodeOf([&] { GetXMLLoader()->LoadFromFile(path.c_str(), false, GetNullNamespaceManager()); },
                         &details))
            << c.name;
        // The whole text is compared. A report from the parser would begin with "Error #: ", so
        // this match also proves that the parser's report is not involved.
        EXPECT_EQ(L"Reason in File #: A document type declaration (DTD) is not allowed.", details) << c.name;
    }
}

// msxml3 copies the declared version into a small buffer on its stack: a long version overwrote it (the
// process crashed). Both load paths refuse every declaration whose version is not 1.0 before the parser runs,
// in every file encoding; other declarations and processing instructions still load.
TEST_F(XmlLoader, DeclarationsOfAnotherVersionThanOneZeroAreRefusedBeforeTheParse)
{
    // 42 characters in all: "1." and 40 zeros.
    const std::string longVersion = "1." + std::string(40, '0');
    // The version must be exactly 1.0 in quotes: 1.00 and 1.0.0 are refused although they begin
    // the same way, and so is a declaration with no version. White space around the equals sign is
    // allowed. The xml-stylesheet instruction is not a declaration, because its target name is
    // longer than xml.
    struct Case
    {
        std::string text;
        bool refused;
    } cases[] = {
        {"<?xml version=\"" + longVersion + "\"?><a/>", true},
        {"<?xml version='" + longVersion + "' encoding='UTF-8'?><a/>", true},
        {"<?xml version=\"1.1\"?><a/>", true},
        {"<?xml version='1.0.0'?><a/>", true},
        {"<?xml version='1.00'?><a/>", true},
        {"<?xml version=1.0?><a/>", true},
        {"<?xml encoding='UTF-8'?><a/>", true},
        {"<?xml?><a/>", true},
        {"<?xml version='1.0'?><a/>", false},
        {"<?xml version = \"1.0\" encoding=\"UTF-8\" standalone='yes' ?>\r\n<a/>", false},
        {"<?xml-stylesheet href='s.xsl' type='text/xsl'?><a/>", false},
        {"<a/>", false},
    };
    CTempFolder folder(L"xmldecl");
    auto utf16 = [](const std::string& text, bool bigEndian) {
        std::string bytes;
        for (char c : text)
            bytes += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
        return bytes;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const _bstr_t text(c.text.c_str());
        // Tests the predicate by itself, so a failure here can be told apart from one in the load
        // paths that follow.
        EXPECT_EQ(c.refused, HasUnsupportedXmlVersion(text));
        std::wstring details;
        EXPECT_EQ(c.refused ? ERR_INVALID_XML_FORMAT : 0,
                  CodeOf([&] { GetXMLLoader()->LoadFromString(text, false, GetNullNamespaceManager()); }, &details));
        if (c.refused)
        {
            EXPECT_EQ(L"Reason in File #: Only XML version 1.0 is supported.", details);
            // IsValid answers false for such text, where LoadFromString throws.
            EXPECT_FALSE(GetXMLLoader()->IsValid(L"caller", text, false));
        }
        // Five forms of each text: plain, UTF-8 with a mark, UTF-16 little-endian with a mark,
        // then little-endian and big-endian without one.
        const std::string files[] = {c.text, "\xEF\xBB\xBF" + c.text, "\xFF\xFE" + utf16(c.text, false),
                                     utf16(c.text, false), utf16(c.text, true)};
        for (const std::string& bytes : files)
        {
            // A zero among the first two bytes identifies UTF-16 without a mark, since the marked
            // form starts with FF FE. Only the text "<a/>" is affected: three of its five files
            // are loaded and two are skipped.
            if ((bytes[0] == '\0' || bytes[1] == '\0') && c.text.compare(0, 2, "<?") != 0)
                continue;  // the parser recognises UTF-16 without byte-order mark only by "<?"
            std::wstring path = folder.Write(L"declaration.xml", bytes);
            // The size in the message helps to find the failing form. For the 11 characters of
            // "<?xml?><a/>" the files have 11, 14, 24, 22 and 22 bytes, so the last two look
            // alike.
            EXPECT_EQ(c.refused ? ERR_INVALID_XML_FORMAT : 0,
                      CodeOf([&] { GetXMLLoader()->LoadFromFile(path.c_str(), false, GetNullNamespaceManager()); }))
                << "file of " << bytes.size() << " bytes";
        }
    }
    // A long encoding name is no version: the parser sees it, refuses the unknown encoding and survives it.
    const _bstr_t longEncoding(("<?xml version='1.0' encoding='" + std::string(60, 'x') + "'?><a/>").c_str());
    // The error code is the same as for a refused version, so this separate check is what shows
    // that the version check let the text through.
    EXPECT_FALSE(HasUnsupportedXmlVersion(longEncoding));
    EXPECT_EQ(ERR_INVALID_XML_FORMAT,
              CodeOf([&] { GetXMLLoader()->LoadFromString(longEncoding, false, GetNullNamespaceManager()); }));
    // A byte-order mark or white space before the declaration does not hide it.
    EXPECT_TRUE(HasUnsupportedXmlVersion(L"\xFEFF<?xml version='1.1'?><a/>"));
    // White space before a declaration is not well-formed XML, yet the check still skips it and
    // judges the version behind it.
    EXPECT_TRUE(HasUnsupportedXmlVersion(L" \r\n<?xml version='1.1'?><a/>"));
    EXPECT_FALSE(HasUnsupportedXmlVersion(L"\xFEFF<?xml version='1.0'?><a/>"));
    // Null text counts as having no declaration.
    EXPECT_FALSE(HasUnsupportedXmlVersion(nullptr));
    EXPECT_TRUE(HasUnsupportedXmlVersion(L"<?xml version='1."));  // cut off: refused
}

TEST_F(XmlLoader, IsValidAnswersAndValidateThrows)
{
    EXPECT_TRUE(GetXMLLoader()->IsValid(L"caller", L"<a/>", false));
    EXPECT_FALSE(GetXMLLoader()->IsValid(L"caller", L"<a>", false));
    // Validate reports success by returning normally; an exception here would fail the test.
    GetXMLLoader()->Validate(L"caller", L"<a/>", false);

    std::wstring details;
    EXPECT_EQ(ERR_INVALID_XML_FORMAT,
              CodeOf([] { GetXMLLoader()->Validate(L"CCaller::Op (x.cpp:1)", L"<a>", false); }, &details));
    // The caller's location is put in front of the usual parse report, which follows on the next
    // line.
    EXPECT_EQ(0u, details.find(L"XML validation at -->CCaller::Op (x.cpp:1)<-- failed!\nError #: "));
}

TEST_F(XmlLoader, ValidatingLoadChecksAgainstTheSchemaCache)
{
    CTempFolder folder(L"schemas");
    folder.Write(L"ItemSchema.xml", kItemSchema);
    // The schema is found later under "x-schema:" plus its file name, ItemSchema.xml. The name
    // attribute inside the schema plays no part in that.
    ASSERT_TRUE(GetXMLLoader()->AddSchemas(folder.Path().c_str(), {L"ItemSchema.xml"}));

    // The second Item has no id and still passes, because the schema does not mark the attribute
    // as required.
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(
        L"<Root xmlns='x-schema:ItemSchema.xml'><Item id='a'/><Item/></Root>", true, GetNullNamespaceManager());
    EXPECT_EQ(2, CountNodes(document, L"//Item"));

    std::wstring details;
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([] {
                  GetXMLLoader()->LoadFromString(L"<Root xmlns='x-schema:ItemSchema.xml'><Other/></Root>", true,
                                                 GetNullNamespaceManager());
              }, &details));
    // A schema violation in well-formed text is reported in the same format as a syntax error.
    EXPECT_EQ(0u, details.find(L"Error #: "));
    // An empty Root is valid through minOccurs 0. The closed model refuses the undeclared
    // attribute extra, and Item may not hold a child because its content is empty.
    struct Case
    {
        const wchar_t* xml;
        bool valid;
    } cases[] = {
        {L"<Root xmlns='x-schema:ItemSchema.xml'/>", true},
        {L"<Root xmlns='x-schema:ItemSchema.xml'><Item id='1' extra='2'/></Root>", false},
        {L"<Item xmlns='x-schema:ItemSchema.xml'><Item/></Item>", false},
        // No schema in the cache for these: they are taken as parsed.
        {L"<Root xmlns='x-schema:Unknown.xml'><Anything/></Root>", true},
        {L"<Root><Anything/></Root>", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.valid ? 0 : ERR_INVALID_XML_FORMAT,
                  CodeOf([&] { GetXMLLoader()->LoadFromString(c.xml, true, GetNullNamespaceManager()); }))
            << W(c.xml);
    // Without validation the same text loads.
    GetXMLLoader()->LoadFromString(L"<Root xmlns='x-schema:ItemSchema.xml'><Other/></Root>", false,
                                   GetNullNamespaceManager());
}

TEST_F(XmlLoader, ValidatingLoadWithoutSchemaCacheWarnsAndParsesWithoutValidation)
{
    // Declared before the loader, which is given its address, so it is destroyed after the loader.
    RecordingLogger log;
    CXMLLoaderImpl loader(&log);
    // Precondition of the test: a newly constructed loader has no cache until schemas are added.
    ASSERT_EQ(nullptr, loader.GetSchemaCache());
    // The same content is refused in the test above, where the schema is registered, so loading it
    // here shows that validation was skipped.
    IXMLDOMDocument2Ptr document = loader.LoadFromString(
        L"<Root xmlns='x-schema:ItemSchema.xml'><Other/></Root>", true, GetNullNamespaceManager());
    EXPECT_EQ(1, CountNodes(document, L"//Other"));
    ASSERT_EQ(1u, log.entries.size());
    EXPECT_EQ(2, log.entries[0].level);
    EXPECT_EQ(L"XML validation not possible. Schema cache is not available yet!", log.entries[0].message);
    EXPECT_EQ(L"", log.entries[0].details);

    loader.LoadFromString(L"<a/>", false, GetNullNamespaceManager());
    // Still one entry, because a load that asks for no validation does not raise the warning.
    EXPECT_EQ(1u, log.entries.size());
}

TEST_F(XmlLoader, IsValidLogsAWarningWithTheCallersLocation)
{
    RecordingLogger log;
    CXMLLoaderImpl loader(&log);
    // Returning false does not keep the failure quiet: the message stays general, while the
    // details carry the location and the parse report.
    EXPECT_FALSE(loader.IsValid(L"CCaller::Op (x.cpp:1)", L"<a>", false));
    ASSERT_EQ(1u, log.entries.size());
    EXPECT_EQ(2, log.entries[0].level);
    EXPECT_EQ(L"Invalid XML format", log.entries[0].message);
    EXPECT_EQ(0u, log.entries[0].details.find(L"XML validation at -->CCaller::Op (x.cpp:1)<-- failed!\nError #: "));
}

TEST_F(XmlLoader, RefusedSchemaIsLoggedWithItsPath)
{
    CTempFolder folder(L"logschema");
    // The text breaks off inside a tag, so the file cannot be parsed as a schema.
    std::wstring path = folder.Write(L"Broken.xml", "<Schema xmlns='urn:schemas-microsoft-com:xml-data'><ElementType");
    RecordingLogger log;
    CXMLLoaderImpl loader(&log);
    EXPECT_FALSE(loader.AddSchemas(folder.Path().c_str(), {L"Broken.xml"}));
    ASSERT_EQ(1u, log.entries.size());
    EXPECT_EQ(1, log.entries[0].level);
    // The path arrives through LogText, separately from the level 1 entry made through Log.
    EXPECT_EQ((std::vector<std::wstring>{path}), log.texts);
    loader.ReleaseSchemaCache();
}

TEST_F(XmlLoader, SchemaFolderScanTakesXmlFilesOnlyAndKeepsTheFirstOfAName)
{
    CTempFolder folder(L"scan");
    // The upper-case extension checks that the filter ignores case. The .xsd file and the name
    // starting with a dot must be left out, and sub holds one new name and one that repeats b.xml.
    folder.Write(L"A.XML", kItemSchema);
    folder.Write(L"b.xml", kItemSchema);
    folder.Write(L"c.xsd", kItemSchema);
    folder.Write(L".hidden.xml", kItemSchema);
    folder.Write(L"sub\\d.xml", kItemSchema);
    folder.Write(L"sub\\b.xml", kItemSchema);

    std::vector<_bstr_t> flat;
    CXMLLoaderImpl::CollectSchemaFiles(folder.Path().c_str(), false, flat);
    std::vector<std::wstring> names;
    for (const _bstr_t& path : flat)
        names.push_back(W(CXMLLoaderImpl::GetFileNameFromPath(path)));
    // Sorting makes the comparison independent of the order in which the folder is read. Upper
    // case sorts before lower case, so A.XML comes first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::wstring>{L"A.XML", L"b.xml"}), names);

    ASSERT_TRUE(GetXMLLoader()->AddSchemasFromDirectory(folder.Path().c_str(), true));
    IXMLDOMSchemaCollectionPtr cache = GetXMLLoader()->GetSchemaCache();
    long count = 0;
    cache->get_length(&count);
    std::vector<std::wstring> uris;
    for (long i = 0; i < count; ++i)
    {
        BSTR uri = nullptr;
        cache->get_namespaceURI(i, &uri);
        // Passing false hands the string over without a copy, and the _bstr_t frees it. The caller
        // owns what get_namespaceURI returns.
        uris.push_back(W(_bstr_t(uri, false)));
    }
    std::sort(uris.begin(), uris.end());
    // Four files qualify in the recursive scan but give three namespaces, as both b.xml files map
    // to the same one.
    EXPECT_EQ((std::vector<std::wstring>{L"x-schema:A.XML", L"x-schema:b.xml", L"x-schema:d.xml"}), uris);

    // The same file name from another folder keeps the first registration.
    EXPECT_FALSE(Loader().AddSchema((folder.Path() + L"sub\\b.xml").c_str()));
    // Every name is registered by now, so nothing is added and the result is false. The first scan
    // returned true despite its duplicate, so true does not mean that each file was added.
    EXPECT_FALSE(GetXMLLoader()->AddSchemasFromDirectory(folder.Path().c_str(), true));
}

TEST_F(XmlLoader, RefusedSchemaAndMissingFolderAddNothing)
{
    CTempFolder folder(L"badschema");
    folder.Write(L"Broken.xml", "<Schema xmlns='urn:schemas-microsoft-com:xml-data'><ElementType");
    // A broken schema, a folder that does not exist and a file that does not exist all end in
    // false, not in an exception.
    EXPECT_FALSE(GetXMLLoader()->AddSchemasFromDirectory(folder.Path().c_str(), false));
    EXPECT_FALSE(GetXMLLoader()->AddSchemasFromDirectory((folder.Path() + L"nothing\\").c_str(), true));
    EXPECT_FALSE(GetXMLLoader()->AddSchemas(folder.Path().c_str(), {L"missing.xml"}));
    // The failed attempts leave a cache object in place, even though they added no schema.
    EXPECT_NE(nullptr, GetXMLLoader()->GetSchemaCache());

    GetXMLLoader()->ReleaseSchemaCache();
    EXPECT_EQ(nullptr, GetXMLLoader()->GetSchemaCache());
    // With the cache released, AddSchema throws, unlike the failures above that return false.
    EXPECT_THROW(Loader().AddSchema(L"x.xml"), _com_error);
}

TEST_F(XmlLoader, CheckNamespaceLooksAtTheDeclaredNamespaces)
{
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(kFunctionsDocument, false,
                                                                  GetNullNamespaceManager());
    // CheckNamespace passes by returning normally. The first URI is declared with a prefix and the
    // second as the default namespace, and both count.
    GetXMLLoader()->CheckNamespace(document, L"x-schema:FDTDataTypesSchema.xml");
    GetXMLLoader()->CheckNamespace(document, L"x-schema:DTMFunctionSchema.xml");

    std::wstring details;
    EXPECT_EQ(ERR_INVALID_XML_FORMAT,
              CodeOf([&] { GetXMLLoader()->CheckNamespace(document, L"x-schema:Other.xml"); }, &details));
    // The details hold just the URI that was not found, with no report around it.
    EXPECT_EQ(L"x-schema:Other.xml", details);
    // Caught by hand to compare the HRESULT of the exception itself. FAIL() is reached only if the
    // null document raises nothing.
    try
    {
        GetXMLLoader()->CheckNamespace(nullptr, L"x");
        FAIL();
    }
    catch (const _com_error& e)
    {
        EXPECT_EQ(E_POINTER, e.Error());
    }
}
