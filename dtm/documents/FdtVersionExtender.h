#pragma once
// What differs between FDT 1.2 and FDT 1.2.1 frames: the version index, the tag filter of the frame's
// version and the check of the DTM's calls into the frame against the DTM state.

#include <comutil.h>

#include "dtm/IDTMStatus.h"
#include "dtm/documents/XMLTagFilter.h"

class CFdtVersionExtenderBase {
public:
    virtual ~CFdtVersionExtenderBase() {}
    // 0 FDT 1.2, 1 FDT 1.2.1.
    virtual int GetFdtVersion() { return 0; }
    // The extender's own filter; valid as long as the extender lives.
    virtual CXMLTagFilterBase& GetTagFilter() = 0;
    // Whether the DTM may make the frame call in its current state.
    virtual bool IsConditionSupported(FdtFrameCall) { return true; }
    // The frame call's name; "? Unknown Condition ?" for a number outside 0 to 29.
    virtual _bstr_t GetConditionName(FdtFrameCall frameCall);
};

// FDT 1.2: every frame call is allowed; its filter strips FDT 1.2.1 content.
class CFdtVersionExtender_1_2 : public CFdtVersionExtenderBase {
public:
    explicit CFdtVersionExtender_1_2(IDTMStatus* owner) : m_owner(owner), m_filter12(owner) {}
    int GetFdtVersion() override { return 0; }
    CXMLTagFilterBase& GetTagFilter() override { return m_filter12; }

protected:
    IDTMStatus* m_owner;

private:
    CXMLTagFilter_1_2 m_filter12;
};

// FDT 1.2.1: the frame-call table decides by the DTM state; its filter changes nothing.
class CFdtVersionExtender_1_2_1 : public CFdtVersionExtender_1_2 {
public:
    explicit CFdtVersionExtender_1_2_1(IDTMStatus* owner) : CFdtVersionExtender_1_2(owner), m_filter121(owner) {}
    int GetFdtVersion() override { return 1; }
    CXMLTagFilterBase& GetTagFilter() override { return m_filter121; }
    // False for a call outside 0 to 29, a state outside 0 to 11, and without owner.
    bool IsConditionSupported(FdtFrameCall frameCall) override;

private:
    CXMLTagFilter_1_2_1 m_filter121;
};
