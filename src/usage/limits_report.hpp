#pragma once
// The rate limits over all session files: the current state of every window, its history with
// the resets found in it, the pace towards 100 %, and what each task consumed of each window.
// Derived from whole-percent snapshots that Codex repeats on its token counts (docs/limits.md).

#include "model/task_record.hpp"
#include "usage/usage_file.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::usage {

struct WindowState {
    std::string limit_id;
    std::int64_t window_minutes = 0;
    double used_percent = 0; // as last seen
    std::int64_t resets_at = 0; // Unix seconds, 0 unknown
    std::int64_t observed_at_us = 0; // the latest line that still showed it
    bool reset_since = false; // its reset time has passed since: 0 % known now
    bool blocking = false; // at 100 % or more and not reset since
    // Unix seconds when the pace of the last look-back (ending now or at the latest line, if
    // later) reaches 100 %; always after now, none without a rise.
    std::optional<std::int64_t> full_at;
    bool full_before_reset = false; // whether that comes before the window resets
};

struct FamilyState {
    std::string limit_id;
    std::string limit_name;
    std::string plan_type;
    std::string reached_type; // as the latest snapshot of the family said
    std::vector<WindowState> windows; // shortest window first
    std::int64_t observed_at_us = 0; // the line of the family's latest snapshot
    // The reached type still holds: none of the family's windows has reset since that snapshot.
    bool reached_holds = false;
    std::optional<Credits> credits; // the latest any snapshot of the family carried
    bool blocking() const;
};

struct HistoryPoint {
    std::string limit_id;
    std::int64_t window_minutes = 0;
    std::int64_t at_us = 0;
    double used_percent = 0;
    std::int64_t resets_at = 0;
    std::string task_id;
    bool reset = false; // the first point of a new window period
};

struct Consumption {
    std::string limit_id;
    std::int64_t window_minutes = 0;
    double percent = 0;
};

struct ConsumptionRow {
    std::string key; // task id, project folder or local day
    std::string title; // of a task; empty when the title index does not list it
    bool indexed = true;
    std::string project; // of a task
    std::vector<Consumption> consumed;
};

enum class LimitsGrouping { task, project, day };

struct LimitsReport {
    std::vector<FamilyState> families;
    std::vector<HistoryPoint> history; // every distinct snapshot in time order
    std::vector<ConsumptionRow> rows; // by the grouping asked for, most consumed first
    std::int64_t ignored = 0; // values left out as not believable
    std::int64_t periods = 0; // window periods seen
};

// `now_seconds` is the current time (Unix seconds); reset and pace are judged against it.
LimitsReport build_limits(const std::vector<FileUsage>& files,
    const std::vector<model::TaskRecord>& tasks, std::int64_t now_seconds,
    LimitsGrouping grouping = LimitsGrouping::task);

// "5 h", "Woche"/"Week" for 10080 minutes, "2 T"/"2 d", "90 min".
std::string window_name(std::int64_t minutes, bool german);

// A used percentage or a number of percentage points as the language writes it: whole values
// without a decimal, others with one ("42 %", "42,5 %" / "42%", "42.5%").
std::string percent_text(double percent, const std::string& language);

// "2026-12-17T14:30:00Z".
std::string iso_utc(std::int64_t unix_seconds);

// {"limits": [...], "tasks" | "projects" | "days": [...], "ignored_values": n} and with `history`
// the snapshots too.
nlohmann::ordered_json limits_json(const LimitsReport& report, LimitsGrouping grouping, bool history);

// The compact line of the window and the command line: "5 h: 42 % · bis 14:30 | Woche: 71 % · bis
// Di 11:00" ("de" or "en"); empty when no snapshot is known.
std::string limits_line(const LimitsReport& report, std::int64_t now_seconds, const std::string& language);

// The readable report of `tarnwell-cli limits`.
std::string limits_text(const LimitsReport& report, LimitsGrouping grouping, std::int64_t now_seconds,
    const std::string& language);

} // namespace tarnwell::usage
