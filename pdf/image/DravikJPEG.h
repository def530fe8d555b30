// JPEG images through libjpeg (6b interface): the bytes of one JPEG file, decoded on demand into a platform
// bitmap, with four-component (CMYK) files converted to RGB through a colour manager; and the reverse, a
// bitmap compressed into JPEG bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/DravikCodedEnd.h"
#include "pdf/render/DravikColorManagement.h"
#include "platform/PlatformBitmap.h"
#include "platform/PlatformStream.h"

namespace brinvale {

// libjpeg refused the data (or a limit below was passed): the decoding, header reading or compression
// ends with this instead of libjpeg's exit. The message is libjpeg's own text after "JPEG error: ".
class EJPEGError : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};

// The bytes of one JPEG file and what its header says; images made by Assign share one.
struct TJPEGData {
    bool HasBytes = false;
    std::string Bytes;  // the complete file
    int32_t Width = 0;  // full size, before scaling
    int32_t Height = 0;
    bool GrayFile = false;  // the file has one (greyscale) component
    int32_t Components = 0;  // the file's components: 1 grey, 3 colour, 4 CMYK (or YCCK)
};

enum class TJPEGPixelFormat : uint8_t { jf24Bit, jf8Bit };
enum class TJPEGPerformance : uint8_t { jpBestQuality, jpBestSpeed };

// Progress of a decoding or compression: where it stands and, while decoding, the rows done since the
// last report. Returning false stops the work quietly (the platform's abort signal).
enum class TJPEGProgressStage : uint8_t { psStarting, psRunning, psEnding };
using TJPEGProgressEvent =
    std::function<bool(TJPEGProgressStage Stage, int32_t Percent, int32_t FirstRow, int32_t RowCount)>;

// Limits on what one file may make libjpeg do; an image carries its own copy.
struct TJPEGLimits {
    // Larger pictures are refused before libjpeg allocates for them: 2^28 pixels take 768 MB as a 24-bit
    // bitmap (a 3000 x 4000 photo is 12 million), and a 16-byte header can name 65,500 x 65,500.
    uint64_t MaxPixels = uint64_t{1} << 28;
    // libjpeg's own working memory (a progressive file keeps every coefficient: 128 bytes an 8 x 8 block
    // and component, some 800 MB for the largest picture above).
    long MaxMemory = 1L << 30;
    // Each scan of a progressive file passes over the whole picture, so a small file of thousands of tiny
    // scans costs minutes; real files have about ten.
    int32_t MaxScans = 1000;
    // The 8 x 8 blocks all scans together decode, each scan counting the blocks of its components. A
    // scan of a few bytes can pass over every block of the picture (one run of empty blocks), and the
    // header's size times the scan count allows thousands of passes over 4 million blocks: minutes. An
    // honest progressive file of the largest picture decodes some 12 passes of its 4 million blocks.
    uint64_t MaxScanBlocks = uint64_t{1} << 27;

    static TJPEGLimits ForFuzzing() {
        TJPEGLimits limits;
        limits.MaxPixels = uint64_t{1} << 22;
        limits.MaxMemory = 64L << 20;
        limits.MaxScans = 100;
        limits.MaxScanBlocks = uint64_t{1} << 21;
        return limits;
    }
};

// The settings every new image starts from. This platform has no screen to ask for its colour depth, so
// 24-bit output stays the default; 8-bit output happens only when a caller asks for it.
struct TJPEGDefaults {
    int32_t CompressionQuality = 90;
    uint16_t DensityDPI = 96;
    bool GrayScale = false;
    TJPEGPerformance Performance = TJPEGPerformance::jpBestQuality;
    TJPEGPixelFormat PixelFormat = TJPEGPixelFormat::jf24Bit;
    bool ProgressiveDisplay = false;
    int32_t ScaleShift = 0;
    bool Smoothing = true;
};
inline constexpr TJPEGDefaults kJPEGDefaults{};

class TPDFJPEGImage {
public:
    // An empty image with a new TJPEGData, the default settings and its own TPDFSimpleColorManager.
    TPDFJPEGImage();
    ~TPDFJPEGImage();
    TPDFJPEGImage(const TPDFJPEGImage&) = delete;
    TPDFJPEGImage& operator=(const TPDFJPEGImage&) = delete;

    // Converts CMYK through the caller's manager (borrowed, must outlive the image); null changes nothing.
    void SetColorManager(TPDFColorManager* Manager);
    // Takes CMYK samples as stored (C = sample / 255) instead of inverted (C = 1 - sample / 255), decoding
    // again if needed; a second call does nothing.
    void UseStoredCMYK();
    // Decodes if needed and writes the picture as a BMP file at the stream's position.
    void SaveAsBitmap(TStream& Stream);

    // Loading replaces the data by the bytes from the stream's position to its end (or Bytes), and reads
    // the header: Width, Height, GrayFile and MultiScan are known at once. Raises EJPEGError when libjpeg
    // refuses the header; the image is then empty. Zero bytes give an empty image.
    void LoadFromStream(TStream& Stream);
    void LoadFromBytes(std::string Bytes);
    // Writes the JPEG bytes, compressing the bitmap first when the image holds only a bitmap.
    void SaveToStream(TStream& Stream);
    // A 32-bit size, then that many bytes as a JPEG file; WriteData writes the same form (size 0 when
    // there are no bytes).
    void ReadData(TStream& Stream);
    void WriteData(TStream& Stream);

    // Shares Source's data and copies its decoded bitmap when it has one.
    void Assign(const TPDFJPEGImage& Source);
    // A new picture to be compressed on demand.
    void Assign(const TBitmap& Source);
    void AssignBitmap(const TBitmap& Source) { Assign(Source); }
    // Dest becomes a copy of the decoded bitmap (decoding if needed).
    void AssignTo(TBitmap& Dest);
    // True when both hold the same JPEG bytes, or share one TJPEGData without bytes.
    bool Equals(const TPDFJPEGImage& Other);

    // The decoded picture: 24-bit blue-green-red rows, 8-bit grey samples with a ramp of all 256 levels
    // (greyscale files), 8-bit with a quantized palette (8-bit colour output), or CMYK samples with KeepCMYK. Decodes on first use; raises EJPEGError when libjpeg refuses
    // the data.
    const TBitmap& Bitmap();
    bool Decoded() const { return FBitmap != nullptr; }
    bool GetEmpty() const;
    // The decoded bitmap's size once decoded, else the header's.
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    void SetWidth(int32_t) {}
    void SetHeight(int32_t) {}

    const TJPEGData& Data() const { return *FImage; }
    // What libjpeg warned about while decoding (corrupt or cut data, which still gives a picture), first
    // ones only, and how many there were.
    const std::vector<std::string>& Warnings() const { return FWarnings; }
    int32_t WarningCount() const { return FWarningCount; }

    // Settings, read when decoding or compressing.
    bool BlockSmoothing = kJPEGDefaults.Smoothing;
    bool GrayOutput = kJPEGDefaults.GrayScale;
    TJPEGPixelFormat OutputDepth = kJPEGDefaults.PixelFormat;
    int32_t Quality = kJPEGDefaults.CompressionQuality;  // 1..100
    uint16_t DensityDPI = kJPEGDefaults.DensityDPI;
    TJPEGPerformance SpeedMode = kJPEGDefaults.Performance;
    int32_t ScaleShift = kJPEGDefaults.ScaleShift;  // 0 full size, 1 half, 2 quarter, 3 eighth
    // CMYK files give their samples unconverted, as stored, for a caller that converts them itself
    // (through the image's colour profile): a 32-bit picture whose pixels hold K, Y, M, C in bytes 0 to 3,
    // C in the high byte as in JPEG 2000 CMYK pictures. Set before decoding.
    bool KeepCMYK = false;
    TJPEGLimits Limits;
    TJPEGProgressEvent OnProgress;

    bool MultiScan() const { return FMultiScan; }
    bool StoredCMYK() const { return FStoredCMYK; }
    bool PaletteModified() const { return FPaletteModified; }

    // The colour of one pixel's C, M, Y, K samples: inverted or as stored, through the colour manager.
    TColor ConvertCMYKPixel(uint8_t C, uint8_t M, uint8_t Y, uint8_t K) const;

private:
    void NewData();
    void ReadHeader();
    void Decode();
    void Compress();
    // Converts a 32-bit bitmap of C, M, Y, K samples into a 24-bit one.
    void ConvertCMYK(const TBitmap& Samples, TBitmap& Result) const;

    std::shared_ptr<TJPEGData> FImage;
    std::unique_ptr<TBitmap> FBitmap;
    bool FMultiScan = kJPEGDefaults.ProgressiveDisplay;
    bool FStoredCMYK = false;
    std::unique_ptr<TPDFSimpleColorManager> FOwnManager;
    TPDFColorManager* FColorManager = nullptr;
    bool FPaletteModified = false;
    std::vector<std::string> FWarnings;
    int32_t FWarningCount = 0;
};

// The first FF byte at or after a 0-based position of the data, npos when there is none.
using TFindMarkerByte = std::function<size_t(size_t From)>;

// Where JPEG data that begins with its FF D8 marker ends for a use of the whole picture, as decoders read
// it: once the one scan of a sequential Huffman-coded image has given every block (Complete, with the
// bytes the decoder has loaded ahead of its bits, or its end-of-image marker straight after them), or at
// its end-of-image marker (Marked). Other frames (progressive, arithmetic-coded, of a height given later,
// or of one scan a component) are walked by their markers to the end-of-image marker, and without one to
// the end of the data (Marked: decoders that take in every scan first read that far). Broken after a second
// start-of-image marker or a second frame, where decoders fail; RanOut when the data ends before a
// sequential image's blocks. FindFF, when given, finds the marker bytes (a caller that walks many JPEG
// streams of one text keeps what it has searched); else they are searched for here.
TCodedEnd JPEGCodedEnd(std::string_view Data, const TFindMarkerByte& FindFF = nullptr);

}  // namespace brinvale
