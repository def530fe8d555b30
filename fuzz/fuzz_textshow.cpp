// Text showing on arbitrary content: the input is a page's content stream (Tf, Tj, TJ arrays, spacing,
// render modes, ExtGState fonts, clips) over a fixed set of fonts: Type 3 fonts (one whose glyph shows
// itself, one with a singular matrix), a Type 0 font over the built-in TrueType font with a huge /W range
// and a short CIDToGIDMap, a Type 0 font that is its own descendant, a standard font, a symbolic embedded
// TrueType font, and broken Type 1 and CFF programs; CalRGB, CalGray, Lab and Indexed colour spaces, a
// triangle mesh and a Coons patch shading, and a shading pattern over the patch, for text filled or clipped
// with them. Input holding a line "%%" first gives, before it, the text of one more font dictionary (/F9),
// so font dictionaries are fuzzed too. The page is rendered twice with the glyph masks kept from one render
// to the next, as for the pages of a document: the second must look as the first. Nothing worse than an
// error text is allowed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/DravikFontConst.h"
#include "FuzzObjectTable.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikFontRasterizer.h"
#include "pdf/render/DravikGlyphCache.h"
#include "pdf/render/DravikRenderer.h"
#include "platform/PlatformStream.h"

using namespace brinvale;

namespace {

constexpr const char* kObjects[] = {
    // 2: resources
    "<< /Font << /F1 3 0 R /F2 5 0 R /F3 << /Subtype /Type1 /BaseFont /Helvetica >> /F4 8 0 R "
    "/F5 << /Subtype /Type1 /BaseFont /Broken /FontDescriptor << /FontFile 10 0 R /Flags 4 >> >> "
    "/F6 11 0 R /F7 << /Subtype /Type3 /FontMatrix [0 0 0 0 0 0] /CharProcs << /a 4 0 R >> /FirstChar 97 "
    "/LastChar 97 /Widths [500] >> /F8 << /Subtype /Type1 /FontDescriptor << /FontFile3 12 0 R >> >> >> "
    "/ExtGState << /G << /Font [3 0 R 9] >> >> "
    "/ColorSpace << /CR [/CalRGB << /WhitePoint [0.9642 1 0.8249] /Gamma [1.8 2.2 1.4] "
    "/Matrix [0.6 0.3 0.05 0.2 0.65 0.1 0.15 0.05 0.7] >>] /CG [/CalGray << /WhitePoint [0.9642 1 0.8249] /Gamma 2.2 >>] "
    "/L [/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-100 100 -100 100] >>] "
    "/I [/Indexed [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] 1 <FF4020 20C0FF>] /P [/Pattern /DeviceRGB] >> "
    "/Shading << /T 16 0 R /C 17 0 R >> /Pattern << /S << /PatternType 2 /Shading 17 0 R >> >> >>",
    // 3: Type 3 font
    "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 4 0 R /b 13 0 R >> "
    "/Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [500 600] "
    "/Resources << /Font << /F1 3 0 R >> >> >>",
    // 4: a square glyph
    "<< /Length 0 >> stream\n500 0 0 0 300 300 d1 0 0 300 300 re f\nendstream",
    // 5: Type 0 over the built-in TrueType font
    "<< /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] /ToUnicode 14 0 R >>",
    // 6: its CID font
    "<< /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
    "/Supplement 0 >> /W [0 2000000000 500 3 [100 200]] /DW 700 /CIDToGIDMap 15 0 R "
    "/FontDescriptor << /Flags 4 /FontFile2 7 0 R >> >>",
    // 7: the embedded program (filled in)
    "<< /Length 0 >> stream\nx\nendstream",
    // 8: a symbolic simple TrueType font over the same program
    "<< /Subtype /TrueType /BaseFont /Y /FirstChar 0 /LastChar 255 /FontDescriptor << /Flags 4 /FontFile2 7 0 R >> "
    "/Encoding << /Differences [65 /a1 /a2] >> >>",
    // 9: unused
    "null",
    // 10: a Type 1 program that is not one
    "<< /Length1 5 /Length2 100000 /Length3 0 /Length 0 >> stream\n%!PS-AdobeFont eexec 0123456789ABCDEF\nendstream",
    // 11: a Type 0 font that is its own descendant
    "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
    // 12: a CFF program that is not one
    "<< /Subtype /Type1C /Length 0 >> stream\n\x01\x00\x04\x02\xff\xff\xff\xff\nendstream",
    // 13: a glyph that shows itself
    "<< /Length 0 >> stream\n600 0 d0 BT /F1 10 Tf (b) Tj ET 0 0 100 100 re f\nendstream",
    // 14: ToUnicode
    "<< /Length 0 >> stream\nbegincodespacerange <0000> <FFFF> endcodespacerange beginbfrange <0000> <FFFF> "
    "<0041> endbfrange\nendstream",
    // 15: a short CIDToGIDMap
    "<< /Length 0 >> stream\n\x00\x03\x00\nendstream",
    // 16: a triangle mesh in CalRGB (two triangles sharing an edge)
    "<< /ShadingType 4 /ColorSpace [/CalRGB << /WhitePoint [0.9642 1 0.8249] /Gamma [1.8 2.2 1.4] >>] "
    "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 60 0 40 0 1 0 1 0 1] "
    "/Filter /ASCIIHexDecode /Length 0 >> stream\n"
    "000000FF0000 00FF0000FF00 0080FF0000FF 01FFFFFFFF00>\nendstream",
    // 17: a Coons patch in Lab
    "<< /ShadingType 6 /ColorSpace [/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-100 100 -100 100] >>] "
    "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 60 0 40 0 100 -100 100 -100 100] "
    "/Filter /ASCIIHexDecode /Length 0 >> stream\n"
    "00 0000 0055 00AA 00FF 55FF AAFF FFFF FFAA FF55 FF00 AA00 5500 CCBF80 80208F 4C80F0 E6A0A0>\nendstream",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static const std::string fallback = GetFallbackTrueTypeFont();
    TPDFStructure arena(TPDFLimits::ForFuzzing());
    fuzzing::TObjectTable objects(arena);
    objects.AddAll(kObjects, 2, [](int32_t num, std::string_view data) {
        return num == 7 ? std::string_view(fallback) : data;
    });
    std::string_view input(reinterpret_cast<const char*>(Data), Size);
    if (const size_t split = input.find("\n%%\n"); split != std::string_view::npos) {
        TPDFObject* font = arena.ParseObject(input.substr(0, split));
        objects.Set(50, font);
        if (auto* fonts = PDFCast<TPDFDictionary>(PDFCast<TPDFDictionary>(objects[2])->GetValue("Font")))
            fonts->SetValue("F9", arena.NewIndRef(50, 0));
        input.remove_prefix(split + 4);
    }
    TPDFStream* content = arena.NewStream(input, false);
    objects.Set(100, content);
    auto* page = PDFCast<TPDFDictionary>(
        arena.ParseObject("<< /Type /Page /MediaBox [0 0 60 40] /Resources 2 0 R /Contents 100 0 R >>"));
    objects.Set(1, page);

    TPDFGlyphMaskCache masks;
    auto render = [&]() {
        TPDFFontCollection fonts;
        fonts.CreateGlyphDrawers = true;
        fonts.ProgramLimits = TPDFFontProgramLimits::ForFuzzing();
        fonts.CMapLimits = TDravikCMapLimits::ForFuzzing();
        fonts.SharedGlyphMasks = &masks;
        TPDFRenderer renderer(&fonts);
        renderer.GDIPlusSettings.UseGDIPlus = true;
        renderer.GDIPlusSettings.Clipping = true;
        renderer.Resolution = 36;
        renderer.PageDictionary = page;
        renderer.RenderPage();
        TMemoryStream image;
        if (renderer.OutputWidth() > 0) renderer.Bitmap().SaveToStream(image);
        return image.TakeBytes();
    };
    if (render() != render()) __builtin_trap();
    return 0;
}
