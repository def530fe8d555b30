// Helpers of the codec tests: reading the oracles' PNM files, comparing pictures by PSNR.
#pragma once

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/PlatformBitmap.h"

namespace brinvale::imagetest {

// A picture as rows of interleaved 8-bit samples (1 = grey, 3 = R, G, B, 4 = as the file has them).
struct TPicture {
    int Width = 0;
    int Height = 0;
    int Channels = 0;
    std::vector<uint8_t> Samples;
    uint8_t At(int x, int y, int c) const { return Samples[(static_cast<size_t>(y) * Width + x) * Channels + c]; }
};

// A binary PGM (P5) or PPM (P6) with 8-bit samples, as djpeg and Pillow write them.
inline TPicture ReadPNM(const std::string& path) {
    const std::string file = testsupport::ReadFileBytes(path);
    std::istringstream header(file);
    std::string magic;
    int maxval = 0;
    TPicture p;
    header >> magic >> p.Width >> p.Height >> maxval;
    p.Channels = magic == "P5" ? 1 : 3;
    const size_t start = static_cast<size_t>(header.tellg()) + 1;
    p.Samples.assign(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
    p.Samples.resize(static_cast<size_t>(p.Width) * p.Height * p.Channels);
    return p;
}

// Raw samples of a known size.
inline TPicture RawPicture(const std::string& path, int width, int height, int channels) {
    const std::string file = testsupport::ReadFileBytes(path);
    return TPicture{width, height, channels, std::vector<uint8_t>(file.begin(), file.end())};
}

// A bitmap as R, G, B samples (palette formats looked up).
inline TPicture RGBOf(const TBitmap& bitmap) {
    TPicture p{bitmap.Width(), bitmap.Height(), 3, {}};
    p.Samples.reserve(static_cast<size_t>(p.Width) * p.Height * 3);
    for (int y = 0; y < p.Height; ++y)
        for (int x = 0; x < p.Width; ++x) {
            const uint32_t c = bitmap.GetPixel(x, y);  // 0x00BBGGRR
            p.Samples.push_back(static_cast<uint8_t>(c));
            p.Samples.push_back(static_cast<uint8_t>(c >> 8));
            p.Samples.push_back(static_cast<uint8_t>(c >> 16));
        }
    return p;
}

// A grey picture widened to R, G, B.
inline TPicture AsRGB(const TPicture& picture) {
    if (picture.Channels == 3) return picture;
    TPicture p{picture.Width, picture.Height, 3, {}};
    for (uint8_t v : picture.Samples) p.Samples.insert(p.Samples.end(), {v, v, v});
    return p;
}

// Peak signal-to-noise ratio in dB over every sample; infinity for identical pictures, 0 when the sizes
// differ.
inline double PSNR(const TPicture& a, const TPicture& b) {
    if (a.Width != b.Width || a.Height != b.Height || a.Channels != b.Channels || a.Samples.size() != b.Samples.size())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.Samples.size(); ++i) {
        const double d = static_cast<double>(a.Samples[i]) - b.Samples[i];
        sum += d * d;
    }
    if (sum == 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.Samples.size())));
}

}  // namespace brinvale::imagetest
