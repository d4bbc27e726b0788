#pragma once
// The frame's FDT interfaces, each returned as a new reference or null when the frame does not offer it.

#include <unknwn.h>

#include "dtm/FrameTypes.h"

class IFdtInterfaceAccess {
public:
    virtual ~IFdtInterfaceAccess() {}
    virtual IFdtCommunication* GetFdtCommunication() = 0;
    virtual IFdtContainer* GetContainer() = 0;
    virtual IDtmEvents* GetDtmEvents() = 0;
    virtual IDtmEvents2* GetDtmEvents2() = 0;
    virtual IDtmScanEvents* GetScanResponseInterface() = 0;
    virtual IDtmAuditTrailEvents* GetDtmAuditTrailEvents() = 0;
};
