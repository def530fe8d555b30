// Private to the image decoder's units: the row sink that collects decoded rows into a bitmap (reducing a
// picture that is drawn smaller than it is by area averaging), bit-row helpers and the palette edit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatformBitmap.h"

namespace brinvale {

class TMemoryStream;

namespace imagedecoder {

// True when a Decode text begins with the pair 1, 0 ("[ 1 0 ...").
bool BeginsInverted(std::string_view DecodeText);
// "[ 0 1 ... ]" for Components components: the Decode text of samples whose Decode has been applied.
std::string IdentityDecodeText(int32_t Components);

// The side a picture is decoded to: its own, or the device pixels it covers when that is fewer (rounded
// up), so that a 600 dpi scan drawn at 72 dpi is neither held nor drawn at 600 dpi. Display 0 (not known)
// keeps the picture's own side.
int32_t ReducedSide(int32_t Native, double Display);

// Collects Height rows of Width pixels and gives them as a bitmap of TargetWidth x TargetHeight (each at
// most the source side). A reduced target pixel is the average of the source area it covers: an exact box
// filter in integer arithmetic, as the outside readers scale pictures down.
class TRowSink {
public:
    // Bits1: rows packed most significant bit first, a set bit standing for palette entry 1. Gray8: one byte
    // a pixel, an index into the palette given to Finish. BGR24: blue, green, red.
    enum class TKind : uint8_t { Bits1, Gray8, BGR24 };

    // AsBMP: the picture is written as a BMP file (FinishBMP) rather than a bitmap (Finish), row by row into
    // the file's own memory, so that drawing it later needs no copy of the pixels in between.
    TRowSink(TKind Kind, int32_t Width, int32_t Height, int32_t TargetWidth, int32_t TargetHeight, bool AsBMP = false);
    ~TRowSink();
    TRowSink(const TRowSink&) = delete;
    TRowSink& operator=(const TRowSink&) = delete;

    bool Reduced() const { return Reduced_; }
    bool WritesBMP() const { return !Bitmap_ && !BMP_.empty(); }
    // Where the next row goes (BytesPerRow bytes); null once Height rows are in.
    uint8_t* Row();
    int32_t BytesPerRow() const { return RowBytes_; }
    // The row written last is taken in.
    void Commit();
    // Takes in a row that lies elsewhere (BytesPerRow bytes).
    void CommitRow(const uint8_t* Source);
    // Rows not yet given count as rows of zero bytes. Bits1: pf1bit with the two entries of Palette when
    // not reduced, else pf8bit whose 256 entries blend entry 0 into entry 1 by the share of set pixels.
    // Gray8: pf8bit with Palette (a grey ramp when empty). BGR24: pf24bit.
    std::unique_ptr<TBitmap> Finish(std::vector<TPaletteEntry> Palette);
    std::string FinishBMP(std::vector<TPaletteEntry> Palette);

private:
    // The horizontal sums of one source row into RowSums_: bytes (one a pixel and channel), or packed bits.
    void SumValues(const uint8_t* Values);
    void SumBits(const uint8_t* Bits);
    // Adds RowSums_ to the target rows the source row covers, and writes a target row once it is complete.
    void Accumulate();
    void EmitRow(int32_t Y);
    // Row Y (0 = top) of the picture being made.
    uint8_t* TargetRow(int32_t Y);
    void FillMissingRows();
    std::vector<TPaletteEntry> FinalPalette(std::vector<TPaletteEntry> Palette) const;

    TKind Kind_;
    int32_t Width_, Height_, TargetWidth_, TargetHeight_;
    int32_t Channels_;
    int32_t RowBytes_;
    bool Reduced_;
    int32_t RowsIn_ = 0;
    std::unique_ptr<TBitmap> Bitmap_;
    // The BMP file and where its rows start (bottom row first), its row length and its palette's place.
    std::string BMP_;
    size_t BMPRows_ = 0;
    size_t BMPStride_ = 0;
    int32_t OutWidth_ = 0, OutHeight_ = 0;
    TPixelFormat OutFormat_ = TPixelFormat::pf24bit;
    std::vector<uint8_t> RowBuffer_;
    // Reduction state: the horizontal sums of the current row; the vertical sums of the target row in
    // progress and the next.
    std::vector<uint64_t> RowSums_;
    // Packed rows: the first source column that starts in each target column (one more entry at the end),
    // so that a row costs population counts over its bytes and a few steps a target column, however wide.
    std::vector<int32_t> FirstColumn_;
    std::vector<uint64_t> Current_, Next_;
    int32_t TargetRow_ = 0;
};

// The samples of pixel X of a codec's picture row, one byte each in their order: grey (an 8-bit picture
// through its palette), red, green, blue, or C, M, Y, K of a 32-bit CMYK picture (C in the high byte); the
// fourth byte of another 32-bit picture (alpha) is left out. Channels is PictureChannels of the format.
void PixelSamples(const uint8_t* Row, int32_t X, TPixelFormat Format, int32_t Channels,
                  const std::vector<TPaletteEntry>& Palette, uint8_t* Out);
int32_t PictureChannels(TPixelFormat Format, bool CMYK);
// Every pixel's samples, row after row.
std::string PictureSamples(const TBitmap& Picture, bool CMYK);

// A palette of 256 entries running from A to B.
std::vector<TPaletteEntry> BlendPalette(TPaletteEntry A, TPaletteEntry B);
std::vector<TPaletteEntry> GrayPalette();

// The picture's pixels scaled to Width x Height as a 24-bit bitmap: area averages when smaller, the
// nearest pixel when larger.
TBitmap ResizeTo24Bit(const TBitmap& Source, int32_t Width, int32_t Height);

// A stencil (one bit, or a coverage ramp, a pixel) as an image to draw: the painted side in Color (0x00BBGGRR)
// and the other transparent, by the same reading of its palette as its drawing always had: entry 0 is the
// transparent side when it is black. A palette of another size is drawn in its own colours.
TBitmap StencilPixels(const TBitmap& Stencil, uint32_t Color);

}  // namespace imagedecoder
}  // namespace brinvale
