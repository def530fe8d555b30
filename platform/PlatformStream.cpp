#include "platform/PlatformStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/PlatformErrors.h"

namespace brinvale {

int64_t TStream::GetSize() {
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

void TStream::WriteString(std::string_view bytes) {
    // Large strings go in pieces that fit the 32-bit count.
    constexpr size_t kChunk = 1 << 30;
    for (size_t done = 0; done < bytes.size(); done += kChunk) {
        const size_t n = std::min(kChunk, bytes.size() - done);
        WriteBuffer(bytes.data() + done, static_cast<int32_t>(n));
    }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    char buffer[65536];
    int64_t copied = 0;
    while (copied < count) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(sizeof buffer, count - copied));
        source.ReadBuffer(buffer, n);
        WriteBuffer(buffer, n);
        copied += n;
    }
    return copied;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || position_ >= static_cast<int64_t>(data_.size())) return 0;
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(data_.size()) - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    const size_t end = static_cast<size_t>(position_) + static_cast<size_t>(count);
    if (static_cast<size_t>(position_) == data_.size()) {
        // Writing at the end appends, without zeroing the bytes first.
        data_.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    } else {
        if (end > data_.size()) data_.resize(end);
        std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    }
    position_ = static_cast<int64_t>(end);
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = position_;
    if (origin == TSeekOrigin::soEnd) base = static_cast<int64_t>(data_.size());
    // Offsets may come from a file: a move past the 64-bit range stops at its end rather than wrapping.
    if (__builtin_add_overflow(base, offset, &position_))
        position_ = offset > 0 ? std::numeric_limits<int64_t>::max() : 0;
    if (position_ < 0) position_ = 0;
    return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
    data_.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
    position_ = std::min(position_, static_cast<int64_t>(data_.size()));
}

void TMemoryStream::Clear() {
    data_.clear();
    data_.shrink_to_fit();
    position_ = 0;
}

std::string TMemoryStream::TakeBytes() {
    std::string bytes = std::move(data_);
    data_.clear();
    position_ = 0;
    return bytes;
}

}  // namespace brinvale
