// The choice of an installed font for a font without an embedded program: the 14 standard fonts with
// their substitute names and metrics, and the clean-up of a /BaseFont name into a family and style.
#include <algorithm>
#include <array>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikExtraContainers.h"
#include "pdf/core/DravikFontConst.h"
#include "pdf/core/DravikUnicode.h"
#include "pdf/render/DravikFontRasterizer.h"
#include "platform/PlatformFonts.h"

namespace brinvale {

namespace {

struct TStandardFont {
    const char* Aliases;
    const char* Substitute;
    int16_t Ascent;
    int16_t Descent;
};

constexpr std::array<TStandardFont, 14> kStandardFonts = {{
    {"Courier*CourierNew*CourierNewPSMT*CourierNewPS*", "CourierNew", 629, -157},
    {"Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,BoldMT*CourierNewPS,Bold*"
     "CourierNewPS,BoldMT,Bold*",
     "CourierNew,Bold", 626, -142},
    {"Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*CourierNewPS-BoldItalicMT*",
     "CourierNew,BoldItalic", 626, -142},
    {"Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-ItalicMT*"
     "CourierNewPS,ItalicMT,Italic*",
     "CourierNew,Italic", 629, -157},
    {"Helvetica*Arial*ArialMT*HelveticaNeue-Roman*HelveticaNeue-UltraLight*Arial,BoldMT,Bold*", "Arial", 718, -207},
    {"Helvetica-Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-BoldMT*HelveticaNeue,Bold*", "Arial,Bold", 718, -207},
    {"Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*Arial,BoldItalic*"
     "Arial-BoldItalicMT*",
     "Arial,BoldItalic", 718, -207},
    {"Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*Arial-ItalicMT*", "Arial,Italic",
     718, -207},
    {"Times-Roman*TimesNewRoman*TimesNewRomanPS*TimesNewRomanPSMT*", "TimesNewRoman", 683, -217},
    {"Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*TimesNewRomanPS-BoldMT*"
     "TimesNewRomanPS,Bold*TimesNewRomanPS,BoldMT*",
     "TimesNewRoman,Bold", 676, -205},
    {"Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*TimesNewRomanPS-ItalicMT*",
     "TimesNewRoman,Italic", 683, -205},
    {"Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*TimesNewRomanPS-BoldItalic*"
     "TimesNewRomanPS-BoldItalicMT*",
     "TimesNewRoman,BoldItalic", 699, -205},
    {"Symbol*", "Symbol", 699, -205},
    {"ZapfDingbats*", "ZapfDingbats", 699, -205},
}};

// The installed families these substitute names stand for. Windows has them all installed under these
// names; elsewhere the platform maps each family to its metric-compatible stand-in.
std::u16string PlatformFamilyOf(std::string_view Name) {
    if (Name == "CourierNew") return u"Courier New";
    if (Name == "TimesNewRoman") return u"Times New Roman";
    if (Name == "Arial") return u"Arial";
    if (Name == "Symbol") return u"Symbol";
    return {};
}

// The URW faces drawn with the standard fonts' own outlines and metrics (the faces other readers use
// for them), by substitute name; empty when the name has none.
const char* URWFamilyOf(std::string_view Name) {
    if (Name == "CourierNew") return "Nimbus Mono PS";
    if (Name == "TimesNewRoman") return "Nimbus Roman";
    if (Name == "Arial") return "Nimbus Sans";
    if (Name == "Symbol") return "Standard Symbols PS";
    if (Name == "ZapfDingbats") return "D050000L";
    return nullptr;
}

std::string RemoveBlanks(std::string_view s, bool AlsoHyphens) {
    std::string out;
    for (char c : s)
        if (c != ' ' && !(AlsoHyphens && c == '-')) out += c;
    return out;
}

std::u16string Wide(std::string_view Utf8) {
    std::u16string text;
    UTF8ToWideString(Utf8, text);
    return text;
}

}  // namespace

int32_t StandardFontIndex(std::string_view Name) {
    const std::string needle = std::string(Name) + "*";
    int32_t index = 0;
    for (size_t i = 0; i < kStandardFonts.size(); ++i) {
        if (std::string_view(kStandardFonts[i].Aliases).find(needle) != std::string_view::npos)
            index = static_cast<int32_t>(i + 1);
    }
    return index;
}

std::string StandardFontSubstitute(int32_t Index) {
    return Index >= 1 && Index <= 14 ? kStandardFonts[size_t(Index - 1)].Substitute : "";
}
double StandardFontAscent(int32_t Index) { return Index >= 1 && Index <= 14 ? kStandardFonts[size_t(Index - 1)].Ascent : 0; }
double StandardFontDescent(int32_t Index) {
    return Index >= 1 && Index <= 14 ? kStandardFonts[size_t(Index - 1)].Descent : 0;
}

void SelectInstalledFont(TPlatformFont& Font, std::string_view Name, int32_t Flags) {
    std::string name(Name);
    // Clean-up: MT suffixes, a subset prefix, anything after a "+".
    if (name.ends_with("MT")) name.resize(name.size() - 2);
    if (const size_t mt = name.find("MT-"); mt != std::string::npos) name.erase(mt, 3);
    if (name.size() > 7 && name[6] == '+' &&
        std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        name.erase(0, 7);
    if (const size_t plus = name.find('+'); plus != std::string::npos) name.resize(plus);
    // Style suffixes in the comma form.
    name = ByteReplaceAll(name, "-BoldItalic", ",BoldItalic");
    name = ByteReplaceAll(name, "-BoldOblique", ",BoldItalic");
    name = ByteReplaceAll(name, "-Bold", ",Bold");
    name = ByteReplaceAll(name, "-Italic", ",Italic");
    name = ByteReplaceAll(name, "-Oblique", ",Italic");
    name = ByteReplaceAll(name, ",Bold,Bold", ",Bold");
    name = RemoveBlanks(name, true);
    const int32_t standard = StandardFontIndex(name);
    if (standard >= 1) name = StandardFontSubstitute(standard);

    bool bold = false, italic = false;
    auto strip = [&name](std::string_view suffix) {
        if (!name.ends_with(suffix)) return false;
        name.resize(name.size() - suffix.size());
        return true;
    };
    if (strip(",Bold")) bold = true;
    if (strip(",Italic")) italic = true;
    if (strip(",BoldItalic")) bold = italic = true;

    // Listing the installed families starts fontconfig: only when a name has to be looked for among them.
    const TDravikStringList* listed = nullptr;
    auto installed = [&listed]() -> const TDravikStringList& {
        if (!listed) listed = &GetInstalledFontFamilies(DEFAULT_CHARSET);
        return *listed;
    };
    auto choose = [&](const std::string& family, bool b, bool i) {
        Font.Name = Wide(family);
        Font.Style = {b, i};
    };
    if (name.empty()) {
        Font.Name = u"Arial";
        return;
    }
    // A standard font is drawn with its URW face when that is installed, whatever else is.
    if (const char* urw = standard >= 1 ? URWFamilyOf(name) : nullptr;
        urw && (FamilyFoundByPath(Wide(urw)) || installed().IndexOf(urw) >= 0)) {
        choose(urw, bold, italic);
        return;
    }
    const TDravikStringList& families = installed();
    if (bold || italic) {
        const std::string wanted = name + (bold ? "Bold" : "") + (italic ? "Italic" : "");
        for (int32_t i = 0; i < families.Count(); ++i) {
            const std::string& family = families.GetString(i);
            if (!family.empty() && family[0] == name[0] && RemoveBlanks(family, false) == wanted) {
                choose(family, bold, italic);
                return;
            }
        }
    }
    for (int32_t i = 0; i < families.Count(); ++i) {
        const std::string& family = families.GetString(i);
        if (family.empty() || family[0] != name[0]) continue;
        if (RemoveBlanks(family, true) == name || family == name) {
            choose(family, bold, italic);
            return;
        }
        if (family + "Italic" == name) {
            choose(family, bold, true);
            return;
        }
    }
    // Not installed under its own name. The standard substitutes are asked for by their family names,
    // which the platform maps to its stand-ins; anything else by the descriptor's kind.
    if (const std::u16string family = PlatformFamilyOf(name); !family.empty()) {
        Font.Name = family;
        Font.Style = {bold, italic};
        return;
    }
    // Any other font: a face of its kind, with the weight and slant its name gives, so that a bold font
    // does not come out regular. The URW faces when installed, as for the standard fonts.
    const char* kind = "Arial";
    if (Flags & 1) kind = "Courier";
    if (Flags & 2) kind = "Times New Roman";
    const char* urw = (Flags & 2) ? "Nimbus Roman" : (Flags & 1) ? "Nimbus Mono PS" : "Nimbus Sans";
    Font.Name = Wide(families.IndexOf(urw) >= 0 ? urw : kind);
    Font.Style = {bold, italic};
    if (Flags & 64) Font.Style.Italic = true;
    if (Flags & 0x40000) Font.Style.Bold = true;  // ForceBold
}

}  // namespace brinvale
