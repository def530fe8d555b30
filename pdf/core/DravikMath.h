// Rounding and checked arithmetic shared by the whole engine.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace brinvale {

// Rounds halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). Halves are common in the values rounded
// here (page sizes in points, scaled samples), and rounding them all one way would bias sums of them.
// Values outside the 64-bit range saturate; NaN gives 0.
int64_t RoundHalfEven(double value);

// Saturating and checked arithmetic for numbers read from files, before they size a buffer or index a table.
template <typename T>
std::optional<T> CheckedMul(T a, T b) {
    T result;
    if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
    return result;
}

template <typename T>
std::optional<T> CheckedAdd(T a, T b) {
    T result;
    if (__builtin_add_overflow(a, b, &result)) return std::nullopt;
    return result;
}

template <typename T>
T SaturatingAdd(T a, T b) {
    T result;
    if (!__builtin_add_overflow(a, b, &result)) return result;
    return (b > 0) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

// A double from a file converted to an integer type: NaN, infinities and out-of-range values give nullopt.
template <typename T>
std::optional<T> CheckedToInt(double value) {
    if (!(value >= static_cast<double>(std::numeric_limits<T>::min()) &&
          value <= static_cast<double>(std::numeric_limits<T>::max())))
        return std::nullopt;
    // The upper bound of a 64-bit type rounds up to 2^63 as a double; keep away from it.
    if (value >= 9223372036854775807.0 && sizeof(T) >= 8) return std::nullopt;
    return static_cast<T>(value);
}

}  // namespace brinvale
