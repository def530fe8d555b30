// Large blocks that are about to be written whole (page pictures, decoded images, a file read into memory):
// their pages are mapped in one request instead of one fault at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brinvale {

// Blocks for pictures. From a megabyte up a block is mapped on its own, starting on a 2 MB boundary, with
// transparent huge pages asked for over the 2 MB pieces it fills (and over the last piece when it is nearly
// full): a virtual machine's first touch of each 4 KB page costs microseconds, of a huge page about the same
// as one small page. Smaller blocks come from the heap. Throws std::bad_alloc when memory runs out.
constexpr size_t PixelBlockOwnMappingFrom = size_t{1} << 20;
void* AllocatePixelBlock(size_t Bytes);
// Whether a block of Bytes is mapped on its own (and so comes mapped ahead).
bool PixelBlockOfItsOwn(size_t Bytes);
void FreePixelBlock(void* Block, size_t Bytes) noexcept;

template <typename T>
struct TPixelAllocator {
    using value_type = T;
    TPixelAllocator() = default;
    template <typename U>
    TPixelAllocator(const TPixelAllocator<U>&) noexcept {}
    T* allocate(size_t N) { return static_cast<T*>(AllocatePixelBlock(N * sizeof(T))); }
    void deallocate(T* P, size_t N) noexcept { FreePixelBlock(P, N * sizeof(T)); }
    template <typename U>
    bool operator==(const TPixelAllocator<U>&) const noexcept { return true; }
};

// The memory of a picture's pixels.
using TPixelMemory = std::vector<uint8_t, TPixelAllocator<uint8_t>>;

// Maps the whole pages inside Block..Block+Bytes now. Taking a large block's pages one fault at a time
// costs more than drawing a simple page (on virtual machines many times more). Blocks of several
// megabytes are offered transparent huge pages as well. Both are hints: where the system refuses them
// the pages come on first touch as before. Small blocks are left alone.
void MapAhead(void* Block, size_t Bytes);

}  // namespace brinvale
