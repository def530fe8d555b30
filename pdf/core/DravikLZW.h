// LZW decoding for LZWDecode streams and for LZW data inside images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/DravikCodedEnd.h"
#include "pdf/core/DravikFlate.h"

namespace brinvale {

class TPDFLZWDecompressor {
public:
    // Most significant bit first, early change off, 9-bit codes after a reset.
    TPDFLZWDecompressor();

    // true: codes are packed most significant bit first (PDF, TIFF); false: least significant bit first.
    void SetFillOrder(bool msbFirst);
    // true: the code width grows one code earlier (PDF /EarlyChange 1, the PDF default).
    void SetEarlyChange(bool on);
    // Bits per code after a reset; values outside 2..12 are ignored.
    void SetInitialCodeSize(int32_t bits);

    // LZW decoding, then the predictor of parms (TIFF 2 or PNG 10 and above). At most maxOutput bytes.
    std::string Decode(std::string_view data, const TPDFLZWParms& parms, size_t maxOutput);
    // LZW decoding alone. Data that ends without an end-of-data code ends after its last complete code.
    std::string DecodeData(std::string_view data, size_t maxOutput);
    // DecodeData that says where it stopped: Complete once maxOutput bytes came out (the end code after
    // the last code needed included), Marked at the end code, RanOut at the end of data.
    std::string DecodeDataEnd(std::string_view data, size_t maxOutput, TCodedEnd& end);
    // Where data ends for a use of need bytes: reads codes and the lengths of the strings they stand for,
    // decodes nothing, until they have given need bytes (Complete: through that code, and an end code
    // right after it), or up to the end code (Marked), or to the end of data (RanOut).
    TCodedEnd CodedEnd(std::string_view data, uint64_t need);

private:
    // A table string is a span of the output decoded so far (a new string always is the previous code's
    // output plus the first byte that followed it), or the single byte of a root code.
    struct TEntry {
        size_t Start = 0;
        size_t Length = 0;
        bool Literal = false;
        uint8_t Byte = 0;
    };

    void ResetTable();
    void SetCodeSize(uint32_t bits);
    uint32_t ReadCode();
    // False once the output has reached the cap.
    bool AppendOutput(const TEntry& entry);
    bool AppendSpan(size_t start, size_t length);
    void GrowthStep();

    bool FFillOrder = true;
    bool FEarlyChange = false;
    int32_t FInitialCodeSize = 9;
    uint32_t FCodeSize = 9;
    std::string_view FInput;
    size_t FBitPosition = 0;  // 0-based bit offset of the next code in FInput
    uint32_t FBitMask = 0;
    uint32_t FEndCode = 0;
    uint32_t FClearCode = 0;
    uint32_t FNextCode = 0;
    uint32_t FChangeCode = 0;
    std::string FOutput;
    size_t FMaxOutput = 0;
    std::vector<TEntry> FStringTable;
};

}  // namespace brinvale
