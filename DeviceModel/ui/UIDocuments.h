// Helpers the user-interface services share for their XML texts: loading, translating text keys in attribute
// values through the device model's language bridge, and finding a view of a layout by its id.
#pragma once

#include "foundation/XMLTypes.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Parses a text with the process's XML loader (no selection namespaces); a text that does not parse raises the
// framework exception 526.
IXMLDOMDocument2Ptr LoadUIText(const std::wstring& text, bool validate);

// Replaces every attribute value of the node's document that has at least two characters, a leading "{" and a
// trailing "}" with the language text of the key between the braces.
void TranslateUIAttributes(IXMLDOMNodePtr node);
// The same, only for attributes with one of the names.
void TranslateUIAttributes(IXMLDOMNodePtr node, std::initializer_list<const wchar_t*> names);

// The value of the element's attribute, "" when it has none.
std::wstring UIAttribute(IXMLDOMNodePtr element, const wchar_t* name);
bool HasUIAttribute(IXMLDOMNodePtr element, const wchar_t* name);

// The first GenericView that is a direct child of the ApplicationArea of a UILayoutDescription at any depth (the
// root of a layout, or inside a layout file or a method page) and whose viewId is the number viewId. The id is
// compared as a number in code; it never becomes part of a query.
IXMLDOMNodePtr FindApplicationView(IXMLDOMDocument2Ptr layout, int32_t viewId);
// The view's direct child elements that carry a tag attribute, in document order.
std::vector<IXMLDOMNodePtr> TaggedControls(IXMLDOMNodePtr view);
