// The EMF+ recording: an EMF whose drawing is EMF+ records only, carried in EMF comments.
#include <algorithm>
#include <cmath>

#include "platform/PlatformCairo.h"
#include "platform/PlatformMetafileInternal.h"
#include "platform/PlatformPNG.h"

namespace brinvale::metafile {

namespace {

using cairolayer::TSafePath;

constexpr uint32_t kVersion = 0xDBC01002;
// Object slots: the path being painted, the pen, the image, the clip path.
constexpr uint8_t kPathSlot = 0, kPenSlot = 1, kImageSlot = 2, kClipSlot = 3;
// Object data beyond this is split over continued records.
constexpr size_t kMaxObjectChunk = 32000;

class TEMFPlusRecorder final : public TVectorRecorder {
public:
    TEMFPlusRecorder(int32_t Width, int32_t Height, double Resolution) : TVectorRecorder(Width, Height, Resolution) {
        WriteEMFHeader(Out_, Width, Height, this->Resolution(), 1);
        Records_ = 1;
        // EmfPlusHeader: EMF+ only (the dual flag clear), reference device a display, its resolution.
        TBytes h;
        h.U32(kVersion);
        h.U32(1);
        const auto dpi = static_cast<uint32_t>(std::lround(this->Resolution()));
        h.U32(dpi);
        h.U32(dpi);
        Plus(0x4001, 0, h.Data);
        TBytes scale;
        scale.F32(1.0);
        Plus(0x4030, 2, scale.Data);           // SetPageTransform: pixels
        Plus(0x401E, (4 << 1) | 1, {});        // SetAntiAliasMode: anti-aliased
    }

    void FillPath(const TGPPath& Path, TGPARGB Color) override {
        if ((Color >> 24) == 0 || Path.Data().Empty()) return;
        PathObject(kPathSlot, Path);
        TBytes d;
        d.U32(Color);
        Plus(0x4014, 0x8000 | kPathSlot, d.Data);  // FillPath with a colour
    }

    void StrokePath(const TGPPath& Path, const TGPPen& Pen) override {
        if ((Pen.Color >> 24) == 0 || Path.Data().Empty()) return;
        PathObject(kPathSlot, Path);
        TBytes p;
        p.U32(kVersion);
        p.U32(0);  // pen type
        uint32_t flags = 0x02 | 0x04 | 0x08 | 0x10;  // start cap, end cap, join, miter limit
        const bool dashed = !Pen.DashArray().empty();
        if (dashed) flags |= 0x20 | 0x80 | 0x100;  // line style, dash offset, dashes
        p.U32(flags);
        p.U32(2);  // UnitPixel
        p.F32(std::isfinite(Pen.Width) ? std::clamp(Pen.Width, 1.0, cairolayer::MaxLineWidth) : 1.0);
        auto cap = [](TGPLineCap c) -> uint32_t {
            switch (c) {
                case TGPLineCap::Square: return 1;
                case TGPLineCap::Round: return 2;
                default: return 0;
            }
        };
        p.U32(cap(Pen.StartCap));
        p.U32(cap(Pen.EndCap));
        p.U32(Pen.LineJoin == TGPLineJoin::Round ? 2 : Pen.LineJoin == TGPLineJoin::Bevel ? 1 : 0);
        p.F32(std::isfinite(Pen.MiterLimit) ? std::clamp(Pen.MiterLimit, 1.0, 1e6) : 10.0);
        if (dashed) {
            p.U32(5);  // custom dashes
            p.F32(Pen.DashOffset());
            std::vector<double> dashes = Pen.DashArray();
            // GDI+ wants positive lengths: a zero dash becomes a hair.
            p.U32(static_cast<uint32_t>(dashes.size()));
            for (double d : dashes) p.F32(std::max(d, 0.001));
        }
        // The pen's brush: a solid colour.
        p.U32(kVersion);
        p.U32(0);
        p.U32(Pen.Color);
        Object(kPenSlot, 2, p.Data);  // ObjectTypePen
        TBytes d;
        d.U32(kPenSlot);
        Plus(0x4015, kPathSlot, d.Data);  // DrawPath
    }

    void DrawImage(const TBitmap& Pixels, bool Alpha, const TGPPointF P[3]) override {
        const int32_t iw = Pixels.Width(), ih = Pixels.Height();
        if (iw <= 0 || ih <= 0) return;
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(P[i].X) || !std::isfinite(P[i].Y)) return;
        if (!(P[1].Y == P[0].Y && P[2].X == P[0].X && P[1].X > P[0].X && P[2].Y > P[0].Y)) {
            // A turned, slanted or mirrored image is drawn upright into its box first: LibreOffice misplaces
            // turned images of DrawImagePoints.
            TBitmap upright;
            TGPPointF box[3];
            if (UprightImage(Pixels, Alpha, P, upright, box)) DrawImage(upright, true, box);
            return;
        }
        const std::string png = EncodePNG(Pixels, Alpha && Pixels.PixelFormat() == TPixelFormat::pf32bit);
        TBytes img;
        img.U32(kVersion);
        img.U32(1);  // ImageTypeBitmap
        img.I32(iw);
        img.I32(ih);
        img.I32(0);  // stride: none for compressed data
        img.U32(0);  // pixel format: none for compressed data
        img.U32(1);  // BitmapDataTypeCompressed
        img.Raw(png);
        img.Pad4();
        Object(kImageSlot, 5, img.Data);  // ObjectTypeImage
        TBytes d;
        d.U32(0);  // no image attributes
        d.U32(2);  // source unit: pixels
        d.F32(0);
        d.F32(0);
        d.F32(iw);
        d.F32(ih);
        d.U32(3);
        for (int i = 0; i < 3; ++i) {
            d.F32(P[i].X);
            d.F32(P[i].Y);
        }
        Plus(0x401B, kImageSlot, d.Data);  // DrawImagePoints
    }

    std::string Finish() override {
        Plus(0x4002, 0, {});  // EndOfFile
        FlushComment();
        FinishEMF(Out_, Records_, 1);
        return std::move(Out_.Data);
    }

protected:
    void ApplyClip() override {
        Plus(0x4031, 0, {});  // ResetClip
        for (const auto& path : Clip()) {
            PathObject(kClipSlot, *path);
            Plus(0x4033, (1 << 8) | kClipSlot, {});  // SetClipPath, intersect
        }
    }

private:
    // One EMF+ record into the pending comment.
    void Plus(uint16_t Type, uint16_t Flags, const std::string& Data) {
        TBytes r;
        r.U16(Type);
        r.U16(Flags);
        const size_t padded = (Data.size() + 3) / 4 * 4;
        r.U32(static_cast<uint32_t>(12 + padded));
        r.U32(static_cast<uint32_t>(padded));
        r.Raw(Data);
        r.Pad4();
        if (Pending_.Size() + r.Size() > 60000) FlushComment();
        Pending_.Raw(r.Data);
    }

    void FlushComment() {
        if (Pending_.Data.empty()) return;
        Out_.U32(70);  // EMR_COMMENT
        Out_.U32(static_cast<uint32_t>(16 + Pending_.Size()));
        Out_.U32(static_cast<uint32_t>(4 + Pending_.Size()));
        Out_.U32(0x2B464D45);  // "EMF+"
        Out_.Raw(Pending_.Data);
        Pending_.Data.clear();
        ++Records_;
    }

    void Object(uint8_t Slot, uint8_t Type, const std::string& Data) {
        const uint16_t flags = static_cast<uint16_t>((Type << 8) | Slot);
        if (Data.size() <= kMaxObjectChunk) {
            Plus(0x4008, flags, Data);
            return;
        }
        // Continued object: each part carries the whole object's size first.
        for (size_t at = 0; at < Data.size(); at += kMaxObjectChunk) {
            const size_t n = std::min(kMaxObjectChunk, Data.size() - at);
            TBytes part;
            part.U32(static_cast<uint32_t>(Data.size()));
            part.Raw(Data.substr(at, n));
            const bool more = at + n < Data.size();
            Plus(0x4008, static_cast<uint16_t>(flags | (more ? 0x8000 : 0)), part.Data);
        }
    }

    void PathObject(uint8_t Slot, const TGPPath& Path) {
        std::vector<float> points;
        std::vector<uint8_t> types;
        for (const TSafePath::TSegment& s : Path.Data().Segments()) {
            switch (s.Kind) {
                case TSafePath::KindMove:
                    points.insert(points.end(), {float(s.X[0]), float(s.Y[0])});
                    types.push_back(0);
                    break;
                case TSafePath::KindLine:
                    points.insert(points.end(), {float(s.X[0]), float(s.Y[0])});
                    types.push_back(1);
                    break;
                case TSafePath::KindCurve:
                    for (int i = 0; i < 3; ++i) {
                        points.insert(points.end(), {float(s.X[i]), float(s.Y[i])});
                        types.push_back(3);
                    }
                    break;
                case TSafePath::KindClose:
                    if (!types.empty()) types.back() |= 0x80;
                    break;
            }
        }
        TBytes p;
        p.U32(kVersion);
        p.U32(static_cast<uint32_t>(types.size()));
        p.U32(0);  // float points
        for (float v : points) p.F32(v);
        for (uint8_t t : types) p.U8(t);
        p.Pad4();
        // The path object has no fill mode of its own: readers fill it alternating.
        Object(Slot, 3, p.Data);
    }

    TBytes Out_;
    TBytes Pending_;
    uint32_t Records_ = 0;
};

}  // namespace

std::unique_ptr<TVectorRecorder> CreateEMFPlus(int32_t Width, int32_t Height, double Resolution) {
    if (Width > (1 << 26) || Height > (1 << 26)) return nullptr;
    return std::make_unique<TEMFPlusRecorder>(Width, Height, Resolution);
}

}  // namespace brinvale::metafile
