#pragma once
// Tolerant reading of parsed JSON values (simdjson DOM): a missing key, a wrong type or a value
// out of range gives a neutral result, never an error. For duplicate keys the last one counts.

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

// A whole number: integers, finite floats (cut toward zero), booleans, and texts of decimal
// integers; nothing otherwise or when it does not fit 64 bits.
std::optional<std::int64_t> whole_number(const element& value);
// The same with 0 for nothing.
std::int64_t count_or_zero(const std::optional<element>& value);

// Truth as JSON values are usually tested: false, null, 0, "" and empty containers are false.
bool truthy(const element& value);

// A value as text: a text as it is, a number in its usual form, true/false as "True"/"False",
// containers as compact JSON.
std::string to_text(const element& value);

} // namespace tarnwell::scanner::json
