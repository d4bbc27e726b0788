/*
 * Fills and clears a forward and a reverse map together; lookups read the forward one.
 */
#include "controls/parameters/IconMapping.h"

void CIconMapping::Clear()
{
    forward_.clear();
    reverse_.clear();
}

void CIconMapping::Add(int key, int value)
{
    forward_[key] = value;
    reverse_[value] = key;
}

int CIconMapping::Lookup(int key) const
{
    auto it = forward_.find(key);
    return it == forward_.end() ? 0 : it->second;
}
