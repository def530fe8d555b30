// Link annotations on the selected page.
#include "pdf/core/DravikAnnots.h"

#include "pdf/core/DravikPageTree.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {

void TPDFPageTree::AddWebLink(std::string_view URL, uint8_t Options, double Left, double Top, double Width,
                              double Height) {
    if (!Page_ || !Structure_ || !Structure_->OnAddIndirect) return;
    TPDFStructure& S = *Structure_;
    // An indirect /Annots array stays indirect and receives the link itself.
    auto* Annots = PDFCast<TPDFArray>(Page_->GetValue("Annots", true));
    if (!Annots) {
        Page_->RemoveKey("Annots");
        Annots = S.NewArray();
        Page_->SetValue("Annots", Annots);
        Annots_->Attach(Annots);
    }

    TPDFDictionary* Action = S.NewDictionary();
    Action->SetValue("Type", S.NewName("Action"));
    Action->SetValue("S", S.NewName("URI"));
    Action->SetValue("URI", S.NewString(std::string(URL), TPDFString::ModeLiteral));

    TPDFDictionary* Link = S.NewDictionary();
    Link->SetValue("Type", S.NewName("Annot"));
    Link->SetValue("Subtype", S.NewName("Link"));
    // Top is the upper edge with y growing upwards, so the rectangle reaches down from it.
    Link->SetValue("Rect", S.NewRealArray({Left, Top, Left + Width, Top - Height}));
    Link->SetValue("Border", S.NewRealArray({0, 0, (Options & 1) ? 1.0 : 0.0}));
    Link->SetValue("A", Action);

    if (TPDFIndRef* Ref = RegisterIndirect(Link)) Annots->Add(Ref);
}

}  // namespace brinvale
