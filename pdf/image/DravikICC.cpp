/*
 * Builds a Little CMS transform from an embedded ICC profile to sRGB, and pulls such a profile out
 * of a JPEG's APP2 markers. Load makes a context whose user data is Message_, so KeepMessage can
 * keep the library's last error text for Error. It then opens the profile, checks that its colour
 * space matches the component count, and builds a transform to 8-bit BGR. Apply runs that
 * transform, and Release frees the transform and the context that Load and the destructor share.
 */
#include "pdf/image/DravikICC.h"

#include <lcms2.h>

#include <vector>

namespace brinvale {

namespace {

// Little CMS reports through the context's handler and returns failure; it never ends the program.
void KeepMessage(cmsContext ContextID, cmsUInt32Number, const char* Text) {
    // Each report overwrites the one before, so Error carries only the last message.
    if (auto* message = static_cast<std::string*>(cmsGetContextUserData(ContextID)); message && Text) *message = Text;
}

}  // namespace

TPDFICCTransform::TPDFICCTransform() = default;
TPDFICCTransform::~TPDFICCTransform() { Release(); }

void TPDFICCTransform::Release() {
    // The transform goes before the context it was created in.
    if (Transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(Transform_));
    if (Context_) cmsDeleteContext(static_cast<cmsContext>(Context_));
    Transform_ = nullptr;
    Context_ = nullptr;
    Components_ = 0;
}

bool TPDFICCTransform::Load(std::string_view Profile, int32_t Components, size_t MaxBytes, std::string& Error) {
    // Any earlier transform is dropped first, so a failed Load leaves Loaded() false.
    Release();
    Error.clear();
    // The header alone is 128 bytes and the tag count follows it.
    if (Profile.size() < 132) {
        Error = "the ICC profile is too short";
        return false;
    }
    if (Profile.size() > MaxBytes) {
        Error = "the ICC profile is too large";
        return false;
    }
    cmsUInt32Number input = 0;
    cmsColorSpaceSignature wanted = cmsSigGrayData;
    switch (Components) {
        case 1: input = TYPE_GRAY_8, wanted = cmsSigGrayData; break;
        case 3: input = TYPE_RGB_8, wanted = cmsSigRgbData; break;
        case 4: input = TYPE_CMYK_8, wanted = cmsSigCmykData; break;
        default: Error = "an ICC profile applies to 1, 3 or 4 components"; return false;
    }
    Message_.clear();
    // Message_ is cleared and given as the context's user data, so only this load's reports reach
    // Error.
    cmsContext context = cmsCreateContext(nullptr, &Message_);
    if (!context) {
        Error = "Little CMS could not start";
        return false;
    }
    Context_ = context;
    cmsSetLogErrorHandlerTHR(context, KeepMessage);
    cmsHPROFILE source = cmsOpenProfileFromMemTHR(context, Profile.data(), static_cast<cmsUInt32Number>(Profile.size()));
    if (!source) {
        Error = "the ICC profile cannot be read" + (Message_.empty() ? std::string() : ": " + Message_);
        // Every failure after the context exists releases it, leaving the object empty.
        Release();
        return false;
    }
    if (cmsGetColorSpace(source) != wanted) {
        cmsCloseProfile(source);
        Error = "the ICC profile's colour space does not have " + std::to_string(Components) + " components";
        Release();
        return false;
    }
    // The sRGB profile is made in the same context, and a null result skips the transform.
    // Relative colorimetric with black point compensation maps the source's black to sRGB black.
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
    cmsHTRANSFORM transform =
        srgb ? cmsCreateTransformTHR(context, source, input, srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                                     cmsFLAGS_BLACKPOINTCOMPENSATION)
             : nullptr;
    // Both profiles are closed whether or not the transform was built.
    cmsCloseProfile(source);
    if (srgb) cmsCloseProfile(srgb);
    if (!transform) {
        Error = "the ICC profile cannot convert colours" + (Message_.empty() ? std::string() : ": " + Message_);
        Release();
        return false;
    }
    Transform_ = transform;
    Components_ = Components;
    return true;
}

void TPDFICCTransform::Apply(const uint8_t* In, uint8_t* OutBGR, int32_t Count) const {
    // Without a loaded transform, or with a count of zero or less, OutBGR is left untouched.
    if (!Transform_ || Count <= 0) return;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(Transform_), In, OutBGR, static_cast<cmsUInt32Number>(Count));
}

std::string JPEGEmbeddedICCProfile(std::string_view Jpeg) {
    const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(Jpeg[i]); };
    if (Jpeg.size() < 4 || byteAt(0) != 0xFF || byteAt(1) != 0xD8) return {};
    constexpr std::string_view kTag("ICC_PROFILE\0", 12);
    // resize(count) keeps earlier chunks, because every marker must declare the same count.
    std::vector<std::string> chunks;  // by sequence number - 1
    size_t declared = 0;
    size_t at = 2;
    // Each step needs the 0xFF, the marker byte and a two-byte length.
    while (at + 4 <= Jpeg.size()) {
        if (byteAt(at) != 0xFF) return {};
        const uint8_t marker = byteAt(at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Scans and the end of the image end the header; markers without a length are skipped.
        if (marker == 0xDA || marker == 0xD9) break;
        // TEM and the RST markers carry no length, so only their two bytes are passed.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The big-endian length counts itself: bytes 0x00 0x10 give 16, a 14-byte body from at +
        // 4.
        const size_t length = size_t{byteAt(at + 2)} << 8 | byteAt(at + 3);
        if (length < 2 || at + 2 + length > Jpeg.size()) return {};
        const std::string_view body = Jpeg.substr(at + 4, length - 2);
        if (marker == 0xE2 && body.size() >= kTag.size() + 2 && body.substr(0, kTag.size()) == kTag) {
            const uint8_t sequence = static_cast<uint8_t>(body[kTag.size()]);
            const uint8_t count = static_cast<uint8_t>(body[kTag.size() + 1]);
            // A count of 0, a sequence of 0 or above the count, or a count that changes gives no
            // profile.
            if (count == 0 || sequence == 0 || sequence > count || (declared && declared != count)) return {};
            declared = count;
            chunks.resize(count);
            if (!chunks[sequence - 1].empty()) return {};  // the same chunk twice
            chunks[sequence - 1] = std::string(body.substr(kTag.size() + 2));
        }
        at += 2 + length;
    }
    std::string profile;
    for (const std::string& chunk : chunks) {
        // A sequence number never seen leaves a gap and gives no profile. A file with no ICC
        // markers returns empty as well.
        if (chunk.empty()) return {};
        profile += chunk;
    }
    return profile;
}

}  // namespace brinvale
