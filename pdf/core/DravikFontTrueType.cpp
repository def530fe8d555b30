// Installed TrueType fonts: the request, the platform's face and metrics, the descriptor, the encoding for
// a code page, the widths and, on request, the embedded font file.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikFont.h"
#include "pdf/core/DravikMath.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/core/DravikUnicode.h"
#include "platform/PlatformFonts.h"

namespace brinvale {

namespace {

// At this size one em is 1000 pixels on the platform's screen, so every metric reads as 1/1000 em.
constexpr int32_t kMetricsSizeAt72Dpi = 72 * 1000;
// Used when the screen density is not positive; it equals the size the formula gives at 96 dpi
// (72000 / 96 = 750).
constexpr int32_t kFallbackMetricsSize = 750;
// The code page whose characters measure a font requested without one.
constexpr uint32_t kDefaultWidthCodePage = 1252;
// Bit values of the PDF font descriptor /Flags entry: FixedPitch is 1, Symbolic 4 and Nonsymbolic
// 32.
constexpr int32_t kFlagFixedPitch = 1;
constexpr int32_t kFlagSymbolic = 4;
constexpr int32_t kFlagNonSymbolic = 32;
constexpr int32_t kMissingWidth = 750;

// HasCodePage is set whenever a closed pair of braces is found, so it tells a request for code
// page 0 apart from a request with no code page.
struct TFontRequest {
    std::string Family;  // bytes of the request: UTF-8
    TFontStyles Style;
    bool HasCodePage = false;
    int32_t CodePage = 0;
};

// "Family [Bold] {1250}": the code page in braces first, then one pass of style suffixes in the order
// Bold, Italic, BoldItalic, each test on what the previous one left.
TFontRequest ParseRequest(std::string_view Name) {
    TFontRequest Request;
    std::string Rest(Name);
    const size_t Open = Rest.find('{');
    // A '{' with no later '}' is not a code page; the braces then stay part of the family name.
    if (Open != std::string::npos && Rest.find('}', Open + 1) != std::string::npos) {
        const size_t Close = Rest.find('}', Open + 1);
        Request.HasCodePage = true;
        Request.CodePage = ByteStrToIntDef(Rest.substr(Open + 1, Close - Open - 1), 0);
        // Text after the closing brace is dropped, and only the part before '{' is trimmed and
        // searched for style suffixes.
        Rest = ByteTrim(Rest.substr(0, Open));
    }
    const auto Strip = [&](std::string_view Suffix) {
        if (!Rest.ends_with(Suffix)) return false;
        Rest.resize(Rest.size() - Suffix.size());
        return true;
    };
    // A later match overrides an earlier one: "Arial [Italic] [Bold]" strips " [Bold]", then "
    // [Italic]", and ends as Italic only. " [BoldItalic]" matches neither of the first two tests,
    // because its bracket follows a letter, not a space.
    if (Strip(" [Bold]")) Request.Style = {true, false};
    if (Strip(" [Italic]")) Request.Style = {false, true};
    if (Strip(" [BoldItalic]")) Request.Style = {true, true};
    Request.Family = Rest;
    return Request;
}

// Metrics used when no installed font is selected. With FirstChar and LastChar both 0, the widths
// loop still writes one entry, for code 0, with width 0.
TPlatformFontMetrics ZeroMetrics() {
    TPlatformFontMetrics Metrics;
    Metrics.UnitsPerEm = 0;
    Metrics.FirstChar = 0;
    Metrics.LastChar = 0;
    Metrics.Charset = 0;
    Metrics.Weight = 0;
    return Metrics;
}

// Makes the PDF font name, e.g. "Times New Roman" gives "TimesNewRoman".
std::string WithoutSpaces(std::string_view Text) {
    std::string Result;
    for (char C : Text)
        if (C != ' ') Result += C;
    return Result;
}

// Joined onto the spaceless family, e.g. "Arial,BoldItalic".
std::string StyleSuffix(const TFontStyles& Style) {
    if (Style.Bold && Style.Italic) return ",BoldItalic";
    if (Style.Bold) return ",Bold";
    if (Style.Italic) return ",Italic";
    return {};
}

}  // namespace

// Returns false only without a structure or when embedding is refused. Name_ is already replaced
// at that point, but the kerning, widths and dictionaries of an earlier build remain.
bool TPDFFont::BuildTrueTypeFont(std::string_view Name, bool Embed, bool ReadKerning, bool SkipEmbeddingTest) {
    if (!Structure_) return false;
    TPDFStructure& S = *Structure_;
    Name_ = std::string(Name);
    const TFontRequest Request = ParseRequest(Name);
    const int32_t Charset = Request.HasCodePage ? CodePageToCharset(Request.CodePage) : DEFAULT_CHARSET;

    TPlatformFont Logical;
    std::u16string Family;
    UTF8ToWideString(Request.Family, Family);
    Logical.Name = Family;
    Logical.Style = Request.Style;
    Logical.Charset = Charset;
    const int32_t Dpi = ScreenPixelsPerInch();
    // The point size at which one em spans 1000 screen pixels, rounded half to even: 96 dpi gives
    // 750 and 120 dpi gives 600.
    Logical.Size = Dpi > 0 ? static_cast<int32_t>(RoundHalfEven(static_cast<double>(kMetricsSizeAt72Dpi) / Dpi))
                           : kFallbackMetricsSize;
    // A font with cubic (CFF) outlines cannot be embedded as a TrueType program.
    Logical.TrueTypeOnly = Embed;
    const std::unique_ptr<TInstalledFont> Installed = TInstalledFont::Select(Logical);
    // Units stay in font design units and scale the kerning; Metrics are converted to 1/1000 em
    // only when a font was found.
    const TPlatformFontMetrics Units = Installed ? Installed->Metrics() : ZeroMetrics();
    const TPlatformFontMetrics Metrics = Installed ? Units.InThousandths() : Units;

    if (Embed && !SkipEmbeddingTest && Metrics.EmbeddingForbidden()) return false;

    KerningPairs_.clear();
    if (ReadKerning && Installed && Units.UnitsPerEm > 0) {
        for (const TPlatformKerningPair& Pair : Installed->KerningPairs()) {
            // Scaled to 1/1000 em and negated for the stored value. For example, -200 units at
            // 2048 units per em gives -97.66, which rounds to -98 and is stored as 98. The key
            // packs the first character into the high 16 bits and the second into the low 16 bits.
            const auto Amount = RoundHalfEven(static_cast<double>(Pair.Amount) * 1000 / Units.UnitsPerEm);
            KerningPairs_.push_back({uint32_t{Pair.First} << 16 | Pair.Second, static_cast<int32_t>(-Amount)});
        }
    }

    TPDFIndRef* FileRef = nullptr;
    if (Embed) {
        Kind_ = KindTrueTypeEmbedded;
        // The platform hands a face of a collection over as a font file of its own.
        const auto Data = Installed ? Installed->SharedFontFileData() : std::make_shared<const std::string>();
        TPDFStream* File = S.NewStream(*Data, false);
        File->Dictionary()->SetValue("Length1", S.NewNumeric(static_cast<double>(Data->size())));
        FileRef = Register(File);
    } else {
        Kind_ = KindTrueType;
    }

    const std::string FontName = WithoutSpaces(Request.Family) + StyleSuffix(Request.Style);
    BoxLeft_ = Metrics.BoxLeft;
    BoxBottom_ = Metrics.BoxBottom;
    BoxRight_ = Metrics.BoxRight;
    BoxTop_ = Metrics.BoxTop;
    Ascent_ = Metrics.Ascent;
    // The descent is always stored as negative, whatever sign the platform reports.
    Descent_ = -std::abs(Metrics.Descent);
    // Symbolic follows the charset the selected font reports, not the requested code page.
    int32_t Flags = Metrics.Charset == SYMBOL_CHARSET ? kFlagSymbolic : kFlagNonSymbolic;
    if (Metrics.FixedPitch) Flags |= kFlagFixedPitch;

    TPDFDictionary* Descriptor = S.NewDictionary();
    Descriptor->SetValue("Type", S.NewName("FontDescriptor"));
    Descriptor->SetValue("FontName", S.NewName(FontName));
    Descriptor->SetValue("FontBBox", S.NewIntegerArray({BoxLeft_, BoxBottom_, BoxRight_, BoxTop_}));
    Descriptor->SetValue("Flags", S.NewNumeric(Flags));
    Descriptor->SetValue("MissingWidth", S.NewNumeric(kMissingWidth));
    Descriptor->SetValue("StemV", S.NewNumeric(0));
    // The metric is divided by 10 to give degrees.
    Descriptor->SetValue("ItalicAngle", S.NewNumeric(Metrics.ItalicAngle / 10.0));
    // /CapHeight is written with the ascent value.
    Descriptor->SetValue("CapHeight", S.NewNumeric(Ascent_));
    Descriptor->SetValue("Ascent", S.NewNumeric(Ascent_));
    Descriptor->SetValue("Descent", S.NewNumeric(Descent_));
    Descriptor->SetValue("MaxWidth", S.NewNumeric(Metrics.MaxCharWidth));
    Descriptor->SetValue("AvgWidth", S.NewNumeric(Metrics.AvgCharWidth));
    if (FileRef) Descriptor->SetValue("FontFile2", FileRef);
    TPDFIndRef* DescriptorRef = Register(Descriptor);

    TPDFDictionary* Dict = S.NewDictionary();
    Dict->SetValue("Type", S.NewName("Font"));
    Dict->SetValue("Subtype", S.NewName("TrueType"));
    Dict->SetValue("BaseFont", S.NewName(FontName));
    CharMap_.Clear();
    // Symbolic fonts get no /Encoding entry; each of the 256 codes maps to its own single byte.
    if (Flags & kFlagSymbolic) {
        for (uint32_t Code = 0; Code < 256; ++Code) CharMap_.AddMapping(2, Code, std::string(1, static_cast<char>(Code)));
    } else if (!Request.HasCodePage) {
        Dict->SetValue("Encoding", S.NewName("WinAnsiEncoding"));
        BuildEncodingMap("WinAnsiEncoding", nullptr);
    } else {
        TPDFDictionary* Encoding = S.NewDictionary();
        Encoding->SetValue("Type", S.NewName("Encoding"));
        Encoding->SetValue("BaseEncoding", S.NewName("WinAnsiEncoding"));
        // When this text is empty, or does not parse to an array, the encoding has only its base
        // encoding: CharMap_ stays empty and no /ToUnicode is written.
        const std::string_view Text = CodePageDifferences(Request.CodePage);
        if (!Text.empty()) {
            TPDFObject* Parsed = S.ParseObject(Text);
            Encoding->SetValue("Differences", Parsed);
            if (auto* Differences = PDFCast<TPDFArray>(Parsed)) {
                BuildEncodingMap("WinAnsiEncoding", Differences);
                TPDFStream* ToUnicode = S.NewStream(BuildToUnicodeCMap(Differences), false);
                if (TPDFIndRef* Ref = Register(ToUnicode)) Dict->SetValue("ToUnicode", Ref);
            }
        }
        Dict->SetValue("Encoding", Encoding);
    }

    FirstChar_ = Metrics.FirstChar;
    // Keeps the range empty rather than inverted: FirstChar 32 with LastChar 10 gives LastChar_
    // 31, and no widths are written.
    LastChar_ = std::max(Metrics.LastChar, Metrics.FirstChar - 1);
    Widths_.clear();
    WidthLookup_ = TDravikWidthLookup();
    // Symbolic fonts and fonts requested without a code page are measured through code page 1252.
    const uint32_t WidthCodePage = Request.HasCodePage ? static_cast<uint32_t>(Request.CodePage) : kDefaultWidthCodePage;
    for (int32_t Code = FirstChar_; Code <= LastChar_; ++Code) {
        // Each code is measured as the UTF-16 character its byte stands for in that code page. The
        // same character and width also go into WidthLookup_.
        const char16_t Char = CodePageByteToUTF16(WidthCodePage, static_cast<uint8_t>(Code));
        const int32_t Width = Installed ? Installed->CharWidthThousandths(Char) : 0;
        Widths_.push_back(Width);
        WidthLookup_.Add(Char, Width);
    }
    Dict->SetValue("FirstChar", S.NewNumeric(FirstChar_));
    Dict->SetValue("LastChar", S.NewNumeric(LastChar_));
    Dict->SetValue("Widths", S.NewIntegerArray(Widths_));
    // The descriptor is linked only when Register returned a reference for it.
    if (DescriptorRef) Dict->SetValue("FontDescriptor", DescriptorRef);
    FontDictionary_ = Dict;
    Reference_ = Register(Dict);
    return true;
}

}  // namespace brinvale
