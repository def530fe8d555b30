#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pdf/core/DravikFont.h"
#include "pdf/core/DravikLimits.h"
#include "pdf/core/DravikPainter.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {
namespace {

TEST(TPDFPainter, LoadContentKeepsTheNextOperatorApart) {
    const struct {
        const char* Text;
        const char* Buffer;
    } Cases[] = {
        {"1 0 0 1 0 0 cm", "1 0 0 1 0 0 cm "},
        {"", ""},
        {"BT ET ", "BT ET "},
        {"BT ET\n", "BT ET\n "},
    };
    for (const auto& Case : Cases) {
        TPDFPainter Painter(nullptr);
        Painter.LoadContent(Case.Text);
        std::string Expected = Case.Buffer;
        if (Expected.empty() || Expected.back() != '\n') Expected += '\n';
        EXPECT_EQ(Painter.GetContent(), Expected) << Case.Text;
    }
}

TEST(TPDFPainter, GetContentEndsWithALineFeed) {
    const struct {
        std::string Buffer;
        std::string Content;
    } Cases[] = {
        {"BT\nET\n", "BT\nET\n"},
        {"q Q ", "q Q \n"},
        {std::string("a\0b", 3), std::string("a\0b \n", 5)},
    };
    for (const auto& Case : Cases) {
        TPDFPainter Painter(nullptr);
        Painter.LoadContent(Case.Buffer);
        // LoadContent may add a space; GetContent leaves the buffer alone.
        const std::string First = Painter.GetContent();
        EXPECT_EQ(Painter.GetContent(), First);
        if (Case.Buffer.back() == '\n') {
            EXPECT_EQ(First, Case.Buffer + " \n");
        } else {
            EXPECT_EQ(First, Case.Content);
        }
    }
    TPDFPainter Empty(nullptr);
    EXPECT_EQ(Empty.GetContent(), "\n");
}

TEST(TPDFPainter, ResetEmptiesAndNotifiesLoadDoesNot) {
    TPDFPainter Painter(nullptr);
    int Calls = 0;
    Painter.OnContentChanged = [&](TPDFPainter* Sender) {
        EXPECT_EQ(Sender, &Painter);
        ++Calls;
    };
    Painter.LoadContent("BT ET");
    EXPECT_EQ(Calls, 0);
    Painter.Reset();
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Painter.GetContent(), "\n");
    EXPECT_EQ(Painter.Font(), nullptr);
    EXPECT_EQ(Painter.FontSize(), 0);
    Painter.OnContentChanged = nullptr;
    Painter.Reset();
    EXPECT_EQ(Calls, 1);
}

// A painter with Helvetica (standard font 5) under the resource name F1.
class PainterTest : public ::testing::Test {
protected:
    PainterTest() : Font(&Arena, "F1"), Painter(nullptr) {
        Font.BuildStandardFont("Helvetica", 5);
        Painter.OnContentChanged = [this](TPDFPainter*) { ++Notified; };
    }
    TPDFStructure Arena;
    TPDFFont Font;
    TPDFPainter Painter;
    int Notified = 0;
};

TEST_F(PainterTest, FirstTextWritesEveryPendingLine) {
    Painter.SetFont(&Font, 12);
    Painter.DrawText(u"12", 36, 24.5);
    EXPECT_EQ(Painter.GetContent(),
              "0 Tr\n/F1 12 Tf\n0 0 0 rg\n100 Tz\n0 Ts\n0 Tw 0 Tc\nBT\n1 0 0 1 36 24.5 Tm\n(12)Tj\nET\n");
    EXPECT_EQ(Notified, 1);
    // The next text continues the same text object with its position and string only.
    Painter.DrawText(u"A", 10.123456, 0);
    EXPECT_EQ(Painter.GetContent(),
              "0 Tr\n/F1 12 Tf\n0 0 0 rg\n100 Tz\n0 Ts\n0 Tw 0 Tc\nBT\n1 0 0 1 36 24.5 Tm\n(12)Tj\n"
              "1 0 0 1 10.1235 0 Tm\n(A)Tj\nET\n");
    EXPECT_EQ(Notified, 2);
}

TEST_F(PainterTest, AColourBetweenTextsOpensANewTextObject) {
    Painter.SetFont(&Font, 10);
    Painter.DrawText(u"a", 0, 0);
    Painter.SetFillColor(1.5, -0.2, 0.5);
    Painter.DrawText(u"b", 1, 1);
    const std::string Content = Painter.GetContent();
    EXPECT_TRUE(Content.ends_with("(a)Tj\nET\n1 0 0.5 rg\nBT\n1 0 0 1 1 1 Tm\n(b)Tj\nET\n")) << Content;
    Painter.SetFillColor(std::numeric_limits<double>::quiet_NaN(), 0.25, 1);
    Painter.DrawText(u"c", 2, 2);
    EXPECT_NE(Painter.GetContent().find("\n0 0.25 1 rg\nBT\n"), std::string::npos);
}

TEST_F(PainterTest, SizesNotAboveZeroBecomeOne) {
    const struct {
        double Size;
        const char* Line;
    } Cases[] = {{0, "/F1 1 Tf"}, {-3, "/F1 1 Tf"}, {7.25, "/F1 7.25 Tf"}, {1e-9, "/F1 0 Tf"},
                 {MaxContentNumber, "/F1 2147483647 Tf"}};
    for (const auto& Case : Cases) {
        TPDFPainter P(nullptr);
        EXPECT_TRUE(P.SetFont(&Font, Case.Size));
        EXPECT_TRUE(P.DrawText(u"x", 0, 0));
        EXPECT_NE(P.GetContent().find(std::string("\n") + Case.Line + "\n"), std::string::npos) << Case.Size;
    }
    TPDFPainter P(nullptr);
    EXPECT_FALSE(P.SetFont(nullptr, 12));
    EXPECT_EQ(P.Font(), nullptr);
    EXPECT_FALSE(P.DrawText(u"x", 0, 0));  // no font: nothing at all
    EXPECT_EQ(P.GetContent(), "\n");
}

// Numbers whose text a reader cannot take are not written: a size keeps the one set before, and text at
// such a place, turned or not, writes nothing at all.
TEST_F(PainterTest, NumbersBeyondTheContentBoundAreRefused) {
    const double Inf = INFINITY, NaN = std::nan("");
    Painter.SetFont(&Font, 12);
    for (double Size : {NaN, Inf, -Inf, 1e300, MaxContentNumber * 1.5}) {
        EXPECT_FALSE(Painter.SetFont(&Font, Size)) << Size;
        EXPECT_EQ(Painter.FontSize(), 12) << Size;
    }
    const struct {
        double X, Y, Angle;
    } Places[] = {{Inf, 0, 0}, {0, NaN, 0}, {-1e300, 0, 0}, {0, 3e9, 0}, {0, 0, Inf}, {0, 0, NaN}};
    for (const auto& Place : Places) {
        if (Place.Angle == 0) EXPECT_FALSE(Painter.DrawText(u"x", Place.X, Place.Y)) << Place.X << " " << Place.Y;
        EXPECT_FALSE(Painter.DrawRotatedText(u"x", Place.X, Place.Y, Place.Angle)) << Place.X << " " << Place.Angle;
    }
    EXPECT_EQ(Painter.GetContent(), "\n");
    EXPECT_EQ(Notified, 0);
    EXPECT_TRUE(Painter.DrawText(u"x", -MaxContentNumber, MaxContentNumber));
    EXPECT_NE(Painter.GetContent().find("1 0 0 1 -2147483647 2147483647 Tm\n"), std::string::npos);
}

TEST_F(PainterTest, LiteralStringsEscapeWhatPDFSyntaxNeeds) {
    Painter.SetFont(&Font, 12);
    Painter.DrawText(u"a(b\\c", 0, 0);
    EXPECT_NE(Painter.GetContent().find("(a\\(b\\\\c)Tj"), std::string::npos);
    Painter.DrawText(u"x)\t\u00E9", 0, 0);
    // The tab is not encodable in WinAnsi and becomes the space; é stays one byte above 127.
    EXPECT_NE(Painter.GetContent().find("(x\\) \xE9)Tj"), std::string::npos);
}

TEST_F(PainterTest, RotatedTextTurnsAboutItsStartAndBack) {
    Painter.SetFont(&Font, 12);
    Painter.NumberDigits = 4;
    Painter.DrawRotatedText(u"R", 100, 50, 45);
    EXPECT_EQ(Painter.GetContent(),
              "0.70710678 0.70710678 -0.70710678 0.70710678  100 50 cm\n"
              "0 Tr\n/F1 12 Tf\n0 0 0 rg\n100 Tz\n0 Ts\n0 Tw 0 Tc\nBT\n1 0 0 1 0 0 Tm\n(R)Tj\nET\n"
              "0.70710678 -0.70710678 0.70710678 0.70710678  0 0 cm\n1 0 0 1 -100 -50 cm\n");
    EXPECT_EQ(Painter.NumberDigits, 4);
    EXPECT_EQ(Notified, 2);
    // No minus sign on a zero.
    TPDFPainter P(nullptr);
    P.SetFont(&Font, 12);
    P.DrawRotatedText(u"R", 1, 2, 0);
    EXPECT_TRUE(P.GetContent().starts_with("1 0 0 1  1 2 cm\n"));
}

TEST_F(PainterTest, MeasuresInTheCurrentFontAndSize) {
    EXPECT_EQ(Painter.GetTextWidth(u"AV"), 0);
    EXPECT_EQ(Painter.GetTextHeight(), 0);
    Painter.SetFont(&Font, 12);
    EXPECT_DOUBLE_EQ(Painter.GetTextWidth(u"AV"), 2 * 667 * 12 / 1000.0);
    EXPECT_DOUBLE_EQ(Painter.GetTextWidth(u"A\u0391"), 667 * 12 / 1000.0);
    EXPECT_DOUBLE_EQ(Painter.GetTextHeight(), 718 * 12 / 1000.0);
}

TEST_F(PainterTest, TextAfterLoadedContentOpensItsOwnObject) {
    Painter.LoadContent("BT /X 1 Tf (old)Tj ET\n");
    Painter.SetFont(&Font, 12);
    Painter.DrawText(u"new", 0, 0);
    EXPECT_TRUE(Painter.GetContent().starts_with("BT /X 1 Tf (old)Tj ET\n 0 Tr\n")) << Painter.GetContent();
    EXPECT_NE(Painter.GetContent().find("\nBT\n1 0 0 1 0 0 Tm\n(new)Tj\nET\n"), std::string::npos);
}

}  // namespace
}  // namespace brinvale
