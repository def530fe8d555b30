#include "pdf/core/DravikCMap.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <numeric>

#include "pdf/core/DravikFontConst.h"

namespace brinvale {

namespace {

// Header limits of the built-in format; a header past one of them gives an empty section.
constexpr uint32_t kMaxCodeLength = 4;
constexpr uint32_t kMaxValueSize = 64;
constexpr uint32_t kMaxSectionCount = 65535;
constexpr size_t kSectionHeaderBytes = 12;

uint32_t ReadLE(std::string_view Data, size_t Pos, size_t Bytes) {
    uint32_t Value = 0;
    for (size_t I = 0; I < Bytes; ++I) Value |= uint32_t{static_cast<unsigned char>(Data[Pos + I])} << (8 * I);
    return Value;
}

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

bool TDravikCMapSection::Load(std::string_view Data, size_t& Pos) {
    Codes_.clear();
    Values_.clear();
    if (Data.size() - Pos < kSectionHeaderBytes) {
        Pos = Data.size();
        return false;
    }
    CodeLength_ = ReadLE(Data, Pos, 4);
    ValueSize_ = ReadLE(Data, Pos + 4, 4);
    const uint32_t Count = ReadLE(Data, Pos + 8, 4);
    Pos += kSectionHeaderBytes;
    if (CodeLength_ > kMaxCodeLength || ValueSize_ > kMaxValueSize || Count > kMaxSectionCount) return true;
    const size_t DeltaBytes = CodeLength_ == 1 ? 1 : CodeLength_ == 2 ? 2 : 4;
    // Both factors are bounded above, so the product cannot overflow.
    const size_t Needed = size_t{Count} * (DeltaBytes + ValueSize_);
    if (Data.size() - Pos < Needed) {
        Pos = Data.size();
        return false;
    }
    std::vector<uint32_t> Codes(Count);
    uint32_t Code = 0;
    for (uint32_t I = 0; I < Count; ++I) {
        Code += ReadLE(Data, Pos + size_t{I} * DeltaBytes, DeltaBytes);  // 32-bit wrap: stored deltas may count down
        Codes[I] = Code;
    }
    const std::string_view Values = Data.substr(Pos + size_t{Count} * DeltaBytes, size_t{Count} * ValueSize_);
    Pos += Needed;
    if (std::is_sorted(Codes.begin(), Codes.end())) {
        Codes_ = std::move(Codes);
        Values_.assign(Values);
        return true;
    }
    // Deltas that wrap around give codes out of order; lookups need them sorted, and equal codes keep
    // their order so that the first one still answers.
    std::vector<uint32_t> Order(Count);
    std::iota(Order.begin(), Order.end(), 0u);
    std::stable_sort(Order.begin(), Order.end(), [&](uint32_t A, uint32_t B) { return Codes[A] < Codes[B]; });
    Codes_.reserve(Count);
    Values_.reserve(Values.size());
    for (uint32_t I : Order) {
        Codes_.push_back(Codes[I]);
        Values_.append(Values.substr(size_t{I} * ValueSize_, ValueSize_));
    }
    return true;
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

void TDravikCMap::LoadFromString(std::string_view Data) {
    Clear();
    if (Data.size() < 4) return;
    const uint32_t Count = ReadLE(Data, 0, 4);
    size_t Pos = 4;
    // Each section takes at least its header, so the data bounds how many there can be.
    for (uint32_t I = 0; I < Count && Pos < Data.size(); ++I) {
        auto Section = std::make_unique<TDravikCMapSection>(0, 0);
        const bool Complete = Section->Load(Data, Pos);
        if (!Complete) break;
        Sections_.push_back(std::move(Section));
    }
}

// ---- built-in maps ----

std::unique_ptr<TDravikCMap> LoadBuiltInCMap(int32_t ResourceID) {
    auto Map = std::make_unique<TDravikCMap>();
    Map->LoadFromString(LoadBuiltInResource(ResourceID));
    return Map;
}

const TDravikCMap& BuiltInCMap(int32_t ResourceID) {
    // Built once per process and only read afterwards; the lock makes a first use from two documents
    // at once safe.
    static std::mutex Lock;
    static std::map<int32_t, std::unique_ptr<TDravikCMap>> Slots;
    std::lock_guard<std::mutex> Guard(Lock);
    auto& Slot = Slots[ResourceID];
    if (!Slot) Slot = LoadBuiltInCMap(ResourceID);
    return *Slot;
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
