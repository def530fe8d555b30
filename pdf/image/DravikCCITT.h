// CCITT fax decoding (ITU-T T.4 and T.6) for CCITTFaxDecode images: Group 3 one- and two-dimensional and
// Group 4, into rows of one bit a pixel, most significant bit first, 1 = black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf/core/DravikCodedEnd.h"
#include "platform/PlatformErrors.h"

namespace brinvale {

// The fax decoder's failures on bad data, with their fixed messages.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

using TCCITTByteArray = std::vector<uint8_t>;
using TCCITTIntegerArray = std::vector<int32_t>;

// Wider rows are refused: a metre of paper at 600 dpi is 23,622 pixels, and a row's positions must stay
// well inside 32 bits.
inline constexpr int32_t kCCITTMaxColumns = int32_t{1} << 20;

// The largest output a decoder allocates (rows x bytes a row), before reading any data: 2^31 pixels, an
// A0 page scanned at 600 dpi being a quarter of that. A huge /Height or /Columns must not allocate gigabytes.
inline constexpr size_t kCCITTMaxOutputBytes = size_t{1} << 28;

class TDVKCCITTDecoder {
public:
    // Raises EInvalidOperation when the size is unusable (see ValidGeometry): a clear failure up front
    // rather than a buffer sized by one width and written by another.
    TDVKCCITTDecoder(int32_t Columns, int32_t Rows, int32_t FillOrder, bool EncodedByteAlign, bool PaddedEOL,
                     size_t MaxOutputBytes = kCCITTMaxOutputBytes);

    // 1 <= Columns <= kCCITTMaxColumns, Rows >= 0, and Rows x RowBytes within MaxOutputBytes.
    static bool ValidGeometry(int32_t Columns, int32_t Rows, size_t MaxOutputBytes = kCCITTMaxOutputBytes);

    // Bytes in one output row: (Columns + 7) div 8. The output always has Rows of them, whatever the
    // image's /Width says: cropping to the width is the caller's.
    size_t RowBytes() const { return FRowBytes; }
    int32_t Columns() const { return FColumns; }
    int32_t Rows() const { return FRows; }
    // Rows the last procedure decoded before its data ended (the rest of the output is white).
    int32_t RowsDecoded() const { return FRowsDecoded; }

    // Each procedure replaces Output by Rows zero (white) rows and decodes from bit 0 of Data. Rows that
    // would begin past the end of Data end the image: they stay white and are not an error.

    // Modified Huffman rows, each optionally after an EOL; the first bad code ends decoding silently.
    void DecodeGroup3OneD(TCCITTByteArray& Output, std::string_view Data);
    // EOL-separated rows, one- or two-dimensional by their tag bit. Raises EInvalidOperation on bad data;
    // the rows decoded before it stay in Output.
    void DecodeGroup3TwoD(TCCITTByteArray& Output, std::string_view Data);
    // False (and an all-zero Output) when the data is bad.
    bool DecodeGroup4(TCCITTByteArray& Output, std::string_view Data);

    // Where the coded rows end in Data, K as /K says (below 0 Group 4, 0 one-dimensional, above 0 mixed):
    // after Rows rows (Complete), or fewer closed by an end-of-block code or RTC (Marked), then the EOL
    // codes that close the data, up to the next whole byte; Broken at bad codes, RanOut when the data
    // ends first. Produced counts the rows. Nothing is drawn and no output is allocated: the work and
    // memory follow the codes read, not Columns, so a decoder made only for this may be given any
    // MaxOutputBytes.
    // Rows that no EOL codes close end where readers that load the bits of a code before they read it have
    // read: the bytes holding the longest code's length past where the last code began.
    TCodedEnd CodedEnd(std::string_view Data, int32_t K);

private:
    enum class TCodeKind : uint8_t { Invalid, Terminating, MakeUp, EOL };
    enum class TRowEnd : uint8_t { Done, EndImage };

    void Start(TCCITTByteArray& Output, std::string_view Data);
    void CheckFillOrder() const;
    void StartRow();

    uint32_t Peek(int bits) const;
    void Skip(size_t bits) { FBitPos += bits; }
    uint32_t ReadBits(int bits);
    void AlignToByte() { FBitPos = (FBitPos + 7) & ~size_t{7}; }
    bool AtDataEnd() const { return FBitPos >= FBitCount; }
    // True when a failing read ran into the zero bits after the data's end.
    bool RanPastEnd() const;
    // True when nothing but zero bits follow: fill, or the start of an EOL cut off.
    bool OnlyZerosLeft() const;
    // Zero fill bits and an EOL code at the position: their total length, else 0.
    size_t EOLLength() const;

    // One run of the colour (make-up codes and a terminating code); -1 for an EOL, left unread.
    int32_t ReadRun(bool black);
    void SetBlack(size_t rowStart, int32_t from, int32_t to);
    // False when the list is full; the caller ends the row and the image.
    bool Record(int32_t position);
    void FinishRow();

    void DecodeOneDRow(size_t rowStart, bool align);
    TRowEnd DecodeTwoDRow(size_t rowStart, bool group4);
    bool NextEOLTag(bool First);

    int32_t FColumns = 0;
    int32_t FRows = 0;
    int32_t FFillOrder = 1;
    bool FEncodedByteAlign = false;
    bool FPaddedEOL = false;
    bool FMeasureOnly = false;  // CodedLength: rows are read, not drawn
    size_t FRowBytes = 0;

    std::vector<uint8_t> FReversed;  // the data bit-reversed, for fill order 2
    const uint8_t* FData = nullptr;
    size_t FSize = 0;
    size_t FBitCount = 0;
    size_t FBitPos = 0;
    uint8_t* FRow = nullptr;  // the output buffer

    // Positions where the colour changes: the current row's and the previous row's. Colours alternate,
    // the first change (index 0) being to black; the previous row's list ends in three copies of Columns.
    // They grow with the changes read, whatever the width.
    TCCITTIntegerArray FCurrent;
    TCCITTIntegerArray FReference;
    size_t FCurrentCount = 0;
    bool FListFull = false;
    int32_t FRowsDecoded = 0;
    size_t FCodeStart = 0;  // where the last code read began
};

}  // namespace brinvale
