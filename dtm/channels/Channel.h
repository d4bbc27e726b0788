#pragma once
// The FDT channel object of the DTM framework: one channel of a DTM with channels, handed to the frame. It offers
// the FDT channel faces by its kind flags and the configuration face IChannelConfiguration, checks every FDT call
// against the owning DTM's state and forwards it to the owner's channel handlers. It keeps its FDT basic channel
// parameter document, its supported protocols and its properties in the owner's data-set repository.
//
// Created only through the DTM layer's channel administration, which initialises it at once and detaches it when
// the DTM terminates: a detached channel never touches its former owner or handlers again (the frame may hold it
// longer than the DTM lives); its FDT calls answer like refused ones and its configuration calls with 0x80040210.

#include <cstdint>

#include "comkit/comkit.h"
#include "corlane_services.h"
#include "dtm/channels/ChannelHandlers.h"
#include "dtm/core/DTMStateMachine.h"
#include "fdt100.h"
#include "foundation/XMLTypes.h"

class IChannelOwner;
class IContainerServices;

class CChannel : public comkit::ObjectRoot<CChannel>,
                 public comkit::Dispatch<IChannelConfiguration, &LIBID_VUZERAZODUVEROZE_01Diz, 1, 0>,
                 public comkit::Dispatch<IFdtChannel, &LIBID_Fdt100, 1, 20100>,
                 public comkit::Dispatch<IFdtChannelSubTopology, &LIBID_Fdt100, 1, 20100>,
                 public comkit::Dispatch<IFdtChannelSubTopology2, &LIBID_Fdt100, 1, 20100>,
                 public comkit::Dispatch<IFdtCommunication, &LIBID_Fdt100, 1, 20100>,
                 public comkit::Dispatch<IFdtFunctionBlockData, &LIBID_Fdt100, 1, 20100>,
                 public comkit::Dispatch<IFdtChannelScan, &LIBID_Fdt100, 1, 20100> {
public:
    using Interfaces =
        comkit::InterfaceMap<IChannelConfiguration, comkit::Entry<IDispatch, IChannelConfiguration>, IFdtChannel,
                             IFdtCommunication, IFdtChannelSubTopology, IFdtChannelSubTopology2, IFdtChannelScan,
                             IFdtFunctionBlockData>;

    CChannel();
    ~CChannel();

    // Stores the five values unchanged (no references taken); may be called again. A detached channel is
    // attached again by it.
    void Initialize(std::uint32_t kind, IChannelOwner* owner, IChannelHandler* handler,
                    IChannelParameterHandler* parameterHandler, std::uint32_t cookie);
    // Forgets owner and handlers for good (the DTM terminates). Keeps the owner's tag for its log entries.
    void Detach();
    bool IsDetached() const { return m_owner == nullptr; }

    // The interface lookup with the kind test of the conditional faces.
    HRESULT QueryOwnInterface(REFIID iid, void** out) noexcept;

    // True when the protocol id equals (ignoring case) a busCategory of the supported protocols; raises 526 when
    // the protocols document does not load.
    bool IsProtocolSupported(const _bstr_t& protocolId);

    // IChannelConfiguration
    STDMETHODIMP SetParameterXML(BSTR parameters) override;
    STDMETHODIMP GetParameterXML(BSTR* parameters) override;
    STDMETHODIMP IsChannelProtected(VARIANT_BOOL* isProtected) override;
    STDMETHODIMP GetChannelKind(long* kind) override;
    STDMETHODIMP GetChannelId(BSTR* channelId) override;
    STDMETHODIMP SetChannelId(BSTR channelId) override;
    STDMETHODIMP GetChannelTag(BSTR* tag) override;
    STDMETHODIMP SetChannelTag(BSTR tag) override;
    STDMETHODIMP GetSupportedProtocolsXML(BSTR* protocols) override;
    STDMETHODIMP AddSupportedProtocol(BSTR protocolId, BSTR name) override;
    STDMETHODIMP ReservedOperation1(VARIANT argument) override;
    STDMETHODIMP ReservedOperation2(VARIANT argument) override;

    // IFdtChannel
    STDMETHODIMP GetChannelPath(BSTR* channelPath) override;
    STDMETHODIMP GetChannelParameters(BSTR parameterPath, BSTR protocolId, BSTR* parameters) override;
    STDMETHODIMP SetChannelParameters(BSTR parameterPath, BSTR protocolId, BSTR parameters,
                                      VARIANT_BOOL* result) override;

    // IFdtChannelSubTopology
    STDMETHODIMP ScanRequest(BSTR invokeId, VARIANT_BOOL* result) override;
    STDMETHODIMP ValidateAddChild(BSTR childSystemTag, VARIANT_BOOL* result) override;
    STDMETHODIMP ValidateRemoveChild(BSTR childSystemTag, VARIANT_BOOL* result) override;
    STDMETHODIMP OnAddChild(BSTR childSystemTag) override;
    STDMETHODIMP OnRemoveChild(BSTR childSystemTag) override;

    // IFdtChannelSubTopology2
    STDMETHODIMP SetChildrenAddresses(BSTR deviceList, BSTR* result) override;

    // IFdtCommunication
    STDMETHODIMP Abort(BSTR abortRequest) override;
    STDMETHODIMP ConnectRequest(IFdtCommunicationEvents* callback, BSTR invokeId, BSTR protocolId, BSTR request,
                                VARIANT_BOOL* result) override;
    STDMETHODIMP DisconnectRequest(BSTR invokeId, BSTR request, VARIANT_BOOL* result) override;
    STDMETHODIMP TransactionRequest(BSTR invokeId, BSTR request, VARIANT_BOOL* result) override;
    STDMETHODIMP GetSupportedProtocols(BSTR* protocols) override;
    STDMETHODIMP SequenceBegin(BSTR sequence, VARIANT_BOOL* result) override;
    STDMETHODIMP SequenceStart(BSTR sequence, VARIANT_BOOL* result) override;
    STDMETHODIMP SequenceEnd(BSTR sequence, VARIANT_BOOL* result) override;

    // IFdtFunctionBlockData
    STDMETHODIMP SetFailSafeData(BSTR failSafeData, VARIANT_BOOL* result) override;
    STDMETHODIMP GetFailSafeData(BSTR request, BSTR* failSafeData) override;

    // IFdtChannelScan
    STDMETHODIMP ScanRequest(BSTR invokeId, BSTR scanRequest, VARIANT_BOOL* result) override;
    STDMETHODIMP CancelAction(BSTR invokeId, VARIANT_BOOL* result) override;

    // Properties of a parameter document (read: empty when absent; write: only an existing attribute).
    _bstr_t GetParameterId(IXMLDOMDocument2Ptr document);
    _bstr_t GetParameterTag(IXMLDOMDocument2Ptr document);
    _bstr_t GetParameterProtection(IXMLDOMDocument2Ptr document);
    _bstr_t GetParameterFrameApplicationTag(IXMLDOMDocument2Ptr document);
    void SetParameterId(IXMLDOMDocument2Ptr document, const _bstr_t& value);
    void SetParameterTag(IXMLDOMDocument2Ptr document, const _bstr_t& value);
    void SetParameterProtection(IXMLDOMDocument2Ptr document, const _bstr_t& value);
    void SetParameterFrameApplicationTag(IXMLDOMDocument2Ptr document, const _bstr_t& value);

    // The empty fail-safe data document.
    static const wchar_t* const FailSafeDataDocument;

private:
    // The properties a parameter document gives the repository, read and checked before anything is written.
    struct ChannelProperties {
        _bstr_t tag;
        bool withAssignment = false;  // protection (and frame application tag when not empty) are kept
        _bstr_t protection;           // "1" or "0"
        _bstr_t frameApplicationTag;
    };

    IChannelOwner& Owner();                       // 528 when detached (all three name the running operation)
    IChannelHandler& Handler();                   // 528 without handler
    IContainerServices& Container();              // 528 without container services
    _bstr_t LogTag();
    _bstr_t GetPropertyName(const _bstr_t& name) const;
    IXMLDOMDocument2Ptr CreateParameterDocument();
    IXMLDOMDocument2Ptr ValidateChannelParameters(const _bstr_t& text, bool validate);
    ChannelProperties ReadProperties(IXMLDOMDocument2Ptr document);
    void WriteProperties(const ChannelProperties& properties);
    void ApplyStoredProperties(IXMLDOMDocument2Ptr document, bool tagOnly);
    void RefreshParameterDocument();
    bool ProtocolsText(_bstr_t& text);
    // The common frame of the forwarding FDT operations: state check, then the body; every error is logged.
    template <class Body>
    void RunFdtCall(const wchar_t* location, DtmCondition condition, Body body);

    std::uint32_t m_kind;
    _bstr_t m_channelId;
    IChannelOwner* m_owner;
    IChannelHandler* m_handler;
    IChannelParameterHandler* m_parameterHandler;
    std::uint32_t m_cookie;
    IXMLDOMDocument2Ptr m_parameterDocument;
    IXMLDOMDocument2Ptr m_protocolsDocument;
    _bstr_t m_idPath;
    _bstr_t m_tagPath;
    _bstr_t m_protectionPath;
    _bstr_t m_frameTagPath;
    _bstr_t m_detachedTag;  // the owner's tag, kept at Detach for the log entries that follow
    const wchar_t* m_callLocation;  // the FDT operation running now (the location of the errors it raises)
};
