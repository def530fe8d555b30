// Byte streams: the abstract stream that files and memory blocks share, and the memory stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brinvale {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Read and Write return the bytes moved; 0 on failure.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(int64_t newSize) = 0;

    int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    int64_t GetSize();

    // The whole count or EReadError / EWriteError.
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);
    void WriteString(std::string_view bytes);

    // Copies count bytes from source's position (the whole of source from 0 when count is 0).
    int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a growable block of memory; the bytes are a std::string so they hand over without copies.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : data_(std::move(bytes)) {}

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    void Clear();
    // Room for Bytes in all, so that writes up to there do not grow the buffer by copying.
    void Reserve(size_t Bytes) { data_.reserve(Bytes); }
    char* Memory() { return data_.data(); }
    const std::string& Bytes() const { return data_; }
    std::string TakeBytes();

private:
    std::string data_;
    int64_t position_ = 0;
};

}  // namespace brinvale
