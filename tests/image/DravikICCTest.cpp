// Embedded ICC profiles: the Little CMS transform to sRGB and the profile carried in a JPEG's APP2 markers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "pdf/image/DravikICC.h"

namespace brinvale {
namespace {

using testsupport::ReadFileBytes;

const std::string kIccFixtures = std::string(BRINVALE_FIXTURES) + "/render-icc/";

std::string Hex(const uint8_t* BGR) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", BGR[2], BGR[1], BGR[0]);
    return text;
}

TEST(DravikICC, ProfilesConvertTheirSamplesToSRGB) {
    const std::string swap = ReadFileBytes(kIccFixtures + "swap-rgb.icc");
    const std::string grey = ReadFileBytes(kIccFixtures + "grey-light.icc");
    std::string error;
    TPDFICCTransform rgb;
    ASSERT_TRUE(rgb.Load(swap, 3, swap.size(), error)) << error;
    const uint8_t in[] = {255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0};
    uint8_t out[12] = {};
    rgb.Apply(in, out, 4);
    EXPECT_EQ(Hex(out), "0000FF");  // red samples show blue
    EXPECT_EQ(Hex(out + 3), "FF0000");
    EXPECT_EQ(Hex(out + 6), "FFFFFF");
    EXPECT_EQ(Hex(out + 9), "000000");
    TPDFICCTransform gray;
    ASSERT_TRUE(gray.Load(grey, 1, grey.size(), error)) << error;
    const uint8_t level = 64;
    gray.Apply(&level, out, 1);
    EXPECT_GT(out[0], 128);  // gamma 0.5: a dark sample comes out light
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(out[1], out[2]);
}

// A profile that cannot serve the samples is refused with a reason; the transform stays unloaded.
TEST(DravikICC, UnusableProfilesAreRefusedWithAReason) {
    const std::string swap = ReadFileBytes(kIccFixtures + "swap-rgb.icc");
    std::string noSignature = swap;
    noSignature.replace(36, 4, "xxxx");
    std::string cutTags = swap.substr(0, 200);
    std::string hugeTag = swap;
    hugeTag[132 + 2 * 12 + 4] = '\x7F';  // the third tag's (rXYZ) offset far past the end
    struct TCase {
        std::string Profile;
        int32_t Components;
        size_t MaxBytes;
        std::string Reason;
    };
    const std::vector<TCase> cases = {
        {"", 3, 1 << 20, "too short"},
        {swap.substr(0, 131), 3, 1 << 20, "too short"},
        {swap, 3, swap.size() - 1, "too large"},
        {swap, 1, 1 << 20, "does not have 1 components"},
        {swap, 4, 1 << 20, "does not have 4 components"},
        {swap, 2, 1 << 20, "1, 3 or 4 components"},
        {noSignature, 3, 1 << 20, "cannot be read"},
        {cutTags, 3, 1 << 20, "cannot"},
        {hugeTag, 3, 1 << 20, "cannot"},
        {std::string(4096, '\0'), 3, 1 << 20, "cannot be read"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Reason + " " + std::to_string(c.Profile.size()));
        TPDFICCTransform t;
        std::string error;
        EXPECT_FALSE(t.Load(c.Profile, c.Components, c.MaxBytes, error));
        EXPECT_FALSE(t.Loaded());
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
        uint8_t out[3] = {1, 2, 3};
        const uint8_t in[4] = {};
        t.Apply(in, out, 1);  // an unloaded transform writes nothing
        EXPECT_EQ(out[0], 1);
    }
}

// APP2 markers: "ICC_PROFILE\0", sequence number, count, then the chunk.
std::string Segment(uint8_t Marker, const std::string& Body) {
    const size_t length = Body.size() + 2;
    return std::string{'\xFF', static_cast<char>(Marker), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} +
           Body;
}
std::string Chunk(int Sequence, int Count, const std::string& Data) {
    return Segment(0xE2, std::string("ICC_PROFILE\0", 12) + static_cast<char>(Sequence) + static_cast<char>(Count) + Data);
}

TEST(DravikICC, JPEGProfilesAreJoinedFromTheirAPP2Chunks) {
    const std::string soi = "\xFF\xD8", sos = Segment(0xDA, "scan") + "entropy";
    struct TCase {
        std::string Jpeg;
        std::string Profile;
    };
    const std::vector<TCase> cases = {
        {soi + Chunk(1, 1, "whole") + sos, "whole"},
        // Chunks in any order, other markers between them.
        {soi + Chunk(2, 3, "BB") + Segment(0xE0, "JFIF") + Chunk(3, 3, "C") + Chunk(1, 3, "AAA") + sos, "AAABBC"},
        {soi + Segment(0xE2, "FPXR") + Chunk(1, 1, "x") + sos, "x"},
        // Markers after the first scan are not read.
        {soi + sos + Chunk(1, 1, "late"), ""},
        {soi + Segment(0xE0, "JFIF") + sos, ""},
        // Missing, repeated or inconsistent chunks give no profile.
        {soi + Chunk(1, 2, "A") + sos, ""},
        {soi + Chunk(1, 2, "A") + Chunk(1, 2, "A") + sos, ""},
        {soi + Chunk(1, 2, "A") + Chunk(2, 3, "B") + sos, ""},
        {soi + Chunk(0, 1, "A") + sos, ""},
        {soi + Chunk(2, 1, "A") + sos, ""},
        {soi + Chunk(1, 0, "A") + sos, ""},
        // A segment longer than the data, or bytes that are no marker.
        {soi + Chunk(1, 1, "A").substr(0, 10), ""},
        {soi + "garbage" + Chunk(1, 1, "A"), ""},
        {"not a JPEG", ""},
        {"", ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(JPEGEmbeddedICCProfile(cases[i].Jpeg), cases[i].Profile) << i;
}

}  // namespace
}  // namespace brinvale
