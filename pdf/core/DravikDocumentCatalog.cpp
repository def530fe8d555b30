// The document's catalog and Info dictionary, the XMP packet kept in step with Info, the version, the file
// identifier and the new one-page document.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikEncoding.h"
#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikXMP.h"
#include "pdf/crypto/DravikDigest.h"
#include "platform/PlatformErrors.h"
#include "platform/PlatformRandom.h"

namespace brinvale {

namespace {

// The Info keys that have an XMP property, with the setter that writes it.
struct TXMPCounterpart {
    std::string_view Key;
    void (TDravikXMP::*Set)(std::u16string_view);
};

constexpr TXMPCounterpart kXMPCounterparts[] = {
    {"Title", &TDravikXMP::SetTitle},           {"Author", &TDravikXMP::SetCreator},
    {"Subject", &TDravikXMP::SetDescription},   {"Keywords", &TDravikXMP::SetKeywords},
    {"Creator", &TDravikXMP::SetCreatorTool},   {"Producer", &TDravikXMP::SetProducer},
    {"CreationDate", &TDravikXMP::SetCreateDate}, {"ModDate", &TDravikXMP::SetModifyDate},
};

bool IsName(const TPDFObject* Obj, std::string_view Value) {
    const auto* name = PDFCast<TPDFName>(Obj);
    return name && name->Value() == Value;
}

// A stream whose /Type names something other than Expected (any type at all when Expected is empty)
// serves another purpose; an object stream above all, whose data the objects inside it still need.
bool TypedOtherThan(const TPDFStream& Stream, std::string_view Expected) {
    const auto* type = PDFCast<TPDFName>(Stream.Dictionary()->GetValue("Type", true));
    return type && type->Value() != Expected;
}

// 16 bytes that no other file shares: the system's random source. Should it fail, the digest of the
// time to the nanosecond and of the caller's address, which is how older writers made identifiers.
std::string NewIdentifierBytes(const void* Caller) {
    try {
        return RandomByteString(16);
    } catch (const Exception&) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const std::string seed = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) +
                                 ":" + std::to_string(reinterpret_cast<uintptr_t>(Caller));
        return MD5DigestToBytes(MD5OfString(seed));
    }
}

// The number of a version text "d.d" from its two digits; 0 when either is no digit or missing.
int32_t VersionNumber(std::string_view Text) {
    if (Text.size() < 3) return 0;
    const char major = Text[0], minor = Text[2];
    if (major < '0' || major > '9' || minor < '0' || minor > '9') return 0;
    return (major - '0') * 10 + (minor - '0');
}

}  // namespace

bool TPDFDocument::BuildBlankDocument() {
    Reset();
    Version_ = "1.4";
    TPDFStructure& arena = *Arena_;
    TPDFDictionary* info = arena.NewDictionary();
    TPDFDictionary* catalog = arena.NewDictionary();
    TPDFDictionary* pages = arena.NewDictionary();
    TPDFDictionary* page = arena.NewDictionary();
    TPDFDictionary* resources = arena.NewDictionary();

    TPDFIndRef* pagesRef = GetIndirectReference(pages);
    page->SetValue("Type", arena.NewName("Page"));
    page->SetValue("Parent", pagesRef);
    page->SetValue("MediaBox", arena.NewIntegerArray({0, 0, 612, 792}));
    page->SetValue("CropBox", arena.NewIntegerArray({0, 0, 612, 792}));
    page->SetValue("Resources", resources);
    resources->SetValue("ProcSet", arena.NewObjectArray({arena.NewName("PDF"), arena.NewName("Text"),
                                                         arena.NewName("ImageB"), arena.NewName("ImageC"),
                                                         arena.NewName("ImageI")}));
    pages->SetValue("Type", arena.NewName("Pages"));
    pages->SetValue("Count", arena.NewNumeric(1));
    pages->SetValue("Kids", arena.NewObjectArray({GetIndirectReference(page)}));
    catalog->SetValue("Type", arena.NewName("Catalog"));
    catalog->SetValue("Pages", arena.NewIndRef(pagesRef->GetObjNum(), pagesRef->GetGenNum()));

    TPDFArray* id = NewFileID();
    Trailer_->SetValue("Root", GetIndirectReference(catalog));
    Trailer_->SetValue("Info", GetIndirectReference(info));
    Trailer_->SetValue("ID", id);
    PageTree_ = std::make_unique<TPDFPageTree>(pages);
    return true;
}

TPDFDictionary* TPDFDocument::NewTrailerDictionary(std::string_view Key) {
    TPDFDictionary* dict = Arena_->NewDictionary();
    Trailer_->SetValue(Key, GetIndirectReference(dict));
    return dict;
}

TPDFDictionary* TPDFDocument::GetCatalog() {
    if (auto* catalog = PDFCast<TPDFDictionary>(Trailer_->GetValue("Root", true))) return catalog;
    return NewTrailerDictionary("Root");
}

TPDFDictionary* TPDFDocument::GetPagesRoot() {
    return PDFCast<TPDFDictionary>(GetCatalog()->GetValue("Pages", true));
}

int32_t TPDFDocument::GetPageCount() { return PageTree_->GetPageCount(); }

TPDFDictionary* TPDFDocument::GetInfoDict() {
    if (auto* info = PDFCast<TPDFDictionary>(Trailer_->GetValue("Info", true))) return info;
    return NewTrailerDictionary("Info");
}

std::string TPDFDocument::GetInfoBytes(std::string_view Key) {
    // Reading never adds an Info dictionary to a file that has none.
    const auto* info = PDFCast<TPDFDictionary>(Trailer_->GetValue("Info", true));
    TPDFObject* value = info ? info->GetValue(Key, true) : nullptr;
    if (const auto* text = PDFCast<TPDFString>(value)) return text->GetValue();
    if (const auto* stream = PDFCast<TPDFStream>(value)) return stream->GetDecodedData();
    return {};
}

std::u16string TPDFDocument::GetInfo(std::string_view Key) { return DecodePDFTextString(GetInfoBytes(Key)); }

void TPDFDocument::SetInfoBytes(std::string_view Key, std::string Bytes) {
    TPDFDictionary* info = GetInfoDict();
    TPDFObject* value = info->GetValue(Key, true);
    if (auto* text = PDFCast<TPDFString>(value)) {
        text->SetValue(std::move(Bytes));
        return;
    }
    // A text stream gives up its data; a typed stream belongs to something else and keeps it.
    if (auto* stream = PDFCast<TPDFStream>(value); stream && !TypedOtherThan(*stream, {})) stream->SetRawData({});
    info->SetValue(Key, Arena_->NewString(std::move(Bytes), TPDFString::ModeLiteral));
}

void TPDFDocument::SetInfo(std::string_view Key, std::u16string_view Text, int32_t /*Option*/) {
    const std::u16string payload = DecodeTaggedWideString(Text);
    // The packet is made first: should that fail, Info stays as it was and the two still agree.
    const std::string packet = MakeMirroredPacket(Key, payload);
    StoreInfoText(Key, payload);
    if (!packet.empty()) SetMetadata(packet);
}

void TPDFDocument::StoreInfoText(std::string_view Key, std::u16string_view Payload) {
    std::string bytes = EncodePDFTextString(Payload, false);
    if (bytes.empty()) {
        GetInfoDict()->RemoveKey(Key);
    } else {
        SetInfoBytes(Key, std::move(bytes));
    }
}

void TPDFDocument::SetInfoEntries(std::span<const TInfoEntry> Entries) {
    if (Entries.empty()) return;
    std::vector<std::u16string> payloads;
    payloads.reserve(Entries.size());
    size_t units = 0;
    for (const TInfoEntry& entry : Entries) {
        payloads.push_back(DecodeTaggedWideString(entry.Text));
        units += payloads.back().size();
    }
    // One pass matches entry-by-entry only where every packet in between would read back as written: the
    // packet is our own new one (none stored, none read), and small enough that no reading limit can turn
    // it down. A value takes at most 6 bytes a unit in the packet (an escaped '&'); the rest is far below
    // the margin.
    const bool fresh = GetEncryptionState() == 0 && GetMetadata().empty();
    if (fresh)
        for (const TXMPCounterpart& counterpart : kXMPCounterparts) units += GetInfoBytes(counterpart.Key).size();
    constexpr size_t kMargin = size_t{64} << 10;
    if (!fresh || units > (Limits_.MaxXMPPacketBytes - std::min(Limits_.MaxXMPPacketBytes, kMargin)) / 6) {
        for (const TInfoEntry& entry : Entries) SetInfo(entry.Key, entry.Text, 0);
        return;
    }

    TDravikXMP xmp(Limits_);
    for (size_t i = 0; i < Entries.size(); ++i) {
        // What SetInfo would load again for each later entry is what this object holds; only what it
        // knows of the values goes, as a load would forget it.
        if (i > 0) xmp.ForgetValues();
        for (const TXMPCounterpart& counterpart : kXMPCounterparts) {
            if (counterpart.Key == Entries[i].Key) (xmp.*counterpart.Set)(payloads[i]);
            // The first entry fills the new packet from Info as it stands before any entry is stored.
            else if (i == 0 && xmp.IsNewPacket()) (xmp.*counterpart.Set)(GetInfo(counterpart.Key));
        }
    }
    const std::string packet = xmp.SavePacket();
    for (size_t i = 0; i < Entries.size(); ++i) StoreInfoText(Entries[i].Key, payloads[i]);
    if (!packet.empty()) SetMetadata(packet);
}

std::string TPDFDocument::MakeMirroredPacket(std::string_view Key, std::u16string_view Text) {
    if (GetEncryptionState() != 0) return {};
    TDravikXMP xmp(Limits_);
    xmp.LoadPacket(GetMetadata());
    // A new packet takes what Info says beside the changed entry, so that the two agree from the start.
    const bool fill = xmp.IsNewPacket();
    for (const TXMPCounterpart& counterpart : kXMPCounterparts) {
        if (counterpart.Key == Key) (xmp.*counterpart.Set)(Text);
        else if (fill) (xmp.*counterpart.Set)(GetInfo(counterpart.Key));
    }
    // Empty when the XML service is unavailable: the stored packet then stays as it is.
    return xmp.SavePacket();
}

std::string TPDFDocument::GetMetadata() {
    auto* stream = PDFCast<TPDFStream>(GetCatalog()->GetValue("Metadata", true));
    if (!stream) return {};
    const TPDFDictionary* dict = stream->Dictionary();
    if (!IsName(dict->GetValue("Type", true), "Metadata")) return {};
    if (!IsName(dict->GetValue("Subtype", true), "XML") && !IsName(dict->GetValue("SubType", true), "XML")) return {};
    return stream->GetDecodedData();
}

void TPDFDocument::SetMetadata(std::string_view Packet) {
    if (GetEncryptionState() != 0) return;
    TPDFDictionary* catalog = GetCatalog();
    auto* stream = PDFCast<TPDFStream>(catalog->GetValue("Metadata", true));
    if (!stream || TypedOtherThan(*stream, "Metadata")) {
        stream = Arena_->NewStream({}, false);
        catalog->SetValue("Metadata", GetIndirectReference(stream));
    }
    stream->Dictionary()->SetValue("Type", Arena_->NewName("Metadata"));
    stream->Dictionary()->SetValue("Subtype", Arena_->NewName("XML"));
    // Uncompressed, so that tools which look for the packet's bytes in the file find them.
    stream->SetData(Packet, false);
}

void TPDFDocument::SetVersion(std::string Text) {
    Version_ = std::move(Text);
    VersionChanged_ = true;
}

void TPDFDocument::RaiseVersion(std::string_view Text) {
    if (Text.size() != 3 || Text[1] != '.') return;
    const int32_t wanted = VersionNumber(Text);
    if (wanted > 0 && wanted > VersionNumber(Version_)) SetVersion(std::string(Text));
}

TPDFArray* TPDFDocument::NewFileID() {
    const std::string bytes = NewIdentifierBytes(this);
    return Arena_->NewObjectArray(
        {Arena_->NewString(bytes, TPDFString::ModeHex), Arena_->NewString(bytes, TPDFString::ModeHex)});
}

TPDFArray* TPDFDocument::EnsureFileID() {
    if (auto* id = PDFCast<TPDFArray>(Trailer_->GetValue("ID"))) return id;
    Trailer_->DeleteKey("ID");
    TPDFArray* id = NewFileID();
    Trailer_->SetValue("ID", id);
    return id;
}

}  // namespace brinvale
