// Inline images: the parser of BI ... ID ... EI and the decoder's entry for the record it fills.
#include "pdf/image/DravikInlineImage.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/image/DravikImageDecoder.h"
#include "pdf/image/DravikInlineImageEnd.h"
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

// The filters of the image, in order, each with its parameters parsed into Arena.
std::vector<TInlineFilter> FiltersOf(const TPDFInlineImage& Image, TPDFStructure& Arena) {
    std::vector<TInlineFilter> filters;
    size_t at = 0;
    for (std::string_view token = NextToken(Image.FilterText, at); !token.empty(); token = NextToken(Image.FilterText, at))
        if (token.starts_with('/')) filters.push_back({ResolveNameEscapes(token.substr(1)), nullptr});
    auto* parameters = Image.ParametersText.empty() ? nullptr : PDFCast<TPDFArray>(Arena.ParseObject(Image.ParametersText));
    for (size_t i = 0; parameters && i < filters.size(); ++i)
        filters[i].Parms = PDFCast<TPDFDictionary>(parameters->GetItem(static_cast<int32_t>(i)));
    return filters;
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

TInlineImageScan::TInlineImageScan(std::string_view Content) : FMarkerBytes(Content, '\xFF') {}

bool ParseInlineImage(std::string_view Content, int32_t& Position, TPDFInlineImage& Image,
                      const TResolveObjectEvent& OnResolveObject, TPDFDictionary* Resources, TInlineImageScan* Scan) {
    Image = TPDFInlineImage();
    const std::string_view t = Content;
    size_t at = Position >= 1 ? std::min<size_t>(static_cast<size_t>(Position) - 1, t.size()) : 0;
    auto done = [&](size_t next) {
        Position = static_cast<int32_t>(std::min<size_t>(next, size_t{INT32_MAX} - 1) + 1);
    };

    bool haveID = false;
    bool spaceUnknown = false;  // a resource name the resources do not define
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
                    spaceUnknown = space == nullptr;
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
    TPDFStructure arena;
    const std::vector<TInlineFilter> filters = FiltersOf(Image, arena);
    if (!filters.empty() && filters.front().Name == "DCTDecode") start = JPEGStart(t, start);
    std::optional<TInlineImageScan> ownScan;
    TInlineImageScan& scan = Scan && Scan->Content().data() == t.data() && Scan->Content().size() == t.size()
                                 ? *Scan
                                 : ownScan.emplace(t);

    // The data ends once the image has every sample it needs or at the first filter's own end mark, and EI
    // follows. Where what the image needs is not known (a colour space the resources do not define is
    // drawn as DeviceRGB, but says nothing of the data), only its own end mark can end it, and it is
    // looked for no further than the next inline image.
    TInlineGeometry geometry;
    geometry.Width = Image.Width;
    geometry.Height = Image.Height;
    geometry.Components = spaceUnknown ? 0 : InlineImageComponents(Image, OnResolveObject);
    geometry.Bits = Image.ImageMask && Image.BitsPerComponent == 0 ? 1 : Image.BitsPerComponent;
    std::string_view data = t.substr(start);
    const bool needKnown = InlineNeedKnown(filters, geometry);
    if (!needKnown) data = t.substr(start, NextInlineImage(t, start) - start);
    TMarkSearch& markerBytes = scan.MarkerBytes();
    const TCodedEnd coded = InlineCodedEnd(filters, data, geometry, [&](size_t From) {
        const size_t found = markerBytes.Find(start + From);
        return found == npos ? npos : found - start;
    });
    // Damage tells where decoding stops only of an image whose needs are known: readers of one that is not
    // drawable look for its EI from its start.
    const bool told = coded.Ended() || (coded.Stop == TCodedStop::Broken && needKnown);
    const size_t dataEnd = start + coded.Read;
    size_t ei = told ? EIAfterWhiteSpace(t, dataEnd) : npos;
    if (ei == npos && told && coded.Trailer > 0) ei = EIAfterWhiteSpace(t, dataEnd - coded.Trailer);
    if (ei == npos) {
        // The end is a guess: the first EI that content follows, looked for up to the next inline image, from
        // where the decoders stopped (the data's end, or where it cannot be decoded on), from its start where
        // they cannot tell; failing that, the first EI.
        const size_t from = told ? dataEnd : start;
        TContentLookahead lookahead(t);
        ei = FindEIBeforeContent(t, from, NextInlineImage(t, from), lookahead);
        const bool content = ei != npos;
        if (!content) ei = FindFirstEI(t, from);
        const std::string why = !told ? "its data does not tell where it ends"
                                : coded.Stop == TCodedStop::Broken ? "its data cannot be decoded past " + OffsetText(dataEnd)
                                                                   : "no EI follows the end of its data at " + OffsetText(dataEnd);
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
