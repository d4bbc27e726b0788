#pragma once
// Objects that save themselves as one text each (the persistence manager stores one text per object).

#include <comutil.h>

#include <functional>
#include <vector>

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

// Texts read into several objects that take them all or none (the entries of a stored data set, the device
// model's additional data). Each object's text and modified flag are kept before it reads; when a later object
// refuses its text, RollBack gives every object that took its text back what it had, the last one first: an object
// may take two texts in one load (neither list refuses an object it holds already), and what was kept before its
// second read is what its first read left. The ones that had unsaved changes are marked modified again, so that the
// next save still writes them, and the others unmodified, whatever their read left. The object that refused changed
// nothing and is left as it is: it is not read again.
class CPersistenceRollback
{
public:
    // Reads the text into the object. Throws what the object throws when it refuses the text, and what it throws
    // when its present text cannot be written: such an object could not be given it back, so it does not read.
    void Read(IPersistence& object, const _bstr_t& text);
    // Gives every object read so far its text and modified flag back, and forgets them. When an object fails, log
    // is called inside the handler (it logs the exception being handled in the caller's way) and the others are
    // still given theirs. Throws nothing.
    void RollBack(const std::function<void()>& log) noexcept;

private:
    struct Before {
        IPersistence* object;
        _bstr_t text;
        bool modified;
    };
    std::vector<Before> m_read;
};
