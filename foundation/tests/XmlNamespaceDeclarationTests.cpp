// Elements that carry their own default namespace declaration, as documents that went through a DOM and
// back as text do: their attributes are read and compared like any other.

#include "XmlTestSupport.h"

#include "foundation/XMLUtilities.h"

using namespace xmltest;

class XmlNamespaceDeclaration : public ComTest
{
};

TEST_F(XmlNamespaceDeclaration, ElementsWithTheirOwnDefaultNamespaceAreRead)
{
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(
        L"<r xmlns='urn:x' a='0'><e xmlns='urn:x' y='1'/><f xmlns:p='urn:p' y='2'/></r>", false,
        GetNullNamespaceManager());
    EXPECT_EQ(L"0", W(CXMLUtilities::GetAttributeValue(document, L"/r", L"a", true)));
    EXPECT_EQ(L"1", W(CXMLUtilities::GetAttributeValue(document, L"//e", L"y", true)));
    EXPECT_EQ(L"2", W(CXMLUtilities::GetAttributeValue(document, L"//f", L"y", true)));
    CXMLUtilities::SetAttributeValue(document, L"//e", L"y", L"3");
    EXPECT_EQ(L"3", W(CXMLUtilities::GetAttributeValue(document, L"//e", L"y", true)));

    IXMLDOMDocument2Ptr same = GetXMLLoader()->LoadFromString(
        L"<r xmlns='urn:x' a='0'><e y='3'/><f y='2'/></r>", false, GetNullNamespaceManager());
    EXPECT_TRUE(CXMLComparer().IsEqual(document, same));
}
