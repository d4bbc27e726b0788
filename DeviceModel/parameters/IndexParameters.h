// Index parameters (unsigned values that select an element of an index array), index arrays and collections
// (records of named members). Arrays and collections have no value of their own: they refer to other
// parameters of the same store by id.
#pragma once

#include "DeviceModel/parameters/NumericTypes.h"

#include <map>
#include <vector>

class CIndexParameter : public IIndexParameter {
public:
    explicit CIndexParameter(int32_t arrayId) : m_arrayId(arrayId) {}
    void SetIndexedArrayId(int32_t id) override { m_arrayId = id; }
    int32_t GetIndexedArrayId() override { return m_arrayId; }

private:
    int32_t m_arrayId;
};

class CIndex8Parameter : public CUInt8Parameter, public CIndexParameter {
public:
    CIndex8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t arrayId);
};

class CIndex16Parameter : public CUInt16Parameter, public CIndexParameter {
public:
    CIndex16Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t arrayId);
};

class CIndex24Parameter : public CUInt24Parameter, public CIndexParameter {
public:
    CIndex24Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t arrayId);
};

class CIndex32Parameter : public CUInt32Parameter, public CIndexParameter {
public:
    CIndex32Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t arrayId);
};

// Resolves a member index: the index itself when the flag is clear or the index is -1; otherwise the current
// value of the parameter with that id, truncated to an integer.
int32_t ResolveMemberIndex(IVirtualMemory* store, int32_t memberIndex, bool memberIndexIsParameter);

class CStandardCollectionParameter;

class CHARTIndexArray : public CValuelessParameter {
public:
    struct ArrayElement {
        int32_t indexValue = 0;
        int32_t parameterId = 0;
        std::wstring label;
        std::wstring help;
        int32_t memberIndex = -1;
        bool memberIndexIsParameter = false;
    };

    CHARTIndexArray(const std::wstring& name, IVirtualMemory* store, int32_t id);

    uint32_t GetDataSize() override { return m_elementDataSize; }
    virtual void Reserved() {}
    virtual void SetDataSize(uint32_t size) { m_elementDataSize = size; }
    virtual int32_t GetElementCount() { return static_cast<int32_t>(m_elements.size()); }

    void AddElement(int32_t indexValue, int32_t parameterId, int32_t memberIndex, bool memberIndexIsParameter,
                    const std::wstring& label, const std::wstring& help);
    std::vector<ArrayElement> GetElements() const { return m_elements; }
    ArrayElement FindElement(int32_t indexValue) const;
    CParameterBase* GetParameterAtIndex(int32_t indexValue);

private:
    std::vector<ArrayElement> m_elements;
    uint32_t m_elementDataSize = 0;
};

class CStandardCollectionParameter : public CValuelessParameter {
public:
    struct Member {
        int32_t parameterId = 0;
        std::wstring label;
        std::wstring help;
        int32_t referenceKind = 1; // 1 the referenced parameter, 4 taken from the referenced collection
        int32_t memberIndex = -1;
        bool memberIndexIsParameter = false;
    };

    CStandardCollectionParameter(const std::wstring& name, int32_t kind, IVirtualMemory* store, int32_t id);

    uint32_t GetDataSize() override { return 0; }
    // The value bytes of the primitive parameter the member resolves to.
    virtual const uint8_t* GetMemberData(int32_t key);
    virtual int32_t GetMemberCount() { return static_cast<int32_t>(m_members.size()); }
    virtual void Reserved() {}

    void AddParameterMember(int32_t key, int32_t parameterId, const std::wstring& label, const std::wstring& help);
    void AddCollectionMember(int32_t key, int32_t parameterId, int32_t memberIndex, bool memberIndexIsParameter,
                             const std::wstring& label, const std::wstring& help);
    CParameterBase* GetMember(int32_t key);
    int32_t GetMemberParameterId(int32_t key);

private:
    void Insert(int32_t key, const Member& member);
    // chain: the collections whose members lead here; meeting one of them again is a cycle.
    CParameterBase* ResolveMember(int32_t key, std::vector<const CStandardCollectionParameter*>& chain);
    std::map<int32_t, Member> m_members;
};
