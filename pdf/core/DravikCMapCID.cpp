// CMaps of composite fonts: codes to CIDs by codespace ranges and mappings (the predefined CMaps and those
// embedded in files), and the Unicode text of the CIDs of the four Adobe character collections.
#include <algorithm>
#include <charconv>
#include <map>
#include <queue>

#include "pdf/core/DravikCMap.h"
#include "pdf/core/DravikFlate.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {

namespace {

// One row of the predefined CMap table included below. PredefinedCMap finds a row by Name.
// LoadPredefined inflates Data, which must come to exactly Size bytes, and takes the CMap's
// collection name from kCollections at Collection.
struct TPredefinedCMapEntry {
    std::string_view Name;
    int32_t Collection;  // index into kCollections
    int32_t ResourceID;
    std::string_view Data;  // zlib-compressed
    size_t Size;            // inflated
};

// One compressed CID-to-Unicode table. CollectionUnicode reads the row of kCIDUnicodeTables at the
// same index as the collection's name in kCollections, so the two tables must stay in step.
struct TCIDUnicodeEntry {
    int32_t ResourceID;
    std::string_view Data;
    size_t Size;
};

#include "resources/PredefinedCMaps.inc"

// CIDs above this are not in any collection; a table indexed by CID stays within it.
constexpr uint32_t kMaxCID = 0xFFFF;

// Size is the exact inflated length. An output of any other length counts as damaged and gives an
// empty string, which Load and LoadPredefined then reject.
std::string Inflate(std::string_view Data, size_t Size) {
    std::string out = FlateDecompressString(Data, Size);
    return out.size() == Size ? out : std::string();
}

// Little-endian base-128 numbers of the built-in formats; reading past the end sets Failed.
class TVarintReader {
public:
    explicit TVarintReader(std::string_view Data) : Data_(Data) {}
    // Past the end this answers 0 and sets Failed instead of stopping, so readers can keep going
    // and test Failed once at a loop boundary.
    uint32_t Byte() {
        if (Pos_ >= Data_.size()) {
            Failed = true;
            return 0;
        }
        return static_cast<unsigned char>(Data_[Pos_++]);
    }
    // Seven bits per byte, lowest group first, the high bit meaning more follow; at most five
    // bytes are read. Example: bytes 0x96 0x01 give 0x16 | 1 << 7 = 150. A value needing more than
    // 32 bits sets Failed.
    uint32_t Varint() {
        uint64_t value = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            const uint32_t b = Byte();
            value |= uint64_t{b & 0x7F} << shift;
            if (!(b & 0x80)) break;
        }
        if (value > UINT32_MAX) Failed = true;
        return static_cast<uint32_t>(value);
    }
    // Zigzag decoding: an even v is v / 2 and an odd v is -(v + 1) / 2, so 0, 1, 2, 3, 4 read as
    // 0, -1, 1, -2, 2.
    int64_t Signed() {
        const uint32_t v = Varint();
        return (v & 1) ? -(int64_t{v} + 1) / 2 : int64_t{v} / 2;
    }
    // Readers test this after their last field, so trailing bytes count as damage too.
    bool AtEnd() const { return Pos_ == Data_.size(); }
    bool Failed = false;

private:
    std::string_view Data_;
    size_t Pos_ = 0;
};

// Whether a codespace range holds a code of its length, byte by byte.
bool Within(const TDravikCodeToCIDMap::TCodespace& Space, uint32_t Code) {
    // Each byte, most significant first, must lie within its own Low..High bounds: a codespace is
    // a box of byte ranges, not an interval of values. With <8140>..<9FFC>, 0x8A40 is held but
    // 0x8AFD is not (FD > FC). Bits above Length bytes are cut off by the cast, so HoldsCode
    // checks them itself.
    for (uint32_t i = 0; i < Space.Length; ++i) {
        const auto b = static_cast<uint8_t>(Code >> (8 * (Space.Length - 1 - i)));
        if (b < Space.Low[i] || b > Space.High[i]) return false;
    }
    return true;
}

// The character a code of a Unicode CMap stands for (a UTF-16 surrogate pair for four bytes); 0 for none.
char32_t CodeCharacter(uint32_t Length, uint32_t Code) {
    // One or two bytes are the character itself, except lone surrogates. Four bytes must be a high
    // surrogate then a low one: 0xD83DDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Three
    // bytes give no character.
    if (Length <= 2) return Code >= 0xD800 && Code <= 0xDFFF ? 0 : Code;
    if (Length == 4) {
        const uint32_t high = Code >> 16, low = Code & 0xFFFF;
        if (high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF)
            return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    }
    return 0;
}

}  // namespace

// ---- code-to-CID maps ----

bool TDravikCodeToCIDMap::NextCode(std::string_view Bytes, size_t& Pos, uint32_t& Code, uint32_t& Length) const {
    // An empty remainder returns false with Code and Length untouched.
    if (Pos >= Bytes.size()) return false;
    const size_t left = Bytes.size() - Pos;
    // The value of the first n bytes, for n = 1..4.
    uint32_t value[5] = {};
    // value[n] builds the first n bytes big-endian. Entries past the bytes left stay 0 and are
    // never taken, because n is checked against left.
    for (size_t n = 1; n <= 4 && n <= left; ++n)
        value[n] = value[n - 1] << 8 | static_cast<unsigned char>(Bytes[Pos + n - 1]);
    const uint32_t first = value[1];
    uint32_t n = 0;
    // With no codespaces every code is two bytes; a lone last byte is then rejected below.
    if (Codespaces_.empty()) {
        n = 2;
    } else {
        // The ranges of the first byte, longest first: overlapping ranges give the longer code, as other
        // readers take them.
        for (uint32_t k = FirstByteStart_[first]; k < FirstByteStart_[first + 1] && n == 0; ++k) {
            const TCodespace& space = Codespaces_[FirstByteSpaces_[k]];
            if (space.Length <= left && Within(space, value[space.Length])) n = space.Length;
        }
        // Bytes outside every range: as long as the shortest range their first byte begins, else one byte.
        const uint32_t partial = ShortestOfFirstByte_[first];
        // Example: ranges <00>..<80> and <8140>..<9FFC>, bytes 81 20. Only the two-byte range
        // begins 81, and 20 fails it, so the code is 0x8120 of length 2, which CIDOf sends to a
        // notdef mapping or 0. A byte such as A0 that begins no range becomes a one-byte code.
        if (n == 0) n = partial != 0 && partial <= left ? partial : 1;
    }
    // Only the two-byte reading without codespaces can ask for more bytes than are left. The lone
    // last byte is then passed over and the end reported.
    if (n > left) {
        Pos = Bytes.size();
        return false;
    }
    Code = value[n];
    Length = n;
    Pos += n;
    return true;
}

bool TDravikCodeToCIDMap::Find(const std::vector<TRange>& Ranges, uint32_t Code, bool Constant, uint32_t& CID) {
    auto it = std::upper_bound(Ranges.begin(), Ranges.end(), Code, [](uint32_t c, const TRange& r) { return c < r.First; });
    if (it == Ranges.begin()) return false;
    --it;
    if (Code > it->Last) return false;
    CID = Constant ? it->CID : it->CID + (Code - it->First);
    return true;
}

uint32_t TDravikCodeToCIDMap::CIDOf(uint32_t Code, uint32_t Length) const {
    // Mappings are tried before notdef mappings, so a code covered by both gets its mapping.
    // Lengths outside 1..4, and unmapped codes, give 0.
    if (Length < 1 || Length > 4) return 0;
    uint32_t cid = 0;
    if (Find(Ranges_[Length - 1], Code, false, cid)) return cid;
    if (Find(Notdef_[Length - 1], Code, true, cid)) return cid;
    return 0;
}

bool TDravikCodeToCIDMap::HoldsCode(uint32_t Code, uint32_t Length) const {
    // Codes with bits beyond Length bytes are refused here because Within would ignore those bits.
    // A four-byte code has no such bits to check.
    if (Length < 1 || Length > 4 || (Length < 4 && Code >> (8 * Length) != 0)) return false;
    const uint32_t first = Code >> (8 * (Length - 1)) & 0xFF;
    for (uint32_t k = FirstByteStart_[first]; k < FirstByteStart_[first + 1]; ++k) {
        const TCodespace& space = Codespaces_[FirstByteSpaces_[k]];
        if (space.Length == Length && Within(space, Code)) return true;
    }
    return false;
}

// Lengths are tried shortest first, so a value held by spaces of two lengths takes the shorter.
uint32_t TDravikCodeToCIDMap::CIDOfValue(uint32_t Code) const {
    for (uint32_t length = 1; length <= 4; ++length)
        if (HoldsCode(Code, length)) return CIDOf(Code, length);
    // A value no codespace holds: the length of its bytes.
    const uint32_t length = Code > 0xFFFFFF ? 4 : Code > 0xFFFF ? 3 : Code > 0xFF ? 2 : 1;
    return CIDOf(Code, length);
}

// The key packs Low and High as big-endian values, and the set chosen by Length separates equal
// values of different lengths. Repeats are caught before the limit, so a repeat of a kept range is
// never counted as dropped.
void TDravikCodeToCIDMap::AddCodespace(const TCodespace& Space, uint32_t MaxPerFirstByte) {
    if (Space.Length < 1 || Space.Length > 4) return;
    auto packed = [&Space](const uint8_t* Bytes) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < Space.Length; ++i) value = value << 8 | Bytes[i];
        return value;
    };
    const uint64_t key = uint64_t{packed(Space.Low)} << 32 | packed(Space.High);
    if (Held_[Space.Length - 1].contains(key)) return;
    // A range whose first bytes run backwards holds no code, but counts toward its low byte all the same,
    // so that such ranges are bounded too.
    const uint32_t first = Space.Low[0], last = std::max(Space.Low[0], Space.High[0]);
    // Example: a range with first bytes 81..9F under MaxPerFirstByte 1, where some kept range
    // already begins 90, is left out whole, and all 31 bytes 81..9F are marked dropped.
    const auto begin = FirstByteCount_.begin() + first, end = FirstByteCount_.begin() + last + 1;
    if (std::any_of(begin, end, [MaxPerFirstByte](uint32_t count) { return count >= MaxPerFirstByte; })) {
        ++DroppedCodespaces;
        for (uint32_t b = first; b <= last; ++b) DroppedFirstBytes.set(b);
        return;
    }
    // Every first byte of a kept range is counted, not only the one that was full elsewhere. Held_
    // is emptied by Finish, so the repeat check covers only codespaces added before it.
    for (auto it = begin; it != end; ++it) ++*it;
    Held_[Space.Length - 1].insert(key);
    Codespaces_.push_back(Space);
}

void TDravikCodeToCIDMap::AddRange(uint32_t Length, uint32_t First, uint32_t Last, uint32_t CID) {
    // A bad length or a reversed range is ignored. Mappings wait in Pending_ in the order given
    // until Finish flattens them.
    if (Length >= 1 && Length <= 4 && First <= Last) Pending_[Length - 1].push_back({First, Last, CID});
}

void TDravikCodeToCIDMap::AddNotdefRange(uint32_t Length, uint32_t First, uint32_t Last, uint32_t CID) {
    if (Length >= 1 && Length <= 4 && First <= Last) PendingNotdef_[Length - 1].push_back({First, Last, CID});
}

// Base must already be finished: only its flattened Ranges_ and Notdef_ are read. Its codespaces
// pass through the same limit as this map's own.
void TDravikCodeToCIDMap::UseBase(const TDravikCodeToCIDMap& Base, uint32_t MaxPerFirstByte) {
    // What the base left out is missing here too.
    DroppedCodespaces += Base.DroppedCodespaces;
    DroppedFirstBytes |= Base.DroppedFirstBytes;
    for (const TCodespace& s : Base.Codespaces_) AddCodespace(s, MaxPerFirstByte);
    for (int i = 0; i < 4; ++i) {
        // Inserting at the front puts the base's mappings before any already added, so this map's
        // own mappings win in Flatten whatever the call order.
        Pending_[i].insert(Pending_[i].begin(), Base.Ranges_[i].begin(), Base.Ranges_[i].end());
        PendingNotdef_[i].insert(PendingNotdef_[i].begin(), Base.Notdef_[i].begin(), Base.Notdef_[i].end());
    }
    // The writing mode is always taken from the base; callers set their own afterwards, and a
    // collection already set is kept.
    if (Collection.empty()) Collection = Base.Collection;
    WritingMode = Base.WritingMode;
}

// Ranges must each have first <= second; the result is empty for no ranges.
std::vector<TDravikRangePiece> LatestRangePieces(const std::vector<std::pair<uint32_t, uint32_t>>& Ranges) {
    std::vector<TDravikRangePiece> pieces;
    pieces.reserve(Ranges.size());
    // Fast path: when each range ends before the next begins, the ranges are already ascending and
    // disjoint, and each is its own piece.
    const bool apart = std::adjacent_find(Ranges.begin(), Ranges.end(), [](const auto& a, const auto& b) {
        return a.second >= b.first;
    }) == Ranges.end();
    if (apart) {
        for (uint32_t i = 0; i < Ranges.size(); ++i) pieces.push_back({Ranges[i].first, Ranges[i].second, i});
        return pieces;
    }
    // A sweep over the range ends that keeps the latest range open at each point.
    struct TEvent {
        uint64_t At;
        bool Start;
        uint32_t Index;
    };
    std::vector<TEvent> events;
    events.reserve(Ranges.size() * 2);
    for (uint32_t i = 0; i < Ranges.size(); ++i) {
        events.push_back({Ranges[i].first, true, i});
        // The end event sits at Last + 1 in 64 bits, so a range ending at 0xFFFFFFFF does not wrap
        // to 0.
        events.push_back({uint64_t{Ranges[i].second} + 1, false, i});
    }
    // Sorting by position alone is enough: all events at one point are applied before a piece is
    // emitted.
    std::sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) { return a.At < b.At; });
    // The highest index is the latest range given. Ended ranges are not removed at once, only
    // popped when they reach the top.
    std::priority_queue<uint32_t> open;  // the latest range on top
    std::vector<bool> ended(Ranges.size(), false);
    for (size_t e = 0; e < events.size();) {
        const uint64_t at = events[e].At;
        for (; e < events.size() && events[e].At == at; ++e) {
            if (events[e].Start)
                open.push(events[e].Index);
            else
                ended[events[e].Index] = true;
        }
        while (!open.empty() && ended[open.top()]) open.pop();
        // A piece runs from this point to just before the next event point. Example: range 0 =
        // 10..20 and range 1 = 15..17 give 10..14 of 0, 15..17 of 1, then 18..20 of 0 once 1 ends.
        // Neighbouring pieces of one range are not joined here; Flatten does that.
        if (open.empty() || e == events.size()) continue;
        pieces.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(events[e].At - 1), open.top()});
    }
    return pieces;
}

// Ranges in the order given, later ones winning, as ascending disjoint ranges, neighbours that continue
// each other joined. Constant: every code of a range has the range's CID (notdef ranges), else the CIDs
// count up with the codes.
void TDravikCodeToCIDMap::Flatten(std::vector<TRange>& Pending, std::vector<TRange>& Out, bool Constant) {
    Out.clear();
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    spans.reserve(Pending.size());
    for (const TRange& r : Pending) spans.emplace_back(r.First, r.Last);
    for (const TDravikRangePiece& piece : LatestRangePieces(spans)) {
        const TRange& r = Pending[piece.Range];
        // A piece cut from the middle of a counting range starts its CID at the offset into the
        // range. Example: 0x8140..0x817E with CID 633, cut to start at 0x8150, gives CID 633 + 16
        // = 649.
        const TRange s{piece.First, piece.Last, Constant ? r.CID : r.CID + (piece.First - r.First)};
        // Neighbours are joined when the codes touch and the CIDs continue. Example: 0x20..0x2F
        // with CID 1 and 0x30..0x3F with CID 17 join into 0x20..0x3F with CID 1, since 1 + 15 + 1
        // = 17. Notdef ranges need equal CIDs to join.
        if (!Out.empty() && uint64_t{Out.back().Last} + 1 == s.First &&
            (Constant ? Out.back().CID == s.CID : Out.back().CID + (Out.back().Last - Out.back().First) + 1 == s.CID)) {
            Out.back().Last = s.Last;
        } else {
            Out.push_back(s);
        }
    }
    // The pending list is freed, since the flattened ranges are all that lookups read.
    Pending.clear();
    Pending.shrink_to_fit();
}

// The codespaces of each first byte, longest first, and the shortest length among them. Each range is
// placed once per first byte it spans, so the work is that of the index's size, not ranges times 256.
void TDravikCodeToCIDMap::IndexCodespaces() {
    // A stable sort, longest first, with equal lengths kept in the order they were added; this
    // order decides which range NextCode tries first.
    std::vector<uint32_t> order(Codespaces_.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [this](uint32_t a, uint32_t b) { return Codespaces_[a].Length > Codespaces_[b].Length; });
    std::array<uint32_t, 256> count{};
    // A counting sort into buckets by first byte. A range spanning first bytes 81..9F lands in 31
    // buckets.
    for (const TCodespace& space : Codespaces_)
        for (uint32_t b = space.Low[0]; b <= space.High[0]; ++b) ++count[b];
    FirstByteStart_[0] = 0;
    for (uint32_t b = 0; b < 256; ++b) FirstByteStart_[b + 1] = FirstByteStart_[b] + count[b];
    FirstByteSpaces_.assign(FirstByteStart_[256], 0);
    ShortestOfFirstByte_.fill(0);
    std::array<uint32_t, 256> next;
    std::copy(FirstByteStart_.begin(), FirstByteStart_.begin() + 256, next.begin());
    for (uint32_t i : order) {
        const TCodespace& space = Codespaces_[i];
        for (uint32_t b = space.Low[0]; b <= space.High[0]; ++b) {
            FirstByteSpaces_[next[b]++] = i;
            // Later writes are shorter or equal because of the order, so the last write leaves the
            // shortest length.
            ShortestOfFirstByte_[b] = static_cast<uint8_t>(space.Length);  // the longest come first
        }
    }
}

// Finish runs once: a second call would flatten the now empty pending lists and clear the
// mappings. Swapping each Held_ set with an empty one frees its memory.
void TDravikCodeToCIDMap::Finish() {
    for (int i = 0; i < 4; ++i) {
        Flatten(Pending_[i], Ranges_[i], false);
        Flatten(PendingNotdef_[i], Notdef_[i], true);
        std::unordered_set<uint64_t>().swap(Held_[i]);
    }
    IndexCodespaces();
}

// Pending lists count too, so this answers correctly before Finish as well.
bool TDravikCodeToCIDMap::Empty() const {
    if (!Codespaces_.empty()) return false;
    for (int i = 0; i < 4; ++i)
        if (!Ranges_[i].empty() || !Notdef_[i].empty() || !Pending_[i].empty() || !PendingNotdef_[i].empty()) return false;
    return true;
}

// ---- CID to Unicode ----

bool TDravikCIDUnicode::Load(std::string_view Data) {
    // The format is a run count, then for each run a CID gap from the previous run's end, count
    // minus 1, text length, the zigzag change of the first character from the previous run's end,
    // and length minus 1 further characters. Example: a run at CID 1 starting at 0x20 with count 3
    // gives CIDs 1..3 the characters 0x20..0x22, and the next run counts from CID 4 and 0x23.
    First_.clear();
    Rest_.clear();
    TVarintReader r(Data);
    const uint32_t runs = r.Varint();
    uint64_t endCID = 0;
    int64_t endValue = 0;
    std::vector<char32_t> first;
    for (uint32_t k = 0; k < runs && !r.Failed; ++k) {
        const uint64_t cid = endCID + r.Varint();
        const uint64_t count = uint64_t{r.Varint()} + 1;
        const uint32_t length = r.Varint();
        const int64_t value = endValue + r.Signed();
        // CIDs stay within kMaxCID, characters below 0x110000, and a run without text is refused.
        if (r.Failed || length == 0 || cid + count > kMaxCID + 1 || value < 0 || value + int64_t(count) > 0x110000) return false;
        std::u32string rest;
        // Further characters are clamped to U+10FFFF and belong to the run's first CID only.
        for (uint32_t i = 1; i < length && !r.Failed; ++i) rest += static_cast<char32_t>(std::min<uint32_t>(r.Varint(), 0x10FFFF));
        // The table grows to the highest CID seen. CIDs in gaps stay 0, meaning no text.
        if (first.size() < cid + count) first.resize(cid + count, 0);
        for (uint64_t i = 0; i < count; ++i) first[cid + i] = static_cast<char32_t>(value + int64_t(i));
        // Rest_ stays ascending, since each run starts at or after the previous run's end; Text's
        // binary search needs this.
        if (!rest.empty()) Rest_.emplace_back(static_cast<uint32_t>(cid), std::move(rest));
        endCID = cid + count;
        endValue = value + int64_t(count);
    }
    if (r.Failed || !r.AtEnd()) {
        Rest_.clear();
        return false;
    }
    // A failed load leaves First_ empty, so every lookup answers 0 or empty.
    First_ = std::move(first);
    return true;
}

std::u16string TDravikCIDUnicode::Text(uint32_t CID) const {
    std::u16string text;
    const char32_t c = FirstCharacter(CID);
    if (c == 0) return text;
    // Characters above U+FFFF become surrogate pairs. Example: U+20B9F gives 0xD842 0xDF9F.
    auto append = [&text](char32_t ch) {
        if (ch >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(ch);
        }
    };
    append(c);
    const auto it = std::lower_bound(Rest_.begin(), Rest_.end(), CID, [](const auto& e, uint32_t id) { return e.first < id; });
    if (it != Rest_.end() && it->first == CID)
        for (char32_t ch : it->second) append(ch);
    return text;
}

uint32_t TDravikCIDUnicode::CIDOfCharacter(char32_t Character) const {
    // call_once builds the inverse a single time even when threads share the table through
    // CollectionUnicode. Only CIDs whose text is one nonzero character go in. The index into Rest_
    // advances in step with the ascending CIDs.
    std::call_once(InverseBuilt_, [this] {
        size_t rest = 0;
        for (uint32_t cid = 0; cid < First_.size(); ++cid) {
            while (rest < Rest_.size() && Rest_[rest].first < cid) ++rest;
            const bool single = rest >= Rest_.size() || Rest_[rest].first != cid;
            if (First_[cid] != 0 && single) Inverse_.emplace_back(First_[cid], cid);
        }
        // The lowest CID of each character: CIDs went in ascending, and the sort keeps their order.
        std::stable_sort(Inverse_.begin(), Inverse_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // unique keeps the first of each equal run, which after the stable sort is the lowest CID.
        Inverse_.erase(std::unique(Inverse_.begin(), Inverse_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                       Inverse_.end());
    });
    const auto it = std::lower_bound(Inverse_.begin(), Inverse_.end(), Character,
                                     [](const auto& e, char32_t c) { return e.first < c; });
    return it != Inverse_.end() && it->first == Character ? it->second : 0;
}

std::string CollectionOfOrdering(std::string_view Ordering) {
    // Registry and ordering hold no "-" in the published collections; the supplement follows the second.
    const size_t first = Ordering.find('-');
    if (first == std::string_view::npos) return std::string(Ordering);
    const size_t second = Ordering.find('-', first + 1);
    return std::string(Ordering.substr(0, second));
}

// The table starts at code 32, so codes outside 32..254 answer 0.
char16_t DingbatsCharacter(uint32_t Code) { return Code >= 32 && Code <= 254 ? kDingbatsCharacters[Code - 32] : 0; }

std::shared_ptr<const TDravikCIDUnicode> CollectionUnicode(std::string_view Collection) {
    // Collection may carry a supplement; it is cut off before the name is matched.
    const std::string name = CollectionOfOrdering(Collection);
    const auto* at = std::find(std::begin(kCollections), std::end(kCollections), name);
    if (at == std::end(kCollections)) return nullptr;
    const size_t index = static_cast<size_t>(at - std::begin(kCollections));
    // One mutex guards all four tables. LoadPredefined calls this while holding the predefined
    // CMaps' own mutex, which is a different one.
    static std::mutex lock;
    static std::shared_ptr<const TDravikCIDUnicode> tables[std::size(kCollections)];
    std::lock_guard<std::mutex> guard(lock);
    // A table whose data fails to load is still kept, empty, so it is not loaded again and answers
    // 0 or empty.
    if (!tables[index]) {
        auto table = std::make_shared<TDravikCIDUnicode>();
        table->Load(Inflate(kCIDUnicodeTables[index].Data, kCIDUnicodeTables[index].Size));
        tables[index] = std::move(table);
    }
    return tables[index];
}

// ---- predefined CMaps ----

namespace {

// Reads the built-in CMap format (resources/make-cmap-resources.py describes it). Null for damaged data.
std::shared_ptr<TDravikCodeToCIDMap> ReadPredefined(std::string_view Data, const TDravikCodeToCIDMap* Base,
                                                    const TDravikCIDUnicode* Characters, uint32_t& BaseIndex) {
    // The format is a writing-mode byte, a one-based base index (0 for none), the codespaces, a
    // flag byte for Unicode codes, then for each length 1..4 the character runs (when flagged)
    // followed by the code ranges.
    auto map = std::make_shared<TDravikCodeToCIDMap>();
    TVarintReader r(Data);
    const auto writingMode = static_cast<int32_t>(r.Byte());
    BaseIndex = r.Varint();
    // The base goes in first so this map's own mappings win. The writing mode is set after
    // UseBase, which would otherwise overwrite it.
    if (Base) map->UseBase(*Base);
    map->WritingMode = writingMode;
    const uint32_t spaces = r.Varint();
    for (uint32_t i = 0; i < spaces && !r.Failed; ++i) {
        TDravikCodeToCIDMap::TCodespace space;
        space.Length = r.Byte();
        if (space.Length < 1 || space.Length > 4) return nullptr;
        for (uint32_t k = 0; k < space.Length; ++k) space.Low[k] = static_cast<uint8_t>(r.Byte());
        for (uint32_t k = 0; k < space.Length; ++k) space.High[k] = static_cast<uint8_t>(r.Byte());
        map->AddCodespace(space);
    }
    const bool byCharacter = r.Byte() == 1;
    map->UnicodeCodes = byCharacter;
    // A Unicode CMap needs its collection's table to turn characters into CIDs.
    if (byCharacter && !Characters) return nullptr;
    for (uint32_t length = 1; length <= 4 && !r.Failed; ++length) {
        if (byCharacter) {
            uint64_t end = 0;
            const uint32_t runs = r.Varint();
            for (uint32_t k = 0; k < runs && !r.Failed; ++k) {
                const uint64_t first = end + r.Varint();
                const uint64_t count = uint64_t{r.Varint()} + 1;
                if (first + count > (uint64_t{1} << 32)) return nullptr;
                for (uint64_t i = 0; i < count; ++i) {
                    const auto code = static_cast<uint32_t>(first + i);
                    // Each code becomes a one-code range, mapped to the CID of its character, or 0
                    // when it has none. Flatten later joins codes whose CIDs continue.
                    map->AddRange(length, code, code, Characters->CIDOfCharacter(CodeCharacter(length, code)));
                }
                end = first + count;
            }
        }
        uint64_t endCode = 0;
        int64_t endCID = 0;
        const uint32_t ranges = r.Varint();
        for (uint32_t k = 0; k < ranges && !r.Failed; ++k) {
            const uint64_t first = endCode + r.Varint();
            const uint64_t count = uint64_t{r.Varint()} + 1;
            // Code gaps and CID changes count from the previous range's end, so ascending ranges
            // store small numbers.
            const int64_t cid = endCID + r.Signed();
            // Codes must fit 32 bits and CIDs must stay within 0..kMaxCID.
            if (first + count > (uint64_t{1} << 32) || cid < 0 || cid + int64_t(count) > int64_t{kMaxCID} + 1) return nullptr;
            map->AddRange(length, static_cast<uint32_t>(first), static_cast<uint32_t>(first + count - 1), static_cast<uint32_t>(cid));
            endCode = first + count;
            endCID = cid + int64_t(count);
        }
    }
    // Trailing bytes, or a read past the end, reject the whole map.
    if (r.Failed || !r.AtEnd()) return nullptr;
    map->Finish();
    return map;
}

// Tried marks a slot as attempted, so a map that failed to load stays null and is not read again.
struct TPredefinedSlots {
    std::mutex Lock;
    std::shared_ptr<const TDravikCodeToCIDMap> Maps[std::size(kPredefinedCMaps)];
    bool Tried[std::size(kPredefinedCMaps)] = {};
};

// Loads a predefined CMap and the ones it is based on (whose index is always lower); the lock is held.
std::shared_ptr<const TDravikCodeToCIDMap> LoadPredefined(TPredefinedSlots& Slots, size_t Index) {
    // A base always has a lower index, so the recursion ends and no cycle can form.
    if (Slots.Tried[Index]) return Slots.Maps[Index];
    Slots.Tried[Index] = true;
    const TPredefinedCMapEntry& entry = kPredefinedCMaps[Index];
    const std::string data = Inflate(entry.Data, entry.Size);
    if (data.size() < 2) return nullptr;
    // The base index stands right after the writing mode; read it first to load the base.
    TVarintReader peek(std::string_view(data).substr(1));
    const uint32_t baseIndex = peek.Varint();
    std::shared_ptr<const TDravikCodeToCIDMap> base;
    if (baseIndex != 0) {
        // The index is one-based. Example: entry 5 with base index 3 loads entry 2 first. A base
        // at or after Index is refused.
        if (baseIndex - 1 >= Index) return nullptr;
        base = LoadPredefined(Slots, baseIndex - 1);
        if (!base) return nullptr;
    }
    // The collection is set after reading, replacing the one UseBase took from the base.
    const std::string_view collection = kCollections[static_cast<size_t>(entry.Collection)];
    const auto characters = CollectionUnicode(collection);
    uint32_t readBase = 0;
    auto map = ReadPredefined(data, base.get(), characters.get(), readBase);
    if (!map) return nullptr;
    map->Collection = std::string(collection);
    Slots.Maps[Index] = std::move(map);
    return Slots.Maps[Index];
}

}  // namespace

std::shared_ptr<const TDravikCodeToCIDMap> PredefinedCMap(std::string_view Name) {
    // A linear search by name. The lock is held through the whole load, bases included.
    const auto* at = std::find_if(std::begin(kPredefinedCMaps), std::end(kPredefinedCMaps),
                                  [&](const TPredefinedCMapEntry& e) { return e.Name == Name; });
    if (at == std::end(kPredefinedCMaps)) return nullptr;
    static TPredefinedSlots slots;
    std::lock_guard<std::mutex> guard(slots.Lock);
    return LoadPredefined(slots, static_cast<size_t>(at - std::begin(kPredefinedCMaps)));
}

// ---- embedded CMap programs ----

namespace {

// The tokens of a CMap program that its mappings need: hexadecimal strings, names, numbers and words;
// literal strings are kept whole (the CIDSystemInfo's registry and ordering), comments skipped.
class TCMapTokenizer {
public:
    explicit TCMapTokenizer(std::string_view Text) : Text_(Text) {}
    // The next token; empty at the end.
    std::string_view Next() {
        Pos_ = SkipPDFWhiteSpaceAndComments(Text_, Pos_);
        if (Pos_ >= Text_.size()) return {};
        const size_t start = Pos_;
        const char c = Text_[Pos_];
        // "<<" and ">>" are their own tokens, so a dictionary's "<<" is never read as a
        // hexadecimal string.
        if (c == '<' && Pos_ + 1 < Text_.size() && Text_[Pos_ + 1] == '<') {
            Pos_ += 2;
        } else if (c == '>' && Pos_ + 1 < Text_.size() && Text_[Pos_ + 1] == '>') {
            Pos_ += 2;
        } else if (c == '<') {
            // A hexadecimal string runs through the next '>'; an unclosed one runs to the end of
            // the text.
            const size_t end = Text_.find('>', Pos_);
            Pos_ = end == std::string_view::npos ? Text_.size() : end + 1;
        } else if (c == '(') {
            // Parentheses are balanced and a backslash skips the next character, so "(a\)b)" is
            // one token. The token ends after the closing ')'.
            int depth = 0;
            for (; Pos_ < Text_.size(); ++Pos_) {
                if (Text_[Pos_] == '\\') {
                    ++Pos_;
                    continue;
                }
                if (Text_[Pos_] == '(') ++depth;
                if (Text_[Pos_] == ')' && --depth == 0) break;
            }
            Pos_ = std::min(Pos_ + 1, Text_.size());
        } else if (c == '[' || c == ']' || c == '{' || c == '}') {
            ++Pos_;
        } else {
            // The first character is always taken, so a name keeps its leading '/'.
            ++Pos_;
            while (Pos_ < Text_.size() && !EndsPDFToken(static_cast<unsigned char>(Text_[Pos_]))) ++Pos_;
        }
        return Text_.substr(start, Pos_ - start);
    }

private:
    std::string_view Text_;
    size_t Pos_ = 0;
};

// A hexadecimal string token as a code of 1..4 bytes; false for anything else.
bool HexCode(std::string_view Token, uint32_t& Code, uint32_t& Length) {
    // Whitespace inside is skipped; more than eight digits are refused. Example: "<8140>" gives
    // 0x8140 of two bytes, "<814>" the same, and "<>" is refused.
    if (Token.size() < 2 || Token.front() != '<' || Token.back() != '>') return false;
    uint32_t digits = 0, value = 0;
    for (char c : Token.substr(1, Token.size() - 2)) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f')
            continue;
        else
            return false;
        if (++digits > 8) return false;
        value = value << 4 | static_cast<uint32_t>(v);
    }
    if (digits == 0) return false;
    // An odd last digit stands for its high half, as in a hexadecimal string.
    if (digits % 2) {
        value <<= 4;
        ++digits;
    }
    Code = value;
    Length = digits / 2;
    return true;
}

// The whole token must be a decimal number up to UINT32_MAX with no sign.
bool CIDNumber(std::string_view Token, uint32_t& CID) {
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(Token.data(), Token.data() + Token.size(), value);
    if (ec != std::errc() || end != Token.data() + Token.size() || value > UINT32_MAX) return false;
    CID = static_cast<uint32_t>(value);
    return true;
}

// The content between the parentheses, with escapes left as written; any other token gives empty.
std::string StringValue(std::string_view Token) {
    if (Token.size() >= 2 && Token.front() == '(' && Token.back() == ')') return std::string(Token.substr(1, Token.size() - 2));
    return {};
}

}  // namespace

std::shared_ptr<const TDravikCodeToCIDMap> ParseEncodingCMap(std::string_view Text,
                                                              std::shared_ptr<const TDravikCodeToCIDMap> Base,
                                                              const TDravikCMapLimits& Limits) {
    auto map = std::make_shared<TDravikCodeToCIDMap>();
    TCMapTokenizer tokens(Text);
    std::string_view previous, beforePrevious;
    std::string registry, ordering;
    int32_t entries = 0, wmode = -1;
    bool anyMapping = false, anySpace = false;
    struct TMapping {
        bool Notdef;
        uint32_t Length, First, Last, CID;
    };
    std::vector<TMapping> mappings;
    uint32_t droppedEntries = 0;
    // A limit of 0 or less becomes 0, and since every count is >= 0, every new codespace from the
    // base or the text is then left out.
    const auto maxPerFirstByte = static_cast<uint32_t>(std::max(Limits.MaxCodespaceRangesPerFirstByte, 0));
    // The base's codespaces come first; ranges go into the map as they are read, so that only the kept
    // ones are held however many the text repeats or declares.
    bool based = false;
    // Only the first base is used: a Base passed in wins over any usecmap in the text.
    auto useBase = [&](const std::shared_ptr<const TDravikCodeToCIDMap>& With) {
        if (based || !With) return;
        based = true;
        Base = With;
        map->UseBase(*With, maxPerFirstByte);
    };
    useBase(Base);
    // A mapping past the limit is counted and left out.
    auto full = [&] {
        if (entries < Limits.MaxEntries) return false;
        ++droppedEntries;
        return true;
    };
    // The two previous tokens are kept for "/Name usecmap", "/WMode n def" and "/Registry (...)".
    for (std::string_view t = tokens.Next(); !t.empty(); beforePrevious = previous, previous = t, t = tokens.Next()) {
        if (t == "begincodespacerange") {
            for (;;) {
                const std::string_view a = tokens.Next();
                if (a.empty() || a == "endcodespacerange") break;
                const std::string_view b = tokens.Next();
                uint32_t lo, hi, loLength, hiLength;
                // A pair with a bad token, or with differing lengths, is skipped.
                if (!HexCode(a, lo, loLength) || !HexCode(b, hi, hiLength) || loLength != hiLength) continue;
                TDravikCodeToCIDMap::TCodespace space;
                space.Length = loLength;
                for (uint32_t i = 0; i < loLength; ++i) {
                    space.Low[i] = static_cast<uint8_t>(lo >> (8 * (loLength - 1 - i)));
                    space.High[i] = static_cast<uint8_t>(hi >> (8 * (loLength - 1 - i)));
                }
                anySpace = true;
                // anySpace records that the text declared a codespace, even when the limit leaves
                // it out.
                map->AddCodespace(space, maxPerFirstByte);
            }
        } else if (t == "begincidrange" || t == "beginnotdefrange") {
            const bool notdef = t == "beginnotdefrange";
            const std::string_view end = notdef ? "endnotdefrange" : "endcidrange";
            for (;;) {
                const std::string_view a = tokens.Next();
                if (a.empty() || a == end) break;
                const std::string_view b = tokens.Next();
                const std::string_view c = tokens.Next();
                uint32_t lo, hi, loLength, hiLength, cid;
                if (!HexCode(a, lo, loLength) || !HexCode(b, hi, hiLength) || !CIDNumber(c, cid)) {
                    // When the end word was read as part of a bad entry, the block stops here so
                    // its end is not missed.
                    if (b == end || c == end) break;
                    continue;
                }
                // Reversed ranges and mismatched lengths are skipped without counting toward
                // MaxEntries.
                if (loLength != hiLength || lo > hi || full()) continue;
                ++entries;
                // Mappings are held here and only added to the map after the whole text is read.
                mappings.push_back({notdef, loLength, lo, hi, cid});
            }
        } else if (t == "begincidchar" || t == "beginnotdefchar") {
            const bool notdef = t == "beginnotdefchar";
            const std::string_view end = notdef ? "endnotdefchar" : "endcidchar";
            for (;;) {
                const std::string_view a = tokens.Next();
                if (a.empty() || a == end) break;
                const std::string_view b = tokens.Next();
                uint32_t code, length, cid;
                if (!HexCode(a, code, length) || !CIDNumber(b, cid)) {
                    if (b == end) break;
                    continue;
                }
                if (full()) continue;
                ++entries;
                mappings.push_back({notdef, length, code, code, cid});
            }
        } else if (t == "usecmap" && previous.size() > 1 && previous[0] == '/') {
            // The name after '/' is looked up among the predefined CMaps; an unknown name gives
            // null, which useBase ignores.
            if (!based) useBase(PredefinedCMap(previous.substr(1)));
        } else if (t == "def" && beforePrevious == "/WMode") {
            uint32_t mode = 0;
            // Any number other than 1 means horizontal; a value that is not a number leaves the
            // writing mode unset.
            if (CIDNumber(previous, mode)) wmode = mode == 1 ? 1 : 0;
        } else if (previous == "/Registry") {
            // Only a literal string is taken; any other token gives an empty registry.
            registry = StringValue(t);
        } else if (previous == "/Ordering") {
            ordering = StringValue(t);
        }
    }
    map->DroppedEntries = droppedEntries;
    for (const TMapping& m : mappings) {
        anyMapping = true;
        if (m.Notdef)
            map->AddNotdefRange(m.Length, m.First, m.Last, m.CID);
        else
            map->AddRange(m.Length, m.First, m.Last, m.CID);
    }
    // No codespace came from the text or the base, so each mapping's length gets a space of every
    // byte value. Repeats of a length collapse through the repeat check. Example: two-byte
    // mappings give the single space <0000>..<FFFF>.
    if (map->Codespaces().empty()) {
        // No codespace: the lengths the mappings use, with any byte.
        for (const TMapping& m : mappings) {
            TDravikCodeToCIDMap::TCodespace space;
            space.Length = m.Length;
            std::fill(space.High, space.High + 4, 0xFF);
            map->AddCodespace(space);
        }
    }
    // Null only when there is no base, no declared codespace and no mapping.
    if (!Base && !anySpace && !anyMapping) return nullptr;
    // The text's /WMode overrides the base's.
    if (wmode >= 0) map->WritingMode = wmode;
    // The collection is set only when both parts were read; otherwise the base's collection stays.
    if (!registry.empty() && !ordering.empty()) map->Collection = registry + "-" + ordering;
    map->Finish();
    return map;
}

}  // namespace brinvale
