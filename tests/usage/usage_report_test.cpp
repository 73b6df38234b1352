// Prices, the cost estimate, the groupings and the usage command of tarnwell-cli.

#include "support/test_support.hpp"
#include "usage/task_usage.hpp"
#include "usage/usage_report.hpp"
#include "usage_lines.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tarnwell::usage {
namespace {

using namespace test;
using tarnwell::testing::run_program;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

PriceTable table_of(const std::string& models) {
    return parse_price_table(R"({"date":"2025-11-13","source":"list","models":)" + models + "}");
}

TEST(UsagePrices, CostOfUncachedCachedOutputAndReasoning) {
    const PriceTable prices = table_of(R"({"m":{"input":2,"cached_input":0.5,"output":8},
        "r":{"input":2,"cached_input":0.5,"output":8,"reasoning":4}})");
    // 1,000,000 input of which 400,000 cached, 100,000 output of which 30,000 reasoning.
    const Counters t { 1000000, 400000, 100000, 30000, 1100000 };
    EXPECT_NEAR(cost_usd(*prices.find("m"), t), 0.6 * 2 + 0.4 * 0.5 + 0.1 * 8, 1e-12);
    EXPECT_NEAR(cost_usd(*prices.find("r"), t), 0.6 * 2 + 0.4 * 0.5 + 0.07 * 8 + 0.03 * 4, 1e-12);
    EXPECT_EQ(prices.find("m-2025-04-14"), prices.find("m"));
    EXPECT_EQ(prices.find("m-mini"), nullptr);
    EXPECT_EQ(prices.find("x-2025-04-14"), nullptr);
}

TEST(UsagePrices, BrokenTablesAreRefusedWithTheReason) {
    const std::vector<std::pair<std::string, std::string>> cases {
        { "[]", "no JSON object" },
        { R"({"source":"s","models":{}})", "\"date\"" },
        { R"({"date":"d","source":"s","models":{"m":{"input":1,"cached_input":1}}})",
            "\"output\"" },
        { R"({"date":"d","source":"s","models":{"m":{"input":-1,"cached_input":1,"output":1}}})",
            "\"input\"" },
        // A price no model ever had would print a wrapped, negative cost.
        { R"({"date":"d","source":"s","models":{"m":{"input":1,"cached_input":1,"output":1e300}}})",
            "\"output\" must be a number from 0 to 100000" },
        { R"({"date":"d","source":"s","models":{"m":{"input":1e400,"cached_input":1,"output":1}}})",
            "no JSON object" },
    };
    for (const auto& [text, reason] : cases) {
        try {
            parse_price_table(text);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
}

TEST(UsagePrices, AUserTableReplacesTheShippedOne) {
    TempDir dir;
    const PriceTable shipped = load_price_table(shipped_price_file(), dir / "none.json");
    EXPECT_FALSE(shipped.date.empty());
    EXPECT_NE(shipped.find("gpt-5"), nullptr);
    write_bytes(dir / "prices.json",
        R"({"date":"2030-01-01","source":"mine","models":{"m":{"input":1,"cached_input":1,"output":1}}})");
    const PriceTable user = load_price_table(shipped_price_file(), dir / "prices.json");
    EXPECT_EQ(user.date, "2030-01-01");
    EXPECT_EQ(user.find("gpt-5"), nullptr);
    write_bytes(dir / "prices.json", "{");
    EXPECT_THROW(load_price_table(shipped_price_file(), dir / "prices.json"), std::runtime_error);
}

TEST(UsageReport, IsoWeeks) {
    const std::vector<std::pair<std::string, std::string>> cases { { "2025-03-01", "2025-W09" },
        { "2021-01-03", "2020-W53" }, { "2024-12-30", "2025-W01" }, { "2026-12-31", "2026-W53" },
        { "2025-02-30", "" }, { "2025-3-01", "" } };
    for (const auto& [date, week] : cases)
        EXPECT_EQ(iso_week(date), week) << date;
}

// Two tasks in two projects, a task the title index does not list (in its session's working
// folder), two models of which one has no price, over three days.
struct Example {
    std::vector<FileUsage> files;
    std::vector<model::TaskRecord> tasks;
    PriceTable prices = table_of(R"({"gpt-5":{"input":1,"cached_input":0.1,"output":10}})");

    Example() {
        model::TaskRecord a;
        a.task_id = "a";
        a.title = "Alpha";
        a.workspace = "/work/Alpha";
        model::TaskRecord b = a;
        b.task_id = "b";
        b.title = "Beta";
        b.workspace = "";
        tasks = { a, b };
        FileUsage fa;
        fa.task_id = "a";
        fa.days = { { "2025-03-01", "gpt-5", { 1000000, 0, 0, 0, 1000000 } },
            { "2025-03-09", "gpt-5", { 0, 0, 100000, 0, 100000 } } };
        FileUsage fb;
        fb.task_id = "b";
        fb.days = { { "2025-03-09", "gpt-5", { 2000000, 1000000, 0, 0, 2000000 } },
            { "2025-03-10", "local-model", { 10, 0, 0, 0, 10 } } };
        FileUsage other;
        other.task_id = "c";
        other.cwd = "/work/Gamma";
        other.days = { { "2025-03-01", "gpt-5", { 5, 0, 0, 0, 5 } } };
        files = { fa, fb, other };
    }
};

TEST(UsageReport, GroupingsFiltersAndCost) {
    const Example e;
    struct Case {
        Grouping grouping;
        UsageFilter filter;
        std::vector<std::string> keys;
        std::vector<std::int64_t> totals;
        std::vector<std::optional<double>> costs;
    };
    const std::vector<Case> cases {
        { Grouping::day, {}, { "2025-03-01", "2025-03-09", "2025-03-10" }, { 1000005, 2100000, 10 },
            { 1.000005, 2.1, std::nullopt } },
        { Grouping::week, {}, { "2025-W09", "2025-W10", "2025-W11" }, { 1000005, 2100000, 10 },
            { 1.000005, 2.1, std::nullopt } },
        { Grouping::month, {}, { "2025-03" }, { 3100015 }, { std::nullopt } },
        { Grouping::project, {}, { "", "/work/Alpha", "/work/Gamma" }, { 2000010, 1100000, 5 },
            { std::nullopt, 2.0, 0.000005 } },
        { Grouping::model, {}, { "gpt-5", "local-model" }, { 3100005, 10 },
            { 3.100005, std::nullopt } },
        { Grouping::task, {}, { "b", "a", "c" }, { 2000010, 1100000, 5 },
            { std::nullopt, 2.0, 0.000005 } },
        { Grouping::day, { "2025-03-02", "2025-03-09", "" }, { "2025-03-09" }, { 2100000 },
            { 2.1 } },
        { Grouping::project, { "", "", "alpha" }, { "/work/Alpha" }, { 1100000 }, { 2.0 } },
        { Grouping::project, { "", "", "gamma" }, { "/work/Gamma" }, { 5 }, { 0.000005 } },
    };
    for (const auto& c : cases) {
        const UsageReport report = build_report(e.files, e.tasks, e.prices, c.grouping, c.filter);
        std::vector<std::string> keys;
        std::vector<std::int64_t> totals;
        std::vector<std::optional<double>> costs;
        std::int64_t sum = 0;
        for (const auto& row : report.rows) {
            keys.push_back(row.key);
            totals.push_back(row.tokens.total_tokens);
            costs.push_back(row.cost());
            sum += row.tokens.total_tokens;
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(totals, c.totals);
        ASSERT_EQ(costs.size(), c.costs.size());
        for (std::size_t i = 0; i < costs.size(); ++i) {
            ASSERT_EQ(costs[i].has_value(), c.costs[i].has_value()) << keys[i];
            if (costs[i]) {
                EXPECT_NEAR(*costs[i], *c.costs[i], 1e-9) << keys[i];
            }
        }
        EXPECT_EQ(report.totals.tokens.total_tokens, sum);
    }
}

TEST(UsageReport, JsonCsvAndTextCarryTheEstimateAndTheTokensWithoutPrice) {
    const Example e;
    UsageReport report = build_report(e.files, e.tasks, e.prices, Grouping::project);
    const auto json = report_json(report, e.prices);
    ASSERT_EQ(json["projects"].size(), 3u);
    EXPECT_TRUE(json["projects"][0]["project"].is_null());
    // Partly priced: no cost, but the priced part and the tokens without a price.
    EXPECT_TRUE(json["projects"][0]["cost_usd"].is_null());
    EXPECT_DOUBLE_EQ(json["projects"][0]["priced_cost_usd"].get<double>(), 1.1);
    EXPECT_EQ(json["projects"][0]["unpriced_tokens"], 10);
    EXPECT_EQ(json["projects"][1]["project"], "/work/Alpha");
    EXPECT_DOUBLE_EQ(json["projects"][1]["cost_usd"].get<double>(), 2.0);
    EXPECT_TRUE(json["totals"]["cost_usd"].is_null());
    EXPECT_DOUBLE_EQ(json["totals"]["priced_cost_usd"].get<double>(), 3.100005);
    EXPECT_EQ(json["totals"]["unpriced_tokens"], 10);
    EXPECT_EQ(json["totals"]["unindexed_tasks"], 1);
    EXPECT_EQ(json["totals"]["unindexed_tokens"], 5);
    EXPECT_TRUE(json["totals"]["complete"].get<bool>());
    EXPECT_EQ(json["prices"]["date"], "2025-11-13");

    EXPECT_EQ(report_csv(report),
        "project,input_tokens,cached_input_tokens,output_tokens,reasoning_output_tokens,"
        "total_tokens,cost_usd,priced_cost_usd,unpriced_tokens\r\n"
        ",2000010,1000000,0,0,2000010,,1.1,10\r\n"
        "/work/Alpha,1000000,0,100000,0,1100000,2,2,0\r\n"
        "/work/Gamma,5,0,0,0,5,0.000005,0.000005,0\r\n");

    const std::string de = report_text(report, e.prices, "de");
    EXPECT_NE(de.find("(ohne Arbeitsordner)"), std::string::npos);
    EXPECT_NE(de.find("≥ 1,10"), std::string::npos) << de;
    EXPECT_NE(de.find("Schätzung nach der Preistabelle vom 2025-11-13 (list)"), std::string::npos);
    EXPECT_NE(de.find("10 Token ohne Preis"), std::string::npos);
    EXPECT_NE(de.find("5 Token (0,0 %) aus 1 Aufgaben ohne Eintrag im Titelverzeichnis"),
        std::string::npos)
        << de;
    EXPECT_NE(de.find("2.000.010"), std::string::npos);
    // Counts are grouped the program's one way in both languages.
    const std::string en = report_text(report, e.prices, "en");
    EXPECT_NE(en.find("2.000.010"), std::string::npos) << en;
    EXPECT_EQ(en.find("2,000,010"), std::string::npos);
    EXPECT_NE(en.find("estimate from the price table of 2025-11-13"), std::string::npos);
    EXPECT_NE(en.find("from 1 tasks that the title index does not list"), std::string::npos);
    EXPECT_EQ(en.find("Incomplete"), std::string::npos);
    report.errors = { "/codex/archived_sessions: Permission denied" };
    EXPECT_NE(report_text(report, e.prices, "en").find("Incomplete: 1 files or folders"),
        std::string::npos);
    EXPECT_FALSE(report_json(report, e.prices)["totals"]["complete"].get<bool>());
}

TEST(UsageReport, TextsFromSessionFilesCannotActOnTheTerminalOrTheSpreadsheet) {
    Example e;
    e.tasks[0].title = "Alpha\x1b]0;owned\x07";
    e.tasks[0].workspace = "/work/\x1b[2JAlpha\r\nevil";
    const UsageReport report = build_report(e.files, e.tasks, e.prices, Grouping::task);
    for (const std::string& out : { report_csv(report), report_text(report, e.prices, "en") }) {
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    }
    // The table keeps its own line feeds: one line per row, a rule and the totals.
    const std::string text = report_text(report, e.prices, "en");
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 6) << text;
    EXPECT_NE(text.find("(untitled)"), std::string::npos) << text;
    const std::string csv = report_csv(report);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4) << csv;
}

TEST(UsageReport, TheFilesOfOneTaskAreOneCount) {
    // Hand counts. File 1: 100 → 400 input (output 10 → 40). File 2 begins where file 1 ended
    // (400/40) and goes on to 1000/100: only 600/60 of it is new. File 3 begins anew at 50/5.
    const auto file = [](std::string path, std::int64_t at, Counters first, Counters last,
                          std::vector<DayUsage> days) {
        FileUsage f;
        f.path = std::move(path);
        f.task_id = "t";
        f.counted = true;
        f.first = first;
        f.first_at_us = at;
        f.first_date = days.front().date;
        f.first_model = days.front().model;
        f.last = last;
        f.last_at_us = at + 1000;
        f.days = std::move(days);
        return f;
    };
    const auto c = [](std::int64_t input, std::int64_t output) {
        return Counters { input, 0, output, 0, input + output };
    };
    const FileUsage one = file("/s/1.jsonl", 1000, c(100, 10), c(400, 40),
        { { "2025-03-01", "m", c(400, 40) } });
    const FileUsage continued = file("/s/2.jsonl", 5000, c(400, 40), c(1000, 100),
        { { "2025-03-01", "m", c(500, 50) }, { "2025-03-02", "m", c(500, 50) } });
    const FileUsage anew = file("/s/3.jsonl", 9000, c(50, 5), c(80, 8),
        { { "2025-03-03", "m", c(80, 8) } });
    struct Case {
        const char* name;
        std::vector<FileUsage> files;
        std::vector<DayUsage> days;
        std::int64_t restarts;
        Counters last;
    };
    const std::vector<Case> cases {
        { "a continued file", { one, continued },
            { { "2025-03-01", "m", c(500, 50) }, { "2025-03-02", "m", c(500, 50) } }, 0,
            c(1000, 100) },
        // The same files listed in another order: time order decides, not the listing.
        { "listed late first", { continued, one },
            { { "2025-03-01", "m", c(500, 50) }, { "2025-03-02", "m", c(500, 50) } }, 0,
            c(1000, 100) },
        { "a file that begins anew", { one, anew },
            { { "2025-03-01", "m", c(400, 40) }, { "2025-03-03", "m", c(80, 8) } }, 1, c(80, 8) },
        { "continued, then anew", { anew, continued, one },
            { { "2025-03-01", "m", c(500, 50) }, { "2025-03-02", "m", c(500, 50) },
                { "2025-03-03", "m", c(80, 8) } },
            1, c(80, 8) },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto tasks = task_usage(k.files);
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].days, k.days);
        EXPECT_EQ(tasks[0].restarts, k.restarts);
        EXPECT_EQ(tasks[0].last, k.last);
    }
}

// The command on a small folder: every grouping's JSON has its key and totals that agree.
TEST(UsageCommand, EveryGroupingAsJsonCsvAndTable) {
    TempDir dir;
    const std::string a = "0197a1b2-0000-7000-8000-000000000001";
    const std::string b = "0197a1b2-0000-7000-8000-000000000002";
    const fs::path root = dir / "codex";
    // The program folder of the run holds the shipped price table, as an installed one does.
    fs::create_directories(dir / "assets");
    fs::copy_file(shipped_price_file(), dir / "assets" / "prices.json");
    write_bytes(root / "session_index.jsonl",
        "{\"id\":\"" + a
            + "\",\"thread_name\":\"A\",\"updated_at\":\"2025-03-01T00:00:00Z\"}\n"
              "{\"id\":\""
            + b + "\",\"thread_name\":\"B\",\"updated_at\":\"2025-03-01T00:00:00Z\"}\n");
    write_bytes(
        root / "sessions" / "2025" / "03" / "01" / ("rollout-2025-03-01T10-00-00-" + a + ".jsonl"),
        meta(a, "/nonexistent/a") + turn("2025-03-01T10:00:00Z", "gpt-5")
            + count("2025-03-01T10:00:00Z", 1000, 200, 100, 10)
            + count("2025-03-05T10:00:00Z", 3000, 1200, 300, 30));
    write_bytes(root / "archived_sessions" / ("rollout-2025-03-02T10-00-00-" + b + ".jsonl"),
        meta(b, "/nonexistent/b") + turn("2025-03-02T10:00:00Z", "no-such-model")
            + count("2025-03-02T10:00:00Z", 50, 0, 5, 0));
    const std::vector<std::string> env { "TARNWELL_PROGRAM_DIR=" + dir.path().string(),
        "TARNWELL_CONFIG_DIR=" + (dir / "config").string(), "TARNWELL_LANGUAGE=en",
        "TARNWELL_CODEX_ROOT=", "CODEX_HOME=", "TARNWELL_CACHE=" };
    const std::vector<std::string> common { "usage", "--codex-root", root.string(), "--cache",
        (dir / "cache" / "summaries.json").string() };
    const std::vector<std::pair<std::string, std::string>> groupings { { "day", "days" },
        { "week", "weeks" }, { "month", "months" }, { "project", "projects" },
        { "model", "models" }, { "task", "tasks" } };
    for (const auto& [by, plural] : groupings) {
        auto args = common;
        args.insert(args.end(), { "--by", by, "--json" });
        const auto run = run_program(TARNWELL_CLI_PATH, args, env);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto out = nlohmann::json::parse(run.out);
        ASSERT_TRUE(out[plural].is_array()) << run.out;
        std::int64_t sum = 0;
        for (const auto& row : out[plural])
            sum += row["total_tokens"].get<std::int64_t>();
        EXPECT_EQ(sum, 3355) << by;
        EXPECT_EQ(out["totals"]["total_tokens"], 3355);
        EXPECT_EQ(out["totals"]["unpriced_tokens"], 55);
        EXPECT_TRUE(out["totals"]["cost_usd"].is_null());
        EXPECT_TRUE(out["prices"]["date"].is_string());
    }
    EXPECT_TRUE(fs::exists(dir / "cache" / "usage_cache.json"));

    auto args = common;
    args.insert(
        args.end(), { "--by", "day", "--since", "2025-03-02", "--until", "2025-03-04", "--csv" });
    const auto csv = run_program(TARNWELL_CLI_PATH, args, env);
    ASSERT_EQ(csv.exit_code, 0) << csv.err;
    EXPECT_EQ(csv.out,
        "date,input_tokens,cached_input_tokens,output_tokens,reasoning_output_tokens,"
        "total_tokens,cost_usd,priced_cost_usd,unpriced_tokens\r\n2025-03-02,50,0,5,0,55,,0,55\r\n");

    args = common;
    args.insert(args.end(), { "--by", "task", "--project", "NONEXISTENT/A" });
    const auto table = run_program(TARNWELL_CLI_PATH, args, env);
    ASSERT_EQ(table.exit_code, 0) << table.err;
    EXPECT_NE(table.out.find(a), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find(b), std::string::npos);
    EXPECT_NE(table.out.find("Total"), std::string::npos);
    EXPECT_NE(table.out.find("Costs are an estimate"), std::string::npos);

    args = common;
    args.insert(args.end(), { "--since", "2025-13-01" });
    EXPECT_NE(run_program(TARNWELL_CLI_PATH, args, env).exit_code, 0);
}

} // namespace
} // namespace tarnwell::usage
