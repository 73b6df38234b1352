#include "usage/usage_file.hpp"

#include "runtime/time.hpp"
#include "scanner/datetime.hpp"
#include "scanner/json_util.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <simdjson.h>

namespace tarnwell::usage {

namespace json = scanner::json;

Counters& Counters::operator+=(const Counters& o) {
    input_tokens += o.input_tokens;
    cached_input_tokens += o.cached_input_tokens;
    output_tokens += o.output_tokens;
    reasoning_output_tokens += o.reasoning_output_tokens;
    total_tokens += o.total_tokens;
    return *this;
}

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
constexpr std::string_view line_head = "{\"timestamp\":\"";

bool any_below(const Counters& now, const Counters& before) {
    return now.input_tokens < before.input_tokens
        || now.cached_input_tokens < before.cached_input_tokens
        || now.output_tokens < before.output_tokens
        || now.reasoning_output_tokens < before.reasoning_output_tokens
        || now.total_tokens < before.total_tokens;
}

Counters minus(const Counters& a, const Counters& b) {
    return { a.input_tokens - b.input_tokens, a.cached_input_tokens - b.cached_input_tokens,
        a.output_tokens - b.output_tokens, a.reasoning_output_tokens - b.reasoning_output_tokens,
        a.total_tokens - b.total_tokens };
}

void add_to_day(FileUsage& u, const std::string& date, const Counters& tokens) {
    if (tokens.empty())
        return;
    // Events come in time order, so the bucket is nearly always the last one.
    if (!u.days.empty() && u.days.back().date == date && u.days.back().model == u.model) {
        u.days.back().tokens += tokens;
        return;
    }
    const auto less
        = [](const DayUsage& d, const std::pair<const std::string&, const std::string&>& key) {
              return std::tie(d.date, d.model) < std::tie(key.first, key.second);
          };
    const auto it = std::lower_bound(u.days.begin(), u.days.end(),
        std::pair<const std::string&, const std::string&>(date, u.model), less);
    if (it != u.days.end() && it->date == date && it->model == u.model)
        it->tokens += tokens;
    else
        u.days.insert(it, DayUsage { date, u.model, tokens });
}

} // namespace

struct UsageReader::Impl {
    simdjson::dom::parser parser;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    // The local day of the last quarter hour converted: every zone's offset is a whole number of
    // quarter hours, so one conversion serves all events of that quarter.
    std::int64_t memo_quarter = std::numeric_limits<std::int64_t>::min();
    std::string memo_date;

    char* reserve(std::size_t size) {
        const std::size_t needed = size + simdjson::SIMDJSON_PADDING;
        if (needed > capacity) {
            std::unique_ptr<char[]> bigger(new char[needed]);
            buffer.swap(bigger);
            capacity = needed;
        }
        return buffer.get();
    }
    // Grows keeping the first `keep` bytes.
    char* grow(std::size_t keep, std::size_t size) {
        const std::size_t needed = size + simdjson::SIMDJSON_PADDING;
        if (needed > capacity) {
            const std::size_t next = std::max(needed, capacity * 2);
            std::unique_ptr<char[]> bigger(new char[next]);
            if (keep)
                std::memcpy(bigger.get(), buffer.get(), keep);
            buffer.swap(bigger);
            capacity = next;
        }
        return buffer.get();
    }

    const std::string& date_of(std::string_view timestamp, FileUsage& u) {
        const auto t = scanner::parse_datetime(timestamp);
        if (!t)
            return u.last_date;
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
        const auto info = payload ? json::field(*payload, "info") : std::nullopt;
        const auto total = info && json::is_object(*info) ? json::field(*info, "total_token_usage")
                                                          : std::nullopt;
        // A count without figures (info null, as before the first answer) says nothing.
        if (!total || !json::is_object(*total))
            return;
        Counters now;
        now.input_tokens = json::count_or_zero(json::field(*total, "input_tokens"));
        now.cached_input_tokens = json::count_or_zero(json::field(*total, "cached_input_tokens"));
        now.output_tokens = json::count_or_zero(json::field(*total, "output_tokens"));
        now.reasoning_output_tokens
            = json::count_or_zero(json::field(*total, "reasoning_output_tokens"));
        now.total_tokens = json::count_or_zero(json::field(*total, "total_tokens"));
        Counters step;
        if (!u.counted) {
            step = now;
        } else if (any_below(now, u.last)) {
            // The count began anew: what it shows now was used since then.
            step = now;
            ++u.restarts;
        } else {
            step = minus(now, u.last);
        }
        u.last = now;
        u.counted = true;
        const auto ts = json::text_field(doc, "timestamp");
        const std::string& date = ts ? date_of(*ts, u) : u.last_date;
        add_to_day(u, date, step);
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
        if (parser.parse(start, length, false).get(doc) != simdjson::SUCCESS
            || !json::is_object(doc))
            return;
        const auto type = json::text_field(doc, "type");
        if (!type)
            return;
        if (*type == "event_msg") {
            const auto payload = json::field(doc, "payload");
            const auto payload_type = payload ? json::text_field(*payload, "type") : std::nullopt;
            if (payload_type && *payload_type == "token_count")
                take_tokens(doc, u);
        } else if (*type == "turn_context" || *type == "token_usage_record") {
            take_model(doc, u);
        }
    }

    // One whole line. Codex writes {"timestamp":"…","ordinal":…,"type":"…","payload":{"type":"…"
    // first: the kind of a line is read from there, and only lines that matter are parsed.
    void line(const char* start, std::size_t length, FileUsage& u) {
        const std::string_view text(start, length);
        if (!text.starts_with(line_head)) {
            if (text.find("token_count") != std::string_view::npos
                || text.find("turn_context") != std::string_view::npos
                || text.find("token_usage_record") != std::string_view::npos)
                parse_and_take(start, length, u);
            return;
        }
        const std::string_view head = text.substr(0, std::min<std::size_t>(length, 160));
        constexpr std::string_view type_key = "\"type\":\"";
        const std::size_t at = head.find(type_key, line_head.size());
        // Without the line's type before its payload, the whole line decides.
        if (at == std::string_view::npos
            || head.substr(0, at).find("\"payload\"") != std::string_view::npos) {
            if (text.find("token_count") != std::string_view::npos
                || text.find("turn_context") != std::string_view::npos
                || text.find("token_usage_record") != std::string_view::npos)
                parse_and_take(start, length, u);
            return;
        }
        const std::string_view rest = text.substr(at + type_key.size());
        if (rest.starts_with("event_msg\"")) {
            constexpr std::string_view payload_head = "\"payload\":{\"type\":\"";
            const std::size_t p = rest.find(payload_head);
            if (p != std::string_view::npos && p < 40) {
                if (rest.substr(p + payload_head.size()).starts_with("token_count\""))
                    parse_and_take(start, length, u);
                return;
            }
            if (text.find("token_count") != std::string_view::npos)
                parse_and_take(start, length, u);
        } else if (rest.starts_with("turn_context\"") || rest.starts_with("token_usage_record\"")) {
            parse_and_take(start, length, u);
        }
    }

    bool check(platform::InputFile& in, const ByteCheck& c) {
        if (c.length == 0)
            return true;
        char* data = reserve(static_cast<std::size_t>(c.length));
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
        char* data = reserve(static_cast<std::size_t>(length));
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
        const std::int64_t size = in.size();
        if (size <= u.offset)
            return 0;
        if (!in.seek(u.offset, ec))
            return 0;
        std::int64_t buffer_at = u.offset; // the file position of the buffer's first byte
        std::size_t carry = 0;
        std::int64_t read_total = 0;
        std::int64_t left = size - u.offset;
        while (left > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, chunk_bytes));
            char* data = grow(carry, carry + want);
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
            buffer_at += static_cast<std::int64_t>(start);
            u.offset = buffer_at;
            carry = have - start;
            if (carry && start)
                std::memmove(data, data + start, carry);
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
    u.counted = false;
    u.last = {};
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
