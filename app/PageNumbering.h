// Page numbers: the numbers the batch stamps on the pages of each PDF (batch mode), and the sample page
// whose rendering shows their place in the settings dialog (preview mode). All drawing goes through the
// engine's interface object.
//
// A number goes to one of nine places inside the page's margins as a viewer shows the page: on a page
// turned by /Rotate it is turned along, so that it reads upright at the place chosen, and a page whose
// boxes do not start at 0, 0 or whose CropBox cuts the page is numbered within what is visible.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/PdfPostProcess.h"

namespace brinvale {

class TDravik;

enum class TPageNumberMode : uint8_t { Batch = 0, Preview = 1 };

// "TypePgNum": 0 Arabic, 1 lower-case Roman, 2 upper-case Roman; any other type draws nothing.
inline constexpr std::array<std::u16string_view, 3> kNumberTypeNames = {
    u"Arabic Numerals (1, 2, 3, 4...)", u"Roman Numerals (i, ii, iii, iv...)", u"Roman Numerals (I, II, III, IV...)"};

// "SizePgNum" is an index into these sizes in points. A size typed into the dialog that the list does not
// hold is stored as index kTypedSizeIndex with the size itself under kTypedSizeSetting.
inline constexpr std::array<int32_t, 16> kPageNumberSizes = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
inline constexpr int32_t kTypedSizeIndex = -1;
inline constexpr std::u16string_view kTypedSizeSetting = u"CustomSizePgNum";
// The preview draws its number at this size, whatever size is chosen.
inline constexpr double kPreviewNumberSize = 72;

// The 14 built-in fonts as the dialog's font list names them, in the interface object's order.
inline constexpr std::array<std::u16string_view, 14> kBuiltInFontNames = {
    u"Courier",   u"CourierBold",  u"CourierBoldOblique", u"CourierOblique",  u"Helvetica",
    u"HelveticaBold", u"HelveticaBoldOblique", u"HelveticaOblique", u"TimesRoman", u"TimesBold",
    u"TimesItalic", u"TimesBoldItalic", u"Symbol", u"ZapfDingbats"};

// The font list of the settings dialog, whose index "FontPgNum" stores: the 14 built-in names, then the
// installed font families in the platform's order, less any named as a built-in one. Made once per run,
// on first use, so that the dialog and every batch of the run read the same list.
const std::vector<std::u16string>& PageNumberFontList();

enum class TNumberRow : uint8_t { Top, Middle, Bottom };
enum class TNumberColumn : uint8_t { Left, Centre, Right };

struct TNumberPosition {
    TNumberRow Row = TNumberRow::Bottom;
    TNumberColumn Column = TNumberColumn::Centre;
    bool operator==(const TNumberPosition&) const = default;
};

// The names of the dialog's nine position buttons, stored as "wWPosition": rows top, middle, bottom, each
// with the columns left, centre, right.
inline constexpr std::array<std::u16string_view, 9> kPositionButtonNames = {
    u"SpeedButtonTL", u"SpeedButtonTC", u"SpeedButtonTR", u"SpeedButtonML", u"SpeedButtonMC",
    u"SpeedButtonMR", u"SpeedButtonBL", u"SpeedButtonBC", u"SpeedButtonBR"};
TNumberPosition PositionOfIndex(size_t Index);
size_t IndexOfPosition(TNumberPosition Position);
// The position a button name (in any letter case) stands for; nullopt for any other text.
std::optional<TNumberPosition> PositionFromName(std::u16string_view Name);

// Whole points.
struct TPageMargins {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The visible part of a page in default user space (points), and the page's turn as a viewer shows it:
// 0, 90, 180 or 270 degrees clockwise.
struct TPageFrame {
    double Left = 0, Bottom = 0, Width = 612, Height = 792;
    int32_t Rotate = 0;
};

// Where a number's baseline starts, in default user space, and the angle (counter-clockwise) it is drawn at.
struct TNumberPlacement {
    double X = 0, Y = 0, Angle = 0;
};

// The start of the number's baseline for a text TextWidth wide whose ascent is TextHeight. Measured from
// the top-left corner of the page as it is shown: column left L, centre W/2 + (L - R) - w/2, right
// W - w - R; row top T + h, middle H/2 + T - B, bottom H - B. The centre column and the middle row add the
// whole margin difference, so that equal margins centre the text.
TNumberPlacement PlaceNumber(TNumberPosition Position, double TextWidth, double TextHeight, const TPageFrame& Frame,
                             const TPageMargins& Margins);

// The frame of the interface object's selected page: its CropBox within its MediaBox (the MediaBox when
// there is no usable CropBox), and its /Rotate.
TPageFrame SelectedPageFrame(TDravik& Pdf);

// Upper-case Roman numerals of a decimal number text: empty for empty text, 0 and text that is no whole
// number; empty, with OutOfRange set, for numbers below 0 or above 3999.
std::u16string ShowRoman(std::u16string_view NumberText, bool* OutOfRange = nullptr);

// The text of Number in a number type; empty for an unknown type or a Roman number out of range (which sets
// OutOfRange).
std::u16string PageNumberText(int64_t Number, int32_t NumberType, bool* OutOfRange = nullptr);

inline constexpr std::u16string_view kRomanRangeMessage = u"Numbers must be between 1 and 3999";

// A built-in font 0..13, or (BuiltIn < 0) an installed family added embedded.
struct TPageNumberFont {
    int32_t BuiltIn = 0;
    std::u16string Installed;
};

// Everything one stamping needs.
struct TPageNumberJob {
    int32_t FirstPage = 1;
    int32_t LastPage = 1;
    int32_t FirstNumber = 1;
    int32_t NumberType = 0;
    TPageNumberFont Font;
    double Size = kPageNumberSizes[0];
    uint8_t Red = 0, Green = 0, Blue = 0;
    TPageMargins Margins;
    TNumberPosition Position;
};

struct TStampResult {
    int32_t PagesNumbered = 0;  // pages that got a number drawn
    // Pages whose number had no Roman form; they got none.
    int32_t RomanOutOfRangePages = 0;
};

// Stamps the numbers on the pages FirstPage..LastPage of the interface object's current document (the last
// page no further than the document's last, the first no earlier than its first), numbering from
// FirstNumber. The font is added once; when it cannot be added the numbers are drawn in the interface
// object's current font.
TStampResult StampPageNumbers(TDravik& Pdf, const TPageNumberJob& Job);

// Reads a stored value by name (ReadSetting, or a command line's values).
using TSettingReader = std::function<std::u16string(std::u16string_view Name)>;

// The page-number values as a fresh user's settings dialog shows them ("EndPage" as its "%Last_page%").
struct TSettingDefault {
    std::u16string_view Name, Value;
};
inline constexpr std::array<TSettingDefault, 12> kPageNumberDefaults = {{
    {u"StartPage", u"1"}, {u"EndPage", u"999999"}, {u"Offset", u"1"}, {u"TypePgNum", u"0"}, {u"FontPgNum", u"0"},
    {u"SizePgNum", u"0"}, {u"TopMargin", u"0"}, {u"LeftMargin", u"0"}, {u"RightMargin", u"0"},
    {u"BottomMargin", u"0"}, {u"ColorPgNum", u"clBlack"}, {u"wWPosition", u"SpeedButtonBC"},
}};
// "EndPage" for the last page of every document.
inline constexpr std::u16string_view kLastPageValue = u"999999";

// The batch's job from the stored values "StartPage", "EndPage", "Offset" (1 when empty), "TypePgNum",
// "FontPgNum", "SizePgNum" (with kTypedSizeSetting), "ColorPgNum", the four margins and "wWPosition"
// (bottom centre when it names no button). Raises EConvertError for a value that is not of its kind, and
// for a font or size index that names no entry of its list.
TPageNumberJob StoredPageNumberJob(const TSettingReader& Read);

// Says "Numbers must be between 1 and 3999" to the user; the batch hands it to its windows. Called on the
// batch's thread; it must not wait for the user.
using TPageNumberNotice = std::function<void(std::u16string Text)>;

// Batch mode: stamps the current document of Pdf with the stored settings and says the Roman message once
// for every page that had no Roman form. Raises as StoredPageNumberJob does.
TStampResult PageNumber(TDravik& Pdf, const TSettingReader& Read, const TPageNumberNotice& Notice);

// The batch's page-number step on the engine behind its editor; false for an editor without one.
TPageNumberStep MakePageNumberStep(TPageNumberNotice Notice);

}  // namespace brinvale
