/*
 * Decodes JPEG and TIFF bytes held in memory into 24-bit frames and encodes bitmaps as TIFF or
 * GIF, using libjpeg, libtiff and giflib. DecodeJPEGOrTIFF picks the decoder from the leading
 * signature bytes. Each decoder first checks the declared size with FitsBitmap against the bitmap
 * ceilings and the caller's pixel budget, then copies rows into the frame in blue, green, red byte
 * order. libtiff reads and writes through callback tables over an in-memory buffer, and libjpeg's
 * fatal errors long-jump back into DecodeJPEG. The encoders turn each source row into red, green,
 * blue bytes with RowRGB before packing it, and report failure by throwing EWriteError.
 */
#include "platform/PlatformImageCodecs.h"

#include <gif_lib.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/PlatformErrors.h"

extern "C" {
#include <jpeglib.h>
}

namespace brinvale {

namespace {

// ---- JPEG ----

struct TJpegError {
    // Base must stay the first member, because JpegFail casts the library's error pointer back to
    // the whole struct to reach Jump.
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
};

// Replaces libjpeg's default exit on a fatal error with a jump back to the setjmp in DecodeJPEG.
void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1); }
// Drops libjpeg's warning and trace messages instead of printing them.
void JpegSilence(j_common_ptr, int) {}

// Callers pass 4 bytes per pixel; a zero side, a side above MaxSide, a buffer above MaxBytes or a
// pixel count above the caller's MaxPixels all reject the image.
bool FitsBitmap(uint64_t width, uint64_t height, int bytesPerPixel, const TImageDecodeLimits& limits) {
    return width > 0 && height > 0 && width <= uint64_t(TBitmap::MaxSide) && height <= uint64_t(TBitmap::MaxSide) &&
           width * height * bytesPerPixel <= TBitmap::MaxBytes && int64_t(width * height) <= limits.MaxPixels;
}

bool DecodeJPEG(std::string_view data, std::vector<TDecodedFrame>& frames, const TImageDecodeLimits& limits) {
    jpeg_decompress_struct info{};
    TJpegError error{};
    info.err = jpeg_std_error(&error.Base);
    error.Base.error_exit = JpegFail;
    error.Base.emit_message = JpegSilence;
    // Everything that must be released after a long jump lives outside the jumped-over frame.
    TDecodedFrame frame;
    std::vector<uint8_t> row;
    // setjmp returns non-zero when JpegFail jumps back here after a fatal error; the decompressor
    // is then destroyed and the decode reports failure.
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
    // Errors such as a stream that is not a JPEG arrive through JpegFail, not through a return
    // value.
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // CMYK and YCCK sources are asked for as four-channel CMYK output and all others as
    // three-channel RGB, so output_components is 4 or 3.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    // The output size is only settled after jpeg_start_decompress, so the check comes after it;
    // the budget uses 4 bytes per pixel although frames are filled with 3.
    if (!FitsBitmap(info.output_width, info.output_height, 4, limits)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    frame.Pixels.SetSize(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height));
    // One scanline buffer of width × components bytes is reused for every row.
    row.resize(size_t{info.output_width} * info.output_components);
    // Density unit 1 means dots per inch; any other unit or a zero density leaves the frame's
    // default resolution.
    if (info.density_unit == 1 && info.X_density && info.Y_density) {
        frame.DpiX = info.X_density;
        frame.DpiY = info.Y_density;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const int32_t y = static_cast<int32_t>(info.output_scanline);
        // The row index is taken before this call because jpeg_read_scanlines advances
        // output_scanline.
        jpeg_read_scanlines(&info, rows, 1);
        uint8_t* out = frame.Pixels.ScanLine(y);
        for (uint32_t x = 0; x < info.output_width; ++x) {
            const uint8_t* p = row.data() + size_t{x} * info.output_components;
            if (cmyk) {
                // Adobe's CMYK JPEGs store inverted values: p is already 255 - ink.
                const int k = p[3];
                // Multiplying an inverted channel by the inverted black gives the RGB value: a
                // stored 255 with k 128 gives 255 * 128 / 255 = 128. Channels are written as blue,
                // green, red.
                out[x * 3] = static_cast<uint8_t>(p[2] * k / 255);
                out[x * 3 + 1] = static_cast<uint8_t>(p[1] * k / 255);
                out[x * 3 + 2] = static_cast<uint8_t>(p[0] * k / 255);
            } else {
                // Bitmap rows hold blue, green, red, so the RGB sample is stored reversed.
                out[x * 3] = p[2];
                out[x * 3 + 1] = p[1];
                out[x * 3 + 2] = p[0];
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // The frame is appended only after the whole image is decoded, so a failed decode adds nothing
    // to frames.
    frames.push_back(std::move(frame));
    return true;
}

// ---- TIFF ----

struct TMemoryFile {
    // Data is not owned; the viewed bytes must outlive the TIFF handle that reads them.
    std::string_view Data;
    uint64_t Position = 0;
};

tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<TMemoryFile*>(h);
    // At or past the end a read returns 0 bytes; otherwise it is cut to what remains, so 100 bytes
    // asked at offset 90 of 120 give 30.
    if (size <= 0 || f->Position >= f->Data.size()) return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(size), f->Data.size() - f->Position);
    std::memcpy(buf, f->Data.data() + f->Position, n);
    f->Position += n;
    return static_cast<tsize_t>(n);
}
// The decoding handle is opened for reading, so writes store nothing.
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<TMemoryFile*>(h);
    // Any whence other than SEEK_CUR or SEEK_END counts from the start; the position is not
    // limited to the data size, and reads past the end return 0.
    uint64_t base = whence == SEEK_CUR ? f->Position : (whence == SEEK_END ? f->Data.size() : 0);
    f->Position = base + off;
    return f->Position;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TMemoryFile*>(h)->Data.size(); }
// Returning 0 offers no mapping, so libtiff reads through TiffRead.
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}
// Discards libtiff's error and warning text.
void TiffQuiet(const char*, const char*, va_list) {}

// A TIFF file holds at most this many pages that are decoded; the fax wrapper writes one.
constexpr int kMaxTiffFrames = 64;

bool DecodeTIFF(std::string_view data, std::vector<TDecodedFrame>& frames, const TImageDecodeLimits& limits) {
    // These handlers are process-wide libtiff settings and are installed again on every decode.
    TIFFSetErrorHandler(TiffQuiet);
    TIFFSetWarningHandler(TiffQuiet);
    TMemoryFile file{data, 0};
    // Mode "rm" opens for reading and turns off memory-mapping.
    TIFF* tiff = TIFFClientOpen("memory", "rm", &file, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap);
    if (!tiff) return false;
    bool ok = true;
    do {
        uint32_t width = 0, height = 0;
        // A missing width or height tag leaves 0, which FitsBitmap rejects.
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        if (!FitsBitmap(width, height, 4, limits)) {
            ok = false;
            break;
        }
        // libtiff fills one packed 32-bit RGBA value per pixel, in top-left row order because of
        // the ORIENTATION_TOPLEFT argument.
        std::vector<uint32_t> raster(size_t{width} * height);
        if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
            ok = false;
            break;
        }
        TDecodedFrame frame;
        frame.Pixels.SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* out = frame.Pixels.ScanLine(static_cast<int32_t>(y));
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = raster[size_t{y} * width + x];
                out[x * 3] = static_cast<uint8_t>(TIFFGetB(p));
                out[x * 3 + 1] = static_cast<uint8_t>(TIFFGetG(p));
                out[x * 3 + 2] = static_cast<uint8_t>(TIFFGetR(p));
            }
        }
        float rx = 0, ry = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
        // Resolution is kept only when both tags are present and positive; centimetre units are
        // converted, so 118 per centimetre becomes 118 * 2.54 = 299.72 dpi.
        if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &rx) && TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &ry) && rx > 0 && ry > 0) {
            frame.DpiX = unit == RESUNIT_CENTIMETER ? rx * 2.54 : rx;
            frame.DpiY = unit == RESUNIT_CENTIMETER ? ry * 2.54 : ry;
        }
        frames.push_back(std::move(frame));
    } while (frames.size() < kMaxTiffFrames && TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return ok && !frames.empty();
}

}  // namespace

bool DecodeJPEGOrTIFF(std::string_view Data, std::vector<TDecodedFrame>& Frames, const TImageDecodeLimits& Limits) {
    try {
        // FF D8 opens a JPEG, and "II*\0" and "MM\0*" are the little- and big-endian TIFF headers;
        // any other start is not decoded.
        if (Data.size() >= 3 && uint8_t(Data[0]) == 0xFF && uint8_t(Data[1]) == 0xD8) return DecodeJPEG(Data, Frames, Limits);
        if (Data.size() >= 4 && (Data.substr(0, 4) == std::string_view("II*\0", 4) || Data.substr(0, 4) == std::string_view("MM\0*", 4)))
            return DecodeTIFF(Data, Frames, Limits);
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

// ---- encoding ----

namespace {

// One row of the bitmap as red, green, blue bytes, whatever its format.
void RowRGB(const TBitmap& bitmap, int32_t y, uint8_t* out) {
    const int32_t w = bitmap.Width();
    const TPixelFormat f = bitmap.PixelFormat();
    // 24- and 32-bit rows are read directly at 3 or 4 bytes per pixel from blue, green, red
    // storage; any fourth byte is skipped.
    if (f == TPixelFormat::pf24bit || f == TPixelFormat::pf32bit) {
        const int step = f == TPixelFormat::pf24bit ? 3 : 4;
        const uint8_t* in = bitmap.ScanLine(y);
        for (int32_t x = 0; x < w; ++x, in += step, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return;
    }
    // Lower depths go through GetPixel one pixel at a time, taking the lowest byte as red.
    for (int32_t x = 0; x < w; ++x, out += 3) {
        const uint32_t c = bitmap.GetPixel(x, y);
        out[0] = static_cast<uint8_t>(c);
        out[1] = static_cast<uint8_t>(c >> 8);
        out[2] = static_cast<uint8_t>(c >> 16);
    }
}

// A growing file in memory for libtiff to write into (it seeks back to patch the directory offsets).
struct TGrowingFile {
    std::string Data;
    uint64_t Position = 0;
};

// Serves libtiff's reads of bytes it has already written into the growing buffer.
tsize_t GrowRead(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<TGrowingFile*>(h);
    if (size <= 0 || f->Position >= f->Data.size()) return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(size), f->Data.size() - f->Position);
    std::memcpy(buf, f->Data.data() + f->Position, n);
    f->Position += n;
    return static_cast<tsize_t>(n);
}
tsize_t GrowWrite(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<TGrowingFile*>(h);
    // A negative size is an error; otherwise the buffer grows to cover the write, and a write
    // after a seek past the end leaves the gap filled with zero bytes.
    if (size < 0) return -1;
    const uint64_t end = f->Position + uint64_t(size);
    if (end > f->Data.size()) f->Data.resize(end);
    std::memcpy(f->Data.data() + f->Position, buf, static_cast<size_t>(size));
    f->Position = end;
    return size;
}
toff_t GrowSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<TGrowingFile*>(h);
    const uint64_t base = whence == SEEK_CUR ? f->Position : (whence == SEEK_END ? f->Data.size() : 0);
    // As in TiffSeek, SEEK_SET is the fallback and positions past the end are allowed; GrowWrite
    // fills any gap.
    f->Position = base + off;
    return f->Position;
}
toff_t GrowSize(thandle_t h) { return static_cast<TGrowingFile*>(h)->Data.size(); }

}  // namespace

std::string EncodeTIFF(const TBitmap& Bitmap, double Dpi) {
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    // An empty bitmap cannot be written; every libtiff failure below is also reported by throwing
    // EWriteError.
    if (w <= 0 || h <= 0) throw EWriteError("TIFF: the picture is empty");
    TIFFSetErrorHandler(TiffQuiet);
    TIFFSetWarningHandler(TiffQuiet);
    TGrowingFile file;
    TIFF* tiff = TIFFClientOpen("memory", "w", &file, GrowRead, GrowWrite, GrowSeek, TiffClose, GrowSize, TiffMap, TiffUnmap);
    if (!tiff) throw EWriteError("TIFF: libtiff cannot write");
    // Only 1-bit bitmaps become bilevel Group 4 pages; every other depth is written as 8-bit RGB
    // with LZW compression.
    const bool bilevel = Bitmap.PixelFormat() == TPixelFormat::pf1bit;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (bilevel) {
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        // MINISWHITE makes a 0 bit white and a 1 bit black, which is how rows are packed below.
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        // Group 4 codes the page as one strip.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
    } else {
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // A request of 0 lets libtiff pick its default strip height.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    }
    // Resolution tags are written only for a DPI above 0 and below 1e7; otherwise the file carries
    // none.
    if (Dpi > 0 && Dpi < 1e7) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(Dpi));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(Dpi));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    bool ok = true;
    // Bilevel rows pack 8 pixels per byte, rounded up, so a width of 10 needs (10 + 7) / 8 = 2
    // bytes; RGB rows need 3 bytes per pixel and take RowRGB's output directly.
    std::vector<uint8_t> row(bilevel ? (size_t(w) + 7) / 8 : size_t(w) * 3);
    std::vector<uint8_t> rgb(bilevel ? size_t(w) * 3 : 0);
    for (int32_t y = 0; y < h && ok; ++y) {
        if (bilevel) {
            // Bit 1 is black: each pixel by the darkness of its palette colour.
            RowRGB(Bitmap, y, rgb.data());
            std::fill(row.begin(), row.end(), uint8_t{0});
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = rgb.data() + size_t(x) * 3;
                // A pixel is black when its weighted brightness is below half: pure red gives 255
                // * 299 = 76245 < 128000 and turns black, while grey 128 gives exactly 128000 and
                // stays white. The leftmost pixel takes the byte's high bit, matching
                // FILLORDER_MSB2LSB.
                if (p[0] * 299 + p[1] * 587 + p[2] * 114 < 128 * 1000) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
            }
        } else {
            RowRGB(Bitmap, y, row.data());
        }
        // The first failed scanline ends the loop; the directory is then not written and the call
        // throws.
        ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tiff) == 1;
    // The handle is closed on both paths before any throw, while file is still alive.
    TIFFClose(tiff);
    if (!ok) throw EWriteError("TIFF: libtiff could not write the picture");
    return std::move(file.Data);
}

namespace {

int GifOut(GifFileType* gif, const GifByteType* data, int size) {
    // UserData is the string handed to EGifOpen, and each block giflib emits is appended to it.
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(size));
    return size;
}

}  // namespace

std::string EncodeGIF(const TBitmap& Bitmap) {
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    // GIF stores each side in 16 bits, so sides above 65535 are refused.
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535) throw EWriteError("GIF: a picture of this size cannot be written");
    const size_t n = size_t(w) * size_t(h);
    std::vector<GifByteType> indexes(n);
    GifColorType colours[256] = {};
    int count = 0;
    // The bitmap's own colours when they fit one table.
    {
        // Maps each packed 24-bit colour to its table index, so the exact path keeps colours in
        // the order they first appear.
        std::unordered_map<uint32_t, uint8_t> seen;
        std::vector<uint8_t> rgb(size_t(w) * 3);
        bool fits = true;
        for (int32_t y = 0; y < h && fits; ++y) {
            RowRGB(Bitmap, y, rgb.data());
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = rgb.data() + size_t(x) * 3;
                const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                auto it = seen.find(key);
                if (it == seen.end()) {
                    // A 257th distinct colour abandons the exact table, and count is reset to 0 so
                    // the quantising pass runs.
                    if (count == 256) {
                        fits = false;
                        break;
                    }
                    colours[count] = {p[0], p[1], p[2]};
                    it = seen.emplace(key, uint8_t(count++)).first;
                }
                indexes[size_t(y) * w + x] = it->second;
            }
        }
        if (!fits) count = 0;
    }
    if (count == 0) {
        // GifQuantizeBuffer takes separate red, green and blue planes of the whole picture and
        // rewrites indexes and colours; count goes in as the largest table size and holds the size
        // it used afterwards.
        std::vector<GifByteType> r(n), g(n), b(n);
        std::vector<uint8_t> rgb(size_t(w) * 3);
        for (int32_t y = 0; y < h; ++y) {
            RowRGB(Bitmap, y, rgb.data());
            for (int32_t x = 0; x < w; ++x) {
                const size_t at = size_t(y) * w + x;
                r[at] = rgb[size_t(x) * 3];
                g[at] = rgb[size_t(x) * 3 + 1];
                b[at] = rgb[size_t(x) * 3 + 2];
            }
        }
        count = 256;
        if (GifQuantizeBuffer(unsigned(w), unsigned(h), &count, r.data(), g.data(), b.data(), indexes.data(), colours) !=
            GIF_OK)
            throw EWriteError("GIF: the colours could not be reduced");
    }
    // A colour table holds a power of two entries, at least two.
    int bits = 1;
    while ((1 << bits) < count) ++bits;
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifOut, &error);
    if (!gif) throw EWriteError("GIF: giflib cannot write");
    // The table is rounded up to 1 << bits entries: 3 colours give bits 2 and 4 entries, and a
    // single colour still gives 2; entries past count stay zero from the colours initialiser.
    ColorMapObject* map = GifMakeMapObject(1 << bits, colours);
    // The map is the global colour table and the image descriptor has none of its own; bits also
    // serves as the colour resolution.
    bool ok = map && EGifPutScreenDesc(gif, w, h, bits, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int32_t y = 0; y < h && ok; ++y) ok = EGifPutLine(gif, indexes.data() + size_t(y) * w, w) == GIF_OK;
    GifFreeMapObject(map);
    // The file is closed even after a failed write, which releases the GifFileType before the
    // error is thrown.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    if (!ok) throw EWriteError("GIF: giflib could not write the picture");
    return out;
}

}  // namespace brinvale
