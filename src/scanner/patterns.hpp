#pragma once
// The regular expressions of the scanner, compiled once.

#include "runtime/regex.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::scanner {

inline constexpr std::string_view UUID_PATTERN
    = "(?P<id>[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})";
inline constexpr std::string_view WORKDIR_PATTERN
    = R"(["']?workdir["']?\s*:\s*["'](?P<path>[A-Za-z]:\\+(?:\\.|[^"'])*)["'])";
inline constexpr std::string_view WINDOWS_PATH_PATTERN = R"([A-Za-z]:\\[^\r\n"'`<>|?*]+)";

// UUID_PATTERN, case-insensitive.
const runtime::Regex& uuid_regex();
// WORKDIR_PATTERN, case-insensitive.
const runtime::Regex& workdir_regex();
// The first place at or after `from` where a match of WORKDIR_PATTERN may begin (a "workdir" in
// any letter case, or a quote right before one), or npos; for Regex::for_each_match.
std::size_t next_workdir_start(std::string_view text, std::size_t from);
const runtime::Regex& windows_path_regex();

// The first UUID in a text, lower-cased, or nothing.
std::optional<std::string> first_uuid(std::string_view text);
// True when the whole text is a UUID (any letter case).
bool is_uuid(std::string_view text);

} // namespace tarnwell::scanner
