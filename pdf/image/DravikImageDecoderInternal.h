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

    TRowSink(TKind Kind, int32_t Width, int32_t Height, int32_t TargetWidth, int32_t TargetHeight);
    ~TRowSink();
    TRowSink(const TRowSink&) = delete;
    TRowSink& operator=(const TRowSink&) = delete;

    bool Reduced() const { return Reduced_; }
    // Where the next row goes (BytesPerRow bytes); null once Height rows are in.
    uint8_t* Row();
    int32_t BytesPerRow() const { return RowBytes_; }
    // The row written last is taken in.
    void Commit();
    // Rows not yet given count as rows of zero bytes. Bits1: pf1bit with the two entries of Palette when
    // not reduced, else pf8bit whose 256 entries blend entry 0 into entry 1 by the share of set pixels.
    // Gray8: pf8bit with Palette (a grey ramp when empty). BGR24: pf24bit.
    std::unique_ptr<TBitmap> Finish(std::vector<TPaletteEntry> Palette);

private:
    void Accumulate(const uint8_t* Values);
    void EmitRow(int32_t Y);

    TKind Kind_;
    int32_t Width_, Height_, TargetWidth_, TargetHeight_;
    int32_t Channels_;
    int32_t RowBytes_;
    bool Reduced_;
    int32_t RowsIn_ = 0;
    std::unique_ptr<TBitmap> Bitmap_;
    std::vector<uint8_t> RowBuffer_;
    std::vector<uint8_t> Unpacked_;
    // Reduction state: per source column its first target column and the weight it gives it; the
    // horizontal sums of the current row; the vertical sums of the target row in progress and the next.
    std::vector<int32_t> ColumnTarget_;
    std::vector<uint32_t> ColumnWeight_;
    std::vector<uint32_t> RowSums_;
    std::vector<uint64_t> Current_, Next_;
    int32_t TargetRow_ = 0;
};

// A palette of 256 entries running from A to B.
std::vector<TPaletteEntry> BlendPalette(TPaletteEntry A, TPaletteEntry B);
std::vector<TPaletteEntry> GrayPalette();

// The picture's pixels scaled to Width x Height as a 24-bit bitmap: area averages when smaller, the
// nearest pixel when larger.
TBitmap ResizeTo24Bit(const TBitmap& Source, int32_t Width, int32_t Height);

// Edits a palette PNG in place (the stencil palette edit): "Swap" reverses the palette, "SetTrans" makes
// the entries Color (0x00BBGGRR) with an alpha ramp that leaves the side of entry 0 transparent when entry
// 0 is black, else the other side, "Reset" writes back the palette the last edit saw. Nothing happens to a
// stream that is not a PNG with a palette of 2 or 256 entries. Saved keeps the palette between calls.
void EditPalettePNG(TMemoryStream& Stream, std::string_view Command, uint32_t Color, std::string& Saved);

}  // namespace imagedecoder
}  // namespace brinvale
