// The interface object's rendering command.
#include "pdf/core/Dravik0816.h"
#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikPageTree.h"

namespace brinvale {

TGDIPlusSettings TDravik::DefaultGDIPlusSettings() {
    TGDIPlusSettings settings;
    settings.LibraryName = u"gdiplus.dll";
    settings.AntiAlias = true;
    settings.UseGDIPlus = true;
    settings.OptionFlag = true;
    settings.KeepImageQuality = false;
    settings.Clipping = true;
    settings.Threshold = 0;
    return settings;
}

int32_t TDravik::RenderPageImage(double DPI, int32_t Page, int32_t Format, TStream& Stream) {
    RenderErrorText_.clear();
    RenderWarnings_.clear();
    const int32_t selected = GetCurrentPage();
    // The page selected before comes back however the render ends.
    struct TReselect {
        TDravik& Self;
        int32_t Page;
        ~TReselect() {
            try {
                Self.SetCurrentPage(Page);
            } catch (...) {
            }
        }
    } reselect{*this, selected};
    // A page number outside the document fails (the page tree says so) rather than drawing a neighbour.
    TPDFPageTree* tree = CurrentDocument_->PageTree();
    const bool written = tree->RenderPage(Page, Format, CurrentDocument_->GetOCGStates(), RenderPageBox,
                                          RenderErrorText_, Stream, GDIPlusSettings, JPEGQuality, DPI * RenderScale,
                                          &RenderWarnings_);
    return written ? 1 : 0;
}

}  // namespace brinvale
