#pragma once

#include <string>

namespace tarnwell::runtime {

// Nearest integer, an exact half to the even integer (2.5 → 2, 3.5 → 4).
double round_half_even(double value);

// Fixed-point text with the given decimals, rounded from the exact binary value (ties to even).
std::string format_fixed(double value, int decimals);

// Shortest text that reads back as the same double, in Python's repr form:
// 1.0, 0.1, 5e-05, 1e+16, 1.5e+300, inf, nan.
std::string python_float_repr(double value);

} // namespace tarnwell::runtime
