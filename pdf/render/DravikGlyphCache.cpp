/*
 * Caches two things: 8-bit coverage masks of glyphs, and decoded font stream data. Draw turns a
 * glyph's origin and matrix into a key of font, glyph name, quantised matrix, quarter-pixel offset
 * and canvas mask variant. It checks a small front table first, then the hash map. On a miss, Make
 * records the glyph's outline, rebuilds it as a path and has the canvas fill a mask. When either
 * cache would pass its byte or entry limit, it is emptied whole. A generation counter ties front
 * slots to the map: dropping entries advances it, so no slot keeps pointing at a freed mask.
 */
#include "pdf/render/DravikGlyphCache.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "pdf/render/DravikFontRasterizer.h"
#include "pdf/render/DravikGenericCanvas.h"
#include "pdf/render/DravikPicasso.h"

namespace brinvale {

namespace {

// Matrix entries are kept to 2^-20: a glyph of 1000 units then moves by well under a thousandth of a pixel.
constexpr double kMatrixSteps = 1048576.0;
// Origins beyond this (pixels) are left to the path route, which clips far geometry itself.
constexpr double kMaxOrigin = 1e8;

// Collects a glyph's outline with its bounds.
class TGlyphRecorder final : public TPDFGenericCanvas {
public:
    // Path and paint calls do nothing here: only the outline commands and their bounds are wanted.
    void BeginPath() override {}
    void MoveTo(double X, double Y) override { Add(TPDFGenericShape::KindMoveTo, X, Y); }
    void LineTo(double X, double Y) override { Add(TPDFGenericShape::KindLineTo, X, Y); }
    void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
        Extend(X1, Y1);
        Extend(X2, Y2);
        Extend(X3, Y3);
        Commands.push_back({TPDFGenericShape::KindCurveTo, X1, Y1, X2, Y2, X3, Y3});
    }
    void QuadCurveTo(double X1, double Y1, double X2, double Y2) override {
        Extend(X1, Y1);
        Extend(X2, Y2);
        // A quadratic keeps its control point in X1,Y1 and its end point in X2,Y2; the last pair
        // is unused.
        Commands.push_back({TPDFGenericShape::KindQuadCurveTo, X1, Y1, X2, Y2, 0, 0});
    }
    void ClosePath() override { Commands.push_back({TPDFGenericShape::KindClosePath}); }
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawGraphic(const TGraphic&, double, double, double, double, double, double) override {}

    std::vector<TPDFShapeCommand> Commands;
    // Bounds start inverted (Min +inf, Max -inf), so an outline without finite points leaves MinX
    // > MaxX, which Make treats as an empty glyph.
    double MinX = std::numeric_limits<double>::infinity(), MinY = MinX;
    double MaxX = -MinX, MaxY = -MinX;
    // Cleared by any non-finite coordinate; Make then sends the glyph to the path route.
    bool Finite = true;

private:
    void Add(uint8_t Kind, double X, double Y) {
        Extend(X, Y);
        Commands.push_back({Kind, X, Y});
    }
    // Curves lie within their control points, so these bounds hold the whole outline.
    void Extend(double X, double Y) {
        if (!std::isfinite(X) || !std::isfinite(Y)) {
            Finite = false;
            return;
        }
        MinX = std::min(MinX, X);
        MinY = std::min(MinY, Y);
        MaxX = std::max(MaxX, X);
        MaxY = std::max(MaxY, Y);
    }
};

// The outline moved by (DX, DY) as a path, built as the canvas builds its own.
TGPPath ToPath(const std::vector<TPDFShapeCommand>& commands, double dx, double dy) {
    TGPPath path(TGPFillMode::Winding);
    // The current point is tracked here because AddLine and AddBezier take their start point
    // explicitly.
    double cx = 0, cy = 0;
    for (const TPDFShapeCommand& c : commands) {
        switch (c.Kind) {
            case TPDFGenericShape::KindMoveTo:
                path.StartFigure();
                cx = c.X1 + dx;
                cy = c.Y1 + dy;
                break;
            case TPDFGenericShape::KindLineTo:
                path.AddLine(cx, cy, c.X1 + dx, c.Y1 + dy);
                cx = c.X1 + dx;
                cy = c.Y1 + dy;
                break;
            case TPDFGenericShape::KindCurveTo:
                path.AddBezier(cx, cy, c.X1 + dx, c.Y1 + dy, c.X2 + dx, c.Y2 + dy, c.X3 + dx, c.Y3 + dy);
                cx = c.X3 + dx;
                cy = c.Y3 + dy;
                break;
            case TPDFGenericShape::KindQuadCurveTo: {
                const double qx = c.X1 + dx, qy = c.Y1 + dy, ex = c.X2 + dx, ey = c.Y2 + dy;
                // Raises the quadratic to a cubic: the controls lie two thirds of the way from
                // each end towards Q. Start 0, Q 3, end 6 gives controls 2 and 4.
                path.AddBezier(cx, cy, cx + (qx - cx) * 2 / 3, cy + (qy - cy) * 2 / 3, qx + (ex - qx) / 3,
                               qy + (ey - qy) / 3, ex, ey);
                cx = ex;
                cy = ey;
                break;
            }
            case TPDFGenericShape::KindClosePath: path.CloseFigure(); break;
        }
    }
    return path;
}

}  // namespace

// Starts from the glyph name's hash and folds in the font, the four quantised matrix entries and
// the packed small fields, using a golden-ratio combine.
size_t TPDFGlyphMaskCache::THash::operator()(const TKey& k) const {
    size_t h = std::hash<std::string>()(k.Glyph);
    auto mix = [&h](uint64_t v) { h ^= std::hash<uint64_t>()(v) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2); };
    mix(k.Font);
    for (const int64_t m : k.M) mix(static_cast<uint64_t>(m));
    // SubX, SubY and Variant each fit in 8 bits, so packing them into separate bytes keeps
    // distinct triples distinct.
    mix(uint64_t{k.SubX} | (uint64_t{k.SubY} << 8) | (uint64_t{k.Variant} << 16));
    return h;
}

void TPDFGlyphMaskCache::DropEntries() {
    Entries_.clear();
    Bytes_ = 0;
    // Front slots hold raw pointers into the cleared entries; a new generation makes every slot
    // stale.
    ++FrontGeneration_;
}

void TPDFGlyphMaskCache::Clear() {
    DropEntries();
    // The names handed out stay taken: a caller may still hold one for its current render.
    Fonts_.clear();
}

uint64_t TPDFGlyphMaskCache::FontId(uint32_t Num, uint32_t Gen, uint64_t Fingerprint) {
    // Num in the high 32 bits and Gen in the low 32, so distinct object pairs never share a key.
    const uint64_t object = (uint64_t{Num} << 32) | Gen;
    if (const auto it = Fonts_.find(object); it != Fonts_.end() && it->second.Fingerprint == Fingerprint)
        return it->second.Id;
    // A document of more font objects than entries would grow the table without bound otherwise.
    if (Fonts_.size() >= MaxEntries) Clear();
    // Ids are odd and only grow, even across Clear. NextFontId_ 1 gives 3, then 5, so a stale id
    // is never handed out again.
    const uint64_t id = (NextFontId_++ << 1) | 1;
    Fonts_[object] = {Fingerprint, id};
    return id;
}

bool TPDFGlyphMaskCache::Draw(TPDFPicasso& Canvas, TPDFFontRasterizer& Drawer, uint64_t Font, const TPDFMatrix& M,
                              double X, double Y, std::string_view Key) {
    // The drawers offset a glyph by (X, Y) in their own units: GetGlyphScale of them make one unit of M.
    const double d = Drawer.GetGlyphScale();
    // Example: d = 1, X = 500 and M = (0.012, 0, 0, -0.012, 100, 700) give ox = 106, oy = 700.
    const double gx = X * d, gy = Y * d;
    const double ox = M.a * gx + M.c * gy + M.e, oy = M.b * gx + M.d * gy + M.f;
    // Written as a negated comparison so a NaN origin also fails.
    if (!(std::fabs(ox) < kMaxOrigin && std::fabs(oy) < kMaxOrigin)) return false;
    const double entries[4] = {M.a, M.b, M.c, M.d};
    for (int i = 0; i < 4; ++i) {
        // Glyph units are small: a matrix entry of 1 already makes a glyph hundreds of pixels tall.
        if (!(std::fabs(entries[i]) < 1024)) return false;
        // Quantised to 2^-20: 0.012 becomes llround(12582.912) = 12583.
        Probe_.M[i] = std::llround(entries[i] * kMatrixSteps);
    }
    double px = std::floor(ox), py = std::floor(oy);
    auto sub = [](double v, double& whole) {
        // The fraction is rounded to quarters. With ox = 106.9, lround(3.6) = 4 wraps to 0 and px
        // becomes 107.
        auto s = static_cast<int32_t>(std::lround((v - whole) * SubPixelSteps));
        if (s >= SubPixelSteps) {
            s = 0;
            whole += 1;
        }
        return static_cast<uint8_t>(s);
    };
    Probe_.SubX = sub(ox, px);
    Probe_.SubY = sub(oy, py);
    Probe_.Font = Font;
    Probe_.Variant = Canvas.CoverageMaskVariant();

    // A different font, variant or matrix from the previous call starts a new generation, retiring
    // every front slot at once.
    if (Font != FrontFont_ || Probe_.Variant != FrontVariant_ ||
        !std::equal(std::begin(FrontM_), std::end(FrontM_), std::begin(Probe_.M))) {
        FrontFont_ = Font;
        FrontVariant_ = Probe_.Variant;
        std::copy(std::begin(Probe_.M), std::end(Probe_.M), std::begin(FrontM_));
        ++FrontGeneration_;
    }
    TFrontSlot* slot = nullptr;
    if (Key.size() <= sizeof(TFrontSlot::Name)) {
        if (!Front_) Front_ = std::make_unique<TFrontSlot[]>(FrontSlots);
        uint32_t name = 2166136261u;  // FNV-1a: names are a few bytes long
        for (const char c : Key) name = (name ^ static_cast<uint8_t>(c)) * 16777619u;
        // The name's hash, folded and taken mod FrontNames, picks a group of SubPixelSteps² slots;
        // SubY and SubX pick one within it. Names that collide replace each other, which is why
        // the stored name is compared on lookup.
        slot = &Front_[(size_t{(name ^ (name >> 16)) % FrontNames} * SubPixelSteps + Probe_.SubY) * SubPixelSteps +
                       Probe_.SubX];
        if (slot->Generation == FrontGeneration_ && std::string_view(slot->Name, slot->Length) == Key) {
            ++Hits_;
            return Paint(Canvas, slot->Mask, slot->Left, slot->Top, slot->AsPath, px, py);
        }
    }
    // Captured before the map is touched: a miss may drop entries and advance the generation, and
    // the slot must then stay unfilled.
    const uint64_t generation = FrontGeneration_;
    Probe_.Glyph.assign(Key);
    auto it = Entries_.find(Probe_);
    if (it == Entries_.end()) {
        // The mask is made from the quantised matrix, not M, so every key maps to the same mask.
        // The quarter-pixel offset becomes its translation, leaving the mask relative to pixel
        // (px, py).
        TPDFMatrix m{double(Probe_.M[0]) / kMatrixSteps, double(Probe_.M[1]) / kMatrixSteps,
                     double(Probe_.M[2]) / kMatrixSteps, double(Probe_.M[3]) / kMatrixSteps,
                     double(Probe_.SubX) / SubPixelSteps, double(Probe_.SubY) / SubPixelSteps};
        TEntry entry = Make(Canvas, Drawer, m, Key);
        const size_t bytes = entry.Mask ? entry.Mask->ByteSize() : 0;
        // The whole map is dropped and then the new entry inserted, so the entry just made is
        // always kept.
        if (Bytes_ + bytes > MaxBytes || Entries_.size() >= MaxEntries) {
            // The font names stay: they are still good for the fonts they name.
            DropEntries();
        }
        Bytes_ += bytes;
        it = Entries_.emplace(Probe_, std::move(entry)).first;
    } else {
        ++Hits_;
    }
    // Entries dropped on the way make the slot's generation stale before it is filled.
    const TEntry& e = it->second;
    if (slot && generation == FrontGeneration_) {
        *slot = {generation, e.Mask.get(), e.Left, e.Top, e.AsPath, static_cast<uint8_t>(Key.size()), {}};
        std::copy(Key.begin(), Key.end(), slot->Name);
    }
    return Paint(Canvas, e.Mask.get(), e.Left, e.Top, e.AsPath, px, py);
}

bool TPDFGlyphMaskCache::Paint(TPDFPicasso& Canvas, const TGPCoverageMask* Mask, int32_t Left, int32_t Top,
                               bool AsPath, double X, double Y) {
    // Path-route entries paint nothing and return false so the caller fills the outline itself.
    if (AsPath) return false;
    // A null mask is a glyph that covers nothing: nothing is painted but the call succeeds.
    if (Mask) Canvas.FillCoverageMask(*Mask, static_cast<int32_t>(X) + Left, static_cast<int32_t>(Y) + Top);
    return true;
}

TPDFGlyphMaskCache::TEntry TPDFGlyphMaskCache::Make(TPDFPicasso& Canvas, TPDFFontRasterizer& Drawer,
                                                    const TPDFMatrix& M, std::string_view Key) {
    TEntry entry;
    TGlyphRecorder recorder;
    // Drawn at (0, 0), so the recorded outline is relative to the glyph origin within its pixel.
    Drawer.DrawGlyph(recorder, M, 0, 0, Key);
    if (!recorder.Finite) {
        entry.AsPath = true;
        return entry;
    }
    if (recorder.Commands.empty() || !(recorder.MinX <= recorder.MaxX)) return entry;
    // One pixel of room on each side for the anti-aliased edge.
    const double left = std::floor(recorder.MinX) - 1, top = std::floor(recorder.MinY) - 1;
    const double width = std::ceil(recorder.MaxX) + 1 - left, height = std::ceil(recorder.MaxY) + 1 - top;
    if (!(width <= MaxSide && height <= MaxSide)) {
        entry.AsPath = true;
        return entry;
    }
    // Shifted by (-left, -top) so mask pixel (0, 0) lies at (left, top) from the origin pixel.
    const TGPPath path = ToPath(recorder.Commands, -left, -top);
    entry.Mask = Canvas.MakeCoverageMask(path, static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (!entry.Mask) {
        entry.AsPath = true;
        return entry;
    }
    // Paint adds these to the origin pixel to place the mask.
    entry.Left = static_cast<int32_t>(left);
    entry.Top = static_cast<int32_t>(top);
    return entry;
}

// ---- TPDFFontStreamCache ----

std::string TPDFFontStreamCache::Get(uint32_t Num, uint32_t Gen, std::string_view Stored, std::string_view Dictionary,
                                     const std::function<std::string()>& Decode) {
    const uint64_t object = (uint64_t{Num} << 32) | Gen;
    const std::hash<std::string_view> hash;
    // Mixes the stored bytes' hash, the dictionary's hash and the stored length, so a change to
    // either bytes or dictionary gives a new fingerprint in practice.
    const uint64_t fingerprint = (hash(Stored) * 0x9E3779B97F4A7C15ULL) ^ hash(Dictionary) ^ Stored.size();
    if (const auto it = Entries_.find(object); it != Entries_.end()) {
        if (it->second.Fingerprint == fingerprint) {
            ++Hits_;
            return it->second.Data;
        }
        // A changed stream's old data is removed first so Bytes_ stays the sum of the kept
        // entries.
        Bytes_ -= it->second.Data.size();
        Entries_.erase(it);
    }
    std::string data = Decode();
    // Data larger than the whole budget is returned without being kept.
    if (data.size() > MaxBytes) return data;
    // As with the glyph masks, passing the limit empties the cache instead of evicting single
    // entries.
    if (Bytes_ + data.size() > MaxBytes) {
        Entries_.clear();
        Bytes_ = 0;
    }
    Bytes_ += data.size();
    Entries_[object] = {fingerprint, data};
    return data;
}

}  // namespace brinvale
