// The document's fonts and images.
#include <algorithm>

#include "pdf/core/DravikDocument.h"

namespace brinvale {

namespace {

// Two fonts of one document must never share a resource name; the random names make a clash
// unlikely, and these tries make it impossible in practice.
constexpr int kResourceNameTries = 16;

}  // namespace

// Draws names until one matches no font in Fonts_; after kResourceNameTries draws it returns the
// last name drawn.
std::string TPDFDocument::NewUniqueFontResourceName() const {
    std::string Name;
    for (int Try = 0; Try < kResourceNameTries; ++Try) {
        Name = NewFontResourceName();
        const bool Taken = std::any_of(Fonts_.begin(), Fonts_.end(),
                                       [&](const auto& Font) { return Font->ResourceName() == Name; });
        if (!Taken) break;
    }
    return Name;
}

TPDFFont* TPDFDocument::AddBuiltInFont(int32_t Index) {
    // Out-of-range indices give null and add nothing.
    if (Index < 0 || Index >= static_cast<int32_t>(StandardFonts.size())) return nullptr;
    auto Font = std::make_unique<TPDFFont>(Arena_.get(), NewUniqueFontResourceName());
    // The font gets the table index plus one, so index 0 is passed as 1.
    Font->BuildStandardFont(StandardFonts[static_cast<size_t>(Index)].BaseFont, Index + 1);
    Fonts_.push_back(std::move(Font));
    return Fonts_.back().get();
}

TPDFFont* TPDFDocument::AddInstalledFont(std::string_view Name, bool Embed, bool ReadKerning,
                                         bool SkipEmbeddingTest) {
    auto Font = std::make_unique<TPDFFont>(Arena_.get(), NewUniqueFontResourceName());
    // A failed build returns null; the font is discarded and Fonts_ stays unchanged.
    if (!Font->BuildTrueTypeFont(Name, Embed, ReadKerning, SkipEmbeddingTest)) return nullptr;
    Fonts_.push_back(std::move(Font));
    return Fonts_.back().get();
}

TPDFFont* TPDFDocument::GetFont(int32_t Index) const {
    // Null for any index outside 0 to GetFontCount() - 1.
    if (Index < 0 || Index >= GetFontCount()) return nullptr;
    return Fonts_[static_cast<size_t>(Index)].get();
}

bool TPDFDocument::OwnsFont(const TPDFFont* Font) const {
    // Null gives false; otherwise a linear scan compares the address against each font the
    // document holds.
    return Font && std::any_of(Fonts_.begin(), Fonts_.end(), [&](const auto& Own) { return Own.get() == Font; });
}

TPDFStream* TPDFDocument::GetImage(int32_t Index) const {
    // Null for any index outside 0 to GetImageCount() - 1.
    if (Index < 0 || Index >= GetImageCount()) return nullptr;
    return Images_[static_cast<size_t>(Index)];
}

}  // namespace brinvale
