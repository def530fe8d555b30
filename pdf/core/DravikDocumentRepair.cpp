// The last resort of a load whose cross-reference sections fail or lead nowhere: one scan of the file for
// "N G obj" headers and trailer dictionaries, the later copy of an object winning (as in an incremental
// update). Entries of object streams read from the sections are kept; every step leaves a warning.
#include <algorithm>
#include <climits>
#include <unordered_set>

#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikXRef.h"

namespace brinvale {

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsSpace(char C) { return IsPDFWhiteSpace(static_cast<unsigned char>(C)); }
bool IsBoundary(char C) { return IsSpace(C) || IsPDFDelimiter(static_cast<unsigned char>(C)); }

// A trailer dictionary is read from this many bytes after its keyword at most.
constexpr size_t kTrailerWindow = 16384;

struct TFoundObject {
    int64_t ObjNum;
    int64_t GenNum;
    size_t Offset;
};

// Reads the header "N G obj" whose keyword starts at KeywordPos, back to front.
bool HeaderAt(std::string_view File, size_t KeywordPos, TFoundObject& Found) {
    if (KeywordPos + 3 < File.size() && !IsBoundary(File[KeywordPos + 3])) return false;
    size_t pos = KeywordPos;
    // Runs are bounded, so text of many blanks or digits cannot make the scan quadratic.
    auto backOver = [&](auto Test, size_t Most) {
        size_t n = 0;
        while (pos > 0 && n < Most && Test(File[pos - 1])) --pos, ++n;
        return n;
    };
    if (backOver(IsSpace, 64) == 0) return false;
    const size_t genEnd = pos;
    if (backOver(IsDigit, 11) == 0) return false;
    const size_t genStart = pos;
    if (backOver(IsSpace, 64) == 0) return false;
    const size_t numEnd = pos;
    if (backOver(IsDigit, 11) == 0) return false;
    if (pos > 0 && !IsBoundary(File[pos - 1])) return false;
    auto value = [&](size_t From, size_t To) {
        int64_t v = 0;
        for (size_t i = From; i < To; ++i) v = v * 10 + (File[i] - '0');
        return v;
    };
    Found = {value(pos, numEnd), value(genStart, genEnd), pos};
    return true;
}

// The text of the stream dictionary of an object that looks like a cross-reference stream.
bool LooksLikeXRefStream(std::string_view File, size_t Offset) {
    std::string_view head = File.substr(Offset, 1024);
    size_t stream = head.find("stream");
    return stream != std::string_view::npos && head.substr(0, stream).find("/XRef") != std::string_view::npos;
}

}  // namespace

void TPDFDocument::Reconstruct() {
    Repaired_ = true;
    Warn(TPDFWarningKind::Repair, 0, -1,
         "cross-reference sections unusable; reconstructing the object table by scanning the file");
    const std::string_view file = FileText_;
    int32_t spent = 0;
    bool stopped = false;
    auto repairWarn = [&](TPDFWarningKind Kind, int32_t ObjNum, int64_t Offset, std::string Message) {
        if (stopped) return;
        if (++spent > Limits_.MaxRepairWarnings) {
            stopped = true;
            Warn(TPDFWarningKind::Repair, 0, Offset,
                 "reconstruction stopped after " + std::to_string(Limits_.MaxRepairWarnings) +
                     " warnings; the rest of the file is not scanned");
            return;
        }
        Warn(Kind, ObjNum, Offset, std::move(Message));
    };

    // Object headers, in file order.
    std::vector<TFoundObject> found;
    for (size_t pos = file.find("obj"); pos != std::string_view::npos && !stopped; pos = file.find("obj", pos + 3)) {
        TFoundObject header;
        if (!HeaderAt(file, pos, header)) continue;
        if (header.ObjNum > Limits_.MaxObjectNumber || header.GenNum > INT32_MAX || header.Offset > INT32_MAX) {
            repairWarn(TPDFWarningKind::Limit, 0, static_cast<int64_t>(header.Offset),
                       "object header " + std::to_string(header.ObjNum) + " " + std::to_string(header.GenNum) +
                           " passes the limits; skipped");
            continue;
        }
        found.push_back(header);
    }

    // The later copy of an object wins.
    std::vector<TPDFXRefEntry> entries;
    std::unordered_set<int32_t> scanned;
    std::stable_sort(found.begin(), found.end(),
                     [](const TFoundObject& A, const TFoundObject& B) { return A.ObjNum < B.ObjNum; });
    for (size_t i = 0; i < found.size(); ++i) {
        if (i + 1 < found.size() && found[i + 1].ObjNum == found[i].ObjNum) {
            repairWarn(TPDFWarningKind::Repair, static_cast<int32_t>(found[i].ObjNum),
                       static_cast<int64_t>(found[i].Offset),
                       "object " + std::to_string(found[i].ObjNum) + " appears again at offset " +
                           std::to_string(found[i + 1].Offset) + "; the later copy is used");
            continue;
        }
        TPDFXRefEntry entry;
        entry.ObjNum = static_cast<int32_t>(found[i].ObjNum);
        entry.GenNum = static_cast<int32_t>(found[i].GenNum);
        entry.Offset = static_cast<int32_t>(found[i].Offset);
        entry.InUse = true;
        entries.push_back(entry);
        scanned.insert(entry.ObjNum);
    }
    std::unordered_set<int32_t> kept = std::move(scanned);
    for (const TPDFXRefEntry& entry : Entries_)
        if (entry.Compressed && kept.insert(entry.ObjNum).second) entries.push_back(entry);

    // The newest cross-reference stream adds the compressed objects it lists, and its dictionary serves as
    // the trailer when no other is found.
    std::string streamTrailer;
    std::vector<int32_t> newestFirst;
    for (const TPDFXRefEntry& entry : entries)
        if (!entry.Compressed) newestFirst.push_back(entry.Offset);
    std::sort(newestFirst.rbegin(), newestFirst.rend());
    for (int32_t offset : newestFirst) {
        if (stopped || !LooksLikeXRefStream(file, static_cast<size_t>(offset))) continue;
        TPDFXRefReader reader(file, Limits_);
        reader.OnWarning = [&](int64_t Offset, const std::string& Message) {
            repairWarn(TPDFWarningKind::XRef, 0, Offset, Message);
        };
        reader.OnEntry = [&](int32_t ObjNum, int32_t Field2, char Kind, int32_t Field3) {
            if (Kind != XRefKindCompressed || ObjNum > Limits_.MaxObjectNumber || !kept.insert(ObjNum).second) return;
            TPDFXRefEntry entry;
            entry.ObjNum = ObjNum;
            entry.InUse = true;
            entry.Compressed = true;
            entry.StreamNum = static_cast<uint32_t>(Field2);
            entry.StreamIndex = static_cast<uint32_t>(Field3);
            entries.push_back(entry);
        };
        reader.OnTrailer = [&](const std::string& Text) {
            if (streamTrailer.empty()) streamTrailer = Text;
        };
        reader.ReadSection(offset);
        break;
    }

    // Trailer dictionaries, newest first: the first one that names a catalog. Each one looked at and
    // refused counts against the budget, so a file of many "trailer" words cannot keep the scan busy.
    std::string keywordTrailer;
    for (size_t pos = file.rfind("trailer"); pos != std::string_view::npos && !stopped;
         pos = pos == 0 ? std::string_view::npos : file.rfind("trailer", pos - 1)) {
        if (pos > 0 && !IsBoundary(file[pos - 1])) continue;
        TPDFStructure scratch(Limits_);
        auto* dict = PDFCast<TPDFDictionary>(scratch.ParseObject(file.substr(pos + 7, kTrailerWindow)));
        if (dict && dict->IndexOfKey("Root") >= 0) {
            keywordTrailer = dict->SaveToString();
            break;
        }
        repairWarn(TPDFWarningKind::Trailer, 0, static_cast<int64_t>(pos),
                   dict ? "trailer without /Root passed over" : "\"trailer\" without a dictionary");
    }

    if (!TrailerRead_ || Trailer_->IndexOfKey("Root") < 0) {
        const std::string& text = !keywordTrailer.empty() ? keywordTrailer : streamTrailer;
        if (!text.empty()) {
            TrailerRead_ = false;
            KeepTrailer(text);
        }
        if (!TrailerRead_) Warn(TPDFWarningKind::Repair, 0, -1, "no trailer dictionary found");
    }
    Entries_ = std::move(entries);
    Warn(TPDFWarningKind::Repair, 0, -1,
         "reconstructed table holds " + std::to_string(Entries_.size()) + " objects");
}

}  // namespace brinvale
