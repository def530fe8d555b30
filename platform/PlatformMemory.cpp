#include "platform/PlatformMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels answer EINVAL
#endif

namespace brinvale {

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
