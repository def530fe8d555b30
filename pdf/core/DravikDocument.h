// One PDF document in memory: its arena of objects, its table of indirect objects, its trailer and page tree,
// and how a whole PDF file becomes one. The file stays in memory as one byte string for the document's life;
// every indirect object keeps only its place in it until it is first asked for.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/core/DravikExtraContainers.h"
#include "pdf/core/DravikFont.h"
#include "pdf/core/DravikLimits.h"
#include "pdf/core/DravikPageTree.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/crypto/DravikSecurity.h"
#include "platform/PlatformRandom.h"
#include "platform/PlatformStream.h"

namespace brinvale {

class TPDFDocument;

// One cross-reference entry kept while loading. The writer reuses the records as its table.
struct TPDFXRefEntry {
    int32_t ObjNum = 0;
    int32_t GenNum = 0;
    int32_t Offset = 0;  // byte offset in the file text; 0 for compressed entries
    bool InUse = false;
    uint32_t StreamNum = 0;    // the object stream of a compressed entry
    uint32_t StreamIndex = 0;  // the place in that object stream
    bool Compressed = false;
};

// What a load warning is about.
enum class TPDFWarningKind : uint8_t {
    Header,        // the "%PDF-" line, junk in front of it
    XRef,          // cross-reference sections and their entries
    Trailer,       // the trailer dictionary
    Object,        // an indirect object's header or body
    Stream,        // stream data: /Length, "endstream"
    ObjectStream,  // an object stream or a compressed object in it
    Limit,         // something dropped because it passes a limit
    Encryption,    // /Encrypt and passwords
    Pages,         // the page tree root
};

// Damage the loader met and what it did about it: never silent, never fatal on its own.
struct TPDFWarning {
    TPDFWarningKind Kind;
    int32_t ObjNum;   // the object concerned; 0 when none
    int64_t Offset;   // byte offset in the file text; -1 when none
    std::string Message;
};

// The parsed contents of one object stream, linked from its TPDFStream and owned by the document.
class TPDFObjectStream {
public:
    std::string DecodedData;
    // The pairs (object number, offset) of the stream's header as read; an item that is not a number is NaN.
    std::vector<double> Index;
    int32_t First = 0;  // byte offset of the first object inside DecodedData
    int32_t N = 0;      // number of objects

    // Pairs the index holds: N, or fewer when the index is short.
    int64_t PairCount() const;
    // The 0-based place at which the index lists ObjNum first; -1 when it does not.
    int64_t PlaceOf(int32_t ObjNum);

private:
    // (object number, place), sorted; built the first time a place has to be looked up by number.
    std::vector<std::pair<int32_t, int32_t>> Places_;
    bool PlacesBuilt_ = false;
};

// One indirect object of a document: its identity, its place in the file (or in an object stream), and
// its body once it has been read.
class TPDFIndObj {
public:
    TPDFIndObj(TPDFDocument* Document, int32_t ObjNum, int32_t GenNum);

    // The body, read on first use (and decrypted once when the document is encrypted and a password
    // matched). Null only while the object is being read already (a reference back to itself) or when the
    // reading nests deeper than the limits allow; a damaged object reads as a TPDFNull.
    TPDFObject* GetObject();
    // The object's source text: the file's bytes of its span, or for a compressed object its header and
    // its bytes in the object stream ("N G obj", CR, the bytes), "N G obj CR null CR endobj" when the
    // object stream does not hold it.
    std::string GetText();

    int32_t ObjNum() const { return ObjNum_; }
    int32_t GenNum() const { return GenNum_; }
    bool IsLoaded() const { return Loaded_; }
    // The body when loaded, else null; never reads.
    TPDFObject* LoadedObject() const { return Object_; }
    int32_t Offset() const { return Offset_; }
    int32_t Span() const { return Span_; }
    bool IsCompressed() const { return Compressed_; }
    uint32_t StreamNum() const { return StreamNum_; }
    uint32_t StreamIndex() const { return StreamIndex_; }
    // The body is held decrypted (or needs no decryption). The writer clears it after encrypting a body for
    // saving and sets it again after decrypting it back.
    bool IsDecrypted() const { return Decrypted_; }
    void SetDecrypted(bool Value) { Decrypted_ = Value; }

    // ---- Saving (DravikDocumentSave.cpp) ----
    // The object as the writer puts it into a file: "N G obj", LF, the body's text, LF unless that text
    // ends with one, "endobj", LF. Reads the body first when it has not been read; a body that cannot be
    // read is written as null. The generation is the one the writer's table gives the object.
    // With a Cipher, the body's strings and stream data are written encrypted; the body stays as it is.
    std::string WriteText(TPDFTextCipher* Cipher = nullptr);
    // The same into Out, whose contents are replaced and whose storage is reused.
    void WriteTextTo(std::string& Out, TPDFTextCipher* Cipher = nullptr);
    // When the body is held decrypted: encrypts every string and stream data in it with the object's key
    // and marks it not decrypted. True when it did, so that the writer knows to decrypt it back.
    bool EncryptForSave();
    // Forgets a body read from the file, so that the writer holds one object at a time: the body's objects
    // go back to the arena when nothing else holds any of them (TPDFStructure::FreeTree), and the object is
    // read again on its next use. Decrypted is the state the object returns to. False when the body stays.
    bool Unload(bool Decrypted);

private:
    friend class TPDFDocument;
    TPDFDocument* Document_;
    int32_t ObjNum_;
    int32_t GenNum_;
    bool Loaded_ = false;
    bool Loading_ = false;  // being read now: a reference back to it must not read it again
    TPDFObject* Object_ = nullptr;
    int32_t Offset_ = 0;
    int32_t Span_ = 0;
    bool Decrypted_ = false;
    bool Compressed_ = false;
    uint32_t StreamNum_ = 0;
    uint32_t StreamIndex_ = 0;
};

// The writer's cipher for an encrypted document (DravikDocumentSecurity.cpp): each object's strings and
// stream data are encrypted with that object's key as its text is made, the IVs drawn from one random
// pool for the whole save. The keys are wiped at the end.
class TPDFSaveCipher final : public TPDFTextCipher {
public:
    explicit TPDFSaveCipher(TPDFDocument& Doc) : Doc_(Doc) {}
    ~TPDFSaveCipher() override;
    TPDFSaveCipher(const TPDFSaveCipher&) = delete;
    TPDFSaveCipher& operator=(const TPDFSaveCipher&) = delete;

    // Takes the key of the object written next; false when it has none (it is written in clear).
    bool SelectObject(int32_t ObjNum, int32_t GenNum);
    // Raise when the cipher fails, so that nothing meant to be encrypted is written in clear.
    bool EncryptString(std::string_view Plain, std::string& Out) override;
    bool EncryptStreamData(std::string_view StreamType, std::string_view Data, std::string& Out) override;
    int64_t EncryptedStreamSize(std::string_view StreamType, size_t Size) override;
    void AppendEncryptedStreamData(std::string_view Data, std::string& Out) override;
    bool KeepsContentsInClear(const TPDFDictionary& Dict) const override;

private:
    void Encrypt(std::string_view Plain, std::string& Out);
    TPDFDocument& Doc_;
    std::string Key_;
    TRandomPool Random_;
};

// ---- Catalog, information and viewer settings (DravikDocumentCatalog.cpp) ----
// One optional-content group of the catalog's /OCProperties /OCGs and whether it starts visible; the
// renderer hides what a hidden group marks.
struct TDVKOCGState {
    TPDFIndRef* OCG = nullptr;  // null when the /OCGs item is not a reference
    bool Visible = false;       // always false without a reference
};
using TDVKOCGStateList = std::vector<TDVKOCGState>;
// ---- end of catalog, information and viewer settings ----

class TPDFDocument {
public:
    // Load results.
    static constexpr int32_t LoadOK = 0;
    static constexpr int32_t LoadWrongPassword = 1;
    static constexpr int32_t LoadNotPDF = 2;

    explicit TPDFDocument(const TPDFLimits& Limits = TPDFLimits());
    virtual ~TPDFDocument();
    TPDFDocument(const TPDFDocument&) = delete;
    TPDFDocument& operator=(const TPDFDocument&) = delete;

    // Empties the document: a reset arena, a new empty trailer, no indirect objects, no file text, no
    // password or encryption state, no warnings, a page tree without pages.
    void Reset();

    // Reads the whole stream as one PDF file. 0 loaded; 1 the file is encrypted and Password opens neither
    // its user nor its owner side; 2 not a readable PDF file (also one encrypted in a way the handler
    // cannot open). After 1 or 2 the document is empty except for the warnings that tell why. Never raises.
    int32_t LoadFromStream(TStream& Stream, std::u16string_view Password);
    // The same for a file already in memory.
    int32_t LoadFromString(std::string Text, std::u16string_view Password);

    // Binary search of the object numbers; the generation is not compared. Null when absent.
    TPDFIndObj* FindIndirectObject(int32_t ObjNum) const;
    // Makes Obj a new indirect object (number = highest so far + 1, generation 0) and keeps the trailer's
    // /Size one above it.
    TPDFIndObj* AddIndirect(TPDFObject* Obj);
    // AddIndirect (Obj) and a new reference to it.
    TPDFIndRef* GetIndirectReference(TPDFObject* Obj);

    // ---- Saving (DravikDocumentSave.cpp) ----
    // The document as a new PDF file: a header, every indirect object written anew as an ordinary object
    // (object streams are dropped, their objects written one by one), one classic cross-reference table of
    // 20-byte entries, the trailer (/XRefStm removed, /Size set to the table's entry count), "startxref"
    // and "%%EOF". An encrypted document is written encrypted, each object with its own key, and is left
    // decrypted and usable afterwards. The document's entry records hold the written table afterwards.

    // Writes the file at FileName whole or not at all: a temporary file in the same folder is written,
    // flushed to disk and renamed over the target, so that a failed save leaves an old file as it was
    // (also when it is the file the document was loaded from). False when the file cannot be written
    // there (a missing folder, a target that is no regular file or that another open of this program
    // holds) or when anything fails while writing. A file that has to be written in place (other hard
    // links, a folder that takes no new names) gets its old bytes back on a failure; when even that fails,
    // the result is false and SaveDamage() says so.
    bool SaveToFile(std::u16string_view FileName);
    // The message naming the file when the last SaveToFile failed and the file may be damaged (its old
    // bytes could not be written back); empty otherwise.
    const std::string& SaveDamage() const { return SaveDamage_; }
    // Writes the whole file from Stream's position, object by object. False when an error is raised while
    // writing (the bytes written so far stay), or when the document cannot be written: an object number
    // above TPDFLimits::MaxObjectNumber, or a file of 2 GiB or more, which the table cannot address.
    bool SaveToStream(TStream& Stream);

    // ---- The calls into the security handler ----
    // The document's own standard security handler answers these (DravikDocumentSecurity.cpp); they stay
    // virtual so that a test can put a stand-in handler in its place.

    // 0 not encrypted, 1 encrypted in a way the handler opens, 2 encrypted otherwise.
    virtual int32_t GetEncryptionState();
    // Checks Password against the user and then the owner side; true when either matched.
    virtual bool CheckPassword(std::u16string_view Password);
    // The key of one object; empty for the /Encrypt object itself.
    virtual std::string ComputeObjectKey(int32_t ObjNum, int32_t GenNum);
    // Decrypts every string and stream data inside Obj in place.
    virtual void DecryptData(std::string_view Key, TPDFObject* Obj);
    // Encrypts every string and stream data inside Obj in place (the writer, before an object is written).
    virtual void EncryptData(std::string_view Key, TPDFObject* Obj);
    // The encryption state is 1 and a password matched.
    bool IsDecryptable();

    // ---- Security handler (DravikDocumentSecurity.cpp) ----
    // Encryption of the whole document at Level 0 (RC4 40-bit), 1 (RC4 128-bit), 2 (AES-128) or 3
    // (AES-256) with the basic and extended permission sets (four bits each, TPDFSecurityHandler's order).
    // Gives the trailer an /ID when it has none, writes a new /Encrypt dictionary as an indirect object and
    // marks every object as held in clear, so that the writer encrypts each one; objects added later are
    // held in clear too. Afterwards the document is as if opened with the owner password. Level 3 writes
    // revision 6 and declares it in the catalog's /Extensions (ADBE level 8). The version is left alone
    // (the caller raises it for levels 2 and 3). False, with the document unchanged, for a Level
    // above 3, for a document encrypted in a way the handler cannot open or not opened with a password,
    // and when the system has no random bytes.
    // The passwords as typed: converted as the level needs (PasswordBytesForLevel).
    bool SetupEncryption(std::u16string_view Owner, std::u16string_view User, uint8_t Level, uint8_t Basic,
                         uint8_t Extended);
    // The passwords as the handler hashes them: Windows-1252 below level 3, UTF-8 at level 3.
    bool SetupEncryption(std::string_view Owner, std::string_view User, uint8_t Level, uint8_t Basic,
                         uint8_t Extended);
    // The handler's settings, flags, permissions and keys as they stand (read after GetEncryptionState).
    const TPDFSecurityHandler& SecurityHandler() const { return Security_; }
    // The first string of the trailer's /ID (stored directly); empty when there is none.
    std::string FileID0() const;

private:
    // Fills the handler from the trailer's /Encrypt entry, direct or by reference.
    void ReadEncryptDictionary();
    TPDFEncryptDictionary EncryptDictionaryValues(const TPDFDictionary* Dict) const;
    TPDFDictionary* NewEncryptDictionary(const TPDFEncryptDictionary& Values);
    // The trailer's /ID becomes [<ID> <ID>] (for a trailer without an /ID array).
    void StoreNewFileID(const std::string& ID);
    // Every string and stream data inside Obj through the cipher; streams of /Type /XRef are never
    // encrypted, a signature's /Contents neither, and the metadata stream stays in clear when
    // /EncryptMetadata is false.
    void CryptObject(std::string_view Key, TPDFObject* Obj, bool Encrypt);
    // Forgets every setting, key and password (Reset).
    void ResetSecurity();
    // The catalog's /Extensions names Adobe's extension level 8 (AES-256 of revision 6), below PDF 2.0.
    void DeclareAES256Extension();

    TPDFSecurityHandler Security_;
    // The trailer whose /Encrypt the handler holds: a trailer replaced by a load is read anew.
    const TPDFDictionary* SecurityTrailer_ = nullptr;
    // Set while /Encrypt is read: its object must be read as stored, never decrypted.
    bool ReadingEncrypt_ = false;

public:
    // ---- Catalog, information and viewer settings (DravikDocumentCatalog.cpp) ----
    // What a loaded file lacks is created on first use: an empty catalog or Info dictionary becomes a new
    // indirect object that the trailer refers to. Nothing here raises on a damaged file.

    // Replaces the document by a new one-page document of version 1.4: Pages 1, Page 2, Catalog 3, Info 4,
    // a fresh /ID, page 1 selected (which gives the page its own empty content stream, object 5).
    // Always true.
    bool BuildBlankDocument();
    // The trailer's /Root, resolved; created when it is not a dictionary.
    TPDFDictionary* GetCatalog();
    // The catalog's /Pages, resolved; null unless it is a dictionary.
    TPDFDictionary* GetPagesRoot();
    int32_t GetPageCount();
    // The trailer's /Info, resolved; created when it is not a dictionary.
    TPDFDictionary* GetInfoDict();
    // The Info value of Key, resolved: a string's bytes, a stream's decoded data, else empty. Reading adds
    // no Info dictionary to a file without one.
    std::string GetInfoBytes(std::string_view Key);
    // GetInfoBytes decoded as a PDF text string.
    std::u16string GetInfo(std::string_view Key);
    // A string value takes Bytes and keeps its literal or hexadecimal form; any other value is replaced by
    // a new literal string (a stream without /Type gives up its data first; a typed one, such as an object
    // stream, serves something else and keeps it).
    void SetInfoBytes(std::string_view Key, std::string Bytes);
    // Stores Text as a PDF text string (PDFDocEncoding, else UTF-16BE) and mirrors it into the XMP
    // packet (Title, Author, Subject, Keywords, Creator, Producer, CreationDate, ModDate). Empty text
    // removes the Info entry and the XMP property alike. An encrypted document's packet is left as it is.
    // Option is not used.
    void SetInfo(std::string_view Key, std::u16string_view Text, int32_t Option = 0);
    struct TInfoEntry {
        std::string_view Key;
        std::u16string_view Text;
    };
    // SetInfo for each entry in turn, with the same result. A document without a packet has it made once
    // for all of them rather than parsed and written again for each; should that fail, nothing changes.
    void SetInfoEntries(std::span<const TInfoEntry> Entries);
    // The decoded catalog /Metadata stream when it is /Type /Metadata with /Subtype (or /SubType) /XML;
    // else empty.
    std::string GetMetadata();
    // Stores Packet uncompressed as the catalog's /Metadata stream (/Type /Metadata /Subtype /XML). Does
    // nothing for an encrypted document. A /Metadata that is no stream, or a stream typed as something
    // else (an object stream, say), is left alone and a new stream takes its place.
    void SetMetadata(std::string_view Packet);
    // Sets the version text, such as "1.7", even lower than before, and marks it changed.
    void SetVersion(std::string Text);
    // SetVersion for a text of the form "d.d" that is above the current version; never lowers it.
    void RaiseVersion(std::string_view Text);
    // The version was set since the document was loaded or built.
    bool VersionChanged() const { return VersionChanged_; }
    // /PageMode by Mode: 0 UseNone, 1 UseOutlines, 2 UseThumbs, 3 FullScreen, 4 UseOC, 5 UseAttachments.
    // Any other Mode changes nothing and gives false.
    bool SetPageMode(uint8_t Mode);
    // /OpenAction: go to Page (1-based, stays selected in the page tree) with Zoom -1 fit page, -2 fit
    // width, 0 to 6400 that many percent (0 keeps the viewer's zoom); any other Zoom keeps the viewer's
    // zoom. False, and nothing changed, for a page outside 1..count or one that cannot be found.
    bool SetOpenAction(int32_t Page, int32_t Zoom);
    // Whether the group starts visible by the catalog's /OCProperties /D (its /BaseState with /OFF or /ON).
    bool IsOCGVisible(TPDFIndRef* OCG);
    // Items of the catalog's /OCProperties /OCGs; 0 when there is no such array.
    int32_t GetOCGCount();
    // The /OCGs item at a 1-based Index when it is a reference; null otherwise.
    TPDFIndRef* GetOCG(int32_t Index);
    // One state per /OCGs item, in order, for the renderer.
    TDVKOCGStateList GetOCGStates();
    // The trailer's /ID when it is an array stored directly; otherwise a new one of two equal hexadecimal
    // strings of 16 bytes from the system's random source, stored as the trailer's /ID.
    TPDFArray* EnsureFileID();
    // ---- end of catalog, information and viewer settings ----

    // ---- Fonts and images (DravikDocumentFonts.cpp) ----
    // The document owns its fonts; they live until Reset or the document's end.

    // A new font for built-in font Index (0..13: Courier, Courier-Bold, Courier-BoldOblique, Courier-Oblique,
    // Helvetica and its three faces in the same order, Times-Roman, Times-Bold, Times-Italic,
    // Times-BoldItalic, Symbol, ZapfDingbats) with a fresh resource name; null for another Index.
    TPDFFont* AddBuiltInFont(int32_t Index);
    // A new font from the installed TrueType font Name (see TPDFFont::BuildTrueTypeFont); null, with the
    // fonts unchanged, when the font cannot be built.
    TPDFFont* AddInstalledFont(std::string_view Name, bool Embed, bool ReadKerning, bool SkipEmbeddingTest);
    // The font at a 0-based Index; null out of range.
    TPDFFont* GetFont(int32_t Index) const;
    int32_t GetFontCount() const { return static_cast<int32_t>(Fonts_.size()); }
    bool OwnsFont(const TPDFFont* Font) const;
    // The images the document made: none in this engine, so GetImage is null and the count 0.
    TPDFStream* GetImage(int32_t Index) const;
    int32_t GetImageCount() const { return static_cast<int32_t>(Images_.size()); }
    // ---- end of fonts and images ----

    // ---- What the load found ----

    TPDFStructure& Structure() { return *Arena_; }
    const TPDFLimits& Limits() const { return Limits_; }
    // The newest trailer, with the keys of the cross-reference machinery (/Prev, /Type, /W, /Index, /Length,
    // /Filter) removed.
    TPDFDictionary* Trailer() const { return Trailer_; }
    TPDFPageTree* PageTree() const { return PageTree_.get(); }
    // The version from the header, such as "1.4".
    const std::string& Version() const { return Version_; }
    const std::string& FileText() const { return FileText_; }
    // Indirect objects in file-offset order after a load (compressed ones first), then those added since.
    // Index is 0-based.
    int32_t IndirectCount() const { return static_cast<int32_t>(IndObjs_.size()); }
    TPDFIndObj* IndirectObject(int32_t Index) const;
    // The kept cross-reference entries; the writer refills them as its table.
    std::vector<TPDFXRefEntry>& Entries() { return Entries_; }
    // Offsets of the cross-reference sections read, newest first; 0 for one that failed.
    const std::vector<int32_t>& SectionOffsets() const { return SectionOffsets_; }
    bool IsLinearized() const { return Linearized_; }
    // A classic trailer carried /XRefStm.
    bool IsHybrid() const { return Hybrid_; }
    // The empty password passed the test at load.
    bool OpensWithoutPassword() const { return OpensWithoutPassword_; }
    // The object number holding /Encrypt; 0 when none or when the dictionary is direct.
    int32_t EncryptObjectNumber() const { return EncryptObjNum_; }
    const std::vector<TPDFWarning>& Warnings() const { return Warnings_; }
    // Records a warning (up to TPDFLimits::MaxLoadWarnings).
    void Warn(TPDFWarningKind Kind, int32_t ObjNum, int64_t Offset, std::string Message);

    // User units per point and origin corner, kept for the interface object.
    double UnitFactor = 1.0;
    int32_t Origin = 0;
    // The path the document was loaded from.
    std::u16string FileName;

protected:
    // The password state the handler's checks leave; a handler keeps it in step.
    bool PasswordMatched_ = false;

private:
    friend class TPDFIndObj;
    // ---- Catalog, information and viewer settings (DravikDocumentCatalog.cpp) ----
    // A new indirect dictionary that the trailer's Key refers to.
    TPDFDictionary* NewTrailerDictionary(std::string_view Key);
    // Two equal hexadecimal strings of a new file identifier.
    TPDFArray* NewFileID();
    // The catalog's /OCProperties, resolved; null unless it is a dictionary.
    TPDFDictionary* GetOCProperties();
    TPDFArray* GetOCGArray();
    // The stored XMP packet with Key's property set to Text; empty for an encrypted document or when the
    // XML service is unavailable.
    std::string MakeMirroredPacket(std::string_view Key, std::u16string_view Text);
    // Info's entry Key set to Payload (already decoded from its tagged form): empty text removes it.
    void StoreInfoText(std::string_view Key, std::u16string_view Payload);
    bool VersionChanged_ = false;
    // ---- end of catalog, information and viewer settings ----

    // ---- Load (DravikDocumentLoad.cpp) ----
    int32_t RunLoad(std::string Text, std::u16string_view Password);
    bool ReadHeader();
    bool ReadXRefSections();
    void KeepEntry(int32_t ObjNum, int32_t Field2, char Kind, int32_t Field3);
    void KeepTrailer(const std::string& Text);
    void NoteSection(int32_t Offset);
    void RenumberTableFromOne();
    // LoadOK, LoadWrongPassword, or LoadNotPDF for a file encrypted in a way the handler cannot open.
    int32_t CheckEncryption(std::u16string_view Password);
    TPDFDictionary* FindPagesRoot();
    void ReadLinearization();

    // ---- Object table (DravikDocumentObjects.cpp) ----
    void BuildIndirectObjects();
    TPDFObject* LoadIndirect(TPDFIndObj& Ind);
    TPDFObject* ParseIndirect(TPDFIndObj& Ind);
    std::string_view UncompressedText(const TPDFIndObj& Ind) const;
    std::string_view CompressedText(TPDFIndObj& Ind, bool& Found, bool& Later);
    TPDFObjectStream* LinkObjectStream(TPDFStream& Stream, int32_t StreamNum);
    TPDFObject* MakeStream(TPDFIndObj& Ind, TPDFDictionary* Dict, std::string_view Body, size_t DictEnd);
    bool StreamLength(TPDFIndObj& Ind, TPDFDictionary* Dict, int64_t& Length);

    TPDFLimits Limits_;
    TDVKSortedUniqueIntegerList Seen_;
    std::vector<TPDFXRefEntry> Entries_;
    std::vector<int32_t> SectionOffsets_;
    std::vector<std::unique_ptr<TPDFObjectStream>> ObjectStreams_;
    std::string Version_;
    std::string FileText_;
    std::unique_ptr<TPDFStructure> Arena_;
    std::deque<TPDFIndObj> IndObjs_;
    // Object numbers ascending, each with the index of its TPDFIndObj.
    std::vector<std::pair<int32_t, int32_t>> Lookup_;
    int32_t MaxObjNum_ = 0;
    TPDFDictionary* Trailer_ = nullptr;
    bool TrailerRead_ = false;
    int32_t EncryptObjNum_ = 0;
    bool Linearized_ = false;
    bool Hybrid_ = false;
    bool OpensWithoutPassword_ = false;
    int32_t LoadDepth_ = 0;
    std::vector<TPDFWarning> Warnings_;
    std::string SaveDamage_;
    // ---- Fonts and images (DravikDocumentFonts.cpp) ----
    // A resource name no font of the document has yet.
    std::string NewUniqueFontResourceName() const;
    std::vector<std::unique_ptr<TPDFFont>> Fonts_;
    std::vector<TPDFStream*> Images_;
    // ---- end of fonts and images ----

    // Last: it points into the arena, so it goes first.
    std::unique_ptr<TPDFPageTree> PageTree_;
};

}  // namespace brinvale
