/*
 * Default hook that gives back the document reference it was handed; null is accepted.
 */
#include "dtm/IDTMBaseCallback.h"

#include <msxml2.h>

void CDTMBaseCallbackDefaults::Callback_OnFunctionsXML(IXMLDOMDocument* functionsDocument, const _bstr_t&) {
    if (functionsDocument != nullptr)
        functionsDocument->Release();
}
