// A small two-way map of numbers: key to value and value to key (the navigation tree maps its state numbers to
// the indexes of its state image list with it).
#pragma once

#include <map>

class CIconMapping {
public:
    virtual ~CIconMapping() = default;
    void Clear();
    // forward[key] = value and reverse[value] = key, replacing earlier entries.
    void Add(int key, int value);
    // The value of a key; 0 when the key is absent.
    int Lookup(int key) const;

private:
    std::map<int, int> forward_;
    std::map<int, int> reverse_;
};
