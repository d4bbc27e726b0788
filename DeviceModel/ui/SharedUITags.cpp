/*
 * Appends choice and bit entries to a control element through the XML DOM. Both public methods
 * take the same path: they find or create the one container below the element, create the entry
 * from the element's own document, fill in its attributes and append it last. A failure while an
 * attribute is set therefore leaves no partly filled entry in the tree, though a newly created
 * container may remain. No state is kept between calls.
 */
#include "DeviceModel/ui/SharedUITags.h"

namespace {
void Check(HRESULT result)
{
    if (FAILED(result)) _com_issue_error(result);
}

IXMLDOMDocumentPtr OwnerOf(IXMLDOMElementPtr element)
{
    if (element == nullptr) _com_issue_error(E_POINTER);
    IXMLDOMDocumentPtr document;
    Check(element->get_ownerDocument(&document));
    if (document == nullptr) _com_issue_error(E_POINTER);
    return document;
}

IXMLDOMElementPtr Create(IXMLDOMDocumentPtr document, const wchar_t* name)
{
    IXMLDOMElementPtr element;
    Check(document->createElement(_bstr_t(name), &element));
    if (element == nullptr) _com_issue_error(E_POINTER);
    return element;
}

void Append(IXMLDOMNodePtr parent, IXMLDOMNodePtr child)
{
    IXMLDOMNodePtr added;
    Check(parent->appendChild(child, &added));
}

// The direct child with the name, appended when there is none.
IXMLDOMElementPtr Container(IXMLDOMElementPtr element, const wchar_t* name)
{
    IXMLDOMDocumentPtr document = OwnerOf(element);
    IXMLDOMNodePtr found;
    // The "./" limits the search to direct children, so a collection that belongs to a nested
    // control is not taken for this element's own.
    Check(element->selectSingleNode(_bstr_t((std::wstring(L"./") + name).c_str()), &found));
    if (found != nullptr) return IXMLDOMElementPtr(found);
    IXMLDOMElementPtr created = Create(document, name);
    Append(element, created);
    return created;
}

void Set(IXMLDOMElementPtr element, const wchar_t* name, const std::wstring& value)
{
    Check(element->setAttribute(_bstr_t(name), _variant_t(value.c_str())));
}
} // namespace

void CSharedUITags::AddChoice(IXMLDOMElementPtr element, const std::wstring& caption, const std::wstring& tag)
{
    IXMLDOMElementPtr collection = Container(element, L"ChoiceCollection");
    IXMLDOMElementPtr choice = Create(OwnerOf(element), L"Choice");
    Set(choice, L"caption", caption);
    Set(choice, L"tag", tag);
    Append(collection, choice);
}

void CSharedUITags::AddBitEnumerator(IXMLDOMElementPtr element, const std::wstring& label, uint32_t value,
                                     const std::wstring& tooltip, const std::wstring& status)
{
    IXMLDOMElementPtr list = Container(element, L"BitEnumeratorList");
    IXMLDOMElementPtr bit = Create(OwnerOf(element), L"BitEnumerator");
    Set(bit, L"label", label);
    // The value is written in decimal, so bit 0x80 becomes "128".
    Set(bit, L"value", std::to_wstring(value));
    Set(bit, L"tooltip", tooltip);
    Set(bit, L"status", status);
    Append(list, bit);
}
