/*
 * Builds a documentation document in a DOM tree and hands it out as text. Initialize loads the
 * template, fills in its empty attributes and must run before lists or variables are added. Two
 * cursors carry the state between calls: m_currentList receives new lists and variables, and
 * m_lastVariable receives the unit and range. Pushing or popping a list clears m_lastVariable, so
 * unit and range calls have to follow their variable directly. GetXML serializes whatever the tree
 * holds at that moment.
 */
#include "dtm/documents/Documentation.h"

#include <vector>

#include "foundation/ExceptionLadder.h"
#include "foundation/FdtEnumTexts.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

const wchar_t* const DTM_DOCUMENTATION_NAMESPACE = L"x-schema:DTMDocumentationSchema.xml";

namespace {

// The skeleton already holds each header attribute with an empty value and one empty top list, so
// Initialize only has to fill in values and find the list.
const wchar_t kTemplate[] =
    L"<?xml version='1.0'?>\t\t"
    L"<FDT xmlns='x-schema:DTMDocumentationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
    L" xmlns:dtmInfo='x-schema:DTMInformationSchema.xml' title=''>\t\t"
    L"<fdt:VersionInformation name='' vendor='' version='' date=''/>\t\t"
    L"<DocumentVariables fdt:name=''>\t\t"
    L"</DocumentVariables>\t\t"
    L"</FDT>";

// Turns a failed HRESULT into a thrown _com_error. Success codes other than S_OK pass, among them
// the S_FALSE that a DOM query returns when nothing matches.
void Check(HRESULT hr) {
    if (FAILED(hr))
        _com_issue_error(hr);
}

// Returns null when nothing matches, since that is not a failure; a malformed query throws.
IXMLDOMNodePtr First(IXMLDOMNodePtr node, const wchar_t* xpath) {
    IXMLDOMNodePtr selected;
    Check(node->selectSingleNode(_bstr_t(xpath), &selected));
    return selected;
}

void Append(IXMLDOMNodePtr parent, IXMLDOMNodePtr child) {
    IXMLDOMNodePtr appended;
    Check(parent->appendChild(child, &appended));
}

}  // namespace

// Uses createNode because it takes a namespace URI; an element made without one would not belong
// to the schema's vocabulary. The new element is not in the tree until the caller inserts it.
IXMLDOMNodePtr CDocumentation::CreateElement(const wchar_t* name, const wchar_t* namespaceUri) {
    IXMLDOMNodePtr element;
    Check(m_document->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), _bstr_t(name), _bstr_t(namespaceUri),
                                 &element));
    // A success code with no node is treated as an error too, so callers can use the result
    // without a null check.
    if (element == nullptr)
        _com_issue_error(E_POINTER);
    return element;
}

void CDocumentation::Initialize(const _bstr_t& title, const _bstr_t& name, const _bstr_t& vendor,
                                const _bstr_t& version, const _bstr_t& date, const _bstr_t& listName) {
    // Loaded into a local first: if the load throws, the previous document and both cursors stay
    // as they were.
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(kTemplate, true, GetNullNamespaceManager());
    m_document = document;
    // Both cursors point into the old document and must not outlive it here, or later inserts
    // would go to the wrong tree.
    m_currentList = nullptr;
    m_lastVariable = nullptr;
    CXMLUtilities::SetAttributeValue(m_document, L"/FDT", L"title", title);
    CXMLUtilities::SetAttributeValue(m_document, L"/FDT/fdt:VersionInformation", L"name", name);
    CXMLUtilities::SetAttributeValue(m_document, L"/FDT/fdt:VersionInformation", L"vendor", vendor);
    CXMLUtilities::SetAttributeValue(m_document, L"/FDT/fdt:VersionInformation", L"version", version);
    CXMLUtilities::SetAttributeValue(m_document, L"/FDT/fdt:VersionInformation", L"date", date);
    CXMLUtilities::SetAttributeValue(m_document, L"/FDT/DocumentVariables", L"fdt:name", listName);
    // The template has a single list, so the first match is the top list.
    m_currentList = First(m_document, L"//DocumentVariables");
}

// Changes only the name; the current list and the last variable stay as they are, so it can be
// called at any point after Initialize.
void CDocumentation::SetRootListName(const _bstr_t& listName) {
    if (m_document == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDocumentation::SetRootListName"), ERR_NOT_INITIALIZED, L"");
    // The attribute exists from the template: its value is replaced through the attribute node itself, since
    // setting it by written name on the element adds a second fdt:name under Wine.
    IXMLDOMElementPtr root = First(m_document, L"/FDT/DocumentVariables");
    if (root == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDocumentation::SetRootListName"), ERR_NOT_INITIALIZED, L"");
    IXMLDOMNamedNodeMapPtr attributes;
    Check(root->get_attributes(&attributes));
    IXMLDOMNodePtr attribute;
    if (attributes != nullptr)
        attributes->getNamedItem(_bstr_t(L"fdt:name"), &attribute);
    // Writing the node's value keeps the one existing fdt:name. The fallback below creates the
    // attribute when the lookup gave none.
    if (attribute != nullptr)
        Check(attribute->put_nodeValue(_variant_t(listName)));
    else
        Check(root->setAttribute(_bstr_t(L"fdt:name"), _variant_t(listName)));
}

// Opens a list inside the current one and makes it current, so lists nest as deep as pushes go
// without pops.
void CDocumentation::PushVariableList(const _bstr_t& listName) {
    if (m_document == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDocumentation::PushVariableList"), ERR_NOT_INITIALIZED, L"");
    IXMLDOMNodePtr list = CreateElement(L"DocumentVariables", DTM_DOCUMENTATION_NAMESPACE);
    CXMLUtilities::SetAttributeValue(list, L"", L"fdt:name", listName);
    IXMLDOMNodePtr parent = m_currentList != nullptr ? m_currentList : First(m_document, L"/FDT");
    // The new list goes behind the last sibling of these names. In a list holding a sublist A and
    // a variable v, the result is A, the new list, v. The two fdt names matter only when the
    // parent is the FDT root.
    CXMLUtilities::InsertChildAfterSiblings(parent, list,
                                            {L"DocumentVariables", L"fdt:VersionInformation", L"fdt:ClassificationIds"});
    m_currentList = list;
    // Without this, a unit or range added right after the push would land on a variable of the
    // enclosing list instead of raising an error.
    m_lastVariable = nullptr;
}

// Finds the enclosing list through the DOM parent, so no separate stack is kept. With top, A and B
// nested, pops from B give A, then top.
void CDocumentation::PopVariableList() {
    if (m_currentList != nullptr) {
        IXMLDOMNodePtr parent;
        Check(m_currentList->get_parentNode(&parent));
        bool isList = false;
        if (parent != nullptr) {
            DOMNodeType type = NODE_INVALID;
            parent->get_nodeType(&type);
            BSTR name = nullptr;
            parent->get_nodeName(&name);
            // Passing false makes the _bstr_t take over the BSTR from get_nodeName and free it.
            const _bstr_t parentName(name, false);
            isList = type == NODE_ELEMENT && parentName == _bstr_t(L"DocumentVariables");
        }
        // The top list's parent is FDT, not a list, so an extra pop selects the top list again.
        m_currentList = isList ? parent : First(m_document, L"//DocumentVariables");
    }
    // Variables of the enclosing list cannot be extended after the pop; a new variable has to be
    // added first.
    m_lastVariable = nullptr;
}

void CDocumentation::AddDocumentVariable(const _bstr_t& name, const _bstr_t& display, long statusFlag) {
    if (m_currentList == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDocumentation::AddDocumentVariable"), ERR_NOT_INITIALIZED, L"");
    IXMLDOMNodePtr variable = CreateElement(L"DocumentVariable", DTM_DOCUMENTATION_NAMESPACE);
    CXMLUtilities::SetAttributeValue(variable, L"", L"fdt:name", name);
    CXMLUtilities::SetAttributeValue(variable, L"", L"fdt:display", display);
    // Naming both lists and variables puts the new variable at the end, which keeps sublists ahead
    // of variables and variables in call order.
    CXMLUtilities::InsertChildAfterSiblings(m_currentList, variable, {L"DocumentVariables", L"DocumentVariable"});
    m_lastVariable = variable;
    if (statusFlag != 0)
        CXMLUtilities::SetAttributeValue(variable, L"", L"fdt:statusFlag", StatusFlagToString(statusFlag));
}

// Writes the unit as an enumeration with a single entry: for "mbar", Unit holds
// EnumeratorVariable, which holds Variable, which holds an EnumeratorEntry with index 1 and name
// "mbar".
void CDocumentation::AddUnit(const _bstr_t& unit) {
    if (m_lastVariable == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDocumentation::AddUnit"), ERR_NOT_INITIALIZED, L"");
    // Checked after the variable, so a call without a variable fails even when the unit is empty.
    if (unit.length() == 0)
        return;
    IXMLDOMNodePtr unitElement = CreateElement(L"fdt:Unit", FDT_DATATYPES_NAMESPACE);
    IXMLDOMNodePtr enumerator = CreateElement(L"fdt:EnumeratorVariable", FDT_DATATYPES_NAMESPACE);
    IXMLDOMNodePtr variable = CreateElement(L"fdt:Variable", FDT_DATATYPES_NAMESPACE);
    IXMLDOMNodePtr entry = CreateElement(L"fdt:EnumeratorEntry", FDT_DATATYPES_NAMESPACE);
    CXMLUtilities::SetAttributeValue(entry, L"", L"index", L"1");
    CXMLUtilities::SetAttributeValue(entry, L"", L"name", unit);
    // The subtree is put together before it is attached, so an error while building it leaves the
    // variable unchanged.
    Append(variable, entry);
    Append(enumerator, variable);
    Append(unitElement, enumerator);
    // The unit comes first in the variable (comments passed over).
    CXMLUtilities::InsertChildAfterSiblings(m_lastVariable, unitElement, {});
}

// Writes one range with a lower and an upper bound, each as a number element. Nothing is written
// when both are empty.
void CDocumentation::AddRange(const _bstr_t& lower, const _bstr_t& upper) {
    if (m_lastVariable == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDocumentation::AddRange"), ERR_NOT_INITIALIZED, L"");
    if (lower.length() == 0 && upper.length() == 0)
        return;
    IXMLDOMNodePtr ranges = CreateElement(L"fdt:Ranges", FDT_DATATYPES_NAMESPACE);
    IXMLDOMNodePtr range = CreateElement(L"fdt:Range", FDT_DATATYPES_NAMESPACE);
    const struct {
        const wchar_t* name;
        // A reference is enough here, because the caller's strings outlive this local table.
        const _bstr_t& number;
    } bounds[] = {{L"fdt:LowerRange", lower}, {L"fdt:UpperRange", upper}};
    for (const auto& bound : bounds) {
        IXMLDOMNodePtr boundElement = CreateElement(bound.name, FDT_DATATYPES_NAMESPACE);
        IXMLDOMNodePtr number = CreateElement(L"fdt:NumberData", FDT_DATATYPES_NAMESPACE);
        // Once one bound is given, both elements are written: lower "0" with an empty upper gives
        // number "0" and number "". A null string has length 0 and so also becomes an empty text.
        CXMLUtilities::SetAttributeValue(number, L"", L"number", bound.number.length() > 0 ? bound.number : _bstr_t(L""));
        Append(boundElement, number);
        Append(range, boundElement);
    }
    Append(ranges, range);
    // Goes behind the unit if there is one. As AddUnit inserts at the front, the order is unit,
    // then ranges, whichever is called first.
    CXMLUtilities::InsertChildAfterSiblings(m_lastVariable, ranges, {L"fdt:Unit"});
}

_bstr_t CDocumentation::GetXML() {
    if (m_document == nullptr)
        return _bstr_t(L"");
    return CXMLUtilities::GetXML(m_document);
}
