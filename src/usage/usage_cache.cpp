#include "usage/usage_cache.hpp"

#include "runtime/file_contents.hpp"

#include <algorithm>
#include <charconv>
#include "runtime/json_text.hpp"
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

std::int64_t signed_whole(const element& value) {
    std::int64_t n = 0;
    if (value.get_int64().get(n))
        malformed("a time is no whole number");
    return n;
}

std::string text(const element& value, std::size_t max = 4096) {
    std::string_view s;
    if (value.get_string().get(s) || s.size() > max)
        malformed("a text is missing or too long");
    return std::string(s);
}

// A local day as the reader writes it: YYYY-MM-DD, or empty before the first readable time.
std::string date_text(const element& value) {
    std::string d = text(value, 10);
    if (!d.empty()
        && (d.size() != 10 || d[4] != '-' || d[7] != '-'
            || !std::all_of(d.begin(), d.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); })))
        malformed("a date has the wrong form");
    return d;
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
    ByteCheck c { whole(a.at(0).value()), whole(a.at(1).value()), unsigned_whole(a.at(2).value()) };
    // The reader reads a check's bytes into memory: never more than it ever takes.
    if (c.length > CHECK_BYTES)
        malformed("a check longer than its bytes");
    return c;
}

// Window readings, thousands per file, are kept as one text of numbers: one reading after the
// other, each "at,minutes,used,resets,family;" where at and resets are the differences to the
// reading before (the first to 0). Read back one JSON value at a time, they cost more than all
// the rest of the cache together.
constexpr std::size_t MAX_PACKED_READINGS = std::size_t { 1 } << 30;

template <typename Number>
Number packed_number(std::string_view& rest, char end) {
    Number n {};
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (ec != std::errc {} || ptr == rest.data() + rest.size() || *ptr != end)
        malformed("a packed reading has the wrong form");
    rest.remove_prefix(static_cast<std::size_t>(ptr - rest.data()) + 1);
    return n;
}

// Differences wrap as the writer's did, so every value reads back as it was.
std::int64_t plus(std::int64_t before, std::int64_t delta) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(before) + static_cast<std::uint64_t>(delta));
}

std::vector<WindowReading> packed_readings(std::string_view rest, std::size_t families) {
    std::vector<WindowReading> out;
    out.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ';')));
    std::int64_t at = 0, resets = 0;
    while (!rest.empty()) {
        WindowReading r;
        r.at_us = at = plus(at, packed_number<std::int64_t>(rest, ','));
        r.window_minutes = packed_number<std::int64_t>(rest, ',');
        r.used_percent = packed_number<double>(rest, ',');
        r.resets_at = resets = plus(resets, packed_number<std::int64_t>(rest, ','));
        r.family = packed_number<std::uint32_t>(rest, ';');
        if (!(r.used_percent >= 0 && r.used_percent <= 1000))
            malformed("a used percentage out of range");
        if (r.window_minutes < 1 || r.window_minutes > 31 * 24 * 60)
            malformed("a window of no sensible length");
        if (r.resets_at < 0 || r.family >= families)
            malformed("a packed reading out of range");
        out.push_back(r);
    }
    return out;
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
        u.task_id = text(need(entry, "task_id"), 64);
        bool archived = false;
        if (need(entry, "archived").get_bool().get(archived))
            malformed("archived is no truth value");
        u.archived = archived;
        u.size = whole(need(entry, "size"));
        u.mtime_ns = signed_whole(need(entry, "mtime_ns"));
        u.offset = whole(need(entry, "offset"));
        u.head = check_of(need(entry, "head"));
        u.edge = check_of(need(entry, "edge"));
        u.cwd = text(need(entry, "cwd"));
        const element first = need(entry, "first");
        const element last = need(entry, "last");
        if (first.is_null() != last.is_null())
            malformed("first and last counters do not fit together");
        if (!last.is_null()) {
            u.counted = true;
            const auto f = array_of(first, 8);
            u.first = counters_at(f, 0);
            u.first_at_us = signed_whole(f.at(5).value());
            u.first_date = date_text(f.at(6).value());
            u.first_model = text(f.at(7).value(), 256);
            const auto l = array_of(last, 6);
            u.last = counters_at(l, 0);
            u.last_at_us = signed_whole(l.at(5).value());
        }
        u.model = text(need(entry, "model"), 256);
        u.last_date = date_text(need(entry, "last_date"));
        u.restarts = whole(need(entry, "restarts"));
        u.skipped_lines = whole(need(entry, "skipped_lines"));
        for (const element day : array_of(need(entry, "days"), 0)) {
            const auto a = array_of(day, 7);
            u.days.push_back(DayUsage { date_text(a.at(0).value()), text(a.at(1).value(), 256),
                counters_at(a, 2) });
        }
        const element limits = need(entry, "limits");
        for (const element id : array_of(need(limits, "ids"), 0))
            u.limits.limit_ids.push_back(text(id, 256));
        u.limits.readings = packed_readings(text(need(limits, "readings"), MAX_PACKED_READINGS),
            u.limits.limit_ids.size());
        for (const element family : array_of(need(limits, "families"), 0)) {
            const auto a = array_of(family, 5);
            u.limits.families.push_back(FamilyReading { signed_whole(a.at(0).value()),
                text(a.at(1).value(), 256), text(a.at(2).value(), 256), text(a.at(3).value(), 256),
                text(a.at(4).value(), 256) });
        }
        u.limits.ignored = whole(need(limits, "ignored"));
        // Added later beside the other keys, so a cache without them still reads (and an older
        // reader passes over them): the latest line of each window, the credits of each family.
        element extra;
        if (!limits["seen"].get(extra)) {
            for (const element seen : array_of(extra, 0)) {
                const auto a = array_of(seen, 3);
                const std::int64_t minutes = whole(a.at(1).value());
                const std::int64_t family = whole(a.at(2).value());
                if (minutes < 1 || minutes > 31 * 24 * 60
                    || family >= static_cast<std::int64_t>(u.limits.limit_ids.size()))
                    malformed("a window seen out of range");
                u.limits.seen.push_back(WindowSeen { signed_whole(a.at(0).value()), minutes,
                    static_cast<std::uint32_t>(family) });
            }
        }
        if (!limits["credits"].get(extra)) {
            for (const element credit : array_of(extra, 0)) {
                const auto a = array_of(credit, 5);
                CreditsReading c;
                c.at_us = signed_whole(a.at(0).value());
                const std::int64_t family = whole(a.at(1).value());
                if (family >= static_cast<std::int64_t>(u.limits.limit_ids.size()))
                    malformed("credits of no family");
                c.family = static_cast<std::uint32_t>(family);
                if (a.at(2).value().get_bool().get(c.credits.has_credits)
                    || a.at(3).value().get_bool().get(c.credits.unlimited))
                    malformed("credits without truth values");
                c.credits.balance = text(a.at(4).value(), 64);
                u.limits.credits.push_back(std::move(c));
            }
        }
        // Everything the reader relies on must fit the file it describes: a check within the
        // bytes read, one step or restart per line at most.
        if (u.offset > u.size || u.head.offset != 0 || u.head.length > u.offset
            || u.edge.offset + u.edge.length != u.offset || u.restarts > u.offset
            || u.skipped_lines > u.offset / MAX_LINE_BYTES
            || static_cast<std::int64_t>(u.days.size()) > u.offset
            || static_cast<std::int64_t>(u.limits.readings.size() + u.limits.families.size()
                   + u.limits.limit_ids.size() + u.limits.seen.size() + u.limits.credits.size())
                > u.offset
            || u.limits.ignored > u.offset)
            malformed("offsets that do not fit together");
        for (std::size_t i = 1; i < u.days.size(); ++i)
            if (std::tie(u.days[i - 1].date, u.days[i - 1].model)
                >= std::tie(u.days[i].date, u.days[i].model))
                malformed("days out of order");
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

namespace {

// The cache is written by hand: it is rewritten after every change, and building a JSON tree of
// thousands of files first cost more than the reading it saves.
class Writer {
public:
    explicit Writer(std::string& out)
        : out_(out) { }
    Writer& raw(std::string_view text) {
        out_ += text;
        return *this;
    }
    Writer& num(std::int64_t v) {
        char b[24];
        const auto r = std::to_chars(b, b + sizeof b, v);
        out_.append(b, r.ptr);
        return *this;
    }
    Writer& unum(std::uint64_t v) {
        char b[24];
        const auto r = std::to_chars(b, b + sizeof b, v);
        out_.append(b, r.ptr);
        return *this;
    }
    Writer& real(double v) {
        char b[32];
        const auto r = std::to_chars(b, b + sizeof b, v);
        out_.append(b, r.ptr);
        // Always a number with a point or exponent, so it reads back as a double.
        if (std::string_view(b, static_cast<std::size_t>(r.ptr - b)).find_first_of(".e") == std::string_view::npos)
            out_ += ".0";
        return *this;
    }
    Writer& str(std::string_view text) {
        runtime::append_json_string(out_, text);
        return *this;
    }
    Writer& counters(const Counters& c) {
        return num(c.input_tokens).raw(",").num(c.cached_input_tokens).raw(",").num(c.output_tokens)
            .raw(",").num(c.reasoning_output_tokens).raw(",").num(c.total_tokens);
    }
    Writer& check(const ByteCheck& c) {
        return raw("[").num(c.offset).raw(",").num(c.length).raw(",").unum(c.hash).raw("]");
    }

private:
    std::string& out_;
};

} // namespace

std::string usage_cache_text(const UsageCache& cache) {
    std::string out;
    out.reserve(256 + cache.files.size() * 512);
    Writer w(out);
    w.raw("{\"version\":").num(USAGE_CACHE_VERSION).raw(",\"files\":[");
    bool first_file = true;
    for (const auto& u : cache.files) {
        if (!first_file)
            w.raw(",");
        first_file = false;
        w.raw("{\"path\":").str(u.path).raw(",\"task_id\":").str(u.task_id);
        w.raw(",\"archived\":").raw(u.archived ? "true" : "false");
        w.raw(",\"size\":").num(u.size).raw(",\"mtime_ns\":").num(u.mtime_ns);
        w.raw(",\"offset\":").num(u.offset).raw(",\"head\":").check(u.head);
        w.raw(",\"edge\":").check(u.edge).raw(",\"cwd\":").str(u.cwd);
        if (u.counted) {
            w.raw(",\"first\":[").counters(u.first).raw(",").num(u.first_at_us).raw(",");
            w.str(u.first_date).raw(",").str(u.first_model).raw("]");
            w.raw(",\"last\":[").counters(u.last).raw(",").num(u.last_at_us).raw("]");
        } else {
            w.raw(",\"first\":null,\"last\":null");
        }
        w.raw(",\"model\":").str(u.model).raw(",\"last_date\":").str(u.last_date);
        w.raw(",\"restarts\":").num(u.restarts).raw(",\"skipped_lines\":").num(u.skipped_lines);
        w.raw(",\"days\":[");
        for (std::size_t i = 0; i < u.days.size(); ++i) {
            const auto& d = u.days[i];
            w.raw(i ? ",[" : "[").str(d.date).raw(",").str(d.model).raw(",").counters(d.tokens).raw("]");
        }
        w.raw("],\"limits\":{\"ids\":[");
        for (std::size_t i = 0; i < u.limits.limit_ids.size(); ++i)
            w.raw(i ? "," : "").str(u.limits.limit_ids[i]);
        w.raw("],\"readings\":\"");
        std::int64_t at = 0, resets = 0;
        for (const auto& r : u.limits.readings) {
            // Wrapping differences read back to the same values.
            w.num(static_cast<std::int64_t>(static_cast<std::uint64_t>(r.at_us) - static_cast<std::uint64_t>(at)));
            w.raw(",").num(r.window_minutes).raw(",").real(r.used_percent).raw(",");
            w.num(static_cast<std::int64_t>(static_cast<std::uint64_t>(r.resets_at) - static_cast<std::uint64_t>(resets)));
            w.raw(",").num(r.family).raw(";");
            at = r.at_us;
            resets = r.resets_at;
        }
        w.raw("\",\"families\":[");
        for (std::size_t i = 0; i < u.limits.families.size(); ++i) {
            const auto& f = u.limits.families[i];
            w.raw(i ? ",[" : "[").num(f.at_us).raw(",").str(f.limit_id).raw(",").str(f.limit_name);
            w.raw(",").str(f.plan_type).raw(",").str(f.reached_type).raw("]");
        }
        w.raw("],\"seen\":[");
        for (std::size_t i = 0; i < u.limits.seen.size(); ++i) {
            const auto& s = u.limits.seen[i];
            w.raw(i ? ",[" : "[").num(s.at_us).raw(",").num(s.window_minutes).raw(",").num(s.family).raw("]");
        }
        w.raw("],\"credits\":[");
        for (std::size_t i = 0; i < u.limits.credits.size(); ++i) {
            const auto& c = u.limits.credits[i];
            w.raw(i ? ",[" : "[").num(c.at_us).raw(",").num(c.family).raw(",");
            w.raw(c.credits.has_credits ? "true" : "false").raw(",");
            w.raw(c.credits.unlimited ? "true" : "false").raw(",").str(c.credits.balance).raw("]");
        }
        w.raw("],\"ignored\":").num(u.limits.ignored).raw("}}");
    }
    w.raw("]}\n");
    return out;
}

void save_usage_cache(const fs::path& file, const UsageCache& cache) {
    fs::create_directories(file.parent_path());
    runtime::write_file_atomic(file, usage_cache_text(cache));
}

} // namespace tarnwell::usage
