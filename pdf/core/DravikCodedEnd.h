// What a decoder tells of where its coded data ends when it reads only as far as a use needs: inline
// images carry no length, and their data ends once the image has every sample it needs or the data's own
// end mark comes first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brinvale {

enum class TCodedStop : uint8_t {
    Complete,  // the output asked for came out; its end mark is included when it followed at once
    Marked,    // the data's own end mark (end code, end byte, marker) came before that
    Broken,    // the data cannot be decoded on from here
    RanOut,    // the data ended before any of these
};

struct TCodedEnd {
    TCodedStop Stop = TCodedStop::RanOut;
    // The bytes read up to where it stopped: through the code that gave the last byte asked for (and the
    // end mark that followed it at once), through the end mark, or up to the damage.
    size_t Read = 0;
    // The output the read bytes stand for, counted only.
    uint64_t Produced = 0;
    // The last bytes of Read that some writers leave out (a zlib stream's checksum): the data may end
    // before them.
    size_t Trailer = 0;

    // Whether the data's extent is known: it gave what was asked for or ended by its own mark.
    bool Ended() const { return Stop == TCodedStop::Complete || Stop == TCodedStop::Marked; }
};

// An output count asked for when only the data's own end is wanted.
inline constexpr uint64_t kToTheDataEnd = UINT64_MAX;

}  // namespace brinvale
