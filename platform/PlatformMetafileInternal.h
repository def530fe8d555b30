// Private to the metafile writers: the byte writer they share and their constructors.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/PlatformMetafile.h"

namespace brinvale::metafile {

// Little-endian bytes.
class TBytes {
public:
    std::string Data;
    void U8(uint8_t v) { Data.push_back(static_cast<char>(v)); }
    void U16(uint32_t v) {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void I16(int32_t v) { U16(static_cast<uint16_t>(static_cast<int16_t>(v))); }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Single precision; what it cannot hold (not a number, beyond its range) is written as 0 or its limit.
    void F32(double v) {
        const float f = v == v ? static_cast<float>(std::clamp(v, -3.0e38, 3.0e38)) : 0.0f;
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Raw(const std::string& bytes) { Data += bytes; }
    void Pad4() {
        while (Data.size() % 4) U8(0);
    }
    size_t Size() const { return Data.size(); }
    void PutU32At(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) Data[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void PutU16At(size_t at, uint32_t v) {
        Data[at] = static_cast<char>(v & 0xFF);
        Data[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
};

// A device-independent bitmap (BITMAPINFOHEADER and bottom-up rows) of the pixels: 24-bit, or 32-bit
// with premultiplied alpha when Alpha (as AlphaBlend takes it). Opaque24 composes alpha over white.
std::string DIBHeader(int32_t Width, int32_t Height, int BitCount, double Resolution);
std::string DIBBits(const TBitmap& Pixels, bool Alpha, bool Premultiplied32);

// 0x00BBGGRR of an ARGB colour.
inline uint32_t ColorRef(TGPARGB c) { return ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16); }

// Coordinates kept within reach of 32-bit records.
inline int32_t ClampI32(double v) {
    if (!(v == v)) return 0;
    if (v > 2e9) return 2000000000;
    if (v < -2e9) return -2000000000;
    return static_cast<int32_t>(std::lround(v));
}

std::unique_ptr<TVectorRecorder> CreateEMF(int32_t Width, int32_t Height, double Resolution);
std::unique_ptr<TVectorRecorder> CreateWMF(int32_t Width, int32_t Height, double Resolution);
std::unique_ptr<TVectorRecorder> CreateEMFPlus(int32_t Width, int32_t Height, double Resolution);
std::unique_ptr<TVectorRecorder> CreateEPS(int32_t Width, int32_t Height, double Resolution);

// The EMF header record (with both header extensions) for a frame of Width x Height pixels at Resolution,
// on a reference device of DeviceUnits device pixels to each pixel; FinishEMF patches the record count,
// byte count and handle count at the end.
void WriteEMFHeader(TBytes& Out, int32_t Width, int32_t Height, double Resolution, int32_t DeviceUnits);
void FinishEMF(TBytes& Out, uint32_t Records, uint16_t Handles);

}  // namespace brinvale::metafile
