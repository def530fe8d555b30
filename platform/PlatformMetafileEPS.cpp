// Encapsulated PostScript through Cairo's PostScript surface.
#include <cairo-ps.h>

#include <algorithm>
#include <cmath>

#include "platform/PlatformCairo.h"
#include "platform/PlatformMetafileInternal.h"

namespace brinvale::metafile {

namespace {

// Cairo's stream callback: each chunk of PostScript the surface writes is appended to the string
// passed as closure, which is the recorder's Out_, and no write is reported as failing.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void SetColor(cairo_t* cr, TGPARGB c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          (c >> 24) / 255.0);
}

class TEPSRecorder final : public TVectorRecorder {
public:
    // Cairo's PostScript unit is the point, 1/72 inch, so the page of device pixels becomes Width
    // * 72 / Resolution points wide: 960 pixels at 96 dpi give 720 points.
    TEPSRecorder(int32_t Width, int32_t Height, double Resolution) : TVectorRecorder(Width, Height, Resolution) {
        const double scale = 72 / this->Resolution();
        Surface_ = cairo_ps_surface_create_for_stream(Append, &Out_, Width * scale, Height * scale);
        cairo_ps_surface_set_eps(Surface_, 1);
        Cr_ = cairo_create(Surface_);
        // Device pixels to points.
        cairo_scale(Cr_, scale, scale);
        // The bounding box is the page: Cairo gives an EPS the box of what it draws, so the page's area is
        // laid down first (the white of the paper, as the bitmap starts).
        cairo_rectangle(Cr_, 0, 0, Width, Height);
        cairo_set_source_rgb(Cr_, 1, 1, 1);
        cairo_fill(Cr_);
    }
    // Close finishes the surface when Finish was never called; after Finish both handles are null
    // and this does nothing.
    ~TEPSRecorder() override { Close(); }

    void FillPath(const TGPPath& Path, TGPARGB Color) override {
        if ((Color >> 24) == 0) return;
        // When Apply returns false, no colour is set and nothing is filled.
        if (!Path.Data().Apply(Cr_, Width(), Height(), 4, false)) return;
        cairo_set_fill_rule(Cr_, Path.FillMode == TGPFillMode::Winding ? CAIRO_FILL_RULE_WINDING
                                                                       : CAIRO_FILL_RULE_EVEN_ODD);
        SetColor(Cr_, Color);
        cairo_fill(Cr_);
        Check();
    }

    void StrokePath(const TGPPath& Path, const TGPPen& Pen) override {
        // An invisible pen or one with a non-finite width draws nothing; widths below a pixel are
        // raised to one.
        if ((Pen.Color >> 24) == 0 || !std::isfinite(Pen.Width)) return;
        const double width = std::clamp(Pen.Width, 1.0, cairolayer::MaxLineWidth);
        if (!Path.Data().Apply(Cr_, Width(), Height(), width * 10, true)) return;
        cairo_set_line_width(Cr_, width);
        // Cairo has a single cap for both ends of a line, so the start cap stands for both.
        cairo_set_line_cap(Cr_, Pen.StartCap == TGPLineCap::Round    ? CAIRO_LINE_CAP_ROUND
                                : Pen.StartCap == TGPLineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                     : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(Cr_, Pen.LineJoin == TGPLineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                 : Pen.LineJoin == TGPLineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                      : CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(Cr_, std::isfinite(Pen.MiterLimit) ? std::clamp(Pen.MiterLimit, 1.0, 1e6) : 10.0);
        std::vector<double> dashes;
        double period = 0;
        // Dash lengths are counted in pen widths, and Cairo wants user units: {3, 1} under a
        // 2-pixel pen become {6, 2}.
        for (double d : Pen.DashArray()) {
            dashes.push_back(d * width);
            period += d * width;
        }
        // An odd dash list repeats with dashes and gaps swapped, so its full cycle is twice its
        // sum: {2} under a 3-pixel pen has a period of 12, and an offset of 15 is reduced to 3.
        if (dashes.size() % 2) period *= 2;
        const double offset = Pen.DashOffset() * width;
        // A zero or non-finite period or offset falls back to a solid line; the reset is needed
        // because the dash stays on the context from one stroke to the next.
        if (!dashes.empty() && std::isfinite(period) && period > 0 && std::isfinite(offset))
            cairo_set_dash(Cr_, dashes.data(), static_cast<int>(dashes.size()), std::fmod(offset, period));
        else
            cairo_set_dash(Cr_, nullptr, 0, 0);
        SetColor(Cr_, Pen.Color);
        cairo_stroke(Cr_);
        Check();
    }

    void DrawImage(const TBitmap& Pixels, bool Alpha, const TGPPointF P[3]) override {
        const int32_t iw = Pixels.Width(), ih = Pixels.Height();
        // Empty images are skipped, and so are those above 32767 pixels a side.
        if (iw <= 0 || ih <= 0 || iw > 32767 || ih > 32767) return;
        cairo_matrix_t m;
        // The matrix maps the image's pixel grid onto the parallelogram: pixel (0,0) goes to P[0],
        // (iw,0) to P[1] and (0,ih) to P[2]. A 100x50 image with P = (10,10), (210,10), (10,110)
        // gets a scale of 2 both ways and a shift of (10,10).
        cairo_matrix_init(&m, (P[1].X - P[0].X) / iw, (P[1].Y - P[0].Y) / iw, (P[2].X - P[0].X) / ih,
                          (P[2].Y - P[0].Y) / ih, P[0].X, P[0].Y);
        if (!cairolayer::UsableMatrix(m)) return;
        const bool alpha = Alpha && Pixels.PixelFormat() == TPixelFormat::pf32bit;
        cairo_surface_t* image = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, iw, ih);
        if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(image);
            return;
        }
        // Cairo needs a flush before its surface memory is written directly, and mark_dirty once
        // the writing is done.
        cairo_surface_flush(image);
        TBitmap converted;
        const TBitmap* from = &Pixels;
        // Other pixel formats are converted to 24-bit, so the loop only reads 3- or 4-byte pixels
        // stored blue, green, red (then alpha).
        if (Pixels.PixelFormat() != TPixelFormat::pf24bit && Pixels.PixelFormat() != TPixelFormat::pf32bit) {
            converted = Pixels;
            converted.SetPixelFormat(TPixelFormat::pf24bit);
            from = &converted;
        }
        const int bytes = from->PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
        uint8_t* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int32_t y = 0; y < ih; ++y) {
            const uint8_t* row = from->ScanLine(y);
            auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int32_t x = 0; x < iw; ++x) {
                const uint8_t* p = row + x * bytes;
                // ARGB32 holds premultiplied colour, rounded to nearest: a channel of 200 under
                // alpha 128 becomes (25600 + 127) / 255 = 100. Without alpha every pixel is opaque
                // and its channels pass unchanged.
                const uint32_t a = alpha ? p[3] : 255;
                auto pm = [a](uint8_t v) { return static_cast<uint32_t>((v * a + 127) / 255); };
                out[x] = (a << 24) | (pm(p[2]) << 16) | (pm(p[1]) << 8) | pm(p[0]);
            }
        }
        cairo_surface_mark_dirty(image);
        // Saving and restoring keeps the image's transform and source off the paths drawn later.
        cairo_save(Cr_);
        cairo_transform(Cr_, &m);
        cairo_set_source_surface(Cr_, image, 0, 0);
        // Nearest filtering keeps each image pixel a hard-edged square when the image is scaled.
        cairo_pattern_set_filter(cairo_get_source(Cr_), CAIRO_FILTER_NEAREST);
        cairo_rectangle(Cr_, 0, 0, iw, ih);
        cairo_fill(Cr_);
        cairo_restore(Cr_);
        cairo_surface_destroy(image);
        Check();
    }

    // Closing flushes the remaining PostScript into Out_ through Append, so it must come before
    // the string is moved out.
    std::string Finish() override {
        Close();
        return std::move(Out_);
    }

protected:
    void ApplyClip() override {
        // The reset drops the previous clip, and each cairo_clip then intersects, leaving the area
        // the paths share.
        cairo_reset_clip(Cr_);
        for (const auto& path : Clip()) {
            if (!path->Data().Apply(Cr_, Width(), Height(), 4, false)) {
                // A path with nothing in it leaves nothing visible.
                cairo_new_path(Cr_);
                cairo_rectangle(Cr_, 0, 0, 0, 0);
            }
            cairo_set_fill_rule(Cr_, path->FillMode == TGPFillMode::Winding ? CAIRO_FILL_RULE_WINDING
                                                                           : CAIRO_FILL_RULE_EVEN_ODD);
            cairo_clip(Cr_);
        }
        Check();
    }

private:
    // A context in an error state draws nothing more; the EPS keeps what was drawn before.
    void Check() {
        // The replacement context gets the same pixel-to-point scale the constructor set.
        if (cairo_status(Cr_) != CAIRO_STATUS_SUCCESS) {
            cairo_destroy(Cr_);
            Cr_ = cairo_create(Surface_);
            cairo_scale(Cr_, 72 / Resolution(), 72 / Resolution());
        }
    }
    void Close() {
        if (Cr_) cairo_destroy(Cr_);
        Cr_ = nullptr;
        if (Surface_) {
            // The context is destroyed before the surface is finished, so finishing writes out the
            // whole document through Append.
            cairo_surface_finish(Surface_);
            cairo_surface_destroy(Surface_);
        }
        Surface_ = nullptr;
    }

    std::string Out_;
    cairo_surface_t* Surface_ = nullptr;
    cairo_t* Cr_ = nullptr;
};

}  // namespace

std::unique_ptr<TVectorRecorder> CreateEPS(int32_t Width, int32_t Height, double Resolution) {
    return std::make_unique<TEPSRecorder>(Width, Height, Resolution);
}

}  // namespace brinvale::metafile
