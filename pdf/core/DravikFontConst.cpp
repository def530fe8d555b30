#include "pdf/core/DravikFontConst.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikExtraContainers.h"
#include "pdf/core/DravikFlate.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/core/DravikUnicode.h"
#include "platform/PlatformFonts.h"

namespace brinvale {

namespace {

#include "resources/BuiltInResources.inc"
#include "resources/FontTables.inc"

// Where an encoding gives a name by rule rather than by a glyph of its set.
constexpr int kWinAnsiSpace = 160;
constexpr int kWinAnsiHyphen = 173;
constexpr int kMacRomanSpace = 202;
constexpr int kWinAnsiLastControl = 32;
// The width a standard font gives a name outside its set.
constexpr double kUnknownGlyphWidth = 750;

// The glyph list's index: three bytes per first character "A".."z", the 1-based offset of its first record.
constexpr char kFirstIndexed = 'A';
constexpr char kLastIndexed = 'z';
constexpr size_t kGlyphListIndexBytes = 3 * (kLastIndexed - kFirstIndexed + 1);

struct TBuiltInResource {
    int32_t ID;
    std::string_view Data;
    size_t Size;
};

constexpr TBuiltInResource kBuiltInResources[] = {
    {15902, kResource15902, kResource15902Size},
    {15903, kResource15903, kResource15903Size},
};

const TBuiltInResource* FindResource(int32_t ResourceID) {
    for (const TBuiltInResource& Resource : kBuiltInResources)
        if (Resource.ID == ResourceID) return &Resource;
    return nullptr;
}

const TGlyphListIndex& GlyphList() {
    static const TGlyphListIndex Index(LoadBuiltInResource(GlyphListResourceID));
    return Index;
}

// Unicode value -> first Latin (else Symbol) glyph with it, sorted at compile time so nothing is built at
// run time: by value, then by place in the sets, so the first entry of a value is the first glyph.
struct TGlyphOfUnicode {
    uint16_t Unicode;
    uint16_t Order;
    const char* Name;
    int16_t WinAnsi;  // -1 for Symbol glyphs
};

constexpr size_t kGlyphsOfUnicode = std::size(kLatinGlyphs) + std::size(kSymbolGlyphs);

constexpr bool UnicodeLess(const TGlyphOfUnicode& A, const TGlyphOfUnicode& B) {
    return A.Unicode != B.Unicode ? A.Unicode < B.Unicode : A.Order < B.Order;
}

constexpr std::array<TGlyphOfUnicode, kGlyphsOfUnicode> kGlyphsByUnicode = [] {
    std::array<TGlyphOfUnicode, kGlyphsOfUnicode> Table{};
    uint16_t N = 0;
    for (const TLatinGlyph& Glyph : kLatinGlyphs) {
        Table[N] = {Glyph.Unicode, N, Glyph.Name, Glyph.WinAnsi};
        ++N;
    }
    for (const TSymbolGlyph& Glyph : kSymbolGlyphs) {
        Table[N] = {Glyph.Unicode, N, Glyph.Name, -1};
        ++N;
    }
    std::sort(Table.begin(), Table.end(), UnicodeLess);
    return Table;
}();

// The first glyph (Latin before Symbol) with the value, or null.
const TGlyphOfUnicode* FindGlyphOfUnicode(uint16_t Code) {
    const auto It = std::lower_bound(kGlyphsByUnicode.begin(), kGlyphsByUnicode.end(), Code,
                                     [](const TGlyphOfUnicode& G, uint16_t C) { return G.Unicode < C; });
    return It != kGlyphsByUnicode.end() && It->Unicode == Code ? &*It : nullptr;
}

int16_t LatinCode(const TLatinGlyph& Glyph, int32_t EncodingID) {
    switch (EncodingID) {
        case StandardEncodingID: return Glyph.Standard;
        case MacRomanEncodingID: return Glyph.MacRoman;
        case WinAnsiEncodingID: return Glyph.WinAnsi;
        default: return Glyph.PDFDoc;
    }
}

std::string HexLabel(uint16_t Value) {
    std::string Label = "U+" + ByteIntToHex(Value, 4);
    return Label;
}

}  // namespace

// Keeps, per first character, the records a lookup reaches from that character's index entry (a record in
// another character's group or behind a damaged record is left out), sorted by name; of equal names the
// first record stays.
TGlyphListIndex::TGlyphListIndex(std::string Data) : Data_(std::move(Data)) {
    Groups_.fill(0);
    // Record places are kept in 32 bits.
    if (Data_.size() < kGlyphListIndexBytes || Data_.size() > UINT32_MAX) return;
    const auto Byte = [&](size_t At) { return static_cast<unsigned char>(Data_[At]); };
    const auto WalkGroup = [&](size_t K, auto&& Visit) {
        const unsigned char First = static_cast<unsigned char>(kFirstIndexed + K);
        const size_t Offset = Byte(3 * K) | (Byte(3 * K + 1) << 8) | (size_t{Byte(3 * K + 2)} << 16);
        if (Offset == 0) return;
        for (size_t Pos = Offset - 1; Pos < Data_.size();) {
            const size_t Length = Byte(Pos);
            if (Length == 0 || Pos + 1 + Length + 2 > Data_.size() || Byte(Pos + 1) != First) break;
            Visit(Pos, Length);
            Pos += 1 + Length + 2;
        }
    };
    size_t Count = 0;
    for (size_t K = 0; K < kGroups; ++K) WalkGroup(K, [&](size_t, size_t) { ++Count; });
    Records_.reserve(Count);
    const auto NameLess = [&](const TRecord& A, const TRecord& B) { return NameOf(A) < NameOf(B); };
    const auto NameEqual = [&](const TRecord& A, const TRecord& B) { return NameOf(A) == NameOf(B); };
    for (size_t K = 0; K < kGroups; ++K) {
        const size_t Begin = Records_.size();
        WalkGroup(K, [&](size_t Pos, size_t Length) {
            const uint16_t Value = static_cast<uint16_t>(Byte(Pos + 1 + Length) | (Byte(Pos + 2 + Length) << 8));
            Records_.push_back({static_cast<uint32_t>(Pos + 1), static_cast<uint8_t>(Length), Value});
        });
        const auto GroupBegin = Records_.begin() + static_cast<std::ptrdiff_t>(Begin);
        // The list comes sorted; otherwise a stable sort keeps the first of equal names in front.
        if (!std::is_sorted(GroupBegin, Records_.end(), NameLess)) std::stable_sort(GroupBegin, Records_.end(), NameLess);
        Records_.erase(std::unique(GroupBegin, Records_.end(), NameEqual), Records_.end());
        Groups_[K + 1] = static_cast<uint32_t>(Records_.size());
    }
}

uint16_t TGlyphListIndex::Find(std::string_view Name) const {
    if (Name.empty() || Name[0] < kFirstIndexed || Name[0] > kLastIndexed) return 0;
    const size_t K = static_cast<size_t>(Name[0] - kFirstIndexed);
    const auto Begin = Records_.begin() + Groups_[K];
    const auto End = Records_.begin() + Groups_[K + 1];
    const auto It = std::lower_bound(Begin, End, Name, [&](const TRecord& R, std::string_view N) { return NameOf(R) < N; });
    return It != End && NameOf(*It) == Name ? It->Value : 0;
}

std::span<const TLatinGlyph> LatinGlyphs() { return kLatinGlyphs; }

std::span<const TSymbolGlyph> SymbolGlyphs() { return kSymbolGlyphs; }

std::span<const TExpertGlyph> ExpertGlyphs() { return kExpertGlyphs; }

int32_t LatinGlyphWidth(int32_t FontIndex, int32_t GlyphIndex) {
    if (FontIndex < 1 || FontIndex > 12 || GlyphIndex < 0 || GlyphIndex >= std::ssize(kLatinGlyphs)) return 0;
    return kLatinWidths[FontIndex - 1][GlyphIndex];
}

int32_t ZapfDingbatsWidth(int32_t Code) {
    if (Code < 32 || Code > 254) return 0;
    return kZapfDingbatsWidths[Code - 32];
}

TGlyphNames GetEncodingGlyphNames(int32_t EncodingID) {
    TGlyphNames Names;
    if (EncodingID == SymbolEncodingID) {
        for (const TSymbolGlyph& Glyph : kSymbolGlyphs) Names[Glyph.Code] = Glyph.Name;
        return Names;
    }
    Names.fill(".notdef");
    if (EncodingID == MacExpertEncodingID) {
        for (const TExpertGlyph& Glyph : kExpertGlyphs) Names[Glyph.Code] = Glyph.Name;
        return Names;
    }
    if (EncodingID < StandardEncodingID || EncodingID > PDFDocEncodingID) return Names;
    std::array<bool, 256> HasGlyph{};
    for (const TLatinGlyph& Glyph : kLatinGlyphs) {
        const int16_t Code = LatinCode(Glyph, EncodingID);
        if (Code < 0) continue;
        Names[Code] = Glyph.Name;
        HasGlyph[Code] = true;
    }
    if (EncodingID == WinAnsiEncodingID) {
        for (int Code = kWinAnsiLastControl + 1; Code < 256; ++Code) {
            if (HasGlyph[Code]) continue;
            Names[Code] = Code == kWinAnsiSpace ? "space" : Code == kWinAnsiHyphen ? "hyphen" : "bullet";
        }
    } else if (EncodingID == MacRomanEncodingID) {
        Names[kMacRomanSpace] = "space";
    }
    return Names;
}

TGlyphNames GetEncodingUnicodeLabels(int32_t EncodingID) {
    TGlyphNames Labels;
    if (EncodingID != SymbolEncodingID) return Labels;
    for (const TSymbolGlyph& Glyph : kSymbolGlyphs) Labels[Glyph.Code] = HexLabel(Glyph.Unicode);
    return Labels;
}

std::array<std::string, 256> GlyphNamesToWinAnsi(const TGlyphNames& Names) {
    std::array<std::string, 256> Result;
    for (size_t Code = 0; Code < Names.size(); ++Code) {
        const std::string& Name = Names[Code];
        uint8_t Byte = UnicodeToWinAnsiChar(GlyphNameToUnicode(Name));
        if (Byte == 0 && Name.starts_with("CID:")) {
            // A number that does not read, or one past 16 bits, names no character.
            const int64_t Value = ByteStrToInt64Def(std::string_view(Name).substr(4), 0);
            if (Value > 0 && Value <= 0xFFFF) Byte = UnicodeToWinAnsiChar(static_cast<uint16_t>(Value));
        }
        Result[Code] = std::string(1, static_cast<char>(Byte));
    }
    return Result;
}

std::array<std::u16string, 256> GlyphNamesToUnicode(const TGlyphNames& Names) {
    std::array<std::u16string, 256> Result;
    for (size_t Code = 0; Code < Names.size(); ++Code)
        Result[Code] = std::u16string(1, static_cast<char16_t>(GlyphNameToUnicode(Names[Code])));
    return Result;
}

void WalkDifferences(const TPDFArray* Differences,
                     const std::function<void(size_t Code, const std::string& Name)>& Visit) {
    if (!Differences) return;
    int64_t Code = 0;
    for (int32_t I = 0; I < Differences->Count(); ++I) {
        const TPDFObject* Item = Differences->GetItem(I);
        if (const auto* Number = PDFCast<TPDFNumeric>(Item)) {
            Code = Number->GetInteger();
        } else if (const auto* Name = PDFCast<TPDFName>(Item)) {
            if (Code >= 0 && Code <= 255) Visit(static_cast<size_t>(Code), Name->Value());
            // Saturate rather than wrap, so a code past the range can never come back into it.
            if (Code < INT64_MAX) ++Code;
        }
    }
}

void ApplyDifferences(TGlyphNames& Names, const TPDFArray* Differences) {
    WalkDifferences(Differences, [&](size_t Code, const std::string& Name) { Names[Code] = Name; });
}

void GetStandardFontWidths(int32_t FontID, const TGlyphNames& Names, std::array<double, 256>& Widths) {
    if (FontID >= 1 && FontID <= 12) {
        for (size_t Code = 0; Code < Names.size(); ++Code) {
            const int32_t Index = StandardGlyphIndex(Names[Code]);
            Widths[Code] = Index > 0 ? LatinGlyphWidth(FontID, Index - 1) : kUnknownGlyphWidth;
        }
    } else if (FontID == 13) {
        static const std::unordered_map<std::string_view, int16_t> SymbolWidths = [] {
            std::unordered_map<std::string_view, int16_t> Map;
            for (const TSymbolGlyph& Glyph : kSymbolGlyphs) Map.emplace(Glyph.Name, Glyph.Width);
            return Map;
        }();
        for (size_t Code = 0; Code < Names.size(); ++Code) {
            const auto It = SymbolWidths.find(Names[Code]);
            Widths[Code] = It != SymbolWidths.end() ? It->second : kUnknownGlyphWidth;
        }
    }
}

int32_t StandardGlyphIndex(std::string_view Name) {
    // The set is sorted in byte order of the names.
    const auto* Begin = std::begin(kLatinGlyphs);
    const auto* End = std::end(kLatinGlyphs);
    const auto* It = std::lower_bound(Begin, End, Name,
                                      [](const TLatinGlyph& Glyph, std::string_view N) { return Glyph.Name < N; });
    if (It == End || It->Name != Name) return 0;
    return static_cast<int32_t>(It - Begin) + 1;
}

namespace {

// The value of a name of the forms "uniXXXX" (four hexadecimal digits) and "uXXXX" to "uXXXXXX" (four to
// six upper-case ones) that fonts give glyphs the glyph list does not name; 0 for any other name, for a
// surrogate, and for a value past 16 bits.
uint16_t UnicodeOfUniName(std::string_view Name) {
    std::string_view digits;
    bool upperOnly = true;
    if (Name.size() == 7 && Name.starts_with("uni")) {
        digits = Name.substr(3);
        upperOnly = false;
    } else if (Name.size() >= 5 && Name.size() <= 7 && Name[0] == 'u') {
        digits = Name.substr(1);
    } else {
        return 0;
    }
    uint32_t value = 0;
    for (const char c : digits) {
        uint32_t v;
        if (c >= '0' && c <= '9') v = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') v = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f' && !upperOnly) v = static_cast<uint32_t>(c - 'a' + 10);
        else return 0;
        value = value * 16 + v;
    }
    if (value > 0xFFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return static_cast<uint16_t>(value);
}

}  // namespace

uint16_t GlyphNameToUnicode(std::string_view Name) {
    const uint16_t listed = GlyphList().Find(Name);
    return listed != 0 ? listed : UnicodeOfUniName(Name);
}

std::string UnicodeToGlyphName(uint16_t Code) {
    const TGlyphOfUnicode* Glyph = FindGlyphOfUnicode(Code);
    return Glyph ? std::string(Glyph->Name) : std::string();
}

uint8_t UnicodeToWinAnsiChar(uint16_t Code) {
    // The first glyph with the value decides, and only a Latin one has a WinAnsi code.
    const TGlyphOfUnicode* Glyph = FindGlyphOfUnicode(Code);
    return Glyph && Glyph->WinAnsi > 0 ? static_cast<uint8_t>(Glyph->WinAnsi) : 0;
}

namespace {

// The family lists per character set. A list handed out stays valid until FinalizeFontConstUnit.
struct TFamilyCache {
    std::mutex Lock;
    std::map<int32_t, std::unique_ptr<TDravikStringList>> Lists;
};

TFamilyCache& FamilyCache() {
    static TFamilyCache Cache;
    return Cache;
}

}  // namespace

const TDravikStringList& GetInstalledFontFamilies(int32_t Charset) {
    TFamilyCache& Cache = FamilyCache();
    std::lock_guard<std::mutex> Guard(Cache.Lock);
    auto& List = Cache.Lists[Charset];
    if (!List) {
        List = std::make_unique<TDravikStringList>();
        std::string Last;
        for (const std::u16string& Family : EnumFontFamilies(Charset)) {
            // Family names cross into the engine as UTF-8, the form installed-font requests take.
            const std::string Name = WideStringToUTF8(Family);
            if (List->Count() > 0 && ByteCompareText(Name, Last) == 0) continue;
            List->Add(Name);
            Last = Name;
        }
        List->Sort();
    }
    return *List;
}

void FinalizeFontConstUnit() {
    TFamilyCache& Cache = FamilyCache();
    std::lock_guard<std::mutex> Guard(Cache.Lock);
    Cache.Lists.clear();
}

std::string GetFallbackTrueTypeFont() { return LoadBuiltInResource(FallbackFontResourceID); }

std::string_view GetBuiltInResourceData(int32_t ResourceID) {
    const TBuiltInResource* Resource = FindResource(ResourceID);
    return Resource ? Resource->Data : std::string_view();
}

std::string LoadBuiltInResource(int32_t ResourceID) {
    const TBuiltInResource* Resource = FindResource(ResourceID);
    if (!Resource) return {};
    std::string Data = FlateDecompressString(Resource->Data, Resource->Size);
    // Anything but the whole resource is damage: half a table would answer wrongly without a word.
    if (Data.size() != Resource->Size) Data.clear();
    return Data;
}

}  // namespace brinvale
