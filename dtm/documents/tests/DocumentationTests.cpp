// The documentation document: template, nested lists, variables with status flags, units and ranges,
// compared with its shape.

#include <gtest/gtest.h>

#include <string>

#include "dtm/documents/Documentation.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "foundation/tests/TestSupport.h"

namespace {

const wchar_t kHead[] =
    L"<FDT xmlns='x-schema:DTMDocumentationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
    L" xmlns:dtmInfo='x-schema:DTMInformationSchema.xml' title='Device report'>"
    L"<fdt:VersionInformation name='Kavor' vendor='Orvane' version='1.2' date='2020-05-17'/>";

class Documentation : public ::testing::Test {
protected:
    // Without a schema for the namespace in the loader's cache the template is taken as parsed: Wine's
    // schema conversion accepts no stand-in that lets the fdt:VersionInformation child through.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    void TearDown() override { GetXMLLoader()->ReleaseSchemaCache(); }

    void Start() { document.Initialize(L"Device report", L"Kavor", L"Orvane", L"1.2", L"2020-05-17", L"Top"); }

    // The document equals the head plus the given top list.
    void ExpectShape(const std::wstring& topList) {
        IXMLDOMDocument2Ptr expected =
            GetXMLLoader()->LoadFromString((kHead + topList + L"</FDT>").c_str(), false, GetNullNamespaceManager());
        IXMLDOMDocument2Ptr actual = GetXMLLoader()->LoadFromString(document.GetXML(), false, GetNullNamespaceManager());
        EXPECT_TRUE(CXMLComparer().IsEqual(expected, actual)) << W(document.GetXML());
        // The comparer looks at attributes: check the element order on its own.
        EXPECT_EQ(Names(expected), Names(actual));
    }
    static std::wstring Names(IXMLDOMNodePtr node) {
        std::wstring names;
        for (const IXMLDOMNodePtr& element : CXMLUtilities::SelectNodes(node, L"//*")) {
            BSTR name = nullptr;
            element->get_nodeName(&name);
            names += W(_bstr_t(name, false)) + L" ";
        }
        return names;
    }

    CDocumentation document;

private:
    ComApartment m_com;
};

TEST_F(Documentation, TemplateCarriesTheSixValues) {
    EXPECT_EQ(L"", W(document.GetXML()));
    Start();
    ExpectShape(L"<DocumentVariables fdt:name='Top'/>");
    // A second Initialize starts anew.
    document.AddDocumentVariable(L"a", L"1", 0);
    Start();
    ExpectShape(L"<DocumentVariables fdt:name='Top'/>");
}

TEST_F(Documentation, NestedListsAndVariables) {
    Start();
    document.PushVariableList(L"a");
    document.AddDocumentVariable(L"x", L"1", 0);
    document.PopVariableList();
    document.AddDocumentVariable(L"y", L"2", 0);
    document.PushVariableList(L"b");
    document.PushVariableList(L"b1");
    document.AddDocumentVariable(L"z", L"3", 1);
    document.PopVariableList();
    document.PopVariableList();
    document.PopVariableList();  // at the top: stays there
    document.AddDocumentVariable(L"w", L"4", 0);
    ExpectShape(
        L"<DocumentVariables fdt:name='Top'>"
        L"<DocumentVariables fdt:name='a'><DocumentVariable fdt:name='x' fdt:display='1'/></DocumentVariables>"
        L"<DocumentVariables fdt:name='b'><DocumentVariables fdt:name='b1'>"
        L"<DocumentVariable fdt:name='z' fdt:display='3' fdt:statusFlag='ok'/></DocumentVariables></DocumentVariables>"
        L"<DocumentVariable fdt:name='y' fdt:display='2'/><DocumentVariable fdt:name='w' fdt:display='4'/>"
        L"</DocumentVariables>");
}

TEST_F(Documentation, TheTopListIsRenamedInPlace) {
    Start();
    document.AddDocumentVariable(L"x", L"1", 0);
    document.SetRootListName(L"Main");
    document.SetRootListName(L"Main section");
    ExpectShape(L"<DocumentVariables fdt:name='Main section'><DocumentVariable fdt:name='x' fdt:display='1'/>"
                L"</DocumentVariables>");
    // One fdt:name on the list and one on the variable: a second one on the list would make the text unreadable.
    const std::wstring text = W(document.GetXML());
    size_t names = 0;
    for (size_t at = text.find(L"fdt:name="); at != std::wstring::npos; at = text.find(L"fdt:name=", at + 1)) ++names;
    EXPECT_EQ(2u, names) << text;
}

TEST_F(Documentation, StatusFlags) {
    const struct {
        long status;
        const wchar_t* attribute;
    } cases[] = {{0, L""}, {1, L" fdt:statusFlag='ok'"}, {2, L" fdt:statusFlag='warning'"},
                 {3, L" fdt:statusFlag='error'"}, {4, L" fdt:statusFlag='invalid'"}, {7, L" fdt:statusFlag=''"},
                 {-1, L" fdt:statusFlag=''"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Start();
        document.AddDocumentVariable(L"v", L"d", c.status);
        ExpectShape(std::wstring(L"<DocumentVariables fdt:name='Top'><DocumentVariable fdt:name='v' fdt:display='d'") +
                    c.attribute + L"/></DocumentVariables>");
    }
}

TEST_F(Documentation, UnitsAndRanges) {
    Start();
    document.AddDocumentVariable(L"v", L"d", 0);
    document.AddUnit(L"");
    document.AddRange(L"", L"");
    ExpectShape(L"<DocumentVariables fdt:name='Top'><DocumentVariable fdt:name='v' fdt:display='d'/></DocumentVariables>");

    // A range added before the unit still follows it; one bound alone writes both.
    document.AddRange(L"", L"100");
    document.AddUnit(L"%LEL");
    ExpectShape(
        L"<DocumentVariables fdt:name='Top'><DocumentVariable fdt:name='v' fdt:display='d'>"
        L"<fdt:Unit><fdt:EnumeratorVariable><fdt:Variable><fdt:EnumeratorEntry index='1' name='%LEL'/>"
        L"</fdt:Variable></fdt:EnumeratorVariable></fdt:Unit>"
        L"<fdt:Ranges><fdt:Range><fdt:LowerRange><fdt:NumberData number=''/></fdt:LowerRange>"
        L"<fdt:UpperRange><fdt:NumberData number='100'/></fdt:UpperRange></fdt:Range></fdt:Ranges>"
        L"</DocumentVariable></DocumentVariables>");
}

TEST_F(Documentation, WritersNeedTheirTarget) {
    // Before Initialize.
    document.PopVariableList();
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { document.PushVariableList(L"a"); }));
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { document.AddDocumentVariable(L"a", L"b", 0); }));
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { document.AddUnit(L"m"); }));
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { document.AddRange(L"0", L"1"); }));
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { document.SetRootListName(L"a"); }));
    EXPECT_EQ(L"", W(document.GetXML()));

    // No last variable after a push or a pop.
    Start();
    document.AddDocumentVariable(L"v", L"d", 0);
    document.PushVariableList(L"a");
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { document.AddUnit(L"m"); }));
    document.AddDocumentVariable(L"x", L"d", 0);
    document.PopVariableList();
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { document.AddRange(L"0", L"1"); }));
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { document.AddUnit(L"m"); }));
}

TEST_F(Documentation, TemplateIsValidatedAgainstTheSchemaCache) {
    // A schema that refuses the template makes Initialize fail and leaves no document.
    CTempFolder folder{L"documentation_refusing"};
    folder.Write(L"DTMDocumentationSchema.xml",
                 "<Schema name='DTMDocumentationSchema' xmlns='urn:schemas-microsoft-com:xml-data'>"
                 "<ElementType name='Other' content='empty'/>"
                 "<ElementType name='FDT' content='eltOnly' model='closed'><element type='Other'/></ElementType>"
                 "</Schema>");
    ASSERT_TRUE(GetXMLLoader()->AddSchemas(folder.Path().c_str(), {L"DTMDocumentationSchema.xml"}));
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { Start(); }));
    EXPECT_EQ(L"", W(document.GetXML()));
}

}  // namespace
