// TrueType and OpenType tables, read within their bytes. See the header for what is kept.
#include "pdf/core/DravikTrueTypeParser.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <utility>

namespace brinvale {

namespace {

// The standard Macintosh glyph order of the TrueType format, which post formats 1.0, 2.0 and 2.5 name
// glyphs by.
constexpr std::array<std::string_view, 258> kMacGlyphNames = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent",
    "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period",
    "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon",
    "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I",
    "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft",
    "backslash", "bracketright", "asciicircum", "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h",
    "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft",
    "bar", "braceright", "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis",
    "Udieresis", "aacute", "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute",
    "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute",
    "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis", "dagger",
    "degree", "cent", "sterling", "section", "bullet", "paragraph", "germandbls", "registered", "copyright",
    "trademark", "acute", "dieresis", "notequal", "AE", "Oslash", "infinity", "plusminus", "lessequal",
    "greaterequal", "yen", "mu", "partialdiff", "summation", "product", "pi", "integral", "ordfeminine",
    "ordmasculine", "Omega", "ae", "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin",
    "approxequal", "Delta", "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave",
    "Atilde", "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft",
    "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft",
    "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase", "quotedblbase",
    "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave", "Iacute", "Icircumflex",
    "Idieresis", "Igrave", "Oacute", "Ocircumflex", "apple", "Ograve", "Uacute", "Ucircumflex", "Ugrave",
    "dotlessi", "circumflex", "tilde", "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut",
    "ogonek", "caron", "Lslash", "lslash", "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth",
    "Yacute", "yacute", "Thorn", "thorn", "minus", "multiply", "onesuperior", "twosuperior", "threesuperior",
    "onehalf", "onequarter", "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla",
    "scedilla", "Cacute", "cacute", "Ccaron", "ccaron", "dcroat"
};

// The 16.16 value 1.0: the sfnt version of fonts with TrueType outlines, and the only hhea version
// that ParseHhea reads.
constexpr uint32_t kVersion1 = 0x00010000;

// Big-endian numbers from a span of bytes; reading past its end gives 0 and marks the reader as overrun.
class TReader {
public:
    TReader(std::string_view bytes, size_t position = 0) : FBytes(bytes), FPosition(position) {}

    // Overrun is sticky: the position is parked one past the end, so Remaining stays 0 and every
    // later read also returns 0 without moving back into the bytes.
    uint8_t U8() {
        if (FPosition >= FBytes.size()) {
            FOverrun = true;
            FPosition = FBytes.size() + 1;
            return 0;
        }
        return static_cast<uint8_t>(FBytes[FPosition++]);
    }
    int8_t S8() { return static_cast<int8_t>(U8()); }
    // The high byte is read into its own variable first because the order in which the two
    // operands of `|` are evaluated is unspecified; a single expression could swap the bytes.
    uint16_t U16() {
        const uint16_t high = U8();
        return static_cast<uint16_t>((high << 8) | U8());
    }
    int16_t S16() { return static_cast<int16_t>(U16()); }
    // The two halves are split for the same reason as in U16. For example, bytes 00 01 80 00 give
    // 0x00018000.
    uint32_t U32() {
        const uint32_t high = U16();
        return (high << 16) | U16();
    }
    // The value is signed 16.16. For example, 0x00018000 gives 98304 / 65536 = 1.5, and 0xFFFF0000
    // gives -1.0.
    double Fixed() { return static_cast<int32_t>(U32()) / 65536.0; }
    // The value is signed 2.14. For example, 0x4000 gives 1.0, 0xC000 gives -16384 / 16384 = -1.0,
    // and 0x2000 gives 0.5.
    double F2Dot14() { return S16() / 16384.0; }
    // Skipping past the end marks an overrun instead of stopping at the end. A table cut short
    // inside skipped fields is therefore still reported, even when no later field is read.
    void Skip(size_t count) {
        if (count > Remaining()) {
            FOverrun = true;
            FPosition = FBytes.size() + 1;
            return;
        }
        FPosition += count;
    }
    // This is 0 both at the end and after an overrun, which parks the position past the end.
    size_t Remaining() const { return FPosition < FBytes.size() ? FBytes.size() - FPosition : 0; }
    size_t Position() const { return FPosition; }
    bool Overrun() const { return FOverrun; }

private:
    std::string_view FBytes;
    size_t FPosition;
    bool FOverrun = false;
};

}  // namespace

// A table's bytes: within its directory length and within the data.
struct TPDFTrueTypeParser::TTableView {
    // Present is true whenever the directory lists the tag, even if its bytes lie wholly outside
    // the data and Bytes is empty.
    bool Present = false;
    uint64_t Offset = 0;  // in the data
    std::string_view Bytes;
};

// The parser is rebuilt from a fresh object, so data, directory, tables and warnings are all
// dropped. Only the limits and the directory-only setting survive, since the fresh object would
// reset them too.
void TPDFTrueTypeParser::Reset() {
    const TPDFTrueTypeLimits limits = FLimits;
    const bool directoryOnly = FDirectoryOnly;
    *this = TPDFTrueTypeParser(limits);
    FDirectoryOnly = directoryOnly;
}

// Once MaxWarnings are kept, further warnings are dropped without a trace. The offset is counted
// in the whole font data, not in the table.
void TPDFTrueTypeParser::Warn(std::string_view table, int64_t offset, std::string text) {
    if (std::cmp_less(FWarnings.size(), FLimits.MaxWarnings))
        FWarnings.push_back({std::string(table), offset, std::move(text)});
}

// An empty or negative size returns without Reset, so an earlier load stays. Only data too large
// for an int32 read clears the parser and leaves a warning.
void TPDFTrueTypeParser::LoadFromStream(TStream& stream) {
    const int64_t size = stream.GetSize();
    if (size <= 0 || size > INT32_MAX) {
        if (size > INT32_MAX) {
            Reset();
            Warn("", 0, "font data too large");
        }
        return;
    }
    std::string data(static_cast<size_t>(size), '\0');
    stream.SetPosition(0);
    // A short read shrinks the buffer to the bytes actually read, so the parser never sees
    // trailing zeros.
    data.resize(static_cast<size_t>(stream.Read(data.data(), static_cast<int32_t>(size))));
    LoadFromBytes(std::move(data));
}

void TPDFTrueTypeParser::LoadFromString(std::string_view data) { LoadFromBytes(std::string(data)); }

// Empty input returns before Reset, keeping whatever an earlier load read.
void TPDFTrueTypeParser::LoadFromBytes(std::string data) {
    if (data.empty()) return;
    Reset();
    Parse(std::move(data));
}

// Parse receives an empty string here. Because FSharedData is set first, Parse leaves FData empty
// and Data() reads the shared buffer.
void TPDFTrueTypeParser::LoadFromShared(std::shared_ptr<const std::string> data) {
    if (!data || data->empty()) return;
    Reset();
    FSharedData = std::move(data);
    Parse({});
}

// The directory is read from a copy (LoadFromString), with directory-only forced for this load and
// the caller's setting put back afterwards. The first loop checks every entry before the second
// writes any, so a failure leaves data untouched. For example, entry offset 0x1000 with offset
// 0x0C00 writes 0x00000400.
bool TPDFTrueTypeParser::LoadAndRebase(std::string& data, uint32_t offset) {
    const bool directoryOnly = FDirectoryOnly;
    FDirectoryOnly = true;
    LoadFromString(data);
    FDirectoryOnly = directoryOnly;
    if (!FLoaded) return false;
    for (const TPDFTTDirectoryEntry& entry : FDirectory)
        if (entry.Offset < offset) {
            Warn(entry.TagText, entry.EntryPosition, "table starts before the font's own data");
            return false;
        }
    for (const TPDFTTDirectoryEntry& entry : FDirectory) {
        const uint32_t rebased = entry.Offset - offset;
        // k = 0..3 shifts by 24, 16, 8 and 0, writing the new offset big-endian over the entry's
        // offset field.
        for (int k = 0; k < 4; ++k)
            data[static_cast<size_t>(entry.EntryPosition) + k] = static_cast<char>(rebased >> (24 - 8 * k));
    }
    return true;
}

// The order matters. head comes before loca for the offset width and before hhea/hmtx for units
// per em. maxp comes before loca, post and cmap for the glyph count. hhea comes before hmtx for
// the metric count. A failed directory drops both data holders, so Bytes() is empty.
void TPDFTrueTypeParser::Parse(std::string data) {
    if (!FSharedData) FData = std::move(data);
    if (!ParseDirectory()) {
        FData.clear();
        FSharedData.reset();
        return;
    }
    if (FDirectoryOnly) return;
    ParseHead();
    ParseMaxp();
    ParseLoca();
    const TTableView glyf = Table("glyf");
    FHasGlyf = glyf.Present;
    FGlyfOffset = glyf.Offset;
    FGlyfLength = glyf.Bytes.size();
    ParsePost();
    ParseCmap();
    ParseHhea();
    ParseHmtx();
}

// The header is accepted when it holds the 1.0 version number or one of the tags "true", "typ1" or
// "OTTO". The directory is a 12-byte header followed by 16-byte records of tag, checksum, offset
// and length.
bool TPDFTrueTypeParser::ParseDirectory() {
    const std::string_view data = Data();
    TReader in(data);
    const uint32_t version = in.U32();
    const std::string_view tag = data.substr(0, 4);
    if (in.Overrun() || (version != kVersion1 && tag != "true" && tag != "typ1" && tag != "OTTO")) return false;
    FSfntVersion = static_cast<int32_t>(version) / 65536.0;
    FTableCount = in.U16();
    FSearchRange = in.S16();
    FEntrySelector = in.S16();
    FRangeShift = in.S16();
    // The parser counts as loaded once the 12-byte header is whole, even if no directory record
    // follows.
    FLoaded = !in.Overrun();
    if (!FLoaded) return false;
    // Entries past the end of the data are not there: a count of 65,535 in a small file reads what fits.
    const size_t fitting = std::min<size_t>(FTableCount, in.Remaining() / 16);
    if (fitting < FTableCount) Warn("", 12, "table directory cut off after " + std::to_string(fitting) + " entries");
    FDirectory.reserve(fitting);
    for (size_t i = 0; i < fitting; ++i) {
        TPDFTTDirectoryEntry entry;
        // The tag text is taken before U32 advances past it, so it views the same four bytes the
        // number is read from.
        entry.TagText = std::string(data.substr(in.Position(), 4));
        entry.Tag = in.U32();
        entry.Checksum = in.U32();
        // The position is taken after tag and checksum, so it points at the offset field that
        // LoadAndRebase overwrites.
        entry.EntryPosition = static_cast<int64_t>(in.Position());
        entry.Offset = in.U32();
        entry.Length = in.U32();
        FDirectory.push_back(std::move(entry));
    }
    return true;
}

// The view uses the first entry with the tag. The sums are done in 64 bits, so offset 0xFFFFFFF0
// with length 0x20 is seen as running past the data rather than wrapping to 0x10. The offset is
// clamped to the data size, so substr never starts past the end.
TPDFTrueTypeParser::TTableView TPDFTrueTypeParser::Table(std::string_view tag) {
    TTableView view;
    const int32_t index = FindTable(tag);
    if (index < 0) return view;
    const TPDFTTDirectoryEntry& entry = FDirectory[index];
    view.Present = true;
    const std::string_view data = Data();
    view.Offset = std::min<uint64_t>(entry.Offset, data.size());
    const uint64_t end = std::min<uint64_t>(uint64_t{entry.Offset} + entry.Length, data.size());
    if (end < uint64_t{entry.Offset} + entry.Length)
        Warn(tag, entry.EntryPosition, "table runs past the end of the data");
    view.Bytes = data.substr(view.Offset, end > view.Offset ? end - view.Offset : 0);
    return view;
}

// The result is 1/1000 em, truncated toward zero. With 2048 units, 1638 gives 1638000 / 2048 = 799
// and -410 gives -200. The product is formed in 64 bits.
int32_t TPDFTrueTypeParser::Scaled(int32_t value) const {
    if (FHead.UnitsPerEm == 0) return 0;
    return static_cast<int32_t>(int64_t{value} * 1000 / FHead.UnitsPerEm);
}

// Without a head table, FHead keeps its defaults, including 2048 units per em and loca format 0.
void TPDFTrueTypeParser::ParseHead() {
    const TTableView head = Table("head");
    if (!head.Present) return;
    FHasHead = true;
    TReader in(head.Bytes);
    // Units per em lies at byte 18, after version, revision, checksum adjustment, magic number and
    // flags.
    FHead.Version = in.Fixed();
    FHead.FontRevision = in.Fixed();
    in.Skip(8);  // checksum adjustment, magic number
    FHead.Flags = in.S16();
    FHead.UnitsPerEm = in.U16();
    // The dates are 64-bit. Skipping their high 4 bytes keeps only the low 32 bits in Created and
    // Modified.
    in.Skip(4);
    FHead.Created = in.U32();
    in.Skip(4);
    FHead.Modified = in.U32();
    FHead.XMin = in.S16();
    FHead.YMin = in.S16();
    FHead.XMax = in.S16();
    FHead.YMax = in.S16();
    FHead.MacStyle = in.S16();
    in.Skip(4);  // lowest readable size, font direction hint
    FHead.IndexToLocFormat = in.S16();
    FHead.GlyphDataFormat = in.S16();
    if (in.Overrun()) Warn("head", static_cast<int64_t>(head.Offset), "table is cut short");
    // Offset + 18 points the warning at the units-per-em field itself.
    if (FHead.UnitsPerEm == 0) Warn("head", static_cast<int64_t>(head.Offset) + 18, "units per em is 0");
}

void TPDFTrueTypeParser::ParseMaxp() {
    const TTableView maxp = Table("maxp");
    if (!maxp.Present) return;
    TReader in(maxp.Bytes);
    // Only the version and numGlyphs are read. The glyph count bounds loca, post, the name list
    // and glyph lookups.
    FMaxpVersion = in.Fixed();
    FGlyphCount = in.U16();
    if (in.Overrun()) Warn("maxp", static_cast<int64_t>(maxp.Offset), "table is cut short");
}

// There are glyph count + 1 offsets, because glyph i spans offsets i to i+1. Format 0 stores
// offsets halved, so a stored 0x0010 becomes 32. With any other format than those accepted, all
// offsets stay 0 and every glyph reads as empty.
void TPDFTrueTypeParser::ParseLoca() {
    const TTableView loca = Table("loca");
    if (!loca.Present) return;
    const int32_t format = FHead.IndexToLocFormat;
    const size_t count = static_cast<size_t>(FGlyphCount) + 1;
    FLocationOffsets.assign(count, 0);
    if (format != 0 && format != 1 && format != 256) return;
    const size_t width = format == 0 ? 2 : 4;
    TReader in(loca.Bytes);
    const size_t fitting = std::min(count, loca.Bytes.size() / width);
    if (fitting < count)
        Warn("loca", static_cast<int64_t>(loca.Offset),
             "holds " + std::to_string(fitting) + " of " + std::to_string(count) + " offsets");
    for (size_t i = 0; i < fitting; ++i) FLocationOffsets[i] = width == 2 ? uint32_t{in.U16()} * 2 : in.U32();
    // Offsets that the table does not hold repeat the last one read: those glyphs are empty.
    for (size_t i = fitting; i < count; ++i) FLocationOffsets[i] = fitting > 0 ? FLocationOffsets[fitting - 1] : 0;
}

// The glyph's bytes run from its loca offset to the next, within glyf. For example, offsets 0, 0,
// 120 make glyph 0 empty and glyph 1 bytes 0 to 120.
TPDFTTglyfTable TPDFTrueTypeParser::GetGlyphHeader(int32_t glyph) const {
    TPDFTTglyfTable record;
    if (!FHasGlyf || glyph < 0 || glyph >= FGlyphCount) return record;
    const auto i = static_cast<size_t>(glyph);
    if (i + 1 >= FLocationOffsets.size()) return record;
    const uint64_t start = FLocationOffsets[i];
    uint64_t end = FLocationOffsets[i + 1];
    if (end <= start) return record;  // an empty glyph (or offsets out of order)
    if (start >= FGlyfLength) {
        record.Damage = "glyph starts past the glyf table";
        return record;
    }
    // A glyph running past glyf is read as far as the table goes; what is missing then shows as damage.
    end = std::min(end, FGlyfLength);
    // The reader spans only this glyph's bytes, so a count running past them overruns instead of
    // reading the next glyph.
    TReader in(Data().substr(FGlyfOffset + start, end - start));

    const int16_t contours = in.S16();
    record.XMin = in.S16();
    record.YMin = in.S16();
    record.XMax = in.S16();
    record.YMax = in.S16();
    // Damage returns a fresh record, so partly read contours, points or the bounding box never
    // reach the caller.
    const auto damaged = [&](const char* what) {
        TPDFTTglyfTable empty;
        empty.Damage = what;
        return empty;
    };
    if (in.Overrun()) return damaged("glyph header cut short");

    if (contours >= 1) {
        record.ContourCount = contours;
        record.ContourEnds.resize(static_cast<size_t>(contours));
        for (uint16_t& e : record.ContourEnds) e = in.U16();
        if (in.Overrun()) return damaged("contour ends cut short");
        // Equal ends pass, since a contour may hold a single point. Only a decrease counts as
        // damage.
        if (!std::is_sorted(record.ContourEnds.begin(), record.ContourEnds.end()))
            return damaged("contour ends go backwards");
        in.Skip(in.U16());  // instructions
        // The last contour end gives the point count. For example, ends 3 and 7 give 8 points.
        const size_t pointCount = size_t{record.ContourEnds.back()} + 1;
        record.Flags.reserve(pointCount);
        // Flag 0x08 repeats a flag as many times as the next byte says, cut to the points still
        // missing. For example, with 8 points, flags 0x01 and then 0x09 with a count of 10 give 1
        // + 1 + 6 = 8 flags.
        while (record.Flags.size() < pointCount && !in.Overrun()) {
            const uint8_t flag = in.U8();
            record.Flags.push_back(flag);
            if (flag & 0x08) {
                const size_t repeat = std::min<size_t>(in.U8(), pointCount - record.Flags.size());
                record.Flags.insert(record.Flags.end(), repeat, flag);
            }
        }
        if (in.Overrun()) return damaged("flags cut short");
        record.Points.resize(pointCount);
        // All x deltas are stored before all y deltas, each summed from 0. A short bit reads one
        // byte whose sign is the same bit (set means plus). Without the short bit, a set same bit
        // repeats the value, and a clear one reads a signed word. For example, x bytes 5 and 3
        // under flags short+same and then short give 5 and 2.
        for (int axis = 0; axis < 2; ++axis) {
            const uint8_t shortBit = axis == 0 ? 0x02 : 0x04, sameBit = axis == 0 ? 0x10 : 0x20;
            int32_t value = 0;
            for (size_t p = 0; p < pointCount; ++p) {
                const uint8_t flag = record.Flags[p];
                if (flag & shortBit)
                    value += (flag & sameBit) ? in.U8() : -int32_t{in.U8()};
                else if (!(flag & sameBit))
                    value += in.S16();
                (axis == 0 ? record.Points[p].X : record.Points[p].Y) = value;
            }
        }
        if (in.Overrun()) return damaged("coordinates cut short");
        return record;
    }

    // Composite (and the rare negative counts other than -1, read the same way).
    bool more = true;
    // Components are read until one lacks flag 0x0020. Flag 0x0001 makes the arguments words, not
    // signed bytes. Flags 0x0008, 0x0040 and 0x0080 give one scale, separate x and y scales, or a
    // 2×2 matrix. Components read before a cap or a cut are kept, with Damage set.
    while (more) {
        if (std::cmp_greater_equal(record.Components.size(), FLimits.MaxGlyphComponents)) {
            record.Damage = "too many components";
            break;
        }
        TPDFTTComponent component;
        component.Flags = in.U16();
        component.GlyphIndex = in.U16();
        if (component.Flags & 0x0001) {
            component.Argument1 = in.S16();
            component.Argument2 = in.S16();
        } else {
            component.Argument1 = in.S8();
            component.Argument2 = in.S8();
        }
        if (component.Flags & 0x0008) {
            component.XScale = component.YScale = in.F2Dot14();
        } else if (component.Flags & 0x0040) {
            component.XScale = in.F2Dot14();
            component.YScale = in.F2Dot14();
        } else if (component.Flags & 0x0080) {
            component.XScale = in.F2Dot14();
            component.Scale01 = in.F2Dot14();
            component.Scale10 = in.F2Dot14();
            component.YScale = in.F2Dot14();
        }
        if (in.Overrun()) {
            record.Damage = "component cut short";
            break;
        }
        record.Components.push_back(component);
        more = (component.Flags & 0x0020) != 0;
    }
    return record;
}

// The fixed header is 32 bytes, and a cut header keeps no names at all. Names are then sized to
// maxp's glyph count, so a glyph without a name keeps the empty string.
void TPDFTrueTypeParser::ParsePost() {
    const TTableView post = Table("post");
    if (!post.Present) return;
    TReader in(post.Bytes);
    const uint32_t version = in.U32();
    // Version 2.5 is stored as 0x00025000, which as a 16.16 number would read 2.3125.
    FPost.Version = version == 0x00025000 ? 2.5 : static_cast<int32_t>(version) / 65536.0;
    FPost.ItalicAngle = in.Fixed();
    FPost.UnderlinePosition = in.S16();
    FPost.UnderlineThickness = in.S16();
    FPost.FixedPitch = in.U32();
    in.Skip(16);  // memory usage fields
    if (in.Overrun()) {
        Warn("post", static_cast<int64_t>(post.Offset), "table is cut short");
        return;
    }
    const auto glyphs = static_cast<size_t>(FGlyphCount);
    FGlyphNames.assign(glyphs, std::string());
    // Version 1.0 names the glyphs in standard order, as far as both the glyph count and the 258
    // names reach.
    if (version == 0x00010000) {
        for (size_t j = 0; j < std::min(glyphs, kMacGlyphNames.size()); ++j) FGlyphNames[j] = kMacGlyphNames[j];
    } else if (version == 0x00020000) {
        // Indexes up to 257 name standard glyphs, and larger ones name Pascal strings that follow.
        // The highest index decides how many strings are read: a largest index of 260 needs 3, for
        // indexes 258 to 260.
        const uint16_t count = in.U16();
        const size_t fitting = std::min<size_t>(count, in.Remaining() / 2);
        if (fitting < count) Warn("post", static_cast<int64_t>(post.Offset), "name indexes cut short");
        std::vector<uint16_t> indexes(fitting);
        uint32_t strings = 0;
        for (uint16_t& index : indexes) {
            index = in.U16();
            if (index > 257) strings = std::max<uint32_t>(strings, index - 257u);
        }
        std::vector<std::string> names;
        // Each string takes at least its length byte, so the remaining bytes bound the reservation
        // whatever the indexes claim.
        names.reserve(std::min<size_t>(strings, in.Remaining()));
        while (names.size() < strings && in.Remaining() > 0) {
            const uint8_t length = in.U8();
            // A string whose length runs past the table ends the list. The glyphs that would use
            // it and later strings stay unnamed.
            if (length > in.Remaining()) break;
            names.emplace_back(post.Bytes.substr(in.Position(), length));
            in.Skip(length);
        }
        if (names.size() < strings)
            Warn("post", static_cast<int64_t>(post.Offset),
                 "holds " + std::to_string(names.size()) + " of " + std::to_string(strings) + " glyph names");
        for (size_t j = 0; j < std::min(glyphs, indexes.size()); ++j) {
            const uint16_t index = indexes[j];
            if (index <= 257)
                FGlyphNames[j] = kMacGlyphNames[index];
            else if (index - 258u < names.size())
                FGlyphNames[j] = names[index - 258u];
        }
    } else if (version == 0x00025000) {
        // Version 2.5 stores, per glyph, a signed byte added to the glyph's index to reach a
        // standard name. For example, glyph 10 with +5 takes name 15, "comma". Index 0 is never
        // used.
        const size_t count = std::min<size_t>(in.U16(), glyphs);
        for (size_t j = 0; j < count && in.Remaining() > 0; ++j) {
            const int64_t standard = static_cast<int64_t>(j) + in.S8();
            if (standard >= 1 && standard <= 257) FGlyphNames[j] = kMacGlyphNames[static_cast<size_t>(standard)];
        }
    }
}

// The 4-byte header is followed by 8-byte encoding records. Their offsets count from the start of
// the cmap table.
void TPDFTrueTypeParser::ParseCmap() {
    const TTableView cmap = Table("cmap");
    if (!cmap.Present) return;
    TReader in(cmap.Bytes);
    FCmapVersion = in.S16();
    const uint16_t count = in.U16();
    const size_t fitting = std::min<size_t>(count, in.Remaining() / 8);
    if (fitting < count) Warn("cmap", static_cast<int64_t>(cmap.Offset), "encoding records cut short");
    FEncodings.resize(fitting);
    for (TPDFTTEncodingRecord& record : FEncodings) {
        record.PlatformID = in.U16();
        record.EncodingID = in.U16();
        record.Offset = in.U32();
    }
    FGlyphNames.resize(static_cast<size_t>(FGlyphCount));
    // One budget is shared by all subtables and passed by reference, so pairs and segments of each
    // subtable draw on the same total.
    int32_t pairBudget = FLimits.MaxCmapPairs;
    for (TPDFTTEncodingRecord& record : FEncodings) {
        if (pairBudget <= 0) break;
        ParseCmapSubtable(record, cmap, pairBudget);
    }
}

// Format, length and language are read as 16-bit fields. Formats 0, 4 and 6 are then read. Any
// other format keeps its number but no pairs. `at` locates warnings in the whole data.
void TPDFTrueTypeParser::ParseCmapSubtable(TPDFTTEncodingRecord& record, const TTableView& cmap, int32_t& pairBudget) {
    const int64_t at = static_cast<int64_t>(cmap.Offset) + record.Offset;
    if (record.Offset >= cmap.Bytes.size()) {
        Warn("cmap", at, "subtable past the end of the table");
        return;
    }
    const std::string_view rest = cmap.Bytes.substr(record.Offset);
    TReader in(rest);
    record.Format = in.U16();
    const uint16_t length = in.U16();
    record.Language = in.U16();
    // Codes and glyphs are kept as 16 bits. The lambda returns false once the budget is spent,
    // ending the subtable.
    const auto add = [&](uint32_t code, uint32_t glyph) {
        if (pairBudget <= 0) return false;
        --pairBudget;
        record.Codes.push_back(static_cast<uint16_t>(code));
        record.GlyphIndexes.push_back(static_cast<uint16_t>(glyph));
        return true;
    };
    // `return overBudget()` both warns and leaves the subtable, keeping the pairs already added.
    const auto overBudget = [&] { Warn("cmap", at, "more code pairs than the reader keeps"); };

    // Format 0 holds one glyph byte for each of codes 0 to 255.
    if (record.Format == 0) {
        for (uint32_t code = 0; code < 256 && in.Remaining() > 0; ++code)
            if (!add(code, in.U8())) return overBudget();
        if (record.Codes.size() < 256) Warn("cmap", at, "format 0 subtable cut short");
    } else if (record.Format == 6) {
        const uint16_t first = in.U16();
        const uint16_t entries = in.U16();
        // The code stays within 16 bits. For example, first 0xFFF0 with 32 entries reads 16 pairs
        // and then warns that the subtable is cut short.
        for (uint32_t k = 0; k < entries && in.Remaining() >= 2 && first + k <= 0xFFFF; ++k)
            if (!add(first + k, in.U16())) return overBudget();
        if (record.Codes.size() < entries) Warn("cmap", at, "format 6 subtable cut short");
    } else if (record.Format == 4) {
        // The stored value is segCountX2, twice the number of segments.
        const size_t segments = in.U16() / 2;
        in.Skip(6);  // search range, entry selector, range shift
        // Four arrays of segments and the pad: a subtable whose arrays do not fit is left out.
        const size_t arraysAt = in.Position();
        if (segments == 0 || arraysAt + segments * 8 + 2 > rest.size()) {
            Warn("cmap", at, "format 4 segments past the end of the table");
            return;
        }
        // Array 0 is endCode. The 2-byte pad follows it. Arrays 1 to 3 are startCode, idDelta and
        // idRangeOffset. For example, with 3 segments and the arrays at 14, startCode[0] is at 14
        // + 6 + 2 = 22.
        const auto word = [&](size_t array, size_t i) {
            const size_t pos = arraysAt + array * segments * 2 + (array >= 1 ? 2 : 0) + i * 2;
            return static_cast<uint16_t>((static_cast<uint8_t>(rest[pos]) << 8) | static_cast<uint8_t>(rest[pos + 1]));
        };
        // The glyph index array runs to the subtable's end; a length too small for the arrays (format 4
        // lengths overflow 16 bits in big fonts) lets it run to the table's end instead.
        const size_t glyphArrayAt = arraysAt + segments * 8 + 2;
        // A length smaller than the arrays is not trusted, so the glyph array runs to the end of
        // the table.
        const size_t end = length >= glyphArrayAt ? std::min<size_t>(length, rest.size()) : rest.size();
        const size_t glyphArrayLength = end > glyphArrayAt ? (end - glyphArrayAt) / 2 : 0;
        // Segments may overlap; each code is read once, from the first segment that holds it, so a
        // subtable can give at most 65,536 pairs however its segments are laid. Covered holds the code
        // ranges taken so far (first code -> last code), disjoint.
        std::map<uint32_t, uint32_t> covered;
        for (size_t s = 0; s < segments; ++s) {
            // Each segment uses one unit of budget even when it adds no pairs, so a subtable of
            // many empty segments still ends.
            if (--pairBudget < 0) return overBudget();  // reading segments costs too, pairs or not
            const uint16_t endCode = word(0, s), startCode = word(1, s), rangeOffset = word(3, s);
            const auto delta = static_cast<int16_t>(word(2, s));
            // The final segment ending at 0xFFFF is skipped, as is any segment whose end comes
            // before its start.
            if (endCode == 0xFFFF || endCode < startCode) continue;
            // With a range offset of 0 the glyph is code + delta mod 65536; for example, code 0x41
            // with delta -29 gives 36. Otherwise the offset counts bytes from this segment's
            // idRangeOffset slot. Halved, less the slots left (segments - s), it indexes the glyph
            // array that follows. For example, with 2 segments, s = 0 and offset 4, the start code
            // reads entry 0.
            const auto glyphOf = [&](uint32_t c) -> uint32_t {
                if (rangeOffset == 0) return (c + delta) & 0xFFFF;
                const int64_t index = rangeOffset / 2 - static_cast<int64_t>(segments - s) + (c - startCode);
                if (index < 0 || static_cast<size_t>(index) >= glyphArrayLength) return 0;
                const size_t pos = glyphArrayAt + static_cast<size_t>(index) * 2;
                const uint32_t entry = (static_cast<uint8_t>(rest[pos]) << 8) | static_cast<uint8_t>(rest[pos + 1]);
                return entry == 0 ? 0 : (entry + delta) & 0xFFFF;
            };
            // The codes of this segment that no earlier segment took, range by range.
            uint32_t c = startCode;
            // If the range before the start code covers it, the walk begins just after that range.
            auto next = covered.upper_bound(c);
            if (next != covered.begin() && std::prev(next)->second >= c) c = std::prev(next)->second + 1;
            // For example, with 10..20 taken, segment 5..30 adds 5..9, jumps to 21 and adds
            // 21..30.
            while (c <= endCode) {
                const uint32_t gapEnd = (next != covered.end() && next->first <= endCode) ? next->first - 1 : endCode;
                for (uint32_t code = c; code <= gapEnd; ++code)
                    if (!add(code, glyphOf(code))) return overBudget();
                if (next == covered.end() || next->first > endCode) break;
                c = next->second + 1;
                ++next;
            }
            // Record the segment as taken, merged with the ranges it touches.
            uint32_t first = startCode, last = endCode;
            auto it = covered.upper_bound(first);
            if (it != covered.begin() && std::prev(it)->second + 1 >= first) --it;
            while (it != covered.end() && it->first <= last + 1) {
                first = std::min(first, it->first);
                last = std::max(last, it->second);
                it = covered.erase(it);
            }
            covered.emplace(first, last);
        }
    }
}

// Any version other than 1.0 keeps nothing, not even the metric count, so hmtx is then left
// unread. The first seven fields need head's units per em (2048 without head). The 10 bytes
// skipped are four reserved words and the metric data format.
void TPDFTrueTypeParser::ParseHhea() {
    const TTableView hhea = Table("hhea");
    if (!hhea.Present) return;
    TReader in(hhea.Bytes);
    if (in.U32() != kVersion1) return;
    FHhea.Ascender = Scaled(in.S16());
    FHhea.Descender = Scaled(in.S16());
    FHhea.LineGap = Scaled(in.S16());
    FHhea.AdvanceWidthMax = Scaled(in.U16());
    FHhea.MinLeftSideBearing = Scaled(in.S16());
    FHhea.MinRightSideBearing = Scaled(in.S16());
    FHhea.XMaxExtent = Scaled(in.S16());
    FHhea.CaretSlopeRise = in.S16();
    FHhea.CaretSlopeRun = in.S16();
    FHhea.CaretOffset = in.S16();
    in.Skip(10);  // reserved, metric data format
    FHhea.MetricsCount = in.U16();
    if (in.Overrun()) Warn("hhea", static_cast<int64_t>(hhea.Offset), "table is cut short");
}

// Each full metric is 4 bytes, an advance and a bearing. Advances are scaled to 1/1000 em, while
// bearings stay in font units.
void TPDFTrueTypeParser::ParseHmtx() {
    const TTableView hmtx = Table("hmtx");
    if (!hmtx.Present || FHhea.MetricsCount <= 0) return;
    const size_t count = static_cast<size_t>(FHhea.MetricsCount);
    const size_t fitting = std::min(count, hmtx.Bytes.size() / 4);
    if (fitting < count)
        Warn("hmtx", static_cast<int64_t>(hmtx.Offset),
             "holds " + std::to_string(fitting) + " of " + std::to_string(count) + " metrics");
    TReader in(hmtx.Bytes);
    FAdvanceWidths.resize(fitting);
    FLeftSideBearings.resize(fitting);
    for (size_t g = 0; g < fitting; ++g) {
        FAdvanceWidths[g] = Scaled(in.U16());
        FLeftSideBearings[g] = in.S16();
    }
    // Glyphs after the last full metric keep a bearing of their own; a table cut short gives them none.
    if (fitting == count && std::cmp_greater(FGlyphCount, count)) {
        const size_t more = std::min(static_cast<size_t>(FGlyphCount) - count, in.Remaining() / 2);
        for (size_t k = 0; k < more; ++k) FLeftSideBearings.push_back(in.S16());
    }
}

// This is a linear search comparing the tag text. The first entry with the tag wins, as it does in
// Table.
int32_t TPDFTrueTypeParser::FindTable(std::string_view tag) const {
    for (size_t i = 0; i < FDirectory.size(); ++i)
        if (FDirectory[i].TagText == tag) return static_cast<int32_t>(i);
    return -1;
}

// The search runs from the end, so the last matching record wins.
int32_t TPDFTrueTypeParser::FindEncoding(uint16_t platformID, uint16_t encodingID) const {
    for (size_t i = FEncodings.size(); i-- > 0;)
        if (FEncodings[i].PlatformID == platformID && FEncodings[i].EncodingID == encodingID)
            return static_cast<int32_t>(i);
    return -1;
}

TPDFTTEncodingRecord TPDFTrueTypeParser::GetEncodingRecord(int32_t index) const {
    // Outside the records, a default record is returned: zero ids, format and offset, and no
    // pairs.
    if (index < 0 || std::cmp_greater_equal(index, FEncodings.size())) return {};
    return FEncodings[static_cast<size_t>(index)];
}

int32_t TPDFTrueTypeParser::GetGlyphCount() const { return FGlyphCount; }

// The search runs from the end, so the last glyph with the name wins. The empty name is refused
// because every unnamed glyph holds it.
int32_t TPDFTrueTypeParser::FindGlyphByName(std::string_view name) const {
    if (name.empty()) return -1;
    for (size_t i = FGlyphNames.size(); i-- > 0;)
        if (FGlyphNames[i] == name) return static_cast<int32_t>(i);
    return -1;
}

// Bearings cover only the glyphs hmtx gave one for, so a cut table answers false for the rest.
bool TPDFTrueTypeParser::GetLeftSideBearing(int32_t glyph, int32_t& bearing) const {
    if (glyph < 0 || std::cmp_greater_equal(glyph, FLeftSideBearings.size())) return false;
    bearing = FLeftSideBearings[static_cast<size_t>(glyph)];
    return true;
}

int32_t TPDFTrueTypeParser::GetGlyphWidth(int32_t glyph) const {
    // The width a font without metrics is measured with.
    constexpr int32_t kNoWidths = 750;
    if (FAdvanceWidths.empty()) return kNoWidths;
    // A glyph past the widths takes the last one, as hmtx gives glyphs after numberOfHMetrics the
    // last advance. Negative indexes are answered the same way.
    if (glyph < 0 || std::cmp_greater_equal(glyph, FAdvanceWidths.size())) return FAdvanceWidths.back();
    return FAdvanceWidths[static_cast<size_t>(glyph)];
}

// This is the raw directory offset, not checked against the data. It is 0 when no "CFF " table
// exists.
uint32_t TPDFTrueTypeParser::GetCFFOffset() const {
    const int32_t index = FindTable("CFF ");
    return index < 0 ? 0 : FDirectory[static_cast<size_t>(index)].Offset;
}

}  // namespace brinvale
