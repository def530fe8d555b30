// The glyph drawers of Type 1/CFF and Type 3 fonts, the ToUnicode reader and the composite widths. The
// collection itself is in DravikFontRasterizerCollection.cpp, the installed-font choice in
// DravikFontRasterizerSubstitution.cpp.
#include "pdf/render/DravikFontRasterizer.h"

#include <algorithm>
#include <iterator>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cmath>
#include <exception>
#include <optional>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikMath.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/image/DravikImageDecoder.h"
#include "pdf/image/DravikInlineImage.h"
#include "pdf/render/DravikGenericCanvas.h"
#include "pdf/render/DravikPicasso.h"

namespace brinvale {

// ---- TPDFFontRasterizer ----

std::string DecodeFontStream(TPDFStream* Stream, TPDFObject* Ref, const TPDFFontStreamEvent& OnDecrypt,
                             const TPDFFontStreamEvent& OnEncrypt) {
    // A null stream gives an empty string. The two hooks bracket the read: OnDecrypt runs before
    // the decoded data is taken and OnEncrypt after it. Both run only when Ref is an indirect
    // reference, and each is skipped when unset.
    if (!Stream) return {};
    const bool hooks = PDFCast<TPDFIndRef>(Ref) != nullptr;
    if (hooks && OnDecrypt) OnDecrypt(Stream, Ref);
    std::string data = Stream->GetDecodedData();
    if (hooks && OnEncrypt) OnEncrypt(Stream, Ref);
    return data;
}

// Passes this rasterizer's own OnDecryptStream and OnEncryptStream hooks, so every stream a drawer
// reads goes through the same pair.
std::string TPDFFontRasterizer::DecodeStream(TPDFStream* Stream, TPDFObject* Ref) const {
    return DecodeFontStream(Stream, Ref, OnDecryptStream, OnEncryptStream);
}

// ---- TPDFType1Rasterizer ----

namespace {

// Plays an outline in program units into the canvas: offset, scaled to glyph units, mapped.
class TCanvasSink final : public TPDFGlyphOutlineSink {
public:
    // Keeps the canvas by reference, so the canvas must outlive the sink. The matrix is held by
    // value, so the caller's matrix may change or go away after construction.
    TCanvasSink(TPDFGenericCanvas& Canvas, const TPDFMatrix& M) : Canvas_(Canvas), M_(M) {}
    void MoveTo(double X, double Y) override {
        const TPDFPoint p = TransformPoint(M_, {X, Y});
        Canvas_.MoveTo(p.x, p.y);
    }
    void LineTo(double X, double Y) override {
        const TPDFPoint p = TransformPoint(M_, {X, Y});
        Canvas_.LineTo(p.x, p.y);
    }
    void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
        const TPDFPoint p1 = TransformPoint(M_, {X1, Y1}), p2 = TransformPoint(M_, {X2, Y2}),
                        p3 = TransformPoint(M_, {X3, Y3});
        Canvas_.CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    }
    void ClosePath() override { Canvas_.ClosePath(); }

private:
    TPDFGenericCanvas& Canvas_;
    TPDFMatrix M_;
};

bool UsableScale(double s) { return std::isfinite(s) && s != 0 && std::fabs(s) < 1e6; }

}  // namespace

// Falls back to 1.0 whenever the program's scale is unusable, so callers can always multiply or
// divide by the result.
double TPDFType1Rasterizer::GetGlyphScale() {
    const double s = Decoder.GetGlyphScale();
    return UsableScale(s) ? s : 1.0;
}

// A key the program already holds, and any "GID:" or "CID:" key, is returned unchanged. Only a key
// of exactly six characters starting "U+" is read as a hex label, so "U+0041" gives 0x41. Any
// other key is looked up as a glyph-list name.
std::string TPDFType1Rasterizer::ProgramKey(std::string_view GlyphKey) const {
    if (Decoder.FindGlyphIndex(GlyphKey) >= 0 || GlyphKey.starts_with("GID:") || GlyphKey.starts_with("CID:"))
        return std::string(GlyphKey);
    const bool label = GlyphKey.size() == 6 && GlyphKey.starts_with("U+");
    uint32_t u = 0;
    if (label) {
        // A label whose hex does not parse leaves u at 0, and the key is then returned as it
        // stands.
        if (std::from_chars(GlyphKey.data() + 2, GlyphKey.data() + 6, u, 16).ec != std::errc()) u = 0;
    } else {
        u = GlyphNameToUnicode(GlyphKey);
    }
    if (u == 0) return std::string(GlyphKey);
    // A name the program does not hold finds the glyph of the same character under its other names: the
    // glyph list's, "uniXXXX" or "uXXXX" (a "U+" label of a stand-in's text, a /Differences name).
    const std::string listed = UnicodeToGlyphName(static_cast<uint16_t>(u));
    // For u = 0x41 the candidates are the glyph list's name, "uni0041" and "u0041", tried in that
    // order. The first one the program holds is the answer.
    char uni[16], short_[16];
    std::snprintf(uni, sizeof uni, "uni%04X", static_cast<unsigned>(u));
    std::snprintf(short_, sizeof short_, "u%04X", static_cast<unsigned>(u));
    for (const std::string_view name : {std::string_view(listed), std::string_view(uni), std::string_view(short_)})
        if (!name.empty() && Decoder.FindGlyphIndex(name) >= 0) return std::string(name);
    // Otherwise the character map finds it, whatever the glyph is named.
    if (std::string key = UnicodeGlyphKey(u); !key.empty()) return key;
    // When nothing matched, a "U+" label becomes the glyph list's name for its character, while
    // any other key comes back unchanged.
    return label ? listed : std::string(GlyphKey);
}

std::string TPDFType1Rasterizer::UnicodeGlyphKey(uint32_t U) const {
    // The lower_bound needs UnicodeGlyphs sorted by code. An entry whose glyph index is 0 counts
    // as no glyph.
    const auto it = std::lower_bound(UnicodeGlyphs.begin(), UnicodeGlyphs.end(), U,
                                     [](const std::pair<uint16_t, uint16_t>& e, uint32_t u) { return e.first < u; });
    if (it == UnicodeGlyphs.end() || it->first != U || it->second == 0) return {};
    // The glyph's own key: its name, or "CID:" and its CID in a CID-keyed program.
    std::string key = Decoder.GlyphName(it->second);
    // The name is returned only when it finds the same glyph index again. An unnamed glyph, or a
    // name that leads to a different glyph, gives an empty key so the caller keeps its own.
    return !key.empty() && Decoder.FindGlyphIndex(key) == it->second ? key : std::string();
}

bool TPDFType1Rasterizer::DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& M, double X, double Y,
                                    std::string_view GlyphKey) {
    // A program whose FontMatrix gives no scale draws nothing rather than dividing by it.
    const double d = Decoder.GetGlyphScale();
    if (!UsableScale(d)) return false;
    // The offset comes in units of d; the outline goes through the whole matrix of its program (or of its
    // Font DICT), so that a slanted, mirrored or turned FontMatrix shows as such.
    const TPDFGlyphOutline& outline = Decoder.GetGlyphOutline(ProgramKey(GlyphKey));
    const std::array<double, 6>& f = Decoder.GetFontMatrix(outline.FontDict);
    // The offset is folded into the font matrix's translation before M is applied. With d = 0.001
    // and X = 500, for example, the outline moves by 0.5 program units and then goes through M.
    const TPDFMatrix m = MultiplyMatrix({f[0], f[1], f[2], f[3], f[4] + X * d, f[5] + Y * d}, M);
    TCanvasSink sink(Canvas, m);
    outline.Replay(sink);
    // A partly decoded outline is still played into the canvas; the Complete flag only tells the
    // caller whether all of it was.
    return outline.Complete;
}

double TPDFType1Rasterizer::GetGlyphAdvance(std::string_view GlyphKey) {
    // A program without advances, or a glyph the program cannot find or whose index lies past the
    // table, gives an advance of 0.
    if (Advances.empty()) return 0;
    const int32_t g = Decoder.FindGlyphIndex(ProgramKey(GlyphKey));
    return g >= 0 && static_cast<size_t>(g) < Advances.size() ? Advances[static_cast<size_t>(g)] : 0;
}

bool TPDFType1Rasterizer::GetBuiltInEncoding(TGlyphNames& Names) const {
    const std::string& text = Decoder.ClearTextPart();
    const size_t at = text.find("/Encoding");
    if (at == std::string::npos) return false;
    // The 9 skips the characters of "/Encoding". Only the text after the first occurrence is read.
    std::string_view rest = std::string_view(text).substr(at + 9);
    // "/Encoding StandardEncoding def" names the standard one.
    const size_t firstWord = rest.find_first_not_of(" \t\r\n");
    if (firstWord == std::string_view::npos || rest.substr(firstWord).starts_with("StandardEncoding")) return false;
    TGlyphNames names;
    bool any = false;
    // "dup <code> /<name> put" entries, up to the def that ends the array.
    size_t pos = 0;
    // Entries are read only up to the first " def" after the keyword, or to the end of the text
    // when there is none.
    const size_t end = std::min(rest.find(" def"), rest.size());
    while ((pos = rest.find("dup ", pos)) != std::string_view::npos && pos < end) {
        pos += 4;
        int32_t code = -1;
        const char* first = rest.data() + pos;
        const auto [next, ec] = std::from_chars(first, rest.data() + rest.size(), code);
        // When no number follows "dup ", the search goes on from just past it, so a malformed
        // entry is skipped rather than ending the read.
        if (ec != std::errc()) continue;
        size_t p = static_cast<size_t>(next - rest.data());
        while (p < rest.size() && (rest[p] == ' ' || rest[p] == '\t')) ++p;
        if (p >= rest.size() || rest[p] != '/') continue;
        const size_t nameEnd = rest.find_first_of(" \t\r\n/", p + 1);
        // A name that runs to the very end of the text has no terminator, and reading stops there.
        if (nameEnd == std::string_view::npos) break;
        // For example, "dup 65 /A put" sets code 65 to "A". Codes outside 0..255 are passed over,
        // but reading still moves past their names.
        if (code >= 0 && code <= 255) {
            names[static_cast<size_t>(code)] = std::string(rest.substr(p + 1, nameEnd - p - 1));
            any = true;
        }
        pos = nameEnd;
    }
    // A program whose array names nothing keeps the names it was given.
    if (any) Names = names;
    return any;
}

// ---- TPDFType3Rasterizer ----

TPDFType3Rasterizer::TPDFType3Rasterizer() = default;
TPDFType3Rasterizer::~TPDFType3Rasterizer() = default;

// Every piece of state is reset first, so a reload, or a load with a null dictionary, leaves no
// glyphs from before and an identity FontMatrix.
void TPDFType3Rasterizer::Load(TPDFDictionary* FontDict) {
    FontDict_ = FontDict;
    Images_.clear();
    FontMatrix = TPDFMatrix();
    Names_.clear();
    Procedures_.clear();
    PlainFill_.clear();
    Index_.clear();
    if (!FontDict) return;
    // The FontMatrix is taken only from an array of exactly six items. An item that is not a
    // number keeps the identity's value in its place.
    if (auto* m = PDFCast<TPDFArray>(ResolveObject(FontDict->GetValue("FontMatrix"))); m && m->Count() == 6) {
        double* v[6] = {&FontMatrix.a, &FontMatrix.b, &FontMatrix.c, &FontMatrix.d, &FontMatrix.e, &FontMatrix.f};
        for (int32_t i = 0; i < 6; ++i)
            if (auto* n = PDFCast<TPDFNumeric>(ResolveObject(m->GetItem(i)))) *v[i] = n->GetValue();
    }
    auto* procs = PDFCast<TPDFDictionary>(ResolveObject(FontDict->GetValue("CharProcs")));
    if (!procs) return;
    // Names_, Procedures_ and PlainFill_ are parallel vectors indexed through Index_. A duplicate
    // name keeps the index of its first entry, since emplace does not overwrite.
    for (int32_t i = 0; i < procs->Count(); ++i) {
        const TPDFDictionaryEntry entry = procs->GetEntry(i);
        std::string name = entry.Key ? entry.Key->Value() : std::string();
        std::string content;
        // Only procedures given by indirect reference are decoded; a direct value leaves the
        // procedure empty.
        if (auto* ref = PDFCast<TPDFIndRef>(entry.Value)) content = DecodeStream(PDFCast<TPDFStream>(ResolveObject(ref)), ref);
        Index_.emplace(name, Names_.size());
        Names_.push_back(std::move(name));
        Procedures_.push_back(std::move(content));
        // A value of -1 marks a procedure not yet checked by IsPlainFill.
        PlainFill_.push_back(-1);
    }
}

bool TPDFType3Rasterizer::IsPlainFill(std::string_view GlyphName) {
    const auto it = Index_.find(std::string(GlyphName));
    if (it == Index_.end()) return false;
    // Holds the cached answer: -1 unknown, 0 no, 1 yes. It is set to 0 before the scan, so every
    // early return below leaves "no" cached.
    int8_t& known = PlainFill_[it->second];
    if (known >= 0) return known == 1;
    known = 0;
    const std::string& text = Procedures_[it->second];
    int32_t operands = 0;
    bool boxed = false, path = false, filled = false;
    // Accepts only this shape: d1 with six operands first, then m, l, c, h and cm with their exact
    // operand counts, and f once at the end. For example "0 0 0 0 10 10 d1 0 0 m 10 0 l 10 10 l h
    // f" passes.
    for (size_t i = SkipPDFWhiteSpaceAndComments(text, 0); i < text.size(); i = SkipPDFWhiteSpaceAndComments(text, i)) {
        const size_t start = i++;
        if (IsPDFDelimiter(static_cast<unsigned char>(text[start]))) return false;  // strings, names, arrays
        while (i < text.size() && !EndsPDFToken(static_cast<unsigned char>(text[i]))) ++i;
        const std::string_view token(text.data() + start, i - start);
        if (IsPDFNumber(token)) {
            ++operands;
            continue;
        }
        // Each operator with exactly its operands, in the order d1, path, f.
        const int32_t need = token == "d1" || token == "c" || token == "cm" ? 6
                             : token == "m" || token == "l"                  ? 2
                                                                             : 0;
        const bool knownOperator = token == "d1" || token == "c" || token == "cm" || token == "m" ||
                                    token == "l" || token == "h" || token == "f";
        // The check (token == "d1") == boxed lets d1 through only while nothing is boxed yet, and
        // every other operator only after it. It also refuses any operator that comes after f.
        if (!knownOperator || operands != need || filled || (token == "d1") == boxed) return false;
        if (token == "d1") boxed = true;
        if (token == "m") path = true;
        if (token == "f") {
            if (!path) return false;
            filled = true;
        }
        operands = 0;
    }
    // Numbers left over after f, such as a trailing "1 2", make the procedure not plain.
    known = filled && operands == 0 ? 1 : 0;
    return known == 1;
}

std::string TPDFType3Rasterizer::GetCharProc(std::string_view GlyphName) const {
    const auto it = Index_.find(std::string(GlyphName));
    // Returns a copy of the procedure text, or an empty string for an unknown name.
    return it == Index_.end() ? std::string() : Procedures_[it->second];
}

bool TPDFType3Rasterizer::DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& M, double X, double Y,
                                    std::string_view GlyphKey) {
    const auto it = Index_.find(std::string(GlyphKey));
    if (it == Index_.end()) return false;
    // Glyph space is placed at (X, Y) and then mapped through M. Later cm operators are put in
    // front of this matrix.
    TPDFMatrix d = MultiplyMatrix({1, 0, 0, 1, X, Y}, M);
    const std::string& text = Procedures_[it->second];
    std::vector<std::string_view> operands;
    // An empty stack pops as 0, so an operator given too few operands reads the missing ones as
    // zeros.
    auto pop = [&operands]() {
        if (operands.empty()) return 0.0;
        const double v = PDFStrToFloat(operands.back());
        operands.pop_back();
        return v;
    };
    Canvas.BeginPath();
    std::optional<TInlineImageScan> inlineScan;  // for the procedure's inline images, made at the first
    size_t i = 0;
    while (i < text.size()) {
        i = SkipPDFWhiteSpaceAndComments(text, i);
        if (i >= text.size()) break;
        const size_t start = i;
        const char c = text[i];
        // Literal strings are skipped as one token. Nested parentheses are counted and a backslash
        // skips the next character, so an escaped ")" does not end the string.
        if (c == '(') {
            int32_t depth = 0;
            for (; i < text.size(); ++i) {
                if (text[i] == '\\') {
                    ++i;
                    continue;
                }
                if (text[i] == '(') ++depth;
                if (text[i] == ')' && --depth == 0) break;
            }
            i = std::min(i + 1, text.size());
        } else if (c == '<') {
            // A "<" skips to the next ">", or to the end of the text when none follows.
            i = text.find('>', i);
            i = i == std::string::npos ? text.size() : i + 1;
        } else if (c == '\'' || c == '[' || c == ']') {
            ++i;
        } else {
            ++i;
            while (i < text.size() && !EndsPDFToken(static_cast<unsigned char>(text[i]))) ++i;
        }
        const std::string_view token(text.data() + start, i - start);
        if (token == "m" || token == "l") {
            // The y operand is on top of the stack, so it is popped before x.
            const double y = pop(), x = pop();
            const TPDFPoint p = TransformPoint(d, {x, y});
            token == "m" ? Canvas.MoveTo(p.x, p.y) : Canvas.LineTo(p.x, p.y);
        } else if (token == "c") {
            double v[6];
            // The pops run from the last slot down, so v keeps the operands in the order they were
            // written.
            for (int k = 5; k >= 0; --k) v[k] = pop();
            const TPDFPoint p1 = TransformPoint(d, {v[0], v[1]}), p2 = TransformPoint(d, {v[2], v[3]}),
                            p3 = TransformPoint(d, {v[4], v[5]});
            Canvas.CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
        } else if (token == "h") {
            Canvas.ClosePath();
        } else if (token == "f") {
            Canvas.FillPath();
        } else if (token == "cm") {
            double v[6];
            for (int k = 5; k >= 0; --k) v[k] = pop();
            // The new matrix goes in front of d, so cm operands are given in the current glyph
            // space.
            d = MultiplyMatrix({v[0], v[1], v[2], v[3], v[4], v[5]}, d);
        } else if (token == "BI") {
            // The glyph's inline image is decoded once and drawn from then on; reading goes on behind it.
            auto image = Images_.find(it->first);
            if (image == Images_.end()) {
                TPDFInlineImage parsed;
                // Position is one past the current offset. It is clamped so that adding 1 cannot
                // overflow int32.
                auto position = static_cast<int32_t>(std::min<size_t>(i, INT32_MAX - 1)) + 1;
                auto* resources = FontDict_ ? PDFCast<TPDFDictionary>(ResolveObject(FontDict_->GetValue("Resources")))
                                            : nullptr;
                // The scan is made once per draw and shared by every inline image in the
                // procedure.
                if (!inlineScan) inlineScan.emplace(text);
                if (!ParseInlineImage(text, position, parsed, OnResolveObject, resources, &*inlineScan)) {
                    // When parsing fails, reading still moves to at least where the parser
                    // stopped, so the image's bytes are not read as operators.
                    i = std::max(i, static_cast<size_t>(std::max(position - 1, 0)));
                    continue;
                }
                auto decoder = std::make_unique<TPDFImageDecoder>();
                decoder->OnResolveObject = OnResolveObject;
                decoder->FillColor = FillColor;
                try {
                    decoder->DecodeInlineImage(parsed, FontDict_ ? FontDict_->Owner() : nullptr);
                } catch (const std::exception&) {
                    // Codec data that fails leaves the glyph without its image.
                }
                // An entry is stored even when decoding threw, so a broken image is not tried
                // again. Its Resume still lets later draws skip its bytes.
                image = Images_.emplace(it->first, TGlyphImage{std::move(decoder), static_cast<size_t>(position - 1)}).first;
            }
            // Only a TPDFPicasso canvas receives the image. On other canvases the image is
            // skipped, but reading still resumes after its data.
            if (auto* picasso = dynamic_cast<TPDFPicasso*>(&Canvas)) image->second.Decoder->DrawOnCanvas(*picasso, d, FillColor);
            i = std::max(i, image->second.Resume);
        } else {
            // The other operators are the interpreter's; their operands stay unused.
            if (operands.size() >= 4096) operands.erase(operands.begin(), operands.begin() + 2048);
            operands.push_back(token);
        }
    }
    // Once the glyph's procedure is found this always reports success, whatever it drew.
    return true;
}

// ---- ToUnicode ----

namespace {

// The next "<hex>" at or after Pos (before Limit): its value, -2 when a "[" comes first (consumed), -1 when
// not a number or none is left. Pos moves past what was read. Only the bytes up to the code are looked at,
// so that reading a block stays linear in its length.
int64_t ReadHexCode(std::string_view Text, size_t& Pos, size_t Limit, std::vector<int32_t>* Units = nullptr) {
    // Searches are limited to the text before Limit. A "[" counts only when it lies between Pos
    // and the next "<", so "[<0041><0042>]" gives -2 first and then 0x41 on the next call.
    const std::string_view window = Text.substr(0, Limit);
    const size_t lt = window.find('<', Pos);
    const size_t bracket = window.substr(0, lt).find('[', Pos);
    if (bracket != std::string_view::npos) {
        Pos = bracket + 1;
        return -2;
    }
    if (lt == std::string_view::npos) {
        Pos = Limit;
        return -1;
    }
    const size_t gt = window.find('>', lt + 1);
    if (gt == std::string_view::npos) {
        Pos = Limit;
        return -1;
    }
    Pos = gt + 1;
    std::string digits;
    // Whitespace inside the brackets is dropped, so "<00 41>" reads as 0x41. Any non-hex character
    // makes the code -1.
    for (char c : Text.substr(lt + 1, gt - lt - 1))
        if (!IsPDFWhiteSpace(static_cast<unsigned char>(c))) digits += c;
    if (digits.empty()) return -1;
    for (char c : digits)
        if (!IsPDFHexDigit(c)) return -1;
    if (Units && digits.size() > 4) {
        // Several UTF-16 units; a trailing shorter group is dropped.
        const size_t before = Units->size();
        // Each full group of four digits becomes one unit. "<00410042>" gives 0x41 and 0x42, and
        // "<004100>" gives only 0x41.
        for (size_t i = 0; i + 4 <= digits.size(); i += 4) Units->push_back(std::stoi(digits.substr(i, 4), nullptr, 16));
        // Returns the first element of Units, which is the first new unit when Units came in
        // empty, as every caller here passes it.
        return Units->size() > before ? Units->front() : -1;
    }
    // Without a Units list, more than eight digits cannot be read as a code and give -1. Up to
    // eight digits fit in the int64 value.
    if (digits.size() > 8) return -1;
    const int64_t value = std::stoll(digits, nullptr, 16);
    if (Units) Units->push_back(static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX)));
    return value;
}

}  // namespace

void TPDFCMap::Clear() {
    // DroppedEntries is reset too, so it counts only what the next parse refuses.
    Entries_.clear();
    FirstWins_.clear();
    DroppedEntries = 0;
}

// Must run after the last Add and before any Find, because Find reads only FirstWins_.
void TPDFCMap::Finish() {
    // The first entry wins: the ranges go in last first, so that the latest is the first read.
    std::vector<std::pair<uint32_t, uint32_t>> reversed;
    reversed.reserve(Entries_.size());
    for (auto e = Entries_.rbegin(); e != Entries_.rend(); ++e) reversed.emplace_back(e->First, e->Last);
    FirstWins_ = LatestRangePieces(reversed);
    // Each piece's index points into the reversed list and is mapped back to its entry. With three
    // entries, for example, reversed index 0 is entry 2.
    for (TDravikRangePiece& piece : FirstWins_) piece.Range = static_cast<uint32_t>(Entries_.size() - 1 - piece.Range);
}

const TPDFCMapEntry* TPDFCMap::Find(uint32_t Code) const {
    // The binary search relies on the pieces being sorted by First and not overlapping. The piece
    // before the first one that starts above Code is the only one that can cover Code.
    auto it = std::upper_bound(FirstWins_.begin(), FirstWins_.end(), Code,
                               [](uint32_t c, const TDravikRangePiece& p) { return c < p.First; });
    if (it == FirstWins_.begin() || Code > std::prev(it)->Last) return nullptr;
    return &Entries_[std::prev(it)->Range];
}

std::array<const TPDFCMapEntry*, 256> TPDFCMap::LatestOfEachByte() const {
    // Unlike Find, the ranges go in here in their own order, so a later entry that covers a byte
    // takes it. Entries starting above 255 are left out, and the rest are cut at 255.
    std::array<const TPDFCMapEntry*, 256> latest{};
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    std::vector<size_t> entry;
    for (size_t i = 0; i < Entries_.size(); ++i) {
        if (Entries_[i].First > 255) continue;
        ranges.emplace_back(Entries_[i].First, std::min<uint32_t>(Entries_[i].Last, 255));
        entry.push_back(i);
    }
    for (const TDravikRangePiece& piece : LatestRangePieces(ranges))
        for (uint32_t c = piece.First; c <= piece.Last; ++c) latest[c] = &Entries_[entry[piece.Range]];
    return latest;
}

void ParseToUnicodeCMap(std::string_view Source, TPDFCMap& Map, const TDravikCMapLimits& Limits) {
    Map.Clear();
    const std::string stripped = PDFTextWithoutComments(Source);
    const std::string_view Text = stripped;
    const size_t csBegin = Text.find("begincodespacerange");
    // A map without a code-space range, or whose range does not hold two readable hex codes, is
    // left empty.
    if (csBegin == std::string_view::npos) return;
    const size_t csEnd = Text.find("endcodespacerange", csBegin);
    if (csEnd == std::string_view::npos) return;
    {
        size_t pos = csBegin + 19;
        const int64_t low = ReadHexCode(Text, pos, csEnd);
        const int64_t high = ReadHexCode(Text, pos, csEnd);
        if (low < 0 || high < 0) return;
    }
    // A negative MaxEntries allows no entries at all. Every entry over the limit is counted in
    // DroppedEntries instead of being stored.
    const size_t maxEntries = static_cast<size_t>(std::max(Limits.MaxEntries, 0));
    auto add = [&](TPDFCMapEntry entry) {
        if (Map.size() >= maxEntries)
            ++Map.DroppedEntries;
        else
            Map.Add(std::move(entry));
    };
    size_t pos = csEnd + 17;
    // The next block of each kind, searched again only once reading has passed it.
    size_t range = Text.find("beginbfrange", pos), chars = Text.find("beginbfchar", pos);
    for (;;) {
        if (range < pos) range = Text.find("beginbfrange", pos);
        if (chars < pos) chars = Text.find("beginbfchar", pos);
        if (range == std::string_view::npos && chars == std::string_view::npos) break;
        if (range < chars) {
            const size_t end = Text.find("endbfrange", range);
            if (end == std::string_view::npos) break;
            size_t p = range + 12;
            for (;;) {
                const int64_t low = ReadHexCode(Text, p, end);
                if (low < 0) break;
                const int64_t high = ReadHexCode(Text, p, end);
                if (high < 0) break;
                std::vector<int32_t> dest;
                const int64_t first = ReadHexCode(Text, p, end, &dest);
                if (first == -2) {
                    // An array: one destination string per code, as far as both go. The codes of a map
                    // are 16-bit, so a range that runs past 0xFFFF stops there.
                    const int64_t last = std::min<int64_t>(high, 0xFFFF);
                    for (int64_t code = low; code <= last; ++code) {
                        std::vector<int32_t> units;
                        const int64_t v = ReadHexCode(Text, p, end, &units);
                        if (v < 0) break;
                        // A destination whose value, or whose first unit when there are several,
                        // is 0xFFFF or more is not stored, but the next code still takes the next
                        // string.
                        if (v < 0xFFFF) add({static_cast<uint16_t>(code), static_cast<uint16_t>(code), std::move(units)});
                    }
                    const size_t close = Text.find(']', p);
                    // Reading resumes after the closing "]" when it lies inside the block, and
                    // otherwise at the block's end.
                    p = close == std::string_view::npos || close > end ? end : close + 1;
                    continue;
                }
                if (first < 0) break;
                // A range with a code above 0xFFFF, or with low above high, is passed over, and
                // reading goes on with the next triple.
                if (low <= 0xFFFF && high <= 0xFFFF && low <= high)
                    add({static_cast<uint16_t>(low), static_cast<uint16_t>(high), std::move(dest)});
            }
            // The 10 is the length of "endbfrange".
            pos = end + 10;
        } else {
            size_t end = Text.find("endbfchar", chars);
            const bool hasEnd = end != std::string_view::npos;
            // A char block without its end marker is read up to "endcmap", and nothing after it is
            // parsed.
            if (!hasEnd) end = Text.find("endcmap", chars);
            if (end == std::string_view::npos) break;
            size_t p = chars + 11;
            for (;;) {
                const int64_t code = ReadHexCode(Text, p, end);
                if (code < 0) break;
                std::vector<int32_t> dest;
                const int64_t value = ReadHexCode(Text, p, end, &dest);
                if (value < 0) break;
                if (code <= 0xFFFF) add({static_cast<uint16_t>(code), static_cast<uint16_t>(code), std::move(dest)});
            }
            if (!hasEnd) break;
            // The 9 is the length of "endbfchar".
            pos = end + 9;
        }
    }
    Map.Finish();
}

std::u16string CMapEntryText(const TPDFCMapEntry& Entry, uint32_t Code) {
    std::u16string text;
    for (size_t i = 0; i < Entry.Destination.size(); ++i) {
        int64_t v = Entry.Destination[i];
        // Only the last unit moves with the code. For an entry <20> <22> <0041>, code 0x21 gives
        // "B". Every unit is kept to 16 bits.
        if (i + 1 == Entry.Destination.size()) v += Code - Entry.First;
        text += static_cast<char16_t>(v & 0xFFFF);
    }
    return text;
}

std::u16string CMapLookup(const TPDFCMap& Map, uint32_t Code) {
    const TPDFCMapEntry* entry = Map.Find(Code);
    // A code no entry covers gives an empty string.
    return entry ? CMapEntryText(*entry, Code) : std::u16string();
}

// ---- composite widths ----

void TPDFCIDWidths::Read(const TPDFArray* W, int32_t DW, const TResolveObjectEvent& Resolve) {
    Default = DW;
    Ranges.clear();
    // The index is marked stale, so the next Find builds it again for the new ranges.
    IndexBuilt_ = false;
    if (!W) return;
    auto number = [&](int32_t i) { return PDFCast<TPDFNumeric>(ResolvePDFObject(W->GetItem(i), Resolve)); };
    // CIDs are clamped into the uint32 range. Widths are clamped to ±2e9, rounded half to even,
    // then clamped to int32.
    auto toCID = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0)); };
    auto toWidth = [](double v) {
        return static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(std::clamp(v, -2e9, 2e9)), INT32_MIN, INT32_MAX));
    };
    int32_t i = 0;
    // Each round needs at least two items left. A negative, missing or non-numeric first CID ends
    // the read.
    while (i < W->Count() - 1) {
        auto* first = number(i);
        if (!first || first->GetValue() < 0) break;
        TPDFObject* next = ResolvePDFObject(W->GetItem(i + 1), Resolve);
        if (auto* last = PDFCast<TPDFNumeric>(next)) {
            auto* w = i + 2 < W->Count() ? number(i + 2) : nullptr;
            if (!w) break;
            // "[20 30 1000]" gives CIDs 20..30 a width of 1000. A range whose last CID is below
            // its first is consumed but not stored.
            if (last->GetValue() >= first->GetValue())
                Ranges.push_back({toCID(first->GetValue()), toCID(last->GetValue()), toWidth(w->GetValue())});
            i += 3;
        } else if (auto* list = PDFCast<TPDFArray>(next)) {
            const uint32_t base = toCID(first->GetValue());
            // "[10 [500 600]]" gives CID 10 width 500 and CID 11 width 600. An item that is not a
            // number still takes its CID's place, and the list stops at the largest CID.
            for (int32_t k = 0; k < list->Count() && base + uint64_t(k) <= 0xFFFFFFFFu; ++k)
                if (auto* w = PDFCast<TPDFNumeric>(ResolvePDFObject(list->GetItem(k), Resolve)))
                    Ranges.push_back({base + uint32_t(k), base + uint32_t(k), toWidth(w->GetValue())});
            i += 2;
        } else {
            break;
        }
    }
}

void TPDFCIDVerticalMetrics::Read(const TPDFArray* W2, const TPDFArray* DW2, const TResolveObjectEvent& Resolve) {
    Entries.clear();
    auto numberOf = [&](const TPDFArray* A, int32_t i) -> const TPDFNumeric* {
        return A && i < A->Count() ? PDFCast<TPDFNumeric>(ResolvePDFObject(A->GetItem(i), Resolve)) : nullptr;
    };
    auto finite = [](const TPDFNumeric* n, double fallback) {
        return n && std::isfinite(n->GetValue()) ? std::clamp(n->GetValue(), -1e6, 1e6) : fallback;
    };
    // DW2 counts only with exactly two items. A non-finite value keeps the default as it was.
    if (DW2 && DW2->Count() == 2) {
        DefaultVY = finite(numberOf(DW2, 0), DefaultVY);
        DefaultW1 = finite(numberOf(DW2, 1), DefaultW1);
    }
    if (!W2) return;
    auto toCID = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0)); };
    int32_t i = 0;
    while (i < W2->Count() - 1) {
        const TPDFNumeric* first = numberOf(W2, i);
        // The negated comparison also ends the read on a NaN CID.
        if (!first || !(first->GetValue() >= 0)) break;
        TPDFObject* next = ResolvePDFObject(W2->GetItem(i + 1), Resolve);
        if (auto* last = PDFCast<TPDFNumeric>(next)) {
            // first last w1 vx vy
            const TPDFNumeric *w1 = numberOf(W2, i + 2), *vx = numberOf(W2, i + 3), *vy = numberOf(W2, i + 4);
            if (!w1 || !vx || !vy) break;
            if (last->GetValue() >= first->GetValue())
                Entries.push_back({toCID(first->GetValue()), toCID(last->GetValue()), finite(w1, DefaultW1),
                                   finite(vx, 0), finite(vy, DefaultVY)});
            i += 5;
        } else if (auto* list = PDFCast<TPDFArray>(next)) {
            // first [w1 vx vy  w1 vx vy ...]
            const uint32_t base = toCID(first->GetValue());
            // Each triple is one CID, so the k-th item belongs to CID base + k / 3. A trailing
            // incomplete triple is ignored.
            for (int32_t k = 0; k + 2 < list->Count() && base + uint64_t(k / 3) <= 0xFFFFFFFFu; k += 3) {
                const TPDFNumeric *w1 = numberOf(list, k), *vx = numberOf(list, k + 1), *vy = numberOf(list, k + 2);
                if (!w1 || !vx || !vy) break;
                const uint32_t cid = base + uint32_t(k / 3);
                Entries.push_back({cid, cid, finite(w1, DefaultW1), finite(vx, 0), finite(vy, DefaultVY)});
            }
            i += 2;
        } else {
            break;
        }
    }
}

void TPDFCIDVerticalMetrics::Find(uint32_t CID, double W0, double& W1, double& VX, double& VY) const {
    // A linear scan in which the first entry covering the CID wins.
    for (const TEntry& e : Entries) {
        if (CID >= e.First && CID <= e.Last) {
            W1 = e.W1;
            VX = e.VX;
            VY = e.VY;
            return;
        }
    }
    W1 = DefaultW1;
    // Without an entry, the vertical origin's x is half the horizontal width, so W0 = 1000 gives
    // VX = 500.
    VX = W0 / 2;
    VY = DefaultVY;
}

void TPDFCIDWidths::BuildIndex() const {
    IndexBuilt_ = true;
    Table_.clear();
    TableFirst_ = 0;
    // Ranges in order and apart (as writers give them): a binary search finds the only one that covers.
    InOrder_ = true;
    // The ranges are in order only when each one ends strictly before the next one starts.
    // Touching or overlapping ranges force the table.
    for (size_t i = 1; i < Ranges.size() && InOrder_; ++i) InOrder_ = Ranges[i - 1].Last < Ranges[i].First;
    if (InOrder_) return;
    // Otherwise a table over the 16-bit codes the ranges reach, filled backwards so the first range that
    // covers a code wins.
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const TRange& r : Ranges) {
        if (r.First > 0xFFFF) continue;
        lo = std::min(lo, r.First);
        hi = std::max(hi, std::min<uint32_t>(r.Last, 0xFFFF));
    }
    // When no range starts at or below 0xFFFF there is no table, and Find scans instead.
    if (lo > hi) return;
    TableFirst_ = lo;
    Table_.assign(size_t{hi} - lo + 1, INT32_MIN);
    for (auto r = Ranges.rbegin(); r != Ranges.rend(); ++r) {
        if (r->First > 0xFFFF) continue;
        const uint32_t last = std::min<uint32_t>(r->Last, 0xFFFF);
        // The fill runs from the last range to the first, so the first range wins where ranges
        // overlap. For [5..10: 500] and [8..12: 600], CIDs 8..10 get 500.
        std::fill(Table_.begin() + (r->First - lo), Table_.begin() + (last - lo) + 1, r->Width);
    }
}

bool TPDFCIDWidths::Find(uint32_t CID, int32_t& Width) const {
    // Few ranges are scanned; many get an index on the first look-up.
    constexpr size_t kIndexAfter = 32;
    // Up to 32 ranges are scanned directly. The index is built lazily on the first look-up, which
    // is why a const method may build it.
    if (Ranges.size() > kIndexAfter) {
        if (!IndexBuilt_) BuildIndex();
        if (InOrder_) {
            auto it = std::upper_bound(Ranges.begin(), Ranges.end(), CID,
                                       [](uint32_t c, const TRange& r) { return c < r.First; });
            if (it == Ranges.begin() || CID > std::prev(it)->Last) return false;
            Width = std::prev(it)->Width;
            return true;
        }
        if (CID <= 0xFFFF) {
            // Every range that covers a 16-bit code lies inside the table's span.
            if (CID < TableFirst_ || CID - TableFirst_ >= Table_.size() || Table_[CID - TableFirst_] == INT32_MIN)
                return false;
            Width = Table_[CID - TableFirst_];
            return true;
        }
    }
    // Also reached for CIDs above 0xFFFF when the ranges are out of order, since the table covers
    // only 16-bit codes. Here the first range covering the CID wins.
    for (const TRange& r : Ranges) {
        if (CID >= r.First && CID <= r.Last) {
            Width = r.Width;
            return true;
        }
    }
    return false;
}

// ---- records ----

bool TPDFFontCollectionData::MapCode(uint32_t Code, uint32_t& Value) const {
    // With no code map, the CID-to-Unicode object's first character is the answer, and the look-up
    // always succeeds.
    if (CodeMap.empty() && CIDUnicode) {
        Value = CIDUnicode->FirstCharacter(Code);
        return true;
    }
    // CodeMap holds two big-endian bytes per code, so bytes 0x00 0x41 at code × 2 give 0x41. The
    // bound is checked in 64 bits so that a large code cannot overflow.
    if (uint64_t{Code} * 2 + 2 > CodeMap.size()) return false;
    Value = (uint32_t(uint8_t(CodeMap[Code * 2])) << 8) | uint8_t(CodeMap[Code * 2 + 1]);
    return true;
}

// Null when the drawer is missing or is not a Type 3 drawer.
TPDFType3Rasterizer* TPDFFontCollectionData::Type3() const { return dynamic_cast<TPDFType3Rasterizer*>(Drawer.get()); }

}  // namespace brinvale
