// Pieces of the installed-font layer that its units share and its tests reach: sfnt files read as bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatformFonts.h"

namespace brinvale::fontfiles {

inline constexpr uint32_t kCollectionTag = 0x74746366;  // "ttcf"

// Bytes of a file: count bytes from offset, fewer (or none) where the file ends.
using TByteReader = std::function<std::string(uint64_t offset, size_t count)>;
TByteReader StringReader(std::string_view data);

struct TSfntTableEntry {
    uint32_t Tag = 0;
    uint32_t Checksum = 0;
    uint32_t Offset = 0;
    uint32_t Length = 0;
};

struct TSfntDirectory {
    uint32_t Version = 0;
    std::vector<TSfntTableEntry> Tables;
};

// Whether the file starts as a font collection.
bool IsCollection(const TByteReader& read);

// The table directory of the face at index (0-based) of a collection. nullopt when the collection header
// or the directory is damaged: an index past the count, a directory past the end, a table outside the file.
std::optional<TSfntDirectory> ReadCollectionDirectory(const TByteReader& read, uint64_t fileSize, uint32_t index);

// The face written out on its own: its tables in directory order, each padded to four bytes, behind a
// fresh directory whose offsets count from the start of the result, and head's checksum adjustment made
// anew. StandaloneSize is the length of that result.
uint64_t StandaloneSize(const TSfntDirectory& directory);
std::optional<std::string> WriteStandalone(const TSfntDirectory& directory, const TByteReader& read);

// The kerning pairs of a 'kern' table (version 0, horizontal format 0 subtables): left glyph, right glyph,
// value in font units, in table order; damaged subtables are read as far as their bytes go.
struct TGlyphKerning {
    uint16_t Left = 0;
    uint16_t Right = 0;
    int16_t Value = 0;
};
std::vector<TGlyphKerning> ReadKernTable(std::string_view table);

// Font file data kept for the process, so the page-number preview and every embedding of the same face do
// not read the whole file again. Entries are keyed by path and face and remember the file's size and
// modification time: a file changed on disk is read anew. Data is shared and never changed once handed out.
// Safe to call from any thread.
inline constexpr uint64_t kMaxCachedFontFileBytes = 64ull << 20;  // a few CJK faces; least recently used go first

class TFontFileCache {
public:
    // Reads the data of one face from the file at path whose size it is given; nullopt when it cannot.
    using TLoader = std::function<std::optional<std::string>(const std::string& path, uint64_t fileSize)>;

    explicit TFontFileCache(uint64_t maxBytes = kMaxCachedFontFileBytes) : FMaxBytes(maxBytes) {}
    static TFontFileCache& Process();

    // The face's data: from the cache when the file's size and modification time are as when it was read,
    // else through load (outside the lock). nullptr when the file is missing or load fails. Data larger
    // than the limit is handed out but not kept.
    std::shared_ptr<const std::string> Get(const std::string& path, int32_t faceIndex, const TLoader& load);
    uint64_t CachedBytes() const;
    size_t CachedCount() const;

private:
    struct TEntry {
        std::string Path;
        int32_t FaceIndex = 0;
        uint64_t FileSize = 0;
        int64_t ModifiedTicks = 0;
        std::shared_ptr<const std::string> Data;
    };
    const uint64_t FMaxBytes;
    mutable std::mutex FLock;
    std::list<TEntry> FEntries;  // most recently used first; a handful of fonts, so a list is searched
    uint64_t FBytes = 0;
};

// The face chosen for a request without fontconfig: one of the URW faces of the standard PostScript fonts
// found at its usual path, in the very style asked for; nullopt for anything else. MatchThroughFontconfig
// is fontconfig's choice for the same request, uncached; the two agree wherever the first gives a face.
std::optional<TPlatformFontFace> KnownFace(const TPlatformFont& request);
std::optional<TPlatformFontFace> MatchThroughFontconfig(const TPlatformFont& request);

// GDI's embedding type for an OS/2 fsType: bit value 1 embedding not permitted, 2 read-only (see
// TPlatformFontMetrics::EmbeddingType).
uint32_t EmbeddingTypeOf(uint16_t fsType);

}  // namespace brinvale::fontfiles
