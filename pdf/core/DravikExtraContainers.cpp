#include "pdf/core/DravikExtraContainers.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

namespace brinvale {

namespace {

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

template <typename Fold>
int CompareBytes(std::string_view s1, std::string_view s2, Fold fold) {
    const size_t n = std::min(s1.size(), s2.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char a = fold(static_cast<unsigned char>(s1[i]));
        const unsigned char b = fold(static_cast<unsigned char>(s2[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    if (s1.size() == s2.size()) return 0;
    return s1.size() < s2.size() ? -1 : 1;
}

}  // namespace

int ByteCompareStr(std::string_view S1, std::string_view S2) {
    return CompareBytes(S1, S2, [](unsigned char c) { return c; });
}

int ByteCompareText(std::string_view S1, std::string_view S2) { return CompareBytes(S1, S2, FoldAscii); }

// ---- TDravikStringList ----

int32_t TDravikStringList::Add(std::string_view S) { return AddObject(S, nullptr); }

int32_t TDravikStringList::AddObject(std::string_view S, void* Obj) {
    int32_t index = Count();
    if (sorted_ && Find(S, index)) return index;
    InsertItem(index, std::string(S), Obj);
    return index;
}

void TDravikStringList::AddStrings(const TDravikStringList& Source) {
    // The count is taken first so that adding a list to itself ends.
    const int32_t n = Source.Count();
    for (int32_t i = 0; i < n; ++i) AddObject(std::string(Source.items_[i].FString), Source.items_[i].FObject);
}

void TDravikStringList::Insert(int32_t Index, std::string_view S) { InsertObject(Index, S, nullptr); }

void TDravikStringList::InsertObject(int32_t Index, std::string_view S, void* Obj) {
    if (Index < 0 || Index > Count()) return;
    InsertItem(Index, std::string(S), Obj);
}

void TDravikStringList::InsertItem(int32_t Index, std::string S, void* Obj) {
    if (Index < 0 || Index > Count()) throw std::out_of_range("TDravikStringList::InsertItem");
    if (Count() == capacity_) Grow();
    items_.insert(items_.begin() + Index, TDravikStringItem{std::move(S), Obj});
}

void TDravikStringList::Grow() {
    int64_t delta = 4;
    if (capacity_ > 64) {
        delta = capacity_ / 4;
    } else if (capacity_ > 8) {
        delta = 16;
    }
    const int64_t wanted = std::min<int64_t>(int64_t{capacity_} + delta, std::numeric_limits<int32_t>::max());
    if (wanted <= capacity_) throw std::length_error("TDravikStringList is full");
    SetCapacity(static_cast<int32_t>(wanted));
}

void TDravikStringList::SetCapacity(int32_t N) {
    N = std::max(N, Count());
    if (N == capacity_) return;
    if (static_cast<size_t>(N) > items_.capacity()) {
        items_.reserve(static_cast<size_t>(N));
    } else {
        std::vector<TDravikStringItem> smaller;
        smaller.reserve(static_cast<size_t>(N));
        std::move(items_.begin(), items_.end(), std::back_inserter(smaller));
        items_.swap(smaller);
    }
    capacity_ = N;
}

void TDravikStringList::Delete(int32_t Index) {
    if (InRange(Index)) items_.erase(items_.begin() + Index);
}

void TDravikStringList::Clear() {
    std::vector<TDravikStringItem>().swap(items_);
    capacity_ = 0;
}

const std::string& TDravikStringList::GetString(int32_t Index) const {
    if (!InRange(Index)) throw std::out_of_range("TDravikStringList::GetString");
    return items_[Index].FString;
}

void* TDravikStringList::GetObject(int32_t Index) const { return InRange(Index) ? items_[Index].FObject : nullptr; }

void TDravikStringList::SetString(int32_t Index, std::string_view S) {
    if (InRange(Index)) items_[Index].FString = S;
}

void TDravikStringList::SetObject(int32_t Index, void* Obj) {
    if (InRange(Index)) items_[Index].FObject = Obj;
}

void TDravikStringList::ExchangeItems(int32_t I, int32_t J) {
    if (InRange(I) && InRange(J)) std::swap(items_[I], items_[J]);
}

int32_t TDravikStringList::IndexOf(std::string_view S) const {
    if (sorted_) {
        int32_t index = 0;
        return Find(S, index) ? index : -1;
    }
    for (int32_t i = 0; i < Count(); ++i) {
        if (CompareStrings(items_[i].FString, S) == 0) return i;
    }
    return -1;
}

int32_t TDravikStringList::IndexOfName(std::string_view Name) const {
    for (int32_t i = 0; i < Count(); ++i) {
        const std::string& s = items_[i].FString;
        const size_t eq = s.find('=');
        if (eq != std::string::npos && CompareStrings(std::string_view(s).substr(0, eq), Name) == 0) return i;
    }
    return -1;
}

std::string TDravikStringList::GetValue(std::string_view Name) const {
    const int32_t i = IndexOfName(Name);
    if (i < 0) return {};
    const std::string& s = items_[i].FString;
    return s.substr(s.find('=') + 1);
}

int32_t TDravikStringList::IndexOfObject(const void* Obj) const {
    for (int32_t i = 0; i < Count(); ++i) {
        if (items_[i].FObject == Obj) return i;
    }
    return -1;
}

bool TDravikStringList::Find(std::string_view S, int32_t& Index) const {
    int32_t low = 0;
    int32_t high = Count() - 1;
    bool found = false;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const int c = CompareStrings(items_[mid].FString, S);
        if (c < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
            if (c == 0) {
                found = true;
                low = mid;
            }
        }
    }
    Index = low;
    return found;
}

int TDravikStringList::CompareStrings(std::string_view S1, std::string_view S2) const {
    return caseSensitive_ ? ByteCompareStr(S1, S2) : ByteCompareText(S1, S2);
}

void TDravikStringList::SetSorted(bool Value) {
    if (Value == sorted_) return;
    if (Value) Sort();
    sorted_ = Value;
}

void TDravikStringList::Sort() {
    if (Count() > 1) QuickSort(0, Count() - 1);
}

// Partitions exactly as the classic in-place quicksort; the smaller side is sorted by recursion and the
// larger by the loop, so the stack stays logarithmic even on input built to be worst-case.
void TDravikStringList::QuickSort(int32_t L, int32_t R) {
    while (L < R) {
        int32_t i = L;
        int32_t j = R;
        int32_t p = L + (R - L) / 2;
        do {
            while (CompareStrings(items_[i].FString, items_[p].FString) < 0) ++i;
            while (CompareStrings(items_[j].FString, items_[p].FString) > 0) --j;
            if (i <= j) {
                if (i != j) std::swap(items_[i], items_[j]);
                if (p == i) {
                    p = j;
                } else if (p == j) {
                    p = i;
                }
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - L < R - i) {
            if (L < j) QuickSort(L, j);
            L = i;
        } else {
            if (i < R) QuickSort(i, R);
            R = j;
        }
    }
}

std::string TDravikStringList::GetText() const {
    size_t size = 0;
    for (const auto& item : items_) size += item.FString.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& item : items_) {
        text += item.FString;
        text += "\r\n";
    }
    return text;
}

void TDravikStringList::SaveToStream(TStream& Stream) const { Stream.WriteString(GetText()); }

void TDravikStringList::SetText(std::string_view Text) {
    Clear();
    if (Text.empty()) {
        Add("");
        return;
    }
    size_t at = 0;
    while (at < Text.size()) {
        size_t end = at;
        while (end < Text.size() && Text[end] != '\r' && Text[end] != '\n' && Text[end] != '\0') ++end;
        Add(Text.substr(at, end - at));  // a sorted list keeps its order and drops repeats
        at = end;
        if (at < Text.size()) {
            // One line end: CR LF together, or a single CR, LF or NUL.
            const bool crlf = Text[at] == '\r' && at + 1 < Text.size() && Text[at + 1] == '\n';
            at += crlf ? 2 : 1;
        }
    }
}

// ---- TDVKSortedUniqueIntegerList ----

bool TDVKSortedUniqueIntegerList::Add(uint32_t Value) {
    const uint32_t page = Value >> 16;
    if (page >= pages_.size()) pages_.resize(page + 1);
    if (!pages_[page]) pages_[page] = std::make_unique<uint64_t[]>(kPageBits / 64);  // zeroed: nothing marked
    uint64_t& word = pages_[page][(Value & 0xFFFF) >> 6];
    const uint64_t bit = uint64_t{1} << (Value & 63);
    const bool wasMarked = (word & bit) != 0;
    word |= bit;
    return !wasMarked;
}

bool TDVKSortedUniqueIntegerList::Contains(uint32_t Value) const {
    const uint32_t page = Value >> 16;
    if (page >= pages_.size() || !pages_[page]) return false;
    return (pages_[page][(Value & 0xFFFF) >> 6] & (uint64_t{1} << (Value & 63))) != 0;
}

void TDVKSortedUniqueIntegerList::Clear() { std::vector<Page>().swap(pages_); }

}  // namespace brinvale
