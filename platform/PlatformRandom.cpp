#include "platform/PlatformRandom.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/PlatformErrors.h"

namespace brinvale {
namespace {

std::mutex gSourceMutex;
RandomSource gTestSource;

void SystemRandom(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EOSError("The system random generator failed");
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

void RandomBytes(std::span<uint8_t> out) {
    {
        std::lock_guard lock(gSourceMutex);
        if (gTestSource) {
            gTestSource(out);
            return;
        }
    }
    SystemRandom(out);
}

std::string RandomByteString(size_t count) {
    std::string bytes(count, '\0');
    RandomBytes({reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
    return bytes;
}

TRandomPool::~TRandomPool() { explicit_bzero(Block_, sizeof Block_); }

void TRandomPool::Fill(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        if (Used_ == kBlockSize) {
            RandomBytes(Block_);
            Used_ = 0;
        }
        const size_t n = std::min(out.size() - done, kBlockSize - Used_);
        std::memcpy(out.data() + done, Block_ + Used_, n);
        explicit_bzero(Block_ + Used_, n);
        Used_ += n;
        done += n;
    }
}

void SetRandomSourceForTesting(RandomSource source) {
    std::lock_guard lock(gSourceMutex);
    gTestSource = std::move(source);
}

}  // namespace brinvale
