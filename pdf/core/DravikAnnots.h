// The page tree's view of the selected page's annotation array.
#pragma once

#include <cstdint>

namespace brinvale {

class TPDFArray;

class TPDFAnnots {
public:
    TPDFAnnots() = default;
    TPDFAnnots(const TPDFAnnots&) = delete;
    TPDFAnnots& operator=(const TPDFAnnots&) = delete;

    // Binds the page's /Annots array (borrowed from the page's arena).
    void Attach(TPDFArray* Annots) { Annotations_ = Annots; }
    // Unbinds; the current index goes back to -1.
    void Reset() {
        Annotations_ = nullptr;
        CurrentIndex_ = -1;
    }

    // The bound array, or null.
    TPDFArray* Annotations() const { return Annotations_; }
    // 0-based; -1 when none.
    int32_t CurrentIndex() const { return CurrentIndex_; }

private:
    TPDFArray* Annotations_ = nullptr;
    int32_t CurrentIndex_ = -1;
};

}  // namespace brinvale
