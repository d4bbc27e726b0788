/*
 * Keeps an ordered list of choices with one selected index and compares choices by their texts.
 * Selecting searches the tags and stores only an index, which later reads resolve through the
 * bounds-checked At, so -1 or an index past the end yields the empty choice.
 */
#include "controls/parameters/Choice.h"

#include <cwchar>

namespace {

bool SameText(const _bstr_t& a, const _bstr_t& b)
{
    // A _bstr_t without text can convert to a null pointer, which wmemcmp must not get.
    const wchar_t* x = a.length() ? static_cast<const wchar_t*>(a) : L"";
    const wchar_t* y = b.length() ? static_cast<const wchar_t*>(b) : L"";
    // The lengths are compared first, so wmemcmp stays within both texts.
    return a.length() == b.length() && std::wmemcmp(x, y, a.length()) == 0;
}

}  // namespace

int CChoiceCollection::Add(const CChoice& choice)
{
    choices_.push_back(std::make_unique<CChoice>(choice));
    return GetCount() - 1;
}

const CChoice& CChoiceCollection::At(int index) const
{
    if (index < 0 || index >= GetCount()) return empty_;
    return *choices_[static_cast<size_t>(index)];
}

int CChoiceCollection::SelectByTag(const _bstr_t& tag)
{
    // The old selection is dropped even when no tag matches.
    selected_ = -1;
    for (int i = 0; i < GetCount(); ++i) {
        if (SameText(choices_[static_cast<size_t>(i)]->GetTag(), tag)) {
            selected_ = i;
            break;
        }
    }
    return selected_;
}

bool CChoiceCollection::Equals(const CChoiceCollection& other) const
{
    if (GetCount() != other.GetCount()) return false;
    for (int i = 0; i < GetCount(); ++i) {
        if (!SameText(At(i).GetTag(), other.At(i).GetTag()) || !SameText(At(i).GetCaption(), other.At(i).GetCaption()))
            return false;
    }
    return true;
}

void CChoiceCollection::Assign(const CChoiceCollection& other)
{
    if (this == &other) return;
    choices_.clear();
    selected_ = other.selected_;
    for (const auto& choice : other.choices_) choices_.push_back(std::make_unique<CChoice>(*choice));
}
