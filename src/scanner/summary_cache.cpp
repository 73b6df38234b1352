#include "scanner/summary_cache.hpp"

#include "platform/file_io.hpp"
#include "runtime/file_contents.hpp"
#include "runtime/numbers.hpp"
#include "runtime/text.hpp"
#include "scanner/json_util.hpp"

#include <charconv>
#include <cmath>

namespace fs = std::filesystem;

namespace tarnwell::scanner {

namespace {

// A JSON number with an exact whole value (1 and 1.0 alike); nothing for other types.
std::optional<std::int64_t> exact_number(const std::optional<simdjson::dom::element>& value) {
    using simdjson::dom::element_type;
    if (!value)
        return std::nullopt;
    switch (value->type()) {
    case element_type::INT64:
        return value->get_int64().value_unsafe();
    case element_type::UINT64: {
        const std::uint64_t u = value->get_uint64().value_unsafe();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    case element_type::DOUBLE: {
        const double d = value->get_double().value_unsafe();
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547758e18
            || d >= 9.2233720368547758e18)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    default:
        return std::nullopt;
    }
}

std::string text_or_empty(const std::optional<simdjson::dom::element>& value) {
    if (!value)
        return {};
    const auto t = json::text(*value);
    return t ? std::string(*t) : std::string();
}

CachedFile cached_file_of(const simdjson::dom::element& e) {
    CachedFile c;
    FileSummary& s = c.summary;
    if (const auto latest = json::field(e, "latest_event"))
        if (const auto t = json::text(*latest))
            s.latest_event = std::string(*t);
    s.total_tokens = json::count_or_zero(json::field(e, "total_tokens"));
    s.input_tokens = json::count_or_zero(json::field(e, "input_tokens"));
    s.cached_input_tokens = json::count_or_zero(json::field(e, "cached_input_tokens"));
    s.output_tokens = json::count_or_zero(json::field(e, "output_tokens"));
    s.reasoning_tokens = json::count_or_zero(json::field(e, "reasoning_tokens"));
    s.context_tokens = json::count_or_zero(json::field(e, "context_tokens"));
    s.context_window = json::count_or_zero(json::field(e, "context_window"));
    s.workspace = text_or_empty(json::field(e, "workspace"));
    s.task_id = text_or_empty(json::field(e, "task_id"));
    const auto size = json::field(e, "size");
    const auto mtime_ns = json::field(e, "mtime_ns");
    s.size = json::count_or_zero(size);
    s.mtime_ns = json::count_or_zero(mtime_ns);
    s.mtime = text_or_empty(json::field(e, "mtime"));
    const auto archived = json::field(e, "archived");
    s.archived = archived && json::truthy(*archived);
    const auto exact_size = exact_number(size);
    const auto exact_mtime = exact_number(mtime_ns);
    c.matchable = exact_size && exact_mtime;
    if (c.matchable) {
        s.size = *exact_size;
        s.mtime_ns = *exact_mtime;
    }
    return c;
}

CachedWorkspace cached_workspace_of(const simdjson::dom::element& e) {
    CachedWorkspace w;
    w.json = simdjson::minify(e);
    if (!json::is_object(e))
        return w;
    const auto measured = json::field(e, "measured_at");
    double measured_at = 0;
    if (!measured)
        return w;
    switch (measured->type()) {
    case simdjson::dom::element_type::INT64:
        measured_at = static_cast<double>(measured->get_int64().value_unsafe());
        break;
    case simdjson::dom::element_type::UINT64:
        measured_at = static_cast<double>(measured->get_uint64().value_unsafe());
        break;
    case simdjson::dom::element_type::DOUBLE:
        measured_at = measured->get_double().value_unsafe();
        break;
    default:
        return w;
    }
    std::optional<std::int64_t> values[2];
    const char* names[2] = { "bytes", "files" };
    for (int i = 0; i < 2; ++i) {
        const auto v = json::field(e, names[i]);
        if (!v || v->type() == simdjson::dom::element_type::NULL_VALUE)
            continue;
        values[i] = json::whole_number(*v);
        if (!values[i])
            return w;
    }
    w.well_formed = std::isfinite(measured_at);
    w.measured_at = measured_at;
    w.bytes = values[0];
    w.files = values[1];
    return w;
}

// A key and a whole number, written without a temporary text.
void append_field(std::string& out, std::string_view key, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(key);
    out.append(digits, end);
}

void append_optional_number(std::string& out, const std::optional<std::int64_t>& value) {
    out += value ? std::to_string(*value) : "null";
}

} // namespace

void append_summary_json(std::string& out, const FileSummary& s) {
    out += "{\"latest_event\":";
    if (s.latest_event)
        append_json_string(out, *s.latest_event);
    else
        out += "null";
    append_field(out, ",\"total_tokens\":", s.total_tokens);
    append_field(out, ",\"input_tokens\":", s.input_tokens);
    append_field(out, ",\"cached_input_tokens\":", s.cached_input_tokens);
    append_field(out, ",\"output_tokens\":", s.output_tokens);
    append_field(out, ",\"reasoning_tokens\":", s.reasoning_tokens);
    append_field(out, ",\"context_tokens\":", s.context_tokens);
    append_field(out, ",\"context_window\":", s.context_window);
    out += ",\"workspace\":";
    append_json_string(out, s.workspace);
    out += ",\"task_id\":";
    append_json_string(out, s.task_id);
    append_field(out, ",\"size\":", s.size);
    append_field(out, ",\"mtime_ns\":", s.mtime_ns);
    out += ",\"mtime\":";
    append_json_string(out, s.mtime);
    out += s.archived ? ",\"archived\":true}" : ",\"archived\":false}";
}

CachedWorkspace make_cached_workspace(
    std::optional<std::int64_t> bytes, std::optional<std::int64_t> files, double measured_at) {
    CachedWorkspace w;
    w.well_formed = true;
    w.bytes = bytes;
    w.files = files;
    w.measured_at = measured_at;
    w.json = "{\"bytes\":";
    append_optional_number(w.json, bytes);
    w.json += ",\"files\":";
    append_optional_number(w.json, files);
    w.json += ",\"measured_at\":" + runtime::python_float_repr(measured_at) + "}";
    return w;
}

std::string cache_json_files_part(const SummaryCache& cache) {
    std::string out;
    // Room for the whole text at once: growing a megabyte string copies it and maps new pages.
    // The workspaces part is not looked at (a scan measures them while this runs); 64 KiB are
    // left for it.
    std::size_t size = 64 * 1024;
    for (const auto& [path, entry] : cache.files)
        size += path.size() + entry.summary.workspace.size() + 400;
    out.reserve(size);
    out += "{\"version\":" + std::to_string(cache.version) + ",\"files\":{";
    bool first = true;
    for (const auto& [path, entry] : cache.files) {
        if (!entry.is_object)
            continue;
        if (!first)
            out += ',';
        first = false;
        append_json_string(out, path);
        out += ':';
        append_summary_json(out, entry.summary);
    }
    out += '}';
    return out;
}

void append_cache_json_workspaces_part(std::string& out, const SummaryCache& cache) {
    out += ",\"workspaces\":{";
    bool first = true;
    for (const auto& [key, entry] : cache.workspaces) {
        if (!first)
            out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        out += entry.json;
    }
    out += "}}";
}

std::string cache_json(const SummaryCache& cache) {
    std::string out = cache_json_files_part(cache);
    append_cache_json_workspaces_part(out, cache);
    return out;
}

SummaryCache load_cache(const fs::path& path) {
    const auto bytes = runtime::read_file(path);
    if (!bytes)
        return {};
    return parse_cache(*bytes);
}

SummaryCache parse_cache(std::string_view bytes) {
    SummaryCache cache;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    const simdjson::padded_string padded(bytes);
    if (parser.parse(padded).get(root) != simdjson::SUCCESS || !json::is_object(root))
        return cache;
    const auto version = exact_number(json::field(root, "version"));
    if (!version || *version != CACHE_VERSION)
        return cache;
    const auto files = json::field(root, "files");
    simdjson::dom::object files_object;
    if (!files || files->get_object().get(files_object) != simdjson::SUCCESS)
        return cache;
    cache.files.reserve(files_object.size());
    for (const auto member : files_object) {
        const std::string key(member.key);
        if (!json::is_object(member.value)) {
            // A later duplicate that is no object hides an earlier entry.
            if (cache.files.contains(key))
                cache.files.assign(key, CachedFile { {}, false, false });
            continue;
        }
        cache.files.assign(key, cached_file_of(member.value));
    }
    const auto workspaces = json::field(root, "workspaces");
    simdjson::dom::object workspaces_object;
    if (workspaces && workspaces->get_object().get(workspaces_object) == simdjson::SUCCESS) {
        for (const auto member : workspaces_object)
            cache.workspaces.assign(std::string(member.key), cached_workspace_of(member.value));
    }
    return cache;
}

void save_cache(const fs::path& path, const SummaryCache& cache) {
    save_cache_text(path, cache_json(cache));
}

void save_cache_text(const fs::path& path, std::string_view text) {
    const fs::path folder = path.parent_path();
    if (!folder.empty())
        fs::create_directories(folder);
    runtime::write_file_atomic(path, text);
    // A scan killed while saving leaves its temporary file behind; later saves clear them.
    platform::remove_stale_temporaries(path, STALE_TEMPORARY_AGE);
}

} // namespace tarnwell::scanner
