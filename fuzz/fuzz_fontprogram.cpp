// Any bytes as an embedded font program under a descriptor key (/FontFile, /FontFile2 or /FontFile3, by the
// input's length) of a simple Type 1 and TrueType font and of both kinds of CID font: the collection tells
// the program's kind by its bytes, takes a collection's first font, reads it with the matching reader or
// gives way to an installed font, and the glyphs of a few codes are outlined. Nothing may crash, hang or
// allocate without bound; every font ends with a drawer. One key per input keeps the runs quick: a program
// that cannot be read costs an installed font per font. Seeds: programs of every kind written by
// tests/fixtures/render-fonts/make_programs.py (seeds/fontprogram/make-seeds.py).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCanvas.h"
#include "FuzzObjectTable.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikFontRasterizer.h"

using namespace brinvale;

namespace {

// Font dictionaries whose descriptor holds the program (object 9) under the key put in for "KEY".
constexpr std::string_view kFonts[] = {
    "<< /Subtype /Type1 /BaseFont /Boxes /FirstChar 64 /LastChar 66 /Widths [500 600 700] "
    "/FontDescriptor << /Flags 32 /KEY 9 0 R >> >>",
    "<< /Subtype /TrueType /BaseFont /Boxes /Encoding << /Differences [65 /A /g1] >> "
    "/FontDescriptor << /Flags 4 /KEY 9 0 R >> >>",
    "<< /Subtype /Type0 /BaseFont /Boxes /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType0 "
    "/BaseFont /Boxes /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
    "/CIDToGIDMap 8 0 R /FontDescriptor << /Flags 4 /KEY 9 0 R >> >>] >>",
    "<< /Subtype /Type0 /BaseFont /Boxes /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
    "/BaseFont /Boxes /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
    "/FontDescriptor << /Flags 32 /KEY 9 0 R >> >>] >>",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view program(reinterpret_cast<const char*>(Data), Size);
    static_cast<void>(SniffFontProgram(program));
    TPDFStructure arena(TPDFLimits::ForFuzzing());
    fuzzing::TObjectTable objects(arena);
    objects.Set(8, arena.NewStream(std::string_view("\0\1\0\2\0\3", 6), false));
    // The /FontFile lengths split the bytes in halves: the reader finds the parts by "eexec" when they are
    // not the program's own.
    TPDFStream* file = arena.NewStream(program, false);
    const std::string half = std::to_string(Size / 2), rest = std::to_string(Size - Size / 2);
    if (auto* lengths = PDFCast<TPDFDictionary>(arena.ParseObject("<< /Length1 " + half + " /Length2 " + rest +
                                                                  " /Length3 0 /Subtype /OpenType >>")))
        for (int32_t i = 0; i < lengths->Count(); ++i) file->Dictionary()->SetEntry(lengths->GetEntry(i));
    objects.Set(9, file);

    static constexpr std::string_view kKeys[] = {"FontFile", "FontFile2", "FontFile3"};
    const std::string_view key = kKeys[Size % 3];
    TPDFFontCollection fonts;
    fonts.CreateGlyphDrawers = true;
    fonts.ProgramLimits = TPDFFontProgramLimits::ForFuzzing();
    fonts.CMapLimits = TDravikCMapLimits::ForFuzzing();
    for (const std::string_view text : kFonts) {
        std::string font(text);
        font.replace(font.find("KEY"), 3, key);
        auto* dict = PDFCast<TPDFDictionary>(arena.ParseObject(font));
        if (!dict) __builtin_trap();
        fonts.LoadAndSelectFont(dict);
        const TPDFFontCollectionData* record = fonts.CurrentFont();
        if (!record || !record->Drawer) __builtin_trap();
        fuzzing::TSegmentCountingCanvas canvas;
        const TPDFMatrix m{0.01, 0, 0, 0.01, 0, 0};
        if (record->IsComposite) {
            for (uint32_t cid = 0; cid < 4; ++cid) {
                uint32_t glyph = cid;
                record->MapCode(cid, glyph);
                record->Drawer->DrawGlyph(canvas, m, 0, 0, "GID:" + std::to_string(glyph));
            }
        } else {
            for (const unsigned char code : {0, 64, 65, 66, 255})
                record->Drawer->DrawGlyph(canvas, m, 0, 0, record->GlyphNames[code]);
        }
    }
    return 0;
}
