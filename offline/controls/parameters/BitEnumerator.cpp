/*
 * Gives bounds-checked access to a list of bit entries and copies one list into another entry by
 * entry.
 */
#include "controls/parameters/BitEnumerator.h"

CBitEnumerator& CBitEnumeratorList::At(int index)
{
    static CBitEnumerator empty;
    if (index < 0 || index >= GetCount()) {
        empty = CBitEnumerator();  // whatever a caller did to it
        // The assignment above leaves the check box pointer alone, so it is cleared separately.
        empty.SetCheckBox(nullptr);
        return empty;
    }
    return *entries_[static_cast<size_t>(index)];
}

void CBitEnumeratorList::Assign(const CBitEnumeratorList& other)
{
    if (this == &other) return;
    // The copies are built aside, so a failed allocation leaves the current entries untouched.
    std::vector<std::unique_ptr<CBitEnumerator>> copies;
    for (const auto& entry : other.entries_) copies.push_back(std::make_unique<CBitEnumerator>(*entry));
    entries_ = std::move(copies);
}
