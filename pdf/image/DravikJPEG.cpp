#include "pdf/image/DravikJPEG.h"

// jpeglib.h wants size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "pdf/core/DravikMath.h"
#include "pdf/render/DravikColorManagement.h"

namespace brinvale {
namespace {

// libjpeg may warn once per block of a damaged file; the image keeps the first texts and a count.
constexpr size_t kMaxWarningTexts = 20;
constexpr auto kProgressInterval = std::chrono::milliseconds(500);
// Quantized colour output (8-bit screens) leaves the rest of a 256-entry palette to the system. Greyscale
// output is never quantized: it keeps all 256 levels.
constexpr int kQuantizedColors = 236;

// libjpeg's error manager with a way back out of the library: error_exit must not return into libjpeg,
// so it jumps to the setjmp of the one routine that drives the library.
struct TErrorManager {
    jpeg_error_mgr Public;  // first, so libjpeg's pointer is ours
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    bool Aborted;
    int32_t Warnings;
    std::vector<std::string>* WarningTexts;
};

struct TProgressManager {
    jpeg_progress_mgr Public;  // first, as above
    TErrorManager* Error;
    int32_t MaxScans;
    uint64_t MaxScanBlocks;
    uint64_t ScanBlocks;  // of the scans begun so far
    int LastScan;         // the scan last counted
    const TJPEGProgressEvent* Event;
    bool Started;
    std::chrono::steady_clock::time_point Last;
    int32_t LastPercent;
    int32_t RowsReported;
};

void ErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<TErrorManager*>(info->err);
    (*info->err->format_message)(info, error->Message);
    std::longjmp(error->Jump, 1);
}

void EmitMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace output
    auto* error = reinterpret_cast<TErrorManager*>(info->err);
    ++info->err->num_warnings;
    ++error->Warnings;
    if (error->WarningTexts != nullptr && error->WarningTexts->size() < kMaxWarningTexts) {
        char text[JMSG_LENGTH_MAX];
        (*info->err->format_message)(info, text);
        try {
            error->WarningTexts->emplace_back(text);
        } catch (...) {
            // A lost warning text is no reason to stop decoding.
        }
    }
}

void OutputNothing(j_common_ptr) {}

// The owner's progress event; false when it asks to stop. Never throws into libjpeg.
bool ReportProgress(TProgressManager& progress, j_common_ptr info) noexcept {
    try {
        const auto now = std::chrono::steady_clock::now();
        if (!progress.Started) {
            progress.Started = true;
            progress.Last = now;
            return true;
        }
        if (now - progress.Last < kProgressInterval) return true;
        progress.Last = now;
        const jpeg_progress_mgr& p = progress.Public;
        const double done = (p.pass_limit > 0 ? static_cast<double>(p.pass_counter) / p.pass_limit : 0) +
                            p.completed_passes;
        const auto percent =
            static_cast<int32_t>(RoundHalfEven(p.total_passes > 0 ? done * 100 / p.total_passes : 0));
        if (percent == progress.LastPercent) return true;
        progress.LastPercent = percent;
        int32_t first = 0, count = 0;
        if (info->is_decompressor) {
            const auto scanline = static_cast<int32_t>(reinterpret_cast<j_decompress_ptr>(info)->output_scanline);
            first = progress.RowsReported;
            count = scanline - first;
            progress.RowsReported = scanline;
        }
        return (*progress.Event)(TJPEGProgressStage::psRunning, percent, first, count);
    } catch (...) {
        return false;
    }
}

void ProgressMonitor(j_common_ptr info) {
    auto* progress = reinterpret_cast<TProgressManager*>(info->progress);
    if (info->is_decompressor) {
        const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
        if (decompress->input_scan_number > progress->MaxScans) {
            std::snprintf(progress->Error->Message, sizeof progress->Error->Message, "more than %d scans",
                          static_cast<int>(progress->MaxScans));
            std::longjmp(progress->Error->Jump, 1);
        }
        // libjpeg calls this at least once an input row of every scan, so each scan is counted before
        // its blocks are decoded.
        if (decompress->input_scan_number != progress->LastScan) {
            progress->LastScan = decompress->input_scan_number;
            for (int i = 0; i < decompress->comps_in_scan; ++i)
                progress->ScanBlocks += uint64_t{decompress->cur_comp_info[i]->width_in_blocks} *
                                        decompress->cur_comp_info[i]->height_in_blocks;
            if (progress->ScanBlocks > progress->MaxScanBlocks) {
                std::snprintf(progress->Error->Message, sizeof progress->Error->Message,
                              "the scans decode more than %llu blocks",
                              static_cast<unsigned long long>(progress->MaxScanBlocks));
                std::longjmp(progress->Error->Jump, 1);
            }
        }
    }
    if (progress->Event == nullptr || !*progress->Event) return;
    if (!ReportProgress(*progress, info)) {
        progress->Error->Aborted = true;
        std::longjmp(progress->Error->Jump, 1);
    }
}

void InitManagers(TErrorManager& error, TProgressManager& progress, const TJPEGLimits& limits,
                  const TJPEGProgressEvent* event, std::vector<std::string>* warnings) {
    jpeg_std_error(&error.Public);
    error.Public.error_exit = ErrorExit;
    error.Public.emit_message = EmitMessage;
    error.Public.output_message = OutputNothing;
    error.Message[0] = '\0';
    error.Aborted = false;
    error.Warnings = 0;
    error.WarningTexts = warnings;
    progress.Public.progress_monitor = ProgressMonitor;
    progress.Error = &error;
    progress.MaxScans = limits.MaxScans;
    progress.MaxScanBlocks = limits.MaxScanBlocks;
    progress.ScanBlocks = 0;
    progress.LastScan = 0;
    progress.Event = event;
    progress.Started = false;
    progress.LastPercent = -1;
    progress.RowsReported = 0;
}

// What to do at each step of a decompression; never throws (libjpeg's frames lie below).
class TDecompressSteps {
public:
    virtual ~TDecompressSteps() = default;
    // After the header; false refuses the file (Failure says why).
    virtual bool AfterHeader(j_decompress_ptr info) noexcept = 0;
    // After jpeg_start_decompress; false stops.
    virtual bool Prepare(j_decompress_ptr) noexcept { return true; }
    // The memory of output row y.
    virtual JSAMPROW Row(JDIMENSION) noexcept { return nullptr; }
    std::string Failure;
};

// Value-initialized, so that destroying after an early jump sees no garbage.
struct TDecompressJob {
    jpeg_decompress_struct Info;
    TErrorManager Error;
    TProgressManager Progress;
    bool RowsDone = false;  // every row of the picture was read
};

struct TCompressJob {
    jpeg_compress_struct Info;
    TErrorManager Error;
    TProgressManager Progress;
    unsigned char* Buffer;  // libjpeg's output, malloc'd by it
    unsigned long Size;
};

enum class TRunResult { Done, Failed, Aborted };

// The only routine that calls setjmp for decompression. Nothing in it has a destructor, and every value
// it reads after a jump lives in the job, outside its frame.
TRunResult RunDecompress(TDecompressJob* const job, const std::string* const bytes, TDecompressSteps* const steps,
                         const bool decode, const long maxMemory) {
    j_decompress_ptr const info = &job->Info;
    info->err = &job->Error.Public;
    if (setjmp(job->Error.Jump) != 0) {
        jpeg_destroy_decompress(info);
        // What follows a whole picture (bytes after its last scan, another picture) does not spoil it.
        if (job->RowsDone && !job->Error.Aborted) return TRunResult::Done;
        return job->Error.Aborted ? TRunResult::Aborted : TRunResult::Failed;
    }
    jpeg_create_decompress(info);
    info->progress = &job->Progress.Public;
    info->mem->max_memory_to_use = maxMemory;
    jpeg_save_markers(info, JPEG_APP0 + 14, 256);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    jpeg_read_header(info, TRUE);
    if (!steps->AfterHeader(info)) {
        jpeg_destroy_decompress(info);
        return TRunResult::Failed;
    }
    if (decode) {
        jpeg_start_decompress(info);
        if (!steps->Prepare(info)) {
            jpeg_destroy_decompress(info);
            return TRunResult::Failed;
        }
        while (info->output_scanline < info->output_height) {
            JSAMPROW row = steps->Row(info->output_scanline);
            if (jpeg_read_scanlines(info, &row, 1) != 1) break;
        }
        job->RowsDone = info->output_scanline >= info->output_height;
        jpeg_finish_decompress(info);
    }
    jpeg_destroy_decompress(info);
    return TRunResult::Done;
}

struct TCompressSettings {
    const TBitmap* Source;  // 24 bits a pixel
    int32_t Quality;
    uint16_t DensityDPI;
    bool Gray;
};

// The same for compression.
TRunResult RunCompress(TCompressJob* const job, const TCompressSettings* const settings) {
    j_compress_ptr const info = &job->Info;
    info->err = &job->Error.Public;
    if (setjmp(job->Error.Jump) != 0) {
        jpeg_destroy_compress(info);
        return job->Error.Aborted ? TRunResult::Aborted : TRunResult::Failed;
    }
    jpeg_create_compress(info);
    info->progress = &job->Progress.Public;
    jpeg_mem_dest(info, &job->Buffer, &job->Size);
    const TBitmap* const source = settings->Source;
    if (source->Width() > 0 && source->Height() > 0) {
        info->image_width = static_cast<JDIMENSION>(source->Width());
        info->image_height = static_cast<JDIMENSION>(source->Height());
        info->input_components = 3;
        info->in_color_space = JCS_EXT_BGR;  // the bitmap's own byte order
        jpeg_set_defaults(info);
        info->density_unit = 1;
        info->X_density = settings->DensityDPI;
        info->Y_density = settings->DensityDPI;
        jpeg_set_quality(info, settings->Quality, TRUE);
        if (settings->Gray) jpeg_set_colorspace(info, JCS_GRAYSCALE);
        jpeg_start_compress(info, TRUE);
        while (info->next_scanline < info->image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(source->Bits() +
                                                static_cast<size_t>(info->next_scanline) * source->BytesPerScanLine());
            jpeg_write_scanlines(info, &row, 1);
        }
        jpeg_finish_compress(info);
    }
    jpeg_destroy_compress(info);
    return TRunResult::Done;
}

// Reads the header fields a load records.
class THeaderSteps : public TDecompressSteps {
public:
    bool AfterHeader(j_decompress_ptr info) noexcept override {
        Width = static_cast<int32_t>(info->image_width);
        Height = static_cast<int32_t>(info->image_height);
        GrayFile = info->jpeg_color_space == JCS_GRAYSCALE;
        Components = info->num_components;
        MultiScan = jpeg_has_multiple_scans(info) != 0;
        return true;
    }
    int32_t Width = 0, Height = 0, Components = 0;
    bool GrayFile = false, MultiScan = false;
};

// Decodes into a bitmap with the image's settings.
struct TJPEGDecodeSink : TDecompressSteps {
    explicit TJPEGDecodeSink(const TPDFJPEGImage& image) : Image(image) {}

    bool AfterHeader(j_decompress_ptr info) noexcept override {
        if (uint64_t{info->image_width} * info->image_height > Image.Limits.MaxPixels) {
            Failure = "the picture of " + std::to_string(info->image_width) + " x " +
                      std::to_string(info->image_height) + " pixels is too large";
            return false;
        }
        info->scale_num = 1;
        info->scale_denom = 1u << std::clamp(Image.ScaleShift, 0, 3);
        info->do_block_smoothing = Image.BlockSmoothing ? TRUE : FALSE;
        // libjpeg cannot turn four components into grey: CMYK files keep their colours.
        const bool fourComponents = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
        if (Image.GrayOutput && !fourComponents) info->out_color_space = JCS_GRAYSCALE;
        if (Image.OutputDepth == TJPEGPixelFormat::jf8Bit && info->out_color_space != JCS_GRAYSCALE) {
            info->quantize_colors = TRUE;
            info->desired_number_of_colors = kQuantizedColors;
        }
        if (Image.SpeedMode == TJPEGPerformance::jpBestSpeed) {
            info->dct_method = JDCT_IFAST;
            info->two_pass_quantize = FALSE;
            info->dither_mode = JDITHER_ORDERED;
        }
        // The platform bitmap keeps blue, green, red: libjpeg-turbo writes that order itself.
        if (info->out_color_space == JCS_RGB) info->out_color_space = JCS_EXT_BGR;
        return true;
    }

    bool Prepare(j_decompress_ptr info) noexcept override {
        Quantized = info->quantize_colors != 0;
        const bool gray = !Quantized && info->out_color_space == JCS_GRAYSCALE;
        CMYK = !Quantized && info->out_color_space == JCS_CMYK;
        const TPixelFormat format =
            Quantized || gray ? TPixelFormat::pf8bit : (CMYK ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
        // The rows libjpeg writes must be exactly the bitmap's: a file with two or five components, which
        // libjpeg passes through unconverted, is refused.
        if (info->output_components * 8 != TBitmap::BitsPerPixel(format)) {
            Failure = "unsupported number of components (" + std::to_string(info->num_components) + ")";
            return false;
        }
        try {
            Bitmap = std::make_unique<TBitmap>(static_cast<int32_t>(info->output_width),
                                               static_cast<int32_t>(info->output_height), format);
            if (Quantized) Bitmap->SetPalette(Palette(info));
            if (gray) Bitmap->SetPalette(GrayRamp());
        } catch (const std::exception& e) {
            Failure = e.what();
            return false;
        }
        return true;
    }

    JSAMPROW Row(JDIMENSION y) noexcept override {
        return Bitmap->Bits() + static_cast<size_t>(y) * Bitmap->BytesPerScanLine();
    }

    // Grey samples as they are, inverted in stored-CMYK mode as a quantized grey map would be.
    std::vector<TPaletteEntry> GrayRamp() const {
        std::vector<TPaletteEntry> palette(256);
        for (size_t i = 0; i < palette.size(); ++i) {
            const auto v = static_cast<uint8_t>(Image.StoredCMYK() ? 255 - i : i);
            palette[i] = {v, v, v};
        }
        return palette;
    }

    std::vector<TPaletteEntry> Palette(j_decompress_ptr info) const {
        std::vector<TPaletteEntry> palette(static_cast<size_t>(std::max(info->actual_number_of_colors, 0)));
        JSAMPARRAY map = info->colormap;
        for (size_t i = 0; i < palette.size(); ++i) {
            TPaletteEntry& entry = palette[i];
            if (info->out_color_components == 1) {
                const uint8_t v = Image.StoredCMYK() ? static_cast<uint8_t>(255 - map[0][i]) : map[0][i];
                entry = {v, v, v};
            } else if (info->out_color_components == 3) {
                entry = {map[2][i], map[1][i], map[0][i]};  // the map follows the blue, green, red output
            } else if (info->out_color_components == 4) {
                // A CMYK file quantized for an 8-bit display: each palette colour goes through the colour
                // manager as a pixel of the 32-bit path would.
                const TColor color = Image.ConvertCMYKPixel(map[0][i], map[1][i], map[2][i], map[3][i]);
                entry = {ColorRed(color), ColorGreen(color), ColorBlue(color)};
            }
        }
        return palette;
    }

    const TPDFJPEGImage& Image;
    std::unique_ptr<TBitmap> Bitmap;
    bool Quantized = false;
    bool CMYK = false;
};

}  // namespace

TPDFJPEGImage::TPDFJPEGImage()
    : FImage(std::make_shared<TJPEGData>()),
      FOwnManager(std::make_unique<TPDFSimpleColorManager>()),
      FColorManager(FOwnManager.get()) {}

TPDFJPEGImage::~TPDFJPEGImage() = default;

void TPDFJPEGImage::SetColorManager(TPDFColorManager* Manager) {
    if (Manager == nullptr || Manager == FColorManager) return;
    FColorManager = Manager;
    FOwnManager.reset();
}

void TPDFJPEGImage::UseStoredCMYK() {
    if (FStoredCMYK) return;
    FBitmap.reset();
    FStoredCMYK = true;
    Decode();
}

void TPDFJPEGImage::SaveAsBitmap(TStream& Stream) { Bitmap().SaveToStream(Stream); }

void TPDFJPEGImage::NewData() {
    FImage = std::make_shared<TJPEGData>();
    FBitmap.reset();
    FWarnings.clear();
    FWarningCount = 0;
    FMultiScan = false;
}

void TPDFJPEGImage::LoadFromBytes(std::string Bytes) {
    NewData();
    FImage->HasBytes = true;
    FImage->Bytes = std::move(Bytes);
    if (!FImage->Bytes.empty()) {
        try {
            ReadHeader();
        } catch (...) {
            NewData();
            throw;
        }
    }
    FPaletteModified = true;
}

void TPDFJPEGImage::LoadFromStream(TStream& Stream) {
    const int64_t count = Stream.GetSize() - Stream.GetPosition();
    std::string bytes;
    if (count > 0) {
        bytes.resize(static_cast<size_t>(count));
        for (int64_t done = 0; done < count;) {
            const int32_t n = Stream.Read(bytes.data() + done, static_cast<int32_t>(std::min<int64_t>(count - done, 1 << 30)));
            if (n <= 0) {
                bytes.resize(static_cast<size_t>(done));
                break;
            }
            done += n;
        }
    }
    LoadFromBytes(std::move(bytes));
}

void TPDFJPEGImage::ReadData(TStream& Stream) {
    int32_t size = 0;
    Stream.ReadBuffer(&size, 4);
    // The size comes from the stream: it must lie within what the stream holds before anything is allocated.
    if (size < 0 || size > Stream.GetSize() - Stream.GetPosition()) throw EReadError("Stream read error");
    std::string bytes(static_cast<size_t>(size), '\0');
    Stream.ReadBuffer(bytes.data(), size);
    LoadFromBytes(std::move(bytes));
}

void TPDFJPEGImage::WriteData(TStream& Stream) {
    const auto size = static_cast<int32_t>(FImage->HasBytes ? FImage->Bytes.size() : 0);
    Stream.WriteBuffer(&size, 4);
    if (size > 0) Stream.WriteString(FImage->Bytes);
}

void TPDFJPEGImage::SaveToStream(TStream& Stream) {
    if (!FImage->HasBytes) Compress();
    Stream.WriteString(FImage->Bytes);
}

void TPDFJPEGImage::Assign(const TPDFJPEGImage& Source) {
    if (&Source == this) return;
    FImage = Source.FImage;
    FBitmap = Source.FBitmap ? std::make_unique<TBitmap>(*Source.FBitmap) : nullptr;
    FMultiScan = Source.FMultiScan;
    FWarnings = Source.FWarnings;
    FWarningCount = Source.FWarningCount;
}

void TPDFJPEGImage::Assign(const TBitmap& Source) {
    auto copy = std::make_unique<TBitmap>(Source);
    NewData();
    FImage->Width = copy->Width();
    FImage->Height = copy->Height();
    FBitmap = std::move(copy);
}

void TPDFJPEGImage::AssignTo(TBitmap& Dest) { Dest = Bitmap(); }

bool TPDFJPEGImage::Equals(const TPDFJPEGImage& Other) {
    if (&Other == this) return true;
    if (FImage->HasBytes && Other.FImage->HasBytes) return FImage->Bytes == Other.FImage->Bytes;
    return FImage == Other.FImage;
}

const TBitmap& TPDFJPEGImage::Bitmap() {
    if (!FBitmap) Decode();
    return *FBitmap;
}

bool TPDFJPEGImage::GetEmpty() const { return FImage->Bytes.empty() && (!FBitmap || FBitmap->Empty()); }

int32_t TPDFJPEGImage::GetWidth() const { return FBitmap ? FBitmap->Width() : FImage->Width; }

int32_t TPDFJPEGImage::GetHeight() const { return FBitmap ? FBitmap->Height() : FImage->Height; }

void TPDFJPEGImage::ReadHeader() {
    auto job = std::make_unique<TDecompressJob>();
    InitManagers(job->Error, job->Progress, Limits, nullptr, nullptr);
    THeaderSteps steps;
    if (RunDecompress(job.get(), &FImage->Bytes, &steps, false, Limits.MaxMemory) != TRunResult::Done)
        throw EJPEGError(std::string("JPEG error: ") + job->Error.Message);
    FImage->Width = steps.Width;
    FImage->Height = steps.Height;
    FImage->GrayFile = steps.GrayFile;
    FImage->Components = steps.Components;
    FMultiScan = steps.MultiScan;
}

void TPDFJPEGImage::Decode() {
    FWarnings.clear();
    FWarningCount = 0;
    if (FImage->Bytes.empty()) {
        FBitmap = std::make_unique<TBitmap>();
        return;
    }
    const auto notify = [this](TJPEGProgressStage stage, int32_t percent) {
        if (OnProgress) OnProgress(stage, percent, 0, 0);
    };
    notify(TJPEGProgressStage::psStarting, 0);
    auto job = std::make_unique<TDecompressJob>();
    InitManagers(job->Error, job->Progress, Limits, &OnProgress, &FWarnings);
    TJPEGDecodeSink sink(*this);
    const TRunResult result = RunDecompress(job.get(), &FImage->Bytes, &sink, true, Limits.MaxMemory);
    FWarningCount = job->Error.Warnings;
    // An error after the last row is said, and the picture kept.
    if (result == TRunResult::Done && job->Error.Message[0] != 0 && FWarnings.size() < kMaxWarningTexts) {
        FWarnings.emplace_back(job->Error.Message);
        ++FWarningCount;
    }
    if (result == TRunResult::Aborted) {
        // Stopped by the owner: what was decoded stays.
        FBitmap = sink.Bitmap ? std::move(sink.Bitmap) : std::make_unique<TBitmap>();
        return;
    }
    if (result == TRunResult::Failed) {
        notify(TJPEGProgressStage::psEnding, 0);
        throw EJPEGError("JPEG error: " + (sink.Failure.empty() ? std::string(job->Error.Message) : sink.Failure));
    }
    if (sink.CMYK && KeepCMYK) {
        // libjpeg writes C, M, Y, K in bytes 0 to 3.
        TBitmap& samples = *sink.Bitmap;
        for (int32_t y = 0; y < samples.Height(); ++y) {
            uint8_t* p = samples.ScanLine(y);
            for (int32_t x = 0; x < samples.Width(); ++x, p += 4) {
                std::swap(p[0], p[3]);
                std::swap(p[1], p[2]);
            }
        }
    } else if (sink.CMYK) {
        auto rgb = std::make_unique<TBitmap>(sink.Bitmap->Width(), sink.Bitmap->Height(), TPixelFormat::pf24bit);
        ConvertCMYK(*sink.Bitmap, *rgb);
        sink.Bitmap = std::move(rgb);
    }
    if (sink.Quantized) FPaletteModified = true;
    FBitmap = std::move(sink.Bitmap);
    notify(TJPEGProgressStage::psEnding, 100);
}

TColor TPDFJPEGImage::ConvertCMYKPixel(uint8_t C, uint8_t M, uint8_t Y, uint8_t K) const {
    const auto component = [this](uint8_t sample) { return FStoredCMYK ? sample / 255.0 : 1 - sample / 255.0; };
    return FColorManager->RGBToColor(FColorManager->CMYKToRGB({component(C), component(M), component(Y), component(K)}));
}

void TPDFJPEGImage::ConvertCMYK(const TBitmap& Samples, TBitmap& Result) const {
    // Neighbouring pixels repeat, and photos reuse colours: a small cache saves most conversions.
    constexpr size_t kCacheSize = 4096;
    std::vector<uint64_t> keys(kCacheSize, 0);  // the pixel's four bytes, plus bit 32 once filled
    std::vector<TColor> colors(kCacheSize, 0);
    const int32_t width = Samples.Width();
    for (int32_t y = 0; y < Samples.Height(); ++y) {
        const uint8_t* in = Samples.ScanLine(y);
        uint8_t* out = Result.ScanLine(y);
        for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
            uint32_t pixel;
            std::memcpy(&pixel, in, 4);
            const size_t slot = (pixel * 2654435761u) >> 20;
            const uint64_t key = uint64_t{pixel} | (uint64_t{1} << 32);
            if (keys[slot] != key) {
                keys[slot] = key;
                colors[slot] = ConvertCMYKPixel(in[0], in[1], in[2], in[3]);
            }
            const TColor color = colors[slot];
            out[0] = ColorBlue(color);
            out[1] = ColorGreen(color);
            out[2] = ColorRed(color);
        }
    }
}

void TPDFJPEGImage::Compress() {
    // A 24-bit copy in blue, green, red order, as libjpeg is told to read it.
    TBitmap source = FBitmap ? *FBitmap : TBitmap();
    if (source.PixelFormat() != TPixelFormat::pf24bit) source.SetPixelFormat(TPixelFormat::pf24bit);
    auto data = std::make_shared<TJPEGData>();
    data->Width = source.Width();
    data->Height = source.Height();
    data->GrayFile = GrayOutput;
    data->Components = GrayOutput ? 1 : 3;

    auto job = std::make_unique<TCompressJob>();
    InitManagers(job->Error, job->Progress, Limits, &OnProgress, nullptr);
    const TCompressSettings settings{&source, std::clamp(Quality, 1, 100), DensityDPI, GrayOutput};
    if (OnProgress) OnProgress(TJPEGProgressStage::psStarting, 0, 0, 0);
    const TRunResult result = RunCompress(job.get(), &settings);
    if (result == TRunResult::Done) {
        data->HasBytes = true;
        data->Bytes.assign(reinterpret_cast<const char*>(job->Buffer), job->Size);
    }
    std::free(job->Buffer);
    if (result == TRunResult::Failed) throw EJPEGError(std::string("JPEG error: ") + job->Error.Message);
    if (result == TRunResult::Aborted) {
        // Stopped by the owner: the partial bytes are dropped.
        FImage = std::make_shared<TJPEGData>();
        return;
    }
    FImage = std::move(data);
    if (OnProgress) OnProgress(TJPEGProgressStage::psEnding, 100, 0, 0);
}

}  // namespace brinvale
