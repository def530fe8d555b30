// The content-stream interpreter: its tokens, operands, path and state operators, forms, optional content
// and inline images, seen through the canvas script (every drawing call as a statement) and its state.
#include <gtest/gtest.h>

#include <vector>

#include "RenderTestSupport.h"
#include "pdf/render/DravikFontRasterizer.h"
#include "pdf/render/DravikRendererInternal.h"

namespace brinvale {
namespace {

using rendertest::PixelText;
using rendertest::RenderBitmap;
using rendertest::RenderScript;
using rendertest::ScriptBody;
using rendertest::TTestDocument;

std::vector<std::string> Tokens(const std::string& text) {
    TTestDocument doc;
    TPDFRenderer renderer(nullptr);
    TPDFPicasso canvas;
    TPDFContentRun run(renderer, canvas, doc.Structure.NewDictionary(), text, nullptr);
    run.Text = text;
    run.Length = static_cast<int32_t>(text.size());
    std::vector<std::string> tokens;
    for (std::string_view t = run.NextToken(); !t.empty(); t = run.NextToken()) tokens.emplace_back(t);
    return tokens;
}

TEST(DravikInterpreter, TokensAreReadAsReadersReadThem) {
    using V = std::vector<std::string>;
    const struct {
        const char* text;
        V tokens;
    } cases[] = {
        {"0 0 m 100 0 l S", {"0", "0", "m", "100", "0", "l", "S"}},
        {"(a(b)c) Tj", {"(a(b)c)", "Tj"}},
        {"(a\\)b) Tj", {"(a\\)b)", "Tj"}},
        {"<414243>Tj", {"<414243>", "Tj"}},
        // An inline dictionary splits at its first closing bracket.
        {"/Span << /MCID 0 >> BDC", {"/Span", "<< /MCID 0 >", ">", "BDC"}},
        {"[(A) -500 (B)] TJ", {"[", "(A)", "-500", "(B)", "]", "TJ"}},
        {"/F1 12 Tf/F2 9 Tf", {"/F1", "12", "Tf", "/F2", "9", "Tf"}},
        // A final one-byte operator right after a string; a stream ending in S without a blank.
        {"(x)'", {"(x)", "'"}},
        {"10 10 m 20 20 l S", {"10", "10", "m", "20", "20", "l", "S"}},
        // A comment runs to the end of its line and ends the token before it.
        {"% c\n{ }", {"{", "}"}},
        // Every delimiter ends a token, and one that opens nothing is a token of its own: the tight
        // dictionary still leaves BDC an operator.
        {"/P <</MCID 0>>BDC", {"/P", "<</MCID 0>", ">", "BDC"}},
        {"a)b}c{d", {"a", ")", "b", "}", "c", "{", "d"}},
        // A number ends where its digits do, as readers read it.
        {"0 0 100 100re f", {"0", "0", "100", "100", "re", "f"}},
        {"-.5 +3 --4 1.5.2", {"-.5", "+3", "-", "-4", "1.5.2"}},
        {"10 10 80 80 re% 1 0 0 rg\rf", {"10", "10", "80", "80", "re", "f"}},
        {"q %", {"q"}},
        {"(100%) Tj", {"(100%)", "Tj"}},
        {"[(A)% comment ]\n(B)] TJ", {"[", "(A)", "(B)", "]", "TJ"}},
        // A delimiter that is the last byte is stepped over.
        {"q[", {"q"}},
        // Unterminated strings take the rest of the text.
        {"(abc", {"(abc"}},
        {"<41", {"<41"}},
        {"  \t\r\n ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

std::string Body(const std::string& content, const std::string& page = "<< /MediaBox [0 0 100 100] >>") {
    TTestDocument doc;
    return ScriptBody(RenderScript(doc.AddPage(page, content)));
}

TEST(DravikInterpreter, PathOperatorsDrawInDevicePixels) {
    const struct {
        const char* content;
        const char* script;
    } cases[] = {
        {"0 0 m 100 0 l S", "ctx.beginPath();ctx.moveTo(0,100);ctx.lineTo(100,100);ctx.strokeStyle = \"#000000\";ctx.stroke();"},
        {"10 10 20 30 re f",
         "ctx.beginPath();ctx.moveTo(10,90);ctx.lineTo(30,90);ctx.lineTo(30,60);ctx.lineTo(10,60);ctx.closePath();"
         "ctx.fillStyle = \"#000000\";ctx.fill();"},
        {"0 0 m 10 10 20 20 30 0 c h f*",
         "ctx.beginPath();ctx.moveTo(0,100);ctx.bezierCurveTo(10,90,20,80,30,100);ctx.closePath();"
         "ctx.fillStyle = \"#000000\";ctx.fill(\"evenodd\");"},
        {"0 0 m 20 20 30 0 v n", "ctx.beginPath();ctx.moveTo(0,100);ctx.bezierCurveTo(0,100,20,80,30,100);"},
        {"0 0 m 10 10 30 0 y b", "ctx.beginPath();ctx.moveTo(0,100);ctx.bezierCurveTo(10,90,30,100,30,100);ctx.closePath();"
                                 "ctx.fillStyle = \"#000000\";ctx.fill();ctx.strokeStyle = \"#000000\";ctx.stroke();"},
        // A zero-length line with round caps is moved by a hundredth of the width to show its dot.
        {"1 J 2 w 10 10 m 10 10 l S", "ctx.beginPath();ctx.moveTo(10,90);ctx.lineTo(9.98,89.98);ctx.strokeStyle = \"#000000\";"
                                      "ctx.lineWidth = 2;ctx.lineCap = \"round\";ctx.stroke();"},
        {"10 10 m 10 10 l S", "ctx.beginPath();ctx.moveTo(10,90);ctx.lineTo(10,90);ctx.strokeStyle = \"#000000\";ctx.stroke();"},
        // Unknown operators and stray operands change nothing.
        {"1 0 0 RG 0 0 m 10 10 l S ET BX EX xyz", "ctx.beginPath();ctx.moveTo(0,100);ctx.lineTo(10,90);ctx.strokeStyle = \"#FF0000\";ctx.stroke();"},
        // Missing operands read as 0.
        {"m 5 l S", "ctx.beginPath();ctx.moveTo(0,100);ctx.lineTo(0,95);ctx.strokeStyle = \"#000000\";ctx.stroke();"},
    };
    for (const auto& c : cases) EXPECT_EQ(Body(c.content), c.script) << c.content;
}

TEST(DravikInterpreter, MatrixAndStateOperatorsSaveAndRestore) {
    const struct {
        const char* content;
        const char* script;
    } cases[] = {
        {"q 1 0 0 1 50 50 cm Q 0 0 m 1 1 l S", "ctx.save();ctx.restore();ctx.beginPath();ctx.moveTo(0,100);ctx.lineTo(1,99);ctx.strokeStyle = \"#000000\";ctx.stroke();"},
        {"Q Q 2 0 0 2 0 0 cm 1 1 m 2 2 l S",
         "ctx.beginPath();ctx.moveTo(2,98);ctx.lineTo(4,96);ctx.strokeStyle = \"#000000\";ctx.lineWidth = 2;ctx.stroke();"},
        {"q 1 0 0 RG Q 0 0 m 1 1 l S", "ctx.save();ctx.restore();ctx.beginPath();ctx.moveTo(0,100);ctx.lineTo(1,99);ctx.strokeStyle = \"#000000\";ctx.stroke();"},
        {"1 0 0 1 10 0 cm 1 0 0 1 0 10 cm 0 0 m 1 0 l S", "ctx.beginPath();ctx.moveTo(10,90);ctx.lineTo(11,90);ctx.strokeStyle = \"#000000\";ctx.stroke();"},
    };
    for (const auto& c : cases) EXPECT_EQ(Body(c.content), c.script) << c.content;
}

// The state the interpreter ends with, for operators whose effect the script does not show.
TPDFGraphicsState StateAfter(const std::string& content, double dpi = 72) {
    TTestDocument doc;
    TPDFRenderer renderer(nullptr);
    renderer.Resolution = dpi;
    TPDFPicasso canvas;
    TPDFContentRun run(renderer, canvas, doc.AddPage("<< >>", content), "", nullptr);
    run.Run();
    return run.State;
}

TEST(DravikInterpreter, DashAndLineOperatorsStoreWhatTheyAreGiven) {
    using V = std::vector<double>;
    const struct {
        const char* content;
        V dashes;
        double phase;
    } cases[] = {
        {"[] 0 d", {}, 0},
        {"[3] 0 d", {3, 3}, 0},
        {"[4 2 1] 2 d", {4, 2, 1, 4, 2, 1}, 2},
        {"[6 2] 3 d", {6, 2}, 3},
        {"[-3 2] 0 d", {-3, 2}, 0},
    };
    for (const auto& c : cases) {
        const TPDFGraphicsState s = StateAfter(c.content);
        EXPECT_EQ(s.DashArray, c.dashes) << c.content;
        EXPECT_EQ(s.DashPhase, c.phase) << c.content;
    }
    EXPECT_DOUBLE_EQ(StateAfter("0 w", 144).LineWidth, 0);  // the thinnest line, one pixel when stroked
    EXPECT_DOUBLE_EQ(StateAfter("3.5 w").LineWidth, 3.5);
    EXPECT_EQ(StateAfter("1.6 J 2.5 j 4 M").LineCap, 2);
    EXPECT_EQ(StateAfter("1.6 J 2.5 j 4 M").LineJoin, 2);  // halves to the even neighbour
    EXPECT_EQ(StateAfter("3.5 j").LineJoin, 4);
    EXPECT_EQ(StateAfter("1.6 J 2.5 j 4 M").MiterLimit, 4);
}

// Forms draw through their matrix, are clipped to their BBox and leave the state as it was.
TEST(DravikInterpreter, FormsApplyTheirMatrixAndBBox) {
    TTestDocument doc;
    doc.AddStream(5, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 10 10]",
                  "0 0 1 rg -5 -5 30 30 re f");
    TPDFDictionary* page = doc.AddPage("<< /MediaBox [0 0 60 60] /Resources << /XObject << /F 5 0 R /G 5 0 R >> >> >>",
                                       "/F Do 1 0 0 rg 40 40 10 10 re f /Missing Do /G Do");
    auto r = RenderBitmap(page);
    EXPECT_EQ(r->ErrorText(), "");
    EXPECT_EQ(PixelText(r->Bitmap(), 15, 45), "0000FF");  // inside the BBox (10..30)
    EXPECT_EQ(PixelText(r->Bitmap(), 5, 55), "FFFFFF");   // the form's rectangle beyond its BBox
    EXPECT_EQ(PixelText(r->Bitmap(), 35, 25), "FFFFFF");
    EXPECT_EQ(PixelText(r->Bitmap(), 45, 15), "FF0000");  // the page's own state after the form
}

// Hidden optional content paints nothing until its EMC, whatever is nested in it; hidden groups hide XObjects
// too; membership dictionaries go by their visibility expression, else their groups and policy.
TEST(DravikInterpreter, OptionalContentHidesWhatItsGroupsHide) {
    const struct {
        const char* content;
        const char* at10;  // the colour at (10, 10) in user space
    } cases[] = {
        {"/OC /Off BDC 1 0 0 rg 0 0 20 20 re f EMC", "FFFFFF"},
        {"/OC /On BDC 1 0 0 rg 0 0 20 20 re f EMC", "FF0000"},
        {"/OC /Off BDC EMC 1 0 0 rg 0 0 20 20 re f", "FF0000"},
        {"/OC /Off BDC /Span << /MCID 0 >> BDC EMC 1 0 0 rg 0 0 20 20 re f EMC", "FFFFFF"},
        {"/Span << /MCID 0 >> BDC 1 0 0 rg 0 0 20 20 re f EMC", "FF0000"},
        {"/Hidden Do", "FFFFFF"},
        {"/OC /AllOn BDC 1 0 0 rg 0 0 20 20 re f EMC", "FFFFFF"},
        {"/OC /AnyOn BDC 1 0 0 rg 0 0 20 20 re f EMC", "FF0000"},
        {"/OC /AllOff BDC 1 0 0 rg 0 0 20 20 re f EMC", "FFFFFF"},
        {"/OC /AnyOff BDC 1 0 0 rg 0 0 20 20 re f EMC", "FF0000"},
        // An unbalanced EMC makes content visible.
        {"/OC /Off BDC EMC EMC 1 0 0 rg 0 0 20 20 re f", "FF0000"},
        // A visible group inside a hidden one stays hidden; the outer level comes back at its EMC.
        {"/OC /Off BDC /OC /On BDC 1 0 0 rg 0 0 20 20 re f EMC EMC", "FFFFFF"},
        {"/OC /Off BDC /OC /On BDC EMC EMC 1 0 0 rg 0 0 20 20 re f", "FF0000"},
        // Visibility expressions decide before groups and policy; a dictionary with neither shows.
        {"/OC /NotOff BDC 1 0 0 rg 0 0 20 20 re f EMC", "FF0000"},
        {"/OC /OnAndOff BDC 1 0 0 rg 0 0 20 20 re f EMC", "FFFFFF"},
        {"/OC /OnOrNested BDC 1 0 0 rg 0 0 20 20 re f EMC", "FF0000"},
        {"/OC /Empty BDC 1 0 0 rg 0 0 20 20 re f EMC", "FF0000"},
    };
    for (const auto& c : cases) {
        TTestDocument doc;
        doc.Add(5, "<< /Type /OCG /Name (on) >>");
        doc.Add(6, "<< /Type /OCG /Name (off) >>");
        doc.Add(7, "<< /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AllOn >>");
        doc.Add(8, "<< /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AnyOn >>");
        doc.Add(9, "<< /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AllOff >>");
        doc.Add(10, "<< /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AnyOff >>");
        doc.Add(11, "<< /Type /OCMD /OCGs [5 0 R] /VE [/Not 6 0 R] >>");
        doc.Add(12, "<< /Type /OCMD /VE [/And 5 0 R 6 0 R] >>");
        doc.Add(13, "<< /Type /OCMD /VE [/Or 6 0 R [/And 5 0 R [/Not 6 0 R]]] >>");
        doc.Add(14, "<< /Type /OCMD >>");
        doc.AddStream(20, "/Type /XObject /Subtype /Form /BBox [0 0 20 20] /OC 6 0 R", "1 0 0 rg 0 0 20 20 re f");
        TPDFDictionary* page = doc.AddPage(
            "<< /MediaBox [0 0 40 40] /Resources << /Properties << /On 5 0 R /Off 6 0 R /AllOn 7 0 R /AnyOn 8 0 R "
            "/AllOff 9 0 R /AnyOff 10 0 R /NotOff 11 0 R /OnAndOff 12 0 R /OnOrNested 13 0 R /Empty 14 0 R >> "
            "/XObject << /Hidden 20 0 R >> >> >>",
            c.content);
        TPDFRenderer r(nullptr);
        r.GDIPlusSettings = TDravik::DefaultGDIPlusSettings();
        r.Resolution = 72;
        r.PageDictionary = page;
        r.OCGStates = {{PDFCast<TPDFIndRef>(doc.Structure.NewIndRef(5, 0)), true},
                       {PDFCast<TPDFIndRef>(doc.Structure.NewIndRef(6, 0)), false}};
        r.RenderPage();
        EXPECT_EQ(PixelText(r.Bitmap(), 10, 30), c.at10) << c.content;
    }
}

// A name stands for its bytes wherever it is used: "#hh" is the byte hh, once, for every kind of resource
// and in inline images' keys and values; a "#" without two hexadecimal digits stays as it is.
TEST(DravikInterpreter, NamesAreTheirBytesForEveryResourceKind) {
    const struct {
        const char* Name;
        const char* Content;
        const char* At10;  // the colour at (10, 10) in user space
    } cases[] = {
        {"font", "BT /F#31 20 Tf 0 0 Td (a) Tj ET", "0000FF"},
        {"graphics state", "1 0 0 RG /G#53#31 gs 0 10 m 40 10 l S", "FF0000"},
        {"colour space", "/C#531 cs 1 sc 0 0 20 20 re f", "FF0000"},
        {"pattern", "/Pattern cs /P#31 scn 0 0 20 20 re f", "FF0000"},
        {"shading", "0 0 20 20 re W n /#53h1 sh", "FF0000"},
        {"form", "/X#31 Do", "FF0000"},
        {"escapes are read once", "/X#2331 Do", "00FF00"},
        {"# before no digits", "/X#G1 Do", "00FF00"},
        {"# at the end", "/X# Do", "00FF00"},
        {"optional content", "/OC /O#66f BDC 1 0 0 rg 0 0 20 20 re f EMC", "FFFFFF"},
        {"inline image colour space", "q 20 0 0 20 0 0 cm BI /W 1 /H 1 /BPC 8 /C#53 /C#531 ID \xFF EI Q", "FF0000"},
        {"inline image filter", "q 20 0 0 20 0 0 cm BI /#57 1 /H 1 /BPC 8 /CS /RGB /F /A#48x ID FF0000> EI Q", "FF0000"},
    };
    for (const auto& c : cases) {
        TTestDocument doc;
        doc.Add(10, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                    "/CharProcs << /a 11 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                    "/Widths [1000] >>");
        doc.AddStream(11, "", "0 0 1 rg 0 0 1000 1000 re f");
        doc.Add(12, "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>");
        doc.Add(13, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 40 0] /Extend [true true] /Function "
                    "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1 >> >>");
        doc.AddStream(14, "/Subtype /Form /BBox [0 0 40 40]", "1 0 0 rg 0 0 20 20 re f");
        doc.AddStream(15, "/Subtype /Form /BBox [0 0 40 40]", "0 1 0 rg 0 0 20 20 re f");
        doc.Add(16, "<< /Type /OCG /Name (off) >>");
        TPDFDictionary* page = doc.AddPage(
            "<< /MediaBox [0 0 40 40] /Resources << /Font << /F1 10 0 R >> /ExtGState << /GS1 << /LW 20 >> >> "
            "/ColorSpace << /CS1 [/Separation /Red /DeviceRGB 12 0 R] >> /Pattern << /P1 << /PatternType 2 "
            "/Shading 13 0 R >> >> /Shading << /Sh1 13 0 R >> /XObject << /X1 14 0 R /X#2331 15 0 R /X#23G1 15 0 R "
            "/X#23 15 0 R >> /Properties << /Off 16 0 R >> >> >>",
            c.Content);
        TPDFFontCollection fonts;
        fonts.CreateGlyphDrawers = true;
        TPDFRenderer r(&fonts);
        r.GDIPlusSettings = TDravik::DefaultGDIPlusSettings();
        r.Resolution = 72;
        r.PageDictionary = page;
        r.OCGStates = {{PDFCast<TPDFIndRef>(doc.Structure.NewIndRef(16, 0)), false}};
        r.RenderPage();
        EXPECT_EQ(r.ErrorText(), "") << c.Name;
        EXPECT_EQ(PixelText(r.Bitmap(), 10, 30), c.At10) << c.Name;
    }
}

// Inline images are stepped over whole, even when their data holds operator-like bytes.
TEST(DravikInterpreter, InlineImageDataIsNeverReadAsOperators) {
    const std::string raw = "BI /W 2 /H 1 /CS /RGB /BPC 8 ID f Q EI\nEI 1 0 0 rg 0 0 20 20 re f";
    const std::string filtered = "BI /W 2 /H 2 /F /AHx ID 414243 EI 1 0 0 rg 0 0 20 20 re f";
    const std::string hidden = "/OC /Off BDC BI /W 1 /H 1 /BPC 8 /CS /G ID Q EI EMC 1 0 0 rg 0 0 20 20 re f";
    for (const std::string& content : {raw, filtered, hidden}) {
        TTestDocument doc;
        doc.Add(6, "<< /Type /OCG >>");
        TPDFDictionary* page =
            doc.AddPage("<< /MediaBox [0 0 40 40] /Resources << /Properties << /Off 6 0 R >> >> >>", content);
        auto r = RenderBitmap(page);
        EXPECT_EQ(r->ErrorText(), "") << content;
        EXPECT_EQ(PixelText(r->Bitmap(), 10, 30), "FF0000") << content;
    }
}

// Operands nobody takes and q levels nobody closes are bounded.
TEST(DravikInterpreter, OperandsAndSavedStatesStayWithinTheirLimits) {
    std::string content;
    for (int i = 0; i < 200000; ++i) content += "1 ";
    for (int i = 0; i < 10000; ++i) content += "q ";
    content += "1 0 0 rg 0 0 20 20 re f";
    for (int i = 0; i < 10000; ++i) content += " Q";
    TTestDocument doc;
    TPDFRenderer renderer(nullptr);
    renderer.Resolution = 72;
    TPDFPicasso canvas;
    TPDFContentRun run(renderer, canvas, doc.AddPage("<< >>", content), "", nullptr);
    run.Run();
    EXPECT_LE(run.Operands.size(), size_t(TPDFLimits().MaxOperandStack));
    EXPECT_LE(run.Depth, TPDFLimits().MaxGraphicsStateDepth);
    EXPECT_EQ(run.Depth, 0);
}

}  // namespace
}  // namespace brinvale
