#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/PlatformRandom.h"

namespace brinvale {
namespace {

TEST(Random, SystemBytesDifferBetweenCalls) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) seen.insert(RandomByteString(16));
    EXPECT_EQ(seen.size(), 8u);
}

TEST(Random, TestSourceReplacesTheSystemUntilCleared) {
    SetRandomSourceForTesting([](std::span<uint8_t> out) { std::fill(out.begin(), out.end(), 0xAB); });
    EXPECT_EQ(RandomByteString(4), "\xAB\xAB\xAB\xAB");
    SetRandomSourceForTesting({});
    EXPECT_NE(RandomByteString(16), std::string(16, '\xAB'));
}

}  // namespace
}  // namespace brinvale
