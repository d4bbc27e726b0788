#pragma once
// Creation and registration of the DTM's channel objects.

#include <unknwn.h>
#include <comutil.h>

class IChannelAdministration {
public:
    virtual ~IChannelAdministration() {}
    // Registers a channel under its name in the channel collection (which also names the channel).
    virtual void AddChannel(const _bstr_t& name, IUnknown* channel) = 0;
    // The channel collection as a new reference, null when there is none.
    virtual IUnknown* GetChannelCollection() = 0;
    // Empties the channel collection.
    virtual void ClearChannels() = 0;
};
