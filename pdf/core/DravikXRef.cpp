// Cross-reference reader: startxref, classic tables, cross-reference streams and the /Prev and /XRefStm chains.
#include "pdf/core/DravikXRef.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

#include "pdf/core/DravikStructure.h"

namespace brinvale {

namespace {

constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

bool IsDigit(char C) { return C >= '0' && C <= '9'; }
bool IsLineEnd(char C) { return C == '\r' || C == '\n'; }
bool IsBlank(char C) { return C == ' ' || C == '\t'; }
// Bytes skipped between "stream" and its line end.
bool IsStreamPadding(char C) { return C == '\0' || C == '\t' || C == '\f' || C == ' '; }

// Digits at Pos as a value that saturates instead of overflowing; Pos moves past them.
int64_t ReadDigits(std::string_view Text, size_t& Pos) {
    int64_t value = 0;
    while (Pos < Text.size() && IsDigit(Text[Pos])) {
        if (value < (int64_t{1} << 40)) value = value * 10 + (Text[Pos] - '0');
        ++Pos;
    }
    return value;
}

// A line of the startxref tail as an integer; 0 when it is not one.
int64_t LineValue(std::string_view Line) {
    auto trim = [](std::string_view S) {
        while (!S.empty() && static_cast<unsigned char>(S.front()) < 33) S.remove_prefix(1);
        while (!S.empty() && static_cast<unsigned char>(S.back()) < 33) S.remove_suffix(1);
        return S;
    };
    Line = trim(Line);
    if (size_t percent = Line.find('%'); percent != std::string_view::npos) Line = trim(Line.substr(0, percent));
    if (!Line.empty() && Line.front() == '+') Line.remove_prefix(1);
    int32_t value = 0;
    auto [end, error] = std::from_chars(Line.data(), Line.data() + Line.size(), value);
    if (error != std::errc() || end != Line.data() + Line.size()) return 0;
    return value;
}

// The offset a trailer number asks for, or -1 when it is no usable offset.
int64_t OffsetValue(const TPDFObject* Value) {
    auto* number = PDFCast<TPDFNumeric>(Value);
    if (!number) return -1;
    int64_t offset = number->GetInteger();
    return offset >= 0 && offset <= kMaxInt32 ? offset : -1;
}

// Data that runs up to "endstream", without the line end in front of it.
std::string_view DataUpToEndstream(std::string_view Data, size_t EndstreamPos) {
    Data = Data.substr(0, EndstreamPos);
    if (!Data.empty() && Data.back() == '\n') Data.remove_suffix(1);
    if (!Data.empty() && Data.back() == '\r') Data.remove_suffix(1);
    return Data;
}

// An entry read as tokens: offset, generation and "n" or "f", separated by blanks. End is past the kind.
bool ReadLooseEntry(std::string_view File, size_t Pos, int64_t& Offset, int64_t& Generation, char& Kind,
                    size_t& End) {
    size_t p = Pos;
    while (p < File.size() && IsBlank(File[p])) ++p;
    if (p >= File.size() || !IsDigit(File[p])) return false;
    Offset = ReadDigits(File, p);
    if (p >= File.size() || !IsBlank(File[p])) return false;
    while (p < File.size() && IsBlank(File[p])) ++p;
    if (p >= File.size() || !IsDigit(File[p])) return false;
    Generation = ReadDigits(File, p);
    if (p >= File.size() || !IsBlank(File[p])) return false;
    while (p < File.size() && IsBlank(File[p])) ++p;
    if (p >= File.size() || (File[p] != 'n' && File[p] != 'f')) return false;
    Kind = File[p];
    End = p + 1;
    return true;
}

// Past remark lines ("%" to the line end, and the blanks and line ends after them) at or after Pos, where a
// table entry or a subsection header is due; Pos itself when there are none. "%%EOF" is no remark: the table
// really ends there.
size_t SkipRemarkLines(std::string_view File, size_t Pos) {
    size_t result = Pos;
    for (size_t p = Pos;;) {
        while (p < File.size() && (IsBlank(File[p]) || IsLineEnd(File[p]))) ++p;
        if (p >= File.size() || File[p] != '%' || File.compare(p, 5, "%%EOF") == 0) return result;
        while (p < File.size() && !IsLineEnd(File[p])) ++p;
        while (p < File.size() && (IsBlank(File[p]) || IsLineEnd(File[p]))) ++p;
        result = p;
    }
}

uint64_t ReadBigEndian(std::string_view Data, size_t Pos, int32_t Width) {
    uint64_t value = 0;
    for (int32_t i = 0; i < Width; ++i) value = (value << 8) | static_cast<unsigned char>(Data[Pos + i]);
    return value;
}

}  // namespace

size_t FindStreamKeyword(std::string_view Text, size_t From) {
    size_t pos = Text.find("stream", From);
    // Not the tail of "endstream" or of a word such as "/Substream".
    while (pos != std::string_view::npos && pos > From &&
           !IsPDFWhiteSpace(static_cast<unsigned char>(Text[pos - 1])) &&
           !IsPDFDelimiter(static_cast<unsigned char>(Text[pos - 1])))
        pos = Text.find("stream", pos + 6);
    if (pos == std::string_view::npos) return pos;
    if (Text.substr(From, pos - From).find("endobj") != std::string_view::npos) return std::string_view::npos;
    return pos;
}

size_t StreamDataStart(std::string_view Text, size_t KeywordPos) {
    size_t pos = KeywordPos + 6;
    while (pos < Text.size() && IsStreamPadding(Text[pos])) ++pos;
    if (pos >= Text.size()) return std::string_view::npos;
    if (Text[pos] == '\r') return (pos + 1 < Text.size() && Text[pos + 1] == '\n') ? pos + 2 : pos + 1;
    if (Text[pos] == '\n') return pos + 1;
    return std::string_view::npos;
}

TPDFXRefReader::TPDFXRefReader(std::string_view File, const TPDFLimits& Limits) : File_(File), Limits_(Limits) {}

std::string_view TPDFXRefReader::ReadAt(int64_t Position, int64_t Count) const {
    if (Position < 0) Position = 0;
    if (Count <= 0 || Position >= static_cast<int64_t>(File_.size())) return {};
    return File_.substr(static_cast<size_t>(Position),
                        static_cast<size_t>(std::min<int64_t>(Count, File_.size() - Position)));
}

void TPDFXRefReader::Warn(int64_t Offset, const std::string& Message) {
    if (OnWarning) OnWarning(Offset, Message);
}

void TPDFXRefReader::Entry(int64_t ObjNum, int64_t Field2, char Kind, int64_t Field3) {
    if (!OnEntry) return;
    // Fields that do not fit 32 bits cannot name a place in a file this engine reads.
    auto narrow = [](int64_t V) { return V >= 0 && V <= kMaxInt32 ? static_cast<int32_t>(V) : -1; };
    OnEntry(static_cast<int32_t>(ObjNum), narrow(Field2), Kind, narrow(Field3));
}

int32_t TPDFXRefReader::FindStartXRef() const {
    // A cut end marker ("%%E" in the last bytes without "OF") still marks the end.
    size_t end = std::string_view::npos;
    std::string_view tail = File_.substr(File_.size() - std::min<size_t>(File_.size(), 10));
    if (size_t cut = tail.find("%%E");
        cut != std::string_view::npos && tail.substr(cut, 5) != "%%EOF")
        end = File_.rfind("%%E");
    else
        end = File_.rfind("%%EOF");
    if (end == std::string_view::npos) return 0;
    if (end < 9) return 0;
    size_t keyword = File_.rfind("startxref", end - 9);
    if (keyword == std::string_view::npos) return 0;

    // The last positive value on the lines between "startxref" and the end marker.
    std::string_view between = File_.substr(keyword + 9, end - (keyword + 9));
    int64_t result = 0;
    size_t start = 0;
    for (size_t i = 0; i <= between.size(); ++i) {
        if (i == between.size() || between[i] == '\r' || between[i] == '\n' || between[i] == '\0') {
            int64_t value = LineValue(between.substr(start, i - start));
            if (value > 0) result = value;
            start = i + 1;
        }
    }
    return static_cast<int32_t>(result);
}

bool TPDFXRefReader::ReadSection(int32_t Offset) {
    // An explicit work list instead of recursion: a hostile file may chain many sections.
    struct TPending {
        int64_t Offset;
        bool Counts;  // the /Prev chain of the first section decides the result; /XRefStm chains do not
    };
    std::vector<TPending> pending{{Offset, true}};
    std::unordered_set<int64_t> visited;
    bool result = true;
    while (!pending.empty()) {
        TPending item = pending.back();
        pending.pop_back();
        if (!visited.insert(item.Offset).second) {
            Warn(item.Offset, "cross-reference chain comes back to the section at offset " +
                                  std::to_string(item.Offset) + "; chain ended there");
            continue;
        }
        if (static_cast<int64_t>(visited.size()) > Limits_.MaxXRefChain) {
            Warn(item.Offset, "more than " + std::to_string(Limits_.MaxXRefChain) +
                                  " cross-reference sections; older sections not read");
            break;
        }
        TSectionLinks links;
        if (!ReadOneSection(item.Offset, links)) {
            if (item.Counts) result = false;
            continue;
        }
        if (links.Prev >= 0) pending.push_back({links.Prev, item.Counts});
        if (links.XRefStm >= 0) pending.push_back({links.XRefStm, false});
    }
    return result;
}

bool TPDFXRefReader::ReadOneSection(int64_t Offset, TSectionLinks& Links) {
    const int32_t offset32 = static_cast<int32_t>(Offset);
    if (OnSection) OnSection(offset32);
    // An offset may point up to 10 bytes past the start of its section or up to 26 bytes before it, for
    // the "xref" of a classic table and the "N G obj" of a cross-reference stream alike.
    constexpr int64_t kLate = 10, kEarly = 26;
    constexpr int64_t kLongestHeader = 20;  // "2147483647 65535 obj"
    const int64_t windowStart = std::max<int64_t>(0, Offset - kLate);
    const int64_t latestStart = Offset + kEarly - windowStart;  // in window positions
    std::string_view window = ReadAt(windowStart, latestStart + kLongestHeader);

    // The tail of a "startxref" keyword does not count, also when its "st" lies before the window.
    size_t xref = window.find("xref");
    while (xref != std::string_view::npos && windowStart + static_cast<int64_t>(xref) > 0 &&
           File_[static_cast<size_t>(windowStart) + xref - 1] == 't')
        xref = window.find("xref", xref + 1);
    if (xref != std::string_view::npos && static_cast<int64_t>(xref) > latestStart) xref = std::string_view::npos;
    size_t obj = window.find(" obj");
    if (obj != std::string_view::npos) {
        // Where the header "N G obj" starts: back over the generation, the blanks and the number.
        size_t header = obj;
        while (header > 0 && IsDigit(window[header - 1])) --header;
        while (header > 0 && IsPDFWhiteSpace(static_cast<unsigned char>(window[header - 1]))) --header;
        while (header > 0 && IsDigit(window[header - 1])) --header;
        if (static_cast<int64_t>(header) > latestStart) obj = std::string_view::npos;
    }

    bool ok = false;
    if (xref == std::string_view::npos && obj != std::string_view::npos) {
        ok = ReadXRefStream(windowStart + static_cast<int64_t>(obj) + 4, Links);
    } else if (xref == std::string_view::npos || (obj != std::string_view::npos && obj < xref)) {
        Warn(Offset, "no cross-reference section at offset " + std::to_string(Offset));
    } else {
        ok = ReadClassicTable(windowStart + static_cast<int64_t>(xref) + 4, Links);
    }
    if (!ok && OnSection) OnSection(-offset32);
    return ok;
}

bool TPDFXRefReader::ReadClassicTable(int64_t Position, TSectionLinks& Links) {
    const std::string_view file = File_;
    for (;;) {
        SkipRemarks(Position);
        std::string_view head = ReadAt(Position, 20);
        if (head.empty() || head.substr(0, 3).find('%') != std::string_view::npos ||
            head.find("trailer") != std::string_view::npos)
            break;
        // Subsection header "first count": each number is the next run of digits, whatever stands in front
        // of it (a damaged "x0 7" still reads 0 and 7), but never past the trailer's keyword.
        size_t pos = static_cast<size_t>(Position);
        auto toDigit = [&] {
            while (pos < file.size() && !IsDigit(file[pos])) {
                if (file.compare(pos, 7, "trailer") == 0) return false;
                ++pos;
            }
            return pos < file.size();
        };
        if (!toDigit()) {
            Position = static_cast<int64_t>(pos);
            break;
        }
        if (pos != static_cast<size_t>(Position) &&
            !std::all_of(file.begin() + Position, file.begin() + static_cast<int64_t>(pos),
                         [](char C) { return IsBlank(C) || IsLineEnd(C); }))
            Warn(Position, "junk in front of a cross-reference subsection skipped");
        const int64_t first = ReadDigits(file, pos);
        if (!toDigit()) {
            Position = static_cast<int64_t>(pos);
            break;
        }
        const int64_t count = ReadDigits(file, pos);
        Position = static_cast<int64_t>(pos);
        if (count <= 0) break;
        while (pos < file.size() && (IsBlank(file[pos]) || IsLineEnd(file[pos]))) ++pos;
        Position = static_cast<int64_t>(pos);
        if (!ReadSubsectionEntries(Position, first, count)) break;
    }
    return ReadClassicTrailer(Position, Links);
}

void TPDFXRefReader::SkipRemarks(int64_t& Position) {
    const size_t after = SkipRemarkLines(File_, static_cast<size_t>(std::max<int64_t>(0, Position)));
    if (static_cast<int64_t>(after) <= Position) return;
    Warn(Position, "remark line in the cross-reference table skipped");
    Position = static_cast<int64_t>(after);
}

bool TPDFXRefReader::ReadSubsectionEntries(int64_t& Position, int64_t First, int64_t Count) {
    const std::string_view file = File_;
    size_t pos = static_cast<size_t>(Position);
    // Count comes from the file: the loop ends with the bytes, whatever Count claims.
    for (int64_t i = 0; i < Count; ++i) {
        const int64_t objNum = First + i;
        if (objNum > kMaxInt32) {
            Warn(static_cast<int64_t>(pos), "object numbers of the subsection run past 2^31; rest dropped");
            Position = static_cast<int64_t>(pos);
            return false;
        }
        int64_t at = static_cast<int64_t>(pos);
        SkipRemarks(at);
        pos = static_cast<size_t>(at);
        std::string_view line = file.substr(std::min(pos, file.size()), 20);
        // The usual 20-byte layout "oooooooooo ggggg k"; anything else is read as tokens.
        const bool digits = line.size() >= 18 && std::all_of(line.begin(), line.begin() + 10, IsDigit) &&
                            std::all_of(line.begin() + 11, line.begin() + 16, IsDigit);
        // The shape of an entry, with a byte of its numbers damaged: it still takes its place in the table.
        auto regular = [](char C) {
            return !IsPDFWhiteSpace(static_cast<unsigned char>(C)) && !IsPDFDelimiter(static_cast<unsigned char>(C));
        };
        const bool shaped = line.size() >= 18 && std::all_of(line.begin(), line.begin() + 10, regular) &&
                            line[10] == ' ' && std::all_of(line.begin() + 11, line.begin() + 16, regular) &&
                            line[16] == ' ' && (line[17] == 'n' || line[17] == 'f') &&
                            (line.size() == 18 || IsLineEnd(line[18]) || IsBlank(line[18]));
        const bool layout = digits && shaped;
        int64_t offset = 0, generation = 0;
        char kind = 0;
        const size_t entryStart = pos;
        if (layout && (line[17] == 'n' || line[17] == 'f')) {
            size_t p = 0;
            offset = ReadDigits(line, p);
            p = 11;
            generation = ReadDigits(line, p);
            kind = line[17];
            pos += 18;
        } else if (size_t end = 0; ReadLooseEntry(file, pos, offset, generation, kind, end)) {
            // A damaged line such as " 0000000009 00000 n" or "000000307 00000 n".
            Warn(static_cast<int64_t>(pos), "accepting malformed cross-reference entry for object " +
                                                std::to_string(objNum));
            pos = end;
        } else if (shaped) {
            // Unreadable digits or an unknown type: the entry is no entry, the ones after it still count.
            kind = digits ? line[17] : 0;
            pos += 18;
        } else {
            Warn(static_cast<int64_t>(pos), "subsection announces " + std::to_string(Count) + " entries but " +
                                                std::to_string(i) + " are readable; rest dropped");
            Position = static_cast<int64_t>(pos);
            return false;
        }
        if (kind != 'n' && kind != 'f') {
            Warn(static_cast<int64_t>(entryStart), "cross-reference entry of object " + std::to_string(objNum) +
                                                       (kind == 0 ? " is unreadable" : " has an unknown type"));
            kind = XRefKindUnknown;
            offset = generation = 0;
        }
        Entry(objNum, offset, kind, generation);
        // Junk after the entry on its line is skipped (an entry directly followed by the next one is not junk).
        size_t p = pos;
        while (p < file.size() && IsBlank(file[p])) ++p;
        if (p < file.size() && !IsLineEnd(file[p]) && !IsDigit(file[p])) {
            Warn(static_cast<int64_t>(p), "junk after the cross-reference entry of object " + std::to_string(objNum));
            while (p < file.size() && !IsLineEnd(file[p])) ++p;
        }
        pos = p;
        while (pos < file.size() && (IsBlank(file[pos]) || IsLineEnd(file[pos]))) ++pos;
    }
    Position = static_cast<int64_t>(pos);
    return true;
}

bool TPDFXRefReader::ReadClassicTrailer(int64_t Position, TSectionLinks& Links) {
    // The keyword follows the entries; a bounded search keeps a chain of damaged sections from scanning the
    // whole file once per section.
    constexpr int64_t kMaxTrailerDistance = int64_t{1} << 20;
    const std::string_view rest = ReadAt(Position, kMaxTrailerDistance + 7);
    size_t keyword = rest.find("trailer");
    if (keyword != std::string_view::npos) keyword += static_cast<size_t>(std::max<int64_t>(0, Position));
    if (keyword == std::string_view::npos) {
        Warn(Position, "cross-reference table without trailer");
        return false;
    }
    std::string_view text = ReadAt(static_cast<int64_t>(keyword) + 7, 2048 - 7);
    if (text.find("<<") == std::string_view::npos || text.find(">>") == std::string_view::npos) {
        Warn(static_cast<int64_t>(keyword), "trailer without a dictionary");
        return false;
    }
    TPDFStructure arena(Limits_);
    size_t consumed = 0;
    auto* dict = PDFCast<TPDFDictionary>(arena.ParseObjectEx(text, consumed));
    if (!dict) {
        Warn(static_cast<int64_t>(keyword), "trailer is not a dictionary");
        return false;
    }
    if (OnTrailer) OnTrailer(dict->SaveToString());
    if (PDFCast<TPDFNumeric>(dict->GetValue("XRefStm"))) {
        Hybrid_ = true;
        Links.XRefStm = OffsetValue(dict->GetValue("XRefStm"));
        if (Links.XRefStm < 0) Warn(static_cast<int64_t>(keyword), "trailer /XRefStm is no file offset");
    }
    if (PDFCast<TPDFNumeric>(dict->GetValue("Prev"))) {
        Links.Prev = OffsetValue(dict->GetValue("Prev"));
        if (Links.Prev <= 0) {
            // /Prev 0 (written by some tools for "none") and negative values name no section.
            Warn(static_cast<int64_t>(keyword), "trailer /Prev is no section offset; chain ended");
            Links.Prev = -1;
        }
    }
    return true;
}

bool TPDFXRefReader::ReadXRefStream(int64_t Position, TSectionLinks& Links) {
    // The whole rest of the file is the window: nothing is copied, and the parse stops after the dictionary.
    std::string_view text = ReadAt(Position, std::numeric_limits<int64_t>::max());
    TPDFStructure arena(Limits_);
    size_t consumed = 0;
    auto* dict = PDFCast<TPDFDictionary>(arena.ParseObjectEx(text, consumed));
    if (!dict || dict->GetTypeName() != "XRef" || !PDFCast<TPDFNumeric>(dict->GetValue("Size"))) {
        Warn(Position, "object at the cross-reference offset is no cross-reference stream");
        return false;
    }

    std::string_view data;
    // "stream" follows the dictionary; the search stays near it.
    size_t keyword = FindStreamKeyword(text.substr(0, std::min(text.size(), consumed + 4096)), consumed);
    size_t start = keyword == std::string_view::npos ? keyword : StreamDataStart(text, keyword);
    if (start == std::string_view::npos) {
        Warn(Position, "cross-reference stream without stream data");
    } else {
        auto* length = PDFCast<TPDFNumeric>(dict->GetValue("Length"));
        const int64_t available = static_cast<int64_t>(text.size() - start);
        const int64_t wanted = length ? length->GetInteger() : -1;
        if (wanted >= 0 && wanted <= available) {
            data = text.substr(start, static_cast<size_t>(wanted));
        } else {
            // A missing or overshooting /Length: the data runs to "endstream".
            size_t endstream = text.find("endstream", start);
            Warn(Position, "cross-reference stream /Length is " + std::string(length ? "past the file" : "missing") +
                               "; data taken up to endstream");
            if (endstream != std::string_view::npos) data = DataUpToEndstream(text.substr(start), endstream - start);
        }
    }
    if (!data.empty()) {
        auto* stream = arena.NewStream("", false);
        stream->SetDictionary(dict);
        stream->SetRawData(std::string(data));
        ReportStreamEntries(*dict, stream->GetDecodedData(), Position);
    }
    if (OnTrailer) OnTrailer(dict->SaveToString());
    Links.Prev = OffsetValue(dict->GetValue("Prev"));
    if (Links.Prev < 1) Links.Prev = -1;
    return true;
}

void TPDFXRefReader::ReportStreamEntries(const TPDFDictionary& Dict, std::string_view Data, int64_t Position) {
    int32_t widths[3] = {0, 0, 0};
    auto* w = PDFCast<TPDFArray>(Dict.GetValue("W"));
    if (!w || w->Count() <= 2) {
        Warn(Position, "cross-reference stream without /W; no entries read");
        return;
    }
    for (int32_t i = 0; i < 3; ++i) {
        auto* number = PDFCast<TPDFNumeric>(w->GetItem(i));
        int64_t value = number ? number->GetInteger() : 0;
        if (value < 0 || value > 8) {
            Warn(Position, "cross-reference stream /W holds a field width of " + std::to_string(value) +
                               "; no entries read");
            return;
        }
        widths[i] = static_cast<int32_t>(value);
    }
    const size_t entrySize = static_cast<size_t>(widths[0] + widths[1] + widths[2]);
    if (entrySize == 0) {
        Warn(Position, "cross-reference stream /W gives entries of no bytes; no entries read");
        return;
    }

    std::vector<std::pair<int64_t, int64_t>> subsections;
    if (auto* index = PDFCast<TPDFArray>(Dict.GetValue("Index"))) {
        auto value = [&](int32_t I) {
            auto* number = PDFCast<TPDFNumeric>(index->GetItem(I));
            return number ? number->GetInteger() : 0;
        };
        for (int32_t i = 0; i + 1 < index->Count(); i += 2) subsections.emplace_back(value(i), value(i + 1));
    } else {
        subsections.emplace_back(0, PDFCast<TPDFNumeric>(Dict.GetValue("Size"))->GetInteger());
    }

    size_t pos = 0;
    for (auto [first, count] : subsections) {
        if (first < 0 || count < 0) {
            Warn(Position, "cross-reference stream /Index holds a negative number; subsection skipped");
            continue;
        }
        for (int64_t i = 0; i < count; ++i) {
            if (Data.size() - pos < entrySize) {
                Warn(Position, "cross-reference stream data ends before its last entries; rest dropped");
                return;
            }
            if (first + i > kMaxInt32) {
                Warn(Position, "cross-reference stream object numbers run past 2^31; rest dropped");
                return;
            }
            const uint64_t type = widths[0] == 0 ? 1 : ReadBigEndian(Data, pos, widths[0]);
            // Fields wider than 4 bytes keep their low 32 bits.
            const uint32_t field2 = static_cast<uint32_t>(ReadBigEndian(Data, pos + widths[0], widths[1]));
            const uint32_t field3 =
                static_cast<uint32_t>(ReadBigEndian(Data, pos + widths[0] + widths[1], widths[2]));
            pos += entrySize;
            const int64_t objNum = first + i;
            switch (type) {
                case 0: Entry(objNum, field2, XRefKindFree, field3); break;
                case 1: Entry(objNum, field2, XRefKindInUse, widths[2] == 0 ? 0 : field3); break;
                case 2: Entry(objNum, field2, XRefKindCompressed, field3); break;
                default: Entry(objNum, 0, XRefKindUnknown, 0); break;
            }
        }
    }
    if (pos < Data.size())
        Warn(Position, "cross-reference stream data holds " + std::to_string(Data.size() - pos) +
                           " bytes more than its entries");
}

}  // namespace brinvale
