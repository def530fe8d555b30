/*
 * Checks that TRowSink, when it shrinks an image to a smaller target size, gives the same pixels
 * as a plain box filter worked out here. BoxFilter weighs each source pixel by its overlap with a
 * target pixel on a grid scaled by both sizes, and Pixels reads one channel of a finished bitmap
 * back into a flat list to compare. Rows reach a sink either through CommitRow with a buffer or by
 * filling Row() and calling Commit, and Finish then builds the bitmap from a list of colours. The
 * tests cover 1-bit, 8-bit grey and 24-bit rows, and rows wide enough that their sums pass 32
 * bits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "pdf/image/DravikImageDecoderInternal.h"

namespace brinvale {
namespace {

using imagedecoder::TRowSink;

struct TReduction {
    int32_t Width, Height, TargetWidth, TargetHeight;
};

// The box filter from its definition: target pixel (x, y) is the mean of the source over the area it
// covers, each source pixel weighted by its overlap, rounded to nearest.
std::vector<uint8_t> BoxFilter(const std::vector<uint8_t>& Values, const TReduction& R, int32_t Channels = 1,
                               int32_t Channel = 0) {
    // Source pixel s spans [s*TargetSide, (s+1)*TargetSide) and target pixel t spans
    // [t*SourceSide, (t+1)*SourceSide), so every end is an integer and the result is the length
    // they share, 0 when they are apart. Example with 9 columns to 4: source 2 spans [8, 12),
    // target 0 spans [0, 9), overlap 1.
    auto overlap = [](uint64_t Source, uint64_t Target, uint64_t SourceSide, uint64_t TargetSide) {
        const uint64_t s0 = Source * TargetSide, s1 = s0 + TargetSide;
        const uint64_t t0 = Target * SourceSide, t1 = t0 + SourceSide;
        return std::max(s0, t0) < std::min(s1, t1) ? std::min(s1, t1) - std::max(s0, t0) : uint64_t{0};
    };
    // On the scaled grid one target pixel covers Width by Height, so dividing the weighted sum by
    // total gives the mean, and adding total / 2 first rounds it to nearest.
    const uint64_t total = static_cast<uint64_t>(R.Width) * static_cast<uint64_t>(R.Height);
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < R.TargetHeight; ++y)
        for (int32_t x = 0; x < R.TargetWidth; ++x) {
            uint64_t sum = 0;
            for (int32_t j = 0; j < R.Height; ++j)
                for (int32_t i = 0; i < R.Width; ++i)
                    sum += overlap(i, x, R.Width, R.TargetWidth) * overlap(j, y, R.Height, R.TargetHeight) *
                           Values[(static_cast<size_t>(j) * R.Width + i) * Channels + Channel];
            out.push_back(static_cast<uint8_t>((sum + total / 2) / total));
        }
    return out;
}

// Channels is the bytes per pixel; reading through ScanLine row by row skips each row's padding.
std::vector<uint8_t> Pixels(const TBitmap& Bitmap, int32_t Channels = 1, int32_t Channel = 0) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < Bitmap.Height(); ++y)
        for (int32_t x = 0; x < Bitmap.Width(); ++x) out.push_back(Bitmap.ScanLine(y)[x * Channels + Channel]);
    return out;
}

TEST(RowSink, ReducedPackedRowsAverageAsTheBoxFilterDoes) {
    // Packed rows are summed by counting bits over each target column's span, samples one by one; each must
    // give the box filter's values, for spans that start and end inside bytes, words and the row.
    const TReduction cases[] = {{8, 3, 1, 1},     {9, 2, 4, 1},     {13, 7, 5, 3},  {64, 5, 63, 5},
                                {65, 4, 64, 2},   {100, 3, 7, 2},   {1031, 2, 10, 1}, {200, 2, 199, 1},
                                {130, 1, 3, 1},   {17, 17, 16, 16}, {300, 2, 299, 2}, {2, 2, 1, 1}};
    // A fixed seed makes every run draw the same pictures, so a failure repeats.
    std::mt19937 random(47);
    for (const TReduction& r : cases) {
        SCOPED_TRACE(testing::Message() << r.Width << "x" << r.Height << " to " << r.TargetWidth << "x" << r.TargetHeight);
        // Density is the percentage of pixels set: 2 leaves them mostly black and 100 all white.
        // Values are only 0 or 255, so the 1-bit and grey sinks see the same picture.
        for (int density : {2, 8, 100}) {
            std::vector<uint8_t> values(static_cast<size_t>(r.Width) * r.Height);
            for (uint8_t& v : values) v = random() % 100 < static_cast<unsigned>(density) ? 255 : 0;
            const std::vector<uint8_t> expected = BoxFilter(values, r);

            TRowSink bits(TRowSink::TKind::Bits1, r.Width, r.Height, r.TargetWidth, r.TargetHeight);
            TRowSink bytes(TRowSink::TKind::Gray8, r.Width, r.Height, r.TargetWidth, r.TargetHeight);
            // Every case shrinks at least one side, so the sink must take its reducing path.
            ASSERT_TRUE(bits.Reduced());
            for (int32_t j = 0; j < r.Height; ++j) {
                // Padding bits past the row's end are set, which must not count.
                std::vector<uint8_t> packed(static_cast<size_t>(bits.BytesPerRow()), 0xFF);
                for (int32_t i = 0; i < r.Width; ++i)
                    if (!values[static_cast<size_t>(j) * r.Width + i]) packed[static_cast<size_t>(i) / 8] &= ~(0x80 >> (i % 8));
                bits.CommitRow(packed.data());
                bytes.CommitRow(values.data() + static_cast<size_t>(j) * r.Width);
            }
            // Colour 0 black and colour 1 white turn a clear bit into 0 and a set bit into 255,
            // the same values the grey sink is given.
            const auto fromBits = bits.Finish({{0, 0, 0}, {255, 255, 255}});
            const auto fromBytes = bytes.Finish({});
            ASSERT_TRUE(fromBits && fromBytes);
            EXPECT_EQ(Pixels(*fromBits), expected);
            EXPECT_EQ(Pixels(*fromBytes), expected);
        }
        // Random bytes in each channel; each channel is then checked on its own against the box
        // filter taken with a stride of 3.
        std::vector<uint8_t> colours(static_cast<size_t>(r.Width) * r.Height * 3);
        for (uint8_t& v : colours) v = static_cast<uint8_t>(random());
        TRowSink sink(TRowSink::TKind::BGR24, r.Width, r.Height, r.TargetWidth, r.TargetHeight);
        for (int32_t j = 0; j < r.Height; ++j) sink.CommitRow(colours.data() + static_cast<size_t>(j) * r.Width * 3);
        const auto bitmap = sink.Finish({});
        ASSERT_TRUE(bitmap);
        for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Pixels(*bitmap, 3, c), BoxFilter(colours, r, 3, c)) << "channel " << c;
    }
}

TEST(RowSink, RowsOfMillionsOfPixelsAverageWithoutOverflow) {
    // 2^25 set pixels weigh 255 each in one target column: past 32 bits.
    constexpr int32_t kWidth = 1 << 25;
    for (const TRowSink::TKind kind : {TRowSink::TKind::Bits1, TRowSink::TKind::Gray8}) {
        TRowSink sink(kind, kWidth, 1, 2, 1);
        // Row() hands out the sink's own buffer for the next row and Commit takes it, in place of
        // CommitRow.
        uint8_t* row = sink.Row();
        ASSERT_NE(row, nullptr);
        // Setting the first half of the row's bytes makes the left half of the pixels 1 in Bits1
        // and 255 in Gray8, so the left target column must be 255 and the right 0.
        const size_t half = static_cast<size_t>(sink.BytesPerRow()) / 2;
        std::fill(row, row + half, 0xFF);
        std::fill(row + half, row + sink.BytesPerRow(), 0x00);
        sink.Commit();
        const auto bitmap = sink.Finish({{0, 0, 0}, {255, 255, 255}});
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(Pixels(*bitmap), (std::vector<uint8_t>{255, 0})) << "kind " << static_cast<int>(kind);
    }
}

}  // namespace
}  // namespace brinvale
