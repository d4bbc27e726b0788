// The rollback of texts read into several objects: what each object is given back when a later one refuses, for an
// object that takes two texts in one load and for readers that leave their modified flag either way.
#include "TestSupport.h"

#include "foundation/Persistence.h"
#include "foundation/StringObject.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A text object whose read leaves the modified flag as the test says: cleared, as the device objects do, or set.
class CReader : public CStringObject
{
public:
    explicit CReader(bool setByRead = false) : m_setByRead(setByRead) {}
    void ReadFromXML(const _bstr_t& text) override
    {
        CStringObject::ReadFromXML(text);
        if (m_setByRead)
            SetModified();
    }

private:
    bool m_setByRead;
};

// An object with the given text and flag.
void Prepare(IPersistence& object, const wchar_t* text, bool modified)
{
    object.ReadFromXML(text);
    if (modified)
        object.SetModified();
    else
        object.ResetModified();
}

// Reads the texts into the objects through one rollback and rolls it back, as a load whose next entry is refused.
void ReadAndRollBack(const std::vector<std::pair<IPersistence*, const wchar_t*>>& reads)
{
    CPersistenceRollback rollback;
    for (const auto& read : reads)
        rollback.Read(*read.first, read.second);
    rollback.RollBack([] { ADD_FAILURE() << "no object fails to be given its text back"; });
}

} // namespace

// Both lists of objects that read through one rollback take an object they hold already (the persistence manager's
// entries, the device model's additional data under a second name): such an object reads twice in one load, and
// only the text and flag kept before its first read are what it had.
TEST(PersistenceRollback, AnObjectThatReadTwiceGetsBackWhatItHadBeforeItsFirstRead)
{
    CReader twice, other;
    Prepare(twice, L"edited", true);
    Prepare(other, L"kept", false);
    ReadAndRollBack({{&twice, L"first"}, {&other, L"loaded"}, {&twice, L"second"}});
    EXPECT_EQ(L"edited", W(twice.WriteToXML()));
    EXPECT_TRUE(twice.IsModified()) << "its unsaved change is saved by the next save";
    EXPECT_EQ(L"kept", W(other.WriteToXML()));
    EXPECT_FALSE(other.IsModified());
}

// The flag an object is given back is the one it had, whether its read cleared the flag or left it set.
TEST(PersistenceRollback, EveryObjectGetsItsFlagBackWhateverItsReadLeft)
{
    const struct {
        const char* name;
        bool setByRead;
        bool modifiedBefore;
    } cases[] = {
        {"read clears, unmodified before", false, false},
        {"read clears, modified before", false, true},
        {"read sets, unmodified before", true, false},
        {"read sets, modified before", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CReader object(c.setByRead);
        Prepare(object, L"before", c.modifiedBefore);
        ReadAndRollBack({{&object, L"loaded"}});
        EXPECT_EQ(L"before", W(object.WriteToXML()));
        EXPECT_EQ(c.modifiedBefore, object.IsModified());
    }
}
