// Helpers for the font-program tests: outlines as contours of points, FreeType as the outside reader of
// the same font files, and small writers of Type 1 private parts and CFF programs built byte by byte
// from the published formats (so a test never builds its input with the code under test).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "pdf/render/DravikType1.h"

namespace brinvale::testsupport {

struct TOutlinePoint {
    double X, Y;
    bool On;
};
using TContours = std::vector<std::vector<TOutlinePoint>>;

// A contour whose last on-curve point repeats its first loses that point; one-point contours go. Both
// readers are normalised the same way, since FreeType drops such points itself in some cases.
inline TContours Normalised(TContours contours) {
    TContours out;
    for (auto& c : contours) {
        if (c.size() >= 2 && c.back().On && std::fabs(c.back().X - c[0].X) < 1e-6 && std::fabs(c.back().Y - c[0].Y) < 1e-6)
            c.pop_back();
        if (c.size() >= 2) out.push_back(std::move(c));
    }
    return out;
}

inline TContours ContoursOf(const TPDFGlyphOutline& Outline) {
    TContours contours;
    for (const TPDFGlyphOutlineCommand& c : Outline.Commands()) {
        switch (c.Kind) {
            case TPDFGlyphOutline::KindMoveTo: contours.push_back({{c.X1, c.Y1, true}}); break;
            case TPDFGlyphOutline::KindLineTo:
                if (!contours.empty()) contours.back().push_back({c.X1, c.Y1, true});
                break;
            case TPDFGlyphOutline::KindCurveTo:
                if (!contours.empty()) {
                    contours.back().push_back({c.X1, c.Y1, false});
                    contours.back().push_back({c.X2, c.Y2, false});
                    contours.back().push_back({c.X3, c.Y3, true});
                }
                break;
            default: break;
        }
    }
    return Normalised(std::move(contours));
}

// A font file opened by FreeType, glyphs read unhinted at one pixel per font unit (1/64 precision).
class TFreeTypeFont {
public:
    explicit TFreeTypeFont(const std::string& Data) : Data_(Data) {
        FT_Init_FreeType(&Library_);
        if (FT_New_Memory_Face(Library_, reinterpret_cast<const FT_Byte*>(Data_.data()), static_cast<FT_Long>(Data_.size()),
                               0, &Face_) != 0)
            Face_ = nullptr;
        else
            FT_Set_Char_Size(Face_, 0, static_cast<FT_F26Dot6>(Face_->units_per_EM) * 64, 72, 72);
    }
    ~TFreeTypeFont() {
        if (Face_) FT_Done_Face(Face_);
        FT_Done_FreeType(Library_);
    }
    bool Ok() const { return Face_ != nullptr; }
    int GlyphCount() const { return Face_ ? static_cast<int>(Face_->num_glyphs) : 0; }
    std::string GlyphName(int Gid) const {
        char name[256] = {};
        if (FT_Get_Glyph_Name(Face_, Gid, name, sizeof name) != 0) return {};
        return name;
    }
    // False when FreeType refuses the glyph.
    bool Contours(int Gid, TContours& Out) const {
        Out.clear();
        if (FT_Load_Glyph(Face_, Gid, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
        const FT_Outline& o = Face_->glyph->outline;
        int start = 0;
        for (int c = 0; c < o.n_contours; ++c) {
            std::vector<TOutlinePoint> contour;
            for (int p = start; p <= o.contours[c]; ++p)
                contour.push_back({o.points[p].x / 64.0, o.points[p].y / 64.0, FT_CURVE_TAG(o.tags[p]) == FT_CURVE_TAG_ON});
            start = o.contours[c] + 1;
            Out.push_back(std::move(contour));
        }
        Out = Normalised(std::move(Out));
        return true;
    }

private:
    std::string Data_;
    FT_Library Library_ = nullptr;
    FT_Face Face_ = nullptr;
};

inline std::string Describe(const TContours& c) {
    std::string s;
    for (const auto& contour : c) {
        s += "[";
        for (const auto& p : contour) s += (p.On ? " " : " ~") + std::to_string(p.X) + "," + std::to_string(p.Y);
        s += " ]";
    }
    return s;
}

// Contours compare in any order (a composite glyph may draw its accent first); points in order.
inline bool SameContours(TContours a, TContours b, double Tolerance) {
    if (a.size() != b.size()) return false;
    auto byStart = [](const std::vector<TOutlinePoint>& p, const std::vector<TOutlinePoint>& q) {
        return std::make_pair(p[0].X, p[0].Y) < std::make_pair(q[0].X, q[0].Y);
    };
    std::sort(a.begin(), a.end(), byStart);
    std::sort(b.begin(), b.end(), byStart);
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (size_t k = 0; k < a[i].size(); ++k) {
            if (a[i][k].On != b[i][k].On || std::fabs(a[i][k].X - b[i][k].X) > Tolerance ||
                std::fabs(a[i][k].Y - b[i][k].Y) > Tolerance)
                return false;
        }
    }
    return true;
}

// ---- Writers from the published formats ----

// The Type 1 encryption (the inverse of what the decoder does), with N leading zero bytes.
inline std::string Type1Encrypt(uint16_t Key, const std::string& Plain, int Leading) {
    std::string in = std::string(static_cast<size_t>(Leading), '\0') + Plain;
    std::string out;
    uint16_t r = Key;
    for (char ch : in) {
        const uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (r >> 8));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
        out += static_cast<char>(c);
    }
    return out;
}

// Type 1 charstring bytes of small integers and operators: numbers as the one-, two- or five-byte forms.
inline std::string T1Number(int v) {
    std::string s;
    if (v >= -107 && v <= 107) {
        s += static_cast<char>(v + 139);
    } else if (v >= 108 && v <= 1131) {
        v -= 108;
        s += static_cast<char>(247 + v / 256);
        s += static_cast<char>(v % 256);
    } else if (v >= -1131 && v <= -108) {
        v = -v - 108;
        s += static_cast<char>(251 + v / 256);
        s += static_cast<char>(v % 256);
    } else {
        s += static_cast<char>(255);
        for (int k = 3; k >= 0; --k) s += static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF);
    }
    return s;
}

// A Type 1 private part with plain charstrings (lenIV -1), encrypted with the eexec key.
inline std::string Type1PrivatePart(const std::map<int, std::string>& Subrs,
                                    const std::vector<std::pair<std::string, std::string>>& Glyphs) {
    std::string text =
        "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
        "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/lenIV -1 def\n/Subrs " +
        std::to_string(Subrs.size()) + " array\n";
    for (const auto& [number, code] : Subrs)
        text += "dup " + std::to_string(number) + " " + std::to_string(code.size()) + " RD " + code + " NP\n";
    text += "ND\n2 index /CharStrings " + std::to_string(Glyphs.size()) + " dict dup begin\n";
    for (const auto& [name, code] : Glyphs) text += "/" + name + " " + std::to_string(code.size()) + " RD " + code + " ND\n";
    text += "end\nend\nreadonly put\n";
    return Type1Encrypt(55665, text, 4);
}

// CFF pieces.
inline std::string Be(uint32_t v, int Bytes) {
    std::string s;
    for (int k = Bytes - 1; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
    return s;
}
inline std::string CffIndex(const std::vector<std::string>& Items) {
    if (Items.empty()) return Be(0, 2);
    uint32_t total = 1;
    for (const auto& i : Items) total += static_cast<uint32_t>(i.size());
    const int offSize = total < 256 ? 1 : total < 65536 ? 2 : total < (1u << 24) ? 3 : 4;
    std::string s = Be(static_cast<uint32_t>(Items.size()), 2) + static_cast<char>(offSize);
    uint32_t offset = 1;
    s += Be(offset, offSize);
    for (const auto& i : Items) s += Be(offset += static_cast<uint32_t>(i.size()), offSize);
    for (const auto& i : Items) s += i;
    return s;
}
// A DICT integer in the 5-byte form, so offsets can be patched without changing sizes.
inline std::string DictInt(int32_t v) { return std::string(1, '\x1d') + Be(static_cast<uint32_t>(v), 4); }
// A DICT real number from its decimal text (digits, ".", "-"), nibble by nibble.
inline std::string DictReal(const std::string& Text) {
    std::vector<int> nibbles;
    for (char c : Text) nibbles.push_back(c == '.' ? 0xA : c == '-' ? 0xE : c - '0');
    nibbles.push_back(0xF);
    if (nibbles.size() % 2) nibbles.push_back(0xF);
    std::string s(1, '\x1e');
    for (size_t i = 0; i < nibbles.size(); i += 2) s += static_cast<char>(nibbles[i] * 16 + nibbles[i + 1]);
    return s;
}
// A FontMatrix DICT entry of numbers given as decimal texts.
inline std::string DictMatrix(const std::vector<std::string>& Numbers) {
    std::string s;
    for (const std::string& n : Numbers) s += DictReal(n);
    return s + "\x0c\x07";
}
// Type 2 charstring integer (the short forms, or 28 for a 16-bit value).
inline std::string T2Number(int v) {
    if (v >= -1131 && v <= 1131) return T1Number(v);
    return std::string(1, '\x1c') + Be(static_cast<uint16_t>(v), 2);
}

// Type 2 charstring bytes: numbers, then an operator.
inline std::string T2(std::initializer_list<int> Numbers, const std::string& Op) {
    std::string s;
    for (const int n : Numbers) s += T2Number(n);
    return s + Op;
}

struct TCffFont {
    std::vector<std::string> CharStrings;
    std::vector<std::string> LocalSubrs;
    std::vector<std::string> GlobalSubrs;
    std::vector<std::string> Strings;
    std::string ExtraTop;     // more Top DICT entries, already encoded
    std::string Charset;      // custom charset bytes (placed after the charstrings); empty: predefined
    int PredefinedCharset = 0;
    int HeaderSize = 4;
    // CID-keyed: FDSelect bytes and one local subroutine list per font dictionary.
    bool CID = false;
    std::string FDSelect;
    std::vector<std::vector<std::string>> FontDictSubrs;
    std::vector<std::string> FontDictExtra;  // more entries of each Font DICT, already encoded (may be fewer)
};

// Lays out header, Name, Top DICT, String and Global Subr INDEXes, then the charstrings, charset,
// FDSelect, font DICTs and Private DICTs with their subroutines; offsets are fixed in a second pass.
inline std::string BuildCff(const TCffFont& F) {
    std::string top;
    std::string tail;
    std::string header = std::string("\x01\x00", 2) + static_cast<char>(F.HeaderSize) + '\x04' +
                         std::string(static_cast<size_t>(F.HeaderSize > 4 ? F.HeaderSize - 4 : 0), '\0');
    auto layout = [&](int32_t base, int32_t& charStrings, int32_t& charset, int32_t& fdSelect, int32_t& fdArray,
                      int32_t& priv, int32_t& privSize) {
        tail.clear();
        charStrings = base;
        tail += CffIndex(F.CharStrings);
        charset = F.Charset.empty() ? F.PredefinedCharset : base + static_cast<int32_t>(tail.size());
        tail += F.Charset;
        fdSelect = base + static_cast<int32_t>(tail.size());
        tail += F.FDSelect;
        // Private DICT: Subrs offset relative to the Private DICT.
        std::string privDict = DictInt(0) + '\x13';  // Subrs placeholder
        priv = base + static_cast<int32_t>(tail.size());
        privSize = static_cast<int32_t>(privDict.size());
        privDict = DictInt(privSize) + '\x13';
        tail += privDict + CffIndex(F.LocalSubrs);
        fdArray = 0;
        if (F.CID) {
            std::vector<std::string> fontDicts;
            std::string privates;
            auto extra = [&](size_t k) { return k < F.FontDictExtra.size() ? F.FontDictExtra[k] : std::string(); };
            std::vector<std::string> placeholders;
            for (size_t k = 0; k < F.FontDictSubrs.size(); ++k) placeholders.push_back(extra(k) + DictInt(0) + DictInt(0) + '\x12');
            const int32_t dictsSize = static_cast<int32_t>(CffIndex(placeholders).size());
            int32_t at = base + static_cast<int32_t>(tail.size()) + dictsSize;
            for (size_t k = 0; k < F.FontDictSubrs.size(); ++k) {
                const auto& subrs = F.FontDictSubrs[k];
                const std::string pd = DictInt(privSize) + '\x13';
                fontDicts.push_back(extra(k) + DictInt(privSize) + DictInt(at) + '\x12');
                privates += pd + CffIndex(subrs);
                at += static_cast<int32_t>(pd.size() + CffIndex(subrs).size());
            }
            fdArray = base + static_cast<int32_t>(tail.size());
            tail += CffIndex(fontDicts) + privates;
        }
    };
    int32_t cs = 0, charset = 0, fds = 0, fda = 0, priv = 0, privSize = 0;
    auto topDict = [&] {
        std::string t = F.ExtraTop;
        if (F.CID) t = DictInt(391) + DictInt(392) + DictInt(0) + "\x0c\x1e" + t;  // ROS first
        t += DictInt(cs) + '\x11' + DictInt(charset) + '\x0f' + DictInt(privSize) + DictInt(priv) + '\x12';
        if (F.CID) t += DictInt(fds) + "\x0c\x25" + DictInt(fda) + "\x0c\x24";
        return t;
    };
    std::vector<std::string> strings = F.Strings;
    if (F.CID) strings.insert(strings.begin(), {"Adobe", "Identity"});
    for (int pass = 0; pass < 2; ++pass) {
        const std::string front = header + CffIndex({"F"}) + CffIndex({topDict()}) + CffIndex(strings) + CffIndex(F.GlobalSubrs);
        layout(static_cast<int32_t>(front.size()), cs, charset, fds, fda, priv, privSize);
    }
    return header + CffIndex({"F"}) + CffIndex({topDict()}) + CffIndex(strings) + CffIndex(F.GlobalSubrs) + tail;
}

}  // namespace brinvale::testsupport
