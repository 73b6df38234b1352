// The session-line reader: a line's kind and time from its first bytes, checked against a full
// parse, and the counters of a token count.

#include "scanner/json_util.hpp"
#include "scanner/session_line.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace tarnwell::scanner {
namespace {

constexpr std::string_view codex_line
    = R"({"timestamp":"2025-07-01T10:00:00.123Z","ordinal":17,"type":"event_msg",)"
      R"("payload":{"type":"token_count","info":null}})";

struct PrefixCase {
    const char* name;
    std::string line;
    bool read;
    std::string timestamp = {};
    std::string type = {};
    std::optional<std::string> payload_type = std::nullopt;
};

TEST(LinePrefix, OddLines) {
    const std::string big(5 * 1024 * 1024, 'x');
    const PrefixCase cases[] = {
        { "as Codex writes it", std::string(codex_line), true, "2025-07-01T10:00:00.123Z",
            "event_msg", "token_count" },
        { "without an ordinal",
            R"({"timestamp":"t","type":"response_item","payload":{"type":"message"}})", true, "t",
            "response_item", "message" },
        { "other plain keys before the payload",
            R"({"timestamp":"t","ordinal":-1.5e3,"type":"x","note":"n","payload":{"type":"y"}})",
            true, "t", "x", "y" },
        { "a payload without its type first",
            R"({"timestamp":"t","type":"compacted","payload":{"message":"m","type":"z"}})", true,
            "t", "compacted", std::nullopt },
        { "a payload type with an escape",
            R"({"timestamp":"t","type":"event_msg","payload":{"type":"tok\u0065n_count"}})", true,
            "t", "event_msg", std::nullopt },
        { "a line over the size limits",
            R"({"timestamp":"t","type":"response_item","payload":{"type":"message","text":")" + big
                + "\"}}",
            true, "t", "response_item", "message" },
        { "the payload before the type",
            R"({"timestamp":"t","payload":{"type":"token_count"},"type":"event_msg"})", false },
        { "the time not first",
            R"({"type":"event_msg","timestamp":"t","payload":{"type":"token_count"}})", false },
        { "blanks between the keys",
            R"({"timestamp": "t", "type": "event_msg", "payload": {"type": "token_count"}})",
            false },
        { "an escaped quote in the time",
            R"({"timestamp":"t\"x","type":"event_msg","payload":{"type":"token_count"}})", false },
        { "an escaped quote in the type",
            R"({"timestamp":"t","type":"event\"msg","payload":{"type":"token_count"}})", false },
        { "an escaped quote in the ordinal",
            R"({"timestamp":"t","ordinal":"a\"b","type":"x","payload":{"type":"y"}})", false },
        { "a nested value before the type",
            R"({"timestamp":"t","meta":{"type":"event_msg"},"type":"turn_context","payload":{}})",
            false },
        { "null before the payload",
            R"({"timestamp":"t","ordinal":null,"type":"x","payload":{"type":"y"}})", false },
        { "the type repeated before the payload",
            R"({"timestamp":"t","type":"a","type":"b","payload":{"type":"y"}})", false },
        { "the time repeated", R"({"timestamp":"t","timestamp":"u","type":"a","payload":{}})",
            false },
        { "no payload", R"({"timestamp":"t","ordinal":1,"type":"session_meta"})", false },
        { "a payload that is no object", R"({"timestamp":"t","type":"x","payload":"text"})",
            false },
        { "the payload as the ninth key after the time",
            R"({"timestamp":"t","a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"type":"x","payload":{}})",
            false },
        { "the payload as the eighth key after the time",
            R"({"timestamp":"t","a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"type":"x","payload":{}})",
            true, "t", "x", std::nullopt },
        { "empty", "", false },
    };
    simdjson::dom::parser parser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinePrefix p;
        ASSERT_EQ(read_line_prefix(c.line, p), c.read);
        if (!c.read)
            continue;
        EXPECT_EQ(p.timestamp, c.timestamp);
        EXPECT_EQ(p.type, c.type);
        EXPECT_EQ(p.payload_type ? std::optional<std::string>(*p.payload_type) : std::nullopt,
            c.payload_type);
        // What was read is what a full parse of the line says.
        const simdjson::padded_string padded(c.line);
        simdjson::dom::element doc;
        ASSERT_EQ(json::parse_line(parser, padded.data(), padded.size(), doc), simdjson::SUCCESS);
        EXPECT_EQ(json::text_field(doc, "timestamp"), p.timestamp);
        EXPECT_EQ(json::text_field(doc, "type"), p.type);
        if (p.payload_type) {
            EXPECT_EQ(json::text_field(*json::field(doc, "payload"), "type"), *p.payload_type);
        }
    }
}

TEST(LinePrefix, ALineCutShortAnywhereReadsNoMoreThanItHolds) {
    // Cut after every byte, a line reads once its payload has begun, then as the whole line
    // does, its payload type only when the cut leaves that whole.
    const std::string line(codex_line);
    const std::size_t payload_begun = line.find("\"payload\":{") + 11;
    const std::size_t payload_type_end = line.find("token_count") + 12;
    for (std::size_t cut = 0; cut <= line.size(); ++cut) {
        SCOPED_TRACE(cut);
        // The prefix points into the line: it must outlive p.
        const std::string cut_line = line.substr(0, cut);
        LinePrefix p;
        ASSERT_EQ(read_line_prefix(cut_line, p), cut >= payload_begun);
        if (cut < payload_begun)
            continue;
        EXPECT_EQ(p.timestamp, "2025-07-01T10:00:00.123Z");
        EXPECT_EQ(p.type, "event_msg");
        EXPECT_EQ(p.payload_type,
            cut >= payload_type_end ? std::optional<std::string_view>("token_count")
                                    : std::nullopt);
    }
}

simdjson::dom::element parsed(simdjson::dom::parser& parser, const std::string& text) {
    simdjson::dom::element doc;
    const simdjson::padded_string padded(text);
    EXPECT_EQ(json::parse_line(parser, padded.data(), padded.size(), doc), simdjson::SUCCESS)
        << text;
    return doc;
}

TEST(SessionLine, TokenCountsAreToldByTheirLastTypes) {
    const std::pair<std::string, bool> cases[] = {
        { R"({"type":"event_msg","payload":{"type":"token_count"}})", true },
        { R"({"payload":{"info":null,"type":"token_count"},"type":"event_msg"})", true },
        { R"({"type":"event_msg","payload":{"type":"agent_message"}})", false },
        { R"({"type":"response_item","payload":{"type":"token_count"}})", false },
        { R"({"type":"event_msg"})", false },
        { R"({"type":"event_msg","payload":"token_count"})", false },
        // Repeated keys: the last one counts.
        { R"({"type":"response_item","type":"event_msg","payload":{"type":"token_count"}})", true },
        { R"({"type":"event_msg","payload":{"type":"token_count","type":"x"}})", false },
    };
    simdjson::dom::parser parser;
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(is_token_count(parsed(parser, text)), expected) << text;
}

TEST(SessionLine, CountersOfATokenCount) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* info;
        std::optional<TokenTotals> totals;
    };
    const Case cases[] = {
        { R"({"total_token_usage":{"input_tokens":700,"cached_input_tokens":200,)"
          R"("output_tokens":70,"reasoning_output_tokens":20,"total_tokens":770}})",
            TokenTotals { 700, 200, 70, 20, 770 } },
        // Only the cumulative counters count, not the last turn's.
        { R"({"last_token_usage":{"total_tokens":5},"total_token_usage":{"total_tokens":9}})",
            TokenTotals { 0, 0, 0, 0, 9 } },
        { R"({"total_token_usage":{"input_tokens":18446744073709551616,"output_tokens":1e400,)"
          R"("cached_input_tokens":"1_000","reasoning_output_tokens":2.9,"total_tokens":-4}})",
            TokenTotals { max, 1000, max, 2, -4 } },
        { R"({"total_token_usage":{"input_tokens":true,"output_tokens":[1],"total_tokens":"x"}})",
            TokenTotals { 1, 0, 0, 0, 0 } },
        { R"({"total_token_usage":{}})", TokenTotals {} },
        // A count without figures.
        { R"({"total_token_usage":null})", std::nullopt },
        { R"({"total_token_usage":[1,2]})", std::nullopt },
        { R"({"model_context_window":1000})", std::nullopt },
        { "null", std::nullopt },
        { "7", std::nullopt },
    };
    simdjson::dom::parser parser;
    for (const auto& c : cases)
        EXPECT_EQ(total_token_usage(parsed(parser, c.info)), c.totals) << c.info;
    EXPECT_EQ(
        (TokenTotals { -1, 0, max, std::numeric_limits<std::int64_t>::min(), 5 }.at_least_zero()),
        (TokenTotals { 0, 0, max, 0, 5 }));
}

} // namespace
} // namespace tarnwell::scanner
