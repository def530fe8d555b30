#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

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

// The pool reads the source in large blocks and hands every byte out once, in the source's order.
TEST(Random, PoolHandsOutEachSourceByteOnceInOrder) {
    int draws = 0;
    uint8_t next = 0;
    SetRandomSourceForTesting([&](std::span<uint8_t> out) {
        ++draws;
        for (uint8_t& b : out) b = next++;
    });
    std::vector<uint8_t> seen;
    {
        TRandomPool pool;
        for (size_t size : {3u, 16u, 0u, 5000u, 16u}) {
            std::vector<uint8_t> piece(size);
            pool.Fill(piece);
            seen.insert(seen.end(), piece.begin(), piece.end());
        }
    }
    SetRandomSourceForTesting({});
    ASSERT_EQ(seen.size(), 5035u);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<uint8_t>(i)) << i;
    EXPECT_EQ(draws, 2);  // 5035 bytes from blocks of 4096
}

}  // namespace
}  // namespace brinvale
