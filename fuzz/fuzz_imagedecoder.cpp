// The image decoder on arbitrary image dictionaries and data, drawn through the renderer twice (large and
// much reduced) so that decoding at a reduced size, masks, the image cache and drawing all run. The input
// is the image dictionary's entries, the line "stream", then the data. The dictionary can name the fixed
// objects below: a soft mask, a stencil mask, an ICC profile stand-in, Indexed and Separation spaces and
// JBIG2 globals. Nothing worse than a warning or an error text is allowed.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikGDIPlus.h"
#include "pdf/render/DravikRenderer.h"

using namespace brinvale;

namespace {

struct TFixedObject {
    int32_t Number;
    const char* Dictionary;  // null for an object that is not a stream
    std::string_view Body;   // the object's text, or the stream's data
};

const TFixedObject kObjects[] = {
    {3, "/Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
     std::string_view("\x00\x80\xFF\xFF\x80\x00", 6)},
    {4, "/Type /XObject /Subtype /Image /Width 3 /Height 2 /ImageMask true", std::string_view("\x40\xA0", 2)},
    {5, "/N 3 /Alternate /DeviceRGB", "not a profile"},
    {6, nullptr, "[/Indexed /DeviceRGB 2 <FF000000FF000000FF>]"},
    {7, nullptr, "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>]"},
    {8, "", std::string_view("\x00\x00\x00\x00\x00\x00\x00\x00", 8)},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view input(reinterpret_cast<const char*>(Data), Size);
    const size_t split = input.find("stream\n");
    if (split == std::string_view::npos) return 0;

    TPDFStructure arena(TPDFLimits::ForFuzzing());
    std::map<int32_t, TPDFObject*> objects;
    arena.OnLookup = [&objects](TPDFObject*, int32_t num, int32_t) -> TPDFObject* {
        auto it = objects.find(num);
        return it == objects.end() ? nullptr : it->second;
    };
    auto addStream = [&](int32_t num, std::string_view dictText, std::string_view data) {
        TPDFStream* stream = arena.NewStream(data, false);
        if (auto* dict = PDFCast<TPDFDictionary>(arena.ParseObject("<< " + std::string(dictText) + " >>")))
            for (int32_t i = 0; i < dict->Count(); ++i)
                if (dict->GetEntry(i).Key->Value() != "Length") stream->Dictionary()->SetEntry(dict->GetEntry(i));
        stream->SetIndirect(num, 0);
        objects[num] = stream;
    };
    for (const TFixedObject& o : kObjects) {
        if (o.Dictionary) {
            addStream(o.Number, o.Dictionary, o.Body);
        } else if (TPDFObject* obj = arena.ParseObject(o.Body)) {
            obj->SetIndirect(o.Number, 0);
            objects[o.Number] = obj;
        }
    }
    addStream(10, "/Type /XObject /Subtype /Image " + std::string(input.substr(0, split)), input.substr(split + 7));
    addStream(100, "", "q 40 0 0 30 5 5 cm /Im Do Q q 3 0 0 2 50 35 cm /Im Do Q 0.2 0.4 0.6 rg q 12 0 0 -9 5 38 cm /Im Do Q");
    auto* page = PDFCast<TPDFDictionary>(
        arena.ParseObject("<< /Type /Page /MediaBox [0 0 60 40] /Resources << /XObject << /Im 10 0 R >> >> /Contents 100 0 R >>"));
    page->SetIndirect(1, 0);
    objects[1] = page;

    TPDFRenderer renderer(nullptr);
    renderer.GDIPlusSettings.UseGDIPlus = true;
    renderer.Resolution = 72;
    renderer.PageDictionary = page;
    renderer.RenderPage();
    return 0;
}
