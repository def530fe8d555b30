// zlib wrappers for FlateDecode streams and the PNG/TIFF predictors that undo row filtering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/DravikCodedEnd.h"
#include "platform/PlatformErrors.h"

namespace brinvale {

// Decode parameters shared by FlateDecode and LZWDecode (/DecodeParms).
struct TPDFFlateParms {
    int32_t Predictor = 1;
    int32_t Colors = 1;
    int32_t BitsPerComponent = 8;
    int32_t Columns = 1;
};
using TPDFLZWParms = TPDFFlateParms;

// A zlib call failed (not raised for damaged compressed data, which decodes as far as it goes).
class EFlateError : public Exception {
public:
    using Exception::Exception;
};

// Raises EFlateError for a negative zlib result code.
void CheckZlibResult(int code);
// As CheckZlibResult, but lets Z_DATA_ERROR pass: damaged data ends the decoding without an error.
void CheckInflateResult(int code);

// One zlib-format deflate stream. LevelIndex 0..3 picks level 0 (stored), 1 (fastest), zlib's default, 9;
// any other index raises EFlateError, as does a zlib failure.
std::string FlateCompress(std::string_view data, int levelIndex);
// FlateCompress at the default level; empty input or any failure gives an empty result.
std::string FlateCompressString(std::string_view data);

// Inflates one zlib stream. Stops at its end (trailing bytes ignored), at damaged data or when the input
// runs out, and returns what was decoded up to then; at most maxOutput bytes are produced. Raises
// EFlateError for other zlib failures.
std::string FlateDecompress(std::string_view data, size_t maxOutput);
// FlateDecompress; empty input or any failure gives an empty result.
std::string FlateDecompressString(std::string_view data, size_t maxOutput);
// Where data's zlib stream ends for a use of need bytes: its codes are read and what they stand for
// counted, nothing is inflated, until need bytes are counted (Complete: through the code that gave the
// last of them, and the block ends, the stream's end and its checksum when they follow at once), or the
// stream's end and checksum (Marked), damage (Broken) or the end of data (RanOut). The checksum, which
// some writers leave out, is the end's Trailer.
TCodedEnd FlateCodedEnd(std::string_view data, uint64_t need);
// Inflates at most maxOutput bytes and says where it stopped: Complete once maxOutput bytes came out (the
// stream's end straight after them included), Marked at the stream's end, Broken at damage, RanOut.
std::string FlateDecodeEnd(std::string_view data, size_t maxOutput, TCodedEnd& end);

// Inflates, then undoes the predictor of parms (PNG tags for Predictor >= 10, TIFF for 2).
std::string FlateDecodePredicted(std::string_view data, const TPDFFlateParms& parms, size_t maxOutput);

// Undoes the predictor of parms on already decoded data; Predictor < 2 returns the data unchanged.
// Only whole rows are kept. Parameters that give no usable row (zero, negative or overflowing sizes)
// give an empty result.
std::string UndoPredictor(std::string data, const TPDFFlateParms& parms);

// The PNG Paeth predictor.
uint8_t PaethPredictor(uint8_t left, uint8_t above, uint8_t upperLeft);

}  // namespace brinvale
