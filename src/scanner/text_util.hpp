#pragma once
// Small text helpers of the scanner: Unicode white space, converting JSON values to numbers and
// text the tolerant way outside data needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::scanner {

// White space as str.isspace() knows it (ASCII blanks, U+001C..U+001F, U+0085, U+00A0, the
// Unicode space separators, line and paragraph separators).
bool is_unicode_space(char32_t cp);
std::string_view trim_space(std::string_view text);
std::string_view trim_space_right(std::string_view text);

// A whole number from text: optional blanks, an optional sign, decimal digits (single "_" allowed
// between digits), optional blanks. Nothing when the text is not such a number; one beyond 64
// bits saturates at the largest or smallest value.
std::optional<std::int64_t> whole_number_from_text(std::string_view text);

} // namespace tarnwell::scanner
