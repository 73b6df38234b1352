#pragma once
// Reading and writing whole files; JSON state files.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::runtime {

// The whole file as far as its size when opened, or nothing when it cannot be read or is no
// regular file (a FIFO or device is refused without blocking).
std::optional<std::string> read_file(const std::filesystem::path& path);

// Writes in place; throws std::filesystem::filesystem_error on failure.
void write_file(const std::filesystem::path& path, std::string_view content);

// Writes a temporary file beside the target (NAME.tmp unless named), flushes, closes and renames it
// over the target, so a reader sees the old or the new content, never half. Throws on failure and
// removes the temporary file.
void write_file_atomic(const std::filesystem::path& target, std::string_view content,
    const std::optional<std::filesystem::path>& temporary = std::nullopt);

// State-file form: two-blank indent, non-ASCII as is, invalid bytes replaced, final line break.
std::string dump_state(const nlohmann::ordered_json& value);
// Compact form without a final line break.
std::string dump_compact(const nlohmann::ordered_json& value);

} // namespace tarnwell::runtime
