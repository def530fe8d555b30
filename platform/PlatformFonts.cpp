// Installed fonts through fontconfig and FreeType (the bodies follow).
#include "platform/PlatformFonts.h"

namespace brinvale {

struct TInstalledFontImpl {
    TPlatformFont Request;
    TPlatformFontFace Face;
};

int32_t ScreenPixelsPerInch() { return 96; }

TPlatformFontMetrics TPlatformFontMetrics::InThousandths() const { return *this; }

std::unique_ptr<TInstalledFont> TInstalledFont::Select(const TPlatformFont&) { return nullptr; }
TInstalledFont::TInstalledFont(std::unique_ptr<TInstalledFontImpl> impl) : FImpl(std::move(impl)) {}
TInstalledFont::~TInstalledFont() = default;
const TPlatformFont& TInstalledFont::Request() const { return FImpl->Request; }
const TPlatformFontFace& TInstalledFont::Face() const { return FImpl->Face; }
int32_t TInstalledFont::EmPixels() const { return 0; }
TPlatformFontMetrics TInstalledFont::Metrics() const { return {}; }
uint32_t TInstalledFont::GlyphIndex(char32_t) const { return 0; }
int32_t TInstalledFont::CharWidth(char32_t) const { return 0; }
int32_t TInstalledFont::CharWidthThousandths(char32_t) const { return 0; }
std::vector<TPlatformKerningPair> TInstalledFont::KerningPairs() const { return {}; }
std::optional<TPlatformGlyphOutline> TInstalledFont::GlyphOutline(char32_t) const { return std::nullopt; }
std::string TInstalledFont::FontFileData() const { return {}; }
int64_t TInstalledFont::FontFileSize() const { return -1; }
int64_t TInstalledFont::CollectionSize() const { return -1; }

std::vector<std::u16string> EnumFontFamilies(int32_t) { return {}; }
std::u16string CodePageToUTF16(uint32_t, std::string_view) { return {}; }
char16_t CodePageByteToUTF16(uint32_t, uint8_t) { return 0; }

}  // namespace brinvale
