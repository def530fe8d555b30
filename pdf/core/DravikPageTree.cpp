// Finding pages, their sizes and their resources.
#include "pdf/core/DravikPageTree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_set>

#include "pdf/core/DravikFont.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikGlyphCache.h"

namespace brinvale {

namespace {

constexpr std::string_view kOwnMarkKey = "LC";
constexpr std::string_view kOwnMarkValue = "vKTN";
// The streams that put the content of others between a save and a restore of the graphics state.
constexpr std::string_view kSaveStateData = "q\n";
constexpr std::string_view kRestoreStateData = "Q\n";

TPDFObject* ResolvedByReference(TPDFObject* Obj) {
    if (auto* Ref = PDFCast<TPDFIndRef>(Obj)) return Ref->Resolve();
    return Obj;
}

}  // namespace

bool ReadPageBox(TPDFObject* Value, TPDFPageBox& Box, const std::function<TPDFObject*(TPDFObject*)>& Resolve) {
    const auto* Array = PDFCast<TPDFArray>(Value);
    if (!Array || Array->Count() < 4) return false;
    double V[4];
    for (int32_t I = 0; I < 4; ++I) {
        TPDFObject* Item = Array->GetItem(I);
        const auto* Number = PDFCast<TPDFNumeric>(Resolve ? Resolve(Item) : ResolvedByReference(Item));
        if (!Number || !std::isfinite(Number->GetValue())) return false;
        V[I] = Number->GetValue();
    }
    const TPDFPageBox Ordered{std::fmin(V[0], V[2]), std::fmin(V[1], V[3]), std::fmax(V[0], V[2]),
                              std::fmax(V[1], V[3])};
    if (!(Ordered.Right > Ordered.Left) || !(Ordered.Top > Ordered.Bottom)) return false;
    Box = Ordered;
    return true;
}

TPDFObject* TPDFPageTree::Resolved(TPDFObject* Obj) { return ResolvedByReference(Obj); }

// Its /Type says what an entry is; without one, a dictionary with /Kids is a node and one without is a page,
// as readers take it. A dictionary of another type is no member of the tree.
TPDFPageTree::TKidKind TPDFPageTree::KindOfKid(const TPDFDictionary* Dict) {
    if (!Dict) return TKidKind::None;
    const std::string Type = Dict->GetTypeName();
    if (Type.empty()) return Dict->GetValue("Kids") ? TKidKind::Node : TKidKind::Page;
    if (Type == "Pages") return TKidKind::Node;
    if (Type == "Page") return TKidKind::Page;
    return TKidKind::None;
}

// A page written directly in /Kids is given an object of its own that the entry then refers to: the same
// page, which can now be named like any other (an open action's destination) and is written as a tree
// member should be. Without a way to register objects it stays where it is, and is still a page.
TPDFDictionary* TPDFPageTree::KidAt(TPDFArray* Kids, int32_t Index, TKidKind& Kind) {
    TPDFObject* Item = Kids->GetItem(Index);
    auto* Dict = PDFCast<TPDFDictionary>(Resolved(Item));
    Kind = KindOfKid(Dict);
    if (Kind == TKidKind::Page && Item == Dict && !Dict->IsIndirect())
        if (TPDFIndRef* Ref = RegisterIndirect(Dict)) Kids->SetItem(Index, Ref);
    return Dict;
}

// The state of one search for a page: the target, the pages passed so far and the nodes descended into,
// so that a /Kids loop is walked once.
struct TPDFPageTree::TWalk {
    int32_t Target = 0;
    int64_t Passed = 0;
    int32_t MaxDepth = 0;
    std::unordered_set<const TPDFDictionary*> Descended;
    // The pages of a full walk, in order, each with the node whose /Kids holds it.
    std::vector<std::pair<TPDFDictionary*, TPDFDictionary*>>* Found = nullptr;
};

TPDFPageTree::TPDFPageTree(TPDFDictionary* Root)
    : Painter_(std::make_unique<TPDFPainter>(this)), Annots_(std::make_unique<TPDFAnnots>()) {
    ConnectPainter();
    if (Root) {
        Structure_ = Root->Owner();
        Root_ = Root;
        SelectPage(1);
    }
    Painter_->NumberDigits = Structure_ ? Structure_->NumberDigits : 4;
}

TPDFPageTree::~TPDFPageTree() = default;

void TPDFPageTree::ConnectPainter() {
    Painter_->OnContentChanged = [this](TPDFPainter*) { StorePainterContent(); };
}

int32_t TPDFPageTree::GetPageCount() {
    CheckCount();
    const int32_t Count = CountCheck_.Count;
    PageCache_.erase(PageCache_.upper_bound(Count), PageCache_.end());
    return Count;
}

// A /Count that says more pages than the tree holds would have callers ask for pages that are not there,
// up to two billion times; one walk of the tree tells. The walk reads every page dictionary once.
void TPDFPageTree::CheckCount() {
    if (!Root_) {
        CountCheck_ = TCountCheck{};
        CountCheck_.Done = true;
        return;
    }
    const auto* Number = PDFCast<TPDFNumeric>(Root_->GetValue("Count", true));
    const double Raw = Number ? Number->GetValue() : std::nan("");
    auto* Kids = PDFCast<TPDFArray>(Root_->GetValue("Kids", true));
    const int32_t KidsCount = Kids ? Kids->Count() : 0;
    const bool Same = (Raw == CountCheck_.RawCount || (std::isnan(Raw) && std::isnan(CountCheck_.RawCount)));
    if (CountCheck_.Done && Same && Kids == CountCheck_.Kids && KidsCount == CountCheck_.KidsCount) return;

    CountCheck_ = TCountCheck{};
    CountCheck_.Done = true;
    CountCheck_.RawCount = Raw;
    CountCheck_.Kids = Kids;
    CountCheck_.KidsCount = KidsCount;
    std::vector<std::pair<TPDFDictionary*, TPDFDictionary*>>& Found = CountCheck_.Pages;
    // A catalog whose /Pages names a page rather than a node: a document of that one page.
    const bool RootIsPage = Root_->GetTypeName() == "Page";
    if (RootIsPage) {
        Found.emplace_back(Root_, nullptr);
    } else if (Kids) {
        TWalk Walk;
        Walk.MaxDepth = Structure_->Limits.MaxPageTreeDepth;
        Walk.Descended.insert(Root_);
        Walk.Found = &Found;
        CollectPages(Walk, Root_, Kids, 1);
    }
    // No /Count reads as 0, as before; a count within what the tree holds is the file's own.
    const int64_t Stated = Number ? Number->GetInteger() : 0;
    if (!RootIsPage && Stated >= 0 && Stated <= static_cast<int64_t>(Found.size())) {
        CountCheck_.Count = static_cast<int32_t>(Stated);
    } else {
        CountCheck_.Believed = false;
        CountCheck_.Count = static_cast<int32_t>(
            std::min<size_t>(Found.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
    }
}

void TPDFPageTree::CollectPages(TWalk& Walk, TPDFDictionary* Parent, TPDFArray* Kids, int32_t Depth) {
    for (int32_t I = 0; I < Kids->Count(); ++I) {
        TKidKind Kind = TKidKind::None;
        TPDFDictionary* Node = KidAt(Kids, I, Kind);
        if (Kind == TKidKind::Page) {
            Walk.Found->emplace_back(Node, Parent);
        } else if (Kind == TKidKind::Node) {
            auto* NodeKids = PDFCast<TPDFArray>(Node->GetValue("Kids", true));
            if (!NodeKids || Depth > Walk.MaxDepth || !Walk.Descended.insert(Node).second) continue;
            CollectPages(Walk, Node, NodeKids, Depth + 1);
        }
    }
}

TPDFDictionary* TPDFPageTree::GetPageDict(int32_t Page) {
    const int32_t Count = GetPageCount();
    if (Page < 1 || Page > Count) return nullptr;
    ParentNode_ = Root_;
    TPDFDictionary* Result = nullptr;
    auto* Kids = PDFCast<TPDFArray>(Root_->GetValue("Kids", true));
    if (CountCheck_.Believed && Kids) {
        // Most files keep every page directly under the root.
        if (Kids->Count() == Count) {
            TKidKind Kind = TKidKind::None;
            TPDFDictionary* Candidate = KidAt(Kids, Page - 1, Kind);
            if (Kind == TKidKind::Page) Result = Candidate;
        }
        if (!Result) {
            TWalk Walk;
            Walk.Target = Page;
            Walk.MaxDepth = Structure_->Limits.MaxPageTreeDepth;
            Walk.Descended.insert(Root_);
            Result = FindPageInKids(Walk, Kids, 1);
        }
    }
    // The tree's own counts lie (the root's, or a node's that sent the walk the wrong way): the full walk
    // found the pages.
    if (!Result && static_cast<size_t>(Page) <= CountCheck_.Pages.size())
        std::tie(Result, ParentNode_) = CountCheck_.Pages[static_cast<size_t>(Page - 1)];
    if (Result)
        PageCache_[Page] = Result;
    else
        PageCache_.erase(Page);
    return Result;
}

// A /Pages node whose pages all lie before the target is skipped by its /Count; the node that holds the
// target is descended into and ends the walk, found or not. A node that cannot be walked (no /Kids array,
// already descended into, or too deep) is skipped without counting.
TPDFDictionary* TPDFPageTree::FindPageInKids(TWalk& Walk, TPDFArray* Kids, int32_t Depth) {
    for (int32_t I = 0; I < Kids->Count(); ++I) {
        TKidKind Kind = TKidKind::None;
        TPDFDictionary* Node = KidAt(Kids, I, Kind);
        if (Kind == TKidKind::Page) {
            if (Walk.Passed + 1 == Walk.Target) return Node;
            ++Walk.Passed;
        } else if (Kind == TKidKind::Node) {
            const int64_t NodeCount = Node->GetInteger("Count", 0);
            if (Walk.Passed + NodeCount < Walk.Target) {
                Walk.Passed += NodeCount;
                continue;
            }
            auto* NodeKids = PDFCast<TPDFArray>(Node->GetValue("Kids", true));
            if (!NodeKids || Depth > Walk.MaxDepth || !Walk.Descended.insert(Node).second) continue;
            ParentNode_ = Node;
            return FindPageInKids(Walk, NodeKids, Depth + 1);
        }
    }
    return nullptr;
}

TPDFObject* TPDFPageTree::FindInherited(std::string_view Key, char KindTag,
                                        std::initializer_list<TPDFDictionary*> Fallbacks) const {
    std::unordered_set<const TPDFDictionary*> Seen;
    auto Holds = [&](TPDFDictionary* Node) -> TPDFObject* {
        if (!Node || !Seen.insert(Node).second) return nullptr;
        TPDFObject* Value = Node->GetValue(Key, true);
        if (!Value) return nullptr;
        if (KindTag == kAnyKind) return Value->Tag() == TPDFNull::KindTag ? nullptr : Value;
        return Value->Tag() == KindTag ? Value : nullptr;
    };
    const int32_t MaxSteps = Structure_ ? Structure_->Limits.MaxPageTreeDepth : 0;
    TPDFDictionary* Node = Page_;
    for (int32_t Step = 0; Node && Step <= MaxSteps; ++Step) {
        if (Seen.count(Node)) break;  // a /Parent loop
        if (TPDFObject* Value = Holds(Node)) return Value;
        Node = PDFCast<TPDFDictionary>(Node->GetValue("Parent", true));
    }
    for (TPDFDictionary* Fallback : Fallbacks)
        if (TPDFObject* Value = Holds(Fallback)) return Value;
    return nullptr;
}

double TPDFPageTree::GetPageWidth() { return PageExtent(true); }

double TPDFPageTree::GetPageHeight() { return PageExtent(false); }

// The nearest /MediaBox up the /Parent chain decides, as the renderer takes it, whatever it holds.
TPDFObject* TPDFPageTree::NearestMediaBox() const { return FindInherited("MediaBox", kAnyKind, {}); }

double TPDFPageTree::PageExtent(bool Width) {
    bool& Known = Width ? WidthKnown_ : HeightKnown_;
    double& Cached = Width ? CachedWidth_ : CachedHeight_;
    if (Known) return Cached;
    if (!Page_) return Width ? DefaultWidth_ : DefaultHeight_;
    TPDFObject* Nearest = NearestMediaBox();
    if (TPDFPageBox Box; ReadPageBox(Nearest, Box)) {
        Cached = Width ? Box.Right - Box.Left : Box.Top - Box.Bottom;
    } else {
        // Viewers need a usable MediaBox: the page gets one of its own. Without any, the default one; in
        // place of one that is no box (no area, no numbers), the letter size that readers and our renderer
        // draw such a page at.
        double BoxWidth = kLetterWidth, BoxHeight = kLetterHeight;
        if (!Nearest) {
            LoadDefaultPageSize();
            BoxWidth = DefaultWidth_;
            BoxHeight = DefaultHeight_;
        }
        Page_->RemoveKey("MediaBox");
        Page_->SetValue("MediaBox", Structure_->NewRealArray({0, 0, BoxWidth, BoxHeight}));
        Cached = Width ? BoxWidth : BoxHeight;
    }
    Known = true;
    return Cached;
}

void TPDFPageTree::LoadDefaultPageSize() {
    DefaultWidth_ = kLetterWidth;
    DefaultHeight_ = kLetterHeight;
    if (!Root_) return;
    if (TPDFPageBox Box; ReadPageBox(Root_->GetValue("MediaBox"), Box)) {
        DefaultWidth_ = Box.Right - Box.Left;
        DefaultHeight_ = Box.Top - Box.Bottom;
    }
}

TPDFDictionary* TPDFPageTree::GetResources() {
    if (!Page_) return nullptr;
    TPDFObject* Own = Page_->GetValue("Resources");
    if (Own) {
        if (auto* Dict = PDFCast<TPDFDictionary>(Resolved(Own))) return Dict;
    } else {
        // Look the page up again so that the parent node is this page's, whatever was looked up since.
        TPDFDictionary* Holder = GetPageDict(PageNumber_) == Page_ ? ParentNode_ : nullptr;
        if (auto* Inherited =
                PDFCast<TPDFDictionary>(FindInherited("Resources", TPDFDictionary::KindTag, {Holder, Root_})))
            return Inherited;
    }
    TPDFDictionary* Fresh = Structure_->NewDictionary();
    Page_->SetValue("Resources", Fresh);
    return Fresh;
}

void TPDFPageTree::AddFontResource(std::string_view ResourceName, TPDFIndRef* Reference) {
    if (!Page_ || !Reference) return;
    TPDFDictionary* Resources = GetResources();
    if (!Resources) return;
    auto* Fonts = PDFCast<TPDFDictionary>(Resolved(Resources->GetValue("Font")));
    if (!Fonts) {
        Fonts = Structure_->NewDictionary();
        Resources->SetValue("Font", Fonts);
    }
    // Anything under the name but a reference to this very font is stale.
    const auto* Existing = PDFCast<TPDFIndRef>(Fonts->GetValue(ResourceName));
    if (Existing && Existing->GetObjNum() == Reference->GetObjNum() &&
        Existing->GetGenNum() == Reference->GetGenNum())
        return;
    Fonts->SetValue(ResourceName, Reference);
}

void TPDFPageTree::AddFontResource(TPDFFont* Font) {
    if (Font) AddFontResource(Font->ResourceName(), Font->Reference());
}

void TPDFPageTree::GetPageOrigin(double& Left, double& Bottom) {
    Left = 0;
    Bottom = 0;
    if (TPDFPageBox Box; Page_ && ReadPageBox(NearestMediaBox(), Box)) {
        Left = Box.Left;
        Bottom = Box.Bottom;
    }
}

// ---- selecting a page and its writable content stream ----

void TPDFPageTree::SelectPage(int32_t Page) {
    WidthKnown_ = false;
    HeightKnown_ = false;
    const int32_t Count = GetPageCount();
    if (Page < 1 || Page > Count) Page = PageNumber_;
    TPDFDictionary* Dict = nullptr;
    if (Page >= 1 && Page < Count) {
        auto It = PageCache_.find(Page);
        if (It != PageCache_.end()) Dict = It->second;
    }
    if (!Dict) Dict = GetPageDict(Page);
    if (!Dict) {
        DetachPage();
        if (OnPageSelected) OnPageSelected(nullptr);
        return;
    }
    Page_ = Dict;
    PageNumber_ = Page;
    ContentStreams_.clear();
    if (auto* Annots = PDFCast<TPDFArray>(Page_->GetValue("Annots", true)))
        Annots_->Attach(Annots);
    else
        Annots_->Reset();

    TPDFArray* Contents = PrepareContentsArray();
    bool Writable = Contents != nullptr;
    if (Writable && NeedsNewStream(Contents)) {
        TNewStream Fresh = NewRegisteredStream(true);
        if (Fresh.Ref)
            Contents->Add(Fresh.Ref);
        else
            Writable = false;
    }
    if (Writable) Writable = CollectContentStreams(Contents);
    if (Writable)
        LoadPainter();
    else
        DetachStreams();
    if (OnPageSelected) OnPageSelected(Page_);
}

void TPDFPageTree::DetachPage() {
    Page_ = nullptr;
    Annots_->Reset();
    DetachStreams();
}

void TPDFPageTree::DetachStreams() {
    ContentStreams_.clear();
    StreamCount_ = 0;
    Painter_->NumberDigits = Structure_ ? Structure_->NumberDigits : 4;
    Painter_->OnContentChanged = nullptr;
    Painter_->Reset();
    ConnectPainter();
}

TPDFArray* TPDFPageTree::PrepareContentsArray() {
    TPDFObject* Value = Page_->GetValue("Contents");
    if (!Value) {
        TNewStream Fresh = NewRegisteredStream(true);
        if (!Fresh.Ref) return nullptr;
        TPDFArray* Contents = Structure_->NewArray();
        Contents->Add(Fresh.Ref);
        Page_->SetValue("Contents", Contents);
        return Contents;
    }
    if (auto* Ref = PDFCast<TPDFIndRef>(Value)) {
        // An indirect array stays indirect; a single stream is put into a direct array of its own, so
        // that further streams can follow it.
        if (auto* Contents = PDFCast<TPDFArray>(Ref->Resolve())) return Contents;
        TPDFArray* Contents = Structure_->NewArray();
        Contents->Add(Ref);
        Page_->SetValue("Contents", Contents);
        return Contents;
    }
    return PDFCast<TPDFArray>(Value);
}

// Only a stream the engine made itself, and one not yet grown too big, is written into.
bool TPDFPageTree::NeedsNewStream(TPDFArray* Contents) const {
    const auto* Last = PDFCast<TPDFStream>(Resolved(Contents->GetItem(Contents->Count() - 1)));
    if (!Last) return true;
    if (!ReuseAnyStream) {
        const auto* Mark = PDFCast<TPDFName>(Last->Dictionary()->GetValue(kOwnMarkKey));
        if (!Mark || Mark->Value() != kOwnMarkValue) return true;
    }
    return !UnlimitedStream && Last->Data().size() > MaxReusedStreamBytes;
}

// Items that are not streams are replaced by empty streams, so that the list and the array stay in step.
bool TPDFPageTree::CollectContentStreams(TPDFArray* Contents) {
    for (int32_t I = 0; I < Contents->Count(); ++I) {
        auto* Stream = PDFCast<TPDFStream>(Resolved(Contents->GetItem(I)));
        if (!Stream) {
            TNewStream Fresh = NewRegisteredStream(false);
            if (!Fresh.Ref) return false;
            Contents->SetItem(I, Fresh.Ref);
            Stream = Fresh.Stream;
        }
        ContentStreams_.push_back(Stream);
    }
    return !ContentStreams_.empty();
}

void TPDFPageTree::LoadPainter() {
    Painter_->NumberDigits = Structure_->NumberDigits;
    Painter_->OnContentChanged = nullptr;
    Painter_->Reset();
    ConnectPainter();
    Painter_->LoadContent(ContentStreams_.back()->GetDecodedData());
    StreamCount_ = static_cast<int32_t>(ContentStreams_.size());
}

TPDFPageTree::TNewStream TPDFPageTree::NewRegisteredStream(bool Marked) {
    if (!Structure_ || !Structure_->OnAddIndirect) return {};
    TPDFStream* Stream = Structure_->NewStream("", false);
    if (Marked) Stream->Dictionary()->SetValue(kOwnMarkKey, Structure_->NewName(std::string(kOwnMarkValue)));
    return {Stream, RegisterIndirect(Stream)};
}

bool TPDFPageTree::IsExistingContentIsolated(TPDFArray* Contents) const {
    const auto DataOf = [&](int32_t Index) -> std::string_view {
        const auto* Stream = PDFCast<TPDFStream>(Resolved(Contents->GetItem(Index)));
        return Stream ? std::string_view(Stream->Data()) : std::string_view();
    };
    const int32_t Count = Contents->Count();
    return Count >= 3 && DataOf(0) == kSaveStateData && DataOf(Count - 2) == kRestoreStateData;
}

void TPDFPageTree::IsolateExistingContent() {
    auto* Contents = PDFCast<TPDFArray>(Page_->GetValue("Contents", true));
    if (!Contents || Contents->Count() < 2 || IsExistingContentIsolated(Contents)) return;
    TNewStream Save = NewRegisteredStream(false);
    TNewStream Restore = NewRegisteredStream(false);
    if (!Save.Ref || !Restore.Ref) return;
    Save.Stream->SetData(kSaveStateData, false);
    Restore.Stream->SetData(kRestoreStateData, false);
    std::vector<TPDFObject*> Items{Save.Ref};
    for (int32_t I = 0; I + 1 < Contents->Count(); ++I) Items.push_back(Contents->GetItem(I));
    Items.push_back(Restore.Ref);
    Items.push_back(Contents->GetItem(Contents->Count() - 1));
    while (Contents->Count() > 0) Contents->Delete(Contents->Count() - 1);
    for (TPDFObject* Item : Items) Contents->Add(Item);
    ContentStreams_.insert(ContentStreams_.begin(), Save.Stream);
    ContentStreams_.insert(ContentStreams_.end() - 1, Restore.Stream);
    StreamCount_ = static_cast<int32_t>(ContentStreams_.size());
}

TPDFIndRef* TPDFPageTree::RegisterIndirect(TPDFObject* Obj) {
    if (!Structure_ || !Structure_->OnAddIndirect) return nullptr;
    const TPDFObjectID Id = Structure_->OnAddIndirect(Obj, Obj);
    return Structure_->NewIndRef(Id.ObjNum, Id.GenNum);
}

void TPDFPageTree::StorePainterContent() {
    if (StreamCount_ < 1 || ContentStreams_.size() < static_cast<size_t>(StreamCount_)) return;
    // Only a page that receives text gets its content isolated; selecting a page changes nothing else.
    if (StreamCount_ >= 2 && static_cast<size_t>(StreamCount_) == ContentStreams_.size()) IsolateExistingContent();
    ContentStreams_[StreamCount_ - 1]->SetData(Painter_->GetContent(), false);
}

}  // namespace brinvale
