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
// that reads them all: where JPEG's marker bytes stand, so that walks of JPEG data that is read only by its
// markers read each byte of the content about once.
class TInlineImageScan {
public:
    explicit TInlineImageScan(std::string_view Content);

    std::string_view Content() const { return FMarkerBytes.Text(); }
    TMarkSearch& MarkerBytes() { return FMarkerBytes; }

private:
    TMarkSearch FMarkerBytes;
};

// Reads one inline image from Content. Position is the 1-based position just after BI on entry and just
// after EI on return. True when the data and its closing EI were found; without ID or EI the image is
// not drawn (Position then stands at the end of what was read). Comments in the dictionary are skipped.
//
// The data is read through its filters only until the image has every sample it needs (its samples by
// its size and colour space resolved through Resources, the rows of CCITT data, the blocks of a JPEG
// frame), or the first filter meets its own end mark (Flate's stream end, LZW's end code, RunLength's end
// byte, ASCIIHex's ">", ASCII85's "~>", JPEG's end-of-image marker, CCITT's end-of-block code),
// whichever comes first: that is where the data ends, whatever bytes it holds, and EI must follow (white
// space between them allowed). JPEG data may start a stray byte or few after ID. The decoders that find
// this end count what the codes stand for and keep nothing, so that the work follows the bytes read,
// not the size an image declares. Where EI does not follow, or the data cannot tell (a filter not
// known here, a size not known, data that runs out first), the end is a guess, said in Image.EndWarning:
// the first EI that content follows (operators, operands, or a comment whose line's end content
// follows), looked for from the data's end where it is known (its start where not) up to the next inline
// image; where there is none, the first EI.
//
// Scan, when given, is the caller's for the whole of Content and is kept from one image to the next; else
// the image is read with one of its own.
bool ParseInlineImage(std::string_view Content, int32_t& Position, TPDFInlineImage& Image,
                      const TResolveObjectEvent& OnResolveObject, TPDFDictionary* Resources,
                      TInlineImageScan* Scan = nullptr);

// Components a sample of the colour space has (an Indexed space and a stencil 1); 0 when it is not known.
int32_t InlineImageComponents(const TPDFInlineImage& Image, const TResolveObjectEvent& OnResolveObject);

}  // namespace brinvale
