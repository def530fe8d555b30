// JBIG2 text region decoding, arithmetic and Huffman, with refinement, every corner, transposition and
// combination operator, over a fixed set of symbols.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/image/DravikJBIG2Internal.h"

using namespace brinvale;
using namespace brinvale::jbig2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bytes 0-1 the region flags, byte 2 Huffman table choices, bytes 3-5 width, height (1-64) and
    // instances, bytes 6-9 refinement adaptive pixels; then the coded data.
    if (size < 10) return 0;
    TJBIG2Limits limits = TJBIG2Limits::ForFuzzing();
    limits.MaxPixelWork = 1 << 20;  // refined instances may be large; keep each run short
    TJBIG2Context context(limits);
    TJBIG2BitmapFactory factory(context);
    std::vector<TBitmapPtr> owned;
    std::vector<const TJBIG2Bitmap*> symbols;
    for (int i = 0; i < 6; ++i) {
        owned.push_back(factory.Create(i + 1, 6 - i));
        for (int32_t y = 0; y < owned.back()->Height; ++y)
            for (int32_t x = 0; x < owned.back()->Width; ++x) owned.back()->SetPixel(x, y, (x + y + i) & 1);
        symbols.push_back(owned.back().get());
    }
    TTextRegionFlags flags;
    flags.LoadWord(uint32_t(data[0]) << 8 | data[1]);
    TTextRegionParams params;
    params.Huffman = flags.ValueOf("SB_HUFF");
    params.Refine = flags.ValueOf("SB_REFINE");
    params.LogStrips = static_cast<int>(flags.ValueOf("LOG_SB_STRIPES"));
    params.RefCorner = static_cast<int>(flags.ValueOf("REF_CORNER"));
    params.Transposed = flags.ValueOf("TRANSPOSED");
    params.CombinationOperator = static_cast<int>(flags.ValueOf("SB_COMB_OP"));
    params.DefaultPixel = static_cast<uint8_t>(flags.ValueOf("SB_DEF_PIXEL"));
    const uint32_t offset = flags.ValueOf("SB_DS_OFFSET");
    params.DSOffset = offset >= 16 ? int32_t(offset) - 32 : int32_t(offset);
    params.RefinementTemplate = static_cast<int>(flags.ValueOf("SB_R_TEMPLATE"));
    const uint8_t tables = data[2];
    params.TableFS = &StandardHuffmanTable(6 + (tables & 1));
    params.TableDS = &StandardHuffmanTable(8 + (tables >> 1) % 3);
    params.TableDT = &StandardHuffmanTable(11 + (tables >> 3) % 3);
    params.TableRDW = params.TableRDH = params.TableRDX = params.TableRDY = &StandardHuffmanTable(14 + (tables >> 5 & 1));
    params.TableRSize = &StandardHuffmanTable(1);
    params.Width = data[3] % 64 + 1;
    params.Height = data[4] % 64 + 1;
    params.NumInstances = data[5];
    params.RefinementAT = {static_cast<int8_t>(data[6]), static_cast<int8_t>(data[7]), static_cast<int8_t>(data[8]),
                           static_cast<int8_t>(data[9])};
    params.Symbols = symbols;
    params.SymbolCodeLength = CeilLog2(symbols.size());

    TStreamReader reader(std::string_view(reinterpret_cast<const char*>(data) + 10, size - 10));
    TArithmeticDecoder decoder(reader.Data());
    try {
        THuffmanTable idTable;
        if (params.Huffman && (tables & 0x40)) {
            THuffmanDecoder huffman(reader);
            idTable = ReadSymbolIDTable(huffman, symbols.size());
            params.SymbolIDTable = &idTable;
        }
        decoder.PrepareIntegerContexts(params.SymbolCodeLength);
        decoder.PrepareRefinementContexts(params.RefinementTemplate, nullptr);
        decoder.InitDec(reader.Position());
        const TBitmapPtr region = DecodeText(params, factory, decoder, reader);
        if (region->Width != params.Width || region->Height != params.Height) abort();
        if (!region->PaddingIsClear()) abort();
    } catch (const EJBIG2Error&) {
    }
    return 0;
}
