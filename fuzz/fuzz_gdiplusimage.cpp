// The GDI+ stand-in's image loading on arbitrary bytes: BMP and PNG (our own readers), JPEG (libjpeg) and
// TIFF (libtiff), as the canvas loads the encoded images the image decoder hands it; a loaded image is
// drawn onto a small canvas and saved again as PNG.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/PlatformCanvas.h"
#include "platform/PlatformGdiPlus.h"
#include "platform/PlatformImageCodecs.h"
#include "platform/PlatformStream.h"

using namespace brinvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static uint32_t token = 0;
    if (!token) GdiplusStartup(token);
    TMemoryStream stream(std::string(reinterpret_cast<const char*>(Data), Size));
    std::unique_ptr<TGPImage> image;
    // Fuzzing keeps to pictures of a million pixels.
    TImageDecodeLimits limits;
    limits.MaxPixels = 1 << 20;
    if (TGPImage::LoadFromStream(stream, true, image, &limits) != TGPStatus::Ok) return 0;
    TBitmap target(16, 16);
    TCanvas canvas(target);
    std::unique_ptr<TGPGraphics> graphics;
    TGPGraphics::FromCanvas(canvas, graphics);
    const TGPPointF points[3] = {{1, 1}, {15, 3}, {2, 14}};
    TGPImageAttributes keys;
    keys.SetColorKeys(0xFF000000, 0xFF808080);
    for (int32_t frame = 0; frame < image->FrameCount() && frame < 4; ++frame) {
        image->SelectActiveFrame(frame);
        graphics->DrawImagePointsRect(*image, points, 3, {0, 0, double(image->Width()), double(image->Height())}, &keys);
    }
    TMemoryStream png;
    for (const TGPImageCodecInfo& codec : GetImageEncoders()) image->Save(png, codec.Clsid);
    return 0;
}
