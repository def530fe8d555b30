// The arena, the object kinds and the container operations.
#include "pdf/core/DravikStructure.h"

#include <algorithm>
#include <unordered_set>

#include "pdf/core/DravikMath.h"

namespace brinvale {

namespace {

// Keys that every document uses over and over; they share one name object per arena.
constexpr std::string_view kCommonNames =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents][BaseFont][PDF]"
    "[Text][ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1][TrueType][WinAnsiEncoding]"
    "[Filter][FlateDecode][Annot][URI][Goto][XYZ][vKTN][Dravik]";

// Builds "[Key]" and searches the whole list text, so a key counts as common when its bracketed
// form occurs anywhere in the list.
bool IsCommonName(std::string_view Key) {
    // The bracketed test of the list itself, so a key such as "Type][Name" counts as well.
    std::string bracketed;
    bracketed.reserve(Key.size() + 2);
    bracketed += '[';
    bracketed += Key;
    bracketed += ']';
    return kCommonNames.find(bracketed) != std::string_view::npos;
}

// Position of Key among the single common names, or -1 (for the odd keys that span several).
int32_t CommonNameIndex(std::string_view Key) {
    // Walks the list one bracketed name at a time, counting names; for example "Length" gives 1,
    // while a key that spans brackets matches no single name and gives -1.
    int32_t index = 0;
    size_t pos = 0;
    while (pos < kCommonNames.size()) {
        size_t close = kCommonNames.find(']', pos);
        // The text strictly between the '[' at pos and the next ']'.
        if (kCommonNames.substr(pos + 1, close - pos - 1) == Key) return index;
        pos = close + 1;
        ++index;
    }
    return -1;
}

// The number of bracketed names in kCommonNames; CommonNameIndex gives 0..30, which index
// CommonKeys_.
constexpr size_t kCommonNameCount = 31;
// Dictionaries up to this size are searched entry by entry; bigger ones get a key index.
constexpr size_t kIndexThreshold = 24;

}  // namespace

// ---- TPDFObject ----

void TPDFObject::Release() { Owner_->FreeObject(this); }

bool TPDFObject::RefersTo(const TPDFObject*) const { return false; }

void TPDFObject::SetIndirect(int32_t ObjNum, int32_t GenNum) {
    Indirect_ = true;
    ObjNum_ = ObjNum;
    GenNum_ = GenNum;
}

void TPDFObject::ForEachMember(const std::function<void(TPDFObject*)>&) const {}

void TPDFObject::OffsetObjectNumbers(int32_t Delta) {
    // Iterative walk with a visited set: shared members are shifted once and cycles end.
    std::unordered_set<const TPDFObject*> visited;
    std::vector<TPDFObject*> pending{this};
    while (!pending.empty()) {
        TPDFObject* obj = pending.back();
        pending.pop_back();
        // Null members are skipped, and an object already visited is not shifted again.
        if (!obj || !visited.insert(obj).second) continue;
        // Only references change their numbers here; the other kinds keep the base's empty
        // ShiftOwnNumber.
        obj->ShiftOwnNumber(Delta);
        obj->ForEachMember([&](TPDFObject* member) { pending.push_back(member); });
    }
}

// ---- simple kinds ----

void TPDFName::SetValue(std::string Value) {
    Value_ = std::move(Value);
    // A shared name may be a key in dictionaries whose key index maps its old bytes, so the
    // arena's epoch moves on and each of those indexes is rebuilt at its next lookup.
    if (Shared_) ++Owner()->KeyEpoch_;
}

void TPDFNumeric::SetValue(double Value) {
    Value_ = Value;
    ClearToken();
}

// Four grains of the arena: the token's length sits in the base's tail padding.
static_assert(sizeof(TPDFNumeric) <= 64);

std::string_view TPDFNumeric::Token() const {
    // The size byte tells which union member is live: kLongToken means the heap string, any other
    // value is the count of inline bytes.
    if (TokenSize_ == kLongToken) return *LongToken_;
    return {InlineToken_, TokenSize_};
}

void TPDFNumeric::SetToken(std::string_view Token) {
    // Frees an earlier long token first, so replacing a token never leaves its heap string behind.
    ClearToken();
    // Up to 16 bytes are copied inline; a 17-byte token gets a heap string and the size byte
    // kLongToken.
    if (Token.size() <= kInlineToken) {
        std::copy(Token.begin(), Token.end(), InlineToken_);
        TokenSize_ = static_cast<uint8_t>(Token.size());
    } else {
        LongToken_ = new std::string(Token);
        TokenSize_ = kLongToken;
    }
}

void TPDFNumeric::ClearToken() {
    // Only a long token owns memory; the inline bytes need no cleanup.
    if (TokenSize_ == kLongToken) delete LongToken_;
    TokenSize_ = 0;
}

// For example 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
int64_t TPDFNumeric::GetInteger() const { return RoundHalfEven(Value_); }

TPDFObject* TPDFIndRef::Resolve() {
    const auto& lookup = Owner()->OnLookup;
    // Without a lookup handler set by the document, no reference can be resolved.
    if (!lookup) return nullptr;
    return lookup(this, RefObjNum_, RefGenNum_);
}

TPDFObject* ResolvePDFObject(TPDFObject* Obj, const TResolveObjectEvent& OnResolveObject) {
    // A reference to a reference is legal but rare; a longer chain is a loop.
    constexpr int kMaxReferenceHops = 8;
    // At most 8 steps; a reference still left after them is given up as null, and a lookup that
    // finds nothing also ends in null.
    for (int hop = 0; hop < kMaxReferenceHops; ++hop) {
        auto* ref = PDFCast<TPDFIndRef>(Obj);
        if (!ref) return Obj;
        Obj = OnResolveObject ? OnResolveObject(ref) : ref->Resolve();
    }
    return PDFCast<TPDFIndRef>(Obj) ? nullptr : Obj;
}

void TPDFIndRef::ShiftOwnNumber(int32_t Delta) {
    // Added in unsigned arithmetic, so an overflowing sum wraps around instead of being undefined.
    RefObjNum_ = static_cast<int32_t>(static_cast<uint32_t>(RefObjNum_) + static_cast<uint32_t>(Delta));
}

// ---- TPDFArray ----

void TPDFArray::Add(TPDFObject* Obj) {
    Items_.push_back(Obj);
    // Hold ignores a null item; an object added twice is held twice.
    Hold(Obj);
}

void TPDFArray::Reserve(int32_t N) {
    // A count of zero or less is ignored, and the capacity only ever grows.
    if (N <= 0) return;
    size_t wanted = Items_.size() + static_cast<size_t>(N);
    if (Items_.capacity() < wanted) Items_.reserve(wanted);
}

TPDFObject* TPDFArray::GetItem(int32_t Index) const {
    if (Index < 0 || Index >= Count()) return nullptr;
    return Items_[static_cast<size_t>(Index)];
}

void TPDFArray::SetItem(int32_t Index, TPDFObject* Obj) {
    if (Index < 0 || Index >= Count()) return;
    TPDFObject*& slot = Items_[static_cast<size_t>(Index)];
    // The new item gains a hold and the old one loses one, but the old item is not freed; storing
    // the item already in the slot leaves its count unchanged.
    Hold(Obj);
    Unhold(slot);
    slot = Obj;
}

void TPDFArray::Delete(int32_t Index) {
    if (Index < 0 || Index >= Count()) return;
    Unhold(Items_[static_cast<size_t>(Index)]);
    // Later items move down by one index.
    Items_.erase(Items_.begin() + Index);
}

bool TPDFArray::IsAllNumeric() const {
    return std::all_of(Items_.begin(), Items_.end(),
                       [](const TPDFObject* item) { return item && item->Tag() == TPDFNumeric::KindTag; });
}

bool TPDFArray::ContainsText(std::string_view Text) const {
    return std::any_of(Items_.begin(), Items_.end(),
                       [&](const TPDFObject* item) { return item && item->SaveToString() == Text; });
}

void TPDFArray::Release() { Owner()->FreeObject(this); }

bool TPDFArray::RefersTo(const TPDFObject* Obj) const {
    // Only direct items are checked, not what nested containers hold.
    return Obj && std::find(Items_.begin(), Items_.end(), Obj) != Items_.end();
}

void TPDFArray::ForEachMember(const std::function<void(TPDFObject*)>& Visit) const {
    for (TPDFObject* item : Items_) Visit(item);
}

void TPDFArray::DropHolds() {
    // Called just before the array is destroyed, so its items no longer count it as a holder.
    for (TPDFObject* item : Items_) Unhold(item);
    Items_.clear();
}

// ---- TPDFDictionary ----

TPDFDictionary::TPDFDictionary(TPDFStructure* Owner) : TPDFObject(Owner, KindTag) {}

TPDFDictionary::~TPDFDictionary() = default;

int32_t TPDFDictionary::FindInIndex(std::string_view Key) const {
    const uint64_t epoch = Owner()->KeyEpoch_;
    // The index is built on first use and rebuilt whenever a shared key name changed its bytes
    // since it was built.
    if (!Index_ || IndexEpoch_ != epoch) {
        auto index = std::make_unique<std::unordered_map<std::string, int32_t>>();
        index->reserve(Entries_.size());
        // emplace keeps the first position for a key that occurs twice, so the index finds the
        // same entry as the linear search.
        for (size_t i = 0; i < Entries_.size(); ++i) index->emplace(Entries_[i].Key->Value(), static_cast<int32_t>(i));
        Index_ = std::move(index);
        IndexEpoch_ = epoch;
    }
    // The map is keyed by std::string, so each lookup copies Key.
    auto it = Index_->find(std::string(Key));
    return it == Index_->end() ? -1 : it->second;
}

int32_t TPDFDictionary::IndexOfKey(std::string_view Key) const {
    // Dictionaries of up to 24 entries are scanned; from 25 entries on, the key index is used.
    if (Entries_.size() > kIndexThreshold) return FindInIndex(Key);
    for (size_t i = 0; i < Entries_.size(); ++i)
        if (Entries_[i].Key->Value() == Key) return static_cast<int32_t>(i);
    return -1;
}

void TPDFDictionary::StoreEntry(TPDFName* Key, TPDFObject* Value) {
    // A null key is ignored, and the dictionary is refused as its own value.
    if (!Key || Value == this) return;
    if (!Value) {
        RemoveKey(Key->Value());
        return;
    }
    // Marking the key shared keeps the arena from freeing it on its own while the dictionary uses
    // it.
    Key->Shared_ = true;
    int32_t index = IndexOfKey(Key->Value());
    // The new key and value gain holds before the replaced ones lose theirs.
    Hold(Key);
    Hold(Value);
    if (index >= 0) {
        TPDFDictionaryEntry& entry = Entries_[static_cast<size_t>(index)];
        Unhold(entry.Key);
        Unhold(entry.Value);
        // The replaced entry keeps its position but takes the new key object; the old key and
        // value stay live in the arena.
        entry = {Key, Value};
        return;
    }
    Entries_.push_back({Key, Value});
    // An existing index is kept current for the appended entry; a missing index is built later on
    // demand.
    if (Index_) Index_->emplace(Key->Value(), static_cast<int32_t>(Entries_.size() - 1));
}

void TPDFDictionary::SetValue(std::string_view Key, TPDFObject* Value) {
    // Checked here as well, so a refused or null value never makes GetKeyName create a key name.
    if (Value == this) return;
    if (!Value) {
        RemoveKey(Key);
        return;
    }
    StoreEntry(Owner()->GetKeyName(Key), Value);
}

void TPDFDictionary::SetEntry(const TPDFDictionaryEntry& Entry) { StoreEntry(Entry.Key, Entry.Value); }

TPDFObject* TPDFDictionary::GetValue(std::string_view Key, bool Resolve) const {
    int32_t index = IndexOfKey(Key);
    if (index < 0) return nullptr;
    TPDFObject* value = Entries_[static_cast<size_t>(index)].Value;
    // Only one reference step is followed, and the result is null when the lookup finds nothing.
    if (Resolve)
        if (auto* ref = PDFCast<TPDFIndRef>(value)) return ref->Resolve();
    return value;
}

int32_t TPDFDictionary::GetInteger(std::string_view Key, int32_t Default) const {
    // For example 3.5 gives 4, and 4294967301 gives 5.
    auto* number = PDFCast<TPDFNumeric>(GetValue(Key, true));
    if (!number) return Default;
    // The low 32 bits, as the engine's callers expect of a rounded 64-bit value.
    return static_cast<int32_t>(static_cast<uint32_t>(number->GetInteger()));
}

std::string TPDFDictionary::GetTypeName() const {
    // /Type is not resolved: a /Type given as a reference gives the empty string.
    auto* name = PDFCast<TPDFName>(GetValue("Type"));
    return name ? name->Value() : std::string();
}

TPDFDictionaryEntry TPDFDictionary::GetEntry(int32_t Index) const {
    // Returns a copy; changing it changes nothing in the dictionary.
    if (Index < 0 || Index >= Count()) return {};
    return Entries_[static_cast<size_t>(Index)];
}

void TPDFDictionary::RemoveAt(int32_t Index) {
    // Index must be in range, as the callers check. The entry is copied before the erase so that
    // its key and value can still lose their holds.
    TPDFDictionaryEntry entry = Entries_[static_cast<size_t>(Index)];
    Entries_.erase(Entries_.begin() + Index);
    Unhold(entry.Key);
    Unhold(entry.Value);
    // Positions after the removed entry shift down, so the key index is dropped and built again
    // when it is next needed.
    Index_.reset();
}

void TPDFDictionary::RemoveKey(std::string_view Key) {
    int32_t index = IndexOfKey(Key);
    if (index >= 0) RemoveAt(index);
}

void TPDFDictionary::DeleteKey(std::string_view Key) {
    int32_t index = IndexOfKey(Key);
    if (index < 0) return;
    // A released member is still held by this entry, so the arena keeps it; only the entry goes.
    TPDFObject* value = Entries_[static_cast<size_t>(index)].Value;
    // Only dictionaries and arrays are released; other values are left alone before the entry
    // goes.
    if (value && (value->Tag() == TPDFDictionary::KindTag || value->Tag() == TPDFArray::KindTag)) value->Release();
    RemoveAt(index);
}

void TPDFDictionary::ClearEntries() {
    for (const TPDFDictionaryEntry& entry : Entries_) {
        Unhold(entry.Key);
        Unhold(entry.Value);
    }
    Entries_.clear();
    Index_.reset();
}

void TPDFDictionary::Clear() { ClearEntries(); }

void TPDFDictionary::Assign(const TPDFDictionary* Source) {
    if (!Source || Source == this) return;
    // In the same arena the key and value objects themselves are shared and gain one more hold
    // each.
    if (Source->Owner() == Owner()) {
        // Copy first: Source may hold this dictionary's own members.
        std::vector<TPDFDictionaryEntry> copy = Source->Entries_;
        ClearEntries();
        for (const TPDFDictionaryEntry& entry : copy) StoreEntry(entry.Key, entry.Value);
        return;
    }
    std::string text = Source->SaveToString();
    // Another arena's objects cannot be stored here, so Source is written as text and parsed into
    // this arena.
    TPDFObject* parsed = Owner()->ParseObject(text);
    ClearEntries();
    // When the parse gives no dictionary (a failed parse gives a null), this dictionary stays
    // empty. Freeing the parsed carrier drops its holds, so its members end up held only by this
    // dictionary.
    if (auto* dict = PDFCast<TPDFDictionary>(parsed)) {
        for (const TPDFDictionaryEntry& entry : dict->Entries_) StoreEntry(entry.Key, entry.Value);
    }
    // The parsed container was only a carrier for its members.
    Owner()->FreeObject(parsed);
}

void TPDFDictionary::Release() { Owner()->FreeObject(this); }

bool TPDFDictionary::RefersTo(const TPDFObject* Obj) const {
    if (!Obj) return false;
    return std::any_of(Entries_.begin(), Entries_.end(),
                       [&](const TPDFDictionaryEntry& entry) { return entry.Key == Obj || entry.Value == Obj; });
}

void TPDFDictionary::ForEachMember(const std::function<void(TPDFObject*)>& Visit) const {
    for (const TPDFDictionaryEntry& entry : Entries_) Visit(entry.Value);
}

void TPDFDictionary::DropHolds() { ClearEntries(); }

// ---- TPDFStream (the data part lives beside the filters) ----

TPDFStream::TPDFStream(TPDFStructure* Owner, TPDFDictionary* Dict) : TPDFObject(Owner, KindTag), Dictionary_(Dict) {
    // The dictionary is held, so the arena refuses to free it while the stream lives.
    Hold(Dictionary_);
}

void TPDFStream::SetDictionary(TPDFDictionary* Dict) {
    // A null dictionary, or the one already set, is ignored.
    if (!Dict || Dict == Dictionary_) return;
    TPDFDictionary* old = Dictionary_;
    // The new dictionary is held before the old one loses its hold. The old one then goes through
    // FreeObject, which keeps it when it is indirect or another object still holds it.
    Hold(Dict);
    Dictionary_ = Dict;
    Unhold(old);
    Owner()->FreeObject(old);
}

void TPDFStream::Release() {
    // Both are read before the stream may be destroyed.
    TPDFStructure* owner = Owner();
    TPDFDictionary* dict = Dictionary_;
    // The dictionary is freed only when the stream itself was freed; a held or indirect stream
    // keeps both.
    if (owner->FreeObject(this)) owner->FreeObject(dict);
}

bool TPDFStream::RefersTo(const TPDFObject* Obj) const {
    // The stream counts as holding its own dictionary, so the dictionary is never freed under it.
    return Obj && (Obj == Dictionary_ || (Dictionary_ && Dictionary_->RefersTo(Obj)));
}

void TPDFStream::ForEachMember(const std::function<void(TPDFObject*)>& Visit) const { Visit(Dictionary_); }

void TPDFStream::DropHolds() { Unhold(Dictionary_); }

// ---- TPDFStructure ----

namespace {

// Under the address sanitizer every object is a heap block of its own, so that a use after free is seen.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedHeap = true;
#else
constexpr bool kSanitizedHeap = false;
#endif
#else
constexpr bool kSanitizedHeap = false;
#endif

}  // namespace

// One empty slot for each common name.
TPDFStructure::TPDFStructure(const TPDFLimits& Limits) : Limits(Limits), CommonKeys_(kCommonNameCount, nullptr) {}

TPDFStructure::~TPDFStructure() { DestroyAll(); }

void TPDFStructure::DestroyAll() {
    // Members are not unheld here: every object goes, and the memory goes with the blocks.
    for (size_t i = 0; i < Objects_.size(); ++i)
        if (TPDFObject* obj = Objects_[i]) Destroy(obj);
    Objects_.clear();
    Blocks_.clear();
    Blocks_.shrink_to_fit();
    // The cursor and the space left point into the blocks just dropped, so the next Allocate
    // starts a fresh block.
    Cursor_ = nullptr;
    Left_ = 0;
    // The free lists link memory inside the dropped blocks and must not be followed again.
    std::fill(std::begin(FreeLists_), std::end(FreeLists_), nullptr);
}

void TPDFStructure::Reset() {
    NumberFormat = "0.0000";
    NumberDigits = 4;
    DestroyAll();
    LiveCount_ = 0;
    FreedSlots_ = 0;
    // The remembered names were destroyed with everything else.
    std::fill(CommonKeys_.begin(), CommonKeys_.end(), nullptr);
    // Moves the epoch on, as when a shared key name changes its bytes.
    ++KeyEpoch_;
}

void TPDFStructure::ReserveSlots(int32_t N) {
    if (N > 0) Objects_.reserve(Objects_.size() + static_cast<size_t>(N));
}

void* TPDFStructure::Allocate(size_t Size, uint8_t& SizeClass) {
    // Sizes are rounded up to whole grains: with a 16-byte grain, a 40-byte object takes 3 grains,
    // size class 2, 48 bytes.
    const size_t grains = (Size + kGrain - 1) / kGrain;
    SizeClass = static_cast<uint8_t>(grains - 1);
    // Under the sanitizer each object is its own heap block and the free lists stay unused.
    if constexpr (kSanitizedHeap) return ::operator new(Size);
    if (void* reused = FreeLists_[SizeClass]) {
        // The first word of a freed block links to the next free block of the same class.
        FreeLists_[SizeClass] = *static_cast<void**>(reused);
        return reused;
    }
    const size_t bytes = grains * kGrain;
    // A block whose remainder is too small is left behind with that remainder unused, and a new 64
    // KiB block starts.
    if (Left_ < bytes) {
        Blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockSize));
        Cursor_ = Blocks_.back().get();
        Left_ = kBlockSize;
    }
    void* memory = Cursor_;
    Cursor_ += bytes;
    Left_ -= bytes;
    return memory;
}

void TPDFStructure::Deallocate(void* Memory, uint8_t SizeClass) {
    if constexpr (kSanitizedHeap) {
        ::operator delete(Memory);
        return;
    }
    *static_cast<void**>(Memory) = FreeLists_[SizeClass];
    FreeLists_[SizeClass] = Memory;
}

void TPDFStructure::Destroy(TPDFObject* Obj) {
    // The size class is read before the destructor runs, since the object is gone afterwards.
    const uint8_t sizeClass = Obj->SizeClass_;
    Obj->~TPDFObject();
    Deallocate(Obj, sizeClass);
}

template <typename T, typename... Args>
T* TPDFStructure::Make(Args&&... args) {
    // At most 16 grains, so the size class always indexes one of the 16 free lists.
    static_assert(sizeof(T) <= kSizeClasses * kGrain && alignof(T) <= kGrain);
    uint8_t sizeClass = 0;
    void* memory = Allocate(sizeof(T), sizeClass);
    T* obj = nullptr;
    // A constructor that throws hands its memory back before the exception goes on.
    try {
        obj = ::new (memory) T(this, std::forward<Args>(args)...);
    } catch (...) {
        Deallocate(memory, sizeClass);
        throw;
    }
    // Set after construction, because the base constructor leaves it 0.
    obj->SizeClass_ = sizeClass;
    try {
        // Growing the object list can throw; the object is then destroyed so that no memory is
        // lost.
        AddObject(obj);
    } catch (...) {
        Destroy(obj);
        throw;
    }
    return obj;
}

void TPDFStructure::AddObject(TPDFObject* Obj) {
    // The slot is the object's index in the list, which Contains checks against.
    Obj->Slot_ = static_cast<uint32_t>(Objects_.size());
    Objects_.push_back(Obj);
    ++LiveCount_;
}

TPDFBoolean* TPDFStructure::NewBoolean(bool Value) { return Make<TPDFBoolean>(Value); }
TPDFNumeric* TPDFStructure::NewNumeric(double Value) { return Make<TPDFNumeric>(Value); }
TPDFName* TPDFStructure::NewName(std::string Value) { return Make<TPDFName>(std::move(Value)); }
TPDFString* TPDFStructure::NewString(std::string Value, uint8_t Mode) { return Make<TPDFString>(std::move(Value), Mode); }
TPDFIndRef* TPDFStructure::NewIndRef(int32_t ObjNum, int32_t GenNum) { return Make<TPDFIndRef>(ObjNum, GenNum); }
TPDFNull* TPDFStructure::NewNull() { return Make<TPDFNull>(); }
TPDFDictionary* TPDFStructure::NewDictionary() { return Make<TPDFDictionary>(); }
TPDFArray* TPDFStructure::NewArray() { return Make<TPDFArray>(); }

TPDFArray* TPDFStructure::NewObjectArray(const std::vector<TPDFObject*>& Items) {
    TPDFArray* array = NewArray();
    // Each Add below holds its item.
    array->Items_.reserve(Items.size());
    for (TPDFObject* item : Items) array->Add(item);
    return array;
}

TPDFArray* TPDFStructure::NewIntegerArray(const std::vector<int32_t>& Values) {
    TPDFArray* array = NewArray();
    array->Items_.reserve(Values.size());
    // Each value becomes a new number held only by the array.
    for (int32_t value : Values) array->Add(NewNumeric(value));
    return array;
}

TPDFArray* TPDFStructure::NewRealArray(const std::vector<double>& Values) {
    TPDFArray* array = NewArray();
    array->Items_.reserve(Values.size());
    for (double value : Values) array->Add(NewNumeric(value));
    return array;
}

TPDFStream* TPDFStructure::NewStream(std::string_view Data, bool Compress) {
    // The dictionary is made first and held by the stream's constructor.
    TPDFStream* stream = Make<TPDFStream>(NewDictionary());
    stream->SetData(Data, Compress);
    return stream;
}

bool TPDFStructure::Contains(const TPDFObject* Obj) const {
    // Only the owner and the slot are read, never the object behind a foreign pointer's members.
    if (!Obj || Obj->Owner_ != this) return false;
    size_t slot = Obj->Slot_;
    // A freed slot is null and compaction updates Slot_, so only a live object of this arena
    // matches its own slot.
    return slot < Objects_.size() && Objects_[slot] == Obj;
}

bool TPDFStructure::FreeObject(TPDFObject* Obj) {
    if (!Contains(Obj)) return false;
    // A shared name may be a key of any dictionary, so it is never freed on its own.
    if (auto* name = PDFCast<TPDFName>(Obj); name && name->Shared_) return false;
    if (Obj->Indirect_ || Obj->Holders_ > 0) return false;
    // The object's own holds are dropped by DestroyAt; its members stay live.
    DestroyAt(Obj->Slot_);
    return true;
}

bool TPDFStructure::FreeTree(TPDFObject* Root) {
    if (!Contains(Root) || Root->Holders_ > 0) return false;
    // Every member must have exactly one holder, its place in the tree: then the walk meets each object once
    // and nothing outside the tree can point at what goes.
    std::vector<TPDFObject*>& nodes = TreeNodes_;
    // First pass: collect the tree breadth first and check each member, freeing nothing, so a
    // refusal leaves everything as it was.
    nodes.clear();
    nodes.push_back(Root);
    auto take = [&](TPDFObject* Member) {
        if (!Member) return true;
        // Unlike Root, a member may not be the body of an indirect object, and it must be held
        // exactly once.
        if (Member->Owner_ != this || Member->Holders_ != 1 || Member->Indirect_) return false;
        nodes.push_back(Member);
        return true;
    };
    for (size_t i = 0; i < nodes.size(); ++i) {
        TPDFObject* obj = nodes[i];
        bool exclusive = true;
        if (auto* dict = obj->As<TPDFDictionary>()) {
            for (const TPDFDictionaryEntry& entry : dict->Entries_)
                exclusive = exclusive && take(entry.Key) && take(entry.Value);
        } else if (auto* array = obj->As<TPDFArray>()) {
            for (TPDFObject* item : array->Items_) exclusive = exclusive && take(item);
        } else if (auto* stream = obj->As<TPDFStream>()) {
            // The parsed contents of an object stream point back at it.
            exclusive = !stream->LinkedObject && take(stream->Dictionary_);
        }
        if (!exclusive) return false;
    }
    // Second pass: every holder of these objects is in the tree as well, so they are destroyed
    // without dropping holds.
    for (TPDFObject* obj : nodes) {
        // A freed key name may be remembered as a common key; its slot is cleared so that
        // GetKeyName never hands it out again.
        if (obj->Tag_ == TPDFName::KindTag)
            for (TPDFName*& known : CommonKeys_)
                if (known == obj) known = nullptr;
        Objects_[obj->Slot_] = nullptr;
        Destroy(obj);
    }
    LiveCount_ -= nodes.size();
    FreedSlots_ += nodes.size();
    CompactWhenSparse();
    return true;
}

void TPDFStructure::DestroyAt(size_t Slot) {
    TPDFObject* obj = Objects_[Slot];
    // The slot is emptied before the object goes, so nothing finds it through the list meanwhile.
    Objects_[Slot] = nullptr;
    obj->DropHolds();
    Destroy(obj);
    --LiveCount_;
    ++FreedSlots_;
    CompactWhenSparse();
}

void TPDFStructure::CompactWhenSparse() {
    // Freed slots are closed up in batches, which keeps creation order and makes freeing cheap; never while
    // someone walks the list.
    if (Walkers_ == 0 && FreedSlots_ > 1024 && FreedSlots_ > LiveCount_) Compact();
}

void TPDFStructure::Compact() {
    size_t out = 0;
    // Live objects move down in order and learn their new slot, so creation order is kept.
    for (size_t i = 0; i < Objects_.size(); ++i) {
        if (!Objects_[i]) continue;
        Objects_[i]->Slot_ = static_cast<uint32_t>(out);
        if (out != i) {
            Objects_[out] = Objects_[i];
            Objects_[i] = nullptr;
        }
        ++out;
    }
    // Only the size shrinks; the chunks stay allocated.
    Objects_.shrink_to(out);
    FreedSlots_ = 0;
}

void TPDFStructure::RollBackTo(size_t Mark) {
    // The objects after Mark were made by one parse and hold only each other; nothing before them holds
    // them, so they go without dropping holds.
    while (Objects_.size() > Mark) {
        if (TPDFObject* obj = Objects_.back()) {
            Destroy(obj);
            --LiveCount_;
        } else {
            // An empty slot behind Mark was counted as freed, so that count goes down as the slot
            // goes.
            --FreedSlots_;
        }
        Objects_.pop_back();
    }
}

// Gives the parser, a friend of the arena, a way to reach the number's private SetToken.
void TPDFStructure::SetNumberToken(TPDFNumeric* Number, std::string Token) { Number->SetToken(Token); }

void TPDFStructure::ForEachObject(const std::function<void(TPDFObject*)>& Visit) const {
    // By index: Visit may create or free objects, which grows the list or empties slots.
    ++Walkers_;
    try {
        // The size is read again each time, so objects created during the walk are visited too.
        for (size_t i = 0; i < Objects_.size(); ++i)
            if (TPDFObject* obj = Objects_[i]) Visit(obj);
    } catch (...) {
        --Walkers_;
        throw;
    }
    --Walkers_;
}

TPDFName* TPDFStructure::FindName(std::string_view Value) const {
    // A linear scan of every slot, so each call costs time in step with the arena's size.
    for (size_t i = 0; i < Objects_.size(); ++i) {
        auto* name = PDFCast<TPDFName>(Objects_[i]);
        if (name && name->Value() == Value) return name;
    }
    return nullptr;
}

TPDFName* TPDFStructure::GetKeyName(std::string_view Key) {
    TPDFName* name = nullptr;
    // For example "Type" has index 3: the first call finds any live name "Type" (or makes one) and
    // remembers it, later calls take the remembered one.
    if (IsCommonName(Key)) {
        // A shared name is never freed on its own, so the remembered one stays valid until Reset.
        int32_t common = CommonNameIndex(Key);
        if (common >= 0) {
            TPDFName* known = CommonKeys_[static_cast<size_t>(common)];
            // The remembered name is checked again, since SetValue may have changed its bytes.
            name = (known && known->Value() == Key) ? known : FindName(Key);
            CommonKeys_[static_cast<size_t>(common)] = name;
        } else {
            // A key that matches the list text but no single name is searched for each time and
            // not remembered.
            name = FindName(Key);
        }
    }
    if (!name) {
        name = NewName(std::string(Key));
        // Only a key found among the common names is remembered; any other key gets a new name on
        // every call.
        int32_t common = IsCommonName(Key) ? CommonNameIndex(Key) : -1;
        if (common >= 0) CommonKeys_[static_cast<size_t>(common)] = name;
    }
    name->Shared_ = true;
    return name;
}

}  // namespace brinvale
