// Inline images (BI ... ID ... EI in a content stream): the dictionary with its abbreviated keys and names,
// the colour space resolved through the resources, and where the data ends, which nothing states.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/DravikMarkSearch.h"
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

// What reading the inline images of one content learns of it, kept from one image to the next by a caller
// that reads them all: where the end markers of ASCII85 and ASCIIHex data and JPEG's marker bytes stand,
// so that the searches for them read each byte about once, and how much more the decoders may read while
// looking for where coded data ends. Data that ends as it should is read once; what the content allows
// beyond that bounds the decoders that read past it into what follows and again for the next image.
class TInlineImageScan {
public:
    explicit TInlineImageScan(std::string_view Content);

    std::string_view Content() const { return FASCII85Ends.Text(); }

    TMarkSearch& ASCII85Ends() { return FASCII85Ends; }
    TMarkSearch& HexEnds() { return FHexEnds; }
    TMarkSearch& MarkerBytes() { return FMarkerBytes; }

    // Bytes the decoders may still read looking for where data ends.
    size_t Budget() const { return FBudget; }
    void Spend(size_t Bytes) { FBudget -= std::min(Bytes, FBudget); }

private:
    TMarkSearch FASCII85Ends;
    TMarkSearch FHexEnds;
    TMarkSearch FMarkerBytes;
    size_t FBudget;
};

// Reads one inline image from Content. Position is the 1-based position just after BI on entry and just
// after EI on return. True when the data and its closing EI were found; without ID or EI the image is
// not drawn (Position then stands at the end of what was read). Comments in the dictionary are skipped.
//
// The data ends where decoding it ends, and EI must follow (white space between them allowed): the first
// filter's data by its own end (Flate, LZW and RunLength data by their end codes, ASCIIHex at ">",
// ASCII85 at "~>", DCT at its end-of-image marker, the JPEG data starting at its FF D8 a stray byte or few
// after ID, CCITT data after the image's rows or its end-of-block code), whatever bytes it holds;
// unfiltered data after the size of its samples (the colour space resolved through Resources). Flate, LZW
// and RunLength data are decoded only until their output is well past what the image can use: beyond that
// their end counts as not told. Where the data does not tell, or EI does not follow, the end is a guess,
// said in Image.EndWarning: the first EI that content follows (operators, operands, or a comment whose
// line's end content follows), looked for from where decoding stopped up to the next inline image; where
// there is none, the first EI.
//
// Scan, when given, is the caller's for the whole of Content and is kept from one image to the next; else
// the image is read with one of its own.
bool ParseInlineImage(std::string_view Content, int32_t& Position, TPDFInlineImage& Image,
                      const TResolveObjectEvent& OnResolveObject, TPDFDictionary* Resources,
                      TInlineImageScan* Scan = nullptr);

// Components a sample of the colour space has (an Indexed space and a stencil 1); 0 when it is not known.
int32_t InlineImageComponents(const TPDFInlineImage& Image, const TResolveObjectEvent& OnResolveObject);

}  // namespace brinvale
