// Fonts for page text: the standard fonts, character maps from encodings, ToUnicode maps, encoding and
// measuring text. Installed TrueType fonts are built in DravikFontTrueType.cpp.
#include "pdf/core/DravikFont.h"

#include <algorithm>
#include <numeric>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikFontConst.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {

namespace {

struct TCodePageDifferences {
    int32_t CodePage;
    const char* Text;
};

#include "resources/CodePageDifferences.inc"

// The codes a Latin standard font measures; code 160 (the no-break space WinAnsi names "space") takes the
// width of the space.
constexpr int32_t kLatinFirstChar = 24;
constexpr int32_t kLatinLastChar = 255;
constexpr int32_t kSymbolicFirstChar = 32;
constexpr int32_t kSymbolicLastChar = 254;
constexpr int32_t kNoBreakSpaceCode = 160;
constexpr int32_t kSpaceCode = 32;
constexpr int32_t kSymbolIndex = 13;
constexpr int32_t kZapfDingbatsIndex = 14;

// A ToUnicode map lists at most this many pairs per bfchar block (the CMap format's own limit).
constexpr size_t kMaxPairsPerBlock = 100;

// The Unicode value of each code after a base encoding and a /Differences array; 0 where no character.
std::array<uint16_t, 256> EncodingTable(std::string_view Encoding, const TPDFArray* Differences) {
    // Value-initialised to all zeros, so a code with no glyph in the base encoding reads as having
    // no character.
    std::array<uint16_t, 256> Table{};
    // Only the exact name "MacRomanEncoding" picks the MacRoman column; every other name,
    // including an empty one, falls back to the WinAnsi column.
    const bool MacRoman = Encoding == "MacRomanEncoding";
    for (const TLatinGlyph& Glyph : LatinGlyphs()) {
        const int16_t Code = MacRoman ? Glyph.MacRoman : Glyph.WinAnsi;
        // A negative code means the glyph has no place in this encoding. If two glyphs share a
        // code, the later one in LatinGlyphs overwrites the earlier.
        if (Code >= 0) Table[static_cast<size_t>(Code)] = Glyph.Unicode;
    }
    // A name not in the glyph list removes its code.
    WalkDifferences(Differences, [&](size_t Code, const std::string& Name) { Table[Code] = GlyphNameToUnicode(Name); });
    return Table;
}

// Two hexadecimal digits per source code, matching the one-byte codespace <00> <FF> declared in
// the ToUnicode CMap.
std::string HexByte(uint32_t Value) { return ByteIntToHex(Value, 2); }

}  // namespace

// Fields run in TStandardFontMetrics order: box left, bottom, right, top, then ascent and descent.
// For example, Helvetica has ascent 718 and descent -207. BuildStandardFont reads entry Index - 1,
// so this order must stay in step with the Index callers pass.
const std::array<TStandardFontMetrics, 14> StandardFonts = {{
    {"Courier", -28, -250, 628, 805, 629, -157},
    {"Courier-Bold", -113, -250, 749, 801, 626, -142},
    {"Courier-BoldOblique", -56, -250, 868, 801, 626, -142},
    {"Courier-Oblique", -28, -250, 742, 805, 629, -157},
    {"Helvetica", -166, -225, 1000, 931, 718, -207},
    {"Helvetica-Bold", -170, -228, 1003, 962, 718, -207},
    {"Helvetica-BoldOblique", -174, -228, 1114, 962, 718, -207},
    {"Helvetica-Oblique", -170, -225, 1116, 931, 718, -207},
    {"Times-Roman", -168, -218, 1000, 898, 683, -217},
    {"Times-Bold", -168, -218, 1000, 935, 676, -205},
    {"Times-Italic", -169, -217, 1010, 883, 683, -205},
    {"Times-BoldItalic", -200, -218, 996, 921, 699, -205},
    {"Symbol", -180, -293, 1090, 1010, 699, -205},
    {"ZapfDingbats", -180, -293, 1090, 1010, 699, -205},
}};

// The three OEM code pages share one set; any code page not listed here gets 1.
int32_t CodePageToCharset(int32_t CodePage) {
    switch (CodePage) {
        case 437: case 850: case 852: return 255;  // OEM
        case 874: return 222;
        case 932: return 128;
        case 936: return 134;
        case 949: return 129;
        case 950: return 136;
        case 1250: return 238;
        case 1251: return 204;
        case 1252: return 0;
        case 1253: return 161;
        case 1254: return 162;
        case 1255: return 177;
        case 1256: return 178;
        case 1257: return 186;
        case 1258: return 163;
        case 1361: return 130;
        default: return 1;
    }
}

// A linear scan where the first entry with the code page wins; an unknown code page yields an
// empty view.
std::string_view CodePageDifferences(int32_t CodePage) {
    for (const TCodePageDifferences& Entry : kCodePageDifferences)
        if (Entry.CodePage == CodePage) return Entry.Text;
    return {};
}

// ---- width lookup ----

void TDravikWidthLookup::Add(uint16_t Code, int32_t Width) {
    // Appending only marks the lookup unsorted, so a run of Adds costs one sort at the next
    // GetWidth.
    Codes_.push_back(Code);
    Widths_.push_back(Width);
    Sorted_ = false;
}

// Sorts a permutation of indices rather than the two vectors themselves, so Codes_ and Widths_
// stay aligned. The stable sort keeps duplicate codes in the order they were added.
void TDravikWidthLookup::Sort() {
    std::vector<size_t> Order(Codes_.size());
    std::iota(Order.begin(), Order.end(), size_t{0});
    std::stable_sort(Order.begin(), Order.end(), [&](size_t A, size_t B) { return Codes_[A] < Codes_[B]; });
    std::vector<uint16_t> Codes;
    std::vector<int32_t> Widths;
    Codes.reserve(Order.size());
    Widths.reserve(Order.size());
    for (size_t I : Order) {
        Codes.push_back(Codes_[I]);
        Widths.push_back(Widths_[I]);
    }
    Codes_ = std::move(Codes);
    Widths_ = std::move(Widths);
    Sorted_ = true;
}

// Non-const because it may sort first. For example, after adding codes 66 then 65, the codes sort
// to 65, 66, and GetWidth(67) then answers 0.
int32_t TDravikWidthLookup::GetWidth(uint16_t Code) {
    if (!Sorted_) Sort();
    const auto It = std::lower_bound(Codes_.begin(), Codes_.end(), Code);
    // lower_bound lands on the first equal code, so for a duplicate code the width added first is
    // the one returned.
    if (It == Codes_.end() || *It != Code) return 0;
    return Widths_[static_cast<size_t>(It - Codes_.begin())];
}

// ---- fonts ----

std::string NewFontResourceName() { return "DravikF" + UniqueNameID(); }

// Structure may be null; BuildStandardFont then leaves the font unbuilt and Register answers null.
TPDFFont::TPDFFont(TPDFStructure* Structure, std::string ResourceName)
    : Structure_(Structure), ResourceName_(std::move(ResourceName)) {}

TPDFIndRef* TPDFFont::Register(TPDFObject* Obj) {
    if (!Structure_ || !Structure_->OnAddIndirect) return nullptr;
    // The object is passed in both argument places; the object and generation numbers that come
    // back form the new reference.
    const TPDFObjectID Id = Structure_->OnAddIndirect(Obj, Obj);
    return Structure_->NewIndRef(Id.ObjNum, Id.GenNum);
}

void TPDFFont::BuildStandardFont(std::string_view BaseFont, int32_t Index) {
    // On this early return nothing changes, so Kind_ stays as it was (KindNone for a new font).
    if (Index < 1 || Index > static_cast<int32_t>(StandardFonts.size()) || !Structure_) return;
    TPDFStructure& S = *Structure_;
    Name_ = std::string(BaseFont);
    TPDFDictionary* Dict = S.NewDictionary();
    Dict->SetValue("Type", S.NewName("Font"));
    Dict->SetValue("Subtype", S.NewName("Type1"));
    Dict->SetValue("BaseFont", S.NewName(Name_));
    // Clearing lets a rebuild replace the old map instead of adding to it.
    CharMap_.Clear();
    // The branch is chosen by BaseFont's text, while the metrics below always come from Index.
    if (BaseFont == "Symbol") {
        FirstChar_ = kSymbolicFirstChar;
        LastChar_ = kSymbolicLastChar;
        // 223 zeroed slots, one per code 32..254, so a code the Symbol set lacks measures 0.
        Widths_.assign(static_cast<size_t>(LastChar_ - FirstChar_ + 1), 0);
        for (const TSymbolGlyph& Glyph : SymbolGlyphs()) {
            // A width is stored only for codes inside 32..254, but the mapping is added for every
            // Symbol glyph.
            if (Glyph.Code >= FirstChar_ && Glyph.Code <= LastChar_) Widths_[Glyph.Code - FirstChar_] = Glyph.Width;
            CharMap_.AddMapping(2, Glyph.Unicode, std::string(1, static_cast<char>(Glyph.Code)));
        }
    } else if (BaseFont == "ZapfDingbats") {
        FirstChar_ = kSymbolicFirstChar;
        LastChar_ = kSymbolicLastChar;
        Widths_.clear();
        for (int32_t Code = FirstChar_; Code <= LastChar_; ++Code) {
            Widths_.push_back(ZapfDingbatsWidth(Code));
            // Each code maps from its own number as the Unicode value, so text reaches the page as
            // its raw codes.
            CharMap_.AddMapping(2, static_cast<uint32_t>(Code), std::string(1, static_cast<char>(Code)));
        }
    } else {
        // The declared encoding matches the map built by BuildEncodingMap below, so written codes
        // and measured widths agree.
        Dict->SetValue("Encoding", S.NewName("WinAnsiEncoding"));
        FirstChar_ = kLatinFirstChar;
        LastChar_ = kLatinLastChar;
        Widths_.assign(static_cast<size_t>(LastChar_ - FirstChar_ + 1), 0);
        const auto Glyphs = LatinGlyphs();
        for (size_t I = 0; I < Glyphs.size(); ++I) {
            const int16_t Code = Glyphs[I].WinAnsi;
            if (Code >= FirstChar_ && Code <= LastChar_)
                Widths_[static_cast<size_t>(Code - FirstChar_)] = LatinGlyphWidth(Index, static_cast<int32_t>(I));
        }
        // For example, in Helvetica code 160 gets the same width as code 32, since 160 is named
        // "space" rather than having a glyph of its own.
        Widths_[kNoBreakSpaceCode - FirstChar_] = Widths_[kSpaceCode - FirstChar_];
        BuildEncodingMap("WinAnsiEncoding", nullptr);
    }
    // StandardFonts entry 0 holds index 1.
    const TStandardFontMetrics& Metrics = StandardFonts[static_cast<size_t>(Index - 1)];
    Ascent_ = Metrics.Ascent;
    Descent_ = Metrics.Descent;
    BoxLeft_ = Metrics.BoxLeft;
    BoxBottom_ = Metrics.BoxBottom;
    BoxRight_ = Metrics.BoxRight;
    BoxTop_ = Metrics.BoxTop;
    FontDictionary_ = Dict;
    // Reference_ stays null when the arena cannot register objects, but FontDictionary_ is still
    // set.
    Reference_ = Register(Dict);
    Kind_ = KindStandard;
}

void TPDFFont::BuildEncodingMap(std::string_view Encoding, const TPDFArray* Differences) {
    CharMap_.Clear();
    // Any earlier map is dropped first, so only this encoding's codes remain.
    const std::array<uint16_t, 256> Table = EncodingTable(Encoding, Differences);
    // Ascending codes: where several carry one character, the map answers the first, the lowest.
    for (size_t Code = 0; Code < Table.size(); ++Code)
        if (Table[Code] != 0) CharMap_.AddMapping(2, Table[Code], std::string(1, static_cast<char>(Code)));
}

// Only codes that Differences names get a pair; codes left to the base encoding get none. A null
// array gives a CMap with no bfchar block.
std::string TPDFFont::BuildToUnicodeCMap(const TPDFArray* Differences) const {
    // Later entries for a code replace earlier ones, as in the encoding.
    std::array<std::string, 256> Names;
    // Named records which codes the array reached, independent of what name was given.
    std::array<bool, 256> Named{};
    WalkDifferences(Differences, [&](size_t Code, const std::string& Name) {
        Names[Code] = Name;
        Named[Code] = true;
    });
    std::vector<std::string> Pairs;
    for (size_t Code = 0; Code < Names.size(); ++Code) {
        if (!Named[Code]) continue;
        // A glyph without a Unicode value is left out: <0000> would put a NUL into every copied text.
        const uint16_t Value = GlyphNameToUnicode(Names[Code]);
        // For example, code 65 named "A" becomes "<41> <0041>".
        if (Value != 0) Pairs.push_back("<" + HexByte(static_cast<uint32_t>(Code)) + "> <" + ByteIntToHex(Value, 4) + ">");
    }
    constexpr std::string_view CRLF = "\r\n";
    std::string Text;
    for (std::string_view Line : {"/CIDInit /ProcSet findresource begin", "12 dict begin", "begincmap",
                                  "/CIDSystemInfo", "<< /Registry (Adobe)", "/Ordering ()", "/Supplement 0",
                                  ">> def", "/CMapName /Adobe--000 def", "/CMapType 2 def",
                                  "1 begincodespacerange", "<00> <FF>", "endcodespacerange"}) {
        Text += Line;
        Text += CRLF;
    }
    // For example, 250 pairs are written as blocks of 100, 100 and 50, each headed by its own
    // count.
    for (size_t First = 0; First < Pairs.size(); First += kMaxPairsPerBlock) {
        const size_t Count = std::min(kMaxPairsPerBlock, Pairs.size() - First);
        Text += ByteIntToStr(static_cast<int64_t>(Count)) + " beginbfchar" + std::string(CRLF);
        for (size_t I = First; I < First + Count; ++I) Text += Pairs[I] + std::string(CRLF);
        Text += "endbfchar";
        Text += CRLF;
    }
    for (std::string_view Line : {"endcmap", "CMapName currentdict /CMap defineresource pop", "end", "end"}) {
        Text += Line;
        Text += CRLF;
    }
    return Text;
}

// True only when the character map holds a code for Char.
bool TPDFFont::CanEncode(char16_t Char) const { return CharMap_.IsValidCode(2, Char); }

std::u16string TPDFFont::KeepEncodableText(std::u16string_view Text) const {
    std::u16string Result;
    Result.reserve(Text.size());
    for (char16_t Char : Text)
        if (CanEncode(Char)) Result.push_back(Char);
    return Result;
}

std::string TPDFFont::MapTextToCodes(std::u16string_view Text) const {
    std::string Codes;
    Codes.reserve(Text.size());
    std::string Value;
    for (char16_t Char : Text) {
        // Cleared on each pass so that a failed lookup cannot append the bytes of the previous
        // character.
        Value.clear();
        if (CharMap_.LookupBytes(2, Char, Value)) Codes += Value;
    }
    return Codes;
}

int32_t TPDFFont::GetCharWidth(int32_t Char) {
    // Anything outside 16 bits cannot be a key of either lookup, so it measures 0.
    if (Char < 0 || Char > 0xFFFF) return 0;
    // Once any width has been added, the lookup alone decides; the character map and Widths_ are
    // not consulted.
    if (WidthLookup_.Count() > 0) return WidthLookup_.GetWidth(static_cast<uint16_t>(Char));
    // The character goes through the map to its one-byte code, then indexes Widths_ from
    // FirstChar_. For example, Helvetica 'A' maps to code 65 and reads Widths_[41]. The defaults
    // FirstChar_ 0 and LastChar_ -1 make an unbuilt font answer 0 for every character.
    const int32_t Code = CharMap_.LookupWord(2, static_cast<uint32_t>(Char));
    if (Code < FirstChar_ || Code > LastChar_) return 0;
    const size_t Index = static_cast<size_t>(Code - FirstChar_);
    // Guards against a Widths_ shorter than the FirstChar_..LastChar_ range.
    return Index < Widths_.size() ? Widths_[Index] : 0;
}

}  // namespace brinvale
