// The content-stream interpreter on arbitrary content: the input is the page's content stream, drawn at a
// low resolution through GDI+ (anti-aliased, clipping) with a fixed set of resources the content can
// name: colour spaces (Separation with a calculator function, DeviceN, Lab, ICCBased, Indexed, CalGray,
// CalRGB), ExtGStates, axial, radial, function-based and mesh shadings, tiling (coloured and uncoloured)
// and shading patterns, forms (one drawing itself, one
// nested), an image and optional-content groups. Input holding a line "%%" first gives, before it,
// resources of its own: a resource dictionary whose entries join the fixed ones (an entry of a category
// such as /ColorSpace or /Font replaces the fixed entry of its name), then any further objects, numbered
// from 200 in order (a dictionary followed by "stream", data and "endstream" is a stream), that it may
// refer to. So mutations reach colour spaces, patterns, shadings, fonts and XObjects and their references
// too. The page is drawn a second time as the HTML canvas script. Nothing worse than an error text is
// allowed: no crash, no hang, no unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzObjectTable.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikFontRasterizer.h"
#include "pdf/render/DravikGDIPlus.h"
#include "pdf/render/DravikRenderer.h"
#include "platform/PlatformStream.h"

using namespace brinvale;

namespace {

constexpr const char* kObjects[] = {
    // 2: resources
    "<< /ColorSpace << /Sep [/Separation /Spot /DeviceRGB 3 0 R] /DN [/DeviceN [/A /B] /DeviceCMYK 4 0 R] "
    "/Lab [/Lab << /WhitePoint [0.95 1 1.09] >>] /ICC [/ICCBased 5 0 R] /Idx [/Indexed /DeviceRGB 1 <00FF00FF0000>] "
    "/Pat [/Pattern /DeviceRGB] /CG [/CalGray << /WhitePoint [0.9642 1 0.8249] /Gamma 1.8 >>] "
    "/CR [/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] /Matrix [0.41 0.21 0.02 0.36 0.72 0.12 0.18 0.07 0.95] >>] "
    "/IdxLab [/Indexed [/Lab << /WhitePoint [0.9642 1 0.8249] >>] 1 <FF8080 40C020>] /PatCMYK [/Pattern /DeviceCMYK] >> "
    "/ExtGState << /G0 << /LW 3 /LC 1 /LJ 2 /ML 2 /CA 0.5 /ca 0.4 /BM /Multiply /Font [9 0 R 12] >> /G1 << /LW 0 >> >> "
    "/Shading << /Ax << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 50 50] /Function 6 0 R /Extend [true false] >> "
    "/Rad << /ShadingType 3 /ColorSpace /DeviceGray /Coords [20 20 0 20 20 30] /Function 7 0 R >> "
    "/Mesh << /ShadingType 4 /ColorSpace /DeviceRGB >> /M4 18 0 R /M5 19 0 R /M6 20 0 R /M7 21 0 R "
    "/Fn << /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [60 0 0 40 0 0] /Function 22 0 R "
    "/BBox [5 5 50 35] >> >> "
    "/Pattern << /T 8 0 R /S << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] "
    "/Function 10 0 R >> /Matrix [2 0 0 2 5 5] >> /Big 14 0 R /U 23 0 R "
    "/MP << /PatternType 2 /Shading 20 0 R /Matrix [0.5 0 0 0.5 10 10] >> >> "
    "/XObject << /F 11 0 R /Self 12 0 R /Im 13 0 R >> /Properties << /On 15 0 R /Off 16 0 R /M 17 0 R >> >>",
    // 3: Separation tint transform (calculator)
    "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] /Length 0 >> stream\n{ dup 0.5 mul exch 1 exch sub 0 }\nendstream",
    // 4: DeviceN tint transform
    "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Length 0 >> stream\n{ 0 0 }\nendstream",
    // 5: ICC profile stand-in
    "<< /N 3 /Alternate /DeviceRGB /Length 0 >> stream\nxx\nendstream",
    // 6, 7: exponential functions
    "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>",
    "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>",
    // 8: tiling pattern
    "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 12 /YStep 12 /Resources 2 0 R /Length 0 >> "
    "stream\n1 0 0 rg 0 0 5 5 re f /T scn 0 0 10 10 re f\nendstream",
    // 9: a font dictionary for the ExtGState
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    // 10: a stitching function
    "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R 6 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>",
    // 11: a form with a nested form
    "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Matrix [1 0 0 1 5 5] /Resources << /XObject << /G 12 0 R >> >> "
    "/Length 0 >> stream\n0 0 1 rg 0 0 20 20 re f /G Do\nendstream",
    // 12: a form that draws itself
    "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /G 12 0 R >> >> /Length 0 >> "
    "stream\n0 1 0 rg 1 1 m 9 9 l S /G Do\nendstream",
    // 13: an image
    "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 0 >> "
    "stream\nabcd\nendstream",
    // 14: a tiling pattern with a huge cell
    "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100000 100000] /XStep 100000 /YStep 100000 /Length 0 >> "
    "stream\n0 0 1 rg 0 0 100000 100000 re f\nendstream",
    // 15..17: optional content
    "<< /Type /OCG /Name (on) >>",
    "<< /Type /OCG /Name (off) >>",
    "<< /Type /OCMD /OCGs [15 0 R 16 0 R] /P /AnyOff >>",
    // 18..21: triangle meshes and patches (text bytes; the flags of types 6 and 7 lie in the top two bits)
    "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
    "/Decode [0 255 0 255 0 1 0 1 0 1] /Length 0 >> stream\n\1AAzzz\1zA7a7\1AzaZ0\1zzQQQ\2Az\1\1\1\nendstream",
    "<< /ShadingType 5 /ColorSpace /DeviceGray /VerticesPerRow 2 /BitsPerCoordinate 8 /BitsPerComponent 8 "
    "/Function 7 0 R /Decode [0 255 0 255 0 255] /Length 0 >> stream\nAAazAzAAa\x7f\x7fz\nendstream",
    "<< /ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 2 "
    "/Decode [0 255 0 255 0 1] /Background [0.5] /Length 0 >> stream\n"
    "0123456789:;<=>?0123456789:;<=>?abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU\nendstream",
    "<< /ShadingType 7 /ColorSpace /Lab /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 "
    "/Decode [0 65535 0 65535 0 100 -128 127 -128 127] /Length 0 >> stream\n"
    "\1the tensor patch data is text here and is read as far as it goes........\nendstream",
    // 22: a two-input calculator for the function-based shading
    "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Length 0 >> stream\n{ 2 copy mul 3 1 roll }\nendstream",
    // 23: an uncoloured tiling pattern
    "<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 6 6] /XStep 8 /YStep 8 /Length 0 >> "
    "stream\n0 0 4 4 re f 1 0 0 rg 4 4 2 2 re f\nendstream",
};

// The input's own objects are numbered from here; at most kMaxInputObjects of them.
constexpr int32_t kFirstInputObject = 200;
constexpr int32_t kMaxInputObjects = 256;

// A dictionary followed by "stream" becomes a stream of the data up to "endstream" (or the end).
TPDFObject* TakeStream(TPDFStructure& Arena, std::string_view Text, size_t& Pos, TPDFObject* Obj) {
    auto* dict = PDFCast<TPDFDictionary>(Obj);
    const size_t keyword = Text.find_first_not_of(" \r\n\t", Pos);
    if (!dict || keyword == std::string_view::npos || Text.substr(keyword, 6) != "stream") return Obj;
    size_t start = keyword + 6;
    if (start < Text.size() && Text[start] == '\r') ++start;
    if (start < Text.size() && Text[start] == '\n') ++start;
    size_t end = Text.find("endstream", start);
    if (end == std::string_view::npos) end = Text.size();
    TPDFStream* stream = Arena.NewStream("", false);
    stream->SetDictionary(dict);
    stream->SetRawData(std::string(Text.substr(start, end - start)));
    Pos = end == Text.size() ? end : end + 9;
    return stream;
}

// Reads the input's resources (the first object) and objects into the table; the resources' entries join
// Resources, a category's entries one by one.
void AddInputResources(TPDFStructure& Arena, fuzzing::TObjectTable& Objects, TPDFDictionary* Resources,
                       std::string_view Text) {
    size_t pos = 0;
    TPDFDictionary* own = nullptr;
    for (int32_t num = kFirstInputObject - 1; pos < Text.size() && num < kFirstInputObject + kMaxInputObjects;) {
        size_t consumed = 0;
        TPDFObject* obj = Arena.ParseObjectEx(Text.substr(pos), consumed);
        if (consumed == 0) {  // nothing readable here: step over one byte
            ++pos;
            continue;
        }
        pos += consumed;
        obj = TakeStream(Arena, Text, pos, obj);
        if (num == kFirstInputObject - 1) {
            own = PDFCast<TPDFDictionary>(obj);
            if (!own) return;
        } else {
            Objects.Set(num, obj);
        }
        ++num;
    }
    if (!own) return;
    for (int32_t i = 0; i < own->Count(); ++i) {
        const TPDFDictionaryEntry& entry = own->GetEntry(i);
        auto* fixed = PDFCast<TPDFDictionary>(Resources->GetValue(entry.Key->Value()));
        auto* given = PDFCast<TPDFDictionary>(entry.Value);
        if (!fixed || !given) {
            Resources->SetEntry(entry);
            continue;
        }
        for (int32_t k = 0; k < given->Count(); ++k) fixed->SetEntry(given->GetEntry(k));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TPDFStructure arena(TPDFLimits::ForFuzzing());
    fuzzing::TObjectTable objects(arena);
    objects.AddAll(kObjects, 2);
    std::string_view input(reinterpret_cast<const char*>(Data), Size);
    if (const size_t split = input.find("\n%%\n"); split != std::string_view::npos) {
        AddInputResources(arena, objects, PDFCast<TPDFDictionary>(objects[2]), input.substr(0, split));
        input.remove_prefix(split + 4);
    }
    TPDFStream* content = arena.NewStream(input, false);
    objects.Set(100, content);
    auto* page = PDFCast<TPDFDictionary>(arena.ParseObject("<< /Type /Page /MediaBox [0 0 60 40] /Resources 2 0 R "
                                                           "/Contents 100 0 R /Rotate 90 >>"));
    objects.Set(1, page);

    TPDFFontCollection fonts;
    fonts.CreateGlyphDrawers = true;
    fonts.ProgramLimits = TPDFFontProgramLimits::ForFuzzing();
    fonts.CMapLimits = TDravikCMapLimits::ForFuzzing();
    TPDFRenderer renderer(&fonts);
    renderer.GDIPlusSettings.UseGDIPlus = true;
    renderer.GDIPlusSettings.Clipping = true;
    renderer.Resolution = 36;
    renderer.PageDictionary = page;
    renderer.OCGStates = {{arena.NewIndRef(15, 0), true}, {arena.NewIndRef(16, 0), false}};
    renderer.RenderPage();
    // The canvas script too: its gradients take numbers from the file.
    TMemoryStream script;
    TPDFRenderer scripted(&fonts);
    scripted.Resolution = 36;
    scripted.Target = TPDFRenderer::TargetCanvasScript;
    scripted.SetScriptStreamTarget(&script);
    scripted.PageDictionary = page;
    scripted.RenderPage();
    return 0;
}
