// JBIG2 bitmaps are packed one bit per pixel and worked on a byte or a word at a time. Each procedure that
// does so is checked here against the same work done one pixel at a time on one byte per pixel, at every
// bit offset and across byte and word boundaries: composition, spans and fills, halftone pattern drawing,
// and generic and refinement region decoding (their contexts gathered pixel by pixel from the templates).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/image/DravikJBIG2Internal.h"

namespace brinvale {
namespace {

using jbig2::TJBIG2Bitmap;

// One byte per pixel; outside it every pixel reads 0.
struct TPixels {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Bytes;

    TPixels(int32_t width, int32_t height) : Width(width), Height(height), Bytes(size_t(width) * size_t(height), 0) {}
    uint8_t At(int64_t x, int64_t y) const {
        return x >= 0 && y >= 0 && x < Width && y < Height ? Bytes[size_t(y * Width + x)] : 0;
    }
    void Set(int64_t x, int64_t y, uint8_t v) { Bytes[size_t(y * Width + x)] = v; }
    bool operator==(const TPixels&) const = default;
};

// A small deterministic generator (xorshift), so every run checks the same cases.
class TRandom {
public:
    explicit TRandom(uint32_t seed) : FState(seed * 2654435761u + 1) {}
    uint32_t Next() {
        FState ^= FState << 13;
        FState ^= FState >> 17;
        FState ^= FState << 5;
        return FState;
    }
    TPixels Pixels(int32_t width, int32_t height) {
        TPixels pixels(width, height);
        for (uint8_t& pixel : pixels.Bytes) pixel = Next() >> 31;
        return pixels;
    }
    std::string Bytes(size_t count) {
        std::string bytes(count, '\0');
        for (char& byte : bytes) byte = static_cast<char>(Next() >> 24);
        return bytes;
    }

private:
    uint32_t FState;
};

TPixels Unpacked(const TJBIG2Bitmap& bitmap) {
    TPixels pixels(bitmap.Width, bitmap.Height);
    for (int32_t y = 0; y < bitmap.Height; ++y)
        for (int32_t x = 0; x < bitmap.Width; ++x) pixels.Set(x, y, bitmap.Pixel(x, y));
    return pixels;
}

std::unique_ptr<TJBIG2Bitmap> Packed(const TPixels& pixels) {
    auto bitmap = std::make_unique<TJBIG2Bitmap>(pixels.Width, pixels.Height);
    for (int32_t y = 0; y < pixels.Height; ++y)
        for (int32_t x = 0; x < pixels.Width; ++x) bitmap->SetPixel(x, y, pixels.At(x, y));
    return bitmap;
}

uint8_t CombinePixel(uint8_t d, uint8_t s, int op) {
    switch (op) {
    case 0: return d | s;
    case 1: return d & s;
    case 2: return d ^ s;
    case 3: return d == s;
    case 4: return s;
    default: return d;
    }
}

// Source into target at (x, y), clipped; the pixels combined (none for an unknown operator).
uint64_t ComposePixels(TPixels& target, const TPixels& source, int64_t x, int64_t y, int op) {
    uint64_t count = 0;
    for (int32_t sy = 0; sy < source.Height; ++sy) {
        for (int32_t sx = 0; sx < source.Width; ++sx) {
            const int64_t tx = x + sx, ty = y + sy;
            if (tx < 0 || ty < 0 || tx >= target.Width || ty >= target.Height || op > 4) continue;
            target.Set(tx, ty, CombinePixel(target.At(tx, ty), source.At(sx, sy), op));
            ++count;
        }
    }
    return count;
}

TEST(JBIG2Bitmaps, CompositionAtEveryBitOffsetMatchesPixelByPixel) {
    TRandom random(1);
    for (int32_t sourceWidth : {1, 5, 8, 13, 57, 64, 71}) {
        for (int op = 0; op <= 5; ++op) {
            for (int64_t x = -sourceWidth - 1; x <= 76; ++x) {
                for (int64_t y : {-2, 0, 3}) {
                    const TPixels source = random.Pixels(sourceWidth, 4);
                    TPixels expected = random.Pixels(75, 6);
                    const auto target = Packed(expected);
                    const uint64_t count = target->Compose(*Packed(source), x, y, op);
                    EXPECT_EQ(count, ComposePixels(expected, source, x, y, op));
                    ASSERT_TRUE(Unpacked(*target) == expected) << "width " << sourceWidth << ", op " << op << " at " << x << ", " << y;
                    ASSERT_TRUE(target->PaddingIsClear());
                }
            }
        }
    }
}

TEST(JBIG2Bitmaps, SpansFillsAndGrowthKeepThePaddingClear) {
    for (int64_t x0 = -2; x0 <= 72; ++x0) {
        for (int64_t x1 = x0; x1 <= 72; ++x1) {
            TJBIG2Bitmap bitmap(70, 2);
            bitmap.SetSpan(1, x0, x1);
            for (int32_t x = 0; x < 70; ++x) {
                ASSERT_EQ(bitmap.Pixel(x, 1), x >= x0 && x < x1) << x0 << ".." << x1 << " at " << x;
                ASSERT_EQ(bitmap.Pixel(x, 0), 0);
            }
            ASSERT_TRUE(bitmap.PaddingIsClear());
        }
    }
    for (int32_t width = 1; width <= 17; ++width) {
        TJBIG2Bitmap bitmap(width, 2);
        bitmap.Fill(1);
        bitmap.GrowTo(5, 0);
        bitmap.GrowTo(7, 1);
        TPixels expected(width, 7);
        for (int32_t y : {0, 1, 5, 6})
            for (int32_t x = 0; x < width; ++x) expected.Set(x, y, 1);
        EXPECT_TRUE(Unpacked(bitmap) == expected) << width;
        EXPECT_TRUE(bitmap.PaddingIsClear()) << width;
    }
}

TEST(JBIG2Bitmaps, HalftonePatternsDrawnAsWordsMatchPixelByPixel) {
    // Up to 57 pixels wide a pattern row is drawn as one word; wider ones, and cells reaching past the
    // region's left or right edge, go through composition.
    TRandom random(2);
    for (const auto& [width, height] : {std::pair{1, 3}, {7, 2}, {8, 5}, {9, 4}, {57, 3}, {58, 3}, {64, 2}}) {
        std::vector<jbig2::TBitmapPtr> patterns;
        std::vector<TPixels> pixels;
        for (int i = 0; i < 3; ++i) {
            pixels.push_back(random.Pixels(width, height));
            patterns.push_back(Packed(pixels.back()));
        }
        for (int op = 0; op <= 5; ++op) {
            const jbig2::TPatternBlitter blitter(patterns, op);
            for (int64_t x = -width - 1; x <= 81; ++x) {
                for (int64_t y : {-2, 0, 8}) {
                    const size_t index = size_t(x + 100) % 3;
                    TPixels expected = random.Pixels(80, 10);
                    const auto region = Packed(expected);
                    const uint64_t count = blitter.Draw(*region, index, x, y);
                    EXPECT_EQ(count, ComposePixels(expected, pixels[index], x, y, op));
                    ASSERT_TRUE(Unpacked(*region) == expected) << width << " x " << height << ", op " << op << " at " << x << ", " << y;
                    ASSERT_TRUE(region->PaddingIsClear());
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Region decoding pixel by pixel.

// A template pixel (x, y) relative to the pixel decoded; y == kAdaptive marks adaptive pixel x instead.
constexpr int kAdaptive = 99;
using TTemplate = std::vector<std::array<int, 2>>;

// The generic templates' pixels from the context's highest bit to its lowest.
const TTemplate kGenericTemplates[4] = {
    {{3, kAdaptive}, {-1, -2}, {0, -2}, {1, -2}, {2, kAdaptive}, {1, kAdaptive}, {-2, -1}, {-1, -1}, {0, -1},
     {1, -1}, {2, -1}, {0, kAdaptive}, {-4, 0}, {-3, 0}, {-2, 0}, {-1, 0}},
    {{-1, -2}, {0, -2}, {1, -2}, {2, -2}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {2, -1}, {0, kAdaptive},
     {-3, 0}, {-2, 0}, {-1, 0}},
    {{-1, -2}, {0, -2}, {1, -2}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {0, kAdaptive}, {-2, 0}, {-1, 0}},
    {{-3, -1}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {0, kAdaptive}, {-4, 0}, {-3, 0}, {-2, 0}, {-1, 0}},
};

TPixels DecodeGenericPixelByPixel(int32_t width, int32_t height, const jbig2::TGenericParams& params,
                                  const TPixels* skip, const std::string& data) {
    static constexpr uint32_t kRowFlagContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
    jbig2::TArithmeticDecoder decoder(data);
    decoder.PrepareGenericContexts(params.Template, nullptr);
    decoder.InitDec(0);
    TPixels out(width, height);
    bool duplicate = false;
    for (int32_t y = 0; y < height; ++y) {
        if (params.TPGDON) {
            duplicate ^= decoder.DecodeBit(decoder.Generic, kRowFlagContext[params.Template]) != 0;
            if (duplicate) {
                for (int32_t x = 0; x < width; ++x) out.Set(x, y, out.At(x, y - 1));
                continue;
            }
        }
        for (int32_t x = 0; x < width; ++x) {
            if (skip && skip->At(x, y)) continue;
            uint32_t context = 0;
            for (const auto& [dx, dy] : kGenericTemplates[params.Template]) {
                const int64_t px = dy == kAdaptive ? x + params.AT[size_t(2 * dx)] : x + dx;
                const int64_t py = dy == kAdaptive ? y + params.AT[size_t(2 * dx + 1)] : y + dy;
                context = context << 1 | out.At(px, py);  // pixels not decoded yet are still 0
            }
            out.Set(x, y, static_cast<uint8_t>(decoder.DecodeBit(decoder.Generic, context)));
        }
    }
    return out;
}

TEST(JBIG2Regions, GenericDecodingMatchesPixelByPixel) {
    struct TAdaptive {
        const char* Name;
        std::array<int16_t, 8> AT;  // template 0; templates 1-3 use the first pixel
    } adaptives[] = {
        {"nominal", {3, -1, -3, -1, 2, -2, -2, -2}},
        {"rows above", {-5, -1, 4, -2, -7, -3, 1, -1}},
        {"current row, near", {-1, 0, -2, -1, -7, 0, 2, -2}},
        {"current row, far", {-8, 0, -9, 0, -64, 0, -100, 0}},
        {"not decoded yet", {0, 0, 3, 0, 0, 1, -2, 2}},
        {"outside", {120, -1, -128, -1, 5, -40, 127, -127}},
    };
    TRandom random(3);
    for (int32_t width : {1, 3, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 70}) {
        for (int Template = 0; Template < 4; ++Template) {
            for (const TAdaptive& adaptive : adaptives) {
                for (int variant = 0; variant < 4; ++variant) {
                    jbig2::TGenericParams params;
                    params.Template = Template;
                    params.AT = adaptive.AT;
                    if (Template > 0 && std::string(adaptive.Name) == "nominal") params.AT[0] = Template == 1 ? 3 : 2;
                    params.TPGDON = variant & 1;
                    const TPixels skipPixels = random.Pixels(width, 9);
                    const auto skip = Packed(skipPixels);
                    if (variant & 2) params.Skip = skip.get();
                    const std::string data = random.Bytes(300);

                    jbig2::TArithmeticDecoder decoder(data);
                    decoder.PrepareGenericContexts(Template, nullptr);
                    decoder.InitDec(0);
                    TJBIG2Bitmap bitmap(width, 9);
                    jbig2::DecodeGeneric(bitmap, params, decoder);
                    const TPixels expected =
                        DecodeGenericPixelByPixel(width, 9, params, params.Skip ? &skipPixels : nullptr, data);
                    ASSERT_TRUE(Unpacked(bitmap) == expected) << "width " << width << ", template " << Template << ", "
                                                              << adaptive.Name << ", variant " << variant;
                    ASSERT_TRUE(bitmap.PaddingIsClear());
                }
            }
        }
    }
}

// The refinement templates' pixels, highest bit first; reference pixels are relative to (x - DX, y - DY).
struct TRefinementPixel {
    bool Reference;
    int X;
    int Y;  // kAdaptive: adaptive pixel X (0 in the bitmap, 1 in the reference)
};
const std::vector<TRefinementPixel> kRefinementTemplates[2] = {
    {{true, 1, kAdaptive}, {true, 0, -1}, {true, 1, -1}, {true, -1, 0}, {true, 0, 0}, {true, 1, 0}, {true, -1, 1},
     {true, 0, 1}, {true, 1, 1}, {false, 0, kAdaptive}, {false, 0, -1}, {false, 1, -1}, {false, -1, 0}},
    {{true, 0, -1}, {true, -1, 0}, {true, 0, 0}, {true, 1, 0}, {true, 0, 1}, {true, 1, 1}, {false, -1, -1},
     {false, 0, -1}, {false, 1, -1}, {false, -1, 0}},
};

TPixels RefinePixelByPixel(int32_t width, int32_t height, const jbig2::TRefinementParams& params,
                           const TPixels& reference, const std::string& data) {
    jbig2::TArithmeticDecoder decoder(data);
    decoder.PrepareRefinementContexts(params.Template, nullptr);
    decoder.InitDec(0);
    TPixels out(width, height);
    bool typical = false;
    for (int32_t y = 0; y < height; ++y) {
        if (params.TPGRON) typical ^= decoder.DecodeBit(decoder.Refinement, params.Template == 0 ? 0x100 : 0x080) != 0;
        for (int32_t x = 0; x < width; ++x) {
            const int64_t rx = x - params.DX, ry = y - params.DY;
            int around = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) around += reference.At(rx + dx, ry + dy);
            if (typical && (around == 0 || around == 9)) {
                out.Set(x, y, around == 9);
                continue;
            }
            uint32_t context = 0;
            for (const TRefinementPixel& p : kRefinementTemplates[params.Template]) {
                int64_t px = p.X, py = p.Y;
                if (p.Y == kAdaptive) {
                    px = params.AT[size_t(2 * p.X)];
                    py = params.AT[size_t(2 * p.X + 1)];
                }
                context = context << 1 | (p.Reference ? reference.At(rx + px, ry + py) : out.At(x + px, y + py));
            }
            out.Set(x, y, static_cast<uint8_t>(decoder.DecodeBit(decoder.Refinement, context)));
        }
    }
    return out;
}

TEST(JBIG2Regions, RefinementDecodingMatchesPixelByPixel) {
    const std::array<int8_t, 4> adaptives[] = {
        {-1, -1, -1, -1},  // nominal
        {-3, 0, 2, 1},     // the current row to the left; the reference below
        {2, -1, -9, -2},
        {1, 0, 40, 0},     // a pixel not decoded yet; a reference pixel far outside
    };
    TRandom random(4);
    const TPixels referencePixels = random.Pixels(37, 11);
    const auto reference = Packed(referencePixels);
    for (int32_t width : {1, 8, 9, 30, 70}) {
        for (int Template = 0; Template < 2; ++Template) {
            for (const auto& at : adaptives) {
                for (int64_t dx : {-9, -1, 0, 3, 8, 50}) {
                    for (int64_t dy : {-2, 0, 1}) {
                        for (bool typical : {false, true}) {
                            jbig2::TRefinementParams params;
                            params.Template = Template;
                            params.TPGRON = typical;
                            params.Reference = reference.get();
                            params.DX = dx;
                            params.DY = dy;
                            params.AT = at;
                            const std::string data = random.Bytes(200);
                            jbig2::TArithmeticDecoder decoder(data);
                            decoder.PrepareRefinementContexts(Template, nullptr);
                            decoder.InitDec(0);
                            TJBIG2Bitmap bitmap(width, 12);
                            jbig2::DecodeRefinement(bitmap, params, decoder);
                            ASSERT_TRUE(Unpacked(bitmap) == RefinePixelByPixel(width, 12, params, referencePixels, data))
                                << "width " << width << ", template " << Template << ", at " << int(at[0]) << ","
                                << int(at[1]) << "," << int(at[2]) << "," << int(at[3]) << ", offset " << dx << ", "
                                << dy << (typical ? ", TPGRON" : "");
                            ASSERT_TRUE(bitmap.PaddingIsClear());
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace brinvale
