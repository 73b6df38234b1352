#include "scanner/workspace_measurement.hpp"

#include "runtime/numbers.hpp"
#include "scanner/workspace_attribution.hpp"

#include <chrono>
#include <memory>
#include <unordered_map>

namespace fs = std::filesystem;

namespace tarnwell::scanner {

namespace {

std::string current_folder_text() {
    std::error_code ec;
    return text_of_path(fs::current_path(ec));
}

// path_is_within for keys, with a cheap textual test first: a key inside another starts with it.
bool key_within(const std::string& key, const std::string& parent, model::PathStyle style) {
    return key.starts_with(parent) && path_is_within(key, parent, style);
}

struct Walk {
    fs::path folder;
    std::shared_ptr<const std::vector<std::size_t>> active; // indices into the valid keys
    bool leaving = false;
    int valid_index = -1; // the folder's valid key when already known (the root)
};

} // namespace

bool measurement_reusable(const CachedWorkspace& entry, double now) {
    if (!entry.well_formed)
        return false;
    const double age = now - entry.measured_at;
    return age >= 0.0 && age <= WORKSPACE_CACHE_SECONDS;
}

OrderedMap<Measurement> measure_workspaces(const std::vector<std::string>& path_texts,
    const MeasureProgress& progress, const FileSystem& fs) {
    const model::PathStyle style = fs.style();
    const std::string cwd = current_folder_text();

    OrderedMap<std::string> requested;
    for (const auto& text : path_texts) {
        if (!text.empty())
            requested.assign(workspace_key(text, style, cwd), text);
    }

    // Valid folders: requested paths that are existing folders (a link to a folder counts).
    std::vector<std::string> valid_keys;
    std::vector<fs::path> valid_paths;
    std::unordered_map<std::string, std::size_t> valid_index;
    for (const auto& [key, text] : requested) {
        std::error_code ec;
        const fs::path path = path_of_text(text);
        const FileStatus st = fs.status(path, true, ec);
        if (ec || st.kind != FileKind::directory)
            continue;
        valid_index.emplace(key, valid_keys.size());
        valid_keys.push_back(key);
        valid_paths.push_back(path);
    }
    const std::size_t n = valid_keys.size();
    std::vector<std::int64_t> bytes(n, 0), files(n, 0);
    std::vector<bool> finished(n, false);
    std::unordered_map<std::string, bool> finished_requested;

    const auto finish = [&](std::size_t index) {
        if (finished[index])
            return;
        finished[index] = true;
        finished_requested[valid_keys[index]] = true;
        if (progress)
            progress(valid_keys[index]);
    };

    for (std::size_t root = 0; root < n; ++root) {
        bool nested_in_other = false;
        bool has_nested = false;
        for (std::size_t other = 0; other < n; ++other) {
            if (other == root)
                continue;
            if (key_within(valid_keys[root], valid_keys[other], style))
                nested_in_other = true;
            else if (key_within(valid_keys[other], valid_keys[root], style))
                has_nested = true;
        }
        if (nested_in_other)
            continue;

        std::vector<Walk> stack;
        stack.push_back(Walk { valid_paths[root],
            std::make_shared<const std::vector<std::size_t>>(), false, static_cast<int>(root) });
        while (!stack.empty()) {
            Walk top = std::move(stack.back());
            stack.pop_back();
            // The folder's valid key, if any; computing keys is only needed when requested
            // folders lie inside this tree.
            int index = top.valid_index;
            if (index < 0 && has_nested) {
                const auto it
                    = valid_index.find(workspace_key(text_of_path(top.folder), style, cwd));
                if (it != valid_index.end())
                    index = static_cast<int>(it->second);
            }
            if (top.leaving) {
                if (index >= 0)
                    finish(static_cast<std::size_t>(index));
                continue;
            }
            auto active = top.active;
            if (index >= 0) {
                const auto i = static_cast<std::size_t>(index);
                bool present = false;
                for (const std::size_t a : *active)
                    present = present || a == i;
                if (!present) {
                    auto grown = std::make_shared<std::vector<std::size_t>>(*active);
                    grown->push_back(i);
                    active = std::move(grown);
                }
            }
            std::error_code ec;
            const auto entries = fs.list_folder_with_status(top.folder, ec);
            if (ec) {
                if (index >= 0)
                    finish(static_cast<std::size_t>(index));
                continue;
            }
            stack.push_back(Walk { top.folder, active, true, index });
            for (const auto& entry : entries) {
                if (!entry.status_ok || entry.status.reparse_point)
                    continue;
                if (entry.status.kind == FileKind::directory) {
                    stack.push_back(Walk { entry.path, active, false, -1 });
                } else if (entry.status.kind == FileKind::regular) {
                    for (const std::size_t a : *active) {
                        bytes[a] = runtime::saturating_add(bytes[a], entry.status.size);
                        files[a] += 1;
                    }
                }
            }
        }
    }

    OrderedMap<Measurement> result;
    result.reserve(requested.size());
    for (const auto& [key, text] : requested) {
        const auto it = valid_index.find(key);
        if (it == valid_index.end())
            result.assign(key, Measurement {});
        else
            result.assign(key, Measurement { bytes[it->second], files[it->second] });
    }
    if (progress) {
        for (const auto& [key, text] : requested) {
            if (!finished_requested.count(key))
                progress(key);
        }
    }
    return result;
}

OrderedMap<CachedWorkspace> add_workspace_measurements(std::span<model::TaskRecord> records,
    const OrderedMap<CachedWorkspace>& cached, bool refresh, const WorkspaceProgress& progress,
    const FileSystem& fs, std::optional<double> now_seconds) {
    const model::PathStyle style = fs.style();
    const std::string cwd = current_folder_text();
    std::vector<std::string> record_keys(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!records[i].workspace.empty())
            record_keys[i] = workspace_key(records[i].workspace, style, cwd);
    return add_workspace_measurements(
        records, record_keys, cached, refresh, progress, fs, now_seconds);
}

OrderedMap<CachedWorkspace> add_workspace_measurements(std::span<model::TaskRecord> records,
    const std::vector<std::string>& record_keys, const OrderedMap<CachedWorkspace>& cached,
    bool refresh, const WorkspaceProgress& progress, const FileSystem& fs,
    std::optional<double> now_seconds) {
    const double now = now_seconds
        ? *now_seconds
        : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
              .count();

    OrderedMap<std::string> folders; // key -> path text of the last record naming it
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!record_keys[i].empty())
            folders.assign(record_keys[i], records[i].workspace);
    const auto total = static_cast<std::int64_t>(folders.size());
    std::int64_t done = 0;
    const auto finish = [&](const std::string& folder_text) {
        ++done;
        if (progress)
            progress(done, total, folder_text);
    };

    std::unordered_map<std::string, Measurement> values;
    std::vector<std::string> to_measure;
    for (const auto& [key, text] : folders) {
        if (!refresh) {
            const CachedWorkspace* entry = cached.find(key);
            if (entry && measurement_reusable(*entry, now)) {
                values[key] = Measurement { entry->bytes, entry->files };
                finish(text);
                continue;
            }
        }
        to_measure.push_back(text);
    }
    if (!to_measure.empty()) {
        const auto measured = measure_workspaces(
            to_measure, [&](const std::string& key) { finish(key); }, fs);
        for (const auto& [key, m] : measured)
            values[key] = m;
    }

    OrderedMap<CachedWorkspace> section;
    section.reserve(folders.size());
    for (const auto& [key, text] : folders) {
        const Measurement& m = values[key];
        section.assign(key, make_cached_workspace(m.bytes, m.files, now));
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (record_keys[i].empty()) {
            records[i].workspace_bytes.reset();
            records[i].workspace_files.reset();
            continue;
        }
        const Measurement& m = values[record_keys[i]];
        records[i].workspace_bytes = m.bytes;
        records[i].workspace_files = m.files;
    }
    return section;
}

} // namespace tarnwell::scanner
