// Type 1 programs (parts, decryption, the private part, the Type 1 charstring interpreter), the glyph
// caches and the reading of glyph command lists into outlines. CFF programs and Type 2 charstrings live
// in DravikType1CFF.cpp.
#include "pdf/render/DravikType1.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikType1Private.h"

namespace brinvale {

// ---- Outlines ----

void TPDFGlyphOutline::MoveTo(double X, double Y) {
    // A move straight after a move leaves an empty contour: the later one replaces it.
    if (!Commands_.empty() && Commands_.back().Kind == KindMoveTo) Commands_.pop_back();
    // The later move replaces the earlier one: MoveTo(0,0) and then MoveTo(5,5) leave a single
    // move to (5,5).
    Commands_.push_back({KindMoveTo, X, Y});
}

void TPDFGlyphOutline::LineTo(double X, double Y) { Commands_.push_back({KindLineTo, X, Y}); }

// The two control points are stored before the end point, and Replay hands them to the sink in
// that order.
void TPDFGlyphOutline::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
    Commands_.push_back({KindCurveTo, X1, Y1, X2, Y2, X3, Y3});
}

// A close command keeps no coordinates; the sink closes the contour back to its last move.
void TPDFGlyphOutline::ClosePath() { Commands_.push_back({KindClosePath}); }

// Sends the stored commands to the sink in the order they were recorded. A cached outline can
// therefore be drawn again without running its charstring. Kinds the switch does not know are
// skipped.
void TPDFGlyphOutline::Replay(TPDFGlyphOutlineSink& Sink) const {
    for (const TPDFGlyphOutlineCommand& c : Commands_) {
        switch (c.Kind) {
            case KindMoveTo: Sink.MoveTo(c.X1, c.Y1); break;
            case KindLineTo: Sink.LineTo(c.X1, c.Y1); break;
            case KindCurveTo: Sink.CurveTo(c.X1, c.Y1, c.X2, c.Y2, c.X3, c.Y3); break;
            case KindClosePath: Sink.ClosePath(); break;
            default: break;
        }
    }
}

// ---- Shared helpers ----

namespace type1 {

// Whole numbers below 1e15 are written exactly with no fraction, and the bound keeps the int64
// cast in range. For example, 12.0 gives "12" and -0.0 gives "0". Any other value goes through
// FormatPDFNumber with 6 as its first argument.
std::string NumberText(double Value) {
    if (Value == std::trunc(Value) && std::fabs(Value) < 1e15) {
        char buf[32];
        const auto result = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(Value));
        return std::string(buf, result.ptr);
    }
    return FormatPDFNumber(6, Value);
}

// Only the first character is checked. A sign, a dot or a digit makes the text count as a number,
// so built command texts (which start with a letter) never pass as operands.
bool IsNumberText(std::string_view Text) {
    return !Text.empty() && (Text[0] == '-' || Text[0] == '.' || (Text[0] >= '0' && Text[0] <= '9'));
}

// Builds "name(n1,n2,...)tag"; ParseCommand reads it back. The tag is only added when there are
// numbers. For example, Command("rlineto", {"5","0"}, " h") gives "rlineto(5,0) h", while an empty
// list gives the bare name.
std::string Command(std::string_view Name, const std::vector<std::string>& Numbers, std::string_view Tag) {
    std::string text(Name);
    if (!Numbers.empty()) {
        text += '(';
        for (size_t i = 0; i < Numbers.size(); ++i) {
            if (i) text += ',';
            text += Numbers[i];
        }
        text += ')';
        text += Tag;
    }
    return text;
}

// One number is a uniform scale, and six numbers give the full matrix. With two to five numbers
// only the first is used, as a uniform scale. Scaling by 1000 turns the usual
// {0.001,0,0,0.001,0,0} into the identity. On false, Matrix is left untouched.
bool ProgramMatrixOf(const std::vector<double>& Numbers, std::array<double, 6>& Matrix) {
    if (Numbers.empty()) return false;
    std::array<double, 6> m{Numbers[0], 0, 0, Numbers[0], 0, 0};
    if (Numbers.size() >= 6) std::copy(Numbers.begin(), Numbers.begin() + 6, m.begin());
    for (double& v : m) {
        v *= 1000;
        if (!std::isfinite(v)) return false;
    }
    const double det = m[0] * m[3] - m[1] * m[2];
    // A singular or overflowing matrix cannot map glyph space back, so it is refused and the
    // caller's default stays.
    if (!std::isfinite(det) || det == 0) return false;
    Matrix = m;
    return true;
}

}  // namespace type1

using type1::Command;
using type1::IsNumberText;
using type1::NumberText;

TPDFType1Decoder::TPDFType1Decoder(const TPDFFontProgramLimits& Limits)
    : Limits_(Limits), Structure_(std::make_unique<TPDFStructure>()) {}

TPDFType1Decoder::~TPDFType1Decoder() = default;

// Programs of charstring kind 2 count their local subroutines; all others count the Type 1 Subrs
// read from the private part.
int32_t TPDFType1Decoder::SubrCount() const {
    return static_cast<int32_t>(CharstringKind_ == 2 ? CFFLocalSubrs_.size() : Subrs_.size());
}

// An index outside 0..GlyphCount()-1 gives an empty name rather than failing.
std::string TPDFType1Decoder::GlyphName(int32_t Index) const {
    return Index >= 0 && Index < GlyphCount() ? GlyphNames_[Index] : std::string();
}

// Both caches are keyed by glyph key, so they are emptied together with the glyphs. Otherwise a
// new program would be served the commands and outlines of the old one.
void TPDFType1Decoder::ClearGlyphs() {
    GlyphNames_.clear();
    CharStringBytes_.clear();
    CharStringEnds_.clear();
    GlyphIndex_.clear();
    CommandCache_.clear();
    OutlineCache_.clear();
}

// All charstrings share one string, and CharStringEnds_ holds where each one ends. Glyph i spans
// from the previous end to its own end. For example, charstrings of 10 and 7 bytes give ends 10
// and 17, so glyph 1 is bytes 10 to 17.
void TPDFType1Decoder::AddGlyph(std::string Name, std::string_view Charstring) {
    GlyphIndex_.emplace(Name, static_cast<int32_t>(GlyphNames_.size()));  // the first glyph of a name wins
    GlyphNames_.push_back(std::move(Name));
    CharStringBytes_.append(Charstring);
    CharStringEnds_.push_back(CharStringBytes_.size());
}

// OnDecryptStream runs before the read and OnEncryptStream after it, each only when set and each
// with a null second argument. Stream must not be null here.
std::string TPDFType1Decoder::DecodedStreamData(TPDFStream* Stream) {
    if (OnDecryptStream) OnDecryptStream(Stream, nullptr);
    std::string data = Stream->GetDecodedData();
    if (OnEncryptStream) OnEncryptStream(Stream, nullptr);
    return data;
}

// ---- Type 1 program parts ----

bool TPDFType1Decoder::LoadFromFontFile(TPDFStream* Stream) {
    // The parts are cleared before the null check, so a failed load leaves no earlier program
    // behind.
    ClearText_.clear();
    Encrypted_.clear();
    Trailer_.clear();
    if (!Stream) return false;
    TPDFDictionary* dict = Stream->Dictionary();
    // Resolves an indirect value through OnResolveObject. A missing or non-numeric length reads as
    // 0, and that part then takes nothing.
    auto length = [&](const char* key) -> int64_t {
        auto* num = PDFCast<TPDFNumeric>(ResolvePDFObject(dict->GetValue(key), OnResolveObject));
        return num ? num->GetInteger() : 0;
    };
    const int64_t length1 = length("Length1"), length2 = length("Length2"), length3 = length("Length3");
    return LoadFromFontFileData(DecodedStreamData(Stream), length1, length2, length3);
}

// Returns true only when the PFB segments read through to their end marker, or when the given
// lengths split the data exactly and agree with where the eexec part begins. When the lengths
// disagree with the text, the parts are still filled from the text, but the result is false.
bool TPDFType1Decoder::LoadFromFontFileData(std::string_view Data, int64_t Length1, int64_t Length2, int64_t Length3) {
    ClearText_.clear();
    Encrypted_.clear();
    Trailer_.clear();
    // Each part takes what is there of its length; a negative length takes nothing.
    size_t pos = 0;
    // Each take starts where the last one stopped and is clamped to what remains. For example,
    // with 100 bytes, pos 90 and n 20, it takes 10 bytes.
    auto take = [&](int64_t n) {
        const size_t count = n > 0 ? std::min<size_t>(static_cast<uint64_t>(n), Data.size() - pos) : 0;
        std::string part(Data.substr(pos, count));
        pos += count;
        return part;
    };
    // A program stored as PFB segments.
    if (Data.size() >= 6 && static_cast<uint8_t>(Data[0]) == 0x80 && Data[1] == 1) return ReadPFBSegments(Data);
    ClearText_ = take(Length1);
    Encrypted_ = take(Length2);
    Trailer_ = take(Length3);
    // A negative Length3 counts as 0 here, matching what take gave the trailer.
    const bool exact = Length1 > 0 && Length2 > 0 && static_cast<int64_t>(ClearText_.size()) == Length1 &&
                       static_cast<int64_t>(Encrypted_.size()) == Length2 &&
                       static_cast<int64_t>(Trailer_.size()) == std::max<int64_t>(Length3, 0);
    // Lengths that do not meet the end of "eexec" (written wrong, or missing) would decrypt from the
    // wrong byte: the parts are then found from the text itself.
    const size_t eexec = Data.find("eexec");
    // Without an "eexec" word there is nothing to check the lengths against, so the split by
    // lengths stands.
    if (eexec == std::string_view::npos) return exact;
    // The binary part starts after the white space that follows "eexec".
    size_t start = eexec + 5;
    while (start < Data.size() && (Data[start] == '\r' || Data[start] == '\n' || Data[start] == ' ' || Data[start] == '\t'))
        ++start;
    if (exact && start == static_cast<size_t>(Length1)) return true;
    // A Length1 that ends anywhere inside the white space after "eexec" is also accepted as given.
    if (exact && static_cast<size_t>(Length1) >= eexec + 5 && static_cast<size_t>(Length1) <= start) return true;
    // The trailer: 512 zeros (in lines) and cleartomark; a run of 64 zeros starts it.
    size_t end = Data.find(std::string(64, '0'), start);
    // With no run of zeros, everything after the clear text is the encrypted part and the trailer
    // is empty.
    if (end == std::string_view::npos) end = Data.size();
    ClearText_ = std::string(Data.substr(0, start));
    Encrypted_ = std::string(Data.substr(start, end - start));
    Trailer_ = std::string(Data.substr(end));
    // For example, Length1 missing (0), with "eexec" at 500 followed by "\r\n": start is 502, the
    // clear text is 502 bytes, and the result is false.
    return false;
}

// An empty input returns false without clearing the parts loaded before.
bool TPDFType1Decoder::LoadFromPFB(std::string_view Data) {
    if (Data.empty()) return false;
    return ReadPFBSegments(Data);
}

// Each segment is a 0x80 byte, a type byte and a 4-byte little-endian length, then the data. Type
// 1 is text, type 2 is binary and type 3 ends the file. Only reaching type 3 gives true; any other
// marker, type or cut-short segment gives false.
bool TPDFType1Decoder::ReadPFBSegments(std::string_view Data) {
    ClearText_.clear();
    Encrypted_.clear();
    Trailer_.clear();
    std::string* parts[3] = {&ClearText_, &Encrypted_, &Trailer_};
    int part = -1;
    int lastType = 0;
    size_t pos = 0;
    for (;;) {
        // pos never passes the end, because it only moves past a segment once its length has been
        // checked against what is left.
        if (Data.size() - pos < 2 || static_cast<uint8_t>(Data[pos]) != 0x80) return false;
        const int type = static_cast<uint8_t>(Data[pos + 1]);
        pos += 2;
        if (type == 3) return true;
        if (type != 1 && type != 2) return false;
        if (Data.size() - pos < 4) return false;
        // The top byte is widened to uint32 before its shift so that bit 31 stays unsigned. For
        // example, the bytes 10 27 00 00 give 0x2710, that is 10000.
        const uint32_t length = static_cast<uint8_t>(Data[pos]) | (static_cast<uint8_t>(Data[pos + 1]) << 8) |
                                (static_cast<uint8_t>(Data[pos + 2]) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(Data[pos + 3])) << 24);
        pos += 4;
        // Consecutive segments of one type are one part: writers split the binary part into several.
        if (type != lastType) ++part;
        lastType = type;
        const size_t available = Data.size() - pos;
        // A segment that is cut short still gives what it has before false is returned.
        if (part < 3) parts[part]->append(Data.substr(pos, std::min<size_t>(length, available)));
        if (length > available) return false;
        pos += length;
    }
}

// ---- Decryption and tokens ----

std::string TPDFType1Decoder::Type1Decrypt(uint16_t Key, int32_t Skip, std::string_view Data) {
    // A negative skip (lenIV -1) marks data that is not encrypted, and it is returned unchanged.
    if (Skip < 0) return std::string(Data);
    // If the eexec data still holds the "eexec" word, it and one separator byte are dropped before
    // decrypting.
    if (Key == 55665) {
        const size_t eexec = Data.find("eexec");
        if (eexec != std::string_view::npos) Data.remove_prefix(std::min(Data.size(), eexec + 6));
    }
    std::string plain;
    // Data no longer than the skipped prefix decrypts to nothing.
    if (static_cast<size_t>(Skip) >= Data.size()) return plain;
    plain.reserve(Data.size() - Skip);
    uint16_t r = Key;
    // Every byte, the skipped ones included, advances the key r, because each plain byte depends
    // on the key left by the bytes before it. Only bytes from index Skip on are kept, so lenIV 4
    // drops the first four.
    for (size_t i = 0; i < Data.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(Data[i]);
        const uint8_t p = static_cast<uint8_t>(c ^ (r >> 8));
        // The key is advanced from the cipher byte, not the plain one, using the Type 1 cipher's
        // constants. The uint16 cast wraps the result modulo 65536.
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
        if (i >= static_cast<size_t>(Skip)) plain += static_cast<char>(p);
    }
    return plain;
}

namespace {

// The end of the text also ends a word, so a word at the very end is read whole.
bool EndsWord(std::string_view Text, size_t Pos) {
    return Pos >= Text.size() || EndsPDFToken(static_cast<unsigned char>(Text[Pos]));
}

// Truncates toward zero, so "12.7" gives 12. The value is clamped to within ±1e15 so that the
// conversion to int64 stays in range. Non-number or non-finite text gives Default.
int64_t TokenInteger(std::string_view Token, int64_t Default) {
    if (!IsNumberText(Token)) return Default;
    const double v = PDFStrToFloat(Token);
    return std::isfinite(v) ? static_cast<int64_t>(std::clamp(v, -1e15, 1e15)) : Default;
}

}  // namespace

// Splits decrypted program text into tokens. Literal names keep their "/", bare words get "/ps:",
// strings keep their parentheses, and hex strings lose their angle brackets. Each charstring's
// bytes follow its RD token as one token. Subrs bytes go into Subrs_ rather than into Tokens.
void TPDFType1Decoder::TokenizeFontProgram(std::string_view Text, std::vector<std::string>& Tokens) {
    // Accepts the usual spellings of readstring's alias and the one learned from the program
    // (RD_).
    auto isRD = [&](std::string_view t) {
        return t == "-|" || t == "/-|" || t == "RD" || t == "/RD" || t == "/ps:RD" || t == RD_;
    };
    auto isND = [&](std::string_view t) {
        return t == "|-" || t == "/|-" || t == "ND" || t == "/ND" || t == "/ps:ND" || t == ND_;
    };
    // The learning of aliases begins after /Private and stops once the alias for put has been
    // found.
    bool afterPrivate = false, learning = true;
    int procDepth = 0;
    std::string remembered;
    // Subrs are read in the order /Subrs, count, then for each one: dup, number, length, RD,
    // bytes. This stops after count entries or at an ND.
    enum { kNone, kSubrsCount, kSubrs, kSubrNumber } subrState = kNone;
    int64_t subrCount = 0, subrsRead = 0, subrNumber = -1;
    bool inCharStrings = false;

    // The binary bytes after an RD token: length from the token before it, one separator byte skipped,
    // never more bytes than the text holds.
    size_t pos = 0;
    // In "dup 5 23 RD <bytes>", the token before RD is "23": one separator byte is skipped and 23
    // bytes are taken. A negative or non-number length takes none.
    auto readBinary = [&](std::string_view lengthToken) {
        const int64_t n = std::max<int64_t>(TokenInteger(lengthToken, 0), 0);
        pos = std::min(Text.size(), pos + 1);
        const size_t count = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), Text.size() - pos));
        std::string bytes(Text.substr(pos, count));
        pos += count;
        return bytes;
    };

    std::string previous;
    // Tokenizing ends at the end of the text or at the first character no rule below knows.
    while ((pos = SkipPDFWhiteSpaceAndComments(Text, pos)) < Text.size()) {
        const char c = Text[pos];
        std::string token;
        const size_t start = pos;
        // An alias only matches when it has been learned (is non-empty) and stands as a whole
        // word.
        auto aliasAt = [&](const std::string& alias) {
            return !alias.empty() && Text.substr(pos, alias.size()) == alias && EndsWord(Text, pos + alias.size());
        };
        if (c == '[' || c == ']' || c == '{' || c == '}') {
            token.assign(1, c);
            ++pos;
        } else if (aliasAt(RD_) || aliasAt(ND_) || aliasAt(NP_)) {
            token = aliasAt(RD_) ? RD_ : aliasAt(ND_) ? ND_ : NP_;
            pos += token.size();
        } else if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
            bool dot = c == '.';
            ++pos;
            while (pos < Text.size() && ((Text[pos] >= '0' && Text[pos] <= '9') || (Text[pos] == '.' && !dot))) {
                dot = dot || Text[pos] == '.';
                ++pos;
            }
            token.assign(Text.substr(start, pos - start));
        } else if (c == '(') {
            int depth = 0;
            while (pos < Text.size()) {
                const char d = Text[pos++];
                if (d == '\\') {
                    if (pos < Text.size()) ++pos;
                } else if (d == '(') {
                    ++depth;
                } else if (d == ')' && --depth == 0) {
                    break;
                }
            }
            token.assign(Text.substr(start, pos - start));
        } else if (c == '<') {
            const size_t close = Text.find('>', pos + 1);
            const size_t end = close == std::string_view::npos ? Text.size() : close;
            token.assign(Text.substr(pos + 1, end - pos - 1));
            pos = std::min(Text.size(), end + 1);
        } else if (c == '/') {
            ++pos;
            while (!EndsWord(Text, pos)) ++pos;
            token.assign(Text.substr(start, pos - start));
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            while (!EndsWord(Text, pos)) ++pos;
            token = "/ps:" + std::string(Text.substr(start, pos - start));
        } else {
            // Any other character ends the whole tokenizing, not just this token.
            break;
        }

        // Procedure definitions after /Private teach the names of readstring, def and put.
        if (afterPrivate && learning) {
            if (token == "{") {
                ++procDepth;
            } else if (token == "}") {
                // A stray closing brace cannot make the depth negative.
                procDepth = std::max(0, procDepth - 1);
            } else if (token.size() > 1 && token[0] == '/' && token.rfind("/ps:", 0) != 0) {
                remembered = token.substr(1);
            } else if (procDepth > 0 && token == "/ps:readstring") {
                RD_ = remembered;
            } else if (procDepth > 0 && token == "/ps:def") {
                ND_ = remembered;
            } else if (procDepth > 0 && token == "/ps:put") {
                NP_ = remembered;
                learning = false;
            }
        }
        // This is set after the learning step, so /Private itself is never remembered as an alias.
        if (token == "/Private") afterPrivate = true;

        // The token after /Subrs is its count; it is not put into Tokens. A count of zero or a
        // non-number reads no Subrs.
        if (subrState == kSubrsCount) {
            subrCount = TokenInteger(token, 0);
            subrState = subrCount > 0 ? kSubrs : kNone;
            previous = token;
            continue;
        }
        if (subrState == kSubrNumber) {
            subrNumber = TokenInteger(token, -1);
            subrState = kSubrs;
        } else if (subrState == kSubrs) {
            if (token == "/ps:dup") {
                subrState = kSubrNumber;
            } else if (isRD(token)) {
                // A number given by dup wins; otherwise Subrs are numbered in the order read.
                // Since emplace keeps the first, a repeated number keeps its first bytes.
                std::string bytes = readBinary(previous);
                const int64_t number = subrNumber >= 0 ? subrNumber : subrsRead;
                if (number <= INT32_MAX) Subrs_.emplace(static_cast<int32_t>(number), std::move(bytes));
                subrNumber = -1;
                // Reading stops after the announced count, so tokens after the last Subr are
                // handled normally.
                if (++subrsRead >= subrCount) subrState = kNone;
                previous = token;
                continue;
            } else if (isND(token)) {
                subrState = kNone;
            }
        } else if (token == "/Subrs") {
            subrState = kSubrsCount;
        } else if (token == "/CharStrings") {
            inCharStrings = true;
        } else if (inCharStrings && isRD(token)) {
            Tokens.push_back(token);
            Tokens.push_back(readBinary(previous));
            previous = Tokens.back();
            continue;
        }
        Tokens.push_back(token);
        previous = std::move(token);
    }
}

namespace {

// The eexec part may be written as hexadecimal text: its first four bytes are then hexadecimal digits.
// White space between the digits is skipped; an odd last digit is dropped.
std::string EexecBinary(const std::string& Data) {
    // Only the first four characters after leading white space decide whether the part is
    // hexadecimal text, so binary data that happens to begin that way is read as hexadecimal.
    auto hex = [](unsigned char c) { return std::isxdigit(c) != 0; };
    size_t start = 0;
    while (start < Data.size() && std::isspace(static_cast<unsigned char>(Data[start]))) ++start;
    // Fewer than four bytes, or a non-hex byte among the first four, means the part is already
    // binary.
    if (Data.size() - start < 4 || !std::all_of(Data.begin() + long(start), Data.begin() + long(start) + 4, hex)) return Data;
    std::string out;
    out.reserve(Data.size() / 2);
    int high = -1;
    for (size_t i = start; i < Data.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(Data[i]);
        if (std::isspace(c)) continue;
        // The first character that is neither white space nor a hex digit ends the binary data.
        if (!hex(c)) break;
        // For example, "A1 b2" gives the bytes 0xA1 and 0xB2; case does not matter.
        const int v = std::isdigit(c) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

// The numbers of the clear-text part's /FontMatrix array (at most six; [0.001 0 0 0.001 0 0] for the usual
// 1000-unit em); empty when there is none or its first entry is no number.
std::vector<double> ClearTextMatrix(std::string_view Text) {
    std::vector<double> numbers;
    const size_t key = Text.find("/FontMatrix");
    if (key == std::string_view::npos) return numbers;
    // The 11 skips the text "/FontMatrix" itself.
    size_t pos = key + 11;
    pos = SkipPDFWhiteSpaceAndComments(Text, pos);
    // Either a bracket or a brace may open the array.
    if (pos < Text.size() && (Text[pos] == '[' || Text[pos] == '{')) ++pos;
    while (numbers.size() < 6) {
        pos = SkipPDFWhiteSpaceAndComments(Text, pos);
        size_t end = pos;
        while (end < Text.size() && end - pos < 32 && !EndsWord(Text, end)) ++end;
        const std::string number(Text.substr(pos, end - pos));
        // The closing bracket, or any other non-number, ends the list. "/FontMatrix [0.001 0 0
        // 0.001 0 0] readonly def" gives six numbers.
        if (!IsNumberText(number)) break;
        numbers.push_back(PDFStrToFloat(number));
        pos = end;
    }
    return numbers;
}

}  // namespace

// Sets the matrix from the clear text, decrypts the eexec part, tokenizes it (filling Subrs_ and
// learning aliases), then reads lenIV and the charstrings. It returns true even when nothing was
// found, and sets charstring kind 1.
bool TPDFType1Decoder::ReadPrivatePart() {
    // Glyph units follow the program's own matrix; most programs use 1/1000 em.
    SetFontMatrix(ClearTextMatrix(ClearText_));
    // The eexec part always drops its first four decrypted bytes, whatever lenIV the private part
    // later gives.
    const std::string plain = Type1Decrypt(55665, 4, EexecBinary(Encrypted_));
    std::vector<std::string> tokens;
    // Subrs are cleared first because storing keeps the first of each number.
    Subrs_.clear();
    TokenizeFontProgram(plain, tokens);

    LenIV_ = 4;
    // lenIV -1 means the charstrings are stored unencrypted; Type1Decrypt then returns them as
    // they are. A missing lenIV keeps 4.
    auto lenIV = std::find(tokens.begin(), tokens.end(), "/lenIV");
    if (lenIV != tokens.end() && lenIV + 1 != tokens.end())
        LenIV_ = static_cast<int32_t>(std::clamp<int64_t>(TokenInteger(*(lenIV + 1), 4), -1, 32767));

    auto isRD = [&](const std::string& t) {
        return t == "-|" || t == "/-|" || t == "RD" || t == "/RD" || t == "/ps:RD" || t == RD_;
    };
    const auto charStrings = std::find(tokens.begin(), tokens.end(), "/CharStrings");
    // Without /CharStrings, the glyphs loaded before are kept.
    if (charStrings != tokens.end()) {
        ClearGlyphs();
        const size_t at = static_cast<size_t>(charStrings - tokens.begin());
        // In "/CharStrings 3 dict dup begin" the count is 3, and at most that many glyphs are
        // taken.
        int64_t count = at + 1 < tokens.size() ? TokenInteger(tokens[at + 1], 0) : 0;
        // j + 2 < size makes sure the bytes after the RD exist; a name's leading "/" is then
        // dropped.
        for (size_t j = at + 1; count > 0 && j + 2 < tokens.size(); ++j) {
            if (!isRD(tokens[j + 1])) continue;
            std::string name = tokens[j - 1];
            if (!name.empty() && name[0] == '/') name.erase(0, 1);
            AddGlyph(std::move(name), tokens[j + 2]);
            --count;
        }
    }
    CharstringKind_ = 1;
    return true;
}

// ---- Glyph lookup ----

void TPDFType1Decoder::SetFontMatrix(const std::vector<double>& Numbers) {
    // The matrix is reset to the identity first, because ProgramMatrixOf leaves it unchanged when
    // it refuses the numbers. A program with no matrix, or a singular one, therefore gets the
    // identity.
    FontMatrix_ = {1, 0, 0, 1, 0, 0};
    type1::ProgramMatrixOf(Numbers, FontMatrix_);
    // Widths and glyph offsets are handed over in units of the matrix's first entry, where it has one.
    GlyphScale_ = FontMatrix_[0] != 0 ? FontMatrix_[0] : 1.0;
}

// An index into FontDictMatrices_ picks that font dict's matrix. Anything out of range, -1
// included, gives the program's own matrix.
const std::array<double, 6>& TPDFType1Decoder::GetFontMatrix(int32_t FontDict) const {
    if (FontDict >= 0 && static_cast<size_t>(FontDict) < FontDictMatrices_.size())
        return FontDictMatrices_[static_cast<size_t>(FontDict)];
    return FontMatrix_;
}

// A glyph name is tried first. "GID:n" with all-digit n then prefers a glyph named "CID:n", and
// otherwise means glyph number n. For example, "GID:12" gives the index of "CID:12" if that name
// exists, else 12. Results outside the glyph range give -1.
int64_t TPDFType1Decoder::GlyphIndexOf(std::string_view GlyphKey) const {
    int64_t index = -1;
    if (auto it = GlyphIndex_.find(std::string(GlyphKey)); it != GlyphIndex_.end()) {
        index = it->second;
    } else if (GlyphKey.rfind("GID:", 0) == 0) {
        const std::string_view digits = GlyphKey.substr(4);
        int64_t number = -1;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (result.ec == std::errc() && result.ptr == digits.data() + digits.size()) {
            if (auto cid = GlyphIndex_.find("CID:" + std::string(digits)); cid != GlyphIndex_.end())
                index = cid->second;
            else
                index = number;
        }
    }
    return index >= 0 && index < GlyphCount() ? index : -1;
}

// FDSelect_ maps a glyph index to its font dict; glyphs past its end, and unknown keys, give -1.
int32_t TPDFType1Decoder::FontDictOf(std::string_view GlyphKey) const {
    const int64_t index = GlyphIndexOf(GlyphKey);
    return index >= 0 && static_cast<size_t>(index) < FDSelect_.size() ? FDSelect_[static_cast<size_t>(index)] : -1;
}

// As a side effect, the glyph's font dict is recorded in CurrentFontDict_. It is reset to -1
// first, so a missing glyph leaves none selected. The bytes are returned as stored, still
// encrypted for Type 1.
std::string TPDFType1Decoder::GetCharString(std::string_view GlyphKey) {
    CurrentFontDict_ = -1;
    const int64_t index = GlyphIndexOf(GlyphKey);
    if (index < 0) return {};
    if (static_cast<size_t>(index) < FDSelect_.size()) CurrentFontDict_ = FDSelect_[index];
    const size_t start = index > 0 ? CharStringEnds_[static_cast<size_t>(index) - 1] : 0;
    return CharStringBytes_.substr(start, CharStringEnds_[static_cast<size_t>(index)] - start);
}

// Each call decrypts afresh with the current LenIV_. An unknown number gives an empty subroutine,
// which runs as nothing.
std::string TPDFType1Decoder::GetSubr(int32_t Number) const {
    auto it = Subrs_.find(Number);
    return it == Subrs_.end() ? std::string() : Type1Decrypt(4330, LenIV_, it->second);
}

// ---- Type 1 charstrings ----

struct TPDFType1Decoder::TType1Run {
    std::vector<std::string> List;     // operands and commands in one list
    std::vector<std::string> Results;  // what callothersubr leaves for pop
    bool InFlex = false;
    // Counts othersubr 2 calls during a flex; each stores its point at this index.
    int32_t FlexCount = 0;
    // Seven points: the reference point and the six points of the two curves.
    std::string FlexPoints[7][2];
    // Shared by every subroutine and seac component run under one glyph; the run stops once it
    // goes below zero.
    int64_t Budget = 0;
    bool InAccent = false;  // inside a seac component: another seac is not followed

    // The last operand; empty (read as 0) when the list ends in a command or is empty.
    std::string Pop() {
        // A command is never taken for an operand, so a missing operand reads as empty instead of
        // removing the command before it.
        if (List.empty() || !IsNumberText(List.back())) return {};
        std::string v = std::move(List.back());
        List.pop_back();
        return v;
    }
    double PopValue() {
        const std::string v = Pop();
        return v.empty() ? 0.0 : PDFStrToFloat(v);
    }
    // Pops N operands, returned in the order they were pushed.
    std::vector<std::string> PopN(int N) {
        // With the list ["5"], PopN(2) gives {"", "5"}. The missing first operand is read as 0
        // later.
        std::vector<std::string> values(N);
        for (int i = N - 1; i >= 0; --i) values[i] = Pop();
        return values;
    }
};

void TPDFType1Decoder::RunType1Charstring(TType1Run& Run, const std::string& Charstring, int32_t Depth) {
    // The depth guards against subroutines that call themselves.
    if (Depth > Limits_.MaxType1CallDepth) return;
    const size_t n = Charstring.size();
    size_t i = 0;
    auto byte = [&](size_t k) { return static_cast<uint8_t>(Charstring[k]); };
    // During a flex, moves record points instead of being emitted.
    auto moveTo = [&](const std::string& dx, const std::string& dy) {
        if (Run.InFlex) {
            // Points past the seventh are not kept: such a flex draws nothing.
            if (Run.FlexCount < 7) {
                Run.FlexPoints[Run.FlexCount][0] = dx;
                Run.FlexPoints[Run.FlexCount][1] = dy;
            }
            return;
        }
        Run.List.push_back(Command("rmoveto", {dx, dy}, ""));
    };
    while (i < n) {
        if (--Run.Budget < 0) return;
        const uint8_t v = byte(i);
        // Bytes 32 to 246 stand for v - 139, that is -107 to 107. For example, 139 gives 0.
        if (v >= 32) {
            if (v <= 246) {
                Run.List.push_back(NumberText(static_cast<int32_t>(v) - 139));
                i += 1;
            } else if (v <= 254) {
                // A number byte with nothing after it is skipped.
                if (i + 1 >= n) { ++i; continue; }  // cut short: skipped
                const int32_t w = byte(i + 1);
                // Bytes 247 to 250 give 108 to 1131, and 251 to 254 give -108 to -1131. For
                // example, v 247 with w 0 gives 108, and v 251 with w 0 gives -108.
                const int32_t value = v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
                Run.List.push_back(NumberText(value));
                i += 2;
            } else {
                // 255 is followed by a big-endian signed 32-bit value; with fewer than four bytes
                // left, the charstring ends.
                if (i + 4 >= n) { i = n; continue; }
                const int32_t value = static_cast<int32_t>((static_cast<uint32_t>(byte(i + 1)) << 24) |
                                                           (byte(i + 2) << 16) | (byte(i + 3) << 8) | byte(i + 4));
                Run.List.push_back(NumberText(value));
                i += 5;
            }
            continue;
        }
        ++i;
        switch (v) {
            case 1: Run.List.push_back(Command("hstem", Run.PopN(2), "")); break;
            case 3: Run.List.push_back(Command("vstem", Run.PopN(2), "")); break;
            case 4: { const std::string dy = Run.Pop(); moveTo("0", dy); break; }
            case 5: Run.List.push_back(Command("rlineto", Run.PopN(2), "")); break;
            // The " h" and " v" tags are not read back: these become plain relative lines.
            case 6: Run.List.push_back(Command("rlineto", {Run.Pop(), "0"}, " h")); break;
            case 7: { const std::string dy = Run.Pop(); Run.List.push_back(Command("rlineto", {"0", dy}, " v")); break; }
            case 8: Run.List.push_back(Command("rrcurveto", Run.PopN(6), "")); break;
            case 9: Run.List.push_back("closepath"); break;
            case 10: {
                // The subroutine runs inline into the same list and budget. A number beyond the
                // int32 range calls nothing.
                const double number = Run.PopValue();
                if (std::fabs(number) < 2147483647.0)
                    RunType1Charstring(Run, GetSubr(static_cast<int32_t>(number)), Depth + 1);
                break;
            }
            case 13: Run.List.push_back(Command("hsbw", Run.PopN(2), "")); break;
            case 14: Run.List.push_back("endchar"); break;
            case 21: { const auto d = Run.PopN(2); moveTo(d[0], d[1]); break; }
            case 22: { const std::string dx = Run.Pop(); moveTo(dx, "0"); break; }
            case 30: {
                const auto d = Run.PopN(4);  // dy1 dx2 dy2 dx3
                // vhcurveto becomes an rrcurveto with zero first dx and zero last dy.
                Run.List.push_back(Command("rrcurveto", {"0", d[0], d[1], d[2], d[3], "0"}, " vh"));
                break;
            }
            case 31: {
                const auto d = Run.PopN(4);  // dx1 dx2 dy2 dy3
                Run.List.push_back(Command("rrcurveto", {d[0], "0", d[1], d[2], "0", d[3]}, " hv"));
                break;
            }
            case 12: {
                // An escape byte at the very end of the charstring is ignored.
                if (i >= n) break;
                const uint8_t op = byte(i++);
                switch (op) {
                    case 0: Run.List.push_back("dotsection"); break;
                    case 1: Run.List.push_back("vstem3"); break;
                    case 2: Run.List.push_back("hstem3"); break;
                    case 6: Type1Seac(Run, Depth); break;
                    case 7: Run.List.push_back(Command("sbw", Run.PopN(4), "")); break;
                    case 12: {
                        const double b = Run.PopValue(), a = Run.PopValue();
                        // Division by zero gives 0 instead of infinity.
                        Run.List.push_back(NumberText(b == 0 ? 0.0 : a / b));
                        break;
                    }
                    case 16: {
                        // callothersubr pops the subroutine number and the argument count; only
                        // numbers 0 to 3 do anything here.
                        const double other = Run.PopValue();
                        Run.PopValue();  // the argument count
                        if (other == 0) {
                            const std::string y = Run.Pop(), x = Run.Pop();
                            Run.Pop();  // flex depth
                            // The flex is only emitted when all seven points were collected, that
                            // is after seven othersubr 2 calls.
                            if (Run.InFlex && Run.FlexCount == 7) {
                                std::vector<std::string> numbers;
                                for (const auto& point : Run.FlexPoints) {
                                    numbers.push_back(point[0]);
                                    numbers.push_back(point[1]);
                                }
                                Run.List.push_back(Command("flex", numbers, ""));
                            }
                            Run.InFlex = false;
                            // y is pushed before x, so the two later pops give x and then y, the
                            // order setcurrentpoint expects.
                            Run.Results.push_back(y);
                            Run.Results.push_back(x);
                        } else if (other == 1) {
                            Run.InFlex = true;
                            Run.FlexCount = 0;
                        } else if (other == 2) {
                            if (Run.InFlex) ++Run.FlexCount;
                        } else if (other == 3) {
                            // Leaves 3 for the following pop, so the callsubr after it calls
                            // subroutine 3.
                            Run.Results.push_back("3");
                        }
                        break;
                    }
                    case 17:
                        // A pop with no result waiting pushes 0.
                        if (Run.Results.empty()) {
                            Run.List.push_back("0");
                        } else {
                            Run.List.push_back(Run.Results.back().empty() ? "0" : Run.Results.back());
                            Run.Results.pop_back();
                        }
                        break;
                    case 33: Run.List.push_back(Command("setcurrentpoint", Run.PopN(2), "")); break;
                    default: break;
                }
                break;
            }
            default: break;  // return (11) and unknown operators
        }
    }
}

void TPDFType1Decoder::Type1Seac(TType1Run& Run, int32_t Depth) {
    // asb, adx and ady are kept for the seac command; the last two are the standard-encoding codes
    // of the base and the accent.
    const auto args = Run.PopN(5);  // asb adx ady bchar achar
    // A seac inside a seac component (a glyph built from itself, or a chain of composites) is not
    // followed: the format allows components only of plain glyphs.
    if (Run.InAccent) return;
    // A code without a standard-encoding name gives an empty name, and the composite then draws
    // nothing.
    const std::string base = StandardEncodingName(static_cast<int32_t>(TokenInteger(args[3], -1)));
    const std::string accent = StandardEncodingName(static_cast<int32_t>(TokenInteger(args[4], -1)));
    if (base.empty() || accent.empty()) return;
    Run.InAccent = true;
    // The base is drawn first, then the seac command marks where the accent starts, then the
    // accent. ReadCommandsIntoOutline depends on this order.
    RunType1Charstring(Run, Type1Decrypt(4330, LenIV_, GetCharString(base)), Depth + 1);
    Run.List.push_back(Command("seac", {args[0], args[1], args[2]}, ""));
    RunType1Charstring(Run, Type1Decrypt(4330, LenIV_, GetCharString(accent)), Depth + 1);
    // Cleared again so that a later seac in this glyph is followed.
    Run.InAccent = false;
}

bool TPDFType1Decoder::BuildType1(std::string_view GlyphKey) {
    GlyphCommands_.clear();
    // An unknown key gives an empty charstring, so false is returned with no commands.
    const std::string charstring = Type1Decrypt(4330, LenIV_, GetCharString(GlyphKey));
    if (charstring.empty()) return false;
    TType1Run run;
    run.Budget = Limits_.MaxGlyphOperations;
    // Depth starts at 1, so the call-depth limit counts the glyph itself.
    RunType1Charstring(run, charstring, 1);
    GlyphCommands_ = std::move(run.List);
    return true;
}

bool TPDFType1Decoder::BuildGlyphCommands(std::string_view GlyphKey) {
    const std::string key(GlyphKey);
    // Failed builds are cached as well, so an unknown key is not looked up again.
    if (auto it = CommandCache_.find(key); it != CommandCache_.end()) {
        GlyphCommands_ = it->second.Commands;
        return it->second.Built;
    }
    const bool built = CharstringKind_ == 2 ? BuildType2(GlyphKey) : BuildType1(GlyphKey);
    // When the cache is full it is emptied completely before the new entry goes in.
    if (static_cast<int32_t>(CommandCache_.size()) >= Limits_.MaxCachedGlyphs) CommandCache_.clear();
    CommandCache_[key] = {built, GlyphCommands_};
    return built;
}

// ---- Command lists into outlines ----

namespace {

struct TParsedCommand {
    std::string_view Name;
    // Sixteen slots hold the fourteen numbers of a flex; numbers beyond sixteen are dropped.
    double Numbers[16] = {};
    int Count = 0;
};

// "name(n1,n2,...)tag": missing or empty numbers read as 0; a bare number has no name.
TParsedCommand ParseCommand(std::string_view Text) {
    TParsedCommand c;
    // A leftover operand has an empty name and is passed over by ReadCommandsIntoOutline.
    if (IsNumberText(Text)) return c;
    const size_t open = Text.find('(');
    c.Name = Text.substr(0, open);
    if (open == std::string_view::npos) return c;
    const size_t close = Text.find(')', open);
    // A missing ')' takes everything after '('. For "rlineto(5,0) h" the name is "rlineto" and the
    // numbers are 5 and 0; the tag is ignored.
    std::string_view inside = Text.substr(open + 1, (close == std::string_view::npos ? Text.size() : close) - open - 1);
    while (c.Count < 16) {
        const size_t comma = inside.find(',');
        const std::string_view item = inside.substr(0, comma);
        c.Numbers[c.Count++] = item.empty() ? 0.0 : PDFStrToFloat(item);
        if (comma == std::string_view::npos) break;
        inside.remove_prefix(comma + 1);
    }
    return c;
}

}  // namespace

// Turns relative commands into absolute points. hsbw and sbw set the start at the side bearing.
// Hints, dotsection and unknown names draw nothing.
void TPDFType1Decoder::ReadCommandsIntoOutline(TPDFGlyphOutline& Outline) const {
    double x = 0, y = 0, sbx = 0, sby = 0;
    bool accent = false, open = false;
    // open prevents a double close: closepath followed by a move emits only one ClosePath.
    auto close = [&] {
        if (open) Outline.ClosePath();
        open = false;
    };
    // Each move closes the contour before it, so contours stay separate even without closepath.
    auto moveTo = [&] {
        close();
        Outline.MoveTo(x, y);
        open = true;
    };
    for (const std::string& text : GlyphCommands_) {
        const TParsedCommand c = ParseCommand(text);
        const double* n = c.Numbers;
        if (c.Name == "hsbw") {
            sbx = n[0];
            // After seac, the accent's own hsbw records its side bearing but does not move the
            // point.
            if (!accent) x = sbx, y = 0;
        } else if (c.Name == "sbw") {
            sbx = n[0], sby = n[1];
            if (!accent) x = sbx, y = sby;
        } else if (c.Name == "rmoveto") {
            x += n[0], y += n[1];
            moveTo();
        } else if (c.Name == "hmoveto") {
            x += n[0];
            moveTo();
        } else if (c.Name == "vmoveto") {
            y += n[0];
            moveTo();
        } else if (c.Name == "rlineto") {
            x += n[0], y += n[1];
            Outline.LineTo(x, y);
        } else if (c.Name == "rrcurveto") {
            // Each point is relative to the one before it. From (0,0), rrcurveto(10,0,5,5,0,10)
            // gives (10,0), (15,5) and (15,15).
            const double x1 = x + n[0], y1 = y + n[1], x2 = x1 + n[2], y2 = y1 + n[3];
            x = x2 + n[4], y = y2 + n[5];
            Outline.CurveTo(x1, y1, x2, y2, x, y);
        } else if (c.Name == "flex" || c.Name == "t2flex") {
            // Type 1 flex starts with the reference point, which is not drawn.
            const double* d = c.Name == "flex" ? n + 2 : n;
            // For flex, the reference point is taken relative to the current point, and the curves
            // then start from it.
            const double rx = c.Name == "flex" ? x + n[0] : x, ry = c.Name == "flex" ? y + n[1] : y;
            const double x1 = rx + d[0], y1 = ry + d[1], x2 = x1 + d[2], y2 = y1 + d[3], x3 = x2 + d[4], y3 = y2 + d[5];
            const double x4 = x3 + d[6], y4 = y3 + d[7], x5 = x4 + d[8], y5 = y4 + d[9], x6 = x5 + d[10], y6 = y5 + d[11];
            Outline.CurveTo(x1, y1, x2, y2, x3, y3);
            Outline.CurveTo(x4, y4, x5, y5, x6, y6);
            x = x6, y = y6;
        } else if (c.Name == "setcurrentpoint") {
            // setcurrentpoint sets an absolute point rather than a relative one.
            x = n[0], y = n[1];
        } else if (c.Name == "closepath") {
            close();
        } else if (c.Name == "endchar") {
            // Commands after endchar are still read; Complete only records that it was reached.
            Outline.Complete = true;
        } else if (c.Name == "seac") {
            accent = true;
            // The accent starts at the base's side bearing plus adx and ady.
            x = sbx + n[1], y = sby + n[2];
        }
    }
    // The last contour is closed too, so a stroked glyph has no gap where its program ends.
    close();
}

// The glyph's outline is built once and then served from the cache. An unknown key also caches an
// empty outline with Complete false.
const TPDFGlyphOutline& TPDFType1Decoder::GetGlyphOutline(std::string_view GlyphKey) {
    const std::string key(GlyphKey);
    if (auto it = OutlineCache_.find(key); it != OutlineCache_.end()) return *it->second;
    auto outline = std::make_unique<TPDFGlyphOutline>();
    BuildGlyphCommands(GlyphKey);
    ReadCommandsIntoOutline(*outline);
    outline->FontDict = FontDictOf(GlyphKey);
    // Clearing destroys every cached outline, so a reference returned earlier is only good until
    // the next call that builds a new outline.
    if (static_cast<int32_t>(OutlineCache_.size()) >= Limits_.MaxCachedGlyphs) OutlineCache_.clear();
    return *(OutlineCache_[key] = std::move(outline));
}

// The result is whether the program reached endchar; an unknown key replays nothing and gives
// false.
bool TPDFType1Decoder::DrawGlyphOutline(std::string_view GlyphKey, TPDFGlyphOutlineSink& Sink) {
    const TPDFGlyphOutline& outline = GetGlyphOutline(GlyphKey);
    outline.Replay(Sink);
    return outline.Complete;
}

}  // namespace brinvale
