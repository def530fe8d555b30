// Pages whose image costs a reader far more than its size: the image is refused with its warning and the
// rest of the page is drawn. The files are made by tests/fixtures/image-codecs/make_hostile.py.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikPageTree.h"
#include "render/RenderTestSupport.h"

namespace brinvale {
namespace {

using rendertest::PixelText;
using rendertest::RenderBitmap;
using testsupport::ReadFileBytes;

const std::string kDir = std::string(BRINVALE_FIXTURES) + "/image-codecs/hostile/";

// A blue square of 40 points with the image over its middle 20 points.
TEST(HostileImages, JpegTwoThousandHeadersOfTooManyTilesRefuseTheImageAndDrawThePage) {
    struct TCase {
        const char* File;
        const char* Announced;
    };
    for (const TCase& c : {TCase{"page-65535-tiles.pdf", "65535 tiles of 40 components"},
                           TCase{"page-65535-tiles-jp2.pdf", "65535 tiles of 40 components"},
                           TCase{"page-41945-tiles.pdf", "41945 tiles of 3 components"}}) {
        SCOPED_TRACE(c.File);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromString(ReadFileBytes(kDir + c.File), u""), TPDFDocument::LoadOK);
        TPDFDictionary* page = doc.PageTree()->GetPageDict(1);
        ASSERT_NE(page, nullptr);
        const auto renderer = RenderBitmap(page, 36);
        EXPECT_EQ(renderer->ErrorText(), "");
        bool failed = false, announced = false;
        for (const TPDFRenderWarning& w : renderer->Warnings()) {
            failed |= w.Text.find("JPEG 2000 image decoding failed") != std::string::npos;
            announced |= w.Text.find(c.Announced) != std::string::npos;
        }
        EXPECT_TRUE(failed);
        EXPECT_TRUE(announced);
        EXPECT_EQ(PixelText(renderer->Bitmap(), 1, 1), "0000FF");
        EXPECT_EQ(PixelText(renderer->Bitmap(), 10, 10), "0000FF");  // where the image would be
    }
}

}  // namespace
}  // namespace brinvale
