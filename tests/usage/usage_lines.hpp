#pragma once
// Session lines as Codex writes them (time, ordinal, type, payload first), for the usage tests.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tarnwell::usage::test {

using json = nlohmann::ordered_json;

inline std::string line_of(const std::string& timestamp, const std::string& type, json payload) {
    json line;
    line["timestamp"] = timestamp;
    line["ordinal"] = 1;
    line["type"] = type;
    line["payload"] = std::move(payload);
    return line.dump() + "\n";
}

inline std::string meta(const std::string& id, const std::string& cwd) {
    return line_of("2025-03-01T08:00:00.000Z", "session_meta",
        { { "id", id }, { "cwd", cwd }, { "base_instructions", { { "text", "instructions" } } } });
}

inline std::string turn(const std::string& timestamp, const std::string& model) {
    return line_of(timestamp, "turn_context", { { "cwd", "/p" }, { "model", model } });
}

inline std::string record(const std::string& timestamp, const std::string& model) {
    return line_of(timestamp, "token_usage_record",
        { { "model", model }, { "usage", { { "input_tokens", 1 }, { "total_tokens", 1 } } } });
}

// A token count with cumulative counters input, cached, output, reasoning; total = input + output.
inline std::string count(const std::string& timestamp, std::int64_t input, std::int64_t cached,
    std::int64_t output, std::int64_t reasoning) {
    const json usage { { "input_tokens", input }, { "cached_input_tokens", cached },
        { "cache_write_input_tokens", 0 }, { "output_tokens", output },
        { "reasoning_output_tokens", reasoning }, { "total_tokens", input + output } };
    return line_of(timestamp, "event_msg",
        { { "type", "token_count" },
            { "info",
                { { "total_token_usage", usage }, { "last_token_usage", usage },
                    { "model_context_window", 258400 } } },
            { "rate_limits", nullptr } });
}

inline std::string empty_count(const std::string& timestamp) {
    return line_of(timestamp, "event_msg",
        { { "type", "token_count" }, { "info", nullptr }, { "rate_limits", nullptr } });
}

inline std::string message(const std::string& timestamp, const std::string& text) {
    return line_of(timestamp, "response_item",
        { { "type", "message" }, { "role", "user" },
            { "content", json::array({ { { "type", "input_text" }, { "text", text } } }) } });
}

} // namespace tarnwell::usage::test
