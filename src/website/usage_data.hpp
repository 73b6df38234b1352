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
#include <utility>
#include <vector>

namespace tarnwell::website {

inline constexpr std::string_view USAGE_THREAD_NAME = "TarnwellUsage";

// The usage document of these tasks: the usage cache at cache_file brought up to date with the
// files below codex_root, priced with the price table in use.
nlohmann::ordered_json build_usage_data(const std::vector<model::TaskRecord>& tasks,
    const std::filesystem::path& codex_root, const std::filesystem::path& cache_file,
    const std::function<void(double percent)>& progress = {});

// The usage document and the rate-limits document (limits.json: every window's state, the history
// and the consumption by task, project and day) from one reading of the files.
std::pair<nlohmann::ordered_json, nlohmann::ordered_json> build_usage_and_limits_data(
    const std::vector<model::TaskRecord>& tasks, const std::filesystem::path& codex_root,
    const std::filesystem::path& cache_file, const std::function<void(double percent)>& progress = {});

// Writes a data file of the website (usage.json, limits.json) into every mirror target.
void write_data_file(const std::string& name, const nlohmann::ordered_json& data);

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
// The same for the rate-limits view.
std::string open_limits_view(const scanner::ScanResult* result, const BrowserOpener& opener = {});
std::string open_data_view(const scanner::ScanResult* result, const std::string& fragment,
    const BrowserOpener& opener = {});

} // namespace tarnwell::website
