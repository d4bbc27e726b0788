#pragma once
// The one way a text or a file becomes an MSXML 3.0 document, for both modules (the DTM's loader and the offline
// control): the parser's fixed settings and the checks that keep from the parser what it must not see.

#include "foundation/XMLTypes.h"

// What became of a text or a file handed to the parser.
enum class XmlParseResult
{
    Parsed,
    NotParsed,            // the parser's own failure; the document's parse error tells why
    DocumentTypeRefused,  // it declares a document type (DTD)
    VersionRefused,       // its XML declaration names another version than 1.0, or none that can be read
};

// Parses the text into the document, which first gets the fixed settings (synchronous; DTDs prohibited where the
// parser knows the setting). A text that declares a document type or an XML version other than 1.0 never reaches
// the parser; a document type that the parser took all the same is refused after it.
XmlParseResult ParseXmlText(IXMLDOMDocument2Ptr document, const _bstr_t& xml);
// As ParseXmlText for the file at the path (its text is checked before the parser reads it).
XmlParseResult ParseXmlFile(IXMLDOMDocument2Ptr document, const _bstr_t& path);

// The report of a refusal, in the form of the parser's reports; empty for Parsed and NotParsed.
const wchar_t* XmlRefusalReport(XmlParseResult result);

// A new, running MSXML 3.0 document with the parser's defaults; null when the class cannot be created.
IXMLDOMDocument2Ptr NewDOMDocument();

// True when the text declares a document type (<!DOCTYPE ...>) before its root element. Documents are
// never accepted with one: a DTD could pull in external entities or expand entities without bound.
bool HasDocumentTypeDeclaration(const wchar_t* xml);

// True when the text starts with an XML declaration whose version is not "1.0" (or that has no readable
// version). Such a text never reaches the parser: msxml3 copies the declared version into a small fixed buffer
// on its stack, and a long version overwrites it.
bool HasUnsupportedXmlVersion(const wchar_t* xml);
