// Where an inline image's coded data ends: its bytes are read through its filters only until the image has
// every sample it needs, or the first filter meets its own end mark, whichever comes first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pdf/core/DravikCodedEnd.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/image/DravikJPEG.h"

namespace brinvale {

struct TInlineFilter {
    std::string Name;                  // expanded: "FlateDecode"
    TPDFDictionary* Parms = nullptr;  // its parameters, null when it has none
};

struct TInlineGeometry {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Components = 0;  // 0: not known
    int32_t Bits = 0;
};

// The bytes of decoded samples the image needs; 0 when that is not known.
uint64_t InlineSampleBytes(const TInlineGeometry& Geometry);

// Whether what the image needs is known to its last filter: the samples of a general filter or of
// unfiltered data, the rows of CCITT data; always for JPEG data, which tells its own size.
bool InlineNeedKnown(std::span<const TInlineFilter> Filters, const TInlineGeometry& Geometry);

// Where Data (from the data's first byte to the end of the content) ends for the image: Complete where the
// image has every sample, Marked at the first filter's end mark, Broken where the data cannot be decoded
// on (what comes before it is the image's), RanOut when it ends first or when what the image needs is not
// known and the first filter's end mark does not come before the end of Data. Unfiltered data (no filter)
// ends after its samples. FindFF finds the FF bytes of Data for JPEG data that is the first filter's.
TCodedEnd InlineCodedEnd(std::span<const TInlineFilter> Filters, std::string_view Data, const TInlineGeometry& Geometry,
                         const TFindMarkerByte& FindFF);

}  // namespace brinvale
