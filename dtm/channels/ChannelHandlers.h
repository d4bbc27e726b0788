#pragma once
// The two faces through which a DTM with channels serves its channel objects: IChannelHandler for
// communication, sequences and scans, IChannelParameterHandler for channel parameters and child DTMs. Plain
// abstract classes called directly by the channel (not through COM), on the thread that called the channel.

#include <cstdint>

#include <oaidl.h>
#include <comutil.h>

#include "fdt100.h"

class CDTMProxy;
class CDtmDeviceList;

// Channel kind flags (CChannel::Initialize).
enum ChannelKind : std::uint32_t {
    CHANNEL_KIND_SUBTOPOLOGY = 1,         // sub-topology and scan faces, and the communication faces
    CHANNEL_KIND_COMMUNICATION = 2,       // the communication faces
    CHANNEL_KIND_CHANNEL_ASSIGNMENT = 4,  // keeps protectedByChannelAssignment and frameApplicationTag
};

// Every operation gets the frame's arguments unchanged and in their order, then the cookie given to
// CChannel::Initialize; it writes the FDT result through the frame's own result pointer. The returned value
// is not looked at.
class IChannelHandler {
public:
    virtual ~IChannelHandler() {}
    virtual HRESULT ConnectRequest(IFdtCommunicationEvents* callback, BSTR invokeId, BSTR protocolId, BSTR request,
                                   VARIANT_BOOL* result, std::uint32_t cookie) = 0;
    virtual HRESULT DisconnectRequest(BSTR invokeId, BSTR request, VARIANT_BOOL* result, std::uint32_t cookie) = 0;
    virtual HRESULT TransactionRequest(BSTR invokeId, BSTR request, VARIANT_BOOL* result, std::uint32_t cookie) = 0;
    // IFdtChannelSubTopology::ScanRequest.
    virtual HRESULT ScanRequest(BSTR invokeId, VARIANT_BOOL* result, std::uint32_t cookie) = 0;
    // IFdtChannelScan::ScanRequest.
    virtual HRESULT ChannelScanRequest(BSTR invokeId, BSTR scanRequest, VARIANT_BOOL* result,
                                       std::uint32_t cookie) = 0;
    virtual HRESULT CancelAction(BSTR invokeId, VARIANT_BOOL* result, std::uint32_t cookie) = 0;
    virtual HRESULT Abort(BSTR abortRequest, std::uint32_t cookie) = 0;
    virtual HRESULT SequenceBegin(BSTR sequence, VARIANT_BOOL* result, std::uint32_t cookie) = 0;
    virtual HRESULT SequenceEnd(BSTR sequence, VARIANT_BOOL* result, std::uint32_t cookie) = 0;
    virtual HRESULT SequenceStart(BSTR sequence, VARIANT_BOOL* result, std::uint32_t cookie) = 0;
};

class IChannelParameterHandler {
public:
    virtual ~IChannelParameterHandler() {}
    // The channel's parameters for the protocol, "UNSUPPORTED" (any letter case), or the empty text to let the
    // channel answer its own document.
    virtual _bstr_t GetChannelParameters(const _bstr_t& channelId, const _bstr_t& protocolId) = 0;
    // True when the DTM accepts (and takes) the parameters. Called only after the channel checked them.
    virtual bool SetChannelParameters(const _bstr_t& channelId, const _bstr_t& protocolId,
                                      const _bstr_t& parameters) = 0;
    // A child was added below the channel (added true) or removed (false).
    virtual void OnChildChanged(const _bstr_t& channelId, CDTMProxy& child, bool added) = 0;
    // True when the child may be added (adding true) or removed (false).
    virtual bool ValidateChild(const _bstr_t& channelId, CDTMProxy& child, bool adding) = 0;
    // Writes the children's addresses into the list's devices.
    virtual void SetChildrenAddresses(const _bstr_t& channelId, CDtmDeviceList& deviceList) = 0;
};
