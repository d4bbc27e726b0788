// The defined bits of a bit-enumerated parameter: each entry has a label, a tooltip and the mask of the bit or
// bits it stands for.
#pragma once

#include <comdef.h>

#include <memory>
#include <vector>

class CBitEnumeratedCheckBox;

class CBitEnumerator {
public:
    CBitEnumerator() = default;
    CBitEnumerator(const _bstr_t& label, const _bstr_t& tooltip, int value) : label_(label), tooltip_(tooltip),
        value_(value) {}
    // A copy shares the texts and starts without a check box.
    CBitEnumerator(const CBitEnumerator& other)
        : label_(other.label_), tooltip_(other.tooltip_), value_(other.value_), extra_(other.extra_)
    {
    }
    CBitEnumerator& operator=(const CBitEnumerator& other)
    {
        label_ = other.label_;
        tooltip_ = other.tooltip_;
        value_ = other.value_;
        extra_ = other.extra_;
        return *this;
    }
    virtual ~CBitEnumerator() = default;

    _bstr_t GetLabel() const { return label_; }
    _bstr_t GetTooltip() const { return tooltip_; }
    int GetValue() const { return value_; }
    // The check box that shows the entry (not owned); none until the control makes it.
    CBitEnumeratedCheckBox* GetCheckBox() const { return checkBox_; }
    void SetCheckBox(CBitEnumeratedCheckBox* checkBox) { checkBox_ = checkBox; }
    int GetExtra() const { return extra_; }

private:
    _bstr_t label_{L""};
    _bstr_t tooltip_{L""};
    int value_ = -1;
    CBitEnumeratedCheckBox* checkBox_ = nullptr;
    int extra_ = 0;
};

class CBitEnumeratorList {
public:
    CBitEnumeratorList() = default;
    CBitEnumeratorList(const CBitEnumeratorList& other) { Assign(other); }
    CBitEnumeratorList& operator=(const CBitEnumeratorList& other)
    {
        if (this != &other) Assign(other);
        return *this;
    }
    virtual ~CBitEnumeratorList() = default;

    // Appends a copy.
    void Add(const CBitEnumerator& entry) { entries_.push_back(std::make_unique<CBitEnumerator>(entry)); }
    int GetCount() const { return static_cast<int>(entries_.size()); }
    // The entry at the index; a shared empty entry (value -1, empty texts) for an index out of range.
    CBitEnumerator& At(int index);
    const CBitEnumerator& At(int index) const { return const_cast<CBitEnumeratorList*>(this)->At(index); }
    // Replaces every entry by a copy of the other list's.
    void Assign(const CBitEnumeratorList& other);
    void Clear() { entries_.clear(); }

private:
    std::vector<std::unique_ptr<CBitEnumerator>> entries_;
};
