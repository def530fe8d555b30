#include "platform/PlatformImageCodecs.h"

#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

extern "C" {
#include <jpeglib.h>
}

namespace brinvale {

namespace {

// ---- JPEG ----

struct TJpegError {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
};

void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1); }
void JpegSilence(j_common_ptr, int) {}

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
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    if (!FitsBitmap(info.output_width, info.output_height, 4, limits)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    frame.Pixels.SetSize(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height));
    row.resize(size_t{info.output_width} * info.output_components);
    if (info.density_unit == 1 && info.X_density && info.Y_density) {
        frame.DpiX = info.X_density;
        frame.DpiY = info.Y_density;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const int32_t y = static_cast<int32_t>(info.output_scanline);
        jpeg_read_scanlines(&info, rows, 1);
        uint8_t* out = frame.Pixels.ScanLine(y);
        for (uint32_t x = 0; x < info.output_width; ++x) {
            const uint8_t* p = row.data() + size_t{x} * info.output_components;
            if (cmyk) {
                // Adobe's CMYK JPEGs store inverted values: p is already 255 - ink.
                const int k = p[3];
                out[x * 3] = static_cast<uint8_t>(p[2] * k / 255);
                out[x * 3 + 1] = static_cast<uint8_t>(p[1] * k / 255);
                out[x * 3 + 2] = static_cast<uint8_t>(p[0] * k / 255);
            } else {
                out[x * 3] = p[2];
                out[x * 3 + 1] = p[1];
                out[x * 3 + 2] = p[0];
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    frames.push_back(std::move(frame));
    return true;
}

// ---- TIFF ----

struct TMemoryFile {
    std::string_view Data;
    uint64_t Position = 0;
};

tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t size) {
    auto* f = static_cast<TMemoryFile*>(h);
    if (size <= 0 || f->Position >= f->Data.size()) return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(size), f->Data.size() - f->Position);
    std::memcpy(buf, f->Data.data() + f->Position, n);
    f->Position += n;
    return static_cast<tsize_t>(n);
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<TMemoryFile*>(h);
    uint64_t base = whence == SEEK_CUR ? f->Position : (whence == SEEK_END ? f->Data.size() : 0);
    f->Position = base + off;
    return f->Position;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TMemoryFile*>(h)->Data.size(); }
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}
void TiffQuiet(const char*, const char*, va_list) {}

// A TIFF file holds at most this many pages that are decoded; the fax wrapper writes one.
constexpr int kMaxTiffFrames = 64;

bool DecodeTIFF(std::string_view data, std::vector<TDecodedFrame>& frames, const TImageDecodeLimits& limits) {
    TIFFSetErrorHandler(TiffQuiet);
    TIFFSetWarningHandler(TiffQuiet);
    TMemoryFile file{data, 0};
    TIFF* tiff = TIFFClientOpen("memory", "rm", &file, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap);
    if (!tiff) return false;
    bool ok = true;
    do {
        uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        if (!FitsBitmap(width, height, 4, limits)) {
            ok = false;
            break;
        }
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
        if (Data.size() >= 3 && uint8_t(Data[0]) == 0xFF && uint8_t(Data[1]) == 0xD8) return DecodeJPEG(Data, Frames, Limits);
        if (Data.size() >= 4 && (Data.substr(0, 4) == std::string_view("II*\0", 4) || Data.substr(0, 4) == std::string_view("MM\0*", 4)))
            return DecodeTIFF(Data, Frames, Limits);
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

}  // namespace brinvale
