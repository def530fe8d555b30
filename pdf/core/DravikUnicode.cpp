#include "pdf/core/DravikUnicode.h"

#include "pdf/core/DravikExtra.h"

namespace brinvale {

namespace {

// Marks an ill-formed sequence in the decoders' results.
constexpr char32_t kIllFormed = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kBom = 0xFEFF;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool IsValidCodePoint(char32_t c, char32_t largest) {
    return c <= largest && !IsSurrogate(c) && !(c >= 0xFDD0 && c <= 0xFDEF) && (c & 0xFFFE) != 0xFFFE &&
           c != kReplacement;
}

bool IsSixteenBitForm(int32_t form) { return form >= kFormUTF16LE && form <= kFormUCS2BE; }
bool IsBigEndianForm(int32_t form) { return form == kFormUTF16BE || form == kFormUCS2BE; }
bool IsUCS2Form(int32_t form) { return form == kFormUCS2LE || form == kFormUCS2BE; }

char16_t Swap(char16_t u) { return static_cast<char16_t>((u >> 8) | (u << 8)); }

// Reads one UTF-8 sequence at pos. An ill-formed sequence ends right before the first byte that cannot
// continue it, so that byte is read again as the start of the next sequence (maximal subpart).
char32_t NextUTF8(std::string_view s, size_t& pos) {
    const unsigned char lead = static_cast<unsigned char>(s[pos++]);
    if (lead < 0x80) return lead;
    if (lead < 0xC2 || lead > 0xF4) return kIllFormed;
    int continuations = 0;
    char32_t c = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead <= 0xDF) {
        continuations = 1;
        c = lead & 0x1F;
    } else if (lead <= 0xEF) {
        continuations = 2;
        c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else {
        continuations = 3;
        c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    for (int i = 0; i < continuations; ++i) {
        if (pos >= s.size()) return kIllFormed;
        const unsigned char b = static_cast<unsigned char>(s[pos]);
        if (b < low || b > high) return kIllFormed;
        c = (c << 6) | (b & 0x3F);
        ++pos;
        low = 0x80;
        high = 0xBF;
    }
    return c;
}

// Reads one code point of 16-bit input at pos. An unpaired surrogate is one ill-formed unit; the unit
// after a lone high surrogate is read again on its own, so no valid character is lost with it.
char32_t NextUTF16(std::u16string_view s, size_t& pos, bool bigEndian, bool pairs) {
    auto unit = [&](size_t i) -> char32_t { return bigEndian ? Swap(s[i]) : s[i]; };
    const char32_t u = unit(pos++);
    if (!IsSurrogate(u)) return u;
    if (!pairs || IsLowSurrogate(u)) return kIllFormed;
    if (pos < s.size() && IsLowSurrogate(unit(pos))) {
        const char32_t low = unit(pos++);
        return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
    return kIllFormed;
}

class TUTF16Writer {
public:
    TUTF16Writer(std::u16string& out, bool bigEndian) : out_(out), bigEndian_(bigEndian) {}
    void Put(char32_t c) {
        if (c >= 0x10000) {
            c -= 0x10000;
            Unit(static_cast<char16_t>(0xD800 + (c >> 10)));
            Unit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            Unit(static_cast<char16_t>(c));
        }
    }
    size_t Size() const { return out_.size(); }
    void Truncate(size_t size) { out_.resize(size); }

private:
    void Unit(char16_t u) { out_.push_back(bigEndian_ ? Swap(u) : u); }
    std::u16string& out_;
    bool bigEndian_;
};

class TUTF8Writer {
public:
    explicit TUTF8Writer(std::string& out) : out_(out) {}
    void Put(char32_t c) {
        if (c < 0x80) {
            Byte(c);
        } else if (c < 0x800) {
            Byte(0xC0 | (c >> 6));
            Byte(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            Byte(0xE0 | (c >> 12));
            Byte(0x80 | ((c >> 6) & 0x3F));
            Byte(0x80 | (c & 0x3F));
        } else {
            Byte(0xF0 | (c >> 18));
            Byte(0x80 | ((c >> 12) & 0x3F));
            Byte(0x80 | ((c >> 6) & 0x3F));
            Byte(0x80 | (c & 0x3F));
        }
    }
    size_t Size() const { return out_.size(); }
    void Truncate(size_t size) { out_.resize(size); }

private:
    void Byte(char32_t b) { out_.push_back(static_cast<char>(b)); }
    std::string& out_;
};

bool ValidModes(int32_t errorMode, int32_t bomMode) {
    return errorMode >= kErrorStop && errorMode <= kErrorReplace && bomMode >= kBomAsText && bomMode <= kBomWrite;
}

// The loop the three transcoders share: next(pos) decodes one sequence, the writer encodes it.
template <typename Next, typename Writer>
bool Transcode(size_t inputSize, Next next, Writer& writer, int32_t errorMode, int32_t bomMode, char32_t largest) {
    if (bomMode == kBomWrite) writer.Put(kBom);
    const size_t bomSize = writer.Size();
    for (size_t pos = 0; pos < inputSize;) {
        const char32_t c = next(pos);
        if (c != kIllFormed && IsValidCodePoint(c, largest)) {
            if (!(bomMode == kBomDropFirst && c == kBom && writer.Size() == 0)) writer.Put(c);
            continue;
        }
        switch (errorMode) {
            case kErrorStop: writer.Truncate(bomSize); return false;
            case kErrorStopKeep: return false;
            case kErrorSkip: break;
            default: writer.Put(kReplacement); break;
        }
    }
    return true;
}

char32_t LargestCodePoint(int32_t outputForm) { return IsUCS2Form(outputForm) ? 0xFFFF : 0x10FFFF; }

}  // namespace

bool ConvertUTF8ToUTF16(std::string_view src, std::u16string& dst, int32_t inputForm, int32_t errorMode,
                        int32_t bomMode, int32_t outputForm) {
    dst.clear();
    if (inputForm != kFormUTF8 || !IsSixteenBitForm(outputForm) || !ValidModes(errorMode, bomMode)) return false;
    dst.reserve(src.size() + 1);
    TUTF16Writer writer(dst, IsBigEndianForm(outputForm));
    return Transcode(
        src.size(), [&](size_t& pos) { return NextUTF8(src, pos); }, writer, errorMode, bomMode,
        LargestCodePoint(outputForm));
}

bool ConvertUTF16ToUTF16(std::u16string_view src, std::u16string& dst, int32_t inputForm, int32_t errorMode,
                         int32_t bomMode, int32_t outputForm) {
    dst.clear();
    if (!IsSixteenBitForm(inputForm) || !IsSixteenBitForm(outputForm) || !ValidModes(errorMode, bomMode))
        return false;
    dst.reserve(src.size() + 1);
    TUTF16Writer writer(dst, IsBigEndianForm(outputForm));
    const bool bigEndian = IsBigEndianForm(inputForm);
    const bool pairs = !IsUCS2Form(inputForm);
    return Transcode(
        src.size(), [&](size_t& pos) { return NextUTF16(src, pos, bigEndian, pairs); }, writer, errorMode,
        bomMode, LargestCodePoint(outputForm));
}

bool ConvertUTF16ToUTF8(std::u16string_view src, std::string& dst, int32_t inputForm, int32_t errorMode,
                        int32_t bomMode, int32_t outputForm) {
    dst.clear();
    if (!IsSixteenBitForm(inputForm) || outputForm != kFormUTF8 || !ValidModes(errorMode, bomMode)) return false;
    dst.reserve(src.size() + src.size() / 2 + 3);
    TUTF8Writer writer(dst);
    const bool bigEndian = IsBigEndianForm(inputForm);
    const bool pairs = !IsUCS2Form(inputForm);
    return Transcode(
        src.size(), [&](size_t& pos) { return NextUTF16(src, pos, bigEndian, pairs); }, writer, errorMode,
        bomMode, LargestCodePoint(outputForm));
}

bool UTF8ToWideString(std::string_view bytes, std::u16string& text) {
    return ConvertUTF8ToUTF16(bytes, text, kFormUTF8, kErrorReplace, kBomDropFirst, kFormUTF16LE);
}

std::string WideStringToUTF8(std::u16string_view text) {
    std::string bytes;
    ConvertUTF16ToUTF8(DecodeTaggedWideString(text), bytes, kFormUTF16LE, kErrorReplace, kBomDropFirst, kFormUTF8);
    return bytes;
}

}  // namespace brinvale
