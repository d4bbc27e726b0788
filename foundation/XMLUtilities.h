#pragma once
// Node-level helpers on MSXML documents: reading and writing values by XPath, moving and copying nodes,
// a forward-only document builder, an enumerator of selected node values and a comparer of element trees.

#include "foundation/XMLTypes.h"

#include <string>
#include <vector>

class INamespaceManager;

class CXMLUtilities
{
public:
    // Appends the child (or its deep copy), or puts it before the first child when asFirst is set.
    static void AddChildNode(IXMLDOMNodePtr parent, IXMLDOMNodePtr child, bool clone, bool asFirst);
    // AddChildNode on the node that the XPath selects below the node.
    static void AddChildNodeAt(IXMLDOMNodePtr node, const _bstr_t& xpath, IXMLDOMNodePtr child, bool clone,
                               bool asFirst);
    // Inserts the child after the leading children named in the list (comments are passed over).
    static void InsertChildAfterSiblings(IXMLDOMNodePtr parent, IXMLDOMNodePtr child,
                                         const std::vector<_bstr_t>& names);
    static void RemoveXMLAttribute(IXMLDOMNodePtr node, const _bstr_t& name);
    static void RemoveXMLElement(IXMLDOMNodePtr node);
    static void ReplaceXMLElement(IXMLDOMNodePtr oldNode, IXMLDOMNodePtr newNode);
    static void SetNodeValue(IXMLDOMNodePtr node, const _bstr_t& xpath, const _bstr_t& value);
    static _bstr_t GetNodeValue(IXMLDOMNodePtr node, const _bstr_t& xpath, bool mustExist);
    // The attribute is matched by base name or node name; an empty XPath means the node itself.
    static _bstr_t GetAttributeValue(IXMLDOMNodePtr node, const _bstr_t& xpath, const _bstr_t& name,
                                     bool mustExist);
    static void SetAttributeValue(IXMLDOMNodePtr node, const _bstr_t& xpath, const _bstr_t& name,
                                  const _bstr_t& value);
    // The XML text of a node or document (a failing call raises _com_error).
    static _bstr_t GetXML(IXMLDOMNodePtr node);
    // Copies an element tree into the source's document, renamed when a name is given.
    static IXMLDOMNodePtr CloneNode(IXMLDOMNodePtr source, const _bstr_t& name);
    // The nodes the XPath selects below the node, in document order (a failing call raises _com_error).
    static std::vector<IXMLDOMNodePtr> SelectNodes(IXMLDOMNodePtr node, const _bstr_t& xpath);
    // The attributes of a node in document order; none for a node without an attribute map. Wine lists the
    // default namespace declaration (xmlns='...') of a parsed element but cannot give it out: it is passed over.
    static std::vector<IXMLDOMNodePtr> GetAttributes(IXMLDOMNodePtr node);
};

// A value as a quoted literal for an XPath / XSL Pattern: in single quotes, or in double quotes when it
// holds a single quote. A value with both quotes cannot be written as a literal: CBaseException 551.
_bstr_t MakeXPathLiteral(const _bstr_t& value);

class CXmlBuilder
{
public:
    CXmlBuilder();
    CXmlBuilder(IXMLDOMDocument2Ptr document, IXMLDOMNodePtr currentElement);
    virtual ~CXmlBuilder();

    void AddElement(const _bstr_t& name);
    void AddElementNS(const _bstr_t& name, const _bstr_t& namespaceUri);
    void SetAttribute(const _bstr_t& name, const _variant_t& value);
    void EndElement();
    _bstr_t GetXML();

private:
    void Append(IXMLDOMNodePtr element);

    IXMLDOMDocument2Ptr m_document;
    IXMLDOMElementPtr m_current;
};

class CXmlNodeValueEnumerator
{
public:
    CXmlNodeValueEnumerator();
    virtual ~CXmlNodeValueEnumerator();

    void Open(const _bstr_t& xml, const _bstr_t& xpath, bool validate, const INamespaceManager& namespaces);
    void Reset();
    bool MoveNext();
    _variant_t GetCurrentValue();

private:
    IXMLDOMDocument2Ptr m_document;
    IXMLDOMNodeListPtr m_nodes;
    IXMLDOMNodePtr m_current;
    _bstr_t m_xpath;
};

class CXMLComparer
{
public:
    virtual ~CXMLComparer() {}
    // True when both trees carry the same attributes at the same places (order, namespace
    // declarations, text and comments do not matter).
    bool IsEqual(IXMLDOMNodePtr first, IXMLDOMNodePtr second);

private:
    static void Flatten(IXMLDOMNodePtr node, const std::wstring& path, std::vector<std::wstring>& entries);
};
