#pragma once
// Objects that save themselves as one text each (the persistence manager stores one text per object).

#include <comutil.h>

class IPersistence
{
public:
    IPersistence() {}
    virtual ~IPersistence() {}
    // Takes the text and leaves the object unmodified; a text it refuses (it throws) changes nothing.
    virtual void ReadFromXML(const _bstr_t& text) = 0;
    virtual _bstr_t WriteToXML() = 0;
    virtual bool IsModified() = 0;
    virtual void ResetModified() = 0;
    // Marks the object modified again: an object given back its text after a refused load keeps its unsaved
    // changes to be saved.
    virtual void SetModified() = 0;
};
