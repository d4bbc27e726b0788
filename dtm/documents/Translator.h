#pragma once
// Replaces text keys in documents that leave the DTM: every attribute value that is a whole key in
// braces, "{key}", becomes the key's text in the current language.

#include "foundation/XMLTypes.h"

class CTranslator {
public:
    CTranslator() {}
    virtual ~CTranslator() {}

    // Translates, in place and in one pass, the attribute values of the whole document the node belongs
    // to, whichever of its nodes is passed. A null node: CBaseException 551. DOM errors reach the caller as
    // COM errors; values replaced until then stay replaced.
    void TranslateAttributeValues(IXMLDOMNodePtr node);
};
