// Character maps: the engine's general mapping from codes of a given byte length to byte values, and the
// five maps built into the engine for Japanese and Chinese text (loaded on first use and kept).
//
// Built-in map format (little-endian): a section count, then per section its code length (at most 4),
// value size (at most 64), count (at most 65,535), the codes as deltas from the previous one (1 byte each
// for code length 1, 2 for length 2, 4 otherwise) and the values in code order. A header past a limit
// gives an empty section and the reading goes on at the next header; data that ends early ends the map.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brinvale {

// The built-in maps.
inline constexpr int32_t Japan1ToUnicodeCMapID = 11101;  // Adobe-Japan1 CID -> UTF-16BE text
inline constexpr int32_t RKSJProportionalCMapID = 11102;  // "90msp-RKSJ-H": code -> CID
inline constexpr int32_t RKSJCMapID = 11103;              // "90ms-RKSJ-H": code -> CID
inline constexpr int32_t ShiftJISToUnicodeCMapID = 11104;  // code page 932 -> Unicode
inline constexpr int32_t GBKToUnicodeCMapID = 11105;       // "GBK-EUC-H" codes -> Unicode (code page 936)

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
    // Reads one section from Data at Pos and moves Pos past it. False when the data ends inside it (the
    // section is then empty and Pos at the end).
    bool Load(std::string_view Data, size_t& Pos);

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
    // Replaces the map by the sections in Data (the built-in format). Never fails: damaged data gives
    // fewer or empty sections.
    void LoadFromString(std::string_view Data);

    size_t SectionCount() const { return Sections_.size(); }
    const TDravikCMapSection& Section(size_t Index) const { return *Sections_[Index]; }

private:
    std::vector<std::unique_ptr<TDravikCMapSection>> Sections_;
};

// A new map with the content of a built-in resource; empty when the resource is unknown or damaged.
std::unique_ptr<TDravikCMap> LoadBuiltInCMap(int32_t ResourceID);
// The process-wide copy of a built-in map, loaded on first use and never changed afterwards; an empty
// map for an unknown ID.
const TDravikCMap& BuiltInCMap(int32_t ResourceID);

// The Unicode text of a code of a CID font, by its CMap name and the ordering of its character collection
// ("Adobe-Japan1-..." or "Adobe-Identity-..."). Empty when either is not one the engine knows.
std::u16string CIDCodeToUnicode(std::string_view CMapName, std::string_view Ordering, uint32_t Code);
// Splits the bytes of a string shown in a CID font into its codes: pairs for the Identity and Unicode
// CMaps, one- and two-byte codes by the built-in map for "90msp-RKSJ-H", "90ms-RKSJ-H" and "GBK-EUC-H".
// After a byte pair the map does not hold, both bytes are skipped and reading goes back to one byte.
// False, with Codes untouched, for any other CMap name.
bool SplitCMapCodes(std::string_view CMapName, std::string_view Ordering, std::string_view Bytes,
                    std::vector<uint16_t>& Codes);
// Tables of 65,536 big-endian 16-bit entries (131,072 bytes), zero where nothing maps: Adobe-Japan1 CIDs
// 0..8959 to Unicode, Shift-JIS codes to Unicode, GBK codes to Unicode.
std::string BuildJapan1CIDToUnicodeTable();
std::string BuildRKSJToUnicodeTable();
std::string BuildGBKToUnicodeTable();

}  // namespace brinvale
