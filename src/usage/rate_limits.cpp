#include "usage/rate_limits.hpp"

#include "scanner/json_util.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace tarnwell::usage {

namespace json = scanner::json;

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// A number, or a text holding one (resets_at has been written both ways).
std::optional<double> number_of(const std::optional<element>& value) {
    if (!value)
        return std::nullopt;
    switch (value->type()) {
    case element_type::INT64:
        return static_cast<double>(value->get_int64().value_unsafe());
    case element_type::UINT64:
        return static_cast<double>(value->get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return value->get_double().value_unsafe();
    case element_type::STRING: {
        const std::string text(value->get_string().value_unsafe());
        if (text.empty() || text.size() > 32)
            return std::nullopt;
        char* end = nullptr;
        const double d = std::strtod(text.c_str(), &end);
        if (end != text.c_str() + text.size())
            return std::nullopt;
        return d;
    }
    default:
        return std::nullopt;
    }
}

bool is_null_or_missing(const std::optional<element>& value) {
    return !value || value->type() == element_type::NULL_VALUE;
}

// The longest window Codex has used is a week; a month leaves room for what may come.
constexpr double max_window_minutes = 31.0 * 24 * 60;
// A reset more than a year after the line is no real reset time.
constexpr double max_reset_ahead_seconds = 366.0 * 24 * 3600;
// A snapshot names the end of the period it belongs to, so its reset cannot lie a whole window
// before the line; the hour leaves room for a server that lags behind its own reset.
constexpr double past_reset_slack_seconds = 3600;
// A balance is a short number; anything longer is no balance.
constexpr std::size_t max_balance_bytes = 64;

void note_seen(FileLimits& out, std::uint32_t family, std::int64_t minutes, std::int64_t at_us) {
    // A line without a readable time says nothing about when the window was last seen.
    if (!at_us)
        return;
    for (auto& seen : out.seen) {
        if (seen.family == family && seen.window_minutes == minutes) {
            seen.at_us = std::max(seen.at_us, at_us);
            return;
        }
    }
    out.seen.push_back({ at_us, minutes, family });
}

struct Raw {
    std::optional<double> used, minutes, resets_at, resets_in;
};

void take_window(const Raw& raw, std::string_view limit_id, std::int64_t at_us, FileLimits& out) {
    // Codex drops a window that says nothing; so does this reading.
    if (!raw.used && !raw.minutes && !raw.resets_at && !raw.resets_in)
        return;
    const double used = raw.used.value_or(0);
    const double minutes = raw.minutes.value_or(0);
    const double line_seconds = static_cast<double>(at_us) / 1e6;
    double resets = 0;
    if (raw.resets_at)
        resets = *raw.resets_at;
    else if (raw.resets_in && at_us)
        resets = line_seconds + *raw.resets_in;
    const bool believable = std::isfinite(used) && used >= 0 && used <= 1000
        && std::isfinite(minutes) && minutes >= 1 && minutes <= max_window_minutes
        && std::isfinite(resets) && resets >= 0
        && (resets == 0 || !at_us || resets <= line_seconds + max_reset_ahead_seconds)
        && (!raw.resets_in || (std::isfinite(*raw.resets_in) && *raw.resets_in >= 0));
    if (!believable) {
        ++out.ignored;
        return;
    }
    if (resets > 0 && at_us && resets < line_seconds - minutes * 60 - past_reset_slack_seconds) {
        // Taken as said, every later snapshot would open a new period and charge its whole
        // percentage; the percentage itself is still good.
        ++out.ignored;
        resets = 0;
    }
    WindowReading r;
    r.at_us = at_us;
    r.family = out.family_index(limit_id);
    r.window_minutes = static_cast<std::int64_t>(std::llround(minutes));
    r.used_percent = used;
    r.resets_at = static_cast<std::int64_t>(std::llround(resets));
    note_seen(out, r.family, r.window_minutes, at_us);
    // Only what changed since the file's last reading of this window is kept: Codex repeats the
    // snapshot on every count.
    for (auto it = out.readings.rbegin(); it != out.readings.rend(); ++it) {
        if (it->family == r.family && it->window_minutes == r.window_minutes) {
            if (it->used_percent == r.used_percent && it->resets_at == r.resets_at)
                return;
            break;
        }
    }
    out.readings.push_back(std::move(r));
}

Raw raw_window(const element& window) {
    Raw raw;
    raw.used = number_of(json::field(window, "used_percent"));
    raw.minutes = number_of(json::field(window, "window_minutes"));
    raw.resets_at = number_of(json::field(window, "resets_at"));
    raw.resets_in = number_of(json::field(window, "resets_in_seconds"));
    return raw;
}

std::string text_or_empty(const element& object, std::string_view key) {
    const auto t = json::text_field(object, key);
    return t ? std::string(*t) : std::string();
}

bool is_true(const std::optional<element>& value) {
    bool b = false;
    return value && value->type() == element_type::BOOL && !value->get_bool().get(b) && b;
}

// {has_credits, unlimited, balance}; null, a missing value or an object of nulls says nothing.
std::optional<Credits> credits_of(const element& limits, FileLimits& out) {
    const auto value = json::field(limits, "credits");
    if (!value || !json::is_object(*value))
        return std::nullopt;
    const auto has = json::field(*value, "has_credits");
    const auto unlimited = json::field(*value, "unlimited");
    const auto balance = json::field(*value, "balance");
    if (is_null_or_missing(has) && is_null_or_missing(unlimited) && is_null_or_missing(balance))
        return std::nullopt;
    Credits c;
    c.has_credits = is_true(has);
    c.unlimited = is_true(unlimited);
    if (!is_null_or_missing(balance)) {
        // Codex writes the balance as a text; a bare number is taken in its usual form.
        if (balance->type() == element_type::STRING)
            c.balance = std::string(balance->get_string().value_unsafe());
        else if (number_of(balance))
            c.balance = json::to_text(*balance);
        else
            ++out.ignored;
        if (c.balance.size() > max_balance_bytes) {
            ++out.ignored;
            c.balance.clear();
        }
    }
    return c;
}

} // namespace

std::uint32_t FileLimits::family_index(std::string_view limit_id) {
    for (std::size_t i = 0; i < limit_ids.size(); ++i)
        if (limit_ids[i] == limit_id)
            return static_cast<std::uint32_t>(i);
    limit_ids.emplace_back(limit_id);
    return static_cast<std::uint32_t>(limit_ids.size() - 1);
}

void take_rate_limits(const element& limits, std::int64_t at_us, FileLimits& out) {
    if (!json::is_object(limits))
        return;
    std::string limit_id = text_or_empty(limits, "limit_id");
    if (limit_id.empty())
        limit_id = "codex";
    bool any_window = false;
    for (const char* slot : { "primary", "secondary" }) {
        const auto window = json::field(limits, slot);
        if (window && json::is_object(*window)) {
            take_window(raw_window(*window), limit_id, at_us, out);
            any_window = true;
        }
    }
    if (!any_window) {
        // The old flat form: primary_used_percent, primary_window_minutes, …
        for (const std::string slot : { "primary", "secondary" }) {
            Raw raw;
            raw.used = number_of(json::field(limits, slot + "_used_percent"));
            raw.minutes = number_of(json::field(limits, slot + "_window_minutes"));
            raw.resets_at = number_of(json::field(limits, slot + "_resets_at"));
            raw.resets_in = number_of(json::field(limits, slot + "_resets_in_seconds"));
            take_window(raw, limit_id, at_us, out);
        }
    }
    FamilyReading family;
    family.at_us = at_us;
    family.limit_id = limit_id;
    family.limit_name = text_or_empty(limits, "limit_name");
    family.plan_type = text_or_empty(limits, "plan_type");
    family.reached_type = text_or_empty(limits, "rate_limit_reached_type");
    const std::optional<Credits> credits = credits_of(limits, out);
    const bool says_something = !family.limit_name.empty() || !family.plan_type.empty()
        || !family.reached_type.empty() || !is_null_or_missing(json::field(limits, "primary"))
        || !is_null_or_missing(json::field(limits, "secondary"))
        || json::field(limits, "primary_used_percent");
    if (credits) {
        const std::uint32_t index = out.family_index(limit_id);
        const auto known = std::find_if(out.credits.begin(), out.credits.end(),
            [&](const CreditsReading& c) { return c.family == index; });
        if (known == out.credits.end())
            out.credits.push_back({ at_us, index, *credits });
        else if (at_us >= known->at_us)
            *known = { at_us, index, *credits };
    }
    if (!says_something && !credits)
        return;
    for (auto& known : out.families) {
        if (known.limit_id == limit_id) {
            // A snapshot of credits alone leaves the family's name, plan and reached type as
            // they were.
            if (says_something && at_us >= known.at_us)
                known = std::move(family);
            return;
        }
    }
    out.families.push_back(std::move(family));
}

} // namespace tarnwell::usage
