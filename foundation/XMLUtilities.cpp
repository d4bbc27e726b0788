/*
 * Wraps MSXML DOM calls so that failures surface as exceptions: _com_error for a COM call that
 * fails, CBaseException where a helper reports an error code of its own. The static helpers keep
 * no state and mostly go from an XPath to one node, then to its value or attributes. The builder
 * holds a cursor that moves down with each added element and up again with EndElement. The
 * enumerator has to be opened, then stepped, before a value can be read. The comparer reduces each
 * tree to a sorted list of attribute entries and compares the lists.
 */
#include "foundation/XMLUtilities.h"

#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ErrorCodes.h"
#include "foundation/XMLLoader.h"

#include <algorithm>

namespace {
// Turns a failed HRESULT into a thrown _com_error. S_FALSE counts as success, and MSXML uses it
// for "nothing there", so callers still have to test the pointer they asked for.
void Check(HRESULT hr)
{
    if (FAILED(hr))
        _com_issue_error(hr);
}

IXMLDOMNodePtr RequireNode(IXMLDOMNodePtr node)
{
    if (node == nullptr)
        _com_issue_error(E_POINTER);
    return node;
}

// selectSingleNode; null when nothing is selected, a COM error for a query the DOM refuses.
IXMLDOMNodePtr SelectSingle(IXMLDOMNodePtr node, const _bstr_t& xpath)
{
    IXMLDOMNodePtr selected;
    Check(node->selectSingleNode(xpath, &selected));
    return selected;
}

_bstr_t NodeName(IXMLDOMNodePtr node)
{
    BSTR name = nullptr;
    Check(node->get_nodeName(&name));
    // The false makes _bstr_t take over the BSTR that the DOM allocated instead of copying it, so
    // it is freed exactly once.
    return _bstr_t(name, false);
}

_bstr_t BaseName(IXMLDOMNodePtr node)
{
    BSTR name = nullptr;
    Check(node->get_baseName(&name));
    return _bstr_t(name, false);
}

// Converts the node's value to a string. In the DOM an element has a null value, its text sitting
// in a child node, so callers need an XPath that ends at an attribute or a text node, such as a/@x
// or a/text().
_bstr_t NodeValueText(IXMLDOMNodePtr node)
{
    _variant_t value;
    Check(node->get_nodeValue(&value));
    return _bstr_t(value);
}

DOMNodeType NodeType(IXMLDOMNodePtr node)
{
    DOMNodeType type = NODE_INVALID;
    Check(node->get_nodeType(&type));
    return type;
}

// A document has no owner in the DOM, so it is returned itself; for other nodes a missing owner
// raises E_POINTER.
IXMLDOMDocumentPtr OwnerDocument(IXMLDOMNodePtr node)
{
    if (NodeType(node) == NODE_DOCUMENT)
        return IXMLDOMDocumentPtr(node);
    IXMLDOMDocumentPtr owner;
    Check(node->get_ownerDocument(&owner));
    if (owner == nullptr)
        _com_issue_error(E_POINTER);
    return owner;
}

// Always throws. The line comes from the caller so that the trace points to the failing check;
// __FILE__ can be expanded here because the callers are in this same file.
void ThrowInvalidArgument(const wchar_t* function, int line, const _bstr_t& details = L"")
{
    throw CBaseException(FormatLocation(function, __FILE__, line), ERR_INVALID_ARGUMENT, details);
}

// The first attribute of the element whose node name equals the name (no query text is built from it).
// By the written name, compared with each attribute's: Wine's getNamedItem does not find an attribute with a
// prefix that was created by that name (createAttribute("fdt:x")), and a second one would then be added.
IXMLDOMNodePtr FindAttributeByNodeName(IXMLDOMNodePtr element, const _bstr_t& name)
{
    const std::wstring wanted = ToWString(name);
    for (const IXMLDOMNodePtr& attribute : CXMLUtilities::GetAttributes(element))
    {
        if (ToWString(NodeName(attribute)) == wanted) return attribute;
    }
    return nullptr;
}
} // namespace

// ---- CXMLUtilities ----

void CXMLUtilities::AddChildNode(IXMLDOMNodePtr parent, IXMLDOMNodePtr child, bool clone, bool asFirst)
{
    RequireNode(parent);
    // The DOM moves a node that already has a parent, so without clone the child leaves its old
    // place; with clone the original stays and a deep copy goes in.
    if (clone)
    {
        IXMLDOMNodePtr copy;
        Check(RequireNode(child)->cloneNode(VARIANT_TRUE, &copy));
        child = copy;
    }
    IXMLDOMNodePtr first;
    if (asFirst)
        Check(parent->get_firstChild(&first));
    IXMLDOMNodePtr inserted;
    // first is also null when the parent has no children, and appending then puts the child in
    // first place anyway. The variant gets its own reference (true), which it releases itself.
    if (first != nullptr)
        Check(parent->insertBefore(child, _variant_t(static_cast<IDispatch*>(first), true), &inserted));
    else
        Check(parent->appendChild(child, &inserted));
}

void CXMLUtilities::AddChildNodeAt(IXMLDOMNodePtr node, const _bstr_t& xpath, IXMLDOMNodePtr child, bool clone,
                                   bool asFirst)
{
    IXMLDOMNodePtr parent = SelectSingle(RequireNode(node), xpath);
    AddChildNode(RequireNode(parent), child, clone, asFirst);
}

// Walks the leading children and stops at the first that is neither a comment nor named in the
// list; the child goes in before it, or at the end when all were passed over. With the names a and
// b and the children a, comment, b, c, a it lands before c, and the later a plays no part. A text
// node stops the walk too, unless #text is listed.
void CXMLUtilities::InsertChildAfterSiblings(IXMLDOMNodePtr parent, IXMLDOMNodePtr child,
                                             const std::vector<_bstr_t>& names)
{
    RequireNode(parent);
    IXMLDOMNodePtr sibling;
    Check(parent->get_firstChild(&sibling));
    while (sibling != nullptr)
    {
        _bstr_t nodeName = NodeName(sibling);
        bool passOver = ToWString(nodeName) == L"#comment";
        if (!passOver)
        {
            _bstr_t baseName = BaseName(sibling);
            for (const _bstr_t& name : names)
            {
                if (ToWString(name) == ToWString(nodeName) || ToWString(name) == ToWString(baseName)) {
                    passOver = true;
                    break;
                }
            }
        }
        if (!passOver)
            break;
        IXMLDOMNodePtr next;
        Check(sibling->get_nextSibling(&next));
        sibling = next;
    }
    IXMLDOMNodePtr inserted;
    if (sibling != nullptr)
        Check(parent->insertBefore(child, _variant_t(static_cast<IDispatch*>(sibling), true), &inserted));
    else
        Check(parent->appendChild(child, &inserted));
}

void CXMLUtilities::RemoveXMLAttribute(IXMLDOMNodePtr node, const _bstr_t& name)
{
    IXMLDOMElementPtr element;
    // The assignment asks for the element interface and leaves null when the node is no element,
    // so a null node and a node of another type end in the same error.
    if (node != nullptr)
        element = node;
    if (element == nullptr || FAILED(element->removeAttribute(name)))
        ThrowInvalidArgument(L"CXMLUtilities::RemoveXMLAttribute", __LINE__);
}

void CXMLUtilities::RemoveXMLElement(IXMLDOMNodePtr node)
{
    if (node == nullptr)
        ThrowInvalidArgument(L"CXMLUtilities::RemoveXMLElement", __LINE__);
    IXMLDOMNodePtr parent;
    // The result is not checked here because parent stays null on failure, and the test below
    // covers that along with a node that has no parent, such as a detached element or an
    // attribute.
    node->get_parentNode(&parent);
    IXMLDOMNodePtr removed;
    if (parent == nullptr || FAILED(parent->removeChild(node, &removed)) || removed == nullptr)
        ThrowInvalidArgument(L"CXMLUtilities::RemoveXMLElement", __LINE__);
}

void CXMLUtilities::ReplaceXMLElement(IXMLDOMNodePtr oldNode, IXMLDOMNodePtr newNode)
{
    if (oldNode == nullptr || newNode == nullptr)
        ThrowInvalidArgument(L"CXMLUtilities::ReplaceXMLElement", __LINE__);
    IXMLDOMNodePtr parent;
    oldNode->get_parentNode(&parent);
    IXMLDOMNodePtr replaced;
    if (parent == nullptr || FAILED(parent->replaceChild(newNode, oldNode, &replaced)) || replaced == nullptr)
        ThrowInvalidArgument(L"CXMLUtilities::ReplaceXMLElement", __LINE__);
}

void CXMLUtilities::SetNodeValue(IXMLDOMNodePtr node, const _bstr_t& xpath, const _bstr_t& value)
{
    if (node == nullptr)
        return;
    IXMLDOMNodePtr selected = SelectSingle(node, xpath);
    if (selected != nullptr)
        Check(selected->put_nodeValue(_variant_t(value)));
}

// mustExist decides between an ERR_INVALID_XPATH exception carrying the XPath and an empty result.
// Without it a caller cannot tell a missing node from one with an empty value.
_bstr_t CXMLUtilities::GetNodeValue(IXMLDOMNodePtr node, const _bstr_t& xpath, bool mustExist)
{
    if (node == nullptr)
        ThrowInvalidArgument(L"CXMLUtilities::GetNodeValue", __LINE__);
    IXMLDOMNodePtr selected = SelectSingle(node, xpath);
    if (selected == nullptr)
    {
        if (mustExist)
            throw CBaseException(FormatLocation(L"CXMLUtilities::GetNodeValue", __FILE__, __LINE__),
                                 ERR_INVALID_XPATH, xpath);
        return _bstr_t(L"");
    }
    return NodeValueText(selected);
}

_bstr_t CXMLUtilities::GetAttributeValue(IXMLDOMNodePtr node, const _bstr_t& xpath, const _bstr_t& name,
                                         bool mustExist)
{
    if (node == nullptr)
        ThrowInvalidArgument(L"CXMLUtilities::GetAttributeValue", __LINE__);
    IXMLDOMNodePtr element = xpath.length() == 0 ? node : SelectSingle(node, xpath);
    if (element == nullptr)
    {
        if (mustExist)
            throw CBaseException(FormatLocation(L"CXMLUtilities::GetAttributeValue", __FILE__, __LINE__),
                                 ERR_INVALID_XPATH, xpath);
        return _bstr_t(L"");
    }
    const std::wstring wanted = ToWString(name);
    for (const IXMLDOMNodePtr& attribute : CXMLUtilities::GetAttributes(element))
    {
        // The first match in attribute order wins, so asking for x finds fdt:x if that comes
        // before a plain x.
        if (ToWString(BaseName(attribute)) == wanted || ToWString(NodeName(attribute)) == wanted)
            return NodeValueText(attribute);
    }
    if (mustExist)
        throw CBaseException(FormatLocation(L"CXMLUtilities::GetAttributeValue", __FILE__, __LINE__),
                             ERR_MISSING_XML_ATTRIBUTE, name);
    return _bstr_t(L"");
}

void CXMLUtilities::SetAttributeValue(IXMLDOMNodePtr node, const _bstr_t& xpath, const _bstr_t& name,
                                      const _bstr_t& value)
{
    if (node == nullptr)
        ThrowInvalidArgument(L"CXMLUtilities::SetAttributeValue", __LINE__);
    IXMLDOMNodePtr element = xpath.length() == 0 ? node : SelectSingle(node, xpath);
    if (element == nullptr)
        return;
    // Here the full node name must match, unlike in GetAttributeValue: setting x next to an
    // existing fdt:x adds a second attribute instead of overwriting the first.
    IXMLDOMNodePtr attribute = FindAttributeByNodeName(element, name);
    if (attribute != nullptr)
    {
        Check(attribute->put_nodeValue(_variant_t(value)));
        return;
    }
    IXMLDOMAttributePtr created;
    Check(OwnerDocument(node)->createAttribute(name, &created));
    if (created == nullptr)
        _com_issue_error(E_POINTER);
    Check(created->put_value(_variant_t(value)));
    IXMLDOMElementPtr asElement = element;
    if (asElement == nullptr)
        _com_issue_error(E_NOINTERFACE);
    IXMLDOMAttributePtr replaced;
    Check(asElement->setAttributeNode(created, &replaced));
}

_bstr_t CXMLUtilities::GetXML(IXMLDOMNodePtr node)
{
    if (node == nullptr)
        ThrowInvalidArgument(L"CXMLUtilities::GetXML", __LINE__);
    BSTR xml = nullptr;
    Check(node->get_xml(&xml));
    return _bstr_t(xml, false);
}

// A DOM node cannot be renamed, so the copy is built up from a new element rather than by
// cloneNode. It belongs to the source's document but has no parent until the caller inserts it.
IXMLDOMNodePtr CXMLUtilities::CloneNode(IXMLDOMNodePtr source, const _bstr_t& name)
{
    if (source == nullptr)
        ThrowInvalidArgument(L"CXMLUtilities::CloneNode", __LINE__);
    IXMLDOMDocumentPtr document = OwnerDocument(source);
    BSTR namespaceUri = nullptr;
    source->get_namespaceURI(&namespaceUri);
    _bstr_t uri(namespaceUri, false);
    _bstr_t elementName = name.length() > 0 ? name : NodeName(source);

    IXMLDOMNodePtr copy;
    HRESULT hr = document->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), elementName, uri, &copy);
    if (FAILED(hr) || copy == nullptr)
        throw CBaseException(FormatLocation(L"CXMLUtilities::CloneNode", __FILE__, __LINE__), ERR_UNKNOWN,
                             L"Fail to create new XML node.");

    IXMLDOMNamedNodeMapPtr copyAttributes;
    Check(copy->get_attributes(&copyAttributes));
    for (const IXMLDOMNodePtr& attribute : CXMLUtilities::GetAttributes(source))
    {
        IXMLDOMAttributePtr created;
        Check(document->createAttribute(NodeName(attribute), &created));
        _variant_t value;
        Check(attribute->get_nodeValue(&value));
        Check(created->put_value(value));
        IXMLDOMNodePtr added;
        Check(copyAttributes->setNamedItem(created, &added));
    }

    IXMLDOMNodePtr child;
    Check(source->get_firstChild(&child));
    while (child != nullptr)
    {
        IXMLDOMNodePtr childCopy = CloneNode(child, L"");
        IXMLDOMNodePtr appended;
        Check(copy->appendChild(childCopy, &appended));
        IXMLDOMNodePtr next;
        Check(child->get_nextSibling(&next));
        child = next;
    }
    return copy;
}

// XPath 1.0 has no escape for a quote inside a literal, so the delimiter has to be one that the
// value lacks: abc becomes 'abc', while it's becomes "it's".
_bstr_t MakeXPathLiteral(const _bstr_t& value)
{
    const std::wstring text = ToWString(value);
    if (text.find(L'\'') == std::wstring::npos)
        return _bstr_t((L"'" + text + L"'").c_str());
    if (text.find(L'"') == std::wstring::npos)
        return _bstr_t((L"\"" + text + L"\"").c_str());
    ThrowInvalidArgument(L"MakeXPathLiteral", __LINE__, value);
    return _bstr_t();
}

// ---- CXmlBuilder ----

CXmlBuilder::CXmlBuilder() : m_document(NewDOMDocument()) {}

// A currentElement that is no element leaves the cursor null, as a null argument does, and the
// first AddElement then goes to the document itself.
CXmlBuilder::CXmlBuilder(IXMLDOMDocument2Ptr document, IXMLDOMNodePtr currentElement) : m_document(document)
{
    if (currentElement != nullptr)
        m_current = currentElement;
}

CXmlBuilder::~CXmlBuilder()
{
    m_current = nullptr;
    m_document = nullptr;
}

// Makes the new element the cursor, so the next one nests inside it unless EndElement comes first.
// With a null cursor the document is the parent, and as it takes just one root element, a second
// one makes appendChild fail.
void CXmlBuilder::Append(IXMLDOMNodePtr element)
{
    IXMLDOMNodePtr appended;
    if (m_current != nullptr)
        Check(m_current->appendChild(element, &appended));
    else
        Check(m_document->appendChild(element, &appended));
    m_current = appended;
}

void CXmlBuilder::AddElement(const _bstr_t& name)
{
    if (m_document == nullptr)
        _com_issue_error(E_POINTER);
    IXMLDOMElementPtr element;
    Check(m_document->createElement(name, &element));
    Append(element);
}

void CXmlBuilder::AddElementNS(const _bstr_t& name, const _bstr_t& namespaceUri)
{
    if (m_document == nullptr)
        _com_issue_error(E_POINTER);
    IXMLDOMNodePtr element;
    Check(m_document->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), name, namespaceUri, &element));
    Append(element);
}

void CXmlBuilder::SetAttribute(const _bstr_t& name, const _variant_t& value)
{
    if (m_current == nullptr)
        _com_issue_error(E_POINTER);
    Check(m_current->setAttribute(name, value));
}

// After a and a nested b, the first call moves the cursor to a, the second to null, and a third
// does nothing.
void CXmlBuilder::EndElement()
{
    if (m_current == nullptr)
        return;
    IXMLDOMNodePtr parent;
    Check(m_current->get_parentNode(&parent));
    m_current = nullptr;
    if (parent != nullptr)
        m_current = parent;  // stays null when the parent is the document
}

_bstr_t CXmlBuilder::GetXML()
{
    if (m_document == nullptr)
        _com_issue_error(E_POINTER);
    BSTR xml = nullptr;
    Check(m_document->get_xml(&xml));
    return _bstr_t(xml, false);
}

// ---- CXmlNodeValueEnumerator ----

CXmlNodeValueEnumerator::CXmlNodeValueEnumerator() : m_xpath(L"") {}

CXmlNodeValueEnumerator::~CXmlNodeValueEnumerator()
{
    m_current = nullptr;
    m_nodes = nullptr;
    m_document = nullptr;
}

// If loading throws, the enumerator still has its earlier document, query and position, because
// nothing is assigned until the load returns.
void CXmlNodeValueEnumerator::Open(const _bstr_t& xml, const _bstr_t& xpath, bool validate,
                                   const INamespaceManager& namespaces)
{
    m_document = GetXMLLoader()->LoadFromString(xml, validate, namespaces);
    m_xpath = xpath;
    Reset();
}

// Runs the stored query again and stands before the first node, so MoveNext must come before
// GetCurrentValue. The old list is dropped first: when the DOM refuses the query, MoveNext raises
// E_POINTER instead of going on with stale nodes.
void CXmlNodeValueEnumerator::Reset()
{
    if (m_document == nullptr)
        _com_issue_error(E_POINTER);
    m_current = nullptr;
    m_nodes = nullptr;
    Check(m_document->selectNodes(m_xpath, &m_nodes));
    if (m_nodes == nullptr)
        _com_issue_error(E_POINTER);
    Check(m_nodes->reset());
}

bool CXmlNodeValueEnumerator::MoveNext()
{
    if (m_nodes == nullptr)
        _com_issue_error(E_POINTER);
    m_current = nullptr;
    Check(m_nodes->nextNode(&m_current));
    return m_current != nullptr;
}

_variant_t CXmlNodeValueEnumerator::GetCurrentValue()
{
    if (m_current == nullptr)
        _com_issue_error(E_POINTER);
    _variant_t value;
    Check(m_current->get_nodeValue(&value));
    return value;
}

// ---- CXMLComparer ----

void CXMLComparer::Flatten(IXMLDOMNodePtr node, const std::wstring& path, std::vector<std::wstring>& entries)
{
    const std::wstring elementPath = path + ToWString(NodeName(node));
    if (NodeType(node) == NODE_ELEMENT)
    {
        for (const IXMLDOMNodePtr& attribute : CXMLUtilities::GetAttributes(node))
        {
            const std::wstring name = ToWString(NodeName(attribute));
            // Matches xmlns as well as xmlns:fdt, so where a namespace is declared has no effect
            // on the result.
            if (name.find(L"xmlns") != std::wstring::npos)
                continue;
            entries.push_back(elementPath + L"/" + name + L":" + ToWString(NodeValueText(attribute)));
        }
    }
    IXMLDOMNodePtr child;
    Check(node->get_firstChild(&child));
    while (child != nullptr)
    {
        if (NodeType(child) == NODE_ELEMENT) Flatten(child, path + L"/" + ToWString(NodeName(child)), entries);
        IXMLDOMNodePtr next;
        Check(child->get_nextSibling(&next));
        child = next;
    }
}

// Sorting takes sibling and attribute order out of the comparison, while repeated entries still
// count. A root a with x=1 y=2 and one with y=2 x=1 both give a/x:1 and a/y:2, so they are equal.
// A null node raises E_POINTER.
bool CXMLComparer::IsEqual(IXMLDOMNodePtr first, IXMLDOMNodePtr second)
{
    std::vector<std::wstring> a, b;
    Flatten(RequireNode(first), L"", a);
    Flatten(RequireNode(second), L"", b);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// Collects references up front, so callers do not depend on the live attribute map while they
// loop.
std::vector<IXMLDOMNodePtr> CXMLUtilities::GetAttributes(IXMLDOMNodePtr node)
{
    std::vector<IXMLDOMNodePtr> found;
    IXMLDOMNamedNodeMapPtr attributes;
    Check(node->get_attributes(&attributes));
    long count = 0;
    if (attributes != nullptr)
        Check(attributes->get_length(&count));
    for (long i = 0; i < count; ++i)
    {
        // Wine lists the default namespace declaration (xmlns='...') of a parsed element among its
        // attributes but cannot give it out (E_OUTOFMEMORY, no node): it is passed over like a null item.
        IXMLDOMNodePtr attribute;
        if (FAILED(attributes->get_item(i, &attribute)) || attribute == nullptr)
            continue;
        found.push_back(attribute);
    }
    return found;
}

// The list is emptied into a vector first, so a caller can move or remove the nodes while looping
// over them.
std::vector<IXMLDOMNodePtr> CXMLUtilities::SelectNodes(IXMLDOMNodePtr node, const _bstr_t& xpath)
{
    IXMLDOMNodeListPtr list;
    Check(node->selectNodes(xpath, &list));
    std::vector<IXMLDOMNodePtr> items;
    long count = 0;
    if (list != nullptr)
        Check(list->get_length(&count));
    for (long i = 0; i < count; ++i)
    {
        IXMLDOMNodePtr item;
        Check(list->get_item(i, &item));
        if (item != nullptr)
            items.push_back(item);
    }
    return items;
}
