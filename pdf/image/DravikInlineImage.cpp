// Inline images: the parser of BI ... ID ... EI and the decoder's entry for the record it fills.
#include "pdf/image/DravikInlineImage.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "pdf/core/DravikAscii85.h"
#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikFlate.h"
#include "pdf/core/DravikLZW.h"
#include "pdf/core/DravikRunLength.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/image/DravikCCITT.h"
#include "pdf/image/DravikImageDecoder.h"
#include "pdf/image/DravikJPEG.h"
#include "pdf/render/DravikColorManagement.h"

namespace brinvale {

namespace {

// One token of the inline dictionary; empty at the end of the text. At is 0-based.
std::string_view NextToken(std::string_view t, size_t& at) {
    at = SkipPDFWhiteSpaceAndComments(t, at);
    if (at >= t.size()) return {};
    const size_t start = at;
    const char c = t[at];
    if (c == '(') {
        int32_t depth = 0;
        size_t i = at;
        while (i < t.size()) {
            const char ch = t[i];
            if (ch == '\\') {
                i += 2;
                continue;
            }
            if (ch == '(') ++depth;
            if (ch == ')') --depth;
            ++i;
            if (depth == 0) break;
        }
        at = std::min(i, t.size());
    } else if (c == '<' && at + 1 < t.size() && t[at + 1] == '<') {
        // A dictionary, nested ones included.
        int32_t depth = 0;
        size_t i = at;
        while (i + 1 < t.size()) {
            if (t[i] == '<' && t[i + 1] == '<') {
                ++depth;
                i += 2;
            } else if (t[i] == '>' && t[i + 1] == '>') {
                --depth;
                i += 2;
                if (depth == 0) break;
            } else {
                ++i;
            }
        }
        at = depth == 0 ? i : t.size();
    } else if (c == '<') {
        size_t i = at;
        while (i < t.size() && t[i] != '>') ++i;
        while (i < t.size() && t[i] == '>') ++i;
        at = i;
    } else if (c == '[' || c == ']' || c == '\'') {
        at = start + 1;
    } else {
        size_t i = at + 1;
        while (i < t.size() && !EndsPDFToken(static_cast<unsigned char>(t[i]))) ++i;
        at = i;
    }
    return t.substr(start, at - start);
}

// A key as its bytes: a name with its #hh escapes resolved (slash kept), any other token as it is.
std::string KeyBytes(std::string_view Token) {
    return Token.starts_with('/') ? "/" + ResolveNameEscapes(Token.substr(1)) : std::string(Token);
}

// A value token with an abbreviated name expanded. Names are written back as PDF text, escapes only where
// PDF needs them, since the record's texts are read again as PDF objects.
std::string Expand(std::string_view Token) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"/G", "/DeviceGray"},        {"/RGB", "/DeviceRGB"},   {"/CMYK", "/DeviceCMYK"}, {"/I", "/Indexed"},
        {"/AHx", "/ASCIIHexDecode"},  {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"}, {"/Fl", "/FlateDecode"},
        {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"}, {"/DCT", "/DCTDecode"}};
    if (!Token.starts_with('/')) return std::string(Token);
    const std::string name = KeyBytes(Token);
    for (const auto& [shortName, fullName] : kNames)
        if (name == shortName) return std::string(fullName);
    return PDFNameText(std::string_view(name).substr(1));
}

// A value: one token, or "[" with the tokens up to its "]" (nested arrays kept), as "[ a b ]".
std::string ReadValue(std::string_view t, size_t& at, bool ExpandNames, bool& IsArray) {
    std::string_view token = NextToken(t, at);
    IsArray = token == "[";
    if (!IsArray) return ExpandNames ? Expand(token) : std::string(token);
    std::string text = "[ ";
    int32_t depth = 1;
    for (;;) {
        token = NextToken(t, at);
        if (token.empty()) break;
        if (token == "[") ++depth;
        if (token == "]" && --depth == 0) break;
        text += ExpandNames ? Expand(token) : std::string(token);
        text += ' ';
    }
    return text + "]";
}

int32_t IntegerOf(std::string_view Token) {
    if (!IsPDFNumber(Token)) return 0;
    const double v = PDFStrToFloat(Token);
    return std::isfinite(v) ? static_cast<int32_t>(std::clamp(std::round(v), -2147483647.0, 2147483647.0)) : 0;
}

int32_t ComponentsOfName(std::string_view Name) {
    if (!Name.empty() && Name[0] == '/') Name.remove_prefix(1);
    if (Name == "DeviceGray" || Name == "G" || Name == "CalGray" || Name == "Indexed" || Name == "I" ||
        Name == "Separation")
        return 1;
    if (Name == "DeviceRGB" || Name == "RGB" || Name == "CalRGB" || Name == "Lab") return 3;
    if (Name == "DeviceCMYK" || Name == "CMYK") return 4;
    return 0;
}

int32_t ComponentsOfSpace(TPDFObject* Space, const TResolveObjectEvent& OnResolveObject) {
    Space = ResolvePDFObject(Space, OnResolveObject);
    if (auto* name = PDFCast<TPDFName>(Space)) return ComponentsOfName(name->Value());
    auto* arr = PDFCast<TPDFArray>(Space);
    if (!arr || arr->Count() == 0) return 0;
    auto* family = PDFCast<TPDFName>(ResolvePDFObject(arr->GetItem(0), OnResolveObject));
    if (!family) return 0;
    if (family->Value() == "ICCBased") {
        auto* profile = PDFCast<TPDFStream>(ResolvePDFObject(arr->GetItem(1), OnResolveObject));
        return profile ? std::clamp(profile->Dictionary()->GetInteger("N", 0), 0, 4) : 0;
    }
    if (family->Value() == "DeviceN") {
        auto* names = PDFCast<TPDFArray>(ResolvePDFObject(arr->GetItem(1), OnResolveObject));
        return names ? names->Count() : 0;
    }
    return ComponentsOfName(family->Value());
}

bool IsDeviceName(std::string_view Name) {
    return Name == "/DeviceGray" || Name == "/DeviceRGB" || Name == "/DeviceCMYK" || Name == "/Indexed";
}

// ---- where the data ends ----

// What follows an EI is read this far (tokens, and bytes) to tell content from more image data.
constexpr int32_t kContentLookaheadTokens = 3;
constexpr size_t kContentLookaheadBytes = 256;
// A comment after an EI is looked at this far for its line's end; real comments are a line of text.
constexpr size_t kMaxCommentBytes = 4096;
// Bytes of other data looked past for the start of JPEG data (white space left over after ID).
constexpr size_t kMaxBytesBeforeJPEG = 4;
// Flate, LZW and RunLength data are decoded, while their end is looked for, until their output is this
// many times what the image can use, plus a little for images of a few bytes; past that their end
// counts as not told. Finding the end then costs what the image needs, not what the filter could give.
constexpr uint64_t kOutputReachFactor = 2;
constexpr uint64_t kOutputReachSlack = 4096;
// The most output decoded while an end is looked for, however large the image says it is.
constexpr uint64_t kMaxOutputReach = uint64_t{1} << 30;
// The decoders looking for the ends of a content's images may read it this many times over, and this many
// bytes besides: data that ends as it should is read once, and no more is needed unless decoders read on
// past a broken end into the images after it.
constexpr size_t kEndSearchReadsOfContent = 4;
constexpr size_t kEndSearchExtraBytes = size_t{1} << 20;

bool IsContentOperator(std::string_view Word) {
    static constexpr std::string_view kOperators[] = {
        "b",  "B",  "b*", "B*", "BDC", "BI", "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0", "d1", "Do",
        "DP", "EMC", "ET", "EX", "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",  "j",  "J",  "K",  "k",  "l",
        "m",  "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg", "ri", "s",  "S",  "SC", "sc", "SCN", "scn", "sh",
        "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ", "TL", "Tm", "Tr", "Ts", "Tw", "Tz", "v",  "w",  "W",  "W*",
        "y",  "'",  "\""};
    return std::find(std::begin(kOperators), std::end(kOperators), Word) != std::end(kOperators);
}

// The end of one content token starting at At that lies wholly before Limit and is written as content is
// (printable bytes; numbers, names, strings, brackets and operators); npos for anything else.
size_t ContentTokenEnd(std::string_view t, size_t At, size_t Limit) {
    const char c = t[At];
    if (c == '[' || c == ']') return At + 1;
    if (c == '<' || c == '>') {
        if (At + 1 < Limit && t[At + 1] == c) return At + 2;  // a dictionary's brackets
        if (c == '>') return std::string_view::npos;
        for (size_t i = At + 1; i < Limit; ++i) {
            if (t[i] == '>') return i + 1;
            if (!IsPDFHexDigit(static_cast<unsigned char>(t[i])) && !IsPDFWhiteSpace(static_cast<unsigned char>(t[i])))
                return std::string_view::npos;
        }
        return std::string_view::npos;
    }
    if (c == '(') {
        int32_t depth = 0;
        for (size_t i = At; i < Limit; ++i) {
            if (t[i] == '\\') {
                ++i;
            } else if (t[i] == '(') {
                ++depth;
            } else if (t[i] == ')' && --depth == 0) {
                return i + 1;
            }
        }
        return std::string_view::npos;
    }
    size_t i = c == '/' ? At + 1 : At;  // a name's slash is a delimiter too
    while (i < Limit && !EndsPDFToken(static_cast<unsigned char>(t[i]))) ++i;
    if (i == Limit && Limit < t.size()) return std::string_view::npos;  // runs past what is read
    const std::string_view word = t.substr(At, i - At);
    for (char b : word)
        if (b < 0x21 || b > 0x7E) return std::string_view::npos;
    const bool number = word.find_first_of("0123456789") != std::string_view::npos && IsPDFNumber(word);
    const bool ok = word.starts_with('/') || number || IsContentOperator(word) || word == "true" ||
                    word == "false" || word == "null";
    return ok ? i : std::string_view::npos;
}

bool IsTokenEnd(std::string_view t, size_t At) {
    return At >= t.size() || EndsPDFToken(static_cast<unsigned char>(t[At]));
}

// An "EI" at At that ends a token: the end of the text, white space or a delimiter ("%" too) follows it.
// Whatever stands before it counts: data may end right before EI ("00>EI").
bool IsEIAt(std::string_view t, size_t At) {
    return At + 1 < t.size() && t[At] == 'E' && t[At + 1] == 'I' && IsTokenEnd(t, At + 2);
}

// Where the next inline image of the content begins: the first "BI" token at or after From (white space,
// a delimiter or the start of the text before it; white space, a delimiter or the end after it, so that
// "BI/W" is one), or the end of the text. The search for this image's end stops there, and as each image
// looks only up to the next one, finding the ends of all the images of a content stays linear in it.
size_t NextInlineImage(std::string_view t, size_t From) {
    for (size_t i = t.find("BI", From); i != std::string_view::npos; i = t.find("BI", i + 1)) {
        if ((i == 0 || EndsPDFToken(static_cast<unsigned char>(t[i - 1]))) && IsTokenEnd(t, i + 2)) return i;
    }
    return t.size();
}

// Reads what follows an EI. Runs of white space after EIs and after comment lines do not overlap, and
// what follows a comment line is read once for all the EIs before it, so every candidate EI may read
// ahead and the search still stays linear in the text.
class TContentLookahead {
public:
    explicit TContentLookahead(std::string_view t) : t_(t) {}

    // Whether the text from At reads as content: the end of the text, or tokens that content is written
    // in. Image data after a stray "EI" reads as bytes that are not. White space, however long, says
    // nothing by itself: what follows it decides; so does a comment, whose line must end within reach
    // and be followed by content. NUL, white space to PDF, is taken for data here: runs of zero bytes
    // fill images, not content.
    bool ReadsAsContent(size_t At) { return ReadsFrom(SkipBlanks(At), 0); }

private:
    bool Blank(size_t i) const { return t_[i] != 0 && IsPDFWhiteSpace(static_cast<unsigned char>(t_[i])); }

    size_t SkipBlanks(size_t At) const {
        while (At < t_.size() && Blank(At)) ++At;
        return At;
    }

    bool ReadsFrom(size_t At, int32_t Comments) {
        const size_t limit = std::min(t_.size(), At + kContentLookaheadBytes);
        for (int32_t tokens = 0; tokens < kContentLookaheadTokens; ++tokens) {
            while (At < limit && Blank(At)) ++At;
            if (At >= t_.size()) return true;
            if (At >= limit) return tokens > 0;
            if (t_[At] == '%') return CommentReadsAsContent(At, Comments + 1);
            At = ContentTokenEnd(t_, At, limit);
            if (At == std::string_view::npos) return false;
        }
        return true;
    }

    // A comment that runs to the end of the text is content; one whose line does not end within reach is
    // not; else what follows its line's end decides.
    bool CommentReadsAsContent(size_t At, int32_t Comments) {
        const size_t end = LineEnd(At);
        if (end == std::string_view::npos) return t_.size() - At <= kMaxCommentBytes;
        if (Comments > kContentLookaheadTokens) return false;
        if (const auto known = afterLine_.find(end); known != afterLine_.end()) return known->second;
        const bool content = ReadsFrom(SkipBlanks(end), Comments);
        afterLine_.emplace(end, content);
        return content;
    }

    // The first CR or LF from At on, within kMaxCommentBytes; npos when there is none. The stretch known
    // to hold none is kept, so that a comment line read for one candidate is not read again for the next.
    size_t LineEnd(size_t At) {
        size_t from = At;
        if (At >= plainFrom_ && At <= plainTo_) {
            if (lineEndAtPlainTo_) return plainTo_ - At < kMaxCommentBytes ? plainTo_ : std::string_view::npos;
            from = plainTo_;
        } else {
            plainFrom_ = At;
        }
        const size_t reach = std::min(t_.size(), At + kMaxCommentBytes);
        size_t i = from;
        while (i < reach && t_[i] != '\r' && t_[i] != '\n') ++i;
        plainTo_ = std::max(i, from);
        lineEndAtPlainTo_ = i < reach;
        return lineEndAtPlainTo_ ? i : std::string_view::npos;
    }

    std::string_view t_;
    std::unordered_map<size_t, bool> afterLine_;  // line end: whether content follows it
    size_t plainFrom_ = 1, plainTo_ = 0;          // no line end in [plainFrom_, plainTo_)
    bool lineEndAtPlainTo_ = false;
};

// The search for an end that the data itself does not give: the first EI from From on, before Horizon,
// after which the text reads as content; npos when there is none.
size_t FindEIBeforeContent(std::string_view t, size_t From, size_t Horizon, TContentLookahead& Lookahead) {
    for (size_t i = t.find("EI", From); i != std::string_view::npos && i < Horizon; i = t.find("EI", i + 1))
        if (IsEIAt(t, i) && Lookahead.ReadsAsContent(i + 2)) return i;
    return std::string_view::npos;
}

// The first EI from From on, whatever follows it; npos when there is none.
size_t FindFirstEI(std::string_view t, size_t From) {
    for (size_t i = t.find("EI", From); i != std::string_view::npos; i = t.find("EI", i + 1))
        if (IsEIAt(t, i)) return i;
    return std::string_view::npos;
}

// The first filter's name in a filter text ("/AHx" expanded: "/ASCIIHexDecode"), or empty.
std::string_view FirstFilter(std::string_view Filter) {
    size_t at = 0;
    std::string_view token = NextToken(Filter, at);
    if (token == "[") token = NextToken(Filter, at);
    return token.starts_with("/") ? token : std::string_view();
}

// a * b, or UINT64_MAX where that overflows.
uint64_t SaturatedProduct(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The bytes of decoded data the image's samples take (Components 0: not known); 0 when that is not known.
uint64_t SampleBytes(const TPDFInlineImage& Image, int32_t Components, int32_t Bits) {
    if (Image.Width <= 0 || Image.Height <= 0 || Bits <= 0 || Bits > 16 || Components <= 0) return 0;
    const uint64_t rowBits = SaturatedProduct(SaturatedProduct(uint64_t(Image.Width), uint64_t(Components)), uint64_t(Bits));
    return SaturatedProduct(uint64_t(Image.Height), rowBits / 8 + (rowBits % 8 != 0));
}

// The parameters dictionary of the first filter, parsed into Arena; null when there is none.
TPDFDictionary* FirstFilterParameters(const TPDFInlineImage& Image, TPDFStructure& Arena) {
    if (Image.ParametersText.empty()) return nullptr;
    auto* parameters = PDFCast<TPDFArray>(Arena.ParseObject(Image.ParametersText));
    return parameters ? PDFCast<TPDFDictionary>(parameters->GetItem(0)) : nullptr;
}

// How much of its first filter's output a decoder looking for the data's end may produce: a few times what
// the image can use, its samples (as if of four components a sample where its space is not known) and a
// PNG predictor's tag byte a row.
size_t OutputReach(const TPDFInlineImage& Image, int32_t Components, int32_t Bits, int32_t Predictor) {
    uint64_t use = SampleBytes(Image, Components > 0 ? Components : 4, Bits > 0 && Bits <= 16 ? Bits : 16);
    if (Predictor >= 10 && use > 0) use = std::min(use, UINT64_MAX - uint64_t(Image.Height)) + uint64_t(Image.Height);
    const uint64_t reach = std::min(SaturatedProduct(use, kOutputReachFactor), kMaxOutputReach) + kOutputReachSlack;
    return static_cast<size_t>(std::min(reach, kMaxOutputReach));
}

// Where the image's coded data, starting at Start of the text, ends as the first filter (the one that reads
// the bytes as written) tells by decoding it; unfiltered data by the size of its samples (Components 0 when
// the space is not known). Decoders that produce output stop once it is well past what the image can use;
// the bytes they read are paid from the scan's budget, and the end markers are found through its searches.
TCodedEnd CodedDataEnd(const TPDFInlineImage& Image, std::string_view t, size_t Start, int32_t Components,
                       int32_t Bits, TInlineImageScan& Scan) {
    constexpr size_t npos = std::string_view::npos;
    const std::string_view rest = t.substr(Start);
    const std::string_view filter = FirstFilter(Image.FilterText);
    TCodedEnd end;
    if (filter.empty()) {
        const uint64_t samples = SampleBytes(Image, Components, Bits);
        if ((Image.FilterText.empty() || Image.FilterText == "[ ]") && samples > 0 && samples <= rest.size())
            end.Length = end.Read = static_cast<size_t>(samples);
        return end;
    }
    // Markers: found by searches that the scan keeps for the whole content.
    auto marked = [&](size_t At) {
        if (At != npos && At >= Start) end.Length = end.Read = At - Start;
        return end;
    };
    if (filter == "/ASCII85Decode") {
        const size_t tilde = Scan.ASCII85Ends().Find(Start);
        return marked(tilde == npos ? npos : ASCII85MarkerEnd(t, tilde));
    }
    if (filter == "/ASCIIHexDecode") {
        // Hexadecimal data ends at its ">", which no data byte is.
        const size_t close = Scan.HexEnds().Find(Start);
        return marked(close == npos ? npos : close + 1);
    }
    // Decoders: they read no more than the scan's budget allows.
    const std::string_view data = rest.substr(0, Scan.Budget());
    TPDFStructure temporary;
    TPDFDictionary* parms = FirstFilterParameters(Image, temporary);
    auto integer = [&](const char* Key, int32_t Default) { return parms ? parms->GetInteger(Key, Default) : Default; };
    const size_t reach = OutputReach(Image, Components, Bits, integer("Predictor", 1));
    if (filter == "/FlateDecode") {
        end = FlateCodedEnd(data, reach);
    } else if (filter == "/LZWDecode") {
        TPDFLZWDecompressor lzw;
        lzw.SetEarlyChange(integer("EarlyChange", 1) != 0);
        end = lzw.CodedEnd(data, reach);
    } else if (filter == "/RunLengthDecode") {
        end = RunLengthCodedEnd(data, reach);
    } else if (filter == "/DCTDecode") {
        TMarkSearch& markerBytes = Scan.MarkerBytes();
        end = JPEGCodedEnd(data, [&](size_t From) {
            const size_t at = markerBytes.Find(Start + From);
            return at == npos ? npos : at - Start;
        });
    } else if (filter == "/CCITTFaxDecode") {
        const int32_t columns = integer("Columns", 1728);
        // Only measured: nothing is allocated for the rows, so any number of them is measured.
        if (!TDVKCCITTDecoder::ValidGeometry(columns, Image.Height, SIZE_MAX)) return end;
        auto* align = parms ? PDFCast<TPDFBoolean>(parms->GetValue("EncodedByteAlign")) : nullptr;
        TDVKCCITTDecoder fax(columns, Image.Height, 1, align && align->GetValue(), false, SIZE_MAX);
        end = fax.CodedEnd(data, integer("K", 0));
    } else {
        return end;
    }
    Scan.Spend(end.Read);
    return end;
}

// Where JPEG data begins (its FF D8) at Start or a few bytes after it (a stray byte after ID), or Start.
size_t JPEGStart(std::string_view t, size_t Start) {
    for (size_t i = Start; i + 1 < t.size() && i <= Start + kMaxBytesBeforeJPEG; ++i)
        if (static_cast<uint8_t>(t[i]) == 0xFF && static_cast<uint8_t>(t[i + 1]) == 0xD8) return i;
    return Start;
}

// The EI at At or after white space from At on, or npos.
size_t EIAfterWhiteSpace(std::string_view t, size_t At) {
    while (At < t.size() && IsPDFWhiteSpace(static_cast<unsigned char>(t[At]))) ++At;
    return IsEIAt(t, At) ? At : std::string_view::npos;
}

std::string OffsetText(size_t At) { return "offset " + ByteIntToStr(static_cast<int64_t>(std::min<size_t>(At, INT64_MAX))); }

}  // namespace

int32_t InlineImageComponents(const TPDFInlineImage& Image, const TResolveObjectEvent& OnResolveObject) {
    if (Image.ImageMask) return 1;
    if (Image.ColorSpaceObject) return ComponentsOfSpace(Image.ColorSpaceObject, OnResolveObject);
    if (Image.ColorSpaceText.empty()) return 0;
    if (Image.ColorSpaceText[0] != '[') return ComponentsOfName(Image.ColorSpaceText);
    TPDFStructure temporary;
    return ComponentsOfSpace(temporary.ParseObject(Image.ColorSpaceText), OnResolveObject);
}

TInlineImageScan::TInlineImageScan(std::string_view Content)
    : FASCII85Ends(Content, '~', [](std::string_view Text, size_t At) { return ASCII85MarkerEnd(Text, At) != std::string_view::npos; }),
      FHexEnds(Content, '>'),
      FMarkerBytes(Content, '\xFF'),
      FBudget(Content.size() > (SIZE_MAX - kEndSearchExtraBytes) / kEndSearchReadsOfContent
                  ? SIZE_MAX
                  : Content.size() * kEndSearchReadsOfContent + kEndSearchExtraBytes) {}

bool ParseInlineImage(std::string_view Content, int32_t& Position, TPDFInlineImage& Image,
                      const TResolveObjectEvent& OnResolveObject, TPDFDictionary* Resources, TInlineImageScan* Scan) {
    Image = TPDFInlineImage();
    const std::string_view t = Content;
    size_t at = Position >= 1 ? std::min<size_t>(static_cast<size_t>(Position) - 1, t.size()) : 0;
    auto done = [&](size_t next) {
        Position = static_cast<int32_t>(std::min<size_t>(next, size_t{INT32_MAX} - 1) + 1);
    };

    bool haveID = false;
    for (;;) {
        const std::string key = KeyBytes(NextToken(t, at));
        if (key.empty()) break;
        if (key == "ID") {
            haveID = true;
            break;
        }
        bool isArray = false;
        if (key == "/W" || key == "/Width") {
            Image.Width = IntegerOf(NextToken(t, at));
        } else if (key == "/H" || key == "/Height") {
            Image.Height = IntegerOf(NextToken(t, at));
        } else if (key == "/BPC" || key == "/BitsPerComponent") {
            Image.BitsPerComponent = IntegerOf(NextToken(t, at));
        } else if (key == "/IM" || key == "/ImageMask") {
            if (NextToken(t, at) == "true") {
                Image.ImageMask = true;
                Image.ColorSpaceText = "/DeviceGray";
            }
        } else if (key == "/CS" || key == "/ColorSpace") {
            std::string value = ReadValue(t, at, true, isArray);
            Image.ColorSpaceText = value;
            if (!isArray && !value.empty() && value[0] == '/') {
                if (IsDeviceName(value)) {
                    Image.ColorSpaceText = value.substr(1);
                } else if (!Resources) {
                    Image.ColorSpaceText.clear();
                } else {
                    // A resource: its family names the space; the object itself goes to the decoder.
                    Image.ColorSpaceText = "DeviceRGB";
                    auto* spaces = PDFCast<TPDFDictionary>(ResolvePDFObject(Resources->GetValue("ColorSpace"), OnResolveObject));
                    TPDFObject* space =
                        spaces ? ResolvePDFObject(spaces->GetValue(ResolveNameEscapes(std::string_view(value).substr(1))),
                                                  OnResolveObject)
                               : nullptr;
                    if (space) {
                        Image.ColorSpaceObject = space;
                        std::string family = ColorSpaceFamily(space, OnResolveObject);
                        if (family == "CalRGB") family = "DeviceRGB";
                        if (!family.empty()) Image.ColorSpaceText = family;
                    }
                }
            }
        } else if (key == "/D" || key == "/Decode") {
            Image.DecodeText = ReadValue(t, at, false, isArray);
        } else if (key == "/DP" || key == "/DecodeParms") {
            const std::string value = ReadValue(t, at, false, isArray);
            Image.ParametersText = isArray ? value : "[ " + value + " ]";
        } else if (key == "/F" || key == "/Filter") {
            Image.FilterText = ReadValue(t, at, true, isArray);
        }
    }
    if (!haveID) {
        done(at);
        return false;
    }

    // The data starts after the one byte that follows ID.
    constexpr size_t npos = std::string_view::npos;
    size_t start = std::min(at + 1, t.size());
    if (FirstFilter(Image.FilterText) == "/DCTDecode") start = JPEGStart(t, start);
    const int32_t bits = Image.ImageMask && Image.BitsPerComponent == 0 ? 1 : Image.BitsPerComponent;
    std::optional<TInlineImageScan> ownScan;
    TInlineImageScan& scan = Scan && Scan->Content().data() == t.data() && Scan->Content().size() == t.size()
                                 ? *Scan
                                 : ownScan.emplace(t);

    // The data ends where decoding it ends, and EI must follow.
    const TCodedEnd coded = CodedDataEnd(Image, t, start, InlineImageComponents(Image, OnResolveObject), bits, scan);
    const size_t dataEnd = coded.Ended() ? start + coded.Length : npos;
    size_t ei = dataEnd == npos ? npos : EIAfterWhiteSpace(t, dataEnd);
    if (ei == npos) {
        // The end is a guess: the first EI that content follows, looked for up to the next inline image, after
        // the data's own end where there is one, then from where all before is known to be data (where
        // decoding stopped past what the image can use, else the start); failing that the first EI.
        const size_t known = coded.Overran ? start + coded.Read : start;
        TContentLookahead lookahead(t);
        if (dataEnd != npos) ei = FindEIBeforeContent(t, dataEnd, NextInlineImage(t, dataEnd), lookahead);
        if (ei == npos) ei = FindEIBeforeContent(t, known, NextInlineImage(t, known), lookahead);
        const bool content = ei != npos;
        if (!content) ei = FindFirstEI(t, known);
        const std::string why = dataEnd != npos  ? "no EI follows the end of its data at " + OffsetText(dataEnd)
                                : coded.Overran ? "its data does not end within what the image can use"
                                                : "its data does not tell where it ends";
        if (ei == npos)
            Image.EndWarning = why + ", and no EI follows: the rest of the content is taken as its data";
        else
            Image.EndWarning = why + "; it is taken to end at the " + (content ? "EI that content follows" : "first EI") +
                               " at " + OffsetText(ei);
    }
    Image.DataStart = static_cast<int32_t>(std::min<size_t>(start, INT32_MAX - 1) + 1);
    if (ei == std::string_view::npos) {
        done(t.size());
        return false;
    }
    Image.Data.assign(t.substr(start, ei > start ? ei - start : 0));
    Image.DataEnd = static_cast<int32_t>(std::min<size_t>(ei, INT32_MAX - 1));
    done(ei + 2);
    return true;
}

// ---- the decoder's entry ----

void TPDFImageDecoder::DecodeInlineImage(const TPDFInlineImage& Image, TPDFStructure* Structure) {
    Structure_ = Structure;
    ImageStream_ = nullptr;
    Width_ = Image.Width;
    Height_ = Image.Height;
    Bits_ = Image.BitsPerComponent;
    FilterText_ = Image.FilterText;
    ParametersText_ = Image.ParametersText;
    Data_ = Image.Data;
    DecodeText_ = Image.DecodeText;
    if (Image.ImageMask) {
        MaskKind_ = MaskStencil;
        if (Bits_ == 0) Bits_ = 1;
        if (Bits_ != 1) MaskKind_ = MaskNone;
    }
    // The colour space: the resource object, else the text parsed as an object (names without their
    // slash are the device names the parser resolved).
    if (Image.ColorSpaceObject) {
        ColorSpace_ = ColorSpaceNameOf(Image.ColorSpaceObject);
    } else if (!Image.ColorSpaceText.empty() && Image.ColorSpaceText[0] == '[') {
        InlineStructure_ = std::make_unique<TPDFStructure>(Structure ? Structure->Limits : TPDFLimits());
        if (Structure) InlineStructure_->OnLookup = Structure->OnLookup;
        ColorSpace_ = ColorSpaceNameOf(InlineStructure_->ParseObject(Image.ColorSpaceText));
    } else {
        ColorSpace_ = Image.ColorSpaceText;
        if (!ColorSpace_.empty() && ColorSpace_[0] == '/') ColorSpace_.erase(0, 1);
        if (ColorSpace_ == "G") ColorSpace_ = "DeviceGray";
        if (ColorSpace_ == "RGB") ColorSpace_ = "DeviceRGB";
        if (ColorSpace_ == "CMYK") ColorSpace_ = "DeviceCMYK";
    }
    ReadDecodeArray();
    DecodeFilters();
}

}  // namespace brinvale
