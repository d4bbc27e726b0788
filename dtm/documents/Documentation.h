#pragma once
// Writer of the FDT documentation document ("x-schema:DTMDocumentationSchema.xml"): a title, the device
// type's version information and nested lists of documented variables, each with an optional status flag,
// unit and range. One object per documentation request, used by one thread.

#include <comutil.h>

#include "foundation/XMLTypes.h"

extern const wchar_t* const DTM_DOCUMENTATION_NAMESPACE;

class CDocumentation {
public:
    CDocumentation() {}
    virtual ~CDocumentation() {}

    // Starts a new document from the template (validated) with the six values; the top list is current.
    void Initialize(const _bstr_t& title, const _bstr_t& name, const _bstr_t& vendor, const _bstr_t& version,
                    const _bstr_t& date, const _bstr_t& listName);
    // A nested list after the lists already in the current one and before its variables; it becomes current.
    void PushVariableList(const _bstr_t& listName);
    // Back to the enclosing list (the top list stays current).
    void PopVariableList();
    // Appends a variable to the current list; status 0 writes no status flag.
    void AddDocumentVariable(const _bstr_t& name, const _bstr_t& display, long statusFlag);
    // Unit and range of the variable added last; 528 when there is none in the current list.
    void AddUnit(const _bstr_t& unit);
    void AddRange(const _bstr_t& lower, const _bstr_t& upper);
    // Renames the top list (fdt:name of /FDT/DocumentVariables); 528 before Initialize.
    void SetRootListName(const _bstr_t& listName);
    // The document's text; empty before Initialize.
    _bstr_t GetXML();

private:
    CDocumentation(const CDocumentation&) = delete;
    CDocumentation& operator=(const CDocumentation&) = delete;

    IXMLDOMNodePtr CreateElement(const wchar_t* name, const wchar_t* namespaceUri);

    IXMLDOMDocument2Ptr m_document;
    IXMLDOMNodePtr m_currentList;
    IXMLDOMNodePtr m_lastVariable;
};
