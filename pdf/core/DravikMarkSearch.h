// The first mark at or after a position of one text, for many positions of it: what was searched is kept,
// so that the searches made from the starts of many inline images of one content read each byte about once
// however far each of them has to look.
#pragma once

#include <cstddef>
#include <map>
#include <string_view>

namespace brinvale {

class TMarkSearch {
public:
    // Whether a mark stands at At, where the byte First stands (it may read on past At).
    using TIsMark = bool (*)(std::string_view Text, size_t At);

    // Marks begin with the byte First; IsMark, when given, tells which of those bytes begin one.
    TMarkSearch(std::string_view Text, char First, TIsMark IsMark = nullptr);

    // The first mark at or after From (0-based); npos when there is none.
    size_t Find(size_t From);

    std::string_view Text() const { return FText; }
    // The bytes the searches have read so far, counted again where read again.
    size_t BytesRead() const { return FBytesRead; }

private:
    size_t Scan(size_t From, size_t To);

    std::string_view FText;
    char FFirst;
    TIsMark FIsMark;
    // A search's start: the first mark at or after it, npos when none follows. Between the two there is no
    // mark, so a later search that starts or arrives there has its answer.
    std::map<size_t, size_t> FKnown;
    size_t FBytesRead = 0;
};

}  // namespace brinvale
