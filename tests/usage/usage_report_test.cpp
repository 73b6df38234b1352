// Prices, the cost estimate, the groupings and the usage command of tarnwell-cli.

#include "runtime/time.hpp"
#include "support/test_support.hpp"
#include "usage/task_usage.hpp"
#include "usage/usage_report.hpp"
#include "usage_lines.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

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
        // Where a price comes from is shown as text; a number there is a broken table.
        { R"({"date":"d","source":"s","models":{"m":{"input":1,"cached_input":1,"output":1,"source":5}}})",
            "model \"m\": \"source\" must be a text" },
        { R"({"date":"d","source":"s","models":{"m":{"input":1,"cached_input":1,"output":1,"date":[]}}})",
            "\"date\" must be a text" },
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

// The models the pinned Codex CLI (0.177.3, tests/peers/package.json) offers in its model picker:
// the entries of its bundled model list with the visibility "list". A task run with any of them
// must have a cost, and the table must say where and when each price was read.
TEST(UsagePrices, EveryModelThePinnedCodexOffersHasAPriceWithItsSourceAndDate) {
    const std::vector<std::string> offered { "gpt-6.3-astra", "gpt-6.2-sol", "gpt-6.2-astra",
        "gpt-6.1-terra", "gpt-6.1-sol", "gpt-6-astra", "gpt-6-sol", "gpt-6-luna", "gpt-5.6-sol",
        "gpt-5.6-terra", "gpt-5.6-luna", "gpt-5.5" };
    TempDir dir;
    const PriceTable shipped = load_price_table(shipped_price_file(), dir / "none.json");
    for (const auto& model : offered) {
        const ModelPrice* price = shipped.find(model);
        ASSERT_NE(price, nullptr) << model;
        EXPECT_GT(price->input, price->cached_input) << model;
        EXPECT_GT(price->output, 0) << model;
    }
    for (const auto& [model, price] : shipped.models) {
        EXPECT_FALSE(price.source.empty()) << model;
        // A day, and none after the table's own date.
        EXPECT_FALSE(iso_week(price.date).empty()) << model << ": " << price.date;
        EXPECT_LE(price.date, shipped.date) << model;
    }
}

TEST(UsagePrices, TheJsonSaysWhereEachPriceComesFrom) {
    const PriceTable prices = table_of(R"({
        "a":{"input":1,"cached_input":0.1,"output":2,"source":"https://example.org/a","date":"2026-01-02"},
        "b":{"input":1,"cached_input":0.1,"output":2}})");
    const auto expected = nlohmann::ordered_json::parse(R"([
        {"model":"a","source":"https://example.org/a","date":"2026-01-02"},
        {"model":"b","source":null,"date":null}])");
    const std::vector<FileUsage> none;
    EXPECT_EQ(report_json(build_report(none, {}, prices, Grouping::model), prices)["prices"]["models"],
        expected);
    EXPECT_EQ(usage_document(none, {}, prices)["prices"]["models"], expected);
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

// Counts from outside files may lie near 2^63 - 1: a sum never wraps to a negative count, which
// would also make a row without a price look priced.
TEST(UsageReport, TokensWithoutAPriceSaturateInsteadOfWrapping) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    std::vector<FileUsage> files;
    for (const char* id : { "x", "y" }) {
        FileUsage f;
        f.task_id = id;
        f.days = { { "2025-03-01", "no-such-model", { most - 11, 0, 0, 0, most - 11 } } };
        files.push_back(f);
    }
    const PriceTable prices = table_of(R"({"gpt-5":{"input":1,"cached_input":0.1,"output":10}})");
    struct Case {
        Grouping grouping;
        std::vector<std::int64_t> unpriced; // of each row
    };
    const std::vector<Case> cases {
        { Grouping::day, { most } },
        { Grouping::model, { most } },
        { Grouping::project, { most } },
        { Grouping::task, { most - 11, most - 11 } },
    };
    for (const auto& c : cases) {
        const UsageReport report = build_report(files, {}, prices, c.grouping);
        SCOPED_TRACE(static_cast<int>(c.grouping));
        std::vector<std::int64_t> unpriced;
        for (const auto& row : report.rows) {
            unpriced.push_back(row.unpriced_tokens);
            EXPECT_FALSE(row.cost().has_value());
        }
        EXPECT_EQ(unpriced, c.unpriced);
        EXPECT_EQ(report.totals.unpriced_tokens, most);
        EXPECT_FALSE(report.totals.cost().has_value());
        EXPECT_EQ(report.unindexed_tokens, most);
        EXPECT_EQ(report_json(report, prices)["totals"]["unpriced_tokens"], most);
    }
}

// The website's document carries rows only; what the page cannot tell from them comes in its
// totals, the same figures as the command's.
TEST(UsageReport, TheWebsiteDocumentSaysTheUnindexedAndRestartedTasks) {
    Example e;
    e.files[0].restarts = 1; // task a's count began anew once
    const auto doc = usage_document(e.files, e.tasks, e.prices);
    const UsageReport report = build_report(e.files, e.tasks, e.prices, Grouping::day);
    EXPECT_EQ(doc["totals"]["unindexed_tasks"], 1);
    EXPECT_EQ(doc["totals"]["unindexed_tokens"], 5);
    EXPECT_EQ(doc["totals"]["restarted_tasks"], 1);
    EXPECT_EQ(doc["totals"]["unindexed_tasks"], report.unindexed_tasks);
    EXPECT_EQ(doc["totals"]["unindexed_tokens"], report.unindexed_tokens);
    EXPECT_EQ(doc["totals"]["restarted_tasks"], report.restarted_tasks);
}

// Every text of the table and of the lines below it, whole, in both languages.
TEST(UsageReport, TheTableSpeaksBothLanguagesWithItsOwnWords) {
    Example e;
    e.files[0].restarts = 1;
    FileUsage undated;
    undated.task_id = "d";
    undated.days = { { "", "", { 7, 0, 0, 0, 7 } } };
    e.files.push_back(undated);
    struct Case {
        Grouping grouping;
        const char* language;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases {
        { Grouping::task, "de",
            { "Aufgabe", "Eingabe", "davon Cache", "Ausgabe", "davon Reasoning", "Gesamt",
                "Kosten USD (geschätzt)", "ohne Preis", "Titel", "(ohne Titel)", "≥ 1,10", "Summe",
                "\nKosten sind eine Schätzung nach der Preistabelle vom 2025-11-13 (list).\n",
                "\n17 Token ohne Preis (Modell nicht in der Preistabelle); die Summe der Kosten "
                "zählt nur die übrigen: 3,10 USD.\n",
                "\nBei 1 Aufgaben begann die Zählung neu; gezählt ist jede Zählung.\n",
                "\nUnvollständig: 1 Dateien oder Ordner konnten nicht gelesen werden (siehe "
                "Fehlerausgabe).\n" } },
        { Grouping::task, "en",
            { "Task", "Input", "Cached", "Output", "Reasoning", "Total", "Cost USD (estimate)",
                "Unpriced", "Title", "(untitled)", "≥ 1,10",
                "\nCosts are an estimate from the price table of 2025-11-13 (list).\n",
                "\n17 tokens without a price (model not in the price table); the cost total counts "
                "only the rest: 3,10 USD.\n",
                "\nIn 1 tasks the count began anew; every count is included.\n",
                "\nIncomplete: 1 files or folders could not be read (see standard error).\n" } },
        { Grouping::model, "de", { "Modell", "(unbekannt)", "kein Preis" } },
        { Grouping::model, "en", { "Model", "(unknown)", "no price" } },
        { Grouping::day, "de", { "Tag", "(ohne Zeit)" } },
        { Grouping::day, "en", { "Day", "(no time)" } },
        { Grouping::week, "de", { "Woche" } },
        { Grouping::week, "en", { "Week" } },
        { Grouping::month, "de", { "Monat" } },
        { Grouping::month, "en", { "Month" } },
        { Grouping::project, "de", { "Projekt", "(ohne Arbeitsordner)" } },
        { Grouping::project, "en", { "Project", "(no working folder)" } },
    };
    for (const auto& c : cases) {
        UsageReport report = build_report(e.files, e.tasks, e.prices, c.grouping);
        report.errors = { "/codex/sessions: Permission denied" };
        const std::string text = report_text(report, e.prices, c.language);
        SCOPED_TRACE(text);
        for (const auto& expected : c.texts)
            EXPECT_NE(text.find(expected), std::string::npos) << expected;
        // A key that the catalogue lacks would be shown as the key itself.
        EXPECT_EQ(text.find("usage_"), std::string::npos);
    }
}

// The table's tasks name their folder as the table does; a session the title index does not
// list names it as its session_meta line wrote it. The same folder is one project either way.
TEST(UsageReport, OneFolderIsOneProjectHoweverItsPathIsWritten) {
    struct Case {
        const char* name;
        std::string cwd; // of the unindexed task
        std::vector<std::string> projects;
    };
    const std::vector<Case> cases {
        { "written alike", "/work/Alpha", { "/work/Alpha" } },
        { "a final separator", "/work/Alpha/", { "/work/Alpha" } },
        { "a dot part", "/work/./Alpha", { "/work/Alpha" } },
        { "a doubled separator", "/work//Alpha", { "/work/Alpha" } },
        { "a part up and back", "/work/Beta/../Alpha", { "/work/Alpha" } },
        { "another folder", "/work/Alphabet", { "/work/Alpha", "/work/Alphabet" } },
    };
    model::TaskRecord alpha;
    alpha.task_id = "a";
    alpha.workspace = "/work/Alpha";
    FileUsage indexed;
    indexed.task_id = "a";
    indexed.days = { { "2025-03-01", "gpt-5", { 100, 0, 0, 0, 100 } } };
    const PriceTable prices = table_of(R"({"gpt-5":{"input":1,"cached_input":0.1,"output":10}})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileUsage unindexed;
        unindexed.task_id = "c";
        unindexed.cwd = c.cwd;
        unindexed.days = { { "2025-03-01", "gpt-5", { 10, 0, 0, 0, 10 } } };
        const std::vector<FileUsage> files { indexed, unindexed };
        std::vector<std::string> projects;
        for (const auto& row : build_report(files, { alpha }, prices, Grouping::project).rows)
            projects.push_back(row.key);
        EXPECT_EQ(projects, c.projects);
        const auto by_task = build_report(files, { alpha }, prices, Grouping::task);
        ASSERT_EQ(by_task.rows.size(), 2u);
        EXPECT_EQ(by_task.rows[1].key, "c");
        EXPECT_EQ(by_task.rows[1].project, c.projects.back());
        const auto doc = usage_document(files, { alpha }, prices);
        ASSERT_EQ(doc["rows"].size(), 2u);
        EXPECT_EQ(doc["rows"][1]["task_id"], "c");
        EXPECT_EQ(doc["rows"][1]["project"], c.projects.back());
    }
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
    // File 2 as Codex may write it after a step that was not written to file 1: it begins above
    // file 1's last (450/45), so what is new is measured from file 1's last, not from its own
    // first counters.
    const FileUsage above = file("/s/2.jsonl", 5000, c(450, 45), c(1000, 100),
        { { "2025-03-01", "m", c(450, 45) }, { "2025-03-02", "m", c(550, 55) } });
    // Input above file 1's last, output below it: one counter that fell is a count begun anew.
    const FileUsage one_lower = file("/s/2.jsonl", 5000, c(450, 30), c(1000, 100),
        { { "2025-03-02", "m", c(1000, 100) } });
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
        { "continued from above the earlier last", { one, above },
            { { "2025-03-01", "m", c(450, 45) }, { "2025-03-02", "m", c(550, 55) } }, 0,
            c(1000, 100) },
        { "one counter below the earlier last", { one, one_lower },
            { { "2025-03-01", "m", c(400, 40) }, { "2025-03-02", "m", c(1000, 100) } }, 1,
            c(1000, 100) },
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

// A first count whose time cannot be read (0) must not put its file first: the time in the name
// (Codex writes it in local time; the tests run in Europe/Berlin, UTC+1 in March) stands in.
TEST(UsageReport, AFileWithoutAReadableFirstTimeTakesTheTimeOfItsName) {
    const auto utc_us = [](int day, int hour, int minute) {
        return runtime::from_civil({ 2025, 3, day, hour, minute, 0, 0 }, 0)
            .utc.time_since_epoch()
            .count();
    };
    const auto c = [](std::int64_t input, std::int64_t output) {
        return Counters { input, 0, output, 0, input + output };
    };
    // Three files of one count: 100 → 400, 400 → 700, 700 → 1000 input (a tenth as output).
    const auto file = [&](std::string name, std::int64_t at, std::int64_t from, std::int64_t to) {
        FileUsage f;
        f.path = "/s/" + name;
        f.task_id = "t";
        f.counted = true;
        f.first = c(from, from / 10);
        f.first_at_us = at;
        f.first_date = "2025-03-01";
        f.first_model = "m";
        f.last = c(to, to / 10);
        f.days = { { "2025-03-01", "m", c(to, to / 10) } };
        return f;
    };
    const std::string id = "0197a1b2-0000-7000-8000-000000000001";
    struct Case {
        const char* name;
        std::vector<FileUsage> files;
    };
    const std::vector<Case> cases {
        { "the later file",
            { file("rollout-2025-03-01T10-00-00-" + id + ".jsonl", utc_us(1, 9, 0), 100, 400),
                file("rollout-2025-03-01T11-00-00-" + id + "_b.jsonl", 0, 400, 1000) } },
        { "the earlier file, listed last",
            { file("rollout-2025-03-01T11-00-00-" + id + "_b.jsonl", utc_us(1, 10, 0), 400, 1000),
                file("rollout-2025-03-01T10-00-00-" + id + ".jsonl", 0, 100, 400) } },
        // 10:15 in Berlin is 09:15 UTC: between the files of 09:00 and 09:30. Read as UTC, the
        // name would put the file last; without it, the file would come first.
        { "the middle file, named in local time",
            { file("rollout-2025-03-01T10-00-00-" + id + ".jsonl", utc_us(1, 9, 0), 100, 400),
                file("rollout-2025-03-01T10-30-00-" + id + "_c.jsonl", utc_us(1, 9, 30), 700, 1000),
                file("rollout-2025-03-01T10-15-00-" + id + "_b.jsonl", 0, 400, 700) } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto tasks = task_usage(k.files);
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].restarts, 0);
        EXPECT_EQ(tasks[0].last, c(1000, 100));
        ASSERT_EQ(tasks[0].days.size(), 1u);
        EXPECT_EQ(tasks[0].days[0].tokens, c(1000, 100));
    }
}

TEST(UsageReport, TheTimeInASessionFileName) {
    const auto utc_us = [](int year, int month, int day, int hour, int minute) {
        return runtime::from_civil({ year, month, day, hour, minute, 0, 0 }, 0)
            .utc.time_since_epoch()
            .count();
    };
    const std::vector<std::pair<std::string, std::int64_t>> cases {
        { "/s/2025/03/01/rollout-2025-03-01T10-15-00-0197a1b2.jsonl", utc_us(2025, 3, 1, 9, 15) },
        // Summer time: two hours ahead of UTC.
        { "C:\\Users\\u\\rollout-2025-07-01T10-15-00-x_y.jsonl", utc_us(2025, 7, 1, 8, 15) },
        { "rollout-2025-03-01T10-15-00.jsonl", utc_us(2025, 3, 1, 9, 15) },
        { "/s/notes-3.jsonl", 0 },
        { "/s/rollout-0197a1b2.jsonl", 0 },
        { "/s/rollout-2025-13-01T10-15-00-x.jsonl", 0 },
        { "/s/rollout-2025-02-30T10-15-00-x.jsonl", 0 },
        { "/s/rollout-2025-03-01T25-15-00-x.jsonl", 0 },
        { "/s/rollout-2025-03-01 10-15-00-x.jsonl", 0 },
        { "/s/rollout-2025-03-01T10-15", 0 },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(_time_of_file_name(path), expected) << path;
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
