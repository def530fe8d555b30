// The interface object's font and text commands, read back from the document they change.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "FontFacts.h"
#include "TestSupport.h"
#include "pdf/core/Dravik0816.h"
#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikFont.h"
#include "pdf/core/DravikLimits.h"
#include "pdf/core/DravikPageTree.h"
#include "pdf/core/DravikPainter.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {
namespace {

std::string Fixture(const std::string& Relative) { return std::string(BRINVALE_FIXTURES) + "/" + Relative; }
std::u16string Wide(const std::string& Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

TPDFPageTree& Tree(TDravik& Dravik) { return *Dravik.CurrentDocument()->PageTree(); }
std::string Content(TDravik& Dravik) { return Tree(Dravik).Painter()->GetContent(); }

// The selected page's /Font resources as text.
std::string FontResources(TDravik& Dravik) {
    TPDFDictionary* Resources = Tree(Dravik).GetResources();
    TPDFObject* Fonts = Resources ? Resources->GetValue("Font", true) : nullptr;
    return Fonts ? Fonts->SaveToString() : "";
}

TEST(Dravik0816Text, BuiltInFontsBecomeCurrentWithTheirIDs) {
    TDravik0816 Dravik;
    EXPECT_EQ(Dravik.AddBuiltInFont(-1), 0);
    EXPECT_EQ(Dravik.AddBuiltInFont(14), 0);
    EXPECT_EQ(Dravik.CurrentDocument()->GetFontCount(), 0);
    EXPECT_EQ(Dravik.GetCurrentFontID(), 0);
    const int32_t Courier = Dravik.AddBuiltInFont(0);
    const int32_t Zapf = Dravik.AddBuiltInFont(13);
    EXPECT_EQ(Courier, 0x58000001);
    EXPECT_EQ(Zapf, 0x58000002);
    EXPECT_EQ(Dravik.GetCurrentFontID(), Zapf);
    EXPECT_EQ(Dravik.CurrentFont()->Name(), "ZapfDingbats");
    EXPECT_EQ(Dravik.GetTextSize(), 12);
    EXPECT_EQ(Dravik.SetCurrentFont(Courier), 1);
    EXPECT_EQ(Dravik.CurrentFont()->Name(), "Courier");
    // Both fonts stand in the page's resources under their own names.
    const std::string Fonts = FontResources(Dravik);
    for (int32_t I = 0; I < 2; ++I)
        EXPECT_NE(Fonts.find("/" + Dravik.CurrentDocument()->GetFont(I)->ResourceName() + " "), std::string::npos) << Fonts;
    EXPECT_EQ(Dravik.SetCurrentFont(0x58000000), 0);  // a document, not a font
    EXPECT_EQ(Dravik.SetCurrentFont(0x58000009), 0);
    // A font of another document cannot be made current.
    Dravik.AddBlankDocument();
    EXPECT_EQ(Dravik.CurrentFont(), nullptr);
    EXPECT_EQ(Dravik.SetCurrentFont(Courier), 0);
}

TEST(Dravik0816Text, TextCommandsBringHelveticaWhenThereIsNoFont) {
    TDravik0816 Sizes;
    EXPECT_EQ(Sizes.SetTextSize(20), 1);
    EXPECT_EQ(Sizes.CurrentFont()->Name(), "Helvetica");
    EXPECT_EQ(Sizes.GetTextSize(), 20);

    TDravik0816 Drawn;
    EXPECT_EQ(Drawn.DrawTextAt(72, 700, u"x"), 1);
    EXPECT_EQ(Drawn.CurrentDocument()->GetFontCount(), 1);
    EXPECT_NE(Content(Drawn).find("(x)Tj"), std::string::npos);

    TDravik0816 Measured;
    EXPECT_DOUBLE_EQ(Measured.GetTextWidth(u"AV"), 2 * 667 * 12 / 1000.0);
    EXPECT_DOUBLE_EQ(Measured.GetTextHeight(), 718 * 12 / 1000.0);
    EXPECT_EQ(Measured.CurrentDocument()->GetFontCount(), 1);

    // Reading the size and setting the colour bring it too: the size read is the one text will have.
    TDravik0816 Asked;
    EXPECT_EQ(Asked.GetTextSize(), 12);
    EXPECT_EQ(Asked.CurrentFont()->Name(), "Helvetica");
    TDravik0816 Coloured;
    EXPECT_EQ(Coloured.SetTextColor(1, 0, 0), 1);
    EXPECT_EQ(Coloured.CurrentDocument()->GetFontCount(), 1);
    EXPECT_EQ(Coloured.GetTextSize(), 12);
}

TEST(Dravik0816Text, EmptyTextAndAnglesOutOfRange) {
    TDravik0816 Dravik;
    const std::string Before = Content(Dravik);
    EXPECT_EQ(Dravik.DrawTextAt(10, 10, u""), 1);
    EXPECT_EQ(Content(Dravik), Before);
    EXPECT_EQ(Dravik.DrawTextAtAngle(10, 10, 45, u""), 0);
    for (double Angle : {360.5, -1.0, std::nan("")}) EXPECT_EQ(Dravik.DrawTextAtAngle(10, 10, Angle, u"x"), 0) << Angle;
    EXPECT_EQ(Content(Dravik), Before);
    EXPECT_EQ(Dravik.DrawTextAtAngle(10, 10, 360, u"x"), 1);
    EXPECT_NE(Content(Dravik).find("1 0 0 1  10 10 cm\n"), std::string::npos) << Content(Dravik);
    EXPECT_NE(Content(Dravik).find("(x)Tj"), std::string::npos);
}

// A number that is not finite, or whose text would be longer than readers take (1e300 has 301 digits, and
// qpdf refuses integers past 2^63), is refused with 201 and changes nothing; the largest allowed one is
// written whole and read back by qpdf.
TEST(Dravik0816Text, NumbersThePageCannotHoldAreRefused) {
    const double Inf = INFINITY, NaN = std::nan("");
    const struct {
        const char* Label;
        std::function<int32_t(TDravik&)> Command;
    } Cases[] = {
        {"size 1e300", [](TDravik& D) { return D.SetTextSize(1e300); }},
        {"size NaN", [&](TDravik& D) { return D.SetTextSize(NaN); }},
        {"size -inf", [&](TDravik& D) { return D.SetTextSize(-Inf); }},
        {"size past the bound", [](TDravik& D) { return D.SetTextSize(MaxContentNumber * 2); }},
        {"x inf", [&](TDravik& D) { return D.DrawTextAt(Inf, 10, u"x"); }},
        {"y NaN", [&](TDravik& D) { return D.DrawTextAt(10, NaN, u"x"); }},
        {"x 3e9", [](TDravik& D) { return D.DrawTextAt(3e9, 10, u"x"); }},
        {"y 3e7 inches", [](TDravik& D) {
             D.SetLengthUnits(2);
             return D.DrawTextAt(0, 3e7, u"x");
         }},
        {"turned x -inf", [&](TDravik& D) { return D.DrawTextAtAngle(-Inf, 10, 45, u"x"); }},
        {"link width inf", [&](TDravik& D) { return D.AddWebLink(10, 10, Inf, 10, u"https://example.org/", 0); }},
        {"link height NaN", [&](TDravik& D) { return D.AddWebLink(10, 10, 10, NaN, u"https://example.org/", 0); }},
        {"link right edge past the bound",
         [](TDravik& D) { return D.AddWebLink(2e9, 10, 2e9, 10, u"https://example.org/", 0); }},
    };
    for (const auto& Case : Cases) {
        TDravik0816 Dravik;
        ASSERT_EQ(Dravik.SetTextSize(10), 1);
        const std::string Before = Content(Dravik);
        EXPECT_EQ(Case.Command(Dravik), 0) << Case.Label;
        EXPECT_EQ(Dravik.LastError(), DravikErrorNumber) << Case.Label;
        EXPECT_EQ(Content(Dravik), Before) << Case.Label;
        EXPECT_EQ(Dravik.GetTextSize(), 10) << Case.Label;
        EXPECT_EQ(Tree(Dravik).Page()->GetValue("Annots", true), nullptr) << Case.Label;
        EXPECT_FALSE(DravikErrorText(Dravik.LastError()).empty());
    }

    TDravik0816 Dravik;
    ASSERT_EQ(Dravik.SetTextSize(MaxContentNumber), 1);
    ASSERT_EQ(Dravik.DrawTextAt(-MaxContentNumber, MaxContentNumber, u"x"), 1);
    EXPECT_EQ(Dravik.LastError(), 0);
    EXPECT_NE(Content(Dravik).find(" 2147483647 Tf\n"), std::string::npos) << Content(Dravik);
    EXPECT_NE(Content(Dravik).find("1 0 0 1 -2147483647 2147483647 Tm\n"), std::string::npos) << Content(Dravik);
    if (!testsupport::HaveTool("qpdf --version")) GTEST_SKIP() << "qpdf is not installed";
    const testsupport::TTempDir Dir;
    ASSERT_EQ(Dravik.SaveToFile(Dir.WideName("largest.pdf")), 1);
    const auto Check = testsupport::RunCommand("qpdf --check " + testsupport::ShellQuote(Dir.File("largest.pdf")) + " 2>&1");
    EXPECT_EQ(Check.ExitCode, 0) << Check.Output;
}

TEST(Dravik0816Text, UnencodableCharactersAreDroppedBeforeDrawingAndMeasuring) {
    TDravik0816 Dravik;
    Dravik.AddBuiltInFont(4);
    Dravik.DrawTextAt(0, 0, u"A\u0391B\u00A0C");
    EXPECT_NE(Content(Dravik).find("(ABC)Tj"), std::string::npos);
    EXPECT_DOUBLE_EQ(Dravik.GetTextWidth(u"A\u0391"), Dravik.GetTextWidth(u"A"));
}

TEST(Dravik0816Text, WidthsAndHeightsInTheDocumentsUnits) {
    TDravik0816 Dravik;
    Dravik.AddBuiltInFont(4);
    const double Points = Dravik.GetTextWidth(u"Hello");
    Dravik.SetLengthUnits(1);
    EXPECT_DOUBLE_EQ(Dravik.GetTextWidth(u"Hello"), Points * 0.3527777777777778);
    EXPECT_DOUBLE_EQ(Dravik.GetTextHeight(), 718 * 12 / 1000.0 * 0.3527777777777778);
    EXPECT_EQ(Dravik.GetTextSize(), 12);  // not converted
    Dravik.SetTextColor(1, 0, 0);
    Dravik.DrawTextAt(25.4, 25.4, u"x");  // one inch in from the corner
    EXPECT_NE(Content(Dravik).find("1 0 0 rg"), std::string::npos);
    EXPECT_NE(Content(Dravik).find("1 0 0 1 72 72 Tm"), std::string::npos);
}

TEST(Dravik0816Text, TheCurrentFontFollowsPageChanges) {
    TDravik0816 Dravik;
    ASSERT_EQ(Dravik.LoadFromFile(Wide(Fixture("probe/info-latin.pdf")), u""), 1);
    Dravik.AddBuiltInFont(8);
    Dravik.SetTextSize(30);
    Dravik.SetTextColor(0, 0, 1);
    ASSERT_EQ(Dravik.SetCurrentPage(2), 1);
    const std::string Name = Dravik.CurrentFont()->ResourceName();
    EXPECT_NE(FontResources(Dravik).find("/" + Name + " "), std::string::npos);
    // A new page starts from size 12 and black.
    EXPECT_EQ(Dravik.GetTextSize(), 12);
    Dravik.DrawTextAt(1, 2, u"two");
    EXPECT_NE(Content(Dravik).find("/" + Name + " 12 Tf\n0 0 0 rg\n"), std::string::npos) << Content(Dravik);
}

TEST(Dravik0816Text, MakingADocumentCurrentAgainBringsItsFirstFont) {
    TDravik0816 Dravik;
    const int32_t First = Dravik.ObjectToID(Dravik.CurrentDocument());
    Dravik.AddBuiltInFont(9);
    Dravik.AddBuiltInFont(0);
    Dravik.AddBlankDocument();
    EXPECT_EQ(Dravik.CurrentFont(), nullptr);
    ASSERT_EQ(Dravik.SetCurrentDocument(First), 1);
    EXPECT_EQ(Dravik.CurrentFont()->Name(), "Times-Bold");
    // The page still holds Courier; text now goes out in the current font, which the page then lists.
    Dravik.DrawTextAt(0, 0, u"t");
    EXPECT_NE(Content(Dravik).rfind("/" + Dravik.CurrentFont()->ResourceName() + " 12 Tf"), std::string::npos);
}

// A page selected by the document itself (the opening view) lost its font: the next text sets it again
// rather than writing text that names no font of the page.
TEST(Dravik0816Text, TextAfterTheDocumentReselectedThePageStillHasItsFont) {
    TDravik0816 Dravik;
    Dravik.AddBuiltInFont(4);
    Dravik.SetTextSize(18);
    ASSERT_EQ(Dravik.SetOpeningView(1, 100), 1);
    EXPECT_EQ(Tree(Dravik).Painter()->Font(), nullptr);
    Dravik.DrawTextAt(5, 5, u"v");
    const std::string Name = Dravik.CurrentFont()->ResourceName();
    EXPECT_NE(Content(Dravik).find("/" + Name + " 12 Tf"), std::string::npos) << Content(Dravik);
    EXPECT_NE(FontResources(Dravik).find("/" + Name + " "), std::string::npos);
}

TEST(Dravik0816Text, CoordinatesCountFromThePageBoxCorner) {
    TDravik0816 Dravik;
    ASSERT_EQ(Dravik.LoadFromFile(Wide(Fixture("fonts/offset-box.pdf")), u""), 1);  // MediaBox 100 200 712 992
    Dravik.DrawTextAt(10, 20, u"a");
    EXPECT_NE(Content(Dravik).find("1 0 0 1 110 220 Tm"), std::string::npos);
    const struct {
        int32_t Origin;
        const char* Tm;
    } Cases[] = {{1, "1 0 0 1 110 972 Tm"}, {2, "1 0 0 1 702 972 Tm"}, {3, "1 0 0 1 702 220 Tm"}};
    for (const auto& Case : Cases) {
        Dravik.SetCoordinateOrigin(Case.Origin);
        Dravik.DrawTextAt(10, 20, u"a");
        EXPECT_NE(Content(Dravik).find(Case.Tm), std::string::npos) << Case.Origin;
    }
    Dravik.SetCoordinateOrigin(1);
    Dravik.AddWebLink(10, 20, 100, 30, u"https://example.org/", 0);
    TPDFArray* Annots = PDFCast<TPDFArray>(Tree(Dravik).Page()->GetValue("Annots", true));
    ASSERT_NE(Annots, nullptr);
    auto* Link = PDFCast<TPDFDictionary>(PDFCast<TPDFIndRef>(Annots->GetItem(Annots->Count() - 1))->Resolve());
    EXPECT_EQ(Link->GetValue("Rect")->SaveToString(), "[ 110 972 210 942 ]");
}

TEST(Dravik0816Text, InstalledFonts) {
    ASSERT_TRUE(testsupport::InstallFixtureFonts());
    TDravik0816 Dravik;
    const int32_t Id = Dravik.AddInstalledFont(u"Liberation Sans [Bold] {1250}", 1);
    ASSERT_NE(Id, 0);
    EXPECT_EQ(Dravik.GetCurrentFontID(), Id);
    EXPECT_EQ(Dravik.CurrentFont()->Kind(), TPDFFont::KindTrueTypeEmbedded);
    Dravik.DrawTextAt(0, 0, u"\u0141\u00F3d\u017A");
    EXPECT_NE(Content(Dravik).find("(\xA3\xF3" "d\x9F)Tj"), std::string::npos);
    // A font that forbids embedding is refused when embedding is asked, and nothing is added.
    EXPECT_EQ(Dravik.AddInstalledFont(u"Brinvale Test Restricted", 1), 0);
    EXPECT_EQ(Dravik.CurrentDocument()->GetFontCount(), 1);
    EXPECT_EQ(Dravik.GetCurrentFontID(), Id);
    EXPECT_NE(Dravik.AddInstalledFont(u"Brinvale Test Restricted", 2), 0);
    EXPECT_NE(Dravik.AddInstalledFont(u"Brinvale Test Restricted", 0), 0);
    EXPECT_EQ(Dravik.CurrentFont()->Kind(), TPDFFont::KindTrueType);
}

// Text on a page whose content leaves a changed matrix and colour behind: that content goes between "q"
// and "Q" once text is drawn, and selecting a page without drawing changes nothing.
TEST(Dravik0816Text, ExistingContentIsIsolatedFromTheText) {
    TDravik0816 Dravik;
    ASSERT_EQ(Dravik.LoadFromFile(Wide(Fixture("fonts/dirty-state.pdf")), u""), 1);
    auto* Contents = PDFCast<TPDFArray>(Tree(Dravik).Page()->GetValue("Contents", true));
    ASSERT_NE(Contents, nullptr);
    EXPECT_EQ(Contents->Count(), 2);
    Dravik.DrawTextAt(72, 700, u"x");
    Dravik.DrawTextAt(72, 600, u"y");
    ASSERT_EQ(Contents->Count(), 4);
    const auto Data = [&](int32_t I) { return PDFCast<TPDFStream>(PDFCast<TPDFIndRef>(Contents->GetItem(I))->Resolve())->Data(); };
    EXPECT_EQ(Data(0), "q\n");
    EXPECT_NE(Data(1).size(), 0u);
    EXPECT_EQ(Data(2), "Q\n");
    EXPECT_NE(Data(3).find("(y)Tj"), std::string::npos);
    // Selecting the page again and drawing more keeps the one pair.
    Dravik.SetCurrentPage(1);
    Dravik.DrawTextAt(72, 500, u"z");
    EXPECT_EQ(Contents->Count(), 4);
    EXPECT_NE(Data(3).find("(z)Tj"), std::string::npos);
}

}  // namespace
}  // namespace brinvale
