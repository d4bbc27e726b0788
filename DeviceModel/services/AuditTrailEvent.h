// One FDT audit-trail event as a DTMAuditTrail document: a function event (a text saying what was done) or a
// variable event (a variable's name with its shown value before and after a change). The device model of this
// DTM offers no audit-trail sink, so no service records events; the class builds the documents.
#pragma once

#include "foundation/XMLTypes.h"

#include <cstdint>
#include <string>

class CAuditTrailEvent {
public:
    enum EType : int32_t { FunctionEvent = 0, VariableEvent = 1 };

    CAuditTrailEvent();
    virtual ~CAuditTrailEvent();
    CAuditTrailEvent(const CAuditTrailEvent&) = delete;
    CAuditTrailEvent& operator=(const CAuditTrailEvent&) = delete;

    // Each call starts from a fresh document; without one (the template did not load) they throw 528.
    void InitFunctionEvent(const std::wstring& text);
    void InitVariableEvent(const std::wstring& name, const std::wstring& before, const std::wstring& after);
    // The validated document text (528 without a document, 526 when it does not validate).
    std::wstring GetXML();
    int32_t GetEventType() const { return m_type; }

private:
    void CreateDocument(EType type);

    int32_t m_type = FunctionEvent;
    IXMLDOMDocument2Ptr m_document;
};
