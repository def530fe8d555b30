// Text regions and symbol dictionaries (T.88 6.4, 6.5, 7.4.2 and 7.4.3).
#include <algorithm>
#include <cstring>

#include "pdf/image/DravikJBIG2Internal.h"

namespace brinvale::jbig2 {
namespace {

// Reads one signed integer from whichever coder the region uses: the given Huffman table when
// huffman is set, otherwise the arithmetic integer context. Only the active coder's argument is
// used, so the table may be null in arithmetic mode and the context does not matter in Huffman
// mode. An out-of-band result fails, naming the field by what.
int64_t DecodeNumber(bool huffman, THuffmanDecoder& huffmanDecoder, const THuffmanTable* table,
                     TArithmeticDecoder& decoder, TIntegerContext context, const char* what) {
    int64_t value = 0;
    const bool valid = huffman ? huffmanDecoder.DecodeValue(*table, value) : decoder.DecodeInteger(context, value);
    if (!valid) Fail(std::string("out-of-band value for ") + what);
    return value;
}

// A refined symbol instance (T.88 6.4.11): its size and reference offsets, then refinement decoding.
TBitmapPtr DecodeRefinedInstance(const TTextRegionParams& params, const TJBIG2Bitmap& symbol,
                                 TJBIG2BitmapFactory& factory, TArithmeticDecoder& decoder,
                                 THuffmanDecoder& huffman, TStreamReader& reader) {
    const bool h = params.Huffman;
    // The four fields come in the order RDW, RDH, RDX, RDY, and each goes through DecodeNumber, so
    // an out-of-band value for any of them fails.
    const int64_t rdw = DecodeNumber(h, huffman, params.TableRDW, decoder, IARDW, "RDW");
    const int64_t rdh = DecodeNumber(h, huffman, params.TableRDH, decoder, IARDH, "RDH");
    const int64_t rdx = DecodeNumber(h, huffman, params.TableRDX, decoder, IARDX, "RDX");
    const int64_t rdy = DecodeNumber(h, huffman, params.TableRDY, decoder, IARDY, "RDY");
    size_t end = 0;
    if (h) {
        // In Huffman mode the refinement bitmap is still arithmetic-coded, with a stated byte
        // length after the size field. IARDX is passed only because DecodeNumber takes a context.
        // After byte alignment the arithmetic decoder restarts on the segment data at the current
        // reader position.
        const int64_t size = DecodeNumber(true, huffman, params.TableRSize, decoder, IARDX, "the refinement size");
        huffman.AlignToByte();
        // A negative size, or one beyond the remaining bytes, fails before end is computed, so the
        // Seek at the end stays inside the segment.
        if (size < 0 || uint64_t(size) > reader.Remaining()) Fail("refinement data runs past the segment");
        end = reader.Position() + size_t(size);
        decoder.SetData(reader.Data());
        decoder.InitDec(reader.Position());
    }
    // The refined bitmap differs in size from its symbol by RDW and RDH. For example, a 10x8
    // symbol with RDW 2 and RDH -1 gives a 12x7 bitmap.
    TBitmapPtr refined = factory.Create(symbol.Width + rdw, symbol.Height + rdh);
    TRefinementParams refinement;
    refinement.Template = params.RefinementTemplate;
    refinement.Reference = &symbol;
    // The shift rounds toward minus infinity, so an RDW of -3 gives -2 where division would give
    // -1. With an RDX of 1 the offset DX becomes -1.
    refinement.DX = (rdw >> 1) + rdx;  // floor(RDW / 2) + RDX
    refinement.DY = (rdh >> 1) + rdy;
    refinement.AT = params.RefinementAT;
    DecodeRefinement(*refined, refinement, decoder);
    // Seeking to end, rather than to wherever the arithmetic decoder stopped, puts the reader
    // exactly past the stated byte count, so the next Huffman field is read from there.
    if (h) reader.Seek(end);
    return refined;
}

// The refinement data of an instance whose symbol is missing, in Huffman mode: its fields are read and its
// coded bitmap is stepped over by its size, so the instances after it stay in step.
void SkipRefinedInstance(const TTextRegionParams& params, THuffmanDecoder& huffman, TArithmeticDecoder& decoder,
                         TStreamReader& reader) {
    // The four fields are read and discarded. IARDX is passed only because DecodeNumber needs a
    // context, and Huffman mode ignores it.
    for (const THuffmanTable* table : {params.TableRDW, params.TableRDH, params.TableRDX, params.TableRDY})
        DecodeNumber(true, huffman, table, decoder, IARDX, "a refinement field");
    const int64_t size = DecodeNumber(true, huffman, params.TableRSize, decoder, IARDX, "the refinement size");
    huffman.AlignToByte();
    if (size < 0 || uint64_t(size) > reader.Remaining()) Fail("refinement data runs past the segment");
    // Unlike DecodeRefinedInstance, no bitmap is decoded: the stated byte count is all that is
    // needed to reach the next instance.
    reader.Seek(reader.Position() + size_t(size));
}

}  // namespace

// Decodes a text region (T.88 6.4). Instances are placed strip by strip: each strip begins with a
// T delta and a first S, and later instances in it step S by DS. The result is the region bitmap,
// which is returned early if an arithmetic refinement of a missing symbol is met.
TBitmapPtr DecodeText(const TTextRegionParams& params, TJBIG2BitmapFactory& factory, TArithmeticDecoder& decoder,
                      TStreamReader& reader) {
    TJBIG2Context& context = factory.Context();
    TBitmapPtr region = factory.Create(params.Width, params.Height);
    // Pixels start at the default value; placed symbols then combine onto it through the
    // combination operator.
    if (params.DefaultPixel) region->Fill(1);
    THuffmanDecoder huffman(reader);
    const bool h = params.Huffman;
    // strips is 2 to the power LogStrips, and strip T values are counted in units of it. For
    // example, a LogStrips of 2 gives strips 4 rows high.
    const int64_t strips = int64_t{1} << params.LogStrips;

    // STRIPT starts at the negated first DT times strips, so a DT of 3 with 4 strips starts it at
    // -12. Each strip then adds its own DT times strips.
    int64_t stripT = -DecodeNumber(h, huffman, params.TableDT, decoder, IADT, "the strip T") * strips;
    int64_t firstS = 0;
    uint32_t instances = 0;
    uint32_t missing = 0;  // instances whose symbol is not there
    // Every instance counts against NumInstances whether it is placed or not, so a missing symbol
    // still uses up one of the declared instances.
    while (instances < params.NumInstances) {
        stripT += DecodeNumber(h, huffman, params.TableDT, decoder, IADT, "the strip T") * strips;
        int64_t curS = 0;
        for (bool first = true;; first = false) {
            if (first) {
                // FIRSTS accumulates across strips: each strip's first S is relative to the
                // previous strip's first S, not to zero.
                firstS += DecodeNumber(h, huffman, params.TableFS, decoder, IAFS, "the first S");
                curS = firstS;
            } else {
                int64_t ds = 0;
                // DecodeNumber cannot be used here, because out-of-band is the normal end-of-strip
                // signal rather than an error.
                const bool more = h ? huffman.DecodeValue(*params.TableDS, ds) : decoder.DecodeInteger(IADS, ds);
                // Out-of-band ends the strip; a strip that goes on past the declared count ends the region.
                if (!more || instances >= params.NumInstances) break;
                // DSOffset is added to every DS after the first. For example, a DS of 2 with an
                // offset of -1 moves S on by 1 from where the previous instance left it.
                curS += ds + params.DSOffset;
            }
            int64_t curT = 0;
            // With a single strip every instance sits at the strip's own T, so no offset is coded.
            // Otherwise the offset is LogStrips raw bits in Huffman mode, or an IAIT integer.
            if (strips != 1) {
                if (h) {
                    curT = huffman.ReadBits(params.LogStrips);
                } else if (!decoder.DecodeInteger(IAIT, curT)) {
                    Fail("out-of-band value for the instance T");
                }
            }
            // t is the instance's absolute T coordinate: the strip's T plus the offset within the
            // strip.
            const int64_t t = stripT + curT;
            uint32_t id;
            // The ID comes from the arithmetic symbol ID context, from the decoded symbol ID
            // Huffman table, or, when no table is present, from SymbolCodeLength raw bits. The
            // aggregate regions that the symbol dictionary builds never assign a table, so they
            // take the raw-bit path.
            if (!h) {
                id = decoder.DecodeSymbolID();
            } else if (params.SymbolIDTable) {
                int64_t value = 0;
                if (!huffman.DecodeValue(*params.SymbolIDTable, value)) Fail("out-of-band symbol ID");
                id = static_cast<uint32_t>(value);
            } else {
                id = huffman.ReadBits(params.SymbolCodeLength);
            }
            int64_t refine = 0;
            // The refinement flag is one raw bit in Huffman mode or an IARI integer. It is read
            // before the ID check, so the stream stays in step whether or not the symbol exists.
            if (params.Refine) {
                if (h) {
                    refine = huffman.ReadBit();
                } else if (!decoder.DecodeInteger(IARI, refine)) {
                    Fail("out-of-band refinement flag");
                }
            }
            // Raw ID bits can hold values beyond the symbol count, so an instance can name a
            // symbol that is not present even when the ID data decodes without error.
            if (id >= params.Symbols.size()) {
                // A symbol that is not there places nothing; the instance counts and decoding goes on.
                if (missing++ == 0)
                    context.Warn("symbol ID " + std::to_string(id) + " is beyond the " +
                                 std::to_string(params.Symbols.size()) + " symbols available; nothing is placed for it");
                if (refine) {
                    // An arithmetic-coded refinement cannot be decoded without its symbol, nor passed over:
                    // the region ends with what it holds.
                    if (!h) {
                        context.Warn("a refinement of a missing symbol ends the text region");
                        return region;
                    }
                    // Huffman refinement data carries its own byte size, so it can be passed over
                    // and later instances keep their positions.
                    SkipRefinedInstance(params, huffman, decoder, reader);
                }
                // curS is not moved for a missing instance, so the next DS is added to the
                // position before it.
                ++instances;
                continue;
            }
            const TJBIG2Bitmap* symbol = params.Symbols[id];
            TBitmapPtr refined;
            if (refine) {
                // refined owns the new bitmap for the rest of this iteration, and symbol points
                // into it, so it is still alive when Compose runs below.
                refined = DecodeRefinedInstance(params, *symbol, factory, decoder, huffman, reader);
                symbol = refined.get();
            }
            // These are the dimensions of the bitmap actually placed, which is the refined one
            // when refinement happened.
            const int64_t wi = symbol->Width;
            const int64_t hi = symbol->Height;
            // The reference corner moves S before placing (right corners) or after (left corners).
            if (!params.Transposed && params.RefCorner > 1) {
                // For example, untransposed with RefCorner 2 or 3 and a width of 7, S moves by 6
                // before placing, so S names the right edge.
                curS += wi - 1;
            } else if (params.Transposed && (params.RefCorner & 1) == 0) {
                curS += hi - 1;
            }
            const int64_t s = curS;
            int64_t x, y;
            // Bottom anchors are RefCorner 0 and 2 and right anchors are 2 and 3, so 1 is
            // top-left. The anchor is turned into the top-left x, y that Compose takes. For
            // example, a bottom anchor with t 20 and height 5 gives y 16.
            if (!params.Transposed) {
                const bool right = params.RefCorner == 2 || params.RefCorner == 3;
                const bool bottom = params.RefCorner == 0 || params.RefCorner == 2;
                x = right ? s - wi + 1 : s;
                y = bottom ? t - hi + 1 : t;
            } else {
                const bool right = params.RefCorner == 2 || params.RefCorner == 3;
                const bool bottom = params.RefCorner == 0 || params.RefCorner == 2;
                x = right ? t - wi + 1 : t;
                y = bottom ? s - hi + 1 : s;
            }
            // One is added to what Compose returns, so every placement is charged to the context
            // at least one unit.
            context.Spend(region->Compose(*symbol, x, y, params.CombinationOperator) + 1);
            // Left-corner anchors move S after placing instead, so either way the next DS is
            // measured from the far edge of this symbol.
            if (!params.Transposed && params.RefCorner < 2) {
                curS += wi - 1;
            } else if (params.Transposed && (params.RefCorner & 1) == 1) {
                curS += hi - 1;
            }
            ++instances;
        }
    }
    return region;
}

// ---------------------------------------------------------------------------------------------------
namespace {

// Custom tables of the referred-to table segments, handed out in the order the flags select them.
class TCustomTables {
public:
    // Only table segments among the referred-to segments are kept, in referral order; other
    // segment kinds are skipped.
    explicit TCustomTables(const std::vector<TSegment*>& referred) {
        for (TSegment* segment : referred)
            if (auto* tables = dynamic_cast<TTablesSegment*>(segment)) FTables.push_back(&tables->Table);
    }
    // Each call consumes one table, so the order of SelectTable calls must match the order in
    // which the flags select custom tables. Running out of tables fails.
    const THuffmanTable* Next() {
        if (FNext >= FTables.size()) Fail("a custom Huffman table is selected but not referred to");
        return FTables[FNext++];
    }

private:
    std::vector<const THuffmanTable*> FTables;
    size_t FNext = 0;
};

// A selection field: the standard table it names, or the next custom table (custom), or failure.
const THuffmanTable* SelectTable(uint32_t selection, std::initializer_list<int> standard, uint32_t custom,
                                 TCustomTables& tables, const char* what) {
    // For example, for FS with the standard list {6, 7}: selection 1 gives standard table 7,
    // selection 3 takes the next custom table, and selection 2 fails because the list has only two
    // entries.
    if (selection == custom) return tables.Next();
    if (selection < standard.size()) return &StandardHuffmanTable(standard.begin()[selection]);
    Fail(std::string("invalid Huffman table selection for ") + what);
}

// Concatenates the exported symbols of every referred-to symbol dictionary in referral order, so a
// symbol ID indexes this combined list. The running total is checked against MaxSymbols before
// each append.
std::vector<const TJBIG2Bitmap*> InputSymbols(const std::vector<TSegment*>& referred, const TJBIG2Limits& limits) {
    std::vector<const TJBIG2Bitmap*> symbols;
    for (TSegment* segment : referred) {
        if (auto* dictionary = dynamic_cast<TSymbolDictionarySegment*>(segment)) {
            if (symbols.size() + dictionary->ExportedSymbols.size() > limits.MaxSymbols)
                Fail("more symbols than the limit allows");
            symbols.insert(symbols.end(), dictionary->ExportedSymbols.begin(), dictionary->ExportedSymbols.end());
        }
    }
    return symbols;
}

// Reads count signed bytes, the adaptive template pixel offsets, into at in stream order.
void ReadAT(TStreamReader& reader, int8_t* at, int count) {
    for (int i = 0; i < count; ++i) at[i] = reader.ReadS8();
}

}  // namespace

// Reads the text region's symbol ID Huffman table (T.88 7.4.3.1.7). Thirty-five 4-bit prefix
// lengths build a run-code table. Its codes then give each symbol's code length in ID order, and
// codes 32 and above stand for repeated runs.
THuffmanTable ReadSymbolIDTable(THuffmanDecoder& huffman, size_t symbolCount) {
    std::vector<THuffmanLine> runLines;
    // Run code i gets value i and a prefix length taken from the next 4 bits.
    for (int32_t i = 0; i < 35; ++i)
        runLines.push_back(THuffmanLine{i, static_cast<int32_t>(huffman.ReadBits(4)), 0, THuffmanLineKind::Normal, 0});
    const THuffmanTable runTable(std::move(runLines));
    std::vector<THuffmanLine> lines;
    lines.reserve(symbolCount);
    // add appends count lines for the next IDs in order, each with its value equal to its ID and
    // the given prefix length. It fails if count would go past symbolCount.
    auto add = [&](int32_t length, int64_t count) {
        // symbolCount - lines.size() cannot underflow, because add is called only while lines are
        // fewer than symbolCount.
        if (count > int64_t(symbolCount - lines.size())) Fail("symbol ID code lengths run past the symbols");
        for (int64_t i = 0; i < count; ++i)
            lines.push_back(THuffmanLine{int64_t(lines.size()), length, 0, THuffmanLineKind::Normal, 0});
    };
    while (lines.size() < symbolCount) {
        int64_t code = 0;
        if (!huffman.DecodeValue(runTable, code)) Fail("out-of-band symbol ID code length");
        // Codes below 32 are literal lengths. Code 32 repeats the previous length 3 to 6 times (2
        // extra bits), 33 gives 3 to 10 zero lengths (3 bits), and the remaining code gives 11 to
        // 138 zero lengths (7 bits).
        if (code < 32) {
            add(static_cast<int32_t>(code), 1);
        } else if (code == 32) {
            if (lines.empty()) Fail("symbol ID code lengths repeat before the first");
            // For example, a length of 5 followed by code 32 with the bits 01 gives four more
            // symbols of length 5.
            add(lines.back().PrefixLength, 3 + huffman.ReadBits(2));
        } else if (code == 33) {
            add(0, 3 + huffman.ReadBits(3));
        } else {
            add(0, 11 + huffman.ReadBits(7));
        }
    }
    // The table ends on a byte boundary, so the instance data that follows starts on a fresh byte.
    huffman.AlignToByte();
    return THuffmanTable(std::move(lines));
}

// Reads the text region header in order: region info, flags, the Huffman flags when SB_HUFF is
// set, refinement AT pixels for template 0, then the instance count. It then gathers the input
// symbols, sets up tables or arithmetic contexts, decodes the region and passes it to Finish.
void TTextRegionSegment::ReadData(TStreamReader& reader) {
    TRegionSegment::ReadData(reader);
    TJBIG2StreamDecoder& stream = FDecoder;
    const TJBIG2Limits& limits = stream.Context().Limits;
    Flags.LoadWord(reader.ReadU16());
    TTextRegionParams params;
    params.Huffman = Flags.ValueOf("SB_HUFF");
    params.Refine = Flags.ValueOf("SB_REFINE");
    params.LogStrips = static_cast<int>(Flags.ValueOf("LOG_SB_STRIPES"));
    params.RefCorner = static_cast<int>(Flags.ValueOf("REF_CORNER"));
    params.Transposed = Flags.ValueOf("TRANSPOSED");
    params.CombinationOperator = static_cast<int>(Flags.ValueOf("SB_COMB_OP"));
    params.DefaultPixel = static_cast<uint8_t>(Flags.ValueOf("SB_DEF_PIXEL"));
    const uint32_t dsOffset = Flags.ValueOf("SB_DS_OFFSET");
    // The field is two's complement: values 16 to 31 map to -16 to -1, so 30 gives -2.
    params.DSOffset = dsOffset >= 16 ? int32_t(dsOffset) - 32 : int32_t(dsOffset);
    params.RefinementTemplate = static_cast<int>(Flags.ValueOf("SB_R_TEMPLATE"));
    if (params.Huffman) HuffmanFlags.LoadWord(reader.ReadU16());
    // Only refinement template 0 carries AT pixels. These four bytes follow the Huffman flags, so
    // this order must stay as it is.
    if (params.Refine && params.RefinementTemplate == 0) ReadAT(reader, params.RefinementAT.data(), 4);
    params.NumInstances = reader.ReadU32();
    // The limit is checked before any decoding, so an inflated count fails at once.
    if (params.NumInstances > limits.MaxSymbolInstances) Fail("more symbol instances than the limit allows");
    params.Width = RegionWidth;
    params.Height = RegionHeight;

    const std::vector<TSegment*> referred = ReferredSegments();
    const std::vector<const TJBIG2Bitmap*> symbols = InputSymbols(referred, limits);
    params.Symbols = symbols;
    // SymbolCodeLength sets both the width of raw ID bits and the arithmetic symbol ID contexts,
    // and it is computed over the combined input list.
    params.SymbolCodeLength = CeilLog2(params.Symbols.size());

    // The arithmetic decoder is bound to the segment data in both modes, because Huffman
    // refinements restart it on their own byte ranges.
    TArithmeticDecoder decoder(reader.Data());
    THuffmanTable symbolIDTable;
    if (params.Huffman) {
        // Custom tables are handed out in the order FS, DS, DT, then the refinement tables,
        // matching the order of the calls below.
        TCustomTables tables(referred);
        const TTextRegionHuffmanFlags& f = HuffmanFlags;
        params.TableFS = SelectTable(f.ValueOf("SB_HUFF_FS"), {6, 7}, 3, tables, "FS");
        params.TableDS = SelectTable(f.ValueOf("SB_HUFF_DS"), {8, 9, 10}, 3, tables, "DS");
        params.TableDT = SelectTable(f.ValueOf("SB_HUFF_DT"), {11, 12, 13}, 3, tables, "DT");
        // The refinement tables mean something only with refinement; some encoders set them regardless.
        if (params.Refine) {
            params.TableRDW = SelectTable(f.ValueOf("SB_HUFF_RDW"), {14, 15}, 3, tables, "RDW");
            params.TableRDH = SelectTable(f.ValueOf("SB_HUFF_RDH"), {14, 15}, 3, tables, "RDH");
            params.TableRDX = SelectTable(f.ValueOf("SB_HUFF_RDX"), {14, 15}, 3, tables, "RDX");
            params.TableRDY = SelectTable(f.ValueOf("SB_HUFF_RDY"), {14, 15}, 3, tables, "RDY");
            params.TableRSize = SelectTable(f.ValueOf("SB_HUFF_RSIZE"), {1}, 1, tables, "RSIZE");
        }
        THuffmanDecoder huffman(reader);
        // symbolIDTable lives in this function's scope, so params.SymbolIDTable stays valid for
        // the whole of DecodeText.
        symbolIDTable = ReadSymbolIDTable(huffman, params.Symbols.size());
        params.SymbolIDTable = &symbolIDTable;
    } else {
        // In arithmetic mode the integer contexts are sized for the ID width, and decoding starts
        // at the current position, right after the header.
        decoder.PrepareIntegerContexts(params.SymbolCodeLength);
        decoder.InitDec(reader.Position());
    }
    // Refinement contexts start without retained statistics. They are needed in both modes, since
    // Huffman refinements are arithmetic-coded too.
    if (params.Refine) decoder.PrepareRefinementContexts(params.RefinementTemplate, nullptr);
    Finish(DecodeText(params, stream.Factory(), decoder, reader));
}

// ---------------------------------------------------------------------------------------------------
void TSymbolDictionarySegment::ReadData(TStreamReader& reader) {
    // Decodes a symbol dictionary (T.88 6.5): the header, then height classes of new symbols, then
    // export runs that choose which of the input and new symbols go into ExportedSymbols. Later
    // segments read those symbols through InputSymbols.
    TJBIG2StreamDecoder& stream = FDecoder;
    TJBIG2Context& context = stream.Context();
    const TJBIG2Limits& limits = context.Limits;
    TJBIG2BitmapFactory& factory = stream.Factory();
    Flags.LoadWord(reader.ReadU16());
    const bool huffman = Flags.ValueOf("SD_HUFF");
    const bool refAgg = Flags.ValueOf("SD_REF_AGG");
    Template = static_cast<int>(Flags.ValueOf("SD_TEMPLATE"));
    RefinementTemplate = static_cast<int>(Flags.ValueOf("SD_R_TEMPLATE"));
    std::array<int8_t, 8> at{};
    std::array<int8_t, 4> refinementAT{};
    // Generic AT pixels exist only in arithmetic mode: 8 bytes for template 0 and 2 otherwise.
    // Entries not read stay zero.
    if (!huffman) ReadAT(reader, at.data(), Template == 0 ? 8 : 2);
    TGenericParams generic;
    generic.Template = Template;
    std::copy(at.begin(), at.end(), generic.AT.begin());
    if (refAgg && RefinementTemplate == 0) ReadAT(reader, refinementAT.data(), 4);
    const uint32_t numExported = reader.ReadU32();
    const uint32_t numNew = reader.ReadU32();

    const std::vector<TSegment*> referred = ReferredSegments();
    const std::vector<const TJBIG2Bitmap*> inputs = InputSymbols(referred, limits);
    // After this check, total never exceeds MaxSymbols, which bounds both known and the export
    // flags.
    if (numNew > limits.MaxSymbols || inputs.size() + numNew > limits.MaxSymbols)
        Fail("more symbols than the limit allows");
    const size_t total = inputs.size() + numNew;
    // IDs span all symbols, input and new, since refinements and aggregates may refer to either
    // kind.
    const int codeLength = CeilLog2(total);

    const THuffmanTable* tableDH = nullptr;
    const THuffmanTable* tableDW = nullptr;
    const THuffmanTable* tableBMSize = nullptr;
    const THuffmanTable* tableAggInst = nullptr;
    if (huffman) {
        // Custom tables are taken in the order DH, DW, BM_SIZE, AGG_INST.
        TCustomTables tables(referred);
        tableDH = SelectTable(Flags.ValueOf("SD_HUFF_DH"), {4, 5}, 3, tables, "the height difference");
        tableDW = SelectTable(Flags.ValueOf("SD_HUFF_DW"), {2, 3}, 3, tables, "the width difference");
        tableBMSize = SelectTable(Flags.ValueOf("SD_HUFF_BM_SIZE"), {1}, 1, tables, "the bitmap size");
        tableAggInst = SelectTable(Flags.ValueOf("SD_HUFF_AGG_INST"), {1}, 1, tables, "the aggregate count");
    }

    // Statistics retained by the last referred-to dictionary, when this one continues from them.
    const TSymbolDictionarySegment* previous = nullptr;
    // When BITMAP_CC_USED is set, only the last dictionary in referral order supplies retained
    // statistics.
    if (Flags.ValueOf("BITMAP_CC_USED"))
        for (TSegment* segment : referred)
            if (auto* dictionary = dynamic_cast<TSymbolDictionarySegment*>(segment)) previous = dictionary;

    TArithmeticDecoder decoder(reader.Data());
    THuffmanDecoder huffmanDecoder(reader);
    // In Huffman mode the arithmetic decoder is not started here. Refinement and aggregate data
    // restart it on their own byte ranges, so its integer contexts are still prepared.
    if (!huffman) {
        decoder.PrepareGenericContexts(Template, previous ? previous->RetainedGeneric.get() : nullptr);
        decoder.PrepareIntegerContexts(codeLength);
        decoder.InitDec(reader.Position());
    } else {
        decoder.PrepareIntegerContexts(codeLength);
    }
    if (refAgg)
        decoder.PrepareRefinementContexts(RefinementTemplate, previous ? previous->RetainedRefinement.get() : nullptr);

    // known grows by one for each new symbol, so a later symbol in this dictionary can refer to
    // the k-th new one by ID inputs.size() + k.
    std::vector<const TJBIG2Bitmap*> known(inputs);  // input symbols, then the new ones as they come
    known.reserve(total);
    OwnSymbols.reserve(numNew);
    std::vector<int64_t> widths;  // Huffman without aggregation: widths of the current height class
    // number reads one field from the active coder and returns false on out-of-band, leaving each
    // caller to decide whether that ends a loop or is an error.
    auto number = [&](const THuffmanTable* table, TIntegerContext which, int64_t& value) {
        return huffman ? huffmanDecoder.DecodeValue(*table, value) : decoder.DecodeInteger(which, value);
    };

    int64_t classHeight = 0;
    uint64_t heightClasses = 0;
    while (OwnSymbols.size() < numNew) {
        // An encoder writes no empty height classes; a few are tolerated, not millions.
        if (++heightClasses > uint64_t{numNew} + 64) Fail("too many height classes");
        int64_t dh = 0;
        if (!number(tableDH, IADH, dh)) Fail("out-of-band height class difference");
        classHeight += dh;
        // Heights and widths accumulate deltas, so a negative delta is valid as long as the
        // running value stays between 0 and INT32_MAX.
        if (classHeight < 0 || classHeight > INT32_MAX) Fail("height class out of range");
        int64_t symbolWidth = 0;
        int64_t totalWidth = 0;
        widths.clear();
        for (;;) {
            int64_t dw = 0;
            // Out-of-band DW ends the height class.
            if (!number(tableDW, IADW, dw)) break;
            // widths holds Huffman symbols not yet created, so the created and pending symbols
            // together must stay below numNew before another one is added.
            if (OwnSymbols.size() + widths.size() >= numNew) Fail("more symbols than declared");
            symbolWidth += dw;
            if (symbolWidth < 0 || symbolWidth > INT32_MAX) Fail("symbol width out of range");
            totalWidth += symbolWidth;
            // The running totalWidth is checked, which covers the collective bitmap of a Huffman
            // class as well as each separate symbol.
            factory.CheckSize(totalWidth, classHeight);
            // Huffman without aggregation only records widths here; the bitmaps come after the
            // class, cut from one collective bitmap.
            if (huffman && !refAgg) {
                widths.push_back(symbolWidth);
                continue;
            }
            TBitmapPtr symbol;
            if (!refAgg) {
                symbol = factory.Create(symbolWidth, classHeight);
                DecodeGeneric(*symbol, generic, decoder);
            } else {
                int64_t instances = 0;
                if (!number(tableAggInst, IAAI, instances)) Fail("out-of-band aggregate count");
                if (instances < 1 || instances > limits.MaxSymbolInstances) Fail("aggregate count out of range");
                // A single instance is a direct refinement of one known symbol; more instances go
                // through a text region.
                if (instances == 1) {
                    // One refined symbol (T.88 6.5.8.2.2).
                    uint32_t id;
                    int64_t rdx = 0, rdy = 0;
                    if (huffman) {
                        // In Huffman mode the ID is codeLength raw bits, and RDX and RDY use
                        // standard table 15.
                        id = huffmanDecoder.ReadBits(codeLength);
                        if (!huffmanDecoder.DecodeValue(StandardHuffmanTable(15), rdx) ||
                            !huffmanDecoder.DecodeValue(StandardHuffmanTable(15), rdy))
                            Fail("out-of-band refinement offset");
                    } else {
                        id = decoder.DecodeSymbolID();
                        if (!decoder.DecodeInteger(IARDX, rdx) || !decoder.DecodeInteger(IARDY, rdy))
                            Fail("out-of-band refinement offset");
                    }
                    // A symbol refined from one that is not there is left empty, as a text region places
                    // nothing for such an instance; its data is still read, so the symbols after it decode.
                    const bool missingReference = id >= known.size();
                    if (missingReference)
                        context.Warn("symbol ID " + std::to_string(id) + " is beyond the " +
                                     std::to_string(known.size()) + " symbols available; the symbol refined from it is empty");
                    size_t end = 0;
                    if (huffman) {
                        int64_t size = 0;
                        // The size uses standard table 1 and is followed by byte alignment. The
                        // arithmetic decoder restarts at the aligned position, and the reader
                        // later seeks to end.
                        if (!huffmanDecoder.DecodeValue(StandardHuffmanTable(1), size)) Fail("bad refinement size");
                        huffmanDecoder.AlignToByte();
                        if (uint64_t(size) > reader.Remaining()) Fail("refinement data runs past the segment");
                        end = reader.Position() + size_t(size);
                        decoder.InitDec(reader.Position());
                    }
                    symbol = factory.Create(symbolWidth, classHeight);
                    // blank is a same-size bitmap, used as the reference only when the ID is
                    // missing.
                    const TBitmapPtr blank = missingReference ? factory.Create(symbolWidth, classHeight) : nullptr;
                    TRefinementParams refinement;
                    refinement.Template = RefinementTemplate;
                    refinement.Reference = missingReference ? blank.get() : known[id];
                    refinement.DX = rdx;
                    refinement.DY = rdy;
                    refinement.AT = refinementAT;
                    // With a missing reference the arithmetic data must still be consumed to keep
                    // the decoder in step, so it is decoded into a bitmap that is then dropped,
                    // and symbol stays as created.
                    if (!missingReference) {
                        DecodeRefinement(*symbol, refinement, decoder);
                    } else if (!huffman) {
                        // Decoded against an empty reference and dropped; Huffman data is passed over below.
                        const TBitmapPtr discarded = factory.Create(symbolWidth, classHeight);
                        DecodeRefinement(*discarded, refinement, decoder);
                    }
                    if (huffman) reader.Seek(end);
                } else {
                    // Several instances aggregated by a text region of the symbol's size (T.88 Table 17).
                    TTextRegionParams text;
                    // The aggregate region uses fixed settings: one strip, the top-left reference
                    // corner, refinement on, and standard tables 6, 8, 11, 15 and 1.
                    text.Huffman = huffman;
                    text.Refine = true;
                    text.Width = symbolWidth;
                    text.Height = classHeight;
                    text.NumInstances = static_cast<uint32_t>(instances);
                    text.LogStrips = 0;
                    // known includes the new symbols decoded so far in this dictionary, so an
                    // aggregate can use them.
                    text.Symbols = known;
                    text.SymbolCodeLength = codeLength;
                    text.RefCorner = 1;
                    text.TableFS = &StandardHuffmanTable(6);
                    text.TableDS = &StandardHuffmanTable(8);
                    text.TableDT = &StandardHuffmanTable(11);
                    text.TableRDW = text.TableRDH = text.TableRDX = text.TableRDY = &StandardHuffmanTable(15);
                    text.TableRSize = &StandardHuffmanTable(1);
                    text.RefinementTemplate = RefinementTemplate;
                    text.RefinementAT = refinementAT;
                    // DecodeText shares this dictionary's decoder and reader, so its contexts and
                    // stream position carry over to the next symbol.
                    symbol = DecodeText(text, factory, decoder, reader);
                }
            }
            // The pointer goes into known before symbol is moved into OwnSymbols, which then keeps
            // the bitmap alive.
            known.push_back(symbol.get());
            OwnSymbols.push_back(std::move(symbol));
        }
        if (huffman && !refAgg) {
            // The class's collective bitmap, cut into its symbols by their widths.
            int64_t size = 0;
            if (!huffmanDecoder.DecodeValue(*tableBMSize, size)) Fail("out-of-band collective bitmap size");
            huffmanDecoder.AlignToByte();
            TBitmapPtr collective = factory.Create(totalWidth, classHeight);
            // A size of 0 means uncompressed rows; any other size is the byte length of MMR data.
            if (size == 0) {
                // Rows as stored, most significant bit first: the bitmap's own layout, less the padding.
                const size_t rowBytes = collective->Stride();
                for (int32_t y = 0; y < collective->Height; ++y) {
                    const std::string_view bytes = reader.ReadBytes(rowBytes);
                    uint8_t* row = collective->Row(y);
                    std::memcpy(row, bytes.data(), rowBytes);
                    // Each row is copied whole at the stride, then its last byte is masked with
                    // LastByteMask.
                    if (rowBytes > 0) row[rowBytes - 1] &= collective->LastByteMask();
                }
            } else {
                if (size < 0 || uint64_t(size) > reader.Remaining()) Fail("collective bitmap runs past the segment");
                // The MMR decoder sees only the stated byte range, and the reader then moves past
                // that range however much of it the decoder used.
                TMMRDecoder mmr(reader.Data().substr(reader.Position(), size_t(size)));
                mmr.DecodeBitmap(*collective);
                reader.Seek(reader.Position() + size_t(size));
            }
            // Symbols are cut left to right. For example, widths 3, 5 and 4 start at x 0, 3 and 8
            // of a 12-wide bitmap.
            int64_t x = 0;
            for (const int64_t width : widths) {
                TBitmapPtr symbol = factory.CopyArea(*collective, x, 0, width, classHeight);
                x += width;
                known.push_back(symbol.get());
                OwnSymbols.push_back(std::move(symbol));
            }
        }
    }

    // Export flags: runs alternately not exported and exported, over the input and the new symbols.
    std::vector<uint8_t> exported(total, 0);
    size_t index = 0;
    uint8_t flag = 0;
    uint64_t runs = 0;
    while (index < total) {
        // Zero-length runs are accepted and do not advance index, so the count of runs bounds the
        // loop instead.
        if (++runs > 2 * uint64_t(total) + 64) Fail("too many export runs");
        int64_t run = 0;
        // Export runs use standard table 1 in Huffman mode or the IAEX context otherwise.
        if (!number(&StandardHuffmanTable(1), IAEX, run)) Fail("out-of-band export run");
        if (run < 0 || uint64_t(run) > total - index) Fail("export run past the symbols");
        // The first run is not exported. For example, runs of 2 and 3 over 5 symbols mark IDs 2 to
        // 4 as exported.
        std::fill_n(exported.begin() + std::ptrdiff_t(index), size_t(run), flag);
        index += size_t(run);
        flag ^= 1;
    }
    // Exports are taken in ID order and stop at numExported, so extra exported flags are dropped;
    // too few only produce a warning.
    for (size_t i = 0; i < total && ExportedSymbols.size() < numExported; ++i)
        if (exported[i]) ExportedSymbols.push_back(known[i]);
    if (ExportedSymbols.size() != numExported)
        context.Warn(Describe() + ": exports " + std::to_string(ExportedSymbols.size()) + " symbols, declares " +
                     std::to_string(numExported));

    // Statistics are kept only in arithmetic mode; a later dictionary with BITMAP_CC_USED picks
    // them up through previous.
    if (Flags.ValueOf("BITMAP_CC_RETAINED") && !huffman) {
        RetainedGeneric = std::make_unique<TArithmeticDecoderStats>(decoder.Generic);
        if (refAgg) RetainedRefinement = std::make_unique<TArithmeticDecoderStats>(decoder.Refinement);
    }
}

}  // namespace brinvale::jbig2
