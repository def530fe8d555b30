// CFF programs (Technical Note 5176): header, INDEXes, DICTs rewritten as dictionary text, charsets,
// FDSelect and Private DICTs; and the Type 2 charstring interpreter (Technical Note 5177), which writes
// the same glyph command list as the Type 1 interpreter.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/core/DravikTrueTypeParser.h"
#include "pdf/render/DravikType1.h"
#include "pdf/render/DravikType1Private.h"

namespace brinvale {

using type1::Command;
using type1::NumberText;

namespace {

// The 391 standard strings of the Compact Font Format (SID 0 to 390).
constexpr const char* kCFFStandardStrings[391] = {
    ".notdef", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two",
    "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater",
    "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
    "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
    "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", "exclamdown", "cent", "sterling",
    "fraction", "yen", "florin", "section", "currency", "quotesingle", "quotedblleft", "guillemotleft",
    "guilsinglleft", "guilsinglright", "fi", "fl", "endash", "dagger", "daggerdbl", "periodcentered", "paragraph",
    "bullet", "quotesinglbase", "quotedblbase", "quotedblright", "guillemotright", "ellipsis", "perthousand",
    "questiondown", "grave", "acute", "circumflex", "tilde", "macron", "breve", "dotaccent", "dieresis", "ring",
    "cedilla", "hungarumlaut", "ogonek", "caron", "emdash", "AE", "ordfeminine", "Lslash", "Oslash", "OE",
    "ordmasculine", "ae", "dotlessi", "lslash", "oslash", "oe", "germandbls", "onesuperior", "logicalnot", "mu",
    "trademark", "Eth", "onehalf", "plusminus", "Thorn", "onequarter", "divide", "brokenbar", "degree", "thorn",
    "threequarters", "twosuperior", "registered", "minus", "eth", "multiply", "threesuperior", "copyright",
    "Aacute", "Acircumflex", "Adieresis", "Agrave", "Aring", "Atilde", "Ccedilla", "Eacute", "Ecircumflex",
    "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Ntilde", "Oacute", "Ocircumflex",
    "Odieresis", "Ograve", "Otilde", "Scaron", "Uacute", "Ucircumflex", "Udieresis", "Ugrave", "Yacute",
    "Ydieresis", "Zcaron", "aacute", "acircumflex", "adieresis", "agrave", "aring", "atilde", "ccedilla", "eacute",
    "ecircumflex", "edieresis", "egrave", "iacute", "icircumflex", "idieresis", "igrave", "ntilde", "oacute",
    "ocircumflex", "odieresis", "ograve", "otilde", "scaron", "uacute", "ucircumflex", "udieresis", "ugrave",
    "yacute", "ydieresis", "zcaron", "exclamsmall", "Hungarumlautsmall", "dollaroldstyle", "dollarsuperior",
    "ampersandsmall", "Acutesmall", "parenleftsuperior", "parenrightsuperior", "twodotenleader", "onedotenleader",
    "zerooldstyle", "oneoldstyle", "twooldstyle", "threeoldstyle", "fouroldstyle", "fiveoldstyle", "sixoldstyle",
    "sevenoldstyle", "eightoldstyle", "nineoldstyle", "commasuperior", "threequartersemdash", "periodsuperior",
    "questionsmall", "asuperior", "bsuperior", "centsuperior", "dsuperior", "esuperior", "isuperior", "lsuperior",
    "msuperior", "nsuperior", "osuperior", "rsuperior", "ssuperior", "tsuperior", "ff", "ffi", "ffl",
    "parenleftinferior", "parenrightinferior", "Circumflexsmall", "hyphensuperior", "Gravesmall", "Asmall",
    "Bsmall", "Csmall", "Dsmall", "Esmall", "Fsmall", "Gsmall", "Hsmall", "Ismall", "Jsmall", "Ksmall", "Lsmall",
    "Msmall", "Nsmall", "Osmall", "Psmall", "Qsmall", "Rsmall", "Ssmall", "Tsmall", "Usmall", "Vsmall", "Wsmall",
    "Xsmall", "Ysmall", "Zsmall", "colonmonetary", "onefitted", "rupiah", "Tildesmall", "exclamdownsmall",
    "centoldstyle", "Lslashsmall", "Scaronsmall", "Zcaronsmall", "Dieresissmall", "Brevesmall", "Caronsmall",
    "Dotaccentsmall", "Macronsmall", "figuredash", "hypheninferior", "Ogoneksmall", "Ringsmall", "Cedillasmall",
    "questiondownsmall", "oneeighth", "threeeighths", "fiveeighths", "seveneighths", "onethird", "twothirds",
    "zerosuperior", "foursuperior", "fivesuperior", "sixsuperior", "sevensuperior", "eightsuperior",
    "ninesuperior", "zeroinferior", "oneinferior", "twoinferior", "threeinferior", "fourinferior",
    "fiveinferior", "sixinferior", "seveninferior", "eightinferior", "nineinferior", "centinferior",
    "dollarinferior", "periodinferior", "commainferior", "Agravesmall", "Aacutesmall", "Acircumflexsmall",
    "Atildesmall", "Adieresissmall", "Aringsmall", "AEsmall", "Ccedillasmall", "Egravesmall", "Eacutesmall",
    "Ecircumflexsmall", "Edieresissmall", "Igravesmall", "Iacutesmall", "Icircumflexsmall", "Idieresissmall",
    "Ethsmall", "Ntildesmall", "Ogravesmall", "Oacutesmall", "Ocircumflexsmall", "Otildesmall",
    "Odieresissmall", "OEsmall", "Oslashsmall", "Ugravesmall", "Uacutesmall", "Ucircumflexsmall",
    "Udieresissmall", "Yacutesmall", "Thornsmall", "Ydieresissmall", "001.000", "001.001", "001.002", "001.003",
    "Black", "Bold", "Book", "Light", "Medium", "Regular", "Roman", "Semibold",
};

// The predefined Expert charset (166 glyphs) and ExpertSubset charset (87 glyphs) as standard strings, by
// glyph index.
constexpr uint16_t kExpertCharsetSID[] = {
    0, 1, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 13, 14, 15, 99, 239, 240, 241, 242, 243, 244, 245, 246,
    247, 248, 27, 28, 249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266,
    109, 110, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 282, 283, 284, 285, 286,
    287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 300, 301, 302, 303, 304, 305, 306, 307, 308,
    309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 158, 155, 163, 319, 320, 321, 322, 323, 324, 325, 326, 150,
    164, 169, 327, 328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344, 345, 346,
    347, 348, 349, 350, 351, 352, 353, 354, 355, 356, 357, 358, 359, 360, 361, 362, 363, 364, 365, 366, 367, 368,
    369, 370, 371, 372, 373, 374, 375, 376, 377, 378,
};
constexpr uint16_t kExpertSubsetCharsetSID[] = {
    0, 1, 231, 232, 235, 236, 237, 238, 13, 14, 15, 99, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 27, 28,
    249, 250, 251, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 109, 110, 267, 268, 269,
    270, 272, 300, 301, 302, 305, 314, 315, 158, 155, 163, 320, 321, 322, 323, 324, 325, 326, 150, 164, 169, 327,
    328, 329, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344, 345, 346,
};
// The codes of the predefined Expert encoding, ascending: code kExpertEncodingCodes[i] shows the Expert
// charset's glyph i + 1.
constexpr uint8_t kExpertEncodingCodes[] = {
    32, 33, 34, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60,
    61, 62, 63, 65, 66, 67, 68, 69, 73, 76, 77, 78, 79, 82, 83, 84, 86, 87, 88, 89, 90, 91, 93, 94, 95, 96, 97, 98,
    99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120,
    121, 122, 123, 124, 125, 126, 161, 162, 163, 166, 167, 168, 169, 170, 172, 175, 178, 179, 182, 183, 184, 188,
    189, 190, 191, 192, 193, 194, 195, 196, 197, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212,
    213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234,
    235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
};
static_assert(std::size(kExpertCharsetSID) == 166 && std::size(kExpertSubsetCharsetSID) == 87 &&
              std::size(kExpertEncodingCodes) == 165);

// Adobe StandardEncoding as standard-string numbers, by code (0: no glyph).
constexpr uint16_t kStandardEncodingSID[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
    33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
    49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64,
    65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80,
    81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
    0, 111, 112, 113, 114, 0, 115, 116, 117, 118, 119, 120, 121, 122, 0, 123,
    0, 124, 125, 126, 127, 128, 129, 130, 131, 0, 132, 133, 0, 134, 135, 136,
    137, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 138, 0, 139, 0, 0, 0, 0, 140, 141, 142, 143, 0, 0, 0, 0,
    0, 144, 0, 0, 0, 145, 0, 0, 146, 147, 148, 149, 0, 0, 0, 0,
};

// The implementation limit on PostScript names.
constexpr size_t kMaxGlyphNameLength = 127;

uint32_t BigEndian(std::string_view Data, size_t Pos, int Bytes) {
    uint32_t v = 0;
    for (int k = 0; k < Bytes; ++k) v = (v << 8) | static_cast<uint8_t>(Data[Pos + k]);
    return v;
}

// The items of the INDEX at Pos; returns the position after it. Offsets that go backwards end the
// reading, an item that runs past the data is cut there; what was read is kept. The offsets give only
// the lengths: the items are taken one after another from the end of the offset array. The items are
// views into Data; the overload below copies them.
size_t ReadCFFIndex(std::string_view Data, size_t Pos, std::vector<std::string_view>& Items) {
    Items.clear();
    if (Pos > Data.size() || Data.size() - Pos < 2) return Data.size();
    const uint32_t count = BigEndian(Data, Pos, 2);
    Pos += 2;
    if (count == 0) return Pos;
    if (Pos >= Data.size()) return Data.size();
    const int offSize = static_cast<uint8_t>(Data[Pos++]);
    const size_t arrayBytes = static_cast<size_t>(count + 1) * static_cast<size_t>(offSize);
    size_t dataPos = std::min(Data.size(), Pos + arrayBytes);
    // With an offset size outside 1..4 no offset can be read, so no item is valid.
    if (offSize < 1 || offSize > 4) return dataPos;
    std::vector<uint32_t> offsets;
    offsets.reserve(std::min<size_t>(count + 1, (Data.size() - Pos) / offSize + 1));
    for (uint32_t k = 0; k <= count; ++k) {
        const size_t at = Pos + static_cast<size_t>(k) * offSize;
        if (at + offSize > Data.size()) break;
        offsets.push_back(BigEndian(Data, at, offSize));
    }
    Items.reserve(offsets.empty() ? 0 : offsets.size() - 1);
    for (size_t k = 0; k + 1 < offsets.size(); ++k) {
        if (offsets[k + 1] < offsets[k]) break;
        const size_t length = offsets[k + 1] - offsets[k];
        const size_t available = Data.size() - dataPos;
        Items.emplace_back(Data.substr(dataPos, std::min(length, available)));
        dataPos += std::min(length, available);
        if (length > available) break;
    }
    return dataPos;
}

size_t ReadCFFIndex(std::string_view Data, size_t Pos, std::vector<std::string>& Items) {
    std::vector<std::string_view> views;
    const size_t end = ReadCFFIndex(Data, Pos, views);
    Items.assign(views.begin(), views.end());
    return end;
}

// A CFF real: nibbles to decimal text, the exponent applied so that the PDF parser reads it as one number.
std::string CFFRealText(std::string_view Data, size_t& Pos) {
    std::string text;
    bool done = false;
    while (!done && Pos < Data.size()) {
        const uint8_t b = static_cast<uint8_t>(Data[Pos++]);
        for (int nibble : {b >> 4, b & 15}) {
            if (nibble == 0xF) {
                done = true;
                break;
            }
            if (nibble <= 9) text += static_cast<char>('0' + nibble);
            else if (nibble == 0xA) text += '.';
            else if (nibble == 0xB) text += 'E';
            else if (nibble == 0xC) text += "E-";
            else if (nibble == 0xE) text += '-';
        }
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || !std::isfinite(value)) return "0";
    char buf[400];
    const auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return written.ec == std::errc() ? std::string(buf, written.ptr) : "0";
}

// A PDF literal string body: the backslash and both parentheses escaped (a Notice such as
// "Copyright (c" must not swallow the rest of the dictionary text).
std::string LiteralBody(std::string_view Text) {
    std::string out;
    for (char c : Text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

enum class TValueForm { String, Number, Array, BracketArray, Private };

struct TDictOperator {
    int Code;  // 0..21, or 1200 + escape code
    const char* Name;
    TValueForm Form;
};

constexpr TDictOperator kTopOperators[] = {
    {0, "version", TValueForm::String},          {1, "Notice", TValueForm::String},
    {2, "FullName", TValueForm::String},         {3, "FamilyName", TValueForm::String},
    {4, "Weight", TValueForm::String},           {5, "FontBBox", TValueForm::Array},
    {13, "UniqueID", TValueForm::Number},        {14, "XUID", TValueForm::Array},
    {15, "charset", TValueForm::Number},         {16, "Encoding", TValueForm::Number},
    {17, "CharStrings", TValueForm::Number},     {18, "Private", TValueForm::Private},
    {1200, "Copyright", TValueForm::String},     {1201, "isFixedPitch", TValueForm::Number},
    {1202, "italicAngle", TValueForm::Number},   {1203, "UnderlinePosition", TValueForm::Number},
    {1204, "UnderlineThickness", TValueForm::Number}, {1205, "PaintType", TValueForm::Number},
    {1206, "CharstringType", TValueForm::Number}, {1207, "FontMatrix", TValueForm::Array},
    {1208, "StrokeWidth", TValueForm::Number},   {1220, "SyntheticBase", TValueForm::Number},
    {1221, "PostScript", TValueForm::String},    {1222, "BaseFontName", TValueForm::String},
    {1223, "BaseFontBlend", TValueForm::BracketArray}, {1230, "ROS", TValueForm::BracketArray},
    {1231, "CIDFontVersion", TValueForm::Number}, {1232, "CIDFontRevision", TValueForm::Number},
    {1233, "CIDFontType", TValueForm::Number},   {1234, "CIDCount", TValueForm::Number},
    {1235, "UIDBase", TValueForm::Number},       {1236, "FDArray", TValueForm::Number},
    {1237, "FDSelect", TValueForm::Number},      {1238, "FontName", TValueForm::String},
};

constexpr TDictOperator kPrivateOperators[] = {
    {6, "BlueValues", TValueForm::Array},        {7, "OtherBlues", TValueForm::Array},
    {8, "FamilyBlues", TValueForm::Array},       {9, "FamilyOtherBlues", TValueForm::Array},
    {10, "StdHW", TValueForm::Number},           {11, "StdVW", TValueForm::Number},
    {1209, "BlueScale", TValueForm::Number},     {1210, "BlueShift", TValueForm::Number},
    {1211, "BlueFuzz", TValueForm::Number},      {1212, "StemSnapH", TValueForm::Array},
    {1213, "StemSnapV", TValueForm::Array},      {1214, "ForceBold", TValueForm::Number},
    {1217, "LanguageGroup", TValueForm::Number}, {1218, "ExpansionFactor", TValueForm::Number},
    {1219, "initialRandomSeed", TValueForm::Number}, {19, "Subrs", TValueForm::Number},
    {20, "defaultWidthX", TValueForm::Number},   {21, "nominalWidthX", TValueForm::Number},
};

// The numbers of a DICT's /FontMatrix, up to the first that is none (at most six); empty without one.
std::vector<double> MatrixNumbers(TPDFDictionary* Dict) {
    std::vector<double> numbers;
    auto* matrix = PDFCast<TPDFArray>(Dict->GetValue("FontMatrix"));
    for (int32_t i = 0; matrix && i < matrix->Count() && i < 6; ++i) {
        auto* n = PDFCast<TPDFNumeric>(matrix->GetItem(i));
        if (!n) break;
        numbers.push_back(n->GetValue());
    }
    return numbers;
}

// The matrix of a CID-keyed font's Font DICT: its own FontMatrix followed by the Top DICT's, as a CIDFont
// applies them; a DICT without one adds nothing, and with neither the glyphs are in 1/1000 em.
std::array<double, 6> FontDictMatrix(const std::vector<double>& FontDict, const std::vector<double>& Top) {
    std::array<double, 6> fd = {1, 0, 0, 1, 0, 0}, top = fd;
    const bool hasFD = type1::ProgramMatrixOf(FontDict, fd);
    const bool hasTop = type1::ProgramMatrixOf(Top, top);
    if (!hasFD || !hasTop) return hasFD ? fd : top;
    // Both carry the factor 1000 of glyph units: the product carries it once too often.
    const std::array<double, 6> m = {(fd[0] * top[0] + fd[1] * top[2]) / 1000, (fd[0] * top[1] + fd[1] * top[3]) / 1000,
                                     (fd[2] * top[0] + fd[3] * top[2]) / 1000, (fd[2] * top[1] + fd[3] * top[3]) / 1000,
                                     (fd[4] * top[0] + fd[5] * top[2]) / 1000 + top[4],
                                     (fd[4] * top[1] + fd[5] * top[3]) / 1000 + top[5]};
    return std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); }) ? m : top;
}

}  // namespace

std::string TPDFType1Decoder::StandardEncodingName(int32_t Code) {
    if (Code < 0 || Code > 255 || kStandardEncodingSID[Code] == 0) return {};
    return kCFFStandardStrings[kStandardEncodingSID[Code]];
}

std::string TPDFType1Decoder::GetSIDString(int32_t SID) const {
    if (SID < 0) return {};
    if (SID < 391) return kCFFStandardStrings[SID];
    const size_t index = static_cast<size_t>(SID) - 391;
    return index < CFFStrings_.size() ? CFFStrings_[index] : std::string();
}

// ---- The loader ----

struct TPDFType1Decoder::TCFFReader {
    std::string_view Data;
    size_t Start = 0;

    // The position of an offset from the CFF start, when it lies inside the data.
    std::optional<size_t> At(TPDFObject* Offset) const {
        auto* num = PDFCast<TPDFNumeric>(Offset);
        if (!num) return std::nullopt;
        const double v = num->GetValue();
        if (!(v >= 0) || v > static_cast<double>(Data.size() - Start)) return std::nullopt;
        return Start + static_cast<size_t>(v);
    }

    // The DICT bytes as dictionary text.
    std::string ConvertDict(std::string_view Dict, bool Private, const TPDFType1Decoder& Decoder) const {
        std::vector<std::string> operands;
        std::string text = "<< ";
        size_t pos = 0;
        while (pos < Dict.size()) {
            const uint8_t b = static_cast<uint8_t>(Dict[pos]);
            if (b >= 32 && b <= 246) {
                operands.push_back(std::to_string(static_cast<int32_t>(b) - 139));
                ++pos;
            } else if (b >= 247 && b <= 254) {
                if (pos + 1 >= Dict.size()) break;
                const int32_t w = static_cast<uint8_t>(Dict[pos + 1]);
                operands.push_back(std::to_string(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108));
                pos += 2;
            } else if (b == 28) {
                if (pos + 2 >= Dict.size()) break;
                operands.push_back(std::to_string(BigEndian(Dict, pos + 1, 2)));
                pos += 3;
            } else if (b == 29) {
                if (pos + 4 >= Dict.size()) break;
                operands.push_back(std::to_string(static_cast<int32_t>(BigEndian(Dict, pos + 1, 4))));
                pos += 5;
            } else if (b == 30) {
                ++pos;
                operands.push_back(CFFRealText(Dict, pos));
            } else if ((b >= 22 && b <= 27) || b == 31 || b == 255) {
                ++pos;
            } else {
                int code = b;
                ++pos;
                if (b == 12) {
                    if (pos >= Dict.size()) break;
                    code = 1200 + static_cast<uint8_t>(Dict[pos++]);
                }
                AppendEntry(code, Private, operands, text, Decoder);
            }
        }
        return text + ">>";
    }

    static void AppendEntry(int Code, bool Private, std::vector<std::string>& Operands, std::string& Text,
                            const TPDFType1Decoder& Decoder) {
        const TDictOperator* found = nullptr;
        if (Private) {
            for (const auto& op : kPrivateOperators)
                if (op.Code == Code) found = &op;
        } else {
            for (const auto& op : kTopOperators)
                if (op.Code == Code) found = &op;
        }
        if (!found) return;
        auto takeLast = [&] {
            if (Operands.empty()) return std::string("0");
            std::string v = std::move(Operands.back());
            Operands.pop_back();
            return v;
        };
        Text += "/";
        Text += found->Name;
        Text += " ";
        switch (found->Form) {
            case TValueForm::String: {
                const double sid = PDFStrToFloat(takeLast());
                Text += "(" + LiteralBody(Decoder.GetSIDString(sid >= 0 && sid < 1e9 ? static_cast<int32_t>(sid) : -1)) + ")";
                break;
            }
            case TValueForm::Number: Text += takeLast(); break;
            case TValueForm::Array:
            case TValueForm::BracketArray: {
                const bool spaced = found->Form == TValueForm::Array;
                Text += spaced ? "[ " : "[";
                for (size_t k = 0; k < Operands.size(); ++k) Text += (k ? " " : "") + Operands[k];
                Text += spaced ? " ]" : "]";
                Operands.clear();
                break;
            }
            case TValueForm::Private: {
                const std::string offset = takeLast(), size = takeLast();
                Text += "[ " + offset + " " + size + " ]";
                break;
            }
        }
        Text += " ";
    }
};

bool TPDFType1Decoder::LoadFromCFFStream(TPDFStream* Stream) {
    if (!Stream) return false;
    return LoadCFF(DecodedStreamData(Stream));
}

bool TPDFType1Decoder::LoadCFF(std::string_view Data) {
    TCFFReader reader{Data, 0};
    if (Data.substr(0, 4) == "OTTO") {
        TPDFTrueTypeParser parser;
        parser.SetDirectoryOnly(true);
        parser.LoadFromString(Data);
        const size_t offset = parser.GetCFFOffset();
        if (offset == 0 || offset >= Data.size() || Data.substr(offset, 4) == "OTTO") return false;
        reader.Start = offset;
    }
    if (Data.size() - reader.Start < 4) return true;
    const uint8_t hdrSize = static_cast<uint8_t>(Data[reader.Start + 2]);
    size_t pos = reader.Start + 4 + (hdrSize > 4 ? hdrSize - 4 : 0);

    std::vector<std::string> names, topDicts;
    pos = ReadCFFIndex(Data, pos, names);
    pos = ReadCFFIndex(Data, pos, topDicts);
    pos = ReadCFFIndex(Data, pos, CFFStrings_);
    ReadCFFIndex(Data, pos, GlobalSubrs_);
    // Each font of the set is loaded in turn, so the last one's glyphs remain. An embedded program holds
    // one font; the bound keeps a set of thousands of fonts sharing one big CharStrings INDEX from taking
    // quadratic time.
    constexpr size_t kMaxFontsInSet = 4;
    for (size_t k = topDicts.size() > kMaxFontsInSet ? topDicts.size() - kMaxFontsInSet : 0; k < topDicts.size(); ++k)
        LoadCFFFont(reader, topDicts[k]);
    return true;
}

void TPDFType1Decoder::LoadCFFFont(TCFFReader& Reader, std::string_view TopDict) {
    const std::string_view data = Reader.Data;
    auto* top = PDFCast<TPDFDictionary>(Structure_->ParseObject(Reader.ConvertDict(TopDict, false, *this)));
    if (!top) return;
    IsCIDKeyed_ = top->GetValue("ROS") != nullptr;
    const std::vector<double> topMatrix = MatrixNumbers(top);
    SetFontMatrix(topMatrix);
    FontDictMatrices_.clear();

    std::vector<std::string_view> charStrings;
    if (auto at = Reader.At(top->GetValue("CharStrings"))) ReadCFFIndex(data, *at, charStrings);
    const size_t n = charStrings.size();
    if (n >= 1) {
        ClearGlyphs();
        GlyphNames_.reserve(n);
        CharStringEnds_.reserve(n);
        size_t bytes = 0;
        for (const std::string_view c : charStrings) bytes += c.size();
        CharStringBytes_.reserve(bytes);
        GlyphIndex_.reserve(n);
        auto* charsetNum = PDFCast<TPDFNumeric>(top->GetValue("charset"));
        const double charset = charsetNum ? charsetNum->GetValue() : 0;
        if (charset == 0 || charset == 1 || charset == 2) {
            // The predefined charsets: ISOAdobe names glyph i by standard string i, Expert and ExpertSubset
            // by their own tables; glyphs past a table have no name.
            const std::span<const uint16_t> table = charset == 1   ? std::span<const uint16_t>(kExpertCharsetSID)
                                                    : charset == 2 ? std::span<const uint16_t>(kExpertSubsetCharsetSID)
                                                                   : std::span<const uint16_t>();
            AddGlyph(".notdef", std::string());
            for (size_t i = 1; i < n; ++i) {
                std::string name = charset == 0     ? GetSIDString(static_cast<int32_t>(std::min<size_t>(i, INT32_MAX)))
                                   : i < table.size() ? std::string(kCFFStandardStrings[table[i]])
                                                      : std::string();
                AddGlyph(std::move(name), charStrings[i]);
            }
        } else {
            std::vector<uint32_t> ids(n, 0);
            if (auto at = Reader.At(charsetNum); at && *at < data.size()) {
                size_t p = *at;
                const uint8_t format = static_cast<uint8_t>(data[p++]);
                size_t glyph = 1;
                if (format == 0) {
                    for (; glyph < n && p + 2 <= data.size(); ++glyph, p += 2) ids[glyph] = BigEndian(data, p, 2);
                } else if (format == 1 || format == 2) {
                    const int countBytes = format == 1 ? 1 : 2;
                    while (glyph < n && p + 2 + countBytes <= data.size()) {
                        const uint32_t first = BigEndian(data, p, 2);
                        const uint32_t left = BigEndian(data, p + 2, countBytes);
                        p += 2 + countBytes;
                        for (uint32_t k = 0; k <= left && glyph < n; ++k) ids[glyph++] = first + k;
                    }
                }
            }
            for (size_t i = 0; i < n; ++i) {
                std::string name = IsCIDKeyed_ ? "CID:" + std::to_string(ids[i]) : GetSIDString(static_cast<int32_t>(ids[i]));
                // PostScript names are at most 127 bytes; a charset that gives thousands of glyphs one huge
                // string as their name would otherwise copy it thousands of times.
                if (name.size() > kMaxGlyphNameLength) name.clear();
                AddGlyph(std::move(name), charStrings[i]);
            }
        }
    }
    CharstringKind_ = 2;

    // The font's own encoding (a symbolic font's codes), unless it is the Standard one: the predefined
    // Expert encoding by its table, or codes of glyphs 1, 2, ... by list (format 0) or ranges (format 1),
    // then supplementary codes by glyph name.
    BuiltInEncoding_.fill(std::string());
    HasBuiltInEncoding_ = false;
    auto* encodingNum = PDFCast<TPDFNumeric>(top->GetValue("Encoding"));
    if (encodingNum && !IsCIDKeyed_ && encodingNum->GetValue() == 1) {
        for (size_t k = 0; k < std::size(kExpertEncodingCodes); ++k)
            BuiltInEncoding_[kExpertEncodingCodes[k]] = kCFFStandardStrings[kExpertCharsetSID[k + 1]];
        HasBuiltInEncoding_ = true;
    } else if (encodingNum && !IsCIDKeyed_ && encodingNum->GetValue() > 1) {
        if (auto at = Reader.At(encodingNum); at && *at < data.size()) {
            size_t p = *at;
            const uint8_t format = static_cast<uint8_t>(data[p++]);
            auto name = [&](size_t glyph) { return glyph < GlyphNames_.size() ? GlyphNames_[glyph] : std::string(); };
            if (p < data.size()) {
                const uint32_t count = static_cast<uint8_t>(data[p++]);
                size_t glyph = 1;
                if ((format & 0x7F) == 0) {
                    for (uint32_t i = 0; i < count && p < data.size(); ++i, ++p)
                        BuiltInEncoding_[static_cast<uint8_t>(data[p])] = name(glyph++);
                } else if ((format & 0x7F) == 1) {
                    for (uint32_t i = 0; i < count && p + 2 <= data.size(); ++i, p += 2) {
                        const uint32_t first = static_cast<uint8_t>(data[p]), left = static_cast<uint8_t>(data[p + 1]);
                        for (uint32_t k = 0; k <= left && first + k < 256; ++k) BuiltInEncoding_[first + k] = name(glyph++);
                    }
                }
                if ((format & 0x80) && p < data.size()) {
                    const uint32_t sups = static_cast<uint8_t>(data[p++]);
                    for (uint32_t i = 0; i < sups && p + 3 <= data.size(); ++i, p += 3)
                        BuiltInEncoding_[static_cast<uint8_t>(data[p])] = GetSIDString(static_cast<int32_t>(BigEndian(data, p + 1, 2)));
                }
                HasBuiltInEncoding_ = true;
            }
        }
    }

    // Local subroutines of a DICT's Private DICT, when it names one. Honest fonts keep their lists in
    // separate parts of the data, so all lists together never hold more bytes than the data; font
    // dictionaries that all point into one big list would otherwise copy it once each.
    size_t subrBudget = data.size();
    auto readPrivateSubrs = [&](TPDFDictionary* dict, std::vector<std::string>& subrs) {
        subrs.clear();
        auto* priv = PDFCast<TPDFArray>(dict->GetValue("Private"));
        if (!priv || priv->Count() != 2) return;
        auto* offset = PDFCast<TPDFNumeric>(priv->GetItem(0));
        auto* size = PDFCast<TPDFNumeric>(priv->GetItem(1));
        if (!offset || !size || !(size->GetValue() > 0)) return;
        const auto at = Reader.At(offset);
        if (!at) return;
        const size_t length = static_cast<size_t>(std::min(size->GetValue(), static_cast<double>(data.size() - *at)));
        auto* privDict = PDFCast<TPDFDictionary>(
            Structure_->ParseObject(Reader.ConvertDict(data.substr(*at, length), true, *this)));
        if (!privDict) return;
        auto* subrsOffset = PDFCast<TPDFNumeric>(privDict->GetValue("Subrs"));
        if (!subrsOffset) return;
        const double where = static_cast<double>(*at - Reader.Start) + subrsOffset->GetValue();
        if (!(where >= 0) || where > static_cast<double>(data.size() - Reader.Start)) return;
        ReadCFFIndex(data, Reader.Start + static_cast<size_t>(where), subrs);
        size_t bytes = 0;
        for (const std::string& subr : subrs) bytes += subr.size();
        if (bytes > subrBudget) subrs.clear();
        else subrBudget -= bytes;
    };

    if (IsCIDKeyed_) {
        FDSelect_.assign(n, 0);
        if (auto at = Reader.At(top->GetValue("FDSelect")); at && *at < data.size()) {
            size_t p = *at;
            const uint8_t format = static_cast<uint8_t>(data[p++]);
            if (format == 0) {
                for (size_t g = 0; g < n && p < data.size(); ++g) FDSelect_[g] = static_cast<uint8_t>(data[p++]);
            } else if (format == 3 && p + 4 <= data.size()) {
                const uint32_t ranges = BigEndian(data, p, 2);
                uint32_t first = BigEndian(data, p + 2, 2);
                p += 4;
                size_t assignedTo = 0;  // ranges that run backwards over earlier ones set nothing
                for (uint32_t r = 0; r < ranges && p + 3 <= data.size(); ++r, p += 3) {
                    const uint8_t fd = static_cast<uint8_t>(data[p]);
                    const uint32_t next = BigEndian(data, p + 1, 2);
                    const size_t from = std::max<size_t>(first, assignedTo), to = std::min<size_t>(next, n);
                    for (size_t g = from; g < to; ++g) FDSelect_[g] = fd;
                    assignedTo = std::max(assignedTo, to);
                    first = next;
                }
            }
        }
        FontDictSubrs_.clear();
        std::vector<std::string> fontDicts;
        if (auto at = Reader.At(top->GetValue("FDArray"))) ReadCFFIndex(data, *at, fontDicts);
        // FDSelect entries are one byte: later font dictionaries can never be chosen.
        if (fontDicts.size() > 256) fontDicts.resize(256);
        FontDictSubrs_.resize(fontDicts.size());
        FontDictMatrices_.assign(fontDicts.size(), FontMatrix_);
        for (size_t k = 0; k < fontDicts.size(); ++k) {
            if (auto* fd = PDFCast<TPDFDictionary>(Structure_->ParseObject(Reader.ConvertDict(fontDicts[k], false, *this)))) {
                readPrivateSubrs(fd, FontDictSubrs_[k]);
                FontDictMatrices_[k] = FontDictMatrix(MatrixNumbers(fd), topMatrix);
            }
        }
        // Widths and offsets go in the units of the first Font DICT when the Top DICT gives no matrix.
        if (topMatrix.empty() && !FontDictMatrices_.empty() && FontDictMatrices_[0][0] != 0)
            GlyphScale_ = FontDictMatrices_[0][0];
    }
    readPrivateSubrs(top, CFFLocalSubrs_);
}

std::string TPDFType1Decoder::GetLocalSubr(int32_t Index) const {
    const std::vector<std::string>* list = &CFFLocalSubrs_;
    if (CurrentFontDict_ >= 0) {
        if (static_cast<size_t>(CurrentFontDict_) >= FontDictSubrs_.size()) return {};
        list = &FontDictSubrs_[CurrentFontDict_];
    }
    return Index >= 0 && static_cast<size_t>(Index) < list->size() ? (*list)[Index] : std::string();
}

std::string TPDFType1Decoder::GetGlobalSubr(int32_t Index) const {
    return Index >= 0 && static_cast<size_t>(Index) < GlobalSubrs_.size() ? GlobalSubrs_[Index] : std::string();
}

// ---- Type 2 charstrings ----

// Width and hint state of one charstring program and the subroutines it calls.
struct TPDFType1Decoder::TType2Program {
    bool WidthPending = true;
    int64_t Stems = 0;
};

struct TPDFType1Decoder::TType2Run {
    std::vector<double> Stack;
    size_t MaxStack = 513;
    double Transient[33] = {};
    int64_t Budget = 0;
    bool InAccent = false;
    uint32_t Seed = 0x2545F491u;
    std::vector<std::string>& Out;

    explicit TType2Run(std::vector<std::string>& Commands) : Out(Commands) {}

    void Push(double v) {
        if (Stack.size() < MaxStack) Stack.push_back(v);
    }
    double Pop() {
        if (Stack.empty()) return 0;
        const double v = Stack.back();
        Stack.pop_back();
        return v;
    }
    // Operand k from the bottom; a missing one reads as 0.
    double Arg(size_t k) const { return k < Stack.size() ? Stack[k] : 0.0; }
    std::string Text(size_t k) const { return NumberText(Arg(k)); }
    // The width rule: the first stack-clearing operator with one operand too many gives it up as the width.
    void Width(TType2Program& P, bool Extra) {
        if (P.WidthPending && Extra && !Stack.empty()) Stack.erase(Stack.begin());
        P.WidthPending = false;
    }
    void Emit(std::string_view Name, std::initializer_list<double> Numbers, std::string_view Tag = "") {
        std::vector<std::string> texts;
        texts.reserve(Numbers.size());
        for (double v : Numbers) texts.push_back(NumberText(v));
        Out.push_back(Command(Name, texts, Tag));
    }
};

namespace {

double Round6(double v) { return std::isfinite(v) ? std::round(v * 1e6) / 1e6 : 0.0; }

int32_t SubrBias(size_t Count) { return Count < 1240 ? 107 : Count < 33900 ? 1131 : 32768; }

}  // namespace

bool TPDFType1Decoder::BuildType2(std::string_view GlyphKey) {
    GlyphCommands_.clear();
    GlyphCommands_.push_back(Command("hsbw", {"0", "0"}, ""));
    const std::string charstring = GetCharString(GlyphKey);
    if (charstring.empty()) return false;
    TType2Run run(GlyphCommands_);
    run.Budget = Limits_.MaxGlyphOperations;
    run.MaxStack = static_cast<size_t>(std::max(Limits_.MaxType2Stack, 1));
    TType2Program program;
    RunType2Charstring(run, program, charstring, 0);
    return true;
}

void TPDFType1Decoder::RunType2Charstring(TType2Run& Run, TType2Program& Program, const std::string& Charstring,
                                          int32_t Depth) {
    const std::string_view cs(Charstring);
    const size_t n = cs.size();
    size_t i = 0;
    auto byte = [&](size_t k) { return static_cast<uint8_t>(cs[k]); };
    auto stems = [&](std::string_view name) {
        Run.Width(Program, Run.Stack.size() % 2 == 1);
        std::vector<std::string> texts;
        for (size_t k = 0; k < Run.Stack.size(); ++k) texts.push_back(Run.Text(k));
        Run.Out.push_back(Command(name, texts, ""));
        Program.Stems += static_cast<int64_t>(Run.Stack.size() / 2);
        Run.Stack.clear();
    };
    auto curve = [&](double a, double b, double c, double d, double e, double f, std::string_view tag = "") {
        Run.Emit("rrcurveto", {a, b, c, d, e, f}, tag);
    };
    auto callSubr = [&](bool global) {
        const double number = Run.Pop();
        const auto& list = global ? GlobalSubrs_
                           : CurrentFontDict_ >= 0 && static_cast<size_t>(CurrentFontDict_) < FontDictSubrs_.size()
                               ? FontDictSubrs_[CurrentFontDict_]
                               : CFFLocalSubrs_;
        if (!(std::fabs(number) < 1e9)) return;
        const int64_t index = static_cast<int64_t>(number) + SubrBias(list.size());
        if (CurrentFontDict_ >= 0 && !global && static_cast<size_t>(CurrentFontDict_) >= FontDictSubrs_.size()) return;
        if (index < 0 || static_cast<uint64_t>(index) >= list.size()) return;
        // Nesting beyond the format's limit: the call is not followed.
        if (Depth >= Limits_.MaxType2CallDepth) return;
        const std::string subr = list[static_cast<size_t>(index)];
        RunType2Charstring(Run, Program, subr, Depth + 1);
    };

    while (i < n) {
        if (--Run.Budget < 0) return;
        const uint8_t v = byte(i);
        // Numbers.
        if (v >= 32 || v == 28) {
            if (v == 28) {
                if (i + 2 >= n) { ++i; continue; }
                Run.Push(static_cast<int16_t>((byte(i + 1) << 8) | byte(i + 2)));
                i += 3;
            } else if (v <= 246) {
                Run.Push(static_cast<int32_t>(v) - 139);
                i += 1;
            } else if (v <= 254) {
                if (i + 1 >= n) { ++i; continue; }
                const int32_t w = byte(i + 1);
                Run.Push(v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108);
                i += 2;
            } else {
                if (i + 4 >= n) { ++i; continue; }
                const int32_t fixed = static_cast<int32_t>((static_cast<uint32_t>(byte(i + 1)) << 24) |
                                                           (byte(i + 2) << 16) | (byte(i + 3) << 8) | byte(i + 4));
                Run.Push(Round6(fixed / 65536.0));
                i += 5;
            }
            continue;
        }
        ++i;
        const size_t count = Run.Stack.size();
        switch (v) {
            case 1: case 18: stems("hstem"); break;
            case 3: case 23: stems("vstem"); break;
            case 19: case 20: {
                if (!Run.Stack.empty()) stems("vstem");
                int64_t bytes = (Program.Stems + 7) / 8;
                if (v == 19 && bytes == 0) bytes = 1;
                bytes = std::min<int64_t>(bytes, static_cast<int64_t>(n - i));
                Run.Budget -= bytes;  // masks of many stems cost as much as they read
                std::vector<std::string> bits;
                for (int64_t k = 0; k < bytes * 8 && k < Program.Stems; ++k)
                    bits.push_back((byte(i + k / 8) >> (7 - k % 8)) & 1 ? "1" : "0");
                i += static_cast<size_t>(bytes);
                Run.Out.push_back(Command(v == 19 ? "hintmask" : "cntrmask", bits, ""));
                break;
            }
            case 21: {
                const bool odd = count % 2 == 1;
                Run.Width(Program, odd);
                if (Run.Stack.size() % 2 == 1) Run.Stack.erase(Run.Stack.begin());
                Run.Emit("rmoveto", {Run.Arg(0), Run.Arg(1)});
                Run.Stack.clear();
                break;
            }
            case 22: case 4: {
                Run.Width(Program, count >= 2 && count % 2 == 0);
                if (v == 22) Run.Emit("rmoveto", {Run.Arg(0), 0}, " h");
                else Run.Emit("rmoveto", {0, Run.Arg(0)}, " v");
                Run.Stack.clear();
                break;
            }
            case 5:
                for (size_t k = 0; k + 1 < count; k += 2) Run.Emit("rlineto", {Run.Arg(k), Run.Arg(k + 1)});
                Run.Stack.clear();
                break;
            case 6: case 7: {
                bool horizontal = v == 6;
                for (size_t k = 0; k < count; ++k, horizontal = !horizontal) {
                    if (horizontal) Run.Emit("rlineto", {Run.Arg(k), 0}, " h");
                    else Run.Emit("rlineto", {0, Run.Arg(k)}, " v");
                }
                Run.Stack.clear();
                break;
            }
            case 8:
                for (size_t k = 0; k + 5 < count; k += 6)
                    curve(Run.Arg(k), Run.Arg(k + 1), Run.Arg(k + 2), Run.Arg(k + 3), Run.Arg(k + 4), Run.Arg(k + 5));
                Run.Stack.clear();
                break;
            case 24: {  // rcurveline: curves, then one line
                const size_t curves = count >= 8 ? (count - 2) / 6 : 0;
                for (size_t k = 0; k < curves * 6; k += 6)
                    curve(Run.Arg(k), Run.Arg(k + 1), Run.Arg(k + 2), Run.Arg(k + 3), Run.Arg(k + 4), Run.Arg(k + 5));
                if (curves * 6 + 1 < count) Run.Emit("rlineto", {Run.Arg(curves * 6), Run.Arg(curves * 6 + 1)});
                Run.Stack.clear();
                break;
            }
            case 25: {  // rlinecurve: lines, then one curve
                const size_t lines = count >= 8 ? (count - 6) / 2 : 0;
                for (size_t k = 0; k < lines * 2; k += 2) Run.Emit("rlineto", {Run.Arg(k), Run.Arg(k + 1)});
                const size_t k = lines * 2;
                if (k + 5 < count)
                    curve(Run.Arg(k), Run.Arg(k + 1), Run.Arg(k + 2), Run.Arg(k + 3), Run.Arg(k + 4), Run.Arg(k + 5));
                Run.Stack.clear();
                break;
            }
            case 26: case 27: {  // vvcurveto, hhcurveto
                size_t k = 0;
                double extra = 0;
                if (count % 2 == 1) extra = Run.Arg(k++);
                for (; k + 3 < count; k += 4) {
                    if (v == 26) curve(extra, Run.Arg(k), Run.Arg(k + 1), Run.Arg(k + 2), 0, Run.Arg(k + 3));
                    else curve(Run.Arg(k), extra, Run.Arg(k + 1), Run.Arg(k + 2), Run.Arg(k + 3), 0);
                    extra = 0;
                }
                Run.Stack.clear();
                break;
            }
            case 30: case 31: {  // vhcurveto, hvcurveto
                bool vertical = v == 30;
                for (size_t k = 0; k + 3 < count; vertical = !vertical) {
                    const bool last = count - k == 5;
                    const double e = last ? Run.Arg(k + 4) : 0;
                    if (vertical) curve(0, Run.Arg(k), Run.Arg(k + 1), Run.Arg(k + 2), Run.Arg(k + 3), e);
                    else curve(Run.Arg(k), 0, Run.Arg(k + 1), Run.Arg(k + 2), e, Run.Arg(k + 3));
                    k += last ? 5 : 4;
                }
                Run.Stack.clear();
                break;
            }
            case 10: callSubr(false); break;
            case 29: callSubr(true); break;
            case 11: break;  // return: a subroutine ends at its last byte
            case 14: Type2Endchar(Run, Program, Depth); break;
            case 12: {
                if (i >= n) break;
                const uint8_t op = byte(i++);
                switch (op) {
                    case 34: {  // hflex
                        const double dx1 = Run.Arg(0), dx2 = Run.Arg(1), dy2 = Run.Arg(2), dx3 = Run.Arg(3);
                        const double dx4 = Run.Arg(4), dx5 = Run.Arg(5), dx6 = Run.Arg(6);
                        Run.Emit("t2flex", {dx1, 0, dx2, dy2, dx3, 0, dx4, 0, dx5, -dy2, dx6, 0, 50});
                        Run.Stack.clear();
                        break;
                    }
                    case 35: {  // flex
                        Run.Emit("t2flex", {Run.Arg(0), Run.Arg(1), Run.Arg(2), Run.Arg(3), Run.Arg(4), Run.Arg(5),
                                            Run.Arg(6), Run.Arg(7), Run.Arg(8), Run.Arg(9), Run.Arg(10), Run.Arg(11),
                                            Run.Arg(12)});
                        Run.Stack.clear();
                        break;
                    }
                    case 36: {  // hflex1
                        const double dx1 = Run.Arg(0), dy1 = Run.Arg(1), dx2 = Run.Arg(2), dy2 = Run.Arg(3);
                        const double dx3 = Run.Arg(4), dx4 = Run.Arg(5), dx5 = Run.Arg(6), dy5 = Run.Arg(7);
                        const double dx6 = Run.Arg(8);
                        Run.Emit("t2flex", {dx1, dy1, dx2, dy2, dx3, 0, dx4, 0, dx5, dy5, dx6, -(dy1 + dy2 + dy5), 50});
                        Run.Stack.clear();
                        break;
                    }
                    case 37: {  // flex1
                        double sx = 0, sy = 0;
                        for (size_t k = 0; k < 10; k += 2) sx += Run.Arg(k), sy += Run.Arg(k + 1);
                        const double d6 = Run.Arg(10);
                        const bool horizontal = std::fabs(sx) > std::fabs(sy);
                        Run.Emit("t2flex", {Run.Arg(0), Run.Arg(1), Run.Arg(2), Run.Arg(3), Run.Arg(4), Run.Arg(5),
                                            Run.Arg(6), Run.Arg(7), Run.Arg(8), Run.Arg(9), horizontal ? d6 : -sx,
                                            horizontal ? -sy : d6, 50});
                        Run.Stack.clear();
                        break;
                    }
                    case 3: { const double b = Run.Pop(), a = Run.Pop(); Run.Push(a != 0 && b != 0 ? 1 : 0); break; }
                    case 4: { const double b = Run.Pop(), a = Run.Pop(); Run.Push(a != 0 || b != 0 ? 1 : 0); break; }
                    case 5: Run.Push(Run.Pop() == 0 ? 1 : 0); break;
                    case 15: { const double b = Run.Pop(), a = Run.Pop(); Run.Push(a == b ? 1 : 0); break; }
                    case 9: Run.Push(Round6(std::fabs(Run.Pop()))); break;
                    case 10: { const double b = Run.Pop(), a = Run.Pop(); Run.Push(Round6(a + b)); break; }
                    case 11: { const double b = Run.Pop(), a = Run.Pop(); Run.Push(Round6(a - b)); break; }
                    case 12: { const double b = Run.Pop(), a = Run.Pop(); Run.Push(b == 0 ? 0 : Round6(a / b)); break; }
                    case 14: Run.Push(Round6(-Run.Pop())); break;
                    case 24: { const double b = Run.Pop(), a = Run.Pop(); Run.Push(Round6(a * b)); break; }
                    case 26: { const double a = Run.Pop(); Run.Push(a < 0 ? 0 : Round6(std::sqrt(a))); break; }
                    case 23: {
                        Run.Seed = Run.Seed * 1103515245u + 12345u;
                        Run.Push(Round6(((Run.Seed >> 8) % 65536 + 1) / 65536.0));
                        break;
                    }
                    case 18: Run.Pop(); break;
                    case 27: { const double a = Run.Pop(); Run.Push(a); Run.Push(a); break; }
                    case 28: { const double b = Run.Pop(), a = Run.Pop(); Run.Push(b); Run.Push(a); break; }
                    case 20: {
                        const double index = Run.Pop(), value = Run.Pop();
                        if (index >= 0 && index <= 32) Run.Transient[static_cast<int>(index)] = value;
                        break;
                    }
                    case 21: {
                        const double index = Run.Pop();
                        if (index >= 0 && index <= 32) Run.Push(Run.Transient[static_cast<int>(index)]);
                        break;
                    }
                    case 22: {
                        const double v2 = Run.Pop(), v1 = Run.Pop(), s2 = Run.Pop(), s1 = Run.Pop();
                        Run.Push(v1 > v2 ? s2 : s1);
                        break;
                    }
                    case 29: {
                        const double k = Run.Pop();
                        const size_t size = Run.Stack.size();
                        if (k < 0) Run.Push(size ? Run.Stack.back() : 0);
                        else if (k < static_cast<double>(size)) Run.Push(Run.Stack[size - 1 - static_cast<size_t>(k)]);
                        else Run.Push(0);
                        break;
                    }
                    case 30: {
                        const double j = Run.Pop(), count2 = Run.Pop();
                        const size_t size = Run.Stack.size();
                        if (!(count2 > 0) || count2 > static_cast<double>(size) || !std::isfinite(j)) break;
                        const int64_t group = static_cast<int64_t>(count2);
                        int64_t shift = static_cast<int64_t>(std::fmod(std::trunc(j), static_cast<double>(group)));
                        if (shift < 0) shift += group;
                        std::rotate(Run.Stack.end() - group, Run.Stack.end() - shift, Run.Stack.end());
                        break;
                    }
                    default: break;
                }
                break;
            }
            default:
                Run.Out.push_back("Unknown: " + std::to_string(v));
                break;
        }
    }
}

void TPDFType1Decoder::Type2Endchar(TType2Run& Run, TType2Program& Program, int32_t Depth) {
    if (Run.Stack.size() < 4 || Run.InAccent) {
        Run.Width(Program, !Run.Stack.empty());
        Run.Stack.clear();
        Run.Out.push_back("endchar");
        return;
    }
    while (Run.Stack.size() > 4) Run.Stack.erase(Run.Stack.begin());
    Program.WidthPending = false;
    const double adx = Run.Arg(0), ady = Run.Arg(1), bchar = Run.Arg(2), achar = Run.Arg(3);
    Run.Stack.clear();
    const std::string base = StandardEncodingName(std::fabs(bchar) < 256 ? static_cast<int32_t>(bchar) : -1);
    const std::string accent = StandardEncodingName(std::fabs(achar) < 256 ? static_cast<int32_t>(achar) : -1);
    const std::string baseCs = base.empty() ? std::string() : GetCharString(base);
    const std::string accentCs = accent.empty() ? std::string() : GetCharString(accent);
    if (!baseCs.empty() && !accentCs.empty()) {
        // An accent component that is itself accented is not followed (a glyph made of itself ends).
        Run.InAccent = true;
        TType2Program baseProgram, accentProgram;
        RunType2Charstring(Run, baseProgram, baseCs, Depth);
        Run.Stack.clear();
        Run.Emit("seac", {0, adx, ady});
        RunType2Charstring(Run, accentProgram, accentCs, Depth);
        Run.Stack.clear();
        Run.InAccent = false;
    }
    Run.Out.push_back("endchar");
}

}  // namespace brinvale
