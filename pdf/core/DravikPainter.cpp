#include "pdf/core/DravikPainter.h"

namespace brinvale {

TPDFPainter::TPDFPainter(TPDFPageTree* PageTree) : PageTree_(PageTree) { Reset(); }

void TPDFPainter::Reset() {
    Font_ = nullptr;
    FontSize_ = 0;
    WordSpacing_ = 0;
    CharSpacing_ = 0;
    HorizScaling_ = 100;
    TextRenderMode_ = 0;
    // The font line keeps its text: it is only written after a font has been set again, which replaces it.
    TextColorLine_ = "0 0 0 rg";
    ScalingLine_ = "100 Tz";
    RiseLine_ = "0 Ts";
    SpacingLine_ = "0 Tw 0 Tc";
    RenderModePending_ = true;
    FontPending_ = true;
    TextColorPending_ = true;
    ScalingPending_ = true;
    RisePending_ = true;
    SpacingPending_ = true;
    Content_.clear();
    WritePos_ = 0;
    Notify();
}

void TPDFPainter::LoadContent(std::string_view Text) {
    Content_.assign(Text);
    if (!Content_.empty() && Content_.back() != ' ') Content_ += ' ';
    WritePos_ = Content_.size();
}

std::string TPDFPainter::GetContent() const {
    std::string Result = Content_;
    if (Result.empty() || Result.back() != '\n') Result += '\n';
    return Result;
}

void TPDFPainter::Notify() {
    if (OnContentChanged) OnContentChanged(this);
}

}  // namespace brinvale
