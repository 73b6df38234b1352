#pragma once
// The website's data mirror: the current snapshot as tasks.json and a compact tasks.csv in every
// folder the local website reads from.

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::website {

// website in the resource folder (the web project; used only from the source tree).
std::filesystem::path website_root();
// website/static in the resource folder: the built site that the server serves.
std::filesystem::path static_website_root();
// data/website in the program folder: the tasks.json and tasks.csv that the server hands out.
std::filesystem::path website_data_root();

// The columns of tasks.csv, headed by the keys themselves.
inline constexpr std::array<std::string_view, 14> COMPACT_CSV_KEYS { "title", "storage_bytes",
    "storage_human", "total_tokens", "context_tokens", "context_window", "context_percent",
    "activity_at", "workspace", "workspace_bytes", "workspace_size_human", "workspace_files",
    "archived", "task_id" };

// tasks.csv of a snapshot: byte-order mark, ";" separator, CR LF after every record, a key
// missing from a task object as an empty field.
std::string compact_csv_text(const nlohmann::ordered_json& data);

// The folders that the mirror writes, in order, each once: the website data folder, and from the
// source tree also website/public, then website/static if it exists.
std::vector<std::filesystem::path> mirror_targets(bool from_source_tree);

// Writes tasks.json and tasks.csv into every mirror target (creating missing folders) and returns
// the written paths in order. Each file is replaced whole through a temporary file and a rename,
// so a concurrent reader sees the old or the new content. Failures pass on the system's error;
// files written before stay.
std::vector<std::filesystem::path> sync_snapshot(const nlohmann::ordered_json& data);
std::vector<std::filesystem::path> sync_snapshot(
    const nlohmann::ordered_json& data, const std::vector<std::filesystem::path>& targets);

} // namespace tarnwell::website
