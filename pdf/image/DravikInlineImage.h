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
    // Why the data's end is a guess and where it was taken to be; empty when the data itself tells.
    std::string EndWarning;
};

// Reads one inline image from Content. Position is the 1-based position just after BI on entry and just
// after EI on return. True when the data and its closing EI were found; without ID or EI the image is
// not drawn (Position then stands at the end of what was read). Comments in the dictionary are skipped.
//
// The data ends where decoding it ends, and EI must follow (white space between them allowed): the first
// filter's data by its own end (Flate, LZW and RunLength data by their end codes, ASCIIHex at ">",
// ASCII85 at "~>", DCT at its end-of-image marker, the JPEG data starting at its FF D8 a stray byte or few
// after ID, CCITT data after the image's rows or its end-of-block code), unfiltered data after the size
// of its samples (the colour space resolved through Resources). Where the data does not tell, or EI does
// not follow, the end is a guess, said in Image.EndWarning: the first EI that content follows (operators,
// operands, or a comment whose line's end content follows), looked for before the next inline image;
// where there is none, the first EI.
bool ParseInlineImage(std::string_view Content, int32_t& Position, TPDFInlineImage& Image,
                      const TResolveObjectEvent& OnResolveObject, TPDFDictionary* Resources);

// Components a sample of the colour space has (an Indexed space and a stencil 1); 0 when it is not known.
int32_t InlineImageComponents(const TPDFInlineImage& Image, const TResolveObjectEvent& OnResolveObject);

}  // namespace brinvale
