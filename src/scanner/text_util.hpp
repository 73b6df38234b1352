#pragma once
// Small text helpers of the scanner: converting JSON values to numbers the tolerant way outside
// data needs.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwell::scanner {

// A whole number from text: optional blanks, an optional sign, decimal digits (single "_" allowed
// between digits), optional blanks. Nothing when the text is not such a number; one beyond 64
// bits saturates at the largest or smallest value.
std::optional<std::int64_t> whole_number_from_text(std::string_view text);

} // namespace tarnwell::scanner
