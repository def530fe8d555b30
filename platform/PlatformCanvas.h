// The platform's drawing surface over a bitmap (TCanvas), the stand-in of a GDI device context: the
// bitmap's pixels are drawn in a Cairo image surface while the canvas lives and go back into the bitmap
// at Flush and at the canvas's end. So a canvas is also the bitmap's lock: nothing else should touch
// the bitmap's pixels while a canvas is drawing on it.
//
// The canvas draws like plain GDI: without anti-aliasing, with a pen and a brush, paths built between
// BeginPath and EndPath and then filled (even-odd, the polygon fill mode a new device context has) or
// stroked. Anti-aliased drawing with GDI+'s pens, brushes and clips goes through TGPGraphics
// (platform/PlatformGdiPlus.h) on the same canvas.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/PlatformBitmap.h"

namespace brinvale {

namespace cairolayer {
struct TSurface;
}

// One patch of a mesh gradient for TCanvas::FillMesh, in surface pixels: the twelve boundary points from
// corner 0 around the patch (corners at 0, 3, 6 and 9, two controls between), then for a tensor patch its
// four inner controls (next to corners 0 to 3), and the corner colours as red, green, blue and alpha 0..1.
// A Triangle is a patch with straight sides whose fourth corner is its first: its corners at 0, 3 and 6 and
// their colours 0 to 2, the colour running linearly across it (as in the patch it stands for).
struct TCanvasMeshPatch {
    double X[16] = {};
    double Y[16] = {};
    bool Tensor = false;
    bool Triangle = false;
    double Color[4][4] = {};
};

struct TCanvasPoint {
    int32_t X = 0;
    int32_t Y = 0;
};

class TCanvas {
public:
    // Cairo's image surfaces end at this many pixels a side; a larger bitmap cannot be drawn on.
    static constexpr int32_t MaxSide = 32767;

    // Binds the canvas to Bitmap (which must outlive it). With AlphaChannel on a pf32bit bitmap the
    // fourth byte is coverage: drawing blends over it and unpainted pixels keep it, so a bitmap made
    // transparent (all bytes 0) comes back with alpha where something was drawn. Raises EOutOfResources
    // when a side of the bitmap is beyond MaxSide.
    explicit TCanvas(TBitmap& Bitmap, bool AlphaChannel = false);
    // A canvas for a new picture of Width x Height that starts as one colour (0x00BBGGRR). The bitmap's
    // pixels are not read; when the canvas ends the bitmap becomes the 24-bit picture, its pixels converted
    // in place in the drawing surface's memory, so a page never needs the surface and a copy at once.
    TCanvas(TBitmap& Bitmap, int32_t Width, int32_t Height, uint32_t StartColor);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // Writes what was drawn so far into the bitmap.
    void Flush();
    // Writes the picture to Stream as the BMP file the bitmap would save (24-bit for a new picture). A new
    // picture's rows are packed on their way out and the bitmap is left as it was: the canvas is then done
    // with, and only its end may follow.
    void SavePicture(TStream& Stream);
    TBitmap& Bitmap() const { return Bitmap_; }
    int32_t Width() const;
    int32_t Height() const;
    bool AlphaChannel() const;

    // GDI's pen and brush. A pen of width 0 or 1 draws one pixel wide; wider pens have round ends and
    // joins, as GDI's geometric default pen does.
    struct TPen {
        uint32_t Color = 0;  // 0x00BBGGRR
        int32_t Width = 1;
        bool Clear = false;  // the pen draws nothing
    } Pen;
    struct TBrush {
        uint32_t Color = 0xFFFFFF;
        bool Clear = false;
    } Brush;

    // Fills Left..Right-1 x Top..Bottom-1 with the brush.
    void FillRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);

    // The current position; outside a path bracket LineTo draws at once with the pen.
    void MoveTo(int32_t X, int32_t Y);
    void LineTo(int32_t X, int32_t Y);
    // Three points: two controls and the end.
    void PolyBezierTo(const TCanvasPoint* Points, int32_t Count);
    // Path bracket: BeginPath drops any old path; EndPath ends recording; the painting calls use the
    // recorded path (open figures are closed for filling) and drop it.
    void BeginPath();
    void EndPath();
    void CloseFigure();
    void FillPath();
    void StrokePath();
    void StrokeAndFillPath();

    // Paints the patches with Cairo's mesh gradients, each over the ones before it; triangles are filled
    // here, every pixel whose centre they hold (Cairo subdivides them as curved patches, at great cost for
    // meshes of thousands). Patches with a coordinate that is not finite or lies far beyond the surface are
    // left out.
    void FillMesh(const std::vector<TCanvasMeshPatch>& Patches);

    // Copies Source stretched onto Left..Right-1 x Top..Bottom-1 (nearest pixel, like StretchBlt).
    void StretchDraw(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, const TBitmap& Source);

    // The drawing surface, for the GDI+ stand-in.
    cairolayer::TSurface& Surface() const { return *Surface_; }

private:
    struct TGdiPath;
    void CreateSurface(int32_t Width, int32_t Height, bool AlphaChannel, uint8_t Fill = 0);
    void AdoptPicture();
    void StrokeCurrent(bool fill, bool stroke);
    // A run of curved patches as one Cairo mesh.
    void PaintMeshPatches(const TCanvasMeshPatch* Patches, size_t Count);

    TBitmap& Bitmap_;
    std::unique_ptr<cairolayer::TSurface> Surface_;
    std::unique_ptr<TGdiPath> Path_;
    bool NewPicture_ = false;
    bool PictureSaved_ = false;
};

// Copies between a bitmap and a 32-bit surface image (premultiplied ARGB, native byte order); used by
// the canvas and the GDI+ image stand-in. Alpha: the bitmap's fourth byte is alpha (pf32bit only).
void BitmapToSurfacePixels(const TBitmap& Bitmap, uint8_t* Data, int32_t Stride, bool Alpha);
void SurfacePixelsToBitmap(const uint8_t* Data, int32_t Stride, bool Alpha, TBitmap& Bitmap);

}  // namespace brinvale
