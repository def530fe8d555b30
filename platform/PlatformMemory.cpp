#include "platform/PlatformMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels answer EINVAL
#endif

namespace brinvale {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// The last 2 MB piece takes a huge page when it leaves at most this much of it unused.
constexpr size_t kHugeTailSlack = size_t{256} << 10;

size_t MappedLength(size_t Bytes) { return (Bytes + kHugePage - 1) / kHugePage * kHugePage; }

// Under AddressSanitizer every block comes from the heap, so that its bounds stay checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnMappings = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnMappings = false;
#else
constexpr bool kOwnMappings = true;
#endif
#else
constexpr bool kOwnMappings = true;
#endif

bool OwnMapping(size_t Bytes) { return kOwnMappings && Bytes >= PixelBlockOwnMappingFrom; }

}  // namespace

bool PixelBlockOfItsOwn(size_t Bytes) { return OwnMapping(Bytes); }

void* AllocatePixelBlock(size_t Bytes) {
    if (!OwnMapping(Bytes)) return ::operator new(Bytes);
    const size_t length = MappedLength(Bytes);
    if (length < Bytes || length > SIZE_MAX - kHugePage) throw std::bad_alloc();
    // Mapped with a huge page's room to spare, then trimmed to the aligned part.
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto first = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (first + kHugePage - 1) & ~(kHugePage - 1);
    if (start > first) munmap(raw, start - first);
    const uintptr_t end = start + length, last = first + length + kHugePage;
    if (last > end) munmap(reinterpret_cast<void*>(end), last - end);
    void* block = reinterpret_cast<void*>(start);
    // Pictures are written whole right away: the small pages of a tail left without a huge page are
    // mapped now in one request.
    size_t huge = 0;
#ifdef MADV_HUGEPAGE
    huge = length - Bytes <= kHugeTailSlack ? length : Bytes / kHugePage * kHugePage;
    if (huge > 0 && madvise(block, huge, MADV_HUGEPAGE) != 0) huge = 0;
#endif
    if (huge < Bytes) MapAhead(static_cast<char*>(block) + huge, Bytes - huge);
    return block;
}

void FreePixelBlock(void* Block, size_t Bytes) noexcept {
    if (!Block) return;
    if (!OwnMapping(Bytes))
        ::operator delete(Block);
    else
        munmap(Block, MappedLength(Bytes));
}

void MapAhead(void* Block, size_t Bytes) {
    // Below this the faults cost less than the system call.
    constexpr size_t kFrom = size_t{256} << 10, kHugeFrom = size_t{4} << 20;
    if (!Block || Bytes < kFrom) return;
    static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(Block);
    const uintptr_t first = (start + page - 1) & ~(page - 1), end = (start + Bytes) & ~(page - 1);
    if (end <= first) return;
    void* const whole = reinterpret_cast<void*>(first);
#ifdef MADV_HUGEPAGE
    if (Bytes >= kHugeFrom) madvise(whole, end - first, MADV_HUGEPAGE);
#endif
    madvise(whole, end - first, MADV_POPULATE_WRITE);
}

}  // namespace brinvale
