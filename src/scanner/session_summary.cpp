#include "scanner/session_summary.hpp"

#include "runtime/text.hpp"
#include "scanner/datetime.hpp"
#include "scanner/json_util.hpp"
#include "scanner/patterns.hpp"
#include "scanner/workspace_attribution.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace tarnwell::scanner {

namespace {

constexpr std::string_view timestamp_key = "\"timestamp\"";
constexpr std::size_t first_line_chunk = 64 * 1024;

// A growable byte buffer with simdjson's padding after its content, left uninitialised.
class PaddedBuffer {
public:
    char* reserve(std::size_t size) {
        const std::size_t needed = size + simdjson::SIMDJSON_PADDING;
        if (needed > capacity_) {
            data_.reset(new char[needed]);
            capacity_ = needed;
        }
        return data_.get();
    }
    char* data() { return data_.get(); }
    // Keeps the first `keep` bytes while growing.
    char* grow(std::size_t keep, std::size_t size) {
        const std::size_t needed = size + simdjson::SIMDJSON_PADDING;
        if (needed > capacity_) {
            std::unique_ptr<char[]> bigger(new char[std::max(needed, capacity_ * 2)]);
            if (keep)
                std::copy_n(data_.get(), keep, bigger.get());
            capacity_ = std::max(needed, capacity_ * 2);
            data_ = std::move(bigger);
        }
        return data_.get();
    }
    // Returns memory above `limit` bytes to the system.
    void shrink(std::size_t limit) {
        if (capacity_ > limit) {
            data_.reset();
            capacity_ = 0;
        }
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
};

std::ifstream open_unbuffered(const fs::path& path) {
    std::ifstream in;
    in.rdbuf()->pubsetbuf(nullptr, 0);
    in.open(path, std::ios::binary);
    return in;
}

// Reads up to n bytes; fewer at the end of the file or on a read error.
std::size_t read_some(std::ifstream& in, char* into, std::size_t n) {
    if (!in)
        return 0;
    in.read(into, static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in.gcount());
}

struct TokenInfo {
    std::int64_t total = 0, input = 0, cached_input = 0, output = 0, reasoning = 0;
    std::int64_t context = 0, window = 0;
};

TokenInfo token_info_of(const std::optional<simdjson::dom::element>& info) {
    TokenInfo t;
    if (!info)
        return t;
    if (const auto total = json::field(*info, "total_token_usage")) {
        t.total = json::count_or_zero(json::field(*total, "total_tokens"));
        t.input = json::count_or_zero(json::field(*total, "input_tokens"));
        t.cached_input = json::count_or_zero(json::field(*total, "cached_input_tokens"));
        t.output = json::count_or_zero(json::field(*total, "output_tokens"));
        t.reasoning = json::count_or_zero(json::field(*total, "reasoning_output_tokens"));
    }
    if (const auto last = json::field(*info, "last_token_usage"))
        t.context = json::count_or_zero(json::field(*last, "total_tokens"));
    t.window = json::count_or_zero(json::field(*info, "model_context_window"));
    return t;
}

SessionMeta meta_of_line(simdjson::dom::parser& parser, const char* data, std::size_t size) {
    SessionMeta meta;
    simdjson::dom::element doc;
    if (parser.parse(data, size, false).get(doc) != simdjson::SUCCESS)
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
    PaddedBuffer tail;
    PaddedBuffer first;

    // Reads the first line (through the first line feed) of an open file into `first`.
    std::size_t read_first_line(std::ifstream& in) {
        std::size_t have = 0;
        for (;;) {
            char* data = first.grow(have, have + first_line_chunk);
            const std::size_t got = read_some(in, data + have, first_line_chunk);
            const auto* lf = static_cast<const char*>(std::memchr(data + have, '\n', got));
            if (lf)
                return static_cast<std::size_t>(lf - data) + 1;
            have += got;
            if (got < first_line_chunk)
                return have;
        }
    }

    SessionMeta meta(const fs::path& path) {
        std::ifstream in = open_unbuffered(path);
        if (!in)
            return {};
        const std::size_t n = read_first_line(in);
        return meta_of_line(parser, first.data(), n);
    }

    // Summarises the lines in [data, data + size); the buffer is padded.
    TailSummary summarize_lines(const char* data, std::size_t size) {
        std::optional<runtime::DateTime> latest;
        std::optional<runtime::DateTime> latest_token;
        TokenInfo tokens;
        std::string operational;
        std::string user;
        std::size_t pos = 0;
        while (pos < size) {
            const char* start = data + pos;
            const auto* lf = static_cast<const char*>(std::memchr(start, '\n', size - pos));
            const std::size_t length = lf ? static_cast<std::size_t>(lf - start) + 1 : size - pos;
            pos += length;
            const std::string_view line(start, length);
            if (line.find(timestamp_key) == std::string_view::npos)
                continue;
            simdjson::dom::element doc;
            if (parser.parse(start, length, false).get(doc) != simdjson::SUCCESS
                || !json::is_object(doc))
                continue;
            if (std::string op = attribution.operational_workspace(doc); !op.empty())
                operational = std::move(op);
            if (std::string named = attribution.user_workspace(doc); !named.empty())
                user = std::move(named);
            std::optional<runtime::DateTime> time;
            if (const auto ts = json::text_field(doc, "timestamp"))
                time = parse_datetime(*ts);
            if (time && (!latest || *time > *latest))
                latest = time;
            if (!time)
                continue;
            const auto type = json::text_field(doc, "type");
            if (!type || *type != "event_msg")
                continue;
            const auto payload = json::field(doc, "payload");
            if (!payload)
                continue;
            const auto payload_type = json::text_field(*payload, "type");
            if (!payload_type || *payload_type != "token_count")
                continue;
            if (latest_token && *time < *latest_token)
                continue;
            latest_token = time;
            tokens = token_info_of(json::field(*payload, "info"));
        }
        TailSummary out;
        if (latest)
            out.latest_event = iso_with_offset(*latest);
        out.total_tokens = tokens.total;
        out.input_tokens = tokens.input;
        out.cached_input_tokens = tokens.cached_input;
        out.output_tokens = tokens.output;
        out.reasoning_tokens = tokens.reasoning;
        out.context_tokens = tokens.context;
        out.context_window = tokens.window;
        out.workspace = attribution.select_workspace(operational, user);
        return out;
    }

    // Reads the part of the file from the tail start on and summarises it; `in` is open.
    TailSummary tail_of_open_file(std::ifstream& in, std::int64_t size) {
        const std::int64_t offset = std::max<std::int64_t>(0, size - TAIL_BYTES);
        const auto length = static_cast<std::size_t>(std::max<std::int64_t>(0, size - offset));
        in.clear();
        in.seekg(offset);
        char* data = tail.reserve(length);
        const std::size_t got = read_some(in, data, length);
        std::size_t skip = 0;
        if (offset > 0) {
            // The rest of the line the cut fell into, or a whole line when it fell on a line start.
            const auto* lf = static_cast<const char*>(std::memchr(data, '\n', got));
            skip = lf ? static_cast<std::size_t>(lf - data) + 1 : got;
        }
        return summarize_lines(data + skip, got - skip);
    }

    TailSummary tail_summary(const fs::path& path, std::int64_t size) {
        std::ifstream in = open_unbuffered(path);
        if (!in)
            return summarize_lines(nullptr, 0);
        return tail_of_open_file(in, size);
    }

    FileSummary file_summary(
        const fs::path& path, const FileStatus& status, const fs::path& archive_folder) {
        FileSummary s;
        SessionMeta meta;
        std::ifstream in = open_unbuffered(path);
        if (in) {
            if (status.size > 0 && status.size <= TAIL_BYTES) {
                // The whole file is the tail: one read serves the first line too.
                const auto length = static_cast<std::size_t>(status.size);
                char* data = tail.reserve(length);
                const std::size_t got = read_some(in, data, length);
                const auto* lf = static_cast<const char*>(std::memchr(data, '\n', got));
                if (lf || got < length)
                    meta = meta_of_line(
                        parser, data, lf ? static_cast<std::size_t>(lf - data) + 1 : got);
                else
                    meta = this->meta(path); // the first line runs on past the size read
                static_cast<TailSummary&>(s) = summarize_lines(data, got);
            } else {
                const std::size_t n = read_first_line(in);
                meta = meta_of_line(parser, first.data(), n);
                static_cast<TailSummary&>(s) = tail_of_open_file(in, status.size);
            }
        } else {
            static_cast<TailSummary&>(s) = summarize_lines(nullptr, 0);
        }
        // A first line of many megabytes is not kept for the next file.
        first.shrink(4 * first_line_chunk);
        s.task_id = meta.task_id;
        if (s.task_id.empty())
            s.task_id = first_uuid(text_of_path(path.filename())).value_or("");
        if (s.workspace.empty())
            s.workspace = meta.cwd;
        s.size = status.size;
        s.mtime_ns = status.mtime_ns;
        s.mtime = mtime_text(status.mtime_ns);
        s.archived = false;
        if (!archive_folder.empty()) {
            for (fs::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
                if (p == archive_folder) {
                    s.archived = true;
                    break;
                }
                if (p == p.parent_path())
                    break;
            }
        }
        return s;
    }
};

SessionReader::SessionReader(const FileSystem& fs)
    : impl_(std::make_unique<Impl>(fs)) { }
SessionReader::~SessionReader() = default;

SessionMeta SessionReader::read_session_meta(const fs::path& path) {
    return impl_->meta(path);
}

TailSummary SessionReader::read_tail_summary(const fs::path& path, std::int64_t size) {
    return impl_->tail_summary(path, size);
}

FileSummary SessionReader::file_summary(
    const fs::path& path, const FileStatus& status, const fs::path& archive_folder) {
    return impl_->file_summary(path, status, archive_folder);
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
