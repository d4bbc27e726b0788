#pragma once

#include <unknwn.h>

class IDTMBaseCustomization {
public:
    virtual ~IDTMBaseCustomization() {}
    // Creates the channel collection; stores the new reference in *collection and returns it.
    virtual IUnknown* OnCreateChannelCollection(IUnknown** collection) = 0;
};
