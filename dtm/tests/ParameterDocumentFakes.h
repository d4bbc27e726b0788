/*
 * Turns plain setup records into COM channel collections and answers a parameter document's
 * questions about its owner from public fields. Each ChannelSetup goes through MakeCollection,
 * which makes a Channel, a BareChannel or an empty slot of it and returns the collection directly
 * or as a proxy. Placed in FakeOwner::channels, the collection is handed out by
 * GetOwnerChannelCollection. FillOwnerParameterDocument works the other way round: it receives the
 * document and edits its DOM in place. The owner's getters read the fields at the time of the
 * call, so values may change between two calls.
 */
#pragma once
// Stand-ins around a parameter document: the frame-side channel collection with channel objects that live
// in another apartment (IFdtChannel, and IChannelConfiguration where a channel has it), and an owner with
// settable tag, flags, states, FDT version and device type whose fill callback writes the bus information
// and the exported variables as the device DTM core does.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "UiBench.h"
#include "comkit/comkit.h"
#include "corlane_satellite.h"
#include "corlane_services.h"
#include "dtm/documents/DTMParameterDocument.h"
#include "dtm/documents/DeviceType.h"
#include "dtm/communication/HART/SlaveAddressInfo.h"
#include "fdt100.h"
#include "foundation/XMLUtilities.h"

namespace paramtest {

// Path and configurable together pick the object: L"CH1" with false gives a BareChannel, whose
// kind and protocols are dropped, while an empty path with true still gives a Channel, one that
// reports an empty path.
struct ChannelSetup {
    std::wstring path;
    bool configurable = true;  // offers IChannelConfiguration
    long kind = 0;
    std::wstring protocols;
};

// Both dispatch bases bring an IDispatch of their own, so the interface map has to name the one
// that answers for IDispatch: IFdtChannel's.
class Channel : public comkit::ObjectRoot<Channel>,
                public comkit::Dispatch<IFdtChannel, &LIBID_Fdt100, 1, 20100>,
                public comkit::Dispatch<IChannelConfiguration, &LIBID_VUZERAZODUVEROZE_01Diz> {
public:
    using Interfaces = comkit::InterfaceMap<IFdtChannel, comkit::Entry<IDispatch, IFdtChannel>, IChannelConfiguration>;
    ChannelSetup setup;

    STDMETHODIMP GetChannelPath(BSTR* path) override { return Text(setup.path, path); }
    // The refused methods leave their out parameters as the caller set them; only the HRESULT
    // tells that no value came back.
    STDMETHODIMP GetChannelParameters(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetChannelParameters(BSTR, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

    STDMETHODIMP SetParameterXML(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetParameterXML(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP IsChannelProtected(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP GetChannelKind(long* kind) override {
        *kind = setup.kind;
        return S_OK;
    }
    STDMETHODIMP GetChannelId(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetChannelId(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetChannelTag(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetChannelTag(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetSupportedProtocolsXML(BSTR* protocols) override { return Text(setup.protocols, protocols); }
    STDMETHODIMP AddSupportedProtocol(BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP ReservedOperation1(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP ReservedOperation2(VARIANT) override { return E_NOTIMPL; }

private:
    // The explicit length keeps embedded null characters and turns an empty text into a BSTR of
    // length zero. The caller owns the string and frees it.
    static HRESULT Text(const std::wstring& text, BSTR* out) {
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return S_OK;
    }
};

// A channel without IChannelConfiguration.
class BareChannel : public comkit::ObjectRoot<BareChannel>,
                    public comkit::Dispatch<IFdtChannel, &LIBID_Fdt100, 1, 20100> {
public:
    using Interfaces = comkit::InterfaceMap<IFdtChannel, comkit::Entry<IDispatch, IFdtChannel>>;
    std::wstring path;
    STDMETHODIMP GetChannelPath(BSTR* out) override {
        *out = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
        return S_OK;
    }
    STDMETHODIMP GetChannelParameters(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetChannelParameters(BSTR, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// Items by 1-based index; a null item answers E_INVALIDARG (a missing item).
class ChannelCollection : public comkit::ObjectRoot<ChannelCollection>,
                          public comkit::Dispatch<IChannelCollection, &LIBID_CorlaneSatellite_01> {
public:
    using Interfaces = comkit::InterfaceMap<IChannelCollection, comkit::Entry<IDispatch, IChannelCollection>>;
    // Slot 0 is item 1. A null entry keeps its place, so the items after it keep their index.
    std::vector<comkit::ComPtr<IDispatch>> items;

    // Any key that converts to a long is accepted, a text such as L"2" included. With two items,
    // key 2 reads items[1], while 0 and 3 answer E_INVALIDARG.
    STDMETHODIMP Item(VARIANT key, IDispatch** channel) override {
        *channel = nullptr;
        _variant_t index;
        if (FAILED(VariantChangeType(&index, &key, 0, VT_I4)))
            return E_INVALIDARG;
        const long at = index.lVal;
        // The range tests must come first: they keep items[at - 1] from being evaluated outside
        // the vector.
        if (at < 1 || at > static_cast<long>(items.size()) || items[at - 1] == nullptr)
            return E_INVALIDARG;
        return items[at - 1].CopyTo(channel);
    }
    // Missing items count too: three setups with the middle one missing give 3, although Item(2)
    // fails.
    STDMETHODIMP Count(long* count) override {
        *count = static_cast<long>(items.size());
        return S_OK;
    }
};

// Builds a collection on the second frame thread (another apartment) and hands it to the calling thread, or
// (sameApartment) on the calling thread, where the DTM keeps its own collection. A setup with an empty path
// and not configurable stands for a missing item.
inline comkit::ComPtr<IChannelCollection> MakeCollection(const std::vector<ChannelSetup>& setups,
                                                         bool sameApartment = false) {
    uibench::RegisterFrameInterfaces();
    // One of the two results is filled by build, stream for the other apartment or local for this
    // one. Both stay null when the collection can't be created, and the caller then gets a null
    // pointer.
    IStream* stream = nullptr;
    comkit::ComPtr<IChannelCollection> local;
    // Captures the locals by reference, so Run must not return before build has ended; stream is
    // read right after it.
    auto build = [&] {
        comkit::ComPtr<comkit::Object<ChannelCollection>> collection;
        if (FAILED(comkit::Object<ChannelCollection>::Create(collection)))
            return;
        for (const ChannelSetup& setup : setups) {
            comkit::ComPtr<IDispatch> item;
            if (setup.path.empty() && !setup.configurable) {
                // missing item
            } else if (setup.configurable) {
                comkit::ComPtr<comkit::Object<Channel>> channel;
                comkit::Object<Channel>::Create(channel);
                channel->setup = setup;
                // The cast chooses one of Channel's two IDispatch bases; without it the conversion
                // would be ambiguous.
                item = static_cast<IFdtChannel*>(channel.Get());
            } else {
                comkit::ComPtr<comkit::Object<BareChannel>> channel;
                comkit::Object<BareChannel>::Create(channel);
                channel->path = setup.path;
                item = static_cast<IFdtChannel*>(channel.Get());
            }
            // Pushed even when null, so that the position in setups stays the position in the
            // collection.
            collection->items.push_back(item);
        }
        // The smart pointer ends with build. On the marshalled path the stream's marshalled data
        // keeps the collection alive until the calling thread unmarshals it.
        if (sameApartment)
            local = static_cast<IChannelCollection*>(collection.Get());
        else
            CoMarshalInterThreadInterfaceInStream(__uuidof(IChannelCollection),
                                                  static_cast<IChannelCollection*>(collection.Get()), &stream);
    };
    if (sameApartment) {
        build();
        return local;
    }
    uibench::UiThread::Second().Run(build);
    comkit::ComPtr<IChannelCollection> proxy;
    // This call releases the stream as well, even when unmarshalling fails, so there is no Release
    // of its own here.
    if (stream != nullptr)
        CoGetInterfaceAndReleaseStream(stream, __uuidof(IChannelCollection), reinterpret_cast<void**>(&proxy));
    return proxy;
}

const wchar_t kDeviceTypeText[] =
    L"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><fdt:DtmDeviceType dtmDevTypeID='KV-1'>"
    L"<fdt:VersionInformation name='Kavor' vendor='Orvane' version='1.0' date='2020-01-01'/>"
    L"</fdt:DtmDeviceType></FDT>";

class FakeOwner : public IDTMParameterDocumentOwner {
public:
    std::wstring tag = L"Gas-1";
    bool dirty = false;
    std::int32_t dataSetState = 0;
    int fdtVersion = 0;
    bool modifiedInDevice = false;
    CDeviceType deviceType{kDeviceTypeText, nullptr};
    comkit::ComPtr<IChannelCollection> channels;
    // When false, only the bus information is left out; the exported variables are still written.
    bool writeBusInformation = true;
    CSlaveAddressInfo slaveAddress;
    // Raised before any work on the document, so a fill that throws later on is counted as well.
    int fills = 0;

    _bstr_t GetOwnerTag() override { return _bstr_t(tag.c_str()); }
    bool IsOwnerDataSetDirty() override { return dirty; }
    std::int32_t GetOwnerDataSetState() override { return dataSetState; }
    int GetOwnerFdtVersion() override { return fdtVersion; }
    bool GetOwnerIsModifiedInDevice() override { return modifiedInDevice; }
    CDeviceType& GetOwnerDeviceType() override { return deviceType; }
    IChannelCollection* GetOwnerChannelCollection() override {
        IChannelCollection* out = nullptr;
        channels.CopyTo(&out);
        return out;
    }
    // As the device DTM core does: the slave address, then the exported variables through the document.
    void FillOwnerParameterDocument(CDTMParameterDocumentImpl& document) override {
        ++fills;
        if (writeBusInformation)
            document.SetBusInformation(&slaveAddress);
        // The changes below are made on this DOM and not written back through the document, so it
        // has to be the document's own and not a copy.
        IXMLDOMDocument2Ptr dom = document.GetDocument();
        IXMLDOMNodePtr old;
        // A query without a match leaves old null, as on a first fill. An element it does find is
        // removed, so that the new one replaces it rather than standing beside it.
        dom->selectSingleNode(_bstr_t(L"/FDT/DtmDevice/ExportedVariables"), &old);
        if (old != nullptr)
            CXMLUtilities::RemoveXMLElement(old);
        IXMLDOMNodePtr exported;
        // An element's namespace is fixed when the node is created, hence createNode with the URI.
        // The node belongs to no parent until AddChildNodeAt puts it under DtmDevice.
        dom->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), _bstr_t(L"ExportedVariables"),
                        _bstr_t(L"x-schema:DTMParameterSchema.xml"), &exported);
        CXMLUtilities::SetAttributeValue(exported, L"", L"count", L"0");
        CXMLUtilities::AddChildNodeAt(dom, L"/FDT/DtmDevice", exported, false, false);
    }
};

}  // namespace paramtest
