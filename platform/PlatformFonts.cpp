// Installed fonts: fontconfig chooses the face, FreeType reads it. Matches and open faces are cached for
// the process, because the renderer asks for the same font once per glyph.
#include "platform/PlatformFonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/PlatformFontsInternal.h"
#include "platform/PlatformText.h"

namespace brinvale {

namespace {

constexpr int32_t kScreenDpi = 96;
// GDI's face names hold 32 UTF-16 units with the terminating zero.
constexpr size_t kMaxFaceNameUnits = 31;
// Faces kept open after their last user is gone: the renderer makes a converter per glyph, and opening a
// face parses its tables each time.
constexpr size_t kRecentFaces = 8;
// Matches remembered; the cache starts afresh when it is full (a document names a handful of fonts).
constexpr size_t kMaxCachedMatches = 512;
// GDI's simulated italic slants by about 12 degrees; FreeType's oblique uses the same shear.
constexpr double kObliqueShear = 0.2126;

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// fontconfig hands out UTF-8; anything ill-formed becomes U+FFFD.
std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        static constexpr uint8_t kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};
        char32_t c = extra >= 0 ? (b & kLeadBits[extra]) : 0;
        bool ok = extra >= 0 && i + extra < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            ok = (next >> 6) == 2;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are ill-formed too.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// a × b / c rounded half away from zero, as GDI scales; c > 0.
int32_t MulDivRound(int64_t a, int64_t b, int64_t c) {
    const int64_t product = a * b;
    const int64_t result = product >= 0 ? (product + c / 2) / c : -((-product + c / 2) / c);
    return static_cast<int32_t>(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
}

// The languages a font must support to count for a character set; empty for the sets that take any font.
std::vector<const char*> CharsetLanguages(int32_t charset) {
    switch (charset) {
        case ANSI_CHARSET:
        case OEM_CHARSET: return {"fr", "de"};
        case SHIFTJIS_CHARSET: return {"ja"};
        case HANGEUL_CHARSET:
        case JOHAB_CHARSET: return {"ko"};
        case GB2312_CHARSET: return {"zh-cn"};
        case CHINESEBIG5_CHARSET: return {"zh-tw"};
        case GREEK_CHARSET: return {"el"};
        case TURKISH_CHARSET: return {"tr"};
        case VIETNAMESE_CHARSET: return {"vi"};
        case HEBREW_CHARSET: return {"he"};
        case ARABIC_CHARSET: return {"ar"};
        case BALTIC_CHARSET: return {"lt", "lv"};
        case RUSSIAN_CHARSET: return {"ru"};
        case THAI_CHARSET: return {"th"};
        case EASTEUROPE_CHARSET: return {"pl", "cs", "hu"};
        default: return {};
    }
}

bool KnownCharset(int32_t charset) {
    return charset == DEFAULT_CHARSET || charset == SYMBOL_CHARSET || !CharsetLanguages(charset).empty();
}

std::string PatternString(FcPattern* pattern, const char* object, int n = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

bool AcceptableFormat(const std::string& format, bool trueTypeOnly) {
    return format == "TrueType" || (!trueTypeOnly && format == "CFF");
}

// The English family name of a pattern (the last one when it has several, which is the name GDI uses for
// faces that also carry a typographic family), else its first.
std::u16string EnglishFamily(FcPattern* pattern) {
    std::string chosen = PatternString(pattern, FC_FAMILY);
    for (int n = 0;; ++n) {
        const std::string family = PatternString(pattern, FC_FAMILY, n);
        if (family.empty()) break;
        if (PatternString(pattern, FC_FAMILYLANG, n) == "en") chosen = family;
    }
    return FromUtf8(chosen);
}

int32_t PatternInt(FcPattern* pattern, const char* object, int32_t fallback) {
    int value = 0;
    if (FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch) return value;
    double real = 0;
    if (FcPatternGetDouble(pattern, object, 0, &real) == FcResultMatch) return static_cast<int32_t>(real);
    return fallback;
}

// FreeType's library: faces are made and freed one at a time. Every open face holds it, so it outlives
// the process-wide caches when a font is still in use while they are torn down at exit.
struct TFreeTypeLibrary {
    std::mutex Lock;
    FT_Library Library = nullptr;
    TFreeTypeLibrary() {
        if (FT_Init_FreeType(&Library) != 0) Library = nullptr;
    }
    ~TFreeTypeLibrary() {
        if (Library) FT_Done_FreeType(Library);
    }
};

struct TFaceHandle {
    std::mutex Lock;  // a FreeType face serves one thread at a time
    std::shared_ptr<TFreeTypeLibrary> Library;
    FT_Face Face = nullptr;
    FT_CharMap UnicodeMap = nullptr;
    FT_CharMap SymbolMap = nullptr;
    ~TFaceHandle() {
        if (!Face) return;
        std::lock_guard lock(Library->Lock);
        FT_Done_Face(Face);
    }
};

// The URW faces that stand for the standard PostScript fonts, at the places distributions install them.
// Found there by path, a document set in those fonts never starts fontconfig, whose start-up parses the
// whole configuration and costs more than a short page. Only styles the face has; the rest is matched.
struct TKnownFace {
    std::u16string_view Family;
    bool Bold;
    bool Italic;
    const char* File;
};

constexpr TKnownFace kKnownFaces[] = {
    {u"Nimbus Sans", false, false, "NimbusSans-Regular.otf"},
    {u"Nimbus Sans", true, false, "NimbusSans-Bold.otf"},
    {u"Nimbus Sans", false, true, "NimbusSans-Italic.otf"},
    {u"Nimbus Sans", true, true, "NimbusSans-BoldItalic.otf"},
    {u"Nimbus Roman", false, false, "NimbusRoman-Regular.otf"},
    {u"Nimbus Roman", true, false, "NimbusRoman-Bold.otf"},
    {u"Nimbus Roman", false, true, "NimbusRoman-Italic.otf"},
    {u"Nimbus Roman", true, true, "NimbusRoman-BoldItalic.otf"},
    {u"Nimbus Mono PS", false, false, "NimbusMonoPS-Regular.otf"},
    {u"Nimbus Mono PS", true, false, "NimbusMonoPS-Bold.otf"},
    {u"Nimbus Mono PS", false, true, "NimbusMonoPS-Italic.otf"},
    {u"Nimbus Mono PS", true, true, "NimbusMonoPS-BoldItalic.otf"},
    {u"Standard Symbols PS", false, false, "StandardSymbolsPS.otf"},
    {u"D050000L", false, false, "D050000L.otf"},
};

constexpr const char* kKnownFaceFolders[] = {"/usr/share/fonts/opentype/urw-base35/", "/usr/share/fonts/urw-base35/"};

// The path of a known face's file, empty when it is not installed at the usual places.
std::string KnownFacePath(const TKnownFace& known) {
    for (const char* folder : kKnownFaceFolders) {
        std::string path = std::string(folder) + known.File;
        if (std::ifstream(path, std::ios::binary)) return path;
    }
    return {};
}

class TFontSystem {
public:
    static TFontSystem& Get() {
        static TFontSystem system;
        return system;
    }

    std::optional<TPlatformFontFace> Match(const TPlatformFont& request);
    std::shared_ptr<TFaceHandle> OpenFace(const std::string& path, int32_t index);
    std::vector<std::u16string> Families(int32_t charset);
    // fontconfig's choice, passing by the faces found by path and the cache.
    std::optional<TPlatformFontFace> MatchThroughFontconfig(const TPlatformFont& request) {
        std::lock_guard lock(FCacheLock);
        StartFontconfig();
        return MatchUncached(request);
    }

private:
    TFontSystem() : FLibrary(std::make_shared<TFreeTypeLibrary>()) {}
    // fontconfig starts when a font is first matched or listed through it; the caller holds FCacheLock.
    void StartFontconfig() {
        if (!FFontconfigStarted) FcInit();
        FFontconfigStarted = true;
    }
    std::optional<TPlatformFontFace> MatchUncached(const TPlatformFont& request);

    bool FFontconfigStarted = false;

    using TMatchKey = std::tuple<std::u16string, bool, bool, int32_t, bool>;
    std::mutex FCacheLock;  // the caches and fontconfig
    std::shared_ptr<TFreeTypeLibrary> FLibrary;
    std::map<TMatchKey, std::optional<TPlatformFontFace>> FMatches;
    std::map<std::pair<std::string, int32_t>, std::weak_ptr<TFaceHandle>> FFaces;
    std::deque<std::shared_ptr<TFaceHandle>> FRecent;
};

std::optional<TPlatformFontFace> TFontSystem::Match(const TPlatformFont& request) {
    // Only these attributes choose the face; the size does not.
    TMatchKey key{request.Name, request.Style.Bold, request.Style.Italic, request.Charset, request.TrueTypeOnly};
    std::lock_guard lock(FCacheLock);
    if (auto found = FMatches.find(key); found != FMatches.end()) return found->second;
    if (FMatches.size() >= kMaxCachedMatches) FMatches.clear();
    auto match = fontfiles::KnownFace(request);
    if (!match) {
        StartFontconfig();
        match = MatchUncached(request);
    }
    FMatches.emplace(std::move(key), match);
    return match;
}

std::optional<TPlatformFontFace> TFontSystem::MatchUncached(const TPlatformFont& request) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::nullopt;
    if (!request.Name.empty()) {
        const std::string family = ToUtf8(request.Name);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    }
    FcPatternAddInteger(pattern, FC_WEIGHT, request.Style.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, request.Style.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The character set steers only the choice of a substitute: an installed family always wins.
    if (const auto languages = CharsetLanguages(request.Charset);
        !languages.empty() && request.Charset != ANSI_CHARSET && request.Charset != OEM_CHARSET)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(languages.front()));
    if (request.TrueTypeOnly)
        FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!sorted) return std::nullopt;

    std::optional<TPlatformFontFace> chosen;
    for (int i = 0; i < sorted->nfont && !chosen; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcBool scalable = FcFalse;
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
        if (!AcceptableFormat(PatternString(font, FC_FONTFORMAT), request.TrueTypeOnly)) continue;
        TPlatformFontFace face;
        face.FilePath = PatternString(font, FC_FILE);
        if (face.FilePath.empty()) continue;
        face.FaceIndex = PatternInt(font, FC_INDEX, 0);
        face.Family = EnglishFamily(font);
        face.Format = PatternString(font, FC_FONTFORMAT) == "CFF" ? TPlatformFontFormat::OpenTypeCFF
                                                                   : TPlatformFontFormat::TrueType;
        face.SimulatedBold = request.Style.Bold && PatternInt(font, FC_WEIGHT, FC_WEIGHT_REGULAR) < FC_WEIGHT_DEMIBOLD;
        face.SimulatedItalic = request.Style.Italic && PatternInt(font, FC_SLANT, FC_SLANT_ROMAN) == FC_SLANT_ROMAN;
        std::ifstream file(face.FilePath, std::ios::binary);
        if (!file) continue;
        char tag[4] = {};
        file.read(tag, 4);
        face.InCollection = std::string_view(tag, 4) == "ttcf";
        chosen = std::move(face);
    }
    FcFontSetDestroy(sorted);
    return chosen;
}

std::shared_ptr<TFaceHandle> TFontSystem::OpenFace(const std::string& path, int32_t index) {
    std::vector<std::shared_ptr<TFaceHandle>> evicted;  // freed after the lock is released
    std::lock_guard lock(FCacheLock);
    const auto key = std::make_pair(path, index);
    if (auto found = FFaces.find(key); found != FFaces.end()) {
        if (auto face = found->second.lock()) return face;
    }
    auto handle = std::make_shared<TFaceHandle>();
    handle->Library = FLibrary;
    {
        std::lock_guard libraryLock(FLibrary->Lock);
        if (!FLibrary->Library || FT_New_Face(FLibrary->Library, path.c_str(), index, &handle->Face) != 0) {
            handle->Face = nullptr;
            return nullptr;
        }
    }
    FT_Face face = handle->Face;
    for (int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap map = face->charmaps[i];
        if (map->encoding == FT_ENCODING_UNICODE && !handle->UnicodeMap) handle->UnicodeMap = map;
        if (map->encoding == FT_ENCODING_MS_SYMBOL && !handle->SymbolMap) handle->SymbolMap = map;
    }
    FFaces[key] = handle;
    FRecent.push_back(handle);
    while (FRecent.size() > kRecentFaces) {
        evicted.push_back(std::move(FRecent.front()));
        FRecent.pop_front();
    }
    for (auto it = FFaces.begin(); it != FFaces.end();) it = it->second.expired() ? FFaces.erase(it) : std::next(it);
    return handle;
}

std::vector<std::u16string> TFontSystem::Families(int32_t charset) {
    std::vector<std::u16string> names;
    if (!KnownCharset(charset)) return names;
    const auto languages = CharsetLanguages(charset);
    std::lock_guard lock(FCacheLock);
    StartFontconfig();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FONTFORMAT, FC_LANG, FC_SYMBOL, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (!fonts) return names;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        if (!AcceptableFormat(PatternString(font, FC_FONTFORMAT), false)) continue;
        FcBool symbol = FcFalse;
        FcPatternGetBool(font, FC_SYMBOL, 0, &symbol);
        if (charset == SYMBOL_CHARSET && !symbol) continue;
        if (charset != SYMBOL_CHARSET && charset != DEFAULT_CHARSET) {
            if (symbol) continue;
            FcLangSet* langs = nullptr;
            if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch || !langs) continue;
            const bool covers = std::all_of(languages.begin(), languages.end(), [&](const char* lang) {
                return FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) == FcLangEqual;
            });
            if (!covers) continue;
        }
        // Every English name counts: a face's own family as well as the typographic family it belongs to.
        bool any = false;
        for (int n = 0;; ++n) {
            const std::string family = PatternString(font, FC_FAMILY, n);
            if (family.empty()) break;
            const std::string lang = PatternString(font, FC_FAMILYLANG, n);
            if (lang != "en" && (any || n > 0)) continue;
            if (lang == "en") any = true;
            std::u16string name = FromUtf8(family);
            if (name.size() > kMaxFaceNameUnits) name.resize(kMaxFaceNameUnits);
            names.push_back(std::move(name));
        }
    }
    FcFontSetDestroy(fonts);
    const auto folded = [](std::u16string s) {
        for (char16_t& c : s)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        return s;
    };
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end(),
                            [&](const std::u16string& a, const std::u16string& b) { return folded(a) == folded(b); }),
                names.end());
    return names;
}

}  // namespace

struct TInstalledFontImpl {
    TPlatformFont Request;
    TPlatformFontFace Face;
    std::shared_ptr<TFaceHandle> Handle;

    // The glyph of a character; the caller holds the face's lock.
    uint32_t GlyphOf(char32_t ch) const {
        FT_Face face = Handle->Face;
        if (Handle->UnicodeMap) {
            FT_Set_Charmap(face, Handle->UnicodeMap);
            if (const FT_UInt glyph = FT_Get_Char_Index(face, ch)) return glyph;
        }
        if (Handle->SymbolMap) {
            FT_Set_Charmap(face, Handle->SymbolMap);
            if (ch < 0x100)
                if (const FT_UInt glyph = FT_Get_Char_Index(face, 0xF000 + ch)) return glyph;
            return FT_Get_Char_Index(face, ch);
        }
        return 0;
    }

    int32_t AdvanceOf(uint32_t glyph) const {
        FT_Fixed advance = 0;
        if (FT_Get_Advance(Handle->Face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
        return static_cast<int32_t>(advance);
    }

    int32_t UnitsPerEm() const {
        const int32_t units = Handle->Face->units_per_EM;
        return units > 0 ? units : 1000;
    }
};

int32_t ScreenPixelsPerInch() { return kScreenDpi; }

TPlatformFontMetrics TPlatformFontMetrics::InThousandths() const {
    TPlatformFontMetrics m = *this;
    const int64_t units = UnitsPerEm > 0 ? UnitsPerEm : 1000;
    for (int32_t* length : {&m.Ascent, &m.Descent, &m.LineGap, &m.WinAscent, &m.WinDescent, &m.CapHeight,
                            &m.XHeight, &m.BoxLeft, &m.BoxBottom, &m.BoxRight, &m.BoxTop, &m.AvgCharWidth,
                            &m.MaxCharWidth})
        *length = MulDivRound(*length, 1000, units);
    m.UnitsPerEm = 1000;
    return m;
}

std::unique_ptr<TInstalledFont> TInstalledFont::Select(const TPlatformFont& font) {
    auto& system = TFontSystem::Get();
    auto face = system.Match(font);
    if (!face) return nullptr;
    auto handle = system.OpenFace(face->FilePath, face->FaceIndex);
    if (!handle) return nullptr;
    auto impl = std::make_unique<TInstalledFontImpl>();
    impl->Request = font;
    impl->Face = std::move(*face);
    impl->Handle = std::move(handle);
    return std::unique_ptr<TInstalledFont>(new TInstalledFont(std::move(impl)));
}

TInstalledFont::TInstalledFont(std::unique_ptr<TInstalledFontImpl> impl) : FImpl(std::move(impl)) {}
TInstalledFont::~TInstalledFont() = default;

const TPlatformFont& TInstalledFont::Request() const { return FImpl->Request; }
const TPlatformFontFace& TInstalledFont::Face() const { return FImpl->Face; }

int32_t TInstalledFont::EmPixels() const {
    return MulDivRound(std::max(FImpl->Request.Size, 1), kScreenDpi, 72);
}

TPlatformFontMetrics TInstalledFont::Metrics() const {
    std::lock_guard lock(FImpl->Handle->Lock);
    FT_Face face = FImpl->Handle->Face;
    TPlatformFontMetrics m;
    m.UnitsPerEm = FImpl->UnitsPerEm();
    m.BoxLeft = static_cast<int32_t>(face->bbox.xMin);
    m.BoxBottom = static_cast<int32_t>(face->bbox.yMin);
    m.BoxRight = static_cast<int32_t>(face->bbox.xMax);
    m.BoxTop = static_cast<int32_t>(face->bbox.yMax);
    m.Ascent = m.WinAscent = m.CapHeight = face->ascender;
    m.Descent = face->descender;
    m.WinDescent = -face->descender;
    m.LineGap = face->height - face->ascender + face->descender;
    m.MaxCharWidth = face->max_advance_width;
    m.Italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    if (const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD))) {
        m.BoxLeft = head->xMin;
        m.BoxBottom = head->yMin;
        m.BoxRight = head->xMax;
        m.BoxTop = head->yMax;
    }
    if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
        m.Ascent = m.WinAscent = m.CapHeight = hhea->Ascender;
        m.Descent = std::min<int32_t>(hhea->Descender, 0);
        m.WinDescent = -m.Descent;
        m.LineGap = hhea->Line_Gap;
        m.MaxCharWidth = hhea->advance_Width_Max;
    }
    if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST))) {
        m.ItalicAngle = MulDivRound(post->italicAngle, 10, 65536);
        m.FixedPitch = post->isFixedPitch != 0;
    }
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const bool symbolic = FImpl->Handle->SymbolMap && !FImpl->Handle->UnicodeMap;
    if (os2 && os2->version != 0xFFFF) {
        m.Ascent = m.CapHeight = os2->sTypoAscender;
        m.Descent = std::min<int32_t>(os2->sTypoDescender, 0);
        m.LineGap = os2->sTypoLineGap;
        m.WinAscent = os2->usWinAscent;
        m.WinDescent = os2->usWinDescent;
        if (os2->version >= 2) {
            m.CapHeight = os2->sCapHeight;
            m.XHeight = os2->sxHeight;
        }
        m.AvgCharWidth = os2->xAvgCharWidth;
        m.Weight = os2->usWeightClass;
        m.FsType = os2->fsType;
        const auto singleByte = [&](uint32_t code) {
            if (symbolic && code >= 0xF000) code -= 0xF000;
            return static_cast<int32_t>(std::min<uint32_t>(code, 255));
        };
        m.FirstChar = singleByte(os2->usFirstCharIndex);
        m.LastChar = singleByte(os2->usLastCharIndex);
    } else {
        m.Weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    }
    m.EmbeddingType = fontfiles::EmbeddingTypeOf(m.FsType);
    const int32_t asked = FImpl->Request.Charset;
    m.Charset = symbolic ? SYMBOL_CHARSET : asked == DEFAULT_CHARSET ? ANSI_CHARSET : asked;
    return m;
}

uint32_t TInstalledFont::GlyphIndex(char32_t ch) const {
    std::lock_guard lock(FImpl->Handle->Lock);
    return FImpl->GlyphOf(ch);
}

int32_t TInstalledFont::CharWidth(char32_t ch) const {
    std::lock_guard lock(FImpl->Handle->Lock);
    return FImpl->AdvanceOf(FImpl->GlyphOf(ch));
}

int32_t TInstalledFont::CharWidthThousandths(char32_t ch) const {
    std::lock_guard lock(FImpl->Handle->Lock);
    return MulDivRound(FImpl->AdvanceOf(FImpl->GlyphOf(ch)), 1000, FImpl->UnitsPerEm());
}

std::vector<TPlatformKerningPair> TInstalledFont::KerningPairs() const {
    std::vector<TPlatformKerningPair> pairs;
    std::lock_guard lock(FImpl->Handle->Lock);
    FT_Face face = FImpl->Handle->Face;
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length == 0) return pairs;
    std::string table(length, '\0');
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, reinterpret_cast<FT_Byte*>(table.data()), &length) != 0) return pairs;
    const auto glyphPairs = fontfiles::ReadKernTable(table);
    if (glyphPairs.empty()) return pairs;

    // Each glyph stands for the lowest BMP character that maps to it.
    std::vector<char16_t> characterOf(static_cast<size_t>(std::max<FT_Long>(face->num_glyphs, 0)), 0);
    FT_CharMap map = FImpl->Handle->UnicodeMap ? FImpl->Handle->UnicodeMap : FImpl->Handle->SymbolMap;
    if (!map) return pairs;
    const bool symbol = map == FImpl->Handle->SymbolMap;
    FT_Set_Charmap(face, map);
    FT_UInt glyph = 0;
    for (FT_ULong ch = FT_Get_First_Char(face, &glyph); glyph != 0 && ch <= 0xFFFF; ch = FT_Get_Next_Char(face, ch, &glyph)) {
        FT_ULong code = (symbol && ch >= 0xF000 && ch <= 0xF0FF) ? ch - 0xF000 : ch;
        if (glyph < characterOf.size() && code != 0 && (characterOf[glyph] == 0 || code < characterOf[glyph]))
            characterOf[glyph] = static_cast<char16_t>(code);
    }
    for (const auto& kern : glyphPairs) {
        if (kern.Left >= characterOf.size() || kern.Right >= characterOf.size()) continue;
        if (characterOf[kern.Left] == 0 || characterOf[kern.Right] == 0) continue;
        pairs.push_back({characterOf[kern.Left], characterOf[kern.Right], kern.Value});
    }
    return pairs;
}

namespace {

struct TDecomposer {
    std::vector<TOutlineContour> Contours;
    double Scale = 1;  // from FreeType's 26.6 numbers to pixels

    TOutlinePoint Point(const FT_Vector* v) const { return {v->x * Scale, v->y * Scale}; }

    static int MoveTo(const FT_Vector* to, void* user) {
        auto* self = static_cast<TDecomposer*>(user);
        self->Contours.push_back({self->Point(to), {}});
        return 0;
    }
    static int LineTo(const FT_Vector* to, void* user) {
        auto* self = static_cast<TDecomposer*>(user);
        if (self->Contours.empty()) return 1;
        TOutlineSegment segment;
        segment.Points[0] = self->Point(to);
        self->Contours.back().Segments.push_back(segment);
        return 0;
    }
    static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
        auto* self = static_cast<TDecomposer*>(user);
        if (self->Contours.empty()) return 1;
        TOutlineSegment segment;
        segment.Kind = TOutlineSegmentKind::Conic;
        segment.Points[0] = self->Point(control);
        segment.Points[1] = self->Point(to);
        self->Contours.back().Segments.push_back(segment);
        return 0;
    }
    static int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
        auto* self = static_cast<TDecomposer*>(user);
        if (self->Contours.empty()) return 1;
        TOutlineSegment segment;
        segment.Kind = TOutlineSegmentKind::Cubic;
        segment.Points[0] = self->Point(control1);
        segment.Points[1] = self->Point(control2);
        segment.Points[2] = self->Point(to);
        self->Contours.back().Segments.push_back(segment);
        return 0;
    }
};

}  // namespace

std::optional<TPlatformGlyphOutline> TInstalledFont::GlyphOutline(char32_t ch) const {
    std::lock_guard lock(FImpl->Handle->Lock);
    FT_Face face = FImpl->Handle->Face;
    const uint32_t glyph = FImpl->GlyphOf(ch);
    const int32_t units = FImpl->UnitsPerEm();
    // At one pixel per font unit FreeType's 26.6 outline keeps the font's own coordinates, fractions of
    // CFF outlines included; scaling to the requested size happens here in doubles.
    double unitsPer26Dot6 = 1.0 / 64;
    FT_Int32 flags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(units) * 64, 72, 72) != 0) {
        flags = FT_LOAD_NO_SCALE;
        unitsPer26Dot6 = 1.0;
    }
    if (FT_Load_Glyph(face, glyph, flags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
    FT_Outline& outline = face->glyph->outline;

    int32_t advanceUnits = FImpl->AdvanceOf(glyph);
    if (FImpl->Face.SimulatedBold) {
        const auto strength = static_cast<FT_Pos>(std::lround(units / 24.0 / unitsPer26Dot6));
        FT_Outline_EmboldenXY(&outline, strength, strength);
        advanceUnits += units / 24;
    }
    if (FImpl->Face.SimulatedItalic) {
        FT_Matrix shear{0x10000, static_cast<FT_Fixed>(kObliqueShear * 65536), 0, 0x10000};
        FT_Outline_Transform(&outline, &shear);
    }

    const double pixelsPerUnit = static_cast<double>(EmPixels()) / units;
    TDecomposer decomposer;
    decomposer.Scale = unitsPer26Dot6 * pixelsPerUnit;
    const FT_Outline_Funcs funcs{&TDecomposer::MoveTo, &TDecomposer::LineTo, &TDecomposer::ConicTo,
                                 &TDecomposer::CubicTo, 0, 0};
    if (FT_Outline_Decompose(&outline, &funcs, &decomposer) != 0) return std::nullopt;

    // FreeType ends each contour with a line back to its start; like GDI's outlines, ours leave that
    // straight closing segment implicit.
    for (TOutlineContour& contour : decomposer.Contours) {
        if (!contour.Segments.empty() && contour.Segments.back().Kind == TOutlineSegmentKind::Line &&
            contour.Segments.back().Points[0] == contour.Start)
            contour.Segments.pop_back();
    }
    TPlatformGlyphOutline result;
    result.AdvanceX = advanceUnits * pixelsPerUnit;
    result.Contours = std::move(decomposer.Contours);
    return result;
}

namespace {

fontfiles::TByteReader FileReader(const std::string& path) {
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    return [file](uint64_t offset, size_t count) -> std::string {
        std::string bytes;
        if (!*file && !file->eof()) return bytes;
        file->clear();
        file->seekg(static_cast<std::streamoff>(offset));
        if (!*file) return bytes;
        bytes.resize(count);
        file->read(bytes.data(), static_cast<std::streamsize>(count));
        bytes.resize(static_cast<size_t>(file->gcount()));
        return bytes;
    };
}

std::optional<uint64_t> FileSizeOf(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return size;
}

}  // namespace

std::shared_ptr<const std::string> TInstalledFont::SharedFontFileData() const {
    const TPlatformFontFace& face = FImpl->Face;
    auto data = fontfiles::TFontFileCache::Process().Get(
        face.FilePath, face.InCollection ? face.FaceIndex : 0,
        [&face](const std::string& path, uint64_t size) -> std::optional<std::string> {
            const auto read = FileReader(path);
            if (!face.InCollection) {
                std::string bytes = read(0, size);
                if (bytes.size() != size) return std::nullopt;
                return bytes;
            }
            const auto directory =
                fontfiles::ReadCollectionDirectory(read, size, static_cast<uint32_t>(face.FaceIndex & 0xFFFF));
            if (!directory) return std::nullopt;
            return fontfiles::WriteStandalone(*directory, read);
        });
    if (!data || data->empty()) return std::make_shared<const std::string>();
    return data;
}

std::string TInstalledFont::FontFileData() const { return *SharedFontFileData(); }

int64_t TInstalledFont::FontFileSize() const {
    const std::string& path = FImpl->Face.FilePath;
    const auto size = FileSizeOf(path);
    if (!size) return -1;
    if (!FImpl->Face.InCollection) return static_cast<int64_t>(*size);
    const auto directory = fontfiles::ReadCollectionDirectory(FileReader(path), *size,
                                                              static_cast<uint32_t>(FImpl->Face.FaceIndex & 0xFFFF));
    return directory ? static_cast<int64_t>(fontfiles::StandaloneSize(*directory)) : -1;
}

int64_t TInstalledFont::CollectionSize() const {
    if (!FImpl->Face.InCollection) return -1;
    const auto size = FileSizeOf(FImpl->Face.FilePath);
    return size ? static_cast<int64_t>(*size) : -1;
}

std::vector<std::u16string> EnumFontFamilies(int32_t charset) { return TFontSystem::Get().Families(charset); }

bool FamilyFoundByPath(std::u16string_view family) {
    for (const TKnownFace& known : kKnownFaces)
        if (known.Family == family && !known.Bold && !known.Italic) return !KnownFacePath(known).empty();
    return false;
}

namespace fontfiles {

std::optional<TPlatformFontFace> KnownFace(const TPlatformFont& request) {
    // A character set other than these, or TrueType outlines only, may steer the choice elsewhere.
    if (request.TrueTypeOnly || (request.Charset != DEFAULT_CHARSET && request.Charset != ANSI_CHARSET))
        return std::nullopt;
    for (const TKnownFace& known : kKnownFaces) {
        if (known.Family != request.Name || known.Bold != request.Style.Bold || known.Italic != request.Style.Italic)
            continue;
        std::string path = KnownFacePath(known);
        if (path.empty()) return std::nullopt;
        TPlatformFontFace face;
        face.Family = std::u16string(known.Family);
        face.FilePath = std::move(path);
        face.Format = TPlatformFontFormat::OpenTypeCFF;
        return face;
    }
    return std::nullopt;
}

std::optional<TPlatformFontFace> MatchThroughFontconfig(const TPlatformFont& request) {
    return TFontSystem::Get().MatchThroughFontconfig(request);
}

}  // namespace fontfiles

}  // namespace brinvale
