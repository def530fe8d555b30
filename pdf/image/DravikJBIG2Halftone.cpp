// Pattern dictionaries and halftone regions (T.88 6.6, 6.7 and Annex C.5).
#include <algorithm>

#include "pdf/image/DravikJBIG2Internal.h"

namespace brinvale::jbig2 {

std::vector<uint32_t> DecodeGrayScale(int64_t width, int64_t height, int bitsPerPixel, bool mmr, int Template,
                                      const TJBIG2Bitmap* skip, TJBIG2BitmapFactory& factory,
                                      TArithmeticDecoder& decoder, TStreamReader& reader) {
    factory.CheckSize(width, height);
    std::vector<uint32_t> values(size_t(width) * size_t(height), 0);
    TGenericParams params;
    params.MMR = mmr;
    params.Template = Template;
    params.Skip = mmr ? nullptr : skip;
    params.AT = {static_cast<int16_t>(Template <= 1 ? 3 : 2), -1, -3, -1, 2, -2, -2, -2};
    for (int plane = bitsPerPixel - 1; plane >= 0; --plane) {
        TBitmapPtr bits = factory.Create(width, height);
        if (mmr) {
            // Each plane ends with an end-of-facsimile-block code; the next begins at the following byte.
            TMMRDecoder decoderMMR(reader.Data().substr(reader.Position()));
            decoderMMR.DecodeBitmap(*bits);
            decoderMMR.SkipEOFB();
            reader.Seek(reader.Position() + decoderMMR.BytesConsumed());
        } else {
            DecodeGeneric(*bits, params, decoder);
        }
        // Gray code: each plane is stored exclusive-or the plane above it.
        const uint8_t* pixels = bits->Data();
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = values[i] << 1 | (pixels[i] ^ (values[i] & 1));
    }
    return values;
}

void TPatternDictionarySegment::ReadData(TStreamReader& reader) {
    TJBIG2BitmapFactory& factory = FDecoder.Factory();
    const TJBIG2Limits& limits = FDecoder.Context().Limits;
    Flags.LoadWord(reader.ReadByte());
    const bool mmr = Flags.ValueOf("HD_MMR");
    const int Template = static_cast<int>(Flags.ValueOf("HD_TEMPLATE"));
    const int64_t width = reader.ReadByte();
    const int64_t height = reader.ReadByte();
    const uint64_t count = uint64_t{reader.ReadU32()} + 1;
    if (width == 0 || height == 0) Fail("empty patterns");
    if (count > limits.MaxPatterns) Fail("more patterns than the limit allows");
    TBitmapPtr collective = factory.Create(int64_t(count) * width, height);
    if (mmr) {
        TMMRDecoder decoder(reader.Data().substr(reader.Position()));
        decoder.DecodeBitmap(*collective);
    } else {
        TArithmeticDecoder decoder(reader.Data());
        decoder.PrepareGenericContexts(Template, nullptr);
        decoder.InitDec(reader.Position());
        TGenericParams params;
        params.Template = Template;
        params.AT = {static_cast<int16_t>(-width), 0, -3, -1, 2, -2, -2, -2};
        DecodeGeneric(*collective, params, decoder);
    }
    Patterns.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i)
        Patterns.push_back(factory.CopyArea(*collective, int64_t(i) * width, 0, width, height));
}

void THalftoneRegionSegment::ReadData(TStreamReader& reader) {
    TRegionSegment::ReadData(reader);
    TJBIG2Context& context = FDecoder.Context();
    TJBIG2BitmapFactory& factory = FDecoder.Factory();
    Flags.LoadWord(reader.ReadByte());
    const bool mmr = Flags.ValueOf("H_MMR");
    const int Template = static_cast<int>(Flags.ValueOf("H_TEMPLATE"));
    const bool enableSkip = Flags.ValueOf("H_ENABLE_SKIP");
    const int op = static_cast<int>(Flags.ValueOf("H_COMB_OP"));
    const int64_t gridWidth = reader.ReadU32();
    const int64_t gridHeight = reader.ReadU32();
    const int64_t gridX = reader.ReadS32();
    const int64_t gridY = reader.ReadS32();
    const int64_t vectorX = reader.ReadU16();
    const int64_t vectorY = reader.ReadU16();

    TPatternDictionarySegment* dictionary = nullptr;
    const std::vector<TSegment*> referred = ReferredSegments();
    if (!referred.empty()) dictionary = dynamic_cast<TPatternDictionarySegment*>(referred.front());
    if (!dictionary || dictionary->Patterns.empty()) Fail("the halftone region refers to no pattern dictionary");
    const std::vector<TBitmapPtr>& patterns = dictionary->Patterns;
    const int64_t patternWidth = patterns.front()->Width;
    const int64_t patternHeight = patterns.front()->Height;
    const int bitsPerPixel = CeilLog2(patterns.size());

    TBitmapPtr region = factory.Create(RegionWidth, RegionHeight);
    if (Flags.ValueOf("H_DEF_PIXEL")) region->Fill(1);
    factory.CheckSize(gridWidth, gridHeight);
    context.Spend(uint64_t(gridWidth) * uint64_t(gridHeight));

    // Cell (ng, mg) sits at ((HGX + mg * HRY + ng * HRX) >> 8, (HGY + mg * HRX - ng * HRY) >> 8): 64-bit
    // sums and arithmetic (flooring) shifts, so a cell left of or above the region has a negative place.
    auto cellX = [&](int64_t mg, int64_t ng) { return (gridX + mg * vectorY + ng * vectorX) >> 8; };
    auto cellY = [&](int64_t mg, int64_t ng) { return (gridY + mg * vectorX - ng * vectorY) >> 8; };

    TBitmapPtr skip;
    if (enableSkip) {
        skip = factory.Create(gridWidth, gridHeight);
        for (int64_t mg = 0; mg < gridHeight; ++mg) {
            uint8_t* row = skip->RowBytes(static_cast<int32_t>(mg));
            for (int64_t ng = 0; ng < gridWidth; ++ng) {
                const int64_t x = cellX(mg, ng);
                const int64_t y = cellY(mg, ng);
                // Skipped: cells whose pattern would lie wholly outside the region.
                row[ng] = x + patternWidth <= 0 || x >= RegionWidth || y + patternHeight <= 0 || y >= RegionHeight;
            }
        }
    }

    TArithmeticDecoder decoder(reader.Data());
    if (!mmr) {
        decoder.PrepareGenericContexts(Template, nullptr);
        decoder.InitDec(reader.Position());
    }
    const std::vector<uint32_t> gray = DecodeGrayScale(gridWidth, gridHeight, bitsPerPixel, mmr, Template,
                                                       skip.get(), factory, decoder, reader);
    for (int64_t mg = 0; mg < gridHeight; ++mg) {
        for (int64_t ng = 0; ng < gridWidth; ++ng) {
            if (skip && skip->RowBytes(static_cast<int32_t>(mg))[ng]) continue;
            const uint32_t value = gray[size_t(mg * gridWidth + ng)];
            if (value >= patterns.size())
                Fail("gray value " + std::to_string(value) + " has no pattern (the dictionary has " +
                     std::to_string(patterns.size()) + ")");
            context.Spend(region->Compose(*patterns[value], cellX(mg, ng), cellY(mg, ng), op) + 1);
        }
    }
    Finish(std::move(region));
}

}  // namespace brinvale::jbig2
