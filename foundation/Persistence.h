#pragma once
// Objects that save themselves as one text each (the persistence manager stores one text per object).

#include <comutil.h>

class IPersistence
{
public:
    IPersistence() {}
    virtual ~IPersistence() {}
    virtual void ReadFromXML(const _bstr_t& text) = 0;
    virtual _bstr_t WriteToXML() = 0;
    virtual bool IsModified() = 0;
    virtual void ResetModified() = 0;
};
