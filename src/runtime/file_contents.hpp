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

// Replaces a state file of ours whole (platform::write_state_file): a uniquely named temporary
// file beside the target, created exclusively, flushed to the disk and renamed over the target; a
// target that is no regular file is refused. Throws std::filesystem::filesystem_error.
void write_file_atomic(const std::filesystem::path& target, std::string_view content);

// Replaces a file in a folder the user chose (platform::replace_regular_file): written beside it
// and renamed over it, so a failure leaves a previous file whole; a link, FIFO, device or folder
// at the name is refused. Throws std::filesystem::filesystem_error naming the target.
void write_file_replacing(const std::filesystem::path& target, std::string_view content);

// State-file form: two-blank indent, non-ASCII as is, invalid bytes replaced, final line break.
std::string dump_state(const nlohmann::ordered_json& value);
// Compact form without a final line break.
std::string dump_compact(const nlohmann::ordered_json& value);

} // namespace tarnwell::runtime
