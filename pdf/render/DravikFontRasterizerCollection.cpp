// The font collection: font dictionaries of one render turned into records once each.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <vector>

#include "pdf/core/DravikCMap.h"
#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikExtraContainers.h"
#include "pdf/core/DravikMath.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/core/DravikUnicode.h"
#include "pdf/render/DravikFontRasterizer.h"
#include "pdf/render/DravikGlyphCache.h"
#include "pdf/render/DravikTrueTypeRasterizer.h"
#include "platform/PlatformFonts.h"

namespace brinvale {

namespace {

constexpr std::string_view kHeisei = "HeiseiKakuGo-W5";
// A page of a thousand broken fonts must not become a thousand messages.
constexpr size_t kMaxWarnings = 1000;
// Objects (and scalars) a font's fingerprint walks at most: a CID font's widths may run to tens of
// thousands of numbers; a font reaching more than this keeps its masks to one render.
constexpr size_t kMaxFingerprintNodes = size_t{1} << 18;

// A fingerprint of everything a font's record is read from: the font object and all it reaches through
// dictionaries, arrays, streams (dictionary and stored bytes) and references, in a fixed order, with
// objects met again named by their first visit. False when the font reaches too much.
bool FontFingerprint(TPDFObject* Font, const TResolveObjectEvent& Resolve, uint64_t& Out) {
    uint64_t h = 0xCBF29CE484222325ULL;
    auto mix = [&h](uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2); };
    auto mixBytes = [&](std::string_view bytes) {
        mix(bytes.size());
        mix(std::hash<std::string_view>()(bytes));
    };
    std::unordered_map<const TPDFObject*, size_t> seen;
    std::vector<TPDFObject*> stack{Font};
    size_t nodes = 0;
    while (!stack.empty()) {
        TPDFObject* obj = stack.back();
        stack.pop_back();
        if (++nodes > kMaxFingerprintNodes) return false;
        if (!obj) {
            mix('-');
            continue;
        }
        mix(static_cast<uint8_t>(obj->Tag()));
        if (auto* ref = obj->As<TPDFIndRef>()) {
            mix((uint64_t(uint32_t(ref->GetObjNum())) << 32) | uint32_t(ref->GetGenNum()));
            // What it resolves to (null for nothing, or a chain of references too long).
            stack.push_back(ResolvePDFObject(ref, Resolve));
            continue;
        }
        const bool container = obj->As<TPDFDictionary>() || obj->As<TPDFArray>() || obj->As<TPDFStream>();
        if (!container) {
            mixBytes(obj->SaveToString());
            continue;
        }
        const auto [at, first] = seen.emplace(obj, seen.size());
        if (!first) {
            mix(at->second);
            continue;
        }
        // Members go on the stack last first, so they are taken in their order.
        if (auto* stream = obj->As<TPDFStream>()) {
            mixBytes(stream->Data());
            stack.push_back(stream->Dictionary());
        } else if (auto* dict = obj->As<TPDFDictionary>()) {
            mix(static_cast<uint64_t>(dict->Count()));
            for (int32_t i = dict->Count() - 1; i >= 0; --i) {
                const TPDFDictionaryEntry entry = dict->GetEntry(i);
                stack.push_back(entry.Value);
                stack.push_back(entry.Key);
            }
        } else if (auto* array = obj->As<TPDFArray>()) {
            mix(static_cast<uint64_t>(array->Count()));
            for (int32_t i = array->Count() - 1; i >= 0; --i) stack.push_back(array->GetItem(i));
        }
        if (stack.size() > kMaxFingerprintNodes) return false;
    }
    Out = h;
    return true;
}

int32_t EncodingIDOf(std::string_view Name) {
    if (Name == "StandardEncoding") return StandardEncodingID;
    if (Name == "WinAnsiEncoding") return WinAnsiEncodingID;
    if (Name == "MacRomanEncoding") return MacRomanEncodingID;
    if (Name == "PDFDocEncoding") return PDFDocEncodingID;
    if (Name == "MacExpertEncoding") return MacExpertEncodingID;
    return -1;
}

// A descriptor metric: a value that rounds into -1..1 is a fraction of the em.
double Metric(TPDFNumeric* N) {
    if (!N) return 0;
    const double v = N->GetValue();
    if (!std::isfinite(v)) return 0;
    const int64_t r = RoundHalfEven(std::clamp(v, -1e9, 1e9));
    return r >= -1 && r <= 1 ? v * 1000 : double(r);
}

// The built-in widths of HeiseiKakuGo-W5 by code: its proportional Latin (the Helvetica widths of the
// ASCII glyphs) and the half-width katakana. The codes are those of UniJIS-UCS2-H; a font whose CMap gives
// CIDs has them by the CIDs that CMap gives these characters.
void HeiseiWidths(TPDFCIDWidths& Widths, bool ByCID) {
    const auto unicodeCMap = ByCID ? PredefinedCMap("UniJIS-UCS2-H") : nullptr;
    const auto key = [&](uint32_t code) { return unicodeCMap ? unicodeCMap->CIDOf(code, 2) : code; };
    const TGlyphNames names = GetEncodingGlyphNames(WinAnsiEncodingID);
    for (uint32_t code = 32; code <= 126; ++code) {
        const int32_t index = StandardGlyphIndex(names[code]);
        const int32_t w = index > 0 ? LatinGlyphWidth(5, index - 1) : 0;
        if (w > 0) Widths.Ranges.push_back({key(code), key(code), w});
    }
    if (unicodeCMap) {
        for (uint32_t code = 0xFF61; code <= 0xFF9F; ++code) Widths.Ranges.push_back({key(code), key(code), 500});
    } else {
        Widths.Ranges.push_back({0xFF61, 0xFF9F, 500});
    }
}

// Names a font of a Chinese or Japanese character set: the first preferred family that is installed,
// else the set's first family; the platform default when the set has none.
// The family of a Chinese or Japanese font: the first preferred one installed, else the first family of the
// character set. Its style comes from the base font name behind the 15 characters of "HeiseiKakuGo-W5",
// whichever rule chose the family; a later suffix replaces an earlier one.
void NameCJKFont(TPlatformFont& Font, int32_t Charset, const char* First, const char* Second,
                 std::string_view BaseFontName) {
    const std::string_view style = BaseFontName.size() > kHeisei.size() ? BaseFontName.substr(kHeisei.size()) : "";
    if (style.starts_with(",Bold")) Font.Style = {true, false};
    if (style.starts_with(",Italic")) Font.Style = {false, true};
    if (style.starts_with(",BoldItalic")) Font.Style = {true, true};
    Font.Charset = Charset;
    const TDravikStringList& families = GetInstalledFontFamilies(Charset);
    for (const char* wanted : {First, Second}) {
        if (families.IndexOf(wanted) >= 0) {
            Font.Name = BytesToWide(wanted);
            return;
        }
    }
    if (families.Count() > 0) UTF8ToWideString(families.GetString(0), Font.Name);
}

// Whether the URW face of ZapfDingbats is installed (found by its path first, so that fontconfig need
// not start for it).
bool DingbatsFaceInstalled() {
    return FamilyFoundByPath(u"D050000L") || GetInstalledFontFamilies(DEFAULT_CHARSET).IndexOf("D050000L") >= 0;
}

// "U+" and four upper-case hexadecimal digits.
std::string UnicodeLabel(char16_t U) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string key = "U+0000";
    for (int i = 0; i < 4; ++i) key[static_cast<size_t>(5 - i)] = kHex[(U >> (4 * i)) & 0xF];
    return key;
}

// The Unicode text of each name; empty for names the glyph list does not know.
// A "U+" label (the Symbol font's keys) stands for its own value.
std::array<std::u16string, 256> UnicodeOfNames(const TGlyphNames& Names) {
    std::array<std::u16string, 256> text = GlyphNamesToUnicode(Names);
    for (size_t c = 0; c < 256; ++c) {
        std::u16string& t = text[c];
        if (t.size() == 1 && t[0] == 0) t.clear();
        const std::string& name = Names[c];
        uint32_t value = 0;
        if (t.empty() && name.size() == 6 && name.starts_with("U+") &&
            std::from_chars(name.data() + 2, name.data() + 6, value, 16).ec == std::errc())
            t = std::u16string(1, static_cast<char16_t>(value));
    }
    return text;
}

uint32_t BigEndian(std::string_view Data, size_t At, size_t Bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < Bytes; ++i) v = (v << 8) | static_cast<uint8_t>(Data[At + i]);
    return v;
}

// The kind an sfnt's version tag names; Unknown for any other four bytes.
TFontProgramKind SfntKind(std::string_view Tag) {
    if (Tag == std::string_view("\0\1\0\0", 4) || Tag == "true") return TFontProgramKind::TrueType;
    if (Tag == "OTTO") return TFontProgramKind::OpenTypeCFF;
    if (Tag == "typ1") return TFontProgramKind::SfntType1;
    return TFontProgramKind::Unknown;
}

// Where a collection's first font starts; 0 when the collection names none within its bytes.
size_t FirstFontOffset(std::string_view Data) {
    if (Data.size() < 16 || BigEndian(Data, 8, 4) == 0) return 0;
    const uint32_t at = BigEndian(Data, 12, 4);
    return at >= 12 && at <= Data.size() - 12 ? at : 0;
}

// The first font of a collection as a font of its own: its table directory, whose offsets count from the
// collection's start, goes in front of the collection's bytes with every offset moved by its own size.
// Empty when the collection names no font.
std::string FirstFontOfCollection(std::string_view Data) {
    const size_t at = FirstFontOffset(Data);
    if (at == 0) return {};
    const size_t tables = std::min<size_t>(BigEndian(Data, at + 4, 2), (Data.size() - at - 12) / 16);
    const size_t directory = 12 + 16 * tables;
    std::string font;
    font.reserve(directory + Data.size());
    font.append(Data.substr(at, directory));
    for (size_t i = 0; i < tables; ++i) {
        const size_t entry = 12 + 16 * i + 8;
        const uint64_t moved = std::min<uint64_t>(uint64_t{BigEndian(font, entry, 4)} + directory, UINT32_MAX);
        for (size_t k = 0; k < 4; ++k) font[entry + k] = static_cast<char>(moved >> (24 - 8 * k));
    }
    font.append(Data);
    return font;
}

}  // namespace

TFontProgramKind SniffFontProgram(std::string_view Data) {
    if (Data.starts_with("%!") || Data.starts_with("\x80\x01")) return TFontProgramKind::Type1;
    if (Data.size() < 4) return TFontProgramKind::Unknown;
    if (Data.starts_with("ttcf")) {
        const size_t at = FirstFontOffset(Data);
        return at == 0 ? TFontProgramKind::Unknown : SfntKind(Data.substr(at, 4));
    }
    if (const TFontProgramKind kind = SfntKind(Data.substr(0, 4)); kind != TFontProgramKind::Unknown) return kind;
    // A CFF header: major version 1, then the minor version, the header's size and an offset size.
    if (Data[0] == 1 && static_cast<uint8_t>(Data[2]) >= 4) return TFontProgramKind::BareCFF;
    return TFontProgramKind::Unknown;
}

struct TPDFFontCollection::TLoad {
    TPDFObject* FontObject = nullptr;
    TPDFDictionary* Dict = nullptr;
    TPDFDictionary* Parent = nullptr;
    TPDFDictionary* Descriptor = nullptr;
    uint32_t ObjectNumber = 0;
    int32_t Depth = 0;
    std::unique_ptr<TPDFFontCollectionData> R;
    std::string Subtype;
    int32_t Flags = 0;
    int32_t EncodingID = StandardEncodingID;
    std::string EncodingName;  // a name of /Encoding or its /BaseEncoding
    TPDFArray* Differences = nullptr;
    // The codes' text comes from the base encoding's names and these /Differences, not from the glyph keys.
    bool TextByEncoding = false;
    TPDFArray* SetAsideDifferences = nullptr;
    // A Type 0 font's /Encoding CMap (not Identity); for its descendant, the parent's.
    std::shared_ptr<const TDravikCodeToCIDMap> CIDMap;
    std::shared_ptr<const TDravikCodeToCIDMap> ParentCMap;
    // A Type 0 font's /Encoding is a stream that holds no CMap.
    bool UnreadableCMap = false;
    int32_t StandardIndex = 0;  // set when the standard-font rule applied
    // /Encoding names no base encoding the reader knows (absent, an unknown name, or a dictionary without
    // such a /BaseEncoding): an embedded program's own encoding is then the base.
    bool ImplicitBaseEncoding = true;
    // ZapfDingbats by its own encoding: its glyph names are not in the glyph list, its text is its own.
    bool DingbatsText = false;
    // The drawer is the file's own program (not a stand-in).
    bool OwnProgram = false;
    // A simple font: codes are one byte and go through glyph names or the program's character maps.
    bool Simple() const { return !Subtype.starts_with("CIDFont"); }
};

TPDFFontCollection::TPDFFontCollection() = default;
TPDFFontCollection::~TPDFFontCollection() = default;

TPDFGlyphMaskCache& TPDFFontCollection::GlyphMasks() {
    if (!GlyphMasks_) GlyphMasks_ = std::make_unique<TPDFGlyphMaskCache>();
    return *GlyphMasks_;
}

TPDFGlyphMaskCache& TPDFFontCollection::GlyphMasksFor(const TPDFFontCollectionData& Font, uint64_t& FontName) {
    if (SharedGlyphMasks && Font.SharedMaskFont != 0) {
        FontName = Font.SharedMaskFont;
        return *SharedGlyphMasks;
    }
    FontName = reinterpret_cast<uintptr_t>(Font.Drawer.get());
    return GlyphMasks();
}

void TPDFFontCollection::NameInSharedMasks(TPDFFontCollectionData& Record, TPDFIndRef* Ref) {
    // A Type 3 glyph is content run anew each time; a font without a drawer draws nothing.
    if (!SharedGlyphMasks || !Record.Drawer || Record.Type3()) return;
    if (Ref->GetObjNum() < 1 || Ref->GetGenNum() < 0) return;
    uint64_t fingerprint = 0;
    if (!FontFingerprint(Ref, OnResolveObject, fingerprint)) return;
    // The settings that change what a drawer draws go into the name too.
    fingerprint ^= (KeepSymbolicDifferences ? 0x5BD1E995ULL : 0) ^ (CreateGlyphDrawers ? 0 : 0xC2B2AE35ULL);
    Record.SharedMaskFont = SharedGlyphMasks->FontId(static_cast<uint32_t>(Ref->GetObjNum()),
                                                     static_cast<uint32_t>(Ref->GetGenNum()), fingerprint);
}

std::string TPDFFontCollection::DecodeStream(TPDFStream* Stream, TPDFObject* Ref) const {
    const auto* ref = PDFCast<TPDFIndRef>(Ref);
    if (!SharedFontStreams || !Stream || !ref || ref->GetObjNum() < 1 || ref->GetGenNum() < 0)
        return DecodeFontStream(Stream, Ref, OnDecryptStream, OnEncryptStream);
    return SharedFontStreams->Get(static_cast<uint32_t>(ref->GetObjNum()), static_cast<uint32_t>(ref->GetGenNum()),
                                  Stream->Data(), Stream->Dictionary()->SaveToString(),
                                  [&] { return DecodeFontStream(Stream, Ref, OnDecryptStream, OnEncryptStream); });
}

void TPDFFontCollection::Warn(std::string Text, uint32_t ObjectNumber) {
    if (Warnings_.size() < kMaxWarnings) Warnings_.push_back({std::move(Text), ObjectNumber});
}

// ---- selection ----

int32_t TPDFFontCollection::FindFontIndex(uint32_t ObjectNumber) const {
    const auto it = std::lower_bound(Index_.begin(), Index_.end(), std::pair<uint32_t, int32_t>{ObjectNumber, INT32_MIN});
    return it != Index_.end() && it->first == ObjectNumber ? it->second : -1;
}

void TPDFFontCollection::RebuildIndex() {
    std::vector<bool> indexed(Records_.size(), false);
    for (const auto& [number, index] : Index_) indexed[static_cast<size_t>(index)] = true;
    for (size_t i = 0; i < Records_.size(); ++i)
        if (!indexed[i] && Records_[i]->ObjectNumber != 0) Index_.push_back({Records_[i]->ObjectNumber, static_cast<int32_t>(i)});
    std::stable_sort(Index_.begin(), Index_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

void TPDFFontCollection::SelectFontByReference(TPDFIndRef* Ref) {
    if (!Ref) return;
    const uint32_t number = static_cast<uint32_t>(Ref->GetObjNum());
    if (const int32_t index = FindFontIndex(number); index >= 0) {
        CurrentFont_ = Records_[static_cast<size_t>(index)].get();
        return;
    }
    const size_t warnings = Warnings_.size();
    LoadFont(Ref, nullptr);
    Records_.back()->ObjectNumber = number;
    // A font read with a warning may have been read in part: its masks stay with this render.
    if (Warnings_.size() == warnings && warnings < kMaxWarnings) NameInSharedMasks(*Records_.back(), Ref);
    RebuildIndex();
    CurrentFont_ = Records_.back().get();
}

void TPDFFontCollection::SelectFontByNumber(uint32_t ObjectNumber) {
    if (const int32_t index = FindFontIndex(ObjectNumber); index >= 0) CurrentFont_ = Records_[static_cast<size_t>(index)].get();
}

void TPDFFontCollection::LoadAndSelectFont(TPDFDictionary* FontDict) {
    if (!FontDict) return;
    // A direct dictionary is read once per render, like a referenced one: a page that sets it at every
    // line must not parse its program again each time.
    if (const auto it = DirectFonts_.find(FontDict); it != DirectFonts_.end()) {
        CurrentFont_ = Records_[static_cast<size_t>(it->second)].get();
        return;
    }
    LoadFont(FontDict, nullptr);
    DirectFonts_[FontDict] = Count() - 1;
    CurrentFont_ = Records_.back().get();
}

void TPDFFontCollection::LoadFont(TPDFObject* FontObject, TPDFDictionary* ParentFont) {
    const size_t before = Records_.size();
    LoadFontAt(FontObject, ParentFont, 0);
    if (Records_.size() == before) {
        // A Type 0 font without a usable descendant: a record of its own, which draws nothing, so that no
        // other font's record stands in for it.
        auto record = std::make_unique<TPDFFontCollectionData>();
        record->GlyphNames = GetEncodingGlyphNames(StandardEncodingID);
        record->BaseFontName = "Arial";
        record->IsComposite = true;
        record->CIDWidths = std::make_unique<TPDFCIDWidths>();
        if (auto* dict = PDFCast<TPDFDictionary>(ResolveObject(FontObject)))
            if (auto* enc = PDFCast<TPDFName>(ResolveObject(dict->GetValue("Encoding")))) record->EncodingName = enc->Value();
        if (auto* ref = PDFCast<TPDFIndRef>(FontObject)) record->ObjectNumber = static_cast<uint32_t>(ref->GetObjNum());
        Records_.push_back(std::move(record));
    }
}

// ---- loading ----

void TPDFFontCollection::LoadFontAt(TPDFObject* FontObject, TPDFDictionary* ParentFont, int32_t Depth,
                                    std::shared_ptr<const TDravikCodeToCIDMap> ParentCMap) {
    TLoad L;
    L.FontObject = FontObject;
    L.Parent = ParentFont;
    L.Depth = Depth;
    L.ParentCMap = std::move(ParentCMap);
    if (auto* ref = PDFCast<TPDFIndRef>(FontObject)) L.ObjectNumber = static_cast<uint32_t>(ref->GetObjNum());
    L.R = std::make_unique<TPDFFontCollectionData>();
    TPDFFontCollectionData& R = *L.R;
    R.GlyphNames = GetEncodingGlyphNames(StandardEncodingID);
    R.BaseFontName = "Arial";
    L.Dict = PDFCast<TPDFDictionary>(ResolveObject(FontObject));
    if (!L.Dict) {
        Warn("The font is not a dictionary; its text is not drawn", L.ObjectNumber);
        R.ObjectNumber = L.ObjectNumber;
        Records_.push_back(std::move(L.R));
        return;
    }
    TPDFDictionary& D = *L.Dict;

    // Descriptor and missing width.
    L.Descriptor = PDFCast<TPDFDictionary>(ResolveObject(D.GetValue("FontDescriptor")));
    // A code outside the Widths the file gives is as wide as MissingWidth, 0 unless said otherwise, as readers
    // take it; without Widths at all the width comes from the program or the font standing in (below).
    const bool widthsGiven = PDFCast<TPDFArray>(ResolveObject(D.GetValue("Widths"))) != nullptr;
    double missing = widthsGiven ? 0 : 750;
    if (L.Descriptor)
        if (auto* n = PDFCast<TPDFNumeric>(ResolveObject(L.Descriptor->GetValue("MissingWidth")))) missing = n->GetValue();
    R.Widths.fill(missing);
    if (auto* base = PDFCast<TPDFName>(ResolveObject(D.GetValue("BaseFont")))) R.BaseFontName = base->Value();
    if (auto* subtype = PDFCast<TPDFName>(ResolveObject(D.GetValue("Subtype")))) L.Subtype = subtype->Value();

    // Encoding.
    TPDFObject* encodingRef = D.GetValue("Encoding");
    TPDFObject* encoding = ResolveObject(encodingRef);
    auto selectBase = [&L](const std::string& Name) {
        L.EncodingName = Name;
        if (const int32_t id = EncodingIDOf(Name); id >= 0) {
            L.EncodingID = id;
            L.ImplicitBaseEncoding = false;
        }
    };
    if (auto* name = PDFCast<TPDFName>(encoding)) {
        selectBase(name->Value());
        if (L.Subtype == "Type0") L.CIDMap = PredefinedCMap(name->Value());
    } else if (auto* dict = PDFCast<TPDFDictionary>(encoding)) {
        if (auto* base = PDFCast<TPDFName>(ResolveObject(dict->GetValue("BaseEncoding")))) selectBase(base->Value());
        L.Differences = PDFCast<TPDFArray>(ResolveObject(dict->GetValue("Differences")));
    } else if (PDFCast<TPDFStream>(encoding) && L.Subtype == "Type0") {
        L.CIDMap = LoadEncodingCMap(encodingRef, 0);
        if (!L.CIDMap) {
            L.UnreadableCMap = true;
            Warn("The Type 0 font's embedded CMap could not be read; its text is not drawn", L.ObjectNumber);
        } else {
            const TDravikCodeToCIDMap& map = *L.CIDMap;
            if (map.DroppedCodespaces > 0) {
                // The first bytes whose codes may read otherwise, as runs ("<10>, <20>-<2F>"), the first few.
                static constexpr char kHex[] = "0123456789ABCDEF";
                auto hex = [](uint32_t b) { return std::string{'<', kHex[b >> 4], kHex[b & 15], '>'}; };
                std::string bytes;
                int32_t runs = 0;
                for (uint32_t b = 0; b < 256; ++b) {
                    if (!map.DroppedFirstBytes[b] || (b > 0 && map.DroppedFirstBytes[b - 1])) continue;
                    uint32_t last = b;
                    while (last < 255 && map.DroppedFirstBytes[last + 1]) ++last;
                    if (++runs > 8) {
                        bytes += ", ...";
                        break;
                    }
                    bytes += (runs > 1 ? ", " : "") + hex(b) + (last > b ? "-" + hex(last) : "");
                }
                Warn("The Type 0 font's embedded CMap declares more than " +
                         ByteIntToStr(CMapLimits.MaxCodespaceRangesPerFirstByte) +
                         " codespace ranges for one first byte; the other " + ByteIntToStr(map.DroppedCodespaces) +
                         (map.DroppedFirstBytes.count() > 1 ? ", of first bytes " : ", of first byte ") + bytes +
                         ", are ignored",
                     L.ObjectNumber);
            }
            if (map.DroppedEntries > 0)
                Warn("The Type 0 font's embedded CMap holds more than " + ByteIntToStr(CMapLimits.MaxEntries) +
                         " mappings; the other " + ByteIntToStr(map.DroppedEntries) + " are ignored",
                     L.ObjectNumber);
        }
    }
    R.GlyphNames = GetEncodingGlyphNames(L.EncodingID);

    ReadFontBBox(D.GetValue("FontBBox"), R.FontBBox);

    // By kind.
    const std::string& subtype = L.Subtype;
    if (subtype == "Type1" || subtype == "MMType1" || subtype == "CIDFontType0") {
        if (L.Descriptor) {
            LoadSimpleType1(L);
        } else {
            // One of the 14 standard fonts, drawn with an installed font.
            L.StandardIndex = StandardFontIndex(R.BaseFontName);
            if (L.StandardIndex >= 1) {
                R.Ascent = StandardFontAscent(L.StandardIndex);
                R.Descent = StandardFontDescent(L.StandardIndex);
            }
            if (L.StandardIndex == 13) {
                L.EncodingID = SymbolEncodingID;
                R.GlyphNames = GetEncodingUnicodeLabels(SymbolEncodingID);
            }
            if (CreateGlyphDrawers && L.StandardIndex >= 1) {
                auto drawer = std::make_unique<TPDFTrueTypeRasterizer2>();
                if (L.StandardIndex == 14 && DingbatsFaceInstalled()) {
                    // The installed URW face of ZapfDingbats: its own outlines, and its own encoding gives
                    // the glyph of each code.
                    R.BaseFontName = StandardFontSubstitute(14);
                    SelectInstalledFont(drawer->GetFont(), R.BaseFontName, 0);
                    drawer->LoadSystemFont();
                    R.Drawer = InstalledDrawer(std::move(drawer));
                    if (auto* face = dynamic_cast<TPDFType1Rasterizer*>(R.Drawer.get())) {
                        TGlyphNames names;
                        if (face->Decoder.GetCFFEncoding(names)) R.GlyphNames = names;
                    }
                } else if (L.StandardIndex == 14) {
                    R.BaseFontName = "VessaDingbats";
                    drawer->LoadFromString(GetFallbackTrueTypeFont());
                    // Without Differences the codes are those of the font's own encoding, which the
                    // fallback font's symbol character map holds.
                    if (!L.Differences) {
                        for (size_t c = 0; c < 256; ++c) R.GlyphNames[c] = "CID:" + ByteIntToStr(int64_t(c));
                        drawer->SetSymbolicFlag(4);
                    }
                    R.Drawer = std::move(drawer);
                } else {
                    R.BaseFontName = StandardFontSubstitute(L.StandardIndex);
                    SelectInstalledFont(drawer->GetFont(), R.BaseFontName, 0);
                    drawer->LoadSystemFont();
                    R.Drawer = InstalledDrawer(std::move(drawer));
                    R.Substituted = true;
                }
            }
        }
    } else if (subtype == "TrueType" || subtype == "CIDFontType2") {
        if (L.Descriptor) LoadTrueType(L);
    } else if (subtype == "Type3") {
        if (CreateGlyphDrawers) {
            auto drawer = std::make_unique<TPDFType3Rasterizer>();
            drawer->OnResolveObject = OnResolveObject;
            drawer->OnDecryptStream = OnDecryptStream;
            drawer->OnEncryptStream = OnEncryptStream;
            drawer->Load(&D);
            const TPDFMatrix& m = drawer->FontMatrix;
            if (m.a * m.d - m.b * m.c == 0 || !std::isfinite(m.a * m.d - m.b * m.c))
                Warn("The Type 3 font's FontMatrix is singular; its glyphs are not drawn", L.ObjectNumber);
            R.Drawer = std::move(drawer);
        }
    } else if (subtype == "Type0") {
        auto* descendants = PDFCast<TPDFArray>(ResolveObject(D.GetValue("DescendantFonts")));
        TPDFObject* descendant = descendants && descendants->Count() == 1 ? descendants->GetItem(0) : nullptr;
        auto* descendantDict = PDFCast<TPDFDictionary>(ResolveObject(descendant));
        auto* descendantType = descendantDict ? PDFCast<TPDFName>(ResolveObject(descendantDict->GetValue("Subtype"))) : nullptr;
        // A descendant must be a CID font: one that is a Type 0 font again (itself, or a chain) is refused
        // instead of loaded in turn.
        const bool usable = descendantDict && descendantDict != &D && Depth == 0 && !ParentFont && descendantType &&
                            (descendantType->Value() == "CIDFontType0" || descendantType->Value() == "CIDFontType2");
        if (!usable) {
            Warn("The Type 0 font has no usable descendant font; its text is not drawn", L.ObjectNumber);
            return;  // LoadFont gives it a record of its own
        }
        const size_t before = Records_.size();
        LoadFontAt(descendant, &D, Depth + 1, L.CIDMap);
        if (Records_.size() == before) return;
        TPDFFontCollectionData& child = *Records_.back();
        child.IsComposite = true;
        child.EncodingName = L.EncodingName;
        child.Vertical = L.EncodingName == "Identity-V" || (L.CIDMap && L.CIDMap->WritingMode == 1);
        // Without its CMap no code has a known glyph: the text advances by pairs of bytes but shows nothing,
        // as other readers leave it.
        if (L.UnreadableCMap) child.Drawer.reset();
        UnicodeTables(L, child);
        return;
    }

    if (subtype == "CIDFontType0" || subtype == "CIDFontType2") {
        if (auto* info = PDFCast<TPDFDictionary>(ResolveObject(D.GetValue("CIDSystemInfo")))) {
            auto* registry = PDFCast<TPDFString>(ResolveObject(info->GetValue("Registry")));
            auto* ordering = PDFCast<TPDFString>(ResolveObject(info->GetValue("Ordering")));
            auto* supplement = PDFCast<TPDFNumeric>(ResolveObject(info->GetValue("Supplement")));
            R.CIDSystemOrdering = (registry ? registry->GetValue() : "") + "-" + (ordering ? ordering->GetValue() : "") +
                                  "-" + ByteIntToStr(supplement ? supplement->GetInteger() : 0);
        }
    }
    if (CreateGlyphDrawers && !R.Drawer && (subtype == "CIDFontType0" || subtype == "CIDFontType2")) ParentEncodingRule(L);
    if (CreateGlyphDrawers && !R.Drawer && !subtype.empty() && subtype != "Type3") SubstituteInstalled(L);

    // Glyph names, standard widths, WinAnsi text.
    if (L.Differences) ApplyDifferences(R.GlyphNames, L.Differences);
    // An embedded simple font without Widths advances by its program's glyphs.
    if (!widthsGiven && R.Drawer && !R.Substituted && L.StandardIndex < 1 && subtype != "Type3" &&
        !subtype.starts_with("CIDFont") && subtype != "Type0")
        for (size_t c = 0; c < 256; ++c)
            if (const double w = R.Drawer->GetGlyphAdvance(R.GlyphNames[c]); w > 0) R.Widths[c] = w;
    if (L.StandardIndex >= 1 && L.StandardIndex <= 12) GetStandardFontWidths(L.StandardIndex, R.GlyphNames, R.Widths);
    // The Symbol glyph keys are Unicode labels, which the width table does not know: its widths go by the
    // Symbol names of the same codes. ZapfDingbats has widths of its own codes.
    if (L.StandardIndex == 13) {
        TGlyphNames names = GetEncodingGlyphNames(SymbolEncodingID);
        if (L.Differences) ApplyDifferences(names, L.Differences);
        GetStandardFontWidths(13, names, R.Widths);
    }
    if (L.StandardIndex == 14 && !L.Differences)
        for (size_t c = 0; c < 256; ++c)
            if (const int32_t w = ZapfDingbatsWidth(static_cast<int32_t>(c)); w > 0) R.Widths[c] = w;
    L.DingbatsText = L.StandardIndex == 14 && !L.Differences;
    if (L.DingbatsText) {
        for (size_t c = 0; c < 256; ++c) R.WinAnsiText[c] = std::string(1, static_cast<char>(c));
    } else {
        R.WinAnsiText = GlyphNamesToWinAnsi(R.GlyphNames);
    }

    // Widths.
    auto dw = [&]() {
        auto* n = PDFCast<TPDFNumeric>(ResolveObject(D.GetValue("DW")));
        return n ? static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(std::clamp(n->GetValue(), -2e9, 2e9)), INT32_MIN, INT32_MAX))
                 : 1000;
    };
    if (subtype == "CIDFontType0" || subtype == "CIDFontType2") {
        R.CIDWidths = std::make_unique<TPDFCIDWidths>();
        if (subtype == "CIDFontType0" && R.BaseFontName.starts_with(kHeisei)) {
            R.CIDWidths->Default = dw();
            HeiseiWidths(*R.CIDWidths, L.ParentCMap != nullptr);
        } else {
            R.CIDWidths->Read(PDFCast<TPDFArray>(ResolveObject(D.GetValue("W"))), dw(), OnResolveObject);
        }
        R.VerticalMetrics.Read(PDFCast<TPDFArray>(ResolveObject(D.GetValue("W2"))),
                               PDFCast<TPDFArray>(ResolveObject(D.GetValue("DW2"))), OnResolveObject);
        // Readers take the map for the file's own program under either kind of CID font.
        if (subtype == "CIDFontType2" || L.OwnProgram) {
            TPDFObject* mapRef = D.GetValue("CIDToGIDMap");
            if (auto* map = PDFCast<TPDFStream>(ResolveObject(mapRef))) R.CodeMap = DecodeStream(map, mapRef);
        }
    } else {
        auto* first = PDFCast<TPDFNumeric>(ResolveObject(D.GetValue("FirstChar")));
        auto* last = PDFCast<TPDFNumeric>(ResolveObject(D.GetValue("LastChar")));
        if (first && last) {
            const int64_t f = RoundHalfEven(std::clamp(first->GetValue(), -1e9, 1e9));
            const int64_t l = std::min<int64_t>(RoundHalfEven(std::clamp(last->GetValue(), -1e9, 1e9)), 255);
            R.FirstChar = static_cast<int32_t>(f);
            R.LastChar = static_cast<int32_t>(l);
            if (auto* widths = PDFCast<TPDFArray>(ResolveObject(D.GetValue("Widths")))) {
                for (int32_t i = 0; i < widths->Count() && f + i <= l; ++i) {
                    const int64_t code = f + i;
                    if (code < 0) continue;
                    auto* n = PDFCast<TPDFNumeric>(ResolveObject(widths->GetItem(i)));
                    R.Widths[static_cast<size_t>(code)] = n ? n->GetValue() : 0;
                }
            }
        }
    }

    R.ObjectNumber = L.ObjectNumber;
    R.CIDMap = L.ParentCMap;
    UnicodeTables(L, R);
    if (R.Substituted && R.Drawer && !subtype.starts_with("CIDFont")) FitSubstitute(R);
    // The dingbats' text: the characters of ZapfDingbats' own encoding.
    if (L.StandardIndex == 14 && R.ToUnicodeMap.empty() && !L.Differences)
        for (size_t c = 32; c < 256; ++c)
            if (const char16_t u = DingbatsCharacter(static_cast<uint32_t>(c)); u != 0) R.UnicodeText[c] = std::u16string(1, u);
    Records_.push_back(std::move(L.R));
}

// An array of exactly four numbers (llx lly urx ury) becomes Box as left, top, right, bottom, rounded;
// anything else leaves Box as it was.
void TPDFFontCollection::ReadFontBBox(TPDFObject* Value, int32_t (&Box)[4]) const {
    auto* box = PDFCast<TPDFArray>(ResolveObject(Value));
    if (!box || box->Count() != 4) return;
    double v[4];
    for (int32_t i = 0; i < 4; ++i) {
        auto* n = PDFCast<TPDFNumeric>(ResolveObject(box->GetItem(i)));
        if (!n) return;
        v[i] = n->GetValue();
    }
    auto toInt = [](double x) { return int32_t(std::clamp<int64_t>(RoundHalfEven(std::clamp(x, -1e9, 1e9)), INT32_MIN, INT32_MAX)); };
    Box[0] = toInt(v[0]);
    Box[1] = toInt(v[3]);
    Box[2] = toInt(v[2]);
    Box[3] = toInt(v[1]);
}

// A stand-in for a simple font: codes whose glyph name it does not know (a subset's own codes, a program
// that could not be read) take the glyph of their text; glyphs wider than the widths the file gives are
// narrowed to them.
void TPDFFontCollection::FitSubstitute(TPDFFontCollectionData& R) {
    R.GlyphWidthScale.fill(1.0f);
    for (size_t c = 0; c < 256; ++c) {
        const std::string& name = R.GlyphNames[c];
        double a = name == ".notdef" ? 0 : R.Drawer->GetGlyphAdvance(name);
        const std::u16string& text = R.UnicodeText[c];
        if (a <= 0 && text.size() == 1 && text[0] > 32 && !name.starts_with("U+")) {
            const std::string key = UnicodeLabel(text[0]);
            if (const double w = R.Drawer->GetGlyphAdvance(key); w > 0) {
                R.GlyphNames[c] = key;
                a = w;
            }
        }
        const double scale = a > 0 ? R.Widths[c] / a : 1;
        // Only narrowed, so that a wider stand-in does not run over its neighbours; a glyph far off (a
        // width of 0, a wrong glyph) keeps its own shape.
        if (scale >= 0.25 && scale < 0.99) R.GlyphWidthScale[c] = static_cast<float>(scale);
    }
}

void TPDFFontCollection::LoadSimpleType1(TLoad& L) {
    TPDFFontCollectionData& R = *L.R;
    TPDFDictionary& F = *L.Descriptor;
    R.Ascent = Metric(PDFCast<TPDFNumeric>(ResolveObject(F.GetValue("Ascent"))));
    R.Descent = Metric(PDFCast<TPDFNumeric>(ResolveObject(F.GetValue("Descent"))));
    ReadFontBBox(F.GetValue("FontBBox"), R.FontBBox);
    if (auto* flags = PDFCast<TPDFNumeric>(ResolveObject(F.GetValue("Flags"))))
        L.Flags = static_cast<int32_t>(std::clamp<int64_t>(flags->GetInteger(), INT32_MIN, INT32_MAX));
    LoadEmbeddedProgram(L);
    if (!R.Drawer && CreateGlyphDrawers) {
        if (R.BaseFontName.starts_with(kHeisei)) {
            auto drawer = std::make_unique<TPDFSimpleTrueTypeRasterizer>();
            NameCJKFont(drawer->GetFont(), SHIFTJIS_CHARSET, "MS UI Gothic", "MS Mincho", R.BaseFontName);
            // Through a CMap the codes become Japan1 CIDs, which the installed font knows by their characters.
            if (L.ParentCMap) R.CIDUnicode = CollectionUnicode("Adobe-Japan1");
            R.Drawer = std::move(drawer);
        }
    }
    if (!R.Drawer && CreateGlyphDrawers) ParentEncodingRule(L);
}

void TPDFFontCollection::LoadTrueType(TLoad& L) {
    TPDFFontCollectionData& R = *L.R;
    TPDFDictionary& F = *L.Descriptor;
    R.Ascent = Metric(PDFCast<TPDFNumeric>(ResolveObject(F.GetValue("Ascent"))));
    R.Descent = Metric(PDFCast<TPDFNumeric>(ResolveObject(F.GetValue("Descent"))));
    const double cap = Metric(PDFCast<TPDFNumeric>(ResolveObject(F.GetValue("CapHeight"))));
    if (R.Ascent < R.Descent) {
        R.Ascent = cap - R.Ascent;
        R.Descent = -R.Descent;
    }
    if (auto* flags = PDFCast<TPDFNumeric>(ResolveObject(F.GetValue("Flags"))))
        L.Flags = static_cast<int32_t>(std::clamp<int64_t>(flags->GetInteger(), INT32_MIN, INT32_MAX));
    // No program: a Chinese or Japanese encoding draws with an installed font of that script.
    if (!LoadEmbeddedProgram(L) && CreateGlyphDrawers) ParentEncodingRule(L);
}

// ---- embedded programs ----

bool TPDFFontCollection::LoadEmbeddedProgram(TLoad& L) {
    // Readers take the first key that holds a program, whatever the font's kind, and read the program by
    // its own bytes; only bytes that tell nothing are read as the key says.
    struct TKey {
        const char* Name;
        TFontProgramKind ByKey;
    };
    static constexpr TKey kKeys[] = {{"FontFile", TFontProgramKind::Type1},
                                     {"FontFile2", TFontProgramKind::TrueType},
                                     {"FontFile3", TFontProgramKind::BareCFF}};
    for (const TKey& key : kKeys) {
        TPDFObject* ref = L.Descriptor->GetValue(key.Name);
        auto* file = PDFCast<TPDFStream>(ResolveObject(ref));
        if (!file) continue;
        std::string data = DecodeStream(file, ref);
        if (data.empty()) continue;
        TFontProgramKind kind = SniffFontProgram(data);
        if (kind == TFontProgramKind::Unknown) kind = key.ByKey;
        const bool cff = kind == TFontProgramKind::OpenTypeCFF || kind == TFontProgramKind::BareCFF;
        // Without drawers a CFF program is still read: its own encoding names the codes.
        if (!CreateGlyphDrawers && !cff) return true;
        // A collection is read as its first font.
        if (data.starts_with("ttcf"))
            if (std::string first = FirstFontOfCollection(data); !first.empty()) data = std::move(first);
        switch (kind) {
            case TFontProgramKind::Type1:
                // Only a /FontFile stream's lengths split a program into its parts.
                LoadType1Program(L, data, key.ByKey == TFontProgramKind::Type1 ? file : nullptr);
                break;
            case TFontProgramKind::TrueType: LoadTrueTypeProgram(L, std::move(data)); break;
            case TFontProgramKind::SfntType1:
                Warn("The embedded program of " + L.R->BaseFontName +
                         " is a Type 1 font in an sfnt wrapper, which is not read; an installed font is used",
                     L.ObjectNumber);
                break;
            default: LoadCFFProgram(L, data, kind); break;
        }
        L.OwnProgram = L.R->Drawer != nullptr;
        return true;
    }
    return false;
}

void TPDFFontCollection::LoadType1Program(TLoad& L, std::string_view Data, TPDFStream* LengthsFrom) {
    TPDFFontCollectionData& R = *L.R;
    auto drawer = std::make_unique<TPDFType1Rasterizer>(ProgramLimits);
    TPDFType1Decoder& d = drawer->Decoder;
    d.OnResolveObject = OnResolveObject;
    d.OnDecryptStream = OnDecryptStream;
    d.OnEncryptStream = OnEncryptStream;
    auto length = [&](const char* Key) -> int64_t {
        auto* n = LengthsFrom ? PDFCast<TPDFNumeric>(ResolveObject(LengthsFrom->Dictionary()->GetValue(Key))) : nullptr;
        return n ? n->GetInteger() : 0;
    };
    // The lengths of a program under another key tell nothing of its parts: they are found from its text.
    const bool split = d.LoadFromFontFileData(Data, length("Length1"), length("Length2"), length("Length3")) ||
                       !LengthsFrom;
    const bool read = d.ReadPrivatePart();
    if (d.GlyphCount() == 0) {
        // Nothing to draw with: an installed font stands in, so that the text does not vanish.
        Warn("The embedded Type 1 program of " + R.BaseFontName + " could not be read; an installed font is used",
             L.ObjectNumber);
        return;
    }
    if (!split || !read)
        Warn("The embedded Type 1 program of " + R.BaseFontName + " could not be read whole", L.ObjectNumber);
    // Without a base encoding of the file's own the codes go by the program's encoding, and any
    // /Differences apply to that.
    if (L.ImplicitBaseEncoding && L.Simple()) drawer->GetBuiltInEncoding(R.GlyphNames);
    R.Drawer = std::move(drawer);
}

void TPDFFontCollection::LoadCFFProgram(TLoad& L, std::string_view Data, TFontProgramKind Kind) {
    TPDFFontCollectionData& R = *L.R;
    const std::string what = Kind == TFontProgramKind::OpenTypeCFF ? "OpenType" : "CFF";
    auto drawer = std::make_unique<TPDFType1Rasterizer>(ProgramLimits);
    TPDFType1Decoder& d = drawer->Decoder;
    d.OnResolveObject = OnResolveObject;
    d.OnDecryptStream = OnDecryptStream;
    d.OnEncryptStream = OnEncryptStream;
    const bool loaded = d.LoadCFF(Data);
    if (d.GlyphCount() == 0 && CreateGlyphDrawers) {
        Warn("The embedded " + what + " program of " + R.BaseFontName + " could not be read; an installed font is used",
             L.ObjectNumber);
        return;
    }
    if (!loaded || d.GlyphCount() == 0)
        Warn("The embedded " + what + " program of " + R.BaseFontName + " could not be read", L.ObjectNumber);
    // Without a base encoding of the file's own the codes go by the program's encoding; its character
    // maps are not consulted.
    if (L.ImplicitBaseEncoding && L.Simple()) d.GetCFFEncoding(R.GlyphNames);
    R.Drawer = std::move(drawer);
}

void TPDFFontCollection::LoadTrueTypeProgram(TLoad& L, std::string Data) {
    TPDFFontCollectionData& R = *L.R;
    auto drawer = std::make_unique<TPDFTrueTypeRasterizer2>();
    drawer->LoadFromBytes(std::move(Data));
    const TPDFTrueTypeParser& program = drawer->Parser();
    // Nothing to draw with: an installed font stands in, so that the text does not vanish.
    if (!program.IsLoaded() || program.GetGlyphCount() <= 0 || program.FindTable("glyf") < 0) {
        Warn("The embedded TrueType program of " + R.BaseFontName + " could not be read; an installed font is used",
             L.ObjectNumber);
        return;
    }
    if (program.GetHeadFields().UnitsPerEm == 0) {
        Warn("The embedded TrueType program of " + R.BaseFontName + " gives no units per em; an installed font is used",
             L.ObjectNumber);
        return;
    }
    // Codes go through the program's character maps directly for a symbolic font, by their glyph names
    // for a nonsymbolic one, whatever kind the font dictionary names. Two kinds of program cross over, as
    // other readers take them: a symbolic font over WinAnsiEncoding with a Unicode map and no symbol map
    // shows its codes by the base encoding's names; a nonsymbolic one whose only map is a symbol map shows
    // them by code.
    bool symbolic = (L.Flags & 4) != 0, byBaseNames = false;
    if (L.Simple()) {
        const bool symbolMap = program.FindEncoding(3, 0) >= 0, unicodeMap = drawer->UnicodeEncoding() >= 0;
        if (symbolic && L.EncodingID == WinAnsiEncodingID && !L.ImplicitBaseEncoding && !symbolMap && unicodeMap)
            symbolic = false, byBaseNames = true;
        else if (!symbolic && symbolMap && !unicodeMap && program.FindEncoding(1, 0) < 0)
            symbolic = true;
    }
    drawer->SetSymbolicFlag(symbolic ? 4 : 0);
    if (L.Simple()) SimpleTrueTypeKeys(L, *drawer, symbolic, byBaseNames);
    R.Drawer = std::move(drawer);
}

// The glyph keys of a simple font's codes over a TrueType program: a symbolic font's codes go through the
// character maps ("CID:" keys), a nonsymbolic one's by their names, or by the base encoding's names when
// ByBaseNames; /Differences of the first and the last give only the codes' text. As readers show them, the
// codes of a nonsymbolic font whose /Encoding names no base encoding show, where /Differences name none, the
// character of their own value when the Unicode map has it; and a code that finds no glyph takes the glyph
// its /Differences name has in the post table, else (nonsymbolic) the glyph its own value has in the
// Unicode map.
void TPDFFontCollection::SimpleTrueTypeKeys(TLoad& L, const TPDFTrueTypeRasterizer2& Drawer, bool Symbolic,
                                            bool ByBaseNames) {
    TPDFFontCollectionData& R = *L.R;
    const TPDFTrueTypeParser& program = Drawer.Parser();
    TGlyphNames renamed = R.GlyphNames, differenced;
    if (L.Differences) {
        ApplyDifferences(renamed, L.Differences);
        ApplyDifferences(differenced, L.Differences);
    }
    TGlyphNames keys = ByBaseNames ? R.GlyphNames : renamed;
    if (Symbolic)
        for (size_t c = 0; c < 256; ++c) keys[c] = "CID:" + ByteIntToStr(int64_t(c));
    const bool unicodeMap = Drawer.UnicodeEncoding() >= 0;
    const bool byValue = !Symbolic && !ByBaseNames && unicodeMap && L.EncodingName.empty();
    // A base name counts as found only through the Unicode map.
    auto inUnicodeMap = [&](char16_t U) { return U != 0 && Drawer.FindGlyph(UnicodeLabel(U)) != 0; };
    for (size_t c = 0; c < 256; ++c) {
        const char16_t value = static_cast<char16_t>(c);
        if (byValue && differenced[c].empty() && inUnicodeMap(value)) {
            keys[c] = UnicodeLabel(value);
            continue;
        }
        if (ByBaseNames ? inUnicodeMap(GlyphNameToUnicode(keys[c])) : Drawer.FindGlyph(keys[c]) != 0) continue;
        if ((Symbolic || ByBaseNames) && !differenced[c].empty() && program.FindGlyphByName(differenced[c]) >= 0)
            keys[c] = "PS:" + differenced[c];
        else if (!Symbolic && unicodeMap && inUnicodeMap(value))
            keys[c] = UnicodeLabel(value);
    }
    // The text stays that of the names: the encoding's and the /Differences'.
    L.TextByEncoding = byValue || ((Symbolic || ByBaseNames) && L.Differences);
    L.SetAsideDifferences = L.Differences;
    if (!(Symbolic || ByBaseNames) || !KeepSymbolicDifferences) L.Differences = nullptr;
    R.GlyphNames = keys;
}

// A CID font without a program of its own whose CIDs belong to a Chinese, Japanese or Korean collection
// (by its CIDSystemInfo, else by its Type 0 font's CMap) draws each CID as its character in an installed
// font of that script.
void TPDFFontCollection::ParentEncodingRule(TLoad& L) {
    TPDFFontCollectionData& R = *L.R;
    if (R.Drawer) return;
    std::string collection;
    if (auto* info = PDFCast<TPDFDictionary>(ResolveObject(L.Dict->GetValue("CIDSystemInfo")))) {
        auto* registry = PDFCast<TPDFString>(ResolveObject(info->GetValue("Registry")));
        auto* ordering = PDFCast<TPDFString>(ResolveObject(info->GetValue("Ordering")));
        if (registry && ordering) collection = registry->GetValue() + "-" + ordering->GetValue();
    }
    auto characters = CollectionUnicode(collection);
    if (!characters && L.ParentCMap) {
        collection = L.ParentCMap->Collection;
        characters = CollectionUnicode(collection);
    }
    if (!characters) return;
    struct TScript {
        const char* Collection;
        int32_t Charset;
        const char* First;
        const char* Second;
    };
    static constexpr TScript kScripts[] = {{"Adobe-Japan1", SHIFTJIS_CHARSET, "MS UI Gothic", "MS Mincho"},
                                           {"Adobe-GB1", GB2312_CHARSET, "MS Mincho", "MS UI Gothic"},
                                           {"Adobe-CNS1", CHINESEBIG5_CHARSET, "MingLiU", "PMingLiU"},
                                           {"Adobe-Korea1", HANGEUL_CHARSET, "Gulim", "Batang"}};
    for (const TScript& script : kScripts) {
        if (collection != script.Collection) continue;
        auto drawer = std::make_unique<TPDFSimpleTrueTypeRasterizer>();
        NameCJKFont(drawer->GetFont(), script.Charset, script.First, script.Second, R.BaseFontName);
        R.CodeMap.clear();
        R.CIDUnicode = std::move(characters);
        R.Drawer = std::move(drawer);
        return;
    }
}

std::shared_ptr<const TDravikCodeToCIDMap> TPDFFontCollection::LoadEncodingCMap(TPDFObject* Value, int32_t Depth) const {
    TPDFObject* object = ResolveObject(Value);
    if (auto* name = PDFCast<TPDFName>(object)) return PredefinedCMap(name->Value());
    auto* stream = PDFCast<TPDFStream>(object);
    if (!stream || Depth > CMapLimits.MaxUseCMapDepth) return nullptr;
    // A CMap based on another one (a predefined name or a further stream) has that one's mappings first.
    std::shared_ptr<const TDravikCodeToCIDMap> base;
    if (TPDFObject* use = stream->Dictionary()->GetValue("UseCMap")) base = LoadEncodingCMap(use, Depth + 1);
    return ParseEncodingCMap(DecodeStream(stream, Value), std::move(base), CMapLimits);
}

std::unique_ptr<TPDFFontRasterizer> TPDFFontCollection::InstalledDrawer(std::unique_ptr<TPDFTrueTypeRasterizer2> Drawer) const {
    if (!Drawer->IsCFF()) return Drawer;
    // An OpenType font with CFF outlines: its program draws, its metrics give the advances.
    auto cff = std::make_unique<TPDFType1Rasterizer>(ProgramLimits);
    cff->Decoder.LoadCFF(Drawer->ProgramBytes());
    cff->Advances = GlyphAdvances(Drawer->Parser());
    // Its characters by its Unicode character map: glyph names tell only the Latin ones for certain.
    const TPDFTrueTypeParser& parser = Drawer->Parser();
    for (const auto& [platform, encoding] : {std::pair<uint16_t, uint16_t>{3, 10}, {3, 1}, {0, 4}, {0, 3}}) {
        const int32_t index = parser.FindEncoding(platform, encoding);
        if (index < 0) continue;
        const TPDFTTEncodingRecord& record = parser.GetEncodings()[static_cast<size_t>(index)];
        for (size_t i = 0; i < record.Codes.size() && i < record.GlyphIndexes.size(); ++i)
            cff->UnicodeGlyphs.emplace_back(record.Codes[i], record.GlyphIndexes[i]);
        if (!cff->UnicodeGlyphs.empty()) break;
    }
    // The first glyph of a character stays when the map names it twice.
    std::stable_sort(cff->UnicodeGlyphs.begin(), cff->UnicodeGlyphs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    cff->UnicodeGlyphs.erase(std::unique(cff->UnicodeGlyphs.begin(), cff->UnicodeGlyphs.end(),
                                         [](const auto& a, const auto& b) { return a.first == b.first; }),
                             cff->UnicodeGlyphs.end());
    return cff;
}

void TPDFFontCollection::SubstituteInstalled(TLoad& L) {
    TPDFFontCollectionData& R = *L.R;
    auto drawer = std::make_unique<TPDFTrueTypeRasterizer2>();
    SelectInstalledFont(drawer->GetFont(), R.BaseFontName, L.Flags);
    drawer->LoadSystemFont();
    R.Substituted = true;
    if (L.Differences) {
        ApplyDifferences(R.GlyphNames, L.Differences);
        L.Differences = nullptr;
    }
    if (drawer->IsCFF()) {
        R.Drawer = InstalledDrawer(std::move(drawer));
        // Widths the file does not give are the installed font's.
        for (size_t c = 0; c < 256; ++c)
            if (const double w = R.Drawer->GetGlyphAdvance(R.GlyphNames[c]); w > 0) R.Widths[c] = w;
        return;
    }
    drawer->GetWidths(R.GlyphNames, R.Widths);
    R.Drawer = std::move(drawer);
}

void TPDFFontCollection::UnicodeTables(TLoad& L, TPDFFontCollectionData& R) {
    TPDFObject* ref = L.Dict->GetValue("ToUnicode");
    std::string text;
    if (auto* stream = PDFCast<TPDFStream>(ResolveObject(ref))) text = DecodeStream(stream, ref);
    if (!text.empty()) {
        ParseToUnicodeCMap(text, R.ToUnicodeMap, CMapLimits);
        if (R.ToUnicodeMap.DroppedEntries > 0)
            Warn("The ToUnicode CMap of " + R.BaseFontName + " holds more than " + ByteIntToStr(CMapLimits.MaxEntries) +
                     " entries; the other " + ByteIntToStr(R.ToUnicodeMap.DroppedEntries) + " are ignored",
                 L.ObjectNumber);
        R.CodeText = GlyphNamesToWinAnsi(R.GlyphNames);
        R.UnicodeText = UnicodeOfNames(R.GlyphNames);
        // The one-byte codes' text by the map, a later entry winning.
        const auto entries = R.ToUnicodeMap.LatestOfEachByte();
        for (size_t c = 0; c < 256; ++c) {
            if (!entries[c]) continue;
            const std::u16string u = CMapEntryText(*entries[c], static_cast<uint32_t>(c));
            R.UnicodeText[c] = u;
            std::string bytes;
            for (char16_t ch : u) bytes += static_cast<char>(UnicodeToWinAnsiChar(ch) ? UnicodeToWinAnsiChar(ch) : (ch < 256 ? ch : '?'));
            R.CodeText[c] = bytes;
        }
        R.WinAnsiText = R.CodeText;
    } else {
        TGlyphNames names = R.GlyphNames;
        if (L.TextByEncoding) {
            names = GetEncodingGlyphNames(L.EncodingID);
            ApplyDifferences(names, L.SetAsideDifferences);
        }
        if (L.DingbatsText) {
            // As names without characters give: each code's own byte and value, the dingbats' set below.
            for (size_t c = 0; c < 256; ++c) {
                R.CodeText[c] = std::string(1, static_cast<char>(c));
                R.UnicodeText[c] = std::u16string(1, static_cast<char16_t>(c));
            }
        } else {
            R.CodeText = GlyphNamesToWinAnsi(names);
            R.UnicodeText = UnicodeOfNames(names);
        }
    }
    if (std::all_of(R.CodeText.begin(), R.CodeText.end(), [](const std::string& s) { return s.empty() || s == std::string(1, '\0'); })) {
        // Unicode text already known (the Symbol font's labels) stays.
        for (size_t c = 0; c < 256; ++c) {
            R.CodeText[c] = std::string(1, static_cast<char>(c));
            if (R.UnicodeText[c].empty()) R.UnicodeText[c] = std::u16string(1, static_cast<char16_t>(c));
        }
    }
}

// ---- codes and text ----

void TPDFFontCollection::GetCharCodes(std::string_view Text, TDravikCodeList& Codes, TDravikCodeList* CIDs,
                                      TDravikCodeList* Lengths) const {
    Codes.clear();
    if (CIDs) CIDs->clear();
    if (Lengths) Lengths->clear();
    const TPDFFontCollectionData* f = CurrentFont_;
    if (Text.empty() || !f) return;
    // Only the font's /Encoding CMap splits its codes; a ToUnicode map gives their text and nothing else.
    if (f->CIDMap) {
        size_t pos = 0;
        uint32_t code = 0, length = 0;
        while (f->CIDMap->NextCode(Text, pos, code, length)) {
            Codes.push_back(code);
            if (CIDs) CIDs->push_back(f->CIDMap->CIDOf(code, length));
            if (Lengths) Lengths->push_back(length);
        }
        return;
    }
    for (size_t i = 0; i + 1 < Text.size(); i += 2)
        Codes.push_back(static_cast<uint32_t>((uint8_t(Text[i]) << 8) | uint8_t(Text[i + 1])));
    if (CIDs) *CIDs = Codes;
    if (Lengths) Lengths->assign(Codes.size(), 2);
}

void TPDFFontCollection::GetCharUnicode(uint32_t Code, std::u16string& Text) const {
    Text.clear();
    const TPDFFontCollectionData* f = CurrentFont_;
    if (!f) return;
    if (f->IsComposite) {
        if (!f->ToUnicodeMap.empty()) {
            Text = CMapLookup(f->ToUnicodeMap, Code);
        } else if (f->CIDMap && f->EncodingName.empty()) {
            // An embedded CMap: the text of the code's CID in the font's collection, else in the CMap's.
            const uint32_t cid = f->CIDMap->CIDOfValue(Code);
            auto characters = CollectionUnicode(f->CIDSystemOrdering);
            if (!characters) characters = CollectionUnicode(f->CIDMap->Collection);
            if (characters)
                Text = characters->Text(cid);
            else if (f->CIDSystemOrdering.starts_with("Adobe-Identity-") && cid <= 0xFFFF)
                Text = std::u16string(1, static_cast<char16_t>(cid));
        } else if (!f->CIDSystemOrdering.empty() || f->CIDMap) {
            Text = CIDCodeToUnicode(f->EncodingName, f->CIDSystemOrdering, Code);
        }
        return;
    }
    if (Code > 255) return;
    Text = f->UnicodeText[Code];
    if (Text.empty()) Text = std::u16string(1, static_cast<char16_t>(Code));
}

}  // namespace brinvale
