#pragma once
// Reading the ISO 8601 times of Codex files and writing the time texts of file summaries.
// The accepted grammar is documented in docs/scanner.md.

#include "runtime/time.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::scanner {

// An ISO 8601 date or date-time with optional offset; a time without offset is UTC. Fractions
// beyond microseconds are cut off. Nothing when the text does not read.
std::optional<runtime::DateTime> parse_datetime(std::string_view text);

// The order of two UTC times written in one shape (digits and the same other characters at the
// same places, ending in "Z", as Codex writes every line's time): their order as texts (-1, 0,
// 1), as the fields stand most significant first with fixed widths. Nothing for texts of
// different shapes. `known` must be a time that reads; `text` may not read, which the caller
// checks when the result counts. Lines are passed over by it, so it avoids parsing.
std::optional<int> time_text_order(std::string_view text, std::string_view known);

// ISO 8601 in the time's own offset with microseconds when not zero:
// 2025-01-02T03:04:05+00:00, 2025-01-02T03:04:05.120000+01:00.
std::string iso_with_offset(const runtime::DateTime& t);

// A modification time in nanoseconds as ISO 8601 UTC text (microseconds cut off).
std::string mtime_text(std::int64_t mtime_ns);

} // namespace tarnwell::scanner
