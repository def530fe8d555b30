// Inline images (BI ... ID ... EI in a content stream): the dictionary with its abbreviated keys and names,
// the colour space resolved through the resources, and where the data ends, which nothing states.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/DravikStructure.h"

namespace brinvale {

struct TPDFInlineImage {
    int32_t Width = 0;             // /W or /Width
    int32_t Height = 0;            // /H or /Height
    int32_t BitsPerComponent = 0;  // /BPC or /BitsPerComponent
    // A name ("/DeviceRGB"), an array text ("[ /Indexed /DeviceRGB 1 <FF000000FF00> ]"), or the family of
    // a resource; abbreviations expanded, whole tokens only, so the bytes of a lookup string stay as they are.
    std::string ColorSpaceText;
    // The resource a colour-space name refers to (resolved), null otherwise. Not owned.
    TPDFObject* ColorSpaceObject = nullptr;
    std::string FilterText;      // a name or an array text, abbreviations expanded
    std::string ParametersText;  // an array text of /DP or /DecodeParms
    std::string Data;            // the bytes between ID and EI
    int32_t DataStart = 0;       // 1-based positions of the data in the content
    int32_t DataEnd = 0;
    bool ImageMask = false;  // /IM or /ImageMask true
    std::string DecodeText;  // an array text of /D or /Decode
    std::string Extra;       // not used by the parser or the decoder
};

// Reads one inline image from Content. Position is the 1-based position just after BI on entry and just
// after EI on return. True when the data and its closing EI were found; without ID or EI the image is
// not drawn (Position then stands at the end of what was read).
//
// The data ends: for DCT data at the JPEG end marker (the markers are walked, restart markers and stuffed
// FF 00 bytes skipped; the data starts at its FF D8, a stray byte or few after ID left out); for ASCII85
// data after its "~>"; for ASCIIHex data at its ">" and for RunLength data at its end byte when EI follows
// at once; for LZW data at its end code; for unfiltered data after the size the dictionary gives (the
// colour space resolved through Resources); for Flate data at the first EI before which the data inflates
// to (nearly) that size when Flate is the only filter, or else after the data's own end, inflating once
// across all candidates. A filter written as an array takes the path of its first name. Otherwise the
// data ends at the first EI that content follows (operators, operands, a comment, or the end of the
// text), looked for before the next inline image; where there is none, at the first EI followed by white
// space, whatever precedes it. Comments in the dictionary are skipped.
bool ParseInlineImage(std::string_view Content, int32_t& Position, TPDFInlineImage& Image,
                      const TResolveObjectEvent& OnResolveObject, TPDFDictionary* Resources);

// Components a sample of the colour space has (an Indexed space and a stencil 1); 0 when it is not known.
int32_t InlineImageComponents(const TPDFInlineImage& Image, const TResolveObjectEvent& OnResolveObject);

}  // namespace brinvale
