// The sub-elements that layouts and control data share: the choices of an enumeration and the bits of a bit
// enumeration, appended to a control element. Nothing is caught: a failing DOM call leaves as its COM error
// (E_POINTER for a missing element or document).
#pragma once

#include "foundation/XMLTypes.h"

#include <cstdint>
#include <string>

class CSharedUITags {
public:
    virtual ~CSharedUITags() = default;
    // A Choice (caption, tag) in the element's ChoiceCollection, which is created on first use.
    void AddChoice(IXMLDOMElementPtr element, const std::wstring& caption, const std::wstring& tag);
    // A BitEnumerator (label, value, tooltip, status) in the element's BitEnumeratorList, created on first use.
    void AddBitEnumerator(IXMLDOMElementPtr element, const std::wstring& label, uint32_t value,
                          const std::wstring& tooltip, const std::wstring& status);
};
