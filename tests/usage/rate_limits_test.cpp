// Rate-limit snapshots on token_count lines in every shape Codex has written, and what follows
// from them: the state now, resets, pace and what each task consumed.

#include "localization/catalogue.hpp"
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

// A window whose reset is given relative to the line, as Codex wrote it before resets_at.
json window_in(double used, std::int64_t minutes, std::int64_t resets_in_seconds) {
    return { { "used_percent", used }, { "window_minutes", minutes },
        { "resets_in_seconds", resets_in_seconds } };
}

json snapshot(json primary, json secondary = nullptr, const std::string& id = "codex") {
    return { { "limit_id", id }, { "limit_name", nullptr }, { "primary", std::move(primary) },
        { "secondary", std::move(secondary) }, { "credits", nullptr }, { "plan_type", "plus" },
        { "rate_limit_reached_type", nullptr } };
}

json with_credits(json snapshot, json credits) {
    snapshot["credits"] = std::move(credits);
    return snapshot;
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

// The session file of one task, read as the usage reader reads it.
FileUsage read_task(const std::string& task, const std::string& lines) {
    FileUsage usage = read(lines);
    usage.task_id = task;
    usage.path = "/s/" + task;
    return usage;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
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
        { "the old flat form with resets_in_seconds",
            limits_line(at(0),
                { { "primary_used_percent", 55.0 }, { "primary_window_minutes", 300 },
                    { "primary_resets_in_seconds", 600 }, { "secondary_used_percent", 12.0 },
                    { "secondary_window_minutes", 10080 }, { "secondary_resets_in_seconds", 86400 } }),
            { { "codex", 300, 55, t0 + 600 }, { "codex", 10080, 12, t0 + 86400 } } },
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

// A snapshot names the end of its own period, so a reset time a whole window (and more) before
// the line cannot be true: taken as said, every later snapshot would look like a new period.
// The percentage is still good and stays.
TEST(RateLimitReading, AResetTimeBeforeItsWindowCouldHaveBegunIsLeftOut) {
    struct Case {
        const char* name;
        json window;
        std::int64_t resets_read;
        std::int64_t ignored;
    };
    const std::vector<Case> cases {
        { "Unix second 1000", window(83, 300, 1000), 0, 1 },
        { "a reset just passed, as a lagging server sends it", window(83, 300, t0 - 600), t0 - 600, 0 },
        { "a window and an hour before the line", window(83, 300, t0 - 5 * 3600 - 3600), t0 - 5 * 3600 - 3600, 0 },
        { "a second more", window(83, 300, t0 - 5 * 3600 - 3601), 0, 1 },
        { "six days back is still within a week's window", window(83, 10080, t0 - 6 * 86400), t0 - 6 * 86400, 0 },
        { "but not for the 5-hour window", window(83, 300, t0 - 6 * 86400), 0, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileUsage u = read(limits_line(at(0), snapshot(c.window)));
        ASSERT_EQ(u.limits.readings.size(), 1u);
        EXPECT_EQ(u.limits.readings[0].used_percent, 83);
        EXPECT_EQ(u.limits.readings[0].resets_at, c.resets_read);
        EXPECT_EQ(u.limits.ignored, c.ignored);
    }
}

// Codex sends the credits with some answers only; the latest that came is what the account has.
TEST(RateLimitReading, CreditsOfEverySnapshotTheLatestKept) {
    const json codex_wrote { { "has_credits", true }, { "unlimited", false }, { "balance", "12.50" } };
    struct Case {
        const char* name;
        std::vector<std::optional<json>> credits; // one line each; nothing: the key is missing
        std::optional<Credits> expected;
        std::int64_t ignored = 0;
    };
    const std::vector<Case> cases {
        { "as Codex 0.177.3 wrote them", { codex_wrote }, Credits { true, false, "12.50" } },
        { "null", { json(nullptr) }, std::nullopt },
        { "missing", { std::nullopt }, std::nullopt },
        { "an object of nulls",
            { json { { "has_credits", nullptr }, { "unlimited", nullptr }, { "balance", nullptr } } },
            std::nullopt },
        { "none",
            { json { { "has_credits", false }, { "unlimited", false }, { "balance", nullptr } } },
            Credits { false, false, "" } },
        { "unlimited without a balance", { json { { "has_credits", true }, { "unlimited", true } } },
            Credits { true, true, "" } },
        { "a balance as a number",
            { json { { "has_credits", true }, { "unlimited", false }, { "balance", 7.5 } } },
            Credits { true, false, "7.5" } },
        { "a balance that is no number",
            { json { { "has_credits", true }, { "unlimited", false }, { "balance", { { "x", 1 } } } } },
            Credits { true, false, "" }, 1 },
        { "a balance too long to be one",
            { json { { "has_credits", true }, { "unlimited", false }, { "balance", std::string(65, '9') } } },
            Credits { true, false, "" }, 1 },
        { "a later snapshot without credits keeps them", { codex_wrote, json(nullptr), std::nullopt },
            Credits { true, false, "12.50" } },
        { "a later snapshot's credits replace them",
            { codex_wrote, json { { "has_credits", true }, { "unlimited", false }, { "balance", "11.00" } } },
            Credits { true, false, "11.00" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string lines;
        for (std::size_t i = 0; i < c.credits.size(); ++i) {
            json s = snapshot(window(13 + static_cast<double>(i), 300, t0 + 3600));
            if (c.credits[i])
                s["credits"] = *c.credits[i];
            else
                s.erase("credits");
            lines += limits_line(at(60 * static_cast<std::int64_t>(i)), s);
        }
        const FileUsage u = read(lines);
        std::optional<Credits> got;
        for (const auto& credit : u.limits.credits)
            if (u.limits.limit_ids.at(credit.family) == "codex")
                got = credit.credits;
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(u.limits.ignored, c.ignored);
    }

    // A snapshot that carries nothing but credits still tells of its family.
    json credits_only = with_credits(snapshot(nullptr, nullptr, "codex_bengalfox"), codex_wrote);
    credits_only["plan_type"] = nullptr;
    const FileUsage only = read(limits_line(at(0), credits_only));
    ASSERT_EQ(only.limits.families.size(), 1u);
    EXPECT_EQ(only.limits.families[0].limit_id, "codex_bengalfox");
    ASSERT_EQ(only.limits.credits.size(), 1u);
    EXPECT_EQ(only.limits.limit_ids.at(only.limits.credits[0].family), "codex_bengalfox");
}

// Repeats of a snapshot are not kept as readings, but the latest line that showed each window is.
TEST(RateLimitReading, TheLatestLineOfEachWindowIsKept) {
    const std::int64_t reset5 = t0 + 3600, reset_week = t0 + 5 * 86400;
    const FileUsage u = read(limits_line(at(0), snapshot(window(13, 300, reset5), window(41, 10080, reset_week)))
        + limits_line(at(60), snapshot(window(13, 300, reset5), window(41, 10080, reset_week)))
        + limits_line(at(90), snapshot(window(3, 300, reset5), nullptr, "codex_bengalfox"))
        + limits_line(at(120), snapshot(window(13, 300, reset5))));
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> seen;
    for (const auto& s : u.limits.seen)
        seen.emplace_back(u.limits.limit_ids.at(s.family), s.window_minutes, s.at_us);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen,
        (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> {
            { "codex", 300, (t0 + 120) * 1000000 }, { "codex", 10080, (t0 + 60) * 1000000 },
            { "codex_bengalfox", 300, (t0 + 90) * 1000000 } }));
    EXPECT_EQ(u.limits.readings.size(), 3u);
}

// A repeat on a line whose time cannot be read says nothing of when the window was last seen.
TEST(RateLimitReading, ALineWithoutATimeLeavesTheLatestLineAsItWas) {
    const json same = snapshot(window(13, 300, t0 + 3600));
    const FileUsage u = read(limits_line(at(0), same) + limits_line(at(60), same)
        + limits_line("not a time", same));
    ASSERT_EQ(u.limits.seen.size(), 1u);
    EXPECT_EQ(u.limits.seen[0].at_us, (t0 + 60) * 1000000);
}

// A snapshot that carries only credits: the credits are taken, the family's plan, name and the
// limit Codex said was reached stay as the window's snapshot before it gave them.
TEST(RateLimitReading, CreditsAloneLeaveTheFamilysFacts) {
    json full = snapshot(window(100, 300, t0 + 3600));
    full["limit_name"] = "Codex";
    full["rate_limit_reached_type"] = "primary";
    json credits_only = with_credits(snapshot(nullptr),
        { { "has_credits", true }, { "unlimited", false }, { "balance", "3.00" } });
    credits_only["plan_type"] = nullptr;
    const FileUsage u = read(limits_line(at(0), full) + limits_line(at(60), credits_only));
    ASSERT_EQ(u.limits.families.size(), 1u);
    EXPECT_EQ(u.limits.families[0].limit_name, "Codex");
    EXPECT_EQ(u.limits.families[0].plan_type, "plus");
    EXPECT_EQ(u.limits.families[0].reached_type, "primary");
    ASSERT_EQ(u.limits.credits.size(), 1u);
    EXPECT_EQ(u.limits.credits[0].credits.balance, "3.00");

    // Files with credits and no window: the report shows the credits and does not say that
    // nothing was found.
    const LimitsReport report = build_limits({ read_task("a", limits_line(at(0), credits_only)) }, {}, t0 + 120);
    const std::string text = limits_text(report, LimitsGrouping::task, t0 + 120, "en");
    EXPECT_TRUE(contains(text, "Credits: 3.00")) << text;
    EXPECT_FALSE(contains(text, localization::tr("en", "limits_none"))) << text;
}

// A file as the usage cache keeps it, read to its end, with two families of rate limits.
FileUsage cached_file() {
    FileUsage f;
    f.path = "/s/a.jsonl";
    f.task_id = "a";
    f.size = f.offset = 100000;
    f.head = { 0, 10, 1 };
    f.edge = { 99990, 10, 2 };
    f.limits.limit_ids = { "codex", "codex_other" };
    return f;
}

TEST(RateLimitReading, ReadingsComeBackFromTheCacheAsTheyWereAndDamageIsRefused) {
    // Two families, both windows, times out of line order, fractions, a reset not said (0) and
    // extremes: everything the packed form of the cache must carry exactly.
    FileUsage f = cached_file();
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

// The latest line of each window and the credits stay across runs, beside the readings; a cache
// written before they were kept still reads, without them.
TEST(RateLimitReading, LatestLinesAndCreditsComeBackFromTheCache) {
    FileUsage f = cached_file();
    f.limits.readings = { { t0 * 1000000, t0 + 3600, 13.5, 300, 0 }, { t0 * 1000000, 0, 2, 44640, 1 } };
    f.limits.seen = { { (t0 + 7200) * 1000000, 300, 0 }, { t0 * 1000000, 44640, 1 } };
    f.limits.families = { { t0 * 1000000, "codex", "", "plus", "" } };
    f.limits.credits = { { t0 * 1000000, 0, { true, false, "12.50" } }, { 0, 1, { false, true, "" } } };
    UsageCache cache;
    cache.files.push_back(f);
    const std::string text = usage_cache_text(cache);
    EXPECT_EQ(parse_usage_cache(text).files, cache.files);

    // The two lists as a cache of the earlier form lacks them.
    const auto seen_at = text.find(",\"seen\":");
    const auto ignored_at = text.find(",\"ignored\":", seen_at);
    ASSERT_NE(seen_at, std::string::npos);
    ASSERT_NE(ignored_at, std::string::npos);
    std::string earlier = text;
    earlier.erase(seen_at, ignored_at - seen_at);
    const FileLimits back = parse_usage_cache(earlier).files.at(0).limits;
    EXPECT_EQ(back.readings, f.limits.readings);
    EXPECT_TRUE(back.seen.empty());
    EXPECT_TRUE(back.credits.empty());

    for (const char* lists : { ",\"seen\":[[0,300,2]],\"credits\":[]", ",\"seen\":[[0,0,0]],\"credits\":[]",
             ",\"seen\":[[0,300]],\"credits\":[]", ",\"seen\":[],\"credits\":[[0,2,true,false,\"\"]]",
             ",\"seen\":[],\"credits\":[[0,0,1,false,\"\"]]", ",\"seen\":[],\"credits\":[[0,0,true,false]]" }) {
        SCOPED_TRACE(lists);
        std::string damaged = earlier;
        damaged.insert(seen_at, lists);
        EXPECT_THROW(parse_usage_cache(damaged), std::runtime_error);
    }
}

FileUsage file_of(const std::string& task, std::vector<WindowReading> readings, std::vector<WindowSeen> seen = {}) {
    FileUsage f;
    f.task_id = task;
    f.path = "/s/" + task;
    for (auto& r : readings)
        f.limits.readings.push_back(std::move(r));
    f.limits.seen = std::move(seen);
    f.limits.limit_ids = { "codex" };
    f.limits.families.push_back({ 0, "codex", "", "plus", "" });
    return f;
}

WindowReading reading(std::int64_t seconds, double used, std::int64_t resets_at, std::int64_t minutes = 300) {
    return { (t0 + seconds) * 1000000, resets_at, used, minutes, 0 };
}

WindowSeen seen_at(std::int64_t seconds, std::int64_t minutes = 300) {
    return { (t0 + seconds) * 1000000, minutes, 0 };
}

// The family's latest snapshot was taken `seconds` after t0 and named `reached`.
FileUsage reported(FileUsage f, std::int64_t seconds, const std::string& reached) {
    f.limits.families = { { (t0 + seconds) * 1000000, "codex", "", "plus", reached } };
    return f;
}

double consumed(const LimitsReport& report, const std::string& limit_id, std::int64_t minutes) {
    double sum = 0;
    for (const auto& row : report.rows)
        for (const auto& c : row.consumed)
            if (c.limit_id == limit_id && c.window_minutes == minutes)
                sum += c.percent;
    return sum;
}

const WindowState* window_of(const LimitsReport& report, const std::string& limit_id, std::int64_t minutes) {
    for (const auto& f : report.families)
        for (const auto& w : f.windows)
            if (f.limit_id == limit_id && w.window_minutes == minutes)
                return &w;
    return nullptr;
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
    // 6 points since the period began 1000 s before now: 91 more take 91 × 1000 / 6 s from now,
    // after the reset.
    ASSERT_TRUE(w.full_at.has_value());
    EXPECT_EQ(*w.full_at, t0 + 4 * 3600 + 1000 + 91 * 1000 / 6);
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
    EXPECT_NE(en.find("Week: 100% · until "), std::string::npos) << en;
    const std::string text = limits_text(report, LimitsGrouping::task, now, "en");
    EXPECT_NE(text.find("last seen 83% before it"), std::string::npos) << text;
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

// A new period begins with a new reset time, a line after the reset time, or a drop where no reset
// time is known; a drop within a known period is none, and reset times taken from
// resets_in_seconds wander by a second without beginning one. Read from real lines, so the
// reading's part (resets_in_seconds, a reset time left out) is in it too.
TEST(RateLimits, PeriodsBeginAtResetsNotAtEveryDrop) {
    const std::int64_t reset = t0 + 3600;
    const json no_reset_80 { { "used_percent", 80 }, { "window_minutes", 300 } };
    const json no_reset_3 { { "used_percent", 3 }, { "window_minutes", 300 } };
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, json>> lines; // seconds after t0, the 5-hour window
        std::vector<bool> resets; // of the history in order
        double consumed;
        std::int64_t ignored = 0;
    };
    const std::vector<Case> cases {
        { "a new reset time", { { 0, window(80, 300, reset) }, { 600, window(3, 300, reset + 18000) } },
            { false, true }, 3 },
        { "a line after the reset time", { { 0, window(80, 300, t0 + 600) }, { 900, window(82, 300, t0 + 600) } },
            { false, true }, 82 },
        { "a drop without reset times", { { 0, no_reset_80 }, { 600, no_reset_3 } }, { false, true }, 3 },
        { "a drop with the same reset time is none",
            { { 0, window(80, 300, reset) }, { 600, window(75, 300, reset) }, { 1200, window(77, 300, reset) } },
            { false, false, false }, 2 },
        { "resets_in_seconds wandering by a second",
            { { 0, window_in(20, 300, 3600) }, { 600, window_in(22, 300, 2999) }, { 1200, window_in(25, 300, 2401) } },
            { false, false, false }, 5 },
        { "resets_in_seconds two minutes apart", { { 0, window_in(20, 300, 3600) }, { 600, window_in(22, 300, 3120) } },
            { false, false }, 2 },
        { "resets_in_seconds more than two minutes apart",
            { { 0, window_in(20, 300, 3600) }, { 600, window_in(22, 300, 3121) } }, { false, true }, 22 },
        // Taken as said, the second snapshot would come after its reset and be charged whole.
        { "a reset time long past", { { 0, window(83, 300, 1000) }, { 600, window(85, 300, 1000) } },
            { false, false }, 2, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string lines;
        for (const auto& [seconds, w] : c.lines)
            lines += limits_line(at(seconds), snapshot(w));
        const LimitsReport report = build_limits({ read_task("a", lines) }, {}, t0 + 1800);
        std::vector<bool> resets;
        for (const auto& p : report.history)
            resets.push_back(p.reset);
        EXPECT_EQ(resets, c.resets);
        EXPECT_DOUBLE_EQ(consumed(report, "codex", 300), c.consumed);
        EXPECT_EQ(report.ignored, c.ignored);
    }
}

// Codex 0.177.3 writes only the last family of an answer that carried two: the other family's
// windows are simply not on that line, which must not read as a reset or a drop.
TEST(RateLimits, AFamilyMissingFromASnapshotIsNoReset) {
    const std::int64_t reset5 = t0 + 3600, reset_week = t0 + 5 * 86400;
    const std::string first = limits_line(at(0), snapshot(window(30, 300, reset5), window(40, 10080, reset_week)));
    const std::string other = limits_line(at(600), snapshot(window(7, 300, reset5), nullptr, "codex_bengalfox"));
    const std::string later = limits_line(at(1200), snapshot(window(32, 300, reset5), window(41, 10080, reset_week)));
    struct Case {
        const char* name;
        std::vector<FileUsage> files;
    };
    const std::vector<Case> cases {
        { "within one file", { read_task("a", first + other + later) } },
        { "across files", { read_task("a", first + later), read_task("b", other) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LimitsReport report = build_limits(c.files, {}, t0 + 1800);
        for (const auto& p : report.history)
            EXPECT_FALSE(p.reset) << p.limit_id << " " << p.window_minutes;
        EXPECT_EQ(report.periods, 3);
        EXPECT_DOUBLE_EQ(consumed(report, "codex", 300), 2);
        EXPECT_DOUBLE_EQ(consumed(report, "codex", 10080), 1);
        const WindowState* five = window_of(report, "codex", 300);
        ASSERT_NE(five, nullptr);
        EXPECT_EQ(five->used_percent, 32);
        EXPECT_FALSE(five->reset_since);
        ASSERT_NE(window_of(report, "codex_bengalfox", 300), nullptr);
    }
}

// The pace is the rise over the look-back that ends now (or at the latest line, when the clock is
// behind it): a pause since the last rise slows it, a flat stretch longer than the look-back ends
// it, and it never names a time that has come.
TEST(RateLimits, PaceLooksBackFromNowAndNeverIntoThePast) {
    const std::int64_t reset5 = t0 + 5 * 3600, reset_week = t0 + 6 * 86400;
    struct Case {
        const char* name;
        std::vector<WindowReading> readings;
        std::vector<WindowSeen> seen;
        std::int64_t now; // seconds after t0
        std::optional<std::int64_t> full_at; // seconds after t0
        bool before_reset = false;
        std::int64_t observed = 0; // seconds after t0
    };
    const std::vector<Case> cases {
        { "a steady rise up to now", { reading(0, 10, reset5), reading(1800, 20, reset5) }, {}, 1800,
            1800 + 80 * 1800 / 10, true, 1800 },
        { "the same rise asked half an hour later", { reading(0, 10, reset5), reading(1800, 20, reset5) }, {}, 3600,
            3600 + 80 * 3600 / 10, false, 1800 },
        { "a later line still at 20 %", { reading(0, 10, reset5), reading(1800, 20, reset5) }, { seen_at(3000) },
            3000, 3000 + 80 * 3000 / 10, false, 3000 },
        { "a clock behind the latest line", { reading(0, 10, reset5), reading(1800, 20, reset5) }, {}, 1000,
            1800 + 80 * 1800 / 10, true, 1800 },
        { "flat for longer than the look-back", { reading(0, 10, reset5), reading(1800, 20, reset5) }, {},
            1800 + 3601, std::nullopt, false, 1800 },
        { "two minutes of lines, asked later", { reading(0, 10, reset5), reading(120, 12, reset5) }, {}, 400,
            std::nullopt, false, 120 },
        { "a drop within the period", { reading(0, 30, reset5), reading(1800, 25, reset5) }, {}, 1800,
            std::nullopt, false, 1800 },
        { "a period begun within the look-back counts from its first snapshot",
            { reading(0, 50, t0 + 600), reading(3000, 2, t0 + 3000 + 18000), reading(3600, 8, t0 + 3000 + 18000) },
            {}, 3600, 3600 + 92 * 600 / 6, true, 3600 },
        // The estimate would fall within the current second: no time that has not come yet.
        { "full within the second", { reading(0, 10, reset5), reading(1000, 99.99, reset5) }, {}, 1000,
            std::nullopt, false, 1000 },
        { "the week looks back a day",
            { reading(0, 10, reset_week, 10080), reading(43200, 12, reset_week, 10080),
                reading(129600, 20, reset_week, 10080) },
            {}, 129600, 129600 + 80 * 86400 / 8, false, 129600 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LimitsReport report = build_limits({ file_of("a", c.readings, c.seen) }, {}, t0 + c.now);
        ASSERT_EQ(report.families.size(), 1u);
        ASSERT_EQ(report.families[0].windows.size(), 1u);
        const WindowState& w = report.families[0].windows[0];
        EXPECT_EQ(w.observed_at_us, (t0 + c.observed) * 1000000);
        if (!c.full_at) {
            EXPECT_FALSE(w.full_at.has_value()) << *w.full_at - t0;
            continue;
        }
        ASSERT_TRUE(w.full_at.has_value());
        EXPECT_EQ(*w.full_at, t0 + *c.full_at);
        EXPECT_EQ(w.full_before_reset, c.before_reset);
    }
}

// The folder the pace went wrong in: the 5-hour window rose to 35 % by 18:55 and stayed there;
// at 20:58 the pace of the old rise named a full time of 20:43. The lines that kept showing 35 %,
// in the task's own file or another's, are the ones the state was last seen on.
TEST(RateLimits, AFlatStretchUpToNowGivesNoPaceAndItsLatestLineIsTheOneSeen) {
    const std::int64_t reset5 = t0 + 4 * 3600;
    const auto at35 = [&](std::int64_t seconds) {
        return limits_line(at(seconds), snapshot(window(35, 300, reset5)));
    };
    const std::string rise = limits_line(at(2105), snapshot(window(20, 300, reset5))) + at35(3600);
    const std::int64_t now = t0 + 10980;
    struct Case {
        const char* name;
        std::vector<FileUsage> files;
        std::int64_t observed; // seconds after t0
    };
    const std::vector<Case> cases {
        { "the task's own file repeating it", { read_task("a", rise + at35(4200) + at35(6000) + at35(10500)) }, 10500 },
        { "another task's file showing it later",
            { read_task("a", rise + at35(4200)), read_task("b", at35(9000) + at35(10800)) }, 10800 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LimitsReport report = build_limits(c.files, {}, now);
        EXPECT_EQ(report.history.size(), 2u);
        const WindowState* w = window_of(report, "codex", 300);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->full_at.has_value()) << iso_utc(*w->full_at);
        EXPECT_EQ(w->observed_at_us, (t0 + c.observed) * 1000000);
        const auto doc = limits_json(report, LimitsGrouping::task, false);
        EXPECT_EQ(doc["limits"][0]["windows"][0]["observed_at"], at(c.observed));
        EXPECT_TRUE(doc["limits"][0]["windows"][0]["full_at"].is_null());
        EXPECT_FALSE(contains(limits_text(report, LimitsGrouping::task, now, "en"), "at this pace"));
    }
}

// A family blocks while one of its windows is full and has not reset, and while Codex's own word
// that a limit was reached stands: until one of the family's windows resets after it was said.
TEST(RateLimits, BlockingFollowsFullWindowsAndCodexsWordUntilAReset) {
    const std::int64_t reset = t0 + 3600;
    struct Case {
        const char* name;
        std::vector<FileUsage> files;
        std::int64_t now; // seconds after t0
        bool reached_holds;
        bool blocking;
    };
    const std::vector<Case> cases {
        { "reported, the window not reset yet", { reported(file_of("a", { reading(0, 60, reset) }), 0, "rate_limit_reached") },
            1800, true, true },
        { "reported at 11:00, the window reset at 12:00, asked at 21:00",
            { reported(file_of("a", { reading(0, 60, reset) }), 0, "rate_limit_reached") }, 10 * 3600, false, false },
        { "reported after a reset that had passed before",
            { reported(file_of("a", { reading(-7200, 60, t0 - 3600) }), 0, "rate_limit_reached") }, 600, true, true },
        { "reported, no reset time known",
            { reported(file_of("a", { reading(0, 60, 0) }), 0, "rate_limit_reached") }, 10 * 3600, true, true },
        { "reported, without windows", { reported(file_of("a", {}), 0, "rate_limit_reached") }, 10 * 3600, true, true },
        { "a full window until its reset", { file_of("a", { reading(0, 100, reset) }) }, 1800, false, true },
        { "a full window at its reset", { file_of("a", { reading(0, 100, reset) }) }, 3600, false, false },
        { "a later snapshot in another file no longer says it",
            { reported(file_of("a", { reading(0, 60, reset) }), 0, "rate_limit_reached"),
                reported(file_of("b", { reading(600, 61, reset) }), 600, "") },
            1800, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t now = t0 + c.now;
        const LimitsReport report = build_limits(c.files, {}, now);
        ASSERT_EQ(report.families.size(), 1u);
        const FamilyState& f = report.families[0];
        EXPECT_EQ(f.reached_holds, c.reached_holds);
        EXPECT_EQ(f.blocking(), c.blocking);
        EXPECT_EQ(limits_json(report, LimitsGrouping::task, false)["limits"][0]["blocking"], c.blocking);
        for (const std::string language : { "de", "en" }) {
            const std::string text = limits_text(report, LimitsGrouping::task, now, language);
            EXPECT_EQ(contains(text, language == "de" ? "  Codex meldet: Limit erreicht (rate_limit_reached)\n"
                                                      : "  Codex reports: limit reached (rate_limit_reached)\n"),
                c.reached_holds)
                << text;
        }
    }
}

// A full window without a known reset time (the old flat form) blocks without naming a time.
TEST(RateLimits, TheBlockedSentenceNamesTheResetOnlyWhenItIsKnown) {
    struct Case {
        std::int64_t resets_at;
        std::string language;
        std::string sentence;
    };
    const std::vector<Case> cases {
        { 0, "de", "\n  Blockiert: das Limit 5 h ist ausgeschöpft.\n" },
        { 0, "en", "\n  Blocked: the 5 h limit is used up.\n" },
        { t0 + 3600, "de", "\n  Blockiert: das Limit 5 h ist ausgeschöpft bis 12:00.\n" },
        { t0 + 3600, "en", "\n  Blocked: the 5 h limit is used up until 12:00.\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language + " " + std::to_string(c.resets_at));
        const std::int64_t now = t0 + 600;
        const LimitsReport report = build_limits({ file_of("a", { reading(0, 100, c.resets_at) }) }, {}, now);
        const std::string text = limits_text(report, LimitsGrouping::task, now, c.language);
        EXPECT_TRUE(contains(text, c.sentence)) << text;
        EXPECT_FALSE(contains(text, "1970")) << text;
    }
}

// German writes "42,5 %", English "42.5%", as the task table writes the context column.
TEST(RateLimits, PercentagesAsEachLanguageWritesThem) {
    struct Case {
        double percent;
        std::string de, en;
    };
    const std::vector<Case> cases {
        { 42, "42 %", "42%" },
        { 42.5, "42,5 %", "42.5%" },
        { 0, "0 %", "0%" },
        { 100, "100 %", "100%" },
        { 12.34, "12,3 %", "12.3%" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(percent_text(c.percent, "de"), c.de);
        EXPECT_EQ(percent_text(c.percent, "en"), c.en);
        const std::int64_t now = t0 + 600;
        const LimitsReport report = build_limits({ file_of("a", { reading(0, c.percent, t0 + 3600) }) }, {}, now);
        EXPECT_EQ(limits_line(report, now, "de"), "5 h: " + c.de + " · bis 12:00" + (c.percent >= 100 ? " · blockiert" : ""));
        EXPECT_EQ(limits_line(report, now, "en"), "5 h: " + c.en + " · until 12:00" + (c.percent >= 100 ? " · blocked" : ""));
    }
}

// The credits come from the latest snapshot that carried any, over all files; null when none did.
TEST(RateLimits, CreditsOfTheLatestSnapshotThatCarriedThem) {
    const auto line = [](std::int64_t seconds, json credits) {
        return limits_line(at(seconds), with_credits(snapshot(window(13, 300, t0 + 3600)), std::move(credits)));
    };
    const json balance { { "has_credits", true }, { "unlimited", false }, { "balance", "12.50" } };
    const json later_balance { { "has_credits", true }, { "unlimited", false }, { "balance", "11.00" } };
    struct Case {
        const char* name;
        std::vector<FileUsage> files;
        json credits;
        std::string line; // in the English report; empty: none
    };
    const std::vector<Case> cases {
        { "never seen", { read_task("a", line(0, nullptr)) }, nullptr, "" },
        { "as Codex wrote them", { read_task("a", line(0, balance)) },
            { { "has_credits", true }, { "unlimited", false }, { "balance", "12.50" } }, "  Credits: 12.50\n" },
        { "a later file's credits", { read_task("a", line(600, later_balance)), read_task("b", line(0, balance)) },
            { { "has_credits", true }, { "unlimited", false }, { "balance", "11.00" } }, "  Credits: 11.00\n" },
        { "a later file without credits", { read_task("a", line(0, balance)), read_task("b", line(600, nullptr)) },
            { { "has_credits", true }, { "unlimited", false }, { "balance", "12.50" } }, "  Credits: 12.50\n" },
        { "unlimited", { read_task("a", line(0, { { "has_credits", true }, { "unlimited", true }, { "balance", nullptr } })) },
            { { "has_credits", true }, { "unlimited", true }, { "balance", nullptr } }, "  Credits: unlimited\n" },
        { "none", { read_task("a", line(0, { { "has_credits", false }, { "unlimited", false }, { "balance", nullptr } })) },
            { { "has_credits", false }, { "unlimited", false }, { "balance", nullptr } }, "  Credits: none\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t now = t0 + 1200;
        const LimitsReport report = build_limits(c.files, {}, now);
        const auto doc = limits_json(report, LimitsGrouping::task, false);
        ASSERT_EQ(doc["limits"].size(), 1u);
        EXPECT_EQ(doc["limits"][0]["credits"], c.credits);
        const std::string text = limits_text(report, LimitsGrouping::task, now, "en");
        if (c.line.empty())
            EXPECT_FALSE(contains(text, "Credits")) << text;
        else
            EXPECT_TRUE(contains(text, c.line)) << text;
    }
}

// The report word for word in both languages: the German texts as they always were, the English
// percentages as the program writes them elsewhere.
TEST(RateLimits, TheReportWordForWord) {
    FileUsage f = file_of("a",
        { reading(0, 40, t0 + 3600), reading(0, 71, t0 + 4 * 86400 + 3600, 10080), reading(600, 42.5, t0 + 3600) });
    f.limits.credits = { { t0 * 1000000, 0, { true, false, "12.50" } } };
    f.limits.ignored = 2;
    const std::int64_t now = t0 + 900; // Thursday 11:15 in Berlin
    const LimitsReport report = build_limits({ f }, {}, now);
    struct Case {
        std::string language, line, text;
    };
    const std::vector<Case> cases {
        { "de", "5 h: 42,5 % · bis 12:00 | Woche: 71 % · bis Mo 12:00",
            "codex · Plan plus\n"
            "  5 h: 42,5 % · Reset 12:00 (noch 45 min) · bei diesem Tempo reicht es bis zum Reset · gesehen 11:10\n"
            "  Woche: 71 % · Reset Mo 12:00 (noch 4 T 0 h 45 min) · gesehen 11:00\n"
            "  Credits: 12.50\n"
            "\n"
            "Verbrauch je Aufgabe (Prozentpunkte, aus ganzzahligen Schnappschüssen abgeleitet):\n"
            "  5 h 2,5 %  a  (ohne Titel)\n"
            "2 unglaubwürdige Werte wurden übergangen.\n" },
        { "en", "5 h: 42.5% · until 12:00 | Week: 71% · until Mon 12:00",
            "codex · plan plus\n"
            "  5 h: 42.5% · resets 12:00 (in 45 min) · at this pace it lasts until the reset · seen 11:10\n"
            "  Week: 71% · resets Mon 12:00 (in 4 d 0 h 45 min) · seen 11:00\n"
            "  Credits: 12.50\n"
            "\n"
            "Consumption by task (percentage points, derived from whole-percent snapshots):\n"
            "  5 h 2.5%  a  (untitled)\n"
            "2 implausible values were left out.\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(limits_line(report, now, c.language), c.line);
        EXPECT_EQ(limits_text(report, LimitsGrouping::task, now, c.language), c.text);
    }
    EXPECT_EQ(limits_text({}, LimitsGrouping::task, now, "de"),
        "Keine Rate-Limits in den Sitzungsdateien gefunden (Codex schreibt sie nur bei Anmeldung über ein "
        "ChatGPT-Abo).\n");
}

// Every sentence of every branch comes from the catalogue: a key that is missing or misspelt would
// show as itself, a placeholder not filled as {name}.
TEST(RateLimits, EveryBranchOfTheReportIsInTheCatalogue) {
    FileUsage a = file_of("a",
        { reading(0, 40, t0 + 3600), reading(0, 100, 0, 10080), reading(0, 83, t0 + 60, 14400),
            reading(0, 5, t0 + 86400, 90), reading(600, 60, t0 + 3600) });
    a.limits.credits = { { t0 * 1000000, 0, { true, true, "" } } };
    a.limits.ignored = 1;
    FileUsage b;
    b.task_id = "b";
    b.path = "/s/b";
    b.limits.limit_ids = { "codex_other" };
    b.limits.readings = { { t0 * 1000000, t0 + 7200, 100, 300, 0 }, { (t0 + 30) * 1000000, t0 + 7200, 100, 300, 0 } };
    b.limits.families = { { t0 * 1000000, "codex_other", "Spark", "pro", "rate_limit_reached" } };
    b.limits.credits = { { t0 * 1000000, 0, { false, false, "" } } };
    const std::int64_t now = t0 + 900;
    for (const auto grouping : { LimitsGrouping::task, LimitsGrouping::project, LimitsGrouping::day }) {
        const LimitsReport report = build_limits({ a, b }, {}, now, grouping);
        for (const std::string language : { "de", "en" }) {
            SCOPED_TRACE(language + " " + std::to_string(static_cast<int>(grouping)));
            const std::string text = limits_text(report, grouping, now, language) + limits_line(report, now, language);
            EXPECT_FALSE(contains(text, "limits_")) << text;
            EXPECT_FALSE(contains(text, "{")) << text;
            EXPECT_EQ(contains(text, " %"), language == "de") << text;
        }
    }
}

} // namespace
} // namespace tarnwell::usage
