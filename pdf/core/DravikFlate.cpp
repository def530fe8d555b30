#include "pdf/core/DravikFlate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformMemory.h"

namespace brinvale {
namespace {

// zlib counts in uInt; longer buffers are handed over in slices of this size.
constexpr size_t kMaxSlice = UINT_MAX;

uInt SliceOf(size_t remaining) { return static_cast<uInt>(std::min(remaining, kMaxSlice)); }

[[noreturn]] void RaiseZlibError(int code) {
    throw EFlateError("zlib error " + std::to_string(code));
}

// Ends a zlib stream on every path out of the routine that began it.
template <int (*End)(z_streamp)>
class TZStreamGuard {
public:
    explicit TZStreamGuard(z_stream& stream) : FStream(stream) {}
    ~TZStreamGuard() { End(&FStream); }
    TZStreamGuard(const TZStreamGuard&) = delete;
    TZStreamGuard& operator=(const TZStreamGuard&) = delete;

private:
    z_stream& FStream;
};

// Moves data through deflate or inflate one call at a time, in slices zlib can count.
struct TZlibPump {
    z_stream& Stream;
    std::string_view Input;
    std::string& Output;
    size_t Consumed = 0;
    size_t Produced = 0;

    int Step(int (*call)(z_streamp, int), int flush) {
        Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Input.data() + Consumed));
        Stream.avail_in = SliceOf(Input.size() - Consumed);
        Stream.next_out = reinterpret_cast<Bytef*>(Output.data() + Produced);
        Stream.avail_out = SliceOf(Output.size() - Produced);
        const uInt inBefore = Stream.avail_in;
        const uInt outBefore = Stream.avail_out;
        const int rc = call(&Stream, flush);
        Consumed += inBefore - Stream.avail_in;
        Produced += outBefore - Stream.avail_out;
        return rc;
    }
    bool LastSlice() const { return Input.size() - Consumed <= kMaxSlice; }
};

int LevelFromIndex(int levelIndex) {
    switch (levelIndex) {
        case 0: return 0;
        case 1: return 1;
        case 2: return Z_DEFAULT_COMPRESSION;
        case 3: return 9;
        default: throw EFlateError("invalid compression level");
    }
}

// The first output buffer: the input length rounded up to 256, never above the cap. Later growth doubles,
// so a large stream costs a logarithmic number of copies rather than one per input length.
size_t FirstInflateBuffer(size_t inputLength, size_t maxOutput) {
    const size_t rounded = (inputLength > SIZE_MAX - 255) ? SIZE_MAX : (inputLength + 255) / 256 * 256;
    return std::min(rounded, maxOutput);
}

size_t GrownBuffer(size_t current, size_t maxOutput) {
    const size_t doubled = (current > SIZE_MAX / 2) ? SIZE_MAX : current * 2;
    return std::min(std::max<size_t>(doubled, 256), maxOutput);
}

}  // namespace

void CheckZlibResult(int code) {
    if (code < 0) RaiseZlibError(code);
}

void CheckInflateResult(int code) {
    if (code < 0 && code != Z_DATA_ERROR) RaiseZlibError(code);
}

std::string FlateCompress(std::string_view data, int levelIndex) {
    const int level = LevelFromIndex(levelIndex);
    z_stream stream{};
    // The macro passes the version of the zlib headers we were built with.
    CheckZlibResult(deflateInit(&stream, level));
    TZStreamGuard<deflateEnd> guard(stream);

    std::string result(deflateBound(&stream, data.size()), '\0');
    TZlibPump pump{stream, data, result};
    for (;;) {
        if (pump.Produced == result.size()) result.resize(GrownBuffer(result.size(), SIZE_MAX));
        const int rc = pump.Step(deflate, pump.LastSlice() ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR only says no progress was possible: the output was full, and it grows above.
        if (rc != Z_BUF_ERROR) CheckZlibResult(rc);
    }
    result.resize(pump.Produced);
    return result;
}

std::string FlateCompressString(std::string_view data) {
    if (data.empty()) return {};
    try {
        return FlateCompress(data, 2);
    } catch (const std::exception&) {
        return {};
    }
}

std::string FlateDecompress(std::string_view data, size_t maxOutput) {
    if (data.empty() || maxOutput == 0) return {};
    z_stream stream{};
    CheckZlibResult(inflateInit(&stream));
    TZStreamGuard<inflateEnd> guard(stream);

    // Inflated into pieces that double the room each time and are joined once at the end: growing one
    // buffer copied and cleared it at every step and trimmed it with a last copy.
    struct TPiece {
        std::unique_ptr<char[]> Bytes;
        size_t Size = 0;
    };
    std::vector<TPiece> pieces;
    size_t total = 0, consumed = 0;
    bool done = false;
    while (!done) {
        if (total >= maxOutput) break;  // the cap: the rest is cut off
        const size_t room = pieces.empty() ? FirstInflateBuffer(data.size(), maxOutput)
                                           : std::min(GrownBuffer(total, maxOutput) - total, maxOutput - total);
        pieces.push_back({std::make_unique_for_overwrite<char[]>(room), 0});
        TPiece& piece = pieces.back();
        while (piece.Size < room) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
            stream.avail_in = SliceOf(data.size() - consumed);
            stream.next_out = reinterpret_cast<Bytef*>(piece.Bytes.get() + piece.Size);
            stream.avail_out = SliceOf(room - piece.Size);
            const uInt inBefore = stream.avail_in, outBefore = stream.avail_out;
            const int rc = inflate(&stream, Z_NO_FLUSH);
            consumed += inBefore - stream.avail_in;
            piece.Size += outBefore - stream.avail_out;
            total += outBefore - stream.avail_out;
            // End of the stream (trailing bytes ignored), damaged data, or a preset dictionary we cannot
            // supply: what was decoded so far is the result.
            if (rc == Z_STREAM_END || rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
                done = true;
                break;
            }
            if (rc != Z_BUF_ERROR) CheckInflateResult(rc);
            // Input used up with room left over: a truncated stream, keep what it held.
            if (consumed == data.size() && stream.avail_out != 0) {
                done = true;
                break;
            }
            // No progress with room on both sides cannot happen in zlib; stop rather than spin.
            if (rc == Z_BUF_ERROR && stream.avail_out != 0) {
                done = true;
                break;
            }
        }
    }
    std::string result;
    result.reserve(total);
    MapAhead(result.data(), total);
    for (const TPiece& piece : pieces) result.append(piece.Bytes.get(), piece.Size);
    return result;
}

std::string FlateDecompressString(std::string_view data, size_t maxOutput) {
    if (data.empty()) return {};
    try {
        return FlateDecompress(data, maxOutput);
    } catch (const std::exception&) {
        return {};
    }
}

std::string FlateDecodePredicted(std::string_view data, const TPDFFlateParms& parms, size_t maxOutput) {
    return UndoPredictor(FlateDecompressString(data, maxOutput), parms);
}

}  // namespace brinvale
