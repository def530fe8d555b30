// The vector recorders: dashes cut along flattened paths, and the record structure of WMF, EMF, EMF+ and
// EPS files as readers walk it (sizes, counts, headers). What the files look like is checked against
// outside readers in the render suite.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/PlatformMetafile.h"

namespace brinvale {
namespace {

uint32_t LE16(const std::string& s, size_t at) { return uint8_t(s[at]) | (uint32_t(uint8_t(s[at + 1])) << 8); }
uint32_t LE32(const std::string& s, size_t at) { return LE16(s, at) | (LE16(s, at + 2) << 16); }
int32_t SLE32(const std::string& s, size_t at) { return static_cast<int32_t>(LE32(s, at)); }
int16_t SLE16(const std::string& s, size_t at) { return static_cast<int16_t>(LE16(s, at)); }

TGPPath Rectangle(double x, double y, double w, double h) {
    TGPPath p(TGPFillMode::Winding);
    p.AddLine(x, y, x + w, y);
    p.AddLine(x + w, y, x + w, y + h);
    p.AddLine(x + w, y + h, x, y + h);
    p.CloseFigure();
    return p;
}

// Draws one of everything: a fill, a dashed stroke of a curve, a clip, an opaque and a translucent image.
std::string Record(TVectorFormat format, int32_t w, int32_t h, double dpi, int32_t imageSide = 4) {
    auto rec = CreateVectorRecorder(format, w, h, dpi);
    EXPECT_NE(rec, nullptr);
    if (!rec) return {};
    rec->FillPath(Rectangle(1, 1, w / 2.0, h / 2.0), 0xFF336699);
    TGPPath curve;
    curve.AddBezier(0, 0, w / 3.0, h, w * 2 / 3.0, 0, w, h);
    TGPPen pen(0xFFFF0000, 3);
    pen.SetDashArray({2, 1});
    pen.StartCap = pen.EndCap = TGPLineCap::Round;
    rec->StrokePath(curve, pen);
    rec->SetClip({std::make_shared<const TGPPath>(Rectangle(2, 2, w / 3.0, h / 3.0))});
    TBitmap opaque(imageSide, imageSide), translucent(2, 2, TPixelFormat::pf32bit);
    for (int32_t y = 0; y < imageSide; ++y)
        for (int32_t x = 0; x < imageSide; ++x) opaque.SetPixel(x, y, uint32_t(x * 997 + y * 31337) & 0xFFFFFF);
    const TGPPointF at[3] = {{0, 0}, {10, 0}, {0, 10}};
    rec->DrawImage(opaque, false, at);
    const TGPPointF turned[3] = {{5, 0}, {10, 5}, {0, 5}};
    rec->DrawImage(translucent, true, turned);
    rec->SetClip({});
    return rec->Finish();
}

TEST(VectorRecorder, DashesAreCutAlongTheFlattenedPath) {
    TGPPath line;
    line.AddLine(0, 0, 10, 0);
    const TGPPath square = Rectangle(0, 0, 4, 4);
    const struct {
        const TGPPath* path;
        std::vector<double> dashes;
        double offset;
        std::vector<std::pair<double, double>> expected;  // x (or length along) of each dash's ends
    } cases[] = {
        {&line, {3, 2}, 0, {{0, 3}, {5, 8}}},
        {&line, {3, 2}, 4, {{1, 4}, {6, 9}}},  // starts in the gap
        {&line, {3}, 0, {{0, 3}, {6, 9}}},     // an odd list repeats: on 3, off 3
        {&line, {0, 5}, 0, {{0, 0}, {5, 5}, {10, 10}}},  // zero dashes are dots (round caps draw them)
        {&line, {-1, 2}, 0, {{0, 10}}},        // an unusable pattern draws the line solid
    };
    for (const auto& c : cases) {
        const auto dashes = DashPolylines(FlattenPath(*c.path), c.dashes, c.offset);
        ASSERT_EQ(dashes.size(), c.expected.size()) << c.dashes[0] << " " << c.offset;
        for (size_t i = 0; i < dashes.size(); ++i) {
            EXPECT_NEAR(dashes[i].Points.front().X, c.expected[i].first, 1e-9) << i;
            EXPECT_NEAR(dashes[i].Points.back().X, c.expected[i].second, 1e-9) << i;
            EXPECT_FALSE(dashes[i].Closed);
        }
    }
    // A closed figure is dashed over its closing side too, and a dash turns the corner.
    const auto around = DashPolylines(FlattenPath(square), {6, 2}, 0);
    ASSERT_EQ(around.size(), 2u);
    EXPECT_EQ(around[0].Points.size(), 3u);  // (0,0) (4,0) (4,2)
    EXPECT_NEAR(around[1].Points.back().X, 0, 1e-9);
    EXPECT_NEAR(around[1].Points.back().Y, 2, 1e-9);
    // Curves are flattened within the tolerance: the midpoint of a symmetric arch is its top.
    TGPPath arch;
    arch.AddBezier(0, 0, 0, 40, 40, 40, 40, 0);
    const auto flat = FlattenPath(arch, 0.1);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_GT(flat[0].Points.size(), 8u);
    double top = 0;
    for (const auto& p : flat[0].Points) top = std::max(top, p.Y);
    EXPECT_NEAR(top, 30, 0.1);
}

TEST(VectorRecorder, EnhancedMetafileRecordsAddUpAsTheHeaderSays) {
    const struct {
        int32_t w, h;
        double dpi;
    } cases[] = {{100, 50, 72}, {850, 1100, 100}, {1, 1, 1}};
    for (const auto& c : cases) {
        const std::string emf = Record(TVectorFormat::EMF, c.w, c.h, c.dpi, 300);
        ASSERT_GE(emf.size(), 128u);
        EXPECT_EQ(LE32(emf, 0), 1u);
        EXPECT_EQ(LE32(emf, 40), 0x464D4520u);
        EXPECT_EQ(LE32(emf, 48), emf.size());
        // The frame in 0.01 mm: the page's size at the resolution.
        EXPECT_EQ(SLE32(emf, 32), std::lround(c.w * 2540 / c.dpi) - 1);
        EXPECT_EQ(SLE32(emf, 36), std::lround(c.h * 2540 / c.dpi) - 1);
        // The reference device has 16 units to the pixel.
        EXPECT_EQ(SLE32(emf, 72), c.w * 16);
        EXPECT_EQ(SLE32(emf, 76), c.h * 16);
        size_t at = 0;
        uint32_t records = 0, last = 0;
        std::map<uint32_t, int> kinds;
        while (at < emf.size()) {
            const uint32_t size = LE32(emf, at + 4);
            ASSERT_EQ(size % 4, 0u) << "record " << LE32(emf, at);
            ASSERT_GE(size, 8u);
            ASSERT_LE(at + size, emf.size());
            last = LE32(emf, at);
            ++kinds[last];
            if (last == 81) {  // the DIB lies inside its record
                EXPECT_LE(LE32(emf, at + 56) + LE32(emf, at + 60), size);
                EXPECT_EQ(LE32(emf, at + LE32(emf, at + 48)), 40u);
            }
            at += size;
            ++records;
        }
        EXPECT_EQ(records, LE32(emf, 52));
        EXPECT_EQ(last, 14u);  // EMR_EOF
        EXPECT_EQ(kinds[81], 1) << "StretchDIBits";
        EXPECT_EQ(kinds[114], 1) << "AlphaBlend";
        EXPECT_EQ(kinds[67], 1) << "SelectClipPath";
        EXPECT_EQ(kinds[62], 1) << "FillPath";
        EXPECT_GE(kinds[4], 1) << "Polyline";
        EXPECT_EQ(kinds[33], kinds[34]) << "SaveDC and RestoreDC pair up";
    }
}

TEST(VectorRecorder, WindowsMetafileFitsSixteenBitsAndCarriesAValidPlaceableHeader) {
    const struct {
        int32_t w, h;
        double dpi;
        int32_t inch;
    } cases[] = {
        {100, 50, 72, 1440},      // small: 20 units a pixel, 1440 an inch
        {6000, 8000, 300, 1125},  // the long side sets the units: 3.75 a pixel, so 30000 down the page
        {40000, 20000, 1000, 750},  // beyond 16 bits in pixels: fewer units than pixels
    };
    for (const auto& c : cases) {
        const std::string wmf = Record(TVectorFormat::WMF, c.w, c.h, c.dpi);
        ASSERT_GE(wmf.size(), 40u);
        EXPECT_EQ(LE32(wmf, 0), 0x9AC6CDD7u);
        uint32_t sum = 0;
        for (size_t i = 0; i < 20; i += 2) sum ^= LE16(wmf, i);
        EXPECT_EQ(LE16(wmf, 20), sum);
        const int32_t right = SLE16(wmf, 10), bottom = SLE16(wmf, 12), inch = LE16(wmf, 14);
        EXPECT_GT(right, 0);
        EXPECT_GT(bottom, 0);
        EXPECT_LE(std::max(right, bottom), 32000);
        EXPECT_LE(inch, 1440);
        // The units keep the page's physical size: right / inch inches wide.
        EXPECT_NEAR(double(right) / inch, c.w / c.dpi, c.w / c.dpi * 0.01 + 1.0 / inch);
        EXPECT_EQ(inch, c.inch);
        // META_HEADER's size is the whole file after the placeable header, in words.
        EXPECT_EQ(LE32(wmf, 22 + 6) * 2, wmf.size() - 22);
        const uint32_t maxRecord = LE32(wmf, 22 + 12);
        size_t at = 22 + 18;
        uint32_t function = 0xFFFF;
        while (at < wmf.size()) {
            const uint32_t words = LE32(wmf, at);
            ASSERT_GE(words, 3u);
            ASSERT_LE(words, maxRecord);
            ASSERT_LE(at + words * 2, wmf.size());
            function = LE16(wmf, at + 4);
            if (function == 0x0325 || function == 0x0538) {  // every coordinate within the window
                const size_t first = function == 0x0325 ? at + 8 : at + 8 + 2 * LE16(wmf, at + 6);
                for (size_t p = first; p < at + words * 2; p += 4) {
                    EXPECT_GE(SLE16(wmf, p), -right);
                    EXPECT_LE(SLE16(wmf, p), 2 * right);
                }
            }
            at += words * 2;
        }
        EXPECT_EQ(at, wmf.size());
        EXPECT_EQ(function, 0u);  // META_EOF
    }
}

TEST(VectorRecorder, EMFPlusRecordingIsEMFPlusOnlyAndSplitsLargeObjects) {
    // A 200 x 200 image of noise does not compress below the object size limit.
    const std::string emf = Record(TVectorFormat::EMFPlus, 300, 200, 96, 200);
    ASSERT_GE(emf.size(), 128u);
    EXPECT_EQ(LE32(emf, 48), emf.size());
    std::vector<std::pair<uint32_t, uint32_t>> plus;  // type, flags
    std::vector<uint32_t> continuedTotals;
    size_t at = 0;
    uint32_t records = 0;
    while (at < emf.size()) {
        const uint32_t type = LE32(emf, at), size = LE32(emf, at + 4);
        ASSERT_EQ(size % 4, 0u);
        ASSERT_LE(at + size, emf.size());
        EXPECT_TRUE(type == 1 || type == 70 || type == 14) << "only comments between header and end: " << type;
        if (type == 70) {
            EXPECT_EQ(LE32(emf, at + 8), size - 12);
            ASSERT_EQ(LE32(emf, at + 12), 0x2B464D45u);
            size_t p = at + 16;
            while (p < at + size) {
                const uint32_t ptype = LE16(emf, p), flags = LE16(emf, p + 2), psize = LE32(emf, p + 4);
                ASSERT_EQ(psize % 4, 0u);
                ASSERT_EQ(LE32(emf, p + 8) + 12, psize);
                plus.emplace_back(ptype, flags);
                if (ptype == 0x4008 && (flags & 0x8000)) continuedTotals.push_back(LE32(emf, p + 12));
                p += psize;
            }
            EXPECT_EQ(p, at + size);
        }
        at += size;
        ++records;
    }
    EXPECT_EQ(records, LE32(emf, 52));
    ASSERT_GE(plus.size(), 3u);
    EXPECT_EQ(plus.front().first, 0x4001u);
    EXPECT_EQ(plus.front().second & 1, 0u) << "the dual flag is clear: EMF+ only";
    EXPECT_EQ(plus.back().first, 0x4002u);
    std::map<uint32_t, int> kinds;
    for (const auto& [t, f] : plus) ++kinds[t];
    EXPECT_EQ(kinds[0x4014], 1) << "FillPath";
    EXPECT_EQ(kinds[0x4015], 1) << "DrawPath";
    EXPECT_EQ(kinds[0x4033], 1) << "SetClipPath";
    EXPECT_EQ(kinds[0x4031], 2) << "ResetClip";
    EXPECT_EQ(kinds[0x401B], 2) << "DrawImagePoints";
    ASSERT_FALSE(continuedTotals.empty());
    for (uint32_t total : continuedTotals) EXPECT_EQ(total, continuedTotals.front());
}

TEST(VectorRecorder, EPSHasThePageAsItsBoundingBox) {
    const std::string eps = Record(TVectorFormat::EPS, 200, 100, 144);
    EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u);
    EXPECT_NE(eps.find("%%BoundingBox: 0 0 100 50"), std::string::npos) << eps.substr(0, 400);
    EXPECT_NE(eps.find("%%EOF"), std::string::npos);
}

TEST(VectorRecorder, NoFrameNoRecorder) {
    for (auto format : {TVectorFormat::WMF, TVectorFormat::EMF, TVectorFormat::EMFPlus, TVectorFormat::EPS}) {
        EXPECT_EQ(CreateVectorRecorder(format, 0, 10, 72), nullptr);
        EXPECT_EQ(CreateVectorRecorder(format, 10, -1, 72), nullptr);
    }
}

}  // namespace
}  // namespace brinvale
