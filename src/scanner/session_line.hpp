#pragma once
// The lines of Codex's session files (JSON lines {"timestamp":…,"type":…,"payload":{…}}): their
// kind and time read from the first bytes without parsing, the padded buffer they are parsed
// from, and the counters of a token count. The scanner and the usage reader both read them here.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <string_view>

namespace tarnwell::scanner {

// Codex begins every line with {"timestamp":"…","ordinal":…,"type":"…","payload":{"type":"…".
inline constexpr std::string_view LINE_HEAD = "{\"timestamp\":\"";
// A line without this key has no time.
inline constexpr std::string_view TIMESTAMP_KEY = "\"timestamp\"";

// What the fixed start of a line says; views into the line.
struct LinePrefix {
    std::string_view timestamp;
    std::string_view type;
    std::optional<std::string_view> payload_type; // when the payload begins with its type
};

// Reads the fixed start of a line: the time first, then up to eight keys with a plain text or a
// number (the ordinal), one of them "type", then "payload"; false for any other shape (keys in
// another order, a text with an escape, a nested value or true/false/null before the payload, a
// line cut short before it). A key repeated later in the line is not seen: this counts on Codex
// never writing one. Inline, as it runs on every line of the readers' loops.
inline bool read_line_prefix(std::string_view line, LinePrefix& p) {
    if (!line.starts_with(LINE_HEAD))
        return false;
    std::size_t pos = LINE_HEAD.size();
    // The texts here are a few bytes long: a plain loop beats a library search per text.
    const auto simple_string = [&](std::string_view& out) {
        std::size_t end = pos;
        while (end < line.size() && line[end] != '"' && line[end] != '\\')
            ++end;
        if (end == line.size() || line[end] != '"')
            return false;
        out = line.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    if (!simple_string(p.timestamp))
        return false;
    bool type_seen = false;
    for (int keys = 0; keys < 8; ++keys) {
        if (pos + 1 >= line.size() || line[pos] != ',' || line[pos + 1] != '"')
            return false;
        pos += 2;
        std::string_view key;
        if (!simple_string(key) || pos >= line.size() || line[pos] != ':')
            return false;
        ++pos;
        if (pos >= line.size())
            return false;
        if (key == "payload") {
            if (!type_seen || line[pos] != '{')
                return false;
            ++pos;
            constexpr std::string_view payload_head = "\"type\":\"";
            if (line.substr(pos).starts_with(payload_head)) {
                pos += payload_head.size();
                std::string_view payload_type;
                if (simple_string(payload_type))
                    p.payload_type = payload_type;
            }
            return true;
        }
        if (key == "timestamp" || key == "type") {
            if (key == "timestamp" || type_seen || line[pos] != '"')
                return false;
            ++pos;
            if (!simple_string(p.type))
                return false;
            type_seen = true;
            continue;
        }
        // Another key with a number or a plain text (the ordinal).
        if (line[pos] == '"') {
            ++pos;
            std::string_view ignored;
            if (!simple_string(ignored))
                return false;
        } else {
            std::size_t end = pos;
            while (end < line.size()
                && ((line[end] >= '0' && line[end] <= '9') || line[end] == '-' || line[end] == '+'
                    || line[end] == '.' || line[end] == 'e' || line[end] == 'E'))
                ++end;
            if (end == pos || end == line.size())
                return false;
            pos = end;
        }
    }
    return false;
}

// Whether a parsed line is a token count: "type" "event_msg" with a payload of "type"
// "token_count" (the last of repeated keys counting, as everywhere in JSON).
bool is_token_count(const simdjson::dom::element& line);

// The five counters of a token count, under Codex's names: the cumulative ones a line states, and
// the usage summed from them.
struct TokenTotals {
    std::int64_t input_tokens = 0;
    std::int64_t cached_input_tokens = 0;
    std::int64_t output_tokens = 0;
    std::int64_t reasoning_output_tokens = 0;
    std::int64_t total_tokens = 0;

    bool operator==(const TokenTotals&) const = default;
    bool empty() const { return *this == TokenTotals {}; }
    // Sums saturate: counters from outside files may be as large as 2^63 - 1.
    TokenTotals& operator+=(const TokenTotals& other);
    // What lies above `base`, counter by counter: 0 where a counter is not above it, since usage
    // never counts backwards; an excess beyond 64 bits is held at the largest value.
    TokenTotals above(const TokenTotals& base) const;
    // Whether any counter is below the other's: a count that began anew.
    bool any_below(const TokenTotals& before) const;
    // Each counter below zero as 0: usage never counts backwards from a stated value.
    TokenTotals at_least_zero() const;
};

// The counters of `info.total_token_usage` (`info` is the payload's "info"): whole numbers as
// json::whole_number reads them (saturating beyond 64 bits, negative ones kept), 0 for one that is
// missing or no number. Nothing when `info` or its total_token_usage is no object: a count
// without figures (Codex writes "info":null before the first answer).
std::optional<TokenTotals> total_token_usage(const simdjson::dom::element& info);

// A growable byte buffer with simdjson's padding after its content, left uninitialised; kept
// between lines and files so that its memory is allocated once.
class PaddedBuffer {
public:
    // Room for `size` bytes; the content is not kept.
    char* reserve(std::size_t size) {
        const std::size_t needed = size + simdjson::SIMDJSON_PADDING;
        if (needed > capacity_) {
            data_.reset(new char[needed]);
            capacity_ = needed;
        }
        return data_.get();
    }
    // Room for `size` bytes keeping the first `keep`; grows by doubling, but never to more than
    // `most` bytes (padding included) unless `size` needs it.
    char* grow(std::size_t keep, std::size_t size,
        std::size_t most = std::numeric_limits<std::size_t>::max()) {
        const std::size_t needed = size + simdjson::SIMDJSON_PADDING;
        if (needed > capacity_) {
            const std::size_t next = std::max(needed, std::min(capacity_ * 2, most));
            std::unique_ptr<char[]> bigger(new char[next]);
            if (keep)
                std::memcpy(bigger.get(), data_.get(), keep);
            data_ = std::move(bigger);
            capacity_ = next;
        }
        return data_.get();
    }
    // Returns the memory to the system when it holds more than `limit` bytes.
    void shrink(std::size_t limit) {
        if (capacity_ > limit) {
            data_.reset();
            capacity_ = 0;
        }
    }
    char* data() { return data_.get(); }

private:
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
};

} // namespace tarnwell::scanner
