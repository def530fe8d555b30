// The forgiving PDF object parser: it never raises and leaves keywords (obj, stream, operators) to its
// callers. Inside a dictionary or array a token it cannot read is skipped with a warning, so that one bad
// token never loses the entries after it; only the keywords around objects end a container early.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikMath.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {

namespace {

constexpr char CR = 13;
constexpr char LF = 10;

// How far ahead the parser looks to count the references of an array; only a hint for its storage.
constexpr size_t kReferenceScanWindow = size_t{1} << 20;

bool IsOctalDigit(char C) { return C >= '0' && C <= '7'; }

constexpr int HexValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

char UpperAscii(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C; }

bool IsAsciiAlnum(char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }

// Turns pairs of upper-case hexadecimal digits into bytes, padding an odd count with "0"; a pair holding
// anything but 0-9 and A-F gives byte 0.
std::string PairsToBytes(std::string_view Digits) {
    std::string result;
    result.reserve((Digits.size() + 1) / 2);
    for (size_t i = 0; i < Digits.size(); i += 2) {
        int high = HexValue(Digits[i]);
        int low = i + 1 < Digits.size() ? HexValue(Digits[i + 1]) : 0;
        result += (high < 0 || low < 0) ? '\0' : static_cast<char>(high * 16 + low);
    }
    return result;
}

// The escapes of a literal string's inner bytes.
std::string ResolveLiteralEscapes(std::string_view S) {
    std::string out;
    out.reserve(S.size());
    size_t i = 0;
    while (i < S.size()) {
        char c = S[i];
        if (c == CR) {
            out += LF;
            i += (i + 1 < S.size() && S[i + 1] == LF) ? 2 : 1;
            continue;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= S.size()) break;  // a lone backslash at the end stands for nothing
        char next = S[i + 1];
        i += 2;
        switch (next) {
            case 'n': out += LF; break;
            case 'r': out += CR; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case CR:
                if (i < S.size() && S[i] == LF) ++i;
                break;
            case LF:
                break;
            default:
                if (IsOctalDigit(next)) {
                    int value = next - '0';
                    for (int more = 0; more < 2 && i < S.size() && IsOctalDigit(S[i]); ++more, ++i)
                        value = value * 8 + (S[i] - '0');
                    out += static_cast<char>(value & 0xFF);
                } else {
                    out += next;  // also ( ) and the backslash itself
                }
        }
    }
    return out;
}

// The parser's own reading of a hexadecimal string: everything that is not a hexadecimal digit falls out.
// One pass, written in place: strings of megabytes (embedded pictures) are not rare.
std::string DecodeHexToken(std::string_view S) {
    static constexpr auto kNibble = [] {
        std::array<int8_t, 256> table{};
        for (int c = 0; c < 256; ++c) table[size_t(c)] = static_cast<int8_t>(HexValue(static_cast<char>(c)));
        return table;
    }();
    std::string out(S.size() / 2 + 1, '\0');
    size_t n = 0;
    int high = -1;
    for (char c : S) {
        const int value = kNibble[static_cast<unsigned char>(c)];
        if (value < 0) continue;
        if (high < 0) {
            high = value;
        } else {
            out[n++] = static_cast<char>(high * 16 + value);
            high = -1;
        }
    }
    // An odd count is padded with "0".
    if (high >= 0) out[n++] = static_cast<char>(high * 16);
    out.resize(n);
    return out;
}

// The value of a number token (already given its "0" before or after a bare point).
double NumberValue(std::string_view Token) {
    if (Token.find('.') == std::string_view::npos && Token.size() < 9) {
        int64_t value = 0;
        auto result = std::from_chars(Token.data(), Token.data() + Token.size(), value);
        return result.ec == std::errc() && result.ptr == Token.data() + Token.size() ? static_cast<double>(value) : 0.0;
    }
    return PDFStrToFloat(Token);
}

// Words that stand around objects, never inside them: a container whose closer is missing ends in front of
// one, so that a dictionary never swallows the stream data or the next object.
bool IsObjectBoundaryWord(std::string_view Word) {
    return Word == "endobj" || Word == "stream" || Word == "endstream" || Word == "obj" || Word == "xref" ||
           Word == "trailer" || Word == "startxref";
}

bool HasDigit(std::string_view S) {
    return std::any_of(S.begin(), S.end(), [](char c) { return IsPDFDigit(static_cast<unsigned char>(c)); });
}

}  // namespace

bool IsPDFWhiteSpace(unsigned char C) { return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32; }

bool IsPDFDelimiter(unsigned char C) {
    switch (C) {
        case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
            return true;
        default:
            return false;
    }
}

bool IsPDFDigit(unsigned char C) { return C >= '0' && C <= '9'; }

bool IsPDFHexDigit(unsigned char C) { return HexValue(static_cast<char>(C)) >= 0; }

size_t SkipPDFWhiteSpaceAndComments(std::string_view Text, size_t Pos, size_t End) {
    End = std::min(End, Text.size());
    while (Pos < End) {
        if (Text[Pos] == '%') {
            while (Pos < End && Text[Pos] != '\n' && Text[Pos] != '\r') ++Pos;
        } else if (IsPDFWhiteSpace(static_cast<unsigned char>(Text[Pos]))) {
            ++Pos;
        } else {
            break;
        }
    }
    return Pos;
}

std::string PDFTextWithoutComments(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    int32_t depth = 0;  // inside a literal string when positive
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (depth > 0) {
            out += c;
            if (c == '\\' && i + 1 < Text.size()) out += Text[++i];
            else if (c == '(') ++depth;
            else if (c == ')') --depth;
        } else if (c == '%') {
            while (i + 1 < Text.size() && Text[i + 1] != '\n' && Text[i + 1] != '\r') ++i;
            out += ' ';
        } else {
            if (c == '(') depth = 1;
            out += c;
        }
    }
    return out;
}

std::string ResolveNameEscapes(std::string_view S) {
    std::string out;
    out.reserve(S.size());
    for (size_t i = 0; i < S.size(); ++i) {
        if (S[i] == '#' && i + 2 < S.size() && HexValue(S[i + 1]) >= 0 && HexValue(S[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(S[i + 1]) * 16 + HexValue(S[i + 2]));
            i += 2;
        } else {
            out += S[i];
        }
    }
    return out;
}

bool IsOctalText(std::string_view Text) {
    return !Text.empty() && Text.size() <= 3 && std::all_of(Text.begin(), Text.end(), IsOctalDigit);
}

std::string HexStringToBytes(std::string_view Text) {
    if (Text.size() < 2 || Text.front() != '<' || Text.back() != '>') return {};
    std::string digits;
    digits.reserve(Text.size() - 1);
    for (char c : Text.substr(1, Text.size() - 2))
        if (IsAsciiAlnum(c)) digits += UpperAscii(c);
    if (digits.size() % 2) digits += '0';
    return PairsToBytes(digits);
}

std::string TPDFStructure::DecodeLiteralString(std::string_view Text) {
    if (Text.size() < 2) return {};
    return ResolveLiteralEscapes(Text.substr(1, Text.size() - 2));
}

std::string TPDFStructure::DecodeHexString(std::string_view Text) { return HexStringToBytes(Text); }

// One parse: a cursor over the text, shared by the nested steps. A step that reads nothing returns null
// and leaves the cursor where it was.
class TPDFParser {
public:
    TPDFParser(TPDFStructure& Arena, std::string_view Text) : Arena_(Arena), T_(Text) {}

    void Skip();
    TPDFObject* ParseValue(int32_t Depth);

    size_t Pos = 0;
    bool TooDeep = false;

private:
    bool At(std::string_view Word) const { return T_.substr(Pos, Word.size()) == Word; }
    bool Remaining(size_t N) const { return T_.size() - Pos >= N; }
    // At the cursor stands what ends the innermost open container: its own closer or, when its closer is
    // missing, the closer of one around it, the end of the text or a word around objects.
    bool AtContainerEnd(bool InDictionary) const;
    // Passes over one token that no value starts with (a stray delimiter or a word such as "+-" or
    // "truex") and tells the arena's warning event about it.
    void SkipUnreadable(std::string_view Container);
    bool EnterContainer(int32_t Depth);
    TPDFObject* ParseKeyword(std::string_view Word);
    TPDFDictionary* ParseDictionary(int32_t Depth);
    TPDFArray* ParseArray(int32_t Depth);
    std::string ScanNumberToken();
    TPDFObject* ParseNumber();
    TPDFObject* ParseLiteralString();
    TPDFObject* ParseHexString();
    TPDFObject* ParseName();
    void ReserveForReferences(TPDFArray* Array);

    TPDFStructure& Arena_;
    std::string_view T_;
    int32_t OpenArrays_ = 0;
    int32_t OpenDictionaries_ = 0;
};

void TPDFParser::Skip() {
    // The last byte of the text is never skipped.
    Pos = SkipPDFWhiteSpaceAndComments(T_, Pos, T_.empty() ? 0 : T_.size() - 1);
}

bool TPDFParser::EnterContainer(int32_t Depth) {
    // Deeper input ends the whole parse (it becomes null) rather than the stack.
    if (Depth >= Arena_.Limits.ParserMaxNesting) TooDeep = true;
    return !TooDeep;
}

TPDFObject* TPDFParser::ParseValue(int32_t Depth) {
    if (TooDeep || Pos >= T_.size()) return nullptr;
    const char c = T_[Pos];
    if (At("<<")) return Remaining(4) && EnterContainer(Depth) ? ParseDictionary(Depth) : nullptr;
    if (c == '[') return Remaining(2) && EnterContainer(Depth) ? ParseArray(Depth) : nullptr;
    if (c == 't') return ParseKeyword("true");
    if (c == 'f') return ParseKeyword("false");
    if (c == 'n') return ParseKeyword("null");
    if (IsPDFDigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') return ParseNumber();
    if (c == '(') return ParseLiteralString();
    if (c == '<') return ParseHexString();
    if (c == '/') return ParseName();
    return nullptr;
}

TPDFObject* TPDFParser::ParseKeyword(std::string_view Word) {
    if (!At(Word)) return nullptr;
    const size_t end = Pos + Word.size();
    if (end < T_.size()) {
        auto next = static_cast<unsigned char>(T_[end]);
        if (!IsPDFWhiteSpace(next) && !IsPDFDelimiter(next)) return nullptr;
    }
    Pos = end;
    if (Word == "null") return Arena_.NewNull();
    return Arena_.NewBoolean(Word == "true");
}

size_t WordEnd(std::string_view Text, size_t From) {
    size_t end = From;
    while (end < Text.size() && !IsPDFWhiteSpace(static_cast<unsigned char>(Text[end])) &&
           !IsPDFDelimiter(static_cast<unsigned char>(Text[end])))
        ++end;
    return end;
}

bool TPDFParser::AtContainerEnd(bool InDictionary) const {
    if (TooDeep || Pos >= T_.size()) return true;
    if (At(">>")) return InDictionary || OpenDictionaries_ > 0;
    if (At("]")) return !InDictionary || OpenArrays_ > 0;
    // An unbalanced literal string runs to the end of the text: nothing readable follows it.
    if (At("(")) return false;
    return IsObjectBoundaryWord(T_.substr(Pos, WordEnd(T_, Pos) - Pos));
}

void TPDFParser::SkipUnreadable(std::string_view Container) {
    const size_t start = Pos;
    const auto c = static_cast<unsigned char>(T_[Pos]);
    if (At(">>"))
        Pos += 2;
    else if (IsPDFDelimiter(c))
        Pos += 1;
    else
        Pos = std::max(WordEnd(T_, Pos), Pos + 1);
    if (Arena_.OnParseWarning)
        Arena_.OnParseWarning(start, "unreadable token \"" + std::string(T_.substr(start, std::min<size_t>(Pos - start, 32))) +
                                         "\" inside " + std::string(Container) + " skipped");
}

TPDFDictionary* TPDFParser::ParseDictionary(int32_t Depth) {
    TPDFDictionary* dict = Arena_.NewDictionary();
    Pos += 2;
    ++OpenDictionaries_;
    for (;;) {
        Skip();
        if (AtContainerEnd(true)) break;
        const size_t keyStart = Pos;
        TPDFObject* key = ParseValue(Depth + 1);
        if (!key) {
            if (TooDeep || At("(")) break;  // too deep, or an unbalanced string: the text ends inside it
            SkipUnreadable("a dictionary");
            continue;
        }
        auto* name = PDFCast<TPDFName>(key);
        if (!name) {
            if (Arena_.OnParseWarning) Arena_.OnParseWarning(keyStart, "dictionary key that is no name skipped");
            continue;
        }
        Skip();
        if (AtContainerEnd(true)) {
            if (Arena_.OnParseWarning)
                Arena_.OnParseWarning(keyStart, "dictionary key /" + name->Value().substr(0, 32) + " without a value dropped");
            break;
        }
        TPDFObject* value = ParseValue(Depth + 1);
        if (!value) {
            if (TooDeep || At("(")) break;
            // The key goes with its unreadable value, as a null value would.
            SkipUnreadable("a dictionary");
            continue;
        }
        dict->SetEntry({name, value});
    }
    --OpenDictionaries_;
    if (At(">>")) Pos += 2;
    return dict;
}

void TPDFParser::ReserveForReferences(TPDFArray* Array) {
    std::string_view ahead = T_.substr(Pos, kReferenceScanWindow);
    ahead = ahead.substr(0, ahead.find(']'));
    // A reference takes at least four bytes, so the hint never outgrows the text.
    size_t count = std::min<size_t>(std::count(ahead.begin(), ahead.end(), 'R'), ahead.size() / 4 + 1);
    Array->Reserve(static_cast<int32_t>(count));
}

TPDFArray* TPDFParser::ParseArray(int32_t Depth) {
    TPDFArray* array = Arena_.NewArray();
    Pos += 1;
    ++OpenArrays_;
    bool first = true;
    for (;;) {
        Skip();
        if (AtContainerEnd(false)) break;
        TPDFObject* item = ParseValue(Depth + 1);
        if (!item) {
            if (At("(") || TooDeep) break;
            // A null in its place keeps the positions of the items after it.
            SkipUnreadable("an array");
            item = Arena_.NewNull();
        }
        array->Add(item);
        if (first && item->Tag() == TPDFIndRef::KindTag) ReserveForReferences(array);
        first = false;
    }
    --OpenArrays_;
    if (At("]")) Pos += 1;
    return array;
}

std::string TPDFParser::ScanNumberToken() {
    // A leading "+" is dropped: files of other writers use it and every reader takes it. A sign is only
    // ever the first byte.
    const bool plus = T_[Pos] == '+';
    if (plus) ++Pos;
    const size_t start = Pos;
    bool point = false;
    if (Pos < T_.size() && (T_[Pos] == '.' || (T_[Pos] == '-' && !plus))) {
        point = T_[Pos] == '.';
        ++Pos;
    }
    while (Pos < T_.size()) {
        char c = T_[Pos];
        if (IsPDFDigit(static_cast<unsigned char>(c))) {
            ++Pos;
        } else if (c == '.' && !point) {
            point = true;
            ++Pos;
        } else {
            break;
        }
    }
    std::string token(T_.substr(start, Pos - start));
    if (token.empty()) return token;  // a "+" alone, worth 0 like a "-" alone
    if (token.front() == '.') token.insert(token.begin(), '0');
    if (token.back() == '.') token += '0';
    return token;
}

TPDFObject* TPDFParser::ParseNumber() {
    std::string first = ScanNumberToken();
    const size_t afterFirst = Pos;
    if (first.find('.') == std::string::npos) {
        Skip();
        if (Pos < T_.size() && IsPDFDigit(static_cast<unsigned char>(T_[Pos]))) {
            std::string second = ScanNumberToken();
            Skip();
            if (Pos < T_.size() && T_[Pos] == 'R') {
                ++Pos;
                auto objNum = CheckedToInt<int32_t>(std::trunc(NumberValue(first)));
                auto genNum = CheckedToInt<int32_t>(std::trunc(NumberValue(second)));
                // A reference whose numbers do not fit has nothing to refer to.
                if (!objNum || !genNum) return Arena_.NewNull();
                return Arena_.NewIndRef(*objNum, *genNum);
            }
        }
        Pos = afterFirst;
    }
    TPDFNumeric* number = Arena_.NewNumeric(NumberValue(first));
    // The token is written back as read, so a re-saved file keeps every digit; a lone "-" is no number text.
    if (HasDigit(first)) TPDFStructure::SetNumberToken(number, std::move(first));
    return number;
}

TPDFObject* TPDFParser::ParseLiteralString() {
    const size_t last = T_.size() - 1;
    size_t i = Pos + 1;
    int64_t depth = 1;
    for (; i < T_.size(); ++i) {
        char c = T_[i];
        if (c == '\\' && i + 1 < last && (T_[i + 1] == '(' || T_[i + 1] == ')' || T_[i + 1] == '\\')) {
            ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            break;
        }
    }
    if (i >= T_.size()) return nullptr;  // unbalanced
    std::string_view inner = T_.substr(Pos + 1, i - Pos - 1);
    Pos = i + 1;
    return Arena_.NewString(ResolveLiteralEscapes(inner), TPDFString::ModeLiteral);
}

TPDFObject* TPDFParser::ParseHexString() {
    size_t end = T_.find('>', Pos + 1);
    std::string_view inner;
    if (end == std::string_view::npos) {
        // Without its ">" the string takes the rest of the text except the last byte.
        size_t start = Pos + 1;
        inner = T_.size() > start + 1 ? T_.substr(start, T_.size() - start - 1) : std::string_view();
        Pos = T_.size();
    } else {
        inner = T_.substr(Pos + 1, end - Pos - 1);
        Pos = end + 1;
    }
    return Arena_.NewString(DecodeHexToken(inner), TPDFString::ModeHex);
}

TPDFObject* TPDFParser::ParseName() {
    size_t end = Pos + 1;
    while (end < T_.size()) {
        auto c = static_cast<unsigned char>(T_[end]);
        if (IsPDFWhiteSpace(c) || IsPDFDelimiter(c)) break;
        ++end;
    }
    std::string_view raw = T_.substr(Pos + 1, end - Pos - 1);
    Pos = end;
    return Arena_.NewName(ResolveNameEscapes(raw));
}

TPDFObject* TPDFStructure::ParseObjectEx(std::string_view Text, size_t& Consumed) {
    const size_t mark = Objects_.size();
    Consumed = 0;
    try {
        TPDFParser parser(*this, Text);
        parser.Skip();
        TPDFObject* result = parser.ParseValue(0);
        Consumed = parser.Pos;
        if (parser.TooDeep) {
            // Nothing of an object nested too deeply is kept; half of it would read as a different object.
            RollBackTo(mark);
            result = nullptr;
        }
        return result ? result : NewNull();
    } catch (...) {
        RollBackTo(mark);
        try {
            return NewNull();
        } catch (...) {
            return nullptr;
        }
    }
}

TPDFObject* TPDFStructure::ParseObject(std::string_view Text) {
    size_t consumed = 0;
    return ParseObjectEx(Text, consumed);
}

}  // namespace brinvale
