#pragma once
// The FDT DTMDeviceList document that the frame hands a channel to get its children's bus addresses: the loaded
// document and one CDtmDevice per Device element, whose node is part of that document, so a change made
// through a device is a change of the document.

#include <memory>
#include <vector>

#include "foundation/XMLTypes.h"

class CDtmDevice {
public:
    explicit CDtmDevice(IXMLDOMNodePtr node) : m_node(node) {}
    virtual ~CDtmDevice() {}
    IXMLDOMNodePtr GetNode() const { return m_node; }

private:
    IXMLDOMNodePtr m_node;
};

class CDtmDeviceList {
public:
    CDtmDeviceList() {}
    virtual ~CDtmDeviceList() { Clear(); }
    CDtmDeviceList(const CDtmDeviceList&) = delete;
    CDtmDeviceList& operator=(const CDtmDeviceList&) = delete;

    // Loads (and validates) the text; the Device elements with or without the DTMDeviceList namespace become
    // the devices, in document order. A failed load leaves the list empty and without document.
    void LoadXML(const _bstr_t& text);
    // Takes the device over; null: CBaseException 551.
    void AddDtmDevice(CDtmDevice* device);
    // The document's text with every change made through the devices; without document: 528.
    _bstr_t GetXML();
    void Clear();

    size_t GetCount() const { return m_devices.size(); }
    CDtmDevice& GetAt(size_t index) { return *m_devices.at(index); }
    IXMLDOMDocument2Ptr GetDocument() const { return m_document; }

private:
    IXMLDOMDocument2Ptr m_document;
    std::vector<std::unique_ptr<CDtmDevice>> m_devices;
};
