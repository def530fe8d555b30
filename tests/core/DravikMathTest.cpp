/*
 * Checks the numeric helpers at their edges: RoundHalfEven sends exact halves to the even integer
 * and clamps values past int64 or NaN, while the checked helpers report overflow as an empty
 * result and the saturating ones clamp.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pdf/core/DravikMath.h"

namespace brinvale {
namespace {

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    const struct { double in; int64_t out; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
        {2.4999999, 2}, {2.5000001, 3}, {-2.7, -3}, {1e300, std::numeric_limits<int64_t>::max()},
        {-1e300, std::numeric_limits<int64_t>::min()}, {std::nan(""), 0},
    };
    // Only an exact half is steered to the even side: 2.4999999 gives 2 and 2.5000001 gives 3,
    // while 1e300 clamps to the int64 maximum and NaN gives 0.
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

TEST(CheckedArithmetic, OverflowIsReportedNotWrapped) {
    EXPECT_FALSE(CheckedMul<int32_t>(1 << 30, 4).has_value());
    EXPECT_EQ(CheckedMul<int64_t>(20, 1000), 20000);
    EXPECT_FALSE(CheckedAdd<uint32_t>(0xFFFFFFFFu, 1).has_value());
    EXPECT_EQ(SaturatingAdd<int32_t>(std::numeric_limits<int32_t>::max(), 5), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(SaturatingAdd<int32_t>(std::numeric_limits<int32_t>::min(), -5), std::numeric_limits<int32_t>::min());
    EXPECT_FALSE(CheckedToInt<int32_t>(3e9).has_value());
    EXPECT_FALSE(CheckedToInt<int64_t>(std::nan("")).has_value());
    // The conversion truncates toward zero, so -7.9 gives -7 rather than -8.
    EXPECT_EQ(CheckedToInt<int32_t>(-7.9), -7);
}

}  // namespace
}  // namespace brinvale
