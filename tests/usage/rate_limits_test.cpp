// Rate-limit snapshots on token_count lines in every shape Codex has written, and what follows
// from them: the state now, resets, pace and what each task consumed.

#include "support/test_support.hpp"
#include "usage/limits_report.hpp"
#include "usage/usage_cache.hpp"
#include "usage/usage_file.hpp"
#include "usage_lines.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tarnwell::usage {
namespace {

using namespace test;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

// 2026-12-17T10:00:00Z and later times as the lines write them.
constexpr std::int64_t t0 = 1797501600;
std::string at(std::int64_t seconds_after) {
    return iso_utc(t0 + seconds_after);
}

std::string limits_line(const std::string& timestamp, const json& rate_limits, bool figures = true) {
    json info = nullptr;
    if (figures)
        info = { { "total_token_usage",
            { { "input_tokens", 10 }, { "cached_input_tokens", 0 }, { "output_tokens", 1 },
                { "reasoning_output_tokens", 0 }, { "total_tokens", 11 } } } };
    return line_of(timestamp, "event_msg",
        { { "type", "token_count" }, { "info", info }, { "rate_limits", rate_limits } });
}

json window(double used, std::int64_t minutes, std::int64_t resets_at) {
    return { { "used_percent", used }, { "window_minutes", minutes }, { "resets_at", resets_at } };
}

json snapshot(json primary, json secondary = nullptr, const std::string& id = "codex") {
    return { { "limit_id", id }, { "limit_name", nullptr }, { "primary", std::move(primary) },
        { "secondary", std::move(secondary) }, { "credits", nullptr }, { "plan_type", "plus" },
        { "rate_limit_reached_type", nullptr } };
}

FileUsage read(const std::string& lines) {
    TempDir dir;
    write_bytes(dir / "f.jsonl", lines);
    UsageReader reader;
    FileUsage usage;
    platform::InputFile in;
    std::error_code ec;
    EXPECT_TRUE(in.open(dir / "f.jsonl", ec));
    reader.read_on(in, usage, ec);
    return usage;
}

TEST(RateLimitReading, EveryShapeCodexHasWritten) {
    const std::int64_t reset5 = t0 + 3600, reset_week = t0 + 5 * 86400;
    struct Case {
        const char* name;
        std::string lines;
        std::vector<std::tuple<std::string, std::int64_t, double, std::int64_t>> windows;
        std::int64_t ignored = 0;
    };
    const std::vector<Case> cases {
        { "both windows", limits_line(at(0), snapshot(window(13, 300, reset5), window(41, 10080, reset_week))),
            { { "codex", 300, 13, reset5 }, { "codex", 10080, 41, reset_week } } },
        // A weekly-only account gets the week as primary: the length decides.
        { "weekly only, as primary", limits_line(at(0), snapshot(window(7, 10080, reset_week))),
            { { "codex", 10080, 7, reset_week } } },
        { "resets_in_seconds relative to the line",
            limits_line(at(0),
                snapshot({ { "used_percent", 20 }, { "window_minutes", 300 }, { "resets_in_seconds", 600 } })),
            { { "codex", 300, 20, t0 + 600 } } },
        { "resets_at as a numeric text",
            limits_line(at(0),
                snapshot({ { "used_percent", 20 }, { "window_minutes", 300 },
                    { "resets_at", std::to_string(reset5) } })),
            { { "codex", 300, 20, reset5 } } },
        { "the old flat form",
            limits_line(at(0),
                { { "primary_used_percent", 55.0 }, { "primary_window_minutes", 300 },
                    { "secondary_used_percent", 12.0 }, { "secondary_window_minutes", 10080 } }),
            { { "codex", 300, 55, 0 }, { "codex", 10080, 12, 0 } } },
        { "null and all-null say nothing",
            limits_line(at(0), nullptr) + limits_line(at(1), snapshot(nullptr, nullptr)), {} },
        { "a snapshot on a count without figures (429)",
            limits_line(at(0), snapshot(window(100, 300, reset5)), false),
            { { "codex", 300, 100, reset5 } } },
        { "another family", limits_line(at(0), snapshot(window(3, 300, reset5), nullptr, "codex_bengalfox")),
            { { "codex_bengalfox", 300, 3, reset5 } } },
        { "repeated snapshots are one reading",
            limits_line(at(0), snapshot(window(13, 300, reset5))) + limits_line(at(60), snapshot(window(13, 300, reset5)))
                + limits_line(at(120), snapshot(window(14, 300, reset5))),
            { { "codex", 300, 13, reset5 }, { "codex", 300, 14, reset5 } } },
        // Values that cannot be true are counted and never shown.
        { "implausible values",
            limits_line(at(0), snapshot(window(-3, 300, reset5))) + limits_line(at(1), snapshot(window(1500, 300, reset5)))
                + limits_line(at(2), snapshot(window(10, 300, t0 + 5LL * 365 * 86400)))
                + limits_line(at(3), snapshot(window(10, 0, reset5)))
                + limits_line(at(4), snapshot({ { "used_percent", "NaN" }, { "window_minutes", 300 } })),
            {}, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileUsage u = read(c.lines);
        std::vector<std::tuple<std::string, std::int64_t, double, std::int64_t>> got;
        for (const auto& r : u.limits.readings)
            got.emplace_back(u.limits.limit_id(r), r.window_minutes, r.used_percent, r.resets_at);
        EXPECT_EQ(got, c.windows);
        EXPECT_EQ(u.limits.ignored, c.ignored);
    }
}

TEST(RateLimitReading, ReadingsComeBackFromTheCacheAsTheyWereAndDamageIsRefused) {
    // Two families, both windows, times out of line order, fractions, a reset not said (0) and
    // extremes: everything the packed form of the cache must carry exactly.
    FileUsage f;
    f.path = "/s/a.jsonl";
    f.task_id = "a";
    f.size = f.offset = 100000;
    f.head = { 0, 10, 1 };
    f.edge = { 99990, 10, 2 };
    f.limits.limit_ids = { "codex", "codex_other" };
    f.limits.readings = { { (t0 + 60) * 1000000, t0 + 3600, 13.5, 300, 0 },
        { t0 * 1000000, t0 + 3600, 14, 300, 0 }, { t0 * 1000000, 0, 0.001, 10080, 1 },
        { 0, t0 + 86400, 1000, 44640, 1 }, { 9'000'000'000'000'000'000LL, 0, 0, 1, 0 } };
    f.limits.families = { { t0 * 1000000, "codex", "", "plus", "" } };
    f.limits.ignored = 3;
    UsageCache cache;
    cache.files.push_back(f);
    const std::string text = usage_cache_text(cache);
    EXPECT_EQ(parse_usage_cache(text).files, cache.files);

    const std::string key = "\"readings\":\"";
    const auto packed_at = text.find(key) + key.size();
    const auto replaced = [&](const std::string& packed) {
        std::string damaged = text;
        return damaged.replace(packed_at, text.find('"', packed_at) - packed_at, packed);
    };
    EXPECT_EQ(parse_usage_cache(replaced("")).files[0].limits.readings.size(), 0u);
    for (const char* packed : { "1,300,10,5,2;", "1,300,1001,5,0;", "1,0,10,5,0;", "1,300,10,-5,0;",
             "1,300,NaN,5,0;", "1,300,10,5,0", "1,300,10;", "x,300,10,5,0;", "1,300,-1,5,0;" }) {
        SCOPED_TRACE(packed);
        EXPECT_THROW(parse_usage_cache(replaced(packed)), std::runtime_error);
    }
}

FileUsage file_of(const std::string& task, std::vector<WindowReading> readings) {
    FileUsage f;
    f.task_id = task;
    f.path = "/s/" + task;
    for (auto& r : readings)
        f.limits.readings.push_back(std::move(r));
    f.limits.limit_ids = { "codex" };
    f.limits.families.push_back({ 0, "codex", "", "plus", "" });
    return f;
}

WindowReading reading(std::int64_t seconds, double used, std::int64_t resets_at, std::int64_t minutes = 300) {
    return { (t0 + seconds) * 1000000, resets_at, used, minutes, 0 };
}

TEST(RateLimits, TasksConsumeTheRisesTheirLinesReportedAndPeriodsAddUp) {
    const std::int64_t reset1 = t0 + 3 * 3600, reset2 = t0 + 8 * 3600;
    // Two tasks in parallel, then a reset: a 10 % → 14 % (a) → 15 % (b) → 20 % (a), reset,
    // 3 % (b) → 9 % (b).
    const std::vector<FileUsage> files {
        file_of("a", { reading(0, 10, reset1), reading(600, 14, reset1), reading(1800, 20, reset1) }),
        file_of("b", { reading(1200, 15, reset1), reading(4 * 3600, 3, reset2), reading(4 * 3600 + 900, 9, reset2) }),
    };
    const LimitsReport report = build_limits(files, {}, t0 + 4 * 3600 + 1000, LimitsGrouping::task);
    ASSERT_EQ(report.rows.size(), 2u);
    std::map<std::string, double> consumed;
    for (const auto& row : report.rows) {
        ASSERT_EQ(row.consumed.size(), 1u);
        consumed[row.key] = row.consumed[0].percent;
        EXPECT_FALSE(row.indexed); // no table rows given: untitled
    }
    // The first snapshot ever seen (10 %) is nobody's; first period 10 → 20 = 4 + 1 + 5.
    EXPECT_DOUBLE_EQ(consumed["a"], 4 + 5);
    EXPECT_DOUBLE_EQ(consumed["b"], 1 + 3 + 6);
    EXPECT_EQ(report.periods, 2);
    ASSERT_EQ(report.history.size(), 6u);
    EXPECT_TRUE(report.history[4].reset);

    ASSERT_EQ(report.families.size(), 1u);
    ASSERT_EQ(report.families[0].windows.size(), 1u);
    const WindowState& w = report.families[0].windows[0];
    EXPECT_DOUBLE_EQ(w.used_percent, 9);
    EXPECT_FALSE(w.reset_since);
    EXPECT_FALSE(w.blocking);
    // 6 points in 15 minutes: 91 more take 3 h 47.5 min, after the reset 3 h 45 min on.
    ASSERT_TRUE(w.full_at.has_value());
    EXPECT_EQ(*w.full_at, t0 + 4 * 3600 + 900 + 13650);
    EXPECT_FALSE(w.full_before_reset);

    // By day all of it lies on the 17th; the total is the same.
    const LimitsReport days = build_limits(files, {}, t0 + 4 * 3600 + 1000, LimitsGrouping::day);
    ASSERT_EQ(days.rows.size(), 1u);
    EXPECT_DOUBLE_EQ(days.rows[0].consumed[0].percent, 19);
}

TEST(RateLimits, ResetPassedBlockingAndTheLine) {
    const std::int64_t reset5 = t0 + 3600, reset_week = t0 + 3 * 86400;
    std::vector<FileUsage> files { file_of("a",
        { reading(0, 83, reset5), reading(10, 100, reset_week, 10080) }) };
    // Two hours later the 5-hour window has reset; the week is still full and blocks.
    const std::int64_t now = t0 + 7200;
    const LimitsReport report = build_limits(files, {}, now);
    ASSERT_EQ(report.families[0].windows.size(), 2u);
    EXPECT_TRUE(report.families[0].windows[0].reset_since);
    EXPECT_FALSE(report.families[0].windows[0].blocking);
    EXPECT_TRUE(report.families[0].windows[1].blocking);
    EXPECT_TRUE(report.families[0].blocking());
    const std::string de = limits_line(report, now, "de");
    EXPECT_NE(de.find("5 h: 0 % (zurückgesetzt)"), std::string::npos) << de;
    EXPECT_NE(de.find("Woche: 100 % · bis "), std::string::npos) << de;
    EXPECT_NE(de.find("blockiert"), std::string::npos) << de;
    const std::string en = limits_line(report, now, "en");
    EXPECT_NE(en.find("Week: 100 % · until "), std::string::npos) << en;
    const std::string text = limits_text(report, LimitsGrouping::task, now, "en");
    EXPECT_NE(text.find("last seen 83 % before it"), std::string::npos) << text;
    EXPECT_NE(text.find("Blocked: the Week limit is used up"), std::string::npos) << text;

    const auto doc = limits_json(report, LimitsGrouping::task, true);
    const auto& windows = doc["limits"][0]["windows"];
    EXPECT_EQ(windows[0]["window_minutes"], 300);
    EXPECT_TRUE(windows[0]["reset_since"].get<bool>());
    EXPECT_EQ(windows[1]["resets_at"], iso_utc(reset_week));
    EXPECT_EQ(windows[1]["observed_at"], iso_utc(t0 + 10));
    EXPECT_TRUE(windows[1]["blocking"].get<bool>());
    EXPECT_EQ(doc["history"].size(), 2u);
}

} // namespace
} // namespace tarnwell::usage
