/*
 * Provides an ASCII case-insensitive text comparison and a string list that keeps its strings
 * either in insertion order or sorted by that comparison. Every change to the list calls OnChange
 * through Changed, and no-op cases skip it. Index checks throw EListError. Most mutating methods
 * turn any failure into a class library error with RethrowAsClassLibraryError. Several of them
 * build the new contents aside before replacing items_, so a failure leaves the list as it was.
 */
#include "classlib/strings.h"

#include <algorithm>

#include "classlib/errors.h"

namespace {

// Only the bytes 'A' to 'Z' are lowered, for example 'Q' (81) becomes 'q' (113). Bytes above 127
// compare by their raw value.
unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

// Returns the difference of the first folded bytes that differ: "abc" against "ABD" gives 'c' -
// 'd' = -1. When one string is a prefix of the other, the shorter sorts first, so "ab" against
// "abc" gives -1.
int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = FoldAscii(static_cast<unsigned char>(a[i]));
    const int cb = FoldAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so strings of different length can never compare equal; the
  // size test only skips the loop.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

namespace {

// Strict ordering for std::is_sorted and std::stable_sort. Strings equal apart from case count as
// equivalent and keep their relative order.
bool TextLess(const std::string& a, const std::string& b) { return CompareText(a, b) < 0; }

}  // namespace

void TStringList::CheckIndex(int index, int limit) const {
  // limit is Count() when reading or replacing, and Count() + 1 when inserting, so index Count()
  // may append.
  if (index < 0 || index >= limit) throw EListError(Format(SListIndexError, {index}));
}

void TStringList::Changed() {
  if (OnChange) OnChange(this);
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index, Count());
  return items_[static_cast<std::size_t>(index)];
}

// A new string goes before the strings it equals, where a binary search finds the first.
int TStringList::SortedPlace(std::string_view s) const {
  // Needs items_ ordered by CompareText, which holds while sorted_ is set. For ["a", "b", "b",
  // "c"] and s = "B" it gives 1.
  const auto it = std::lower_bound(items_.begin(), items_.end(), s,
                                   [](const std::string& item, std::string_view key) { return CompareText(item, key) < 0; });
  return static_cast<int>(it - items_.begin());
}

void TStringList::SetStrings(int index, const std::string& s) try {
  CheckIndex(index, Count());
  // The new string is copied before the old one goes: a failed copy leaves the list whole.
  std::string copy = s;
  if (sorted_) {
    // The string is erased and then placed by a search over the shorter list, so in a sorted list
    // the new value may move and index no longer refers to it.
    items_.erase(items_.begin() + index);
    items_.insert(items_.begin() + SortedPlace(copy), std::move(copy));
  } else {
    items_[static_cast<std::size_t>(index)] = std::move(copy);
  }
  Changed();
} catch (...) {
  RethrowAsClassLibraryError();
}

int TStringList::Add(const std::string& s) try {
  // A sorted list chooses the position itself and returns it. Duplicates are always kept.
  const int index = sorted_ ? SortedPlace(s) : Count();
  items_.insert(items_.begin() + index, s);
  Changed();
  return index;
} catch (...) {
  RethrowAsClassLibraryError();
}

void TStringList::Insert(int index, const std::string& s) try {
  // The index is checked even in a sorted list, where it is then replaced by the sorted place.
  CheckIndex(index, Count() + 1);
  if (sorted_) index = SortedPlace(s);
  items_.insert(items_.begin() + index, s);
  Changed();
} catch (...) {
  RethrowAsClassLibraryError();
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count());
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list does not call OnChange.
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

void TStringList::AddStrings(const TStringList* source) try {
  if (source == nullptr || source->items_.empty()) return;
  // Built aside (source may be this list) and taken whole, so a failure changes nothing.
  std::vector<std::string> joined;
  joined.reserve(items_.size() + source->items_.size());
  joined.insert(joined.end(), items_.begin(), items_.end());
  joined.insert(joined.end(), source->items_.begin(), source->items_.end());
  // The stable sort keeps existing strings ahead of appended strings that are equal to them.
  if (sorted_) std::stable_sort(joined.begin(), joined.end(), TextLess);
  items_.swap(joined);
  Changed();
} catch (...) {
  RethrowAsClassLibraryError();
}

int TStringList::IndexOf(std::string_view s) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Linear scan returning the first case-insensitive match, so it also works when the list is
    // unsorted.
    if (SameText(items_[i], s)) return static_cast<int>(i);
  }
  return -1;
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  sorted_ = sorted;
  // Turning sorting off keeps the current order. Turning it on sorts, which calls OnChange only if
  // the order changes.
  if (sorted_) Sort();
}

void TStringList::Sort() {
  // An already ordered list returns here, so no OnChange is fired.
  if (std::is_sorted(items_.begin(), items_.end(), TextLess)) return;
  std::stable_sort(items_.begin(), items_.end(), TextLess);
  Changed();
}

void TStringList::Assign(TPersistent* source) try {
  auto* list = dynamic_cast<TStringList*>(source);
  if (list == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Assigning a list to itself changes nothing and fires no OnChange.
  if (list == this) return;
  std::vector<std::string> copy = list->items_;
  if (sorted_) std::stable_sort(copy.begin(), copy.end(), TextLess);
  items_.swap(copy);
  Changed();
} catch (...) {
  RethrowAsClassLibraryError();
}
