#include "pdf/core/DravikMarkSearch.h"

#include <iterator>

namespace brinvale {
namespace {

// Stretches searched that were shorter than this are not kept: searching them again costs less than the
// entry, and a text full of marks would otherwise keep one entry a mark.
constexpr size_t kMinKeptStretch = 64;

}  // namespace

TMarkSearch::TMarkSearch(std::string_view Text, char First, TIsMark IsMark)
    : FText(Text), FFirst(First), FIsMark(IsMark) {}

size_t TMarkSearch::Scan(size_t From, size_t To) {
    const std::string_view within = FText.substr(0, To);  // no further: what lies beyond is known
    for (size_t i = within.find(FFirst, From); i != std::string_view::npos; i = within.find(FFirst, i + 1)) {
        if (!FIsMark || FIsMark(FText, i)) {
            FBytesRead += i + 1 - From;
            return i;
        }
    }
    FBytesRead += To - From;
    return std::string_view::npos;
}

size_t TMarkSearch::Find(size_t From) {
    constexpr size_t npos = std::string_view::npos;
    if (From >= FText.size()) return npos;
    auto next = FKnown.upper_bound(From);
    if (next != FKnown.begin()) {
        const auto known = std::prev(next);
        if (known->second == npos || From <= known->second) return known->second;
    }
    const size_t to = next == FKnown.end() ? FText.size() : next->first;
    size_t mark = Scan(From, to);
    if (mark == npos && next != FKnown.end()) {
        // The search ran into one made before: its answer holds from here on, and this entry replaces it.
        mark = next->second;
        FKnown.erase(next);
        FKnown.emplace(From, mark);
        return mark;
    }
    if ((mark == npos ? to : mark) - From >= kMinKeptStretch) FKnown.emplace(From, mark);
    return mark;
}

}  // namespace brinvale
