// Helpers of the render suite: pages built in memory from PDF text, renders through the renderer and the
// interface object, and the outside comparison tool (tests/tools/render_compare.py).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "TestSupport.h"
#include "pdf/core/Dravik0816.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikPicasso.h"
#include "pdf/render/DravikRenderer.h"
#include "platform/PlatformProcess.h"
#include "platform/PlatformStream.h"

namespace brinvale::rendertest {

inline const std::string kFixtures = std::string(BRINVALE_FIXTURES) + "/render/";
inline const std::string kCompareTool = std::string(BRINVALE_FIXTURES) + "/../tools/render_compare.py";
// Failing comparisons leave their images here, beside the test program in the build folder.
inline const std::string kFailureFolder = (ProgramFolder() / "render-failures").string();

// A document of objects written as PDF text, without a file: object N is reached through "N 0 R".
class TTestDocument {
public:
    TTestDocument() {
        Structure.OnLookup = [this](TPDFObject*, int32_t num, int32_t) -> TPDFObject* {
            auto it = Objects.find(num);
            return it == Objects.end() ? nullptr : it->second;
        };
    }
    TPDFObject* Add(int32_t Num, std::string_view Text) {
        TPDFObject* obj = Structure.ParseObject(Text);
        obj->SetIndirect(Num, 0);
        Objects[Num] = obj;
        return obj;
    }
    // A stream whose dictionary entries are DictText (without the brackets' contents' /Length).
    TPDFStream* AddStream(int32_t Num, std::string_view DictText, std::string_view Data) {
        TPDFStream* stream = Structure.NewStream(Data, false);
        if (auto* dict = PDFCast<TPDFDictionary>(Structure.ParseObject("<< " + std::string(DictText) + " >>")))
            for (int32_t i = 0; i < dict->Count(); ++i) stream->Dictionary()->SetEntry(dict->GetEntry(i));
        stream->SetIndirect(Num, 0);
        Objects[Num] = stream;
        return stream;
    }
    // A page of PageText (a dictionary text) whose /Contents is a new stream of Content; object 1.
    TPDFDictionary* AddPage(std::string_view PageText, std::string_view Content) {
        AddStream(1000, "", Content);
        auto* page = PDFCast<TPDFDictionary>(Add(1, PageText));
        page->SetValue("Contents", Structure.NewIndRef(1000, 0));
        return page;
    }

    TPDFStructure Structure;
    std::map<int32_t, TPDFObject*> Objects;
};

// Renders Page as the interface object would (GDI+, anti-aliased, clipping); text only with Fonts (borrowed).
inline std::unique_ptr<TPDFRenderer> RenderBitmap(TPDFDictionary* Page, double Dpi = 72,
                                                  TPDFFontCollection* Fonts = nullptr) {
    auto renderer = std::make_unique<TPDFRenderer>(Fonts);
    renderer->GDIPlusSettings = TDravik::DefaultGDIPlusSettings();
    renderer->Resolution = Dpi;
    renderer->PageDictionary = Page;
    renderer->RenderPage();
    return renderer;
}

// The canvas script of Page: every drawing call as a statement.
inline std::string RenderScript(TPDFDictionary* Page, double Dpi = 72, std::string* ErrorText = nullptr) {
    TPDFRenderer renderer(nullptr);
    TMemoryStream script;
    renderer.Resolution = Dpi;
    renderer.Target = TPDFRenderer::TargetCanvasScript;
    renderer.SetScriptStreamTarget(&script);
    renderer.PageDictionary = Page;
    renderer.RenderPage();
    if (ErrorText) *ErrorText = renderer.ErrorText();
    return script.Bytes();
}

// Only the drawing statements of a canvas script (between the head and the end).
inline std::string ScriptBody(const std::string& Script) {
    const std::string head = "var ctx = canvas.getContext(\"2d\");\r\n";
    const size_t start = Script.find(head);
    const size_t end = Script.find("  }\r\n}\r\n</script>");
    if (start == std::string::npos || end == std::string::npos) return Script;
    return Script.substr(start + head.size(), end - start - head.size());
}

// Red, green and blue of a bitmap pixel as "RRGGBB".
inline std::string PixelText(const TBitmap& Bitmap, int32_t X, int32_t Y) {
    const uint32_t c = Bitmap.GetPixel(X, Y);
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return text;
}

inline bool HaveCompareTool() {
    return testsupport::HaveTool("/usr/bin/python3 -c 'import PIL, numpy'");
}

}  // namespace brinvale::rendertest
