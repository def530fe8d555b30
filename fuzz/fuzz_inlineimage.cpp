// The inline-image parser on arbitrary content after BI: the dictionary with its abbreviations, the colour
// space through the resources, where the data ends (raw sizes, the ends the decoders find once the image
// has its samples or at their end marks: Flate, LZW, RunLength, ASCIIHex, ASCII85 and chains of them, JPEG
// blocks and marker walks, CCITT rows; the guessed EI after which content follows), with a scan of the
// content kept from image to image and with none; each image found is then decoded.
// Images follow one another while the content lasts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "pdf/core/DravikStructure.h"
#include "pdf/image/DravikCCITT.h"
#include "pdf/image/DravikImageDecoder.h"
#include "pdf/image/DravikInlineImage.h"
#include "pdf/image/DravikJPEG.h"

using namespace brinvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > (1 << 16)) return 0;
    const std::string_view content(reinterpret_cast<const char*>(Data), Size);
    TPDFStructure arena(TPDFLimits::ForFuzzing());
    std::map<int32_t, TPDFObject*> objects;
    arena.OnLookup = [&objects](TPDFObject*, int32_t num, int32_t) -> TPDFObject* {
        auto it = objects.find(num);
        return it == objects.end() ? nullptr : it->second;
    };
    TPDFStream* profile = arena.NewStream("xx", false);
    profile->Dictionary()->SetValue("N", arena.ParseObject("3"));
    profile->SetIndirect(5, 0);
    objects[5] = profile;
    auto* resources = PDFCast<TPDFDictionary>(
        arena.ParseObject("<< /ColorSpace << /CS0 /DeviceRGB /CS1 [/ICCBased 5 0 R] /CS2 [/Indexed /DeviceRGB 1 "
                          "<FF000000FF00>] /CS3 /CS0 /CS4 [/Indexed 6 0 R 1 <00>] >> >>"));
    TPDFObject* loop = arena.ParseObject("[/Indexed 6 0 R 0 <00>]");
    loop->SetIndirect(6, 0);
    objects[6] = loop;

    // The images are read one after the other with one scan of the content, as the renderer reads them;
    // what the scan keeps must not change where any of them ends.
    TInlineImageScan scan(content);
    int32_t position = 1;
    for (int images = 0; images < 8 && position <= static_cast<int32_t>(content.size()); ++images) {
        const int32_t before = position;
        TPDFInlineImage image;
        const bool found = ParseInlineImage(content, position, image, nullptr, resources, &scan);
        int32_t alone = before;
        TPDFInlineImage single;
        if (ParseInlineImage(content, alone, single, nullptr, resources) != found || alone != position ||
            single.Data != image.Data || single.EndWarning != image.EndWarning)
            abort();
        if (position < before || position > static_cast<int32_t>(content.size()) + 1) abort();
        if (!found) break;
        if (image.Data.size() > Size) abort();
        InlineImageComponents(image, nullptr);
        TPDFImageDecoder decoder;
        decoder.SetDisplaySize(image.Width / 3.0, image.Height / 3.0);
        try {
            decoder.DecodeInlineImage(image, &arena);
        } catch (const EJPEGError&) {
        } catch (const EInvalidOperation&) {
        }
        if (position == before) break;
    }
    return 0;
}
