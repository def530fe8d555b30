// Loading a whole PDF file: header, cross-reference sections, password, page tree and linearization note,
// with the junk-before-header retry.
#include <algorithm>
#include <climits>
#include <exception>
#include <memory>

#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikXRef.h"
#include "platform/PlatformMemory.h"

namespace brinvale {

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// The run of digits and "." at Pos, at most MaxLength bytes.
std::string VersionRun(std::string_view Text, size_t Pos, size_t MaxLength) {
    std::string run;
    while (Pos < Text.size() && run.size() < MaxLength && (IsDigit(Text[Pos]) || Text[Pos] == '.'))
        run += Text[Pos++];
    return run;
}

// At Offset, after white space, begins a cross-reference section: "xref" or an object header "N G obj".
bool SectionStartsAt(std::string_view Text, int64_t Offset) {
    if (Offset < 0 || Offset >= static_cast<int64_t>(Text.size())) return false;
    size_t pos = static_cast<size_t>(Offset);
    auto blanks = [&] {
        const size_t from = pos;
        while (pos < Text.size() && IsPDFWhiteSpace(static_cast<unsigned char>(Text[pos]))) ++pos;
        return pos > from;
    };
    auto digits = [&] {
        const size_t from = pos;
        while (pos < Text.size() && IsDigit(Text[pos])) ++pos;
        return pos > from;
    };
    blanks();
    if (Text.substr(pos, 4) == "xref") return true;
    return digits() && blanks() && digits() && blanks() && Text.substr(pos, 3) == "obj";
}

// The newest section lies where startxref says only when its offset counts from "%PDF-" at Header.
bool OffsetsCountFromHeader(std::string_view Text, size_t Header) {
    const int32_t start = TPDFXRefReader(Text).FindStartXRef();
    return start > 0 && !SectionStartsAt(Text, start) &&
           SectionStartsAt(Text, static_cast<int64_t>(start) + static_cast<int64_t>(Header));
}

}  // namespace

int32_t TPDFDocument::LoadFromStream(TStream& Stream, std::u16string_view Password) {
    std::string text;
    try {
        const int64_t size = Stream.GetSize() - Stream.GetPosition();
        if (size > 0) {
            text.reserve(static_cast<size_t>(size));
            MapAhead(text.data(), static_cast<size_t>(size));
            // Through a small buffer that stays in the cache: sizing the text first would write each of its
            // bytes twice, zeros and then the file.
            constexpr size_t kChunk = size_t{64} << 10;
            const auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
            while (text.size() < static_cast<size_t>(size)) {
                const size_t want = std::min(kChunk, static_cast<size_t>(size) - text.size());
                const int32_t read = Stream.Read(buffer.get(), static_cast<int32_t>(want));
                if (read <= 0) break;
                text.append(buffer.get(), static_cast<size_t>(read));
            }
        }
    } catch (const std::exception& e) {
        Reset();
        Warn(TPDFWarningKind::Header, 0, -1, std::string("the stream cannot be read: ") + e.what());
        return LoadNotPDF;
    }
    return LoadFromString(std::move(text), Password);
}

int32_t TPDFDocument::LoadFromString(std::string Text, std::u16string_view Password) {
    // The warnings of every attempt stay, so that a refused file still tells why.
    std::vector<TPDFWarning> all;
    auto collect = [&] {
        all.insert(all.end(), std::make_move_iterator(Warnings_.begin()), std::make_move_iterator(Warnings_.end()));
        Warnings_.clear();
    };
    int32_t result = LoadNotPDF;
    try {
        const size_t header = Text.find("%PDF-");
        const bool junk = header != std::string::npos && header > 0;
        // Offsets that count from "%PDF-" rather than from the first byte of the file. The reader's
        // tolerance would find the sections of such a file up to 26 bytes of junk in, and then read every
        // object at the wrong place; where the newest section shows which way the offsets count, that way
        // is taken at once.
        // A load resets the document, warnings included: the cut is told after it.
        auto noteCut = [&] {
            Warn(TPDFWarningKind::Header, 0, static_cast<int64_t>(header),
                 std::to_string(header) + " bytes of junk in front of \"%PDF-\" cut off");
        };
        const bool cutFirst = junk && OffsetsCountFromHeader(Text, header);
        if (cutFirst) Text.erase(0, header);
        result = RunLoad(std::move(Text), Password);
        if (cutFirst) noteCut();
        if (result == LoadNotPDF && junk && !cutFirst) {
            // The attempt left the file text in place; take it back for the next one.
            Text = std::move(FileText_);
            collect();
            Text.erase(0, header);
            result = RunLoad(std::move(Text), Password);
            noteCut();
        }
    } catch (const std::exception& e) {
        Warn(TPDFWarningKind::Header, 0, -1, std::string("load failed: ") + e.what());
        result = LoadNotPDF;
    }
    collect();
    if (result != LoadOK) Reset();
    Warnings_ = std::move(all);
    return result;
}

int32_t TPDFDocument::RunLoad(std::string Text, std::u16string_view Password) {
    // Every attempt starts from an empty document, so nothing of an earlier one leaks into it.
    Reset();
    FileText_ = std::move(Text);
    if (!ReadHeader()) return LoadNotPDF;
    // A file whose sections cannot be read is refused: the objects are never looked for by scanning.
    if (!ReadXRefSections()) return LoadNotPDF;
    BuildIndirectObjects();
    if (const int32_t opened = CheckEncryption(Password); opened != LoadOK) return opened;

    TPDFDictionary* pages = FindPagesRoot();
    if (!pages) return LoadNotPDF;
    PageTree_ = std::make_unique<TPDFPageTree>(pages);
    ReadLinearization();
    return LoadOK;
}

bool TPDFDocument::ReadHeader() {
    const std::string_view head = std::string_view(FileText_).substr(0, 1024);
    bool found = false;
    if (size_t pdf = head.find("%PDF-"); pdf != std::string_view::npos) {
        found = true;
        std::string run = VersionRun(head, pdf + 5, 10);
        if (IsPDFNumber(run)) Version_ = run;
    }
    if (size_t ps = head.find("%!PS-Adobe-"); ps != std::string_view::npos) {
        std::string_view after = head.substr(ps + 11, 20);
        if (size_t pdf = after.find("PDF-"); pdf != std::string_view::npos) {
            found = true;
            std::string run = VersionRun(after, pdf + 4, 10);
            if (IsPDFNumber(run)) Version_ = run;
        }
    }
    if (!found) Warn(TPDFWarningKind::Header, 0, 0, "no \"%PDF-\" header in the first 1024 bytes");
    return found;
}

bool TPDFDocument::ReadXRefSections() {
    TPDFXRefReader reader(FileText_, Limits_);
    reader.OnEntry = [this](int32_t ObjNum, int32_t Field2, char Kind, int32_t Field3) {
        KeepEntry(ObjNum, Field2, Kind, Field3);
    };
    reader.OnTrailer = [this](const std::string& Text) { KeepTrailer(Text); };
    reader.OnSection = [this](int32_t Offset) { NoteSection(Offset); };
    reader.OnWarning = [this](int64_t Offset, const std::string& Message) {
        Warn(TPDFWarningKind::XRef, 0, Offset, Message);
    };
    Entries_.clear();
    Entries_.reserve(1000);
    const int32_t start = reader.FindStartXRef();
    if (start == 0) Warn(TPDFWarningKind::XRef, 0, -1, "no \"startxref\" with an offset at the end of the file");
    const bool ok = reader.ReadSection(start);
    Hybrid_ = reader.IsHybrid();
    if (ok && !TrailerRead_) Warn(TPDFWarningKind::Trailer, 0, -1, "no trailer dictionary");
    Entries_.shrink_to_fit();
    RenumberTableFromOne();
    return ok && TrailerRead_;
}

void TPDFDocument::KeepEntry(int32_t ObjNum, int32_t Field2, char Kind, int32_t Field3) {
    if (Kind != 'n' && Kind != 'c') return;
    if (ObjNum > Limits_.MaxObjectNumber) {
        Warn(TPDFWarningKind::Limit, ObjNum, -1,
             "object number " + std::to_string(ObjNum) + " is above the limit of " +
                 std::to_string(Limits_.MaxObjectNumber) + "; entry dropped");
        return;
    }
    // Sections come newest first: the first entry in use for a number wins.
    if (!Seen_.Add(static_cast<uint32_t>(ObjNum))) return;
    TPDFXRefEntry entry;
    entry.ObjNum = ObjNum;
    entry.InUse = true;
    if (Kind == 'n') {
        entry.GenNum = Field3;
        entry.Offset = Field2;
    } else {
        entry.Compressed = true;
        entry.StreamNum = static_cast<uint32_t>(Field2);
        entry.StreamIndex = static_cast<uint32_t>(Field3);
    }
    Entries_.push_back(entry);
}

void TPDFDocument::KeepTrailer(const std::string& Text) {
    if (TrailerRead_) return;
    auto* dict = PDFCast<TPDFDictionary>(Arena_->ParseObject(Text));
    if (!dict) return;
    // A trailer taken from a cross-reference stream then looks like a classic one.
    for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) dict->DeleteKey(key);
    Trailer_ = dict;
    TrailerRead_ = true;
}

void TPDFDocument::NoteSection(int32_t Offset) {
    if (Offset > 0) {
        SectionOffsets_.push_back(Offset);
    } else if (Offset < 0) {
        std::replace(SectionOffsets_.begin(), SectionOffsets_.end(), -Offset, 0);
    }
}

void TPDFDocument::RenumberTableFromOne() {
    // A table whose first subsection starts at 1 instead of 0 shifts every number up by one.
    if (Entries_.empty() || Entries_[0].ObjNum != 2 || Entries_[0].Compressed) return;
    auto* size = PDFCast<TPDFNumeric>(Trailer_->GetValue("Size"));
    if (!size || size->GetValue() != static_cast<double>(Entries_.size()) + 1) return;
    const int32_t offset = Entries_[0].Offset;
    if (offset <= 0 || std::string_view(FileText_).substr(static_cast<size_t>(offset), 7) != "1 0 obj") return;
    for (TPDFXRefEntry& entry : Entries_) --entry.ObjNum;
    Warn(TPDFWarningKind::XRef, 0, offset, "cross-reference table numbered from 1; every number lowered by one");
}

int32_t TPDFDocument::CheckEncryption(std::u16string_view Password) {
    TPDFObject* encrypt = Trailer_->GetValue("Encrypt");
    if (!encrypt) return LoadOK;
    if (auto* ref = PDFCast<TPDFIndRef>(encrypt)) EncryptObjNum_ = ref->GetObjNum();
    if (GetEncryptionState() == 0) {
        // Null, or a reference to no object or to null: nothing is encrypted. The entry goes, so that an
        // object added later under that number can never become the file's /Encrypt.
        Warn(TPDFWarningKind::Encryption, EncryptObjNum_, -1,
             "the trailer's /Encrypt names no object or null; the file is read as not encrypted");
        EncryptObjNum_ = 0;
        Trailer_->DeleteKey("Encrypt");
        return LoadOK;
    }
    // No password opens a file encrypted in a way the handler does not know; that is no wrong password.
    if (GetEncryptionState() == 2) {
        Warn(TPDFWarningKind::Encryption, EncryptObjNum_, -1, "the file is encrypted in a way this engine cannot open");
        return LoadNotPDF;
    }
    OpensWithoutPassword_ = CheckPassword(u"");
    if (CheckPassword(Password)) return LoadOK;
    Warn(TPDFWarningKind::Encryption, EncryptObjNum_, -1,
         "the password opens neither the user nor the owner side of the file");
    return LoadWrongPassword;
}

TPDFDictionary* TPDFDocument::FindPagesRoot() {
    auto* catalog = PDFCast<TPDFDictionary>(Trailer_->GetValue("Root", true));
    if (!catalog) {
        Warn(TPDFWarningKind::Pages, 0, -1, "the trailer's /Root is no dictionary");
        return nullptr;
    }
    auto* pages = PDFCast<TPDFDictionary>(catalog->GetValue("Pages", true));
    if (!pages) Warn(TPDFWarningKind::Pages, catalog->ObjNum(), -1, "the catalog's /Pages is no dictionary");
    return pages;
}

void TPDFDocument::ReadLinearization() {
    const std::string_view head = std::string_view(FileText_).substr(0, 1024);
    if (head.find("/Linearized") == std::string_view::npos) return;
    size_t obj = head.find(" obj");
    if (obj == std::string_view::npos) return;
    // Back over the bytes in front of " obj": non-digits, the generation, non-digits, the object number.
    size_t pos = obj;
    while (pos > 0 && !IsDigit(head[pos - 1])) --pos;
    while (pos > 0 && IsDigit(head[pos - 1])) --pos;
    while (pos > 0 && !IsDigit(head[pos - 1])) --pos;
    size_t end = pos;
    while (pos > 0 && IsDigit(head[pos - 1]) && end - pos < 10) --pos;
    if (pos == end) return;
    int64_t number = 0;
    for (size_t i = pos; i < end; ++i) number = number * 10 + (head[i] - '0');
    if (number > INT32_MAX) return;
    TPDFIndObj* ind = FindIndirectObject(static_cast<int32_t>(number));
    auto* dict = ind ? PDFCast<TPDFDictionary>(ind->GetObject()) : nullptr;
    if (!dict || dict->IndexOfKey("Linearized") < 0) return;
    // The file is written anew without linearization, so the hints would lie.
    Linearized_ = true;
    dict->Clear();
}

}  // namespace brinvale
