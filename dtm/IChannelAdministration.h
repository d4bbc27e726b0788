#pragma once
// Creation and registration of the DTM's channel objects.

#include <cstdint>

#include <unknwn.h>
#include <comutil.h>

struct IFdtChannel;
class IChannelOwner;
class IChannelHandler;
class IChannelParameterHandler;

class IChannelAdministration {
public:
    virtual ~IChannelAdministration() {}
    // Registers a channel under its name in the channel collection (which also names the channel).
    virtual void AddChannel(const _bstr_t& name, IUnknown* channel) = 0;
    // A new channel object initialised with the five values (kind flags CHANNEL_KIND_*, the owning DTM's
    // channel-owner face, the handlers, the identity handed to the handler with every request); the caller
    // owns the returned reference. Null when the object cannot be made.
    virtual IFdtChannel* CreateChannel(std::uint32_t kind, IChannelOwner* owner, IChannelHandler* handler,
                                       IChannelParameterHandler* parameterHandler, std::uint32_t identity) = 0;
    // The channel collection as a new reference, null when there is none.
    virtual IUnknown* GetChannelCollection() = 0;
    // Empties the channel collection.
    virtual void ClearChannels() = 0;
};
