// Embedded ICC colour profiles of images, applied with Little CMS: samples in the profile's space become
// sRGB. A profile that cannot be used leaves the caller to its alternate colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brinvale {

class TPDFICCTransform {
public:
    TPDFICCTransform();
    ~TPDFICCTransform();
    TPDFICCTransform(const TPDFICCTransform&) = delete;
    TPDFICCTransform& operator=(const TPDFICCTransform&) = delete;

    // Reads Profile (at most MaxBytes) for samples of Components (1 grey, 3 RGB, 4 CMYK) and builds the
    // transform to sRGB. False, with the reason in Error, when the profile is too large, damaged, of
    // another colour space or component count, or not usable as an input profile.
    bool Load(std::string_view Profile, int32_t Components, size_t MaxBytes, std::string& Error);
    bool Loaded() const { return Transform_ != nullptr; }
    int32_t Components() const { return Components_; }
    // Count pixels of Components bytes each (grey, R G B, or C M Y K with 255 full ink) into blue, green,
    // red bytes.
    void Apply(const uint8_t* In, uint8_t* OutBGR, int32_t Count) const;

private:
    void Release();

    void* Context_ = nullptr;
    void* Transform_ = nullptr;
    int32_t Components_ = 0;
    std::string Message_;  // what Little CMS reported last
};

// The ICC profile carried in a JPEG file's APP2 "ICC_PROFILE" markers, its chunks joined in sequence
// order; empty when there is none or the chunks are incomplete or inconsistent. Only the markers before
// the first scan are read.
std::string JPEGEmbeddedICCProfile(std::string_view Jpeg);

}  // namespace brinvale
