// The renderer's fonts for one render: the font collection turns font dictionaries into records (kind,
// widths, glyph keys, Unicode text, the glyph drawer), and the glyph drawers add glyph outlines to the
// canvas's path. This unit holds the drawer base, the Type 1/CFF and Type 3 drawers, the collection and the
// choice of an installed font for a font without an embedded program; the TrueType drawers live in
// DravikTrueTypeRasterizer.
//
// Glyph keys: a glyph name, "CID:" or "GID:" followed by a decimal number, or "U+" followed by four
// upper-case hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/core/DravikCMap.h"
#include "pdf/core/DravikFontConst.h"
#include "pdf/render/DravikColorManagement.h"
#include "pdf/render/DravikFunctions.h"
#include "pdf/render/DravikType1.h"

namespace brinvale {

class TPDFGenericCanvas;
class TPDFGlyphMaskCache;
class TPDFFontStreamCache;
class TPDFImageDecoder;
class TPDFDictionary;
class TPDFStream;
class TPDFIndRef;
class TPDFArray;
class TPDFTrueTypeRasterizer2;
struct TPlatformFont;

using TPDFFontStreamEvent = std::function<void(TPDFStream* Stream, TPDFObject* Ref)>;

// A stream's decoded data; the hooks run around the decoding only for a stream reached by reference.
std::string DecodeFontStream(TPDFStream* Stream, TPDFObject* Ref, const TPDFFontStreamEvent& OnDecrypt,
                             const TPDFFontStreamEvent& OnEncrypt);

// What an embedded font program is by its own bytes, whichever descriptor key holds it and whatever the
// font dictionary calls it; a collection ('ttcf') is what its first font is.
enum class TFontProgramKind {
    Unknown,      // none of the kinds below: read by the key that holds it
    TrueType,     // an sfnt tagged 0x00010000 or 'true' (read by its glyf outlines)
    OpenTypeCFF,  // an sfnt tagged 'OTTO' (read by its CFF table)
    BareCFF,      // a CFF program: major version 1 and a header of at least 4 bytes
    Type1,        // a Type 1 program: PostScript text ("%!") or PFB segments
    SfntType1,    // an sfnt tagged 'typ1' (a Type 1 font in an sfnt wrapper), which is not read
};
TFontProgramKind SniffFontProgram(std::string_view Data);

// The glyph drawer of one font.
class TPDFFontRasterizer {
public:
    TPDFFontRasterizer() = default;
    virtual ~TPDFFontRasterizer() = default;
    TPDFFontRasterizer(const TPDFFontRasterizer&) = delete;
    TPDFFontRasterizer& operator=(const TPDFFontRasterizer&) = delete;

    // Appends the outline of the glyph named by GlyphKey to the canvas's current path: every point, in
    // glyph units (1/1000 em divided by GetGlyphScale), is offset by (X, Y) and mapped by M. Neither begins
    // nor paints the path. True when the glyph was drawn.
    virtual bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& M, double X, double Y,
                           std::string_view GlyphKey) = 0;
    // Glyph units to 1/1000 em; never 0.
    virtual double GetGlyphScale() { return 1.0; }
    // The advance width of the glyph a key finds, in 1/1000 em; 0 when the drawer does not know it.
    virtual double GetGlyphAdvance(std::string_view /*GlyphKey*/) { return 0; }

    TPDFObject* ResolveObject(TPDFObject* Ref) const { return ResolvePDFObject(Ref, OnResolveObject); }
    // The decoded data of a stream, between the hooks when it was reached through a reference.
    std::string DecodeStream(TPDFStream* Stream, TPDFObject* Ref) const;

    TResolveObjectEvent OnResolveObject;
    TPDFFontStreamEvent OnDecryptStream;
    TPDFFontStreamEvent OnEncryptStream;
};

// Type 1 and CFF programs (embedded, or an installed OpenType font with CFF outlines) through the decoder.
class TPDFType1Rasterizer final : public TPDFFontRasterizer {
public:
    explicit TPDFType1Rasterizer(const TPDFFontProgramLimits& Limits = TPDFFontProgramLimits()) : Decoder(Limits) {}
    bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& M, double X, double Y,
                   std::string_view GlyphKey) override;
    // Program units to 1/1000 em; a program whose scale is 0 or not finite counts as 1, its glyphs skipped.
    double GetGlyphScale() override;
    // The built-in encoding of a Type 1 program's clear-text part (names by code; empty where it has none).
    // False, and Names left as they are, when the program uses StandardEncoding or names no encoding.
    bool GetBuiltInEncoding(TGlyphNames& Names) const;
    // From the advances of an installed OpenType font, by glyph index; unknown without them.
    double GetGlyphAdvance(std::string_view GlyphKey) override;
    // The key the program knows the glyph by: a "U+" label, or a name the program lacks, becomes the name
    // it holds for the same character (the glyph list's, "uniXXXX" or "uXXXX"), else the key of the
    // character's glyph in UnicodeGlyphs.
    std::string ProgramKey(std::string_view GlyphKey) const;
    // The program's key of the glyph UnicodeGlyphs gives a character; empty when none.
    std::string UnicodeGlyphKey(uint32_t U) const;

    TPDFType1Decoder Decoder;
    // Advance widths in 1/1000 em by glyph index (an installed OpenType font's metrics); empty when unknown.
    std::vector<double> Advances;
    // An installed OpenType font's Unicode character map (character, glyph index), ascending; empty for
    // an embedded program. Characters are found through it, whatever the glyphs are named.
    std::vector<std::pair<uint16_t, uint16_t>> UnicodeGlyphs;
};

// Type 3 fonts: glyphs are content-stream procedures, which the interpreter runs itself; DrawGlyph
// only follows the path operators and draws a glyph's inline image, for callers that want outlines.
class TPDFType3Rasterizer final : public TPDFFontRasterizer {
public:
    TPDFType3Rasterizer();
    ~TPDFType3Rasterizer() override;
    void Load(TPDFDictionary* FontDict);
    // The procedure of a glyph name (case-sensitive); empty when the font has none.
    std::string GetCharProc(std::string_view GlyphName) const;
    bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& M, double X, double Y,
                   std::string_view GlyphKey) override;
    // True for a glyph whose procedure only sets its box with d1, builds one path of m, l, c and h (under
    // cm) and fills it once with f: it is the same shape in the text's fill colour wherever it is shown,
    // and DrawGlyph gives its outline, so it can be painted from a cached mask. Decided once per glyph.
    bool IsPlainFill(std::string_view GlyphName);

    TPDFDictionary* FontDictionary() const { return FontDict_; }
    const std::vector<std::string>& GlyphNames() const { return Names_; }
    // Glyphs whose inline image DrawGlyph has decoded and keeps until the drawer is freed.
    size_t CachedImageCount() const { return Images_.size(); }
    TPDFMatrix FontMatrix;
    TColor FillColor = 0;
    int32_t RenderMode = 0;

private:
    TPDFDictionary* FontDict_ = nullptr;
    std::vector<std::string> Names_;
    std::vector<std::string> Procedures_;  // parallel to Names_
    std::vector<int8_t> PlainFill_;        // parallel to Names_: -1 not yet known, 0 no, 1 yes
    std::unordered_map<std::string, size_t> Index_;  // name -> first position
    // A glyph's inline image, decoded at its first drawing, with the procedure position behind its EI.
    struct TGlyphImage {
        std::unique_ptr<TPDFImageDecoder> Decoder;
        size_t Resume = 0;
    };
    std::unordered_map<std::string, TGlyphImage> Images_;
};

// The advance widths of every glyph of a TrueType or OpenType program, in 1/1000 em, by glyph index.
class TPDFTrueTypeParser;
std::vector<double> GlyphAdvances(const TPDFTrueTypeParser& Parser);

// One ToUnicode range: codes First..Last map to Destination, whose last value counts up with the code.
struct TPDFCMapEntry {
    uint16_t First = 0;
    uint16_t Last = 0;
    std::vector<int32_t> Destination;  // UTF-16 units
};

// A ToUnicode CMap: its entries in the order read, found by code through pieces that do not overlap.
class TPDFCMap {
public:
    void Clear();
    // Appends an entry; Finish makes the entries searchable.
    void Add(TPDFCMapEntry Entry) { Entries_.push_back(std::move(Entry)); }
    void Finish();
    bool empty() const { return Entries_.empty(); }
    size_t size() const { return Entries_.size(); }
    const std::vector<TPDFCMapEntry>& Entries() const { return Entries_; }
    // The first entry (in reading order) that covers Code; null when none.
    const TPDFCMapEntry* Find(uint32_t Code) const;
    // Each one-byte code's entry when a later entry wins: the entry a simple font's code tables take.
    std::array<const TPDFCMapEntry*, 256> LatestOfEachByte() const;

    // Entries left out past the limit.
    uint32_t DroppedEntries = 0;

private:
    std::vector<TPDFCMapEntry> Entries_;
    std::vector<TDravikRangePiece> FirstWins_;  // ascending; Range indexes Entries_
};
using TDravikCodeList = std::vector<uint32_t>;

// Reads a ToUnicode CMap: its bfchar and bfrange blocks, at most Limits.MaxEntries entries. A text without
// a codespace block gives no map; damage ends the reading with the entries read so far.
void ParseToUnicodeCMap(std::string_view Text, TPDFCMap& Map, const TDravikCMapLimits& Limits = TDravikCMapLimits());
// The text of Code by the first entry that covers it; empty when none does.
std::u16string CMapLookup(const TPDFCMap& Map, uint32_t Code);
// The text an entry gives a code it covers.
std::u16string CMapEntryText(const TPDFCMapEntry& Entry, uint32_t Code);

// Widths of a composite font: ranges of CIDs from /W in their order (the first that covers a CID wins)
// and the default width. Ranges stay ranges: [0 2000000000 500] is one entry.
class TPDFCIDWidths {
public:
    struct TRange {
        uint32_t First = 0;
        uint32_t Last = 0;
        int32_t Width = 0;
    };
    int32_t Default = 1000;
    std::vector<TRange> Ranges;

    // Reads /W (and sets Default to DW). Reading ends at the first malformed item.
    void Read(const TPDFArray* W, int32_t DW, const TResolveObjectEvent& Resolve);
    // The width of a CID: its first range, else false.
    bool Find(uint32_t CID, int32_t& Width) const;

private:
    void BuildIndex() const;

    // Built on the first look-up when there are many ranges: either the ranges are in order and apart
    // (searched directly), or a table of widths (INT32_MIN: none) for the 16-bit codes from TableFirst_.
    mutable bool IndexBuilt_ = false;
    mutable bool InOrder_ = false;
    mutable uint32_t TableFirst_ = 0;
    mutable std::vector<int32_t> Table_;
};

// The vertical metrics of a CID font (/W2 over /DW2), in thousandths of the text size: each CID's vertical
// advance W1 (negative: downwards) and the position of its vertical origin from the horizontal one.
class TPDFCIDVerticalMetrics {
public:
    struct TEntry {
        uint32_t First = 0;
        uint32_t Last = 0;
        double W1 = -1000;
        double VX = 0;
        double VY = 880;
    };
    double DefaultVY = 880;
    double DefaultW1 = -1000;
    std::vector<TEntry> Entries;

    // Reads /W2 and /DW2 (either may be null). Reading ends at the first malformed item.
    void Read(const TPDFArray* W2, const TPDFArray* DW2, const TResolveObjectEvent& Resolve);
    // A CID's advance and origin; VX is half the horizontal width W0 unless /W2 gives it.
    void Find(uint32_t CID, double W0, double& W1, double& VX, double& VY) const;
};

// A font of the collection.
struct TPDFFontCollectionData {
    uint32_t ObjectNumber = 0;  // of the reference it was loaded from; 0 for a direct dictionary
    std::array<double, 256> Widths{};
    std::array<std::string, 256> WinAnsiText;
    std::string BaseFontName;
    std::unique_ptr<TPDFFontRasterizer> Drawer;
    TGlyphNames GlyphNames;
    bool IsComposite = false;
    std::unique_ptr<TPDFCIDWidths> CIDWidths;
    // A composite font written vertically (its CMap's WMode is 1) and its vertical metrics.
    bool Vertical = false;
    TPDFCIDVerticalMetrics VerticalMetrics;
    double Ascent = 0;
    double Descent = 0;
    int32_t FontBBox[4] = {0, 0, 0, 0};  // left, top, right, bottom
    std::array<std::string, 256> CodeText;
    std::array<std::u16string, 256> UnicodeText;
    TPDFCMap ToUnicodeMap;
    int32_t FirstChar = 0;
    int32_t LastChar = 0;
    std::string CodeMap;  // big-endian 16-bit entries by code
    std::string EncodingName;
    std::string CIDSystemOrdering;
    // The /Encoding CMap of a composite font other than Identity-H and Identity-V (a predefined one or one
    // embedded in the file): it splits shown strings into codes and gives their CIDs. Null otherwise.
    std::shared_ptr<const TDravikCodeToCIDMap> CIDMap;
    // For a composite font drawn with an installed font of its script: the character of each CID of its
    // collection, which MapCode gives when there is no CodeMap.
    std::shared_ptr<const TDravikCIDUnicode> CIDUnicode;
    // The font's name in the collection's shared glyph masks; 0: its masks are this render's own.
    uint64_t SharedMaskFont = 0;
    // Drawn with an installed font in place of its own: each glyph is scaled to the width the file gives.
    bool Substituted = false;
    // Horizontal scale of each code's glyph of a substituted simple font (its width over the installed
    // glyph's advance); 1 where either is unknown.
    std::array<float, 256> GlyphWidthScale = [] {
        std::array<float, 256> ones;
        ones.fill(1.0f);
        return ones;
    }();

    // The CodeMap entry of a code, when the map holds it.
    bool MapCode(uint32_t Code, uint32_t& Value) const;
    // The Type 3 drawer, or null.
    TPDFType3Rasterizer* Type3() const;
};

// A font that could not be read as it should: what was wrong, and the font's object number (0: direct).
struct TPDFFontWarning {
    std::string Text;
    uint32_t ObjectNumber = 0;
};

class TPDFFontCollection {
public:
    TPDFFontCollection();
    ~TPDFFontCollection();
    TPDFFontCollection(const TPDFFontCollection&) = delete;
    TPDFFontCollection& operator=(const TPDFFontCollection&) = delete;

    // Makes the font of Ref current, loading it on first use.
    void SelectFontByReference(TPDFIndRef* Ref);
    // Makes a loaded font current; otherwise the current font stays.
    void SelectFontByNumber(uint32_t ObjectNumber);
    // Makes a record of this collection current again (a Type 3 glyph procedure may select other fonts).
    void SelectRecord(TPDFFontCollectionData* Record) { CurrentFont_ = Record; }
    // Makes a direct font dictionary current, loading it on its first use in this render.
    void LoadAndSelectFont(TPDFDictionary* FontDict);
    // Appends the record of FontObject (a dictionary or a reference to one); ParentFont is the Type 0
    // dictionary when its descendant is loaded. Every call from outside appends exactly one record.
    void LoadFont(TPDFObject* FontObject, TPDFDictionary* ParentFont);
    // The codes of a string shown in the current (composite) font, split by its /Encoding CMap (pairs of
    // bytes for Identity-H and Identity-V, or without a CMap that can be read). When given: the CID of
    // each code (the code itself without a CMap that maps it) and its length in bytes.
    void GetCharCodes(std::string_view Text, TDravikCodeList& Codes, TDravikCodeList* CIDs = nullptr,
                      TDravikCodeList* Lengths = nullptr) const;
    // The Unicode text of a code of the current font.
    void GetCharUnicode(uint32_t Code, std::u16string& Text) const;
    // Record index by object number (binary search), -1 when absent.
    int32_t FindFontIndex(uint32_t ObjectNumber) const;
    void RebuildIndex();
    TPDFObject* ResolveObject(TPDFObject* Ref) const { return ResolvePDFObject(Ref, OnResolveObject); }

    TPDFFontCollectionData* CurrentFont() const { return CurrentFont_; }
    int32_t Count() const { return static_cast<int32_t>(Records_.size()); }
    TPDFFontCollectionData& Record(int32_t Index) const { return *Records_[static_cast<size_t>(Index)]; }
    const std::vector<TPDFFontWarning>& Warnings() const { return Warnings_; }
    // The glyph masks of this collection's fonts (records live as long as the collection).
    TPDFGlyphMaskCache& GlyphMasks();
    // The masks for the glyphs of Font and the font's name in them: the shared masks for a font read
    // from an indirect object (not Type 3, read without a warning), else this collection's own.
    TPDFGlyphMaskCache& GlyphMasksFor(const TPDFFontCollectionData& Font, uint64_t& FontName);

    TResolveObjectEvent OnResolveObject;
    TPDFFontStreamEvent OnDecryptStream;
    TPDFFontStreamEvent OnEncryptStream;
    bool CreateGlyphDrawers = false;
    bool KeepSymbolicDifferences = false;
    TPDFFontProgramLimits ProgramLimits;
    TDravikCMapLimits CMapLimits;
    // Glyph masks that outlive this collection, kept by the owner of the document across its renders
    // (borrowed; null: none). Every collection given one must be made with the same settings.
    TPDFGlyphMaskCache* SharedGlyphMasks = nullptr;
    // Decoded font streams kept by the owner of the document across its renders (borrowed; null: none).
    TPDFFontStreamCache* SharedFontStreams = nullptr;

private:
    struct TLoad;
    void LoadFontAt(TPDFObject* FontObject, TPDFDictionary* ParentFont, int32_t Depth,
                    std::shared_ptr<const TDravikCodeToCIDMap> ParentCMap = nullptr);
    std::shared_ptr<const TDravikCodeToCIDMap> LoadEncodingCMap(TPDFObject* Value, int32_t Depth) const;
    std::string DecodeStream(TPDFStream* Stream, TPDFObject* Ref) const;
    void Warn(std::string Text, uint32_t ObjectNumber);
    void LoadSimpleType1(TLoad& L);
    void ReadFontBBox(TPDFObject* Value, int32_t (&Box)[4]) const;
    void LoadTrueType(TLoad& L);
    bool LoadEmbeddedProgram(TLoad& L);
    void LoadType1Program(TLoad& L, std::string_view Data, TPDFStream* LengthsFrom);
    void LoadCFFProgram(TLoad& L, std::string_view Data, TFontProgramKind Kind);
    void LoadTrueTypeProgram(TLoad& L, std::string Data);
    void SimpleTrueTypeKeys(TLoad& L, const TPDFTrueTypeRasterizer2& Drawer, bool Symbolic, bool ByBaseNames);
    void ParentEncodingRule(TLoad& L);
    void SubstituteInstalled(TLoad& L);
    static void FitSubstitute(TPDFFontCollectionData& Record);
    std::unique_ptr<TPDFFontRasterizer> InstalledDrawer(std::unique_ptr<TPDFTrueTypeRasterizer2> Drawer) const;
    void UnicodeTables(TLoad& L, TPDFFontCollectionData& Record);
    void NameInSharedMasks(TPDFFontCollectionData& Record, TPDFIndRef* Ref);

    std::vector<std::unique_ptr<TPDFFontCollectionData>> Records_;
    std::vector<std::pair<uint32_t, int32_t>> Index_;  // object number, record index; ascending
    std::unordered_map<const TPDFDictionary*, int32_t> DirectFonts_;
    TPDFFontCollectionData* CurrentFont_ = nullptr;
    std::vector<TPDFFontWarning> Warnings_;
    std::unique_ptr<TPDFGlyphMaskCache> GlyphMasks_;
};

// ---- installed-font substitution ----

// The 1-based row of a font name in the standard-font table (the last row whose alias list holds it), 0
// when absent.
int32_t StandardFontIndex(std::string_view Name);
// The substitute name, ascent and descent of a standard-font row (1..14).
std::string StandardFontSubstitute(int32_t Index);
double StandardFontAscent(int32_t Index);
double StandardFontDescent(int32_t Index);
// Chooses the installed family and style for a font name and descriptor flags.
void SelectInstalledFont(TPlatformFont& Font, std::string_view Name, int32_t Flags);

}  // namespace brinvale
