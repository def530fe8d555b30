// Images in content: image XObjects (Do) and inline images (BI ... ID ... EI). The image decoder comes
// with the image work and plugs in here, with the renderer's image cache (TPDFRenderer::ImageCache); until
// then images are not drawn. Inline image data is always stepped over, also in hidden optional content,
// so that its bytes are never read as operators.
#include <algorithm>

#include "pdf/core/DravikExtra.h"
#include "pdf/render/DravikRendererInternal.h"

namespace brinvale {

namespace {

bool IsSpace(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

int32_t Components(std::string_view space) {
    if (space == "/G" || space == "/DeviceGray" || space == "/I" || space == "/Indexed") return 1;
    if (space == "/RGB" || space == "/DeviceRGB") return 3;
    if (space == "/CMYK" || space == "/DeviceCMYK") return 4;
    return 0;
}

}  // namespace

void TPDFContentRun::DrawImageXObject(TPDFStream* Image, TPDFIndRef* ImageReference) {
    (void)Image;
    (void)ImageReference;
}

void TPDFContentRun::InlineImage() {
    // The dictionary up to ID: enough of it to know how long unfiltered data is.
    int64_t width = 0, height = 0, bits = 0, components = 0;
    bool filtered = false, mask = false;
    std::string key;
    for (;;) {
        const std::string_view token = NextToken();
        if (token.empty()) return;
        if (token == "ID") break;
        if (key.empty()) {
            key = token;
            continue;
        }
        if (key == "/W" || key == "/Width") width = ByteStrToInt64Def(token, 0);
        if (key == "/H" || key == "/Height") height = ByteStrToInt64Def(token, 0);
        if (key == "/BPC" || key == "/BitsPerComponent") bits = ByteStrToInt64Def(token, 0);
        if (key == "/CS" || key == "/ColorSpace") components = Components(token);
        if (key == "/F" || key == "/Filter") filtered = true;
        if ((key == "/IM" || key == "/ImageMask") && token == "true") mask = true;
        key.clear();
        if (token == "[") {
            // An array value: its items up to "]".
            for (std::string_view item = NextToken(); !item.empty() && item != "]"; item = NextToken()) {
            }
        }
    }
    if (mask) {
        components = 1;
        bits = 1;
    }
    // The data starts after the one white-space byte that follows ID.
    int64_t at = Position + 1;
    if (!filtered && components > 0 && width > 0 && height > 0 && bits > 0 && width < (1 << 24) && height < (1 << 24) && bits <= 16)
        at += height * ((width * components * bits + 7) / 8);
    // Then the first EI between white space (or at the end).
    const char* t = Text.data() - 1;
    for (int64_t i = std::max<int64_t>(at, Position); i + 1 <= Length; ++i) {
        if (t[i] == 'E' && t[i + 1] == 'I' && (i == 1 || IsSpace(t[i - 1]) || i == at) &&
            (i + 2 > Length || IsSpace(t[i + 2]))) {
            Position = static_cast<int32_t>(i + 2);
            return;
        }
    }
    Position = Length + 1;
}

}  // namespace brinvale
