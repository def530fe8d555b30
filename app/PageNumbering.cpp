#include "app/PageNumbering.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "app/SettingsStore.h"
#include "pdf/core/Dravik0816.h"
#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikPageTree.h"
#include "pdf/core/DravikStructure.h"
#include "platform/PlatformErrors.h"
#include "platform/PlatformFonts.h"
#include "platform/PlatformRegistry.h"

namespace brinvale {
namespace {

constexpr int32_t kLastBuiltInFont = 13;
// The origin and units every page is numbered in: top left, points.
constexpr int32_t kOriginTopLeft = 1;
constexpr int32_t kUnitsPoints = 0;
constexpr int32_t kEmbedFont = 1;

// Roman numerals go this far.
constexpr int64_t kLargestRoman = 3999;

std::string Ascii(std::u16string_view Text) {
    std::string bytes;
    for (const char16_t c : Text) bytes.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return bytes;
}

std::optional<int64_t> WholeNumber(std::u16string_view Text) {
    const std::string bytes = Ascii(Text);
    if (bytes.empty()) return std::nullopt;
    const char* first = bytes.data() + (bytes.front() == '+' ? 1 : 0);
    const char* last = bytes.data() + bytes.size();
    if (first == last || *first == '+') return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// ---- The page's boxes and turn, as a viewer reads them ----

struct TBox {
    double Left, Bottom, Right, Top;
};

double Number(TPDFObject* Obj) {
    if (auto* ref = PDFCast<TPDFIndRef>(Obj)) Obj = ref->Resolve();
    const auto* number = PDFCast<TPDFNumeric>(Obj);
    return number && std::isfinite(number->GetValue()) ? number->GetValue() : 0;
}

std::optional<TBox> BoxOf(TPDFObject* Obj) {
    const auto* array = PDFCast<TPDFArray>(Obj);
    if (!array || array->Count() != 4) return std::nullopt;
    const double x0 = Number(array->GetItem(0)), y0 = Number(array->GetItem(1));
    const double x1 = Number(array->GetItem(2)), y1 = Number(array->GetItem(3));
    // A box may name its corners in any order.
    return TBox{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Key of the page or, up its /Parent chain, of the nearest node that has it. The walk keeps a visited set
// and the document's depth limit, so a /Parent loop or an endless chain ends it.
TPDFObject* Inherited(TPDFDocument& Doc, TPDFDictionary* Page, std::string_view Key) {
    std::unordered_set<const TPDFDictionary*> visited;
    TPDFDictionary* node = Page;
    for (int32_t step = 0; node && step <= Doc.Limits().MaxPageTreeDepth && visited.insert(node).second; ++step) {
        if (TPDFObject* value = node->GetValue(Key, true)) return value;
        node = PDFCast<TPDFDictionary>(node->GetValue("Parent", true));
    }
    return nullptr;
}

// /Rotate as 0, 90, 180 or 270; a value that is no multiple of 90 counts as 0, as most viewers take it.
int32_t NormalRotation(TPDFObject* Obj) {
    const double value = Number(Obj);
    if (value != std::floor(value) || std::fabs(value) > 1e9) return 0;
    const auto whole = static_cast<int64_t>(value);
    if (whole % 90 != 0) return 0;
    return static_cast<int32_t>(((whole % 360) + 360) % 360);
}

// ---- Stamping ----

int32_t AddFont(TDravik& Pdf, const TPageNumberFont& Font) {
    if (Font.BuiltIn >= 0 && Font.BuiltIn <= kLastBuiltInFont) return Pdf.AddBuiltInFont(Font.BuiltIn);
    return Pdf.AddInstalledFont(Font.Installed, kEmbedFont);
}

// Places Text on the selected page (DrawRoatedText): measured in the font and size already set, turned
// with the page. False when nothing was drawn.
bool DrawRoatedText(TDravik& Pdf, std::u16string_view Text, const TPageNumberJob& Job) {
    if (Text.empty()) return false;
    const double width = Pdf.GetTextWidth(Text);
    const double height = Pdf.GetTextHeight();
    const TPageFrame frame = SelectedPageFrame(Pdf);
    const TNumberPlacement place = PlaceNumber(Job.Position, width, height, frame, Job.Margins);
    // The interface object counts from the top-left corner of the MediaBox.
    double mediaLeft = 0, mediaBottom = 0;
    Pdf.CurrentDocument()->PageTree()->GetPageOrigin(mediaLeft, mediaBottom);
    const double x = place.X - mediaLeft, y = mediaBottom + Pdf.GetPageHeight() - place.Y;
    // A page whose boxes overflow a double has no place for a number; none is written rather than a
    // number that is no PDF number.
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    return Pdf.DrawTextAtAngle(x, y, place.Angle, Text) == 1;
}

int32_t ReadInteger(const TSettingReader& Read, std::u16string_view Name) { return SettingToInteger(Read(Name)); }

}  // namespace

const std::vector<std::u16string>& PageNumberFontList() {
    static std::vector<std::u16string> list;
    static std::once_flag made;
    std::call_once(made, [] {
        list.assign(kBuiltInFontNames.begin(), kBuiltInFontNames.end());
        for (std::u16string& family : EnumFontFamilies(DEFAULT_CHARSET))
            if (std::find(kBuiltInFontNames.begin(), kBuiltInFontNames.end(), family) == kBuiltInFontNames.end())
                list.push_back(std::move(family));
    });
    return list;
}

TNumberPosition PositionOfIndex(size_t Index) {
    return {static_cast<TNumberRow>(Index / 3 % 3), static_cast<TNumberColumn>(Index % 3)};
}

size_t IndexOfPosition(TNumberPosition Position) {
    return static_cast<size_t>(Position.Row) * 3 + static_cast<size_t>(Position.Column);
}

std::optional<TNumberPosition> PositionFromName(std::u16string_view Name) {
    for (size_t i = 0; i < kPositionButtonNames.size(); ++i)
        if (SameName(Name, kPositionButtonNames[i])) return PositionOfIndex(i);
    return std::nullopt;
}

TNumberPlacement PlaceNumber(TNumberPosition Position, double TextWidth, double TextHeight, const TPageFrame& Frame,
                             const TPageMargins& Margins) {
    const bool sideways = Frame.Rotate == 90 || Frame.Rotate == 270;
    // The page as it is shown.
    const double shownWidth = sideways ? Frame.Height : Frame.Width;
    const double shownHeight = sideways ? Frame.Width : Frame.Height;
    const double l = Margins.Left, t = Margins.Top, r = Margins.Right, b = Margins.Bottom;

    double x = l;
    if (Position.Column == TNumberColumn::Centre) x = shownWidth / 2 + (l - r) - TextWidth / 2;
    if (Position.Column == TNumberColumn::Right) x = shownWidth - TextWidth - r;
    double y = shownHeight - b;
    if (Position.Row == TNumberRow::Top) y = t + TextHeight;
    if (Position.Row == TNumberRow::Middle) y = shownHeight / 2 + t - b;

    // From the shown page's top-left corner (y down) back to user space, where the page is turned back
    // by its /Rotate: the text turns the other way, so that it reads upright when shown.
    const double left = Frame.Left, bottom = Frame.Bottom, right = Frame.Left + Frame.Width,
                 top = Frame.Bottom + Frame.Height;
    switch (Frame.Rotate) {
        case 90: return {left + y, bottom + x, 90};
        case 180: return {right - x, bottom + y, 180};
        case 270: return {right - y, top - x, 270};
        default: return {left + x, top - y, 0};
    }
}

TPageFrame SelectedPageFrame(TDravik& Pdf) {
    TPDFDocument* doc = Pdf.CurrentDocument();
    TPDFPageTree* tree = doc->PageTree();
    TPageFrame frame;
    // The MediaBox as the interface object measures it (which also gives a page without one the default).
    frame.Width = tree->GetPageWidth();
    frame.Height = tree->GetPageHeight();
    tree->GetPageOrigin(frame.Left, frame.Bottom);
    TPDFDictionary* page = tree->Page();
    if (!page) return frame;
    frame.Rotate = NormalRotation(Inherited(*doc, page, "Rotate"));
    if (const auto crop = BoxOf(Inherited(*doc, page, "CropBox"))) {
        // Viewers show the CropBox cut to the MediaBox.
        const double left = std::max(crop->Left, frame.Left), bottom = std::max(crop->Bottom, frame.Bottom);
        const double right = std::min(crop->Right, frame.Left + frame.Width);
        const double top = std::min(crop->Top, frame.Bottom + frame.Height);
        if (right > left && top > bottom) frame = {left, bottom, right - left, top - bottom, frame.Rotate};
    }
    return frame;
}

std::u16string ShowRoman(std::u16string_view NumberText, bool* OutOfRange) {
    const auto value = WholeNumber(NumberText);
    if (!value || *value == 0) return {};
    if (*value < 0 || *value > kLargestRoman) {
        if (OutOfRange) *OutOfRange = true;
        return {};
    }
    // The one, five and ten symbols of each decimal place, from the units up.
    static constexpr std::array<std::array<char16_t, 3>, 4> kSymbols = {
        {{u'I', u'V', u'X'}, {u'X', u'L', u'C'}, {u'C', u'D', u'M'}, {u'M', u'?', u'?'}}};
    std::u16string result;
    int64_t scale = 1000;
    for (int place = 3; place >= 0; --place, scale /= 10) {
        const int digit = static_cast<int>(*value / scale % 10);
        const auto& [one, five, ten] = kSymbols[static_cast<size_t>(place)];
        if (digit == 9) result.append({one, ten});
        else if (digit == 4) result.append({one, five});
        else {
            if (digit >= 5) result.push_back(five);
            result.append(static_cast<size_t>(digit % 5), one);
        }
    }
    return result;
}

std::u16string PageNumberText(int64_t Number, int32_t NumberType, bool* OutOfRange) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, Number).ptr;
    const std::u16string decimal(digits, end);
    switch (NumberType) {
        case 0: return decimal;
        case 1: {
            std::u16string roman = ShowRoman(decimal, OutOfRange);
            for (char16_t& c : roman) c = static_cast<char16_t>(c + (u'a' - u'A'));
            return roman;
        }
        case 2: return ShowRoman(decimal, OutOfRange);
        default: return {};
    }
}

TStampResult StampPageNumbers(TDravik& Pdf, const TPageNumberJob& Job) {
    TStampResult result;
    const int32_t fontId = AddFont(Pdf, Job.Font);
    const int32_t first = std::max(Job.FirstPage, 1);
    const int32_t last = std::min(Job.LastPage, Pdf.GetPageCount());
    int64_t number = Job.FirstNumber;
    for (int32_t page = first; page <= last; ++page, ++number) {
        // A page the tree cannot select gets nothing: the text would land on another page.
        if (Pdf.SetCurrentPage(page) != 1) continue;
        Pdf.SetCoordinateOrigin(kOriginTopLeft);
        Pdf.SetLengthUnits(kUnitsPoints);
        Pdf.SetCurrentFont(fontId);
        Pdf.SetTextColor(Job.Red / 255.0, Job.Green / 255.0, Job.Blue / 255.0);
        Pdf.SetTextSize(Job.Size);
        bool outOfRange = false;
        const std::u16string text = PageNumberText(number, Job.NumberType, &outOfRange);
        if (outOfRange) ++result.RomanOutOfRangePages;
        if (DrawRoatedText(Pdf, text, Job)) ++result.PagesNumbered;
    }
    return result;
}

TPageNumberJob StoredPageNumberJob(const TSettingReader& Read) {
    TPageNumberJob job;
    job.FirstPage = ReadInteger(Read, u"StartPage");
    job.LastPage = ReadInteger(Read, u"EndPage");
    const std::u16string offset = Read(u"Offset");
    job.FirstNumber = offset.empty() ? 1 : SettingToInteger(offset);
    job.NumberType = ReadInteger(Read, u"TypePgNum");

    const int32_t font = ReadInteger(Read, u"FontPgNum");
    if (font >= 0 && font <= kLastBuiltInFont) {
        job.Font = {font, {}};
    } else {
        // Only an installed font needs the list of installed families.
        const auto& fonts = PageNumberFontList();
        if (font < 0 || static_cast<size_t>(font) >= fonts.size())
            throw EConvertError("Page-number font " + std::to_string(font) + " is not in the font list");
        job.Font = {-1, fonts[static_cast<size_t>(font)]};
    }

    const int32_t size = ReadInteger(Read, u"SizePgNum");
    if (size == kTypedSizeIndex) {
        const int32_t typed = ReadInteger(Read, kTypedSizeSetting);
        if (typed < 1) throw EConvertError("Page-number size " + std::to_string(typed) + " is not a size");
        job.Size = typed;
    } else if (size >= 0 && static_cast<size_t>(size) < kPageNumberSizes.size()) {
        job.Size = kPageNumberSizes[static_cast<size_t>(size)];
    } else {
        throw EConvertError("Page-number size " + std::to_string(size) + " is not in the size list");
    }

    const auto color = static_cast<uint32_t>(StringToColor(Read(u"ColorPgNum")));
    job.Red = static_cast<uint8_t>(color & 0xFF);
    job.Green = static_cast<uint8_t>(color >> 8 & 0xFF);
    job.Blue = static_cast<uint8_t>(color >> 16 & 0xFF);

    job.Margins = {ReadInteger(Read, u"LeftMargin"), ReadInteger(Read, u"TopMargin"),
                   ReadInteger(Read, u"RightMargin"), ReadInteger(Read, u"BottomMargin")};
    job.Position = PositionFromName(Read(u"wWPosition")).value_or(TNumberPosition{});
    return job;
}

TStampResult PageNumber(TDravik& Pdf, const TSettingReader& Read, const TPageNumberNotice& Notice) {
    const TStampResult result = StampPageNumbers(Pdf, StoredPageNumberJob(Read));
    // Once per page without a number; the notices are posted, so the batch does not wait on them.
    if (Notice)
        for (int32_t page = 0; page < result.RomanOutOfRangePages; ++page) Notice(std::u16string(kRomanRangeMessage));
    return result;
}

TPageNumberStep MakePageNumberStep(TPageNumberNotice Notice) {
    return [Notice = std::move(Notice)](IPdfEditor& Editor, int32_t, int32_t, int32_t) {
        TDravik* engine = Editor.Engine();
        if (!engine) return false;
        PageNumber(*engine, [](std::u16string_view Name) { return ReadSetting(Name); }, Notice);
        return true;
    };
}

}  // namespace brinvale
