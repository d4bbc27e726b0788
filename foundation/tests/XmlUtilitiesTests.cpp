/*
 * Exercises the XML helpers against small in-memory MSXML documents: reading and writing values,
 * editing children, cloning, building, enumerating, comparing and quoting XPath literals. A test
 * usually parses its input through the fixture's Load, calls a helper, then checks the tree with
 * the plain DOM queries of xmltest, so a helper is not judged by its own reading alone. Failures
 * arrive in two forms: CodeOf yields the foundation's ERR_ codes and, where asked, the detail
 * text, while ComErrorOf yields the HRESULT of a _com_error.
 */
#include "XmlTestSupport.h"

#include "foundation/BaseException.h"
#include "foundation/ErrorCodes.h"
#include "foundation/XMLUtilities.h"

#include <gtest/gtest.h>

#include <functional>

using namespace xmltest;

namespace
{
class XmlUtilities : public ComTest
{
protected:
    // Documents come with the FDT namespace manager because the tests go on to query them with the
    // fdt prefix, as in //Device/@fdt:tag. Malformed text throws, which one test uses to check
    // that serialised output can be parsed again.
    IXMLDOMDocument2Ptr Load(const wchar_t* xml)
    {
        return GetXMLLoader()->LoadFromString(xml, false, GetFdtCommonNamespaceManager());
    }
};

// S_OK means the action returned without throwing. Only _com_error is caught; another exception
// type passes through and fails the test, so an expected E_POINTER also pins down the kind of
// exception.
HRESULT ComErrorOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
    return S_OK;
}

// Each name is followed by a space, the last one too, so expected strings end in a space. Comments
// are listed as #comment and prefixed elements with their prefix; a parent without children gives
// an empty string.
std::wstring ChildNames(IXMLDOMNodePtr parent)
{
    std::wstring names;
    IXMLDOMNodePtr child;
    parent->get_firstChild(&child);
    while (child != nullptr)
    {
        names += NodeName(child) + L" ";
        // A fresh pointer is needed for each step: taking the address of a _com_ptr_t releases
        // what it holds, so child cannot be both the node asked and the place for the answer.
        IXMLDOMNodePtr next;
        child->get_nextSibling(&next);
        child = next;
    }
    return names;
}

// Device has exactly two attributes, one prefixed and one plain, and Empty has none; the attribute
// counts further down depend on that. The fdt declaration sits on the root, so it adds to neither
// count.
const wchar_t* const kDevice =
    L"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
    L"<Device fdt:tag='TT-101' id='7'><Name>Kavor</Name><Empty/></Device></FDT>";
} // namespace

TEST_F(XmlUtilities, GetAttributeValueMatchesBaseOrNodeNameAndReportsMissingParts)
{
    IXMLDOMDocument2Ptr document = Load(kDevice);
    EXPECT_EQ(L"TT-101", W(CXMLUtilities::GetAttributeValue(document, L"//Device", L"tag", true)));
    EXPECT_EQ(L"TT-101", W(CXMLUtilities::GetAttributeValue(document, L"//Device", L"fdt:tag", true)));
    IXMLDOMNodePtr device = SelectSingle(document, L"//Device");
    // An empty path means the given node itself, so no query is needed to read from a node already
    // at hand.
    EXPECT_EQ(L"7", W(CXMLUtilities::GetAttributeValue(device, L"", L"id", true)));

    // With the last argument false, a missing node and a missing attribute both read as empty
    // text, the same result an attribute with an empty value would give.
    EXPECT_EQ(L"", W(CXMLUtilities::GetAttributeValue(document, L"//Missing", L"id", false)));
    EXPECT_EQ(L"", W(CXMLUtilities::GetAttributeValue(document, L"//Device", L"none", false)));
    std::wstring details;
    // With true, the code tells which part was missing and the detail names it: the path if no
    // node matched, the attribute name if the node was found without it.
    EXPECT_EQ(ERR_INVALID_XPATH,
              CodeOf([&] { CXMLUtilities::GetAttributeValue(document, L"//Missing", L"id", true); }, &details));
    EXPECT_EQ(L"//Missing", details);
    EXPECT_EQ(ERR_MISSING_XML_ATTRIBUTE,
              CodeOf([&] { CXMLUtilities::GetAttributeValue(document, L"//Device", L"none", true); }, &details));
    EXPECT_EQ(L"none", details);
    // The flag covers missing parts only; a null node is an argument error even when it is false.
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([] { CXMLUtilities::GetAttributeValue(nullptr, L"", L"id", false); }));
}

TEST_F(XmlUtilities, NodeValuesByXPath)
{
    IXMLDOMDocument2Ptr document = Load(kDevice);
    // The path has to reach the text node or the attribute itself, since the text of an element is
    // held by a child node.
    EXPECT_EQ(L"Kavor", W(CXMLUtilities::GetNodeValue(document, L"//Name/text()", true)));
    EXPECT_EQ(L"TT-101", W(CXMLUtilities::GetNodeValue(document, L"//Device/@fdt:tag", true)));
    EXPECT_EQ(L"", W(CXMLUtilities::GetNodeValue(document, L"//Nothing", false)));
    EXPECT_EQ(ERR_INVALID_XPATH, CodeOf([&] { CXMLUtilities::GetNodeValue(document, L"//Nothing", true); }));
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([] { CXMLUtilities::GetNodeValue(nullptr, L"//x", false); }));
    // An element has no value to convert.
    EXPECT_THROW(CXMLUtilities::GetNodeValue(document, L"//Empty", true), _com_error);

    CXMLUtilities::SetNodeValue(document, L"//Name/text()", L"Renamed");
    // Writing a node value to a path without a match, or below a null node, is silently ignored.
    // SetAttributeValue shares the first behaviour but rejects a null node.
    CXMLUtilities::SetNodeValue(document, L"//Nothing", L"ignored");
    CXMLUtilities::SetNodeValue(nullptr, L"//Nothing", L"ignored");
    EXPECT_EQ(L"Renamed", W(CXMLUtilities::GetNodeValue(document, L"//Name/text()", true)));
}

TEST_F(XmlUtilities, SetAttributeValueAddsOnceThenChangesTheSameAttribute)
{
    IXMLDOMDocument2Ptr document = Load(kDevice);
    CXMLUtilities::SetAttributeValue(document, L"//Empty", L"state", L"one");
    CXMLUtilities::SetAttributeValue(document, L"//Empty", L"state", L"two");
    IXMLDOMNodePtr empty = SelectSingle(document, L"//Empty");
    EXPECT_EQ(L"two", AttributeOf(empty, L"state"));
    IXMLDOMNamedNodeMapPtr attributes;
    empty->get_attributes(&attributes);
    long count = 0;
    attributes->get_length(&count);
    EXPECT_EQ(1, count);

    // An attribute name is matched as a name, never run as a query.
    CXMLUtilities::SetAttributeValue(empty, L"", L"fdt:tag", L"X']|//Device[@id='7");
    // Put into a quoted XPath predicate, this value would close the literal and add a branch
    // selecting the Device with id 7. It has to come back as plain text, and Device has to keep
    // TT-101.
    EXPECT_EQ(L"X']|//Device[@id='7", W(CXMLUtilities::GetAttributeValue(empty, L"", L"fdt:tag", true)));
    EXPECT_EQ(L"TT-101", AttributeOf(SelectSingle(document, L"//Device"), L"fdt:tag"));
    CXMLUtilities::SetAttributeValue(document, L"//Device", L"fdt:tag", L"TT-102");
    EXPECT_EQ(L"TT-102", AttributeOf(SelectSingle(document, L"//Device"), L"fdt:tag"));
    IXMLDOMNamedNodeMapPtr deviceAttributes;
    SelectSingle(document, L"//Device")->get_attributes(&deviceAttributes);
    deviceAttributes->get_length(&count);
    // Still fdt:tag and id: the prefixed attribute was found and changed, not added a second time.
    EXPECT_EQ(2, count);
    EXPECT_EQ(1, CountNodes(document, L"//Device/@fdt:tag"));
    // A prefixed attribute the element did not have is added once and then changed, not added again.
    CXMLUtilities::SetAttributeValue(document, L"//Empty", L"fdt:state", L"one");
    CXMLUtilities::SetAttributeValue(document, L"//Empty", L"fdt:state", L"two");
    EXPECT_EQ(L"two", W(CXMLUtilities::GetAttributeValue(empty, L"", L"fdt:state", true)));
    empty->get_attributes(&attributes);
    attributes->get_length(&count);
    // The three are state, fdt:tag and fdt:state.
    EXPECT_EQ(3, count) << W(CXMLUtilities::GetXML(empty));
    // Parsing the output again proves it well formed: a repeated attribute or an undeclared prefix
    // would make Load throw. Zero from CodeOf means nothing was thrown.
    EXPECT_EQ(0, CodeOf([&] { Load(CXMLUtilities::GetXML(document)); })) << W(CXMLUtilities::GetXML(document));

    CXMLUtilities::SetAttributeValue(document, L"//Nothing", L"a", L"b");
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([] { CXMLUtilities::SetAttributeValue(nullptr, L"", L"a", L"b"); }));
}

TEST_F(XmlUtilities, AddInsertRemoveAndReplaceChildren)
{
    IXMLDOMDocument2Ptr document = Load(L"<r><a/><!-- note --><fdt:b xmlns:fdt='x-schema:FDTDataTypesSchema.xml'/>"
                                        L"<c/><e/></r>");
    IXMLDOMNodePtr root = SelectSingle(document, L"/r");
    IXMLDOMElementPtr created;
    document->createElement(_bstr_t(L"new"), &created);
    // The list names the siblings the new child must follow. It goes after the last one present,
    // here fdt:b, which matches by its base name b, and not directly after a.
    CXMLUtilities::InsertChildAfterSiblings(root, created, {L"a", L"b"});
    EXPECT_EQ(L"a #comment fdt:b new c e ", ChildNames(root));

    IXMLDOMElementPtr last;
    document->createElement(_bstr_t(L"last"), &last);
    // The last match, e, has no next sibling to insert before, so the child lands at the end.
    CXMLUtilities::InsertChildAfterSiblings(root, last, {L"a", L"b", L"fdt:b", L"new", L"c", L"e"});
    EXPECT_EQ(L"a #comment fdt:b new c e last ", ChildNames(root));

    IXMLDOMNodePtr lonely = SelectSingle(document, L"//a");
    IXMLDOMElementPtr first;
    document->createElement(_bstr_t(L"first"), &first);
    CXMLUtilities::AddChildNode(lonely, first, false, true);  // no child yet: appended
    // The first flag adds a copy and leaves the original in place; the second puts the child in
    // front of the existing ones, hence c before first.
    CXMLUtilities::AddChildNodeAt(root, L"//a", SelectSingle(document, L"//c"), true, true);
    EXPECT_EQ(L"c first ", ChildNames(lonely));
    // The relative path counts direct children of root only, so the copy below a is not included.
    EXPECT_EQ(1, CountNodes(root, L"c"));  // the original stayed

    CXMLUtilities::RemoveXMLElement(SelectSingle(document, L"/r/e"));
    IXMLDOMElementPtr replacement;
    document->createElement(_bstr_t(L"z"), &replacement);
    CXMLUtilities::ReplaceXMLElement(SelectSingle(document, L"/r/new"), replacement);
    EXPECT_EQ(L"a #comment fdt:b z c last ", ChildNames(root));

    // Removing an attribute that is not there does nothing, whereas a node that is not an element
    // is an argument error, as the document shows below.
    CXMLUtilities::RemoveXMLAttribute(root, L"absent");
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([&] { CXMLUtilities::RemoveXMLElement(document); }));
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([&] { CXMLUtilities::RemoveXMLElement(nullptr); }));
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([&] { CXMLUtilities::RemoveXMLAttribute(document, L"x"); }));
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([&] { CXMLUtilities::ReplaceXMLElement(replacement, nullptr); }));
    // A missing parent, whether passed as null or not found by the path, surfaces as E_POINTER in
    // a _com_error, not as ERR_INVALID_ARGUMENT like the removal and replacement calls above.
    EXPECT_EQ(E_POINTER, ComErrorOf([&] { CXMLUtilities::AddChildNode(nullptr, replacement, false, false); }));
    EXPECT_EQ(E_POINTER, ComErrorOf([&] { CXMLUtilities::AddChildNodeAt(root, L"//none", replacement, false, false); }));
    EXPECT_EQ(E_POINTER, ComErrorOf([&] { CXMLUtilities::InsertChildAfterSiblings(nullptr, replacement, {}); }));
}

TEST_F(XmlUtilities, CloneNodeCopiesAnElementTreeUnderAnotherName)
{
    IXMLDOMDocument2Ptr document =
        Load(L"<r xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><fdt:Src fdt:tag='t' n='1'><Kid k='2'><Leaf/></Kid>"
             L"</fdt:Src></r>");
    IXMLDOMNodePtr source = SelectSingle(document, L"//fdt:Src");
    IXMLDOMNodePtr copy = CXMLUtilities::CloneNode(source, L"fdt:Copy");
    // The clone belongs to no parent until it is added; only then can a query from the document
    // find it.
    CXMLUtilities::AddChildNode(SelectSingle(document, L"/r"), copy, false, false);
    IXMLDOMNodePtr added = SelectSingle(document, L"//fdt:Copy");
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(L"t", W(CXMLUtilities::GetAttributeValue(added, L"", L"fdt:tag", true)));
    EXPECT_EQ(L"1", AttributeOf(added, L"n"));
    EXPECT_EQ(L"2", AttributeOf(SelectSingle(added, L"Kid"), L"k"));
    EXPECT_NE(nullptr, SelectSingle(added, L"Kid/Leaf"));

    // An empty name keeps the name of the source, prefix included.
    IXMLDOMNodePtr sameName = CXMLUtilities::CloneNode(source, L"");
    EXPECT_EQ(L"fdt:Src", NodeName(sameName));
    EXPECT_TRUE(CXMLComparer().IsEqual(source, sameName));
    EXPECT_FALSE(CXMLComparer().IsEqual(source, added));
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([] { CXMLUtilities::CloneNode(nullptr, L""); }));
}

TEST_F(XmlUtilities, GetXMLGivesTheTextOfADocumentOrANode)
{
    IXMLDOMDocument2Ptr document = Load(kDevice);
    EXPECT_EQ(L"<Name>Kavor</Name>", W(CXMLUtilities::GetXML(SelectSingle(document, L"//Name"))));
    // The document's text is parsed again and compared as a tree, so the check does not hang on
    // the exact layout of the serialised text.
    EXPECT_TRUE(CXMLComparer().IsEqual(document, Load(W(CXMLUtilities::GetXML(document)).c_str())));
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([] { CXMLUtilities::GetXML(nullptr); }));
}

TEST_F(XmlUtilities, BuilderWritesElementByElement)
{
    // The builder keeps a current element: adding one places it below the current and makes it
    // current, attributes go to the current, and EndElement steps back to the parent. Item is
    // ended before Second is added, which makes them siblings under FDT.
    CXmlBuilder builder;
    builder.AddElement(L"FDT");
    builder.AddElementNS(L"fdt:Item", L"x-schema:FDTDataTypesSchema.xml");
    builder.SetAttribute(L"name", _variant_t(L"one"));
    builder.SetAttribute(L"count", _variant_t(3L));
    builder.EndElement();
    builder.AddElement(L"Second");
    builder.EndElement();
    builder.EndElement();  // FDT: nothing is current now
    EXPECT_EQ(E_POINTER, ComErrorOf([&] { builder.SetAttribute(L"late", _variant_t(L"x")); }));
    builder.EndElement();  // nothing happens

    IXMLDOMDocument2Ptr document = Load(builder.GetXML());
    IXMLDOMNodePtr item = SelectSingle(document, L"/FDT/fdt:Item");
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(L"one", AttributeOf(item, L"name"));
    EXPECT_EQ(L"3", AttributeOf(item, L"count"));
    EXPECT_EQ(L"FDT Second", NodeName(SelectSingle(document, L"/FDT")) + L" " + NodeName(SelectSingle(document, L"/FDT/Second")));

    IXMLDOMDocument2Ptr existing = Load(L"<r><at/></r>");
    // Started on an existing node, the builder writes straight into that document, so the new
    // element is visible without EndElement or GetXML.
    CXmlBuilder below(existing, SelectSingle(existing, L"//at"));
    below.AddElement(L"inside");
    below.SetAttribute(L"v", _variant_t(L"1"));
    EXPECT_NE(nullptr, SelectSingle(existing, L"/r/at/inside[@v='1']"));
}

TEST_F(XmlUtilities, EnumeratorWalksTheSelectedValues)
{
    // MoveNext comes before each value, the first included. Reading past the end raises E_POINTER,
    // as does moving before Open, and Reset returns to the position before the first value.
    CXmlNodeValueEnumerator values;
    EXPECT_EQ(E_POINTER, ComErrorOf([&] { values.MoveNext(); }));
    values.Open(L"<r xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><v fdt:x='a'/><v fdt:x='b'/><v/></r>",
                L"//v/@fdt:x", false, GetFdtCommonNamespaceManager());
    std::wstring seen;
    while (values.MoveNext())
        seen += W(_bstr_t(values.GetCurrentValue())) + L",";
    EXPECT_EQ(L"a,b,", seen);
    EXPECT_EQ(E_POINTER, ComErrorOf([&] { values.GetCurrentValue(); }));
    values.Reset();
    ASSERT_TRUE(values.MoveNext());
    EXPECT_EQ(L"a", W(_bstr_t(values.GetCurrentValue())));

    EXPECT_EQ(ERR_INVALID_XML_FORMAT,
              CodeOf([&] { values.Open(L"<broken", L"//v", false, GetNullNamespaceManager()); }));
}

TEST_F(XmlUtilities, ComparerLooksAtAttributesOnly)
{
    // The cases fix what equality means here. Attribute order, namespace declarations, text and
    // comments do not count, and elements without attributes are ignored, even their names and
    // number. An element with attributes counts by name, values and how often it occurs: two b
    // with z='1' differ from one.
    struct Case
    {
        const wchar_t* first;
        const wchar_t* second;
        bool equal;
    } cases[] = {
        {L"<a x='1' y='2'><b z='3'/></a>", L"<a y='2' x='1'><b z='3'/></a>", true},
        {L"<a xmlns:p='urn:p' x='1'/>", L"<a xmlns:q='urn:q' x='1'/>", true},
        {L"<a x='1'>text<!-- c --></a>", L"<a x='1'/>", true},
        {L"<a><b/></a>", L"<c><d/><e/></c>", true},
        {L"<a x='1'/>", L"<a x='2'/>", false},
        {L"<a><b z='1'/><b z='1'/></a>", L"<a><b z='1'/></a>", false},
        {L"<a><b z='1'/></a>", L"<a><c z='1'/></a>", false},
        {L"<a x='1'/>", L"<b x='1'/>", false},
    };
    for (const Case& c : cases)
    {
        IXMLDOMDocument2Ptr first = Load(c.first);
        IXMLDOMDocument2Ptr second = Load(c.second);
        EXPECT_EQ(c.equal, CXMLComparer().IsEqual(SelectSingle(first, L"/*"), SelectSingle(second, L"/*")))
            << W(c.first) << L" vs " << W(c.second);
    }
}

// XPath 1.0 literals have no escape character, so the quote mark must be one the value does not
// contain: it's needs double quotes, say "hi" needs single ones.
TEST_F(XmlUtilities, XPathLiteralsKeepQuotesInsideTheValue)
{
    IXMLDOMDocument2Ptr document = Load(L"<r><t v='plain'/><t v=\"it's\"/><t v='say \"hi\"'/><t v='x'/></r>");
    for (const wchar_t* value : {L"plain", L"it's", L"say \"hi\""})
    {
        std::wstring query = L"//t[@v=" + W(MakeXPathLiteral(value)) + L"]";
        EXPECT_EQ(1, CountNodes(document, query.c_str())) << query;
    }
    EXPECT_EQ(L"''", W(MakeXPathLiteral(L"")));
    // Pasted between single quotes, this text would turn the predicate into a condition true for
    // all four t elements. As one literal it equals no v, so the count is 0.
    EXPECT_EQ(0, CountNodes(document, (L"//t[@v=" + W(MakeXPathLiteral(L"x' or '1'='1")) + L"]").c_str()));
    // A value with both kinds of quote fits in no single literal and is refused.
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([] { MakeXPathLiteral(L"both ' and \""); }));
}
