#include "scanner/session_line.hpp"

#include "runtime/numbers.hpp"
#include "scanner/json_util.hpp"

namespace tarnwell::scanner {

bool is_token_count(const simdjson::dom::element& line) {
    const auto type = json::text_field(line, "type");
    if (!type || *type != "event_msg")
        return false;
    const auto payload = json::field(line, "payload");
    const auto payload_type = payload ? json::text_field(*payload, "type") : std::nullopt;
    return payload_type && *payload_type == "token_count";
}

TokenTotals& TokenTotals::operator+=(const TokenTotals& o) {
    input_tokens = runtime::saturating_add(input_tokens, o.input_tokens);
    cached_input_tokens = runtime::saturating_add(cached_input_tokens, o.cached_input_tokens);
    output_tokens = runtime::saturating_add(output_tokens, o.output_tokens);
    reasoning_output_tokens
        = runtime::saturating_add(reasoning_output_tokens, o.reasoning_output_tokens);
    total_tokens = runtime::saturating_add(total_tokens, o.total_tokens);
    return *this;
}

namespace {
std::int64_t excess(std::int64_t value, std::int64_t base) {
    if (value <= base)
        return 0;
    // Only a base below zero can make the excess overflow.
    if (base < 0 && value > std::numeric_limits<std::int64_t>::max() + base)
        return std::numeric_limits<std::int64_t>::max();
    return value - base;
}
} // namespace

TokenTotals TokenTotals::above(const TokenTotals& b) const {
    return { excess(input_tokens, b.input_tokens),
        excess(cached_input_tokens, b.cached_input_tokens), excess(output_tokens, b.output_tokens),
        excess(reasoning_output_tokens, b.reasoning_output_tokens),
        excess(total_tokens, b.total_tokens) };
}

bool TokenTotals::any_below(const TokenTotals& b) const {
    return input_tokens < b.input_tokens || cached_input_tokens < b.cached_input_tokens
        || output_tokens < b.output_tokens || reasoning_output_tokens < b.reasoning_output_tokens
        || total_tokens < b.total_tokens;
}

TokenTotals TokenTotals::at_least_zero() const {
    return { std::max<std::int64_t>(0, input_tokens),
        std::max<std::int64_t>(0, cached_input_tokens), std::max<std::int64_t>(0, output_tokens),
        std::max<std::int64_t>(0, reasoning_output_tokens),
        std::max<std::int64_t>(0, total_tokens) };
}

std::optional<TokenTotals> total_token_usage(const simdjson::dom::element& info) {
    if (!json::is_object(info))
        return std::nullopt;
    const auto total = json::field(info, "total_token_usage");
    if (!total || !json::is_object(*total))
        return std::nullopt;
    TokenTotals t;
    t.input_tokens = json::count_or_zero(json::field(*total, "input_tokens"));
    t.cached_input_tokens = json::count_or_zero(json::field(*total, "cached_input_tokens"));
    t.output_tokens = json::count_or_zero(json::field(*total, "output_tokens"));
    t.reasoning_output_tokens = json::count_or_zero(json::field(*total, "reasoning_output_tokens"));
    t.total_tokens = json::count_or_zero(json::field(*total, "total_tokens"));
    return t;
}

} // namespace tarnwell::scanner
