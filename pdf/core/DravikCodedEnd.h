// What a decoder tells of where its coded data ends when it is asked to read no further than a use needs:
// inline images carry no length, and their data must end where decoding it ends.
#pragma once

#include <cstddef>
#include <string_view>

namespace brinvale {

struct TCodedEnd {
    // The bytes up to and including the data's own end (its end code or marker, its last row); npos when
    // it did not end.
    size_t Length = std::string_view::npos;
    // The bytes read before the decoder stopped, whether the data ended or not.
    size_t Read = 0;
    // It stopped because its output went past what was asked: all Read bytes are data, and more follows.
    bool Overran = false;

    bool Ended() const { return Length != std::string_view::npos; }
};

}  // namespace brinvale
