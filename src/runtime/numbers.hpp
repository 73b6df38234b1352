#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace tarnwell::runtime {

// a + b held at the largest or smallest value instead of overflowing: totals of outside counters
// must not wrap round to zero or below.
constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    if (b > 0 && a > max - b)
        return max;
    if (b < 0 && a < min - b)
        return min;
    return a + b;
}

// Nearest integer, an exact half to the even integer (2.5 → 2, 3.5 → 4).
double round_half_even(double value);

// Fixed-point text with the given decimals, rounded from the exact binary value (ties to even).
std::string format_fixed(double value, int decimals);

// Shortest text that reads back as the same double, in Python's repr form:
// 1.0, 0.1, 5e-05, 1e+16, 1.5e+300, inf, nan.
std::string python_float_repr(double value);

} // namespace tarnwell::runtime
