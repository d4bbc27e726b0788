#pragma once
// The DTMs that the frame's topology reports for a query, all of one bus category: for each its system tag, tag,
// device type name and bus information, and a way to write a new bus address into it. The DTM layer owns one
// list, gives it its container services when it is initialised and destroys it with itself.

#include <cstdint>
#include <memory>
#include <vector>

#include <comutil.h>

class CBusInformation;
class IContainerServices;

class CLinkedDTM {
public:
    virtual ~CLinkedDTM() {}
    // Takes the bus information over; true when the linked DTM could be read.
    virtual bool Initialize(const _bstr_t& systemTag, CBusInformation* busInformation,
                            IContainerServices* containerServices) = 0;
    // Writes the BusInformation element of the text (or of a document holding one) into the linked DTM, checked
    // by reading it back, then reads the entry again.
    virtual void SetBusInformation(const _bstr_t& text) = 0;
    // The held bus information as its BusInformation element.
    virtual _bstr_t GetBusInformation() = 0;
    virtual _bstr_t GetTag() = 0;
    virtual _bstr_t GetDeviceTypeName() = 0;
};

class CLinkedDTMList {
public:
    virtual std::int32_t GetCount() = 0;
    // The entry, still owned by the list: 513 for an index not below the count, std::out_of_range when negative.
    virtual CLinkedDTM* GetAt(std::int32_t index) = 0;
    virtual void Clear() = 0;
    // Asks the frame for the DTMs of the two texts and makes one entry of the bus category for each that can be
    // read. 528 without container services, 557 for a bus category without bus-information class.
    virtual void Refresh(const _bstr_t& first, const _bstr_t& second, const _bstr_t& busCategory) = 0;
    virtual ~CLinkedDTMList() {}
    virtual void SetContainerServices(IContainerServices* containerServices) = 0;
};

class CLinkedDTMImpl : public CLinkedDTM {
public:
    CLinkedDTMImpl();
    ~CLinkedDTMImpl() override;
    CLinkedDTMImpl(const CLinkedDTMImpl&) = delete;
    CLinkedDTMImpl& operator=(const CLinkedDTMImpl&) = delete;

    bool Initialize(const _bstr_t& systemTag, CBusInformation* busInformation,
                    IContainerServices* containerServices) override;
    void SetBusInformation(const _bstr_t& text) override;
    _bstr_t GetBusInformation() override;
    _bstr_t GetTag() override { return m_tag; }
    _bstr_t GetDeviceTypeName() override { return m_deviceTypeName; }

private:
    // Reads tag, device type name and bus information from the linked DTM; failures are logged: false.
    bool Load();
    CBusInformation& Held();

    IContainerServices* m_containerServices;
    _bstr_t m_systemTag;
    std::unique_ptr<CBusInformation> m_busInformation;
    _bstr_t m_tag;
    _bstr_t m_deviceTypeName;
};

class CLinkedDTMListImpl : public CLinkedDTMList {
public:
    CLinkedDTMListImpl();
    ~CLinkedDTMListImpl() override;
    CLinkedDTMListImpl(const CLinkedDTMListImpl&) = delete;
    CLinkedDTMListImpl& operator=(const CLinkedDTMListImpl&) = delete;

    std::int32_t GetCount() override;
    CLinkedDTM* GetAt(std::int32_t index) override;
    void Clear() override;
    void Refresh(const _bstr_t& first, const _bstr_t& second, const _bstr_t& busCategory) override;
    void SetContainerServices(IContainerServices* containerServices) override;

private:
    std::vector<std::unique_ptr<CLinkedDTM>> m_entries;
    IContainerServices* m_containerServices;
};
