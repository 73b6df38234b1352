#pragma once
// Tolerant reading of parsed JSON values (simdjson DOM): a missing key, a wrong type or a value
// out of range gives a neutral result, never an error. For duplicate keys the last one counts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>

namespace tarnwell::scanner::json {

using simdjson::dom::element;

std::optional<element> field(const element& value, std::string_view key);
std::optional<std::string_view> text(const element& value);
std::optional<std::string_view> text_field(const element& value, std::string_view key);
bool is_object(const element& value);

// Parses one line (padded as simdjson requires). A number too large for the parser (an integer
// beyond 64 bits, a float beyond the double range) no longer fails the whole line: such numbers
// are read as the largest (or smallest) value they can stand for, so an unrelated key cannot
// make a line unreadable and a counter beyond the range saturates.
simdjson::error_code parse_line(
    simdjson::dom::parser& parser, const char* data, std::size_t length, element& out);

// A whole number: integers, floats (cut toward zero), booleans, and texts of decimal integers;
// values beyond 64 bits saturate at the largest or smallest value; nothing for other values.
std::optional<std::int64_t> whole_number(const element& value);
// The same with 0 for nothing.
std::int64_t count_or_zero(const std::optional<element>& value);

// Truth as JSON values are usually tested: false, null, 0, "" and empty containers are false.
bool truthy(const element& value);

// A value as text: a text as it is, a number in its usual form, true/false as "True"/"False",
// containers as compact JSON.
std::string to_text(const element& value);

} // namespace tarnwell::scanner::json
