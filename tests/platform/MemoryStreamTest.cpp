#include <gtest/gtest.h>

#include "platform/PlatformErrors.h"
#include "platform/PlatformStream.h"

namespace brinvale {
namespace {

TEST(MemoryStream, WritesPastTheEndGrowAndReadsStopAtTheEnd) {
    TMemoryStream stream;
    stream.WriteString("hello");
    stream.SetPosition(8);
    stream.WriteString("!");
    EXPECT_EQ(stream.Bytes(), std::string("hello\0\0\0!", 9));

    stream.SetPosition(7);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 8), 2);
    EXPECT_EQ(stream.Read(buffer, 8), 0);
    stream.SetPosition(7);
    EXPECT_THROW(stream.ReadBuffer(buffer, 3), EReadError);
}

TEST(MemoryStream, SetSizeClampsThePosition) {
    TMemoryStream stream(std::string(100, 'x'));
    stream.Seek(0, TSeekOrigin::soEnd);
    stream.SetSize(10);
    EXPECT_EQ(stream.GetPosition(), 10);
    EXPECT_EQ(stream.GetSize(), 10);
}

}  // namespace
}  // namespace brinvale
