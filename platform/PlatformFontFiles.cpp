// sfnt files as bytes: a face of a collection written out on its own, and the legacy 'kern' table.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/PlatformFontsInternal.h"

namespace brinvale::fontfiles {

namespace {

uint32_t Get32(std::string_view s, size_t at) {
    if (at + 4 > s.size()) return 0;
    return (uint32_t{static_cast<uint8_t>(s[at])} << 24) | (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(s[at + 3])};
}

uint16_t Get16(std::string_view s, size_t at) {
    if (at + 2 > s.size()) return 0;
    return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]));
}

void Put32(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v >> 24);
    s[at + 1] = static_cast<char>(v >> 16);
    s[at + 2] = static_cast<char>(v >> 8);
    s[at + 3] = static_cast<char>(v);
}

void Append16(std::string& s, uint16_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}

void Append32(std::string& s, uint32_t v) {
    Append16(s, static_cast<uint16_t>(v >> 16));
    Append16(s, static_cast<uint16_t>(v));
}

uint64_t Padded(uint64_t length) { return (length + 3) & ~uint64_t{3}; }

constexpr uint32_t kHeadTag = 0x68656164;  // "head"
// The whole font's checksum plus head's adjustment gives this (OpenType's head table).
constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;

}  // namespace

TByteReader StringReader(std::string_view data) {
    return [data](uint64_t offset, size_t count) -> std::string {
        if (offset >= data.size()) return {};
        return std::string(data.substr(offset, count));
    };
}

bool IsCollection(const TByteReader& read) { return Get32(read(0, 4), 0) == kCollectionTag; }

std::optional<TSfntDirectory> ReadCollectionDirectory(const TByteReader& read, uint64_t fileSize, uint32_t index) {
    const std::string header = read(0, 12);
    if (header.size() < 12 || Get32(header, 0) != kCollectionTag) return std::nullopt;
    const uint32_t faceCount = Get32(header, 8);
    if (index >= faceCount) return std::nullopt;
    const std::string offsetField = read(12 + uint64_t{index} * 4, 4);
    if (offsetField.size() < 4) return std::nullopt;
    const uint64_t directoryAt = Get32(offsetField, 0);

    const std::string top = read(directoryAt, 12);
    if (top.size() < 12) return std::nullopt;
    TSfntDirectory directory;
    directory.Version = Get32(top, 0);
    const uint16_t tableCount = Get16(top, 4);
    const std::string records = read(directoryAt + 12, size_t{tableCount} * 16);
    if (records.size() < size_t{tableCount} * 16) return std::nullopt;

    uint64_t total = 0;
    for (uint16_t i = 0; i < tableCount; ++i) {
        const size_t at = size_t{i} * 16;
        TSfntTableEntry entry{Get32(records, at), Get32(records, at + 4), Get32(records, at + 8),
                              Get32(records, at + 12)};
        if (uint64_t{entry.Offset} + entry.Length > fileSize) return std::nullopt;
        const bool repeated = std::any_of(directory.Tables.begin(), directory.Tables.end(),
                                          [&](const TSfntTableEntry& e) { return e.Tag == entry.Tag; });
        if (repeated) continue;
        total += entry.Length;
        directory.Tables.push_back(entry);
    }
    // One face's tables never overlap, so together they fit in the file; a directory that names the same
    // bytes over and over must not make the copy many times larger than the file.
    if (total > fileSize) return std::nullopt;
    std::sort(directory.Tables.begin(), directory.Tables.end(),
              [](const TSfntTableEntry& a, const TSfntTableEntry& b) { return a.Tag < b.Tag; });
    return directory;
}

uint64_t StandaloneSize(const TSfntDirectory& directory) {
    uint64_t size = 12 + 16 * uint64_t{directory.Tables.size()};
    for (const TSfntTableEntry& entry : directory.Tables) size += Padded(entry.Length);
    return size;
}

std::optional<std::string> WriteStandalone(const TSfntDirectory& directory, const TByteReader& read) {
    const auto tableCount = static_cast<uint16_t>(directory.Tables.size());
    uint16_t power = 1, selector = 0;
    while (power * 2 <= tableCount) {
        power *= 2;
        ++selector;
    }
    std::string out;
    out.reserve(StandaloneSize(directory));
    Append32(out, directory.Version);
    Append16(out, tableCount);
    Append16(out, static_cast<uint16_t>(power * 16));
    Append16(out, selector);
    Append16(out, static_cast<uint16_t>(tableCount * 16 - power * 16));

    uint64_t offset = 12 + 16 * uint64_t{tableCount};
    for (const TSfntTableEntry& entry : directory.Tables) {
        Append32(out, entry.Tag);
        Append32(out, entry.Checksum);
        Append32(out, static_cast<uint32_t>(offset));
        Append32(out, entry.Length);
        offset += Padded(entry.Length);
    }
    size_t headAt = 0;
    for (const TSfntTableEntry& entry : directory.Tables) {
        std::string table = read(entry.Offset, entry.Length);
        if (table.size() != entry.Length) return std::nullopt;
        if (entry.Tag == kHeadTag && entry.Length >= 12) headAt = out.size();
        out += table;
        out.append(Padded(entry.Length) - entry.Length, '\0');
    }
    if (headAt != 0) {
        Put32(out, headAt + 8, 0);
        uint32_t sum = 0;
        for (size_t at = 0; at < out.size(); at += 4) sum += Get32(out, at);
        Put32(out, headAt + 8, kChecksumMagic - sum);
    }
    return out;
}

std::vector<TGlyphKerning> ReadKernTable(std::string_view table) {
    std::vector<TGlyphKerning> pairs;
    if (Get16(table, 0) != 0) return pairs;  // Apple's version 1 tables are not read, as on Windows
    const uint16_t subtableCount = Get16(table, 2);
    size_t at = 4;
    for (uint16_t i = 0; i < subtableCount && at + 6 <= table.size(); ++i) {
        const uint16_t length = Get16(table, at + 2);
        const uint16_t coverage = Get16(table, at + 4);
        // Subtable lengths are 16-bit and overflow for big format 0 tables, so the last subtable runs to
        // the table's end whatever its length says.
        const bool last = i + 1 == subtableCount;
        const size_t end = last ? table.size() : std::min(table.size(), at + length);
        const bool horizontal = (coverage & 1) != 0, minimum = (coverage & 2) != 0, cross = (coverage & 4) != 0;
        if ((coverage >> 8) == 0 && horizontal && !minimum && !cross) {
            const uint16_t pairCount = Get16(table, at + 6);
            size_t pairAt = at + 14;
            for (uint16_t p = 0; p < pairCount && pairAt + 6 <= end; ++p, pairAt += 6)
                pairs.push_back({Get16(table, pairAt), Get16(table, pairAt + 2),
                                 static_cast<int16_t>(Get16(table, pairAt + 4))});
        }
        if (length < 6 || last) break;
        at += length;
    }
    return pairs;
}

TFontFileCache& TFontFileCache::Process() {
    static TFontFileCache cache;
    return cache;
}

std::shared_ptr<const std::string> TFontFileCache::Get(const std::string& path, int32_t faceIndex,
                                                       const TLoader& load) {
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    if (error) return nullptr;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) return nullptr;
    const int64_t ticks = modified.time_since_epoch().count();
    {
        std::lock_guard lock(FLock);
        for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
            if (it->Path != path || it->FaceIndex != faceIndex) continue;
            if (it->FileSize == size && it->ModifiedTicks == ticks) {
                FEntries.splice(FEntries.begin(), FEntries, it);
                return it->Data;
            }
            FBytes -= it->Data->size();  // the file changed: its old data goes
            FEntries.erase(it);
            break;
        }
    }
    // Read without the lock: a big face takes a while and other fonts must not wait for it.
    std::optional<std::string> loaded = load(path, size);
    if (!loaded) return nullptr;
    auto data = std::make_shared<const std::string>(std::move(*loaded));
    if (data->size() > FMaxBytes) return data;
    std::lock_guard lock(FLock);
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
        if (it->Path == path && it->FaceIndex == faceIndex) {  // another thread read it meanwhile
            FBytes -= it->Data->size();
            FEntries.erase(it);
            break;
        }
    }
    FEntries.push_front({path, faceIndex, size, ticks, data});
    FBytes += data->size();
    while (FBytes > FMaxBytes) {
        FBytes -= FEntries.back().Data->size();
        FEntries.pop_back();
    }
    return data;
}

uint64_t TFontFileCache::CachedBytes() const {
    std::lock_guard lock(FLock);
    return FBytes;
}

size_t TFontFileCache::CachedCount() const {
    std::lock_guard lock(FLock);
    return FEntries.size();
}

uint32_t EmbeddingTypeOf(uint16_t fsType) {
    const bool editable = (fsType & 0x0008) != 0, previewPrint = (fsType & 0x0004) != 0;
    const bool restricted = (fsType & 0x0002) != 0, bitmapOnly = (fsType & 0x0200) != 0;
    uint32_t type = 0;
    // The least restrictive usage bit applies; outlines may not go into a file when only bitmaps may.
    if ((restricted && !editable && !previewPrint) || bitmapOnly) type |= 1;
    if (previewPrint && !editable) type |= 2;
    return type;
}

}  // namespace brinvale::fontfiles
