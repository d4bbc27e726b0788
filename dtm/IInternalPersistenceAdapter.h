#pragma once
// The persistence manager's view of the DTM's device type and status values.

#include <cstdint>

#include <comutil.h>

#include "dtm/FrameTypes.h"

class IInternalPersistenceAdapter {
public:
    virtual ~IInternalPersistenceAdapter() {}
    // true when the adapter's own flag is set or the device type reports itself modified.
    virtual bool IsModified() = 0;
    virtual void SetModified() = 0;
    // Clears the own flag and the device type's modified flag.
    virtual void ResetModified() = 0;
    // The DTM's device type as its fdt:DtmDeviceType text.
    virtual _bstr_t GetDeviceTypeXML() = 0;
    virtual std::int32_t GetDataSetState() = 0;
    virtual bool GetIsModifiedInDevice() = 0;
    virtual void SetIsModifiedInDevice(bool modified) = 0;
    virtual void SetDataSetState(std::int32_t dataSetState) = 0;
    // The given description copies itself into the DTM's device type; an empty description empties it
    // (a failed first load leaves the DTM without device type).
    virtual void SetDeviceType(CDeviceType& deviceType) = 0;
    // true while the DTM's device type holds no description.
    virtual bool IsDeviceTypeEmpty() = 0;
};
