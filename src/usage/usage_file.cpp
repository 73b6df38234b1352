#include "usage/usage_file.hpp"

#include "runtime/time.hpp"
#include "scanner/datetime.hpp"
#include "scanner/json_util.hpp"
#include "scanner/session_line.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <simdjson.h>

namespace tarnwell::usage {

namespace json = scanner::json;

std::uint64_t hash_bytes(const char* data, std::size_t size, std::uint64_t seed) {
    // FNV-1a: enough to notice a file that was rewritten, not meant against forgery.
    std::uint64_t h = 14695981039346656037ULL ^ seed;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

namespace {

constexpr std::size_t chunk_bytes = 4 * 1024 * 1024;
// The most one reading holds: a longest line and a chunk.
constexpr std::size_t most_buffer_bytes
    = static_cast<std::size_t>(MAX_LINE_BYTES) + chunk_bytes + simdjson::SIMDJSON_PADDING;

// Events nearly always come in time order, so a step usually lands in the last bucket; others
// are appended and sorted once after the reading (a crafted order stays n log n).
void add_to_day(FileUsage& u, const std::string& date, const Counters& tokens, bool& unsorted) {
    if (tokens.empty())
        return;
    if (!u.days.empty() && u.days.back().date == date && u.days.back().model == u.model) {
        u.days.back().tokens += tokens;
        return;
    }
    if (!u.days.empty()
        && std::tie(u.days.back().date, u.days.back().model) >= std::tie(date, u.model))
        unsorted = true;
    u.days.push_back(DayUsage { date, u.model, tokens });
}

void sort_days(std::vector<DayUsage>& days) {
    std::stable_sort(days.begin(), days.end(), [](const DayUsage& a, const DayUsage& b) {
        return std::tie(a.date, a.model) < std::tie(b.date, b.model);
    });
    std::size_t out = 0;
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (out && days[out - 1].date == days[i].date && days[out - 1].model == days[i].model) {
            days[out - 1].tokens += days[i].tokens;
            continue;
        }
        if (out != i)
            days[out] = std::move(days[i]);
        ++out;
    }
    days.resize(out);
}

} // namespace

struct UsageReader::Impl {
    simdjson::dom::parser parser;
    scanner::PaddedBuffer buffer;
    // The local day of the last quarter hour converted: every zone's offset is a whole number of
    // quarter hours, so one conversion serves all events of that quarter.
    std::int64_t memo_quarter = std::numeric_limits<std::int64_t>::min();
    std::string memo_date;
    bool unsorted = false; // steps were appended out of order during this reading

    const std::string& date_of(std::string_view timestamp, FileUsage& u, std::int64_t& at_us) {
        const auto t = scanner::parse_datetime(timestamp);
        if (!t)
            return u.last_date;
        at_us = t->utc.time_since_epoch().count();
        const std::int64_t quarter = runtime::epoch_seconds_floor(t->utc) / 900
            - (runtime::epoch_seconds_floor(t->utc) % 900 < 0 ? 1 : 0);
        if (quarter != memo_quarter) {
            memo_quarter = quarter;
            memo_date = runtime::local_date_iso(*t);
        }
        u.last_date = memo_date;
        return u.last_date;
    }

    void take_tokens(const simdjson::dom::element& doc, FileUsage& u) {
        const auto payload = json::field(doc, "payload");
        // A count without figures can still carry a new rate-limit snapshot (a 429, say).
        if (const auto limits = payload ? json::field(*payload, "rate_limits") : std::nullopt) {
            std::int64_t at_us = 0;
            if (const auto ts = json::text_field(doc, "timestamp"))
                if (const auto t = scanner::parse_datetime(*ts))
                    at_us = t->utc.time_since_epoch().count();
            take_rate_limits(*limits, at_us, u.limits);
        }
        const auto info = payload ? json::field(*payload, "info") : std::nullopt;
        const auto stated = info ? scanner::total_token_usage(*info) : std::nullopt;
        // A count without figures (info null, as before the first answer) says nothing.
        if (!stated)
            return;
        // As the file states them, never below zero.
        const Counters now = stated->at_least_zero();
        const auto ts = json::text_field(doc, "timestamp");
        std::int64_t at_us = 0;
        const std::string& date = ts ? date_of(*ts, u, at_us) : u.last_date;
        Counters step;
        if (!u.counted) {
            step = now;
            u.first = now;
            u.first_at_us = at_us;
            u.first_date = date;
            u.first_model = u.model;
        } else if (now.any_below(u.last)) {
            // The count began anew: what it shows now was used since then.
            step = now;
            ++u.restarts;
        } else {
            step = now.above(u.last);
        }
        u.last = now;
        if (at_us)
            u.last_at_us = at_us;
        u.counted = true;
        add_to_day(u, date, step, unsorted);
    }

    void take_meta(const simdjson::dom::element& doc, FileUsage& u) {
        const auto payload = json::field(doc, "payload");
        if (!payload)
            return;
        if (const auto cwd = json::text_field(*payload, "cwd"); cwd && !cwd->empty())
            u.cwd = std::string(*cwd);
    }

    void take_model(const simdjson::dom::element& doc, FileUsage& u) {
        const auto payload = json::field(doc, "payload");
        if (!payload)
            return;
        if (const auto model = json::text_field(*payload, "model"); model && !model->empty())
            u.model = std::string(*model);
    }

    void parse_and_take(const char* start, std::size_t length, FileUsage& u) {
        simdjson::dom::element doc;
        // The scanner's reading rule: a number beyond 64 bits saturates instead of failing the
        // line.
        if (json::parse_line(parser, start, length, doc) != simdjson::SUCCESS
            || !json::is_object(doc))
            return;
        const auto type = json::text_field(doc, "type");
        if (!type)
            return;
        if (*type == "event_msg") {
            if (scanner::is_token_count(doc))
                take_tokens(doc, u);
        } else if (*type == "turn_context" || *type == "token_usage_record") {
            take_model(doc, u);
        } else if (*type == "session_meta" && u.cwd.empty()) {
            take_meta(doc, u);
        }
    }

    // For lines of another shape: whether the whole line names a kind that is read.
    static bool may_matter(std::string_view text, const FileUsage& u) {
        return text.find("token_count") != std::string_view::npos
            || text.find("turn_context") != std::string_view::npos
            || text.find("token_usage_record") != std::string_view::npos
            || (u.cwd.empty() && text.find("session_meta") != std::string_view::npos);
    }

    // One whole line. The kind of a line is read from the fixed start Codex writes, and only
    // lines that matter are parsed; a line of another shape is told by its words.
    void line(const char* start, std::size_t length, FileUsage& u) {
        const std::string_view text(start, length);
        scanner::LinePrefix prefix;
        if (!scanner::read_line_prefix(text, prefix)) {
            if (may_matter(text, u))
                parse_and_take(start, length, u);
            return;
        }
        const std::string_view type = prefix.type;
        if (type == "event_msg") {
            // A payload that does not begin with its type is told by its words too.
            if (prefix.payload_type ? *prefix.payload_type == "token_count"
                                    : text.find("token_count") != std::string_view::npos)
                parse_and_take(start, length, u);
        } else if (type == "turn_context" || type == "token_usage_record"
            || (u.cwd.empty() && type == "session_meta")) {
            parse_and_take(start, length, u);
        }
    }

    bool check(platform::InputFile& in, const ByteCheck& c) {
        if (c.length == 0)
            return true;
        char* data = buffer.reserve(static_cast<std::size_t>(c.length));
        std::error_code ec;
        if (!in.seek(c.offset, ec))
            return false;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(c.length)) {
            const std::size_t n = in.read(data + got, static_cast<std::size_t>(c.length) - got, ec);
            if (n == 0)
                break;
            got += n;
        }
        return got == static_cast<std::size_t>(c.length) && hash_bytes(data, got) == c.hash;
    }

    bool take_check(platform::InputFile& in, ByteCheck& c, std::int64_t offset, std::int64_t length,
        std::error_code& ec) {
        c = ByteCheck { offset, length, 0 };
        char* data = buffer.reserve(static_cast<std::size_t>(length));
        if (!in.seek(offset, ec))
            return false;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(length)) {
            const std::size_t n = in.read(data + got, static_cast<std::size_t>(length) - got, ec);
            if (ec)
                return false;
            if (n == 0)
                break;
            got += n;
        }
        c.length = static_cast<std::int64_t>(got);
        c.hash = hash_bytes(data, got);
        return true;
    }

    std::int64_t read_on(platform::InputFile& in, FileUsage& u, std::error_code& ec) {
        unsorted = false;
        const std::int64_t n = read_lines(in, u, ec);
        if (unsorted)
            sort_days(u.days);
        return n;
    }

    std::int64_t read_lines(platform::InputFile& in, FileUsage& u, std::error_code& ec) {
        const std::int64_t size = in.size();
        if (size <= u.offset)
            return 0;
        if (!in.seek(u.offset, ec))
            return 0;
        std::int64_t buffer_at = u.offset; // the file position of the buffer's first byte
        std::size_t carry = 0;
        bool skipping = false; // inside a line too long to hold, until its line feed
        std::int64_t read_total = 0;
        std::int64_t left = size - u.offset;
        while (left > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, chunk_bytes));
            char* data = buffer.grow(carry, carry + want, most_buffer_bytes);
            std::size_t got = 0;
            while (got < want) {
                const std::size_t n = in.read(data + carry + got, want - got, ec);
                if (ec)
                    return read_total;
                if (n == 0)
                    break;
                got += n;
            }
            read_total += static_cast<std::int64_t>(got);
            left -= static_cast<std::int64_t>(want);
            const std::size_t have = carry + got;
            std::size_t start = 0;
            if (skipping) {
                const auto* lf = static_cast<const char*>(std::memchr(data, '\n', have));
                if (!lf) {
                    // Still inside it: the offset stays at its start, the bytes are dropped.
                    buffer_at += static_cast<std::int64_t>(have);
                    carry = 0;
                    if (got < want)
                        break;
                    continue;
                }
                start = static_cast<std::size_t>(lf - data) + 1;
                skipping = false;
                ++u.skipped_lines;
            }
            while (start < have) {
                const auto* lf
                    = static_cast<const char*>(std::memchr(data + start, '\n', have - start));
                if (!lf)
                    break;
                const auto end = static_cast<std::size_t>(lf - data);
                if (end > start)
                    line(data + start, end - start, u);
                start = end + 1;
            }
            u.offset = buffer_at + static_cast<std::int64_t>(start);
            carry = have - start;
            if (carry > static_cast<std::size_t>(MAX_LINE_BYTES)) {
                skipping = true;
                buffer_at += static_cast<std::int64_t>(have);
                carry = 0;
            } else {
                buffer_at += static_cast<std::int64_t>(start);
                if (carry && start)
                    std::memmove(data, data + start, carry);
            }
            if (got < want)
                break; // the file ended early
        }
        return read_total;
    }
};

UsageReader::UsageReader()
    : impl_(std::make_unique<Impl>()) { }
UsageReader::~UsageReader() = default;

void UsageReader::reset(FileUsage& u) {
    u.offset = 0;
    u.head = {};
    u.edge = {};
    u.cwd.clear();
    u.counted = false;
    u.first = {};
    u.first_at_us = 0;
    u.first_date.clear();
    u.first_model.clear();
    u.last = {};
    u.last_at_us = 0;
    u.skipped_lines = 0;
    u.limits = {};
    u.model.clear();
    u.last_date.clear();
    u.restarts = 0;
    u.days.clear();
}

bool UsageReader::still_matches(platform::InputFile& in, const FileUsage& u) {
    if (in.size() < u.offset)
        return false;
    return impl_->check(in, u.head) && impl_->check(in, u.edge);
}

std::int64_t UsageReader::read_on(platform::InputFile& in, FileUsage& u, std::error_code& ec) {
    const std::int64_t before = u.offset;
    const std::int64_t n = impl_->read_on(in, u, ec);
    if (u.offset != before) {
        if (u.head.length < CHECK_BYTES && u.head.length < u.offset)
            impl_->take_check(in, u.head, 0, std::min(u.offset, CHECK_BYTES), ec);
        const std::int64_t edge = std::min(u.offset, CHECK_BYTES);
        impl_->take_check(in, u.edge, u.offset - edge, edge, ec);
    }
    u.size = in.size();
    u.mtime_ns = in.mtime_ns();
    return n;
}

} // namespace tarnwell::usage
