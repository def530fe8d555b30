// The document: its life cycle, warnings and the table of indirect objects as the rest of the engine sees it.
#include "pdf/core/DravikDocument.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace brinvale {

// Holds each indirect object's identity and reads its body only when first asked for, through the
// document. The document wires its arena's callbacks so that references resolve and new indirect
// objects are numbered through its own table. It keeps the objects in a deque beside a lookup of
// (object number, index) pairs sorted by number, which FindIndirectObject searches and AddIndirect
// extends at the end. Reset returns every piece of state to empty and makes a fresh trailer and
// page tree.
TPDFIndObj::TPDFIndObj(TPDFDocument* Document, int32_t ObjNum, int32_t GenNum)
    : Document_(Document), ObjNum_(ObjNum), GenNum_(GenNum) {}

TPDFObject* TPDFIndObj::GetObject() {
    // Once loaded, the stored body is returned as it is, even when null; only an unloaded object
    // goes to the document's LoadIndirect.
    if (Loaded_) return Object_;
    return Document_->LoadIndirect(*this);
}

TPDFDocument::TPDFDocument(const TPDFLimits& Limits)
    : Limits_(Limits), Arena_(std::make_unique<TPDFStructure>(Limits)) {
    // A reference resolves by object number alone; its generation is ignored, and an unknown
    // number gives null.
    Arena_->OnLookup = [this](TPDFObject*, int32_t ObjNum, int32_t) -> TPDFObject* {
        TPDFIndObj* ind = FindIndirectObject(ObjNum);
        return ind ? ind->GetObject() : nullptr;
    };
    Arena_->OnAddIndirect = [this](TPDFObject*, TPDFObject* Obj) {
        TPDFIndObj* ind = AddIndirect(Obj);
        return TPDFObjectID{ind->ObjNum(), ind->GenNum()};
    };
    // The trailer and the page tree are first made by Reset, so the constructor needs this call.
    Reset();
}

TPDFDocument::~TPDFDocument() {
    // The page tree points into the arena; it goes first.
    PageTree_.reset();
}

void TPDFDocument::Reset() {
    // The page tree points into the arena, so it goes before the arena is reset.
    PageTree_.reset();
    Fonts_.clear();
    Images_.clear();
    IndObjs_.clear();
    Lookup_.clear();
    MaxObjNum_ = 0;
    ObjectStreams_.clear();
    Arena_->Reset();
    Trailer_ = Arena_->NewDictionary();
    TrailerRead_ = false;
    Seen_.Clear();
    Entries_.clear();
    SectionOffsets_.clear();
    Version_.clear();
    VersionChanged_ = false;
    FileText_.clear();
    // The file text can be large; this frees its storage rather than only its length.
    FileText_.shrink_to_fit();
    EncryptObjNum_ = 0;
    PasswordMatched_ = false;
    ResetSecurity();
    OpensWithoutPassword_ = false;
    Linearized_ = false;
    Hybrid_ = false;
    LoadDepth_ = 0;
    Warnings_.clear();
    PageTree_ = std::make_unique<TPDFPageTree>(nullptr);
}

void TPDFDocument::Warn(TPDFWarningKind Kind, int32_t ObjNum, int64_t Offset, std::string Message) {
    // With MaxLoadWarnings 3: the first two calls record their warnings, the third records the
    // Limit notice, and later ones are dropped. A limit of 0 or below counts as 1, which leaves
    // only the notice.
    const size_t cap = static_cast<size_t>(std::max(Limits_.MaxLoadWarnings, 1));
    if (Warnings_.size() + 1 < cap) {
        Warnings_.push_back({Kind, ObjNum, Offset, std::move(Message)});
    } else if (Warnings_.size() + 1 == cap) {
        Warnings_.push_back({TPDFWarningKind::Limit, 0, -1, "too many warnings; further ones are not recorded"});
    }
}

TPDFIndObj* TPDFDocument::IndirectObject(int32_t Index) const {
    if (Index < 0 || Index >= IndirectCount()) return nullptr;
    return const_cast<TPDFIndObj*>(&IndObjs_[static_cast<size_t>(Index)]);
}

TPDFIndObj* TPDFDocument::FindIndirectObject(int32_t ObjNum) const {
    // The binary search relies on Lookup_ being sorted by object number.
    auto it = std::lower_bound(Lookup_.begin(), Lookup_.end(), ObjNum,
                               [](const std::pair<int32_t, int32_t>& Item, int32_t Num) { return Item.first < Num; });
    if (it == Lookup_.end() || it->first != ObjNum) return nullptr;
    return IndirectObject(it->second);
}

TPDFIndObj* TPDFDocument::AddIndirect(TPDFObject* Obj) {
    if (!Obj) Obj = Arena_->NewNull();
    // A missing or non-numeric /Size becomes a number here, so the cast below never gives null.
    if (!PDFCast<TPDFNumeric>(Trailer_->GetValue("Size"))) Trailer_->SetValue("Size", Arena_->NewNumeric(1));
    // Loaded numbers stay below TPDFLimits::MaxObjectNumber, so this cannot run past 32 bits in practice;
    // the check keeps it that way for documents built in code.
    if (MaxObjNum_ == INT32_MAX) throw std::length_error("no object number left");
    const int32_t number = MaxObjNum_ + 1;
    // Adding to a deque at its end keeps earlier elements in place, so pointers handed out before
    // stay valid.
    TPDFIndObj& ind = IndObjs_.emplace_back(this, number, 0);
    ind.Loaded_ = true;
    // The new body counts as held in clear, so the writer encrypts it with the object's key.
    ind.Decrypted_ = true;
    ind.Object_ = Obj;
    // The new number is above every other, so the lookup stays sorted.
    Lookup_.emplace_back(number, static_cast<int32_t>(IndObjs_.size() - 1));
    MaxObjNum_ = number;
    Obj->SetIndirect(number, 0);
    auto* size = PDFCast<TPDFNumeric>(Trailer_->GetValue("Size"));
    // When the highest number was 7, the new object is 8 and /Size becomes 9.
    size->SetValue(static_cast<double>(number) + 1);
    return &ind;
}

TPDFIndRef* TPDFDocument::GetIndirectReference(TPDFObject* Obj) {
    TPDFIndObj* ind = AddIndirect(Obj);
    return Arena_->NewIndRef(ind->ObjNum(), ind->GenNum());
}

bool TPDFDocument::IsDecryptable() { return PasswordMatched_ && GetEncryptionState() == 1; }

}  // namespace brinvale
