// Inline images: the parser of BI ... ID ... EI and the decoder's entry for the record it fills.
#include "pdf/image/DravikInlineImage.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikLZW.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/image/DravikImageDecoder.h"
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

// Flate data inflated once from its start, fed up to one EI candidate after another: each step inflates
// only the bytes added since the last, so trying every candidate stays linear in the data.
class TIncrementalInflate {
public:
    TIncrementalInflate(std::string_view Data, uint64_t Enough) : Data_(Data), Enough_(Enough) {
        Ended_ = inflateInit(&Stream_) != Z_OK;
        Started_ = !Ended_;
    }
    ~TIncrementalInflate() {
        if (Started_) inflateEnd(&Stream_);
    }
    TIncrementalInflate(const TIncrementalInflate&) = delete;
    TIncrementalInflate& operator=(const TIncrementalInflate&) = delete;

    // Bytes inflated from Data[0, UpTo); inflation stops at the stream's end, at damage, or once Enough
    // bytes came out (the answer can then only be "enough").
    uint64_t Feed(size_t UpTo) {
        UpTo = std::min(UpTo, Data_.size());
        while (!Ended_ && Fed_ < UpTo && Out_ < Enough_) {
            const size_t chunk = std::min<size_t>(UpTo - Fed_, size_t{1} << 30);
            Stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data_.data() + Fed_));
            Stream_.avail_in = static_cast<uInt>(chunk);
            do {
                Stream_.next_out = Buffer_;
                Stream_.avail_out = sizeof Buffer_;
                const int result = inflate(&Stream_, Z_NO_FLUSH);
                Out_ += sizeof Buffer_ - Stream_.avail_out;
                if (result != Z_OK) {
                    // The stream's end, damage, or no progress (Z_BUF_ERROR): nothing more comes out.
                    if (result != Z_BUF_ERROR) Ended_ = true;
                    Finished_ = result == Z_STREAM_END;
                    break;
                }
            } while ((Stream_.avail_in > 0 || Stream_.avail_out == 0) && Out_ < Enough_);
            Fed_ += chunk - Stream_.avail_in;
            if (Stream_.avail_in > 0) break;
        }
        return Out_;
    }
    // Whether the data's own end was met: the bytes fed then are the whole stream, Consumed() of them.
    bool Finished() const { return Finished_; }
    size_t Consumed() const { return Fed_; }

private:
    std::string_view Data_;
    uint64_t Enough_;
    z_stream Stream_{};
    Bytef Buffer_[16384];
    size_t Fed_ = 0;
    uint64_t Out_ = 0;
    bool Ended_ = false;
    bool Finished_ = false;
    bool Started_ = false;
};

// The first "EI" at or after From that is followed by white space or the end of the text. Whatever stands
// before it counts: data may end right before EI ("00>EI").
size_t FindEIBytes(std::string_view t, size_t From) {
    for (size_t i = From; i + 1 < t.size(); ++i) {
        if (t[i] != 'E' || t[i + 1] != 'I') continue;
        if (i + 2 == t.size() || IsPDFWhiteSpace(static_cast<unsigned char>(t[i + 2]))) return i;
    }
    return std::string_view::npos;
}

// What follows an EI is read this far (tokens, and bytes) to tell content from more image data.
constexpr int32_t kContentLookaheadTokens = 3;
constexpr size_t kContentLookaheadBytes = 256;
// Bytes of other data looked past for the start of JPEG data (white space left over after ID).
constexpr size_t kMaxBytesBeforeJPEG = 4;
// Flate data of no known size is inflated this far at most while its end is looked for.
constexpr uint64_t kMaxInflatedSearch = uint64_t{1} << 30;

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
    size_t i = At;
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

// Whether the text from At reads as content: the end of the text, a comment, or tokens that content is
// written in. Image data after a stray "EI" reads as bytes that are not. White space, however long, says
// nothing by itself: what follows it decides. NUL, white space to PDF, is taken for data here: runs of
// zero bytes fill images, not content.
bool ReadsAsContent(std::string_view t, size_t At) {
    auto blank = [&](size_t i) { return t[i] != 0 && IsPDFWhiteSpace(static_cast<unsigned char>(t[i])); };
    while (At < t.size() && blank(At)) ++At;
    const size_t limit = std::min(t.size(), At + kContentLookaheadBytes);
    for (int32_t n = 0; n < kContentLookaheadTokens; ++n) {
        while (At < limit && blank(At)) ++At;
        if (At >= t.size()) return true;
        if (At >= limit) return n > 0;
        if (t[At] == '%') {
            // A comment runs to its line's end; one that runs past what is read is still one.
            const size_t end = t.substr(0, limit).find_first_of("\r\n", At);
            if (end == std::string_view::npos) return true;
            At = end;
            continue;
        }
        At = ContentTokenEnd(t, At, limit);
        if (At == std::string_view::npos) return false;
    }
    return true;
}

// The next BI operator from From on that opens an inline image (a key follows it), or the end of the text.
size_t FindNextInlineImage(std::string_view t, size_t From) {
    for (size_t i = t.find("BI", From); i != std::string_view::npos; i = t.find("BI", i + 2)) {
        if (i == 0 || !IsPDFWhiteSpace(static_cast<unsigned char>(t[i - 1]))) continue;
        if (i + 2 >= t.size() || !IsPDFWhiteSpace(static_cast<unsigned char>(t[i + 2]))) continue;
        const size_t end = std::min(t.size(), i + 2 + kContentLookaheadBytes);
        const size_t key = SkipPDFWhiteSpaceAndComments(t, i + 2, end);
        if (key < end && (t[key] == '/' || t.substr(key, 2) == "ID")) return i;
    }
    return t.size();
}

// The first EI from From on after which the text reads as content, looked for before the next inline
// image; when there is none, the first EI. Each candidate reads a bounded stretch past its white space, so
// the search stays linear in the data.
size_t FindEIBeforeContent(std::string_view t, size_t From) {
    const size_t first = FindEIBytes(t, From);
    if (first == std::string_view::npos) return first;
    const size_t nextImage = FindNextInlineImage(t, From);
    for (size_t i = first; i != std::string_view::npos && i < nextImage; i = FindEIBytes(t, i + 2))
        if (ReadsAsContent(t, i + 2)) return i;
    return first;
}

// The first filter's name in a filter text ("/AHx" expanded: "/ASCIIHexDecode"), or empty.
std::string_view FirstFilter(std::string_view Filter) {
    size_t at = 0;
    std::string_view token = NextToken(Filter, at);
    if (token == "[") token = NextToken(Filter, at);
    return token.starts_with("/") ? token : std::string_view();
}

// How many filters a filter text names: a name is one, an array its names.
int32_t FilterCount(std::string_view Filter) {
    int32_t count = 0;
    size_t at = 0;
    for (std::string_view token = NextToken(Filter, at); !token.empty(); token = NextToken(Filter, at))
        if (token.starts_with("/")) ++count;
    return count;
}

// /EarlyChange of the first filter's parameters in a parameters text: 1 unless it says 0.
bool FirstEarlyChange(const std::string& Parameters) {
    if (Parameters.empty()) return true;
    TPDFStructure temporary;
    auto* arr = PDFCast<TPDFArray>(temporary.ParseObject(Parameters));
    auto* parms = arr ? PDFCast<TPDFDictionary>(arr->GetItem(0)) : nullptr;
    return !parms || parms->GetInteger("EarlyChange", 1) != 0;
}

// EI standing right after the data's end marker (white space between them allowed): its position, or npos
// when anything else comes first, so that a marker found in the wrong place is never believed.
size_t EIAfterMarker(std::string_view t, size_t At) {
    while (At < t.size() && IsPDFWhiteSpace(static_cast<unsigned char>(t[At]))) ++At;
    if (At + 1 < t.size() && t[At] == 'E' && t[At + 1] == 'I' &&
        (At + 2 == t.size() || IsPDFWhiteSpace(static_cast<unsigned char>(t[At + 2]))))
        return At;
    return std::string_view::npos;
}

// The end of RunLength data starting at Start: just after its end byte 128, or npos.
size_t WalkRunLength(std::string_view t, size_t Start) {
    size_t i = Start;
    while (i < t.size()) {
        const uint8_t n = static_cast<uint8_t>(t[i]);
        if (n == 128) return i + 1;
        i += n < 128 ? size_t{n} + 2 : 2;
    }
    return std::string_view::npos;
}

// The tokens from At up to an EI token: its position, or npos.
size_t FindEIToken(std::string_view t, size_t At) {
    for (;;) {
        const size_t start = SkipPDFWhiteSpaceAndComments(t, At);
        const std::string_view token = NextToken(t, At);
        if (token.empty()) return std::string_view::npos;
        if (token == "EI") return start;
    }
}

// Where JPEG data begins (its FF D8) at Start or a few bytes after it (a stray byte after ID), or npos.
size_t JPEGStart(std::string_view t, size_t Start) {
    for (size_t i = Start; i + 1 < t.size() && i <= Start + kMaxBytesBeforeJPEG; ++i)
        if (static_cast<uint8_t>(t[i]) == 0xFF && static_cast<uint8_t>(t[i + 1]) == 0xD8) return i;
    return std::string_view::npos;
}

// The end of JPEG data starting at Start (FF D8): just after its FF D9, or npos.
size_t WalkJPEG(std::string_view t, size_t Start) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(t[i]); };
    size_t i = Start + 2;
    while (i + 1 < t.size()) {
        if (byte(i) != 0xFF) return std::string_view::npos;
        while (i + 1 < t.size() && byte(i + 1) == 0xFF) ++i;  // fill bytes
        if (i + 1 >= t.size()) return std::string_view::npos;
        const uint8_t marker = byte(i + 1);
        i += 2;
        if (marker == 0xD9) return i;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (i + 1 >= t.size()) return std::string_view::npos;
        const size_t length = size_t{byte(i)} << 8 | byte(i + 1);
        if (length < 2) return std::string_view::npos;
        i += length;
        if (marker != 0xDA) continue;
        // Entropy-coded data: up to the next marker that is neither stuffing (FF 00) nor a restart marker.
        while (i + 1 < t.size()) {
            if (byte(i) == 0xFF) {
                const uint8_t next = byte(i + 1);
                if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) break;
                i += next == 0xFF ? 1 : 2;
            } else {
                ++i;
            }
        }
    }
    return std::string_view::npos;
}

}  // namespace

int32_t InlineImageComponents(const TPDFInlineImage& Image, const TResolveObjectEvent& OnResolveObject) {
    if (Image.ImageMask) return 1;
    if (Image.ColorSpaceObject) return ComponentsOfSpace(Image.ColorSpaceObject, OnResolveObject);
    if (Image.ColorSpaceText.empty()) return 0;
    if (Image.ColorSpaceText[0] != '[') return ComponentsOfName(Image.ColorSpaceText);
    TPDFStructure temporary;
    return ComponentsOfSpace(temporary.ParseObject(Image.ColorSpaceText), OnResolveObject);
}

bool ParseInlineImage(std::string_view Content, int32_t& Position, TPDFInlineImage& Image,
                      const TResolveObjectEvent& OnResolveObject, TPDFDictionary* Resources) {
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
    size_t start = std::min(at + 1, t.size());
    const int32_t bits = Image.ImageMask && Image.BitsPerComponent == 0 ? 1 : Image.BitsPerComponent;
    const int32_t components = InlineImageComponents(Image, OnResolveObject);
    uint64_t expected = 0;
    if (Image.Width > 0 && Image.Height > 0 && bits > 0 && bits <= 16 && components > 0)
        expected = uint64_t(Image.Height) * ((uint64_t(Image.Width) * uint64_t(components) * uint64_t(bits) + 7) / 8);

    // A filter written as an array takes the same path as its bare name.
    size_t ei = std::string_view::npos;
    const std::string& filter = Image.FilterText;
    const std::string_view first = FirstFilter(filter);
    const int32_t filters = FilterCount(filter);
    const size_t jpeg = first == "/DCTDecode" ? JPEGStart(t, start) : std::string_view::npos;
    if (jpeg != std::string_view::npos) {
        // Bytes before the JPEG data's start (white space left after ID) are no part of it.
        start = jpeg;
        const size_t end = WalkJPEG(t, jpeg);
        if (end != std::string_view::npos) ei = FindEIToken(t, end);
    } else if (filter.find("/ASCII85Decode") != std::string::npos) {
        const size_t marker = t.find("~>", start);
        if (marker != std::string_view::npos) ei = FindEIToken(t, marker + 2);
    } else if (first == "/ASCIIHexDecode") {
        // Hexadecimal data ends at its ">", which no data byte is.
        const size_t marker = t.find('>', start);
        if (marker != std::string_view::npos) ei = EIAfterMarker(t, marker + 1);
    } else if (first == "/RunLengthDecode") {
        const size_t end = WalkRunLength(t, start);
        if (end != std::string_view::npos) ei = EIAfterMarker(t, end);
    } else if (first == "/LZWDecode") {
        // LZW data ends with its end-of-data code.
        TPDFLZWDecompressor lzw;
        lzw.SetEarlyChange(FirstEarlyChange(Image.ParametersText));
        const size_t length = lzw.CodedLength(t.substr(start));
        if (length != std::string_view::npos) ei = EIAfterMarker(t, start + length);
    } else if (first == "/FlateDecode") {
        // Flate data ends where it inflates to (nearly) the size the dictionary gives, when Flate is the only
        // filter and the size is known, or else at the end the data itself marks.
        const bool sized = filters == 1 && expected > 0;
        TIncrementalInflate inflater(t.substr(start), sized ? expected : kMaxInflatedSearch);
        for (size_t candidate = FindEIBytes(t, start); candidate != std::string_view::npos;
             candidate = FindEIBytes(t, candidate + 2)) {
            const uint64_t inflated = inflater.Feed(candidate - start);
            if ((sized && inflated + 4 > expected) || (inflater.Finished() && inflater.Consumed() <= candidate - start)) {
                ei = candidate;
                break;
            }
        }
    } else if (filters == 0 && expected > 0) {
        if (expected <= t.size() - start) ei = FindEIToken(t, start + static_cast<size_t>(expected));
    }
    if (ei == std::string_view::npos) ei = FindEIBeforeContent(t, start);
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
