// The JBIG2 decoder's own types: the bit reader, the arithmetic (MQ), Huffman and MMR decoders, the bitmap
// with its region procedures, and the segments. Only the JBIG2 units and their tests and fuzzers see this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// One context's state: (state index shl 1) or MPS.
class TArithmeticDecoderStats {
public:
    TArithmeticDecoderStats() = default;
    explicit TArithmeticDecoderStats(size_t contextSize) : FEntries(contextSize, 0) {}
    size_t ContextSize() const { return FEntries.size(); }
    void Reset() { std::fill(FEntries.begin(), FEntries.end(), uint8_t{0}); }
    void CopyFrom(const TArithmeticDecoderStats& other);
    uint8_t* Data() { return FEntries.data(); }
    const uint8_t* Data() const { return FEntries.data(); }

private:
    std::vector<uint8_t> FEntries;
};

struct TQeEntry {
    uint32_t Qe;
    uint8_t NextMPS;  // state byte after an MPS
    uint8_t NextLPS;  // state byte after an LPS (MPS switched where the table says so)
};
extern const std::array<TQeEntry, 94> kQeStates;  // indexed by state byte

enum TIntegerContext : int {
    IADH, IADW, IAEX, IAAI, IADT, IAIT, IAFS, IADS, IARDX, IARDY, IARDW, IARDH, IARI, IntegerContextCount
};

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
    [[gnu::noinline]] void ByteIn() {
        // Past the end of the data every byte reads as 0xFF, and 0xFF 0xFF is a marker: the register is
        // fed 1-bits without moving on.
        if (ByteAt(Pos) == 0xFF) {
            if (ByteAt(Pos + 1) > 0x8F) {
                C += 0xFF00;
                CT = 8;
            } else {
                ++Pos;
                C += uint32_t{ByteAt(Pos)} << 9;
                CT = 7;
            }
        } else {
            ++Pos;
            C += uint32_t{ByteAt(Pos)} << 8;
            CT = 8;
        }
    }
    // Inlined into every decoding loop: a call per pixel would cost as much as the decoding.
    [[gnu::always_inline]] inline int Decode(uint8_t& state) {
        const TQeEntry& entry = kQeStates[state];
        const uint32_t qe = entry.Qe;
        int bit;
        A -= qe;
        // The LPS sub-interval lies below the MPS one (T.88 Figure E.15).
        if ((C >> 16) < qe) {
            if (A < qe) {
                bit = state & 1;
                state = entry.NextMPS;
            } else {
                bit = (state & 1) ^ 1;
                state = entry.NextLPS;
            }
            A = qe;
        } else {
            C -= qe << 16;
            if (A & 0x8000) return state & 1;
            if (A < qe) {
                bit = (state & 1) ^ 1;
                state = entry.NextLPS;
            } else {
                bit = state & 1;
                state = entry.NextMPS;
            }
        }
        do {
            if (CT == 0) ByteIn();
            A <<= 1;
            C <<= 1;
            --CT;
        } while ((A & 0x8000) == 0);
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

    int DecodeBit(uint8_t& state) { return FR.Decode(state); }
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
// A bitmap of one byte per pixel (0 white, 1 black), rows one after another. The pixels come from calloc:
// a large bitmap is then zero pages from the system, not a second pass over memory.
class TJBIG2Bitmap {
public:
    TJBIG2Bitmap(int32_t width, int32_t height);

    int32_t Width;
    int32_t Height;
    uint32_t BitmapNumber = 0;

    uint8_t* RowBytes(int32_t row) { return FPixels.get() + size_t(row) * size_t(Width); }
    const uint8_t* RowBytes(int32_t row) const { return FPixels.get() + size_t(row) * size_t(Width); }
    uint8_t Pixel(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= Width || y >= Height) return 0;
        return FPixels.get()[size_t(y) * size_t(Width) + size_t(x)];
    }
    void SetPixel(int64_t x, int64_t y, uint8_t v) {
        if (x < 0 || y < 0 || x >= Width || y >= Height) return;
        FPixels.get()[size_t(y) * size_t(Width) + size_t(x)] = v;
    }
    size_t PixelCount() const { return size_t(Width) * size_t(Height); }
    const uint8_t* Data() const { return FPixels.get(); }
    void Fill(uint8_t value);
    // Combines source into this bitmap with its top-left corner at (x, y); 0 OR, 1 AND, 2 XOR, 3 XNOR,
    // 4 REPLACE. Only the part that overlaps is touched. Returns the pixels combined.
    uint64_t Compose(const TJBIG2Bitmap& source, int64_t x, int64_t y, int op);
    // More rows at the bottom, set to fillValue.
    void GrowTo(int32_t height, uint8_t fillValue);

private:
    struct TFree {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, TFree> FPixels;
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

// Gray-scale image decoding (T.88 Annex C.5): values of a width x height grid, row by row.
std::vector<uint32_t> DecodeGrayScale(int64_t width, int64_t height, int bitsPerPixel, bool mmr, int Template,
                                      const TJBIG2Bitmap* skip, TJBIG2BitmapFactory& factory,
                                      TArithmeticDecoder& decoder, TStreamReader& reader);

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
    TBitmapPtr PageImage;
    // No region has been combined into the page yet: it holds only the default pixel.
    bool Untouched = true;

    bool HeightUnknown() const { return PageHeight == 0xFFFFFFFF; }
    uint8_t DefaultPixel() const { return static_cast<uint8_t>(Flags.ValueOf("DEFAULT_PIXEL_VALUE")); }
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
    const TJBIG2Bitmap* FirstPageImage() const;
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
