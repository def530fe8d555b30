#include "pdf/render/DravikTrueTypeRasterizer.h"

#include <charconv>
#include <cmath>

#include "pdf/core/DravikFontConst.h"
#include "pdf/core/DravikTTFVector.h"

namespace brinvale {

namespace {

// The decimal number after the first Skip characters of a key; 0 when it does not read.
uint32_t KeyNumber(std::string_view Key, size_t Skip) {
    if (Key.size() <= Skip) return 0;
    uint32_t n = 0;
    const char* first = Key.data() + Skip;
    const auto [end, ec] = std::from_chars(first, Key.data() + Key.size(), n);
    return ec == std::errc() ? n : 0;
}

// The hexadecimal value of the four characters after "U+"; 0 when they do not read.
uint32_t KeyUnicode(std::string_view Key) {
    if (Key.size() < 6) return 0;
    uint32_t n = 0;
    const auto [end, ec] = std::from_chars(Key.data() + 2, Key.data() + 6, n, 16);
    return ec == std::errc() && end == Key.data() + 6 ? n : 0;
}

TPDFMatrix Translated(const TPDFMatrix& M, double X, double Y) { return MultiplyMatrix({1, 0, 0, 1, X, Y}, M); }

}  // namespace

// ---- TPDFTrueTypeRasterizer2 ----

TPDFTrueTypeRasterizer2::TPDFTrueTypeRasterizer2(const TPDFTrueTypeLimits& Limits, int32_t MaxCachedGlyphs)
    : Parser_(Limits), MaxCachedGlyphs_(MaxCachedGlyphs) {}

void TPDFTrueTypeRasterizer2::LoadSystemFont() {
    std::unique_ptr<TInstalledFont> font = TInstalledFont::Select(Font_);
    if (font && font->FontFileSize() > MaxSystemFontBytes) {
        Font_.Name = u"Arial";
        font = TInstalledFont::Select(Font_);
    }
    std::shared_ptr<const std::string> data;
    // The platform writes a face of a collection out on its own, so no offset correction is needed.
    if (font) {
        const int64_t size = font->FontFileSize();
        if (size >= 1 && size < MaxSystemFontBytes) data = font->SharedFontFileData();
    }
    const std::string_view bytes = data ? std::string_view(*data) : std::string_view();
    if (data)
        Parser_.LoadFromShared(data);
    else
        Parser_.LoadFromString(bytes);
    NameIndex_.reset();
    if (!bytes.empty() && Parser_.GetCFFOffset() != 0) CFF_ = true;
}

void TPDFTrueTypeRasterizer2::GetWidths(const TGlyphNames& GlyphNames, std::array<double, 256>& Widths) const {
    if (Parser_.GetPostNameCount() == 0) return;
    for (size_t c = 0; c < 256; ++c) {
        if (GlyphNames[c].empty()) continue;
        const int32_t g = GlyphOfName(GlyphNames[c]);
        if (g >= 0) Widths[c] = Parser_.GetGlyphWidth(g);
    }
}

int32_t TPDFTrueTypeRasterizer2::GlyphOfName(std::string_view Name) const {
    if (Name.empty()) return -1;
    if (!NameIndex_) {
        NameIndex_ = std::make_unique<std::unordered_map<std::string_view, int32_t>>();
        const std::vector<std::string>& names = Parser_.GetGlyphNames();
        NameIndex_->reserve(names.size());
        for (size_t i = 0; i < names.size(); ++i)
            if (!names[i].empty()) (*NameIndex_)[names[i]] = static_cast<int32_t>(i);
    }
    const auto it = NameIndex_->find(Name);
    return it == NameIndex_->end() ? -1 : it->second;
}

int32_t TPDFTrueTypeRasterizer2::UnicodeEncoding() const {
    // Windows' BMP and full-repertoire subtables, then those of the Unicode platform, the newest first
    // (its encoding 5 holds variation sequences, not characters). A subtable that gave no pairs (a format
    // the reader does not know, or a damaged one) is passed over.
    static constexpr std::pair<uint16_t, uint16_t> kOrder[] = {{3, 1}, {3, 10}, {0, 4}, {0, 6}, {0, 3},
                                                               {0, 2}, {0, 1}, {0, 0}};
    for (const auto& [platform, encoding] : kOrder) {
        const int32_t index = Parser_.FindEncoding(platform, encoding);
        if (index >= 0 && !Parser_.GetEncodings()[static_cast<size_t>(index)].Codes.empty()) return index;
    }
    return -1;
}

int32_t TPDFTrueTypeRasterizer2::GlyphOfCodeAt(int32_t Index, uint32_t Code, bool LowByte) const {
    if (Index < 0) return 0;
    const TPDFTTEncodingRecord& record = Parser_.GetEncodings()[static_cast<size_t>(Index)];
    int32_t glyph = 0;
    for (size_t i = 0; i < record.Codes.size(); ++i) {
        if (LowByte) {
            if ((record.Codes[i] & 0xFF) == Code) glyph = record.GlyphIndexes[i];
        } else if (record.Codes[i] == Code) {
            return record.GlyphIndexes[i];
        }
    }
    return glyph;
}

uint32_t TPDFTrueTypeRasterizer2::UnicodeOfGlyph(int32_t Glyph) const {
    const int32_t index = UnicodeEncoding();
    if (index < 0 || Glyph <= 0) return 0;
    const TPDFTTEncodingRecord& record = Parser_.GetEncodings()[static_cast<size_t>(index)];
    for (size_t i = 0; i < record.Codes.size(); ++i)
        if (record.GlyphIndexes[i] == Glyph) return record.Codes[i];
    return 0;
}

int32_t TPDFTrueTypeRasterizer2::FindGlyph(std::string_view Key) const {
    int32_t g = 0;
    const bool hasNames = Parser_.GetPostNameCount() > 0;
    auto byName = [this](std::string_view name) { return GlyphOfName(name); };
    // The Unicode map: (3, 1), else a full-repertoire or Unicode-platform one.
    const int32_t unicodeMap = UnicodeEncoding();
    if (Key.starts_with("U+")) {
        const uint32_t u = KeyUnicode(Key);
        if (unicodeMap >= 0) {
            g = GlyphOfCodeAt(unicodeMap, u, false);
        } else if (hasNames) {
            g = std::max(0, byName(UnicodeToGlyphName(static_cast<uint16_t>(u))));
        }
    }
    if (Key.starts_with("PS:") && hasNames) {
        if (const int32_t found = byName(Key.substr(3)); found >= 0) g = found;
    }
    if (Key.starts_with("GID:")) g = static_cast<int32_t>(std::min<uint32_t>(KeyNumber(Key, 4), INT32_MAX));
    if (g == 0 && Symbolic_) {
        const uint32_t code = KeyNumber(Key, 4);
        // In each map the code itself, then its place in the symbol area, then any entry with its low byte:
        // a Unicode map of a symbolic subset may hold both 0x41 and 0x141.
        for (const int32_t map : {Parser_.FindEncoding(3, 0), Parser_.FindEncoding(1, 0), unicodeMap}) {
            if (g != 0) break;
            g = GlyphOfCodeAt(map, code, false);
            if (g == 0 && code < 0x100) g = GlyphOfCodeAt(map, 0xF000 + code, false);
            if (g == 0) g = GlyphOfCodeAt(map, code, true);
        }
    }
    if (g == 0 && unicodeMap >= 0) {
        if (const uint16_t u = GlyphNameToUnicode(Key); u != 0) g = GlyphOfCodeAt(unicodeMap, u, false);
    }
    if (g == 0) {
        // The key's place in the Latin set gives its Mac Roman code, in whatever format the Macintosh
        // subtable holds it (subsets often keep only a few codes, in format 6 or 4).
        const int32_t index = StandardGlyphIndex(Key);
        const int32_t code = index > 0 ? LatinGlyphs()[static_cast<size_t>(index - 1)].MacRoman : -1;
        if (code >= 0 && code <= 255) g = GlyphOfCodeAt(Parser_.FindEncoding(1, 0), static_cast<uint32_t>(code), false);
    }
    if (g == 0 && hasNames) {
        if (const int32_t found = byName(Key); found >= 0) g = found;
    }
    return g;
}

void TPDFTrueTypeRasterizer2::OutlineSimpleGlyph(const TPDFTTglyfTable& Glyph, const TPDFMatrix& G,
                                                 TPDFGenericShape& Shape) const {
    const size_t count = std::min(Glyph.Points.size(), Glyph.Flags.size());
    std::vector<TPDFPoint> pending;
    pending.reserve(20);
    auto point = [&](size_t i) { return TransformPoint(G, {double(Glyph.Points[i].X), double(Glyph.Points[i].Y)}); };
    auto on = [&](size_t i) { return (Glyph.Flags[i] & 1) != 0; };
    auto onCurve = [&](const TPDFPoint& p) {
        if (pending.empty()) {
            Shape.LineTo(p.x, p.y);
            return;
        }
        for (size_t i = 0; i + 1 < pending.size(); ++i) {
            const TPDFPoint& q = pending[i];
            const TPDFPoint& r = pending[i + 1];
            Shape.QuadCurveTo(q.x, q.y, (q.x + r.x) / 2, (q.y + r.y) / 2);
        }
        Shape.QuadCurveTo(pending.back().x, pending.back().y, p.x, p.y);
        pending.clear();
    };
    size_t begin = 0;
    for (const uint16_t end16 : Glyph.ContourEnds) {
        const size_t end = end16;
        if (end < begin || end >= count) break;
        // A contour may start off the curve: it then starts at its last point when that is on the curve,
        // else halfway between its last and first points, as the format defines.
        TPDFPoint start;
        size_t from = begin, to = end;
        if (on(begin)) {
            start = point(begin);
            from = begin + 1;
        } else if (on(end)) {
            start = point(end);
            to = end - 1;
        } else {
            const TPDFPoint a = point(begin), b = point(end);
            start = {(a.x + b.x) / 2, (a.y + b.y) / 2};
        }
        Shape.MoveTo(start.x, start.y);
        for (size_t i = from; i <= to && i <= end && (to != size_t(-1)); ++i) {
            if (on(i)) {
                onCurve(point(i));
            } else {
                pending.push_back(point(i));
            }
        }
        onCurve(start);
        Shape.ClosePath();
        begin = end + 1;
    }
}

void TPDFTrueTypeRasterizer2::OutlineCompositeGlyph(const TPDFTTglyfTable& Glyph, const TPDFMatrix& G,
                                                    TPDFGenericShape& Shape) const {
    for (const TPDFTTComponent& c : Glyph.Components) {
        TPDFMatrix m;
        if (c.Flags & 2) {
            m.e = c.Argument1;
            m.f = c.Argument2;
        }
        if (c.Flags & 8) m.a = m.d = c.XScale;
        if (c.Flags & 64) {
            m.a = c.XScale;
            m.d = c.YScale;
        }
        if (c.Flags & 128) {
            m.a = c.XScale;
            m.b = c.Scale01;
            m.c = c.Scale10;
            m.d = c.YScale;
        }
        // A component that is itself composite adds nothing, so nesting cannot recurse.
        const TPDFTTglyfTable part = Parser_.GetGlyphHeader(c.GlyphIndex);
        if (part.ContourCount > 0) OutlineSimpleGlyph(part, MultiplyMatrix(m, G), Shape);
    }
}

bool TPDFTrueTypeRasterizer2::DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& M, double X, double Y,
                                        std::string_view GlyphKey) {
    const uint16_t unitsPerEm = Parser_.GetHeadFields().UnitsPerEm;
    // Without glyphs, or without units per em (no scale), the font draws nothing.
    if (Parser_.GetGlyphCount() <= 0 || unitsPerEm == 0) return false;
    const std::string key(GlyphKey);
    auto it = Cache_.find(key);
    if (it == Cache_.end()) {
        if (static_cast<int32_t>(Cache_.size()) >= MaxCachedGlyphs_) Cache_.clear();
        const double s = 1000.0 / unitsPerEm;
        TPDFGenericShape shape;
        const int32_t g = FindGlyph(GlyphKey);
        const TPDFTTglyfTable glyph = Parser_.GetGlyphHeader(g);
        // The outline is placed by its hmtx bearing: it moves so that its xMin sits at the bearing, which
        // matters only where the two disagree.
        int32_t bearing = 0;
        const double shift = Parser_.GetLeftSideBearing(g, bearing) ? double(bearing) - glyph.XMin : 0;
        const TPDFMatrix G{s, 0, 0, s, shift * s, 0};
        if (glyph.ContourCount > 0) {
            OutlineSimpleGlyph(glyph, G, shape);
        } else {
            OutlineCompositeGlyph(glyph, G, shape);
        }
        it = Cache_.emplace(key, std::move(shape)).first;
    }
    TPDFGenericCanvas::DrawShape(Canvas, it->second, Translated(M, X, Y));
    return true;
}

double TPDFTrueTypeRasterizer2::GetGlyphAdvance(std::string_view GlyphKey) {
    if (Parser_.GetGlyphCount() <= 0) return 0;
    const int32_t g = FindGlyph(GlyphKey);
    return g > 0 ? Parser_.GetGlyphWidth(g) : 0;
}

std::vector<double> GlyphAdvances(const TPDFTrueTypeParser& Parser) {
    std::vector<double> advances;
    const int32_t count = Parser.GetGlyphCount();
    if (count <= 0) return advances;
    advances.reserve(static_cast<size_t>(count));
    for (int32_t g = 0; g < count; ++g) advances.push_back(Parser.GetGlyphWidth(g));
    return advances;
}

// ---- TPDFSimpleTrueTypeRasterizer ----

bool TPDFSimpleTrueTypeRasterizer::DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& M, double X, double Y,
                                             std::string_view GlyphKey) {
    const uint32_t code = GlyphKey.starts_with("CID:") || GlyphKey.starts_with("GID:") ? KeyNumber(GlyphKey, 4) : 0;
    if (code == 0) return false;
    auto it = Cache_.find(code);
    if (it == Cache_.end()) {
        if (Cache_.size() >= size_t(TPDFFontProgramLimits().MaxCachedGlyphs)) Cache_.clear();
        // One em of 1000 pixels: outlines come in the glyph units of the drawers.
        const int32_t r = ScreenPixelsPerInch();
        TPlatformFont font = Font_;
        font.Size = r < 1 ? 750 : static_cast<int32_t>(std::lround(72.0 * 1000 / r));
        TTTFToVectorConverter converter;
        converter.SetFont(font);
        converter.ConvertGlyph(code);
        const TFontCurveCollection& curves = converter.GetCurves();
        TPDFGenericShape shape;
        for (size_t i = 0; i < curves.ContourCount(); ++i) {
            shape.MoveTo(curves.StartPoints()[i].X, curves.StartPoints()[i].Y);
            for (const TFontCurve& part : curves.Parts()[i]) {
                if (const auto* line = std::get_if<TFontLine>(&part)) {
                    shape.LineTo(line->EndPoint.X, line->EndPoint.Y);
                } else {
                    const auto& spline = std::get<TFontSpline>(part);
                    shape.CurveTo(spline.Control1.X, spline.Control1.Y, spline.Control2.X, spline.Control2.Y,
                                  spline.EndPoint.X, spline.EndPoint.Y);
                }
            }
            shape.ClosePath();
        }
        it = Cache_.emplace(code, std::move(shape)).first;
    }
    TPDFGenericCanvas::DrawShape(Canvas, it->second, Translated(M, X, Y));
    return true;
}

}  // namespace brinvale
