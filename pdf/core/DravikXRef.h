// The cross-reference reader: finds "startxref", reads classic tables and cross-reference streams and follows
// the /XRefStm and /Prev chains, newest section first. It builds nothing itself; it reports every entry,
// trailer and section start through events and the document decides what to keep.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/DravikLimits.h"

namespace brinvale {

class TPDFDictionary;

// Kinds of a reported entry.
inline constexpr char XRefKindInUse = 'n';       // Field2 = byte offset, Field3 = generation
inline constexpr char XRefKindFree = 'f';        // Field2 = next free object, Field3 = generation
inline constexpr char XRefKindCompressed = 'c';  // Field2 = object-stream number, Field3 = index in it
inline constexpr char XRefKindUnknown = ' ';     // an entry type the reader does not know; 0 and 0

class TPDFXRefReader {
public:
    using TEntryEvent = std::function<void(int32_t ObjNum, int32_t Field2, char Kind, int32_t Field3)>;
    // A trailer dictionary, or the dictionary of a cross-reference stream, as PDF text.
    using TTrailerEvent = std::function<void(const std::string& Text)>;
    // A section is about to be read at Offset; minus Offset when reading it failed.
    using TSectionEvent = std::function<void(int32_t Offset)>;
    // Damage the reader tolerated or that ended a section: where (a byte offset) and what.
    using TWarningEvent = std::function<void(int64_t Offset, const std::string& Message)>;

    // File is borrowed and must outlive the reader; positions are 0-based offsets into it.
    explicit TPDFXRefReader(std::string_view File, const TPDFLimits& Limits = TPDFLimits());

    // The offset written after the last "startxref" before the end marker; 0 when none is found.
    int32_t FindStartXRef() const;
    // Reads the section at Offset and, through /XRefStm and /Prev, every older one. True when the /Prev
    // chain ended well. A chain that comes back to a section already read ends there (with a warning) and
    // counts as ended well; so does one cut at TPDFLimits::MaxXRefChain sections.
    bool ReadSection(int32_t Offset);
    // The bytes from Position (negative counts as 0), cut at the end of the file; empty when none are left.
    std::string_view ReadAt(int64_t Position, int64_t Count) const;

    // A classic trailer carried /XRefStm.
    bool IsHybrid() const { return Hybrid_; }

    TEntryEvent OnEntry;
    TTrailerEvent OnTrailer;
    TSectionEvent OnSection;
    TWarningEvent OnWarning;

private:
    // What one section asks to read next.
    struct TSectionLinks {
        int64_t XRefStm = -1;
        int64_t Prev = -1;
    };

    bool ReadOneSection(int64_t Offset, TSectionLinks& Links);
    bool ReadClassicTable(int64_t Position, TSectionLinks& Links);
    bool ReadSubsectionEntries(int64_t& Position, int64_t First, int64_t Count);
    // Moves Position past remark lines between entries or subsections, with a warning when there were any.
    void SkipRemarks(int64_t& Position);
    bool ReadClassicTrailer(int64_t Position, TSectionLinks& Links);
    bool ReadXRefStream(int64_t Position, TSectionLinks& Links);
    void ReportStreamEntries(const TPDFDictionary& Dict, std::string_view Data, int64_t Position);

    void Entry(int64_t ObjNum, int64_t Field2, char Kind, int64_t Field3);
    void Warn(int64_t Offset, const std::string& Message);

    std::string_view File_;
    TPDFLimits Limits_;
    bool Hybrid_ = false;
};

// Stream syntax shared with the document's object reader.
// Position of the keyword "stream" at or after From (not inside a longer word such as "endstream"), or npos
// when there is none or an "endobj" comes first.
size_t FindStreamKeyword(std::string_view Text, size_t From);
// Where the data starts after the keyword at KeywordPos: past NUL, TAB, FF and space bytes and one CR LF, CR or
// LF; npos without that line end.
size_t StreamDataStart(std::string_view Text, size_t KeywordPos);

}  // namespace brinvale
