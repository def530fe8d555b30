// What the viewer does on opening the document (page mode, open action) and which optional-content groups
// start visible.
#include <iterator>
#include <set>
#include <utility>

#include "pdf/core/DravikDocument.h"

namespace brinvale {

namespace {

constexpr const char* kPageModes[] = {"UseNone", "UseOutlines", "UseThumbs", "FullScreen", "UseOC", "UseAttachments"};

// Zooms up to the 6400 percent that the interface object accepts and viewers offer.
constexpr int32_t kMaxZoom = 6400;

bool IsName(const TPDFObject* Obj, std::string_view Value) {
    const auto* name = PDFCast<TPDFName>(Obj);
    return name && name->Value() == Value;
}

// The starting visibility of groups by the default configuration /D: its base state and the list of
// groups that differ from it. Built once per question, so that asking for every group of a long /OCGs
// array costs one pass over each array rather than their product.
class TOCGDefaults {
public:
    explicit TOCGDefaults(TPDFDictionary* OCProperties) {
        auto* config = OCProperties ? PDFCast<TPDFDictionary>(OCProperties->GetValue("D", true)) : nullptr;
        if (!config) return;
        Known_ = true;
        BaseOn_ = !IsName(config->GetValue("BaseState", true), "OFF");
        auto* exceptions = PDFCast<TPDFArray>(config->GetValue(BaseOn_ ? "OFF" : "ON", true));
        if (!exceptions) return;
        // Only a reference has the text form "N G R" of a group, so comparing numbers is comparing texts.
        for (int32_t i = 0; i < exceptions->Count(); ++i)
            if (const auto* ref = PDFCast<TPDFIndRef>(exceptions->GetItem(i)))
                Listed_.emplace(ref->GetObjNum(), ref->GetGenNum());
    }

    bool IsVisible(const TPDFIndRef* OCG) const {
        if (!Known_ || !OCG) return false;
        const bool listed = Listed_.count({OCG->GetObjNum(), OCG->GetGenNum()}) > 0;
        return BaseOn_ != listed;
    }

private:
    bool Known_ = false;
    bool BaseOn_ = true;
    std::set<std::pair<int32_t, int32_t>> Listed_;
};

}  // namespace

bool TPDFDocument::SetPageMode(uint8_t Mode) {
    // An unknown mode would write an empty name, which no viewer understands.
    if (Mode >= std::size(kPageModes)) return false;
    TPDFDictionary* catalog = GetCatalog();
    catalog->DeleteKey("PageMode");
    catalog->SetValue("PageMode", Arena_->NewName(kPageModes[Mode]));
    return true;
}

bool TPDFDocument::SetOpenAction(int32_t Page, int32_t Zoom) {
    TPDFPageTree& tree = *PageTree_;
    if (Page < 1 || Page > tree.GetPageCount()) return false;
    tree.SelectPage(Page);
    // A page the tree cannot find (a /Count larger than the /Kids) has no object to point at.
    const TPDFDictionary* page = tree.Page();
    if (!page || !page->IsIndirect() || tree.PageNumber() != Page) return false;

    TPDFStructure& arena = *Arena_;
    TPDFArray* destination = arena.NewArray();
    destination->Add(arena.NewIndRef(page->ObjNum(), page->GenNum()));
    if (Zoom == -1) {
        destination->Add(arena.NewName("Fit"));
    } else if (Zoom == -2) {
        destination->Add(arena.NewName("FitH"));
        destination->Add(arena.NewNumeric(tree.GetPageHeight()));
    } else {
        // A destination needs its kind; a zoom out of range keeps the viewer's zoom, as a zoom of 0 does.
        const int32_t percent = (Zoom >= 0 && Zoom <= kMaxZoom) ? Zoom : 0;
        destination->Add(arena.NewName("XYZ"));
        destination->Add(arena.NewNumeric(0));
        destination->Add(arena.NewNumeric(tree.GetPageHeight()));
        destination->Add(arena.NewNumeric(percent / 100.0));
    }
    TPDFDictionary* action = arena.NewDictionary();
    action->SetValue("Type", arena.NewName("Action"));
    action->SetValue("S", arena.NewName("GoTo"));
    action->SetValue("D", destination);

    TPDFDictionary* catalog = GetCatalog();
    catalog->DeleteKey("OpenAction");
    catalog->SetValue("OpenAction", action);
    return true;
}

TPDFDictionary* TPDFDocument::GetOCProperties() {
    return PDFCast<TPDFDictionary>(GetCatalog()->GetValue("OCProperties", true));
}

TPDFArray* TPDFDocument::GetOCGArray() {
    TPDFDictionary* properties = GetOCProperties();
    return properties ? PDFCast<TPDFArray>(properties->GetValue("OCGs", true)) : nullptr;
}

bool TPDFDocument::IsOCGVisible(TPDFIndRef* OCG) { return TOCGDefaults(GetOCProperties()).IsVisible(OCG); }

int32_t TPDFDocument::GetOCGCount() {
    const TPDFArray* groups = GetOCGArray();
    return groups ? groups->Count() : 0;
}

TPDFIndRef* TPDFDocument::GetOCG(int32_t Index) {
    if (Index < 1) return nullptr;
    const TPDFArray* groups = GetOCGArray();
    return groups ? PDFCast<TPDFIndRef>(groups->GetItem(Index - 1)) : nullptr;
}

TDVKOCGStateList TPDFDocument::GetOCGStates() {
    TDVKOCGStateList states;
    const TPDFArray* groups = GetOCGArray();
    if (!groups) return states;
    const TOCGDefaults defaults(GetOCProperties());
    states.reserve(static_cast<size_t>(groups->Count()));
    for (int32_t i = 0; i < groups->Count(); ++i) {
        auto* group = PDFCast<TPDFIndRef>(groups->GetItem(i));
        states.push_back({group, defaults.IsVisible(group)});
    }
    return states;
}

}  // namespace brinvale
