#pragma once
// The services of the frame's container as the DTM uses them.

#include <list>

#include <unknwn.h>
#include <comutil.h>

#include "dtm/FrameTypes.h"

class IContainerServices {
public:
    virtual ~IContainerServices() {}
    virtual bool OpenActiveXRequest(const _bstr_t& functionCall) = 0;
    virtual bool CloseActiveXRequest(const _bstr_t& invokeId, bool deferred) = 0;
    // The frame's data-set lock; true when the frame granted (or released) it.
    virtual bool LockDataSet() = 0;
    virtual bool UnlockDataSet() = 0;
    // Another DTM object of the frame's topology; the caller owns the returned reference (null on failure).
    virtual IUnknown* GetDTMForSystemTag(const _bstr_t& systemTag) = 0;
    virtual bool ReleaseDTMForSystemTag(const _bstr_t& systemTag) = 0;
    virtual bool IsProtocolRequired(const _bstr_t& childSystemTag, const _bstr_t& protocolId) = 0;
    virtual void GetLinkedDTMs(const _bstr_t& first, const _bstr_t& second, std::list<_bstr_t>& systemTags) = 0;
    // Shows a user-message document through the frame; the frame's answer document or an empty text.
    virtual _bstr_t UserDialog(const _bstr_t& userMessageDocument) = 0;
    // The frame's container as a new reference, or null.
    virtual IFdtContainer* GetContainer() = 0;
    virtual void GetChildren(const _bstr_t& channelName, std::list<_bstr_t>& systemTags) = 0;
    virtual void DeleteChild(const _bstr_t& channelName, const _bstr_t& childSystemTag) = 0;
    virtual _bstr_t CreateChild(const _bstr_t& channelName, const _bstr_t& childType) = 0;
};
