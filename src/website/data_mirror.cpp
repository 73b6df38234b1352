#include "website/data_mirror.hpp"

#include "exporters/text_forms.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/file_contents.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>

namespace fs = std::filesystem;

namespace tarnwell::website {

fs::path website_root() {
    return runtime::resource_path("website");
}

fs::path static_website_root() {
    return runtime::resource_path("website", "static");
}

fs::path website_data_root() {
    return runtime::data_folder() / "website";
}

std::string compact_csv_text(const nlohmann::ordered_json& data) {
    std::string out = "\xEF\xBB\xBF";
    const auto append_record = [&](const auto& field_of) {
        for (std::size_t i = 0; i < COMPACT_CSV_KEYS.size(); ++i) {
            if (i)
                out.push_back(';');
            exporters::append_delimited_field(out, field_of(i), ';');
        }
        out += "\r\n";
    };
    append_record([](std::size_t i) { return std::string(COMPACT_CSV_KEYS[i]); });
    const auto tasks = data.find("tasks");
    if (tasks == data.end() || !tasks->is_array())
        return out;
    for (const auto& task : *tasks) {
        append_record([&](std::size_t i) {
            if (!task.is_object())
                return std::string();
            const auto it = task.find(std::string(COMPACT_CSV_KEYS[i]));
            return it == task.end() ? std::string() : exporters::value_text(*it);
        });
    }
    return out;
}

std::vector<fs::path> mirror_targets(bool from_source_tree) {
    std::vector<fs::path> candidates { website_data_root() };
    if (from_source_tree) {
        const fs::path site = website_root();
        candidates.push_back(site / "public");
        std::error_code ec;
        if (fs::is_directory(site / "static", ec))
            candidates.push_back(site / "static");
    }
    // The same folder reached twice (through a link, or equal roots) is written once.
    std::vector<fs::path> targets;
    std::vector<fs::path> seen;
    for (const auto& candidate : candidates) {
        std::error_code ec;
        fs::path key = fs::weakly_canonical(candidate, ec);
        if (ec)
            key = candidate.lexically_normal();
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(key);
        targets.push_back(candidate);
    }
    return targets;
}

std::vector<fs::path> sync_snapshot(
    const nlohmann::ordered_json& data, const std::vector<fs::path>& targets) {
    const std::string json = exporters::json_text(data);
    const std::string csv = compact_csv_text(data);
    std::vector<fs::path> written;
    for (const auto& folder : targets) {
        fs::create_directories(folder);
        for (const auto& [name, content] :
            { std::pair<const char*, const std::string*> { "tasks.json", &json },
                { "tasks.csv", &csv } }) {
            const fs::path target = folder / name;
            runtime::write_file_atomic(target, *content);
            written.push_back(target);
        }
    }
    return written;
}

std::vector<fs::path> sync_snapshot(const nlohmann::ordered_json& data) {
    return sync_snapshot(data, mirror_targets(runtime::running_from_source_tree()));
}

} // namespace tarnwell::website
