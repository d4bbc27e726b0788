#pragma once
// The BusInformation element of a parameter document: where a device sits on the bus of its parent
// channel. CBusInformation is the text-persistence base; CSlaveAddressInfo (HART, dtm/communication/HART/) and
// CMasterSlaveBusInfo (master/slave bus, dtm/communication/Profibus/) are its classes, CreateBusInformation picks one by
// bus category.

#include <comutil.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "foundation/Persistence.h"
#include "foundation/XMLTypes.h"

// Namespace of the parameter document and of its BusInformation element.
extern const wchar_t* const DTM_PARAMETER_NAMESPACE;
// Bus categories with a class of their own.
extern const wchar_t* const HART_BUS_CATEGORY;
extern const wchar_t* const MASTER_SLAVE_BUS_CATEGORY;

class CBusInformation : public IPersistence {
public:
    CBusInformation() : m_modified(true) {}
    ~CBusInformation() override {}

    // Takes the stored text (see ParseStored) and clears the modified flag; a failure changes nothing.
    void ReadFromXML(const _bstr_t& text) override;
    _bstr_t WriteToXML() override;
    bool IsModified() override { return m_modified; }
    void ResetModified() override { m_modified = false; }
    void SetModified() override { m_modified = true; }

    // Reads the object's values from the BusInformation element of the text, wherever it stands (a whole
    // parameter document will do). The values change only when the whole text was read: a failure leaves
    // the object as it was. An address outside 0 to 255 is refused (550); an empty one is the unset address
    // that BuildNode writes for an object without address.
    virtual void Parse(const _bstr_t& text) = 0;
    // The serialised BusInformation element.
    virtual _bstr_t BuildNode() = 0;
    // True when the other object addresses the same device; never throws (errors are logged: false).
    virtual bool IsSameAddress(CBusInformation& other) = 0;
    // A new object of the same class with the same texts, owned by the caller (modified, like any new one).
    virtual CBusInformation* Clone() = 0;
    // A detached deep copy of the BusInformation element.
    virtual IXMLDOMNodePtr GetNode() = 0;

protected:
    // Parse for a stored text: the master/slave bus address above 255 is taken as it was stored; the HART slave
    // address is checked as Parse checks it.
    virtual void ParseStored(const _bstr_t& text) = 0;

    // The text loaded without validation and without selection namespaces.
    static IXMLDOMDocument2Ptr LoadText(const _bstr_t& text);
    // The two access texts of the FDT data types on the bus element ("fdt:readAccess", "fdt:writeAccess").
    struct AccessTexts {
        _bstr_t read{L""};
        _bstr_t write{L""};
    };
    // The access texts of the element the query selects, found by their written names ("" when absent): a
    // query naming the fdt prefix fails on a text that does not declare the prefix, as BuildNode writes it
    // without access texts.
    static AccessTexts ReadAccessTexts(IXMLDOMNodePtr document, const wchar_t* elementXPath);
    // The serialised BusInformation element with its bus element: the attributes in their order, then the
    // access texts that are not empty (fdt is declared only for them).
    _bstr_t BuildElement(const wchar_t* busElement,
                         std::initializer_list<std::pair<const wchar_t*, _bstr_t>> attributes) const;
    // The element of a text made by BuildNode, as a detached node.
    static IXMLDOMNodePtr NodeOf(const _bstr_t& builtText);

    bool m_modified;
    AccessTexts m_access;
};

// The process-wide registry of bus-information prototypes for further bus categories. Lookup only: the
// system registers none, so it stays empty; it deletes its prototypes when the module unloads.
class CUserDefinedBusInfos {
public:
    static CUserDefinedBusInfos& Instance();
    // The prototype of the category (exact, case-sensitive), or null.
    CBusInformation* Find(const _bstr_t& busCategory) const;

private:
    CUserDefinedBusInfos() {}
    CUserDefinedBusInfos(const CUserDefinedBusInfos&) = delete;
    CUserDefinedBusInfos& operator=(const CUserDefinedBusInfos&) = delete;

    std::map<std::wstring, std::unique_ptr<CBusInformation>> m_prototypes;
};

// A new object for the bus category, owned by the caller: the master/slave and the HART category (letter
// case ignored), else a clone of a registered prototype; null for any other category.
CBusInformation* CreateBusInformation(const _bstr_t& busCategory);
