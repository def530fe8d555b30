// Character maps: the engine's general mapping from codes of a given byte length to byte values (the
// character map of a font the engine writes), and the CMaps of composite fonts (every predefined CMap, and
// those embedded in files) with the CID-to-Unicode maps of the Chinese, Japanese and Korean character
// collections (DravikCMapCID.cpp).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pdf/core/DravikLimits.h"

namespace brinvale {

// One table of codes of one byte length, each with a value of ValueSize bytes. Codes are kept ascending;
// equal codes keep the order they were added in, and a lookup answers the first of them.
class TDravikCMapSection {
public:
    TDravikCMapSection(uint32_t CodeLength, uint32_t ValueSize) : CodeLength_(CodeLength), ValueSize_(ValueSize) {}

    // Inserts after any equal codes. Value must hold ValueSize bytes (longer is cut, shorter padded with 0).
    void AddMapping(uint32_t Code, std::string_view Value);
    bool HasCode(uint32_t Code) const { return Find(Code) >= 0; }
    // The value of the first entry with Code; empty when none.
    std::string GetBytes(uint32_t Code) const;
    // Value size 1: the byte as one character; otherwise the value as big-endian UTF-16 units (an odd last
    // byte paired with 0). Empty when none.
    std::u16string GetText(uint32_t Code) const;
    // Value size 1: the byte; value size 2: the big-endian word; otherwise (or no entry) 0.
    uint16_t GetWord(uint32_t Code) const;

    uint32_t CodeLength() const { return CodeLength_; }
    uint32_t ValueSize() const { return ValueSize_; }
    size_t Count() const { return Codes_.size(); }
    uint32_t CodeAt(size_t Index) const { return Codes_[Index]; }

private:
    // Index of the first entry with Code, -1 when none.
    int64_t Find(uint32_t Code) const;
    std::string_view ValueAt(size_t Index) const { return std::string_view(Values_).substr(Index * ValueSize_, ValueSize_); }

    std::vector<uint32_t> Codes_;
    std::string Values_;  // Count() * ValueSize_ bytes
    uint32_t CodeLength_;
    uint32_t ValueSize_;
};

class TDravikCMap {
public:
    TDravikCMap() = default;
    virtual ~TDravikCMap() = default;
    TDravikCMap(const TDravikCMap&) = delete;
    TDravikCMap& operator=(const TDravikCMap&) = delete;

    void Clear() { Sections_.clear(); }
    // Adds to the first section of that code length whose value size is Value's length, made when missing.
    void AddMapping(uint32_t CodeLength, uint32_t Code, std::string_view Value);
    // The sections of CodeLength in order: the first that holds Code answers its value; one that does not
    // but holds code 32 answers the value of 32 (a space stands in for a missing character) and ends the
    // search. False when none answered; Value is then left as it was.
    bool LookupBytes(uint32_t CodeLength, uint32_t Code, std::string& Value) const;
    // The text of the first section of that code length holding Code; empty when none.
    std::u16string LookupText(uint32_t CodeLength, uint32_t Code) const;
    // The word of the first section (of that code length, or of any length when 0) holding Code; 0 when none.
    uint16_t LookupWord(uint32_t CodeLength, uint32_t Code) const;
    // Whether a section of that code length holds Code.
    bool IsValidCode(uint32_t CodeLength, uint32_t Code) const;

    size_t SectionCount() const { return Sections_.size(); }
    const TDravikCMapSection& Section(size_t Index) const { return *Sections_[Index]; }

private:
    std::vector<std::unique_ptr<TDravikCMapSection>> Sections_;
};

// The Unicode text of a code of a CID font, by its CMap name (Identity-H, Identity-V or a predefined CMap)
// and the ordering of its character collection ("Adobe-Japan1-6", "Adobe-Identity-0"): the CID's text in
// its collection, the code itself for the Unicode CMaps. A font whose ordering is not one of the four
// collections takes that of its CMap. Empty when neither is known.
std::u16string CIDCodeToUnicode(std::string_view CMapName, std::string_view Ordering, uint32_t Code);

// ---- CMaps of composite fonts ----

// Ranges of codes given in order, a later one winning where they overlap (First..Last each, First <= Last),
// as ascending, disjoint pieces, each naming the range whose codes it holds. n log n however they overlap.
struct TDravikRangePiece {
    uint32_t First = 0;
    uint32_t Last = 0;
    uint32_t Range = 0;  // index into the ranges given
};
std::vector<TDravikRangePiece> LatestRangePieces(const std::vector<std::pair<uint32_t, uint32_t>>& Ranges);

// The /Encoding CMap of a composite font: its codespace ranges split shown bytes into codes of one to four
// bytes, its mappings turn each code into a CID. One of the predefined CMaps or one embedded in the file.
class TDravikCodeToCIDMap {
public:
    struct TCodespace {
        uint32_t Length = 0;  // 1..4
        uint8_t Low[4] = {};
        uint8_t High[4] = {};
    };
    struct TRange {
        uint32_t First = 0;
        uint32_t Last = 0;
        uint32_t CID = 0;  // of First; the CIDs count up with the codes (a notdef range's codes all have it)
    };

    // The next code of Bytes at Pos and its length; Pos moves past it. The longest codespace range that
    // holds the bytes gives the length. Bytes that no range holds make a code as long as the shortest
    // range their first byte begins (when that many bytes are left), else a code of one byte; such a
    // code maps to the notdef CID. A map without codespaces reads pairs. False when no whole code is left
    // (Pos then at the end).
    bool NextCode(std::string_view Bytes, size_t& Pos, uint32_t& Code, uint32_t& Length) const;
    // The CID of a code of Length bytes: its mapping, else its notdef mapping, else 0.
    uint32_t CIDOf(uint32_t Code, uint32_t Length) const;
    // The CID of a code value whose length is not known: the shortest length whose codespace holds it.
    uint32_t CIDOfValue(uint32_t Code) const;

    // Building: mappings given later replace earlier ones code by code; Finish makes the map searchable.
    // A codespace equal to one the map holds is not added again and counts toward nothing. Any other is
    // left out, and counted in DroppedCodespaces, when a first byte of its range (Low[0]..High[0]) begins
    // MaxPerFirstByte kept ranges already.
    void AddCodespace(const TCodespace& Space, uint32_t MaxPerFirstByte = UINT32_MAX);
    void AddRange(uint32_t Length, uint32_t First, uint32_t Last, uint32_t CID);
    void AddNotdefRange(uint32_t Length, uint32_t First, uint32_t Last, uint32_t CID);
    // Takes Base's codespaces (as AddCodespace, with what Base left out) and mappings first (a usecmap).
    void UseBase(const TDravikCodeToCIDMap& Base, uint32_t MaxPerFirstByte = UINT32_MAX);
    void Finish();

    // Whether the map says anything: codespaces or mappings.
    bool Empty() const;
    bool HoldsCode(uint32_t Code, uint32_t Length) const;
    const std::vector<TCodespace>& Codespaces() const { return Codespaces_; }
    // The finished, ascending and disjoint mappings of codes of Length bytes.
    const std::vector<TRange>& Ranges(uint32_t Length) const { return Ranges_[(Length - 1) & 3]; }

    int32_t WritingMode = 0;  // 1: vertical
    // "Registry-Ordering" of the character collection ("Adobe-Japan1"); empty when not known.
    std::string Collection;
    // The codes are Unicode values (UTF-16 for codes of four bytes): the Uni... CMaps.
    bool UnicodeCodes = false;
    // What an embedded program held beyond its limits and was not read: codespace ranges (a repeat of a
    // left-out range counted again) and the first bytes those ranges begin, mappings.
    uint32_t DroppedCodespaces = 0;
    std::bitset<256> DroppedFirstBytes;
    uint32_t DroppedEntries = 0;

private:
    static void Flatten(std::vector<TRange>& Pending, std::vector<TRange>& Out, bool Constant);
    static bool Find(const std::vector<TRange>& Ranges, uint32_t Code, bool Constant, uint32_t& CID);
    void IndexCodespaces();

    std::vector<TCodespace> Codespaces_;
    // While building: the codespaces held, by length (low bytes << 32 | high bytes), and how many of them
    // each first byte begins.
    std::unordered_set<uint64_t> Held_[4];
    std::array<uint32_t, 256> FirstByteCount_{};
    // Built by Finish: the codespaces whose first byte range holds a byte b are
    // Codespaces_[FirstByteSpaces_[k]] for k in FirstByteStart_[b] .. FirstByteStart_[b + 1] - 1, longest
    // first; ShortestOfFirstByte_[b] is the length of the shortest of them (0: none).
    std::array<uint32_t, 257> FirstByteStart_{};
    std::vector<uint32_t> FirstByteSpaces_;
    std::array<uint8_t, 256> ShortestOfFirstByte_{};
    std::vector<TRange> Pending_[4];  // in the order given, until Finish
    std::vector<TRange> PendingNotdef_[4];
    std::vector<TRange> Ranges_[4];
    std::vector<TRange> Notdef_[4];
};

// The predefined CMap of a name (one of the PDF standard's Chinese, Japanese and Korean CMaps), built on
// first use and kept for the process; null for any other name, Identity-H and Identity-V included.
std::shared_ptr<const TDravikCodeToCIDMap> PredefinedCMap(std::string_view Name);
// Reads an embedded CMap program: codespace ranges, cidrange, cidchar, notdefrange and notdefchar
// blocks, /WMode and the CIDSystemInfo's registry and ordering. Base (a /UseCMap of its stream) comes
// first; the first "/Name usecmap" in the text names a predefined CMap used when Base is null. Null when
// the text holds neither a codespace nor a mapping. Reading ends at MaxEntries mappings. Repeated codespace
// ranges count once; a range is left out when a first byte of it begins MaxCodespaceRangesPerFirstByte
// kept ranges already (the base's first). The map counts what was left.
std::shared_ptr<const TDravikCodeToCIDMap> ParseEncodingCMap(std::string_view Text,
                                                              std::shared_ptr<const TDravikCodeToCIDMap> Base,
                                                              const TDravikCMapLimits& Limits = TDravikCMapLimits());

// The Unicode text of the CIDs of a character collection: Adobe-Japan1, Adobe-GB1, Adobe-CNS1 or
// Adobe-Korea1 (the published CID-to-Unicode maps), loaded on first use and kept for the process.
class TDravikCIDUnicode {
public:
    // The first character of a CID's text; 0 when the CID has none.
    char32_t FirstCharacter(uint32_t CID) const { return CID < First_.size() ? First_[CID] : 0; }
    // The whole text as UTF-16; empty when none.
    std::u16string Text(uint32_t CID) const;
    // The lowest CID whose text is exactly Character; 0 when none.
    uint32_t CIDOfCharacter(char32_t Character) const;
    // Reads the built-in format; false for damaged data (the table then empty).
    bool Load(std::string_view Data);

private:
    std::vector<char32_t> First_;
    std::vector<std::pair<uint32_t, std::u32string>> Rest_;  // CID -> further characters, ascending
    mutable std::vector<std::pair<char32_t, uint32_t>> Inverse_;  // built on first use
    mutable std::once_flag InverseBuilt_;
};

// The table of a collection named "Registry-Ordering" or "Registry-Ordering-Supplement"; null for other
// collections.
std::shared_ptr<const TDravikCIDUnicode> CollectionUnicode(std::string_view Collection);
// "Adobe-Japan1" of "Adobe-Japan1-6"; the name itself when it has no supplement.
std::string CollectionOfOrdering(std::string_view Ordering);

// The character of a code of ZapfDingbats' built-in encoding (code 51 is U+2713, a check mark); 0 for a
// code without a glyph.
char16_t DingbatsCharacter(uint32_t Code);

}  // namespace brinvale
