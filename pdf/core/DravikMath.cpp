#include "pdf/core/DravikMath.h"

#include <cmath>

namespace brinvale {

int64_t RoundHalfEven(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    // Written out rather than nearbyint, so a changed floating-point rounding mode cannot alter it.
    const double floor = std::floor(value);
    const double diff = value - floor;
    double rounded;
    if (diff > 0.5) rounded = floor + 1.0;
    else if (diff < 0.5) rounded = floor;
    else rounded = (std::fmod(floor, 2.0) == 0.0) ? floor : floor + 1.0;
    return static_cast<int64_t>(rounded);
}

}  // namespace brinvale
