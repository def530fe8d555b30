#include "pdf/image/DravikJpeg2000Bitmap.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "pdf/core/DravikMath.h"

namespace brinvale {
namespace {

constexpr char kUnknownKind[] = "Unknown JPEG 2000 file type";
constexpr char kDecodingFailed[] = "JPEG 2000 image decoding failed";
constexpr char kCreateFailed[] = "Failed to create JPEG 2000 image struct for saving";
constexpr char kEncodingFailed[] = "JPEG 2000 image encoding failed";

constexpr unsigned char kJP2Signature[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
constexpr unsigned char kCodestreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};

// The codec stream asks for data in pieces of this size.
constexpr OPJ_SIZE_T kStreamChunk = 1 << 16;
constexpr uint32_t kMaxResolutions = 6;

constexpr uint32_t BoxType(const char (&name)[5]) {
    return uint32_t{static_cast<uint8_t>(name[0])} << 24 | uint32_t{static_cast<uint8_t>(name[1])} << 16 |
           uint32_t{static_cast<uint8_t>(name[2])} << 8 | static_cast<uint8_t>(name[3]);
}
constexpr uint32_t kHeaderBox = BoxType("jp2h");
constexpr uint32_t kColourBox = BoxType("colr");
constexpr uint32_t kChannelBox = BoxType("cdef");
constexpr uint32_t kCodestreamBox = BoxType("jp2c");

uint32_t Big16(std::string_view data, size_t at) {
    return uint32_t{static_cast<uint8_t>(data[at])} << 8 | static_cast<uint8_t>(data[at + 1]);
}
uint32_t Big32(std::string_view data, size_t at) { return Big16(data, at) << 16 | Big16(data, at + 2); }

// The header of the box at data[at]: its type, its whole length (to the end of the data for a length of 0)
// and the header's own size. False when the header itself is cut.
bool ReadBoxHeader(std::string_view data, size_t at, uint32_t& type, uint64_t& length, size_t& header) {
    if (data.size() - at < 8) return false;
    length = Big32(data, at);
    type = Big32(data, at + 4);
    header = 8;
    if (length == 1) {
        if (data.size() - at < 16) return false;
        length = uint64_t{Big32(data, at + 8)} << 32 | Big32(data, at + 12);
        header = 16;
    } else if (length == 0) {
        length = data.size() - at;  // the box runs to the end
    }
    return true;
}

// Calls visit(type, content) for each box of data in turn, until it returns false or a box is damaged.
template <typename Visit>
void ForEachBox(std::string_view data, Visit&& visit) {
    size_t at = 0, header = 0;
    uint32_t type = 0;
    uint64_t length = 0;
    while (ReadBoxHeader(data, at, type, length, header)) {
        if (length < header || length > data.size() - at) return;
        if (!visit(type, data.substr(at + header, static_cast<size_t>(length) - header))) return;
        at += static_cast<size_t>(length);
    }
}

// The codestream of a JP2 file: the content of its first jp2c box, to the end of the data also when the box
// claims more (OpenJPEG reads such a box all the same). Empty when the boxes before it are damaged.
std::string_view FindCodestream(std::string_view data) {
    size_t at = 0, header = 0;
    uint32_t type = 0;
    uint64_t length = 0;
    while (ReadBoxHeader(data, at, type, length, header)) {
        if (type == kCodestreamBox) return data.substr(at + header);
        if (length < header || length > data.size() - at) return {};
        at += static_cast<size_t>(length);
    }
    return {};
}

// What the main header's size segment (which must follow the start marker) announces.
struct TSizeSegment {
    uint64_t Tiles = 0;
    uint32_t Components = 0;
};

// False when the segment is cut, its tiles cover nothing or it has no components; OpenJPEG refuses such a
// header too. At most (2^32 - 1)^2 tiles: no overflow.
bool ReadSizeSegment(std::string_view codestream, TSizeSegment& size) {
    // SOC, SIZ, Lsiz, Rsiz, then Xsiz Ysiz XOsiz YOsiz XTsiz YTsiz XTOsiz YTOsiz (32 bits each), Csiz.
    if (codestream.size() < 42 || std::memcmp(codestream.data(), kCodestreamStart, 4) != 0) return false;
    const uint64_t width = Big32(codestream, 8), height = Big32(codestream, 12);
    const uint64_t tileWidth = Big32(codestream, 24), tileHeight = Big32(codestream, 28);
    const uint64_t tileX = Big32(codestream, 32), tileY = Big32(codestream, 36);
    if (tileWidth == 0 || tileHeight == 0 || width <= tileX || height <= tileY) return false;
    size.Tiles = (width - tileX + tileWidth - 1) / tileWidth * ((height - tileY + tileHeight - 1) / tileHeight);
    size.Components = Big16(codestream, 40);
    return size.Components > 0;
}

// ---- OpenJPEG's streams over memory ----

struct TInput {
    std::string_view Data;
    uint64_t Position = 0;
    uint64_t Consumed = 0;  // the furthest byte read
};

OPJ_SIZE_T ReadInput(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* in = static_cast<TInput*>(user);
    if (in->Position >= in->Data.size()) return static_cast<OPJ_SIZE_T>(-1);
    const uint64_t n = std::min<uint64_t>(count, in->Data.size() - in->Position);
    std::memcpy(buffer, in->Data.data() + in->Position, n);
    in->Position += n;
    in->Consumed = std::max(in->Consumed, in->Position);
    return static_cast<OPJ_SIZE_T>(n);
}

OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* user) {
    auto* in = static_cast<TInput*>(user);
    if (count < 0) {
        const uint64_t back = std::min<uint64_t>(static_cast<uint64_t>(-count), in->Position);
        in->Position -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    // At the end the codec must hear so, or it asks again for ever.
    if (in->Position >= in->Data.size()) return -1;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), in->Data.size() - in->Position);
    in->Position += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SeekInput(OPJ_OFF_T position, void* user) {
    auto* in = static_cast<TInput*>(user);
    if (position < 0 || static_cast<uint64_t>(position) > in->Data.size()) return OPJ_FALSE;
    in->Position = static_cast<uint64_t>(position);
    return OPJ_TRUE;
}

struct TOutput {
    std::string Bytes;
    uint64_t Position = 0;
};

OPJ_SIZE_T WriteOutput(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* out = static_cast<TOutput*>(user);
    if (out->Bytes.size() < out->Position + count) out->Bytes.resize(out->Position + count);
    std::memcpy(out->Bytes.data() + out->Position, buffer, count);
    out->Position += count;
    return count;
}

OPJ_OFF_T SkipOutput(OPJ_OFF_T count, void* user) {
    auto* out = static_cast<TOutput*>(user);
    if (count < 0 && static_cast<uint64_t>(-count) > out->Position) return -1;
    out->Position = static_cast<uint64_t>(static_cast<OPJ_OFF_T>(out->Position) + count);
    return count;
}

OPJ_BOOL SeekOutput(OPJ_OFF_T position, void* user) {
    if (position < 0) return OPJ_FALSE;
    static_cast<TOutput*>(user)->Position = static_cast<uint64_t>(position);
    return OPJ_TRUE;
}

// ---- Messages ----

struct TMessageSink {
    std::vector<std::string>* List;
    size_t Max;
};

void AddMessage(const char* kind, const char* text, void* user) {
    auto* sink = static_cast<TMessageSink*>(user);
    if (sink->List->size() >= sink->Max) return;
    std::string message = std::string(kind) + (text != nullptr ? text : "");
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    sink->List->push_back(std::move(message));
}
void OnError(const char* text, void* user) { AddMessage("error: ", text, user); }
void OnWarning(const char* text, void* user) { AddMessage("warning: ", text, user); }
void OnInfo(const char* text, void* user) { AddMessage("info: ", text, user); }

void InstallHandlers(opj_codec_t* codec, TMessageSink* sink) {
    opj_set_error_handler(codec, OnError, sink);
    opj_set_warning_handler(codec, OnWarning, sink);
    opj_set_info_handler(codec, OnInfo, sink);
}

struct TCodecFree {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TStreamFree {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TImageFree {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using TCodec = std::unique_ptr<opj_codec_t, TCodecFree>;
using TCodecStream = std::unique_ptr<opj_stream_t, TStreamFree>;
using TImage = std::unique_ptr<opj_image_t, TImageFree>;

// Decodes the buffer; null when the codec gives no image or the picture is over the limit.
TImage Decode(TInput& input, OPJ_CODEC_FORMAT format, const TJpeg2000Limits& limits, TMessageSink& sink) {
    // OpenJPEG allocates for every tile and component as it reads the main header: what the header
    // announces is checked first.
    TSizeSegment size;
    if (!ReadSizeSegment(format == OPJ_CODEC_JP2 ? FindCodestream(input.Data) : input.Data, size)) {
        AddMessage("error: ", "no readable image size segment", &sink);
        return nullptr;
    }
    if (size.Components > limits.MaxComponents || size.Tiles > limits.MaxTileComponents / size.Components) {
        const std::string text = "the codestream announces " + std::to_string(size.Tiles) +
                                 (size.Tiles == 1 ? " tile of " : " tiles of ") + std::to_string(size.Components) +
                                 " components, more than the limits of " +
                                 std::to_string(limits.MaxTileComponents) + " tiles x components and " +
                                 std::to_string(limits.MaxComponents) + " components";
        AddMessage("error: ", text.c_str(), &sink);
        return nullptr;
    }
    TCodec codec(opj_create_decompress(format));
    if (!codec) return nullptr;
    InstallHandlers(codec.get(), &sink);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    // Components stay in codestream order: the channel definition is applied below, by role, and a
    // palette box is left to the PDF colour space (as an Indexed image's lookup).
    parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
    if (!opj_setup_decoder(codec.get(), &parameters)) return nullptr;

    TCodecStream stream(opj_stream_create(kStreamChunk, OPJ_TRUE));
    if (!stream) return nullptr;
    opj_stream_set_user_data(stream.get(), &input, nullptr);
    opj_stream_set_user_data_length(stream.get(), input.Data.size());
    opj_stream_set_read_function(stream.get(), ReadInput);
    opj_stream_set_skip_function(stream.get(), SkipInput);
    opj_stream_set_seek_function(stream.get(), SeekInput);

    opj_image_t* header = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &header)) {
        opj_image_destroy(header);
        return nullptr;
    }
    TImage image(header);
    if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0) return nullptr;
    if (uint64_t{image->x1 - image->x0} * (image->y1 - image->y0) > limits.MaxPixels) {
        AddMessage("error: ", "the picture is larger than the limit", &sink);
        return nullptr;
    }
    if (!opj_decode(codec.get(), stream.get(), image.get())) return nullptr;
    // The end of the codestream is read for completeness; a missing one does not undo the picture.
    opj_end_decompress(codec.get(), stream.get());
    return image;
}

bool UsableComponent(const opj_image_comp_t& comp) {
    return comp.data != nullptr && comp.prec >= 1 && comp.prec <= 31 && comp.dx >= 1 && comp.dy >= 1;
}

// Puts one component's samples into byte Dest of every pixel, each sample covering dx x dy pixels. The
// samples are indexed by the component's own width and height, whatever the picture's size.
void PlaceComponent(const opj_image_comp_t& comp, TBitmap& bitmap, int32_t dest, int32_t bytesPerPixel) {
    const int64_t offset = comp.sgnd ? int64_t{1} << (comp.prec - 1) : 0;
    const int64_t maximum = (int64_t{1} << comp.prec) - 1;
    const auto toByte = [&](int32_t sample) {
        const int64_t v = sample + offset;
        return static_cast<uint8_t>(comp.prec == 8 ? v : v * 255 / maximum);
    };
    const uint64_t width = static_cast<uint64_t>(bitmap.Width());
    const uint64_t height = static_cast<uint64_t>(bitmap.Height());
    for (uint32_t i = 0; i < comp.h; ++i) {
        const uint64_t row = uint64_t{i} * comp.dy;
        if (row >= height) break;
        uint8_t* line = bitmap.ScanLine(static_cast<int32_t>(row));
        const OPJ_INT32* samples = comp.data + static_cast<size_t>(i) * comp.w;
        for (uint32_t j = 0; j < comp.w; ++j) {
            const uint64_t column = uint64_t{j} * comp.dx;
            if (column >= width) break;
            const uint8_t value = toByte(samples[j]);
            const uint64_t end = std::min<uint64_t>(column + comp.dx, width);
            for (uint64_t x = column; x < end; ++x) line[x * bytesPerPixel + dest] = value;
        }
        const uint64_t last = std::min<uint64_t>(row + comp.dy, height);
        for (uint64_t r = row + 1; r < last; ++r) {
            uint8_t* copy = bitmap.ScanLine(static_cast<int32_t>(r));
            for (uint64_t x = 0; x < width; ++x) copy[x * bytesPerPixel + dest] = line[x * bytesPerPixel + dest];
        }
    }
}

uint8_t ClampByte(double value) { return static_cast<uint8_t>(std::clamp<int64_t>(RoundHalfEven(value), 0, 255)); }

void ConvertSYCC(TBitmap& bitmap, int32_t bytesPerPixel) {
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint8_t* p = bitmap.ScanLine(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x, p += bytesPerPixel) {
            const double luma = p[2], cb = p[1] - 128.0, cr = p[0] - 128.0;
            p[2] = ClampByte(luma + 1.402 * cr);
            p[1] = ClampByte(luma - 0.34414 * cb - 0.71414 * cr);
            p[0] = ClampByte(luma + 1.772 * cb);
        }
    }
}

// Adds a channel definition box naming red, green and blue to the header box of a JP2 file that has none.
std::string AddColourChannelDefinition(std::string file) {
    std::string_view view(file);
    size_t headerAt = std::string::npos;
    bool hasDefinition = false;
    ForEachBox(view, [&](uint32_t type, std::string_view content) {
        if (type == kHeaderBox) {
            headerAt = static_cast<size_t>(content.data() - view.data()) - 8;
            ForEachBox(content, [&](uint32_t t, std::string_view) {
                hasDefinition |= t == kChannelBox;
                return true;
            });
            return false;
        }
        return true;
    });
    if (headerAt == std::string::npos || hasDefinition || Big32(view, headerAt) < 8) return file;
    const uint32_t headerLength = Big32(view, headerAt);
    const std::string box("\x00\x00\x00\x1C" "cdef" "\x00\x03"
                          "\x00\x00\x00\x00\x00\x01" "\x00\x01\x00\x00\x00\x02" "\x00\x02\x00\x00\x00\x03",
                          28);
    file.insert(headerAt + headerLength, box);
    const uint32_t grown = headerLength + 28;
    for (int i = 0; i < 4; ++i) file[headerAt + i] = static_cast<char>(grown >> (24 - 8 * i));
    return file;
}

}  // namespace

TJP2ColourBoxes ReadJP2ColourBoxes(std::string_view File) {
    TJP2ColourBoxes boxes;
    if (File.size() < sizeof kJP2Signature || std::memcmp(File.data(), kJP2Signature, sizeof kJP2Signature) != 0)
        return boxes;
    bool colourSeen = false;
    ForEachBox(File, [&](uint32_t type, std::string_view content) {
        if (type != kHeaderBox) return true;
        ForEachBox(content, [&](uint32_t t, std::string_view c) {
            if (t == kColourBox && !colourSeen) {
                // Readers take the first colour specification; method 1 names an enumerated space.
                colourSeen = true;
                if (c.size() >= 7 && c[0] == 1) boxes.EnumeratedColorSpace = Big32(c, 3);
                // Methods 2 and 3 carry an ICC profile after the precedence and approximation bytes.
                if (c.size() > 3 && (c[0] == 2 || c[0] == 3)) boxes.ICCProfile = std::string(c.substr(3));
            } else if (t == kChannelBox && !boxes.HasChannelDefinition && c.size() >= 2) {
                const uint32_t count = Big16(c, 0);
                if (c.size() >= 2 + 6 * size_t{count}) {
                    boxes.HasChannelDefinition = true;
                    for (uint32_t i = 0; i < count; ++i)
                        boxes.Channels.push_back({static_cast<uint16_t>(Big16(c, 2 + 6 * i)),
                                                  static_cast<uint16_t>(Big16(c, 4 + 6 * i)),
                                                  static_cast<uint16_t>(Big16(c, 6 + 6 * i))});
                }
            }
            return true;
        });
        return false;  // only the first header box counts
    });
    return boxes;
}

std::vector<uint8_t> JP2ChannelRoles(const TJP2ColourBoxes& Boxes, uint32_t Components) {
    std::vector<uint8_t> roles(Components, 0);
    if (!Boxes.HasChannelDefinition) return roles;
    for (uint32_t c = 0; c < Components; ++c) {
        const auto entry = std::find_if(Boxes.Channels.begin(), Boxes.Channels.end(),
                                        [c](const TJP2Channel& ch) { return ch.Cn == c; });
        if (entry == Boxes.Channels.end()) continue;
        if (entry->Typ == 1 && entry->Asoc == 0) {
            roles[c] = 7;
        } else if (entry->Typ == 0) {
            const uint32_t space = Boxes.EnumeratedColorSpace;
            if (space == 16 && entry->Asoc >= 1 && entry->Asoc <= 3) roles[c] = static_cast<uint8_t>(entry->Asoc);
            if (space == 17 && entry->Asoc == 1) roles[c] = 4;
            if (space == 18 && entry->Asoc >= 1 && entry->Asoc <= 3) roles[c] = static_cast<uint8_t>(3 + entry->Asoc);
        }
    }
    return roles;
}

int32_t JP2DestinationByte(uint8_t Role, uint32_t Index, uint32_t Count, bool SYCC) {
    switch (Role) {
        case 1: return 2;
        case 2:
        case 5: return 1;
        case 3:
        case 6: return 0;
        case 4: return SYCC ? 2 : 0;
        case 7: return 3;
        default: return static_cast<int32_t>(Count) - 1 - static_cast<int32_t>(Index);
    }
}

float TJpeg2000Bitmap::CompressionRate(int32_t Width, int32_t Height, int32_t Components, uint8_t Quality) {
    const float f = 100.0f / static_cast<float>((115 - Quality) * (115 - Quality));
    const auto n = static_cast<float>(int64_t{Width} * Height * Components);
    const float s = n * f + 550 + static_cast<float>((Components - 1) * 142);
    return 1 / (s / n);
}

void TJpeg2000Bitmap::LoadFromStream(TStream& Stream) {
    FMessages.clear();
    FICCProfile.clear();
    unsigned char head[8];
    const int32_t got = Stream.Read(head, sizeof head);
    if (got > 0) Stream.Seek(-got, TSeekOrigin::soCurrent);
    OPJ_CODEC_FORMAT format;
    if (got == 8 && std::memcmp(head, kJP2Signature, 8) == 0)
        format = OPJ_CODEC_JP2;
    else if (got == 8 && std::memcmp(head, kCodestreamStart, 4) == 0)
        format = OPJ_CODEC_J2K;
    else
        throw EJpeg2000Error(kUnknownKind);

    std::string buffer;
    const int64_t count = Stream.GetSize() - Stream.GetPosition();
    if (count > 0) {
        buffer.resize(static_cast<size_t>(count));
        for (int64_t done = 0; done < count;) {
            const int32_t n = Stream.Read(buffer.data() + done, static_cast<int32_t>(std::min<int64_t>(count - done, 1 << 30)));
            if (n <= 0) {
                buffer.resize(static_cast<size_t>(done));
                break;
            }
            done += n;
        }
    }
    TInput input{buffer, 0, 0};
    TMessageSink sink{&FMessages, Limits.MaxMessages};
    TImage image = Decode(input, format, Limits, sink);
    // The stream stands after what the codec read, whether or not it made a picture.
    Stream.Seek(static_cast<int64_t>(input.Consumed) - static_cast<int64_t>(buffer.size()), TSeekOrigin::soCurrent);
    if (!image) throw EJpeg2000Error(kDecodingFailed);

    const uint32_t count32 = image->numcomps;
    const bool direct = count32 == 3 || count32 == 4;
    const uint32_t used = direct ? count32 : 1;
    for (uint32_t k = 0; k < used; ++k)
        if (!UsableComponent(image->comps[k])) throw EJpeg2000Error(kDecodingFailed);
    const TPixelFormat pixelFormat =
        count32 == 3 ? TPixelFormat::pf24bit : (count32 == 4 ? TPixelFormat::pf32bit : TPixelFormat::pf8bit);
    const int32_t bytesPerPixel = TBitmap::BitsPerPixel(pixelFormat) / 8;
    TBitmap picture;
    try {
        // A new 8-bit bitmap carries the grey ramp of 256 entries.
        picture = TBitmap(static_cast<int32_t>(image->x1 - image->x0), static_cast<int32_t>(image->y1 - image->y0),
                          pixelFormat);
    } catch (const EOutOfResources&) {
        throw EJpeg2000Error(kDecodingFailed);
    }
    const TJP2ColourBoxes boxes = format == OPJ_CODEC_JP2 ? ReadJP2ColourBoxes(buffer) : TJP2ColourBoxes{};
    std::vector<uint8_t> roles = JP2ChannelRoles(boxes, count32);
    const bool sycc = boxes.EnumeratedColorSpace == 18;
    // Four components of an RGB file that names none of them are red, green, blue and the extra one:
    // the fourth byte is alpha, as AlphaDefined says.
    if (count32 == 4 && !FNoAlpha && boxes.EnumeratedColorSpace == 16 && !boxes.HasChannelDefinition)
        roles = {1, 2, 3, 7};
    for (uint32_t k = 0; k < used; ++k) {
        const int32_t dest = direct ? JP2DestinationByte(roles[k], k, count32, sycc) : 0;
        // Alpha named for a three-component picture has no fourth byte to go to: it is left out.
        if (dest < 0 || dest >= bytesPerPixel) continue;
        PlaceComponent(image->comps[k], picture, dest, bytesPerPixel);
    }
    if (sycc && direct) ConvertSYCC(picture, bytesPerPixel);

    static_cast<TBitmap&>(*this) = std::move(picture);
    FAlphaDefined = count32 == 4 && !FNoAlpha;
    FICCProfile = boxes.ICCProfile;
}

void TJpeg2000Bitmap::SaveToStream(TStream& Stream) const {
    FMessages.clear();
    TBitmap copy;
    const TBitmap* source = this;
    if (PixelFormat() != TPixelFormat::pf24bit && PixelFormat() != TPixelFormat::pf32bit) {
        copy = *this;
        copy.SetPixelFormat(TPixelFormat::pf24bit);
        source = &copy;
    }
    const uint32_t count = source->PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
    const int32_t width = source->Width(), height = source->Height();
    if (width <= 0 || height <= 0) throw EJpeg2000Error(kCreateFailed);

    opj_image_cmptparm_t parameters[4];
    std::memset(parameters, 0, sizeof parameters);
    for (uint32_t k = 0; k < count; ++k) {
        parameters[k].dx = parameters[k].dy = 1;
        parameters[k].w = static_cast<OPJ_UINT32>(width);
        parameters[k].h = static_cast<OPJ_UINT32>(height);
        parameters[k].prec = 8;
        parameters[k].sgnd = 0;
    }
    TImage image(opj_image_create(count, parameters, OPJ_CLRSPC_SRGB));
    if (!image) throw EJpeg2000Error(kCreateFailed);
    image->x0 = image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    if (count == 4) image->comps[3].alpha = 1;
    // Red, green, blue and alpha from the pixel's bytes 2, 1, 0 and 3.
    static constexpr int kSourceByte[4] = {2, 1, 0, 3};
    const int32_t bytesPerPixel = static_cast<int32_t>(count);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* line = source->ScanLine(y);
        for (uint32_t k = 0; k < count; ++k) {
            OPJ_INT32* out = image->comps[k].data + static_cast<size_t>(y) * width;
            for (int32_t x = 0; x < width; ++x) out[x] = line[x * bytesPerPixel + kSourceByte[k]];
        }
    }

    TCodec codec(opj_create_compress(OPJ_CODEC_JP2));
    if (!codec) throw EJpeg2000Error(kEncodingFailed);
    TMessageSink sink{&FMessages, Limits.MaxMessages};
    InstallHandlers(codec.get(), &sink);
    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    // Six resolution levels, fewer for a picture too small to halve that often (the codec refuses it).
    uint32_t levels = 1;
    while (levels < kMaxResolutions && (std::min(width, height) >> levels) > 0) ++levels;
    settings.numresolution = static_cast<int>(levels);
    settings.tcp_numlayers = 1;
    settings.cp_disto_alloc = 1;
    settings.tcp_rates[0] = LosslessSave ? 0 : CompressionRate(width, height, static_cast<int32_t>(count), SaveQuality);
    settings.tcp_mct = 1;
    TOutput output;
    TCodecStream stream(opj_stream_create(kStreamChunk, OPJ_FALSE));
    if (!stream || !opj_setup_encoder(codec.get(), &settings, image.get())) throw EJpeg2000Error(kEncodingFailed);
    opj_stream_set_user_data(stream.get(), &output, nullptr);
    opj_stream_set_write_function(stream.get(), WriteOutput);
    opj_stream_set_skip_function(stream.get(), SkipOutput);
    opj_stream_set_seek_function(stream.get(), SeekOutput);
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
        !opj_end_compress(codec.get(), stream.get()))
        throw EJpeg2000Error(kEncodingFailed);
    stream.reset();  // flushes what the stream still holds
    // OpenJPEG writes a channel definition only for an alpha channel; red, green and blue get theirs here.
    const std::string file = count == 3 ? AddColourChannelDefinition(std::move(output.Bytes)) : output.Bytes;
    Stream.WriteString(file);
}

}  // namespace brinvale
