#include "scanner/session_summary.hpp"

#include "platform/file_io.hpp"
#include "runtime/text.hpp"
#include "scanner/byte_search.hpp"
#include "scanner/datetime.hpp"
#include "scanner/json_util.hpp"
#include "scanner/patterns.hpp"
#include "scanner/session_line.hpp"
#include "scanner/workspace_attribution.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;

namespace tarnwell::scanner {

namespace {

constexpr std::size_t first_line_chunk = 64 * 1024;

// Whether `folder` is one of the folders that hold `path`, compared part by part as paths compare;
// walking up with parent_path() built a new path (and allocations) for every level of every file.
bool is_below(const fs::path& path, const fs::path& folder) {
    if (folder.empty())
        return false;
    const auto [in_folder, in_path]
        = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return in_folder == folder.end() && in_path != path.end();
}

// Opens a session file without ever blocking on it; anything but a regular file stays closed and
// reads as an unreadable file.
platform::InputFile open_session_file(const fs::path& path) {
    platform::InputFile in;
    std::error_code ec;
    in.open(path, ec);
    return in;
}

// Reads up to n bytes; fewer at the end of the file or on a read error.
std::size_t read_some(platform::InputFile& in, char* into, std::size_t n) {
    if (!in.is_open())
        return 0;
    std::error_code ec;
    const std::size_t got = in.read(into, n, ec);
    if (ec)
        in.close(); // a read error ends the reading
    return got;
}

struct TokenInfo {
    std::int64_t total = 0, input = 0, cached_input = 0, output = 0, reasoning = 0;
    std::int64_t context = 0, window = 0;
};

TokenInfo token_info_of(const std::optional<simdjson::dom::element>& info) {
    TokenInfo t;
    if (!info)
        return t;
    if (const auto total = total_token_usage(*info)) {
        t.total = total->total_tokens;
        t.input = total->input_tokens;
        t.cached_input = total->cached_input_tokens;
        t.output = total->output_tokens;
        t.reasoning = total->reasoning_output_tokens;
    }
    if (const auto last = json::field(*info, "last_token_usage"))
        t.context = json::count_or_zero(json::field(*last, "total_tokens"));
    t.window = json::count_or_zero(json::field(*info, "model_context_window"));
    return t;
}

SessionMeta meta_of_line(simdjson::dom::parser& parser, const char* data, std::size_t size) {
    SessionMeta meta;
    simdjson::dom::element doc;
    if (json::parse_line(parser, data, size, doc) != simdjson::SUCCESS)
        return meta;
    const auto payload = json::field(doc, "payload");
    if (!payload || !json::is_object(*payload))
        return meta;
    auto id = json::field(*payload, "id");
    if (!id || !json::truthy(*id))
        id = json::field(*payload, "session_id");
    if (id && id->type() != simdjson::dom::element_type::NULL_VALUE)
        meta.task_id = runtime::unicode_lower(json::to_text(*id));
    const auto cwd = json::field(*payload, "cwd");
    if (cwd && cwd->type() != simdjson::dom::element_type::NULL_VALUE)
        meta.cwd = json::to_text(*cwd);
    return meta;
}

} // namespace

struct SessionReader::Impl {
    explicit Impl(const FileSystem& fs)
        : attribution(fs) { }

    WorkspaceAttribution attribution;
    simdjson::dom::parser parser;
    bool parse_every_line = false;
    bool last_readable = true;
    PaddedBuffer tail;
    PaddedBuffer first;

    // Reads the first line (through the first line feed) of an open file into `first`.
    // Never reads past the size the file had when it was opened.
    std::size_t read_first_line(platform::InputFile& in) {
        const auto limit = static_cast<std::uint64_t>(std::max<std::int64_t>(0, in.size()));
        std::size_t have = 0;
        for (;;) {
            const auto want
                = static_cast<std::size_t>(std::min<std::uint64_t>(first_line_chunk, limit - have));
            if (want == 0)
                return have;
            char* data = first.grow(have, have + want);
            const std::size_t got = read_some(in, data + have, want);
            const auto* lf = static_cast<const char*>(std::memchr(data + have, '\n', got));
            if (lf)
                return static_cast<std::size_t>(lf - data) + 1;
            have += got;
            if (got < want)
                return have;
        }
    }

    SessionMeta meta(const fs::path& path) {
        platform::InputFile in = open_session_file(path);
        if (!in.is_open())
            return {};
        const std::size_t n = read_first_line(in);
        return meta_of_line(parser, first.data(), n);
    }

    // What the lines of a tail give, gathered in either reading direction.
    struct Gathered {
        std::optional<runtime::DateTime> latest;
        std::optional<runtime::DateTime> latest_token;
        TokenInfo tokens;
        // Their texts as written in the tail, when known (else empty).
        std::string_view latest_text;
        std::string_view latest_token_text;
        // When both texts have one shape: the one a passed-over line must not reach (the token
        // time, which is one of the times and so never later), and whether equal still counts.
        std::string_view skip_bound;
        bool skip_bound_inclusive = false;
        std::string operational;
        std::string user;
        bool operational_found = false;
        bool user_found = false;
        // Cleared when the operational folder found wins whatever the user messages name.
        bool user_needed = true;
    };

    TailSummary finish(const Gathered& g) {
        TailSummary out;
        if (g.latest)
            out.latest_event = iso_with_offset(*g.latest);
        out.total_tokens = g.tokens.total;
        out.input_tokens = g.tokens.input;
        out.cached_input_tokens = g.tokens.cached_input;
        out.output_tokens = g.tokens.output;
        out.reasoning_tokens = g.tokens.reasoning;
        out.context_tokens = g.tokens.context;
        out.context_window = g.tokens.window;
        out.workspace = attribution.select_workspace(g.operational, g.user);
        return out;
    }

    // The lines in file order, every line with "timestamp" parsed: the plain form of the rules,
    // kept to check the fast form against.
    TailSummary summarize_forward(const char* data, std::size_t size) {
        Gathered g;
        std::size_t pos = 0;
        while (pos < size) {
            const char* start = data + pos;
            const auto* lf = static_cast<const char*>(std::memchr(start, '\n', size - pos));
            const std::size_t length = lf ? static_cast<std::size_t>(lf - start) + 1 : size - pos;
            pos += length;
            if (std::string_view(start, length).find(TIMESTAMP_KEY) == std::string_view::npos)
                continue;
            simdjson::dom::element doc;
            if (json::parse_line(parser, start, length, doc) != simdjson::SUCCESS
                || !json::is_object(doc))
                continue;
            if (std::string op = attribution.operational_workspace(doc); !op.empty())
                g.operational = std::move(op);
            if (std::string named = attribution.user_workspace(doc); !named.empty())
                g.user = std::move(named);
            std::optional<runtime::DateTime> time;
            if (const auto ts = json::text_field(doc, "timestamp"))
                time = parse_datetime(*ts);
            if (time && (!g.latest || *time > *g.latest))
                g.latest = time;
            if (time && is_token_count(doc) && (!g.latest_token || *time >= *g.latest_token)) {
                g.latest_token = time;
                g.tokens = token_info_of(json::field(*json::field(doc, "payload"), "info"));
            }
        }
        return finish(g);
    }

    // The same result read from the last line backwards. The last line with a tool-call folder
    // and the last with a user-named folder end their searches; for times only a line whose
    // time can still change the result needs parsing. Whether a line can is read from the fixed
    // start that Codex writes ({"timestamp":"…","ordinal":…,"type":"…","payload":{"type":"…"),
    // on the understanding that a line does not repeat these keys later on; a line of another
    // shape is always parsed.
    // With `cut` the first line is the rest of one that began before the tail and is left out;
    // without a line feed there is no line after it. Lines are found from the end, each just
    // before it is looked at, so its start is still in the processor's cache then.
    TailSummary summarize_backward(const char* data, std::size_t got, bool cut) {
        Gathered g;
        std::size_t low = 0;
        if (cut) {
            const auto* lf = static_cast<const char*>(std::memchr(data, '\n', got));
            low = lf ? static_cast<std::size_t>(lf - data) + 1 : got;
        }
        for (std::size_t end = got; end > low;) {
            // The line ends at `end`, with its own line feed if it has one.
            const char* lf = end - 1 > low ? last_line_feed(data + low, end - 1 - low) : nullptr;
            const std::size_t first_byte = lf ? static_cast<std::size_t>(lf - data) + 1 : low;
            const char* start = data + first_byte;
            const std::size_t length = end - first_byte;
            end = first_byte;
            const std::string_view line(start, length);
            if (only_times_left(g) && earlier_than_both(line, g))
                continue;
            LinePrefix prefix;
            const bool has_prefix = read_line_prefix(line, prefix);
            if (has_prefix) {
                if (!line_may_count(line, prefix, g))
                    continue;
            } else if (line.find(TIMESTAMP_KEY) == std::string_view::npos) {
                continue;
            }
            simdjson::dom::element doc;
            if (json::parse_line(parser, start, length, doc) != simdjson::SUCCESS
                || !json::is_object(doc))
                continue;
            if (!g.operational_found) {
                if (std::string op = attribution.operational_workspace(doc); !op.empty()) {
                    g.user_needed = attribution.user_folder_can_win(op);
                    g.operational = std::move(op);
                    g.operational_found = true;
                }
            }
            if (!g.user_found && g.user_needed) {
                if (std::string named = attribution.user_workspace(doc); !named.empty()) {
                    g.user = std::move(named);
                    g.user_found = true;
                }
            }
            std::optional<runtime::DateTime> time;
            const auto ts = json::text_field(doc, "timestamp");
            if (ts)
                time = parse_datetime(*ts);
            // The raw text of the time in the tail, for comparing earlier lines without parsing.
            const std::string_view raw = has_prefix && ts && *ts == prefix.timestamp
                ? prefix.timestamp
                : std::string_view {};
            // Backwards, the earliest of equal times is the one met last.
            if (time && (!g.latest || *time >= *g.latest)) {
                g.latest = time;
                g.latest_text = raw;
                set_skip_bound(g);
            }
            // Backwards, the later of equal token times has been met first.
            if (time && is_token_count(doc) && (!g.latest_token || *time > *g.latest_token)) {
                g.latest_token = time;
                g.latest_token_text = raw;
                set_skip_bound(g);
                g.tokens = token_info_of(json::field(*json::field(doc, "payload"), "info"));
            }
        }
        return finish(g);
    }

    // Once both folders are settled and both times are known as texts, only a line that is not
    // earlier than them can change anything.
    static bool only_times_left(const Gathered& g) {
        return g.operational_found && (g.user_found || !g.user_needed) && g.latest && g.latest_token
            && !g.latest_text.empty() && !g.latest_token_text.empty();
    }

    // Whether the line's time, read straight from its fixed start, is earlier than the latest
    // time and not later than the latest token time; false when that cannot be told so.
    static bool earlier_than_both(std::string_view line, const Gathered& g) {
        const std::size_t n = g.latest_text.size();
        if (!line.starts_with(LINE_HEAD) || line.size() <= LINE_HEAD.size() + n
            || line[LINE_HEAD.size() + n] != '"')
            return false;
        const std::string_view time = line.substr(LINE_HEAD.size(), n);
        if (!g.skip_bound.empty()) {
            const auto order = time_text_order(time, g.skip_bound);
            return order && (g.skip_bound_inclusive ? *order <= 0 : *order < 0);
        }
        return time_text_order(time, g.latest_text).value_or(0) < 0
            && time_text_order(time, g.latest_token_text).value_or(1) <= 0;
    }

    // Earlier than the latest time and not later than the latest token time is, for texts of one
    // shape, one comparison: with the token time, or with the latest time when they are equal.
    static void set_skip_bound(Gathered& g) {
        g.skip_bound = {};
        if (g.latest_text.empty() || g.latest_token_text.empty())
            return;
        const auto order = time_text_order(g.latest_token_text, g.latest_text);
        if (!order || *order > 0)
            return;
        g.skip_bound = *order < 0 ? g.latest_token_text : g.latest_text;
        g.skip_bound_inclusive = *order < 0;
    }

    // Whether parsing the line could change what has been gathered from the lines after it.
    bool line_may_count(std::string_view line, const LinePrefix& p, const Gathered& g) {
        // Most lines are earlier than the latest time found: that is told from the texts alone
        // when both have one shape, and only other lines have their time read.
        std::optional<std::optional<runtime::DateTime>> parsed;
        const auto time = [&] {
            if (!parsed)
                parsed = parse_datetime(p.timestamp);
            return *parsed;
        };
        if (!g.latest || time_text_order(p.timestamp, g.latest_text).value_or(0) >= 0) {
            const auto t = time();
            if (t && (!g.latest || *t >= *g.latest))
                return true;
        }
        if (p.type == "event_msg" && (!p.payload_type || *p.payload_type == "token_count")
            && (!g.latest_token
                || time_text_order(p.timestamp, g.latest_token_text).value_or(1) > 0)) {
            const auto t = time();
            if (t && (!g.latest_token || *t > *g.latest_token))
                return true;
        }
        if (!g.user_found && g.user_needed
            && (p.type == "compacted"
                || (p.type == "response_item" && (!p.payload_type || *p.payload_type == "message")))
            && may_name_drive_path(line))
            return true;
        if (!g.operational_found && p.type == "response_item" && may_name_workdir(line))
            return true;
        return false;
    }

    // A folder named in a user message begins with a drive letter, a colon and a backslash. In
    // the raw line that backslash is escaped, so the line holds ":\" unless it uses \u escapes.
    static bool may_name_drive_path(std::string_view line) {
        return find_pairs(line, 0, BytePair { ':', '\\' }, BytePair { '\\', 'u' })
            != std::string_view::npos;
    }

    // A tool-call folder needs the letters of "workdir" in some letter case, or an escape that
    // could spell them. Case folding also matches k with the Kelvin sign U+212A.
    static bool may_name_workdir(std::string_view line) {
        // A tool-call folder begins with a drive letter too; most lines are ruled out by that.
        if (!may_name_drive_path(line))
            return false;
        constexpr BytePair escape { '\\', 'u' };
        if (find_pairs(line, 0, escape, escape) != std::string_view::npos)
            return true;
        return find_workdir(line, 0) != std::string_view::npos;
    }

    // The tail buffer is made room for a whole tail at once: grown file by file it would be
    // allocated afresh (and its pages faulted in anew) each time a file is larger than all before.
    char* reserve_tail(std::size_t length) {
        return tail.reserve(std::max(length, static_cast<std::size_t>(TAIL_BYTES)));
    }

    // Reads up to `length` bytes in steps of a whole tail (few system calls).
    std::size_t read_tail(platform::InputFile& in, char* data, std::size_t length) {
        constexpr std::size_t step = 4 * 1024 * 1024;
        std::size_t got = 0;
        while (got < length) {
            const std::size_t want = std::min(step, length - got);
            const std::size_t n = read_some(in, data + got, want);
            got += n;
            if (n < want)
                break;
        }
        return got;
    }

    // Summarises the `got` bytes read by read_tail; with `cut` the first line is the rest of a
    // line that began before the tail and is left out.
    TailSummary summarize_read(const char* data, std::size_t got, bool cut) {
        if (parse_every_line) {
            std::size_t skip = 0;
            if (cut) {
                const auto* lf = static_cast<const char*>(std::memchr(data, '\n', got));
                skip = lf ? static_cast<std::size_t>(lf - data) + 1 : got;
            }
            return summarize_forward(data + skip, got - skip);
        }
        return summarize_backward(data, got, cut);
    }

    // Reads the part of the file from the tail start on and summarises it; `in` is open.
    TailSummary tail_of_open_file(platform::InputFile& in, std::int64_t size) {
        const std::int64_t offset = std::max<std::int64_t>(0, size - TAIL_BYTES);
        const auto length = static_cast<std::size_t>(std::max<std::int64_t>(0, size - offset));
        if (std::error_code ec; in.is_open() && !in.seek(offset, ec))
            in.close();
        char* data = reserve_tail(length);
        const std::size_t got = read_tail(in, data, length);
        return summarize_read(data, got, offset > 0);
    }

    TailSummary no_lines() { return finish(Gathered {}); }

    TailSummary tail_summary(const fs::path& path, std::int64_t size) {
        platform::InputFile in = open_session_file(path);
        if (!in.is_open())
            return no_lines();
        return tail_of_open_file(in, size);
    }

    FileSummary file_summary(const fs::path& path, const FileStatus& status,
        const fs::path& archive_folder, std::string_view known_task_id) {
        platform::InputFile in = open_session_file(path);
        return summary_of_file(in, path, status, archive_folder, known_task_id);
    }

    std::optional<FileSummary> file_summary_from_handle(
        const fs::path& path, const fs::path& archive_folder, std::string_view known_task_id) {
        platform::InputFile in = open_session_file(path);
        if (!in.is_open())
            return std::nullopt;
        FileStatus status;
        status.kind = FileKind::regular;
        status.size = in.size();
        status.mtime_ns = in.mtime_ns();
        return summary_of_file(in, path, status, archive_folder, known_task_id);
    }

    // `in` is the file at `path` as opened, or closed when it could not be.
    FileSummary summary_of_file(platform::InputFile& in, const fs::path& path,
        const FileStatus& status, const fs::path& archive_folder, std::string_view known_task_id) {
        FileSummary s;
        // The first line gives the task id and the starting folder, which only counts when no line
        // of the tail names one: with the id known it is parsed only then. Its lines are long (the
        // instructions), and parsing them was a good part of a refresh.
        const auto meta_needed = [&] { return known_task_id.empty() || s.workspace.empty(); };
        SessionMeta meta;
        if (in.is_open()) {
            if (status.size > 0 && status.size <= TAIL_BYTES) {
                // The whole file is the tail: one read serves the first line too.
                const auto length = static_cast<std::size_t>(status.size);
                char* data = reserve_tail(length);
                const std::size_t got = read_tail(in, data, length);
                static_cast<TailSummary&>(s) = summarize_read(data, got, false);
                if (got > 0 && meta_needed()) {
                    // The first line is whole when a line feed ends it or the file ended early;
                    // else it runs on past the size read.
                    const auto* lf = static_cast<const char*>(std::memchr(data, '\n', got));
                    if (lf || got < length)
                        meta = meta_of_line(
                            parser, data, lf ? static_cast<std::size_t>(lf - data) + 1 : got);
                    else
                        meta = this->meta(path);
                }
            } else {
                static_cast<TailSummary&>(s) = tail_of_open_file(in, status.size);
                std::error_code ec;
                if (in.is_open() && meta_needed() && in.seek(0, ec)) {
                    const std::size_t n = read_first_line(in);
                    meta = meta_of_line(parser, first.data(), n);
                }
            }
        } else {
            static_cast<TailSummary&>(s) = no_lines();
        }
        // A read error closes the file.
        last_readable = in.is_open();
        // A first line of many megabytes is not kept for the next file.
        first.shrink(4 * first_line_chunk);
        s.task_id = known_task_id.empty() ? meta.task_id : std::string(known_task_id);
        if (s.task_id.empty())
            s.task_id = first_uuid(text_of_path(path.filename())).value_or("");
        if (s.workspace.empty())
            s.workspace = meta.cwd;
        s.size = status.size;
        s.mtime_ns = status.mtime_ns;
        s.mtime = mtime_text(status.mtime_ns);
        s.archived = is_below(path, archive_folder);
        return s;
    }
};

SessionReader::SessionReader(const FileSystem& fs)
    : impl_(std::make_unique<Impl>(fs)) { }
SessionReader::~SessionReader() = default;

std::optional<FileSummary> SessionReader::file_summary_from_handle(
    const fs::path& path, const fs::path& archive_folder, std::string_view known_task_id) {
    return impl_->file_summary_from_handle(path, archive_folder, known_task_id);
}

bool SessionReader::last_file_readable() const {
    return impl_->last_readable;
}

void SessionReader::set_parse_every_line(bool on) {
    impl_->parse_every_line = on;
}

SessionMeta SessionReader::read_session_meta(const fs::path& path) {
    return impl_->meta(path);
}

TailSummary SessionReader::read_tail_summary(const fs::path& path, std::int64_t size) {
    return impl_->tail_summary(path, size);
}

FileSummary SessionReader::file_summary(const fs::path& path, const FileStatus& status,
    const fs::path& archive_folder, std::string_view known_task_id) {
    return impl_->file_summary(path, status, archive_folder, known_task_id);
}

SessionMeta read_session_meta(const fs::path& path) {
    SessionReader reader;
    return reader.read_session_meta(path);
}

TailSummary read_tail_summary(const fs::path& path, std::int64_t size, const FileSystem& fs) {
    SessionReader reader(fs);
    return reader.read_tail_summary(path, size);
}

FileSummary file_summary(const fs::path& path, const FileStatus& status,
    const fs::path& archive_folder, const FileSystem& fs) {
    SessionReader reader(fs);
    return reader.file_summary(path, status, archive_folder);
}

} // namespace tarnwell::scanner
