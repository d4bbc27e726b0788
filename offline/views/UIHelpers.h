// Helpers that the shell, the views, the areas and the controls share: MSXML documents and XPath access, number
// texts of layout attributes, text measuring, a registry string and a scoped flag.
#pragma once

#include <windows.h>

#include "foundation/XMLTypes.h"

// A new DOMDocument30 holding the text, parsed as the DTM's texts are (foundation/XMLParse.h); null when the object
// cannot be made or the text does not load or is refused (a document type, an XML version other than 1.0).
IXMLDOMDocument2Ptr LoadXmlDocument(const _bstr_t& xml);
// The value of the node the XPath selects under `node`, or `defaultValue` when it selects nothing. A null node
// raises a COM error E_POINTER; failing DOM calls raise theirs.
_bstr_t SelectNodeValue(IXMLDOMNode* node, const _bstr_t& xpath, const _bstr_t& defaultValue);
// The document's XML text; a failing call raises its COM error.
_bstr_t DocumentXml(IXMLDOMDocument2* document);
// Sets the value of the node the XPath selects; false when it selects nothing.
bool SetNodeValue(IXMLDOMNode* node, const _bstr_t& xpath, const _bstr_t& value);
// Sets (or adds) the attribute `name` of the element the XPath selects (the node itself for an empty XPath);
// false when the XPath selects nothing.
bool SetNodeAttribute(IXMLDOMNode* node, const _bstr_t& xpath, const _bstr_t& name, const _bstr_t& value);

_bstr_t ULongToText(unsigned long value);
// Base 10 without checks: the leading digits count, no digits give 0.
unsigned long TextToULongDecimal(const _bstr_t& text);

// Width and height of a text in a window's device context, in the given font (null: the context's own).
int GetTextExtent(HWND window, const _bstr_t& text, HFONT font);
int GetWindowTextExtent(HWND window, const _bstr_t& text, HFONT font);

// A string value of the registry; the empty text when the key or value is missing or not a string.
_bstr_t ReadRegistryString(HKEY root, const wchar_t* subKey, const wchar_t* valueName);

// The module of this code (the control's DLL, or the test program that links the parts): its templates and
// pictures.
HINSTANCE ThisModule();

// Sets a flag for the life of the object and clears it afterwards.
class CAutoFlag {
public:
    explicit CAutoFlag(bool* flag) : flag_(flag)
    {
        if (flag_) *flag_ = true;
    }
    virtual ~CAutoFlag()
    {
        if (flag_) *flag_ = false;
    }
    CAutoFlag(const CAutoFlag&) = delete;
    CAutoFlag& operator=(const CAutoFlag&) = delete;

private:
    bool* flag_;
};
