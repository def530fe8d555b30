// The in-memory model of PDF objects: the arena that creates and owns every object of one document, the
// nine object kinds with their PDF text form, the forgiving object parser and the decoding of stream data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/core/DravikLimits.h"

namespace brinvale {

class TPDFStructure;
class TPDFDictionary;
class TPDFObjectStream;  // the parsed contents of an object stream; owned by the document

// Encrypts string and stream bytes on their way into an object's text, so that writing an encrypted file
// never changes the objects themselves. Each call replaces Out's contents; false leaves the bytes in clear.
class TPDFTextCipher {
public:
    virtual ~TPDFTextCipher() = default;
    virtual bool EncryptString(std::string_view Plain, std::string& Out) = 0;
    // Data of a stream whose dictionary has the /Type StreamType (empty when it has none).
    virtual bool EncryptStreamData(std::string_view StreamType, std::string_view Data, std::string& Out) = 0;
    // The size EncryptStreamData gives for Size bytes, when it is known ahead (-1: not known, or the data
    // stays in clear); AppendEncryptedStreamData then appends that many bytes to Out, without a copy of
    // the encrypted data of its own.
    virtual int64_t EncryptedStreamSize(std::string_view /*StreamType*/, size_t /*Size*/) { return -1; }
    virtual void AppendEncryptedStreamData(std::string_view /*Data*/, std::string& /*Out*/) {}
    // Checked for each dictionary: the /Contents of a signature dictionary stays in clear.
    virtual bool KeepsContentsInClear(const TPDFDictionary& Dict) const = 0;
};

// Number and generation of an indirect object, as handed out by the add-indirect event.
struct TPDFObjectID {
    int32_t ObjNum = 0;
    int32_t GenNum = 0;
};

// Base of the nine object kinds. Objects are created by the factories of TPDFStructure and owned by it;
// everything else (containers, documents, callers) only borrows plain pointers.
class TPDFObject {
public:
    TPDFObject(const TPDFObject&) = delete;
    TPDFObject& operator=(const TPDFObject&) = delete;
    virtual ~TPDFObject() = default;

    // The object as PDF text.
    std::string SaveToString() const;
    // Appends the same text to Out, its strings and stream data encrypted by Cipher when one is given.
    void AppendText(std::string& Out, TPDFTextCipher* Cipher = nullptr) const;
    // Hands the object back to its arena (see TPDFStructure::FreeObject); containers free themselves only,
    // their members stay live in the arena.
    virtual void Release();
    // Adds Delta to the object number of every reference the object holds, directly or nested; an object
    // met twice (shared or cyclic) is shifted once.
    void OffsetObjectNumbers(int32_t Delta);
    // True when the object directly holds Obj (a stream holds its dictionary and what that holds).
    virtual bool RefersTo(const TPDFObject* Obj) const;

    // Marks the object as the body of an indirect object. The arena never frees such a body on its own,
    // since the document's object table points at it; only Reset and the arena's end free it.
    void SetIndirect(int32_t ObjNum, int32_t GenNum);

    TPDFStructure* Owner() const { return Owner_; }
    bool IsIndirect() const { return Indirect_; }
    int32_t ObjNum() const { return ObjNum_; }
    int32_t GenNum() const { return GenNum_; }
    // One of "B" "N" "n" "s" "A" "I" "0" "D" "S".
    char Tag() const { return Tag_; }

    // Tag-checked casts: null for null input or another kind.
    template <typename T>
    T* As() {
        return Tag_ == T::KindTag ? static_cast<T*>(this) : nullptr;
    }
    template <typename T>
    const T* As() const {
        return Tag_ == T::KindTag ? static_cast<const T*>(this) : nullptr;
    }

protected:
    TPDFObject(TPDFStructure* Owner, char Tag) : Owner_(Owner), Tag_(Tag) {}

    // Appends the text form to Out. Depth counts the containers being written around this object; a
    // structure nested deeper than the arena allows (only possible through cycles built in code) raises
    // TPDFWriteNestingError, which a dictionary turns into its "% bug" line.
    virtual void WriteTo(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) const = 0;
    static void WriteChild(const TPDFObject* Child, std::string& Out, int32_t Depth, TPDFTextCipher* Cipher);

    // The members this object holds, for offsetting references; none in the base.
    virtual void ForEachMember(const std::function<void(TPDFObject*)>& Visit) const;
    // Called by the arena just before the object is destroyed: drops the holds on its members.
    virtual void DropHolds() {}
    virtual void ShiftOwnNumber(int32_t) {}

    // Hold counting: a container marks every member it stores, so the arena can refuse to free a held
    // object without asking every live object.
    static void Hold(TPDFObject* Obj) {
        if (Obj) ++Obj->Holders_;
    }
    static void Unhold(TPDFObject* Obj) {
        if (Obj && Obj->Holders_ > 0) --Obj->Holders_;
    }

private:
    friend class TPDFStructure;
    TPDFStructure* Owner_;
    int32_t ObjNum_ = 0;
    int32_t GenNum_ = 0;
    uint32_t Slot_ = 0;     // index in the arena's list, kept up to date when the list is compacted
    uint32_t Holders_ = 0;  // how many container places hold this object
    char Tag_;
    bool Indirect_ = false;
    uint8_t SizeClass_ = 0;  // which of the arena's free lists takes the object's memory back
};

// Free-standing form of the tag-checked cast.
template <typename T>
T* PDFCast(TPDFObject* Obj) {
    return Obj ? Obj->As<T>() : nullptr;
}
template <typename T>
const T* PDFCast(const TPDFObject* Obj) {
    return Obj ? Obj->As<T>() : nullptr;
}

class TPDFBoolean final : public TPDFObject {
public:
    static constexpr char KindTag = 'B';
    bool GetValue() const { return Value_; }
    void SetValue(bool Value) { Value_ = Value; }

private:
    friend class TPDFStructure;
    TPDFBoolean(TPDFStructure* Owner, bool Value) : TPDFObject(Owner, KindTag), Value_(Value) {}
    void WriteTo(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) const override;
    bool Value_;
};

class TPDFName final : public TPDFObject {
public:
    static constexpr char KindTag = 'N';
    // The name's bytes, without the slash.
    const std::string& Value() const { return Value_; }
    void SetValue(std::string Value);
    // Set on every name that serves as a dictionary key; a shared name is never freed on its own.
    bool IsShared() const { return Shared_; }

private:
    friend class TPDFStructure;
    friend class TPDFDictionary;
    TPDFName(TPDFStructure* Owner, std::string Value) : TPDFObject(Owner, KindTag), Value_(std::move(Value)) {}
    void WriteTo(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) const override;
    std::string Value_;
    bool Shared_ = false;
};

class TPDFNumeric final : public TPDFObject {
public:
    static constexpr char KindTag = 'n';
    double GetValue() const { return Value_; }
    // Also forgets the text the number was read from: from now on the arena's digits decide its text.
    void SetValue(double Value);
    // The value rounded to the nearest integer, halves to the even neighbour.
    int64_t GetInteger() const;

private:
    friend class TPDFStructure;
    TPDFNumeric(TPDFStructure* Owner, double Value) : TPDFObject(Owner, KindTag), Value_(Value) {}
    ~TPDFNumeric() override { ClearToken(); }
    void WriteTo(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) const override;
    std::string_view Token() const;
    void SetToken(std::string_view Token);
    void ClearToken();

    // The token of a number read from PDF text, written back as it was so that no precision is lost
    // (a FontMatrix entry 0.00048828125 must not come back as 0.0005); none for numbers made in code.
    // Numbers are the most common objects, so a short token (nearly all of them) lives inside the object
    // and only a longer one takes a heap block.
    static constexpr size_t kInlineToken = 16;
    static constexpr uint8_t kLongToken = 0xFF;
    uint8_t TokenSize_ = 0;  // 0: no token; up to kInlineToken: bytes in InlineToken_; kLongToken: LongToken_
    double Value_;
    union {
        char InlineToken_[kInlineToken];
        std::string* LongToken_;
    };
};

class TPDFString final : public TPDFObject {
public:
    static constexpr char KindTag = 's';
    static constexpr uint8_t ModeLiteral = 0;
    static constexpr uint8_t ModeHex = 1;
    // The unescaped bytes.
    const std::string& GetValue() const { return Value_; }
    void SetValue(std::string Value) { Value_ = std::move(Value); }
    // Only decides how the string is written: 0 literal, 1 hexadecimal (other values write nothing).
    uint8_t Mode() const { return Mode_; }

private:
    friend class TPDFStructure;
    TPDFString(TPDFStructure* Owner, std::string Value, uint8_t Mode)
        : TPDFObject(Owner, KindTag), Value_(std::move(Value)), Mode_(Mode) {}
    void WriteTo(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) const override;
    std::string Value_;
    uint8_t Mode_;
};

class TPDFIndRef final : public TPDFObject {
public:
    static constexpr char KindTag = 'I';
    int32_t GetObjNum() const { return RefObjNum_; }
    int32_t GetGenNum() const { return RefGenNum_; }
    // The body of the referenced object through the arena's lookup event; null without a handler or when
    // the handler finds nothing.
    TPDFObject* Resolve();

private:
    friend class TPDFStructure;
    TPDFIndRef(TPDFStructure* Owner, int32_t ObjNum, int32_t GenNum)
        : TPDFObject(Owner, KindTag), RefGenNum_(GenNum), RefObjNum_(ObjNum) {}
    void WriteTo(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) const override;
    void ShiftOwnNumber(int32_t Delta) override;
    int32_t RefGenNum_;
    int32_t RefObjNum_;
};

// Turns a reference into the object it refers to. Callers that cache or track objects set it; without it
// TPDFIndRef::Resolve (the arena's lookup) is used. It is only ever called with a TPDFIndRef.
using TResolveObjectEvent = std::function<TPDFObject*(TPDFObject* Ref)>;

// Obj itself unless it is a reference; a reference goes through the event (or TPDFIndRef::Resolve) and a
// reference that leads to another reference is followed a few steps at most. Null in, null out.
TPDFObject* ResolvePDFObject(TPDFObject* Obj, const TResolveObjectEvent& OnResolveObject);

class TPDFNull final : public TPDFObject {
public:
    static constexpr char KindTag = '0';

private:
    friend class TPDFStructure;
    explicit TPDFNull(TPDFStructure* Owner) : TPDFObject(Owner, KindTag) {}
    void WriteTo(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) const override;
};

class TPDFArray final : public TPDFObject {
public:
    static constexpr char KindTag = 'A';
    // Stores Obj at the end (null items are allowed and write as nothing).
    void Add(TPDFObject* Obj);
    // Announces N more items, so that adding them does not grow the storage step by step.
    void Reserve(int32_t N);
    int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
    // 0-based; null when out of range.
    TPDFObject* GetItem(int32_t Index) const;
    // Replaces the item at a 0-based Index; the old item stays live in the arena. Out of range: ignored.
    void SetItem(int32_t Index, TPDFObject* Obj);
    // Removes the item at a 0-based Index; it stays live in the arena. Out of range: ignored.
    void Delete(int32_t Index);
    // True when every item is a number (true for an empty array).
    bool IsAllNumeric() const;
    // True when the text form of some item equals Text exactly, such as "12 0 R".
    bool ContainsText(std::string_view Text) const;
    void Release() override;
    bool RefersTo(const TPDFObject* Obj) const override;

private:
    friend class TPDFStructure;
    explicit TPDFArray(TPDFStructure* Owner) : TPDFObject(Owner, KindTag) {}
    void WriteTo(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) const override;
    void ForEachMember(const std::function<void(TPDFObject*)>& Visit) const override;
    void DropHolds() override;
    std::vector<TPDFObject*> Items_;
};

struct TPDFDictionaryEntry {
    TPDFName* Key = nullptr;
    TPDFObject* Value = nullptr;
};

class TPDFDictionary final : public TPDFObject {
public:
    static constexpr char KindTag = 'D';
    ~TPDFDictionary() override;

    // Stores Value under the arena's key name for Key (TPDFStructure::GetKeyName): an existing entry with the
    // same key bytes is replaced in place, else the entry is appended. The dictionary itself is refused as
    // a value; a null Value removes the key, since a key without a value cannot be written.
    void SetValue(std::string_view Key, TPDFObject* Value);
    // The same with a ready key name, which becomes shared.
    void SetEntry(const TPDFDictionaryEntry& Entry);
    // 0-based index of the entry whose key equals Key byte for byte, or -1.
    int32_t IndexOfKey(std::string_view Key) const;
    // The value under Key or null; with Resolve a reference is replaced by what it resolves to.
    TPDFObject* GetValue(std::string_view Key, bool Resolve = false) const;
    // The value (references resolved) rounded to the nearest integer when it is a number, else Default.
    int32_t GetInteger(std::string_view Key, int32_t Default) const;
    // The value of /Type when it is a name stored directly, else empty.
    std::string GetTypeName() const;
    int32_t Count() const { return static_cast<int32_t>(Entries_.size()); }
    // The entry at a 0-based Index; both pointers null when out of range.
    TPDFDictionaryEntry GetEntry(int32_t Index) const;
    // Removes the entry; key and value stay live in the arena.
    void RemoveKey(std::string_view Key);
    // Releases a container value, then removes the entry. A released member is still held by the entry
    // at that moment, so nothing is freed: the effect is that of RemoveKey.
    void DeleteKey(std::string_view Key);
    // Removes every entry; keys and values stay live in the arena.
    void Clear();
    // Makes the entries copies of Source's (the same key and value objects). A dictionary of another
    // arena is copied through its text, parsed into this arena.
    void Assign(const TPDFDictionary* Source);
    void Release() override;
    bool RefersTo(const TPDFObject* Obj) const override;

private:
    friend class TPDFStructure;
    explicit TPDFDictionary(TPDFStructure* Owner);
    void WriteTo(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) const override;
    void ForEachMember(const std::function<void(TPDFObject*)>& Visit) const override;
    void DropHolds() override;
    friend class TPDFStream;
    // The text form; with Length not negative, /Length is written as that number (appended when absent).
    void WriteEntries(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher, int64_t Length) const;
    void StoreEntry(TPDFName* Key, TPDFObject* Value);
    void RemoveAt(int32_t Index);
    void ClearEntries();
    int32_t FindInIndex(std::string_view Key) const;

    std::vector<TPDFDictionaryEntry> Entries_;
    // A key index for big dictionaries, so that reading a dictionary of many keys is not quadratic; built
    // on demand and dropped when entries are removed or a key name changes its bytes.
    mutable std::unique_ptr<std::unordered_map<std::string, int32_t>> Index_;
    mutable uint64_t IndexEpoch_ = 0;
};

class TPDFStream final : public TPDFObject {
public:
    static constexpr char KindTag = 'S';
    TPDFDictionary* Dictionary() const { return Dictionary_; }
    // The stored bytes, still encoded.
    const std::string& Data() const { return Data_; }
    // Stores Data as the encoded data and sets /Length to its byte count.
    void SetRawData(std::string Data);
    // Stores Data, Flate-compressed with /Filter /FlateDecode when Compress is set, else as it is without
    // /Filter. Parameters of the old filter chain (/DecodeParms, /DP) are removed with it.
    void SetData(std::string_view Data, bool Compress);
    // Takes Dict as the stream's dictionary; the old one is freed unless another object holds it. A null
    // Dict is ignored.
    void SetDictionary(TPDFDictionary* Dict);
    // The data with the general filters of the /Filter chain applied in order; other filters leave the
    // bytes as they are. Bad data gives partial or empty output; never raises.
    std::string GetDecodedData() const;
    // Frees the stream and then its dictionary, each unless something else holds it.
    void Release() override;
    bool RefersTo(const TPDFObject* Obj) const override;

    // Cache of the parsed contents when this is an object stream; owned by the document.
    TPDFObjectStream* LinkedObject = nullptr;

private:
    friend class TPDFStructure;
    TPDFStream(TPDFStructure* Owner, TPDFDictionary* Dict);
    void WriteTo(std::string& Out, int32_t Depth, TPDFTextCipher* Cipher) const override;
    void ForEachMember(const std::function<void(TPDFObject*)>& Visit) const override;
    void DropHolds() override;
    TPDFDictionary* Dictionary_;
    std::string Data_;
};

// The arena and factory of one document's objects. Every object is created here, owned here and kept in
// creation order; an object is freed on its own only when nothing holds it, and everything is freed by
// Reset and by the arena's end. The arena is also the parse context: it carries the limits on input.
class TPDFStructure {
public:
    // Returns the body of the indirect object ObjNum/GenNum or null; set by the owning document.
    using TLookupEvent = std::function<TPDFObject*(TPDFObject* Sender, int32_t ObjNum, int32_t GenNum)>;
    // Makes Obj a new indirect object of the owning document and returns its number and generation.
    using TAddIndirectEvent = std::function<TPDFObjectID(TPDFObject* Sender, TPDFObject* Obj)>;
    // Damage the parser read past: the 0-based position in the parsed text and what it did.
    using TParseWarningEvent = std::function<void(size_t Position, const std::string& Message)>;

    explicit TPDFStructure(const TPDFLimits& Limits = TPDFLimits());
    ~TPDFStructure();
    TPDFStructure(const TPDFStructure&) = delete;
    TPDFStructure& operator=(const TPDFStructure&) = delete;

    // Frees every object and restores the default number format.
    void Reset();
    // Makes room for N more objects ahead of time.
    void ReserveSlots(int32_t N);

    TPDFBoolean* NewBoolean(bool Value);
    TPDFNumeric* NewNumeric(double Value);
    // Neither looked up nor shared.
    TPDFName* NewName(std::string Value);
    TPDFString* NewString(std::string Value, uint8_t Mode);
    TPDFIndRef* NewIndRef(int32_t ObjNum, int32_t GenNum);
    TPDFNull* NewNull();
    TPDFDictionary* NewDictionary();
    TPDFArray* NewArray();
    TPDFArray* NewObjectArray(const std::vector<TPDFObject*>& Items);
    TPDFArray* NewIntegerArray(const std::vector<int32_t>& Values);
    TPDFArray* NewRealArray(const std::vector<double>& Values);
    // A stream with a fresh dictionary and its data set by TPDFStream::SetData.
    TPDFStream* NewStream(std::string_view Data, bool Compress);

    // Frees Obj unless it is not a live object of this arena, is a shared name, is the body of an indirect
    // object, or is held by a live object. Returns whether it was freed. The objects Obj holds stay live.
    // Obj may belong to another arena or be null, but must not be an object that was already freed.
    bool FreeObject(TPDFObject* Obj);
    // Frees Root and every object it holds, directly or nested, when nothing holds Root and each of the others
    // is held only by its one place in Root's tree (as in a body just read from a file); the body of an
    // indirect object may be freed this way. Returns false and frees nothing otherwise.
    bool FreeTree(TPDFObject* Root);
    // The first live name, in creation order, whose value equals Value; null when none.
    TPDFName* FindName(std::string_view Value) const;
    // The name to use as a dictionary key: the common names are shared across the arena, any other key gets
    // a new name. The result is marked shared.
    TPDFName* GetKeyName(std::string_view Key);

    // Parses one object from Text (white space and comments before it skipped). Never raises: empty text,
    // text without an object, input nested deeper than the limits allow, or any failure gives a new
    // TPDFNull. Consumed is the 0-based position after the object (where the parse stopped). Inside a
    // dictionary or array a token that starts no value is skipped (OnParseWarning hears of it): in a
    // dictionary with its key, in an array as a null in its place. A container whose closer is missing ends
    // at an outer closer, at the end of the text or in front of "endobj", "stream" and the like.
    TPDFObject* ParseObjectEx(std::string_view Text, size_t& Consumed);
    TPDFObject* ParseObject(std::string_view Text);
    // Drops the first and last byte of a literal string token and resolves its escapes.
    static std::string DecodeLiteralString(std::string_view Text);
    // The bytes of a hexadecimal string token with its angle brackets (HexStringToBytes).
    static std::string DecodeHexString(std::string_view Text);

    // Live objects, in creation order. Visit may create and free objects.
    size_t LiveCount() const { return LiveCount_; }
    void ForEachObject(const std::function<void(TPDFObject*)>& Visit) const;
    // True when Obj is a live object of this arena (Obj as for FreeObject).
    bool Contains(const TPDFObject* Obj) const;

    TLookupEvent OnLookup;
    TAddIndirectEvent OnAddIndirect;
    // Unset by default; the document sets it while it parses one of its objects.
    TParseWarningEvent OnParseWarning;
    // Kept in step with NumberDigits by code that changes the precision; the writers read only the digits.
    std::string NumberFormat = "0.0000";
    // Most fraction digits written for a number made in code.
    int32_t NumberDigits = 4;
    TPDFLimits Limits;

private:
    friend class TPDFObject;
    friend class TPDFName;
    friend class TPDFDictionary;
    friend class TPDFParser;

    template <typename T, typename... Args>
    T* Make(Args&&... args);
    void AddObject(TPDFObject* Obj);
    void DestroyAt(size_t Slot);
    // Objects live in large blocks, handed out in order (no heap block and no allocator call per object);
    // a freed object's memory goes to the free list of its size class and is taken again first. The blocks
    // go back at once when the arena is reset or ends.
    void* Allocate(size_t Size, uint8_t& SizeClass);
    void Deallocate(void* Memory, uint8_t SizeClass);
    void Destroy(TPDFObject* Obj);
    void DestroyAll();
    void Compact();
    void CompactWhenSparse();
    // Frees every object created after the arena held Mark slots (a failed parse).
    void RollBackTo(size_t Mark);
    static void SetNumberToken(TPDFNumeric* Number, std::string Token);

    // The object list in chunks of a fixed size, so that growing it never moves (or copies) what it holds.
    class TObjectList {
    public:
        size_t size() const { return Size_; }
        TPDFObject*& operator[](size_t I) { return Chunks_[I >> kShift][I & kMask]; }
        TPDFObject* operator[](size_t I) const { return Chunks_[I >> kShift][I & kMask]; }
        TPDFObject* back() const { return (*this)[Size_ - 1]; }
        void push_back(TPDFObject* Obj) {
            // Slots are written before they are read (nothing reads at or past Size_): no clearing.
            if ((Size_ >> kShift) == Chunks_.size()) Chunks_.push_back(std::make_unique_for_overwrite<TPDFObject*[]>(kChunk));
            (*this)[Size_++] = Obj;
        }
        void pop_back() { --Size_; }
        // Only ever shrinks the list.
        void shrink_to(size_t N) { Size_ = std::min(Size_, N); }
        void clear() {
            Chunks_.clear();
            Chunks_.shrink_to_fit();
            Size_ = 0;
        }
        void reserve(size_t N) { Chunks_.reserve((N + kChunk - 1) >> kShift); }

    private:
        static constexpr size_t kShift = 13;
        static constexpr size_t kChunk = size_t{1} << kShift;
        static constexpr size_t kMask = kChunk - 1;
        std::vector<std::unique_ptr<TPDFObject*[]>> Chunks_;
        size_t Size_ = 0;
    };
    TObjectList Objects_;  // creation order; null where an object was freed
    static constexpr size_t kGrain = alignof(std::max_align_t);
    static constexpr size_t kSizeClasses = 16;  // objects up to 16 grains
    static constexpr size_t kBlockSize = size_t{64} << 10;
    std::vector<std::unique_ptr<std::byte[]>> Blocks_;
    std::byte* Cursor_ = nullptr;
    size_t Left_ = 0;
    void* FreeLists_[kSizeClasses] = {};
    size_t LiveCount_ = 0;
    size_t FreedSlots_ = 0;
    std::vector<TPDFObject*> TreeNodes_;  // FreeTree's work list, kept to save an allocation per call
    mutable int32_t Walkers_ = 0;  // ForEachObject calls in progress; the list is not compacted meanwhile
    // The shared key name of each common name, once looked up.
    std::vector<TPDFName*> CommonKeys_;
    // Changes whenever a shared name changes its bytes, so dictionary key indexes know to rebuild.
    uint64_t KeyEpoch_ = 0;
};

// Byte classes of PDF syntax. Byte 11 (vertical tab) is not white space.
bool IsPDFWhiteSpace(unsigned char C);
bool IsPDFDelimiter(unsigned char C);
bool IsPDFDigit(unsigned char C);
bool IsPDFHexDigit(unsigned char C);

// Lexical helpers shared by every reader of PDF and PostScript text (objects, content streams, inline image
// dictionaries, glyph procedures, CMaps, font programs, calculator functions): the two languages share
// white space, delimiters and comments, which run from "%" to the end of their line.
// The first position from Pos (0-based) before End that is neither white space nor inside a comment; End
// when there is none, Pos when Pos is not before End. End defaults to the end of Text.
size_t SkipPDFWhiteSpaceAndComments(std::string_view Text, size_t Pos, size_t End = std::string_view::npos);
// True for a byte that ends a regular token (a number, a name, an operator): white space or a delimiter.
inline bool EndsPDFToken(unsigned char C) { return IsPDFWhiteSpace(C) || IsPDFDelimiter(C); }
// Text with every comment outside literal strings turned into one blank, so that no keyword inside a
// comment is read by readers that search the text rather than tokenize it.
std::string PDFTextWithoutComments(std::string_view Text);

// "<...>" to bytes: the letters and digits between the brackets, upper-cased, padded to an even count, two
// per byte (a pair holding a letter above F gives 0). Empty when Text is not enclosed in angle brackets.
std::string HexStringToBytes(std::string_view Text);
// True when Text has one to three bytes, all octal digits.
bool IsOctalText(std::string_view Text);
// The bytes of a name's text (without its slash): every "#" with two hexadecimal digits stands for that
// byte; a "#" without them stays as it is.
std::string ResolveNameEscapes(std::string_view S);
// A name's bytes written as PDF text: "/" and the bytes, those that PDF syntax cannot carry as "#hh".
std::string PDFNameText(std::string_view Value);

}  // namespace brinvale
