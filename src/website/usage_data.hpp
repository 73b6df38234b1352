#pragma once
// usage.json for the website's usage view: read on a worker thread while the server answers, first
// written as {"status":"building","percent":…}, then as the usage document (usage_report.hpp) or
// {"status":"failed","message":…}.

#include "model/task_record.hpp"
#include "website/website_server.hpp"

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarnwell::website {

inline constexpr std::string_view USAGE_THREAD_NAME = "TarnwellUsage";

// The usage document of these tasks: the usage cache at cache_file brought up to date with the
// files below codex_root, priced with the price table in use.
nlohmann::ordered_json build_usage_data(const std::vector<model::TaskRecord>& tasks,
    const std::filesystem::path& codex_root, const std::filesystem::path& cache_file,
    const std::function<void(double percent)>& progress = {});

// Writes usage.json into every mirror target, each replaced whole.
void write_usage_data(const nlohmann::ordered_json& data);
void write_usage_data(
    const nlohmann::ordered_json& data, const std::vector<std::filesystem::path>& targets);

// Starts reading the usage on a detached worker; when one runs already, this request runs after
// it (only the latest request waits). Failures end up in usage.json.
void refresh_usage_data(std::vector<model::TaskRecord> tasks, std::filesystem::path codex_root,
    std::filesystem::path cache_file);

// The window's usage view: mirrors the snapshot of result and starts the usage reading (when there
// is a result), starts the server if needed and opens the usage view of the local website. Returns
// its address; failures are thrown as by open_website.
std::string open_usage_view(const scanner::ScanResult* result, const BrowserOpener& opener = {});

} // namespace tarnwell::website
