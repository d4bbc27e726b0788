#include "foundation/Persistence.h"

void CPersistenceRollback::Read(IPersistence& object, const _bstr_t& text)
{
    const bool modified = object.IsModified();
    // Noted before the read, so that an object that took its text is always among those put back.
    m_read.push_back(Before{&object, object.WriteToXML(), modified});
    try {
        object.ReadFromXML(text);
    } catch (...) {
        m_read.pop_back();
        throw;
    }
}

void CPersistenceRollback::RollBack(const std::function<void()>& log) noexcept
{
    for (auto it = m_read.rbegin(); it != m_read.rend(); ++it) {
        try {
            it->object->ReadFromXML(it->text);
            if (it->modified)
                it->object->SetModified();
            else
                it->object->ResetModified();
        } catch (...) {
            try {
                log();
            } catch (...) {
            }
        }
    }
    m_read.clear();
}
