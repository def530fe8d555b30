#include "pdf/core/DravikCMap.h"

#include <algorithm>

namespace brinvale {

namespace {

bool StartsWith(std::string_view Text, std::string_view Prefix) { return Text.substr(0, Prefix.size()) == Prefix; }

}  // namespace

// ---- sections ----

int64_t TDravikCMapSection::Find(uint32_t Code) const {
    const auto It = std::lower_bound(Codes_.begin(), Codes_.end(), Code);
    if (It == Codes_.end() || *It != Code) return -1;
    return It - Codes_.begin();
}

void TDravikCMapSection::AddMapping(uint32_t Code, std::string_view Value) {
    const auto It = std::upper_bound(Codes_.begin(), Codes_.end(), Code);
    const size_t Index = static_cast<size_t>(It - Codes_.begin());
    std::string Padded(Value.substr(0, ValueSize_));
    Padded.resize(ValueSize_, '\0');
    Codes_.insert(It, Code);
    Values_.insert(Index * ValueSize_, Padded);
}

std::string TDravikCMapSection::GetBytes(uint32_t Code) const {
    const int64_t Index = Find(Code);
    return Index < 0 ? std::string() : std::string(ValueAt(static_cast<size_t>(Index)));
}

std::u16string TDravikCMapSection::GetText(uint32_t Code) const {
    const int64_t Index = Find(Code);
    if (Index < 0) return {};
    const std::string_view Value = ValueAt(static_cast<size_t>(Index));
    if (ValueSize_ == 1) return std::u16string(1, static_cast<char16_t>(static_cast<unsigned char>(Value[0])));
    std::u16string Text;
    for (size_t I = 0; I < Value.size(); I += 2) {
        const unsigned High = static_cast<unsigned char>(Value[I]);
        const unsigned Low = I + 1 < Value.size() ? static_cast<unsigned char>(Value[I + 1]) : 0;
        Text.push_back(static_cast<char16_t>(High << 8 | Low));
    }
    return Text;
}

uint16_t TDravikCMapSection::GetWord(uint32_t Code) const {
    if (ValueSize_ != 1 && ValueSize_ != 2) return 0;
    const int64_t Index = Find(Code);
    if (Index < 0) return 0;
    const std::string_view Value = ValueAt(static_cast<size_t>(Index));
    if (ValueSize_ == 1) return static_cast<unsigned char>(Value[0]);
    return static_cast<uint16_t>(static_cast<unsigned char>(Value[0]) << 8 | static_cast<unsigned char>(Value[1]));
}

// ---- maps ----

void TDravikCMap::AddMapping(uint32_t CodeLength, uint32_t Code, std::string_view Value) {
    for (const auto& Section : Sections_) {
        if (Section->CodeLength() == CodeLength && Section->ValueSize() == Value.size()) {
            Section->AddMapping(Code, Value);
            return;
        }
    }
    Sections_.push_back(std::make_unique<TDravikCMapSection>(CodeLength, static_cast<uint32_t>(Value.size())));
    Sections_.back()->AddMapping(Code, Value);
}

bool TDravikCMap::LookupBytes(uint32_t CodeLength, uint32_t Code, std::string& Value) const {
    for (const auto& Section : Sections_) {
        if (Section->CodeLength() != CodeLength) continue;
        if (Section->HasCode(Code)) {
            Value = Section->GetBytes(Code);
            return true;
        }
        if (Section->HasCode(32)) {
            Value = Section->GetBytes(32);
            return true;
        }
    }
    return false;
}

std::u16string TDravikCMap::LookupText(uint32_t CodeLength, uint32_t Code) const {
    for (const auto& Section : Sections_)
        if (Section->CodeLength() == CodeLength && Section->HasCode(Code)) return Section->GetText(Code);
    return {};
}

uint16_t TDravikCMap::LookupWord(uint32_t CodeLength, uint32_t Code) const {
    for (const auto& Section : Sections_)
        if ((CodeLength == 0 || Section->CodeLength() == CodeLength) && Section->HasCode(Code))
            return Section->GetWord(Code);
    return 0;
}

bool TDravikCMap::IsValidCode(uint32_t CodeLength, uint32_t Code) const {
    for (const auto& Section : Sections_)
        if (Section->CodeLength() == CodeLength && Section->HasCode(Code)) return true;
    return false;
}

std::u16string CIDCodeToUnicode(std::string_view CMapName, std::string_view Ordering, uint32_t Code) {
    uint32_t CID;
    std::string Collection = CollectionOfOrdering(Ordering);
    if (CMapName == "Identity-H" || CMapName == "Identity-V") {
        CID = Code;
    } else if (const auto Map = PredefinedCMap(CMapName)) {
        // The codes of the Unicode CMaps are the characters themselves (UTF-16 for four bytes).
        if (Map->UnicodeCodes) {
            if (Code <= 0xFFFF) return Code >= 0xD800 && Code <= 0xDFFF ? std::u16string() : std::u16string(1, static_cast<char16_t>(Code));
            const uint32_t High = Code >> 16, Low = Code & 0xFFFF;
            if (High >= 0xD800 && High <= 0xDBFF && Low >= 0xDC00 && Low <= 0xDFFF)
                return {static_cast<char16_t>(High), static_cast<char16_t>(Low)};
            return {};
        }
        CID = Map->CIDOfValue(Code);
        // A CID font that names no collection of its own has that of its CMap.
        if (!CollectionUnicode(Collection)) Collection = Map->Collection;
    } else {
        return {};
    }
    if (const auto Table = CollectionUnicode(Collection)) return Table->Text(CID);
    if (StartsWith(Ordering, "Adobe-Identity-") && CID <= 0xFFFF) return std::u16string(1, static_cast<char16_t>(CID));
    return {};
}

}  // namespace brinvale
