#pragma once
// Rate-limit snapshots as Codex writes them on its token_count lines ("rate_limits"): per limit
// family (limit_id, "codex" when missing) up to two windows, each with the used percentage, its
// length in minutes and when it resets, and the account's credits. Windows are told apart by their
// length, never by their slot: an account with a weekly limit only gets it as "primary".

#include <cstdint>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::usage {

// One window as one line saw it. A file holds thousands of them, so the family is an index into
// its FileLimits::limit_ids rather than a text of its own.
struct WindowReading {
    std::int64_t at_us = 0; // the line's time, UTC microseconds
    std::int64_t resets_at = 0; // Unix seconds; 0 when the line did not say
    double used_percent = 0;
    std::int64_t window_minutes = 0;
    std::uint32_t family = 0; // index into FileLimits::limit_ids

    bool operator==(const WindowReading&) const = default;
};

// The latest line of a file that showed a window. Repeats of a reading are not kept, so this is
// later than the window's last reading while Codex kept repeating it.
struct WindowSeen {
    std::int64_t at_us = 0;
    std::int64_t window_minutes = 0;
    std::uint32_t family = 0; // index into FileLimits::limit_ids

    bool operator==(const WindowSeen&) const = default;
};

// What a family's latest snapshot said beside its windows.
struct FamilyReading {
    std::int64_t at_us = 0;
    std::string limit_id;
    std::string limit_name;
    std::string plan_type;
    std::string reached_type; // rate_limit_reached_type, empty when none
    bool operator==(const FamilyReading&) const = default;
};

// The account's credits as a snapshot carried them.
struct Credits {
    bool has_credits = false;
    bool unlimited = false;
    std::string balance; // as Codex wrote it ("12.50"); empty when it did not say

    bool operator==(const Credits&) const = default;
};

// The latest credits a family's snapshots carried in one file. A snapshot without credits leaves
// them as they were: Codex sends them only with some answers.
struct CreditsReading {
    std::int64_t at_us = 0;
    std::uint32_t family = 0; // index into FileLimits::limit_ids
    Credits credits;

    bool operator==(const CreditsReading&) const = default;
};

// The rate limits of one session file: every window reading that differs from the file's previous
// reading of the same window (in line order), when each window was last shown, the latest family
// facts and credits, and how many values were not believable and left out.
struct FileLimits {
    std::vector<std::string> limit_ids; // the families that readings name
    std::vector<WindowReading> readings;
    std::vector<FamilyReading> families; // one per limit_id, the latest
    std::vector<WindowSeen> seen; // one per window, its latest line (in line order)
    std::vector<CreditsReading> credits; // one per family that carried any, the latest
    std::int64_t ignored = 0;

    const std::string& limit_id(const WindowReading& r) const { return limit_ids.at(r.family); }
    // The index of a family in limit_ids, added when new.
    std::uint32_t family_index(std::string_view limit_id);

    bool operator==(const FileLimits&) const = default;
};

// Takes the "rate_limits" value of a token_count line written at `at_us` (UTC microseconds; 0 when
// its time did not read). Accepts the current form, resets_in_seconds instead of resets_at,
// resets_at as a number or a numeric text, the old flat form (primary_used_percent …), and null
// or all-null values, which say nothing. A negative, non-finite or over-1000 % value, a window
// without a sensible length or a reset time years away is counted in `ignored`, never kept; a
// reset time more than a window (and an hour) before the line is counted and the window kept
// without it.
void take_rate_limits(const simdjson::dom::element& rate_limits, std::int64_t at_us, FileLimits& out);

inline constexpr std::int64_t FIVE_HOURS = 300;
inline constexpr std::int64_t ONE_WEEK = 10080;

} // namespace tarnwell::usage
