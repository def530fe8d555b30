/*
 * Checks TMemoryStream's rules for size and position: a write past the end fills the gap with zero
 * bytes, a write across the end overwrites then appends, SetSize pulls the position back, and Seek
 * stops at the ends of the 64-bit range instead of wrapping.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/PlatformErrors.h"
#include "platform/PlatformStream.h"

namespace brinvale {
namespace {

TEST(MemoryStream, WritesPastTheEndGrowAndReadsStopAtTheEnd) {
    TMemoryStream stream;
    stream.WriteString("hello");
    // The position is past the 5 bytes written, so the next write first fills bytes 5 to 7 with
    // zeros.
    stream.SetPosition(8);
    stream.WriteString("!");
    EXPECT_EQ(stream.Bytes(), std::string("hello\0\0\0!", 9));

    stream.SetPosition(7);
    char buffer[8] = {};
    // Read returns how many bytes it got: from 7 only 2 remain, then 0 at the end. ReadBuffer
    // instead demands all 3 and throws.
    EXPECT_EQ(stream.Read(buffer, 8), 2);
    EXPECT_EQ(stream.Read(buffer, 8), 0);
    stream.SetPosition(7);
    EXPECT_THROW(stream.ReadBuffer(buffer, 3), EReadError);
}

TEST(MemoryStream, AWriteAcrossTheEndOverwritesThenAppends) {
    TMemoryStream stream;
    stream.WriteString("hello");
    stream.SetPosition(3);
    stream.WriteString("p!");
    EXPECT_EQ(stream.Bytes(), "help!");
    stream.SetPosition(4);
    stream.WriteString(" me");
    // Reserve changes neither size nor position, so the dot still lands at 7.
    stream.Reserve(100);
    stream.WriteString(".");
    EXPECT_EQ(stream.Bytes(), "help me.");
    EXPECT_EQ(stream.GetPosition(), 8);
}

TEST(MemoryStream, SetSizeClampsThePosition) {
    TMemoryStream stream(std::string(100, 'x'));
    stream.Seek(0, TSeekOrigin::soEnd);
    // After seeking to 100, cutting the size to 10 leaves the position at the new end.
    stream.SetSize(10);
    EXPECT_EQ(stream.GetPosition(), 10);
    EXPECT_EQ(stream.GetSize(), 10);
}

// Offsets can come from a file; a move past the 64-bit range stops at its end instead of wrapping around.
TEST(MemoryStream, SeeksSaturateAtTheEndsOfTheRange) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const struct {
        int64_t start;
        int64_t offset;
        TSeekOrigin origin;
        int64_t expected;
    } cases[] = {
        {1, kMax, TSeekOrigin::soCurrent, kMax},
        {kMax, 1, TSeekOrigin::soCurrent, kMax},
        {0, kMax, TSeekOrigin::soEnd, kMax},
        {2, kMin, TSeekOrigin::soCurrent, 0},
        {0, kMin, TSeekOrigin::soEnd, 0},
        {3, -1, TSeekOrigin::soCurrent, 2},
        {0, -2, TSeekOrigin::soEnd, 3},
    };
    // Each case starts on a fresh 5-byte stream, so soEnd counts from 5: -2 from the end gives 3,
    // and kMin from the end stops at 0. 1 + kMax from the current position stops at kMax.
    for (const auto& c : cases) {
        TMemoryStream stream(std::string(5, 'x'));
        stream.SetPosition(c.start);
        EXPECT_EQ(stream.Seek(c.offset, c.origin), c.expected) << c.start << " " << c.offset;
    }
}

}  // namespace
}  // namespace brinvale
