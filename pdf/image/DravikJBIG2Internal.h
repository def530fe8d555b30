// The JBIG2 decoder's own types: the bit reader, the arithmetic (MQ), Huffman and MMR decoders, the bitmap
// with its region procedures, and the segments. Only the JBIG2 units and their tests and fuzzers see this.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/image/DravikJBIG2.h"

namespace brinvale::jbig2 {

// A stream that cannot be decoded (bad or truncated data, a passed limit). Caught by the entry object.
class EJBIG2Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& message);

// Bounds, warnings and the pixel work budget of one decoding.
class TJBIG2Context {
public:
    explicit TJBIG2Context(const TJBIG2Limits& limits) : Limits(limits) {}
    const TJBIG2Limits Limits;
    std::vector<std::string> Warnings;

    void Warn(std::string message) {
        if (Warnings.size() < Limits.MaxWarnings) Warnings.push_back(std::move(message));
    }
    // Charges pixel work; fails once the stream has used up its budget.
    void Spend(uint64_t pixels) {
        FWork += pixels;
        if (FWork > Limits.MaxPixelWork) Fail("the stream needs more pixel work than the limit allows");
    }

private:
    uint64_t FWork = 0;
};

// ---------------------------------------------------------------------------------------------------
// Reading bytes and bits, most significant bit first. Never reads outside its data: a read past the end
// raises EJBIG2Error.
class TStreamReader {
public:
    TStreamReader() = default;
    explicit TStreamReader(std::string_view data) : FData(data) {}

    std::string_view Data() const { return FData; }
    size_t Position() const { return FPos; }
    size_t Remaining() const { return FPos < FData.size() ? FData.size() - FPos : 0; }
    bool Finished() const { return FPos >= FData.size(); }
    // Remaining whole bits, the partly read byte included.
    uint64_t RemainingBits() const { return Finished() ? 0 : uint64_t(Remaining()) * 8 - (7 - FBit); }

    void Seek(size_t position) {
        FPos = position;
        FBit = 7;
    }
    uint8_t ReadByte() {
        if (FPos >= FData.size()) Fail("data ends early");
        FBit = 7;
        return static_cast<uint8_t>(FData[FPos++]);
    }
    uint16_t ReadU16() {
        const uint16_t high = ReadByte();
        return static_cast<uint16_t>(high << 8 | ReadByte());
    }
    uint32_t ReadU32() {
        const uint32_t high = ReadU16();
        return high << 16 | ReadU16();
    }
    int32_t ReadS32() { return static_cast<int32_t>(ReadU32()); }
    int16_t ReadS16() { return static_cast<int16_t>(ReadU16()); }
    int8_t ReadS8() { return static_cast<int8_t>(ReadByte()); }
    std::string_view ReadBytes(size_t count) {
        if (count > Remaining()) Fail("data ends early");
        const std::string_view bytes = FData.substr(FPos, count);
        FPos += count;
        FBit = 7;
        return bytes;
    }
    uint32_t ReadBit() {
        if (FPos >= FData.size()) Fail("data ends early");
        const uint32_t bit = (static_cast<uint8_t>(FData[FPos]) >> FBit) & 1;
        if (FBit == 0) {
            FBit = 7;
            ++FPos;
        } else {
            --FBit;
        }
        return bit;
    }
    // Up to 32 bits.
    uint32_t ReadBits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 1 | ReadBit();
        return value;
    }
    // Consumes the rest of a partly read byte.
    void AlignToByte() {
        if (FBit != 7) {
            FBit = 7;
            ++FPos;
        }
    }

private:
    std::string_view FData;
    size_t FPos = 0;
    int FBit = 7;  // the next bit of the byte at FPos
};

// ---------------------------------------------------------------------------------------------------
// The MQ decoder of T.88 Annex E with the integer and symbol-ID procedures of Annex A.

// A context's state as the decoder uses it: (Qe shl 8) or (state index shl 1) or MPS. Holding Qe here
// saves the decoding of a pixel a dependent table load.
using TContextState = uint32_t;

struct TQeEntry {
    uint32_t Qe;
    uint8_t NextMPS;  // state byte ((index shl 1) or MPS) after an MPS
    uint8_t NextLPS;  // state byte after an LPS (MPS switched where the table says so)
};
extern const std::array<TQeEntry, 94> kQeStates;  // indexed by state byte
// The context state of each state byte.
extern const std::array<TContextState, 94> kContextStates;

class TArithmeticDecoderStats {
public:
    TArithmeticDecoderStats() = default;
    explicit TArithmeticDecoderStats(size_t contextSize) : FEntries(contextSize, kContextStates[0]) {}
    size_t ContextSize() const { return FEntries.size(); }
    void Reset() { std::fill(FEntries.begin(), FEntries.end(), kContextStates[0]); }
    void CopyFrom(const TArithmeticDecoderStats& other);
    TContextState* Data() { return FEntries.data(); }
    const TContextState* Data() const { return FEntries.data(); }

private:
    std::vector<TContextState> FEntries;
};

enum TIntegerContext : int {
    IADH, IADW, IAEX, IAAI, IADT, IAIT, IAFS, IADS, IARDX, IARDY, IARDW, IARDH, IARI, IntegerContextCount
};

// One step of the MQ decoder's byte input (T.88 E.3.4) from position pos: the new position, what to add
// to C and the new CT. Past the end of the data every byte reads as 0xFF, and 0xFF 0xFF is a marker: the
// register is fed 1-bits without moving on. Out of line and on values, so that a decoding loop calling it
// can keep its registers in machine registers.
struct TByteIn {
    size_t Pos;
    uint32_t Add;
    int32_t CT;
};
[[gnu::noinline]] TByteIn ByteInAt(const uint8_t* data, size_t size, size_t pos);

// The registers of the MQ decoder. Kept apart so a decoding loop can hold a copy in locals: the compiler
// then keeps them in machine registers instead of reloading them after every pixel it stores.
struct TMQRegisters {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Pos = 0;
    uint32_t C = 0;
    uint32_t A = 0;
    int CT = 0;

    uint8_t ByteAt(size_t i) const { return i < Size ? Data[i] : 0xFF; }
    void ByteIn() {
        const TByteIn next = ByteInAt(Data, Size, Pos);
        Pos = next.Pos;
        C += next.Add;
        CT = next.CT;
    }
    // Inlined into every decoding loop: a call per pixel would cost as much as the decoding.
    [[gnu::always_inline]] inline int Decode(TContextState& context) {
        const TContextState state = context;
        const uint32_t qe = state >> 8;
        int bit;
        A -= qe;
        // The LPS sub-interval lies below the MPS one (T.88 Figure E.15).
        if ((C >> 16) < qe) {
            const TQeEntry& entry = kQeStates[state & 0xFF];
            if (A < qe) {
                bit = state & 1;
                context = kContextStates[entry.NextMPS];
            } else {
                bit = (state & 1) ^ 1;
                context = kContextStates[entry.NextLPS];
            }
            A = qe;
        } else {
            C -= qe << 16;
            if (A & 0x8000) return state & 1;
            const TQeEntry& entry = kQeStates[state & 0xFF];
            if (A < qe) {
                bit = (state & 1) ^ 1;
                context = kContextStates[entry.NextLPS];
            } else {
                bit = state & 1;
                context = kContextStates[entry.NextMPS];
            }
        }
        // Renormalisation: shift until A's top bit is set, taking a byte whenever CT runs out.
        int shift = std::countl_zero(A) - 16;
        while (shift > CT) {
            A <<= CT;
            C <<= CT;
            shift -= CT;
            CT = 0;
            ByteIn();
        }
        A <<= shift;
        C <<= shift;
        CT -= shift;
        return bit;
    }
};

class TArithmeticDecoder {
public:
    // Decodes the bytes of data from position start on; bytes past its end read as 0xFF.
    explicit TArithmeticDecoder(std::string_view data = {});
    void SetData(std::string_view data);
    void InitDec(size_t start);
    // Bytes taken so far (the position after the last byte read into the register).
    size_t Position() const { return FR.Pos; }

    int DecodeBit(TContextState& state) { return FR.Decode(state); }
    int DecodeBit(TArithmeticDecoderStats& stats, uint32_t context) { return FR.Decode(stats.Data()[context]); }
    const TMQRegisters& Registers() const { return FR; }
    void SetRegisters(const TMQRegisters& registers) { FR = registers; }

    // Annex A.2: false for out-of-band. 64-bit, so the largest 32-bit class plus its offset cannot overflow.
    bool DecodeInteger(TIntegerContext which, int64_t& value);
    // Annex A.3.
    uint32_t DecodeSymbolID();

    void PrepareGenericContexts(int Template, const TArithmeticDecoderStats* Previous);
    void PrepareRefinementContexts(int Template, const TArithmeticDecoderStats* Previous);
    void PrepareIntegerContexts(int SymbolCodeLength);

    TArithmeticDecoderStats Generic;
    TArithmeticDecoderStats Refinement;
    std::array<TArithmeticDecoderStats, IntegerContextCount> Integers;
    TArithmeticDecoderStats IAID;
    int SymbolCodeLength = 0;

private:
    TMQRegisters FR;
};

// ---------------------------------------------------------------------------------------------------
// Huffman tables: the standard tables B.1 to B.15 and custom tables from table segments.

enum class THuffmanLineKind : uint8_t { Normal, Lower, OOB };

struct THuffmanLine {
    int64_t RangeLow = 0;
    int32_t PrefixLength = 0;
    int32_t RangeLength = 0;
    THuffmanLineKind Kind = THuffmanLineKind::Normal;
    uint32_t Code = 0;  // assigned by AssignCodes
};

// A table with canonical codes; decoding walks the prefix lengths (at most 32) one bit at a time.
class THuffmanTable {
public:
    THuffmanTable() = default;
    // Assigns the codes of Annex B.3; lines of prefix length 0 get none.
    explicit THuffmanTable(std::vector<THuffmanLine> lines);
    const std::vector<THuffmanLine>& Lines() const { return FLines; }
    bool Empty() const { return FLines.empty(); }

    // One entry per prefix length: the first code and where its lines start in FByCode.
    struct TLength {
        uint32_t FirstCode = 0;
        uint32_t Count = 0;
        uint32_t Start = 0;
    };
    std::vector<TLength> Lengths;    // index = prefix length
    std::vector<uint32_t> ByCode;    // line indexes sorted by (length, code)

private:
    std::vector<THuffmanLine> FLines;
};

// Standard table B.n, n = 1..15.
const THuffmanTable& StandardHuffmanTable(int n);

// Reads a table segment's data (T.88 7.4.13); fails on tables that are not well formed.
THuffmanTable ReadCustomHuffmanTable(TStreamReader& reader, const TJBIG2Limits& limits);

class THuffmanDecoder {
public:
    explicit THuffmanDecoder(TStreamReader& reader) : FReader(reader) {}
    // False for out-of-band. A code that matches no line fails.
    bool DecodeValue(const THuffmanTable& table, int64_t& value);
    uint32_t ReadBit() { return FReader.ReadBit(); }
    uint32_t ReadBits(int count) { return FReader.ReadBits(count); }
    void AlignToByte() { FReader.AlignToByte(); }
    TStreamReader& Reader() { return FReader; }

private:
    TStreamReader& FReader;
};

// ---------------------------------------------------------------------------------------------------
class TJBIG2Bitmap;

// T.6 two-dimensional decoding over a span of bytes. Every changing element stays within the row.
class TMMRDecoder {
public:
    explicit TMMRDecoder(std::string_view data) : FData(data) {}
    // Decodes bitmap.Height rows of bitmap.Width pixels into the (cleared) bitmap.
    void DecodeBitmap(TJBIG2Bitmap& bitmap);
    // Takes an end-of-facsimile-block code when the next 24 bits are one.
    bool SkipEOFB();
    // Bytes taken so far, a partly used byte counted whole.
    size_t BytesConsumed() const { return (FBitPos + 7) / 8; }

private:
    uint32_t Peek24() const;
    void Skip(uint32_t bits);
    int ModeCode();
    int32_t Run(bool black);

    std::string_view FData;
    uint64_t FBitPos = 0;
};

// ---------------------------------------------------------------------------------------------------
// Pixels as words: 64 pixels as a number, the first pixel in the most significant bit.
inline uint64_t LoadPixels64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

inline void StorePixels64(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// A combination operator on words of pixels: 0 OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE.
template <int Op>
uint64_t CombinePixels(uint64_t d, uint64_t s) {
    if constexpr (Op == 0) return d | s;
    if constexpr (Op == 1) return d & s;
    if constexpr (Op == 2) return d ^ s;
    if constexpr (Op == 3) return ~(d ^ s);
    return s;
}

// ---------------------------------------------------------------------------------------------------
// A bitmap of one bit per pixel (1 black), rows of Stride() bytes, the leftmost pixel in the most
// significant bit. The bits right of Width in a row's last byte are always 0, so rows are read, copied and
// combined whole bytes or words at a time. The storage has slack past the last row, so that a word load at
// any byte of the bitmap stays inside it; a finished page hands its storage on (TakeBytes) rather than
// being copied: fresh memory is costly to touch.
class TJBIG2Bitmap {
public:
    TJBIG2Bitmap(int32_t width, int32_t height);

    int32_t Width;
    int32_t Height;
    uint32_t BitmapNumber = 0;

    size_t Stride() const { return FStride; }
    uint8_t* Row(int32_t row) { return FBits.data() + size_t(row) * FStride; }
    const uint8_t* Row(int32_t row) const { return FBits.data() + size_t(row) * FStride; }
    // The bits of a row's last byte that hold pixels.
    uint8_t LastByteMask() const { return static_cast<uint8_t>(0xFF00 >> (((Width - 1) & 7) + 1)); }
    uint8_t Pixel(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= Width || y >= Height) return 0;
        return (Row(static_cast<int32_t>(y))[x >> 3] >> (7 - (x & 7))) & 1;
    }
    void SetPixel(int64_t x, int64_t y, uint8_t v);
    // Sets the pixels x0 .. x1 - 1 of a row (clipped to the row) to 1.
    void SetSpan(int32_t row, int64_t x0, int64_t x1);
    size_t PixelCount() const { return size_t(Width) * size_t(Height); }
    size_t ByteCount() const { return FStride * size_t(Height); }
    const uint8_t* Data() const { return FBits.data(); }
    // The rows, ByteCount() bytes; the bitmap is empty afterwards.
    std::vector<uint8_t> TakeBytes();
    // True when no bit right of Width is set (the invariant every procedure keeps).
    bool PaddingIsClear() const;
    void Fill(uint8_t value);
    // Combines source into this bitmap with its top-left corner at (x, y); 0 OR, 1 AND, 2 XOR, 3 XNOR,
    // 4 REPLACE. Only the part that overlaps is touched. Returns the pixels combined.
    uint64_t Compose(const TJBIG2Bitmap& source, int64_t x, int64_t y, int op);
    // More rows at the bottom, set to fillValue.
    void GrowTo(int32_t height, uint8_t fillValue);

private:
    void FillRows(int32_t first, int32_t last, uint8_t value);

    // Bytes past the last row: a 64-bit load at any byte of the bitmap, and one more byte, stay inside.
    static constexpr size_t kSlack = 16;
    size_t FStride;
    std::vector<uint8_t> FBits;
};

using TBitmapPtr = std::unique_ptr<TJBIG2Bitmap>;

// Makes every bitmap of a decoding, within the size limit and the work budget.
class TJBIG2BitmapFactory {
public:
    explicit TJBIG2BitmapFactory(TJBIG2Context& context) : FContext(context) {}
    TBitmapPtr Create(int64_t width, int64_t height);
    // A new bitmap copied from an area of source (outside it: 0).
    TBitmapPtr CopyArea(const TJBIG2Bitmap& source, int64_t x, int64_t y, int64_t width, int64_t height);
    void CheckSize(int64_t width, int64_t height) const;
    TJBIG2Context& Context() { return FContext; }

private:
    TJBIG2Context& FContext;
};

// Generic region decoding (T.88 6.2).
struct TGenericParams {
    bool MMR = false;
    int Template = 0;
    bool TPGDON = false;
    const TJBIG2Bitmap* Skip = nullptr;  // pixels set here are 0 and not decoded
    std::array<int16_t, 8> AT{};         // x1, y1, x2, y2, x3, y3, x4, y4
};
// Arithmetic coding, with the decoder's generic contexts prepared for the template.
void DecodeGeneric(TJBIG2Bitmap& bitmap, const TGenericParams& params, TArithmeticDecoder& decoder);

// Generic refinement region decoding (T.88 6.3).
struct TRefinementParams {
    int Template = 0;
    bool TPGRON = false;
    const TJBIG2Bitmap* Reference = nullptr;
    int64_t DX = 0;
    int64_t DY = 0;
    std::array<int8_t, 4> AT{};  // x1, y1, x2, y2 (template 0)
};
void DecodeRefinement(TJBIG2Bitmap& bitmap, const TRefinementParams& params, TArithmeticDecoder& decoder);

// The text region decoding procedure (T.88 6.4), also used for aggregated symbols.
struct TTextRegionParams {
    bool Huffman = false;
    bool Refine = false;
    int64_t Width = 0;
    int64_t Height = 0;
    uint32_t NumInstances = 0;
    int LogStrips = 0;
    std::span<const TJBIG2Bitmap* const> Symbols;
    int SymbolCodeLength = 0;
    const THuffmanTable* SymbolIDTable = nullptr;  // Huffman: the symbol ID codes (null: code-length bits)
    uint8_t DefaultPixel = 0;
    int CombinationOperator = 0;
    bool Transposed = false;
    int RefCorner = 1;  // 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right
    int32_t DSOffset = 0;
    const THuffmanTable* TableFS = nullptr;
    const THuffmanTable* TableDS = nullptr;
    const THuffmanTable* TableDT = nullptr;
    const THuffmanTable* TableRDW = nullptr;
    const THuffmanTable* TableRDH = nullptr;
    const THuffmanTable* TableRDX = nullptr;
    const THuffmanTable* TableRDY = nullptr;
    const THuffmanTable* TableRSize = nullptr;
    int RefinementTemplate = 0;
    std::array<int8_t, 4> RefinementAT{};
};
// Decoders: arithmetic (prepared integer, IAID and refinement contexts) or Huffman over reader; with
// Huffman, refinements are still arithmetic-coded and use decoder.
TBitmapPtr DecodeText(const TTextRegionParams& params, TJBIG2BitmapFactory& factory, TArithmeticDecoder& decoder,
                      TStreamReader& reader);

// A text region's symbol ID code table (T.88 7.4.3.1.7), read with the Huffman decoder.
THuffmanTable ReadSymbolIDTable(THuffmanDecoder& huffman, size_t symbolCount);

// The smallest n with 2^n >= count (0 for 0 and 1).
int CeilLog2(uint64_t count);

// Gray-scale image decoding (T.88 Annex C.5) of a width x height grid: the values' bit planes, the most
// significant first, the Gray code undone. Planes rather than values: a grid of millions of cells costs a
// bit per cell and plane instead of a word per cell.
std::vector<TBitmapPtr> DecodeGrayScale(int64_t width, int64_t height, int bitsPerPixel, bool mmr, int Template,
                                        const TJBIG2Bitmap* skip, TJBIG2BitmapFactory& factory,
                                        TArithmeticDecoder& decoder, TStreamReader& reader);
// The gray values of one row of the grid (values.size() cells) from those planes.
void GrayRow(const std::vector<TBitmapPtr>& planes, int32_t row, std::span<uint32_t> values);

// Draws the patterns of a dictionary (all of one size) into a halftone region with one operator. Patterns
// up to 57 pixels wide are held as one word per row, the first pixel in the top bit: a cell that lies
// within the region's width then costs a load, a shift, the operator and a store per row. Everything else
// goes through the bitmap's composition.
class TPatternBlitter {
public:
    TPatternBlitter(const std::vector<TBitmapPtr>& patterns, int op);
    // Combines pattern index into region at (x, y); returns the pixels combined, as Compose does.
    uint64_t Draw(TJBIG2Bitmap& region, size_t index, int64_t x, int64_t y) const;

private:
    // A row shifted by up to seven pixels must still fit the word.
    static constexpr int32_t kMaxWordWidth = 57;

    uint64_t Mask(unsigned shift) const { return (~uint64_t{0} << (64 - FWidth)) >> shift; }
    template <int Op>
    void Blit(TJBIG2Bitmap& region, const uint64_t* rows, int64_t x, int64_t y, int64_t top, int64_t bottom) const;

    const std::vector<TBitmapPtr>& FPatterns;
    const int FOp;
    const int32_t FWidth;
    const int32_t FHeight;
    std::vector<uint64_t> FRows;
};

// ---------------------------------------------------------------------------------------------------
// Flag sets: the raw word and its named fields.
class TFlags {
public:
    virtual ~TFlags() = default;
    virtual void LoadWord(uint32_t Word) { FWord = Word; }
    uint32_t ValueOf(std::string_view Name) const;
    uint32_t Word() const { return FWord; }

protected:
    struct TField {
        const char* Name;
        int FirstBit;
        int Bits;
    };
    void LoadFields(const TField* fields, size_t count);

private:
    uint32_t FWord = 0;
    std::vector<std::pair<std::string_view, uint32_t>> FValues;
};

#define DRAVIK_JBIG2_FLAGS(NAME)                                   \
    class NAME : public TFlags {                                   \
    public:                                                        \
        void LoadWord(uint32_t Word) override;                     \
    };
DRAVIK_JBIG2_FLAGS(TPageInformationFlags)
DRAVIK_JBIG2_FLAGS(TRegionFlags)
DRAVIK_JBIG2_FLAGS(TGenericRegionFlags)
DRAVIK_JBIG2_FLAGS(TRefinementRegionFlags)
DRAVIK_JBIG2_FLAGS(TPatternDictionaryFlags)
DRAVIK_JBIG2_FLAGS(THalftoneRegionFlags)
DRAVIK_JBIG2_FLAGS(TSymbolDictionaryFlags)
DRAVIK_JBIG2_FLAGS(TTextRegionFlags)
DRAVIK_JBIG2_FLAGS(TTextRegionHuffmanFlags)
#undef DRAVIK_JBIG2_FLAGS

// ---------------------------------------------------------------------------------------------------
// Segments.

enum TSegmentType : uint8_t {
    SymbolDictionary = 0,
    IntermediateTextRegion = 4,
    ImmediateTextRegion = 6,
    ImmediateLosslessTextRegion = 7,
    PatternDictionary = 16,
    IntermediateHalftoneRegion = 20,
    ImmediateHalftoneRegion = 22,
    ImmediateLosslessHalftoneRegion = 23,
    IntermediateGenericRegion = 36,
    ImmediateGenericRegion = 38,
    ImmediateLosslessGenericRegion = 39,
    IntermediateRefinementRegion = 40,
    ImmediateRefinementRegion = 42,
    ImmediateLosslessRefinementRegion = 43,
    PageInformation = 48,
    EndOfPage = 49,
    EndOfStripe = 50,
    EndOfFile = 51,
    Profiles = 52,
    Tables = 53,
    Extension = 62,
};

constexpr uint32_t kUnknownDataLength = 0xFFFFFFFF;

struct TSegmentHeader {
    uint32_t SegmentNumber = 0;
    uint8_t SegmentType = 0;
    bool PageAssociationSize = false;
    uint32_t ReferredToSegmentCount = 0;
    std::vector<uint8_t> RetentionFlags;
    std::vector<uint32_t> ReferredToSegments;
    uint32_t PageAssociation = 0;
    uint32_t DataLength = 0;
    // Where the segment's data begins in its source and how many bytes of it are there.
    size_t DataStart = 0;
    size_t DataAvailable = 0;
};

class TJBIG2StreamDecoder;
class TSegment;

class TSegment {
public:
    TSegment(TJBIG2StreamDecoder& Decoder, TSegmentHeader Header) : FDecoder(Decoder), FHeader(std::move(Header)) {}
    virtual ~TSegment() = default;
    // Reads and acts on the segment's data. reader covers exactly the data (or what of it is there).
    virtual void ReadData(TStreamReader& reader) = 0;

    const TSegmentHeader& Header() const { return FHeader; }
    // "segment 5 (text region)": the start of every message about this segment.
    std::string Describe() const;

protected:
    // The referred-to segments, in order, that exist; fails on a number that names no earlier segment.
    std::vector<TSegment*> ReferredSegments() const;

    TJBIG2StreamDecoder& FDecoder;
    TSegmentHeader FHeader;
};

class TPageInformationSegment : public TSegment {
public:
    using TSegment::TSegment;
    void ReadData(TStreamReader& reader) override;

    uint32_t PageWidth = 0;
    uint32_t PageHeight = 0;  // 0xFFFFFFFF: unknown, grows with the stripes
    uint32_t XResolution = 0;
    uint32_t YResolution = 0;
    TPageInformationFlags Flags;
    uint16_t Striping = 0;
    // Made on first use (Image): a region that covers a blank page becomes the page instead, and the
    // page's own pixels are then never allocated.
    TBitmapPtr PageImage;
    // The segment's data has been read: the page exists, its size checked and paid for.
    bool Ready = false;
    // No region has been combined into the page yet: it holds only the default pixel.
    bool Untouched = true;

    bool HeightUnknown() const { return PageHeight == 0xFFFFFFFF; }
    uint8_t DefaultPixel() const { return static_cast<uint8_t>(Flags.ValueOf("DEFAULT_PIXEL_VALUE")); }
    int32_t ImageWidth() const { return PageImage ? PageImage->Width : FWidth; }
    int32_t ImageHeight() const { return PageImage ? PageImage->Height : FHeight; }
    // The page bitmap, made (filled with the default pixel) when it does not exist yet.
    TJBIG2Bitmap& Image();
    // More rows (already checked and paid for), set to the default pixel.
    void GrowTo(int32_t rows);

private:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
};

class TRegionSegment : public TSegment {
public:
    TRegionSegment(TJBIG2StreamDecoder& Decoder, TSegmentHeader Header, bool Immediate)
        : TSegment(Decoder, std::move(Header)), Immediate(Immediate) {}
    void ReadData(TStreamReader& reader) override;  // the region segment information

    uint32_t RegionWidth = 0;
    uint32_t RegionHeight = 0;
    int32_t RegionX = 0;
    int32_t RegionY = 0;
    TRegionFlags RegionFlags;
    const bool Immediate;
    TBitmapPtr RegionBitmap;  // an intermediate region's result

protected:
    // An immediate region is combined into its page (a page of unknown height first grown to hold it),
    // an intermediate one kept for refinement.
    void Finish(TBitmapPtr bitmap);
    TPageInformationSegment& Page() const;
};

class TGenericRegionSegment : public TRegionSegment {
public:
    using TRegionSegment::TRegionSegment;
    void ReadData(TStreamReader& reader) override;
    TGenericRegionFlags Flags;
};

class TRefinementRegionSegment : public TRegionSegment {
public:
    using TRegionSegment::TRegionSegment;
    void ReadData(TStreamReader& reader) override;
    TRefinementRegionFlags Flags;
};

class TTextRegionSegment : public TRegionSegment {
public:
    using TRegionSegment::TRegionSegment;
    void ReadData(TStreamReader& reader) override;
    TTextRegionFlags Flags;
    TTextRegionHuffmanFlags HuffmanFlags;
};

class THalftoneRegionSegment : public TRegionSegment {
public:
    using TRegionSegment::TRegionSegment;
    void ReadData(TStreamReader& reader) override;
    THalftoneRegionFlags Flags;
};

class TSymbolDictionarySegment : public TSegment {
public:
    using TSegment::TSegment;
    void ReadData(TStreamReader& reader) override;
    TSymbolDictionaryFlags Flags;

    std::vector<const TJBIG2Bitmap*> ExportedSymbols;
    std::vector<TBitmapPtr> OwnSymbols;  // the new symbols, exported or not
    std::unique_ptr<TArithmeticDecoderStats> RetainedGeneric;
    std::unique_ptr<TArithmeticDecoderStats> RetainedRefinement;
    int Template = 0;
    int RefinementTemplate = 0;
};

class TPatternDictionarySegment : public TSegment {
public:
    using TSegment::TSegment;
    void ReadData(TStreamReader& reader) override;
    TPatternDictionaryFlags Flags;
    std::vector<TBitmapPtr> Patterns;
};

class TTablesSegment : public TSegment {
public:
    using TSegment::TSegment;
    void ReadData(TStreamReader& reader) override;
    THuffmanTable Table;
};

// The last row of a stripe: a page of unknown height is at least that high.
class TEndOfStripeSegment : public TSegment {
public:
    using TSegment::TSegment;
    void ReadData(TStreamReader& reader) override;
};

// Grows a page of unknown height to at least rows rows.
void GrowPage(TJBIG2StreamDecoder& decoder, TPageInformationSegment& page, int64_t rows);

// Extension: the data is skipped.
class TExtensionSegment : public TSegment {
public:
    using TSegment::TSegment;
    void ReadData(TStreamReader&) override {}
};

// Reads the segments of a stream (after those of its globals) and assembles the pages.
class TJBIG2StreamDecoder {
public:
    explicit TJBIG2StreamDecoder(TJBIG2Context& context);
    ~TJBIG2StreamDecoder();

    void SetGlobals(std::string_view Data) { FGlobals = Data; }
    void DecodeStream(std::string_view Data);

    int32_t PageCount() const { return FPageCount; }
    const TJBIG2Bitmap* FirstPageImage();
    // Hands the page bitmap of page 1 over (none when there is no page 1).
    TBitmapPtr TakeFirstPageImage();
    TSegment* SegmentByNumber(uint32_t Number) const;
    TPageInformationSegment* PageInfoFor(uint32_t Page) const;

    TJBIG2Context& Context() { return FContext; }
    TJBIG2BitmapFactory& Factory() { return FFactory; }

private:
    void ReadSegments(TStreamReader& reader, bool inGlobals);
    TSegmentHeader ReadSegmentHeader(TStreamReader& reader);
    std::unique_ptr<TSegment> CreateSegment(const TSegmentHeader& header);
    void RunSegment(TSegment& segment, std::string_view source);
    size_t UnknownLengthGenericRegion(std::string_view source, size_t dataStart);

    TJBIG2Context& FContext;
    TJBIG2BitmapFactory FFactory;
    std::string_view FGlobals;
    std::vector<std::unique_ptr<TSegment>> FSegments;
    bool FPageCountKnown = false;
    bool FRandomAccess = false;
    int32_t FPageCount = -1;
};

// Decodes page 1 of Data (with Globals); none, with the reason first in warnings, when that fails.
TBitmapPtr DecodeFirstPage(std::string_view Data, std::string_view Globals, const TJBIG2Limits& limits,
                           std::vector<std::string>& warnings);

}  // namespace brinvale::jbig2
