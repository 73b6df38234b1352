#include "model/task_record.hpp"

#include "runtime/numbers.hpp"
#include "runtime/text.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace tarnwell::model {

namespace {

struct SplitPath {
    std::string drive; // "c:" or "\\server\share" (Windows only)
    bool rooted = false; // absolute: a separator follows the drive, or the drive is a UNC share
    std::vector<std::string> parts;
};

std::vector<std::string> split_components(const std::string& rest, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find(sep, start);
        if (end == std::string::npos)
            end = rest.size();
        if (end > start)
            parts.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Drive of a Windows path whose separators are already "\": "C:" or "\\server\share".
std::pair<std::string, std::string> split_drive_windows(const std::string& p) {
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        const auto index = p.find('\\', 2);
        // A third separator leaves no server name: no share then.
        if (index == std::string::npos || index == 2)
            return { "", p };
        auto index2 = p.find('\\', index + 1);
        // Nor is there one without a share name.
        if (index2 == index + 1 || index + 1 == p.size())
            return { "", p };
        if (index2 == std::string::npos)
            index2 = p.size();
        return { p.substr(0, index2), p.substr(index2) };
    }
    if (p.size() >= 2 && p[1] == ':')
        return { p.substr(0, 2), p.substr(2) };
    return { "", p };
}

SplitPath split_windows(std::string p) {
    std::replace(p.begin(), p.end(), '/', '\\');
    auto [drive, rest] = split_drive_windows(p);
    SplitPath out;
    out.drive = drive;
    // A UNC share is always absolute, with or without a separator after it.
    out.rooted = (!rest.empty() && rest[0] == '\\') || (drive.size() > 2 && drive[0] == '\\');
    out.parts = split_components(rest, '\\');
    return out;
}

SplitPath split_posix(const std::string& p) {
    SplitPath out;
    out.rooted = !p.empty() && p[0] == '/';
    // POSIX keeps exactly two leading slashes as a distinct root.
    if (p.size() >= 2 && p[0] == '/' && p[1] == '/' && (p.size() == 2 || p[2] != '/'))
        out.drive = "/";
    out.parts = split_components(p, '/');
    return out;
}

std::vector<std::string> resolve_dots(const std::vector<std::string>& parts, bool rooted) {
    std::vector<std::string> out;
    for (const auto& part : parts) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!out.empty() && out.back() != "..")
                out.pop_back();
            else if (!rooted)
                out.push_back(part);
            continue;
        }
        out.push_back(part);
    }
    return out;
}

std::string current_folder_text() {
    std::error_code ec;
    return runtime::path_to_utf8(std::filesystem::current_path(ec));
}

// Invalid UTF-8 becomes U+FFFD before the drive is looked for, as lower-casing replaces it
// anyway: a stray byte before a colon must not pass for a drive letter once and not again.
std::string valid_text(const std::string& text) {
    return runtime::is_valid_utf8(text) ? text : runtime::utf8_sanitize(text);
}

std::string normalize_windows(const std::string& path_text, const std::string& cwd_text) {
    const std::string path = valid_text(path_text);
    const std::string cwd = valid_text(cwd_text);
    SplitPath p = split_windows(path);
    if (!p.rooted) {
        SplitPath base = split_windows(cwd);
        const bool same_drive = p.drive.empty()
            || runtime::unicode_lower(p.drive) == runtime::unicode_lower(base.drive);
        if (same_drive) {
            std::vector<std::string> parts = base.parts;
            parts.insert(parts.end(), p.parts.begin(), p.parts.end());
            p.drive = base.drive;
            p.rooted = base.rooted;
            p.parts = std::move(parts);
        } else {
            p.rooted = true; // the root of another drive
        }
    } else if (p.drive.empty()) {
        p.drive = split_windows(cwd).drive;
    }
    std::string out = p.drive;
    const auto parts = resolve_dots(p.parts, p.rooted);
    // Every absolute key has a separator after its drive or share: "\\srv\share" and
    // "\\srv\share\" are one folder and must give one key, as "E:\" does for a drive.
    if (p.rooted)
        out += '\\';
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '\\';
        out += parts[i];
    }
    if (out.empty())
        out = ".";
    return runtime::unicode_lower(out);
}

std::string normalize_posix(const std::string& path, const std::string& cwd) {
    std::string full = path;
    if (full.empty() || full[0] != '/')
        full = cwd.empty() || cwd.back() == '/' ? cwd + path : cwd + "/" + path;
    SplitPath p = split_posix(full);
    std::string out = p.drive.empty() ? (p.rooted ? "/" : "") : "//";
    const auto parts = resolve_dots(p.parts, p.rooted);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

} // namespace

PathStyle native_path_style() {
#ifdef _WIN32
    return PathStyle::windows;
#else
    return PathStyle::posix;
#endif
}

std::string normalize_workspace(
    const std::string& path, PathStyle style, const std::optional<std::string>& cwd) {
    const std::string base = cwd ? *cwd : current_folder_text();
    return style == PathStyle::windows ? normalize_windows(path, base)
                                       : normalize_posix(path, base);
}

bool is_workspace_subfolder(
    const std::string& path, const std::string& possible_parent, PathStyle style) {
    if (path == possible_parent)
        return false;
    const SplitPath child = style == PathStyle::windows ? split_windows(path) : split_posix(path);
    const SplitPath parent = style == PathStyle::windows ? split_windows(possible_parent)
                                                         : split_posix(possible_parent);
    if (child.drive != parent.drive || child.rooted != parent.rooted)
        return false;
    if (parent.parts.size() >= child.parts.size())
        return false;
    return std::equal(parent.parts.begin(), parent.parts.end(), child.parts.begin());
}

namespace {
// key_of(i, task) gives the workspace key of a task with a working folder.
template <typename Get, typename KeyOf>
TableSummary summarize(std::size_t count, Get get, KeyOf key_of, PathStyle style) {
    TableSummary s;
    std::vector<std::string> keys; // distinct keys in first-seen order
    std::unordered_map<std::string, const TaskRecord*> representative;
    std::int64_t assignments = 0;
    double percent_sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const TaskRecord& t = get(i);
        ++s.task_count;
        s.storage_bytes = runtime::saturating_add(s.storage_bytes, t.storage_bytes);
        s.total_tokens = runtime::saturating_add(s.total_tokens, t.total_tokens);
        s.input_tokens = runtime::saturating_add(s.input_tokens, t.input_tokens);
        s.cached_input_tokens = runtime::saturating_add(s.cached_input_tokens, t.cached_input_tokens);
        s.output_tokens = runtime::saturating_add(s.output_tokens, t.output_tokens);
        s.reasoning_tokens = runtime::saturating_add(s.reasoning_tokens, t.reasoning_tokens);
        s.context_tokens = runtime::saturating_add(s.context_tokens, t.context_tokens);
        percent_sum += t.context_percent;
        (t.archived ? s.archived_count : s.active_count) += 1;
        if (t.workspace.empty())
            continue;
        ++assignments;
        std::string key = key_of(i, t);
        auto [it, inserted] = representative.try_emplace(key, &t);
        if (inserted)
            keys.push_back(std::move(key));
        else if (!it->second->workspace_bytes && t.workspace_bytes)
            it->second = &t;
    }
    s.average_context_percent
        = s.task_count ? percent_sum / static_cast<double>(s.task_count) : 0.0;

    // Shorter keys first, then by code points; each key is decoded once, not per comparison.
    struct SortKey {
        std::size_t length;
        std::u32string code_points;
        const std::string* key;
    };
    std::vector<SortKey> by_length;
    by_length.reserve(keys.size());
    for (const auto& key : keys)
        by_length.push_back({ runtime::utf8_length(key), runtime::utf8_to_u32(key), &key });
    std::stable_sort(by_length.begin(), by_length.end(), [](const auto& a, const auto& b) {
        if (a.length != b.length)
            return a.length < b.length;
        return a.code_points < b.code_points;
    });
    std::vector<std::string> ordered;
    ordered.reserve(keys.size());
    for (const auto& entry : by_length)
        ordered.push_back(*entry.key);
    // A key is nested when a root found before it (roots are never longer) is a leading run of
    // its whole components on the same drive: look up each of its proper leading runs instead of
    // comparing it with every root, so large task lists stay fast.
    std::vector<const std::string*> roots;
    std::unordered_set<std::string> root_runs;
    for (const auto& key : ordered) {
        const SplitPath split = style == PathStyle::windows ? split_windows(key) : split_posix(key);
        std::string run = split.drive;
        run += split.rooted ? '\x01' : '\x02';
        bool nested = false;
        for (std::size_t i = 0; i < split.parts.size() && !nested; ++i) {
            nested = root_runs.count(run) > 0;
            run += '\0';
            run += split.parts[i];
        }
        if (!nested) {
            roots.push_back(&key);
            root_runs.insert(std::move(run));
        }
    }
    for (const std::string* root : roots) {
        const TaskRecord* rep = representative.at(*root);
        if (rep->workspace_bytes && rep->workspace_files) {
            s.workspace_bytes = runtime::saturating_add(s.workspace_bytes, *rep->workspace_bytes);
            s.workspace_files = runtime::saturating_add(s.workspace_files, *rep->workspace_files);
        }
    }
    s.workspace_count = static_cast<std::int64_t>(roots.size());
    s.workspace_duplicate_count = assignments - static_cast<std::int64_t>(keys.size());
    s.workspace_subfolder_count = static_cast<std::int64_t>(keys.size() - roots.size());
    return s;
}
} // namespace

TableSummary summarize_tasks(
    const std::vector<TaskRecord>& tasks, PathStyle style, const std::optional<std::string>& cwd) {
    const std::string base = cwd ? *cwd : current_folder_text();
    return summarize(
        tasks.size(), [&](std::size_t i) -> const TaskRecord& { return tasks[i]; },
        [&](std::size_t, const TaskRecord& t) {
            return normalize_workspace(t.workspace, style, base);
        },
        style);
}

TableSummary summarize_tasks(const std::vector<const TaskRecord*>& tasks, PathStyle style,
    const std::optional<std::string>& cwd) {
    const std::string base = cwd ? *cwd : current_folder_text();
    return summarize(
        tasks.size(), [&](std::size_t i) -> const TaskRecord& { return *tasks[i]; },
        [&](std::size_t, const TaskRecord& t) {
            return normalize_workspace(t.workspace, style, base);
        },
        style);
}

TableSummary summarize_tasks(const std::vector<const TaskRecord*>& tasks,
    const std::vector<const std::string*>& workspace_keys, PathStyle style) {
    return summarize(
        tasks.size(), [&](std::size_t i) -> const TaskRecord& { return *tasks[i]; },
        [&](std::size_t i, const TaskRecord&) { return *workspace_keys[i]; }, style);
}

std::string context_level(double percent) {
    if (percent < 50)
        return "niedrig";
    if (percent < 75)
        return "erhöht";
    if (percent < 90)
        return "hoch";
    return "sehr hoch";
}

std::string context_level_english(const std::string& german_level) {
    static const std::map<std::string, std::string> names { { "niedrig", "low" },
        { "erhöht", "elevated" }, { "hoch", "high" }, { "sehr hoch", "very high" } };
    auto it = names.find(german_level);
    return it == names.end() ? german_level : it->second;
}

std::string human_bytes(double value) {
    if (!(value > 0))
        value = 0;
    if (value < 1024)
        return runtime::format_fixed(std::trunc(value), 0) + " B";
    static const char* units[] = { "KB", "MB", "GB", "TB" };
    double size = value / 1024.0;
    std::size_t unit = 0;
    while (size >= 1024.0 && unit + 1 < std::size(units)) {
        size /= 1024.0;
        ++unit;
    }
    std::string text = runtime::format_fixed(size, 1);
    std::replace(text.begin(), text.end(), '.', ',');
    return text + " " + units[unit];
}

std::string human_number(std::int64_t value) {
    if (value < 0)
        value = 0;
    std::string digits = std::to_string(value);
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i && (n - i) % 3 == 0)
            out += '.';
        out += digits[i];
    }
    return out;
}

std::string human_number(double value) {
    if (!std::isfinite(value))
        return value > 0 ? human_number(INT64_MAX) : "0";
    const double whole = std::trunc(value);
    if (whole <= 0)
        return "0";
    if (whole >= 9.2e18)
        return human_number(INT64_MAX);
    return human_number(static_cast<std::int64_t>(whole));
}

nlohmann::ordered_json TaskRecord::to_dict() const {
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["task_id"] = task_id;
    d["title"] = title;
    d["activity_at"] = runtime::iso_local_seconds(activity_at);
    d["title_updated_at"] = title_updated_at
        ? nlohmann::ordered_json(runtime::iso_local_seconds(*title_updated_at))
        : nlohmann::ordered_json(nullptr);
    d["storage_bytes"] = storage_bytes;
    d["total_tokens"] = total_tokens;
    d["input_tokens"] = input_tokens;
    d["cached_input_tokens"] = cached_input_tokens;
    d["output_tokens"] = output_tokens;
    d["reasoning_tokens"] = reasoning_tokens;
    d["context_tokens"] = context_tokens;
    d["context_window"] = context_window;
    d["context_percent"] = context_percent;
    d["workspace"] = workspace;
    d["workspace_bytes"] = workspace_bytes ? nlohmann::ordered_json(*workspace_bytes)
                                           : nlohmann::ordered_json(nullptr);
    d["workspace_files"] = workspace_files ? nlohmann::ordered_json(*workspace_files)
                                           : nlohmann::ordered_json(nullptr);
    d["session_files"] = session_files;
    d["archived"] = archived;
    d["storage_human"] = human_bytes(storage_bytes);
    d["workspace_size_human"] = workspace_bytes ? human_bytes(*workspace_bytes) : std::string();
    d["total_tokens_human"] = human_number(total_tokens);
    d["context_tokens_human"] = human_number(context_tokens);
    return d;
}

} // namespace tarnwell::model
