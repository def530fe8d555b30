// Reader of TrueType and OpenType font files: the table directory and the tables that drawing and measuring
// need (head, maxp, loca, glyf, post, cmap, hhea, hmtx), and where a CFF table starts. Glyph records are
// read from glyf when asked for, not at load.
//
// Every count and offset is bounded by the bytes of its table: a table is read only within its directory
// length (and the data), numbers read past that are 0, and a damaged glyph or subtable is left out with a
// located warning. A font whose head gives 0 units per em keeps 0 there and every scaled metric is 0;
// callers that draw must skip its glyphs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatformStream.h"

namespace brinvale {

// Limits on what one font may make the reader build. Honest fonts stay far below.
struct TPDFTrueTypeLimits {
    // Code/glyph pairs, and format 4 segments read, of all character-map subtables together. One format 4
    // subtable gives at most 65,536 pairs (overlapping segments are read once each), but a directory may
    // list the same subtable for thousands of records; a CJK font has a few subtables of some 30,000 pairs.
    int32_t MaxCmapPairs = 1 << 20;
    // Components of one composite glyph: fonts use a handful (maxp's maxComponentElements stays in the
    // tens); each record costs some 50 bytes, so a crafted glyph of megabytes must not make millions.
    int32_t MaxGlyphComponents = 1024;
    // Warnings kept per font; a damaged font must not turn into a flood of messages.
    int32_t MaxWarnings = 100;

    static TPDFTrueTypeLimits ForFuzzing() {
        TPDFTrueTypeLimits limits;
        limits.MaxCmapPairs = 1 << 17;
        limits.MaxGlyphComponents = 64;
        limits.MaxWarnings = 20;
        return limits;
    }
};

struct TPDFTTDirectoryEntry {
    uint32_t Tag = 0;
    std::string TagText;  // the four tag bytes
    uint32_t Checksum = 0;
    uint32_t Offset = 0;
    uint32_t Length = 0;
    int64_t EntryPosition = 0;  // 0-based position in the data of this entry's offset field
};

struct TPDFTTPoint {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TPDFTTPoint&) const = default;
};

struct TPDFTTComponent {
    int32_t Flags = 0;
    int32_t GlyphIndex = 0;
    int32_t Argument1 = 0;
    int32_t Argument2 = 0;
    double XScale = 1;
    double YScale = 1;
    double Scale01 = 0;
    double Scale10 = 0;
};

struct TPDFTTglyfTable {
    int32_t ContourCount = 0;  // 0 for empty and composite glyphs
    int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    std::vector<uint16_t> ContourEnds;  // endPtsOfContours, 0-based point indexes, never decreasing
    std::vector<TPDFTTPoint> Points;    // absolute font units
    std::vector<uint8_t> Flags;         // one per point, repeats expanded; bit value 1: on the curve
    std::vector<TPDFTTComponent> Components;
    // Empty for a sound glyph; otherwise what was wrong, and the record is empty (or, for a composite cut
    // short, holds the components read before the damage).
    std::string Damage;
};

struct TPDFTTEncodingRecord {
    uint16_t PlatformID = 0;
    uint16_t EncodingID = 0;
    uint32_t Offset = 0;
    uint16_t Language = 0;
    uint16_t Format = 0;
    std::vector<uint16_t> Codes;         // parallel to GlyphIndexes
    std::vector<uint16_t> GlyphIndexes;
};

// The head fields from version to glyph data format.
struct TPDFTTHeadFields {
    double Version = 0;
    double FontRevision = 0;
    int16_t Flags = 0;
    uint16_t UnitsPerEm = 2048;  // 2048 when the font has no head table
    uint32_t Created = 0;        // the low 32 bits of the 64-bit dates
    uint32_t Modified = 0;
    int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    int16_t MacStyle = 0;
    int32_t IndexToLocFormat = 0;
    int32_t GlyphDataFormat = 0;
};

// The hhea fields; the first seven in 1/1000 em (× 1000 div units per em, truncating toward 0).
struct TPDFTThheaFields {
    int32_t Ascender = 0, Descender = 0, LineGap = 0, AdvanceWidthMax = 0;
    int32_t MinLeftSideBearing = 0, MinRightSideBearing = 0, XMaxExtent = 0;
    int32_t CaretSlopeRise = 0, CaretSlopeRun = 0, CaretOffset = 0;  // unscaled
    int32_t MetricsCount = 0;  // numberOfHMetrics
};

struct TPDFTTpostFields {
    double Version = 0;
    double ItalicAngle = 0;
    int32_t UnderlinePosition = 0;
    int32_t UnderlineThickness = 0;
    uint32_t FixedPitch = 0;
};

// A damage met while loading: the table, the offset in the data where it was found, and what it was.
struct TPDFTTWarning {
    std::string Table;
    int64_t Offset = 0;
    std::string Text;
};

class TPDFTrueTypeParser {
public:
    TPDFTrueTypeParser() = default;
    explicit TPDFTrueTypeParser(const TPDFTrueTypeLimits& limits) : FLimits(limits) {}

    // Parse a font (the whole stream from its start; an empty stream is ignored). Data that is not a
    // TrueType or OpenType font leaves the parser empty: lookups then answer -1, 0, empty records or 750.
    // Each load replaces what an earlier one read.
    void LoadFromStream(TStream& stream);
    void LoadFromString(std::string_view data);
    // The same with bytes the parser keeps as they are (no copy of a large font).
    void LoadFromBytes(std::string data);
    // The same with bytes shared with others (an installed font's file, read once for the process).
    void LoadFromShared(std::shared_ptr<const std::string> data);
    // The font as loaded; empty when it was not a font.
    std::string_view Bytes() const { return Data(); }
    // For a font of a collection whose bytes start at its own table directory while its offsets count from
    // the start of the collection: reads only the directory and writes (offset - Offset) back into each
    // entry of Data. False, and Data unchanged, when Data is not a font or a table would start before
    // Offset (it lies outside the bytes given, so no rebase can reach it).
    bool LoadAndRebase(std::string& data, uint32_t offset);

    // When set, parsing stops after the table directory.
    void SetDirectoryOnly(bool on) { FDirectoryOnly = on; }

    bool IsLoaded() const { return FLoaded; }  // the data was a font and its directory was read
    const std::vector<TPDFTTWarning>& Warnings() const { return FWarnings; }

    int32_t FindTable(std::string_view tag) const;                         // first entry with the tag, -1
    int32_t FindEncoding(uint16_t platformID, uint16_t encodingID) const;  // last record with both, -1
    TPDFTTEncodingRecord GetEncodingRecord(int32_t index) const;           // a copy; outside: all 0
    const std::vector<TPDFTTEncodingRecord>& GetEncodings() const { return FEncodings; }
    // The glyph's record, read from glyf now; outside the glyphs (or without glyf) an empty record.
    TPDFTTglyfTable GetGlyphHeader(int32_t glyph) const;
    int32_t GetGlyphCount() const;
    TPDFTTHeadFields GetHeadFields() const { return FHead; }
    int32_t GetPostNameCount() const { return static_cast<int32_t>(FGlyphNames.size()); }
    // The last glyph with that post name; -1 when none (and for the empty name: unnamed glyphs have none).
    int32_t FindGlyphByName(std::string_view name) const;
    // Advance width in 1/1000 em; a glyph outside the widths takes the last width; 750 without widths.
    int32_t GetGlyphWidth(int32_t glyph) const;
    // The glyph's left side bearing from hmtx, in font units; false when hmtx gives the glyph none.
    bool GetLeftSideBearing(int32_t glyph, int32_t& bearing) const;
    uint32_t GetCFFOffset() const;  // offset of the "CFF " table, 0 when there is none

    double GetSfntVersion() const { return FSfntVersion; }
    uint16_t GetTableCount() const { return FTableCount; }
    const std::vector<TPDFTTDirectoryEntry>& GetDirectory() const { return FDirectory; }
    double GetMaxpVersion() const { return FMaxpVersion; }
    const std::vector<uint32_t>& GetLocationOffsets() const { return FLocationOffsets; }  // glyph count + 1
    const TPDFTTpostFields& GetPostFields() const { return FPost; }
    const std::vector<std::string>& GetGlyphNames() const { return FGlyphNames; }  // "" when unnamed
    int16_t GetCmapVersion() const { return FCmapVersion; }
    const TPDFTThheaFields& GetHheaFields() const { return FHhea; }
    const std::vector<int32_t>& GetAdvanceWidths() const { return FAdvanceWidths; }  // 1/1000 em

private:
    struct TTableView;
    void Reset();
    void Parse(std::string data);
    bool ParseDirectory();
    TTableView Table(std::string_view tag);
    void Warn(std::string_view table, int64_t offset, std::string text);
    void ParseHead();
    void ParseMaxp();
    void ParseLoca();
    void ParsePost();
    void ParseCmap();
    void ParseCmapSubtable(TPDFTTEncodingRecord& record, const TTableView& cmap, int32_t& pairBudget);
    void ParseHhea();
    void ParseHmtx();
    int32_t Scaled(int32_t value) const;

    TPDFTrueTypeLimits FLimits;
    bool FDirectoryOnly = false;
    bool FLoaded = false;
    // The font, kept for reading glyphs on demand: its own bytes, or bytes shared with others.
    std::string FData;
    std::shared_ptr<const std::string> FSharedData;
    std::string_view Data() const { return FSharedData ? std::string_view(*FSharedData) : std::string_view(FData); }
    std::vector<TPDFTTWarning> FWarnings;

    double FSfntVersion = 0;
    uint16_t FTableCount = 0;
    int16_t FSearchRange = 0, FEntrySelector = 0, FRangeShift = 0;
    std::vector<TPDFTTDirectoryEntry> FDirectory;
    double FMaxpVersion = 0;
    int32_t FGlyphCount = 0;
    TPDFTTHeadFields FHead;
    bool FHasHead = false;
    std::vector<uint32_t> FLocationOffsets;
    bool FHasGlyf = false;
    uint64_t FGlyfOffset = 0;  // the glyf table's bytes within FData
    uint64_t FGlyfLength = 0;
    TPDFTTpostFields FPost;
    std::vector<std::string> FGlyphNames;
    int16_t FCmapVersion = 0;
    std::vector<TPDFTTEncodingRecord> FEncodings;
    TPDFTThheaFields FHhea;
    std::vector<int32_t> FAdvanceWidths;
    std::vector<int16_t> FLeftSideBearings;  // font units, one per glyph that hmtx covers
};

}  // namespace brinvale
