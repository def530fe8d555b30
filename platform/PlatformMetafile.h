// Vector recordings of a drawing: the platform's metafiles. A recorder takes what the GDI+ stand-in would
// paint (paths filled with a colour or a brush, paths stroked with a pen, clips made of paths, images on
// parallelograms) in device pixels and writes it as
// - a Windows metafile (placeable WMF, 16-bit coordinates),
// - an enhanced metafile (EMF, GDI records),
// - an EMF+ recording (EMF+ records only, inside EMF comments),
// - Encapsulated PostScript (Cairo's PostScript surface).
//
// Each format draws what it can: WMF has no paths, so fills are polygons, strokes are polylines and a clip
// is the box around its path; WMF and EMF have no translucent fills, so a fill paints at full opacity unless
// it is fully transparent. Brushes other than a plain colour (gradients, textures) are drawn into an image
// clipped by the path, and turned images into upright ones (readers draw images upright only).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformBitmap.h"
#include "platform/PlatformGdiPlus.h"

namespace brinvale {

class TVectorRecorder {
public:
    // Width x Height device pixels at Resolution dots per inch (the frame of the recording).
    TVectorRecorder(int32_t Width, int32_t Height, double Resolution);
    virtual ~TVectorRecorder();
    TVectorRecorder(const TVectorRecorder&) = delete;
    TVectorRecorder& operator=(const TVectorRecorder&) = delete;

    int32_t Width() const { return Width_; }
    int32_t Height() const { return Height_; }
    double Resolution() const { return Resolution_; }

    virtual void FillPath(const TGPPath& Path, TGPARGB Color) = 0;
    virtual void StrokePath(const TGPPath& Path, const TGPPen& Pen) = 0;
    // Images: pf24bit, or pf32bit with straight alpha in the fourth byte when Alpha. The points are the
    // destination's upper-left, upper-right and lower-left corners.
    virtual void DrawImage(const TBitmap& Pixels, bool Alpha, const TGPPointF Points[3]) = 0;
    // Any brush: drawn into an image of the path's bounds, clipped by the path.
    void FillPathWithBrush(const TGPBrush& Brush, const TGPPath& Path);

    // The clip is the intersection of the paths (each with its own fill mode); none: no clip.
    void SetClip(const std::vector<std::shared_ptr<const TGPPath>>& Paths);
    const std::vector<std::shared_ptr<const TGPPath>>& Clip() const { return Clip_; }
    // The part of the frame the clip leaves (its paths' boxes intersected with the frame).
    TGPRectF ClipBounds() const;

    // The finished file.
    virtual std::string Finish() = 0;

protected:
    virtual void ApplyClip() = 0;
    // A turned or slanted image drawn into an upright one of its box (transparent around it), for formats
    // whose readers draw images upright only. False when there is nothing to draw.
    bool UprightImage(const TBitmap& Pixels, bool Alpha, const TGPPointF Points[3], TBitmap& Upright,
                      TGPPointF Box[3]) const;

private:
    int32_t Width_;
    int32_t Height_;
    double Resolution_;
    std::vector<std::shared_ptr<const TGPPath>> Clip_;
};

enum class TVectorFormat : uint8_t { WMF, EMF, EMFPlus, EPS };

// Null when the frame has no pixels or a side beyond the format's reach.
std::unique_ptr<TVectorRecorder> CreateVectorRecorder(TVectorFormat Format, int32_t Width, int32_t Height,
                                                      double Resolution);

// A recorded metafile (TMetafile): the file's bytes, and whether it is enhanced.
class TMetafile {
public:
    bool Enhanced = true;
    int32_t Width = 0;   // device pixels
    int32_t Height = 0;
    std::string Data;
    void Clear() {
        Width = Height = 0;
        Data.clear();
    }
    bool Empty() const { return Data.empty(); }
    void SaveToStream(class TStream& Stream) const;
};

// ---- helpers shared by the writers, public for the tests ----

struct TPolyline {
    std::vector<TGPPointF> Points;
    bool Closed = false;
};
// The path's figures as polylines, curves cut into lines within Tolerance pixels.
std::vector<TPolyline> FlattenPath(const TGPPath& Path, double Tolerance = 0.1);
// The dashes of a stroke along the polylines: Dashes alternate on and off lengths in pixels, starting
// Offset pixels into the pattern. Open polylines, one per dash; a zero-length dash is a single point twice.
// Lengths are measured after Measure (its offset unused): the inverse of a pen's shape measures dashes in
// the space where the pen is round.
std::vector<TPolyline> DashPolylines(const std::vector<TPolyline>& Lines, const std::vector<double>& Dashes,
                                     double Offset, const TGPMatrix& Measure = {});
// The box around the path's points (control points included); empty (0 x 0) for an empty path.
TGPRectF PathBounds(const TGPPath& Path);
// The path shifted by (DX, DY).
TGPPath TranslatedPath(const TGPPath& Path, double DX, double DY);

}  // namespace brinvale
