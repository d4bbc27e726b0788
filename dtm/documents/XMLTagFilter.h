#pragma once
// XML tag filters: rewrite the DTM's parameter, information and functions documents for the frame's FDT
// version. The DTM writes the FDT 1.2.1 vocabulary; CXMLTagFilter_1_2 removes or rewrites what an FDT 1.2
// frame does not know and logs every change, CXMLTagFilter_1_2_1 changes nothing.
//
// No operation throws: failures are logged at level 1 with the DTM's tag, and a document operation that
// fails leaves its text as it was.

#include <comutil.h>

#include "foundation/XMLTypes.h"

class CLogger;
class IDTMStatus;

class CXMLTagFilterBase {
public:
    // owner: the DTM (not owned) whose tag goes into the log entries; logger: null for the process's logger.
    explicit CXMLTagFilterBase(IDTMStatus* owner, CLogger* logger = nullptr) : m_owner(owner), m_logger(logger) {}
    virtual ~CXMLTagFilterBase() {}

    // Each replaces the text by its filtered form.
    virtual void FilterParameterDocument(_bstr_t& document) = 0;
    virtual void FilterInformationDocument(_bstr_t& document) = 0;
    virtual void FilterFunctionsDocument(_bstr_t& document) = 0;

    // The change operations: change, then one log entry at the level with the document's name.
    void RemoveXMLAttribute(IXMLDOMNodePtr element, const _bstr_t& attributeName, const _bstr_t& documentName,
                            long level);
    void RemoveXMLElement(IXMLDOMNodePtr node, const _bstr_t& documentName, long level);
    void ReplaceXMLElement(IXMLDOMNodePtr oldNode, IXMLDOMNodePtr newNode, const _bstr_t& documentName, long level);

protected:
    CLogger* Logger() const;
    _bstr_t Tag() const;

    IDTMStatus* m_owner;
    CLogger* m_logger;
};

// Changes nothing.
class CXMLTagFilterDummy : public CXMLTagFilterBase {
public:
    explicit CXMLTagFilterDummy(IDTMStatus* owner, CLogger* logger = nullptr) : CXMLTagFilterBase(owner, logger) {}
    void FilterParameterDocument(_bstr_t&) override {}
    void FilterInformationDocument(_bstr_t&) override {}
    void FilterFunctionsDocument(_bstr_t&) override {}
};

// FDT 1.2.1 frames: every operation forwards to its dummy, so nothing changes.
class CXMLTagFilter_1_2_1 : public CXMLTagFilterBase {
public:
    explicit CXMLTagFilter_1_2_1(IDTMStatus* owner, CLogger* logger = nullptr)
        : CXMLTagFilterBase(owner, logger), m_next(owner, logger) {}
    void FilterParameterDocument(_bstr_t& document) override { m_next.FilterParameterDocument(document); }
    void FilterInformationDocument(_bstr_t& document) override { m_next.FilterInformationDocument(document); }
    void FilterFunctionsDocument(_bstr_t& document) override { m_next.FilterFunctionsDocument(document); }

private:
    CXMLTagFilterDummy m_next;
};

// FDT 1.2 frames: applies the FDT 1.2 rules, then hands the text on to its FDT 1.2.1 filter.
class CXMLTagFilter_1_2 : public CXMLTagFilterBase {
public:
    explicit CXMLTagFilter_1_2(IDTMStatus* owner, CLogger* logger = nullptr)
        : CXMLTagFilterBase(owner, logger), m_next(owner, logger) {}
    void FilterParameterDocument(_bstr_t& document) override;
    void FilterInformationDocument(_bstr_t& document) override;
    void FilterFunctionsDocument(_bstr_t& document) override;
    // Rewrites an fdt:DtmDeviceType element of a loaded document in place; null does nothing.
    virtual void FilterDeviceType(IXMLDOMNodePtr deviceType);

private:
    void ParameterRules(IXMLDOMDocument2Ptr document);
    void InformationRules(IXMLDOMDocument2Ptr document);
    void FunctionsRules(IXMLDOMDocument2Ptr document);
    void StandardToPlain(IXMLDOMNodePtr element, const wchar_t* newName, bool renameFlags);

    CXMLTagFilter_1_2_1 m_next;
};
