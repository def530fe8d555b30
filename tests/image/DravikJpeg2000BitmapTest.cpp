/*
 * Checks the JPEG 2000 bitmap from both ends: decoding, where fixture files are compared with the
 * raw pixel dumps a manifest lists, and saving, where the output is read back by opj_decompress
 * and by the bitmap itself. Manifest gives the expected size and mode of each file. OraclePicture
 * and BitmapPicture turn a raw dump and a bitmap's scanlines into interleaved 8-bit samples, so
 * the two compare directly. Other tests cover channel roles and destination bytes, refusals that
 * leave an earlier picture and the standard error untouched, size and header limits, and where the
 * stream stands after loading.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "TestSupport.h"
#include "pdf/image/DravikJpeg2000Bitmap.h"

namespace brinvale {
namespace {

using imagetest::PSNR;
using imagetest::TPicture;
using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;

// Directory holding manifest.txt, the JPEG 2000 files it names and a .raw dump beside each one.
const std::string kDir = std::string(BRINVALE_FIXTURES) + "/image-codecs/jpx/";

// Every load goes through LoadFromStream on an in-memory stream of the bytes, as a caller reading
// a document would.
void Load(TJpeg2000Bitmap& bitmap, const std::string& bytes) {
    TMemoryStream stream(bytes);
    bitmap.LoadFromStream(stream);
}

// One manifest row. Mode "L" means one channel, "L16" one channel of 16-bit big-endian samples,
// "RGB" three channels, and any other word four.
struct TOracle {
    std::string File;
    int Width = 0, Height = 0;
    std::string Mode;
};

// Skips blank lines and lines starting with '#'. Fields missing from a row are left at 0 or empty.
// An absent manifest gives an empty list, which the count check in the first test rejects.
std::vector<TOracle> Manifest() {
    std::vector<TOracle> list;
    std::ifstream in(kDir + "manifest.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        TOracle o;
        f >> o.File >> o.Width >> o.Height >> o.Mode;
        list.push_back(o);
    }
    return list;
}

// The oracle's samples as 8-bit channels (16-bit grey scaled as the decoder scales it).
TPicture OraclePicture(const TOracle& o) {
    // The dump's name is the file's name with its last extension replaced, so "rgb.jp2" reads
    // "rgb.raw".
    const std::string raw = ReadFileBytes(kDir + o.File.substr(0, o.File.rfind('.')) + ".raw");
    TPicture p{o.Width, o.Height, 0, {}};
    if (o.Mode == "L16") {
        p.Channels = 1;
        // Pairs are read big-endian and a trailing odd byte is dropped. Bytes 0x80 0x00 give
        // 32768, and 32768 * 255 / 65535 truncates to 127. The product stays below 2^32, so
        // uint32_t does not overflow.
        for (size_t i = 0; i + 1 < raw.size(); i += 2) {
            const uint32_t v = static_cast<uint8_t>(raw[i]) << 8 | static_cast<uint8_t>(raw[i + 1]);
            p.Samples.push_back(static_cast<uint8_t>(v * 255 / 65535));
        }
        return p;
    }
    // Any mode other than "L" and "RGB" is taken as four interleaved channels.
    p.Channels = o.Mode == "L" ? 1 : (o.Mode == "RGB" ? 3 : 4);
    p.Samples.assign(raw.begin(), raw.end());
    return p;
}

// The bitmap's bytes in the oracle's channel order: grey as its index, colour as R, G, B (and the fourth
// byte), a four-component picture that is not taken as having alpha as bytes 3, 2, 1, 0.
TPicture BitmapPicture(const TBitmap& bitmap, int channels, bool reversedFour) {
    // kRGB takes R from byte 2, G from byte 1, B from byte 0 and the fourth channel from byte 3,
    // because the bitmap holds blue lowest. kReversed reads bytes 3, 2, 1, 0. A grey picture reads
    // byte 0, its palette index.
    TPicture p{bitmap.Width(), bitmap.Height(), channels, {}};
    static constexpr int kRGB[4] = {2, 1, 0, 3};
    static constexpr int kReversed[4] = {3, 2, 1, 0};
    // Bytes per pixel come from the pixel format, so each pixel starts at x * bpp in its scanline.
    const int bpp = TBitmap::BitsPerPixel(bitmap.PixelFormat()) / 8;
    for (int y = 0; y < p.Height; ++y) {
        const uint8_t* line = bitmap.ScanLine(y);
        for (int x = 0; x < p.Width; ++x)
            for (int c = 0; c < channels; ++c)
                p.Samples.push_back(line[x * bpp + (channels == 1 ? 0 : (reversedFour ? kReversed : kRGB)[c])]);
    }
    return p;
}

TEST(DravikJpeg2000, EveryFixtureMatchesOpjDecompress) {
    const auto oracles = Manifest();
    // Exactly ten entries are required, so a missing or shortened manifest cannot pass with
    // nothing compared.
    ASSERT_EQ(oracles.size(), 10u);
    for (const TOracle& o : oracles) {
        SCOPED_TRACE(o.File);
        TJpeg2000Bitmap bitmap;
        Load(bitmap, ReadFileBytes(kDir + o.File));
        ASSERT_EQ(bitmap.Width(), o.Width);
        ASSERT_EQ(bitmap.Height(), o.Height);
        const TPicture expected = OraclePicture(o);
        // The expected format follows from the channel count: 1 gives 8-bit indexed, 3 gives
        // 24-bit, 4 gives 32-bit.
        const TPixelFormat format = expected.Channels == 1 ? TPixelFormat::pf8bit
                                    : expected.Channels == 3 ? TPixelFormat::pf24bit
                                                             : TPixelFormat::pf32bit;
        EXPECT_EQ(bitmap.PixelFormat(), format);
        if (format == TPixelFormat::pf8bit) {
            // A grey picture carries a full 256-entry grey ramp; entry 77 is sampled as {77, 77,
            // 77}.
            ASSERT_EQ(bitmap.Palette().size(), 256u);
            EXPECT_EQ(bitmap.Palette()[77], (TPaletteEntry{77, 77, 77}));
        }
        // Alpha is flagged for four-channel pictures and for no others.
        EXPECT_EQ(bitmap.AlphaDefined(), format == TPixelFormat::pf32bit);
        // cmyk.jp2 names sRGB without channel definitions: its fourth component is taken as alpha.
        const TPicture actual = BitmapPicture(bitmap, expected.Channels, false);
        // Lossless files decode exactly; the lossy one and the sYCC conversion (which opj_decompress does
        // with truncation, we with rounding) closely.
        const bool exact = o.File != "rgb-lossy.jp2" && o.File != "sycc420.jp2";
        // Lossless files must match sample for sample. The two named files only need a PSNR of at
        // least 40 dB.
        if (exact)
            EXPECT_TRUE(actual.Samples == expected.Samples);
        else
            EXPECT_GE(PSNR(actual, expected), 40.0);
    }
}

// With SetNoAlpha set before loading, the four-component file stays 32-bit but without alpha, and
// its components land from byte 3 down to byte 0.
TEST(DravikJpeg2000, NoAlphaForFourComponentsOnRequest) {
    TJpeg2000Bitmap bitmap;
    bitmap.SetNoAlpha(true);
    Load(bitmap, ReadFileBytes(kDir + "cmyk.jp2"));
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_FALSE(bitmap.AlphaDefined());
    // The components in their order from the high byte down, as CMYK pictures hold them.
    const TPicture expected = OraclePicture({"cmyk.jp2", 64, 48, "RGBA"});
    EXPECT_TRUE(BitmapPicture(bitmap, 4, true).Samples == expected.Samples);
}

// rgb-alpha3.jp2 names one of its three components as alpha, yet the result stays 24-bit with no
// alpha flag.
TEST(DravikJpeg2000, AlphaNamedForThreeComponentsStaysInsideThePixel) {
    TJpeg2000Bitmap plain, alpha3;
    Load(plain, ReadFileBytes(kDir + "rgb.jp2"));
    Load(alpha3, ReadFileBytes(kDir + "rgb-alpha3.jp2"));
    ASSERT_EQ(alpha3.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_FALSE(alpha3.AlphaDefined());
    // Counts the pixels that differ. Red (byte 2) and green (byte 1) must equal the plain file's,
    // and byte 0 must be 0xFF.
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* p = plain.ScanLine(y) + x * 3;
            const uint8_t* q = alpha3.ScanLine(y) + x * 3;
            // Red and green where they belong; the component called alpha has no byte and is left out.
            wrong += q[2] != p[2] || q[1] != p[1] || q[0] != 0xFF;
        }
    EXPECT_EQ(wrong, 0);
}

// Each channel entry reads {component index, type, association}. The roles depend on the
// enumerated space: space 16 gives 1, 2, 3, space 18 gives 4, 5, 6, and a type-1 entry with
// association 0 gives 7 in every space tried.
TEST(DravikJpeg2000, ChannelRolesAndDestinations) {
    TJP2ColourBoxes boxes;
    boxes.HasChannelDefinition = true;
    boxes.Channels = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 0}};
    const auto rolesIn = [&](uint32_t space, uint32_t components) {
        boxes.EnumeratedColorSpace = space;
        return JP2ChannelRoles(boxes, components);
    };
    EXPECT_EQ(rolesIn(16, 4), (std::vector<uint8_t>{1, 2, 3, 7}));
    EXPECT_EQ(rolesIn(18, 4), (std::vector<uint8_t>{4, 5, 6, 7}));
    // In space 17 only association 1 gets a role (4); associations 2 and 3 fall to 0.
    EXPECT_EQ(rolesIn(17, 4), (std::vector<uint8_t>{4, 0, 0, 7}));
    EXPECT_EQ(rolesIn(12, 4), (std::vector<uint8_t>{0, 0, 0, 7}));
    EXPECT_EQ(rolesIn(16, 5), (std::vector<uint8_t>{1, 2, 3, 7, 0}));  // a component the box does not name
    boxes.Channels = {{0, 2, 0}, {1, 1, 2}, {2, 0, 65535}};  // premultiplied, opacity of one colour, none
    // Type 2, type 1 tied to one colour, and association 65535 all get role 0.
    EXPECT_EQ(rolesIn(16, 3), (std::vector<uint8_t>{0, 0, 0}));
    boxes.HasChannelDefinition = false;
    // Without a channel definition box every component has role 0, whatever the space.
    EXPECT_EQ(rolesIn(16, 3), (std::vector<uint8_t>{0, 0, 0}));

    // Byte is the byte a component with this role, index and component count lands in.
    struct TCase {
        uint8_t Role;
        uint32_t Index, Count;
        bool SYCC;
        int32_t Byte;
    };
    // Role 0 falls back to position, byte count - 1 - index: index 0 of 3 gives 2, index 0 of 4
    // gives 3. Roles 1, 2, 3 give bytes 2, 1, 0. Role 7 gives 3. Roles 4, 5, 6 give 2, 1, 0 only
    // with the sYCC flag; role 4 without it gives 0.
    for (const TCase& c : {TCase{0, 0, 3, false, 2}, TCase{0, 2, 3, false, 0}, TCase{0, 0, 4, false, 3},
                           TCase{0, 3, 4, false, 0}, TCase{1, 0, 3, false, 2}, TCase{2, 0, 3, false, 1},
                           TCase{5, 0, 3, true, 1}, TCase{3, 0, 3, false, 0}, TCase{6, 0, 3, true, 0},
                           TCase{4, 0, 3, true, 2}, TCase{4, 0, 3, false, 0}, TCase{7, 0, 3, false, 3}}) {
        // Encodes the case as role*100 + index*10 + count, so role 5, index 0 of 3 traces as 503.
        SCOPED_TRACE(static_cast<int>(c.Role) * 100 + c.Index * 10 + c.Count);
        EXPECT_EQ(JP2DestinationByte(c.Role, c.Index, c.Count, c.SYCC), c.Byte);
    }

    // Read from the files: the opacity box opj_compress writes, and the hand-made blue-first box.
    const TJP2ColourBoxes rgba = ReadJP2ColourBoxes(ReadFileBytes(kDir + "rgba.jp2"));
    // Parsed from real files rather than built by hand, the same roles must come back.
    EXPECT_EQ(rgba.EnumeratedColorSpace, 16u);
    EXPECT_EQ(JP2ChannelRoles(rgba, 4), (std::vector<uint8_t>{1, 2, 3, 7}));
    EXPECT_EQ(JP2ChannelRoles(ReadJP2ColourBoxes(ReadFileBytes(kDir + "bgr-cdef.jp2")), 3),
              (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_EQ(ReadJP2ColourBoxes(ReadFileBytes(kDir + "sycc420.jp2")).EnumeratedColorSpace, 18u);
    EXPECT_FALSE(ReadJP2ColourBoxes(ReadFileBytes(kDir + "rgb.j2k")).HasChannelDefinition);
    // A colour specification by ICC profile (method 2) gives the profile itself.
    const std::string fixtures(BRINVALE_FIXTURES);
    // A profile-based colour specification fills ICCProfile with the profile's exact bytes and
    // leaves the enumerated space at 0.
    const TJP2ColourBoxes icc = ReadJP2ColourBoxes(ReadFileBytes(fixtures + "/icc/swap-rgb.jp2"));
    EXPECT_EQ(icc.ICCProfile, ReadFileBytes(fixtures + "/render-icc/swap-rgb.icc"));
    EXPECT_EQ(icc.EnumeratedColorSpace, 0u);
    // A file with an enumerated space has an empty profile.
    EXPECT_TRUE(rgba.ICCProfile.empty());
}

// "Unknown JPEG 2000 file type" is expected where the data is not recognised: empty, seven bytes
// of a codestream start, a PNG signature. "decoding failed" is expected where it is recognised but
// broken.
TEST(DravikJpeg2000, BadDataRaisesAndLeavesTheBitmapAlone) {
    const std::string good = ReadFileBytes(kDir + "rgb.jp2");
    struct TCase {
        const char* Name;
        std::string Data;
        const char* Message;
    };
    const TCase cases[] = {
        {"empty", "", "Unknown JPEG 2000 file type"},
        {"short codestream start", std::string("\xFF\x4F\xFF\x51\x00\x2F\x00", 7), "Unknown JPEG 2000 file type"},
        {"png", "\x89PNG\r\n\x1A\n and more", "Unknown JPEG 2000 file type"},
        {"signature only", good.substr(0, 12), "JPEG 2000 image decoding failed"},
        {"cut header", good.substr(0, 60), "JPEG 2000 image decoding failed"},
        {"codestream garbage", std::string("\xFF\x4F\xFF\x51") + std::string(200, '\x7F'), "JPEG 2000 image decoding failed"},
    };
    TJpeg2000Bitmap bitmap;
    // A grey 64-pixel-wide picture is loaded first, so each failed load can be checked for leaving
    // it in place.
    Load(bitmap, ReadFileBytes(kDir + "grey.jp2"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every failure must also stay silent on the standard error.
        testing::internal::CaptureStderr();
        try {
            Load(bitmap, c.Data);
            ADD_FAILURE() << "no error";
        } catch (const EJpeg2000Error& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(bitmap.Width(), 64);
        EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    }
    // Cut codestreams: an error or a picture of the full size, never a crash and never the standard error.
    for (size_t keep = 8; keep < good.size(); keep += 97) {
        SCOPED_TRACE(keep);
        TJpeg2000Bitmap cut;
        testing::internal::CaptureStderr();
        try {
            Load(cut, good.substr(0, keep));
            EXPECT_EQ(cut.Width(), 64);
        } catch (const EJpeg2000Error&) {
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(DravikJpeg2000, PicturesOverTheLimitAreRefusedWithAMessage) {
    TJpeg2000Bitmap bitmap;
    // One pixel under 64 * 48 = 3072 refuses the file; the limit equal to the size lets it
    // through.
    bitmap.Limits.MaxPixels = 64 * 48 - 1;
    EXPECT_THROW(Load(bitmap, ReadFileBytes(kDir + "rgb.jp2")), EJpeg2000Error);
    ASSERT_FALSE(bitmap.Messages().empty());
    // The refusal is explained by a message mentioning "limit".
    EXPECT_NE(bitmap.Messages().back().find("limit"), std::string::npos);
    bitmap.Limits.MaxPixels = 64 * 48;
    EXPECT_NO_THROW(Load(bitmap, ReadFileBytes(kDir + "rgb.jp2")));
}

// What the main header announces is checked before OpenJPEG reads it (it allocates for every tile and
// component at once): OpenJPEG never runs for a refused file, so its messages are absent.
TEST(DravikJpeg2000, HeadersAnnouncingTooManyTilesOrComponentsAreRefusedFirst) {
    const std::string hostile = std::string(BRINVALE_FIXTURES) + "/image-codecs/hostile/";
    struct TCase {
        const char* File;
        uint64_t MaxTileComponents;  // 0: the default
        uint32_t MaxComponents;      // 0: the default
        const char* Refusal;         // null: decoded
    };
    const TCase cases[] = {
        {"jpx-65535-tiles-40-components.j2k", 0, 0, "announces 65535 tiles of 40 components"},
        {"jpx-65535-tiles-40-components.jp2", 0, 0, "announces 65535 tiles of 40 components"},
        {"jpx-41945-tiles.j2k", 0, 0, "announces 41945 tiles of 3 components"},
        {"jpx-300-components.j2k", 0, 0, "announces 1 tile of 300 components"},
        // 64 x 48 in tiles of 10 x 10: 7 x 5 tiles of 3 components.
        {"tiled.j2k", 104, 0, "announces 35 tiles of 3 components"},
        {"tiled.jp2", 104, 0, "announces 35 tiles of 3 components"},
        {"tiled.j2k", 105, 0, nullptr},
        {"tiled.jp2", 105, 0, nullptr},
        {"tiled.j2k", 0, 2, "announces 35 tiles of 3 components"},
        {"tiled.jp2", 0, 3, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.MaxTileComponents) + " " +
                     std::to_string(c.MaxComponents));
        TJpeg2000Bitmap bitmap;
        Load(bitmap, ReadFileBytes(kDir + "grey.jp2"));
        // A field of 0 in the case leaves that limit at its default.
        if (c.MaxTileComponents) bitmap.Limits.MaxTileComponents = c.MaxTileComponents;
        if (c.MaxComponents) bitmap.Limits.MaxComponents = c.MaxComponents;
        if (c.Refusal == nullptr) {
            Load(bitmap, ReadFileBytes(hostile + c.File));
            EXPECT_EQ(bitmap.Width(), 64);
            EXPECT_EQ(bitmap.Height(), 48);
            EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
            // A decoded file leaves more than one message behind.
            EXPECT_GT(bitmap.Messages().size(), 1u);  // OpenJPEG's own notes
            continue;
        }
        try {
            Load(bitmap, ReadFileBytes(hostile + c.File));
            ADD_FAILURE() << "no error";
        } catch (const EJpeg2000Error& e) {
            // A header refusal surfaces as the generic decoding failure. The detail is only in the
            // message.
            EXPECT_STREQ(e.what(), "JPEG 2000 image decoding failed");
        }
        // Exactly one message, the refusal, because nothing else ran.
        ASSERT_EQ(bitmap.Messages().size(), 1u);
        EXPECT_NE(bitmap.Messages()[0].find(c.Refusal), std::string::npos) << bitmap.Messages()[0];
        EXPECT_EQ(bitmap.Width(), 64);  // the earlier picture stays
    }
    // The limits a document gives (and the fuzzers tighten) are the bitmap's defaults.
    EXPECT_EQ(TJpeg2000Limits{}.MaxTileComponents, uint64_t(TPDFLimits{}.MaxJpeg2000TileComponents));
    EXPECT_EQ(TJpeg2000Limits::ForFuzzing().MaxComponents, uint32_t(TPDFLimits::ForFuzzing().MaxJpeg2000Components));
}

TEST(DravikJpeg2000, TheStreamStandsWithinTheDataAfterLoading) {
    const std::string file = ReadFileBytes(kDir + "rgb.j2k");
    // Three bytes sit before the codestream and more follow it, so the decoder must start at the
    // current position and stop short of the end.
    TMemoryStream stream("abc" + file + "trailing bytes");
    stream.SetPosition(3);
    TJpeg2000Bitmap bitmap;
    bitmap.LoadFromStream(stream);
    // More than half the codestream must have been consumed, and the position must not run past
    // the stream's size.
    EXPECT_GT(stream.GetPosition(), 3 + static_cast<int64_t>(file.size()) / 2);
    EXPECT_LE(stream.GetPosition(), stream.GetSize());
    // A refused kind leaves the stream where it was.
    TMemoryStream other("xyz not a picture");
    other.SetPosition(2);
    EXPECT_THROW(bitmap.LoadFromStream(other), EJpeg2000Error);
    // An unrecognised kind is refused before the position moves.
    EXPECT_EQ(other.GetPosition(), 2);
}

TEST(DravikJpeg2000, SavedFilesReadBackThroughOpjDecompress) {
    TJpeg2000Bitmap rgb, rgba;
    Load(rgb, ReadFileBytes(kDir + "rgb.jp2"));
    Load(rgba, ReadFileBytes(kDir + "rgba.jp2"));
    TTempDir dir;
    for (TJpeg2000Bitmap* source : {&rgb, &rgba}) {
        const bool alpha = source == &rgba;
        SCOPED_TRACE(alpha);
        // Lossless saving, so opj_decompress and our reader can be held to exact pixels.
        source->LosslessSave = true;
        TMemoryStream out;
        source->SaveToStream(out);
        const std::string bytes = out.Bytes();
        // The saved stream must be in the JP2 file form, so ReadJP2ColourBoxes can read its
        // channel definition next.
        ASSERT_EQ(bytes.substr(0, 8), std::string("\x00\x00\x00\x0C\x6A\x50\x20\x20", 8));
        const TJP2ColourBoxes boxes = ReadJP2ColourBoxes(bytes);
        EXPECT_EQ(JP2ChannelRoles(boxes, alpha ? 4 : 3),
                  alpha ? (std::vector<uint8_t>{1, 2, 3, 7}) : (std::vector<uint8_t>{1, 2, 3}));
        // opj_decompress reads our file to the same pixels.
        const std::string path = dir.Write("out.jp2", bytes);
        // opj_decompress writes planar raw output with its console output discarded; only a zero
        // exit code is required.
        ASSERT_EQ(RunCommand("opj_decompress -i " + ShellQuote(path) + " -o " + ShellQuote(dir.File("out.raw")) +
                             " >/dev/null 2>&1")
                      .ExitCode,
                  0);
        const std::string planes = ReadFileBytes(dir.File("out.raw"));
        ASSERT_EQ(planes.size(), 64u * 48 * (alpha ? 4 : 3));
        const int count = alpha ? 4 : 3;
        // Plane c is compared with bitmap byte kByte[c]. Plane 0 (red) of pixel x is byte x *
        // count + 2.
        static constexpr int kByte[4] = {2, 1, 0, 3};
        int wrong = 0;
        for (int c = 0; c < count; ++c)
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                    wrong += static_cast<uint8_t>(planes[(c * 48 + y) * 64 + x]) != source->ScanLine(y)[x * count + kByte[c]];
        EXPECT_EQ(wrong, 0);
        // And so do we.
        TJpeg2000Bitmap back;
        Load(back, bytes);
        // Reloading our own file keeps alpha exactly when the source had it.
        EXPECT_EQ(back.AlphaDefined(), alpha);
        EXPECT_TRUE(BitmapPicture(back, count, false).Samples == BitmapPicture(*source, count, false).Samples);
    }
    // Lossy at the default quality; a bitmap too small for six resolution levels; an 8-bit one.
    TMemoryStream lossy;
    rgb.LosslessSave = false;
    rgb.SaveToStream(lossy);
    TJpeg2000Bitmap back;
    Load(back, lossy.Bytes());
    // Default lossy quality must keep a PSNR of at least 30 dB and a file under 3000 bytes.
    EXPECT_GE(PSNR(BitmapPicture(back, 3, false), BitmapPicture(rgb, 3, false)), 30.0);
    EXPECT_LT(lossy.Bytes().size(), 3000u);
    TJpeg2000Bitmap tiny;
    // Assigning through the base class gives the JPEG 2000 bitmap a blank 5 x 3 indexed picture.
    static_cast<TBitmap&>(tiny) = TBitmap(5, 3, TPixelFormat::pf8bit);
    TMemoryStream small;
    EXPECT_NO_THROW(tiny.SaveToStream(small));
    Load(back, small.Bytes());
    EXPECT_EQ(back.Width(), 5);
    TJpeg2000Bitmap empty;
    TMemoryStream nothing;
    try {
        // A bitmap with no picture fails with a fixed message and writes no byte to the stream.
        empty.SaveToStream(nothing);
        ADD_FAILURE() << "no error";
    } catch (const EJpeg2000Error& e) {
        EXPECT_STREQ(e.what(), "Failed to create JPEG 2000 image struct for saving");
    }
    EXPECT_EQ(nothing.GetSize(), 0);
}

TEST(DravikJpeg2000, CompressionRate) {
    // The quality argument maps to a rate that falls as quality rises: 80 gives about 12.21 and
    // 100 gives 2.25 for a 1000 x 1000, three-component picture.
    EXPECT_NEAR(TJpeg2000Bitmap::CompressionRate(1000, 1000, 3, 80), 12.21, 0.01);
    EXPECT_NEAR(TJpeg2000Bitmap::CompressionRate(1000, 1000, 3, 100), 2.25, 0.01);
}

}  // namespace
}  // namespace brinvale
