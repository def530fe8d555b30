// The platform's device-independent bitmap (TBitmap): pixels in one of five formats, rows of scan lines
// padded to 32 bits as in a Windows DIB, an optional palette, and the BMP file format for saving and
// loading. Drawing on a bitmap goes through platform/PlatformCanvas.h; this unit only holds pixels.
//
// Pixel layout per format (the byte order of a DIB):
//   pf1bit   8 pixels a byte, the leftmost in the high bit; palette indexes 0..1
//   pf4bit   2 pixels a byte, the leftmost in the high nibble; palette indexes 0..15
//   pf8bit   one palette index a byte
//   pf24bit  blue, green, red
//   pf32bit  blue, green, red and a fourth byte (alpha where the user says so, else unused)
// Row 0 is the top row. Colours handed in and out as TColor are 0x00BBGGRR (red in the low byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/PlatformErrors.h"
#include "platform/PlatformMemory.h"

namespace brinvale {

class TStream;

enum class TPixelFormat : uint8_t { pf1bit, pf4bit, pf8bit, pf24bit, pf32bit };

// One palette entry.
struct TPaletteEntry {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

// A BMP file that is not one this unit reads, or data that is cut short.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// A bitmap larger than the platform allocates (see TBitmap::MaxBytes).
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// A scan line outside the bitmap.
class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};

// A picture that saves and loads itself in its own file format: the bitmap here; the codecs' images (JPEG, JPEG 2000) derive from it or from TBitmap.
class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual bool IsEmpty() const = 0;
    // Writes the picture in its file format at the stream's position.
    virtual void SaveToStream(TStream& Stream) const = 0;
    // Replaces the picture by the one read from the stream's position.
    virtual void LoadFromStream(TStream& Stream) = 0;

protected:
    TGraphic() = default;
    TGraphic(const TGraphic&) = default;
    TGraphic& operator=(const TGraphic&) = default;
};

class TBitmap : public TGraphic {
public:
    // The pixel memory of one bitmap stays below this: a bitmap is allocated whole, and sizes come from
    // files and from resolutions that callers pass through (a 100,000 dpi render request must fail, not
    // take the machine's memory). 1 GiB holds a 16,000 x 16,000 page at 32 bits.
    static constexpr size_t MaxBytes = size_t{1} << 30;
    // Neither side may exceed this, so that a row's byte count and every pixel coordinate stay well
    // inside 32 bits whatever the format.
    static constexpr int32_t MaxSide = 1 << 24;

    // An empty bitmap (0 x 0) of 24 bits per pixel.
    TBitmap() = default;
    // Width x Height pixels, every byte 0xFF (white in the direct formats and in the default palettes).
    TBitmap(int32_t Width, int32_t Height, TPixelFormat Format = TPixelFormat::pf24bit);
    TBitmap(const TBitmap&) = default;
    TBitmap& operator=(const TBitmap&) = default;
    TBitmap(TBitmap&&) noexcept = default;
    TBitmap& operator=(TBitmap&&) noexcept = default;
    ~TBitmap() override;

    int32_t GetWidth() const override { return Width_; }
    int32_t GetHeight() const override { return Height_; }
    bool IsEmpty() const override { return Empty(); }

    int32_t Width() const { return Width_; }
    int32_t Height() const { return Height_; }
    bool Empty() const { return Width_ == 0 || Height_ == 0; }
    TPixelFormat PixelFormat() const { return Format_; }
    static int32_t BitsPerPixel(TPixelFormat Format);

    // Changes the size; the pixels that both sizes share keep their values, new ones get 0xFF bytes (the
    // platform fills a new bitmap with its white brush). A negative side counts as 0. Raises
    // EOutOfResources when the memory would pass MaxBytes or a side MaxSide; the bitmap is then unchanged.
    void SetSize(int32_t Width, int32_t Height);
    void SetWidth(int32_t Width) { SetSize(Width, Height_); }
    void SetHeight(int32_t Height) { SetSize(Width_, Height); }
    // Converts the pixels to Format. Towards a palette format the pixels become grey levels of the
    // default palette (pf1bit: black below 128, else white, by luminance); the other way the palette
    // colours are looked up. A format change resets the palette to the default of the new format.
    void SetPixelFormat(TPixelFormat Format);

    // Row Row (0 = top) of the pixel memory; raises EInvalidGraphicOperation outside 0..Height-1.
    uint8_t* ScanLine(int32_t Row);
    const uint8_t* ScanLine(int32_t Row) const;
    // Bytes from one row to the next: Width x bits per pixel rounded up to a multiple of 32 bits.
    int32_t BytesPerScanLine() const { return Stride_; }
    static int64_t BytesPerScanLine(int32_t Width, TPixelFormat Format);
    // All rows, top row first (Height x BytesPerScanLine bytes).
    uint8_t* Bits() { return Pixels_.data(); }
    const uint8_t* Bits() const { return Pixels_.data(); }

    // The palette of pf1bit, pf4bit and pf8bit (empty for the direct formats). The defaults: black and
    // white for pf1bit, grey ramps of 16 and 256 levels for pf4bit and pf8bit. SetPalette keeps at most
    // 2^bits entries and is ignored for the direct formats; pixels whose index has no entry read black.
    const std::vector<TPaletteEntry>& Palette() const { return Palette_; }
    void SetPalette(std::vector<TPaletteEntry> Palette);

    // The colour of a pixel as TColor (palette looked up); 0 outside the bitmap.
    uint32_t GetPixel(int32_t X, int32_t Y) const;
    // Sets a pixel from a TColor; a palette format takes the nearest palette entry. Ignored outside.
    void SetPixel(int32_t X, int32_t Y, uint32_t Color);
    // Fills every pixel with Color (as SetPixel would set it).
    void Fill(uint32_t Color);

    // Takes Pixels as the whole picture: Height rows of BytesPerScanLine(Width, Format) bytes, top row first.
    // Raises EInvalidGraphicOperation when the size does not match, EOutOfResources past the limits.
    // Reusable: when the bitmap goes, its memory is kept for the next page's drawing surface.
    void AdoptPixels(TPixelMemory&& Pixels, int32_t Width, int32_t Height, TPixelFormat Format,
                     bool Reusable = false);

    // Writes a BMP file at the stream's position: file header, 40-byte information header (resolution
    // fields 0, no compression), palette, rows bottom-up. Raises EWriteError when the stream takes fewer
    // bytes than given, so a full disk is not mistaken for a saved image.
    void SaveToStream(TStream& Stream) const override;
    // Reads a BMP file from the stream's position: information headers of 12, 40, 52, 56, 108 and 124
    // bytes; 1, 4, 8, 24 and 32 bits uncompressed, 16 and 32 bits with bit fields (16 bits become
    // pf24bit); rows top-down or bottom-up. Raises EInvalidGraphic for anything else or cut data, and
    // EOutOfResources for a size past the limits; the bitmap is unchanged then.
    void LoadFromStream(TStream& Stream) override;

private:
    static std::vector<TPaletteEntry> DefaultPalette(TPixelFormat Format);
    // The colour of pixel X of a row as 0x00BBGGRR.
    uint32_t ColorAt(const uint8_t* Row, int32_t X) const;
    void StoreAt(uint8_t* Row, int32_t X, uint32_t Color);
    int32_t NearestIndex(uint32_t Color) const;

    int32_t Width_ = 0;
    int32_t Height_ = 0;
    int32_t Stride_ = 0;
    TPixelFormat Format_ = TPixelFormat::pf24bit;
    std::vector<TPaletteEntry> Palette_;
    TPixelMemory Pixels_;
    // Moves carry it, copies do not: a copy's memory is nobody's page picture.
    struct TReusable {
        bool Value = false;
        TReusable() = default;
        TReusable(const TReusable&) {}
        TReusable(TReusable&&) noexcept = default;
        TReusable& operator=(const TReusable&) {
            Value = false;
            return *this;
        }
        TReusable& operator=(TReusable&&) noexcept = default;
    } ReusablePixels_;
};

// One page picture's memory, kept per thread from one page to the next: a fresh page-sized block would be
// faulted in again on every page. Keeping replaces what was kept; taking leaves nothing kept.
// The file and information headers (and palette) of a BMP file of Width x Height in Format, as
// TBitmap::SaveToStream writes them before the rows, bottom row first.
void WriteBitmapFileHeader(TStream& Stream, int32_t Width, int32_t Height, TPixelFormat Format,
                           const std::vector<TPaletteEntry>& Palette);
void KeepSparePixelMemory(TPixelMemory&& Memory);
TPixelMemory TakeSparePixelMemory();

// Gives Memory room for Bytes with its pages mapped ahead (MapAhead), for pixels about to be written whole;
// memory that already has the room is left as it is.
void ReservePixelMemory(TPixelMemory& Memory, size_t Bytes);

}  // namespace brinvale
