// Pattern dictionaries and halftone regions (T.88 6.6, 6.7 and Annex C.5).
#include <algorithm>

#include "pdf/image/DravikJBIG2Internal.h"

namespace brinvale::jbig2 {

// Decodes bitsPerPixel bit planes of the grid, the most significant first, so planes[0] is the top
// bit and GrayRow can shift them in that order. Arithmetic-coded planes share one decoder, so the
// generic contexts carry over from plane to plane. MMR planes are read from reader's current
// position, and reader is moved past each one. With bitsPerPixel 0 (a one-pattern dictionary) no
// plane is decoded and the vector stays empty.
std::vector<TBitmapPtr> DecodeGrayScale(int64_t width, int64_t height, int bitsPerPixel, bool mmr, int Template,
                                        const TJBIG2Bitmap* skip, TJBIG2BitmapFactory& factory,
                                        TArithmeticDecoder& decoder, TStreamReader& reader) {
    factory.CheckSize(width, height);
    TGenericParams params;
    params.MMR = mmr;
    params.Template = Template;
    // Skipped pixels are only honoured with arithmetic coding; an MMR plane decodes every cell.
    params.Skip = mmr ? nullptr : skip;
    // Only the first AT pixel depends on the template: (3, -1) for templates 0 and 1, (2, -1) for
    // 2 and 3. The other three are fixed at (-3, -1), (2, -2) and (-2, -2).
    params.AT = {static_cast<int16_t>(Template <= 1 ? 3 : 2), -1, -3, -1, 2, -2, -2, -2};
    std::vector<TBitmapPtr> planes;
    for (int plane = bitsPerPixel - 1; plane >= 0; --plane) {
        TBitmapPtr bits = factory.Create(width, height);
        if (mmr) {
            // Each plane ends with an end-of-facsimile-block code; the next begins at the following byte.
            TMMRDecoder decoderMMR(reader.Data().substr(reader.Position()));
            decoderMMR.DecodeBitmap(*bits);
            decoderMMR.SkipEOFB();
            // Seek also resets the bit position, so the next plane starts on a byte boundary.
            reader.Seek(reader.Position() + decoderMMR.BytesConsumed());
        } else {
            DecodeGeneric(*bits, params, decoder);
        }
        // Gray code: each plane is stored exclusive-or the plane above it.
        if (!planes.empty()) {
            const TJBIG2Bitmap& above = *planes.back();
            for (int32_t y = 0; y < bits->Height; ++y) {
                uint8_t* row = bits->Row(y);
                const uint8_t* previous = above.Row(y);
                // The plane above has already been un-Gray-coded, so XOR with it yields this
                // plane's true bit. For example, stored bits 1 then 1 give value bits 1 then 0.
                // Padding bits are 0 in both planes and stay 0.
                for (size_t i = 0; i < bits->Stride(); ++i) row[i] ^= previous[i];
            }
        }
        planes.push_back(std::move(bits));
    }
    return planes;
}

// Builds each value by shifting in one bit per plane, top plane first. For example, bits 1, 0, 1
// at a column give 0b101 = 5. Columns past a plane's width get no bits from it.
void GrayRow(const std::vector<TBitmapPtr>& planes, int32_t row, std::span<uint32_t> values) {
    std::fill(values.begin(), values.end(), 0u);
    for (const TBitmapPtr& plane : planes) {
        const uint8_t* bits = plane->Row(row);
        const size_t width = std::min(values.size(), size_t(plane->Width));
        size_t x = 0;
        // Each whole byte is loaded once for eight columns; the tail loop takes the last width % 8
        // columns.
        for (; x + 8 <= width; x += 8) {
            const uint32_t byte = bits[x >> 3];
            for (size_t j = 0; j < 8; ++j) values[x + j] = values[x + j] << 1 | ((byte >> (7 - j)) & 1);
        }
        for (; x < width; ++x) values[x] = values[x] << 1 | ((bits[x >> 3] >> (7 - (x & 7))) & 1);
    }
}

// All patterns are decoded as one collective bitmap, side by side, count * width pixels wide, and
// then cut into count bitmaps of width x height.
void TPatternDictionarySegment::ReadData(TStreamReader& reader) {
    TJBIG2BitmapFactory& factory = FDecoder.Factory();
    const TJBIG2Limits& limits = FDecoder.Context().Limits;
    Flags.LoadWord(reader.ReadByte());
    const bool mmr = Flags.ValueOf("HD_MMR");
    const int Template = static_cast<int>(Flags.ValueOf("HD_TEMPLATE"));
    const int64_t width = reader.ReadByte();
    const int64_t height = reader.ReadByte();
    // Widened before the + 1, so a stored 0xFFFFFFFF gives 2^32 patterns rather than wrapping to
    // 0, and the limit check then rejects it.
    const uint64_t count = uint64_t{reader.ReadU32()} + 1;
    if (width == 0 || height == 0) Fail("empty patterns");
    if (count > limits.MaxPatterns) Fail("more patterns than the limit allows");
    TBitmapPtr collective = factory.Create(int64_t(count) * width, height);
    if (mmr) {
        TMMRDecoder decoder(reader.Data().substr(reader.Position()));
        // reader is not moved past the MMR data.
        decoder.DecodeBitmap(*collective);
    } else {
        TArithmeticDecoder decoder(reader.Data());
        decoder.PrepareGenericContexts(Template, nullptr);
        // Fresh contexts (no previous statistics); decoding starts right after the seven header
        // bytes.
        decoder.InitDec(reader.Position());
        TGenericParams params;
        params.Template = Template;
        // The first AT pixel is one pattern width to the left on the same row; for example, width
        // 8 gives (-8, 0).
        params.AT = {static_cast<int16_t>(-width), 0, -3, -1, 2, -2, -2, -2};
        DecodeGeneric(*collective, params, decoder);
    }
    Patterns.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i)
        Patterns.push_back(factory.CopyArea(*collective, int64_t(i) * width, 0, width, height));
}

// All patterns share the first one's size. With a width above kMaxWordWidth or an operator outside
// 0..4, FRows stays empty and every Draw goes through Compose. Otherwise the rows of pattern i are
// FRows[i * FHeight ..]. FPatterns is a reference, so the vector must outlive the blitter.
TPatternBlitter::TPatternBlitter(const std::vector<TBitmapPtr>& patterns, int op)
    : FPatterns(patterns), FOp(op), FWidth(patterns.front()->Width), FHeight(patterns.front()->Height) {
    if (FWidth > kMaxWordWidth || op < 0 || op > 4) return;
    FRows.reserve(patterns.size() * size_t(FHeight));
    for (const TBitmapPtr& pattern : patterns)
        for (int32_t y = 0; y < FHeight; ++y) FRows.push_back(LoadPixels64(pattern->Row(y)) & Mask(0));
}

uint64_t TPatternBlitter::Draw(TJBIG2Bitmap& region, size_t index, int64_t x, int64_t y) const {
    // The word path writes whole columns without clipping them, so it is only taken when the cell
    // lies within the region's width. Any other cell is composed.
    if (FRows.empty() || x < 0 || x > int64_t{region.Width} - FWidth) return region.Compose(*FPatterns[index], x, y, FOp);
    const int64_t top = std::max<int64_t>(0, -y);
    // Rows are clipped instead. For example, y = -3, FHeight 8 and region height 100 give top 3
    // and bottom 8: five rows drawn and 5 * FWidth returned.
    const int64_t bottom = std::min<int64_t>(FHeight, int64_t{region.Height} - y);
    if (top >= bottom) return 0;
    const uint64_t* rows = FRows.data() + index * size_t(FHeight);
    // The operator becomes a template argument, so the row loop holds no switch. Here FOp is 0..4,
    // so default means REPLACE.
    switch (FOp) {
    case 0: Blit<0>(region, rows, x, y, top, bottom); break;
    case 1: Blit<1>(region, rows, x, y, top, bottom); break;
    case 2: Blit<2>(region, rows, x, y, top, bottom); break;
    case 3: Blit<3>(region, rows, x, y, top, bottom); break;
    default: Blit<4>(region, rows, x, y, top, bottom); break;
    }
    return uint64_t(FWidth) * uint64_t(bottom - top);
}

template <int Op>
void TPatternBlitter::Blit(TJBIG2Bitmap& region, const uint64_t* rows, int64_t x, int64_t y, int64_t top,
                           int64_t bottom) const {
    // For example, x = 13 gives byte 1 and shift 5; with width 10 the mask then covers bits 5..14
    // from the top. Width 57 plus shift 7 still fits the word.
    const auto shift = static_cast<unsigned>(x & 7);
    const uint64_t mask = Mask(shift);
    const size_t stride = region.Stride();
    uint8_t* p = region.Row(static_cast<int32_t>(y + top)) + (x >> 3);
    for (int64_t r = top; r < bottom; ++r, p += stride) {
        const uint64_t old = LoadPixels64(p);
        // Pixels outside the mask keep their old value, so neighbours and the row's padding are
        // left as they were.
        StorePixels64(p, (old & ~mask) | (CombinePixels<Op>(old, rows[r] >> shift) & mask));
    }
}

// Reads the region information and the halftone header, and takes the patterns from the first
// referred segment. It builds the region, filled with the default pixel, and optionally marks
// skipped cells. Then it decodes the gray planes and draws each cell's pattern row by row.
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
    // HGX and HGY are signed and carry eight fraction bits, hence the >> 8 in cellX and cellY.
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
    // For example, 5 patterns give 3 planes: values 0..7, of which 5..7 name no pattern.
    const int bitsPerPixel = CeilLog2(patterns.size());

    TBitmapPtr region = factory.Create(RegionWidth, RegionHeight);
    if (Flags.ValueOf("H_DEF_PIXEL")) region->Fill(1);
    factory.CheckSize(gridWidth, gridHeight);
    // The grid size is checked and each cell charged before any plane is decoded.
    context.Spend(uint64_t(gridWidth) * uint64_t(gridHeight));
    // A grid without cells draws nothing, yet its other side may be billions long: no loop may walk it.
    if (gridWidth == 0 || gridHeight == 0) {
        Finish(std::move(region));
        return;
    }

    // Cell (ng, mg) sits at ((HGX + mg * HRY + ng * HRX) >> 8, (HGY + mg * HRX - ng * HRY) >> 8): 64-bit
    // sums and arithmetic (flooring) shifts, so a cell left of or above the region has a negative place.
    auto cellX = [&](int64_t mg, int64_t ng) { return (gridX + mg * vectorY + ng * vectorX) >> 8; };
    auto cellY = [&](int64_t mg, int64_t ng) { return (gridY + mg * vectorX - ng * vectorY) >> 8; };

    TBitmapPtr skip;
    if (enableSkip) {
        // One bit per cell, laid out like a bitmap row; a set bit means the cell is not drawn.
        skip = factory.Create(gridWidth, gridHeight);
        for (int64_t mg = 0; mg < gridHeight; ++mg) {
            uint8_t* row = skip->Row(static_cast<int32_t>(mg));
            for (int64_t ng = 0; ng < gridWidth; ++ng) {
                const int64_t x = cellX(mg, ng);
                const int64_t y = cellY(mg, ng);
                // Skipped: cells whose pattern would lie wholly outside the region.
                if (x + patternWidth <= 0 || x >= RegionWidth || y + patternHeight <= 0 || y >= RegionHeight)
                    row[ng >> 3] |= static_cast<uint8_t>(0x80 >> (ng & 7));
            }
        }
    }

    // DecodeGrayScale takes a decoder in both cases; with MMR it stays uninitialised and unused.
    TArithmeticDecoder decoder(reader.Data());
    if (!mmr) {
        decoder.PrepareGenericContexts(Template, nullptr);
        decoder.InitDec(reader.Position());
    }
    const TPatternBlitter blitter(patterns, op);
    const std::vector<TBitmapPtr> planes = DecodeGrayScale(gridWidth, gridHeight, bitsPerPixel, mmr, Template,
                                                           skip.get(), factory, decoder, reader);
    // One row of values at a time.
    std::vector<uint32_t> grayRow(static_cast<size_t>(gridWidth), 0);
    bool warnedMissingPattern = false;
    for (int64_t mg = 0; mg < gridHeight; ++mg) {
        const uint8_t* skipRow = skip ? skip->Row(static_cast<int32_t>(mg)) : nullptr;
        GrayRow(planes, static_cast<int32_t>(mg), grayRow);
        for (int64_t ng = 0; ng < gridWidth; ++ng) {
            // The skip bitmap also applies to MMR grids, whose cells were still decoded.
            if (skipRow && (skipRow[ng >> 3] >> (7 - (ng & 7))) & 1) continue;
            const uint32_t value = grayRow[ng];
            if (value >= patterns.size()) {
                // A cell whose value has no pattern places nothing; the rest of the region still draws.
                if (!warnedMissingPattern)
                    context.Warn("gray value " + std::to_string(value) + " has no pattern (the dictionary has " +
                                 std::to_string(patterns.size()) + "); its cells are left empty");
                // The warning is given once per region; later missing values are skipped silently.
                warnedMissingPattern = true;
                continue;
            }
            // Each cell costs its drawn pixels plus one, so a cell clipped away entirely (Draw
            // returns 0) is still charged.
            context.Spend(blitter.Draw(*region, value, cellX(mg, ng), cellY(mg, ng)) + 1);
        }
    }
    Finish(std::move(region));
}

}  // namespace brinvale::jbig2
