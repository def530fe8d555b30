// Page numbers without windows: where a number goes, its text, the job the stored settings make, and the
// batch's step on the engine.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cmath>

#include "AppTestSupport.h"
#include "RecordingEditor.h"
#include "app/DravikPdfEditor.h"
#include "app/PageNumbering.h"
#include "pdf/core/Dravik0816.h"

namespace brinvale {
namespace {

using ::testing::ElementsAre;

constexpr TNumberPosition kTL{TNumberRow::Top, TNumberColumn::Left};
constexpr TNumberPosition kMC{TNumberRow::Middle, TNumberColumn::Centre};
constexpr TNumberPosition kBC{TNumberRow::Bottom, TNumberColumn::Centre};
constexpr TNumberPosition kBR{TNumberRow::Bottom, TNumberColumn::Right};

std::string Describe(TNumberPosition p, const TPageFrame& f, const TPageMargins& m) {
    return "position " + std::to_string(IndexOfPosition(p)) + " frame " + std::to_string(f.Left) + "," +
           std::to_string(f.Bottom) + " " + std::to_string(f.Width) + "x" + std::to_string(f.Height) + " rotate " +
           std::to_string(f.Rotate) + " margins " + std::to_string(m.Left) + "," + std::to_string(m.Top) + "," +
           std::to_string(m.Right) + "," + std::to_string(m.Bottom);
}

// Hand-worked places: margin differences, ascent, moved and turned boxes.
TEST(PageNumberPlacement, WorkedCases) {
    struct TCase {
        TNumberPosition Position;
        double W, H;
        TPageFrame Frame;
        TPageMargins Margins;
        TNumberPlacement Expected;
    };
    const std::vector<TCase> cases = {
        // Margins 0, bottom right, 20 wide: the baseline starts at (592, 792) from the top left, on the
        // bottom edge.
        {kBR, 20, 10, {0, 0, 612, 792, 0}, {0, 0, 0, 0}, {592, 0, 0}},
        // Left margin 100, right 0, centre: x = 306 + 100 - 10.
        {kBC, 20, 10, {0, 0, 612, 792, 0}, {100, 0, 0, 0}, {396, 0, 0}},
        // Top 10, bottom 30, middle row of a 792-point page: y = 396 + 10 - 30 = 376 from the top.
        {kMC, 20, 10, {0, 0, 612, 792, 0}, {0, 10, 0, 30}, {296, 792 - 376, 0}},
        // Top left with an ascent of 14: the baseline sits the ascent below the top margin.
        {kTL, 20, 14, {0, 0, 612, 792, 0}, {30, 20, 40, 50}, {30, 792 - 34, 0}},
        // A box from (100, 200): everything moves with it.
        {kBR, 20, 10, {100, 200, 612, 792, 0}, {0, 0, 5, 7}, {100 + 587, 200 + 7, 0}},
        // A quarter turn: the page shows 842 x 595; bottom centre is 421 - 10 - 10 across and 595 - 50
        // down, and down the shown page runs along user space x, across it along y; the text runs up.
        {kBC, 20, 10, {0, 0, 595, 842, 90}, {30, 0, 40, 50}, {545, 401, 90}},
        // Upside down: shown from the top right corner of the box.
        {kTL, 20, 14, {0, 0, 612, 792, 180}, {30, 20, 0, 0}, {612 - 30, 34, 180}},
        // Turned back, box from (50, 50): shown top left is the box's top right.
        {kTL, 20, 14, {50, 50, 612, 792, 270}, {30, 20, 0, 0}, {50 + 612 - 34, 50 + 792 - 30, 270}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Describe(c.Position, c.Frame, c.Margins));
        const TNumberPlacement place = PlaceNumber(c.Position, c.W, c.H, c.Frame, c.Margins);
        EXPECT_DOUBLE_EQ(place.X, c.Expected.X);
        EXPECT_DOUBLE_EQ(place.Y, c.Expected.Y);
        EXPECT_DOUBLE_EQ(place.Angle, c.Expected.Angle);
    }
}

// Every position on every turn of boxes away from 0, 0 with unequal margins: seen as the page is shown,
// the place is the one asked for, and the text runs left to right there.
TEST(PageNumberPlacement, EveryPositionTurnBoxAndMargins) {
    const double w = 31.5, h = 13.25;
    const std::vector<TPageFrame> boxes = {{0, 0, 612, 792, 0}, {-40, 120.5, 595, 842, 0}, {300, -20, 200, 100, 0}};
    const std::vector<TPageMargins> margins = {{0, 0, 0, 0}, {72, 10, 18, 36}, {5, 300, 200, 1}};
    for (const int32_t rotate : {0, 90, 180, 270})
        for (TPageFrame frame : boxes)
            for (const TPageMargins& m : margins)
                for (size_t i = 0; i < kPositionButtonNames.size(); ++i) {
                    frame.Rotate = rotate;
                    const TNumberPosition position = PositionOfIndex(i);
                    SCOPED_TRACE(Describe(position, frame, m));
                    const TNumberPlacement place = PlaceNumber(position, w, h, frame, m);
                    const bool sideways = rotate == 90 || rotate == 270;
                    const double shownW = sideways ? frame.Height : frame.Width;
                    const double shownH = sideways ? frame.Width : frame.Height;
                    const double expectedX[] = {double(m.Left), shownW / 2 + (m.Left - m.Right) - w / 2, shownW - w - m.Right};
                    const double expectedY[] = {m.Top + h, shownH / 2 + m.Top - m.Bottom, shownH - m.Bottom};
                    // User space seen from the shown page's top-left corner, y down.
                    const double left = frame.Left, bottom = frame.Bottom;
                    const double right = left + frame.Width, top = bottom + frame.Height;
                    double shownX = 0, shownY = 0;
                    switch (rotate) {
                        case 0: shownX = place.X - left; shownY = top - place.Y; break;
                        case 90: shownX = place.Y - bottom; shownY = place.X - left; break;
                        case 180: shownX = right - place.X; shownY = place.Y - bottom; break;
                        case 270: shownX = top - place.Y; shownY = right - place.X; break;
                    }
                    EXPECT_NEAR(shownX, expectedX[static_cast<int>(position.Column)], 1e-9);
                    EXPECT_NEAR(shownY, expectedY[static_cast<int>(position.Row)], 1e-9);
                    // The text's direction, turned by the page, points right on the shown page.
                    const double a = place.Angle * M_PI / 180;
                    const double dx = std::cos(a), dy = std::sin(a);
                    const double shownDx[] = {dx, dy, -dx, -dy};
                    EXPECT_NEAR(shownDx[rotate / 90], 1, 1e-12);
                }
}

TEST(PageNumberText, RomanNumerals) {
    struct TCase {
        std::u16string Text, Roman;
        bool OutOfRange;
    };
    const std::vector<TCase> cases = {
        {u"1", u"I", false},        {u"4", u"IV", false},          {u"9", u"IX", false},
        {u"14", u"XIV", false},     {u"40", u"XL", false},         {u"90", u"XC", false},
        {u"400", u"CD", false},     {u"1994", u"MCMXCIV", false},  {u"3999", u"MMMCMXCIX", false},
        {u"3888", u"MMMDCCCLXXXVIII", false},
        {u"0", u"", false},         {u"", u"", false},             {u"4000", u"", true},
        {u"-1", u"", true},         {u"99999999999", u"", true},   {u"abc", u"", false},
        {u"12a", u"", false},       {u" 5", u"", false},           {u"+5", u"V", false},
    };
    for (const TCase& c : cases) {
        bool outOfRange = false;
        EXPECT_EQ(ShowRoman(c.Text, &outOfRange), c.Roman) << testing::U8(c.Text);
        EXPECT_EQ(outOfRange, c.OutOfRange) << testing::U8(c.Text);
    }
}

TEST(PageNumberText, NumberTypes) {
    EXPECT_EQ(PageNumberText(14, 0), u"14");
    EXPECT_EQ(PageNumberText(-3, 0), u"-3");
    EXPECT_EQ(PageNumberText(14, 1), u"xiv");
    EXPECT_EQ(PageNumberText(14, 2), u"XIV");
    EXPECT_EQ(PageNumberText(14, 3), u"") << "an unknown type draws nothing";
    EXPECT_EQ(PageNumberText(0, 1), u"") << "0 draws nothing, silently";
    bool outOfRange = false;
    EXPECT_EQ(PageNumberText(4000, 1, &outOfRange), u"");
    EXPECT_TRUE(outOfRange);
}

TEST(PageNumberText, PositionNames) {
    EXPECT_EQ(PositionFromName(u"SpeedButtonTL"), kTL);
    EXPECT_EQ(PositionFromName(u"speedbuttonbr"), kBR) << "letter case does not matter";
    EXPECT_EQ(PositionFromName(u"SpeedButtonXX"), std::nullopt);
    for (size_t i = 0; i < kPositionButtonNames.size(); ++i) EXPECT_EQ(IndexOfPosition(PositionOfIndex(i)), i);
}

class StoredJobTest : public testing::TSettingsRootTest {
protected:
    std::map<std::u16string, std::u16string> values_;
    void SetUp() override {
        for (const auto& value : kPageNumberDefaults) values_[std::u16string(value.Name)] = value.Value;
    }
    TPageNumberJob Job() {
        return StoredPageNumberJob([this](std::u16string_view Name) {
            const auto found = values_.find(std::u16string(Name));
            return found == values_.end() ? std::u16string() : found->second;
        });
    }
    std::string Failure() {
        try {
            Job();
        } catch (const EConvertError& failure) {
            return failure.what();
        }
        return "<none>";
    }
};

TEST_F(StoredJobTest, TheDefaultsOfAFreshDialog) {
    const TPageNumberJob job = Job();
    EXPECT_EQ(job.FirstPage, 1);
    EXPECT_EQ(job.LastPage, 999999);
    EXPECT_EQ(job.FirstNumber, 1);
    EXPECT_EQ(job.NumberType, 0);
    EXPECT_EQ(job.Font.BuiltIn, 0);
    EXPECT_EQ(job.Size, 8);
    EXPECT_EQ(job.Red + job.Green + job.Blue, 0);
    EXPECT_EQ(job.Position, kBC);
}

TEST_F(StoredJobTest, ValuesAsStored) {
    values_[u"SizePgNum"] = u"15";
    values_[u"ColorPgNum"] = u"$00336699";
    values_[u"wWPosition"] = u"speedbuttontl";
    values_[u"Offset"] = u"";
    values_[u"LeftMargin"] = u"7";
    values_[u"BottomMargin"] = u"36";
    const TPageNumberJob job = Job();
    EXPECT_EQ(job.Size, 72);
    EXPECT_EQ(job.Red, 0x99);
    EXPECT_EQ(job.Green, 0x66);
    EXPECT_EQ(job.Blue, 0x33);
    EXPECT_EQ(job.Position, kTL);
    EXPECT_EQ(job.FirstNumber, 1) << "an empty offset starts at 1";
    EXPECT_EQ(job.Margins.Left, 7);
    EXPECT_EQ(job.Margins.Bottom, 36);
    values_[u"wWPosition"] = u"nowhere";
    EXPECT_EQ(Job().Position, kBC);
}

TEST_F(StoredJobTest, ATypedSizeIsUsedAndAnIndexOutsideTheListIsAnError) {
    values_[u"SizePgNum"] = u"-1";
    values_[std::u16string(kTypedSizeSetting)] = u"15";
    EXPECT_EQ(Job().Size, 15);
    values_[std::u16string(kTypedSizeSetting)] = u"0";
    EXPECT_THAT(Failure(), ::testing::HasSubstr("size"));
    values_.erase(std::u16string(kTypedSizeSetting));
    EXPECT_NE(Failure(), "<none>") << "an index -1 without its size";
    values_[u"SizePgNum"] = u"16";
    EXPECT_EQ(Failure(), "Page-number size 16 is not in the size list");
    values_[u"SizePgNum"] = u"-2";
    EXPECT_EQ(Failure(), "Page-number size -2 is not in the size list");
}

TEST_F(StoredJobTest, FontsByTheDialogsList) {
    const auto& fonts = PageNumberFontList();
    ASSERT_GT(fonts.size(), 14u) << "the test fonts are installed families";
    for (size_t i = 0; i < kBuiltInFontNames.size(); ++i) EXPECT_EQ(fonts[i], kBuiltInFontNames[i]);
    EXPECT_NE(std::find(fonts.begin(), fonts.end(), u"DejaVu Sans"), fonts.end());
    values_[u"FontPgNum"] = u"13";
    EXPECT_EQ(Job().Font.BuiltIn, 13);
    values_[u"FontPgNum"] = u"14";
    EXPECT_EQ(Job().Font.BuiltIn, -1);
    EXPECT_EQ(Job().Font.Installed, fonts[14]);
    values_[u"FontPgNum"] = Utf8ToUtf16(std::to_string(fonts.size()));
    EXPECT_THAT(Failure(), ::testing::HasSubstr("is not in the font list"));
}

TEST_F(StoredJobTest, ValuesThatAreNoNumbersEndTheStep) {
    for (const char16_t* name : {u"StartPage", u"EndPage", u"TypePgNum", u"FontPgNum", u"SizePgNum", u"TopMargin",
                                 u"ColorPgNum"}) {
        SetUp();
        values_[name] = u"abc";
        EXPECT_NE(Failure(), "<none>") << testing::U8(name);
        values_.erase(name);
        EXPECT_NE(Failure(), "<none>") << testing::U8(name) << " missing";
    }
}

// The batch's step: it needs the engine behind the editor, and says the Roman message once for every page
// that gets no number.
class PageNumberStepTest : public testing::TSettingsRootTest {
protected:
    void SetUp() override {
        for (const auto& value : kPageNumberDefaults) testing::WriteRawSetting(value.Name, value.Value);
    }
};

TEST_F(PageNumberStepTest, ThroughTheEngineBehindTheEditor) {
    std::vector<std::u16string> notices;
    const TPageNumberStep step = MakePageNumberStep([&](std::u16string Text) { notices.push_back(std::move(Text)); });
    testing::TRecordingEditor recording(std::make_shared<testing::TEditorJournal>());
    EXPECT_FALSE(step(recording, 1, 1, 1)) << "no engine, no numbers";

    auto editor = MakeDravikPdfEditor();
    TDravik& pdf = *editor->Engine();
    ASSERT_EQ(pdf.GetPageCount(), 1);
    testing::WriteRawSetting(u"TypePgNum", u"2");
    testing::WriteRawSetting(u"Offset", u"3999");
    EXPECT_TRUE(step(*editor, 1, 999999, 3999));
    EXPECT_TRUE(notices.empty()) << "the one page has a Roman number";
    testing::WriteRawSetting(u"Offset", u"4000");
    EXPECT_TRUE(step(*editor, 1, 999999, 4000));
    EXPECT_THAT(notices, ElementsAre(u"Numbers must be between 1 and 3999"));
    testing::WriteRawSetting(u"SizePgNum", u"99");
    EXPECT_THROW(step(*editor, 1, 999999, 1), EConvertError) << "the post-processing's guard catches it";

    // Five pages from 3998: two get numbers, three get none and a message each.
    notices.clear();
    testing::WriteRawSetting(u"SizePgNum", u"0");
    testing::WriteRawSetting(u"Offset", u"3998");
    ASSERT_EQ(pdf.LoadFromFile(Utf8ToUtf16(std::string(BRINVALE_FIXTURES) + "/pagenumbers/five-pages.pdf"), u""), 1);
    ASSERT_EQ(pdf.GetPageCount(), 5);
    EXPECT_TRUE(step(*editor, 1, 999999, 3998));
    EXPECT_EQ(notices.size(), 3u);
}

}  // namespace
}  // namespace brinvale
