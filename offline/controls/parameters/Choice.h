// The choices of an enumerated parameter: a caption that is shown and a tag that is the value sent to the DTM.
#pragma once

#include <comdef.h>

#include <memory>
#include <vector>

class CChoice {
public:
    explicit CChoice(bool empty = true) : empty_(empty) {}
    CChoice(const _bstr_t& caption, const _bstr_t& tag, int value) : value_(value), caption_(caption), tag_(tag),
        empty_(false) {}
    CChoice(const CChoice&) = default;
    CChoice& operator=(const CChoice&) = default;
    virtual ~CChoice() = default;

    _bstr_t GetCaption() const { return caption_; }
    _bstr_t GetTag() const { return tag_; }
    int GetValue() const { return value_; }
    bool IsEmpty() const { return empty_; }

private:
    int value_ = 0;
    _bstr_t caption_;
    _bstr_t tag_;
    bool empty_;
};

class CChoiceCollection {
public:
    CChoiceCollection() = default;
    CChoiceCollection(const CChoiceCollection& other) { Assign(other); }
    CChoiceCollection& operator=(const CChoiceCollection& other)
    {
        if (this != &other) Assign(other);
        return *this;
    }
    virtual ~CChoiceCollection() = default;

    // Appends a copy; answers its index.
    int Add(const CChoice& choice);
    int GetCount() const { return static_cast<int>(choices_.size()); }
    // The choice at the index; the empty choice for an index that is not a choice.
    const CChoice& At(int index) const;
    // Selects the first choice with that tag (exact comparison; empty and missing texts are equal); -1 when none.
    int SelectByTag(const _bstr_t& tag);
    const CChoice& GetSelected() const { return At(selected_); }
    int GetSelectedIndex() const { return selected_; }
    // Same count and, position by position, equal tags and captions.
    bool Equals(const CChoiceCollection& other) const;
    bool Differs(const CChoiceCollection& other) const { return !Equals(other); }
    // Takes the other's choices and selected index.
    void Assign(const CChoiceCollection& other);
    // Removes every choice; the selected index stays.
    void Clear() { choices_.clear(); }

private:
    std::vector<std::unique_ptr<CChoice>> choices_;
    CChoice empty_{true};
    int selected_ = -1;
};
