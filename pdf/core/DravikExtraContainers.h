// The engine's own containers: a list of byte strings that each carry a borrowed pointer, and a set of
// 32-bit values kept as lazily created pages of flags.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatformStream.h"

namespace brinvale {

// Byte order (unsigned), the shorter string first on a common prefix; -1, 0 or 1. Deliberately not the
// user's locale: the order of names read from files must not change with the machine they are read on.
int ByteCompareStr(std::string_view S1, std::string_view S2);
// The same after folding ASCII A-Z to a-z; other bytes compare as they are.
int ByteCompareText(std::string_view S1, std::string_view S2);

struct TDravikStringItem {
    std::string FString;
    void* FObject = nullptr;  // borrowed, never freed by the list
};

// Indexes are 0-based. The list never frees the objects it carries. A sorted list keeps its items in the
// order of CompareStrings and does not add a string equal to one it holds; Insert, InsertObject and
// SetString do not consult the Sorted flag.
class TDravikStringList {
public:
    TDravikStringList() = default;
    virtual ~TDravikStringList() = default;
    TDravikStringList(const TDravikStringList&) = delete;
    TDravikStringList& operator=(const TDravikStringList&) = delete;

    int32_t Add(std::string_view S);
    // Sorted: the index of an equal string already held, else the sorted place where S went in.
    int32_t AddObject(std::string_view S, void* Obj);
    void AddStrings(const TDravikStringList& Source);
    // Do nothing unless 0 <= Index <= Count.
    void Insert(int32_t Index, std::string_view S);
    void InsertObject(int32_t Index, std::string_view S, void* Obj);
    void Delete(int32_t Index);
    void Clear();

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    int32_t Capacity() const { return capacity_; }
    // Index must lie in 0..Count-1 (std::out_of_range otherwise: a caller's bug).
    const std::string& GetString(int32_t Index) const;
    void* GetObject(int32_t Index) const;  // nullptr when Index is out of range
    void SetString(int32_t Index, std::string_view S);
    void SetObject(int32_t Index, void* Obj);
    void ExchangeItems(int32_t I, int32_t J);

    int32_t IndexOf(std::string_view S) const;
    // The first item of the form "Name=..." whose name part compares equal to Name.
    int32_t IndexOfName(std::string_view Name) const;
    std::string GetValue(std::string_view Name) const;
    int32_t IndexOfObject(const void* Obj) const;
    // Binary search of a sorted list; Index is the match or the insertion place.
    bool Find(std::string_view S, int32_t& Index) const;
    int CompareStrings(std::string_view S1, std::string_view S2) const;

    bool GetSorted() const { return sorted_; }
    void SetSorted(bool Value);
    bool GetCaseSensitive() const { return caseSensitive_; }
    void Sort();

    // Every string followed by CR LF.
    std::string GetText() const;
    void SaveToStream(TStream& Stream) const;
    // Replaces the items by the lines of Text, which end at CR LF, CR, LF or NUL; an empty Text gives one
    // empty item. A sorted list adds them at their sorted places.
    void SetText(std::string_view Text);

    // Never below Count: shrinking must not lose items.
    void SetCapacity(int32_t N);

protected:
    // Index must lie in 0..Count.
    void InsertItem(int32_t Index, std::string S, void* Obj);
    void Grow();
    void QuickSort(int32_t L, int32_t R);

    bool caseSensitive_ = false;

private:
    bool InRange(int32_t Index) const { return Index >= 0 && Index < Count(); }

    std::vector<TDravikStringItem> items_;
    int32_t capacity_ = 0;
    bool sorted_ = false;
};

// The variant the glyph-name and font tables use: compares with ByteCompareStr.
class TDravikCaseSensitiveStringList : public TDravikStringList {
public:
    TDravikCaseSensitiveStringList() { caseSensitive_ = true; }
};

// A set of unsigned 32-bit values as pages of 65,536 flags, a page created the first time Add touches it.
// Contains never creates a page, so asking about a huge number from a damaged file costs nothing.
class TDVKSortedUniqueIntegerList {
public:
    // Marks Value; true when it was not marked before.
    bool Add(uint32_t Value);
    bool Contains(uint32_t Value) const;
    void Clear();

private:
    static constexpr uint32_t kPageBits = 65536;
    using Page = std::unique_ptr<uint64_t[]>;  // kPageBits flags, one bit each

    std::vector<Page> pages_;  // indexed by the upper 16 bits, lengthened as needed
};

}  // namespace brinvale
