#include "usage/usage_cache.hpp"

#include "runtime/files.hpp"

#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tarnwell::usage {

namespace {

using simdjson::dom::element;

[[noreturn]] void malformed(std::string_view what) {
    throw std::runtime_error("usage cache: " + std::string(what));
}

element need(const element& object, std::string_view key) {
    element value;
    if (object.type() != simdjson::dom::element_type::OBJECT || object[key].get(value))
        malformed(std::string("missing ") + std::string(key));
    return value;
}

std::int64_t whole(const element& value) {
    std::int64_t n = 0;
    if (value.get_int64().get(n) || n < 0)
        malformed("a count is no whole number");
    return n;
}

std::uint64_t unsigned_whole(const element& value) {
    std::uint64_t n = 0;
    if (value.get_uint64().get(n))
        malformed("a hash is no whole number");
    return n;
}

std::string text(const element& value) {
    std::string_view s;
    if (value.get_string().get(s))
        malformed("a text is missing");
    return std::string(s);
}

simdjson::dom::array array_of(const element& value, std::size_t size) {
    simdjson::dom::array a;
    if (value.get_array().get(a) || (size && a.size() != size))
        malformed("a list has the wrong form");
    return a;
}

Counters counters_at(const simdjson::dom::array& a, std::size_t from) {
    Counters c;
    c.input_tokens = whole(a.at(from).value());
    c.cached_input_tokens = whole(a.at(from + 1).value());
    c.output_tokens = whole(a.at(from + 2).value());
    c.reasoning_output_tokens = whole(a.at(from + 3).value());
    c.total_tokens = whole(a.at(from + 4).value());
    return c;
}

ByteCheck check_of(const element& value) {
    const auto a = array_of(value, 3);
    return { whole(a.at(0).value()), whole(a.at(1).value()), unsigned_whole(a.at(2).value()) };
}

nlohmann::ordered_json counters_json(const Counters& c) {
    return nlohmann::ordered_json::array({ c.input_tokens, c.cached_input_tokens, c.output_tokens,
        c.reasoning_output_tokens, c.total_tokens });
}

nlohmann::ordered_json check_json(const ByteCheck& c) {
    return nlohmann::ordered_json::array({ c.offset, c.length, c.hash });
}

} // namespace

fs::path usage_cache_path(const fs::path& summary_cache_file) {
    return summary_cache_file.parent_path() / "usage_cache.json";
}

UsageCache parse_usage_cache(std::string_view bytes) {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(bytes);
    element root;
    if (parser.parse(padded).get(root))
        malformed("no JSON");
    std::int64_t version = 0;
    if (need(root, "version").get_int64().get(version) || version != USAGE_CACHE_VERSION)
        malformed("another version");
    UsageCache cache;
    for (const element entry : array_of(need(root, "files"), 0)) {
        FileUsage u;
        u.path = text(need(entry, "path"));
        u.task_id = text(need(entry, "task_id"));
        bool archived = false;
        if (need(entry, "archived").get_bool().get(archived))
            malformed("archived is no truth value");
        u.archived = archived;
        u.size = whole(need(entry, "size"));
        std::int64_t mtime = 0;
        if (need(entry, "mtime_ns").get_int64().get(mtime))
            malformed("mtime_ns is no whole number");
        u.mtime_ns = mtime;
        u.offset = whole(need(entry, "offset"));
        u.head = check_of(need(entry, "head"));
        u.edge = check_of(need(entry, "edge"));
        const element last = need(entry, "last");
        if (!last.is_null()) {
            u.counted = true;
            u.last = counters_at(array_of(last, 5), 0);
        }
        u.model = text(need(entry, "model"));
        u.last_date = text(need(entry, "last_date"));
        u.restarts = whole(need(entry, "restarts"));
        for (const element day : array_of(need(entry, "days"), 0)) {
            const auto a = array_of(day, 7);
            u.days.push_back(
                DayUsage { text(a.at(0).value()), text(a.at(1).value()), counters_at(a, 2) });
        }
        if (u.offset > u.size || u.head.offset != 0 || u.edge.offset + u.edge.length != u.offset)
            malformed("offsets that do not fit together");
        cache.files.push_back(std::move(u));
    }
    return cache;
}

UsageCache load_usage_cache(const fs::path& file, bool* rejected) {
    if (rejected)
        *rejected = false;
    std::error_code ec;
    if (!fs::exists(file, ec) && !ec)
        return {};
    try {
        const auto bytes = runtime::read_file(file);
        if (!bytes)
            malformed("unreadable");
        return parse_usage_cache(*bytes);
    } catch (const std::exception&) {
        if (rejected)
            *rejected = true;
        return {};
    }
}

std::string usage_cache_text(const UsageCache& cache) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const auto& u : cache.files) {
        nlohmann::ordered_json days = nlohmann::ordered_json::array();
        for (const auto& d : u.days) {
            nlohmann::ordered_json row = counters_json(d.tokens);
            row.insert(row.begin(), d.model);
            row.insert(row.begin(), d.date);
            days.push_back(std::move(row));
        }
        files.push_back(nlohmann::ordered_json {
            { "path", u.path },
            { "task_id", u.task_id },
            { "archived", u.archived },
            { "size", u.size },
            { "mtime_ns", u.mtime_ns },
            { "offset", u.offset },
            { "head", check_json(u.head) },
            { "edge", check_json(u.edge) },
            { "last", u.counted ? counters_json(u.last) : nlohmann::ordered_json(nullptr) },
            { "model", u.model },
            { "last_date", u.last_date },
            { "restarts", u.restarts },
            { "days", std::move(days) },
        });
    }
    nlohmann::ordered_json root { { "version", USAGE_CACHE_VERSION },
        { "files", std::move(files) } };
    return runtime::dump_compact(root) + "\n";
}

void save_usage_cache(const fs::path& file, const UsageCache& cache) {
    fs::create_directories(file.parent_path());
    runtime::write_file_atomic(file, usage_cache_text(cache));
}

} // namespace tarnwell::usage
